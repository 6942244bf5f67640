// Polygons and polylines, 0x70..0x74. The points go to the host in chunks of
// at most 128; after every full chunk the host gets a break, and an answer of
// 1 suspends the polygon until the next VwStreamRead, which carries on with
// the next point. Everything a suspended polygon needs to go on lives in the
// save block, so a checkpoint taken while it is suspended can be returned to.
#include "draw/draw.h"
#include "interface/routines.h"
#include "reader/reader.h"

void OpPoly(PictInstance *inst) {
  int verb = State(inst).currentOpcode & 7;
  // A resumed polygon had its setup sent by the call that began it.
  if (!Save(inst).polySuspended) SendVerbSetup(inst, verb);
  EmitShape(verb == kVerbFrame ? kShapePolyline : kShapePolygon, inst);
  // A polygon that stopped at a break is closed by the call that ends it.
  if (!Save(inst).polySuspended) SendVerbClosing(inst, verb);
}

void EmitPolygon(int kind, PictInstance *inst) {
  SaveBlock &save = Save(inst);
  PictState &state = State(inst);
  save.polyOpcode = static_cast<uint8_t>(state.currentOpcode & 0xFF);

  if (!save.polySuspended) {
    uint16_t polySize = ReadWord(inst);
    SkipBytes(inst, 8); // the bounding box
    // The size counts the size word and the box; a size too small for them
    // leaves no room for points.
    uint32_t count = polySize < 10 ? 0 : (static_cast<uint32_t>(polySize) - 10) >> 2;
    save.polyPointCount = static_cast<uint16_t>(count);
    PolyBeginRecord begin{kind == kShapePolyline ? PolyKindPolyline : PolyKindPolygon, static_cast<int32_t>(count)};
    SoDrawObject(inst, DrawObjPolyBegin, sizeof begin, &begin);
    save.polyPointsDone = 0;
  } else {
    save.polySuspended = 0;
  }

  // Once the data has ended, the polygon is finished with zeros in this
  // call, as a read that does not pause finishes it: a break still goes to
  // the host, but it no longer suspends the polygon.
  uint32_t reportsAtStart = state.endOfDataReports;
  int gathered = 0;
  while (gathered < static_cast<int16_t>(save.polyPointCount) - static_cast<int16_t>(save.polyPointsDone)) {
    PointRecord &point = state.polyPoints[gathered];
    point.y = ReadSignedWord(inst);
    point.x = ReadSignedWord(inst);
    if (gathered < kPolyChunkPoints - 1) {
      ++gathered;
      continue;
    }
    SoDrawObject(inst, DrawObjPolyPoints, kPolyChunkPoints * static_cast<int32_t>(sizeof(PointRecord)),
                 state.polyPoints);
    save.polyPointsDone = static_cast<uint16_t>(save.polyPointsDone + kPolyChunkPoints);
    gathered = 0;
    if (SoBreak(inst, SO_BREAK_OBJECT) == 1 && state.endOfDataReports == reportsAtStart) {
      save.polySuspended = 1;
      return;
    }
  }
  if (gathered > 0)
    SoDrawObject(inst, DrawObjPolyPoints, gathered * static_cast<int32_t>(sizeof(PointRecord)), state.polyPoints);
  SoDrawObject(inst, DrawObjPolyEnd, 0, nullptr);
  save.polyPointsDone = 0;
}
