// Heap wrapper over the first-fit arena between the data and the stacks.
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <vector>

#include "../sim/simtest.h"
#include "utils/heapArena.h"

namespace {

// Every test starts from its own boot and relies on it for an empty arena and a zero maxAddress:
// some checks compare used() or the mark with 0 outright.
class Heap : public ::testing::Test {
  protected:
    void SetUp() override { simtest::boot(); }
    static int used() { return heapArena_mallinfo().uordblks; }
};

TEST_F(Heap, AlignedBlocksAreAlignedAndFreedWhole) {
    int before = used();
    // An alignment far above the block size, 4096 for 100 bytes, forces padding in front of the
    // block. That used() returns to its old value shows the padding is given back along with the
    // block.
    for (size_t align : {4u, 8u, 32u, 64u, 4096u}) {
        uint8_t *p = static_cast<uint8_t *>(aligned_malloc(100, align));
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % align, 0u) << align;
        std::memset(p, 0xA5, 100); // the whole block is usable
        EXPECT_GT(used(), before);
        aligned_free(p);
        EXPECT_EQ(used(), before) << align;
    }
    // A zero size or a zero alignment gives null instead of a block, and freeing null is accepted.
    EXPECT_EQ(aligned_malloc(0, 32), nullptr);
    EXPECT_EQ(aligned_malloc(16, 0), nullptr);
    aligned_free(nullptr);
    // Aligned blocks bypass the high-water mark.
    EXPECT_EQ(maxAddress, 0u);
}

TEST_F(Heap, HighWaterMarkKeepsThePeak) {
    void *big = mallocWrap(1 << 20);
    ASSERT_NE(big, nullptr);
    uint32_t peak = maxAddress;
    // The mark is the chip address just past the requested bytes, so a 1 MB block puts it at the
    // block's address plus 0x100000.
    EXPECT_EQ(peak, mallocWrap_chipAddress(big) + (1u << 20));
    EXPECT_GT(peak, BaseOfHeap);
    freeWrap(big);
    // After the big block is freed this one ends far below the old peak, so a mark that followed
    // the latest block would drop here.
    void *small = mallocWrap(64);
    EXPECT_EQ(maxAddress, peak);
    HeapInfo info = mallocWrap_getHeapInfo();
    EXPECT_EQ(info.heapSize, TopOfHeap - BaseOfHeap);
    EXPECT_EQ(info.maxAddress, peak);
    EXPECT_EQ(info.maxHeapAllocated, peak - BaseOfHeap);
    EXPECT_EQ(info.mallocInfo.arena, info.mallocInfo.uordblks + info.mallocInfo.fordblks);
    freeWrap(small);
}

// A block's chip address must lead back to the block, also where the heap
// region does not start on a 16-byte boundary (the image's `end` is only
// word aligned; a 32-bit host's allocator gives 8-byte aligned simulated RAM).
TEST_F(Heap, ChipAddressesCountFromTheRegionStart) {
    void *p = mallocWrap(64);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(hw_ramPtr(mallocWrap_chipAddress(p), 64), p);
    freeWrap(p);

    // The buffer itself is 16-byte aligned, so each skew is exactly the region start's distance
    // from a 16-byte boundary.
    alignas(16) static uint8_t region[4096];
    for (size_t skew : {4u, 8u, 12u}) {
        // The arena now describes the static buffer, which is why p had to be freed first. The
        // next SetUp has to bring the normal heap back.
        heapArena_init(region + skew, sizeof region - skew);
        EXPECT_EQ(heapArena_base(), region + skew) << skew;
        auto *q = static_cast<uint8_t *>(heapArena_malloc(32));
        ASSERT_NE(q, nullptr);
        // Blocks stay 16-byte aligned in memory even when the region is not. With skew 4 the
        // offset of q from the region start is therefore 12 more than a multiple of 16, and the
        // chip address must carry that remainder.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(q) % 16, 0u);
        // Chip address = BaseOfHeap + offset from the region start.
        EXPECT_EQ(mallocWrap_chipAddress(q), BaseOfHeap + uint32_t(q - (region + skew))) << skew;
        heapArena_free(q);
    }
}

TEST_F(Heap, FailedAllocationLeavesTheMarkAndReturnsNull) {
    void *p = mallocWrap(100);
    uint32_t mark = maxAddress;
    // One byte more than the whole heap region can never fit.
    EXPECT_EQ(mallocWrap(TopOfHeap - BaseOfHeap + 1), nullptr);
    // The product is 2^32, which wraps to 0 where size_t has 32 bits. Without an overflow check
    // that would pass as a zero-byte request and return a small block.
    EXPECT_EQ(callocWrap(0x10000, 0x10000), nullptr); // overflowing product
    EXPECT_EQ(reallocWrap(p, 0x7FFFFFFF), nullptr);   // old block kept, no reset
    EXPECT_EQ(maxAddress, mark);
    freeWrap(p);
}

