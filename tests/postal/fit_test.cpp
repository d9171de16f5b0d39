// The postal reader's fit of the bars' pitch and phase, and its tracking of
// the bar middles, on the projection along the bars.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "postal_support.h"
#include "support/image_description.h"

namespace {

// Random pair greys for case `c`: c % 4 of every four bins empty (-1) on
// average, the others any grey.
void randomPairGreys(std::mt19937 &rng, int32_t c, std::vector<int32_t> &pair) {
    const uint32_t emptyIn4 = static_cast<uint32_t>(c % 4);
    for (int32_t &g : pair) {
        const uint32_t empty = rng() % 4;
        const int32_t grey = static_cast<int32_t>(rng() % 256);
        g = empty < emptyIn4 ? -1 : grey;
    }
}

// The seed's bin for case `c`: the middle, or three eighths of the bins
// either side of it.
int32_t caseOrigin(int32_t c, int32_t bins) {
    const int32_t place = (c / 2) % 3;
    return bins / 2 + (place - 1) * bins * 3 / 8;
}

// The fit scores every phase of a pitch at once: each bar placed once, its
// scores at the phases a bin apart summed in blocks (on half-pixel bins
// the two sets of phases half a bin apart in one pass). Those scores are
// the ones each phase gets on its own, over random projections: empty
// bins (three in four on the axes) or none, both bin sizes, the seed in
// the middle or an eighth of the bins from an end (bars beyond the table),
// and pitches of 1.2 to 6 pixels (from 5 to 24 phases, every block size).
TEST(PostalFit, PhasesScoredAtOnceAsEachOnItsOwn) {
    auto ctx = postalContext();
    const int32_t bins = postal_projectionBins();
    std::vector<int32_t> pair(static_cast<size_t>(3 * bins));
    std::mt19937 rng(2718);
    int32_t compared = 0;
    for (int32_t c = 0; c < 300; ++c) {
        randomPairGreys(rng, c, pair);
        const int32_t perPx = c % 2 == 0 ? 4 : 2;
        const int32_t origin = caseOrigin(c, bins);
        const int64_t pitch = 1229 + static_cast<int64_t>(rng() % (6 * 1024 - 1229));
        const int64_t shift = static_cast<int64_t>(rng() % 1024);
        const int64_t phase = -pitch / 2 + shift - 512;
        int32_t count = 0;
        for (int64_t f = -pitch / 2; f < pitch / 2; f += 256)
            ++count;
        int64_t atOnce[64], each[64];
        ASSERT_EQ(postal_fitScoresForTests(ctx.get(), pair.data(), perPx, origin, pitch, phase,
                                           count, false, atOnce),
                  count);
        ASSERT_EQ(postal_fitScoresForTests(ctx.get(), pair.data(), perPx, origin, pitch, phase,
                                           count, true, each),
                  count);
        for (int32_t j = 0; j < count; ++j, ++compared)
            ASSERT_EQ(atOnce[j], each[j]) << "case " << c << " pitch " << pitch << " perPx "
                                          << perPx << " origin " << origin << " phase " << j;
    }
    EXPECT_GT(compared, 300 * 5);
}

// The fit's score of a bar against its gap d bins on is the gap's pair
// grey less the bar's, summed over the bands where both bins hold a
// pixel; a bar whose gap lies past the last bin scores nothing, and so do
// the eight places past the bins that the fit's blocks read. Over random
// pair greys (empty bins or none) and distances from none to past every
// bin, each score is the one worked out band by band here.
TEST(PostalFit, BarAgainstGapScoredOverTheBandsBothHold) {
    auto ctx = postalContext();
    const int32_t bins = postal_projectionBins();
    std::vector<int32_t> pair(static_cast<size_t>(3 * bins));
    std::vector<int32_t> out(static_cast<size_t>(bins + 8));
    std::mt19937 rng(6180);
    const int32_t fixed[] = {0, 1, 2,        3,        4,        5,        7,
                             8, 9, bins - 5, bins - 4, bins - 3, bins - 1, bins};
    int32_t nonZero = 0;
    for (int32_t c = 0; c < 60; ++c) {
        randomPairGreys(rng, c, pair);
        const int32_t d = c < 14 ? fixed[c] : static_cast<int32_t>(rng() % 64);
        ASSERT_EQ(postal_barGapScoresForTests(ctx.get(), pair.data(), d, out.data()), bins + 8);
        for (int32_t b = 0; b < bins + 8; ++b) {
            int32_t expected = 0;
            for (int32_t band = 0; b + d < bins && band < 3; ++band) {
                const int32_t bar = pair[static_cast<size_t>(band * bins + b)];
                const int32_t gap = pair[static_cast<size_t>(band * bins + b + d)];
                if (bar >= 0 && gap >= 0)
                    expected += gap - bar;
            }
            nonZero += expected != 0;
            ASSERT_EQ(out[static_cast<size_t>(b)], expected)
                << "case " << c << " d " << d << " bin " << b;
        }
    }
    EXPECT_GT(nonZero, 40 * 1000);
}

// The fit's finer search scores its phases a thirty-second of a pixel
// apart at once, each bar's score changed only where its bin or its gap's
// moves on. Those scores are the ones each phase gets on its own, over
// random projections: empty bins or none, both bin sizes, the seed in the
// middle or an eighth of the bins from an end (bars beyond the table at
// either end), pitches of 1 to 8 pixels and up to 84 bars either way.
TEST(PostalFit, FinePhasesScoredAtOnceAsEachOnItsOwn) {
    auto ctx = postalContext();
    const int32_t bins = postal_projectionBins();
    std::vector<int32_t> pair(static_cast<size_t>(3 * bins));
    std::mt19937 rng(1732);
    int32_t compared = 0;
    for (int32_t c = 0; c < 200; ++c) {
        randomPairGreys(rng, c, pair);
        const int32_t perPx = c % 2 == 0 ? 4 : 2;
        const int32_t origin = caseOrigin(c, bins);
        const int64_t pitch = 1024 + static_cast<int64_t>(rng() % (7 * 1024));
        const int64_t phase = static_cast<int64_t>(rng() % 4096) - 2048;
        const int32_t bars = static_cast<int32_t>(rng() % 85);
        int64_t atOnce[17], each[17];
        ASSERT_EQ(postal_fineFitScoresForTests(ctx.get(), pair.data(), perPx, origin, pitch, phase,
                                               bars, false, atOnce),
                  17);
        ASSERT_EQ(postal_fineFitScoresForTests(ctx.get(), pair.data(), perPx, origin, pitch, phase,
                                               bars, true, each),
                  17);
        for (int32_t j = 0; j < 17; ++j, ++compared)
            ASSERT_EQ(atOnce[j], each[j]) << "case " << c << " pitch " << pitch << " perPx "
                                          << perPx << " origin " << origin << " phase " << j;
    }
    EXPECT_EQ(compared, 200 * 17);
}

// A projection of bars `pitch` apart (Q10 pixels; the pitch drifting by
// `drift` thousandths every 16 pixels, as on a cylinder), their parts
// missing at random in each band, with noise and a bin in `emptyIn4` of
// four left empty. Whole numbers only: the same bars on every build.
void projectRandomBars(std::mt19937 &rng, int32_t bins, int32_t perPx, int32_t origin,
                       int64_t pitch, int64_t drift, uint32_t emptyIn4, std::vector<int32_t> &sum,
                       std::vector<int32_t> &count) {
    std::vector<uint32_t> missing(512);
    for (uint32_t &m : missing)
        m = rng() % 8;
    for (int32_t band = 0; band < 3; ++band)
        for (int32_t i = 0; i < bins; ++i) {
            const int64_t u = int64_t{i - origin} * 1024 / perPx;
            const int64_t local = pitch + pitch * drift * u / (16 * 1000 * 1024);
            const int64_t at = u * 1024 / local + 512 * 1024; // Q10 bars, never negative
            const size_t bar = static_cast<size_t>(at / 1024) % 512;
            const bool dark = at % 1024 < 512 && (missing[bar] & (1u << band)) == 0;
            const uint32_t empty = rng() % 4;
            const int32_t n = empty < emptyIn4 ? 0 : 1 + static_cast<int32_t>(rng() % 3);
            const int32_t noise = static_cast<int32_t>(rng() % 31) - 15;
            const size_t k = static_cast<size_t>(band * bins + i);
            count[k] = n;
            sum[k] = n * ((dark ? 50 : 210) + noise);
        }
}

// Each bar's middle tracked from the seed at the local pitch, over random
// projections of bars (even or drifting, both bin sizes, empty bins or
// none, the seed in the middle or an eighth of the bins from an end):
// the middles and the seed's fit hash to those of the plain tracking
// (every band's darkest and lightest bins laid one band at a time).
TEST(PostalFit, BarMiddlesTrackedAsBefore) {
    auto ctx = postalContext();
    const int32_t bins = postal_projectionBins();
    std::vector<int32_t> sum(static_cast<size_t>(3 * bins)), count(sum.size());
    std::mt19937 rng(3141);
    uint64_t hash = 1469598103934665603u;
    auto mix = [&](int64_t v) {
        for (int32_t b = 0; b < 8; ++b) {
            hash ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            hash *= 1099511628211u;
        }
    };
    constexpr int32_t kBars = 95;
    for (int32_t c = 0; c < 60; ++c) {
        const int32_t perPx = c % 2 == 0 ? 4 : 2;
        const int32_t origin = caseOrigin(c, bins);
        const int64_t pitch = 2560 + static_cast<int64_t>(rng() % 4096);
        const int64_t drift = c % 3 == 0 ? 0 : 2;
        projectRandomBars(rng, bins, perPx, origin, pitch, drift, (c / 6) % 4, sum, count);
        const int64_t phase = static_cast<int64_t>(rng() % 512) - 256;
        const int64_t fitted = pitch + phase / 4;
        int64_t seed[2] = {0, 0};
        for (const bool centre : {false, true}) {
            int64_t out[2 * kBars + 1];
            ASSERT_EQ(postal_trackMiddlesForTests(ctx.get(), sum.data(), count.data(), perPx,
                                                  origin, fitted, phase, centre, kBars, seed, out),
                      2 * kBars + 1);
            mix(seed[0]);
            mix(seed[1]);
            for (const int64_t m : out)
                mix(m);
        }
    }
    // The hash of the middles tracked with each band's bins laid apart.
    EXPECT_EQ(hash, 14082895025439428336u);
}

// The whole fit of pitch and phase, coarse and fine, over random
// projections of bars (even or drifting, both bin sizes, empty bins or
// none, the seed in the middle or an eighth of the bins from an end, near
// twice the bar width and over the wide range): the fits hash to those of
// the fit that laid its bar and gap scores on two rows only, laying a row
// afresh whenever a pitch asked for a distance it no longer held.
TEST(PostalFit, PitchAndPhaseFittedAsBefore) {
    auto ctx = postalContext();
    const int32_t bins = postal_projectionBins();
    std::vector<int32_t> sum(static_cast<size_t>(3 * bins)), count(sum.size()), pair(sum.size());
    std::mt19937 rng(1414);
    uint64_t hash = 1469598103934665603u;
    auto mix = [&](int64_t v) {
        for (int32_t b = 0; b < 8; ++b) {
            hash ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            hash *= 1099511628211u;
        }
    };
    for (int32_t c = 0; c < 48; ++c) {
        const int32_t perPx = c % 2 == 0 ? 4 : 2;
        const int32_t origin = caseOrigin(c, bins);
        const int32_t barWidth10 = 8 + static_cast<int32_t>(rng() % 23);
        const int64_t spread = static_cast<int64_t>(rng() % 61);
        const int64_t pitch = int64_t{barWidth10} * 2048 / 10 * (70 + spread) / 100;
        const int64_t drift = c % 3 == 0 ? 0 : 2;
        projectRandomBars(rng, bins, perPx, origin, pitch, drift, (c / 6) % 4, sum, count);
        for (int32_t band = 0; band < 3; ++band)
            for (int32_t i = 0; i < bins; ++i) {
                const size_t k = static_cast<size_t>(band * bins + i);
                const bool last = i + 1 == bins;
                const int32_t n = count[k] + (last ? 0 : count[k + 1]);
                pair[k] = n == 0 ? -1 : (sum[k] + (last ? 0 : sum[k + 1])) / n;
            }
        for (const bool wide : {false, true}) {
            int64_t fitted = 0, phase = 0;
            ASSERT_EQ(postal_fitPitchForTests(ctx.get(), pair.data(), perPx, origin, barWidth10,
                                              wide, &fitted, &phase),
                      1);
            mix(fitted);
            mix(phase);
        }
    }
    // The hash of the fits with the bar and gap scores on two rows.
    EXPECT_EQ(hash, 12342690726838080648u);
}

// Each pixel of the bars' neighbourhood summed into its band and bin
// across the bars, over random images (noise over dark bars of random
// widths and pitches, either polarity) and seed bars of random length
// along directions of every octant, both band layouts and both ways of
// placing the seed's ends: the projections and their faint tests hash to
// those of the projection that placed every pixel in its band on its own.
TEST(PostalFit, ProjectionAlongTheBarsAsBefore) {
    constexpr int32_t kW = 160, kH = 120;
    const UnitVector dirs[] = {{1024, 0},    {1020, 89},  {985, 280},  {887, 512},
                               {724, 724},   {0, 1024},   {-280, 985}, {-1024, 0},
                               {-724, -724}, {89, -1020}, {512, -887}, {1009, -178}};
    auto ctx = postalContext();
    const size_t n = static_cast<size_t>(3 * postal_projectionBins());
    std::vector<int32_t> sum(n), count(n), pair(n);
    std::mt19937 rng(1618);
    uint64_t hash = 1469598103934665603u;
    auto mix = [&](int64_t v) {
        for (int32_t b = 0; b < 8; ++b) {
            hash ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            hash *= 1099511628211u;
        }
    };
    int32_t projected = 0;
    for (int32_t c = 0; c < 96; ++c) {
        const UnitVector dir = dirs[c % 12];
        const int32_t pitch = 3 + static_cast<int32_t>(rng() % 6);
        const int32_t width = 1 + static_cast<int32_t>(rng() % 3);
        std::vector<uint8_t> pixels(static_cast<size_t>(kW * kH));
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                // Across the bars (Q10 pixels from the image's middle).
                const int64_t u = int64_t{x - kW / 2} * dir.x + int64_t{y - kH / 2} * dir.y;
                const int64_t at = (u + 1024 * 1024) / 1024 % pitch;
                const int32_t noise = static_cast<int32_t>(rng() % 41) - 20;
                pixels[static_cast<size_t>(y * kW + x)] =
                    static_cast<uint8_t>((at < width ? 60 : 200) + noise);
            }
        describeImage(ctx.get(), pixels, kW, kH);
        ctx->linear.polarity = c % 5 == 0 ? -1 : 1;
        const int32_t length = 4 + static_cast<int32_t>(rng() % 24);
        const int32_t ax = 50 + static_cast<int32_t>(rng() % 60);
        const int32_t ay = 35 + static_cast<int32_t>(rng() % 50);
        const int32_t A[2] = {ax, ay};
        const int32_t B[2] = {ax - dir.y * length / 1024, ay + dir.x * length / 1024};
        const int32_t reach = 8 + static_cast<int32_t>(rng() % 100);
        for (const bool clear : {false, true})
            for (const bool fineEnds : {false, true}) {
                int32_t faint = 0;
                const int32_t r =
                    postal_projectForTests(ctx.get(), A, B, dir, reach, clear, fineEnds, sum.data(),
                                           count.data(), pair.data(), &faint);
                ASSERT_GE(r, 0);
                mix(r);
                if (r == 0)
                    continue;
                ++projected;
                mix(faint);
                for (size_t i = 0; i < n; ++i) {
                    mix(sum[i]);
                    mix(count[i]);
                    mix(pair[i]);
                }
            }
    }
    EXPECT_GT(projected, 200);
    // The hash of the projections that placed every pixel in its band.
    EXPECT_EQ(hash, 2727650933338564483u);
}

