// MicroPDF417 read from a known edge of rendered zint symbols: the reader
// is handed the true left or right edge and the direction into the symbol,
// as the region path and the composite linkage hand them, and must give the
// exact text with its symbology and AIM identifier, or nothing.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/settings.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "linear/profile.h"
#include "stacked/stacked_api.h"
#include "support/context.h"
#include "support/decoder_harness.h"
#include "support/image_description.h"

int32_t micropdf_matchRowAddress(const int32_t *widths, int32_t table);
int32_t micropdf_meanOfKeptLine(DecoderContext *ctx, const int32_t from[2], const int32_t to[2],
                                UnitVector edge, int32_t *maximum, int32_t *minimum);
int32_t micropdf_probeColumnAt(DecoderContext *ctx, const int32_t point[2], UnitVector read,
                               UnitVector edge, int32_t m, int32_t width, int32_t meanHalf,
                               bool full, int32_t out[12]);
int32_t micropdf_sweepsAt(DecoderContext *ctx, const int32_t point[2], UnitVector read,
                          UnitVector edge, int32_t module, int32_t codewordWidth, int32_t kind,
                          bool memo, int32_t out[17], int32_t *spared);
int32_t micropdf_meansBesideKeptLines(DecoderContext *ctx, const int32_t from[2],
                                      const int32_t to[2], UnitVector edge, bool share,
                                      int32_t counts[3], int32_t *profiles, int32_t maxima[3],
                                      int32_t minima[3]);

namespace {

const SymbolModules &microSymbol(const std::string &data, int cols) {
    return zintSymbol("MICROPDF417", data, {"--cols=" + std::to_string(cols)});
}

struct Shot {
    double module = 3;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    bool fromRight = false;
    uint32_t seed = 1;
    uint32_t limits = 0; // the decode's time limits (give-up | locate << 16)
};

struct Read {
    int32_t code = -1;
    std::string text;
    uint32_t symbology = 0;
    int32_t aimSymbology = 0;
    int32_t aimModifier = 0;
    uint32_t deadlineAfterStart = 0; // the search deadline after the read
};

constexpr uint32_t kFarDeadline = 500000;

// Renders the symbol and runs the reader from its true left or right edge.
Read readFromEdge(TestDecoder &dec, const SymbolModules &m, const Shot &shot) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = shot.module;
    p.angleDeg = shot.angle;
    p.quietZone = 6;
    RenderOptions o;
    o.blurSigma = shot.blur;
    o.noiseSigma = shot.noise;
    o.seed = shot.seed;
    RenderedSymbol placed;
    const GreyImage img = render_symbol(p, o, &placed);
    EXPECT_GT(img.width, 0);
    DecoderContext *ctx = dec.prepare(img);
    const double u = shot.fromRight ? m.cols : 0;
    const double h = m.height();
    const Point2 a = render_map_point(p, o, img.width, img.height, u, 0);
    const Point2 b = render_map_point(p, o, img.width, img.height, u, h);
    const Point2 in =
        render_map_point(p, o, img.width, img.height, shot.fromRight ? u - 1 : u + 1, h / 2);
    const Point2 mid = render_map_point(p, o, img.width, img.height, u, h / 2);
    const double len = std::hypot(in.x - mid.x, in.y - mid.y);
    const double blen = std::hypot(b.x - a.x, b.y - a.y);
    const UnitVector across{static_cast<int32_t>(std::lround((in.x - mid.x) / len * 1024)),
                            static_cast<int32_t>(std::lround((in.y - mid.y) / len * 1024))};
    const UnitVector bar{static_cast<int32_t>(std::lround((b.x - a.x) / blen * 1024)),
                         static_cast<int32_t>(std::lround((b.y - a.y) / blen * 1024))};
    const int32_t e0[2] = {static_cast<int32_t>(std::lround(a.x)),
                           static_cast<int32_t>(std::lround(a.y))};
    const int32_t e1[2] = {static_cast<int32_t>(std::lround(b.x)),
                           static_cast<int32_t>(std::lround(b.y))};
    const int32_t middle[2] = {(e0[0] + e1[0]) / 2, (e0[1] + e1[1]) / 2};
    ctx->linear.moduleEstimate = static_cast<int32_t>(std::lround(shot.module * 10));
    // A decode started now with a deadline far ahead of any give-up time.
    ctx->active.activeTimeLimits = shot.limits;
    ctx->time.decodeStartMs = rtc_now_ms();
    ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + kFarDeadline;
    Read r;
    r.code = mcodee00(ctx, e0, e1, &bar, &across, middle,
                      static_cast<int32_t>(std::lround(shot.module * 20)));
    r.deadlineAfterStart = ctx->time.searchDeadlineMs - ctx->time.decodeStartMs;
    if (r.code == 0) {
        const DecodeResult &res = ctx->result;
        r.text.assign(reinterpret_cast<const char *>(res.data), res.dataLength);
        r.symbology = res.symbology;
        r.aimSymbology = res.aimSymbology;
        r.aimModifier = res.aimModifier;
    }
    return r;
}

