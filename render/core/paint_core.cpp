// The paint core: each host routine call of a drawing section, made into
// the operations of a display list. Coordinates are QuickDraw's, 72 to the
// inch; the page is the frame of the drawing header.
#include "core/paint_core.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/text.h"
#include "outcome.h"

namespace pfrender::core {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr size_t kMaxPolyPoints = 1u << 22;
constexpr int32_t kFarAway = 1 << 20;
constexpr int32_t kMaxPen = 65535;

uint32_t Argb(uint32_t c) { return 0xFF000000u | (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }
uint32_t Rgb(uint32_t c) { return (c & 0xFF) << 16 | (c & 0xFF00) | ((c >> 16) & 0xFF); }

double Cross(double ox, double oy, double ax, double ay, double bx, double by) {
  return (ax - ox) * (by - oy) - (ay - oy) * (bx - ox);
}

// Collects a pixel pattern's image whole; rows that never come stay
// transparent.
class WholeImage : public ImageBands {
public:
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;

  bool Begin(int32_t w, int32_t h, std::string *error) override {
    if (w <= 0 || h <= 0) {
      *error = "the image has no pixels";
      return false;
    }
    uint64_t bytes = static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4;
    if (bytes > kPatternCacheBytes) {
      *error = "a pattern of " + std::to_string(w) + " x " + std::to_string(h) + " pixels is too large to keep";
      return false;
    }
    width = w;
    height = h;
    pixels.assign(static_cast<size_t>(bytes / 4), 0);
    return true;
  }

  bool Band(int32_t y, int32_t rows, const uint32_t *band, size_t stride, std::string *) override {
    for (int32_t r = 0; r < rows; ++r)
      if (y + r >= 0 && y + r < height)
        std::memcpy(pixels.data() + static_cast<size_t>(y + r) * static_cast<size_t>(width),
                    reinterpret_cast<const unsigned char *>(band) + static_cast<size_t>(r) * stride,
                    static_cast<size_t>(width) * 4);
    return true;
  }
};

// What a paging read learns of a placed image while the list keeps it: its
// size and the rows its data holds, the pixels left for the player.
class ProbeBands : public ImageBands {
public:
  explicit ProbeBands(Player *player) : player_(player) {}
  bool Reserve(uint64_t bytes, std::string *error) override {
    if (player_->Reserve(bytes, "decoding an image of " + Megabytes(static_cast<double>(bytes)), error)) return true;
    overBudget = true;
    return false;
  }
  bool Begin(int32_t w, int32_t h, std::string *error) override {
    if (w <= 0 || h <= 0) {
      *error = "the image has no pixels";
      return false;
    }
    width = w;
    height = heldRows = h;
    begun = true;
    return true;
  }
  void Cut(int32_t rows) override { heldRows = std::clamp(rows, 0, height); }
  bool Band(int32_t, int32_t, const uint32_t *, size_t, std::string *) override { return true; }

  Player *player_;
  int32_t width = 0, height = 0, heldRows = 0;
  bool begun = false, overBudget = false;
};

} // namespace

PaintCore::PaintCore(Player *player, BandDecoder decoder) : player_(player), decoder_(std::move(decoder)) {}

void PaintCore::Warn(const std::string &message) {
  if (warnings_.size() < 20 && std::find(warnings_.begin(), warnings_.end(), message) == warnings_.end())
    warnings_.push_back(message);
}

// --- recording ---

Op PaintCore::NewOp(OpKind kind) {
  Op op;
  op.kind = kind;
  op.clip = CurrentClip();
  op.dx = -static_cast<double>(frameLeft_) + originX_;
  op.dy = -static_cast<double>(frameTop_) + originY_;
  return op;
}

uint32_t PaintCore::CurrentClip() {
  if (!clipped_) return 0;
  if (clipIndex_ == 0 || clipIndex_ >= list_.clips.size()) {
    Clip clip = clipDef_;
    clip.first = static_cast<uint32_t>(list_.rects.size());
    clip.count = static_cast<uint32_t>(clipDefRects_.size());
    list_.rects.insert(list_.rects.end(), clipDefRects_.begin(), clipDefRects_.end());
    clipIndex_ = static_cast<uint32_t>(list_.clips.size());
    list_.clips.push_back(clip);
  }
  return clipIndex_;
}

uint32_t PaintCore::AddPaint(const Paint &paint) {
  // Objects painted alike share the paint recorded last.
  if (!list_.paints.empty()) {
    const Paint &last = list_.paints.back();
    if (last.kind == paint.kind && last.inverted == paint.inverted && last.color == paint.color && last.on == paint.on &&
        last.off == paint.off && last.image == paint.image && std::memcmp(last.bits, paint.bits, sizeof last.bits) == 0)
      return static_cast<uint32_t>(list_.paints.size() - 1);
  }
  list_.paints.push_back(paint);
  return static_cast<uint32_t>(list_.paints.size() - 1);
}

void PaintCore::Cmd(PathVerb verb, std::initializer_list<double> args, uint8_t flags) {
  PathCommand c;
  c.verb = verb;
  c.flags = flags;
  size_t i = 0;
  for (double a : args) c.a[i++] = a;
  list_.commands.push_back(c);
}

uint32_t PaintCore::PathEnd() {
  list_.paths.push_back(Path{static_cast<uint32_t>(pathStart_), static_cast<uint32_t>(list_.commands.size() - pathStart_)});
  return static_cast<uint32_t>(list_.paths.size() - 1);
}

void PaintCore::Emit(size_t start, ImageOutcome *outcome) {
  (void)start;
  if (retain_) return;
  if (!outcome && list_.ops.size() - base_.ops < player_->batchOps()) return;
  PlayGathered(outcome);
}

void PaintCore::PlayGathered(ImageOutcome *outcome) {
  if (list_.ops.size() > base_.ops) player_->Play(list_, base_.ops, list_.ops.size(), outcome);
  list_.Truncate(base_);
}

uint64_t PaintCore::ListBytes() const {
  return list_.ops.capacity() * sizeof(Op) + list_.paints.capacity() * sizeof(Paint) +
         list_.commands.capacity() * sizeof(PathCommand) + list_.paths.capacity() * sizeof(Path) +
         list_.clips.capacity() * sizeof(Clip) + list_.rects.capacity() * sizeof(Rect) +
         list_.runs.capacity() * sizeof(TextRun) + list_.pieces.capacity() * sizeof(TextPiece) +
         list_.chars.capacity() + list_.images.capacity() * sizeof(Image) + list_.embeds.capacity() * sizeof(Embed) +
         list_.groups.capacity() * sizeof(Group);
}

void PaintCore::Mark() {
  if (!started_) return;
  retain_ = true;
  // What came before the mark stays: once enough is gathered it is played.
  if (!player_->stopped() && list_.ops.size() - base_.ops >= player_->batchOps()) PlayGathered(nullptr);
  kept_.at = list_.Position();
  kept_.inPoly = inPoly_;
  kept_.polyKind = polyKind_;
  kept_.polyPoints = polyPoints_;
  kept_.quickTimeShown = quickTimeShown_;
  kept_.hasPendingRun = hasPendingRun_;
  kept_.pendingRun = pendingRun_;
  kept_.valid = true;
}

void PaintCore::Rewind() {
  if (!kept_.valid || !started_) return;
  list_.Truncate(kept_.at);
  if (clipIndex_ >= list_.clips.size()) clipIndex_ = 0;
  for (auto &[index, decoded] : decoded_)
    if (decoded.entry != SIZE_MAX && decoded.entry >= list_.images.size()) decoded.entry = SIZE_MAX;
  inPoly_ = kept_.inPoly;
  polyKind_ = kept_.polyKind;
  polyPoints_ = kept_.polyPoints;
  quickTimeShown_ = kept_.quickTimeShown;
  hasPendingRun_ = kept_.hasPendingRun;
  pendingRun_ = kept_.pendingRun;
  kept_.valid = false;
}

bool PaintCore::StreamImage(const Embed &embed, ImageBands *bands, std::string *error) const {
  auto object = embeds_.find(embed.index);
  if (object == embeds_.end() || !decoder_) {
    *error = "no decoder";
    return false;
  }
  pfhost::EmbeddedObject o = object->second;
  o.tag = embed.tag, o.start = embed.start, o.length = embed.length, o.fileType = embed.fileType;
  o.width = embed.width, o.height = embed.height;
  return decoder_(o, bands, error);
}

// --- events ---

void PaintCore::OnEvent(const pfhost::Event &e) {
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
      pfhost::EmbeddedObject &o = embeds_[embedOpen_];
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
  if (!started_ || player_->stopped()) return; // nothing is drawn before the page, nor after a stop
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
      uint8_t bit = 0;
      switch (e.args[1]) {
      case PF_TEXT_BOLD: bit = kTextBold; break;
      case PF_TEXT_ITALIC: bit = kTextItalic; break;
      case PF_TEXT_UNDERLINE: bit = kTextUnderline; break;
      case PF_TEXT_OUTLINE: bit = kTextOutline; break;
      case PF_TEXT_SHADOW: bit = kTextShadow; break;
      default: break;
      }
      textStyle_ = static_cast<uint8_t>(e.args[2] != 0 ? textStyle_ | bit : textStyle_ & ~bit);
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

void PaintCore::BeginPage(const pfhost::Event &e) {
  if (started_ || !list_.ops.empty() || e.record.size() < sizeof(DrawingHeaderRecord)) return;
  DrawingHeaderRecord h;
  std::memcpy(&h, e.record.data(), sizeof h);
  frameLeft_ = h.frameLeft;
  frameTop_ = h.frameTop;
  PageInfo &page = list_.page;
  page.frameLeft = h.frameLeft, page.frameTop = h.frameTop, page.frameRight = h.frameRight,
  page.frameBottom = h.frameBottom;
  if (h.unitsPerInchX > 0 && h.unitsPerInchY > 0) {
    page.unitsPerInchX = h.unitsPerInchX;
    page.unitsPerInchY = h.unitsPerInchY;
  }
  list_.ops.push_back(NewOp(OpKind::Page));
  if (!player_->BeginPage(list_)) {
    list_.ops.clear();
    return;
  }
  started_ = true;
  // The page: the host's colour, or the header's colour and then its
  // background brush.
  if (!transparentPage_) {
    Paint paint;
    paint.color = Rgb(pageColorSet_ ? pageColor_ : static_cast<uint32_t>(h.color));
    Op op = NewOp(OpKind::PaintPage);
    op.paint = AddPaint(paint);
    list_.ops.push_back(op);
    Brush background{h.backgroundBrush.style, static_cast<uint32_t>(h.backgroundBrush.color), h.backgroundBrush.handle};
    if (!pageColorSet_ && BrushPaint(background, false, &paint)) {
      op.paint = AddPaint(paint);
      list_.ops.push_back(op);
    }
  }
  player_->Play(list_, 0, list_.ops.size());
  // A straight read keeps the page op only.
  list_.ops.resize(1);
  list_.paints.clear();
  list_.images.clear();
  base_ = list_.Position();
}

void PaintCore::DrawAttr(const pfhost::Event &e) {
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
      // held within reach they do so without overflowing.
      originX_ = std::clamp(e.RecordInt(4), -kFarAway, kFarAway);
      originY_ = std::clamp(e.RecordInt(5), -kFarAway, kFarAway);
    }
    break;
  case DrawAttrClipMode:
    if (n >= 1 && e.RecordInt(0) == 0) {
      clipped_ = false;
      clipIndex_ = 0;
    }
    break;
  default: break;
  }
}

