// Reed-Solomon service: every field type against a small independent encoder.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <random>
#include <vector>

#include "frame/context.h"
#include "frame/reedsolomon.h"

namespace {

// Field arithmetic written independently of the library's tables: binary
// fields by carry-less multiplication modulo the field polynomial, prime
// fields by plain modular arithmetic.
struct TestField {
    int type;
    bool prime;
    int q;    // field size
    int poly; // binary field polynomial
    int gen;  // primitive element
    int b;    // first root
    bool wide;

    int add(int a, int c) const { return prime ? (a + c) % q : a ^ c; }
    int sub(int a, int c) const { return prime ? (a - c + q) % q : a ^ c; }
    int mul(int a, int c) const {
        if (prime)
            return static_cast<int>((static_cast<int64_t>(a) * c) % q);
        int r = 0;
        while (c != 0) {
            if (c & 1)
                r ^= a;
            c >>= 1;
            a <<= 1;
            if (a & q)
                a ^= poly;
        }
        return r;
    }
    int pow(int k) const {
        int r = 1;
        for (int i = 0; i < k; ++i)
            r = mul(r, gen);
        return r;
    }
};

TestField fieldOf(int type) {
    struct Row {
        bool prime;
        int q, poly, gen, b;
        bool wide;
    };
    static const Row rows[15] = {
        {false, 16, 0x13, 2, 1, false},    {false, 16, 0x13, 2, 1, false},
        {false, 16, 0x13, 2, 1, false},    {false, 64, 0x43, 2, 1, false},
        {false, 128, 0x89, 2, 1, false},   {false, 256, 0x12d, 2, 1, false},
        {false, 256, 0x11d, 2, 0, false},  {false, 256, 0x12d, 2, 1, false},
        {false, 256, 0x163, 2, 1, false},  {false, 1024, 0x409, 2, 1, true},
        {false, 4096, 0x1069, 2, 1, true}, {true, 929, 0, 3, 1, false},
        {true, 1789, 0, 2, 1, false},      {false, 64, 0x43, 2, 1, false},
        {true, 113, 0, 3, 1, false},
    };
    const Row &r = rows[type];
    return TestField{type, r.prime, r.q, r.poly, r.gen, r.b, r.wide};
}

// Systematic encoder: data followed by nsym check values; codeword 0 is the
// coefficient of the highest power, the generator's roots are
// gen^b .. gen^(b+nsym-1).
std::vector<int> encode(const TestField &f, const std::vector<int> &dataPart, int nsym) {
    std::vector<int> g{1}; // highest power first
    for (int i = 0; i < nsym; ++i) {
        const int root = f.pow(f.b + i);
        std::vector<int> next(g.size() + 1, 0);
        for (size_t k = 0; k < g.size(); ++k) {
            next[k] = f.add(next[k], g[k]);
            next[k + 1] = f.sub(next[k + 1], f.mul(root, g[k]));
        }
        g = next;
    }
    std::vector<int> buf(dataPart);
    buf.resize(dataPart.size() + nsym, 0);
    for (size_t i = 0; i < dataPart.size(); ++i) {
        const int coef = buf[i];
        if (coef == 0)
            continue;
        for (int j = 1; j <= nsym; ++j)
            buf[i + j] = f.sub(buf[i + j], f.mul(coef, g[j]));
    }
    std::vector<int> out(dataPart);
    for (int j = 0; j < nsym; ++j)
        out.push_back(f.sub(0, buf[dataPart.size() + j]));
    return out;
}

// r(x) evaluated at every root: all zero for a codeword.
bool isCodeword(const TestField &f, const std::vector<int> &cw, int nsym) {
    for (int i = 0; i < nsym; ++i) {
        const int root = f.pow(f.b + i);
        int h = 0;
        for (int c : cw)
            h = f.add(f.mul(h, root), c);
        if (h != 0)
            return false;
    }
    return true;
}

DecoderContext *context() {
    static std::unique_ptr<DecoderContext> ctx{new DecoderContext()};
    return ctx.get();
}

// A block laid out as the caller stores it: cells of the type's width, the
// block's codewords at cells j * step + phase.
struct Layout {
    std::vector<uint8_t> bytes;
    std::vector<uint16_t> words;
    std::vector<int32_t> ints;
};

int decodeBlock(const TestField &f, std::vector<int> &cw, int nsym, const std::vector<int> &erasedJ,
                bool correctChecks) {
    const int n = static_cast<int>(cw.size());
    int rc;
    if (f.prime) {
        std::vector<int32_t> data(cw.begin(), cw.end());
        std::vector<int32_t> er;
        for (int j : erasedJ)
            er.push_back(n - j);
        rc = rsDecodePrime(context(), data.data(), n, nsym, er.data(), static_cast<int>(er.size()),
                           f.type, correctChecks);
        cw.assign(data.begin(), data.end());
    } else if (f.wide) {
        std::vector<uint16_t> data(cw.begin(), cw.end());
        std::vector<int32_t> er(erasedJ.begin(), erasedJ.end());
        rc = rsDecodeBinary(context(), data.data(), n, nsym, er.data(), static_cast<int>(er.size()),
                            1, f.type, correctChecks);
        cw.assign(data.begin(), data.end());
    } else {
        std::vector<uint8_t> data(cw.begin(), cw.end());
        std::vector<int32_t> er(erasedJ.begin(), erasedJ.end());
        rc = rsDecodeBinary(context(), data.data(), n, nsym, er.data(), static_cast<int>(er.size()),
                            1, f.type, correctChecks);
        cw.assign(data.begin(), data.end());
    }
    return rc;
}

std::vector<int> randomData(std::mt19937 &rng, const TestField &f, int k) {
    std::uniform_int_distribution<int> val(0, f.q - 1);
    std::vector<int> d(k);
    for (int &v : d)
        v = val(rng);
    return d;
}

// Distinct random positions in 0..n-1.
std::vector<int> randomPositions(std::mt19937 &rng, int n, int count) {
    std::vector<int> all(n);
    for (int i = 0; i < n; ++i)
        all[i] = i;
    std::shuffle(all.begin(), all.end(), rng);
    all.resize(count);
    return all;
}

int largestBlock(const TestField &f) {
    return std::min(f.q - 1, 200);
}

} // namespace

