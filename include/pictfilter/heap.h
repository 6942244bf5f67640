/*
 * The process heap the filter takes all of its memory from. This platform has
 * no system heap of that shape, so a small library provides one: blocks come
 * from the C allocator, and a test may make the Nth allocation from now fail
 * and count the blocks still live.
 */
#ifndef PICTFILTER_HEAP_H
#define PICTFILTER_HEAP_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__GNUC__)
#define PF_HEAP_API __attribute__((visibility("default")))
#else
#define PF_HEAP_API
#endif

typedef void *HANDLE;

#define HEAP_ZERO_MEMORY 0x00000008u

/* The one heap of the process. */
PF_HEAP_API HANDLE GetProcessHeap(void);
/* A block of `bytes` bytes (zeroed with HEAP_ZERO_MEMORY), or null. */
PF_HEAP_API void *HeapAlloc(HANDLE heap, uint32_t flags, size_t bytes);
/* The block resized, its contents kept up to the smaller size; null when the
 * heap refuses, in which case the old block is still valid and still owned by
 * the caller. New bytes are zeroed with HEAP_ZERO_MEMORY. */
PF_HEAP_API void *HeapReAlloc(HANDLE heap, uint32_t flags, void *block, size_t bytes);
/* Gives the block back; a null block is accepted and does nothing. Returns
 * non-zero on success. */
PF_HEAP_API int32_t HeapFree(HANDLE heap, uint32_t flags, void *block);

/* Test control: make the nth allocation or reallocation from now fail
 * (1 = the next one); 0 turns failing off. */
PF_HEAP_API void PfHeapFailAt(uint64_t nth);
/* Allocations and reallocations asked for since the process started. */
PF_HEAP_API uint64_t PfHeapRequests(void);
/* Blocks taken and not yet given back. */
PF_HEAP_API int64_t PfHeapLiveBlocks(void);
/* How many requests were refused on purpose since the process started. */
PF_HEAP_API uint64_t PfHeapRefusals(void);

#ifdef __cplusplus
}
#endif

#endif /* PICTFILTER_HEAP_H */
