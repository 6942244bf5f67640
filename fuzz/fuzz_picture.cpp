// Fuzz target: the input, less its control trailer, read as a picture of
// each picture file ID in turn, with the bitmaps it announces.
#include "fuzz_target.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size) {
  hardening::Plan plan = hardening::SplitInput(data, size);
  for (int32_t fileId : {PF_FILE_PICT_V1, PF_FILE_PICT_V2, PF_FILE_PICT}) fuzzing::ReadAs(plan, fileId);
  return 0;
}
