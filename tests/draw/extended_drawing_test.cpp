// The drawing extensions a host asks for through its extended-drawing mask:
// each fault of the reference drawing shown on a small picture, rendered
// with and without its bit. Without the bit the picture draws as before
// (and the other bits do not change it); with it the pixels are right.
#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "support/extended_drawing.h"
#include "support/pict_builder.h"
#include "support/resume_check.h"

namespace {

using Bytes = std::vector<uint8_t>;

// 48-bit colours of the picture and their 0x00RRGGBB form in an image.
struct Rgb48 {
  int red, green, blue;
};
constexpr Rgb48 kRed48{0xFFFF, 0, 0}, kGreen48{0, 0xFFFF, 0}, kBlue48{0, 0, 0xFFFF};
constexpr uint32_t kRedPixel = 0xFF0000, kBluePixel = 0x0000FF, kWhitePixel = 0xFFFFFF, kBlackPixel = 0;

PictBuilder &Color(PictBuilder &b, int opcode, Rgb48 c) { return b.Op(opcode).Word(c.red).Word(c.green).Word(c.blue); }
// An RGB pixel pattern (type 2) of the opcode with its one-bit fallback.
PictBuilder &RgbPixPat(PictBuilder &b, int opcode, std::initializer_list<unsigned> bits, Rgb48 c) {
  b.Op(opcode).Word(2).Bytes(bits);
  return b.Word(c.red).Word(c.green).Word(c.blue);
}
const std::initializer_list<unsigned> kCheckerboard = {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55};

// A pattern with `count` of its 64 bits set, row by row from the top left.
std::vector<unsigned> PatternWithBits(int count) {
  std::vector<unsigned> rows(8, 0);
  for (int i = 0; i < count; ++i) rows[static_cast<size_t>(i / 8)] |= 0x80u >> (i % 8);
  return rows;
}

Bytes UndefinedModePicture() {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x08).Word(23);           // PnMode 23, undefined
  b.Op(0x31).Rect(10, 10, 50, 50); // PaintRect
  b.End();
  return b.bytes;
}

Bytes HilitedInvertPicture() {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x1C);                    // HiliteMode
  b.Op(0x33).Rect(10, 10, 50, 50); // InvertRect
  b.End();
  return b.bytes;
}

Bytes RgbFillPicture() {
  PictBuilder b = PictBuilder::Picture(2);
  RgbPixPat(b, 0x14, kCheckerboard, kRed48); // FillPixPat
  Color(b, 0x1A, kGreen48);                  // a foreground colour after it
  b.Op(0x34).Rect(10, 10, 50, 50);           // FillRect
  RgbPixPat(b, 0x13, kCheckerboard, kBlue48); // PnPixPat
  b.Op(0x31).Rect(10, 100, 50, 140);          // PaintRect
  b.Op(0x34).Rect(60, 10, 90, 50);            // FillRect in a later call
  b.Op(0x3C);                                 // FillSameRect
  b.End();
  return b.bytes;
}

// 65 lines, line i drawn with a pattern of i set bits, black on white.
Bytes GradientPicture() {
  PictBuilder b = PictBuilder::Picture(2);
  for (int i = 0; i <= 64; ++i) {
    b.Op(0x09);
    for (unsigned row : PatternWithBits(i)) b.Byte(row);
    b.Op(0x20).Word(10 + i).Word(20).Word(10 + i).Word(180); // Line
  }
  b.End();
  return b.bytes;
}

// Frames and lines in a half-set pattern, blue on white, then on red.
Bytes PatternedFramePicture() {
  PictBuilder b = PictBuilder::Picture(2);
  Color(b, 0x1A, kBlue48);
  b.Op(0x09).Bytes(kCheckerboard);
  b.Op(0x30).Rect(10, 10, 50, 50); // FrameRect
  Color(b, 0x1B, kRed48);          // RGBBkCol: the pen follows
  b.Op(0x20).Word(70).Word(10).Word(70).Word(60);
  b.End();
  return b.bytes;
}

// A frame, a line and a paint in a checkerboard pen of 4 units, red on
// white, in or, xor and bic over a blue square.
Bytes PatternModesPicture() {
  PictBuilder b = PictBuilder::Picture(2);
  Color(b, 0x1A, kBlue48);
  b.Op(0x31).Rect(0, 0, 100, 100);
  Color(b, 0x1A, kRed48);
  b.Op(0x09).Bytes(kCheckerboard);
  b.Op(0x07).Word(4).Word(4);
  b.Op(0x08).Word(9); // patOr
  b.Op(0x30).Rect(10, 10, 50, 50);
  b.Op(0x08).Word(10); // patXor
  b.Op(0x20).Word(60).Word(10).Word(90).Word(150);
  b.Op(0x08).Word(11); // patBic
  b.Op(0x31).Rect(10, 120, 50, 160);
  b.Op(0x34).Rect(60, 120, 90, 160); // FillRect: copy whatever the pen's mode
  b.End();
  return b.bytes;
}

std::vector<std::string> Lines(const Bytes &bytes, uint32_t mask) { return RunWithExtensions(bytes, mask).Lines(); }

