// pictconv bitmaps: one PNG per embedded object, written through a temporary
// file, never over the input, with clear errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <png.h>

#include <set>

#include "support/pictconv_run.h"
#include "support/raster_support.h"

#ifdef PF_HAVE_TOOLS

namespace {

using Outcome = pictconvrun::Result;

// `pictconv bitmaps ARGUMENTS`, run in the test's folder.
Outcome Pictconv(const raster::TempDir &dir, const std::string &arguments) {
  // The arguments are joined to the command as one string, so callers put single quotes round
  // their paths themselves.
  return pictconvrun::Pictconv(dir.path, "bitmaps " + arguments);
}

// A set makes the comparison independent of the order readdir gives. Only the two folder entries
// are left out, so a temporary file left behind shows up, hidden or not. A folder that cannot be
// opened gives an empty set.
std::set<std::string> Names(const std::string &path) {
  std::set<std::string> names;
  if (DIR *d = opendir(path.c_str())) {
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.insert(e->d_name);
    closedir(d);
  }
  return names;
}

// Gives RGBA rows without gaps. Width and height are set only on success; the pixel vector may
// already have been resized when the read fails.
bool ReadPng(const std::string &path, int *width, int *height, std::vector<uint8_t> *rgba) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
  image.format = PNG_FORMAT_RGBA;
  rgba->assign(PNG_IMAGE_SIZE(image), 0);
  if (!png_image_finish_read(&image, nullptr, rgba->data(), 0, nullptr)) return false;
  *width = static_cast<int>(image.width);
  *height = static_cast<int>(image.height);
  return true;
}

// A failed ASSERT returns only from this function: the test is marked as failed, but its caller
// goes on.
void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  FILE *f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  std::fwrite(bytes.data(), 1, bytes.size(), f);
  std::fclose(f);
}

// A version 2 picture: a 3 × 2 indexed bitmap, then a 2 × 2 pixel-map pen pattern.
std::vector<uint8_t> TwoObjectPicture(std::vector<uint8_t> *bitmapRecord) {
  raster::PixMapRecord r;
  r.rowBytes = 3;
  r.bottom = 2;
  r.right = 3;
  r.table = {{0xFFFF, 0, 0}, {0, 0, 0xFFFF}};
  PictBuilder b = PictBuilder::Picture(2);
  // Padding comes before start is noted, so that the copied record begins with the bitmap's own
  // bytes and not with a filler byte.
  b.Align();
  size_t start = b.bytes.size();
  r.AppendTo(b);
  // Indexes into the two-colour table, three to a row: red, blue, red, then blue, blue, red.
  b.Bytes({0, 1, 0, 1, 1, 0});
  // Copied before the pen pattern is added, so the record ends with its six pixel bytes. Callers
  // that want only the picture pass null.
  if (bitmapRecord) bitmapRecord->assign(b.bytes.begin() + static_cast<long>(start), b.bytes.end());
  b.Op(0x13).Word(1).Fill(8, 0).Word(0x8000 | 2).Rect(0, 0, 2, 2);
  b.Word(0).Word(0).Long(0).Long(0).Long(0).Word(0).Word(8).Word(1).Word(8).Long(0).Long(0).Long(0);
  b.Long(0).Word(0).Word(0).Word(0).Word(0).Word(0xFFFF).Word(0); // one green entry
  // Four pixels of index 0, the table's only entry, so the whole pattern is green.
  b.Bytes({0, 0, 0, 0});
  b.End();
  return b.bytes;
}

TEST(BitmapsCommand, WritesOnePngPerEmbeddedObject) {
  raster::TempDir dir;
  std::string out = dir / "out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  WriteBytes(dir / "two.pict", TwoObjectPicture(nullptr));
  Outcome o = Pictconv(dir, "'" + (dir / "two.pict") + "' -o '" + out + "'");
  EXPECT_EQ(o.status, 0) << o.err;
  // Comparing the whole set catches a missing object as well as an extra file.
  EXPECT_EQ(Names(out), (std::set<std::string>{"two-0.png", "two-1.png"})); // no temporary file left
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadPng(out + "/two-0.png", &width, &height, &rgba));
  ASSERT_EQ(width, 3);
  ASSERT_EQ(height, 2);
  // The first two pixels of the top row, opaque red and opaque blue, which shows that the palette
  // and the order of components are kept.
  EXPECT_EQ((std::vector<uint8_t>(rgba.begin(), rgba.begin() + 8)), (std::vector<uint8_t>{255, 0, 0, 255, 0, 0, 255, 255}));
  ASSERT_TRUE(ReadPng(out + "/two-1.png", &width, &height, &rgba));
  EXPECT_EQ(width, 2);
  EXPECT_EQ(height, 2);
  EXPECT_EQ(rgba[1], 255); // green
}

