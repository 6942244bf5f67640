// Pen patterns painted as patterns and the pen's pattern modes: what the
// filter sends with each bit, and what the renderer paints of it, checked
// pixel by pixel against QuickDraw's rule applied to the page as it was.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "support/extended_drawing.h"
#include "support/pict_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kBoth = PF_EXT_PATTERN_PENS | PF_EXT_PATTERN_MODES;
constexpr std::array<unsigned, 8> kChecker = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};
// A pattern with rows of every kind: empty, full, a diagonal, stripes.
constexpr std::array<unsigned, 8> kMixed = {0x00, 0xFF, 0x81, 0x42, 0x24, 0x18, 0xF0, 0x33};

struct Rgb48 {
  int red, green, blue;
};
constexpr Rgb48 kRed48{0xFFFF, 0, 0}, kWhite48{0xFFFF, 0xFFFF, 0xFFFF}, kBlue48{0, 0, 0xFFFF},
    kBlack48{0, 0, 0}, kGreen48{0, 0x8000, 0};
constexpr uint32_t kRed = 0xFF0000, kWhite = 0xFFFFFF, kBlue = 0x0000FF;

PictBuilder &Color(PictBuilder &b, int opcode, Rgb48 c) { return b.Op(opcode).Word(c.red).Word(c.green).Word(c.blue); }
PictBuilder &PenPattern(PictBuilder &b, const std::array<unsigned, 8> &rows) {
  b.Op(0x09);
  for (unsigned r : rows) b.Byte(r);
  return b;
}

#ifdef PF_HAVE_TOOLS

// The shapes a pen pattern and a pattern mode reach.
enum class Shape { FrameRect, PaintRect, FrameOval, PaintOval, Line, FramePoly };
const char *ShapeName(Shape s) {
  switch (s) {
  case Shape::FrameRect: return "FrameRect";
  case Shape::PaintRect: return "PaintRect";
  case Shape::FrameOval: return "FrameOval";
  case Shape::PaintOval: return "PaintOval";
  case Shape::Line: return "Line";
  case Shape::FramePoly: return "FramePoly";
  }
  return "?";
}

void AddShape(PictBuilder &b, Shape s) {
  switch (s) {
  case Shape::FrameRect: b.Op(0x30).Rect(12, 14, 70, 110); break;
  case Shape::PaintRect: b.Op(0x31).Rect(12, 14, 70, 110); break;
  case Shape::FrameOval: b.Op(0x50).Rect(10, 10, 74, 120); break;
  case Shape::PaintOval: b.Op(0x51).Rect(10, 10, 74, 120); break;
  case Shape::Line: b.Op(0x20).Word(15).Word(10).Word(60).Word(115); break; // from (10,15) to (115,60)
  case Shape::FramePoly:
    b.Op(0x70).Word(10 + 8 + 4 * 4).Rect(10, 10, 70, 120);
    b.Word(10).Word(10).Word(70).Word(40).Word(30).Word(120).Word(10).Word(10);
    break;
  }
}

// A page of blue with a green band and a black one under the shape, so that
// modes that keep, invert or combine the page show what they did.
void Page(PictBuilder &b) {
  Color(b, 0x1A, kBlue48);
  b.Op(0x31).Rect(0, 0, 90, 130);
  Color(b, 0x1A, kGreen48);
  b.Op(0x31).Rect(0, 40, 90, 70);
  Color(b, 0x1A, kBlack48);
  b.Op(0x31).Rect(0, 90, 90, 100);
}

// The shape in `mode` with a 6-unit pen of the pattern, red on white, over
// the page.
Bytes ModePicture(Shape shape, int mode, const std::array<unsigned, 8> &rows) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 90, 130);
  Page(b);
  Color(b, 0x1A, kRed48);
  Color(b, 0x1B, kWhite48);
  PenPattern(b, rows);
  b.Op(0x07).Word(6).Word(6);
  b.Op(0x08).Word(mode);
  AddShape(b, shape);
  b.End();
  return b.bytes;
}

// The same shape in black on white with a solid pen and copy: what the
// shape covers.
Bytes CoveragePicture(Shape shape) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 90, 130);
  b.Op(0x07).Word(6).Word(6);
  AddShape(b, shape);
  b.End();
  return b.bytes;
}

