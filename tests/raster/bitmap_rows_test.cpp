// The rows of a bitmap section: the five row formats, pacing by breaks,
// resuming from a checkpoint, data that ends early, and the row buffer.
#include <gtest/gtest.h>

#include "pictfilter/heap.h"
#include "support/raster_support.h"

using raster::PixMapRecord;

namespace {

// Sets only the bottom and right of the bounds; every field not named here keeps the default of
// PixMapRecord. The defaults for packType and cmpCount suit the indexed records.
PixMapRecord Record(uint16_t opcode, uint16_t rowBytes, int rows, int width, uint16_t pixelSize,
                    uint16_t packType = 0, uint16_t cmpCount = 1) {
  PixMapRecord r;
  r.opcode = opcode;
  r.rowBytes = rowBytes;
  r.bottom = rows;
  r.right = width;
  r.pixelSize = pixelSize;
  r.packType = packType;
  r.cmpCount = cmpCount;
  // Records with opcodes 0x9A and 0x9B get no colour table. The others get one black entry for
  // each possible pixel value, so 2 bits give 4 and 8 bits give 256; above 8 bits the shift is
  // held to 1, which gives 2 entries.
  if (opcode != 0x9A && opcode != 0x9B)
    for (int i = 0; i < (1 << (pixelSize > 8 ? 1 : pixelSize)); ++i) r.table.push_back({0, 0, 0});
  return r;
}

// The data follows the record as it stands, so for packed rows the caller must include each row's
// count.
std::vector<uint8_t> Stream(const PixMapRecord &r, std::initializer_list<unsigned> data) {
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  b.Bytes(data);
  return b.bytes;
}

// Writes the high four bits first and in lower case, so 0x5A becomes "5a" and the expected rows
// must be in lower case too.
std::string Hex(const std::vector<uint8_t> &row) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (uint8_t byte : row) {
    out += digits[byte >> 4];
    out += digits[byte & 15];
  }
  return out;
}

// Keeps the scan lines alone. Aborts and breaks are dropped, so a test that cares about them has
// to look at the events itself.
std::vector<std::string> RowsOf(const std::vector<uint8_t> &bytes) {
  TraceRun run = RunBytes(bytes, PF_FILE_BITMAP);
  std::vector<std::string> rows;
  for (const auto &row : raster::ScanLines(run.Events())) rows.push_back(Hex(row));
  return rows;
}

std::vector<uint8_t> Repeat(size_t n, uint8_t value) { return std::vector<uint8_t>(n, value); }

struct FormatCase {
  const char *name;
  std::vector<uint8_t> bytes;
  std::vector<std::string> rows;
};

