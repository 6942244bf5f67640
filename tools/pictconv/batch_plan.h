// Planning a batch of pictconv render: each input's output, and which
// inputs are refused or skipped before anything is converted.
//
// A plan costs one stat of each input and one of each output, whatever the
// number of inputs: an output is an input when its (device, inode) pair is
// one of the inputs' (so hard and symbolic links to an input are caught),
// and two inputs clash when they would write the same output name.
#ifndef PICTFILTER_TOOLS_PICTCONV_BATCH_PLAN_H
#define PICTFILTER_TOOLS_PICTCONV_BATCH_PLAN_H

#include <sys/stat.h>

#include <functional>
#include <string>
#include <vector>

namespace pictconv {

enum class PlanAction { kConvert, kSkip, kRefuse };

struct PlannedInput {
  std::string input;
  std::string output;
  PlanAction action = PlanAction::kConvert;
  std::string reason; // for kRefuse: "INPUT: why"; for kSkip: why
};

struct PlanOptions {
  // Keep an output that is newer than its input (a regular file).
  bool skipExisting = false;
  // stat(2), or a stand-in that counts its calls.
  std::function<int(const char *path, struct stat *info)> stat = ::stat;
};

// The plan of `inputs` in their order; `outputFor` names an input's output
// ("-" for standard output, which is never checked).
std::vector<PlannedInput> PlanBatch(const std::vector<std::string> &inputs,
                                    const std::function<std::string(const std::string &)> &outputFor,
                                    const PlanOptions &options);
// The same with `outputFor` given each input's index: one input may stand
// in the list more than once (a container's pictures), each time with an
// output of its own.
std::vector<PlannedInput> PlanBatchByIndex(const std::vector<std::string> &inputs,
                                           const std::function<std::string(size_t index)> &outputFor,
                                           const PlanOptions &options);

} // namespace pictconv

#endif
