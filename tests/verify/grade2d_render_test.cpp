// 2-D print-quality grading end to end: zint symbols rendered by the
// toolkit, decoded through the public interface with grading on, the report
// read through KXD_Get.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/zint_symbol.h"
#include "qr/qr_grid.h"
#include "verify/grade2d.h"

namespace {

// The per-pass values that KXD_Get reports, 470-486.
struct Report {
    std::array<int32_t, 17> v{}; // index id - 470
    int32_t operator[](int id) const { return v[static_cast<size_t>(id - 470)]; }
};

Report readReport(int handle) {
    Report r;
    for (int id = 470; id <= 486; ++id) {
        int32_t value = -100;
        KXD_Get(handle, id, &value);
        r.v[static_cast<size_t>(id - 470)] = value;
    }
    return r;
}

std::string describe(const Report &r) {
    std::string s;
    for (int id = 470; id <= 486; ++id)
        s += std::to_string(id) + "=" + std::to_string(r[id]) + " ";
    return s;
}

// Grades `img` once more, turned light on dark, through the context of the
// decoder that read it: as `symbology` with the given result flags and a
// symbol of `side` modules, left where that symbology's reader leaves its
// size. The grader's return.
int32_t regradeInverted(TestDecoder &dec, const GreyImage &img, uint32_t symbology, int flags,
                        int side) {
    GreyImage inverted = img;
    for (uint8_t &p : inverted.pixels)
        p = static_cast<uint8_t>(255 - p);
    intptr_t address = 0;
    if (KXD_Get(dec.handle(), 20, &address) != 0 || address == 0)
        return -100;
    auto *ctx = reinterpret_cast<DecoderContext *>(address);
    ctx->report.image =
        GradeImage{inverted.pixels.data(), inverted.width, inverted.height, inverted.width};
    ctx->result.symbology = symbology;
    ctx->result.resultFlags = flags;
    if (symbology == SYM_DATAMATRIX)
        ctx->toolbox.geometry.rows = ctx->toolbox.geometry.columns = side;
    else
        ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = side;
    const int32_t r = gradeSymbol2d(ctx);
    ctx->report.image = GradeImage{};
    return r;
}

// Properties of a decode that grades: the standard and a grading request.
std::vector<std::pair<int, int>> gradingProperties(int standard) {
    return {{35, standard}, {359, 1}, {218, 1}};
}

struct Render {
    std::string type = "QRCODE";
    std::string data;
    std::vector<std::string> zint;
    double module = 10;
    double angle = 0;
    bool mirror = false;
    bool lightOnDark = false;
    double dark = 0;
    double light = 255;
    double blur = 0;
    double noise = 0;
};

GreyImage renderCase(const Render &c) {
    SymbolPlacement p;
    p.modules = &zintSymbol(c.type, c.data, c.zint);
    p.moduleSize = c.module;
    p.angleDeg = c.angle;
    p.mirror = c.mirror;
    p.lightOnDark = c.lightOnDark;
    p.quietZone = 6;
    RenderOptions o;
    o.darkLevel = c.dark;
    o.lightLevel = c.light;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    return render_symbol(p, o);
}

} // namespace

// A decode with grading on: the delivered result and the report.
struct Graded {
    std::vector<Delivered> results;
    Report report;
};

// `extra`: further properties, e.g. search option 0x400 (property 361, the
// sides placed by border probes before the resampling).
Graded gradeImage(const GreyImage &img, int standard, int sizeA = 177, int sizeB = 177,
                  const std::vector<std::pair<int, int>> &extra = {}) {
    std::vector<std::pair<int, int>> properties = gradingProperties(standard);
    properties.insert(properties.end(), extra.begin(), extra.end());
    TestDecoder dec(properties);
    EXPECT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, sizeA, sizeB), 0);
    dec.decode(img);
    Graded g;
    g.results = dec.results;
    g.report = readReport(dec.handle());
    return g;
}

// A clean symbol's report: A on every parameter, 100 % contrast and unused
// error correction, the wide aperture, 10 pixels a module (each half of
// 484 within `sizeSlack` tenths); the measured axial and grid
// non-uniformity and print growth within the bounds given (percent).
void expectGradeA(const Report &rep, int axial, int grid, int growth, int sizeSlack = 0) {
    for (int id : {470, 471, 472, 474, 475, 476, 477, 479, 481})
        EXPECT_EQ(rep[id], 4) << id << ": " << describe(rep);
    EXPECT_EQ(rep[473], 100);
    EXPECT_EQ(rep[482], 100);
    EXPECT_EQ(rep[483], 80);
    EXPECT_LE(std::abs((rep[484] >> 16) - 100), sizeSlack) << describe(rep);
    EXPECT_LE(std::abs((rep[484] & 0xffff) - 100), sizeSlack) << describe(rep);
    EXPECT_LE(rep[478], axial);
    EXPECT_LE(rep[480], grid);
    EXPECT_LE(std::abs(rep[485]), growth);
    EXPECT_LE(std::abs(rep[486]), growth);
}

