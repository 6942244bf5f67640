// The painter: a host that draws what the filter sends with cairo. It is fed
// the recorded host routine calls one by one (Recorder::onEvent), so it can
// be driven by the filter or by a hand-made list of events.
#ifndef PICTFILTER_RENDER_PAINTER_H
#define PICTFILTER_RENDER_PAINTER_H

#include <cairo.h>

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "pfhost.h"
#include "pfhost_bitmap.h"
#include "pictfilter/pictrender.h"

namespace pfrender {

// One embedded object as the filter announced it: a bitmap (tag
// PF_EMBED_TAG_BITMAP) or a pixel pattern (PF_EMBED_TAG_PATTERN), a byte
// range of the picture stream to be read as file type 5015; or a QuickTime
// image (file type PF_FILE_QUICKTIME), decoded by the host library.
using EmbeddedObject = pfhost::EmbeddedObject;

// A decoded picture: pixels 0xAARRGGBB (colours multiplied by alpha, as
// cairo keeps them), row after row.
struct RenderImage {
  int width = 0;
  int height = 0;
  std::vector<uint32_t> pixels;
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

// What a page may hold besides its own pixels: a band of an embedded bitmap,
// the decoded pixel patterns, the part of the page a raster operation
// combines at once, the decoders and the writer.
constexpr uint64_t kBandBytes = uint64_t{1} << 20;
constexpr uint64_t kPatternCacheBytes = uint64_t{4} << 20;
constexpr uint64_t kInkStripBytes = uint64_t{4} << 20;
constexpr uint64_t kWorkingSetBytes = uint64_t{16} << 20;
// The largest piece of a bitmap a vector page is given as one image.
constexpr uint64_t kPieceBytes = uint64_t{8} << 20;

class Painter {
public:
  // Makes the drawing surface once the page is known; width and height are
  // in device units (pixels for an image surface, points for PDF and SVG).
  // Null with a message when it cannot.
  using SurfaceMaker = std::function<cairo_surface_t *(double width, double height, std::string *error)>;
  // Decodes an embedded object whole; false with a message when it cannot.
  using ImageDecoder = std::function<bool(const EmbeddedObject &, RenderImage *, std::string *error)>;
  // Decodes an embedded object into `bands` as its rows arrive; false with
  // a message when it cannot.
  using BandDecoder = std::function<bool(const EmbeddedObject &, ImageBands *bands, std::string *error)>;

  Painter(double scale, SurfaceMaker maker, ImageDecoder decoder = {});
  Painter(double scale, SurfaceMaker maker, BandDecoder decoder);
  ~Painter();
  Painter(const Painter &) = delete;
  Painter &operator=(const Painter &) = delete;

  // Before the page begins: leave the page transparent where nothing is
  // drawn (by default it takes the picture's background), and paint with
  // or without smoothed edges (by default with).
  void SetTransparentPage(bool transparent) { transparentPage_ = transparent; }
  // Before the page begins: a page of this colour (0x00BBGGRR) where
  // nothing is drawn, instead of the picture's background.
  void SetPageColor(uint32_t color) {
    pageColor_ = color;
    pageColorSet_ = true;
  }
  void SetAntialias(bool antialias) { antialias_ = antialias; }
  // Bytes the render may hold at once, 0 for no bound but the working set's:
  // the page's pixels (its maker refuses a page beyond the budget), the
  // working set, what a vector page records of the bitmaps painted into it
  // and what a QuickTime image holds while it is decoded. Beyond it the
  // drawing stops and Finish fails with a message saying what was needed.
  void SetMemoryBudget(uint64_t bytes) { budget_ = bytes; }
  // A vector page whose operations other than painting over are drawn as
  // pixels, into an image of the whole page at this many pixels to a page
  // unit: the first such operation counts that image in the budget.
  void SetFallbackDensity(double x, double y) {
    fallbackX_ = x;
    fallbackY_ = y;
  }
  // Paint text in the generic families alone (serif, sans-serif, ...),
  // not in the faces that stand for the pictures' fonts.
  void SetGenericFonts(bool generic) { genericFonts_ = generic; }

  void OnEvent(const pfhost::Event &e);

  // The picture's resolution from its drawing header, units per inch (72
  // until the header has come).
  double unitsPerInchX() const { return unitsPerInchX_; }
  double unitsPerInchY() const { return unitsPerInchY_; }

  // Ends the drawing and flushes the surface; the owner of the surface
  // writes or finishes it. False with a message when no page was ever begun
  // or cairo reports a failure.
  bool Finish(std::string *error);
  // What kept the page from being finished, when Finish fails.
  pictrender_status failureStatus() const { return failureStatus_; }
  // True when the surface maker gave no page (its own reason says why).
  bool surfaceRefused() const { return surfaceRefused_; }

  bool started() const { return cr_ != nullptr; }

