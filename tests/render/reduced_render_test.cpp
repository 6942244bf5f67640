// A render below scale 1 is the area average of the scale-1 page: a bitmap
// streamed in bands and a picture made of adjacent bitmaps come out without
// seams, close to the page at scale 1 reduced by area in the test, and an
// SVG page holds one image per bitmap.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "pictfilter/pictrender.h"
#include "support/pict_builder.h"
#include "support/raster_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Smooth colours with a little noise, as a photograph has: channel c of
// image pixel x, y.
uint8_t Photo(int x, int y, int c) {
  uint32_t h = static_cast<uint32_t>(x) * 73856093u ^ static_cast<uint32_t>(y) * 19349663u ^ static_cast<uint32_t>(c) * 83492791u;
  h = (h ^ (h >> 13)) * 0x5bd1e995u;
  int noise = static_cast<int>((h >> 24) % 17) - 8;
  int base = c == 0 ? 40 + x * 150 / 200 : c == 1 ? 200 - y * 140 / 300 : 60 + (x + y) % 90;
  return static_cast<uint8_t>(std::clamp(base + noise, 0, 255));
}

// One 32-bit bitmap of width x rows, its image rows from `firstRow` on,
// placed at `top`: each row its red, green and blue planes, packed as
// literal runs of 128 bytes at most.
void AppendDirectBitmap(PictBuilder &b, int width, int rows, int top, int firstRow) {
  raster::PixMapRecord r;
  r.opcode = 0x9A;
  r.rowBytes = static_cast<uint16_t>(4 * width);
  r.bottom = rows;
  r.right = width;
  r.packType = 4;
  r.pixelSize = 32;
  r.cmpCount = 3;
  r.dstTop = top;
  r.dstLeft = 0;
  r.dstBottom = top + rows;
  r.dstRight = width;
  b.Align();
  r.AppendTo(b);
  for (int y = 0; y < rows; ++y) {
    std::vector<uint8_t> packed;
    for (int c = 0; c < 3; ++c)
      for (int x = 0; x < width; ++x) {
        if (x % 128 == 0) packed.push_back(static_cast<uint8_t>(std::min(128, width - x) - 1));
        packed.push_back(Photo(x, firstRow + y, c));
      }
    b.Word(static_cast<int>(packed.size()));
    for (uint8_t v : packed) b.Byte(v);
  }
}

constexpr int kWidth = 200, kHeight = 300;

// One tall bitmap, which reaches the painter in bands of 64 rows.
Bytes BandedPicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, kHeight, kWidth);
  AppendDirectBitmap(b, kWidth, kHeight, 0, 0);
  return b.End().WithFileHeader();
}

// The same image as 30 bitmaps of 10 rows, one below the other.
Bytes TiledPicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, kHeight, kWidth);
  for (int top = 0; top < kHeight; top += 10) AppendDirectBitmap(b, kWidth, 10, top, top);
  return b.End().WithFileHeader();
}

struct Rgba {
  uint32_t width = 0, height = 0;
  std::vector<double> v; // R, G, B per pixel
  double At(uint32_t x, uint32_t y, int c) const { return v[(static_cast<size_t>(y) * width + x) * 3 + static_cast<size_t>(c)]; }
};

bool RenderAt(const Bytes &bytes, pictrender_render_options ro, Rgba *out, std::string *error) {
  pictrender_document *doc = nullptr;
  if (pictrender_open_bytes(bytes.data(), bytes.size(), "reduced.pict", nullptr, &doc, nullptr) != PICTRENDER_OK) {
    *error = "not opened";
    return false;
  }
  pictrender_image image{};
  pictrender_status status = pictrender_render_image(doc, &ro, &image);
  *error = pictrender_error(doc);
  pictrender_close(doc);
  if (status != PICTRENDER_OK) return false;
  out->width = image.width;
  out->height = image.height;
  for (uint32_t y = 0; y < image.height; ++y)
    for (uint32_t x = 0; x < image.width; ++x)
      for (int c = 0; c < 3; ++c) out->v.push_back(image.pixels[y * image.stride + 4 * x + static_cast<size_t>(c)]);
  pictrender_image_free(&image);
  return true;
}

// The page reduced to width x height by area: each pixel the mean of the
// page's pixels under it, weighted by the share of each it covers.
Rgba AreaReduced(const Rgba &page, uint32_t width, uint32_t height) {
  Rgba out;
  out.width = width;
  out.height = height;
  double kx = static_cast<double>(page.width) / width, ky = static_cast<double>(page.height) / height;
  for (uint32_t y = 0; y < height; ++y)
    for (uint32_t x = 0; x < width; ++x) {
      double sum[3] = {0, 0, 0}, area = 0;
      for (int sy = static_cast<int>(y * ky); sy < std::ceil((y + 1) * ky) && sy < static_cast<int>(page.height); ++sy) {
        double wy = std::min(sy + 1.0, (y + 1) * ky) - std::max(static_cast<double>(sy), y * ky);
        for (int sx = static_cast<int>(x * kx); sx < std::ceil((x + 1) * kx) && sx < static_cast<int>(page.width); ++sx) {
          double w = wy * (std::min(sx + 1.0, (x + 1) * kx) - std::max(static_cast<double>(sx), x * kx));
          for (int c = 0; c < 3; ++c) sum[c] += w * page.At(static_cast<uint32_t>(sx), static_cast<uint32_t>(sy), c);
          area += w;
        }
      }
      for (double s : sum) out.v.push_back(s / area);
    }
  return out;
}

