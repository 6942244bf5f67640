// pictfilter._core: the render library's C interface for Python.
//
// One Document wraps one pictrender_document. Every call that reads or
// paints runs with the GIL released, under the document's own lock, since a
// document belongs to one thread at a time. Failures raise pictfilter.Error
// (an OSError) carrying the library's message and its status.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "pictfilter/pictfilter.h"
#include "pictfilter/pictrender.h"

namespace py = pybind11;

namespace {

// A threshold, not a cap: Trace hands its buffer to the sink once it holds at least 65,536 bytes
// and ends in a newline, so one chunk may be larger than this.
constexpr size_t kTraceChunk = 1 << 16;

// What Raise throws. It is not derived from std::exception, so a handler for that type lets it
// pass, and the translator registered in the module below is what turns it into a Python
// exception.
struct Failure {
  pictrender_status status;
  std::string message;
};

// The Python exception types, made once when the module is imported.
PyObject *gError = nullptr;
PyObject *gNotPicture = nullptr;

// Touches no Python object: the Python exception is made later, by the translator. An empty
// message is replaced by the status's own text, so the exception carries the status's words at
// least.
[[noreturn]] void Raise(pictrender_status status, std::string message) {
  if (message.empty()) message = pictrender_status_text(status);
  throw Failure{status, std::move(message)};
}

// The Python constructor fills this by position, so the order of the fields must match the braces
// there. The two booleans stand side by side, and swapping them would still compile.
struct OpenOptions {
  uint32_t extensions = PF_EXT_ALL;
  uint64_t maxPixels = PICTRENDER_DEFAULT_MAX_PIXELS;
  uint64_t memoryBudget = 0;
  bool antialias = true;
  bool genericFonts = false;

  pictrender_options Options() const {
    // The library's init runs first, so a field that is not set below keeps the library's default
    // instead of an indeterminate value.
    pictrender_options o;
    pictrender_options_init(&o);
    o.extensions = extensions;
    o.max_pixels = maxPixels;
    o.memory_budget = memoryBudget;
    o.antialias = antialias ? 1 : 0;
    o.fonts = genericFonts ? PICTRENDER_FONTS_GENERIC : PICTRENDER_FONTS_MATCH;
    return o;
  }
};

// Also filled by position from Python. `scale` and `dpi` are both doubles, as `width` and `height`
// are both 32-bit integers, so a changed order would pass the compiler and mix up the values.
struct RenderArgs {
  double scale = 1;
  double dpi = 0;
  uint32_t width = 0, height = 0;
  bool transparent = false;
  uint32_t checkpoints = 0;

  pictrender_render_options Options() const {
    pictrender_render_options o;
    pictrender_render_options_init(&o);
    o.scale = scale;
    o.dpi = dpi;
    o.width = width;
    o.height = height;
    o.background = transparent ? PICTRENDER_BACKGROUND_TRANSPARENT : PICTRENDER_BACKGROUND_WHITE;
    o.checkpoints = checkpoints;
    return o;
  }
};

// The sink RenderTo gives the library, with a std::string as its closure. Append may throw when
// memory runs out, and an exception must not unwind through the C caller, so it is turned into the
// result 1.
int AppendTo(void *closure, const uint8_t *data, size_t length) {
  try {
    static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
    return 0;
  } catch (...) {
    return 1;
  }
}

// Carries the descriptor into WriteToFd and the errno out of it. The errno is saved at once
// because later calls may overwrite the global before WriteFd builds its message.
struct FdWriter {
  int fd;
  int error = 0;
};

// write may take fewer bytes than it was given, so the loop goes on with the rest: of 10 bytes
// with 4 taken, `data` moves on by 4 and `length` falls to 6. A call interrupted by a signal
// before it wrote is tried again.
int WriteToFd(void *closure, const uint8_t *data, size_t length) {
  auto *w = static_cast<FdWriter *>(closure);
  while (length > 0) {
    ssize_t n = ::write(w->fd, data, length);
    if (n < 0 && errno == EINTR) continue;
    // A result of 0 leaves errno without meaning and would keep the loop turning without progress,
    // so it ends the write as EIO.
    if (n <= 0) {
      w->error = n < 0 ? errno : EIO;
      return 1;
    }
    data += n;
    length -= static_cast<size_t>(n);
  }
  return 0;
}

// Where a document came from, so that it can be opened again with other
// options.
struct Source {
  std::string path;                                  // a path, or
  std::shared_ptr<const std::vector<uint8_t>> bytes; // bytes, or
  int fd = -1;                                       // a descriptor of our own
  // Goes in front of the messages made here; for a document opened from a path it is that path.
  std::string name;
  long resource = -1; // at least 0: this resource of the container at `path`

