// Writes the seed corpus of the fuzz targets: small pictures that between
// them reach every opcode family, bitmap records of every row format, and
// cut-short copies, each followed by a control trailer (see
// tests/support/hardening_host.h) that pauses, resumes and goes back.
// With a third folder, containers of PICT resources too (resource forks,
// MacBinary, AppleSingle, AppleDouble), as they are, with no trailer.
// Usage: seed_generator <picture dir> <bitmap dir> [<container dir>]
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "support/container_builder.h"
#include "support/hardening_host.h"
#include "support/pict_builder.h"
#include "support/quicktime_builder.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Control scripts: a straight read, a pause at every break, pauses with
// returns to earlier checkpoints, and a read on past the end opcode.
const std::vector<Bytes> kScripts = {
    {0x00},
    {0x01, 0x01, 0x01, 0x01},
    {0x01, 0x19, 0x00, 0x01, 0x39, 0x01, 0x00, 0x01},
    {0x01, 0x01, 0x1B, 0x06, 0x01, 0x3B, 0x81},
    {0x07, 0x00, 0x01, 0x06},
};

void Write(const std::string &dir, const std::string &name, const Bytes &doc, uint8_t knobs, size_t script) {
  Bytes input = hardening::JoinInput(doc, knobs, kScripts[script % kScripts.size()]);
  std::string path = dir + "/" + name;
  FILE *f = std::fopen(path.c_str(), "wb");
  if (!f) {
    std::perror(path.c_str());
    std::exit(1);
  }
  std::fwrite(input.data(), 1, input.size(), f);
  std::fclose(f);
}

// A one-bit bitmap record body for BitsRect/BitsRgn: rowBytes, bounds,
// srcRect, dstRect, mode, then unpacked rows.
void OneBitBitmap(PictBuilder &b, int rowBytes, int rows, bool mask) {
  b.Word(rowBytes).Rect(0, 0, rows, rowBytes * 8);
  b.Rect(0, 0, rows, rowBytes * 8).Rect(10, 10, 10 + rows, 10 + rowBytes * 8).Word(0);
  if (mask) b.Word(10).Rect(0, 0, rows, rowBytes * 8);
  for (int r = 0; r < rows; ++r)
    for (int i = 0; i < rowBytes; ++i) b.Byte(static_cast<unsigned>(0x55 ^ (r * 7 + i)));
}

// The 36 bytes of pixel map fields after the bounds.
void PixMapFields(PictBuilder &b, int packType, int pixelSize, int cmpCount) {
  b.Word(0).Word(packType).Long(0).Long(0x00480000).Long(0x00480000);
  b.Word(pixelSize >= 16 ? 16 : 0).Word(pixelSize).Word(cmpCount).Word(pixelSize >= 16 ? 8 : pixelSize);
  b.Long(0).Long(0).Long(0);
}

void ColorTable(PictBuilder &b, int entries) {
  b.Long(0).Word(0).Word(entries - 1);
  for (int i = 0; i < entries; ++i) b.Word(i).Word(i * 0x3100).Word(0xFFFF - i * 0x2000).Word(i * 0x1111);
}

// A PackBits row of `n` bytes: a repeat and a literal.
void PackedRow(PictBuilder &b, int rowBytes, int n, unsigned seed) {
  Bytes row;
  int repeat = n / 2;
  row.push_back(static_cast<uint8_t>(1 - repeat));
  row.push_back(static_cast<uint8_t>(seed));
  int literal = n - repeat;
  row.push_back(static_cast<uint8_t>(literal - 1));
  for (int i = 0; i < literal; ++i) row.push_back(static_cast<uint8_t>(seed + i));
  if (rowBytes > 250) b.Word(static_cast<int>(row.size()));
  else b.Byte(static_cast<unsigned>(row.size()));
  for (uint8_t v : row) b.Byte(v);
}