// A bar walked from two points on its leading edge to both its ends, over
// random images (noise over dark bars of random widths, pitches and
// lengths, some crossing the image, turned to every octant, either
// polarity) and random seeds on and off the bars, with each choice of the
// walk (light sample, fine length, a height to stop above or none): the
// ends and lengths hash to those of the walk that placed every sample
// along the bar and across it afresh.
TEST(PostalFit, BarWalkedAsBefore) {
    constexpr int32_t kW = 160, kH = 120;
    const UnitVector dirs[] = {{1024, 0},    {1020, 89},  {985, 280},  {887, 512},
                               {724, 724},   {0, 1024},   {-280, 985}, {-1024, 0},
                               {-724, -724}, {89, -1020}, {512, -887}, {1009, -178}};
    auto ctx = postalContext();
    std::mt19937 rng(1414);
    uint64_t hash = 1469598103934665603u;
    auto mix = [&](int64_t v) {
        for (int32_t b = 0; b < 8; ++b) {
            hash ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            hash *= 1099511628211u;
        }
    };
    int32_t walked = 0, stopped = 0;
    for (int32_t c = 0; c < 120; ++c) {
        const UnitVector dir = dirs[c % 12];
        const int32_t pitch = 3 + static_cast<int32_t>(rng() % 6);
        const int32_t width = 1 + static_cast<int32_t>(rng() % 3);
        // Each bar's ends along the bar (pixels from the image's middle);
        // one bar in four crosses the image.
        int32_t lo[64], hi[64];
        for (int32_t k = 0; k < 64; ++k) {
            const uint32_t kind = rng() % 4;
            const int32_t from = -static_cast<int32_t>(rng() % 40);
            const int32_t to = static_cast<int32_t>(rng() % 40);
            lo[k] = kind == 0 ? -1000 : from;
            hi[k] = kind == 0 ? 1000 : to;
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(kW * kH));
        for (int32_t y = 0; y < kH; ++y)
            for (int32_t x = 0; x < kW; ++x) {
                // Across and along the bars (Q10 pixels from the middle).
                const int64_t u = int64_t{x - kW / 2} * dir.x + int64_t{y - kH / 2} * dir.y;
                const int64_t v = -int64_t{x - kW / 2} * dir.y + int64_t{y - kH / 2} * dir.x;
                const int64_t at = (u + 256 * 1024 * pitch) / 1024;
                const int32_t k = static_cast<int32_t>(at / pitch % 64);
                const bool dark =
                    at % pitch < width && v >= int64_t{lo[k]} * 1024 && v <= int64_t{hi[k]} * 1024;
                const int32_t noise = static_cast<int32_t>(rng() % 41) - 20;
                pixels[static_cast<size_t>(y * kW + x)] =
                    static_cast<uint8_t>((dark ? 60 : 200) + noise);
            }
        describeImage(ctx.get(), pixels, kW, kH);
        ctx->linear.polarity = c % 5 == 0 ? -1 : 1;
        for (int32_t s = 0; s < 8; ++s) {
            // Two points a few pixels apart along a bar's leading edge (or
            // a little off it), Q10.
            const int32_t bar = static_cast<int32_t>(rng() % 16) - 8;
            const int32_t off = static_cast<int32_t>(rng() % 1024) - 512;
            const int32_t along0 = static_cast<int32_t>(rng() % 12) - 6;
            const int32_t apart = 1 + static_cast<int32_t>(rng() % 6);
            const int64_t u = int64_t{bar} * pitch * 1024 + off;
            FixPoint seg[2];
            for (int32_t i = 0; i < 2; ++i) {
                const int64_t v = int64_t{along0 + i * apart} * 1024;
                seg[i] =
                    FixPoint{static_cast<int32_t>(kW / 2 * 1024 + (u * dir.x - v * dir.y) / 1024),
                             static_cast<int32_t>(kH / 2 * 1024 + (u * dir.y + v * dir.x) / 1024)};
            }
            const int32_t barWidth10 = width * 10 + static_cast<int32_t>(rng() % 7) - 3;
            const int32_t lightAt = s % 2 == 0 ? 12 : 15;
            const bool fineLength = s % 4 < 2;
            const int64_t tallerThan10 = s % 3 == 0 ? 0 : 40 + static_cast<int64_t>(rng() % 400);
            int32_t a[2] = {-1, -1}, b[2] = {-1, -1};
            const int32_t h = postal_walkBarEndsForTests(ctx.get(), seg, dir, barWidth10, lightAt,
                                                         fineLength, tallerThan10, a, b);
            mix(h);
            if (h <= 0)
                continue;
            ++walked;
            stopped += tallerThan10 > 0 && int64_t{h} * 100 > tallerThan10 * tallerThan10 ? 1 : 0;
            mix(a[0]);
            mix(a[1]);
            mix(b[0]);
            mix(b[1]);
        }
    }
    EXPECT_GT(walked, 300);
    EXPECT_GT(stopped, 30);
    // The hash of the walks that placed every sample afresh.
    EXPECT_EQ(hash, 4676672449754748179u);
}

