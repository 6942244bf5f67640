// The end of a document: the seven document tables go back to the heap.
#include "open/open.h"
#include "pictfilter/heap.h"

void ReleaseDocumentTables(PictInstance *inst) {
  PictState &state = State(inst);
  HANDLE heap = GetProcessHeap();
  // Released in the order the tables are listed; each pointer is cleared so
  // that a second release finds nothing to give back.
  static constexpr HistoryTable kOrder[kHistoryTableCount] = {
      kBackColorHistory, kHiliteColorHistory, kOvalSizeHistory,  kSpaceExtraHistory, kOriginHistory,
      kTextRatioHistory, kPenPatternHistory,  kRgbFillHistory,   kPenHistory,        kPenBrushHistory,
      kFillBrushHistory, kHostPenHistory,     kHostBrushHistory, kHostModeHistory,   kHostClipHistory,
      kHostFontHistory,  kHostTextHeightHistory};
  for (HistoryTable table : kOrder) {
    if (state.history[table]) HeapFree(heap, 0, state.history[table]);
    state.history[table] = nullptr;
    state.historyCount[table] = 0;
    state.historyRoom[table] = 0;
  }
  if (state.fontIdList) HeapFree(heap, 0, state.fontIdList);
  state.fontIdList = nullptr;
  state.fontIdCount = 0;
}

extern "C" {

PF_EXPORT void VwStreamClose(ReaderHandle, PictInstance *inst) {
  if (IsPictureFileId(State(inst).fileId)) ReleaseDocumentTables(inst);
}

} // extern "C"
