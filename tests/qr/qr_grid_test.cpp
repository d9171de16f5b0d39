// Grid decoding: format errors, correction budgets, masks, Model 1 and Micro
// QR details, and the failures that must not count as reads.
#include <gtest/gtest.h>

#include <string.h>

#include <string>
#include <vector>

#include "frame/context.h"
#include "qr/qr_grid.h"
#include "qr/qr_tables.h"
#include "qr_support.h"
#include "support/context.h"

using namespace qrtest;

namespace {

constexpr uint32_t kQrBits = (1u << 2) | (1u << 25) | (1u << 26);

struct Fixture {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    Fixture() { ctx->active.activeSymbologyMask = kQrBits; }
    int qr(const Symbol &s, int version, int hint = 0) {
        loadSymbol(ctx.get(), s);
        return qdcdgt00(ctx.get(), version, hint);
    }
    int micro(const Symbol &s) {
        loadSymbol(ctx.get(), s);
        return qdcdgm00(ctx.get());
    }
    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }
};

Symbol zintQr(const std::string &opts, const std::string &data) {
    Symbol s;
    EXPECT_TRUE(zintSymbol("-b QRCODE " + opts + " -d " + shellQuote(data), &s)) << opts;
    return s;
}

Symbol zintMicro(const std::string &opts, const std::string &data) {
    Symbol s;
    EXPECT_TRUE(zintSymbol("-b MICROQR " + opts + " -d " + shellQuote(data), &s)) << opts;
    return s;
}

// Inverts the format bits at the given reading positions (0 = first bit read).
void flipFormat(Symbol &s, int copy, std::initializer_list<int> positions) {
    uint16_t c1, c2;
    qrReadFormatCopies(s.modules.data(), s.side, &c1, &c2);
    uint16_t w = copy == 0 ? c1 : c2;
    for (int p : positions)
        w = static_cast<uint16_t>(w ^ (1u << (14 - p)));
    writeFormatCopy(s, copy, w);
}

// A word exactly four bits from `word` and at least four from every word of
// both tables.
uint16_t fourAway(uint16_t word, const uint16_t *a, const uint16_t *b) {
    for (uint32_t m = 0; m < 0x8000; m++) {
        if (qrPopCount(m) != 4)
            continue;
        const uint16_t w = static_cast<uint16_t>(word ^ m);
        int da = 0, db = 4;
        qrMatchFormat(a, w, &da);
        if (b != nullptr)
            qrMatchFormat(b, w, &db);
        if (da >= 4 && db >= 4)
            return w;
    }
    return word;
}

TEST(QrGrid, CorrectionsAreCountedUpToTheBudget) {
    // Version 7-M: four blocks of 31 data and 18 check codewords; block 0 owns
    // the interleaved codewords 0, 4, 8, ...
    const Symbol clean = zintQr("--vers=7 --secure=2 --mask=4", "BUDGET TEST 0123456789");
    for (int k = 0; k <= 10; k++) {
        Fixture f;
        Symbol s = clean;
        for (int i = 0; i < k; i++)
            flipCodeword(s, 7, 4 * (3 * i + 1));
        const int r = f.qr(s, 7);
        if (k <= 9) {
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(f.text(), "BUDGET TEST 0123456789") << k;
            EXPECT_EQ(f.ctx->result.auxWord1, k);
            EXPECT_EQ(f.ctx->result.quality, k == 0 ? 100 : 100 - (200 * k) / 18);
        } else {
            // The Model 1 pass finds no format word near enough: -1.
            EXPECT_EQ(r, QR_GRID_NO_FORMAT) << k;
        }
        EXPECT_EQ(f.ctx->result.secondDataLength, 196);
        EXPECT_EQ(f.ctx->result.secondDataWords[0], 4);
        EXPECT_EQ(f.ctx->result.secondDataWords[1], 0);
        EXPECT_EQ(f.ctx->result.secondDataWords[2], 31);
        EXPECT_EQ(f.ctx->result.secondDataWords[3], 18);
    }
}

