// The drawing section start: the order of its calls, the 17 fonts, the
// header, the starting state, and the release of the tables at close.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interface/instance.h"
#include "pictfilter/heap.h"
#include "support/filter_fixture.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"

namespace {

// The lines are compared in this order, by rising ID with gaps: there is no 10 and nothing from 14
// to 19. Zapf Dingbats is the only entry with 1 as its second number.
const std::vector<std::string> kFontLines = {
    "SoFontTableEntry 1 2 \"Applfont\"",        "SoFontTableEntry 2 2 \"NewYork\"",
    "SoFontTableEntry 3 2 \"Geneva\"",          "SoFontTableEntry 4 2 \"Monaco\"",
    "SoFontTableEntry 5 2 \"Venice\"",          "SoFontTableEntry 6 2 \"London\"",
    "SoFontTableEntry 7 2 \"Athens\"",          "SoFontTableEntry 8 2 \"San Francisco\"",
    "SoFontTableEntry 9 2 \"Toronto\"",         "SoFontTableEntry 11 2 \"Cairo\"",
    "SoFontTableEntry 12 2 \"Los Angeles\"",    "SoFontTableEntry 13 1 \"Zapf Dingbats\"",
    "SoFontTableEntry 20 2 \"Times New Roman\"", "SoFontTableEntry 21 2 \"Helvetica\"",
    "SoFontTableEntry 22 2 \"Courier New\"",    "SoFontTableEntry 23 2 \"Symbol\"",
    "SoFontTableEntry 24 2 \"Mobile\"",
};

// Nothing is read after the section start, so the lines end with what that call sent. Finish
// closes the document before they are taken, so a call made while closing would show up as an
// extra line.
std::vector<std::string> SectionLines(const std::vector<uint8_t> &bytes, int32_t fileId) {
  pfhost::MemoryFile file(bytes);
  pfhost::Recorder recorder;
  pfhost::Document doc(Filter(), file.file(), &recorder);
  EXPECT_TRUE(doc.Start());
  EXPECT_EQ(doc.Open(fileId), PF_OPEN_OK);
  doc.Section();
  doc.Finish();
  return recorder.Lines();
}

TEST(SectionStart, CallsInOrderUpToTheDrawingHeader) {
  // The builder takes the frame as top, left, bottom, right, while the header line names left
  // first: 10, 20, 110, 220 becomes left=20 top=10 right=220 bottom=110. The flags value is
  // 0x10000001.
  std::vector<uint8_t> bytes = PictBuilder::Picture(2, 10, 20, 110, 220).Op(0x30).Rect(1, 2, 3, 4).End().bytes;
  std::vector<std::string> expected = {"SoSectionKind 6 0 0", "SoFontTableBegin"};
  expected.insert(expected.end(), kFontLines.begin(), kFontLines.end());
  expected.push_back("SoDrawingHeader {size=48 left=20 top=10 right=220 bottom=110 unitsX=72 unitsY=72 "
                     "flags=268435457 color=0x00FFFFFF brushStyle=0 brushColor=0x00FFFFFF brushHandle=0}");
  EXPECT_EQ(SectionLines(bytes, PF_FILE_PICT), expected);
}

TEST(SectionStart, SameForEveryPictureFileId) {
  PictBuilder v1 = PictBuilder::Picture(1);
  v1.End();
  PictBuilder v2 = PictBuilder::Picture(2);
  // The extra opcode is needed: with PF_FILE_PICT_V2, a version 2 picture with nothing between its
  // header and its end is refused with result 10.
  v2.Op(0).End();
  for (auto [bytes, id] : {std::pair{v1.WithFileHeader(), PF_FILE_PICT_V1}, std::pair{v2.WithFileHeader(), PF_FILE_PICT_V2},
                           std::pair{v1.bytes, PF_FILE_PICT}}) {
    std::vector<std::string> lines = SectionLines(bytes, id);
    ASSERT_EQ(lines.size(), 20u) << id;
    EXPECT_EQ(lines[0], "SoSectionKind 6 0 0");
    EXPECT_EQ(std::vector<std::string>(lines.begin() + 2, lines.begin() + 19), kFontLines);
  }
}

TEST(SectionStart, StartingStateReachesTheFirstRead) {
  // Text size 20 and pen size 1 without any opcode setting them: the first
  // restore sends the pen of size 1 in black, copy mode, white background.
  std::vector<uint8_t> bytes = PictBuilder::Picture(1).End().bytes;
  TraceRun run = RunBytes(bytes, PF_FILE_PICT);
  std::vector<std::string> expected = {
      "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x00000000}",
      "SoDrawAttr DrawAttrRasterOp {rop=13}",
      "SoDrawAttr DrawAttrForeColor {color=0x00000000}",
      "SoDrawAttr DrawAttrBackColor {color=0x00FFFFFF}",
      "SoBreak 2 0 -> 1",
  };
  EXPECT_EQ(ReadLines(run), expected);
}

TEST(SectionStart, BitmapFileIdSendsABitmapSection) {
  PictBuilder b;
  b.version = 2;
  // A bare record without a picture header: the opcode, 2 bytes per row, three rectangles, the
  // mode word and the pixel data. Two rows of 2 bytes each make the 4 bytes of fill.
  b.Word(0x0090).Word(2).Rect(0, 0, 2, 16).Rect(0, 0, 2, 16).Rect(0, 0, 2, 16).Word(0).Fill(4, 0xAA);
  std::vector<std::string> lines = SectionLines(b.bytes, PF_FILE_BITMAP);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(lines[0], "SoSectionKind 4 0 0");
  EXPECT_EQ(CountLines(lines, "SoFontTable"), 0u);
}

// Closing gives back every table, also when it is called twice, and a
// document whose tables could not all be made still reads and closes.
TEST(StreamClose, ReleasesTheTablesOnceEvenWhenCalledTwice) {
  std::vector<uint8_t> bytes = PictBuilder::Picture(2).Op(0x0F).Long(205).Op(0x30).Rect(1, 2, 3, 4).End().bytes;
  int64_t before = PfHeapLiveBlocks();
  {
    pfhost::MemoryFile file(bytes);
    pfhost::Recorder recorder;
    pfhost::Document doc(Filter(), file.file(), &recorder);
    ASSERT_TRUE(doc.Start());
    // A second base line, taken after Start, leaves the instance out of the count, so that the
    // difference after Section is the tables alone.
    int64_t started = PfHeapLiveBlocks();
    ASSERT_EQ(doc.Open(PF_FILE_PICT), PF_OPEN_OK);
    doc.Section();
    EXPECT_EQ(PfHeapLiveBlocks(), started + kReferenceHistoryCount + 1) << "the histories and the font list";
    doc.Read();
    doc.Read();
    doc.api().StreamClose(doc.reader(), doc.instance());
    EXPECT_EQ(PfHeapLiveBlocks(), started);
    // The second close must find no table left to give back. Were it to free one again, the count
    // would fall below the base line.
    doc.api().StreamClose(doc.reader(), doc.instance());
    EXPECT_EQ(PfHeapLiveBlocks(), started);
    doc.Finish(); // closes a third time
  }
  EXPECT_EQ(PfHeapLiveBlocks(), before);
}

TEST(StreamClose, OpeningAgainOnTheSameInstanceKeepsNoTables) {
  std::vector<uint8_t> bytes = PictBuilder::Picture(1).End().bytes;
  int64_t before = PfHeapLiveBlocks();
  {
    pfhost::MemoryFile file(bytes);
    pfhost::Recorder recorder;
    pfhost::Document doc(Filter(), file.file(), &recorder);
    ASSERT_TRUE(doc.Start());
    // The rounds follow each other without a close between them. Tables of an earlier round that
    // were neither released nor reused would leave the final count too high.
    for (int i = 0; i < 3; ++i) {
      // The last Open and Section left the reader further on. Seeking to the saved position lets
      // the next Open find the picture's first bytes again.
      doc.api().StreamSeek(doc.reader(), doc.instance());
      ASSERT_EQ(doc.Open(PF_FILE_PICT), PF_OPEN_OK);
      doc.Section();
    }
    doc.Finish();
  }
  EXPECT_EQ(PfHeapLiveBlocks(), before);
}

// Every allocation of the section start refused in turn: the document still
// reads to its end, draws its shapes and gives everything back.
TEST(SectionStart, MissingTablesAreNeverRead) {
  // Many state opcodes come before the one shape, so that the reader has to keep going through
  // changes of state while a table is missing.
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x0F).Long(205).Op(0x0B).Word(4).Word(6).Op(0x06).Word(2).Word(0).Op(0x0C).Word(1).Word(2);
  b.Op(0x10).Word(2).Word(1).Word(1).Word(1).Op(0x1D).Word(0xFFFF).Word(0).Word(0);
  // The length word 8 covers the ID word, the name's length byte and its five letters: 2 + 1 + 5.
  b.Op(0x2C).Word(8).Word(0x4005).Byte(5).Bytes({'S', 'e', 'r', 'i', 'f'});
  b.Op(0x40).Rect(1, 2, 3, 4).End();
  for (uint64_t fail = 1; fail <= 8; ++fail) {
    int64_t before = PfHeapLiveBlocks();
    pfhost::MemoryFile file(b.bytes);
    pfhost::Recorder recorder;
    {
      pfhost::Document doc(Filter(), file.file(), &recorder);
      ASSERT_TRUE(doc.Start());
      ASSERT_EQ(doc.Open(PF_FILE_PICT), PF_OPEN_OK);
      // Armed only after Open, so that `fail` counts allocations of the section start alone: 1
      // refuses the first, 2 the second. 0 turns the refusal off again before the reads, which
      // then have just the missing table to cope with.
      PfHeapFailAt(fail);
      doc.Section();
      PfHeapFailAt(0);
      // The limit of 8 calls keeps a document that never reports its end from hanging the test;
      // the check after the loop then fails.
      for (int i = 0; i < 8 && !recorder.endBreakStopped; ++i) {
        recorder.StartCall();
        doc.Read();
      }
      doc.Finish();
    }
    PfHeapFailAt(0);
    EXPECT_TRUE(recorder.endBreakStopped) << fail;
    // Exactly one shape: a missing table may neither lose the drawing nor send it twice. The
    // rectangle 1, 2, 3, 4 is again top, left, bottom, right.
    EXPECT_EQ(CountLines(recorder.Lines(), "SoDrawObject DrawObjRoundRect {left=2 top=1 right=4 bottom=3"), 1u)
        << fail;
    EXPECT_EQ(PfHeapLiveBlocks(), before) << fail;
  }
}

} // namespace