TEST(ReedSolomon, KnownQrAndDataMatrixBlocks) {
    // QR 1-M "HELLO WORLD": 16 data codewords, 10 check codewords (type 6, b = 0).
    const std::vector<int> qrData{0x20, 0x5b, 0x0b, 0x78, 0xd1, 0x72, 0xdc, 0x4d,
                                  0x43, 0x40, 0xec, 0x11, 0xec, 0x11, 0xec, 0x11};
    const std::vector<int> qrCheck{0xc4, 0x23, 0x27, 0x77, 0xeb, 0xd7, 0xe7, 0xe2, 0x5d, 0x17};
    std::vector<int> qr = encode(fieldOf(RS_FIELD_QR), qrData, 10);
    EXPECT_EQ(std::vector<int>(qr.begin() + 16, qr.end()), qrCheck);
    // Data Matrix 10 x 10 "123456": 3 data, 5 check codewords (type 5, b = 1).
    std::vector<int> dm = encode(fieldOf(RS_FIELD_DATAMATRIX), {142, 164, 186}, 5);
    EXPECT_EQ(dm, (std::vector<int>{142, 164, 186, 114, 25, 5, 88, 102}));

    std::vector<uint8_t> qrBytes(qr.begin(), qr.end());
    const std::vector<uint8_t> qrClean = qrBytes;
    EXPECT_EQ(recace00(context(), qrBytes.data(), 26, 10, nullptr, 0, 1, RS_FIELD_QR), 0);
    qrBytes[0] ^= 0x55;
    qrBytes[7] = 0;
    qrBytes[15] ^= 1;
    EXPECT_EQ(recace00(context(), qrBytes.data(), 26, 10, nullptr, 0, 1, RS_FIELD_QR), 3);
    EXPECT_EQ(qrBytes, qrClean);

    std::vector<uint8_t> dmBytes(dm.begin(), dm.end());
    dmBytes[1] = 0;
    dmBytes[2] = 7;
    EXPECT_EQ(recace00(context(), dmBytes.data(), 8, 5, nullptr, 0, 1, RS_FIELD_DATAMATRIX), 2);
    EXPECT_EQ(dmBytes, (std::vector<uint8_t>{142, 164, 186, 114, 25, 5, 88, 102}));
}

