// Fuzz target: the input, less its control trailer, read as one bitmap
// record (file ID 5015).
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hardening::Plan plan = hardening::SplitInput(data, size);
  fuzzing::ReadAs(plan, PF_FILE_BITMAP);
  return 0;
}
