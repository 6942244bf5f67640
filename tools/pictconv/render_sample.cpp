// The bundled sample picture, opcode by opcode.
#include "render_sample.h"

#include <algorithm>
#include <string>

namespace pfrender {

namespace {

struct Writer {
  std::vector<uint8_t> b;
  Writer &Byte(unsigned v) {
    b.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  Writer &Word(int v) { return Byte((static_cast<unsigned>(v) >> 8) & 0xFF).Byte(static_cast<unsigned>(v) & 0xFF); }
  Writer &Long(uint32_t v) { return Word(static_cast<int>(v >> 16)).Word(static_cast<int>(v & 0xFFFF)); }
  Writer &Rect(int top, int left, int bottom, int right) { return Word(top).Word(left).Word(bottom).Word(right); }
  // Version 2 opcodes start on an even byte of the picture (the picture
  // itself starts at byte 512 of the file, so file parity is the same).
  Writer &Op(int opcode) {
    if (b.size() % 2) Byte(0);
    return Word(opcode);
  }
  Writer &Rgb(int r, int g, int blue) { return Word(r).Word(g).Word(blue); }
  Writer &Fore(int r, int g, int blue) { return Op(0x1A).Rgb(r, g, blue); }
  Writer &Pattern(std::initializer_list<unsigned> rows) {
    for (unsigned v : rows) Byte(v);
    return *this;
  }
  Writer &Poly(int opcode, std::initializer_list<std::pair<int, int>> points) {
    Op(opcode).Word(static_cast<int>(10 + 4 * points.size()));
    int top = 32767, left = 32767, bottom = -32768, right = -32768;
    for (auto [v, h] : points) {
      top = std::min(top, v), bottom = std::max(bottom, v), left = std::min(left, h), right = std::max(right, h);
    }
    Rect(top, left, bottom, right);
    for (auto [v, h] : points) Word(v).Word(h);
    return *this;
  }
};

constexpr int kFrameBottom = 240, kFrameRight = 320;

} // namespace

std::vector<uint8_t> BuildSamplePicture() {
  Writer w;
  w.b.assign(512, 0); // the file header, unused
  w.Word(0).Rect(0, 0, kFrameBottom, kFrameRight);
  w.Word(0x0011).Word(0x02FF);
  // The header opcode: version -1 with the frame as fixed-point numbers.
  w.Op(0x0C00).Word(-1).Word(-1).Long(0).Long(0).Long(kFrameRight << 16).Long(kFrameBottom << 16).Long(0);
  w.Op(0x1E);                                  // DefHilite
  w.Op(0x01).Word(10).Rect(0, 0, kFrameBottom, kFrameRight); // clip to the frame

  // A blue painted rectangle.
  w.Fore(0, 0, 0xFFFF).Op(0x31).Rect(20, 20, 80, 100);
  // A red oval frame, pen 3.
  w.Fore(0xFFFF, 0, 0).Op(0x07).Word(3).Word(3).Op(0x50).Rect(20, 120, 80, 200);
  w.Op(0x07).Word(1).Word(1);
  // A green rounded rectangle with 20 by 20 corners.
  w.Fore(0, 0x8000, 0).Op(0x0B).Word(20).Word(20).Op(0x41).Rect(20, 220, 80, 300);
  // A purple pie: three quarters of a circle from 12 o'clock clockwise.
  w.Fore(0xC000, 0, 0xC000).Op(0x61).Rect(100, 20, 160, 80).Word(0).Word(270);
  // A black and white checkerboard pattern painted into a rectangle.
  w.Fore(0, 0, 0).Op(0x09).Pattern({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55});
  w.Op(0x31).Rect(100, 100, 160, 160);
  w.Op(0x09).Pattern({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF});
  // Orange lines, pen 2: a line and a line from the pen position.
  w.Fore(0xFFFF, 0x8000, 0).Op(0x07).Word(2).Word(2);
  w.Op(0x20).Word(100).Word(180).Word(160).Word(220);
  w.Op(0x21).Word(100).Word(260);
  w.Op(0x07).Word(1).Word(1);
  // A teal painted triangle and a black zigzag.
  w.Fore(0, 0x8000, 0x8000).Poly(0x71, {{170, 20}, {230, 50}, {170, 80}, {170, 20}});
  w.Fore(0, 0, 0).Poly(0x70, {{230, 90}, {175, 100}, {230, 110}, {175, 120}});
  // Bold Helvetica text in dark blue; 0x8E is e acute in Mac OS Roman.
  const std::string text = "Caf\x8E PICT";
  w.Fore(0, 0, 0x8000).Op(0x03).Word(21).Op(0x04).Byte(1).Byte(0).Op(0x0D).Word(18);
  w.Op(0x28).Word(200).Word(130).Byte(static_cast<unsigned>(text.size()));
  for (char c : text) w.Byte(static_cast<unsigned char>(c));
  w.Fore(0, 0, 0);

  // A one-bit 16 by 16 bitmap, unpacked (rows of 2 bytes): a ring.
  w.Op(0x90).Word(2).Rect(0, 0, 16, 16).Rect(0, 0, 16, 16).Rect(110, 285, 126, 301).Word(0);
  for (int y = 0; y < 16; ++y) {
    unsigned row = 0;
    for (int x = 0; x < 16; ++x) {
      int dx = 2 * x - 15, dy = 2 * y - 15, d = dx * dx + dy * dy;
      if (d >= 100 && d <= 225) row |= 0x8000u >> x;
    }
    w.Word(static_cast<int>(row));
  }
  // An 8-bit 16 by 16 pixel map in four coloured quarters, each row packed
  // as one literal run.
  w.Op(0x98).Word(0x8000 | 16).Rect(0, 0, 16, 16);
  w.Word(0).Word(0).Long(0).Long(0x00480000).Long(0x00480000).Word(0).Word(8).Word(1).Word(8).Long(0).Long(0).Long(0);
  w.Long(0).Word(0).Word(3); // colour table: seed, flags, 4 entries
  w.Word(0).Rgb(0xFFFF, 0, 0).Word(1).Rgb(0, 0xFFFF, 0).Word(2).Rgb(0, 0, 0xFFFF).Word(3).Rgb(0xFFFF, 0xFFFF, 0);
  w.Rect(0, 0, 16, 16).Rect(140, 285, 156, 301).Word(0);
  for (int y = 0; y < 16; ++y) {
    w.Byte(17).Byte(15);
    for (int x = 0; x < 16; ++x) w.Byte(static_cast<unsigned>((y >= 8 ? 2 : 0) + (x >= 8 ? 1 : 0)));
  }
  w.Op(0xFF);
  // The size word: the low 16 bits of the picture's length.
  size_t size = w.b.size() - 512;
  w.b[512] = static_cast<uint8_t>((size >> 8) & 0xFF);
  w.b[513] = static_cast<uint8_t>(size & 0xFF);
  return w.b;
}

std::vector<SampleProbe> SampleProbes() {
  return {
      {60, 50, 0x0000FF, "inside the blue rectangle"},
      {10, 10, 0xFFFFFF, "the background"},
      {160, 50, 0xFFFFFF, "inside the oval frame"},
      {121, 50, 0xFF0000, "the oval frame's left edge"},
      {260, 50, 0x008000, "inside the rounded rectangle"},
      {221, 21, 0xFFFFFF, "the rounded rectangle's cut corner"},
      {40, 140, 0xC000C0, "the pie's lower left quarter"},
      {35, 115, 0xFFFFFF, "the pie's missing upper left quarter"},
      {100, 100, 0x000000, "the pattern's first pixel"},
      {101, 100, 0xFFFFFF, "the pattern's second pixel"},
      {40, 185, 0x008080, "inside the triangle"},
      {293, 111, 0x000000, "the ring bitmap's top"},
      {293, 118, 0xFFFFFF, "the ring bitmap's middle"},
      {289, 144, 0xFF0000, "the pixel map's first quarter"},
      {297, 144, 0x00FF00, "the pixel map's second quarter"},
      {289, 152, 0x0000FF, "the pixel map's third quarter"},
      {297, 152, 0xFFFF00, "the pixel map's fourth quarter"},
  };
}

} // namespace pfrender