// An indexed pixel map record body for PackBitsRect (after the opcode).
void IndexedPixMap(PictBuilder &b, int width, int rows, int pixelSize, bool mask) {
  int rowBytes = (width * pixelSize + 7) / 8;
  if (rowBytes & 1) rowBytes++;
  b.Word(0x8000 | rowBytes).Rect(0, 0, rows, width);
  PixMapFields(b, 0, pixelSize, 1);
  ColorTable(b, 1 << (pixelSize > 4 ? 3 : pixelSize));
  b.Rect(0, 0, rows, width).Rect(20, 20, 20 + rows, 20 + width).Word(0);
  if (mask) b.Word(10).Rect(0, 0, rows, width);
  for (int r = 0; r < rows; ++r) {
    if (rowBytes < 8) {
      for (int i = 0; i < rowBytes; ++i) b.Byte(static_cast<unsigned>(r + i));
    } else {
      PackedRow(b, rowBytes, rowBytes, static_cast<unsigned>(r));
    }
  }
}

// A direct pixel map record body for DirectBitsRect (after the opcode).
void DirectPixMap(PictBuilder &b, int width, int rows, int pixelSize, int packType, bool mask) {
  int rowBytes = width * (pixelSize / 8);
  b.Long(0x000000FF).Word(0x8000 | rowBytes).Rect(0, 0, rows, width);
  PixMapFields(b, packType, pixelSize, pixelSize == 32 ? 3 : 3);
  b.Rect(0, 0, rows, width).Rect(5, 5, 5 + rows, 5 + width).Word(0x40);
  if (mask) b.Word(10).Rect(0, 0, rows, width);
  for (int r = 0; r < rows; ++r) {
    if (packType == 1 || packType == 2 || rowBytes < 8) {
      int n = packType == 2 ? width * 3 : rowBytes;
      for (int i = 0; i < n; ++i) b.Byte(static_cast<unsigned>(r * 3 + i));
    } else if (packType == 3) {
      // PackBits over 16-bit pixels: a repeat of one pixel, then a literal.
      int half = width / 2;
      Bytes row = {static_cast<uint8_t>(1 - half), 0x7C, 0x1F, static_cast<uint8_t>(width - half - 1)};
      for (int i = 0; i < width - half; ++i) {
        row.push_back(static_cast<uint8_t>(i));
        row.push_back(static_cast<uint8_t>(0x3E0 >> (i & 3)));
      }
      if (rowBytes > 250) b.Word(static_cast<int>(row.size()));
      else b.Byte(static_cast<unsigned>(row.size()));
      for (uint8_t v : row) b.Byte(v);
    } else {
      PackedRow(b, rowBytes, width * 4, static_cast<unsigned>(r * 5));
    }
  }
}

PictBuilder Shapes(int version) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 120, 160);
  b.Op(0x01).Word(10).Rect(0, 0, 120, 160);     // Clip
  b.Op(0x07).Word(2).Word(3);                   // PnSize
  b.Op(0x08).Word(8);                           // PnMode patCopy
  b.Op(0x0E).Long(205);                         // FgColor red
  b.Op(0x0F).Long(69);                          // BkColor blue... classic
  b.Op(0x0B).Word(6).Word(8);                   // OvSize
  b.Op(0x30).Rect(10, 10, 40, 60);              // frameRect
  b.Op(0x31).Rect(12, 12, 38, 58);              // paintRect
  b.Op(0x38);                                   // frameSameRect
  b.Op(0x0A).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}); // FillPat
  b.Op(0x44).Rect(50, 10, 80, 60);              // fillRRect
  b.Op(0x09).Bytes({0, 0, 0, 0, 0, 0, 0, 0});   // PnPat white
  b.Op(0x51).Rect(50, 70, 80, 120);             // paintOval
  b.Op(0x09).Bytes({0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}); // PnPat black
  b.Op(0x52).Rect(50, 70, 80, 120);             // eraseOval
  b.Op(0x53).Rect(52, 72, 78, 118);             // invertOval
  b.Op(0x60).Rect(85, 10, 115, 60).Word(45).Word(270); // frameArc
  b.Op(0x69).Word(0).Word(90);                  // paintSameArc
  b.Op(0x0C).Word(-5).Word(7);                  // Origin
  b.Op(0x3A);                                   // eraseSameRect
  b.Op(0x5C);                                   // fillSameOval
  b.Op(0x33).Rect(0, 0, 5, 5);                  // invertRect
  return b;
}