// Random codewords of every field type with errors and erasures inside the
// limits: 2e + f <= nsym (binary), 2e + f <= nsym - 2 (prime).
TEST(ReedSolomon, EveryFieldCorrectsWithinItsLimits) {
    std::mt19937 rng(1301);
    for (int type = 0; type < RS_FIELD_TYPE_COUNT; ++type) {
        const TestField f = fieldOf(type);
        SCOPED_TRACE(type);
        for (int trial = 0; trial < 40; ++trial) {
            const int n = std::uniform_int_distribution<int>(4, largestBlock(f))(rng);
            const int nsym = std::uniform_int_distribution<int>(f.prime ? 3 : 1, n - 1)(rng);
            const int budget = f.prime ? nsym - 2 : nsym;
            const int fCount =
                std::uniform_int_distribution<int>(0, f.prime ? budget - 1 : budget)(rng);
            const int eCount = (budget - fCount) / 2;
            const bool checks = trial % 2 == 1;
            const std::vector<int> clean = encode(f, randomData(rng, f, n - nsym), nsym);
            ASSERT_TRUE(isCodeword(f, clean, nsym));
            std::vector<int> pos = randomPositions(rng, n, fCount + eCount);
            std::vector<int> erased(pos.begin(), pos.begin() + fCount);
            std::sort(erased.begin(), erased.end()); // rising position
            std::vector<int> rx = clean;
            for (int i = 0; i < fCount + eCount; ++i) {
                const int j = pos[i];
                // Errors always change the value; erasures may keep it.
                const int delta =
                    std::uniform_int_distribution<int>(i < fCount ? 0 : 1, f.q - 1)(rng);
                rx[j] = f.add(rx[j], delta);
            }
            const std::vector<int> received = rx;
            const int rc = decodeBlock(f, rx, nsym, erased, checks);
            if (received == clean) { // no errors, and the erasures kept their values
                EXPECT_EQ(rc, RS_CLEAN);
            } else {
                EXPECT_EQ(rc, fCount + eCount) << "n=" << n << " nsym=" << nsym;
            }
            for (int j = 0; j < n; ++j) {
                const int want = (checks || j < n - nsym) ? clean[j] : received[j];
                ASSERT_EQ(rx[j], want) << "n=" << n << " nsym=" << nsym << " j=" << j;
            }
        }
    }
}

// One error beyond the limit: the decode either fails and leaves the block as
// received, or lands on another codeword within reach; never anything else.
TEST(ReedSolomon, OneErrorMoreFailsCleanly) {
    std::mt19937 rng(77);
    int failures = 0, trials = 0;
    for (int type = 0; type < RS_FIELD_TYPE_COUNT; ++type) {
        const TestField f = fieldOf(type);
        SCOPED_TRACE(type);
        for (int trial = 0; trial < 30; ++trial) {
            const int n = std::uniform_int_distribution<int>(10, largestBlock(f))(rng);
            const int nsym = std::uniform_int_distribution<int>(4, std::min(n - 2, 40))(rng);
            const int limit = f.prime ? nsym - 2 : nsym;
            const int fCount =
                std::uniform_int_distribution<int>(0, f.prime ? limit - 2 : limit - 2)(rng);
            const int eCount = (limit - fCount) / 2 + 1;
            if (fCount + eCount > n)
                continue;
            const std::vector<int> clean = encode(f, randomData(rng, f, n - nsym), nsym);
            std::vector<int> pos = randomPositions(rng, n, fCount + eCount);
            std::vector<int> erased(pos.begin(), pos.begin() + fCount);
            std::sort(erased.begin(), erased.end());
            std::vector<int> rx = clean;
            for (int i = 0; i < fCount + eCount; ++i)
                rx[pos[i]] = f.add(rx[pos[i]], std::uniform_int_distribution<int>(1, f.q - 1)(rng));
            const std::vector<int> received = rx;
            const int rc = decodeBlock(f, rx, nsym, erased, true);
            ++trials;
            if (rc < 0) {
                ++failures;
                EXPECT_EQ(rx, received);
            } else {
                EXPECT_TRUE(isCodeword(f, rx, nsym));
                EXPECT_NE(rx, clean);
            }
        }
    }
    EXPECT_GT(failures, trials * 3 / 4);
}

TEST(ReedSolomon, CleanBlocksReturnZeroEvenWhenAllZero) {
    // QR version 5-Q of 144 "0" digits: three of its four blocks are all zero.
    for (int n : {33, 34}) {
        std::vector<uint8_t> block(n, 0);
        EXPECT_EQ(recace00(context(), block.data(), n, 18, nullptr, 0, 1, RS_FIELD_QR), RS_CLEAN);
        EXPECT_EQ(context()->matrix.rs.cleanDataAllZero, 1);
        block[3] = 0x40;
        block[10] = 0x11;
        EXPECT_EQ(recace00(context(), block.data(), n, 18, nullptr, 0, 1, RS_FIELD_QR), 2);
        EXPECT_EQ(block, std::vector<uint8_t>(n, 0));
    }
    for (int type : {RS_FIELD_PDF417, RS_FIELD_TRELMARK, RS_FIELD_DOTCODE}) {
        std::vector<int32_t> block(20, 0);
        EXPECT_EQ(recbce00(context(), block.data(), 20, 8, nullptr, 0, type), RS_CLEAN);
        block[2] = 5;
        EXPECT_EQ(recbce00(context(), block.data(), 20, 8, nullptr, 0, type), 1);
        EXPECT_EQ(block, std::vector<int32_t>(20, 0));
    }
    // A clean block with data is left as it is.
    const TestField f = fieldOf(RS_FIELD_DATAMATRIX);
    std::vector<int> cw = encode(f, {1, 2, 3, 4, 5, 6}, 7);
    std::vector<uint8_t> bytes(cw.begin(), cw.end());
    const std::vector<uint8_t> kept = bytes;
    EXPECT_EQ(recace00(context(), bytes.data(), 13, 7, nullptr, 0, 1, RS_FIELD_DATAMATRIX), 0);
    EXPECT_EQ(context()->matrix.rs.cleanDataAllZero, 0);
    EXPECT_EQ(bytes, kept);
}

