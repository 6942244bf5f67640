// Inputs shared by the hardening tests: small pictures that between them
// reach every allocation site and every opcode family, and bitmap records.
#ifndef PICTFILTER_TESTS_SUPPORT_HARDENING_INPUTS_H
#define PICTFILTER_TESTS_SUPPORT_HARDENING_INPUTS_H

#include <dirent.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "pfhost.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace hardening {

using Bytes = std::vector<uint8_t>;

struct NamedInput {
  std::string name;
  Bytes bytes;
  int32_t fileId;
};

// The 36 bytes of pixel map fields after the bounds.
inline void PixMapFields(PictBuilder &b, int packType, int pixelSize, int cmpCount) {
  b.Word(0).Word(packType).Long(0).Long(0x00480000).Long(0x00480000);
  b.Word(pixelSize >= 16 ? 16 : 0).Word(pixelSize).Word(cmpCount).Word(pixelSize >= 16 ? 8 : pixelSize);
  b.Long(0).Long(0).Long(0);
}

inline void ColorTable(PictBuilder &b, int entries) {
  b.Long(0).Word(0).Word(entries - 1);
  for (int i = 0; i < entries; ++i) b.Word(i).Word(i * 0x3100).Word(0xFFFF - i * 0x2000).Word(i * 0x1111);
}

// An 8-bit indexed PackBitsRect record body (after the opcode): `rows` rows
// of 16 pixels, each packed as one repeat and one literal.
inline void PackedPixMap(PictBuilder &b, int rows) {
  b.Word(0x8000 | 16).Rect(0, 0, rows, 16);
  PixMapFields(b, 0, 8, 1);
  ColorTable(b, 4);
  b.Rect(0, 0, rows, 16).Rect(30, 30, 30 + rows, 46).Word(0);
  for (int r = 0; r < rows; ++r) {
    b.Byte(2 + 1 + 8).Byte(0xF9).Byte(static_cast<unsigned>(r)).Byte(7);
    for (int i = 0; i < 8; ++i) b.Byte(static_cast<unsigned>(r + i));
  }
}

// A version 2 picture that touches every document table and every kind of
// block the filter takes: the seven tables (and their growth), the pattern
// record of the background pattern the pre-scan sends, the pattern
// record of PnPat and FillPat, a pattern bitmap of an RGB pixel pattern, a
// font the picture names, text, a polygon of more than one chunk, and an
// embedded bitmap whose rows a host reads as their own stream.
inline Bytes EveryTablePicture() {
  PictBuilder b = PictBuilder::Picture(2, 0, 0, 200, 300);
  b.Op(0x02).Bytes({0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81}); // BkPat, taken by the pre-scan
  b.Op(0x0F).Long(205);                                   // BkColor
  b.Op(0x1D).Word(0x1234).Word(0x5678).Word(0x9ABC);      // HiliteColor
  b.Op(0x0B).Word(7).Word(9);                             // OvSize
  b.Op(0x06).Long(0x00030000);                            // SpExtra
  b.Op(0x0C).Word(3).Word(4);                             // Origin
  b.Op(0x10).Word(2).Word(1).Word(3).Word(1);             // TxRatio
  b.Op(0x09).Bytes({0x88, 0x44, 0x22, 0x11, 0x88, 0x44, 0x22, 0x11}); // PnPat
  b.Op(0x0A).Bytes({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}); // FillPat
  b.Op(0x31).Rect(10, 10, 50, 50);                        // paintRect
  b.Op(0x44).Rect(60, 10, 90, 50);                        // fillRRect
  b.Op(0x13).Word(2).Bytes({1, 2, 4, 8, 16, 32, 64, 128}).Word(0xFFFF).Word(0).Word(0x8000); // PnPixPat
  b.Op(0x31).Rect(10, 60, 50, 90);
  b.Op(0x2C).Word(10).Word(400).Byte(7).Bytes({'N', 'o', 'v', 'e', 'l', 'l', 'a'}); // fontName
  b.Op(0x03).Word(400);                                   // TxFont
  b.Op(0x28).Word(100).Word(20).Byte(4).Bytes({'t', 'e', 'x', 't'});
  b.Op(0x70).Word(10 + 4 * 140).Rect(0, 0, 200, 300);      // framePoly, two chunks
  for (int i = 0; i < 140; ++i) b.Word((i * 13) % 200).Word((i * 29) % 300);
  b.Op(0x0F).Long(30);                                    // BkColor again, later
  b.Op(0x0B).Word(2).Word(2);                             // OvSize again
  b.Op(0x98);                                             // PackBitsRect
  PackedPixMap(b, 3);
  b.Op(0x1C);                                             // HiliteMode
  b.Op(0x33).Rect(5, 5, 15, 15);                          // invertRect
  b.Op(0x50).Rect(100, 100, 150, 180);                    // frameOval
  return b.End().bytes;
}

