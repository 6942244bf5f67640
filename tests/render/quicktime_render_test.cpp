// QuickTime images in rendered pictures: placed where the matrix puts them,
// with the stand-in drawing that follows a decoded image hidden; and every
// QuickTime picture of the shared corpus rendering its real image, checked
// against another decoding of the same data.
#include <gtest/gtest.h>

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "pfhost_bitmap.h"
#include "pfhost_quicktime.h"
#include "pictfilter/kelvutil.h"
#include "support/filter_fixture.h"
#include "support/quicktime_builder.h"
#include "support/raster_support.h"
#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS
#include "page_render.h"

namespace {

using qtbuild::QuickTimeImage;

// Turns the extension on for a scope. The destructor writes 0, not the value found before, so
// nesting two of these, or calling Render inside one, leaves the extension off for the rest of the
// outer scope.
class WithQuickTime {
public:
  WithQuickTime() { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, PF_EXT_QUICKTIME); }
  ~WithQuickTime() { KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0); }
};

renderprobe::Image Render(const std::vector<uint8_t> &bytes, bool quickTime = true) {
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, quickTime ? PF_EXT_QUICKTIME : 0);
  std::string error;
  cairo_surface_t *s = pfrender::PaintPictureToImage(Filter(), bytes, 1, &error);
  // Switched off again before anything is checked, so that a failed render does not leave the
  // extension on for the next test.
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0);
  EXPECT_NE(s, nullptr) << error;
  // The pixels are read while the surface still exists; it is destroyed just after.
  renderprobe::Image image = renderprobe::FromSurface(s);
  if (s) cairo_surface_destroy(s);
  return image;
}

// Four colours in a 2 x 2 raw image.
constexpr uint32_t kQuad[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFF00};

// The data is 12 bytes, red, green, blue for each pixel in row order, so kQuad[q] sits at column q
// % 2 and row q / 2. Another codec name over the same bytes makes an image that cannot be decoded.
QuickTimeImage Quad(const char *codec = "raw ") {
  QuickTimeImage image;
  image.codec = codec;
  image.width = 2;
  image.height = 2;
  image.depth = 24;
  for (uint32_t c : kQuad)
    image.data.insert(image.data.end(), {static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8),
                                         static_cast<uint8_t>(c)});
  return image;
}

// The last three fields follow from the matrix: a scale of 10 with a translation of 40, 20 puts
// the image at 40, 20 with pixels 10 units wide, so the fourth colour covers x 50 to 59 and y 30
// to 39.
struct PlacedCase {
  const char *name;
  int32_t scale;      // 16.16, both axes
  int32_t tx, ty;     // 16.16
  int left, top, size; // where the 2 x 2 image lands, and the side of one of its pixels
};

class QuickTimeRender : public ::testing::TestWithParam<PlacedCase> {};

TEST_P(QuickTimeRender, PaintsTheImageWhereTheMatrixPutsIt) {
  const PlacedCase &c = GetParam();
  QuickTimeImage image = Quad();
  image.scaleX = image.scaleY = c.scale;
  image.translateX = c.tx;
  image.translateY = c.ty;
  int side = 2 * c.size;
  renderprobe::Image page = Render(qtbuild::PictureWithStandIn(image, c.top, c.left, c.top + side, c.left + side));
  ASSERT_EQ(page.width, 100);
  for (int q = 0; q < 4; ++q) {
    int x0 = c.left + (q % 2) * c.size, y0 = c.top + (q / 2) * c.size;
    for (int y = y0; y < y0 + c.size; ++y)
      for (int x = x0; x < x0 + c.size; ++x)
        ASSERT_EQ(page.At(x, y), kQuad[q]) << "at " << x << "," << y << ": " << renderprobe::Hex(page.At(x, y));
  }
  // Around it the page is white.
  if (c.left > 0) {
    EXPECT_EQ(page.At(c.left - 1, c.top), 0xFFFFFFu);
  }
  // The pixel diagonally past the bottom right corner, which exists in each of the cases; the
  // pixel to the left is missing when the image starts at 0.
  EXPECT_EQ(page.At(c.left + side, c.top + side), 0xFFFFFFu);
}

constexpr int32_t kOne = 1 << 16;

INSTANTIATE_TEST_SUITE_P(Matrices, QuickTimeRender,
                         ::testing::Values(PlacedCase{"AtTheOrigin", kOne, 0, 0, 0, 0, 1},
                                           PlacedCase{"Translated", kOne, 30 * kOne, 12 * kOne, 30, 12, 1},
                                           PlacedCase{"ScaledAndTranslated", 10 * kOne, 40 * kOne, 20 * kOne, 40, 20,
                                                      10}),
                         [](const ::testing::TestParamInfo<PlacedCase> &info) { return std::string(info.param.name); });