TEST(MicroPdf, ReadsFromEitherEdge) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 1}});
    for (int cols = 1; cols <= 4; ++cols) {
        const std::string data = "MICRO PDF 417 " + std::to_string(cols);
        const SymbolModules &m = microSymbol(data, cols);
        for (bool right : {false, true}) {
            Shot s;
            s.fromRight = right;
            const Read r = readFromEdge(dec, m, s);
            EXPECT_EQ(r.code, 0) << cols << " columns, right " << right;
            EXPECT_EQ(r.text, data) << cols << " columns, right " << right;
            EXPECT_EQ(r.symbology, SYM_MICROPDF);
            EXPECT_EQ(r.aimSymbology, 'L');
            EXPECT_EQ(r.aimModifier, '0');
        }
    }
}

// Every MicroPDF417 size: columns and the data length of a text that
// fills each row count.
struct Size {
    int cols;
    int rows;
    int length;
};
constexpr Size kSizes[34] = {
    {1, 11, 1},   {1, 14, 7},   {1, 17, 13},  {1, 20, 19},  {1, 24, 23},  {1, 28, 30},  {2, 8, 1},
    {2, 11, 15},  {2, 14, 25},  {2, 17, 36},  {2, 20, 45},  {2, 23, 55},  {2, 26, 63},  {3, 6, 1},
    {3, 8, 11},   {3, 10, 19},  {3, 12, 27},  {3, 15, 34},  {3, 20, 45},  {3, 26, 64},  {3, 32, 87},
    {3, 38, 109}, {3, 44, 131}, {4, 4, 1},    {4, 6, 15},   {4, 8, 23},   {4, 10, 34},  {4, 12, 45},
    {4, 15, 57},  {4, 20, 73},  {4, 26, 101}, {4, 32, 135}, {4, 38, 169}, {4, 44, 203},
};

std::string sizeText(int length) {
    static const std::string pattern =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 abcdefghijklmnopqrstuvwxyz";
    std::string s;
    while (static_cast<int>(s.size()) < length)
        s += pattern;
    return s.substr(0, static_cast<size_t>(length));
}

TEST(MicroPdf, EverySizeFromBothSidesAtAnyAngle) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 1}});
    const double modules[3] = {2, 3, 4};
    const double angles[7] = {0, 23, 90, 161, 200, 288, 341};
    int shot = 0;
    for (const Size &size : kSizes) {
        const std::string data = sizeText(size.length);
        const SymbolModules &m = microSymbol(data, size.cols);
        ASSERT_EQ(m.rows, size.rows) << size.cols << " columns, " << size.length;
        for (bool right : {false, true}) {
            Shot s;
            s.fromRight = right;
            s.module = modules[shot % 3];
            s.angle = angles[shot % 7];
            ++shot;
            const Read r = readFromEdge(dec, m, s);
            EXPECT_EQ(r.text, data) << size.cols << "x" << size.rows << " right " << right
                                    << " module " << s.module << " angle " << s.angle;
            if (r.code == 0) {
                EXPECT_EQ(r.symbology, SYM_MICROPDF);
                EXPECT_EQ(r.aimSymbology, 'L');
                EXPECT_EQ(r.aimModifier, '0');
            }
        }
    }
}

