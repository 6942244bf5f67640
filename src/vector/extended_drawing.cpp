// The drawing extensions of the state and colour opcodes. Their state that
// does not fit into the save block is kept in two position-keyed histories,
// made only for a host that asks for the extension, so that a call that
// begins anywhere finds the pen and fill brush as a straight reading would.
#include "vector/extended_drawing.h"

#include "interface/routines.h"
#include "vector/vector.h"

namespace {

constexpr uint32_t kAllBits = 64;
constexpr uint16_t kFirstUndefinedMode = 16;
constexpr uint16_t kLastUndefinedMode = 31;
// The raster operation that leaves the destination alone.
constexpr int32_t kRopLeaveAlone = PF_ROP_NOP;

uint32_t MixChannel(uint32_t fg, uint32_t bg, uint32_t setBits) {
  return (fg * setBits + bg * (kAllBits - setBits) + kAllBits / 2) / kAllBits;
}

uint32_t PenColorFor(PictInstance *inst, uint32_t backColor) {
  PictState &state = State(inst);
  uint32_t penColor = Save(inst).penColor;
  if (!HasExtension(inst, PF_EXT_PEN_PATTERNS)) return penColor;
  return MixPatternColor(penColor, backColor, state.penPatternBits);
}

} // namespace

uint32_t PatternSetBits(const uint8_t bytes[8]) {
  uint32_t bits = 0;
  for (int i = 0; i < 8; ++i)
    for (uint8_t b = bytes[i]; b != 0; b = static_cast<uint8_t>(b & (b - 1))) ++bits;
  return bits;
}

uint32_t MixPatternColor(uint32_t fg, uint32_t bg, uint32_t setBits) {
  if (setBits >= kAllBits) return fg;
  if (setBits == 0) return bg;
  uint32_t red = MixChannel(fg & 0xFF, bg & 0xFF, setBits);
  uint32_t green = MixChannel((fg >> 8) & 0xFF, (bg >> 8) & 0xFF, setBits);
  uint32_t blue = MixChannel((fg >> 16) & 0xFF, (bg >> 16) & 0xFF, setBits);
  return blue << 16 | green << 8 | red;
}

uint32_t PatternPenColor(PictInstance *inst) { return PenColorFor(inst, State(inst).backColor); }

void NotePenPattern(PictInstance *inst, uint32_t position, uint32_t setBits) {
  if (!HasExtension(inst, PF_EXT_PEN_PATTERNS)) return;
  State(inst).penPatternBits = setBits > kAllBits ? kAllBits : setBits;
  RecordHistory(inst, kPenPatternHistory, position, static_cast<int32_t>(State(inst).penPatternBits), 0);
}

void RefreshPatternPen(PictInstance *inst) {
  PictState &state = State(inst);
  if (!HasExtension(inst, PF_EXT_PEN_PATTERNS) || state.penPatternBits >= kAllBits) return;
  state.currentPen.color = static_cast<int32_t>(PatternPenColor(inst));
  SendPen(inst, state.currentPen);
}

void NoteRgbFill(PictInstance *inst, uint32_t position, bool active, uint32_t color) {
  if (!HasExtension(inst, PF_EXT_RGB_PATTERNS)) return;
  PictState &state = State(inst);
  state.rgbFillActive = active ? 1 : 0;
  state.rgbFillColor = active ? color : 0;
  RecordHistory(inst, kRgbFillHistory, position, static_cast<int32_t>(state.rgbFillActive),
                static_cast<int32_t>(state.rgbFillColor));
}

uint32_t FillColorAfterForeColor(PictInstance *inst, uint32_t color) {
  const PictState &state = State(inst);
  if (HasExtension(inst, PF_EXT_RGB_PATTERNS) && state.rgbFillActive) return state.rgbFillColor;
  return color;
}

void RestoreExtendedState(PictInstance *inst, uint32_t position) {
  PictState &state = State(inst);
  if (HasExtension(inst, PF_EXT_PEN_PATTERNS)) {
    if (const HistoryEntry *e = LookupHistory(inst, kPenPatternHistory, position))
      state.penPatternBits = static_cast<uint32_t>(e->first);
    // The mix needs the background colour in force here, which the restore
    // looks up only after the pen.
    if (const HistoryEntry *e = LookupHistory(inst, kBackColorHistory, position))
      state.backColor = static_cast<uint32_t>(e->first);
  }
  if (HasExtension(inst, PF_EXT_RGB_PATTERNS)) {
    if (const HistoryEntry *e = LookupHistory(inst, kRgbFillHistory, position)) {
      state.rgbFillActive = static_cast<uint32_t>(e->first);
      state.rgbFillColor = static_cast<uint32_t>(e->second);
    }
  }
}

void RestoreExtendedFillBrush(PictInstance *inst) {
  PictState &state = State(inst);
  if (!HasExtension(inst, PF_EXT_RGB_PATTERNS) || !state.rgbFillActive) return;
  state.fillBrush = BrushRecord{PF_BRUSH_SOLID, static_cast<int32_t>(state.rgbFillColor), 0};
}

void SendPenPattern(PictInstance *inst, bool always) {
  if (!HasExtension(inst, PF_EXT_PATTERN_PENS)) return;
  PictState &state = State(inst);
  // A pen of the all-set pattern paints its colour alone, as a pen does
  // before any pattern is sent. Within a call the host hears only of a
  // change; the restore tells it what stands wherever it went back to.
  BrushRecord brush = state.penPatternBrush;
  if (brush.style == PF_BRUSH_PATTERN && Save(inst).penPatternBlack) brush = BrushRecord{PF_BRUSH_SOLID, 0, 0};
  if (brush.style == PF_BRUSH_SOLID) brush = BrushRecord{PF_BRUSH_SOLID, 0, 0};
  const BrushRecord &held = state.hostPenPattern;
  if (!always && held.style == brush.style && held.color == brush.color && held.handle == brush.handle) return;
  SoDrawAttr(inst, DrawAttrPenPattern, sizeof brush, &brush);
}

int32_t ExtendedRasterOpOfMode(PictInstance *inst, uint16_t mode) {
  // A pen's mode is a pattern mode: a source mode stands for the pattern
  // mode of the same operation.
  if (HasExtension(inst, PF_EXT_PATTERN_MODES) && mode < kFirstUndefinedMode && (mode & 7) != 0)
    return PF_ROP_PAT_COPY + (mode & 7);
  if (HasExtension(inst, PF_EXT_UNDEFINED_MODES) && mode >= kFirstUndefinedMode && mode <= kLastUndefinedMode)
    return kRopLeaveAlone;
  return RasterOpOfMode(mode);
}
