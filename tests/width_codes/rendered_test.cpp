// The Code 39 family, 2 of 5, Codabar, MSI and Code 93 on rendered images,
// configured through the public properties: every symbol of the table reads
// with its exact text at 2 to 3 pixels per module, at 0 and 30 degrees and
// in both reading directions; a read-rate table over module sizes, angles,
// blur and noise records the rates with floors just under them and no
// misread anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd_properties.h"
#include "linear/code39.h"
#include "rendered_support.h"

namespace {

using Case = RenderCase;

// Trioptic: '$' A B C 1 2 3 '$' built from the Code 39 patterns (zint has no
// Trioptic), wide elements three modules, one-module gaps.
SymbolModules triopticSymbol() {
    const int32_t values[] = {39, 10, 11, 12, 1, 2, 3, 39};
    std::vector<uint8_t> row;
    for (size_t k = 0; k < 8; ++k) {
        for (int i = 8; i >= 0; --i) {
            const int w = ((code39Patterns[values[k]] >> i) & 1) != 0 ? 3 : 1;
            for (int j = 0; j < w; ++j)
                row.push_back((i & 1) == 0 ? 1 : 0);
        }
        if (k + 1 < 8)
            row.push_back(0);
    }
    return rowSymbol(row);
}

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"Code 39",
         "CODE39",
         "CODE39",
         {},
         {{decoderParam_CO39enable, 1}},
         "CODE39",
         SYM_CODE39,
         0,
         "A0"},
        {"Code 39 check verified",
         "CODE39",
         "CODE39",
         {"--vers=1"},
         {{decoderParam_CO39enable, 1}, {decoderParam_CO39checksum, 1}},
         "CODE39W",
         SYM_CODE39,
         0,
         "A1"},
        {"Code 39 check stripped, start/stop sent",
         "CODE39",
         "CODE39",
         {"--vers=1"},
         {{decoderParam_CO39enable, 1},
          {decoderParam_CO39checksum, 2},
          {decoderParam_CO39Startstop, 1}},
         "*CODE39*",
         SYM_CODE39,
         0,
         "A3"},
        {"Extended Code 39",
         "EXCODE39",
         "a+b",
         {},
         {{decoderParam_CO39enable, 1}, {decoderParam_CO39ExtendedASCII, 1}},
         "a+b",
         SYM_CODE39,
         0,
         "A4"},
        {"Code 32",
         "CODE32",
         "12345678",
         {},
         {{decoderParam_CO32enable, 1}},
         "A123456788",
         0,
         SYMX_CODE32,
         "XI"},
        {"Trioptic",
         nullptr,
         "",
         {},
         {{decoderParam_TRIOenable, 1}},
         "ABC123",
         0,
         SYMX_TRIOPTIC,
         "XT",
         triopticSymbol},
        {"Interleaved 2 of 5",
         "C25INTER",
         "123457",
         {},
         {{decoderParam_I2O5enable, 1}, {decoderParam_I2O5checksum, 1}},
         "123457",
         SYM_I2OF5,
         0,
         "I1"},
        {"Straight 2 of 5",
         "C25IND",
         "2468",
         {},
         {{decoderParam_S2O5enable, 1}},
         "2468",
         0,
         SYMX_STRAIGHT2OF5,
         "S0"},
        {"IATA 2 of 5",
         "C25IATA",
         "2468",
         {},
         {{decoderParam_A2O5enable, 1}},
         "2468",
         0,
         SYMX_IATA2OF5,
         "R0"},
        {"Codabar",
         "CODABAR",
         "A1234B",
         {},
         {{decoderParam_CBARenable, 1}},
         "1234",
         SYM_CODABAR,
         0,
         "F0"},
        {"Codabar check stripped",
         "CODABAR",
         "A1234B",
         {"--vers=1"},
         {{decoderParam_CBARenable, 1}, {decoderParam_CBARchecksum, 2}},
         "1234",
         SYM_CODABAR,
         0,
         "F6"},
        {"Codabar start/stop sent",
         "CODABAR",
         "A1234B",
         {},
         {{decoderParam_CBARenable, 1}, {decoderParam_CBARstartStopChar, 1}},
         "A1234B",
         SYM_CODABAR,
         0,
         "F0"},
        {"MSI mod 10",
         "MSI_PLESSEY",
         "1234567",
         {"--vers=1"},
         {{decoderParam_MSIPenable, 1}, {decoderParam_MSIPchecksum, 1}},
         "12345674",
         0,
         SYMX_MSI,
         "M1"},
        {"MSI mod 10 mod 10",
         "MSI_PLESSEY",
         "1234567",
         {"--vers=2"},
         {{decoderParam_MSIPenable, 1}, {decoderParam_MSIPchecksum, 2}},
         "123456741",
         0,
         SYMX_MSI,
         "M3"},
        // No mode checks a lone mod 11 digit: it is read as data.
        {"MSI mod 11",
         "MSI_PLESSEY",
         "1234567",
         {"--vers=3"},
         {{decoderParam_MSIPenable, 1}},
         "12345674",
         0,
         SYMX_MSI,
         "M0"},
        {"MSI mod 11 mod 10",
         "MSI_PLESSEY",
         "1234567",
         {"--vers=4"},
         {{decoderParam_MSIPenable, 1}, {decoderParam_MSIPchecksum, 3}},
         "123456741",
         0,
         SYMX_MSI,
         "M2"},
        {"Code 93",
         "CODE93",
         "CODE93",
         {},
         {{decoderParam_CO93enable, 1}},
         "CODE93",
         SYM_CODE93,
         0,
         "G0"},
        {"Full ASCII Code 93",
         "CODE93",
         "a+b",
         {},
         {{decoderParam_CO93enable, 1}},
         "a+b",
         SYM_CODE93,
         0,
         "G0"},
    };
    return all;
}