  // Runs when the last Document sharing this source is gone. A Source is held by shared_ptr and
  // not copied, since a copy would close the same descriptor a second time.
  ~Source() {
    if (fd >= 0) ::close(fd);
  }
};

// Owns its pictrender_document from Open until the destructor. The mutex member makes it
// impossible to copy, so two objects cannot close the same handle.
class Document {
public:
  // Picks the way in by what the source holds, in this order: a resource index, a path, bytes,
  // then the descriptor. The callers below therefore refuse input that would fall through to the
  // wrong branch, such as an empty path.
  static std::unique_ptr<Document> Open(std::shared_ptr<Source> source, const OpenOptions &options) {
    pictrender_options o = options.Options();
    pictrender_document *doc = nullptr;
    char *error = nullptr;
    pictrender_status status;
    {
      // No Python object is used inside this block. It ends before the status is looked at, so the
      // GIL is held again when a failure is raised.
      py::gil_scoped_release unlocked;
      if (source->resource >= 0) {
        pictrender_container *container = nullptr;
        status = pictrender_container_open_path(source->path.c_str(), &container, &error);
        if (status == PICTRENDER_OK)
          status = pictrender_container_open_resource(container, static_cast<size_t>(source->resource), &o, &doc,
                                                      &error);
        // Closed whether or not the resource opened, and before the document is first used: `doc`
        // is the only handle that outlives the block.
        pictrender_container_close(container);
      } else if (!source->path.empty())
        status = pictrender_open_path(source->path.c_str(), &o, &doc, &error);
      else if (source->bytes)
        status = pictrender_open_bytes(source->bytes->data(), source->bytes->size(), source->name.c_str(), &o, &doc,
                                       &error);
      else
        status = pictrender_open_fd(source->fd, source->name.c_str(), &o, &doc, &error);
    }
    if (status != PICTRENDER_OK) {
      // The library's text is copied before it is freed. Without one the message is put together
      // from the source's name and the status's text.
      std::string message = error ? error : "";
      pictrender_free(error);
      if (message.empty()) message = source->name + ": " + pictrender_status_text(status);
      Raise(status, message);
    }
    return std::unique_ptr<Document>(new Document(std::move(source), options, doc));
  }

  ~Document() { pictrender_close(doc_); }

  // Opens the same source again with the other options kept, and leaves this document as it is.
  // The result has its own handle and lock and shares only the Source, so bytes are not copied and
  // a descriptor is not duplicated again.
  std::unique_ptr<Document> Reopen(uint32_t extensions) const {
    OpenOptions options = options_;
    options.extensions = extensions;
    return Open(source_, options);
  }

  py::dict Info() const {
    pictrender_info info{};
    pictrender_get_info(doc_, &info);
    py::dict d;
    d["file_id"] = info.file_id;
    d["version"] = info.version;
    d["frame"] = py::make_tuple(info.frame_left, info.frame_top, info.frame_right, info.frame_bottom);
    d["resolution"] = py::make_tuple(info.resolution_x, info.resolution_y);
    d["size_points"] = py::make_tuple(info.width_points, info.height_points);
    d["size_pixels"] = py::make_tuple(info.width_pixels, info.height_pixels);
    return d;
  }

  uint32_t Extensions() const { return options_.extensions; }
  const std::string &Name() const { return source_->name; }

  std::string InfoJson() { return Report(pictrender_info_json); }
  std::string InfoText() { return Report(pictrender_info_text); }

