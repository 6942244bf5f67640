// Not yet built: placeholders until the shape opcodes land.
#include "draw/draw.h"

void HandleDrawingOpcode(PictInstance *) {}
void EmitShape(int, PictInstance *) {}
void SendVerbSetup(PictInstance *, int) {}
void SendVerbClosing(PictInstance *, int) {}
