// The bitmap section start of file ID 5015: the header, the palette and
// where the rows begin.
#include <gtest/gtest.h>

#include "support/raster_support.h"

using raster::PixMapRecord;

namespace {

std::vector<pfhost::Event> Run5015(const std::vector<uint8_t> &bytes) {
  TraceRun run = RunBytes(bytes, PF_FILE_BITMAP);
  return run.Events();
}

std::string HeaderLine(const std::vector<pfhost::Event> &events) {
  auto lines = raster::LinesOf(events, "SoBitmapHeader");
  return lines.empty() ? "" : lines.front();
}

TEST(BitmapSection, VersionOneRecordIsOneBitWhateverTheHighBit) {
  // The first byte is the opcode 0x90: a version 1 record, where the high
  // bit of rowBytes introduces nothing.
  PictBuilder b = raster::Version1Stream();
  raster::AppendOneBitRecord(b, 0x90, 0x8002, 0, 0, 3, 16);
  b.Bytes({0xF0, 0x0F, 0xAA, 0x55, 0x01, 0x80});
  auto events = Run5015(b.bytes);
  EXPECT_EQ(HeaderLine(events),
            "SoBitmapHeader {size=56 formatFlags=68 reserved3=0 width=16 height=3 width2=16 one7=1 bitsPerPixel=1 "
            "one9=1 resolutionX=72 resolutionY=72 reserved12=0 reserved13=0 reserved14=0}");
  EXPECT_EQ(raster::CountRoutine(events, SO_PALETTE_BEGIN), 0u);
  EXPECT_EQ(raster::LinesOf(events, "SoScanLine"),
            (std::vector<std::string>{"SoScanLine f00f", "SoScanLine aa55", "SoScanLine 0180"}));
  EXPECT_EQ(raster::CountRoutine(events, SO_ABORT), 0u);
  // The section kind comes first, then the header.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].Line(), "SoSectionKind 4 0 0");
  EXPECT_EQ(events[1].routine, SO_BITMAP_HEADER);
}

TEST(BitmapSection, EightBitPixelMapSendsItsPaletteAndKeepsPackedRows) {
  PixMapRecord r;
  r.rowBytes = 200;
  r.bottom = 1;
  r.right = 200;
  for (int i = 0; i < 256; ++i)
    r.table.push_back({static_cast<uint16_t>(i << 8 | 0x7F), static_cast<uint16_t>((255 - i) << 8),
                       static_cast<uint16_t>(0x1200 | i)});
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  b.Bytes({4, 0x81, 0x07, 0xB9, 0x09}); // one packed row: 128 × 7, then 72 × 9
  auto events = Run5015(b.bytes);
  EXPECT_NE(HeaderLine(events).find("formatFlags=8 reserved3=0 width=200 height=1 width2=200 one7=1 bitsPerPixel=8"),
            std::string::npos)
      << HeaderLine(events);
  auto palette = raster::LinesOf(events, "SoPaletteEntry");
  ASSERT_EQ(palette.size(), 256u);
  EXPECT_EQ(palette[0], "SoPaletteEntry 0 255 18");
  EXPECT_EQ(palette[200], "SoPaletteEntry 200 55 18");
  auto rows = raster::ScanLines(events);
  ASSERT_EQ(rows.size(), 1u);
  ASSERT_EQ(rows[0].size(), 200u);
  EXPECT_EQ(rows[0][0], 7);
  EXPECT_EQ(rows[0][127], 7);
  EXPECT_EQ(rows[0][128], 9);
  EXPECT_EQ(rows[0][199], 9);
  // Palette before any row.
  size_t lastPalette = 0, firstRow = 0;
  for (size_t i = 0; i < events.size(); ++i) {
    if (events[i].routine == SO_PALETTE_END) lastPalette = i;
    if (events[i].routine == SO_SCAN_LINE && !firstRow) firstRow = i;
  }
  EXPECT_LT(lastPalette, firstRow);
}

struct HeaderCase {
  const char *name;
  PixMapRecord record;
  const char *headerPart; // expected inside the header line
  size_t paletteEntries;
  bool paletteSent;
};

PixMapRecord Make(uint16_t opcode, uint16_t rowBytes, int bottom, int right, uint16_t pixelSize, uint16_t packType,
                  size_t entries, uint16_t ctSize = 0xFFFF) {
  PixMapRecord r;
  r.opcode = opcode;
  r.rowBytes = rowBytes;
  r.bottom = bottom;
  r.right = right;
  r.pixelSize = pixelSize;
  r.packType = packType;
  r.ctSize = ctSize;
  for (size_t i = 0; i < entries; ++i) r.table.push_back({0x1100, 0x2200, 0x3300});
  return r;
}

TEST(BitmapSection, HeaderAndPaletteByRecordKind) {
  PixMapRecord direct = Make(0x9A, 400, 2, 100, 32, 0, 0);
  direct.cmpCount = 3;
  direct.srcTop = 0, direct.srcLeft = 0, direct.srcBottom = 7, direct.srcRight = 9; // the header's size
  PixMapRecord reversed = Make(0x98, 6, 0, 3, 8, 0, 2);
  reversed.top = 5; // bottom 0 < top 5
  PixMapRecord emptyTable = Make(0x98, 6, 1, 3, 8, 0, 0, 0xFFFF);
  HeaderCase cases[] = {
      {"two-bit pixels are announced as four", Make(0x98, 2, 1, 8, 2, 0, 4), "width=8 height=1 width2=8 one7=1 bitsPerPixel=4", 4, true},
      {"direct colour sized by srcRect", direct, "formatFlags=16 reserved3=0 width=9 height=7 width2=9 one7=1 bitsPerPixel=24", 0, false},
      {"reversed bounds give the absolute height", reversed, "width=3 height=5 width2=3", 2, true},
      {"ctSize 0xFFFF gives an empty palette", emptyTable, "formatFlags=8", 0, true},
  };
  for (const HeaderCase &c : cases) {
    SCOPED_TRACE(c.name);
    PictBuilder b = raster::Version2Stream();
    c.record.AppendTo(b);
    auto events = Run5015(b.bytes);
    EXPECT_NE(HeaderLine(events).find(c.headerPart), std::string::npos) << HeaderLine(events);
    EXPECT_EQ(raster::CountRoutine(events, SO_PALETTE_BEGIN), c.paletteSent ? 1u : 0u);
    EXPECT_EQ(raster::CountRoutine(events, SO_PALETTE_END), c.paletteSent ? 1u : 0u);
    EXPECT_EQ(raster::CountRoutine(events, SO_PALETTE_ENTRY), c.paletteEntries);
    if (c.paletteEntries) {
      EXPECT_EQ(raster::LinesOf(events, "SoPaletteEntry")[0], "SoPaletteEntry 17 34 51");
    }
  }
}

TEST(BitmapSection, MaskRegionIsSkippedByItsSizeWord) {
  for (uint16_t opcode : {0x99, 0x9B}) {
    SCOPED_TRACE(opcode);
    PixMapRecord r = Make(opcode, 3, 2, 3, 8, 0, 2);
    if (opcode == 0x9B) {
      r.pixelSize = 8; // direct opcode with unpacked rows: rows of 3 bytes read as they stand
      r.rowBytes = 9;
      r.packType = 1;
    }
    r.maskRegion = {0x00, 0x0E, 0, 0, 0, 0, 0, 2, 0, 3, 0xEE, 0xEE, 0xEE, 0xEE};
    PictBuilder b = raster::Version2Stream();
    r.AppendTo(b);
    size_t rowBytes = opcode == 0x9B ? 9 : 3;
    for (size_t row = 0; row < 2; ++row)
      for (size_t i = 0; i < rowBytes; ++i) b.Byte(static_cast<unsigned>(0x10 * (row + 1) + i));
    auto rows = raster::ScanLines(Run5015(b.bytes));
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0][0], 0x10);
    EXPECT_EQ(rows[1][0], 0x20);
    EXPECT_EQ(rows[1][2], 0x22);
  }
}