void PaintCore::DrawObject(const pfhost::Event &e) {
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
  case DrawObjClipEnd: ClipEnd(); break;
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

// --- raster operations and paints ---

bool PaintCore::Ink(Blend *blend, bool pixelSource) const {
  if (int mode = PatternMode(); mode >= 0) {
    // One-bit patterns are painted as tiles whose bits that leave the page
    // are transparent; pixel patterns combine their pixels with the page.
    switch (mode & 3) {
    case 1: *blend = pixelSource ? Blend::Multiply : Blend::Over; break;
    case 2: *blend = Blend::Difference; break;
    case 3: *blend = pixelSource ? Blend::Lighten : Blend::Over; break;
    default: *blend = Blend::Over; break;
    }
    return true;
  }
  switch (rop_) {
  case PF_ROP_XOR_PEN:
  case PF_ROP_NOT_XOR_PEN:
  case PF_ROP_NOT: *blend = Blend::Difference; return true;
  case PF_ROP_MASK_PEN:
  case 3: *blend = Blend::Multiply; return true; // mask pen, mask not pen
  case 12:
  case 15: *blend = Blend::Lighten; return true; // merge not pen, merge pen
  case 11: return false;                          // leave the destination
  default: *blend = Blend::Over; return true;
  }
}

uint32_t PaintCore::InkColor(uint32_t color) const {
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

int PaintCore::PatternMode() const {
  return rop_ >= PF_ROP_PAT_COPY && rop_ <= PF_ROP_NOT_PAT_BIC ? rop_ - PF_ROP_PAT_COPY : -1;
}

bool PaintCore::PatternBits(int32_t handle, uint8_t bits[8]) const {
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

bool PaintCore::PenPatterned() const {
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

bool PaintCore::PenPaint(Paint *paint) {
  if (PenPatterned()) return BrushPaint(penPattern_, true, paint);
  if (PatternMode() > 0) return ModePaint(Brush{PF_BRUSH_SOLID, pen_.color, 0}, paint);
  *paint = Paint{};
  paint->color = Rgb(InkColor(pen_.color));
  return true;
}

// QuickDraw's pattern modes: where the pattern's bit (inverted for the
// notPat forms) is 1, copy and or paint the foreground colour, xor inverts
// the page and bic paints the background colour; where it is 0, copy paints
// the background colour and the others leave the page. A pixel pattern's
// pixels are combined with the page as colour QuickDraw combined direct
// pixels, black standing for all bits set: or keeps the darker of each
// channel pair (page and pattern), bic the lighter of page and inverted
// pattern, xor their difference from the inverted pattern.
bool PaintCore::ModePaint(const Brush &brush, Paint *paint) {
  const int mode = PatternMode();
  const bool inverted = (mode & 4) != 0;
  const int kind = mode & 3;
  *paint = Paint{};
  if (brush.style == PF_BRUSH_HOLLOW) return false;
  if (brush.style == PF_BRUSH_PIXEL_PATTERN) {
    uint32_t image;
    if (PatternImage(static_cast<uint32_t>(brush.handle), &image)) {
      paint->kind = PaintKind::ImageTile;
      paint->image = image;
      paint->inverted = (kind <= 1 ? inverted : !inverted) ? 1 : 0;
      return true;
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
    paint->color = uniform & 0x00FFFFFF;
    return true;
  }
  paint->kind = PaintKind::Tile;
  std::memcpy(paint->bits, bits, sizeof bits);
  paint->on = on;
  paint->off = off;
  return true;
}

bool PaintCore::BrushPaint(const Brush &brush, bool applyRop, Paint *paint) {
  if (applyRop && PatternMode() > 0) return ModePaint(brush, paint);
  auto ink = [&](uint32_t c) { return applyRop ? InkColor(c) : c & 0x00FFFFFF; };
  *paint = Paint{};
  switch (brush.style) {
  case PF_BRUSH_HOLLOW: return false;
  case PF_BRUSH_PATTERN: {
    uint8_t bits[8];
    if (!PatternBits(brush.handle, bits)) break; // an unknown handle paints solid
    paint->kind = PaintKind::Tile;
    std::memcpy(paint->bits, bits, sizeof bits);
    paint->on = Argb(ink(brush.color));
    paint->off = Argb(ink(backColor_));
    return true;
  }
  case PF_BRUSH_PIXEL_PATTERN: {
    uint32_t image;
    if (!PatternImage(static_cast<uint32_t>(brush.handle), &image)) break; // the brush colour stands in
    if (applyRop && rop_ != PF_ROP_COPY_PEN && rop_ != PF_ROP_PAT_COPY) break;
    paint->kind = PaintKind::ImageTile;
    paint->image = image;
    return true;
  }
  default: break;
  }
  paint->color = Rgb(ink(brush.color));
  return true;
}

bool PaintCore::PatternImage(uint32_t index, uint32_t *image) {
  auto cached = decoded_.find(index);
  if (cached == decoded_.end()) {
    Decoded decoded;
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
      } else if (whole.width > 0) {
        uint64_t bytes = static_cast<uint64_t>(whole.pixels.size()) * 4;
        // The patterns kept stay within their share of the working set: when
        // this one would pass it, the others go (and are decoded again if
        // they are used again).
        if (decodedBytes_ + bytes > kPatternCacheBytes) {
          decoded_.clear();
          decodedBytes_ = 0;
        }
        decoded.width = whole.width;
        decoded.height = whole.height;
        decoded.pixels = std::make_shared<const std::vector<uint32_t>>(std::move(whole.pixels));
        decodedBytes_ += bytes;
      }
    }
    cached = decoded_.emplace(index, std::move(decoded)).first;
  }
  Decoded &decoded = cached->second;
  if (!decoded.pixels) return false;
  if (decoded.entry == SIZE_MAX || decoded.entry >= list_.images.size() ||
      list_.images[decoded.entry].pixels != decoded.pixels) {
    Image entry;
    entry.kind = ImageKind::Pixels;
    entry.width = decoded.width;
    entry.height = entry.heldRows = decoded.height;
    entry.embed = index;
    entry.pixels = decoded.pixels;
    decoded.entry = list_.images.size();
    list_.images.push_back(std::move(entry));
  }
  *image = static_cast<uint32_t>(decoded.entry);
  return true;
}

void PaintCore::DropDecoded(uint32_t index) {
  auto old = decoded_.find(index);
  if (old == decoded_.end()) return;
  if (old->second.pixels)
    decodedBytes_ -= std::min<uint64_t>(decodedBytes_, static_cast<uint64_t>(old->second.pixels->size()) * 4);
  decoded_.erase(old);
}

// --- paths ---

// An ellipse inscribed in the box, as its own subpath.
void PaintCore::EllipsePath(double l, double t, double r, double b) {
  double rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  Cmd(PathVerb::NewSubPath, {});
  Cmd(PathVerb::Arc, {l + rx, t + ry, rx, ry, 0, 2 * kPi});
  Cmd(PathVerb::Close, {});
}

// A rectangle with elliptical corners whose diameters are ow and oh.
void PaintCore::RoundRectPath(double l, double t, double r, double b, double ow, double oh) {
  double rx = std::clamp(ow, 0.0, r - l) / 2, ry = std::clamp(oh, 0.0, b - t) / 2;
  if (rx <= 0 || ry <= 0) {
    Cmd(PathVerb::Rect, {l, t, r - l, b - t});
    return;
  }
  Cmd(PathVerb::NewSubPath, {});
  Cmd(PathVerb::Arc, {r - rx, t + ry, rx, ry, -kPi / 2, -kPi / 2 + kPi / 2});
  Cmd(PathVerb::Arc, {r - rx, b - ry, rx, ry, 0, kPi / 2});
  Cmd(PathVerb::Arc, {l + rx, b - ry, rx, ry, kPi / 2, kPi / 2 + kPi / 2});
  Cmd(PathVerb::Arc, {l + rx, t + ry, rx, ry, kPi, kPi + kPi / 2});
  Cmd(PathVerb::Close, {});
}

// The part of an ellipse from angle a1 counterclockwise to a2 (radians,
// counterclockwise from 3 o'clock with y growing downward).
void PaintCore::ArcPath(double l, double t, double r, double b, double a1, double a2, bool pie) {
  double rx = (r - l) / 2, ry = (b - t) / 2;
  if (rx <= 0 || ry <= 0) return;
  Cmd(PathVerb::NewSubPath, {});
  Cmd(PathVerb::Arc, {l + rx, t + ry, rx, ry, -a1, -a2}, static_cast<uint8_t>(kArcNegative | (pie ? kArcFromCentre : 0)));
  if (pie) Cmd(PathVerb::Close, {});
}

void PaintCore::AddSegmentHull(Point a, Point b, double w, double h) {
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
  Cmd(PathVerb::MoveTo, {hull[0].x, hull[0].y});
  for (int i = 1; i < k - 1; ++i) Cmd(PathVerb::LineTo, {hull[i].x, hull[i].y});
  Cmd(PathVerb::Close, {});
}

// --- shapes ---

// Operations other than copying paint the object into a group (brush and
// pen as the object shows them), combined with the page once, so that the
// pen's pixels are not combined twice.
void PaintCore::PaintShape(const PathFn &fill, const std::function<bool(double, double)> &frame, bool closed,
                           const Box &shape) {
  Blend blend;
  bool pixelSource = (closed && brush_.style == PF_BRUSH_PIXEL_PATTERN) || (PenVisible() && PenPixelPatterned());
  if (!Ink(&blend, pixelSource)) return;
  size_t start = list_.ops.size();
  if (blend != Blend::Over) {
    // The shape's box, with room for the pen's mitred corners.
    double reach = PenVisible() ? 10 * std::max(PenWidth(), PenHeight()) + 1 : 1;
    list_.groups.push_back(Group{blend, Rect{shape.left - reach, shape.top - reach, shape.right + reach, shape.bottom + reach}});
    Op op = NewOp(OpKind::GroupBegin);
    op.group = static_cast<uint32_t>(list_.groups.size() - 1);
    list_.ops.push_back(op);
  }
  Paint paint;
  if (closed && BrushPaint(brush_, true, &paint)) {
    Op op = NewOp(OpKind::Fill);
    op.paint = AddPaint(paint);
    PathBegin();
    fill();
    op.path = PathEnd();
    op.fillRule = FillRule::EvenOdd;
    list_.ops.push_back(op);
  }
  if (PenVisible() && PenPaint(&paint)) {
    double w = PenWidth(), h = PenHeight();
    Op op = NewOp(OpKind::Stroke);
    op.paint = AddPaint(paint);
    PathBegin();
    if (frame(w / 2, h / 2)) {
      op.path = PathEnd();
      op.penWidth = w;
      op.penHeight = h;
    } else {
      // The pen is as large as the shape: the whole shape takes its colour.
      fill();
      op.path = PathEnd();
      op.kind = OpKind::Fill;
      op.fillRule = FillRule::Winding;
    }
    list_.ops.push_back(op);
  }
  if (blend != Blend::Over) list_.ops.push_back(NewOp(OpKind::GroupEnd));
  Emit(start);
}

void PaintCore::Rectangle(const RectRecord &r) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  PaintShape([&] { Cmd(PathVerb::Rect, {l, t, rr - l, b - t}); },
             [&](double ix, double iy) {
               if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
               Cmd(PathVerb::Rect, {l + ix, t + iy, rr - l - 2 * ix, b - t - 2 * iy});
               return true;
             },
             true, {l, t, rr, b});
}

void PaintCore::RoundRect(const RoundRectRecord &r) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  double ow = std::abs(static_cast<double>(r.ovalWidth)), oh = std::abs(static_cast<double>(r.ovalHeight));
  PaintShape([&] { RoundRectPath(l, t, rr, b, ow, oh); },
             [&](double ix, double iy) {
               if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
               RoundRectPath(l + ix, t + iy, rr - ix, b - iy, ow - 2 * ix, oh - 2 * iy);
               return true;
             },
             true, {l, t, rr, b});
}

void PaintCore::Ellipse(const RectRecord &r) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  PaintShape([&] { EllipsePath(l, t, rr, b); },
             [&](double ix, double iy) {
               if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
               EllipsePath(l + ix, t + iy, rr - ix, b - iy);
               return true;
             },
             true, {l, t, rr, b});
}

