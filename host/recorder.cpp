// The host routines: each call becomes an Event with its fields, from which
// the trace line and its JSON form are made.
#include <atomic>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <unordered_map>

#include "routine_list.h"
#include "pfhost.h"

namespace pfhost {

std::string JsonQuoted(const std::string &text) {
  std::string out = "\"";
  for (unsigned char ch : text) {
    if (ch == '"' || ch == '\\') {
      out += '\\';
      out += static_cast<char>(ch);
    } else if (ch < 0x20 || ch >= 0x7F) {
      char buffer[8];
      std::snprintf(buffer, sizeof buffer, "\\u%04x", ch);
      out += buffer;
    } else {
      out += static_cast<char>(ch);
    }
  }
  return out + "\"";
}

namespace {

// The filter hands back user word 1 with every call; it names the recorder.
std::mutex g_registryLock;
// Guarded by g_registryLock. The pointers are not owned: a recorder enters itself in its
// constructor and takes itself out in its destructor.
std::unordered_map<uint32_t, Recorder *> g_registry;
uint32_t g_nextRecorderId = 1;

// Every call looks its recorder up; each thread keeps the last one found,
// good until a recorder is removed (identifiers are never reused).
std::atomic<uint64_t> g_removals{0};
// One thread's remembered lookup. It holds only while both the identifier and the removal count
// still match; a null recorder means nothing has been found yet.
struct LastFound {
  uint32_t id = 0;
  uint64_t removals = 0;
  Recorder *recorder = nullptr;
};
thread_local LastFound t_last;

// The usual path compares the thread's own cache with one atomic counter and takes no lock; the
// map is searched only on a mismatch. An unknown identifier gives null and leaves the cache as it
// was, so the trampolines must cope with null.
Recorder *RecorderOf(uint32_t user1) {
  if (t_last.recorder && t_last.id == user1 && t_last.removals == g_removals.load(std::memory_order_acquire))
    return t_last.recorder;
  std::lock_guard<std::mutex> hold(g_registryLock);
  auto found = g_registry.find(user1);
  if (found == g_registry.end()) return nullptr;
  // A relaxed read is enough here because removals are counted under the same lock. If the count
  // was 4 now and a recorder is removed later, it becomes 5 and this entry no longer matches.
  t_last = {user1, g_removals.load(std::memory_order_relaxed), found->second};
  return found->second;
}

Field Int(std::string name, int64_t value) { return Field{std::move(name), FieldStyle::Integer, value, {}}; }
Field HexValue(std::string name, int64_t value) { return Field{std::move(name), FieldStyle::Hex, value, {}}; }
Field Str(std::string name, std::string text) { return Field{std::move(name), FieldStyle::String, 0, std::move(text)}; }
// For text that is already laid out, such as "[10 20]": the trace line prints it as it stands,
// where a Str field would be quoted and escaped.
Field Nested(std::string name, std::string text) {
  return Field{std::move(name), FieldStyle::Nested, 0, std::move(text)};
}

// High half of the byte first, in lower case and without separators: the bytes 0x3A 0x0F give
// "3a0f".
std::string HexBytes(const uint8_t *bytes, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  out.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    out += digits[bytes[i] >> 4];
    out += digits[bytes[i] & 15];
  }
  return out;
}
// The value holds the byte count, but formatting reads only the hex text.
Field Bytes(std::string name, const uint8_t *bytes, size_t n) {
  return Field{std::move(name), FieldStyle::Bytes, static_cast<int64_t>(n), HexBytes(bytes, n)};
}

// Reads the index-th 32-bit value in the host's byte order. An index whose four bytes do not all
// lie in the record gives 0: index 2 needs a record of at least 12 bytes. The memcpy keeps the
// read independent of alignment.
int32_t IntAt(const std::vector<uint8_t> &record, size_t index) {
  int32_t value = 0;
  if ((index + 1) * 4 <= record.size()) std::memcpy(&value, record.data() + index * 4, 4);
  return value;
}

// A null pointer gives an empty record, which the formatting below accepts, so the trampolines can
// pass on the filter's pointer without a check of their own.
std::vector<uint8_t> Copy(const void *data, size_t n) {
  if (!data || n == 0) return {};
  const auto *bytes = static_cast<const uint8_t *>(data);
  return std::vector<uint8_t>(bytes, bytes + n);
}

// The named fields of a record of 32-bit values; a record of another size
// than expected is shown as its bytes.
void IntFields(Event &e, std::initializer_list<std::pair<const char *, FieldStyle>> names) {
  // Four names, for instance, expect exactly 16 bytes. An empty record, as from a null pointer,
  // also ends here and shows an empty "bytes" field.
  if (e.record.size() != names.size() * 4) {
    e.fields.push_back(Bytes("bytes", e.record.data(), e.record.size()));
    return;
  }
  size_t i = 0;
  // Values are taken in the order of the names, so each list must follow the record's layout
  // without gaps; an unused slot still needs its name.
  for (const auto &[name, style] : names) e.fields.push_back(Field{name, style, IntAt(e.record, i++), {}});
}

constexpr FieldStyle I = FieldStyle::Integer;
constexpr FieldStyle C = FieldStyle::Color;

// Turns the raw record into named fields according to the code, so both must be set in the event
// before this is called. A code without a case of its own and without data adds no field, which
// Event::Line then prints as a dash.
void DrawingFields(Event &e) {
  switch (e.code) {
  case DrawAttrPen: IntFields(e, {{"style", I}, {"width", I}, {"height", I}, {"color", C}}); break;
  case DrawAttrBrush:
  case DrawAttrPenPattern: IntFields(e, {{"style", I}, {"color", C}, {"handle", I}}); break;
  case DrawAttrRasterOp: IntFields(e, {{"rop", I}}); break;
  case DrawAttrForeColor:
  case DrawAttrBackColor: IntFields(e, {{"color", C}}); break;
  case DrawAttrClipMode: IntFields(e, {{"mode", I}}); break;
  // Takes a record of any length: values 10 and 20 become "[10 20]". A tail shorter than four
  // bytes still yields an entry, read as 0, so 6 bytes show two values.
  case DrawAttrOrigin: {
    std::string values;
    for (size_t i = 0; i * 4 < e.record.size(); ++i) {
      if (i) values += ' ';
      values += std::to_string(IntAt(e.record, i));
    }
    e.fields.push_back(Nested("values", "[" + values + "]"));
    break;
  }
  case DrawObjRectangle:
  case DrawObjEllipse: IntFields(e, {{"left", I}, {"top", I}, {"right", I}, {"bottom", I}}); break;
  case DrawObjRoundRect:
    IntFields(e, {{"left", I}, {"top", I}, {"right", I}, {"bottom", I}, {"ovalWidth", I}, {"ovalHeight", I}});
    break;
  case DrawObjArc:
  case DrawObjPie:
    IntFields(e, {{"left", I}, {"top", I}, {"right", I}, {"bottom", I}, {"firstAngle", I}, {"secondAngle", I}});
    break;
  case DrawObjClipBegin:
    IntFields(e, {{"size", I}, {"left", I}, {"top", I}, {"right", I}, {"bottom", I}, {"reserved", I}});
    break;
  case DrawObjLine: IntFields(e, {{"x1", I}, {"y1", I}, {"x2", I}, {"y2", I}}); break;
  case DrawObjMoveTo:
  case DrawObjLineTo: IntFields(e, {{"x", I}, {"y", I}}); break;
  case DrawObjPolyBegin: IntFields(e, {{"kind", I}, {"count", I}}); break;
  case DrawObjTextOrigin: IntFields(e, {{"x", I}, {"top", I}, {"reserved1", I}, {"reserved2", I}}); break;
  // A point is two 32-bit values, x then y. The division drops an incomplete point at the end: 20
  // bytes give 2 points, and an empty record gives count=0 and "[]".
  case DrawObjPolyPoints: {
    size_t n = e.record.size() / 8;
    std::string points;
    for (size_t i = 0; i < n; ++i) {
      if (i) points += ' ';
      points += '(';
      points += std::to_string(IntAt(e.record, 2 * i));
      points += ',';
      points += std::to_string(IntAt(e.record, 2 * i + 1));
      points += ')';
    }
    e.fields.push_back(Int("count", static_cast<int64_t>(n)));
    e.fields.push_back(Nested("points", "[" + points + "]"));
    break;
  }
  default:
    if (!e.record.empty()) e.fields.push_back(Bytes("bytes", e.record.data(), e.record.size()));
    break;
  }
}

// The text of a field in a trace line. Hex and colour values are cut to their low 32 bits, so a
// value of -1 prints as 0xFFFFFFFF rather than with sixteen digits.
std::string FormatValue(const Field &f) {
  char buffer[32];
  switch (f.style) {
  case FieldStyle::Integer: return std::to_string(f.value);
  case FieldStyle::Color:
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(f.value));
    return buffer;
  case FieldStyle::Hex:
    std::snprintf(buffer, sizeof buffer, "0x%08X", static_cast<uint32_t>(f.value));
    return buffer;
  // Escaped as in JSON, so that a name holding a newline or a control
  // character still prints as one line.
  case FieldStyle::String: return JsonQuoted(f.text);
  case FieldStyle::Bytes:
  case FieldStyle::Nested: return f.text;
  }
  return {};
}


