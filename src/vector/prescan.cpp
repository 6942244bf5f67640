// The pre-scan at section start: the first opcodes of a picture say where the
// drawing really lies (an early clip), what the page's background pattern is
// and which foreground colour is in force when drawing begins. The walk is
// bounded and returns the reader to where it began.
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "raster/raster.h"
#include "reader/reader.h"
#include "vector/vector.h"

namespace {

constexpr int kPrescanOpcodes = 10;

enum class PrescanStep { Next, Stop };

bool InRange(uint16_t op, uint16_t low, uint16_t high) { return op >= low && op <= high; }

// The opcodes at which the walk ends: the pen and fill pixel patterns, every
// drawing opcode but the same-polygon group, and the end of the picture.
bool IsStopOpcode(uint16_t op) {
  if (op == 0x13 || op == 0x14 || op == 0x90 || op == 0x91 || op == 0xFF) return true;
  if (InRange(op, 0x20, 0x23) || InRange(op, 0x28, 0x2B) || InRange(op, 0x98, 0x9B)) return true;
  if (op >= 0x30 && op <= 0x6C && (op & 0x07) <= 4) return true; // the shape verbs
  if (InRange(op, 0x70, 0x74) || InRange(op, 0x80, 0x84)) return true;
  return false;
}

// A clip lying wholly outside the frame in one direction moves the frame's
// pair of edges in that direction onto the clip's. Touching edges overlap.
void CorrectFrame(PictInstance *inst, int32_t top, int32_t left, int32_t bottom, int32_t right) {
  DrawingHeaderRecord &frame = State(inst).drawingHeader;
  if (bottom < frame.frameTop || top > frame.frameBottom) {
    frame.frameTop = top;
    frame.frameBottom = bottom;
  }
  if (right < frame.frameLeft || left > frame.frameRight) {
    frame.frameLeft = left;
    frame.frameRight = right;
  }
}

void ReadClip(PictInstance *inst) {
  // A region's size word counts itself; its bounding box follows. A region
  // too small for its box ends where its size says, as the loop ends it,
  // and moves nothing.
  uint16_t size = ReadWord(inst);
  if (size < 10) {
    if (size > 2) SkipForward(inst, size - 2u);
    return;
  }
  int32_t top = ReadSignedWord(inst);
  int32_t left = ReadSignedWord(inst);
  int32_t bottom = ReadSignedWord(inst);
  int32_t right = ReadSignedWord(inst);
  CorrectFrame(inst, top, left, bottom, right);
  SkipForward(inst, size - 10u);
}

// The background pattern goes to the host at once, in the colour in force.
// Without a pattern record the bytes are read past and the walk goes on.
bool ReadBackgroundPattern(PictInstance *inst) {
  uint32_t handle = 0;
  if (!RegisterPattern(inst, &handle)) return false;
  State(inst).drawingHeader.backgroundBrush =
      BrushRecord{PF_BRUSH_PATTERN, static_cast<int32_t>(Save(inst).foreColor), static_cast<int32_t>(handle)};
  return true;
}

PrescanStep PrescanOpcode(PictInstance *inst, uint16_t op, bool *found) {
  bool v1 = State(inst).version == 1;
  if (IsStopOpcode(op)) return PrescanStep::Stop;
  switch (op) {
  case 0x01: ReadClip(inst); break;
  case 0x02: *found = ReadBackgroundPattern(inst); break;
  case 0x12:
    ReadPixelPattern(inst, kPixPatFromPrescan);
    *found = true;
    break;
  case 0x0E: Save(inst).foreColor = DecodeColorConstant(ReadLong(inst)); break;
  case 0x1A: Save(inst).foreColor = ReadRgbColor(inst); break;
  case 0x03: case 0x05: case 0x08: case 0x0D: case 0x15: case 0x16: case 0xA0: SkipBytes(inst, 2); break;
  case 0x04:
  case 0x11:
    if (v1) ReadByte(inst);
    else SkipBytes(inst, 2);
    break;
  case 0x06: case 0x07: case 0x0B: case 0x0C: case 0x0F: SkipBytes(inst, 4); break;
  case 0x09: case 0x0A: case 0x10: SkipBytes(inst, 8); break;
  case 0x1B: case 0x1D: case 0x1F: SkipBytes(inst, 6); break;
  case 0x2D: SkipBytes(inst, 10); break;
  case 0x2C:
  case 0x2E: SkipForward(inst, ReadWord(inst)); break;
  case 0xA1:
    ReadWord(inst); // kind
    SkipForward(inst, ReadWord(inst));
    break;
  case 0x0C00: SkipBytes(inst, 24); break;
  default: break; // reserved and other opcodes carry no data here
  }
  return PrescanStep::Next;
}

} // namespace

void PrescanPicture(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t start = CurrentPosition(inst);
  bool found = false;
  for (int count = 0; count < kPrescanOpcodes && !found;) {
    uint16_t op = ReadOpcode(inst);
    state.currentOpcode = op;
    PrescanStep step = PrescanOpcode(inst, op, &found);
    if (state.version == 2 && (CurrentPosition(inst) & 1) != 0) ReadByte(inst);
    ++count;
    if (step == PrescanStep::Stop) break;
  }
  if (!found) state.drawingHeader.backgroundBrush = BrushRecord{PF_BRUSH_SOLID, kWhiteColor, 0};
  SeekReader(state.reader, static_cast<int32_t>(start), PF_SEEK_SET);
}
