// Regions drawn as their area for a host that asks for them: the scan lines
// become disjoint rectangles covering exactly the region, FrameRgn its
// outline inside the region with the pen size, and a region that breaks the
// rules ends its own drawing, never the picture.
#include <gtest/gtest.h>

#include <set>
#include <string>
#include <utility>
#include <vector>

#include "support/draw_trace.h"
#include "support/extended_drawing.h"
#include "support/pict_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// A region drawn as rows of '#' with its top left pixel at (left, top).
struct Mask {
  int left = 0, top = 0;
  std::vector<std::string> rows;
  bool At(int x, int y) const {
    int r = y - top, c = x - left;
    if (r < 0 || c < 0 || r >= static_cast<int>(rows.size()) || c >= static_cast<int>(rows[r].size())) return false;
    return rows[r][c] == '#';
  }
  int Width() const {
    size_t w = 0;
    for (const std::string &row : rows) w = std::max(w, row.size());
    return static_cast<int>(w);
  }
  int Height() const { return static_cast<int>(rows.size()); }
  int Area() const {
    int n = 0;
    for (const std::string &row : rows)
      for (char c : row) n += c == '#';
    return n;
  }
};

// The x positions where a row of the mask turns inside or outside.
std::vector<int> Edges(const Mask &m, int r) {
  std::vector<int> edges;
  bool inside = false;
  for (int c = 0; c <= m.Width(); ++c) {
    bool now = r >= 0 && r < m.Height() && m.At(m.left + c, m.top + r);
    if (now != inside) edges.push_back(m.left + c);
    inside = now;
  }
  return edges;
}

// The region's words after its size and box: for each row that differs from
// the one above, its y and the points where it differs, then the end.
std::vector<int> ScanLines(const Mask &m) {
  std::vector<int> words;
  std::vector<int> before;
  for (int r = 0; r <= m.Height(); ++r) {
    std::vector<int> now = Edges(m, r), diff;
    std::set_symmetric_difference(before.begin(), before.end(), now.begin(), now.end(), std::back_inserter(diff));
    if (!diff.empty()) {
      words.push_back(m.top + r);
      words.insert(words.end(), diff.begin(), diff.end());
      words.push_back(0x7FFF);
    }
    before = now;
  }
  words.push_back(0x7FFF);
  return words;
}

// A region opcode with the mask's region (a plain rectangle of 10 bytes
// when `rectangular`), padded to `size` bytes when that is larger.
PictBuilder &Region(PictBuilder &b, int opcode, const Mask &m, bool rectangular = false, int size = 0) {
  std::vector<int> words = rectangular ? std::vector<int>{} : ScanLines(m);
  int natural = 10 + 2 * static_cast<int>(words.size());
  int rgnSize = std::max(size, natural);
  b.Op(opcode).Word(rgnSize).Rect(m.top, m.left, m.top + m.Height(), m.left + m.Width());
  for (int w : words) b.Word(w);
  b.Fill(static_cast<size_t>(rgnSize - natural), 0x7F);
  return b;
}

const Mask kRectangle{20, 10, {"##########", "##########", "##########", "##########"}};
const Mask kTwoSpans{10, 10, {"####....####", "####....####", "############", "####........"}};
const Mask kHoled{10, 10,
                  {"############", "############", "############", "###......###", "###......###", "###......###",
                   "############", "############", "############"}};
const Mask kStairs{5, 30, {"#", "##", "###", "####", "#####", "######"}};
const Mask kSinglePixel{50, 50, {"#"}};

struct ShapeCase {
  const char *name;
  Mask mask;
  bool rectangular;
};

const ShapeCase kShapes[] = {
    {"Rectangular", kRectangle, true}, {"RectangleByScanLines", kRectangle, false},
    {"TwoSpans", kTwoSpans, false},    {"Holed", kHoled, false},
    {"Stairs", kStairs, false},        {"SinglePixel", kSinglePixel, false},
};

void PrintTo(const ShapeCase &c, std::ostream *os) { *os << c.name; }

// The rectangles of the trace's DrawObjRectangle records.
std::vector<RectRecord> Rectangles(const TraceRun &run) {
  std::vector<RectRecord> out;
  for (const pfhost::Event &e : run.Events())
    if (e.routine == SO_DRAW_OBJECT && e.code == DrawObjRectangle)
      out.push_back(RectRecord{e.RecordInt(0), e.RecordInt(1), e.RecordInt(2), e.RecordInt(3)});
  return out;
}