struct Comparison {
  double psnr = 0;
  double worstRow = 0; // the largest mean difference of a row, first and last rows aside
  uint32_t worstRowAt = 0;
};

Comparison Compare(const Rgba &a, const Rgba &b) {
  Comparison out;
  double squares = 0;
  for (uint32_t y = 0; y < a.height; ++y) {
    double row = 0;
    for (uint32_t x = 0; x < a.width; ++x)
      for (int c = 0; c < 3; ++c) {
        double d = a.At(x, y, c) - b.At(x, y, c);
        squares += d * d;
        row += std::abs(d);
      }
    row /= a.width * 3.0;
    if (y > 0 && y + 1 < a.height && row > out.worstRow) {
      out.worstRow = row;
      out.worstRowAt = y;
    }
  }
  double mse = squares / (a.width * a.height * 3.0);
  out.psnr = mse > 0 ? 10 * std::log10(255.0 * 255.0 / mse) : 99;
  return out;
}

struct PictureCase {
  const char *name;
  Bytes (*make)();
};

void PrintTo(const PictureCase &c, std::ostream *os) { *os << c.name; }

class ReducedRender : public ::testing::TestWithParam<PictureCase> {};

// At every reduction the page is within a few levels of the scale-1 page
// reduced by area, and no row stands out (a seam would be a row of the
// page's white, far from its neighbours).
TEST_P(ReducedRender, IsTheAreaAverageOfTheFullPage) {
  Bytes bytes = GetParam().make();
  pictrender_render_options ro;
  pictrender_render_options_init(&ro);
  Rgba full;
  std::string error;
  ASSERT_TRUE(RenderAt(bytes, ro, &full, &error)) << error;
  ASSERT_EQ(full.width, static_cast<uint32_t>(kWidth));
  // The page at scale 1 is the image.
  for (uint32_t y : {0u, 9u, 10u, 150u, 299u})
    for (uint32_t x : {0u, 77u, 199u})
      for (int c = 0; c < 3; ++c) ASSERT_EQ(full.At(x, y, c), Photo(static_cast<int>(x), static_cast<int>(y), c)) << x << "," << y;
  struct Size {
    double scale;
    uint32_t width, height; // a box to fit into, when the scale is 0
  };
  for (Size size : {Size{0.37, 0, 0}, Size{0.4, 0, 0}, Size{0.73, 0, 0}, Size{0.5, 0, 0}, Size{0, 64, 64}}) {
    SCOPED_TRACE(size.scale > 0 ? "scale " + std::to_string(size.scale) : "fitted into 64 x 64");
    pictrender_render_options reduced = ro;
    reduced.scale = size.scale;
    reduced.width = size.width;
    reduced.height = size.height;
    Rgba page;
    ASSERT_TRUE(RenderAt(bytes, reduced, &page, &error)) << error;
    Comparison c = Compare(page, AreaReduced(full, page.width, page.height));
    EXPECT_GE(c.psnr, 34) << page.width << " x " << page.height;
    EXPECT_LE(c.worstRow, 6) << "row " << c.worstRowAt << " of " << page.height;
  }
}

INSTANTIATE_TEST_SUITE_P(Pictures, ReducedRender,
                         ::testing::Values(PictureCase{"banded", BandedPicture}, PictureCase{"tiled", TiledPicture}),
                         [](const ::testing::TestParamInfo<PictureCase> &info) { return std::string(info.param.name); });

int Append(void *closure, const uint8_t *data, size_t length) {
  static_cast<std::string *>(closure)->append(reinterpret_cast<const char *>(data), length);
  return 0;
}

size_t Count(const std::string &text, const std::string &what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

// An SVG page holds a banded bitmap as one image, and the tiled picture as
// one image per bitmap.
TEST(ReducedRenderVector, AnSvgPageHoldsOneImagePerBitmap) {
  for (auto [bytes, images] : {std::pair{BandedPicture(), size_t{1}}, std::pair{TiledPicture(), size_t{30}}}) {
    pictrender_document *doc = nullptr;
    ASSERT_EQ(pictrender_open_bytes(bytes.data(), bytes.size(), "v.pict", nullptr, &doc, nullptr), PICTRENDER_OK);
    std::string svg;
    EXPECT_EQ(pictrender_render_to(doc, nullptr, PICTRENDER_FORMAT_SVG, Append, &svg), PICTRENDER_OK) << pictrender_error(doc);
    pictrender_close(doc);
    EXPECT_EQ(Count(svg, "<image"), images);
  }
}

} // namespace
