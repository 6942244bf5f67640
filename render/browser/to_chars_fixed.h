// The fixed-point std::to_chars of doubles, which the C++ library of
// Debian 12's emscripten lacks: force-included into the SVG writer's
// translation unit in the browser module only (web/CMakeLists.txt). The
// module's printf is locale-independent, as to_chars is.
#ifndef PICTFILTER_RENDER_BROWSER_TO_CHARS_FIXED_H
#define PICTFILTER_RENDER_BROWSER_TO_CHARS_FIXED_H

#include <charconv>
#include <cstdio>

namespace std {
inline to_chars_result to_chars(char *first, char *last, double value, chars_format, int precision) {
  int n = snprintf(first, static_cast<size_t>(last - first), "%.*f", precision, value);
  if (n < 0 || n >= last - first) return {last, errc::value_too_large};
  return {first + n, errc()};
}
} // namespace std

#endif
