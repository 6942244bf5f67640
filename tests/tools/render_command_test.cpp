// pictconv render end to end: pictures through the loaded filter onto
// pixels, the output formats, the corpus, and the command's errors.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <random>
#include <sstream>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"
#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS
#include "page_render.h"
#include "render_sample.h"

using namespace renderprobe;

namespace {

// Builds small pictures in memory, paints them through the loaded filter and compares chosen
// pixels with the colours the drawing must leave. The first tests call the painter in this process
// and read its cairo surface. The later ones start the pictconv program through the shell in a
// temporary directory of their own, then judge its exit status, its messages and the files it
// leaves. Both groups share the sample picture and its probe points, so changing the sample
// affects tests in each.
constexpr uint32_t kWhite = 0xFFFFFF, kBlack = 0, kRed = 0xFF0000, kGreen = 0x00FF00, kBlue = 0x0000FF;

// A null surface fails the test and shows the painter's error text. The caller owns the surface,
// so it is released here once the pixels have been read into the Image.
Image Render(const std::vector<uint8_t> &bytes, double scale = 1) {
  std::string error;
  cairo_surface_t *s = pfrender::PaintPictureToImage(Filter(), bytes, scale, &error);
  EXPECT_NE(s, nullptr) << error;
  Image image = FromSurface(s);
  if (s) cairo_surface_destroy(s);
  return image;
}

// Writes the foreground colour opcode with 16 bits per channel, so full red is 0xFFFF and not
// 0xFF. It returns the builder so that the drawing opcodes can be chained behind the colour.
PictBuilder &Fore(PictBuilder &b, int r, int g, int bl) { return b.Op(0x1A).Word(r).Word(g).Word(bl); }

// Probes give x before y, while the picture data gives the vertical coordinate first: Rect(20, 30,
// 60, 70) spans y 20 to 59 and x 30 to 69. Right and bottom edges are exclusive, so 69,59 is
// painted and 70,40 is not.
struct Probe {
  int x, y;
  uint32_t rgb;
};

struct VerbCase {
  const char *name;
  std::function<void(PictBuilder &)> draw;
  std::vector<Probe> probes;
};

TEST(RenderPictures, EachVerbAndObjectPaintsTheRightPixels) {
  const VerbCase cases[] = {
      {"PaintRect",
       [](PictBuilder &b) { Fore(b, 0xFFFF, 0, 0).Op(0x31).Rect(20, 30, 60, 70); },
       {{50, 40, kRed}, {30, 20, kRed}, {69, 59, kRed}, {70, 40, kWhite}, {50, 60, kWhite}, {10, 10, kWhite}}},
      {"FrameOval with a 4 by 4 pen",
       [](PictBuilder &b) { Fore(b, 0, 0, 0xFFFF).Op(0x07).Word(4).Word(4).Op(0x50).Rect(20, 10, 80, 90); },
       {{11, 50, kBlue}, {50, 21, kBlue}, {50, 78, kBlue}, {50, 50, kWhite}, {16, 50, kWhite}, {11, 21, kWhite}}},
      {"FrameRect keeps its pen inside",
       [](PictBuilder &b) { Fore(b, 0, 0xFFFF, 0).Op(0x07).Word(2).Word(2).Op(0x30).Rect(20, 20, 40, 40); },
       {{20, 30, kGreen}, {21, 30, kGreen}, {22, 30, kWhite}, {39, 30, kGreen}, {40, 30, kWhite}, {30, 30, kWhite}}},
      {"EraseRect paints the background over black",
       [](PictBuilder &b) { Fore(b, 0, 0, 0).Op(0x31).Rect(10, 10, 90, 90).Op(0x32).Rect(30, 30, 50, 50); },
       {{40, 40, kWhite}, {20, 20, kBlack}, {60, 60, kBlack}}},
      {"InvertRect turns black to white and white to black",
       [](PictBuilder &b) { Fore(b, 0, 0, 0).Op(0x31).Rect(10, 10, 50, 90).Op(0x33).Rect(30, 30, 70, 70); },
       {{40, 40, kWhite}, {20, 20, kBlack}, {40, 60, kBlack}, {20, 60, kWhite}}},
      {"FillRect with a checkerboard",
       [](PictBuilder &b) {
         // 0xAA sets the even columns and 0x55 the odd ones. The rectangle starts at 16,16, a
         // multiple of the 8-pixel pattern, so its first pixel takes the first pattern bit: 16,16
         // is red, 17,16 and 16,17 are white, 17,17 is red again.
         Fore(b, 0xFFFF, 0, 0).Op(0x0A).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
         b.Op(0x34).Rect(16, 16, 32, 32);
       },
       {{16, 16, kRed}, {17, 16, kWhite}, {16, 17, kWhite}, {17, 17, kRed}, {40, 40, kWhite}}},
      {"PaintRoundRect cuts its corners",
       [](PictBuilder &b) { Fore(b, 0, 0, 0xFFFF).Op(0x0B).Word(30).Word(30).Op(0x41).Rect(10, 10, 90, 90); },
       {{50, 50, kBlue}, {11, 11, kWhite}, {11, 50, kBlue}, {50, 11, kBlue}}},
      {"PaintArc fills a quarter from 12 o'clock clockwise",
       [](PictBuilder &b) { Fore(b, 0xFFFF, 0, 0).Op(0x61).Rect(10, 10, 90, 90).Word(0).Word(90); },
       {{70, 30, kRed}, {30, 30, kWhite}, {30, 70, kWhite}, {70, 70, kWhite}}},
      {"PaintOval",
       [](PictBuilder &b) { Fore(b, 0, 0xFFFF, 0).Op(0x51).Rect(10, 10, 90, 90); },
       {{50, 50, kGreen}, {12, 12, kWhite}, {88, 50, kGreen}}},
      {"PaintPoly fills a triangle",
       [](PictBuilder &b) {
         // The polygon's size word counts itself: 2 bytes of size, 8 of bounding box and 4 points
         // of 4 bytes make 10 + 16 = 26.
         Fore(b, 0, 0, 0xFFFF).Op(0x71).Word(10 + 4 * 4).Rect(10, 10, 90, 90);
         // Points are y then x, and the last repeats the first to close the outline. The slanted
         // side runs along x + y = 100, so 80,12 with the sum 92 is inside and 80,80 with 160 is
         // outside.
         b.Word(10).Word(10).Word(10).Word(90).Word(90).Word(10).Word(10).Word(10);
       },
       {{20, 20, kBlue}, {80, 12, kBlue}, {12, 80, kBlue}, {80, 80, kWhite}}},
      {"Line and LineFrom with a 3 by 3 pen",
       [](PictBuilder &b) {
         // The pen hangs below and to the right of the line's coordinates. A horizontal line at y
         // 10 covers rows 10 to 12, which is why 10,13 must stay white.
         Fore(b, 0xFFFF, 0, 0).Op(0x07).Word(3).Word(3);
         // The second opcode gives only an end point and starts where the first line stopped, at x
         // 80, y 10. With the pen's width it covers columns 80 to 82 and reaches down to 82,82.
         b.Op(0x20).Word(10).Word(10).Word(10).Word(80).Op(0x21).Word(80).Word(80);
       },
       {{10, 10, kRed}, {82, 12, kRed}, {81, 50, kRed}, {82, 82, kRed}, {10, 13, kWhite}, {84, 50, kWhite},
        {50, 50, kWhite}}},
      {"RGBBkCol and a pattern: pattern pixels in the background colour",
       [](PictBuilder &b) {
         b.Op(0x1B).Word(0).Word(0xFFFF).Word(0);
         // Each 0xF0 row has four set bits, then four clear ones. From x 8 that gives black at 8
         // to 11 and the green background colour at 12 to 15.
         Fore(b, 0, 0, 0).Op(0x0A).Bytes({0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0});
         b.Op(0x34).Rect(8, 8, 24, 24);
       },
       {{8, 8, kBlack}, {11, 8, kBlack}, {12, 8, kGreen}, {15, 20, kGreen}, {30, 30, kWhite}}},
      {"Clip limits the drawing",
       [](PictBuilder &b) {
         // The region's size word is 10, its own 2 bytes and the 8 of the box, which makes it a
         // plain rectangle with no further outline data.
         b.Op(0x01).Word(10).Rect(20, 20, 40, 40);
         Fore(b, 0xFFFF, 0, 0).Op(0x31).Rect(0, 0, 100, 100);
       },
       {{30, 30, kRed}, {19, 30, kWhite}, {40, 30, kWhite}, {30, 45, kWhite}}},
      {"Origin moves later coordinates",
       [](PictBuilder &b) { b.Op(0x0C).Word(10).Word(20); Fore(b, 0xFFFF, 0, 0).Op(0x31).Rect(40, 40, 50, 50); },
       {{30, 20, kRed}, {39, 29, kRed}, {45, 45, kWhite}}},
  };
  for (const VerbCase &c : cases) {
    SCOPED_TRACE(c.name);
    PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 100);
    c.draw(b);
    b.End();
    Image image = Render(b.bytes);
    // A wrong page size ends the test here, because the probe coordinates only hold at one pixel
    // to the unit.
    ASSERT_EQ(image.width, 100);
    for (const Probe &p : c.probes)
      EXPECT_EQ(Hex(image.At(p.x, p.y)), Hex(p.rgb)) << "at " << p.x << "," << p.y;
  }
}

