// Seeded, bounded fuzzing of the receive side: random bytes, and frames
// with good CRCs whose connection headers carry random flags, offsets,
// totals and lengths, through packet_parseBuffer and the connection layer.
// Nothing may read or write out of bounds (the sanitizers watch), the pool
// stays within its budget, and once the layers are reset the heap is back
// at its starting level.
#include "hostlink_support.h"

#include <random>

#include "utils/heapArena.h"

namespace hostlinktest {
namespace {

class Fuzz : public Link {};

Bytes randomConnection(std::mt19937 &rng) {
    auto pick = [&](uint32_t n) { return uint32_t(rng() % n); };
    static const uint8_t flagSet[] = {0x00, 0x01, 0x40, 0x80, 0xC0, 0xC1, 0x81, 0xFF};
    uint8_t flags = flagSet[pick(8)];
    uint8_t type = uint8_t(pick(7));
    uint16_t txn = uint16_t(pick(4));
    static const uint32_t totals[] = {0,     1,     10,      100,     4000,      65535,
                                      65536, 70000, 2097168, 2097169, 0xFFFFFFFF};
    uint32_t field = pick(3) == 0 ? rng() : pick(2) ? totals[pick(11)] : pick(5000);
    size_t length = pick(4) == 0 ? pick(12) : pick(3) == 0 ? pick(20000) : pick(600);
    Bytes data(length);
    for (uint8_t &b : data)
        b = uint8_t(rng());
    Bytes p = hvframe::connection(flags, type, uint16_t(pick(3)), txn, field, data);
    if (pick(8) == 0)
        p.resize(pick(uint32_t(p.size()) + 1)); // cut short
    else if (pick(8) == 0)
        p.resize(pick(12)); // cut within or just past the header
    return p;
}

TEST_F(Fuzz, RandomStreamsAndFramesNeverHurtTheReader) {
    std::mt19937 rng(20261214);
    for (int round = 0; round < 4; ++round) {
        packet_testReset();
        protocol_testReset();
        int before = heapArena_mallinfo().uordblks;
        packet_init();
        protocol_init();
        link = packet_open();
        ASSERT_NE(link, nullptr);
        ASSERT_EQ(protocol_open(protocolType_connection, link, sender), 0);
        for (int i = 0; i < 1500; ++i) {
            Bytes stream;
            switch (rng() % 4) {
            case 0: { // random bytes, start bytes and headers among them
                stream.resize(rng() % 300);
                for (uint8_t &b : stream)
                    b = rng() % 5 == 0 ? uint8_t(0x01) : uint8_t(rng());
                break;
            }
            case 1: // a frame with a random protocol byte
                stream = toReader(uint8_t(rng() % 4), randomConnection(rng));
                break;
            default:
                stream = toReader(1, randomConnection(rng));
                break;
            }
            // Sometimes in two pieces, sometimes with a broken byte.
            if (!stream.empty() && rng() % 10 == 0)
                stream[rng() % stream.size()] ^= uint8_t(1 + rng() % 255);
            size_t cut = stream.empty() ? 0 : rng() % (stream.size() + 1);
            packet_parseBuffer(link, stream.data(), uint32_t(cut));
            if (rng() % 3 == 0)
                runMs(rng() % 20);
            packet_parseBuffer(link, stream.data() + cut, uint32_t(stream.size() - cut));
            ASSERT_LE(packet_poolBytes(), uint32_t(packet_maxAllocSize));
            sent.clear();
            trace.clear();
            rawData.clear();
        }
        runMs(1000);
        packet_testReset();
        protocol_testReset();
        EXPECT_EQ(heapArena_mallinfo().uordblks, before) << round;
    }
    link = nullptr;
}

} // namespace
} // namespace hostlinktest
