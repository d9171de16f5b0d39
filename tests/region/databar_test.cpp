// The GS1 DataBar front end and the region decoder's DataBar rows, with
// stand-in DataBar readers that answer by what the line shows.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/context.h"
#include "support/decoder_harness.h"
#include "frame/context.h"
#include "kxd.h"
#include "linear/neighbours.h"
#include "linear/region.h"
#include "support/scenes.h"

namespace {

constexpr uint32_t kOmni = 1u << 19, kStacked = 1u << 20, kLimited = 1u << 21;
constexpr uint32_t kExpanded = 1u << 22, kExpandedStacked = 1u << 23;

// What the stand-in readers saw and answer. A line whose first element is
// wider than its second shows row "A", else row "B".
struct Plan {
    int32_t omniA = 0, omniB = 0, expandedA = 0, expandedB = 0, limitedA = 0, limitedB = 0;
    int32_t rowWordA = 0, rowWordB = 0;
    int32_t first = 0, lastFromEnd = 0; // element indexes of the symbol read
    int omniCalls = 0, limitedCalls = 0, expandedCalls = 0;
    int limitedReads = 0; // Limited answers its code this many times at most
    std::vector<int32_t> seenWidths;
    int32_t seenCount = 0;
} g_plan;

bool rowA(const int32_t *widths) {
    return widths[0] > widths[1];
}

int32_t answer(const char *text, uint8_t *out, int32_t *first, int32_t *last, int32_t count,
               int32_t code) {
    if (code > 0) {
        std::strcpy(reinterpret_cast<char *>(out), text);
        *first = g_plan.first;
        *last = count - 1 - g_plan.lastFromEnd;
    }
    return code;
}

int32_t omniReader(int32_t *, int32_t *, int32_t *widths, int32_t count, uint8_t *text,
                   int32_t *first, int32_t *last, DecoderContext *, int32_t *rowWord, void *) {
    ++g_plan.omniCalls;
    g_plan.seenWidths.assign(widths, widths + count);
    g_plan.seenCount = count;
    const bool a = rowA(widths);
    const int32_t code = a ? g_plan.omniA : g_plan.omniB;
    if (code > 0 && code <= 10)
        *rowWord = a ? g_plan.rowWordA : g_plan.rowWordB;
    return answer("01234567890128", text, first, last, count, code);
}

int32_t limitedReader(const int32_t *edges, int32_t count, uint8_t *text, int32_t *first,
                      int32_t *last) {
    ++g_plan.limitedCalls;
    g_plan.seenCount = count;
    int32_t widths[2] = {edges[1] - edges[0], edges[2] - edges[1]};
    int32_t code = rowA(widths) ? g_plan.limitedA : g_plan.limitedB;
    if (code > 0 && g_plan.limitedReads-- <= 0)
        code = 0;
    return answer("01501234567897", text, first, last, count, code);
}

int32_t expandedReader(int32_t *, int32_t *, int32_t *widths, int32_t count, uint8_t *text,
                       int32_t *first, int32_t *last, int32_t *rowWord, void *) {
    ++g_plan.expandedCalls;
    const bool a = rowA(widths);
    const int32_t code = a ? g_plan.expandedA : g_plan.expandedB;
    if (code > 49)
        *rowWord = a ? g_plan.rowWordA : g_plan.rowWordB;
    return answer("0109501101530003", text, first, last, count, code);
}

const DataBarReaders kStandIns = {omniReader, limitedReader, expandedReader};

struct StandInReaders : ::testing::Test {
    void SetUp() override {
        g_plan = Plan{};
        linear_setDataBarReadersForTests(&kStandIns);
    }
    void TearDown() override { linear_setDataBarReadersForTests(nullptr); }
};

// --- The front end on a slot's elements --------------------------------

struct FrontEnd : StandInReaders {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    // Slot `slot` gets n elements (first wider than the second: row A),
    // edges from `margin` tenths; the profile is `tail` tenths longer.
    void line(int32_t slot, int32_t n, int32_t width = 20, int32_t margin = 200,
              int32_t tail = 200) {
        ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
        s.count = n;
        s.edges[0] = margin;
        for (int32_t k = 0; k < n; ++k) {
            s.widths[k] = k == 0 ? 2 * width : width;
            s.edges[k + 1] = s.edges[k] + s.widths[k];
        }
        ctx->linear.moduleEstimate = width;
        ctx->linear.profile.count = (s.edges[n] + tail) / 10;
    }
};

TEST_F(FrontEnd, ElementCountsChooseTheReader) {
    g_plan.limitedA = 1;
    g_plan.limitedReads = 100;
    line(1, 44);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kLimited, nullptr), -1);
    EXPECT_EQ(g_plan.limitedCalls, 0);
    line(1, 45);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kLimited, nullptr), 0);
    EXPECT_EQ(g_plan.limitedCalls, 1);

    // Stacked alone takes 23 elements, Omnidirectional alone needs 41.
    g_plan.omniA = 1;
    line(1, 23);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kOmni, nullptr), -1);
    EXPECT_EQ(g_plan.omniCalls, 0);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kStacked, nullptr), -1); // an Omnidirectional read refused
    EXPECT_EQ(g_plan.omniCalls, 1);
    line(1, 41);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kOmni, nullptr), 0);
    EXPECT_EQ(ctx->result.symbology, kOmni);

    // Expanded needs more than 39, Expanded Stacked 23.
    g_plan.expandedA = 1;
    line(1, 39);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kExpanded, nullptr), -1);
    EXPECT_EQ(g_plan.expandedCalls, 0);
    line(1, 23);
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kExpandedStacked, nullptr), 0);
    EXPECT_EQ(ctx->result.symbology, kExpanded);
}

