// Ring buffers: record transfers, partial transfers, wrap-around reads and
// searches, and the interrupt mask around each operation.
#include <gtest/gtest.h>

#include <cstring>
#include <deque>
#include <random>
#include <string>

#include "../sim/simtest.h"
#include "common/os/osCommon.h"
#include "rt/rtCircBuf.h"

namespace {

// The ring lives in the fixture's own 16-byte store, and init() sets how much of it a test uses,
// so n may be at most 16. getAll() empties the ring in one read, as its 64-byte buffer is larger
// than store.
class CircBuf : public ::testing::Test {
  protected:
    void SetUp() override {
        simtest::boot();
        hw_setCpsr(HW_MODE_SVC); // task level, interrupts open
    }
    uint8_t store[16];
    RTCircBuf cb;
    void init(uint32_t n) { rtCircBufInit(&cb, store, n); }
    std::string getAll() {
        char out[64] = {};
        uint32_t n = rtCircBufGet(&cb, out, sizeof out);
        return std::string(out, n);
    }
};

TEST_F(CircBuf, RecordsOf24BytesFillA3072ByteQueue) {
    static uint8_t queue[3072];
    RTCircBuf q;
    rtCircBufInit(&q, queue, sizeof queue);
    uint8_t rec[24];
    // 128 records of 24 bytes are exactly 3072, so the whole array is usable and no byte is kept
    // back to tell full from empty.
    for (int i = 0; i < 128; ++i) {
        std::memset(rec, i, sizeof rec);
        ASSERT_EQ(rtCircBufPutAll(&q, rec, 24), 1) << i;
    }
    EXPECT_EQ(rtCircBufIsFull(&q), 1);
    EXPECT_EQ(rtCircBufCount(&q), 3072u);
    EXPECT_EQ(rtCircBufPutAll(&q, rec, 24), 0);
    EXPECT_EQ(rtCircBufCount(&q), 3072u);
    ASSERT_EQ(rtCircBufGetAll(&q, rec, 24), 1);
    EXPECT_EQ(rec[0], 0);
    // rec now holds record 0, just read back, so a second copy of it goes in behind record 127 and
    // must be the last one out.
    EXPECT_EQ(rtCircBufPutAll(&q, rec, 24), 1);
    // Records come out whole and in order, across the wrap.
    for (int i = 1; i < 128; ++i) {
        ASSERT_EQ(rtCircBufGetAll(&q, rec, 24), 1);
        ASSERT_EQ(rec[23], i);
    }
    ASSERT_EQ(rtCircBufGetAll(&q, rec, 24), 1);
    EXPECT_EQ(rec[0], 0);
    EXPECT_EQ(rtCircBufGetAll(&q, rec, 24), 0);
    EXPECT_EQ(rtCircBufIsEmpty(&q), 1);
}

TEST_F(CircBuf, PartialPutAndAllOrNothingPut) {
    init(10);
    EXPECT_EQ(rtCircBufPut(&cb, "abcdef", 6), 6u);
    EXPECT_EQ(rtCircBufFreeCount(&cb), 4u);
    // Ten bytes do not fit in the 4 free ones, so PutAll stores nothing, while the plain Put below
    // takes the first 4, "0123".
    EXPECT_EQ(rtCircBufPutAll(&cb, "0123456789", 10), 0);
    EXPECT_EQ(rtCircBufCount(&cb), 6u);
    EXPECT_EQ(rtCircBufPut(&cb, "0123456789", 10), 4u);
    EXPECT_EQ(rtCircBufIsFull(&cb), 1);
    EXPECT_EQ(rtCircBufPut(&cb, "x", 1), 0u);
    EXPECT_EQ(rtCircBufPut(&cb, "x", 0), 0u);
    EXPECT_EQ(getAll(), "abcdef0123");
    EXPECT_EQ(rtCircBufIsEmpty(&cb), 1);
    // After empty, writing restarts at the array start.
    EXPECT_EQ(rtCircBufPut(&cb, "Z", 1), 1u);
    EXPECT_EQ(store[0], 'Z');
    EXPECT_EQ(rtCircBufGetAll(&cb, nullptr, 2), 0);
}

TEST_F(CircBuf, GetWithoutDestinationDiscards) {
    init(8);
    rtCircBufPut(&cb, "hello", 5);
    // A null destination still consumes data: 3 of the 5 bytes are dropped and "lo" remains.
    EXPECT_EQ(rtCircBufGet(&cb, nullptr, 3), 3u);
    EXPECT_EQ(getAll(), "lo");
    EXPECT_EQ(rtCircBufGet(&cb, nullptr, 3), 0u);
}

TEST_F(CircBuf, PeekFindAndContainsAcrossTheWrap) {
    init(8);
    rtCircBufPut(&cb, "123456", 6);
    rtCircBufGet(&cb, nullptr, 5); // head at index 5
    rtCircBufPut(&cb, "abcde", 5); // stored "6abcde", wrapping after "6ab"
    ASSERT_EQ(rtCircBufCount(&cb), 6u);
    char out[8] = {};
    EXPECT_EQ(rtCircBufPeek(&cb, out, 6, 0), 6u);
    EXPECT_EQ(std::string(out, 6), "6abcde");
    // Offset past the array end reads from the wrapped position.
    EXPECT_EQ(rtCircBufPeek(&cb, out, 2, 3), 2u);
    EXPECT_EQ(std::string(out, 2), "cd");
    // Unlike Get, Peek does not shorten the request: it copies all the bytes or none.
    EXPECT_EQ(rtCircBufPeek(&cb, out, 3, 4), 0u); // only 2 after offset 4
    EXPECT_EQ(rtCircBufCount(&cb), 6u);           // nothing removed
    uint32_t idx = 99;
    EXPECT_EQ(rtCircBufFindChar(&cb, 'd', &idx), 1);
    // The index counts from the head, not from the array start: 'd' is the fifth byte of "6abcde"
    // although it is stored at array index 1.
    EXPECT_EQ(idx, 4u);
    EXPECT_EQ(rtCircBufFindChar(&cb, '6', &idx), 1);
    EXPECT_EQ(idx, 0u);
    EXPECT_EQ(rtCircBufFindChar(&cb, 'z', &idx), 0);
    EXPECT_EQ(rtCircBufFindChar(&cb, 'e', nullptr), 1);
    EXPECT_EQ(rtCircBufContains(&cb, "6abc", 4), 1);
    EXPECT_EQ(rtCircBufContains(&cb, "6abd", 4), 0);
    EXPECT_EQ(rtCircBufContains(&cb, nullptr, 1), 0);
}

TEST_F(CircBuf, ContainsNeedsEnoughBytes) {
    init(8);
    rtCircBufPut(&cb, "ab", 2);
    EXPECT_EQ(rtCircBufContains(&cb, "abc", 3), 0);
    EXPECT_EQ(rtCircBufContains(&cb, "ab", 2), 1);
    rtCircBufClear(&cb);
    EXPECT_EQ(rtCircBufContains(&cb, "a", 1), 0);
}

TEST_F(CircBuf, MoveTransfersWhatFits) {
    static uint8_t big[1000], small[300];
    RTCircBuf src, dst;
    rtCircBufInit(&src, big, sizeof big);
    rtCircBufInit(&dst, small, sizeof small);
    for (int i = 0; i < 700; ++i) {
        uint8_t b = uint8_t(i);
        rtCircBufPut(&src, &b, 1);
    }
    EXPECT_EQ(rtCircBufMove(&dst, &src, 50), 50u);
    // The source still has 650 bytes, but the destination has only 300 - 50 = 250 free, so the
    // smaller number decides.
    EXPECT_EQ(rtCircBufMove(&dst, &src, 1000), 250u); // room left
    EXPECT_EQ(rtCircBufCount(&src), 400u);
    uint8_t b = 0;
    // Offset 299 is the last byte moved. The two moves kept the order, so it is source byte 299,
    // which as a uint8_t is 43.
    rtCircBufPeek(&dst, &b, 1, 299);
    EXPECT_EQ(b, uint8_t(299));
}

TEST_F(CircBuf, RandomTrafficMatchesAModel) {
    init(13);
    std::deque<uint8_t> model;
    // The fixed seed makes each run repeat the same traffic.
    std::mt19937 rng(7);
    uint8_t next = 0;
    for (int i = 0; i < 5000; ++i) {
        uint8_t tmp[20];
        // Up to 14, one more than the capacity of 13, so refused and shortened requests occur; tmp
        // has room for them.
        uint32_t n = rng() % 15;
        switch (rng() % 4) {
        case 0: {
            for (uint32_t k = 0; k < n; ++k)
                tmp[k] = uint8_t(next + k);
            uint32_t put = rtCircBufPut(&cb, tmp, n);
            ASSERT_EQ(put, std::min<uint32_t>(n, 13 - uint32_t(model.size())));
            for (uint32_t k = 0; k < put; ++k)
                model.push_back(uint8_t(next + k));
            // Advances only by what was stored, so the bytes in the ring stay consecutive and a
            // lost or repeated one shows up.
            next = uint8_t(next + put);
            break;
        }
        case 1: {
            int ok = rtCircBufGetAll(&cb, tmp, n);
            // A request for 0 bytes succeeds here even on an empty ring, whereas Peek below
            // returns 0 for it.
            ASSERT_EQ(ok, model.size() >= n ? 1 : 0);
            for (uint32_t k = 0; ok && k < n; ++k) {
                ASSERT_EQ(tmp[k], model.front());
                model.pop_front();
            }
            break;
        }
        case 2: {
            uint32_t off = rng() % 5;
            uint32_t got = rtCircBufPeek(&cb, tmp, n, off);
            ASSERT_EQ(got, (n && model.size() >= n + off) ? n : 0);
            for (uint32_t k = 0; k < got; ++k)
                ASSERT_EQ(tmp[k], model[off + k]);
            break;
        }
        default: {
            uint32_t got = rtCircBufGet(&cb, tmp, n);
            ASSERT_EQ(got, std::min<uint32_t>(n, uint32_t(model.size())));
            for (uint32_t k = 0; k < got; ++k) {
                ASSERT_EQ(tmp[k], model.front());
                model.pop_front();
            }
        }
        }
        ASSERT_EQ(rtCircBufCount(&cb), model.size());
        ASSERT_EQ(rtCircBufIsEmpty(&cb), model.empty() ? 1 : 0);
        ASSERT_EQ(rtCircBufIsFull(&cb), model.size() == 13 ? 1 : 0);
    }
}

TEST_F(CircBuf, InterruptMaskIsRestoredOnlyAtTaskLevelOutsideCriticalSections) {
    init(8);
    rtCircBufPut(&cb, "a", 1);
    EXPECT_EQ(hw_getCpsr() & HW_PSR_I, 0u);
    os_enterCriticalSection();
    // The put must leave the interrupt mask as it found it: if it opened interrupts on its way
    // out, the critical section would end early.
    rtCircBufPut(&cb, "b", 1);
    EXPECT_EQ(hw_getCpsr() & HW_PSR_I, HW_PSR_I);
    os_exitCriticalSection();
    EXPECT_EQ(hw_getCpsr() & HW_PSR_I, 0u);
}

TEST_F(CircBuf, InvariantsAreAsserted) {
    init(8);
    RTCircBuf broken = cb;
    // Index 9 lies beyond the 8-byte ring. The pattern is only the start of the asserted text;
    // head >= start holds here, so a later part of the condition is what fails.
    broken.head = store + 9;
    broken.tail = store;
    EXPECT_DEATH(rtCircBufCount(&broken), "p->head >= p->start");
    EXPECT_DEATH(rtCircBufInit(&cb, store, 0), "bufSize_bytes > 0");
}

} // namespace
