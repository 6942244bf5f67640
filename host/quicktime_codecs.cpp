// The legacy QuickTime codecs, decoded straight into the RGBA frame. Each
// decoder reads through a Reader that refuses any read past the data's end,
// and writes pixels only through the frame's bounds-checked setters.
#include "quicktime_codecs.h"

#include <bit>
#include <cstdio>
#include <cstring>
#include <vector>

namespace pfhost {

namespace {

// A colour as it lies in the frame: red, green, blue, alpha in memory order.
uint32_t Pack(uint8_t r, uint8_t g, uint8_t b, uint8_t a = 255) {
  const uint8_t bytes[4] = {r, g, b, a};
  uint32_t v;
  std::memcpy(&v, bytes, 4);
  return v;
}

constexpr uint32_t PackConstant(uint32_t r, uint32_t g, uint32_t b, uint32_t a) {
  return std::endian::native == std::endian::little ? r | g << 8 | b << 16 | a << 24 : r << 24 | g << 16 | b << 8 | a;
}

// 5-bit channels widen to 8 by shifting, as 16-bit pixel maps do: so each
// byte of a 16-bit pixel (the top bit unused) gives its own bits of the
// colour, and a pixel is the two bytes' parts together.
struct Widening {
  uint32_t high[128], low[256];
  constexpr Widening() : high(), low() {
    for (uint32_t h = 0; h < 128; ++h) high[h] = PackConstant((h >> 2) << 3, (h & 3) << 6, 0, 255);
    for (uint32_t l = 0; l < 256; ++l) low[l] = PackConstant(0, (l >> 5) << 3, (l & 31) << 3, 0);
  }
};
constexpr Widening kWidening;

uint32_t From555(uint32_t v) { return kWidening.high[(v >> 8) & 0x7F] | kWidening.low[v & 0xFF]; }

struct Reader {
  const uint8_t *data;
  size_t size;
  size_t at = 0;

  bool Has(size_t n) const { return at <= size && size - at >= n; }
  size_t Left() const { return at <= size ? size - at : 0; }
  // Ends the data at `end` bytes from its start (where its own header says
  // it ends), never before what was read already.
  void EndAt(size_t end) {
    if (end < size) size = end < at ? at : end;
  }
  uint8_t Peek() const { return data[at]; }
  uint8_t U8() { return data[at++]; }
  uint16_t U16() {
    uint16_t v = static_cast<uint16_t>(data[at] << 8 | data[at + 1]);
    at += 2;
    return v;
  }
  uint32_t U24() {
    uint32_t v = static_cast<uint32_t>(data[at]) << 16 | static_cast<uint32_t>(data[at + 1]) << 8 | data[at + 2];
    at += 3;
    return v;
  }
  uint32_t U32() {
    uint32_t v = static_cast<uint32_t>(U16()) << 16;
    return v | U16();
  }
};

// The frame with its palette as packed colours (missing entries black).
struct Canvas {
  int32_t width, height;
  uint8_t *rgba;
  uint8_t alphaMask; // 0xFF: 32-bit pixels keep their alpha; 0: opaque
  uint32_t colours[256];

