// pictconv's peak memory, measured on the child: a page costs its pixels
// and a bounded working set, whatever its bitmaps declare. The bound is the
// process's own peak for a one-pixel picture (libraries, fonts, the filter)
// plus the page plus 32 MB.
#include <gtest/gtest.h>

#include <fstream>
#include <map>

#include "support/child_process.h"
#include "support/large_pictures.h"
#include "support/pictconv_run.h"
#include "support/raster_support.h"
#include "support/render_probe.h"

#ifdef PF_PICTCONV_PATH

namespace {

// Measures pictconv from outside: every render runs as a child process, and the peak resident
// memory reported for it is compared with a limit. A one-pixel picture is rendered first in each
// format, and that peak becomes the baseline for the later cases in the same format. The pixel
// checks at the end read PNGs the measured renders wrote, so they depend on that loop having run
// and on its naming: picture name, a dot, the format.
const std::string kPictconv = PF_PICTCONV_PATH;
constexpr long kWorkingSetKb = 32 * 1024;

void WriteBytes(const std::string &path, const std::vector<uint8_t> &bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char *>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

TEST(PictconvMemory, APageCostsItsPixelsAndABoundedWorkingSet) {
  raster::TempDir dir;
  SmallSanitizerQuarantine quarantine;
  PictBuilder tiny = PictBuilder::Picture(2, 0, 0, 1, 1);
  WriteBytes(dir / "tiny.pict", tiny.End().bytes);
  std::vector<uint8_t> declared = largepict::DeclaredHugePicture();
  ASSERT_LT(declared.size(), 300u) << "a few bytes that declare 155 million pixels";
  WriteBytes(dir / "direct.pict", largepict::DirectPicture(3000, 3000));
  WriteBytes(dir / "shrunk.pict", largepict::ShrunkIndexedPicture(6000, 4500, 3));
  WriteBytes(dir / "declared.pict", declared);
  struct Case {
    const char *picture, *format;
    long pageKb; // the page's pixels
  };
  const Case cases[] = {
      {"direct.pict", "png", 3000L * 3000 * 4 / 1024},  {"direct.pict", "svg", 3000L * 3000 * 4 / 1024},
      {"shrunk.pict", "png", 2000L * 1500 * 4 / 1024},  {"declared.pict", "png", 100L * 100 * 4 / 1024},
      {"declared.pict", "svg", 100L * 100 * 4 / 1024},
  };
  std::map<std::string, long> baseline;
  for (const char *format : {"png", "svg"}) {
    ChildEnd end = RunChild({kPictconv, "render", dir / "tiny.pict", "-o", dir / (std::string("tiny.") + format)});
    ASSERT_EQ(end.exitCode, 0) << end.err;
    baseline[format] = end.peakRssKb;
  }
  for (const Case &c : cases) {
    SCOPED_TRACE(std::string(c.picture) + " as " + c.format);
    std::string out = dir / (std::string(c.picture) + "." + c.format);
    ChildEnd end = RunChild({kPictconv, "render", dir / c.picture, "-o", out});
    // The declared picture holds one row of its bitmap: its page is partial.
    bool cut = std::string(c.picture) == "declared.pict";
    ASSERT_EQ(end.exitCode, cut ? 1 : 0) << end.err;
    if (cut) {
      EXPECT_NE(end.err.find(": partial: the data ends in the bitmap at row 2 of"), std::string::npos) << end.err;
    }
    long bound = baseline[c.format] + c.pageKb + kWorkingSetKb;
    EXPECT_LE(end.peakRssKb, bound) << "peak " << end.peakRssKb / 1024 << " MB; the process alone "
                                    << baseline[c.format] / 1024 << " MB, the page " << c.pageKb / 1024 << " MB";
  }
  // What the pages show.
  renderprobe::Image direct = renderprobe::ReadPng(dir / "direct.pict.png");
  ASSERT_EQ(direct.width, 3000);
  for (int y : {0, 63, 64, 1500, 2999})
    for (int x : {0, 1234, 2999}) {
      uint32_t expected = uint32_t{largepict::DirectChannel(x, y, 0)} << 16 |
                          uint32_t{largepict::DirectChannel(x, y, 1)} << 8 | largepict::DirectChannel(x, y, 2);
      EXPECT_EQ(renderprobe::Hex(direct.At(x, y)), renderprobe::Hex(expected)) << x << "," << y;
    }
  renderprobe::Image shrunk = renderprobe::ReadPng(dir / "shrunk.pict.png");
  ASSERT_EQ(shrunk.width, 2000);
  for (int y : {0, 700, 1499})
    for (int x : {0, 999, 1999}) {
      // Page pixel x, y shows image pixel 3x + 1, 3y + 1.
      uint32_t grey = largepict::IndexAt(3 * x + 1, 3 * y + 1);
      EXPECT_EQ(shrunk.At(x, y), grey << 16 | grey << 8 | grey) << x << "," << y;
    }
  renderprobe::Image page = renderprobe::ReadPng(dir / "declared.pict.png");
  ASSERT_EQ(page.width, 100);
  EXPECT_EQ(page.At(50, 0), 0xFF0000u) << "the row the data holds";
  EXPECT_EQ(page.At(50, 99), 0xFFFFFFu) << "rows the data does not hold";
}

// An SVG page is written as it is drawn and holds no image of the page: a
// patXor rectangle over most of a 4000 x 1000 frame (a page of 8000 x 2000
// pixels at --dpi 144, 64 MB, that a pixel fallback would hold twice) is a
// blended group of vectors. A budget far below that page takes it, and a
// batch of such pages stays small.
TEST(PictconvMemory, AnSvgPageOfARasterOperationHoldsNoImageOfThePage) {
  raster::TempDir dir;
  SmallSanitizerQuarantine quarantine;
  PictBuilder tiny = PictBuilder::Picture(2, 0, 0, 1, 1);
  WriteBytes(dir / "tiny.pict", tiny.End().bytes);
  PictBuilder wide = PictBuilder::Picture(2, 0, 0, 1000, 4000);
  wide.Op(0x0008).Word(10);                             // PnMode patXor
  wide.Op(0x0031).Word(10).Word(10).Word(990).Word(3990); // paintRect
  std::vector<uint8_t> bytes = wide.End().bytes;
  std::vector<std::string> copies;
  for (int i = 0; i < 4; ++i) {
    copies.push_back(dir / ("wide" + std::to_string(i) + ".pict"));
    WriteBytes(copies.back(), bytes);
  }
  ChildEnd base = RunChild({kPictconv, "render", dir / "tiny.pict", "--format", "svg", "-o", dir / "tiny.svg"});
  ASSERT_EQ(base.exitCode, 0) << base.err;
  const long pageKb = 8000L * 2000 * 4 / 1024;

  ChildEnd alone = RunChild({kPictconv, "render", copies[0], "--format", "svg", "--dpi", "144", "-o", dir / "w.svg"});
  ASSERT_EQ(alone.exitCode, 0) << alone.err;
  EXPECT_LE(alone.peakRssKb, base.peakRssKb + pageKb / 4)
      << "peak " << alone.peakRssKb / 1024 << " MB; the process alone " << base.peakRssKb / 1024 << " MB";
  std::string written = pictconvrun::ReadFile(dir / "w.svg");
  EXPECT_EQ(written.find("<image"), std::string::npos) << "no pixels";
  EXPECT_NE(written.find("mix-blend-mode:difference"), std::string::npos) << written;

  ChildEnd budgeted = RunChild(
      {kPictconv, "render", copies[0], "--format", "svg", "--dpi", "144", "--memory", "300M", "-o", dir / "r.svg"});
  EXPECT_EQ(budgeted.exitCode, 0) << budgeted.err;
  EXPECT_EQ(pictconvrun::ReadFile(dir / "r.svg"), written);

  std::vector<std::string> batch = {kPictconv, "render", "-j", "4", "--memory", "800M", "--format", "svg",
                                    "--dpi",   "144",    "-d", dir / "pages"};
  batch.insert(batch.end(), copies.begin(), copies.end());
  ChildEnd all = RunChild(batch);
  ASSERT_EQ(all.exitCode, 0) << all.err;
  EXPECT_LE(all.peakRssKb, base.peakRssKb + pageKb / 4) << "peak " << all.peakRssKb / 1024 << " MB";
}

} // namespace

#endif
