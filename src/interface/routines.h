// The host's routine table and the typed calls through which the filter
// reaches each host routine. A routine the host never installed holds
// SODummy; calling it does nothing and answers 0.
#ifndef PICTFILTER_INTERFACE_ROUTINES_H
#define PICTFILTER_INTERFACE_ROUTINES_H

#include <cstdint>
#include <cstring>

#include "interface/instance.h"

// The slot of a routine ID in the routine table, or -1 for an ID without one
// (0, 119, 120, anything outside 1..148).
int SlotOfRoutine(int32_t routineId);

// Sets every slot a routine ID reaches to SODummy.
void ResetRoutineTable(PictInstance *inst);

// The installed routine for an ID, or null when the slot holds SODummy.
inline PfRoutine InstalledRoutine(PictInstance *inst, int32_t routineId) {
  // The slot is looked up anew on each call and nothing is cached, so a routine installed or
  // replaced between two calls takes effect at the next one.
  int slot = SlotOfRoutine(routineId);
  // This test must come before the table access, since an ID without a slot yields -1, which would
  // index before the array.
  if (slot < 0) return nullptr;
  PfRoutine routine = inst->routines.slot[slot];
  // A slot that is still null counts as not installed too, so callers need a single null test and
  // never call through an empty slot.
  if (routine == nullptr || routine == &SODummy) return nullptr;
  return routine;
}

// Looks the routine up once and calls it with the given arguments followed by the two user words,
// which each host routine takes last. The arguments are evaluated only when a routine is
// installed, so they must not carry side effects the filter relies on. The cast is unchecked: Type
// has to match the signature that belongs to the ID. The do/while form makes the expansion one
// statement.
#define PF_HOST_CALL(inst, id, Type, ...)                                                              \
  do {                                                                                                 \
    PfRoutine routine_ = InstalledRoutine((inst), (id));                                               \
    if (routine_) reinterpret_cast<Type>(routine_)(__VA_ARGS__, (inst)->userWord[0], (inst)->userWord[1]); \
  } while (0)

// For routines that take nothing but the user words: with PF_HOST_CALL an empty argument list
// would leave a stray comma before the first user word.
#define PF_HOST_CALL0(inst, id, Type)                                                                  \
  do {                                                                                                 \
    PfRoutine routine_ = InstalledRoutine((inst), (id));                                               \
    if (routine_) reinterpret_cast<Type>(routine_)((inst)->userWord[0], (inst)->userWord[1]);          \
  } while (0)

