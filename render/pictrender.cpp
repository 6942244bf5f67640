// The render library's C interface over its page renderer.
#include "pictfilter/pictrender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "page_render.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pfhost_stream.h"
#include "outcome.h"
#include "picture_info.h"
#include "resource_container.h"

struct pictrender_document {
  std::string name;
  pfrender::PictureSource source;
  pictrender_options options{};
  std::shared_ptr<pfhost::FilterApi> api;
  pictrender_info info{};
  std::string error;
  std::vector<std::string> warnings;
  int heldFd = -1; // a duplicate of an opened descriptor, read through /proc
  bool embeddedKnown = false;
  std::vector<pfhost::EmbeddedObject> embedded;

  ~pictrender_document() {
    if (heldFd >= 0) close(heldFd);
  }
};

struct pictrender_container {
  std::string name;
  pfrender::PictureSource source; // the whole file
  std::shared_ptr<int> heldFd;    // a duplicate of an opened descriptor, read through /proc
  pfrender::Container map;
};

namespace {

char *CopyString(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

pictrender_status Fail(pictrender_document *doc, pictrender_status status, const std::string &message) {
  doc->error = message;
  return status;
}

// Reads the picture as far as its drawing header, and no further.
class HeaderSink : public pfhost::LeanSink {
public:
  HeaderSink() {
    WantOnly({SO_DRAWING_HEADER});
    RecordsOnlyFor({SO_DRAWING_HEADER});
  }
  DrawingHeaderRecord header{};
  bool have = false;
  void OnCall(const pfhost::Event &e) override {
    if (e.routine == SO_DRAWING_HEADER && e.record.size() >= sizeof header && !have) {
      std::memcpy(&header, e.record.data(), sizeof header);
      have = true;
    }
  }
};

pictrender_status Settle(pictrender_document *doc, pictrender_document **out, char **error) {
  std::string failure;
  doc->api = pfrender::SharedFilter(&failure);
  pictrender_status status = PICTRENDER_OK;
  if (!doc->api) {
    status = Fail(doc, PICTRENDER_ERROR_FILTER, "the filter library cannot be loaded: " + failure);
  } else {
    pfrender::OpenedPicture opened;
    if (!doc->source(&opened, &failure)) {
      status = Fail(doc, PICTRENDER_ERROR_IO, failure);
    } else if (doc->options.file_type != 0) {
      // Read as the type asked for, at the calls that read it.
      doc->info.file_id = doc->options.file_type;
      doc->info.resolution_x = doc->info.resolution_y = 72;
    } else {
      int32_t fileId = pfhost::DetectFileId(opened.file);
      if (fileId == 0 || fileId == PF_FILE_BITMAP) {
        status = Fail(doc, PICTRENDER_ERROR_NOT_PICTURE, doc->name + ": " + pfhost::kNoPictureSignature);
      } else {
        HeaderSink sink;
        pfhost::RunOptions options;
        options.fileId = fileId;
        options.inputSize = opened.size;
        options.extensions = doc->options.extensions;
        options.stopRequested = [&sink] { return sink.have; };
        pfhost::RunResult result = pfhost::RunDocument(doc->api, opened.file, &sink, options);
        if (pictrender_status run = pfrender::RunStatus(result); run != PICTRENDER_OK && !sink.have) {
          status = Fail(doc, run, pfrender::RunFailure(doc->name, result));
        } else if (!sink.have) {
          status = Fail(doc, PICTRENDER_ERROR_PICTURE, doc->name + ": the filter sent no drawing header");
        } else {
          const DrawingHeaderRecord &h = sink.header;
          pictrender_info &info = doc->info;
          info.file_id = fileId;
          info.version = pfrender::PictureVersion(opened.file, fileId);
          info.frame_left = h.frameLeft;
          info.frame_top = h.frameTop;
          info.frame_right = h.frameRight;
          info.frame_bottom = h.frameBottom;
          pfrender::PictureResolution(opened.file, fileId, &info.resolution_x, &info.resolution_y);
          double w = static_cast<double>(h.frameRight) - h.frameLeft;
          double hh = static_cast<double>(h.frameBottom) - h.frameTop;
          info.width_points = w * 72 / info.resolution_x;
          info.height_points = hh * 72 / info.resolution_y;
          info.width_pixels = w > 0 ? static_cast<uint32_t>(std::ceil(w)) : 0;
          info.height_pixels = hh > 0 ? static_cast<uint32_t>(std::ceil(hh)) : 0;
        }
      }
    }
  }
  if (status != PICTRENDER_OK) {
    if (error) *error = CopyString(doc->error);
    delete doc;
    *out = nullptr;
    return status;
  }
  *out = doc;
  return PICTRENDER_OK;
}

pictrender_document *NewDocument(const char *name, const pictrender_options *options) {
  auto *doc = new (std::nothrow) pictrender_document();
  if (!doc) return nullptr;
  doc->name = name && *name ? name : "picture";
  pictrender_options_init(&doc->options);
  if (options) std::memcpy(&doc->options, options, std::min<size_t>(options->struct_size, sizeof doc->options));
  doc->options.struct_size = sizeof doc->options;
  return doc;
}

// A picture's signature begins at byte 10, 522 or 650, and a version 2
// signature is 6 bytes long: the bytes that tell a picture.
constexpr size_t kSignatureReach = 656;

// The size of the first pictrender_options, before max_input.
constexpr size_t kFirstOptionsSize = offsetof(pictrender_options, fonts) + sizeof(int);

// Whether a caller's structure of `size` bytes holds the field at `offset`
// of `bytes`.
constexpr bool Holds(uint32_t size, size_t offset, size_t bytes) { return size >= offset + bytes; }

bool ValidFileType(int32_t type) {
  return type == 0 || type == PF_FILE_PICT_V1 || type == PF_FILE_PICT_V2 || type == PF_FILE_PICT ||
         type == PF_FILE_BITMAP;
}

bool ValidOptions(const pictrender_options *options) {
  return !options || (options->struct_size >= kFirstOptionsSize && options->struct_size <= sizeof *options &&
                      options->max_pixels >= 1 && options->max_pixels <= (uint64_t{1} << 40) &&
                      (!Holds(options->struct_size, offsetof(pictrender_options, max_input), sizeof(uint64_t)) ||
                       options->max_input >= 1) &&
                      (!Holds(options->struct_size, offsetof(pictrender_options, file_type), sizeof(int32_t)) ||
                       ValidFileType(options->file_type)));
}

// A render's options as this library knows them, from a caller's
// structure of any size it knows; false with the reason for options out
// of range.
bool ReadRenderOptions(const pictrender_render_options *given, pictrender_render_options *ro, std::string *why) {
  pictrender_render_options_init(ro);
  if (!given) return true;
  if (given->struct_size < offsetof(pictrender_render_options, checkpoints) + sizeof(uint32_t) ||
      given->struct_size > sizeof *ro) {
    *why = "the render options' struct_size " + std::to_string(given->struct_size) + " is not one this library knows";
    return false;
  }
  std::memcpy(ro, given, given->struct_size);
  ro->struct_size = sizeof *ro;
  if (ro->background != PICTRENDER_BACKGROUND_WHITE && ro->background != PICTRENDER_BACKGROUND_TRANSPARENT &&
      ro->background != PICTRENDER_BACKGROUND_COLOR) {
    *why = "no such background: " + std::to_string(ro->background);
    return false;
  }
  if (!std::isfinite(ro->dpi) || ro->dpi < 0) {
    *why = "the dpi must be 0 (by scale) or a finite number above 0";
    return false;
  }
  return true;
}

// The scale a render's options ask for (read by ReadRenderOptions).
bool ScaleFor(const pictrender_document *doc, const pictrender_render_options *ro, double *scale) {
  const pictrender_info &info = doc->info;
  double w = static_cast<double>(info.frame_right) - info.frame_left;
  double h = static_cast<double>(info.frame_bottom) - info.frame_top;
  if (ro->width > 0 || ro->height > 0) {
    if (!(w > 0) || !(h > 0)) return false;
    double sx = ro->width > 0 ? ro->width / w : 0, sy = ro->height > 0 ? ro->height / h : 0;
    *scale = sx > 0 && sy > 0 ? std::min(sx, sy) : sx > 0 ? sx : sy;
  } else if (ro->dpi > 0) {
    *scale = ro->dpi / info.resolution_x;
  } else {
    *scale = ro->scale;
  }
  return std::isfinite(*scale) && *scale > 0 && *scale <= 64;
}

// The scale of a render, from options checked: PICTRENDER_OK, or
// PICTRENDER_ERROR_ARGUMENT with the reason.
pictrender_status RenderScale(const pictrender_document *doc, const pictrender_render_options *given,
                              pictrender_render_options *ro, double *scale, std::string *why) {
  if (!ReadRenderOptions(given, ro, why)) return PICTRENDER_ERROR_ARGUMENT;
  if (!ScaleFor(doc, ro, scale)) {
    *why = "no page of that size";
    return PICTRENDER_ERROR_ARGUMENT;
  }
  const pictrender_info &info = doc->info;
  double w = (static_cast<double>(info.frame_right) - info.frame_left) * *scale;
  double h = (static_cast<double>(info.frame_bottom) - info.frame_top) * *scale;
  if (w > 0 && h > 0 && (w < 1 || h < 1)) {
    *why = "at that size the page would be under one pixel " + std::string(w < 1 ? "wide" : "high");
    return PICTRENDER_ERROR_ARGUMENT;
  }
  return PICTRENDER_OK;
}

pfrender::PageOptions PageOptionsFor(const pictrender_document *doc, const pictrender_render_options *ro, double scale) {
  pfrender::PageOptions page;
  page.scale = scale;
  page.limits.maxPixels = doc->options.max_pixels;
  page.antialias = doc->options.antialias != 0;
  page.extensions = doc->options.extensions;
  page.memoryBudget = doc->options.memory_budget;
  page.genericFonts = doc->options.fonts == PICTRENDER_FONTS_GENERIC;
  if (ro) {
    page.transparent = ro->background == PICTRENDER_BACKGROUND_TRANSPARENT;
    if (ro->background == PICTRENDER_BACKGROUND_COLOR &&
        ro->struct_size >= offsetof(pictrender_render_options, background_color) + sizeof ro->background_color) {
      uint32_t rgb = ro->background_color;
      page.pageColor = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
    }
    page.checkpoints = ro->checkpoints;
  }
  return page;
}

class CallbackSink : public pfpng::Sink {
public:
  CallbackSink(pictrender_write_func write, void *closure) : write_(write), closure_(closure) {}
  bool Write(const void *data, size_t length) override {
    if (failed_) return false;
    if (length && write_(closure_, static_cast<const uint8_t *>(data), length) != 0) failed_ = true;
    return !failed_;
  }
  bool failed() const { return failed_; }

private:
  pictrender_write_func write_;
  void *closure_;
  bool failed_ = false;
};

pictrender_status RenderSurface(pictrender_document *doc, const pictrender_render_options *ro,
                                cairo_surface_t **surface) {
  double scale = 1;
  pictrender_render_options checked;
  std::string why;
  if (RenderScale(doc, ro, &checked, &scale, &why) != PICTRENDER_OK)
    return Fail(doc, PICTRENDER_ERROR_ARGUMENT, doc->name + ": " + why);
  pfrender::PageResult result;
  doc->warnings.clear();
  *surface = pfrender::RenderToImage(doc->api, doc->name, doc->source, PageOptionsFor(doc, &checked, scale), &result);
  doc->warnings = result.warnings;
  if (!*surface) return Fail(doc, result.status, result.error);
  if (!result.partial.empty()) return Fail(doc, PICTRENDER_PARTIAL, result.partial);
  return PICTRENDER_OK;
}

// Copies cairo's premultiplied ARGB32 into straight RGBA rows.
void CopyRgba(cairo_surface_t *surface, uint8_t *pixels, size_t stride, uint32_t width, uint32_t height) {
  cairo_surface_flush(surface);
  const unsigned char *data = cairo_image_surface_get_data(surface);
  int from = cairo_image_surface_get_stride(surface);
  bool opaque = cairo_image_surface_get_format(surface) != CAIRO_FORMAT_ARGB32;
  uint32_t w = std::min<uint32_t>(width, static_cast<uint32_t>(cairo_image_surface_get_width(surface)));
  uint32_t h = std::min<uint32_t>(height, static_cast<uint32_t>(cairo_image_surface_get_height(surface)));
  for (uint32_t y = 0; y < height; ++y) {
    uint8_t *out = pixels + y * stride;
    if (y >= h) {
      std::memset(out, 0, static_cast<size_t>(width) * 4);
      continue;
    }
    const uint32_t *in = reinterpret_cast<const uint32_t *>(data + static_cast<size_t>(y) * from);
    for (uint32_t x = 0; x < width; ++x, out += 4)
      pfrender::StraightRgba(x >= w ? 0 : opaque ? in[x] | 0xFF000000u : in[x], out);
  }
}

pictrender_status KnowEmbedded(pictrender_document *doc) {
  if (doc->embeddedKnown) return PICTRENDER_OK;
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!doc->source(&opened, &failure)) return Fail(doc, PICTRENDER_ERROR_IO, failure);
  class EmbedSink : public pfhost::LeanSink {
  public:
    EmbedSink() {
      WantOnly({SO_EMBED_BEGIN, SO_EMBED_HEADER, SO_EMBED_PLACE});
      RecordsOnlyFor({SO_EMBED_HEADER, SO_EMBED_PLACE});
    }
    std::vector<pfhost::Event> events;
    void OnCall(const pfhost::Event &e) override { events.push_back(e); }
  } sink;
  pfhost::RunOptions options;
  options.fileId = doc->info.file_id;
  options.inputSize = opened.size;
  options.extensions = doc->options.extensions;
  pfhost::RunResult result = pfhost::RunDocument(doc->api, opened.file, &sink, options);
  if (result.end == pfhost::RunEnd::NoMemory)
    return Fail(doc, PICTRENDER_ERROR_NO_MEMORY, pfrender::RunFailure(doc->name, result));
  doc->embedded = pfhost::CollectEmbeddedObjects(sink.events);
  doc->embeddedKnown = true;
  return PICTRENDER_OK;
}

// The page's size for a render; a failure's message goes to the document.
pictrender_status PageSize(pictrender_document *doc, const pictrender_render_options *options, uint32_t *width,
                           uint32_t *height) {
  pictrender_render_options checked;
  double scale = 1;
  std::string why;
  if (RenderScale(doc, options, &checked, &scale, &why) != PICTRENDER_OK)
    return Fail(doc, PICTRENDER_ERROR_ARGUMENT, doc->name + ": " + why);
  pictrender_status status = pictrender_page_size(doc, options, width, height);
  if (status != PICTRENDER_OK) return Fail(doc, status, doc->name + ": no page of that size");
  return PICTRENDER_OK;
}

} // namespace

