// The state, colour, comment and transfer-mode opcodes as picture bytes and
// the trace lines they produce.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"

namespace {

// Feeds short pictures, each made of a few opcodes, to the filter and compares the trace lines
// they produce with the expected ones. A table row holds a function that appends opcodes to a new
// builder; the parameterised test then ends the picture, runs it and compares the whole list in
// order. Since each row starts from its own picture, an opcode that depends on earlier colour, pen
// or pattern state has to set that state in the same row. The last test stands outside the table
// because it counts characters instead of comparing lines.
struct OpcodeCase {
  const char *name;
  // Handed to the builder before the row's opcodes are appended, because the version decides how
  // opcodes are laid out: one byte in version 1, a word in version 2.
  int version;
  // Appends the opcodes under test and nothing else. The test body calls End itself, so a row must
  // not.
  std::function<void(PictBuilder &)> ops;
  // The complete expected output in order. An empty list is a real expectation: the opcodes must
  // send nothing.
  std::vector<std::string> lines;
};

// Comes last after each drawn shape in the table, once the pen or raster operation has been put
// back. The rectangle inside a clip is not followed by one.
const std::string kBreak = "SoBreak 10 0 -> 0";

// Expected colours hold red in the lowest byte, so the long 0x00FF8000 is awaited as 0x000080FF.
// Pattern rows are two bytes each, the inverted pattern byte and then ff: 0xAA gives 55ff and 0x55
// gives aaff. An all-clear pattern thus reads ffff in every row and an all-set one 00ff.
std::vector<OpcodeCase> Cases() {
  // Where an opcode takes two values, the rows use different ones, so that a swap or a wrong pick
  // shows. The origins (10, 5) and (-3, 2) add up to (7, 7) and are sent negated as -7 -7, while a
  // pen size of 0 and 7 gives no pen because the first word counts.
  return {
      {"PnSizeZeroHasNoPen", 2, [](PictBuilder &b) { b.Op(0x07).Word(0).Word(7); },
       {"SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}"}},
      {"PnSizeTakesTheFirstWord", 1,
       [](PictBuilder &b) { b.Op(0x0E).Long(205).Op(0x07).Word(3).Word(5); },
       {"SoDrawAttr DrawAttrForeColor {color=0x000608DD}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000608DD}",
        "SoDrawAttr DrawAttrPen {style=6 width=3 height=3 color=0x000608DD}"}},
      {"PnPatCheckerRows", 2, [](PictBuilder &b) { b.Op(0x09).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}); },
       {"SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}",
        "SoPatternBitmap 1 40 1 {rows=55ffaaff55ffaaff55ffaaff55ffaaff} -> 1"}},
      {"PnPatAllClearUsesTheBackColor", 2,
       [](PictBuilder &b) { b.Op(0x0F).Long(205).Op(0x09).Fill(8, 0x00); },
       {"SoDrawAttr DrawAttrBackColor {color=0x000608DD}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000608DD}",
        "SoPatternBitmap 1 40 1 {rows=ffffffffffffffffffffffffffffffff} -> 1"}},
      {"PnPatAllSetKeepsPaintRectSolid", 1,
       [](PictBuilder &b) { b.Op(0x09).Fill(8, 0xFF).Op(0x31).Rect(1, 2, 3, 4); },
       {"SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}",
        "SoPatternBitmap 1 40 1 {rows=00ff00ff00ff00ff00ff00ff00ff00ff} -> 1",
        "SoDrawAttr DrawAttrBrush {style=3 color=0x00000000 handle=1}",
        "SoDrawAttr DrawAttrPen {style=0 width=0 height=0 color=0x00000000}",
        "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}", kBreak}},
      {"PnPatCheckerMakesPaintRectPenless", 1,
       [](PictBuilder &b) { b.Op(0x09).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}).Op(0x31).Rect(1, 2, 3, 4); },
       {"SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}",
        "SoPatternBitmap 1 40 1 {rows=55ffaaff55ffaaff55ffaaff55ffaaff} -> 1",
        "SoDrawAttr DrawAttrBrush {style=3 color=0x00000000 handle=1}",
        "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}",
        "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}", kBreak}},
      {"FillPatPlainSendsNoAttribute", 1,
       [](PictBuilder &b) { b.Op(0x0A).Fill(8, 0x00).Op(0x34).Rect(1, 2, 3, 4).Op(0x0A).Fill(8, 0xFF).Op(0x3C); },
       {"SoPatternBitmap 1 40 1 {rows=ffffffffffffffffffffffffffffffff} -> 1",
        "SoDrawAttr DrawAttrPen {style=0 width=0 height=0 color=0x00000000}",
        "SoDrawAttr DrawAttrBrush {style=3 color=0x00000000 handle=1}",
        "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}", kBreak,
        "SoPatternBitmap 1 40 1 {rows=00ff00ff00ff00ff00ff00ff00ff00ff} -> 2",
        "SoDrawAttr DrawAttrPen {style=0 width=0 height=0 color=0x00000000}",
        "SoDrawAttr DrawAttrBrush {style=3 color=0x00000000 handle=2}",
        "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}", kBreak}},
      {"FillPatCheckerMakesFillRectPenless", 1,
       [](PictBuilder &b) { b.Op(0x0A).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}).Op(0x34).Rect(1, 2, 3, 4); },
       {"SoPatternBitmap 1 40 1 {rows=55ffaaff55ffaaff55ffaaff55ffaaff} -> 1",
        "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}",
        "SoDrawAttr DrawAttrBrush {style=3 color=0x00000000 handle=1}",
        "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}", kBreak}},
      {"OriginsAccumulate", 2, [](PictBuilder &b) { b.Op(0x0C).Word(10).Word(5).Op(0x0C).Word(-3).Word(2); },
       {"SoDrawAttr DrawAttrOrigin {values=[1 12 0 0 -10 -5 0 0 0 0 0]}",
        "SoDrawAttr DrawAttrOrigin {values=[1 12 0 0 -7 -7 0 0 0 0 0]}"}},
      {"FontNameBuiltInSendsNothing", 2, [](PictBuilder &b) { b.Op(0x2C).Word(9).Word(3).Byte(6).Bytes({'G', 'e', 'n', 'e', 'v', 'a'}); },
       {}},
      {"FontNameNewIdOnce", 2,
       [](PictBuilder &b) {
         // The data size of 8 covers the two-byte ID, the length byte and five letters. ID 0x4005
         // is 16389 in the expected line.
         b.Op(0x2C).Word(8).Word(0x4005).Byte(5).Bytes({'S', 'e', 'r', 'i', 'f'});
         // The same ID and name again must add no line.
         b.Op(0x2C).Word(8).Word(0x4005).Byte(5).Bytes({'S', 'e', 'r', 'i', 'f'});
         // A new ID gets index 2, which shows that the repeated entry above used up no index.
         b.Op(0x2C).Word(6).Word(0x0123).Byte(3).Bytes({'A', 'b', 'c'});
       },
       {"SoFontTableEntry 16389 1 \"Serif\"", "SoFontTableEntry 291 2 \"Abc\""}},
      {"ClipSendsItsBox", 2, [](PictBuilder &b) { b.Op(0x01).Word(10).Rect(0, 0, 100, 200); },
       {"SoDrawObject DrawObjClipBegin {size=24 left=0 top=0 right=200 bottom=100 reserved=0}",
        "SoDrawObject DrawObjRectangle {left=0 top=0 right=200 bottom=100}", "SoDrawObject DrawObjClipEnd -",
        "SoDrawAttr DrawAttrClipMode {mode=1}"}},
      {"SpExtraSendsItsWholePart", 2, [](PictBuilder &b) { b.Op(0x06).Word(2).Word(0x8000); },
       {"SoTextProperty 62 1 2 0"}},
      {"TextStateSendsNothing", 2,
       [](PictBuilder &b) { b.Op(0x03).Word(21).Op(0x04).Byte(1).Op(0x0D).Word(12).Op(0x10).Word(2).Word(1).Word(0).Word(1); },
       {}},
      {"FgColorConstant", 1, [](PictBuilder &b) { b.Op(0x0E).Long(205); },
       {"SoDrawAttr DrawAttrForeColor {color=0x000608DD}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000608DD}"}},
      {"FgColorNotAConstant", 1, [](PictBuilder &b) { b.Op(0x0E).Long(0x00FF8000); },
       {"SoDrawAttr DrawAttrForeColor {color=0x000080FF}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000080FF}"}},
      {"FgColorComparesTheLowWord", 1, [](PictBuilder &b) { b.Op(0x0E).Long(0x0001001E); },
       {"SoDrawAttr DrawAttrForeColor {color=0x00FFFFFF}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00FFFFFF}"}},
      {"EveryColorConstant", 1,
       [](PictBuilder &b) {
         // Background colours are used because a foreground colour also sends a pen line. This way
         // each constant yields exactly one line, and the expected colours stand in the order of
         // this list.
         for (uint32_t v : {30u, 33u, 69u, 137u, 205u, 273u, 341u, 409u}) b.Op(0x0F).Long(v);
       },
       {"SoDrawAttr DrawAttrBackColor {color=0x00FFFFFF}", "SoDrawAttr DrawAttrBackColor {color=0x00000000}",
        "SoDrawAttr DrawAttrBackColor {color=0x0005F3FC}", "SoDrawAttr DrawAttrBackColor {color=0x008408F2}",
        "SoDrawAttr DrawAttrBackColor {color=0x000608DD}", "SoDrawAttr DrawAttrBackColor {color=0x00EAAB02}",
        "SoDrawAttr DrawAttrBackColor {color=0x00116400}", "SoDrawAttr DrawAttrBackColor {color=0x00D40000}"}},
      {"RGBFgColKeepsHighBytes", 2, [](PictBuilder &b) { b.Op(0x1A).Word(0xFFFF).Word(0x8000).Word(0x00FF); },
       {"SoDrawAttr DrawAttrForeColor {color=0x000080FF}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000080FF}"}},
      {"BkColorSendsNoPen", 1, [](PictBuilder &b) { b.Op(0x0F).Long(30); },
       {"SoDrawAttr DrawAttrBackColor {color=0x00FFFFFF}"}},
      {"RGBBkCol", 2, [](PictBuilder &b) { b.Op(0x1B).Word(0x1234).Word(0x5678).Word(0x9ABC); },
       {"SoDrawAttr DrawAttrBackColor {color=0x009A5612}"}},
      {"PnModes", 2,
       [](PictBuilder &b) {
         // Eleven modes give eleven lines: a mode is sent even when its raster operation equals
         // the one before, as 8 and 64 both give 13. Several modes share a result, so the order
         // here must match the expected list one to one.
         for (int mode : {8, 64, 10, 50, 3, 4, 6, 7, 15, 1, 5}) b.Op(0x08).Word(mode);
       },
       {"SoDrawAttr DrawAttrRasterOp {rop=13}", "SoDrawAttr DrawAttrRasterOp {rop=13}",
        "SoDrawAttr DrawAttrRasterOp {rop=7}", "SoDrawAttr DrawAttrRasterOp {rop=7}",
        "SoDrawAttr DrawAttrRasterOp {rop=16}", "SoDrawAttr DrawAttrRasterOp {rop=4}",
        "SoDrawAttr DrawAttrRasterOp {rop=10}", "SoDrawAttr DrawAttrRasterOp {rop=1}",
        "SoDrawAttr DrawAttrRasterOp {rop=1}", "SoDrawAttr DrawAttrRasterOp {rop=13}",
        "SoDrawAttr DrawAttrRasterOp {rop=13}"}},
      {"HiliteOpcodesSendNothing", 2,
       [](PictBuilder &b) { b.Op(0x1C).Op(0x1D).Word(0xFFFF).Word(0).Word(0).Op(0x1E); }, {}},
      {"DefHiliteRestoresTheDefaultHilite", 2,
       [](PictBuilder &b) { b.Op(0x1D).Word(0x1100).Word(0x2200).Word(0x3300).Op(0x1E).Op(0x1C).Op(0x33).Rect(1, 2, 3, 4); },
       {"SoDrawAttr DrawAttrRasterOp {rop=9}", "SoDrawAttr DrawAttrBrush {style=0 color=0x0080FFFF handle=0}",
        "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}", "SoDrawAttr DrawAttrRasterOp {rop=13}",
        kBreak}},
      {"CommentsAreSilent", 2,
       [](PictBuilder &b) { b.Op(0xA0).Word(151).Op(0xA1).Word(100).Word(3).Bytes({1, 2, 3}); }, {}},
  };
}

