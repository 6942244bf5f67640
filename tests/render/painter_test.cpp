// The painter fed with hand-made host events: each drawing object, pen,
// brush and raster operation lands on the pixels it should.
#include <gtest/gtest.h>

#include <algorithm>

#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

using namespace renderprobe;
using pfhost::Event;

namespace {

// Colours as the events carry them, 0x00BBGGRR. Image::At answers in 0x00RRGGBB, so expectations
// pass these through Rgb() or spell out the swapped form, as 0xFF0000u for red.
constexpr uint32_t kRed = 0x000000FF, kGreen = 0x0000FF00, kBlue = 0x00FF0000, kWhite = 0x00FFFFFF, kBlack = 0;

// A 100 by 100 page at 10,20 whose drawing state is a solid red brush and
// no pen.
std::vector<Event> Page(std::initializer_list<Event> more) {
  // The header comes first because nothing can be painted before there is a page. The brush and
  // pen that follow are defaults: an event in `more` that sets either again replaces it for the
  // objects after it.
  std::vector<Event> events = {Header(10, 20, 110, 120), Attr(DrawAttrBrush, {0, static_cast<int32_t>(kRed), 0}),
                               Attr(DrawAttrPen, {5, 0, 0, 0})};
  events.insert(events.end(), more.begin(), more.end());
  return events;
}
// Page coordinates of a picture point.
int X(int x) { return x - 10; }
// X and Y subtract the corner 10,20 that Page() gives its header, so picture point 30,40 is pixel
// 20,20. They hold for pictures built by Page() at scale 1; a larger scale multiplies the result.
int Y(int y) { return y - 20; }

TEST(RenderPainter, PageIsTheFrameFilledWithTheBackgroundBrush) {
  // The frame runs from -5 to 45 and from 7 to 37, 50 by 30 units, which scale 2 turns into 100 by
  // 60 pixels. The two corners checked show the fill reaching both ends.
  Image image = Paint({Header(-5, 7, 45, 37, 0, kGreen)}, 2);
  ASSERT_EQ(image.width, 100);
  ASSERT_EQ(image.height, 60);
  EXPECT_EQ(image.At(0, 0), Rgb(kGreen));
  EXPECT_EQ(image.At(99, 59), Rgb(kGreen));

  // A pattern brush: the brush colour on the background colour, bit 7 left.
  Image patterned = Paint({Pattern(4, {0x80, 0, 0, 0, 0, 0, 0, 0}), Header(0, 0, 16, 16, 3, kBlue, 4)});
  // Only the top left bit of the 8 by 8 pattern is set, so blue falls on 0,0 and again on 8,8,
  // while the neighbours to the right and below take the background colour. No background colour
  // was sent, so it is the white one. The pattern is sent before the header that refers to it.
  EXPECT_EQ(patterned.At(0, 0), Rgb(kBlue));
  EXPECT_EQ(patterned.At(8, 8), Rgb(kBlue));
  EXPECT_EQ(patterned.At(1, 0), Rgb(kWhite));
  EXPECT_EQ(patterned.At(0, 1), Rgb(kWhite));
}

TEST(RenderPainter, NothingIsPaintedWithoutAPage) {
  pfrender::Painter painter(1, ImageMaker);
  // A drawing object with no header before it must not crash the painter; the failure is reported
  // later, by Finish.
  painter.OnEvent(Obj(DrawObjRectangle, {0, 0, 10, 10}));
  std::string error;
  EXPECT_FALSE(painter.Finish(&error));
  EXPECT_FALSE(error.empty());

  pfrender::Painter empty(1, ImageMaker);
  // Left and right are both 0, so the page has a height of 10 but no width. That is a failure of
  // its own, told apart by the word in the message.
  empty.OnEvent(Header(0, 0, 0, 10));
  EXPECT_FALSE(empty.Finish(&error));
  EXPECT_NE(error.find("empty"), std::string::npos) << error;
}

TEST(RenderPainter, RectangleCoversLeftTopUpToRightBottom) {
  // Edges are half open: 30 to 50 paints columns 30 to 49 and 40 to 60 paints rows 40 to 59.
  // Shapes that share an edge therefore neither overlap nor leave a gap.
  Image image = Paint(Page({Obj(DrawObjRectangle, {30, 40, 50, 60})}));
  EXPECT_EQ(image.At(X(30), Y(40)), Rgb(kRed));
  EXPECT_EQ(image.At(X(49), Y(59)), Rgb(kRed));
  EXPECT_EQ(image.At(X(50), Y(50)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(40), Y(60)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(29), Y(50)), Rgb(kWhite));
}

TEST(RenderPainter, InsideFramePenStaysInsideTheShape) {
  // Frame: hollow brush, a 3 by 2 pen in blue.
  Image image = Paint(Page({Attr(DrawAttrBrush, {1, 0, 0}), Attr(DrawAttrPen, {6, 3, 2, static_cast<int32_t>(kBlue)}),
                            Obj(DrawObjRectangle, {30, 40, 70, 80})}));
  // With pen style 6 the border grows inward from the edges: columns 30 to 32 on the left and 67
  // to 69 on the right, rows 40 and 41 at the top. The probes sit on both sides of those limits.
  EXPECT_EQ(image.At(X(30), Y(60)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(32), Y(60)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(33), Y(60)), Rgb(kWhite)) << "the pen is 3 wide";
  EXPECT_EQ(image.At(X(69), Y(60)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(66), Y(60)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(70), Y(60)), Rgb(kWhite)) << "nothing outside the frame";
  EXPECT_EQ(image.At(X(50), Y(41)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(50), Y(42)), Rgb(kWhite)) << "the pen is 2 high";
  EXPECT_EQ(image.At(X(50), Y(60)), Rgb(kWhite)) << "a hollow brush fills nothing";

  // A pen larger than the shape fills it.
  Image small = Paint(Page({Attr(DrawAttrBrush, {1, 0, 0}), Attr(DrawAttrPen, {6, 8, 8, static_cast<int32_t>(kBlue)}),
                            Obj(DrawObjRectangle, {30, 40, 40, 50})}));
  // The shape is 10 by 10 and the pen 8 by 8, so the left border would take columns 30 to 37 and
  // the right one 32 to 39. They overlap, and the middle must come out in the pen's colour instead
  // of leaving a hole or an inverted inside.
  EXPECT_EQ(small.At(X(35), Y(45)), Rgb(kBlue));
}

TEST(RenderPainter, FramedOvalHasItsOutlineAndNotItsInside) {
  // The oval is centred on 60,50 with radii 40 and 20. A pen of 4 takes rows 30 to 33 at the top,
  // which is why row 35 must already be clear.
  Image image = Paint(Page({Attr(DrawAttrBrush, {1, 0, 0}), Attr(DrawAttrPen, {6, 4, 4, static_cast<int32_t>(kBlue)}),
                            Obj(DrawObjEllipse, {20, 30, 100, 70})}));
  EXPECT_EQ(image.At(X(21), Y(50)), Rgb(kBlue)) << "left end";
  EXPECT_EQ(image.At(X(60), Y(31)), Rgb(kBlue)) << "top";
  EXPECT_EQ(image.At(X(60), Y(35)), Rgb(kWhite)) << "the pen is 4 high";
  EXPECT_EQ(image.At(X(60), Y(50)), Rgb(kWhite)) << "inside";
  EXPECT_EQ(image.At(X(21), Y(31)), Rgb(kWhite)) << "the box's corner is outside the oval";
}

TEST(RenderPainter, RoundRectCornersAreCutByTheOvalDiameters) {
  // The last two values are diameters, so each corner has radii 20 and 10. For the pixel at 25,31
  // the corner's centre is 40,40: its middle is 14.5 left and 8.5 up, and 0.53 + 0.72 is above 1,
  // so it lies outside the curve.
  Image image = Paint(Page({Obj(DrawObjRoundRect, {20, 30, 100, 90, 40, 20})}));
  EXPECT_EQ(image.At(X(60), Y(60)), Rgb(kRed));
  EXPECT_EQ(image.At(X(21), Y(31)), Rgb(kWhite)) << "corner cut";
  EXPECT_EQ(image.At(X(40), Y(31)), Rgb(kRed)) << "the corner is 40 wide: at 20 from the side it is full";
  EXPECT_EQ(image.At(X(21), Y(41)), Rgb(kRed)) << "the corner is 20 high";
  EXPECT_EQ(image.At(X(25), Y(31)), Rgb(kWhite));
}

TEST(RenderPainter, PieRunsCounterclockwiseFromTheFirstAngle) {
  // Angles are tenths of a degree, counted from 3 o'clock. When the second is below the first the
  // sweep passes through 3600: 900 to 0 covers 270 degrees and three quadrants, not the one
  // quadrant between the numbers.
  struct Case {
    int first, second;
    bool upperRight, upperLeft, lowerLeft, lowerRight;
  };
  const Case cases[] = {
      {0, 900, true, false, false, false},     // 3 o'clock to 12
      {900, 0, false, true, true, true},       // 12 round to 3
      {1800, 900, true, false, true, true},    // 9 o'clock round to 12
      {2700, 3600, false, false, false, true}, // 6 o'clock to 3
  };
  for (const Case &c : cases) {
    Image image = Paint(Page({Obj(DrawObjPie, {20, 30, 100, 110, c.first, c.second})}));
    SCOPED_TRACE(std::to_string(c.first) + " to " + std::to_string(c.second));
    // The pie's centre is 60,70 and its radius 40. Each probe lies 20 away from the centre on both
    // axes, well inside the circle and clear of the straight edges, so it answers for its whole
    // quadrant.
    auto red = [&](int x, int y) { return image.At(X(x), Y(y)) == Rgb(kRed); };
    EXPECT_EQ(red(80, 50), c.upperRight);
    EXPECT_EQ(red(40, 50), c.upperLeft);
    EXPECT_EQ(red(40, 90), c.lowerLeft);
    EXPECT_EQ(red(80, 90), c.lowerRight);
  }
}

TEST(RenderPainter, ArcIsOnlyItsOutline) {
  Image image = Paint(Page({Attr(DrawAttrBrush, {1, 0, 0}), Attr(DrawAttrPen, {6, 2, 2, static_cast<int32_t>(kBlue)}),
                            Obj(DrawObjArc, {20, 30, 100, 110, 0, 900})}));
  // Both end probes are a few pixels inside the quarter from 0 to 900 and between 38 and 40 from
  // the centre 60,70, where an inside pen of 2 leaves its band.
  EXPECT_EQ(image.At(X(98), Y(66)), Rgb(kBlue)) << "3 o'clock end";
  EXPECT_EQ(image.At(X(64), Y(31)), Rgb(kBlue)) << "12 o'clock end";
  EXPECT_EQ(image.At(X(80), Y(50)), Rgb(kWhite)) << "no fill";
  EXPECT_EQ(image.At(X(20), Y(70)), Rgb(kWhite)) << "the 9 o'clock side is not drawn";
}

TEST(RenderPainter, LinesDragThePenBelowAndRight) {
  // The pen is a 2 by 3 box hung from the line's points. From 30,40 to 60,40 it covers columns 30
  // to 61 and rows 40 to 42, so column 62 and row 43 are the first clear ones.
  auto pen = Attr(DrawAttrPen, {6, 2, 3, static_cast<int32_t>(kBlue)});
  Image image = Paint(Page({pen, Obj(DrawObjLine, {30, 40, 60, 40}), Obj(DrawObjMoveTo, {30, 80}),
                            Obj(DrawObjLineTo, {30, 100}), Obj(DrawObjLineTo, {50, 100})}));
  EXPECT_EQ(image.At(X(30), Y(40)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(61), Y(42)), Rgb(kBlue)) << "the pen hangs 2 right and 3 down of the end";
  EXPECT_EQ(image.At(X(62), Y(40)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(45), Y(43)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(29), Y(40)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(31), Y(90)), Rgb(kBlue)) << "line-to from the move-to";
  EXPECT_EQ(image.At(X(45), Y(102)), Rgb(kBlue)) << "line-to from the last line-to";
  EXPECT_EQ(image.At(X(40), Y(90)), Rgb(kWhite));

  // The pen has a real size and colour here, so it is the style alone that keeps the line from
  // being drawn.
  Image none = Paint(Page({Attr(DrawAttrPen, {5, 2, 2, static_cast<int32_t>(kBlue)}), Obj(DrawObjLine, {30, 40, 60, 40})}));
  EXPECT_EQ(none.At(X(40), Y(40)), Rgb(kWhite)) << "pen style 5 draws nothing";
}

TEST(RenderPainter, PolygonsAreAssembledFromTheirChunks) {
  // The begin record gives the kind, 2 for a polygon and 1 for a polyline, and the number of
  // points. Coordinates follow as x,y pairs spread over any number of records, and the shape is
  // drawn from the whole list at the end record.
  Image image = Paint(Page({Obj(DrawObjPolyBegin, {2, 4}), Obj(DrawObjPolyPoints, {20, 30, 100, 30}),
                            Obj(DrawObjPolyPoints, {100, 110, 20, 110}), Obj(DrawObjPolyEnd)}));
  EXPECT_EQ(image.At(X(25), Y(35)), Rgb(kRed));
  EXPECT_EQ(image.At(X(95), Y(105)), Rgb(kRed));
  EXPECT_EQ(image.At(X(105), Y(50)), Rgb(kWhite));

  // A polyline is not closed and not filled.
  Image line = Paint(Page({Attr(DrawAttrPen, {6, 1, 1, static_cast<int32_t>(kBlue)}), Obj(DrawObjPolyBegin, {1, 3}),
                           Obj(DrawObjPolyPoints, {20, 30, 100, 30, 100, 110}), Obj(DrawObjPolyEnd)}));
  EXPECT_EQ(line.At(X(50), Y(30)), Rgb(kBlue));
  EXPECT_EQ(line.At(X(100), Y(70)), Rgb(kBlue));
  // 70,60 is inside the triangle the three points would make, so the red brush would show here if
  // the polyline were filled.
  EXPECT_EQ(line.At(X(70), Y(60)), Rgb(kWhite)) << "not filled";
  // A closing line from 100,110 back to 20,30 would pass through 40,50.
  EXPECT_EQ(line.At(X(40), Y(50)), Rgb(kWhite)) << "the last point is not joined to the first";
}

TEST(RenderPainter, RasterOperationsCombineWithThePage) {
  // A rectangle in `ink` over a left half of colour 0x00336699 (blue 0x33
  // green 0x66 red 0x99) and a right half of white.
  struct Case {
    // `left` is the result over dst and `right` the result over white. The XOR case, for example,
    // turns 0x00336699 into 0x00336666 on the left and white into 0x00FFFF00 on the right.
    int rop;
    uint32_t ink;
    uint32_t left, right; // expected, 0x00BBGGRR
  };
  const uint32_t dst = 0x00336699;
  const Case cases[] = {
      {PF_ROP_COPY_PEN, kRed, kRed, kRed},
      {PF_ROP_WHITE, kRed, kWhite, kWhite},
      {PF_ROP_BLACK, kRed, kBlack, kBlack},
      {PF_ROP_NOT_COPY_PEN, kRed, 0x00FFFF00, 0x00FFFF00},
      {PF_ROP_NOT, kRed, ~dst & 0xFFFFFF, kBlack},
      {PF_ROP_XOR_PEN, kRed, dst ^ kRed, kWhite ^ kRed},   // exact for full and empty channels
      {PF_ROP_NOT_XOR_PEN, kRed, ~(dst ^ kRed) & 0xFFFFFF, ~(kWhite ^ kRed) & 0xFFFFFF},
      {PF_ROP_MASK_PEN, kRed, dst & kRed, kRed},
      {11, kRed, dst, kWhite}, // leaves the page alone
  };
  for (const Case &c : cases) {
    SCOPED_TRACE("rop " + std::to_string(c.rop));
    // The first rectangle stops at column 60 and is painted before the raster operation is set, so
    // it lands as a plain copy. The second runs from 30 to 90 and straddles that border, which
    // lets one picture test both backgrounds.
    Image image = Paint(Page({Attr(DrawAttrBrush, {0, static_cast<int32_t>(dst), 0}),
                              Obj(DrawObjRectangle, {10, 20, 60, 120}),
                              Attr(DrawAttrBrush, {0, static_cast<int32_t>(c.ink), 0}),
                              Attr(DrawAttrPen, {6, 2, 2, static_cast<int32_t>(c.ink)}),
                              Attr(DrawAttrRasterOp, {c.rop}), Obj(DrawObjRectangle, {30, 40, 90, 100})}));
    // Compared as Hex strings so that a failure prints colours that can be read channel by
    // channel.
    EXPECT_EQ(Hex(image.At(X(45), Y(70))), Hex(Rgb(c.left)));
    EXPECT_EQ(Hex(image.At(X(75), Y(70))), Hex(Rgb(c.right)));
    // The pen's pixels are combined once, like the brush's.
    EXPECT_EQ(Hex(image.At(X(30), Y(70))), Hex(Rgb(c.left))) << "pen pixel";
  }
}

TEST(RenderPainter, PatternBrushUsesBrushColourOnBackColour) {
  Image image = Paint(Page({Pattern(1, {0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0, 0xF0}),
                            Attr(DrawAttrBackColor, {static_cast<int32_t>(kGreen)}),
                            Attr(DrawAttrBrush, {3, static_cast<int32_t>(kBlue), 1}),
                            Obj(DrawObjRectangle, {16, 24, 48, 56})}));
  // Patterns are aligned to picture coordinates: columns 16..19 set, 20..23
  // clear, 24..27 set.
  EXPECT_EQ(image.At(X(16), Y(30)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(19), Y(30)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(20), Y(30)), Rgb(kGreen));
  EXPECT_EQ(image.At(X(23), Y(30)), Rgb(kGreen));
  EXPECT_EQ(image.At(X(24), Y(31)), Rgb(kBlue));
  EXPECT_EQ(image.At(X(50), Y(30)), Rgb(kWhite));
}

// A decoder that gives a 2 by 2 image: red, green / blue, white.
bool TwoByTwo(const pfrender::EmbeddedObject &, pfrender::RenderImage *image, std::string *) {
  // Pixels are opaque 0xAARRGGBB, row by row from the top. The object's own data is ignored, so
  // the tests depend on placement and not on a real decoder.
  image->width = 2;
  image->height = 2;
  image->pixels = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFFFF};
  return true;
}

