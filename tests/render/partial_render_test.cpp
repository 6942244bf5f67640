// Pictures whose data ends early: the page shows what the data holds (the
// whole rows of a bitmap cut short, the objects before a cut opcode, what
// was drawn before the filter's tables could not grow), and the render says
// it is partial and why, through the C interface and through pictconv.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pictfilter/heap.h"
#include "pictfilter/pictrender.h"
#include "support/large_pictures.h"
#include "support/pict_builder.h"
#include "support/pictconv_run.h"
#include "support/raster_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kWidth = 24, kHeight = 40;

enum class Kind { Direct, Indexed, OneBit };

// A picture the size of its one bitmap, every row of its own colours and
// none of them white; `rowStart[y]` is where row y's data begins.
struct CutPicture {
  Bytes bytes;
  std::vector<size_t> rowStart;
};

CutPicture BitmapPicture(Kind kind, bool fileHeader) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, kHeight, kWidth);
  CutPicture out;
  b.Align();
  if (kind == Kind::OneBit) {
    // Rows narrower than 8 bytes are never packed.
    raster::AppendOneBitRecord(b, 0x0090, 4, 0, 0, kHeight, 32);
    for (int y = 0; y < kHeight; ++y) {
      out.rowStart.push_back(b.bytes.size());
      b.Long(y % 2 ? 0xF0F0F0F0u : 0x0F0F0F0Fu);
    }
  } else {
    raster::PixMapRecord r;
    r.bottom = kHeight;
    r.right = kWidth;
    if (kind == Kind::Direct) {
      r.opcode = 0x9A;
      r.rowBytes = 4 * kWidth;
      r.packType = 4;
      r.pixelSize = 32;
      r.cmpCount = 3;
    } else {
      r.rowBytes = kWidth;
      for (int i = 0; i < 256; ++i)
        r.table.push_back({static_cast<uint16_t>(i * 0xFF), static_cast<uint16_t>(0xC000 - i * 0x80),
                           static_cast<uint16_t>(i * 0x40)});
    }
    r.AppendTo(b);
    for (int y = 0; y < kHeight; ++y) {
      out.rowStart.push_back(b.bytes.size());
      std::vector<uint8_t> row;
      if (kind == Kind::Direct) {
        for (int c = 0; c < 3; ++c)
          for (int x = 0; x < kWidth; ++x) row.push_back(static_cast<uint8_t>(c == 0 ? 5 * y : c == 1 ? 200 - 3 * y : 9 * x));
      } else {
        for (int x = 0; x < kWidth; ++x) row.push_back(static_cast<uint8_t>((x / 4 + 3 * y) % 200));
      }
      largepict::AppendRow(b, row, r.rowBytes);
    }
  }
  b.End();
  out.bytes = fileHeader ? b.WithFileHeader() : b.bytes;
  size_t shift = out.bytes.size() - b.bytes.size();
  for (size_t &at : out.rowStart) at += shift;
  return out;
}

struct Render {
  pictrender_status status = PICTRENDER_ERROR_ARGUMENT;
  std::string message;
  pictrender_image image{};
  ~Render() { pictrender_image_free(&image); }
  uint32_t At(uint32_t x, uint32_t y) const {
    uint32_t v;
    std::memcpy(&v, image.pixels + y * image.stride + 4 * x, 4);
    return v;
  }
  bool RowIsWhite(uint32_t y) const {
    for (uint32_t x = 0; x < image.width; ++x)
      if (At(x, y) != 0xFFFFFFFFu) return false;
    return true;
  }
};

void RenderBytes(const Bytes &bytes, Render *out, uint32_t extensions = PF_EXT_ALL) {
  pictrender_options options;
  pictrender_options_init(&options);
  options.extensions = extensions;
  pictrender_document *doc = nullptr;
  char *error = nullptr;
  pictrender_status opened = pictrender_open_bytes(bytes.data(), bytes.size(), "cut.pict", &options, &doc, &error);
  if (opened != PICTRENDER_OK) {
    out->status = opened;
    out->message = error ? error : "";
    pictrender_free(error);
    return;
  }
  out->status = pictrender_render_image(doc, nullptr, &out->image);
  out->message = pictrender_error(doc);
  pictrender_close(doc);
}

Bytes Prefix(const Bytes &bytes, size_t length) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(length)); }

