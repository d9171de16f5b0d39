// Random probes, samplers, windows and filters on small images whose pixel
// buffers are exactly their size: under the sanitizers any read or write past
// the image shows up here, and every answer must be one its routine gives.
#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <random>
#include <vector>

#include "frame/filters.h"
#include "frame/found_symbols.h"
#include "frame/frame_hooks.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "linear/profile.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

// A fixed seed makes a run repeatable: a failing iteration number leads back to the same failure
// with the same build. The standard leaves the distribution's algorithm and the evaluation order
// of call arguments open, so another library or compiler may draw other inputs from the same seed.
struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    // Both ends are included and lo must not exceed hi, so an array of five entries is indexed
    // with in(0, 4).
    int32_t in(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
    }
};

// The rows lie back to back with no padding, so the stride equals the width and the last pixel is
// the last byte of the allocation.
std::vector<uint8_t> noiseImage(Rng &r, int w, int h) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    for (auto &p : img)
        p = static_cast<uint8_t>(r.in(0, 255));
    return img;
}

bool oneOf(int32_t v, std::initializer_list<int32_t> set) {
    return std::find(set.begin(), set.end(), v) != set.end();
}

// A slot's count (its widths: one less than its edges, -1 with no edge at
// all), or one of the given failures.
bool countOr(int32_t v, std::initializer_list<int32_t> failures) {
    // The lower bound lets -1 through whether or not the caller lists it; the failures matter for
    // -2 and below.
    return (v >= -1 && v < kSlotMaxEdges) || oneOf(v, failures);
}

// Takes the full 32-bit answer, since narrowing it to a byte first would hide values such as -1 or
// 256.
bool isGrey(int32_t v) {
    return v >= 0 && v <= 255;
}

} // namespace

// Seven probes take turns on a fresh image while one context serves the whole run, so whatever a
// probe leaves there meets the next one. Only the answer's range is checked, as noise has no
// expected edges.
TEST(Robustness, RandomProbesStayInsideTheImage) {
    auto ctx = zeroedContext();
    Rng r(20261214);
    for (int iter = 0; iter < 3000; ++iter) {
        const int w = r.in(1, 40), h = r.in(1, 40);
        auto img = noiseImage(r, w, h);
        // The pixel vector dies with its iteration, so the context has to be given the new image
        // before any probe runs.
        describeImage(ctx.get(), img, w, h);
        EdgeProbe p{};
        // Direction vectors of length close to 1024: 724, 724 gives about 1023.9 and -300, 980
        // about 1024.9.
        const int32_t dirs[][2] = {{1024, 0}, {0, 1024}, {-1024, 0}, {724, 724}, {-300, 980}};
        const auto &d = dirs[r.in(0, 4)];
        lctd2pb0(&p, d[0], d[1], r.in(-2, 60), r.in(0, 1) ? 1 : -1, r.in(0, 4), r.in(0, 40));
        // Positions are in 1/1024 pixel and reach three pixels beyond each side: for w = 40 from
        // -3072 to 44032. They are set after lctd2pb0, so these values hold whatever that call
        // stored.
        p.startX = r.in(-3 * 1024, (w + 3) * 1024);
        p.startY = r.in(-3 * 1024, (h + 3) * 1024);
        // Zero and negative sizes are drawn on purpose, next to usable ones.
        p.halfWidth = r.in(-1, 4);
        p.span = r.in(-1, 5);
        ctx->linear.moduleEstimate = r.in(0, 8);
        FixPoint pt{};
        int32_t pos, strength, strengths[8];
        int32_t v = 0;
        bool known = false;
        switch (iter % 7) {
        case 0: {
            // The mode is kept in a variable because the accepted answers below depend on it. The
            // inline array is a C compound literal, which C++ compilers take as an extension.
            const int32_t mode = (int32_t[]){1, 2, 4, 8, 16, 24}[r.in(0, 5)];
            v = poeeEg01(ctx.get(), &p, r.in(0, 2), mode);
            // Mode 4 also tells why it found no edge (-1 to -3).
            known = mode == 4 ? countOr(v, {-99, -98, -1, -2, -3}) : countOr(v, {-99, -98});
            break;
        }
        case 1:
            v = poeeEg00(ctx.get(), &p, &pt, 0);
            known = countOr(v, {-99, -98, -1, -2, -3});
            break;
        case 2:
            v = poeeEg03(ctx.get(), &pt, &p, p.startX, p.startY, r.in(-3, 3));
            known = countOr(v, {-99, -98, -1, -2, -3});
            break;
        case 3:
            v = poeeMe00(ctx.get(), &p, &pt, &pos, &strength, 1);
            known = oneOf(v, {0, -1, -99, -98});
            break;
        case 4:
            v = poeeEs00(ctx.get(), &p, strengths, 8, 2);
            known = countOr(v, {-99, -98});
            break;
        case 5:
            v = poeeEc00(ctx.get(), &p, 0, w);
            known = countOr(v, {-99, -98});
            break;
        default: {
            BorderRecord b{};
            BorderStart st{p.startX, p.startY, r.in(0, 1), r.in(0, 1)};
            v = poeeBr00(ctx.get(), &b, &p, &st);
            known = oneOf(v, {0, -1, -2, -3});
        }
        }
        // Stops at the first unlisted answer and names the case and the iteration, which with the
        // fixed seed is enough to reproduce it.
        ASSERT_TRUE(known) << "probe " << iter % 7 << " answered " << v << " at " << iter;
    }
}