// The stand-in shows where the image cannot be decoded, and where the host
// reads without the QuickTime extension.
TEST(QuickTimeRenderStandIn, ShowsWhenTheImageIsNotPainted) {
  QuickTimeImage unknown = Quad("zzzz");
  unknown.scaleX = unknown.scaleY = 10 * kOne;
  renderprobe::Image page = Render(qtbuild::PictureWithStandIn(unknown, 0, 0, 20, 20));
  EXPECT_EQ(page.At(5, 5), 0x000000u);
  EXPECT_EQ(page.At(15, 15), 0x000000u);

  QuickTimeImage known = Quad();
  known.scaleX = known.scaleY = 10 * kOne;
  renderprobe::Image reference = Render(qtbuild::PictureWithStandIn(known, 0, 0, 20, 20), false);
  EXPECT_EQ(reference.At(5, 5), 0x000000u);
  // The same picture as the reference, now with the extension on: scaled by 10, the point 5, 5
  // falls in the first colour and 15, 15 in the fourth.
  renderprobe::Image extended = Render(qtbuild::PictureWithStandIn(known, 0, 0, 20, 20));
  EXPECT_EQ(extended.At(5, 5), kQuad[0]);
  EXPECT_EQ(extended.At(15, 15), kQuad[3]);
}

// --- pictconv --------------------------------------------------------------------

// Runs pictconv in a folder of its own; the output and the status.
struct Command {
  int status = -1;
  std::string out;
};

