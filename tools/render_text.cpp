// Text for the painter: which installed family stands in for a Macintosh
// font, and the characters of a run as UTF-8 through iconv.
#include <iconv.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <string>

#include "render_painter.h"

namespace pfrender {

namespace {

// Matches bytes exactly, so the caller lower-cases the name first and each word is written in
// lower case.
bool Contains(const std::string &lowered, const char *word) { return lowered.find(word) != std::string::npos; }

// One converter per character set and thread; iconv descriptors are not to
// be shared between threads.
struct Converter {
  // This is the value iconv_open returns on failure, so the destructor closes only a descriptor
  // that was really opened.
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t ConverterFor(const std::string &charset) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> converters;
  auto &slot = converters[charset];
  // A failed open stays in the map too, so an unknown character set is tried once per thread and
  // not again for every character.
  if (!slot) {
    slot = std::make_unique<Converter>();
    slot->cd = iconv_open("UTF-8", charset.c_str());
  }
  return slot->cd;
}

} // namespace

const char *FamilyForFontName(const std::string &name) {
  std::string n = name;
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  // The first group that matches wins. "cairo" and "mobile" are compared whole, so a longer name
  // that merely contains one of them is not taken for a symbol font.
  if (Contains(n, "symbol") || Contains(n, "dingbat") || Contains(n, "wingding") || n == "cairo" ||
      n == "mobile")
    return "symbol";
  if (Contains(n, "courier") || Contains(n, "monaco") || Contains(n, "mono") || Contains(n, "consol") ||
      Contains(n, "typewriter"))
    return "monospace";
  // "MS Sans Serif" lands here through "serif"; the check for "sans" then sends it back to
  // sans-serif.
  if (Contains(n, "times") || Contains(n, "new york") || n == "newyork" || Contains(n, "roman") ||
      Contains(n, "serif") || Contains(n, "garamond") || Contains(n, "palatino") || Contains(n, "bookman") ||
      Contains(n, "century") || Contains(n, "georgia") || Contains(n, "toronto") || Contains(n, "athens") ||
      Contains(n, "london") || Contains(n, "venice") || Contains(n, "baskerville") || Contains(n, "minion"))
    return Contains(n, "sans") ? "sans-serif" : "serif";
  return "sans-serif";
}

std::string CharacterToUtf8(uint32_t code, uint32_t charSet) {
  // The code page is the low 12 bits of the upper half: 0x04E40000 gives 0x4E4, which is 1252, and
  // so "CP1252".
  uint32_t codePage = (charSet >> 16) & 0xFFF;
  std::string charset = codePage == 0 ? "MACINTOSH" : "CP" + std::to_string(codePage);
  char in[4];
  size_t inLength = 0;
  if (code > 0xFFFF) return {};
  // A code above 0xFF is a double-byte character, passed lead byte first: 0x82A0 becomes 82 A0.
  if (code > 0xFF) {
    in[inLength++] = static_cast<char>(code >> 8);
    in[inLength++] = static_cast<char>(code & 0xFF);
  } else {
    in[inLength++] = static_cast<char>(code);
  }
  iconv_t cd = ConverterFor(charset);
  if (cd == reinterpret_cast<iconv_t>(-1)) cd = ConverterFor("MACINTOSH");
  if (cd == reinterpret_cast<iconv_t>(-1)) return code < 0x80 ? std::string(1, static_cast<char>(code)) : "?";
  char out[16];
  char *inp = in;
  char *outp = out;
  size_t inLeft = inLength, outLeft = sizeof out;
  // The descriptor is reused between calls, so this puts it back in its initial state; otherwise a
  // shift state left by an earlier character could alter this one.
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  // An invalid or incomplete sequence yields an empty string, not a partial character.
  if (done == static_cast<size_t>(-1) || inLeft != 0) return {};
  return std::string(out, static_cast<size_t>(outp - out));
}

} // namespace pfrender