// Here every sampler runs in each iteration, one after the other on the same image, so the reads
// from the profile follow the calls that fill it.
TEST(Robustness, RandomSamplersAndMeasurements) {
    auto ctx = zeroedContext();
    Rng r(7);
    for (int iter = 0; iter < 3000; ++iter) {
        const int w = r.in(1, 48), h = r.in(1, 48);
        auto img = noiseImage(r, w, h);
        describeImage(ctx.get(), img, w, h);
        ctx->linear.samplingStep = r.in(0, 2);
        // Gives exactly -100, 0 or 100, so a negative, a missing and a usable estimate all occur.
        ctx->linear.charWidthEstimate = r.in(-1, 1) * 100;
        ctx->linear.polarity = r.in(0, 1) ? 1 : -1;
        int32_t mx = -1, mn = -1;
        // This sampler is given whole pixels, the two after it 1/1024 pixels; mixing the units
        // would put nearly all segments far outside the image.
        int32_t v = sml1sa02(ctx.get(), r.in(-2, w + 2), r.in(-2, h + 2), r.in(-2, w + 2),
                             r.in(-2, h + 2), r.in(1, 2));
        ASSERT_TRUE((v >= 0 && v <= kProfileSamples) || v == -3) << v;
        v = sml1sb00(ctx.get(), r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024),
                     r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024), &mx, &mn);
        ASSERT_TRUE((v >= 0 && v <= kProfileSamples) || v == -1 || v == -3) << v;
        // The extremes mean something only when samples were taken; otherwise they may still hold
        // the -1 they started with.
        if (v > 0) {
            ASSERT_TRUE(isGrey(mn) && isGrey(mx) && mn <= mx) << mn << " " << mx;
        }
        v = sampleSegmentProfile(ctx.get(), r.in(-2048, (w + 2) * 1024),
                                 r.in(-2048, (h + 2) * 1024), r.in(-2048, (w + 2) * 1024),
                                 r.in(-2048, (h + 2) * 1024), &mx, &mn);
        ASSERT_TRUE((v >= 0 && v <= kProfileSamples) || v == -1) << v;
        if (v > 0) {
            ASSERT_TRUE(isGrey(mn) && isGrey(mx) && mn <= mx) << mn << " " << mx;
        }
        // The profile holds grey levels, and so does anything read from it.
        ASSERT_TRUE(isGrey(getIntensity(ctx.get(), r.in(-100, 30000))));
        // The upper end w * 1024 is already one column past the last pixel: with w = 1 it is
        // column 1, while only column 0 exists.
        ASSERT_TRUE(isGrey(cornerGreyThreshold(ctx.get(), r.in(0, w * 1024), r.in(0, h * 1024),
                                               1024, 0, 0, 1024, r.in(0, 4096), r.in(0, 4096))));
        ASSERT_TRUE(isGrey(uiiygH00(ctx.get(), r.in(-3, w + 3), r.in(-3, h + 3))));
        ASSERT_TRUE(isGrey(dsmlgcv0(ctx.get(), r.in(-2048, (w + 2) * 1024),
                                    r.in(-2048, (h + 2) * 1024), r.in(0, 1))));
        ASSERT_TRUE(oneOf(lctd2ipo(ctx.get(), r.in(-2048, (w + 2) * 1024),
                                   r.in(-2048, (h + 2) * 1024), r.in(0, 3)),
                          {0, 1}));
        FixPoint quad[4];
        // The corners are drawn independently, so the quadrilateral may be crossed, flat or partly
        // outside the image.
        for (auto &q : quad)
            q = {r.in(-4096, (w + 4) * 1024), r.in(-4096, (h + 4) * 1024)};
        const int cols = r.in(0, 9), rows = r.in(0, 9);
        // The extra byte keeps the vector from being empty when cols or rows is 0, so data() still
        // points to storage.
        std::vector<uint8_t> grid(static_cast<size_t>(cols) * rows + 1);
        // The answer depends on the grid's size alone: 1 x 9 must give -1 and 2 x 2 must give 0,
        // even for corners outside the image.
        ASSERT_EQ(fxmtbl00(grid.data(), cols, rows, quad, img.data(), w, h, w),
                  cols < 2 || rows < 2 ? -1 : 0);
        ctx->linear.moduleEstimate = r.in(1, 6);
        EdgeProbe p{};
        lctd2pb0(&p, 1024, 0, 0, 1, 2, 20);
        // True for 60 of the 3000 iterations: 0, 50 and so on up to 2950.
        if (iter % 50 == 0) {
            int32_t mean, range;
            ASSERT_TRUE(oneOf(uiiycc00(ctx.get(), 1024, 0, &mean, &range), {0, 1}));
            // Module widths are at least 3 pixels; 0 none; negative failures.
            v = uiiygt00(ctx.get(), r.in(0, w * 1024), r.in(0, h * 1024), 0, 1024, &p, r.in(1, 20));
            ASSERT_TRUE(v >= 3 || oneOf(v, {0, -1, -2, -3, -4})) << v;
            const FixPoint ends[2] = {{r.in(0, w * 1024), r.in(0, h * 1024)},
                                      {r.in(0, w * 1024), r.in(0, h * 1024)}};
            v = uiiygt01(ctx.get(), ends, 0, 1024, &p, r.in(1, 100));
            ASSERT_TRUE(v >= 3 || oneOf(v, {0, -1})) << v;
            // Plants a leftover count, negative or large, before the tracking call, whose answer
            // must still lie between 0 and kBorderTrackPoints.
            ctx->toolbox.borderTrack.trackCount = r.in(-5, 300);
            int32_t s = 20;
            FixPoint end{};
            v = uiiyta00(ctx.get(), &end, r.in(0, w * 1024), r.in(0, h * 1024), 0, 1024, &s, &p, 1);
            ASSERT_TRUE(v >= 0 && v <= kBorderTrackPoints) << v;
        }
    }
}

