// The PNG writer over libspng's progressive encoder.
#include "png_writer.h"

#include <spng.h>


#include <cerrno>
#include <cstring>

namespace pfpng {

namespace {

int ColorType(Kind kind) {
  switch (kind) {
  case Kind::Grey: return SPNG_COLOR_TYPE_GRAYSCALE;
  case Kind::Palette: return SPNG_COLOR_TYPE_INDEXED;
  case Kind::Rgb: return SPNG_COLOR_TYPE_TRUECOLOR;
  case Kind::GreyAlpha: return SPNG_COLOR_TYPE_GRAYSCALE_ALPHA;
  case Kind::Rgba: return SPNG_COLOR_TYPE_TRUECOLOR_ALPHA;
  }
  return SPNG_COLOR_TYPE_TRUECOLOR;
}

int Channels(Kind kind) {
  switch (kind) {
  case Kind::Grey:
  case Kind::Palette: return 1;
  case Kind::GreyAlpha: return 2;
  case Kind::Rgb: return 3;
  case Kind::Rgba: return 4;
  }
  return 3;
}

} // namespace

size_t RowBytes(const Format &format) {
  return (static_cast<size_t>(format.width) * Channels(format.kind) * format.bitDepth + 7) / 8;
}

Writer::~Writer() {
  if (ctx_) spng_ctx_free(ctx_);
}

int Writer::WriteOut(spng_ctx *, void *user, void *data, size_t length) {
  auto *self = static_cast<Writer *>(user);
  if (!self->out_->Write(data, length)) {
    self->writeFailed_ = true;
    return SPNG_IO_ERROR;
  }
  return 0;
}

bool Writer::Fail(int code, std::string *error) {
  if (writeFailed_) *error = "write failed";
  else *error = std::string("PNG encoding failed: ") + spng_strerror(code);
  return false;
}

bool Writer::Begin(Sink *out, const Format &format, std::string *error) {
  format_ = format;
  out_ = out;
  rowBytes_ = RowBytes(format);
  if (format.width == 0 || format.height == 0) {
    *error = "an image of " + std::to_string(format.width) + " x " + std::to_string(format.height) +
             " pixels cannot be written";
    return false;
  }
  ctx_ = spng_ctx_new(SPNG_CTX_ENCODER);
  if (!ctx_) {
    *error = "out of memory";
    return false;
  }
  int ret = spng_set_png_stream(ctx_, &Writer::WriteOut, this);
  if (ret) return Fail(ret, error);
  spng_ihdr ihdr{};
  ihdr.width = format.width;
  ihdr.height = format.height;
  ihdr.bit_depth = static_cast<uint8_t>(format.bitDepth);
  ihdr.color_type = static_cast<uint8_t>(ColorType(format.kind));
  if ((ret = spng_set_ihdr(ctx_, &ihdr))) return Fail(ret, error);
  if (format.kind == Kind::Palette) {
    spng_plte plte{};
    size_t n = format.palette.size();
    size_t most = size_t{1} << format.bitDepth;
    if (n > most) n = most;
    if (n == 0) n = 1; // a palette needs an entry; black
    plte.n_entries = static_cast<uint32_t>(n);
    for (size_t i = 0; i < n && i < format.palette.size(); ++i) {
      plte.entries[i].red = static_cast<uint8_t>(format.palette[i] >> 16);
      plte.entries[i].green = static_cast<uint8_t>(format.palette[i] >> 8);
      plte.entries[i].blue = static_cast<uint8_t>(format.palette[i]);
    }
    if ((ret = spng_set_plte(ctx_, &plte))) return Fail(ret, error);
  }
  if (format.dpiX > 0 && format.dpiY > 0) {
    // pHYs counts pixels per metre.
    spng_phys phys{};
    phys.ppu_x = static_cast<uint32_t>(format.dpiX / 0.0254 + 0.5);
    phys.ppu_y = static_cast<uint32_t>(format.dpiY / 0.0254 + 0.5);
    phys.unit_specifier = 1;
    if ((ret = spng_set_phys(ctx_, &phys))) return Fail(ret, error);
  }
  // Speed before size: zlib's fastest level. Rows of palette and one-bit
  // images are left unfiltered, RGB rows take the cheap "sub" filter. Rows
  // of whole bytes a sample are compressed as runs only, which keeps noise
  // and photographs at two to three times the pace for much the same size;
  // packed bits repeat in longer patterns, which matching finds.
  spng_set_option(ctx_, SPNG_IMG_COMPRESSION_LEVEL, 1);
  if (format.bitDepth >= 8) spng_set_option(ctx_, SPNG_IMG_COMPRESSION_STRATEGY, 3 /* Z_RLE */);
  spng_set_option(ctx_, SPNG_FILTER_CHOICE,
                  format.kind == Kind::Palette || format.bitDepth < 8 ? SPNG_FILTER_CHOICE_NONE
                                                                      : SPNG_FILTER_CHOICE_SUB);
  ret = spng_encode_image(ctx_, nullptr, 0, SPNG_FMT_PNG, SPNG_ENCODE_PROGRESSIVE | SPNG_ENCODE_FINALIZE);
  if (ret) return Fail(ret, error);
  return true;
}

bool Writer::WriteRow(const uint8_t *row, std::string *error) {
  if (!ctx_ || rows_ >= format_.height) {
    *error = "a row beyond the image's height";
    return false;
  }
  int ret = spng_encode_row(ctx_, row, rowBytes_);
  rows_++;
  if (ret == SPNG_EOI && rows_ == format_.height) return true;
  if (ret) return Fail(ret, error);
  return true;
}

bool Writer::Finish(std::string *error) {
  if (rows_ != format_.height) {
    *error = "the image has " + std::to_string(rows_) + " of its " + std::to_string(format_.height) + " rows";
    return false;
  }
  if (writeFailed_) return Fail(SPNG_IO_ERROR, error);
  spng_ctx_free(ctx_);
  ctx_ = nullptr;
  return true;
}

} // namespace pfpng