  std::pair<uint32_t, uint32_t> PageSize(const RenderArgs &args) const {
    pictrender_render_options o = args.Options();
    uint32_t w = 0, h = 0;
    pictrender_status status = pictrender_page_size(doc_, &o, &w, &h);
    if (status != PICTRENDER_OK) Raise(status, source_->name + ": no page of that size");
    return {w, h};
  }

  // The page as straight RGBA rows in a bytearray (writable, so that numpy
  // can take it as it is).
  py::tuple RenderRgba(const RenderArgs &args) {
    // The size comes from the same arguments as the render below, so the buffer is made for the
    // page that will be painted into it.
    std::pair<uint32_t, uint32_t> page = PageSize(args);
    uint32_t w = page.first, h = page.second;
    size_t stride = static_cast<size_t>(w) * 4;
    // Dividing instead of multiplying keeps the test itself from overflowing, and `h` is tested
    // first to avoid a division by zero. With 64-bit sizes, a page of 4294967295 by 4294967295 has
    // a stride of 17179869180, above the limit of 2147483648 per row, and is refused. A page of 3
    // by 2 has a stride of 12 and takes 24 bytes.
    if (h && stride > static_cast<size_t>(PY_SSIZE_T_MAX) / h) Raise(PICTRENDER_ERROR_TOO_LARGE, source_->name + ": the page is too large");
    py::object buffer = py::reinterpret_steal<py::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(stride * h)));
    if (!buffer) throw py::error_already_set();
    uint8_t *pixels = reinterpret_cast<uint8_t *>(PyByteArray_AsString(buffer.ptr()));
    pictrender_render_options o = args.Options();
    // The pixels are painted straight into the bytearray with the GIL released. That works because
    // the buffer has not yet been handed to Python code that could resize it and move its memory.
    Call([&] { return pictrender_render_rgba(doc_, &o, pixels, stride, stride * h); });
    return py::make_tuple(w, h, buffer);
  }

  py::bytes RenderTo(int format, const RenderArgs &args) {
    // The whole file is gathered in memory here and becomes a Python object only after Call has
    // taken the GIL back; WriteFd passes the pieces on as they come.
    std::string out;
    pictrender_render_options o = args.Options();
    Call([&] {
      return pictrender_render_to(doc_, &o, static_cast<pictrender_format>(format), AppendTo, &out);
    });
    return py::bytes(out);
  }

  void WriteFd(int fd, int format, const RenderArgs &args) {
    // Does the steps of Call by hand, because a failed write is reported with the errno kept in
    // `writer` and not with the library's message. The descriptor stays the caller's and is not
    // closed here.
    FdWriter writer{fd};
    pictrender_render_options o = args.Options();
    pictrender_status status;
    std::string message;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> hold(lock_);
      status = pictrender_render_to(doc_, &o, static_cast<pictrender_format>(format), WriteToFd, &writer);
      if (status != PICTRENDER_OK) message = pictrender_error(doc_);
    }
    // Both are tested: the status says that writing failed, and a nonzero errno says that
    // WriteToFd was the one that saw it. Otherwise the library's own message is used.
    if (status == PICTRENDER_ERROR_WRITE && writer.error)
      Raise(status, source_->name + ": write failed: " + std::strerror(writer.error));
    if (status != PICTRENDER_OK) Raise(status, message);
  }

  std::vector<std::string> Warnings() const {
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    for (size_t i = 0; i < pictrender_warning_count(doc_); ++i) out.emplace_back(pictrender_warning(doc_, i));
    return out;
  }

  size_t EmbeddedCount() {
    size_t count = 0;
    Call([&] { return pictrender_embedded_count(doc_, &count); });
    return count;
  }

  // (placement, width, height, pixels) of embedded object n.
  py::tuple Embedded(size_t n) {
    pictrender_embedded_info info{};
    pictrender_image image{};
    Call([&] { return pictrender_embedded_image(doc_, n, &info, &image); });
    // Frees the pixels on each way out from here, also when the bytearray cannot be made. The
    // structure itself is on the stack, so the deleter is the library's function for an image's
    // contents and not delete.
    std::unique_ptr<pictrender_image, void (*)(pictrender_image *)> held(&image, pictrender_image_free);
    py::dict place;
    place["index"] = info.index;
    static const char *const kKinds[] = {"bitmap", "pattern", "quicktime"};
    // The range is checked before the table is indexed, so a kind outside 0 to 2 gives "unknown".
    place["kind"] = info.kind >= 0 && info.kind <= 2 ? kKinds[info.kind] : "unknown";
    place["left"] = info.left;
    place["top"] = info.top;
    place["width"] = info.width;
    place["height"] = info.height;
    // The result has no padding between rows, whatever the image's stride: with a width of 3 and a
    // stride of 16, row 1 is read from byte 16 and written at byte 12.
    size_t rowBytes = static_cast<size_t>(image.width) * 4;
    py::object buffer = py::reinterpret_steal<py::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(rowBytes * image.height)));
    if (!buffer) throw py::error_already_set();
    char *to = PyByteArray_AsString(buffer.ptr());
    for (uint32_t y = 0; y < image.height; ++y)
      std::memcpy(to + y * rowBytes, image.pixels + y * image.stride, rowBytes);
    return py::make_tuple(place, image.width, image.height, buffer);
  }

  // Writes the trace to sink(bytes) in chunks of whole lines; a sink that
  // answers False stops it.
  void Trace(unsigned flags, py::function sink) {
    struct Chunks {
      py::function *sink = nullptr;
      std::string buffer;
      std::unique_ptr<py::error_already_set> failure;
      bool stopped = false;
      bool Flush() {
        if (buffer.empty()) return true;
        // The trace runs with the GIL released, so it is taken here for the time of the sink's
        // call alone. It also covers the handlers below, which deal with a Python error.
        py::gil_scoped_acquire held;
        try {
          // The answer is converted as Python judges truth, so a sink that returns None stops the
          // trace as False does. To go on it must return something true.
          stopped = !py::cast<bool>((*sink)(py::bytes(buffer)));
        } catch (py::error_already_set &e) {
          // An exception from the sink cannot pass through the C library, so it is kept here and
          // thrown again by Trace. This handler must come before the one for std::exception, which
          // is its base class.
          failure = std::make_unique<py::error_already_set>(std::move(e));
        } catch (const std::exception &) {
          stopped = true;
        }
        buffer.clear();
        return !stopped && !failure;
      }
      static int Write(void *closure, const uint8_t *data, size_t length) {
        auto *c = static_cast<Chunks *>(closure);
        try {
          c->buffer.append(reinterpret_cast<const char *>(data), length);
        } catch (...) {
          return 1;
        }
        // A full buffer that ends in the middle of a line waits for a later write that completes
        // it; this is what keeps lines whole.
        if (c->buffer.size() >= kTraceChunk && c->buffer.back() == '\n') return c->Flush() ? 0 : 1;
        return 0;
      }
    } chunks;
    chunks.sink = &sink;
    pictrender_status status;
    std::string message;
    {
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> hold(lock_);
      status = pictrender_trace(doc_, flags, Chunks::Write, &chunks);
      // Hands on what stayed below the threshold at the end. Without it a trace shorter than
      // 65,536 bytes would never reach the sink.
      if (status == PICTRENDER_OK) chunks.Flush();
      else message = pictrender_error(doc_);
    }
    // The order matters: a sink that threw or stopped makes Write return 1, which can leave a
    // failed status as well. The sink's own exception comes first, a stop it asked for is no
    // error, and only then does the status count.
    if (chunks.failure) throw *chunks.failure;
    if (chunks.stopped) return;
    if (status != PICTRENDER_OK) Raise(status, message);
  }

