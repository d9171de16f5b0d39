// Engine services and start searches: the early-vote test, character
// quality, edge re-synchronisation, the sampling-step switch, the start
// agreement over both ends of a line and the table lookups.
#include <gtest/gtest.h>

#include <vector>

#include "linear_support.h"

TEST(LinearEngine, EarlyVoteModuleLimits) {
    struct Case {
        int32_t module, index, level, expected;
    } cases[] = {
        {15, LinCode39, 0, 1},          {16, LinCode39, 0, 0},  {15, LinCodabar, 0, 1},
        {16, LinInterleaved2of5, 0, 0}, {13, LinCode128, 0, 1}, {14, LinCode128, 0, 0},
        {24, LinCode39, 1, 1},          {25, LinCode39, 1, 0},  {15, LinCode49, 0, 1},
        {16, LinCode49, 0, 0},          {1, 18, 0, 0},          {1, -1, 0, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(cd1imx00(c.module, c.index, c.level), c.expected)
            << c.module << " " << c.index << " " << c.level;
}

TEST(LinearEngine, CharacterQualitySumMode) {
    // Three bars of 2 modules and three spaces of 1 module, module 10.
    std::vector<int32_t> edges = {0, 20, 30, 50, 60, 80, 90};
    int32_t bar = 10, space = 10;
    EXPECT_EQ(cd1gcq00(edges.data(), &bar, &space, 6, 9, 6, 1, 85, LinCode128), 100);
    EXPECT_EQ(bar, 10);
    EXPECT_EQ(space, 10);
    // Twice as wide as expected: 50, and the estimates stay below the threshold.
    std::vector<int32_t> wide = {0, 40, 60, 100, 120, 160, 180};
    EXPECT_EQ(cd1gcq00(wide.data(), &bar, &space, 6, 9, 6, 1, 85, LinCode128), 50);
    EXPECT_EQ(bar, 10);
    // With a low threshold the estimates follow the character.
    EXPECT_EQ(cd1gcq00(wide.data(), &bar, &space, 6, 9, 6, 1, 40, LinCode128), 50);
    EXPECT_EQ(bar, 20);
    EXPECT_EQ(space, 20);
    // Direction 0 swaps the bar and space sums (3 bar and 6 space modules).
    bar = 10;
    space = 10;
    EXPECT_EQ(cd1gcq00(edges.data(), &bar, &space, 6, 9, 3, 0, 85, LinCode128), 100);
    EXPECT_EQ(cd1gcq00(edges.data(), &bar, &space, 6, 9, 3, 1, 85, LinCode128), 50);
}

TEST(LinearEngine, CharacterQualityPatternMode) {
    // Nine elements, wide ones (30) where the pattern bit is set; direction 1
    // puts bit 8 on the first element.
    const int32_t pattern = 0b100001001; // elements 0, 5 and 8 wide
    std::vector<int32_t> edges = {0};
    for (int i = 0; i < 9; ++i)
        edges.push_back(edges.back() + (((pattern >> (8 - i)) & 1) ? 30 : 10));
    int32_t bar = 10, space = 10;
    EXPECT_EQ(cd1gcq00(edges.data(), &bar, &space, 9, 0, pattern, 1, 90, LinCode39), 100);
    // Read with the other bit order the wide elements count as narrow.
    EXPECT_LT(cd1gcq00(edges.data(), &bar, &space, 9, 0, pattern, 2, 90, LinCode39), 90);
}

TEST(LinearEngine, EdgeResynchronisation) {
    std::vector<int32_t> edges = {0, 10, 20, 30, 40, 50, 60, 70, 80};
    const int32_t count = 8;
    int32_t index = 2, expected = 20;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 2, 5), 0);
    EXPECT_EQ(index, 2);
    // Nearer to edges two and four further on: the walk ends on the nearest.
    expected = 41;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 2, 5), 0);
    EXPECT_EQ(index, 4);
    index = 6;
    expected = 21;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 2, 5), 0);
    EXPECT_EQ(index, 2);
    // Beyond the tolerance on the nearest edge.
    index = 2;
    expected = 28;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 2, 5), -2);
    // Too few elements, before and after the walk.
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 9, 5), -1);
    index = 2;
    expected = 60;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 3, 5), -1);
    EXPECT_EQ(index, 6);
}

