// BkPixPat, PnPixPat and FillPixPat. An RGB pattern becomes a pattern bitmap
// and a brush in its colour; a pixel-map pattern is announced as an embedded
// object of file type 5015 and referred to by a brush of style 8.
#include "interface/routines.h"
#include "raster/raster.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"
#include "vector/vector.h"

namespace {

constexpr uint16_t kRgbPattern = 2;
constexpr uint16_t kBkPixPat = 0x12;
constexpr uint16_t kPnPixPat = 0x13;
constexpr uint16_t kFillPixPat = 0x14;

// With the RGB-pattern extension the pattern is what colour screens showed:
// a solid brush (and pen) of its colour; its one-bit fallback is read past.
void ReadSolidRgbPattern(PictInstance *inst, uint16_t opcode, int mode, uint32_t position) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  SkipBytes(inst, 8); // the pattern for one-bit screens
  uint32_t color = ReadRgbColor(inst);
  BrushRecord brush{PF_BRUSH_SOLID, static_cast<int32_t>(color), 0};
  if (opcode == kBkPixPat) {
    if (mode == kPixPatFromPrescan) state.drawingHeader.backgroundBrush = brush;
  } else if (opcode == kPnPixPat) {
    state.penPatternBrush = brush;
    save.penColor = color;
    save.penPatternHandle = 0;
    save.penPatternBlack = 1;
    NotePenPattern(inst, position, 64);
    state.currentPen.color = static_cast<int32_t>(color);
    SendPen(inst, state.currentPen);
    SendPenPattern(inst);
  } else if (opcode == kFillPixPat) {
    state.fillBrush = brush;
    save.fillPatternHandle = 0;
    save.fillPatternPlain = 0; // no edge in the pen colour around the fill
    NoteRgbFill(inst, position, true, color);
  }
}

void ReadRgbPattern(PictInstance *inst, uint16_t opcode, int mode, uint32_t position) {
  if (HasExtension(inst, PF_EXT_RGB_PATTERNS)) {
    ReadSolidRgbPattern(inst, opcode, mode, position);
    return;
  }
  PictState &state = State(inst);
  uint32_t handle = 0;
  bool registered = RegisterPattern(inst, &handle);
  uint32_t color = ReadRgbColor(inst);
  // A pattern that could not be registered leaves a solid brush in its colour.
  BrushRecord brush{registered ? PF_BRUSH_PATTERN : PF_BRUSH_SOLID, static_cast<int32_t>(color),
                    static_cast<int32_t>(handle)};
  if (opcode == kBkPixPat) {
    if (mode == kPixPatFromPrescan) state.drawingHeader.backgroundBrush = brush;
  } else if (opcode == kPnPixPat) {
    state.penPatternBrush = brush;
    state.currentPen.color = static_cast<int32_t>(color);
    Save(inst).penColor = color;
    Save(inst).penPatternHandle = handle;
    NotePenPattern(inst, position, 64); // its colour is the pen's, unmixed
    SendPen(inst, state.currentPen);
    SendPenPattern(inst);
  } else if (opcode == kFillPixPat) {
    state.fillBrush = brush;
    Save(inst).fillPatternHandle = handle;
  }
}

void ReadPixelMapPattern(PictInstance *inst, uint16_t opcode, int mode, uint32_t start, uint32_t position) {
  PictState &state = State(inst);
  SkipBytes(inst, 8); // pat1Data
  uint16_t rowBytes = ReadWord(inst) & 0x7FFF;
  int32_t top = ReadSignedWord(inst);
  int32_t left = ReadSignedWord(inst);
  int32_t bottom = ReadSignedWord(inst);
  int32_t right = ReadSignedWord(inst);
  ReadWord(inst); // pmVersion
  uint16_t packType = ReadWord(inst);
  SkipBytes(inst, 32); // packSize .. pmReserved
  SkipBytes(inst, 6);  // ctSeed, ctFlags
  uint16_t ctSize = ReadWord(inst);
  SkipForward(inst, static_cast<uint32_t>(static_cast<uint16_t>(ctSize + 1)) * 8);

  uint16_t rows = static_cast<uint16_t>(bottom - top);
  if (packType == 0 && rowBytes < 8) packType = 1;
  SkipPixelRows(inst, rows, rowBytes, packType, kNoRowLimit); // a pattern's byte counts have no limit
  if (opcode == kBkPixPat && mode == kPixPatFromLoop) return;

  uint32_t index = Save(inst).embedIndex;
  int32_t width = static_cast<int32_t>(static_cast<uint32_t>(right) - static_cast<uint32_t>(left));
  int32_t height = static_cast<int32_t>(static_cast<uint32_t>(bottom) - static_cast<uint32_t>(top));
  EmbedHeaderRecord header;
  FillEmbedHeader(&header, width, height, 0, start, CurrentPosition(inst) - start);
  AnnounceEmbeddedObject(inst, PF_EMBED_TAG_PATTERN, header);

  BrushRecord brush{PF_BRUSH_PIXEL_PATTERN, static_cast<int32_t>(Save(inst).foreColor), static_cast<int32_t>(index)};
  if (opcode == kPnPixPat) {
    state.penPatternBrush = brush;
    // A pen of a pixel pattern is drawn in the pen colour, not in the mix of
    // the one-bit pattern before it.
    if (HasExtension(inst, PF_EXT_PEN_PATTERNS) && state.penPatternBits != 64) {
      NotePenPattern(inst, position, 64);
      state.currentPen.color = static_cast<int32_t>(PatternPenColor(inst));
      SendPen(inst, state.currentPen);
    }
    SendPenPattern(inst);
  } else if (opcode == kFillPixPat) {
    state.fillBrush = brush;
    NoteRgbFill(inst, position, false, 0);
  }
  else if (opcode == kBkPixPat) state.drawingHeader.backgroundBrush = brush;
  Save(inst).embedIndex = index + 1;
}

} // namespace

void ReadPixelPattern(PictInstance *inst, int mode) {
  // The embedded range begins at the opcode: a word in version 2, a byte in
  // version 1.
  uint32_t opcodeSize = State(inst).version == 1 ? 1 : 2;
  uint32_t start = CurrentPosition(inst) - opcodeSize;
  uint32_t position = start + opcodeSize;
  uint16_t opcode = State(inst).currentOpcode;
  uint16_t patType = ReadWord(inst);
  if (patType == kRgbPattern) ReadRgbPattern(inst, opcode, mode, position);
  else ReadPixelMapPattern(inst, opcode, mode, start, position);
}
