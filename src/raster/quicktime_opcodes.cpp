// The QuickTime image opcodes of a version 2 picture: 0x8200 (compressed
// image) and 0x8201 (uncompressed image). Without the QuickTime extension the
// opcode loop passes them over by their length, as any long opcode. With it,
// each is announced as an embedded object of file type PF_FILE_QUICKTIME: the
// byte range from the opcode to the end of its data, placed at the rectangle
// that the opcode's matrix makes of its source rectangle. The filter decodes
// nothing of it; matte, mask and image data are passed over whole.
//
// The data behind the opcode and its 32-bit length:
//   version (2), matrix (36: a, b, u, c, d, v as 16.16 / 2.30 values, then
//   tx, ty, w), matteSize (4), matteRect (8), mode (2), srcRect (8),
//   0x8200 only: accuracy (4), maskSize (4),
//   then the matte, the mask and the image itself. In the uncompressed form
//   the mode and source rectangle are the first fields of its pixel map.
#include <cstdint>
#include <cstring>

#include "interface/routines.h"
#include "raster/raster.h"
#include "reader/reader.h"

namespace {

// What an opcode's data must hold before the image: up to and including
// maskSize for 0x8200, up to the source rectangle for 0x8201.
constexpr uint32_t kCompressedFixedPart = 68;
constexpr uint32_t kUncompressedFixedPart = 60;

constexpr int64_t kFixedOne = 1 << 16; // 16.16
constexpr int64_t kFractOne = 1 << 30; // 2.30

struct QuickTimeMatrix {
  int32_t a, b, u, c, d, v, tx, ty, w;
};

// Rounds n / d to the nearest whole number, halves away from zero; d > 0.
int64_t DivideRounded(int64_t n, int64_t d) { return n >= 0 ? (n + d / 2) / d : -((-n + d / 2) / d); }

// One corner of the source rectangle through the matrix: x' = a·x + c·y + tx
// and y' = b·x + d·y + ty, divided by w when w is a plain scale (no
// perspective terms). Perspective is left out: such matrices are not met in
// pictures, and the bounding box of the affine part stands for them. The
// values keep well inside 64 bits: fx about 48 bits, times 2^14.
void MapPoint(const QuickTimeMatrix &m, int32_t x, int32_t y, int64_t *outX, int64_t *outY) {
  int64_t fx = static_cast<int64_t>(m.a) * x + static_cast<int64_t>(m.c) * y + m.tx;
  int64_t fy = static_cast<int64_t>(m.b) * x + static_cast<int64_t>(m.d) * y + m.ty;
  int64_t divisor = kFixedOne;
  if (m.u == 0 && m.v == 0 && m.w > 0 && m.w != kFractOne) {
    // fx / 2^16 / (w / 2^30) = fx · 2^14 / w; w keeps 30 bits, fx about 48.
    *outX = DivideRounded(fx * (kFractOne / kFixedOne), m.w);
    *outY = DivideRounded(fy * (kFractOne / kFixedOne), m.w);
    return;
  }
  *outX = DivideRounded(fx, divisor);
  *outY = DivideRounded(fy, divisor);
}

bool FitsPlacement(int64_t low, int64_t high) {
  return low >= INT32_MIN && high <= INT32_MAX && high - low <= INT32_MAX;
}

// Where the image goes (left, top, right, bottom): the bounding box of the
// source rectangle (left, top, right, bottom) through the matrix. A matrix
// whose last column is all 0 sends every point to infinity and has no finite
// image; one whose box a 32-bit placement cannot hold (a last column near 0
// scales by up to 2^30) has none that can be drawn. Either places the image
// at its source rectangle, so that no placement is negative or wrapped.
void MapRect(const QuickTimeMatrix &m, const int32_t src[4], int32_t out[4]) {
  bool finite = !(m.u == 0 && m.v == 0 && m.w == 0);
  int64_t minX = 0, minY = 0, maxX = 0, maxY = 0;
  for (int corner = 0; corner < 4; ++corner) {
    int64_t x, y;
    MapPoint(m, src[(corner & 1) ? 2 : 0], src[(corner & 2) ? 3 : 1], &x, &y);
    if (corner == 0 || x < minX) minX = x;
    if (corner == 0 || x > maxX) maxX = x;
    if (corner == 0 || y < minY) minY = y;
    if (corner == 0 || y > maxY) maxY = y;
  }
  if (!finite || !FitsPlacement(minX, maxX) || !FitsPlacement(minY, maxY)) {
    minX = src[0] < src[2] ? src[0] : src[2];
    maxX = src[0] < src[2] ? src[2] : src[0];
    minY = src[1] < src[3] ? src[1] : src[3];
    maxY = src[1] < src[3] ? src[3] : src[1];
  }
  out[0] = static_cast<int32_t>(minX);
  out[1] = static_cast<int32_t>(minY);
  out[2] = static_cast<int32_t>(maxX);
  out[3] = static_cast<int32_t>(maxY);
}

} // namespace

bool OpQuickTimeImage(PictInstance *inst, uint16_t op) {
  PictState &state = State(inst);
  uint32_t start = CurrentPosition(inst) - 2;
  state.dataLength = ReadLong(inst);
  uint32_t dataStart = CurrentPosition(inst);
  uint32_t fixedPart = op == 0x8200 ? kCompressedFixedPart : kUncompressedFixedPart;
  // Only an opcode long enough for its fixed part is announced, and where
  // the data's end is known (every file ID but 5004), only one whose fixed
  // part is there to read; any other is passed over as without the
  // extension.
  bool knownEnd = state.fileId != PF_FILE_PICT;
  bool readable = state.dataLength >= fixedPart &&
                  (!knownEnd || (dataStart <= state.endPosition && state.endPosition - dataStart >= fixedPart));
  if (!readable) {
    SkipForward(inst, state.dataLength);
    return false;
  }

  ReadWord(inst); // version
  QuickTimeMatrix m;
  int32_t *fields[] = {&m.a, &m.b, &m.u, &m.c, &m.d, &m.v, &m.tx, &m.ty, &m.w};
  for (int32_t *field : fields) *field = static_cast<int32_t>(ReadLong(inst));
  ReadLong(inst); // matteSize
  int32_t rect[4];
  ReadRect(inst, rect); // matteRect, normally empty
  ReadWord(inst);       // mode
  ReadRect(inst, rect); // srcRect
  int32_t dst[4];
  MapRect(m, rect, dst);

  // The range ends where the opcode's data ends, or with the file where its
  // end is known.
  uint64_t end = static_cast<uint64_t>(dataStart) + state.dataLength;
  if (knownEnd && end > state.endPosition) end = state.endPosition;
  if (end > 0xFFFFFFFFu) end = 0xFFFFFFFFu;
  AnnouncePlacedObject(inst, PF_FILE_QUICKTIME, dst, start, static_cast<uint32_t>(end - start));

  SeekReader(state.reader, static_cast<int32_t>(dataStart), PF_SEEK_SET);
  SkipForward(inst, state.dataLength);
  return true;
}
