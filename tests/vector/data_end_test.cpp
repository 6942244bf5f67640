// The loop always ends: truncated pictures, pictures without an end opcode
// and end opcodes answered 0 end with SoAbort 9 for every picture file ID,
// and every later call reads nothing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"

namespace {

enum class Ending { Truncated, NoEndOpcode, EndAnsweredZero };

struct EndCase {
  std::string name;
  int version;
  int32_t fileId;
  Ending ending;
};

std::vector<uint8_t> PictureFor(const EndCase &c) {
  PictBuilder b = PictBuilder::Picture(c.version);
  b.Op(0x0E).Long(205).Op(0x30).Rect(1, 2, 3, 4);
  switch (c.ending) {
  case Ending::Truncated:
    b.Op(0x50).Word(5).Word(6).Byte(7); // an oval cut in its rectangle
    break;
  case Ending::NoEndOpcode: b.Op(0x50).Rect(5, 6, 7, 8); break;
  case Ending::EndAnsweredZero: b.End(); break;
  }
  return c.fileId == PF_FILE_PICT ? b.bytes : b.WithFileHeader();
}

std::vector<EndCase> EndCases() {
  std::vector<EndCase> cases;
  const std::pair<int, int32_t> ids[] = {{1, PF_FILE_PICT_V1}, {2, PF_FILE_PICT_V2}, {1, PF_FILE_PICT}, {2, PF_FILE_PICT}};
  const std::pair<Ending, const char *> endings[] = {
      {Ending::Truncated, "Truncated"}, {Ending::NoEndOpcode, "NoEndOpcode"}, {Ending::EndAnsweredZero, "EndAnsweredZero"}};
  for (auto [version, id] : ids)
    for (auto [ending, name] : endings)
      cases.push_back({std::string(name) + "_v" + std::to_string(version) + "_" + std::to_string(id), version, id, ending});
  return cases;
}

class DataEnd : public testing::TestWithParam<EndCase> {};

TEST_P(DataEnd, EndsWithAbortAndStaysEnded) {
  const EndCase &c = GetParam();
  std::vector<uint8_t> bytes = PictureFor(c);
  pfhost::MemoryFile file(bytes);
  pfhost::Recorder recorder;
  recorder.breakRule = [](int32_t, uint64_t) { return 0; }; // also the end opcode
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(c.fileId), PF_OPEN_OK);
  doc.Section();
  uint64_t abortsBefore = recorder.abortCount;
  recorder.readCall = 1;
  doc.Read();
  std::vector<std::string> lines;
  for (const pfhost::Event &e : recorder.events)
    if (e.readCall == 1) lines.push_back(e.Line());
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "SoAbort 9") << JoinLines(lines);
  EXPECT_LE(recorder.abortCount - abortsBefore, 8u) << "the loop went on reading past the end";
  EXPECT_EQ(CountLines(lines, "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}"), 1u);
  if (c.ending == Ending::Truncated) {
    EXPECT_EQ(CountLines(lines, "SoDrawObject DrawObjEllipse {left=6 top=5 right=0 bottom=1792}"), 1u)
        << "the cut-off oval is finished with zeros\n" << JoinLines(lines);
  }
  if (c.ending == Ending::EndAnsweredZero) {
    EXPECT_EQ(CountLines(lines, "SoBreak 2 0 -> 0"), 1u);
  }

  // Every later call sends the restored attributes, reads nothing and
  // reports the end again.
  uint32_t position = doc.Position();
  recorder.readCall = 2;
  doc.Read();
  std::vector<std::string> later;
  for (const pfhost::Event &e : recorder.events)
    if (e.readCall == 2) later.push_back(e.Line());
  ASSERT_EQ(later.size(), kRestoreLines + 1) << JoinLines(later);
  EXPECT_EQ(later[0].rfind("SoDrawAttr DrawAttrPen", 0), 0u);
  EXPECT_EQ(later.back(), "SoAbort 9");
  EXPECT_EQ(doc.Position(), position);
  doc.Finish();
}

INSTANTIATE_TEST_SUITE_P(Interpreter, DataEnd, testing::ValuesIn(EndCases()),
                         [](const testing::TestParamInfo<EndCase> &info) { return info.param.name; });

TEST(DataEnd, RunDocumentEndsOnEveryFileIdWithinFewCalls) {
  for (const EndCase &c : EndCases()) {
    pfhost::RunOptions options;
    options.maxCalls = 50;
    TraceRun run;
    pfhost::MemoryFile file(PictureFor(c));
    run.recorder->breakRule = [](int32_t, uint64_t) { return 0; };
    options.fileId = c.fileId;
    run.result = pfhost::RunDocument(Filter(), file.file(), run.recorder.get(), options);
    EXPECT_EQ(run.result.end, pfhost::RunEnd::DataEnded) << c.name;
    EXPECT_LE(run.result.calls, 3u) << c.name;
  }
}

// A skip that carries the position past the data end ends the picture after
// that opcode's break where the end is measured; without a measured end
// (file ID 5004) the next read finds the end instead.
TEST(DataEnd, SkipPastTheEnd) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x30).Rect(1, 2, 3, 4).Op(0xA1).Word(100).Word(2000).Fill(4, 0).Op(0x38).End();
  for (int32_t id : {PF_FILE_PICT_V2, PF_FILE_PICT}) {
    TraceRun run = RunBytes(id == PF_FILE_PICT ? b.bytes : b.WithFileHeader(), id);
    std::vector<std::string> lines;
    for (const pfhost::Event &e : run.Events())
      if (e.readCall == 1) lines.push_back(e.Line());
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.back(), "SoAbort 9") << id;
    EXPECT_EQ(CountLines(lines, "SoDrawObject"), 1u) << id << "\n" << JoinLines(lines);
    // 5004: the next opcode's two bytes are missing, then the loop's report.
    EXPECT_EQ(CountLines(lines, "SoAbort 9"), id == PF_FILE_PICT ? 3u : 1u) << JoinLines(lines);
  }
}

// Opcode 0xFFFF with the length 65535 ends the picture.
TEST(DataEnd, LongReservedLengthOf65535EndsThePicture) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0xFFFF).Long(0xFFFF).Fill(0xFFFF, 0).Op(0x30).Rect(1, 2, 3, 4).End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  std::vector<std::string> lines = ReadLines(run);
  EXPECT_EQ(CountLines(lines, "SoDrawObject"), 0u);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines.back(), "SoAbort 9");
}

// Version 2 drops an alignment byte after odd data; version 1 never does.
TEST(DataEnd, AlignmentOnlyInVersion2) {
  PictBuilder v2 = PictBuilder::Picture(2);
  v2.Op(0x04).Byte(1).Byte(0x30).Op(0x30).Rect(1, 2, 3, 4).End(); // TxFace reads two bytes in version 2
  EXPECT_EQ(CountLines(OpcodeLines(v2.bytes), "SoDrawObject"), 1u);
  PictBuilder odd = PictBuilder::Picture(2);
  odd.Op(0x2C).Word(4).Word(0x4001).Byte(1).Byte('X').Op(0x30).Rect(1, 2, 3, 4).End();
  EXPECT_EQ(CountLines(OpcodeLines(odd.bytes), "SoDrawObject DrawObjRectangle {left=2"), 1u);
  PictBuilder v1 = PictBuilder::Picture(1);
  v1.Op(0x04).Byte(1).Op(0x30).Rect(1, 2, 3, 4).End();
  EXPECT_EQ(CountLines(OpcodeLines(v1.bytes), "SoDrawObject DrawObjRectangle {left=2"), 1u);
}

} // namespace