PictBuilder Colours() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 64, 64);
  b.Op(0x1A).Word(0xFFFF).Word(0x8000).Word(0x0000); // RGBFgCol
  b.Op(0x1B).Word(0x1000).Word(0x2000).Word(0x3000); // RGBBkCol
  b.Op(0x1D).Word(0x0000).Word(0xFFFF).Word(0x0000); // HiliteColor
  b.Op(0x1C);                                        // HiliteMode
  b.Op(0x33).Rect(1, 1, 20, 20);                     // invertRect with hilite
  b.Op(0x1E);                                        // DefHilite
  b.Op(0x1F).Word(1).Word(2).Word(3);                // OpColor
  for (int mode : {0, 1, 2, 3, 4, 5, 6, 7, 32, 33, 36, 39, 50, 64}) {
    b.Op(0x08).Word(mode);
    b.Op(0x31).Rect(mode, 0, mode + 4, 30);
  }
  b.Op(0x15).Word(0x8000);                           // PnLocHFrac
  b.Op(0x16).Word(3);                                // ChExtra
  b.Op(0x0F).Long(30);                               // BkColor white
  b.Op(0x02).Bytes({1, 2, 3, 4, 5, 6, 7, 8});        // BkPat
  return b;
}

PictBuilder Lines(int version) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 100, 100);
  b.Op(0x07).Word(1).Word(1);
  b.Op(0x20).Word(10).Word(10).Word(90).Word(90); // Line
  b.Op(0x21).Word(10).Word(90);                   // LineFrom
  b.Op(0x22).Word(50).Word(50).Byte(10).Byte(0xF6); // ShortLine
  b.Op(0x23).Byte(0x7F).Byte(0x80);               // ShortLineFrom
  b.Op(0xA1).Word(180).Word(4).Long(0);           // DashedLine
  b.Op(0x20).Word(0).Word(0).Word(5).Word(5);
  b.Op(0xA0).Word(181);                           // DashedStop
  b.Op(0x21).Word(-20).Word(-30);
  return b;
}

PictBuilder Polygons(int version, int points) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 300, 300);
  b.Op(0x70).Word(10 + 4 * points).Rect(0, 0, 300, 300); // framePoly
  for (int i = 0; i < points; ++i) b.Word((i * 37) % 300).Word((i * 11) % 300);
  b.Op(0x78);                                           // frameSamePoly
  b.Op(0x71).Word(10 + 4 * 3).Rect(0, 0, 20, 20).Word(0).Word(0).Word(20).Word(0).Word(20).Word(20);
  b.Op(0x74).Word(10 + 4 * 2).Rect(0, 0, 5, 5).Word(1).Word(1).Word(4).Word(4);
  b.Op(0x7C);
  return b;
}

PictBuilder Regions(int version) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 50, 50);
  b.Op(0x81).Word(10).Rect(1, 1, 20, 20);        // paintRgn, rectangular
  b.Op(0x80).Word(28).Rect(0, 0, 10, 10);        // frameRgn with data
  b.Word(0).Word(2).Word(4).Word(0x7FFF).Word(5).Word(2).Word(4).Word(0x7FFF).Word(0x7FFF);
  b.Op(0x88);                                    // frameSameRgn
  b.Op(0x01).Word(28).Rect(0, 0, 10, 10);        // Clip region with data
  b.Word(0).Word(2).Word(4).Word(0x7FFF).Word(5).Word(2).Word(4).Word(0x7FFF).Word(0x7FFF);
  b.Op(0x31).Rect(2, 2, 8, 8);
  return b;
}

