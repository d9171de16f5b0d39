// Element extraction: the level method on fixture profiles, the first-line
// check, the derivative method's edge rules, the edge limit and the
// contrast modes of the front ends.
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <vector>

#include "linear/profile.h"
#include "linear_support.h"
#include "support/image_description.h"

namespace {

struct ExtractFixture : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = makeLinearContext();
    ProbeEdgeSlot &slot0() { return ctx->toolbox.slots[0]; }
    ProbeEdgeSlot &slot1() { return ctx->toolbox.slots[1]; }
    void SetUp() override {
        ctx->linear.locatorId = LinCode39;
        ctx->linear.moduleEstimate = 5;
        ctx->linear.minProfileContrast = 20;
    }
    int32_t extract(const std::vector<int32_t> &p, int32_t firstLine, int32_t derivative = 0,
                    int32_t slot = 0) {
        setProfile(ctx.get(), p);
        ctx->linear.profile.first = 0;
        ctx->toolbox.slots[slot].thresholdWindow = static_cast<int32_t>(p.size());
        ctx->toolbox.slots[slot].charPeriod = 9999;
        return extractElements(ctx.get(), slot, ctx->linear.profile.samples,
                               static_cast<int32_t>(p.size()), 0, firstLine, derivative);
    }
    // Bright and dark runs of the given lengths, starting bright.
    static std::vector<int32_t> runs(const std::vector<int> &lengths, int32_t bright = 200,
                                     int32_t dark = 40) {
        std::vector<int32_t> out;
        for (size_t i = 0; i < lengths.size(); ++i)
            out.insert(out.end(), lengths[i], (i % 2 == 0) ? bright : dark);
        return out;
    }
};

} // namespace

TEST_F(ExtractFixture, IdealBarGivesEdgesAndInkArea) {
    ASSERT_EQ(extract({200, 200, 40, 40, 200, 200}, 1), 1);
    EXPECT_EQ(slot0().count, 1);
    EXPECT_EQ(slot0().edges[0], 15);
    EXPECT_EQ(slot0().edges[1], 35);
    // Bar "width" is the ink area from the start to the space high point.
    EXPECT_EQ(slot0().widths[0], 320);
    EXPECT_EQ(slot0().levelMax, 200);
    EXPECT_EQ(slot0().levelMin, 40);
    EXPECT_EQ(slot0().barLevelMax, 40);
    // The sentinel at the profile's end is put back.
    EXPECT_EQ(ctx->linear.profile.samples[5], 200);
}

TEST_F(ExtractFixture, SeveralBarsGiveSpaceAreasAndAlternatingEdges) {
    // bar 3, space 2, bar 2 samples.
    ASSERT_EQ(extract(runs({3, 3, 2, 2, 3}), 1), 3);
    EXPECT_EQ(slot0().edges[0], 25);
    EXPECT_EQ(slot0().edges[1], 55);
    EXPECT_EQ(slot0().edges[2], 75);
    EXPECT_EQ(slot0().edges[3], 95);
    // The space's area runs from the bar's end to the next bar's low point.
    EXPECT_EQ(slot0().widths[1], (200 - 40) * 2);
    EXPECT_GT(slot0().widths[0], slot0().widths[2]);
}

TEST_F(ExtractFixture, LowContrastIsRefusedWithoutTouchingTheSlot) {
    slot0().edges[0] = 777;
    slot0().count = 5;
    ctx->linear.minProfileContrast = 50;
    EXPECT_EQ(extract({100, 100, 70, 70, 100, 100}, 1), -2);
    EXPECT_EQ(slot0().edges[0], 777);
    // Slot 0 and slot 1 counts are invalid from the start of the extraction.
    EXPECT_EQ(slot0().count, -1);
    EXPECT_EQ(slot1().count, -1);
}

TEST_F(ExtractFixture, LaterLineUnlikeTheFirstGivesNoElements) {
    ASSERT_EQ(extract({200, 200, 40, 40, 200, 200}, 1), 1);
    // A quarter of the first line's range near its maximum: washed out.
    EXPECT_EQ(extract({200, 200, 160, 160, 200, 200}, 0), 0);
    // A bright line whose minimum lies above the first line's maximum.
    EXPECT_EQ(extract({250, 250, 230, 230, 250, 250}, 0), 0);
    // A line like the first is read.
    EXPECT_EQ(extract({190, 190, 50, 50, 190, 190}, 0), 1);
}

TEST_F(ExtractFixture, TooManyEdgesEndWithMinusThree) {
    std::vector<int32_t> p;
    while (p.size() < 2048) {
        p.push_back(200);
        p.push_back(200);
        p.push_back(40);
        p.push_back(40);
    }
    EXPECT_EQ(extract(p, 1), -3);
    // 300 bars give 600 edges in both methods.
    ctx->linear.moduleEstimate = 20;
    EXPECT_EQ(extract(std::vector<int32_t>(p.begin(), p.begin() + 1200), 1, 1), -3);
}