TEST(RenderPictures, VersionOneColoursAndText) {
  PictBuilder b = PictBuilder::Picture(1, 0, 0, 60, 200);
  b.Op(0x0E).Long(205).Op(0x31).Rect(0, 0, 10, 10); // redColor
  b.Op(0x0E).Long(409).Op(0x03).Word(21).Op(0x0D).Word(24).Op(0x28).Word(40).Word(20).Byte(3).Bytes({'H', 'I', 'H'});
  b.End();
  Image image = Render(b.bytes);
  EXPECT_EQ(Hex(image.At(5, 5)), Hex(0xDD0806));
  // The text, in blueColor (0x0000D4), lies on its baseline at y 40 from x 20.
  int count = 0, minX = 1000, maxY = -1, minY = 1000;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) == 0x0000D4) count++, minX = std::min(minX, x), maxY = std::max(maxY, y), minY = std::min(minY, y);
  // Only pixels of the exact colour are counted. If no text is drawn, the starting values 1000 and
  // -1 also fail the position checks below.
  EXPECT_GT(count, 50);
  EXPECT_GE(minX, 20);
  EXPECT_LE(minX, 24);
  EXPECT_EQ(maxY, 39);
  // 24 units of text size above the baseline at 40 give 16 as the highest row allowed.
  EXPECT_GE(minY, 16);
}