TEST(Robustness, RandomWindowsAndFilters) {
    auto ctx = zeroedContext();
    Rng r(99);
    for (int iter = 0; iter < 1500; ++iter) {
        const int w = r.in(1, 40), h = r.in(1, 40);
        auto img = noiseImage(r, w, h);
        describeImage(ctx.get(), img, w, h);
        // Needed after each describeImage: percdsf1 answers -2 when the current image is not the
        // one the decode began with.
        toolbox_beginDecode(ctx.get());
        // Covers windows that start before the image, overhang it, or have zero or negative size.
        // With w = 10, x = 8 and ww = 5 reach column 12, past the last column 9.
        const int x = r.in(-3, w), y = r.in(-3, h), ww = r.in(-2, w + 4), hh = r.in(-2, h + 4);
        int32_t sx, sy;
        int32_t v = 0;
        bool known = false;
        // The clock stands still, so no routine is stopped (999).
        switch (iter % 8) {
        case 0:
            v = percdm00(ctx.get(), x, y, ww, hh);
            known = oneOf(v, {0, -1});
            break;
        case 1:
            v = percdm03(ctx.get(), &sx, &sy, x, y, ww, hh);
            known = oneOf(v, {0, -1});
            break;
        case 2:
            v = percdm02(ctx.get(), r.in(-1, 8));
            known = oneOf(v, {0, -1});
            break;
        case 3:
            v = percdg00(ctx.get());
            known = oneOf(v, {0, -1});
            break;
        case 4:
            v = percdsf0(ctx.get(), x, y, ww, hh, r.in(0, 1));
            known = oneOf(v, {0, -1});
            break;
        case 5:
            // The last argument includes 3, a value that is refused with -1.
            v = percdsf1(ctx.get(), x, y, ww, hh, r.in(0, 3));
            known = oneOf(v, {0, -1, -2});
            break;
        case 6:
            v = percbpf0(ctx.get(), x, y, ww, hh, r.in(0, 1));
            known = oneOf(v, {0, -1});
            break;
        default: {
            SymbolQuad in, out;
            for (auto &c : in.corner)
                c = {r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024)};
            FixPoint origin;
            // On success this makes the work buffer the current image, so percrd00 follows to put
            // the caller's image back; after a refusal nothing is saved and that call changes
            // nothing.
            v = percbz00(ctx.get(), &out, &in, &origin, r.in(0, 6));
            known = oneOf(v, {0, -1});
            percrd00(ctx.get());
        }
        }
        ASSERT_TRUE(known) << "window " << iter % 8 << " answered " << v << " at " << iter;
        // Checked after refusals too, so a rejected window must not leave an oversized work image
        // behind. The product is taken in 64 bits so that it cannot wrap and pass by accident.
        ASSERT_LE(int64_t{ctx->toolbox.workWidth} * ctx->toolbox.workHeight, kWorkImageBytes);
        // Filters on the image itself.
        auto f = img;
        uint8_t rows[kMinMaxRowBufferBytes];
        // The filters run in place on one copy, each taking the previous one's output. Apart from
        // percmp00 they have no checked result; what is tested is that they stay inside the
        // buffer.
        perclp00(f.data(), w, h, w, r.in(0, 1));
        perchp00(f.data(), w, h, w);
        percbg00(f.data(), w, h);
        percbd00(f.data(), w, h);
        // Any width up to 1,280 fits the row buffer; below 3 there is nothing to filter.
        ASSERT_EQ(percmp00(f.data(), rows, w, h, w, r.in(2, 3)), 0);
        meanFilterBordered(f.data(), f.data(), w, h);
    }
}

