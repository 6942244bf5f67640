// Bitmaps written to PNG while their rows arrive: each kind of bitmap in its
// own PNG kind, with the same pixels as the whole-image decoding; the writer
// refuses an image that lacks rows.
#include <gtest/gtest.h>

#include <dirent.h>
#include <png.h>

#include <algorithm>

#include "support/raster_support.h"

#ifdef PF_HAVE_TOOLS
#include "bitmap_png.h"
#include "pfhost_bitmap.h"

namespace {

struct PngRead {
  int bitDepth = -1, colorType = -1;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
};

bool ReadPng(const std::string &path, PngRead *read) {
  std::vector<uint8_t> bytes;
  if (!raster::ReadFileBytes(path, &bytes) || bytes.size() < 26) return false;
  read->bitDepth = bytes[24];
  read->colorType = bytes[25];
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, bytes.data(), bytes.size())) return false;
  image.format = PNG_FORMAT_RGBA;
  read->rgba.assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, read->rgba.data(), 0, nullptr)) return false;
  read->width = static_cast<int>(image.width);
  read->height = static_cast<int>(image.height);
  return true;
}

// Streams `file` to a PNG and checks it against DecodeBitmapStream's image.
void ExpectPngMatchesDecoding(HostFile *file, uint32_t length, const std::string &path, int bitDepth, int colorType) {
  pfhost::DecodedBitmap reference;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeBitmapStream(Filter(), file, &reference, &error)) << error;
  int32_t width = 0, height = 0;
  ASSERT_TRUE(pfpng::WriteEmbeddedBitmapPng(Filter(), file, 0, length, path, {}, {}, &width, &height, &error))
      << error;
  EXPECT_EQ(width, reference.width);
  EXPECT_EQ(height, reference.height);
  PngRead read;
  ASSERT_TRUE(ReadPng(path, &read));
  if (bitDepth >= 0) {
    EXPECT_EQ(read.bitDepth, bitDepth);
    EXPECT_EQ(read.colorType, colorType);
  }
  EXPECT_EQ(read.width, reference.width);
  EXPECT_EQ(read.height, reference.height);
  EXPECT_TRUE(read.rgba == reference.rgba);
}

raster::PixMapRecord Record(uint16_t opcode, uint16_t rowBytes, int rows, int width, uint16_t pixelSize,
                            int paletteEntries, uint16_t packType = 0, uint16_t cmpCount = 1) {
  raster::PixMapRecord r;
  r.opcode = opcode;
  r.rowBytes = rowBytes;
  r.bottom = rows;
  r.right = width;
  r.pixelSize = pixelSize;
  r.packType = packType;
  r.cmpCount = cmpCount;
  for (int i = 0; i < paletteEntries; ++i)
    r.table.push_back({static_cast<uint16_t>(i * 0x1357), static_cast<uint16_t>(0xFFFF - i * 0x0F0F),
                       static_cast<uint16_t>(i * 0x2222)});
  return r;
}

std::vector<uint8_t> Stream(const raster::PixMapRecord &r, size_t dataBytes) {
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  for (size_t i = 0; i < dataBytes; ++i) b.Byte(static_cast<uint8_t>(i * 37 + (i >> 3)));
  return b.bytes;
}

