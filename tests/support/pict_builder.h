// Builds picture bytes for tests: big-endian words, opcodes in version 1 or
// version 2 framing, headers and the end opcode.
#ifndef PICTFILTER_TESTS_SUPPORT_PICT_BUILDER_H
#define PICTFILTER_TESTS_SUPPORT_PICT_BUILDER_H

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <vector>

struct PictBuilder {
  int version = 2;
  std::vector<uint8_t> bytes;

  // A picture (no 512-byte header) with its size word, frame and version
  // opcode; version 2 adds the header opcode with 24 bytes of data.
  static PictBuilder Picture(int version, int16_t top = 0, int16_t left = 0, int16_t bottom = 100,
                             int16_t right = 200) {
    PictBuilder b;
    b.version = version;
    b.Word(0).Word(top).Word(left).Word(bottom).Word(right);
    if (version == 1) {
      b.Byte(0x11).Byte(0x01);
    } else {
      b.Word(0x0011).Word(0x02FF).Word(0x0C00);
      b.Word(0xFFFF).Word(0xFFFF); // version -1: the standard header
      b.Long(0).Long(0).Long(0).Long(0).Long(0);
    }
    return b;
  }

  PictBuilder &Byte(unsigned v) {
    bytes.push_back(static_cast<uint8_t>(v));
    return *this;
  }
  PictBuilder &Word(int v) {
    Byte((static_cast<unsigned>(v) >> 8) & 0xFF);
    return Byte(static_cast<unsigned>(v) & 0xFF);
  }
  PictBuilder &Long(uint32_t v) {
    Word(static_cast<int>(v >> 16));
    return Word(static_cast<int>(v & 0xFFFF));
  }
  PictBuilder &Bytes(std::initializer_list<unsigned> values) {
    for (unsigned v : values) Byte(v);
    return *this;
  }
  PictBuilder &Fill(size_t n, unsigned v = 0) {
    for (size_t i = 0; i < n; ++i) Byte(v);
    return *this;
  }
  // QuickDraw Rect: top, left, bottom, right.
  PictBuilder &Rect(int top, int left, int bottom, int right) { return Word(top).Word(left).Word(bottom).Word(right); }
  // An opcode in this picture's framing; version 2 first pads to a word.
  PictBuilder &Op(int opcode) {
    if (version == 1) return Byte(static_cast<unsigned>(opcode));
    Align();
    return Word(opcode);
  }
  PictBuilder &Align() {
    if (version == 2 && (bytes.size() % 2) != 0) Byte(0);
    return *this;
  }
  PictBuilder &End() { return Op(0xFF); }
  // The same picture behind a 512-byte file header.
  std::vector<uint8_t> WithFileHeader(size_t extraPrefix = 0) const {
    size_t header = 512 + extraPrefix;
    std::vector<uint8_t> out(header + bytes.size(), 0);
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
    // g++ 12 at -O3 takes the just-made vector for a possibly empty one and
    // warns of a copy out of its bounds (a known false positive of that
    // compiler's object-size tracking); the vector is at least 512 bytes.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Warray-bounds"
#pragma GCC diagnostic ignored "-Wstringop-overflow"
#endif
    if (!bytes.empty()) std::memcpy(out.data() + header, bytes.data(), bytes.size());
#if defined(__GNUC__) && !defined(__clang__) && __GNUC__ == 12
#pragma GCC diagnostic pop
#endif
    return out;
  }
};

#endif