TEST(WidthCodesRendered, EverySymbolReadsAtTwoToThreePixelsBothWays) {
    for (const Case &c : cases()) {
        for (double module : {2.0, 2.5, 3.0})
            for (double angle : {0.0, 30.0, 180.0, 210.0}) {
                const Outcome o = readShot(c, {module, angle});
                EXPECT_EQ(o.code, 1) << c.name << " at " << module << " px, " << angle
                                     << " deg: got \"" << o.text << "\"";
            }
    }
}

// Read rates of one symbol of each row over module sizes, angles, blur and
// noise. The floors sit just under the measured rates: a lost module size
// or angle fails, a changed rounding does not.
TEST(WidthCodesRendered, ReadRateTableAndNoMisread) {
    struct Row {
        const char *name; // a case of the table above
        int floor;        // reads of 36
    };
    const Row rows[] = {
        // Measured through KXD_Decode: 36, 35, 32, 34, 34, 36, 36 of 36; the
        // misses are 1.5 px modules and 2 px under the heaviest blur. Each
        // floor stands one under.
        {"Code 39", 35}, {"Interleaved 2 of 5", 34}, {"Straight 2 of 5", 31}, {"IATA 2 of 5", 33},
        {"Codabar", 33}, {"MSI mod 10", 35},         {"Code 93", 35},
    };
    const double angles[] = {0, 30, 90, 225};
    int misreads = 0;
    const bool verbose = std::getenv("WIDTH_RATE_MISSES") != nullptr;
    for (const Row &row : rows) {
        const Case *c = nullptr;
        for (const Case &k : cases())
            if (std::string(k.name) == row.name)
                c = &k;
        ASSERT_NE(c, nullptr) << row.name;
        const Rate rate = readRate(*c, angles, verbose);
        misreads += rate.misreads;
        std::printf("%-20s %2d of %d (per module size 1.5/2/3 px:%s)\n", row.name, rate.reads,
                    rate.total, rate.perModule.c_str());
        EXPECT_GE(rate.reads, row.floor) << row.name;
    }
    EXPECT_EQ(misreads, 0);
}

// Every symbology of these rows enabled at once (Code 32 apart: it reads
// any six-character Code 39 symbol as its own): each symbol still reads as
// itself and nothing else.
TEST(WidthCodesRendered, AllRowsEnabledEachSymbolReadsAsItself) {
    const Props all = {{decoderParam_CO39enable, 1}, {decoderParam_I2O5enable, 1},
                       {decoderParam_S2O5enable, 1}, {decoderParam_A2O5enable, 1},
                       {decoderParam_CBARenable, 1}, {decoderParam_MSIPenable, 1},
                       {decoderParam_CO93enable, 1}, {decoderParam_TRIOenable, 1}};
    for (const Case &c : cases()) {
        if (c.maskEx == SYMX_CODE32)
            continue;
        for (double angle : {0.0, 210.0}) {
            const Outcome o = readShot(c, {2.5, angle}, all);
            EXPECT_EQ(o.code, 1) << c.name << " at " << angle << " deg: got \"" << o.text << "\"";
        }
    }
}

} // namespace
