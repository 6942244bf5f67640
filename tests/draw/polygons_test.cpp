// Polygons through the loaded filter: the chunks of 128 points, the break
// after each full chunk, suspension and resumption across read calls and
// across a return to a checkpoint, and the verbs' setup and closing calls.
#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <string>
#include <vector>

#include "pictfilter/heap.h"
#include "support/draw_trace.h"
#include "support/param_names.h"

namespace {

const char kBreak0[] = "SoBreak 10 0 -> 0";
const char kBreak1[] = "SoBreak 10 0 -> 1";
const char kEnd[] = "SoBreak 2 0 -> 1";
const char kPolyEnd[] = "SoDrawObject DrawObjPolyEnd -";

// The setup and closing of the verbs in the starting state: black pen of
// size 1, no patterns, white background.
const char kPaintBrush[] = "SoDrawAttr DrawAttrBrush {style=0 color=0x00000000 handle=0}";
const char kNoPen[] = "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00000000}";
const char kStandingPen[] = "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}";
const char kHollowBrush[] = "SoDrawAttr DrawAttrBrush {style=1 color=0x00000000 handle=0}";

// Point i of the test polygons: v = i, h = -2i - 1.
int PointH(int i) { return -2 * i - 1; }
int PointV(int i) { return i; }

void AddPolygon(PictBuilder &b, int opcode, int points) {
  b.Op(opcode).Word(10 + 4 * points).Rect(0, -1000, 1000, 0);
  for (int i = 0; i < points; ++i) b.Word(PointV(i)).Word(PointH(i));
}

std::string PointsLine(int first, int n) {
  std::string line = "SoDrawObject DrawObjPolyPoints {count=" + std::to_string(n) + " points=[";
  for (int i = first; i < first + n; ++i) {
    if (i > first) line += ' ';
    line += '(';
    line += std::to_string(PointH(i));
    line += ',';
    line += std::to_string(PointV(i));
    line += ')';
  }
  return line + "]}";
}

std::string BeginLine(int kind, int count) {
  return "SoDrawObject DrawObjPolyBegin {kind=" + std::to_string(kind) + " count=" + std::to_string(count) + "}";
}

// The points objects and chunk breaks of n points, every break answered 0.
std::vector<std::string> PointLines(int n) {
  std::vector<std::string> lines;
  int sent = 0;
  while (n - sent >= 128) {
    lines.push_back(PointsLine(sent, 128));
    lines.push_back(kBreak0);
    sent += 128;
  }
  if (n > sent) lines.push_back(PointsLine(sent, n - sent));
  return lines;
}

class PolygonSizes : public ::testing::TestWithParam<int> {};

TEST_P(PolygonSizes, PaintPolySendsChunksOf128WithABreakAfterEachFullOne) {
  const int n = GetParam();
  PictBuilder b = PictBuilder::Picture(2);
  AddPolygon(b, 0x71, n);
  b.End();
  std::vector<std::string> expected = {kPaintBrush, kNoPen, BeginLine(PolyKindPolygon, n)};
  for (const std::string &line : PointLines(n)) expected.push_back(line);
  expected.insert(expected.end(), {kPolyEnd, kStandingPen, kBreak0, kEnd});
  EXPECT_EQ(DrawnLinesOf(b), expected);
}

INSTANTIATE_TEST_SUITE_P(Points, PolygonSizes, ::testing::Values(0, 1, 127, 128, 129, 256, 300),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return paramnames::Number(info.param) + "Points";
                         });

// FramePoly is an open polyline with the hollow brush and no closing call;
// the filter does not join its last point to its first.
TEST(PolygonVerbs, FramePolyIsAnOpenPolylineWithoutClosingCall) {
  for (int version : {1, 2}) {
    PictBuilder b = PictBuilder::Picture(version);
    AddPolygon(b, 0x70, 3);
    b.End();
    EXPECT_EQ(DrawnLinesOf(b), (std::vector<std::string>{kHollowBrush, BeginLine(PolyKindPolyline, 3),
                                                         PointsLine(0, 3), kPolyEnd, kBreak0, kEnd}))
        << "version " << version;
  }
}

TEST(PolygonVerbs, PointsArriveAsHThenV) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x74).Word(14).Rect(0, 0, 0, 0).Word(5).Word(-3);
  b.End();
  std::vector<std::string> lines = DrawnLinesOf(b);
  EXPECT_NE(std::find(lines.begin(), lines.end(), "SoDrawObject DrawObjPolyPoints {count=1 points=[(-3,5)]}"),
            lines.end());
}

// The same-polygon opcodes read nothing and draw nothing.
TEST(PolygonVerbs, SamePolygonOpcodesDrawNothing) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x79).Op(0x7C);
  b.Op(0x20).Word(1).Word(2).Word(3).Word(4);
  b.End();
  EXPECT_EQ(DrawnLinesOf(b),
            (std::vector<std::string>{kBreak0, kBreak0, "SoDrawObject DrawObjLine {x1=2 y1=1 x2=4 y2=3}",
                                      "SoDrawObject DrawObjMoveTo {x=4 y=3}", kBreak0, kEnd}));
}