private:
  Document(std::shared_ptr<Source> source, const OpenOptions &options, pictrender_document *doc)
      : source_(std::move(source)), options_(options), doc_(doc) {}

  // Runs a library call without the GIL; raises its failure.
  template <typename F> void Call(F &&f) {
    pictrender_status status;
    std::string message;
    {
      // The GIL is released before the lock is waited for. Waiting with it held would block a
      // thread that has the lock and needs the GIL, as Trace does when it calls its sink. On
      // leaving, the lock is given up first and the GIL taken back after.
      py::gil_scoped_release unlocked;
      std::lock_guard<std::mutex> hold(lock_);
      status = f();
      // Copied while the lock is still held, since the text is asked of the document and another
      // thread's call could change it once the lock is free.
      if (status != PICTRENDER_OK) message = pictrender_error(doc_);
    }
    if (status != PICTRENDER_OK) Raise(status, message);
  }

  // Shared by the JSON and text reports, which differ only in the library function passed in. The
  // text is copied into a string and then freed with the library's own function; a null text gives
  // an empty string.
  std::string Report(pictrender_status (*make)(pictrender_document *, char **)) {
    char *text = nullptr;
    Call([&] { return make(doc_, &text); });
    std::string out = text ? text : "";
    pictrender_free(text);
    return out;
  }

  // Shared with the documents Reopen makes, so the bytes or the descriptor live as long as the
  // last of them.
  std::shared_ptr<Source> source_;
  OpenOptions options_;
  pictrender_document *doc_;
  mutable std::mutex lock_;
};

} // namespace