TEST_F(ExtractFixture, EdgeLimitKeepsTheFirstEdgesAndNeverHidesTheEdgeLimit) {
    const std::vector<int32_t> p = runs({3, 2, 3, 3, 2, 2, 4, 2, 2, 3, 3, 2, 3, 3});
    const int32_t whole = extract(p, 1);
    ASSERT_GT(whole, 6);
    std::vector<int32_t> edges(slot0().edges, slot0().edges + whole + 1);
    const int32_t modulation = slot0().minModulation;
    // The first five edges only (without the ink-area widths).
    ctx->linear.edgeLimit = 5;
    ctx->linear.edgeLimitReached = 0;
    EXPECT_EQ(extract(p, 1), 4);
    EXPECT_EQ(slot0().count, 4);
    EXPECT_EQ(ctx->linear.edgeLimitReached, 1);
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(slot0().edges[i], edges[i]) << i;
    EXPECT_GE(slot0().minModulation, modulation);
    EXPECT_EQ(ctx->linear.profile.samples[p.size() - 1], p.back());
    // A limit beyond the line's edges changes nothing.
    ctx->linear.edgeLimit = whole + 2;
    ctx->linear.edgeLimitReached = 0;
    EXPECT_EQ(extract(p, 1), whole);
    EXPECT_EQ(ctx->linear.edgeLimitReached, 0);
    // A profile long enough for 512 edges is read whole: -3 still shows.
    std::vector<int32_t> many;
    while (many.size() < 2048)
        many.insert(many.end(), {200, 200, 40, 40});
    ctx->linear.edgeLimit = 5;
    EXPECT_EQ(extract(many, 1), -3);
    ctx->linear.edgeLimit = 0;
}

struct DerivativeFixture : ExtractFixture {
    void SetUp() override {
        ExtractFixture::SetUp();
        ctx->linear.moduleEstimate = 20; // span 1, divisor 7
    }
};

TEST_F(DerivativeFixture, CountIsOddUnlessPdf417) {
    // Two bars and a dark end: three edges, two elements, reduced to one.
    ASSERT_GE(extract(runs({6, 4, 4, 4, 6}), 1, 1), 0);
    EXPECT_EQ(slot1().count, 3);
    ASSERT_GE(extract(runs({6, 4, 4, 6}), 1, 1), 0);
    EXPECT_EQ(slot1().count, 1);
    ctx->linear.locatorId = LinPdf417;
    ASSERT_GE(extract(runs({6, 4, 4, 6}), 1, 1), 0);
    EXPECT_EQ(slot1().count, 2);
    // Widths are the edge differences; centre grey levels are sampled.
    EXPECT_EQ(slot1().widths[0], slot1().edges[1] - slot1().edges[0]);
    EXPECT_EQ(ctx->linear.profile.elementCentreGrey[0], 40);
    EXPECT_EQ(ctx->linear.profile.elementCentreGrey[1], 200);
}

TEST_F(DerivativeFixture, NeverStartsWithRisingEdge) {
    // Dark start: the first rise is skipped; the first edge is the fall at 10.
    // (The level method finds no bar darker than the dark start here.)
    std::vector<int32_t> p = runs({0, 6, 4, 4, 6});
    extract(p, 1, 1);
    ASSERT_GE(slot1().count, 1);
    EXPECT_GT(slot1().edges[0], 90);
    EXPECT_LT(slot1().edges[0], 110);
}

TEST_F(DerivativeFixture, RunOfRisingPeaksKeepsTheHighest) {
    // Fall to 40, a small rise to 100, then a larger rise to 200.
    std::vector<int32_t> p = {200, 200, 200, 200, 200, 40, 40, 40, 40, 100, 100, 100, 100,
                              200, 200, 200, 200, 200, 40, 40, 40, 40, 200, 200, 200};
    ASSERT_GE(extract(p, 1, 1), 0);
    ASSERT_GE(slot1().count, 1);
    // The rising edge is the 100 -> 200 step between samples 12 and 13.
    EXPECT_GT(slot1().edges[1], 120);
    EXPECT_LT(slot1().edges[1], 135);
}

TEST_F(DerivativeFixture, NotRunBelowTwentyTenthsOrOnOtherSlots) {
    ctx->linear.moduleEstimate = 19;
    ASSERT_GE(extract(runs({6, 4, 4, 4, 6}), 1, 1), 0);
    EXPECT_EQ(slot1().count, 0);
    ctx->linear.moduleEstimate = 20;
    slot1().count = 9;
    ASSERT_GE(extract(runs({6, 4, 4, 4, 6}), 1, 0), 0);
    EXPECT_EQ(slot1().count, -1); // cleared by the slot-0 extraction, not refilled
}

TEST_F(ExtractFixture, FrontEndContrastModes) {
    setProfile(ctx.get(), {130, 100, 50, 128});
    sml1sa00(ctx.get(), 0, 0, 0, 0, 2, 0, 0, 1);
    EXPECT_EQ(ctx->linear.profile.samples[0], 255);
    EXPECT_EQ(ctx->linear.profile.samples[1], 200);
    EXPECT_EQ(ctx->linear.profile.samples[2], 100);
    setProfile(ctx.get(), {100, 170, 2});
    sml1sa00(ctx.get(), 0, 0, 0, 0, 4, 0, 0, 1);
    EXPECT_EQ(ctx->linear.profile.samples[0], 150);
    EXPECT_EQ(ctx->linear.profile.samples[1], 255);
    EXPECT_EQ(ctx->linear.profile.samples[2], 3);
    // The engine's sampler: 3 darkens, 2 raises by 5/4, 4 by 4/3.
    ctx->linear.locatorId = 18;
    struct Case {
        int32_t mode, in, out;
    } cases[] = {{3, 255, 255}, {3, 200, 166}, {3, 0, 0},    {2, 100, 125},
                 {2, 220, 255}, {4, 90, 120},  {4, 200, 255}};
    for (const Case &c : cases) {
        setProfile(ctx.get(), {c.in, c.in, c.in});
        sml1dc00(ctx.get(), 0, 0, 0, 0, 2, c.mode, 0, 1);
        EXPECT_EQ(ctx->linear.profile.samples[0], c.out) << c.mode << " " << c.in;
    }
}

