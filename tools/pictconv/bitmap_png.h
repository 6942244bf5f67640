// A decoded bitmap written as a PNG file while its rows arrive: one-bit
// bitmaps as one-bit grey, colour-table bitmaps as palette images of their
// own depth, direct colour as RGB. A bitmap whose rows stop before its
// height (its data ended, or no row came) needs alpha for the rows that never
// came: the first pass then reports needsAlpha() and writes nothing, and a
// second pass with alpha writes it as RGBA. The file is made in a temporary
// file beside the output and renamed into place once it is whole.
#ifndef PICTFILTER_TOOLS_BITMAP_PNG_H
#define PICTFILTER_TOOLS_BITMAP_PNG_H

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "output_file.h"
#include "pfhost_stream.h"
#include "png_writer.h"

namespace pfpng {

// The PNG form of a streamed bitmap.
Format FormatOf(const pfhost::StreamedBitmap &bitmap);

class BitmapPngFile : public pfhost::BitmapConsumer {
public:
  explicit BitmapPngFile(std::string path, const pfout::OutputOptions &options = {}, bool withAlpha = false)
      : path_(std::move(path)), options_(options), withAlpha_(withAlpha) {}
  ~BitmapPngFile() override;

  bool Begin(const pfhost::StreamedBitmap &bitmap, std::string *error) override;
  bool Row(int32_t y, const uint8_t *row, std::string *error) override;
  bool End(int32_t rows, uint64_t aborts, std::string *error) override;

  int32_t width() const { return width_; }
  int32_t height() const { return height_; }
  bool needsAlpha() const { return needsAlpha_; }

private:
  bool Open(const Format &format, std::string *error);
  // A writer's failure, with the output's own reason when a write failed.
  bool Failed(std::string *error);

  std::string path_;
  pfout::OutputOptions options_;
  std::unique_ptr<pfout::OutputFile> out_;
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
// written to `path`: in its own kind, or with alpha when its rows stop
// early. False with a message; `width` and `height` are the image's.
bool WriteEmbeddedBitmapPng(std::shared_ptr<pfhost::FilterApi> api, HostFile *picture, uint32_t start,
                            uint32_t length, const std::string &path, const pfhost::BitmapLimits &limits,
                            const pfout::OutputOptions &options, int32_t *width, int32_t *height,
                            std::string *error);

// A whole decoded image (RGBA) written to `path`: RGB when every pixel is
// opaque, else RGBA. False with a message naming the path.
bool WriteDecodedPng(const pfhost::DecodedBitmap &image, const std::string &path, const pfout::OutputOptions &options,
                     std::string *error);

} // namespace pfpng

#endif
