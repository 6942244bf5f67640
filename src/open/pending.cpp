// Not yet built: placeholders that keep the library linking until the stream
// entry points land. Each is removed when its real version is written.
#include "open/open.h"

extern "C" {
PF_EXPORT int32_t VwStreamOpen(ReaderHandle, int32_t, int32_t, FileInfoRecord *, PictInstance *) { return 9; }
PF_EXPORT int32_t VwStreamSection(ReaderHandle, PictInstance *) { return 0; }
PF_EXPORT int32_t VwStreamRead(ReaderHandle, PictInstance *) { return 0; }
PF_EXPORT void VwStreamClose(ReaderHandle, PictInstance *) {}
}
int32_t SetUpFontTable(PictInstance *) { return 0; }
void StartDrawingSection(PictInstance *) {}
void ReleaseDocumentTables(PictInstance *) {}
