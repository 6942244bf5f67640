/*
 * Writes display list ops as SVG markup, gathered in one buffer that goes to the sink in pieces of
 * about 64 KB. Play walks the ops and hands them to the State methods for fills, strokes, text and
 * images. Clips, patterns and shadow filters are written as definitions just before the element
 * that first uses them, then found again by their contents, so their lookups must run while no
 * element's tag is open. Bitmaps become PNG, turned into base64 inside an open attribute.
 * BeginPage has to come before Play, and Finish closes the root element. A failed write sticks:
 * later output is dropped and Finish returns false.
 */
#include "svg/svg_writer.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <map>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace pfrender::svg {

using core::DisplayList;
using core::Op;
using core::OpKind;

namespace {

constexpr double kPi = 3.14159265358979323846;
// What is gathered before it is passed to the sink.
constexpr size_t kFlushBytes = 64 * 1024;
// Definitions remembered for reuse; beyond this many the memory starts
// afresh (later uses define them again under new ids).
constexpr size_t kMaxRemembered = 4096;
// ... and the clips remembered hold at most this many bytes of rectangles.
constexpr size_t kRememberedClipBytes = size_t{1} << 20;
// A streamed image no larger than this is held whole, so that its PNG can
// be of the fewest bits; a larger one is encoded as RGBA as it arrives.
constexpr uint64_t kHeldImageBytes = uint64_t{4} << 20;
// A pixel pattern of at most this many pixels is drawn as squares.
constexpr int64_t kVectorTilePixels = 1024;

// A number as SVG writes it: at most three decimals, no trailing zeros,
// independent of the locale.
void AppendNumber(std::string *out, double v) {
  // NaN and infinity have no form in an SVG number, so they become 0.
  if (!std::isfinite(v)) v = 0;
  // Values that would round to zero are made zero first, which keeps "-0" out of the document:
  // -0.0003 is written as 0.
  if (std::fabs(v) < 0.0005) v = 0;
  char buf[64];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, 3);
  char *end = r.ptr;
  // A number too long for the buffer is written as 0, so that the attribute still holds a number.
  if (r.ec != std::errc()) {
    out->push_back('0');
    return;
  }
  // With three decimals printed, 12.500 shrinks to 12.5, and 3.000 loses its zeros and then its
  // point to become 3.
  char *dot = std::find(buf, end, '.');
  if (dot != end) {
    while (end > dot && (end[-1] == '0')) --end;
    if (end - 1 == dot) --end;
  }
  out->append(buf, static_cast<size_t>(end - buf));
}

void AppendColor(std::string *out, uint32_t rgb) {
  static const char kHex[] = "0123456789abcdef";
  out->push_back('#');
  // The top byte is ignored and the highest digit comes first: 0xFF8000 becomes #ff8000.
  for (int shift = 20; shift >= 0; shift -= 4) out->push_back(kHex[(rgb >> shift) & 0xF]);
}

// A premultiplied 0xAARRGGBB as straight colour and opacity.
uint32_t Straight(uint32_t argb, double *opacity) {
  uint32_t a = argb >> 24;
  *opacity = a / 255.0;
  // Nothing can be recovered from a pixel without opacity; returning here also avoids the division
  // by zero below.
  if (a == 0) return 0;
  uint32_t rgb = 0;
  for (int shift = 16; shift >= 0; shift -= 8) {
    uint32_t c = (argb >> shift) & 0xFF;
    // Half of the alpha is added to round to nearest. For 0x80400000 the alpha is 128 and red is
    // 64, so (64 * 255 + 64) / 128 gives 128. The minimum holds a channel larger than its alpha at
    // 255.
    c = a == 255 ? c : std::min<uint32_t>(255, (c * 255 + a / 2) / a);
    rgb |= c << shift;
  }
  return rgb;
}

// The same division as Straight, but into the byte order of a PNG row: red, green, blue, alpha. A
// fully transparent pixel gives four zeros.
void StraightRgbaBytes(uint32_t pixel, uint8_t *out) {
  uint32_t a = pixel >> 24;
  for (int c = 0; c < 3; ++c) {
    uint32_t v = (pixel >> (16 - 8 * c)) & 0xFF;
    out[c] = static_cast<uint8_t>(a == 255 ? v : a ? std::min<uint32_t>(255, (v * 255 + a / 2) / a) : 0);
  }
  out[3] = static_cast<uint8_t>(a);
}

// Each colour channel c becomes alpha - c (premultiplied).
uint32_t Inverted(uint32_t p) {
  uint32_t a = p >> 24;
  // The minimum stops the subtraction from wrapping when a channel exceeds its alpha. The alpha
  // itself stays, so 0x80400000 becomes 0x80408080.
  uint32_t r = a - std::min(a, (p >> 16) & 0xFF), g = a - std::min(a, (p >> 8) & 0xFF), b = a - std::min(a, p & 0xFF);
  return a << 24 | r << 16 | g << 8 | b;
}

// Decodes one character and returns the bytes it takes, or 0 when they are malformed or cut short.
// The caller must have at least one byte. E2 82 AC returns 3 with the code point 0x20AC.
size_t Utf8Length(const unsigned char *s, size_t n, uint32_t *cp) {
  unsigned char c = s[0];
  size_t len;
  uint32_t v, min;
  if (c < 0x80) {
    *cp = c;
    return 1;
  } else if (c >= 0xC2 && c <= 0xDF) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (n < len) return 0;
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) return 0;
    v = v << 6 | (s[i] & 0x3F);
  }
  // Rejects forms longer than needed, surrogates and values past the end of Unicode. E0 80 80
  // decodes to 0, which is below the 0x800 a three-byte form must reach.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) return 0;
  *cp = v;
  return len;
}

} // namespace

// Appends text fit for XML content and for attributes in double quotes. Well-formed characters are
// copied as their own bytes; control characters XML does not hold are dropped without a
// substitute.
void AppendEscaped(std::string *out, const char *text, size_t length) {
  const auto *s = reinterpret_cast<const unsigned char *>(text);
  size_t i = 0;
  while (i < length) {
    uint32_t cp = 0;
    size_t n = Utf8Length(s + i, length - i, &cp);
    if (n == 0) {
      out->append("\xEF\xBF\xBD"); // U+FFFD
      // One byte is skipped, not a whole sequence, so that a good character right after a broken
      // lead byte is still found.
      ++i;
      continue;
    }
    switch (cp) {
    case '&': out->append("&amp;"); break;
    case '<': out->append("&lt;"); break;
    case '>': out->append("&gt;"); break;
    case '"': out->append("&quot;"); break;
    default:
      // XML holds no other control characters, nor U+FFFE and U+FFFF.
      if ((cp < 0x20 && cp != '\t' && cp != '\n' && cp != '\r') || cp == 0xFFFE || cp == 0xFFFF) break;
      out->append(text + i, n);
    }
    i += n;
  }
}

// --- the state kept between calls ---