TEST(BitmapPng, EachKindOfBitmapInItsOwnPngKind) {
  raster::TempDir dir;
  PictBuilder oneBit = raster::Version1Stream();
  raster::AppendOneBitRecord(oneBit, 0x90, 2, 0, 0, 3, 13);
  oneBit.Bytes({0x12, 0x34, 0xFF, 0x00, 0xA5, 0x5A});
  struct Case {
    const char *name;
    std::vector<uint8_t> bytes;
    int bitDepth, colorType;
  } cases[] = {
      {"one-bit: grey of depth 1", oneBit.bytes, 1, PNG_COLOR_TYPE_GRAY},
      {"two-bit pixels, widened: palette of depth 4", Stream(Record(0x98, 2, 3, 7, 2, 4, 1), 6), 4,
       PNG_COLOR_TYPE_PALETTE},
      {"four-bit with a short palette: missing colours are black", Stream(Record(0x98, 4, 2, 7, 4, 5, 1), 8), 4,
       PNG_COLOR_TYPE_PALETTE},
      {"eight-bit: palette of depth 8", Stream(Record(0x98, 5, 2, 5, 8, 256, 1), 10), 8, PNG_COLOR_TYPE_PALETTE},
      {"one-bit pixel map: palette of depth 1", Stream(Record(0x98, 2, 2, 9, 1, 2, 1), 4), 1,
       PNG_COLOR_TYPE_PALETTE},
      {"three-byte pixels: RGB", Stream(Record(0x9A, 9, 2, 3, 32, 0, 2), 18), 8, PNG_COLOR_TYPE_RGB},
      {"16-bit pixels: RGB", Stream(Record(0x9A, 8, 2, 4, 16, 0, 1), 16), 8, PNG_COLOR_TYPE_RGB},
      {"no row format: an empty image with alpha", Stream(Record(0x98, 8, 2, 2, 8, 2, 5), 16), 8,
       PNG_COLOR_TYPE_RGB_ALPHA},
      {"data ending in the second of four rows: alpha for the rows that never came",
       Stream(Record(0x98, 5, 4, 5, 8, 256, 1), 7), 8, PNG_COLOR_TYPE_RGB_ALPHA},
      {"one-bit data ending early", Stream(Record(0x98, 2, 3, 9, 1, 2, 1), 3), 8, PNG_COLOR_TYPE_RGB_ALPHA},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    pfhost::MemoryFile file(c.bytes);
    ExpectPngMatchesDecoding(file.file(), static_cast<uint32_t>(c.bytes.size()), dir / "out.png", c.bitDepth,
                             c.colorType);
  }
}

TEST(BitmapPng, EveryCorpusBitmapMatchesTheWholeImageDecoding) {
  std::string corpus = CorpusDir();
  DIR *d = corpus.empty() ? nullptr : opendir(corpus.c_str());
  if (!d) GTEST_SKIP() << "no corpus";
  std::vector<std::string> files;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    if (name != "." && name != ".." && name != "README.md") files.push_back(corpus + "/" + name);
  }
  closedir(d);
  std::sort(files.begin(), files.end());
  raster::TempDir dir;
  size_t objects = 0;
  for (const std::string &path : files) {
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(raster::ReadFileBytes(path, &bytes));
    int32_t fileId = pfhost::DetectFileId(bytes);
    if (fileId == 0) continue;
    pfhost::MemoryFile file(bytes);
    std::vector<pfhost::EmbeddedObject> found;
    std::string error;
    if (!pfhost::CollectEmbeddedObjects(Filter(), file.file(), fileId, bytes.size(), &found, &error)) continue;
    for (const pfhost::EmbeddedObject &o : found) {
      SCOPED_TRACE(path + " object " + std::to_string(o.index));
      pfhost::RangeFile range(file.file(), o.start, o.length);
      pfhost::DecodedBitmap reference;
      if (!pfhost::DecodeBitmapStream(Filter(), range.file(), &reference, &error) || reference.width <= 0 ||
          reference.height <= 0)
        continue;
      ExpectPngMatchesDecoding(range.file(), o.length, dir / "out.png", -1, -1);
      if (HasFailure()) return;
      objects++;
    }
  }
  EXPECT_GT(objects, 0u);
}

TEST(BitmapPng, AnImageWithoutAllItsRowsIsRefused) {
  raster::TempDir dir;
  std::string error;
  std::unique_ptr<pfout::OutputFile> out = pfout::OutputFile::Open(dir / "short.png", {}, &error);
  ASSERT_TRUE(out) << error;
  pfpng::Writer writer;
  pfpng::Format format;
  format.width = 4;
  format.height = 3;
  ASSERT_TRUE(writer.Begin(out.get(), format, &error)) << error;
  std::vector<uint8_t> row(pfpng::RowBytes(format), 0x80);
  EXPECT_EQ(row.size(), 12u);
  ASSERT_TRUE(writer.WriteRow(row.data(), &error));
  EXPECT_FALSE(writer.Finish(&error));
  EXPECT_NE(error.find("1 of its 3 rows"), std::string::npos) << error;
}

} // namespace

#endif