// Two reports of one symbol seen two ways (inverted, mirrored): every grade
// alike; the measured edges may lie a grey level apart (the resampling
// truncates), so the values measured from them (478, 485, 486) may differ
// by one percent, and a module boundary of the binary grid image by a
// whole pixel, 11 % of a module of grid non-uniformity (480).
void expectAlike(const Report &a, const Report &b) {
    for (int id = 470; id <= 486; ++id) {
        const bool measured = id == 478 || id == 485 || id == 486;
        EXPECT_LE(std::abs(a[id] - b[id]), id == 480  ? 11
                                           : measured ? 1
                                                      : 0)
            << id << ": " << describe(a) << " / " << describe(b);
    }
}

const std::string kShortText = "GRADE ME";
const std::string kLongText = "https://example.com/print-quality/grading/0123456789/ABCDEFGHIJ"
                              "KLMNOPQRSTUVWXYZ/0123456789/abcdefghijklmnopqrstuvwxyz/2026";

// Clean renders grade A throughout, whatever their orientation and polarity;
// the delivered text is the symbol's.
TEST(GradeRendered, CleanQrCodesGradeA) {
    struct Case {
        const char *name;
        std::string data;
        std::vector<std::string> zint;
        double angle;
        bool mirror;
        bool lightOnDark;
        bool borderProbes = false;
        int growth = 2; // percent, either way
    };
    // A QR Code's margin is 4.5 modules: its module edges fall on the
    // centres of grid pixels, and where the outline lies exactly (the
    // painted symbol, its sides placed by the border probes) every such
    // half-dark pixel may binarise dark, a pixel of growth in the
    // finders' and timing patterns' runs (18 pixels a pair): up to 11 %.
    const Case cases[] = {
        {"1-M", kShortText, {"--vers=1", "--secure=2"}, 0, false, false},
        {"10-M", kLongText, {"--vers=10", "--secure=2"}, 0, false, false},
        {"1-M mirrored", kShortText, {"--vers=1", "--secure=2"}, 0, true, false},
        {"10-M turned", kLongText, {"--vers=10", "--secure=2"}, 90, false, false},
        {"3-H turned", kShortText, {"--vers=3", "--secure=4"}, 180, false, false},
        {"10-M border probes", kLongText, {"--vers=10", "--secure=2"}, 0, false, false, true, 11},
        {"1-M mirrored, border probes",
         kShortText,
         {"--vers=1", "--secure=2"},
         0,
         true,
         false,
         true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        Render r;
        r.data = c.data;
        r.zint = c.zint;
        r.angle = c.angle;
        r.mirror = c.mirror;
        r.lightOnDark = c.lightOnDark;
        const Graded g = gradeImage(renderCase(r), 1, 177, 177,
                                    c.borderProbes ? std::vector<std::pair<int, int>>{{361, 1}}
                                                   : std::vector<std::pair<int, int>>{});
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, c.data);
        expectGradeA(g.report, 1, 10, c.growth);
    }
}

// Symbol contrast (ISO) from the module reflectances, cell contrast (DPM)
// from the class means: (30, 200) gives 78 - 12 = 66 % (B), (60, 180)
// 71 - 24 = 47 % (C); under DPM (100, 130) gives (130 - 100) / 130 = 23 %
// (C) and no reflectance margin grade.
TEST(GradeRendered, ContrastGrades) {
    struct Case {
        int standard;
        double dark, light;
        int contrast, grade, margin;
    };
    const Case cases[] = {
        {1, 30, 200, 66, 3, 4},
        {1, 60, 180, 47, 2, 4},
        {2, 100, 130, 23, 2, -1},
        {2, 0, 255, 100, 4, -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::to_string(c.dark) + "/" + std::to_string(c.light));
        Render r;
        r.data = kShortText;
        r.zint = {"--vers=2", "--secure=2"};
        r.dark = c.dark;
        r.light = c.light;
        const Graded g = gradeImage(renderCase(r), c.standard);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, kShortText);
        EXPECT_EQ(g.report[473], c.contrast) << describe(g.report);
        EXPECT_EQ(g.report[472], c.grade);
        EXPECT_EQ(g.report[475], c.margin);
        EXPECT_EQ(g.report[470], c.grade);
    }
}