TEST_F(FrontEnd, ReadsWriteTheResultAndPassPartialCodesOn) {
    g_plan.omniA = 2; // composite-linked
    line(1, 46);
    ASSERT_EQ(dtbreo00(ctx.get(), 1, kOmni | kStacked, nullptr), 0);
    const DecodeResult &r = ctx->result;
    EXPECT_EQ(
        std::string(reinterpret_cast<const char *>(r.data), static_cast<size_t>(r.dataLength)),
        "01234567890128");
    EXPECT_EQ(r.aimSymbology, 'e');
    EXPECT_EQ(r.aimModifier, '0');
    EXPECT_EQ(r.compositeFlag, 1);
    EXPECT_EQ(ctx->linear.symbolExtentStart, -1);

    // The stacked kind (row word 2) while only Omnidirectional is enabled.
    g_plan.omniA = 1;
    g_plan.rowWordA = 2;
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kOmni, nullptr), -1);
    EXPECT_EQ(r.dataLength, 0);
    EXPECT_EQ(ctx->linear.region.databarRows, 0); // taken and reset
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kStacked, nullptr), 0);
    EXPECT_EQ(r.symbology, kStacked);

    // Partial reads pass through with the element indexes kept.
    g_plan.omniA = 21;
    g_plan.first = 3;
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kStacked, nullptr), 21);
    EXPECT_EQ(ctx->linear.region.databarFirst, 3);
    g_plan.omniA = 0;
    g_plan.expandedA = 51;
    EXPECT_EQ(dtbreo00(ctx.get(), 1, kExpandedStacked, nullptr), 51);
}

TEST_F(FrontEnd, LimitedQuietZoneIsAFlagOfItsOwn) {
    g_plan.limitedA = 1;
    g_plan.limitedReads = 100;
    struct Case {
        int32_t first, lastFromEnd, margin, tail, flag;
    };
    // The symbol between elements 2 and n - 3 has neighbours of 20 tenths
    // (one module): no quiet zone. At element 0 and the last element the
    // light stretch before and after them decides (two modules = 40).
    const Case cases[] = {
        {2, 2, 500, 500, 0},
        {0, 0, 40, 40, 1},
        {0, 0, 39, 500, 0},
        {0, 0, 500, 39, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << c.first << " " << c.margin << " " << c.tail);
        g_plan.first = c.first;
        g_plan.lastFromEnd = c.lastFromEnd;
        line(1, 60, 20, c.margin, c.tail);
        ASSERT_EQ(dtbreo00(ctx.get(), 1, kLimited, nullptr), 0);
        EXPECT_EQ(ctx->linear.region.limitedQuietZone, c.flag);
        EXPECT_EQ(ctx->result.aimModifier, '0');
        EXPECT_EQ(ctx->result.symbology, kLimited);
    }
    // Wide neighbours are quiet zones.
    g_plan.first = 2;
    g_plan.lastFromEnd = 2;
    line(1, 60);
    ProbeEdgeSlot &s = ctx->toolbox.slots[1];
    s.edges[2] = s.edges[1] + 100; // element 1 before the symbol: five modules
    for (int32_t k = 2; k < 60; ++k)
        s.edges[k + 1] = s.edges[k] + (k == 58 ? 100 : 20); // element 58 after it
    ASSERT_EQ(dtbreo00(ctx.get(), 1, kLimited, nullptr), 0);
    EXPECT_EQ(ctx->linear.region.limitedQuietZone, 1);
}

