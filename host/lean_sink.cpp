// The lean host: the host routines fill one reused Event with the call's
// values and hand it to the sink named by the user words; no text is made,
// no lock taken, nothing kept.
#include <cstring>

#include "routine_list.h"
#include "pfhost.h"

namespace pfhost {

namespace {

// The two user words hold the sink's address, low half first.
LeanSink *SinkOf(uint32_t user1, uint32_t user2) {
  // An address of 0x00007F0012345678 arrives as user1 0x12345678 and user2 0x00007F00. Install
  // makes the split that this undoes.
  return reinterpret_cast<LeanSink *>(static_cast<uintptr_t>((static_cast<uint64_t>(user2) << 32) | user1));
}

// The returned reference is the sink's single scratch event, valid until the next Begin. Scratch
// does not clear `args`, because the assignment here replaces them.
Event &Begin(LeanSink *sink, int32_t routine, std::initializer_list<int64_t> args) {
  Event &e = sink->Scratch();
  e.routine = routine;
  e.args.assign(args.begin(), args.end());
  return e;
}

// Needs e.routine already set by Begin, since the sink is asked per routine. With null data, size
// 0 or an unwanted record, e.record stays empty as Scratch left it.
void SetRecord(LeanSink *sink, Event &e, const void *data, size_t n) {
  const auto *bytes = static_cast<const uint8_t *>(data);
  if (bytes && n > 0 && sink->WantsRecord(e.routine)) e.record.assign(bytes, bytes + n);
}

// A call the sink does not want is counted and passed over.
bool PassOver(LeanSink *sink, int32_t routine) {
  if (sink->Wants(routine)) return false;
  // Deliver counts the calls it passes on, so counting here as well keeps sequence numbers true to
  // the filter's whole run of calls.
  sink->callCount++;
  return true;
}

int32_t Simple(int32_t routine, std::initializer_list<int64_t> args, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (PassOver(sink, routine)) return 0;
  Begin(sink, routine, args);
  sink->Deliver();
  return 0;
}

int32_t TextChar(uint32_t ch, uint32_t u1, uint32_t u2) { return Simple(SO_TEXT_CHAR, {ch}, u1, u2); }
int32_t TextSpecial(uint32_t code, uint32_t u1, uint32_t u2) { return Simple(SO_TEXT_SPECIAL, {code}, u1, u2); }
// The answer and both counts come before the test for interest, so a sink that ignores break
// events still steers the filter and still shows that a break happened. AnswerBreak runs before
// breakCount goes up and so sees the number of earlier breaks.
int32_t Break(int32_t kind, int32_t zero, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  int32_t answer = sink->AnswerBreak(kind);
  sink->breakCount++;
  sink->breaksThisCall++;
  if (PassOver(sink, SO_BREAK)) return answer;
  Event &e = Begin(sink, SO_BREAK, {kind, zero});
  e.answer = answer;
  sink->Deliver();
  return answer;
}
int32_t SectionKind(int32_t kind, int32_t a, int32_t b, uint32_t u1, uint32_t u2) {
  return Simple(SO_SECTION_KIND, {kind, a, b}, u1, u2);
}
int32_t Abort(int32_t code, uint32_t u1, uint32_t u2) {
  // Counted first, so the abort registers even when the sink does not want the event.
  SinkOf(u1, u2)->CountAbort();
  return Simple(SO_ABORT, {code}, u1, u2);
}
int32_t BitmapHeader(const BitmapHeaderRecord *header, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  // The copy is kept whether or not the event is wanted, because ScanLineBytes works out the
  // length of later rows from it.
  if (header) {
    sink->bitmapHeader = *header;
    sink->haveBitmapHeader = true;
  }
  if (PassOver(sink, SO_BITMAP_HEADER)) return 0;
  Event &e = Begin(sink, SO_BITMAP_HEADER, {});
  SetRecord(sink, e, header, sizeof *header);
  sink->Deliver();
  return 0;
}
int32_t PaletteBegin(uint32_t u1, uint32_t u2) { return Simple(SO_PALETTE_BEGIN, {}, u1, u2); }
int32_t PaletteEntry(int32_t red, int32_t green, int32_t blue, uint32_t u1, uint32_t u2) {
  return Simple(SO_PALETTE_ENTRY, {red, green, blue}, u1, u2);
}
int32_t PaletteEnd(uint32_t u1, uint32_t u2) { return Simple(SO_PALETTE_END, {}, u1, u2); }
// Rows skip the Event and the test for interest: the filter's pointer goes to OnScanLine uncopied,
// with a length from the last bitmap header, or 0 if none has come. A null row is counted but not
// passed on.
int32_t ScanLine(const uint8_t *row, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  sink->callCount++;
  if (row) sink->OnScanLine(row, sink->ScanLineBytes());
  return 0;
}
int32_t TextFont(uint32_t fontId, uint32_t u1, uint32_t u2) { return Simple(SO_TEXT_FONT, {fontId}, u1, u2); }
int32_t FontTableBegin(uint32_t u1, uint32_t u2) { return Simple(SO_FONT_TABLE_BEGIN, {}, u1, u2); }
int32_t FontTableEntry(uint32_t fontId, int32_t kind, const char *name, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (PassOver(sink, SO_FONT_TABLE_ENTRY)) return 0;
  Event &e = Begin(sink, SO_FONT_TABLE_ENTRY, {fontId, kind});
  // At most 256 bytes are looked at, so a name without a terminator is cut there. A null name
  // leaves the text empty.
  if (name) e.text.assign(name, strnlen(name, 256));
  sink->Deliver();
  return 0;
}
int32_t DrawingHeader(const DrawingHeaderRecord *header, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (PassOver(sink, SO_DRAWING_HEADER)) return 0;
  // A null header is harmless: sizeof does not evaluate its operand, and SetRecord leaves the
  // record empty.
  SetRecord(sink, Begin(sink, SO_DRAWING_HEADER, {}), header, sizeof *header);
  sink->Deliver();
  return 0;
}
// Shared by DrawObject and DrawAttr, which differ only in the routine they report.
int32_t Drawing(int32_t routine, int32_t code, int32_t size, const void *data, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (PassOver(sink, routine)) return 0;
  Event &e = Begin(sink, routine, {});
  e.code = code;
  // A size of zero or less, or above 1 MiB (1048576), still delivers the event with its code, but
  // with an empty record.
  if (size > 0 && size <= (1 << 20)) SetRecord(sink, e, data, static_cast<size_t>(size));
  sink->Deliver();
  return 0;
}
int32_t DrawObject(int32_t code, int32_t size, const void *data, uint32_t u1, uint32_t u2) {
  return Drawing(SO_DRAW_OBJECT, code, size, data, u1, u2);
}
int32_t DrawAttr(int32_t code, int32_t size, const void *data, uint32_t u1, uint32_t u2) {
  return Drawing(SO_DRAW_ATTR, code, size, data, u1, u2);
}
int32_t EmbedHeader(const EmbedHeaderRecord *header, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (PassOver(sink, SO_EMBED_HEADER)) return 0;
  SetRecord(sink, Begin(sink, SO_EMBED_HEADER, {}), header, sizeof *header);
  sink->Deliver();
  return 0;
}
int32_t EmbedBegin(uint32_t tag, uint32_t index, int32_t zero, uint32_t u1, uint32_t u2) {
  return Simple(SO_EMBED_BEGIN, {tag, index, zero}, u1, u2);
}
int32_t EmbedEnd(uint32_t tag, uint32_t index, uint32_t u1, uint32_t u2) {
  return Simple(SO_EMBED_END, {tag, index}, u1, u2);
}
int32_t EmbedPlace(int32_t zero, uint32_t index, const EmbedPlacementRecord *place, uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (PassOver(sink, SO_EMBED_PLACE)) return 0;
  SetRecord(sink, Begin(sink, SO_EMBED_PLACE, {zero, index}), place, sizeof *place);
  sink->Deliver();
  return 0;
}
int32_t TextCharSet(uint32_t charSet, uint32_t u1, uint32_t u2) { return Simple(SO_TEXT_CHAR_SET, {charSet}, u1, u2); }
int32_t PatternBitmap(int32_t a, int32_t size, int32_t b, const PatternBitmapRecord *pattern, uint32_t *handle,
                      uint32_t u1, uint32_t u2) {
  LeanSink *sink = SinkOf(u1, u2);
  if (!pattern) return 0;
  // Stored before the test for interest, so the handle given to the filter refers to a kept
  // pattern in either case. The handle is the list's new size: the first pattern in an empty list
  // gets 1 and sits at index 0.
  sink->patterns.push_back(*pattern);
  int32_t given = static_cast<int32_t>(sink->patterns.size());
  if (handle) *handle = static_cast<uint32_t>(given);
  if (PassOver(sink, SO_PATTERN_BITMAP)) return 0;
  Event &e = Begin(sink, SO_PATTERN_BITMAP, {a, size, b});
  SetRecord(sink, e, pattern, sizeof *pattern);
  // The event shows the handle as its answer, although the routine itself returns 0.
  e.answer = given;
  sink->Deliver();
  return 0;
}
int32_t TextProperty(int32_t property, int32_t a, int32_t value, int32_t b, uint32_t u1, uint32_t u2) {
  return Simple(SO_TEXT_PROPERTY, {property, a, value, b}, u1, u2);
}
int32_t TextAttr(int32_t code, int32_t value, int32_t on, int32_t zero, uint32_t u1, uint32_t u2) {
  return Simple(SO_TEXT_ATTR, {code, value, on, zero}, u1, u2);
}

PFHOST_ROUTINE_TABLE(kRoutines);

} // namespace

// The filter's instance gets this object's bare address in the user words, so the sink must stay
// where it is, and alive, for as long as the instance can call a routine.
void LeanSink::Install(const FilterApi &api, PictInstance *instance) {
  for (const InstalledRoutine &r : kRoutines) api.SetSoRtn(r.id, r.routine, instance);
  uint64_t self = static_cast<uint64_t>(reinterpret_cast<uintptr_t>(this));
  api.SetUser(static_cast<uint32_t>(self), static_cast<uint32_t>(self >> 32), instance);
}

// A new sink wants every routine and every record until WantOnly or RecordsOnlyFor narrows that.
LeanSink::LeanSink() {
  for (int32_t r = 0; r < kRoutineSlots; ++r) wanted_[r] = recordsWanted_[r] = true;
}

// Replaces the earlier choice instead of adding to it. Ids that Known rejects are ignored, which
// keeps the index inside the array; an empty list turns off all events that go through PassOver.
void LeanSink::WantOnly(std::initializer_list<int32_t> routines) {
  for (bool &w : wanted_) w = false;
  for (int32_t r : routines)
    if (Known(r)) wanted_[r] = true;
}

// Independent of WantOnly: a routine left out here still delivers its event, only without the
// record's bytes.
void LeanSink::RecordsOnlyFor(std::initializer_list<int32_t> routines) {
  for (bool &w : recordsWanted_) w = false;
  for (int32_t r : routines)
    if (Known(r)) recordsWanted_[r] = true;
}

size_t LeanSink::ScanLineBytes() const { return haveBitmapHeader ? ScanLineBytesOf(bitmapHeader) : 0; }

Event &LeanSink::Scratch() {
  // Clearing keeps the vectors' room: after the first few calls no call
  // allocates.
  scratch_.code = 0;
  // Reset so that the answer of an earlier break or pattern does not show up in the next event.
  scratch_.answer = 0;
  scratch_.record.clear();
  scratch_.text.clear();
  return scratch_;
}

// Sequence numbers start at 0 and have gaps where calls were passed over or were rows: after two
// such calls, the first delivered event carries 2.
void LeanSink::Deliver() {
  callCount++;
  scratch_.sequence = callCount - 1;
  scratch_.readCall = readCall;
  OnCall(scratch_);
}

} // namespace pfhost