class QuickTimeCommand : public ::testing::Test {
protected:
  void SetUp() override {
    // A writable array, because mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/pictconv-qt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    QuickTimeImage image = Quad();
    image.scaleX = image.scaleY = 10 * kOne;
    std::vector<uint8_t> bytes = qtbuild::PictureWithStandIn(image, 0, 0, 20, 20);
    FILE *f = std::fopen((dir_ + "/qt.pict").c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  }
  void TearDown() override {
    // If mkdtemp failed, dir_ is still empty and there is nothing to remove; TearDown runs even
    // after a failed SetUp.
    if (!dir_.empty()) raster::RunQuiet("rm -rf '" + dir_ + "'");
  }
  // Standard output goes to a file in the test's folder and is read back; error output is dropped.
  // The arguments are not quoted, so the shell splits them. The status is the exit code, or -1
  // when the command did not exit normally.
  Command Run(const std::string &args) {
    Command c;
    std::string out = dir_ + "/.out";
    int raw = std::system(("cd '" + dir_ + "' && '" PF_PICTCONV_PATH "' " + args + " >'" + out + "' 2>/dev/null").c_str());
    c.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    std::vector<uint8_t> bytes;
    raster::ReadFileBytes(out, &bytes);
    c.out.assign(bytes.begin(), bytes.end());
    return c;
  }
  std::string dir_;
};

TEST_F(QuickTimeCommand, TraceAnnouncesTheImageOnlyWithExtended) {
  Command plain = Run("trace --type 5004 qt.pict");
  Command extended = Run("trace --type 5004 --extended qt.pict");
  ASSERT_EQ(plain.status, 0);
  ASSERT_EQ(extended.status, 0);
  EXPECT_EQ(plain.out.find("SoEmbed"), std::string::npos);
  EXPECT_NE(extended.out.find("SoEmbedHeader {fileType=5016"), std::string::npos) << extended.out;
}

TEST_F(QuickTimeCommand, RenderPaintsTheImageUnlessReference) {
  ASSERT_EQ(Run("render qt.pict -o default.png").status, 0);
  ASSERT_EQ(Run("render --reference qt.pict -o reference.png").status, 0);
  renderprobe::Image shown = renderprobe::ReadPng(dir_ + "/default.png");
  renderprobe::Image standIn = renderprobe::ReadPng(dir_ + "/reference.png");
  EXPECT_EQ(shown.At(5, 5), kQuad[0]);
  // Green is right of red and blue is below it, so this point would catch swapped rows and
  // columns.
  EXPECT_EQ(shown.At(15, 5), kQuad[1]);
  EXPECT_EQ(standIn.At(5, 5), 0x000000u);
}

TEST_F(QuickTimeCommand, BitmapsWritesTheImage) {
  Command r = Run("bitmaps qt.pict -o .");
  ASSERT_EQ(r.status, 0);
  // The size is that of the stored image, 2 x 2, not the 20 x 20 it covers on the page.
  EXPECT_NE(r.out.find("qt-0.png 2x2 quicktime"), std::string::npos) << r.out;
  renderprobe::Image image = renderprobe::ReadPng(dir_ + "/qt-0.png");
  ASSERT_EQ(image.width, 2);
  for (int q = 0; q < 4; ++q) EXPECT_EQ(image.At(q % 2, q / 2), kQuad[q]);
}

// --- the shared corpus ---------------------------------------------------------

struct CorpusPicture {
  const char *file;
  const char *codec;
};

// GoogleTest finds this by its signature and prints the file name in place of the raw bytes of the
// struct.
void PrintTo(const CorpusPicture &p, std::ostream *os) { *os << p.file; }

// The QuickTime objects of a picture, with their descriptions.
struct Found {
  pfhost::EmbeddedObject object;
  pfhost::QuickTimeImageInfo info;
};

std::vector<Found> QuickTimeObjects(const std::vector<uint8_t> &bytes) {
  // The extension must be on while the picture is traced, since the objects are collected from the
  // events of that run.
  WithQuickTime set;
  TraceRun run = RunBytes(bytes, pfhost::DetectFileId(bytes));
  std::vector<Found> found;
  for (const pfhost::EmbeddedObject &o : pfhost::CollectEmbeddedObjects(run.Events())) {
    if (!o.IsQuickTime()) continue;
    Found f{o, {}};
    // An object's start and length count from the beginning of the picture's bytes. Its
    // description is read from this slice, so the data offset found there counts from the start of
    // the object, and Payload adds the two.
    std::vector<uint8_t> object(bytes.begin() + o.start, bytes.begin() + o.start + o.length);
    std::string error;
    EXPECT_TRUE(pfhost::ReadQuickTimeDescription(object, &f.info, &error)) << error;
    found.push_back(f);
  }
  return found;
}

std::vector<uint8_t> Payload(const std::vector<uint8_t> &bytes, const Found &f) {
  auto begin = bytes.begin() + f.object.start + f.info.dataOffset;
  return std::vector<uint8_t>(begin, begin + f.info.dataSize);
}

// Another decoding of the payload, as 0x00RRGGBB rows; false (with the test
// skipped) when the peer that does it is missing.
bool PeerDecode(const std::vector<uint8_t> &picture, const Found &f, raster::RgbImage *out, std::string *why) {
  std::string codec = f.info.codec;
  std::vector<uint8_t> payload = Payload(picture, f);
  // The process id keeps test processes running side by side from overwriting each other's files.
  std::string tmp = testing::TempDir() + "qt_peer_" + std::to_string(getpid());
  if (codec == "raw ") {
    // Rows of red, green, blue (24 bits) or alpha, red, green, blue (32).
    int bytesPerPixel = f.info.depth == 32 ? 4 : 3;
    // The row length comes from the payload and not from the width, so padding at the end of rows
    // is stepped over: 20 bytes in 2 rows give 10 a row, of which 3 pixels of 24 bits use 9.
    size_t rowBytes = payload.size() / static_cast<size_t>(f.info.height);
    if (rowBytes < static_cast<size_t>(f.info.width * bytesPerPixel)) return false;
    out->width = f.info.width;
    out->height = f.info.height;
    for (int y = 0; y < f.info.height; ++y)
      for (int x = 0; x < f.info.width; ++x) {
        // The last term skips the leading alpha byte: 1 for 32 bits, 0 for 24.
        const uint8_t *p = payload.data() + y * rowBytes + x * bytesPerPixel + (bytesPerPixel - 3);
        out->pixels.insert(out->pixels.end(), {p[0], p[1], p[2]});
      }
    return true;
  }
  if (codec == "png " || codec == "tiff" || codec == "jpeg") {
    if (!raster::HaveImageMagick()) {
      *why = "ImageMagick's convert is not installed";
      return false;
    }
    // The payload, taken out of the picture, read by ImageMagick as a file
    // of its own.
    std::string source = tmp + (codec == "png " ? ".png" : codec == "jpeg" ? ".jpg" : ".tif");
    FILE *file = std::fopen(source.c_str(), "wb");
    if (!file) return false;
    std::fwrite(payload.data(), 1, payload.size(), file);
    std::fclose(file);
    std::string ppm = tmp + ".ppm";
    // PPM has no alpha, so -flatten first lays transparent parts over a background. The result is
    // read only if convert succeeded, and both files are removed either way.
    bool ok = raster::RunQuiet("convert '" + source + "' -flatten -depth 8 '" + ppm + "'") && raster::ReadPpm(ppm, out);
    std::remove(source.c_str());
    std::remove(ppm.c_str());
    if (!ok) *why = "convert could not read " + source;
    return ok;
  }
  return false;
}

class CorpusQuickTime : public ::testing::TestWithParam<CorpusPicture> {};

// The render shows the image itself where the object is placed, as another
// decoder reads it: exactly for the lossless codecs, within the rounding of
// JPEG decoders for JPEG. Nothing of the stand-in drawing shows over it.
TEST_P(CorpusQuickTime, RendersItsRealImage) {
  const CorpusPicture &p = GetParam();
  std::string path = CorpusDir() + "/" + p.file;
  std::vector<uint8_t> bytes;
  if (CorpusDir().empty() || !raster::ReadFileBytes(path, &bytes)) GTEST_SKIP() << CorpusAbsent();
  std::vector<Found> found = QuickTimeObjects(bytes);
  ASSERT_FALSE(found.empty());
  renderprobe::Image page = Render(bytes);
  ASSERT_GT(page.width, 0);

  // The WRLE picture holds the same image as the PNG one: the PNG payload
  // read by ImageMagick is its reference.
  std::vector<uint8_t> referenceBytes = bytes;
  std::vector<Found> reference = found;
  if (std::string(p.codec) == "WRLE") {
    ASSERT_TRUE(raster::ReadFileBytes(CorpusDir() + "/qt_png.pict", &referenceBytes));
    reference = QuickTimeObjects(referenceBytes);
    ASSERT_EQ(reference.size(), 1u);
  }
  bool jpeg = std::string(p.codec) == "jpeg";
  for (size_t i = 0; i < found.size(); ++i) {
    const Found &f = found[i];
    EXPECT_EQ(std::string(f.info.codec), p.codec);
    raster::RgbImage peer;
    // The reason shown if PeerDecode returns false without giving one of its own.
    std::string why = "no other decoder for " + std::string(f.info.codec);
    // Objects are paired by position when both pictures have the same number; otherwise the single
    // PNG object serves for each of them.
    const Found &r = reference.size() == found.size() ? reference[i] : reference[0];
    // The skip leaves the whole test, so later objects of the picture are not compared.
    if (!PeerDecode(referenceBytes, r, &peer, &why)) GTEST_SKIP() << why;
    int left = f.object.left, top = f.object.top; // the corpus frames start at 0, 0
    // Placed at its own size, one image pixel is one page pixel, which the comparison by plain
    // offset below relies on.
    ASSERT_EQ(f.object.placeWidth, f.info.width);
    ASSERT_EQ(f.object.placeHeight, f.info.height);
    uint64_t differing = 0, total = 0;
    int worst = 0;
    for (int y = 0; y < f.info.height; ++y)
      for (int x = 0; x < f.info.width; ++x) {
        uint32_t got = page.At(left + x, top + y);
        if (x >= peer.width || y >= peer.height) continue;
        uint32_t wantRgb = peer.At(x, y);
        int d = 0;
        // The largest difference of the three channels: 0x102030 against 0x12202F differs by 2, 0
        // and 1, so d is 2, within the limit of 4 for JPEG but counted as differing for the other
        // codecs.
        for (int shift : {16, 8, 0})
          d = std::max(d, std::abs(static_cast<int>((got >> shift) & 0xFF) - static_cast<int>((wantRgb >> shift) & 0xFF)));
        worst = std::max(worst, d);
        if (d > (jpeg ? 4 : 0)) differing++;
        total++;
      }
    // With no pixel compared, the check for zero differences would pass without having shown
    // anything.
    ASSERT_GT(total, 0u);
    // JPEG decoders differ by their rounding (inverse transform, colour
    // conversion): a few levels at most.
    EXPECT_EQ(differing, 0u) << p.file << " object " << i << ": " << differing << " of " << total
                             << " pixels differ by more than " << (jpeg ? 4 : 0) << " (worst " << worst << ")";
  }
}

INSTANTIATE_TEST_SUITE_P(Corpus, CorpusQuickTime,
                         ::testing::Values(CorpusPicture{"J19.pict", "jpeg"}, CorpusPicture{"qt_jpeg.pict", "jpeg"},
                                           CorpusPicture{"qt_mire.pict", "jpeg"}, CorpusPicture{"qt_png.pict", "png "},
                                           CorpusPicture{"qt_tiff.pict", "tiff"},
                                           CorpusPicture{"P30946BDC.pict", "tiff"},
                                           CorpusPicture{"qt_bmp.pict", "WRLE"}, CorpusPicture{"foo.pict", "raw "},
                                           CorpusPicture{"u2.pict", "raw "}),
                         [](const ::testing::TestParamInfo<CorpusPicture> &info) {
                           // Test names may not contain dots, so qt_png.pict becomes qt_png_pict.
                           // Names must also stay distinct after this replacement.
                           std::string name = info.param.file;
                           for (char &c : name)
                             if (!isalnum(static_cast<unsigned char>(c))) c = '_';
                           return name;
                         });

} // namespace

#endif