// A version 1 picture with the state and drawing opcodes version 1 has.
inline Bytes VersionOnePicture() {
  PictBuilder b = PictBuilder::Picture(1, 0, 0, 100, 100);
  b.Op(0x01).Word(10).Rect(0, 0, 100, 100);
  b.Op(0x07).Word(2).Word(2);
  b.Op(0x0E).Long(409);
  b.Op(0x0A).Bytes({0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0});
  b.Op(0x34).Rect(1, 1, 20, 20);
  b.Op(0x20).Word(1).Word(1).Word(50).Word(60);
  b.Op(0x23).Byte(5).Byte(0xFB);
  b.Op(0x71).Word(10 + 12).Rect(0, 0, 9, 9).Word(0).Word(0).Word(9).Word(0).Word(9).Word(9);
  b.Op(0x81).Word(10).Rect(2, 2, 8, 8);
  b.Op(0x29).Byte(12).Byte(2).Bytes({'h', 'i'});
  b.Op(0x90).Word(2).Rect(0, 0, 3, 16).Rect(0, 0, 3, 16).Rect(40, 40, 43, 56).Word(0);
  b.Bytes({0xF0, 0x0F, 0x0F, 0xF0, 0xAA, 0x55});
  return b.End().bytes;
}

// A bitmap record of file type 5015: a PackBitsRect of `rows` rows.
inline Bytes PackedBitmapRecord(int rows) {
  PictBuilder b;
  b.version = 2;
  b.Word(0x98);
  PackedPixMap(b, rows);
  return b.bytes;
}

// A DirectBitsRect record of 32-bit pixels in component planes.
inline Bytes DirectBitmapRecord(int rows) {
  PictBuilder b;
  b.version = 2;
  b.Word(0x9A).Long(0xFF).Word(0x8000 | 32).Rect(0, 0, rows, 8);
  PixMapFields(b, 4, 32, 3);
  b.Rect(0, 0, rows, 8).Rect(0, 0, rows, 8).Word(0);
  for (int r = 0; r < rows; ++r) b.Byte(4).Byte(0x83).Byte(static_cast<unsigned>(r)).Byte(0x00).Byte(0x11);
  return b.bytes;
}

// The names of the files in a folder (none when it is absent), sorted, so
// that replays run in a fixed order.
inline std::vector<std::string> SortedFilesIn(const std::string &dir) {
  std::vector<std::string> names;
  if (DIR *d = opendir(dir.c_str())) {
    while (dirent *e = readdir(d))
      if (e->d_name[0] != '.') names.push_back(e->d_name);
    closedir(d);
  }
  std::sort(names.begin(), names.end());
  return names;
}

// A picture of the shared corpus, with the file ID its bytes call for.
struct CorpusPicture {
  std::string name;
  std::vector<uint8_t> bytes;
  int32_t fileId = 0;
};

// Every picture of the shared corpus that reads and has a picture's
// signature, in name order; none when the corpus is absent.
inline std::vector<CorpusPicture> CorpusPictures() {
  std::vector<CorpusPicture> pictures;
  if (CorpusDir().empty()) return pictures;
  for (const std::string &name : SortedFilesIn(CorpusDir())) {
    CorpusPicture p;
    std::string error;
    if (!pfhost::ReadWholeFile(CorpusDir() + "/" + name, &p.bytes, &error)) continue;
    p.fileId = pfhost::DetectFileId(p.bytes);
    if (p.fileId == 0) continue;
    p.name = name;
    pictures.push_back(std::move(p));
  }
  return pictures;
}

} // namespace hardening

#endif // PICTFILTER_TESTS_SUPPORT_HARDENING_INPUTS_H
