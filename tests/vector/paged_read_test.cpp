// Faults found when the filter was driven as a paging host drives it: reads
// of one object each, checkpoints and returns to them. Each case is the
// picture as it was found and what it must draw.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filter_fixture.h"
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
// and the picture ended without drawing it. An opcode ends where its length
// says, counted from the start of its data.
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

} // namespace