TEST(RenderPainter, EmbeddedBitmapsFillTheirPlacement) {
  // The image is defined once, under number 3 between its begin and end events, and then placed
  // twice by that number: at its own size at 40,50 and stretched to 20 by 20 at 60,50.
  std::vector<Event> events = Page({Call(SO_EMBED_BEGIN, {PF_EMBED_TAG_BITMAP, 3, 0}), EmbedHeaderEvent(100, 20),
                                    Call(SO_EMBED_END, {PF_EMBED_TAG_BITMAP, 3}), PlaceEvent(3, 40, 50, 2, 2),
                                    PlaceEvent(3, 60, 50, 20, 20)});
  Image image = Paint(events, 1, TwoByTwo);
  EXPECT_EQ(image.At(X(40), Y(50)), 0xFF0000u);
  EXPECT_EQ(image.At(X(41), Y(50)), 0x00FF00u);
  EXPECT_EQ(image.At(X(40), Y(51)), 0x0000FFu);
  EXPECT_EQ(image.At(X(41), Y(51)), 0xFFFFFFu);
  EXPECT_EQ(image.At(X(42), Y(50)), Rgb(kWhite)) << "not beyond the placement";
  // Stretched to 20 by 20: each pixel becomes 10 by 10.
  EXPECT_EQ(image.At(X(69), Y(59)), 0xFF0000u);
  EXPECT_EQ(image.At(X(70), Y(59)), 0x00FF00u);
  EXPECT_EQ(image.At(X(79), Y(69)), 0xFFFFFFu);

  // Without a decoder the placement is left alone and a warning says why.
  pfrender::Painter painter(1, ImageMaker);
  // The same events go to a painter with no decoder. Finish must still succeed: a picture that
  // cannot be decoded costs its own placement, not the page.
  for (const Event &e : events) painter.OnEvent(e);
  std::string error;
  ASSERT_TRUE(painter.Finish(&error));
  EXPECT_EQ(FromSurface(painter.surface()).At(X(40), Y(50)), Rgb(kWhite));
  ASSERT_FALSE(painter.warnings().empty());
}

