// Data Matrix grid decoding end to end from zint symbols, the data decoder's
// function codewords and the error-correction margins.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datamatrix/dm_decode.h"
#include "dm_support.h"
#include "frame/context.h"

namespace {

// Symbols made by zint go through the whole grid decoder, and the tests compare return code, text,
// flags and margins with what was encoded. Most tests run decodeZint, which builds a grid and
// hands it to decodeGrid; tests that damage or build a grid call decodeGrid directly, and the
// grey-mode tests call dmDecodeGrid themselves. The output buffers belong to the fixture, so each
// decode overwrites the one before; only the text is copied out, while the pointers in io still
// lead to the shared buffers. The last test bypasses error correction and pins the module
// placement by a hash.
struct Decoded {
    int rc = 0;
    std::string text;
    DataMatrixDecodeInfo info{};
    DmGridIo io{};
};

class DmDecodeTest : public ::testing::Test {
  protected:
    // A new context for each test keeps decoder state from leaking between tests; decodes within
    // one test share it.
    void SetUp() override { ctx.reset(new DecoderContext()); }

    // The grid comes by value, so whatever the decoder does to the modules stays away from the
    // caller's copy.
    Decoded decodeGrid(DmGrid grid, uint32_t transmitOptions = 0) {
        Decoded d;
        d.io.codewords = codewords;
        d.io.copyArea = nullptr;
        d.io.transmitOptions = transmitOptions;
        d.io.data = data;
        d.io.dataCapacity = sizeof data;
        d.rc =
            dmDecodeGrid(ctx.get(), grid.modules.data(), grid.rows, grid.columns, &d.info, &d.io);
        // The length is used whatever the return code, so a failed decode must not leave it
        // negative: the cast would turn that into a huge size.
        d.text.assign(reinterpret_cast<const char *>(data), static_cast<size_t>(d.io.dataLength));
        return d;
    }

    Decoded decodeZint(const std::vector<std::string> &args, const std::string &text,
                       uint32_t transmitOptions = 0) {
        DmGrid grid;
        std::string err;
        // ASSERT_TRUE cannot be used in a function that returns a value, so after an encoder
        // failure the decode still runs on whatever grid is left.
        EXPECT_TRUE(dmZint(args, text, grid, err)) << err;
        return decodeGrid(grid, transmitOptions);
    }