  // For a paging host that reads a stretch again: Mark keeps what has been
  // drawn so far (the pixels of an image surface and a polygon being
  // assembled), Rewind drops what was drawn since. The drawing attributes
  // are kept, as a host keeps them. Mark is false when there is nothing to
  // keep it by (no page yet, or a page that is not an image).
  bool Mark();
  void Rewind();
  cairo_surface_t *surface() const { return surface_; }
  // Things that could not be painted, one line each, for the user.
  const std::vector<std::string> &warnings() const { return warnings_; }
  // Why the page is not the whole picture (a bitmap whose data ended
  // early); empty when nothing was cut short.
  const std::string &partial() const { return partial_; }

  // The largest page in device units, either side.
  static constexpr double kMaxPageSide = 32768;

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
  using PathFn = std::function<void()>;

  void BeginPage(const pfhost::Event &e);
  void DrawAttr(const pfhost::Event &e);
  void DrawObject(const pfhost::Event &e);
  void SetUserSpace();

  // Paints one object: the brush over `fill` (when not hollow), then the pen.
  // `frame(insetX, insetY)` builds the outline moved inward by the given
  // amounts, or returns false when the pen fills the whole shape.
  void PaintShape(const PathFn &fill, const std::function<bool(double, double)> &frame, bool closed);
  void ShapeInk(const PathFn &fill, const std::function<bool(double, double)> &frame, bool closed);
  // The pen dragged along each segment, QuickDraw fashion: the pen's
  // rectangle hangs below and to the right of the point.
  void PaintPenSegments(const std::vector<Point> &points, bool closed);
  void AddSegmentHull(Point a, Point b, double w, double h);

  bool PenVisible() const { return pen_.style != PF_PEN_NONE; }
  double PenWidth() const { return pen_.width < 1 ? 1 : pen_.width; }
  double PenHeight() const { return pen_.height < 1 ? 1 : pen_.height; }

  // The raster operation's cairo operator and the colour it paints with;
  // false for the operation that leaves the destination alone. A pattern
  // mode combines a pixel pattern (`pixelSource`) with the page by another
  // operator than a one-bit pattern.
  bool Ink(cairo_operator_t *op, bool pixelSource = false) const;
  uint32_t InkColor(uint32_t color) const;
  // The box an object paints within, in picture units.
  struct Box {
    double left, top, right, bottom;
  };
  // Paints `draw` with the operator: straight onto the page for copy, else
  // as a group combined with the page once. On an image page the group
  // covers only the object's box, a strip of at most kInkStripBytes at a
  // time.
  void Inked(cairo_operator_t op, const Box &box, const std::function<void()> &draw);
  static Box PointsBox(const std::vector<Point> &points);
  void SetSolidSource(uint32_t color);
  // The brush as cairo's source; false when it paints nothing.
  bool SetBrushSource(const Brush &brush, bool applyRop);
  // The pattern mode in force, 0..7 (copy, or, xor, bic, then the same with
  // the pattern inverted), or -1 for a raster operation.
  int PatternMode() const;
  // The brush as cairo's source under a pattern mode other than copy;
  // false when it leaves the page as it is.
  bool SetModeSource(const Brush &brush);
  // The bits of a registered 8x8 pattern, bit 7 of a row its left pixel;
  // false for a handle never received.
  bool PatternBits(int32_t handle, uint8_t bits[8]) const;
  // Whether the pen paints a pattern of its own rather than its colour.
  bool PenPatterned() const;
  bool PenPixelPatterned() const { return PenPatterned() && penPattern_.style == PF_BRUSH_PIXEL_PATTERN; }
  // The pen as cairo's source; false when it paints nothing.
  bool SetPenSource();
  // A pixel pattern's image, decoded whole and kept; null when it cannot be.
  cairo_surface_t *EmbeddedSurface(uint32_t index);
  void DropDecoded(uint32_t index);
  class PlacedBands;
  // How a placed image is painted, chosen when its size is known: a vector
  // page keeps its rows and paints them as one image at the end, a
  // reduction on a pixel page is reduced by area into whole device pixels,
  // anything else is painted band by band.
  void BeginPlaced(PlacedBands *placed);
  bool KeepWholeRow(PlacedBands *placed, const uint32_t *row, std::string *error);
  void PaintReduced(PlacedBands *placed);
  void FinishPlaced(PlacedBands *placed);
  void PaintWhole(PlacedBands *placed);
  // Paints the rows `from` .. y + rows - 1 of a band (rows y ..) of a
  // placed bitmap into its placement.
  bool PaintBand(const PlacedBands &placed, int32_t y, int32_t rows, int32_t from, const uint32_t *pixels,
                 size_t stride, std::string *error);
  // The bytes of the page's pixels (twice when a Mark keeps a copy).
  uint64_t PageBytes() const;
  // Whether `more` bytes fit the budget with what the render holds; when
  // not, the drawing stops with a message saying what `what` needs.
  bool WithinBudget(uint64_t more, const std::string &what, std::string *error);

