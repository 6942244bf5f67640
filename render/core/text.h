// Text for the paint core: which face paints a Macintosh font, and the
// characters of a run as UTF-8.
#ifndef PICTFILTER_RENDER_CORE_TEXT_H
#define PICTFILTER_RENDER_CORE_TEXT_H

#include <cstdint>
#include <string>

namespace pfrender {

// The generic family that stands for a Macintosh font name: "serif",
// "sans-serif", "monospace" or "symbol".
const char *FamilyForFontName(const std::string &name);

// The family a Macintosh font name is painted with: the picture's own family
// when fontconfig has it or a face metric-compatible with it (Helvetica,
// Times, Courier, Palatino, Symbol, ...), for the screen fonts without such
// a face (Geneva, Chicago, Monaco, New York, ...) the printer font of about
// their measure, and else the generic family.
std::string FaceForFontName(const std::string &name);

// Converts one character of a text run to UTF-8: single-byte codes as Mac OS
// Roman, others from the Windows code page of `charSet` (bits 16..27; 0
// means Mac OS Roman). Empty when the code has no character.
std::string CharacterToUtf8(uint32_t code, uint32_t charSet);

} // namespace pfrender

#endif