// Carries no state of its own. The instantiation prefix registers this suite as
// Interpreter/StateOpcodes, which keeps it apart from the plain StateOpcodes suite below;
// googletest does not allow two fixture classes in one suite.
class StateOpcodes : public testing::TestWithParam<OpcodeCase> {};

TEST_P(StateOpcodes, SendExactlyTheirCalls) {
  const OpcodeCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(c.version);
  c.ops(b);
  b.End();
  // A missing, extra or reordered line fails the comparison. The message on the right is evaluated
  // only on failure, so a passing row runs its picture once.
  EXPECT_EQ(OpcodeLines(b.bytes), c.lines) << JoinLines(OpcodeLines(b.bytes));
}

// The row name becomes the last part of the test name, so it must be unique and hold only letters,
// digits and underscores. ValuesIn copies the rows, so the temporary vector may go away.
INSTANTIATE_TEST_SUITE_P(Interpreter, StateOpcodes, testing::ValuesIn(Cases()),
                         [](const testing::TestParamInfo<OpcodeCase> &info) { return std::string(info.param.name); });

// A rotated text block is not drawn: its characters are skipped until
// TextEnd.
TEST(StateOpcodes, TextBeginRotationSuppressesTextUntilTextEnd) {
  // Two characters per run, so the count tells how many of the two runs were drawn.
  auto textRun = [](PictBuilder &b) { b.Op(0x28).Word(10).Word(20).Byte(2).Bytes({'h', 'i'}); };
  struct Case {
    int angle;
    bool suppressed;
  };
  // Whole turns in either direction leave the text upright and must not suppress it; a quarter
  // turn either way must.
  for (Case c : {Case{360, false}, Case{-720, false}, Case{90, true}, Case{-90, true}}) {
    PictBuilder b = PictBuilder::Picture(2);
    // Six bytes of data: three words, with the angle in the second.
    b.Op(0xA1).Word(150).Word(6).Word(0).Word(c.angle).Word(0);
    textRun(b);
    // Ends the text block. The run after it has to be drawn in all four cases, which shows that
    // suppression stops here.
    b.Op(0xA0).Word(151);
    textRun(b);
    b.End();
    std::vector<std::string> lines = OpcodeLines(b.bytes);
    size_t chars = CountLines(lines, "SoTextChar");
    if (c.suppressed) {
      // Only the run behind the end comment is left: 2 characters, where 0 would mean that
      // suppression went on.
      EXPECT_EQ(chars, 2u) << c.angle << "\n" << JoinLines(lines);
    } else {
      EXPECT_EQ(chars, 4u) << c.angle << "\n" << JoinLines(lines);
    }
  }
}

} // namespace
