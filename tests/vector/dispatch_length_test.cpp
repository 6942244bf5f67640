// Every opcode of the picture format is consumed with its exact length: a
// picture holding the opcode with its data, then a FrameRect sentinel, must
// reach the sentinel and stand right behind it after the sentinel's break.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "support/filter_fixture.h"
#include "support/pict_builder.h"

namespace {

struct LengthCase {
  std::string name;
  int version;
  int opcode;
  std::vector<uint8_t> data;
  int32_t fileId = PF_FILE_PICT;
};

// Filler that a loop reading too little would take for drawing opcodes.
std::vector<uint8_t> Filler(size_t n) { return std::vector<uint8_t>(n, 0x30); }

std::vector<uint8_t> Words(std::initializer_list<int> words) {
  std::vector<uint8_t> out;
  for (int w : words) {
    out.push_back(static_cast<uint8_t>((w >> 8) & 0xFF));
    out.push_back(static_cast<uint8_t>(w & 0xFF));
  }
  return out;
}

std::vector<uint8_t> Cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

std::string Hex(int value, int digits) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "%0*X", digits, value);
  return buffer;
}

LengthCase Make(int version, int op, std::vector<uint8_t> data, const std::string &suffix = "") {
  LengthCase c;
  c.version = version;
  c.opcode = op;
  c.data = std::move(data);
  c.name = 'v' + std::to_string(version);
  c.name += '_';
  c.name += Hex(op, op > 0xFF ? 4 : 2);
  c.name += suffix;
  return c;
}

bool InRange(int op, int first, int last) { return op >= first && op <= last; }

// The opcodes whose handlers live with the lines, text, polygon, region and
// raster code.
bool HandledElsewhere(int op) {
  return InRange(op, 0x12, 0x14) || InRange(op, 0x20, 0x23) || InRange(op, 0x28, 0x2B) ||
         InRange(op, 0x70, 0x74) || InRange(op, 0x80, 0x84) || op == 0x90 || op == 0x91 || InRange(op, 0x98, 0x9B);
}

