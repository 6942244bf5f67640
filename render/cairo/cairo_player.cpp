// The cairo player: each op of a display list said in cairo's terms.
#include "cairo/cairo_player.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <system_error>
#include <thread>

#include "outcome.h"

namespace pfrender {

using core::DisplayList;
using core::Op;
using core::OpKind;

namespace {

double Red(uint32_t rgb) { return ((rgb >> 16) & 0xFF) / 255.0; }
double Green(uint32_t rgb) { return ((rgb >> 8) & 0xFF) / 255.0; }
double Blue(uint32_t rgb) { return (rgb & 0xFF) / 255.0; }

cairo_operator_t Operator(core::Blend blend) {
  switch (blend) {
  case core::Blend::Difference: return CAIRO_OPERATOR_DIFFERENCE;
  case core::Blend::Multiply: return CAIRO_OPERATOR_MULTIPLY;
  case core::Blend::Lighten: return CAIRO_OPERATOR_LIGHTEN;
  default: return CAIRO_OPERATOR_OVER;
  }
}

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

void SetRepeatingSource(cairo_t *cr, cairo_surface_t *surface) {
  cairo_pattern_t *pattern = cairo_pattern_create_for_surface(surface);
  cairo_pattern_set_extend(pattern, CAIRO_EXTEND_REPEAT);
  cairo_pattern_set_filter(pattern, CAIRO_FILTER_NEAREST);
  cairo_set_source(cr, pattern);
  cairo_pattern_destroy(pattern);
}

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

cairo_user_data_key_t kPixelsKey;

} // namespace

// A placed bitmap: its bands go into the placement as they come.
class CairoPlayer::PlacedBands : public core::ImageBands {
public:
  PlacedBands(CairoPlayer *player, double left, double top, double width, double height)
      : player_(player), left(left), top(top), width(width), height(height) {}

  bool Reserve(uint64_t bytes, std::string *error) override {
    if (player_->WithinBudget(bytes, "decoding an image of " + Megabytes(static_cast<double>(bytes)), error))
      return true;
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
    player_->BeginPlaced(this);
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
        } else if (!player_->KeepWholeRow(this, row, error)) {
          overBudget = overBudget || player_->stopped_;
          return false;
        }
      }
      painted = std::max(painted, y + rows);
      if (reducer) player_->PaintReduced(this);
      return true;
    }
    if (!player_->PaintBand(*this, y, rows, from, pixels, stride, error)) {
      overBudget = overBudget || player_->stopped_;
      return false;
    }
    painted = y + rows;
    return true;
  }

  CairoPlayer *player_;
  double left, top, width, height; // the placement, in picture units
  int32_t imageWidth = 0, imageHeight = 0;
  int32_t heldRows = 0; // the rows the data holds whole: the height, or fewer when cut
  int32_t painted = 0;  // the rows above this one are on the page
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

CairoPlayer::CairoPlayer(double scale, SurfaceMaker maker, core::ImageSource images)
    : scale_(scale > 0 ? scale : 1), scaleX_(scale_), scaleY_(scale_), maker_(std::move(maker)),
      images_(std::move(images)) {}

CairoPlayer::Lane::~Lane() {
  if (cr) cairo_destroy(cr);
  if (surface) cairo_surface_destroy(surface);
}

CairoPlayer::~CairoPlayer() {
  lanes_.clear();
  for (auto &[key, held] : surfaces_) cairo_surface_destroy(held.surface);
  if (cr_) cairo_destroy(cr_);
  if (surface_) cairo_surface_destroy(surface_);
}

void CairoPlayer::Warn(const std::string &message) {
  if (warnings_.size() < 20 && std::find(warnings_.begin(), warnings_.end(), message) == warnings_.end())
    warnings_.push_back(message);
}

void CairoPlayer::Stop(const std::string &message) {
  if (failure_.empty()) {
    failure_ = message;
    failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
  }
  stopped_ = true;
}