// The drawing extensions' opcodes: patterned pens on lines and frames, RGB
// pixel patterns, an invert after HiliteMode, an undefined transfer mode,
// and regions with scan lines, holed, framed with a wide pen, inverted and
// broken. Read with the extensions on (knob bit 7).
PictBuilder ExtendedDrawing(int version) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 60, 60);
  b.Op(0x09).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}); // PnPat
  b.Op(0x20).Word(5).Word(5).Word(5).Word(50);                        // Line
  b.Op(0x30).Rect(2, 2, 20, 20);                                      // FrameRect
  b.Op(0x1B).Word(0xFFFF).Word(0).Word(0);                            // RGBBkCol
  b.Op(0x21).Word(30).Word(30);                                       // LineFrom
  if (version == 2) {
    b.Op(0x14).Word(2).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}).Word(0).Word(0xFFFF).Word(0);
    b.Op(0x34).Rect(10, 10, 30, 30);                                  // FillRect
    b.Op(0x13).Word(2).Bytes({0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0}).Word(0).Word(0).Word(0xFFFF);
    b.Op(0x31).Rect(12, 12, 14, 14);                                  // PaintRect
  }
  b.Op(0x1C);                                                         // HiliteMode
  b.Op(0x33).Rect(5, 5, 25, 25);                                      // InvertRect
  b.Op(0x08).Word(23);                                                // PnMode 23
  b.Op(0x31).Rect(0, 0, 60, 60);
  b.Op(0x33).Rect(1, 1, 2, 2);
  b.Op(0x08).Word(8);
  // A holed region: rows 10..40 of 10..40 less rows 20..30 of 20..30.
  auto holed = [&](int opcode) {
    b.Op(opcode).Word(10 + 2 * 17).Rect(10, 10, 40, 40);
    b.Word(10).Word(10).Word(40).Word(0x7FFF).Word(20).Word(20).Word(30).Word(0x7FFF);
    b.Word(30).Word(20).Word(30).Word(0x7FFF).Word(40).Word(10).Word(40).Word(0x7FFF).Word(0x7FFF);
  };
  holed(0x81);
  b.Op(0x07).Word(3).Word(3);                                         // PnSize 3
  holed(0x80);
  holed(0x83);
  holed(0x84);
  // Broken regions: points going back, a line cut by the size.
  b.Op(0x82).Word(10 + 2 * 5).Rect(0, 0, 10, 10).Word(0).Word(8).Word(2).Word(0x7FFF).Word(0x7FFF);
  b.Op(0x81).Word(10 + 2 * 2).Rect(0, 0, 10, 10).Word(0).Word(2);
  b.Op(0x31).Rect(2, 2, 8, 8);
  return b;
}

PictBuilder Text(int version) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 100, 300);
  b.Op(0x2C).Word(12).Word(300).Byte(9).Bytes({'M', 'y', ' ', 'F', 'o', 'n', 't', 'x', 'y'}); // fontName
  b.Op(0x03).Word(300);                   // TxFont
  b.Op(0x04).Byte(0x07);                  // TxFace bold italic underline
  b.Op(0x0D).Word(14);                    // TxSize
  b.Op(0x06).Long(0x00020000);            // SpExtra
  b.Op(0x10).Word(2).Word(3).Word(1).Word(1); // TxRatio
  b.Op(0x28).Word(20).Word(10).Byte(5).Bytes({'H', 'e', 'l', 'l', 'o'}); // LongText
  b.Op(0x29).Byte(30).Byte(3).Bytes({'a', 0x0D, 'c'});           // DHText
  b.Op(0x2A).Byte(12).Byte(2).Bytes({0xA5, 0x8E});              // DVText
  b.Op(0x03).Word(10);                                           // TxFont unknown
  b.Op(0x2B).Byte(5).Byte(6).Byte(1).Byte('z');                  // DHDVText
  b.Op(0xA1).Word(150).Word(6).Word(0).Word(90).Word(0);         // TextBegin, rotated
  b.Op(0x28).Word(40).Word(10).Byte(3).Bytes({'r', 'o', 't'});
  b.Op(0xA0).Word(151);                                          // TextEnd
  b.Op(0x05).Word(1);                                            // TxMode
  b.Op(0x2D).Fill(10);                                           // lineJustify
  b.Op(0x2E).Word(4).Long(0);                                    // glyphState
  b.Op(0x28).Word(60).Word(10).Byte(0);                          // empty text
  return b;
}

// A version 2 picture with the extended header (version -2) whose source
// rectangle differs from the frame, text in a font of another script, and
// a DirectBitsRect of three-byte pixels.
PictBuilder Extended() {
  PictBuilder b;
  b.version = 2;
  b.Word(0).Rect(0, 0, 50, 50);
  b.Word(0x0011).Word(0x02FF).Word(0x0C00);
  b.Word(0xFFFE).Word(0).Long(0x00900000).Long(0x00900000).Rect(0, 0, 100, 100).Long(0);
  b.Op(0x2C).Word(8).Word(0x4123).Byte(5).Bytes({'O', 's', 'a', 'k', 'a'}); // fontName
  b.Op(0x03).Word(0x4123); // a font ID in the script range
  b.Op(0x28).Word(20).Word(5).Byte(3).Bytes({0xC1, 0xC2, 0x41});
  b.Op(0x03).Word(23); // Symbol
  b.Op(0x29).Byte(9).Byte(2).Bytes({0x61, 0xB7});
  b.Op(0x9A);
  DirectPixMap(b, 3, 2, 32, 2, false);
  return b;
}