// The grading straight after a decode, called again on the same context:
// a light-on-dark copy of the image grades as the original did; the checks
// come before anything is touched.
TEST(GradeRendered, LightOnDarkAndTheEntryChecks) {
    Render r;
    r.data = kShortText;
    r.zint = {"--vers=2", "--secure=2"};
    const GreyImage img = renderCase(r);
    TestDecoder dec(gradingProperties(1));
    ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    const Report original = readReport(dec.handle());
    EXPECT_EQ(original[470], 4) << describe(original);

    GreyImage inverted = img;
    for (uint8_t &p : inverted.pixels)
        p = static_cast<uint8_t>(255 - p);
    DecoderContext *ctx = dec.prepare(inverted);
    ASSERT_NE(ctx, nullptr);
    auto again = [&](uint32_t symbology, int flags) {
        ctx->report.image =
            GradeImage{inverted.pixels.data(), inverted.width, inverted.height, inverted.width};
        ctx->result.symbology = symbology;
        ctx->result.resultFlags = flags;
        // What the decode left: the symbol's size in the module matrix.
        ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = 25;
        return gradeSymbol2d(ctx);
    };
    ASSERT_EQ(again(SYM_QRCODE, 2), 0);
    expectAlike(readReport(dec.handle()), original);

    // Not graded: another standard, another symbology, a symbol larger
    // than the verifier buffers.
    // No standard (0) or one the 2D grader does not apply (3): nothing is
    // graded (the pass blocks stay cleared) and the decoded data stays.
    for (int standard : {0, 3}) {
        ctx->settings.activeVerifyStandard = standard;
        const std::string data(reinterpret_cast<const char *>(ctx->result.data),
                               static_cast<size_t>(ctx->result.dataLength));
        EXPECT_EQ(again(SYM_QRCODE, 2), -1) << standard;
        const Report rep = readReport(dec.handle());
        for (int id = 470; id <= 482; ++id)
            EXPECT_EQ(rep[id], -1) << standard << " " << id;
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->result.data),
                              static_cast<size_t>(ctx->result.dataLength)),
                  data);
    }
    ctx->settings.activeVerifyStandard = 1;
    EXPECT_EQ(again(SYM_AZTEC, 2), -3);
    EXPECT_EQ(readReport(dec.handle())[470], -1);
    ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 20, 20), 0);
    EXPECT_EQ(again(SYM_QRCODE, 2), -2);
    EXPECT_EQ(describe(readReport(dec.handle())).find("470=-1 471=-1"), 0u);
}

namespace {

// A symbol painted module by module from zint's matrix: 10 pixels a module
// across, `rowHeight` pixels down, a quiet zone of six modules; each
// module's grey from `grey` (row, column, dark; -1, -1 outside the
// symbol). Column boundary k lies
// shift(k) pixels off its place; a pixel that two columns share gets the
// mean of their greys by the area each covers.
template <typename Grey, typename Shift>
GreyImage paintSymbol(const SymbolModules &m, double rowHeight, Grey grey, Shift shift) {
    const int px = 10, quiet = 6;
    GreyImage img;
    img.width = (m.cols + 2 * quiet) * px;
    img.height = static_cast<int>((m.rows + 2 * quiet) * rowHeight + 0.5);
    // The quiet zone in the grey of a light module outside the symbol.
    const double background = grey(-1, -1, false);
    img.pixels.assign(static_cast<size_t>(img.width) * static_cast<size_t>(img.height),
                      static_cast<uint8_t>(background));
    std::vector<double> bounds;
    for (int k = 0; k <= m.cols; ++k)
        bounds.push_back((quiet + k) * px + shift(k));
    for (int r = 0; r < m.rows; ++r) {
        const int y0 = static_cast<int>((quiet + r) * rowHeight + 0.5);
        const int y1 = static_cast<int>((quiet + r + 1) * rowHeight + 0.5);
        const int x0 = static_cast<int>(std::floor(bounds.front()));
        const int x1 = static_cast<int>(std::ceil(bounds.back()));
        for (int x = x0; x < x1; ++x) {
            double sum = 0, covered = 0;
            for (int c = 0; c < m.cols; ++c) {
                const double part =
                    std::min<double>(x + 1, bounds[c + 1]) - std::max<double>(x, bounds[c]);
                if (part > 0) {
                    sum += part * grey(r, c, m.dark(c, r));
                    covered += part;
                }
            }
            const uint8_t v = static_cast<uint8_t>(std::lround(sum + (1 - covered) * background));
            for (int y = y0; y < y1; ++y)
                img.at(x, y) = v;
        }
    }
    return img;
}

template <typename Grey>
GreyImage paintSymbol(const SymbolModules &m, double rowHeight, Grey grey) {
    return paintSymbol(m, rowHeight, grey, [](int) { return 0.0; });
}

// Whether module (row, column) of a QR Code of the version belongs to one
// of the first `count` codewords.
bool inFirstCodewords(int version, int count, int row, int column) {
    static std::vector<uint16_t> positions(177 * 177);
    const int n = 4 * version + 17;
    const int total =
        qrModel2Placement(version, positions.data(), static_cast<int>(positions.size()));
    for (int i = 0; i < std::min(total, 8 * count); ++i)
        if (positions[static_cast<size_t>(i)] == row * n + column)
            return true;
    return false;
}

} // namespace

