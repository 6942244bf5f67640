// Checkpoints: the host copies the save block out and back in, and the reader
// position travels inside it.
#include <cstring>

#include "interface/instance.h"
#include "reader/reader.h"

extern "C" {

PF_EXPORT void VwGetData(void *buffer, PictInstance *instance) {
  std::memcpy(buffer, &instance->state.save, sizeof(SaveBlock));
}

PF_EXPORT void VwSetData(const void *buffer, PictInstance *instance) {
  std::memcpy(&instance->state.save, buffer, sizeof(SaveBlock));
}

PF_EXPORT int32_t VwStreamTell(ReaderHandle reader, PictInstance *instance) {
  instance->state.save.savedPosition = ReaderPosition(reader);
  return 0;
}

// The target is taken from the save block: the host restores the block first.
// A position inside the loaded buffer costs no host call; any other goes to
// the host, whose answer the next refill checks again.
//
// The end of a picture belongs to a position: a return to a checkpoint taken
// before the call that found the end reads on from there; one taken after it
// finds the picture ended still.
PF_EXPORT int32_t VwStreamSeek(ReaderHandle reader, PictInstance *instance) {
  PictState &state = instance->state;
  uint32_t target = state.save.savedPosition;
  SeekReader(reader, static_cast<int32_t>(target), PF_SEEK_SET);
  if (state.pictureEnded && (target < state.endedAt || target == state.endedCallStart)) state.pictureEnded = 0;
  return 0;
}

} // extern "C"
