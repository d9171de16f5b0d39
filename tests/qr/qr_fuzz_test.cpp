// Seeded random input for the QR readers: random bit streams, random module
// matrices with and without valid format words, valid symbols of random data.
#include <gtest/gtest.h>

#include <string.h>

#include <random>
#include <vector>

#include "frame/context.h"
#include "qr/qr_bitstream.h"
#include "qr/qr_grid.h"
#include "qr/qr_tables.h"
#include "qr_support.h"
#include "support/context.h"

using namespace qrtest;

namespace {

TEST(QrFuzz, RandomBitStreams) {
    // The seed is fixed, and this generator's sequence is laid down by the C++ standard, so a
    // failing iteration can be repeated.
    std::mt19937 rng(20261214);
    std::vector<uint8_t> bytes(QR_MAX_CODEWORDS);
    // Larger than any capacity used below, so a guard area always follows the permitted part.
    std::vector<uint8_t> field(8192 + 64);
    for (int iter = 0; iter < 4000; iter++) {
        const int kind = static_cast<int>(rng() % 3);
        const int version =
            kind == QR_KIND_MICRO ? static_cast<int>(rng() % 8) : 1 + static_cast<int>(rng() % 40);
        // Mostly 0 to 63 bytes, the empty stream included; every tenth iteration may go up to one
        // below the maximum.
        const int length = static_cast<int>(rng() % (iter % 10 == 0 ? QR_MAX_CODEWORDS : 64));
        // Streams biased towards valid mode indicators and small counts.
        for (int i = 0; i < length; i++)
            bytes[i] = static_cast<uint8_t>(rng() % 4 == 0 ? (rng() & 0x7F) : rng());
        // Half of the runs get 0 to 63 bytes of room, so that the overflow path is reached as
        // well.
        const int capacity = static_cast<int>(rng() % 2 ? 7100 : rng() % 64);
        memset(field.data(), 0xA5, field.size());
        QrTextOut out{};
        out.data = field.data();
        out.capacity = capacity;
        const int r =
            qrDecodeStream(bytes.data(), length, kind, version, static_cast<int>(rng() & 1), &out);
        // The two constants are the lowest and highest return codes; a new code outside them would
        // fail here.
        ASSERT_GE(r, QR_STREAM_OVERFLOW);
        ASSERT_LE(r, QR_STREAM_UNASSIGNED);
        ASSERT_GE(out.length, 0);
        ASSERT_LE(out.length, capacity);
        // The check starts at the capacity and not at the text length, since a failed decode may
        // have written inside the permitted part.
        for (size_t i = static_cast<size_t>(capacity); i < field.size(); i++)
            ASSERT_EQ(field[i], 0xA5) << "write past the field, iteration " << iter;
    }
}

TEST(QrFuzz, RandomModuleMatrices) {
    std::mt19937 rng(4270);
    auto ctx = zeroedContext();
    for (int iter = 0; iter < 2500; iter++) {
        // Either everything is enabled or just Model 2, which makes the readers take their
        // not-enabled paths too.
        ctx->active.activeSymbologyMask = rng() % 2 ? ~0u : (1u << 2);
        ctx->active.activeTransmitOptions = rng() % 2 ? 0x30000u : 0u;
        const bool micro = rng() % 3 == 0;
        int version = 1 + static_cast<int>(rng() % (iter % 50 == 0 ? 40 : 10));
        int side = micro ? 11 + 2 * static_cast<int>(rng() % 4) : 4 * version + 17;
        if (rng() % 10 == 0)
            side = 1 + static_cast<int>(rng() % 60); // any size at all
        Symbol s;
        s.side = side;
        s.modules.resize(static_cast<size_t>(side * side));
        // About one module in eight gets an arbitrary byte, so the readers also meet values other
        // than 0 and 1.
        for (auto &m : s.modules)
            m = static_cast<uint8_t>(rng() % 8 == 0 ? rng() : rng() & 1);
        // Matrices for the Micro reader get a valid format word from side 11 on. The others get
        // one on a coin toss and from side 21 on; the rest keep random format bits, which seldom
        // lead past the format check.
        if (side >= 17 && rng() % 2) {
            if (micro)
                writeMicroFormat(s, qrFormatWordsMicro[rng() % 32]);
            else if (side >= 21) {
                const uint16_t *table = rng() % 2 ? qrFormatWordsModel1 : qrFormatWordsModel2;
                const uint16_t word = table[rng() % 32];
                writeFormat(s, word);
            }
        } else if (side >= 11 && micro) {
            writeMicroFormat(s, qrFormatWordsMicro[rng() % 32]);
        }
        loadSymbol(ctx.get(), s);
        int r;
        if (micro) {
            r = qdcdgm00(ctx.get());
        } else {
            // The version then runs from -2 to 42 and need not match the side of the loaded
            // matrix.
            if (rng() % 10 == 0)
                version = static_cast<int>(rng() % 45) - 2; // also out of range
            r = qdcdgt00(ctx.get(), version, static_cast<int>(rng() & 1));
        }
        ASSERT_TRUE(r == 0 || r < 0) << r;
        ASSERT_GE(ctx->result.dataLength, 0);
        ASSERT_LE(ctx->result.dataLength, 7100);
    }
}

// Valid symbols whose data codewords are random: error correction passes and
// the data decoder sees arbitrary streams.
TEST(QrFuzz, ValidSymbolsOfRandomData) {
    std::mt19937 rng(777);
    auto ctx = zeroedContext();
    int decoded = 0;
    for (int iter = 0; iter < 600; iter++) {
        const int version = 1 + static_cast<int>(rng() % (iter % 30 == 0 ? 40 : 6));
        const int level = static_cast<int>(rng() % 4);
        const QrBlockRow &row = qrBlocksModel2[version - 1][level];
        // A long block holds one data codeword more than a short one. Two blocks of 15 and two of
        // 16 give 15 * 4 + 2 = 62.
        const int dataCw = row.shortData * (row.shortBlocks + row.longBlocks) + row.longBlocks;
        std::vector<uint8_t> data(static_cast<size_t>(dataCw));
        for (auto &b : data)
            b = static_cast<uint8_t>(rng());
        // The upper four bits of the first codeword are the mode indicator, 7 for ECI. The lower
        // four stay random and begin the designator.
        if (rng() % 2)
            data[0] = static_cast<uint8_t>((data[0] & 0x0F) | 0x70); // start with ECI
        const Symbol s = buildModel2(version, level, static_cast<int>(rng() % 8), data);
        // With Model 1 disabled, its fallback pass cannot turn a failed Model 2 read into a
        // success.
        ctx->active.activeSymbologyMask = 1u << 2;
        ctx->active.activeTransmitOptions = rng() % 2 ? 0x10000u : 0u;
        loadSymbol(ctx.get(), s);
        const int r = qdcdgt00(ctx.get(), version, 0);
        ASSERT_TRUE(r == 0 || r < 0);
        ASSERT_LE(ctx->result.dataLength, 7100);
        decoded += r == 0;
    }
    // The loop accepts failures, so without this check the test would pass even if no symbol were
    // ever read.
    EXPECT_GT(decoded, 0);
}

} // namespace