struct Writer::State {
  pfpng::Sink *out = nullptr;
  WriterOptions options;
  // Markup not yet passed on. Some methods append to it directly, without the size check in Put,
  // so it can grow past kFlushBytes until the next Put.
  std::string buf;
  // Once failed is set nothing clears it, and Flush no longer calls the sink.
  bool begun = false, finished = false, failed = false;
  uint64_t written = 0;
  double pageW = 0, pageH = 0;
  bool groupOpen = false;
  // One counter serves clips, patterns and filters, whose names differ by the prefix c, p or f. It
  // starts at 1 because 0 stands for no clip or no filter.
  uint32_t nextId = 1;

  // Definitions already written, by what they hold.
  std::unordered_map<std::string, uint32_t> clips, patterns, filters;
  size_t clipKeyBytes = 0; // what the keys of `clips` hold
  // Image tiles by the pixels they show (the pixels may go and others come
  // at the same address: the weak reference tells).
  struct ImagePattern {
    std::weak_ptr<const std::vector<uint32_t>> pixels;
    uint32_t id = 0;
  };
  // Keyed by the placement, the inversion and the bytes of the pixel reference. A match is trusted
  // once the weak reference confirms the same owner.
  std::map<std::string, ImagePattern> imagePatterns;
  // The clip of the op before, within one call (indices hold only there).
  uint32_t lastClipIndex = UINT32_MAX, lastClipId = 0;

  void Put(std::string_view s) {
    buf.append(s.data(), s.size());
    if (buf.size() >= kFlushBytes) Flush();
  }
  void Flush() {
    // The buffer is emptied even after a failure, so that a long drawing cannot pile up in memory
    // when the sink no longer takes it.
    if (buf.empty()) return;
    if (!failed && !out->Write(buf.data(), buf.size())) failed = true;
    if (!failed) written += buf.size();
    buf.clear();
  }
  void Num(double v) { AppendNumber(&buf, v); }
  // The name goes out as it stands, and the leading space lets calls follow one another within a
  // tag.
  void Attr(const char *name, double v) {
    buf.push_back(' ');
    buf += name;
    buf += "=\"";
    Num(v);
    buf.push_back('"');
  }
  template <typename M> static void Remember(M *map) {
    // The whole map goes at once. Definitions already in the document keep their ids and nextId
    // runs on, so a forgotten one is written again under a new id without clashing.
    if (map->size() >= kMaxRemembered) map->clear();
  }

  uint32_t ClipId(const DisplayList &list, uint32_t index);
  std::string PaintRef(const DisplayList &list, uint32_t paintIndex, double dx, double dy, double sx, double sy);
  void PathData(const DisplayList &list, uint32_t pathIndex, double dx, double dy, double sx, double sy);
  void ClipAttr(uint32_t id) {
    if (!id) return;
    buf += " clip-path=\"url(#c";
    buf += std::to_string(id);
    buf += ")\"";
  }
  void Pixels(const uint32_t *pixels, int32_t width, int32_t height, bool inverted);
  void Fill(const DisplayList &list, const Op &op, uint32_t clip);
  void Stroke(const DisplayList &list, const Op &op, uint32_t clip);
  void Text(const DisplayList &list, const Op &op, uint32_t clip);
  void Image(const DisplayList &list, const Op &op, uint32_t clip, ImageResult *result);
  void ImageElement(const Op &op, uint32_t clip);
};

// --- base64 straight into the document ---

namespace {

// Encodes bytes as base64 at the end of the document's buffer. Up to two bytes wait between calls,
// since a group of three may span two writes. End must follow the last Write, or the remainder and
// its padding are lost.
class Base64Sink : public pfpng::Sink {
public:
  explicit Base64Sink(std::string *buf, std::function<void()> flush) : buf_(buf), flush_(std::move(flush)) {}
  bool Write(const void *data, size_t length) override {
    const auto *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < length; ++i) {
      held_[count_++] = p[i];
      if (count_ == 3) Emit(3);
    }
    // Checked once per call, after its bytes are encoded, so one large write can take the buffer
    // well past the limit.
    if (buf_->size() >= kFlushBytes) flush_();
    // A failure of the real sink is not reported here; it is noted by Flush in the State's failed
    // flag.
    return true;
  }
  void End() {
    if (count_) Emit(count_);
  }

private:
  void Emit(int n) {
    static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    // Bytes past n count as zero, because held_ may still have bytes of the group before. The
    // single byte 0x4D becomes "TQ==".
    uint32_t v = uint32_t{held_[0]} << 16 | (n > 1 ? uint32_t{held_[1]} << 8 : 0) | (n > 2 ? held_[2] : 0);
    char out[4] = {kAlphabet[v >> 18], kAlphabet[(v >> 12) & 63], n > 1 ? kAlphabet[(v >> 6) & 63] : '=',
                   n > 2 ? kAlphabet[v & 63] : '='};
    buf_->append(out, 4);
    count_ = 0;
  }
  std::string *buf_;
  std::function<void()> flush_;
  uint8_t held_[3] = {};
  int count_ = 0;
};

// The PNG kind of the fewest bits that holds pixels: a palette when they
// are opaque in 256 colours at most, RGB when opaque, else RGBA.
struct PixelKind {
  pfpng::Format format;
  std::unordered_map<uint32_t, uint8_t> index;
};

void ChooseKind(const uint32_t *pixels, size_t count, PixelKind *kind) {
  bool opaque = true, few = true;
  std::vector<uint32_t> colors;
  // Not a possible 24-bit colour, so the first pixel cannot be taken for a repeat.
  uint32_t last = ~0u;
  for (size_t i = 0; i < count && (opaque || few); ++i) {
    uint32_t p = pixels[i];
    // One pixel that is not opaque settles the matter as RGBA, so the scan ends.
    if ((p >> 24) != 0xFF) {
      opaque = false;
      break;
    }
    p &= 0xFFFFFF;
    // Runs of one colour skip the lookup. Once there are too many colours, the scan goes on just
    // to see whether the rest is opaque.
    if (!few || p == last) continue;
    last = p;
    if (kind->index.count(p)) continue;
    // The 257th colour rules out a palette, whose entries must fit an 8-bit index.
    if (colors.size() == 256) {
      few = false;
      continue;
    }
    kind->index.emplace(p, static_cast<uint8_t>(colors.size()));
    colors.push_back(p);
  }
  pfpng::Format &f = kind->format;
  if (!opaque) {
    f.kind = pfpng::Kind::Rgba;
  } else if (few) {
    f.kind = pfpng::Kind::Palette;
    size_t n = colors.size();
    // The smallest depth that can number the colours: 3 colours take 2 bits, 16 take 4, and 17
    // take 8.
    f.bitDepth = n <= 2 ? 1 : n <= 4 ? 2 : n <= 16 ? 4 : 8;
    f.palette = colors;
  } else {
    f.kind = pfpng::Kind::Rgb;
  }
  if (f.kind != pfpng::Kind::Palette) kind->index.clear();
}