TEST_F(ExtractFixture, SamplerWithoutCodabarStartGivesMinusFour) {
    std::vector<uint8_t> img(100 * 20, 200);
    for (int y = 0; y < 20; ++y)
        for (int x = 30; x < 60; x += 6)
            img[y * 100 + x] = img[y * 100 + x + 1] = img[y * 100 + x + 2] = 30;
    describeImage(ctx.get(), img, 100, 20);
    ctx->linear.locatorId = LinCodabar;
    ctx->linear.moduleEstimate = 30;
    ctx->linear.profile.first = 6;
    EXPECT_EQ(sml1dc00(ctx.get(), 2, 10, 97, 10, 2, 1, 1, 1), -4);
    // Outside the image nothing is sampled.
    EXPECT_EQ(sml1dc00(ctx.get(), 0, 10, 97, 10, 2, 1, 1, 1), -1);
}

TEST_F(ExtractFixture, DerivativeRowExtraction) {
    ctx->linear.moduleEstimate = 10;
    setProfile(ctx.get(), runs({6, 4, 4, 4, 6}));
    const int32_t n = sml1gge0(ctx.get(), 200, 40, 2, 4);
    EXPECT_EQ(n, 3);
    EXPECT_EQ(ctx->toolbox.slots[2].levelMax, 200);
    // A flat profile has no derivative step beyond 14.
    setProfile(ctx.get(), std::vector<int32_t>(40, 100));
    EXPECT_EQ(sml1gge0(ctx.get(), 100, 100, 2, 4), -2);
}

// The derivative of a profile: zero on the first and last `span` samples,
// the one- or two-sample slope between, whatever the buffer held before;
// a profile too short for any slope leaves all zero and reports false.
TEST_F(ExtractFixture, DerivativeClearsBothEndsOfAReusedBuffer) {
    struct Case {
        int32_t n, span;
        bool ok;
    };
    const Case cases[] = {{40, 1, true}, {40, 2, true}, {40, 3, true}, {7, 2, true},
                          {5, 2, true},  {4, 2, false}, {2, 1, false}, {3, 1, true}};
    for (const Case &c : cases) {
        std::vector<int32_t> s(c.n);
        for (int32_t i = 0; i < c.n; ++i)
            s[i] = (i * 37 + 11) % 251;
        int32_t *d = ctx->linear.profile.derivative;
        for (int32_t i = 0; i < 64; ++i)
            d[i] = 12345;
        EXPECT_EQ(linear_profileDerivative(ctx.get(), s.data(), c.n, c.span), c.ok)
            << c.n << " " << c.span;
        for (int32_t i = 0; i < c.n; ++i) {
            int32_t want = 0;
            if (c.ok && i >= c.span && i < c.n - c.span)
                want = s[i + 1] - s[i - 1] + (c.span == 2 ? s[i + 2] - s[i - 2] : 0);
            EXPECT_EQ(d[i], want) << c.n << " " << c.span << " at " << i;
        }
        EXPECT_EQ(d[c.n], 12345) << "past the profile";
    }
}

