// Code 11, Matrix, Hong Kong and NEC 2 of 5, Plessey and Telepen on
// rendered images, configured through the public properties: every symbol
// of the table reads with its exact text, symbology bit and AIM identifier
// at 2 to 3 pixels per module and 0, 30, 180 and 210 degrees, alone and with
// every symbology enabled; a read-rate table per symbology records the rates
// with floors just under them and no misread anywhere.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd_properties.h"
#include "rendered_support.h"
#include "support/nec2of5.h"

namespace {

using Case = RenderCase;

constexpr int kCode11Check = decoderParam_CO11checksum;   // 239
constexpr int kCode11Strip = decoderParam_CO11stripCheck; // 249
constexpr int kTelepenAscii = decoderParam_TELPOutputASCII;

SymbolModules nec123456() {
    return nec2of5Symbol("123456", 20);
}
SymbolModules nec1234565() {
    return nec2of5Symbol("1234565", 20);
}

const std::vector<Case> &cases() {
    static const std::vector<Case> all = {
        {"Code 11 two checks",
         "CODE11",
         "123-45",
         {},
         {{decoderParam_CO11enable, 1}},
         "123-4552",
         0,
         SYMX_CODE11,
         "H0"},
        {"Code 11 two checks removed",
         "CODE11",
         "123-45",
         {},
         {{decoderParam_CO11enable, 1}, {kCode11Strip, 1}},
         "123-45",
         0,
         SYMX_CODE11,
         "H2"},
        {"Code 11 one check",
         "CODE11",
         "123-45",
         {"--vers=1"},
         {{decoderParam_CO11enable, 1}, {kCode11Check, 1}},
         "123-455",
         0,
         SYMX_CODE11,
         "H0"},
        {"Code 11 one check removed",
         "CODE11",
         "123-45",
         {"--vers=1"},
         {{decoderParam_CO11enable, 1}, {kCode11Check, 1}, {kCode11Strip, 1}},
         "123-45",
         0,
         SYMX_CODE11,
         "H2"},
        {"Code 11 no check",
         "CODE11",
         "123-45",
         {"--vers=2"},
         {{decoderParam_CO11enable, 1}, {kCode11Check, 0}},
         "123-45",
         0,
         SYMX_CODE11,
         "H0"},
        {"Matrix 2 of 5",
         "C25STANDARD",
         "123456",
         {},
         {{decoderParam_M2O5enable, 1}},
         "123456",
         0,
         SYMX_MATRIX2OF5,
         "XM"},
        {"Matrix 2 of 5 check kept",
         "C25STANDARD",
         "123456",
         {"--vers=1"},
         {{decoderParam_M2O5enable, 1}, {decoderParam_checksum516, 1}},
         "1234565",
         0,
         SYMX_MATRIX2OF5,
         "X0"},
        {"Matrix 2 of 5 check removed",
         "C25STANDARD",
         "123456",
         {"--vers=1"},
         {{decoderParam_M2O5enable, 1}, {decoderParam_checksum516, 2}},
         "123456",
         0,
         SYMX_MATRIX2OF5,
         "X1"},
        {"Hong Kong 2 of 5",
         "C25LOGIC",
         "1234",
         {},
         {{decoderParam_H2O5enable, 1}},
         "1234",
         0,
         SYMX_HONGKONG2OF5,
         "Xh"},
        {"Hong Kong 2 of 5 check kept",
         "C25LOGIC",
         "1234",
         {"--vers=1"},
         {{decoderParam_H2O5enable, 1}, {decoderParam_checksum518, 1}},
         "12348",
         0,
         SYMX_HONGKONG2OF5,
         "Xh"},
        {"Hong Kong 2 of 5 check removed",
         "C25LOGIC",
         "1234",
         {"--vers=1"},
         {{decoderParam_H2O5enable, 1}, {decoderParam_checksum518, 2}},
         "1234",
         0,
         SYMX_HONGKONG2OF5,
         "Xh"},
        {"NEC 2 of 5",
         nullptr,
         "",
         {},
         {{decoderParam_N2O5enable, 1}},
         "123456",
         0,
         SYMX_NEC2OF5,
         "XN",
         nec123456},
        {"NEC 2 of 5 check kept",
         nullptr,
         "",
         {},
         {{decoderParam_N2O5enable, 1}, {decoderParam_checksum517, 1}},
         "1234565",
         0,
         SYMX_NEC2OF5,
         "X2",
         nec1234565},
        {"NEC 2 of 5 check removed",
         nullptr,
         "",
         {},
         {{decoderParam_N2O5enable, 1}, {decoderParam_checksum517, 2}},
         "123456",
         0,
         SYMX_NEC2OF5,
         "X3",
         nec1234565},
        {"Plessey 1",
         "PLESSEY",
         "1",
         {},
         {{decoderParam_MSIPenablePLE, 1}},
         "173",
         0,
         SYMX_PLESSEY,
         "P0"},
        {"Plessey 16",
         "PLESSEY",
         "0123456789ABCDEF",
         {},
         {{decoderParam_MSIPenablePLE, 1}},
         "0123456789ABCDEF90",
         0,
         SYMX_PLESSEY,
         "P0"},
        {"Telepen ASCII",
         "TELEPEN",
         "?@",
         {},
         {{decoderParam_TELPenable, 1}, {kTelepenAscii, 1}},
         "?@",
         0,
         SYMX_TELEPEN,
         "B0"},
        {"Telepen ASCII text",
         "TELEPEN",
         "Telepen 1!",
         {},
         {{decoderParam_TELPenable, 1}, {kTelepenAscii, 1}},
         "Telepen 1!",
         0,
         SYMX_TELEPEN,
         "B0"},
        {"Telepen numeric",
         "TELEPEN_NUM",
         "1234",
         {},
         {{decoderParam_TELPenable, 1}},
         "1234",
         0,
         SYMX_TELEPEN,
         "B0"},
        {"Telepen numeric X",
         "TELEPEN_NUM",
         "12345X",
         {},
         {{decoderParam_TELPenable, 1}},
         "12345X",
         0,
         SYMX_TELEPEN,
         "B0"},
    };
    return all;
}

// Every enable on: both symbology words whole.
const Props &everySymbology() {
    static const Props all = {{decoderParam_enableAll, 1}, {decoderParam_enableExGroup, 1}};
    return all;
}

TEST(IndustrialRendered, EverySymbolReadsAtTwoToThreePixelsBothWays) {
    for (const Case &c : cases()) {
        for (double module : {2.0, 2.5, 3.0})
            for (double angle : {0.0, 30.0, 180.0, 210.0}) {
                const Outcome o = readShot(c, {module, angle});
                EXPECT_EQ(o.code, 1) << c.name << " at " << module << " px, " << angle
                                     << " deg: got \"" << o.text << "\"";
            }
    }
}

// With every symbology enabled each symbol still reads as itself and as
// nothing else.
TEST(IndustrialRendered, EverySymbologyEnabledEachSymbolReadsAsItself) {
    for (const Case &c : cases()) {
        for (double angle : {0.0, 210.0}) {
            const Outcome o = readShot(c, {2.5, angle}, everySymbology());
            EXPECT_EQ(o.code, 1) << c.name << " at " << angle << " deg: got \"" << o.text << "\"";
        }
    }
}

// Hong Kong 2 of 5 asks for four digits at least.
TEST(IndustrialRendered, HongKongWithThreeDigitsIsRefused) {
    const Case three = {"Hong Kong 2 of 5, three digits",
                        "C25LOGIC",
                        "123",
                        {},
                        {{decoderParam_H2O5enable, 1}},
                        "123",
                        0,
                        SYMX_HONGKONG2OF5,
                        "Xh"};
    for (double angle : {0.0, 180.0}) {
        const Outcome o = readShot(three, {2.5, angle});
        EXPECT_EQ(o.code, 0) << angle << " deg: got \"" << o.text << "\"";
    }
}

// Read rates of one symbol of each symbology over module sizes, angles,
// blur and noise. The floors sit just under the measured rates.
TEST(IndustrialRendered, ReadRateTableAndNoMisread) {
    struct Row {
        const char *name; // a case of the table above
        int floor;        // reads of 36
    };
    const Row rows[] = {
        // Measured through KXD_Decode: 33, 36, 32, 35, 36, 36 of 36 (24, 32,
        // 32, 32, 33, 31 when the table was added). The misses are 1.5 px
        // modules under blur, and for Code 11 (printed at 2:1) also 2 px
        // under the heaviest blur, where its wide and narrow elements come
        // out less than 1.5 apart. Each floor stands one under.
        {"Code 11 two checks", 32}, {"Matrix 2 of 5", 35}, {"Hong Kong 2 of 5", 31},
        {"NEC 2 of 5", 34},         {"Plessey 1", 35},     {"Telepen ASCII text", 35},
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

} // namespace