TEST_F(FrontEnd, WideLevelWidthsAreRescaledMultiplyingFirst) {
    g_plan.omniA = 1;
    line(0, 41, 100);
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    s.widths[1] = 150;
    s.widths[2] = 130; // smallest stays 100
    ASSERT_EQ(dtbreo00(ctx.get(), 0, kOmni, nullptr), 0);
    ASSERT_EQ(g_plan.seenCount, 41);
    // width x 51200 / 100 / 1024: 100 -> 50, 150 -> 75, 130 -> 65, 200 -> 100.
    EXPECT_EQ(g_plan.seenWidths[0], 100);
    EXPECT_EQ(g_plan.seenWidths[1], 75);
    EXPECT_EQ(g_plan.seenWidths[2], 65);
    EXPECT_EQ(g_plan.seenWidths[3], 50);
    // Slot 1 (edge differences) is given as it is.
    line(1, 41, 100);
    ASSERT_EQ(dtbreo00(ctx.get(), 1, kOmni, nullptr), 0);
    EXPECT_EQ(g_plan.seenWidths[3], 100);
}

// --- The region decoder's rows -----------------------------------------

// Two rows of 46 elements, each `rowHeight` modules: row A's first bar
// is wider than its first space, row B's narrower.
SymbolModules twoRows(bool aOnTop, double rowHeight) {
    const std::vector<int32_t> a = {3, 1, 2, 2, 1, 3, 2, 1, 1, 2, 3, 1, 1, 4, 2, 1,
                                    2, 2, 3, 1, 1, 1, 2, 3, 1, 2, 1, 3, 2, 2, 4, 1,
                                    1, 2, 3, 2, 1, 1, 2, 1, 3, 2, 1, 2, 2, 3};
    std::vector<int32_t> b = a;
    std::swap(b[0], b[1]);
    auto row = [](const std::vector<int32_t> &runs) {
        std::vector<uint8_t> cells;
        for (size_t k = 0; k < runs.size(); ++k)
            cells.insert(cells.end(), static_cast<size_t>(runs[k]), k % 2 == 0 ? 1 : 0);
        return cells;
    };
    std::vector<uint8_t> top = row(aOnTop ? a : b), bottom = row(aOnTop ? b : a);
    SymbolModules m;
    m.cols = static_cast<int>(top.size() > bottom.size() ? top.size() : bottom.size());
    top.resize(static_cast<size_t>(m.cols), 0);
    bottom.resize(static_cast<size_t>(m.cols), 0);
    m.rows = 2;
    m.cells = top;
    m.cells.insert(m.cells.end(), bottom.begin(), bottom.end());
    m.rowHeights = {rowHeight, rowHeight};
    return m;
}

