// The paint core: interprets the host routine calls of a drawing section
// (attributes, pen, fill and back state, raster operations and pattern
// modes, shapes, polygons, text runs and fonts, clip, bitmaps, pixel
// patterns, QuickTime images and their stand-ins) and records what they
// draw as a display list. A player plays the list: either as each object
// is recorded (a straight read, which keeps nothing once it is played), or
// once at the end (a paging read, whose checkpoints are positions in the
// list).
#ifndef PICTFILTER_RENDER_CORE_PAINT_CORE_H
#define PICTFILTER_RENDER_CORE_PAINT_CORE_H

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "core/display_list.h"
#include "pfhost.h"
#include "pfhost_bitmap.h"

namespace pfrender::core {

// What came of playing a streamed image while it was decoded.
struct ImageOutcome {
  bool decoded = false;    // the decoder went to its end
  bool begun = false;      // the image's size came (so some of it may be on the page)
  int32_t height = 0;      // the image's height
  int32_t heldRows = 0;    // the rows the data holds whole
  bool overBudget = false; // the memory budget stopped it
  std::string error;       // why it was not decoded
};

// The device the core records for.
class Player {
public:
  virtual ~Player() = default;
  // Makes the page of the list's first op (OpKind::Page); false when there
  // is none (failure() says why).
  virtual bool BeginPage(const DisplayList &list) = 0;
  // Plays ops from .. to - 1 (whole groups). A streamed image among them
  // is decoded from the player's image source; what came of the last one
  // goes to *outcome when given.
  virtual void Play(const DisplayList &list, size_t from, size_t to, ImageOutcome *outcome = nullptr) = 0;
  // Whether `bytes` more fit the memory budget with what the player holds
  // (what `what` needs); when not, the drawing stops with a message.
  virtual bool Reserve(uint64_t bytes, const std::string &what, std::string *error) = 0;
  // The drawing was stopped (the budget was reached): nothing more is
  // recorded.
  virtual bool stopped() const = 0;
  // Stops the drawing with this message, unless it already has one.
  virtual void Stop(const std::string &message) = 0;
  // How many ops a straight read may gather before it has them played (1:
  // each object as it is recorded). A placed image, the end of the page
  // and the first checkpoint have what was gathered played at once.
  virtual size_t batchOps() const { return 1; }
};

// An embedded object's decoder, a band of rows at a time; false with a
// message when it cannot.
using BandDecoder = std::function<bool(const pfhost::EmbeddedObject &, ImageBands *bands, std::string *error)>;

// What a page may hold besides its own pixels: a decoded pixel pattern.
constexpr uint64_t kPatternCacheBytes = uint64_t{4} << 20;

class PaintCore {
public:
  PaintCore(Player *player, BandDecoder decoder);
  PaintCore(const PaintCore &) = delete;
  PaintCore &operator=(const PaintCore &) = delete;

  // Before the page begins (see Painter).
  void SetTransparentPage(bool transparent) { transparentPage_ = transparent; }
  void SetPageColor(uint32_t color) {
    pageColor_ = color;
    pageColorSet_ = true;
  }
  void SetGenericFonts(bool generic) { genericFonts_ = generic; }

  void OnEvent(const pfhost::Event &e);
  // The text run still waiting for the next event is recorded, and what
  // was gathered is played.
  void Flush();

  bool started() const { return started_; }
  double unitsPerInchX() const { return list_.page.unitsPerInchX; }
  double unitsPerInchY() const { return list_.page.unitsPerInchY; }

  // Marks the list and the state a reading again must restore (a polygon
  // being assembled, a text run waiting, the QuickTime stand-in rule);
  // Rewind drops what was recorded since. The drawing attributes are kept,
  // as a host keeps them. From the first mark on, what is recorded is
  // played only at a mark (nothing before the last mark can be dropped
  // again), once enough is gathered, and at the end.
  void Mark();
  void Rewind();

  // Streams an embedded object of the list through the decoder.
  bool StreamImage(const Embed &embed, ImageBands *bands, std::string *error) const;
  // The bytes the list holds.
  uint64_t ListBytes() const;

  const DisplayList &list() const { return list_; }
  const std::vector<std::string> &warnings() const { return warnings_; }
  const std::string &partial() const { return partial_; }

private:
  struct Pen {
    int32_t style = PF_PEN_SOLID, width = 1, height = 1;
    uint32_t color = 0;
  };
  struct Brush {
    int32_t style = PF_BRUSH_SOLID;
    uint32_t color = 0x00FFFFFF;
    int32_t handle = 0;
  };
  struct Point {
    double x, y;
  };
  // A text run as it is painted: its place, face, attributes and colour.
  struct PendingRun {
    double x = 0, baseline = 0, size = 12;
    std::string text, fontName;
    uint8_t style = 0;
    uint32_t color = 0;
    int32_t spaceExtra = 0;
  };

  void BeginPage(const pfhost::Event &e);
  void DrawAttr(const pfhost::Event &e);
  void DrawObject(const pfhost::Event &e);

  // Ops of one object are recorded from `start` on; a straight read plays
  // them now and drops them.
  void Emit(size_t start, ImageOutcome *outcome = nullptr);
  void PlayGathered(ImageOutcome *outcome);
  Op NewOp(OpKind kind);
  uint32_t CurrentClip();
  uint32_t AddPaint(const Paint &paint);
  // Path building: Begin, then the commands, then End gives its index.
  void PathBegin() { pathStart_ = list_.commands.size(); }
  void Cmd(PathVerb verb, std::initializer_list<double> args, uint8_t flags = 0);
  uint32_t PathEnd();
  void EllipsePath(double l, double t, double r, double b);
  void RoundRectPath(double l, double t, double r, double b, double ow, double oh);
  void ArcPath(double l, double t, double r, double b, double a1, double a2, bool pie);
  void AddSegmentHull(Point a, Point b, double w, double h);

