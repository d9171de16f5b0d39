// PDF417 on rendered zint symbols through KXD_Decode: module sizes, the
// four orientations and small rotations, tilt, blur and noise; the sizes,
// levels and data kinds an encoder writes; codewords painted over within
// and beyond the correction capacity; a read-rate table with its floor and
// no misread anywhere.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "fakeclock.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "frame/settings.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "render.h"
#include "support/shot.h"

namespace {

struct Sym {
    const char *type; // zint type
    std::string data;
    std::vector<std::string> args;
};

const SymbolModules &modulesOf(const Sym &s) {
    static std::map<std::string, SymbolModules> cache;
    std::string key = std::string(s.type) + "|" + s.data;
    for (const auto &a : s.args)
        key += "|" + a;
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    SymbolModules m;
    std::string err;
    ZintOptions z;
    z.extraArgs = s.args;
    z.rowHeight = 3;
    EXPECT_TRUE(modules_from_zint(s.type, s.data, m, err, z)) << s.data << ": " << err;
    return cache.emplace(key, std::move(m)).first->second;
}

struct Shot {
    double module = 3;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    double tiltX = 0;
    double illumination = 0;
    uint32_t seed = 1;
    // Cells painted light: first module column, first symbol row, columns,
    // rows. Data column j spans modules 34 + 17 j to 50 + 17 j.
    std::vector<std::array<int, 4>> paint;
};

struct Delivered {
    std::string text;
    uint32_t symbology = 0;
    int32_t aimSymbology = 0, aimModifier = 0, quality = 0;
    int32_t corners[8] = {};
};
std::vector<Delivered> &delivered() {
    static std::vector<Delivered> list;
    return list;
}
void onResult(int handle) {
    Delivered d;
    int32_t length = 0, symbology = 0;
    KXD_Get(handle, decoderParam_resultLength, &length);
    KXD_Get(handle, decoderParam_resultSymbology, &symbology);
    KXD_Get(handle, decoderParam_resultAimSymbology, &d.aimSymbology);
    KXD_Get(handle, decoderParam_resultAimModifier, &d.aimModifier);
    KXD_Get(handle, decoderParam_resultQuality, &d.quality);
    KXD_Get(handle, decoderParam_resultCorners, d.corners);
    std::vector<char> data(static_cast<size_t>(length > 0 ? length : 0) + 1);
    KXD_Get(handle, decoderParam_resultData, data.data());
    d.text.assign(data.data(), static_cast<size_t>(length > 0 ? length : 0));
    d.symbology = static_cast<uint32_t>(symbology);
    delivered().push_back(d);
}

GreyImage renderShot(const Sym &s, const Shot &shot, RenderedSymbol *placed = nullptr) {
    SymbolModules painted = modulesOf(s);
    for (const auto &r : shot.paint)
        for (int y = r[1]; y < r[1] + r[3] && y < painted.rows; ++y)
            for (int x = r[0]; x < r[0] + r[2] && x < painted.cols; ++x)
                painted.cells[static_cast<size_t>(y * painted.cols + x)] = 0;
    ShotConditions c;
    c.module = shot.module;
    c.angle = shot.angle;
    c.tilt = shot.tiltX;
    c.blur = shot.blur;
    c.noise = shot.noise;
    c.light = shot.illumination;
    c.seed = shot.seed;
    c.quietZone = 4;
    c.supersample = 2;
    return renderConditions(painted, c, placed);
}

// A fresh library with PDF417 alone enabled (plus `props`).
int openLibrary(const std::vector<std::pair<int, int32_t>> &props = {}) {
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    kxd_resetLibraryForTests();
    const int h = KXD_Create();
    EXPECT_EQ(h, 1);
    KXD_SetInt(h, 126, 0);
    for (int id = 140; id <= 166; ++id)
        KXD_SetInt(h, id, 0);
    KXD_SetInt(h, decoderParam_P417enable, 1);
    for (const auto &p : props)
        EXPECT_EQ(KXD_SetInt(h, p.first, p.second), 0) << p.first;
    KXD_SetCB(h, decoderParam_resultCallback, onResult);
    return h;
}

std::vector<Delivered> decodeImage(int h, const GreyImage &img) {
    KXD_Set(h, decoderParam_imagePointer, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(h, decoderParam_imageWidth, img.width);
    KXD_SetInt(h, decoderParam_imageHeight, img.height);
    KXD_SetInt(h, decoderParam_imageLineDelta, img.width);
    delivered().clear();
    KXD_Decode(h);
    return delivered();
}

struct Outcome {
    int code = 0; // 1 read, 0 nothing, -1 misread
    std::string text;
    int32_t quality = 0;
    int32_t corners[8] = {};
};

Outcome judge(const std::vector<Delivered> &got, const std::string &want) {
    Outcome out;
    for (const Delivered &d : got) {
        const bool right = d.text == want && d.symbology == SYM_PDF417 && d.aimSymbology == 'L' &&
                           d.aimModifier == '0';
        if (!right || out.code == 0) {
            out.code = right ? 1 : -1;
            out.text = d.text;
            out.quality = d.quality;
            std::copy(d.corners, d.corners + 8, out.corners);
        }
    }
    return out;
}

Outcome readShot(const Sym &s, const Shot &shot, const std::string &want,
                 const std::vector<std::pair<int, int32_t>> &props = {},
                 RenderedSymbol *placed = nullptr) {
    const GreyImage img = renderShot(s, shot, placed);
    EXPECT_GT(img.width, 0);
    const int h = openLibrary(props);
    const Outcome o = judge(decodeImage(h, img), want);
    KXD_Destroy(h);
    return o;
}

// Measured: 94 of 100 (1.5 px 17 of 20, 6 px 17 of 20, the rest all).
constexpr int kRateFloor = 92;

const Sym kLabel = {"PDF417", "PDF417 label 0123456789", {"--cols=4"}};

TEST(Pdf417Rendered, ModuleSizesOrientationsTiltBlurAndNoise) {
    struct Case {
        Shot shot;
        const char *name;
    };
    std::vector<Case> cases;
    for (double m : {2.0, 3.0, 4.0, 6.0})
        for (double a : {0.0, 90.0, 180.0, 270.0, 15.0, -15.0}) {
            Shot s;
            s.module = m;
            s.angle = a;
            cases.push_back({s, "rotated"});
        }
    Shot tilt;
    tilt.module = 3;
    tilt.tiltX = 20;
    cases.push_back({tilt, "tilted 20"});
    tilt.angle = 195;
    cases.push_back({tilt, "tilted 20, 195 degrees"});
    for (double m : {2.0, 4.0}) {
        Shot s;
        s.module = m;
        s.angle = 33;
        s.blur = 0.8;
        s.noise = 6;
        cases.push_back({s, "blur and noise"});
    }
    for (const Case &c : cases) {
        const Outcome o = readShot(kLabel, c.shot, kLabel.data);
        EXPECT_EQ(o.code, 1) << c.name << " at " << c.shot.module << " px, " << c.shot.angle
                             << " deg: got \"" << o.text << "\"";
    }
}

std::string allBytes() {
    std::string s;
    for (int b = 0; b < 256; ++b)
        s += static_cast<char>(b);
    return s;
}
std::string escaped(const std::string &bytes) {
    std::string out;
    char buf[8];
    for (unsigned char c : bytes) {
        std::snprintf(buf, sizeof buf, "\\x%02X", c);
        out += buf;
    }
    return out;
}

TEST(Pdf417Rendered, SizesLevelsAndDataKinds) {
    struct Case {
        Sym sym;
        std::string text;
    };
    std::vector<Case> cases;
    for (int level = 0; level <= 8; ++level)
        cases.push_back(
            {{"PDF417", "Level " + std::to_string(level), {"--secure=" + std::to_string(level)}},
             "Level " + std::to_string(level)});
    cases.push_back({{"PDF417", "One column", {"--cols=1"}}, "One column"});
    const std::string longText(300, 'x');
    cases.push_back({{"PDF417", longText, {"--cols=30"}}, longText});
    for (int level = 0; level <= 4; ++level)
        cases.push_back({{"PDF417",
                          "Three rows of thirty columns at level " + std::to_string(level),
                          {"--rows=3", "--cols=30", "--secure=" + std::to_string(level)}},
                         "Three rows of thirty columns at level " + std::to_string(level)});
    cases.push_back({{"PDF417", "Ninety rows", {"--rows=90", "--cols=1"}}, "Ninety rows"});
    cases.push_back({{"PDF417", escaped(allBytes()), {"--binary", "--esc"}}, allBytes()});
    const std::string digits = "1234567890123456789012345678901234567890";
    cases.push_back({{"PDF417", digits, {}}, digits});
    cases.push_back({{"PDF417", "Hello", {"--eci=26"}}, "\\000026Hello"});
    cases.push_back(
        {{"PDF417", "Hello", {"--structapp=2,3,123"}}, "Hello\\MI00001\\MF123\\MO100003\\MY"});
    cases.push_back({{"PDF417COMP", "Compact PDF417", {}}, "Compact PDF417"});
    for (const Case &c : cases) {
        for (double angle : {0.0, 180.0}) {
            Shot s;
            s.module = 3;
            s.angle = angle;
            const Outcome o = readShot(c.sym, s, c.text);
            std::string args;
            for (const auto &a : c.sym.args)
                args += a + " ";
            EXPECT_EQ(o.code, 1) << c.sym.type << " " << args << "at " << angle << " deg: got \""
                                 << o.text << "\"";
        }
    }
    // The 2D part of a composite symbol (CC-C) is never delivered alone,
    // neither as text nor as raw bytes: only joined behind its linear part.
    const Sym cc = {
        "GS1_128_CC", "[10]ABCD123456[11]991231", {"--mode=3", "--primary=[01]12345678901231"}};
    Shot ccShot;
    const GreyImage ccImg = renderShot(cc, ccShot);
    int h = openLibrary();
    for (const Delivered &d : decodeImage(h, ccImg))
        EXPECT_EQ(d.text.rfind("0112345678901231", 0), 0u) << d.text;
    KXD_Destroy(h);

    // PDF417 disabled: nothing.
    const GreyImage img = renderShot(kLabel, Shot{});
    h = openLibrary({{decoderParam_P417enable, 0}});
    EXPECT_TRUE(decodeImage(h, img).empty());
    KXD_Destroy(h);
}

// Clean renders read every codeword as printed: no erasure, no corrected
// codeword (quality 100), and corners on the symbol's corners, whatever the
// size, level and orientation. Rows whose neighbours carry similar
// codewords must not stretch the row pitch the column reader follows down
// the rows.
TEST(Pdf417Rendered, CleanRendersNeedNoCorrection) {
    std::string bytes256;
    for (int b = 0; b < 256; ++b)
        bytes256 += static_cast<char>((b * 7 + 3) & 0xFF);
    const std::string words = "Clean renders of bigger symbols read every codeword as printed";
    struct Case {
        Sym sym;
        std::string text;
    };
    const std::vector<Case> cases = {
        {kLabel, kLabel.data},
        {{"PDF417", escaped(bytes256), {"--binary", "--esc", "--cols=9", "--secure=4"}}, bytes256},
        {{"PDF417", words, {"--secure=6"}}, words},
        {{"PDF417", words, {"--secure=8"}}, words},
        {{"PDF417", words + words, {"--cols=12", "--secure=5"}}, words + words},
    };
    for (const Case &c : cases)
        for (double m : {3.0, 4.0})
            for (double a : {0.0, 90.0, 180.0, 270.0, 15.0, -15.0}) {
                Shot s;
                s.module = m;
                s.angle = a;
                RenderedSymbol placed;
                const Outcome o = readShot(c.sym, s, c.text, {}, &placed);
                std::string where;
                for (const auto &arg : c.sym.args)
                    where += arg + " ";
                where += "at " + std::to_string(m) + " px, " + std::to_string(a) + " deg";
                EXPECT_EQ(o.code, 1) << where;
                EXPECT_EQ(o.quality, 100) << where;
                // Every delivered corner lies on a corner of the symbol
                // (the order follows the reading direction).
                for (int k = 0; k < 4 && o.code == 1; ++k) {
                    double nearest = 1e9;
                    for (const Point2 &p : placed.corners)
                        nearest = std::min(nearest, std::hypot(o.corners[2 * k] - p.x,
                                                               o.corners[2 * k + 1] - p.y));
                    EXPECT_LT(nearest, 2 * m) << where << ", corner " << k;
                }
            }
}

// Codewords painted over: rectangles over data columns (module space, the
// start pattern and left row indicator take the first 34 modules).
TEST(Pdf417Rendered, PaintedCodewordsWithinAndBeyondTheCorrection) {
    // Level 2 (8 check codewords): one painted codeword is corrected, with
    // a quality below 100; a whole column of six rows is not, and nothing
    // else is read.
    const Sym sym = {"PDF417", "Painted over", {"--cols=3", "--secure=2", "--rows=6"}};
    Shot one;
    one.paint.push_back({34 + 17 + 2, 2, 13, 1});
    const Outcome o1 = readShot(sym, one, sym.data);
    EXPECT_EQ(o1.code, 1) << o1.text;
    EXPECT_LT(o1.quality, 100);
    EXPECT_GT(o1.quality, 0);
    Shot column;
    column.paint.push_back({34 + 2, 0, 13, 6});
    column.paint.push_back({34 + 17 + 2, 0, 13, 6});
    const Outcome o2 = readShot(sym, column, sym.data);
    EXPECT_EQ(o2.code, 0) << o2.text;
}

// Codewords kept from one decode to the next. Frame 1 holds more damage
// than the correction can mend: two codewords copied from a symbol of the
// same size with other text (wrong values) and five painted over, so no
// result; the codewords read stay in the grid. Frame 2 shows the same
// symbol with only those two codewords blotted: read afresh they are two
// erasures (quality 67); kept from frame 1, the stored wrong values stand
// in for them and are corrected as two errors (quality 34). Every
// correction attempt advances the carry-over word (0, 1, 2, 0), so whether
// the next frame keeps the grid depends on how many attempts the last one
// made; the test sets the word as one failed attempt leaves it. Shown
// elsewhere in the image, the stored codewords are dropped.
TEST(Pdf417Rendered, CodewordsCarryOverToTheNextFrame) {
    const std::vector<std::string> args = {"--cols=3", "--secure=2", "--rows=6"};
    const Sym sym = {"PDF417", "CARRIED OVER ABCDEFGH", args};
    const Sym other = {"PDF417", "HGFEDCBA REVO DEIRRAC", args};
    const SymbolModules &a = modulesOf(sym), &b = modulesOf(other);
    ASSERT_EQ(a.cols, b.cols);
    ASSERT_EQ(a.rows, b.rows);
    // Codewords as (data column, row); column j spans modules 34 + 17 j on.
    auto differs = [&](int col, int row) {
        for (int x = 34 + 17 * col; x < 51 + 17 * col; ++x)
            if (a.dark(x, row) != b.dark(x, row))
                return true;
        return false;
    };
    const std::array<int, 2> wrong[] = {{1, 0}, {2, 3}};
    for (const auto &w : wrong)
        ASSERT_TRUE(differs(w[0], w[1])) << w[0] << "," << w[1];
    auto frame = [&](bool first, double centreX) {
        SymbolModules m = a;
        // Copied whole; painted leaving the codeword's first and last
        // modules, as a blot inside it.
        for (const auto &w : wrong)
            for (int x = 34 + 17 * w[0]; x < 51 + 17 * w[0]; ++x) {
                const size_t at = static_cast<size_t>(w[1] * m.cols + x);
                if (first)
                    m.cells[at] = b.cells[at];
                else if (x >= 36 + 17 * w[0] && x < 49 + 17 * w[0])
                    m.cells[at] = 0;
            }
        if (first)
            for (int row = 1; row < 6; ++row)
                for (int x = 34 + 2; x < 34 + 15; ++x)
                    m.cells[static_cast<size_t>(row * m.cols + x)] = 0;
        SymbolPlacement place;
        place.modules = &m;
        place.moduleSize = 3;
        place.quietZone = 4;
        place.centreX = centreX;
        place.centreY = 150;
        RenderOptions opts;
        opts.width = 900;
        opts.height = 300;
        opts.supersample = 2;
        return render_symbol(place, opts);
    };
    struct Case {
        const char *name;
        bool firstFrame;
        int32_t carryWord;
        double secondX; // centre of the symbol in frame 2
        int32_t quality;
    };
    const Case cases[] = {
        {"frame 2 alone", false, 0, 250, 67},
        {"frame 2 after frame 1", true, 1, 250, 34},
        {"frame 2 after frame 1, word 2", true, 2, 250, 34},
        {"frame 2 after frame 1, word 0", true, 0, 250, 67},
        {"frame 2 moved after frame 1", true, 1, 650, 67},
    };
    for (const Case &c : cases) {
        const int h = openLibrary();
        if (c.firstFrame) {
            const Outcome o1 = judge(decodeImage(h, frame(true, 250)), sym.data);
            EXPECT_EQ(o1.code, 0) << c.name << ": " << o1.text;
            kxd_context()->stacked.grid.carryOver = c.carryWord;
        }
        const Outcome o2 = judge(decodeImage(h, frame(false, c.secondX)), sym.data);
        KXD_Destroy(h);
        EXPECT_EQ(o2.code, 1) << c.name << ": " << o2.text;
        EXPECT_EQ(o2.quality, c.quality) << c.name;
    }
}

// Damaged images: random stripes and blocks of random grey over a symbol,
// rows and columns copied over each other. Whatever is read is the
// symbol's text; nothing else is ever delivered.
TEST(Pdf417Rendered, DamagedImagesNeverMisread) {
    std::mt19937 rng(4170);
    int reads = 0;
    for (int round = 0; round < 40; ++round) {
        Shot s;
        s.module = 2 + static_cast<double>(rng() % 30) / 10;
        s.angle = static_cast<double>(rng() % 360);
        GreyImage img = renderShot(kLabel, s);
        const int w = img.width, hgt = img.height;
        for (int k = 0; k < 6; ++k) {
            const int x0 = static_cast<int>(rng() % static_cast<uint32_t>(w));
            const int y0 = static_cast<int>(rng() % static_cast<uint32_t>(hgt));
            const int bw = 1 + static_cast<int>(rng() % 40), bh = 1 + static_cast<int>(rng() % 40);
            const bool copy = (rng() & 1) != 0;
            for (int y = y0; y < std::min(hgt, y0 + bh); ++y)
                for (int x = x0; x < std::min(w, x0 + bw); ++x) {
                    uint8_t &p = img.pixels[static_cast<size_t>(y * w + x)];
                    p = copy ? img.pixels[static_cast<size_t>(((y + 7) % hgt) * w + x)]
                             : static_cast<uint8_t>(rng());
                }
        }
        const int h = openLibrary();
        const Outcome o = judge(decodeImage(h, img), kLabel.data);
        KXD_Destroy(h);
        EXPECT_NE(o.code, -1) << "round " << round << ": \"" << o.text << "\"";
        reads += o.code == 1 ? 1 : 0;
    }
    std::printf("PDF417 damaged images: %d of 40 read\n", reads);
    // Measured 39 of 40; the floor stands one under.
    EXPECT_GE(reads, 38);
}

// Read rates over module sizes, angles, tilt, blur, noise and uneven
// light. The floor sits just under the measured rate.
TEST(Pdf417Rendered, ReadRateTableAndNoMisread) {
    const double modules[] = {1.5, 2.0, 3.0, 4.0, 6.0};
    const double angles[] = {0, 15, 100, 200, 290};
    struct Look {
        double blur, noise, tilt, light;
    };
    const Look looks[] = {{0, 0, 0, 0}, {0.8, 6, 0, 0}, {0.5, 4, 30, 0}, {0.6, 4, 0, 0.4}};
    const bool verbose = std::getenv("PDF417_RATE_MISSES") != nullptr;
    int reads = 0, total = 0, misreads = 0;
    uint32_t seed = 1;
    std::string perModule;
    for (double m : modules) {
        int atModule = 0;
        for (double a : angles)
            for (const Look &l : looks) {
                Shot s;
                s.module = m;
                s.angle = a;
                s.blur = l.blur;
                s.noise = l.noise;
                s.tiltX = l.tilt;
                s.illumination = l.light;
                s.seed = seed++;
                const Outcome o = readShot(kLabel, s, kLabel.data);
                ++total;
                if (o.code == 1) {
                    ++reads;
                    ++atModule;
                } else if (o.code == -1) {
                    ++misreads;
                    ADD_FAILURE() << "misread as \"" << o.text << "\" at " << m << " px, " << a
                                  << " deg";
                } else if (verbose) {
                    std::printf("  missed at %.1f px, %.0f deg, blur %.1f noise %.0f tilt %.0f "
                                "light %.1f\n",
                                m, a, l.blur, l.noise, l.tilt, l.light);
                }
            }
        perModule += ' ' + std::to_string(atModule);
    }
    std::printf("PDF417 %d of %d (per module size 1.5/2/3/4/6 px:%s)\n", reads, total,
                perModule.c_str());
    EXPECT_GE(reads, kRateFloor);
    EXPECT_EQ(misreads, 0);
}

} // namespace