TEST(RenderPictures, BitmapsArePixelExactAtTheirPlacement) {
  // The fixed seed yields the same pixels on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 80, 120);
  // A one-bit 16 by 8 bitmap at (left 30, top 10).
  std::vector<uint16_t> bits(8);
  // Sixteen one-bit pixels take 2 bytes a row, and rows shorter than 8 bytes are stored unpacked,
  // so plain words follow. Source and destination have the same size, which keeps the copy at one
  // pixel to one.
  b.Op(0x90).Word(2).Rect(0, 0, 8, 16).Rect(0, 0, 8, 16).Rect(10, 30, 18, 46).Word(0);
  for (uint16_t &row : bits) b.Word(row = static_cast<uint16_t>(rng()));
  // An 8-bit 12 by 10 pixel map of four colours at (left 60, top 40), rows
  // packed as literal runs.
  const uint32_t palette[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0x808080};
  std::vector<uint8_t> pixels(120);
  for (uint8_t &p : pixels) p = static_cast<uint8_t>(rng() % 4);
  // The high bit of the row width marks a pixel map instead of a one-bit bitmap; the remaining 12
  // is the bytes per row.
  b.Op(0x98).Word(0x8000 | 12).Rect(0, 0, 10, 12);
  // 0x00480000 is 72.0 in 16.16 fixed point, the resolution in each direction. The depth is 8 bits
  // in one component.
  b.Word(0).Word(0).Long(0).Long(0x00480000).Long(0x00480000).Word(0).Word(8).Word(1).Word(8).Long(0).Long(0).Long(0);
  // The colour table stores its entry count less one, so 3 announces the four colours that follow.
  b.Long(0).Word(0).Word(3);
  // Multiplying by 0x101 repeats the byte in both halves of the 16-bit channel: 0x80 becomes
  // 0x8080 and 0xFF becomes 0xFFFF.
  for (int i = 0; i < 4; ++i)
    b.Word(i).Word(static_cast<int>((palette[i] >> 16) * 0x101)).Word(static_cast<int>(((palette[i] >> 8) & 0xFF) * 0x101))
        .Word(static_cast<int>((palette[i] & 0xFF) * 0x101));
  b.Rect(0, 0, 10, 12).Rect(40, 60, 50, 72).Word(0);
  for (int y = 0; y < 10; ++y) {
    // 13 is the packed length of the row: one run byte and 12 pixels. The run byte 11 means that
    // 11 + 1 = 12 literal bytes follow.
    b.Byte(13).Byte(11);
    for (int x = 0; x < 12; ++x) b.Byte(pixels[y * 12 + x]);
  }
  b.End();
  Image image = Render(b.bytes);
  ASSERT_EQ(image.width, 120);
  // Mismatches are summed so that a shifted bitmap gives one failure instead of up to 248.
  int wrong = 0;
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 16; ++x) {
      // The top bit of each word is the leftmost pixel, and a set bit paints black.
      uint32_t want = (bits[y] & (0x8000 >> x)) ? kBlack : kWhite;
      if (image.At(30 + x, 10 + y) != want) ++wrong;
    }
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 12; ++x)
      if (image.At(60 + x, 40 + y) != palette[pixels[y * 12 + x]]) ++wrong;
  EXPECT_EQ(wrong, 0);
  // These points lie just left of, right of and below the pixel map, so a copy that is one pixel
  // too wide or too tall shows up.
  EXPECT_EQ(image.At(59, 45), kWhite);
  EXPECT_EQ(image.At(72, 45), kWhite);
  EXPECT_EQ(image.At(65, 50), kWhite);
}

