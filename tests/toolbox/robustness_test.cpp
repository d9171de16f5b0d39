// Random probes, samplers, windows and filters on small images whose pixel
// buffers are exactly their size: under the sanitizers any read or write past
// the image shows up here.
#include <gtest/gtest.h>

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
#include "toolbox_support.h"

namespace {

struct Rng {
    std::mt19937 gen;
    explicit Rng(uint32_t seed) : gen(seed) {}
    int32_t in(int32_t lo, int32_t hi) {
        return std::uniform_int_distribution<int32_t>(lo, hi)(gen);
    }
};

std::vector<uint8_t> noiseImage(Rng &r, int w, int h) {
    std::vector<uint8_t> img(static_cast<size_t>(w) * h);
    for (auto &p : img)
        p = static_cast<uint8_t>(r.in(0, 255));
    return img;
}

} // namespace

TEST(Robustness, RandomProbesStayInsideTheImage) {
    auto ctx = makeContext();
    Rng r(20261214);
    for (int iter = 0; iter < 3000; ++iter) {
        const int w = r.in(1, 40), h = r.in(1, 40);
        auto img = noiseImage(r, w, h);
        setCurrentImage(ctx.get(), img, w, h);
        EdgeProbe p{};
        const int32_t dirs[][2] = {{1024, 0}, {0, 1024}, {-1024, 0}, {724, 724}, {-300, 980}};
        const auto &d = dirs[r.in(0, 4)];
        lctd2pb0(&p, d[0], d[1], r.in(-2, 60), r.in(0, 1) ? 1 : -1, r.in(0, 4), r.in(0, 40));
        p.startX = r.in(-3 * 1024, (w + 3) * 1024);
        p.startY = r.in(-3 * 1024, (h + 3) * 1024);
        p.halfWidth = r.in(-1, 4);
        p.span = r.in(-1, 5);
        ctx->linear.moduleEstimate = r.in(0, 8);
        FixPoint pt{};
        int32_t pos, strength, strengths[8];
        switch (iter % 7) {
        case 0:
            poeeEg01(ctx.get(), &p, r.in(0, 2), (int32_t[]){1, 2, 4, 8, 16, 24}[r.in(0, 5)]);
            break;
        case 1:
            poeeEg00(ctx.get(), &p, &pt, 0);
            break;
        case 2:
            poeeEg03(ctx.get(), &pt, &p, p.startX, p.startY, r.in(-3, 3));
            break;
        case 3:
            poeeMe00(ctx.get(), &p, &pt, &pos, &strength, 1);
            break;
        case 4:
            poeeEs00(ctx.get(), &p, strengths, 8, 2);
            break;
        case 5:
            poeeEc00(ctx.get(), &p, 0, w);
            break;
        default: {
            BorderRecord b{};
            BorderStart st{p.startX, p.startY, r.in(0, 1), r.in(0, 1)};
            poeeBr00(ctx.get(), &b, &p, &st);
        }
        }
    }
}

TEST(Robustness, RandomSamplersAndMeasurements) {
    auto ctx = makeContext();
    Rng r(7);
    for (int iter = 0; iter < 3000; ++iter) {
        const int w = r.in(1, 48), h = r.in(1, 48);
        auto img = noiseImage(r, w, h);
        setCurrentImage(ctx.get(), img, w, h);
        ctx->linear.samplingStep = r.in(0, 2);
        ctx->linear.charWidthEstimate = r.in(-1, 1) * 100;
        ctx->linear.polarity = r.in(0, 1) ? 1 : -1;
        int32_t mx, mn;
        sml1sa02(ctx.get(), r.in(-2, w + 2), r.in(-2, h + 2), r.in(-2, w + 2), r.in(-2, h + 2),
                 r.in(1, 2));
        sml1sb00(ctx.get(), r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024),
                 r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024), &mx, &mn);
        sampleSegmentProfile(ctx.get(), r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024),
                             r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024), &mx, &mn);
        getIntensity(ctx.get(), r.in(-100, 30000));
        cornerGreyThreshold(ctx.get(), r.in(0, w * 1024), r.in(0, h * 1024), 1024, 0, 0, 1024,
                            r.in(0, 4096), r.in(0, 4096));
        uiiygH00(ctx.get(), r.in(-3, w + 3), r.in(-3, h + 3));
        dsmlgcv0(ctx.get(), r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024), r.in(0, 1));
        lctd2ipo(ctx.get(), r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024), r.in(0, 3));
        FixPoint quad[4];
        for (auto &q : quad)
            q = {r.in(-4096, (w + 4) * 1024), r.in(-4096, (h + 4) * 1024)};
        const int cols = r.in(0, 9), rows = r.in(0, 9);
        std::vector<uint8_t> grid(static_cast<size_t>(cols) * rows + 1);
        fxmtbl00(grid.data(), cols, rows, quad, img.data(), w, h, w);
        ctx->linear.moduleEstimate = r.in(1, 6);
        EdgeProbe p{};
        lctd2pb0(&p, 1024, 0, 0, 1, 2, 20);
        if (iter % 50 == 0) {
            int32_t mean, range;
            uiiycc00(ctx.get(), 1024, 0, &mean, &range);
            uiiygt00(ctx.get(), r.in(0, w * 1024), r.in(0, h * 1024), 0, 1024, &p, r.in(1, 20));
            const FixPoint ends[2] = {{r.in(0, w * 1024), r.in(0, h * 1024)},
                                      {r.in(0, w * 1024), r.in(0, h * 1024)}};
            uiiygt01(ctx.get(), ends, 0, 1024, &p, r.in(1, 100));
            ctx->toolbox.borderTrack.trackCount = r.in(-5, 300);
            int32_t s = 20;
            FixPoint end{};
            uiiyta00(ctx.get(), &end, r.in(0, w * 1024), r.in(0, h * 1024), 0, 1024, &s, &p, 1);
        }
    }
}