// Integers become bare JSON numbers. Hex and colour values become strings, because JSON has no
// hexadecimal numbers.
std::string JsonValue(const Field &f) {
  switch (f.style) {
  case FieldStyle::Integer: return std::to_string(f.value);
  case FieldStyle::Color:
  case FieldStyle::Hex:
  case FieldStyle::Bytes:
  case FieldStyle::Nested: return JsonQuoted(FormatValue(f));
  // Quotes the raw text, since FormatValue would already have escaped it and the escapes would be
  // escaped again.
  case FieldStyle::String: return JsonQuoted(f.text);
  }
  return "null";
}

// --- the trampolines, one per host routine ---

void Send(uint32_t user1, Event &&e) {
  // An event for an identifier that is not registered is dropped silently.
  if (Recorder *r = RecorderOf(user1)) r->Deliver(std::move(e));
}

// Fills in only the routine, its name and the arguments. The caller adds the record and fields;
// Deliver adds the sequence number and read call.
Event Make(int32_t routine, std::vector<int64_t> args) {
  Event e;
  e.routine = routine;
  e.name = RoutineName(routine);
  e.args = std::move(args);
  return e;
}

// Looks up the recorder before building anything, so a call that is only counted costs no Event.
// PaletteEntry and Abort work the same way.
int32_t TextChar(uint32_t ch, uint32_t u1, uint32_t) {
  Recorder *r = RecorderOf(u1);
  if (!r) return 0;
  if (r->countOnly[SO_TEXT_CHAR]) r->CountOnly(SO_TEXT_CHAR);
  else r->Deliver(Make(SO_TEXT_CHAR, {ch}));
  return 0;
}
int32_t TextSpecial(uint32_t code, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_TEXT_SPECIAL, {code}));
  return 0;
}
int32_t Break(int32_t kind, int32_t zero, uint32_t u1, uint32_t) {
  Recorder *r = RecorderOf(u1);
  if (!r) return 0;
  Event e = Make(SO_BREAK, {kind, zero});
  // The answer must be chosen before Deliver: AnswerBreak uses breakCount as this break's index,
  // and Deliver advances it.
  e.answer = r->AnswerBreak(kind);
  // Copied out first because Deliver may move the event away.
  int32_t answer = e.answer;
  r->Deliver(std::move(e));
  return answer;
}
int32_t SectionKind(int32_t kind, int32_t a, int32_t b, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_SECTION_KIND, {kind, a, b}));
  return 0;
}
int32_t Abort(int32_t code, uint32_t u1, uint32_t) {
  Recorder *r = RecorderOf(u1);
  if (!r) return 0;
  // CountOnly still counts the abort itself, so the abort totals do not depend on this switch.
  if (r->countOnly[SO_ABORT]) r->CountOnly(SO_ABORT);
  else r->Deliver(Make(SO_ABORT, {code}));
  return 0;
}
int32_t BitmapHeader(const BitmapHeaderRecord *header, uint32_t u1, uint32_t) {
  Event e = Make(SO_BITMAP_HEADER, {});
  // The sizeof does not read through the pointer, so a null header is harmless here and gives an
  // empty record.
  e.record = Copy(header, sizeof *header);
  IntFields(e, {{"size", I}, {"formatFlags", I}, {"reserved3", I}, {"width", I}, {"height", I}, {"width2", I},
                {"one7", I}, {"bitsPerPixel", I}, {"one9", I}, {"resolutionX", I}, {"resolutionY", I},
                {"reserved12", I}, {"reserved13", I}, {"reserved14", I}});
  // Deliver also keeps a copy of this header, from which the length of the following rows is
  // worked out.
  Send(u1, std::move(e));
  return 0;
}
int32_t PaletteBegin(uint32_t u1, uint32_t) {
  Send(u1, Make(SO_PALETTE_BEGIN, {}));
  return 0;
}
int32_t PaletteEntry(int32_t red, int32_t green, int32_t blue, uint32_t u1, uint32_t) {
  Recorder *r = RecorderOf(u1);
  if (!r) return 0;
  if (r->countOnly[SO_PALETTE_ENTRY]) r->CountOnly(SO_PALETTE_ENTRY);
  else r->Deliver(Make(SO_PALETTE_ENTRY, {red, green, blue}));
  return 0;
}
int32_t PaletteEnd(uint32_t u1, uint32_t) {
  Send(u1, Make(SO_PALETTE_END, {}));
  return 0;
}
// The filter passes no row length; it comes from the last bitmap header delivered. Rows sent
// before any header are therefore recorded with no bytes.
int32_t ScanLine(const uint8_t *row, uint32_t u1, uint32_t) {
  Recorder *r = RecorderOf(u1);
  if (!r) return 0;
  size_t bytes = r->ScanLineBytes();
  if (!r->keepEvents && !r->formatScanLines) {
    // Nothing keeps the row: one event serves every row, so a long bitmap
    // costs no allocation per row.
    Event &e = r->ScanLineScratch();
    // Refills the same vector, so its memory is reused from row to row. A null row gives an empty
    // range.
    e.record.assign(row, row + (row ? bytes : 0));
    r->DeliverTransient(e);
    return 0;
  }
  // Here the event may be kept or its bytes shown, so the row gets its own copy.
  Event e = Make(SO_SCAN_LINE, {});
  e.record = Copy(row, bytes);
  // The empty name makes the field positional: it prints as bare hex without "name=".
  if (r->formatScanLines) e.fields.push_back(Bytes("", e.record.data(), e.record.size()));
  r->Deliver(std::move(e));
  return 0;
}
int32_t TextFont(uint32_t fontId, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_TEXT_FONT, {fontId}));
  return 0;
}
int32_t FontTableBegin(uint32_t u1, uint32_t) {
  Send(u1, Make(SO_FONT_TABLE_BEGIN, {}));
  return 0;
}
int32_t FontTableEntry(uint32_t fontId, int32_t kind, const char *name, uint32_t u1, uint32_t) {
  Event e = Make(SO_FONT_TABLE_ENTRY, {fontId, kind});
  // Reads at most 256 bytes, so a name without a terminating null does not run on; a null name
  // becomes empty text.
  e.text = name ? std::string(name, strnlen(name, 256)) : std::string();
  e.fields.push_back(Str("", e.text));
  Send(u1, std::move(e));
  return 0;
}
int32_t DrawingHeader(const DrawingHeaderRecord *header, uint32_t u1, uint32_t) {
  Event e = Make(SO_DRAWING_HEADER, {});
  e.record = Copy(header, sizeof *header);
  IntFields(e, {{"size", I}, {"left", I}, {"top", I}, {"right", I}, {"bottom", I}, {"unitsX", I}, {"unitsY", I},
                {"flags", I}, {"color", C}, {"brushStyle", I}, {"brushColor", C}, {"brushHandle", I}});
  Send(u1, std::move(e));
  return 0;
}
// Shared by DrawObject and DrawAttr, which differ only in the routine they report.
int32_t Drawing(int32_t routine, int32_t code, int32_t size, const void *data, uint32_t u1) {
  Event e = Make(routine, {});
  e.code = code;
  e.codeName = DrawingCodeName(code);
  // A size that is zero, negative or above 1 MiB (1048576) leaves the record empty, and the call
  // is still reported with its code.
  if (size > 0 && size <= (1 << 20)) e.record = Copy(data, static_cast<size_t>(size));
  DrawingFields(e);
  Send(u1, std::move(e));
  return 0;
}
int32_t DrawObject(int32_t code, int32_t size, const void *data, uint32_t u1, uint32_t) {
  return Drawing(SO_DRAW_OBJECT, code, size, data, u1);
}
int32_t DrawAttr(int32_t code, int32_t size, const void *data, uint32_t u1, uint32_t) {
  return Drawing(SO_DRAW_ATTR, code, size, data, u1);
}
int32_t EmbedHeader(const EmbedHeaderRecord *header, uint32_t u1, uint32_t) {
  Event e = Make(SO_EMBED_HEADER, {});
  e.record = Copy(header, sizeof *header);
  // Turns a byte offset into the index IntAt expects, so the offsets must be multiples of 4. After
  // a null header the fields read as 0.
  auto at = [&](size_t offset) { return static_cast<int64_t>(IntAt(e.record, offset / 4)); };
  e.fields.push_back(Int("fileType", at(PF_EMBED_HEADER_OFF_FILE_TYPE)));
  e.fields.push_back(Int("size", at(PF_EMBED_HEADER_OFF_SIZE)));
  // Start and length are shown unsigned: 0xFFFFFFFE prints as 4294967294, not -2.
  e.fields.push_back(Int("start", static_cast<uint32_t>(at(PF_EMBED_HEADER_OFF_START))));
  e.fields.push_back(Int("length", static_cast<uint32_t>(at(PF_EMBED_HEADER_OFF_LENGTH))));
  e.fields.push_back(Int("width", at(PF_EMBED_HEADER_OFF_WIDTH)));
  e.fields.push_back(Int("height", at(PF_EMBED_HEADER_OFF_HEIGHT)));
  Send(u1, std::move(e));
  return 0;
}
int32_t EmbedBegin(uint32_t tag, uint32_t index, int32_t zero, uint32_t u1, uint32_t) {
  Event e = Make(SO_EMBED_BEGIN, {tag, index, zero});
  Send(u1, std::move(e));
  return 0;
}
int32_t EmbedEnd(uint32_t tag, uint32_t index, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_EMBED_END, {tag, index}));
  return 0;
}
int32_t EmbedPlace(int32_t zero, uint32_t index, const EmbedPlacementRecord *place, uint32_t u1, uint32_t) {
  Event e = Make(SO_EMBED_PLACE, {zero, index});
  e.record = Copy(place, sizeof *place);
  auto at = [&](size_t offset) { return static_cast<int64_t>(IntAt(e.record, offset / 4)); };
  e.fields.push_back(Int("left", at(PF_EMBED_PLACE_OFF_LEFT)));
  e.fields.push_back(Int("top", at(PF_EMBED_PLACE_OFF_TOP)));
  e.fields.push_back(Int("width", at(PF_EMBED_PLACE_OFF_WIDTH)));
  e.fields.push_back(Int("height", at(PF_EMBED_PLACE_OFF_HEIGHT)));
  Send(u1, std::move(e));
  return 0;
}
int32_t TextCharSet(uint32_t charSet, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_TEXT_CHAR_SET, {charSet}));
  return 0;
}
int32_t PatternBitmap(int32_t a, int32_t size, int32_t b, const PatternBitmapRecord *pattern, uint32_t *handle,
                      uint32_t u1, uint32_t) {
  Recorder *r = RecorderOf(u1);
  // Without a pattern nothing is reported and the caller's handle is left untouched.
  if (!r || !pattern) return 0;
  Event e = Make(SO_PATTERN_BITMAP, {a, size, b});
  e.record = Copy(pattern, sizeof *pattern);
  r->patterns.push_back(*pattern);
  // The handle is the pattern's position counted from 1: the first pattern gets 1, the second 2,
  // so pattern h lies at patterns[h - 1]. The patterns are stored even when events are not kept,
  // which keeps the numbering going.
  e.answer = static_cast<int32_t>(r->patterns.size());
  // The number reaches the filter through this pointer; the routine itself returns 0, and the
  // event's answer records the handle for the trace.
  if (handle) *handle = static_cast<uint32_t>(e.answer);
  e.fields.push_back(Bytes("rows", reinterpret_cast<const uint8_t *>(pattern->rows), sizeof pattern->rows));
  r->Deliver(std::move(e));
  return 0;
}
int32_t TextProperty(int32_t property, int32_t a, int32_t value, int32_t b, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_TEXT_PROPERTY, {property, a, value, b}));
  return 0;
}
int32_t TextAttr(int32_t code, int32_t value, int32_t on, int32_t zero, uint32_t u1, uint32_t) {
  Send(u1, Make(SO_TEXT_ATTR, {code, value, on, zero}));
  return 0;
}

