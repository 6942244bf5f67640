// The four line opcodes. Lines are drawn with the host's current pen, which
// the state opcodes keep up to date; nothing here sends an attribute. After
// every line the host learns where the pen now stands.
#include "draw/draw.h"
#include "interface/routines.h"
#include "reader/reader.h"

namespace {

// Coordinate sums wrap in 32 bits instead of overflowing.
int32_t AddWrapped(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}

// A QuickDraw Point is v, then h.
void ReadPoint(PictInstance *inst, int32_t *x, int32_t *y) {
  *y = ReadSignedWord(inst);
  *x = ReadSignedWord(inst);
}

int32_t ReadSignedByte(PictInstance *inst) { return static_cast<int8_t>(ReadByte(inst)); }

void SendMoveTo(PictInstance *inst, int32_t x, int32_t y) {
  PointRecord point{x, y};
  SoDrawObject(inst, DrawObjMoveTo, sizeof point, &point);
}

// A line that carries its own start point: the line, then the pen's new place.
void SendLine(PictInstance *inst, int32_t x1, int32_t y1, int32_t x2, int32_t y2) {
  if (Save(inst).linesSuppressed) return;
  LineRecord line{x1, y1, x2, y2};
  SoDrawObject(inst, DrawObjLine, sizeof line, &line);
  Save(inst).penLocation[0] = x2;
  Save(inst).penLocation[1] = y2;
  SendMoveTo(inst, x2, y2);
}

// A line from the pen position: move there, draw to the end, and say where
// the pen stands now.
void SendLineFromPen(PictInstance *inst, int32_t x, int32_t y) {
  SaveBlock &save = Save(inst);
  if (save.linesSuppressed) return;
  SendMoveTo(inst, save.penLocation[0], save.penLocation[1]);
  PointRecord end{x, y};
  SoDrawObject(inst, DrawObjLineTo, sizeof end, &end);
  save.penLocation[0] = x;
  save.penLocation[1] = y;
  SendMoveTo(inst, x, y);
}

} // namespace

void OpLine(PictInstance *inst) {
  int32_t x1, y1, x2, y2;
  ReadPoint(inst, &x1, &y1);
  ReadPoint(inst, &x2, &y2);
  SendLine(inst, x1, y1, x2, y2);
}

void OpLineFrom(PictInstance *inst) {
  int32_t x, y;
  ReadPoint(inst, &x, &y);
  SendLineFromPen(inst, x, y);
}

void OpShortLine(PictInstance *inst) {
  int32_t x1, y1;
  ReadPoint(inst, &x1, &y1);
  int32_t dh = ReadSignedByte(inst);
  int32_t dv = ReadSignedByte(inst);
  SendLine(inst, x1, y1, AddWrapped(x1, dh), AddWrapped(y1, dv));
}

void OpShortLineFrom(PictInstance *inst) {
  int32_t dh = ReadSignedByte(inst);
  int32_t dv = ReadSignedByte(inst);
  const SaveBlock &save = Save(inst);
  SendLineFromPen(inst, AddWrapped(save.penLocation[0], dh), AddWrapped(save.penLocation[1], dv));
}