struct CutCase {
  const char *name;
  Kind kind;
  bool fileHeader;
  int cutRow; // the data ends one byte into this row
};

void PrintTo(const CutCase &c, std::ostream *os) { *os << c.name; }

class CutBitmap : public ::testing::TestWithParam<CutCase> {};

// The rows above the cut are those of the whole picture, the row the data
// ends in and those below it are left undrawn, and the render says where
// the data ended.
TEST_P(CutBitmap, PaintsTheWholeRowsAndSaysWhereTheDataEnds) {
  const CutCase &c = GetParam();
  CutPicture picture = BitmapPicture(c.kind, c.fileHeader);
  Render whole, cut;
  RenderBytes(picture.bytes, &whole);
  ASSERT_EQ(whole.status, PICTRENDER_OK) << whole.message;
  RenderBytes(Prefix(picture.bytes, picture.rowStart[static_cast<size_t>(c.cutRow)] + 1), &cut);
  ASSERT_EQ(cut.status, PICTRENDER_PARTIAL) << cut.message;
  ASSERT_EQ(cut.image.width, whole.image.width);
  ASSERT_EQ(cut.image.height, whole.image.height);
  EXPECT_NE(cut.message.find("cut.pict: the data ends in the bitmap at row " + std::to_string(c.cutRow + 1) + " of " +
                             std::to_string(kHeight)),
            std::string::npos)
      << cut.message;
  for (uint32_t y = 0; y < cut.image.height; ++y) {
    if (y < static_cast<uint32_t>(c.cutRow)) {
      EXPECT_FALSE(whole.RowIsWhite(y)) << "row " << y;
      EXPECT_EQ(std::memcmp(cut.image.pixels + y * cut.image.stride, whole.image.pixels + y * whole.image.stride,
                            4 * cut.image.width),
                0)
          << "row " << y << " differs from the whole picture's";
    } else {
      EXPECT_TRUE(cut.RowIsWhite(y)) << "row " << y << " is drawn, below the cut";
    }
  }
}

INSTANTIATE_TEST_SUITE_P(
    Pictures, CutBitmap,
    ::testing::Values(CutCase{"direct_with_file_header", Kind::Direct, true, 17},
                      CutCase{"direct_in_its_first_row", Kind::Direct, true, 0},
                      CutCase{"direct_in_its_last_row", Kind::Direct, true, kHeight - 1},
                      CutCase{"direct_bare", Kind::Direct, false, 23},
                      CutCase{"indexed_with_file_header", Kind::Indexed, true, 9},
                      CutCase{"indexed_bare", Kind::Indexed, false, 30},
                      CutCase{"one_bit_with_file_header", Kind::OneBit, true, 12}),
    [](const ::testing::TestParamInfo<CutCase> &info) { return std::string(info.param.name); });

// Without the extension a direct-colour record the data's end cuts short is
// not announced: the page is blank, and still partial.
TEST(PartialRender, TheReferenceReadingOfACutRecordIsPartialToo) {
  CutPicture picture = BitmapPicture(Kind::Direct, true);
  Render cut;
  RenderBytes(Prefix(picture.bytes, picture.rowStart[20] + 1), &cut, PF_EXT_ALL & ~PF_EXT_CUT_BITMAPS);
  ASSERT_EQ(cut.status, PICTRENDER_PARTIAL) << cut.message;
  EXPECT_NE(cut.message.find("cut.pict: the picture is cut short"), std::string::npos) << cut.message;
  for (uint32_t y = 0; y < cut.image.height; ++y) ASSERT_TRUE(cut.RowIsWhite(y)) << "row " << y;
}

// A picture cut inside an opcode after a shape keeps the shape; one that
// ends whole is not partial.
TEST(PartialRender, AnOpcodeCutShortKeepsWhatCameBefore) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 50, 50);
  b.Op(0x001A).Word(0xFFFF).Word(0).Word(0); // RGBFgCol red
  b.Op(0x0031).Rect(10, 10, 30, 30);         // PaintRect
  PictBuilder cutShort = b;
  Render complete;
  RenderBytes(b.End().bytes, &complete);
  ASSERT_EQ(complete.status, PICTRENDER_OK) << complete.message;
  Bytes cut = cutShort.Op(0x0031).Word(40).bytes; // PaintRect with one word of its rectangle
  Render partial;
  RenderBytes(cut, &partial);
  ASSERT_EQ(partial.status, PICTRENDER_PARTIAL) << partial.message;
  EXPECT_NE(partial.message.find("cut.pict: "), std::string::npos);
  EXPECT_EQ(partial.At(20, 20), 0xFF0000FFu) << "the red rectangle before the cut";
}