PFHOST_ROUTINE_TABLE(kRoutines);

// Affects the trace line only; Event::Json writes the arguments in decimal.
bool PrintsArgumentInHex(const Event &e, size_t index) {
  if (e.routine == SO_EMBED_BEGIN || e.routine == SO_EMBED_END) return index == 0; // the tag
  return e.routine == SO_TEXT_CHAR_SET;
}

} // namespace

std::string RoutineName(int32_t routine) {
  switch (routine) {
  case SO_TEXT_CHAR: return "SoTextChar";
  case SO_TEXT_SPECIAL: return "SoTextSpecial";
  case SO_BREAK: return "SoBreak";
  case SO_SECTION_KIND: return "SoSectionKind";
  case SO_ABORT: return "SoAbort";
  case SO_BITMAP_HEADER: return "SoBitmapHeader";
  case SO_PALETTE_BEGIN: return "SoPaletteBegin";
  case SO_PALETTE_ENTRY: return "SoPaletteEntry";
  case SO_PALETTE_END: return "SoPaletteEnd";
  case SO_SCAN_LINE: return "SoScanLine";
  case SO_TEXT_FONT: return "SoTextFont";
  case SO_FONT_TABLE_BEGIN: return "SoFontTableBegin";
  case SO_FONT_TABLE_ENTRY: return "SoFontTableEntry";
  case SO_DRAWING_HEADER: return "SoDrawingHeader";
  case SO_DRAW_OBJECT: return "SoDrawObject";
  case SO_DRAW_ATTR: return "SoDrawAttr";
  case SO_EMBED_HEADER: return "SoEmbedHeader";
  case SO_EMBED_BEGIN: return "SoEmbedBegin";
  case SO_EMBED_END: return "SoEmbedEnd";
  case SO_EMBED_PLACE: return "SoEmbedPlace";
  case SO_TEXT_CHAR_SET: return "SoTextCharSet";
  case SO_PATTERN_BITMAP: return "SoPatternBitmap";
  case SO_TEXT_PROPERTY: return "SoTextProperty";
  case SO_TEXT_ATTR: return "SoTextAttr";
  // An unlisted number still gets a distinct name: 999 would read "SoRoutine999".
  default: return "SoRoutine" + std::to_string(routine);
  }
}