  void Rectangle(const RectRecord &r);
  void RoundRect(const RoundRectRecord &r);
  void Ellipse(const RectRecord &r);
  void ArcOrPie(const ArcRecord &r, bool pie);
  void PolyEnd();
  void Clip();
  void PlaceEmbedded(const pfhost::Event &e);
  // A text run as it is painted: its place, face, attributes and colour.
  struct TextRun {
    double x = 0, baseline = 0, size = 12;
    std::string text, family;
    bool bold = false, italic = false, underline = false, outline = false, shadow = false;
    uint32_t color = 0;
    int32_t spaceExtra = 0;
  };
  // A run is painted once the next event shows whether the next run begins
  // on the same line: a run wider than the space up to it is condensed to
  // fit, as the Macintosh's own faces fitted it.
  void EndTextRun();
  bool KeepsPendingRun(const pfhost::Event &e) const;
  void FlushPendingRun();
  void PaintRun(const TextRun &run, double maxWidth);
  std::string TextAsUtf8() const;

  void Warn(const std::string &message);

  double scale_;
  double scaleX_, scaleY_; // device units per picture unit on the page
  bool transparentPage_ = false;
  bool pageColorSet_ = false;
  uint32_t pageColor_ = 0;
  bool antialias_ = true;
  bool genericFonts_ = false;
  double unitsPerInchX_ = 72, unitsPerInchY_ = 72;
  SurfaceMaker maker_;
  BandDecoder decoder_;
  uint64_t budget_ = 0;
  uint64_t held_ = 0; // bytes of bitmap bands a vector page has recorded
  double fallbackX_ = 0, fallbackY_ = 0;
  bool fallbackCounted_ = false;
  double pageWidth_ = 0, pageHeight_ = 0; // in page units
  cairo_surface_t *surface_ = nullptr;
  cairo_t *cr_ = nullptr;
  std::string failure_;
  pictrender_status failureStatus_ = PICTRENDER_ERROR_PICTURE; // of failure_
  bool surfaceRefused_ = false;
  bool stopped_ = false; // the budget was reached: nothing more is painted

  int32_t frameLeft_ = 0, frameTop_ = 0;
  int32_t originX_ = 0, originY_ = 0;
  Pen pen_;
  Brush brush_;
  Brush penPattern_; // what the pen paints with (DrawAttrPenPattern)
  int32_t rop_ = PF_ROP_COPY_PEN;
  uint32_t foreColor_ = 0;
  uint32_t backColor_ = 0x00FFFFFF;
  Point penAt_{0, 0};

  // Clip objects gathered between DrawObjClipBegin and DrawObjClipEnd.
  bool inClip_ = false;
  std::vector<RectRecord> clipRects_;
  RectRecord clipBounds_{};

  // The polygon being assembled.
  bool inPoly_ = false;
  int32_t polyKind_ = 0;
  std::vector<Point> polyPoints_;

  // The text run being assembled and the standing text attributes.
  bool inText_ = false;
  int32_t textX_ = 0, textTop_ = 0;
  bool bold_ = false, italic_ = false, underline_ = false, outline_ = false, shadow_ = false;
  int32_t textHeight_ = 0;
  uint32_t fontId_ = 0;
  uint32_t charSet_ = 0;
  int32_t spaceExtra_ = 0;
  std::vector<uint32_t> textChars_;
  std::map<uint32_t, std::string> fontNames_;

  std::map<int32_t, PatternBitmapRecord> patterns_;
  std::map<uint32_t, EmbeddedObject> embeds_;
  uint32_t embedOpen_ = 0;
  bool embedIsOpen_ = false;
  std::map<uint32_t, cairo_surface_t *> decoded_; // pixel patterns; null: could not be decoded
  uint64_t decodedBytes_ = 0;
  bool quickTimeShown_ = false; // a decoded QuickTime image was painted

  std::vector<std::string> warnings_;
  std::string partial_;
  // What Mark kept.
  struct Kept {
    bool valid = false;
    std::vector<unsigned char> pixels;
    bool inPoly = false;
    int32_t polyKind = 0;
    std::vector<Point> polyPoints;
    bool quickTimeShown = false;
    bool hasPendingRun = false;
    TextRun pendingRun;
  } kept_;
  bool hasPendingRun_ = false;
  TextRun pendingRun_;
};

// The generic family that stands for a Macintosh font name: "serif",
// "sans-serif", "monospace" or "symbol".
const char *FamilyForFontName(const std::string &name);

// The family a Macintosh font name is painted with: the picture's own family
// when fontconfig has it or a face metric-compatible with it (Helvetica,
// Times, Courier, Palatino, Symbol, ...), for the screen fonts without such
// a face (Geneva, Chicago, Monaco, New York, ...) the printer font of about
// their measure, and else the generic family.
std::string FaceForFontName(const std::string &name);

// Converts one character of a text run to UTF-8: single-byte codes as Mac OS
// Roman, others from the Windows code page of `charSet` (bits 16..27; 0
// means Mac OS Roman). Empty when the code has no character.
std::string CharacterToUtf8(uint32_t code, uint32_t charSet);

} // namespace pfrender

#endif