// The data of a byte opcode in one framing; false when it has no case here.
void AddByteOpcodeCases(int version, int op, std::vector<LengthCase> *out) {
  auto add = [&](std::vector<uint8_t> data, const std::string &suffix = "") {
    out->push_back(Make(version, op, std::move(data), suffix));
  };
  int shape = op & 0xF8;
  bool shapeOp = op >= 0x30 && op <= 0x6F && (op & 7) <= 4;
  if (shapeOp) {
    bool same = (op & 8) != 0;
    bool arc = shape == 0x60 || shape == 0x68;
    std::vector<uint8_t> data = same ? std::vector<uint8_t>{} : Words({5, 6, 7, 8});
    if (arc) data = Cat(data, Words({45, 90}));
    add(data);
    return;
  }
  switch (op) {
  case 0x00: add({}); return;
  case 0x01:
    add(Cat(Words({10}), Words({0, 0, 100, 200})), "_rect");
    add(Cat(Words({14, 0, 0, 100, 200}), Filler(4)), "_region");
    // A region too small for its box ends where its size says.
    add(Words({4, 0}), "_sizeBelowTen");
    add(Words({2}), "_sizeOfItsSizeWord");
    return;
  case 0x02: add(Filler(8)); return;
  case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: add(Words({3})); return;
  case 0x04: add(version == 1 ? std::vector<uint8_t>{1} : Words({0x0100})); return;
  case 0x06: case 0x07: case 0x0B: case 0x0C: add(Words({2, 3})); return;
  case 0x09: case 0x0A: add({0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55, 0xAA, 0x55}); return;
  case 0x0E: case 0x0F: add(Words({0, 205})); return;
  case 0x10: add(Words({1, 1, 2, 1})); return;
  case 0x11: add(version == 1 ? std::vector<uint8_t>{1} : Words({0x02FF})); return;
  case 0x12: case 0x13: case 0x14:
    if (version == 2) add(Cat(Cat(Words({2}), Filler(8)), Words({0xFFFF, 0x8000, 0})), "_rgbPattern");
    return;
  case 0x17: case 0x18: case 0x19: case 0x1C: case 0x1E: add({}); return;
  case 0x1A: case 0x1B: case 0x1D: case 0x1F: add(Words({0xFFFF, 0x8000, 0x00FF})); return;
  case 0x20: add(Words({1, 2, 3, 4})); return;
  case 0x21: add(Words({3, 4})); return;
  case 0x22: add(Cat(Words({1, 2}), {3, 4})); return;
  case 0x23: add({3, 4}); return;
  case 0x28: add(Cat(Words({10, 20}), {3, 'a', 'b', 'c'})); return;
  case 0x29: case 0x2A: add({5, 3, 'a', 'b', 'c'}); return;
  case 0x2B: add({5, 6, 3, 'a', 'b', 'c'}); return;
  case 0x2C:
    add(Cat(Words({8, 0x4005}), {5, 'S', 'e', 'r', 'i', 'f'}), "_newFont");
    add(Cat(Words({6, 3}), Filler(4)), "_knownFont");
    add(Cat(Words({1, 3}), {}), "_lengthBelowTwo");
    return;
  case 0x2D: add(Filler(10)); return;
  case 0x2E: case 0x2F: add(Cat(Words({6}), Filler(6))); return;
  case 0x70: case 0x71: case 0x72: case 0x73: case 0x74:
    add(Words({18, 0, 0, 10, 10, 1, 1, 9, 9}));
    return;
  case 0x80: case 0x81: case 0x82: case 0x83: case 0x84:
    add(Words({10, 0, 0, 10, 10}), "_rect");
    add(Cat(Words({14, 0, 0, 10, 10}), Filler(4)), "_complex");
    return;
  case 0x90: case 0x98: // a one-bit bitmap of two rows of two bytes, not packed
    add(Cat(Words({2, 0, 0, 2, 16, 0, 0, 2, 16, 0, 0, 2, 16, 0}), Filler(4)));
    return;
  case 0x91: case 0x99:
    add(Cat(Words({2, 0, 0, 2, 16, 0, 0, 2, 16, 0, 0, 2, 16, 0, 10, 0, 0, 2, 16}), Filler(4)));
    return;
  case 0x9A: case 0x9B:
    if (version == 2) {
      // baseAddr, a 2 x 2 pixel map of 32 bits per pixel, not packed.
      std::vector<uint8_t> data = Words({0, 0xFF, 0x8008, 0, 0, 2, 2, 0, 1, 0, 0, 0x48, 0, 0x48, 0, 16, 32, 3, 8,
                                         0, 0, 0, 0, 0, 0});
      data = Cat(data, Words({0, 0, 2, 2, 0, 0, 2, 2, 0}));
      if (op == 0x9B) data = Cat(data, Words({10, 0, 0, 2, 2}));
      add(Cat(data, Filler(16)));
    }
    return;
  case 0xA0: add(Words({100})); return;
  case 0xA1:
    add(Cat(Words({100, 4}), Filler(4)), "_other");
    add(Cat(Words({150, 6, 0, 90}), Filler(2)), "_textBegin");
    // A TextBegin too short for its angle ends where its length says.
    add(Words({150, 2, 0}), "_textBeginLengthBelowFour");
    add(Words({150, 0}), "_textBeginLengthZero");
    add(Cat(Words({180, 2}), Filler(2)), "_dashedLine");
    return;
  case 0xFF: return; // the end opcode has its own tests
  default: break;
  }
  if (InRange(op, 0x24, 0x27) || InRange(op, 0x92, 0x97) || InRange(op, 0x9C, 0x9F) || InRange(op, 0xA2, 0xAF)) {
    add(Cat(Words({10}), Filler(10)));
  } else if (InRange(op, 0x35, 0x37) || InRange(op, 0x45, 0x47) || InRange(op, 0x55, 0x57)) {
    add(Filler(8));
  } else if (InRange(op, 0x65, 0x67)) {
    add(Filler(12));
  } else if (InRange(op, 0x6D, 0x6F)) {
    add(Filler(4));
  } else if (InRange(op, 0x75, 0x77) || InRange(op, 0x85, 0x87)) {
    add(Cat(Words({10}), Filler(8)));
    add(Words({1}), "_sizeBelowTwo");
  } else if (InRange(op, 0xD0, 0xFE)) {
    add(Cat(Words({0, 6}), Filler(6)));
  } else {
    add({}); // reserved without data: 0x3D..0x3F and the like, 0xB0..0xCF
  }
}