// Damage lowers the parameter it touches: flipped finder modules the fixed
// pattern damage, faint codewords the modulation, tall modules the axial
// non-uniformity. Expectations from the grading formulas by hand.
TEST(GradeRendered, DamageLowersItsParameter) {
    const SymbolModules &v1 = zintSymbol("QRCODE", kShortText, {"--vers=1", "--secure=2"});
    struct Case {
        const char *name;
        double rowHeight;
        int faintCodewords; // dark modules at grey 82 (35 %)
        int flippedFinder;  // modules of the first finder flipped
        std::vector<std::pair<int, int>> expect;
        int invertedCodewords = 0; // the first codewords shown inverted
    };
    const Case cases[] = {
        {"finder, two flipped", 10, 0, 2, {{476, 2}, {470, 2}, {474, 4}}},
        {"one faint codeword", 10, 1, 0, {{474, 4}, {476, 4}, {470, 4}}},
        {"two faint codewords", 10, 2, 0, {{474, 3}, {470, 3}}},
        {"three faint codewords", 10, 3, 0, {{474, 2}, {470, 2}}},
        {"rows 7 % taller", 10.7, 0, 0, {{478, 7}, {477, 3}, {470, 3}}},
        {"rows 9 % taller", 10.9, 0, 0, {{478, 9}, {477, 2}}},
        // (11.15 - 10) * 2000 / 21.15 = 108.7 per mille: 11 %, grade D.
        {"rows 11.5 % taller", 11.15, 0, 0, {{478, 11}, {477, 1}, {470, 1}}},
        {"rows 15 % taller", 11.5, 0, 0, {{478, 14}, {477, 0}, {470, 0}}},
        // 1, 2, 3 of t = 4 errors corrected: 75, 50, 25 % unused (A, B, D);
        // the changed codewords are errors of the margin at every level:
        // the same grades; the modulation stays A.
        {"one inverted codeword", 10, 0, 0, {{482, 75}, {481, 4}, {475, 4}, {474, 4}}, 1},
        {"two inverted codewords", 10, 0, 0, {{482, 50}, {481, 3}, {475, 3}, {474, 4}}, 2},
        {"three inverted codewords", 10, 0, 0, {{482, 25}, {481, 1}, {475, 1}, {474, 4}}, 3},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const GreyImage img = paintSymbol(v1, c.rowHeight, [&](int r, int col, bool dark) {
            const bool finder = r < 7 && col < 7;
            const int flips = (r == 0 && col == 3) ? 1 : (r == 3 && col == 0) ? 2 : 0;
            if (finder && flips > 0 && flips <= c.flippedFinder)
                dark = !dark;
            if (c.invertedCodewords > 0 && r >= 0 &&
                inFirstCodewords(1, c.invertedCodewords, r, col))
                dark = !dark;
            if (dark && c.faintCodewords > 0 && inFirstCodewords(1, c.faintCodewords, r, col))
                return uint8_t{82};
            return dark ? uint8_t{0} : uint8_t{255};
        });
        const Graded g = gradeImage(img, 1);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, kShortText);
        for (const auto &[id, value] : c.expect)
            EXPECT_EQ(g.report[id], value) << id << ": " << describe(g.report);
    }
}

// The pass block reporting, read from the context (its words 12-25 have
// no property).
std::array<int32_t, PASS_WORDS> selectedBlock(int handle) {
    intptr_t address = 0;
    EXPECT_EQ(KXD_Get(handle, 20, &address), 0);
    const auto *ctx = reinterpret_cast<const DecoderContext *>(address);
    std::array<int32_t, PASS_WORDS> block{};
    static_assert(sizeof block == sizeof ctx->report.parameterTable[0]);
    std::memcpy(block.data(), ctx->report.parameterTable[ctx->report.currentIndex], sizeof block);
    return block;
}

// Micro QR symbols painted at 0/255 grade A on every parameter they have:
// one finder (word 18), two timing patterns (21, 22), one format copy
// (24); the second and third finder, alignment and version information
// (19, 20, 23, 25) are not graded. M1 only detects errors: none found is
// 100 % unused. A mirrored render grades alike, and so does a light-on-dark
// copy graded straight after the decode (the decoder's default settings
// do not read it).
TEST(GradeRendered, CleanMicroQrGradesA) {
    struct Case {
        const char *name;
        std::vector<std::string> zint;
        bool mirror;
    };
    const Case cases[] = {
        {"M1", {"--vers=1"}, false},
        {"M2-L", {"--vers=2", "--secure=1"}, false},
        {"M2-M mirrored", {"--vers=2", "--secure=2"}, true},
    };
    const std::string text = "12345";
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SymbolModules &m = zintSymbol("MICROQR", text, c.zint);
        auto paint = [&](uint8_t darkGrey, uint8_t lightGrey) {
            return paintSymbol(m, 10,
                               [&](int, int, bool dark) { return dark ? darkGrey : lightGrey; });
        };
        GreyImage img = paint(0, 255);
        if (c.mirror)
            for (int y = 0; y < img.height; ++y)
                std::reverse(&img.at(0, y), &img.at(0, y) + img.width);
        std::vector<std::pair<int, int>> properties = gradingProperties(1);
        properties.push_back({decoderParam_QRCOMicroQR, 1});
        TestDecoder dec(properties);
        ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
        dec.decode(img);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, text);
        auto expectMicroGradeA = [&] {
            // M1's sparse right and bottom sides leave its outline within
            // a pixel (10.1 pixels a module).
            expectGradeA(readReport(dec.handle()), 1, 10, 2, c.zint[0] == "--vers=1" ? 1 : 0);
            const std::array<int32_t, PASS_WORDS> block = selectedBlock(dec.handle());
            for (int word : {18, 21, 22, 24})
                EXPECT_EQ(block[static_cast<size_t>(word)], 4) << word;
            for (int word : {19, 20, 23, 25})
                EXPECT_EQ(block[static_cast<size_t>(word)], -1) << word;
        };
        expectMicroGradeA();

        SCOPED_TRACE("light on dark");
        ASSERT_EQ(regradeInverted(dec, img, SYM_MICROQR, c.mirror ? 3 : 2, m.cols), 0);
        expectMicroGradeA();
    }
}

