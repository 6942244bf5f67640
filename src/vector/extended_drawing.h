// The drawing extensions a host asks for through its extended-drawing mask:
// pens that carry their pattern's mix of colours, RGB pixel patterns as solid
// colour, and transfer modes that QuickDraw leaves undefined. With no bit set
// none of these changes what the filter sends.
#ifndef PICTFILTER_VECTOR_EXTENDED_DRAWING_H
#define PICTFILTER_VECTOR_EXTENDED_DRAWING_H

#include <cstdint>

#include "interface/instance.h"

// The set bits of eight pattern bytes, 0..64.
uint32_t PatternSetBits(const uint8_t bytes[8]);
// A colour between fg (all 64 bits set) and bg (none set), channel by
// channel, rounded to the nearest value.
uint32_t MixPatternColor(uint32_t fg, uint32_t bg, uint32_t setBits);

// The colour of the standing pen: the pen colour, or with the pen-pattern
// extension the pen pattern's mix of pen and background colour.
uint32_t PatternPenColor(PictInstance *inst);
// With the pen-pattern extension: the pen pattern now has setBits set bits
// (64 for a solid or pixel pattern); kept by the data position of its opcode.
void NotePenPattern(PictInstance *inst, uint32_t position, uint32_t setBits);
// With the pen-pattern extension, after the background colour changed: the
// pen of a mixed pattern takes the new mix and goes to the host again.
void RefreshPatternPen(PictInstance *inst);

// With the RGB-pattern extension: an RGB fill pattern of `color` stands
// (active) or no longer stands, from the data position of its opcode.
void NoteRgbFill(PictInstance *inst, uint32_t position, bool active, uint32_t color);
// The fill brush's colour when the foreground colour becomes `color`: an
// RGB fill pattern under its extension keeps its own.
uint32_t FillColorAfterForeColor(PictInstance *inst, uint32_t color);

// At the start of a call, before the pen is sent again: the extensions'
// state in force at the reader's position.
void RestoreExtendedState(PictInstance *inst, uint32_t position);
// The fill brush as the restore rebuilds it, with an RGB fill pattern put back.
void RestoreExtendedFillBrush(PictInstance *inst);

// With the pattern-pen extension: sends what the pen paints with, the pen
// pattern's brush, when it differs from what the host holds, and always
// with the restore.
void SendPenPattern(PictInstance *inst, bool always = false);

// The raster operation of a transfer mode: with the undefined-modes
// extension, modes 16..31 leave the page as it is; with the pattern-mode
// extension, modes 0..15 are sent as the pattern mode they stand for.
int32_t ExtendedRasterOpOfMode(PictInstance *inst, uint16_t mode);

#endif
