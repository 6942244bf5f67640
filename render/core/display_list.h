// The display list: what the paint core makes of a picture's drawing, as a
// flat sequence of operations that a back end plays (cairo for pixels and
// PDF, the SVG writer, the browser's canvas). Every decision about what is
// drawn is taken by the core; a player only says it in its device's terms.
//
// The list is plain data: fixed-size structs in arrays, which refer to each
// other by index into side tables (path commands, rectangles, text runs,
// images, embedded objects, the bytes of strings), so that it can be
// copied out flat (for the browser) and read without following a
// pointer. Index 0 of a table that an op may leave empty means "none"
// where said so; otherwise indices are plain positions in the table.
//
// Coordinates. Everything is in picture units (QuickDraw's, 72 to the inch
// unless the page says otherwise), with y growing downward. An op's own
// numbers are picture coordinates; the op's `dx`, `dy` are added to reach
// page coordinates, whose origin is the top left of the page (the picture's
// frame). A player that draws at `scale` device units per picture unit maps
// a point (x, y) of an op to the device as ((x + dx) * sx, (y + dy) * sy),
// where sx, sy are the scale (a pixel page widens them a little so that the
// frame fills whole pixels: sx = scale * ceil(w * scale) / (w * scale)).
// The cairo player applies this as a matrix (scale, then translate by dx,
// dy): players that need today's pixels exactly do the same.
//
// Painting model. Ops are painted in order onto the page. Each drawing op
// carries a clip (an index into `clips`, 0 for none) and paints with the
// source-over operator. A raster operation or pattern mode that combines
// with the page otherwise is a group: GroupBegin (with the operator and a
// box that holds everything the group paints), the ops of one object
// (painted over each other into a transparent layer), then GroupEnd, which
// combines the layer with the page once by the group's operator. Groups do
// not nest.
//
// Keeping the list stable: fields and kinds are only ever added (at the end
// of an enum, or in a struct's spare room), never renumbered.
#ifndef PICTFILTER_RENDER_CORE_DISPLAY_LIST_H
#define PICTFILTER_RENDER_CORE_DISPLAY_LIST_H

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace pfrender::core {

// --- what an op does ---

enum class OpKind : uint8_t {
  // The page (always the list's first op, once): frame size in picture
  // units in `page`. Nothing is drawn; the player makes its surface.
  Page = 0,
  // Covers the whole page (within the clip) with `paint` (the page's own
  // colour, its background brush, or the host's chosen page colour).
  PaintPage = 1,
  // Fills path `path` with `paint`, by `fillRule`.
  Fill = 2,
  // Strokes path `path` with the pen `penWidth` x `penHeight`: the outline
  // is a line of width 1 in a space stretched by (penWidth, penHeight)
  // (cairo: scale(penWidth, penHeight) after the path is made, line width
  // 1), mitred joins, butt caps; `paint` is set before the stretch. The path is already the frame moved
  // inward by half the pen, so the stroke stays inside the shape.
  Stroke = 3,
  // A run of text: `text` indexes `texts`.
  Text = 4,
  // A placed bitmap or QuickTime image: `image` indexes `images` (a
  // streamed image: see PlacedImage), drawn into the placement rectangle
  // `rect` (left, top, right, bottom) with nearest-neighbour sampling (a
  // pixel player that reduces an image may average the pixels under each
  // device pixel instead, and put the placement's edges on whole pixels).
  // Clipped to the placement as well as to the op's clip.
  Image = 5,
  // Opens a group: `group` holds the operator and box (see Group).
  GroupBegin = 6,
  // Combines the group opened last with the page by its operator.
  GroupEnd = 7,
};

// How a group is combined with the page (cairo's operators of those names;
// canvas globalCompositeOperation / SVG mix-blend-mode of the same name,
// "difference", "multiply", "lighten").
enum class Blend : uint8_t {
  Over = 0,
  Difference = 1,
  Multiply = 2,
  Lighten = 3,
};

enum class FillRule : uint8_t {
  EvenOdd = 0, // shapes and polygons
  Winding = 1, // pen hulls, a pen as large as its shape, clip unions
};

// --- paint ---

enum class PaintKind : uint8_t {
  // One colour, `color` (0x00RRGGBB, opaque).
  Solid = 0,
  // An 8 x 8 tile repeated over the op's own coordinates (before dx, dy:
  // tile pixel (i, j) covers [8m + i, 8m + i + 1) x [8n + j, 8n + j + 1)
  // for every m, n, sampled nearest; a Stroke's tile is not stretched by
  // its pen), bit 7 of bits[row] its left pixel: a set bit paints `on`, a clear one `off`, both
  // 0xAARRGGBB with colours multiplied by alpha (0 is transparent: the
  // page shows through).
  Tile = 1,
  // An image repeated over the op's own coordinates as the tile is, one
  // image pixel per unit, its top left pixel at (0, 0), sampled nearest: `image` indexes `images` (whole pixels).
  // `inverted` set: each colour channel c becomes alpha - c.
  ImageTile = 2,
};

struct Paint {
  PaintKind kind = PaintKind::Solid;
  uint8_t inverted = 0;    // ImageTile: paint the inverse colours
  uint8_t bits[8] = {};    // Tile: the rows, top first
  uint32_t color = 0;      // Solid: 0x00RRGGBB
  uint32_t on = 0, off = 0; // Tile: 0xAARRGGBB, premultiplied
  uint32_t image = 0;      // ImageTile: index into images
};

// --- paths ---

enum class PathVerb : uint8_t {
  // Starts a new subpath without a current point.
  NewSubPath = 0,
  MoveTo = 1,    // a[0], a[1]
  LineTo = 2,    // a[0], a[1]
  Close = 3,
  // A whole closed rectangle: x a[0], y a[1], width a[2], height a[3]
  // (cairo_rectangle; clockwise in y-down space).
  Rect = 4,
  // Part of an ellipse: centre (a[0], a[1]), radii (a[2], a[3]), from
  // angle a[4] to a[5] (radians of the unit circle before the radii
  // stretch it, 0 at 3 o'clock, growing clockwise on the y-down page, as
  // cairo_arc). `flags`: kArcNegative goes the other way (decreasing
  // angle, cairo_arc_negative); kArcFromCentre first moves to the centre
  // (a pie's wedge). A line joins the current point, if any, to the arc's
  // start. cairo: save, translate(centre), scale(radii), [move_to(0,0)],
  // arc(0, 0, 1, a[4], a[5]), restore.
  Arc = 5,
};

constexpr uint8_t kArcNegative = 1;
constexpr uint8_t kArcFromCentre = 2;

struct PathCommand {
  PathVerb verb = PathVerb::MoveTo;
  uint8_t flags = 0;
  double a[6] = {};
};

// A path: commands first .. first + count - 1 of `commands`.
struct Path {
  uint32_t first = 0, count = 0;
};

// --- clip ---

// The union of rectangles rects[first .. first + count - 1] (each left,
// top, right, bottom, left <= right, top <= bottom, in picture units moved
// by the clip's own dx, dy). A clip stands until another replaces it.
struct Clip {
  double dx = 0, dy = 0;
  uint32_t first = 0, count = 0;
};

struct Rect {
  double left = 0, top = 0, right = 0, bottom = 0;
};

// --- text ---

constexpr uint8_t kTextBold = 1;
constexpr uint8_t kTextItalic = 2;
constexpr uint8_t kTextUnderline = 4;
constexpr uint8_t kTextOutline = 8;
constexpr uint8_t kTextShadow = 16;

// A string: bytes offset .. offset + length - 1 of the list's `chars`.
struct StringRef {
  uint32_t offset = 0, length = 0;
};

// A run of text, the way the page shows it.
//
// The characters (UTF-8, `text`) are split into pieces after each space
// (pieces[firstPiece .. firstPiece + pieceCount - 1], byte ranges within
// the run's text; the last may be empty). The first piece starts at (x,
// baseline); each piece's advance (as the player's font measures it, in
// picture units at `size`) moves the pen on, and `spaceExtra` more units
// are added between one piece and the next. When `maxWidth` > 0 and the
// whole (advances plus extras) is wider, the run is condensed horizontally
// about x by maxWidth / width (the Macintosh fitted its faces to the next
// run on the line).
//
// The face: `face` is the family to ask the font system for (the picture's
// own font where it is installed, else a face of its measure; the generic
// family when the host asked for generic faces), `generic` the generic
// family that stands for it ("serif", "sans-serif", "monospace" or
// "symbol": a fallback, and what a player without the font system's faces
// uses) and `fontName` the picture's own font name (may be empty). Bold
// and italic ask for those styles.
//
// Painted in `color` (0x00RRGGBB), source-over, whatever the raster
// operation. Outline: the glyph outlines stroked with a line of max(0.5,
// size / 24), not filled. Shadow (when not outline): each piece drawn once
// more first, offset down and right by max(1, size / 16). Underline: a bar
// from x to the pen's end, its top max(1, size / 10) below the baseline,
// max(1, size / 14) thick (all within the condensed space).
struct TextRun {
  double x = 0, baseline = 0, size = 12;
  double maxWidth = 0;
  double spaceExtra = 0;
  uint32_t color = 0;
  uint8_t style = 0; // kTextBold | ...
  StringRef text, face, generic, fontName;
  uint32_t firstPiece = 0, pieceCount = 0;
};

// Byte range of a piece within its run's text.
struct TextPiece {
  uint32_t offset = 0, length = 0;
};

// --- images ---

enum class ImageKind : uint8_t {
  // Whole pixels held by the list: `pixels` (width * height values
  // 0xAARRGGBB, colours multiplied by alpha, row after row).
  Pixels = 0,
  // Streamed: the pixels are not held; the player asks its image source
  // for embedded object `embed` (an index into `embeds`), which hands them
  // over a band of rows at a time, top down (the decoder's bands, each
  // after the first beginning with the last row of the band before). Only
  // rows above `heldRows` are whole (fewer than `height` when the data
  // ended early); no band reaches below them.
  Streamed = 1,
};

struct Image {
  ImageKind kind = ImageKind::Pixels;
  int32_t width = 0, height = 0;
  int32_t heldRows = 0;
  uint32_t embed = 0;
  // Pixels: shared with whoever decoded them (a cache of patterns), held
  // once however many ops use them.
  std::shared_ptr<const std::vector<uint32_t>> pixels;
};

// An embedded object of the picture, as the filter announced it: a byte
// range of the picture (a bitmap or pixel-pattern record, or a QuickTime
// image), which the host's decoders read.
struct Embed {
  uint32_t index = 0;     // the filter's embed index
  uint32_t tag = 0;       // PF_EMBED_TAG_BITMAP or PF_EMBED_TAG_PATTERN
  uint32_t start = 0, length = 0;
  int32_t fileType = 0;   // PF_FILE_BITMAP or PF_FILE_QUICKTIME
  int32_t width = 0, height = 0;
};

// --- the page and groups ---

struct PageInfo {
  // The frame in picture units (its top left is the page origin).
  int32_t frameLeft = 0, frameTop = 0, frameRight = 0, frameBottom = 0;
  double unitsPerInchX = 72, unitsPerInchY = 72;
};

struct Group {
  Blend blend = Blend::Over;
  // Holds everything the group's ops paint (picture units, moved by the
  // GroupBegin op's dx, dy). A player may make its layer this size.
  Rect box;
};

// Receives a decoded image a band of rows at a time, as its rows arrive.
class ImageBands {
public:
  virtual ~ImageBands() = default;
  // An image that must be held whole while it is decoded announces what it
  // holds first; false with a message refuses it.
  virtual bool Reserve(uint64_t bytes, std::string *error) {
    (void)bytes, (void)error;
    return true;
  }
  // The image's size, before any row; false with a message refuses it.
  virtual bool Begin(int32_t width, int32_t height, std::string *error) = 0;
  // Rows y .. y + rows - 1, each of the image's width, `stride` bytes apart,
  // valid during the call. Bands come from the top down, and each band
  // after the first begins with the last row of the band before it (two
  // bands meet in the middle of that row, so that every page row takes its
  // pixels from a band that holds the row it samples).
  virtual bool Band(int32_t y, int32_t rows, const uint32_t *pixels, size_t stride, std::string *error) = 0;
  // Before the last band of an image whose data ended early: only the rows
  // above `rows` are whole, and no band reaches below them.
  virtual void Cut(int32_t rows) { (void)rows; }
};

// Streams the pixels of embedded object `embed` of a list into `bands`;
// false with a message when it cannot. The core hands its players one
// (the host's decoders reading the picture again).
using ImageSource = std::function<bool(const Embed &embed, ImageBands *bands, std::string *error)>;

// --- the op ---

struct Op {
  OpKind kind = OpKind::Page;
  FillRule fillRule = FillRule::EvenOdd; // Fill
  uint16_t spare = 0;
  uint32_t clip = 0;        // index into clips; 0: no clip
  double dx = 0, dy = 0;    // picture to page coordinates (see above)
  uint32_t path = 0;        // Fill, Stroke: index into paths
  uint32_t paint = 0;       // PaintPage, Fill, Stroke: index into paints
  double penWidth = 1, penHeight = 1; // Stroke
  uint32_t text = 0;        // Text: index into runs
  uint32_t image = 0;       // Image: index into images
  Rect rect;                // Image: the placement
  uint32_t group = 0;       // GroupBegin: index into groups
};

// A position in the list: the size of every table, so that truncating to it
// drops exactly what was recorded after it.
struct ListPosition {
  size_t ops = 0, paints = 0, commands = 0, paths = 0, clips = 0, rects = 0, runs = 0, pieces = 0, chars = 0,
         images = 0, embeds = 0, groups = 0;
};

struct DisplayList {
  PageInfo page;
  std::vector<Op> ops;
  std::vector<Paint> paints;
  std::vector<PathCommand> commands;
  std::vector<Path> paths;
  std::vector<Clip> clips{Clip{}}; // clips[0]: none
  std::vector<Rect> rects;
  std::vector<TextRun> runs;
  std::vector<TextPiece> pieces;
  std::string chars; // the bytes of every StringRef
  std::vector<Image> images;
  std::vector<Embed> embeds;
  std::vector<Group> groups;

  ListPosition Position() const {
    return {ops.size(),  paints.size(), commands.size(), paths.size(),  clips.size(),  rects.size(),
            runs.size(), pieces.size(), chars.size(),  images.size(), embeds.size(), groups.size()};
  }
  // Drops everything recorded after `at` (a position taken earlier).
  void Truncate(const ListPosition &at) {
    ops.resize(at.ops), paints.resize(at.paints), commands.resize(at.commands), paths.resize(at.paths);
    clips.resize(at.clips < 1 ? 1 : at.clips), rects.resize(at.rects), runs.resize(at.runs);
    pieces.resize(at.pieces), chars.resize(at.chars), images.resize(at.images), embeds.resize(at.embeds);
    groups.resize(at.groups);
  }
  // Everything recorded, from the first op on (the page is kept).
  void Clear() { Truncate(ListPosition{}); }

  StringRef AddString(const std::string &s) {
    StringRef ref{static_cast<uint32_t>(chars.size()), static_cast<uint32_t>(s.size())};
    chars += s;
    return ref;
  }
  std::string String(const StringRef &ref) const {
    return ref.offset <= chars.size() ? chars.substr(ref.offset, ref.length) : std::string();
  }
};

} // namespace pfrender::core

#endif
