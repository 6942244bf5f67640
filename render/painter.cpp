// The painter: each host routine call of a drawing section, painted with
// cairo. Coordinates are QuickDraw's, 72 to the inch; the page is the frame
// of the drawing header.
#include "painter.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>

#include "outcome.h"

namespace pfrender {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxPolyPoints = 1u << 22;
constexpr int32_t kFarAway = 1 << 20;
constexpr int32_t kMaxPen = 65535;

double Red(uint32_t c) { return (c & 0xFF) / 255.0; }
double Green(uint32_t c) { return ((c >> 8) & 0xFF) / 255.0; }
double Blue(uint32_t c) { return ((c >> 16) & 0xFF) / 255.0; }

uint32_t Argb(uint32_t c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

// Appends an ellipse inscribed in the box to the path, as its own subpath.
void EllipsePath(cairo_t *cr, double l, double t, double r, double b) {
  double rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, l + rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  cairo_arc(cr, 0, 0, 1, 0, 2 * kPi);
  cairo_close_path(cr);
  cairo_restore(cr);
}

// A rectangle with elliptical corners whose diameters are ow and oh.
void RoundRectPath(cairo_t *cr, double l, double t, double r, double b, double ow, double oh) {
  double rx = std::clamp(ow, 0.0, r - l) / 2, ry = std::clamp(oh, 0.0, b - t) / 2;
  if (rx <= 0 || ry <= 0) {
    cairo_rectangle(cr, l, t, r - l, b - t);
    return;
  }
  auto corner = [&](double cx, double cy, double from) {
    cairo_save(cr);
    cairo_translate(cr, cx, cy);
    cairo_scale(cr, rx, ry);
    cairo_arc(cr, 0, 0, 1, from, from + kPi / 2);
    cairo_restore(cr);
  };
  cairo_new_sub_path(cr);
  corner(r - rx, t + ry, -kPi / 2);
  corner(r - rx, b - ry, 0);
  corner(l + rx, b - ry, kPi / 2);
  corner(l + rx, t + ry, kPi);
  cairo_close_path(cr);
}

// The part of an ellipse from angle a1 counterclockwise to a2 (radians,
// counterclockwise from 3 o'clock with y growing downward).
void ArcPath(cairo_t *cr, double l, double t, double r, double b, double a1, double a2, bool pie) {
  double rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  cairo_save(cr);
  cairo_translate(cr, l + rx, t + ry);
  cairo_scale(cr, rx, ry);
  cairo_new_sub_path(cr);
  if (pie) cairo_move_to(cr, 0, 0);
  cairo_arc_negative(cr, 0, 0, 1, -a1, -a2);
  if (pie) cairo_close_path(cr);
  cairo_restore(cr);
}

double Cross(double ox, double oy, double ax, double ay, double bx, double by) {
  return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

// A decoder of whole images, its images handed on as one band.
Painter::BandDecoder WholeImages(Painter::ImageDecoder decoder) {
  if (!decoder) return {};
  return [decoder = std::move(decoder)](const EmbeddedObject &object, ImageBands *bands, std::string *error) {
    RenderImage image;
    if (!decoder(object, &image, error)) return false;
    if (image.width <= 0 || image.height <= 0 ||
        image.pixels.size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height)) {
      *error = "the image has no pixels";
      return false;
    }
    return bands->Begin(image.width, image.height, error) &&
           bands->Band(0, image.height, image.pixels.data(), static_cast<size_t>(image.width) * 4, error);
  };
}

// Collects a pixel pattern's image whole; rows that never come stay
// transparent.
class WholeImage : public ImageBands {
public:
  RenderImage image;

  bool Begin(int32_t width, int32_t height, std::string *error) override {
    if (width <= 0 || height <= 0) {
      *error = "the image has no pixels";
      return false;
    }
    uint64_t bytes = static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4;
    if (bytes > kPatternCacheBytes) {
      *error = "a pattern of " + std::to_string(width) + " x " + std::to_string(height) + " pixels is too large to keep";
      return false;
    }
    image.width = width;
    image.height = height;
    image.pixels.assign(static_cast<size_t>(bytes / 4), 0);
    return true;
  }

  bool Band(int32_t y, int32_t rows, const uint32_t *pixels, size_t stride, std::string *) override {
    for (int32_t r = 0; r < rows; ++r)
      if (y + r >= 0 && y + r < image.height)
        std::memcpy(image.pixels.data() + static_cast<size_t>(y + r) * static_cast<size_t>(image.width),
                    reinterpret_cast<const unsigned char *>(pixels) + static_cast<size_t>(r) * stride,
                    static_cast<size_t>(image.width) * 4);
    return true;
  }
};

// An image reduced to a rectangle of whole device pixels by area: each
// device pixel is the mean of the image pixels under it, each weighted by
// the share of it that the device pixel covers (colours multiplied by
// alpha, as cairo keeps them). Rows are added from the top down, once
// each; the device rows they complete are collected for painting.
class AreaReducer {
public:
  AreaReducer(int32_t imageWidth, int32_t imageHeight, int32_t columns, int32_t rows)
      : columns_(columns), rows_(rows),
        ky_(static_cast<double>(imageHeight) / rows), line_(static_cast<size_t>(columns) * 4) {
    double kx = static_cast<double>(imageWidth) / columns;
    for (int32_t c = 0; c < columns; ++c) {
      double from = c * kx, to = (c + 1) * kx;
      int32_t first = std::clamp(static_cast<int32_t>(std::floor(from)), 0, imageWidth - 1);
      int32_t last = std::clamp(static_cast<int32_t>(std::ceil(to)) - 1, first, imageWidth - 1);
      start_.push_back(static_cast<uint32_t>(weights_.size()));
      first_.push_back(first);
      for (int32_t x = first; x <= last; ++x)
        weights_.push_back(static_cast<float>((std::min(to, x + 1.0) - std::max(from, static_cast<double>(x))) / kx));
    }
    start_.push_back(static_cast<uint32_t>(weights_.size()));
  }

  // Image row y, imageWidth pixels.
  void AddRow(int32_t y, const uint32_t *row) {
    for (int32_t c = 0; c < columns_; ++c) {
      float sum[4] = {0, 0, 0, 0};
      const uint32_t *p = row + first_[static_cast<size_t>(c)];
      for (uint32_t i = start_[static_cast<size_t>(c)]; i < start_[static_cast<size_t>(c) + 1]; ++i, ++p) {
        float w = weights_[i];
        uint32_t v = *p;
        sum[0] += w * static_cast<float>(v >> 24);
        sum[1] += w * static_cast<float>((v >> 16) & 0xFF);
        sum[2] += w * static_cast<float>((v >> 8) & 0xFF);
        sum[3] += w * static_cast<float>(v & 0xFF);
      }
      std::memcpy(&line_[static_cast<size_t>(c) * 4], sum, sizeof sum);
    }
    // The device rows the image row lies under, with the share of each.
    int32_t firstRow = std::max(0, static_cast<int32_t>(std::floor(y / ky_)));
    int32_t lastRow = std::min(rows_ - 1, static_cast<int32_t>(std::ceil((y + 1) / ky_)) - 1);
    for (int32_t r = firstRow; r <= lastRow; ++r) {
      double w = (std::min(y + 1.0, (r + 1) * ky_) - std::max(static_cast<double>(y), r * ky_)) / ky_;
      if (w <= 0) continue;
      Pending &row = PendingRow(r);
      row.weight += w;
      for (size_t i = 0; i < line_.size(); ++i) row.sum[i] += static_cast<float>(w) * line_[i];
    }
    // A device row whose last image row has come is complete.
    while (!pending_.empty() && (pending_.front().row + 1) * ky_ <= y + 1 + 1e-9) Emit();
  }

  // No more rows come: the device rows whose centre lies above row
  // `wholeRows` are given what they hold, the others are dropped.
  void Finish(int32_t wholeRows) {
    while (!pending_.empty() && (pending_.front().row + 0.5) * ky_ < wholeRows) Emit();
    pending_.clear();
  }

  // The device rows completed since the last call: the first's index in
  // the reduced image and how many, columns pixels each.
  int32_t readyFirst() const { return readyFirst_; }
  int32_t readyRows() const { return static_cast<int32_t>(ready_.size() / static_cast<size_t>(columns_)); }
  const uint32_t *ready() const { return ready_.data(); }
  void TakeReady() { ready_.clear(); }

private:
  struct Pending {
    int32_t row;
    double weight = 0;
    std::vector<float> sum;
  };

  Pending &PendingRow(int32_t r) {
    for (Pending &p : pending_)
      if (p.row == r) return p;
    pending_.push_back(Pending{r, 0, std::vector<float>(line_.size(), 0.0f)});
    return pending_.back();
  }

  void Emit() {
    Pending &p = pending_.front();
    if (ready_.empty()) readyFirst_ = p.row;
    float scale = p.weight > 0 ? static_cast<float>(1 / p.weight) : 0;
    for (int32_t c = 0; c < columns_; ++c) {
      uint32_t v = 0;
      for (int k = 0; k < 4; ++k) {
        float x = p.sum[static_cast<size_t>(c) * 4 + static_cast<size_t>(k)] * scale + 0.5f;
        v = v << 8 | static_cast<uint32_t>(std::clamp(x, 0.0f, 255.0f));
      }
      ready_.push_back(v);
    }
    pending_.pop_front();
  }

  int32_t columns_, rows_;
  double ky_;
  std::vector<uint32_t> start_;
  std::vector<int32_t> first_;
  std::vector<float> weights_;
  std::vector<float> line_;
  std::deque<Pending> pending_;
  std::vector<uint32_t> ready_;
  int32_t readyFirst_ = 0;
};

} // namespace

// A placed bitmap: its bands go into the placement as they come.
class Painter::PlacedBands : public ImageBands {
public:
  PlacedBands(Painter *painter, double left, double top, double width, double height)
      : painter_(painter), left(left), top(top), width(width), height(height) {}

