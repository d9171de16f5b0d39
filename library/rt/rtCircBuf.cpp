/*
 * Moves bytes in and out of a ring described by four pointers, splitting a transfer in two where
 * it crosses the end of the array. Calls that count or transfer check the pointers, then use the
 * shared helpers between cbEnter and cbLeave, which mask and unmask IRQ. The helpers do no masking
 * themselves, so an all-or-nothing call can test the space and copy within one masked section.
 * rtCircBufInit has to run first.
 */
#include "rt/rtCircBuf.h"

#include <cstring>

#include "common/os/osCommon.h"
#include "hw_port.h"
#include "rt/rt.h"

#define CB_ASSERT(e) ((e) ? (void)0 : hw_assertFail(#e, __FILE__, __LINE__, __func__))

namespace {

// Set by PutAll and GetAll while their section is open: the inner
// operations then neither mask nor unmask.
bool alreadyDisabled = false;

void cbEnter() {
    if (alreadyDisabled || rtIntNesting_)
        return;
    uint32_t cpsr = hw_getCpsr();
    if (!(cpsr & HW_PSR_I))
        hw_setCpsr(cpsr | HW_PSR_I);
}

void cbLeave() {
    if (alreadyDisabled || rtIntNesting_)
        return;
    uint32_t cpsr = hw_getCpsr();
    // IRQ is unmasked only in supervisor mode with no critical section open, so a put made inside
    // a critical section doesn't end its masking early.
    if (rtCriticalSectionFlag_ == 0 && (cpsr & HW_MODE_MASK) == HW_MODE_SVC && (cpsr & HW_PSR_I))
        hw_setCpsr(cpsr & ~HW_PSR_I);
}

void checkInvariants(const RTCircBuf *p) {
    CB_ASSERT(p);
    CB_ASSERT(p->start);
    CB_ASSERT(p->stop);
    // The range test is skipped on an empty ring because tail is null after rtCircBufInit.
    CB_ASSERT(!p->head || (p->head >= p->start && p->head < p->stop && p->tail >= p->start &&
                           p->tail < p->stop));
}

uint32_t countOf(const RTCircBuf *p) {
    if (!p->head)
        return 0;
    ptrdiff_t d = p->tail - p->head;
    // Zero means full here, as the empty case has already returned. With 8 bytes, head at 6 and
    // tail at 2, d is -4 and becomes 4.
    if (d <= 0)
        d += p->stop - p->start;
    return uint32_t(d);
}

uint32_t putLocked(RTCircBuf *p, const uint8_t *src, uint32_t count) {
    // A zero count must leave before head is set, or an empty ring would end with head equal to
    // tail and read as full.
    if (count == 0)
        return 0;
    uint32_t done = 0;
    auto piece = [&](uint8_t *from, uint8_t *to) {
        uint32_t room = uint32_t(to - from);
        uint32_t n = count - done < room ? count - done : room;
        std::memcpy(from, src + done, n);
        done += n;
        p->tail = from + n;
    };
    if (!p->head) {
        p->head = p->start;
        piece(p->start, p->stop);
    } else if (p->head == p->tail) {
        return 0; // full
    } else if (p->head < p->tail) {
        // Fill up to stop, then go on from start up to head. With 8 bytes, head at 5, tail at 6
        // and count 5, two bytes go to the end, three to the start, and tail ends at 3.
        piece(p->tail, p->stop);
        if (done < count && p->tail == p->stop)
            piece(p->start, p->head);
    } else {
        piece(p->tail, p->head);
    }
    CB_ASSERT(p->tail <= p->stop);
    if (p->tail == p->stop)
        p->tail = p->start;
    return done;
}

uint32_t getLocked(RTCircBuf *p, uint8_t *dest, uint32_t count) {
    // Leaving on a zero count also protects a full ring, whose equal head and tail would be taken
    // for empty at the end.
    if (!p->head || count == 0)
        return 0;
    uint32_t done = 0;
    auto piece = [&](uint8_t *to) {
        uint32_t avail = uint32_t(to - p->head);
        uint32_t n = count - done < avail ? count - done : avail;
        // A null dest discards the bytes: head still advances.
        if (dest)
            std::memcpy(dest + done, p->head, n);
        done += n;
        p->head += n;
    };
    if (p->head < p->tail) {
        piece(p->tail);
    } else {
        piece(p->stop);
        if (p->head == p->stop) {
            p->head = p->start;
            if (done < count)
                piece(p->tail);
        }
    }
    CB_ASSERT(p->head <= p->stop);
    if (p->head == p->stop)
        p->head = p->start;
    // At least one byte was taken, so head meeting tail means the last one is gone, not that the
    // ring is full.
    if (p->head == p->tail)
        p->head = nullptr;
    return done;
}

// Visit the stored bytes as at most two contiguous pieces, oldest first.
template <typename F> void forPieces(const RTCircBuf *p, F f) {
    if (!p->head)
        return;
    if (p->head < p->tail) {
        f(p->head, p->tail);
    } else {
        if (f(p->head, p->stop))
            f(p->start, p->tail);
    }
}

} // namespace

