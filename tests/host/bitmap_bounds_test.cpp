// What decoding an embedded bitmap may cost the host: a header larger than
// the pixel limit is refused before any row is read, and rows the data does
// not hold are neither read nor stored.
#include <gtest/gtest.h>

#include "pfhost_bitmap.h"
#include "support/raster_support.h"

namespace {

using raster::PixMapRecord;

// An 8-bit indexed record of `rows` x `width` with a two-entry table, the
// rows stored unpacked when rowBytes < 8, else packed.
PixMapRecord Indexed(uint16_t rowBytes, int top, int left, int bottom, int right) {
  PixMapRecord r;
  r.rowBytes = rowBytes;
  r.top = top;
  r.left = left;
  r.bottom = bottom;
  r.right = right;
  r.pixelSize = 8;
  r.table = {{0, 0, 0}, {0xFFFF, 0, 0}};
  return r;
}

std::vector<uint8_t> Stream(const PixMapRecord &r, const std::vector<uint8_t> &data) {
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  for (uint8_t byte : data) b.Byte(byte);
  return b.bytes;
}

// Packed rows of `width` pixels of index 1: one run per 128 bytes, each row
// after its byte count (a word when rows are longer than 250 bytes).
std::vector<uint8_t> PackedRows(int rows, int width) {
  std::vector<uint8_t> row;
  for (int left = width; left > 0; left -= 128) {
    int n = left < 128 ? left : 128;
    row.push_back(static_cast<uint8_t>(257 - n));
    row.push_back(1);
  }
  std::vector<uint8_t> data;
  for (int y = 0; y < rows; ++y) {
    if (width > 250) data.push_back(static_cast<uint8_t>(row.size() >> 8));
    data.push_back(static_cast<uint8_t>(row.size()));
    data.insert(data.end(), row.begin(), row.end());
  }
  return data;
}

struct Decoded {
  bool ok = false;
  std::string error;
  pfhost::DecodedBitmap bitmap;
};

Decoded Decode(const std::vector<uint8_t> &bytes, const pfhost::BitmapLimits &limits = {}) {
  Decoded d;
  pfhost::MemoryFile file(bytes);
  d.ok = pfhost::DecodeBitmapStream(Filter(), file.file(), &d.bitmap, &d.error, limits);
  return d;
}

TEST(BitmapBounds, AHeaderBeyondThePixelLimitIsRefusedBeforeAnyRow) {
  // The whole coordinate range with no row data: 65535 rows of 64 KB.
  PixMapRecord huge = Indexed(0x3FFF, -32768, -32768, 32767, 32767);
  std::vector<uint8_t> bytes = Stream(huge, {});
  Decoded d = Decode(bytes);
  EXPECT_FALSE(d.ok);
  EXPECT_NE(d.error.find("65535 x 65535 pixels is too large"), std::string::npos) << d.error;
  EXPECT_TRUE(d.bitmap.haveHeader);
  EXPECT_TRUE(d.bitmap.rows.empty());
  EXPECT_TRUE(d.bitmap.rgba.empty());
}

TEST(BitmapBounds, TheLimitIsTheCallersChoice) {
  struct Case {
    uint64_t maxPixels;
    bool accepted;
  };
  // 20 x 10 = 200 pixels.
  std::vector<uint8_t> bytes = Stream(Indexed(20, 0, 0, 10, 20), PackedRows(10, 20));
  for (const Case &c : std::vector<Case>{{199, false}, {200, true}, {pfhost::kDefaultMaxPixels, true}}) {
    pfhost::BitmapLimits limits;
    limits.maxPixels = c.maxPixels;
    Decoded d = Decode(bytes, limits);
    EXPECT_EQ(d.ok, c.accepted) << c.maxPixels << ": " << d.error;
    if (c.accepted) {
      EXPECT_EQ(d.bitmap.rows.size(), 10u);
      EXPECT_EQ(d.bitmap.Rgb(19, 9), 0xFF0000u);
    } else {
      EXPECT_TRUE(d.bitmap.rows.empty());
      EXPECT_NE(d.error.find("the limit is " + std::to_string(c.maxPixels)), std::string::npos) << d.error;
    }
  }
}

TEST(BitmapBounds, RowsTheDataDoesNotHoldAreNotStored) {
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    size_t rowsWithData; // rows whose bytes are all in the data
  };
  std::vector<Case> cases = {
      // 2000 packed rows declared, 3 present.
      {"packed", Stream(Indexed(2000, 0, 0, 2000, 2000), PackedRows(3, 2000)), 3},
      // 4000 unpacked rows of 4 bytes declared, 5 and a half present.
      {"unpacked", Stream(Indexed(4, 0, 0, 4000, 4), std::vector<uint8_t>(22, 1)), 5},
      // Not even the palette is whole.
      {"cut in the table", [] {
         std::vector<uint8_t> b = Stream(Indexed(300, 0, 0, 1000, 300), {});
         b.resize(b.size() - 30);
         return b;
       }(), 0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Decoded d = Decode(c.bytes);
    ASSERT_TRUE(d.ok) << d.error;
    EXPECT_TRUE(d.bitmap.dataEnded);
    // The row the data ended in is kept with zeros; none after it.
    EXPECT_EQ(d.bitmap.rows.size(), c.rowsWithData + 1);
    for (size_t y = 0; y < c.rowsWithData; ++y) EXPECT_EQ(d.bitmap.Rgb(0, static_cast<int32_t>(y)), 0xFF0000u);
    // A row that never came is transparent.
    size_t last = static_cast<size_t>(d.bitmap.height - 1);
    EXPECT_EQ(d.bitmap.rgba[(last * static_cast<size_t>(d.bitmap.width)) * 4 + 3], 0);
  }
}

TEST(BitmapBounds, AWholeBitmapIsReadToItsLastRow) {
  std::vector<uint8_t> bytes = Stream(Indexed(300, 0, 0, 40, 300), PackedRows(40, 300));
  Decoded d = Decode(bytes);
  ASSERT_TRUE(d.ok) << d.error;
  EXPECT_FALSE(d.bitmap.dataEnded);
  EXPECT_EQ(d.bitmap.aborts, 0u);
  EXPECT_EQ(d.bitmap.rows.size(), 40u);
  EXPECT_EQ(d.bitmap.end, pfhost::RunEnd::EndBreak);
  EXPECT_EQ(d.bitmap.Rgb(299, 39), 0xFF0000u);
}

} // namespace