// A symbol identified by its row address patterns gets the give-up time
// from the decode's start as its deadline when a locate time is set; without
// a locate time, or when nothing is identified, the deadline stands.
TEST(MicroPdf, IdentifiedSymbolTakesTheGiveUpTime) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 1}});
    const SymbolModules &m = microSymbol("DEADLINE", 2);
    const SymbolModules &other = zintSymbol("CODE128", "NOT MICRO");
    struct Case {
        const SymbolModules *symbol;
        uint32_t limits;
        uint32_t deadline;
    };
    const Case cases[] = {
        {&m, 60000u | (300u << 16), 60000},
        {&m, 60000u, kFarDeadline},
        {&m, 0, kFarDeadline},
        {&other, 60000u | (300u << 16), kFarDeadline},
    };
    for (const Case &c : cases) {
        Shot s;
        s.limits = c.limits;
        const Read r = readFromEdge(dec, *c.symbol, s);
        EXPECT_EQ(r.code, c.symbol == &m ? 0 : -1) << c.limits;
        EXPECT_EQ(r.deadlineAfterStart, c.deadline) << c.limits;
    }
}

TEST(MicroPdf, DisabledGivesNothing) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 0}});
    const SymbolModules &m = microSymbol("NOT WANTED", 2);
    for (bool right : {false, true}) {
        Shot s;
        s.fromRight = right;
        const Read r = readFromEdge(dec, m, s);
        EXPECT_NE(r.code, 0);
        EXPECT_EQ(r.text, "");
    }
}

TEST(MicroPdf, RowAddressPatternsMatchTheirTables) {
    // Left pattern 1 (key 4344) and centre pattern 1 (key 2345) in modules,
    // at 3.1 samples a module; a pattern of neither table.
    const int32_t left1[6] = {62, 62, 31, 93, 31, 31};
    const int32_t centre1[6] = {31, 31, 62, 62, 93, 31};
    const int32_t none[6] = {31, 31, 31, 31, 31, 155};
    EXPECT_EQ(micropdf_matchRowAddress(left1, 1), 0);
    EXPECT_EQ(micropdf_matchRowAddress(centre1, 2), 0);
    EXPECT_EQ(micropdf_matchRowAddress(none, 1), -1);
    EXPECT_EQ(micropdf_matchRowAddress(none, 2), -1);
}

// Mean k of those the probe reads about the line from `from` to `to` (0
// about the line itself, 1 about the line a step of `edge` back, 2 a step
// on), as the mean of lines gives it when it samples all three of its
// lines, half a step of `edge` apart: its count, its largest and smallest
// values to *hi and *lo, its samples in the profile.
int32_t sampledMean(DecoderContext *ctx, const int32_t from[2], const int32_t to[2],
                    UnitVector edge, int32_t k, int32_t *hi, int32_t *lo) {
    const int32_t sign = k == 0 ? 0 : (k == 1 ? -1 : 1);
    const int32_t a[2] = {from[0] + sign * edge.x, from[1] + sign * edge.y};
    const int32_t b[2] = {to[0] + sign * edge.x, to[1] + sign * edge.y};
    return linear_sampleFixAlongBars(ctx, a[0], a[1], b[0], b[1], edge.x / 2, edge.y / 2, 1, hi,
                                     lo);
}

