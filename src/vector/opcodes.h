// The handlers of the state, colour and comment opcodes that the opcode loop
// dispatches to. Each reads exactly its opcode's data.
#ifndef PICTFILTER_VECTOR_OPCODES_H
#define PICTFILTER_VECTOR_OPCODES_H

#include "interface/instance.h"

// State opcodes.
void OpClip(PictInstance *inst);     // 0x01
void OpTxFont(PictInstance *inst);   // 0x03
void OpTxFace(PictInstance *inst);   // 0x04
void OpSpExtra(PictInstance *inst);  // 0x06
void OpPnSize(PictInstance *inst);   // 0x07
void OpPnMode(PictInstance *inst);   // 0x08
void OpPnPat(PictInstance *inst);    // 0x09
void OpFillPat(PictInstance *inst);  // 0x0A
void OpOvSize(PictInstance *inst);   // 0x0B
void OpOrigin(PictInstance *inst);   // 0x0C
void OpTxSize(PictInstance *inst);   // 0x0D
void OpTxRatio(PictInstance *inst);  // 0x10
void OpFontName(PictInstance *inst); // 0x2C

// Colour and hilite opcodes.
void OpFgColor(PictInstance *inst);     // 0x0E
void OpBkColor(PictInstance *inst);     // 0x0F
void OpRGBFgCol(PictInstance *inst);    // 0x1A
void OpRGBBkCol(PictInstance *inst);    // 0x1B
void OpHiliteMode(PictInstance *inst);  // 0x1C
void OpHiliteColor(PictInstance *inst); // 0x1D
void OpDefHilite(PictInstance *inst);   // 0x1E

// Picture comments.
void OpShortComment(PictInstance *inst); // 0xA0
void OpLongComment(PictInstance *inst);  // 0xA1

// Makes c the foreground colour: the colour itself, the pen and both brushes.
void SetForeColor(PictInstance *inst, uint32_t color);

#endif
