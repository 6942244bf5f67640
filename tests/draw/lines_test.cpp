// The line opcodes through the loaded filter: the objects of each opcode, the
// pen position they leave, and the dashed-line comments that suppress them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "support/draw_trace.h"

namespace {

// The number after the arrow is the host's answer to the break. With 0 the read call goes on, so a
// whole case is drawn in one stretch; the checkpoint test below answers 1 instead and stops after
// each opcode.
const char kBreak[] = "SoBreak 10 0 -> 0";
const char kEnd[] = "SoBreak 2 0 -> 1";

struct LineCase {
  const char *name;
  int version;
  std::function<void(PictBuilder &)> ops;
  // The test appends kEnd itself, so a case that listed it would expect it twice.
  std::vector<std::string> expected; // the drawn lines before the end break
};

class LineOpcodes : public ::testing::TestWithParam<LineCase> {};

TEST_P(LineOpcodes, SendTheirObjectsInOrder) {
  const LineCase &c = GetParam();
  PictBuilder b = PictBuilder::Picture(c.version);
  c.ops(b);
  b.End();
  // The parameter is const and shared, so the end break is added to a copy.
  std::vector<std::string> expected = c.expected;
  expected.push_back(kEnd);
  EXPECT_EQ(DrawnLinesOf(b), expected);
}

std::vector<LineCase> LineCases() {
  std::vector<LineCase> cases;
  // Both picture versions must give identical lines, hence one expected list for the two.
  for (int version : {1, 2}) {
    // Coordinates are stored vertical first: the words 10 20 30 40 become x1=20 y1=10 x2=40 y2=30.
    // The MoveTo after the line leaves the host's pen at its end.
    cases.push_back({"LineCarriesBothEnds", version,
                     [](PictBuilder &b) { b.Op(0x20).Word(10).Word(20).Word(30).Word(40); },
                     {"SoDrawObject DrawObjLine {x1=20 y1=10 x2=40 y2=30}", "SoDrawObject DrawObjMoveTo {x=40 y=30}",
                      kBreak}});
    // No opcode has moved the pen yet, so the line starts at 0,0. Its only data is the end point,
    // v=7 then h=-3.
    cases.push_back({"LineFromFirstStartsAtZero", version, [](PictBuilder &b) { b.Op(0x21).Word(7).Word(-3); },
                     {"SoDrawObject DrawObjMoveTo {x=0 y=0}", "SoDrawObject DrawObjLineTo {x=-3 y=7}",
                      "SoDrawObject DrawObjMoveTo {x=-3 y=7}", kBreak}});
    // The two delta bytes come horizontal first, unlike the words. 0xFF is -1 and 0x80 is -128, so
    // the end is x=50-1=49, y=100-128=-28.
    cases.push_back({"ShortLineDeltasAreSigned", version,
                     [](PictBuilder &b) { b.Op(0x22).Word(100).Word(50).Byte(0xFF).Byte(0x80); },
                     {"SoDrawObject DrawObjLine {x1=50 y1=100 x2=49 y2=-28}", "SoDrawObject DrawObjMoveTo {x=49 y=-28}",
                      kBreak}});
    cases.push_back({"ShortLineFromMovesFromThePen", version,
                     [](PictBuilder &b) {
                       b.Op(0x20).Word(1).Word(2).Word(3).Word(4);
                       // From the pen at x=4 y=3, the deltas 5 and 0xFE (-2) lead to x=9 y=1,
                       // where the next LineFrom has to start.
                       b.Op(0x23).Byte(5).Byte(0xFE);
                       b.Op(0x21).Word(-10).Word(-20);
                     },
                     {"SoDrawObject DrawObjLine {x1=2 y1=1 x2=4 y2=3}", "SoDrawObject DrawObjMoveTo {x=4 y=3}", kBreak,
                      "SoDrawObject DrawObjMoveTo {x=4 y=3}", "SoDrawObject DrawObjLineTo {x=9 y=1}",
                      "SoDrawObject DrawObjMoveTo {x=9 y=1}", kBreak, "SoDrawObject DrawObjMoveTo {x=9 y=1}",
                      "SoDrawObject DrawObjLineTo {x=-20 y=-10}", "SoDrawObject DrawObjMoveTo {x=-20 y=-10}",
                      kBreak}});
    // DashedLine (LongComment 180) suppresses all four opcodes; each still
    // reads exactly its data, so the opcodes behind them are found. After
    // DashedStop (ShortComment 181) a LineFrom starts where the pen stood
    // before the suppressed lines.
    cases.push_back({"DashedLineSuppressesAndKeepsThePen", version,
                     [](PictBuilder &b) {
                       b.Op(0x20).Word(1).Word(2).Word(3).Word(4);
                       // The comment carries 4 data bytes that must be skipped for the next opcode
                       // to be found.
                       b.Op(0xA1).Word(180).Word(4).Bytes({1, 2, 3, 4});
                       // Had the suppressed lines moved the pen, it would go through 60,60, then
                       // 70,70, then 81,81 to 90,90. The final MoveTo to x=4 y=3 shows that it did
                       // not. Each of the four still yields its break, while the two comments add
                       // none.
                       b.Op(0x20).Word(50).Word(50).Word(60).Word(60);
                       b.Op(0x21).Word(70).Word(70);
                       b.Op(0x22).Word(80).Word(80).Byte(1).Byte(1);
                       b.Op(0x23).Byte(9).Byte(9);
                       b.Op(0xA0).Word(181);
                       b.Op(0x21).Word(5).Word(6);
                     },
                     {"SoDrawObject DrawObjLine {x1=2 y1=1 x2=4 y2=3}", "SoDrawObject DrawObjMoveTo {x=4 y=3}", kBreak,
                      kBreak, kBreak, kBreak, kBreak, "SoDrawObject DrawObjMoveTo {x=4 y=3}",
                      "SoDrawObject DrawObjLineTo {x=6 y=5}", "SoDrawObject DrawObjMoveTo {x=6 y=5}", kBreak}});
  }
  return cases;
}

INSTANTIATE_TEST_SUITE_P(Lines, LineOpcodes, ::testing::ValuesIn(LineCases()),
                         [](const ::testing::TestParamInfo<LineCase> &info) {
                           // Each name occurs once per version, and gtest needs unique test names,
                           // so the version is appended, as in LineCarriesBothEndsV1.
                           return std::string(info.param.name) + "V" + std::to_string(info.param.version);
                         });

// The pen position is in the save block: a LineFrom in a later read call, and
// one read again after a return to a checkpoint, start from it.
TEST(LinePenPosition, SurvivesReadCallsAndCheckpoints) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x20).Word(10).Word(20).Word(30).Word(40);
  b.Op(0x21).Word(1).Word(2);
  b.Op(0x23).Byte(1).Byte(1);
  b.End();
  pfhost::Recorder recorder;
  // Answering 1 to every break ends each Read after a single opcode, which lets the checkpoint
  // fall exactly between two lines.
  recorder.breakRule = [](int32_t, uint64_t) { return 1; };
  pfhost::MemoryFile file(b.bytes);
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(PF_FILE_PICT), 0);
  doc.Section();
  recorder.readCall = 1;
  doc.Read(); // the Line
  // The pen stands at x=40 y=30 here.
  pfhost::Checkpoint afterLine = doc.Take();
  recorder.readCall = 2;
  doc.Read(); // the LineFrom
  recorder.readCall = 3;
  doc.Read(); // the ShortLineFrom
  // By now the pen is at x=3 y=2. Unless the return restores it, the repeated LineFrom would start
  // there instead of at x=40 y=30.
  doc.ReturnTo(afterLine);
  recorder.readCall = 4;
  doc.Read(); // the LineFrom again
  // The last Read stops after the LineFrom, so the end of the picture is not reached and no end
  // break is expected.
  doc.Finish();

  std::vector<std::string> lines = DrawnLines(recorder.events);
  const std::vector<std::string> lineFrom = {"SoDrawObject DrawObjMoveTo {x=40 y=30}",
                                             "SoDrawObject DrawObjLineTo {x=2 y=1}",
                                             "SoDrawObject DrawObjMoveTo {x=2 y=1}", "SoBreak 10 0 -> 1"};
  std::vector<std::string> expected = {"SoDrawObject DrawObjLine {x1=20 y1=10 x2=40 y2=30}",
                                       "SoDrawObject DrawObjMoveTo {x=40 y=30}", "SoBreak 10 0 -> 1"};
  expected.insert(expected.end(), lineFrom.begin(), lineFrom.end());
  expected.insert(expected.end(), {"SoDrawObject DrawObjMoveTo {x=2 y=1}", "SoDrawObject DrawObjLineTo {x=3 y=2}",
                                   "SoDrawObject DrawObjMoveTo {x=3 y=2}", "SoBreak 10 0 -> 1"});
  // The repeated LineFrom must match its first reading line for line, starting MoveTo included.
  expected.insert(expected.end(), lineFrom.begin(), lineFrom.end());
  EXPECT_EQ(lines, expected);
}

} // namespace