extern "C" {

const char *pictrender_version(void) { return PF_VERSION; }

const char *pictrender_status_text(pictrender_status status) {
  switch (status) {
  case PICTRENDER_OK: return "success";
  case PICTRENDER_ERROR_ARGUMENT: return "invalid argument";
  case PICTRENDER_ERROR_IO: return "input unreadable";
  case PICTRENDER_ERROR_NOT_PICTURE: return "not a picture";
  case PICTRENDER_ERROR_PICTURE: return "picture unreadable";
  case PICTRENDER_ERROR_TOO_LARGE: return "too large";
  case PICTRENDER_ERROR_NO_MEMORY: return "out of memory";
  case PICTRENDER_ERROR_WRITE: return "write failed";
  case PICTRENDER_ERROR_FILTER: return "filter library unavailable";
  case PICTRENDER_PARTIAL: return "partial";
  }
  return "unknown status";
}

void pictrender_options_init(pictrender_options *options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->struct_size = sizeof *options;
  options->extensions = PF_EXT_ALL;
  options->max_pixels = PICTRENDER_DEFAULT_MAX_PIXELS;
  options->max_input = PICTRENDER_DEFAULT_MAX_INPUT;
  options->memory_budget = 0;
  options->antialias = 1;
  options->fonts = PICTRENDER_FONTS_MATCH;
}

int32_t pictrender_file_type(const void *bytes, size_t size) {
  if (!bytes) return 0;
  const uint8_t *data = static_cast<const uint8_t *>(bytes);
  int32_t type = pfhost::DetectFileId(std::vector<uint8_t>(data, data + std::min(size, kSignatureReach)));
  return type == PF_FILE_BITMAP ? 0 : type;
}

void pictrender_render_options_init(pictrender_render_options *options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->struct_size = sizeof *options;
  options->scale = 1;
  options->background = PICTRENDER_BACKGROUND_WHITE;
  options->background_color = 0xFFFFFF;
}

pictrender_status pictrender_open_path(const char *path, const pictrender_options *options,
                                       pictrender_document **document, char **error) {
  if (error) *error = nullptr;
  if (!document) return PICTRENDER_ERROR_ARGUMENT;
  *document = nullptr;
  if (!path || !ValidOptions(options)) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_document *doc = NewDocument(path, options);
  if (!doc) return PICTRENDER_ERROR_NO_MEMORY;
  doc->source = pfrender::PathSource(path);
  return Settle(doc, document, error);
}

pictrender_status pictrender_open_fd(int fd, const char *name, const pictrender_options *options,
                                     pictrender_document **document, char **error) {
  if (error) *error = nullptr;
  if (!document) return PICTRENDER_ERROR_ARGUMENT;
  *document = nullptr;
  if (fd < 0 || !ValidOptions(options)) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_document *doc = NewDocument(name, options);
  if (!doc) return PICTRENDER_ERROR_NO_MEMORY;
  struct stat st {};
  if (fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
    doc->heldFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::string proc = "/proc/self/fd/" + std::to_string(doc->heldFd);
    if (doc->heldFd >= 0 && access(proc.c_str(), R_OK) == 0) {
      // Every handle opens the file afresh, with a position of its own.
      doc->source = pfrender::PathSource(proc);
      return Settle(doc, document, error);
    }
  }
  // Anything else is read into memory once: first as far as the last place
  // a picture's signature can be, so that other bytes are refused before
  // more is read, then to its end, within max_input.
  auto refuse = [&](pictrender_status status, const std::string &message) {
    Fail(doc, status, doc->name + ": " + message);
    if (error) *error = CopyString(doc->error);
    delete doc;
    return status;
  };
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  const uint64_t limit = doc->options.max_input;
  uint8_t chunk[65536];
  bool checked = false;
  for (;;) {
    size_t want = checked ? sizeof chunk : kSignatureReach - bytes->size();
    ssize_t n = read(fd, chunk, want);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(PICTRENDER_ERROR_IO, std::string("cannot read: ") + std::strerror(errno));
    if (n > 0 && bytes->size() + static_cast<uint64_t>(n) > limit)
      return refuse(PICTRENDER_ERROR_TOO_LARGE,
                    "more than the input limit of " + std::to_string(limit) + " bytes");
    bytes->insert(bytes->end(), chunk, chunk + n);
    if (!checked && doc->options.file_type != 0) checked = true;
    if (!checked && (n == 0 || bytes->size() >= kSignatureReach)) {
      int32_t fileId = pfhost::DetectFileId(*bytes);
      if (fileId == 0 || fileId == PF_FILE_BITMAP) return refuse(PICTRENDER_ERROR_NOT_PICTURE, pfhost::kNoPictureSignature);
      checked = true;
    }
    if (n == 0) break;
  }
  doc->source = pfrender::BytesSource(std::move(bytes));
  return Settle(doc, document, error);
}

pictrender_status pictrender_open_bytes(const void *data, size_t size, const char *name,
                                        const pictrender_options *options, pictrender_document **document,
                                        char **error) {
  if (error) *error = nullptr;
  if (!document) return PICTRENDER_ERROR_ARGUMENT;
  *document = nullptr;
  if ((!data && size) || !ValidOptions(options)) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_document *doc = NewDocument(name, options);
  if (!doc) return PICTRENDER_ERROR_NO_MEMORY;
  const uint8_t *bytes = static_cast<const uint8_t *>(data);
  doc->source = pfrender::BytesSource(std::make_shared<std::vector<uint8_t>>(bytes, bytes + size));
  return Settle(doc, document, error);
}

void pictrender_close(pictrender_document *document) { delete document; }

const char *pictrender_error(const pictrender_document *document) {
  return document ? document->error.c_str() : "no document";
}

size_t pictrender_warning_count(const pictrender_document *document) {
  return document ? document->warnings.size() : 0;
}

const char *pictrender_warning(const pictrender_document *document, size_t index) {
  return document && index < document->warnings.size() ? document->warnings[index].c_str() : nullptr;
}

pictrender_status pictrender_get_info(const pictrender_document *document, pictrender_info *info) {
  if (!document || !info) return PICTRENDER_ERROR_ARGUMENT;
  *info = document->info;
  return PICTRENDER_OK;
}

pictrender_status pictrender_info_json(pictrender_document *document, char **json) {
  if (!document || !json) return PICTRENDER_ERROR_ARGUMENT;
  *json = nullptr;
  pfrender::PictureInfo info = pfrender::ReadPictureInfo(document->api, document->name, document->source, document->options.extensions);
  if (!info.ok) return Fail(document, info.status, info.error);
  *json = CopyString(pfrender::InfoJson(info));
  return *json ? PICTRENDER_OK : PICTRENDER_ERROR_NO_MEMORY;
}

pictrender_status pictrender_info_text(pictrender_document *document, char **text) {
  if (!document || !text) return PICTRENDER_ERROR_ARGUMENT;
  *text = nullptr;
  pfrender::PictureInfo info =
      pfrender::ReadPictureInfo(document->api, document->name, document->source, document->options.extensions);
  if (!info.ok) return Fail(document, info.status, info.error);
  *text = CopyString(pfrender::InfoText(info));
  return *text ? PICTRENDER_OK : PICTRENDER_ERROR_NO_MEMORY;
}

pictrender_status pictrender_page_size(const pictrender_document *document, const pictrender_render_options *options,
                                       uint32_t *width, uint32_t *height) {
  if (!document || !width || !height) return PICTRENDER_ERROR_ARGUMENT;
  double scale = 1;
  pictrender_render_options checked;
  std::string why;
  if (RenderScale(document, options, &checked, &scale, &why) != PICTRENDER_OK) return PICTRENDER_ERROR_ARGUMENT;
  const pictrender_info &info = document->info;
  double w = std::ceil((static_cast<double>(info.frame_right) - info.frame_left) * scale);
  double h = std::ceil((static_cast<double>(info.frame_bottom) - info.frame_top) * scale);
  if (!(w >= 1) || !(h >= 1) || w > pfrender::Painter::kMaxPageSide || h > pfrender::Painter::kMaxPageSide)
    return PICTRENDER_ERROR_TOO_LARGE;
  *width = static_cast<uint32_t>(w);
  *height = static_cast<uint32_t>(h);
  return PICTRENDER_OK;
}

pictrender_status pictrender_render_rgba(pictrender_document *document, const pictrender_render_options *options,
                                         uint8_t *pixels, size_t stride, size_t buffer_size) {
  if (!document || !pixels) return PICTRENDER_ERROR_ARGUMENT;
  uint32_t width = 0, height = 0;
  pictrender_status status = PageSize(document, options, &width, &height);
  if (status != PICTRENDER_OK) return status;
  if (stride < static_cast<size_t>(width) * 4 || buffer_size / stride < height)
    return Fail(document, PICTRENDER_ERROR_ARGUMENT, document->name + ": the buffer is too small for the page");
  cairo_surface_t *surface = nullptr;
  status = RenderSurface(document, options, &surface);
  if (!surface) return status;
  CopyRgba(surface, pixels, stride, width, height);
  cairo_surface_destroy(surface);
  return status;
}

pictrender_status pictrender_render_image(pictrender_document *document, const pictrender_render_options *options,
                                          pictrender_image *image) {
  if (!document || !image) return PICTRENDER_ERROR_ARGUMENT;
  *image = pictrender_image{};
  uint32_t width = 0, height = 0;
  pictrender_status status = PageSize(document, options, &width, &height);
  if (status != PICTRENDER_OK) return status;
  size_t stride = static_cast<size_t>(width) * 4;
  auto *pixels = static_cast<uint8_t *>(std::malloc(stride * height));
  if (!pixels)
    return Fail(document, PICTRENDER_ERROR_NO_MEMORY, document->name + ": " + pictrender_status_text(PICTRENDER_ERROR_NO_MEMORY));
  status = pictrender_render_rgba(document, options, pixels, stride, stride * height);
  if (status != PICTRENDER_OK && status != PICTRENDER_PARTIAL) {
    std::free(pixels);
    return status;
  }
  image->width = width;
  image->height = height;
  image->stride = stride;
  image->pixels = pixels;
  return status;
}

void pictrender_image_free(pictrender_image *image) {
  if (!image) return;
  std::free(image->pixels);
  *image = pictrender_image{};
}

pictrender_status pictrender_render_to(pictrender_document *document, const pictrender_render_options *options,
                                       pictrender_format format, pictrender_write_func write, void *closure) {
  if (!document || !write) return PICTRENDER_ERROR_ARGUMENT;
  pfrender::Format f;
  switch (format) {
  case PICTRENDER_FORMAT_PNG: f = pfrender::Format::Png; break;
  case PICTRENDER_FORMAT_SVG: f = pfrender::Format::Svg; break;
  case PICTRENDER_FORMAT_PDF: f = pfrender::Format::Pdf; break;
  default: return Fail(document, PICTRENDER_ERROR_ARGUMENT, "no such output format");
  }
  double scale = 1;
  pictrender_render_options checked;
  std::string why;
  if (RenderScale(document, options, &checked, &scale, &why) != PICTRENDER_OK)
    return Fail(document, PICTRENDER_ERROR_ARGUMENT, document->name + ": " + why);
  if (checked.checkpoints > 0 && f != pfrender::Format::Png)
    return Fail(document, PICTRENDER_ERROR_ARGUMENT, "a paging read works with PNG output only");
  CallbackSink sink(write, closure);
  pfrender::PageResult result =
      pfrender::RenderToStream(document->api, document->name, document->source, f,
                               PageOptionsFor(document, &checked, scale), &sink);
  document->warnings = result.warnings;
  if (!result.ok) {
    return Fail(document, sink.failed() ? PICTRENDER_ERROR_WRITE : result.status, result.error);
  }
  if (!result.partial.empty()) return Fail(document, PICTRENDER_PARTIAL, result.partial);
  return PICTRENDER_OK;
}

pictrender_status pictrender_embedded_count(pictrender_document *document, size_t *count) {
  if (!document || !count) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_status status = KnowEmbedded(document);
  if (status != PICTRENDER_OK) return status;
  *count = document->embedded.size();
  return PICTRENDER_OK;
}

pictrender_status pictrender_embedded_image(pictrender_document *document, size_t n, pictrender_embedded_info *info,
                                            pictrender_image *image) {
  if (!document || !image) return PICTRENDER_ERROR_ARGUMENT;
  *image = pictrender_image{};
  pictrender_status status = KnowEmbedded(document);
  if (status != PICTRENDER_OK) return status;
  if (n >= document->embedded.size()) return Fail(document, PICTRENDER_ERROR_ARGUMENT, "no such embedded object");
  const pfhost::EmbeddedObject &object = document->embedded[n];
  if (info) {
    info->index = object.index;
    info->kind = object.IsQuickTime() ? 2 : object.IsPattern() ? 1 : 0;
    info->left = object.left;
    info->top = object.top;
    info->width = object.placeWidth;
    info->height = object.placeHeight;
  }
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!document->source(&opened, &failure)) return Fail(document, PICTRENDER_ERROR_IO, failure);
  pfhost::BitmapLimits limits;
  limits.maxPixels = document->options.max_pixels;
  // The rows go straight into the caller's image as they arrive; within a
  // budget the image (and the decoder's working set) must fit it.
  class Rows : public pfrender::ImageBands {
  public:
    explicit Rows(uint64_t budget) : budget_(budget) {}
    ~Rows() override { std::free(pixels); }
    bool Reserve(uint64_t bytes, std::string *error) override { return Fits(bytes, "decoding it", error); }
    bool Begin(int32_t w, int32_t h, std::string *error) override {
      width = static_cast<uint32_t>(w);
      height = static_cast<uint32_t>(h);
      uint64_t bytes = uint64_t{width} * height * 4;
      if (!Fits(bytes, "an image of " + std::to_string(w) + " x " + std::to_string(h) + " pixels", error)) return false;
      pixels = static_cast<uint8_t *>(std::calloc(bytes ? bytes : 1, 1));
      if (!pixels) {
        status = PICTRENDER_ERROR_NO_MEMORY;
        *error = pictrender_status_text(status);
        return false;
      }
      return true;
    }
    bool Band(int32_t y, int32_t rows, const uint32_t *band, size_t stride, std::string *) override {
      for (int32_t r = 0; r < rows; ++r) {
        if (y + r < 0 || static_cast<uint32_t>(y + r) >= height) continue;
        const uint32_t *in = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(band) + r * stride);
        uint8_t *out = pixels + static_cast<size_t>(y + r) * width * 4;
        for (uint32_t x = 0; x < width; ++x) pfrender::StraightRgba(in[x], out + 4 * x);
      }
      return true;
    }
    uint32_t width = 0, height = 0;
    uint8_t *pixels = nullptr;
    pictrender_status status = PICTRENDER_ERROR_PICTURE; // of a failure

  private:
    bool Fits(uint64_t bytes, const std::string &what, std::string *error) {
      if (budget_ == 0 || bytes + pfrender::kWorkingSetBytes <= budget_) return true;
      status = PICTRENDER_ERROR_TOO_LARGE;
      *error = pfrender::OverBudget(budget_, what, static_cast<double>(bytes + pfrender::kWorkingSetBytes),
                                    " with the working set");
      return false;
    }
    uint64_t budget_;
  } rows(document->options.memory_budget);
  bool tooLarge = false;
  limits.tooLarge = &tooLarge;
  auto decoder = pfrender::FilterBandDecoder(document->api, opened.owner, opened.file, limits);
  if (!decoder(object, &rows, &failure))
    return Fail(document, tooLarge ? PICTRENDER_ERROR_TOO_LARGE : rows.status,
                document->name + ": embedded object " + std::to_string(n) + ": " + failure);
  image->width = rows.width;
  image->height = rows.height;
  image->stride = static_cast<size_t>(rows.width) * 4;
  image->pixels = rows.pixels;
  rows.pixels = nullptr;
  return PICTRENDER_OK;
}