// The page alone.
Bytes PagePicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 90, 130);
  Page(b);
  b.End();
  return b.bytes;
}

// QuickDraw's rule for one pixel of a one-bit pattern in a pattern mode
// (8..15), with the pattern aligned to the picture's coordinates.
uint32_t Expected(int mode, const std::array<unsigned, 8> &rows, int x, int y, uint32_t page, uint32_t fore,
                  uint32_t back) {
  bool bit = (rows[static_cast<size_t>(y & 7)] & (0x80u >> (x & 7))) != 0;
  if (mode & 4) bit = !bit;
  switch (mode & 3) {
  case 0: return bit ? fore : back;
  case 1: return bit ? fore : page;
  case 2: return bit ? (~page & 0xFFFFFF) : page;
  default: return bit ? back : page;
  }
}

struct Comparison {
  int inside = 0, compared = 0, wrong = 0;
  std::string first;
};

// Compares the painted picture with the rule over the pixels the shape
// covers whole and those it leaves whole; the smoothed edge (any pixel next
// to one the coverage render did not paint plainly black or white) is left
// out.
Comparison Compare(Shape shape, int mode, const std::array<unsigned, 8> &rows, uint32_t mask) {
  using renderprobe::Image;
  Image painted = RenderWithExtensions(ModePicture(shape, mode, rows), mask);
  Image coverage = RenderWithExtensions(CoveragePicture(shape), mask);
  Image page = RenderWithExtensions(PagePicture(), mask);
  Comparison c;
  if (painted.width == 0 || coverage.width != painted.width || page.width != painted.width) {
    c.first = "not painted";
    c.wrong = 1;
    return c;
  }
  auto plain = [&](int x, int y) {
    for (int dy = -1; dy <= 1; ++dy)
      for (int dx = -1; dx <= 1; ++dx) {
        uint32_t v = coverage.At(x + dx, y + dy);
        if (v != 0 && v != kWhite && v != 0xFFFFFFFFu) return false;
      }
    return true;
  };
  for (int y = 0; y < painted.height; ++y)
    for (int x = 0; x < painted.width; ++x) {
      if (!plain(x, y)) continue;
      bool in = coverage.At(x, y) == 0;
      uint32_t want = in ? Expected(mode, rows, x, y, page.At(x, y), kRed, kWhite) : page.At(x, y);
      c.inside += in;
      ++c.compared;
      if (painted.At(x, y) != want) {
        if (c.wrong++ == 0)
          c.first = "(" + std::to_string(x) + "," + std::to_string(y) + ") " + renderprobe::Hex(painted.At(x, y)) +
                    " want " + renderprobe::Hex(want);
      }
    }
  return c;
}

// Every pattern mode on every shape, exact on every pixel away from the
// smoothed edges.
TEST(PatternModes, EveryModeOnEveryShapeFollowsTheRule) {
  for (Shape shape : {Shape::FrameRect, Shape::PaintRect, Shape::FrameOval, Shape::PaintOval, Shape::Line,
                      Shape::FramePoly})
    for (int mode = 8; mode <= 15; ++mode)
      for (const auto &rows : {kChecker, kMixed}) {
        Comparison c = Compare(shape, mode, rows, kBoth);
        SCOPED_TRACE(std::string(ShapeName(shape)) + " mode " + std::to_string(mode));
        EXPECT_GT(c.inside, 100) << "the shape covers whole pixels";
        EXPECT_EQ(c.wrong, 0) << c.wrong << " of " << c.compared << " pixels, first " << c.first;
      }
}

// A source mode given as the pen's mode is drawn as its pattern mode.
TEST(PatternModes, SourceModesOfThePenAreItsPatternModes) {
  for (int mode : {1, 2, 3, 5, 6, 7}) {
    SCOPED_TRACE("mode " + std::to_string(mode));
    renderprobe::Image source = RenderWithExtensions(ModePicture(Shape::FrameRect, mode, kChecker), kBoth);
    renderprobe::Image pattern = RenderWithExtensions(ModePicture(Shape::FrameRect, mode + 8, kChecker), kBoth);
    ASSERT_GT(source.width, 0);
    EXPECT_EQ(source.pixels, pattern.pixels);
  }
}