bool CairoPlayer::BeginPage(const DisplayList &list) {
  if (cr_) return false;
  const core::PageInfo &h = list.page;
  double width = (static_cast<double>(h.frameRight) - h.frameLeft) * scale_;
  double height = (static_cast<double>(h.frameBottom) - h.frameTop) * scale_;
  if (!(width >= 1) || !(height >= 1)) {
    failure_ = "the picture's frame is empty (" + std::to_string(h.frameLeft) + "," + std::to_string(h.frameTop) +
               " to " + std::to_string(h.frameRight) + "," + std::to_string(h.frameBottom) + ")";
    return false;
  }
  if (width > kMaxPageSide || height > kMaxPageSide) {
    failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
    failure_ = "the page would be " + std::to_string(static_cast<long long>(width)) + " x " +
               std::to_string(static_cast<long long>(height)) + ", larger than " +
               std::to_string(static_cast<int>(kMaxPageSide)) + " on a side";
    return false;
  }
  std::string error;
  pageWidth_ = std::ceil(width);
  pageHeight_ = std::ceil(height);
  surface_ = maker_ ? maker_(pageWidth_, pageHeight_, &error) : nullptr;
  if (!surface_) {
    surfaceRefused_ = true;
    failure_ = error.empty() ? "no drawing surface" : error;
    return false;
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
  failure_.clear();
  failureStatus_ = PICTRENDER_ERROR_PICTURE;
  main_.cr = cr_;
  main_.surface = surface_;
  MakeLanes();
  if (!list.ops.empty()) SetUserSpace(main_, list.ops[0].dx, list.ops[0].dy);
  return true;
}

// The bands of a page of pixels at a whole scale: as many as the threads
// asked for (the processors, at most kMaxLanes, when not said), each of
// kMinLaneRows rows at least.
void CairoPlayer::MakeLanes() {
  if (cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) return;
  // Only a page of whole pixels to a picture unit: at other scales cairo's
  // smoothed edges come out a level otherwise in a band now and then.
  if (scaleX_ != std::floor(scaleX_) || scaleY_ != std::floor(scaleY_) || scaleX_ < 1 || scaleY_ < 1) return;
  int threads = threads_ > 0 ? threads_ : static_cast<int>(std::min<unsigned>(std::thread::hardware_concurrency(), kMaxLanes));
  int height = cairo_image_surface_get_height(surface_), width = cairo_image_surface_get_width(surface_);
  int count = std::min(threads, height / kMinLaneRows);
  if (count < 2) return;
  cairo_surface_flush(surface_);
  unsigned char *data = cairo_image_surface_get_data(surface_);
  int stride = cairo_image_surface_get_stride(surface_);
  cairo_format_t format = cairo_image_surface_get_format(surface_);
  if (!data) return;
  for (int k = 0; k < count; ++k) {
    int top = static_cast<int>(static_cast<int64_t>(height) * k / count);
    int bottom = static_cast<int>(static_cast<int64_t>(height) * (k + 1) / count);
    // Each band is a surface of the whole page on the page's pixels,
    // clipped to its rows: its device space is the page's, so every point,
    // edge and pattern sample is the page's to the last bit, and the bands
    // write disjoint rows.
    auto lane = std::make_unique<Lane>();
    lane->surface = cairo_image_surface_create_for_data(data, format, width, height, stride);
    lane->cr = cairo_create(lane->surface);
    lane->top = top;
    lane->rows = bottom - top;
    if (cairo_status(lane->cr) != CAIRO_STATUS_SUCCESS) {
      lanes_.clear();
      return;
    }
    if (!antialias_) cairo_set_antialias(lane->cr, CAIRO_ANTIALIAS_NONE);
    ClipToBand(*lane);
    lanes_.push_back(std::move(lane));
  }
}

// A band's own clip, its rows of the page, under whatever clip an op has.
void CairoPlayer::ClipToBand(Lane &L) {
  if (L.rows <= 0) return;
  cairo_matrix_t user;
  cairo_get_matrix(L.cr, &user);
  cairo_identity_matrix(L.cr);
  cairo_new_path(L.cr);
  cairo_rectangle(L.cr, 0, L.top, cairo_image_surface_get_width(L.surface), L.rows);
  cairo_clip(L.cr);
  cairo_set_matrix(L.cr, &user);
}

void CairoPlayer::SetUserSpace(Lane &L, double dx, double dy) {
  if (L.spaceSet && dx == L.spaceX && dy == L.spaceY) return;
  L.spaceSet = true;
  L.spaceX = dx;
  L.spaceY = dy;
  cairo_identity_matrix(L.cr);
  cairo_scale(L.cr, scaleX_, scaleY_);
  cairo_translate(L.cr, dx, dy);
}

// The op's user space and clip, set where they differ from the last.
void CairoPlayer::Apply(Lane &L, const DisplayList &list, const Op &op) {
  SetUserSpace(L, op.dx, op.dy);
  const core::Clip *clip = op.clip > 0 && op.clip < list.clips.size() ? &list.clips[op.clip] : nullptr;
  if (clip && clip->first + static_cast<size_t>(clip->count) > list.rects.size()) clip = nullptr;
  if (!clip) {
    if (L.clipped) {
      cairo_reset_clip(L.cr);
      ClipToBand(L);
    }
    L.clipped = false;
    return;
  }
  const core::Rect *rects = list.rects.data() + clip->first;
  if (L.clipped && L.clip.dx == clip->dx && L.clip.dy == clip->dy && L.clipRects.size() == clip->count &&
      std::equal(L.clipRects.begin(), L.clipRects.end(), rects, [](const core::Rect &a, const core::Rect &b) {
        return a.left == b.left && a.top == b.top && a.right == b.right && a.bottom == b.bottom;
      }))
    return;
  L.clipped = true;
  L.clip = *clip;
  L.clipRects.assign(rects, rects + clip->count);
  cairo_reset_clip(L.cr);
  ClipToBand(L);
  SetUserSpace(L, clip->dx, clip->dy);
  cairo_new_path(L.cr);
  // All clockwise, so that the winding rule makes their union.
  for (const core::Rect &r : L.clipRects) cairo_rectangle(L.cr, r.left, r.top, r.right - r.left, r.bottom - r.top);
  cairo_set_fill_rule(L.cr, CAIRO_FILL_RULE_WINDING);
  cairo_clip(L.cr);
  SetUserSpace(L, op.dx, op.dy);
}

cairo_surface_t *CairoPlayer::ImageSurface(const DisplayList &list, uint32_t index) {
  if (index >= list.images.size()) return nullptr;
  const core::Image &image = list.images[index];
  if (image.kind != core::ImageKind::Pixels || !image.pixels || image.width <= 0 ||
      image.pixels->size() != static_cast<size_t>(image.width) * static_cast<size_t>(image.height))
    return nullptr;
  auto found = surfaces_.find(image.pixels.get());
  if (found != surfaces_.end()) return found->second.surface;
  // Images no longer held by the list or the core go (each surface also
  // holds its pixels).
  for (auto it = surfaces_.begin(); it != surfaces_.end();)
    if (it->second.pixels.use_count() <= 2) {
      cairo_surface_destroy(it->second.surface);
      it = surfaces_.erase(it);
    } else {
      ++it;
    }
  // The surface paints straight from the decoded pixels (rows of 4-byte
  // pixels are a stride cairo takes) and keeps them until it is gone.
  auto *pixels = new std::shared_ptr<const std::vector<uint32_t>>(image.pixels);
  cairo_surface_t *surface = cairo_image_surface_create_for_data(
      const_cast<unsigned char *>(reinterpret_cast<const unsigned char *>(image.pixels->data())), CAIRO_FORMAT_ARGB32,
      image.width, image.height, image.width * 4);
  if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS ||
      cairo_surface_set_user_data(surface, &kPixelsKey, pixels, [](void *p) {
        delete static_cast<std::shared_ptr<const std::vector<uint32_t>> *>(p);
      }) != CAIRO_STATUS_SUCCESS) {
    cairo_surface_destroy(surface);
    delete pixels;
    Warn("embedded object " + std::to_string(image.embed) + " is too large to paint");
    return nullptr;
  }
  surfaces_[image.pixels.get()] = Held{image.pixels, surface};
  return surface;
}