TEST(QrGrid, Version1LowKeepsItsProtection) {
    const Symbol clean = zintQr("--vers=1 --secure=1 --mask=0", "V1L");
    for (int k = 0; k <= 3; k++) {
        Fixture f;
        Symbol s = clean;
        for (int i = 0; i < k; i++)
            flipCodeword(s, 1, 2 + 5 * i);
        EXPECT_EQ(f.qr(s, 1), k <= 2 ? 0 : QR_GRID_NO_FORMAT) << k;
    }
}

TEST(QrGrid, ThreeFormatErrorsDecodeFourFail) {
    const Symbol clean = zintQr("--vers=2 --secure=2 --mask=3", "FORMAT");
    uint16_t c1, c2;
    qrReadFormatCopies(clean.modules.data(), clean.side, &c1, &c2);
    {
        Fixture f;
        Symbol s = clean;
        flipFormat(s, 0, {0, 5, 9});
        flipFormat(s, 1, {2, 7, 14});
        EXPECT_EQ(f.qr(s, 2), 0);
        EXPECT_EQ(f.text(), "FORMAT");
    }
    {
        Fixture f;
        Symbol s = clean;
        writeFormatCopy(s, 0, fourAway(c1, qrFormatWordsModel2, qrFormatWordsModel1));
        writeFormatCopy(s, 1, fourAway(c2, qrFormatWordsModel2, qrFormatWordsModel1));
        EXPECT_EQ(f.qr(s, 2), QR_GRID_NO_FORMAT);
        EXPECT_EQ(f.ctx->result.dataLength, 0);
    }
    {
        // Copy 1 three bits off, copy 2 exact: copy 2 alone.
        Fixture f;
        Symbol s = clean;
        flipFormat(s, 0, {1, 2, 3});
        EXPECT_EQ(f.qr(s, 2), 0);
    }
}

// Copy 1 points at a wrong mask, copy 2 at the right one: the second attempt
// must start from the restored, unmasked matrix.
TEST(QrGrid, SecondAttemptStartsFromTheRestoredMatrix) {
    Fixture f;
    Symbol s = zintQr("--vers=3 --secure=4 --mask=6", "RESTORE 42");
    uint16_t c1, c2;
    qrReadFormatCopies(s.modules.data(), s.side, &c1, &c2);
    int d = 0;
    const int right = qrMatchFormat(qrFormatWordsModel2, c1, &d);
    const uint16_t wrong = qrFormatWordsModel2[right ^ 1];
    writeFormatCopy(s, 0, static_cast<uint16_t>(wrong ^ 0x0101));
    writeFormatCopy(s, 1, static_cast<uint16_t>(c2 ^ 0x1090));
    EXPECT_EQ(f.qr(s, 3), 0);
    EXPECT_EQ(f.text(), "RESTORE 42");
}

TEST(QrGrid, MicroFormatErrorsAndSizes) {
    const Symbol clean = zintMicro("--vers=3 --secure=2 --mask=1", "MICRO");
    const uint16_t word = qrReadMicroFormat(clean.modules.data(), clean.side);
    {
        Fixture f;
        Symbol s = clean;
        writeMicroFormat(s, static_cast<uint16_t>(word ^ 0x4801));
        EXPECT_EQ(f.micro(s), 0);
        EXPECT_EQ(f.text(), "MICRO");
    }
    {
        Fixture f;
        Symbol s = clean;
        writeMicroFormat(s, fourAway(word, qrFormatWordsMicro, nullptr));
        EXPECT_EQ(f.micro(s), -1);
    }
    // A format naming another size than the matrix is not read (M4 and M1
    // words on an M3 matrix).
    for (int symbol : {0, 5, 7}) {
        Fixture f;
        Symbol s = clean;
        writeMicroFormat(s, qrFormatWordsMicro[symbol * 4]);
        EXPECT_EQ(f.micro(s), -1) << symbol;
    }
}

