// The render library's outcomes and their wording.
#include "outcome.h"

#include <cmath>

namespace pfrender {

pictrender_status RunStatus(const pfhost::RunResult &result) {
  switch (result.end) {
  case pfhost::RunEnd::EndBreak:
  case pfhost::RunEnd::DataEnded: return PICTRENDER_OK;
  case pfhost::RunEnd::OpenRefused: return PICTRENDER_ERROR_NOT_PICTURE;
  case pfhost::RunEnd::NoMemory: return PICTRENDER_ERROR_NO_MEMORY;
  case pfhost::RunEnd::CallLimit: return PICTRENDER_ERROR_PICTURE;
  }
  return PICTRENDER_ERROR_PICTURE;
}

std::string Megabytes(double bytes) {
  return std::to_string(static_cast<long long>(std::ceil(bytes / (1 << 20)))) + " MB";
}

std::string OverBudget(uint64_t budget, const std::string &what, double need, const std::string &detail) {
  return "too large for the memory budget of " + Megabytes(static_cast<double>(budget)) + ": " + what + " needs " +
         Megabytes(need) + detail;
}

const char kTableCannotGrow[] = "out of memory: the reading stopped where a table of the picture could not grow";

std::string CutBitmapReason(int32_t wholeRows, int32_t height) {
  return "the data ends in the bitmap at row " + std::to_string(wholeRows + 1) + " of " + std::to_string(height);
}

std::string CutShortReason(uint64_t size) {
  // Each report is one read past the end, not one byte of the picture;
  // what is known is where the data ends.
  return "the picture is cut short: its data ends at byte " + std::to_string(size) +
         ", and the filter read past that end";
}

} // namespace pfrender