  bool Reserve(uint64_t bytes, std::string *error) override {
    if (painter_->WithinBudget(bytes, "decoding an image of " + Megabytes(bytes), error)) return true;
    overBudget = true;
    return false;
  }
  bool Begin(int32_t w, int32_t h, std::string *error) override {
    if (w <= 0 || h <= 0) {
      *error = "the image has no pixels";
      return false;
    }
    imageWidth = w;
    imageHeight = heldRows = h;
    begun = true;
    painter_->BeginPlaced(this);
    return true;
  }
  void Cut(int32_t rows) override { heldRows = std::clamp(rows, 0, imageHeight); }
  bool Band(int32_t y, int32_t rows, const uint32_t *pixels, size_t stride, std::string *error) override {
    if (!begun || rows <= 0) return true;
    int32_t from = std::max(y, painted);
    // The last band of a cut image may repeat the row it shares with the
    // band before: it paints that row's lower half, down to the cut.
    bool closing = heldRows < imageHeight && y + rows >= heldRows;
    if (from >= y + rows && !closing) return true;
    if (reducer || whole) {
      // Each row once, in order.
      for (int32_t r = from; r < y + rows && r < heldRows; ++r) {
        const uint32_t *row = reinterpret_cast<const uint32_t *>(reinterpret_cast<const unsigned char *>(pixels) +
                                                                 static_cast<size_t>(r - y) * stride);
        if (reducer) {
          reducer->AddRow(r, row);
        } else if (!painter_->KeepWholeRow(this, row, error)) {
          overBudget = overBudget || painter_->stopped_;
          return false;
        }
      }
      painted = std::max(painted, y + rows);
      if (reducer) painter_->PaintReduced(this);
      return true;
    }
    if (!painter_->PaintBand(*this, y, rows, from, pixels, stride, error)) {
      overBudget = overBudget || painter_->stopped_;
      return false;
    }
    painted = y + rows;
    return true;
  }

