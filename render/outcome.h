// The render library's outcomes: each failure carries its status from
// where it happens, and its message is worded here once.
#ifndef PICTFILTER_RENDER_OUTCOME_H
#define PICTFILTER_RENDER_OUTCOME_H

#include <cstdint>
#include <string>

#include "pfhost.h"
#include "pictfilter/pictrender.h"

namespace pfrender {

// The status of a reading through the filter: PICTRENDER_OK when it went
// through (to its end, or to the end of its data).
pictrender_status RunStatus(const pfhost::RunResult &result);

// Bytes as whole megabytes, rounded up: "17 MB".
std::string Megabytes(double bytes);

// The message of a render refused for its memory budget: "too large for the
// memory budget of B MB: WHAT needs N MB" and the detail after it.
std::string OverBudget(uint64_t budget, const std::string &what, double need, const std::string &detail = "");

// Why a page is not the whole picture: a bitmap whose data ends in the row
// after its `wholeRows` whole ones, a picture whose data ends (at `size`
// bytes) before the filter is done with it, and a reading stopped where a
// table of the filter could not grow (a picture without its end opcode is
// pfhost::kDataEndedEarly).
std::string CutBitmapReason(int32_t wholeRows, int32_t height);
std::string CutShortReason(uint64_t size);
extern const char kTableCannotGrow[];

// The message of a run that did not go through, naming the input.
inline std::string RunFailure(const std::string &name, const pfhost::RunResult &result) {
  return name + ": " + pfhost::RunFailureReason(result);
}

} // namespace pfrender

#endif