// The row address probe reads the mean of lines around a line it has
// just read on its own, taking the middle line's levels from that read:
// the profile must be the one the mean of lines gives when it samples all
// three, over random lines (near and across the image's border too), directions
// along the bars (odd and even half steps), polarities and grey levels.
TEST(MicroPdf, MeanOfLinesFromAKeptLineMatchesTheSampledMean) {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    const int w = 96, h = 72;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    std::mt19937 rng(20261218);
    for (uint8_t &p : img)
        p = static_cast<uint8_t>(rng() & 255);
    describeImage(ctx.get(), img, w, h);
    ctx->linear.samplingStep = 1;
    const double pi = std::acos(-1.0);
    int compared = 0, sampled = 0;
    for (int i = 0; i < 4000; ++i) {
        // A third of the lines start within a pixel of the left margin.
        const bool nearBorder = rng() % 3 == 0;
        const int32_t fx = nearBorder ? static_cast<int32_t>(512 + rng() % 1024)
                                      : static_cast<int32_t>(rng() % ((w + 4) * 1024)) - 2048;
        const int32_t fy = static_cast<int32_t>(rng() % ((h + 4) * 1024)) - 2048;
        const double angle = (rng() % 3600) * pi / 1800;
        const double length = 2 + rng() % 60;
        const double barAngle = angle + pi / 2 + ((rng() % 41) - 20.0) * pi / 180;
        const int32_t from[2] = {fx, fy};
        const int32_t to[2] = {
            fx + static_cast<int32_t>(std::lround(std::cos(angle) * length * 1024)),
            fy + static_cast<int32_t>(std::lround(std::sin(angle) * length * 1024))};
        const UnitVector edge{static_cast<int32_t>(std::lround(std::cos(barAngle) * 1024)),
                              static_cast<int32_t>(std::lround(std::sin(barAngle) * 1024))};
        ctx->linear.polarity = (rng() & 1) != 0 ? 1 : -1;
        int32_t hi = -7, lo = -7;
        const int32_t n = sampledMean(ctx.get(), from, to, edge, 0, &hi, &lo);
        const std::vector<int32_t> want(ctx->linear.profile.samples,
                                        ctx->linear.profile.samples + std::max<int32_t>(n, 0));
        const int32_t wantMax = ctx->linear.profileMax, wantCount = ctx->linear.profile.count;
        for (int32_t k = 0; k < 256; ++k)
            ctx->linear.profile.samples[k] = -1;
        int32_t hi2 = -7, lo2 = -7;
        const int32_t got = micropdf_meanOfKeptLine(ctx.get(), from, to, edge, &hi2, &lo2);
        if (got == -4) // the middle line itself was not sampled
            continue;
        ++compared;
        ASSERT_EQ(got, n) << "case " << i;
        if (n <= 0)
            continue;
        ++sampled;
        EXPECT_EQ(hi2, hi) << "case " << i;
        EXPECT_EQ(lo2, lo) << "case " << i;
        EXPECT_EQ(ctx->linear.profileMax, wantMax) << "case " << i;
        EXPECT_EQ(ctx->linear.profile.count, wantCount) << "case " << i;
        const std::vector<int32_t> have(ctx->linear.profile.samples,
                                        ctx->linear.profile.samples + n);
        ASSERT_EQ(have, want) << "case " << i;
    }
    // 1,695 lines held samples, the others ran off the image or were
    // too short.
    EXPECT_GT(sampled, 1500);
    EXPECT_GT(compared, sampled);
}

