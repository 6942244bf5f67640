// Text runs through the loaded filter: the order of calls of a run, the
// character attributes, fonts and character sets, the character filter,
// double-byte text, the origin moves and the rotated-text suppression.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/draw_trace.h"
#include "support/param_names.h"

namespace {

// Writes pictures with text opcodes, draws them through DrawnLinesOf and checks the trace of host
// calls. TextRun compares whole traces to fix the order of a run's calls; the later tests use
// Starting to pick out one kind of call, so that a change elsewhere in the run does not disturb
// them. The builders AddFontName and AddLongText write the opcodes that carry counted data. Many
// tests put a FrameRect or another run behind the text, because it only comes out right when the
// run before it consumed exactly its own bytes. Most expected tops rest on the height of 20 that a
// run gets when no TxSize is given.
const char kBreak[] = "SoBreak 10 0 -> 0";
const char kEnd[] = "SoBreak 2 0 -> 1";

// Matches only at position 0 and keeps the order of the trace. A prefix that ends in a blank, such
// as "SoTextAttr 9 ", keeps a longer number starting with the same digit from matching.
std::vector<std::string> Starting(const std::vector<std::string> &lines, const std::string &prefix) {
  std::vector<std::string> out;
  for (const std::string &line : lines)
    if (line.rfind(prefix, 0) == 0) out.push_back(line);
  return out;
}

// The length word counts what follows it: two bytes of font ID, one byte of name length and the
// name. "Added" has five letters, so the word is 8.
void AddFontName(PictBuilder &b, uint16_t id, const std::string &name) {
  b.Op(0x2C).Word(static_cast<int>(3 + name.size())).Word(id).Byte(static_cast<unsigned>(name.size()));
  for (char ch : name) b.Byte(static_cast<unsigned char>(ch));
}

// The position is vertical first, and v is the baseline, not the top. The count is a single byte,
// so the text must not exceed 255 bytes.
void AddLongText(PictBuilder &b, int v, int h, const std::vector<unsigned> &text) {
  b.Op(0x28).Word(v).Word(h).Byte(static_cast<unsigned>(text.size()));
  for (unsigned ch : text) b.Byte(ch);
}

// Expects the top of the text, which is the baseline less the full character height: a baseline of
// 100 at size 12 gives 88.
std::string OriginLine(int x, int top) {
  return "SoDrawObject DrawObjTextOrigin {x=" + std::to_string(x) + " top=" + std::to_string(top) +
         " reserved1=0 reserved2=0}";
}

// A run first turns these five attributes off and then turns on those its face asks for, so no
// attribute carries over from the run before.
const std::vector<std::string> kAttributesOff = {"SoTextAttr 8 2 0 0", "SoTextAttr 8 3 0 0", "SoTextAttr 8 4 0 0",
                                                 "SoTextAttr 8 7 0 0", "SoTextAttr 8 8 0 0"};

// The first SoTextProperty line comes from SpExtra itself, ahead of the run; the second belongs to
// the run and stands after the font and before the characters. The extra space of 2.5 reaches the
// host as 2 both times. Face 0x05 turns on attributes 2 and 4 only after the whole block of offs.
TEST(TextRun, SendsItsCallsInOrder) {
  for (int version : {1, 2}) {
    PictBuilder b = PictBuilder::Picture(version);
    b.Op(0x03).Word(3);       // TxFont Geneva
    b.Op(0x04).Byte(0x05);    // TxFace bold, underline
    b.Op(0x0D).Word(12);      // TxSize
    b.Op(0x06).Word(2).Word(0x8000); // SpExtra 2.5
    AddLongText(b, 100, 20, {'H', 'i'});
    b.End();
    std::vector<std::string> expected = {"SoTextProperty 62 1 2 0", OriginLine(20, 88),
                                         "SoDrawObject DrawObjTextBegin -"};
    expected.insert(expected.end(), kAttributesOff.begin(), kAttributesOff.end());
    expected.insert(expected.end(), {"SoTextAttr 8 2 1 0", "SoTextAttr 8 4 1 0", "SoTextAttr 9 12 0 0",
                                     "SoTextFont 3", "SoTextProperty 62 1 2 0", "SoTextChar 72", "SoTextChar 105",
                                     "SoTextSpecial 13", "SoDrawObject DrawObjTextEnd -", kBreak, kEnd});
    EXPECT_EQ(DrawnLinesOf(b), expected) << "version " << version;
  }
}

// A run of no characters is still a whole run; each run sends its
// attributes again.
TEST(TextRun, EmptyRunIsStillFramedAndAttributesRepeat) {
  // With no opcode setting size, font or spacing, the run sends height 20, no SoTextFont line and
  // a spacing of 0. The height also moves the top from baseline 30 to 10.
  PictBuilder b = PictBuilder::Picture(2);
  AddLongText(b, 30, 5, {});
  AddLongText(b, 30, 5, {});
  b.End();
  std::vector<std::string> run = {OriginLine(5, 10), "SoDrawObject DrawObjTextBegin -"};
  run.insert(run.end(), kAttributesOff.begin(), kAttributesOff.end());
  run.insert(run.end(), {"SoTextAttr 9 20 0 0", "SoTextProperty 62 1 0 0", "SoTextSpecial 13",
                         "SoDrawObject DrawObjTextEnd -", kBreak});
  std::vector<std::string> expected = run;
  expected.insert(expected.end(), run.begin(), run.end());
  expected.push_back(kEnd);
  EXPECT_EQ(DrawnLinesOf(b), expected);
}

struct FaceCase {
  unsigned face;
  std::vector<std::string> on;
};

class TextFace : public ::testing::TestWithParam<FaceCase> {};

// Bits 0x01, 0x02, 0x04, 0x08 and 0x10 map to attributes 2, 3, 4, 7 and 8; 0x20 and 0x40 turn on
// nothing. Several bits are sent in ascending order, so 0x12 gives 3 and then 8.
TEST_P(TextFace, TurnsOnTheAttributesOfItsBits) {
  const FaceCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x04).Byte(c.face);
  AddLongText(b, 10, 10, {'a'});
  b.End();
  std::vector<std::string> lines = DrawnLinesOf(b);
  std::vector<std::string> toggles = Starting(lines, "SoTextAttr 8 ");
  std::vector<std::string> expected = kAttributesOff;
  expected.insert(expected.end(), c.on.begin(), c.on.end());
  EXPECT_EQ(toggles, expected);
}

