// The one-bit pen and fill patterns: eight bytes become a pattern bitmap that
// the host registers, and the brushes take its handle.
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"
#include "vector/opcodes.h"
#include "vector/vector.h"

void FillPatternHeader(PatternBitmapRecord *record) {
  record->one = 1;
  record->width = 8;
  record->height = 8;
  record->bytesPerRow = 2;
  record->planes = 1;
  record->bitsPerPixel = 1;
}

void ReadPatternRows(PictInstance *inst, PatternBitmapRecord *record, int *zeroBytes, int *fullBytes,
                     uint8_t *bytes) {
  FillPatternHeader(record);
  int zeros = 0;
  int fulls = 0;
  for (int i = 0; i < 8; ++i) {
    uint8_t b = ReadByte(inst);
    if (bytes) bytes[i] = b;
    if (b == 0x00) zeros++;
    if (b == 0xFF) fulls++;
    // In machine order the inverted pattern byte comes first, then 0xFF.
    record->rows[i] = static_cast<uint16_t>(0xFF00 | (~b & 0xFF));
  }
  if (zeroBytes) *zeroBytes = zeros;
  if (fullBytes) *fullBytes = fulls;
}

bool RegisterPattern(PictInstance *inst, uint32_t *handle) {
  *handle = 0;
  HANDLE heap = GetProcessHeap();
  auto *record = static_cast<PatternBitmapRecord *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, sizeof(PatternBitmapRecord)));
  if (!record) {
    SkipBytes(inst, 8);
    return false;
  }
  ReadPatternRows(inst, record, nullptr, nullptr, nullptr);
  *handle = SoPatternBitmap(inst, record);
  HeapFree(heap, 0, record);
  return true;
}

namespace {

// The pattern record of the call, taken at the first pattern opcode and
// released when the call ends; null when the heap refuses.
PatternBitmapRecord *CallPattern(PictInstance *inst) {
  PictState &state = State(inst);
  if (!state.callPattern)
    state.callPattern = static_cast<PatternBitmapRecord *>(
        HeapAlloc(GetProcessHeap(), HEAP_ZERO_MEMORY, sizeof(PatternBitmapRecord)));
  return state.callPattern;
}

// Without a record the pattern's bytes are still consumed and nothing is
// registered, so reading goes on behind them.
void PassPattern(PictInstance *inst) {
  for (int i = 0; i < 8; ++i) ReadByte(inst);
}

} // namespace

void OpPnPat(PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  PatternBitmapRecord *record = CallPattern(inst);
  if (!record) {
    PassPattern(inst);
    return;
  }
  save.penPatternBlack = 0;
  int zeros = 0;
  int fulls = 0;
  uint8_t bytes[8];
  uint32_t position = CurrentPosition(inst);
  ReadPatternRows(inst, record, &zeros, &fulls, bytes);
  if (HasExtension(inst, PF_EXT_PEN_PATTERNS)) {
    NotePenPattern(inst, position, PatternSetBits(bytes));
    state.currentPen.color = static_cast<int32_t>(PatternPenColor(inst));
  } else {
    state.currentPen.color = static_cast<int32_t>(zeros == 8 ? state.backColor : save.penColor);
  }
  SendPen(inst, state.currentPen);
  uint32_t handle = SoPatternBitmap(inst, record);
  if (fulls == 8) save.penPatternBlack = 1;
  state.penPatternBrush =
      BrushRecord{PF_BRUSH_PATTERN, static_cast<int32_t>(save.penColor), static_cast<int32_t>(handle)};
  save.penPatternHandle = handle;
  SendPenPattern(inst);
}

void OpFillPat(PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  PatternBitmapRecord *record = CallPattern(inst);
  if (!record) {
    PassPattern(inst);
    return;
  }
  save.fillPatternPlain = 0;
  int zeros = 0;
  int fulls = 0;
  NoteRgbFill(inst, CurrentPosition(inst), false, 0);
  ReadPatternRows(inst, record, &zeros, &fulls, nullptr);
  uint32_t handle = SoPatternBitmap(inst, record);
  if (zeros == 8 || fulls == 8) save.fillPatternPlain = 1;
  state.fillBrush =
      BrushRecord{PF_BRUSH_PATTERN, static_cast<int32_t>(save.foreColor), static_cast<int32_t>(handle)};
  save.fillPatternHandle = handle;
}