TEST(LinearEngine, EdgeResynchronisationStaysInsideTheList) {
    // Entries past the list's last edge must never be read, even when they
    // would lie nearer to the expected position.
    std::vector<int32_t> edges = {0, 10, 20, 30, 40, 50, 1000, 1000};
    const int32_t count = 5; // edges 0..5 are valid
    int32_t index = 0, expected = 1000;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 0, 5), -2);
    EXPECT_LE(index, count);
    EXPECT_EQ(index, 4);
    // An index outside the list is refused.
    index = 9;
    expected = 40;
    EXPECT_EQ(cd1gcp00(&index, &expected, edges.data(), count, 0, 5), -1);
}

TEST(LinearEngine, SamplingStepSwitch) {
    auto ctx = makeLinearContext();
    LinearState &lin = ctx->linear;
    lin.samplingStep = 2;
    lin.barModuleEstimate = 9;
    lin.spaceModuleEstimate = 10;
    lin.moduleEstimate = 19;
    lin.farModuleEstimate = 0;
    cd1ajr00(ctx.get(), 19);
    EXPECT_EQ(lin.samplingStep, 1);
    EXPECT_EQ(lin.barModuleEstimate, 18);
    EXPECT_EQ(lin.moduleEstimate, 38);
    cd1ajr00(ctx.get(), 60);
    EXPECT_EQ(lin.samplingStep, 1);
    lin.spaceModuleEstimate = 61;
    cd1ajr00(ctx.get(), 61);
    EXPECT_EQ(lin.samplingStep, 2);
    EXPECT_EQ(lin.barModuleEstimate, 9);
    EXPECT_EQ(lin.spaceModuleEstimate, 30);
    cd1ajr00(ctx.get(), 20);
    EXPECT_EQ(lin.samplingStep, 2);
}

namespace {

// Toy start slots: the first width decides the answer (1 start, 2 stop)
// and the estimates.
int32_t toyStartA(DecoderContext *, int32_t *bar, int32_t *space, const int32_t *,
                  const int32_t *widths, int32_t count) {
    if (count < 7)
        return 0;
    *bar = widths[0];
    *space = widths[1];
    return widths[0] == 11 ? 1 : widths[0] == 12 ? 2 : 0;
}
int32_t toyStartB(DecoderContext *, int32_t *bar, int32_t *space, const int32_t *,
                  const int32_t *widths, int32_t count) {
    if (count < 7)
        return 0;
    *bar = widths[0] + 10;
    *space = widths[1] + 10;
    return widths[0] == 11 ? 2 : widths[0] == 13 ? 1 : 0;
}

struct StartFixture : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = makeLinearContext();
    TestTables tables;
    std::vector<int32_t> edges = std::vector<int32_t>(20, 0);
    std::vector<int32_t> widths = std::vector<int32_t>(20, 30);
    void SetUp() override {
        tables.install(ctx.get());
        tables.start[LinCode39] = toyStartA;
        tables.start[LinCode128] = toyStartB;
        tables.start[LinUpcE] = toyStartA;
        ctx->active.activeSymbologyMask = SYM_CODE39 | SYM_CODE128;
    }
};

} // namespace

TEST_F(StartFixture, AgreementOfStartAndStop) {
    widths[0] = 11;
    widths[1] = 20;
    // Both rows start; the estimates rise to the larger ones; Code 39 leads.
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 0), LinCode39);
    EXPECT_EQ(ctx->linear.barModuleEstimate, 21);
    EXPECT_EQ(ctx->linear.spaceModuleEstimate, 30);
    EXPECT_EQ(ctx->linear.moduleEstimate, 25);
    // The other end: Code 39 reads a stop (1 + 2 = 3); Code 128 a start (2 + 1).
    widths[0] = 12;
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 1), LinCode39);
    EXPECT_EQ(ctx->linear.farModuleEstimate, 16);
    widths[0] = 13;
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 1), LinCode128);
    // Nothing at the far end.
    widths[0] = 30;
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 1), -1);
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 2), -1);
    // Disabled or empty rows are not tried; a too-short list finds nothing.
    ctx->active.activeSymbologyMask = SYM_CODE93;
    widths[0] = 11;
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 0), -1);
    ctx->active.activeSymbologyMask = SYM_CODE39;
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 6, 0), -1);
}

TEST_F(StartFixture, UpcEAcceptsTwoStarts) {
    ctx->active.activeSymbologyMask = SYM_UPCE;
    widths[0] = 11;
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 0), LinUpcE);
    EXPECT_EQ(cd1tss00(ctx.get(), edges.data(), widths.data(), 20, 1), LinUpcE);
}