// The brightened re-extraction into the derivative slot alone gives slot 1
// exactly as the whole sampler does (and the same brightened profile),
// while slot 0 holds no elements; at modules under 2 px it makes nothing.
// The one into the level slot alone gives slot 0 as the sampler does and
// leaves slot 1 empty.
TEST_F(DerivativeFixture, BoostedSingleSlotsMatchTheWholeSampler) {
    struct Case {
        int32_t module, bright, dark;
        std::vector<int> lengths;
    };
    const Case cases[] = {
        {20, 200, 40, {8, 4, 4, 4, 8, 2, 6, 4, 4, 8}},
        {25, 180, 90, {10, 3, 5, 3, 9, 3, 3, 6, 4, 12}},
        {40, 230, 120, {12, 8, 4, 8, 12, 4, 4, 8, 16}},
        {25, 120, 60, {6, 2, 2, 6, 2, 2, 2, 6, 6, 2, 2, 6}},
    };
    for (const Case &c : cases) {
        const std::vector<int32_t> p = runs(c.lengths, c.bright, c.dark);
        ctx->linear.locatorId = 18;
        ctx->linear.moduleEstimate = c.module;
        // Each arm: the plain line first (its levels stand for the line),
        // then the brightened one.
        setProfile(ctx.get(), p);
        sml1dc00(ctx.get(), 0, 0, 0, 0, 2, 0, 0, 1);
        sml1dc00(ctx.get(), 0, 0, 0, 0, 2, 2, 0, 0);
        const ProbeEdgeSlot whole = slot1();
        const ProbeEdgeSlot wholeLevels = slot0();
        const std::vector<int32_t> brightened(ctx->linear.profile.samples,
                                              ctx->linear.profile.samples + p.size());
        setProfile(ctx.get(), p);
        sml1dc00(ctx.get(), 0, 0, 0, 0, 2, 0, 0, 1);
        EXPECT_EQ(linear_boostEdgeSlot(ctx.get()), whole.count) << c.module;
        EXPECT_EQ(slot0().count, -1);
        ASSERT_EQ(slot1().count, whole.count) << c.module;
        ASSERT_GT(whole.count, 2) << c.module;
        for (int32_t k = 0; k <= whole.count; ++k)
            EXPECT_EQ(slot1().edges[k], whole.edges[k]) << c.module << " edge " << k;
        for (int32_t k = 0; k < whole.count; ++k)
            EXPECT_EQ(slot1().widths[k], whole.widths[k]) << c.module << " width " << k;
        for (size_t i = 0; i < p.size(); ++i)
            EXPECT_EQ(ctx->linear.profile.samples[i], brightened[i]) << c.module << " at " << i;

        setProfile(ctx.get(), p);
        sml1dc00(ctx.get(), 0, 0, 0, 0, 2, 0, 0, 1);
        EXPECT_EQ(linear_boostLevelSlot(ctx.get()), wholeLevels.count) << c.module;
        EXPECT_LE(slot1().count, 0);
        ASSERT_EQ(slot0().count, wholeLevels.count) << c.module;
        ASSERT_GT(wholeLevels.count, 2) << c.module;
        for (int32_t k = 0; k <= wholeLevels.count; ++k)
            EXPECT_EQ(slot0().edges[k], wholeLevels.edges[k]) << c.module << " level edge " << k;
        for (int32_t k = 0; k < wholeLevels.count; ++k)
            EXPECT_EQ(slot0().widths[k], wholeLevels.widths[k]) << c.module << " level width " << k;
    }
    ctx->linear.moduleEstimate = 19;
    setProfile(ctx.get(), runs({8, 4, 4, 4, 8}));
    linear_boostEdgeSlot(ctx.get());
    EXPECT_LE(slot1().count, 0);
    EXPECT_EQ(slot0().count, -1);
}

namespace {

// A small generator of its own: the same draws on every platform.
struct Draw {
    uint64_t state;
    uint32_t next() {
        state = state * 6364136223846793005ull + 1442695040888963407ull;
        return static_cast<uint32_t>(state >> 33);
    }
    int32_t in(int32_t lo, int32_t hi) { // lo .. hi inclusive
        return lo + static_cast<int32_t>(next() % static_cast<uint32_t>(hi - lo + 1));
    }
};

// A random grey profile: bars and spaces of random widths round a random
// module, blurred, with noise; now and then plain noise or a flat stretch.
std::vector<int32_t> randomProfile(Draw &r) {
    // One draw a statement: the same sequence on every compiler.
    int32_t n = 0;
    if (r.in(0, 9) == 0) {
        n = r.in(1, 12);
    } else {
        const int32_t most = r.in(0, 4) == 0 ? 1500 : 200;
        n = r.in(13, most);
    }
    const int32_t module = r.in(1, 40); // tenths of the widths below
    const int32_t bright = r.in(60, 255);
    const int32_t dark = r.in(0, bright);
    const int32_t noise = r.in(0, 30);
    const int32_t kind = r.in(0, 9);
    std::vector<int32_t> raw;
    bool inBar = r.in(0, 1) == 0;
    while (static_cast<int32_t>(raw.size()) < n) {
        const int32_t modules = r.in(1, 4);
        int32_t len = (modules * module + r.in(0, 9)) / 10;
        if (len < 1)
            len = 1;
        for (int32_t i = 0; i < len && static_cast<int32_t>(raw.size()) < n; ++i)
            raw.push_back(kind == 0 ? r.in(0, 255)
                                    : (kind == 1 ? bright : (inBar ? dark : bright)));
        inBar = !inBar;
    }
    const int32_t blur = r.in(0, 2);
    std::vector<int32_t> out(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        int32_t sum = 0, k = 0;
        for (int32_t d = -blur; d <= blur; ++d) {
            const int64_t j = static_cast<int64_t>(i) + d;
            if (j >= 0 && j < static_cast<int64_t>(raw.size())) {
                sum += raw[static_cast<size_t>(j)];
                ++k;
            }
        }
        const int32_t jitter = noise == 0 ? 0 : r.in(-noise, noise);
        const int32_t v = sum / k + jitter;
        out[i] = v < 0 ? 0 : (v > 255 ? 255 : v);
    }
    // Now and then levels beyond the grey range (negative and large ones).
    if (r.in(0, 9) == 0) {
        const int32_t scale = r.in(2, 5000);
        const int32_t shift = r.in(-300000, 300000);
        for (int32_t &v : out)
            v = v * scale + shift;
    }
    return out;
}

struct Digest {
    uint64_t h = 1469598103934665603ull;
    void add(int64_t v) {
        for (int b = 0; b < 8; ++b) {
            h ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            h *= 1099511628211ull;
        }
    }
    void addSlots(const DecoderContext &ctx) {
        for (const ProbeEdgeSlot &s : ctx.toolbox.slots) {
            add(s.count);
            const int32_t n =
                s.count < 0 ? 0 : (s.count >= kSlotMaxEdges ? kSlotMaxEdges - 1 : s.count);
            for (int32_t k = 0; k <= n; ++k)
                add(s.edges[k]);
            for (int32_t k = 0; k < n; ++k)
                add(s.widths[k]);
            add(s.levelMax);
            add(s.levelMin);
            add(s.barLevelMax);
            add(s.minModulation);
            add(s.thresholdWindow);
            add(s.charPeriod);
        }
        const ScanProfile &p = ctx.linear.profile;
        for (int32_t i = 0; i < p.count && i < kProfileSamples; ++i)
            add(p.samples[i]);
        add(p.first);
        add(ctx.linear.edgeLimitReached);
        add(ctx.linear.moduleEstimate);
        add(ctx.linear.firstCharWidth);
    }
};

} // namespace

