// Names of parameterised cases made of their values, as GoogleTest allows
// them (letters, digits and '_'): a negative number reads "minus5".
#ifndef PICTFILTER_TESTS_SUPPORT_PARAM_NAMES_H
#define PICTFILTER_TESTS_SUPPORT_PARAM_NAMES_H

#include <cstdint>
#include <cstdio>
#include <string>

namespace paramnames {

inline std::string Number(int64_t v) { return v < 0 ? "minus" + std::to_string(-v) : std::to_string(v); }

inline std::string Hex(uint32_t v) {
  char buffer[16];
  std::snprintf(buffer, sizeof buffer, "0x%02X", v);
  return buffer;
}

} // namespace paramnames

#endif
