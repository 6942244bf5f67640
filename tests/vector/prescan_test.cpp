// The pre-scan at section start: the frame corrected by an early clip, the
// background pattern and the first foreground colour, and the reader back
// where it began.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace {

std::string DrawingHeader(const std::vector<uint8_t> &bytes, TraceRun *out = nullptr) {
  TraceRun run = RunBytes(bytes, PF_FILE_PICT);
  std::string found;
  for (const std::string &line : run.Lines())
    if (line.rfind("SoDrawingHeader", 0) == 0) found = line;
  if (out) *out = std::move(run);
  return found;
}

std::string Brush(const std::string &header) {
  size_t at = header.find("brushStyle=");
  return at == std::string::npos ? "" : header.substr(at, header.size() - at - 1);
}

std::string Frame(const std::string &header) {
  size_t from = header.find("left=");
  size_t to = header.find(" unitsX");
  return from == std::string::npos || to == std::string::npos ? "" : header.substr(from, to - from);
}

PictBuilder &BkPat(PictBuilder &b) { return b.Op(0x02).Bytes({0x0F, 0xF0, 0, 0xFF, 1, 2, 3, 4}); }

TEST(Prescan, NoBackgroundPatternBeforeDrawingGivesSolidWhite) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x30).Rect(1, 2, 3, 4);
  BkPat(b).End();
  EXPECT_EQ(Brush(DrawingHeader(b.bytes)), "brushStyle=0 brushColor=0x00FFFFFF brushHandle=0");
}

TEST(Prescan, OnlyTheFirstTenOpcodesAreLookedAt) {
  // The version and header opcodes are the first two.
  for (int nops : {7, 8}) {
    SCOPED_TRACE(nops);
    PictBuilder b = PictBuilder::Picture(2);
    for (int i = 0; i < nops; ++i) b.Op(0x00);
    BkPat(b).End();
    TraceRun run;
    std::string header = DrawingHeader(b.bytes, &run);
    if (nops == 7) {
      EXPECT_EQ(Brush(header), "brushStyle=3 brushColor=0x00000000 brushHandle=1");
      ASSERT_FALSE(run.recorder->patterns.empty());
      EXPECT_EQ(run.recorder->patterns[0].rows[0], 0xFFF0); // the inverted first byte
    } else {
      EXPECT_EQ(Brush(header), "brushStyle=0 brushColor=0x00FFFFFF brushHandle=0");
    }
  }
}

TEST(Prescan, BackgroundTakesTheForegroundColourInForce) {
  PictBuilder before = PictBuilder::Picture(2);
  before.Op(0x0E).Long(205);
  BkPat(before).End();
  EXPECT_EQ(Brush(DrawingHeader(before.bytes)), "brushStyle=3 brushColor=0x000608DD brushHandle=1");

  PictBuilder after = PictBuilder::Picture(2);
  BkPat(after);
  after.Op(0x1A).Word(0xFFFF).Word(0).Word(0).End();
  EXPECT_EQ(Brush(DrawingHeader(after.bytes)), "brushStyle=3 brushColor=0x00000000 brushHandle=1");

  // The colour found is the one the first call restores.
  PictBuilder rgb = PictBuilder::Picture(2);
  rgb.Op(0x1A).Word(0x1200).Word(0x3400).Word(0x5600);
  BkPat(rgb).End();
  EXPECT_EQ(Brush(DrawingHeader(rgb.bytes)), "brushStyle=3 brushColor=0x00563412 brushHandle=1");
}

TEST(Prescan, ClipOutsideTheFrameMovesItsEdges) {
  struct Case {
    int top, left, bottom, right;
    const char *frame;
  } cases[] = {
      {0, 0, 100, 100, "left=0 top=0 right=100 bottom=100"},
      {250, 0, 260, 100, "left=0 top=200 right=100 bottom=300"},
      {0, 250, 100, 260, "left=200 top=0 right=300 bottom=100"},
      {150, 150, 200, 200, "left=200 top=200 right=300 bottom=300"}, // touching: overlapping
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.frame);
    PictBuilder b = PictBuilder::Picture(2, 200, 200, 300, 300);
    b.Op(0x01).Word(10).Rect(c.top, c.left, c.bottom, c.right);
    b.Op(0x30).Rect(210, 210, 220, 220).End();
    EXPECT_EQ(Frame(DrawingHeader(b.bytes)), c.frame);
  }
}

