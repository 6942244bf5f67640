// The attribute history: position-keyed tables of the state that does not
// fit into the save block, and the restore at the start of every call.
#include <cstdint>

#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"
#include "vector/vector.h"

void RecordHistory(PictInstance *inst, HistoryTable table, uint32_t position, int32_t first, int32_t second) {
  PictState &state = State(inst);
  HistoryEntry *entries = state.history[table];
  uint32_t count = state.historyCount[table];
  // An absent table records nothing, and a full one (it could not grow, and
  // the read has ended) has no pending slot left.
  if (!entries || count == 0 || count >= state.historyRoom[table]) {
    state.historyPending[table] = 0;
    return;
  }
  if (entries[count - 1].position < position) {
    // The pending slot; a later change in the same call overwrites it.
    entries[count] = HistoryEntry{position, first, second};
    state.historyPending[table] = 1;
  } else {
    // Read before: the host went back, and the table already knows this.
    state.historyPending[table] = 0;
  }
}

namespace {

// Doubles a table's block so that it holds a pending slot behind `needed`
// committed entries. False when the size would not fit or the heap refuses;
// the table then keeps its block.
bool MakeRoom(PictState &state, HistoryTable table, uint32_t needed) {
  uint32_t room = state.historyRoom[table];
  if (needed < room) return true;
  uint64_t grown = static_cast<uint64_t>(room) * 2;
  if (grown <= needed) grown = static_cast<uint64_t>(needed) + 1;
  if (grown > 0xFFFFFFFFu) return false;
  uint64_t bytes = grown * sizeof(HistoryEntry);
  if (bytes > SIZE_MAX) return false;
  void *block = HeapReAlloc(GetProcessHeap(), 0, state.history[table], static_cast<size_t>(bytes));
  if (!block) return false;
  state.history[table] = static_cast<HistoryEntry *>(block);
  state.historyRoom[table] = static_cast<uint32_t>(grown);
  return true;
}

} // namespace

void CommitAttrHistory(PictInstance *inst) {
  PictState &state = State(inst);
  static constexpr HistoryTable kOrder[kHistoryTableCount] = {
      kBackColorHistory, kHiliteColorHistory, kOvalSizeHistory,  kSpaceExtraHistory, kOriginHistory,
      kTextRatioHistory, kPenPatternHistory,  kRgbFillHistory,   kPenHistory,        kPenBrushHistory,
      kFillBrushHistory, kHostPenHistory,     kHostBrushHistory, kHostModeHistory,   kHostClipHistory,
      kHostFontHistory,  kHostTextHeightHistory};
  for (HistoryTable table : kOrder) {
    if (!state.historyPending[table]) continue;
    state.historyPending[table] = 0;
    if (!state.history[table]) continue;
    // The pending slot becomes an entry; the block then needs a new one.
    uint32_t count = ++state.historyCount[table];
    if (MakeRoom(state, table, count)) continue;
    // A table that cannot take the next change would give later calls the
    // state of this point: the read ends here instead, with what it drew
    // so far right.
    state.outOfMemory = 1;
    state.pictureEnded = 1;
  }
}

const HistoryEntry *LookupHistory(PictInstance *inst, HistoryTable table, uint32_t position) {
  PictState &state = State(inst);
  const HistoryEntry *entries = state.history[table];
  uint32_t count = state.historyCount[table];
  if (!entries || count == 0) return nullptr;
  // A read that goes on beyond everything read before finds the newest
  // entry. Otherwise, as the positions of entries 1.. increase strictly, the
  // last one below the position is found by halving; entry 0 stands where
  // none is.
  if (count > 1 && entries[count - 1].position < position) return &entries[count - 1];
  uint32_t low = 1, high = count; // the answer lies in [low - 1, high - 1]
  while (low < high) {
    uint32_t middle = low + (high - low) / 2;
    if (entries[middle].position < position) low = middle + 1;
    else high = middle;
  }
  return &entries[low - 1];
}

