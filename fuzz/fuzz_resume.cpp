// Slow fuzz target: the input, less its control trailer, read as each file
// ID in turn and, for inputs of up to 4 KiB, read again from checkpoints
// along the way: every stretch must bring the calls of its first reading.
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hardening::Plan plan = hardening::SplitInput(data, size);
  for (int32_t fileId : {PF_FILE_PICT_V1, PF_FILE_PICT_V2, PF_FILE_PICT, PF_FILE_BITMAP}) {
    // An input past its bound on work is the fast targets' finding; the
    // resume check would only repeat it, slowly.
    if (fuzzing::ReadOnce(plan, fileId, hardening::kMaxEmbeds, hardening::kMaxReturns, 256)) fuzzing::CheckResume(plan, fileId);
  }
  return 0;
}