// The share of red, white and page pixels in the 6-unit band of the frame
// (12,14)-(70,110), or in the whole rectangle for paint.
struct Shares {
  double red = 0, white = 0, page = 0;
};
Shares BandShares(const renderprobe::Image &image, bool band) {
  int n = 0, red = 0, white = 0, page = 0;
  for (int y = 12; y < 70; ++y)
    for (int x = 14; x < 110; ++x) {
      bool inBand = x < 20 || x >= 104 || y < 18 || y >= 64;
      if (band && !inBand) continue;
      uint32_t v = image.At(x, y);
      ++n;
      red += v == kRed;
      white += v == kWhite;
      page += v == kBlue || v == 0x008000 || v == 0;
    }
  return Shares{double(red) / n, double(white) / n, double(page) / n};
}

// The three pictures of a blue page with a red and white checkerboard pen
// of 6 units: the copy frame half red and half white in its band, the or
// frame and the or paint half red and half the page. Without the bits the
// band is one mixed colour (or the pen colour alone).
TEST(PatternModes, CheckerboardFramesAndPaintOnABluePage) {
  struct Case {
    const char *name;
    Shape shape;
    int mode;
    double red, white, page;
  } cases[] = {{"patCopy frame", Shape::FrameRect, 8, 0.5, 0.5, 0},
               {"patOr frame", Shape::FrameRect, 9, 0.5, 0, 0.5},
               {"patOr paint", Shape::PaintRect, 9, 0.5, 0, 0.5}};
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    Bytes picture = ModePicture(c.shape, c.mode, kChecker);
    Shares with = BandShares(RenderWithExtensions(picture, PF_EXT_ALL), c.shape == Shape::FrameRect);
    EXPECT_NEAR(with.red, c.red, 0.02);
    EXPECT_NEAR(with.white, c.white, 0.02);
    EXPECT_NEAR(with.page, c.page, 0.02);
    Shares without = BandShares(RenderWithExtensions(picture, PF_EXT_ALL & ~kBoth), c.shape == Shape::FrameRect);
    EXPECT_FALSE(std::abs(without.red - c.red) < 0.02 && std::abs(without.white - c.white) < 0.02 &&
                 std::abs(without.page - c.page) < 0.02)
        << "the fault the bits mend";
  }
}

// The pen pattern alone, with the reference's raster operations: a patterned
// pen paints its pattern's two colours, an all-set pattern its colour, and
// an xor pen combines its pattern's colours with the page as a patterned
// fill does.
TEST(PatternPens, PensPaintTheirPatternUnderTheirOwnBit) {
  Bytes picture = ModePicture(Shape::FrameRect, 8, kChecker);
  renderprobe::Image image = RenderWithExtensions(picture, PF_EXT_PATTERN_PENS);
  ASSERT_GT(image.width, 0);
  for (int y = 12; y < 18; ++y)
    for (int x = 14; x < 110; ++x) {
      bool bit = (kChecker[static_cast<size_t>(y & 7)] & (0x80u >> (x & 7))) != 0;
      ASSERT_EQ(image.At(x, y), bit ? kRed : kWhite) << x << "," << y;
    }
  EXPECT_EQ(image.At(30, 40), kBlue) << "a frame is hollow";
  // The black pattern draws as no pattern does.
  std::array<unsigned, 8> black{};
  black.fill(0xFF);
  EXPECT_EQ(RenderWithExtensions(ModePicture(Shape::Line, 8, black), PF_EXT_PATTERN_PENS).pixels,
            RenderWithExtensions(ModePicture(Shape::Line, 8, black), 0).pixels);
}