bool CairoPlayer::SetPaint(Lane &L, const DisplayList &list, uint32_t index) {
  if (index >= list.paints.size()) return false;
  const core::Paint &paint = list.paints[index];
  switch (paint.kind) {
  case core::PaintKind::Solid:
    cairo_set_source_rgb(L.cr, Red(paint.color), Green(paint.color), Blue(paint.color));
    return true;
  case core::PaintKind::Tile: {
    cairo_surface_t *tile = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 8, 8);
    cairo_surface_flush(tile);
    unsigned char *data = cairo_image_surface_get_data(tile);
    int stride = cairo_image_surface_get_stride(tile);
    for (int y = 0; y < 8; ++y) {
      auto *row = reinterpret_cast<uint32_t *>(data + y * stride);
      for (int x = 0; x < 8; ++x) row[x] = (paint.bits[y] & (0x80 >> x)) ? paint.on : paint.off;
    }
    cairo_surface_mark_dirty(tile);
    SetRepeatingSource(L.cr, tile);
    cairo_surface_destroy(tile);
    return true;
  }
  case core::PaintKind::ImageTile: {
    cairo_surface_t *image = ImageSurface(list, paint.image);
    if (!image) return false;
    cairo_surface_t *source = paint.inverted ? InvertedCopy(image) : cairo_surface_reference(image);
    if (!source) return false;
    SetRepeatingSource(L.cr, source);
    cairo_surface_destroy(source);
    return true;
  }
  }
  return false;
}

