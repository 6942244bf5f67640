// The generic family that stands for a picture's font, by its name: one
// rule for every build of the paint core (the native one, with fontconfig,
// and the browser module's). It needs nothing of the system.
#include <algorithm>
#include <cctype>
#include <string>

#include "core/text.h"

namespace pfrender {

namespace {

bool Contains(const std::string &lowered, const char *word) { return lowered.find(word) != std::string::npos; }

} // namespace

const char *FamilyForFontName(const std::string &name) {
  std::string n = name;
  std::transform(n.begin(), n.end(), n.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  if (Contains(n, "symbol") || Contains(n, "dingbat") || Contains(n, "wingding") || n == "cairo" ||
      n == "mobile")
    return "symbol";
  if (Contains(n, "courier") || Contains(n, "monaco") || Contains(n, "mono") || Contains(n, "consol") ||
      Contains(n, "typewriter"))
    return "monospace";
  if (Contains(n, "times") || Contains(n, "new york") || n == "newyork" || Contains(n, "roman") ||
      Contains(n, "serif") || Contains(n, "garamond") || Contains(n, "palatino") || Contains(n, "bookman") ||
      Contains(n, "century") || Contains(n, "georgia") || Contains(n, "toronto") || Contains(n, "athens") ||
      Contains(n, "london") || Contains(n, "venice") || Contains(n, "baskerville") || Contains(n, "minion"))
    return Contains(n, "sans") ? "sans-serif" : "serif";
  return "sans-serif";
}

} // namespace pfrender