PictBuilder Reserved() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 10, 10);
  b.Op(0x17).Op(0x18).Op(0x19);
  b.Op(0x24).Word(4).Long(0);
  b.Op(0x2F).Word(2).Word(0);
  b.Op(0x35).Fill(8);
  b.Op(0x3D);
  b.Op(0x65).Fill(12);
  b.Op(0x6D).Fill(4);
  b.Op(0x75).Word(6).Long(0);
  b.Op(0x92).Word(2).Word(0);
  b.Op(0xA2).Word(0);
  b.Op(0xB0);
  b.Op(0xD0).Long(4).Long(0);
  b.Op(0x0100).Word(0);
  b.Op(0x0D00).Fill(24);
  b.Op(0x7F00).Fill(254);
  b.Op(0x8000);
  b.Op(0x8100).Long(2).Word(0);
  b.Op(0x8200).Long(6).Fill(6);
  b.Op(0xA1).Word(100).Word(3).Bytes({1, 2, 3}); // LongComment, odd length
  b.Op(0x31).Rect(0, 0, 5, 5);
  return b;
}

PictBuilder Bitmaps(int version) {
  PictBuilder b = PictBuilder::Picture(version, 0, 0, 200, 200);
  b.Op(0x90);
  OneBitBitmap(b, 2, 4, false);
  b.Op(0x91);
  OneBitBitmap(b, 4, 3, true);
  if (version == 2) {
    b.Op(0x98);
    IndexedPixMap(b, 20, 3, 8, false);
    b.Op(0x99);
    IndexedPixMap(b, 8, 2, 2, true);
    b.Op(0x9A);
    DirectPixMap(b, 6, 2, 32, 4, false);
    b.Op(0x9B);
    DirectPixMap(b, 6, 2, 16, 3, true);
  } else {
    // PackBitsRect of a one-bit bitmap: rows of 10 bytes are packed.
    b.Op(0x98).Word(10).Rect(0, 0, 2, 80).Rect(0, 0, 2, 80).Rect(0, 0, 2, 80).Word(0);
    for (int r = 0; r < 2; ++r) PackedRow(b, 10, 10, static_cast<unsigned>(0x30 + r));
  }
  return b;
}

PictBuilder Patterns() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 50, 50);
  b.Op(0x12).Word(2).Bytes({0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F, 0xF0, 0x0F}).Word(0x8000).Word(0x4000).Word(0x2000);
  b.Op(0x13).Word(2).Bytes({1, 2, 4, 8, 16, 32, 64, 128}).Word(0xFFFF).Word(0).Word(0);
  b.Op(0x31).Rect(1, 1, 9, 9);
  // A pixel map pattern: 8 x 8, 4-bit, unpacked rows of 4 bytes.
  b.Op(0x14).Word(1).Fill(8);
  b.Word(0x8004).Rect(0, 0, 8, 8).Word(0).Word(0).Fill(32);
  b.Long(0).Word(0).Word(1).Fill(16);
  for (int r = 0; r < 8; ++r) b.Long(0x01234567u + static_cast<uint32_t>(r));
  b.Op(0x34).Rect(10, 10, 30, 30);
  b.Op(0x13).Word(1).Fill(8);
  b.Word(0x8004).Rect(0, 0, 2, 8).Word(0).Word(0).Fill(32);
  b.Long(0).Word(0).Word(0).Fill(8);
  b.Long(0x11111111).Long(0x22222222);
  b.Op(0x31).Rect(10, 10, 30, 30);
  return b;
}

// Bitmap records as file type 5015 holds them: opcode first.
Bytes Record(int version, int opcode, const std::function<void(PictBuilder &)> &body) {
  PictBuilder b;
  b.version = version;
  if (version == 1) b.Byte(static_cast<unsigned>(opcode));
  else b.Word(opcode);
  body(b);
  return b.bytes;
}

Bytes Cut(const Bytes &bytes, size_t keep) { return Bytes(bytes.begin(), bytes.begin() + static_cast<long>(std::min(keep, bytes.size()))); }

} // namespace

