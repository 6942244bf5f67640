// The shape opcodes and the shape emitter: one object for the current
// rectangle, framed by the brush, pen or raster operation of its verb.
#include "draw/draw.h"
#include "draw/shapes.h"
#include "interface/routines.h"
#include "reader/reader.h"
#include "vector/extended_drawing.h"

namespace {

// Draws the rectangle, rounded rectangle, oval and arc opcodes. The Op functions at the end only
// pick a family, a verb and whether a rectangle follows in the data; DrawShape then reads the
// rectangle if there is one, sends the verb's setup, emits one object and sends the closing. Setup
// and closing are a pair: the closing puts back the pen and raster operation that the setup
// changed, so the pen mode has to stay the same between them. The rectangle lives in the save
// block's lastRect, which the same-shape opcodes of all four families share.
enum ShapeFamily { kFamilyRect, kFamilyRoundRect, kFamilyOval, kFamilyArc };

// The width and style fields are zero, but the colour is still passed on in the record.
PenRecord NoPen(uint32_t color) { return PenRecord{PF_PEN_NONE, 0, 0, static_cast<int32_t>(color)}; }

// Rectangles alone paint and fill with a solid pen when the pattern is plain,
// so that the edge matches the inside.
PenRecord RectanglePen(uint32_t plain, uint32_t color) {
  // Only the value 1 counts as plain; any other value gives no pen, and the shape is then bounded
  // by its brush alone.
  return PenRecord{plain == 1 ? PF_PEN_SOLID : PF_PEN_NONE, 0, 0, static_cast<int32_t>(color)};
}

// With the pattern-mode extension fills and erases are drawn in copy, as
// QuickDraw draws them whatever the pen's mode; the pen's mode comes back
// after them.
bool DrawsInCopy(PictInstance *inst, int verb) {
  // The range test relies on the PF_ROP values from PAT_OR to NOT_PAT_BIC being consecutive. Setup
  // and closing both ask this question, so the answer must depend only on things that do not
  // change between them.
  return HasExtension(inst, PF_EXT_PATTERN_MODES) && (verb == kVerbFill || verb == kVerbErase) &&
         ExtendedRasterOpOfMode(inst, Save(inst).penMode) >= PF_ROP_PAT_OR &&
         ExtendedRasterOpOfMode(inst, Save(inst).penMode) <= PF_ROP_NOT_PAT_BIC;
}

// Stands in for SendVerbSetup for rectangles: only paint and fill differ, by their pen, and the
// other verbs are handed on. SendVerbClosing serves both setups, so whatever is changed here must
// be something it puts back.
void SendRectangleSetup(PictInstance *inst, int verb) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  if (verb == kVerbPaint) {
    SendBrush(inst, state.penPatternBrush);
    SendPen(inst, RectanglePen(save.penPatternBlack, save.penColor));
  } else if (verb == kVerbFill) {
    // This branch does not pass through SendVerbSetup, so it has to switch to copy itself;
    // SendVerbClosing restores the mode by the same test.
    if (DrawsInCopy(inst, verb)) SendRasterOp(inst, PF_ROP_COPY_PEN);
    SendPen(inst, RectanglePen(save.fillPatternPlain, save.penColor));
    SendBrush(inst, state.fillBrush);
  } else {
    SendVerbSetup(inst, verb);
  }
}

// The order matters: the rectangle precedes any arc angles in the data, and EmitShape reads those
// angles itself. With carriesRect false nothing is read here and lastRect keeps its earlier value.
void DrawShape(PictInstance *inst, ShapeFamily family, int verb, bool carriesRect) {
  if (carriesRect) ReadRect(inst, Save(inst).lastRect);
  if (family == kFamilyRect) SendRectangleSetup(inst, verb);
  else SendVerbSetup(inst, verb);
  int kind = kShapeRectangle;
  switch (family) {
  case kFamilyRect: kind = kShapeRectangle; break;
  case kFamilyRoundRect: kind = kShapeRoundRect; break;
  case kFamilyOval: kind = kShapeOval; break;
  // A framed arc is only the curve; the other verbs need an area to cover and so use the pie.
  case kFamilyArc: kind = verb == kVerbFrame ? kShapeArc : kShapePie; break;
  }
  EmitShape(kind, inst);
  SendVerbClosing(inst, verb);
}

} // namespace

