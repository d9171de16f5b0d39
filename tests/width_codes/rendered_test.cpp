// The Code 39 family, 2 of 5, Codabar, MSI and Code 93 on rendered images,
// configured through the public properties: every symbol of the table reads
// with its exact text at 2 to 3 pixels per module, at 0 and 30 degrees and
// in both reading directions; a read-rate table over module sizes, angles,
// blur and noise records the rates with floors just under them and no
// misread anywhere.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fakeclock.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "linear/code39.h"
#include "render.h"

namespace {

using Props = std::vector<std::pair<int, int32_t>>;

struct Case {
    const char *name;
    const char *type; // zint type; nullptr: `built` pattern
    const char *data;
    std::vector<std::string> args;
    Props props; // besides the enable of the symbology
    const char *text;
    uint32_t mask, maskEx; // result symbology bits
    const char *aim;       // AIM symbology letter and modifier
};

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
    SymbolModules m;
    m.cols = static_cast<int>(row.size());
    m.rows = 1;
    m.cells = row;
    m.rowHeights = {20.0};
    return m;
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
         "XT"},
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

const SymbolModules &symbolOf(const Case &c) {
    static std::map<std::string, SymbolModules> cache;
    auto it = cache.find(c.name);
    if (it != cache.end())
        return it->second;
    SymbolModules m;
    if (c.type == nullptr) {
        m = triopticSymbol();
    } else {
        std::string err;
        ZintOptions z;
        z.linearHeight = 20;
        z.extraArgs = c.args;
        EXPECT_TRUE(modules_from_zint(c.type, c.data, m, err, z)) << c.name << ": " << err;
    }
    return cache.emplace(c.name, std::move(m)).first->second;
}

struct Shot {
    double module;
    double angle; // 180 more reads the symbol from its stop end
    double blur = 0;
    double noise = 0;
    uint32_t seed = 1;
};

struct Delivered {
    std::string text;
    uint32_t symbology = 0, symbologyEx = 0;
    int32_t aimSymbology = 0, aimModifier = 0;
};
std::vector<Delivered> &delivered() {
    static std::vector<Delivered> list;
    return list;
}
void onResult(int handle) {
    Delivered d;
    int32_t length = 0, symbology = 0, symbologyEx = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    KXD_Get(handle, decoderParam_resultSymbology, &symbology);
    KXD_Get(handle, decoderParam_resultSymbologyEx, &symbologyEx);
    KXD_Get(handle, decoderParam_resultAimSymbology, &d.aimSymbology);
    KXD_Get(handle, decoderParam_resultAimModifier, &d.aimModifier);
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    KXD_Get(handle, decoderParam_resultData, data.data());
    d.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    d.symbology = static_cast<uint32_t>(symbology);
    d.symbologyEx = static_cast<uint32_t>(symbologyEx);
    delivered().push_back(d);
}

struct Outcome {
    int code = 0; // 1 read, 0 nothing, -1 misread
    std::string text;
};

// Renders the shot, configures a fresh library through the properties and
// reads the image through KXD_Decode.
Outcome readShot(const Case &c, const Shot &s, const Props &also = {}) {
    Outcome out;
    SymbolPlacement place;
    place.modules = &symbolOf(c);
    place.moduleSize = s.module;
    place.angleDeg = s.angle;
    place.quietZone = 10;
    RenderOptions opts;
    opts.blurSigma = s.blur;
    opts.noiseSigma = s.noise;
    opts.seed = s.seed;
    opts.supersample = 2;
    GreyImage img = render_symbol(place, opts);
    EXPECT_GT(img.width, 0);
    if (img.width == 0)
        return out;

    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetInt(h, 126, 0); // every SymbologyMask enable off
    for (int id = 140; id <= 166; ++id)
        KXD_SetInt(h, id, 0);
    for (const auto &p : also)
        EXPECT_EQ(KXD_SetInt(h, p.first, p.second), 0) << p.first;
    for (const auto &p : c.props)
        EXPECT_EQ(KXD_SetInt(h, p.first, p.second), 0) << p.first;
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);

    delivered().clear();
    KXD_SetCB(h, decoderParam_resultCallback, onResult);
    KXD_Decode(h);
    for (const Delivered &d : delivered()) {
        const bool right = d.text == c.text && d.symbology == c.mask && d.symbologyEx == c.maskEx &&
                           d.aimSymbology == c.aim[0] && d.aimModifier == c.aim[1];
        if (!right || out.code == 0) {
            out.text = d.text;
            out.code = right ? 1 : -1;
        }
    }
    KXD_Destroy(h);
    return out;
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
        // Measured through KXD_Decode: 35, 35, 32, 34, 30, 32, 32 of 36; the
        // misses are 1.5 px modules and 2 px under the heaviest blur.
        {"Code 39", 34}, {"Interleaved 2 of 5", 34}, {"Straight 2 of 5", 31}, {"IATA 2 of 5", 33},
        {"Codabar", 29}, {"MSI mod 10", 31},         {"Code 93", 31},
    };
    const double modules[] = {1.5, 2.0, 3.0};
    const double angles[] = {0, 30, 90, 225};
    const double blurNoise[][2] = {{0.0, 0.0}, {0.6, 4.0}, {1.0, 8.0}};
    int misreads = 0;
    const bool verbose = std::getenv("WIDTH_RATE_MISSES") != nullptr;
    for (const Row &row : rows) {
        const Case *c = nullptr;
        for (const Case &k : cases())
            if (std::string(k.name) == row.name)
                c = &k;
        ASSERT_NE(c, nullptr) << row.name;
        int reads = 0, total = 0;
        std::string perModule;
        uint32_t seed = 1;
        for (double m : modules) {
            int atModule = 0;
            for (double a : angles)
                for (const auto &bn : blurNoise) {
                    const Outcome o = readShot(*c, {m, a, bn[0], bn[1], seed++});
                    ++total;
                    if (o.code == 1) {
                        ++reads;
                        ++atModule;
                    }
                    if (o.code == 0 && verbose)
                        std::printf("  %s missed at %.1f px, %.0f deg, blur %.1f noise %.0f\n",
                                    row.name, m, a, bn[0], bn[1]);
                    if (o.code == -1) {
                        ++misreads;
                        ADD_FAILURE() << row.name << " misread as \"" << o.text << "\" at " << m
                                      << " px, " << a << " deg, blur " << bn[0];
                    }
                }
            perModule += ' ';
            perModule += std::to_string(atModule);
        }
        std::printf("%-20s %2d of %d (per module size 1.5/2/3 px:%s)\n", row.name, reads, total,
                    perModule.c_str());
        EXPECT_GE(reads, row.floor) << row.name;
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
