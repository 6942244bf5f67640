// Embedded images to PNG.
#include "embedded_png.h"

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace pfpng {

// Describes the rows as they arrive, before any change for alpha. Begin relies on that to check
// the row length, and then rewrites the result when alpha is wanted.
Format FormatOf(const pfhost::StreamedBitmap &bitmap) {
  Format format;
  format.width = static_cast<uint32_t>(bitmap.width);
  format.height = static_cast<uint32_t>(bitmap.height);
  switch (bitmap.form) {
  case pfhost::PixelForm::OneBit:
    format.kind = Kind::Grey;
    format.bitDepth = 1;
    break;
  case pfhost::PixelForm::Indexed: {
    format.kind = Kind::Palette;
    // Two-bit pixels arrive widened to four.
    format.bitDepth = bitmap.bitsPerPixel == 2 ? 4 : bitmap.bitsPerPixel;
    // Every index a row can hold has a colour: those the palette lacks are
    // black.
    format.palette = bitmap.palette;
    // The resize also cuts a palette that is too long: at depth 4 there are exactly 16 entries,
    // whether 3 or 200 came.
    format.palette.resize(size_t{1} << format.bitDepth, 0);
    break;
  }
  case pfhost::PixelForm::Rgb:
    format.kind = Kind::Rgb;
    format.bitDepth = 8;
    break;
  }
  return format;
}

bool BitmapPng::Begin(const pfhost::StreamedBitmap &bitmap, std::string *error) {
  width_ = bitmap.width;
  height_ = bitmap.height;
  // Tested before FormatOf casts both to unsigned, where a negative size would turn into a huge
  // one.
  if (width_ <= 0 || height_ <= 0) {
    *error = "the bitmap has no pixels (" + std::to_string(width_) + " x " + std::to_string(height_) + ")";
    return false;
  }
  form_ = bitmap.form;
  bits_ = bitmap.bitsPerPixel;
  format_ = FormatOf(bitmap);
  // Must run while format_ still has the bitmap's own kind: Row reads that many bytes from each
  // incoming row, while an RGBA row is longer and would be compared wrongly.
  if (RowBytes(format_) > bitmap.rowBytes) {
    *error = "the bitmap's rows are shorter than its width";
    return false;
  }
  if (withAlpha_) {
    // Saved before the format's palette is cleared. With 256 entries, an index of up to eight bits
    // stays inside the table.
    colors_ = format_.palette;
    colors_.resize(256, 0);
    format_.kind = Kind::Rgba;
    format_.bitDepth = 8;
    format_.palette.clear();
    row_.resize(RowBytes(format_));
  } else if (form_ == pfhost::PixelForm::OneBit) {
    // Incoming rows are const, so the inverted bits need a buffer. Indexed and RGB rows go to the
    // writer as they are.
    row_.resize(RowBytes(format_));
  }
  return true;
}

bool BitmapPng::Row(int32_t y, const uint8_t *row, std::string *error) {
  // The PNG is begun only when row 0 arrives, so a bitmap without rows has written nothing by the
  // time End is called.
  if (y == 0 && !writer_.Begin(out_, format_, error)) return false;
  const uint8_t *out = row;
  if (withAlpha_) {
    uint8_t *rgba = row_.data();
    for (int32_t x = 0; x < width_; ++x, rgba += 4) {
      uint32_t rgb;
      if (form_ == pfhost::PixelForm::Rgb) {
        rgb = (uint32_t{row[3 * x]} << 16) | (uint32_t{row[3 * x + 1]} << 8) | row[3 * x + 2];
      } else {
        size_t bit = static_cast<size_t>(x) * static_cast<size_t>(bits_);
        // Pixels are packed from the high bit down. At 4 bits, x = 3 gives bit 12: byte 1, shift 8
        // - 4 - 4 = 0, the low half.
        uint32_t value = (row[bit / 8] >> (8 - bits_ - bit % 8)) & ((1u << bits_) - 1);
        if (form_ == pfhost::PixelForm::OneBit) rgb = value ? 0x000000 : 0xFFFFFF; // a set bit is black
        else rgb = colors_[value];
      }
      rgba[0] = static_cast<uint8_t>(rgb >> 16);
      rgba[1] = static_cast<uint8_t>(rgb >> 8);
      rgba[2] = static_cast<uint8_t>(rgb);
      rgba[3] = 255;
    }
    out = row_.data();
  } else if (form_ == pfhost::PixelForm::OneBit) {
    // A set bit is black; in grey, 0 is black.
    for (size_t i = 0; i < row_.size(); ++i) row_[i] = static_cast<uint8_t>(~row[i]);
    out = row_.data();
  }
  return writer_.WriteRow(out, error);
}

bool BitmapPng::End(int32_t rows, uint64_t, std::string *error) {
  // The count of rows received is also the index of the first missing one: with 5 of 8, rows 5 to
  // 7 are filled in below.
  if (rows < height_) {
    if (!withAlpha_) {
      // The rows that never came are transparent, which this kind cannot say.
      needsAlpha_ = true;
      *error = "the bitmap's rows end after " + std::to_string(rows) + " of " + std::to_string(height_);
      return false;
    }
    // Row never ran, so the PNG has yet to be begun.
    if (rows == 0 && !writer_.Begin(out_, format_, error)) return false;
    // Zero in all four channels is a transparent pixel. One cleared row serves for every missing
    // one.
    std::fill(row_.begin(), row_.end(), 0);
    for (int32_t y = rows; y < height_; ++y)
      if (!writer_.WriteRow(row_.data(), error)) return false;
  }
  return writer_.Finish(error);
}

bool WriteDecodedPng(const pfhost::DecodedBitmap &image, Sink *out, std::string *error) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height) * 4) {
    *error = "the bitmap has no pixels (" + std::to_string(image.width) + " x " + std::to_string(image.height) + ")";
    return false;
  }
  bool opaque = true;
  // Alpha is every fourth byte from index 3, and the scan stops at the first value other than 255.
  for (size_t i = 3; i < image.rgba.size() && opaque; i += 4) opaque = image.rgba[i] == 255;
  Format format;
  format.width = static_cast<uint32_t>(image.width);
  format.height = static_cast<uint32_t>(image.height);
  format.kind = opaque ? Kind::Rgb : Kind::Rgba;
  Writer writer;
  // Once ok is false, no more rows are written and Finish is skipped, so the error stays that of
  // the first failure.
  bool ok = writer.Begin(out, format, error);
  std::vector<uint8_t> row(RowBytes(format));
  for (int32_t y = 0; ok && y < image.height; ++y) {
    const uint8_t *from = image.rgba.data() + static_cast<size_t>(y) * static_cast<size_t>(image.width) * 4;
    if (opaque) {
      for (int32_t x = 0; x < image.width; ++x) std::memcpy(row.data() + 3 * x, from + 4 * x, 3);
      ok = writer.WriteRow(row.data(), error);
    } else {
      ok = writer.WriteRow(from, error);
    }
  }
  return ok && writer.Finish(error);
}

bool WriteEmbeddedBitmapPng(std::shared_ptr<pfhost::FilterApi> api, HostFile *picture, uint32_t start,
                            uint32_t length, Sink *out, const std::function<bool()> &restart,
                            const pfhost::BitmapLimits &limits, int32_t *width, int32_t *height, std::string *error) {
  BitmapPng opaque(out);
  BitmapPng withAlpha(out, true);
  BitmapPng *image = &opaque;
  bool ok = pfhost::StreamEmbeddedBitmap(api, picture, start, length, image, error, limits);
  // Only End sets this flag, when rows are missing. Other failures are returned without a second
  // attempt.
  if (!ok && opaque.needsAlpha()) {
    // Read once more, now with room to say which rows never came.
    image = &withAlpha;
    if (!restart()) {
      *error = "cannot write the image again with alpha";
      return false;
    }
    // The whole range is decoded again from its start, into a consumer with its own writer, as the
    // first one has already begun its PNG unless no row came.
    ok = pfhost::StreamEmbeddedBitmap(api, picture, start, length, image, error, limits);
  }
  *width = image->width();
  *height = image->height();
  return ok;
}

} // namespace pfpng