std::string DrawingCodeName(int32_t code) {
  switch (code) {
  case DrawAttrPen: return "DrawAttrPen";
  case DrawAttrBrush: return "DrawAttrBrush";
  case DrawAttrPenPattern: return "DrawAttrPenPattern";
  case DrawAttrRasterOp: return "DrawAttrRasterOp";
  case DrawAttrForeColor: return "DrawAttrForeColor";
  case DrawAttrBackColor: return "DrawAttrBackColor";
  case DrawAttrOrigin: return "DrawAttrOrigin";
  case DrawAttrClipMode: return "DrawAttrClipMode";
  case DrawObjEllipse: return "DrawObjEllipse";
  case DrawObjLine: return "DrawObjLine";
  case DrawObjPolyBegin: return "DrawObjPolyBegin";
  case DrawObjPolyEnd: return "DrawObjPolyEnd";
  case DrawObjRectangle: return "DrawObjRectangle";
  case DrawObjClipBegin: return "DrawObjClipBegin";
  case DrawObjClipEnd: return "DrawObjClipEnd";
  case DrawObjRoundRect: return "DrawObjRoundRect";
  case DrawObjTextOrigin: return "DrawObjTextOrigin";
  case DrawObjPolyPoints: return "DrawObjPolyPoints";
  case DrawObjArc: return "DrawObjArc";
  case DrawObjPie: return "DrawObjPie";
  case DrawObjMoveTo: return "DrawObjMoveTo";
  case DrawObjLineTo: return "DrawObjLineTo";
  case DrawObjTextBegin: return "DrawObjTextBegin";
  case DrawObjTextEnd: return "DrawObjTextEnd";
  default: {
    char buffer[16];
    // An unlisted code is shown as unpadded hex, such as 0xABC; ten characters and the null are
    // the most this writes.
    std::snprintf(buffer, sizeof buffer, "0x%X", static_cast<unsigned>(code));
    return buffer;
  }
  }
}

