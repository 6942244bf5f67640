// A page of pixels played band by band, a thread a band, is the page one
// context paints, pixel for pixel: shapes, pens, raster operations, patterns,
// text, clips and origins across the bands' edges, at whole scales; other
// scales are played on the whole page.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

using namespace renderprobe;
using pfhost::Event;

namespace {

// Many objects of every kind, seeded, over a 300 x 400 page: a long
// stretch of solid shapes, pens, clips and origins (what bands play), then
// every kind mixed (patterns, raster operations, text).
std::vector<Event> Busy(uint32_t seed) {
  // Pattern 5 and font 3 are defined up front for the brush and text events in the loop to refer
  // to. The font entry must stay last, because back() below is how it gets its name.
  std::vector<Event> events = {Pattern(5, {0xAA, 0x55, 0xAA, 0x55, 0xF0, 0x0F, 0xCC, 0x33}), Header(0, 0, 300, 400),
                               Call(SO_FONT_TABLE_ENTRY, {3, 2})};
  events.back().text = "Times";
  uint32_t r = seed;
  // Returns 0 to n - 1; n must not be 0. The state wraps modulo 2^32, so a seed gives the same
  // events on every run. The lowest bit of such a generator merely alternates, so the low eight
  // bits are dropped before the remainder is taken.
  auto next = [&](uint32_t n) {
    r = r * 1103515245u + 12345u;
    return static_cast<int32_t>((r >> 8) % n);
  };
  for (int i = 0; i < 3000; ++i) {
    bool mixed = i >= 2000;
    // Starts run from -20 to 279 across and -20 to 379 down, with sizes of 1 to 120, so some
    // shapes hang over each side of the page.
    int x = next(300) - 20, y = next(400) - 20, w = 1 + next(120), h = 1 + next(120);
    switch (next(12)) {
    case 0: events.push_back(Attr(DrawAttrRasterOp, {mixed && next(4) == 0 ? PF_ROP_XOR_PEN : PF_ROP_COPY_PEN})); break;
    case 1: events.push_back(Attr(DrawAttrBrush, {mixed && next(3) == 0 ? PF_BRUSH_PATTERN : 0, next(0xFFFFFF), 5})); break;
    // Style 5 draws no outline. Width and height are drawn separately, so a pen may be 4 by 1.
    case 2: events.push_back(Attr(DrawAttrPen, {next(2) == 0 ? 0 : 5, 1 + next(4), 1 + next(4), next(0xFFFFFF)})); break;
    case 3:
      events.push_back(Obj(DrawObjClipBegin, {24, x, y, x + 200, y + 250}));
      // Between the clip's begin and end this rectangle is the clip's shape and is not painted.
      events.push_back(Obj(DrawObjRectangle, {x, y, x + 200, y + 250}));
      events.push_back(Obj(DrawObjClipEnd));
      break;
    case 4: events.push_back(Attr(DrawAttrOrigin, {0, 0, 0, 0, next(40) - 20, next(40) - 20})); break;
    case 5: events.push_back(Obj(DrawObjEllipse, {x, y, x + w, y + h})); break;
    case 6: events.push_back(Obj(DrawObjRoundRect, {x, y, x + w, y + h, 16, 12})); break;
    case 7: events.push_back(Obj(DrawObjPie, {x, y, x + w, y + h, next(3600), next(3600)})); break;
    case 8: events.push_back(Obj(DrawObjLine, {x, y, x + w, y + h})); break;
    case 9: {
      // Leaves the switch, so in the first 2000 rounds this case adds no event.
      if (!mixed) break;
      events.push_back(Obj(DrawObjTextOrigin, {x, y, 0, 0}));
      events.push_back(Obj(DrawObjTextBegin));
      events.push_back(Call(SO_TEXT_FONT, {3}));
      events.push_back(Call(SO_TEXT_ATTR, {PF_TEXT_ATTR_HEIGHT, 8 + next(30), 0, 0}));
      for (char c : std::string("Band edges"))
        events.push_back(Call(SO_TEXT_CHAR, {static_cast<int64_t>(static_cast<unsigned char>(c))}));
      events.push_back(Obj(DrawObjTextEnd));
      break;
    }
    case 10:
      events.push_back(Obj(DrawObjPolyBegin, {PolyKindPolygon}));
      events.push_back(Obj(DrawObjPolyPoints, {x, y, x + w, y + h / 2, x + w / 3, y + h, x, y + h / 3}));
      events.push_back(Obj(DrawObjPolyEnd));
      break;
    default: events.push_back(Obj(DrawObjRectangle, {x, y, x + w, y + h})); break;
    }
  }
  return events;
}

// A failed Finish returns an empty image and leaves *banded as it was; the callers' size checks
// catch that.
Image PaintWith(const std::vector<Event> &events, double scale, int threads, bool antialias, size_t *banded = nullptr) {
  pfrender::Painter painter(scale, ImageMaker);
  painter.SetThreads(threads);
  painter.SetAntialias(antialias);
  for (const Event &e : events) painter.OnEvent(e);
  std::string error;
  if (!painter.Finish(&error)) return {};
  if (banded) *banded = painter.bandedOps();
  return FromSurface(painter.surface());
}

TEST(RenderBandedPlayback, BandsPaintWhatOneContextPaints) {
  for (uint32_t seed : {1u, 77u, 2024u}) {
    std::vector<Event> events = Busy(seed);
    for (double scale : {1.0, 2.0, 3.0, 0.37, 1.7}) {
      for (bool antialias : {true, false}) {
        SCOPED_TRACE("seed " + std::to_string(seed) + ", scale " + std::to_string(scale) +
                     (antialias ? "" : ", no antialias"));
        // Starts at 1 so that the check for 0 below fails unless PaintWith really stored a count.
        size_t bandedOps = 1;
        Image one = PaintWith(events, scale, 1, antialias, &bandedOps);
        ASSERT_GT(one.width, 0);
        EXPECT_EQ(bandedOps, 0u);
        // The page's 400 rows divide evenly by 2 but not by 7.
        for (int threads : {2, 7}) {
          Image banded = PaintWith(events, scale, threads, antialias, &bandedOps);
          if (scale == static_cast<int>(scale)) {
            // Six of the twelve cases draw a shape, about 1000 in the first 2000 rounds, and a
            // shape with both brush and pen takes two ops.
            EXPECT_GT(bandedOps, 1000u) << "the solid stretch is played in bands";
          } else {
            EXPECT_EQ(bandedOps, 0u);
          }
          // The sizes must agree before the loop below, which indexes both images by the first
          // one's pixel count.
          ASSERT_EQ(banded.width, one.width);
          ASSERT_EQ(banded.height, one.height);
          // Counting gives one failure with a total instead of one for each pixel.
          size_t differ = 0;
          for (size_t i = 0; i < one.pixels.size(); ++i) differ += one.pixels[i] != banded.pixels[i];
          EXPECT_EQ(differ, 0u) << threads << " threads";
        }
      }
    }
  }
}

} // namespace

#endif