TEST(BitmapSection, EmptyBoundsReportBeforeTheSectionKind) {
  PictBuilder b = raster::Version1Stream();
  raster::AppendOneBitRecord(b, 0x90, 2, 4, 4, 4, 20); // no rows
  auto events = Run5015(b.bytes);
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events[0].Line(), "SoAbort 9");
  EXPECT_EQ(events[1].Line(), "SoSectionKind 4 0 0");
  EXPECT_EQ(raster::CountRoutine(events, SO_SCAN_LINE), 0u);
}

} // namespace

namespace {

// A colour table cut short: the entries behind the end go out black, read
// from nothing, and the end is reported once, not once per missing byte.
TEST(BitmapSection, PaletteCutShortReportsTheEndOnce) {
  PixMapRecord r;
  r.rowBytes = 8;
  r.bottom = 1;
  r.right = 8;
  for (int i = 0; i < 4; ++i) r.table.push_back({0xFF00, 0x8000, static_cast<uint16_t>(i << 8)});
  PictBuilder b = raster::Version2Stream();
  r.AppendTo(b);
  std::vector<uint8_t> bytes = b.bytes;
  size_t tableEnd = bytes.size() - 8 - 8 - 2;        // srcRect, dstRect, mode
  bytes.resize(tableEnd - 2 * 8);                    // the last two entries are gone
  auto events = Run5015(bytes);
  auto palette = raster::LinesOf(events, "SoPaletteEntry");
  EXPECT_EQ(palette, (std::vector<std::string>{"SoPaletteEntry 255 128 0", "SoPaletteEntry 255 128 1",
                                               "SoPaletteEntry 0 0 0", "SoPaletteEntry 0 0 0"}));
  // Two missing bytes for the third entry's value word, two for the mode word
  // (the rectangles between are skipped without reading) and one for the
  // first row's byte count.
  size_t abortsBeforeRows = 0;
  for (const auto &e : events) {
    if (e.routine == SO_SCAN_LINE) break;
    abortsBeforeRows += e.routine == SO_ABORT;
  }
  EXPECT_EQ(abortsBeforeRows, 5u);
}

} // namespace

namespace {

// A pixel size QuickDraw has not: the header and palette go out as read,
// no row does (its scan line would be megabytes that no row could fill).
TEST(BitmapSection, PixelMapOfAnUnknownPixelSizeSendsNoRows) {
  for (uint16_t pixelSize : {uint16_t{3}, uint16_t{12}, uint16_t{57311}}) {
    PixMapRecord r;
    r.rowBytes = 16;
    r.bottom = 2;
    r.right = 8000;
    r.pixelSize = pixelSize;
    r.table.push_back({0, 0, 0});
    PictBuilder b = raster::Version2Stream();
    r.AppendTo(b);
    b.Bytes({2, 0x00, 0x11, 2, 0x00, 0x22});
    auto events = Run5015(b.bytes);
    EXPECT_EQ(raster::CountRoutine(events, SO_BITMAP_HEADER), 1u) << pixelSize;
    EXPECT_EQ(raster::CountRoutine(events, SO_PALETTE_ENTRY), 1u) << pixelSize;
    EXPECT_EQ(raster::CountRoutine(events, SO_SCAN_LINE), 0u) << pixelSize;
    EXPECT_EQ(raster::CountRoutine(events, SO_BREAK), 0u) << pixelSize;
  }
}

} // namespace
