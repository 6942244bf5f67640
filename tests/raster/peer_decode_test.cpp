// Pictures written by independent encoders (ImageMagick's PICT writer and
// netpbm's ppmtopict) decode through the embedded-object path to exactly the
// pixels of the source image.
#include <gtest/gtest.h>

#include "pfhost_bitmap.h"
#include "support/raster_support.h"

namespace {

using raster::RgbImage;

// Stores rows from the top, three bytes per pixel in the order red, green, blue: 0x123456 becomes
// 0x12, 0x34, 0x56.
RgbImage MakeImage(int width, int height, uint32_t (*pixel)(int x, int y)) {
  RgbImage image;
  image.width = width;
  image.height = height;
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      uint32_t rgb = pixel(x, y);
      image.pixels.insert(image.pixels.end(), {static_cast<uint8_t>(rgb >> 16), static_cast<uint8_t>(rgb >> 8),
                                               static_cast<uint8_t>(rgb)});
    }
  return image;
}

// Black and white, with runs and single pixels.
uint32_t TwoTone(int x, int y) { return ((x / 3 + y) % 4 == 0 || (x * y) % 7 == 1) ? 0x000000 : 0xFFFFFF; }
// Twelve colours: long runs and literals.
uint32_t FewColours(int x, int y) {
  // The first 20 pixels of a row are entry 0, one long run. After that the index moves on every
  // pixel or two: x = 20, y = 0 gives 100 / 7 = 14, and 14 % 12 = 2, blue.
  static const uint32_t colours[12] = {0xFF0000, 0x00FF00, 0x0000FF, 0x102030, 0xFFFF00, 0x00FFFF,
                                       0xFF00FF, 0x808080, 0x123456, 0xFEDCBA, 0x000000, 0xFFFFFF};
  return colours[(x < 20 ? 0 : (x * 5 + y * 3) / 7) % 12];
}
// Every pixel its own colour.
uint32_t ManyColours(int x, int y) {
  // Each channel wraps at 256 and changes at its own pace, which leaves little to pack as runs.
  // Pixel (1, 0) has red 37, green 3 and blue 1, so 0x250301.
  return (static_cast<uint32_t>(x * 37 + y) & 0xFF) << 16 | (static_cast<uint32_t>(y * 91 + x * 3) & 0xFF) << 8 |
         (static_cast<uint32_t>(x ^ (y * 5)) & 0xFF);
}

// The command is a printf format whose first %s takes the source path and whose second takes the
// picture path. An entry with them swapped would write over its own source.
struct PeerCase {
  const char *name;
  const char *program; // the encoder that must be there
  const char *command; // %s in, %s out
  int width, height;
  uint32_t (*pixel)(int, int);
  uint16_t opcode; // the bitmap opcode the encoder is expected to write
};