namespace {

// Colours are 0x00BBGGRR: the high byte carries a pen or brush style.
int32_t PackStyleColor(int32_t style, int32_t color) {
  return static_cast<int32_t>((static_cast<uint32_t>(style) << 24) | (static_cast<uint32_t>(color) & 0xFFFFFF));
}
int32_t StyleOf(int32_t packed) { return static_cast<int32_t>(static_cast<uint32_t>(packed) >> 24); }
int32_t ColorOf(int32_t packed) { return static_cast<int32_t>(static_cast<uint32_t>(packed) & 0xFFFFFF); }
// Two signed 16-bit values in one 32-bit value.
int32_t PackPair(int32_t low, int32_t high) {
  return static_cast<int32_t>((static_cast<uint32_t>(high) << 16) | (static_cast<uint32_t>(low) & 0xFFFF));
}
int32_t LowOf(int32_t packed) { return static_cast<int16_t>(static_cast<uint32_t>(packed) & 0xFFFF); }
int32_t HighOf(int32_t packed) { return static_cast<int16_t>(static_cast<uint32_t>(packed) >> 16); }
// The clip entry that stands for the frame: no clip was sent.
constexpr int32_t kFrameClip = static_cast<int32_t>(0x80008000u);

// What a call left in force, recorded only when it differs from what the
// last call that recorded one left: the entry before stands for it as well,
// and the tables grow with the changes, not with the calls. Entry 0 stands
// for no call at all, so the first call always records.
void RecordLeft(PictInstance *inst, HistoryTable table, uint32_t at, int32_t first, int32_t second) {
  const PictState &state = State(inst);
  const HistoryEntry *entries = state.history[table];
  uint32_t count = state.historyCount[table];
  if (entries && count > 1 && entries[count - 1].first == first && entries[count - 1].second == second) return;
  RecordHistory(inst, table, at, first, second);
}
void RecordPen(PictInstance *inst, HistoryTable table, uint32_t at, const PenRecord &pen) {
  RecordLeft(inst, table, at, PackStyleColor(pen.style, pen.color), PackPair(pen.width, pen.height));
}
void RecordBrush(PictInstance *inst, HistoryTable table, uint32_t at, const BrushRecord &brush) {
  RecordLeft(inst, table, at, PackStyleColor(brush.style, brush.color), brush.handle);
}
PenRecord PenOf(const HistoryEntry &e) {
  return PenRecord{StyleOf(e.first), LowOf(e.second), HighOf(e.second), ColorOf(e.first)};
}
BrushRecord BrushOf(const HistoryEntry &e) { return BrushRecord{StyleOf(e.first), ColorOf(e.first), e.second}; }

// What a call that ended before `position` left in force; null when no call
// has (entry 0) or the table is absent.
const HistoryEntry *LeftByACall(PictInstance *inst, HistoryTable table, uint32_t position) {
  const HistoryEntry *e = LookupHistory(inst, table, position);
  return e && e != State(inst).history[table] ? e : nullptr;
}

bool SameBrush(const BrushRecord &a, const BrushRecord &b) {
  return a.style == b.style && a.color == b.color && a.handle == b.handle;
}

// The clip in force at the position: the box of the last clip, or the frame.
void PutClipBack(PictInstance *inst, uint32_t position) {
  PictState &state = State(inst);
  const HistoryEntry *e = LeftByACall(inst, kHostClipHistory, position);
  bool frame = !e || (e->first == kFrameClip && e->second == kFrameClip);
  if (frame) {
    if (state.hostClipIsFrame) return;
    const DrawingHeaderRecord &h = state.drawingHeader;
    int32_t box[4] = {h.frameLeft, h.frameTop, h.frameRight, h.frameBottom};
    SendClip(inst, box);
    state.hostClipIsFrame = 1;
    return;
  }
  int32_t box[4] = {LowOf(e->first), HighOf(e->first), LowOf(e->second), HighOf(e->second)};
  if (!state.hostClipIsFrame && box[0] == state.hostClip[0] && box[1] == state.hostClip[1] &&
      box[2] == state.hostClip[2] && box[3] == state.hostClip[3])
    return;
  SendClip(inst, box);
}

void PutOriginBack(PictInstance *inst) {
  PictState &state = State(inst);
  OriginRecord record{};
  record.value[0] = 1;
  record.value[1] = 12;
  record.value[4] = static_cast<int32_t>(0u - static_cast<uint32_t>(state.originH));
  record.value[5] = static_cast<int32_t>(0u - static_cast<uint32_t>(state.originV));
  if (record.value[4] == state.hostOrigin[0] && record.value[5] == state.hostOrigin[1]) return;
  SoDrawAttr(inst, DrawAttrOrigin, sizeof record, &record);
}

// The font, character set and height a text run that sends none of them is
// drawn in. What was never sent cannot be taken back and is left alone.
void PutTextBack(PictInstance *inst, uint32_t position) {
  PictState &state = State(inst);
  if (const HistoryEntry *e = LeftByACall(inst, kHostFontHistory, position)) {
    if (e->first != kNothingSent && e->first != state.hostTextFont)
      SoTextFont(inst, static_cast<uint32_t>(e->first));
    if (e->second != kNothingSent && e->second != state.hostTextCharSet)
      SoTextCharSet(inst, static_cast<uint32_t>(e->second));
  }
  if (const HistoryEntry *e = LeftByACall(inst, kHostTextHeightHistory, position))
    if (e->first != kNothingSent && e->first != state.hostTextHeight)
      SoTextAttr(inst, PF_TEXT_ATTR_HEIGHT, e->first, 0);
}

} // namespace