// A straight bar four pixels wide down a tall image (columns 18 to 21,
// grey 40 on 220, or the same inverted and read with the inverted
// polarity), walked from its leading edge a quarter of a pixel below its
// lowest dark row: the walk goes up only, half a pixel a step, and every
// sample across the bar is as dark as the middle one. Up to the bar's top,
// to the image's edge, or to the walk's last step (2048 steps, 1024
// pixels: the length then is 1024 pixels to the sample, the longest a walk
// returns); the ends and the squared length between the last dark points
// reached follow from the rows alone.
TEST(PostalFit, StraightBarWalkedToItsTopTheEdgeOrTheLastStep) {
    constexpr int32_t kW = 40, kH = 1048;
    struct Case {
        int32_t top, bottom; // the bar's first and last dark rows
        int32_t aY;          // the upper end: the last point reached, rounded
        int32_t length2;     // squared, between the last points reached
    };
    const Case cases[] = {
        // The last step: 2048 half-pixel steps from 1040.25 reach 16.25,
        // 1024 pixels (the bar goes on to row 4).
        {4, 1040, 16, 1024 * 1024},
        // The top: the sample at 99.75 is 85, at 99.25 175 (threshold
        // 152, between the middle's 85 and the light 220): 940.5 pixels.
        {100, 1040, 100, 884540},
        // The image's edge: the sample at 0.75 lies off the image, the
        // last reached is 1.25, 499 pixels from 500.25.
        {0, 500, 1, 499 * 499},
    };
    auto ctx = postalContext();
    for (const Case &c : cases)
        for (const bool inverted : {false, true}) {
            std::vector<uint8_t> pixels(static_cast<size_t>(kW * kH));
            for (int32_t y = 0; y < kH; ++y)
                for (int32_t x = 0; x < kW; ++x) {
                    const bool dark = x >= 18 && x <= 21 && y >= c.top && y <= c.bottom;
                    const int32_t g = dark ? 40 : 220;
                    pixels[static_cast<size_t>(y * kW + x)] =
                        static_cast<uint8_t>(inverted ? 255 - g : g);
                }
            describeImage(ctx.get(), pixels, kW, kH);
            ctx->linear.polarity = inverted ? -1 : 1;
            const UnitVector dir{1024, 0};
            // On the leading edge, a pixel either way of the middle.
            const FixPoint seg[2] = {FixPoint{18 * 1024, (c.bottom - 1) * 1024 + 256},
                                     FixPoint{18 * 1024, (c.bottom + 1) * 1024 + 256}};
            for (const bool fineLength : {true, false}) {
                int32_t a[2] = {-1, -1}, b[2] = {-1, -1};
                const int32_t h =
                    postal_walkBarEndsForTests(ctx.get(), seg, dir, 40, 12, fineLength, 0, a, b);
                const std::string what = "top " + std::to_string(c.top) +
                                         (inverted ? " inverted" : "") +
                                         (fineLength ? " fine" : " whole");
                EXPECT_EQ(a[0], 20) << what;
                EXPECT_EQ(a[1], c.aY) << what;
                EXPECT_EQ(b[0], 20) << what;
                EXPECT_EQ(b[1], c.bottom) << what;
                // Whole: between the whole-pixel ends.
                const int32_t d = c.bottom - c.aY;
                EXPECT_EQ(h, fineLength ? c.length2 : d * d) << what;
            }
        }
}

