// The process heap: blocks from the C allocator behind a small header that
// keeps each block's size, so that a reallocation can zero what it adds.
#include "pictfilter/heap.h"

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

struct BlockHeader {
  size_t bytes;
  size_t pad; // keeps the payload 16-byte aligned
};

std::atomic<uint64_t> g_requests{0};
std::atomic<uint64_t> g_failAt{0}; // absolute request number that fails, 0 = none
std::atomic<int64_t> g_live{0};
std::atomic<uint64_t> g_refusals{0};
int g_heapToken = 0;

// Counts the request and says whether it is the one to refuse.
bool RefuseThisRequest() {
  uint64_t n = g_requests.fetch_add(1) + 1;
  uint64_t failAt = g_failAt.load();
  if (failAt != 0 && n == failAt) {
    g_refusals.fetch_add(1);
    return true;
  }
  return false;
}

BlockHeader *HeaderOf(void *block) { return static_cast<BlockHeader *>(block) - 1; }

} // namespace

extern "C" {

HANDLE GetProcessHeap(void) { return &g_heapToken; }

// A block of more than 2^40 bytes, or one whose header would not fit in the
// address space (on 32-bit targets), is refused.
static bool TooLarge(size_t bytes) {
  return static_cast<uint64_t>(bytes) > (uint64_t{1} << 40) || bytes > SIZE_MAX - sizeof(BlockHeader);
}

void *HeapAlloc(HANDLE, uint32_t flags, size_t bytes) {
  if (RefuseThisRequest() || TooLarge(bytes)) return nullptr;
  // A zeroed block comes from calloc: large ones then arrive as fresh zero
  // pages that cost nothing until they are touched.
  auto *header = static_cast<BlockHeader *>((flags & HEAP_ZERO_MEMORY) ? std::calloc(1, sizeof(BlockHeader) + bytes)
                                                                        : std::malloc(sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->bytes = bytes;
  void *block = header + 1;
  g_live.fetch_add(1);
  return block;
}

void *HeapReAlloc(HANDLE, uint32_t flags, void *block, size_t bytes) {
  if (!block) return nullptr;
  if (RefuseThisRequest() || TooLarge(bytes)) return nullptr;
  size_t oldBytes = HeaderOf(block)->bytes;
  auto *header = static_cast<BlockHeader *>(std::realloc(HeaderOf(block), sizeof(BlockHeader) + bytes));
  if (!header) return nullptr;
  header->bytes = bytes;
  void *grown = header + 1;
  if ((flags & HEAP_ZERO_MEMORY) && bytes > oldBytes)
    std::memset(static_cast<char *>(grown) + oldBytes, 0, bytes - oldBytes);
  return grown;
}

int32_t HeapFree(HANDLE, uint32_t, void *block) {
  if (!block) return 1;
  std::free(HeaderOf(block));
  g_live.fetch_sub(1);
  return 1;
}

void PfHeapFailAt(uint64_t nth) { g_failAt.store(nth == 0 ? 0 : g_requests.load() + nth); }

uint64_t PfHeapRequests(void) { return g_requests.load(); }

int64_t PfHeapLiveBlocks(void) { return g_live.load(); }

uint64_t PfHeapRefusals(void) { return g_refusals.load(); }

} // extern "C"
