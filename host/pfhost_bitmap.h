// The embedded bitmaps of a picture, as a host sees them: the filter
// announces each bitmap opcode and each pixel-map pattern as an embedded
// object (a byte range of the picture stream, file type 5015); a host that
// wants the pixels opens that range with a second filter instance as a
// stream of file ID 5015 and collects the bitmap section's header, palette
// and scan lines. This header gives both steps and the image they make.
#ifndef PICTFILTER_HOST_PFHOST_BITMAP_H
#define PICTFILTER_HOST_PFHOST_BITMAP_H

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pictfilter/pictrender.h"

namespace pfhost {

// One embedded object announced in a picture.
struct EmbeddedObject {
  uint32_t index = 0;  // the embed index given with SoEmbedBegin
  uint32_t tag = 0;    // PF_EMBED_TAG_BITMAP (bitmap opcode) or PF_EMBED_TAG_PATTERN (pixel-map pattern)
  uint32_t start = 0;  // byte position of the record's opcode in the picture's HostFile
  uint32_t length = 0; // bytes from start to the end of the record's pixel data
  int32_t fileType = PF_FILE_BITMAP; // the header's file type: PF_FILE_BITMAP, or PF_FILE_QUICKTIME for a QuickTime image
  int32_t width = 0;   // from the SoEmbedHeader record (destination size; may be negative)
  int32_t height = 0;
  bool placed = false; // an SoEmbedPlace followed (bitmaps; patterns are never placed)
  int32_t left = 0, top = 0, placeWidth = 0, placeHeight = 0; // the placement, when placed

  bool IsPattern() const { return tag == PF_EMBED_TAG_PATTERN; }
  bool IsQuickTime() const { return fileType == PF_FILE_QUICKTIME; }
  // Takes the byte range and size from an SoEmbedHeader event.
  void TakeHeader(const Event &header);
  // Takes the placement from an SoEmbedPlace event.
  void TakePlacement(const Event &place);
};

// The embedded objects in the order the events announce them: each
// SoEmbedBegin/SoEmbedHeader pair makes one, and an SoEmbedPlace with the
// same index adds its placement.
std::vector<EmbeddedObject> CollectEmbeddedObjects(const std::vector<Event> &events);

// Reads a whole picture (of file ID `fileId`) through the filter and collects
// its embedded objects. False with a message when the picture cannot be read
// (the filter's open refused it, no memory, or the call bound was reached).
bool CollectEmbeddedObjects(std::shared_ptr<FilterApi> api, HostFile *picture, int32_t fileId, uint64_t inputSize,
                            std::vector<EmbeddedObject> *objects, std::string *error);

// What a decoded bitmap may cost. A bitmap's header declares its size before
// any row arrives: one larger than `maxPixels` is refused there, before a
// row is read, and a row the data does not hold is neither read nor stored.
constexpr uint64_t kDefaultMaxPixels = PICTRENDER_DEFAULT_MAX_PIXELS;
struct BitmapLimits {
  uint64_t maxPixels = kDefaultMaxPixels; // width × height at most
  // Set, when not null, as an image is refused for its size (above
  // maxPixels, or more pixels than its data can hold).
  bool *tooLarge = nullptr;
  // Asked once a QuickTime image's claims are found sound and before it is
  // decoded, with the bytes the decoding holds (its data, the decoder's
  // frame and the RGBA image); false with a message refuses it.
  std::function<bool(uint64_t bytes, std::string *error)> reserve;
};

// A decoded bitmap section.
struct DecodedBitmap {
  BitmapHeaderRecord header{};           // as sent with SoBitmapHeader
  bool haveHeader = false;
  std::vector<uint32_t> palette;         // entries as 0x00RRGGBB, in file order
  std::vector<std::vector<uint8_t>> rows; // scan lines as sent, header's row length each
  uint64_t aborts = 0;                   // SoAbort calls (each a missing byte, or an empty size)
  // The data ended before the last row: the row it ended in is kept (with
  // zeros for the missing bytes), no row after it is read.
  bool dataEnded = false;
  RunEnd end = RunEnd::NoMemory;

  int32_t width = 0;  // header width
  int32_t height = 0; // header height
  // width × height × 4 bytes, row by row from the top: red, green, blue,
  // alpha. Pixels of rows that never came are 0 (transparent).
  std::vector<uint8_t> rgba;

  // The pixel at (x, y) as 0x00RRGGBB; alpha is left out.
  uint32_t Rgb(int32_t x, int32_t y) const;
  // width × height × 3 bytes: red, green, blue.
  std::vector<uint8_t> ToRgb() const;
};

// Turns the collected header, palette and rows into `rgba`: one-bit rows (1
// is black), colour-table rows of 1, 4 or 8 bits (2-bit pixels arrive
// widened to 4), and 24-bit red-green-blue rows. False with a message for a
// pixel form it does not know or a size beyond `limits`.
bool BuildImage(DecodedBitmap *bitmap, std::string *error, const BitmapLimits &limits = {});

// Whether a bitmap header can be shown within `limits`: a pixel form
// BuildImage knows and at most limits.maxPixels pixels. False with a message.
bool AcceptBitmapHeader(const BitmapHeaderRecord &header, const BitmapLimits &limits, std::string *error);

// Reads `file` as a stream of file ID 5015 with a fresh filter instance and
// builds the image. Rows are asked for one call after another until the
// section's last row or the end of the data; checkpoints are not used. A
// header AcceptBitmapHeader refuses ends the stream before its first row.
bool DecodeBitmapStream(std::shared_ptr<FilterApi> api, HostFile *file, DecodedBitmap *out, std::string *error,
                        const BitmapLimits &limits = {});

// Opens the byte range [start, start + length) of `picture` as a RangeFile
// and decodes it with DecodeBitmapStream. A range that reaches past the end
// of the picture is read as far as the picture goes (the filter reports the
// missing bytes).
bool DecodeEmbeddedBitmap(std::shared_ptr<FilterApi> api, HostFile *picture, uint32_t start, uint32_t length,
                          DecodedBitmap *out, std::string *error, const BitmapLimits &limits = {});
inline bool DecodeEmbeddedBitmap(std::shared_ptr<FilterApi> api, HostFile *picture, const EmbeddedObject &object,
                                 DecodedBitmap *out, std::string *error, const BitmapLimits &limits = {}) {
  return DecodeEmbeddedBitmap(std::move(api), picture, object.start, object.length, out, error, limits);
}

} // namespace pfhost

#endif // PICTFILTER_HOST_PFHOST_BITMAP_H
