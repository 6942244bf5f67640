// The drawing opcodes 0x20..0x9F, each to its handler. The same-polygon and
// same-region opcodes and the reserved values draw nothing.
#include <array>

#include "draw/draw.h"
#include "draw/shapes.h"
#include "raster/raster.h"

namespace {

using DrawingHandler = void (*)(PictInstance *);

constexpr int kFirstDrawingOpcode = 0x20;
constexpr int kLastDrawingOpcode = 0x9F;

// The table starts out null, so an opcode without a line here has no handler. It has 0x9F - 0x20 +
// 1 = 128 slots.
constexpr std::array<DrawingHandler, kLastDrawingOpcode - kFirstDrawingOpcode + 1> BuildDrawingHandlers() {
  std::array<DrawingHandler, kLastDrawingOpcode - kFirstDrawingOpcode + 1> h{};
  auto at = [&h](int op, DrawingHandler handler) { h[static_cast<size_t>(op - kFirstDrawingOpcode)] = handler; };
  at(0x20, &OpLine);
  at(0x21, &OpLineFrom);
  at(0x22, &OpShortLine);
  at(0x23, &OpShortLineFrom);
  at(0x28, &OpLongText);
  at(0x29, &OpDHText);
  at(0x2A, &OpDVText);
  at(0x2B, &OpDHDVText);

  // In the shape groups the low three bits give the verb, 0 frame to 4 fill, and adding 8 gives
  // the form for the same shape: 0x31 paints a rectangle, 0x39 the same one.
  at(0x30, &OpFrameRect);
  at(0x31, &OpPaintRect);
  at(0x32, &OpEraseRect);
  at(0x33, &OpInvertRect);
  at(0x34, &OpFillRect);
  at(0x38, &OpFrameSameRect);
  at(0x39, &OpPaintSameRect);
  at(0x3A, &OpEraseSameRect);
  at(0x3B, &OpInvertSameRect);
  at(0x3C, &OpFillSameRect);

  at(0x40, &OpFrameRRect);
  at(0x41, &OpPaintRRect);
  at(0x42, &OpEraseRRect);
  at(0x43, &OpInvertRRect);
  at(0x44, &OpFillRRect);
  at(0x48, &OpFrameSameRRect);
  at(0x49, &OpPaintSameRRect);
  at(0x4A, &OpEraseSameRRect);
  at(0x4B, &OpInvertSameRRect);
  at(0x4C, &OpFillSameRRect);

  at(0x50, &OpFrameOval);
  at(0x51, &OpPaintOval);
  at(0x52, &OpEraseOval);
  at(0x53, &OpInvertOval);
  at(0x54, &OpFillOval);
  at(0x58, &OpFrameSameOval);
  at(0x59, &OpPaintSameOval);
  at(0x5A, &OpEraseSameOval);
  at(0x5B, &OpInvertSameOval);
  at(0x5C, &OpFillSameOval);

  at(0x60, &OpFrameArc);
  at(0x61, &OpPaintArc);
  at(0x62, &OpEraseArc);
  at(0x63, &OpInvertArc);
  at(0x64, &OpFillArc);
  at(0x68, &OpFrameSameArc);
  at(0x69, &OpPaintSameArc);
  at(0x6A, &OpEraseSameArc);
  at(0x6B, &OpInvertSameArc);
  at(0x6C, &OpFillSameArc);

  // One handler serves five opcodes, as OpPoly takes the verb from the low three bits: 0x73 & 7 =
  // 3, invert.
  for (int op = 0x70; op <= 0x74; ++op) at(op, &OpPoly);
  for (int op = 0x80; op <= 0x84; ++op) at(op, &OpRegion);

  at(0x90, &OpBitsRect);
  at(0x91, &OpBitsRgn);
  at(0x98, &OpPackBitsRect);
  at(0x99, &OpPackBitsRgn);
  at(0x9A, &OpDirectBitsRect);
  at(0x9B, &OpDirectBitsRgn);
  return h;
}

// Built at compile time, so the table is ready before any code runs, and an opcode outside the
// range given to `at` would stop the build.
constexpr auto kDrawingHandlers = BuildDrawingHandlers();

} // namespace

void HandleDrawingOpcode(PictInstance *inst) {
  int op = State(inst).currentOpcode;
  // The check must come before the subtraction is used: 0x1F would give -1, which the cast turns
  // into a huge index.
  if (op < kFirstDrawingOpcode || op > kLastDrawingOpcode) return;
  DrawingHandler handler = kDrawingHandlers[static_cast<size_t>(op - kFirstDrawingOpcode)];
  // For an empty slot nothing is read from the picture here, so the opcode's data is left to the
  // caller.
  if (handler) handler(inst);
}
