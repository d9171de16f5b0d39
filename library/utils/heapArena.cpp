/*
 * Serves a heap from one contiguous region cut into blocks that lie end to end, each led by a
 * 16-byte header. Adding a block's size to its address gives the next block and subtracting
 * prevSize gives the one before, so no separate free list exists. heapArena_init must run first.
 * Allocation walks the blocks and splits a fit, and freeing merges both neighbours, so two free
 * blocks never stay side by side. Under AddressSanitizer the headers and unused bytes are
 * poisoned.
 */
#include "utils/heapArena.h"

#include <cstdint>
#include <cstring>

#include "hw_port.h"

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define HEAP_POISON(p, n) ASAN_POISON_MEMORY_REGION(p, n)
#define HEAP_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define HEAP_POISON(p, n) ((void)(p), (void)(n))
#define HEAP_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

#define HEAP_ASSERT(e) ((e) ? (void)0 : hw_assertFail(#e, __FILE__, __LINE__, __func__))

namespace {

// Every block starts with this header; sizes include it and are multiples of 16.
struct Header {
    uint32_t size;
    uint32_t prevSize; // 0 for the first block
    uint32_t request;  // bytes asked for (in use only)
    uint16_t used;
    uint16_t magic;
};
constexpr uint16_t kMagic = 0x4850; // "HP"
constexpr size_t kHdr = sizeof(Header);
constexpr size_t kMinBlock = 32;

uint8_t *regionStart; // as given: the host address of BaseOfHeap
uint8_t *arenaStart;  // the first block, 16-byte aligned
uint8_t *arenaEnd;

// Headers are poisoned between calls; these open and close one.
Header load(uint8_t *at) {
    Header h;
    HEAP_UNPOISON(at, kHdr);
    std::memcpy(&h, at, kHdr);
    HEAP_POISON(at, kHdr);
    return h;
}

void store(uint8_t *at, const Header &h) {
    HEAP_UNPOISON(at, kHdr);
    std::memcpy(at, &h, kHdr);
    HEAP_POISON(at, kHdr);
}

// At arenaEnd there is no following block, so nothing is written. Every change of a block's size
// must be passed on here, or a later free steps back to a wrong header.
void setPrevSize(uint8_t *at, uint32_t prevSize) {
    if (at >= arenaEnd)
        return;
    Header h = load(at);
    h.prevSize = prevSize;
    store(at, h);
}

uint8_t *checkedBlock(void *p) {
    uint8_t *at = static_cast<uint8_t *>(p) - kHdr;
    // The range is tested before the header is read, since p - 16 of a foreign pointer may not be
    // readable.
    HEAP_ASSERT(at >= arenaStart && at < arenaEnd && "heap block outside the heap");
    Header h = load(at);
    HEAP_ASSERT(h.magic == kMagic && h.used == 1 && "heap block not in use");
    return at;
}

// Mark [at, at + size) used for `request` bytes, splitting off the rest.
void *take(uint8_t *at, Header h, size_t need, size_t request) {
    // The caller guarantees h.size >= need. A rest under 32 bytes stays in the block: need 48
    // splits a block of 96 into 48 and 48, but takes one of 64 whole.
    if (h.size - need >= kMinBlock) {
        Header rest{uint32_t(h.size - need), uint32_t(need), 0, 0, kMagic};
        store(at + need, rest);
        // Must come before h.size shrinks, because at + h.size still has to reach the block behind
        // the rest.
        setPrevSize(at + h.size, rest.size);
        h.size = uint32_t(need);
    }
    h.used = 1;
    h.request = uint32_t(request);
    store(at, h);
    HEAP_UNPOISON(at + kHdr, request);
    return at + kHdr;
}

// Merge the free block at `at` with a free block that follows it.
void mergeNext(uint8_t *at) {
    Header h = load(at);
    uint8_t *nx = at + h.size;
    if (nx >= arenaEnd)
        return;
    Header n = load(nx);
    if (n.used)
        return;
    h.size += n.size;
    store(at, h);
    HEAP_POISON(nx, kHdr);
    setPrevSize(at + h.size, h.size);
}

// Header included, rounded up to 16: 20 bytes need 48, and 0 bytes need the minimum of 32. The
// limit keeps the sum within 32 bits; 0 means too large.
size_t blockNeed(size_t size) {
    if (size > 0xFFFF0000u)
        return 0;
    size_t need = (size + kHdr + 15) & ~size_t(15);
    return need < kMinBlock ? kMinBlock : need;
}

} // namespace