TEST(RenderPictures, SampleIsCurrentAndShowsItsParts) {
  std::vector<uint8_t> committed;
  std::string message;
  ASSERT_TRUE(pfhost::ReadWholeFile(std::string(PF_SOURCE_DIR) + "/samples/sample.pict", &committed, &message))
      << message;
  // The comparison is byte for byte, so any change to the sample builder needs the stored file
  // written again.
  std::vector<uint8_t> built = pfrender::BuildSamplePicture();
  EXPECT_TRUE(committed == built) << "samples/sample.pict is stale: pictconv render --make-sample samples/sample.pict";
  EXPECT_EQ(pfhost::DetectFileId(built), PF_FILE_PICT_V2);
  // Probe points are in unscaled units and are multiplied here: 10,10 is read at 20,20 when the
  // scale is 2.
  for (double scale : {1.0, 2.0}) {
    Image image = Render(built, scale);
    ASSERT_EQ(image.width, static_cast<int>(320 * scale));
    for (const pfrender::SampleProbe &p : pfrender::SampleProbes())
      EXPECT_EQ(Hex(image.At(static_cast<int>(p.x * scale), static_cast<int>(p.y * scale))), Hex(p.rgb))
          << p.what << " at scale " << scale;
  }
}

// --- the command ---

struct CommandRun {
  // Stays -1 when the command did not exit normally, for instance when a signal ended it; no real
  // exit status has that value.
  int status = -1;
  std::string err;
  std::string out;
};

// Inside single quotes the shell takes everything literally except the quote itself, which is
// written by closing, escaping and reopening: it's becomes 'it'\''s'.
std::string Quote(const std::string &s) {
  std::string q = "'";
  for (char c : s) q += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return q + "'";
}