TEST(BitmapsCommand, ReadsARawBitmapRecordWithType5015) {
  raster::TempDir dir;
  std::vector<uint8_t> record;
  // Called for the record alone; the picture it returns is dropped. With no picture header round
  // the record, --type has to say what the file is.
  TwoObjectPicture(&record);
  WriteBytes(dir / "record.bin", record);
  Outcome o = Pictconv(dir, "'" + (dir / "record.bin") + "' --type 5015 -o '" + dir.path + "'");
  EXPECT_EQ(o.status, 0) << o.err;
  int width = 0, height = 0;
  std::vector<uint8_t> rgba;
  ASSERT_TRUE(ReadPng(dir / "record-0.png", &width, &height, &rgba));
  EXPECT_EQ(width, 3);
  EXPECT_EQ(height, 2);
}

TEST(BitmapsCommand, NeverWritesOverItsInput) {
  raster::TempDir dir;
  std::vector<uint8_t> picture = TwoObjectPicture(nullptr);
  WriteBytes(dir / "pic.pict", picture);
  std::string out = dir / "out";
  ASSERT_EQ(mkdir(out.c_str(), 0755), 0);
  // The first object's output name is a link to the input. The two paths differ as text, so
  // comparing names would not find the clash, and writing through the link would destroy the
  // picture.
  ASSERT_EQ(symlink((dir / "pic.pict").c_str(), (out + "/pic-0.png").c_str()), 0);
  Outcome o = Pictconv(dir, "'" + (dir / "pic.pict") + "' -o '" + out + "'");
  // One refused object makes the whole run fail with 1, even though the other one is written.
  EXPECT_EQ(o.status, 1);
  EXPECT_NE(o.err.find("would overwrite the input"), std::string::npos) << o.err;
  std::vector<uint8_t> after;
  ASSERT_TRUE(raster::ReadFileBytes(dir / "pic.pict", &after));
  EXPECT_EQ(after, picture);
  EXPECT_TRUE(Names(out).count("pic-1.png")); // the other object is still written
}

TEST(BitmapsCommand, ErrorsNameTheFileAndFail) {
  raster::TempDir dir;
  WriteBytes(dir / "text.txt", std::vector<uint8_t>(700, 'x'));
  // A missing output folder is made; a file where the folder should be is
  // an error naming it.
  WriteBytes(dir / "nowhere", std::vector<uint8_t>(3, 'x'));
  // Status 1 stands for work that failed and 2 for a command line that cannot be used. In the
  // third case the input is no picture either, yet the message must name the output folder.
  struct Case {
    std::string arguments;
    int status;
    std::string inError;
  } cases[] = {
      {"'" + (dir / "missing.pict") + "' -o '" + dir.path + "'", 1, dir / "missing.pict"},
      {"'" + (dir / "text.txt") + "' -o '" + dir.path + "'", 1, dir / "text.txt"},
      {"'" + (dir / "text.txt") + "' -o '" + (dir / "nowhere") + "'", 1, dir / "nowhere"},
      {"'" + (dir / "text.txt") + "'", 2, "-o DIR"},
      {"--bogus", 2, "unknown option --bogus"},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.arguments);
    Outcome o = Pictconv(dir, c.arguments);
    EXPECT_EQ(o.status, c.status);
    EXPECT_NE(o.err.find(c.inError), std::string::npos) << o.err;
  }
  // Help that was asked for is a success and goes to standard output, where the errors above go to
  // standard error.
  Outcome help = Pictconv(dir, "--help");
  EXPECT_EQ(help.status, 0);
  EXPECT_NE(help.out.find("usage: pictconv bitmaps FILE -o DIR"), std::string::npos);
}

} // namespace

#endif