TEST(Robustness, RandomWindowsAndFilters) {
    auto ctx = makeContext();
    Rng r(99);
    for (int iter = 0; iter < 1500; ++iter) {
        const int w = r.in(1, 40), h = r.in(1, 40);
        auto img = noiseImage(r, w, h);
        setCurrentImage(ctx.get(), img, w, h);
        toolbox_beginDecode(ctx.get());
        const int x = r.in(-3, w), y = r.in(-3, h), ww = r.in(-2, w + 4), hh = r.in(-2, h + 4);
        int32_t sx, sy;
        switch (iter % 8) {
        case 0:
            percdm00(ctx.get(), x, y, ww, hh);
            break;
        case 1:
            percdm03(ctx.get(), &sx, &sy, x, y, ww, hh);
            break;
        case 2:
            percdm02(ctx.get(), r.in(-1, 8));
            break;
        case 3:
            percdg00(ctx.get());
            break;
        case 4:
            percdsf0(ctx.get(), x, y, ww, hh, r.in(0, 1));
            break;
        case 5:
            percdsf1(ctx.get(), x, y, ww, hh, r.in(0, 3));
            break;
        case 6:
            percbpf0(ctx.get(), x, y, ww, hh, r.in(0, 1));
            break;
        default: {
            SymbolQuad in, out;
            for (auto &c : in.corner)
                c = {r.in(-2048, (w + 2) * 1024), r.in(-2048, (h + 2) * 1024)};
            FixPoint origin;
            percbz00(ctx.get(), &out, &in, &origin, r.in(0, 6));
            percrd00(ctx.get());
        }
        }
        ASSERT_LE(int64_t{ctx->toolbox.workWidth} * ctx->toolbox.workHeight, kWorkImageBytes);
        // Filters on the image itself.
        auto f = img;
        uint8_t rows[kMinMaxRowBufferBytes];
        perclp00(f.data(), w, h, w, r.in(0, 1));
        perchp00(f.data(), w, h, w);
        percbg00(f.data(), w, h);
        percbd00(f.data(), w, h);
        percmp00(f.data(), rows, w, h, w, r.in(2, 3));
        meanFilterBordered(f.data(), f.data(), w, h);
    }
}

TEST(Robustness, RandomFoundSymbolBookkeeping) {
    auto ctx = makeContext();
    Rng r(5);
    std::vector<uint8_t> img(64 * 48, 0);
    setCurrentImage(ctx.get(), img, 64, 48);
    const uint32_t flags[] = {0, 0x1, 0x8, 0x40, 0x81, 0xc0, 0x140, 0x200, 0x400, 0x800, 0x1000};
    for (int iter = 0; iter < 4000; ++iter) {
        ctx->toolbox.workImageFlags = flags[r.in(0, 10)];
        ctx->toolbox.workOriginX = r.in(-100, 100);
        ctx->toolbox.workOriginY = r.in(-100, 100);
        ctx->active.activeSearchOptions = r.in(0, 1) ? 0x4 : 0;
        SymbolQuad q;
        for (auto &c : q.corner)
            c = {r.in(-1 << 20, 1 << 22), r.in(-1 << 20, 1 << 22)};
        ctx->toolbox.geometry.columns = r.in(-2, 30);
        ctx->toolbox.geometry.rows = r.in(-2, 30);
        uiiyae00(ctx.get(), &q, 1u << r.in(0, 6), r.in(0, 1));
        ctx->result.symbology = 1u << r.in(0, 12);
        uiiyeQ00(ctx.get(), r.in(-1, 6));
        uiiyet00(ctx.get(), r.in(-1, 6), r.in(-50, 200), r.in(-50, 200));
        int32_t a[8], b[8];
        for (int i = 0; i < 8; ++i)
            a[i] = r.in(INT32_MIN, INT32_MAX), b[i] = r.in(-5000, 5000);
        uiiycd00(a, b, r.in(INT32_MIN, INT32_MAX));
        uiiycd00(b, b, r.in(0, 1 << 30));
        int32_t p[2] = {r.in(INT32_MIN, INT32_MAX), r.in(INT32_MIN, INT32_MAX)};
        uiiyct00(ctx.get(), p);
        mapPointToWorkImage(ctx.get(), p);
        uiiyts00(ctx.get(), p[0], p[1], r.in(0, 10));
        if (iter % 500 == 0)
            uiiyla00(ctx.get(), r.in(-1, 6));
    }
    for (int list : {0, 2, 3, 4, 5})
        EXPECT_LT(ctx->toolbox.found.count[list], foundListCapacity(list));
}