TEST(RenderPainter, PixelPatternBrushTilesTheEmbeddedImage) {
  // The pattern is embedded first and the brush of style 8 then refers to it. The 2 by 2 tile
  // repeats from picture point 0,0: 23,30 is column 1 of row 0, green, and 22,33 is column 0 of
  // row 1, blue.
  Image image = Paint(Page({Call(SO_EMBED_BEGIN, {PF_EMBED_TAG_PATTERN, 0, 0}), EmbedHeaderEvent(10, 20),
                            Call(SO_EMBED_END, {PF_EMBED_TAG_PATTERN, 0}), Attr(DrawAttrBrush, {8, 0, 0}),
                            Obj(DrawObjRectangle, {20, 30, 40, 50})}),
                      1, TwoByTwo);
  EXPECT_EQ(image.At(X(20), Y(30)), 0xFF0000u);
  EXPECT_EQ(image.At(X(23), Y(30)), 0x00FF00u);
  EXPECT_EQ(image.At(X(22), Y(33)), 0x0000FFu);
  EXPECT_EQ(image.At(X(45), Y(35)), Rgb(kWhite));
}

// Pixel patterns under the pattern modes combine their pixels with the page
// as colour QuickDraw combined direct pixels, black standing for all bits
// set; for channels of 0 and 255 that is exact: or is and, bic is or with
// the inverse, xor the inverse of xor, and the notPat forms the same with
// the pattern inverted. A pen of a pixel pattern paints the same way.
TEST(RenderPainter, PixelPatternsUnderPatternModesCombineWithThePage) {
  const uint32_t page = 0xFFFF00; // yellow, as 0x00RRGGBB
  const uint32_t tile[4] = {0xFF0000, 0x00FF00, 0x0000FF, 0xFFFFFF};
  // The expected result, computed apart from the painter: bit 4 of the mode inverts the pattern
  // and the low two bits choose copy, or, xor or bic. Over yellow, mode 1 leaves green as 0x00FF00
  // and turns blue to black; mode 2 turns red to 0xFF00FF.
  auto rule = [](int mode, uint32_t d, uint32_t s) -> uint32_t {
    if (mode & 4) s = ~s & 0xFFFFFF;
    switch (mode & 3) {
    case 0: return s;
    case 1: return d & s;
    case 2: return ~(d ^ s) & 0xFFFFFF;
    default: return (d | ~s) & 0xFFFFFF;
    }
  };
  for (int mode = 0; mode < 8; ++mode)
    for (bool pen : {false, true}) {
      SCOPED_TRACE("mode " + std::to_string(mode) + (pen ? " pen" : " brush"));
      // The whole page is first painted yellow with a solid brush. The pattern mode is set after
      // that, or the yellow would itself be combined with the white page.
      std::vector<Event> events = Page({Call(SO_EMBED_BEGIN, {PF_EMBED_TAG_PATTERN, 0, 0}), EmbedHeaderEvent(10, 20),
                                        Call(SO_EMBED_END, {PF_EMBED_TAG_PATTERN, 0}),
                                        Attr(DrawAttrBrush, {0, static_cast<int32_t>(kRed | kGreen), 0}),
                                        Obj(DrawObjRectangle, {10, 20, 110, 120}),
                                        Attr(DrawAttrRasterOp, {PF_ROP_PAT_COPY + mode})});
      if (pen) {
        events.push_back(Attr(DrawAttrPenPattern, {8, 0, 0}));
        // The 4 by 4 pen drags the line over rows 30 to 33, so the pixels probed below lie under
        // the line as well as inside the brush's rectangle.
        events.push_back(Attr(DrawAttrPen, {6, 4, 4, static_cast<int32_t>(kBlack)}));
        events.push_back(Obj(DrawObjLine, {20, 30, 60, 30}));
      } else {
        events.push_back(Attr(DrawAttrBrush, {8, 0, 0}));
        events.push_back(Obj(DrawObjRectangle, {20, 30, 40, 50}));
      }
      Image image = Paint(events, 1, TwoByTwo);
      ASSERT_GT(image.width, 0);
      for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 2; ++x)
          EXPECT_EQ(image.At(X(22 + x), Y(30 + y)), rule(mode, page, tile[y * 2 + x])) << x << "," << y;
      EXPECT_EQ(image.At(X(70), Y(60)), page) << "beyond the object";
    }
}