// Every extraction entry over thousands of random profiles and settings:
// edges, widths, levels and the profile afterwards hash to the figure the
// extraction gave before its loops were made cheaper (a fault in any of
// them changes it).
TEST_F(ExtractFixture, RandomProfilesGiveTheRecordedDigest) {
    Draw r{20261218};
    Digest d;
    const int32_t locators[] = {
        -1, LinCode39, LinInterleaved2of5, LinCodabar, LinUpcEan, LinUpcE, LinPdf417, 3, 11,
        18, 24};
    for (int32_t c = 0; c < 4000; ++c) {
        const std::vector<int32_t> p = randomProfile(r);
        const int32_t n = static_cast<int32_t>(p.size());
        LinearState &lin = ctx->linear;
        lin.locatorId = locators[r.in(0, 10)];
        lin.moduleEstimate = r.in(0, 80);
        lin.samplingStep = r.in(1, 2);
        lin.minProfileContrast = r.in(0, 40);
        lin.charWidthEstimate = r.in(0, 400);
        lin.farModuleEstimate = r.in(0, 60);
        lin.edgeLimit = 0;
        if (r.in(0, 2) == 0)
            lin.edgeLimit = r.in(1, 20);
        lin.edgeLimitReached = 0;
        ctx->toolbox.workImageFlags = r.in(0, 3) == 0 ? 0x2000u : 0u;
        const int32_t entry = r.in(0, 11);
        const int32_t slotNo = r.in(0, 2);
        ProbeEdgeSlot &slot = ctx->toolbox.slots[slotNo];
        setProfile(ctx.get(), p);
        lin.profile.first = r.in(-2, 10);
        slot.thresholdWindow = n - (lin.profile.first < 0 ? 0 : lin.profile.first);
        if (r.in(0, 3) == 0)
            slot.thresholdWindow = r.in(0, n + 4);
        slot.charPeriod = 9999;
        if (r.in(0, 2) == 0)
            slot.charPeriod = r.in(1, 20);
        int32_t result = 0;
        if (entry <= 5) {
            const int32_t divisorMode = r.in(0, 2);
            const int32_t firstLine = r.in(0, 2) == 0 ? 0 : 1;
            const int32_t derivative = r.in(0, 2);
            result = extractElements(ctx.get(), slotNo, lin.profile.samples, n, divisorMode,
                                     firstLine, derivative);
        } else if (entry == 6) {
            // Contrast mode 1 samples the image: the others adjust the profile.
            const int32_t chars = r.in(1, 4);
            int32_t mode = r.in(0, 4);
            if (mode == 1)
                mode = 0;
            const int32_t charWidth = r.in(0, 1);
            const int32_t firstLine = r.in(0, 1);
            result = sml1dc00(ctx.get(), 0, 0, 0, 0, chars, mode, charWidth, firstLine);
        } else if (entry == 7) {
            const int32_t firstLine = r.in(0, 1);
            result = sml1gt00(ctx.get(), 0, 0, 0, 0, 2, slotNo, firstLine);
        } else if (entry == 8) {
            result = sml1pe01(ctx.get());
        } else if (entry == 10) {
            // The table front ends adjust the current profile (modes 2 and 4).
            const int32_t mode = r.in(0, 1) == 0 ? 2 : 4;
            const int32_t firstSample = r.in(0, 8);
            const int32_t firstLine = r.in(0, 1);
            result = sml1sa00(ctx.get(), 0, 0, 0, 0, mode, firstSample, slotNo, firstLine);
        } else if (entry == 11) {
            const int32_t mode = r.in(0, 1) == 0 ? 2 : 4;
            const int32_t firstSample = r.in(0, 8);
            result = sml1sa01(ctx.get(), 0, 0, 0, 0, mode, firstSample, slotNo, 1);
        } else {
            const int32_t hi = r.in(100, 255);
            const int32_t lo = r.in(0, hi);
            const int32_t divisor = r.in(0, 8);
            result = sml1gge0(ctx.get(), hi, lo, slotNo, divisor);
        }
        d.add(result);
        d.addSlots(*ctx);
    }
    // The derivative method's thresholds taken again after windows of a
    // sample or two, from the profile's first samples on.
    for (int32_t c = 0; c < 400; ++c) {
        const std::vector<int32_t> p = randomProfile(r);
        const int32_t n = static_cast<int32_t>(p.size());
        LinearState &lin = ctx->linear;
        lin.locatorId = locators[r.in(0, 10)];
        lin.moduleEstimate = r.in(20, 80);
        lin.minProfileContrast = 0;
        lin.edgeLimit = 0;
        setProfile(ctx.get(), p);
        lin.profile.first = r.in(0, 2);
        ctx->toolbox.slots[0].thresholdWindow = r.in(0, 3);
        ctx->toolbox.slots[0].charPeriod = 9999;
        const int32_t divisorMode = r.in(0, 2);
        d.add(extractElements(ctx.get(), 0, lin.profile.samples, n, divisorMode, 1, 1));
        d.addSlots(*ctx);
    }
    ctx->linear.edgeLimit = 0;
    EXPECT_EQ(d.h, 0xfb5e78d5aa17f613u) << std::hex << d.h;
}

