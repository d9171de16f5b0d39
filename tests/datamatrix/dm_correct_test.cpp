// Data Matrix error correction: margins, erasure retries, interleaved blocks.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "datamatrix/dm_decode.h"
#include "dm_support.h"
#include "frame/context.h"

namespace {

// Tests take clean codewords from codewordsOf, damage chosen positions and hand them to correct,
// which runs the corrector without a grid. That way the number and place of the errors are known
// exactly.
class DmCorrectTest : public ::testing::Test {
  protected:
    void SetUp() override { ctx.reset(new DecoderContext()); }

    // Clean codewords of a zint symbol (raw copy of a decode).
    std::vector<uint8_t> codewordsOf(const std::vector<std::string> &args, const std::string &text,
                                     int *sizeIndex) {
        DmGrid grid;
        std::string err;
        // EXPECT and not ASSERT, since gtest's ASSERT macros return without a value and cannot be
        // used in a function that returns one.
        EXPECT_TRUE(dmZint(args, text, grid, err)) << err;
        *sizeIndex = dmSizeIndex(grid.rows, grid.columns, nullptr);
        // Allocated larger than needed and cut to the decoded symbol's codeword count below, so
        // that callers can rely on cw.size().
        std::vector<uint8_t> copy(2 * DM_MAX_CODEWORDS);
        DataMatrixDecodeInfo info{};
        DmGridIo io{};
        io.codewords = work;
        io.copyArea = copy.data();
        io.data = data;
        io.dataCapacity = sizeof data;
        EXPECT_GT(dmDecodeGrid(ctx.get(), grid.modules.data(), grid.rows, grid.columns, &info, &io),
                  0);
        copy.resize(static_cast<size_t>(io.totalCodewords));
        return copy;
    }

    int correct(std::vector<uint8_t> &cw, int sizeIndex, DmCorrection *out) {
        const DmSizeRow &s = dataMatrixSizeTable[sizeIndex];
        // 144 x 144 has 1558 data codewords in ten blocks of unequal length, eight of 156 and two
        // of 155. Dividing as for the other sizes would give 155, so the longer length is passed
        // outright.
        if (sizeIndex == 23) {
            return correctDataMatrixCodewords(ctx.get(), cw.data(), 156, 62, 10, 23, out);
        }
        return correctDataMatrixCodewords(ctx.get(), cw.data(), s.dataCodewords / s.blocks,
                                          s.eccCodewords / s.blocks, s.blocks, sizeIndex, out);
    }

