// Not yet built: placeholders until the raster opcodes and the bitmap
// section land.
#include "raster/raster.h"

void OpBitsRect(PictInstance *) {}
void OpBitsRgn(PictInstance *) {}
void OpPackBitsRect(PictInstance *) {}
void OpPackBitsRgn(PictInstance *) {}
void OpDirectBitsRect(PictInstance *) {}
void OpDirectBitsRgn(PictInstance *) {}
uint32_t MeasureBitmapRecord(PictInstance *) { return 0; }
void ReadPixelPattern(PictInstance *, int) {}
void StartBitmapSection(PictInstance *) {}
void SendBitmapRows(PictInstance *) {}