void PaintCore::ArcOrPie(const ArcRecord &r, bool pie) {
  double l = std::min(r.left, r.right), t = std::min(r.top, r.bottom);
  double rr = std::max(r.left, r.right), b = std::max(r.top, r.bottom);
  double a1 = r.firstAngle / 10.0 * kPi / 180, a2 = r.secondAngle / 10.0 * kPi / 180;
  // Equal angles mean the whole ellipse.
  bool whole = (static_cast<int64_t>(r.firstAngle) - r.secondAngle) % 3600 == 0;
  if (whole) a2 = a1 + 2 * kPi;
  PaintShape(
      [&] {
        if (whole) EllipsePath(l, t, rr, b);
        else ArcPath(l, t, rr, b, a1, a2, true);
      },
      [&](double ix, double iy) {
        if (rr - l <= 2 * ix || b - t <= 2 * iy) return false;
        if (whole) EllipsePath(l + ix, t + iy, rr - ix, b - iy);
        else ArcPath(l + ix, t + iy, rr - ix, b - iy, a1, a2, pie);
        return true;
      },
      pie, {l, t, rr, b});
}

// The pen dragged along each segment, QuickDraw fashion: the pen's
// rectangle hangs below and to the right of the point.
void PaintCore::PaintPenSegments(const std::vector<Point> &points, bool closed) {
  if (!PenVisible() || points.empty()) return;
  Blend blend;
  if (!Ink(&blend, PenPixelPatterned())) return;
  double w = PenWidth(), h = PenHeight();
  Box box = PointsBox(points);
  size_t start = list_.ops.size();
  if (blend != Blend::Over) {
    list_.groups.push_back(Group{blend, Rect{box.left, box.top, box.right + w, box.bottom + h}});
    Op op = NewOp(OpKind::GroupBegin);
    op.group = static_cast<uint32_t>(list_.groups.size() - 1);
    list_.ops.push_back(op);
  }
  Paint paint;
  if (PenPaint(&paint)) {
    Op op = NewOp(OpKind::Fill);
    op.paint = AddPaint(paint);
    op.fillRule = FillRule::Winding;
    PathBegin();
    if (points.size() == 1) AddSegmentHull(points[0], points[0], w, h);
    for (size_t i = 0; i + 1 < points.size(); ++i) AddSegmentHull(points[i], points[i + 1], w, h);
    if (closed && points.size() > 2) AddSegmentHull(points.back(), points.front(), w, h);
    op.path = PathEnd();
    list_.ops.push_back(op);
  }
  if (blend != Blend::Over) list_.ops.push_back(NewOp(OpKind::GroupEnd));
  Emit(start);
}