INSTANTIATE_TEST_SUITE_P(
    Faces, TextFace,
    ::testing::Values(FaceCase{0x00, {}}, FaceCase{0x01, {"SoTextAttr 8 2 1 0"}}, FaceCase{0x02, {"SoTextAttr 8 3 1 0"}},
                      FaceCase{0x04, {"SoTextAttr 8 4 1 0"}}, FaceCase{0x08, {"SoTextAttr 8 7 1 0"}},
                      FaceCase{0x10, {"SoTextAttr 8 8 1 0"}}, FaceCase{0x20, {}}, FaceCase{0x40, {}},
                      FaceCase{0x12, {"SoTextAttr 8 3 1 0", "SoTextAttr 8 8 1 0"}},
                      FaceCase{0x7F,
                               {"SoTextAttr 8 2 1 0", "SoTextAttr 8 3 1 0", "SoTextAttr 8 4 1 0", "SoTextAttr 8 7 1 0",
                                "SoTextAttr 8 8 1 0"}}),
    [](const ::testing::TestParamInfo<FaceCase> &info) { return "Face" + paramnames::Hex(info.param.face); });

struct HeightCase {
  int size;
  int numer, denom; // the vertical parts of TxRatio
  int height;       // the attribute's value; 0: none is sent
  int top;          // for a baseline at 100
};

class TextHeight : public ::testing::TestWithParam<HeightCase> {};