// A pen of a one-bit pattern paints its pattern's colours, aligned to the
// picture's coordinates as a fill's are; the all-set pattern paints the
// pen's own colour, as does a solid pen pattern, and so does a pen a verb
// sends of its own (style 0, the edge of a fill).
TEST(RenderPainter, PenPatternsPaintThroughThePen) {
  // A pen pattern stays in force until the next one. The line at row 90 is drawn while the
  // checkerboard is still set, so its white shows that pen style 0 passes the pattern over. At row
  // 50 the pattern's colour is blue and the pen's white, so the two cannot be confused.
  std::vector<Event> events = Page({Pattern(7, {0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}),
                                    Pattern(8, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}),
                                    Attr(DrawAttrBackColor, {static_cast<int32_t>(kGreen)}),
                                    Attr(DrawAttrPen, {6, 3, 3, static_cast<int32_t>(kWhite)}),
                                    Attr(DrawAttrPenPattern, {3, static_cast<int32_t>(kBlue), 7}),
                                    Obj(DrawObjLine, {20, 30, 90, 30}),
                                    Attr(DrawAttrPen, {0, 3, 3, static_cast<int32_t>(kWhite)}),
                                    Obj(DrawObjLine, {20, 90, 90, 90}),
                                    Attr(DrawAttrPen, {6, 3, 3, static_cast<int32_t>(kWhite)}),
                                    Attr(DrawAttrPenPattern, {3, static_cast<int32_t>(kBlue), 8}),
                                    Obj(DrawObjLine, {20, 50, 90, 50}),
                                    Attr(DrawAttrPenPattern, {0, 0, 0}),
                                    Obj(DrawObjLine, {20, 70, 90, 70})});
  Image image = Paint(events);
  ASSERT_GT(image.width, 0);
  // The 3 by 3 pen widens the line from 20 to 90 to columns 20 to 92 and rows 30 to 32, and each
  // pixel of that band is checked.
  for (int y = 30; y < 33; ++y)
    for (int x = 20; x < 93; ++x) {
      bool bit = ((x + y) & 1) == 0; // the checkerboard: bit 7 of row 0 at x = 0
      ASSERT_EQ(image.At(X(x), Y(y)), Rgb(bit ? kBlue : kGreen)) << x << "," << y;
    }
  EXPECT_EQ(image.At(X(50), Y(51)), Rgb(kWhite)) << "the all-set pattern paints the pen's colour";
  EXPECT_EQ(image.At(X(50), Y(71)), Rgb(kWhite)) << "so does a solid pen pattern";
  EXPECT_EQ(image.At(X(51), Y(91)), Rgb(kWhite)) << "and a pen of the verb's own";
  EXPECT_EQ(image.At(X(50), Y(91)), Rgb(kWhite));
}