// Whether the rectangles cover exactly the pixels `wanted` says, each once.
std::string CoverageFault(const std::vector<RectRecord> &rects, const std::function<bool(int, int)> &wanted,
                          int width, int height) {
  std::vector<int> count(static_cast<size_t>(width * height), 0);
  for (const RectRecord &r : rects) {
    if (r.left >= r.right || r.top >= r.bottom) return "an empty rectangle";
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) {
        if (x < 0 || y < 0 || x >= width || y >= height) return "a rectangle off the page";
        count[static_cast<size_t>(y * width + x)]++;
      }
  }
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) {
      int c = count[static_cast<size_t>(y * width + x)];
      if (c > 1) return "rectangles overlap at " + std::to_string(x) + "," + std::to_string(y);
      if ((c == 1) != wanted(x, y)) return "pixel " + std::to_string(x) + "," + std::to_string(y) + " is wrong";
    }
  return "";
}

class RegionShapes : public ::testing::TestWithParam<ShapeCase> {};

TEST_P(RegionShapes, PaintRgnSendsItsAreaAsDisjointRectangles) {
  const ShapeCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(2);
  Region(b, 0x81, c.mask, c.rectangular);
  b.End();
  TraceRun run = RunWithExtensions(b.bytes, PF_EXT_REGIONS);
  std::vector<RectRecord> rects = Rectangles(run);
  EXPECT_EQ(CoverageFault(rects, [&](int x, int y) { return c.mask.At(x, y); }, 200, 100), "");
  // A band of rows sends one rectangle per span.
  EXPECT_LE(rects.size(), static_cast<size_t>(c.mask.Area()));
  EXPECT_TRUE(Rectangles(RunWithExtensions(b.bytes, 0)).empty()) << "without the bit a region draws nothing";
}

TEST_P(RegionShapes, FrameRgnIsTheOutlineInsideTheRegion) {
  const ShapeCase &c = GetParam();
  for (int pen : {1, 2}) {
    PictBuilder b = PictBuilder::Picture(2);
    b.Op(0x07).Word(pen).Word(pen);
    Region(b, 0x80, c.mask, c.rectangular);
    b.End();
    TraceRun run = RunWithExtensions(b.bytes, PF_EXT_REGIONS);
    // Inside the region and within the pen's reach of a pixel outside it.
    auto framed = [&](int x, int y) {
      if (!c.mask.At(x, y)) return false;
      for (int dy = -pen; dy <= pen; ++dy)
        for (int dx = -pen; dx <= pen; ++dx)
          if (!c.mask.At(x + dx, y + dy)) return true;
      return false;
    };
    EXPECT_EQ(CoverageFault(Rectangles(run), framed, 200, 100), "") << "pen " << pen;
  }
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionShapes, ::testing::ValuesIn(kShapes),
                         [](const ::testing::TestParamInfo<ShapeCase> &info) { return info.param.name; });

// The verb's brush and no pen before the rectangles, the standing pen (and
// the copy operation) after them.
TEST(RegionVerbs, FrameTheRectanglesWithTheVerbsAttributes) {
  struct VerbCase {
    int opcode;
    std::vector<std::string> before;
    std::vector<std::string> after;
  } cases[] = {
      {0x81, {"SoDrawAttr DrawAttrBrush {style=0 color=0x00000000 handle=0}", "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}"},
       {"SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}"}},
      {0x82, {"SoDrawAttr DrawAttrBrush {style=0 color=0x00FFFFFF handle=0}", "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00FFFFFF}"},
       {"SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}"}},
      {0x83,
       {"SoDrawAttr DrawAttrRasterOp {rop=6}", "SoDrawAttr DrawAttrBrush {style=0 color=0x00000000 handle=0}",
        "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}"},
       {"SoDrawAttr DrawAttrRasterOp {rop=13}", "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}"}},
      {0x84, {"SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}", "SoDrawAttr DrawAttrBrush {style=0 color=0x00000000 handle=0}"},
       {"SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}"}},
  };
  for (const VerbCase &c : cases) {
    PictBuilder b = PictBuilder::Picture(2);
    Region(b, c.opcode, kTwoSpans);
    b.End();
    std::vector<std::string> lines;
    {
      ScopedExtensions scoped(PF_EXT_REGIONS);
      lines = WithoutBreaks(DrawnLinesOf(b));
    }
    std::vector<std::string> want = c.before;
    for (const char *r : {"SoDrawObject DrawObjRectangle {left=10 top=10 right=14 bottom=12}",
                          "SoDrawObject DrawObjRectangle {left=18 top=10 right=22 bottom=12}",
                          "SoDrawObject DrawObjRectangle {left=10 top=12 right=22 bottom=13}",
                          "SoDrawObject DrawObjRectangle {left=10 top=13 right=14 bottom=14}"})
      want.push_back(r);
    want.insert(want.end(), c.after.begin(), c.after.end());
    EXPECT_EQ(lines, want) << "opcode " << c.opcode;
  }
}