pictrender_status pictrender_trace(pictrender_document *document, unsigned flags, pictrender_write_func write,
                                   void *closure) {
  if (!document || !write) return PICTRENDER_ERROR_ARGUMENT;
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!document->source(&opened, &failure)) return Fail(document, PICTRENDER_ERROR_IO, failure);
  pfhost::TraceOptions options;
  options.fileId = document->info.file_id;
  options.inputSize = opened.size;
  options.json = flags & PICTRENDER_TRACE_JSON;
  options.noRows = flags & PICTRENDER_TRACE_NO_ROWS;
  options.extensions = document->options.extensions;
  bool writeFailed = false;
  pfhost::RunResult result = pfhost::WriteTrace(
      document->api, opened.file, options,
      [write, closure](const char *data, size_t size) {
        return write(closure, reinterpret_cast<const uint8_t *>(data), size) == 0;
      },
      &writeFailed);
  if (writeFailed)
    return Fail(document, PICTRENDER_ERROR_WRITE, document->name + ": " + pictrender_status_text(PICTRENDER_ERROR_WRITE));
  if (pictrender_status status = pfrender::RunStatus(result); status != PICTRENDER_OK)
    return Fail(document, status, pfrender::RunFailure(document->name, result));
  return PICTRENDER_OK;
}