void CairoPlayer::BuildPath(Lane &L, const DisplayList &list, uint32_t index) {
  cairo_new_path(L.cr);
  if (index >= list.paths.size()) return;
  const core::Path &path = list.paths[index];
  if (path.first + static_cast<size_t>(path.count) > list.commands.size()) return;
  for (uint32_t i = 0; i < path.count; ++i) {
    const core::PathCommand &c = list.commands[path.first + i];
    const double *a = c.a;
    switch (c.verb) {
    case core::PathVerb::NewSubPath: cairo_new_sub_path(L.cr); break;
    case core::PathVerb::MoveTo: cairo_move_to(L.cr, a[0], a[1]); break;
    case core::PathVerb::LineTo: cairo_line_to(L.cr, a[0], a[1]); break;
    case core::PathVerb::Close: cairo_close_path(L.cr); break;
    case core::PathVerb::Rect: cairo_rectangle(L.cr, a[0], a[1], a[2], a[3]); break;
    case core::PathVerb::Arc:
      cairo_save(L.cr);
      cairo_translate(L.cr, a[0], a[1]);
      cairo_scale(L.cr, a[2], a[3]);
      if (c.flags & core::kArcFromCentre) cairo_move_to(L.cr, 0, 0);
      if (c.flags & core::kArcNegative) cairo_arc_negative(L.cr, 0, 0, 1, a[4], a[5]);
      else cairo_arc(L.cr, 0, 0, 1, a[4], a[5]);
      cairo_restore(L.cr);
      break;
    }
  }
}

void CairoPlayer::Play(const DisplayList &list, size_t from, size_t to, core::ImageOutcome *outcome) {
  if (!cr_) return;
  to = std::min(to, list.ops.size());
  // Runs of ops without a placed image may be played band by band at once;
  // an image is decoded and painted on the whole page.
  for (size_t i = from; i < to && !stopped_;) {
    size_t end = i;
    while (end < to && list.ops[end].kind != OpKind::Image) ++end;
    if (end > i) PlayRun(list, i, end);
    if (end < to && !stopped_) PlayRange(main_, list, end, end + 1, outcome);
    i = end + 1;
  }
}

// Whether a band paints what the page paints, to the bit, for an op: solid
// fills and strokes over the page. cairo's coverage of an edge is the same
// in every band (the bands share the page's device space); a pattern's
// samples, a group's combination and glyphs may come out a level or a
// phase otherwise where the part of the object a band composites begins
// elsewhere, so those are played on the whole page.
bool CairoPlayer::BandSafe(const DisplayList &list, const Op &op) {
  if (op.kind != OpKind::Fill && op.kind != OpKind::Stroke && op.kind != OpKind::PaintPage) return false;
  return op.paint < list.paints.size() && list.paints[op.paint].kind == core::PaintKind::Solid;
}