// The level crossing, taken in 32 bits where its terms fit, is the plain
// 64-bit formula 10 (j + 1) + 10 (2b - L) / (2a - 2b), held to 32 bits:
// over grey levels, levels near the 32-bit limit of the fast form and
// levels far beyond it, falling and rising.
TEST(LevelCrossing, IsThePlainFormulaOnRandomLevels) {
    Draw r{5150};
    struct Range {
        int32_t lo, hi; // the samples and the level lie in lo .. hi
    };
    const Range ranges[] = {{0, 255},
                            {-(1 << 24), (1 << 24) - 1},
                            {-(1 << 24) - 300, -(1 << 24) + 300},
                            {(1 << 24) - 300, (1 << 24) + 300},
                            {-(1 << 29), 1 << 29}};
    int32_t samples[3] = {};
    for (const Range &g : ranges)
        for (int32_t c = 0; c < 20000; ++c) {
            const int32_t a = r.in(g.lo, g.hi);
            int32_t b = r.in(g.lo, g.hi);
            if (b == a)
                b = a == g.lo ? a + 1 : a - 1;
            const int32_t l1 = r.in(g.lo, g.hi);
            const int32_t l2 = r.in(g.lo, g.hi);
            const int32_t L = l1 + l2; // a doubled level, as the sum of two samples
            const int32_t j = r.in(0, 1);
            samples[j] = a;
            samples[j + 1] = b;
            const int64_t num = 10 * (2 * int64_t{b} - L);
            const int64_t want = 10 * int64_t{j + 1} + num / (2 * int64_t{a} - 2 * int64_t{b});
            const int64_t held = std::clamp<int64_t>(want, INT32_MIN, INT32_MAX);
            ASSERT_EQ(linear_levelCrossing(samples, j, L), held) << a << " " << b << " " << L;
        }
}

// The least and greatest value of a window, taken eight values at a time
// in 16-bit lanes where they fit, are those of the plain loop over the
// window (its start held inside the values, one value when its length is
// below 1, its end at the last value): over grey levels, slopes, values at
// and just past the 16-bit limits and values far beyond them, on windows
// of every length from one value to the whole line and at either end.
TEST(ProfileRange, IsThePlainLoopOnRandomWindows) {
    Draw r{7310};
    struct Range {
        int32_t lo, hi;
    };
    const Range ranges[] = {{0, 255},
                            {-1020, 1020},
                            {-32768, -32700},
                            {32700, 32767},
                            {-32770, -32760},
                            {32760, 32770},
                            {-40000, 40000},
                            {-(1 << 30), -1},
                            {INT32_MAX - 1000, INT32_MAX - 1},
                            {-(1 << 29), 1 << 29}};
    std::vector<int32_t> v;
    for (const Range &g : ranges)
        for (int32_t c = 0; c < 3000; ++c) {
            const int32_t n = r.in(1, 300);
            v.assign(static_cast<size_t>(n), 0);
            for (int32_t &x : v)
                x = r.in(g.lo, g.hi);
            // Now and then one value from another range, anywhere.
            if (r.in(0, 3) == 0) {
                const Range &o = ranges[r.in(0, 9)];
                const int32_t at = r.in(0, n - 1);
                v[static_cast<size_t>(at)] = r.in(o.lo, o.hi);
            }
            const int32_t from = r.in(-3, n + 3);
            const int32_t len = r.in(0, 3) == 0 ? r.in(-2, 20) : r.in(-2, n + 5);
            int32_t start = from < 0 ? 0 : (from >= n ? n - 1 : from);
            int32_t stop = len < 1 ? start + 1 : start + len;
            stop = stop > n ? n : stop;
            int32_t lo = INT32_MAX, hi = INT32_MIN;
            for (int32_t i = start; i < stop; ++i) {
                lo = std::min(lo, v[static_cast<size_t>(i)]);
                hi = std::max(hi, v[static_cast<size_t>(i)]);
            }
            int32_t mn = 0, mx = 0;
            linear_profileRange(v.data(), n, from, len, &mn, &mx);
            ASSERT_EQ(mn, lo) << g.lo << " " << n << " " << from << " " << len;
            ASSERT_EQ(mx, hi) << g.lo << " " << n << " " << from << " " << len;
        }
}

