// Embedded images written as PNG: a bitmap section while its rows arrive,
// one-bit bitmaps as one-bit grey, colour-table bitmaps as palette images
// of their own depth, direct colour as RGB; a QuickTime image decoded whole,
// as RGB when it is opaque, else RGBA. A bitmap whose rows stop before its
// height (its data ended, or no row came) needs alpha for the rows that
// never came: the bytes written so far are then dropped (`restart`) and the
// bitmap is written again as RGBA. What pictrender_embedded_png makes.
#ifndef PICTFILTER_RENDER_EMBEDDED_PNG_H
#define PICTFILTER_RENDER_EMBEDDED_PNG_H

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pfhost_bitmap.h"
#include "pfhost_stream.h"
#include "png_writer.h"

namespace pfpng {

// The PNG form of a streamed bitmap.
Format FormatOf(const pfhost::StreamedBitmap &bitmap);

class BitmapPng : public pfhost::BitmapConsumer {
public:
  explicit BitmapPng(Sink *out, bool withAlpha = false) : out_(out), withAlpha_(withAlpha) {}

  bool Begin(const pfhost::StreamedBitmap &bitmap, std::string *error) override;
  bool Row(int32_t y, const uint8_t *row, std::string *error) override;
  bool End(int32_t rows, uint64_t aborts, std::string *error) override;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  // The rows stopped early and the PNG was not written in its own kind.
  bool needsAlpha() const { return needsAlpha_; }

private:
  Sink *out_;
  Writer writer_;
  pfhost::PixelForm form_ = pfhost::PixelForm::Rgb;
  Format format_;
  bool withAlpha_;
  bool needsAlpha_ = false;
  std::vector<uint32_t> colors_; // with alpha: the palette, every index filled
  int32_t bits_ = 8;
  std::vector<uint8_t> row_; // a row converted: one-bit to grey, any to RGBA
  int32_t width_ = 0, height_ = 0;
};

// The byte range [start, start + length) of `picture` read as a bitmap and
// written to `out`: in its own kind, or, when its rows stop early, again
// after `restart` (which drops what was written; false stops) with alpha.
// False with a message; `width` and `height` are the image's.
bool WriteEmbeddedBitmapPng(std::shared_ptr<pfhost::FilterApi> api, HostFile *picture, uint32_t start,
                            uint32_t length, Sink *out, const std::function<bool()> &restart,
                            const pfhost::BitmapLimits &limits, int32_t *width, int32_t *height, std::string *error);

// A whole decoded image (RGBA) written to `out`: RGB when every pixel is
// opaque, else RGBA. False with a message.
bool WriteDecodedPng(const pfhost::DecodedBitmap &image, Sink *out, std::string *error);

} // namespace pfpng

#endif