TEST_F(StartFixture, SweepStartSearchPrefersSlotOneAndTheWantedResult) {
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    ctx->linear.locatorId = LinCode39;
    for (int k = 0; k < 20; ++k) {
        sl[0].edges[k] = sl[1].edges[k] = 10 * k;
        sl[0].widths[k] = sl[1].widths[k] = 30;
    }
    sl[0].count = sl[1].count = 19;
    sl[0].widths[0] = 11;
    sl[1].widths[0] = 12;
    EXPECT_EQ(cd1css00(ctx.get(), 0), 2); // slot 1 first
    EXPECT_EQ(ctx->linear.barModuleEstimate, 12);
    EXPECT_EQ(ctx->linear.farModuleEstimate, 0);
    EXPECT_EQ(cd1css00(ctx.get(), 1), 1); // only a forward start: slot 0
    EXPECT_EQ(ctx->linear.barModuleEstimate, 11);
    EXPECT_EQ(ctx->linear.moduleEstimate, 20);
    sl[0].count = -1;
    EXPECT_EQ(cd1css00(ctx.get(), 1), 0);
    EXPECT_EQ(ctx->linear.barModuleEstimate, 11); // unchanged
    // An index outside the table finds nothing.
    ctx->linear.locatorId = kLinearSymbologies;
    EXPECT_EQ(cd1css00(ctx.get(), 0), 0);
}

TEST(LinearEngine, TablesAndEnableMasks) {
    auto ctx = makeLinearContext();
    // Every symbology has its start, decode and get-data slots; the
    // reference re-decode answers "not decodable" from PDF417 on.
    for (int32_t i = 0; i < kLinearSymbologies; ++i) {
        EXPECT_NE(linear_startSlot(ctx.get(), i), nullptr) << i;
        EXPECT_NE(linear_decodeSlot(ctx.get(), i), nullptr) << i;
        EXPECT_NE(linear_getDataSlot(ctx.get(), i), nullptr) << i;
    }
    for (int32_t i = LinPdf417; i <= LinIata2of5; ++i)
        EXPECT_EQ(linear_refDecodeSlot(ctx.get(), i), dmyrdc00) << i;
    EXPECT_NE(linear_startSlot(ctx.get(), LinPdf417), nullptr);
    EXPECT_EQ(linear_decodeSlot(ctx.get(), LinPdf417), dummy_decode);
    EXPECT_EQ(linear_getDataSlot(ctx.get(), LinPdf417), dummy_getData);
    EXPECT_NE(linear_startSlot(ctx.get(), LinCode49), nullptr);
    EXPECT_EQ(linear_refDecodeSlot(ctx.get(), LinCode49), nullptr);
    EXPECT_EQ(linear_startSlot(ctx.get(), 18), nullptr);
    EXPECT_EQ(linear_startSlot(ctx.get(), -1), nullptr);
    EXPECT_EQ(linear_frontEndSlot(ctx.get(), 1), sml1sa01);
    int32_t e[2] = {0, 0}, w[2] = {0, 0};
    ctx->linear.lineCharCount[1] = 7;
    EXPECT_EQ(dummy_decode(ctx.get(), 1, e, w, 1, 1), kLinearNothing);
    EXPECT_EQ(ctx->linear.lineCharCount[1], 0);
    struct Case {
        uint32_t mask, maskEx;
        int32_t index;
    } cases[] = {{SYM_CODE39, 0, 0},        {0, SYMX_CODE32, 0},    {0, SYMX_TRIOPTIC, 0},
                 {SYM_EAN8, 0, 5},          {SYM_UPCE, 0, 6},       {SYM_CCC, 0, 7},
                 {0, SYMX_STRAIGHT2OF5, 8}, {0, SYMX_IATA2OF5, 16}, {0, SYMX_CODE49, 17}};
    for (const Case &c : cases) {
        ctx->active.activeSymbologyMask = c.mask;
        ctx->active.activeSymbologyMaskEx = c.maskEx;
        for (int32_t i = 0; i < kLinearSymbologies; ++i)
            EXPECT_EQ(linear_symbologyEnabled(ctx.get(), i), i == c.index ? 1 : 0)
                << c.mask << " " << c.maskEx << " " << i;
    }
}
