// Fast fuzz target: the input, less its control trailer, read once as the
// file ID the target is built for (PF_FUZZ_FILE_ID), with the scripted
// host's checkpoints and (up to two) returns; a picture's first embedded
// object is read as well. Leaks, runaway work and sanitizer reports are findings.
#include "fuzz_target.h"

#ifndef PF_FUZZ_FILE_ID
#error "build with -DPF_FUZZ_FILE_ID=<file ID>"
#endif

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hardening::Plan plan = hardening::SplitInput(data, size);
  // One embedded object, two returns and 16 rows reach the code that more of
  // them would repeat; the resume target reads further.
  fuzzing::ReadOnce(plan, PF_FUZZ_FILE_ID, 1, 2, 16);
  return 0;
}
