// The routine table by host version, the information queries, and the rules
// for installing host routines, through the loaded library.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstring>

#include "interface/instance.h"
#include "pictfilter/heap.h"
#include "interface/routines.h"
#include "support/filter_fixture.h"

namespace {

// A value that is neither null nor the address of a real routine. It may be stored and compared,
// but a slot that holds it must not be called.
PfRoutine Marker() { return reinterpret_cast<PfRoutine>(static_cast<uintptr_t>(0x5A5A5A5A)); }

// Each flag tells whether VwGetRtns writes that group of slots for the version. A group it does
// not write must keep what the caller had there, so a false flag is checked as strictly as a true
// one.
struct VersionCase {
  int32_t version;
  bool fillsBase;    // slots 0..17
  bool setsSlot18;
  bool clears19to22;
  bool clears23to33;
};

class RoutineTableByVersion : public ::testing::TestWithParam<VersionCase> {};

TEST_P(RoutineTableByVersion, FillsAndClearsTheRightSlots) {
  const VersionCase c = GetParam();
  auto getRtns = reinterpret_cast<VwGetRtnsFn>(dlsym(Filter()->library, "VwGetRtns"));
  ASSERT_NE(getRtns, nullptr);
  FilterRoutineTable table;
  // Filling the table with the marker first keeps three outcomes apart: a slot left alone, a slot
  // cleared to null and a slot given a routine.
  for (auto &slot : table.slot) slot = Marker();
  getRtns(&table, c.version);
  // The last two slots are cleared at each version tried, even at version 0, where the other slots
  // stay as they were.
  EXPECT_EQ(table.slot[34], nullptr);
  EXPECT_EQ(table.slot[35], nullptr);
  for (int i = 0; i <= 17; ++i) {
    if (!c.fillsBase) {
      EXPECT_EQ(table.slot[i], Marker()) << "slot " << i;
    } else if (i == 15 || i == 16) {
      EXPECT_EQ(table.slot[i], nullptr) << "slot " << i;
    } else {
      EXPECT_NE(table.slot[i], Marker()) << "slot " << i;
      EXPECT_NE(table.slot[i], nullptr) << "slot " << i;
    }
  }
  if (c.fillsBase) {
    // The addresses are looked up through the same library handle that filled the table. The
    // static build linked into this program has routines of the same names at other addresses,
    // which would not match.
    EXPECT_EQ(reinterpret_cast<void *>(table.slot[PF_SLOT_DUMMY]), dlsym(Filter()->library, "SODummy"));
    EXPECT_EQ(reinterpret_cast<void *>(table.slot[PF_SLOT_STREAM_OPEN]), dlsym(Filter()->library, "VwStreamOpen"));
    EXPECT_EQ(reinterpret_cast<void *>(table.slot[PF_SLOT_STREAM_CLOSE]),
              dlsym(Filter()->library, "VwStreamClose"));
  }
  if (c.setsSlot18)
    EXPECT_EQ(reinterpret_cast<void *>(table.slot[18]), dlsym(Filter()->library, "VwDoSpecial"));
  else
    EXPECT_EQ(table.slot[18], Marker());
  for (int i = 19; i <= 22; ++i) EXPECT_EQ(table.slot[i], c.clears19to22 ? nullptr : Marker()) << "slot " << i;
  for (int i = 23; i <= 33; ++i) EXPECT_EQ(table.slot[i], c.clears23to33 ? nullptr : Marker()) << "slot " << i;
}

// The versions sit on the steps: 18 fills the base slots, 19 adds slot 18, 23 clears 19 to 22, and
// 29 and 30 stand on the two sides of clearing 23 to 33. 0x10000 + 30 = 65566 must give the same
// table as 30.
INSTANTIATE_TEST_SUITE_P(Versions, RoutineTableByVersion,
                         ::testing::Values(VersionCase{0, false, false, false, false},
                                           VersionCase{18, true, false, false, false},
                                           VersionCase{19, true, true, false, false},
                                           VersionCase{23, true, true, true, false},
                                           VersionCase{29, true, true, true, false},
                                           VersionCase{30, true, true, true, true},
                                           VersionCase{0x10000 + 30, true, true, true, true}),
                         [](const auto &info) { return "Version" + std::to_string(info.param.version); });

struct InfoCase {
  int32_t code;
  std::vector<uint8_t> answer; // the bytes written, little-endian
};

class InformationQueries : public ::testing::TestWithParam<InfoCase> {};

TEST_P(InformationQueries, AnswerTheirConstants) {
  const InfoCase c = GetParam();
  uint8_t buffer[64];
  std::memset(buffer, 0xEE, sizeof buffer);
  ASSERT_EQ(Filter()->GetInfo(buffer, c.code), 1);
  // The length of the expected answer sets how many bytes are compared, and the byte right behind
  // it must still be 0xEE. Code 4, for example, writes 0x90 0x01, the 16-bit value 400, and leaves
  // buffer[2] alone.
  EXPECT_EQ(std::vector<uint8_t>(buffer, buffer + c.answer.size()), c.answer);
  EXPECT_EQ(buffer[c.answer.size()], 0xEE) << "wrote past its answer";
}

INSTANTIATE_TEST_SUITE_P(
    Codes, InformationQueries,
    ::testing::Values(InfoCase{1, {96, 0}}, InfoCase{2, {0x74, 0x05}}, InfoCase{3, {0, 0}}, InfoCase{4, {0x90, 0x01}},
                      InfoCase{5, {0xB8, 0x01}}, InfoCase{6, {4, 0}},
                      InfoCase{7, {0xE6, 0x05, 0xE2, 0x05, 0x8C, 0x13, 0x97, 0x13}}, InfoCase{10, {0, 0}},
                      InfoCase{11, {0, 0}}, InfoCase{12, {0x78, 0x56, 0x34, 0x12}}, InfoCase{13, {0, 0, 0, 0}}),
    [](const auto &info) { return "Code" + std::to_string(info.param.code); });

TEST(InformationQueries, BuildDateAndTimeHaveTheirLayout) {
  char date[32] = {};
  char time[32] = {};
  ASSERT_EQ(Filter()->GetInfo(date, 8), 1);
  ASSERT_EQ(Filter()->GetInfo(time, 9), 1);
  // Eleven characters with spaces at 3 and 6 is the shape of the compiler's __DATE__, and eight
  // with colons at 2 and 5 that of __TIME__. Only the shape can be checked, since the values
  // change with each build. A one-digit day is padded with a space at date[4], which is not looked
  // at.
  ASSERT_EQ(std::strlen(date), 11u);
  static const char *months[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun", "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  bool monthFound = false;
  for (const char *m : months) monthFound |= std::strncmp(date, m, 3) == 0;
  EXPECT_TRUE(monthFound) << date;
  EXPECT_EQ(date[3], ' ');
  EXPECT_EQ(date[6], ' ');
  ASSERT_EQ(std::strlen(time), 8u);
  EXPECT_EQ(time[2], ':');
  EXPECT_EQ(time[5], ':');
}

TEST(InformationQueries, UnknownCodesWriteNothing) {
  // 0 and 14 lie just outside the known codes 1 to 13. An unknown code must answer 0 and leave the
  // buffer as the caller had it.
  for (int32_t code : {0, 14, 100, -1}) {
    uint8_t buffer[16];
    std::memset(buffer, 0xEE, sizeof buffer);
    EXPECT_EQ(Filter()->GetInfo(buffer, code), 0) << code;
    for (uint8_t b : buffer) EXPECT_EQ(b, 0xEE) << code;
  }
}

// The slot rules, observed inside an instance of the static build.
class RoutineSlots : public ::testing::Test {
protected:
  void SetUp() override {
    inst = VwAllocProc();
    ASSERT_NE(inst, nullptr);
    ResetRoutineTable(inst);
  }
  void TearDown() override { VwFreeProc(inst); }
  // Returns a copy, so a list taken before a VwSetSoRtn call keeps the old table for comparison.
  std::vector<PfRoutine> Slots() const {
    return std::vector<PfRoutine>(inst->routines.slot, inst->routines.slot + kSoRoutineSlots);
  }
  PictInstance *inst = nullptr;
};

TEST_F(RoutineSlots, IdsWithoutASlotChangeNothing) {
  std::vector<PfRoutine> before = Slots();
  // 119 and 120 are gaps inside the ID range, 0 and 149 are its outer neighbours, and 0x10000 +
  // 119 has 119 in its low 16 bits. Likewise -1 and 0xFFFF both come down to 65535 there.
  for (int32_t id : {119, 120, 0, 149, -1, 0x10000 + 119, 0xFFFF})
    VwSetSoRtn(id, Marker(), inst);
  EXPECT_EQ(Slots(), before);
}

TEST_F(RoutineSlots, EachIdSetsItsOwnSlotOnly) {
  std::vector<PfRoutine> before = Slots();
  VwSetSoRtn(65537, Marker(), inst); // low 16 bits: routine 1
  std::vector<PfRoutine> after = Slots();
  int changed = 0;
  // Comparing the whole table, and not just the slot expected to change, also catches a write to a
  // second slot.
  for (int i = 0; i < kSoRoutineSlots; ++i) changed += before[i] != after[i];
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(inst->routines.slot[SlotOfRoutine(1)], Marker());
  // Slots do not follow the IDs by a fixed distance: ID 2 is 5 slots on, ID 121 is 8 slots on and
  // ID 148 is one slot back. Code that needs a slot has to go through SlotOfRoutine.
  EXPECT_EQ(SlotOfRoutine(1), 0);
  EXPECT_EQ(SlotOfRoutine(2), 7);
  EXPECT_EQ(SlotOfRoutine(27), 34);
  EXPECT_EQ(SlotOfRoutine(121), 129);
  EXPECT_EQ(SlotOfRoutine(148), 147);
}

TEST_F(RoutineSlots, EveryIdHasADistinctSlot) {
  std::vector<int> seen(kSoRoutineSlots, 0);
  for (int id = 1; id <= 148; ++id) {
    int slot = SlotOfRoutine(id);
    if (id == 119 || id == 120) {
      EXPECT_EQ(slot, -1);
      continue;
    }
    // This must stop the test rather than just report, because the slot is used as an index on the
    // next line and -1 would write in front of the vector.
    ASSERT_GE(slot, 0) << id;
    seen[slot]++;
  }
  int unused = 0;
  for (int count : seen) {
    EXPECT_LE(count, 1);
    unused += count == 0;
  }
  // 148 IDs less the two gaps make 146 slots in use. With two left over, the table has 148 slots,
  // and 147, the slot of ID 148, is the last.
  EXPECT_EQ(unused, 2); // the two slots no ID reaches
}

TEST_F(RoutineSlots, ANullRoutineIsTheEmptyRoutineAgain) {
  VwSetSoRtn(SO_BREAK, Marker(), inst);
  VwSetSoRtn(SO_BREAK, nullptr, inst);
  // Installing null does not store null: the slot gets the address of SODummy, which marks it as
  // empty. InstalledRoutine turns that mark back into null.
  EXPECT_EQ(inst->routines.slot[SlotOfRoutine(SO_BREAK)], &SODummy);
  // An empty slot is never called and answers 0.
  EXPECT_EQ(InstalledRoutine(inst, SO_BREAK), nullptr);
  EXPECT_EQ(SoBreak(inst, SO_BREAK_END), 0);
}

TEST_F(RoutineSlots, UserWordsComeLastInEveryCall) {
  // The routine has to be a plain function pointer, so the lambda can capture nothing and leaves
  // what it saw in a static array. The unary plus makes the conversion.
  static uint32_t seen[3];
  auto abortRoutine = +[](int32_t code, uint32_t u1, uint32_t u2) -> int32_t {
    seen[0] = static_cast<uint32_t>(code);
    seen[1] = u1;
    seen[2] = u2;
    return 0;
  };
  VwSetSoRtn(SO_ABORT, reinterpret_cast<PfRoutine>(abortRoutine), inst);
  VwSetUser(0xAAAA0001u, 0xBBBB0002u, inst);
  // The caller passes only the code. The two words kept by VwSetUser are added behind it on the
  // way to the host's routine.
  SoAbort(inst, 9);
  EXPECT_EQ(seen[0], 9u);
  EXPECT_EQ(seen[1], 0xAAAA0001u);
  EXPECT_EQ(seen[2], 0xBBBB0002u);
}

TEST(Instances, AllocZeroesAndFreeGivesBack) {
  // Other blocks may be live by now, so only the difference counts: an instance is exactly one
  // block.
  int64_t live = PfHeapLiveBlocks();
  PictInstance *inst = Filter()->AllocProc();
  ASSERT_NE(inst, nullptr);
  EXPECT_EQ(PfHeapLiveBlocks(), live + 1);
  uint8_t save[PF_SAVE_BLOCK_SIZE];
  // The filling makes sure that the zeros found below were copied from the new instance and were
  // not in the buffer before.
  std::memset(save, 0xEE, sizeof save);
  Filter()->GetData(save, inst);
  for (uint8_t b : save) EXPECT_EQ(b, 0);
  Filter()->FreeProc(inst);
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

TEST(Instances, DoSpecialAnswersZero) {
  auto doSpecial = reinterpret_cast<VwDoSpecialFn>(dlsym(Filter()->library, "VwDoSpecial"));
  ASSERT_NE(doSpecial, nullptr);
  EXPECT_EQ(doSpecial(), 0);
}

} // namespace