TEST(RenderPainter, ClipRectanglesLimitLaterDrawing) {
  // The rectangle between clip begin and clip end describes the region, 30 to 59 by 40 to 69. The
  // page-sized rectangle sent afterwards is cut to it.
  Image image = Paint(Page({Obj(DrawObjClipBegin, {24, 30, 40, 60, 70, 0}), Obj(DrawObjRectangle, {30, 40, 60, 70}),
                            Obj(DrawObjClipEnd), Attr(DrawAttrClipMode, {1}), Obj(DrawObjRectangle, {10, 20, 110, 120})}));
  EXPECT_EQ(image.At(X(45), Y(55)), Rgb(kRed));
  EXPECT_EQ(image.At(X(29), Y(55)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(60), Y(55)), Rgb(kWhite));
  EXPECT_EQ(image.At(X(45), Y(70)), Rgb(kWhite));

  // A later clip replaces the earlier one.
  Image replaced = Paint(Page({Obj(DrawObjClipBegin, {24, 30, 40, 60, 70, 0}), Obj(DrawObjRectangle, {30, 40, 60, 70}),
                               Obj(DrawObjClipEnd), Obj(DrawObjClipBegin, {24, 80, 90, 100, 110, 0}),
                               Obj(DrawObjRectangle, {80, 90, 100, 110}), Obj(DrawObjClipEnd),
                               Obj(DrawObjRectangle, {10, 20, 110, 120})}));
  // White here shows two things: the first region no longer lets paint through, and the rectangle
  // that described it was not itself painted.
  EXPECT_EQ(replaced.At(X(45), Y(55)), Rgb(kWhite));
  EXPECT_EQ(replaced.At(X(90), Y(100)), Rgb(kRed));
}

