// The embedded objects of a picture and their decoding through a second
// filter instance reading the object's byte range as a bitmap section.
#include <cstring>

#include "pfhost_bitmap.h"

namespace pfhost {

namespace {


// The run ended as a whole document should.
bool RunWentThrough(const RunResult &result, const std::string &what, std::string *error) {
  // A run whose data ended early passes like one that reached the end break, so a truncated input
  // still yields what it held. Only the other ends write *error.
  switch (result.end) {
  case RunEnd::EndBreak:
  case RunEnd::DataEnded: return true;
  case RunEnd::OpenRefused:
  case RunEnd::NoMemory:
  case RunEnd::CallLimit: *error = what + ": " + RunFailureReason(result); return false;
  }
  return false;
}

// An index past the palette gives black, so a palette with too few entries cannot cause a read out
// of bounds.
uint32_t PaletteColor(const DecodedBitmap &bitmap, uint32_t index) {
  return index < bitmap.palette.size() ? bitmap.palette[index] : 0;
}

} // namespace

// The record offsets are in bytes while RecordInt is given a field number, hence the division by
// 4. The double cast on the sizes keeps the low 32 bits and reads them as signed: 0xFFFFFFFE
// becomes -2.
void EmbeddedObject::TakeHeader(const Event &header) {
  start = static_cast<uint32_t>(header.RecordInt(PF_EMBED_HEADER_OFF_START / 4));
  length = static_cast<uint32_t>(header.RecordInt(PF_EMBED_HEADER_OFF_LENGTH / 4));
  fileType = header.RecordInt(PF_EMBED_HEADER_OFF_FILE_TYPE / 4);
  width = static_cast<int32_t>(static_cast<uint32_t>(header.RecordInt(PF_EMBED_HEADER_OFF_WIDTH / 4)));
  height = static_cast<int32_t>(static_cast<uint32_t>(header.RecordInt(PF_EMBED_HEADER_OFF_HEIGHT / 4)));
}

void EmbeddedObject::TakePlacement(const Event &place) {
  placed = true;
  left = static_cast<int32_t>(static_cast<uint32_t>(place.RecordInt(PF_EMBED_PLACE_OFF_LEFT / 4)));
  top = static_cast<int32_t>(static_cast<uint32_t>(place.RecordInt(PF_EMBED_PLACE_OFF_TOP / 4)));
  placeWidth = static_cast<int32_t>(static_cast<uint32_t>(place.RecordInt(PF_EMBED_PLACE_OFF_WIDTH / 4)));
  placeHeight = static_cast<int32_t>(static_cast<uint32_t>(place.RecordInt(PF_EMBED_PLACE_OFF_HEIGHT / 4)));
}

// Pairs the calls by their order: a begin opens an object, the next header completes it, and a
// later placement finds it by index. A begin without a header leaves no object, and a header
// without an open begin is ignored.
std::vector<EmbeddedObject> CollectEmbeddedObjects(const std::vector<Event> &events) {
  std::vector<EmbeddedObject> objects;
  bool open = false; // an SoEmbedBegin waits for its header
  EmbeddedObject pending;
  for (const Event &e : events) {
    if (e.routine == SO_EMBED_BEGIN && e.args.size() >= 2) {
      pending = EmbeddedObject{};
      pending.tag = static_cast<uint32_t>(e.args[0]);
      pending.index = static_cast<uint32_t>(e.args[1]);
      open = true;
    } else if (e.routine == SO_EMBED_HEADER && open) {
      pending.TakeHeader(e);
      objects.push_back(pending);
      open = false;
    } else if (e.routine == SO_EMBED_PLACE && e.args.size() >= 2) {
      uint32_t index = static_cast<uint32_t>(e.args[1]);
      // Searched from the newest back, so when an index occurs twice the placement goes to the
      // object sent last. A placement whose index matches none is dropped.
      for (auto it = objects.rbegin(); it != objects.rend(); ++it) {
        if (it->index != index) continue;
        it->TakePlacement(e);
        break;
      }
    }
  }
  return objects;
}

bool CollectEmbeddedObjects(std::shared_ptr<FilterApi> api, HostFile *picture, int32_t fileId, uint64_t inputSize,
                            std::vector<EmbeddedObject> *objects, std::string *error) {
  CallbackSink recorder;
  recorder.WantOnly({SO_EMBED_BEGIN, SO_EMBED_HEADER, SO_EMBED_PLACE});
  std::vector<Event> embedEvents;
  // Events are kept in the order sent, which the pairing in the other overload depends on.
  recorder.onCall = [&embedEvents](const Event &e) {
    if (e.routine == SO_EMBED_BEGIN || e.routine == SO_EMBED_HEADER || e.routine == SO_EMBED_PLACE)
      embedEvents.push_back(e);
  };
  RunOptions options;
  options.fileId = fileId;
  options.inputSize = inputSize;
  RunResult result = RunDocument(std::move(api), picture, &recorder, options);
  // On failure *objects keeps what it held before the call.
  if (!RunWentThrough(result, "the picture", error)) return false;
  *objects = CollectEmbeddedObjects(embedEvents);
  return true;
}

// Packs the pixel as 0xRRGGBB and leaves out alpha. Points outside the image give 0, which a
// caller cannot tell from a black pixel.
uint32_t DecodedBitmap::Rgb(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= width || y >= height) return 0;
  // Four bytes per pixel, row by row: with width 10, the pixel x 3, y 2 starts at (2 * 10 + 3) * 4
  // = 92.
  size_t at = (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  if (at + 3 >= rgba.size()) return 0;
  return (static_cast<uint32_t>(rgba[at]) << 16) | (static_cast<uint32_t>(rgba[at + 1]) << 8) | rgba[at + 2];
}

std::vector<uint8_t> DecodedBitmap::ToRgb() const {
  std::vector<uint8_t> rgb;
  rgb.reserve(rgba.size() / 4 * 3);
  for (size_t i = 0; i + 3 < rgba.size(); i += 4) rgb.insert(rgb.end(), {rgba[i], rgba[i + 1], rgba[i + 2]});
  return rgb;
}

// Judges a header by itself, before memory is taken for its pixels. Negative sides count as 0, so
// such a header is accepted and makes an empty image.
bool AcceptBitmapHeader(const BitmapHeaderRecord &h, const BitmapLimits &limits, std::string *error) {
  int32_t width = h.width < 0 ? 0 : h.width;
  int32_t height = h.height < 0 ? 0 : h.height;
  int32_t bits = h.bitsPerPixel;
  bool oneBit = h.formatFlags == PF_BITMAP_FLAGS_ONE_BIT && bits == 1;
  bool indexed = h.formatFlags == PF_BITMAP_FLAGS_INDEXED && (bits == 1 || bits == 2 || bits == 4 || bits == 8);
  bool direct = h.formatFlags == PF_BITMAP_FLAGS_DIRECT && bits == 24;
  if (!oneBit && !indexed && !direct) {
    *error = "bitmap of format flags " + std::to_string(h.formatFlags) + " and " + std::to_string(bits) +
             " bits per pixel cannot be shown";
    return false;
  }
  // Multiplied in 64 bits: 65536 x 65536 is 4294967296, which 32 bits would wrap to 0 and so let
  // past the limit.
  uint64_t pixels = static_cast<uint64_t>(width) * static_cast<uint64_t>(height);
  if (pixels > limits.maxPixels) {
    // Set only for a size refusal, so the caller can tell it from an unsupported format. It is not
    // cleared here; the caller must do that beforehand.
    if (limits.tooLarge) *limits.tooLarge = true;
    *error = "bitmap of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large (" +
             std::to_string(pixels) + " pixels; the limit is " + std::to_string(limits.maxPixels) + ")";
    return false;
  }
  return true;
}

// Turns the collected rows and palette into RGBA. The header must have been stored first; it is
// judged again here because this function can also be called without DecodeBitmapStream.
bool BuildImage(DecodedBitmap *bitmap, std::string *error, const BitmapLimits &limits) {
  if (!bitmap->haveHeader) {
    *error = "no bitmap header was sent";
    return false;
  }
  const BitmapHeaderRecord &h = bitmap->header;
  if (!AcceptBitmapHeader(h, limits, error)) return false;
  int32_t width = h.width < 0 ? 0 : h.width;
  int32_t height = h.height < 0 ? 0 : h.height;
  int32_t bits = h.bitsPerPixel;
  bool oneBit = h.formatFlags == PF_BITMAP_FLAGS_ONE_BIT;
  bool direct = h.formatFlags == PF_BITMAP_FLAGS_DIRECT;
  bitmap->width = width;
  bitmap->height = height;
  // Filled with zeros, so rows that did not arrive stay transparent black, while pixels of rows
  // that did arrive get alpha 255.
  bitmap->rgba.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  // Bounds the loop on both sides: missing rows are not read, and surplus rows are not written
  // past the image.
  size_t rowCount = bitmap->rows.size() < static_cast<size_t>(height) ? bitmap->rows.size() : height;
  for (size_t y = 0; y < rowCount; ++y) {
    const std::vector<uint8_t> &row = bitmap->rows[y];
    uint8_t *out = bitmap->rgba.data() + y * static_cast<size_t>(width) * 4;
    for (int32_t x = 0; x < width; ++x) {
      uint32_t rgb = 0;
      if (direct) {
        size_t at = static_cast<size_t>(x) * 3;
        // A pixel whose three bytes are not all in the row stays black.
        if (at + 2 < row.size()) rgb = (uint32_t{row[at]} << 16) | (uint32_t{row[at + 1]} << 8) | row[at + 2];
      } else {
        size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits);
        uint32_t value = 0;
        // Pixels are packed from the high bit down. With 2 bits and x 5, bit is 10: byte 1,
        // shifted right by 8 - 2 - 2 = 4, masked with 3. Past the end of a short row the value
        // stays 0, which is white for one-bit images and the first palette entry otherwise.
        if (bit / 8 < row.size()) value = (row[bit / 8] >> (8 - bits - bit % 8)) & ((1u << bits) - 1);
        if (oneBit) rgb = value ? 0x000000 : 0xFFFFFF; // a set bit is black
        else rgb = PaletteColor(*bitmap, value);
      }
      out[x * 4] = static_cast<uint8_t>(rgb >> 16);
      out[x * 4 + 1] = static_cast<uint8_t>(rgb >> 8);
      out[x * 4 + 2] = static_cast<uint8_t>(rgb);
      out[x * 4 + 3] = 255;
    }
  }
  return true;
}