void RecordCallState(PictInstance *inst) {
  PictState &state = State(inst);
  uint32_t at = state.callStart;
  RecordPen(inst, kPenHistory, at, state.currentPen);
  RecordBrush(inst, kPenBrushHistory, at, state.penPatternBrush);
  RecordBrush(inst, kFillBrushHistory, at, state.fillBrush);
  RecordPen(inst, kHostPenHistory, at, state.hostPen);
  RecordBrush(inst, kHostBrushHistory, at, state.hostBrush);
  RecordLeft(inst, kHostModeHistory, at, state.hostRasterOp, static_cast<int32_t>(state.hiliteMode));
  RecordLeft(inst, kHostFontHistory, at, state.hostTextFont, state.hostTextCharSet);
  RecordLeft(inst, kHostTextHeightHistory, at, state.hostTextHeight, 0);
  if (state.hostClipIsFrame)
    RecordLeft(inst, kHostClipHistory, at, kFrameClip, kFrameClip);
  else
    RecordLeft(inst, kHostClipHistory, at, PackPair(state.hostClip[0], state.hostClip[1]),
               PackPair(state.hostClip[2], state.hostClip[3]));
}

void RestoreDrawingState(PictInstance *inst) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  uint32_t position = CurrentPosition(inst);
  RestoreExtendedState(inst, position);

  int32_t size = save.penSize;
  int32_t penColor = static_cast<int32_t>(save.penColor);
  int32_t foreColor = static_cast<int32_t>(save.foreColor);
  state.currentPen = PenRecord{size == 0 ? PF_PEN_NONE : PF_PEN_INSIDE_FRAME, size, size,
                               static_cast<int32_t>(PatternPenColor(inst))};
  state.penPatternBrush = save.penPatternHandle != 0
                              ? BrushRecord{PF_BRUSH_PATTERN, penColor, static_cast<int32_t>(save.penPatternHandle)}
                              : BrushRecord{PF_BRUSH_SOLID, penColor, 0};
  state.fillBrush = save.fillPatternHandle != 0
                        ? BrushRecord{PF_BRUSH_PATTERN, foreColor, static_cast<int32_t>(save.fillPatternHandle)}
                        : BrushRecord{PF_BRUSH_SOLID, foreColor, 0};
  RestoreExtendedFillBrush(inst);
  // What a handler set beyond that (the background-coloured pen of an
  // all-white pen pattern, the brushes of pixel patterns) is found again
  // where the call that set it ended.
  if (const HistoryEntry *e = LeftByACall(inst, kPenHistory, position)) state.currentPen = PenOf(*e);
  if (const HistoryEntry *e = LeftByACall(inst, kPenBrushHistory, position)) state.penPatternBrush = BrushOf(*e);
  if (const HistoryEntry *e = LeftByACall(inst, kFillBrushHistory, position)) state.fillBrush = BrushOf(*e);

  // What the host held there: the standing pen, or the pen of a polygon a
  // break cut in two; the pen mode's raster operation, or the copy that an
  // invert leaves.
  PenRecord pen = state.currentPen;
  int32_t rasterOp = ExtendedRasterOpOfMode(inst, save.penMode);
  if (state.history[kHostModeHistory]) state.hiliteMode = 0; // as the section started
  if (const HistoryEntry *e = LeftByACall(inst, kHostPenHistory, position)) pen = PenOf(*e);
  if (const HistoryEntry *e = LeftByACall(inst, kHostModeHistory, position)) {
    rasterOp = e->first;
    state.hiliteMode = static_cast<uint32_t>(e->second);
  }

  // The host keeps what it was sent after the checkpoint: what differs from
  // the state there goes again, before the attributes every call sends.
  if (const HistoryEntry *e = LookupHistory(inst, kOriginHistory, position)) {
    state.originH = e->first;
    state.originV = e->second;
  }
  PutOriginBack(inst);
  PutClipBack(inst, position);
  PutTextBack(inst, position);
  if (const HistoryEntry *e = LeftByACall(inst, kHostBrushHistory, position)) {
    BrushRecord brush = BrushOf(*e);
    if (!SameBrush(brush, state.hostBrush)) SendBrush(inst, brush);
  }

  SendPen(inst, pen);
  SendPenPattern(inst);
  SendRasterOp(inst, rasterOp);
  SoDrawAttr(inst, DrawAttrForeColor, sizeof save.foreColor, &save.foreColor);

  // An absent table leaves its state as it stands.
  if (const HistoryEntry *e = LookupHistory(inst, kBackColorHistory, position))
    state.backColor = static_cast<uint32_t>(e->first);
  SoDrawAttr(inst, DrawAttrBackColor, sizeof state.backColor, &state.backColor);
  if (const HistoryEntry *e = LookupHistory(inst, kOvalSizeHistory, position)) {
    state.ovalWidth = e->first;
    state.ovalHeight = e->second;
  }
  if (const HistoryEntry *e = LookupHistory(inst, kSpaceExtraHistory, position))
    state.spaceExtra = static_cast<uint16_t>(e->first);
  if (const HistoryEntry *e = LookupHistory(inst, kHiliteColorHistory, position))
    state.hiliteColor = static_cast<uint32_t>(e->first);
  if (const HistoryEntry *e = LookupHistory(inst, kTextRatioHistory, position)) {
    state.textRatioNumer = static_cast<int16_t>(e->first);
    state.textRatioDenom = static_cast<int16_t>(e->second);
  }
}