TEST(RenderPainter, OriginShiftsLaterCoordinates) {
  // Origin 10, 5: the record carries -10 and -5.
  Image image = Paint(Page({Attr(DrawAttrOrigin, {1, 12, 0, 0, -10, -5, 0, 0, 0, 0, 0}),
                            Obj(DrawObjRectangle, {40, 50, 50, 60})}));
  // The record's -10 and -5 are added to later coordinates, so 40,50 to 50,60 lands on 30,45 to
  // 40,55. The probe at 41,50 would be red if the shape had stayed where it was sent.
  EXPECT_EQ(image.At(X(30), Y(45)), Rgb(kRed));
  EXPECT_EQ(image.At(X(39), Y(54)), Rgb(kRed));
  EXPECT_EQ(image.At(X(41), Y(50)), Rgb(kWhite));
}

TEST(RenderPainter, ScaleMultipliesThePage) {
  Image image = Paint(Page({Obj(DrawObjRectangle, {30, 40, 50, 60})}), 3);
  ASSERT_EQ(image.width, 300);
  // Columns 30 to 50 start at page column 20 and end before 40, so at scale 3 they fill pixels 60
  // to 119. The edge stays half open after scaling, with pixel 120 clear.
  EXPECT_EQ(image.At(3 * X(30), 3 * Y(40)), Rgb(kRed));
  EXPECT_EQ(image.At(3 * X(50) - 1, 3 * Y(60) - 1), Rgb(kRed));
  EXPECT_EQ(image.At(3 * X(50), 3 * Y(50)), Rgb(kWhite));
}