int32_t Event::RecordInt(size_t index) const { return IntAt(record, index); }

// Joins name, drawing code, arguments, fields and answer, leaving out what the event lacks: a
// palette entry reads "SoPaletteEntry 255 0 128", a drawing call "SoDrawObject DrawObjLineTo {x=5
// y=9}".
std::string Event::Line() const {
  std::string line = name;
  bool drawing = routine == SO_DRAW_OBJECT || routine == SO_DRAW_ATTR;
  if (drawing) {
    line += ' ';
    line += codeName;
  }
  for (size_t i = 0; i < args.size(); ++i) {
    line += ' ';
    line += PrintsArgumentInHex(*this, i) ? FormatValue(HexValue("", args[i])) : std::to_string(args[i]);
  }
  // The first field decides for all of them: if it has no name, the fields are printed as bare
  // values, so named and nameless fields should not be mixed in one event.
  bool positional = !fields.empty() && fields.front().name.empty();
  if (positional) {
    for (const Field &f : fields) {
      line += ' ';
      line += FormatValue(f);
    }
  } else if (!fields.empty()) {
    line += " {";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) line += ' ';
      line += fields[i].name;
      line += '=';
      line += FormatValue(fields[i]);
    }
    line += "}";
  } else if (drawing) {
    // Marks a drawing call that brought no data.
    line += " -";
  }
  // These two routines are the ones whose trampolines set an answer worth showing.
  if (routine == SO_BREAK || routine == SO_PATTERN_BITMAP) {
    line += " -> ";
    line += std::to_string(answer);
  }
  return line;
}

