// BkPixPat, PnPixPat and FillPixPat: RGB patterns as pattern bitmaps and
// brushes, pixel-map patterns as embedded objects with style-8 brushes.
#include <gtest/gtest.h>

#include <algorithm>

#include "pfhost_bitmap.h"
#include "support/raster_support.h"

namespace {

// Pattern type 2 selects the RGB form: eight bytes of one-bit pattern, then a colour of three
// 16-bit channels.
void RgbPattern(PictBuilder &b, int opcode, std::initializer_list<unsigned> pattern, uint16_t red, uint16_t green,
                uint16_t blue) {
  b.Op(opcode).Word(2).Bytes(pattern).Word(red).Word(green).Word(blue);
}

// An 8 × 8 pixel-map pattern of 8-bit pixels, rowBytes 8, packType 0: rows
// packed, each a one-byte count and a repeat of pixel `row % 2`.
void PixelMapPattern(PictBuilder &b, int opcode, uint16_t patType = 1) {
  // The eight 0xAA bytes are the one-bit pattern that precedes the pixel map.
  b.Op(opcode).Word(patType).Fill(8, 0xAA);
  b.Word(0x8000 | 8).Rect(0, 0, 8, 8);
  // 0x00480000 is 72 in 16.16 fixed point, the resolution across and down. The last three words
  // give pixels of 8 bits made of one 8-bit component.
  b.Word(0).Word(0).Long(0).Long(0x00480000).Long(0x00480000).Word(0).Word(8).Word(1).Word(8);
  b.Long(0).Long(0).Long(0);
  // The last word holds the number of entries less one, so 1 means two.
  b.Long(0).Word(0).Word(1); // two colours
  // Entry 0 is red and the next one blue, so even rows come out red and odd rows blue.
  b.Word(0).Word(0xFFFF).Word(0).Word(0);
  b.Word(1).Word(0).Word(0).Word(0xFFFF);
  // The count 2 covers the two packed bytes behind it. 0xF9 is -7 as a signed byte, which repeats
  // the next byte 1 + 7 = 8 times, a full row.
  for (unsigned row = 0; row < 8; ++row) b.Bytes({2, 0xF9, row % 2});
}

std::vector<std::string> Matching(const TraceRun &run, const std::string &prefix) {
  return raster::LinesOf(run.Events(), prefix);
}

TEST(PixelPattern, RgbPenPatternSetsThePenColourAndHandle) {
  PictBuilder b = PictBuilder::Picture(2);
  RgbPattern(b, 0x13, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, 0xFFFF, 0x8000, 0x0000);
  // Drawn after the pattern so that the pen set by it comes into use.
  b.Op(0x20).Word(1).Word(1).Word(5).Word(5); // a line shows the pen
  b.End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  auto patterns = Matching(run, "SoPatternBitmap");
  ASSERT_EQ(patterns.size(), 1u);
  // The pattern bytes arrive inverted, each followed by ff, so 0xFF shows as 00ff.
  EXPECT_EQ(patterns[0], "SoPatternBitmap 1 40 1 {rows=00ff00ff00ff00ff00ff00ff00ff00ff} -> 1");
  auto lines = run.Lines();
  auto at = std::find(lines.begin(), lines.end(), patterns[0]);
  ASSERT_NE(at + 1, lines.end());
  // The attribute must be the very next call. Its colour keeps the high byte of each channel, with
  // red lowest: 0xFFFF, 0x8000, 0 becomes 0x000080FF.
  EXPECT_EQ(*(at + 1), "SoDrawAttr DrawAttrPen {style=6 width=1 height=1 color=0x000080FF}");
}

TEST(PixelPattern, RgbFillAndLoopBackgroundPatternsSendNoAttribute) {
  for (int opcode : {0x14, 0x12}) {
    SCOPED_TRACE(opcode);
    PictBuilder b = PictBuilder::Picture(2);
    // A background pattern at the very start is taken by the pre-scan as well, as the end of this
    // test shows. The NOP in front leaves it to the loop.
    b.Op(0x00); // a NOP first
    RgbPattern(b, opcode, {1, 2, 3, 4, 5, 6, 7, 8}, 0x1234, 0x5678, 0x9ABC);
    b.End();
    TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
    auto lines = run.Lines();
    // Searches from the back for the last pattern call. The base() of a reverse iterator points
    // one element further on, to the call that follows the pattern.
    auto last = std::find_if(lines.rbegin(), lines.rend(),
                             [](const std::string &l) { return l.rfind("SoPatternBitmap", 0) == 0; });
    ASSERT_NE(last, lines.rend());
    // Right behind the pattern of the loop comes the end break.
    ASSERT_NE(last.base(), lines.end());
    EXPECT_EQ(*last.base(), "SoBreak 2 0 -> 1");
    EXPECT_NE(last->find("SoPatternBitmap 1 40 1 {rows=fefffdfffcfffbfffafff9fff8fff7ff} -> "), std::string::npos)
        << *last;
  }
  // A background RGB pattern: the pre-scan takes it for the drawing header,
  // the loop registers it again and changes nothing.
  PictBuilder b = PictBuilder::Picture(2);
  RgbPattern(b, 0x12, {1, 2, 3, 4, 5, 6, 7, 8}, 0x1234, 0x5678, 0x9ABC);
  b.End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  // One call comes from the pre-scan and one from the loop.
  EXPECT_EQ(Matching(run, "SoPatternBitmap").size(), 2u);
  auto header = Matching(run, "SoDrawingHeader");
  ASSERT_EQ(header.size(), 1u);
  // 0x1234, 0x5678, 0x9ABC keep their high bytes 12, 56 and 9A, and with red lowest that reads
  // 0x009A5612.
  EXPECT_NE(header[0].find("brushStyle=3 brushColor=0x009A5612 brushHandle=1"), std::string::npos) << header[0];
}

TEST(PixelPattern, PixelMapPatternIsEmbeddedWithoutPlacement) {
  // The three pattern types must give the same calls. Type 2 is absent because it has the RGB
  // layout instead.
  for (uint16_t patType : {1, 0, 3}) {
    SCOPED_TRACE(patType);
    PictBuilder b = PictBuilder::Picture(2);
    b.Align();
    // Taken after the padding, so it is the offset of the opcode, where the announced range has to
    // begin.
    size_t start = b.bytes.size();
    PixelMapPattern(b, 0x13, patType);
    size_t length = b.bytes.size() - start;
    b.Op(0x20).Word(1).Word(1).Word(5).Word(5);
    b.End();
    TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
    // The prefix also matches SoEmbedPlace, so comparing the full list proves that no placement is
    // sent.
    EXPECT_EQ(Matching(run, "SoEmbed"),
              (std::vector<std::string>{"SoEmbedBegin 0xA0150000 0 0",
                                        "SoEmbedHeader {fileType=5015 size=1208 start=" + std::to_string(start) +
                                            " length=" + std::to_string(length) + " width=8 height=8}",
                                        "SoEmbedEnd 0xA0150000 0"}));
    // The pattern sends no pen of its own: the same picture without it sends
    // as many pens.
    PictBuilder plain = PictBuilder::Picture(2);
    plain.Op(0x20).Word(1).Word(1).Word(5).Word(5);
    plain.End();
    EXPECT_EQ(Matching(run, "SoDrawAttr DrawAttrPen").size(),
              Matching(RunBytes(plain.bytes, PF_FILE_PICT), "SoDrawAttr DrawAttrPen").size());
    EXPECT_EQ(Matching(run, "SoPatternBitmap").size(), 0u);

    // The range decodes as a bitmap section: 8 × 8 pixels in two colours.
    auto objects = pfhost::CollectEmbeddedObjects(run.Events());
    ASSERT_EQ(objects.size(), 1u);
    EXPECT_TRUE(objects[0].IsPattern());
    EXPECT_FALSE(objects[0].placed);
    pfhost::MemoryFile file(b.bytes);
    pfhost::DecodedBitmap image;
    std::string error;
    ASSERT_TRUE(pfhost::DecodeEmbeddedBitmap(Filter(), file.file(), objects[0], &image, &error)) << error;
    ASSERT_EQ(image.width, 8);
    ASSERT_EQ(image.height, 8);
    // Row 0 uses entry 0, red; rows 1 and 7 are odd and use entry 1, blue.
    EXPECT_EQ(image.Rgb(3, 0), 0xFF0000u);
    EXPECT_EQ(image.Rgb(3, 1), 0x0000FFu);
    EXPECT_EQ(image.Rgb(7, 7), 0x0000FFu);
  }
}

TEST(PixelPattern, ConsecutiveEmbedsTakeConsecutiveIndices) {
  PictBuilder b = PictBuilder::Picture(2);
  b.Op(0x00);
  raster::PixMapRecord r;
  r.rowBytes = 2;
  r.bottom = 1;
  r.right = 2;
  // Both colours are black because this test looks at the calls and not at the pixels.
  r.table.assign(2, {0, 0, 0});
  // The same record goes in twice, before and after the pattern, to show that bitmaps and patterns
  // draw their indices from one count.
  b.Align();
  r.AppendTo(b);
  b.Bytes({0, 1});
  PixelMapPattern(b, 0x13);
  b.Align();
  r.AppendTo(b);
  b.Bytes({1, 0});
  b.End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  EXPECT_EQ(Matching(run, "SoEmbedBegin"),
            (std::vector<std::string>{"SoEmbedBegin 0xA0090000 0 0", "SoEmbedBegin 0xA0150000 1 0",
                                      "SoEmbedBegin 0xA0090000 2 0"}));
  // The two bitmaps are placed; the pattern between them is not.
  EXPECT_EQ(Matching(run, "SoEmbedPlace").size(), 2u);
}

TEST(PixelPattern, BackgroundPixelMapIsEmbeddedOnceByThePrescan) {
  PictBuilder b = PictBuilder::Picture(2);
  PixelMapPattern(b, 0x12);
  b.Op(0x20).Word(1).Word(1).Word(5).Word(5);
  b.End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  // The loop meets the same opcode after the pre-scan has embedded it, and must not announce it a
  // second time.
  EXPECT_EQ(Matching(run, "SoEmbedBegin"), (std::vector<std::string>{"SoEmbedBegin 0xA0150000 0 0"}));
  auto header = Matching(run, "SoDrawingHeader");
  ASSERT_EQ(header.size(), 1u);
  EXPECT_NE(header[0].find("brushStyle=8 brushColor=0x00000000 brushHandle=0"), std::string::npos) << header[0];
  // The embed comes before the drawing header.
  auto lines = run.Lines();
  // Compares positions in the trace. If the embed were missing, find would return the end and the
  // check would fail.
  EXPECT_LT(std::find(lines.begin(), lines.end(), "SoEmbedBegin 0xA0150000 0 0") - lines.begin(),
            std::find(lines.begin(), lines.end(), header[0]) - lines.begin());
}

TEST(PixelPattern, VersionOnePatternRangeBeginsAtItsOpcodeByte) {
  PictBuilder b = PictBuilder::Picture(1);
  b.Op(0x00);
  // Version 1 opcodes are single bytes with no padding between them, so the start is taken without
  // aligning.
  size_t start = b.bytes.size();
  PixelMapPattern(b, 0x14);
  size_t length = b.bytes.size() - start;
  b.End();
  TraceRun run = RunBytes(b.bytes, PF_FILE_PICT);
  auto headers = Matching(run, "SoEmbedHeader");
  ASSERT_EQ(headers.size(), 1u);
  EXPECT_NE(headers[0].find("start=" + std::to_string(start) + " length=" + std::to_string(length)),
            std::string::npos)
      << headers[0];
}

} // namespace