  explicit Canvas(const LegacyFrame &f)
      : width(f.width), height(f.height), rgba(f.rgba), alphaMask(f.keepAlpha ? 0xFF : 0) {
    for (uint32_t i = 0; i < 256; ++i) {
      uint32_t c = f.palette && i < f.paletteSize ? f.palette[i] : 0;
      colours[i] = Pack(static_cast<uint8_t>(c >> 16), static_cast<uint8_t>(c >> 8), static_cast<uint8_t>(c));
    }
  }
  uint8_t *At(int64_t x, int64_t y) const {
    return rgba + (static_cast<size_t>(y) * static_cast<size_t>(width) + static_cast<size_t>(x)) * 4;
  }
  bool Inside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x < width && y < height; }
  void Put(int64_t x, int64_t y, uint32_t c) const {
    if (Inside(x, y)) std::memcpy(At(x, y), &c, 4);
  }
  void PutIndex(int64_t x, int64_t y, uint32_t index) const { Put(x, y, colours[index & 0xFF]); }
  // A 4 × 4 block at (x, y) lies wholly in the frame.
  bool BlockInside(int64_t x, int64_t y) const { return x >= 0 && y >= 0 && x + 4 <= width && y + 4 <= height; }
  // Writes a 4 × 4 block of colours (row by row); clipped at the edges.
  void Block(int64_t x, int64_t y, const uint32_t colours16[16]) const {
    if (BlockInside(x, y)) {
      for (int j = 0; j < 4; ++j) std::memcpy(At(x, y + j), colours16 + 4 * j, 16);
      return;
    }
    for (int k = 0; k < 16; ++k) Put(x + (k & 3), y + (k >> 2), colours16[k]);
  }
  // An alpha byte of the data as it stands in the frame.
  uint8_t Alpha(uint8_t a) const { return static_cast<uint8_t>(a | ~alphaMask); }
  uint32_t Get(int64_t x, int64_t y) const {
    uint32_t c = 0;
    if (Inside(x, y)) std::memcpy(&c, At(x, y), 4);
    return c;
  }
};

int BitsOf(int depth) { return depth > 32 && depth <= 40 ? depth - 32 : depth; }

bool IndexedBits(int bits) { return bits == 1 || bits == 2 || bits == 4 || bits == 8; }

// `n` 3-byte pixels (red first, or blue first when `bgr`) as opaque RGBA.
// On little-endian machines each pixel but the last is read as a word whose
// fourth byte (the next pixel's first) is replaced by the alpha.
template <bool bgr> void OpaqueRow24(const uint8_t *in, uint8_t *out, size_t n) {
  size_t x = 0;
  if constexpr (std::endian::native == std::endian::little) {
    for (; x + 1 < n; ++x) {
      uint32_t v;
      std::memcpy(&v, in + 3 * x, 4);
      if constexpr (bgr) v = __builtin_bswap32(v) >> 8;
      v |= 0xFF000000u;
      std::memcpy(out + 4 * x, &v, 4);
    }
  }
  for (; x < n; ++x) {
    const uint8_t *p = in + 3 * x;
    const uint32_t v = bgr ? Pack(p[2], p[1], p[0]) : Pack(p[0], p[1], p[2]);
    std::memcpy(out + 4 * x, &v, 4);
  }
}

void Fail(char *error, size_t size, const char *text) { std::snprintf(error, size, "%s", text); }

// --- raw --------------------------------------------------------------------
// Rows from the top, each whole bytes (rows of fewer than 8 bits a pixel are
// padded to an even byte count); indexed pixels from the high bits down,
// 16-bit pixels 5-5-5, 24-bit RGB, 32-bit ARGB.
size_t RawStride(int32_t width, int bits) {
  size_t bytes = (static_cast<size_t>(width) * static_cast<size_t>(bits) + 7) / 8;
  if (bits < 8) bytes = (bytes + 1) & ~static_cast<size_t>(1);
  return bytes;
}

bool DecodeRaw(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  int bits = BitsOf(f.depth);
  if (!IndexedBits(bits) && bits != 16 && bits != 24 && bits != 32) {
    Fail(error, errorSize, "no raw pixels of this depth");
    return false;
  }
  Canvas c(f);
  size_t stride = RawStride(f.width, bits);
  for (int32_t y = 0; y < f.height && r.Has(stride); ++y) {
    const uint8_t *row = r.data + r.at;
    r.at += stride;
    uint8_t *out = c.At(0, y);
    const int32_t w = f.width;
    uint32_t v;
    switch (bits) {
    case 1:
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &c.colours[row[x >> 3] >> (7 - (x & 7)) & 1], 4);
      break;
    case 2:
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &c.colours[row[x >> 2] >> (6 - 2 * (x & 3)) & 3], 4);
      break;
    case 4:
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &c.colours[row[x >> 1] >> (4 - 4 * (x & 1)) & 15], 4);
      break;
    case 8:
      for (int32_t x = 0; x < w; ++x) std::memcpy(out + 4 * x, &c.colours[row[x]], 4);
      break;
    case 16:
      for (int32_t x = 0; x < w; ++x) {
        v = From555(static_cast<uint32_t>(row[2 * x] << 8 | row[2 * x + 1]));
        std::memcpy(out + 4 * x, &v, 4);
      }
      break;
    case 24: OpaqueRow24<false>(row, out, static_cast<size_t>(w)); break;
    default: {
      // ARGB to RGBA: each pixel's bytes turned by one.
      const uint32_t opaque = c.alphaMask ? 0 : Pack(0, 0, 0, 255);
      for (int32_t x = 0; x < w; ++x) {
        uint32_t p;
        if constexpr (std::endian::native == std::endian::little) {
          std::memcpy(&p, row + 4 * x, 4);
          p = std::rotr(p, 8);
        } else {
          uint8_t px[4] = {row[4 * x + 1], row[4 * x + 2], row[4 * x + 3], row[4 * x]};
          std::memcpy(&p, px, 4);
        }
        p |= opaque;
        std::memcpy(out + 4 * x, &p, 4);
      }
      break;
    }
    }
  }
  return true;
}

// --- Animation (rle ) ---------------------------------------------------------
// A chunk: its size, a header word (bit 3: a start line and a line count
// follow), then per line a skip byte and run codes until -1. Codes count
// units: 16 pixels (in 4 bytes) at 2 bits, 8 at 4, 4 at 8, one pixel above.
// One-bit frames pair each skip with a code and move to the next line by the
// skip's high bit.
struct RlePixels {
  const Canvas &c;
  int bits;
  // Writes one unit read from r at (x, y); x moves on by the unit's pixels.
  void Unit(const uint8_t *p, int64_t &x, int64_t y) const {
    switch (bits) {
    case 1:
      for (int i = 7; i >= 0; --i) c.PutIndex(x++, y, p[0] >> i & 1);
      break;
    case 2:
      for (int b = 0; b < 4; ++b)
        for (int i = 6; i >= 0; i -= 2) c.PutIndex(x++, y, p[b] >> i & 3);
      break;
    case 4:
      for (int b = 0; b < 4; ++b) {
        c.PutIndex(x++, y, p[b] >> 4);
        c.PutIndex(x++, y, p[b] & 15);
      }
      break;
    case 8:
      for (int b = 0; b < 4; ++b) c.PutIndex(x++, y, p[b]);
      break;
    case 16: c.Put(x++, y, From555(static_cast<uint32_t>(p[0] << 8 | p[1]))); break;
    case 24: c.Put(x++, y, Pack(p[0], p[1], p[2])); break;
    default: c.Put(x++, y, Pack(p[1], p[2], p[3], c.Alpha(p[0]))); break;
    }
  }
};

void DecodeAnimation1(Reader &r, const Canvas &c, int64_t start, int64_t lines) {
  const RlePixels px{c, 1};
  int64_t y = start - 1, x = 0;
  // The first skip's high bit moves onto the first line.
  int64_t linesLeft = lines + 1;
  while (linesLeft > 0 && r.Has(2)) {
    uint8_t skip = r.U8();
    int8_t code = static_cast<int8_t>(r.U8());
    if (code == 0) break;
    if (skip & 0x80) {
      --linesLeft;
      ++y;
      x = 16 * static_cast<int64_t>(skip & 0x7F);
    } else {
      x += 16 * static_cast<int64_t>(skip);
    }
    if (code == -1) continue;
    if (y >= c.height) break;
    if (code < 0) {
      if (!r.Has(2)) break;
      const uint8_t *unit = r.data + r.at;
      r.at += 2;
      for (int i = 0; i < -code; ++i) {
        px.Unit(unit, x, y);
        px.Unit(unit + 1, x, y);
      }
    } else {
      for (int i = 0; i < 2 * code && r.Has(1); ++i) {
        px.Unit(r.data + r.at, x, y);
        r.at += 1;
      }
    }
  }
}