std::string Event::TraceLine(bool json, bool rowsAsLength) const {
  if (!rowsAsLength || routine != SO_SCAN_LINE) return json ? Json() : Line();
  // Works on a copy so that the event keeps its own fields. The length comes from the record, not
  // the fields, so it is right even when the row's bytes were not formatted.
  Event shown = *this;
  Field length;
  length.name = "length";
  length.value = static_cast<int64_t>(record.size());
  shown.fields = {length};
  return json ? shown.Json() : shown.Line();
}

// Follows the same choices as Line: nameless fields become a "data" array and named ones a
// "record" object, and neither key appears when there are no fields.
std::string Event::Json() const {
  std::string out = "{\"routine\":" + JsonQuoted(name) + ",\"id\":" + std::to_string(routine);
  if (routine == SO_DRAW_OBJECT || routine == SO_DRAW_ATTR) out += ",\"code\":" + JsonQuoted(codeName);
  out += ",\"args\":[";
  for (size_t i = 0; i < args.size(); ++i) {
    if (i) out += ',';
    out += std::to_string(args[i]);
  }
  out += "]";
  bool positional = !fields.empty() && fields.front().name.empty();
  if (positional) {
    out += ",\"data\":[";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ',';
      out += JsonValue(fields[i]);
    }
    out += "]";
  } else if (!fields.empty()) {
    out += ",\"record\":{";
    for (size_t i = 0; i < fields.size(); ++i) {
      if (i) out += ',';
      out += JsonQuoted(fields[i].name);
      out += ':';
      out += JsonValue(fields[i]);
    }
    out += "}";
  }
  if (routine == SO_BREAK || routine == SO_PATTERN_BITMAP) out += ",\"answer\":" + std::to_string(answer);
  return out + "}";
}