    std::unique_ptr<DecoderContext> ctx;
    uint8_t codewords[DM_MAX_CODEWORDS];
    uint8_t data[7100];
};

// Text that fills most of a symbol of the given data capacity.
std::string fillText(int dataCodewords) {
    std::string s;
    const char *alphabet = "Data Matrix 0123456789 abc";
    // The string stops two characters short of the capacity, leaving room for a latch or padding.
    // A capacity of 3 gives "D", 5 gives "Dat"; 2 or less gives an empty string. The modulus 26 is
    // the length of the alphabet string.
    for (int k = 0; static_cast<int>(s.size()) < dataCodewords - 2; ++k) {
        s.push_back(alphabet[k % 26]);
    }
    return s;
}

TEST_F(DmDecodeTest, EverySquareAndRectangleSize) {
    // zint --vers 1..24 squares, 25..30 rectangles.
    for (int vers = 1; vers <= 30; ++vers) {
        // Table entry 24 is passed over: version 24 reads entry 23, and version 25 reads entry 25.
        int index = vers <= 24 ? vers - 1 : vers;
        const std::string text = fillText(dataMatrixSizeTable[index].dataCodewords);
        Decoded d = decodeZint({"--vers=" + std::to_string(vers)}, text);
        EXPECT_GT(d.rc, 0) << "vers " << vers;
        EXPECT_EQ(d.text, text) << "vers " << vers;
        // An undamaged symbol uses up no correction, so the full margin must remain.
        EXPECT_EQ(d.io.correction.decodeMargin, 100) << "vers " << vers;
        EXPECT_EQ(d.io.totalCodewords, dataMatrixSizeTable[index].dataCodewords +
                                           dataMatrixSizeTable[index].eccCodewords);
    }
}

TEST_F(DmDecodeTest, ExtensionSizes) {
    struct Case {
        int vers;
        int rows;
        int columns;
        bool supported;
    };
    // Unsupported sizes are listed as well, because a well-formed symbol of such a size must be
    // refused with DM_ERR_SIZE and not read as some other size.
    const Case cases[] = {
        {31, 8, 48, true},   {32, 8, 64, true},   {33, 8, 80, false},  {34, 8, 96, false},
        {35, 8, 120, false}, {36, 8, 144, false}, {37, 12, 64, true},  {38, 12, 88, false},
        {39, 16, 64, true},  {40, 20, 36, false}, {41, 20, 44, false}, {42, 20, 64, false},
        {43, 22, 48, false}, {44, 24, 48, true},  {45, 24, 64, true},  {46, 26, 40, true},
        {47, 26, 48, true},  {48, 26, 64, true},
    };
    for (const Case &c : cases) {
        DmGrid grid;
        std::string err;
        ASSERT_TRUE(dmZint({"--dmre", "--vers=" + std::to_string(c.vers)}, "DMRE 42", grid, err))
            << err;
        // The dimensions are checked before decoding, so that a different version numbering in
        // zint is not mistaken for a decoder error.
        ASSERT_EQ(grid.rows, c.rows) << c.vers;
        ASSERT_EQ(grid.columns, c.columns) << c.vers;
        Decoded d = decodeGrid(grid);
        if (c.supported) {
            EXPECT_GT(d.rc, 0) << c.rows << "x" << c.columns;
            EXPECT_EQ(d.text, "DMRE 42") << c.rows << "x" << c.columns;
        } else {
            EXPECT_EQ(d.rc, DM_ERR_SIZE) << c.rows << "x" << c.columns;
        }
    }
}

TEST_F(DmDecodeTest, ExtensionSizesFull) {
    // Full symbols exercise every codeword position of the sweeps.
    const int versions[] = {31, 32, 37, 39, 44, 45, 46, 47, 48};
    for (int vers : versions) {
        DmGrid grid;
        std::string err;
        // This first symbol serves only to learn the dimensions of the version, from which the
        // table index and then the capacity are found; its text does not matter.
        ASSERT_TRUE(dmZint({"--dmre", "--vers=" + std::to_string(vers)}, "0", grid, err)) << err;
        int idx = dmSizeIndex(grid.rows, grid.columns, nullptr);
        // Entries up to 30 are the ordinary sizes. The assertion also stops a negative index
        // before it reaches the table.
        ASSERT_GE(idx, 31);
        const std::string text = fillText(dataMatrixSizeTable[idx].dataCodewords);
        Decoded d = decodeZint({"--dmre", "--vers=" + std::to_string(vers)}, text);
        EXPECT_GT(d.rc, 0) << vers;
        EXPECT_EQ(d.text, text) << vers;
    }
}

TEST_F(DmDecodeTest, Gs1AndFnc1) {
    Decoded d = decodeZint({"--gs1"}, "[01]09501101530003[10]ABC123[21]XYZ");
    ASSERT_GT(d.rc, 0);
    EXPECT_EQ(d.info.flags & DM_FLAG_FNC1_FIRST, DM_FLAG_FNC1_FIRST);
    // The leading FNC1 only sets the flag and writes nothing. Item 01 has a fixed length and needs
    // no separator, while item 10 varies in length and is closed by 0x1d. The literal is split
    // after \x1d because the escape would otherwise take in the digits 21.
    EXPECT_EQ(d.text, "0109501101530003"
                      "10ABC123\x1d"
                      "21XYZ");
}

TEST_F(DmDecodeTest, EciDesignatorAndBackslashDoubling) {
    const std::string text = "A\\B";
    // Option 0x10000 writes the designator as a backslash and six digits. A backslash in the data
    // is doubled with or without it, as the second decode shows.
    Decoded on = decodeZint({"--eci=26"}, text, 0x10000);
    ASSERT_GT(on.rc, 0);
    EXPECT_EQ(on.info.flags & DM_FLAG_ECI, DM_FLAG_ECI);
    EXPECT_EQ(on.text, "\\000026A\\\\B");
    Decoded off = decodeZint({"--eci=26"}, text, 0);
    ASSERT_GT(off.rc, 0);
    EXPECT_EQ(off.text, "A\\\\B");
}

TEST_F(DmDecodeTest, ReaderProgrammingAndStructuredAppend) {
    Decoded init = decodeZint({"--init"}, "CONFIG");
    ASSERT_GT(init.rc, 0);
    EXPECT_EQ(init.info.flags, DM_FLAG_READER_PROG);
    EXPECT_EQ(init.text, "CONFIG");

    Decoded sa = decodeZint({"--structapp=2,3,1234"}, "PART TWO");
    ASSERT_GT(sa.rc, 0);
    EXPECT_EQ(sa.info.flags, DM_FLAG_STRUCTAPP);
    EXPECT_EQ(sa.info.saPosition, 2);
    EXPECT_EQ(sa.info.saTotal, 3);
    EXPECT_EQ(sa.text, "PART TWO");
    EXPECT_EQ((sa.io.structuredAppend >> 12) & 15, 1u); // position - 1
    EXPECT_EQ((sa.io.structuredAppend >> 8) & 15, 2u);  // count - 1
    // Only the low byte of the file identification fits in the packed word; the full value is in
    // info.
    EXPECT_EQ(sa.io.structuredAppend & 0xFF, static_cast<uint32_t>(sa.info.saFileId & 0xFF));
}

TEST_F(DmDecodeTest, MacroHeadersAndTrailers) {
    for (const char *m : {"05", "06"}) {
        // Joining the pieces at run time keeps the digits of m out of the preceding hex escape. In
        // a macro symbol one codeword stands for the header and the trailer, and both must come
        // back in full.
        std::string text = std::string("[)>\x1e") + m + "\x1d" + "ABC123" + "\x1e\x04";
        Decoded d = decodeZint({}, text);
        ASSERT_GT(d.rc, 0) << m;
        EXPECT_EQ(d.text, text) << m;
    }
}

TEST_F(DmDecodeTest, Base256Binary) {
    std::string bytes;
    // The factor 37 is odd, so the first 256 steps produce each byte value once. A count of 300
    // also exceeds 249, the longest field a one-codeword length can state.
    for (int k = 0; k < 300; ++k) {
        bytes.push_back(static_cast<char>((k * 37 + 11) & 0xFF));
    }
    std::string escaped;
    // The unsigned type matters: a negative char would be widened with its sign, and 0x80 would
    // print as FFFFFF80, cut off by the buffer.
    for (unsigned char ch : bytes) {
        char buf[8];
        snprintf(buf, sizeof buf, "\\x%02X", ch);
        escaped += buf;
    }
    Decoded d = decodeZint({"--binary", "--esc"}, escaped);
    // A return of 6 stands for Base 256. The three-byte symbol below is checked only for success,
    // which leaves the encodation to zint.
    ASSERT_EQ(d.rc, 6);
    EXPECT_EQ(d.text, bytes);
    Decoded small = decodeZint({"--binary", "--esc"}, "\\x00\\x80\\xFF");
    ASSERT_GT(small.rc, 0);
    // The explicit length keeps the leading zero byte from ending the string.
    EXPECT_EQ(small.text, std::string("\x00\x80\xff", 3));
}

TEST_F(DmDecodeTest, TextsForcingEachEncodation) {
    struct Case {
        std::string text;
        int encodation; // the latch zint should choose
    };
    const Case cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789ABCDEF", 2},
        {"abcdefghijklmnopqrstuvwxyzabcdefghijklmnopqrstuvwxyz", 3},
        {"ABC*DEF>GHI\rJKL*MNO>PQR\rSTU*VWX>YZ0\r123*456>789\r", 4},
        {"@@ABCDEF^^@@ABCDEF^^@@ABCDEF^^;;:::;;::", 5},
    };
    for (const Case &c : cases) {
        Decoded d = decodeZint({}, c.text);
        // A successful decode returns the encodation it latched to: 2 for C40, 3 for Text, 4 for
        // X12 and 5 for EDIFACT. Closing ASCII codewords do not set it back to 1.
        EXPECT_EQ(d.rc, c.encodation) << c.text;
        EXPECT_EQ(d.text, c.text);
    }
    // Mixed content with shifts and upper shift in C40/Text.
    // zint takes UTF-8 and encodes ISO 8859-1 (upper shift for the accents).
    const std::string mixed = "Hello, World! caf\xc3\xa9 \xc3\x89\xc3\x88 ABCDEFGHIJ abcdefghij 42";
    Decoded d = decodeZint({}, mixed);
    EXPECT_GT(d.rc, 0);
    // Each accented letter comes out as one byte: C3 A9 goes in, E9 comes back.
    EXPECT_EQ(d.text, "Hello, World! caf\xe9 \xc9\xc8 ABCDEFGHIJ abcdefghij 42");
    const std::string upperC40 = "\xc3\x80\xc3\x81\xc3\x82\xc3\x83\xc3\x84\xc3\x85"
                                 "ABCDEFGH";
    Decoded u = decodeZint({}, upperC40);
    EXPECT_GT(u.rc, 0);
    EXPECT_EQ(u.text, "\xc0\xc1\xc2\xc3\xc4\xc5"
                      "ABCDEFGH");
}

