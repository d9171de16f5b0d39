// Random quads, records and images: the samplers stay within the image and
// answer -1 or 0, never crash.
#include <gtest/gtest.h>

#include <random>

#include "qr/qr_align.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"
#include "qrsample_support.h"
#include "support/image_description.h"

using namespace qrsampletest;

namespace {

// The fixed seed repeats the same sequence on every run, so the iteration number in a failure
// message is enough to reproduce it.
TEST(QrSampleRobustness, RandomGeometry) {
    auto ctx = makeContext();
    std::mt19937 rng(218);
    GreyImage img;
    img.width = 97;
    img.height = 61;
    img.pixels.resize(static_cast<size_t>(img.width) * img.height);
    for (auto &p : img.pixels)
        p = static_cast<uint8_t>(rng() & 0xFF);
    describeImage(ctx.get(), img);
    auto coordinate = [&](bool wild) {
        // Wild coordinates span the whole 32-bit range. The others run from -15 to just under 115
        // pixels, so they fall inside the 97 by 61 image as well as a little outside it on each
        // side.
        return wild ? static_cast<int32_t>(rng())
                    : static_cast<int32_t>(rng() % (130 * 1024)) - 15 * 1024;
    };
    for (int iter = 0; iter < 300; ++iter) {
        const bool wild = iter % 10 == 0;
        QrReferenceQuad q;
        for (auto &c : q.corner)
            c = FixPoint{coordinate(wild), coordinate(wild)};
        const int version = 1 + static_cast<int>(rng() % 40);
        const int32_t pitch = static_cast<int32_t>(rng() % 8000);
        // Versions above 20 are clamped for this sampler and for qsmltp00; qainua00 and qainus00
        // below get the full range up to 40. A pitch of zero can occur.
        const int32_t r = qsmlue00(ctx.get(), &q, std::min(version, 20), pitch, pitch, pitch, pitch,
                                   static_cast<int32_t>(iter & 1));
        EXPECT_TRUE(r == -1 || r == 0) << iter;
        QrFinderRecord f[4]{};
        for (auto &rec : f) {
            for (auto &p : rec.side)
                p = FixPoint{coordinate(wild), coordinate(wild)};
            // One component is zero and the other runs from -1024 to 1024, so the axes may be too
            // short, reversed or even null.
            rec.axis[0] = UnitVector{static_cast<int32_t>(rng() % 2049) - 1024, 0};
            rec.axis[1] = UnitVector{0, static_cast<int32_t>(rng() % 2049) - 1024};
            rec.width[0] = rec.width[1] = pitch;
            rec.skewed = static_cast<int32_t>(rng() & 1);
        }
        const QrFinderTriple t{0, 1, 2, 0};
        const int32_t s = qsmltp00(ctx.get(), &q, std::min(version, 20), f, &t, 1);
        EXPECT_TRUE(s == -1 || s == 0) << iter;
        if (iter % 3 == 0) {
            QrCellGrid cells;
            int32_t coord[7], n = 0;
            TimingFractions fr{};
            const int32_t a =
                qainua00(ctx.get(), &cells, &n, coord, &fr, &q, f, &t,
                         static_cast<int32_t>(rng() % 4), version, &ctx->toolbox.probe);
            // 999 is the answer to a set stop flag, which this test leaves clear.
            EXPECT_NE(a, 999);
            // qainus00 takes the cells, count, coordinates and fractions passed to qainua00, so it
            // runs only after a positive result; `coord` holds no values before that.
            if (a > 0) {
                SymbolQuad quad = q;
                const int32_t u =
                    qainus00(ctx.get(), &quad, &cells, n, coord, &fr, version, &ctx->toolbox.probe);
                EXPECT_TRUE(u == -1 || u == 0) << iter;
            }
        }
    }
}

} // namespace