// The bounding box of the pixels of a colour.
struct Box {
  // The limits start reversed so that the first match sets all four. Right and bottom are
  // inclusive, and a colour that never occurs leaves the count at 0.
  int left = 1 << 30, top = 1 << 30, right = -1, bottom = -1;
  int count = 0;
};
// Matches are exact, so edge pixels blended with the page are not counted and the box covers solid
// ink.
Box Find(const Image &image, uint32_t rgb) {
  Box b;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x)
      if (image.At(x, y) == rgb) {
        b.left = std::min(b.left, x), b.right = std::max(b.right, x);
        b.top = std::min(b.top, y), b.bottom = std::max(b.bottom, y);
        b.count++;
      }
  return b;
}

// Builds one run of text whose top left is at 20,30. `attrs` goes in after the run begins and
// before its characters, so it applies to all of them.
std::vector<Event> TextRun(std::initializer_list<Event> attrs, std::initializer_list<uint32_t> chars) {
  std::vector<Event> events = {Header(0, 0, 300, 100), Call(SO_FONT_TABLE_ENTRY, {21, 2}),
                               Attr(DrawAttrForeColor, {static_cast<int32_t>(kBlue)}),
                               Obj(DrawObjTextOrigin, {20, 30, 0, 0}), Obj(DrawObjTextBegin)};
  events.back().text = "";
  // The name belongs to the font table entry, found by its index: the header must stay at 0 and
  // the entry at 1.
  events[1].text = "Helvetica";
  events.insert(events.end(), attrs.begin(), attrs.end());
  for (uint32_t c : chars) events.push_back(Call(SO_TEXT_CHAR, {c}));
  events.push_back(Call(SO_TEXT_SPECIAL, {13}));
  events.push_back(Obj(DrawObjTextEnd));
  return events;
}

TEST(RenderPainter, TextRunsSitOnTheirBaselineInTheForegroundColour) {
  auto height = Call(SO_TEXT_ATTR, {9, 20, 0, 0});
  Image image = Paint(TextRun({height, Call(SO_TEXT_FONT, {21})}, {'H', 'H'}));
  Box b = Find(image, Rgb(kBlue));
  ASSERT_GT(b.count, 20);
  EXPECT_GE(b.left, 20);
  EXPECT_LE(b.left, 23);
  // The run's top is 30 and its height 20, which puts the baseline at 50; the last row of an H
  // standing on it is 49.
  EXPECT_EQ(b.bottom, 49) << "the baseline is the top plus the height";
  EXPECT_GE(b.top, 32);

  // Bold paints more; underline adds a rule below the baseline; space extra
  // moves what follows a space to the right.
  Image bold = Paint(TextRun({height, Call(SO_TEXT_ATTR, {8, 2, 1, 0})}, {'H', 'H'}));
  EXPECT_GT(Find(bold, Rgb(kBlue)).count, b.count);
  Image underlined = Paint(TextRun({height, Call(SO_TEXT_ATTR, {8, 4, 1, 0})}, {'H', 'H'}));
  // An H has no ink below the baseline, so blue past row 50 can only be the rule.
  EXPECT_GT(Find(underlined, Rgb(kBlue)).bottom, 50);
  Image plain = Paint(TextRun({height}, {'H', ' ', 'H'}));
  Image spaced = Paint(TextRun({height, Call(SO_TEXT_PROPERTY, {62, 1, 30, 0})}, {'H', ' ', 'H'}));
  // Both runs hold the same characters, so the font's own widths cancel out and the difference is
  // exactly the 30 added at the one space.
  EXPECT_EQ(Find(spaced, Rgb(kBlue)).right, Find(plain, Rgb(kBlue)).right + 30);
}