// Border probes bring corners a few pixels off back onto the painted
// outline (pixel centres at whole coordinates: the outline of a symbol
// from pixel 60 lies at 59.5) within 0.6 pixel (a side of scattered data
// modules), whatever the symbol's polarity; an image without the symbol
// leaves the corners as they were.
TEST(GradeRendered, BorderProbesFindThePaintedOutline) {
    struct Case {
        const char *name;
        const char *type;
        std::vector<std::string> zint;
        bool lightOnDark;
        bool blank;
    };
    const Case cases[] = {
        {"QR 2-M", "QRCODE", {"--vers=2", "--secure=2"}, false, false},
        {"QR 2-M light on dark", "QRCODE", {"--vers=2", "--secure=2"}, true, false},
        {"Data Matrix 20 x 20", "DATAMATRIX", {"--vers=6"}, false, false},
        {"Micro QR M2", "MICROQR", {"--vers=2"}, false, false},
        {"blank", "QRCODE", {"--vers=2", "--secure=2"}, false, true},
    };
    // Each corner moved off the outline by up to 3 pixels.
    const double offsets[4][2] = {{2.5, -2}, {-3, 1.5}, {2, 3}, {-1.5, -2.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SymbolModules &m =
            zintSymbol(c.type, std::string(c.type) == "MICROQR" ? "12345" : kShortText, c.zint);
        GreyImage img = paintSymbol(m, 10, [&](int, int, bool dark) {
            return (dark != c.lightOnDark) && !c.blank ? uint8_t{20} : uint8_t{230};
        });
        TestDecoder dec;
        DecoderContext *ctx = dec.prepare(img);
        ASSERT_NE(ctx, nullptr);
        ctx->report.image = GradeImage{img.pixels.data(), img.width, img.height, img.width};
        const double lo = 59.5, hiX = 59.5 + 10 * m.cols, hiY = 59.5 + 10 * m.rows;
        const double truth[4][2] = {{lo, lo}, {hiX, lo}, {hiX, hiY}, {lo, hiY}};
        FixPoint corners[4], given[4];
        for (int k = 0; k < 4; ++k)
            given[k] = corners[k] = {static_cast<int32_t>((truth[k][0] + offsets[k][0]) * 1024),
                                     static_cast<int32_t>((truth[k][1] + offsets[k][1]) * 1024)};
        const int32_t rc =
            refineSymbolBorders(ctx, corners, m.cols, m.rows, c.lightOnDark ? -1 : 1, 1);
        if (c.blank) {
            EXPECT_LT(rc, 0);
            for (int k = 0; k < 4; ++k)
                EXPECT_TRUE(corners[k].x == given[k].x && corners[k].y == given[k].y) << k;
            continue;
        }
        ASSERT_EQ(rc, 0);
        for (int k = 0; k < 4; ++k) {
            EXPECT_NEAR(corners[k].x / 1024.0, truth[k][0], 0.6) << k;
            EXPECT_NEAR(corners[k].y / 1024.0, truth[k][1], 0.6) << k;
        }
    }
}

// Every dark area grown by one pixel on each side (the darkest of a pixel
// and its four neighbours).
GreyImage grownByOnePixel(const GreyImage &img) {
    GreyImage out = img;
    for (int y = 1; y + 1 < img.height; ++y)
        for (int x = 1; x + 1 < img.width; ++x)
            out.at(x, y) = std::min({img.at(x, y), img.at(x - 1, y), img.at(x + 1, y),
                                     img.at(x, y - 1), img.at(x, y + 1)});
    return out;
}

// Dark modules grown 1 px a side at 10 px a module: dark runs of 12 px,
// light of 8, growth (12 - 8) / 20 = 20 % both ways (within 2: the
// edges are measured in the filtered grid image). Three spread modules
// of a version 10 timing row (41 modules) flipped: 7 % below A, no window
// of five with two of them: grade B.
TEST(GradeRendered, GrowthAndTimingDamage) {
    struct Case {
        const char *name;
        const char *type;
        std::vector<std::string> zint;
        bool grow;
        std::vector<std::pair<int, int>> flipped; // (row, column)
        std::vector<std::pair<int, int>> expect;
        int growth; // 485 and 486 within `slack`, -1 unchecked
        int slack = 2;
    };
    const Case cases[] = {
        {"QR grown", "QRCODE", {"--vers=10", "--secure=2"}, true, {}, {{471, 4}}, 20},
        // The clock tracks' runs are whole pixels of the binary grid image
        // (dark 11 or 10, light 7 or 8): within 4.
        {"Data Matrix grown", "DATAMATRIX", {"--vers=6"}, true, {}, {{471, 4}}, 20, 4},
        {"timing row, three spread",
         "QRCODE",
         {"--vers=10", "--secure=2"},
         false,
         {{6, 12}, {6, 25}, {6, 38}},
         {{476, 3}, {470, 3}},
         -1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SymbolModules &m = zintSymbol(c.type, kShortText, c.zint);
        GreyImage img = paintSymbol(m, 10, [&](int r, int col, bool dark) {
            for (const auto &[fr, fc] : c.flipped)
                if (fr == r && fc == col)
                    dark = !dark;
            return dark ? uint8_t{0} : uint8_t{255};
        });
        if (c.grow)
            img = grownByOnePixel(img);
        const Graded g = gradeImage(img, 1);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, kShortText);
        for (const auto &[id, value] : c.expect)
            EXPECT_EQ(g.report[id], value) << id << ": " << describe(g.report);
        if (c.growth >= 0) {
            EXPECT_NEAR(g.report[485], c.growth, c.slack) << describe(g.report);
            EXPECT_NEAR(g.report[486], c.growth, c.slack) << describe(g.report);
        }
    }
}

const std::string kDmText = "GRADE DATA MATRIX";

// The decoder finds no Data Matrix of very low contrast: the symbol is
// decoded from a 0/255 painting, and the grading then run on `img` with
// the outline that decode left, as delivery would have run it.
Graded gradeWithOutlineOf(const SymbolModules &m, const GreyImage &img, int standard) {
    const GreyImage clean =
        paintSymbol(m, 10, [](int, int, bool dark) { return dark ? uint8_t{0} : uint8_t{255}; });
    TestDecoder dec(gradingProperties(standard));
    EXPECT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
    dec.decode(clean);
    Graded g;
    g.results = dec.results;
    intptr_t address = 0;
    EXPECT_EQ(KXD_Get(dec.handle(), 20, &address), 0);
    auto *ctx = reinterpret_cast<DecoderContext *>(address);
    DecodeResult result = ctx->result;
    result.symbology = SYM_DATAMATRIX;
    if (!g.results.empty()) {
        result.resultFlags = g.results[0].flags;
        std::copy(&g.results[0].corners[0][0], &g.results[0].corners[0][0] + 8,
                  &result.corners[0][0]);
    }
    ResultGeometry geometry = ctx->toolbox.geometry;
    geometry.rows = m.rows;
    geometry.columns = m.cols;
    int32_t quad[8];
    std::copy(ctx->toolbox.gradingQuad, ctx->toolbox.gradingQuad + 8, quad);
    ctx = dec.prepare(img);
    ctx->result = result;
    ctx->toolbox.geometry = geometry;
    std::copy(quad, quad + 8, ctx->toolbox.gradingQuad);
    ctx->report.image = GradeImage{img.pixels.data(), img.width, img.height, img.width};
    EXPECT_EQ(gradeSymbol2d(ctx), 0);
    g.report = readReport(dec.handle());
    return g;
}

// Painted Data Matrix symbols at 0/255 grade A throughout: 100 % contrast,
// no correction spent, 10 px modules, the wide aperture.
TEST(GradeRendered, CleanDataMatricesGradeA) {
    for (const char *size : {"6", "24"}) { // 20 x 20, 144 x 144
        SCOPED_TRACE(size);
        const SymbolModules &m = zintSymbol("DATAMATRIX", kDmText, {std::string("--vers=") + size});
        const GreyImage img = paintSymbol(
            m, 10, [](int, int, bool dark) { return dark ? uint8_t{0} : uint8_t{255}; });
        const Graded g = gradeImage(img, 1);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, kDmText);
        expectGradeA(g.report, 0, 5, 0);
    }
}

