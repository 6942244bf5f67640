// The state opcodes: clip, text values, pen size and mode, oval size, origin
// and font names.
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"
#include "vector/opcodes.h"
#include "vector/vector.h"

void SendClip(PictInstance *inst, const int32_t box[4]) {
  PictState &state = State(inst);
  ClipRecord clip{24, box[0], box[1], box[2], box[3], 0};
  SoDrawObject(inst, DrawObjClipBegin, sizeof clip, &clip);
  RectRecord rect{box[0], box[1], box[2], box[3]};
  SoDrawObject(inst, DrawObjRectangle, sizeof rect, &rect);
  SoDrawObject(inst, DrawObjClipEnd, 0, nullptr);
  int32_t mode = 1;
  SoDrawAttr(inst, DrawAttrClipMode, sizeof mode, &mode);
  for (int i = 0; i < 4; ++i) state.hostClip[i] = box[i];
  state.hostClipIsFrame = 0;
}

void OpClip(PictInstance *inst) {
  PictState &state = State(inst);
  state.dataLength = ReadWord(inst);
  // A region's size word counts itself and the box. A region too small to
  // hold its box ends where its size says; it has no box to clip to, and the
  // bytes behind it belong to the next opcode. A size below 2 ends it behind
  // its size word: no size moves the reader back.
  if (state.dataLength < 10) {
    if (state.dataLength > 2) SkipForward(inst, state.dataLength - 2);
    return;
  }
  int32_t box[4];
  ReadRect(inst, box);
  SendClip(inst, box);
  // Only the bounding box reaches the host.
  SkipForward(inst, state.dataLength - 10);
}

void OpTxFont(PictInstance *inst) { Save(inst).textFont = ReadWord(inst); }

void OpTxFace(PictInstance *inst) {
  Save(inst).textFace = ReadByte(inst);
  if (State(inst).version == 2) ReadByte(inst);
}

void OpTxSize(PictInstance *inst) { Save(inst).textSize = ReadWord(inst); }

void OpSpExtra(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t position = CurrentPosition(inst);
  uint16_t whole = ReadWord(inst);
  state.spaceExtra = whole;
  RecordHistory(inst, kSpaceExtraHistory, position, whole, 0);
  SoTextProperty(inst, PF_TEXT_PROPERTY_SPACE_EXTRA, whole);
  ReadWord(inst); // the fraction
}

void OpTxRatio(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t position = CurrentPosition(inst);
  state.textRatioNumer = static_cast<int16_t>(ReadWord(inst));
  ReadWord(inst); // horizontal numerator
  state.textRatioDenom = static_cast<int16_t>(ReadWord(inst));
  ReadWord(inst); // horizontal denominator
  if (state.textRatioDenom == 0) state.textRatioDenom = 1;
  RecordHistory(inst, kTextRatioHistory, position, state.textRatioNumer, state.textRatioDenom);
}

void OpPnSize(PictInstance *inst) {
  SaveBlock &save = Save(inst);
  save.penSize = ReadWord(inst);
  ReadWord(inst); // the pen height follows the width
  int32_t size = save.penSize;
  // The pen takes the foreground colour; with the pen-pattern extension the
  // colour its pattern gives.
  uint32_t color = HasExtension(inst, PF_EXT_PEN_PATTERNS) ? PatternPenColor(inst) : save.foreColor;
  State(inst).currentPen =
      PenRecord{size == 0 ? PF_PEN_NONE : PF_PEN_INSIDE_FRAME, size, size, static_cast<int32_t>(color)};
  SendPen(inst, State(inst).currentPen);
}

void OpPnMode(PictInstance *inst) {
  Save(inst).penMode = ReadWord(inst);
  SendTransferMode(inst, Save(inst).penMode);
}

void OpOvSize(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t position = CurrentPosition(inst);
  state.ovalHeight = ReadSignedWord(inst);
  state.ovalWidth = ReadSignedWord(inst);
  RecordHistory(inst, kOvalSizeHistory, position, state.ovalWidth, state.ovalHeight);
}

void OpOrigin(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t position = CurrentPosition(inst);
  // Origins accumulate over the whole picture; the sums wrap rather than
  // overflow.
  uint32_t dh = static_cast<uint32_t>(ReadSignedWord(inst));
  uint32_t dv = static_cast<uint32_t>(ReadSignedWord(inst));
  state.originH = static_cast<int32_t>(static_cast<uint32_t>(state.originH) + dh);
  state.originV = static_cast<int32_t>(static_cast<uint32_t>(state.originV) + dv);
  RecordHistory(inst, kOriginHistory, position, state.originH, state.originV);
  OriginRecord record{};
  record.value[0] = 1;
  record.value[1] = 12;
  record.value[4] = static_cast<int32_t>(0u - static_cast<uint32_t>(state.originH));
  record.value[5] = static_cast<int32_t>(0u - static_cast<uint32_t>(state.originV));
  SoDrawAttr(inst, DrawAttrOrigin, sizeof record, &record);
}

namespace {

bool FontIdKnown(const PictState &state, uint16_t id) {
  if (!state.fontIdList) return false;
  for (uint16_t i = 0; i < state.fontIdCount; ++i)
    if (state.fontIdList[i] == id) return true;
  return false;
}

// Appends an ID to the FontIdList. A list that cannot grow keeps its entries.
void AddFontId(PictState &state, uint16_t id) {
  if (state.fontIdCount == 0xFFFF) return;
  HANDLE heap = GetProcessHeap();
  size_t bytes = (static_cast<size_t>(state.fontIdCount) + 1) * sizeof(uint16_t);
  void *grown = state.fontIdList ? HeapReAlloc(heap, 0, state.fontIdList, bytes) : HeapAlloc(heap, 0, bytes);
  if (!grown) return;
  state.fontIdList = static_cast<uint16_t *>(grown);
  state.fontIdList[state.fontIdCount++] = id;
}

} // namespace

void OpFontName(PictInstance *inst) {
  PictState &state = State(inst);
  state.dataLength = ReadWord(inst);
  // The data is read the same way, and ends where its length says, whether
  // the font is new or known: the font list is not restored when the host
  // goes back, so a stretch read again finds the font known and must still
  // report the same missing bytes and come out behind the same byte. The
  // length counts the ID word; a length below that skips nothing more.
  uint32_t rest = state.dataLength > 2 ? state.dataLength - 2 : 0;
  uint16_t id = ReadWord(inst);
  uint32_t end = CurrentPosition(inst) + rest;
  char name[256];
  uint8_t length = 0;
  if (rest > 0) {
    length = ReadByte(inst);
    rest -= 1;
  }
  // A name longer than the data the length covers is cut at its end.
  uint32_t taken = length < rest ? length : rest;
  for (uint32_t i = 0; i < taken; ++i) name[i] = static_cast<char>(ReadByte(inst));
  name[taken] = '\0';
  // Bytes past the end of the data leave the reader where the data ended.
  SkipForward(inst, end - CurrentPosition(inst));
  if (FontIdKnown(state, id)) return;
  AddFontId(state, id);
  SoFontTableEntry(inst, id, id < 0x4000 ? 2 : 1, name);
}