void CairoPlayer::PlayRange(Lane &L, const DisplayList &list, size_t from, size_t to, core::ImageOutcome *outcome) {
  for (size_t i = from; i < to && !stopped_; ++i) {
    const Op &op = list.ops[i];
    // A band passes over the objects that lie wholly above or below it.
    if (L.rows > 0 && !rowsOf_.empty()) {
      const std::pair<double, double> &rows = rowsOf_[i - from];
      if (rows.second < L.top || rows.first > L.top + L.rows) {
        if (op.kind == OpKind::GroupBegin)
          while (i + 1 < to && list.ops[i + 1].kind != OpKind::GroupEnd) ++i;
        continue;
      }
    }
    if (op.kind != OpKind::GroupBegin) {
      PlayOne(L, list, op, outcome);
      continue;
    }
    size_t end = i + 1;
    while (end < to && list.ops[end].kind != OpKind::GroupEnd) ++end;
    Apply(L, list, op);
    core::Group group = op.group < list.groups.size() ? list.groups[op.group] : core::Group{};
    Inked(L, Operator(group.blend), Box{group.box.left, group.box.top, group.box.right, group.box.bottom}, [&] {
      for (size_t k = i + 1; k < end; ++k) PlayOne(L, list, list.ops[k], outcome);
    });
    i = end;
  }
}

// A pixel page of several bands plays a long run in all of them at once,
// each band its own context on its rows of the page: every band draws every
// op, and cairo passes over what falls outside it.
void CairoPlayer::PlayRun(const DisplayList &list, size_t from, size_t to) {
  if (lanes_.size() < 2 || to - from < kParallelOps) {
    PlayRange(main_, list, from, to, nullptr);
    return;
  }
  // Long stretches of ops the bands paint as the page does go to the bands;
  // the rest is played on the whole page.
  for (size_t i = from; i < to;) {
    size_t end = i;
    while (end < to && BandSafe(list, list.ops[end])) ++end;
    if (end - i >= kParallelOps) {
      PlayBands(list, i, end);
    } else {
      // Up to the next long stretch.
      size_t next = end;
      while (next < to) {
        size_t run = next;
        while (run < to && BandSafe(list, list.ops[run])) ++run;
        if (run - next >= kParallelOps) break;
        next = run == next ? next + 1 : run;
      }
      end = next;
      PlayRange(main_, list, i, end, nullptr);
    }
    i = end;
  }
}

void CairoPlayer::PlayBands(const DisplayList &list, size_t from, size_t to) {
  bandedOps_ += to - from;
  // The page rows each op may reach.
  rowsOf_.resize(to - from);
  for (size_t i = from; i < to; ++i) rowsOf_[i - from] = RowsOf(list, i);
  cairo_surface_flush(surface_);
  std::vector<std::thread> workers;
  // A band whose thread cannot be started is played here, after the first.
  std::vector<size_t> here{0};
  for (size_t k = 1; k < lanes_.size(); ++k) {
    try {
      workers.emplace_back([this, &list, from, to, k] { PlayRange(*lanes_[k], list, from, to, nullptr); });
    } catch (const std::system_error &) {
      here.push_back(k);
    }
  }
  for (size_t k : here) PlayRange(*lanes_[k], list, from, to, nullptr);
  for (std::thread &w : workers) w.join();
  for (auto &lane : lanes_) cairo_surface_flush(lane->surface);
  cairo_surface_mark_dirty(surface_);
  rowsOf_.clear();
}

// The page rows (first, last, in pixels) that op `i` may paint, with a
// margin for smoothed edges; everything for an op of unknown reach.
std::pair<double, double> CairoPlayer::RowsOf(const DisplayList &list, size_t i) const {
  constexpr std::pair<double, double> kAll{-1e300, 1e300};
  const Op &op = list.ops[i];
  double top = 1e300, bottom = -1e300, reach = 0;
  auto take = [&](double y) {
    top = std::min(top, y);
    bottom = std::max(bottom, y);
  };
  switch (op.kind) {
  case OpKind::GroupBegin: {
    if (op.group >= list.groups.size()) return kAll;
    const core::Rect &box = list.groups[op.group].box;
    take(box.top);
    take(box.bottom);
    break;
  }
  case OpKind::Fill:
  case OpKind::Stroke: {
    if (op.path >= list.paths.size()) return kAll;
    const core::Path &path = list.paths[op.path];
    if (path.first + static_cast<size_t>(path.count) > list.commands.size()) return kAll;
    for (uint32_t k = 0; k < path.count; ++k) {
      const core::PathCommand &c = list.commands[path.first + k];
      switch (c.verb) {
      case core::PathVerb::MoveTo:
      case core::PathVerb::LineTo: take(c.a[1]); break;
      case core::PathVerb::Rect: take(c.a[1]), take(c.a[1] + c.a[3]); break;
      case core::PathVerb::Arc: take(c.a[1] - std::abs(c.a[3])), take(c.a[1] + std::abs(c.a[3])); break;
      default: break;
      }
    }
    // A stroke's mitred corners reach at most ten pen sizes out.
    if (op.kind == OpKind::Stroke) reach = 10 * std::max(std::abs(op.penWidth), std::abs(op.penHeight)) + 1;
    break;
  }
  case OpKind::GroupEnd: return kAll;
  default: return kAll; // the page, text
  }
  if (!(top <= bottom)) return kAll;
  double a = (top - reach + op.dy) * scaleY_, b = (bottom + reach + op.dy) * scaleY_;
  if (!std::isfinite(a) || !std::isfinite(b)) return kAll;
  return {std::min(a, b) - 2, std::max(a, b) + 2};
}

