// The browser module's own entry points beside the render library's C
// interface (pictrender.h), which the module exports as it is: the host
// routine calls of a picture as a run of words for the page's painter, and
// the embedded images it paints. This is the one place where the browser
// reaches below pictrender.h (docs/architecture.md names it), until the
// painter plays the render library's drawing instead.
//
// pw_open reads a picture through the filter and keeps every host routine
// call as a run of 32-bit words, which the page's painter reads:
//
//   routine, code, argument count, record bytes, text bytes, answer,
//   the arguments, the record (padded to whole words), the text (padded)
//
// An embed header becomes the record {fileType, start, length, width,
// height} and an embed placement {left, top, width, height}; every other
// record is passed as the filter sent it. Embedded bitmaps are decoded on
// request into RGBA (pw_bitmap); of a QuickTime image the module reads the
// description (pw_quicktime) and decodes the legacy codecs
// (pw_quicktime_decode); the browser decodes JPEG, PNG and GIF itself.
//
// What a picture holds (pictrender_info_json) and its trace
// (pictrender_trace) come from the C interface.
#include <emscripten/emscripten.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pictfilter/pictrender.h"
#include "outcome.h"
#include "pictfilter/kelvutil.h"

namespace {

struct Picture {
  std::shared_ptr<pfhost::FilterApi> api;
  std::unique_ptr<pfhost::MemoryFile> file;
  std::vector<int32_t> words;
  std::string message;
  pfhost::DecodedBitmap image;
  int32_t wholeRows = 0; // of `image`
  int32_t quickTime[8] = {};
};

Picture &Current() {
  static Picture picture;
  return picture;
}

void Append(std::vector<int32_t> *words, const void *data, size_t bytes) {
  size_t at = words->size();
  words->resize(at + (bytes + 3) / 4, 0);
  if (bytes) std::memcpy(words->data() + at, data, bytes);
}

void AppendEvent(std::vector<int32_t> *words, const pfhost::Event &e) {
  const void *record = e.record.data();
  size_t recordBytes = e.record.size();
  int32_t compact[5];
  if (e.routine == SO_EMBED_HEADER || e.routine == SO_EMBED_PLACE) {
    pfhost::EmbeddedObject object;
    if (e.routine == SO_EMBED_HEADER && recordBytes == PF_EMBED_HEADER_SIZE) {
      object.TakeHeader(e);
      int32_t values[5] = {object.fileType, static_cast<int32_t>(object.start), static_cast<int32_t>(object.length),
                           object.width, object.height};
      std::memcpy(compact, values, sizeof values);
      record = compact;
      recordBytes = sizeof values;
    } else if (e.routine == SO_EMBED_PLACE && recordBytes >= PF_EMBED_PLACE_SIZE) {
      object.TakePlacement(e);
      int32_t values[4] = {object.left, object.top, object.placeWidth, object.placeHeight};
      std::memcpy(compact, values, sizeof values);
      record = compact;
      recordBytes = sizeof values;
    } else {
      recordBytes = 0;
    }
  }
  int32_t head[6] = {e.routine,
                     e.code,
                     static_cast<int32_t>(e.args.size()),
                     static_cast<int32_t>(recordBytes),
                     static_cast<int32_t>(e.text.size()),
                     e.answer};
  words->insert(words->end(), head, head + 6);
  for (int64_t a : e.args) words->push_back(static_cast<int32_t>(a));
  Append(words, record, recordBytes);
  Append(words, e.text.data(), e.text.size());
}

bool HaveFilter(Picture &p) {
  if (!p.api) p.api = pfhost::LoadFilter({}, &p.message);
  return p.api != nullptr;
}

} // namespace

extern "C" {

// Reads the picture of `size` bytes at `bytes` with the drawing extensions
// of `extensions`. 0 when it was read to its end; otherwise pw_message says
// why (a drawing may still have come, as far as the data went).
EMSCRIPTEN_KEEPALIVE int pw_open(const uint8_t *bytes, uint32_t size, uint32_t extensions) {
  Picture &p = Current();
  p.words.clear();
  p.words.shrink_to_fit();
  p.message.clear();
  p.file = std::make_unique<pfhost::MemoryFile>(std::vector<uint8_t>(bytes, bytes + size));
  if (!HaveFilter(p)) return 1;
  int32_t fileId = pfhost::DetectFileId(p.file->data);
  if (fileId == 0) {
    p.message = pfhost::kNoPictureSignature;
    return 1;
  }
  KvSetOptionU32(KV_OPTION_READ_BUFFER_KIB, pfhost::kPreferredReaderBufferKib);
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, extensions);
  pfhost::CallbackSink sink;
  sink.onCall = [&p](const pfhost::Event &e) { AppendEvent(&p.words, e); };
  pfhost::MemoryFile reading(p.file->data);
  pfhost::RunOptions options;
  options.fileId = fileId;
  options.inputSize = size;
  pfhost::RunResult result = pfhost::RunDocument(p.api, reading.file(), &sink, options);
  p.message = pfhost::RunFailureReason(result);
  if (!p.message.empty()) return 1;
  if (result.end == pfhost::RunEnd::DataEnded) {
    p.message = pfhost::kDataEndedEarly;
    return 0;
  }
  if (sink.abortCount > 0) p.message = pfrender::CutShortReason(size);
  return 0;
}

// Every drawing extension the filter offers, as pictconv render asks for them.
EMSCRIPTEN_KEEPALIVE uint32_t pw_all_extensions() { return PF_EXT_ALL; }

