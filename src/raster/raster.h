// Bitmaps and pixel patterns inside pictures, and the bitmap section.
#ifndef PICTFILTER_RASTER_RASTER_H
#define PICTFILTER_RASTER_RASTER_H

#include <cstdint>

#include "interface/instance.h"

// Bitmap opcodes inside a picture, each announced as an embedded object.
void OpBitsRect(PictInstance *inst);       // 0x90
void OpBitsRgn(PictInstance *inst);        // 0x91
void OpPackBitsRect(PictInstance *inst);   // 0x98
void OpPackBitsRgn(PictInstance *inst);    // 0x99
void OpDirectBitsRect(PictInstance *inst); // 0x9A
void OpDirectBitsRgn(PictInstance *inst);  // 0x9B

// Walks one bitmap record from its opcode to the end of its pixel data; the
// bytes walked, or 0 when it gave up.
uint32_t MeasureBitmapRecord(PictInstance *inst);

enum PixelPatternMode { kPixPatFromLoop = 0, kPixPatFromPrescan = 1 };
// BkPixPat, PnPixPat and FillPixPat; the reader stands behind the opcode.
void ReadPixelPattern(PictInstance *inst, int mode);

// VwStreamSection for the bitmap file type.
void StartBitmapSection(PictInstance *inst);
// VwStreamRead for the bitmap file type.
void SendBitmapRows(PictInstance *inst);

#endif