// At a point the probe reads the means of lines around the centre line and
// around the lines a pixel to either side along the edge; with both
// components of the edge direction even, each side's mean takes one outer
// line from those the centre's mean read. Every mean must be the one the
// mean of lines gives when it samples all three of its lines, over random
// lines (near the image's border too), edge directions (half of them
// turned to even components), polarities and grey levels.
TEST(MicroPdf, MeansBesideACentreLineShareItsOuterLinesExactly) {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    const int w = 96, h = 72;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    std::mt19937 rng(20261219);
    for (uint8_t &p : img)
        p = static_cast<uint8_t>(rng() & 255);
    describeImage(ctx.get(), img, w, h);
    ctx->linear.samplingStep = 1;
    const double pi = std::acos(-1.0);
    constexpr int32_t kSamples = 256;
    int compared = 0, taken = 0;
    for (int i = 0; i < 3000; ++i) {
        const bool nearBorder = rng() % 4 == 0;
        const int32_t fx = nearBorder ? static_cast<int32_t>(1024 + rng() % 2048)
                                      : static_cast<int32_t>(rng() % ((w + 4) * 1024)) - 2048;
        const int32_t fy = static_cast<int32_t>(rng() % ((h + 4) * 1024)) - 2048;
        const double angle = (rng() % 3600) * pi / 1800;
        const double length = 2 + rng() % 60;
        // Directions along the axes too, where one component is 0.
        const bool axis = rng() % 8 == 0;
        const double tilt = axis ? 0.0 : ((rng() % 41) - 20.0) * pi / 180;
        const double barAngle = axis ? (rng() % 4) * pi / 2 : angle + pi / 2 + tilt;
        const int32_t from[2] = {fx, fy};
        const int32_t to[2] = {
            fx + static_cast<int32_t>(std::lround(std::cos(angle) * length * 1024)),
            fy + static_cast<int32_t>(std::lround(std::sin(angle) * length * 1024))};
        UnitVector edge{static_cast<int32_t>(std::lround(std::cos(barAngle) * 1024)),
                        static_cast<int32_t>(std::lround(std::sin(barAngle) * 1024))};
        if (rng() % 2 == 0) {
            edge.x -= edge.x % 2;
            edge.y -= edge.y % 2;
        }
        ctx->linear.polarity = (rng() & 1) != 0 ? 1 : -1;
        int32_t counts[2][3], maxima[2][3], minima[2][3];
        std::vector<int32_t> profiles[2];
        for (int share = 0; share < 2; ++share) {
            profiles[share].assign(3 * kSamples, -1);
            const int32_t t =
                micropdf_meansBesideKeptLines(ctx.get(), from, to, edge, share == 1, counts[share],
                                              profiles[share].data(), maxima[share], minima[share]);
            if (share == 1)
                taken += t;
        }
        for (int32_t k = 0; k < 3; ++k) {
            ASSERT_EQ(counts[1][k], counts[0][k]) << "case " << i << " mean " << k;
            if (counts[1][k] == -4)
                continue;
            int32_t hi = -7, lo = -7;
            const int32_t n = sampledMean(ctx.get(), from, to, edge, k, &hi, &lo);
            ASSERT_EQ(counts[1][k], n) << "case " << i << " mean " << k;
            if (n <= 0)
                continue;
            ++compared;
            EXPECT_EQ(maxima[1][k], hi) << "case " << i << " mean " << k;
            EXPECT_EQ(minima[1][k], lo) << "case " << i << " mean " << k;
            for (int32_t s = 0; s < n; ++s)
                ASSERT_EQ(profiles[1][k * kSamples + s], ctx->linear.profile.samples[s])
                    << "case " << i << " mean " << k << " sample " << s;
            for (int32_t s = 0; s < n; ++s)
                ASSERT_EQ(profiles[0][k * kSamples + s], ctx->linear.profile.samples[s])
                    << "case " << i << " mean " << k << " sample " << s;
        }
    }
    // 3,934 means held samples; 1,693 outer lines came from another mean.
    EXPECT_GT(compared, 3500);
    EXPECT_GT(taken, 1500);
}

// The means of lines are summed four samples at a time where the lines lie
// inside the image (x86-64), the last block overlapping the one before.
// Every count a kept middle line allows (1 to 256 samples) is met, along
// the axes and turned, on random, near-white and near-black pixels, with
// the outer lines sampled, kept and taken: each mean must be the one the
// mean of lines gives when it samples all three of its lines.
TEST(MicroPdf, MeansOfLinesOfEveryLengthMatchTheSampledMean) {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    const int w = 300, h = 300;
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    std::mt19937 rng(20261220);
    describeImage(ctx.get(), img, w, h);
    ctx->linear.samplingStep = 1;
    const double pi = std::acos(-1.0);
    constexpr int32_t kSamples = 256;
    std::vector<bool> met(kSamples + 1, false);
    int compared = 0;
    for (int i = 0; i < 3 * 258; ++i) {
        // Random pixels, then brighter than 249, then darker than 6.
        const int tone = i / 258;
        for (uint8_t &p : img)
            p = static_cast<uint8_t>(tone == 0 ? rng() & 255
                                               : (tone == 1 ? 250 + rng() % 6 : rng() % 6));
        const double length = 1 + i % 258;
        const bool axis = rng() % 4 == 0;
        const double angle = axis ? (rng() % 4) * pi / 2 : (rng() % 3600) * pi / 1800;
        const double barAngle = angle + pi / 2 + (axis ? 0.0 : ((rng() % 41) - 20.0) * pi / 180);
        // Lines from the image's middle, so that the longest fit in it.
        const int32_t fx = (w / 2) * 1024 -
                           static_cast<int32_t>(std::lround(std::cos(angle) * length * 512)) +
                           static_cast<int32_t>(rng() % 1024),
                      fy = (h / 2) * 1024 -
                           static_cast<int32_t>(std::lround(std::sin(angle) * length * 512)) +
                           static_cast<int32_t>(rng() % 1024);
        const int32_t from[2] = {fx, fy};
        const int32_t to[2] = {
            fx + static_cast<int32_t>(std::lround(std::cos(angle) * length * 1024)),
            fy + static_cast<int32_t>(std::lround(std::sin(angle) * length * 1024))};
        UnitVector edge{static_cast<int32_t>(std::lround(std::cos(barAngle) * 1024)),
                        static_cast<int32_t>(std::lround(std::sin(barAngle) * 1024))};
        edge.x -= edge.x % 2;
        edge.y -= edge.y % 2;
        ctx->linear.polarity = (rng() & 1) != 0 ? 1 : -1;
        for (int share = 0; share < 2; ++share) {
            int32_t counts[3], maxima[3], minima[3];
            std::vector<int32_t> profiles(3 * kSamples, -1);
            micropdf_meansBesideKeptLines(ctx.get(), from, to, edge, share == 1, counts,
                                          profiles.data(), maxima, minima);
            for (int32_t k = 0; k < 3; ++k) {
                if (counts[k] == -4)
                    continue;
                int32_t hi = -7, lo = -7;
                const int32_t n = sampledMean(ctx.get(), from, to, edge, k, &hi, &lo);
                ASSERT_EQ(counts[k], n) << "case " << i << " mean " << k;
                if (n <= 0)
                    continue;
                ++compared;
                met[static_cast<size_t>(std::min(n, kSamples))] = true;
                EXPECT_EQ(maxima[k], hi) << "case " << i << " mean " << k;
                EXPECT_EQ(minima[k], lo) << "case " << i << " mean " << k;
                for (int32_t s = 0; s < n; ++s)
                    ASSERT_EQ(profiles[k * kSamples + s], ctx->linear.profile.samples[s])
                        << "case " << i << " share " << share << " mean " << k << " sample " << s;
            }
        }
    }
    for (int32_t n = 3; n <= kSamples; ++n)
        EXPECT_TRUE(met[static_cast<size_t>(n)]) << "no mean of " << n << " samples";
    EXPECT_GT(compared, 4000);
}