// The height is size times numer over denom. The attribute carries its low 16 bits as an unsigned
// number, while the top is computed from the full signed value: size 10 with ratio -1 gives -10,
// sent as 65526, and a top of 100 + 10 = 110.
TEST_P(TextHeight, ComesFromSizeAndRatio) {
  const HeightCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x0D).Word(c.size);
  // TxRatio holds both numerators before both denominators, vertical before horizontal. The
  // horizontal parts stay at 1 since only the vertical ones decide the height.
  b.Op(0x10).Word(c.numer).Word(1).Word(c.denom).Word(1);
  AddLongText(b, 100, 7, {'a'});
  b.End();
  std::vector<std::string> lines = DrawnLinesOf(b);
  std::vector<std::string> heights = Starting(lines, "SoTextAttr 9 ");
  // The failure message is evaluated only when the check fails, which means the list has an
  // element, so front() is not called on an empty list.
  if (c.height == 0)
    EXPECT_TRUE(heights.empty()) << heights.front();
  else
    EXPECT_EQ(heights, (std::vector<std::string>{"SoTextAttr 9 " + std::to_string(c.height) + " 0 0"}));
  EXPECT_EQ(Starting(lines, "SoDrawObject DrawObjTextOrigin"), (std::vector<std::string>{OriginLine(7, c.top)}));
}

// Size 0x8000 is taken as 32768, not as a negative number. Doubled it is 0x10000, whose low 16
// bits are zero, so no height is sent although the top still moves up by 65536. Tripled it is
// 0x18000, which sends 0x8000. The case 7 times -1 over 2 gives -3 and not -4, hence 65533 and a
// top of 103.
INSTANTIATE_TEST_SUITE_P(Heights, TextHeight,
                         ::testing::Values(HeightCase{12, 1, 1, 12, 88}, HeightCase{0, 1, 1, 0, 100},
                                           HeightCase{10, 2, 1, 20, 80}, HeightCase{25, 1, 2, 12, 88},
                                           HeightCase{10, -1, 1, 65526, 110},
                                           // truncated toward zero
                                           HeightCase{7, -1, 2, 65533, 103},
                                           // only the low 16 bits of the height count
                                           HeightCase{0x8000, 2, 1, 0, 100 - 0x10000},
                                           HeightCase{0x8000, 3, 1, 0x8000, 100 - 0x18000},
                                           // a zero denominator is stored as 1
                                           HeightCase{10, 3, 0, 30, 70}),
                         [](const ::testing::TestParamInfo<HeightCase> &info) {
                           const HeightCase &c = info.param;
                           return "Size" + paramnames::Number(c.size) + "Ratio" + paramnames::Number(c.numer) +
                                  "Over" + paramnames::Number(c.denom);
                         });

struct FontCase {
  const char *name;
  uint16_t font;
  bool addByFontName;
  std::vector<std::string> expected; // SoTextFont and SoTextCharSet lines
};

class TextFont : public ::testing::TestWithParam<FontCase> {};

// A font counts as known when it is built in or was named by a FontName opcode earlier in the
// picture. An unknown font sends neither a font nor a character set, even in the script range. The
// run is empty because selecting the font does not depend on its characters.
TEST_P(TextFont, IsSelectedOnlyWhenTheFontTableKnowsIt) {
  const FontCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(2);
  if (c.addByFontName) AddFontName(b, c.font, "Added");
  b.Op(0x03).Word(c.font);
  AddLongText(b, 10, 10, {});
  b.End();
  std::vector<std::string> lines = DrawnLinesOf(b);
  std::vector<std::string> selected = Starting(lines, "SoTextFont ");
  // Character set lines are appended after the font lines whatever their place in the trace, so
  // this test does not check the order between the two calls.
  for (const std::string &line : Starting(lines, "SoTextCharSet ")) selected.push_back(line);
  EXPECT_EQ(selected, c.expected);
}

