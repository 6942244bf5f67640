// Shared by the raster tests: bitmap records built by hand, the scan lines
// of a run, temporary folders, and the peer encoders and decoders
// (ImageMagick's convert, netpbm) run as programs.
#ifndef PICTFILTER_TESTS_SUPPORT_RASTER_SUPPORT_H
#define PICTFILTER_TESTS_SUPPORT_RASTER_SUPPORT_H

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "pfhost.h"
#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace raster {

struct Rgb16 {
  uint16_t red, green, blue;
};

// The empty region of a masked record: built from an array, since g++ 12
// at -O3 takes an initializer list in a default member initializer for
// uninitialized memory (a false positive).
inline std::vector<uint8_t> EmptyMaskRegion() {
  static const uint8_t region[] = {0x00, 0x0A, 0, 0, 0, 0, 0, 1, 0, 1};
  return std::vector<uint8_t>(region, region + sizeof region);
}

// A pixel-map record (version 2) up to its pixel data.
struct PixMapRecord {
  uint16_t opcode = 0x98;
  uint16_t rowBytes = 0;
  int top = 0, left = 0, bottom = 1, right = 1;
  uint16_t packType = 0;
  uint16_t pixelSize = 8;
  uint16_t cmpCount = 1;
  std::vector<Rgb16> table; // the colour table (opcodes 0x90, 0x91, 0x98, 0x99)
  uint16_t ctSize = 0xFFFF; // set from the table when it is not empty
  int srcTop = 0, srcLeft = 0, srcBottom = -1, srcRight = -1; // -1: same as bounds
  int dstTop = 0, dstLeft = 0, dstBottom = -1, dstRight = -1;
  std::vector<uint8_t> maskRegion = EmptyMaskRegion(); // 0x91, 0x99, 0x9B

  void AppendTo(PictBuilder &b) const {
    b.Op(opcode);
    bool direct = opcode == 0x9A || opcode == 0x9B;
    if (direct) b.Long(0x000000FF);
    b.Word(0x8000 | rowBytes).Rect(top, left, bottom, right);
    b.Word(0).Word(packType).Long(0).Long(0x00480000).Long(0x00480000);
    b.Word(direct ? 16 : 0).Word(pixelSize).Word(cmpCount).Word(pixelSize >= 16 ? 8 : pixelSize);
    b.Long(0).Long(0).Long(0);
    if (!direct) {
      b.Long(0).Word(0).Word(table.empty() ? ctSize : static_cast<int>(table.size() - 1));
      for (size_t i = 0; i < table.size(); ++i)
        b.Word(static_cast<int>(i)).Word(table[i].red).Word(table[i].green).Word(table[i].blue);
    }
    RectOr(b, srcTop, srcLeft, srcBottom, srcRight);
    RectOr(b, dstTop, dstLeft, dstBottom, dstRight);
    b.Word(0); // mode
    if (opcode == 0x91 || opcode == 0x99 || opcode == 0x9B)
      for (uint8_t byte : maskRegion) b.Byte(byte);
  }

private:
  void RectOr(PictBuilder &b, int t, int l, int bo, int r) const {
    if (bo < 0 && r < 0) b.Rect(top, left, bottom, right);
    else b.Rect(t, l, bo, r);
  }
};

// A one-bit bitmap record up to its pixel data.
inline void AppendOneBitRecord(PictBuilder &b, uint16_t opcode, uint16_t rowBytes, int top, int left, int bottom,
                               int right) {
  b.Op(opcode).Word(rowBytes).Rect(top, left, bottom, right);
  b.Rect(top, left, bottom, right).Rect(top, left, bottom, right).Word(0);
}

// A stream of file ID 5015 in version 2 framing (a first byte of 0).
inline PictBuilder Version2Stream() {
  PictBuilder b;
  b.version = 2;
  return b;
}
inline PictBuilder Version1Stream() {
  PictBuilder b;
  b.version = 1;
  return b;
}

inline std::vector<std::vector<uint8_t>> ScanLines(const std::vector<pfhost::Event> &events) {
  std::vector<std::vector<uint8_t>> rows;
  for (const pfhost::Event &e : events)
    if (e.routine == SO_SCAN_LINE) rows.push_back(e.record);
  return rows;
}

inline size_t CountRoutine(const std::vector<pfhost::Event> &events, int32_t routine) {
  size_t n = 0;
  for (const pfhost::Event &e : events) n += e.routine == routine;
  return n;
}

inline std::vector<std::string> LinesOf(const std::vector<pfhost::Event> &events, const std::string &prefix) {
  std::vector<std::string> lines;
  for (const pfhost::Event &e : events) {
    std::string line = e.Line();
    if (line.rfind(prefix, 0) == 0) lines.push_back(line);
  }
  return lines;
}

// A fresh folder under the system's temporary folder, removed at the end.
struct TempDir {
  std::string path;
  TempDir() {
    char pattern[] = "/tmp/pictfilter-raster-XXXXXX";
    char *made = mkdtemp(pattern);
    if (made) path = made;
  }
  ~TempDir() {
    if (!path.empty()) std::system(("rm -rf '" + path + "'").c_str());
  }
  std::string operator/(const std::string &name) const { return path + "/" + name; }
};

inline bool HaveProgram(const std::string &name) {
  return std::system(("command -v " + name + " >/dev/null 2>&1").c_str()) == 0;
}

// ImageMagick proper (not a stand-in named convert).
inline bool HaveImageMagick() {
  static const bool have = std::system("convert -version 2>/dev/null | grep -q ImageMagick") == 0;
  return have;
}

inline bool RunQuiet(const std::string &command) {
  // The command's own redirections stay in force inside the group.
  return std::system(("{ " + command + "; } >/dev/null 2>&1").c_str()) == 0;
}

inline bool ReadFileBytes(const std::string &path, std::vector<uint8_t> *bytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  bytes->assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  return true;
}

// An RGB image, 3 bytes a pixel, rows from the top.
struct RgbImage {
  int width = 0, height = 0;
  std::vector<uint8_t> pixels;
  uint32_t At(int x, int y) const {
    size_t i = (static_cast<size_t>(y) * width + x) * 3;
    return (uint32_t{pixels[i]} << 16) | (uint32_t{pixels[i + 1]} << 8) | pixels[i + 2];
  }
};

inline bool WritePpm(const std::string &path, const RgbImage &image) {
  std::ofstream out(path, std::ios::binary);
  out << "P6\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char *>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
  return static_cast<bool>(out);
}

// Reads a binary PPM (P6, maxval 255) as ImageMagick or netpbm write it.
inline bool ReadPpm(const std::string &path, RgbImage *image) {
  std::vector<uint8_t> bytes;
  if (!ReadFileBytes(path, &bytes)) return false;
  size_t at = 0;
  auto token = [&]() {
    std::string t;
    while (at < bytes.size()) {
      char c = static_cast<char>(bytes[at]);
      if (c == '#') {
        while (at < bytes.size() && bytes[at] != '\n') ++at;
      } else if (isspace(static_cast<unsigned char>(c))) {
        if (!t.empty()) break;
        ++at;
      } else {
        t += c;
        ++at;
      }
    }
    return t;
  };
  if (token() != "P6") return false;
  image->width = std::atoi(token().c_str());
  image->height = std::atoi(token().c_str());
  if (token() != "255") return false;
  ++at; // the single whitespace before the raster
  size_t n = static_cast<size_t>(image->width) * image->height * 3;
  if (bytes.size() < at + n) return false;
  image->pixels.assign(bytes.begin() + static_cast<long>(at), bytes.begin() + static_cast<long>(at + n));
  return true;
}

} // namespace raster

#endif
