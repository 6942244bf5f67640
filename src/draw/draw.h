// The drawing opcodes of a picture: shapes, lines, polygons, regions, text.
#ifndef PICTFILTER_DRAW_DRAW_H
#define PICTFILTER_DRAW_DRAW_H

#include <cstdint>

#include "interface/instance.h"

enum ShapeVerb { kVerbFrame = 0, kVerbPaint = 1, kVerbErase = 2, kVerbInvert = 3, kVerbFill = 4 };

enum ShapeKind {
  kShapeRectangle = 1,
  kShapeRoundRect = 2,
  kShapeOval = 3,
  kShapeArc = 4,
  kShapePie = 5,
  kShapePolygon = 6,
  kShapePolyline = 7
};

// Dispatches opcodes 0x20..0x9F; the opcode is in the state.
void HandleDrawingOpcode(PictInstance *inst);

// Sends the object of one shape kind for the current lastRect (kinds 4 and 5
// read their angles, kinds 6 and 7 the polygon).
void EmitShape(int kind, PictInstance *inst);

// The attributes a verb sends before its object, with the pens of the shapes
// that are not rectangles, and the call that puts them back afterwards.
void SendVerbSetup(PictInstance *inst, int verb);
void SendVerbClosing(PictInstance *inst, int verb);

// Lines: 0x20 Line, 0x21 LineFrom, 0x22 ShortLine, 0x23 ShortLineFrom.
void OpLine(PictInstance *inst);
void OpLineFrom(PictInstance *inst);
void OpShortLine(PictInstance *inst);
void OpShortLineFrom(PictInstance *inst);

// Polygons 0x70..0x74 (also when a suspended polygon goes on).
void OpPoly(PictInstance *inst);
// EmitShape for kinds 6 and 7.
void EmitPolygon(int kind, PictInstance *inst);

// Regions 0x80..0x84: read past by their size word, or drawn as their area
// when the host asks for regions.
void OpRegion(PictInstance *inst);
// The region of a drawing opcode drawn with its verb (0 Frame .. 4 Fill) as
// disjoint rectangles; the reader ends behind the region.
void DrawRegionArea(PictInstance *inst, int verb);

// Text: 0x28 LongText, 0x29 DHText, 0x2A DVText, 0x2B DHDVText.
void OpLongText(PictInstance *inst);
void OpDHText(PictInstance *inst);
void OpDVText(PictInstance *inst);
void OpDHDVText(PictInstance *inst);
// Sends the character attributes of the text state.
void EmitTextAttributes(PictInstance *inst);

#endif
