// The shape opcodes: each verb's setup and closing calls around its object,
// the shared rectangle, the oval size and the arc angles.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"
#include "support/param_names.h"

namespace {

// Builds small pictures opcode by opcode, runs them through OpcodeLines and compares the resulting
// call trace with lines put together here. The constants are whole trace lines, so a single
// changed field in a pen or brush fails a test. VerbCases derives opcodes and expected lines from
// shape, verb and same-shape form, and SetupObjectAndClosing takes the opcode apart again to write
// the matching picture. ArcAngles checks the angle conversion alone, and ShapeState covers what
// one opcode leaves behind for the next, such as the shared rectangle, the colours and the hilite
// mode.
const std::string kBreak = "SoBreak 10 0 -> 0";
// The standing pen that goes back to the host after a verb that replaced it. Frame and Invert
// replace no pen, so they expect no such closing line.
const std::string kPen = "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}";
const std::string kNoPenBlack = "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}";
const std::string kSolidPenBlack = "SoDrawAttr DrawAttrPen {style=0 width=0 height=0 color=0x00000000}";
const std::string kHollow = "SoDrawAttr DrawAttrBrush {style=1 color=0x00000000 handle=0}";
const std::string kSolidBlack = "SoDrawAttr DrawAttrBrush {style=0 color=0x00000000 handle=0}";
const std::string kWhiteBackground = "SoDrawAttr DrawAttrBrush {style=0 color=0x00FFFFFF handle=0}";
const std::string kNoPenWhite = "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00FFFFFF}";

std::string Obj(const std::string &name, const std::string &fields) { return "SoDrawObject " + name + " {" + fields + "}"; }

struct VerbCase {
  std::string name;
  int opcode;
  std::vector<std::string> lines; // with the object line given as "OBJ"
};

// Each shape in each verb, first at the state of a fresh section: black
// foreground, white background, no patterns.
std::vector<VerbCase> VerbCases() {
  std::vector<VerbCase> cases;
  const char *names[] = {"Rect", "RRect", "Oval", "Arc"};
  const char *verbs[] = {"Frame", "Paint", "Erase", "Invert", "Fill"};
  for (int shape = 0; shape < 4; ++shape) {
    for (int verb = 0; verb < 5; ++verb) {
      for (int same = 0; same < 2; ++same) {
        VerbCase c;
        c.name = std::string(verbs[verb]) + (same ? "Same" : "") + names[shape];
        // The opcode is a sum: filling an oval in its same-shape form gives 0x30 + 0x20 + 8 + 4 =
        // 0x5C. SetupObjectAndClosing undoes this sum with a shift and masks, so the two must
        // change together.
        c.opcode = 0x30 + shape * 0x10 + same * 8 + verb;
        bool rect = shape == 0;
        // The order inside each list counts: Paint sends the brush before the pen, Fill the pen
        // before the brush. Rectangles differ from the other shapes only in these two verbs, where
        // they get a solid pen instead of none. Invert sets the raster operation around the object
        // and puts it back to 13.
        switch (verb) {
        case 0: c.lines = {kHollow, "OBJ"}; break;
        case 1: c.lines = {kSolidBlack, rect ? kSolidPenBlack : kNoPenBlack, "OBJ", kPen}; break;
        case 2: c.lines = {kWhiteBackground, kNoPenWhite, "OBJ", kPen}; break;
        case 3:
          c.lines = {"SoDrawAttr DrawAttrRasterOp {rop=6}", kSolidBlack, "OBJ", "SoDrawAttr DrawAttrRasterOp {rop=13}"};
          break;
        case 4: c.lines = {rect ? kSolidPenBlack : kNoPenBlack, kSolidBlack, "OBJ", kPen}; break;
        }
        c.lines.push_back(kBreak);
        cases.push_back(c);
      }
    }
  }
  return cases;
}

class ShapeVerbs : public testing::TestWithParam<VerbCase> {};

TEST_P(ShapeVerbs, SetupObjectAndClosing) {
  const VerbCase &c = GetParam();
  int shape = (c.opcode - 0x30) >> 4;
  bool same = (c.opcode & 8) != 0;
  bool frame = (c.opcode & 7) == 0;
  PictBuilder b = PictBuilder::Picture(2);
  // The size shows only in the round rectangle's fields, with the words swapped into width and
  // height. OvSize leaves no line of its own, so the expected list can start with the shape.
  b.Op(0x0B).Word(7).Word(9); // OvSize: height 7, width 9
  if (same) b.Op(0x30).Rect(-10, 20, 30, 40); // a rectangle opcode first: the same-shape forms reuse it
  b.Op(c.opcode);
  // A same-shape opcode carries no rectangle, so writing one here would leave bytes to be read as
  // further opcodes. The arc's two angle words follow in both forms.
  if (!same) b.Rect(-10, 20, 30, 40);
  if (shape == 3) b.Word(45).Word(90);
  b.End();

  std::string fields = "left=20 top=-10 right=40 bottom=30";
  std::string object;
  switch (shape) {
  case 0: object = Obj("DrawObjRectangle", fields); break;
  case 1: object = Obj("DrawObjRoundRect", fields + " ovalWidth=9 ovalHeight=7"); break;
  case 2: object = Obj("DrawObjEllipse", fields); break;
  // Only the frame verb sends an open arc, the others a pie. The arc runs from 45 to 135 degrees
  // clockwise from the top; counted counterclockwise from the right these are 45 and -45, and -45
  // becomes 315. That gives secondAngle 450 and firstAngle 3150.
  case 3: object = Obj(frame ? "DrawObjArc" : "DrawObjPie", fields + " firstAngle=3150 secondAngle=450"); break;
  }
  std::vector<std::string> expected;
  // The leading FrameRect adds these three lines. Framing again right after it still repeats the
  // hollow brush, because each frame opcode sends its own setup.
  if (same) expected = {kHollow, Obj("DrawObjRectangle", fields), kBreak};
  for (const std::string &line : c.lines) expected.push_back(line == "OBJ" ? object : line);
  EXPECT_EQ(OpcodeLines(b.bytes), expected) << JoinLines(OpcodeLines(b.bytes));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeVerbs, testing::ValuesIn(VerbCases()),
                         [](const testing::TestParamInfo<VerbCase> &info) { return info.param.name; });

struct AngleCase {
  int start, arc, first, second;
};

class ArcAngles : public testing::TestWithParam<AngleCase> {};

// An angle a becomes 90 - a, gets 360 added once when negative, and is then multiplied by ten. The
// first angle comes from the arc's end and the second from its start, except that a negative arc
// swaps them: start 0 with arc -90 gives 900 and 1800. Results above one turn are kept, so start
// -400 gives 4900.
TEST_P(ArcAngles, ConvertToCounterclockwiseTenths) {
  const AngleCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(1);
  b.Op(0x60).Rect(0, 0, 10, 10).Word(c.start).Word(c.arc).End();
  std::vector<std::string> lines = OpcodeLines(b.bytes);
  // Brush, object and break; stopping here on any other count keeps lines[1] within the list.
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[1], Obj("DrawObjArc", "left=0 top=0 right=10 bottom=10 firstAngle=" + std::to_string(c.first) +
                                             " secondAngle=" + std::to_string(c.second)));
}