PaintCore::Box PaintCore::PointsBox(const std::vector<Point> &points) {
  Box box{points[0].x, points[0].y, points[0].x, points[0].y};
  for (const Point &p : points) {
    box.left = std::min(box.left, p.x), box.right = std::max(box.right, p.x);
    box.top = std::min(box.top, p.y), box.bottom = std::max(box.bottom, p.y);
  }
  return box;
}

void PaintCore::PolyEnd() {
  if (!inPoly_) return;
  inPoly_ = false;
  std::vector<Point> points;
  points.swap(polyPoints_);
  if (points.empty()) return;
  if (polyKind_ == PolyKindPolyline) {
    PaintPenSegments(points, false);
    return;
  }
  Blend blend;
  if (!Ink(&blend, brush_.style == PF_BRUSH_PIXEL_PATTERN)) return;
  Box box = PointsBox(points);
  size_t start = list_.ops.size();
  if (blend != Blend::Over) {
    list_.groups.push_back(Group{blend, Rect{box.left - 1, box.top - 1, box.right + 1, box.bottom + 1}});
    Op op = NewOp(OpKind::GroupBegin);
    op.group = static_cast<uint32_t>(list_.groups.size() - 1);
    list_.ops.push_back(op);
  }
  Paint paint;
  if (BrushPaint(brush_, true, &paint)) {
    Op op = NewOp(OpKind::Fill);
    op.paint = AddPaint(paint);
    op.fillRule = FillRule::EvenOdd;
    PathBegin();
    Cmd(PathVerb::MoveTo, {points[0].x, points[0].y});
    for (size_t i = 1; i < points.size(); ++i) Cmd(PathVerb::LineTo, {points[i].x, points[i].y});
    Cmd(PathVerb::Close, {});
    op.path = PathEnd();
    list_.ops.push_back(op);
  }
  if (blend != Blend::Over) list_.ops.push_back(NewOp(OpKind::GroupEnd));
  Emit(start);
  PaintPenSegments(points, true);
}