// Also called for drawn regions. It leaves the brush of the verb in force, since SendVerbClosing
// restores no brush.
void SendVerbSetup(PictInstance *inst, int verb) {
  PictState &state = State(inst);
  SaveBlock &save = Save(inst);
  if (DrawsInCopy(inst, verb)) SendRasterOp(inst, PF_ROP_COPY_PEN);
  switch (verb) {
  case kVerbFrame:
    // A hollow brush: the current pen draws the outline.
    SendBrush(inst, BrushRecord{PF_BRUSH_HOLLOW, static_cast<int32_t>(save.foreColor), 0});
    break;
  case kVerbPaint:
    SendBrush(inst, state.penPatternBrush);
    SendPen(inst, NoPen(save.foreColor));
    break;
  case kVerbErase:
    SendBrush(inst, state.drawingHeader.backgroundBrush);
    SendPen(inst, NoPen(state.backColor));
    break;
  case kVerbInvert: {
    // A copy, so that the highlight colour below does not overwrite the pen pattern's brush kept
    // in the state.
    BrushRecord brush = state.penPatternBrush;
    if (state.hiliteMode) {
      brush.color = static_cast<int32_t>(state.hiliteColor);
      SendRasterOp(inst, PF_ROP_MASK_PEN);
      // Highlighting holds for one invert only: the next one finds the flag cleared and uses
      // PF_ROP_NOT, unless the flag has been set again.
      state.hiliteMode = 0;
    } else {
      SendRasterOp(inst, PF_ROP_NOT);
    }
    SendBrush(inst, brush);
    // With its extension the invert verb draws no outline, as paint does.
    if (HasExtension(inst, PF_EXT_INVERT_NO_PEN)) SendPen(inst, NoPen(save.foreColor));
    break;
  }
  case kVerbFill:
    SendPen(inst, NoPen(save.foreColor));
    SendBrush(inst, state.fillBrush);
    break;
  default: break;
  }
}

void SendVerbClosing(PictInstance *inst, int verb) {
  // Fill and erase get the pen's mode back here, under the same condition that made the setup
  // switch to copy.
  if (DrawsInCopy(inst, verb)) SendRasterOp(inst, ExtendedRasterOpOfMode(inst, Save(inst).penMode));
  switch (verb) {
  case kVerbPaint:
  case kVerbErase:
  case kVerbFill: SendPen(inst, State(inst).currentPen); break;
  case kVerbInvert:
    // Copy; with its extension an undefined pen mode goes on drawing nothing,
    // and with the pattern-mode extension the pen's mode comes back.
    if (HasExtension(inst, PF_EXT_PATTERN_MODES))
      SendRasterOp(inst, ExtendedRasterOpOfMode(inst, Save(inst).penMode));
    else
      SendRasterOp(inst, ExtendedRasterOpOfMode(inst, Save(inst).penMode) == PF_ROP_NOP ? PF_ROP_NOP
                                                                                         : PF_ROP_COPY_PEN);
    // The pen is sent back only when the setup took it away; without the extension the current pen
    // stayed in force during the invert.
    if (HasExtension(inst, PF_EXT_INVERT_NO_PEN)) SendPen(inst, State(inst).currentPen);
    break;
  default: break; // Frame leaves the brush hollow
  }
}

void ConvertArcAngles(int16_t startAngle, int16_t arcAngle, int32_t *first, int32_t *second) {
  // QuickDraw runs clockwise from 12 o'clock; 16-bit arithmetic throughout.
  int16_t a = static_cast<int16_t>(90 - startAngle);
  if (a < 0) a = static_cast<int16_t>(a + 360);
  int16_t end = static_cast<int16_t>(startAngle + arcAngle);
  int16_t b = static_cast<int16_t>(90 - end);
  if (b < 0) b = static_cast<int16_t>(b + 360);
  // Reversing the direction of rotation swaps the ends, so a positive arc starts at its converted
  // end. Start 0 with arc 90 gives a = 90 and b = 0, sent as 0 and 900; start 90 with arc -90
  // gives a = 0 and b = 90, again 0 and 900, the same quarter.
  if (arcAngle < 0) {
    *first = a * 10;
    *second = b * 10;
  } else {
    *first = b * 10;
    *second = a * 10;
  }
}