// Taking the number and entering the map happen under one lock, so two recorders made at once
// cannot share an identifier. The map holds this object's address, so the recorder must stay where
// it is for its whole life.
Recorder::Recorder() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  id_ = g_nextRecorderId++;
  g_registry[id_] = this;
}

Recorder::~Recorder() {
  std::lock_guard<std::mutex> hold(g_registryLock);
  g_registry.erase(id_);
  // Voids the remembered lookup of every thread, including those that point to other recorders;
  // they simply search the map again. Counting while the lock is held is what lets RecorderOf read
  // the count relaxed.
  g_removals.fetch_add(1, std::memory_order_release);
}

// Sets every routine of the table, then passes this recorder's identifier as user word 1, the
// value by which the trampolines find it again. The second user word is unused and set to 0.
void Recorder::Install(const FilterApi &api, PictInstance *instance) {
  for (const InstalledRoutine &r : kRoutines) api.SetSoRtn(r.id, r.routine, instance);
  api.SetUser(id_, 0, instance);
}

// Bytes in one row, rounded up to whole bytes: 10 pixels of 1 bit are 10 bits, (10 + 7) / 8 = 2
// bytes. Negative sizes count as 0, and the product is formed in 64 bits so that it cannot
// overflow. A row above 1 MiB gives 0, so such rows are recorded without their bytes.
size_t ScanLineBytesOf(const BitmapHeaderRecord &header) {
  int64_t width = header.width < 0 ? 0 : header.width;
  int64_t bits = header.bitsPerPixel < 0 ? 0 : header.bitsPerPixel;
  int64_t bytes = (width * bits + 7) / 8;
  return static_cast<size_t>(bytes > (1 << 20) ? 0 : bytes);
}