TEST(BitmapRows, EveryRowFormat) {
  std::vector<FormatCase> cases;
  {
    PictBuilder b = raster::Version1Stream();
    raster::AppendOneBitRecord(b, 0x90, 2, 0, 0, 2, 16);
    b.Bytes({0x12, 0x34, 0x56, 0x78});
    cases.push_back({"format 1: one-bit rows of 2 bytes", b.bytes, {"1234", "5678"}});
  }
  // In row one 0xFE repeats 0xAA 257 − 254 = 3 times, and 0x80 is the last of the 3 counted bytes.
  // Row two writes one literal byte, 0x55, and the other two pixels stay as row one left them.
  cases.push_back({"format 0: a flag that uses up the count is not acted on",
                   Stream(Record(0x98, 8, 2, 3, 8), {3, 0xFE, 0xAA, 0x80, 2, 0x00, 0x55}), {"aaaaaa", "55aaaa"}});
  // A flag above 0x80 repeats the next byte 257 − flag times: 0x81 gives 128 and 0xFF gives 2,
  // together the 130 pixels of the row.
  cases.push_back({"format 0: repeats of 128 and of 2",
                   Stream(Record(0x98, 200, 1, 130, 8), {4, 0x81, 0x07, 0xFF, 0x09}),
                   {Hex(Repeat(128, 7)) + "0909"}});
  // 0x1B is 00 01 10 11 in bits, so its four pixels become the nibbles 0, 1, 2, 3; 0xE4 holds them
  // in reverse.
  cases.push_back({"format 1: two-bit pixels widened to four bits",
                   Stream(Record(0x98, 1, 2, 4, 2), {0x1B, 0xE4}), {"0123", "3210"}});
  cases.push_back({"format 0: packed two-bit pixels widened",
                   Stream(Record(0x98, 8, 1, 4, 2), {2, 0x00, 0x1B}), {"0123"}});
  // The flag counts pixels here, not bytes: 0x02 leads three words, which with the flag make up
  // the count of 7. Each 5-bit part is shifted left by 3, so 31 becomes 0xF8 and 1 becomes 0x08.
  cases.push_back({"format 3: 5-5-5 pixels, bit 15 ignored",
                   Stream(Record(0x9A, 8, 1, 3, 16), {7, 0x02, 0x7F, 0xFF, 0x04, 0x21, 0xFF, 0xFF}),
                   {"f8f8f8080808f8f8f8"}});
  cases.push_back({"format 3: a repeated pixel",
                   Stream(Record(0x9A, 8, 1, 3, 16), {3, 0xFE, 0x7C, 0x00}), {"f80000f80000f80000"}});
  // The eight literal bytes are four planes of two pixels. The first, A1 A2, does not reach the
  // output; the other three are interleaved pixel by pixel.
  cases.push_back({"format 4: alpha plane overwritten by red",
                   Stream(Record(0x9A, 8, 1, 2, 32, 0, 4), {9, 0x07, 0xA1, 0xA2, 0x11, 0x12, 0x21, 0x22, 0x31, 0x32}),
                   {"112131122232"}});
  cases.push_back({"format 4: three planes",
                   Stream(Record(0x9A, 8, 1, 2, 32, 0, 3), {7, 0x05, 0x11, 0x12, 0x21, 0x22, 0x31, 0x32}),
                   {"112131122232"}});
  // Each row takes 9 bytes from the file but sends only the 6 of its two pixels. The third pixel
  // must still be read, or the second row would start at 0x07 instead of 0x11.
  cases.push_back({"format 2: rowBytes 7 reads three pixels a row",
                   Stream(Record(0x9A, 7, 2, 2, 32, 2), {1, 2, 3, 4, 5, 6, 7, 8, 9, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16,
                                                          0x17, 0x18, 0x19}),
                   {"010203040506", "111213141516"}});
  // The scan line is 3 bytes for one pixel, so the leading 0x00 is sent and the last byte, 0xCC,
  // is dropped.
  cases.push_back({"format 1: direct colour under 8 row bytes is copied as it stands",
                   Stream(Record(0x9A, 4, 1, 1, 32), {0x00, 0xAA, 0xBB, 0xCC}), {"00aabb"}});
  {
    // rowBytes 251: the byte count is a word.
    PictBuilder b = raster::Version2Stream();
    // The count is 0x0004: the flag 0x02 and its three literal bytes. Read as a single byte, the
    // count would be 0 and the row would be lost.
    Record(0x98, 251, 1, 3, 8).AppendTo(b);
    b.Bytes({0x00, 0x04, 0x02, 0x01, 0x02, 0x03});
    cases.push_back({"format 0: a word count above 250 row bytes", b.bytes, {"010203"}});
  }
  for (const FormatCase &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RowsOf(c.bytes), c.rows);
  }
}

TEST(BitmapRows, RowDataNeverLeavesTheRowBuffer) {
  // A literal of 128 bytes in a row of 2 pixels, then a 16-bit literal of 128
  // pixels in a row of 1, then planes that go on past the third: the surplus
  // is read and dropped, and the next row starts where the count says.
  std::vector<uint8_t> literal = Repeat(128, 0x11);
  PictBuilder b = raster::Version2Stream();
  Record(0x98, 8, 3, 2, 8).AppendTo(b);
  // The count says 3, yet the flag 0x7F takes all 128 literal bytes, and the next row's count is
  // read behind them. The third row can come out as 2211 only if that is so.
  b.Byte(3).Byte(0x7F);
  for (uint8_t byte : literal) b.Byte(byte);
  b.Bytes({1, 0x44});       // a lone flag: the row keeps the previous bytes
  b.Bytes({2, 0x00, 0x22}); // one literal byte
  EXPECT_EQ(RowsOf(b.bytes), (std::vector<std::string>{"1111", "1111", "2211"}));

  PictBuilder d = raster::Version2Stream();
  Record(0x9A, 8, 2, 1, 16).AppendTo(d);
  // 128 pixels need 1 + 256 bytes, more than a count byte can hold, so the flag alone decides how
  // far this row is read.
  d.Byte(0xFF).Byte(0x7F);
  for (int i = 0; i < 128; ++i) d.Word(0x7FFF);
  d.Bytes({3, 0x00, 0x00, 0x1F});
  EXPECT_EQ(RowsOf(d.bytes), (std::vector<std::string>{"f8f8f8", "0000f8"}));

  PictBuilder p = raster::Version2Stream();
  Record(0x9A, 8, 2, 2, 32, 0, 3).AppendTo(p);
  // The count of 13 is the flag and 12 literal bytes. Three planes of two pixels use up the first
  // 6; 0xE1 to 0xE6 lie past the third plane and must not show in either row.
  p.Bytes({13, 0x0B, 0x11, 0x12, 0x21, 0x22, 0x31, 0x32, 0xE1, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6});
  p.Bytes({7, 0x05, 0x41, 0x42, 0x51, 0x52, 0x61, 0x62});
  EXPECT_EQ(RowsOf(p.bytes), (std::vector<std::string>{"112131122232", "415161425262"}));
}

