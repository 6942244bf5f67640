// pictconv info: the counts a picture's calls add up to, its embedded
// objects with their sizes, text and JSON forms that agree, and errors that
// name the file without stopping the others.
#include <gtest/gtest.h>

#include "support/pictconv_run.h"
#include "support/raster_support.h"

#ifdef PF_HAVE_TOOLS

namespace {

using Outcome = pictconvrun::Result;

// `pictconv info ARGUMENTS`, run in the test's folder.
Outcome Info(const raster::TempDir &dir, const std::string &arguments) {
  return pictconvrun::Pictconv(dir.path, "info " + arguments);
}

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// Three painted rectangles, a polygon of three points, a text run in
// Geneva, and a 3 × 2 8-bit bitmap, in a 200 × 100 frame.
std::vector<uint8_t> KnownPicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  for (int i = 0; i < 3; ++i) b.Op(0x31).Rect(10 * i, 10 * i, 10 * i + 5, 10 * i + 8);
  b.Op(0x71).Word(22).Rect(0, 0, 50, 50).Word(0).Word(0).Word(50).Word(0).Word(0).Word(50);
  b.Op(0x03).Word(3);
  b.Op(0x28).Word(40).Word(20).Byte(2).Byte('H').Byte('i');
  b.Align();
  raster::PixMapRecord r;
  r.rowBytes = 3;
  r.bottom = 2;
  r.right = 3;
  r.table = {{0xFFFF, 0, 0}, {0, 0, 0xFFFF}};
  r.AppendTo(b);
  b.Bytes({0, 1, 0, 1, 1, 0});
  b.Align();
  return b.End().bytes;
}

TEST(InfoCommand, CountsWhatThePictureHolds) {
  raster::TempDir dir;
  WriteBytes(dir / "known.pict", KnownPicture());
  Outcome text = Info(dir, "'" + (dir / "known.pict") + "'");
  ASSERT_EQ(text.status, 0) << text.err;
  for (const char *line : {"  version 2 (file ID 5004)", "  frame 0 0 200 100 (200 x 100), 72 x 72 dpi",
                           "  objects 4, text runs 1", "; used: Geneva", "  bitmaps 1, pixel patterns 0, QuickTime images 0",
                           "    #0 bitmap 3x2 indexed, 8 bits a pixel", "  time "})
    EXPECT_NE(text.out.find(line), std::string::npos) << line << "\n" << text.out;

  Outcome json = Info(dir, "--json '" + (dir / "known.pict") + "'");
  ASSERT_EQ(json.status, 0) << json.err;
  for (const char *field : {"\"version\":2", "\"fileId\":5004", "\"frame\":{\"left\":0,\"top\":0,\"right\":200,\"bottom\":100}",
                            "\"objects\":4", "\"textRuns\":1", "\"used\":[\"Geneva\"]",
                            "{\"index\":0,\"class\":\"bitmap\",\"width\":3,\"height\":2,\"bitsPerPixel\":8,\"kind\":\"indexed\",\"rows\":2}",
                            "\"rowBytes\":6"})
    EXPECT_NE(json.out.find(field), std::string::npos) << field << "\n" << json.out;
  EXPECT_EQ(json.out.front(), '[');
}

TEST(InfoCommand, AFileThatIsNoPictureFailsAloneAndIsNamed) {
  raster::TempDir dir;
  WriteBytes(dir / "known.pict", KnownPicture());
  WriteBytes(dir / "text.txt", std::vector<uint8_t>(700, 'x'));
  Outcome o = Info(dir, "'" + (dir / "text.txt") + "' '" + (dir / "known.pict") + "' '" + (dir / "missing.pict") + "'");
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find(dir / "text.txt"), std::string::npos) << o.err;
  EXPECT_NE(o.err.find(dir / "missing.pict"), std::string::npos) << o.err;
  EXPECT_NE(o.out.find("objects 4, text runs 1"), std::string::npos) << o.out; // the picture between them
  Outcome usage = Info(dir, "--bogus");
  EXPECT_EQ(usage.status, 2);
  EXPECT_EQ(Info(dir, "").status, 2);
}

} // namespace

#endif