bool DecodeBitmapStream(std::shared_ptr<FilterApi> api, HostFile *file, DecodedBitmap *out, std::string *error,
                        const BitmapLimits &limits) {
  *out = DecodedBitmap{};
  // What a host stores is bounded by what the data holds: the header is
  // judged as soon as it arrives, and the stream is stopped at the first row
  // the data does not hold instead of collecting rows of zeros.
  bool stop = false;     // no further row is wanted
  std::string refusal;   // why the header was refused
  CallbackSink recorder;
  recorder.WantOnly({SO_BITMAP_HEADER, SO_PALETTE_ENTRY, SO_ABORT});
  recorder.onScanLine = [&](const uint8_t *row, size_t bytes) {
    // Rows still sent after the stop, for instance after a refused header, must not be stored.
    if (stop) return;
    out->rows.emplace_back(row, row + bytes);
    if (out->dataEnded || out->rows.size() >= static_cast<size_t>(out->header.height < 0 ? 0 : out->header.height))
      stop = true;
  };
  recorder.onCall = [&](const Event &e) {
    switch (e.routine) {
    case SO_BITMAP_HEADER:
      // A record of another size is not copied; haveHeader then stays false and BuildImage reports
      // the missing header.
      if (e.record.size() == sizeof out->header) {
        std::memcpy(&out->header, e.record.data(), sizeof out->header);
        out->haveHeader = true;
        if (!AcceptBitmapHeader(out->header, limits, &refusal)) stop = true;
      }
      break;
    case SO_PALETTE_ENTRY:
      // Packed as 0xRRGGBB, the form PaletteColor hands to BuildImage: 0x12, 0x34, 0x56 becomes
      // 0x123456.
      if (e.args.size() == 3 && !stop)
        out->palette.push_back((static_cast<uint32_t>(e.args[0] & 0xFF) << 16) |
                               (static_cast<uint32_t>(e.args[1] & 0xFF) << 8) |
                               static_cast<uint32_t>(e.args[2] & 0xFF));
      break;
    case SO_ABORT:
      out->aborts++;
      // Before the header an abort is only counted. After it, the next row to arrive is kept as
      // the last one.
      if (out->haveHeader) out->dataEnded = true;
      break;
    default: break;
    }
  };
  // A row's break answered 1 returns the call, so the driver below sees the
  // stop before the filter reads another row.
  recorder.breakRule = [&stop](int32_t kind, uint64_t) { return kind == SO_BREAK_END || stop ? 1 : 0; };

  // Declared after the recorder, so it is destroyed first, while the sink installed in the filter
  // still exists.
  Document doc(std::move(api), file, &recorder);
  if (!doc.Start()) {
    out->end = RunEnd::NoMemory;
    return RunWentThrough(RunResult{}, "the bitmap record", error);
  }
  RunResult result;
  result.openResult = doc.Open(PF_FILE_BITMAP);
  if (result.openResult != PF_OPEN_OK) {
    result.end = RunEnd::OpenRefused;
  } else {
    doc.Section();
    // A row costs at least a call; the bound leaves room for every row of
    // the largest bitmap a header can declare.
    const uint64_t limit = 70000;
    // Assumed until the loop finds another end; leaving the loop through its condition keeps this
    // value.
    result.end = RunEnd::CallLimit;
    while (!stop && result.calls < limit) {
      uint32_t before = doc.Position();
      recorder.readCall = result.calls + 1;
      recorder.StartCall();
      doc.Read();
      result.calls++;
      if (recorder.endBreakStopped) {
        result.end = RunEnd::EndBreak;
        break;
      }
      // A call that neither moved the reader nor offered a break would only repeat itself, so the
      // data is taken as ended.
      if (doc.Position() == before && recorder.breaksThisCall == 0) {
        result.end = RunEnd::DataEnded;
        break;
      }
    }
    // The loop was left because of stop, not the bound. A refused header also comes through here
    // and counts as a normal end, so that its own message is reported below.
    if (stop && result.end == RunEnd::CallLimit) result.end = out->dataEnded ? RunEnd::DataEnded : RunEnd::EndBreak;
  }
  doc.Finish();
  // Stored before the checks, so the caller can see how the run ended even when false is returned.
  out->end = result.end;
  if (!RunWentThrough(result, "the bitmap record", error)) return false;
  if (!refusal.empty()) {
    *error = refusal;
    return false;
  }
  return BuildImage(out, error, limits);
}

bool DecodeEmbeddedBitmap(std::shared_ptr<FilterApi> api, HostFile *picture, uint32_t start, uint32_t length,
                          DecodedBitmap *out, std::string *error, const BitmapLimits &limits) {
  // Lives until the decoding is over, because the document reads through range.file() and does not
  // own it.
  RangeFile range(picture, start, length);
  if (!DecodeBitmapStream(std::move(api), range.file(), out, error, limits)) {
    *error = "embedded object at " + std::to_string(start) + " (" + std::to_string(length) + " bytes): " + *error;
    return false;
  }
  return true;
}

} // namespace pfhost
