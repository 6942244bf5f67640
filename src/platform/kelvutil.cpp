// The host's utility library: a small table of global options. A host sets
// them; the filter queries them.
#include "pictfilter/kelvutil.h"

#include <cstring>
#include <mutex>

namespace {

constexpr int kMaxOptions = 32;
constexpr uint32_t kMaxValueBytes = 16;

struct OptionSlot {
  bool used;
  int32_t option;
  uint32_t size;
  unsigned char value[kMaxValueBytes];
};

std::mutex g_lock;
OptionSlot g_options[kMaxOptions];

// The returned pointer goes into the shared table, so callers must already hold g_lock and keep it
// while they use the slot.
OptionSlot *FindSlot(int32_t option) {
  for (auto &slot : g_options)
    if (slot.used && slot.option == option) return &slot;
  return nullptr;
}

} // namespace

extern "C" {

int32_t KvQueryOption(int32_t option, void *answer, uint32_t *size) {
  if (!answer || !size) return 1;
  std::lock_guard<std::mutex> hold(g_lock);
  const OptionSlot *slot = FindSlot(option);
  // On entry *size is the room in answer; an unset option or a value too long for it returns 1
  // with both left untouched.
  if (!slot || slot->size > *size) return 1;
  std::memcpy(answer, slot->value, slot->size);
  *size = slot->size;
  return 0;
}

int32_t KvSetOption(int32_t option, const void *value, uint32_t size) {
  std::lock_guard<std::mutex> hold(g_lock);
  OptionSlot *slot = FindSlot(option);
  // A null value clears the option and frees its slot; clearing one that was never set also
  // succeeds.
  if (!value) {
    if (slot) slot->used = false;
    return 0;
  }
  // Checked before any slot is changed, so a refused value leaves the earlier one in force.
  if (size > kMaxValueBytes) return 1;
  if (!slot) {
    for (auto &candidate : g_options)
      if (!candidate.used) {
        slot = &candidate;
        break;
      }
    // With 32 options set, a new one is refused, but existing ones can still be changed.
    if (!slot) return 1;
  }
  slot->used = true;
  slot->option = option;
  slot->size = size;
  std::memcpy(slot->value, value, size);
  return 0;
}

int32_t KvSetOptionU32(int32_t option, uint32_t value) { return KvSetOption(option, &value, sizeof value); }

} // extern "C"
