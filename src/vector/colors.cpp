// Colours and transfer modes: classic colour constants and 48-bit RGB colours
// become 0x00BBGGRR values; QuickDraw modes become raster operations.
#include "interface/routines.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"
#include "vector/opcodes.h"
#include "vector/vector.h"

namespace {

// Serves the colour opcodes: each handler decodes its operand, then updates the drawing state and
// tells the host. Foreground changes go through SetForeColor, which keeps pen and brushes in step;
// background changes go through SetBackColor, which also refreshes a mixed pen. Background and
// highlight colours are recorded by data position, so handlers that read data must take the
// position first.
struct ColorConstant {
  uint16_t value;
  uint32_t color;
};

constexpr ColorConstant kColorConstants[] = {
    {30, kWhiteColor}, // whiteColor
    {33, 0x00000000},  // blackColor
    {69, 0x0005F3FC},  // yellowColor
    {137, 0x008408F2}, // magentaColor
    {205, 0x000608DD}, // redColor
    {273, 0x00EAAB02}, // cyanColor
    {341, 0x00116400}, // greenColor
    {409, 0x00D40000}, // blueColor
};

// By the low four bits of a transfer mode.
constexpr int32_t kRasterOpOfMode[16] = {
    PF_ROP_COPY_PEN, PF_ROP_COPY_PEN, PF_ROP_XOR_PEN, PF_ROP_WHITE, PF_ROP_NOT_COPY_PEN, PF_ROP_COPY_PEN,
    PF_ROP_NOT_XOR_PEN, PF_ROP_BLACK, PF_ROP_COPY_PEN, PF_ROP_COPY_PEN, PF_ROP_XOR_PEN, PF_ROP_WHITE,
    PF_ROP_NOT_COPY_PEN, PF_ROP_COPY_PEN, PF_ROP_NOT_XOR_PEN, PF_ROP_BLACK,
};

uint32_t Rgb(uint32_t red, uint32_t green, uint32_t blue) { return blue << 16 | green << 8 | red; }

// The new colour must be in the state before RefreshPatternPen runs, because the pen's mix is
// computed from backColor.
void SetBackColor(PictInstance *inst, uint32_t position, uint32_t color) {
  State(inst).backColor = color;
  RecordHistory(inst, kBackColorHistory, position, static_cast<int32_t>(color), 0);
  SoDrawAttr(inst, DrawAttrBackColor, sizeof color, &color);
  RefreshPatternPen(inst);
}

} // namespace

// Only the low word is compared, so a match ignores the high word: 0x00FF001E ends in 30 and gives
// white. Without a match the value is read as 0x00RRGGBB: 0x00112233 becomes 0x00332211.
uint32_t DecodeColorConstant(uint32_t value) {
  uint16_t low = static_cast<uint16_t>(value & 0xFFFF);
  for (const ColorConstant &constant : kColorConstants)
    if (constant.value == low) return constant.color;
  return Rgb((value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF);
}

uint32_t ReadRgbColor(PictInstance *inst) {
  uint32_t component[3];
  for (uint32_t &c : component) {
    c = ReadByte(inst); // the high byte counts, the low byte is dropped
    ReadByte(inst);
  }
  return Rgb(component[0], component[1], component[2]);
}

// The mask keeps the index inside the table for any mode: 36 & 0xF is 4, which gives
// PF_ROP_NOT_COPY_PEN.
int32_t RasterOpOfMode(uint16_t mode) { return kRasterOpOfMode[mode & 0xF]; }

void SendTransferMode(PictInstance *inst, uint16_t mode) { SendRasterOp(inst, ExtendedRasterOpOfMode(inst, mode)); }

void SetForeColor(PictInstance *inst, uint32_t color) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  save.foreColor = color;
  SoDrawAttr(inst, DrawAttrForeColor, sizeof color, &color);
  // Must precede PatternPenColor, which starts from save.penColor; otherwise the pen would go out
  // in the old colour.
  save.penColor = color;
  state.currentPen.color = static_cast<int32_t>(PatternPenColor(inst));
  SendPen(inst, state.currentPen);
  // An active RGB fill pattern keeps its own colour here when its extension is on.
  state.fillBrush.color = static_cast<int32_t>(FillColorAfterForeColor(inst, color));
  // Set before SendPenPattern, which compares this brush with the one the host holds.
  state.penPatternBrush.color = static_cast<int32_t>(save.penColor);
  SendPenPattern(inst);
}

void OpFgColor(PictInstance *inst) { SetForeColor(inst, DecodeColorConstant(ReadLong(inst))); }

void OpRGBFgCol(PictInstance *inst) { SetForeColor(inst, ReadRgbColor(inst)); }

void OpBkColor(PictInstance *inst) {
  // Taken before ReadLong moves the reader, so the history entry is keyed to the start of the
  // operand.
  uint32_t position = CurrentPosition(inst);
  SetBackColor(inst, position, DecodeColorConstant(ReadLong(inst)));
}

void OpRGBBkCol(PictInstance *inst) {
  uint32_t position = CurrentPosition(inst);
  SetBackColor(inst, position, ReadRgbColor(inst));
}

void OpHiliteMode(PictInstance *inst) { State(inst).hiliteMode = 1; }

void OpHiliteColor(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t position = CurrentPosition(inst);
  state.hiliteColor = ReadRgbColor(inst);
  RecordHistory(inst, kHiliteColorHistory, position, static_cast<int32_t>(state.hiliteColor), 0);
}

// The opcode has no operand, so the position can be taken at the time of recording.
void OpDefHilite(PictInstance *inst) {
  PictState &state = State(inst);
  state.hiliteColor = kDefaultHiliteColor;
  RecordHistory(inst, kHiliteColorHistory, CurrentPosition(inst), static_cast<int32_t>(state.hiliteColor), 0);
}
