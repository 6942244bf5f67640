// The font name opcode ends where its length says, for a new font and for a
// known one: the font list is not restored by a checkpoint, so both must
// come out behind the same byte.
#include <gtest/gtest.h>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace {

std::vector<std::string> FontEntriesAndObjects(const TraceRun &run) {
  std::vector<std::string> lines;
  for (const pfhost::Event &e : run.Events())
    if (e.routine == SO_FONT_TABLE_ENTRY && e.args.size() == 2 && e.args[0] >= 0x100) lines.push_back(e.Line());
    else if (e.routine == SO_DRAW_OBJECT && e.code == DrawObjEllipse) lines.push_back(e.Line());
  return lines;
}

TEST(FontName, ANameLongerThanItsLengthIsCutAtTheLength) {
  // The length covers the ID, the length byte and two letters; the name
  // claims five. The bytes behind the length are the next opcode.
  PictBuilder b = PictBuilder::Picture(1);
  b.Op(0x2C).Word(2 + 1 + 2).Word(0x0123).Byte(5).Bytes({'H', 'e'});
  b.Op(0x50).Rect(1, 2, 3, 4);
  TraceRun run = RunBytes(b.End().bytes, PF_FILE_PICT);
  EXPECT_EQ(FontEntriesAndObjects(run),
            (std::vector<std::string>{"SoFontTableEntry 291 2 \"He\"",
                                      "SoDrawObject DrawObjEllipse {left=2 top=1 right=4 bottom=3}"}));
}

TEST(FontName, ALengthCoveringOnlyTheIdGivesAnEmptyName) {
  PictBuilder b = PictBuilder::Picture(1);
  b.Op(0x2C).Word(2).Word(0x0124);
  b.Op(0x50).Rect(1, 2, 3, 4);
  TraceRun run = RunBytes(b.End().bytes, PF_FILE_PICT);
  EXPECT_EQ(FontEntriesAndObjects(run),
            (std::vector<std::string>{"SoFontTableEntry 292 2 \"\"",
                                      "SoDrawObject DrawObjEllipse {left=2 top=1 right=4 bottom=3}"}));
}

TEST(FontName, PaddingBehindTheNameIsPassedOverForNewAndKnownFonts) {
  PictBuilder b = PictBuilder::Picture(1);
  for (int twice = 0; twice < 2; ++twice) {
    b.Op(0x2C).Word(2 + 1 + 3 + 9).Word(0x0125).Byte(3).Bytes({'A', 'b', 'c'});
    b.Byte(0x50).Rect(9, 9, 9, 9); // padding shaped like an oval opcode
  }
  b.Op(0x50).Rect(1, 2, 3, 4);
  TraceRun run = RunBytes(b.End().bytes, PF_FILE_PICT);
  EXPECT_EQ(FontEntriesAndObjects(run),
            (std::vector<std::string>{"SoFontTableEntry 293 2 \"Abc\"",
                                      "SoDrawObject DrawObjEllipse {left=2 top=1 right=4 bottom=3}"}));
}

} // namespace