EMSCRIPTEN_KEEPALIVE const int32_t *pw_events() { return Current().words.data(); }
EMSCRIPTEN_KEEPALIVE uint32_t pw_event_words() { return static_cast<uint32_t>(Current().words.size()); }
EMSCRIPTEN_KEEPALIVE const char *pw_message() { return Current().message.c_str(); }

// Decodes the embedded bitmap at [start, start + length) of the open
// picture. 0 with pw_image_* set; otherwise pw_message says why.
EMSCRIPTEN_KEEPALIVE int pw_bitmap(uint32_t start, uint32_t length) {
  Picture &p = Current();
  p.image = pfhost::DecodedBitmap{};
  p.message.clear();
  if (!p.file || !HaveFilter(p)) return 1;
  if (!pfhost::DecodeEmbeddedBitmap(p.api, p.file->file(), start, length, &p.image, &p.message)) return 1;
  if (p.image.width <= 0 || p.image.height <= 0 ||
      p.image.rgba.size() != static_cast<size_t>(p.image.width) * static_cast<size_t>(p.image.height) * 4) {
    p.message = "the bitmap has no pixels";
    return 1;
  }
  // The row the data ended in is not the picture's: it is left clear, as
  // the rows that never came are, and the message says where it ended.
  p.wholeRows = static_cast<int32_t>(p.image.rows.size());
  if (p.image.dataEnded && p.wholeRows > 0) {
    p.wholeRows--;
    size_t rowBytes = static_cast<size_t>(p.image.width) * 4;
    if (static_cast<size_t>(p.wholeRows) < static_cast<size_t>(p.image.height))
      std::memset(p.image.rgba.data() + static_cast<size_t>(p.wholeRows) * rowBytes, 0, rowBytes);
  }
  if (p.wholeRows < p.image.height) p.message = pfrender::CutBitmapReason(p.wholeRows, p.image.height);
  return 0;
}
EMSCRIPTEN_KEEPALIVE int32_t pw_image_width() { return Current().image.width; }
EMSCRIPTEN_KEEPALIVE int32_t pw_image_height() { return Current().image.height; }
// The rows of the last bitmap its data holds whole (its height, or fewer).
EMSCRIPTEN_KEEPALIVE int32_t pw_image_whole_rows() { return Current().wholeRows; }
EMSCRIPTEN_KEEPALIVE const uint8_t *pw_image_rgba() { return Current().image.rgba.data(); }

// Reads the description of the QuickTime image at [start, start + length):
// eight words, the codec's four characters (first in the lowest byte),
// width, height, depth, the offset of the compressed data within the
// object, its size, the opcode's transfer mode, and 0. Null with
// pw_message saying why.
EMSCRIPTEN_KEEPALIVE const int32_t *pw_quicktime(uint32_t start, uint32_t length) {
  Picture &p = Current();
  p.message.clear();
  if (!p.file) return nullptr;
  pfhost::QuickTimeImageInfo info;
  if (!pfhost::ReadQuickTimeDescription(p.file->file(), start, length, &info, &p.message)) return nullptr;
  uint32_t codec;
  std::memcpy(&codec, info.codec, 4);
  int32_t values[8] = {static_cast<int32_t>(codec),
                       info.width,
                       info.height,
                       info.depth,
                       static_cast<int32_t>(info.dataOffset),
                       static_cast<int32_t>(info.dataSize),
                       info.mode,
                       0};
  std::memcpy(p.quickTime, values, sizeof values);
  return p.quickTime;
}

// Decodes the QuickTime image at [start, start + length) with the host
// library's own decoders (raw, Animation, Apple Video, Graphics, Cinepak,
// Planar RGB, BMP; the still-image codecs are the browser's) into the image
// that pw_image_width, pw_image_height and pw_image_rgba give. 0, or 1 with
// pw_message saying why.
EMSCRIPTEN_KEEPALIVE int pw_quicktime_decode(uint32_t start, uint32_t length) {
  Picture &p = Current();
  p.message.clear();
  if (!p.file) return 1;
  if (!pfhost::DecodeQuickTimeImage(p.file->file(), start, length, &p.image, &p.message)) return 1;
  return 0;
}

// Holds the picture of `size` bytes at `bytes` for pw_bitmap and pw_quicktime
// without reading it; a size of 0 lets go of the picture held.
EMSCRIPTEN_KEEPALIVE void pw_hold(const uint8_t *bytes, uint32_t size) {
  Picture &p = Current();
  p.words.clear();
  p.words.shrink_to_fit();
  p.message.clear();
  p.image = pfhost::DecodedBitmap{};
  if (size) p.file = std::make_unique<pfhost::MemoryFile>(std::vector<uint8_t>(bytes, bytes + size));
  else p.file.reset();
}

// Opens the `size` bytes at `bytes` as a render-library document named
// `name`, read with the drawing extensions `extensions` and as the file type
// `fileType` (0: from the picture signature). The document, for the
// pictrender_ functions, or null with pw_message saying why.
EMSCRIPTEN_KEEPALIVE pictrender_document *pw_open_document(const uint8_t *bytes, uint32_t size, const char *name,
                                                            uint32_t extensions, int32_t fileType) {
  Picture &p = Current();
  p.message.clear();
  pictrender_options options;
  pictrender_options_init(&options);
  options.extensions = extensions;
  options.file_type = fileType;
  pictrender_document *doc = nullptr;
  char *error = nullptr;
  pictrender_status status = pictrender_open_bytes(bytes, size, name, &options, &doc, &error);
  if (status != PICTRENDER_OK) p.message = error ? error : pictrender_status_text(status);
  pictrender_free(error);
  return doc;
}

} // extern "C"
