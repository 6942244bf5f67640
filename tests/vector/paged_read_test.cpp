// Faults found when the filter was driven as a paging host drives it: reads
// of one object each, checkpoints and returns to them. Each case is the
// picture as it was found and what it must draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/host_model.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"

namespace {

std::vector<std::string> RectanglesOf(const std::vector<pfhost::Event> &events, size_t from = 0) {
  std::vector<std::string> out;
  for (size_t i = from; i < events.size(); ++i)
    if (events[i].routine == SO_DRAW_OBJECT && events[i].code == DrawObjRectangle) out.push_back(events[i].Line());
  return out;
}

// Found with a picture whose data ended without an end opcode: once a read
// had found the end, a return to a checkpoint taken before it read nothing.
TEST(PagedRead, ReturnToACheckpointBeforeTheEndReadsOn) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x30).Rect(10, 10, 20, 20).Op(0x30).Rect(30, 30, 40, 40).Op(0x30).Rect(50, 50, 60, 60);
  // no end opcode: the data simply ends
  OpenedDocument opened(b.bytes, PF_FILE_PICT);
  ASSERT_TRUE(opened.ready);
  pfhost::Document &doc = opened.doc;
  std::vector<pfhost::Checkpoint> checkpoints{doc.Take()};
  for (int call = 0; call < 5; ++call) {
    opened.recorder.StartCall();
    doc.Read();
    checkpoints.push_back(doc.Take());
  }
  std::vector<std::string> all = RectanglesOf(opened.recorder.events);
  ASSERT_EQ(all.size(), 3u);
  ASSERT_GE(opened.recorder.abortCount, 1u) << "the data must have ended";

  // Back to the checkpoint after the first rectangle: the other two again.
  doc.ReturnTo(checkpoints[1]);
  size_t before = opened.recorder.events.size();
  for (int call = 0; call < 4; ++call) {
    opened.recorder.StartCall();
    doc.Read();
  }
  EXPECT_EQ(RectanglesOf(opened.recorder.events, before), std::vector<std::string>(all.begin() + 1, all.end()));

  // A return to the checkpoint taken after the end still reads nothing.
  doc.ReturnTo(checkpoints.back());
  before = opened.recorder.events.size();
  opened.recorder.StartCall();
  doc.Read();
  EXPECT_TRUE(RectanglesOf(opened.recorder.events, before).empty());
  doc.Finish();
}

// Found with a TextBegin comment of length 0 and a clip of size 4: the
// handler had read 4 or 10 bytes, so the FrameRect behind was taken as data
// and the picture ended without drawing it. Later, clips of size 0 and 1
// moved the reader back by 2 and 1 bytes. An opcode ends where its length
// says, counted from the start of its data, and never before its size word.
TEST(PagedRead, ShortCommentAndClipLengthsEndWhereTheySay) {
  struct Case {
    const char *name;
    std::vector<int> words; // the opcode's words, opcode first
    bool clipSent;
  };
  const Case cases[] = {
      {"TextBegin of length 0", {0x00A1, 0x0096, 0x0000}, false},
      {"TextBegin of length 2", {0x00A1, 0x0096, 0x0002, 0x0000}, false},
      {"TextBegin of length 4", {0x00A1, 0x0096, 0x0004, 0x0000, 0x0000}, false},
      {"clip of size 4", {0x0001, 0x0004, 0x0000}, false},
      {"clip of size 2", {0x0001, 0x0002}, false},
      {"clip of size 1", {0x0001, 0x0001}, false},
      {"clip of size 0", {0x0001, 0x0000}, false},
      {"clip of size 10", {0x0001, 0x000A, 0, 0, 100, 200}, true},
  };
  for (const Case &c : cases) {
    PictBuilder b = PictBuilder::Picture(2);
    for (int w : c.words) b.Word(w);
    b.Op(0x30).Rect(10, 20, 30, 40).End();
    std::vector<std::string> lines = OpcodeLines(b.bytes);
    std::vector<std::string> want;
    if (c.clipSent)
      want = {"SoDrawObject DrawObjClipBegin {size=24 left=0 top=0 right=200 bottom=100 reserved=0}",
              "SoDrawObject DrawObjRectangle {left=0 top=0 right=200 bottom=100}", "SoDrawObject DrawObjClipEnd -",
              "SoDrawAttr DrawAttrClipMode {mode=1}"};
    want.push_back("SoDrawAttr DrawAttrBrush {style=1 color=0x00000000 handle=0}");
    want.push_back("SoDrawObject DrawObjRectangle {left=20 top=10 right=40 bottom=30}");
    want.push_back("SoBreak 10 0 -> 0");
    EXPECT_EQ(lines, want) << c.name << "\n" << JoinLines(lines);
  }
}

// The objects a drawing host ends up with, read straight and read with every
// break answered 1.
struct TwoReads {
  std::vector<std::string> straight, paused;
  explicit TwoReads(const std::vector<uint8_t> &bytes)
      : straight(hostmodel::StraightRead(Filter(), bytes, PF_FILE_PICT)),
        paused(hostmodel::PausedRead(Filter(), bytes, PF_FILE_PICT)) {}
};

// Found with the pen of an all-zero pen pattern, which goes out in the
// background colour: the restore at the start of the next call sent the
// pen in penColor again, so with every break answered 1 the second line was
// black. Several real pictures carry this pattern.
TEST(PagedRead, PenOfAnAllZeroPatternLastsBeyondTheCall) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x07).Word(3).Word(3).Op(0x09).Fill(8, 0x00);
  b.Op(0x20).Word(10).Word(10).Word(10).Word(90).Op(0x20).Word(20).Word(10).Word(20).Word(90).End();
  TwoReads reads(b.bytes);
  ASSERT_EQ(reads.straight.size(), 2u);
  for (const std::string &line : reads.straight)
    EXPECT_NE(line.find("pen=6,3,3,16777215 "), std::string::npos) << "a white pen of size 3: " << line;
  EXPECT_EQ(reads.paused, reads.straight) << hostmodel::FirstDifference(reads.straight, reads.paused);
}