struct FaultCase {
  const char *name;
  uint32_t bit;
  std::function<Bytes()> picture;
  // Other bits that mend the same opcodes of the picture another way.
  uint32_t related = 0;
};

const FaultCase kFaultCases[] = {
    {"UndefinedMode", PF_EXT_UNDEFINED_MODES, UndefinedModePicture},
    {"HilitedInvert", PF_EXT_INVERT_NO_PEN, HilitedInvertPicture},
    {"RgbPatterns", PF_EXT_RGB_PATTERNS, RgbFillPicture},
    {"Gradient", PF_EXT_PEN_PATTERNS, GradientPicture, PF_EXT_PATTERN_PENS},
    {"PatternedFrame", PF_EXT_PEN_PATTERNS, PatternedFramePicture, PF_EXT_PATTERN_PENS},
    {"PatternPens", PF_EXT_PATTERN_PENS, PatternedFramePicture, PF_EXT_PEN_PATTERNS},
    {"PatternModes", PF_EXT_PATTERN_MODES, PatternModesPicture, PF_EXT_PEN_PATTERNS | PF_EXT_PATTERN_PENS},
};

void PrintTo(const FaultCase &c, std::ostream *os) { *os << c.name; }

class ExtensionFault : public ::testing::TestWithParam<FaultCase> {};

// Each fault's picture is drawn by its bit alone: all the other bits (but
// those that mend the same opcodes another way) send exactly what no bit
// sends, and its own bit sends something else.
TEST_P(ExtensionFault, OnlyItsOwnBitChangesTheTrace) {
  const FaultCase &c = GetParam();
  Bytes bytes = c.picture();
  std::vector<std::string> reference = Lines(bytes, 0);
  EXPECT_EQ(Lines(bytes, PF_EXT_ALL & ~(c.bit | c.related)), reference);
  EXPECT_NE(Lines(bytes, c.bit), reference);
}

// A host that goes back anywhere receives with every bit set what it
// received the first time.
TEST_P(ExtensionFault, IsResumeInvariantWithEveryBit) {
  ScopedExtensions all(PF_EXT_ALL);
  resume::Result r = resume::Check(Filter(), GetParam().picture(), PF_FILE_PICT);
  ASSERT_TRUE(r.document);
  EXPECT_EQ(r.fault, "");
  EXPECT_GT(r.reread, 0u);
}

#ifdef PF_HAVE_TOOLS
// A host that pauses at every break, so that each drawing opcode begins a
// call with the drawing state restored, paints the same pixels.
TEST_P(ExtensionFault, PaintsTheSameWhenPausedAtEveryBreak) {
  Bytes bytes = GetParam().picture();
  renderprobe::Image straight = RenderWithExtensions(bytes, PF_EXT_ALL);
  renderprobe::Image paused = RenderWithExtensions(bytes, PF_EXT_ALL, true);
  ASSERT_GT(straight.width, 0);
  EXPECT_EQ(straight.pixels, paused.pixels);
}
#endif

INSTANTIATE_TEST_SUITE_P(Extensions, ExtensionFault, ::testing::ValuesIn(kFaultCases),
                         [](const ::testing::TestParamInfo<FaultCase> &info) { return info.param.name; });

// The raster operation each transfer mode sends, with and without the bit.
TEST(ExtendedModes, UndefinedModesAloneLeaveThePageAlone) {
  struct ModeCase {
    int mode;
    int32_t reference, extended;
  } cases[] = {{15, PF_ROP_BLACK, PF_ROP_BLACK},   {16, PF_ROP_COPY_PEN, PF_ROP_NOP}, {23, PF_ROP_BLACK, PF_ROP_NOP},
               {31, PF_ROP_BLACK, PF_ROP_NOP},     {32, PF_ROP_COPY_PEN, PF_ROP_COPY_PEN},
               {50, PF_ROP_XOR_PEN, PF_ROP_XOR_PEN}, {64, PF_ROP_COPY_PEN, PF_ROP_COPY_PEN}};
  for (const ModeCase &c : cases) {
    PictBuilder b = PictBuilder::Picture(2);
    b.Op(0x08).Word(c.mode);
    b.End();
    for (uint32_t mask : {0u, static_cast<uint32_t>(PF_EXT_UNDEFINED_MODES)}) {
      TraceRun run = RunWithExtensions(b.bytes, mask);
      std::vector<int32_t> rops;
      for (const pfhost::Event &e : run.Events())
        if (e.readCall > 0 && e.routine == SO_DRAW_ATTR && e.code == DrawAttrRasterOp) rops.push_back(e.RecordInt(0));
      // the restore's operation for mode 0, then the PnMode's
      ASSERT_EQ(rops.size(), 2u) << c.mode;
      EXPECT_EQ(rops[1], mask ? c.extended : c.reference) << "mode " << c.mode << " mask " << mask;
    }
  }
}