size_t Recorder::ScanLineBytes() const { return haveBitmapHeader ? ScanLineBytesOf(bitmapHeader) : 0; }

// Clears only what is counted per call. breakCount runs on, so a break script continues across
// calls.
void HostSink::StartCall() {
  endBreakStopped = false;
  breaksThisCall = 0;
  abortsThisCall = 0;
}

// The script answers first, by the break's index; then the rule, if one is set; else 1 for
// SO_BREAK_END and 0 for other kinds. With a script of three answers, breaks 0 to 2 use it and
// break 3 falls to the rule or the default. The count is not advanced here.
int32_t HostSink::AnswerBreak(int32_t kind) {
  uint64_t index = breakCount;
  int32_t answer;
  if (index < breakScript.size()) answer = breakScript[index];
  else if (breakRule) answer = breakRule(kind, index);
  else answer = kind == SO_BREAK_END ? 1 : 0;
  // Only the low 16 bits of the answer decide: 1 marks the end break as stopped, 0x10000 does not.
  if (kind == SO_BREAK_END && (answer & 0xFFFF) != 0) endBreakStopped = true;
  return answer;
}

// Uses up a sequence number although no event is made, so later events carry the same numbers as
// if every call had been delivered.
void Recorder::CountOnly(int32_t routine) {
  callCount++;
  sequence_++;
  if (routine == SO_ABORT) CountAbort();
}

Event &Recorder::ScanLineScratch() {
  // The empty name tells that the event has not been made yet; later rows reuse it.
  if (scanLine_.name.empty()) scanLine_ = Make(SO_SCAN_LINE, {});
  return scanLine_;
}

// Shows the event to the handler without storing it. The next row overwrites the same object, so a
// handler that needs the data later must copy it.
void Recorder::DeliverTransient(Event &event) {
  callCount++;
  event.sequence = sequence_++;
  event.readCall = readCall;
  if (onEvent) onEvent(event);
}

void Recorder::Deliver(Event &&event) {
  callCount++;
  event.sequence = sequence_++;
  event.readCall = readCall;
  // The counters and the bitmap header are brought up to date before the handler runs, so it sees
  // a state that includes this event.
  if (event.routine == SO_ABORT) {
    CountAbort();
  } else if (event.routine == SO_BREAK) {
    breakCount++;
    breaksThisCall++;
  } else if (event.routine == SO_BITMAP_HEADER && event.record.size() == sizeof bitmapHeader) {
    std::memcpy(&bitmapHeader, event.record.data(), sizeof bitmapHeader);
    haveBitmapHeader = true;
  }
  // The handler must come first: the move below may leave the event empty.
  if (onEvent) onEvent(event);
  if (keepEvents) events.push_back(std::move(event));
}

// Covers only events that were kept; calls that were merely counted or delivered as transient do
// not appear.
std::vector<std::string> Recorder::Lines() const {
  std::vector<std::string> lines;
  lines.reserve(events.size());
  for (const Event &e : events) lines.push_back(e.Line());
  return lines;
}

} // namespace pfhost