// --- clip, bitmaps and text ---

void PaintCore::ClipEnd() {
  inClip_ = false;
  if (clipRects_.empty()) clipRects_.push_back(clipBounds_);
  clipDefRects_.clear();
  for (const RectRecord &r : clipRects_)
    clipDefRects_.push_back(Rect{static_cast<double>(std::min(r.left, r.right)), static_cast<double>(std::min(r.top, r.bottom)),
                                 static_cast<double>(std::max(r.left, r.right)), static_cast<double>(std::max(r.top, r.bottom))});
  clipDef_.dx = -static_cast<double>(frameLeft_) + originX_;
  clipDef_.dy = -static_cast<double>(frameTop_) + originY_;
  clipped_ = true;
  clipIndex_ = 0;
  clipRects_.clear();
}

void PaintCore::PlaceEmbedded(const pfhost::Event &e) {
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
  const pfhost::EmbeddedObject &o = object->second;
  Embed embed{o.index, o.tag, o.start, o.length, o.fileType, o.width, o.height};
  list_.embeds.push_back(embed);
  Image image;
  image.kind = ImageKind::Streamed;
  image.embed = static_cast<uint32_t>(list_.embeds.size() - 1);
  list_.images.push_back(image);
  size_t start = list_.ops.size();
  Op op = NewOp(OpKind::Image);
  op.image = static_cast<uint32_t>(list_.images.size() - 1);
  op.rect = Rect{left, top, left + width, top + height};
  list_.ops.push_back(op);
  // The bitmap is decoded afresh for every placement and painted band by
  // band as its rows arrive; no copy of it is kept. A paging read learns
  // what the data holds now and paints it at the end.
  ImageOutcome outcome;
  if (retain_) {
    ProbeBands probe(player_);
    outcome.decoded = decoder_(o, &probe, &outcome.error);
    outcome.begun = probe.begun;
    outcome.height = probe.height;
    outcome.heldRows = probe.heldRows;
    outcome.overBudget = probe.overBudget;
    Image &kept = list_.images.back();
    kept.width = probe.width;
    kept.height = probe.height;
    kept.heldRows = probe.heldRows;
    // An image that never began paints nothing.
    if (!probe.begun) list_.Truncate(ListPosition{start, list_.paints.size(), list_.commands.size(), list_.paths.size(),
                                                  list_.clips.size(), list_.rects.size(), list_.runs.size(),
                                                  list_.pieces.size(), list_.chars.size(), list_.images.size() - 1,
                                                  list_.embeds.size() - 1, list_.groups.size()});
  } else {
    Emit(start, &outcome);
  }
  if (!outcome.decoded) {
    if (outcome.overBudget || player_->stopped()) {
      player_->Stop(outcome.error);
      return;
    }
    Warn("embedded object " + std::to_string(index) + " not painted: " + outcome.error);
    return;
  }
  if (outcome.begun && o.IsQuickTime()) quickTimeShown_ = true;
  if (outcome.begun && outcome.heldRows < outcome.height && partial_.empty())
    partial_ = CutBitmapReason(outcome.heldRows, outcome.height);
}