TEST(BitmapRows, PackTypeAboveFourSendsNoRowAndNoBreak) {
  TraceRun run = RunBytes(Stream(Record(0x98, 8, 2, 2, 8, 5), {1, 2, 3}), PF_FILE_BITMAP);
  EXPECT_EQ(raster::CountRoutine(run.Events(), SO_SCAN_LINE), 0u);
  EXPECT_EQ(raster::CountRoutine(run.Events(), SO_BREAK), 0u);
}

// A 5-row unpacked 8-bit record whose rows are 0x10.., 0x20.., ...
std::vector<uint8_t> FiveRows() {
  // Two row bytes keep the rows unpacked, so the stream ends in exactly 10 pixel bytes with no
  // counts between them. The truncation test relies on this when it cuts bytes off the end.
  PictBuilder b = raster::Version2Stream();
  Record(0x98, 2, 5, 2, 8).AppendTo(b);
  for (unsigned row = 1; row <= 5; ++row) b.Byte(row * 0x10).Byte(row * 0x10 + 1);
  return b.bytes;
}

TEST(BitmapRows, BreaksPaceTheRowsAndTheLastIsKindTwo) {
  TraceRun run = RunBytes(FiveRows(), PF_FILE_BITMAP);
  auto breaks = raster::LinesOf(run.Events(), "SoBreak");
  EXPECT_EQ(breaks, (std::vector<std::string>{"SoBreak 8 0 -> 0", "SoBreak 8 0 -> 0", "SoBreak 8 0 -> 0",
                                              "SoBreak 8 0 -> 0", "SoBreak 2 0 -> 1"}));
  // Every row is followed directly by its break.
  const auto &events = run.Events();
  for (size_t i = 0; i < events.size(); ++i)
    if (events[i].routine == SO_SCAN_LINE) {
      // Stops the test before events[i + 1] could be read past the end.
      ASSERT_LT(i + 1, events.size());
      EXPECT_EQ(events[i + 1].routine, SO_BREAK);
    }
}

TEST(BitmapRows, HostAnsweringOneStopsAtAnyRowAndTheNextCallGoesOn) {
  for (int stopAt = 0; stopAt < 5; ++stopAt) {
    SCOPED_TRACE(stopAt);
    pfhost::Recorder recorder;
    // The index runs on over both Read() calls. With stopAt 0 the first call sends one row, and
    // the second can then send the other four because index 0 does not come again.
    recorder.breakRule = [stopAt](int32_t kind, uint64_t index) {
      return kind == SO_BREAK_END || static_cast<int>(index) == stopAt ? 1 : 0;
    };
    // The file and the recorder are declared before the document, which holds pointers to them, so
    // they outlive it.
    pfhost::MemoryFile file(FiveRows());
    pfhost::Document doc(Filter(), file.file(), &recorder);
    ASSERT_TRUE(doc.Start());
    ASSERT_EQ(doc.Open(PF_FILE_BITMAP), 0);
    doc.Section();
    doc.Read();
    EXPECT_EQ(raster::CountRoutine(recorder.events, SO_SCAN_LINE), static_cast<size_t>(stopAt + 1));
    // With stopAt 4 the first call has already sent the last row, so there is nothing to go on
    // with.
    if (stopAt < 4) {
      doc.Read();
      EXPECT_EQ(raster::CountRoutine(recorder.events, SO_SCAN_LINE), 5u);
    }
    auto rows = raster::ScanLines(recorder.events);
    EXPECT_EQ(Hex(rows.back()), "5051");
  }
}

TEST(BitmapRows, ResumedFromACheckpointTheSameRowsComeAgain) {
  pfhost::Recorder recorder;
  recorder.breakRule = [](int32_t, uint64_t) { return 1; }; // one row a call
  pfhost::MemoryFile file(FiveRows());
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(PF_FILE_BITMAP), 0);
  doc.Section();
  doc.Read();
  doc.Read();
  // Taken between rows two and three, so a return to it has to bring back the row number as well
  // as the place in the file.
  pfhost::Checkpoint afterTwo = doc.Take();
  doc.Read();
  doc.Read();
  doc.Read();
  auto first = raster::ScanLines(recorder.events);
  ASSERT_EQ(first.size(), 5u);
  doc.ReturnTo(afterTwo);
  doc.Read();
  doc.Read();
  doc.Read();
  auto all = raster::ScanLines(recorder.events);
  ASSERT_EQ(all.size(), 8u);
  // The recorder is not wound back: the repeated rows 3 to 5 stand at indexes 5 to 7, behind the
  // first five.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(all[5 + i], first[2 + i]) << i;
  EXPECT_EQ(raster::LinesOf(recorder.events, "SoBreak").back(), "SoBreak 2 0 -> 1");
}