// A mirrored Data Matrix (read with the mirror option, property 217, off
// by default) grades as its plain twin, under both standards; so does a
// light-on-dark copy graded straight after the plain one's decode.
TEST(GradeRendered, MirroredDataMatrixGradesAsItsTwin) {
    const SymbolModules &m = zintSymbol("DATAMATRIX", kDmText, {"--vers=6"});
    for (int standard : {1, 2}) {
        SCOPED_TRACE(standard);
        const GreyImage plain = paintSymbol(
            m, 10, [](int, int, bool dark) { return dark ? uint8_t{30} : uint8_t{220}; });
        GreyImage mirrored = plain;
        for (int y = 0; y < mirrored.height; ++y)
            std::reverse(&mirrored.at(0, y), &mirrored.at(0, y) + mirrored.width);
        Report reports[2];
        for (int k = 0; k < 2; ++k) {
            std::vector<std::pair<int, int>> properties = gradingProperties(standard);
            properties.push_back({217, 1});
            TestDecoder dec(properties);
            ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 177, 177), 0);
            dec.decode(k == 0 ? plain : mirrored);
            ASSERT_EQ(dec.results.size(), 1u);
            EXPECT_EQ(dec.results[0].text, kDmText);
            EXPECT_EQ(dec.results[0].flags & 1, k); // the mirrored flag
            reports[k] = readReport(dec.handle());
            if (k == 1)
                continue;
            ASSERT_EQ(regradeInverted(dec, plain, SYM_DATAMATRIX, 2, m.cols), 0);
            expectAlike(readReport(dec.handle()), reports[0]);
        }
        EXPECT_EQ(reports[0][470], 4) << describe(reports[0]);
        expectAlike(reports[1], reports[0]);
    }
}

