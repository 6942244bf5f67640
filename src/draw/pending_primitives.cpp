// Not yet built: placeholders until lines, polygons, regions and text land.
#include "draw/draw.h"

void OpLine(PictInstance *) {}
void OpLineFrom(PictInstance *) {}
void OpShortLine(PictInstance *) {}
void OpShortLineFrom(PictInstance *) {}
void OpPoly(PictInstance *) {}
void EmitPolygon(int, PictInstance *) {}
void OpRegion(PictInstance *) {}
void OpLongText(PictInstance *) {}
void OpDHText(PictInstance *) {}
void OpDVText(PictInstance *) {}
void OpDHDVText(PictInstance *) {}
void EmitTextAttributes(PictInstance *) {}
