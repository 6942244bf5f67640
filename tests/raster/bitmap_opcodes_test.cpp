// The bitmap opcodes of a picture: each record is walked to its end and
// announced as an embedded object of file type 5015 with its placement.
#include <gtest/gtest.h>

#include <algorithm>

#include "pfhost_bitmap.h"
#include "support/raster_support.h"

using raster::PixMapRecord;

namespace {

std::vector<std::string> EmbedLines(const std::vector<uint8_t> &bytes, int32_t fileId = PF_FILE_PICT) {
  TraceRun run = RunBytes(bytes, fileId);
  std::vector<std::string> lines;
  for (const pfhost::Event &e : run.Events())
    if (e.routine == SO_EMBED_BEGIN || e.routine == SO_EMBED_HEADER || e.routine == SO_EMBED_END ||
        e.routine == SO_EMBED_PLACE)
      lines.push_back(e.Line());
  return lines;
}

std::vector<std::string> Embedded(uint32_t index, size_t start, size_t length, int left, int top, int width,
                                  int height) {
  char header[200];
  std::snprintf(header, sizeof header, "SoEmbedHeader {fileType=5015 size=1208 start=%zu length=%zu width=%d height=%d}",
                start, length, width, height);
  char place[120];
  std::snprintf(place, sizeof place, "SoEmbedPlace 0 %u {left=%d top=%d width=%d height=%d}", index, left, top,
                width, height);
  return {"SoEmbedBegin 0xA0090000 " + std::to_string(index) + " 0", header,
          "SoEmbedEnd 0xA0090000 " + std::to_string(index), place};
}

std::vector<std::string> Join(std::vector<std::string> a, const std::vector<std::string> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

TEST(BitmapOpcodes, VersionOneBitsRectIsWalkedWhole) {
  PictBuilder b = PictBuilder::Picture(1);
  size_t start = b.bytes.size();
  raster::AppendOneBitRecord(b, 0x90, 2, 0, 0, 16, 16);
  b.Fill(32, 0x5A);
  b.End();
  EXPECT_EQ(EmbedLines(b.bytes), Embedded(0, start, 61, 0, 0, 16, 16));
}

TEST(BitmapOpcodes, PackBitsRectWithColourTableCoversTheCountedRows) {
  PixMapRecord r;
  r.rowBytes = 200;
  r.bottom = 10;
  r.right = 200;
  r.table.assign(256, {0x1000, 0x2000, 0x3000});
  r.dstTop = 5, r.dstLeft = 6, r.dstBottom = 15, r.dstRight = 206;
  PictBuilder b = PictBuilder::Picture(2);
  b.Align();
  size_t start = b.bytes.size();
  r.AppendTo(b);
  for (int row = 0; row < 10; ++row) b.Bytes({2, 0x81, static_cast<unsigned>(row)}); // a repeat of 128
  size_t length = b.bytes.size() - start;
  b.End();
  EXPECT_EQ(length, 2u + 2 + 8 + 36 + 8 + 256 * 8 + 8 + 8 + 2 + 10 * 3);
  EXPECT_EQ(EmbedLines(b.bytes), Embedded(0, start, length, 6, 5, 200, 10));
}

TEST(BitmapOpcodes, DirectAndMaskedRecordsAreMeasured) {
  PixMapRecord direct;
  direct.opcode = 0x9A;
  direct.rowBytes = 8;
  direct.bottom = 2;
  direct.right = 2;
  direct.pixelSize = 32;
  direct.packType = 4;
  direct.cmpCount = 3;
  PixMapRecord masked = direct;
  masked.opcode = 0x9B;
  masked.maskRegion = {0x00, 0x0C, 0, 0, 0, 0, 0, 2, 0, 2, 0x77, 0x77};
  masked.dstTop = -3, masked.dstLeft = 40, masked.dstBottom = 10, masked.dstRight = 30; // right < left

  PictBuilder b = PictBuilder::Picture(2);
  b.Align();
  size_t first = b.bytes.size();
  direct.AppendTo(b);
  b.Bytes({7, 0x05, 1, 2, 3, 4, 5, 6, 3, 0xFB, 9, 0x00}); // two rows walked by their counts
  size_t firstLength = b.bytes.size() - first;
  b.Align();
  size_t second = b.bytes.size();
  masked.AppendTo(b);
  b.Bytes({1, 0x00, 1, 0x00});
  size_t secondLength = b.bytes.size() - second;
  b.End();
  EXPECT_EQ(firstLength, 2u + 4 + 2 + 8 + 36 + 8 + 8 + 2 + 12);
  EXPECT_EQ(EmbedLines(b.bytes), Join(Embedded(0, first, firstLength, 0, 0, 2, 2),
                                      Embedded(1, second, secondLength, 40, -3, -10, 13)));
}

TEST(BitmapOpcodes, NarrowRowsAreUnpackedAndWideOnesPacked) {
  PictBuilder b = PictBuilder::Picture(1);
  size_t first = b.bytes.size();
  raster::AppendOneBitRecord(b, 0x90, 4, 0, 0, 2, 32);
  b.Fill(8, 0xFF);
  size_t second = b.bytes.size();
  raster::AppendOneBitRecord(b, 0x90, 10, 0, 0, 2, 80);
  b.Bytes({2, 0xF7, 0x00, 2, 0xF7, 0xFF}); // packed rows of 10 bytes
  size_t secondLength = b.bytes.size() - second;
  b.End();
  EXPECT_EQ(EmbedLines(b.bytes),
            Join(Embedded(0, first, 1 + 2 + 8 + 8 + 8 + 2 + 8, 0, 0, 32, 2), Embedded(1, second, secondLength, 0, 0, 80, 2)));
}

TEST(BitmapOpcodes, PixelSizeZeroIsReportedAndWalkedWithoutALimit) {
  PixMapRecord r;
  r.rowBytes = 8;
  r.bottom = 2;
  r.right = 8;
  r.pixelSize = 0;
  r.table.assign(2, {0, 0, 0});
  for (uint16_t opcode : {0x98, 0x99}) {
    SCOPED_TRACE(opcode);
    r.opcode = opcode;
    PictBuilder b = PictBuilder::Picture(2);
    b.Align();
    size_t start = b.bytes.size();
    r.AppendTo(b);
    b.Bytes({2, 0xF9, 0x01, 2, 0xF9, 0x02});
    size_t length = b.bytes.size() - start;
    b.Op(0x30).Rect(1, 2, 3, 4); // the picture goes on behind the record
    b.End();
    TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
    auto lines = run.Lines();
    auto header = std::find_if(lines.begin(), lines.end(), [](const std::string &l) { return l.rfind("SoEmbedHeader", 0) == 0; });
    ASSERT_NE(header, lines.end());
    EXPECT_NE(header->find("start=" + std::to_string(start) + " length=" + std::to_string(length)), std::string::npos)
        << *header;
    EXPECT_EQ(std::count(lines.begin(), header, "SoAbort 9"), 1);
    EXPECT_NE(std::find(header, lines.end(), "SoDrawObject DrawObjRectangle {left=2 top=1 right=4 bottom=3}"), lines.end());
  }
}

TEST(BitmapOpcodes, RowCountOverTheLimitEndsThePicture) {
  // A count of 17 is over the limit of 16 and ends the picture.
  PixMapRecord r;
  r.rowBytes = 8;
  r.pixelSize = 16; // the limit is (8 × 8 / 16) × 4 = 16
  r.bottom = 3;
  r.right = 4;
  r.table.assign(2, {0, 0, 0});
  PictBuilder b = PictBuilder::Picture(2);
  b.Align();
  size_t start = b.bytes.size();
  r.AppendTo(b);
  b.Bytes({2, 0xF9, 0x01});
  size_t walked = b.bytes.size() - start + 1; // up to and with the count over the limit
  b.Byte(17).Fill(17, 0);
  b.Byte(2).Bytes({0xF9, 0x03});
  b.End();
  EXPECT_EQ(EmbedLines(b.bytes), Embedded(0, start, walked, 0, 0, 4, 3));

  r.opcode = 0x99;
  PictBuilder m = PictBuilder::Picture(2);
  m.Align();
  r.AppendTo(m);
  m.Bytes({2, 0xF9, 0x01, 17}).Fill(17, 0);
  m.End();
  // The measure gave up: length 0, and the bounds stand for the destination.
  auto lines = EmbedLines(m.bytes);
  ASSERT_EQ(lines.size(), 4u);
  EXPECT_NE(lines[1].find("length=0 width=4 height=3"), std::string::npos) << lines[1];
}

TEST(BitmapOpcodes, RecordRunningPastTheEndIsNotAnnounced) {
  PixMapRecord r;
  r.opcode = 0x9A;
  r.rowBytes = 4;
  r.bottom = 50;
  r.right = 1;
  r.pixelSize = 32;
  PictBuilder b = PictBuilder::Picture(2);
  b.Align();
  r.AppendTo(b);
  b.Fill(8, 0);
  // Behind a 512-byte file header (file ID 1506) the end is checked.
  TraceRun run = RunBytes(b.WithFileHeader(), PF_FILE_PICT_V2);
  EXPECT_EQ(raster::CountRoutine(run.Events(), SO_EMBED_BEGIN), 0u);
  EXPECT_GE(raster::CountRoutine(run.Events(), SO_ABORT), 1u);
}

TEST(BitmapOpcodes, AnnouncedRangeDecodesToTheRecordsPixels) {
  PixMapRecord r;
  r.rowBytes = 3;
  r.bottom = 2;
  r.right = 3;
  r.table = {{0xFFFF, 0, 0}, {0, 0xFFFF, 0}, {0, 0, 0xFFFF}, {0x8000, 0x8000, 0x8000}};
  PictBuilder b = PictBuilder::Picture(2);
  b.Align();
  r.AppendTo(b);
  b.Bytes({0, 1, 2, 3, 3, 0});
  b.End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  auto objects = pfhost::CollectEmbeddedObjects(run.Events());
  ASSERT_EQ(objects.size(), 1u);
  EXPECT_TRUE(objects[0].placed);
  pfhost::MemoryFile file(b.bytes);
  pfhost::DecodedBitmap image;
  std::string error;
  ASSERT_TRUE(pfhost::DecodeEmbeddedBitmap(Filter(), file.file(), objects[0], &image, &error)) << error;
  ASSERT_EQ(image.width, 3);
  ASSERT_EQ(image.height, 2);
  EXPECT_EQ(image.Rgb(0, 0), 0xFF0000u);
  EXPECT_EQ(image.Rgb(1, 0), 0x00FF00u);
  EXPECT_EQ(image.Rgb(2, 0), 0x0000FFu);
  EXPECT_EQ(image.Rgb(0, 1), 0x808080u);
  EXPECT_EQ(image.Rgb(2, 1), 0xFF0000u);
  EXPECT_EQ(image.aborts, 0u);
}

} // namespace

namespace {

// A 32-bit pixel map of four components whose rows PackBits could not
// shrink, as a writer that keeps a real alpha channel packs them: each row is
// rowBytes of literal bytes in runs of at most 128, each run led by its count
// byte, and a FrameRect behind it.
struct UnshrunkRows {
  std::vector<uint8_t> bytes;
  size_t start = 0, length = 0;
};

// With `planes`, each row holds its four component planes packed one after
// the other, each plane in runs of its own (width bytes, one count byte per
// run of up to 128): components x ceil(width / 128) bytes over rowBytes.
// `extra` bytes of literal data are added to the last run of each row.
UnshrunkRows UnshrunkDirectPicture(uint16_t opcode, int width, int rows, bool planes = false, int extra = 0) {
  PixMapRecord r;
  r.opcode = opcode;
  r.rowBytes = static_cast<uint16_t>(width * 4);
  r.bottom = rows;
  r.right = width;
  r.pixelSize = 32;
  r.cmpCount = 4;
  r.packType = 4;
  if (opcode == 0x98) r.table.assign(1, {0, 0, 0});
  PictBuilder b = PictBuilder::Picture(2);
  b.Align();
  UnshrunkRows out;
  out.start = b.bytes.size();
  r.AppendTo(b);
  for (int row = 0; row < rows; ++row) {
    std::vector<uint8_t> packed;
    int span = planes ? width : r.rowBytes; // the bytes packed as one stretch
    for (int part = 0; part < r.rowBytes / span; ++part) {
      for (int done = 0; done < span;) {
        int run = std::min(128, span - done);
        packed.push_back(static_cast<uint8_t>(run - 1));
        for (int i = 0; i < run; ++i) packed.push_back(static_cast<uint8_t>((part * span + done + i) * 7 + row));
        done += run;
      }
    }
    for (int i = 0; i < extra; ++i) packed.push_back(0);
    if (r.rowBytes > 250) b.Word(static_cast<int>(packed.size()));
    else b.Byte(static_cast<unsigned>(packed.size()));
    for (uint8_t v : packed) b.Byte(v);
  }
  out.length = b.bytes.size() - out.start;
  b.Op(0x30).Rect(1, 2, 3, 4).End();
  out.bytes = b.bytes;
  return out;
}

// Found with a picture holding a 32-bit image with an alpha channel: its
// rows take rowBytes + ceil(rowBytes / 128) bytes, one more than the limit,
// so the record was announced with length 0 (or cut at its first row) and
// the picture ended. The limit must allow PackBits' own overhead.
TEST(BitmapOpcodes, UnshrunkFourComponentRowsAreWalkedWhole) {
  struct Case {
    uint16_t opcode;
    int width, rows;
  };
  for (Case c : {Case{0x9A, 40, 3}, Case{0x9A, 100, 2}, Case{0x9B, 40, 2}, Case{0x98, 100, 2}}) {
    UnshrunkRows picture = UnshrunkDirectPicture(c.opcode, c.width, c.rows);
    TraceRun run = RunBytes(picture.bytes, PF_FILE_PICT);
    std::vector<std::string> lines = raster::LinesOf(run.Events(), "SoEmbedHeader");
    ASSERT_EQ(lines.size(), 1u) << "opcode " << c.opcode;
    char want[64];
    std::snprintf(want, sizeof want, "start=%zu length=%zu ", picture.start, picture.length);
    EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
    EXPECT_EQ(raster::LinesOf(run.Events(), "SoDrawObject DrawObjRectangle").size(), 1u)
        << "opcode " << c.opcode << ": the picture must go on behind the record";
    EXPECT_EQ(raster::CountRoutine(run.Events(), SO_ABORT), 0u);
  }
}

// Found with a 32-bit pixel map of four components whose rows were packed
// one plane at a time, an incompressible row of width 130 taking 528 bytes
// against the limit of 525: the picture ended there, while the same pixels
// packed as one stretch passed. The limit must allow the worst case of
// packing by planes, four components x ceil(width / 128) bytes of counts,
// and still end a row that claims more.
TEST(BitmapOpcodes, RowsPackedByPlanesAreWalkedWhole) {
  struct Case {
    uint16_t opcode;
    int width, rows;
    int extra; // bytes beyond the worst case
  };
  for (Case c : {Case{0x9A, 130, 2, 0}, Case{0x9B, 130, 2, 0}, Case{0x98, 130, 2, 0}, Case{0x9A, 300, 2, 0},
                 Case{0x9A, 70, 3, 0}, Case{0x9A, 130, 2, 1}, Case{0x98, 130, 2, 1}}) {
    SCOPED_TRACE("opcode " + std::to_string(c.opcode) + ", width " + std::to_string(c.width) + ", " +
                 std::to_string(c.extra) + " bytes over");
    UnshrunkRows picture = UnshrunkDirectPicture(c.opcode, c.width, c.rows, /*planes=*/true, c.extra);
    TraceRun run = RunBytes(picture.bytes, PF_FILE_PICT);
    size_t rectangles = raster::LinesOf(run.Events(), "SoDrawObject DrawObjRectangle").size();
    if (c.extra > 0) {
      EXPECT_EQ(rectangles, 0u) << "a row over the limit ends the picture";
      continue;
    }
    std::vector<std::string> lines = raster::LinesOf(run.Events(), "SoEmbedHeader");
    ASSERT_EQ(lines.size(), 1u);
    char want[64];
    std::snprintf(want, sizeof want, "start=%zu length=%zu ", picture.start, picture.length);
    EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
    EXPECT_EQ(rectangles, 1u) << "the picture must go on behind the record";
    EXPECT_EQ(raster::CountRoutine(run.Events(), SO_ABORT), 0u);
  }
}

// Found with a BitsRect whose bounds had the bottom above the top: the walk
// skipped no rows while the measure of the region opcodes counts bottom − top
// as an unsigned number, and the pixel bytes were then read as opcodes (here
// they spell a FrameRect). Both must take the unsigned count.
TEST(BitmapOpcodes, BottomAboveTopIsAnUnsignedRowCountForEveryOpcode) {
  for (uint16_t opcode : {uint16_t{0x90}, uint16_t{0x91}, uint16_t{0x98}}) {
    PictBuilder b = PictBuilder::Picture(2);
    b.Align();
    size_t start = b.bytes.size();
    // rowBytes 2: unpacked rows; bottom − top = 0xFFFF rows of 2 bytes.
    b.Op(opcode).Word(2).Rect(10, 0, 9, 16).Rect(10, 0, 9, 16).Rect(10, 0, 9, 16).Word(0);
    if (opcode == 0x91) b.Word(10).Rect(0, 0, 1, 1);
    size_t header = b.bytes.size() - start;
    b.Op(0x30).Rect(1, 2, 3, 4); // pixel bytes that look like an opcode
    b.Fill(200, 0).End();
    TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
    EXPECT_EQ(raster::LinesOf(run.Events(), "SoDrawObject DrawObjRectangle").size(), 0u)
        << "opcode " << opcode << ": pixel bytes were read as opcodes";
    std::vector<std::string> lines = raster::LinesOf(run.Events(), "SoEmbedHeader");
    ASSERT_EQ(lines.size(), 1u) << "opcode " << opcode;
    char want[64];
    std::snprintf(want, sizeof want, "start=%zu length=%zu ", start, header + 0xFFFFu * 2);
    EXPECT_NE(lines[0].find(want), std::string::npos) << lines[0];
  }
}

} // namespace