// The block number is (font - 0x4000) / 512: 0x4A10 lies in block 5, the same as 0x4A00, and
// 0x41FF is still in block 0. Blocks without a character set of their own expect 0x10000100. The
// trace prints font IDs in decimal and unsigned, so 0xFFFF appears as 65535.
INSTANTIATE_TEST_SUITE_P(
    Fonts, TextFont,
    ::testing::Values(FontCase{"BuiltIn", 3, false, {"SoTextFont 3"}},
                      FontCase{"Dingbats", 13, false, {"SoTextFont 13"}},
                      FontCase{"LastBuiltIn", 24, false, {"SoTextFont 24"}},
                      FontCase{"Unknown", 10, false, {}}, FontCase{"Zero", 0, false, {}},
                      FontCase{"UnknownScriptFont", 0x4000, false, {}},
                      FontCase{"AddedByFontName", 10, true, {"SoTextFont 10"}},
                      FontCase{"BuiltInNamedAgain", 3, true, {"SoTextFont 3"}},
                      // the script character sets, by blocks of 512 font IDs from 0x4000
                      FontCase{"Japanese", 0x4000, true, {"SoTextFont 16384", "SoTextCharSet 0x13A40000"}},
                      FontCase{"JapaneseLast", 0x41FF, true, {"SoTextFont 16895", "SoTextCharSet 0x13A40000"}},
                      FontCase{"TradChinese", 0x4200, true, {"SoTextFont 16896", "SoTextCharSet 0x13B60000"}},
                      FontCase{"Korean", 0x4400, true, {"SoTextFont 17408", "SoTextCharSet 0x13B50000"}},
                      FontCase{"Arabic", 0x4600, true, {"SoTextFont 17920", "SoTextCharSet 0x14E80100"}},
                      FontCase{"Hebrew", 0x4800, true, {"SoTextFont 18432", "SoTextCharSet 0x14E70100"}},
                      FontCase{"Greek", 0x4A10, true, {"SoTextFont 18960", "SoTextCharSet 0x14E50100"}},
                      FontCase{"Script9", 0x5000, true, {"SoTextFont 20480", "SoTextCharSet 0x10000100"}},
                      FontCase{"SimpChinese", 0x7000, true, {"SoTextFont 28672", "SoTextCharSet 0x13A80000"}},
                      FontCase{"SimpChineseLast", 0x71FF, true, {"SoTextFont 29183", "SoTextCharSet 0x13A80000"}},
                      FontCase{"Script26", 0x7200, true, {"SoTextFont 29184", "SoTextCharSet 0x10000100"}},
                      FontCase{"Highest", 0xFFFF, true, {"SoTextFont 65535", "SoTextCharSet 0x10000100"}}),
    [](const ::testing::TestParamInfo<FontCase> &info) { return std::string(info.param.name); });

// Of the twelve bytes seven come through. Bytes below 0x20 and 0x7F are dropped, and 0xD0 is
// replaced by a hyphen, 45; 0x20, 0x7E and the tested bytes from 0x80 up pass as they are.
TEST(TextCharacters, SingleByteFilter) {
  PictBuilder b = PictBuilder::Picture(1);
  AddLongText(b, 10, 10, {0x41, 0x0D, 0x09, 0x7F, 0xD0, 0xA5, 0x00, 0x1F, 0x20, 0xFF, 0x80, 0x7E});
  b.End();
  EXPECT_EQ(Starting(DrawnLinesOf(b), "SoTextChar "),
            (std::vector<std::string>{"SoTextChar 65", "SoTextChar 45", "SoTextChar 165", "SoTextChar 32",
                                      "SoTextChar 255", "SoTextChar 128", "SoTextChar 126"}));
}

// Double-byte fonts send big-endian words, unfiltered, whether or not the
// font table knows the font.
TEST(TextCharacters, DoubleByteWords) {
  // The font ID alone decides that text is read in pairs; the font table only decides whether the
  // font is selected. 0x82 and 0xA0 give 0x82A0 = 33440, and 0x00 with 0x0D arrives as 13, which
  // the single-byte filter would have dropped.
  for (bool known : {true, false}) {
    PictBuilder b = PictBuilder::Picture(2);
    if (known) AddFontName(b, 0x4000, "Osaka");
    b.Op(0x03).Word(0x4000);
    AddLongText(b, 10, 10, {0x82, 0xA0, 0x88, 0x9F, 0x00, 0x0D});
    b.End();
    EXPECT_EQ(Starting(DrawnLinesOf(b), "SoTextChar "),
              (std::vector<std::string>{"SoTextChar 33440", "SoTextChar 34975", "SoTextChar 13"}))
        << "known " << known;
  }
}