bool DecodeAnimation(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  int bits = BitsOf(f.depth);
  if (!IndexedBits(bits) && bits != 16 && bits != 24 && bits != 32) {
    Fail(error, errorSize, "no Animation pixels of this depth");
    return false;
  }
  if (!r.Has(4)) {
    Fail(error, errorSize, "the chunk's header is cut short");
    return false;
  }
  uint32_t chunk = r.U32();
  r.EndAt(chunk);
  // A chunk of fewer than 8 bytes changes nothing.
  if (!r.Has(4)) return true;
  uint16_t header = r.U16();
  int64_t start = 0, lines = f.height;
  if (header & 0x0008) {
    if (!r.Has(8)) return true;
    start = r.U16();
    r.U16();
    lines = r.U16();
    r.U16();
  }
  Canvas c(f);
  if (bits == 1) {
    DecodeAnimation1(r, c, start, lines);
    return true;
  }
  const RlePixels px{c, bits};
  const size_t unitBytes = bits <= 8 ? 4 : static_cast<size_t>(bits / 8);
  const int64_t unitPixels = bits == 2 ? 16 : bits == 4 ? 8 : bits == 8 ? 4 : 1;
  for (int64_t y = start; lines > 0 && y < c.height; ++y, --lines) {
    if (!r.Has(1)) break;
    int64_t x = unitPixels * (static_cast<int64_t>(r.U8()) - 1);
    for (;;) {
      if (!r.Has(1)) return true;
      int8_t code = static_cast<int8_t>(r.U8());
      if (code == -1) break;
      if (code == 0) {
        if (!r.Has(1)) return true;
        x += unitPixels * (static_cast<int64_t>(r.U8()) - 1);
      } else if (code < 0) {
        if (!r.Has(unitBytes)) return true;
        const uint8_t *unit = r.data + r.at;
        r.at += unitBytes;
        if (bits >= 16 && x >= 0 && x - code <= c.width) {
          // A repeated pixel wholly inside the row.
          const uint32_t v = bits == 24   ? Pack(unit[0], unit[1], unit[2])
                             : bits == 32 ? Pack(unit[1], unit[2], unit[3], c.Alpha(unit[0]))
                                          : kWidening.high[unit[0] & 0x7F] | kWidening.low[unit[1]];
          uint8_t *out = c.At(x, y);
          for (int i = 0; i < -code; ++i, out += 4) std::memcpy(out, &v, 4);
          x -= code;
        } else {
          for (int i = 0; i < -code; ++i) px.Unit(unit, x, y);
        }
      } else if (bits >= 16 && x >= 0 && x + code <= c.width && r.Has(unitBytes * static_cast<size_t>(code))) {
        // Literal pixels wholly inside the row.
        const uint8_t *p = r.data + r.at;
        uint8_t *out = c.At(x, y);
        r.at += unitBytes * static_cast<size_t>(code);
        x += code;
        if (bits == 24) {
          OpaqueRow24<false>(p, out, static_cast<size_t>(code));
        } else if (bits == 32) {
          for (int i = 0; i < code; ++i, out += 4, p += 4) {
            out[0] = p[1];
            out[1] = p[2];
            out[2] = p[3];
            out[3] = c.Alpha(p[0]);
          }
        } else {
          for (int i = 0; i < code; ++i, out += 4, p += 2) {
            uint32_t v = kWidening.high[p[0] & 0x7F] | kWidening.low[p[1]];
            std::memcpy(out, &v, 4);
          }
        }
      } else {
        for (int i = 0; i < code; ++i) {
          if (!r.Has(unitBytes)) return true;
          px.Unit(r.data + r.at, x, y);
          r.at += unitBytes;
        }
      }
    }
  }
  return true;
}

// Where a frame's 4 × 4 blocks begin, counted left to right and top to
// bottom: the block after the last one asked for moves on by a block, any
// other is found by 32-bit division (a frame has fewer than 2^32 blocks).
struct BlockOrigins {
  int64_t across;
  int64_t last = -2, x = 0, y = 0;
  void Of(int64_t b, int64_t *ox, int64_t *oy) {
    if (b == last + 1) {
      x += 4;
      if (x >= 4 * across) {
        x = 0;
        y += 4;
      }
    } else if (b != last) {
      const uint32_t n = static_cast<uint32_t>(b), a = static_cast<uint32_t>(across);
      y = static_cast<int64_t>(n / a) * 4;
      x = static_cast<int64_t>(n % a) * 4;
    }
    last = b;
    *ox = x;
    *oy = y;
  }
};