PYBIND11_MODULE(_core, m) {
  m.doc() = "The render library's C interface (use the pictfilter package instead).";

  // Made before the second type, which takes it as its base: an `except Error` in Python also
  // catches NotPictureError.
  gError = PyErr_NewExceptionWithDoc("pictfilter.Error",
                                     "A picture could not be opened, read, painted or written; the message "
                                     "names the input and the reason, and `status` is the library's status.",
                                     PyExc_OSError, nullptr);
  gNotPicture = PyErr_NewExceptionWithDoc("pictfilter.NotPictureError", "The data is not a QuickDraw picture.",
                                          gError, nullptr);
  if (!gError || !gNotPicture) throw py::error_already_set();
  // The module takes a reference of its own, so the two globals keep theirs for the translator to
  // use.
  m.add_object("Error", py::handle(gError));
  m.add_object("NotPictureError", py::handle(gNotPicture));
  py::register_exception_translator([](std::exception_ptr p) {
    try {
      // Only Failure is caught here. Another exception leaves the translator again, and pybind11
      // offers it to the next one.
      if (p) std::rethrow_exception(p);
    } catch (const Failure &f) {
      PyObject *type = f.status == PICTRENDER_ERROR_NOT_PICTURE ? gNotPicture : gError;
      // The exception object is made first so that `status` and `reason` can be set on it;
      // PyErr_SetObject then raises that very object.
      py::object error = py::reinterpret_borrow<py::object>(type)(f.message);
      error.attr("status") = static_cast<int>(f.status);
      error.attr("reason") = pictrender_status_text(f.status);
      PyErr_SetObject(type, error.ptr());
    }
  });

  m.attr("version") = pictrender_version();
  m.attr("EXT_QUICKTIME") = PF_EXT_QUICKTIME;
  m.attr("EXT_PEN_PATTERNS") = PF_EXT_PEN_PATTERNS;
  m.attr("EXT_REGIONS") = PF_EXT_REGIONS;
  m.attr("EXT_RGB_PATTERNS") = PF_EXT_RGB_PATTERNS;
  m.attr("EXT_INVERT_NO_PEN") = PF_EXT_INVERT_NO_PEN;
  m.attr("EXT_UNDEFINED_MODES") = PF_EXT_UNDEFINED_MODES;
  m.attr("EXT_PATTERN_PENS") = PF_EXT_PATTERN_PENS;
  m.attr("EXT_PATTERN_MODES") = PF_EXT_PATTERN_MODES;
  m.attr("EXT_CUT_BITMAPS") = PF_EXT_CUT_BITMAPS;
  m.attr("EXT_ALL") = PF_EXT_ALL;
  // Cast to plain integers because the C enums are not registered with pybind11, which could not
  // convert them as they are.
  m.attr("STATUS_ARGUMENT") = static_cast<int>(PICTRENDER_ERROR_ARGUMENT);
  m.attr("STATUS_IO") = static_cast<int>(PICTRENDER_ERROR_IO);
  m.attr("STATUS_NOT_PICTURE") = static_cast<int>(PICTRENDER_ERROR_NOT_PICTURE);
  m.attr("STATUS_PICTURE") = static_cast<int>(PICTRENDER_ERROR_PICTURE);
  m.attr("STATUS_TOO_LARGE") = static_cast<int>(PICTRENDER_ERROR_TOO_LARGE);
  m.attr("STATUS_NO_MEMORY") = static_cast<int>(PICTRENDER_ERROR_NO_MEMORY);
  m.attr("STATUS_WRITE") = static_cast<int>(PICTRENDER_ERROR_WRITE);
  m.attr("STATUS_FILTER") = static_cast<int>(PICTRENDER_ERROR_FILTER);
  m.attr("FORMAT_PNG") = static_cast<int>(PICTRENDER_FORMAT_PNG);
  m.attr("FORMAT_SVG") = static_cast<int>(PICTRENDER_FORMAT_SVG);
  m.attr("FORMAT_PDF") = static_cast<int>(PICTRENDER_FORMAT_PDF);
  m.attr("TRACE_JSON") = static_cast<unsigned>(PICTRENDER_TRACE_JSON);
  m.attr("TRACE_NO_ROWS") = static_cast<unsigned>(PICTRENDER_TRACE_NO_ROWS);

  // A container's kind, the fault of its map ("" when none) and its
  // resources as (type, id, name, offset, length, error or None) tuples;
  // kind "" for a file that is no container.
  m.def(
      "container",
      [](const std::string &path) {
        if (path.empty()) Raise(PICTRENDER_ERROR_IO, "an empty path names no file");
        pictrender_container *c = nullptr;
        char *error = nullptr;
        pictrender_status status;
        {
          py::gil_scoped_release unlocked;
          status = pictrender_container_open_path(path.c_str(), &c, &error);
        }
        if (status != PICTRENDER_OK) {
          std::string message = error ? error : path + ": " + pictrender_status_text(status);
          pictrender_free(error);
          Raise(status, message);
        }
        // Filled with the GIL held, unlike the opening above, since each step makes Python
        // objects.
        py::list resources;
        for (size_t i = 0; i < pictrender_container_count(c); ++i) {
          pictrender_resource r{};
          if (pictrender_container_resource(c, i, &r) != PICTRENDER_OK) continue;
          resources.append(py::make_tuple(std::string(r.type_text), r.id, std::string(r.name), r.offset, r.length,
                                          r.error ? py::object(py::str(r.error)) : py::object(py::none())));
        }
        py::tuple result = py::make_tuple(
            std::string(pictrender_container_kind_text(pictrender_container_kind_of(c))),
            std::string(pictrender_container_error(c)), resources);
        // Closed only after the strings have been copied into the result, as they are read through
        // the container.
        pictrender_container_close(c);
        return result;
      },
      py::arg("path"));

  py::class_<RenderArgs>(m, "RenderArgs")
      .def(py::init([](double scale, double dpi, uint32_t width, uint32_t height, bool transparent,
                       uint32_t checkpoints) {
             return RenderArgs{scale, dpi, width, height, transparent, checkpoints};
           }),
           py::arg("scale") = 1.0, py::arg("dpi") = 0.0, py::arg("width") = 0, py::arg("height") = 0,
           py::arg("transparent") = false, py::arg("checkpoints") = 0);

  py::class_<OpenOptions>(m, "OpenOptions")
      .def(py::init([](uint32_t extensions, uint64_t maxPixels, uint64_t memoryBudget, bool antialias,
                       bool genericFonts) {
             // Both ends are allowed: 1 and 1099511627776 pass, while 0 and 1099511627777 raise
             // ValueError.
             if (maxPixels < 1 || maxPixels > (uint64_t{1} << 40))
               throw py::value_error("max_pixels must be from 1 to 2**40");
             return OpenOptions{extensions, maxPixels, memoryBudget, antialias, genericFonts};
           }),
           py::arg("extensions") = PF_EXT_ALL, py::arg("max_pixels") = uint64_t{PICTRENDER_DEFAULT_MAX_PIXELS},
           py::arg("memory_budget") = 0, py::arg("antialias") = true, py::arg("generic_fonts") = false);

  // The defaults, as the render library defines them.
  m.attr("DEFAULT_MAX_PIXELS") = uint64_t{PICTRENDER_DEFAULT_MAX_PIXELS};
  m.attr("DEFAULT_MAX_INPUT") = uint64_t{PICTRENDER_DEFAULT_MAX_INPUT};

  py::class_<Document>(m, "Document")
      .def_static(
          "open_path",
          [](const std::string &path, const OpenOptions &options) {
            // Open takes an empty path to mean that the source is not a path; it would find no
            // bytes either and try descriptor -1.
            if (path.empty()) Raise(PICTRENDER_ERROR_IO, "an empty path names no file");
            // As Python's own open: a path ends at no NUL.
            if (path.find('\0') != std::string::npos) throw py::value_error("embedded null character in path");
            auto source = std::make_shared<Source>();
            source->path = path;
            source->name = path;
            return Document::Open(source, options);
          },
          py::arg("path"), py::arg("options"))
      .def_static(
          "open_bytes",
          [](py::buffer data, const std::string &name, const OpenOptions &options) {
            // The bytes in the buffer's own order: a view with strides (a
            // reversed or every-other-byte memoryview) is copied through
            // bytes(), which follows them.
            Py_buffer view;
            py::object copy;
            if (PyObject_GetBuffer(data.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) {
              // The failed request left a Python error set, which must be cleared before the copy
              // is tried.
              PyErr_Clear();
              copy = py::reinterpret_steal<py::object>(PyBytes_FromObject(data.ptr()));
              if (!copy) throw py::error_already_set();
              if (PyObject_GetBuffer(copy.ptr(), &view, PyBUF_C_CONTIGUOUS) != 0) throw py::error_already_set();
            }
            auto source = std::make_shared<Source>();
            const uint8_t *begin = static_cast<const uint8_t *>(view.buf);
            // The source gets its own copy, so the caller may change or drop the buffer
            // afterwards, and Reopen can read the same bytes again. The view can then be released
            // at once.
            source->bytes = std::make_shared<const std::vector<uint8_t>>(begin, begin + static_cast<size_t>(view.len));
            PyBuffer_Release(&view);
            source->name = name;
            return Document::Open(source, options);
          },
          py::arg("data"), py::arg("name"), py::arg("options"))
      .def_static(
          "open_fd",
          [](int fd, const std::string &name, const OpenOptions &options) {
            auto source = std::make_shared<Source>();
            // A descriptor of our own, so that the caller may close theirs.
            source->fd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
            // On failure `fd` is -1, which the Source's destructor leaves alone.
            if (source->fd < 0) Raise(PICTRENDER_ERROR_IO, name + ": " + std::strerror(errno));
            source->name = name;
            return Document::Open(source, options);
          },
          py::arg("fd"), py::arg("name"), py::arg("options"))
      .def_static(
          "open_resource",
          [](const std::string &path, long index, const OpenOptions &options) {
            if (path.empty()) Raise(PICTRENDER_ERROR_IO, "an empty path names no file");
            // A negative index would not be refused by Open: it tests for at least 0, so -1 would
            // open the file at `path` as a picture instead of one of its resources.
            if (index < 0) throw py::value_error("a resource index is at least 0");
            auto source = std::make_shared<Source>();
            source->path = path;
            source->resource = index;
            source->name = path;
            return Document::Open(source, options);
          },
          py::arg("path"), py::arg("index"), py::arg("options"))
      .def("reopen", &Document::Reopen, py::arg("extensions"))
      .def_property_readonly("extensions", &Document::Extensions)
      .def_property_readonly("name", &Document::Name)
      .def("info", &Document::Info)
      .def("info_json", &Document::InfoJson)
      .def("info_text", &Document::InfoText)
      .def("page_size", &Document::PageSize, py::arg("args"))
      .def("render_rgba", &Document::RenderRgba, py::arg("args"))
      .def("render_to", &Document::RenderTo, py::arg("format"), py::arg("args"))
      .def("write_fd", &Document::WriteFd, py::arg("fd"), py::arg("format"), py::arg("args"))
      .def("warnings", &Document::Warnings)
      .def("embedded_count", &Document::EmbeddedCount)
      .def("embedded", &Document::Embedded, py::arg("n"))
      .def("trace", &Document::Trace, py::arg("flags"), py::arg("sink"));
}
