// The shape opcodes 0x30..0x6C: rectangles, rounded rectangles, ovals and
// arcs in the five verbs, with their rectangle or in the same-shape form.
#ifndef PICTFILTER_DRAW_SHAPES_H
#define PICTFILTER_DRAW_SHAPES_H

#include "interface/instance.h"

void OpFrameRect(PictInstance *inst);      // 0x30
void OpPaintRect(PictInstance *inst);      // 0x31
void OpEraseRect(PictInstance *inst);      // 0x32
void OpInvertRect(PictInstance *inst);     // 0x33
void OpFillRect(PictInstance *inst);       // 0x34
void OpFrameSameRect(PictInstance *inst);  // 0x38
void OpPaintSameRect(PictInstance *inst);  // 0x39
void OpEraseSameRect(PictInstance *inst);  // 0x3A
void OpInvertSameRect(PictInstance *inst); // 0x3B
void OpFillSameRect(PictInstance *inst);   // 0x3C

void OpFrameRRect(PictInstance *inst);      // 0x40
void OpPaintRRect(PictInstance *inst);      // 0x41
void OpEraseRRect(PictInstance *inst);      // 0x42
void OpInvertRRect(PictInstance *inst);     // 0x43
void OpFillRRect(PictInstance *inst);       // 0x44
void OpFrameSameRRect(PictInstance *inst);  // 0x48
void OpPaintSameRRect(PictInstance *inst);  // 0x49
void OpEraseSameRRect(PictInstance *inst);  // 0x4A
void OpInvertSameRRect(PictInstance *inst); // 0x4B
void OpFillSameRRect(PictInstance *inst);   // 0x4C

void OpFrameOval(PictInstance *inst);      // 0x50
void OpPaintOval(PictInstance *inst);      // 0x51
void OpEraseOval(PictInstance *inst);      // 0x52
void OpInvertOval(PictInstance *inst);     // 0x53
void OpFillOval(PictInstance *inst);       // 0x54
void OpFrameSameOval(PictInstance *inst);  // 0x58
void OpPaintSameOval(PictInstance *inst);  // 0x59
void OpEraseSameOval(PictInstance *inst);  // 0x5A
void OpInvertSameOval(PictInstance *inst); // 0x5B
void OpFillSameOval(PictInstance *inst);   // 0x5C

void OpFrameArc(PictInstance *inst);      // 0x60
void OpPaintArc(PictInstance *inst);      // 0x61
void OpEraseArc(PictInstance *inst);      // 0x62
void OpInvertArc(PictInstance *inst);     // 0x63
void OpFillArc(PictInstance *inst);       // 0x64
void OpFrameSameArc(PictInstance *inst);  // 0x68
void OpPaintSameArc(PictInstance *inst);  // 0x69
void OpEraseSameArc(PictInstance *inst);  // 0x6A
void OpInvertSameArc(PictInstance *inst); // 0x6B
void OpFillSameArc(PictInstance *inst);   // 0x6C

// The host's arc angles (tenths of a degree, counterclockwise from 3 o'clock)
// of a QuickDraw arc.
void ConvertArcAngles(int16_t startAngle, int16_t arcAngle, int32_t *first, int32_t *second);

#endif
