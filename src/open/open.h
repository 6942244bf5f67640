// Opening a stream, starting its section and the document tables.
#ifndef PICTFILTER_OPEN_OPEN_H
#define PICTFILTER_OPEN_OPEN_H

#include <cstdint>

#include "interface/instance.h"

// Sets the starting text size, pen size and foreground colour, creates the
// six attribute histories, sends the font table of the 17 Macintosh fonts and
// creates the FontIdList. 0, or 13 when memory ran out.
int32_t SetUpFontTable(PictInstance *inst);

// The drawing section start of the three picture file IDs.
void StartDrawingSection(PictInstance *inst);

// Releases the seven document tables, each once.
void ReleaseDocumentTables(PictInstance *inst);

#endif