// --- Apple Video (rpza) -------------------------------------------------------
// 4 × 4 blocks of 5-5-5 colours over the frame, left to right, top to bottom:
// runs of skipped blocks, of one colour, of four colours mixed from two (two
// bits a pixel), or one block of sixteen colours.
bool DecodeAppleVideo(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  if (!r.Has(4)) {
    Fail(error, errorSize, "the chunk's header is cut short");
    return false;
  }
  r.U8();
  uint32_t chunk = r.U24();
  r.EndAt(chunk);
  Canvas c(f);
  const int64_t across = (f.width + 3) / 4, total = across * ((f.height + 3) / 4);
  int64_t block = 0;
  BlockOrigins origins{across};
  auto origin = [&](int64_t b, int64_t *x, int64_t *y) { origins.Of(b, x, y); };
  while (block < total && r.Has(1)) {
    uint32_t op = r.U8();
    int64_t count = (op & 0x1F) + 1;
    uint32_t colourA = 0, colourB = 0;
    if (!(op & 0x80)) {
      // A colour of its own: the next word says whether a second follows
      // (four colours for one block) or fifteen more (one block of sixteen).
      if (!r.Has(1)) break;
      colourA = op << 8 | r.U8();
      op = 0;
      if (r.Has(1) && (r.Peek() & 0x80)) {
        op = 0x20;
        count = 1;
      }
    }
    int64_t x, y;
    switch (op & 0xE0) {
    case 0x80: block += count; break;
    case 0xA0: {
      if (!r.Has(2)) return true;
      uint32_t v = From555(r.U16()), fill[16];
      for (uint32_t &p : fill) p = v;
      for (; count > 0 && block < total; --count, ++block) {
        origin(block, &x, &y);
        c.Block(x, y, fill);
      }
      break;
    }
    case 0xC0:
      if (!r.Has(2)) return true;
      colourA = r.U16();
      [[fallthrough]];
    case 0x20: {
      if (!r.Has(2)) return true;
      colourB = r.U16();
      uint32_t four[4];
      four[0] = From555(colourB);
      four[3] = From555(colourA);
      uint32_t mixed1 = 0, mixed2 = 0;
      for (int shift = 0; shift <= 10; shift += 5) {
        uint32_t a = colourA >> shift & 0x1F, b = colourB >> shift & 0x1F;
        mixed1 |= ((11 * a + 21 * b) >> 5) << shift;
        mixed2 |= ((21 * a + 11 * b) >> 5) << shift;
      }
      four[1] = From555(mixed1);
      four[2] = From555(mixed2);
      for (; count > 0 && block < total; --count, ++block) {
        if (!r.Has(4)) return true;
        origin(block, &x, &y);
        // Straight into the frame where the block lies wholly in it (a
        // block built beside it first would be read back before its
        // stores have landed).
        if (c.BlockInside(x, y)) {
          uint8_t *row = c.At(x, y);
          const size_t stride = static_cast<size_t>(c.width) * 4;
          const uint8_t *bits = r.data + r.at;
          r.at += 4;
          for (int j = 0; j < 4; ++j, row += stride)
            for (int i = 0; i < 4; ++i) std::memcpy(row + 4 * i, &four[bits[j] >> (6 - 2 * i) & 3], 4);
          continue;
        }
        uint32_t pixels[16];
        for (int j = 0; j < 4; ++j) {
          uint8_t bits = r.U8();
          for (int i = 0; i < 4; ++i) pixels[4 * j + i] = four[bits >> (6 - 2 * i) & 3];
        }
        c.Block(x, y, pixels);
      }
      break;
    }
    case 0x00: {
      if (!r.Has(30)) return true;
      origin(block, &x, &y);
      const uint8_t *p = r.data + r.at;
      r.at += 30;
      ++block;
      if (c.BlockInside(x, y)) {
        uint8_t *const top = c.At(x, y);
        const size_t stride = static_cast<size_t>(c.width) * 4;
        uint32_t v = From555(colourA);
        std::memcpy(top, &v, 4);
        for (int k = 1; k < 16; ++k, p += 2) {
          v = kWidening.high[p[0] & 0x7F] | kWidening.low[p[1]];
          std::memcpy(top + stride * static_cast<size_t>(k >> 2) + 4 * static_cast<size_t>(k & 3), &v, 4);
        }
        break;
      }
      uint32_t pixels[16];
      pixels[0] = From555(colourA);
      for (int k = 1; k < 16; ++k, p += 2) pixels[k] = From555(static_cast<uint32_t>(p[0] << 8 | p[1]));
      c.Block(x, y, pixels);
      break;
    }
    default: return true; // no such opcode: the rest is not Apple Video
    }
  }
  return true;
}