void rtCircBufInit(RTCircBuf *p, void *buf, uint32_t bufSize_bytes) {
    CB_ASSERT(p);
    CB_ASSERT(buf);
    CB_ASSERT(bufSize_bytes > 0);
    p->start = static_cast<uint8_t *>(buf);
    p->stop = p->start + bufSize_bytes;
    p->head = nullptr;
    p->tail = nullptr;
}

void rtCircBufClear(RTCircBuf *p) {
    CB_ASSERT(p);
    // tail can stay as it is, since the next put on an empty ring restarts from start.
    p->head = nullptr;
}

int rtCircBufIsEmpty(const RTCircBuf *p) {
    CB_ASSERT(p);
    return p->head == nullptr;
}

int rtCircBufIsFull(const RTCircBuf *p) {
    checkInvariants(p);
    CB_ASSERT(p->tail || !p->head);
    return p->head != nullptr && p->head == p->tail;
}

uint32_t rtCircBufCount(RTCircBuf *p) {
    checkInvariants(p);
    cbEnter();
    uint32_t n = countOf(p);
    cbLeave();
    return n;
}

uint32_t rtCircBufFreeCount(RTCircBuf *p) {
    checkInvariants(p);
    cbEnter();
    uint32_t n = uint32_t(p->stop - p->start) - countOf(p);
    cbLeave();
    return n;
}

uint32_t rtCircBufPut(RTCircBuf *p, const void *src, uint32_t count) {
    checkInvariants(p);
    if (count == 0)
        return 0;
    cbEnter();
    uint32_t n = putLocked(p, static_cast<const uint8_t *>(src), count);
    cbLeave();
    return n;
}

uint32_t rtCircBufGet(RTCircBuf *p, void *dest, uint32_t count) {
    checkInvariants(p);
    cbEnter();
    uint32_t n = getLocked(p, static_cast<uint8_t *>(dest), count);
    cbLeave();
    return n;
}

// Returns 1 with everything stored, or 0 with the ring unchanged. Test and copy share one masked
// section, so an interrupt handler can't use up the space between them.
int rtCircBufPutAll(RTCircBuf *p, const void *src, uint32_t count) {
    checkInvariants(p);
    cbEnter();
    bool outer = alreadyDisabled;
    alreadyDisabled = true;
    int ok = 0;
    if (uint32_t(p->stop - p->start) - countOf(p) >= count) {
        uint32_t n = putLocked(p, static_cast<const uint8_t *>(src), count);
        CB_ASSERT(n == count);
        ok = 1;
    }
    // The flag has to be restored before cbLeave, which would otherwise return without unmasking
    // IRQ.
    alreadyDisabled = outer;
    cbLeave();
    return ok;
}