// A polySize below 10 has no room for points: the begin object announces 0
// points and the end object follows at once; the opcode behind is read from
// its place (the size word and the 8 bytes of the box are consumed).
class TinyPolySize : public ::testing::TestWithParam<int> {};

TEST_P(TinyPolySize, AnnouncesNoPoints) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x71).Word(GetParam()).Rect(1, 2, 3, 4);
  b.Op(0x30).Rect(10, 20, 30, 40);
  b.End();
  std::vector<std::string> expected = {kPaintBrush,
                                       kNoPen,
                                       BeginLine(PolyKindPolygon, 0),
                                       kPolyEnd,
                                       kStandingPen,
                                       kBreak0,
                                       kHollowBrush,
                                       "SoDrawObject DrawObjRectangle {left=20 top=10 right=40 bottom=30}",
                                       kBreak0,
                                       kEnd};
  EXPECT_EQ(DrawnLinesOf(b), expected);
}

INSTANTIATE_TEST_SUITE_P(Sizes, TinyPolySize, ::testing::Values(0, 1, 2, 9, 10, 11, 13),
                         [](const ::testing::TestParamInfo<int> &info) {
                           return "SizeWord" + paramnames::Number(info.param);
                         });

// A host that answers 1 at a chunk break stops the polygon there; the next
// read call goes on with the next point, without a second setup or begin,
// and sends the end object and the closing call.
TEST(PolygonSuspension, HostAnsweringOneAtAChunkBreakResumesInTheNextCall) {
  PictBuilder b = PictBuilder::Picture(2);
  AddPolygon(b, 0x72, 300);
  b.End();
  pfhost::RunOptions options;
  TraceRun run;
  run.recorder->breakScript = {1}; // the first chunk break
  pfhost::MemoryFile file(b.bytes);
  options.fileId = PF_FILE_PICT;
  run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
  const char kErasePen[] = "SoDrawAttr DrawAttrPen {style=5 width=0 height=0 color=0x00FFFFFF}";
  std::vector<std::string> lines = DrawnLines(run.Events());
  ASSERT_FALSE(lines.empty());
  // The erase brush is the background brush the section start settled.
  EXPECT_EQ(lines[0].rfind("SoDrawAttr DrawAttrBrush ", 0), 0u) << lines[0];
  std::vector<std::string> expected = {
      // first call: the setup, the begin and the first chunk; the loop's own
      // break for the opcode follows the suspension
      lines[0], kErasePen, BeginLine(PolyKindPolygon, 300), PointsLine(0, 128), kBreak1, kBreak0,
      // second call
      PointsLine(128, 128), kBreak0, PointsLine(256, 44), kPolyEnd, kStandingPen, kBreak0, kEnd};
  EXPECT_EQ(lines, expected);

  // The break that suspended ends the first call; the rest is the second.
  std::vector<const pfhost::Event *> events = DrawnEvents(run.Events());
  ASSERT_EQ(events.size(), expected.size());
  for (size_t i = 0; i < events.size(); ++i) EXPECT_EQ(events[i]->readCall, i < 6 ? 1u : 2u) << i;
}

// With exactly 128 points the suspension falls after the only chunk: the
// resuming call sends no points, just the end object and the closing call.
TEST(PolygonSuspension, SuspendedAfterItsOnlyChunkSendsNoMorePoints) {
  PictBuilder b = PictBuilder::Picture(1);
  AddPolygon(b, 0x71, 128);
  b.End();
  TraceRun run;
  run.recorder->breakScript = {1};
  pfhost::MemoryFile file(b.bytes);
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
  EXPECT_EQ(DrawnLines(run.Events()),
            (std::vector<std::string>{kPaintBrush, kNoPen, BeginLine(PolyKindPolygon, 128), PointsLine(0, 128), kBreak1,
                                      kBreak0, kPolyEnd, kStandingPen, kBreak0, kEnd}));
}

// Only the answer 1 suspends; any other answer lets the polygon go on.
TEST(PolygonSuspension, OtherAnswersDoNotSuspend) {
  PictBuilder b = PictBuilder::Picture(2);
  AddPolygon(b, 0x71, 130);
  b.End();
  TraceRun run;
  run.recorder->breakScript = {2};
  pfhost::MemoryFile file(b.bytes);
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
  std::vector<const pfhost::Event *> events = DrawnEvents(run.Events());
  ASSERT_FALSE(events.empty());
  for (const pfhost::Event *e : events) EXPECT_EQ(e->readCall, 1u) << e->Line();
  std::vector<std::string> lines = DrawnLines(run.Events());
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kPolyEnd), 1);
}

