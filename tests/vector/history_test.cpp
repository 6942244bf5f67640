// Reading a picture in many calls, with checkpoints and returns to them,
// gives the same drawing as reading it in one; the attribute history finds
// the state of each position and does not grow when a stretch is re-read.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/instance.h"
#include "pictfilter/heap.h"
#include "support/draw_trace.h"
#include "support/filter_fixture.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"

namespace {

// A picture whose shapes depend on state kept in the save block (pen size,
// colours, patterns, the last rectangle) and in the history (background,
// oval size, hilite colour, origin, text ratio, space extra).
std::vector<uint8_t> StatefulPicture() {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x0B).Word(4).Word(6).Op(0x40).Rect(0, 0, 50, 50);
  b.Op(0x0F).Long(205).Op(0x52).Rect(1, 1, 9, 9);
  b.Op(0x0E).Long(409).Op(0x07).Word(3).Word(3).Op(0x49);
  b.Op(0x1D).Word(0x1100).Word(0x2200).Word(0x3300).Op(0x1C).Op(0x3B);
  b.Op(0x09).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}).Op(0x39);
  b.Op(0x0B).Word(10).Word(12).Op(0x1B).Word(0x8000).Word(0x8000).Word(0x8000).Op(0x4A);
  b.Op(0x0C).Word(5).Word(5).Op(0x0A).Fill(8, 0x0F).Op(0x44).Rect(5, 5, 25, 35);
  b.Op(0x1E).Op(0x1C).Op(0x53).Rect(2, 2, 4, 4).Op(0x0F).Long(30).Op(0x6A).Word(0).Word(90);
  b.End();
  return b.bytes;
}

bool IsRestoreOrBreak(const pfhost::Event &e) { return e.routine == SO_BREAK; }

// The drawing lines of a run, each call's restore dropped.
std::vector<std::string> DrawingLines(const pfhost::Recorder &recorder) {
  std::vector<std::string> lines;
  uint32_t call = 0;
  size_t inCall = 0;
  for (const pfhost::Event &e : recorder.events) {
    if (e.readCall == 0) continue;
    if (e.readCall != call) {
      call = e.readCall;
      inCall = 0;
    }
    if (inCall++ < kRestoreLines) continue;
    if (IsRestoreOrBreak(e)) continue;
    lines.push_back(e.Line());
  }
  return lines;
}

// The line with the digits after "handle=" and "-> " replaced by H.
std::string WithoutHandles(const std::string &line) {
  std::string out;
  for (size_t i = 0; i < line.size();) {
    bool marker = line.compare(i, 7, "handle=") == 0 || line.compare(i, 3, "-> ") == 0;
    if (!marker) {
      out += line[i++];
      continue;
    }
    size_t length = line[i] == 'h' ? 7 : 3;
    out += line.substr(i, length) + "H";
    i += length;
    while (i < line.size() && line[i] >= '0' && line[i] <= '9') ++i;
  }
  return out;
}

// The history counts of the instance, read from inside.
std::vector<uint32_t> HistoryCounts(pfhost::Document &doc) {
  const PictState &state = doc.instance()->state;
  return std::vector<uint32_t>(state.historyCount, state.historyCount + kHistoryTableCount);
}

TEST(Checkpoints, ManyCallsGiveTheSameDrawingAsOne) {
  std::vector<uint8_t> bytes = StatefulPicture();
  pfhost::MemoryFile oneFile(bytes);
  pfhost::Recorder one;
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  RunDocument(Filter(), oneFile.file(), &one, options);

  pfhost::MemoryFile manyFile(bytes);
  pfhost::Recorder many;
  many.breakRule = [](int32_t, uint64_t) { return 1; };
  RunDocument(Filter(), manyFile.file(), &many, options);

  std::vector<std::string> expected = DrawingLines(one);
  ASSERT_GT(expected.size(), 30u);
  EXPECT_EQ(DrawingLines(many), expected);
}