TEST_F(Heap, CallocZeroesAndReallocKeepsContent) {
    uint8_t *a = static_cast<uint8_t *>(mallocWrap(40));
    // Dirties the memory before it is freed, so zeroes found later come from callocWrap and not
    // from untouched RAM.
    std::memset(a, 0x77, 40);
    freeWrap(a);
    uint8_t *z = static_cast<uint8_t *>(callocWrap(10, 4));
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(z[i], 0);
    for (int i = 0; i < 40; ++i)
        z[i] = uint8_t(i);
    // Occupies space after z so that z cannot simply grow where it is, which makes reallocWrap
    // copy the 40 bytes.
    uint8_t *blocker = static_cast<uint8_t *>(mallocWrap(16));
    uint8_t *g = static_cast<uint8_t *>(reallocWrap(z, 5000)); // must move
    ASSERT_NE(g, nullptr);
    for (int i = 0; i < 40; ++i)
        ASSERT_EQ(g[i], i);
    g = static_cast<uint8_t *>(reallocWrap(g, 8)); // shrink in place
    EXPECT_EQ(g[7], 7);
    freeWrap(g);
    freeWrap(blocker);
    EXPECT_EQ(used(), 0);
}

TEST_F(Heap, RandomAllocationsKeepTheArenaConsistent) {
    // The fixed seed repeats the same sequence of operations in every run, so a failure can be
    // reproduced.
    std::mt19937 rng(1234);
    std::vector<std::pair<uint8_t *, size_t>> live;
    for (int i = 0; i < 4000; ++i) {
        // 0 callocs, 1 mallocs and 2 frees or resizes, so about two operations in three add a
        // block.
        int op = int(rng() % 3);
        if (op < 2 || live.empty()) {
            size_t n = rng() % 3000;
            auto *p = static_cast<uint8_t *>(op ? mallocWrap(n) : callocWrap(1, n));
            // The live blocks stay well inside the arena: every request
            // succeeds, a zero-byte one included (it gets the smallest block).
            ASSERT_NE(p, nullptr) << n << " bytes";
            // Each block is filled with the low byte of its own size, so a write from a
            // neighbouring block shows up when it is checked.
            std::memset(p, int(n & 0xFF), n);
            live.emplace_back(p, n);
        } else {
            size_t k = rng() % live.size();
            auto [p, n] = live[k];
            for (size_t j = 0; j < n; ++j)
                ASSERT_EQ(p[j], uint8_t(n & 0xFF)) << "block corrupted";
            if (rng() % 2) {
                size_t m = rng() % 5000;
                auto *q = static_cast<uint8_t *>(reallocWrap(p, m));
                // Resizing to zero has already released p, so the entry is dropped without a
                // freeWrap, which would be a double free.
                if (m == 0) {
                    live.erase(live.begin() + long(k));
                    continue;
                }
                ASSERT_NE(q, nullptr);
                for (size_t j = 0; j < std::min(n, m); ++j)
                    ASSERT_EQ(q[j], uint8_t(n & 0xFF));
                std::memset(q, int(m & 0xFF), m);
                live[k] = {q, m};
            } else {
                freeWrap(p);
                live.erase(live.begin() + long(k));
            }
        }
    }
    struct mallinfo mi = heapArena_mallinfo();
    EXPECT_EQ(mi.arena, mi.uordblks + mi.fordblks);
    for (auto [p, n] : live)
        freeWrap(p);
    mi = heapArena_mallinfo();
    EXPECT_EQ(mi.uordblks, 0);
    // With nothing in use, a single free chunk proves that neighbours were joined in whatever
    // order they were freed.
    EXPECT_EQ(mi.ordblks, 1); // everything merged back
}

TEST_F(Heap, LowHeapWarningAppearsOnceUnderPressure) {
    // A big image leaves less than 2 MB of heap.
    SimConfig cfg;
    cfg.imageEnd = 0x50E00000;
    simtest::boot(cfg);
    // Drops what booting printed, since the whole output is compared below; a second copy of the
    // warning would fail too.
    sim_clearDebugOutput();
    mallocWrap_checkHeapSize();
    const std::string &out = sim_debugOutput();
    std::string expect =
        "Total Heap Space is Running Low! Size: " + std::to_string(TopOfHeap - BaseOfHeap) +
        ", Threshold 2097152\r\n";
    EXPECT_EQ(out, expect);
}

TEST_F(Heap, NoWarningWithTheNormalHeap) {
    sim_clearDebugOutput();
    mallocWrap_checkHeapSize();
    EXPECT_EQ(sim_debugOutput(), "");
    // 0x1FFFFF is one below the 2,097,152-byte threshold, so the normal heap is at least that
    // large.
    EXPECT_GT(TopOfHeap - BaseOfHeap, 0x1FFFFFu);
}

TEST_F(Heap, BadAlignmentIsFatal) {
    // 24 is no power of two: 24 & 23 is 16, not 0. The statement runs in a child process and
    // powers up its own machine there. The expected text includes the assert's position in
    // mallocWrap, so moving that assert means updating it here.
    EXPECT_EXIT(
        {
            SimConfig cfg;
            sim_powerOn(cfg);
            reset();
            aligned_malloc(100, 24);
        },
        ::testing::ExitedWithCode(simHaltWatchdog),
        "library/utils/mallocWrap:153: assert \\( \\(align & \\(align - 1\\)\\) == 0 \\) failed");
}

TEST_F(Heap, DoubleFreeAsserts) {
    void *p = mallocWrap(64);
    freeWrap(p);
    // The second free happens only in the death test's child process, so this process's heap sees
    // just the first one.
    EXPECT_DEATH(freeWrap(p), "heap block not in use");
}

} // namespace