// A checkpoint taken while the polygon is suspended, returned to after the
// rest of the picture has been read, sends the same remaining points again,
// then the end object and the closing call, and neither setup nor begin.
TEST(PolygonSuspension, CheckpointTakenWhileSuspendedCanBeReturnedTo) {
  PictBuilder b = PictBuilder::Picture(2);
  AddPolygon(b, 0x74, 300);
  b.Op(0x30).Rect(1, 2, 3, 4);
  b.End();
  pfhost::Recorder recorder;
  std::deque<int32_t> answers;
  recorder.breakRule = [&](int32_t kind, uint64_t) {
    if (answers.empty()) return kind == SO_BREAK_END ? 1 : 0;
    int32_t answer = answers.front();
    answers.pop_front();
    return answer;
  };
  pfhost::MemoryFile file(b.bytes);
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(PF_FILE_PICT), 0);
  doc.Section();
  answers = {1};
  recorder.readCall = 1;
  doc.Read(); // suspends after the first chunk
  pfhost::Checkpoint suspended = doc.Take();
  EXPECT_EQ(suspended.save[28], 1) << "polySuspended in the save block";
  answers = {0, 1};
  recorder.readCall = 2;
  doc.Read(); // the rest of the polygon
  recorder.readCall = 3;
  doc.Read(); // the rectangle and the end of the picture
  doc.ReturnTo(suspended);
  answers = {0, 1};
  recorder.readCall = 4;
  doc.Read(); // the rest of the polygon again
  doc.Finish();

  auto callLines = [&](uint32_t call) {
    std::vector<std::string> lines;
    for (const pfhost::Event *e : DrawnEvents(recorder.events))
      if (e->readCall == call) lines.push_back(e->Line());
    return lines;
  };
  std::vector<std::string> rest = {PointsLine(128, 128), kBreak0, PointsLine(256, 44), kPolyEnd, kStandingPen,
                                   kBreak1};
  EXPECT_EQ(callLines(2), rest);
  EXPECT_EQ(callLines(3),
            (std::vector<std::string>{kHollowBrush, "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}",
                                      kBreak0, kEnd}));
  EXPECT_EQ(callLines(4), rest);
}

// InvertPoly suspended at every chunk sends the inverting raster operation
// once before the begin object and the copy-pen closing once, after the end.
TEST(PolygonSuspension, InvertClosesOnceAfterTheEndObject) {
  PictBuilder b = PictBuilder::Picture(2);
  AddPolygon(b, 0x73, 300);
  b.End();
  TraceRun run;
  run.recorder->breakRule = [](int32_t, uint64_t) { return 1; };
  pfhost::MemoryFile file(b.bytes);
  pfhost::RunOptions options;
  options.fileId = PF_FILE_PICT;
  run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
  std::vector<std::string> lines = WithoutBreaks(DrawnLines(run.Events()));
  EXPECT_EQ(lines, (std::vector<std::string>{"SoDrawAttr DrawAttrRasterOp {rop=6}", kPaintBrush,
                                             BeginLine(PolyKindPolygon, 300), PointsLine(0, 128),
                                             PointsLine(128, 128), PointsLine(256, 44), kPolyEnd,
                                             "SoDrawAttr DrawAttrRasterOp {rop=13}"}));
  // three calls for the polygon, one for the end of the picture
  EXPECT_EQ(run.result.calls, 4u);
}

// The points are gathered in one fixed buffer: a polygon of 16000 points
// holds no more heap blocks while it is sent than one of 3 points.
TEST(PolygonMemory, DoesNotGrowWithThePolygon) {
  auto peakBlocks = [](int points) {
    PictBuilder b = PictBuilder::Picture(2);
    AddPolygon(b, 0x71, points);
    b.End();
    TraceRun run;
    int64_t peak = 0;
    run.recorder->keepEvents = false;
    run.recorder->onEvent = [&](const pfhost::Event &e) {
      if (e.routine == SO_DRAW_OBJECT && e.code == DrawObjPolyPoints) peak = std::max(peak, PfHeapLiveBlocks());
    };
    pfhost::MemoryFile file(b.bytes);
    pfhost::RunOptions options;
    options.fileId = PF_FILE_PICT;
    run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
    return peak;
  };
  int64_t small = peakBlocks(3);
  EXPECT_GT(small, 0);
  EXPECT_EQ(peakBlocks(16000), small);
}

} // namespace

namespace {

// Points cut off by the end of the data read as zeros and are sent; the
// polygon still ends with its end object and closing call, and the read
// stops at the end of the data.
TEST(PolygonEndOfData, CutOffPointsAreZerosAndThePolygonEnds) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x71).Word(10 + 4 * 300).Rect(0, 0, 0, 0);
  for (int i = 0; i < 10; ++i) b.Word(PointV(i)).Word(PointH(i));
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  EXPECT_NE(run.result.end, pfhost::RunEnd::CallLimit);
  std::vector<std::string> lines = WithoutBreaks(DrawnLines(run.Events()));
  ASSERT_GE(lines.size(), 8u);
  EXPECT_EQ(lines[2], BeginLine(PolyKindPolygon, 300));
  std::string zeros;
  for (int i = 10; i < 128; ++i) zeros += " (0,0)";
  std::string first = PointsLine(0, 10);
  first = first.substr(0, first.size() - 2) + zeros + "]}";
  EXPECT_EQ(lines[3], first.replace(first.find("count=10"), 8, "count=128"));
  EXPECT_EQ(lines[6], kPolyEnd);
  EXPECT_EQ(lines[7], kStandingPen);
}

} // namespace
