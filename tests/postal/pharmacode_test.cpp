// Pharmacode: values of three lines' widths with the two-of-three vote and
// the limits, and the reader on rendered zint symbols.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <span>
#include <string>
#include <vector>

#include "databar/databar_api.h"
#include "postal_support.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/image_description.h"
#include "support/points.h"

namespace {

constexpr uint32_t kPharmacodeEx = 1u << 6;
// Bar counts 3 to 16, values 7 to 131070 (the reader's defaults).
constexpr uint32_t kMinWord = (7u << 6) | (3u << 1);
constexpr uint32_t kMaxWord = (131070u << 6) | (16u << 1);

std::unique_ptr<DecoderContext> pharmaContext(uint32_t minWord = kMinWord,
                                              uint32_t maxWord = kMaxWord) {
    auto ctx = postalContext(kPharmacodeEx);
    ctx->settings.pharmacodeMinWord = minWord;
    ctx->settings.pharmacodeMaxWord = maxWord;
    return ctx;
}

std::vector<int32_t> pharmaWidths(int value) {
    return moduleRowWidths(zintSymbol("PHARMA", std::to_string(value)));
}

void putWidths(DecoderContext *ctx, int slot, const std::vector<int32_t> &w) {
    ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    s.edges[0] = 40;
    for (size_t k = 0; k < w.size(); ++k)
        s.edges[k + 1] = s.edges[k] + w[k];
    s.count = static_cast<int32_t>(w.size());
}

std::string decodeLines(DecoderContext *ctx, const std::vector<int32_t> lines[3]) {
    for (int i = 0; i < 3; ++i)
        putWidths(ctx, i, lines[i]);
    return pamcdc00(ctx) == 0 ? resultText(ctx) : "";
}

TEST(Pharmacode, ValuesOfZintWidths) {
    for (int value : {7, 8, 13, 1310, 2017, 65535, 99999, 131070}) {
        const std::vector<int32_t> w = pharmaWidths(value);
        const std::vector<int32_t> lines[3] = {w, w, w};
        auto ctx = pharmaContext();
        EXPECT_EQ(decodeLines(ctx.get(), lines), std::to_string(value));
        EXPECT_EQ(ctx->result.symbologyEx, kPharmacodeEx);
        EXPECT_EQ(ctx->result.symbology, 0u);
        EXPECT_EQ(ctx->result.aimSymbology, 'X');
        EXPECT_EQ(ctx->result.aimModifier, 'P');
    }
}

TEST(Pharmacode, TwoOfThreeVoteAndLimits) {
    const std::vector<int32_t> a = pharmaWidths(1234), b = pharmaWidths(1236),
                               c = pharmaWidths(1238);
    struct Case {
        std::vector<int32_t> lines[3];
        uint32_t minWord, maxWord;
        const char *text;
    };
    const Case cases[] = {
        {{a, a, b}, kMinWord, kMaxWord, "1234"},
        {{b, a, a}, kMinWord, kMaxWord, "1234"},
        {{a, b, c}, kMinWord, kMaxWord, ""},
        // Values and bar counts outside the limits, all three lines agreeing.
        {{a, a, a}, (1235u << 6) | (3u << 1), kMaxWord, ""},
        {{a, a, a}, kMinWord, (1233u << 6) | (16u << 1), ""},
        {{a, a, a}, (7u << 6) | (11u << 1), kMaxWord, ""},
        {{a, a, a}, kMinWord, (131070u << 6) | (9u << 1), ""},
        {{a, a, a}, (1234u << 6) | (10u << 1), (1234u << 6) | (10u << 1), "1234"},
    };
    for (const Case &k : cases) {
        auto ctx = pharmaContext(k.minWord, k.maxWord);
        EXPECT_EQ(decodeLines(ctx.get(), k.lines), k.text) << k.minWord << " " << k.maxWord;
    }
}

// Bars of one width: narrow when the spaces are wide, wide when the spaces
// are narrow.
TEST(Pharmacode, OneBarWidth) {
    const std::vector<int32_t> wideSpaces = {10, 30, 10, 30, 10, 30, 10};
    const std::vector<int32_t> narrowSpaces = {30, 10, 30, 10, 30, 10, 30};
    const std::vector<int32_t> narrow[3] = {wideSpaces, wideSpaces, wideSpaces};
    const std::vector<int32_t> wide[3] = {narrowSpaces, narrowSpaces, narrowSpaces};
    auto ctx = pharmaContext();
    EXPECT_EQ(decodeLines(ctx.get(), narrow), "15");
    EXPECT_EQ(decodeLines(ctx.get(), wide), "30");
}

// Renders a symbol and offers the reader a bar line through the middle of
// the symbol: the text read, "" when none. `fine` modules of the drawing
// make one module of the symbol.
struct Shot {
    double module;
    double angle;
    double blur;
    double noise;
    double tilt = 0;     // degrees about the axis along the bars
    double cylinder = 0; // pixels; 0 = flat
};

// `seedBar` picks the bar offered by its place among the symbol's bars
// counted from the left (-1: the bar nearest the middle); `track`, when
// given, is told how many bars the reading tracked along their length
// (left as it was, -7, when it tracked none).
std::string readRendered(const SymbolModules &m, const Shot &shot, uint32_t minWord = kMinWord,
                         int fine = 1, int seedBar = -1, int32_t *track = nullptr) {
    const double module = shot.module;
    SymbolPlacement place;
    place.quietZone *= fine;
    place.modules = &m;
    place.moduleSize = module;
    place.angleDeg = shot.angle;
    place.cylinderRadius = shot.cylinder;
    if (shot.tilt != 0)
        place.perspective = toolkit_tilt_homography(shot.tilt, 0, 1000);
    RenderOptions opts;
    opts.width = 480;
    opts.height = 480;
    opts.blurSigma = shot.blur;
    opts.noiseSigma = shot.noise;
    opts.seed = 5;
    const GreyImage img = render_symbols({place}, opts);
    auto ctx = pharmaContext(minWord);
    describeImage(ctx.get(), img);
    ctx->linear.samplingStep = 1;
    ctx->linear.moduleEstimate = static_cast<int32_t>(module * fine * 15);
    // The bar nearest the middle, or the one asked for.
    int mid = m.cols / 2;
    while (mid < m.cols && !m.dark(mid, 0))
        ++mid;
    for (int c = 0, bars = 0; seedBar >= 0 && c < m.cols; ++c)
        if (m.dark(c, 0) && (c == 0 || !m.dark(c - 1, 0)) && bars++ == seedBar) {
            mid = c;
            break;
        }
    const double h = m.height();
    const FixPoint a = modulePoint(place, opts, img, mid + 0.5 * fine, 0.15 * h);
    const FixPoint b = modulePoint(place, opts, img, mid + 0.5 * fine, 0.85 * h);
    const FixPoint p0 = modulePoint(place, opts, img, 0, h / 2);
    const FixPoint p1 = modulePoint(place, opts, img, 10 * fine, h / 2);
    const UnitVector dir = unitVectorBetween(p0, p1);
    int32_t A[2], B[2];
    pixelOf(a, A);
    pixelOf(b, B);
    ctx->postal.track.count = -7;
    const int32_t r = pamcsc00(ctx.get(), A, B, &dir);
    if (track != nullptr)
        *track = ctx->postal.track.count;
    return r == 0 ? resultText(ctx.get()) : "";
}

SymbolModules pharmaModules(int value) {
    return drawnHigh(zintSymbol("PHARMA", std::to_string(value)), 16);
}

TEST(Pharmacode, ReadsRenderedSymbols) {
    const Shot shots[] = {{2, 0, 0, 0}, {3, 6, 0.6, 4}, {4, -9, 0.8, 6}, {2.5, 3, 0.5, 2}};
    for (int value : {7, 1310, 2017, 131070}) {
        const SymbolModules m = pharmaModules(value);
        for (const Shot &s : shots)
            EXPECT_EQ(readRendered(m, s), std::to_string(value))
                << value << " at " << s.module << " px, " << s.angle << " degrees";
    }
}

// Reads of every value over the shots, each checked against its value;
// the counts are recorded with the test.
struct ReadCount {
    int reads = 0;
    int shots = 0;
};

ReadCount countReads(std::initializer_list<int> values, std::span<const Shot> shots) {
    ReadCount n;
    for (int value : values) {
        const SymbolModules m = pharmaModules(value);
        for (const Shot &shot : shots) {
            ++n.shots;
            const std::string got = readRendered(m, shot);
            if (getenv("KX_POSTAL_RATE") != nullptr)
                printf("%d %.2f %.0f %.1f %.0f %.0f %.0f: %s\n", value, shot.module, shot.angle,
                       shot.blur, shot.noise, shot.tilt, shot.cylinder, got.c_str());
            if (got.empty())
                continue;
            ++n.reads;
            EXPECT_EQ(got, std::to_string(value)) << shot.module << " px, " << shot.angle;
        }
    }
    testing::Test::RecordProperty("reads", n.reads);
    testing::Test::RecordProperty("shots", n.shots);
    return n;
}

// Read rate over bar pitch, angle, tilt, blur, noise and warp: a
// regression floor, and never a wrong value. The bars are read left to
// right or top to bottom, so the angles stay between -135 and 45 degrees
// (counter-clockwise): turned further, they read from the other end.
TEST(Pharmacode, RateTable) {
    const Shot shots[] = {
        {1.5, 0, 0, 0},         {1.5, 8, 0.5, 3},         {2, -45, 0.5, 3},
        {2, -100, 0.5, 3},      {2, 0, 0, 0, 30},         {2, 0, 0, 0, 0, 90},
        {2.5, -80, 0.8, 6},     {2.5, 20, 0.6, 4, 20},    {3, 0, 1.2, 4},
        {3, -60, 0.5, 10},      {3, -10, 0.5, 3, 45},     {3, 5, 0.5, 3, 0, 100},
        {4, 30, 0.8, 6, 25, 0}, {4, -30, 0.6, 4, 0, 150},
    };
    const auto [reads, total] = countReads({7, 1310, 99999, 131070}, shots);
    // 47 of 56 when measured: the misses are 1310 and 99999 at 1.5 px, the
    // long 131070 on the tightest cylinders and the 45-degree tilt, and 1310
    // on the 100 px cylinder (its squeezed end bars make a third width).
    EXPECT_GE(reads, 46) << reads << " of " << total;
}

// Bars of little more than a pixel: the narrow bars widen, their spaces
// shrink and an edge right at a probe's start goes unseen. A wide bar at
// either end was lost to the walk along the run (12345 read as 4153,
// 65536 as 32767, 131070 as 65534), and three narrow bars with spaces
// shrunk to their width read as three wide ones (7 as 14). Never a wrong
// value; a floor on the reads.
TEST(Pharmacode, ThinBarsNeverMisread) {
    const Shot shots[] = {{1.25, 0, 0, 0},    {1.25, 3, 0.5, 3}, {1.5, 0, 0, 0},
                          {1.5, -90, 0.5, 3}, {1.75, 3, 0, 0},   {1.75, -90, 0.5, 3}};
    const auto [reads, total] = countReads({7, 777, 1310, 12345, 65536, 131070}, shots);
    // 22 of 36 when measured (none misread): the misses are at 1.25 px and
    // 1310 and 65536 at 1.5 px, whose spaces shrink to near the narrow
    // bars' width. 21 since the reading line runs from the first to the
    // last tracked bar: over the three bars of a 7 at 1.75 px turned 3
    // degrees their whole-pixel ends give it a few degrees off, and the run
    // walk's three lines no longer agree.
    EXPECT_GE(reads, 21) << reads << " of " << total;
}

// The bars of a symbol drawn at up to three heights (23, 15 and 10 modules,
// centred alike so that every reading line crosses each bar): `kinds`
// gives bar i the height kinds[i % size] (0 tallest).
SymbolModules pharmaHeights(int value, const std::vector<int> &kinds) {
    const SymbolModules one = zintSymbol("PHARMA", std::to_string(value));
    SymbolModules m;
    m.cols = one.cols;
    m.rows = 5;
    m.rowHeights = {4.0, 2.5, 10.0, 2.5, 4.0};
    m.cells.assign(static_cast<size_t>(m.cols * m.rows), 0);
    int bar = -1;
    for (int c = 0; c < one.cols; ++c) {
        if (!one.dark(c, 0))
            continue;
        if (c == 0 || !one.dark(c - 1, 0))
            ++bar;
        const int kind = kinds[static_cast<size_t>(bar) % kinds.size()];
        for (int r = kind; r < m.rows - kind; ++r)
            m.cells[static_cast<size_t>(r * m.cols + c)] = 1;
    }
    return m;
}

// Bars of one or two heights read; bars of three heights are other marks.
TEST(Pharmacode, BarHeightGroups) {
    const struct {
        std::vector<int> kinds;
        const char *text;
    } cases[] = {
        {{0}, "1310"}, {{2}, "1310"}, {{0, 2}, "1310"}, {{0, 1, 2}, ""}, {{2, 0, 0, 1}, ""},
    };
    for (const auto &c : cases)
        for (const Shot &shot : {Shot{3, 0, 0.5, 3}, Shot{2.5, -8, 0.6, 4}})
            EXPECT_EQ(readRendered(pharmaHeights(1310, c.kinds), shot), c.text)
                << c.kinds.size() << " kinds at " << shot.angle;
}

// The symbol drawn on a grid ten times finer, followed past its last bar by
// `marks`: widths in tenths of a module, alternately light and dark. The
// bars keep their height in modules of the symbol (ten times as many of
// the finer grid), as printed bars many spaces tall.
SymbolModules withMarksPast(int value, const std::vector<int> &marks) {
    const SymbolModules one = pharmaModules(value);
    int extra = 20;
    for (int w : marks)
        extra += w;
    SymbolModules m = one;
    m.cols = one.cols * 10 + extra;
    for (double &h : m.rowHeights)
        h *= 10;
    m.cells.assign(static_cast<size_t>(m.rows * m.cols), 0);
    int last = 0;
    for (int c = 0; c < one.cols; ++c)
        if (one.dark(c, 0)) {
            last = c;
            for (int r = 0; r < m.rows; ++r)
                for (int f = 0; f < 10; ++f)
                    m.cells[static_cast<size_t>(r * m.cols + c * 10 + f)] = 1;
        }
    int at = last * 10 + 10;
    for (size_t k = 0; k < marks.size(); at += marks[k], ++k)
        for (int r = 0; k % 2 == 1 && r < m.rows; ++r)
            for (int f = 0; f < marks[k]; ++f)
                m.cells[static_cast<size_t>(r * m.cols + at + f)] = 1;
    return m;
}

// The symbol with a thin line `width` tenths of a module wide `gap` tenths
// past its last bar (none when 0).
SymbolModules withThinLine(int value, int gap, int width) {
    return withMarksPast(value, {gap, width});
}

// A thin line (0.2-0.4 modules) one to two modules past the last bar is no
// bar of the symbol: it was read as a narrow bar, the true narrow bars then
// taken for wide ones (7 read as 29 or 15, 12 as 25, 1310 as 2621), or,
// blurred to a narrow bar's width, as one more narrow bar (2017 as 4035,
// 7 as 15 with a 0.3-module line 1.6 modules out at 3 px and -8 degrees).
// Never a wrong value; without the line the symbol reads.
TEST(Pharmacode, ThinLinePastTheEndIsNoBar) {
    const Shot shots[] = {
        {0.3, 0, 0.5, 3}, {0.4, -8, 0.6, 4}, {0.3, -8, 0.5, 3}, {0.25, 5, 0.6, 4}};
    for (int value : {7, 12, 1310, 2017})
        for (int gap : {10, 16, 20})
            for (int width : {0, 2, 3, 4})
                for (const Shot &shot : shots) {
                    const std::string got =
                        readRendered(withThinLine(value, gap, width), shot, kMinWord, 10);
                    if (width == 0 || !got.empty()) {
                        EXPECT_EQ(got, std::to_string(value))
                            << value << " gap " << gap << " width " << width << " at "
                            << shot.module * 10 << " px";
                    }
                }
}

// A run of Pharmacode bars that goes on into further bars (a wide bar and
// narrow ones, as another symbol's start) within three modules of its last
// bar is no Pharmacode: the run's end is only a change of widths (read as
// the symbol before). Without the further bars the symbol reads.
TEST(Pharmacode, RunGoingOnIntoFurtherBarsIsRefused) {
    const struct {
        std::vector<int> marks;
        bool reads;
    } cases[] = {
        {{20, 80, 20, 10, 20, 10}, false},
        {{10, 60, 20, 10}, false},
        {{25, 90, 10, 30, 10, 10}, false},
        {{}, true},
    };
    const Shot shots[] = {{0.3, 0, 0.5, 3}, {0.25, -8, 0.6, 4}, {0.35, 3, 0.5, 3}, {0.2, 5, 0, 2}};
    for (int value : {7, 1310, 2017})
        for (const auto &c : cases)
            for (const Shot &shot : shots)
                EXPECT_EQ(readRendered(withMarksPast(value, c.marks), shot, kMinWord, 10),
                          c.reads ? std::to_string(value) : "")
                    << value << " with " << c.marks.size() << " marks at " << shot.module * 10
                    << " px, " << shot.angle << " degrees";
}

// A short run (fewer than 14 edges) stands clear past its ends: a thin
// line (half a module) four modules past the last of 30's four bars, beyond the three
// modules the other checks look at, is found by the short probes past the
// run's end and refuses the read. A long run is not probed there: 2017
// with the same line reads. Without the line both read.
TEST(Pharmacode, ShortRunEndFoundByShortProbes) {
    const Shot shots[] = {{0.3, 0, 0.5, 3}, {0.35, 3, 0.5, 3}};
    for (const Shot &shot : shots) {
        EXPECT_EQ(readRendered(withThinLine(30, 40, 5), shot, kMinWord, 10), "")
            << shot.module * 10 << " px";
        EXPECT_EQ(readRendered(withMarksPast(30, {}), shot, kMinWord, 10), "30");
        EXPECT_EQ(readRendered(withThinLine(2017, 44, 5), shot, kMinWord, 10), "2017");
        EXPECT_EQ(readRendered(withMarksPast(2017, {}), shot, kMinWord, 10), "2017");
    }
}

// `bars` bars of `bar` modules with spaces of `space` modules between them,
// 16 modules high: a run of even bars as the rows of a display or a
// fabric's threads make.
SymbolModules evenRun(int bars, int bar, int space) {
    SymbolModules m;
    m.cols = bars * (bar + space) - space;
    m.rows = 1;
    m.rowHeights = {16};
    m.cells.assign(static_cast<size_t>(m.cols), 0);
    for (int k = 0; k < bars; ++k)
        for (int f = 0; f < bar; ++f)
            m.cells[static_cast<size_t>(k * (bar + space) + f)] = 1;
    return m;
}

// A run of bars far longer than the longest symbol (16 bars) is refused
// from its seed bar's own line across the bars, before any bar is tracked
// along its length; a run as long as the longest symbol is tracked.
TEST(Pharmacode, RunLongerThanAnySymbolIsRefusedBeforeTracking) {
    const Shot shots[] = {{2, 0, 0.5, 2}, {3, -20, 0.6, 3}, {2.5, 10, 0.5, 2}};
    for (const Shot &shot : shots) {
        for (int bars : {40, 60}) {
            int32_t tracked = 0;
            EXPECT_EQ(readRendered(evenRun(bars, 1, 2), shot, kMinWord, 1, -1, &tracked), "");
            EXPECT_EQ(tracked, -7)
                << bars << " bars at " << shot.module << " px, " << shot.angle << " degrees";
        }
        int32_t tracked = -7;
        readRendered(evenRun(16, 1, 2), shot, kMinWord, 1, -1, &tracked);
        EXPECT_GE(tracked, 1) << shot.module << " px, " << shot.angle << " degrees";
    }
}

// The longest symbols (16 narrow bars, 16 wide bars) read from a seed at
// either end bar as from the middle: the walk from the seed before the
// tracking counts a whole symbol's bars on one side.
TEST(Pharmacode, LongestSymbolsReadFromTheirEndBars) {
    const Shot shots[] = {{2, 0, 0.5, 2}, {3, -9, 0.6, 4}, {2.5, 6, 0.5, 2}};
    for (int value : {65535, 131070}) {
        const SymbolModules m = pharmaModules(value);
        for (const Shot &shot : shots)
            for (int seed : {0, 15})
                EXPECT_EQ(readRendered(m, shot, kMinWord, 1, seed), std::to_string(value))
                    << value << " from bar " << seed << " at " << shot.module << " px, "
                    << shot.angle << " degrees";
    }
}

// Turned round, the symbol reads the same with the reverse-reading switch
// set; without it the bars read from the other end.
TEST(Pharmacode, ReverseReading) {
    const SymbolModules m = pharmaModules(1310);
    EXPECT_EQ(readRendered(m, {3, 180, 0.5, 3}, kMinWord | 1u), "1310");
    EXPECT_EQ(readRendered(m, {3, 0, 0.5, 3}, kMinWord | 1u), "2017");
    EXPECT_EQ(readRendered(m, {3, 180, 0.5, 3}), "2017");
}

TEST(Pharmacode, ReadsWholeImages) {
    const SymbolModules m = pharmaModules(1310);
    const GreyImage img = renderPostalScene(m, 3, 4);
    TestDecoder dec({{146, 1}});
    dec.decode(img);
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].text, "1310");
    EXPECT_EQ(dec.results[0].symbologyEx, kPharmacodeEx);
    TestDecoder off;
    off.decode(img);
    EXPECT_TRUE(off.results.empty());
}

} // namespace

