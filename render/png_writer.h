// PNG files written row by row with libspng at a fast setting, in the
// image's own kind: grey, palette or RGB, with alpha only when asked for.
#ifndef PICTFILTER_RENDER_PNG_WRITER_H
#define PICTFILTER_RENDER_PNG_WRITER_H

#include <cstdint>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

struct spng_ctx;

namespace pfpng {

// Where the encoded bytes go: false stops the file with a write failure.
class Sink {
public:
  virtual ~Sink() = default;
  virtual bool Write(const void *data, size_t length) = 0;
};

enum class Kind {
  Grey,      // bitDepth 1 or 8; 0 is black
  Palette,   // bitDepth 1, 2, 4 or 8
  Rgb,       // 8 bits a channel
  GreyAlpha, // 8 bits a channel
  Rgba,      // 8 bits a channel
};

struct Format {
  uint32_t width = 0;
  uint32_t height = 0;
  Kind kind = Kind::Rgb;
  int bitDepth = 8;
  std::vector<uint32_t> palette; // 0x00RRGGBB, at most 2^bitDepth entries
  // Pixels per inch, recorded as the file's physical size; 0: none.
  double dpiX = 0, dpiY = 0;
};

// Bytes of one row of `format`.
size_t RowBytes(const Format &format);

// Writes a whole grey, palette or RGB(A) image at once, at zlib's fastest
// level (rows of palettes and packed bits unfiltered, others with the
// "sub" filter): `rowAt(y, row)` fills row y (RowBytes bytes) and is called from
// several threads at a time. The rows are filtered and compressed in bands
// of about a megabyte, a few bands at a time on threads of their own, and
// the bands joined into one zlib stream; the bytes written depend only on
// the image. False with a message.
bool WriteImage(Sink *out, const Format &format, const std::function<void(uint32_t y, uint8_t *row)> &rowAt,
                std::string *error);

class Writer {
public:
  Writer() = default;
  ~Writer();
  Writer(const Writer &) = delete;
  Writer &operator=(const Writer &) = delete;

  // Starts the file on `out` (the caller commits or discards it). False
  // with a message.
  bool Begin(Sink *out, const Format &format, std::string *error);
  // The next row: RowBytes(format) bytes.
  bool WriteRow(const uint8_t *row, std::string *error);
  // After the last row: false when a row is missing or a write failed.
  bool Finish(std::string *error);

  uint32_t rowsWritten() const { return rows_; }

private:
  static int WriteOut(spng_ctx *ctx, void *user, void *data, size_t length);
  bool Fail(int code, std::string *error);

  spng_ctx *ctx_ = nullptr;
  Sink *out_ = nullptr;
  Format format_;
  size_t rowBytes_ = 0;
  uint32_t rows_ = 0;
  bool writeFailed_ = false;
};

} // namespace pfpng

#endif