// The brightened retries' contrast mode (a quarter brighter, held to 255)
// leaves every sample where the plain rule puts it, min(255, 5 v / 4) in
// 64 bits: on random lines of grey levels of every length (the lanes take
// eight samples a step, the last few one by one) and on lines with levels
// beyond the grey range.
TEST_F(ExtractFixture, BrightenedLineIsThePlainRule) {
    Draw r{4417};
    for (int32_t c = 0; c < 2000; ++c) {
        std::vector<int32_t> p = randomProfile(r);
        if (r.in(0, 3) == 0)
            p.resize(static_cast<size_t>(r.in(1, 40)), 255);
        const int32_t n = static_cast<int32_t>(p.size());
        setProfile(ctx.get(), p);
        ctx->linear.profile.first = 0;
        ctx->linear.locatorId = -1;
        ctx->linear.moduleEstimate = r.in(0, 60);
        ctx->linear.minProfileContrast = 20;
        ctx->linear.edgeLimit = 0;
        linear_boostLevelSlot(ctx.get());
        ASSERT_EQ(ctx->linear.profile.count, n);
        for (int32_t i = 0; i < n; ++i) {
            const int64_t v = int64_t{p[static_cast<size_t>(i)]} * 5 / 4;
            ASSERT_EQ(ctx->linear.profile.samples[i], v > 255 ? 255 : v)
                << c << " " << i << " " << p[static_cast<size_t>(i)];
        }
    }
}

namespace {

// The derivative method's peaks written plainly, one sample at a time, as
// a reference: the derivative of span 1 or 2, thresholds lo and hi (taken
// again from each window of `window` samples from winEnd on while one fits
// before the end, when `follow`), alternating edges from a fall, a run of
// like peaks keeping its strongest, positions by sml1cm00. The number of
// edges, or -3 at kSlotMaxEdges.
struct PlainPeaks {
    int32_t edges = 0;
    std::vector<int32_t> at;
};
PlainPeaks plainPeaks(const std::vector<int32_t> &s, int32_t span, int32_t lo, int32_t hi,
                      bool follow, int32_t divisor, int32_t winEnd, int32_t window) {
    const int32_t n = static_cast<int32_t>(s.size());
    std::vector<int32_t> d(static_cast<size_t>(n), 0);
    for (int32_t i = span; i < n - span; ++i) {
        int32_t v = s[i + 1] - s[i - 1];
        if (span == 2)
            v += s[i + 2] - s[i - 2];
        d[i] = v;
    }
    PlainPeaks out;
    int64_t last = INT64_MAX;
    const int32_t end = n - span;
    for (int32_t i = span; i < end; ++i) {
        if (follow && i >= winEnd) {
            if (i + window < end) {
                int32_t mn = INT32_MAX, mx = INT32_MIN;
                for (int32_t k = std::max(winEnd, 0); k < winEnd + window && k < n; ++k) {
                    mn = std::min(mn, d[k]);
                    mx = std::max(mx, d[k]);
                }
                lo = mn / divisor;
                hi = mx / divisor;
                winEnd += window;
            } else {
                follow = false;
            }
        }
        const int32_t di = d[i];
        const bool falling = di < lo && di < d[i - 1] && di <= d[i + 1];
        const bool rising = di > hi && di > d[i - 1] && di >= d[i + 1];
        const bool turn = (falling && last > 0) || (rising && !falling && last < 0);
        const bool further =
            (falling && last < 0 && di < last) || (rising && !falling && last > 0 && di > last);
        if (turn) {
            out.at.push_back(sml1cm00(d.data(), i, n));
            last = di;
            if (++out.edges >= kSlotMaxEdges) {
                out.edges = -3;
                return out;
            }
        } else if (further) {
            out.at.back() = sml1cm00(d.data(), i, n);
            last = di;
        }
    }
    return out;
}

// A profile for the peak tests: a random one, or now and then ramps (whose
// derivative is flat, so that peaks lie on plateaus), or a long line of
// alternating levels that reaches the edge limit.
std::vector<int32_t> peakProfile(Draw &r) {
    const int32_t kind = r.in(0, 9);
    if (kind == 0) {
        const int32_t n = r.in(1030, kProfileSamples);
        const int32_t step = r.in(1, 3);
        std::vector<int32_t> p(static_cast<size_t>(n));
        for (int32_t i = 0; i < n; ++i)
            p[static_cast<size_t>(i)] = (i / step) % 2 == 0 ? r.in(150, 255) : r.in(0, 100);
        return p;
    }
    if (kind == 1) {
        const int32_t n = r.in(13, 400);
        std::vector<int32_t> p;
        int32_t v = r.in(0, 255);
        while (static_cast<int32_t>(p.size()) < n) {
            const int32_t len = r.in(1, 12);
            const int32_t slope = r.in(-30, 30);
            for (int32_t k = 0; k < len && static_cast<int32_t>(p.size()) < n; ++k) {
                v = std::clamp(v + slope, 0, 255);
                p.push_back(v);
            }
        }
        return p;
    }
    return randomProfile(r);
}

} // namespace