int rtCircBufGetAll(RTCircBuf *p, void *dest, uint32_t count) {
    checkInvariants(p);
    cbEnter();
    bool outer = alreadyDisabled;
    alreadyDisabled = true;
    int ok = 0;
    if (countOf(p) >= count) {
        uint32_t n = getLocked(p, static_cast<uint8_t *>(dest), count);
        CB_ASSERT(n == count);
        ok = 1;
    }
    alreadyDisabled = outer;
    cbLeave();
    return ok;
}

uint32_t rtCircBufPeek(RTCircBuf *p, void *dest, uint32_t count, uint32_t offset) {
    checkInvariants(p);
    cbEnter();
    uint32_t stored = countOf(p);
    // The sum is made in 64 bits so that a huge offset can't wrap round and pass the test.
    if (uint64_t(offset) + count > stored || count == 0) {
        cbLeave();
        return 0;
    }
    uint8_t *out = static_cast<uint8_t *>(dest);
    uint32_t size = uint32_t(p->stop - p->start);
    uint32_t pos = uint32_t(p->head - p->start) + offset;
    if (pos >= size)
        pos -= size;
    // With 8 bytes, head at 6, offset 1 and count 3, pos is 7: one byte comes from the end and two
    // from start.
    uint32_t first = size - pos < count ? size - pos : count;
    if (out) {
        std::memcpy(out, p->start + pos, first);
        std::memcpy(out + first, p->start, count - first);
    }
    cbLeave();
    return count;
}

int rtCircBufFindChar(RTCircBuf *p, uint8_t c, uint32_t *index) {
    checkInvariants(p);
    cbEnter();
    int found = 0;
    uint32_t base = 0;
    // The index counts from the oldest byte: with head at 6 of 8, a hit at start + 1 gives 2 + 1 =
    // 3.
    forPieces(p, [&](const uint8_t *from, const uint8_t *to) {
        if (const void *hit = std::memchr(from, c, size_t(to - from))) {
            if (index)
                *index = base + uint32_t(static_cast<const uint8_t *>(hit) - from);
            found = 1;
            return false;
        }
        base += uint32_t(to - from);
        return true;
    });
    cbLeave();
    return found;
}

// Compares the oldest count bytes with the given ones and doesn't look for a match further in. Too
// few stored bytes give 0.
int rtCircBufContains(RTCircBuf *p, const void *bytes, uint32_t count) {
    checkInvariants(p);
    if (!bytes || !p->head)
        return 0;
    cbEnter();
    int same = 0;
    if (countOf(p) >= count) {
        const uint8_t *want = static_cast<const uint8_t *>(bytes);
        uint32_t done = 0;
        same = 1;
        forPieces(p, [&](const uint8_t *from, const uint8_t *to) {
            uint32_t n = uint32_t(to - from);
            if (n > count - done)
                n = count - done;
            if (std::memcmp(from, want + done, n) != 0)
                same = 0;
            done += n;
            return same && done < count;
        });
    }
    cbLeave();
    return same;
}

// Both counts are taken once, so bytes reaching source meanwhile are not counted in. With 600
// stored, 500 free and maxCount 1000, the chunks are 256 and 244. The asserts rely on no one else
// draining source or filling dest during the loop.
uint32_t rtCircBufMove(RTCircBuf *dest, RTCircBuf *source, uint32_t maxCount) {
    CB_ASSERT(dest && source);
    uint32_t have = rtCircBufCount(source);
    uint32_t room = rtCircBufFreeCount(dest);
    uint32_t moved = 0;
    uint8_t chunk[256];
    for (;;) {
        uint32_t n = have < room ? have : room;
        if (n > sizeof chunk)
            n = sizeof chunk;
        if (n > maxCount - moved)
            n = maxCount - moved;
        if (n == 0)
            break;
        uint32_t m = rtCircBufGet(source, chunk, n);
        CB_ASSERT(m == n);
        m = rtCircBufPut(dest, chunk, n);
        CB_ASSERT(m == n);
        have -= n;
        room -= n;
        moved += n;
    }
    return moved;
}
