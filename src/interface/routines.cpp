// The host's routine table: which slot each routine ID occupies.
#include "interface/routines.h"

#include <array>

namespace {

// Routine IDs in slot order; 0 marks the two slots that no ID reaches.
constexpr std::array<int16_t, kSoRoutineSlots> BuildSlotOrder() {
  std::array<int16_t, kSoRoutineSlots> order{};
  int n = 0;
  // Appends an inclusive run of IDs, so the order of the calls below is the slot layout: ID 1
  // takes slot 0, 138 and 139 take slots 1 and 2, and 2 to 26 take slots 7 to 31.
  auto add = [&](int from, int to) {
    for (int id = from; id <= to; ++id) order[n++] = static_cast<int16_t>(id);
  };
  add(1, 1);
  add(138, 139);
  add(129, 129);
  add(146, 146);
  add(131, 132);
  add(2, 26);
  add(135, 136);
  add(27, 30);
  add(113, 113);
  add(109, 112);
  add(31, 35);
  add(104, 104);
  add(36, 69);
  add(122, 122);
  add(70, 75);
  add(114, 114);
  add(76, 103);
  add(105, 108);
  add(115, 118);
  // Slots 127 and 128.
  order[n++] = 0;
  order[n++] = 0;
  add(121, 121);
  add(123, 128);
  add(130, 130);
  add(133, 134);
  add(137, 137);
  add(140, 140);
  add(143, 143);
  add(141, 142);
  add(144, 145);
  add(147, 148);
  // A wrong total yields an all-zero order, which leaves each ID at -1 and makes the static_assert
  // below stop the build.
  return n == kSoRoutineSlots ? order : std::array<int16_t, kSoRoutineSlots>{};
}

// Inverts the slot order at compile time. The extra element lets an ID index the array directly;
// entry 0 stays -1.
constexpr std::array<int16_t, SO_ROUTINE_ID_MAX + 1> BuildSlotOfId() {
  std::array<int16_t, SO_ROUTINE_ID_MAX + 1> slotOf{};
  for (auto &s : slotOf) s = -1;
  auto order = BuildSlotOrder();
  for (int slot = 0; slot < kSoRoutineSlots; ++slot)
    if (order[slot] != 0) slotOf[order[slot]] = static_cast<int16_t>(slot);
  return slotOf;
}

constexpr auto kSlotOfId = BuildSlotOfId();
static_assert(kSlotOfId[1] == 0 && kSlotOfId[138] == 1 && kSlotOfId[2] == 7 && kSlotOfId[148] == 147,
              "routine slot order");
static_assert(kSlotOfId[119] == -1 && kSlotOfId[120] == -1, "119 and 120 have no slot");

} // namespace

int SlotOfRoutine(int32_t routineId) {
  // Must precede the lookup, since callers may pass a negative ID.
  if (routineId < SO_ROUTINE_ID_MIN || routineId > SO_ROUTINE_ID_MAX) return -1;
  return kSlotOfId[routineId];
}

// Leaves slots 127 and 128 as they are.
void ResetRoutineTable(PictInstance *inst) {
  for (int id = SO_ROUTINE_ID_MIN; id <= SO_ROUTINE_ID_MAX; ++id) {
    int slot = SlotOfRoutine(id);
    if (slot >= 0) inst->routines.slot[slot] = &SODummy;
  }
}