// The found lists are never reset by the test itself, so 4000 rounds of additions press against
// their capacities; the loop at the end checks the outcome.
TEST(Robustness, RandomFoundSymbolBookkeeping) {
    auto ctx = zeroedContext();
    Rng r(5);
    std::vector<uint8_t> img(64 * 48, 0);
    describeImage(ctx.get(), img, 64, 48);
    // Eleven entries, matching the index range 0 to 10 below. With 0x140 and an origin of 32, for
    // example, uiiyct00 takes work coordinate 40 to (40 - 32) * 4 = 32.
    const uint32_t flags[] = {0, 0x1, 0x8, 0x40, 0x81, 0xc0, 0x140, 0x200, 0x400, 0x800, 0x1000};
    for (int iter = 0; iter < 4000; ++iter) {
        ctx->toolbox.workImageFlags = flags[r.in(0, 10)];
        ctx->toolbox.workOriginX = r.in(-100, 100);
        ctx->toolbox.workOriginY = r.in(-100, 100);
        ctx->active.activeSearchOptions = r.in(0, 1) ? 0x4 : 0;
        SymbolQuad q;
        // From -1024 to 4096 pixels in 1/1024 units, far outside the 64 x 48 image.
        for (auto &c : q.corner)
            c = {r.in(-1 << 20, 1 << 22), r.in(-1 << 20, 1 << 22)};
        ctx->toolbox.geometry.columns = r.in(-2, 30);
        ctx->toolbox.geometry.rows = r.in(-2, 30);
        uiiyae00(ctx.get(), &q, 1u << r.in(0, 6), r.in(0, 1));
        ctx->result.symbology = 1u << r.in(0, 12);
        // Indices just outside the lists, such as -1 and 6, are passed as well.
        uiiyeQ00(ctx.get(), r.in(-1, 6));
        ASSERT_TRUE(
            oneOf(uiiyet00(ctx.get(), r.in(-1, 6), r.in(-50, 200), r.in(-50, 200)), {0, 1}));
        int32_t a[8], b[8];
        // Full-range values against small ones make plain 32-bit differences overflow: 5000 minus
        // INT32_MIN is 2147488648, above INT32_MAX.
        for (int i = 0; i < 8; ++i)
            a[i] = r.in(INT32_MIN, INT32_MAX), b[i] = r.in(-5000, 5000);
        ASSERT_TRUE(oneOf(uiiycd00(a, b, r.in(INT32_MIN, INT32_MAX)), {0, 1}));
        // A quadrilateral is always the same symbol as itself.
        ASSERT_EQ(uiiycd00(b, b, r.in(1, 1 << 30)), 1);
        int32_t p[2] = {r.in(INT32_MIN, INT32_MAX), r.in(INT32_MIN, INT32_MAX)};
        // The point is rewritten in place, so the next mapping starts from this one's result, and
        // the coordinates may be anything in the 32-bit range.
        uiiyct00(ctx.get(), p);
        mapPointToWorkImage(ctx.get(), p);
        ASSERT_TRUE(oneOf(uiiyts00(ctx.get(), p[0], p[1], r.in(0, 10)), {0, 1}));
        if (iter % 500 == 0)
            uiiyla00(ctx.get(), r.in(-1, 6));
    }
    // Strictly less, so a list must end with at least one entry unused. EXPECT lets the remaining
    // lists be reported after one fails.
    for (int list : {0, 2, 3, 4, 5})
        EXPECT_LT(ctx->toolbox.found.count[list], foundListCapacity(list));
}