struct Rows : StandInReaders {
    TestDecoder dec;
    GreyImage img;
    SymbolModules m;
    SymbolPlacement place;
    RenderOptions opts;
    int32_t R0[2], R1[2], S0[2], S1[2];
    DecoderContext *ctx = nullptr;
    // Renders the rows and lays the region over row A.
    void render(bool aOnTop, double light = 225) {
        m = twoRows(aOnTop, 12);
        place.modules = &m;
        place.moduleSize = 3;
        opts.lightLevel = light;
        opts.supersample = 4;
        img = render_symbol(place, opts);
        auto at = [&](double u, double v, int32_t out[2]) {
            const Point2 p = render_map_point(place, opts, img.width, img.height, u, v);
            out[0] = static_cast<int32_t>(p.x);
            out[1] = static_cast<int32_t>(p.y);
        };
        const double top = aOnTop ? 0 : 12;
        at(0, top, R0);
        at(0, top + 12, R1);
        at(m.cols, top, S0);
        at(m.cols, top + 12, S1);
        ctx = dec.prepare(img);
        LinearState &lin = ctx->linear;
        lin.moduleEstimate = lin.barModuleEstimate = lin.spaceModuleEstimate = 30;
        lin.samplingStep = 1;
    }
    int32_t decode() {
        return decodeRegionScanLines(ctx, R0, R1, S0, S1, UnitVector{0, 1024}, UnitVector{1024, 0},
                                     0, 0);
    }
    double quadHeight() const {
        const int32_t(*c)[2] = ctx->result.corners;
        return (c[3][1] + c[2][1] - c[0][1] - c[1][1]) / 2.0;
    }
};

TEST_F(Rows, AnOmnidirectionalReadIsAcceptedOnItsFirstLine) {
    render(true);
    g_plan.omniA = 1;
    ASSERT_EQ(decode(), 0);
    EXPECT_EQ(ctx->result.symbology, kOmni);
    EXPECT_EQ(g_plan.omniCalls, 1);
}

TEST_F(Rows, StackedRowsAreFollowedBelowAndAbove) {
    struct Case {
        bool aOnTop;
        int32_t code;
    };
    // 11 goes on beyond the row's far side (c3 to c2), 21 beyond its near
    // side (c0 to c1) against the line step.
    for (const Case &c : {Case{true, 11}, Case{false, 21}}) {
        SCOPED_TRACE(c.code);
        g_plan = Plan{};
        render(c.aOnTop);
        g_plan.omniA = c.code;
        g_plan.omniB = 1;
        g_plan.rowWordB = 2;
        ASSERT_EQ(decode(), 0);
        EXPECT_EQ(ctx->result.symbology, kStacked);
        // The quadrilateral covers both rows (12 modules of 3 pixels each).
        EXPECT_GT(quadHeight(), 1.8 * 36);
    }
}

TEST_F(Rows, ExpandedStackedRowsAreWalked) {
    render(true);
    g_plan.expandedA = 51;
    g_plan.rowWordA = 2; // one more row
    g_plan.expandedB = 1;
    ASSERT_EQ(decode(), 0);
    EXPECT_EQ(ctx->result.symbology, kExpandedStacked);
    EXPECT_GT(quadHeight(), 36);
}

TEST_F(Rows, ASegmentAloneIsRecordedAsARegion) {
    render(true);
    g_plan.expandedA = 50;
    const int32_t before = ctx->toolbox.found.count[2];
    EXPECT_EQ(decode(), -1);
    EXPECT_EQ(ctx->toolbox.found.count[2], before + 1);
    EXPECT_EQ(ctx->result.dataLength, 0);
}

TEST_F(Rows, AnExpandedReadWhileOnlyExpandedStackedIsEnabledIsWithdrawn) {
    dec.set(decoderParam_GS1Dexpanded, 0);
    render(true);
    g_plan.expandedA = 1;
    const int32_t before = ctx->toolbox.found.count[2];
    EXPECT_EQ(decode(), -1);
    EXPECT_EQ(ctx->result.dataLength, 0);
    EXPECT_EQ(ctx->toolbox.found.count[2], before + 1);
}

TEST_F(Rows, ALimitedReadOnOneLineNeedsItsQuietZoneAndNoSaturation) {
    struct Case {
        double light;
        int32_t expect;
    };
    // A profile that reaches 255 may hide what lies beside the symbol.
    for (const Case &c : {Case{225, 0}, Case{255, -1}}) {
        SCOPED_TRACE(c.light);
        g_plan = Plan{};
        render(true, c.light);
        g_plan.limitedA = 1;
        g_plan.limitedReads = 1;
        EXPECT_EQ(decode(), c.expect);
        if (c.expect == 0) {
            EXPECT_EQ(ctx->result.symbology, kLimited);
        }
    }
}

} // namespace