// Bars long enough to cross the image, walked over images of many sizes:
// most walks run on to the image's edges (in any direction, from seeds
// near the middle or a few pixels from an edge), some stop once taller
// than a height asked about (near the bar's length or well short of it),
// the rest end where the bar ends. One image in eight has rows 33,000
// bytes apart (the samples one by one, not in lanes). The hash of the
// ends and lengths is the one of the walk that tested every step against
// the image's edges and the height.
TEST(PostalFit, LongBarsWalkedToTheEdgesAndHeightsAsBefore) {
    auto ctx = postalContext();
    std::mt19937 rng(2718);
    uint64_t hash = 1469598103934665603u;
    auto mix = [&](int64_t v) {
        for (int32_t b = 0; b < 8; ++b) {
            hash ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
            hash *= 1099511628211u;
        }
    };
    int32_t walked = 0, stopped = 0, edge = 0;
    for (int32_t c = 0; c < 96; ++c) {
        const int32_t w = 12 + static_cast<int32_t>(rng() % 250);
        const int32_t h = 12 + static_cast<int32_t>(rng() % 250);
        const int32_t lineDelta = c % 8 == 7 ? 33000 : w;
        // Across the bars at any angle.
        const int32_t dx = static_cast<int32_t>(rng() % 2049) - 1024;
        int32_t dy = 0;
        while ((dy + 1) * (dy + 1) + dx * dx <= 1024 * 1024)
            ++dy;
        const UnitVector dir{dx, rng() % 2 == 0 ? dy : -dy};
        const int32_t pitch = 3 + static_cast<int32_t>(rng() % 6);
        const int32_t width = 1 + static_cast<int32_t>(rng() % 3);
        // Each bar's ends along the bar (pixels from the image's middle):
        // three bars in four cross the image.
        int32_t lo[64], hi[64];
        for (int32_t k = 0; k < 64; ++k) {
            const uint32_t kind = rng() % 4;
            const int32_t from = -static_cast<int32_t>(rng() % 120);
            const int32_t to = static_cast<int32_t>(rng() % 120);
            lo[k] = kind != 0 ? -4000 : from;
            hi[k] = kind != 0 ? 4000 : to;
        }
        std::vector<uint8_t> pixels(static_cast<size_t>(lineDelta) * static_cast<size_t>(h));
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x) {
                const int64_t u = int64_t{x - w / 2} * dir.x + int64_t{y - h / 2} * dir.y;
                const int64_t v = -int64_t{x - w / 2} * dir.y + int64_t{y - h / 2} * dir.x;
                const int64_t at = (u + 256 * 1024 * pitch) / 1024;
                const int32_t k = static_cast<int32_t>(at / pitch % 64);
                const bool dark =
                    at % pitch < width && v >= int64_t{lo[k]} * 1024 && v <= int64_t{hi[k]} * 1024;
                const int32_t noise = static_cast<int32_t>(rng() % 31) - 15;
                pixels[static_cast<size_t>(y) * static_cast<size_t>(lineDelta) +
                       static_cast<size_t>(x)] = static_cast<uint8_t>((dark ? 60 : 200) + noise);
            }
        describeImage(ctx.get(), pixels.data(), w, h, lineDelta);
        ctx->linear.polarity = c % 5 == 0 ? -1 : 1;
        for (int32_t s = 0; s < 12; ++s) {
            // A point on a bar's leading edge (or a little off it), near
            // the middle, or a few pixels inside an edge of the image.
            const int32_t near = static_cast<int32_t>(rng() % 3);
            int32_t cx = w / 2, cy = h / 2;
            if (near == 1)
                cx = 2 + static_cast<int32_t>(rng() % 6);
            if (near == 2)
                cy = h - 3 - static_cast<int32_t>(rng() % 6);
            const int64_t ru = int64_t{cx - w / 2} * dir.x + int64_t{cy - h / 2} * dir.y;
            const int64_t rv = -int64_t{cx - w / 2} * dir.y + int64_t{cy - h / 2} * dir.x;
            const int64_t bar = ru / 1024 / pitch;
            const int32_t off = static_cast<int32_t>(rng() % 1024) - 512;
            const int64_t across = bar * pitch * 1024 + off;
            const int32_t apart = 1 + static_cast<int32_t>(rng() % 4);
            // One seed in three leans off the bar by up to half a pixel
            // from its first point to its second: the walk then runs
            // askew and re-centres across the bar often.
            const int32_t lean = s % 3 == 0 ? static_cast<int32_t>(rng() % 5) - 2 : 0;
            FixPoint seg[2];
            for (int32_t i = 0; i < 2; ++i) {
                const int64_t v = rv + int64_t{i * apart} * 1024;
                const int64_t u = across + int64_t{i * lean} * 256;
                seg[i] =
                    FixPoint{static_cast<int32_t>(w / 2 * 1024 + (u * dir.x - v * dir.y) / 1024),
                             static_cast<int32_t>(h / 2 * 1024 + (u * dir.y + v * dir.x) / 1024)};
            }
            const int32_t barWidth10 = width * 10 + static_cast<int32_t>(rng() % 7) - 3;
            const bool fineLength = s % 2 == 0;
            const uint32_t kind = rng() % 4;
            const int64_t tallerThan10 =
                kind == 0   ? 0
                : kind == 1 ? 30 + static_cast<int64_t>(rng() % 200)
                            : 10 * (w + h) / 2 + static_cast<int64_t>(rng() % 400) - 200;
            int32_t a[2] = {-1, -1}, b[2] = {-1, -1};
            const int32_t l2 = postal_walkBarEndsForTests(ctx.get(), seg, dir, barWidth10, 12,
                                                          fineLength, tallerThan10, a, b);
            mix(l2);
            if (l2 <= 0)
                continue;
            ++walked;
            stopped += tallerThan10 > 0 && int64_t{l2} * 100 > tallerThan10 * tallerThan10 ? 1 : 0;
            const int32_t ends[4] = {a[0], a[1], b[0], b[1]};
            for (int32_t i = 0; i < 4; ++i) {
                const int32_t side = i % 2 == 0 ? w : h;
                edge += ends[i] <= 2 || ends[i] >= side - 4 ? 1 : 0;
                mix(ends[i]);
            }
        }
    }
    EXPECT_GT(walked, 600);
    EXPECT_GT(stopped, 200);
    EXPECT_GT(edge, 700);
    EXPECT_EQ(hash, 10095021124853838584u);
}

} // namespace
