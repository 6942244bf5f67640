// The heap stand-in and what the filter does when it refuses.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "pictfilter/heap.h"
#include "support/filter_fixture.h"

namespace {

TEST(Heap, TheNthRequestFailsAndOnlyThatOne) {
  HANDLE heap = GetProcessHeap();
  int64_t live = PfHeapLiveBlocks();
  PfHeapFailAt(2);
  void *first = HeapAlloc(heap, 0, 16);
  void *second = HeapAlloc(heap, 0, 16);
  void *third = HeapAlloc(heap, 0, 16);
  PfHeapFailAt(0);
  EXPECT_NE(first, nullptr);
  EXPECT_EQ(second, nullptr);
  EXPECT_NE(third, nullptr);
  EXPECT_EQ(PfHeapLiveBlocks(), live + 2);
  HeapFree(heap, 0, first);
  HeapFree(heap, 0, third);
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

TEST(Heap, ARefusedReallocationKeepsTheOldBlock) {
  HANDLE heap = GetProcessHeap();
  auto *block = static_cast<char *>(HeapAlloc(heap, 0, 8));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "pattern", 8);
  PfHeapFailAt(1);
  EXPECT_EQ(HeapReAlloc(heap, 0, block, 64), nullptr);
  EXPECT_STREQ(block, "pattern");
  auto *grown = static_cast<char *>(HeapReAlloc(heap, HEAP_ZERO_MEMORY, block, 64));
  ASSERT_NE(grown, nullptr);
  EXPECT_STREQ(grown, "pattern");
  for (int i = 8; i < 64; ++i) EXPECT_EQ(grown[i], 0);
  HeapFree(heap, 0, grown);
}

// A size whose block and header would wrap around the address space (as on
// 32-bit targets) is refused, not served as a small block.
TEST(Heap, RequestsBeyondTheAddressSpaceAreRefused) {
  HANDLE heap = GetProcessHeap();
  int64_t live = PfHeapLiveBlocks();
  for (size_t bytes : {SIZE_MAX, SIZE_MAX - 1, SIZE_MAX - 8}) {
    EXPECT_EQ(HeapAlloc(heap, 0, bytes), nullptr) << bytes;
    EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes), nullptr) << bytes;
  }
  auto *block = static_cast<char *>(HeapAlloc(heap, 0, 8));
  ASSERT_NE(block, nullptr);
  std::memcpy(block, "pattern", 8);
  EXPECT_EQ(HeapReAlloc(heap, 0, block, SIZE_MAX - 4), nullptr);
  EXPECT_STREQ(block, "pattern");
  HeapFree(heap, 0, block);
  EXPECT_EQ(PfHeapLiveBlocks(), live);
}

TEST(Heap, ZeroedAllocationsAreZero) {
  HANDLE heap = GetProcessHeap();
  auto *block = static_cast<unsigned char *>(HeapAlloc(heap, HEAP_ZERO_MEMORY, 300));
  ASSERT_NE(block, nullptr);
  for (int i = 0; i < 300; ++i) EXPECT_EQ(block[i], 0);
  HeapFree(heap, 0, block);
}

// The size bound, compared in 64 bits: ordinary sizes are granted on every
// target (where size_t is 32 bits too, the first allocation once failed),
// and where size_t can say more than 1 TiB, no more is granted by
// allocation or growth.
TEST(Heap, OrdinarySizesAreGrantedAndNoneBeyondATebibyte) {
  HANDLE heap = GetProcessHeap();
  for (size_t bytes : {size_t{1}, size_t{4096}, size_t{1} << 24}) {
    void *block = HeapAlloc(heap, HEAP_ZERO_MEMORY, bytes);
    EXPECT_NE(block, nullptr) << bytes << " bytes";
    void *grown = block ? HeapReAlloc(heap, 0, block, bytes * 2) : nullptr;
    EXPECT_NE(grown, nullptr) << bytes << " bytes doubled";
    HeapFree(heap, 0, grown ? grown : block);
  }
  if (sizeof(size_t) <= 4) return; // every size_t is below the bound
  const size_t beyond = static_cast<size_t>((uint64_t{1} << 40) + 1);
  uint64_t refusals = PfHeapRefusals();
  void *small = HeapAlloc(heap, 0, 16);
  ASSERT_NE(small, nullptr);
  EXPECT_EQ(HeapAlloc(heap, 0, beyond), nullptr);
  EXPECT_EQ(HeapAlloc(heap, HEAP_ZERO_MEMORY, beyond), nullptr);
  EXPECT_EQ(HeapReAlloc(heap, 0, small, beyond), nullptr);
  HeapFree(heap, 0, small);
  EXPECT_EQ(PfHeapRefusals(), refusals) << "a size refused is not a deliberate refusal";
}

// Every allocation of setting a document up, refused in turn: the entry points
// give their null results and nothing is left behind.
TEST(HeapExhaustion, SettingUpGivesNullResultsAndLeaksNothing) {
  auto api = Filter();
  ASSERT_TRUE(api);
  pfhost::MemoryFile file(std::vector<uint8_t>(64, 0));
  int64_t live = PfHeapLiveBlocks();
  // 1: the instance; 2: the reader record; 3: its buffer.
  for (uint64_t nth = 1; nth <= 4; ++nth) {
    PfHeapFailAt(nth);
    PictInstance *inst = api->AllocProc();
    ReaderHandle reader = reinterpret_cast<ReaderHandle>(static_cast<uintptr_t>(1));
    if (inst) api->LocalUp(file.file(), &reader, inst);
    PfHeapFailAt(0);
    if (nth == 1) {
      EXPECT_EQ(inst, nullptr);
    } else if (nth <= 3) {
      ASSERT_NE(inst, nullptr);
      EXPECT_EQ(reader, nullptr) << "refusal " << nth;
    } else {
      ASSERT_NE(inst, nullptr);
      EXPECT_NE(reader, nullptr);
    }
    if (inst && reader) api->LocalDown(reader, nullptr);
    if (inst) api->FreeProc(inst);
    EXPECT_EQ(PfHeapLiveBlocks(), live) << "refusal " << nth;
  }
}

TEST(HeapExhaustion, LocalDownHandsTheFileBack) {
  auto api = Filter();
  pfhost::MemoryFile file(std::vector<uint8_t>(8, 0));
  PictInstance *inst = api->AllocProc();
  ReaderHandle reader = nullptr;
  api->LocalUp(file.file(), &reader, inst);
  ASSERT_NE(reader, nullptr);
  HostFile *back = nullptr;
  api->LocalDown(reader, &back);
  EXPECT_EQ(back, file.file());
  api->FreeProc(inst);
}

} // namespace