TEST_F(DmDecodeTest, GridShapesAndSizes) {
    struct Case {
        int rows;
        int columns;
        int rc;
    };
    // 18 x 8 is the valid 8 x 18 turned on its side, and this level does not try the other
    // orientation. 28 x 28 is even and square but no symbol size.
    const Case cases[] = {{16, 17, DM_ERR_ODD},  {18, 8, DM_ERR_SIZE}, {8, 8, DM_ERR_SIZE},
                          {28, 28, DM_ERR_SIZE}, {13, 13, DM_ERR_ODD}, {0, 0, DM_ERR_SIZE}};
    for (const Case &c : cases) {
        DmGrid g;
        g.rows = c.rows;
        g.columns = c.columns;
        // The extra element keeps the vector from being empty in the 0 x 0 case, so data() points
        // at a real byte.
        g.modules.assign(static_cast<size_t>(c.rows) * c.columns + 1, 0);
        EXPECT_EQ(decodeGrid(g).rc, c.rc) << c.rows << "x" << c.columns;
    }
}

// The 15 x 15 variant: a 14 x 14 symbol's mapping matrix, each 2 x 2 block
// turned half a turn, framed by the variant's row and column patterns.
TEST_F(DmDecodeTest, Variant15x15) {
    DmGrid g14;
    std::string err;
    ASSERT_TRUE(dmZint({"--vers=3"}, "V15 OK", g14, err)) << err;
    ASSERT_EQ(g14.rows, 14);
    const uint8_t rowPat[13] = {1, 0, 0, 1, 0, 1, 0, 1, 0, 0, 1, 0, 0};
    const uint8_t colPat[12] = {0, 0, 1, 0, 0, 0, 1, 0, 1, 0, 1, 1};
    DmGrid g;
    g.rows = g.columns = 15;
    g.modules.assign(225, 0);
    // The row pattern fills row 1, columns 1 to 13, including the corner it shares with the column
    // pattern. The latter therefore starts at row 2 and has one entry fewer.
    for (int k = 0; k < 13; ++k) {
        g.modules[15 + 1 + k] = rowPat[k];
    }
    for (int k = 0; k < 12; ++k) {
        g.modules[(2 + k) * 15 + 13] = colPat[k];
    }
    for (int r = 0; r < 12; ++r) {
        for (int c = 0; c < 12; ++c) {
            // mapping (r, c) is grid (r + 1, c + 1) of the 14 x 14 symbol;
            // the variant stores it at the half-turned place of its 2 x 2 block.
            int vr = (r & ~1) + (1 - (r & 1));
            int vc = (c & ~1) + (1 - (c & 1));
            // Mapping module (0, 0) moves to (1, 1) in its block, so it goes from index 15 of the
            // 14 x 14 grid to row 3, column 2 of the variant, index 47.
            g.modules[(vr + 2) * 15 + vc + 1] = g14.modules[(r + 1) * 14 + c + 1];
        }
    }
    DmGrid good = g;
    Decoded d = decodeGrid(good);
    EXPECT_GT(d.rc, 0);
    EXPECT_EQ(d.text, "V15 OK");
    // Four wrong modules in the row pattern still decode; five do not.
    DmGrid four = g;
    for (int k = 0; k < 4; ++k) {
        four.modules[15 + 1 + k] ^= 1;
    }
    EXPECT_GT(decodeGrid(four).rc, 0);
    DmGrid five = g;
    for (int k = 0; k < 5; ++k) {
        five.modules[15 + 1 + k] ^= 1;
    }
    // Once the pattern no longer matches, the grid counts as an ordinary one with an odd side.
    EXPECT_EQ(decodeGrid(five).rc, DM_ERR_ODD);
}

} // namespace

