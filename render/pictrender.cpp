// The render library's C interface, its cairo-free half: opening a picture,
// what it holds, its trace, its embedded objects and containers of pictures.
// The painting half is pictrender_cairo.cpp.
#include "pictfilter/pictrender.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pfhost_stream.h"
#include "document.h"
#include "outcome.h"
#include "picture_info.h"
#include "resource_container.h"


namespace pfrender {

// Copies a string into malloc memory, so that a C caller can give it back through pictrender_free.
// The terminating zero is copied with it; a null result means no memory, which each caller has to
// turn into a status or pass on.
char *CopyString(const std::string &text) {
  char *copy = static_cast<char *>(std::malloc(text.size() + 1));
  if (copy) std::memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

// Keeps the message on the document for pictrender_error and hands the status back, so that a
// failing step can be written as one return statement.
pictrender_status Fail(pictrender_document *doc, pictrender_status status, const std::string &message) {
  doc->error = message;
  return status;
}


// Fills doc->embedded once, by running the whole picture through the filter, and answers from that
// list afterwards. embeddedKnown is set only after a listing succeeded, so a failed one is tried
// again at the next call and never leaves half a list behind.
pictrender_status KnowEmbedded(pictrender_document *doc) {
  if (doc->embeddedKnown) return PICTRENDER_OK;
  pfrender::OpenedPicture opened;
  std::string failure;
  if (!doc->source(&opened, &failure)) return Fail(doc, PICTRENDER_ERROR_IO, failure);
  // Settle refuses a bitmap it detects by itself, so this type is here only when the caller named
  // it in file_type.
  if (doc->info.file_id == PF_FILE_BITMAP) {
    // One bitmap record: the whole input is the one object.
    pfhost::EmbeddedObject whole;
    // The object's length has 32 bits while the input's size has 64: a larger input is capped at
    // 4294967295 rather than wrapped to a small number.
    whole.length = static_cast<uint32_t>(std::min<uint64_t>(opened.size, 0xFFFFFFFFu));
    doc->embedded = {whole};
    doc->embeddedKnown = true;
    return PICTRENDER_OK;
  }
  // Keeps the calls that describe embedded objects, in the order they arrive, for
  // CollectEmbeddedObjects to put together after the run. Records are asked for with the header
  // and place calls only.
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
  // No stop condition is set here, unlike in Settle: an object can come at any point of the
  // picture, so the run has to reach its end.
  pfhost::RunResult result = pfhost::RunDocument(doc->api, opened.file, &sink, options);
  // A listing that did not go through (the filter refused the picture, no
  // memory, the bound on calls) is no listing.
  if (pictrender_status status = pfrender::RunStatus(result); status != PICTRENDER_OK)
    return Fail(doc, status, pfrender::RunFailure(doc->name, result));
  doc->embedded = pfhost::CollectEmbeddedObjects(sink.events);
  doc->embeddedKnown = true;
  return PICTRENDER_OK;
}

// Finds object n, counted from 0, listing the objects first if that has not been done. The result
// points into doc->embedded, so it lives no longer than the document. *status is set on every
// path, and info, which may be null, is written only when the object exists.
const pfhost::EmbeddedObject *EmbeddedAt(pictrender_document *doc, size_t n, pictrender_embedded_info *info,
                                         pictrender_status *status) {
  *status = KnowEmbedded(doc);
  if (*status != PICTRENDER_OK) return nullptr;
  // With three objects listed, n may be 0, 1 or 2; with none, every n ends here.
  if (n >= doc->embedded.size()) {
    *status = Fail(doc, PICTRENDER_ERROR_ARGUMENT, "no such embedded object");
    return nullptr;
  }
  const pfhost::EmbeddedObject &object = doc->embedded[n];
  if (info) {
    info->index = object.index;
    // QuickTime is asked first, so an object that answered to both tests would be reported as 2,
    // not 1.
    info->kind = object.IsQuickTime() ? 2 : object.IsPattern() ? 1 : 0;
    info->left = object.left;
    info->top = object.top;
    info->width = object.placeWidth;
    info->height = object.placeHeight;
  }
  return &object;
}

} // namespace pfrender

using pfrender::CopyString;
using pfrender::Fail;
using pfrender::KnowEmbedded;

namespace {

// Reads the picture as far as its drawing header, and no further.
class HeaderSink : public pfhost::LeanSink {
public:
  // One call is wanted, with its record, because the frame is read out of the record's bytes.
  HeaderSink() {
    WantOnly({SO_DRAWING_HEADER});
    RecordsOnlyFor({SO_DRAWING_HEADER});
  }
  DrawingHeaderRecord header{};
  bool have = false;
  void OnCall(const pfhost::Event &e) override {
    // The size is checked before the copy, so a record shorter than the structure is passed over
    // instead of being read past its end. Only the first full header counts; have also tells the
    // run in Settle that it can stop.
    if (e.routine == SO_DRAWING_HEADER && e.record.size() >= sizeof header && !have) {
      std::memcpy(&header, e.record.data(), sizeof header);
      have = true;
    }
  }
};

// The last step of every way to open a document: loads the filter, tells the picture's type and
// fills doc->info. It takes over doc, whose options, name and source must be set by then. On
// success the caller's pointer receives it; on failure it is deleted here, so callers must not
// touch doc after this call.
pictrender_status Settle(pictrender_document *doc, pictrender_document **out, char **error) {
  std::string failure;
  // The document keeps the filter it was given here; listing, tracing and rendering all run
  // through this same doc->api.
  doc->api = pfrender::SharedFilter(&failure);
  pictrender_status status = PICTRENDER_OK;
  if (!doc->api) {
    status = Fail(doc, PICTRENDER_ERROR_FILTER, "the filter library cannot be loaded: " + failure);
  } else {
    pfrender::OpenedPicture opened;
    if (!doc->source(&opened, &failure)) {
      // This branch comes before detection, so a type the caller names is not held against the
      // bytes: neither the signature nor the drawing header is looked at here, and the frame and
      // the page sizes are not filled in.
      status = Fail(doc, PICTRENDER_ERROR_IO, failure);
    } else if (doc->options.file_type != 0) {
      // Read as the type asked for, at the calls that read it.
      doc->info.file_id = doc->options.file_type;
      // ScaleFor divides a requested dpi by resolution_x, so it needs a value even though none was
      // read from the picture.
      doc->info.resolution_x = doc->info.resolution_y = 72;
    } else {
      int32_t fileId = pfhost::DetectFileId(opened.file);
      // A plain bitmap is treated as no picture when it was merely detected; it can be opened only
      // by asking for PF_FILE_BITMAP in the options.
      if (fileId == 0 || fileId == PF_FILE_BITMAP) {
        status = Fail(doc, PICTRENDER_ERROR_NOT_PICTURE, doc->name + ": " + pfhost::kNoPictureSignature);
      } else {
        HeaderSink sink;
        pfhost::RunOptions options;
        options.fileId = fileId;
        options.inputSize = opened.size;
        options.extensions = doc->options.extensions;
        // Ends the run once the header is held, so opening a long picture does not cost a reading
        // of all of it. The sink is captured by reference and outlives the run, being declared
        // before it.
        options.stopRequested = [&sink] { return sink.have; };
        pfhost::RunResult result = pfhost::RunDocument(doc->api, opened.file, &sink, options);
        // A run that ended badly still opens the picture if the header had arrived by then, since
        // the header is all that is needed here. Faults further on show up when the document is
        // listed, traced or rendered.
        if (pictrender_status run = pfrender::RunStatus(result); run != PICTRENDER_OK && !sink.have) {
          status = Fail(doc, run, pfrender::RunFailure(doc->name, result));
        } else if (!sink.have) {
          // The run itself went well but no usable header came, so there is no frame to size a
          // page from.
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
          // Both edges are taken as doubles before subtracting, so the difference is not bound to
          // the range of the fields' own type.
          double w = static_cast<double>(h.frameRight) - h.frameLeft;
          double hh = static_cast<double>(h.frameBottom) - h.frameTop;
          // The frame is measured in units of the picture's resolution, and a point is 1/72 inch:
          // a frame 300 wide at a resolution of 144 is 300 * 72 / 144 = 150 points, while
          // width_pixels stays 300.
          info.width_points = w * 72 / info.resolution_x;
          info.height_points = hh * 72 / info.resolution_y;
          // A part of a pixel counts as a whole one. An empty or reversed frame gives 0, because
          // converting a negative double to an unsigned type is undefined.
          info.width_pixels = w > 0 ? static_cast<uint32_t>(std::ceil(w)) : 0;
          info.height_pixels = hh > 0 ? static_cast<uint32_t>(std::ceil(hh)) : 0;
        }
      }
    }
  }
  // The message lives in the document that is about to go, so it is copied out before the delete.
  // The caller frees the copy with pictrender_free.
  if (status != PICTRENDER_OK) {
    if (error) *error = CopyString(doc->error);
    delete doc;
    *out = nullptr;
    return status;
  }
  *out = doc;
  return PICTRENDER_OK;
}

// Makes a document with its name and a full set of options, but no source yet. Returns null when
// there is no memory. The options must have passed ValidOptions, since struct_size decides how
// much of the caller's structure is read.
pictrender_document *NewDocument(const char *name, const pictrender_options *options) {
  auto *doc = new (std::nothrow) pictrender_document();
  if (!doc) return nullptr;
  doc->name = name && *name ? name : "picture";
  pictrender_options_init(&doc->options);
  // Defaults first, then the caller's bytes over them: a caller built with a shorter structure
  // sets the fields it has, and the later ones keep their defaults.
  if (options) std::memcpy(&doc->options, options, std::min<size_t>(options->struct_size, sizeof doc->options));
  // The copy brought the caller's struct_size along; the stored structure is a full one, so its
  // own size is put back.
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

// The types a caller may force through file_type; 0 leaves the choice to detection in Settle.
bool ValidFileType(int32_t type) {
  return type == 0 || type == PF_FILE_PICT_V1 || type == PF_FILE_PICT_V2 || type == PF_FILE_PICT ||
         type == PF_FILE_BITMAP;
}

// Null options are valid and mean the defaults. The order of the tests matters: struct_size is
// judged first, and the fields added after the first version are read only if the caller's
// structure holds them, so a short structure is never read past its end. max_pixels may run from 1
// to 2^40.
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

} // namespace

extern "C" {

const char *pictrender_version(void) { return PF_VERSION; }

// Gives the path of the loaded filter, or the reason it could not be loaded. Text is handed over
// in both cases, so the caller frees it after PICTRENDER_ERROR_FILTER as well.
pictrender_status pictrender_filter_library(char **text) {
  if (!text) return PICTRENDER_ERROR_ARGUMENT;
  std::string failure;
  std::shared_ptr<pfhost::FilterApi> api = pfrender::SharedFilter(&failure);
  *text = CopyString(api ? api->path : failure);
  if (!*text) return PICTRENDER_ERROR_NO_MEMORY;
  return api ? PICTRENDER_OK : PICTRENDER_ERROR_FILTER;
}

// The texts are constants and must not be freed. A value outside the enumeration, which a C caller
// can pass, falls out of the switch to the last line.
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

// The whole structure is zeroed first, so a field not named below starts at 0; for file_type that
// means detection. NewDocument relies on this for the fields a shorter caller's structure lacks.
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

// Tells a picture's type from its first bytes without opening a document or loading the filter. 0
// means no picture, as it does for null.
int32_t pictrender_file_type(const void *bytes, size_t size) {
  if (!bytes) return 0;
  const uint8_t *data = static_cast<const uint8_t *>(bytes);
  // Only the part that can hold a signature is copied, so a large buffer costs no more than 656
  // bytes.
  int32_t type = pfhost::DetectFileId(std::vector<uint8_t>(data, data + std::min(size, kSignatureReach)));
  // Agrees with Settle, which does not accept a detected bitmap either.
  return type == PF_FILE_BITMAP ? 0 : type;
}

// Zeroing leaves width, height and dpi at 0, which makes ScaleFor fall through to scale, here 1:
// one pixel for each unit of the frame.
void pictrender_render_options_init(pictrender_render_options *options) {
  if (!options) return;
  std::memset(options, 0, sizeof *options);
  options->struct_size = sizeof *options;
  options->scale = 1;
  options->background = PICTRENDER_BACKGROUND_WHITE;
  options->background_color = 0xFFFFFF;
}

// Opens a picture by its path, which also becomes the document's name in messages. An argument
// refused here leaves *error null; a text comes only from Settle.
pictrender_status pictrender_open_path(const char *path, const pictrender_options *options,
                                       pictrender_document **document, char **error) {
  // Cleared before any test, so the caller may hand *error to pictrender_free whatever the
  // outcome.
  if (error) *error = nullptr;
  if (!document) return PICTRENDER_ERROR_ARGUMENT;
  *document = nullptr;
  if (!path || !ValidOptions(options)) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_document *doc = NewDocument(path, options);
  if (!doc) return PICTRENDER_ERROR_NO_MEMORY;
  doc->source = pfrender::PathSource(path);
  return Settle(doc, document, error);
}

// Opens a picture from a descriptor, which stays the caller's and is not closed here. A regular
// file is opened again through /proc for each reading; a pipe or a socket can be read once only,
// so its bytes are kept in memory.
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
    // A descriptor of the document's own keeps the /proc path valid after the caller closes his.
    // It is marked close-on-exec so that programs started by the process do not inherit it.
    doc->heldFd = fcntl(fd, F_DUPFD_CLOEXEC, 0);
    std::string proc = "/proc/self/fd/" + std::to_string(doc->heldFd);
    // Without a /proc to open the file through, a regular file goes the way of a pipe and is read
    // from the descriptor's present position.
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
  // Shared, because the source made from these bytes goes on handing them out for as long as the
  // document is read.
  auto bytes = std::make_shared<std::vector<uint8_t>>();
  const uint64_t limit = doc->options.max_input;
  uint8_t chunk[65536];
  bool checked = false;
  for (;;) {
    // Until the signature is checked no more than 656 bytes are taken in all: after a first read
    // of 100 bytes the next asks for 556. The subtraction cannot go below 0, since the check is
    // done as soon as 656 bytes are there.
    size_t want = checked ? sizeof chunk : kSignatureReach - bytes->size();
    ssize_t n = read(fd, chunk, want);
    // A signal broke the read before any byte came; nothing is lost by asking again.
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return refuse(PICTRENDER_ERROR_IO, std::string("cannot read: ") + std::strerror(errno));
    // Tested before the bytes are added, so the buffer does not grow past the limit. With a limit
    // of 1000 and 656 bytes held, a read of 344 is taken and one of 345 is refused.
    if (n > 0 && bytes->size() + static_cast<uint64_t>(n) > limit)
      return refuse(PICTRENDER_ERROR_TOO_LARGE,
                    "more than the input limit of " + std::to_string(limit) + " bytes");
    bytes->insert(bytes->end(), chunk, chunk + n);
    // A type named by the caller is not checked against the signature, as in Settle, and the reads
    // can go on in full chunks.
    if (!checked && doc->options.file_type != 0) checked = true;
    // Input that ends short of 656 bytes is judged by what there is. This has to come before the
    // break below, or a short or empty input would leave the loop unchecked.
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

// Opens a picture held in memory. The bytes are copied, so the caller may free his own as soon as
// this returns. Null data is accepted with a size of 0 and then goes through Settle as an empty
// input.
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

// The text belongs to the document and changes with the next failure, so it must be neither freed
// nor kept. A call that succeeds does not clear it; read it only after a failing status.
const char *pictrender_error(const pictrender_document *document) {
  return document ? document->error.c_str() : "no document";
}

size_t pictrender_warning_count(const pictrender_document *document) {
  return document ? document->warnings.size() : 0;
}

// Null past the last warning. The next render replaces the list, and pointers got from it earlier
// are then no longer valid.
const char *pictrender_warning(const pictrender_document *document, size_t index) {
  return document && index < document->warnings.size() ? document->warnings[index].c_str() : nullptr;
}

pictrender_status pictrender_get_info(const pictrender_document *document, pictrender_info *info) {
  if (!document || !info) return PICTRENDER_ERROR_ARGUMENT;
  *info = document->info;
  return PICTRENDER_OK;
}

// Reads the picture anew through the document's source rather than printing doc->info, which holds
// only what opening needed. On failure *json stays null and the reason is on the document.
pictrender_status pictrender_info_json(pictrender_document *document, char **json) {
  if (!document || !json) return PICTRENDER_ERROR_ARGUMENT;
  *json = nullptr;
  pfrender::PictureInfo info = pfrender::ReadPictureInfo(document->api, document->name, document->source, document->options.extensions);
  if (!info.ok) return Fail(document, info.status, info.error);
  *json = CopyString(pfrender::InfoJson(info));
  return *json ? PICTRENDER_OK : PICTRENDER_ERROR_NO_MEMORY;
}

// The same reading as pictrender_info_json, written out as plain text.
pictrender_status pictrender_info_text(pictrender_document *document, char **text) {
  if (!document || !text) return PICTRENDER_ERROR_ARGUMENT;
  *text = nullptr;
  pfrender::PictureInfo info =
      pfrender::ReadPictureInfo(document->api, document->name, document->source, document->options.extensions);
  if (!info.ok) return Fail(document, info.status, info.error);
  *text = CopyString(pfrender::InfoText(info));
  return *text ? PICTRENDER_OK : PICTRENDER_ERROR_NO_MEMORY;
}


// Frees the pixels, not the structure, which is the caller's. The structure is cleared afterwards,
// so freeing the same image twice does no harm.
void pictrender_image_free(pictrender_image *image) {
  if (!image) return;
  std::free(image->pixels);
  *image = pictrender_image{};
}


// The first call may run the whole picture through the filter; later ones read the kept list.
pictrender_status pictrender_embedded_count(pictrender_document *document, size_t *count) {
  if (!document || !count) return PICTRENDER_ERROR_ARGUMENT;
  pictrender_status status = KnowEmbedded(document);
  if (status != PICTRENDER_OK) return status;
  *count = document->embedded.size();
  return PICTRENDER_OK;
}


// Runs the picture and passes the trace to write piece by piece. A write that returns anything but
// 0 counts as failed.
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
  // Asked before the run's own status, so that a trace cut short by the caller's write is reported
  // as that and not as a fault of the picture.
  if (writeFailed)
    return Fail(document, PICTRENDER_ERROR_WRITE, document->name + ": " + pictrender_status_text(PICTRENDER_ERROR_WRITE));
  if (pictrender_status status = pfrender::RunStatus(result); status != PICTRENDER_OK)
    return Fail(document, status, pfrender::RunFailure(document->name, result));
  return PICTRENDER_OK;
}

// The cast here and the one in pictrender_container_kind_of rely on both enumerations giving the
// same number to the same kind; a change to one needs the same change in the other.
const char *pictrender_container_kind_text(pictrender_container_kind kind) {
  return pfrender::ContainerKindName(static_cast<pfrender::ContainerKind>(kind));
}

namespace {

// The last step of both ways to open a container. It takes over c: on failure c is deleted here,
// otherwise the caller's pointer receives it. Only input that cannot be opened fails. A fault
// found in the map still gives PICTRENDER_OK and is read with pictrender_container_error.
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

// Unlike pictrender_open_fd this takes regular files only and does not fall back to reading into
// memory.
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
  // held stays -1 for anything that is not a regular file, so one test covers it along with a
  // failed fstat.
  int held = fstat(fd, &st) == 0 && S_ISREG(st.st_mode) ? fcntl(fd, F_DUPFD_CLOEXEC, 0) : -1;
  if (held < 0) {
    if (error) *error = CopyString(c->name + ": not a regular file");
    delete c;
    return PICTRENDER_ERROR_IO;
  }
  // The deleter closes the descriptor when the last share goes. Documents opened from this
  // container hold shares too, so they can outlive it.
  c->heldFd = std::shared_ptr<int>(new int(held), [](int *p) {
    close(*p);
    delete p;
  });
  // This path names the descriptor by its number and is good only while that descriptor is open.
  c->source = pfrender::PathSource("/proc/self/fd/" + std::to_string(held));
  return ReadContainerOf(c, container, error);
}

void pictrender_container_close(pictrender_container *container) { delete container; }

pictrender_container_kind pictrender_container_kind_of(const pictrender_container *container) {
  // A MacBinary file whose data fork is a picture is read as that picture.
  if (!container || container->map.dataIsPicture) return PICTRENDER_CONTAINER_NONE;
  return static_cast<pictrender_container_kind>(container->map.kind);
}

// Empty, not null, when the map has no fault. The text belongs to the container.
const char *pictrender_container_error(const pictrender_container *container) {
  return container ? container->map.fault.c_str() : "no container";
}

size_t pictrender_container_count(const pictrender_container *container) {
  return container ? container->map.resources.size() : 0;
}

// Describes resource n, counted from 0. name and error point into the container and end with it;
// nothing in the structure is to be freed.
pictrender_status pictrender_container_resource(const pictrender_container *container, size_t n,
                                                pictrender_resource *resource) {
  if (!container || !resource || n >= container->map.resources.size()) return PICTRENDER_ERROR_ARGUMENT;
  const pfrender::Resource &r = container->map.resources[n];
  *resource = pictrender_resource{};
  resource->type = r.type;
  // Five bytes are the four characters of the type and the terminating zero.
  std::memcpy(resource->type_text, pfrender::TypeText(r.type).c_str(), 5);
  resource->id = r.id;
  resource->name = r.name.c_str();
  resource->offset = r.offset;
  resource->length = r.length;
  resource->error = r.fault.empty() ? nullptr : r.fault.c_str();
  return PICTRENDER_OK;
}

// Opens one resource as a document of its own. No document exists until the resource has been
// accepted, so the earlier refusals are copied straight to *error.
pictrender_status pictrender_container_open_resource(const pictrender_container *container, size_t n,
                                                     const pictrender_options *options,
                                                     pictrender_document **document, char **error) {
  if (error) *error = nullptr;
  if (!document) return PICTRENDER_ERROR_ARGUMENT;
  *document = nullptr;
  if (!container || n >= container->map.resources.size() || !ValidOptions(options)) return PICTRENDER_ERROR_ARGUMENT;
  const pfrender::Resource &r = container->map.resources[n];
  // Messages should tell which resource they mean: resource 128 of a container named art gives
  // "art (PICT 128)".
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
    // The lambda holds a share of the descriptor beside the source that depends on it, so the
    // /proc path still opens after pictrender_container_close. A container opened by path has no
    // descriptor and needs none of this.
    std::shared_ptr<int> held = container->heldFd;
    pfrender::PictureSource through = container->source;
    whole = [held, through](pfrender::OpenedPicture *opened, std::string *e) { return through(opened, e); };
  }
  // The document sees just the resource's own bytes, r.length of them from r.offset, and so opens
  // like any other picture.
  doc->source = pfrender::ResourceSource(whole, r.offset, r.length);
  return Settle(doc, document, error);
}

// For the strings this interface hands over, which come from malloc in CopyString. Texts returned
// as const char * are not to be passed here, and an image goes to pictrender_image_free.
void pictrender_free(void *pointer) { std::free(pointer); }

} // extern "C"
