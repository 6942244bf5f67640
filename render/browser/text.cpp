// The paint core's text functions (core/text.h) as the browser module has
// them, where there is neither fontconfig nor glibc's iconv: the face is the
// picture's own font name, which the canvas player asks the browser for
// with the faces that stand for it after it (web/src/text.mjs); Mac OS Roman
// is read from a table (as glibc's "MACINTOSH" converts it), and the Windows
// code pages by the browser's (or Node's) TextDecoder, whose tables the
// module need not carry. The generic family is the one rule of
// core/font_family.cpp.
#include <emscripten/emscripten.h>

#include <algorithm>
#include <cctype>
#include <string>

#include "core/text.h"

namespace pfrender {

namespace {


constexpr uint16_t kMacRomanHigh[128] = {
    0xc4,   0xc5,   0xc7,   0xc9,   0xd1,   0xd6,   0xdc,   0xe1,   0xe0,   0xe2,   0xe4,   0xe3,   0xe5,
    0xe7,   0xe9,   0xe8,   0xea,   0xeb,   0xed,   0xec,   0xee,   0xef,   0xf1,   0xf3,   0xf2,   0xf4,
    0xf6,   0xf5,   0xfa,   0xf9,   0xfb,   0xfc,   0x2020, 0xb0,   0xa2,   0xa3,   0xa7,   0x2022, 0xb6,
    0xdf,   0xae,   0xa9,   0x2122, 0xb4,   0xa8,   0x2260, 0xc6,   0xd8,   0x221e, 0xb1,   0x2264, 0x2265,
    0xa5,   0xb5,   0x2202, 0x2211, 0x220f, 0x3c0,  0x222b, 0xaa,   0xba,   0x3a9,  0xe6,   0xf8,   0xbf,
    0xa1,   0xac,   0x221a, 0x192,  0x2248, 0x394,  0xab,   0xbb,   0x2026, 0xa0,   0xc0,   0xc3,   0xd5,
    0x152,  0x153,  0x2013, 0x2014, 0x201c, 0x201d, 0x2018, 0x2019, 0xf7,   0x25ca, 0xff,   0x178,  0x2044,
    0x20ac, 0x2039, 0x203a, 0xfb01, 0xfb02, 0x2021, 0xb7,   0x201a, 0x201e, 0x2030, 0xc2,   0xca,   0xc1,
    0xcb,   0xc8,   0xcd,   0xce,   0xcf,   0xcc,   0xd3,   0xd4,   0xe01e, 0xd2,   0xda,   0xdb,   0xd9,
    0x131,  0x2c6,  0x2dc,  0xaf,   0x2d8,  0x2d9,  0x2da,  0xb8,   0x2dd,  0x2db,  0x2c7,
};

void AppendUtf8(std::string *out, uint32_t c) {
  if (c < 0x80) {
    *out += static_cast<char>(c);
  } else if (c < 0x800) {
    *out += static_cast<char>(0xC0 | c >> 6);
    *out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    *out += static_cast<char>(0xE0 | c >> 12);
    *out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

void AppendMacRoman(std::string *out, uint8_t byte) { AppendUtf8(out, byte < 0x80 ? byte : kMacRomanHigh[byte - 0x80]); }

// The two bytes of `code` in Windows code page `codePage`, as UTF-8 into
// out[0 .. size - 1]: its length; 0 when the page or the character is not
// known (-1 for a page the decoder does not know).
EM_JS(int, pw_decode_code_page, (int codePage, int code, char *out, int size), {
  const labels = { 874: 'windows-874', 932: 'shift_jis', 936: 'gbk', 949: 'euc-kr', 950: 'big5' };
  const label = labels[codePage] || (codePage >= 1250 && codePage <= 1258 ? 'windows-' + codePage : null);
  if (!label || typeof TextDecoder === 'undefined') return -1;
  let text;
  try {
    text = new TextDecoder(label, { fatal: true }).decode(new Uint8Array([code >> 8, code & 255]));
  } catch (e) {
    return e instanceof RangeError ? -1 : 0;
  }
  return stringToUTF8(text, out, size);
});

} // namespace

std::string FaceForFontName(const std::string &name) { return name.empty() ? FamilyForFontName(name) : name; }

std::string CharacterToUtf8(uint32_t code, uint32_t charSet) {
  std::string out;
  if (code > 0xFFFF) return out;
  if (code <= 0xFF) {
    AppendMacRoman(&out, static_cast<uint8_t>(code));
    return out;
  }
  uint32_t codePage = (charSet >> 16) & 0xFFF;
  if (codePage != 0) {
    char buffer[16];
    int n = pw_decode_code_page(static_cast<int>(codePage), static_cast<int>(code), buffer, sizeof buffer);
    if (n >= 0) return std::string(buffer, static_cast<size_t>(n));
  }
  AppendMacRoman(&out, static_cast<uint8_t>(code >> 8));
  AppendMacRoman(&out, static_cast<uint8_t>(code & 0xFF));
  return out;
}

} // namespace pfrender

// The conversion of one character, for the module's tests: the UTF-8 at
// pw_character_text, its length the answer.
namespace {
std::string lastCharacter;
}
extern "C" EMSCRIPTEN_KEEPALIVE uint32_t pw_character(uint32_t code, uint32_t charSet) {
  lastCharacter = pfrender::CharacterToUtf8(code, charSet);
  return static_cast<uint32_t>(lastCharacter.size());
}
extern "C" EMSCRIPTEN_KEEPALIVE const char *pw_character_text() { return lastCharacter.c_str(); }
