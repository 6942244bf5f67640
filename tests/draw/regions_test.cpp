// Regions through the loaded filter: read past by their size word, nothing
// sent, and the opcode behind them found in its place.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/draw_trace.h"

namespace {

const char kBreak[] = "SoBreak 10 0 -> 0";
const char kEnd[] = "SoBreak 2 0 -> 1";
const char kHollowBrush[] = "SoDrawAttr DrawAttrBrush {style=1 color=0x00000000 handle=0}";

struct RegionCase {
  int version;
  int opcode;
  int rgnSize;
  int bytesAfterSize; // what the picture holds behind the size word
};

class RegionOpcodes : public ::testing::TestWithParam<RegionCase> {};

// The region is followed by a FrameRect: only the region's break comes
// between the size word and the rectangle, and the rectangle is read whole.
TEST_P(RegionOpcodes, AreReadPastAndDrawNothing) {
  const RegionCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(c.version);
  b.Op(c.opcode).Word(c.rgnSize);
  for (int i = 0; i < c.bytesAfterSize; ++i) b.Byte(0x30 + i); // never read as opcodes
  b.Op(0x30).Rect(10, 20, 30, 40);
  b.End();
  EXPECT_EQ(DrawnLinesOf(b),
            (std::vector<std::string>{kBreak, kHollowBrush,
                                      "SoDrawObject DrawObjRectangle {left=20 top=10 right=40 bottom=30}", kBreak,
                                      kEnd}));
}

std::vector<RegionCase> RegionCases() {
  std::vector<RegionCase> cases;
  for (int version : {1, 2}) {
    for (int opcode : {0x80, 0x81, 0x82, 0x83, 0x84}) cases.push_back({version, opcode, 10, 8});
    cases.push_back({version, 0x84, 28, 26});
    cases.push_back({version, 0x81, 2, 0});
    // smaller than its own size word: nothing more is skipped
    cases.push_back({version, 0x81, 1, 0});
    cases.push_back({version, 0x81, 0, 0});
  }
  // an odd size in a version 2 picture is put right by the word alignment
  cases.push_back({2, 0x83, 11, 9});
  cases.push_back({1, 0x83, 11, 9});
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Regions, RegionOpcodes, ::testing::ValuesIn(RegionCases()),
                         [](const ::testing::TestParamInfo<RegionCase> &info) {
                           const RegionCase &c = info.param;
                           std::string name = "V";
                           name += std::to_string(c.version);
                           name += "Op";
                           name += std::to_string(c.opcode);
                           name += "Size";
                           name += std::to_string(c.rgnSize);
                           return name;
                         });

// FillRgn between two painted shapes sends nothing between their closing
// and setup calls: the host's pen, brush and raster operation stay as the
// first shape left them.
TEST(RegionOpcodes, LeaveTheHostAttributesUntouched) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x51).Rect(0, 0, 10, 10); // PaintOval
  b.Op(0x84).Word(10).Rect(0, 0, 5, 5);
  b.Op(0x51).Rect(0, 0, 20, 20);
  b.End();
  std::vector<std::string> lines = DrawnLinesOf(b);
  size_t first = 0;
  while (first < lines.size() && lines[first].rfind("SoDrawObject DrawObjEllipse", 0) != 0) ++first;
  ASSERT_LT(first + 4, lines.size());
  // the oval, its closing pen, its break, the region's break, the next setup
  EXPECT_EQ(lines[first + 2], kBreak);
  EXPECT_EQ(lines[first + 3], kBreak);
  EXPECT_EQ(lines[first + 4].rfind("SoDrawAttr DrawAttrBrush", 0), 0u) << lines[first + 4];
}

} // namespace