  Painter *painter_;
  double left, top, width, height; // the placement, in picture units
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t heldRows = 0; // the rows the data holds whole: the height, or fewer when cut
  int32_t painted = 0; // the rows above this one are on the page
  bool begun = false;
  bool overBudget = false;
  // A reduction on a pixel page: the image reduced by area into the whole
  // device pixels of `device` (x, y, columns, rows).
  std::unique_ptr<AreaReducer> reducer;
  int32_t device[4] = {0, 0, 0, 0};
  // A vector page: the rows kept, to be painted as one image at the end.
  bool whole = false;
  uint32_t *wholePixels = nullptr; // wholeRoom rows of imageWidth pixels, malloc'ed
  int32_t wholeFirst = 0, wholeRows = 0, wholeRoom = 0; // the piece's image rows: wholeFirst ..
  ~PlacedBands() override { std::free(wholePixels); }
};

Painter::Painter(double scale, SurfaceMaker maker, ImageDecoder decoder)
    : Painter(scale, std::move(maker), WholeImages(std::move(decoder))) {}

Painter::Painter(double scale, SurfaceMaker maker, BandDecoder decoder)
    : scale_(scale > 0 ? scale : 1), scaleX_(scale_), scaleY_(scale_), maker_(std::move(maker)),
      decoder_(std::move(decoder)) {}

Painter::~Painter() {
  for (auto &[held, surface] : decoded_)
    if (surface) cairo_surface_destroy(surface);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void Painter::Warn(const std::string &message) {
  if (warnings_.size() < 20 && std::find(warnings_.begin(), warnings_.end(), message) == warnings_.end())
    warnings_.push_back(message);
}

void Painter::OnEvent(const pfhost::Event &e) {
  switch (e.routine) {
  case SO_DRAWING_HEADER: BeginPage(e); return;
  case SO_FONT_TABLE_ENTRY:
    if (!e.args.empty()) fontNames_[static_cast<uint32_t>(e.args[0])] = e.text;
    return;
  case SO_PATTERN_BITMAP:
    if (e.record.size() == sizeof(PatternBitmapRecord)) {
      PatternBitmapRecord p;
      std::memcpy(&p, e.record.data(), sizeof p);
      patterns_[e.answer] = p;
    }
    return;
  case SO_EMBED_BEGIN:
    if (e.args.size() >= 2) {
      embedOpen_ = static_cast<uint32_t>(e.args[1]);
      embedIsOpen_ = true;
      EmbeddedObject &o = embeds_[embedOpen_];
      o.tag = static_cast<uint32_t>(e.args[0]);
      o.index = embedOpen_;
    }
    return;
  case SO_EMBED_HEADER:
    if (embedIsOpen_ && e.record.size() == PF_EMBED_HEADER_SIZE) {
      embeds_[embedOpen_].TakeHeader(e);
      // A new header for an index replaces what was decoded for it before.
      DropDecoded(embedOpen_);
    }
    return;
  case SO_EMBED_END: embedIsOpen_ = false; return;
  default: break;
  }
  if (!cr_ || stopped_) return; // nothing is painted before the page, nor after a stop
  if (hasPendingRun_ && !KeepsPendingRun(e)) FlushPendingRun();
  // Once a QuickTime image is shown, what follows it in the file is the
  // stand-in for readers without QuickTime (a bitmap or a line of text):
  // only further QuickTime images are painted.
  if (quickTimeShown_) {
    if (e.routine == SO_EMBED_PLACE && e.args.size() >= 2) {
      auto object = embeds_.find(static_cast<uint32_t>(e.args[1]));
      if (object != embeds_.end() && object->second.IsQuickTime()) PlaceEmbedded(e);
    }
    return;
  }
  switch (e.routine) {
  case SO_DRAW_ATTR: DrawAttr(e); break;
  case SO_DRAW_OBJECT: DrawObject(e); break;
  case SO_EMBED_PLACE: PlaceEmbedded(e); break;
  case SO_TEXT_ATTR:
    if (e.args.size() >= 3 && e.args[0] == PF_TEXT_ATTR_TOGGLE) {
      bool on = e.args[2] != 0;
      switch (e.args[1]) {
      case PF_TEXT_BOLD: bold_ = on; break;
      case PF_TEXT_ITALIC: italic_ = on; break;
      case PF_TEXT_UNDERLINE: underline_ = on; break;
      case PF_TEXT_OUTLINE: outline_ = on; break;
      case PF_TEXT_SHADOW: shadow_ = on; break;
      default: break;
      }
    } else if (e.args.size() >= 2 && e.args[0] == PF_TEXT_ATTR_HEIGHT) {
      textHeight_ = static_cast<int32_t>(e.args[1]);
    }
    break;
  case SO_TEXT_FONT:
    if (!e.args.empty()) fontId_ = static_cast<uint32_t>(e.args[0]);
    break;
  case SO_TEXT_CHAR_SET:
    if (!e.args.empty()) charSet_ = static_cast<uint32_t>(e.args[0]);
    break;
  case SO_TEXT_PROPERTY:
    if (e.args.size() >= 3 && e.args[0] == PF_TEXT_PROPERTY_SPACE_EXTRA) spaceExtra_ = static_cast<int32_t>(e.args[2]);
    break;
  case SO_TEXT_CHAR:
    if (inText_ && !e.args.empty() && textChars_.size() < 65536) textChars_.push_back(static_cast<uint32_t>(e.args[0]));
    break;
  default: break;
  }
}

void Painter::BeginPage(const pfhost::Event &e) {
  if (cr_ || e.record.size() < sizeof(DrawingHeaderRecord)) return;
  DrawingHeaderRecord h;
  std::memcpy(&h, e.record.data(), sizeof h);
  frameLeft_ = h.frameLeft;
  frameTop_ = h.frameTop;
  if (h.unitsPerInchX > 0 && h.unitsPerInchY > 0) {
    unitsPerInchX_ = h.unitsPerInchX;
    unitsPerInchY_ = h.unitsPerInchY;
  }
  double width = (static_cast<double>(h.frameRight) - h.frameLeft) * scale_;
  double height = (static_cast<double>(h.frameBottom) - h.frameTop) * scale_;
  if (!(width >= 1) || !(height >= 1)) {
    failure_ = "the picture's frame is empty (" + std::to_string(h.frameLeft) + "," + std::to_string(h.frameTop) +
               " to " + std::to_string(h.frameRight) + "," + std::to_string(h.frameBottom) + ")";
    return;
  }
  if (width > kMaxPageSide || height > kMaxPageSide) {
    failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
    failure_ = "the page would be " + std::to_string(static_cast<long long>(width)) + " x " +
               std::to_string(static_cast<long long>(height)) + ", larger than " +
               std::to_string(static_cast<int>(kMaxPageSide)) + " on a side";
    return;
  }
  std::string error;
  pageWidth_ = std::ceil(width);
  pageHeight_ = std::ceil(height);
  surface_ = maker_ ? maker_(pageWidth_, pageHeight_, &error) : nullptr;
  if (!surface_) {
    surfaceRefused_ = true;
    failure_ = error.empty() ? "no drawing surface" : error;
    return;
  }
  // A page of pixels has whole pixels: the frame fills them, so that a
  // reduced page is the whole page reduced, without a part-covered last
  // row or column (a page of whole pixels at its scale is left as it is).
  if (cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE) {
    scaleX_ = scale_ * std::ceil(width) / width;
    scaleY_ = scale_ * std::ceil(height) / height;
  }
  cr_ = cairo_create(surface_);
  if (!antialias_) cairo_set_antialias(cr_, CAIRO_ANTIALIAS_NONE);
  SetUserSpace();
  if (transparentPage_) return;
  if (pageColorSet_) {
    SetSolidSource(pageColor_);
    cairo_paint(cr_);
    return;
  }
  // The page: the header's colour, then its background brush.
  SetSolidSource(static_cast<uint32_t>(h.color));
  cairo_paint(cr_);
  Brush background{h.backgroundBrush.style, static_cast<uint32_t>(h.backgroundBrush.color),
                   h.backgroundBrush.handle};
  if (SetBrushSource(background, false)) cairo_paint(cr_);
}

bool Painter::Mark() {
  kept_.valid = false;
  if (!cr_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) return false;
  cairo_surface_flush(surface_);
  const unsigned char *data = cairo_image_surface_get_data(surface_);
  size_t bytes = static_cast<size_t>(cairo_image_surface_get_stride(surface_)) *
                 static_cast<size_t>(cairo_image_surface_get_height(surface_));
  if (!data) return false;
  kept_.pixels.assign(data, data + bytes);
  kept_.inPoly = inPoly_;
  kept_.polyKind = polyKind_;
  kept_.polyPoints = polyPoints_;
  kept_.quickTimeShown = quickTimeShown_;
  kept_.hasPendingRun = hasPendingRun_;
  kept_.pendingRun = pendingRun_;
  kept_.valid = true;
  return true;
}

void Painter::Rewind() {
  if (!kept_.valid || !cr_) return;
  cairo_surface_flush(surface_);
  unsigned char *data = cairo_image_surface_get_data(surface_);
  if (data) std::memcpy(data, kept_.pixels.data(), kept_.pixels.size());
  cairo_surface_mark_dirty(surface_);
  inPoly_ = kept_.inPoly;
  polyKind_ = kept_.polyKind;
  polyPoints_ = kept_.polyPoints;
  quickTimeShown_ = kept_.quickTimeShown;
  hasPendingRun_ = kept_.hasPendingRun;
  pendingRun_ = kept_.pendingRun;
  kept_.valid = false;
}

void Painter::SetUserSpace() {
  cairo_identity_matrix(cr_);
  cairo_scale(cr_, scaleX_, scaleY_);
  cairo_translate(cr_, -static_cast<double>(frameLeft_) + originX_, -static_cast<double>(frameTop_) + originY_);
}

void Painter::DrawAttr(const pfhost::Event &e) {
  const size_t n = e.record.size() / 4;
  switch (e.code) {
  case DrawAttrPen:
    if (n >= 4) {
      pen_.style = e.RecordInt(0);
      pen_.width = std::clamp(e.RecordInt(1), 0, kMaxPen);
      pen_.height = std::clamp(e.RecordInt(2), 0, kMaxPen);
      pen_.color = static_cast<uint32_t>(e.RecordInt(3));
    }
    break;
  case DrawAttrBrush:
    if (n >= 3) {
      brush_.style = e.RecordInt(0);
      brush_.color = static_cast<uint32_t>(e.RecordInt(1));
      brush_.handle = e.RecordInt(2);
    }
    break;
  case DrawAttrPenPattern:
    if (n >= 3) {
      penPattern_.style = e.RecordInt(0);
      penPattern_.color = static_cast<uint32_t>(e.RecordInt(1));
      penPattern_.handle = e.RecordInt(2);
    }
    break;
  case DrawAttrRasterOp:
    if (n >= 1) rop_ = e.RecordInt(0);
    break;
  case DrawAttrForeColor:
    if (n >= 1) foreColor_ = static_cast<uint32_t>(e.RecordInt(0));
    break;
  case DrawAttrBackColor:
    if (n >= 1) backColor_ = static_cast<uint32_t>(e.RecordInt(0));
    break;
  case DrawAttrOrigin:
    // The record's fifth and sixth values are the offsets that take picture
    // coordinates to the frame's.
    if (n >= 6) {
      // Origins far beyond any frame only move the drawing off the page;
      // held within cairo's reach they do so without overflowing.
      originX_ = std::clamp(e.RecordInt(4), -kFarAway, kFarAway);
      originY_ = std::clamp(e.RecordInt(5), -kFarAway, kFarAway);
      SetUserSpace();
    }
    break;
  case DrawAttrClipMode:
    if (n >= 1 && e.RecordInt(0) == 0) cairo_reset_clip(cr_);
    break;
  default: break;
  }
}

void Painter::DrawObject(const pfhost::Event &e) {
  const size_t n = e.record.size() / 4;
  auto rect = [&]() { return RectRecord{e.RecordInt(0), e.RecordInt(1), e.RecordInt(2), e.RecordInt(3)}; };
  // Inside a clip, objects shape the clip instead of being drawn.
  if (inClip_ && e.code != DrawObjClipEnd && e.code != DrawObjClipBegin) {
    if (e.code == DrawObjRectangle && n >= 4) clipRects_.push_back(rect());
    return;
  }
  switch (e.code) {
  case DrawObjRectangle:
    if (n >= 4) Rectangle(rect());
    break;
  case DrawObjEllipse:
    if (n >= 4) Ellipse(rect());
    break;
  case DrawObjRoundRect:
    if (n >= 6) RoundRect(RoundRectRecord{e.RecordInt(0), e.RecordInt(1), e.RecordInt(2), e.RecordInt(3),
                                          e.RecordInt(4), e.RecordInt(5)});
    break;
  case DrawObjArc:
  case DrawObjPie:
    if (n >= 6)
      ArcOrPie(ArcRecord{e.RecordInt(0), e.RecordInt(1), e.RecordInt(2), e.RecordInt(3), e.RecordInt(4),
                         e.RecordInt(5)},
               e.code == DrawObjPie);
    break;
  case DrawObjLine:
    if (n >= 4) {
      PaintPenSegments({{double(e.RecordInt(0)), double(e.RecordInt(1))}, {double(e.RecordInt(2)), double(e.RecordInt(3))}},
                       false);
      penAt_ = {double(e.RecordInt(2)), double(e.RecordInt(3))};
    }
    break;
  case DrawObjMoveTo:
    if (n >= 2) penAt_ = {double(e.RecordInt(0)), double(e.RecordInt(1))};
    break;
  case DrawObjLineTo:
    if (n >= 2) {
      Point to{double(e.RecordInt(0)), double(e.RecordInt(1))};
      PaintPenSegments({penAt_, to}, false);
      penAt_ = to;
    }
    break;
  case DrawObjPolyBegin:
    inPoly_ = true;
    polyKind_ = n >= 1 ? e.RecordInt(0) : PolyKindPolygon;
    polyPoints_.clear();
    break;
  case DrawObjPolyPoints:
    if (inPoly_)
      for (size_t i = 0; i + 1 < n && polyPoints_.size() < kMaxPolyPoints; i += 2)
        polyPoints_.push_back({double(e.RecordInt(i)), double(e.RecordInt(i + 1))});
    break;
  case DrawObjPolyEnd: PolyEnd(); break;
  case DrawObjClipBegin:
    inClip_ = true;
    clipRects_.clear();
    clipBounds_ = n >= 5 ? RectRecord{e.RecordInt(1), e.RecordInt(2), e.RecordInt(3), e.RecordInt(4)} : RectRecord{};
    break;
  case DrawObjClipEnd: Clip(); break;
  case DrawObjTextOrigin:
    if (n >= 2) {
      textX_ = e.RecordInt(0);
      textTop_ = e.RecordInt(1);
    }
    break;
  case DrawObjTextBegin:
    inText_ = true;
    textChars_.clear();
    break;
  case DrawObjTextEnd:
    if (inText_) EndTextRun();
    inText_ = false;
    textChars_.clear();
    break;
  default: break;
  }
}

// --- raster operations and sources ---

bool Painter::Ink(cairo_operator_t *op, bool pixelSource) const {
  if (int mode = PatternMode(); mode >= 0) {
    // One-bit patterns are painted as tiles whose bits that leave the page
    // are transparent; pixel patterns combine their pixels with the page.
    switch (mode & 3) {
    case 1: *op = pixelSource ? CAIRO_OPERATOR_MULTIPLY : CAIRO_OPERATOR_OVER; break;
    case 2: *op = CAIRO_OPERATOR_DIFFERENCE; break;
    case 3: *op = pixelSource ? CAIRO_OPERATOR_LIGHTEN : CAIRO_OPERATOR_OVER; break;
    default: *op = CAIRO_OPERATOR_OVER; break;
    }
    return true;
  }
  switch (rop_) {
  case PF_ROP_XOR_PEN:
  case PF_ROP_NOT_XOR_PEN:
  case PF_ROP_NOT: *op = CAIRO_OPERATOR_DIFFERENCE; return true;
  case PF_ROP_MASK_PEN:
  case 3: *op = CAIRO_OPERATOR_MULTIPLY; return true; // mask pen, mask not pen
  case 12:
  case 15: *op = CAIRO_OPERATOR_LIGHTEN; return true; // merge not pen, merge pen
  case 11: return false;                                 // leave the destination
  default: *op = CAIRO_OPERATOR_OVER; return true;
  }
}

uint32_t Painter::InkColor(uint32_t color) const {
  switch (rop_) {
  case PF_ROP_WHITE:
  case PF_ROP_NOT: return 0x00FFFFFF;
  case PF_ROP_BLACK: return 0;
  case PF_ROP_NOT_COPY_PEN:
  case PF_ROP_NOT_XOR_PEN:
  case 3:
  case 12: return ~color & 0x00FFFFFF;
  default: return color & 0x00FFFFFF;
  }
}

// Operations other than copying paint the object into a group first (brush
// and pen as the object shows them) and then combine the group with the page
// once, so that the pen's pixels are not combined twice. Where the group is
// transparent the page stays as it was, so a group over the object's box,
// widened to whole pixels, combines the same pixels as one over the page.
void Painter::Inked(cairo_operator_t op, const Box &box, const std::function<void()> &draw) {
  if (op == CAIRO_OPERATOR_OVER) {
    draw();
    return;
  }
  auto combine = [&] {
    cairo_push_group(cr_);
    draw();
    cairo_pop_group_to_source(cr_);
    cairo_set_operator(cr_, op);
    cairo_paint(cr_);
    cairo_set_operator(cr_, CAIRO_OPERATOR_OVER);
  };
  if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) {
    if (fallbackX_ > 0 && !fallbackCounted_) {
      auto w = static_cast<uint64_t>(std::ceil(pageWidth_ * fallbackX_));
      auto h = static_cast<uint64_t>(std::ceil(pageHeight_ * fallbackY_));
      // cairo holds the image and a copy of it as it writes it out.
      std::string error;
      if (!WithinBudget(2 * w * h * 4,
                        "an image of " + std::to_string(w) + " x " + std::to_string(h) +
                            " pixels for what the page draws as pixels",
                        &error))
        return;
      held_ += 2 * w * h * 4;
      fallbackCounted_ = true;
    }
    combine();
    return;
  }
  // The box and the clip in pixels.
  double dsx = 1, dsy = 1;
  cairo_surface_get_device_scale(surface_, &dsx, &dsy);
  double bx0 = box.left, by0 = box.top, bx1 = box.right, by1 = box.bottom;
  cairo_user_to_device(cr_, &bx0, &by0);
  cairo_user_to_device(cr_, &bx1, &by1);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(cr_, &cx0, &cy0, &cx1, &cy1);
  cairo_user_to_device(cr_, &cx0, &cy0);
  cairo_user_to_device(cr_, &cx1, &cy1);
  double pageWidth = cairo_image_surface_get_width(surface_), pageHeight = cairo_image_surface_get_height(surface_);
  double left = std::floor(std::max({std::min(bx0, bx1) * dsx, std::min(cx0, cx1) * dsx, 0.0}));
  double right = std::ceil(std::min({std::max(bx0, bx1) * dsx, std::max(cx0, cx1) * dsx, pageWidth}));
  double top = std::floor(std::max({std::min(by0, by1) * dsy, std::min(cy0, cy1) * dsy, 0.0}));
  double bottom = std::ceil(std::min({std::max(by0, by1) * dsy, std::max(cy0, cy1) * dsy, pageHeight}));
  if (!(right > left) || !(bottom > top)) return;
  double rows = std::max(1.0, std::floor(static_cast<double>(kInkStripBytes) / (4 * (right - left))));
  cairo_matrix_t user;
  cairo_get_matrix(cr_, &user);
  for (double y = top; y < bottom; y += rows) {
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, left / dsx, y / dsy, (right - left) / dsx, std::min(rows, bottom - y) / dsy);
    cairo_clip(cr_);
    cairo_set_matrix(cr_, &user);
    combine();
    cairo_restore(cr_);
  }
}

