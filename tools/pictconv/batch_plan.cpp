/*
 * Decides for each input whether to convert, skip or refuse it, touching the file system only
 * through the stat function in the options. A first pass collects the names and file identities of
 * the inputs; a second asks for each output name and tests it against them. The passes can't be
 * merged, because an output may collide with an input that stands later in the list. Entry i of
 * the plan belongs to input i, and refusal is tested before skipping.
 */
#include "batch_plan.h"

#include <unordered_map>
#include <unordered_set>

#include "tool_common.h"

namespace pictconv {

namespace {

// An inode number is unique only within its device, so both parts are needed to identify a file.
struct FileKey {
  dev_t device;
  ino_t inode;
  bool operator==(const FileKey &other) const { return device == other.device && inode == other.inode; }
};

struct FileKeyHash {
  size_t operator()(const FileKey &k) const {
    return std::hash<unsigned long long>()(static_cast<unsigned long long>(k.inode) * 1000003u ^
                                           static_cast<unsigned long long>(k.device));
  }
};

// Equal times don't count as newer, so such an output is converted again.
bool Newer(const struct stat &a, const struct stat &b) {
  if (a.st_mtim.tv_sec != b.st_mtim.tv_sec) return a.st_mtim.tv_sec > b.st_mtim.tv_sec;
  return a.st_mtim.tv_nsec > b.st_mtim.tv_nsec;
}

} // namespace

std::vector<PlannedInput> PlanBatch(const std::vector<std::string> &inputs,
                                    const std::function<std::string(const std::string &)> &outputFor,
                                    const PlanOptions &options) {
  return PlanBatchByIndex(inputs, [&](size_t i) { return outputFor(inputs[i]); }, options);
}

std::vector<PlannedInput> PlanBatchByIndex(const std::vector<std::string> &inputs,
                                           const std::function<std::string(size_t index)> &outputFor,
                                           const PlanOptions &options) {
  // Every input once: what it is, and the set of the files they are.
  std::vector<struct stat> inputInfo(inputs.size());
  std::vector<bool> inputKnown(inputs.size(), false);
  std::unordered_set<FileKey, FileKeyHash> inputFiles;
  std::unordered_set<std::string> inputNames;
  inputFiles.reserve(inputs.size());
  inputNames.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    // The insert runs for every input, but only a repeat directly after its twin reuses the
    // earlier result; one further down is looked up again.
    if (!inputNames.insert(inputs[i]).second && i > 0 && inputs[i] == inputs[i - 1]) {
      // The same input again (another of its pictures): known already.
      inputInfo[i] = inputInfo[i - 1];
      inputKnown[i] = inputKnown[i - 1];
      continue;
    }
    if (IsStandardStream(inputs[i])) continue;
    // When this fails the input stays unknown and is never skipped, yet its name is already in the
    // set and protects it from being an output.
    if (options.stat(inputs[i].c_str(), &inputInfo[i]) == 0) {
      inputKnown[i] = true;
      inputFiles.insert(FileKey{inputInfo[i].st_dev, inputInfo[i].st_ino});
    }
  }
  // Then every output once, in the inputs' order: the first input to claim
  // an output name keeps it.
  std::vector<PlannedInput> plan(inputs.size());
  std::unordered_map<std::string, size_t> outputs; // each output name, and the input that claimed it
  outputs.reserve(inputs.size());
  for (size_t i = 0; i < inputs.size(); ++i) {
    PlannedInput &p = plan[i];
    p.input = inputs[i];
    p.output = outputFor(i);
    // Standard output claims no name, so several inputs may share it.
    if (IsStandardStream(p.output)) continue;
    struct stat info {};
    bool exists = options.stat(p.output.c_str(), &info) == 0;
    // The name test works even for an input whose stat failed; the identity test catches another
    // spelling, such as ./a for a.
    if (inputNames.count(p.output) || (exists && inputFiles.count(FileKey{info.st_dev, info.st_ino}))) {
      p.action = PlanAction::kRefuse;
      p.reason = p.input + ": the output " + p.output + " is an input; not overwritten";
    } else if (auto claimed = outputs.emplace(p.output, i); !claimed.second) {
      p.action = PlanAction::kRefuse;
      // emplace leaves the existing entry alone, so this is the index of the first claimant.
      p.reason = p.input + ": another input already writes " + p.output + " (" + inputs[claimed.first->second] + ")";
    } else if (options.skipExisting && exists && inputKnown[i] && S_ISREG(info.st_mode) &&
               Newer(info, inputInfo[i])) {
      // The name was claimed above even though nothing will be written, so a later input with the
      // same output is still refused.
      p.action = PlanAction::kSkip;
      p.reason = "the output is newer than the input";
    }
  }
  return plan;
}

} // namespace pictconv