std::string PaintCore::TextAsUtf8() const {
  std::string out;
  for (uint32_t ch : textChars_) out += CharacterToUtf8(ch, ch > 0xFF ? charSet_ : 0);
  return out;
}

// Events that leave a run waiting for the next: those of text runs and the
// attributes that do not change what the run paints.
bool PaintCore::KeepsPendingRun(const pfhost::Event &e) const {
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
           e.code == DrawAttrPenPattern || e.code == DrawAttrForeColor || e.code == DrawAttrBackColor;
  default: return false;
  }
}

void PaintCore::Flush() {
  if (!started_ || player_->stopped()) return;
  FlushPendingRun();
  PlayGathered(nullptr);
}

void PaintCore::FlushPendingRun() {
  if (!hasPendingRun_) return;
  hasPendingRun_ = false;
  RecordRun(pendingRun_, 0);
}

// A run is recorded once the next event shows whether the next run begins
// on the same line: a run wider than the space up to it is condensed to
// fit, as the Macintosh's own faces fitted it.
void PaintCore::EndTextRun() {
  PendingRun run;
  run.text = TextAsUtf8();
  if (run.text.empty()) return;
  auto name = fontNames_.find(fontId_);
  run.fontName = name == fontNames_.end() ? std::string() : name->second;
  run.size = textHeight_ > 0 ? textHeight_ : 12;
  run.x = textX_;
  run.baseline = textTop_ + (textHeight_ > 0 ? textHeight_ : 0);
  run.style = textStyle_;
  run.color = foreColor_;
  run.spaceExtra = spaceExtra_;
  if (hasPendingRun_) {
    // The next run on the same line bounds the run before it.
    bool sameLine = pendingRun_.baseline == run.baseline && run.x > pendingRun_.x;
    RecordRun(pendingRun_, sameLine ? run.x - pendingRun_.x : 0);
  }
  pendingRun_ = run;
  hasPendingRun_ = true;
}