void Painter::SetSolidSource(uint32_t color) { cairo_set_source_rgb(cr_, Red(color), Green(color), Blue(color)); }

int Painter::PatternMode() const {
  return rop_ >= PF_ROP_PAT_COPY && rop_ <= PF_ROP_NOT_PAT_BIC ? rop_ - PF_ROP_PAT_COPY : -1;
}

bool Painter::PatternBits(int32_t handle, uint8_t bits[8]) const {
  auto found = patterns_.find(handle);
  if (found == patterns_.end()) return false;
  for (int y = 0; y < 8; ++y) {
    // Each row holds the inverted pattern byte first.
    uint8_t first;
    std::memcpy(&first, reinterpret_cast<const uint8_t *>(&found->second.rows[y]), 1);
    bits[y] = static_cast<uint8_t>(~first);
  }
  return true;
}

bool Painter::PenPatterned() const {
  // The pattern is the standing pen's (of the picture's pen size); the pens
  // a verb sends of its own, such as the solid edge of a fill, paint their
  // colour.
  if (pen_.style != PF_PEN_INSIDE_FRAME) return false;
  if (penPattern_.style == PF_BRUSH_PIXEL_PATTERN) return true;
  uint8_t bits[8];
  if (penPattern_.style != PF_BRUSH_PATTERN || !PatternBits(penPattern_.handle, bits)) return false;
  for (uint8_t b : bits)
    if (b != 0xFF) return true;
  return false; // all set: the pen's colour alone
}

bool Painter::SetPenSource() {
  if (PenPatterned()) return SetBrushSource(penPattern_, true);
  if (PatternMode() > 0) return SetModeSource(Brush{PF_BRUSH_SOLID, pen_.color, 0});
  SetSolidSource(InkColor(pen_.color));
  return true;
}

namespace {

// A copy of an image with its colours inverted (alpha kept); null when
// cairo cannot make it.
cairo_surface_t *InvertedCopy(cairo_surface_t *image) {
  int width = cairo_image_surface_get_width(image), height = cairo_image_surface_get_height(image);
  cairo_surface_t *copy = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
  if (cairo_surface_status(copy) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(copy);
    return nullptr;
  }
  cairo_surface_flush(image);
  cairo_surface_flush(copy);
  const unsigned char *from = cairo_image_surface_get_data(image);
  unsigned char *to = cairo_image_surface_get_data(copy);
  int fromStride = cairo_image_surface_get_stride(image), toStride = cairo_image_surface_get_stride(copy);
  for (int y = 0; y < height; ++y) {
    const auto *in = reinterpret_cast<const uint32_t *>(from + static_cast<size_t>(y) * fromStride);
    auto *out = reinterpret_cast<uint32_t *>(to + static_cast<size_t>(y) * toStride);
    for (int x = 0; x < width; ++x) {
      // Colours are multiplied by alpha: the inverse of c is alpha - c.
      uint32_t p = in[x], a = p >> 24;
      uint32_t r = a - ((p >> 16) & 0xFF), g = a - ((p >> 8) & 0xFF), b = a - (p & 0xFF);
      out[x] = a << 24 | r << 16 | g << 8 | b;
    }
  }
  cairo_surface_mark_dirty(copy);
  return copy;
}

} // namespace

