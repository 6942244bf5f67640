// Text for the paint core: which installed face paints a Macintosh font, and
// the characters of a run as UTF-8 through iconv.
#include <fontconfig/fontconfig.h>
#include <iconv.h>
#include <strings.h>

#include <algorithm>
#include <cctype>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/text.h"

namespace pfrender {

namespace {


// One converter per character set and thread; iconv descriptors are not to
// be shared between threads.
struct Converter {
  iconv_t cd = reinterpret_cast<iconv_t>(-1);
  ~Converter() {
    if (cd != reinterpret_cast<iconv_t>(-1)) iconv_close(cd);
  }
};

iconv_t ConverterFor(const std::string &charset) {
  thread_local std::map<std::string, std::unique_ptr<Converter>> converters;
  auto &slot = converters[charset];
  if (!slot) {
    slot = std::make_unique<Converter>();
    slot->cd = iconv_open("UTF-8", charset.c_str());
  }
  return slot->cd;
}

// The Macintosh screen fonts that have no metric-compatible face of their
// own, and the printer font of about the same measure that stands in for
// them; also the short names of the printer fonts in Macintosh menus.
struct StandIn {
  const char *name;
  const char *family;
};
constexpr StandIn kStandIns[] = {
    {"geneva", "Helvetica"},          {"chicago", "Helvetica"},      {"charcoal", "Helvetica"},
    {"applfont", "Helvetica"},        {"san francisco", "Helvetica"}, {"los angeles", "Helvetica"},
    {"lucida grande", "Helvetica"},   {"monaco", "Courier"},         {"new york", "Times"},
    {"newyork", "Times"},             {"toronto", "Times"},          {"athens", "Times"},
    {"london", "Times"},              {"venice", "Zapf Chancery"},   {"cairo", "Zapf Dingbats"},
    {"mobile", "Zapf Dingbats"},      {"new century schlbk", "New Century Schoolbook"},
    {"newcenturyschlbk", "New Century Schoolbook"},                   {"zapfdingbats", "Zapf Dingbats"},
};

const char *StandInFor(const std::string &lowered) {
  for (const StandIn &s : kStandIns)
    if (lowered == s.name) return s.family;
  return nullptr;
}

// The first family of the face fontconfig chooses for a request.
std::string MatchedFamily(const std::string &family) {
  std::string answer;
  FcPattern *pattern = FcPatternCreate();
  if (!pattern) return answer;
  FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8 *>(family.c_str()));
  FcConfigSubstitute(nullptr, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern *match = FcFontMatch(nullptr, pattern, &result);
  FcChar8 *got = nullptr;
  if (match && FcPatternGetString(match, FC_FAMILY, 0, &got) == FcResultMatch)
    answer = reinterpret_cast<const char *>(got);
  if (match) FcPatternDestroy(match);
  FcPatternDestroy(pattern);
  return answer;
}

// The family fontconfig chooses for `family` when it chooses it for that
// family: the family itself, or a face fontconfig knows to stand for it
// (its aliases, such as the metric-compatible faces of the printer fonts).
// Empty when the choice is only what a generic family would give, as for
// every name fontconfig does not know.
std::string OwnMatch(const std::string &family) {
  std::string matched = MatchedFamily(family);
  if (matched.empty() || strcasecmp(matched.c_str(), family.c_str()) == 0) return matched;
  for (const char *generic : {"sans-serif", "serif", "monospace"})
    if (strcasecmp(matched.c_str(), MatchedFamily(generic).c_str()) == 0) return {};
  return matched;
}

} // namespace

std::string FaceForFontName(const std::string &name) {
  static std::mutex mutex;
  static std::map<std::string, std::string> known;
  std::lock_guard<std::mutex> lock(mutex);
  auto found = known.find(name);
  if (found != known.end()) return found->second;
  std::string lowered = name;
  std::transform(lowered.begin(), lowered.end(), lowered.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  std::string face;
  if (!name.empty()) face = OwnMatch(name);
  if (face.empty())
    if (const char *standIn = StandInFor(lowered)) face = OwnMatch(standIn);
  if (face.empty()) face = FamilyForFontName(name);
  known[name] = face;
  return face;
}

std::string CharacterToUtf8(uint32_t code, uint32_t charSet) {
  uint32_t codePage = (charSet >> 16) & 0xFFF;
  std::string charset = codePage == 0 ? "MACINTOSH" : "CP" + std::to_string(codePage);
  char in[4];
  size_t inLength = 0;
  if (code > 0xFFFF) return {};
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
  iconv(cd, nullptr, nullptr, nullptr, nullptr);
  size_t done = iconv(cd, &inp, &inLeft, &outp, &outLeft);
  if (done == static_cast<size_t>(-1) || inLeft != 0) return {};
  return std::string(out, static_cast<size_t>(outp - out));
}

} // namespace pfrender
