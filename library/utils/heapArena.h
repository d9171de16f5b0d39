// The standard allocator of this build: first fit over the heap region that
// the boot code lays out (from the end of the data to the supervisor stack).
// Blocks go back with heapArena_free (`freeWrap`).
#pragma once
#include <cstddef>
#include <malloc.h>

void heapArena_init(void *base, size_t bytes);
void *heapArena_malloc(size_t size);
void *heapArena_calloc(size_t count, size_t size);
void *heapArena_realloc(void *p, size_t size);
void heapArena_free(void *p);
// Arena size, free blocks, bytes in use and free (the mallinfo record).
struct mallinfo heapArena_mallinfo();
// Host address of the region start (to turn block pointers into chip addresses).
const void *heapArena_base();
