// The paint core's display list, read as a player without cairo reads it:
// each object's ops carry the state they need (coordinates moved by the
// origin, clip, paint, groups for the raster operations, text pieces and
// bounds), a straight read keeps nothing once it is played, and a paging
// read's checkpoints are places in the list.
#include <gtest/gtest.h>

#include <string>
#include <type_traits>
#include <vector>

#include "support/render_probe.h"

#ifdef PF_HAVE_TOOLS

#include "core/paint_core.h"

using namespace renderprobe;
using pfrender::core::Blend;
using pfrender::core::DisplayList;
using pfrender::core::FillRule;
using pfrender::core::Op;
using pfrender::core::OpKind;
using pfrender::core::PaintKind;
using pfrender::core::PathVerb;

namespace {

// The list's records are plain data, to be copied out flat for another
// player (the browser's): no pointer inside any of them but an image's
// pixels, which a flat copy writes as a block of their own.
static_assert(std::is_trivially_copyable_v<pfrender::core::Op>);
static_assert(std::is_trivially_copyable_v<pfrender::core::Paint>);
static_assert(std::is_trivially_copyable_v<pfrender::core::PathCommand>);
static_assert(std::is_trivially_copyable_v<pfrender::core::Path>);
static_assert(std::is_trivially_copyable_v<pfrender::core::Clip>);
static_assert(std::is_trivially_copyable_v<pfrender::core::Rect>);
static_assert(std::is_trivially_copyable_v<pfrender::core::TextRun>);
static_assert(std::is_trivially_copyable_v<pfrender::core::TextPiece>);
static_assert(std::is_trivially_copyable_v<pfrender::core::Embed>);
static_assert(std::is_trivially_copyable_v<pfrender::core::Group>);
static_assert(std::is_trivially_copyable_v<pfrender::core::PageInfo>);

// A player that keeps a copy of every op it is given, with the tables of
// the list as it was then.
class Keeper : public pfrender::core::Player {
public:
  struct Played {
    Op op;
    DisplayList list;
  };
  std::vector<Played> played;
  bool BeginPage(const DisplayList &) override { return true; }
  void Play(const DisplayList &list, size_t from, size_t to, pfrender::core::ImageOutcome *) override {
    for (size_t i = from; i < to; ++i) played.push_back({list.ops[i], list});
  }
  bool Reserve(uint64_t, const std::string &, std::string *) override { return true; }
  bool stopped() const override { return false; }
  void Stop(const std::string &) override {}