const char *pictrender_container_kind_text(pictrender_container_kind kind) {
  return pfrender::ContainerKindName(static_cast<pfrender::ContainerKind>(kind));
}

namespace {

pictrender_status ReadContainerOf(pictrender_container *c, pictrender_container **out, char **error) {
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!c->source(&opened, &failure)) {
    if (error) *error = CopyString(failure);
    delete c;
    return PICTRENDER_ERROR_IO;
  }
  c->map = pfrender::ReadContainer(opened.file, opened.size, c->name);
  *out = c;
  return PICTRENDER_OK;
}

} // namespace

pictrender_status pictrender_container_open_path(const char *path, pictrender_container **container, char **error) {
  if (error) *error = nullptr;
  if (!container) return PICTRENDER_ERROR_ARGUMENT;
  *container = nullptr;
  if (!path) return PICTRENDER_ERROR_ARGUMENT;
  auto *c = new (std::nothrow) pictrender_container();
  if (!c) return PICTRENDER_ERROR_NO_MEMORY;
  c->name = *path ? path : "picture";
  c->source = pfrender::PathSource(path);
  return ReadContainerOf(c, container, error);
}

pictrender_status pictrender_container_open_fd(int fd, const char *name, pictrender_container **container,
                                               char **error) {
  if (error) *error = nullptr;
  if (!container) return PICTRENDER_ERROR_ARGUMENT;
  *container = nullptr;
  if (fd < 0) return PICTRENDER_ERROR_ARGUMENT;
  auto *c = new (std::nothrow) pictrender_container();
  if (!c) return PICTRENDER_ERROR_NO_MEMORY;
  c->name = name && *name ? name : "picture";
  struct stat st {};
  int held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (held < 0) {
    if (error) *error = CopyString(c->name + ": not a regular file");
    delete c;
    return PICTRENDER_ERROR_IO;
  }
  c->heldFd = std::shared_ptr<int>(new int(held), [](int *p) {
    close(*p);
    delete p;
  });
  c->source = pfrender::PathSource("/proc/self/fd/" + std::to_string(held));
  return ReadContainerOf(c, container, error);
}

