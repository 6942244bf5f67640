// What both fuzz targets share: the filter linked into the target itself
// (so that the fuzzer sees its coverage), driven through the host library,
// and the checks that turn a leak or runaway work into a finding.
#ifndef PICTFILTER_FUZZ_FUZZ_TARGET_H
#define PICTFILTER_FUZZ_FUZZ_TARGET_H

#include <cstdio>
#include <cstdlib>

#include "support/hardening_host.h"

namespace fuzzing {

inline std::shared_ptr<pfhost::FilterApi> LinkedFilter() {
  static std::shared_ptr<pfhost::FilterApi> api = [] {
    std::string error;
    auto bound = pfhost::BindFilter(&VwGetRtns, &error);
    if (!bound) {
      std::fprintf(stderr, "fuzz: %s\n", error.c_str());
      std::abort();
    }
    return bound;
  }();
  return api;
}

// Reads the input as `fileId` and stops the process on a leak or when the
// work went past its bound. PF_FUZZ_IGNORE_WORK=1 in the environment lets
// inputs past the bound pass (to look for other faults while one of that
// kind is known); a runaway read always stops the process.
inline void ReadAs(const hardening::Plan &plan, int32_t fileId) {
  static const bool ignoreWork = [] {
    const char *value = std::getenv("PF_FUZZ_IGNORE_WORK");
    return value && *value && *value != '0';
  }();
  hardening::ScriptedHost host(LinkedFilter(), plan);
  host.maxScanLines = 256;
  host.onRunaway = [](int32_t id, uint64_t work, uint64_t limit) {
    std::fprintf(stderr, "fuzz: file ID %d: %llu host calls and file operations without a break, bound %llu\n", id,
                 static_cast<unsigned long long>(work), static_cast<unsigned long long>(limit));
    std::abort();
  };
  hardening::Outcome out = host.Run(fileId);
  if (out.leakedBlocks != 0) {
    std::fprintf(stderr, "fuzz: file ID %d left %lld heap blocks behind\n", fileId,
                 static_cast<long long>(out.leakedBlocks));
    std::abort();
  }
  if (out.Exceeded() && !ignoreWork) {
    std::fprintf(stderr,
                 "fuzz: file ID %d: %llu host calls and %llu file operations for %zu bytes "
                 "(%llu returns); the bound is %llu\n",
                 fileId, static_cast<unsigned long long>(out.hostCalls),
                 static_cast<unsigned long long>(out.fileOps), plan.document.size(),
                 static_cast<unsigned long long>(out.returns), static_cast<unsigned long long>(out.workLimit));
    std::abort();
  }
}

} // namespace fuzzing

#endif // PICTFILTER_FUZZ_FUZZ_TARGET_H