void CairoPlayer::PlayOne(Lane &L, const DisplayList &list, const Op &op, core::ImageOutcome *outcome) {
  switch (op.kind) {
  case OpKind::Page:
  case OpKind::GroupBegin:
  case OpKind::GroupEnd: return;
  case OpKind::PaintPage:
    Apply(L, list, op);
    if (SetPaint(L, list, op.paint)) cairo_paint(L.cr);
    return;
  case OpKind::Fill:
    Apply(L, list, op);
    if (!SetPaint(L, list, op.paint)) return;
    BuildPath(L, list, op.path);
    cairo_set_fill_rule(L.cr, op.fillRule == core::FillRule::EvenOdd ? CAIRO_FILL_RULE_EVEN_ODD : CAIRO_FILL_RULE_WINDING);
    cairo_fill(L.cr);
    return;
  case OpKind::Stroke:
    Apply(L, list, op);
    if (!SetPaint(L, list, op.paint)) return;
    BuildPath(L, list, op.path);
    // The pen is w by h: stroke a path of width 1 in a space stretched by
    // the pen's size.
    cairo_save(L.cr);
    cairo_scale(L.cr, op.penWidth, op.penHeight);
    cairo_set_line_width(L.cr, 1);
    cairo_set_line_join(L.cr, CAIRO_LINE_JOIN_MITER);
    cairo_set_line_cap(L.cr, CAIRO_LINE_CAP_BUTT);
    cairo_stroke(L.cr);
    cairo_restore(L.cr);
    cairo_new_path(L.cr);
    return;
  case OpKind::Text:
    if (op.text >= list.runs.size()) return;
    Apply(L, list, op);
    PaintRun(L, list, list.runs[op.text]);
    return;
  case OpKind::Image:
    Apply(L, list, op);
    PlayImage(list, op, outcome);
    return;
  }
}