// An invert under an undefined pen mode goes on drawing nothing after it.
TEST(ExtendedModes, InvertPutsBackNothingForAnUndefinedPenMode) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x08).Word(20);
  b.Op(0x33).Rect(10, 10, 50, 50);
  b.End();
  TraceRun run = RunWithExtensions(b.bytes, PF_EXT_UNDEFINED_MODES);
  int32_t last = -1;
  for (const pfhost::Event &e : run.Events())
    if (e.routine == SO_DRAW_ATTR && e.code == DrawAttrRasterOp) last = e.RecordInt(0);
  EXPECT_EQ(last, PF_ROP_NOP);
}

#ifdef PF_HAVE_TOOLS

using renderprobe::Hex;
using renderprobe::Image;

TEST(ExtendedRendering, UndefinedModePaintsNoBlack) {
  Image before = RenderWithExtensions(UndefinedModePicture(), 0);
  Image after = RenderWithExtensions(UndefinedModePicture(), PF_EXT_UNDEFINED_MODES);
  ASSERT_GT(after.width, 0);
  EXPECT_EQ(before.At(30, 30), kBlackPixel) << "the fault this bit mends";
  for (auto [x, y] : {std::pair{30, 30}, {10, 10}, {49, 49}}) EXPECT_EQ(after.At(x, y), kWhitePixel) << Hex(after.At(x, y));
}

TEST(ExtendedRendering, HilitedInvertHasNoOutline) {
  const uint32_t hilite = 0xFFFF80; // the default hilite colour
  Image before = RenderWithExtensions(HilitedInvertPicture(), 0);
  Image after = RenderWithExtensions(HilitedInvertPicture(), PF_EXT_INVERT_NO_PEN);
  ASSERT_GT(after.width, 0);
  EXPECT_EQ(before.At(10, 10), kBlackPixel) << "the fault this bit mends";
  for (auto [x, y] : {std::pair{10, 10}, {49, 30}, {30, 49}, {30, 30}})
    EXPECT_EQ(after.At(x, y), hilite) << x << "," << y << " " << Hex(after.At(x, y));
  EXPECT_EQ(after.At(50, 30), kWhitePixel);
}

TEST(ExtendedRendering, RgbPatternSwatchesAreOneColour) {
  Image before = RenderWithExtensions(RgbFillPicture(), 0);
  Image after = RenderWithExtensions(RgbFillPicture(), PF_EXT_RGB_PATTERNS);
  ASSERT_GT(after.width, 0);
  EXPECT_NE(before.At(20, 20), before.At(21, 20)) << "the fault this bit mends: a checkerboard";
  std::set<uint32_t> fill, pen;
  for (int y = 10; y < 50; ++y)
    for (int x = 10; x < 50; ++x) {
      fill.insert(after.At(x, y));
      pen.insert(after.At(x + 90, y));
    }
  // The fill keeps its colour over the foreground colour that followed it.
  EXPECT_EQ(fill, std::set<uint32_t>{kRedPixel});
  EXPECT_EQ(pen, std::set<uint32_t>{kBluePixel});
  EXPECT_EQ(after.At(9, 9), kWhitePixel);
  EXPECT_EQ(after.At(50, 50), kWhitePixel);
  EXPECT_EQ(after.At(30, 70), kRedPixel);
}

// Row i of the gradient is the mix of i of 64 bits black on white.
TEST(ExtendedRendering, PatternedLinesMixTheirColours) {
  Image before = RenderWithExtensions(GradientPicture(), 0);
  Image after = RenderWithExtensions(GradientPicture(), PF_EXT_PEN_PATTERNS);
  ASSERT_GT(after.width, 0);
  std::set<uint32_t> beforeShades, afterShades;
  uint32_t previous = 0xFFFFFF + 1;
  for (int i = 0; i <= 64; ++i) {
    beforeShades.insert(before.At(100, 10 + i));
    uint32_t pixel = after.At(100, 10 + i);
    afterShades.insert(pixel);
    uint32_t grey = (255u * (64 - i) + 32) / 64;
    EXPECT_EQ(pixel, grey << 16 | grey << 8 | grey) << "row " << i << " " << Hex(pixel);
    EXPECT_LT(pixel, previous) << "row " << i;
    previous = pixel;
  }
  EXPECT_LE(beforeShades.size(), 2u) << "the fault this bit mends: hard bands";
  EXPECT_EQ(afterShades.size(), 65u);
}

TEST(ExtendedRendering, PatternedFramesAndLinesTakeTheMix) {
  Image before = RenderWithExtensions(PatternedFramePicture(), 0);
  Image after = RenderWithExtensions(PatternedFramePicture(), PF_EXT_PEN_PATTERNS);
  ASSERT_GT(after.width, 0);
  EXPECT_EQ(before.At(10, 30), kBluePixel) << "the reference frame is in the pen colour";
  EXPECT_EQ(after.At(10, 30), 0x8080FFu) << Hex(after.At(10, 30)); // half blue on white
  EXPECT_EQ(after.At(49, 30), 0x8080FFu);
  EXPECT_EQ(after.At(30, 30), kWhitePixel) << "a frame is hollow";
  // On a red background half of the bits are red, half blue.
  EXPECT_EQ(after.At(30, 70), 0x800080u) << Hex(after.At(30, 70));
}

#endif // PF_HAVE_TOOLS

} // namespace
