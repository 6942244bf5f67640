// Opening a stream: the four file layouts, the results 0, 9 and 10, the
// FileInfoRecord, the frame and where the reader is left.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/interp_trace.h"
#include "support/pict_builder.h"

namespace {

// The result starts at -1, which is none of the three results an open can give, so a value that
// was never set cannot pass for one.
struct OpenOutcome {
  int32_t result = -1;
  FileInfoRecord info{};
  uint32_t position = 0;
  std::vector<std::string> lines; // of the open and section start
  std::string header;             // the SoDrawingHeader line
};

OpenOutcome OpenAndStart(const std::vector<uint8_t> &bytes, int32_t fileId, bool section = true) {
  OpenOutcome out;
  pfhost::MemoryFile file(bytes);
  pfhost::Recorder recorder;
  pfhost::Document doc(Filter(), file.file(), &recorder);
  EXPECT_TRUE(doc.Start());
  out.result = doc.Open(fileId);
  out.info = doc.info();
  out.position = doc.Position();
  // Only a stream that opened with 0 gets its section start; after a 9 or 10 there is no header
  // line and `header` stays empty. The section start must leave the reader where the open put it,
  // as the reads go on from there.
  if (out.result == PF_OPEN_OK && section) {
    doc.Section();
    EXPECT_EQ(doc.Position(), out.position) << "the section start moved the reader";
  }
  out.lines = recorder.Lines();
  for (const std::string &line : out.lines)
    if (line.rfind("SoDrawingHeader", 0) == 0) out.header = line;
  doc.Finish();
  return out;
}

// Takes left before top, as the header line prints them, and not in the top, left order of the
// picture's rectangles. Everything but the frame is the same for each picture here.
std::string HeaderWithFrame(int left, int top, int right, int bottom) {
  return "SoDrawingHeader {size=48 left=" + std::to_string(left) + " top=" + std::to_string(top) +
         " right=" + std::to_string(right) + " bottom=" + std::to_string(bottom) +
         " unitsX=72 unitsY=72 flags=268435457 color=0x00FFFFFF brushStyle=0 brushColor=0x00FFFFFF brushHandle=0}";
}

// A version 2 picture with an extended header whose source rectangle is
// given.
PictBuilder ExtendedV2(int16_t srcTop, int16_t srcLeft, int16_t srcBottom, int16_t srcRight) {
  // The picture's own frame is fixed at 0, 0, 100, 200, so the frame in the header line tells
  // whether it or the source rectangle was used. 0x00480000 is 72 as a 16.16 fixed-point number,
  // for both resolutions.
  PictBuilder b;
  b.version = 2;
  b.Word(0).Rect(0, 0, 100, 200);
  b.Word(0x0011).Word(0x02FF).Word(0x0C00);
  b.Word(0xFFFE).Word(0).Long(0x00480000).Long(0x00480000);
  b.Rect(srcTop, srcLeft, srcBottom, srcRight).Long(0);
  return b;
}

// The FileInfoRecord as the host passes it, with bytes of its own around the
// three fields the filter writes.
OpenOutcome OpenWithOwnRecord(const std::vector<uint8_t> &bytes, int32_t fileId) {
  OpenOutcome out;
  pfhost::MemoryFile file(bytes);
  pfhost::Recorder recorder;
  pfhost::Document doc(Filter(), file.file(), &recorder);
  EXPECT_TRUE(doc.Start());
  // With the record filled beforehand, a field the open does not write still reads 0xEE
  // afterwards.
  std::memset(&out.info, 0xEE, sizeof out.info);
  out.result = doc.api().StreamOpen(doc.reader(), fileId, 0, &out.info, doc.instance());
  out.position = doc.Position();
  doc.api().StreamClose(doc.reader(), doc.instance());
  doc.Finish();
  return out;
}

TEST(StreamOpen, FileInfoRecordForPicturesAndBitmaps) {
  std::vector<uint8_t> v1 = PictBuilder::Picture(1).Op(0x30).Rect(1, 2, 3, 4).End().WithFileHeader();
  OpenOutcome picture = OpenWithOwnRecord(v1, PF_FILE_PICT_V1);
  EXPECT_EQ(picture.result, PF_OPEN_OK);
  EXPECT_EQ(picture.info.sectionKind, 6u);
  EXPECT_EQ(picture.info.flags, 0x20100u);
  EXPECT_STREQ(picture.info.typeName, "Macintosh Picture");
  // The name has 17 characters and its terminator is at index 17, so index 18 is the first byte
  // that must be untouched.
  EXPECT_EQ(static_cast<uint8_t>(picture.info.typeName[18]), 0xEE) << "bytes beyond the name stay";
  EXPECT_EQ(picture.info.hostWords[0], 0xEEEEEEEEu) << "fields the filter does not own stay";

  // Four bytes are enough to open: the open does not ask for the rest of the record. Its flags
  // differ from those of a picture by 0x10000.
  std::vector<uint8_t> bitmap = {0x00, 0x90, 0, 2};
  OpenOutcome record = OpenWithOwnRecord(bitmap, PF_FILE_BITMAP);
  EXPECT_EQ(record.result, PF_OPEN_OK);
  EXPECT_EQ(record.info.sectionKind, 4u);
  EXPECT_EQ(record.info.flags, 0x30100u);
  EXPECT_STREQ(record.info.typeName, "Macintosh Picture");
  EXPECT_EQ(record.position, 0u) << "the bitmap section starts from the first byte";
}

TEST(StreamOpen, BitmapRecordOfAnEmptyFileLeavesTheReaderAtItsStart) {
  OpenOutcome record = OpenAndStart({}, PF_FILE_BITMAP, false);
  EXPECT_EQ(record.result, PF_OPEN_OK);
  EXPECT_EQ(record.position, 0u);
}

struct LayoutCase {
  const char *name;
  std::vector<uint8_t> bytes;
  int32_t fileId;
  int32_t result;
  // Checked, like the header, only when the result is 0; the rows with 9 or 10 carry a 0 and an
  // empty string just to fill the fields.
  uint32_t position; // where the reader stands after a 0
  std::string header;
};

std::vector<LayoutCase> LayoutCases() {
  PictBuilder v1 = PictBuilder::Picture(1, 0, 0, 100, 200);
  v1.Op(0x30).Rect(1, 2, 3, 4).End();
  // The negative top and left check that the frame's words are taken as signed.
  PictBuilder v2 = PictBuilder::Picture(2, -10, -20, 90, 180);
  v2.Op(0x30).Rect(1, 2, 3, 4).End();
  // 128 more bytes in front move the picture's start to 640. The reader then stands behind the
  // size word and the frame, at 640 + 2 + 8 = 650, where it would be at 522 without the prefix.
  std::vector<uint8_t> prefixed = v2.WithFileHeader(128);
  std::vector<uint8_t> both = v2.WithFileHeader(128);
  // The signature at byte 522 as well: the picture is read from 512.
  std::vector<uint8_t> at512 = v2.WithFileHeader();
  // 16 bytes are the size word, the four frame words and the 6-byte signature: 2 + 8 + 6. The
  // signature is then at 522 and at 650. Both frames are equal, so the position is what shows that
  // the first place was taken.
  std::copy(at512.begin() + 512, at512.begin() + 528, both.begin() + 512);
  std::vector<uint8_t> noSignature = v1.WithFileHeader();

  std::vector<uint8_t> headerOnly = PictBuilder::Picture(2).End().WithFileHeader();
  // These two differ by a single byte behind the end opcode, and that byte turns the result from
  // 10 into 0: the limit is on the length of the file, not on what the picture draws.
  std::vector<uint8_t> headerOnlyPlusOne = headerOnly;
  headerOnlyPlusOne.push_back(0);

  // The whole picture by hand: size 10, frame 0, 0, 100, 200, the version opcode 0x11 with 1, and
  // the end opcode 0xFF. The reader is left at 10, on the version opcode.
  std::vector<uint8_t> plain5004 = {0x00, 0x0A, 0x00, 0x00, 0x00, 0x00, 0x00, 0x64, 0x00, 0xC8, 0x11, 0x01, 0xFF};

  PictBuilder extended = ExtendedV2(5, 6, 50, 60);
  extended.Op(0x30).Rect(1, 2, 3, 4).End();
  // A source rectangle with a bottom of 0 parts the two readers: under PF_FILE_PICT_V2 it is used
  // as it stands, under PF_FILE_PICT it is passed over and the picture's own frame is kept.
  PictBuilder extendedZero = ExtendedV2(5, 6, 0, 60);
  extendedZero.Op(0x30).Rect(1, 2, 3, 4).End();

  // Positions are 512 + 10 = 522 behind a file header and 10 without one. PF_FILE_PICT_V1 looks
  // for no signature, so 600 bytes of 0x55 open with 0x5555 for each side of the frame.
  // PF_FILE_PICT does not skip a file header and refuses a picture behind one with 9.
  return {
      {"V1BehindTheFileHeader", v1.WithFileHeader(), PF_FILE_PICT_V1, 0, 522, HeaderWithFrame(0, 0, 200, 100)},
      {"V1IdTakesAnything", std::vector<uint8_t>(600, 0x55), PF_FILE_PICT_V1, 0, 522,
       HeaderWithFrame(0x5555, 0x5555, 0x5555, 0x5555)},
      {"V2BehindTheFileHeader", v2.WithFileHeader(), PF_FILE_PICT_V2, 0, 522, HeaderWithFrame(-20, -10, 180, 90)},
      {"V2BehindAPrefix", prefixed, PF_FILE_PICT_V2, 0, 650, HeaderWithFrame(-20, -10, 180, 90)},
      {"V2SignatureInBothPlaces", both, PF_FILE_PICT_V2, 0, 522, HeaderWithFrame(-20, -10, 180, 90)},
      {"V2WithoutSignature", noSignature, PF_FILE_PICT_V2, 9, 0, ""},
      {"V2HeaderOnly", headerOnly, PF_FILE_PICT_V2, 10, 0, ""},
      {"V2HeaderOnlyAndOneByte", headerOnlyPlusOne, PF_FILE_PICT_V2, 0, 522, HeaderWithFrame(0, 0, 200, 100)},
      {"V2ExtendedHeaderFrame1506", extended.WithFileHeader(), PF_FILE_PICT_V2, 0, 522,
       HeaderWithFrame(6, 5, 60, 50)},
      {"V2ExtendedHeaderZeroBottom1506", extendedZero.WithFileHeader(), PF_FILE_PICT_V2, 0, 522,
       HeaderWithFrame(6, 5, 60, 0)},
      {"NoHeaderV1", plain5004, PF_FILE_PICT, 0, 10, HeaderWithFrame(0, 0, 200, 100)},
      {"NoHeaderV2", v2.bytes, PF_FILE_PICT, 0, 10, HeaderWithFrame(-20, -10, 180, 90)},
      {"NoHeaderExtendedFrame5004", extended.bytes, PF_FILE_PICT, 0, 10, HeaderWithFrame(6, 5, 60, 50)},
      {"NoHeaderExtendedZeroBottomKeepsFrame", extendedZero.bytes, PF_FILE_PICT, 0, 10,
       HeaderWithFrame(0, 0, 200, 100)},
      {"NoHeaderWithoutSignature", std::vector<uint8_t>(40, 0x22), PF_FILE_PICT, 9, 0, ""},
      {"NoHeaderV1BehindFileHeader", v1.WithFileHeader(), PF_FILE_PICT, 9, 0, ""},
  };
}

class StreamOpenLayouts : public testing::TestWithParam<LayoutCase> {};

TEST_P(StreamOpenLayouts, ResultFrameAndPosition) {
  const LayoutCase &c = GetParam();
  OpenOutcome out = OpenAndStart(c.bytes, c.fileId);
  ASSERT_EQ(out.result, c.result);
  // The section kind and the flags are filled in even when the open refuses the file, so they are
  // checked before the early return.
  EXPECT_EQ(out.info.sectionKind, 6u);
  EXPECT_EQ(out.info.flags, 0x20100u);
  if (c.result != PF_OPEN_OK) return;
  EXPECT_EQ(out.position, c.position);
  EXPECT_EQ(out.header, c.header);
}

INSTANTIATE_TEST_SUITE_P(Open, StreamOpenLayouts, testing::ValuesIn(LayoutCases()),
                         [](const testing::TestParamInfo<LayoutCase> &info) { return std::string(info.param.name); });

TEST(StreamOpen, ShortV1FileOpensAndEndsAtOnce) {
  // Fewer than 513 bytes: every word of the frame reads 0 after a report.
  std::vector<uint8_t> bytes(100, 0x12);
  TraceRun run = RunBytes(bytes, PF_FILE_PICT_V1);
  EXPECT_EQ(run.result.openResult, PF_OPEN_OK);
  // How the run ends is left open, except that it must end by itself and not by using up the calls
  // allowed.
  EXPECT_NE(run.result.end, pfhost::RunEnd::CallLimit);
  std::vector<std::string> lines = run.Lines();
  EXPECT_GE(CountLines(lines, "SoAbort 9"), 5u);
  EXPECT_EQ(CountLines(lines, "SoDrawingHeader {size=48 left=0 top=0 right=0 bottom=0"), 1u) << JoinLines(lines);
}

TEST(StreamOpen, ReadOfTheBitmapTypeNeverEntersTheOpcodeLoop) {
  // A one-bit bitmap record: the picture restore (a pen first) never shows.
  PictBuilder b;
  b.version = 2;
  b.Word(0x0090).Word(2).Rect(0, 0, 2, 16).Rect(0, 0, 2, 16).Rect(0, 0, 2, 16).Word(0).Fill(4, 0xAA);
  TraceRun run = RunBytes(b.bytes, PF_FILE_BITMAP);
  // The pen line is the first thing a picture's restore sends, so a single one among the read
  // lines would mean the record had gone through the opcode loop.
  for (const std::string &line : ReadLines(run)) EXPECT_EQ(line.find("DrawAttrPen"), std::string::npos) << line;
}

} // namespace