TEST(QrGrid, MicroCorrectionBudgets) {
    // M1 holds back both check codewords: any codeword error fails.
    {
        Fixture f;
        Symbol s = zintMicro("--vers=1", "123");
        EXPECT_EQ(f.micro(s), 0);
        flipMicroCodeword(s, 0, 1);
        Fixture g;
        EXPECT_EQ(g.micro(s), -1);
    }
    // M4-Q: 14 check codewords, five errors are within the budget.
    const Symbol clean = zintMicro("--vers=4 --secure=3", "M4Q 12");
    for (int k : {5, 7, 8}) {
        Fixture f;
        Symbol s = clean;
        for (int i = 0; i < k; i++)
            flipMicroCodeword(s, 7, 3 * i);
        const int r = f.micro(s);
        if (k <= 7) {
            EXPECT_EQ(r, 0) << k;
            EXPECT_EQ(f.text(), "M4Q 12");
            EXPECT_EQ(f.ctx->result.auxWord1, k);
        } else {
            EXPECT_EQ(r, -1) << k;
        }
    }
}

// Streams that stop at a misplaced structured-append header or at an
// unassigned mode indicator are not reads.
TEST(QrGrid, StoppedStreamsAreNotReads) {
    for (uint32_t indicator : {3u, 6u, 15u}) {
        BitWriter w;
        w.put(1, 4).put(2, 10).put(42, 7).put(indicator, 4).put(0x24, 8).put(0x5A, 8);
        const Symbol s = buildModel2(1, 1, 2, w.padded(16));
        Fixture f;
        // The Model 2 attempt fails with -4; the Model 1 pass then finds no
        // format word and the call reports -1.
        EXPECT_LT(f.qr(s, 1), 0) << indicator;
        EXPECT_EQ(f.ctx->result.dataLength, 0);
    }
    BitWriter ok;
    ok.put(3, 4).put(0x24, 8).put(0x5A, 8).put(1, 4).put(2, 10).put(42, 7).put(0, 4);
    Fixture f;
    EXPECT_EQ(f.qr(buildModel2(1, 1, 2, ok.padded(16)), 1), 0);
    EXPECT_EQ(f.text(), "42");
}

TEST(QrGrid, Model1PassWhenModel2FormatFails) {
    // A blank version-1 Model 1 symbol: all codewords zero, data from bit 4.
    Symbol s;
    s.side = 21;
    s.modules.assign(21 * 21, 0);
    applyQrDataMask(s.modules.data(), 21, 5);
    writeFormat(s, qrFormatWordsModel1[(1 << 3) | 5]); // level L, mask 5
    {
        Fixture f;
        EXPECT_EQ(f.qr(s, 1), 0);
        EXPECT_EQ(f.ctx->result.symbology, 1u << 26);
        EXPECT_EQ(f.ctx->result.aimModifier, '0');
        EXPECT_EQ(f.ctx->result.dataLength, 0);
    }
    {
        Fixture f;
        f.ctx->active.activeSymbologyMask = 1u << 2;
        EXPECT_EQ(f.qr(s, 1), QR_GRID_MODEL1_NA);
    }
    {
        // Model 1 stops at version 14.
        Symbol big;
        big.side = 4 * 15 + 17;
        big.modules.assign(static_cast<size_t>(big.side * big.side), 0);
        writeFormat(big, qrFormatWordsModel1[8]);
        Fixture f;
        EXPECT_EQ(f.qr(big, 15), QR_GRID_MODEL1_NA);
    }
}

// A covered centre: too many errors for plain correction, readable once the
// centre codewords are erased, and only when the sampler hints at it.
TEST(QrGrid, CentreErasureRetryNeedsTheHint) {
    const Symbol clean =
        zintQr("--vers=4 --secure=1 --mask=2", "CENTRE LOGO 1234567890 ABCDEFGHIJ");
    Symbol s = clean;
    const int n = s.side;
    const int half = n / 8;
    for (int r = n / 2 - half; r <= n / 2 + half; r++)
        for (int c = n / 2 - half; c <= n / 2 + half; c++)
            s.modules[r * n + c] ^= 1;
    Fixture plain;
    EXPECT_LT(plain.qr(s, 4, 0), 0);
    Fixture hinted;
    EXPECT_EQ(hinted.qr(s, 4, 1), 0);
    EXPECT_EQ(hinted.text(), "CENTRE LOGO 1234567890 ABCDEFGHIJ");
    EXPECT_GT(hinted.ctx->result.auxWord2, 0);
}

