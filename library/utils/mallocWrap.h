// Heap wrapper: allocation that checks no block reaches into the supervisor
// stack, keeps a high-water mark, reports heap statistics and gives aligned
// blocks for DMA and cache-line work.
//
// Blocks from mallocWrap, callocWrap and reallocWrap go back with freeWrap
// (the standard free of this build); aligned blocks only with aligned_free.
#pragma once
#include <cstddef>
#include <cstdint>
#include <malloc.h>

typedef struct HeapInfo_ {
    uint32_t heapSize;         // TopOfHeap - BaseOfHeap
    uint32_t maxAddress;       // highest block end handed out
    uint32_t maxHeapAllocated; // maxAddress - BaseOfHeap
    struct mallinfo mallocInfo;
} HeapInfo;

// Highest end address (chip address space) of any wrapped block; 0 at start.
extern uint32_t maxAddress;

void *mallocWrap(size_t size);
void *callocWrap(size_t num, size_t size);
void *reallocWrap(void *p, size_t newSize);
void freeWrap(void *p);
void *aligned_malloc(size_t size, size_t align);
void aligned_free(void *p);
HeapInfo mallocWrap_getHeapInfo();
void mallocWrap_checkHeapSize();
void checkHeapUsage();

// Chip address of a heap block (for the high-water mark and the checks).
uint32_t mallocWrap_chipAddress(const void *p);

// Test hook: forget the high-water mark.
void mallocWrap_testReset();
