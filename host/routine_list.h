// The host routines the host library installs, by ID and by the name each
// host sink gives its trampoline for it. A sink defines the trampolines and
// builds its table with PFHOST_ROUTINE_TABLE, so that every sink installs the
// same routines.
#ifndef PICTFILTER_HOST_ROUTINE_LIST_H
#define PICTFILTER_HOST_ROUTINE_LIST_H

#include "pictfilter/pictfilter.h"

namespace pfhost {

// Pairs numeric routine IDs with function pointers of one generic type, so that functions of
// different signatures can sit in a single array. The list macro drives everything: the table
// macro expands it with the entry macro, which turns each pair into an initializer and passes the
// function's address through the cast helper. The result is a plain constant array that a host can
// walk, handing each ID and pointer to VwSetSoRtn.
struct InstalledRoutine {
  // One of the SO_ IDs, between SO_ROUTINE_ID_MIN and SO_ROUTINE_ID_MAX. The IDs have gaps, so an
  // entry's place in the table is not its ID: index 3 holds ID 18.
  int32_t id;
  // Type-erased pointer; it must be cast back to the signature that belongs to the ID before it is
  // called.
  PfRoutine routine;
};

// Fn is deduced, so one helper serves every signature. The cast also drops all signature checking:
// a trampoline with the wrong parameters still compiles here, so it must match the So...Fn shape
// for its ID.
template <typename Fn> PfRoutine AsRoutine(Fn fn) { return reinterpret_cast<PfRoutine>(fn); }

} // namespace pfhost

// Adding a line here makes every scope that expands the table need a function of that name, or it
// fails to compile.
#define PFHOST_FOR_EACH_ROUTINE(X)                                                                                    \
  X(SO_TEXT_CHAR, TextChar)                                                                                            \
  X(SO_TEXT_SPECIAL, TextSpecial)                                                                                      \
  X(SO_BREAK, Break)                                                                                                   \
  X(SO_SECTION_KIND, SectionKind)                                                                                      \
  X(SO_ABORT, Abort)                                                                                                   \
  X(SO_BITMAP_HEADER, BitmapHeader)                                                                                    \
  X(SO_PALETTE_BEGIN, PaletteBegin)                                                                                    \
  X(SO_PALETTE_ENTRY, PaletteEntry)                                                                                    \
  X(SO_PALETTE_END, PaletteEnd)                                                                                        \
  X(SO_SCAN_LINE, ScanLine)                                                                                            \
  X(SO_TEXT_FONT, TextFont)                                                                                            \
  X(SO_FONT_TABLE_BEGIN, FontTableBegin)                                                                               \
  X(SO_FONT_TABLE_ENTRY, FontTableEntry)                                                                               \
  X(SO_DRAWING_HEADER, DrawingHeader)                                                                                  \
  X(SO_DRAW_OBJECT, DrawObject)                                                                                        \
  X(SO_DRAW_ATTR, DrawAttr)                                                                                            \
  X(SO_EMBED_HEADER, EmbedHeader)                                                                                      \
  X(SO_EMBED_BEGIN, EmbedBegin)                                                                                        \
  X(SO_EMBED_END, EmbedEnd)                                                                                            \
  X(SO_EMBED_PLACE, EmbedPlace)                                                                                        \
  X(SO_TEXT_CHAR_SET, TextCharSet)                                                                                     \
  X(SO_PATTERN_BITMAP, PatternBitmap)                                                                                  \
  X(SO_TEXT_PROPERTY, TextProperty)                                                                                    \
  X(SO_TEXT_ATTR, TextAttr)

// The trailing comma separates the entries and is legal after the last one. For example,
// X(SO_BREAK, Break) becomes {5, ::pfhost::AsRoutine(&Break)}, with Break looked up where the
// table is defined.
#define PFHOST_ROUTINE_ENTRY(id, trampoline) {id, ::pfhost::AsRoutine(&trampoline)},
// The table of every routine, from the trampolines of the enclosing scope.
#define PFHOST_ROUTINE_TABLE(name)                                                                                     \
  const ::pfhost::InstalledRoutine name[] = {PFHOST_FOR_EACH_ROUTINE(PFHOST_ROUTINE_ENTRY)}

#endif // PICTFILTER_HOST_ROUTINE_LIST_H