// Damage on painted Data Matrix symbols lowers the parameter it touches;
// expectations from the grading formulas by hand.
TEST(GradeRendered, DataMatrixDamage) {
    struct Case {
        const char *name;
        std::string data;
        const char *size; // zint's size number
        int standard;
        uint8_t dark, light;
        std::vector<std::pair<int, int>> flipped; // (row, column) shown in the other colour
        std::vector<std::pair<int, int>> expect;
    };
    // 10 x 10: the second codeword's eight modules lie at rows 1-3,
    // columns 1-3 without (3, 1)... of the symbol: its mapping-matrix
    // anchor is (2, 2), the modules (0..2, 0..2) but (0, 2) and (2, 0)...
    const std::vector<std::pair<int, int>> secondCodeword = {{1, 1}, {1, 2}, {2, 1}, {2, 2},
                                                             {2, 3}, {3, 1}, {3, 2}, {3, 3}};
    const Case cases[] = {
        // Cell contrast (130 - 100) / 130 = 23 % (C); no reflectance margin
        // under DPM.
        {"DPM 100/130", kDmText, "6", 2, 100, 130, {}, {{473, 23}, {472, 2}, {475, -1}, {470, 2}}},
        // One light module of 21 in the solid column (with its end): 4.8 %
        // below A, grade B; four in a row break the side: F.
        {"one light module mid L column",
         kDmText,
         "6",
         1,
         0,
         255,
         {{10, 0}},
         {{476, 4 - 1}, {470, 3}, {474, 4}}},
        {"four light in a row",
         kDmText,
         "6",
         1,
         0,
         255,
         {{8, 0}, {9, 0}, {10, 0}, {11, 0}},
         {{476, 0}, {470, 0}}},
        // One of 10 x 10's two correctable errors spent: 50 % (B), the
        // changed codeword an error for the margin at every level: B;
        // its modules keep their full modulation.
        {"10 x 10 one inverted codeword",
         "12",
         "1",
         1,
         0,
         255,
         secondCodeword,
         {{482, 50}, {481, 3}, {475, 3}, {474, 4}, {470, 3}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const SymbolModules &m =
            zintSymbol("DATAMATRIX", c.data, {std::string("--vers=") + c.size});
        const GreyImage img = paintSymbol(m, 10, [&](int r, int col, bool dark) {
            for (const auto &[fr, fc] : c.flipped)
                if (fr == r && fc == col)
                    dark = !dark;
            return dark ? c.dark : c.light;
        });
        const Graded g = c.dark - c.light > -200 ? gradeWithOutlineOf(m, img, c.standard)
                                                 : gradeImage(img, c.standard);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, c.data);
        for (const auto &[id, value] : c.expect)
            EXPECT_EQ(g.report[id], value) << id << ": " << describe(g.report);
    }
}

// Column boundaries displaced smoothly (a half sine wave across the symbol,
// none at its sides) by at most d modules: grid non-uniformity d.
TEST(GradeRendered, DataMatrixGridNonUniformity) {
    const SymbolModules &m = zintSymbol("DATAMATRIX", kDmText, {"--vers=10"}); // 32 x 32
    struct Case {
        double shift; // modules
        int grade;
    };
    const Case cases[] = {{0.25, 4}, {0.44, 3}, {0.56, 2}, {0.69, 1}, {0.90, 0}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.shift);
        // Column centre k moves by d sin(pi k / (n - 1)).
        const double n = m.cols;
        const GreyImage img = paintSymbol(
            m, 10, [](int, int, bool dark) { return dark ? uint8_t{0} : uint8_t{255}; },
            [&](int k) {
                const double s = std::sin(M_PI * (k - 0.5) / (n - 1));
                return k == 0 || k == m.cols ? 0.0
                                             : 10 * c.shift * s / std::cos(M_PI / (2 * (n - 1)));
            });
        const Graded g = gradeImage(img, 1);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, kDmText);
        // The clock tracks are measured in the binary grid image, whose
        // edges lie on whole pixels (a ninth of a module): the largest
        // deviation reads within 11 % of a module of the painted one, and
        // its grade within one of the painted shift's, exact at the ends.
        EXPECT_NEAR(g.report[480], 100 * c.shift, 11) << describe(g.report);
        EXPECT_NEAR(g.report[479], c.grade, 1) << describe(g.report);
        if (c.grade == 4 || c.grade == 0) {
            EXPECT_EQ(g.report[479], c.grade) << describe(g.report);
        }
    }
}

// Symbols larger than the verifier buffers allow are not graded (every
// word -1), the decode is delivered as it is: a 144 x 144 Data Matrix with
// buffers for 20 x 144 modules (20,736 module values, 2,880 bytes), a
// version 4 QR Code (33 modules) with buffers for 30 x 30.
TEST(GradeRendered, SymbolsLargerThanTheVerifierBuffers) {
    struct Case {
        const char *type;
        std::vector<std::string> zint;
        int a, b; // KXD_InitVerifier sizes
    };
    const Case cases[] = {
        {"DATAMATRIX", {"--vers=24"}, 20, 144},
        {"QRCODE", {"--vers=4", "--secure=2"}, 30, 30},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.type);
        const SymbolModules &m = zintSymbol(c.type, kDmText, c.zint);
        const GreyImage img = paintSymbol(
            m, 10, [](int, int, bool dark) { return dark ? uint8_t{0} : uint8_t{255}; });
        const Graded g = gradeImage(img, 1, c.a, c.b);
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, kDmText);
        for (int id = 470; id <= 482; ++id)
            EXPECT_EQ(g.report[id], -1) << id << ": " << describe(g.report);
    }
}