inline void SoTextChar(PictInstance *inst, uint32_t ch) { PF_HOST_CALL(inst, SO_TEXT_CHAR, SoTextCharFn, ch); }
inline void SoTextSpecial(PictInstance *inst, uint32_t code) {
  PF_HOST_CALL(inst, SO_TEXT_SPECIAL, SoTextSpecialFn, code);
}
// The answer's low 16 bits; 0 when the host installed no break routine.
inline uint16_t SoBreak(PictInstance *inst, int32_t kind) {
  PfRoutine routine = InstalledRoutine(inst, SO_BREAK);
  if (!routine) return 0;
  int32_t answer = reinterpret_cast<SoBreakFn>(routine)(kind, 0, inst->userWord[0], inst->userWord[1]);
  // The upper half of the answer is dropped: 0x00010002 comes back as 2, and -1 as 0xFFFF.
  return static_cast<uint16_t>(answer & 0xFFFF);
}
inline void SoSectionKind(PictInstance *inst, int32_t kind) {
  PF_HOST_CALL(inst, SO_SECTION_KIND, SoSectionKindFn, kind, 0, 0);
}
inline void SoAbort(PictInstance *inst, int32_t code) { PF_HOST_CALL(inst, SO_ABORT, SoAbortFn, code); }
inline void SoBitmapHeader(PictInstance *inst, const BitmapHeaderRecord *header) {
  PF_HOST_CALL(inst, SO_BITMAP_HEADER, SoBitmapHeaderFn, header);
}
inline void SoPaletteBegin(PictInstance *inst) { PF_HOST_CALL0(inst, SO_PALETTE_BEGIN, SoPaletteBeginFn); }
inline void SoPaletteEntry(PictInstance *inst, int32_t red, int32_t green, int32_t blue) {
  PF_HOST_CALL(inst, SO_PALETTE_ENTRY, SoPaletteEntryFn, red, green, blue);
}
inline void SoPaletteEnd(PictInstance *inst) { PF_HOST_CALL0(inst, SO_PALETTE_END, SoPaletteEndFn); }
inline void SoScanLine(PictInstance *inst, const uint8_t *row) {
  PF_HOST_CALL(inst, SO_SCAN_LINE, SoScanLineFn, row);
}
inline void SoTextFont(PictInstance *inst, uint32_t fontId) {
  // Recorded before the call and whether or not a routine is installed, so the state tells what
  // was last sent, not what the host did with it.
  inst->state.hostTextFont = static_cast<int32_t>(fontId);
  PF_HOST_CALL(inst, SO_TEXT_FONT, SoTextFontFn, fontId);
}
inline void SoFontTableBegin(PictInstance *inst) {
  PF_HOST_CALL0(inst, SO_FONT_TABLE_BEGIN, SoFontTableBeginFn);
}
inline void SoFontTableEntry(PictInstance *inst, uint32_t fontId, int32_t familyKind, const char *name) {
  PF_HOST_CALL(inst, SO_FONT_TABLE_ENTRY, SoFontTableEntryFn, fontId, familyKind, name);
}
inline void SoDrawingHeader(PictInstance *inst, const DrawingHeaderRecord *header) {
  PF_HOST_CALL(inst, SO_DRAWING_HEADER, SoDrawingHeaderFn, header);
}
// A size of 0 always goes with a null record.
inline void SoDrawObject(PictInstance *inst, int32_t code, int32_t size, const void *data) {
  PF_HOST_CALL(inst, SO_DRAW_OBJECT, SoDrawObjectFn, code, size, size == 0 ? nullptr : data);
}
// Keeps up the filter's picture of what the host holds.
inline void NoteHostAttr(PictInstance *inst, int32_t code, int32_t size, const void *data) {
  PictState &state = inst->state;
  // Without data there is no value to record, so the last one stands; SoDrawAttr still passes the
  // call on.
  if (!data) return;
  // A value is recorded only when both code and size match; anything else reaches the host but
  // leaves the record as it was. For an origin the copy starts four 32-bit values in, at byte 16,
  // and takes the fifth and sixth. The clip fields are not kept up here.
  if (code == DrawAttrPen && size == static_cast<int32_t>(sizeof(PenRecord)))
    std::memcpy(&state.hostPen, data, sizeof state.hostPen);
  else if (code == DrawAttrBrush && size == static_cast<int32_t>(sizeof(BrushRecord)))
    std::memcpy(&state.hostBrush, data, sizeof state.hostBrush);
  else if (code == DrawAttrPenPattern && size == static_cast<int32_t>(sizeof(BrushRecord)))
    std::memcpy(&state.hostPenPattern, data, sizeof state.hostPenPattern);
  else if (code == DrawAttrRasterOp && size == 4)
    std::memcpy(&state.hostRasterOp, data, sizeof state.hostRasterOp);
  else if (code == DrawAttrOrigin && size == static_cast<int32_t>(sizeof(OriginRecord)))
    std::memcpy(state.hostOrigin, static_cast<const int32_t *>(data) + 4, sizeof state.hostOrigin);
}
// Attributes have to be sent through here: a direct call to the host routine would leave the host
// fields stale, and a restore that compares against them could skip a value the host needs.
inline void SoDrawAttr(PictInstance *inst, int32_t code, int32_t size, const void *data) {
  NoteHostAttr(inst, code, size, data);
  PF_HOST_CALL(inst, SO_DRAW_ATTR, SoDrawAttrFn, code, size, data);
}
inline void SoEmbedHeader(PictInstance *inst, const EmbedHeaderRecord *header) {
  PF_HOST_CALL(inst, SO_EMBED_HEADER, SoEmbedHeaderFn, header);
}
inline void SoEmbedBegin(PictInstance *inst, uint32_t tag, uint32_t index) {
  PF_HOST_CALL(inst, SO_EMBED_BEGIN, SoEmbedBeginFn, tag, index, 0);
}
inline void SoEmbedEnd(PictInstance *inst, uint32_t tag, uint32_t index) {
  PF_HOST_CALL(inst, SO_EMBED_END, SoEmbedEndFn, tag, index);
}
inline void SoEmbedPlace(PictInstance *inst, uint32_t index, const EmbedPlacementRecord *place) {
  PF_HOST_CALL(inst, SO_EMBED_PLACE, SoEmbedPlaceFn, 0, index, place);
}
inline void SoTextCharSet(PictInstance *inst, uint32_t charSet) {
  inst->state.hostTextCharSet = static_cast<int32_t>(charSet);
  PF_HOST_CALL(inst, SO_TEXT_CHAR_SET, SoTextCharSetFn, charSet);
}
// Registers a pattern; the handle the host wrote, 0 when it wrote none.
inline uint32_t SoPatternBitmap(PictInstance *inst, const PatternBitmapRecord *pattern) {
  // Starts at 0 so that a missing routine, or one that leaves the handle unwritten, gives the
  // caller 0.
  uint32_t handle = 0;
  PF_HOST_CALL(inst, SO_PATTERN_BITMAP, SoPatternBitmapFn, 1, 40, 1, pattern, &handle);
  return handle;
}
inline void SoTextProperty(PictInstance *inst, int32_t property, int32_t value) {
  PF_HOST_CALL(inst, SO_TEXT_PROPERTY, SoTextPropertyFn, property, 1, value, 0);
}
inline void SoTextAttr(PictInstance *inst, int32_t code, int32_t value, int32_t on) {
  // Only the height is remembered, whatever the on argument says; other codes go to the host
  // without a trace in the state.
  if (code == PF_TEXT_ATTR_HEIGHT) inst->state.hostTextHeight = value;
  PF_HOST_CALL(inst, SO_TEXT_ATTR, SoTextAttrFn, code, value, on, 0);
}

// Shorthands for the pen, brush and raster-operation attributes.
inline void SendPen(PictInstance *inst, const PenRecord &pen) { SoDrawAttr(inst, DrawAttrPen, sizeof pen, &pen); }
inline void SendBrush(PictInstance *inst, const BrushRecord &brush) {
  SoDrawAttr(inst, DrawAttrBrush, sizeof brush, &brush);
}
// The host gets the address of this function's own parameter, which is valid only until the call
// returns. Its size of 4 is what NoteHostAttr expects for a raster operation.
inline void SendRasterOp(PictInstance *inst, int32_t rop) { SoDrawAttr(inst, DrawAttrRasterOp, sizeof rop, &rop); }

#undef PF_HOST_CALL
#undef PF_HOST_CALL0

#endif // PICTFILTER_INTERFACE_ROUTINES_H
