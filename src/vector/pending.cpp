// Not yet built: placeholders that keep the library linking until the
// interpreter lands. Each is removed when its real version is written.
#include "vector/vector.h"

void RunOpcodeLoop(ReaderHandle, PictInstance *) {}
void RestoreDrawingState(PictInstance *) {}
void RecordHistory(PictInstance *, HistoryTable, uint32_t, int32_t, int32_t) {}
void CommitAttrHistory(PictInstance *) {}
const HistoryEntry *LookupHistory(PictInstance *, HistoryTable, uint32_t) { return nullptr; }
void SendTransferMode(PictInstance *, uint16_t) {}
int32_t RasterOpOfMode(uint16_t) { return 13; }
uint32_t DecodeColorConstant(uint32_t) { return 0; }
uint32_t ReadRgbColor(PictInstance *) { return 0; }
void ReadPatternRows(PictInstance *, PatternBitmapRecord *, int *, int *) {}
void FillPatternHeader(PatternBitmapRecord *) {}