std::vector<LengthCase> AllCases(bool elsewhere) {
  std::vector<LengthCase> cases;
  for (int version = 1; version <= 2; ++version)
    for (int op = 0; op <= 0xFF; ++op)
      if (HandledElsewhere(op) == elsewhere) AddByteOpcodeCases(version, op, &cases);
  if (elsewhere) return cases;
  // Opcodes above 0xFF, version 2 only.
  cases.push_back(Make(2, 0x0100, Filler(2)));
  cases.push_back(Make(2, 0x0BFF, Filler(22)));
  cases.push_back(Make(2, 0x0C00, Filler(24)));
  cases.push_back(Make(2, 0x0D00, Filler(24)));
  cases.push_back(Make(2, 0x7EFF, Filler(24)));
  cases.push_back(Make(2, 0x7F00, Filler(254)));
  cases.push_back(Make(2, 0x7FFF, Filler(254)));
  cases.push_back(Make(2, 0x8000, {}));
  cases.push_back(Make(2, 0x80FF, {}));
  cases.push_back(Make(2, 0x8100, Cat(Words({0, 6}), Filler(6))));
  cases.push_back(Make(2, 0x8200, Cat(Words({0, 10}), Filler(10))));
  cases.push_back(Make(2, 0x8201, Cat(Words({0, 3}), Filler(3))));
  cases.push_back(Make(2, 0xFFFE, Cat(Words({0, 6}), Filler(6))));
  cases.push_back(Make(2, 0xFFFF, Cat(Words({0, 6}), Filler(6))));
  // In pictures of file ID 1506 the opcodes 0x0C01..0x7EFF carry
  // (opcode >> 8) * 2 bytes.
  LengthCase wide = Make(2, 0x0D00, Filler(26), "_fileId1506");
  wide.fileId = PF_FILE_PICT_V2;
  cases.push_back(wide);
  LengthCase wide2 = Make(2, 0x7EFF, Filler(252), "_fileId1506");
  wide2.fileId = PF_FILE_PICT_V2;
  cases.push_back(wide2);
  return cases;
}

constexpr int kSentinelTop = 11, kSentinelLeft = 22, kSentinelBottom = 33, kSentinelRight = 44;

void CheckReachesSentinel(const LengthCase &c) {
  PictBuilder b = PictBuilder::Picture(c.version);
  b.Op(c.opcode);
  for (uint8_t byte : c.data) b.Byte(byte);
  b.Op(0x30).Rect(kSentinelTop, kSentinelLeft, kSentinelBottom, kSentinelRight);
  size_t behindSentinel = b.bytes.size();
  b.End();
  std::vector<uint8_t> bytes = b.bytes;
  uint32_t offset = 0;
  if (c.fileId != PF_FILE_PICT) {
    bytes = b.WithFileHeader();
    offset = 512;
  }

  pfhost::MemoryFile file(bytes);
  pfhost::Recorder recorder;
  int sentinels = 0;
  recorder.onEvent = [&](const pfhost::Event &e) {
    if (e.routine == SO_DRAW_OBJECT && e.code == DrawObjRectangle && e.record.size() == 16 &&
        e.RecordInt(0) == kSentinelLeft && e.RecordInt(1) == kSentinelTop && e.RecordInt(2) == kSentinelRight &&
        e.RecordInt(3) == kSentinelBottom)
      sentinels++;
  };
  // Pause at the sentinel's break only.
  recorder.breakRule = [&](int32_t kind, uint64_t) { return kind == SO_BREAK_END ? 1 : (sentinels > 0 ? 1 : 0); };

  pfhost::Document doc(Filter(), file.file(), &recorder);
  ASSERT_TRUE(doc.Start());
  ASSERT_EQ(doc.Open(c.fileId), PF_OPEN_OK);
  doc.Section();
  // The pre-scan may read past the data end on its own; only the reads count.
  uint64_t abortsBefore = recorder.abortCount;
  uint32_t positionAtSentinel = 0;
  for (int call = 0; call < 64 && sentinels == 0 && recorder.abortCount == abortsBefore; ++call) {
    recorder.StartCall();
    doc.Read();
    if (recorder.endBreakStopped) break;
  }
  ASSERT_EQ(sentinels, 1) << "the sentinel was not reached once";
  positionAtSentinel = doc.Position();
  EXPECT_EQ(positionAtSentinel, offset + behindSentinel);
  recorder.StartCall();
  doc.Read();
  EXPECT_TRUE(recorder.endBreakStopped) << "the end opcode did not follow the sentinel";
  EXPECT_EQ(recorder.abortCount, abortsBefore) << "the data ran out";
  doc.Finish();
}

void PrintTo(const LengthCase &c, std::ostream *os) { *os << c.name; }

std::string CaseName(const testing::TestParamInfo<LengthCase> &info) { return info.param.name; }

class DispatchLengths : public testing::TestWithParam<LengthCase> {};
TEST_P(DispatchLengths, ReachesTheSentinel) { CheckReachesSentinel(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Interpreter, DispatchLengths, testing::ValuesIn(AllCases(false)), CaseName);

// Lines, text, polygons, regions, bitmaps and pixel patterns: their handlers
// are written with those parts and must meet the same lengths.
class DispatchLengthsOfOtherHandlers : public testing::TestWithParam<LengthCase> {};
TEST_P(DispatchLengthsOfOtherHandlers, ReachesTheSentinel) { CheckReachesSentinel(GetParam()); }
INSTANTIATE_TEST_SUITE_P(Drawing, DispatchLengthsOfOtherHandlers, testing::ValuesIn(AllCases(true)), CaseName);

} // namespace