// QuickDraw's pattern modes: where the pattern's bit (inverted for the
// notPat forms) is 1, copy and or paint the foreground colour, xor inverts
// the page and bic paints the background colour; where it is 0, copy paints
// the background colour and the others leave the page. A pixel pattern's
// pixels are combined with the page as colour QuickDraw combined direct
// pixels, black standing for all bits set: or keeps the darker of each
// channel pair (page and pattern), bic the lighter of page and inverted
// pattern, xor their difference from the inverted pattern.
bool Painter::SetModeSource(const Brush &brush) {
  const int mode = PatternMode();
  const bool inverted = (mode & 4) != 0;
  const int kind = mode & 3;
  if (brush.style == PF_BRUSH_HOLLOW) return false;
  if (brush.style == PF_BRUSH_PIXEL_PATTERN) {
    if (cairo_surface_t *image = EmbeddedSurface(static_cast<uint32_t>(brush.handle))) {
      bool invert = kind <= 1 ? inverted : !inverted;
      cairo_surface_t *source = invert ? InvertedCopy(image) : cairo_surface_reference(image);
      if (source) {
        cairo_pattern_t *pattern = cairo_pattern_create_for_surface(source);
        cairo_surface_destroy(source);
        cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
        cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
        cairo_set_source(cr_, pattern);
        cairo_pattern_destroy(pattern);
        return true;
      }
    }
    // Not decodable: the brush colour stands in, as for copy.
  }
  uint8_t bits[8];
  if (brush.style != PF_BRUSH_PATTERN || !PatternBits(brush.handle, bits)) std::memset(bits, 0xFF, sizeof bits);
  const uint32_t none = 0; // transparent: the page stays
  uint32_t on = 0, off = none;
  switch (kind) {
  case 0: on = Argb(brush.color), off = Argb(backColor_); break;
  case 1: on = Argb(brush.color); break;
  case 2: on = Argb(0x00FFFFFF); break; // the difference with white inverts
  default: on = Argb(backColor_); break;
  }
  bool anyOn = false, anyOff = false;
  for (uint8_t &b : bits) {
    if (inverted) b = static_cast<uint8_t>(~b);
    anyOn = anyOn || b != 0;
    anyOff = anyOff || b != 0xFF;
  }
  if (!anyOn && off == none) return false;
  uint32_t uniform = anyOn ? on : off;
  if (!(anyOn && anyOff)) {
    cairo_set_source_rgb(cr_, ((uniform >> 16) & 0xFF) / 255.0, ((uniform >> 8) & 0xFF) / 255.0,
                         (uniform & 0xFF) / 255.0);
    return true;
  }
  cairo_surface_t *tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
  cairo_surface_flush(tile);
  unsigned char *data = cairo_image_surface_get_data(tile);
  int stride = cairo_image_surface_get_stride(tile);
  for (int y = 0; y < 8; ++y) {
    auto *row = reinterpret_cast<uint32_t *>(data + y * stride);
    for (int x = 0; x < 8; ++x) row[x] = (bits[y] & (0x80 >> x)) ? on : off;
  }
  cairo_surface_mark_dirty(tile);
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(tile);
  cairo_surface_destroy(tile);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr_, pattern);
  cairo_pattern_destroy(pattern);
  return true;
}

bool Painter::SetBrushSource(const Brush &brush, bool applyRop) {
  if (applyRop && PatternMode() > 0) return SetModeSource(brush);
  auto ink = [&](uint32_t c) { return applyRop ? InkColor(c) : c & 0x00FFFFFF; };
  switch (brush.style) {
  case PF_BRUSH_HOLLOW: return false;
  case PF_BRUSH_PATTERN: {
    auto found = patterns_.find(brush.handle);
    if (found == patterns_.end()) break; // an unknown handle paints solid
    cairo_surface_t *tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    unsigned char *data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    uint32_t fg = Argb(ink(brush.color)), bg = Argb(ink(backColor_));
    for (int y = 0; y < 8; ++y) {
      // Each row holds the inverted pattern byte first; bit 7 is the left pixel.
      uint8_t first;
      std::memcpy(&first, reinterpret_cast<const uint8_t *>(&found->second.rows[y]), 1);
      uint8_t bits = static_cast<uint8_t>(~first);
      auto *row = reinterpret_cast<uint32_t *>(data + y * stride);
      for (int x = 0; x < 8; ++x) row[x] = (bits & (0x80 >> x)) ? fg : bg;
    }
    cairo_surface_mark_dirty(tile);
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(tile);
    cairo_surface_destroy(tile);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    return true;
  }
  case PF_BRUSH_PIXEL_PATTERN: {
    cairo_surface_t *image = EmbeddedSurface(static_cast<uint32_t>(brush.handle));
    if (!image) break; // not decodable: the brush colour stands in
    if (applyRop && rop_ != PF_ROP_COPY_PEN && rop_ != PF_ROP_PAT_COPY) break;
    cairo_pattern_t *pattern = cairo_pattern_create_for_surface(image);
    cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
    cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
    cairo_set_source(cr_, pattern);
    cairo_pattern_destroy(pattern);
    return true;
  }
  default: break;
  }
  SetSolidSource(ink(brush.color));
  return true;
}

cairo_surface_t *Painter::EmbeddedSurface(uint32_t index) {
  auto cached = decoded_.find(index);
  if (cached != decoded_.end()) return cached->second;
  cairo_surface_t *surface = nullptr;
  auto object = embeds_.find(index);
  if (object == embeds_.end()) {
    Warn("embedded object " + std::to_string(index) + " was never announced");
  } else if (!decoder_) {
    Warn("embedded object " + std::to_string(index) + " not painted: no bitmap decoder");
  } else {
    WholeImage whole;
    std::string error;
    if (!decoder_(object->second, &whole, &error)) {
      Warn("embedded object " + std::to_string(index) + " not painted: " + error);
    } else if (whole.image.width > 0) {
      RenderImage &image = whole.image;
      uint64_t bytes = static_cast<uint64_t>(image.pixels.size()) * 4;
      // The patterns kept stay within their share of the working set: when
      // this one would pass it, the others go (and are decoded again if
      // they are used again).
      if (decodedBytes_ + bytes > kPatternCacheBytes) {
        for (auto &[held, kept] : decoded_)
          if (kept) cairo_surface_destroy(kept);
        decoded_.clear();
        decodedBytes_ = 0;
      }
      // The surface paints straight from the decoded pixels (rows of 4-byte
      // pixels are a stride cairo takes) and keeps them until it is gone.
      auto *pixels = new std::vector<uint32_t>(std::move(image.pixels));
      surface = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(pixels->data()),
                                                    CAIRO_FORMAT_ARGB32, image.width, image.height, image.width * 4);
      static cairo_user_data_key_t kPixelsKey;
      if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
          cairo_surface_set_user_data(surface, &kPixelsKey, pixels,
                                      [](void *p) { delete static_cast<std::vector<uint32_t> *>(p); }) !=
              CAIRO_STATUS_SUCCESS) {
        cairo_surface_destroy(surface);
        delete pixels;
        surface = nullptr;
        Warn("embedded object " + std::to_string(index) + " is too large to paint");
      } else {
        decodedBytes_ += bytes;
      }
    }
  }
  decoded_[index] = surface;
  return surface;
}

void Painter::DropDecoded(uint32_t index) {
  auto old = decoded_.find(index);
  if (old == decoded_.end()) return;
  if (old->second) {
    decodedBytes_ -= std::min<uint64_t>(decodedBytes_, static_cast<uint64_t>(cairo_image_surface_get_stride(old->second)) *
                                                           static_cast<uint64_t>(cairo_image_surface_get_height(old->second)));
    cairo_surface_destroy(old->second);
  }
  decoded_.erase(old);
}