TEST(QrGrid, CodewordCopiesRawThenCorrected) {
    Symbol s = zintQr("--vers=1 --secure=2", "COPY");
    flipCodeword(s, 1, 3);
    Fixture f;
    f.ctx->active.activeTransmitOptions = 0x20000;
    ASSERT_EQ(f.qr(s, 1), 0);
    const uint8_t *copies = f.ctx->buffers.secondData;
    EXPECT_EQ(f.ctx->result.secondDataLength, 26);
    int differ = 0;
    for (int i = 0; i < 26; i++)
        differ += copies[i] != copies[26 + i];
    EXPECT_EQ(differ, 1);
    EXPECT_EQ(copies[26 + 3], static_cast<uint8_t>(~copies[3]));
}

TEST(QrGrid, MasksFollowTheirFormulas) {
    // Pattern 5 inverts where (i*j) mod 2 + (i*j) mod 3 == 0: rows and columns 0.
    uint8_t m[9] = {};
    applyQrDataMask(m, 3, 5);
    const uint8_t expect5[9] = {1, 1, 1, 1, 0, 0, 1, 0, 0};
    EXPECT_EQ(memcmp(m, expect5, 9), 0);
    uint8_t n[16] = {};
    applyQrDataMask(n, 4, 4);
    const uint8_t expect4[16] = {1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 1, 0, 0, 0, 1};
    EXPECT_EQ(memcmp(n, expect4, 16), 0);
}

} // namespace

namespace {

// A Model 1 symbol placed along the reader's own walk: checks that the
// extraction, the block split and the data start at bit 4 fit together.
Symbol buildModel1(int version, int level, int mask, const std::vector<uint8_t> &data) {
    const QrModel1Row &row = qrBlocksModel1[version - 1][level];
    std::vector<uint8_t> order; // codewords in reading order
    std::vector<std::vector<uint8_t>> checks;
    for (int b = 0; b < row.blocks; b++) {
        std::vector<uint8_t> block(data.begin() + b * row.data, data.begin() + (b + 1) * row.data);
        checks.push_back(rsCheck(block, row.codewords - row.data));
        order.insert(order.end(), block.begin(), block.end());
    }
    for (const auto &c : checks)
        order.insert(order.end(), c.begin(), c.end());
    std::vector<uint16_t> pos(8 * 3000);
    std::vector<uint8_t> widths(3000);
    const int count =
        qrModel1Placement(version, level, pos.data(), static_cast<int>(pos.size()), widths.data());
    EXPECT_GT(count, 0);
    Symbol s;
    s.side = 4 * version + 17;
    s.modules.assign(static_cast<size_t>(s.side * s.side), 0);
    int k = 0;
    for (size_t i = 0; i < order.size(); i++)
        for (int b = widths[i] - 1; b >= 0; b--)
            s.modules[pos[k++]] = (order[i] >> b) & 1;
    applyQrDataMask(s.modules.data(), s.side, mask);
    static const int indicator[4] = {1, 0, 3, 2};
    writeFormat(s, qrFormatWordsModel1[(indicator[level] << 3) | mask]);
    return s;
}

TEST(QrGrid, Model1SymbolsAlongTheWalk) {
    struct Case {
        int version, level;
    };
    for (const Case c : {Case{1, 1}, Case{2, 0}, Case{5, 3}, Case{9, 2}, Case{14, 1}}) {
        const QrModel1Row &row = qrBlocksModel1[c.version - 1][c.level];
        BitWriter w;
        const bool wide = c.version >= 10; // longer character counts
        w.put(0, 4).put(1, 4).put(5, wide ? 12 : 10).put(123, 10).put(45, 7);
        // Bytes up to near the capacity, so that every block carries text.
        const int total = row.blocks * row.data;
        const int bytes = total - 9 < 200 ? total - 9 : 200;
        std::string expect = "12345";
        w.put(4, 4).put(static_cast<uint32_t>(bytes), wide ? 16 : 8);
        for (int i = 0; i < bytes; i++) {
            expect += static_cast<char>('a' + i % 26);
            w.put(static_cast<uint32_t>('a' + i % 26), 8);
        }
        w.put(0, 4);
        std::vector<uint8_t> data = w.padded(total);
        Symbol s = buildModel1(c.version, c.level, (c.version + 3) % 8, data);
        // One codeword error in the last block.
        std::vector<uint16_t> pos(8 * 3000);
        std::vector<uint8_t> widths(3000);
        qrModel1Placement(c.version, c.level, pos.data(), 8 * 3000, widths.data());
        int start = 0;
        const int target = row.blocks * row.data - 1;
        for (int i = 0; i < target; i++)
            start += widths[i];
        for (int b = 0; b < widths[target]; b++)
            s.modules[pos[start + b]] ^= 1;
        Fixture f;
        EXPECT_EQ(f.qr(s, c.version), 0) << c.version;
        EXPECT_EQ(f.text(), expect) << c.version;
        EXPECT_EQ(f.ctx->result.symbology, 1u << 26);
        EXPECT_EQ(f.ctx->result.aimModifier, '0');
        EXPECT_EQ(f.ctx->result.secondDataWords[0], row.blocks);
        EXPECT_EQ(f.ctx->result.auxWord1, widths[target] > 0 ? 1 : 0) << c.version;
    }
}

TEST(QrGrid, StopFlagEndsTheDecode) {
    const Symbol s = zintQr("--vers=2", "STOP");
    Fixture f;
    f.ctx->settings.stopFlag = 1;
    EXPECT_EQ(f.qr(s, 2), QR_GRID_STOP);
    const Symbol m = zintMicro("--vers=2", "12");
    Fixture g;
    g.ctx->settings.stopFlag = 1;
    EXPECT_EQ(g.micro(m), QR_GRID_STOP);
}

} // namespace