// The last case pins the 16-bit sum of start and arc: 32767 + 32767 wraps to -2, so the first
// angle is 92 degrees, or 920. The start gives 90 - 32767 + 360 = -32317, which shows that 360 is
// added only once.
INSTANTIATE_TEST_SUITE_P(Shapes, ArcAngles,
                         testing::Values(AngleCase{0, 90, 0, 900}, AngleCase{0, -90, 900, 1800},
                                         AngleCase{45, 90, 3150, 450}, AngleCase{90, 180, 1800, 0},
                                         AngleCase{0, 360, 900, 900}, AngleCase{400, 10, 400, 500},
                                         AngleCase{-400, 30, 4600, 4900}, AngleCase{0, 0, 900, 900},
                                         AngleCase{32767, 32767, 920, -323170}),
                         [](const testing::TestParamInfo<AngleCase> &info) {
                           // GoogleTest accepts only letters, digits and underscores in these
                           // names, so a minus sign from std::to_string would not do.
                           return "Start" + paramnames::Number(info.param.start) + "Arc" +
                                  paramnames::Number(info.param.arc);
                         });

struct ShapeStateCase {
  const char *name;
  std::function<void(PictBuilder &)> ops;
  std::vector<std::string> lines;
};

// Each list holds the complete trace of its picture, in order. Rect takes top, left, bottom,
// right, and 0xFFF6 reads back as -10. The hilite colour keeps the high byte of each word with red
// lowest, so 0x1200, 0x3400, 0x5600 give 0x00563412, and the second invert is back to raster
// operation 6. In the colour case the closing pen has the new foreground and the 2 by 2 size, not
// the defaults.
std::vector<ShapeStateCase> ShapeStateCases() {
  return {
      {"SameShapeBeforeAnyRectangleUsesZeros", [](PictBuilder &b) { b.Op(0x58); },
       {kHollow, Obj("DrawObjEllipse", "left=0 top=0 right=0 bottom=0"), kBreak}},
      {"OneRectangleForAllShapes", [](PictBuilder &b) { b.Op(0x30).Rect(1, 2, 3, 4).Op(0x58).Op(0x48); },
       {kHollow, Obj("DrawObjRectangle", "left=2 top=1 right=4 bottom=3"), kBreak, kHollow,
        Obj("DrawObjEllipse", "left=2 top=1 right=4 bottom=3"), kBreak, kHollow,
        Obj("DrawObjRoundRect", "left=2 top=1 right=4 bottom=3 ovalWidth=0 ovalHeight=0"), kBreak}},
      {"NegativeCoordinatesKeepTheirSign", [](PictBuilder &b) { b.Op(0x50).Rect(-10, -32768, 0xFFF6, 32767); },
       {kHollow, Obj("DrawObjEllipse", "left=-32768 top=-10 right=32767 bottom=-10"), kBreak}},
      {"InvertAfterHiliteModeUsesTheHiliteColorOnce",
       [](PictBuilder &b) { b.Op(0x1D).Word(0x1200).Word(0x3400).Word(0x5600).Op(0x1C).Op(0x33).Rect(1, 2, 3, 4).Op(0x3B); },
       {"SoDrawAttr DrawAttrRasterOp {rop=9}", "SoDrawAttr DrawAttrBrush {style=0 color=0x00563412 handle=0}",
        Obj("DrawObjRectangle", "left=2 top=1 right=4 bottom=3"), "SoDrawAttr DrawAttrRasterOp {rop=13}", kBreak,
        "SoDrawAttr DrawAttrRasterOp {rop=6}", kSolidBlack, Obj("DrawObjRectangle", "left=2 top=1 right=4 bottom=3"),
        "SoDrawAttr DrawAttrRasterOp {rop=13}", kBreak}},
      {"PaintOvalIgnoresTheBlackPenPattern", [](PictBuilder &b) { b.Op(0x09).Fill(8, 0xFF).Op(0x51).Rect(1, 2, 3, 4); },
       {kPen, "SoPatternBitmap 1 40 1 {rows=00ff00ff00ff00ff00ff00ff00ff00ff} -> 1",
        "SoDrawAttr DrawAttrBrush {style=3 color=0x00000000 handle=1}", kNoPenBlack,
        Obj("DrawObjEllipse", "left=2 top=1 right=4 bottom=3"), kPen, kBreak}},
      {"ColoursReachTheVerbs",
       [](PictBuilder &b) { b.Op(0x0E).Long(205).Op(0x0F).Long(409).Op(0x07).Word(2).Word(2).Op(0x32).Rect(1, 2, 3, 4).Op(0x3C).Op(0x38); },
       {"SoDrawAttr DrawAttrForeColor {color=0x000608DD}",
        "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000608DD}",
        "SoDrawAttr DrawAttrBackColor {color=0x00D40000}",
        "SoDrawAttr DrawAttrPen {style=6 width=2 height=2 color=0x000608DD}", kWhiteBackground,
        "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00D40000}",
        Obj("DrawObjRectangle", "left=2 top=1 right=4 bottom=3"),
        "SoDrawAttr DrawAttrPen {style=6 width=2 height=2 color=0x000608DD}", kBreak,
        "SoDrawAttr DrawAttrPen {style=0 width=0 height=0 color=0x000608DD}",
        "SoDrawAttr DrawAttrBrush {style=0 color=0x000608DD handle=0}",
        Obj("DrawObjRectangle", "left=2 top=1 right=4 bottom=3"),
        "SoDrawAttr DrawAttrPen {style=6 width=2 height=2 color=0x000608DD}", kBreak,
        "SoDrawAttr DrawAttrBrush {style=1 color=0x000608DD handle=0}",
        Obj("DrawObjRectangle", "left=2 top=1 right=4 bottom=3"), kBreak}},
      {"ReservedShapeValuesDrawNothingButBreak", [](PictBuilder &b) { b.Op(0x3D).Op(0x78).Op(0x88); },
       {kBreak, kBreak}},
  };
}

class ShapeState : public testing::TestWithParam<ShapeStateCase> {};

TEST_P(ShapeState, Lines) {
  PictBuilder b = PictBuilder::Picture(2);
  GetParam().ops(b);
  b.End();
  EXPECT_EQ(OpcodeLines(b.bytes), GetParam().lines) << JoinLines(OpcodeLines(b.bytes));
}

INSTANTIATE_TEST_SUITE_P(Shapes, ShapeState, testing::ValuesIn(ShapeStateCases()),
                         [](const testing::TestParamInfo<ShapeStateCase> &info) { return std::string(info.param.name); });

} // namespace