// QuickTime images: a raw one placed by a scale and a translation, a JPEG
// whose data is not one, and a codec nothing decodes; each followed by a
// stand-in rectangle. Read with the extensions on (knob bit 7).
PictBuilder QuickTime() {
  PictBuilder b = PictBuilder::Picture(2);
  qtbuild::QuickTimeImage raw;
  raw.width = 8;
  raw.height = 4;
  for (int i = 0; i < 8 * 4; ++i) raw.data.insert(raw.data.end(), {static_cast<uint8_t>(i * 8), 0x40, 0xC0});
  raw.scaleX = 3 << 16;
  raw.translateX = 10 << 16;
  qtbuild::AppendQuickTime(b, raw);
  b.Op(0x31).Rect(0, 10, 4, 34);
  qtbuild::QuickTimeImage jpeg;
  jpeg.codec = "jpeg";
  jpeg.width = 16;
  jpeg.height = 16;
  jpeg.data = {0xFF, 0xD8, 0xFF, 0xDB, 0x00, 0x43, 0x00, 0x10, 0x0B, 0x0C, 0xFF, 0xD9};
  qtbuild::AppendQuickTime(b, jpeg);
  qtbuild::QuickTimeImage unknown = raw;
  unknown.codec = "zzzz";
  qtbuild::AppendQuickTime(b, unknown);
  return b;
}

void WriteContainers(const std::string &dir) {
  using containers::FourCC;
  auto save = [&](const std::string &name, const Bytes &bytes) {
    std::string path = dir + "/" + name;
    FILE *f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      std::exit(1);
    }
    std::fwrite(bytes.data(), 1, bytes.size(), f);
    std::fclose(f);
  };
  Bytes fork = containers::ResourceFork({{FourCC("PICT"), 128, "Shapes", Shapes(2).End().bytes},
                                         {FourCC("ICN#"), 128, "", Bytes(32, 0x0F)},
                                         {FourCC("PICT"), 129, "", Bitmaps(1).End().bytes}});
  save("fork", fork);
  save("macbinary2", containers::MacBinary(2, "pics", FourCC("APPL"), FourCC("abcd"), {}, fork));
  save("macbinary3", containers::MacBinary(3, "pics", FourCC("rsrc"), FourCC("tst1"), {1, 2}, fork));
  save("macbinary1", containers::MacBinary(1, "pics", FourCC("rsrc"), FourCC("tst1"), {}, fork));
  save("macbinary_picture", containers::MacBinary(2, "p", FourCC("PICT"), FourCC("tst2"),
                                                  Shapes(2).End().WithFileHeader(), fork));
  save("applesingle", containers::AppleFile(false, FourCC("rsrc"), FourCC("tst1"), {7}, fork));
  save("appledouble", containers::AppleFile(true, FourCC("PICT"), FourCC("tst2"), {}, fork));
}