namespace {

TEST(QrGrid, RedecodeRecordsForTheVerifier) {
    Symbol s = zintQr("--vers=1 --secure=1 --mask=1", "GRADE");
    flipFormat(s, 0, {3, 11});
    flipFormat(s, 1, {0, 1, 2});
    // Two codeword errors fit version 1-L even with the verifier's p = 3.
    flipCodeword(s, 1, 4);
    flipCodeword(s, 1, 9);
    Fixture f;
    f.ctx->qr.verify.redecode = 1;
    ASSERT_EQ(f.qr(s, 1), 0);
    const QrVerifyLink &v = f.ctx->qr.verify;
    EXPECT_EQ(v.formatPositions[0][0], 3);
    EXPECT_EQ(v.formatPositions[0][1], 11);
    EXPECT_EQ(v.formatPositions[0][2], -1);
    EXPECT_EQ(v.formatPositions[1][0], 0);
    EXPECT_EQ(v.formatPositions[1][1], 1);
    EXPECT_EQ(v.formatPositions[1][2], 2);
    EXPECT_EQ(v.formatPositions[1][3], -1);
    EXPECT_EQ(v.level, 0);
    EXPECT_EQ(v.protection, 3);
    EXPECT_EQ(v.codewordsProcessed, 26);
    EXPECT_EQ(f.ctx->result.auxWord1, 2);
    // A third error is beyond the stricter budget.
    flipCodeword(s, 1, 14);
    Fixture g;
    g.ctx->qr.verify.redecode = 1;
    EXPECT_LT(g.qr(s, 1), 0);
}

TEST(QrGrid, GradingReadsValuesAndAlignmentCentres) {
    const Symbol s = zintQr("--vers=7 --secure=2", "GRADING");
    Fixture f;
    std::vector<uint8_t> grey(s.modules.size(), 128);
    f.ctx->qr.verify.grading = 1;
    f.ctx->qr.verify.greyGrid = grey.data();
    loadSymbol(f.ctx.get(), s);
    int dataCodewords = -1;
    EXPECT_EQ(qmdlet00(f.ctx.get(), &dataCodewords, 7, 1, 0), 0);
    EXPECT_EQ(dataCodewords, 0);
    EXPECT_EQ(f.ctx->qr.verify.alignmentCount, 6);
}

} // namespace
