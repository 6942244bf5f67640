// What the fuzz targets share: the filter linked into the target itself (so
// that the fuzzer sees its coverage), driven through the host library, and
// the checks that turn a leak, runaway work or a broken resume into a
// finding.
#ifndef PICTFILTER_FUZZ_FUZZ_TARGET_H
#define PICTFILTER_FUZZ_FUZZ_TARGET_H

#include <cstdio>
#include <cstdlib>

#include "support/hardening_host.h"
#include "support/resume_check.h"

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

inline bool Flag(const char *name) {
  const char *value = std::getenv(name);
  return value && *value && *value != '0';
}

// Reads the input as `fileId` with the scripted host (its checkpoints,
// returns and break answers come from the control trailer), opening at most
// `maxEmbeds` of the embedded objects a picture announces, going back at
// most `maxReturns` times and reading no document past `maxScanLines` scan
// lines, and stops the process on a leak or when the work went past its
// bound.
// PF_FUZZ_IGNORE_WORK=1 in the environment lets inputs past the bound pass;
// a runaway read always stops the process. True when the work kept within
// its bound.
inline bool ReadOnce(const hardening::Plan &plan, int32_t fileId, uint64_t maxEmbeds, uint64_t maxReturns,
                     uint64_t maxScanLines) {
  static const bool ignoreWork = Flag("PF_FUZZ_IGNORE_WORK");
  hardening::ScriptedHost host(LinkedFilter(), plan);
  host.maxScanLines = maxScanLines;
  host.maxEmbeds = maxEmbeds;
  for (int32_t routine : {SO_ABORT, SO_PALETTE_ENTRY, SO_TEXT_CHAR}) host.countOnly.set(static_cast<size_t>(routine));
  host.maxReturns = maxReturns;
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
  return !out.Exceeded();
}

// For inputs of up to 4 KiB: stops the process on a stretch read again
// after going back to a checkpoint that does not bring the calls of its
// first reading (tests/support/resume_check.h). PF_FUZZ_AVOID_FONT_ENTRIES=1
// keeps the check from going back across a font the picture names (to look
// for other faults while one of that kind is known).
inline void CheckResume(const hardening::Plan &plan, int32_t fileId) {
  static const bool avoidFontEntries = Flag("PF_FUZZ_AVOID_FONT_ENTRIES");
  if (plan.document.size() > 4096) return;
  static const uint32_t kChunks[4] = {0, 1, 7, 300};
  resume::FileKnobs knobs{kChunks[plan.knobs & 0x03], (plan.knobs & 0x04) == 0, (plan.knobs & 0x08) ? 1u : 2u};
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, hardening::ExtensionsOf(plan));
  resume::Result r = resume::Check(LinkedFilter(), plan.document, fileId, knobs, 48, avoidFontEntries);
  KvSetOptionU32(KV_OPTION_EXTENDED_DRAWING, 0);
  if (!r.fault.empty()) {
    std::fprintf(stderr, "fuzz: file ID %d: resume invariance broken: %s\n", fileId, r.fault.c_str());
    std::abort();
  }
}

} // namespace fuzzing

#endif // PICTFILTER_FUZZ_FUZZ_TARGET_H