// Reads every call, keeps a checkpoint at each pause, and after each third
// call goes back two checkpoints and reads that stretch again: every object
// read again matches the first reading, with the attributes in force, and the
// history counts do not change while a stretch is read again.
TEST(Checkpoints, ReturningToEarlierCheckpointsRepeatsTheSameCalls) {
  OpenedDocument opened(StatefulPicture(), PF_FILE_PICT);
  ASSERT_TRUE(opened.ready);
  pfhost::Recorder &recorder = opened.recorder;
  pfhost::Document &doc = opened.doc;

  std::vector<pfhost::Checkpoint> checkpoints;
  std::vector<std::vector<std::string>> firstReading; // the lines of each call, by checkpoint
  auto readOnce = [&]() {
    size_t before = recorder.events.size();
    recorder.StartCall();
    recorder.readCall++;
    doc.Read();
    // The host hands out a new handle for each pattern it registers; the
    // handle is not the filter's to repeat.
    // The restore at the start of a call read again also puts back what the
    // host held at the checkpoint; what the call reads after it repeats.
    std::vector<pfhost::Event> call(recorder.events.begin() + static_cast<std::ptrdiff_t>(before),
                                    recorder.events.end());
    std::vector<std::string> lines;
    for (const pfhost::Event *e : DrawnEvents(call)) lines.push_back(WithoutHandles(e->Line()));
    return lines;
  };
  checkpoints.push_back(doc.Take());
  for (int guard = 0; guard < 64; ++guard) {
    std::vector<std::string> lines = readOnce();
    firstReading.push_back(lines);
    if (recorder.endBreakStopped) break;
    checkpoints.push_back(doc.Take());
    size_t n = checkpoints.size();
    if (n >= 3 && n % 3 == 0) {
      std::vector<uint32_t> counts = HistoryCounts(doc);
      for (size_t k = n - 3; k < n - 1; ++k) {
        doc.ReturnTo(checkpoints[k]);
        EXPECT_EQ(readOnce(), firstReading[k]) << "call from checkpoint " << k;
      }
      EXPECT_EQ(HistoryCounts(doc), counts);
      doc.ReturnTo(checkpoints[n - 1]);
    }
  }
  EXPECT_TRUE(recorder.endBreakStopped);
  EXPECT_GE(firstReading.size(), 10u);
  doc.Finish();
}

TEST(AttrHistory, BackColorIsFoundByPosition) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x30).Rect(1, 2, 3, 4);
  b.Op(0x0F);
  uint32_t dataPosition = static_cast<uint32_t>(b.bytes.size());
  b.Long(205).Op(0x30).Rect(1, 2, 3, 4).Op(0x30).Rect(1, 2, 3, 4).End();

  OpenedDocument opened(b.bytes, PF_FILE_PICT);
  ASSERT_TRUE(opened.ready);
  pfhost::Recorder &recorder = opened.recorder;
  pfhost::Document &doc = opened.doc;
  auto firstLineOfRead = [&]() {
    size_t before = recorder.events.size();
    doc.Read();
    return recorder.events.size() > before + 3 ? recorder.events[before + 3].Line() : std::string();
  };
  const std::string white = "SoDrawAttr DrawAttrBackColor {color=0x00FFFFFF}";
  const std::string red = "SoDrawAttr DrawAttrBackColor {color=0x000608DD}";

  EXPECT_EQ(firstLineOfRead(), white); // first rectangle
  pfhost::Checkpoint before = doc.Take();
  EXPECT_EQ(firstLineOfRead(), white); // BkColor, second rectangle
  pfhost::Checkpoint after = doc.Take();
  const PictState &state = doc.instance()->state;
  ASSERT_EQ(state.historyCount[kBackColorHistory], 2u);
  EXPECT_EQ(state.history[kBackColorHistory][1].position, dataPosition);
  EXPECT_EQ(static_cast<uint32_t>(state.history[kBackColorHistory][1].first), 0x000608DDu);

  EXPECT_EQ(firstLineOfRead(), red); // a call that begins behind the change
  doc.ReturnTo(before);
  EXPECT_EQ(firstLineOfRead(), white);
  doc.ReturnTo(after);
  EXPECT_EQ(firstLineOfRead(), red);
  EXPECT_EQ(state.historyCount[kBackColorHistory], 2u);
  doc.Finish();
}

TEST(AttrHistory, TwoChangesInOneCallLeaveOneEntryForTheSecond) {
  PictBuilder b = PictBuilder::Picture(1);
  b.Op(0x0F).Long(205).Op(0x0F);
  uint32_t second = static_cast<uint32_t>(b.bytes.size());
  b.Long(409).Op(0x0B).Word(1).Word(2).Op(0x30).Rect(1, 2, 3, 4).End();
  OpenedDocument opened(b.bytes, PF_FILE_PICT);
  ASSERT_TRUE(opened.ready);
  pfhost::Document &doc = opened.doc;
  doc.Read();
  const PictState &state = doc.instance()->state;
  ASSERT_EQ(state.historyCount[kBackColorHistory], 2u);
  EXPECT_EQ(state.history[kBackColorHistory][1].position, second);
  EXPECT_EQ(static_cast<uint32_t>(state.history[kBackColorHistory][1].first), 0x00D40000u);
  EXPECT_EQ(state.historyCount[kOvalSizeHistory], 2u);
  EXPECT_EQ(state.historyCount[kHiliteColorHistory], 1u);
  EXPECT_EQ(state.historyCount[kTextRatioHistory], 1u);
  doc.Finish();
}