TEST(BitmapRows, NoRowsAfterTheLastOneWhateverTheHostAnswers) {
  // The host answers 0 to break 2 and calls again: nothing more is sent.
  pfhost::Recorder recorder;
  recorder.breakRule = [](int32_t, uint64_t) { return 0; };
  pfhost::MemoryFile file(FiveRows());
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(PF_FILE_BITMAP), 0);
  doc.Section();
  doc.Read();
  EXPECT_EQ(raster::CountRoutine(recorder.events, SO_SCAN_LINE), 5u);
  // The total number of events is compared, so a stray break or abort in the second call would
  // fail the test as well as a row.
  size_t before = recorder.events.size();
  doc.Read();
  EXPECT_EQ(recorder.events.size(), before);
  EXPECT_EQ(raster::CountRoutine(recorder.events, SO_ABORT), 0u);
}

TEST(BitmapRows, NoRowBufferMeansNoRowAndTheNextCallGoesOn) {
  pfhost::Recorder recorder;
  pfhost::MemoryFile file(FiveRows());
  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(PF_FILE_BITMAP), 0);
  doc.Section();
  int64_t live = PfHeapLiveBlocks();
  // Set only after Section(), so that the failure falls on the allocation made in Read(), and
  // taken away again before the second Read().
  PfHeapFailAt(1);
  doc.Read();
  PfHeapFailAt(0);
  EXPECT_EQ(raster::CountRoutine(recorder.events, SO_SCAN_LINE), 0u);
  EXPECT_EQ(raster::CountRoutine(recorder.events, SO_BREAK), 0u);
  // The failed call must leave no block behind, and the later check asks the same once all rows
  // are sent.
  EXPECT_EQ(PfHeapLiveBlocks(), live);
  doc.Read();
  EXPECT_EQ(raster::CountRoutine(recorder.events, SO_SCAN_LINE), 5u);
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

// The end of the data is reported once for each row it reaches into: the
// rest of that row is zeros and is not read.
TEST(BitmapRows, TruncatedRecordSendsEveryRowWithOneAbortPerMissingRow) {
  // Unpacked: 5 rows of 2 bytes with 3 bytes cut off the end.
  std::vector<uint8_t> cut = FiveRows();
  // Of the last two rows 40 41 50 51 only 0x40 is left. Row five lacks two bytes but reports one
  // abort, which makes 2 in all and not 3.
  cut.resize(cut.size() - 3);
  TraceRun run = RunBytes(cut, PF_FILE_BITMAP);
  auto lines = raster::LinesOf(run.Events(), "So");
  std::vector<std::string> tail(lines.end() - 8, lines.end());
  EXPECT_EQ(tail, (std::vector<std::string>{"SoScanLine 3031", "SoBreak 8 0 -> 0", "SoAbort 9", "SoScanLine 4000",
                                            "SoBreak 8 0 -> 0", "SoAbort 9", "SoScanLine 0000",
                                            "SoBreak 2 0 -> 1"}));
  // Row 4 lost its second byte, row 5 both.
  auto rows = raster::ScanLines(run.Events());
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(Hex(rows[3]), "4000");
  EXPECT_EQ(Hex(rows[4]), "0000");
  EXPECT_EQ(raster::CountRoutine(run.Events(), SO_ABORT), 2u);
  EXPECT_EQ(raster::CountRoutine(run.Events(), SO_BREAK), 5u);

  // Packed: each missing count is one missing byte and reads nothing.
  PictBuilder b = raster::Version2Stream();
  Record(0x98, 8, 4, 2, 8).AppendTo(b);
  // The literal of two bytes has only 0x77 left, so its second byte becomes 0. The three rows
  // after it have no count and repeat 7700 from the row buffer.
  b.Bytes({2, 0x01, 0x77});
  TraceRun packed = RunBytes(b.bytes, PF_FILE_BITMAP);
  auto packedLines = raster::LinesOf(packed.Events(), "So");
  // Four rows, four breaks and the aborts of the last three rows make 11 lines. An abort sent
  // ahead of the first row lies outside this tail and is not compared.
  std::vector<std::string> packedTail(packedLines.end() - 11, packedLines.end());
  EXPECT_EQ(packedTail,
            (std::vector<std::string>{"SoScanLine 7700", "SoBreak 8 0 -> 0", "SoAbort 9", "SoScanLine 7700",
                                      "SoBreak 8 0 -> 0", "SoAbort 9", "SoScanLine 7700", "SoBreak 8 0 -> 0",
                                      "SoAbort 9", "SoScanLine 7700", "SoBreak 2 0 -> 1"}));
}

} // namespace