  using PathFn = std::function<void()>;
  struct Box {
    double left, top, right, bottom;
  };
  // One object: the brush over `fill` (when not hollow), then the pen.
  // `frame(insetX, insetY)` builds the outline moved inward, or returns
  // false when the pen fills the whole shape; `box` holds the shape.
  void PaintShape(const PathFn &fill, const std::function<bool(double, double)> &frame, bool closed, const Box &box);
  void PaintPenSegments(const std::vector<Point> &points, bool closed);
  static Box PointsBox(const std::vector<Point> &points);

  bool PenVisible() const { return pen_.style != PF_PEN_NONE; }
  double PenWidth() const { return pen_.width < 1 ? 1 : pen_.width; }
  double PenHeight() const { return pen_.height < 1 ? 1 : pen_.height; }
  // The raster operation's blend; false for the operation that leaves the
  // destination alone. A pattern mode combines a pixel pattern with the
  // page by another blend than a one-bit pattern.
  bool Ink(Blend *blend, bool pixelSource = false) const;
  uint32_t InkColor(uint32_t color) const;
  int PatternMode() const;
  bool PatternBits(int32_t handle, uint8_t bits[8]) const;
  bool PenPatterned() const;
  bool PenPixelPatterned() const { return PenPatterned() && penPattern_.style == PF_BRUSH_PIXEL_PATTERN; }
  // The brush, the pen, a pattern mode's source as a paint; false when it
  // paints nothing.
  bool BrushPaint(const Brush &brush, bool applyRop, Paint *paint);
  bool ModePaint(const Brush &brush, Paint *paint);
  bool PenPaint(Paint *paint);
  // A pixel pattern's image as an entry of the list; false when it cannot
  // be decoded.
  bool PatternImage(uint32_t index, uint32_t *image);
  void DropDecoded(uint32_t index);

  void Rectangle(const RectRecord &r);
  void RoundRect(const RoundRectRecord &r);
  void Ellipse(const RectRecord &r);
  void ArcOrPie(const ArcRecord &r, bool pie);
  void PolyEnd();
  void ClipEnd();
  void PlaceEmbedded(const pfhost::Event &e);
  void EndTextRun();
  bool KeepsPendingRun(const pfhost::Event &e) const;
  void FlushPendingRun();
  void RecordRun(const PendingRun &run, double maxWidth);
  std::string TextAsUtf8() const;
  void Warn(const std::string &message);

  Player *player_;
  BandDecoder decoder_;
  DisplayList list_;
  bool started_ = false;
  bool retain_ = false; // a paging read: ops are played at marks
  ListPosition base_; // what a straight read truncates to
  bool transparentPage_ = false;
  bool pageColorSet_ = false;
  uint32_t pageColor_ = 0;
  bool genericFonts_ = false;

  int32_t frameLeft_ = 0, frameTop_ = 0;
  int32_t originX_ = 0, originY_ = 0;
  Pen pen_;
  Brush brush_;
  Brush penPattern_;
  int32_t rop_ = PF_ROP_COPY_PEN;
  uint32_t foreColor_ = 0;
  uint32_t backColor_ = 0x00FFFFFF;
  Point penAt_{0, 0};

  // The clip in force (none when clipRectsSet_ is empty) and its entry in
  // the list, made when an op first needs it.
  bool clipped_ = false;
  Clip clipDef_;
  std::vector<Rect> clipDefRects_;
  uint32_t clipIndex_ = 0;
  // Clip objects gathered between DrawObjClipBegin and DrawObjClipEnd.
  bool inClip_ = false;
  std::vector<RectRecord> clipRects_;
  RectRecord clipBounds_{};

  size_t pathStart_ = 0;

  bool inPoly_ = false;
  int32_t polyKind_ = 0;
  std::vector<Point> polyPoints_;

  bool inText_ = false;
  int32_t textX_ = 0, textTop_ = 0;
  uint8_t textStyle_ = 0;
  int32_t textHeight_ = 0;
  uint32_t fontId_ = 0;
  uint32_t charSet_ = 0;
  int32_t spaceExtra_ = 0;
  std::vector<uint32_t> textChars_;
  std::map<uint32_t, std::string> fontNames_;
  bool hasPendingRun_ = false;
  PendingRun pendingRun_;

  std::map<int32_t, PatternBitmapRecord> patterns_;
  std::map<uint32_t, pfhost::EmbeddedObject> embeds_;
  uint32_t embedOpen_ = 0;
  bool embedIsOpen_ = false;
  // Decoded pixel patterns (null: could not be decoded), and the list's
  // entry that last held each.
  struct Decoded {
    std::shared_ptr<const std::vector<uint32_t>> pixels;
    int32_t width = 0, height = 0;
    size_t entry = SIZE_MAX;
  };
  std::map<uint32_t, Decoded> decoded_;
  uint64_t decodedBytes_ = 0;
  bool quickTimeShown_ = false;

  std::vector<std::string> warnings_;
  std::string partial_;

  struct Kept {
    bool valid = false;
    ListPosition at;
    bool inPoly = false;
    int32_t polyKind = 0;
    std::vector<Point> polyPoints;
    bool quickTimeShown = false;
    bool hasPendingRun = false;
    PendingRun pendingRun;
  } kept_;
};

} // namespace pfrender::core

#endif