uint64_t Painter::PageBytes() const {
  if (!surface_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  uint64_t bytes = static_cast<uint64_t>(cairo_image_surface_get_stride(surface_)) *
                   static_cast<uint64_t>(cairo_image_surface_get_height(surface_));
  return kept_.valid ? 2 * bytes : bytes;
}

bool Painter::WithinBudget(uint64_t more, const std::string &what, std::string *error) {
  if (budget_ == 0) return true;
  uint64_t need = PageBytes() + kWorkingSetBytes + held_ + more;
  if (need <= budget_) return true;
  *error = OverBudget(budget_, what, static_cast<double>(need),
                      " with the page's " + Megabytes(static_cast<double>(PageBytes() + held_)) +
                          " and the working set's " + Megabytes(static_cast<double>(kWorkingSetBytes)));
  failure_ = *error;
  failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
  stopped_ = true;
  return false;
}

bool Painter::PaintBand(const PlacedBands &placed, int32_t y, int32_t rows, int32_t from, const uint32_t *pixels,
                        size_t stride, std::string *error) {
  const int32_t iw = placed.imageWidth;
  bool pixelPage = cairo_surface_get_type(surface_) == CAIRO_SURFACE_TYPE_IMAGE;
  if (!pixelPage) {
    // A vector page records the band's pixels until it is written.
    uint64_t bytes = static_cast<uint64_t>(rows) * static_cast<uint64_t>(iw) * 4;
    if (!WithinBudget(bytes, "a bitmap of " + std::to_string(iw) + " x " + std::to_string(placed.imageHeight) +
                                 " pixels", error))
      return false;
    held_ += bytes;
  }
  cairo_surface_t *band =
      cairo_image_surface_create_for_data(const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(pixels)),
                                          CAIRO_FORMAT_ARGB32, iw, rows, static_cast<int>(stride));
  if (cairo_surface_status(band) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(band);
    *error = "too large to paint";
    return false;
  }
  double sx = placed.width / iw, sy = placed.height / placed.imageHeight;
  cairo_save(cr_);
  cairo_new_path(cr_);
  cairo_rectangle(cr_, placed.left, placed.top, placed.width, placed.height);
  cairo_clip(cr_);
  bool visible = true;
  bool last = y + rows >= placed.heldRows, cut = placed.heldRows < placed.imageHeight;
  if (pixelPage && !(from == 0 && last && !cut)) {
    // The page's rows that take their pixels from this band and no other.
    // Two bands meet in the middle of the row they share (a band begins
    // with the last row of the band before it): a page row whose centre
    // lies above that middle takes a row of the band above, one below it a
    // row of the band below, and either way that row is in the band it is
    // painted from. The outer edges of the image are the placement's.
    double dsx = 1, dsy = 1;
    cairo_surface_get_device_scale(surface_, &dsx, &dsy);
    double pageHeight = cairo_image_surface_get_height(surface_);
    auto pageRow = [&](double imageRow) {
      double x = placed.left, v = placed.top + imageRow * sy;
      cairo_user_to_device(cr_, &x, &v);
      return std::ceil(v * dsy - 0.5);
    };
    double first = from == 0 ? 0 : pageRow(from > y ? y + 0.5 : y);
    double end = !last ? pageRow(y + rows - 0.5) : cut ? pageRow(placed.heldRows) : pageHeight;
    first = std::max(first, 0.0);
    end = std::min(end, pageHeight);
    visible = end > first;
    if (visible) {
      cairo_matrix_t user;
      cairo_get_matrix(cr_, &user);
      cairo_identity_matrix(cr_);
      double pageWidth = cairo_image_surface_get_width(surface_);
      cairo_rectangle(cr_, 0, first / dsy, pageWidth / dsx, (end - first) / dsy);
      cairo_clip(cr_);
      cairo_set_matrix(cr_, &user);
    }
  }
  if (!pixelPage && from > y) {
    // On a vector page the band paints the row it shares with the band
    // before once more, so that the two join without a seam; a row that is
    // not opaque would show twice, and is left to the band before.
    bool opaque = true;
    for (int32_t x = 0; x < iw && opaque; ++x) opaque = (pixels[x] >> 24) == 0xFF;
    if (!opaque) {
      cairo_rectangle(cr_, placed.left, placed.top + from * sy, placed.width, (y + rows - from) * sy);
      cairo_clip(cr_);
    }
  }
  if (visible) {
    cairo_translate(cr_, placed.left, placed.top);
    cairo_scale(cr_, sx, sy);
    cairo_set_source_surface(cr_, band, 0, y);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
  }
  cairo_restore(cr_);
  // The band's pixels are the decoder's to reuse: whatever recorded them
  // takes its own copy now.
  cairo_surface_finish(band);
  cairo_surface_destroy(band);
  return true;
}

void Painter::BeginPlaced(PlacedBands *placed) {
  if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) {
    // A vector page gets each bitmap as one image, not one per band.
    placed->whole = true;
    return;
  }
  // A reduction into whole device pixels: the placement's edges are put
  // on the nearest pixel edges, so that pieces of a picture placed side by
  // side meet without a gap or an overlap, and each device pixel takes
  // the mean of the image pixels under it. An enlargement, or a page that
  // is not plainly scaled, is painted pixel by pixel as the image is.
  double dsx = 1, dsy = 1;
  cairo_surface_get_device_scale(surface_, &dsx, &dsy);
  cairo_matrix_t m;
  cairo_get_matrix(cr_, &m);
  if (dsx != 1 || dsy != 1 || m.xy != 0 || m.yx != 0 || !(m.xx > 0) || !(m.yy > 0)) return;
  double x0 = placed->left, y0 = placed->top, x1 = placed->left + placed->width, y1 = placed->top + placed->height;
  cairo_user_to_device(cr_, &x0, &y0);
  cairo_user_to_device(cr_, &x1, &y1);
  double left = std::round(x0), top = std::round(y0), right = std::round(x1), bottom = std::round(y1);
  right = std::max(right, left + 1);
  bottom = std::max(bottom, top + 1);
  double columns = right - left, rows = bottom - top;
  if (columns >= placed->imageWidth && rows >= placed->imageHeight) return;
  if (std::abs(left) > kMaxPageSide || std::abs(top) > kMaxPageSide || columns > kMaxPageSide || rows > kMaxPageSide)
    return;
  placed->device[0] = static_cast<int32_t>(left);
  placed->device[1] = static_cast<int32_t>(top);
  placed->device[2] = static_cast<int32_t>(columns);
  placed->device[3] = static_cast<int32_t>(rows);
  placed->reducer = std::make_unique<AreaReducer>(placed->imageWidth, placed->imageHeight, placed->device[2],
                                                  placed->device[3]);
}

void Painter::PaintReduced(PlacedBands *placed) {
  AreaReducer &reducer = *placed->reducer;
  int32_t rows = reducer.readyRows(), columns = placed->device[2];
  if (rows == 0) return;
  cairo_surface_t *band = cairo_image_surface_create_for_data(
      const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(reducer.ready())), CAIRO_FORMAT_ARGB32,
      columns, rows, columns * 4);
  if (cairo_surface_status(band) == CAIRO_STATUS_SUCCESS) {
    double x = placed->device[0], y = placed->device[1] + reducer.readyFirst();
    cairo_save(cr_);
    cairo_identity_matrix(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, x, y, columns, rows);
    cairo_clip(cr_);
    cairo_set_source_surface(cr_, band, x, y);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
  }
  cairo_surface_finish(band);
  cairo_surface_destroy(band);
  reducer.TakeReady();
}

bool Painter::KeepWholeRow(PlacedBands *placed, const uint32_t *row, std::string *error) {
  // The vector page records the image's pixels until it is written.
  uint64_t bytes = static_cast<uint64_t>(placed->imageWidth) * 4;
  if (!WithinBudget(bytes, "a bitmap of " + std::to_string(placed->imageWidth) + " x " +
                               std::to_string(placed->imageHeight) + " pixels",
                    error))
    return false;
  held_ += bytes;
  // The rows go into one block that grows as they come (what is kept
  // follows the rows that came, not the height declared); a large block
  // grows by remapping its pages, not by copying them.
  size_t rowPixels = static_cast<size_t>(placed->imageWidth);
  // A very large bitmap goes out in pieces of at most kPieceBytes: the page
  // takes a copy of each piece it is given, and no more than one piece is
  // held twice at a time.
  if (placed->wholeRows > 0 && static_cast<uint64_t>(placed->wholeRows + 1) * rowPixels * 4 > kPieceBytes) PaintWhole(placed);
  if (placed->wholeRows == placed->wholeRoom) {
    int32_t room = std::min(placed->imageHeight, std::max(64, placed->wholeRoom * 2));
    void *grown = std::realloc(placed->wholePixels, static_cast<size_t>(room) * rowPixels * 4);
    if (!grown) {
      *error = "out of memory for a bitmap of " + std::to_string(placed->imageWidth) + " x " +
               std::to_string(placed->imageHeight) + " pixels";
      return false;
    }
    placed->wholePixels = static_cast<uint32_t *>(grown);
    placed->wholeRoom = room;
  }
  std::memcpy(placed->wholePixels + static_cast<size_t>(placed->wholeRows) * rowPixels, row, rowPixels * 4);
  placed->wholeRows++;
  return true;
}

void Painter::FinishPlaced(PlacedBands *placed) {
  if (placed->reducer) {
    placed->reducer->Finish(placed->heldRows);
    PaintReduced(placed);
    placed->reducer.reset();
    return;
  }
  if (placed->whole) PaintWhole(placed);
}