// --- Graphics (smc ) ----------------------------------------------------------
// 4 × 4 blocks of 8-bit indices: skips, repeats of the last block or the
// last pair, one colour, or two, four or eight colours (new ones remembered
// in a table of 256 sets each, or one taken from it) with 1, 2 or 3 bits a
// pixel, or sixteen colours.
bool DecodeGraphics(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  if (!r.Has(4)) {
    Fail(error, errorSize, "the chunk's header is cut short");
    return false;
  }
  r.U8();
  uint32_t chunk = r.U24();
  r.EndAt(chunk);
  Canvas c(f);
  const int64_t across = (f.width + 3) / 4, total = across * ((f.height + 3) / 4);
  uint8_t pairs[256][2] = {}, quads[256][4] = {}, octets[256][8] = {};
  unsigned nextPair = 0, nextQuad = 0, nextOctet = 0;
  int64_t block = 0;
  // The blocks drawn, and apart from them the blocks repeats copy from.
  BlockOrigins origins{across}, sources{across};
  auto origin = [&](int64_t b, int64_t *x, int64_t *y) { origins.Of(b, x, y); };
  auto copyBlock = [&](int64_t from, int64_t to) {
    int64_t fx, fy, tx, ty;
    sources.Of(from, &fx, &fy);
    origin(to, &tx, &ty);
    if (c.BlockInside(fx, fy) && c.BlockInside(tx, ty)) {
      for (int j = 0; j < 4; ++j) std::memcpy(c.At(tx, ty + j), c.At(fx, fy + j), 16);
      return;
    }
    for (int j = 0; j < 4; ++j)
      for (int i = 0; i < 4; ++i)
        if (c.Inside(fx + i, fy + j)) c.Put(tx + i, ty + j, c.Get(fx + i, fy + j));
  };
  auto paint = [&](int64_t b, const uint32_t *pixels) {
    int64_t x, y;
    origin(b, &x, &y);
    c.Block(x, y, pixels);
  };
  // A set of colour indices as colours.
  auto coloursOf = [&](const uint8_t *set, int n, uint32_t *out) {
    for (int i = 0; i < n; ++i) out[i] = c.colours[set[i]];
  };
  while (block < total && r.Has(1)) {
    uint8_t op = r.U8();
    int64_t count = (op & 0x0F) + 1;
    if ((op & 0xF0) <= 0x70 && (op & 0x10)) {
      // The long forms of skip, repeat and one colour take their count
      // from a byte.
      if (!r.Has(1)) return true;
      count = static_cast<int64_t>(r.U8()) + 1;
    }
    uint32_t pixels[16], set8[8];
    switch (op & 0xF0) {
    case 0x00:
    case 0x10: block += count; break;
    case 0x20:
    case 0x30:
      if (block < 1) return true;
      for (; count > 0 && block < total; --count, ++block) copyBlock(block - 1, block);
      break;
    case 0x40:
    case 0x50:
      if (block < 2) return true;
      for (; count > 0 && block + 1 < total; --count, block += 2) {
        copyBlock(block - 2, block);
        copyBlock(block - 1, block + 1);
      }
      if (count > 0) return true;
      break;
    case 0x60:
    case 0x70: {
      if (!r.Has(1)) return true;
      uint32_t v = c.colours[r.U8()];
      for (uint32_t &p : pixels) p = v;
      for (; count > 0 && block < total; --count, ++block) paint(block, pixels);
      break;
    }
    case 0x80:
    case 0x90: {
      const uint8_t *set;
      if (op & 0x10) {
        if (!r.Has(1)) return true;
        set = pairs[r.U8()];
      } else {
        if (!r.Has(2)) return true;
        pairs[nextPair][0] = r.U8();
        pairs[nextPair][1] = r.U8();
        set = pairs[nextPair];
        nextPair = (nextPair + 1) & 0xFF;
      }
      coloursOf(set, 2, set8);
      for (; count > 0 && block < total; --count, ++block) {
        if (!r.Has(2)) return true;
        uint32_t flags = r.U16();
        for (int k = 0; k < 16; ++k) pixels[k] = set8[flags >> (15 - k) & 1];
        paint(block, pixels);
      }
      break;
    }
    case 0xA0:
    case 0xB0: {
      const uint8_t *set;
      if (op & 0x10) {
        if (!r.Has(1)) return true;
        set = quads[r.U8()];
      } else {
        if (!r.Has(4)) return true;
        for (int i = 0; i < 4; ++i) quads[nextQuad][i] = r.U8();
        set = quads[nextQuad];
        nextQuad = (nextQuad + 1) & 0xFF;
      }
      coloursOf(set, 4, set8);
      for (; count > 0 && block < total; --count, ++block) {
        if (!r.Has(4)) return true;
        uint32_t flags = r.U32();
        for (int k = 0; k < 16; ++k) pixels[k] = set8[flags >> (30 - 2 * k) & 3];
        paint(block, pixels);
      }
      break;
    }
    case 0xC0:
    case 0xD0: {
      const uint8_t *set;
      if (op & 0x10) {
        if (!r.Has(1)) return true;
        set = octets[r.U8()];
      } else {
        if (!r.Has(8)) return true;
        for (int i = 0; i < 8; ++i) octets[nextOctet][i] = r.U8();
        set = octets[nextOctet];
        nextOctet = (nextOctet + 1) & 0xFF;
      }
      coloursOf(set, 8, set8);
      for (; count > 0 && block < total; --count, ++block) {
        if (!r.Has(6)) return true;
        // Three words: their high twelve bits are rows 0, 1 and 2 (3 bits a
        // pixel); their low nibbles, in order, make row 3.
        uint32_t w0 = r.U16(), w1 = r.U16(), w2 = r.U16();
        uint32_t rows[4] = {w0 >> 4, w1 >> 4, w2 >> 4, (w0 & 15) << 8 | (w1 & 15) << 4 | (w2 & 15)};
        for (int k = 0; k < 16; ++k) pixels[k] = set8[rows[k >> 2] >> (9 - 3 * (k & 3)) & 7];
        paint(block, pixels);
      }
      break;
    }
    case 0xE0:
      for (; count > 0 && block < total; --count, ++block) {
        if (!r.Has(16)) return true;
        coloursOf(r.data + r.at, 16, pixels);
        paint(block, pixels);
        r.at += 16;
      }
      break;
    default: return true; // 0xF0 is no opcode
    }
  }
  return true;
}

// --- Cinepak (cvid) -------------------------------------------------------------
// A frame of strips one above the other; each strip holds codebooks of 256
// entries (four brightnesses and, in 6-byte entries, a shared colour
// difference) and the image: 4 × 4 blocks drawn from one V1 entry (each of
// its four values fills a 2 × 2 quarter) or four V4 entries (one a quarter).
// Strips start from the codebooks of the strip above unless the frame's
// flags say each has its own. With 8 bits the values are palette indices.
struct CinepakBook {
  uint32_t entry[256][4];
};

uint8_t Clip(int v) { return static_cast<uint8_t>(v < 0 ? 0 : v > 255 ? 255 : v); }

void CinepakBookChunk(Reader r, bool selective, size_t entryBytes, bool indexed, const Canvas &c,
                      CinepakBook *book) {
  uint32_t flags = 0;
  int flagBits = 0;
  for (int i = 0; i < 256; ++i) {
    if (selective) {
      if (flagBits == 0) {
        if (!r.Has(4)) return;
        flags = r.U32();
        flagBits = 32;
      }
      --flagBits;
      if (!(flags >> flagBits & 1)) continue;
    }
    if (!r.Has(entryBytes)) return;
    const uint8_t *e = r.data + r.at;
    r.at += entryBytes;
    uint32_t *out = book->entry[i];
    if (indexed && entryBytes == 6) {
      // Colour entries in an indexed frame: the index is the entry's red.
      int v = static_cast<int8_t>(e[5]);
      for (int k = 0; k < 4; ++k) out[k] = c.colours[Clip(e[k] + 2 * v)];
    } else if (indexed) {
      for (int k = 0; k < 4; ++k) out[k] = c.colours[e[k]];
    } else if (entryBytes == 6) {
      int u = static_cast<int8_t>(e[4]), v = static_cast<int8_t>(e[5]);
      for (int k = 0; k < 4; ++k) {
        int y = e[k];
        out[k] = Pack(Clip(y + 2 * v), Clip(y - u / 2 - v), Clip(y + 2 * u));
      }
    } else {
      for (int k = 0; k < 4; ++k) out[k] = Pack(e[k], e[k], e[k]);
    }
  }
}