// Three blocks interleaved with step 3: decoding block 1 reads and writes only
// its own cells, and the blank-data note looks at its own cells too.
TEST(ReedSolomon, InterleavedBlocksDecodeOnlyTheirOwnCells) {
    const TestField f = fieldOf(RS_FIELD_DATAMATRIX);
    std::mt19937 rng(5);
    const int n = 24, nsym = 10, step = 3;
    std::vector<std::vector<int>> blocks;
    for (int k = 0; k < step; ++k)
        blocks.push_back(
            encode(f, k == 1 ? std::vector<int>(n - nsym, 0) : randomData(rng, f, n - nsym), nsym));
    std::vector<uint8_t> buf(n * step);
    for (int j = 0; j < n; ++j)
        for (int k = 0; k < step; ++k)
            buf[j * step + k] = static_cast<uint8_t>(blocks[k][j]);
    // Block 1's data are all zero, its neighbours' are not.
    EXPECT_EQ(recace00(context(), buf.data() + 1, n, nsym, nullptr, 0, step, RS_FIELD_DATAMATRIX),
              0);
    EXPECT_EQ(context()->matrix.rs.cleanDataAllZero, 1);
    EXPECT_EQ(recace00(context(), buf.data(), n, nsym, nullptr, 0, step, RS_FIELD_DATAMATRIX), 0);
    EXPECT_EQ(context()->matrix.rs.cleanDataAllZero, 0);

    // Damage every block; erase two of block 1's cells by array offset.
    for (int j : {0, 5, 9})
        for (int k = 0; k < step; ++k)
            buf[j * step + k] ^= static_cast<uint8_t>(0x21 + k);
    const std::vector<uint8_t> before = buf;
    const int32_t erasures[] = {2 * step, 5 * step};
    EXPECT_EQ(recace00(context(), buf.data() + 1, n, nsym, erasures, 2, step, RS_FIELD_DATAMATRIX),
              4);
    for (int i = 0; i < n * step; ++i) {
        const int want = (i % step == 1) ? blocks[1][i / step] : before[i];
        EXPECT_EQ(buf[i], want) << i;
    }

    // 16-bit cells interleaved the same way.
    const TestField f10 = fieldOf(RS_FIELD_AZTEC10);
    const std::vector<int> cw = encode(f10, randomData(rng, f10, 30), 12);
    std::vector<uint16_t> words(42 * 2, 0xffff);
    for (int j = 0; j < 42; ++j)
        words[j * 2] = static_cast<uint16_t>(cw[j]);
    words[4 * 2] ^= 0x3ff;
    words[40 * 2] ^= 1;
    EXPECT_EQ(recace00(context(), words.data(), 42, 12, nullptr, 0, 2, RS_FIELD_AZTEC10), 2);
    for (int j = 0; j < 42; ++j) {
        EXPECT_EQ(words[j * 2 + 1], 0xffff);
        if (j < 30) {
            EXPECT_EQ(words[j * 2], cw[j]);
        }
    }
    EXPECT_EQ(words[40 * 2], cw[40] ^ 1); // check codeword left as received
}

