// Embedded bitmaps reach the painter a band of rows at a time and are
// painted as they come: whatever the bands, the page shows what painting
// the whole image at once shows, and nothing of a placed bitmap is kept.
#include <gtest/gtest.h>

#include <cairo-svg.h>

#include <cmath>
#include <cstring>

#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

using namespace renderprobe;
using pfhost::Event;

namespace {

// A tall image whose every row and column has colours of its own.
constexpr int kWidth = 5, kHeight = 301;
uint32_t PixelAt(int x, int y) { return 0xFF000000u | static_cast<uint32_t>((y * 2654435761u) >> 8 & 0xFFFF00) | (x * 40); }

// Hands the image on in bands of `rows` new rows, each after the first
// beginning with the last row of the band before; counts its decodings.
struct BandSource {
  int rows = kHeight;
  bool overlap = false;
  int decodings = 0;
  uint32_t alpha = 0xFF; // of every pixel, colours multiplied by it

  uint32_t Scaled(uint32_t p) const {
    uint32_t out = alpha << 24;
    for (int shift : {0, 8, 16}) out |= ((p >> shift & 0xFF) * alpha / 255) << shift;
    return out;
  }

  pfrender::Painter::BandDecoder Decoder() {
    return [this](const pfrender::EmbeddedObject &, pfrender::ImageBands *bands, std::string *error) {
      decodings++;
      if (!bands->Begin(kWidth, kHeight, error)) return false;
      std::vector<uint32_t> band;
      for (int y = 0; y < kHeight; y += rows) {
        int from = overlap && y > 0 ? y - 1 : y, end = std::min(kHeight, y + rows);
        band.clear();
        for (int r = from; r < end; ++r)
          for (int x = 0; x < kWidth; ++x) band.push_back(Scaled(PixelAt(x, r)));
        if (!bands->Band(from, end - from, band.data(), kWidth * 4, error)) return false;
        // The painter is done with the band: what it kept is its own.
        std::fill(band.begin(), band.end(), 0xFF00FF00u);
      }
      return true;
    };
  }
};

std::vector<Event> Placed(uint32_t tag, std::initializer_list<Event> more, int32_t frameHeight = 800) {
  std::vector<Event> events = {Header(0, 0, 40, frameHeight), Call(SO_EMBED_BEGIN, {tag, 1, 0}), EmbedHeaderEvent(0, 0),
                               Call(SO_EMBED_END, {tag, 1})};
  events.insert(events.end(), more.begin(), more.end());
  return events;
}

Image PaintWith(const std::vector<Event> &events, double scale, BandSource *source) {
  pfrender::Painter painter(scale, ImageMaker, source->Decoder());
  for (const Event &e : events) painter.OnEvent(e);
  std::string error;
  EXPECT_TRUE(painter.Finish(&error)) << error;
  return FromSurface(painter.surface());
}

std::string FirstDifference(const Image &a, const Image &b) {
  if (a.width != b.width || a.height != b.height) return "the sizes differ";
  for (int y = 0; y < a.height; ++y)
    for (int x = 0; x < a.width; ++x)
      if (a.At(x, y) != b.At(x, y))
        return "pixel " + std::to_string(x) + "," + std::to_string(y) + ": " + Hex(a.At(x, y)) + " and " +
               Hex(b.At(x, y));
  return "";
}

// The image rows a page row may show: the one under its centre, and where
// the centre lies within a hair of a row's edge (the sampler works in
// fixed point), the rows on either side of that edge.
bool RowMayShow(double v, int row) {
  double edge = std::round(v);
  if (std::abs(v - edge) < 0.01) return row == edge || row == edge - 1;
  return row == std::floor(v);
}

// An enlarged bitmap shows its pixels: every page row is one image row.
// (A reduction is an area average; see reduced_render_test.cpp.)
TEST(RenderBandedBitmap, EveryPageRowShowsTheNearestImageRow) {
  struct Placement {
    int32_t top, height;
  };
  const Placement placements[] = {{3, kHeight}, {10, 700}, {0, 180}, {5, kHeight * 2}, {2, 97}};
  const int cuts[] = {kHeight, 64, 7, 1}; // rows a band brings; bands after the first share a row
  for (double scale : {1.0, 3.0, 0.5, 1.7}) {
    for (const Placement &p : placements) {
      if (p.height * scale < kHeight) continue; // a reduction
      for (int rows : cuts) {
        SCOPED_TRACE("scale " + std::to_string(scale) + ", placement top " + std::to_string(p.top) + " height " +
                     std::to_string(p.height) + ", bands of " + std::to_string(rows));
        BandSource bands{rows, true};
        Image page = PaintWith(Placed(PF_EMBED_TAG_BITMAP, {PlaceEvent(1, 4, p.top, 30, p.height)}), scale, &bands);
        ASSERT_GT(page.height, 0);
        // The middle of image column 2.
        int x = static_cast<int>((4 + 2.5 * 30 / kWidth) * scale);
        int first = static_cast<int>(std::ceil(p.top * scale)), end = static_cast<int>(std::floor((p.top + p.height) * scale));
        int wrong = 0;
        for (int y = first; y < end && y < page.height; ++y) {
          double v = ((y + 0.5) / scale - p.top) * kHeight / p.height;
          uint32_t shown = page.At(x, y);
          bool right = false;
          for (int row = static_cast<int>(v) - 1; row <= static_cast<int>(v) + 1; ++row)
            if (row >= 0 && row < kHeight && RowMayShow(v, row) && shown == (PixelAt(2, row) & 0xFFFFFF)) right = true;
          if (!right && wrong++ < 3) ADD_FAILURE() << "page row " << y << " (image row " << v << ") shows " << Hex(shown);
        }
      }
    }
  }
}

TEST(RenderBandedBitmap, BandsAtTheBitmapsOwnSizePaintWhatTheWholeImagePaints) {
  std::vector<Event> events = Placed(PF_EMBED_TAG_BITMAP, {PlaceEvent(1, 4, 3, kWidth, kHeight)});
  BandSource whole;
  Image expected = PaintWith(events, 1, &whole);
  for (int rows : {64, 7, 1}) {
    BandSource bands{rows, true};
    EXPECT_EQ(FirstDifference(expected, PaintWith(events, 1, &bands)), "") << "bands of " << rows;
  }
  for (int y : {0, 63, 64, 65, 128, 300})
    for (int x : {0, 4}) EXPECT_EQ(expected.At(4 + x, 3 + y), PixelAt(x, y) & 0xFFFFFF) << x << "," << y;
  EXPECT_EQ(expected.At(4, 2), 0xFFFFFFu) << "above the placement";
  EXPECT_EQ(expected.At(4, 3 + kHeight), 0xFFFFFFu) << "below the placement";
}

TEST(RenderBandedBitmap, PlacedBitmapsAreDecodedForEachPlacementAndPatternsOnce) {
  BandSource bitmap{16, true};
  Image twice = PaintWith(Placed(PF_EMBED_TAG_BITMAP, {PlaceEvent(1, 0, 0, kWidth, kHeight), PlaceEvent(1, 20, 400, kWidth, kHeight)}),
                          1, &bitmap);
  EXPECT_EQ(bitmap.decodings, 2) << "a placed bitmap is streamed again, not kept";
  EXPECT_EQ(twice.At(20, 400 + 100), PixelAt(0, 100) & 0xFFFFFF);
  EXPECT_EQ(twice.At(0, 100), PixelAt(0, 100) & 0xFFFFFF);

  BandSource pattern{16, true};
  Image tiled = PaintWith(Placed(PF_EMBED_TAG_PATTERN,
                                 {Attr(DrawAttrPen, {5, 0, 0, 0}), Attr(DrawAttrBrush, {8, 0, 1}),
                                  Obj(DrawObjRectangle, {0, 0, 10, 10}), Obj(DrawObjRectangle, {0, 400, 10, 700})}),
                          1, &pattern);
  EXPECT_EQ(pattern.decodings, 1) << "a pixel pattern is decoded once and kept";
  EXPECT_EQ(tiled.At(3, 5), PixelAt(3, 5) & 0xFFFFFF);
  EXPECT_EQ(tiled.At(2, 400 + 10), PixelAt(2, 400 + 10 - kHeight) & 0xFFFFFF) << "tiled from the picture's origin";
}

TEST(RenderBandedBitmap, AnInvertedObjectLargerThanAStripIsInvertedOnce) {
  // Raster operations combine the object a strip of rows at a time: a page
  // of 1500 pixels a row takes several strips, and every pixel of the
  // object is inverted exactly once, none beside it.
  std::vector<Event> events = {Header(0, 0, 1500, 1500), Attr(DrawAttrPen, {5, 0, 0, 0}),
                               Attr(DrawAttrBrush, {0, 0x00336699, 0}), Obj(DrawObjRectangle, {0, 0, 1500, 1500}),
                               Attr(DrawAttrRasterOp, {PF_ROP_NOT}), Obj(DrawObjRectangle, {10, 5, 1490, 1495})};
  Image image = Paint(events);
  ASSERT_EQ(image.height, 1500);
  const uint32_t page = Rgb(0x00336699), inverted = Rgb(0x00336699) ^ 0xFFFFFF;
  int wrong = 0;
  for (int y = 0; y < 1500; ++y)
    for (int x : {0, 9, 10, 700, 1489, 1490, 1499}) {
      bool inside = x >= 10 && x < 1490 && y >= 5 && y < 1495;
      wrong += image.At(x, y) != (inside ? inverted : page);
    }
  EXPECT_EQ(wrong, 0);
}

// Paints onto a vector page (cairo's recording surface) and plays it back
// onto pixels.
Image PaintRecorded(const std::vector<Event> &events, BandSource *source) {
  pfrender::Painter painter(1, [](double w, double h, std::string *) {
    cairo_rectangle_t extents{0, 0, w, h};
    return cairo_recording_surface_create(CAIRO_CONTENT_COLOR_ALPHA, &extents);
  }, source->Decoder());
  for (const Event &e : events) painter.OnEvent(e);
  std::string error;
  EXPECT_TRUE(painter.Finish(&error)) << error;
  cairo_surface_t *pixels = ImageMaker(40, 800, &error);
  cairo_t *cr = cairo_create(pixels);
  cairo_set_source_surface(cr, painter.surface(), 0, 0);
  cairo_paint(cr);
  cairo_destroy(cr);
  Image image = FromSurface(pixels);
  cairo_surface_destroy(pixels);
  return image;
}

TEST(RenderBandedBitmap, BandsOnAVectorPageJoinAndShowTheirSharedRowOnce) {
  std::vector<Event> events = Placed(PF_EMBED_TAG_BITMAP, {PlaceEvent(1, 4, 3, kWidth, kHeight)});
  for (uint32_t alpha : {0xFFu, 0x80u}) {
    SCOPED_TRACE("alpha " + std::to_string(alpha));
    BandSource whole;
    whole.alpha = alpha;
    Image expected = PaintRecorded(events, &whole);
    EXPECT_NE(expected.At(4, 3), 0xFFFFFFu);
    for (int rows : {64, 7}) {
      BandSource bands{rows, true};
      bands.alpha = alpha;
      EXPECT_EQ(FirstDifference(expected, PaintRecorded(events, &bands)), "") << "bands of " << rows;
    }
  }
}

TEST(RenderBandedBitmap, AVectorPageStopsAtTheMemoryBudget) {
  // A vector page records every band it is given; past the budget the
  // drawing stops and Finish says what was needed.
  struct Case {
    uint64_t budget;
    bool fits;
  };
  for (Case c : {Case{0, true}, Case{pfrender::kWorkingSetBytes + (1u << 20), true},
                 Case{pfrender::kWorkingSetBytes + 1000, false}}) {
    SCOPED_TRACE(c.budget);
    BandSource bands{64, true};
    pfrender::Painter painter(1, [](double w, double h, std::string *) {
      return cairo_svg_surface_create_for_stream([](void *, const unsigned char *, unsigned) { return CAIRO_STATUS_SUCCESS; },
                                                 nullptr, w, h);
    }, bands.Decoder());
    painter.SetMemoryBudget(c.budget);
    for (const Event &e : Placed(PF_EMBED_TAG_BITMAP, {PlaceEvent(1, 0, 0, kWidth, kHeight)})) painter.OnEvent(e);
    std::string error;
    EXPECT_EQ(painter.Finish(&error), c.fits) << error;
    if (!c.fits) {
      EXPECT_NE(error.find("too large for the memory budget"), std::string::npos) << error;
      EXPECT_NE(error.find("a bitmap of 5 x 301 pixels"), std::string::npos) << error;
    }
    if (painter.surface()) cairo_surface_finish(painter.surface());
  }
}

} // namespace

#endif
