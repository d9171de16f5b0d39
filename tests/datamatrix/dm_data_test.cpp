// Data Matrix data codewords: function codewords, headers that run short,
// malformed input, and a seeded fuzz loop over random codeword streams.
#include <gtest/gtest.h>

#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datamatrix/dm_decode.h"
#include "frame/context.h"

namespace {

struct Out {
    int rc = 0;
    std::string text;
    DataMatrixDecodeInfo info{};
    uint32_t sa = 0;
};

Out decode(const std::vector<int> &codewords, uint32_t transmitOptions = 0) {
    std::vector<uint8_t> cw(codewords.begin(), codewords.end());
    Out o;
    uint8_t buf[7100];
    int len = -1;
    o.rc = dmDecodeDataCodewords(cw.data(), static_cast<int>(cw.size()), &o.info, transmitOptions,
                                 buf, sizeof buf, &len, &o.sa);
    o.text.assign(reinterpret_cast<char *>(buf), static_cast<size_t>(len));
    return o;
}

// The codeword that carries a Base 256 byte at position p (from 1).
int b256(int byte, int p) {
    return (byte + (149 * p) % 255 + 1) % 256;
}

TEST(DmData, PadsEndTheData) {
    Out a = decode({49, 129, 129});
    EXPECT_EQ(a.rc, 1);
    EXPECT_EQ(a.text, "0");
    // A pad before any text ends the data too: the scrambled pads after it
    // (here values that would be errors) are never decoded.
    Out b = decode({129, 0, 66});
    EXPECT_EQ(b.rc, 1);
    EXPECT_EQ(b.text, "");
    Out c = decode({66, 129, 242, 0});
    EXPECT_EQ(c.rc, 1);
    EXPECT_EQ(c.text, "A");
    // After a reader-programming header that writes nothing.
    Out d = decode({234, 129, 0});
    EXPECT_EQ(d.rc, 1);
    EXPECT_EQ(d.text, "");
    EXPECT_EQ(d.info.flags, DM_FLAG_READER_PROG);
}

TEST(DmData, MacroHeaders) {
    Out a = decode({236, 66, 67, 68});
    EXPECT_EQ(a.text, std::string("[)>\x1e"
                                  "05\x1d"
                                  "ABC\x1e\x04"));
    Out b = decode({237, 129, 66});
    EXPECT_EQ(b.text, std::string("[)>\x1e"
                                  "06\x1d\x1e\x04"));
    EXPECT_EQ(decode({66, 236}).rc, DM_ERR_MACRO_POS);
}

TEST(DmData, EciDesignators) {
    Out on = decode({241, 27, 93}, 0x10000);
    EXPECT_EQ(on.rc, 1);
    EXPECT_EQ(on.text, "\\000026\\\\");
    EXPECT_EQ(on.info.flags, DM_FLAG_ECI);
    Out off = decode({241, 27, 93}, 0);
    EXPECT_EQ(off.text, "\\\\");
    // 1,048,638 keeps its six low-order digits.
    Out big = decode({241, 207, 254, 254, 66}, 0x10000);
    EXPECT_EQ(big.text, "\\048638A");
    Out two = decode({241, 130, 2, 66}, 0x10000); // (2 * 254) + 1 + 127 = 636
    EXPECT_EQ(two.text, "\\000636A");
    struct Bad {
        std::vector<int> cw;
        int rc;
    };
    const Bad bad[] = {
        {{241, 1, 66}, DM_ERR_ECI},      {{241, 208, 66}, DM_ERR_ECI},
        {{241, 130, 1, 66}, DM_ERR_ECI}, {{241, 130, 255, 66}, DM_ERR_ECI},
        {{241, 200, 2, 1}, DM_ERR_ECI},  {{241}, DM_ERR_TRUNCATED},
        {{241, 130}, DM_ERR_TRUNCATED},  {{241, 200, 2}, DM_ERR_TRUNCATED},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(decode(b.cw).rc, b.rc) << b.cw.size();
    }
}

TEST(DmData, Fnc1Positions) {
    Out first = decode({232, 66, 232, 67});
    EXPECT_EQ(first.info.flags, DM_FLAG_FNC1_FIRST);
    EXPECT_EQ(first.text, "A\x1d"
                          "B");
    Out second = decode({66, 232, 67});
    EXPECT_EQ(second.info.flags, DM_FLAG_FNC1_SECOND);
    EXPECT_EQ(second.text, "AB");
    Out afterSa = decode({233, 0x21, 5, 7, 232, 66});
    EXPECT_EQ(afterSa.info.flags, DM_FLAG_STRUCTAPP | DM_FLAG_FNC1_FIRST);
    EXPECT_EQ(afterSa.text, "A");
}

TEST(DmData, StructuredAppend) {
    Out a = decode({233, 0x21, 5, 7, 66});
    ASSERT_EQ(a.rc, 1);
    EXPECT_EQ(a.info.saPosition, 3);
    EXPECT_EQ(a.info.saTotal, 16);
    EXPECT_EQ(a.info.saFileId, 0x0507);
    EXPECT_EQ(a.sa, (2u << 12) | (15u << 8) | 7u);
    EXPECT_EQ(a.text, "A");
    struct Bad {
        std::vector<int> cw;
        int rc;
    };
    const Bad bad[] = {
        {{233, 0x20, 5, 7, 66}, DM_ERR_SA_INDICATOR}, // count nibble 0
        {{233, 0xF2, 5, 7, 66}, DM_ERR_SA_INDICATOR}, // position 16 of 15
        {{233, 0x21, 5}, DM_ERR_TRUNCATED},           {{233}, DM_ERR_TRUNCATED},
        {{66, 233, 0x21, 5, 7}, DM_ERR_SA_POS},       {{66, 234}, DM_ERR_PROG_POS},
    };
    for (const Bad &b : bad) {
        EXPECT_EQ(decode(b.cw).rc, b.rc) << b.cw[1];
    }
    Out last = decode({233, 0xF1, 1, 2, 66}); // position 16 of 16
    EXPECT_EQ(last.rc, 1);
    EXPECT_EQ(last.sa >> 8, 0xFFu);
}

TEST(DmData, AsciiRejects) {
    EXPECT_EQ(decode({66, 0}).rc, DM_ERR_ASCII);
    for (int c = 242; c <= 255; ++c) {
        EXPECT_EQ(decode({66, c, 67}).rc, DM_ERR_ASCII) << c;
    }
    Out digits = decode({130, 229, 235, 66});
    EXPECT_EQ(digits.text, "0099\xc1");
}

TEST(DmData, Base256) {
    // Length 0: the field runs to the end of the data codewords.
    Out all = decode({231, b256(0, 2), b256(0x41, 3), b256(0x00, 4), b256(0xFF, 5)});
    EXPECT_EQ(all.rc, 6);
    EXPECT_EQ(all.text, std::string("A\x00\xff", 3));
    Out two = decode({231, b256(2, 2), b256(0x5C, 3), b256(0x42, 4), 67});
    EXPECT_EQ(two.text, "\\BB");
    // The header runs past the data codewords.
    EXPECT_EQ(decode({66, 231}).rc, DM_ERR_TRUNCATED);
    EXPECT_EQ(decode({231, b256(251, 2)}).rc, DM_ERR_TRUNCATED);
    // A field longer than the data simply ends with them.
    Out shortField = decode({231, b256(5, 2), b256(0x31, 3)});
    EXPECT_EQ(shortField.rc, 6);
    EXPECT_EQ(shortField.text, "1");
}

TEST(DmData, C40TextX12EdifactEnds) {
    // C40 "AB" then a single codeword left: decoded as ASCII.
    // Values 14, 15, 3 -> "AB ".
    const int ab = 14 * 1600 + 15 * 40 + 3 + 1;
    Out c40 = decode({230, ab >> 8, ab & 0xFF, 67});
    EXPECT_EQ(c40.rc, 2);
    EXPECT_EQ(c40.text, "AB B");
    Out text = decode({239, ab >> 8, ab & 0xFF, 254, 67});
    EXPECT_EQ(text.rc, 3);
    EXPECT_EQ(text.text, "ab B");
    // X12 values 14, 0, 1 -> "A\r*".
    const int x = 14 * 1600 + 0 * 40 + 1 + 1;
    Out x12 = decode({238, x >> 8, x & 0xFF, 254, 66});
    EXPECT_EQ(x12.text, "A\r*A");
    // EDIFACT "ABC" and unlatch, then ASCII; fewer than three left: ASCII.
    // A=1, B=2, C=3, unlatch 31 -> 000001 000010 000011 011111
    Out edi = decode({240, 0x04, 0x20, 0xDF, 66});
    EXPECT_EQ(edi.rc, 5);
    EXPECT_EQ(edi.text, "ABCA");
    Out ediShort = decode({240, 66, 67});
    EXPECT_EQ(ediShort.text, "AB");
    // Errors of the value sets.
    const int bad = 40 * 1600 + 1; // first value 40
    EXPECT_EQ(decode({230, bad >> 8, bad & 0xFF}).rc, DM_ERR_C40);
    EXPECT_EQ(decode({238, bad >> 8, bad & 0xFF}).rc, DM_ERR_X12);
    const int s2 = 1 * 1600 + 28 * 40 + 3 + 1; // shift 2, value 28
    EXPECT_EQ(decode({230, s2 >> 8, s2 & 0xFF}).rc, DM_ERR_SHIFT2);
    EXPECT_EQ(decode({230, 0, 0}).rc, DM_ERR_C40);
}

TEST(DmData, OutputNeverPassesTheCapacity) {
    std::vector<uint8_t> cw(60, 130 + 42); // 120 digits
    for (int cap : {0, 1, 7, 119}) {
        std::vector<uint8_t> out(static_cast<size_t>(cap));
        DataMatrixDecodeInfo info{};
        int len = -1;
        uint32_t sa = 0;
        int rc = dmDecodeDataCodewords(cw.data(), 60, &info, 0, out.data(), cap, &len, &sa);
        EXPECT_EQ(rc, DM_ERR_OVERFLOW) << cap;
        EXPECT_EQ(len, cap);
    }
}

// Random codeword streams of every size's data length and random whole grids
// of every size: no crash, nothing written past the output or the grid.
TEST(DmData, FuzzCodewordStreamsAndGrids) {
    std::unique_ptr<DecoderContext> ctx(new DecoderContext());
    std::mt19937 rng(12345);
    std::vector<uint8_t> work(DM_MAX_CODEWORDS);
    for (int iter = 0; iter < 3000; ++iter) {
        int idx = static_cast<int>(rng() % DM_SIZE_COUNT);
        if (idx == DM_INDEX_144_BLOCKS) {
            continue;
        }
        const int n = dataMatrixSizeTable[idx].dataCodewords;
        std::vector<uint8_t> cw(static_cast<size_t>(n));
        // Bias toward function codewords so that every branch is reached.
        for (uint8_t &c : cw) {
            uint32_t r = rng();
            c = (r & 3) == 0 ? static_cast<uint8_t>(229 + (r >> 8) % 27)
                             : static_cast<uint8_t>(r >> 8);
        }
        const int cap = (iter & 7) == 0 ? static_cast<int>(rng() % 64) : 7100;
        std::vector<uint8_t> out(static_cast<size_t>(cap));
        DataMatrixDecodeInfo info{};
        int len = -1;
        uint32_t sa = 0;
        int rc =
            dmDecodeDataCodewords(cw.data(), n, &info, rng() & 0x10000, out.data(), cap, &len, &sa);
        ASSERT_GE(len, 0);
        ASSERT_LE(len, cap);
        ASSERT_NE(rc, 0);
        if (iter % 10 == 0) {
            int rows = 0;
            int cols = 0;
            dmSymbolDimensions(idx, &rows, &cols);
            std::vector<uint8_t> grid(static_cast<size_t>(rows * cols));
            for (uint8_t &m : grid) {
                m = static_cast<uint8_t>(rng() & 1);
            }
            std::vector<uint8_t> text(7100);
            DmGridIo io{};
            io.codewords = work.data();
            io.data = text.data();
            io.dataCapacity = 7100;
            DataMatrixDecodeInfo gi{};
            int g = dmDecodeGrid(ctx.get(), grid.data(), rows, cols, &gi, &io);
            ASSERT_NE(g, 0);
            ASSERT_LE(io.dataLength, 7100);
        }
    }
}

} // namespace