// Found with a clip of size 2 whose next opcodes' bytes read as the box
// 500, 500, 600, 600: the pre-scan took a box from every clip and moved the
// frame there, while the loop ends such a clip where its size says and
// sends none. Sizes 0 and 1 moved the loop's reader back; in a version 1
// picture a clip of size 1 then read its own size's low byte as another
// clip. A clip too small for its box must move nothing, and both walks go
// on behind its size.
TEST(Prescan, ClipTooSmallForItsBoxIsFramedAsTheLoopFramesIt) {
  struct Case {
    int version, size;
  } cases[] = {{2, 0}, {2, 1}, {2, 2}, {2, 4}, {2, 8}, {1, 0}, {1, 1}, {1, 2}, {1, 5}};
  for (const Case &c : cases) {
    SCOPED_TRACE("version " + std::to_string(c.version) + ", clip of size " + std::to_string(c.size));
    PictBuilder b = PictBuilder::Picture(c.version);
    b.Op(0x01).Word(c.size).Fill(c.size > 2 ? static_cast<size_t>(c.size - 2) : 0);
    // Opcode 0x01F4 with two bytes of data, then 0x0258 with four.
    if (c.version == 2) b.Word(0x01F4).Word(0x01F4).Word(0x0258).Word(0x0258).Word(0);
    b.Op(0x31).Rect(10, 20, 30, 40).End();
    TraceRun run;
    EXPECT_EQ(Frame(DrawingHeader(b.bytes, &run)), "left=0 top=0 right=200 bottom=100");
    std::vector<std::string> lines = run.Lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SoDrawObject DrawObjRectangle {left=20 top=10 right=40 bottom=30}"),
              1);
    EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                            [](const std::string &l) { return l.rfind("SoDrawObject DrawObjClipBegin", 0) == 0; }),
              0);
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "SoAbort 9"), 0);
  }
}

TEST(Prescan, ReaderIsBackAtTheStartAlsoBeyondItsBuffer) {
  // A long comment carries the walk past the reader's buffer before the
  // background pattern; the loop then reads everything from the start.
  PictBuilder far = PictBuilder::Picture(2);
  far.Op(0xA1).Word(100).Word(6000).Fill(6000, 0x30);
  BkPat(far);
  far.Op(0x30).Rect(5, 6, 7, 8).End();
  TraceRun run;
  std::string header = DrawingHeader(far.bytes, &run);
  EXPECT_EQ(Brush(header), "brushStyle=3 brushColor=0x00000000 brushHandle=1");
  auto lines = run.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SoDrawObject DrawObjRectangle {left=6 top=5 right=8 bottom=7}"),
            lines.end());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), "SoAbort 9"), 0);
}

TEST(Prescan, ReservedOpcodeReadsNoLengthHere) {
  // 0x0024 carries a length word in the loop; the pre-scan takes that word
  // (0x0002) for the next opcode, a BkPat whose bytes begin F0 0F.
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x24).Word(2).Bytes({0xF0, 0x0F});
  b.Op(0x30).Rect(1, 2, 3, 4).End();
  TraceRun run;
  std::string header = DrawingHeader(b.bytes, &run);
  EXPECT_EQ(Brush(header), "brushStyle=3 brushColor=0x00000000 brushHandle=1");
  ASSERT_FALSE(run.recorder->patterns.empty());
  EXPECT_EQ(run.recorder->patterns[0].rows[0], 0xFF0F);
  EXPECT_EQ(run.recorder->patterns[0].rows[1], 0xFFF0);
  auto lines = run.Lines();
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}"),
            lines.end());
}

} // namespace
