// The profile primitives of the low-resolution readers on small drawn
// profiles: extrema, quiet-zone regions, sub-sample positions,
// interpolations, level classes and the merge of wide elements.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "databar/lowres.h"

namespace {

struct Block {
    std::unique_ptr<LowResScanParams> p = std::make_unique<LowResScanParams>();
    std::vector<int32_t> samples;
    explicit Block(std::vector<int32_t> s, int32_t minContrast = 5) : samples(std::move(s)) {
        *p = LowResScanParams{};
        samples.push_back(-1); // the sentinel's slot
        p->samples = samples.data();
        p->sampleCount = static_cast<int32_t>(samples.size()) - 1;
        p->minContrast = minContrast;
    }
};

// Runs of (level, length) one after the other.
std::vector<int32_t> runs(std::initializer_list<std::pair<int32_t, int32_t>> parts) {
    std::vector<int32_t> s;
    for (const auto &[level, length] : parts)
        s.insert(s.end(), static_cast<size_t>(length), level);
    return s;
}

// Bars of `dark` samples and spaces of `light` samples between two bright
// margins.
std::vector<int32_t> barsBetween(int32_t margin0, int32_t bars, int32_t margin1) {
    std::vector<int32_t> s(static_cast<size_t>(margin0), 210);
    for (int32_t i = 0; i < bars; ++i) {
        s.insert(s.end(), 2, 40);
        s.insert(s.end(), 2, 150);
    }
    s.insert(s.end(), 2, 40);
    s.insert(s.end(), static_cast<size_t>(margin1), 210);
    return s;
}

TEST(LowResExtrema, ProfilesWithoutUsableExtrema) {
    std::vector<int32_t> zigzag;
    for (int i = 0; i < 49; ++i)
        zigzag.push_back(i % 2 ? 200 : 40);
    const struct {
        const char *name;
        std::vector<int32_t> samples;
    } cases[] = {
        {"49 samples", zigzag},
        {"flat", std::vector<int32_t>(300, 128)},
        {"one step", runs({{200, 40}, {40, 40}})},
        {"steps below the contrast",
         [] {
             std::vector<int32_t> s;
             for (int i = 0; i < 200; ++i)
                 s.push_back(100 + (i / 3) % 4);
             return s;
         }()},
    };
    for (const auto &c : cases) {
        Block b(c.samples);
        EXPECT_EQ(gtoclm00(b.p.get()), 0) << c.name;
        EXPECT_EQ(b.p->extremumCount, 0) << c.name;
    }
    // 50 alternating samples do give extrema.
    zigzag.push_back(40);
    Block b(zigzag);
    EXPECT_GT(gtoclm00(b.p.get()), 0);
}

TEST(LowResExtrema, TooManySlopeChangesGiveNone) {
    std::vector<int32_t> s;
    for (int i = 0; i < 600; ++i)
        s.push_back(i % 2 ? 200 : 40);
    Block b(s);
    EXPECT_EQ(gtoclm00(b.p.get()), 0);
}

TEST(LowResExtrema, PlateausAlternationAndTheFinalSpace) {
    // Plateau tops and bottoms, ending inside a bar.
    Block b(runs(
        {{200, 10}, {40, 6}, {200, 7}, {40, 4}, {180, 9}, {40, 5}, {200, 8}, {40, 5}, {46, 4}}));
    const int32_t n = gtoclm00(b.p.get());
    ASSERT_GT(n, 0);
    // The first extremum lies where the first step starts; each plateau
    // after it gives one extremum at the middle of its first and last
    // sample, alternating; the profile ends inside a bar, so a maximum at
    // its last sample follows.
    const std::vector<int32_t> expected = {9, -12, 19, -24, 31, -38, 44, -51, 57};
    ASSERT_EQ(std::vector<int32_t>(b.p->extrema, b.p->extrema + n), expected);
    EXPECT_EQ(b.p->extremumLevels[8], 46);
    EXPECT_EQ(b.p->minLevel, 40);
    EXPECT_EQ(b.p->maxLevel, 200);
}

TEST(LowResRegion, QuietZoneLengthsAndTheLongestStretch) {
    const struct {
        const char *name;
        std::vector<int32_t> samples;
        int32_t found, start, end;
    } cases[] = {
        // A bright run of 11 samples (end minus start 10) is a quiet zone.
        {"eleven samples", barsBetween(11, 12, 30), 1, 11, 60},
        {"ten samples", barsBetween(10, 12, 30), 0, 0, 0},
        // Two stretches of equal length: the first one.
        {"equal stretches",
         [] {
             std::vector<int32_t> s = barsBetween(20, 10, 20), t = barsBetween(0, 10, 20);
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }(),
         1, 20, 61},
        // A longer second stretch wins.
        {"longer second",
         [] {
             std::vector<int32_t> s = barsBetween(20, 10, 20), t = barsBetween(0, 14, 20);
             s.insert(s.end(), t.begin(), t.end());
             return s;
         }(),
         1, 82, 139},
    };
    for (const auto &c : cases) {
        Block b(c.samples);
        b.p->minLevel = 40;
        b.p->maxLevel = 210;
        b.p->quietZoneMin = 10;
        b.p->stretchMinLength = 20;
        EXPECT_EQ(fncdbu00(b.p.get()), c.found) << c.name;
        EXPECT_EQ(b.samples[b.samples.size() - 1], 0) << c.name << ": the sentinel";
        if (c.found) {
            EXPECT_EQ(b.p->regionStart, c.start) << c.name;
            EXPECT_EQ(b.p->regionEnd, c.end) << c.name;
        }
    }
    // Too short a stretch is found but refused.
    Block b(barsBetween(20, 3, 20));
    b.p->minLevel = 40;
    b.p->maxLevel = 210;
    b.p->quietZoneMin = 10;
    b.p->stretchMinLength = 20;
    EXPECT_EQ(fncdbu00(b.p.get()), 0);
    EXPECT_EQ(b.p->regionStart, 20);
}

TEST(LowResRegion, FirstStretchFramedByQuietZones) {
    // A short blot, then the symbol, then a quiet zone.
    std::vector<int32_t> s = runs({{210, 12}, {40, 3}, {210, 3}});
    const std::vector<int32_t> t = barsBetween(0, 20, 12);
    s.insert(s.end(), t.begin(), t.end());
    Block b(s);
    b.p->midLevel = 125;
    b.p->quietRunMin = 5;
    b.p->regionMinLength = 70;
    ASSERT_EQ(fnsmob00(b.p.get()), 1);
    EXPECT_EQ(b.p->regionStart, 12);
    EXPECT_EQ(b.p->regionEnd, 18 + 81);
    // Without a quiet zone before it nothing is found.
    Block c(barsBetween(4, 20, 12));
    c.p->midLevel = 125;
    c.p->quietRunMin = 5;
    c.p->regionMinLength = 70;
    EXPECT_EQ(fnsmob00(c.p.get()), 0);
}

TEST(LowResPosition, ParabolaVertex) {
    const struct {
        int32_t a, b, c, expected;
    } cases[] = {
        {120, 200, 120, 5 * 1024},       // equal neighbours: on the sample
        {100, 104, 103, 5 * 1024 + 307}, // a maximum leans to the higher side
        {103, 104, 100, 5 * 1024 - 307},
        {100, 103, 105, 5 * 1024 + 512}, // very flat: half a sample at most
        {50, 40, 45, 5 * 1024 + 170},    // a minimum leans to the lower side
        {45, 40, 50, 5 * 1024 - 170},
        {100, 102, 104, 5 * 1024}, // a straight slope
    };
    for (const auto &c : cases) {
        const int32_t s[11] = {0, 0, 0, 0, c.a, c.b, c.c, 0, 0, 0, 0};
        EXPECT_EQ(xaaoii00(s, 5), c.expected) << c.a << " " << c.b << " " << c.c;
    }
}

TEST(LowResInterpolation, TablesAndCrossings) {
    const int32_t v[4] = {10, 20, 40, 40};
    EXPECT_EQ(xneplt00(0, v, 4), 10);
    EXPECT_EQ(xneplt00(512, v, 4), 15);
    EXPECT_EQ(xneplt00(1024 + 256, v, 4), 25);
    EXPECT_EQ(xneplt00(2 * 1024 + 1023, v, 4), 40);
    EXPECT_EQ(xneplt00(3 * 1024, v, 4), -1); // (count - 1) * 1024
    EXPECT_EQ(xneplt00(-1, v, 4), -1);

    const int32_t xs[4] = {0, 2048, 2048, 6144}, ys[4] = {0, 100, 500, 300};
    EXPECT_EQ(xitroa00(1, xs, 4, ys), 50);
    EXPECT_EQ(xitroa00(2, xs, 4, ys), 100); // the first segment that holds it
    EXPECT_EQ(xitroa00(4, xs, 4, ys), 400); // the empty segment is skipped
    EXPECT_EQ(xitroa00(7, xs, 4, ys), -1);
    EXPECT_EQ(xitroa00(-1, xs, 4, ys), -1);

    const int32_t s[3] = {200, 100, 100};
    int32_t at = -7;
    EXPECT_EQ(xnepla00(s, 0, 150, &at), 1);
    EXPECT_EQ(at, 512);
    EXPECT_EQ(xnepla00(s, 0, 100, &at), 1);
    EXPECT_EQ(at, 1024);
    EXPECT_EQ(xnepla00(s, 0, 201, &at), 0);
    EXPECT_EQ(xnepla00(s, 1, 100, &at), 0); // a flat step
}

TEST(LowResClasses, GapsClassesAndTheMerge) {
    // Bars at two depths and spaces at two heights.
    Block b(runs({{210, 12},
                  {40, 2},
                  {150, 2},
                  {90, 2},
                  {150, 2},
                  {42, 2},
                  {190, 2},
                  {88, 2},
                  {152, 2},
                  {41, 2},
                  {148, 2},
                  {91, 2},
                  {192, 2},
                  {40, 2},
                  {210, 12}}));
    ASSERT_GT(gtoclm00(b.p.get()), 0);
    b.p->regionStart = 12;
    b.p->regionEnd = 37;
    gtienr00(b.p.get());
    EXPECT_EQ(b.p->minimaCount, 7);
    EXPECT_EQ(b.p->maximaCount, 6);
    // One large step in each: one class.
    ASSERT_EQ(b.p->minimaClassCount, 1);
    EXPECT_EQ(b.p->minimaGaps[0].level, 42); // the lower level of the step
    EXPECT_EQ(b.p->minimaGaps[0].gap, 46);
    ASSERT_EQ(b.p->maximaClassCount, 1);
    EXPECT_EQ(b.p->maximaGaps[0].level, 190); // the upper level
    for (int32_t i = 1; i < b.p->minimaCount; ++i)
        EXPECT_LE(b.p->minima[i - 1].level, b.p->minima[i].level);

    bidlwd00(b.p.get());
    for (int32_t i = 0; i < b.p->minimaCount; ++i)
        b.p->minima[i].wide = b.p->minima[i].level <= 42;
    for (int32_t i = 0; i < b.p->maximaCount; ++i)
        b.p->maxima[i].wide = b.p->maxima[i].level >= 190;
    bidiev00(b.p.get());
    ASSERT_EQ(b.p->wideCount, 6);
    const int32_t kinds[6] = {0, 0, 1, 0, 1, 0};
    for (int32_t i = 0; i < 6; ++i) {
        EXPECT_EQ(b.p->wideElements[i].kind, kinds[i]) << i;
        if (i > 0) {
            EXPECT_LT(b.p->wideElements[i - 1].sampleIndex, b.p->wideElements[i].sampleIndex);
        }
    }
}

TEST(LowResClasses, ASmallerStepCountsFromAQuarterOfTheLargest) {
    // Levels 40, 44, 90, 100: gaps 46, 10, 4; a quarter of 46 is 11.
    ExtremumRecord r[4] = {{0, 90, 0, 0, 0}, {1, 40, 0, 0, 0}, {2, 100, 0, 0, 0}, {3, 44, 0, 0, 0}};
    LevelGap g[4];
    EXPECT_EQ(lowres_levelClasses(r, 4, false, g, 256), 1);
    // Levels 40, 44, 90, 102: gaps 46, 12, 4.
    r[0].level = 90, r[1].level = 40, r[2].level = 102, r[3].level = 44;
    EXPECT_EQ(lowres_levelClasses(r, 4, false, g, 256), 2);
    EXPECT_EQ(g[1].level, 90);
    EXPECT_EQ(lowres_levelClasses(r, 4, true, g, 256), 2);
    EXPECT_EQ(g[1].level, 102);
    EXPECT_EQ(lowres_levelClasses(r, 1, false, g, 256), 0);
}

} // namespace