void pictrender_container_close(pictrender_container *container) { delete container; }

pictrender_container_kind pictrender_container_kind_of(const pictrender_container *container) {
  // A MacBinary file whose data fork is a picture is read as that picture.
  if (!container || container->map.dataIsPicture) return PICTRENDER_CONTAINER_NONE;
  return static_cast<pictrender_container_kind>(container->map.kind);
}

const char *pictrender_container_error(const pictrender_container *container) {
  return container ? container->map.fault.c_str() : "no container";
}

size_t pictrender_container_count(const pictrender_container *container) {
  return container ? container->map.resources.size() : 0;
}

pictrender_status pictrender_container_resource(const pictrender_container *container, size_t n,
                                                pictrender_resource *resource) {
  if (!container || !resource || n >= container->map.resources.size()) return PICTRENDER_ERROR_ARGUMENT;
  const pfrender::Resource &r = container->map.resources[n];
  *resource = pictrender_resource{};
  resource->type = r.type;
  std::memcpy(resource->type_text, pfrender::TypeText(r.type).c_str(), 5);
  resource->id = r.id;
  resource->name = r.name.c_str();
  resource->offset = r.offset;
  resource->length = r.length;
  resource->error = r.fault.empty() ? nullptr : r.fault.c_str();
  return PICTRENDER_OK;
}