void heapArena_init(void *base, size_t bytes) {
    uintptr_t b = (reinterpret_cast<uintptr_t>(base) + 15) & ~uintptr_t(15);
    uintptr_t e = (reinterpret_cast<uintptr_t>(base) + bytes) & ~uintptr_t(15);
    if (bytes > 0xFFFF0000u)
        e = b + 0xFFFF0000u;
    regionStart = static_cast<uint8_t *>(base);
    arenaStart = reinterpret_cast<uint8_t *>(b);
    arenaEnd = reinterpret_cast<uint8_t *>(e);
    if (e - b < kMinBlock) {
        arenaEnd = arenaStart;
        return;
    }
    HEAP_POISON(arenaStart, size_t(e - b));
    // One free block spans the arena; its prevSize of 0 stops heapArena_free from looking further
    // back.
    store(arenaStart, Header{uint32_t(e - b), 0, 0, 0, kMagic});
}

// The region's own start, not the aligned first block: chip addresses count
// from BaseOfHeap, which need not be 16-byte aligned (the image's `end`).
const void *heapArena_base() {
    return regionStart;
}

void *heapArena_malloc(size_t size) {
    size_t need = blockNeed(size);
    if (!need)
        return nullptr;
    for (uint8_t *at = arenaStart; at < arenaEnd;) {
        Header h = load(at);
        if (!h.used && h.size >= need)
            return take(at, h, need, size);
        at += h.size;
    }
    return nullptr;
}

void *heapArena_calloc(size_t count, size_t size) {
    if (size && count > SIZE_MAX / size)
        return nullptr;
    void *p = heapArena_malloc(count * size);
    if (p)
        std::memset(p, 0, count * size);
    return p;
}

void heapArena_free(void *p) {
    if (!p)
        return;
    uint8_t *at = checkedBlock(p);
    Header h = load(at);
    h.used = 0;
    store(at, h);
    HEAP_POISON(at + kHdr, h.size - kHdr);
    // The next block is merged first, so the merge into the previous one then takes in both.
    // prevSize in the local copy is still right, as only the size of this block has changed.
    mergeNext(at);
    if (h.prevSize) {
        uint8_t *pv = at - h.prevSize;
        if (!load(pv).used)
            mergeNext(pv);
    }
}

void *heapArena_realloc(void *p, size_t size) {
    if (!p)
        return heapArena_malloc(size);
    if (size == 0) {
        heapArena_free(p);
        return nullptr;
    }
    uint8_t *at = checkedBlock(p);
    Header h = load(at);
    size_t need = blockNeed(size);
    if (!need)
        return nullptr;
    size_t old = h.request;
    // A shrinking block keeps its full size; only request changes, and no rest is split off.
    if (need <= h.size) {
        HEAP_UNPOISON(at + kHdr, size);
        if (size < h.size - kHdr)
            HEAP_POISON(at + kHdr + size, h.size - kHdr - size);
        h.request = uint32_t(size);
        store(at, h);
        return p;
    }
    uint8_t *nx = at + h.size;
    if (nx < arenaEnd) {
        Header n = load(nx);
        // Growing into a free neighbour leaves the contents where they are, so the returned
        // pointer equals p. take gives back what is not needed.
        if (!n.used && h.size + n.size >= need) {
            h.size += n.size;
            HEAP_POISON(nx, kHdr);
            setPrevSize(at + h.size, h.size);
            h.used = 0;
            void *q = take(at, h, need, size);
            return q;
        }
    }
    void *q = heapArena_malloc(size);
    // The old block is still valid and unchanged when no larger one is found.
    if (!q)
        return nullptr;
    std::memcpy(q, p, old < size ? old : size);
    heapArena_free(p);
    return q;
}

// Walks all blocks; the byte counts include the headers.
struct mallinfo heapArena_mallinfo() {
    struct mallinfo mi;
    std::memset(&mi, 0, sizeof mi);
    mi.arena = int(arenaEnd - arenaStart);
    for (uint8_t *at = arenaStart; at < arenaEnd;) {
        Header h = load(at);
        if (h.used) {
            mi.uordblks += int(h.size);
        } else {
            mi.fordblks += int(h.size);
            ++mi.ordblks;
        }
        at += h.size;
    }
    return mi;
}