// Regions that draw nothing send nothing at all: an empty box, scan lines
// that open no row, FrameRgn with no pen.
TEST(RegionVerbs, EmptyRegionsSendNothing) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x81).Word(10).Rect(10, 10, 10, 30);               // an empty box
  b.Op(0x81).Word(12).Rect(10, 10, 20, 30).Word(0x7FFF);  // no scan line
  b.Op(0x07).Word(0).Word(0);
  Region(b, 0x80, kHoled);
  b.End();
  ScopedExtensions scoped(PF_EXT_REGIONS);
  std::vector<std::string> lines = WithoutBreaks(DrawnLinesOf(b));
  EXPECT_EQ(lines, (std::vector<std::string>{"SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}"}));
}

// A region of 32767 bytes: rows of one-pixel teeth between full rows, so
// that every scan line holds 200 inversion points; its rectangles cover it
// exactly, whatever its size.
TEST(RegionSizes, TheLargestRegionIsDrawnWhole) {
  Mask comb{0, 0, {}};
  std::string even, odd;
  for (int i = 0; i < 100; ++i) {
    even += "#.";
    odd += "##";
  }
  for (;;) {
    comb.rows.push_back(comb.rows.size() % 2 ? odd : even);
    if (10 + 2 * ScanLines(comb).size() > 32767) break;
  }
  comb.rows.pop_back();
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 400, 200);
  Region(b, 0x84, comb, false, 32767);
  b.Op(0x30).Rect(1, 2, 3, 4);
  b.End();
  ASSERT_EQ(b.bytes[42] << 8 | b.bytes[43], 32767) << "the region's size word";
  TraceRun run = RunWithExtensions(b.bytes, PF_EXT_REGIONS);
  std::vector<RectRecord> rects = Rectangles(run);
  ASSERT_FALSE(rects.empty());
  RectRecord last = rects.back();
  rects.pop_back();
  EXPECT_EQ(CoverageFault(rects, [&](int x, int y) { return comb.At(x, y); }, 200, 400), "");
  EXPECT_EQ(last.left, 2) << "the opcode behind the region is read in its place";
  EXPECT_EQ(last.top, 1);
}

// Many spans that stand while line after line changes one of them: the
// rectangles follow the changes, not the spans times the lines, so a small
// region costs little; FrameRgn, which draws every band, is held to a bound
// that grows with the region's size.
TEST(RegionSizes, RectanglesFollowTheChangesOfTheData) {
  constexpr int kSpans = 1000, kLines = 1500;
  auto picture = [&](int opcode) {
    std::vector<int> words = {0, 0, kLines + 2, 4 * kSpans + 4, 0};
    for (int k = 0; k < kSpans; ++k) {
      words.push_back(4 * k);
      words.push_back(4 * k + 2);
    }
    words.push_back(0x7FFF);
    // Each line moves the right end of the last span by one and back.
    for (int line = 1; line <= kLines; ++line) {
      words.push_back(line);
      words.push_back(4 * kSpans - 2);
      words.push_back(4 * kSpans - 1);
      words.push_back(0x7FFF);
    }
    PictBuilder b = PictBuilder::Picture(2);
    b.Op(0x07).Word(1).Word(1);
    b.Op(opcode).Word(2 + 2 * static_cast<int>(words.size()));
    for (int w : words) b.Word(w);
    b.End();
    return b;
  };
  PictBuilder paint = picture(0x81);
  TraceRun run = RunWithExtensions(paint.bytes, PF_EXT_REGIONS);
  size_t rgnSize = static_cast<size_t>(paint.bytes[48] << 8 | paint.bytes[49]);
  ASSERT_GT(rgnSize, 15000u);
  std::vector<RectRecord> rects = Rectangles(run);
  // one rectangle per change of the last span, and the others once at the end
  EXPECT_LE(rects.size(), static_cast<size_t>(kLines + kSpans + 2));
  EXPECT_GE(rects.size(), static_cast<size_t>(kLines));

  PictBuilder frame = picture(0x80);
  TraceRun framed = RunWithExtensions(frame.bytes, PF_EXT_REGIONS);
  EXPECT_LE(Rectangles(framed).size(), 8 * rgnSize + 64);
  std::vector<std::string> lines = framed.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SoBreak 2 0 -> 1"), lines.end()) << "the picture reads to its end";
}

