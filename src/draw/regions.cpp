// The region opcodes 0x80..0x84 draw nothing: the region is read past by its
// size word, which counts itself.
#include "draw/draw.h"
#include "reader/reader.h"

void OpRegion(PictInstance *inst) {
  uint16_t rgnSize = ReadWord(inst);
  // A size below 2 is smaller than its own size word: nothing more belongs
  // to the region, so nothing more is skipped.
  if (rgnSize > 2) SkipForward(inst, static_cast<uint32_t>(rgnSize) - 2);
}