    std::unique_ptr<DecoderContext> ctx;
    uint8_t work[DM_MAX_CODEWORDS];
    uint8_t data[7100];
};

TEST_F(DmCorrectTest, SingleBlockMargins) {
    struct Case {
        int vers;   // zint size
        int wrong;  // codewords changed
        int rc;     // > 0 errors, < 0 failure
        int margin; // when corrected
    };
    // The margins follow 100 - 200 * errors / (check codewords - reserve) in whole numbers: 10 x
    // 10 with one error gives 100 - 200 / 4 = 50, and 16 x 16 gives 100 - 200 / 12 = 84. At the
    // last correctable error the margin is 0.
    const Case cases[] = {
        {1, 1, 1, 50},  {1, 2, 2, 0},  {1, 3, -1, 0}, // 10 x 10: 5 check codewords, reserve 1
        {2, 1, 1, 67},  {2, 3, 3, 0},                 // 12 x 12: 7, reserve 1
        {4, 1, 1, 84},  {4, 6, 6, 0},                 // 16 x 16: 12, no reserve
        {25, 3, 3, 0},  {26, 5, 5, 0},                // 8 x 18 and 8 x 32
        {26, 1, 1, 80},
    };
    for (const Case &c : cases) {
        int idx = 0;
        std::vector<uint8_t> cw = codewordsOf({"--vers=" + std::to_string(c.vers)}, "12", &idx);
        for (int k = 0; k < c.wrong; ++k) {
            // Every second codeword is changed. The positions stay distinct (six errors in 16 x 16
            // end at 10), so no change is undone by a second XOR.
            cw[k * 2 % cw.size()] ^= 0x5A;
        }
        DmCorrection out{};
        int rc = correct(cw, idx, &out);
        if (c.rc > 0) {
            EXPECT_EQ(rc, c.rc) << "vers " << c.vers << " wrong " << c.wrong;
            EXPECT_EQ(out.decodeMargin, c.margin) << "vers " << c.vers << " wrong " << c.wrong;
            EXPECT_EQ(out.correctedErrors, c.wrong);
        } else {
            EXPECT_LT(rc, 0) << "vers " << c.vers << " wrong " << c.wrong;
        }
    }
}

TEST_F(DmCorrectTest, OneWrongModuleEndToEnd) {
    DmGrid grid;
    std::string err;
    ASSERT_TRUE(dmZint({"--vers=1"}, "7", grid, err)) << err;
    // Row 1, column 1 is the first module inside the border, so the flip spoils one data module
    // and with it one codeword. That is why the margin of 50 matches the one-error case of the
    // table above.
    grid.modules[1 * 10 + 1] ^= 1;
    DataMatrixDecodeInfo info{};
    DmGridIo io{};
    io.codewords = work;
    io.data = data;
    io.dataCapacity = sizeof data;
    ASSERT_GT(dmDecodeGrid(ctx.get(), grid.modules.data(), 10, 10, &info, &io), 0);
    EXPECT_EQ(std::string(reinterpret_cast<char *>(data), io.dataLength), "7");
    EXPECT_EQ(io.correction.decodeMargin, 50);
    EXPECT_EQ(io.correction.correctedErrors, 1);
}

TEST_F(DmCorrectTest, SmallSizesGetNoErasureRetry) {
    int idx = 0;
    std::vector<uint8_t> cw = codewordsOf({"--vers=2"}, "ABCDEF", &idx);
    // Five codewords read as all light: too many for 7 check codewords
    // without erasures, and 12 x 12 is never retried with them.
    for (int k = 0; k < 5; ++k) {
        cw[k] = 0;
    }
    DmCorrection out{};
    EXPECT_LT(correct(cw, idx, &out), 0);
    EXPECT_EQ(out.correctedErasures, 0);
}

TEST_F(DmCorrectTest, ErasureRetry16x16) {
    int idx = 0;
    const std::vector<uint8_t> clean = codewordsOf({"--vers=4"}, "ERASURE TEST", &idx);
    ASSERT_EQ(idx, 3);
    std::vector<uint8_t> cw = clean;
    // Seven wrong codewords, four of them reading 0 (all modules light).
    const int zeroAt[4] = {0, 3, 7, 20};
    const int wrongAt[3] = {5, 11, 16};
    for (int k : zeroAt) {
        // A codeword that is already 0 becomes 255, so that the position is wrong in either case.
        cw[k] = clean[k] == 0 ? 255 : 0;
    }
    for (int k : wrongAt) {
        cw[k] ^= 0x33;
    }
    DmCorrection out{};
    int rc = correct(cw, idx, &out);
    // Seven errors exceed the six that 12 check codewords can correct. With the four zeros taken
    // as erasures the need is 4 + 2 * 3 = 10, which fits. The return value counts only the three
    // errors, not the erasures.
    ASSERT_EQ(rc, 3);
    EXPECT_EQ(out.correctedErasures, 4);
    EXPECT_EQ(out.correctedErrors, 3);
    // An erasure costs half as much as an error: 100 - 100 * (4 + 2 * 3) / 12 = 100 - 83 = 17.
    EXPECT_EQ(out.decodeMargin, 17);
    // The data codewords are restored (check codewords are left as read).
    EXPECT_EQ(std::vector<uint8_t>(cw.begin(), cw.begin() + 12),
              std::vector<uint8_t>(clean.begin(), clean.begin() + 12));
}

TEST_F(DmCorrectTest, InterleavedBlocksTakeTheWorstMargin) {
    int idx = 0;
    const std::vector<uint8_t> clean = codewordsOf({"--vers=15"}, "INTERLEAVED", &idx);
    ASSERT_EQ(idx, 14); // 52 x 52, two blocks of 42 check codewords
    std::vector<uint8_t> cw = clean;
    // Block 0 holds the even positions: 7 errors there, 1 in block 1.
    for (int k = 0; k < 7; ++k) {
        // Positions 10, 12, up to 22 are even and so in block 0; 31 is odd and in block 1. All are
        // data codewords, which lets the whole array be compared with the clean one at the end.
        cw[2 * k + 10] ^= 0x81;
    }
    cw[31] ^= 0x18;
    DmCorrection out{};
    EXPECT_EQ(correct(cw, idx, &out), 8);
    EXPECT_EQ(out.correctedErrors, 8);
    // Block 0 gives 100 - 33 = 67 and block 1 would give 96. The lower one is reported, while the
    // error counts of the blocks are added.
    EXPECT_EQ(out.decodeMargin, 100 - 200 * 7 / 42);
    EXPECT_EQ(cw, clean);
}

TEST_F(DmCorrectTest, BothArrangementsOf144) {
    int idx = 0;
    const std::vector<uint8_t> clean = codewordsOf({"--vers=24"}, "BIG", &idx);
    ASSERT_EQ(idx, 23);
    ASSERT_EQ(clean.size(), 2178u);
    // The other arrangement: every run of ten check codewords turned by two.
    std::vector<uint8_t> other = clean;
    for (int j = 0; j < 62; ++j) {
        for (int k = 0; k < 10; ++k) {
            // Within each run, places 0 to 7 take the codewords of 2 to 9, and places 8 and 9
            // those of 0 and 1. The data codewords before 1558 stay as they are.
            other[1558 + 10 * j + k] = clean[1558 + 10 * j + (k + 2) % 10];
        }
    }
    std::vector<uint8_t> a = clean;
    std::vector<uint8_t> b = other;
    DmCorrection out{};
    EXPECT_EQ(correct(a, idx, &out), 0);
    EXPECT_EQ(out.decodeMargin, 100);
    EXPECT_GE(correct(b, idx, &out), 0);
    // Only the data part is compared, since the check codewords were put in another order on
    // purpose.
    EXPECT_EQ(std::vector<uint8_t>(b.begin(), b.begin() + 1558),
              std::vector<uint8_t>(clean.begin(), clean.begin() + 1558));
}

} // namespace