// The same for the brushes a pixel pattern leaves: a pixel-map pen pattern
// (brush style 8, the pattern's embedded object) and an RGB fill pattern in
// its own colour were rebuilt from the save block by the next call.
TEST(PagedRead, BrushesOfPixelPatternsLastBeyondTheCall) {
  PictBuilder pixmap = PictBuilder::Picture(2);
  // PnPixPat of pattern type 1: an 8 x 8 pixel map of 8 bits, one colour.
  pixmap.Op(0x13).Word(1).Fill(8, 0xAA).Word(0x8008).Rect(0, 0, 8, 8);
  pixmap.Word(0).Word(0).Long(0).Long(0x00480000).Long(0x00480000).Word(0).Word(8).Word(1).Word(8);
  pixmap.Long(0).Long(0).Long(0).Long(0).Word(0).Word(0);
  pixmap.Word(0).Word(0xFFFF).Word(0).Word(0);
  pixmap.Fill(64, 0);
  pixmap.Op(0x31).Rect(0, 0, 10, 10).Op(0x51).Rect(10, 10, 20, 20).End();
  TwoReads a(pixmap.bytes);
  ASSERT_EQ(a.straight.size(), 2u);
  for (const std::string &line : a.straight)
    EXPECT_NE(line.find("brush=8,"), std::string::npos) << "painted with the pixel pattern: " << line;
  EXPECT_EQ(a.paused, a.straight) << hostmodel::FirstDifference(a.straight, a.paused);

  PictBuilder rgb = PictBuilder::Picture(2);
  // FillPixPat of pattern type 2: a one-bit pattern in an RGB colour.
  rgb.Op(0x14).Word(2).Fill(8, 0x55).Word(0x1200).Word(0x3400).Word(0x5600);
  rgb.Op(0x34).Rect(0, 0, 10, 10).Op(0x54).Rect(10, 10, 20, 20).End();
  TwoReads c(rgb.bytes);
  ASSERT_EQ(c.straight.size(), 2u);
  for (const std::string &line : c.straight)
    EXPECT_NE(line.find("brush=3,563412,pattern"), std::string::npos) << "filled in the pattern's colour: " << line;
  EXPECT_EQ(c.paused, c.straight) << hostmodel::FirstDifference(c.straight, c.paused);
}

// Found with a host that went back: the restore found the origin in its
// history but never sent it, and never sent the clip in force at the
// checkpoint. FrameRect A, FrameRect B, Origin 10,10, a clip, FrameRect C;
// a checkpoint after A, a return after C: B was drawn with the later origin
// and clip.
TEST(PagedRead, ReturnPutsTheHostsOriginAndClipBack) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 100, 200);
  b.Op(0x01).Word(10).Rect(0, 0, 100, 200);
  b.Op(0x30).Rect(1, 1, 5, 5).Op(0x30).Rect(11, 11, 15, 15);
  b.Op(0x0C).Word(10).Word(10).Op(0x01).Word(10).Rect(20, 20, 60, 60);
  b.Op(0x30).Rect(21, 21, 25, 25).End();

  std::vector<std::string> straight = hostmodel::StraightRead(Filter(), b.bytes, PF_FILE_PICT);
  ASSERT_EQ(straight.size(), 3u);
  EXPECT_NE(straight[1].find("origin=0,0 clip=777:0,0,200,100 mode 1"), std::string::npos) << straight[1];
  EXPECT_NE(straight[2].find("origin=-10,-10 clip=777:20,20,60,60 mode 1"), std::string::npos) << straight[2];

  // Checkpoints after each call; after C, back to the one after A.
  hostmodel::Returns back;
  back.every = 3;
  back.distances = {2};
  back.afterEnd = {};
  hostmodel::PagedResult paged = hostmodel::PagedRead(Filter(), b.bytes, PF_FILE_PICT, back);
  EXPECT_EQ(paged.returns, 1u);
  EXPECT_EQ(paged.drawn, straight) << hostmodel::FirstDifference(straight, paged.drawn);
}

// Found with text in a font the table does not know and a text size of 0:
// such a run sends neither, and is drawn in the font and height the host was
// last sent. A host that went back from behind a later run held that run's
// font and height instead.
TEST(PagedRead, ReturnPutsTheHostsFontAndTextHeightBack) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x03).Word(3).Op(0x0D).Word(12).Op(0x28).Word(10).Word(10).Byte(1).Byte('a');
  b.Op(0x03).Word(999).Op(0x0D).Word(0).Op(0x28).Word(20).Word(10).Byte(1).Byte('b');
  b.Op(0x03).Word(4).Op(0x0D).Word(18).Op(0x28).Word(30).Word(10).Byte(1).Byte('c');
  b.End();
  std::vector<std::string> straight = hostmodel::StraightRead(Filter(), b.bytes, PF_FILE_PICT);
  ASSERT_EQ(straight.size(), 3u);
  EXPECT_NE(straight[1].find("font=3(Geneva) height=12 "), std::string::npos) << straight[1];
  // To the end, then back to the checkpoint after the first run.
  hostmodel::Returns back;
  back.every = 0;
  back.afterEnd = {2};
  hostmodel::PagedResult paged = hostmodel::PagedRead(Filter(), b.bytes, PF_FILE_PICT, back);
  EXPECT_EQ(paged.returns, 1u);
  EXPECT_EQ(paged.drawn, straight) << hostmodel::FirstDifference(straight, paged.drawn);
}

} // namespace