TEST(RenderPainter, ShortRecordsAndExtremeValuesPaintNothingWrong) {
  std::vector<Event> events = Page({});
  const int32_t codes[] = {DrawAttrPen,     DrawAttrBrush,    DrawAttrRasterOp, DrawAttrOrigin,   DrawObjRectangle,
                           DrawObjEllipse,  DrawObjRoundRect, DrawObjArc,       DrawObjPie,       DrawObjLine,
                           DrawObjLineTo,   DrawObjPolyBegin, DrawObjPolyPoints, DrawObjPolyEnd,  DrawObjClipBegin,
                           DrawObjTextOrigin, DrawObjClipEnd};
  // Codes below 0x300 are attributes and the rest drawing objects. Each record carries a single
  // value, fewer than its kind needs, and the painter has to cope without reading past it.
  for (int32_t code : codes) events.push_back(Ints(code < 0x300 ? SO_DRAW_ATTR : SO_DRAW_OBJECT, code, {1}));
  events.push_back(Call(SO_EMBED_PLACE, {0}));
  events.push_back(Call(SO_TEXT_ATTR, {8}));
  Image image = Paint(events);
  ASSERT_EQ(image.width, 100);
  EXPECT_EQ(image.At(50, 50), Rgb(kWhite));

  // The lowest int is written as a subtraction because its positive counterpart does not fit in an
  // int.
  const int32_t big = 0x7FFFFFFF, small = -0x7FFFFFFF - 1;
  // What the extreme shapes paint is left open. Afterwards the origin goes back to 0,0 and the pen
  // to style 5, so the final 1 by 1 rectangle must land on 40,50 in the page's red brush.
  Image extreme = Paint(Page({Attr(DrawAttrPen, {6, big, big, 0}), Obj(DrawObjLine, {small, small, big, big}),
                              Attr(DrawAttrOrigin, {1, 12, 0, 0, big, small, 0, 0, 0, 0, 0}),
                              Obj(DrawObjRectangle, {small, small, big, big}), Obj(DrawObjPie, {0, 0, big, big, big, small}),
                              Attr(DrawAttrOrigin, {1, 12, 0, 0, 0, 0, 0, 0, 0, 0, 0}), Attr(DrawAttrPen, {5, 0, 0, 0}),
                              Obj(DrawObjRectangle, {40, 50, 41, 51})}));
  ASSERT_EQ(extreme.width, 100);
  EXPECT_EQ(extreme.At(X(40), Y(50)), Rgb(kRed)) << "drawing goes on after the extremes";
}

TEST(RenderPainterText, MacRomanAndFontFamilies) {
  EXPECT_EQ(pfrender::CharacterToUtf8(0x8E, 0), "\xC3\xA9");     // e acute
  EXPECT_EQ(pfrender::CharacterToUtf8(0xA5, 0), "\xE2\x80\xA2"); // bullet
  EXPECT_EQ(pfrender::CharacterToUtf8('A', 0), "A");
  // A double-byte character arrives as one number with its lead byte on top, 0x82 then 0xA0, and
  // gives a single three-byte UTF-8 sequence.
  EXPECT_EQ(pfrender::CharacterToUtf8(0x82A0, 0x13A40000), "\xE3\x81\x82"); // hiragana a in code page 932
  struct Case {
    const char *name, *family;
  };
  // Names match with or without a space, as NewYork does, and an empty name still gets a family,
  // sans-serif.
  const Case cases[] = {{"Times New Roman", "serif"}, {"NewYork", "serif"},     {"Helvetica", "sans-serif"},
                        {"Geneva", "sans-serif"},     {"Monaco", "monospace"},  {"Courier New", "monospace"},
                        {"Symbol", "symbol"},         {"Zapf Dingbats", "symbol"}, {"", "sans-serif"}};
  for (const Case &c : cases) EXPECT_STREQ(pfrender::FamilyForFontName(c.name), c.family) << c.name;
}

} // namespace

#endif