void CinepakV1(const Canvas &c, int64_t x, int64_t y, const uint32_t *e) {
  if (c.BlockInside(x, y)) {
    const uint32_t top[4] = {e[0], e[0], e[1], e[1]}, bottom[4] = {e[2], e[2], e[3], e[3]};
    std::memcpy(c.At(x, y), top, 16);
    std::memcpy(c.At(x, y + 1), top, 16);
    std::memcpy(c.At(x, y + 2), bottom, 16);
    std::memcpy(c.At(x, y + 3), bottom, 16);
    return;
  }
  uint32_t pixels[16];
  for (int k = 0; k < 16; ++k) pixels[k] = e[(k >> 3) * 2 + ((k & 3) >> 1)];
  c.Block(x, y, pixels);
}

void CinepakV4(const Canvas &c, int64_t x, int64_t y, const uint32_t *const q[4]) {
  if (c.BlockInside(x, y)) {
    // Each entry's pairs of pixels lie side by side in it.
    for (int j = 0; j < 4; ++j) {
      uint8_t *row = c.At(x, y + j);
      const uint32_t *left = q[(j >> 1) * 2], *right = q[(j >> 1) * 2 + 1];
      std::memcpy(row, left + (j & 1) * 2, 8);
      std::memcpy(row + 8, right + (j & 1) * 2, 8);
    }
    return;
  }
  uint32_t pixels[16];
  for (int k = 0; k < 16; ++k) {
    int i = k & 3, j = k >> 2;
    pixels[k] = q[(j >> 1) * 2 + (i >> 1)][(j & 1) * 2 + (i & 1)];
  }
  c.Block(x, y, pixels);
}

void CinepakImageChunk(Reader r, uint16_t id, const Canvas &c, const CinepakBook &v1, const CinepakBook &v4,
                       int64_t top, int64_t bottom) {
  uint32_t flags = 0;
  int flagBits = 0;
  auto nextBit = [&](bool *bit) {
    if (flagBits == 0) {
      if (!r.Has(4)) return false;
      flags = r.U32();
      flagBits = 32;
    }
    --flagBits;
    *bit = flags >> flagBits & 1;
    return true;
  };
  for (int64_t y = top; y < bottom; y += 4) {
    for (int64_t x = 0; x < c.width; x += 4) {
      bool fourEntries = false;
      if (id == 0x31) {
        bool coded;
        if (!nextBit(&coded)) return;
        if (!coded) continue;
      }
      if (id != 0x32 && !nextBit(&fourEntries)) return;
      if (fourEntries) {
        if (!r.Has(4)) return;
        const uint32_t *q[4];
        for (int k = 0; k < 4; ++k) q[k] = v4.entry[r.U8()];
        CinepakV4(c, x, y, q);
      } else {
        if (!r.Has(1)) return;
        CinepakV1(c, x, y, v1.entry[r.U8()]);
      }
    }
  }
}

bool DecodeCinepak(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  if (!r.Has(10)) {
    Fail(error, errorSize, "the frame's header is cut short");
    return false;
  }
  uint8_t frameFlags = r.U8();
  r.U24();
  r.U16();
  r.U16();
  uint16_t strips = r.U16();
  Canvas c(f);
  bool indexed = BitsOf(f.depth) == 8 && f.depth <= 32;
  // Two codebooks of 256 × 4 colours: 8 KiB, beside the frame.
  // Entries never given are zeros: black, or the palette's first colour.
  const uint32_t zero = indexed ? c.colours[0] : Pack(0, 0, 0);
  auto clear = [zero](CinepakBook *book) {
    for (auto &e : book->entry)
      for (uint32_t &k : e) k = zero;
  };
  CinepakBook v1, v4;
  clear(&v1);
  clear(&v4);
  int64_t top = 0;
  for (uint16_t s = 0; s < strips && r.Has(12) && top < c.height; ++s) {
    size_t stripStart = r.at;
    r.U16();
    uint16_t stripSize = r.U16();
    uint16_t y1 = r.U16();
    r.U16();
    uint16_t y2 = r.U16();
    r.U16();
    if (stripSize < 12 || stripSize > r.size - stripStart) break;
    if (s > 0 && (frameFlags & 0x01)) {
      // Each strip brings codebooks of its own, from nothing.
      clear(&v1);
      clear(&v4);
    }
    int64_t bottom = top + (y2 > y1 ? y2 - y1 : 0);
    if (bottom > c.height) bottom = c.height;
    Reader chunks{r.data, stripStart + stripSize, r.at};
    while (chunks.Has(4)) {
      size_t chunkStart = chunks.at;
      uint16_t id = chunks.U16();
      uint16_t size = chunks.U16();
      if (size < 4 || size > chunks.size - chunkStart) break;
      Reader body{r.data, chunkStart + size, chunks.at};
      uint8_t kind = static_cast<uint8_t>(id >> 8);
      if (kind >= 0x20 && kind <= 0x27) {
        CinepakBookChunk(body, kind & 0x01, (kind & 0x04) ? 4 : 6, indexed, c, (kind & 0x02) ? &v1 : &v4);
      } else if (kind >= 0x30 && kind <= 0x32) {
        CinepakImageChunk(body, kind, c, v1, v4, top, bottom);
      }
      chunks.at = chunkStart + size;
    }
    r.at = stripStart + stripSize;
    top = bottom;
  }
  return true;
}