class RenderCommandTest : public ::testing::Test {
protected:
  void SetUp() override {
    char pattern[] = "/tmp/pictconv-render-XXXXXX";
    // mkdtemp overwrites the X characters in place, so the pattern must be a writable array. If it
    // fails, dir_ stays empty and TearDown removes nothing.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
  }
  void TearDown() override {
    if (!dir_.empty()) std::system(("rm -rf " + Quote(dir_)).c_str());
  }
  std::string Path(const std::string &name) const { return dir_ + "/" + name; }
  void Write(const std::string &name, const std::vector<uint8_t> &bytes) const {
    std::ofstream f(Path(name), std::ios::binary);
    f.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
  // A file that cannot be opened gives an empty string, so callers see a failed comparison rather
  // than a separate error.
  static std::string Slurp(const std::string &path) {
    std::ifstream f(path, std::ios::binary);
    std::stringstream s;
    s << f.rdbuf();
    return s.str();
  }
  // Runs the command inside the temporary directory, so tests can use bare file names. The
  // arguments reach the shell as they are: callers must apply Quote to paths that may hold spaces
  // or quotes.
  CommandRun Pictconv(const std::string &args) const {
    CommandRun r;
    std::string cmd = "cd " + Quote(dir_) + " && " + Quote(PF_PICTCONV_PATH) + " " + args + " >" + Quote(Path(".out")) +
                      " 2>" + Quote(Path(".err"));
    int raw = std::system(cmd.c_str());
    r.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    r.err = Slurp(Path(".err"));
    r.out = Slurp(Path(".out"));
    // The captured output is removed so that List shows only what the command itself left behind.
    unlink(Path(".err").c_str());
    unlink(Path(".out").c_str());
    return r;
  }
  // Names with a leading dot are kept, since the checks for leftover temporary files depend on
  // them. The names are sorted because readdir promises no order; a missing directory gives an
  // empty list.
  std::vector<std::string> List(const std::string &sub = "") const {
    std::vector<std::string> names;
    DIR *d = opendir(sub.empty() ? dir_.c_str() : Path(sub).c_str());
    if (!d) return names;
    while (dirent *e = readdir(d))
      if (std::string(e->d_name) != "." && std::string(e->d_name) != "..") names.push_back(e->d_name);
    closedir(d);
    std::sort(names.begin(), names.end());
    return names;
  }
  std::string dir_;
};

TEST_F(RenderCommandTest, HelpDescribesEveryOption) {
  CommandRun r = Pictconv("render --help");
  EXPECT_EQ(r.status, 0);
  for (const char *option : {"-o OUT", "-d DIR", "--format", "--scale", "-j N", "--make-sample"})
    EXPECT_NE(r.out.find(option), std::string::npos) << option;
  CommandRun summary = Pictconv("--help");
  EXPECT_NE(summary.out.find("render"), std::string::npos);
  // x.pict does not exist, yet the status is 2: a bad option is reported as a usage error, apart
  // from the 1 used when a file fails.
  EXPECT_EQ(Pictconv("render --scale 0 x.pict").status, 2);
  EXPECT_EQ(Pictconv("render --format gif x.pict").status, 2);
  EXPECT_EQ(Pictconv("render a.pict b.pict -o c.png").status, 2);
}

TEST_F(RenderCommandTest, FormatsFollowTheOptionOrTheExtension) {
  ASSERT_EQ(Pictconv("render --make-sample s.pict").status, 0);
  CommandRun r = Pictconv("render s.pict");
  ASSERT_EQ(r.status, 0) << r.err;
  Image png = ReadPng(Path("s.png"));
  EXPECT_EQ(png.width, 320);
  ASSERT_EQ(Pictconv("render s.pict -o page.pdf").status, 0);
  EXPECT_EQ(Slurp(Path("page.pdf")).substr(0, 5), "%PDF-");
  // The option decides the format, even though the extension .out names none.
  ASSERT_EQ(Pictconv("render s.pict --format svg -o drawing.out").status, 0);
  EXPECT_NE(Slurp(Path("drawing.out")).find("<svg"), std::string::npos);
  ASSERT_EQ(Pictconv("render s.pict --scale 1.5 -o big.png").status, 0);
  EXPECT_EQ(ReadPng(Path("big.png")).width, 480);
  EXPECT_EQ(Pictconv("render s.pict -o what.xyz").status, 2) << "no format from that extension";
  // --dpi counts pixels to the inch: the sample has 72 units to the inch.
  ASSERT_EQ(Pictconv("render s.pict --dpi 144 -o dense.png").status, 0);
  EXPECT_EQ(ReadPng(Path("dense.png")).width, 640);
  // Both options set the same factor, here 144 / 72 = 2, so giving them together is refused even
  // when they agree.
  EXPECT_EQ(Pictconv("render s.pict --dpi 144 --scale 2 -o both.png").status, 2);
  EXPECT_EQ(Pictconv("render s.pict --dpi 0 -o none.png").status, 2);
}

TEST_F(RenderCommandTest, SvgMatchesThePngWhenRenderedIndependently) {
  if (std::system("command -v rsvg-convert >/dev/null 2>&1") != 0) GTEST_SKIP() << "rsvg-convert is not installed";
  ASSERT_EQ(Pictconv("render --make-sample s.pict").status, 0);
  ASSERT_EQ(Pictconv("render s.pict -o s.png").status, 0);
  ASSERT_EQ(Pictconv("render s.pict -o s.svg").status, 0);
  // The SVG measures its page in points: 72 to the inch, as the picture.
  std::string cmd = "rsvg-convert --dpi-x 72 --dpi-y 72 -o " + Quote(Path("svg.png")) + " " + Quote(Path("s.svg"));
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  Image a = ReadPng(Path("s.png")), b = ReadPng(Path("svg.png"));
  ASSERT_EQ(a.width, b.width);
  ASSERT_EQ(a.height, b.height);
  int differ = 0;
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x) {
      uint32_t p = a.At(x, y), q = b.At(x, y);
      // A pixel's difference is that of its worst channel. The casts to int matter, because
      // unsigned subtraction would wrap when the second value is larger. Red 255 against 191 gives
      // 64 and still passes; against 190 it counts as different.
      int d = 0;
      for (int shift : {0, 8, 16})
        d = std::max(d, std::abs(static_cast<int>((p >> shift) & 0xFF) - static_cast<int>((q >> shift) & 0xFF)));
      if (d > 64) ++differ;
    }
  // Edges may be smoothed differently; everything else agrees.
  EXPECT_LT(differ, a.width * a.height / 100) << differ << " pixels differ";
  for (const pfrender::SampleProbe &p : pfrender::SampleProbes())
    EXPECT_EQ(Hex(b.At(p.x, p.y)), Hex(p.rgb)) << p.what;
}

