// Pictures of large bitmaps for the memory tests, made in the test: a
// 32-bit direct-colour image, an 8-bit image shown smaller than it is, and
// a few bytes that declare a huge bitmap. The rows are PackBits runs, so
// that the files stay small.
#ifndef PICTFILTER_TESTS_SUPPORT_LARGE_PICTURES_H
#define PICTFILTER_TESTS_SUPPORT_LARGE_PICTURES_H

#include <cstdint>
#include <vector>

#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace largepict {

// PackBits of `bytes`: runs of one value, 128 at most each.
inline std::vector<uint8_t> PackRuns(const std::vector<uint8_t> &bytes) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i < bytes.size();) {
    size_t n = 1;
    while (i + n < bytes.size() && bytes[i + n] == bytes[i] && n < 128) ++n;
    if (n >= 2) out.push_back(static_cast<uint8_t>(257 - n));
    else out.push_back(0);
    out.push_back(bytes[i]);
    i += n;
  }
  return out;
}

inline void AppendRow(PictBuilder &b, const std::vector<uint8_t> &row, size_t rowBytes) {
  std::vector<uint8_t> packed = PackRuns(row);
  if (rowBytes > 250) b.Word(static_cast<int>(packed.size()));
  else b.Byte(static_cast<unsigned>(packed.size()));
  b.bytes.insert(b.bytes.end(), packed.begin(), packed.end());
}

// Channel c (0 red, 1 green, 2 blue) of the 32-bit image's pixel x, y.
inline uint8_t DirectChannel(int x, int y, int c) { return static_cast<uint8_t>((x / 100) * 37 + y * (c + 1)); }

// A picture the size of its one 32-bit bitmap, width x height.
inline std::vector<uint8_t> DirectPicture(int width, int height) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, static_cast<int16_t>(height), static_cast<int16_t>(width));
  raster::PixMapRecord r;
  r.opcode = 0x9A;
  r.rowBytes = static_cast<uint16_t>(4 * width);
  r.bottom = height;
  r.right = width;
  r.packType = 4;
  r.pixelSize = 32;
  r.cmpCount = 3;
  b.Align();
  r.AppendTo(b);
  std::vector<uint8_t> row(static_cast<size_t>(3 * width));
  for (int y = 0; y < height; ++y) {
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) row[static_cast<size_t>(c * width + x)] = DirectChannel(x, y, c);
    AppendRow(b, row, r.rowBytes);
  }
  return b.End().bytes;
}

// Index of the 8-bit image's pixel x, y; colour i of its palette is grey i.
inline uint8_t IndexAt(int x, int y) { return static_cast<uint8_t>(x / 50 + y / 30 * 7); }

// An 8-bit bitmap of width x height drawn into a frame `shrink` times smaller.
inline std::vector<uint8_t> ShrunkIndexedPicture(int width, int height, int shrink) {
  int fw = width / shrink, fh = height / shrink;
  PictBuilder b = PictBuilder::Picture(2, 0, 0, static_cast<int16_t>(fh), static_cast<int16_t>(fw));
  raster::PixMapRecord r;
  r.rowBytes = static_cast<uint16_t>(width);
  r.bottom = height;
  r.right = width;
  r.pixelSize = 8;
  for (int i = 0; i < 256; ++i) r.table.push_back({static_cast<uint16_t>(i * 0x101), static_cast<uint16_t>(i * 0x101),
                                                   static_cast<uint16_t>(i * 0x101)});
  r.dstBottom = fh;
  r.dstRight = fw;
  r.dstTop = r.dstLeft = 0;
  b.Align();
  r.AppendTo(b);
  std::vector<uint8_t> row(static_cast<size_t>(width));
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) row[static_cast<size_t>(x)] = IndexAt(x, y);
    AppendRow(b, row, r.rowBytes);
  }
  return b.End().bytes;
}

// A 100 x 100 picture whose bitmap declares 9472 x 16384 pixels and holds
// the data of one row and the start of the next.
inline std::vector<uint8_t> DeclaredHugePicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 100);
  raster::PixMapRecord r;
  r.rowBytes = 9472;
  r.bottom = 16384;
  r.right = 9472;
  r.pixelSize = 8;
  r.table = {{0, 0, 0}, {0xFFFF, 0, 0}};
  b.Align();
  r.AppendTo(b);
  std::vector<uint8_t> packed = PackRuns(std::vector<uint8_t>(9472, 1));
  b.Word(static_cast<int>(packed.size()));
  b.bytes.insert(b.bytes.end(), packed.begin(), packed.end());
  b.Word(static_cast<int>(packed.size()));
  b.bytes.insert(b.bytes.end(), packed.begin(), packed.begin() + 10);
  return b.bytes;
}

} // namespace largepict

#endif
