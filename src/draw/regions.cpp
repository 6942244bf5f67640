// The region opcodes 0x80..0x84. By default they draw nothing: the region is
// read past by its size word, which counts itself. A host that asks for
// regions receives their area (region_area.cpp).
#include "draw/draw.h"
#include "reader/reader.h"

void OpRegion(PictInstance *inst) {
  if (HasExtension(inst, PF_EXT_REGIONS)) {
    DrawRegionArea(inst, State(inst).currentOpcode - 0x80);
    return;
  }
  uint16_t rgnSize = ReadWord(inst);
  // A size below 2 is smaller than its own size word: nothing more belongs
  // to the region, so nothing more is skipped.
  if (rgnSize > 2) SkipForward(inst, static_cast<uint32_t>(rgnSize) - 2);
}