// A probe of the row address column ends after two of its three lines when
// those two already fail (an element of no width, or narrowest spaces
// apart by 30 percent): it must give what the probe that reads all three
// gives (score, kind, points moved onto the edge, module, codeword width,
// edge direction), over probes at random points, spacings and directions
// around the left and right edges of rendered symbols of small modules,
// on single lines and on means of lines.
TEST(MicroPdf, ProbeEndedAfterTwoLinesGivesWhatTheFullProbeGives) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 1}});
    std::mt19937 rng(20261220);
    const double pi = std::acos(-1.0);
    int probes = 0, spared = 0, confirmed = 0;
    const std::string texts[2] = {"MICRO 12345", "SPARED THIRD LINE 2026"};
    for (int shotNo = 0; shotNo < 8; ++shotNo) {
        const SymbolModules &m = microSymbol(texts[shotNo % 2], 1 + shotNo % 4);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 1.5 + 0.25 * (shotNo % 5);
        p.angleDeg = 11.0 * shotNo;
        p.quietZone = 6;
        RenderOptions o;
        o.blurSigma = 0.3 * (shotNo % 3);
        o.noiseSigma = 4.0 * (shotNo % 2);
        o.seed = static_cast<uint32_t>(shotNo + 1);
        RenderedSymbol placed;
        const GreyImage img = render_symbol(p, o, &placed);
        ASSERT_GT(img.width, 0);
        DecoderContext *ctx = dec.prepare(img);
        ctx->linear.samplingStep = 1;
        ctx->linear.moduleEstimate = static_cast<int32_t>(std::lround(p.moduleSize * 10));
        ctx->time.decodeStartMs = rtc_now_ms();
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + kFarDeadline;
        const double h = m.height();
        for (int i = 0; i < 300; ++i) {
            const bool right = rng() % 2 == 0;
            const double edgeU = right ? m.cols : 0;
            // Modules across the edge: at it, and over the codewords inside.
            const double offset = ((rng() % 181) - 30.0) / 10.0 * (right ? -1 : 1);
            const double v = (rng() % 1000) / 1000.0 * h;
            const Point2 at = render_map_point(p, o, img.width, img.height, edgeU + offset, v);
            const Point2 in = render_map_point(p, o, img.width, img.height,
                                               right ? edgeU + offset - 1 : edgeU + offset + 1, v);
            const Point2 down =
                render_map_point(p, o, img.width, img.height, edgeU + offset, v + 1);
            const double turn = ((rng() % 21) - 10.0) * pi / 180;
            const double readAngle = std::atan2(in.y - at.y, in.x - at.x) + turn;
            const double edgeAngle = std::atan2(down.y - at.y, down.x - at.x);
            const UnitVector read{static_cast<int32_t>(std::lround(std::cos(readAngle) * 1024)),
                                  static_cast<int32_t>(std::lround(std::sin(readAngle) * 1024))};
            const UnitVector edge{static_cast<int32_t>(std::lround(std::cos(edgeAngle) * 1024)),
                                  static_cast<int32_t>(std::lround(std::sin(edgeAngle) * 1024))};
            const int32_t point[2] = {static_cast<int32_t>(std::lround(at.x * 1024)),
                                      static_cast<int32_t>(std::lround(at.y * 1024))};
            const int32_t spacings[3] = {1, 2, 4};
            const int32_t spacing = spacings[rng() % 3];
            const int32_t meanHalf = rng() % 3 == 0 ? 1 : 0;
            const int32_t width = static_cast<int32_t>(std::lround(p.moduleSize * 20));
            int32_t full[12], ended[12];
            ctx->toolbox.slots[2].count = -99;
            const int32_t a = micropdf_probeColumnAt(ctx, point, read, edge, spacing, width,
                                                     meanHalf, true, full);
            ctx->toolbox.slots[2].count = -99;
            const int32_t b = micropdf_probeColumnAt(ctx, point, read, edge, spacing, width,
                                                     meanHalf, false, ended);
            ++probes;
            ASSERT_EQ(b, a) << "shot " << shotNo << " probe " << i;
            for (int32_t f = 0; f < 11; ++f)
                ASSERT_EQ(ended[f], full[f])
                    << "shot " << shotNo << " probe " << i << " field " << f;
            if (ended[11] == -99 && full[11] != -99)
                ++spared;
            if (a >= 0)
                ++confirmed;
        }
    }
    // Of the 2,400 probes, 278 ended after two lines and 686 confirmed a
    // column.
    EXPECT_EQ(probes, 2400);
    EXPECT_GT(spared, 200);
    EXPECT_GT(confirmed, 500);
}