TEST_F(RenderCommandTest, EveryCorpusPictureRenders) {
  std::string corpus = CorpusDir();
  DIR *d = corpus.empty() ? nullptr : opendir(corpus.c_str());
  if (!d) GTEST_SKIP() << CorpusAbsent();
  std::vector<std::string> inputs;
  while (dirent *e = readdir(d)) {
    std::string name = e->d_name;
    std::string lower = name;
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char c) { return std::tolower(c); });
    // More than 4 characters means at least 5, so taking 5 from the length cannot wrap below zero.
    if (lower.size() > 4 && (lower.substr(lower.size() - 5) == ".pict" || lower.substr(lower.size() - 4) == ".pct"))
      inputs.push_back(name);
  }
  closedir(d);
  std::sort(inputs.begin(), inputs.end());
  // Without this check an empty directory would let the loops below pass with nothing rendered.
  ASSERT_FALSE(inputs.empty());
  mkdir(Path("out").c_str(), 0755);
  std::string args = "render -j 8 -d out";
  for (const std::string &n : inputs) args += " " + Quote(corpus + "/" + n);
  CommandRun r = Pictconv(args);
  EXPECT_EQ(r.status, 0) << r.err;
  for (const std::string &n : inputs) {
    std::string stem = n.substr(0, n.rfind('.'));
    Image image = ReadPng(Path("out/" + stem + ".png"));
    EXPECT_GT(image.width, 0) << n;
  }
  // Outputs are named by stem alone, so two inputs such as x.pict and x.pct would share x.png and
  // make this count fall short.
  EXPECT_EQ(List("out").size(), inputs.size()) << "one output each, no temporary files left";
}