// The limits (properties 243-246) and the reverse-reading switch (247) set
// through the property interface on whole images: the symbol upright or
// turned round, read or refused by each limit on either side of its value
// and bar count.
TEST(Pharmacode, PropertiesOnWholeImages) {
    const SymbolModules m = pharmaModules(1310);
    const int bars = static_cast<int>(pharmaWidths(1310).size() + 1) / 2;
    const struct {
        std::vector<std::pair<int, int>> props;
        double angle;
        const char *text; // "" none
    } cases[] = {
        {{}, 4, "1310"},
        {{}, 184, "2017"},
        {{{247, 1}}, 184, "1310"},
        {{{247, 1}}, 4, "2017"},
        {{{243, bars}, {244, bars}, {245, 1310}, {246, 1310}}, 4, "1310"},
        {{{243, bars + 1}}, 4, ""},
        {{{244, bars - 1}}, 4, ""},
        {{{245, 1311}}, 4, ""},
        {{{246, 1309}}, 4, ""},
        {{{246, 1309}, {247, 1}}, 184, ""},
        {{{245, 1311}, {247, 1}}, 4, "2017"},
    };
    for (const auto &c : cases) {
        std::vector<std::pair<int, int>> props = {{146, 1}};
        props.insert(props.end(), c.props.begin(), c.props.end());
        TestDecoder dec(props);
        dec.decode(renderPostalScene(m, 3, c.angle));
        std::string got;
        for (const Delivered &d : dec.results)
            got += (got.empty() ? "" : "|") + d.text;
        EXPECT_EQ(got, c.text) << c.props.size() << " properties at " << c.angle;
    }
}