// --- Planar RGB (8BPS) ----------------------------------------------------------
// A table of row sizes (a word for each row of each plane), then the rows of
// each plane in turn, each PackBits: red, green and blue (and a fourth plane
// of alpha at 32 bits), or one plane of indices at 8.
bool DecodePlanarRgb(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  int bits = BitsOf(f.depth);
  int planes = bits == 8 ? 1 : bits == 24 ? 3 : bits == 32 ? 4 : 0;
  if (planes == 0) {
    Fail(error, errorSize, "no Planar RGB pixels of this depth");
    return false;
  }
  size_t table = static_cast<size_t>(planes) * static_cast<size_t>(f.height) * 2;
  if (!r.Has(table)) {
    Fail(error, errorSize, "the table of row sizes is cut short");
    return false;
  }
  Canvas c(f);
  const size_t rows = r.at, start = r.at + table;
  // Outside the alpha modes the alpha plane is read past.
  const int drawn = planes == 4 && !f.keepAlpha ? 3 : planes;
  auto rowLength = [&](int p, int32_t y) {
    size_t at = rows + (static_cast<size_t>(p) * static_cast<size_t>(f.height) + static_cast<size_t>(y)) * 2;
    return static_cast<size_t>(r.data[at] << 8 | r.data[at + 1]);
  };
  // Where each plane's rows begin: after the rows of the planes before it.
  size_t cursor[4] = {start, 0, 0, 0};
  for (int p = 1; p < drawn; ++p) {
    cursor[p] = cursor[p - 1];
    for (int32_t y = 0; y < f.height; ++y) cursor[p] += rowLength(p - 1, y);
  }
  // One row of each plane at a time, unpacked, then laid into the frame
  // together: a few rows' bytes beside the frame.
  const size_t width = static_cast<size_t>(f.width);
  std::vector<uint8_t> lines(width * static_cast<size_t>(drawn));
  for (int32_t y = 0; y < f.height; ++y) {
    size_t filled[4] = {0, 0, 0, 0};
    for (int p = 0; p < drawn; ++p) {
      size_t from = cursor[p], length = rowLength(p, y);
      cursor[p] += length;
      if (from >= r.size) continue;
      if (length > r.size - from) length = r.size - from;
      Reader row{r.data, from + length, from};
      uint8_t *line = lines.data() + width * static_cast<size_t>(p);
      size_t n = 0;
      while (row.Has(1) && n < width) {
        uint8_t code = row.U8();
        if (code & 0x80) {
          if (!row.Has(1)) break;
          size_t run = 257u - code;
          if (run > width - n) run = width - n;
          std::memset(line + n, row.U8(), run);
          n += run;
        } else {
          size_t run = code + 1u;
          if (run > row.Left()) run = row.Left();
          if (run > width - n) run = width - n;
          std::memcpy(line + n, row.data + row.at, run);
          row.at += run;
          n += run;
        }
      }
      filled[p] = n;
    }
    uint8_t *out = c.At(0, y);
    if (planes == 1) {
      for (size_t x = 0; x < filled[0]; ++x) std::memcpy(out + 4 * x, &c.colours[lines[x]], 4);
      continue;
    }
    const uint8_t *red = lines.data(), *green = red + width, *blue = green + width;
    if (drawn == 3 && filled[0] == width && filled[1] == width && filled[2] == width) {
      // Whole opaque pixels, one store each.
      for (size_t x = 0; x < width; ++x) {
        const uint32_t v = Pack(red[x], green[x], blue[x]);
        std::memcpy(out + 4 * x, &v, 4);
      }
      continue;
    }
    // Rows cut short: each channel as far as its row goes.
    for (int p = 0; p < drawn; ++p) {
      const uint8_t *line = lines.data() + width * static_cast<size_t>(p);
      for (size_t x = 0; x < filled[p]; ++x) out[4 * x + p] = line[x];
    }
  }
  return true;
}

// --- BMP (WRLE) -----------------------------------------------------------------
// Rows of a device-independent bitmap from the bottom up: whole rows padded
// to 4 bytes when the data is exactly that, else run-length coded (pairs of
// a count and a value; a zero count escapes to end of line, end of bitmap, a
// move, or a literal run padded to a word). Direct pixels are
// little-endian: 5-5-5, BGR, BGRA.
uint32_t BmpPixel(const Canvas &c, const uint8_t *p, int bits) {
  switch (bits) {
  case 16: return From555(static_cast<uint32_t>(p[1] << 8 | p[0]));
  case 24: return Pack(p[2], p[1], p[0]);
  default: return Pack(p[2], p[1], p[0], c.Alpha(p[3]));
  }
}