// Regions that break the rules: each draws at most the rows before the fault
// (inside the region), and the FrameRect behind it is drawn in its place.
TEST(RegionFaults, AMalformedRegionEndsTheObjectNotThePicture) {
  struct FaultCase {
    const char *name;
    std::vector<int> words; // after the size word: box, then scan lines
  } cases[] = {
      {"RowsGoUp", {10, 10, 20, 30, 12, 10, 30, 0x7FFF, 11, 10, 30, 0x7FFF, 0x7FFF}},
      {"PointsGoBack", {10, 10, 20, 30, 10, 20, 10, 0x7FFF, 20, 10, 20, 0x7FFF, 0x7FFF}},
      {"OddPoints", {10, 10, 20, 30, 10, 10, 20, 25, 0x7FFF, 20, 10, 20, 25, 0x7FFF, 0x7FFF}},
      {"LineWithoutItsEnd", {10, 10, 20, 30, 10, 10, 20}},
      {"NoFinalEnd", {10, 10, 20, 30, 10, 10, 20, 0x7FFF, 14, 10, 20, 0x7FFF}},
      {"RowLeftOpen", {10, 10, 20, 30, 10, 10, 20, 0x7FFF, 0x7FFF}},
      {"SameRowTwice", {10, 10, 20, 30, 10, 10, 20, 0x7FFF, 10, 10, 20, 0x7FFF, 0x7FFF}},
      {"SizeBelowTheBox", {}},
  };
  for (const FaultCase &c : cases) {
    for (int version : {1, 2}) {
      PictBuilder b = PictBuilder::Picture(version);
      int size = c.words.empty() ? 6 : 2 + 2 * static_cast<int>(c.words.size());
      b.Op(0x81).Word(size);
      if (c.words.empty()) b.Word(10).Word(10); // read past as the size says
      for (int w : c.words) b.Word(w);
      b.Op(0x30).Rect(70, 80, 90, 100);
      b.End();
      TraceRun run = RunWithExtensions(b.bytes, PF_EXT_REGIONS);
      std::vector<RectRecord> rects = Rectangles(run);
      ASSERT_FALSE(rects.empty()) << c.name;
      RectRecord frame = rects.back();
      rects.pop_back();
      EXPECT_EQ(frame.left, 80) << c.name << " v" << version;
      EXPECT_EQ(frame.bottom, 90) << c.name << " v" << version;
      for (const RectRecord &r : rects)
        EXPECT_TRUE(r.left >= 10 && r.right <= 30 && r.top >= 10 && r.bottom <= 20) << c.name;
      // The region is read no further than its size: the picture ends as
      // it does when regions are read past.
      auto ends = [](const TraceRun &r) {
        std::vector<std::string> lines = r.Lines();
        return std::count_if(lines.begin(), lines.end(), [](const std::string &l) {
          return l.rfind("SoAbort", 0) == 0 || l.rfind("SoBreak 2", 0) == 0;
        });
      };
      EXPECT_EQ(ends(run), ends(RunWithExtensions(b.bytes, 0))) << c.name;
      EXPECT_GT(ends(run), 0) << c.name;
    }
  }
}

// A picture that ends inside a region: the rows read so far are drawn, the
// end of the data is reported and the picture ends there.
TEST(RegionFaults, ATruncatedRegionEndsWithTheData) {
  PictBuilder b = PictBuilder::Picture(2);
  Region(b, 0x81, kHoled);
  Bytes bytes = b.bytes;
  bytes.resize(bytes.size() - 8); // inside the third scan line
  TraceRun run = RunWithExtensions(bytes, PF_EXT_REGIONS);
  std::vector<RectRecord> rects = Rectangles(run);
  EXPECT_FALSE(rects.empty());
  for (const RectRecord &r : rects)
    for (int y = r.top; y < r.bottom; ++y)
      for (int x = r.left; x < r.right; ++x) EXPECT_TRUE(kHoled.At(x, y)) << x << "," << y;
  std::vector<std::string> lines = run.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SoAbort 9"), lines.end());
}

#ifdef PF_HAVE_TOOLS

// A picture of PaintRgn records renders its regions, pixel for pixel.
TEST(RegionRendering, PaintRgnIsPaintedExactly) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x1A).Word(0).Word(0).Word(0xFFFF); // blue
  Region(b, 0x81, kHoled);
  Region(b, 0x81, kStairs);
  b.End();
  renderprobe::Image before = RenderWithExtensions(b.bytes, 0);
  renderprobe::Image after = RenderWithExtensions(b.bytes, PF_EXT_REGIONS);
  ASSERT_GT(after.width, 0);
  int blueBefore = 0;
  for (int y = 0; y < 100; ++y)
    for (int x = 0; x < 200; ++x) {
      bool inside = kHoled.At(x, y) || kStairs.At(x, y);
      EXPECT_EQ(after.At(x, y), inside ? 0x0000FFu : 0xFFFFFFu) << x << "," << y;
      blueBefore += before.At(x, y) == 0x0000FF;
    }
  EXPECT_EQ(blueBefore, 0) << "without the bit the picture renders empty";
}

#endif

} // namespace
