// The attribute history: six position-keyed tables of the state that does
// not fit into the save block, and the restore at the start of every call.
#include "interface/routines.h"
#include "pictfilter/heap.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"
#include "vector/vector.h"

void RecordHistory(PictInstance *inst, HistoryTable table, uint32_t position, int32_t first, int32_t second) {
  PictState &state = State(inst);
  HistoryEntry *entries = state.history[table];
  if (!entries || state.historyCount[table] == 0) return; // an absent table records nothing
  uint16_t count = state.historyCount[table];
  if (entries[count - 1].position < position) {
    // The pending slot; a later change in the same call overwrites it.
    entries[count] = HistoryEntry{position, first, second};
    state.historyPending[table] = 1;
  } else {
    // Read before: the host went back, and the table already knows this.
    state.historyPending[table] = 0;
  }
}

void CommitAttrHistory(PictInstance *inst) {
  PictState &state = State(inst);
  static constexpr HistoryTable kOrder[kHistoryTableCount] = {kBackColorHistory, kHiliteColorHistory,
                                                               kOvalSizeHistory,  kSpaceExtraHistory,
                                                               kOriginHistory,    kTextRatioHistory,
                                                               kPenPatternHistory, kRgbFillHistory};
  for (HistoryTable table : kOrder) {
    if (!state.historyPending[table]) continue;
    state.historyPending[table] = 0;
    HistoryEntry *entries = state.history[table];
    uint16_t count = state.historyCount[table];
    if (!entries || count >= 0xFFFE) continue;
    // Room for the committed entries and a new pending slot. A table that
    // cannot grow keeps its old block and entries; the new one is dropped.
    size_t bytes = (static_cast<size_t>(count) + 2) * sizeof(HistoryEntry);
    void *grown = HeapReAlloc(GetProcessHeap(), 0, entries, bytes);
    if (!grown) continue;
    state.history[table] = static_cast<HistoryEntry *>(grown);
    state.historyCount[table] = static_cast<uint16_t>(count + 1);
  }
}

const HistoryEntry *LookupHistory(PictInstance *inst, HistoryTable table, uint32_t position) {
  PictState &state = State(inst);
  const HistoryEntry *entries = state.history[table];
  uint16_t count = state.historyCount[table];
  if (!entries || count == 0) return nullptr;
  for (uint16_t i = static_cast<uint16_t>(count - 1); i >= 1; --i)
    if (entries[i].position < position) return &entries[i];
  return &entries[0];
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
  SendPen(inst, state.currentPen);
  SendTransferMode(inst, save.penMode);

  state.penPatternBrush = save.penPatternHandle != 0
                              ? BrushRecord{PF_BRUSH_PATTERN, penColor, static_cast<int32_t>(save.penPatternHandle)}
                              : BrushRecord{PF_BRUSH_SOLID, penColor, 0};
  state.fillBrush = save.fillPatternHandle != 0
                        ? BrushRecord{PF_BRUSH_PATTERN, foreColor, static_cast<int32_t>(save.fillPatternHandle)}
                        : BrushRecord{PF_BRUSH_SOLID, foreColor, 0};
  RestoreExtendedFillBrush(inst);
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
  if (const HistoryEntry *e = LookupHistory(inst, kOriginHistory, position)) {
    state.originH = e->first;
    state.originV = e->second;
  }
  if (const HistoryEntry *e = LookupHistory(inst, kTextRatioHistory, position)) {
    state.textRatioNumer = static_cast<int16_t>(e->first);
    state.textRatioDenom = static_cast<int16_t>(e->second);
  }
}