bool DecodeWindowsRle(Reader r, const LegacyFrame &f, char *error, size_t errorSize) {
  int bits = BitsOf(f.depth);
  if (!IndexedBits(bits) && bits != 16 && bits != 24 && bits != 32) {
    Fail(error, errorSize, "no BMP pixels of this depth");
    return false;
  }
  Canvas c(f);
  size_t stride = (static_cast<size_t>(f.width) * static_cast<size_t>(bits) + 31) / 32 * 4;
  if (r.size == stride * static_cast<size_t>(f.height)) {
    for (int32_t row = 0; row < f.height; ++row) {
      const uint8_t *p = r.data + stride * static_cast<size_t>(row);
      int32_t y = f.height - 1 - row;
      if (bits == 24) {
        OpaqueRow24<true>(p, c.At(0, y), static_cast<size_t>(f.width));
        continue;
      }
      if (bits == 8) {
        uint8_t *out = c.At(0, y);
        for (int32_t x = 0; x < f.width; ++x) std::memcpy(out + 4 * x, &c.colours[p[x]], 4);
        continue;
      }
      for (int32_t x = 0; x < f.width; ++x) {
        if (IndexedBits(bits)) {
          uint32_t bit = static_cast<uint32_t>(x) * static_cast<uint32_t>(bits);
          c.PutIndex(x, y, p[bit >> 3] >> (8 - bits - (bit & 7)) & ((1u << bits) - 1));
        } else {
          c.Put(x, y, BmpPixel(c, p + static_cast<size_t>(x) * static_cast<size_t>(bits / 8), bits));
        }
      }
    }
    return true;
  }
  if (bits < 4) {
    Fail(error, errorSize, "no run-length coded BMP pixels of this depth");
    return false;
  }
  const size_t pixelBytes = bits <= 8 ? 1 : static_cast<size_t>(bits / 8);
  int64_t x = 0, y = f.height - 1;
  auto pixel = [&](const uint8_t *p, int half) {
    if (bits == 8) c.PutIndex(x, y, p[0]);
    else if (bits == 4) c.PutIndex(x, y, half ? p[0] & 15 : p[0] >> 4);
    else c.Put(x, y, BmpPixel(c, p, bits));
    ++x;
  };
  while (y >= 0 && r.Has(1 + pixelBytes)) {
    uint8_t count = r.U8();
    if (count > 0) {
      const uint8_t *v = r.data + r.at;
      r.at += pixelBytes;
      if (bits != 4 && x >= 0 && x + count <= c.width && y < c.height) {
        // A run wholly inside the row: one colour, stored `count` times.
        const uint32_t colour = bits == 8 ? c.colours[v[0]] : BmpPixel(c, v, bits);
        uint8_t *out = c.At(x, y);
        for (int i = 0; i < count; ++i) std::memcpy(out + 4 * i, &colour, 4);
        x += count;
        continue;
      }
      for (int i = 0; i < count; ++i) pixel(v, i & 1);
      continue;
    }
    uint8_t code = r.U8();
    if (code == 0) {
      x = 0;
      --y;
    } else if (code == 1) {
      break;
    } else if (code == 2) {
      if (!r.Has(2)) break;
      x += r.U8();
      y -= r.U8();
    } else {
      size_t bytes = bits == 4 ? (code + 1u) / 2 : code * pixelBytes;
      if (!r.Has(bytes)) break;
      const uint8_t *p = r.data + r.at;
      for (int i = 0; i < code; ++i) {
        if (bits == 4) pixel(p + i / 2, i & 1);
        else pixel(p + static_cast<size_t>(i) * pixelBytes, 0);
      }
      r.at += bytes + (bytes & 1);
      if (r.at > r.size) r.at = r.size;
    }
  }
  return true;
}

} // namespace

bool FindLegacyCodec(const char type[4], LegacyCodec *codec) {
  static const struct {
    char type[5];
    LegacyCodec codec;
  } kTypes[] = {{"raw ", LegacyCodec::Raw},       {"rle ", LegacyCodec::Animation}, {"rpza", LegacyCodec::AppleVideo},
                {"smc ", LegacyCodec::Graphics},  {"cvid", LegacyCodec::Cinepak},   {"8BPS", LegacyCodec::PlanarRgb},
                {"WRLE", LegacyCodec::WindowsRle}};
  for (const auto &t : kTypes)
    if (std::memcmp(t.type, type, 4) == 0) {
      *codec = t.codec;
      return true;
    }
  return false;
}

uint32_t LegacyBackground(LegacyCodec codec, const LegacyFrame &frame) {
  if (codec == LegacyCodec::AppleVideo) return 0;
  int bits = BitsOf(frame.depth);
  bool indexed = IndexedBits(bits) && !(codec == LegacyCodec::Cinepak && frame.depth > 32);
  if (indexed && codec != LegacyCodec::Cinepak) return Canvas(frame).colours[0];
  if (indexed && bits == 8) return Canvas(frame).colours[0];
  return Pack(0, 0, 0);
}

void FillLegacyBackground(LegacyCodec codec, const LegacyFrame &frame) {
  if (!frame.rgba || frame.width <= 0 || frame.height <= 0) return;
  const uint32_t background = LegacyBackground(codec, frame);
  const size_t bytes = static_cast<size_t>(frame.width) * static_cast<size_t>(frame.height) * 4;
  if (background == 0) {
    std::memset(frame.rgba, 0, bytes);
    return;
  }
  // One pixel, then the filled part copied onto what follows it, doubling.
  std::memcpy(frame.rgba, &background, 4);
  for (size_t done = 4; done < bytes;) {
    size_t n = done < bytes - done ? done : bytes - done;
    std::memcpy(frame.rgba + done, frame.rgba, n);
    done += n;
  }
}

bool DecodeLegacy(LegacyCodec codec, const uint8_t *data, size_t size, const LegacyFrame &frame, char *error,
                  size_t errorSize) {
  if (error && errorSize) error[0] = 0;
  if (!frame.rgba || frame.width <= 0 || frame.height <= 0) {
    Fail(error, errorSize, "no frame to decode into");
    return false;
  }
  Reader r{data, data ? size : 0};
  switch (codec) {
  case LegacyCodec::Raw: return DecodeRaw(r, frame, error, errorSize);
  case LegacyCodec::Animation: return DecodeAnimation(r, frame, error, errorSize);
  case LegacyCodec::AppleVideo: return DecodeAppleVideo(r, frame, error, errorSize);
  case LegacyCodec::Graphics: return DecodeGraphics(r, frame, error, errorSize);
  case LegacyCodec::Cinepak: return DecodeCinepak(r, frame, error, errorSize);
  case LegacyCodec::PlanarRgb: return DecodePlanarRgb(r, frame, error, errorSize);
  case LegacyCodec::WindowsRle: return DecodeWindowsRle(r, frame, error, errorSize);
  }
  return false;
}

} // namespace pfhost
