// Korea Post: the digits of zint symbols' element widths in both
// directions, and the candidate test and decoder on rendered symbols.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "databar/databar_api.h"
#include "postal_support.h"
#include "render.h"
#include "support/decoder_harness.h"
#include "support/image_description.h"
#include "support/points.h"

namespace {

constexpr uint32_t kKoreaPostEx = 1u << 20;

// A one-row zint symbol drawn 20 modules high.
SymbolModules koreaPostModules(const std::string &data) {
    return drawnHigh(zintSymbol("KOREAPOST", data), 20);
}

struct Sample {
    const char *data;
    const char *text;
};
const Sample kSamples[] = {
    {"123456", "1234569"}, {"987654", "9876541"}, {"000000", "0000000"},
    {"555555", "5555550"}, {"102938", "1029387"},
};

TEST(KoreaPost, ReadsWidthsBothWays) {
    for (const Sample &s : kSamples) {
        std::vector<int32_t> w = moduleRowWidths(koreaPostModules(s.data));
        ASSERT_EQ(w.size(), 55u) << s.data;
        for (int turn = 0; turn < 2; ++turn) {
            auto ctx = postalContext(kKoreaPostEx);
            ASSERT_EQ(koreaPost_decodeWidths(ctx.get(), w.data(), 55), 0) << s.data << turn;
            EXPECT_EQ(resultText(ctx.get()), s.text);
            EXPECT_EQ(ctx->result.symbologyEx, kKoreaPostEx);
            EXPECT_EQ(ctx->result.symbology, 0u);
            EXPECT_EQ(ctx->result.aimSymbology, 'X');
            EXPECT_EQ(ctx->result.aimModifier, 'k');
            std::reverse(w.begin(), w.end());
        }
    }
}

TEST(KoreaPost, RefusesBadWidths) {
    const std::vector<int32_t> good = moduleRowWidths(koreaPostModules("123456"));
    struct Case {
        const char *what;
        std::vector<int32_t> widths;
    };
    std::vector<Case> cases;
    // A digit changed by one (the spaces of 2, 2000, read as 1, 1100):
    // the digit sum is no longer a multiple of ten.
    {
        std::vector<int32_t> w = good;
        const std::vector<int32_t> two = {70, 70, 30, 30}, one = {110, 30, 30, 30};
        bool changed = false;
        for (int g = 0; g < 6 && !changed; ++g) {
            std::vector<int32_t> spaces;
            for (int i = 0; i < 4; ++i)
                spaces.push_back(w[static_cast<size_t>(7 + 8 * g + 2 * i)]);
            if (spaces == two) {
                for (int i = 0; i < 4; ++i)
                    w[static_cast<size_t>(7 + 8 * g + 2 * i)] = one[static_cast<size_t>(i)];
                changed = true;
            }
        }
        ASSERT_TRUE(changed);
        cases.push_back({"digit sum", w});
    }
    // Three wide spaces in a group make no digit.
    {
        std::vector<int32_t> w = good;
        for (int i = 0; i < 3; ++i)
            w[static_cast<size_t>(7 + 2 * i)] = 110;
        w[13] = 30;
        cases.push_back({"three wide", w});
    }
    // All spaces of one width: no group has a wide space.
    cases.push_back({"even spaces", std::vector<int32_t>(55, 30)});
    for (const Case &c : cases) {
        auto ctx = postalContext(kKoreaPostEx);
        EXPECT_EQ(koreaPost_decodeWidths(ctx.get(), c.widths.data(), 55), -1) << c.what;
        EXPECT_EQ(ctx->result.dataLength, 0) << c.what;
    }
    auto ctx = postalContext(kKoreaPostEx);
    EXPECT_EQ(koreaPost_decodeWidths(ctx.get(), good.data(), 53), -1);
    // Without an accepted candidate the decoder reads nothing.
    EXPECT_EQ(kraodc00(ctx.get()), -1);
}

struct Shot {
    double module;
    double angle;
    double blur;
    double noise;
    double tilt = 0;     // degrees about the axis along the bars
    double cylinder = 0; // pixels; 0 = flat
};

// Renders the modules as the shot shows them (placement and options
// written).
GreyImage renderShot(const SymbolModules &m, const Shot &shot, SymbolPlacement &place,
                     RenderOptions &opts) {
    place.modules = &m;
    place.moduleSize = shot.module;
    place.angleDeg = shot.angle;
    place.cylinderRadius = shot.cylinder;
    if (shot.tilt != 0)
        place.perspective = toolkit_tilt_homography(shot.tilt, 0, 1000);
    // The symbol with its quiet zone at any angle, and a margin.
    const double w = (m.cols + 2 * place.quietZone) * shot.module;
    const double h = (m.height() + 2 * place.quietZone) * shot.module;
    const double turn = shot.angle * 3.14159265358979 / 180;
    // A tilt brings the near half closer: it grows by up to f / (f - r sin t)
    // for a point r pixels from the centre (f the toolkit's 1000 px).
    const double grow =
        shot.tilt != 0 ? 1000 / (1000 - std::sin(std::fabs(shot.tilt) * 3.14159265358979 / 180) *
                                            std::hypot(w, h) / 2)
                       : 1;
    opts.width =
        static_cast<int>(grow * (std::fabs(w * std::cos(turn)) + std::fabs(h * std::sin(turn)))) +
        40;
    opts.height =
        static_cast<int>(grow * (std::fabs(w * std::sin(turn)) + std::fabs(h * std::cos(turn)))) +
        40;
    opts.blurSigma = shot.blur;
    opts.noiseSigma = shot.noise;
    opts.seed = 11;
    return render_symbols({place}, opts);
}

int firstDarkColumn(const SymbolModules &m) {
    int first = 0;
    while (first < m.cols && !m.dark(first, 0))
        ++first;
    return first;
}

// Renders the modules, offers the candidate on a segment along the bars
// two modules before the first bar and reads it: the text, "" when the
// candidate is refused or not read.
std::string readRendered(const SymbolModules &m, const Shot &shot, int32_t *accepted) {
    SymbolPlacement place;
    RenderOptions opts;
    const GreyImage img = renderShot(m, shot, place, opts);
    auto ctx = postalContext(kKoreaPostEx);
    describeImage(ctx.get(), img);
    ctx->linear.samplingStep = 1;
    ctx->linear.moduleEstimate = static_cast<int32_t>(shot.module * 10);
    const double u = firstDarkColumn(m) - 2.0;
    const FixPoint a = modulePoint(place, opts, img, u, 2);
    const FixPoint b = modulePoint(place, opts, img, u, 18);
    const FixPoint p1 = modulePoint(place, opts, img, u + 10, 10);
    const FixPoint p0 = modulePoint(place, opts, img, u, 10);
    UnitVector dir = unitVectorBetween(p0, p1);
    FixPoint starts[3];
    int32_t A[2], B[2];
    pixelOf(a, A);
    pixelOf(b, B);
    *accepted = kravte00(ctx.get(), A[0], A[1], B[0], B[1], &dir, starts);
    if (*accepted != 0)
        return "";
    EXPECT_EQ(ctx->linear.locatorId, 29);
    return kraodc00(ctx.get()) == 0 ? resultText(ctx.get()) : "";
}

TEST(KoreaPost, ReadsRenderedSymbols) {
    const Shot shots[] = {
        {2, 0, 0, 0},   {3, 8, 0.6, 4},     {4, 97, 0.8, 6},
        {3, 183, 0, 3}, {2.5, 265, 0.5, 2}, {3.5, 350, 1.0, 8},
    };
    for (const Sample &s : {kSamples[0], kSamples[1], kSamples[4]}) {
        const SymbolModules m = koreaPostModules(s.data);
        for (const Shot &shot : shots) {
            int32_t accepted = -1;
            const std::string got = readRendered(m, shot, &accepted);
            EXPECT_EQ(got, s.text)
                << s.data << " at " << shot.module << " px, " << shot.angle << " degrees";
        }
    }
}

// The symbol with its last bar and space dropped (27 bars), with one more
// bar after a narrow space (29 bars), or with two bars twice as wide.
// Read rate over bar pitch, angle, tilt, blur, noise and warp: a
// regression floor, and never a wrong text.
TEST(KoreaPost, RateTable) {
    const Shot shots[] = {
        {1.5, 0, 0, 0},      {1.5, 180, 0.5, 3},       {2, 90, 0.5, 3},
        {2, 270, 0.5, 3},    {2, 0, 0, 0, 30},         {2, 10, 0, 0, 0, 300},
        {2.5, 190, 0.8, 6},  {2.5, 275, 0.6, 4, 20},   {3, 0, 1.2, 4},
        {3, 135, 0.5, 10},   {3, -10, 0.5, 3, 45},     {3, 185, 0.5, 3, 0, 450},
        {4, 30, 0.8, 6, 25}, {4, 265, 0.6, 4, 0, 600},
    };
    int reads = 0, total = 0;
    for (const Sample &s : {kSamples[0], kSamples[2], kSamples[4]}) {
        const SymbolModules m = koreaPostModules(s.data);
        for (const Shot &shot : shots) {
            ++total;
            int32_t accepted = -1;
            const std::string got = readRendered(m, shot, &accepted);
            if (getenv("KX_POSTAL_RATE") != nullptr)
                printf("%s %.1f %.0f %.1f %.0f %.0f %.0f: %s\n", s.data, shot.module, shot.angle,
                       shot.blur, shot.noise, shot.tilt, shot.cylinder, got.c_str());
            if (got.empty())
                continue;
            ++reads;
            EXPECT_EQ(got, s.text) << shot.module << " px, " << shot.angle;
        }
    }
    RecordProperty("reads", reads);
    RecordProperty("shots", total);
    // 42 of 42 when measured (36 before the walk followed the bars' width
    // along a tilted run).
    EXPECT_GE(reads, 40) << reads << " of " << total;
}

// Tilted about the axis along the bars, a symbol's bars narrow from one
// end to the other (by half at 55 degrees on 4-px modules): the run is
// still walked to both ends and every bar kept. Read rate over tilts up to
// 55 degrees while the narrowest bar keeps about a pixel, both tilt
// directions, blur and noise: a floor, and never a wrong text.
TEST(KoreaPost, ReadsTiltedSymbols) {
    int reads = 0, total = 0;
    for (double tilt : {25.0, -35.0, 45.0, -55.0})
        for (double module : {2.0, 3.0, 4.0})
            for (double angle : {10.0, 100.0, 190.0, 280.0, 45.0}) {
                const Sample &s = module == 3.0 ? kSamples[1] : kSamples[4];
                int32_t accepted = -1;
                const std::string got = readRendered(koreaPostModules(s.data),
                                                     Shot{module, angle, 0.8, 5, tilt}, &accepted);
                ++total;
                if (got.empty())
                    continue;
                ++reads;
                EXPECT_EQ(got, s.text) << tilt << " deg tilt, " << module << " px, " << angle;
            }
    RecordProperty("reads", reads);
    // 58 of 60 when measured; 38 before the walk and the bar check followed
    // the bars' width along the run.
    EXPECT_GE(reads, 56) << reads << " of " << total;
}

TEST(KoreaPost, RefusesOtherBarCounts) {
    const SymbolModules m = koreaPostModules("123456");
    int last = m.cols - 1;
    while (!m.dark(last, 0))
        --last;
    auto copyColumns = [&](int cols) {
        SymbolModules c = m;
        c.cols = cols;
        c.cells.assign(static_cast<size_t>(c.rows * cols), 0);
        for (int r = 0; r < m.rows; ++r)
            for (int x = 0; x < cols && x < m.cols; ++x)
                c.cells[static_cast<size_t>(r * cols + x)] = m.dark(x, r) ? 1 : 0;
        return c;
    };
    int prev = last - 1;
    while (!m.dark(prev, 0))
        --prev;
    SymbolModules fewer = copyColumns(prev + 3);
    SymbolModules more = copyColumns(m.cols + 4);
    for (int r = 0; r < more.rows; ++r)
        more.cells[static_cast<size_t>(r * more.cols + last + 4)] = 1;
    SymbolModules wide = copyColumns(m.cols + 2);
    int bars = 0;
    for (int x = 0; x < m.cols; ++x) {
        if (!m.dark(x, 0))
            continue;
        ++bars;
        if (bars == 5 || bars == 12)
            for (int r = 0; r < wide.rows; ++r)
                wide.cells[static_cast<size_t>(r * wide.cols + x + 1)] = 1;
    }
    const SymbolModules *variants[] = {&fewer, &more, &wide};
    for (const SymbolModules *v : variants) {
        for (double module : {3.0, 4.0}) {
            int32_t accepted = 0;
            EXPECT_EQ(readRendered(*v, Shot{module, 5, 0.5, 3}, &accepted), "");
            EXPECT_NE(accepted, 0) << module;
        }
    }
    // The same symbol unchanged is accepted.
    int32_t accepted = -1;
    EXPECT_EQ(readRendered(m, Shot{3, 5, 0.5, 3}, &accepted), "1234569");
}

std::vector<Delivered> readImage(const SymbolModules &m, double module, double angle,
                                 const std::vector<std::pair<int, int>> &props) {
    const GreyImage img = renderPostalScene(m, module, angle);
    TestDecoder dec(props);
    dec.decode(img);
    return dec.results;
}

TEST(KoreaPost, ReadsWholeImages) {
    const SymbolModules m = koreaPostModules("123456");
    for (double angle : {0.0, 93.0, 183.0, 275.0}) {
        const std::vector<Delivered> got = readImage(m, 2.5, angle, {{161, 1}});
        ASSERT_EQ(got.size(), 1u) << angle;
        EXPECT_EQ(got[0].text, "1234569") << angle;
        EXPECT_EQ(got[0].symbologyEx, kKoreaPostEx);
        EXPECT_EQ(got[0].aimModifier, 'k');
    }
    EXPECT_TRUE(readImage(m, 2.5, 0, {}).empty());
}

} // namespace