pictrender_status pictrender_container_open_resource(const pictrender_container *container, size_t n,
                                                     const pictrender_options *options,
                                                     pictrender_document **document, char **error) {
  if (error) *error = nullptr;
  if (!document) return PICTRENDER_ERROR_ARGUMENT;
  *document = nullptr;
  if (!container || n >= container->map.resources.size() || !ValidOptions(options)) return PICTRENDER_ERROR_ARGUMENT;
  const pfrender::Resource &r = container->map.resources[n];
  std::string name = container->name + " (" + pfrender::TypeText(r.type) + " " + std::to_string(r.id) + ")";
  auto refuse = [&](pictrender_status status, const std::string &message) {
    if (error) *error = CopyString(message);
    return status;
  };
  if (r.type != pfrender::kPictType) return refuse(PICTRENDER_ERROR_NOT_PICTURE, name + ": not a PICT resource");
  if (!r.fault.empty()) return refuse(PICTRENDER_ERROR_PICTURE, name + ": " + r.fault);
  pictrender_document *doc = NewDocument(name.c_str(), options);
  if (!doc) return PICTRENDER_ERROR_NO_MEMORY;
  // The document keeps the file open through the source, not the container.
  pfrender::PictureSource whole = container->source;
  if (container->heldFd) {
    std::shared_ptr<int> held = container->heldFd;
    pfrender::PictureSource through = container->source;
    whole = [held, through](pfrender::OpenedPicture *opened, std::string *e) { return through(opened, e); };
  }
  doc->source = pfrender::ResourceSource(whole, r.offset, r.length);
  return Settle(doc, document, error);
}

void pictrender_free(void *pointer) { std::free(pointer); }

} // extern "C"