void PaintCore::RecordRun(const PendingRun &pending, double maxWidth) {
  TextRun run;
  run.x = pending.x;
  run.baseline = pending.baseline;
  run.size = pending.size;
  run.maxWidth = maxWidth;
  run.spaceExtra = pending.spaceExtra;
  run.color = Rgb(pending.color);
  run.style = pending.style;
  run.text = list_.AddString(pending.text);
  const char *generic = FamilyForFontName(pending.fontName);
  run.face = list_.AddString(genericFonts_ ? std::string(generic) : FaceForFontName(pending.fontName));
  run.generic = list_.AddString(generic);
  run.fontName = list_.AddString(pending.fontName);
  // The run's words one by one, so that every space gets the space extra.
  run.firstPiece = static_cast<uint32_t>(list_.pieces.size());
  const std::string &text = pending.text;
  for (size_t from = 0; from <= text.size();) {
    size_t space = text.find(' ', from);
    size_t end = space == std::string::npos ? text.size() : space + 1;
    list_.pieces.push_back(TextPiece{static_cast<uint32_t>(from), static_cast<uint32_t>(end - from)});
    if (space == std::string::npos) break;
    from = space + 1;
  }
  run.pieceCount = static_cast<uint32_t>(list_.pieces.size() - run.firstPiece);
  list_.runs.push_back(run);
  size_t start = list_.ops.size();
  Op op = NewOp(OpKind::Text);
  op.text = static_cast<uint32_t>(list_.runs.size() - 1);
  list_.ops.push_back(op);
  Emit(start);
}

} // namespace pfrender::core