namespace {

// `bars` bars of `bar` modules with spaces of `space` modules between them,
// 20 modules high: a run of even bars as the rows of a display make.
SymbolModules evenRun(int bars, int bar, int space) {
    SymbolModules m;
    m.cols = bars * (bar + space) - space;
    m.rows = 1;
    m.rowHeights = {20};
    m.cells.assign(static_cast<size_t>(m.cols), 0);
    for (int k = 0; k < bars; ++k)
        for (int f = 0; f < bar; ++f)
            m.cells[static_cast<size_t>(k * (bar + space) + f)] = 1;
    return m;
}

// The modules followed, `gap` modules past their last column, by `extra`
// in the same rows.
SymbolModules followedBy(const SymbolModules &m, int gap, const SymbolModules &extra) {
    SymbolModules c = m;
    c.cols = m.cols + gap + extra.cols;
    c.cells.assign(static_cast<size_t>(c.rows * c.cols), 0);
    for (int r = 0; r < c.rows; ++r) {
        for (int x = 0; x < m.cols; ++x)
            c.cells[static_cast<size_t>(r * c.cols + x)] = m.dark(x, r) ? 1 : 0;
        for (int x = 0; x < extra.cols; ++x)
            c.cells[static_cast<size_t>(r * c.cols + m.cols + gap + x)] = extra.dark(x, 0) ? 1 : 0;
    }
    return c;
}

// Renders the modules and walks the run along the row from two modules
// before its first bar: the walk's result, the bars it passed in `bars`.
int32_t walkRendered(const SymbolModules &m, const Shot &shot, int32_t *bars) {
    SymbolPlacement place;
    RenderOptions opts;
    const GreyImage img = renderShot(m, shot, place, opts);
    auto ctx = postalContext(kKoreaPostEx);
    describeImage(ctx.get(), img);
    const int first = firstDarkColumn(m);
    int width = 0;
    while (first + width < m.cols && m.dark(first + width, 0))
        ++width;
    const FixPoint p0 = modulePoint(place, opts, img, first - 2.0, 10);
    const FixPoint p1 = modulePoint(place, opts, img, first + 8.0, 10);
    const int32_t meanBar = static_cast<int32_t>(std::lround(width * shot.module * 10));
    // A symbol's 28 bars and a margin of four.
    return koreaPost_walkRun(ctx.get(), p0, unitVectorBetween(p0, p1), meanBar, 32, bars);
}

// A run of even bars far longer than a symbol (28 bars) is refused by its
// walk soon after it passes a symbol's bars, well before its far end; a
// symbol walked from before its first bar passes all 28 bars to its end.
TEST(KoreaPost, WalkRefusesRunsLongerThanASymbol) {
    const Shot shots[] = {{2, 0, 0.5, 2}, {3, 15, 0.6, 4}, {2.5, 200, 0.5, 3}};
    const SymbolModules symbol = koreaPostModules("123456");
    for (const Shot &shot : shots) {
        for (int bars : {60, 120}) {
            int32_t passed = 0;
            EXPECT_EQ(walkRendered(evenRun(bars, 1, 2), shot, &passed), -1)
                << bars << " bars at " << shot.module << " px";
            // A symbol's 28 bars, a margin and at most one probe beyond.
            EXPECT_GT(passed, 28) << bars << " bars at " << shot.module << " px";
            EXPECT_LE(passed, 56) << bars << " bars at " << shot.module << " px";
        }
        int32_t passed = 0;
        EXPECT_GT(walkRendered(symbol, shot, &passed), 0) << shot.module << " px";
        EXPECT_EQ(passed, 28) << shot.module << " px";
    }
}

// The symbol still reads with a run of even bars, longer than a symbol,
// beyond its quiet zone: its walk ends at the quiet zone.
TEST(KoreaPost, ReadsWithALongRunPastItsQuietZone) {
    const SymbolModules m = followedBy(koreaPostModules("123456"), 24, evenRun(80, 1, 2));
    for (const Shot &shot : {Shot{2, 0, 0.5, 2}, Shot{3, 8, 0.6, 4}, Shot{2.5, 185, 0.5, 3}}) {
        int32_t accepted = -1;
        EXPECT_EQ(readRendered(m, shot, &accepted), "1234569") << shot.module << " px";
    }
}

constexpr double kDegree = 3.14159265358979323846 / 180.0;

// The first look at a Korea Post candidate's lines as it was first built:
// all three lines extracted, then the edge counts and the centre line's
// bar widths judged.
int32_t plainFirstLines(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                        int32_t length) {
    ctx->postal.edgeLevel = 0;
    for (int32_t i = 0; i < 3; ++i)
        if (postal_extractLine(ctx, i, starts[i], dir, length) < 0)
            return -1;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t n0 = sl[0].count;
    if (n0 < 1 || (std::abs(n0 - sl[1].count) > 7 && std::abs(n0 - sl[2].count) > 7))
        return -1;
    const int32_t n = std::min(n0, kSlotMaxEdges - 1);
    int64_t sum = 0;
    int32_t bars = 0;
    for (int32_t k = 0; k + 1 <= n; k += 2, ++bars)
        sum += sl[0].edges[k + 1] - sl[0].edges[k];
    if (bars < 3)
        return -1;
    const int64_t mean = sum / bars;
    int32_t similar = 0;
    for (int32_t k = 0; k + 1 <= n; k += 2) {
        const int64_t w = sl[0].edges[k + 1] - sl[0].edges[k];
        const int64_t hi = std::max(w, mean), lo = std::min(w, mean);
        similar += hi * 10 < lo * 15 ? 1 : 0;
    }
    if (similar * 10 < bars * 8 || mean <= 0)
        return -1;
    return static_cast<int32_t>(mean);
}

// Random bars across a light ground, turned by `angle`, of one width
// (with some jitter) or of random widths, each bar of its own height.
GreyImage randomBars(std::mt19937 &rng, double angle) {
    GreyImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.assign(static_cast<size_t>(img.width) * img.height, 0);
    const int light = 140 + static_cast<int>(rng() % 100);
    const int dark = static_cast<int>(rng() % 110);
    const bool even = rng() % 4 != 0;
    const double bar = 1.5 + static_cast<double>(rng() % 50) / 10.0;
    struct Bar {
        double from, to, top, bottom;
    };
    std::vector<Bar> bars;
    double t = 10.0 + static_cast<double>(rng() % 30);
    while (t < 300.0) {
        const double jitter = static_cast<double>(rng() % 11) / 50.0 - 0.1;
        const double width =
            even ? bar * (1.0 + jitter) : 1.0 + static_cast<double>(rng() % 80) / 10.0;
        // One bar in six stands short of the others.
        const bool shortBar = rng() % 6 == 0;
        const double top = -60.0 - static_cast<double>(rng() % 40) + (shortBar ? 70.0 : 0.0);
        const double bottom = 60.0 + static_cast<double>(rng() % 40);
        bars.push_back(Bar{t, t + width, top, bottom});
        const double gap = 1.0 + static_cast<double>(rng() % 120) / 10.0;
        t += width + gap;
    }
    const double c = std::cos(angle), sn = std::sin(angle);
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x) {
            const double dx = x - 160.0, dy = y - 120.0;
            const double across = dx * c + dy * sn + 150.0, along = -dx * sn + dy * c;
            bool inBar = false;
            for (const Bar &b : bars)
                inBar = inBar ||
                        (across >= b.from && across < b.to && along >= b.top && along < b.bottom);
            int v = inBar ? dark : light;
            v += static_cast<int>(rng() % 31) - 15;
            img.at(x, y) = static_cast<uint8_t>(std::clamp(v, 0, 255));
        }
    return img;
}