// Takes the position from lastRect, in the order left, top, right, bottom. Brush, pen and raster
// operation must have been sent before.
void EmitShape(int kind, PictInstance *inst) {
  PictState &state = State(inst);
  const int32_t *r = Save(inst).lastRect;
  switch (kind) {
  case kShapeRectangle: {
    RectRecord rect{r[0], r[1], r[2], r[3]};
    SoDrawObject(inst, DrawObjRectangle, sizeof rect, &rect);
    break;
  }
  case kShapeRoundRect: {
    // The corner size comes from the state, not from the opcode's own data.
    RoundRectRecord rect{r[0], r[1], r[2], r[3], state.ovalWidth, state.ovalHeight};
    SoDrawObject(inst, DrawObjRoundRect, sizeof rect, &rect);
    break;
  }
  case kShapeOval: {
    RectRecord rect{r[0], r[1], r[2], r[3]};
    SoDrawObject(inst, DrawObjEllipse, sizeof rect, &rect);
    break;
  }
  case kShapeArc:
  case kShapePie: {
    // The two angle words are consumed here, start first, so an arc opcode that skipped this call
    // would leave the reader in the middle of its data.
    int16_t startAngle = static_cast<int16_t>(ReadWord(inst));
    int16_t arcAngle = static_cast<int16_t>(ReadWord(inst));
    ArcRecord arc{r[0], r[1], r[2], r[3], 0, 0};
    ConvertArcAngles(startAngle, arcAngle, &arc.firstAngle, &arc.secondAngle);
    SoDrawObject(inst, kind == kShapeArc ? DrawObjArc : DrawObjPie, sizeof arc, &arc);
    break;
  }
  case kShapePolygon:
  // DrawShape never asks for these kinds; they are passed on with the kind unchanged.
  case kShapePolyline: EmitPolygon(kind, inst); break;
  default: break;
  }
}

void OpFrameRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbFrame, true); }
void OpPaintRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbPaint, true); }
void OpEraseRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbErase, true); }
void OpInvertRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbInvert, true); }
void OpFillRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbFill, true); }
// The same-rectangle forms read no data; they reuse lastRect, whichever family stored it.
void OpFrameSameRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbFrame, false); }
void OpPaintSameRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbPaint, false); }
void OpEraseSameRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbErase, false); }
void OpInvertSameRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbInvert, false); }
void OpFillSameRect(PictInstance *inst) { DrawShape(inst, kFamilyRect, kVerbFill, false); }

// Only the rectangle is read; the oval size must already be in the state.
void OpFrameRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbFrame, true); }
void OpPaintRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbPaint, true); }
void OpEraseRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbErase, true); }
void OpInvertRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbInvert, true); }
void OpFillRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbFill, true); }
void OpFrameSameRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbFrame, false); }
void OpPaintSameRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbPaint, false); }
void OpEraseSameRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbErase, false); }
void OpInvertSameRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbInvert, false); }
void OpFillSameRRect(PictInstance *inst) { DrawShape(inst, kFamilyRoundRect, kVerbFill, false); }

// Ovals use the general setup, so paint and fill send no pen even when the pattern is plain.
void OpFrameOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbFrame, true); }
void OpPaintOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbPaint, true); }
void OpEraseOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbErase, true); }
void OpInvertOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbInvert, true); }
void OpFillOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbFill, true); }
void OpFrameSameOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbFrame, false); }
void OpPaintSameOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbPaint, false); }
void OpEraseSameOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbErase, false); }
void OpInvertSameOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbInvert, false); }
void OpFillSameOval(PictInstance *inst) { DrawShape(inst, kFamilyOval, kVerbFill, false); }

// Eight bytes of rectangle would be followed by the start and arc angles, which EmitShape reads
// after the setup.
void OpFrameArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbFrame, true); }
void OpPaintArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbPaint, true); }
void OpEraseArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbErase, true); }
void OpInvertArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbInvert, true); }
void OpFillArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbFill, true); }
// Without a rectangle of their own, these still read the two angle words.
void OpFrameSameArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbFrame, false); }
void OpPaintSameArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbPaint, false); }
void OpEraseSameArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbErase, false); }
void OpInvertSameArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbInvert, false); }
void OpFillSameArc(PictInstance *inst) { DrawShape(inst, kFamilyArc, kVerbFill, false); }