// A double-byte run with an odd count sends count / 2 characters; its last
// byte is consumed (in version 1 by the run, in version 2 by the word
// alignment), so the rectangle behind it is read whole.
TEST(TextCharacters, OddDoubleByteCountConsumesItsLastByte) {
  for (int version : {1, 2}) {
    PictBuilder b = PictBuilder::Picture(version);
    b.Op(0x03).Word(0x4000);
    // Three bytes make one character, 0x1234 = 4660. The odd byte is 0x30, which is the FrameRect
    // opcode, so if version 1 left it unread it would start a rectangle from the wrong bytes.
    AddLongText(b, 10, 10, {0x12, 0x34, 0x30});
    b.Op(0x30).Rect(10, 20, 30, 40);
    b.End();
    std::vector<std::string> lines = DrawnLinesOf(b);
    EXPECT_EQ(Starting(lines, "SoTextChar "), (std::vector<std::string>{"SoTextChar 4660"})) << "version " << version;
    EXPECT_EQ(Starting(lines, "SoDrawObject DrawObjRectangle"),
              (std::vector<std::string>{"SoDrawObject DrawObjRectangle {left=20 top=10 right=40 bottom=30}"}))
        << "version " << version;
    EXPECT_EQ(Starting(lines, "SoBreak"), (std::vector<std::string>{kBreak, kBreak, kEnd})) << "version " << version;
  }
}

// DHText and DVText in a version 2 picture read the pad byte of an odd count
// as text: with count 3, four bytes; in version 1, three.
struct PadCase {
  int version;
  int opcode;
  std::vector<unsigned> bytes; // after the count, up to the next opcode
  std::vector<std::string> chars;
};

class TextPadByte : public ::testing::TestWithParam<PadCase> {};

TEST_P(TextPadByte, BelongsToTheTextInVersion2) {
  const PadCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(c.version);
  b.Op(c.opcode);
  // DHDVText has two deltas where the other two opcodes have one, so it needs one more byte before
  // the last delta and the count.
  if (c.opcode == 0x2B) b.Byte(1);
  b.Byte(1).Byte(3);
  for (unsigned byte : c.bytes) b.Byte(byte);
  b.Op(0x30).Rect(10, 20, 30, 40);
  b.End();
  std::vector<std::string> lines = DrawnLinesOf(b);
  EXPECT_EQ(Starting(lines, "SoTextChar "), c.chars);
  EXPECT_EQ(Starting(lines, "SoDrawObject DrawObjRectangle").size(), 1u);
  EXPECT_EQ(Starting(lines, "SoBreak"), (std::vector<std::string>{kBreak, kBreak, kEnd}));
}

const std::vector<std::string> kAbc = {"SoTextChar 97", "SoTextChar 98", "SoTextChar 99"};
const std::vector<std::string> kAbcd = {"SoTextChar 97", "SoTextChar 98", "SoTextChar 99", "SoTextChar 100"};

// In version 2, DHText and DVText have one delta, a count and three characters, five bytes in all,
// and the sixth is read as text: a 'd' there is sent as 100. DHDVText has 3 + 3 = 6 bytes, already
// even, so it stops at its count.
INSTANTIATE_TEST_SUITE_P(Pads, TextPadByte,
                         ::testing::Values(PadCase{1, 0x29, {'a', 'b', 'c'}, kAbc},
                                           PadCase{1, 0x2A, {'a', 'b', 'c'}, kAbc},
                                           PadCase{2, 0x29, {'a', 'b', 'c', 'd'}, kAbcd},
                                           PadCase{2, 0x2A, {'a', 'b', 'c', 'd'}, kAbcd},
                                           // a zero pad byte is dropped by the character filter
                                           PadCase{2, 0x29, {'a', 'b', 'c', 0}, kAbc},
                                           // DHDVText has three bytes before its text: no pad is read
                                           PadCase{2, 0x2B, {'a', 'b', 'c'}, kAbc},
                                           PadCase{1, 0x2B, {'a', 'b', 'c'}, kAbc}),
                         [](const ::testing::TestParamInfo<PadCase> &info) {
                           const PadCase &c = info.param;
                           std::string name = "V" + paramnames::Number(c.version) + "_" + paramnames::Hex(c.opcode) + "_";
                           // A byte outside a to z becomes "0", which keeps the name valid and
                           // tells the case with a zero pad from the one ending in 'd'. GoogleTest
                           // needs these names to be distinct.
                           for (unsigned byte : c.bytes) name += byte >= 'a' && byte <= 'z' ? std::string(1, char(byte)) : "0";
                           return name;
                         });

