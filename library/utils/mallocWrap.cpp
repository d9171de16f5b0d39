#include "utils/mallocWrap.h"

#include <cstdio>

#include "Norvane/log/log.h"
#include "common/start.h"
#include "utils/heapArena.h"
#include "utils/utility.h"

uint32_t maxAddress = 0;

namespace {

const char kFile[] = "library/utils/mallocWrap";

void raiseMark(const void *p, size_t size) {
    if (!p)
        return;
    uint32_t endAddr = uint32_t(mallocWrap_chipAddress(p) + size);
    if (endAddr > maxAddress)
        maxAddress = endAddr;
}

// The block end compared with the bottom of the supervisor stack, in the
// chip's address space. A failed allocation (null) has no end: a request
// larger than the stack's address must come back as null, not as a reset.
bool belowStack(const void *p, size_t size) {
    return !p || uint64_t(mallocWrap_chipAddress(p)) + size < uint64_t(BaseOfStack);
}

} // namespace

uint32_t mallocWrap_chipAddress(const void *p) {
    if (!p)
        return 0;
    const uint8_t *base = static_cast<const uint8_t *>(heapArena_base());
    return uint32_t(BaseOfHeap + uint32_t(static_cast<const uint8_t *>(p) - base));
}

void *mallocWrap(size_t size) {
    void *p = heapArena_malloc(size);
    if (!belowStack(p, size))
        log_assertionFailure("((uint8_t *)p + size) < BaseOfStack", kFile, 68, true);
    raiseMark(p, size);
    return p;
}

void *callocWrap(size_t num, size_t size) {
    void *p = heapArena_calloc(num, size);
    size_t total = p ? num * size : 0;
    if (!belowStack(p, total))
        log_assertionFailure("((uint8_t *)p + (num * size)) < BaseOfStack", kFile, 82, true);
    raiseMark(p, total);
    return p;
}

void *reallocWrap(void *old, size_t newSize) {
    void *p = heapArena_realloc(old, newSize);
    if (!belowStack(p, newSize))
        log_assertionFailure("((uint8_t *)p + newSize) < BaseOfStack", kFile, 96, true);
    raiseMark(p, newSize);
    return p;
}

void freeWrap(void *p) {
    heapArena_free(p);
}

void *aligned_malloc(size_t size, size_t align) {
    if ((align & (align - 1)) != 0)
        log_assertionFailure("(align & (align - 1)) == 0", kFile, 153, true);
    if (align == 0 || size == 0)
        return nullptr;
    // The word below the aligned block holds the underlying block's address;
    // on this host that word is pointer-sized, so the request grows by it.
    const size_t word = sizeof(void *);
    if (size > SIZE_MAX - align - 3 - word)
        return nullptr;
    uint8_t *block = static_cast<uint8_t *>(heapArena_malloc(size + align + 3 + word));
    if (!block)
        return nullptr;
    uintptr_t at = (reinterpret_cast<uintptr_t>(block) + word + align - 1) & ~uintptr_t(align - 1);
    void **slot = reinterpret_cast<void **>(at) - 1;
    *slot = block;
    return reinterpret_cast<void *>(at);
}

void aligned_free(void *p) {
    if (!p)
        return;
    heapArena_free(*(reinterpret_cast<void **>(p) - 1));
}

HeapInfo mallocWrap_getHeapInfo() {
    HeapInfo info{};
    info.heapSize = TopOfHeap - BaseOfHeap;
    info.maxAddress = maxAddress;
    info.maxHeapAllocated = maxAddress ? maxAddress - BaseOfHeap : 0;
    info.mallocInfo = heapArena_mallinfo();
    return info;
}

void mallocWrap_checkHeapSize() {
    HeapInfo info = mallocWrap_getHeapInfo();
    if (info.heapSize <= 0x1FFFFF) {
        char text[128];
        std::snprintf(text, sizeof text, "Total Heap Space is Running Low! Size: %lu, Threshold %d",
                      (unsigned long)info.heapSize, 2097152);
        utility_printStr(text);
    }
}

void checkHeapUsage() {}

void mallocWrap_testReset() {
    maxAddress = 0;
}