TEST(ReedSolomon, ErasureLimitComesBeforeTheFieldType) {
    // No data is read: a null block cannot be touched.
    const int32_t er[8] = {0, 1, 2, 3, 4, 5, 6, 7};
    EXPECT_EQ(recace00(context(), nullptr, 20, 4, er, 5, 1, RS_FIELD_PDF417), RS_ERR_ERASURES);
    EXPECT_EQ(recace00(context(), nullptr, 20, 4, er, 5, 1, 99), RS_ERR_ERASURES);
    EXPECT_EQ(recbce00(context(), nullptr, 20, 6, er, 5, RS_FIELD_QR), RS_ERR_ERASURES);
    EXPECT_EQ(recbce00(context(), nullptr, 20, 6, er, 5, -3), RS_ERR_ERASURES);

    uint8_t bytes[20] = {1};
    int32_t ints[20] = {1};
    for (int type : {11, 12, 14, 15, -1})
        EXPECT_EQ(recace00(context(), bytes, 20, 4, nullptr, 0, 1, type), RS_ERR_FIELD);
    for (int type : {0, 5, 6, 10, 13, 15, -1})
        EXPECT_EQ(recbce00(context(), ints, 20, 4, nullptr, 0, type), RS_ERR_FIELD);

    // The erasure limits themselves: binary f = nsym is corrected, prime needs
    // two spare check codewords.
    const TestField fq = fieldOf(RS_FIELD_QR);
    std::vector<int> cw = encode(fq, {9, 8, 7, 6, 5, 4}, 6);
    std::vector<uint8_t> qb(cw.begin(), cw.end());
    for (int j = 0; j < 6; ++j)
        qb[j] = 0;
    const int32_t six[6] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(recace00(context(), qb.data(), 12, 6, six, 6, 1, RS_FIELD_QR), 6);
    EXPECT_EQ(std::vector<int>(qb.begin(), qb.end()), cw);
    const TestField fp = fieldOf(RS_FIELD_PDF417);
    std::vector<int> pc = encode(fp, {900, 1, 2, 3, 4, 5}, 6);
    std::vector<int32_t> pb(pc.begin(), pc.end());
    pb[0] = pb[1] = pb[2] = pb[3] = 0;
    const int32_t powers[5] = {12, 11, 10, 9, 8};
    EXPECT_EQ(recbce00(context(), pb.data(), 12, 6, powers, 5, RS_FIELD_PDF417), RS_ERR_ERASURES);
    EXPECT_EQ(recbce00(context(), pb.data(), 12, 6, powers, 4, RS_FIELD_PDF417), 4);
    EXPECT_EQ(std::vector<int>(pb.begin(), pb.end()), pc);
    // Erasure powers out of order still name the same codewords.
    pb[0] = pb[1] = pb[2] = pb[3] = 7;
    const int32_t shuffled[4] = {9, 12, 10, 11};
    EXPECT_EQ(recbce00(context(), pb.data(), 12, 6, shuffled, 4, RS_FIELD_PDF417), 4);
    EXPECT_EQ(std::vector<int>(pb.begin(), pb.end()), pc);
}

// Block descriptions that do not fit the field or the block are refused
// before any table is read, and the block stays as it was.
TEST(ReedSolomon, RefusesBlocksOutsideTheField) {
    std::vector<uint8_t> b16(20, 3);
    const std::vector<uint8_t> keep = b16;
    struct Case {
        int n, nsym, step, type;
        std::vector<int32_t> er;
    };
    const Case cases[] = {
        {16, 4, 1, RS_FIELD_GF16, {}},     // n above q - 1
        {10, 11, 1, RS_FIELD_GF16, {}},    // nsym above n
        {0, 0, 1, RS_FIELD_GF16, {}},      // empty block
        {10, 4, 0, RS_FIELD_GF16, {}},     // step 0
        {5, 4, -2, RS_FIELD_GF16, {}},     // negative step
        {10, 4, 1, RS_FIELD_GF16, {10}},   // erasure past the block
        {10, 4, 1, RS_FIELD_GF16, {-1}},   // negative erasure
        {5, 4, 2, RS_FIELD_GF16, {3}},     // offset between the block's cells
        {10, 4, 1, RS_FIELD_GF16, {2, 2}}, // the same codeword twice
    };
    for (const Case &c : cases) {
        EXPECT_LT(recace00(context(), b16.data(), c.n, c.nsym, c.er.data(),
                           static_cast<int>(c.er.size()), c.step, c.type),
                  0);
        EXPECT_EQ(b16, keep);
    }
    EXPECT_EQ(recace00(context(), b16.data(), 10, 4, nullptr, 1, 1, RS_FIELD_GF16),
              RS_ERR_ARGUMENT);
    // A byte of a GF(16) block above 15 is refused.
    b16[0] = 16;
    EXPECT_EQ(recace00(context(), b16.data(), 10, 4, nullptr, 0, 1, RS_FIELD_GF16),
              RS_ERR_ARGUMENT);
    std::vector<uint16_t> w(10, 0);
    w[3] = 1024;
    EXPECT_EQ(recace00(context(), w.data(), 10, 4, nullptr, 0, 1, RS_FIELD_AZTEC10),
              RS_ERR_ARGUMENT);

    // Prime fields: values at or above the prime, or negative; powers outside
    // 1..n; repeated powers.
    for (int type : {RS_FIELD_PDF417, RS_FIELD_TRELMARK, RS_FIELD_DOTCODE}) {
        const int p = fieldOf(type).q;
        std::vector<int32_t> v(12, 1);
        v[4] = p;
        EXPECT_EQ(recbce00(context(), v.data(), 12, 6, nullptr, 0, type), RS_ERR_ARGUMENT);
        v[4] = -1;
        EXPECT_EQ(recbce00(context(), v.data(), 12, 6, nullptr, 0, type), RS_ERR_ARGUMENT);
        v[4] = 1;
        const int32_t bad[][2] = {{13, 1}, {0, 1}, {5, 5}};
        for (const auto &e : bad)
            EXPECT_EQ(recbce00(context(), v.data(), 12, 6, e, 2, type), RS_ERR_ARGUMENT);
        EXPECT_EQ(v, std::vector<int32_t>(12, 1));
        std::vector<int32_t> big(p, 0);
        EXPECT_EQ(recbce00(context(), big.data(), p, 6, nullptr, 0, type), RS_ERR_ARGUMENT);
    }
    EXPECT_EQ(recace00(nullptr, b16.data(), 10, 4, nullptr, 0, 1, RS_FIELD_GF16), RS_ERR_ARGUMENT);
}

