// Profile sampling: sampler counts, values, dim scaling and read-back.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <vector>

#include "frame/geometry.h"
#include "linear/profile.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

struct ProfileFixture : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    std::vector<uint8_t> img;
    int w = 40, h = 40;
    void SetUp() override {
        img.resize(static_cast<size_t>(w) * h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                img[y * w + x] = static_cast<uint8_t>(x * 5);
        describeImage(ctx.get(), img, w, h);
        ctx->linear.samplingStep = 1;
    }
    const int32_t *samples() const { return ctx->linear.profile.samples; }
};

} // namespace

TEST_F(ProfileFixture, HorizontalCountsAndValues) {
    EXPECT_EQ(sml1sa02(ctx.get(), 10, 20, 10, 20, 1), 0);
    ASSERT_EQ(sml1sa02(ctx.get(), 10, 20, 14, 20, 1), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(samples()[i], (10 + i) * 5);
    EXPECT_EQ(ctx->linear.profile.count, 4);
    // Right to left, and a column (constant along y).
    ASSERT_EQ(sml1sa02(ctx.get(), 14, 20, 10, 20, 1), 4);
    EXPECT_EQ(samples()[0], 70);
    EXPECT_EQ(samples()[3], 55);
    ASSERT_EQ(sml1sa02(ctx.get(), 12, 5, 12, 9, 1), 4);
    EXPECT_EQ(samples()[3], 60);
}

TEST_F(ProfileFixture, SamplingStepTwo) {
    ctx->linear.samplingStep = 2;
    ASSERT_EQ(sml1sa02(ctx.get(), 10, 20, 19, 20, 1), 4); // 9 pixels
    EXPECT_EQ(samples()[0], 50);
    EXPECT_EQ(samples()[1], 60);
    EXPECT_EQ(samples()[3], 80);
    // Oblique: length 9 gives (9 + 1) / 2 = 5 samples, length 10 also 5.
    EXPECT_EQ(sml1sa02(ctx.get(), 10, 10, 19, 11, 1), 5); // root(82) rounds to 9
    EXPECT_EQ(sml1sa02(ctx.get(), 10, 10, 16, 18, 1), 5);
    EXPECT_EQ(sml1sa02(ctx.get(), 10, 10, 17, 11, 1), 4); // length 7
}

TEST_F(ProfileFixture, MarginsByMethod) {
    EXPECT_EQ(sml1sa02(ctx.get(), 1, 20, 5, 20, 2), 0);
    EXPECT_EQ(sml1sa02(ctx.get(), 1, 20, 5, 20, 1), 4);
    EXPECT_EQ(sml1sa02(ctx.get(), 1, 20, 39, 20, 1), 0);
    EXPECT_EQ(sml1sa02(ctx.get(), 0, 20, 5, 20, 1), 0);
}

TEST(Profile, SmoothedUniformAndTooLong) {
    auto ctx = zeroedContext();
    for (int g : {0, 37, 255}) {
        std::vector<uint8_t> img(30 * 30, static_cast<uint8_t>(g));
        describeImage(ctx.get(), img, 30, 30);
        ctx->linear.samplingStep = 1;
        ASSERT_EQ(sml1sa02(ctx.get(), 3, 3, 20, 3, 2), 17);
        EXPECT_EQ(ctx->linear.profile.samples[5], g);
        ASSERT_EQ(sml1sa02(ctx.get(), 3, 3, 20, 15, 2), 21);
        EXPECT_EQ(ctx->linear.profile.samples[7], g);
    }
    std::vector<uint8_t> wide(2100 * 4, 9);
    describeImage(ctx.get(), wide, 2100, 4);
    ctx->linear.profile.samples[0] = 12345;
    EXPECT_EQ(sml1sa02(ctx.get(), 1, 1, 2060, 1, 1), -3);
    EXPECT_EQ(ctx->linear.profile.samples[0], 12345); // nothing written
    EXPECT_EQ(sml1sa02(ctx.get(), 1, 1, 2049, 1, 1), 2048);
}

TEST(Profile, DimProfileScaling) {
    auto ctx = zeroedContext();
    ctx->linear.samplingStep = 1;
    ctx->linear.charWidthEstimate = 100;
    struct Case {
        int grey, factor, dim;
    } cases[] = {{40, 4, 1}, {128, 1, 0}, {20, 8, 1}, {100, 2, 1}};
    for (const auto &c : cases) {
        std::vector<uint8_t> img(30 * 30, static_cast<uint8_t>(c.grey));
        describeImage(ctx.get(), img, 30, 30);
        ASSERT_EQ(sml1sa02(ctx.get(), 3, 3, 10, 3, 1), 7);
        EXPECT_EQ(ctx->linear.profile.samples[2], c.grey * c.factor) << c.grey;
        EXPECT_EQ(ctx->linear.profileMax, c.grey * c.factor);
        EXPECT_EQ(ctx->linear.dimProfile, c.dim);
    }
    // No scaling without a character width estimate.
    ctx->linear.charWidthEstimate = 0;
    std::vector<uint8_t> img(30 * 30, 40);
    describeImage(ctx.get(), img, 30, 30);
    sml1sa02(ctx.get(), 3, 3, 10, 3, 1);
    EXPECT_EQ(ctx->linear.profile.samples[2], 40);
}

TEST(Profile, FixPointSampler) {
    auto ctx = zeroedContext();
    std::vector<uint8_t> img(30 * 30, 30);
    describeImage(ctx.get(), img, 30, 30);
    ctx->linear.samplingStep = 1;
    ctx->linear.polarity = -1;
    int32_t mx = -1, mn = -1;
    ASSERT_EQ(sml1sb00(ctx.get(), 5 * 1024, 5 * 1024, 15 * 1024, 5 * 1024, &mx, &mn), 10);
    EXPECT_EQ(ctx->linear.profile.samples[0], 225);
    EXPECT_EQ(mx, 225);
    EXPECT_EQ(mn, 225);
    EXPECT_EQ(ctx->linear.profileMax, 225);
    ctx->linear.samplingStep = 0;
    EXPECT_EQ(sml1sb00(ctx.get(), 5 * 1024, 5 * 1024, 15 * 1024, 5 * 1024, &mx, &mn), 20);
    ctx->linear.samplingStep = 2;
    EXPECT_EQ(sml1sb00(ctx.get(), 5 * 1024, 5 * 1024, 15 * 1024, 5 * 1024, &mx, &mn), 5);
    // Zero length: outputs untouched.
    mx = mn = 77;
    EXPECT_EQ(sml1sb00(ctx.get(), 5000, 5000, 5000, 5000, &mx, &mn), 0);
    EXPECT_EQ(mx, 77);
    EXPECT_EQ(sml1sb00(ctx.get(), 100, 5000, 5000, 5000, &mx, &mn), -1);
    EXPECT_EQ(sml1sb00(ctx.get(), 5000, 5000, 29 * 1024, 5000, &mx, &mn), -1);
}

TEST(Profile, GetIntensityStaysInsideTheBuffer) {
    auto ctx = zeroedContext();
    int32_t *s = ctx->linear.profile.samples;
    s[12] = 100;
    s[13] = 110;
    EXPECT_EQ(getIntensity(ctx.get(), 125), 105);
    EXPECT_EQ(getIntensity(ctx.get(), 120), 100);
    s[14] = 90;
    EXPECT_EQ(getIntensity(ctx.get(), 137), 110 - 14); // 7 * (-20) / 10 truncates to -14
    // A full profile: positions at and past its end read the last sample.
    for (int i = 0; i < kProfileSamples; ++i)
        s[i] = i & 255;
    ctx->linear.profile.count = kProfileSamples;
    EXPECT_EQ(getIntensity(ctx.get(), 20475), 2047 & 255);
    EXPECT_EQ(getIntensity(ctx.get(), 20470), 2047 & 255);
    EXPECT_EQ(getIntensity(ctx.get(), 99999), 2047 & 255);
    EXPECT_EQ(getIntensity(ctx.get(), -5), 0);
}

TEST(Profile, ExtremumPosition) {
    const int32_t plateau[] = {3, 7, 7, 7, 2};
    EXPECT_EQ(sml1cm00(plateau, 1, 5), 20);
    const int32_t peak[] = {2, 8, 6};
    EXPECT_EQ(sml1cm00(peak, 1, 3), 12);
    const int32_t valley[] = {9, 1, 5};
    EXPECT_EQ(sml1cm00(valley, 1, 3), 10 + 5 * (5 - 9) / (2 - 9 - 5)); // 10 + (-20 / -12) = 11
    // A plateau that runs to the end of the array stops there.
    const int32_t tail[] = {1, 4, 4, 4};
    EXPECT_EQ(sml1cm00(tail, 1, 4), 20);
}

TEST(Profile, StartAndFirstCharacterWidths) {
    auto ctx = zeroedContext();
    int32_t edges[512];
    for (int i = 0; i < 512; ++i)
        edges[i] = i * 10 + i * i;
    struct Case {
        int id, g, n;
    } cases[] = {{1, 4, 10}, {5, 3, 4}, {8, 6, 10}, {17, 2, 8}, {0, 0, 10}, {3, 0, 6}};
    for (const auto &c : cases) {
        ctx->linear.locatorId = c.id;
        sml1cm01(ctx.get(), edges);
        EXPECT_EQ(ctx->linear.startPatternWidth, edges[c.g] - edges[0]) << c.id;
        EXPECT_EQ(ctx->linear.firstCharWidth, edges[c.g + c.n] - edges[c.g]) << c.id;
    }
}

TEST(Profile, ClampAndMinMax) {
    int32_t a[2] = {0, 100}, b[2] = {50, -3};
    sml1es00(a, b, 40, 30);
    EXPECT_EQ(a[0], 2);
    EXPECT_EQ(a[1], 27);
    EXPECT_EQ(b[0], 37);
    EXPECT_EQ(b[1], 2);
    const int32_t v[] = {5, -2, 9, 3};
    int32_t lo = 0, hi = 0;
    sml1gt01(&lo, &hi, v, 4);
    EXPECT_EQ(lo, -2);
    EXPECT_EQ(hi, 9);
    sml1gt01(&lo, &hi, v, 1);
    EXPECT_EQ(lo, 5);
    EXPECT_EQ(hi, 5);
}

namespace {

// The bilinear grey at the Q10 point (x, y) of a w x h image, worked out
// plainly: points past the last row or column take its far pixel, points
// before the first its first.
int32_t plainBilinear(const std::vector<uint8_t> &img, int32_t w, int32_t h, int32_t x, int32_t y) {
    int32_t ix = x >> 10, iy = y >> 10, fx = x & 1023, fy = y & 1023;
    if (ix < 0)
        ix = 0, fx = 0;
    if (iy < 0)
        iy = 0, fy = 0;
    if (ix > w - 2)
        ix = w - 2, fx = 1023;
    if (iy > h - 2)
        iy = h - 2, fy = 1023;
    const uint8_t *q = &img[static_cast<size_t>(iy) * w + ix];
    const int32_t top = (1024 - fx) * q[0] + fx * q[1];
    const int32_t bottom = (1024 - fx) * q[w] + fx * q[w + 1];
    return ((1024 - fy) * top + fy * bottom) >> 20;
}

// A sampler's line worked out plainly: its sample count and step (Q10) at
// a sampling step (0 half a pixel, 1 one, 2 two pixels a sample), and each
// sample's bilinear grey XORed with `invert`, with the largest of them (at
// least 0), the smallest (at most 255) and their sum.
struct PlainLine {
    int32_t count = 0;
    UnitVector u{};
    std::vector<int32_t> values;
    int32_t max = 0, min = 255;
    int64_t sum = 0;
};

// The values of `line`'s samples from the Q10 point (x0, y0).
void plainValues(const std::vector<uint8_t> &img, int32_t w, int32_t h, int32_t x0, int32_t y0,
                 int32_t invert, PlainLine *line) {
    for (int32_t i = 0; i < line->count; ++i) {
        const int32_t v = plainBilinear(img, w, h, x0 + i * line->u.x, y0 + i * line->u.y) ^ invert;
        line->values.push_back(v);
        line->max = std::max(line->max, v);
        line->min = std::min(line->min, v);
        line->sum += v;
    }
}

// The pixel sampler's line between the whole pixels (x0, y0) and (x1, y1):
// a pixel a sample, or two at sampling step 2.
PlainLine plainPixelLine(const std::vector<uint8_t> &img, int32_t w, int32_t h, int32_t x0,
                         int32_t y0, int32_t x1, int32_t y1, int32_t step, int32_t invert) {
    PlainLine line;
    line.count = fxmtgt00(&line.u, x0, y0, x1, y1);
    if (step == 2)
        line.u.x *= 2, line.u.y *= 2, line.count = (line.count + 1) / 2;
    plainValues(img, w, h, x0 * 1024, y0 * 1024, invert, &line);
    return line;
}

// The FixPoint sampler's line between the Q10 points (x0, y0) and (x1, y1).
PlainLine plainFixLine(const std::vector<uint8_t> &img, int32_t w, int32_t h, int32_t x0,
                       int32_t y0, int32_t x1, int32_t y1, int32_t step, int32_t invert) {
    PlainLine line;
    line.count = fxmtgt01(&line.u, x0, y0, x1, y1, 6) >> 4;
    if (step == 0)
        line.count *= 2, line.u.x /= 2, line.u.y /= 2;
    else if (step == 2)
        line.u.x *= 2, line.u.y *= 2, line.count = (line.count + 1) / 2;
    plainValues(img, w, h, x0, y0, invert, &line);
    return line;
}

} // namespace

// Slanted lines sample the bilinear grey of each point, indices kept inside
// the image, with the polarity turned where asked: the pixel sampler from
// whole-pixel ends (one and two pixels a step) and the FixPoint sampler
// (half, one and two pixels a step), on lines well inside the image and on
// lines running along its last row and column; the summing sampler adds up
// the FixPoint sampler's values.
TEST(Profile, SlantedLinesAreThePlainBilinearValues) {
    auto ctx = zeroedContext();
    const int w = 64, h = 48;
    const std::vector<uint8_t> img = randomPixels(w, h, 4242u);
    describeImage(ctx.get(), img, w, h);
    struct Line {
        int32_t x0, y0, x1, y1;
    };
    // Pixels; the FixPoint sampler takes them times 1024 plus 300.
    const Line lines[] = {{3, 4, 50, 30},  {60, 5, 7, 40},  {10, 44, 40, 2},
                          {2, 46, 61, 45}, {61, 2, 62, 45}, {5, 45, 62, 44}};
    for (const Line &l : lines)
        for (int32_t polarity : {1, -1})
            for (int32_t step : {0, 1, 2}) {
                ctx->linear.polarity = polarity;
                ctx->linear.samplingStep = step;
                ctx->linear.charWidthEstimate = 0;
                const int32_t invert = polarity == -1 ? 255 : 0;
                if (step > 0) {
                    const PlainLine want =
                        plainPixelLine(img, w, h, l.x0, l.y0, l.x1, l.y1, step, invert);
                    const int32_t n = sml1sa02(ctx.get(), l.x0, l.y0, l.x1, l.y1, 1);
                    ASSERT_EQ(n, want.count);
                    for (int32_t i = 0; i < n; ++i)
                        EXPECT_EQ(ctx->linear.profile.samples[i], want.values[i])
                            << l.x0 << " " << l.y0 << " " << step << " " << i;
                    EXPECT_EQ(ctx->linear.profileMax, want.max);
                }
                const int32_t fx0 = l.x0 * 1024 + 300, fy0 = l.y0 * 1024 + 300;
                const int32_t fx1 = l.x1 * 1024 + 300, fy1 = l.y1 * 1024 + 300;
                const PlainLine want = plainFixLine(img, w, h, fx0, fy0, fx1, fy1, step, invert);
                int32_t mx = -1, mn = -1;
                const int32_t n = sml1sb00(ctx.get(), fx0, fy0, fx1, fy1, &mx, &mn);
                // The summing sampler takes the same samples and adds them
                // to what the caller has summed so far.
                int64_t sum = 7;
                EXPECT_EQ(sampleLineSum(ctx.get(), fx0, fy0, fx1, fy1, &sum), n);
                if (l.x1 > w - 2 || l.y1 > h - 2 || l.x0 > w - 2 || l.y0 > h - 2) {
                    EXPECT_EQ(n, -1); // the FixPoint ends round outside the margin
                    EXPECT_EQ(sum, 7);
                    continue;
                }
                ASSERT_EQ(n, want.count);
                for (int32_t i = 0; i < n; ++i)
                    EXPECT_EQ(ctx->linear.profile.samples[i], want.values[i])
                        << fx0 << " " << step << " " << i;
                EXPECT_EQ(mx, want.max);
                EXPECT_EQ(mn, want.min);
                EXPECT_EQ(sum, 7 + want.sum);
            }
}

// The mean-of-lines samplers and the MicroPDF417 probe's means share one
// sharpening of line sums: over random sums (some outside what the lines
// can add up to), line counts, spans, polarities and lengths it must give
// what the plain formula gives from the untouched sums, with the profile's
// count and maximum and the largest and smallest values.
TEST(Profile, SharpenedLineSumsAreThePlainFormula) {
    auto ctx = zeroedContext();
    LinearState &lin = ctx->linear;
    std::mt19937 rng(20261218);
    int checked = 0;
    for (int c = 0; c < 3000; ++c) {
        const int32_t lines = 1 + 2 * static_cast<int32_t>(rng() % 5);
        const int32_t span = 1 + static_cast<int32_t>(rng() % 4);
        const int32_t count = static_cast<int32_t>(rng() % 300);
        lin.polarity = (rng() & 1) != 0 ? 1 : -1;
        const int32_t top = 255 * lines + 1;
        std::vector<int32_t> sums(static_cast<size_t>(count));
        for (int32_t &v : sums) {
            const int32_t base = static_cast<int32_t>(rng() % static_cast<uint32_t>(top));
            const bool wild = rng() % 50 == 0;
            v = wild ? base * 3 - top : base;
        }
        std::vector<int32_t> want(sums.size());
        int32_t wantHi = 0, wantLo = 255;
        for (int32_t i = 0; i < count; ++i) {
            int32_t v = sums[i];
            if (i >= span && i + span < count)
                v = (6 * sums[i] - sums[i - span] - sums[i + span]) / 4;
            v /= lines;
            v = std::min<int32_t>(255, std::max<int32_t>(0, v));
            if (lin.polarity == -1)
                v = 255 - v;
            want[i] = v;
            wantHi = std::max(wantHi, v);
            wantLo = std::min(wantLo, v);
        }
        std::copy(sums.begin(), sums.end(), lin.profile.samples);
        lin.profile.samples[count] = -77; // past the end: untouched
        int32_t hi = -1, lo = -1;
        linear_sharpenLineSums(lin, count, lines, span, &hi, &lo);
        const std::vector<int32_t> got(lin.profile.samples, lin.profile.samples + count);
        ASSERT_EQ(got, want) << "case " << c;
        EXPECT_EQ(lin.profile.samples[count], -77) << "case " << c;
        EXPECT_EQ(lin.profile.count, count) << "case " << c;
        EXPECT_EQ(lin.profileMax, wantHi) << "case " << c;
        EXPECT_EQ(hi, wantHi) << "case " << c;
        EXPECT_EQ(lo, wantLo) << "case " << c;
        ++checked;
    }
    EXPECT_EQ(checked, 3000);
}

// The summing sampler against the plain bilinear sum over many random lines
// (inside the image, along its last rows and columns, and with ends outside
// the margin), both polarities and all three sampling steps; a line summed
// with the step kept from a parallel line of the same extent, and with a
// kept step of another sampling step or extent, sums the same.
TEST(Profile, LineSumsAreThePlainBilinearSumsOnRandomLines) {
    auto ctx = zeroedContext();
    const int32_t w = 64, h = 48;
    const std::vector<uint8_t> img = randomPixels(w, h, 977u);
    describeImage(ctx.get(), img, w, h);
    auto inMargin = [&](int32_t x, int32_t y) {
        const int32_t px = (x + 512) >> 10, py = (y + 512) >> 10;
        return px >= 1 && px < w - 1 && py >= 1 && py < h - 1;
    };
    // The count the sampler returns and the sum it adds.
    auto expected = [&](int32_t x0, int32_t y0, int32_t x1, int32_t y1, int64_t *sum) {
        if (!inMargin(x0, y0) || !inMargin(x1, y1))
            return -1;
        const int32_t invert = ctx->linear.polarity == -1 ? 255 : 0;
        const PlainLine want =
            plainFixLine(img, w, h, x0, y0, x1, y1, ctx->linear.samplingStep, invert);
        if (want.count > kProfileSamples)
            return -3;
        *sum += want.sum;
        return want.count;
    };
    std::mt19937 rng(31u);
    auto draw = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    int32_t sampled = 0, refused = 0;
    LineSumStep kept{};
    for (int32_t trial = 0; trial < 3000; ++trial) {
        const int32_t x0 = draw(0, (w + 1) * 1024);
        const int32_t y0 = draw(0, (h + 1) * 1024);
        const int32_t dx = draw(-50 * 1024, 50 * 1024);
        const int32_t dy = draw(-40 * 1024, 40 * 1024);
        const int32_t shiftX = draw(-4096, 4096);
        const int32_t shiftY = draw(-4096, 4096);
        const int32_t step = draw(0, 2);
        const int32_t polarity = draw(0, 1) == 0 ? 1 : -1;
        ctx->linear.samplingStep = step;
        ctx->linear.polarity = polarity;
        // The first line measures its step into `memo`, the parallel one
        // takes it over; `kept` carries a step from the trial before.
        LineSumStep memo{};
        const int32_t lines[2][4] = {
            {x0, y0, x0 + dx, y0 + dy},
            {x0 + shiftX, y0 + shiftY, x0 + shiftX + dx, y0 + shiftY + dy}};
        for (const auto &l : lines) {
            int64_t want = 11;
            const int32_t n = expected(l[0], l[1], l[2], l[3], &want);
            int64_t plainSum = 11, memoSum = 11, keptSum = 11;
            EXPECT_EQ(sampleLineSum(ctx.get(), l[0], l[1], l[2], l[3], &plainSum), n);
            EXPECT_EQ(sampleLineSum(ctx.get(), l[0], l[1], l[2], l[3], &memoSum, &memo), n);
            EXPECT_EQ(sampleLineSum(ctx.get(), l[0], l[1], l[2], l[3], &keptSum, &kept), n);
            EXPECT_EQ(plainSum, want) << trial;
            EXPECT_EQ(memoSum, want) << trial;
            EXPECT_EQ(keptSum, want) << trial;
            if (n > 0)
                ++sampled;
            else
                ++refused;
        }
        // The step kept at one sampling step is not taken at another.
        ctx->linear.samplingStep = (step + 1) % 3;
        int64_t want = 5, got = 5;
        const int32_t n = expected(x0, y0, x0 + dx, y0 + dy, &want);
        EXPECT_EQ(sampleLineSum(ctx.get(), x0, y0, x0 + dx, y0 + dy, &got, &memo), n);
        EXPECT_EQ(got, want) << trial;
    }
    // Both kinds of line were met often.
    EXPECT_GT(sampled, 1000);
    EXPECT_GT(refused, 1000);
}

// The line samplers take long lines inside the image four samples at a time:
// over random lines of every count from 1 to past 70 samples (turned, along
// a row or column, inside the image and along its borders; all three
// sampling steps, both polarities) each sample, the largest and smallest
// value, the sum and the sharpened means of up to nine lines must be what
// the plain bilinear formula gives sample by sample.
TEST(Profile, LineSamplersMatchThePlainFormulaAtEveryLength) {
    auto ctx = zeroedContext();
    LinearState &lin = ctx->linear;
    const int32_t w = 97, h = 83;
    const std::vector<uint8_t> noise = randomPixels(w, h, 5150u);
    std::vector<uint8_t> img = noise;
    describeImage(ctx.get(), img, w, h);
    std::mt19937 rng(77031u);
    auto draw = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    std::vector<int32_t> seenPixel(80, 0), seenFix(80, 0), seenMeans(80, 0);
    for (int32_t trial = 0; trial < 10000; ++trial) {
        // The full grey range first, then an image brighter than 249 and
        // one darker than 6, where every value of a line lies near the
        // largest or the smallest a sample can take.
        if (trial == 6000 || trial == 8000) {
            for (size_t i = 0; i < img.size(); ++i)
                img[i] = static_cast<uint8_t>((trial == 6000 ? 250 : 0) + noise[i] % 6);
            describeImage(ctx.get(), img, w, h);
        }
        const int32_t step = draw(0, 2);
        lin.samplingStep = step;
        lin.polarity = draw(0, 1) == 0 ? 1 : -1;
        lin.charWidthEstimate = 0;
        const int32_t invert = lin.polarity == -1 ? 255 : 0;
        const int32_t kind = draw(0, 3); // 0 along a row, 1 along a column, else turned
        const int32_t length = draw(1, 80);
        const int32_t angle = draw(0, 359);
        const double rad = angle * 3.14159265358979 / 180.0;
        int32_t ex = static_cast<int32_t>(std::lround(length * std::cos(rad) * 1024));
        int32_t ey = static_cast<int32_t>(std::lround(length * std::sin(rad) * 1024));
        if (kind == 0)
            ey = 0, ex = (angle < 180 ? 1 : -1) * length * 1024;
        else if (kind == 1)
            ex = 0, ey = (angle < 180 ? 1 : -1) * length * 1024;
        // Starts anywhere in the image, often right at its borders.
        const int32_t near = draw(0, 2);
        int32_t x0 = draw(0, (w - 1) * 1024), y0 = draw(0, (h - 1) * 1024);
        if (near == 1)
            x0 = draw(0, 1) == 0 ? draw(1024, 2048) : draw((w - 3) * 1024, (w - 2) * 1024);
        else if (near == 2)
            y0 = draw(0, 1) == 0 ? draw(1024, 2048) : draw((h - 3) * 1024, (h - 2) * 1024);
        if (kind == 0)
            x0 = (ex > 0 ? draw(1, 8) : draw(w - 9, w - 2)) * 1024 + draw(0, 1023);

        // The pixel sampler, from whole-pixel ends.
        const int32_t px0 = x0 >> 10, py0 = y0 >> 10;
        const int32_t px1 = (x0 + ex) >> 10, py1 = (y0 + ey) >> 10;
        if (px1 >= 1 && px1 < w - 1 && py1 >= 1 && py1 < h - 1 && px0 >= 1 && py0 >= 1 &&
            px0 < w - 1 && py0 < h - 1 && px0 != px1 && py0 != py1) {
            const PlainLine want = plainPixelLine(img, w, h, px0, py0, px1, py1, step, invert);
            ASSERT_EQ(sml1sa02(ctx.get(), px0, py0, px1, py1, 1), want.count) << trial;
            for (int32_t i = 0; i < want.count; ++i)
                ASSERT_EQ(lin.profile.samples[i], want.values[i]) << trial << " " << i;
            EXPECT_EQ(lin.profileMax, want.max) << trial;
            ++seenPixel[std::min<int32_t>(want.count, 79)];
        }

        // The FixPoint sampler, the summing sampler and the means of lines.
        const int32_t x1 = x0 + ex, y1 = y0 + ey;
        auto inMargin = [&](int32_t x, int32_t y) {
            const int32_t rx = (x + 512) >> 10, ry = (y + 512) >> 10;
            return rx >= 1 && rx < w - 1 && ry >= 1 && ry < h - 1;
        };
        if (!inMargin(x0, y0) || !inMargin(x1, y1))
            continue;
        const PlainLine line = plainFixLine(img, w, h, x0, y0, x1, y1, step, invert);
        const int32_t count = line.count;
        const UnitVector u = line.u;
        int32_t mx = -1, mn = -1;
        int64_t sum = 3;
        ASSERT_EQ(sml1sb00(ctx.get(), x0, y0, x1, y1, &mx, &mn), count) << trial;
        if (count <= 0)
            continue;
        for (int32_t i = 0; i < count; ++i)
            ASSERT_EQ(lin.profile.samples[i], line.values[i]) << trial << " " << i;
        EXPECT_EQ(mx, line.max) << trial;
        EXPECT_EQ(mn, line.min) << trial;
        ASSERT_EQ(sampleLineSum(ctx.get(), x0, y0, x1, y1, &sum), count) << trial;
        EXPECT_EQ(sum, 3 + line.sum) << trial;
        ++seenFix[std::min<int32_t>(count, 79)];

        // Means of 2 * half + 1 lines `bar` apart, sharpened a pixel apart.
        const int32_t half = draw(0, 4);
        const int32_t barX = draw(-1400, 1400), barY = draw(-1400, 1400);
        bool inside = count >= 3;
        std::vector<int32_t> sums(static_cast<size_t>(std::max(count, 0)), 0);
        for (int32_t j = -half; j <= half && inside; ++j)
            for (int32_t i = 0; i < count; ++i) {
                const int32_t x = x0 + j * barX + i * u.x, y = y0 + j * barY + i * u.y;
                if (x < 0 || y < 0 || x >= (w - 1) * 1024 || y >= (h - 1) * 1024) {
                    inside = false;
                    break;
                }
                sums[i] += plainBilinear(img, w, h, x, y);
            }
        mx = -1, mn = -1;
        const int32_t got =
            linear_sampleFixAlongBars(ctx.get(), x0, y0, x1, y1, barX, barY, half, &mx, &mn);
        if (count < 3) {
            EXPECT_EQ(got, 0) << trial;
            continue;
        }
        if (!inside) {
            EXPECT_EQ(got, -1) << trial;
            continue;
        }
        ASSERT_EQ(got, count) << trial;
        const int32_t span = step == 0 ? 2 : 1, lines = 2 * half + 1;
        int32_t wantMax = 0, wantMin = 255;
        for (int32_t i = 0; i < count; ++i) {
            int32_t v = sums[i];
            if (i >= span && i + span < count)
                v = (6 * sums[i] - sums[i - span] - sums[i + span]) / 4;
            v = std::min<int32_t>(255, std::max<int32_t>(0, v / lines)) ^ invert;
            ASSERT_EQ(lin.profile.samples[i], v) << trial << " " << i;
            wantMax = std::max(wantMax, v);
            wantMin = std::min(wantMin, v);
        }
        EXPECT_EQ(mx, wantMax) << trial;
        EXPECT_EQ(mn, wantMin) << trial;
        ++seenMeans[std::min<int32_t>(count, 79)];
    }
    // Every count from 1 (3 for the means) to 70 was met.
    for (int32_t n = 1; n <= 70; ++n) {
        EXPECT_GT(seenPixel[n], 0) << n;
        EXPECT_GT(seenFix[n], 0) << n;
        if (n >= 3) {
            EXPECT_GT(seenMeans[n], 0) << n;
        }
    }
}

// The pixel sampler walks a line along a row or column pixel by pixel, the
// rows sixteen pixels at a time: over random rows and columns of every
// length from 1 to past 70 pixels, both ways, at one and two pixels a
// sample and in both polarities, each sample must be its pixel (turned for
// the polarity) and the profile's largest value the largest pixel read.
TEST(Profile, PixelSamplerAlongRowsAndColumnsReadsEachPixel) {
    auto ctx = zeroedContext();
    LinearState &lin = ctx->linear;
    const int32_t w = 101, h = 89;
    std::vector<uint8_t> img = randomPixels(w, h, 6203u);
    describeImage(ctx.get(), img, w, h);
    std::mt19937 rng(40917u);
    auto draw = [&](int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(rng);
    };
    std::vector<int32_t> seenRow(80, 0), seenColumn(80, 0);
    for (int32_t trial = 0; trial < 8000; ++trial) {
        // The full grey range, then pixels of 250 to 255 and of 0 to 5 (the
        // largest value at the top of the range and at its bottom).
        if (trial == 5000 || trial == 6500) {
            const std::vector<uint8_t> noise = randomPixels(w, h, 6204u + trial);
            for (size_t i = 0; i < img.size(); ++i)
                img[i] = static_cast<uint8_t>((trial == 5000 ? 250 : 0) + noise[i] % 6);
            describeImage(ctx.get(), img, w, h);
        }
        const int32_t step = draw(0, 2);
        lin.samplingStep = step;
        lin.polarity = draw(0, 1) == 0 ? 1 : -1;
        lin.charWidthEstimate = 0;
        const int32_t invert = lin.polarity == -1 ? 255 : 0;
        const bool row = draw(0, 1) == 0;
        const int32_t sign = draw(0, 1) == 0 ? 1 : -1;
        const int32_t limit = row ? w : h;
        const int32_t length = draw(1, std::min<int32_t>(90, limit - 3));
        // From the first pixel inside the margin to the last.
        const int32_t from = sign > 0 ? draw(1, limit - 2 - length) : draw(1 + length, limit - 2);
        const int32_t at = draw(1, (row ? h : w) - 2);
        const int32_t x0 = row ? from : at, y0 = row ? at : from;
        const int32_t x1 = row ? from + sign * length : at, y1 = row ? at : from + sign * length;
        const int32_t count = step == 2 ? length / 2 : length;
        const int32_t pixelStep = step == 2 ? 2 : 1;
        for (int32_t i = 0; i < kProfileSamples && i < count + 20; ++i)
            lin.profile.samples[i] = -7;
        ASSERT_EQ(sml1sa02(ctx.get(), x0, y0, x1, y1, 1), count) << trial;
        int32_t most = 0;
        for (int32_t i = 0; i < count; ++i) {
            const int32_t x = row ? x0 + sign * i * pixelStep : x0;
            const int32_t y = row ? y0 : y0 + sign * i * pixelStep;
            const int32_t v = img[static_cast<size_t>(y) * w + x];
            ASSERT_EQ(lin.profile.samples[i], v ^ invert) << trial << " " << i;
            most = std::max(most, v);
        }
        // Nothing is written past the line.
        for (int32_t i = count; i < count + 20; ++i)
            ASSERT_EQ(lin.profile.samples[i], -7) << trial << " " << i;
        EXPECT_EQ(lin.profileMax, most) << trial;
        EXPECT_EQ(lin.profile.count, count) << trial;
        std::vector<int32_t> &seen = row ? seenRow : seenColumn;
        ++seen[std::min<int32_t>(count, 79)];
    }
    for (int32_t n = 1; n <= 70; ++n) {
        EXPECT_GT(seenRow[n], 0) << n;
        EXPECT_GT(seenColumn[n], 0) << n;
    }
}