TEST_F(RenderCommandTest, ErrorsNameTheFileAndLeaveNoOutput) {
  ASSERT_EQ(Pictconv("render --make-sample good.pict").status, 0);
  Write("junk.pict", std::vector<uint8_t>(700, 0x41));
  PictBuilder empty = PictBuilder::Picture(2, 0, 0, 0, 0);
  empty.End();
  Write("empty.pict", empty.bytes);
  // 30000 fits the picture's signed 16-bit coordinates, but the page would have 900 million
  // pixels, so the size limit has to catch it.
  PictBuilder huge = PictBuilder::Picture(2, 0, 0, 30000, 30000);
  huge.End();
  Write("huge.pict", huge.bytes);
  mkdir(Path("out").c_str(), 0755);
  // The good picture stands last, after four that fail: it must still be rendered, while the
  // status for the whole run is 1.
  CommandRun r = Pictconv("render -j 2 -d out missing.pict junk.pict empty.pict huge.pict good.pict");
  EXPECT_EQ(r.status, 1);
  EXPECT_NE(r.err.find("missing.pict: unreadable"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("junk.pict: not a picture"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("empty.pict"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("huge.pict: a page of 30000 x 30000 pixels is too large"), std::string::npos) << r.err;
  EXPECT_EQ(List("out"), std::vector<std::string>{"good.png"}) << "only the good input, no temporary files";

  CommandRun unwritable = Pictconv("render good.pict -o no/such/folder/x.png");
  EXPECT_EQ(unwritable.status, 1);
  EXPECT_NE(unwritable.err.find("no/such/folder/x.png: output not writable"), std::string::npos) << unwritable.err;

  // An output that is an input is refused and the input stays as it was.
  std::string before = Slurp(Path("good.pict"));
  // The status must be 1, the code for a failed file, and not the 2 of a bad option; naming the
  // format keeps the extension from deciding the outcome.
  CommandRun same = Pictconv("render good.pict --format png -o good.pict");
  EXPECT_EQ(same.status, 1);
  EXPECT_NE(same.err.find("good.pict"), std::string::npos);
  EXPECT_EQ(Slurp(Path("good.pict")), before);
  // The same file under another spelling, which a plain comparison of the two names would miss.
  CommandRun sameByLink = Pictconv("render good.pict --format png -o ./good.pict");
  EXPECT_EQ(sameByLink.status, 1);
  EXPECT_EQ(Slurp(Path("good.pict")), before);

  std::vector<std::string> left = List();
  EXPECT_EQ(std::count_if(left.begin(), left.end(), [](const std::string &n) { return n[0] == '.'; }), 0)
      << "no temporary files";
}

TEST_F(RenderCommandTest, SeveralInputsInParallelMatchOneAtATime) {
  ASSERT_EQ(Pictconv("render --make-sample a.pict").status, 0);
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 50, 50);
  Fore(b, 0xFFFF, 0, 0).Op(0x31).Rect(5, 5, 45, 45);
  b.End();
  Write("b.pict", b.bytes);
  mkdir(Path("one").c_str(), 0755);
  mkdir(Path("many").c_str(), 0755);
  ASSERT_EQ(Pictconv("render -d one a.pict b.pict").status, 0);
  // Also covers the thread count written without a space after -j.
  ASSERT_EQ(Pictconv("render -j4 -d many a.pict b.pict").status, 0);
  for (const char *name : {"a.png", "b.png"}) {
    Image one = ReadPng(Path(std::string("one/") + name)), many = ReadPng(Path(std::string("many/") + name));
    // Two empty images would compare equal, so one of them must first be shown to hold a picture.
    EXPECT_GT(one.width, 0);
    EXPECT_TRUE(one.pixels == many.pixels) << name;
  }
  // 25,25 lies inside the red square from 5 to 44, which shows that the parallel run put b's
  // picture under b's name.
  EXPECT_EQ(ReadPng(Path("many/b.png")).At(25, 25), kRed);
}

} // namespace

#endif