void Painter::PaintWhole(PlacedBands *placed) {
  if (placed->wholeRows == 0) return;
  int32_t iw = placed->imageWidth, rows = placed->wholeRows, first = placed->wholeFirst;
  // The image paints straight from the kept rows (4-byte pixels make a
  // stride cairo takes) and owns them from here on.
  cairo_surface_t *image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(placed->wholePixels),
                                                               CAIRO_FORMAT_ARGB32, iw, rows, iw * 4);
  static cairo_user_data_key_t kPixelsKey;
  if (cairo_surface_status(image) == CAIRO_STATUS_SUCCESS &&
      cairo_surface_set_user_data(image, &kPixelsKey, placed->wholePixels, std::free) == CAIRO_STATUS_SUCCESS) {
    placed->wholePixels = nullptr;
    placed->wholeRoom = 0;
    double sx = placed->width / iw, sy = placed->height / placed->imageHeight;
    cairo_save(cr_);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, placed->left, placed->top + first * sy, placed->width, rows * sy);
    cairo_clip(cr_);
    cairo_translate(cr_, placed->left, placed->top);
    cairo_scale(cr_, sx, sy);
    cairo_set_source_surface(cr_, image, 0, first);
    cairo_pattern_set_filter(cairo_get_source(cr_), CAIRO_FILTER_NEAREST);
    cairo_paint(cr_);
    cairo_restore(cr_);
  } else {
    Warn("a bitmap of " + std::to_string(iw) + " x " + std::to_string(rows) + " pixels is too large to paint");
  }
  // The page took a copy of what it was given.
  cairo_surface_destroy(image);
  placed->wholeFirst += rows;
  placed->wholeRows = 0;
}

// --- shapes ---

void Painter::PaintShape(const PathFn &fill, const std::function<bool(double, double)> &frame, bool closed) {
  cairo_operator_t op;
  bool pixelSource = (closed && brush_.style == PF_BRUSH_PIXEL_PATTERN) || (PenVisible() && PenPixelPatterned());
  if (!Ink(&op, pixelSource)) return;
  Box box{0, 0, 0, 0};
  if (op != CAIRO_OPERATOR_OVER) {
    // The shape's box, with room for the pen's mitred corners.
    cairo_new_path(cr_);
    fill();
    cairo_path_extents(cr_, &box.left, &box.top, &box.right, &box.bottom);
    cairo_new_path(cr_);
    double reach = PenVisible() ? 10 * std::max(PenWidth(), PenHeight()) + 1 : 1;
    box = {box.left - reach, box.top - reach, box.right + reach, box.bottom + reach};
  }
  Inked(op, box, [&] { ShapeInk(fill, frame, closed); });
}

void Painter::ShapeInk(const PathFn &fill, const std::function<bool(double, double)> &frame, bool closed) {
  if (closed && SetBrushSource(brush_, true)) {
    cairo_new_path(cr_);
    fill();
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
    cairo_fill(cr_);
  }
  if (PenVisible() && SetPenSource()) {
    double w = PenWidth(), h = PenHeight();
    cairo_new_path(cr_);
    if (frame(w / 2, h / 2)) {
      // The pen is w by h: stroke a path of width 1 in a space stretched by
      // the pen's size.
      cairo_save(cr_);
      cairo_scale(cr_, w, h);
      cairo_set_line_width(cr_, 1);
      cairo_set_line_join(cr_, CAIRO_LINE_JOIN_MITER);
      cairo_set_line_cap(cr_, CAIRO_LINE_CAP_BUTT);
      cairo_stroke(cr_);
      cairo_restore(cr_);
    } else {
      // The pen is as large as the shape: the whole shape takes its colour.
      cairo_new_path(cr_);
      fill();
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
      cairo_fill(cr_);
    }
  }
  cairo_new_path(cr_);
}

void Painter::Rectangle(const RectRecord &r) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  PaintShape([&] { cairo_rectangle(cr_, l, t, rr - l, b - t); },
             [&](double ix, double iy) {
               if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
               cairo_rectangle(cr_, l + ix, t + iy, rr - l - 2 * ix, b - t - 2 * iy);
               return true;
             },
             true);
}

void Painter::RoundRect(const RoundRectRecord &r) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  double ow = std::abs(static_cast<double>(r.ovalWidth)), oh = std::abs(static_cast<double>(r.ovalHeight));
  PaintShape([&] { RoundRectPath(cr_, l, t, rr, b, ow, oh); },
             [&](double ix, double iy) {
               if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
               RoundRectPath(cr_, l + ix, t + iy, rr - ix, b - iy, ow - 2 * ix, oh - 2 * iy);
               return true;
             },
             true);
}

void Painter::Ellipse(const RectRecord &r) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  PaintShape([&] { EllipsePath(cr_, l, t, rr, b); },
             [&](double ix, double iy) {
               if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
               EllipsePath(cr_, l + ix, t + iy, rr - ix, b - iy);
               return true;
             },
             true);
}

void Painter::ArcOrPie(const ArcRecord &r, bool pie) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  double a1 = r.firstAngle / 10.0 * kPi / 180, a2 = r.secondAngle / 10.0 * kPi / 180;
  // Equal angles mean the whole ellipse.
  bool whole = (static_cast<int64_t>(r.firstAngle) - r.secondAngle) % 3600 == 0;
  if (whole) a2 = a1 + 2 * kPi;
  PaintShape(
      [&] {
        if (whole) EllipsePath(cr_, l, t, rr, b);
        else ArcPath(cr_, l, t, rr, b, a1, a2, true);
      },
      [&](double ix, double iy) {
        if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
        if (whole) EllipsePath(cr_, l + ix, t + iy, rr - ix, b - iy);
        else ArcPath(cr_, l + ix, t + iy, rr - ix, b - iy, a1, a2, pie);
        return true;
      },
      pie);
}

void Painter::AddSegmentHull(Point a, Point b, double w, double h) {
  // The convex hull of the pen's rectangle at both ends (monotone chain).
  Point p[8] = {{a.x, a.y}, {a.x + w, a.y}, {a.x, a.y + h}, {a.x + w, a.y + h},
                {b.x, b.y}, {b.x + w, b.y}, {b.x, b.y + h}, {b.x + w, b.y + h}};
  std::sort(p, p + 8, [](const Point &u, const Point &v) { return u.x < v.x || (u.x == v.x && u.y < v.y); });
  Point hull[16];
  int k = 0;
  for (int i = 0; i < 8; ++i) {
    while (k >= 2 && Cross(hull[k - 2].x, hull[k - 2].y, hull[k - 1].x, hull[k - 1].y, p[i].x, p[i].y) <= 0) --k;
    hull[k++] = p[i];
  }
  for (int i = 6, lower = k + 1; i >= 0; --i) {
    while (k >= lower && Cross(hull[k - 2].x, hull[k - 2].y, hull[k - 1].x, hull[k - 1].y, p[i].x, p[i].y) <= 0) --k;
    hull[k++] = p[i];
  }
  cairo_move_to(cr_, hull[0].x, hull[0].y);
  for (int i = 1; i < k - 1; ++i) cairo_line_to(cr_, hull[i].x, hull[i].y);
  cairo_close_path(cr_);
}

void Painter::PaintPenSegments(const std::vector<Point> &points, bool closed) {
  if (!PenVisible() || points.empty()) return;
  cairo_operator_t op;
  if (!Ink(&op, PenPixelPatterned())) return;
  double w = PenWidth(), h = PenHeight();
  Box box = PointsBox(points);
  Inked(op, {box.left, box.top, box.right + w, box.bottom + h}, [&] {
    if (!SetPenSource()) return;
    cairo_new_path(cr_);
    if (points.size() == 1) AddSegmentHull(points[0], points[0], w, h);
    for (size_t i = 0; i + 1 < points.size(); ++i) AddSegmentHull(points[i], points[i + 1], w, h);
    if (closed && points.size() > 2) AddSegmentHull(points.back(), points.front(), w, h);
    cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
    cairo_fill(cr_);
  });
}

Painter::Box Painter::PointsBox(const std::vector<Point> &points) {
  Box box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point &p : points) {
    box.left = std::min(box.left, p.x), box.right = std::max(box.right, p.x);
    box.top = std::min(box.top, p.y), box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

void Painter::PolyEnd() {
  if (!inPoly_) return;
  inPoly_ = false;
  std::vector<Point> points;
  points.swap(polyPoints_);
  if (points.empty()) return;
  if (polyKind_ == PolyKindPolyline) {
    PaintPenSegments(points, false);
    return;
  }
  cairo_operator_t op;
  if (!Ink(&op, brush_.style == PF_BRUSH_PIXEL_PATTERN)) return;
  Box box = PointsBox(points);
  Inked(op, {box.left - 1, box.top - 1, box.right + 1, box.bottom + 1}, [&] {
    if (SetBrushSource(brush_, true)) {
      cairo_new_path(cr_);
      cairo_move_to(cr_, points[0].x, points[0].y);
      for (size_t i = 1; i < points.size(); ++i) cairo_line_to(cr_, points[i].x, points[i].y);
      cairo_close_path(cr_);
      cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_EVEN_ODD);
      cairo_fill(cr_);
    }
    cairo_new_path(cr_);
  });
  PaintPenSegments(points, true);
}