  // The kinds played after the page (its op, its colour and its
  // background brush).
  std::vector<OpKind> Kinds() const {
    std::vector<OpKind> kinds;
    for (const Played &p : played)
      if (p.op.kind != OpKind::Page && p.op.kind != OpKind::PaintPage) kinds.push_back(p.op.kind);
    return kinds;
  }
  // The ops played after the page.
  const Played &After(size_t k) const { return played.at(3 + k); }
};

void Feed(pfrender::core::PaintCore *core, const std::vector<pfhost::Event> &events) {
  for (const pfhost::Event &e : events) core->OnEvent(e);
}

std::vector<pfhost::Event> Text(int x, int top, const std::vector<uint32_t> &chars) {
  std::vector<pfhost::Event> events = {Obj(DrawObjTextOrigin, {x, top, 0, 0}), Obj(DrawObjTextBegin)};
  for (uint32_t c : chars) events.push_back(Call(SO_TEXT_CHAR, {c}));
  events.push_back(Obj(DrawObjTextEnd));
  return events;
}

TEST(RenderDisplayList, AnObjectCarriesItsStateAndARasterOperationIsAGroup) {
  Keeper keeper;
  pfrender::core::PaintCore core(&keeper, {});
  Feed(&core, {Header(10, 20, 110, 120), Attr(DrawAttrBrush, {0, 0x0000FF, 0}), Attr(DrawAttrPen, {0, 2, 3, 0x00FF00}),
               Attr(DrawAttrOrigin, {0, 0, 0, 0, 5, -4}), Obj(DrawObjClipBegin, {24, 30, 40, 70, 80}),
               Obj(DrawObjRectangle, {70, 80, 30, 40}), Obj(DrawObjClipEnd),
               Attr(DrawAttrRasterOp, {PF_ROP_XOR_PEN}), Obj(DrawObjRectangle, {40, 50, 60, 90})});
  // The page, its colour, then the rectangle as a group combined by its
  // difference: the brush, then the pen's frame.
  ASSERT_EQ(keeper.played.size(), 3u + 4);
  EXPECT_EQ(keeper.played[0].op.kind, OpKind::Page);
  EXPECT_EQ(keeper.played[1].op.kind, OpKind::PaintPage);
  ASSERT_EQ(keeper.Kinds(), (std::vector<OpKind>{OpKind::GroupBegin, OpKind::Fill, OpKind::Stroke, OpKind::GroupEnd}));
  const Keeper::Played &begin = keeper.After(0);
  ASSERT_LT(begin.op.group, begin.list.groups.size());
  const pfrender::core::Group &group = begin.list.groups[begin.op.group];
  EXPECT_EQ(group.blend, Blend::Difference);
  EXPECT_LE(group.box.left, 40);
  EXPECT_GE(group.box.right, 60);
  EXPECT_LE(group.box.top, 50);
  EXPECT_GE(group.box.bottom, 90);

  const Keeper::Played &fill = keeper.After(1);
  // Picture coordinates, moved to the page by the frame and the origin.
  EXPECT_EQ(fill.op.dx, -10 + 5);
  EXPECT_EQ(fill.op.dy, -20 - 4);
  EXPECT_EQ(fill.op.fillRule, FillRule::EvenOdd);
  const pfrender::core::Paint &brush = fill.list.paints.at(fill.op.paint);
  EXPECT_EQ(brush.kind, PaintKind::Solid);
  EXPECT_EQ(brush.color, 0xFF0000u) << "0x00RRGGBB";
  const pfrender::core::Path &path = fill.list.paths.at(fill.op.path);
  ASSERT_EQ(path.count, 1u);
  const pfrender::core::PathCommand &rect = fill.list.commands.at(path.first);
  EXPECT_EQ(rect.verb, PathVerb::Rect);
  EXPECT_EQ(rect.a[0], 40);
  EXPECT_EQ(rect.a[1], 50);
  EXPECT_EQ(rect.a[2], 20);
  EXPECT_EQ(rect.a[3], 40);

  // The clip: its rectangle put in order, in the space of its own time.
  ASSERT_GT(fill.op.clip, 0u);
  const pfrender::core::Clip &clip = fill.list.clips.at(fill.op.clip);
  ASSERT_EQ(clip.count, 1u);
  const pfrender::core::Rect &r = fill.list.rects.at(clip.first);
  EXPECT_EQ(r.left, 30);
  EXPECT_EQ(r.top, 40);
  EXPECT_EQ(r.right, 70);
  EXPECT_EQ(r.bottom, 80);
  EXPECT_EQ(clip.dx, fill.op.dx);

  // The pen: its frame moved inward by half the pen, stroked by the pen.
  const Keeper::Played &stroke = keeper.After(2);
  EXPECT_EQ(stroke.op.penWidth, 2);
  EXPECT_EQ(stroke.op.penHeight, 3);
  const pfrender::core::PathCommand &frame = stroke.list.commands.at(stroke.list.paths.at(stroke.op.path).first);
  EXPECT_EQ(frame.verb, PathVerb::Rect);
  EXPECT_EQ(frame.a[0], 41);
  EXPECT_EQ(frame.a[1], 51.5);
  EXPECT_EQ(frame.a[2], 18);
  EXPECT_EQ(frame.a[3], 37);
  EXPECT_EQ(stroke.list.paints.at(stroke.op.paint).color, 0x00FF00u);

  // A copy is no group; a mode that leaves the page records nothing.
  keeper.played.clear();
  Feed(&core, {Attr(DrawAttrRasterOp, {PF_ROP_COPY_PEN}), Attr(DrawAttrPen, {5, 0, 0, 0}),
               Obj(DrawObjEllipse, {0, 0, 10, 20}), Attr(DrawAttrRasterOp, {PF_ROP_NOP}),
               Obj(DrawObjRectangle, {0, 0, 10, 10})});
  ASSERT_EQ(keeper.Kinds(), (std::vector<OpKind>{OpKind::Fill}));
  const DisplayList &list = keeper.played[0].list;
  const pfrender::core::Path &oval = list.paths.at(keeper.played[0].op.path);
  bool arc = false;
  for (uint32_t i = 0; i < oval.count; ++i) {
    const pfrender::core::PathCommand &c = list.commands[oval.first + i];
    if (c.verb != PathVerb::Arc) continue;
    arc = true;
    EXPECT_EQ(c.a[0], 5);  // centre
    EXPECT_EQ(c.a[1], 10);
    EXPECT_EQ(c.a[2], 5);  // radii
    EXPECT_EQ(c.a[3], 10);
  }
  EXPECT_TRUE(arc);
}

TEST(RenderDisplayList, PatternsAreTilesAndPixelPatternsAreImagesHeldOnce) {
  Keeper keeper;
  int decodes = 0;
  pfrender::core::PaintCore core(&keeper, [&](const pfhost::EmbeddedObject &, pfrender::ImageBands *bands,
                                              std::string *error) {
    ++decodes;
    uint32_t px[4] = {0xFF0000FF, 0xFF00FF00, 0xFFFF0000, 0xFFFFFFFF};
    return bands->Begin(2, 2, error) && bands->Band(0, 2, px, 8, error);
  });
  pfhost::Event begin = Call(SO_EMBED_BEGIN, {PF_EMBED_TAG_PATTERN, 7});
  Feed(&core, {Pattern(3, {0xF0, 0x0F, 0, 0, 0, 0, 0, 0}), Header(0, 0, 50, 50), Attr(DrawAttrPen, {5, 0, 0, 0}),
               Attr(DrawAttrBackColor, {0x0000FF}), Attr(DrawAttrBrush, {PF_BRUSH_PATTERN, 0x00FF00, 3}),
               Obj(DrawObjRectangle, {0, 0, 10, 10}), begin, EmbedHeaderEvent(0, 10), Call(SO_EMBED_END, {}),
               Attr(DrawAttrBrush, {PF_BRUSH_PIXEL_PATTERN, 0, 7}), Obj(DrawObjRectangle, {0, 0, 10, 10}),
               Obj(DrawObjRectangle, {20, 20, 30, 30})});
  ASSERT_EQ(keeper.Kinds(), (std::vector<OpKind>{OpKind::Fill, OpKind::Fill, OpKind::Fill}));
  const pfrender::core::Paint &tile = keeper.After(0).list.paints.at(keeper.After(0).op.paint);
  EXPECT_EQ(tile.kind, PaintKind::Tile);
  EXPECT_EQ(tile.bits[0], 0xF0);
  EXPECT_EQ(tile.bits[1], 0x0F);
  EXPECT_EQ(tile.on, 0xFF00FF00u) << "the brush colour, opaque";
  EXPECT_EQ(tile.off, 0xFFFF0000u) << "the back colour, opaque";

  for (size_t k : {1u, 2u}) {
    const DisplayList &list = keeper.After(k).list;
    const pfrender::core::Paint &pixels = list.paints.at(keeper.After(k).op.paint);
    ASSERT_EQ(pixels.kind, PaintKind::ImageTile);
    const pfrender::core::Image &image = list.images.at(pixels.image);
    EXPECT_EQ(image.kind, pfrender::core::ImageKind::Pixels);
    EXPECT_EQ(image.width, 2);
    EXPECT_EQ(image.height, 2);
    ASSERT_TRUE(image.pixels);
    EXPECT_EQ(image.pixels->at(3), 0xFFFFFFFFu);
  }
  auto pixelsOf = [&](size_t k) {
    const DisplayList &list = keeper.After(k).list;
    return list.images.at(list.paints.at(keeper.After(k).op.paint).image).pixels;
  };
  EXPECT_EQ(pixelsOf(1), pixelsOf(2))
      << "one decoding, shared";
  EXPECT_EQ(decodes, 1);
}

TEST(RenderDisplayList, TextRunsArePiecesBoundedByTheNextRunOnTheirLine) {
  Keeper keeper;
  pfrender::core::PaintCore core(&keeper, {});
  std::vector<pfhost::Event> events = {Header(0, 0, 300, 100), Call(SO_FONT_TABLE_ENTRY, {21, 2}),
                                       Call(SO_TEXT_FONT, {21}), Call(SO_TEXT_ATTR, {PF_TEXT_ATTR_HEIGHT, 20, 0, 0}),
                                       Call(SO_TEXT_ATTR, {PF_TEXT_ATTR_TOGGLE, PF_TEXT_BOLD, 1, 0}),
                                       Call(SO_TEXT_PROPERTY, {PF_TEXT_PROPERTY_SPACE_EXTRA, 0, 3, 0})};
  events[1].text = "Helvetica";
  for (const auto &run : {Text(10, 30, {'a', 'b', ' ', 'c', ' '}), Text(60, 30, {'d'}), Text(10, 70, {'e'})})
    events.insert(events.end(), run.begin(), run.end());
  Feed(&core, events);
  // The last run waits for what follows it.
  ASSERT_EQ(keeper.Kinds(), (std::vector<OpKind>{OpKind::Text, OpKind::Text}));
  core.Flush();
  ASSERT_EQ(keeper.Kinds().size(), 3u);

  const DisplayList &list = keeper.After(0).list;
  const pfrender::core::TextRun &first = list.runs.at(keeper.After(0).op.text);
  EXPECT_EQ(list.String(first.text), "ab c ");
  EXPECT_EQ(first.x, 10);
  EXPECT_EQ(first.baseline, 50) << "the top plus the height";
  EXPECT_EQ(first.size, 20);
  EXPECT_EQ(first.maxWidth, 50) << "up to the next run on its line";
  EXPECT_EQ(first.spaceExtra, 3);
  EXPECT_EQ(first.style, pfrender::core::kTextBold);
  EXPECT_EQ(list.String(first.fontName), "Helvetica");
  EXPECT_EQ(list.String(first.generic), "sans-serif");
  EXPECT_FALSE(list.String(first.face).empty());
  // Split after each space; the piece after the last space is empty.
  std::vector<std::string> pieces;
  for (uint32_t i = 0; i < first.pieceCount; ++i) {
    const pfrender::core::TextPiece &p = list.pieces.at(first.firstPiece + i);
    pieces.push_back(list.String(first.text).substr(p.offset, p.length));
  }
  EXPECT_EQ(pieces, (std::vector<std::string>{"ab ", "c ", ""}));

  const pfrender::core::TextRun &second = keeper.After(1).list.runs.at(keeper.After(1).op.text);
  EXPECT_EQ(second.maxWidth, 0) << "the next run is on another line";
}

TEST(RenderDisplayList, AStraightReadKeepsNothingAndAPagingReadKeepsPlaces) {
  Keeper keeper;
  pfrender::core::PaintCore core(&keeper, {});
  Feed(&core, {Header(0, 0, 100, 100), Attr(DrawAttrPen, {5, 0, 0, 0})});
  for (int i = 0; i < 1000; ++i) core.OnEvent(Obj(DrawObjRectangle, {i % 90, 0, i % 90 + 5, 5}));
  EXPECT_EQ(keeper.Kinds().size(), 1000u);
  EXPECT_EQ(core.list().ops.size(), 1u) << "the page op alone";
  EXPECT_TRUE(core.list().paths.empty());
  EXPECT_LT(core.ListBytes(), 4096u) << "an object's worth";

  // From the first mark on, what is recorded waits for the next mark: what
  // came before a mark is played then, what came after it may be dropped.
  core.Mark();
  for (int i = 0; i < 3; ++i) core.OnEvent(Obj(DrawObjRectangle, {0, 0, 10, 10}));
  EXPECT_EQ(keeper.Kinds().size(), 1000u) << "nothing played between marks";
  EXPECT_EQ(core.list().ops.size(), 1u + 3);
  EXPECT_GT(core.ListBytes(), 0u);
  core.Mark();
  EXPECT_EQ(keeper.Kinds().size(), 1003u) << "what came before the mark";
  core.OnEvent(Obj(DrawObjPolyBegin, {PolyKindPolygon}));
  for (int i = 0; i < 5; ++i) core.OnEvent(Obj(DrawObjRectangle, {0, 0, 20, 20}));
  EXPECT_EQ(core.list().ops.size(), 1u + 5);
  core.Rewind();
  EXPECT_EQ(core.list().ops.size(), 1u);
  EXPECT_TRUE(core.list().paths.empty());
  // The polygon begun after the mark is gone with it: its points paint nothing.
  core.OnEvent(Obj(DrawObjPolyPoints, {0, 0, 10, 0, 10, 10}));
  core.OnEvent(Obj(DrawObjPolyEnd));
  core.Flush();
  EXPECT_EQ(keeper.Kinds().size(), 1003u) << "nothing of what was dropped";
}

TEST(RenderDisplayList, APagingReadPaintsWhatAStraightReadPaints) {
  // Through the painter: objects drawn before the first mark are painted as
  // they come, the rest once at the end, in the same order.
  std::vector<pfhost::Event> events = {Header(0, 0, 40, 40), Attr(DrawAttrPen, {5, 0, 0, 0}),
                                       Attr(DrawAttrBrush, {0, 0x0000FF, 0}), Obj(DrawObjRectangle, {0, 0, 30, 30}),
                                       Attr(DrawAttrRasterOp, {PF_ROP_XOR_PEN}), Obj(DrawObjEllipse, {10, 10, 40, 40})};
  Image straight = Paint(events);
  pfrender::Painter painter(1, ImageMaker);
  for (size_t i = 0; i < events.size(); ++i) {
    if (i == 4) {
      ASSERT_TRUE(painter.Mark());
      painter.OnEvent(Obj(DrawObjRectangle, {0, 0, 40, 40})); // read once, then again
      painter.Rewind();
      ASSERT_TRUE(painter.Mark());
    }
    painter.OnEvent(events[i]);
  }
  std::string error;
  ASSERT_TRUE(painter.Finish(&error)) << error;
  Image paged = FromSurface(painter.surface());
  EXPECT_EQ(paged.pixels, straight.pixels);
}

} // namespace

#endif