// A probe of small modules whose single lines find no codeword row beside
// the column sweeps again on means of lines, and does not read again the
// single lines that read nothing in the first sweep: both sweeps must give
// what they give when every single line is read again (the scores, the
// record's rows and widths, the stacked levels, the first slot's count and
// the profile maximum they leave), over sweeps at random points, codeword
// widths, directions and polarities beside the row address columns of
// blurred and noisy symbols of one and two pixels a module.
TEST(MicroPdf, MeansSweepSparingFailedSingleLinesGivesWhatReadingThemGives) {
    TestDecoder dec({{decoderParam_P417MicroPDF417, 1}});
    std::mt19937 rng(20261218);
    const double pi = std::acos(-1.0);
    int sweeps = 0, spared = 0, sparedThenRow = 0, sparedThenNothing = 0;
    const auto keepLinear = std::make_unique<LinearState>();
    const auto keepToolbox = std::make_unique<ToolboxState>();
    const auto keepStacked = std::make_unique<StackedState>();
    const std::string texts[2] = {"MICRO 12345", "SWEEPS TWICE 2026"};
    for (int shotNo = 0; shotNo < 8; ++shotNo) {
        const SymbolModules &m = microSymbol(texts[shotNo % 2], 1 + shotNo % 4);
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = 1.0 + 0.25 * (shotNo % 5);
        p.angleDeg = 13.0 * shotNo;
        // Half the symbols at the image's border: lines there run off it,
        // and a mean of lines reaches further than its middle line.
        p.quietZone = shotNo % 2 == 0 ? 1 : 6;
        RenderOptions o;
        o.blurSigma = 0.4 + 0.3 * (shotNo % 3);
        o.noiseSigma = 3.0 + 5.0 * (shotNo % 2);
        o.seed = static_cast<uint32_t>(shotNo + 11);
        RenderedSymbol placed;
        const GreyImage img = render_symbol(p, o, &placed);
        ASSERT_GT(img.width, 0);
        DecoderContext *ctx = dec.prepare(img);
        ctx->linear.samplingStep = 1;
        ctx->linear.moduleEstimate = static_cast<int32_t>(std::lround(p.moduleSize * 10));
        ctx->time.decodeStartMs = rtc_now_ms();
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + kFarDeadline;
        const double h = m.height();
        for (int i = 0; i < 400; ++i) {
            const bool right = rng() % 2 == 0;
            const double edgeU = right ? m.cols : 0;
            // From the edge to a few modules past the row address pattern.
            const double offset = ((rng() % 161) - 10.0) / 10.0 * (right ? -1 : 1);
            const bool nearEnd = rng() % 2 == 0;
            const double v = nearEnd ? (rng() % 2 == 0 ? (rng() % 100) / 100.0 * 3.0 - 1.0
                                                       : h + 1.0 - (rng() % 100) / 100.0 * 3.0)
                                     : (rng() % 1000) / 1000.0 * h;
            const Point2 at = render_map_point(p, o, img.width, img.height, edgeU + offset, v);
            const Point2 in = render_map_point(p, o, img.width, img.height,
                                               right ? edgeU + offset - 1 : edgeU + offset + 1, v);
            const Point2 down =
                render_map_point(p, o, img.width, img.height, edgeU + offset, v + 1);
            const double turn = ((rng() % 11) - 5.0) * pi / 180;
            const double readAngle = std::atan2(in.y - at.y, in.x - at.x) + turn;
            const double edgeAngle = std::atan2(down.y - at.y, down.x - at.x);
            const UnitVector read{static_cast<int32_t>(std::lround(std::cos(readAngle) * 1024)),
                                  static_cast<int32_t>(std::lround(std::sin(readAngle) * 1024))};
            const UnitVector edge{static_cast<int32_t>(std::lround(std::cos(edgeAngle) * 1024)),
                                  static_cast<int32_t>(std::lround(std::sin(edgeAngle) * 1024))};
            const int32_t point[2] = {static_cast<int32_t>(std::lround(at.x * 1024)),
                                      static_cast<int32_t>(std::lround(at.y * 1024))};
            const int32_t module = rng() % 2 == 0 ? 1 : 2;
            const int32_t stretch = static_cast<int32_t>(rng() % 31);
            const int32_t codewordWidth =
                static_cast<int32_t>(std::lround(p.moduleSize * 170 * (85 + stretch) / 100));
            ctx->linear.polarity = (rng() & 1) != 0 ? 1 : -1;
            int32_t memo[17], again[17], sparedNow = 0, sparedAgain = 0;
            // A sweep reads what earlier lines left (the row reader's
            // hints): both start from the same state.
            *keepLinear = ctx->linear;
            *keepToolbox = ctx->toolbox;
            *keepStacked = ctx->stacked;
            const int32_t a = micropdf_sweepsAt(ctx, point, read, edge, module, codewordWidth,
                                                right ? 2 : 1, true, memo, &sparedNow);
            ctx->linear = *keepLinear;
            ctx->toolbox = *keepToolbox;
            ctx->stacked = *keepStacked;
            const int32_t b = micropdf_sweepsAt(ctx, point, read, edge, module, codewordWidth,
                                                right ? 2 : 1, false, again, &sparedAgain);
            ++sweeps;
            ASSERT_EQ(a, b) << "shot " << shotNo << " sweep " << i;
            ASSERT_EQ(sparedNow, sparedAgain) << "shot " << shotNo << " sweep " << i;
            for (int32_t f = 0; f < 12; ++f)
                ASSERT_EQ(memo[f], again[f])
                    << "shot " << shotNo << " sweep " << i << " field " << f;
            spared += sparedNow;
            if (sparedNow > 0 && a > 0)
                ++sparedThenRow;
            if (sparedNow > 0 && a <= 0)
                ++sparedThenNothing;
        }
    }
    EXPECT_EQ(sweeps, 3200);
    EXPECT_GT(spared, 1);
    EXPECT_GT(sparedThenRow, 0);
    EXPECT_GT(sparedThenNothing, 0);
    std::printf("sweeps %d, single lines spared %d, then a row %d, then nothing %d\n", sweeps,
                spared, sparedThenRow, sparedThenNothing);
}

} // namespace