// Reads the picture, expects one embedded bitmap and decodes it.
void ExpectDecodesToSource(const std::string &picturePath, const RgbImage &source, uint16_t opcode) {
  // A fatal assertion here returns to the caller's loop, so one bad picture does not keep the
  // remaining encoders from being tried.
  std::vector<uint8_t> bytes;
  ASSERT_TRUE(raster::ReadFileBytes(picturePath, &bytes));
  int32_t fileId = pfhost::DetectFileId(bytes);
  ASSERT_NE(fileId, 0) << picturePath;
  pfhost::MemoryFile file(bytes);
  std::vector<pfhost::EmbeddedObject> objects;
  std::string error;
  ASSERT_TRUE(pfhost::CollectEmbeddedObjects(Filter(), file.file(), fileId, bytes.size(), &objects, &error)) << error;
  ASSERT_EQ(objects.size(), 1u);
  const pfhost::EmbeddedObject &object = objects[0];
  // Both opcode bytes must lie inside the file before the next line reads them.
  ASSERT_LT(object.start + 1, bytes.size());
  // The object's range begins at its opcode, stored high byte first: 0x00, 0x98 gives 0x98. This
  // shows that the encoder took the path the case is meant to cover.
  EXPECT_EQ(bytes[object.start] << 8 | bytes[object.start + 1], opcode);
  EXPECT_TRUE(object.placed);
  // The encoders are expected to place the bitmap unscaled, at the size of the source.
  EXPECT_EQ(object.placeWidth, source.width);
  EXPECT_EQ(object.placeHeight, source.height);

  pfhost::DecodedBitmap image;
  ASSERT_TRUE(pfhost::DecodeEmbeddedBitmap(Filter(), file.file(), object, &image, &error)) << error;
  EXPECT_EQ(image.aborts, 0u);
  // Fatal, because the loop below uses the source's size to index the decoded image.
  ASSERT_EQ(image.width, source.width);
  ASSERT_EQ(image.height, source.height);
  // Counts every differing pixel, though only the first five are printed. The increment stands
  // behind the comparison, so equal pixels leave it alone.
  int mismatches = 0;
  for (int y = 0; y < source.height; ++y)
    for (int x = 0; x < source.width; ++x)
      if (image.Rgb(x, y) != source.At(x, y) && mismatches++ < 5)
        ADD_FAILURE() << "pixel (" << x << "," << y << "): " << std::hex << image.Rgb(x, y) << " instead of "
                      << source.At(x, y);
  EXPECT_EQ(mismatches, 0);
}

TEST(PeerDecode, PicturesOfIndependentEncodersDecodeToTheirSourcePixels) {
  const PeerCase cases[] = {
      {"ImageMagick, two-tone", "convert", "convert '%s' -type Palette PICT:'%s'", 45, 9, TwoTone, 0x98},
      {"ImageMagick, 8-bit indexed", "convert", "convert '%s' -type Palette PICT:'%s'", 61, 7, FewColours, 0x98},
      {"ImageMagick, 8-bit indexed wider than 250 bytes", "convert", "convert '%s' -type Palette PICT:'%s'", 300, 3,
       FewColours, 0x98},
      {"ImageMagick, 32-bit direct", "convert", "convert '%s' -type TrueColor PICT:'%s'", 53, 6, ManyColours, 0x9A},
      {"ImageMagick, 32-bit direct wide", "convert", "convert '%s' -type TrueColor PICT:'%s'", 90, 3, ManyColours,
       0x9A},
      {"netpbm, two-tone", "ppmtopict", "ppmtopict '%s' > '%s'", 45, 9, TwoTone, 0x98},
      {"netpbm, 8-bit indexed", "ppmtopict", "ppmtopict '%s' > '%s'", 61, 7, FewColours, 0x98},
      {"netpbm, 8-bit indexed wider than 250 bytes", "ppmtopict", "ppmtopict '%s' > '%s'", 300, 3, FewColours, 0x98},
  };
  raster::TempDir dir;
  ASSERT_FALSE(dir.path.empty());
  // Counts the cases whose encoder is installed. It also numbers their files, so that cases
  // sharing the one folder do not reuse each other's names.
  int ran = 0;
  for (const PeerCase &c : cases) {
    SCOPED_TRACE(c.name);
    bool have = std::string(c.program) == "convert" ? raster::HaveImageMagick() : raster::HaveProgram(c.program);
    // A missing encoder drops only its own cases; the test as a whole is skipped only when none
    // could run.
    if (!have) continue;
    RgbImage source = MakeImage(c.width, c.height, c.pixel);
    std::string in = dir / ("source" + std::to_string(ran) + ".ppm");
    std::string out = dir / ("picture" + std::to_string(ran) + ".pict");
    ASSERT_TRUE(raster::WritePpm(in, source));
    char command[1024];
    // The paths are put in quotes by the format itself, so they are passed bare.
    std::snprintf(command, sizeof command, c.command, in.c_str(), out.c_str());
    ASSERT_TRUE(raster::RunQuiet(command)) << command;
    ExpectDecodesToSource(out, source, c.opcode);
    ++ran;
  }
  if (ran == 0) GTEST_SKIP() << "neither ImageMagick's convert nor netpbm's ppmtopict is installed";
}

} // namespace