// The first look extracts the outer lines only where the centre line
// passes; its answers, its centre line and the outer lines it keeps are
// those of the plain form over random bars, places, directions and lengths.
TEST(KoreaPost, FirstLinesAsThePlainFormJudgesThem) {
    std::mt19937 rng(20261218);
    int32_t passed = 0, refused = 0;
    for (int32_t image = 0; image < 40; ++image) {
        const double angle = static_cast<double>(rng() % 360) * kDegree;
        const GreyImage img = randomBars(rng, angle);
        for (int32_t place = 0; place < 30; ++place) {
            auto made = postalContext(kKoreaPostEx);
            auto plain = postalContext(kKoreaPostEx);
            DecoderContext *ctxs[2] = {made.get(), plain.get()};
            const int32_t polarity = rng() % 8 == 0 ? -1 : 1;
            const int32_t module = 5 + static_cast<int32_t>(rng() % 60);
            // A level left by an earlier line is not taken.
            const int32_t stale = static_cast<int32_t>(rng() % 60);
            for (DecoderContext *ctx : ctxs) {
                describeImage(ctx, img);
                ctx->linear.polarity = polarity;
                ctx->linear.moduleEstimate = module;
                ctx->postal.edgeLevel = stale;
            }
            const double turn = angle + static_cast<double>(rng() % 21) * kDegree - 10.0 * kDegree;
            const UnitVector dir{static_cast<int32_t>(std::lround(std::cos(turn) * 1024)),
                                 static_cast<int32_t>(std::lround(std::sin(turn) * 1024))};
            const int32_t x = 100 + static_cast<int32_t>(rng() % 120);
            const int32_t y = 80 + static_cast<int32_t>(rng() % 80);
            const int32_t apart = static_cast<int32_t>(rng() % 30);
            const FixPoint c{x * 1024, y * 1024};
            const FixPoint starts[3] = {c, FixPoint{c.x + apart * dir.y, c.y - apart * dir.x},
                                        FixPoint{c.x - apart * dir.y, c.y + apart * dir.x}};
            const int32_t length = 24 + static_cast<int32_t>(rng() % 70);
            const int32_t got = koreaPost_firstLines(made.get(), starts, dir, length);
            const int32_t want = plainFirstLines(plain.get(), starts, dir, length);
            const std::string where = std::to_string(image) + "/" + std::to_string(place);
            ASSERT_EQ(got, want) << where;
            EXPECT_EQ(made->postal.edgeLevel, plain->postal.edgeLevel) << where;
            // The centre line always; the outer lines where the look passed.
            for (int32_t i = 0; i < (got >= 0 ? 3 : 1); ++i) {
                const ProbeEdgeSlot &a = made->toolbox.slots[i], &b = plain->toolbox.slots[i];
                ASSERT_EQ(a.count, b.count) << where << " line " << i;
                for (int32_t k = 0; k <= std::min(a.count, kSlotMaxEdges - 1); ++k)
                    ASSERT_EQ(a.edges[k], b.edges[k]) << where << " line " << i;
            }
            (got >= 0 ? passed : refused) += 1;
        }
    }
    // Both answers are common (759 passed, 441 refused, 174 of them on the
    // centre line's bar widths alone).
    EXPECT_GT(passed, 600);
    EXPECT_GT(refused, 300);
}

} // namespace