// An error in a check codeword is counted but left as received unless the
// option to correct check codewords is on; the verifier's record gets the
// absolute positions of the corrections.
TEST(ReedSolomon, CheckCodewordsAndCorrectionRecord) {
    const TestField f = fieldOf(RS_FIELD_QR);
    const std::vector<int> cw = encode(f, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}, 8);
    std::vector<uint8_t> rx(cw.begin(), cw.end());
    rx[2] ^= 9;
    rx[15] ^= 4;
    std::vector<uint8_t> a = rx;
    EXPECT_EQ(recace00(context(), a.data(), 18, 8, nullptr, 0, 1, RS_FIELD_QR), 2);
    EXPECT_EQ(a[2], cw[2]);
    EXPECT_EQ(a[15], rx[15]);

    std::vector<uint8_t> c = rx;
    int32_t positions[8];
    std::fill(positions, positions + 8, 77);
    RsCorrectionRecord &rec = context()->matrix.rsCorrections;
    rec = RsCorrectionRecord{1, 100, positions, 8};
    EXPECT_EQ(rsDecodeBinary(context(), c.data(), 18, 8, nullptr, 0, 1, RS_FIELD_QR, true), 2);
    EXPECT_EQ(std::vector<int>(c.begin(), c.end()), cw);
    // Roots are found by rising locator power: the check codeword first.
    EXPECT_EQ(positions[0], 115);
    EXPECT_EQ(positions[1], 102);
    EXPECT_EQ(positions[2], 77);
    // A clean block marks its positions as uncorrected, within the list.
    EXPECT_EQ(recace00(context(), c.data(), 18, 8, nullptr, 0, 1, RS_FIELD_QR), 0);
    for (int32_t p : positions)
        EXPECT_EQ(p, -1);

    // The same through recace00: the option bit of the active transmit
    // options, and entries placed after the corrections already counted.
    std::fill(positions, positions + 8, 77);
    context()->active.activeTransmitOptions = RS_OPTION_CORRECT_CHECKS;
    context()->result.auxWord1 = 6;
    std::vector<uint8_t> d = rx;
    EXPECT_EQ(recace00(context(), d.data(), 18, 8, nullptr, 0, 1, RS_FIELD_QR), 2);
    EXPECT_EQ(std::vector<int>(d.begin(), d.end()), cw);
    EXPECT_EQ(positions[5], 77);
    EXPECT_EQ(positions[6], 115);
    EXPECT_EQ(positions[7], 102);
    // A position list too short for the block is never overrun.
    context()->result.auxWord1 = 7;
    d = rx;
    EXPECT_EQ(recace00(context(), d.data(), 18, 8, nullptr, 0, 1, RS_FIELD_QR), 2);
    EXPECT_EQ(positions[7], 115);
    context()->active.activeTransmitOptions = 0;
    context()->result.auxWord1 = -1;
    rec = RsCorrectionRecord{};

    std::vector<int> pc = encode(fieldOf(RS_FIELD_DOTCODE), {1, 2, 3, 4, 5}, 6);
    std::vector<int32_t> p1(pc.begin(), pc.end());
    p1[9] = (p1[9] + 1) % 113;
    std::vector<int32_t> p2 = p1;
    EXPECT_EQ(recbce00(context(), p1.data(), 11, 6, nullptr, 0, RS_FIELD_DOTCODE), 1);
    EXPECT_EQ(p1[9], (pc[9] + 1) % 113);
    EXPECT_EQ(rsDecodePrime(context(), p2.data(), 11, 6, nullptr, 0, RS_FIELD_DOTCODE, true), 1);
    EXPECT_EQ(p2[9], pc[9]);
}

