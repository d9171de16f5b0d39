// Corners measured on the end bars of a read linear symbol: sub-pixel
// edges across the end bars and the bars' ends along them.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <random>

#include "frame/context.h"
#include "kxd.h"
#include "linear/corner_fit.h"
#include "linepath_support.h"

namespace {

// A truth corner in the decoder's pixel convention (pixel x's centre at x).
Point2 pixelCentred(const Point2 &p) {
    return {p.x - 0.5, p.y - 0.5};
}

double distance(const int32_t c[2], const Point2 &p) {
    return std::hypot(c[0] - p.x, c[1] - p.y);
}

struct SymbologyCase {
    const char *zintType;
    const char *data;
    int property;
    const char *expect;
};

// Symbols whose end bars differ: one module wide (Code 39, 2 of 5, UPC/EAN
// guards, Code 93, Codabar), two (Code 128's start and stop).
TEST(LinearCorners, EveryReaderDeliversCornersOnTheSymbol) {
    const SymbologyCase cases[] = {
        {"CODE128", "Corner 128", decoderParam_C128enable, "Corner 128"},
        {"CODE39", "CORNER39", decoderParam_CO39enable, "CORNER39"},
        {"C25INTER", "12345678", decoderParam_I2O5enable, "12345678"},
        {"UPCA", "01234567890", decoderParam_UPC0enableUPCA, "012345678905"},
        {"EANX", "5901234123457", decoderParam_UPC0enableEAN13, "5901234123457"},
        {"CODE93", "CORNER93", decoderParam_CO93enable, "CORNER93"},
        {"CODABAR", "A123456B", decoderParam_CBARenable, "123456"},
    };
    double worst = 0;
    int reads = 0, shots = 0;
    for (const SymbologyCase &c : cases) {
        const SymbolModules &m = zintSymbol(c.zintType, c.data, {"--quietzones", "--notext"});
        ASSERT_GT(m.cols, 0) << c.zintType;
        LineDecoder dec;
        KXD_SetInt(dec.handle(), decoderParam_C128enable, 0);
        KXD_SetInt(dec.handle(), c.property, 1);
        uint32_t seed = 7;
        for (double module : {2.0, 3.0}) {
            for (double angle : {15.0, 100.0, 205.0, 330.0}) {
                SCOPED_TRACE(testing::Message()
                             << c.zintType << " " << module << " px, " << angle << " degrees");
                RenderedSymbol where;
                dec.decode(renderShot(m, {module, angle, 0.8, 5.0, seed++, 12}, &where));
                ++shots;
                ASSERT_LE(dec.results.size(), 1u);
                if (dec.results.empty())
                    continue;
                ++reads;
                EXPECT_EQ(dec.results[0].text, c.expect);
                const double e = cornerError(dec.results[0], where);
                EXPECT_LE(e, 1.0);
                worst = std::max(worst, e);
            }
        }
    }
    std::printf("%d reads of %d shots, largest corner error %.2f px\n", reads, shots, worst);
    EXPECT_GE(reads, shots - 2);
}

// The fit on its own, from a quadrilateral placed badly on purpose.
class CornerFit : public testing::Test {
  protected:
    void SetUp() override {
        const SymbolModules &m = zintSymbol("CODE128", "FIT", {"--quietzones"});
        ASSERT_GT(m.cols, 0);
        img_ = renderShot(m, {2.0, 25.0, 0.8, 4.0, 3, 10}, &where_);
        ctx_ = analyserContext(dec_, img_);
        ASSERT_NE(ctx_, nullptr);
        ctx_->linear.polarity = 1;
        for (int k = 0; k < 4; ++k)
            truth_[k] = pixelCentred(where_.corners[k]);
    }
    // Corners k of the truth moved by (dx, dy) pixels.
    void place(const double offsets[4][2]) {
        for (int k = 0; k < 4; ++k) {
            ctx_->result.corners[k][0] =
                static_cast<int32_t>(std::lround(truth_[k].x + offsets[k][0]));
            ctx_->result.corners[k][1] =
                static_cast<int32_t>(std::lround(truth_[k].y + offsets[k][1]));
        }
    }
    LineDecoder dec_;
    GreyImage img_;
    RenderedSymbol where_;
    DecoderContext *ctx_ = nullptr;
    Point2 truth_[4];
};

TEST_F(CornerFit, MovesCornersTracedShortOrOffTheEdgeOntoTheBars) {
    const double ux = (truth_[3].x - truth_[0].x), uy = (truth_[3].y - truth_[0].y);
    const double l = std::hypot(ux, uy);
    const double ax = ux / l, ay = uy / l; // along the bars
    const double wl = std::hypot(truth_[1].x - truth_[0].x, truth_[1].y - truth_[0].y);
    const double wx = (truth_[1].x - truth_[0].x) / wl, wy = (truth_[1].y - truth_[0].y) / wl;
    struct Case {
        const char *what;
        double offsets[4][2];
    };
    const Case cases[] = {
        {"corner 0 two pixels off the bar, 3 cut short by six pixels, 2 overshooting by three",
         {{-2.0 * ay, 2.0 * ax}, {0, 0}, {3.0 * ax, 3.0 * ay}, {-6.0 * ax, -6.0 * ay}}},
        // Far beyond the move allowed alone: the other end bar, measured to
        // the same height, confirms it.
        {"side 0-3 traced over only the upper half of the bars",
         {{0, 0}, {0, 0}, {0, 0}, {-0.5 * ux, -0.5 * uy}}},
        // A trace that slid over the bars' ends: side 0-3 runs 60 degrees
        // off the bars and a third of their height.
        {"side 0-3 traced at a wrong angle",
         {{0, 0}, {0, 0}, {0, 0}, {-0.67 * ux + 0.55 * l * wx, -0.67 * uy + 0.55 * l * wy}}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        place(c.offsets);
        EXPECT_GE(linear_fitCorners(ctx_, 20), 1);
        for (int k = 0; k < 4; ++k)
            EXPECT_LE(distance(ctx_->result.corners[k], truth_[k]), 1.0) << "corner " << k;
    }
}

TEST_F(CornerFit, LeavesCornersAloneWhereNothingFits) {
    const double none[4][2] = {};
    place(none);
    int32_t before[4][2];
    std::copy(&ctx_->result.corners[0][0], &ctx_->result.corners[0][0] + 8, &before[0][0]);
    // A blank image: no edge, no bar.
    GreyImage blank = img_;
    std::fill(blank.pixels.begin(), blank.pixels.end(), uint8_t{220});
    dec_.describe(blank);
    EXPECT_EQ(linear_fitCorners(ctx_, 20), 0);
    EXPECT_TRUE(std::equal(&before[0][0], &before[0][0] + 8, &ctx_->result.corners[0][0]));
    // A dark blot that carries an end bar on far beyond the symbol: the
    // end found there is implausible and the corner keeps its place.
    GreyImage smeared = img_;
    const Point2 a = truth_[0], b = truth_[3];
    const double ux = (b.x - a.x) / std::hypot(b.x - a.x, b.y - a.y);
    const double uy = (b.y - a.y) / std::hypot(b.x - a.x, b.y - a.y);
    for (double t = 0; t < 40; t += 0.25) {
        for (double s = 0; s < 3.5; s += 0.25) {
            const int x = static_cast<int>(std::lround(a.x - t * ux - s * uy));
            const int y = static_cast<int>(std::lround(a.y - t * uy + s * ux));
            if (x >= 0 && y >= 0 && x < smeared.width && y < smeared.height)
                smeared.pixels[static_cast<size_t>(y) * smeared.width + x] = 30;
        }
    }
    dec_.describe(smeared);
    linear_fitCorners(ctx_, 20);
    EXPECT_LE(distance(ctx_->result.corners[0], truth_[0]), 2.0);
}

// Quadrilaterals anywhere (outside the image, degenerate, huge) on random
// images: nothing is read outside the image and nothing crashes.
TEST_F(CornerFit, RandomQuadrilateralsOnRandomImagesAreHarmless) {
    std::mt19937 rng(11);
    GreyImage noise = img_;
    for (int round = 0; round < 1500; ++round) {
        if (round % 100 == 0) {
            for (uint8_t &p : noise.pixels)
                p = static_cast<uint8_t>(rng() % 2 ? rng() % 256 : (rng() % 2) * 200 + 20);
            dec_.describe(noise);
        }
        const int32_t span = round % 3 == 0 ? 1 << 30 : 400;
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
                ctx_->result.corners[k][c] =
                    static_cast<int32_t>(static_cast<int64_t>(rng() % (2u * span)) - span / 2);
        ctx_->linear.polarity = round % 2 ? 1 : -1;
        const int32_t moved = linear_fitCorners(ctx_, static_cast<int32_t>(rng() % 500) - 50);
        EXPECT_GE(moved, 0);
        EXPECT_LE(moved, 4);
    }
}

} // namespace