// --- clip, bitmaps and text ---

void Painter::Clip() {
  inClip_ = false;
  cairo_reset_clip(cr_);
  cairo_new_path(cr_);
  if (clipRects_.empty()) clipRects_.push_back(clipBounds_);
  for (const RectRecord &r : clipRects_) {
    double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
    double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
    // All clockwise, so that the winding rule makes their union.
    cairo_rectangle(cr_, l, t, rr - l, b - t);
  }
  cairo_set_fill_rule(cr_, CAIRO_FILL_RULE_WINDING);
  cairo_clip(cr_);
  clipRects_.clear();
}

void Painter::PlaceEmbedded(const pfhost::Event &e) {
  if (e.args.size() < 2 || e.record.size() < PF_EMBED_PLACE_SIZE) return;
  uint32_t index = static_cast<uint32_t>(e.args[1]);
  double left = e.RecordInt(PF_EMBED_PLACE_OFF_LEFT / 4), top = e.RecordInt(PF_EMBED_PLACE_OFF_TOP / 4);
  double width = e.RecordInt(PF_EMBED_PLACE_OFF_WIDTH / 4), height = e.RecordInt(PF_EMBED_PLACE_OFF_HEIGHT / 4);
  if (width <= 0 || height <= 0) return;
  auto object = embeds_.find(index);
  if (object == embeds_.end()) {
    Warn("embedded object " + std::to_string(index) + " was never announced");
    return;
  }
  if (!decoder_) {
    Warn("embedded object " + std::to_string(index) + " not painted: no bitmap decoder");
    return;
  }
  // The bitmap is decoded afresh for every placement and painted band by
  // band as its rows arrive; no copy of it is kept.
  PlacedBands placed(this, left, top, width, height);
  std::string error;
  bool decoded = decoder_(object->second, &placed, &error);
  // What came is painted, whether or not the decoding went to its end.
  if (placed.begun && !stopped_) FinishPlaced(&placed);
  if (!decoded) {
    if (placed.overBudget || stopped_) {
      if (failure_.empty()) {
        failure_ = error;
        failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
      }
      stopped_ = true;
      return;
    }
    Warn("embedded object " + std::to_string(index) + " not painted: " + error);
    return;
  }
  if (placed.begun && object->second.IsQuickTime()) quickTimeShown_ = true;
  if (placed.begun && placed.heldRows < placed.imageHeight && partial_.empty())
    partial_ = CutBitmapReason(placed.heldRows, placed.imageHeight);
}

std::string Painter::TextAsUtf8() const {
  std::string out;
  for (uint32_t ch : textChars_) out += CharacterToUtf8(ch, ch > 0xFF ? charSet_ : 0);
  return out;
}

// Events that leave a run waiting for the next: those of text runs and the
// attributes that do not change what the run paints.
bool Painter::KeepsPendingRun(const pfhost::Event &e) const {
  switch (e.routine) {
  case SO_TEXT_ATTR:
  case SO_TEXT_FONT:
  case SO_TEXT_CHAR_SET:
  case SO_TEXT_PROPERTY:
  case SO_TEXT_CHAR:
  case SO_TEXT_SPECIAL:
  case SO_BREAK:
  case SO_ABORT: return true;
  case SO_DRAW_OBJECT:
    return e.code == DrawObjTextOrigin || e.code == DrawObjTextBegin || e.code == DrawObjTextEnd;
  case SO_DRAW_ATTR:
    return e.code == DrawAttrPen || e.code == DrawAttrBrush || e.code == DrawAttrRasterOp ||
           e.code == DrawAttrPenPattern ||
           e.code == DrawAttrForeColor || e.code == DrawAttrBackColor;
  default: return false;
  }
}

void Painter::FlushPendingRun() {
  if (!hasPendingRun_) return;
  hasPendingRun_ = false;
  PaintRun(pendingRun_, 0);
}

void Painter::EndTextRun() {
  TextRun run;
  run.text = TextAsUtf8();
  if (run.text.empty()) return;
  auto name = fontNames_.find(fontId_);
  std::string fontName = name == fontNames_.end() ? std::string() : name->second;
  run.family = genericFonts_ ? FamilyForFontName(fontName) : FaceForFontName(fontName);
  run.size = textHeight_ > 0 ? textHeight_ : 12;
  run.x = textX_;
  run.baseline = textTop_ + (textHeight_ > 0 ? textHeight_ : 0);
  run.bold = bold_;
  run.italic = italic_;
  run.underline = underline_;
  run.outline = outline_;
  run.shadow = shadow_;
  run.color = foreColor_;
  run.spaceExtra = spaceExtra_;
  if (hasPendingRun_) {
    // The next run on the same line bounds the run before it.
    bool sameLine = pendingRun_.baseline == run.baseline && run.x > pendingRun_.x;
    PaintRun(pendingRun_, sameLine ? run.x - pendingRun_.x : 0);
  }
  pendingRun_ = run;
  hasPendingRun_ = true;
}

void Painter::PaintRun(const TextRun &run, double maxWidth) {
  const std::string &text = run.text;
  double size = run.size;
  double baseline = run.baseline;
  cairo_save(cr_);
  cairo_select_font_face(cr_, run.family.c_str(), run.italic ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         run.bold ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(cr_, size);
  // The run's words one by one, so that every space gets the space extra.
  std::vector<std::string> pieces;
  double width = 0;
  for (size_t from = 0; from <= text.size();) {
    size_t space = text.find(' ', from);
    std::string piece = text.substr(from, space == std::string::npos ? std::string::npos : space - from + 1);
    pieces.push_back(piece);
    if (!piece.empty()) {
      cairo_text_extents_t ext;
      cairo_text_extents(cr_, piece.c_str(), &ext);
      width += ext.x_advance;
    }
    if (space == std::string::npos) break;
    width += run.spaceExtra;
    from = space + 1;
  }
  if (maxWidth > 0 && width > maxWidth) {
    cairo_translate(cr_, run.x, 0);
    cairo_scale(cr_, maxWidth / width, 1);
    cairo_translate(cr_, -run.x, 0);
  }
  SetSolidSource(run.color);
  cairo_new_path(cr_);
  double x = run.x;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string &piece = pieces[i];
    if (!piece.empty()) {
      cairo_text_extents_t ext;
      cairo_text_extents(cr_, piece.c_str(), &ext);
      cairo_move_to(cr_, x, baseline);
      if (run.outline) {
        cairo_text_path(cr_, piece.c_str());
        cairo_set_line_width(cr_, std::max(0.5, size / 24));
        cairo_stroke(cr_);
      } else {
        if (run.shadow) {
          cairo_move_to(cr_, x + std::max(1.0, size / 16), baseline + std::max(1.0, size / 16));
          cairo_show_text(cr_, piece.c_str());
          cairo_move_to(cr_, x, baseline);
        }
        cairo_show_text(cr_, piece.c_str());
      }
      x += ext.x_advance;
    }
    if (i + 1 < pieces.size()) x += run.spaceExtra;
  }
  if (run.underline) {
    double thickness = std::max(1.0, size / 14);
    cairo_new_path(cr_);
    cairo_rectangle(cr_, run.x, baseline + std::max(1.0, size / 10), x - run.x, thickness);
    cairo_fill(cr_);
  }
  cairo_new_path(cr_);
  cairo_restore(cr_);
}

bool Painter::Finish(std::string *error) {
  if (cr_ && !stopped_) FlushPendingRun();
  if (!cr_ || stopped_) {
    *error = failure_.empty() ? "the filter sent no drawing" : failure_;
    return false;
  }
  cairo_status_t status = cairo_status(cr_);
  cairo_destroy(cr_);
  cr_ = nullptr;
  cairo_surface_flush(surface_);
  if (status == CAIRO_STATUS_SUCCESS) status = cairo_surface_status(surface_);
  if (status != CAIRO_STATUS_SUCCESS) {
    failureStatus_ = status == CAIRO_STATUS_WRITE_ERROR ? PICTRENDER_ERROR_WRITE : PICTRENDER_ERROR_NO_MEMORY;
    *error = std::string("cairo: ") + cairo_status_to_string(status);
    return false;
  }
  return true;
}

} // namespace pfrender