int main(int argc, char **argv) {
  if (argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s <picture dir> <bitmap dir> [<container dir>]\n", argv[0]);
    return 2;
  }
  std::string pictures = argv[1], bitmaps = argv[2];
  size_t n = 0;
  auto pict = [&](const std::string &name, const Bytes &doc, uint8_t knobs = 0) {
    Write(pictures, name, doc, knobs, n++);
  };
  pict("v2_minimal", PictBuilder::Picture(2).End().bytes);
  pict("v1_minimal_header", PictBuilder::Picture(1).End().WithFileHeader());
  pict("v2_header_prefix", Shapes(2).End().WithFileHeader(128), 0x01);
  pict("v1_shapes", Shapes(1).End().bytes);
  pict("v2_shapes_header", Shapes(2).End().WithFileHeader(), 0x02);
  pict("v2_colours", Colours().End().bytes);
  pict("v1_lines", Lines(1).End().bytes);
  pict("v2_lines", Lines(2).End().bytes, 0x08);
  pict("v2_polygon_300", Polygons(2, 300).End().bytes);
  pict("v1_polygon_130", Polygons(1, 130).End().bytes, 0x03);
  pict("v2_regions", Regions(2).End().bytes);
  pict("v1_text", Text(1).End().bytes);
  pict("v2_text", Text(2).End().bytes, 0x04);
  pict("v2_reserved", Reserved().End().bytes);
  pict("v2_extended_header", Extended().End().bytes);
  pict("v2_extended_header_1506", Extended().End().WithFileHeader(128), 0x02);
  pict("v1_bitmaps", Bitmaps(1).End().bytes);
  pict("v2_bitmaps", Bitmaps(2).End().bytes);
  pict("v2_bitmaps_header", Bitmaps(2).End().WithFileHeader(), 0x01);
  pict("v2_patterns", Patterns().End().bytes);
  pict("v2_end_ffff", PictBuilder::Picture(2).Op(0xFFFF).Long(0xFFFF).Op(0x31).Rect(0, 0, 1, 1).End().bytes);
  pict("v2_no_end", Shapes(2).bytes);
  pict("v2_cut_in_polygon", Cut(Polygons(2, 200).bytes, 120));
  pict("v2_cut_in_bitmap", Cut(Bitmaps(2).bytes, 200));
  pict("v1_past_end_length", PictBuilder::Picture(1).Op(0xA1).Word(1).Word(0xFFFF).Fill(4).End().bytes);
  pict("v2_huge_poly_size", PictBuilder::Picture(2).Op(0x70).Word(0xFFFF).Rect(0, 0, 1, 1).End().bytes);
  pict("v2_heap_refusal", Shapes(2).End().bytes, 0x40);
  pict("empty", {});
  pict("v2_quicktime", QuickTime().End().bytes, 0x80);
  pict("v2_quicktime_header", QuickTime().End().WithFileHeader(), 0x81);
  pict("v2_quicktime_cut", Cut(QuickTime().bytes, 300), 0x80);
  pict("v2_extended_drawing", ExtendedDrawing(2).End().bytes, 0x80);
  pict("v1_extended_drawing", ExtendedDrawing(1).End().bytes, 0x80);
  pict("v2_extended_drawing_cut", Cut(ExtendedDrawing(2).bytes, 260), 0x81);

  n = 0;
  auto bits = [&](const std::string &name, const Bytes &doc, uint8_t knobs = 0) {
    Write(bitmaps, name, doc, knobs, n++);
  };
  bits("v1_bitsrect", Record(1, 0x90, [](PictBuilder &b) { OneBitBitmap(b, 2, 5, false); }));
  bits("v2_bitsrgn", Record(2, 0x91, [](PictBuilder &b) { OneBitBitmap(b, 3, 4, true); }));
  bits("v2_packbits_8bit", Record(2, 0x98, [](PictBuilder &b) { IndexedPixMap(b, 24, 4, 8, false); }));
  bits("v2_packbits_wide", Record(2, 0x98, [](PictBuilder &b) { IndexedPixMap(b, 260, 2, 8, false); }), 0x01);
  bits("v2_pixmap_2bit_mask", Record(2, 0x99, [](PictBuilder &b) { IndexedPixMap(b, 12, 3, 2, true); }));
  bits("v2_direct_32", Record(2, 0x9A, [](PictBuilder &b) { DirectPixMap(b, 8, 3, 32, 4, false); }));
  bits("v2_direct_16", Record(2, 0x9B, [](PictBuilder &b) { DirectPixMap(b, 8, 3, 16, 3, true); }), 0x02);
  bits("v2_direct_rgb", Record(2, 0x9A, [](PictBuilder &b) { DirectPixMap(b, 4, 3, 32, 2, false); }));
  bits("v2_direct_unpacked", Record(2, 0x9A, [](PictBuilder &b) { DirectPixMap(b, 1, 4, 32, 0, false); }));
  bits("v2_pixpat", Record(2, 0x14, [](PictBuilder &b) {
         b.Word(1).Fill(8).Word(0x8004).Rect(0, 0, 4, 8);
         PixMapFields(b, 0, 4, 1);
         ColorTable(b, 4);
         for (int r = 0; r < 4; ++r) b.Long(0x01230123u * static_cast<uint32_t>(r + 1));
       }));
  bits("v2_cut_rows", Cut(Record(2, 0x98, [](PictBuilder &b) { IndexedPixMap(b, 24, 6, 8, false); }), 80));
  bits("v2_zero_height", Record(2, 0x90, [](PictBuilder &b) { b.Word(2).Rect(5, 0, 5, 16).Fill(18); }));
  bits("v2_bad_packtype", Record(2, 0x98, [](PictBuilder &b) {
         b.Word(0x8010).Rect(0, 0, 2, 16);
         PixMapFields(b, 9, 8, 1);
         ColorTable(b, 2);
         b.Fill(18).Fill(40);
       }));
  bits("empty", {});
  if (argc == 4) WriteContainers(argv[3]);
  return 0;
}