// The compiled tables of every field type hold what the step-by-step
// construction at run time gives, entry for entry.
TEST(ReedSolomon, CompiledTablesMatchRunTimeConstruction) {
    for (int32_t type = 0; type < RS_FIELD_TYPE_COUNT; ++type) {
        const RsTableView t = rsFieldTables(type);
        ASSERT_NE(t.antilog, nullptr) << type;
        const int32_t q = t.size;
        std::vector<int32_t> antilog(2 * (q - 1) + 1, -7), log(q, -7), inverse(q, -7);
        if (rsIsPrimeField(type)) {
            ASSERT_EQ(rsBuildPrimeTables(type, antilog.data(), log.data(), inverse.data()), 0);
            EXPECT_EQ(rsBuildBinaryTables(type, antilog.data(), log.data()), -1);
            ASSERT_NE(t.inverse, nullptr);
            EXPECT_EQ(std::vector<int32_t>(t.inverse, t.inverse + q), inverse) << type;
        } else {
            ASSERT_EQ(rsBuildBinaryTables(type, antilog.data(), log.data()), 0);
            EXPECT_EQ(rsBuildPrimeTables(type, antilog.data(), log.data(), inverse.data()), -1);
            EXPECT_EQ(t.inverse, nullptr);
        }
        EXPECT_EQ(std::vector<int32_t>(t.antilog, t.antilog + antilog.size()), antilog) << type;
        if (type == RS_FIELD_TRELMARK) {
            EXPECT_EQ(t.log, nullptr); // GF(1789) multiplies directly
        } else {
            ASSERT_NE(t.log, nullptr);
            EXPECT_EQ(std::vector<int32_t>(t.log, t.log + q), log) << type;
        }
    }
    EXPECT_EQ(rsFieldTables(RS_FIELD_TYPE_COUNT).antilog, nullptr);
    EXPECT_EQ(rsFieldTables(-1).antilog, nullptr);
}

TEST(ReedSolomon, TablesAreThereForEveryType) {
    for (int type = 0; type < RS_FIELD_TYPE_COUNT; ++type) {
        EXPECT_EQ(recait00(type), rsIsPrimeField(type) ? -1 : 0) << type;
        EXPECT_EQ(recbit00(type), rsIsPrimeField(type) ? 0 : -1) << type;
    }
    EXPECT_EQ(recait00(15), -1);
    EXPECT_EQ(recbit00(-1), -1);
    // The work area refers to the field's tables after a decode.
    uint8_t b[5] = {0, 0, 0, 0, 1};
    recace00(context(), b, 5, 2, nullptr, 0, 1, RS_FIELD_GF64);
    const RsWorkArea &w = context()->matrix.rs;
    EXPECT_EQ(w.fieldSize, 64);
    EXPECT_EQ(w.log[1], 63);
    EXPECT_EQ(w.log[0], -63);
    EXPECT_EQ(w.antilog[6], 0x03); // x^6 = x + 1
    EXPECT_EQ(w.antilog[63 + 6], 0x03);
    int32_t p[5] = {0, 0, 0, 0, 1};
    recbce00(context(), p, 5, 3, nullptr, 0, RS_FIELD_PDF417);
    EXPECT_EQ(w.inverse[3] * 3 % 929, 1);
    EXPECT_EQ(w.inverse[0], 0);
    EXPECT_EQ(w.antilog[1], 3);
}