// The relative opcodes move from the origin of the run before (not from its
// end); the deltas are unsigned bytes.
TEST(TextOrigin, RelativeOpcodesMoveFromTheLastRun) {
  // The last byte of each relative opcode is its count, here zero. The baselines are 100, 100, 105
  // and 105 + 255 = 360, and a height of 20 gives the expected tops. A signed reading would turn
  // the delta 200 into -56 and 0xFF into -1.
  PictBuilder b = PictBuilder::Picture(2);
  AddLongText(b, 100, 20, {'a', 'b', 'c', 'd'});
  b.Op(0x29).Byte(200).Byte(0);        // DHText
  b.Op(0x2A).Byte(5).Byte(0);          // DVText
  b.Op(0x2B).Byte(1).Byte(0xFF).Byte(0); // DHDVText
  b.End();
  EXPECT_EQ(Starting(DrawnLinesOf(b), "SoDrawObject DrawObjTextOrigin"),
            (std::vector<std::string>{OriginLine(20, 80), OriginLine(220, 80), OriginLine(220, 85),
                                      OriginLine(221, 340)}));
}

// While a rotated-text comment is in force a run sends nothing but still
// moves the origin; the run after the comment ends moves from there.
class RotatedText : public ::testing::TestWithParam<int> {};

TEST_P(RotatedText, SuppressesRunsUnlessTheAngleIsWhole) {
  const int angle = GetParam();
  // In C++ the remainder takes the sign of the dividend, so -90 % 360 is -90; comparing with zero
  // handles both signs, and -720 counts as whole turns.
  const bool suppressed = angle % 360 != 0;
  for (int version : {1, 2}) {
    PictBuilder b = PictBuilder::Picture(version);
    // Comment kind 150 carries six bytes, with the angle in the middle word. The trailing bytes
    // are 0x30, the FrameRect opcode, so a comment that was not skipped to its full size would
    // show up in the trace. Kind 151 below ends the rotated text.
    b.Op(0xA1).Word(150).Word(6).Bytes({0, 0}).Word(angle).Bytes({0x30, 0x30});
    AddLongText(b, 50, 10, {'a', 'b', 'c'});
    b.Op(0xA0).Word(151);
    b.Op(0x29).Byte(5).Byte(1).Byte('x');
    b.End();
    std::vector<std::string> lines = DrawnLinesOf(b);
    // The second run starts at 10 + 5 = 15 whether or not the first was drawn. Suppression
    // therefore only removes the first origin and the first three characters from what is
    // expected.
    std::vector<std::string> origins = {OriginLine(10, 30), OriginLine(15, 30)};
    std::vector<std::string> chars = {"SoTextChar 97", "SoTextChar 98", "SoTextChar 99", "SoTextChar 120"};
    if (suppressed) {
      origins.erase(origins.begin());
      chars.erase(chars.begin(), chars.begin() + 3);
    }
    EXPECT_EQ(Starting(lines, "SoDrawObject DrawObjTextOrigin"), origins) << "version " << version;
    EXPECT_EQ(Starting(lines, "SoTextChar "), chars) << "version " << version;
    EXPECT_EQ(Starting(lines, "SoDrawObject DrawObjTextBegin").size(), origins.size());
    // A suppressed run still sends its break, so this list is the same for every angle; the two
    // comments add none.
    EXPECT_EQ(Starting(lines, "SoBreak"), (std::vector<std::string>{kBreak, kBreak, kEnd}));
    if (suppressed) {
      // the suppressed run's break comes right after the comment's nothing
      EXPECT_EQ(lines.front(), kBreak) << "version " << version;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Angles, RotatedText, ::testing::Values(90, -90, 45, 360, -720, 0),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "Angle" + paramnames::Number(info.param);
                         });

} // namespace