// Operations other than copying paint the object into a group first and
// then combine the group with the page once. Where the group is
// transparent the page stays as it was, so a group over the object's box,
// widened to whole pixels, combines the same pixels as one over the page.
void CairoPlayer::Inked(Lane &L, cairo_operator_t op, const Box &box, const std::function<void()> &draw) {
  if (op == CAIRO_OPERATOR_OVER) {
    draw();
    return;
  }
  auto combine = [&] {
    cairo_push_group(L.cr);
    draw();
    cairo_pop_group_to_source(L.cr);
    cairo_set_operator(L.cr, op);
    cairo_paint(L.cr);
    cairo_set_operator(L.cr, CAIRO_OPERATOR_OVER);
  };
  if (cairo_surface_get_type(L.surface) != CAIRO_SURFACE_TYPE_IMAGE) {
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
  // The box and the clip in pixels: the group covers only the object's
  // box, a strip of at most kInkStripBytes at a time.
  double dsx = 1, dsy = 1;
  cairo_surface_get_device_scale(L.surface, &dsx, &dsy);
  double bx0 = box.left, by0 = box.top, bx1 = box.right, by1 = box.bottom;
  cairo_user_to_device(L.cr, &bx0, &by0);
  cairo_user_to_device(L.cr, &bx1, &by1);
  double cx0, cy0, cx1, cy1;
  cairo_clip_extents(L.cr, &cx0, &cy0, &cx1, &cy1);
  cairo_user_to_device(L.cr, &cx0, &cy0);
  cairo_user_to_device(L.cr, &cx1, &cy1);
  double pageWidth = cairo_image_surface_get_width(surface_), pageHeight = cairo_image_surface_get_height(surface_);
  double left = std::floor(std::max({std::min(bx0, bx1) * dsx, std::min(cx0, cx1) * dsx, 0.0}));
  double right = std::ceil(std::min({std::max(bx0, bx1) * dsx, std::max(cx0, cx1) * dsx, pageWidth}));
  double top = std::floor(std::max({std::min(by0, by1) * dsy, std::min(cy0, cy1) * dsy, 0.0}));
  double bottom = std::ceil(std::min({std::max(by0, by1) * dsy, std::max(cy0, cy1) * dsy, pageHeight}));
  if (!(right > left) || !(bottom > top)) return;
  double rows = std::max(1.0, std::floor(static_cast<double>(kInkStripBytes) / (4 * (right - left))));
  cairo_matrix_t user;
  cairo_get_matrix(L.cr, &user);
  for (double y = top; y < bottom; y += rows) {
    cairo_save(L.cr);
    cairo_identity_matrix(L.cr);
    cairo_new_path(L.cr);
    cairo_rectangle(L.cr, left / dsx, y / dsy, (right - left) / dsx, std::min(rows, bottom - y) / dsy);
    cairo_clip(L.cr);
    cairo_set_matrix(L.cr, &user);
    combine();
    cairo_restore(L.cr);
  }
}

void CairoPlayer::PaintRun(Lane &L, const DisplayList &list, const core::TextRun &run) {
  const std::string text = list.String(run.text);
  const std::string family = list.String(run.face);
  double size = run.size;
  double baseline = run.baseline;
  cairo_save(L.cr);
  cairo_select_font_face(L.cr, family.c_str(),
                         (run.style & core::kTextItalic) ? CAIRO_FONT_SLANT_ITALIC : CAIRO_FONT_SLANT_NORMAL,
                         (run.style & core::kTextBold) ? CAIRO_FONT_WEIGHT_BOLD : CAIRO_FONT_WEIGHT_NORMAL);
  cairo_set_font_size(L.cr, size);
  // The run's words one by one, so that every space gets the space extra.
  std::vector<std::string> pieces;
  double width = 0;
  for (uint32_t i = 0; i < run.pieceCount && run.firstPiece + static_cast<size_t>(i) < list.pieces.size(); ++i) {
    const core::TextPiece &p = list.pieces[run.firstPiece + i];
    std::string piece = p.offset <= text.size() ? text.substr(p.offset, p.length) : std::string();
    if (!piece.empty()) {
      cairo_text_extents_t ext;
      cairo_text_extents(L.cr, piece.c_str(), &ext);
      width += ext.x_advance;
    }
    if (i + 1 < run.pieceCount) width += run.spaceExtra;
    pieces.push_back(std::move(piece));
  }
  if (run.maxWidth > 0 && width > run.maxWidth) {
    cairo_translate(L.cr, run.x, 0);
    cairo_scale(L.cr, run.maxWidth / width, 1);
    cairo_translate(L.cr, -run.x, 0);
  }
  cairo_set_source_rgb(L.cr, Red(run.color), Green(run.color), Blue(run.color));
  cairo_new_path(L.cr);
  double x = run.x;
  for (size_t i = 0; i < pieces.size(); ++i) {
    const std::string &piece = pieces[i];
    if (!piece.empty()) {
      cairo_text_extents_t ext;
      cairo_text_extents(L.cr, piece.c_str(), &ext);
      cairo_move_to(L.cr, x, baseline);
      if (run.style & core::kTextOutline) {
        cairo_text_path(L.cr, piece.c_str());
        cairo_set_line_width(L.cr, std::max(0.5, size / 24));
        cairo_stroke(L.cr);
      } else {
        if (run.style & core::kTextShadow) {
          cairo_move_to(L.cr, x + std::max(1.0, size / 16), baseline + std::max(1.0, size / 16));
          cairo_show_text(L.cr, piece.c_str());
          cairo_move_to(L.cr, x, baseline);
        }
        cairo_show_text(L.cr, piece.c_str());
      }
      x += ext.x_advance;
    }
    if (i + 1 < pieces.size()) x += run.spaceExtra;
  }
  if (run.style & core::kTextUnderline) {
    double thickness = std::max(1.0, size / 14);
    cairo_new_path(L.cr);
    cairo_rectangle(L.cr, run.x, baseline + std::max(1.0, size / 10), x - run.x, thickness);
    cairo_fill(L.cr);
  }
  cairo_new_path(L.cr);
  cairo_restore(L.cr);
}

// --- placed images ---

void CairoPlayer::PlayImage(const DisplayList &list, const Op &op, core::ImageOutcome *outcome) {
  core::ImageOutcome local;
  core::ImageOutcome &out = outcome ? *outcome : local;
  out = core::ImageOutcome{};
  if (op.image >= list.images.size()) return;
  const core::Image &image = list.images[op.image];
  if (image.kind != core::ImageKind::Streamed || image.embed >= list.embeds.size() || !images_) {
    out.error = "no decoder";
    return;
  }
  PlacedBands placed(this, op.rect.left, op.rect.top, op.rect.right - op.rect.left, op.rect.bottom - op.rect.top);
  out.decoded = images_(list.embeds[image.embed], &placed, &out.error);
  // What came is painted, whether or not the decoding went to its end.
  if (placed.begun && !stopped_) FinishPlaced(&placed);
  out.begun = placed.begun;
  out.height = placed.imageHeight;
  out.heldRows = placed.heldRows;
  out.overBudget = placed.overBudget;
}

uint64_t CairoPlayer::PageBytes() const {
  if (!surface_ || cairo_surface_get_type(surface_) != CAIRO_SURFACE_TYPE_IMAGE) return 0;
  return static_cast<uint64_t>(cairo_image_surface_get_stride(surface_)) *
         static_cast<uint64_t>(cairo_image_surface_get_height(surface_));
}

bool CairoPlayer::Reserve(uint64_t bytes, const std::string &what, std::string *error) {
  return WithinBudget(bytes, what, error);
}

bool CairoPlayer::WithinBudget(uint64_t more, const std::string &what, std::string *error) {
  if (budget_ == 0) return true;
  uint64_t held = held_ + (heldElsewhere_ ? heldElsewhere_() : 0);
  uint64_t need = PageBytes() + kWorkingSetBytes + held + more;
  if (need <= budget_) return true;
  *error = OverBudget(budget_, what, static_cast<double>(need),
                      " with the page's " + Megabytes(static_cast<double>(PageBytes() + held)) +
                          " and the working set's " + Megabytes(static_cast<double>(kWorkingSetBytes)));
  failure_ = *error;
  failureStatus_ = PICTRENDER_ERROR_TOO_LARGE;
  stopped_ = true;
  return false;
}

bool CairoPlayer::PaintBand(const PlacedBands &placed, int32_t y, int32_t rows, int32_t from, const uint32_t *pixels,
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

void CairoPlayer::BeginPlaced(PlacedBands *placed) {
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

void CairoPlayer::PaintReduced(PlacedBands *placed) {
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

bool CairoPlayer::KeepWholeRow(PlacedBands *placed, const uint32_t *row, std::string *error) {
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
  if (placed->wholeRows > 0 && static_cast<uint64_t>(placed->wholeRows + 1) * rowPixels * 4 > kPieceBytes)
    PaintWhole(placed);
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

void CairoPlayer::FinishPlaced(PlacedBands *placed) {
  if (placed->reducer) {
    placed->reducer->Finish(placed->heldRows);
    PaintReduced(placed);
    placed->reducer.reset();
    return;
  }
  if (placed->whole) PaintWhole(placed);
}

void CairoPlayer::PaintWhole(PlacedBands *placed) {
  if (placed->wholeRows == 0) return;
  int32_t iw = placed->imageWidth, rows = placed->wholeRows, first = placed->wholeFirst;
  // The image paints straight from the kept rows (4-byte pixels make a
  // stride cairo takes) and owns them from here on.
  cairo_surface_t *image = cairo_image_surface_create_for_data(reinterpret_cast<unsigned char *>(placed->wholePixels),
                                                               CAIRO_FORMAT_ARGB32, iw, rows, iw * 4);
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

bool CairoPlayer::Finish(std::string *error) {
  lanes_.clear();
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