// Camera-like renders (6 to 12 pixels a module, turned, blurred, noisy)
// read their exact text and keep a floor under every grade; the figures of
// a wider sweep are in the notes.
TEST(GradeRendered, RendersKeepTheirTextAndGradeFloor) {
    struct Case {
        const char *type;
        int version; // zint's size number of a Data Matrix
        double module, angle, blur, noise;
    };
    const Case cases[] = {
        {"QRCODE", 2, 6, 0, 0, 0},         {"QRCODE", 2, 8, 45, 1.2, 6},
        {"QRCODE", 2, 12, 17, 1.2, 6},     {"QRCODE", 10, 6, 45, 0, 0},
        {"QRCODE", 10, 12, 17, 1.2, 6},    {"QRCODE", 10, 8, 45, 1.2, 6},
        {"DATAMATRIX", 6, 6, 45, 1.2, 6},  {"DATAMATRIX", 6, 12, 0, 1.2, 6},
        {"DATAMATRIX", 10, 6, 17, 1.2, 6}, {"DATAMATRIX", 10, 8, 45, 1.2, 6},
        {"DATAMATRIX", 24, 6, 17, 1.2, 6}, {"MICROQR", 4, 8, 17, 1.2, 6},
        {"MICROQR", 2, 12, 45, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.type) + " " + std::to_string(c.version) + ", " +
                     std::to_string(c.module) + " px, " + std::to_string(c.angle) + " deg, blur " +
                     std::to_string(c.blur));
        Render r;
        r.type = c.type;
        r.data = "GRADING FLOOR " + std::to_string(c.version);
        r.zint = {"--vers=" + std::to_string(c.version)};
        if (r.type == "QRCODE")
            r.zint.push_back("--secure=2");
        r.module = c.module;
        r.angle = c.angle;
        r.blur = c.blur;
        r.noise = c.noise;
        r.dark = 25;
        r.light = 225;
        if (r.type == "MICROQR")
            r.data = std::to_string(c.version) + "0123";
        const Graded g = gradeImage(renderCase(r), 1, 177, 177, {{decoderParam_QRCOMicroQR, 1}});
        ASSERT_EQ(g.results.size(), 1u);
        EXPECT_EQ(g.results[0].text, r.data);
        const Report &rep = g.report;
        // The grades of every case, for the record of the table.
        std::printf("%-10s %2d %4.1f px %4.1f deg blur %.1f: %s\n", c.type, c.version, c.module,
                    c.angle, c.blur, describe(rep).c_str());
        EXPECT_EQ(rep[471], 4) << describe(rep);
        EXPECT_GE(rep[470], 3) << describe(rep);
        EXPECT_GE(rep[473], 75) << describe(rep);
        for (int id : {472, 474, 475, 476, 477, 479, 481})
            EXPECT_GE(rep[id], 3) << id << ": " << describe(rep);
        EXPECT_LE(rep[480], 20) << describe(rep);
    }
}

// Wild corners, sizes and images of QR Code, Micro QR and Data Matrix never make the
// grading read or write out of bounds (the sanitizers watch): it grades or
// leaves the report cleared.
TEST(GradeRendered, FuzzedCornersAndSizesStayInBounds) {
    Render r;
    r.data = kShortText;
    r.zint = {"--vers=1", "--secure=2"};
    const GreyImage img = renderCase(r);
    TestDecoder dec(gradingProperties(2));
    ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, 60, 60), 0);
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    std::mt19937 rng(54);
    GreyImage noise = img;
    DecoderContext *ctx = dec.prepare(noise);
    ASSERT_NE(ctx, nullptr);
    const int32_t sizes[] = {0, 1, 10, 11, 13, 17, 20, 21, 25, 32, 57, 61, 144, 177, 200};
    for (int shot = 0; shot < 60; ++shot) {
        if (shot % 2 == 1)
            for (uint8_t &p : noise.pixels)
                p = static_cast<uint8_t>(rng());
        const int32_t n = sizes[rng() % std::size(sizes)];
        ctx->matrix.moduleMatrix.rows = ctx->matrix.moduleMatrix.columns = n;
        ctx->toolbox.geometry.rows = ctx->toolbox.geometry.columns = n;
        ctx->report.image = GradeImage{noise.pixels.data(), noise.width, noise.height, noise.width};
        const uint32_t symbologies[] = {SYM_DATAMATRIX, SYM_QRCODE, SYM_MICROQR};
        ctx->result.symbology = symbologies[shot % 3];
        ctx->result.resultFlags = static_cast<int32_t>(rng() % 4);
        for (int k = 0; k < 4; ++k) {
            const int32_t x = static_cast<int32_t>(rng() % 600) - 100;
            const int32_t y = static_cast<int32_t>(rng() % 600) - 100;
            ctx->result.corners[k][0] = x;
            ctx->result.corners[k][1] = y;
            ctx->toolbox.gradingQuad[2 * k] = x * 1024 + static_cast<int32_t>(rng() % 2048);
            ctx->toolbox.gradingQuad[2 * k + 1] = y * 1024;
        }
        const int32_t rc = gradeSymbol2d(ctx);
        EXPECT_TRUE(rc == 0 || rc == -1 || rc == -2 || rc == -3) << rc;
        const Report rep = readReport(dec.handle());
        if (rc != 0)
            EXPECT_EQ(rep[470], -1);
        else
            EXPECT_TRUE(rep[470] >= 0 && rep[470] <= 4) << describe(rep);
    }
}