// The row extraction's peaks (fixed thresholds from the whole derivative)
// are the plain rule's, over random profiles, spans and divisors: each
// sample past the thresholds is found, in order, wherever it lies.
TEST_F(ExtractFixture, RowPeaksAreThePlainRule) {
    Draw r{7311};
    int32_t limits = 0, found = 0;
    for (int32_t c = 0; c < 3000; ++c) {
        const std::vector<int32_t> p = peakProfile(r);
        const int32_t n = static_cast<int32_t>(p.size());
        ctx->linear.moduleEstimate = r.in(0, 1) == 0 ? 20 : 45;
        const int32_t divisor = r.in(1, 9);
        const int32_t slotNo = r.in(0, 2);
        setProfile(ctx.get(), p);
        const int32_t got = sml1gge0(ctx.get(), 200, 40, slotNo, divisor);
        const int32_t span = ctx->linear.moduleEstimate > 39 ? 2 : 1;
        if (n - span <= span) {
            EXPECT_EQ(got, -2);
            continue;
        }
        std::vector<int32_t> d(static_cast<size_t>(n), 0);
        int32_t lo = 0, hi = 0;
        for (int32_t i = span; i < n - span; ++i) {
            const int32_t v = p[i + 1] - p[i - 1] + (span == 2 ? p[i + 2] - p[i - 2] : 0);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        if (hi <= 14 || lo >= -14) {
            EXPECT_EQ(got, -2);
            continue;
        }
        const PlainPeaks want = plainPeaks(p, span, std::min(lo / divisor, -5),
                                           std::max(hi / divisor, 5), false, divisor, 0, 0);
        if (want.edges == -3) {
            ++limits;
            ASSERT_EQ(got, -3) << c;
            continue;
        }
        ++found;
        ASSERT_EQ(got, std::max(want.edges - 1, -1)) << c;
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[slotNo];
        for (int32_t k = 0; k < want.edges; ++k)
            ASSERT_EQ(slot.edges[k], want.at[static_cast<size_t>(k)]) << c << " " << k;
        for (int32_t k = 0; k + 1 < want.edges; ++k)
            ASSERT_EQ(slot.widths[k], want.at[static_cast<size_t>(k + 1)] - want.at[k]) << c;
    }
    // Both outcomes were met many times.
    EXPECT_GT(limits, 100);
    EXPECT_GT(found, 1500);
}

// The extraction's derivative slot (thresholds taken window after window,
// windows of one sample to the whole line) is the plain rule's, with its
// widths and the grey levels at the elements' centres.
TEST_F(ExtractFixture, WindowedPeaksAreThePlainRule) {
    Draw r{9127};
    int32_t compared = 0, centres = 0;
    for (int32_t c = 0; c < 3000; ++c) {
        const std::vector<int32_t> p = peakProfile(r);
        const int32_t n = static_cast<int32_t>(p.size());
        LinearState &lin = ctx->linear;
        lin.locatorId = r.in(0, 3) == 0 ? LinPdf417 : LinCode39;
        lin.moduleEstimate = r.in(20, 60);
        lin.minProfileContrast = 0;
        lin.edgeLimit = 0;
        setProfile(ctx.get(), p);
        lin.profile.first = r.in(0, 5);
        const int32_t window = r.in(0, 2) == 0 ? r.in(0, 8) : r.in(1, n + 2);
        ctx->toolbox.slots[0].thresholdWindow = window;
        ctx->toolbox.slots[0].charPeriod = 9999;
        const int32_t divisorMode = r.in(0, 2);
        const int32_t got =
            extractElements(ctx.get(), 0, lin.profile.samples, n, divisorMode, 1, 2);
        const int32_t span = lin.moduleEstimate < 40 ? 1 : 2;
        const int32_t first = std::min(lin.profile.first, n - 1);
        if (n - span <= span || first + 1 >= n)
            continue;
        // With no least contrast the levels never stop the extraction.
        const int32_t divisor = (divisorMode == 2 || lin.moduleEstimate >= 40) ? 4 : 7;
        const int32_t w = std::max(window, 1);
        int32_t dmn = INT32_MAX, dmx = INT32_MIN;
        for (int32_t k = first; k < std::min(first + w, n); ++k) {
            const int32_t v = k >= span && k < n - span
                                  ? p[k + 1] - p[k - 1] + (span == 2 ? p[k + 2] - p[k - 2] : 0)
                                  : 0;
            dmn = std::min(dmn, v);
            dmx = std::max(dmx, v);
        }
        const PlainPeaks want =
            plainPeaks(p, span, dmn / divisor, dmx / divisor, true, divisor, first + w, w);
        ++compared;
        if (want.edges == -3) {
            ASSERT_EQ(got, -3) << c;
            continue;
        }
        int32_t count = std::max(want.edges - 1, -1);
        if (lin.locatorId != LinPdf417 && count >= 0 && count % 2 == 0)
            --count;
        ASSERT_EQ(got, std::max(count, -1)) << c;
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[1];
        for (int32_t k = 0; k <= count; ++k)
            ASSERT_EQ(slot.edges[k], want.at[static_cast<size_t>(k)]) << c << " " << k;
        // Each element's width, and the grey level at its centre (the
        // sample nearest the mean of its edges, held to the profile and to
        // 0 .. 255).
        for (int32_t k = 0; k < count; ++k) {
            const int32_t e0 = want.at[static_cast<size_t>(k)];
            const int32_t e1 = want.at[static_cast<size_t>(k + 1)];
            ASSERT_EQ(slot.widths[k], e1 - e0) << c << " " << k;
            const int32_t at = std::clamp((e0 + e1 + 10) / 20, 0, n - 1);
            const int32_t g = std::clamp(p[static_cast<size_t>(at)], 0, 255);
            ASSERT_EQ(lin.profile.elementCentreGrey[k], g) << c << " " << k;
            centres += 1;
        }
    }
    EXPECT_GT(compared, 2000);
    EXPECT_GT(centres, 100000);
}