// A fill of a plain pattern sends a solid pen for its edge; that pen is the
// fill's, not the patterned standing pen.
TEST(PatternPens, TheEdgeOfAPlainFillIsNotThePensPattern) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 90, 130);
  Color(b, 0x1A, kRed48);
  PenPattern(b, kChecker);
  b.Op(0x07).Word(3).Word(3);
  b.Op(0x0A).Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // FillPat: black
  b.Op(0x34).Rect(10, 10, 40, 60);                                   // FillRect
  b.End();
  renderprobe::Image image = RenderWithExtensions(b.bytes, PF_EXT_ALL);
  ASSERT_GT(image.width, 0);
  for (int y = 10; y < 40; ++y)
    for (int x = 10; x < 60; ++x) ASSERT_EQ(image.At(x, y), kRed) << x << "," << y;
}

#endif // PF_HAVE_TOOLS

// What the bits send: the pen pattern after PnPat and after a foreground
// colour, only when it changes; the pattern modes for modes other than copy,
// fills drawn in copy with the pen's mode put back after them.
TEST(PatternPens, TheFilterSendsThePenPatternWhenItChanges) {
  PictBuilder b = PictBuilder::Picture(2);
  Color(b, 0x1A, kBlue48);
  PenPattern(b, kChecker);
  Color(b, 0x1A, kRed48);
  Color(b, 0x1A, kRed48); // the same colour again: nothing new
  std::array<unsigned, 8> black{};
  black.fill(0xFF);
  PenPattern(b, black);
  b.End();
  std::vector<std::string> lines = RunWithExtensions(b.bytes, PF_EXT_PATTERN_PENS).Lines();
  std::vector<std::string> sent;
  for (const std::string &l : lines)
    if (l.find("DrawAttrPenPattern") != std::string::npos) sent.push_back(l);
  ASSERT_EQ(sent.size(), 3u) << ::testing::PrintToString(lines);
  EXPECT_NE(sent[0].find("style=3 color=0x00FF0000"), std::string::npos) << sent[0];
  EXPECT_NE(sent[1].find("style=3 color=0x000000FF"), std::string::npos) << sent[1];
  EXPECT_NE(sent[2].find("style=0 color=0x00000000 handle=0"), std::string::npos) << sent[2];
  for (const std::string &l : RunWithExtensions(b.bytes, PF_EXT_ALL & ~PF_EXT_PATTERN_PENS).Lines())
    EXPECT_EQ(l.find("DrawAttrPenPattern"), std::string::npos) << l;
}

TEST(PatternModes, TheFilterSendsPatternModesAndFillsInCopy) {
  struct ModeCase {
    int mode;
    int32_t rop;
  } cases[] = {{0, PF_ROP_COPY_PEN},     {8, PF_ROP_COPY_PEN},      {9, PF_ROP_PAT_OR},
               {1, PF_ROP_PAT_OR},       {10, PF_ROP_PAT_XOR},      {11, PF_ROP_PAT_BIC},
               {12, PF_ROP_NOT_PAT_COPY}, {13, PF_ROP_NOT_PAT_OR},  {14, PF_ROP_NOT_PAT_XOR},
               {15, PF_ROP_NOT_PAT_BIC}, {23, PF_ROP_NOP},          {50, PF_ROP_XOR_PEN}};
  for (const ModeCase &c : cases) {
    PictBuilder b = PictBuilder::Picture(2);
    b.Op(0x08).Word(c.mode);
    b.Op(0x34).Rect(10, 10, 20, 20); // FillRect
    b.End();
    std::vector<std::string> rops;
    for (const std::string &l : RunWithExtensions(b.bytes, PF_EXT_ALL).Lines())
      if (l.find("DrawAttrRasterOp") != std::string::npos) rops.push_back(l.substr(l.find('{')));
    SCOPED_TRACE("mode " + std::to_string(c.mode));
    ASSERT_GE(rops.size(), 2u);
    EXPECT_EQ(rops[1], "{rop=" + std::to_string(c.rop) + "}") << "PnMode";
    bool pattern = c.rop >= PF_ROP_PAT_OR && c.rop <= PF_ROP_NOT_PAT_BIC;
    if (pattern) {
      ASSERT_EQ(rops.size(), 4u);
      EXPECT_EQ(rops[2], "{rop=13}") << "the fill in copy";
      EXPECT_EQ(rops[3], rops[1]) << "the pen's mode after it";
    } else {
      EXPECT_EQ(rops.size(), 2u);
    }
  }
}

} // namespace