namespace {

// The grading modes read worst module modulations per codeword; figures that
// would divide by zero or by a negative range give -1.
TEST_F(DmDecodeTest, GreyModesGuardTheirDivisors) {
    DmGrid grid;
    std::string err;
    ASSERT_TRUE(dmZint({"--vers=3"}, "GREY", grid, err)) << err;
    for (uint8_t &m : grid.modules) {
        // With the threshold at 125, dark modules at 20 and light ones at 230 both lie 105 levels
        // away, so one expected value serves all codewords.
        m = m ? 20 : 230;
    }
    struct Case {
        int mode;
        int threshold;
        int contrast;
        int darkest;
        int lightest;
        int rc;
    };
    // Mode 1 divides by the contrast and ignores the two extremes. Mode 2 ignores the contrast and
    // needs darkest below and lightest above the threshold: 125 and 125 give a zero range, 200 a
    // negative one. A good grey read returns the number of codewords, 8 data and 10 check.
    const Case cases[] = {
        {1, 125, 82, 0, 0, 18},    {1, 125, 0, 0, 0, -1},     {1, 125, -5, 0, 0, -1},
        {2, 125, 0, 20, 230, 18},  {2, 125, 0, 125, 230, -1}, {2, 125, 0, 20, 125, -1},
        {2, 125, 0, 200, 230, -1},
    };
    for (const Case &c : cases) {
        DmGrid g = grid;
        Decoded d;
        // The grey settings have to be in info before the call, which decodeGrid offers no way to
        // do.
        d.info.greyMode = c.mode;
        d.info.threshold = c.threshold;
        d.info.contrast = c.contrast;
        d.info.darkest = c.darkest;
        d.info.lightest = c.lightest;
        d.io.codewords = codewords;
        d.io.data = data;
        d.io.dataCapacity = sizeof data;
        int rc = dmDecodeGrid(ctx.get(), g.modules.data(), g.rows, g.columns, &d.info, &d.io);
        EXPECT_EQ(rc, c.rc) << c.mode << " " << c.contrast << " " << c.darkest;
        if (rc > 0) {
            EXPECT_EQ(d.info.sizeIndex, 2);
            // Every module is 105 grey levels from the threshold: the worst
            // modulation of each codeword is that distance in grading units.
            int expected = c.mode == 1 ? ((105 * 20000 + 127) / 255 + 41) / 82 : 100;
            // Both modes come to 100. In mode 1, 2,100,127 / 255 is 8235, and (8235 + 41) / 82 is
            // 100; in mode 2 the distance 105 is the whole range of 105.
            for (int k = 0; k < 18; ++k) {
                EXPECT_EQ(codewords[k], expected) << k;
            }
        }
    }
}

// A small contrast makes the grading value of a clean module exceed 255: it
// saturates instead of keeping its low eight bits.
TEST_F(DmDecodeTest, GreyModeSaturatesLargeValues) {
    DmGrid grid;
    std::string err;
    ASSERT_TRUE(dmZint({"--vers=3"}, "GREY", grid, err)) << err;
    for (uint8_t &m : grid.modules) {
        m = m ? 20 : 230;
    }
    Decoded d;
    d.info.greyMode = 1;
    d.info.threshold = 125;
    d.info.contrast = 20; // ((105 * 20000 + 127) / 255 + 10) / 20 = 412
    d.io.codewords = codewords;
    d.io.data = data;
    d.io.dataCapacity = sizeof data;
    ASSERT_EQ(dmDecodeGrid(ctx.get(), grid.modules.data(), grid.rows, grid.columns, &d.info, &d.io),
              18);
    for (int k = 0; k < 18; ++k) {
        // Keeping the low eight bits of 412 would give 156, which still looks like a plausible
        // grade, so the exact value is checked.
        EXPECT_EQ(codewords[k], 255) << k;
    }
}

// The codewords read from seeded random mapping matrices of every size, in
// the decoding mode (modules 0, 1, 128 and 255) and both grey modes,
// hashed. The figure was recorded from the placement that read every
// module through the wrapping rule, before shapes wholly inside the matrix
// were read in place: a shape read from the wrong modules, in the wrong bit
// order or at a wrong edge changes it.
TEST(DmPlacement, CodewordsOfRandomMatricesAreUnchanged) {
    static const uint8_t kLevels[4] = {0, 1, 128, 255};
    uint32_t r = 20261218u;
    // Unsigned arithmetic wraps the same way everywhere, so the sequence is repeatable. The low
    // bits of such a generator have short periods, hence the shift before the remainder.
    auto next = [&r](uint32_t n) {
        r = r * 1103515245u + 12345u;
        return (r >> 8) % n;
    };
    uint64_t hash = 1469598103934665603ull;
    // The exclusive-or followed by a wrapping multiplication makes the hash depend on order, so
    // two swapped codewords change it too.
    auto mix = [&hash](uint32_t v) {
        hash ^= v;
        hash *= 1099511628211ull;
    };
    std::vector<uint8_t> matrix;
    uint8_t out[DM_MAX_CODEWORDS];
    int sizes = 0;
    for (int index = 0; index < DM_SIZE_COUNT; ++index) {
        int rows = 0, columns = 0;
        dmSymbolDimensions(index, &rows, &columns);
        // The entry without dimensions is left out before any random draw, so it does not shift
        // the sequence for later sizes. The count at the end confirms that there is exactly one.
        if (rows == 0)
            continue;
        const DmSizeRow &sz = dataMatrixSizeTable[index];
        const bool square = rows == columns;
        // The mapping matrix leaves out the finder and clock borders. A rectangle has one row of
        // regions and so loses just two rows: 8 x 18 has 6 mapping rows.
        const int ncol = sz.regions * sz.regionSize;
        const int nrow = square ? ncol : rows - 2;
        ++sizes;
        for (int trial = 0; trial < 6; ++trial) {
            matrix.assign(static_cast<size_t>(ncol) * nrow, 0);
            for (uint8_t &m : matrix) {
                const uint32_t level = next(4);
                m = kLevels[level];
            }
            DataMatrixDecodeInfo info{};
            // Trials 2 and 5 are grey, the other four use the decoding mode. The draw for the grey
            // mode comes after the matrix is filled; moving it would change all later values and
            // the hash.
            info.greyMode = trial % 3 == 2 ? 1 + static_cast<int32_t>(next(2)) : 0;
            info.threshold = 120;
            info.contrast = 70;
            info.darkest = 30;
            info.lightest = 220;
            // Clearing the buffer keeps a codeword that is counted but not written from hashing as
            // a leftover of the previous trial.
            std::memset(out, 0, sizeof out);
            const int read = readDataMatrixCodewords(out, matrix.data(), index, ncol, nrow, &info);
            // The returned count is hashed as well, so a read that stops early shows up even if
            // its codewords are right.
            mix(static_cast<uint32_t>(read));
            for (int k = 0; k < read; ++k)
                mix(out[k]);
        }
    }
    EXPECT_EQ(sizes, DM_SIZE_COUNT - 1);
    // The figure also depends on the seed, the number of trials, the order of draws and the size
    // table; a deliberate change to any of them needs a new figure.
    EXPECT_EQ(hash, 0xccd67953f10f6bf0ull);
}

} // namespace