// Packs one row of premultiplied pixels into the layout of the chosen format. The row buffer must
// hold pfpng::RowBytes of that format.
void FillRow(const PixelKind &kind, const uint32_t *pixels, uint8_t *row) {
  const pfpng::Format &f = kind.format;
  switch (f.kind) {
  case pfpng::Kind::Palette: {
    // Indices are merged in by OR below, so bits left from an earlier row would spoil them.
    std::fill(row, row + pfpng::RowBytes(f), 0);
    int bits = f.bitDepth, perByte = 8 / bits;
    for (uint32_t x = 0; x < f.width; ++x) {
      auto found = kind.index.find(pixels[x] & 0xFFFFFF);
      uint32_t v = found == kind.index.end() ? 0 : found->second;
      // The leftmost pixel takes the highest bits of its byte. At 2 bits per pixel, x = 1 is
      // shifted by 8 - 2 - 2 = 4 and lands in bits 5 and 4.
      row[x / perByte] = static_cast<uint8_t>(row[x / perByte] | v << (8 - bits - bits * static_cast<int>(x % perByte)));
    }
    break;
  }
  case pfpng::Kind::Rgb:
    for (uint32_t x = 0; x < f.width; ++x) {
      row[3 * x] = static_cast<uint8_t>(pixels[x] >> 16);
      row[3 * x + 1] = static_cast<uint8_t>(pixels[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(pixels[x]);
    }
    break;
  default:
    for (uint32_t x = 0; x < f.width; ++x) StraightRgbaBytes(pixels[x], &row[4 * x]);
  }
}

} // namespace

// Writes `data:image/png;base64,...` of the pixels into the open attribute.
void Writer::State::Pixels(const uint32_t *pixels, int32_t width, int32_t height, bool inverted) {
  std::vector<uint32_t> flipped;
  if (inverted) {
    flipped.assign(pixels, pixels + static_cast<size_t>(width) * height);
    for (uint32_t &p : flipped) p = Inverted(p);
    // The inversion is done on a copy, as the list's pixels may be drawn elsewhere uninverted. The
    // colours are then counted on the inverted pixels.
    pixels = flipped.data();
  }
  PixelKind kind;
  kind.format.width = static_cast<uint32_t>(width);
  kind.format.height = static_cast<uint32_t>(height);
  ChooseKind(pixels, static_cast<size_t>(width) * height, &kind);
  Put("data:image/png;base64,");
  Base64Sink sink(&buf, [this] { Flush(); });
  std::string error;
  pfpng::WriteImage(
      &sink, kind.format,
      [&](uint32_t y, uint8_t *row) { FillRow(kind, pixels + static_cast<size_t>(y) * width, row); }, &error);
  // The last one or two bytes must be padded out before the caller closes the attribute.
  sink.End();
}

// Gives the id of a clip, writing its definition when it is new, or 0 when the op has no clip or
// the index is out of range. As it can write an element of its own, it must run before the op's
// tag is opened.
uint32_t Writer::State::ClipId(const DisplayList &list, uint32_t index) {
  if (index == 0 || index >= list.clips.size()) return 0;
  if (index == lastClipIndex) return lastClipId;
  const core::Clip &clip = list.clips[index];
  // The key is the raw bytes of the offset and the rectangles, so equal clips at different
  // indices, or in different lists, share one definition.
  std::string key;
  key.append(reinterpret_cast<const char *>(&clip.dx), sizeof clip.dx);
  key.append(reinterpret_cast<const char *>(&clip.dy), sizeof clip.dy);
  // Both ends are held within the list's rectangles, so a range that runs past them is cut short.
  uint32_t first = std::min<size_t>(clip.first, list.rects.size());
  uint32_t last = std::min<size_t>(size_t{first} + clip.count, list.rects.size());
  key.append(reinterpret_cast<const char *>(list.rects.data() + first), (last - first) * sizeof(core::Rect));
  auto found = clips.find(key);
  uint32_t id;
  if (found != clips.end()) {
    id = found->second;
  } else {
    // Two limits apply: the number of clips and the bytes of their keys, since a single clip may
    // hold very many rectangles.
    if (clips.size() >= kMaxRemembered || clipKeyBytes + key.size() > kRememberedClipBytes) {
      clips.clear();
      clipKeyBytes = 0;
    }
    id = nextId++;
    // Counted before the key is moved into the map and has no size left to read.
    clipKeyBytes += key.size();
    clips.emplace(std::move(key), id);
    Put("<clipPath id=\"c");
    Put(std::to_string(id));
    Put("\" clipPathUnits=\"userSpaceOnUse\"><path d=\"");
    // A rectangle from (10, 20) to (30, 40) with no offset becomes M10 20H30V40H10Z. A clip
    // without rectangles gives an empty path, which in SVG hides whatever uses it.
    for (uint32_t i = first; i < last; ++i) {
      const core::Rect &r = list.rects[i];
      buf.push_back('M');
      Num(r.left + clip.dx);
      buf.push_back(' ');
      Num(r.top + clip.dy);
      buf.push_back('H');
      Num(r.right + clip.dx);
      buf.push_back('V');
      Num(r.bottom + clip.dy);
      buf.push_back('H');
      Num(r.left + clip.dx);
      buf.push_back('Z');
    }
    Put("\"/></clipPath>\n");
  }
  lastClipIndex = index;
  lastClipId = id;
  return id;
}

// The fill or stroke value of a paint: a colour, or a pattern defined now
// if it is not yet. (sx, sy) stretch the space the paint is used in (a
// stroke's pen); the tile stays unstretched on the page, its origin at
// (dx, dy).
std::string Writer::State::PaintRef(const DisplayList &list, uint32_t paintIndex, double dx, double dy, double sx,
                                    double sy) {
  std::string ref;
  // An index out of range paints nothing; it does not fail the page.
  if (paintIndex >= list.paints.size()) {
    ref = "none";
    return ref;
  }
  const core::Paint &paint = list.paints[paintIndex];
  if (paint.kind == core::PaintKind::Solid) {
    AppendColor(&ref, paint.color & 0xFFFFFF);
    return ref;
  }
  // A bit pattern is 8 by 8; an image tile replaces these with its own size below.
  int32_t tileW = 8, tileH = 8;
  const core::Image *image = nullptr;
  if (paint.kind == core::PaintKind::ImageTile) {
    if (paint.image >= list.images.size()) return "none";
    image = &list.images[paint.image];
    // The pixel count is checked against the size here, because the loops and the PNG rows below
    // read by width and height alone.
    if (image->kind != core::ImageKind::Pixels || !image->pixels || image->width <= 0 || image->height <= 0 ||
        image->pixels->size() < static_cast<size_t>(image->width) * image->height)
      return "none";
    tileW = image->width, tileH = image->height;
  }
  // The tile's origin moved to its first copy at or after the page's origin.
  double ox = std::fmod(dx, tileW), oy = std::fmod(dy, tileH);
  // The division cancels the stretch around the path. With a tile 8 wide, dx = 19 leaves an origin
  // of 3; under a pen 2 wide the matrix has 0.5 and 1.5, and the stretch brings them back to 1 and
  // 3. Reducing the origin also lets offsets of 3, 11 and 19 share one pattern.
  std::string transform = "matrix(";
  AppendNumber(&transform, 1 / sx);
  transform += " 0 0 ";
  AppendNumber(&transform, 1 / sy);
  transform += ' ';
  AppendNumber(&transform, ox / sx);
  transform += ' ';
  AppendNumber(&transform, oy / sy);
  transform += ')';
  std::string key = transform;
  uint32_t *known = nullptr;
  if (image) {
    key += paint.inverted ? "i" : "n";
    key.append(reinterpret_cast<const char *>(&image->pixels), sizeof(void *));
    auto found = imagePatterns.find(key);
    // Neither reference ordering before the other means they have the same owner. An expired entry
    // is passed over, since its pixels are gone.
    if (found != imagePatterns.end() && !found->second.pixels.owner_before(image->pixels) &&
        !image->pixels.owner_before(found->second.pixels) && !found->second.pixels.expired())
      known = &found->second.id;
  } else {
    // A bit pattern is known by its eight rows and its two colours, with no pointer involved, so
    // it is shared between lists.
    key.append(reinterpret_cast<const char *>(paint.bits), 8);
    key.append(reinterpret_cast<const char *>(&paint.on), sizeof paint.on);
    key.append(reinterpret_cast<const char *>(&paint.off), sizeof paint.off);
    auto found = patterns.find(key);
    if (found != patterns.end()) known = &found->second;
  }
  uint32_t id;
  if (known) {
    id = *known;
  } else {
    id = nextId++;
    if (image) {
      Remember(&imagePatterns);
      // Assigned, not emplaced: an entry for pixels now gone may sit under this same key and has
      // to be replaced.
      imagePatterns[key] = ImagePattern{image->pixels, id};
    } else {
      Remember(&patterns);
      patterns.emplace(key, id);
    }
    Put("<pattern id=\"p");
    Put(std::to_string(id));
    Put("\" patternUnits=\"userSpaceOnUse\"");
    Attr("width", tileW);
    Attr("height", tileH);
    Put(" patternTransform=\"");
    Put(transform);
    Put("\">");
    // The product is taken in 64 bits so that large sides cannot overflow. A tile of 32 by 32 is
    // exactly at the limit and is drawn as squares.
    if (image && static_cast<int64_t>(tileW) * tileH <= kVectorTilePixels) {
      // A small tile as squares of its colours, sharp at any zoom (not
      // every viewer samples an image's pixels nearest).
      std::map<uint32_t, std::string> runs;
      const uint32_t *pixels = image->pixels->data();
      for (int32_t y = 0; y < tileH; ++y) {
        for (int32_t x = 0; x < tileW;) {
          uint32_t p = pixels[static_cast<size_t>(y) * tileW + x];
          int32_t from = x;
          while (x < tileW && pixels[static_cast<size_t>(y) * tileW + x] == p) ++x;
          // Runs are compared on the stored pixels and the inversion is applied once per run. A
          // fully transparent run is left out, so what lies under the pattern shows through.
          if (paint.inverted) p = Inverted(p);
          if ((p >> 24) == 0) continue;
          // Runs are collected by colour to give one path for each. Pixels 2 to 4 of row 1 become
          // M2 1h3v1h-3z.
          runs[p] += 'M' + std::to_string(from) + ' ' + std::to_string(y) + 'h' + std::to_string(x - from) + "v1h-" +
                     std::to_string(x - from) + 'z';
        }
      }
      // The runs cover separate squares, so the order of the colours does not change the picture.
      for (const auto &[argb, d] : runs) {
        double opacity;
        uint32_t rgb = Straight(argb, &opacity);
        Put("<path d=\"");
        Put(d);
        Put("\" fill=\"");
        std::string color;
        AppendColor(&color, rgb);
        Put(color);
        Put("\"");
        if (opacity < 1) Attr("fill-opacity", opacity);
        Put("/>");
      }
    } else if (image) {
      Put("<image");
      Attr("width", tileW);
      Attr("height", tileH);
      Put(" image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\" xlink:href=\"");
      Pixels(image->pixels->data(), tileW, tileH, paint.inverted != 0);
      Put("\"/>");
    } else {
      // Draws the squares whose bit equals set, in one colour. A fully transparent colour writes
      // nothing, which leaves that part of the pattern open.
      auto part = [&](uint32_t argb, bool set) {
        double opacity;
        uint32_t rgb = Straight(argb, &opacity);
        if (opacity <= 0) return;
        std::string d;
        for (int y = 0; y < 8; ++y) {
          for (int x = 0; x < 8;) {
            // The highest bit is the leftmost pixel: a row of 0xF0 gives M0 0h4v1h-4z for the set
            // bits.
            bool on = (paint.bits[y] >> (7 - x)) & 1;
            if (on != set) {
              ++x;
              continue;
            }
            int from = x;
            while (x < 8 && (((paint.bits[y] >> (7 - x)) & 1) != 0) == set) ++x;
            d += 'M' + std::to_string(from) + ' ' + std::to_string(y) + 'h' + std::to_string(x - from) + "v1h-" +
                 std::to_string(x - from) + 'z';
          }
        }
        if (d.empty()) return;
        Put("<path d=\"");
        Put(d);
        Put("\" fill=\"");
        std::string color;
        AppendColor(&color, rgb);
        Put(color);
        Put("\"");
        if (opacity < 1) Attr("fill-opacity", opacity);
        Put("/>");
      };
      part(paint.off, false);
      part(paint.on, true);
    }
    Put("</pattern>\n");
  }
  ref = "url(#p" + std::to_string(id) + ")";
  return ref;
}

void Writer::State::PathData(const DisplayList &list, uint32_t pathIndex, double dx, double dy, double sx,
                             double sy) {
  // Writes nothing for an index out of range, which leaves the caller's d attribute empty.
  if (pathIndex >= list.paths.size()) return;
  const core::Path &path = list.paths[pathIndex];
  size_t first = std::min<size_t>(path.first, list.commands.size());
  size_t last = std::min<size_t>(first + path.count, list.commands.size());
  bool current = false;
  double cx = 0, cy = 0, startX = 0, startY = 0; // page coordinates
  auto point = [&](char verb, double x, double y) {
    buf.push_back(verb);
    // Coordinates are divided by the stretch that the caller puts on the element, so they come
    // back to their place on the page.
    Num(x / sx);
    buf.push_back(' ');
    Num(y / sy);
  };
  for (size_t i = first; i < last; ++i) {
    const core::PathCommand &c = list.commands[i];
    switch (c.verb) {
    case core::PathVerb::NewSubPath: current = false; break;
    case core::PathVerb::MoveTo:
      cx = startX = c.a[0] + dx, cy = startY = c.a[1] + dy;
      point('M', cx, cy);
      current = true;
      break;
    case core::PathVerb::LineTo:
      cx = c.a[0] + dx, cy = c.a[1] + dy;
      // A line without a current point starts a subpath there, as SVG path data may not begin with
      // L.
      if (!current) startX = cx, startY = cy;
      point(current ? 'L' : 'M', cx, cy);
      current = true;
      break;
    case core::PathVerb::Close:
      if (current) {
        buf.push_back('Z');
        // After a close the start of the subpath is the current point again, so a following line
        // needs no new M.
        cx = startX, cy = startY;
      }
      break;
    case core::PathVerb::Rect: {
      double x = c.a[0] + dx, y = c.a[1] + dy;
      point('M', x, y);
      buf.push_back('h');
      // Width and height are relative, so they take the stretch but not the offset: 30 by 40 at
      // (10, 20) gives M10 20h30v40h-30Z.
      Num(c.a[2] / sx);
      buf.push_back('v');
      Num(c.a[3] / sy);
      buf.push_back('h');
      Num(-c.a[2] / sx);
      buf.push_back('Z');
      cx = startX = x, cy = startY = y;
      current = true;
      break;
    }
    case core::PathVerb::Arc: {
      double ox = c.a[0] + dx, oy = c.a[1] + dy, rx = std::fabs(c.a[2]), ry = std::fabs(c.a[3]);
      double a0 = c.a[4], a1 = c.a[5];
      // The sum is finite only if its parts are, so one test covers the six values. Such an arc is
      // left out and the rest of the path goes on.
      if (!std::isfinite(ox + oy + rx + ry + a0 + a1)) break;
      bool negative = c.flags & core::kArcNegative;
      // As cairo: the end angle is moved by whole turns past the start.
      if (!negative && a1 < a0) a1 += std::ceil((a0 - a1) / (2 * kPi)) * 2 * kPi;
      if (negative && a1 > a0) a1 -= std::ceil((a1 - a0) / (2 * kPi)) * 2 * kPi;
      // Going forward from 270 to 90 degrees, the end has been moved to 450, for a span of 180. A
      // negative arc gets a span of zero or less.
      double span = a1 - a0;
      double x0 = ox + rx * std::cos(a0), y0 = oy + ry * std::sin(a0);
      // A wedge begins at the centre, and a later Close draws its second edge back there.
      // Otherwise the arc is joined by a line to the current point, or starts the subpath when
      // there is none.
      if (c.flags & core::kArcFromCentre) {
        point('M', ox, oy);
        startX = ox, startY = oy;
        point('L', x0, y0);
      } else if (current) {
        point('L', x0, y0);
      } else {
        point('M', x0, y0);
        startX = x0, startY = y0;
      }
      current = true;
      // Quarter turns at most, so that every piece is unambiguous.
      int pieces = static_cast<int>(std::min(64.0, std::ceil(std::fabs(span) / (kPi / 2) - 1e-9)));
      // A full turn takes 4 pieces; the small amount subtracted from the quotient keeps rounding
      // from making a fifth. Angles are worked out from a0 each time, so errors do not add up. A
      // span of zero has no pieces and leaves just the starting point.
      for (int k = 1; k <= pieces; ++k) {
        double a = a0 + span * k / pieces;
        double x = ox + rx * std::cos(a), y = oy + ry * std::sin(a);
        buf.push_back('A');
        Num(rx / sx);
        buf.push_back(' ');
        Num(ry / sy);
        // The flags are rotation, large arc and sweep. A quarter turn needs no large arc, and
        // sweep follows the direction of the angles, with y pointing down.
        buf += negative ? " 0 0 0 " : " 0 0 1 ";
        Num(x / sx);
        buf.push_back(' ');
        Num(y / sy);
      }
      cx = ox + rx * std::cos(a1), cy = oy + ry * std::sin(a1);
      break;
    }
    }
  }
  (void)cx, (void)cy;
}

void Writer::State::Fill(const DisplayList &list, const Op &op, uint32_t clip) {
  // The paint comes first because it may write a pattern element, which cannot stand inside the
  // path's tag.
  std::string paint = PaintRef(list, op.paint, op.dx, op.dy, 1, 1);
  Put("<path d=\"");
  PathData(list, op.path, op.dx, op.dy, 1, 1);
  Put("\" fill=\"");
  Put(paint);
  Put("\"");
  // The root element sets evenodd for the document, so just the other rule has to be named.
  if (op.fillRule == core::FillRule::Winding) Put(" fill-rule=\"nonzero\"");
  ClipAttr(clip);
  Put("/>\n");
}

void Writer::State::Stroke(const DisplayList &list, const Op &op, uint32_t clip) {
  // A pen side of zero or less is drawn as 1.
  double pw = op.penWidth > 0 ? op.penWidth : 1, ph = op.penHeight > 0 ? op.penHeight : 1;
  if (pw == ph) {
    std::string paint = PaintRef(list, op.paint, op.dx, op.dy, 1, 1);
    Put("<path d=\"");
    PathData(list, op.path, op.dx, op.dy, 1, 1);
    Put("\" fill=\"none\" stroke=\"");
    Put(paint);
    Put("\"");
    // A width of 1 is SVG's default and is left out.
    if (pw != 1) Attr("stroke-width", pw);
    ClipAttr(clip);
    Put("/>\n");
    return;
  }
  // A line of width 1 in a space stretched by the pen; the clip stays in
  // the page's space, outside the stretch.
  std::string paint = PaintRef(list, op.paint, op.dx, op.dy, pw, ph);
  if (clip) {
    Put("<g");
    ClipAttr(clip);
    Put(">");
  }
  // With a pen 2 wide and 4 high, the point (10, 20) is written as 5 5. The scale puts it back and
  // turns the line of width 1 into one 2 wide and 4 high.
  Put("<path transform=\"scale(");
  Num(pw);
  buf.push_back(' ');
  Num(ph);
  Put(")\" d=\"");
  PathData(list, op.path, op.dx, op.dy, pw, ph);
  Put("\" fill=\"none\" stroke=\"");
  Put(paint);
  Put("\"/>");
  Put(clip ? "</g>\n" : "\n");
}

void Writer::State::Text(const DisplayList &list, const Op &op, uint32_t clip) {
  // A missing run or an empty text draws nothing, not even an underline.
  if (op.text >= list.runs.size()) return;
  const core::TextRun &run = list.runs[op.text];
  std::string text = list.String(run.text);
  if (text.empty()) return;
  double x = run.x + op.dx, baseline = run.baseline + op.dy, size = run.size > 0 ? run.size : 12;
  // The pieces and where each begins, when the face can be measured.
  struct Piece {
    std::string text;
    double x = 0;
  };
  std::vector<Piece> pieces;
  size_t firstPiece = std::min<size_t>(run.firstPiece, list.pieces.size());
  size_t lastPiece = std::min<size_t>(firstPiece + run.pieceCount, list.pieces.size());
  for (size_t i = firstPiece; i < lastPiece; ++i) {
    const core::TextPiece &p = list.pieces[i];
    // A piece that begins past the text stays in the list as an empty one, so the extra space
    // between pieces is still counted.
    pieces.push_back({p.offset < text.size() ? text.substr(p.offset, p.length) : std::string(), 0});
  }
  // Without pieces the whole text is treated as one, so the loops below need no special case.
  if (pieces.empty()) pieces.push_back({text, 0});
  bool measured = static_cast<bool>(options.measure);
  double pen = x;
  for (size_t i = 0; i < pieces.size() && measured; ++i) {
    pieces[i].x = pen;
    if (!pieces[i].text.empty()) {
      double advance = options.measure(list, run, pieces[i].text);
      // The negated comparison catches NaN. One failed measurement gives up placing the pieces,
      // and the run is written as a single text from its start.
      if (!(advance >= 0) || !std::isfinite(advance)) {
        measured = false;
        break;
      }
      pen += advance;
    }
    // Extra space goes between pieces and not after the last one, which would lengthen the run.
    if (i + 1 < pieces.size()) pen += run.spaceExtra;
  }
  double condense = 1;
  // Text is narrowed, not widened: a run 100 wide with a maximum of 90 gets 0.9.
  if (measured && run.maxWidth > 0 && pen - x > run.maxWidth) condense = run.maxWidth / (pen - x);

  bool outline = run.style & core::kTextOutline;
  // Outline wins when both styles are set.
  bool shadow = !outline && (run.style & core::kTextShadow);
  uint32_t filterId = 0;
  if (shadow) {
    // A sixteenth of the size but at least 1: size 12 gives 1 and size 48 gives 3. The key is the
    // offset as text, so sizes with the same offset share a filter.
    double offset = std::max(1.0, size / 16);
    std::string key;
    AppendNumber(&key, offset);
    auto found = filters.find(key);
    if (found != filters.end()) {
      filterId = found->second;
    } else {
      Remember(&filters);
      filterId = nextId++;
      filters.emplace(key, filterId);
      // The text drawn once more beneath itself, moved down and right.
      Put("<filter id=\"f");
      Put(std::to_string(filterId));
      // (The region: the text's box and a fifth of it around, more than
      // the shadow's offset, a sixteenth of the size.)
      Put("\" x=\"-20%\" y=\"-20%\" width=\"140%\" height=\"140%\"><feOffset in=\"SourceGraphic\"");
      Attr("dx", offset);
      Attr("dy", offset);
      Put(" result=\"s\"/><feMerge><feMergeNode in=\"s\"/><feMergeNode in=\"SourceGraphic\"/></feMerge></filter>\n");
    }
  }
  // A clip-path on the condensed element would be squeezed by its transform too. A group around it
  // keeps the clip in page space.
  bool wrap = clip && condense != 1;
  if (wrap) {
    Put("<g");
    ClipAttr(clip);
    Put(">");
  }
  std::string color;
  AppendColor(&color, run.color & 0xFFFFFF);
  Put("<text xml:space=\"preserve\" font-family=\"");
  // The face, then the generic family (CSS has none for symbols: a symbol
  // face, then serif), each named once.
  std::vector<std::string> names{list.String(run.face)};
  std::string generic = list.String(run.generic);
  if (generic == "symbol") names.insert(names.end(), {"Symbol", "serif"});
  else names.push_back(generic);
  std::string family;
  std::vector<std::string> seen;
  for (size_t n = 0; n < names.size(); ++n) {
    std::string name;
    for (char c : names[n])
      if (c != '\'' && c != '"' && c != ',') name += c;
    // Names are compared without regard to ASCII case, so a face equal to its generic family is
    // listed once.
    std::string lower = name;
    for (char &c : lower) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    if (name.empty() || std::find(seen.begin(), seen.end(), lower) != seen.end()) continue;
    seen.push_back(lower);
    if (!family.empty()) family += ", ";
    bool generic = lower == "serif" || lower == "sans-serif" || lower == "monospace";
    // A name with anything but letters and hyphens is quoted, as Times New Roman is for its
    // spaces. Generic families must stay bare, since CSS takes a quoted one for a face.
    bool quote = !generic && name.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz-") !=
                                 std::string::npos;
    if (quote) family += '\'';
    family += name;
    if (quote) family += '\'';
  }
  if (family.empty()) family = "serif";
  AppendEscaped(&buf, family.data(), family.size());
  Put("\"");
  Attr("font-size", size);
  if (run.style & core::kTextBold) Put(" font-weight=\"bold\"");
  if (run.style & core::kTextItalic) Put(" font-style=\"italic\"");
  if (outline) {
    Put(" fill=\"none\" stroke=\"");
    Put(color);
    Put("\"");
    // A twenty-fourth of the size but at least half a unit: size 12 gives 0.5 and size 48 gives 2.
    Attr("stroke-width", std::max(0.5, size / 24));
  } else {
    Put(" fill=\"");
    Put(color);
    Put("\"");
  }
  // Measured runs get a bar of their own below, which also covers the gaps between pieces.
  if ((run.style & core::kTextUnderline) && !measured) Put(" text-decoration=\"underline\"");
  if (filterId) {
    Put(" filter=\"url(#f");
    Put(std::to_string(filterId));
    Put(")\"");
  }
  if (condense != 1) {
    Put(" transform=\"matrix(");
    Num(condense);
    Put(" 0 0 1 ");
    // The shift keeps the start of the run in place while it narrows. For x = 100 and 0.9 it is
    // 10, and 100 * 0.9 + 10 is 100 again.
    Num(x * (1 - condense));
    Put(" 0)\"");
  } else {
    ClipAttr(clip);
  }
  if (!measured) {
    Attr("x", x);
    Attr("y", baseline);
    // Without measured positions the extra space is left to the viewer, which adds it at the
    // spaces.
    if (run.spaceExtra != 0) Attr("word-spacing", run.spaceExtra);
    Put(">");
    AppendEscaped(&buf, text.data(), text.size());
  } else {
    Put(">");
    for (const Piece &p : pieces) {
      // An empty piece needs no element; its space is already in the positions of the pieces after
      // it.
      if (p.text.empty()) continue;
      Put("<tspan");
      Attr("x", p.x);
      Attr("y", baseline);
      Put(">");
      AppendEscaped(&buf, p.text.data(), p.text.size());
      Put("</tspan>");
    }
  }
  Put("</text>");
  if (measured && (run.style & core::kTextUnderline) && pen > x) {
    // The bar from the run's start to the pen's end, as the page has it.
    Put("<rect");
    Attr("x", x);
    // At size 28 the bar begins 2.8 below the baseline and is 2 high; small sizes get at least 1
    // for both.
    Attr("y", baseline + std::max(1.0, size / 10));
    Attr("width", pen - x);
    Attr("height", std::max(1.0, size / 14));
    Put(" fill=\"");
    Put(color);
    Put("\"");
    // The bar has the natural width, so it needs the same squeeze as the text to end where the
    // text ends.
    if (condense != 1) {
      Put(" transform=\"matrix(");
      Num(condense);
      Put(" 0 0 1 ");
      Num(x * (1 - condense));
      Put(" 0)\"");
    } else {
      ClipAttr(clip);
    }
    Put("/>");
  }
  Put(wrap ? "</g>\n" : "\n");
}

// Leaves the href attribute open. The caller has to append the data and then close both the
// attribute and the element.
void Writer::State::ImageElement(const Op &op, uint32_t clip) {
  Put("<image");
  Attr("x", op.rect.left + op.dx);
  Attr("y", op.rect.top + op.dy);
  Attr("width", op.rect.right - op.rect.left);
  Attr("height", op.rect.bottom - op.rect.top);
  Put(" preserveAspectRatio=\"none\" image-rendering=\"optimizeSpeed\" style=\"image-rendering:pixelated\"");
  ClipAttr(clip);
  Put(" xlink:href=\"");
}

namespace {

// A streamed image's bands written into one PNG as they arrive: held whole
// first when small, so that its PNG can be of the fewest bits, else as
// RGBA row by row.
class StreamedImage : public core::ImageBands {
public:
  // The open callback writes the element's start. It is called late, once there is something to
  // write, so an image that never begins leaves no trace in the document.
  StreamedImage(std::function<void()> open, std::string *buf, std::function<void()> flush, uint64_t budget,
                std::function<bool(uint64_t, std::string *)> reserve)
      : open_(std::move(open)), buf_(buf), sink_(buf, flush), budget_(budget), reserve_(std::move(reserve)) {}

  bool Reserve(uint64_t bytes, std::string *error) override {
    // The host's reserve callback decides when there is one; the plain budget is compared only
    // without it, and zero there means no limit. Either refusal is remembered for the result.
    if (reserve_) {
      if (reserve_(bytes, error)) return true;
      overBudget_ = true;
      return false;
    }
    if (budget_ && bytes > budget_) {
      overBudget_ = true;
      *error = "the image needs " + std::to_string(bytes >> 20) + " MB to decode, more than the memory budget allows";
      return false;
    }
    return true;
  }
  bool Begin(int32_t width, int32_t height, std::string *error) override {
    if (begun_) {
      *error = "the image began twice";
      return false;
    }
    if (width <= 0 || height <= 0) {
      *error = "the image has no size";
      return false;
    }
    width_ = width, height_ = height;
    // Multiplied in 64 bits so that large sides cannot overflow. An image of 1024 by 1024 takes
    // exactly 4 MB and is still held; one more row makes it streamed.
    uint64_t bytes = uint64_t(width) * uint64_t(height) * 4;
    // (Within the working set, so that the document does not depend on
    // the budget.)
    hold_ = bytes <= kHeldImageBytes;
    // The zeros stand for transparent pixels, so rows that do not arrive need no further care.
    if (hold_) held_.assign(static_cast<size_t>(width) * height, 0);
    begun_ = true;
    return true;
  }
  bool Band(int32_t y, int32_t rows, const uint32_t *pixels, size_t stride, std::string *error) override {
    if (!begun_) {
      *error = "a band came before the image's size";
      return false;
    }
    for (int32_t r = 0; r < rows; ++r) {
      int32_t row = y + r;
      // Where bands overlap, the copy that came first stays, because a streamed row cannot be
      // written again.
      if (row < next_ || row < 0) continue; // the row the bands share
      if (row >= height_) break;
      // The stride counts bytes, not pixels, hence the step through a byte pointer.
      const uint32_t *src = reinterpret_cast<const uint32_t *>(reinterpret_cast<const uint8_t *>(pixels) + stride * r);
      if (hold_) {
        std::copy(src, src + width_, held_.begin() + static_cast<size_t>(row) * width_);
        next_ = row + 1;
        continue;
      }
      // The element is opened with the first row taken. After a failed start the band is refused,
      // as the element has been closed already.
      if (closed_ || (!started_ && !Start(error))) return false;
      while (next_ < row) WriteRow(nullptr);
      WriteRow(src);
    }
    return true;
  }
  void Cut(int32_t rows) override { heldRows_ = std::clamp(rows, 0, height_); }

  // Writes what came; false when nothing of the image came.
  bool End() {
    if (!begun_) return false;
    if (hold_) {
      open_();
      PixelKind kind;
      kind.format.width = static_cast<uint32_t>(width_);
      kind.format.height = static_cast<uint32_t>(height_);
      // With the pixels held whole, the smallest format can be chosen, which a streamed image
      // cannot wait for.
      ChooseKind(held_.data(), held_.size(), &kind);
      buf_->append("data:image/png;base64,");
      std::string error;
      pfpng::WriteImage(
          &sink_, kind.format,
          [&](uint32_t y, uint8_t *row) { FillRow(kind, held_.data() + static_cast<size_t>(y) * width_, row); },
          &error);
      sink_.End();
      buf_->append("\"/>\n");
      return true;
    }
    std::string error;
    // An image that began but sent no rows is started here and comes out fully transparent.
    if (closed_ || (!started_ && !Start(&error))) return false;
    // Rows that never came are left transparent.
    while (next_ < height_) WriteRow(nullptr);
    png_.Finish(&error);
    sink_.End();
    buf_->append("\"/>\n");
    return true;
  }
  int32_t height() const { return height_; }
  int32_t heldRows() const { return heldRows_ >= 0 ? heldRows_ : std::min(next_, height_); }
  bool overBudget() const { return overBudget_; }

private:
  // Opens the element and begins the PNG. The start is put off until then because the element
  // cannot be taken back once written.
  bool Start(std::string *error) {
    open_();
    buf_->append("data:image/png;base64,");
    pfpng::Format format;
    format.width = static_cast<uint32_t>(width_);
    format.height = static_cast<uint32_t>(height_);
    format.kind = pfpng::Kind::Rgba;
    row_.assign(static_cast<size_t>(width_) * 4, 0);
    started_ = png_.Begin(&sink_, format, error);
    if (!started_) {
      // The element is closed all the same, so that the document parses.
      sink_.End();
      buf_->append("\"/>\n");
      // Keeps Band and End from starting a second element or closing this one again.
      closed_ = true;
    }
    return started_;
  }
  // Writes the next row in order, a transparent one for null. One row buffer is used again for
  // each row, so memory does not grow with the height.
  void WriteRow(const uint32_t *src) {
    if (src)
      for (int32_t x = 0; x < width_; ++x) StraightRgbaBytes(src[x], &row_[4 * static_cast<size_t>(x)]);
    else
      std::fill(row_.begin(), row_.end(), 0);
    std::string error;
    png_.WriteRow(row_.data(), &error);
    ++next_;
  }

  std::function<void()> open_;
  std::string *buf_;
  Base64Sink sink_;
  uint64_t budget_;
  std::function<bool(uint64_t, std::string *)> reserve_;
  pfpng::Writer png_;
  bool begun_ = false, started_ = false, closed_ = false, hold_ = false, overBudget_ = false;
  int32_t width_ = 0, height_ = 0, next_ = 0, heldRows_ = -1;
  std::vector<uint32_t> held_;
  std::vector<uint8_t> row_;
};

} // namespace

void Writer::State::Image(const DisplayList &list, const Op &op, uint32_t clip, ImageResult *result) {
  if (op.image >= list.images.size()) return;
  const core::Image &image = list.images[op.image];
  // An empty or reversed rectangle draws nothing, and the negated comparisons catch NaN too.
  if (!(op.rect.right > op.rect.left) || !(op.rect.bottom > op.rect.top)) return;
  if (image.kind == core::ImageKind::Pixels) {
    // Pixels that do not fill the stated size are passed over before the element is opened.
    if (!image.pixels || image.width <= 0 || image.height <= 0 ||
        image.pixels->size() < static_cast<size_t>(image.width) * image.height)
      return;
    ImageElement(op, clip);
    Pixels(image.pixels->data(), image.width, image.height, false);
    Put("\"/>\n");
    return;
  }
  // The result is filled for streamed images. One held as pixels returns above and leaves played
  // as it was.
  ImageResult r;
  r.played = true;
  if (image.embed >= list.embeds.size() || !options.images) {
    r.error = "no pixels for the image";
    if (result) *result = r;
    return;
  }
  // The callbacks refer to op and clip of this call, so bands must not outlive it.
  StreamedImage bands([this, &op, clip] { ImageElement(op, clip); }, &buf, [this] { Flush(); },
                      options.memoryBudget, options.reserve);
  r.decoded = options.images(list.embeds[image.embed], &bands, &r.error);
  // Called even when decoding failed, so that the rows received are kept and the open element is
  // closed.
  r.begun = bands.End();
  r.height = bands.height();
  r.heldRows = bands.heldRows();
  r.overBudget = bands.overBudget();
  if (result) *result = r;
}

// --- the writer ---

Writer::Writer(pfpng::Sink *out, WriterOptions options) : s_(std::make_unique<State>()) {
  s_->out = out;
  s_->options = std::move(options);
  // A scale that is zero, negative or not finite becomes 1, so the page size below stays usable.
  if (!(s_->options.scale > 0) || !std::isfinite(s_->options.scale)) s_->options.scale = 1;
}

Writer::~Writer() = default;

bool Writer::BeginPage(const DisplayList &list, std::string *error) {
  State &s = *s_;
  double w = double(list.page.frameRight) - list.page.frameLeft, h = double(list.page.frameBottom) - list.page.frameTop;
  if (!(w > 0) || !(h > 0)) {
    *error = "the page has no size";
    return false;
  }
  // Kept in the frame's own units for the rectangle that paints the whole page.
  s.pageW = w, s.pageH = h;
  // A whole number of points, the frame stretched to fill it.
  double pointsW = std::max(1.0, std::ceil(w * s.options.scale - 1e-9));
  double pointsH = std::max(1.0, std::ceil(h * s.options.scale - 1e-9));
  // The viewBox has the frame's units, so ops are written unscaled and the viewer does the
  // scaling. A frame 101 wide at scale 0.5 gives 50.5, and so 51 points. The small amount
  // subtracted before rounding up keeps 72.0000000001 from becoming 73.
  s.Put("<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<svg xmlns=\"http://www.w3.org/2000/svg\" xmlns:xlink=\"http://www.w3.org/1999/xlink\" version=\"1.1\" "
        "width=\"");
  s.Num(pointsW);
  s.Put("pt\" height=\"");
  s.Num(pointsH);
  s.Put("pt\" viewBox=\"0 0 ");
  s.Num(w);
  s.Put(" ");
  s.Num(h);
  s.Put("\" preserveAspectRatio=\"none\" fill-rule=\"evenodd\" stroke-miterlimit=\"10\">\n");
  s.begun = true;
  // Sent at once, so that a sink that cannot be written to is noticed before anything is drawn.
  s.Flush();
  if (s.failed) {
    *error = "the write failed";
    return false;
  }
  return true;
}

void Writer::Play(const DisplayList &list, size_t from, size_t to, ImageResult *lastImage) {
  State &s = *s_;
  if (!s.begun || s.finished) return;
  // Another call may bring another list, where the same index means another clip.
  s.lastClipIndex = UINT32_MAX;
  // A range past the end is cut short, so the caller may pass a larger number to mean the rest.
  to = std::min(to, list.ops.size());
  for (size_t i = from; i < to && !s.failed; ++i) {
    const Op &op = list.ops[i];
    switch (op.kind) {
    case OpKind::Page: break;
    case OpKind::PaintPage: {
      // Clip and paint may write definitions, so both are fetched before the rectangle is opened.
      uint32_t clip = s.ClipId(list, op.clip);
      std::string paint = s.PaintRef(list, op.paint, op.dx, op.dy, 1, 1);
      s.Put("<rect");
      s.Attr("width", s.pageW);
      s.Attr("height", s.pageH);
      s.Put(" fill=\"");
      s.Put(paint);
      s.Put("\"");
      s.ClipAttr(clip);
      s.Put("/>\n");
      break;
    }
    case OpKind::Fill: s.Fill(list, op, s.ClipId(list, op.clip)); break;
    case OpKind::Stroke: s.Stroke(list, op, s.ClipId(list, op.clip)); break;
    case OpKind::Text: s.Text(list, op, s.ClipId(list, op.clip)); break;
    case OpKind::Image: s.Image(list, op, s.ClipId(list, op.clip), lastImage); break;
    case OpKind::GroupBegin: {
      // Groups do not nest: a new one closes the one still open, which keeps the tags paired.
      if (s.groupOpen) s.Put("</g>\n");
      // A group index out of range falls back to plain drawing over the page.
      core::Blend blend = op.group < list.groups.size() ? list.groups[op.group].blend : core::Blend::Over;
      switch (blend) {
      case core::Blend::Difference: s.Put("<g style=\"mix-blend-mode:difference\">\n"); break;
      case core::Blend::Multiply: s.Put("<g style=\"mix-blend-mode:multiply\">\n"); break;
      case core::Blend::Lighten: s.Put("<g style=\"mix-blend-mode:lighten\">\n"); break;
      default: s.Put("<g>\n");
      }
      s.groupOpen = true;
      break;
    }
    case OpKind::GroupEnd:
      // An end without an open group writes nothing, since a stray closing tag would break the
      // document.
      if (s.groupOpen) s.Put("</g>\n");
      s.groupOpen = false;
      break;
    }
  }
  // A smaller remainder waits for the next call or for Finish, so many short ranges do not cause
  // many small writes.
  if (s.buf.size() >= kFlushBytes) s.Flush();
}

bool Writer::Finish(std::string *error) {
  State &s = *s_;
  if (!s.begun) {
    *error = "no page was begun";
    return false;
  }
  // Closing happens once. A repeated call writes nothing more and reports the same result.
  if (!s.finished) {
    // A group left open has to be closed before the root element for the document to parse.
    if (s.groupOpen) s.Put("</g>\n");
    s.groupOpen = false;
    s.Put("</svg>\n");
    s.Flush();
    s.finished = true;
  }
  if (s.failed) {
    *error = "the write failed";
    return false;
  }
  return true;
}

bool Writer::writeFailed() const { return s_->failed; }
// Counts what the sink accepted; markup still in the buffer is reported by bytesHeld.
uint64_t Writer::bytesWritten() const { return s_->written; }
size_t Writer::bytesHeld() const { return s_->buf.size(); }

} // namespace pfrender::svg