// A table that cannot grow ends the read. As found, the table kept its
// entries and dropped the new one, so every later call that began behind the
// change was restored to the state before it. It must keep the change the
// call made, end the picture there (reported as the data's end) and answer
// PF_READ_NO_MEMORY, to this call and to every later one, which reads
// nothing; a return to a checkpoint before the refusal reads nothing either.
TEST(AttrHistory, TableThatCannotGrowEndsTheRead) {
  PictBuilder b = PictBuilder::Picture(1);
  b.Op(0x0F).Long(205).Op(0x30).Rect(1, 2, 3, 4).Op(0x0F).Long(409).Op(0x30).Rect(1, 2, 3, 4).End();
  int64_t live = PfHeapLiveBlocks();
  {
    OpenedDocument opened(b.bytes, PF_FILE_PICT);
    ASSERT_TRUE(opened.ready);
    pfhost::Recorder &recorder = opened.recorder;
    pfhost::Document &doc = opened.doc;
    const PictState &state = doc.instance()->state;
    pfhost::Checkpoint start = doc.Take();
    recorder.StartCall();
    PfHeapFailAt(1); // the first growth at the end of the first call: the background colour's
    int32_t answer = doc.Read();
    PfHeapFailAt(0);
    EXPECT_EQ(answer, PF_READ_NO_MEMORY);
    EXPECT_EQ(recorder.abortsThisCall, 1u);
    ASSERT_EQ(state.historyCount[kBackColorHistory], 2u) << "the change the call made is kept";
    EXPECT_EQ(static_cast<uint32_t>(state.history[kBackColorHistory][1].first), 0x000608DDu);
    EXPECT_EQ(CountLines(recorder.Lines(), "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}"), 1u);

    for (bool back : {false, true}) {
      if (back) doc.ReturnTo(start);
      size_t before = recorder.events.size();
      recorder.StartCall();
      EXPECT_EQ(doc.Read(), PF_READ_NO_MEMORY);
      EXPECT_EQ(recorder.abortsThisCall, 1u);
      EXPECT_EQ(recorder.events.size(), before + 1) << "nothing but the report";
    }
    EXPECT_EQ(state.historyCount[kBackColorHistory], 2u);
    doc.Finish();
  }
  EXPECT_EQ(PfHeapLiveBlocks(), live);

  // The host library's driver says so. The first call leaves the background
  // colour's table as it was; the second one's change needs it to grow.
  PictBuilder later = PictBuilder::Picture(1);
  later.Op(0x30).Rect(1, 2, 3, 4).Op(0x0F).Long(205).Op(0x30).Rect(1, 2, 3, 4).End();
  pfhost::MemoryFile file(later.bytes);
  pfhost::Recorder recorder;
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  recorder.breakRule = [](int32_t, uint64_t) { return 1; };
  bool armed = false;
  options.betweenCalls = [&armed](pfhost::Document &, uint32_t) {
    if (!armed) PfHeapFailAt(1);
    armed = true;
  };
  pfhost::RunResult result = pfhost::RunDocument(Filter(), file.file(), &recorder, options);
  PfHeapFailAt(0);
  EXPECT_EQ(result.end, pfhost::RunEnd::NoMemory);
  EXPECT_EQ(result.calls, 2u);
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

// Without a pattern record the pattern's bytes are still consumed, nothing
// is registered, and the call goes on to the end.
TEST(AttrHistory, PatternRecordThatCannotBeHadSkipsThePattern) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x09).Fill(8, 0x30).Op(0x0F).Long(205).Op(0x31).Rect(1, 2, 3, 4).End();
  OpenedDocument opened(b.bytes, PF_FILE_PICT, /*pause=*/false);
  ASSERT_TRUE(opened.ready);
  pfhost::Recorder &recorder = opened.recorder;
  pfhost::Document &doc = opened.doc;
  size_t before = recorder.events.size();
  PfHeapFailAt(1);
  doc.Read();
  PfHeapFailAt(0);
  std::vector<std::string> lines;
  for (size_t i = before; i < recorder.events.size(); ++i) lines.push_back(recorder.events[i].Line());
  EXPECT_EQ(CountLines(lines, "SoPatternBitmap"), 0u);
  EXPECT_EQ(CountLines(lines, "SoDrawAttr DrawAttrBackColor {color=0x000608DD}"), 1u) << JoinLines(lines);
  EXPECT_EQ(CountLines(lines, "SoDrawAttr DrawAttrBrush {style=0 color=0x00000000 handle=0}"), 1u)
      << "the paint brush stays solid";
  EXPECT_EQ(CountLines(lines, "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}"), 1u);
  EXPECT_TRUE(recorder.endBreakStopped);
  EXPECT_EQ(CountLines(lines, "SoAbort"), 0u);
  EXPECT_EQ(doc.instance()->state.historyCount[kBackColorHistory], 2u) << "the call still commits";
  doc.Finish();
}

} // namespace