// A history table that cannot grow ends the reading: the page keeps what
// was drawn before (the red square, drawn first), and the render is
// partial for being out of memory.
TEST(PartialRender, ATableThatCannotGrowKeepsThePageDrawnSoFar) {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 200, 200);
  b.Op(0x001A).Word(0xFFFF).Word(0).Word(0);
  b.Op(0x0031).Rect(0, 0, 20, 20);
  for (int i = 0; i < 300; ++i) {
    b.Op(0x0007).Word(1 + i % 5).Word(1 + i % 3); // PnSize: a history entry each
    b.Op(0x0020).Word(30 + i % 150).Word(10).Word(30 + i % 150).Word(190); // Line
  }
  Bytes bytes = b.End().bytes;
  int partial = 0;
  for (uint64_t nth = 1; nth <= 80; ++nth) {
    pictrender_document *doc = nullptr;
    ASSERT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "grow.pict", nullptr, &doc, nullptr), PICTRENDER_OK);
    pictrender_image image{};
    PfHeapFailAt(nth);
    pictrender_status status = pictrender_render_image(doc, nullptr, &image);
    PfHeapFailAt(0);
    std::string message = pictrender_error(doc);
    SCOPED_TRACE("refusing request " + std::to_string(nth) + ": " + message);
    EXPECT_TRUE(status == PICTRENDER_OK || status == PICTRENDER_PARTIAL || status == PICTRENDER_ERROR_NO_MEMORY)
        << pictrender_status_text(status);
    if (status == PICTRENDER_PARTIAL) {
      partial++;
      EXPECT_NE(message.find("grow.pict: out of memory"), std::string::npos);
      uint32_t red;
      std::memcpy(&red, image.pixels + 5 * image.stride + 4 * 5, 4);
      EXPECT_EQ(red, 0xFF0000FFu) << "the square drawn before the refusal";
    }
    pictrender_image_free(&image);
    pictrender_close(doc);
  }
  EXPECT_GT(partial, 0) << "no refusal fell on a table's growth";
}

#ifdef PF_HAVE_TOOLS
// pictconv writes the page, says "FILE: partial: reason", records the
// status in the manifest and exits 1.
TEST(PartialRender, PictconvWritesThePageAndExitsOne) {
  pictconvrun::Folder folder;
  CutPicture picture = BitmapPicture(Kind::Direct, true);
  ASSERT_TRUE(pictconvrun::WriteFile(folder / "cut.pict", Prefix(picture.bytes, picture.rowStart[20] + 1)));
  ASSERT_TRUE(pictconvrun::WriteFile(folder / "whole.pict", picture.bytes));
  pictconvrun::Result r = pictconvrun::Pictconv(folder, "render cut.pict whole.pict -d out --manifest m.jsonl");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("pictconv render: cut.pict: partial: the data ends in the bitmap at row 21 of 40\n"),
            std::string::npos)
      << r.err;
  EXPECT_EQ(r.err.find("whole.pict"), std::string::npos) << r.err;
  EXPECT_TRUE(pictconvrun::Exists(folder / "out/cut.png"));
  EXPECT_TRUE(pictconvrun::Exists(folder / "out/whole.png"));
  std::string manifest = pictconvrun::ReadFile(folder / "m.jsonl");
  EXPECT_NE(manifest.find("\"input\":\"cut.pict\",\"output\":\"out/cut.png\",\"status\":\"partial\""),
            std::string::npos)
      << manifest;
  EXPECT_NE(manifest.find("\"input\":\"whole.pict\",\"output\":\"out/whole.png\",\"status\":\"ok\""),
            std::string::npos)
      << manifest;
  // The same through a conversion in a process of its own.
  r = pictconvrun::Pictconv(folder, "render cut.pict -o cut2.png --timeout 60");
  EXPECT_EQ(r.status, 1) << r.err;
  EXPECT_NE(r.err.find("cut.pict: partial: "), std::string::npos) << r.err;
  EXPECT_TRUE(pictconvrun::Exists(folder / "cut2.png"));
}
#endif

} // namespace