// Random blocks (mostly not codewords) and random erasure lists, valid or
// not, at every field type: no crash, no access outside the block, and a
// failure leaves every cell as it was.
TEST(ReedSolomon, FuzzRandomBlocksAndErasures) {
    std::mt19937 rng(20261214);
    for (int iter = 0; iter < 3000; ++iter) {
        const int type = std::uniform_int_distribution<int>(-1, RS_FIELD_TYPE_COUNT)(rng);
        const TestField f = fieldOf(std::clamp(type, 0, RS_FIELD_TYPE_COUNT - 1));
        const int maxN = std::min(f.q + 2, 300);
        const int n = std::uniform_int_distribution<int>(1, maxN)(rng);
        const int nsym = std::uniform_int_distribution<int>(0, n)(rng);
        const int step = std::uniform_int_distribution<int>(1, 4)(rng);
        const int cells = (n - 1) * step + 1;
        int eCount = std::uniform_int_distribution<int>(0, nsym + 1)(rng);
        std::vector<int32_t> er(eCount);
        for (int32_t &e : er) {
            const int kind = std::uniform_int_distribution<int>(0, 9)(rng);
            const int j = std::uniform_int_distribution<int>(0, n - 1)(rng);
            e = kind == 0 ? std::uniform_int_distribution<int>(-5, cells + 5)(rng)
                          : (rsIsPrimeField(f.type) ? n - j : j * step);
        }
        // Either a corrupted codeword or noise, sometimes with bad values.
        std::vector<int> cw;
        if (iter % 2 == 0 && nsym < n) {
            cw = encode(f, randomData(rng, f, n - nsym), nsym);
            for (int k = std::uniform_int_distribution<int>(0, nsym)(rng); k > 0; --k)
                cw[std::uniform_int_distribution<int>(0, n - 1)(rng)] =
                    std::uniform_int_distribution<int>(0, f.q - 1)(rng);
        } else {
            cw = randomData(rng, f, n);
        }
        if (iter % 7 == 0)
            cw[std::uniform_int_distribution<int>(0, n - 1)(rng)] = f.q + iter % 3;
        const int32_t *erp = er.empty() ? nullptr : er.data();
        if (rsIsPrimeField(f.type) && type == f.type) {
            std::vector<int32_t> data(cw.begin(), cw.end());
            const std::vector<int32_t> before = data;
            const int rc =
                rsDecodePrime(context(), data.data(), n, nsym, erp, eCount, type, iter & 1);
            if (rc < 0) {
                ASSERT_EQ(data, before);
            } else {
                ASSERT_LE(rc, nsym);
            }
        } else if (f.wide) {
            std::vector<uint16_t> data(cells);
            for (int i = 0; i < cells; ++i)
                data[i] = static_cast<uint16_t>(i % step == 0 ? cw[i / step] : 0xbeef);
            const std::vector<uint16_t> before = data;
            const int rc =
                rsDecodeBinary(context(), data.data(), n, nsym, erp, eCount, step, type, iter & 1);
            if (rc < 0) {
                ASSERT_EQ(data, before);
            }
            for (int i = 0; i < cells; i += step)
                for (int k = 1; k < step && i + k < cells; ++k)
                    ASSERT_EQ(data[i + k], 0xbeef);
        } else {
            std::vector<uint8_t> data(cells);
            for (int i = 0; i < cells; ++i)
                data[i] = static_cast<uint8_t>(i % step == 0 ? cw[i / step] : 0xa5);
            const std::vector<uint8_t> before = data;
            const int rc =
                rsDecodeBinary(context(), data.data(), n, nsym, erp, eCount, step, type, iter & 1);
            if (rc < 0) {
                ASSERT_EQ(data, before);
            }
            for (int i = 0; i < cells; i += step)
                for (int k = 1; k < step && i + k < cells; ++k)
                    ASSERT_EQ(data[i + k], 0xa5);
        }
    }
}

// A block that error correction cannot mend is a near miss of the decode;
// Data Matrix and QR Code blocks are counted apart as well, for a caller
// deciding whether the passes for direct part marks are worth their time.
TEST(ReedSolomon, BlocksBeyondMendingCountAsNearMisses) {
    std::mt19937 rng(4270);
    const struct {
        int type;
        bool matrix;
    } cases[] = {{RS_FIELD_DATAMATRIX, true},
                 {RS_FIELD_QR, true},
                 {RS_FIELD_GRIDMATRIX, false},
                 {RS_FIELD_PDF417, false},
                 {RS_FIELD_DOTCODE, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(c.type);
        const TestField f = fieldOf(c.type);
        context()->search.reasons = SearchReasons{};
        int failures = 0;
        for (int trial = 0; trial < 20; ++trial) {
            // Twelve errors in a block that mends five.
            std::vector<int> rx = encode(f, randomData(rng, f, 20), 10);
            for (int p : randomPositions(rng, 30, 12))
                rx[p] = f.add(rx[p], std::uniform_int_distribution<int>(1, f.q - 1)(rng));
            int rc;
            if (f.prime) {
                std::vector<int32_t> data(rx.begin(), rx.end());
                rc = recbce00(context(), data.data(), 30, 10, nullptr, 0, c.type);
            } else {
                std::vector<uint8_t> data(rx.begin(), rx.end());
                rc = recace00(context(), data.data(), 30, 10, nullptr, 0, 1, c.type);
            }
            failures += rc < 0 ? 1 : 0;
        }
        EXPECT_GT(failures, 10);
        EXPECT_EQ(context()->search.reasons.nearMisses, failures);
        EXPECT_EQ(context()->search.reasons.matrixNearMisses, c.matrix ? failures : 0);
    }
    context()->search.reasons = SearchReasons{};
}
