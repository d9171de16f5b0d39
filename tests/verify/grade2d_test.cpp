// Building blocks of the 2-D print-quality grading, checked against figures
// worked out by hand from the grading formulas.
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <random>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "support/decoder_harness.h"
#include "qr/qr_verify.h"
#include "support/context.h"
#include "verify/grade2d.h"

namespace {

std::array<int32_t, PASS_WORDS> clearedBlock() {
    std::array<int32_t, PASS_WORDS> b;
    b.fill(-1);
    return b;
}

// One bright pixel on black shows every weight of the aperture filters; a
// flat image stays flat; the border is copied.
TEST(GridImage, ApertureFiltersWeighTheDisc) {
    constexpr int32_t W = 15;
    std::vector<uint8_t> src(W * W, 0), dst(W * W, 99);
    src[7 * W + 7] = 255;
    src[0] = 77; // border pixel, copied as it is
    struct Case {
        int dx, dy; // filter centre relative to the bright pixel
        int seven, five;
    };
    // 7x7: 255 / 39 rounded = 7 on the disc, (255 >> 2) -> 2 beside its
    // corners, 0 in the corners. 5x5: 255 / 20 -> 13 on the disc, three
    // quarters -> 10 beside it, a quarter -> 3 in the corners.
    const Case cases[] = {{0, 0, 7, 13},   {1, 1, 7, 13}, {3, 0, 7, 0},  {2, 3, 2, 0},
                          {3, 3, 0, 0},    {1, 2, 7, 10}, {2, 1, 7, 10}, {2, 2, 7, 3},
                          {-2, -1, 7, 10}, {-3, 2, 2, 0}, {4, 0, 0, 0}};
    vrfec700(dst.data(), src.data(), W, W);
    for (const Case &c : cases)
        EXPECT_EQ(dst[(7 + c.dy) * W + 7 + c.dx], c.seven) << c.dx << "," << c.dy;
    EXPECT_EQ(dst[0], 77);
    vrfec500(dst.data(), src.data(), W, W);
    for (const Case &c : cases) {
        EXPECT_EQ(dst[(7 + c.dy) * W + 7 + c.dx], c.five) << c.dx << "," << c.dy;
    }
    EXPECT_EQ(dst[0], 77);

    std::vector<uint8_t> flat(W * W, 180);
    vrfec700(dst.data(), flat.data(), W, W);
    EXPECT_EQ(dst, flat);
    vrfec500(dst.data(), flat.data(), W, W);
    EXPECT_EQ(dst, flat);
}

TEST(GridImage, HistogramsAndOccupiedRange) {
    uint32_t hist[256];
    int32_t lo = 0, hi = 0;
    vrfehs00(hist, nullptr, 0);
    vrfemn00(&lo, &hi, hist);
    EXPECT_EQ(lo, 256);
    EXPECT_EQ(hi, 0);

    // A 4x3 rectangle at (1, 1) of a 6-wide image with a row stride of 8.
    std::vector<uint8_t> img(8 * 5, 250);
    for (int y = 1; y < 4; ++y)
        for (int x = 1; x < 5; ++x)
            img[y * 8 + x] = static_cast<uint8_t>(10 * x + y);
    vrferc00(hist, img.data(), 1, 1, 4, 3, 8);
    vrfemn00(&lo, &hi, hist);
    EXPECT_EQ(lo, 11);
    EXPECT_EQ(hi, 43);
    EXPECT_EQ(hist[250], 0u);
    uint32_t total = 0;
    for (uint32_t h : hist)
        total += h;
    EXPECT_EQ(total, 12u);
}

// Two clean levels: every split between them has zero spread, so the
// threshold is the middle of the first and the last of them.
TEST(GridImage, SplitThresholdAndItsEmptyClass) {
    uint32_t hist[256] = {};
    int32_t dark = -1, light = -1;
    hist[40] = 100;
    hist[200] = 300;
    EXPECT_EQ(vrfecm00(&dark, &light, hist), (40 + 199) / 2);
    EXPECT_EQ(dark, 40);
    EXPECT_EQ(light, 200);

    // Unequal spreads: 20/30 dark, 180/220 light; the split lies between.
    memset(hist, 0, sizeof hist);
    hist[20] = 50;
    hist[30] = 50;
    hist[180] = 50;
    hist[220] = 50;
    const int32_t t = vrfecm00(&dark, &light, hist);
    EXPECT_GE(t, 30);
    EXPECT_LT(t, 180);
    EXPECT_EQ(dark, 25);
    EXPECT_EQ(light, 200);

    // Everything at the top level: the last split's upper class is empty
    // and counts as mean 0, spread 0 instead of dividing by zero.
    memset(hist, 0, sizeof hist);
    hist[255] = 1000;
    EXPECT_EQ(vrfecm00(&dark, &light, hist), 127);
    EXPECT_EQ(dark, 0);
    EXPECT_EQ(light, 255);
}

TEST(GridImage, BinariseAndSpikeRemoval) {
    // 200 x 100 pixels: at most one spike pixel is replaced, in raster order.
    constexpr int32_t W = 200, H = 100;
    std::vector<uint8_t> src(W * H, 50), dst(W * H, 0);
    uint32_t hist[256];
    src[10 * W + 10] = 250;
    src[20 * W + 20] = 250;
    vrferm00(dst.data(), src.data(), W, H, hist);
    std::vector<uint8_t> expected = src;
    expected[10 * W + 10] = 50;
    EXPECT_EQ(dst, expected);

    // Fewer than 20000 pixels: nothing is replaced.
    std::vector<uint8_t> small(100 * 100, 50), out(100 * 100, 0);
    small[5050] = 250;
    vrferm00(out.data(), small.data(), 100, 100, hist);
    EXPECT_EQ(out, small);

    const uint8_t grey[] = {0, 99, 100, 101, 255};
    uint8_t bin[5];
    vrfebn00(bin, grey, 5, 1, 100);
    EXPECT_EQ(std::vector<uint8_t>(bin, bin + 5), (std::vector<uint8_t>{0, 0, 0, 255, 255}));
}

// Rows taller than wide by 0, 7, 9, 11.5 and 15 percent of a 21-module
// symbol (module 10 px wide, sides in tenths of a pixel) in the square grid.
TEST(GeometricGrades, AxialNonUniformity) {
    struct Case {
        int32_t side03;
        int32_t percent, grade;
    };
    const Case cases[] = {{2100, 0, 4}, {2247, 7, 3}, {2289, 9, 2}, {2341, 11, 1}, {2415, 14, 0}};
    for (const Case &c : cases) {
        int32_t percent = -1;
        EXPECT_EQ(gradeAxialNonUniformity(9216, 9216, 2100, c.side03, 21, 21, &percent), c.grade)
            << c.side03;
        EXPECT_EQ(percent, c.percent) << c.side03;
        // The same symbol turned: the wider side is the other one.
        EXPECT_EQ(gradeAxialNonUniformity(9216, 9216, c.side03, 2100, 21, 21, &percent), c.grade);
        EXPECT_EQ(percent, c.percent);
    }
}

// A column boundary displaced by a fraction of a module from an even grid
// starting at 3 px.
TEST(GeometricGrades, GridNonUniformity) {
    struct Case {
        int32_t shift; // Q10 pixels, 9216 a module
        int32_t percent, grade;
    };
    const Case cases[] = {{0, 0, 4},
                          {2304, 25, 4},
                          {9216 * 44 / 100, 44, 3},
                          {9216 * 56 / 100, 56, 2},
                          {9216 * 69 / 100, 69, 1},
                          {9216 * 90 / 100, 90, 0},
                          {-9216 * 56 / 100, 56, 2}};
    for (const Case &c : cases) {
        std::vector<int32_t> b;
        for (int k = 0; k <= 10; ++k)
            b.push_back(3072 + k * 9216);
        b[4] += c.shift;
        const int32_t d = maxBoundaryDeviation(b.data(), static_cast<int32_t>(b.size()));
        EXPECT_EQ(d, std::abs(c.shift));
        int32_t percent = -1;
        EXPECT_EQ(gradeGridNonUniformity(d, 0, &percent), c.grade) << c.shift;
        EXPECT_NEAR(percent, c.percent, 1) << c.shift;
    }
    // Both directions: 0.3 and 0.4 module make 0.5.
    int32_t percent = -1;
    EXPECT_EQ(gradeGridNonUniformity(2765, 3687, &percent), 3);
    EXPECT_EQ(percent, 50);
    EXPECT_EQ(maxBoundaryDeviation(nullptr, 0), 0);
}

TEST(GeometricGrades, UnusedCorrectionGrade) {
    const int32_t cases[][2] = {{100, 4}, {62, 4}, {61, 3}, {50, 3}, {49, 2},
                                {37, 2},  {36, 1}, {25, 1}, {24, 0}, {0, 0}};
    for (const auto &c : cases)
        EXPECT_EQ(gradeUnusedCorrection(c[0]), c[1]) << c[0];
}

// A slightly skewed 3 x 2 grid: the band continues each nearest row and
// column by whole modules.
TEST(GeometricGrades, QuietZoneCentres) {
    const FixPoint grid[6] = {{100, 200},  {9316, 210},  {18532, 220},
                              {110, 9416}, {9326, 9426}, {18542, 9436}};
    std::vector<FixPoint> out(40, FixPoint{-1, -1});
    ASSERT_EQ(extendModuleCentres(out.data(), grid, 3, 2, 2), 7 * 6 - 6);
    struct Case {
        int index;
        int32_t x, y;
    };
    const Case cases[] = {
        {0, 100 - 2 * 9216, 200 - 2 * 9216},             // top-left corner of the band
        {2, 100, 200 - 2 * 9216},                        // above column 0
        {6, 18532 + 2 * 9216, 220 - 2 * 9216},           // top-right corner
        {7 + 4, 18532, 220 - 9216},                      // second row above, column 2
        {14, 100 - 2 * 9216, 200},                       // row 0, far left
        {16, 18532 + 9216, 220},                         // row 0, right
        {18, 110 - 2 * 9216, 9416},                      // row 1, far left
        {22 + 7 + 6, 18542 + 2 * 9216, 9436 + 2 * 9216}, // last, bottom-right
    };
    for (const Case &c : cases) {
        EXPECT_EQ(out[c.index].x, c.x) << c.index;
        EXPECT_EQ(out[c.index].y, c.y) << c.index;
    }
    EXPECT_EQ(extendModuleCentres(out.data(), grid, 3, 2, 0), 0);
}

TEST(GeometricGrades, PrintGrowth) {
    std::vector<int32_t> scratch(16);
    struct Case {
        std::vector<int32_t> runs;
        int32_t growth;
    };
    const Case cases[] = {
        // dark 11, light 7: (44 - 28) * 100 / 72
        {{11, 7, 11, 7, 11, 7, 11, 7}, 22},
        // fewer than six runs
        {{11, 7, 11, 7, 11}, 0},
        // an odd run at the end is dropped
        {{9, 9, 9, 9, 9, 9, 30}, 0},
        // five pairs, the outlying one (40) left out
        {{11, 7, 11, 7, 30, 10, 11, 7, 11, 7}, 22},
        // six pairs, median (18 + 20 + 1) / 2 = 19: all count, 24 * 100 / 114
        {{11, 7, 12, 8, 11, 7, 12, 8, 11, 7, 12, 8}, 21},
        // lighter than dark
        {{7, 11, 7, 11, 7, 11}, -22},
    };
    for (const Case &c : cases)
        EXPECT_EQ(
            printGrowthPercent(c.runs.data(), scratch.data(), static_cast<int32_t>(c.runs.size())),
            c.growth);
}

// The widths always describe the span's known module count, whatever number
// of edges the probe found; a far finder's leading edge at the span's end
// counts as one more edge and is not taken for a module boundary.
TEST(GeometricGrades, TimingWidthsKeepTheModuleCount) {
    struct Case {
        std::vector<int32_t> edges;
        int32_t span;
        int32_t finders;
        std::vector<int32_t> widths;
    };
    const Case cases[] = {
        {{8, 19, 27}, 36, 0, {8, 11, 8, 9}},            // exact: measured
        {{}, 37, 0, {9, 9, 9, 10}},                     // no edge: spread evenly
        {{5, 9, 12, 20, 30, 33}, 37, 0, {9, 9, 9, 10}}, // too many edges
        {{9, 9, 27}, 36, 0, {9, 9, 9, 9}},              // edges out of order
        {{9, 18, 40}, 36, 0, {9, 9, 9, 9}},             // edge beyond the span
        {{8, 19, 27, 37}, 36, 1, {8, 11, 8, 9}},        // the far finder's edge
        {{8, 19, 27}, 36, 1, {9, 9, 9, 9}},             // one edge missing
        {{8, 19, 27, 37}, 36, 0, {9, 9, 9, 9}},         // one edge too many
    };
    for (const Case &c : cases) {
        int32_t widths[4] = {};
        EXPECT_EQ(timingModuleWidths(widths, c.edges.data(), static_cast<int32_t>(c.edges.size()),
                                     c.span, 4, c.finders),
                  4);
        EXPECT_EQ(std::vector<int32_t>(widths, widths + 4), c.widths);
    }
    EXPECT_EQ(timingModuleWidths(nullptr, nullptr, 0, 36, 0, 0), -1);
}

// Module centres fitted to the runs of a clock track of ten modules of
// 9 px (Q10), clean, with grown dark modules, and with a stretched part.
TEST(GeometricGrades, ModuleCentresFromRuns) {
    struct Case {
        const char *name;
        std::vector<int32_t> runs;
        int32_t modules;
        int32_t rc;
        int32_t tolerance; // Q10 around 4608 + k * 9216
    };
    const std::vector<int32_t> clean(10, 9216);
    // Dark modules grown 1 px a side: 10240, then 7168 / 11264 pairs, the
    // last (light) module 8192.
    std::vector<int32_t> grown = {10240};
    for (int k = 1; k < 9; ++k)
        grown.push_back((k & 1) != 0 ? 7168 : 11264);
    grown.push_back(8192);
    // A track starting light: zero-length dark run first.
    std::vector<int32_t> lightFirst = {0};
    lightFirst.insert(lightFirst.end(), clean.begin(), clean.end());
    const std::vector<int32_t> twelve(12, 9216);
    std::vector<int32_t> betweenPixels = {0};
    for (int k = 0; k < 32; ++k)
        betweenPixels.push_back(k == 31 ? 9771
                                        : std::array<int32_t, 4>{9142, 9253, 9216, 9179}[k % 4]);
    std::vector<int32_t> smooth;
    for (int k = 0; k < 10; ++k)
        smooth.push_back(9216 + (k < 5 ? 300 : -300));
    const Case cases[] = {
        {"clean", clean, 10, 0, 0},
        {"grown", grown, 10, 0, 512},
        {"light first", lightFirst, 10, 0, 0},
        {"smoothly uneven", smooth, 10, 0, 1600},
        // Edges measured between pixels (32 modules, light first): no
        // dark-first pair equals the median pair exactly.
        {"measured between pixels", betweenPixels, 32, 0, 1024},
        {"two modules too many", twelve, 10, -1, 0},
        {"three modules", std::vector<int32_t>(3, 9216), 3, -1, 0},
        {"no pair near the expected length", {40000, 1000, 1000, 1000, 1000, 40000}, 10, -1, 0},
    };
    for (const Case &c : cases) {
        std::vector<int32_t> centres(c.modules + 1, -1),
            scratch(3 * c.modules + 2 * c.runs.size() + 4);
        int32_t start = -1, growth = 0;
        const int32_t rc = raapgl00(centres.data(), &start, &growth, c.runs.data(),
                                    static_cast<int32_t>(c.runs.size()), c.modules, scratch.data());
        EXPECT_EQ(rc, c.rc) << c.name;
        if (rc != 0 || c.rc != 0)
            continue;
        EXPECT_GE(start, 0) << c.name;
        EXPECT_LT(start, c.modules) << c.name;
        for (int32_t k = 0; k < c.modules; ++k)
            EXPECT_NEAR(centres[k], 4608 + k * 9216, c.tolerance) << c.name << " module " << k;
    }
}

// Random run lists (fixed seed): the fit either fails or yields increasing
// centres inside the track, and never reads or writes out of bounds.
TEST(GeometricGrades, ModuleCentresFromRandomRuns) {
    std::mt19937 rng(54);
    int fitted = 0;
    for (int trial = 0; trial < 3000; ++trial) {
        const int32_t modules = 1 + static_cast<int32_t>(rng() % 40);
        // Every fifth trial: one jittered run per module, which should fit.
        const int32_t count = trial % 5 == 0 ? modules : static_cast<int32_t>(rng() % 60);
        std::vector<int32_t> runs(count);
        const int32_t scale = trial % 3 == 0 ? 9216 : 1 + static_cast<int32_t>(rng() % 40000);
        for (int32_t &r : runs)
            r = trial % 7 == 0 ? static_cast<int32_t>(rng()) : static_cast<int32_t>(rng() % scale);
        if (trial % 5 == 0)
            for (int32_t k = 0; k < count; ++k)
                runs[k] = 9216 + static_cast<int32_t>(rng() % 2049) - 1024;
        std::vector<int32_t> centres(modules, -1), scratch(3 * modules + 2 * count + 4);
        std::vector<int32_t> widths(modules + 1), growthScratch(count / 2 + 1);
        int32_t start = -1, growth = 0;
        const int32_t rc =
            raapgl00(centres.data(), &start, &growth, runs.data(), count, modules, scratch.data());
        ASSERT_TRUE(rc == 0 || rc == -1);
        fitted += rc == 0 ? 1 : 0;
        if (rc == 0) {
            int64_t total = 0;
            for (int32_t r : runs)
                total += r;
            for (int32_t k = 0; k < modules; ++k) {
                EXPECT_GE(centres[k], 0);
                EXPECT_LE(centres[k], total);
                if (k > 0) {
                    EXPECT_GT(centres[k], centres[k - 1]);
                }
            }
        }
        printGrowthPercent(runs.data(), growthScratch.data(), count);
        timingModuleWidths(widths.data(), runs.data(), count, 1000000, modules,
                           static_cast<int32_t>(rng() % 2));
    }
    EXPECT_GT(fitted, 300);
}

TEST(ParameterGrades, Contrast) {
    struct Case {
        GradeLevels levels;
        int32_t value, grade;
    };
    const Case cases[] = {
        {{GRADE_STANDARD_ISO, 0, 255, 0, 0, 0}, 100, 4},
        {{GRADE_STANDARD_ISO, 30, 200, 0, 0, 0}, 66, 3}, // 12 % to 78 %
        {{GRADE_STANDARD_ISO, 60, 180, 0, 0, 0}, 47, 2}, // 24 % to 71 %
        {{GRADE_STANDARD_ISO, 100, 100, 0, 0, 0}, 0, 0},
        {{GRADE_STANDARD_DPM, 0, 0, 0, 130, 100}, 23, 2},
        {{GRADE_STANDARD_DPM, 0, 0, 0, 200, 40}, 80, 4},
        {{GRADE_STANDARD_DPM, 0, 0, 0, 0, 0}, 0, 0}, // no light mean
    };
    for (const Case &c : cases) {
        GradeLevels l = c.levels;
        auto block = clearedBlock();
        vrfgsc00(&l, block.data());
        EXPECT_EQ(block[PASS_CONTRAST], c.value);
        EXPECT_EQ(block[PASS_CONTRAST_GRADE], c.grade);
    }
}

TEST(ParameterGrades, ModulePercentages) {
    // ISO: threshold 128, SC 80 %: 100 grey levels are
    // ((100 * 20000 + 127) / 255) / 80 = 98 %.
    const GradeLevels iso{GRADE_STANDARD_ISO, 10, 90, 128, 0, 0};
    const uint8_t values[] = {28, 228, 28, 228, 128};
    struct Case {
        int32_t type, endKind;
        std::vector<int32_t> flags;
        std::vector<uint8_t> out;
    };
    const Case cases[] = {
        {0, 0, {}, {0, 98, 0, 98, 0}},
        {1, 0, {}, {98, 0, 98, 0, 0}},
        {2, 0, {}, {98, 98, 98, 98, 0}},
        {3, 0, {}, {0, 0, 0, 0, 0}},
        {0, 1, {}, {98, 98, 0, 98, 0}},
        {1, 2, {}, {98, 0, 98, 0, 0}},
        {4, 0, {1, 0, 1, 1, 0}, {98, 98, 98, 0, 0}},
        {5, 0, {1, -1, -1, -1, -1}, {98, 0, 98, 98, 0}},
    };
    for (const Case &c : cases) {
        uint8_t out[5];
        vrfsmd00(out, &iso, values, c.type, c.endKind, 5,
                 c.flags.empty() ? nullptr : c.flags.data());
        EXPECT_EQ(std::vector<uint8_t>(out, out + 5), c.out) << c.type << " " << c.endKind;
    }
    // The value exactly at the threshold is on both sides; with type 5 too.
    uint8_t one;
    vrfsmd00(&one, &iso, values + 4, 0, 0, 1, nullptr);
    EXPECT_EQ(one, 0);

    struct Level {
        GradeLevels levels;
        uint8_t dark, light; // percentages of grey 28 (dark) and 228 (light)
    };
    const Level levels[] = {
        {{GRADE_STANDARD_ISO, 40, 60, 128, 0, 0}, 255, 255}, // 392 % saturates
        {{GRADE_STANDARD_ISO, 50, 50, 128, 0, 0}, 0, 0},     // no contrast
        {{GRADE_STANDARD_DPM, 0, 0, 128, 228, 78}, 200, 100},
        {{GRADE_STANDARD_DPM, 0, 0, 128, 128, 128}, 0, 0}, // empty ranges
    };
    for (const Level &l : levels) {
        uint8_t out[2];
        vrfsmd00(out, &l.levels, values, 2, 0, 2, nullptr);
        EXPECT_EQ(out[0], l.dark);
        EXPECT_EQ(out[1], l.light);
    }
}

TEST(ParameterGrades, PatternScores) {
    struct Case {
        int32_t mode, standard;
        std::vector<uint8_t> percentages;
        int32_t grade;
    };
    std::vector<uint8_t> finder(168, 100);
    std::vector<uint8_t> finderTwo = finder, finderOneAt35 = finder, finderTwoAt25 = finder;
    finderTwo[3] = finderTwo[90] = 0;
    finderOneAt35[50] = 35;
    finderTwoAt25[1] = finderTwoAt25[2] = 25;
    std::vector<uint8_t> segment(20, 80), segmentOne = segment;
    segmentOne[7] = 0;
    std::vector<uint8_t> track(10, 80), trackRun = track, trackSpread = track;
    trackRun[2] = trackRun[3] = trackRun[6] = 0;
    trackSpread[2] = trackSpread[7] = 0;
    const Case cases[] = {
        {4, GRADE_STANDARD_ISO, {}, 4},
        {4, GRADE_STANDARD_ISO, finder, 4},
        {4, GRADE_STANDARD_ISO, finderTwo, 2},
        {4, GRADE_STANDARD_ISO, finderOneAt35, 3},
        {4, GRADE_STANDARD_ISO, finderTwoAt25, 2},
        {4, GRADE_STANDARD_DPM, finderTwoAt25, 3}, // D counts as B
        {0, GRADE_STANDARD_ISO, segment, 4},
        {0, GRADE_STANDARD_ISO, segmentOne, 3}, // 5 %
        {1, GRADE_STANDARD_ISO, trackRun, 0},   // two of four plus the fifth
        {1, GRADE_STANDARD_ISO, trackSpread, 4},
        {5, GRADE_STANDARD_ISO, trackSpread, 0}, // 20 %
        {7, GRADE_STANDARD_ISO, segmentOne, 3},
        {6, GRADE_STANDARD_ISO, trackSpread, 2},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> scratch(c.percentages.size() + 1);
        EXPECT_EQ(vrfsom00(c.percentages.data(), scratch.data(),
                           static_cast<int32_t>(c.percentages.size()), c.mode, c.standard),
                  c.grade)
            << "mode " << c.mode << " size " << c.percentages.size();
    }
}

// The solid border of a 20 x 20 Data Matrix: 20 dark modules (grey 20,
// 100 %) and a light end module; light modules (230) break it up.
TEST(ParameterGrades, SolidBorderLine) {
    const GradeLevels iso{GRADE_STANDARD_ISO, 8, 90, 125, 0, 0};
    struct Case {
        const char *name;
        std::vector<int> light;
        uint8_t endValue;
        bool endFirst;
        int32_t grade;
    };
    const Case cases[] = {
        {"clean", {}, 230, false, 4},
        {"clean, end first", {}, 230, true, 4},
        {"one light in the middle", {10}, 230, false, 3},
        {"four in a row", {8, 9, 10, 11}, 230, false, 0},
        {"two dark between light ones", {8, 11}, 230, false, 0},
        {"four dark between light ones", {6, 11}, 230, false, 3}, // 9 %
        {"light next to a dark end module", {17, 18, 19}, 20, false, 0},
        {"light next to a dark end module, end first", {0, 1, 2}, 20, true, 0},
        {"three light at the far end", {0, 1, 2}, 230, false, 1},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> values(20, 20), scratch(42);
        for (int i : c.light)
            values[i] = 230;
        EXPECT_EQ(gradeSolidLine(&iso, values.data(), 20, c.endValue, c.endFirst, scratch.data()),
                  c.grade)
            << c.name;
    }
}

// One block of QR 1-M (error capacity 4): dark codewords at 35 %, codewords
// changed by the correction, and a block without capacity (Micro QR M1).
TEST(ParameterGrades, CodewordBlockGrades) {
    struct Case {
        int32_t capacity, standard;
        int lowCount;
        uint8_t low;
        int changedCount;
        int32_t grade;
    };
    const Case cases[] = {
        {4, GRADE_STANDARD_ISO, 0, 0, 0, 4},  {4, GRADE_STANDARD_ISO, 1, 35, 0, 4},
        {4, GRADE_STANDARD_ISO, 2, 35, 0, 3}, {4, GRADE_STANDARD_ISO, 3, 35, 0, 2},
        {4, GRADE_STANDARD_ISO, 0, 0, 1, 4},  {4, GRADE_STANDARD_ISO, 0, 0, 2, 3},
        {4, GRADE_STANDARD_ISO, 0, 0, 3, 1},  {4, GRADE_STANDARD_ISO, 3, 25, 0, 1},
        {4, GRADE_STANDARD_DPM, 3, 25, 0, 3}, {0, GRADE_STANDARD_ISO, 0, 0, 0, 4},
        {0, GRADE_STANDARD_ISO, 1, 45, 0, 3}, {0, GRADE_STANDARD_ISO, 1, 0, 0, 0},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> minima(26, 90), changed(26, 0);
        for (int i = 0; i < c.lowCount; ++i)
            minima[3 + 5 * i] = c.low;
        for (int i = 0; i < c.changedCount; ++i)
            changed[20 - i] = 1;
        EXPECT_EQ(gradeCodewordBlock(minima.data(), changed.data(), 26, c.capacity, c.standard),
                  c.grade)
            << c.capacity << " " << c.lowCount << "x" << int{c.low} << " " << c.changedCount;
    }
}

// Whole symbols: codewords found through the block structure, the worst
// block deciding.
TEST(ParameterGrades, SymbolCodewordGrades) {
    struct Case {
        const char *name;
        int32_t total; // codewords of the symbol
        int32_t version, level, micro, sizeIndex;
        int32_t standard;
        std::vector<int32_t> low;     // positions at 35 %
        std::vector<int32_t> changed; // positions changed by the correction
        int32_t modulation, margin, smallest;
    };
    const Case cases[] = {
        // QR 1-M: one block, t = (10 - 2) / 2 = 4.
        {"1-M clean", 26, 1, 1, -1, -1, GRADE_STANDARD_ISO, {}, {}, 4, 4, 90},
        {"1-M two low", 26, 1, 1, -1, -1, GRADE_STANDARD_ISO, {0, 20}, {}, 3, 3, 35},
        {"1-M three changed", 26, 1, 1, -1, -1, GRADE_STANDARD_ISO, {}, {1, 2, 3}, 4, 1, 90},
        {"1-M DPM", 26, 1, 1, -1, -1, GRADE_STANDARD_DPM, {0, 1, 2}, {1}, 3, -1, 35},
        // QR 5-Q: 2 blocks of 15 data, 2 of 16, 18 ecc each, t = 9. Data
        // codeword 15 of the first long block sits at 60; codewords 0, 4,
        // 8, 12 and 16 of block 0 at 0, 16, 32, 48, 64 ... ten in block 2.
        {"5-Q one block hit",
         134,
         5,
         2,
         -1,
         -1,
         GRADE_STANDARD_ISO,
         {2, 6, 10, 14, 18, 22, 26, 30, 34, 38},
         {},
         0 + 2,
         2,
         35},
        // Micro QR M1: no capacity; one low codeword fails the level A..B.
        {"M1 clean", 5, 0, 0, 0, -1, GRADE_STANDARD_ISO, {}, {}, 4, 4, 90},
        {"M1 one low", 5, 0, 0, 0, -1, GRADE_STANDARD_ISO, {3}, {}, 2, 2, 35},
        // Data Matrix 10 x 10: t = 2; one changed codeword: 50 % -> 3.
        {"DM 10x10 changed", 8, 0, 0, -1, 0, GRADE_STANDARD_ISO, {}, {4}, 4, 3, 90},
        // 144 x 144: position 1557 is the extra data codeword of block 7.
        {"DM 144 block 7", 2178, 0, 0, -1, 23, GRADE_STANDARD_ISO, {1557}, {1557}, 4, 4, 35},
    };
    for (const Case &c : cases) {
        std::vector<uint8_t> minima(c.total, 90), changed(c.total, 0);
        for (int32_t p : c.low)
            minima[p] = 35;
        for (int32_t p : c.changed)
            changed[p] = 1;
        auto block = clearedBlock();
        const int32_t rc = c.sizeIndex >= 0
                               ? gradeDataMatrixCodewords(block.data(), minima.data(),
                                                          changed.data(), c.sizeIndex, c.standard)
                               : gradeQrCodewords(block.data(), minima.data(), changed.data(),
                                                  c.version, c.level, c.micro, c.standard);
        EXPECT_EQ(rc, 0) << c.name;
        EXPECT_EQ(block[PASS_MODULATION_GRADE], c.modulation) << c.name;
        EXPECT_EQ(block[PASS_MARGIN_GRADE], c.margin) << c.name;
        EXPECT_EQ(block[PASS_SMALLEST_MINIMUM], c.smallest) << c.name;
    }
    auto block = clearedBlock();
    const uint8_t none[1] = {};
    EXPECT_EQ(gradeQrCodewords(block.data(), none, none, 41, 0, -1, 1), -1);
    EXPECT_EQ(gradeQrCodewords(block.data(), none, none, 1, 0, 8, 1), -1);
    EXPECT_EQ(gradeDataMatrixCodewords(block.data(), none, none, 24, 1), -1);
}

TEST(ParameterGrades, OverallAndPassSelection) {
    auto block = clearedBlock();
    vrffsg00(block.data());
    EXPECT_EQ(block[PASS_OVERALL], 4);
    block[PASS_CONTRAST_GRADE] = 3;
    block[PASS_MARGIN_GRADE] = -1;
    block[PASS_DECODE] = 0; // not part of the minimum
    vrffsg00(block.data());
    EXPECT_EQ(block[PASS_OVERALL], 3);
    block[PASS_GRID_GRADE] = 1;
    vrffsg00(block.data());
    EXPECT_EQ(block[PASS_OVERALL], 1);

    auto a = clearedBlock(), b = clearedBlock();
    a[PASS_DECODE] = b[PASS_DECODE] = 4;
    for (int w : {PASS_CONTRAST_GRADE, PASS_MODULATION_GRADE, PASS_PATTERN_GRADE})
        a[w] = b[w] = 3;
    a[PASS_AXIAL_GRADE] = b[PASS_AXIAL_GRADE] = 2;
    vrffsg00(a.data());
    vrffsg00(b.data());
    EXPECT_EQ(vrfpbs00(a.data(), b.data()), 0); // all equal: pass 0
    b[PASS_MODULATION_GRADE] = 4;               // more grades at level 4
    vrffsg00(b.data());
    EXPECT_EQ(b[PASS_OVERALL], 2);
    EXPECT_EQ(vrfpbs00(a.data(), b.data()), 1);
    EXPECT_EQ(vrfpbs00(b.data(), a.data()), 0);
    a[PASS_PATTERN_GRADE] = 1; // a lower overall loses at once
    vrffsg00(a.data());
    EXPECT_EQ(vrfpbs00(a.data(), b.data()), 1);
    EXPECT_EQ(vrfpbs00(b.data(), a.data()), 0);
    // Neither decoded: pass 0.
    auto f0 = clearedBlock(), f1 = clearedBlock();
    f0[PASS_DECODE] = f1[PASS_DECODE] = 0;
    f0[PASS_OVERALL] = f1[PASS_OVERALL] = 0;
    f1[PASS_CONTRAST_GRADE] = 4;
    EXPECT_EQ(vrfpbs00(f0.data(), f1.data()), 0);
}

// The grading decodes' hooks: percentages from the report's levels,
// saturated rather than wrapped; the smallest byte and where it is.
TEST(ParameterGrades, CodewordHooks) {
    auto ctx = zeroedContext();
    ctx->report.levels = GradeLevels{GRADE_STANDARD_ISO, 10, 90, 128, 0, 0};
    EXPECT_EQ(vrfdtm00(ctx.get(), 28), (7843 + 40) / 80);
    EXPECT_EQ(vrfdtm00(ctx.get(), 228), (7843 + 40) / 80);
    ctx->report.levels.rmax = 30; // SC 20 %: 392 % keeps 255, not 136
    EXPECT_EQ(vrfdtm00(ctx.get(), 28), 255);
    ctx->report.levels.rmax = 10;
    EXPECT_EQ(vrfdtm00(ctx.get(), 28), 0);
    ctx->report.levels = GradeLevels{GRADE_STANDARD_DPM, 0, 0, 128, 228, 78};
    EXPECT_EQ(vrfdtm00(ctx.get(), 78), 100);
    EXPECT_EQ(vrfdtm00(ctx.get(), 178), 50);
    EXPECT_EQ(vrfdtm00(ctx.get(), 0), 255);
    ctx->report.levels.lightMean = 128;
    EXPECT_EQ(vrfdtm00(ctx.get(), 200), 0);

    const uint8_t bytes[] = {90, 40, 70, 40};
    int index = -1;
    EXPECT_EQ(vrfmna00(&index, bytes, 4), 40);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(vrfmna00(&index, bytes, 0), 255);
    EXPECT_EQ(index, 0);
    EXPECT_EQ(vrfmna00(nullptr, bytes, -3), 255);
}

// Every array of the symbol must fit what KXD_InitVerifier allocated, not
// just the larger module count: 144 x 144 needs 20736 module values.
TEST(GridImage, SymbolMustFitTheVerifierBuffers) {
    struct Case {
        int a, b;        // KXD_InitVerifier sizes
        int32_t modules; // square symbol
        int32_t margin;  // 9 QR family, 8 Data Matrix
        int32_t codewords;
        bool fits;
    };
    const Case cases[] = {
        {177, 177, 177, 9, 3706, true}, // QR version 40
        {177, 177, 144, 8, 2178, true}, // Data Matrix 144 x 144
        {20, 144, 144, 8, 2178, false}, // 2880 bytes for 20736 values
        {144, 20, 144, 8, 2178, false},
        {30, 30, 33, 9, 100, false}, // version 4 in a 30-module setup
        {33, 33, 33, 9, 100, true},
        {22, 22, 21, 9, 26, true},
        {22, 22, 21, 9, 200, false}, // codeword area: 2 x 172 bytes
    };
    for (const Case &c : cases) {
        TestDecoder dec;
        ASSERT_EQ(KXD_InitVerifier(dec.handle(), 0, 0, c.a, c.b), 0);
        intptr_t address = 0;
        ASSERT_EQ(KXD_Get(dec.handle(), 20, &address), 0);
        auto *ctx = reinterpret_cast<DecoderContext *>(address);
        EXPECT_EQ(verifierFits(&ctx->verifier, c.modules, c.modules, c.margin, c.codewords), c.fits)
            << c.a << "," << c.b << " " << c.modules;
    }
    VerifierBuffers none{};
    EXPECT_FALSE(verifierFits(&none, 21, 21, 9, 26));
}

} // namespace
