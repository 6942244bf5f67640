// Embedded bitmaps decoded row by row: a bitmap section read through the
// lean host, each scan line handed on as it arrives, so that a consumer that
// writes or converts rows needs memory for one row, not the image.
#ifndef PICTFILTER_HOST_PFHOST_STREAM_H
#define PICTFILTER_HOST_PFHOST_STREAM_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"

namespace pfhost {

// The pixel forms a bitmap section sends, as the header announces them.
enum class PixelForm {
  OneBit,  // a set bit is black
  Indexed, // 1, 4 or 8 bits into the palette (2-bit pixels arrive widened to 4)
  Rgb,     // 3 bytes a pixel: red, green, blue
};

// What a consumer learns before the first row.
struct StreamedBitmap {
  BitmapHeaderRecord header{};
  PixelForm form = PixelForm::OneBit;
  int32_t width = 0;
  int32_t height = 0;
  int32_t bitsPerPixel = 0;      // 1, 4, 8 or 24
  std::vector<uint32_t> palette; // entries as 0x00RRGGBB, in file order
  size_t rowBytes = 0;           // bytes of each scan line
};

// Receives one decoded bitmap. Each step may refuse with a message; the
// rows then stop.
class BitmapConsumer {
public:
  virtual ~BitmapConsumer() = default;
  // The header and palette are in; called once, before any row.
  virtual bool Begin(const StreamedBitmap &bitmap, std::string *error) = 0;
  // Row y (from 0 at the top) of rowBytes bytes, valid during the call.
  virtual bool Row(int32_t y, const uint8_t *row, std::string *error) = 0;
  // Before the row y in which the data ended: that row comes next, with
  // zeros for its missing bytes, and is the last; the rows above it are
  // whole.
  virtual void DataEndsIn(int32_t y) { (void)y; }
  // The section ended after `rows` rows: fewer than the height when the
  // data ended early (the row it ended in is the last one handed on) or the
  // filter sent no rows. `aborts` counts its SoAbort reports.
  virtual bool End(int32_t rows, uint64_t aborts, std::string *error) = 0;
};

// The form of a header, or false with a message for one that cannot be
// shown.
bool PixelFormOf(const BitmapHeaderRecord &header, PixelForm *form, std::string *error);

// Reads `file` as a stream of file ID 5015 with a fresh filter instance and
// hands its header, palette and rows to `consumer`. The header is judged
// against `limits` (AcceptBitmapHeader) before any row is read, and no row
// is read after the one in which the data ended. False with a message when
// the stream cannot be read, the header is refused or the consumer refused.
bool StreamBitmap(std::shared_ptr<FilterApi> api, HostFile *file, BitmapConsumer *consumer, std::string *error,
                  const BitmapLimits &limits = {});

// The same over the byte range [start, start + length) of `picture`; the
// message then names the object's place.
bool StreamEmbeddedBitmap(std::shared_ptr<FilterApi> api, HostFile *picture, uint32_t start, uint32_t length,
                          BitmapConsumer *consumer, std::string *error, const BitmapLimits &limits = {});

} // namespace pfhost

#endif
