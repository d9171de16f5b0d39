// The road from a finder fitted by the finder fit: the other finders are
// found and given their roles whichever corner the first finder is.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "../qrsample/qrsample_support.h"
#include "qr/qr_locate.h"
#include "qrlocate_scene.h"

using namespace qrsampletest;
using namespace qrlocatetest;

namespace {

void noStatus(int) {}

TEST(QrFinderSearchFitted, VisibleNeighbourIsFittedAndCounted) {
    for (double angle : {0.0, 30.0}) {
        auto ctx = makeContext();
        Scene s;
        s.place.moduleSize = 5;
        s.place.quietZone = 6;
        s.place.angleDeg = angle;
        ASSERT_TRUE(renderScene(&s, "QRCODE", "neighbour", {"--vers=3"}));
        useImage(ctx.get(), s.image);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        QrFinderRecord src{};
        ASSERT_TRUE(fitFinder(ctx.get(), s, 0, 0, &src));
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        const int n = s.n;
        const FixPoint right = at(s, n - 3.5, 3.5), below = at(s, 3.5, n - 3.5);
        int foundRight = 0, foundBelow = 0;
        for (int side = 0; side < 4; ++side) {
            QrFinderRecord dest{};
            const int32_t d =
                searchFinderAlongAxis(ctx.get(), &probe, &dest, &src, &src, 1, side, 0);
            if (d == 0)
                continue;
            EXPECT_EQ(dest.synthesised, 0) << side;
            EXPECT_EQ(dest.timingModules, n - 14) << side;
            EXPECT_NEAR(d, (n - 3.5) * s.place.moduleSize, 3) << side;
            if (distPx(dest.centre, right) < 1.5)
                ++foundRight;
            else if (distPx(dest.centre, below) < 1.5)
                ++foundBelow;
            else
                ADD_FAILURE() << "side " << side << " found a finder nowhere near the truth";
        }
        EXPECT_EQ(foundRight, 1) << angle;
        EXPECT_EQ(foundBelow, 1) << angle;
    }
}

// A version-3 symbol with its data area painted over, so that the road ends
// with the failure report whose corners are the finder centres.
TEST(QrLocateFitted, RolesDoNotDependOnWhichFinderCameFirst) {
    for (double angle : {0.0, 30.0, 200.0}) {
        for (bool mirror : {false, true}) {
            Scene s;
            s.place.moduleSize = 4;
            s.place.quietZone = 6;
            s.place.angleDeg = angle;
            s.place.mirror = mirror;
            ASSERT_TRUE(renderScene(&s, "QRCODE", "roles", {"--vers=3"}));
            const int n = s.n;
            hide(&s, 9, 9, n - 1, n - 1);
            const double origins[3][2] = {{0, 0}, {n - 7.0, 0}, {0, n - 7.0}};
            for (const auto &o : origins) {
                auto ctx = makeContext();
                useImage(ctx.get(), s.image);
                ctx->settings.callbacks.status = noStatus;
                ctx->result.status = StatusFoundQRCode;
                EdgeProbe probe;
                setCandidate(ctx.get(), &probe, s.place.moduleSize);
                QrFinderRecord f[4]{};
                ASSERT_TRUE(fitFinder(ctx.get(), s, o[0], o[1], &f[0]));
                setCandidate(ctx.get(), &probe, s.place.moduleSize);
                int32_t version = 0;
                QrPreconditionWindow w{};
                const int32_t r = locateQrFromFinder(ctx.get(), &probe, f, &version, &w);
                const std::string what = "angle " + std::to_string(angle) +
                                         (mirror ? " mirrored" : "") + " from " +
                                         std::to_string(o[0]) + "," + std::to_string(o[1]);
                EXPECT_NE(r, -24) << what;
                EXPECT_NE(r, -1) << what;
                EXPECT_NE(r, 0) << what;
                EXPECT_EQ(version, 3) << what;
                ASSERT_EQ(ctx->result.status, StatusFailureDecodeQR) << what;
                // Corner 0 at the corner finder, then clockwise on the image:
                // a mirrored symbol shows its corners the other way round.
                const double uv[4][2] = {
                    {3.5, 3.5}, {n - 3.5, 3.5}, {n - 3.5, n - 3.5}, {3.5, n - 3.5}};
                for (int k = 0; k < 4; ++k) {
                    const int t = mirror ? (4 - k) & 3 : k;
                    const FixPoint truth = at(s, uv[t][0], uv[t][1]);
                    EXPECT_NEAR(ctx->result.corners[k][0], truth.x / 1024.0, 1.6) << what << k;
                    EXPECT_NEAR(ctx->result.corners[k][1], truth.y / 1024.0, 1.6) << what << k;
                }
                EXPECT_EQ(f[1].synthesised + f[2].synthesised, 0) << what;
            }
        }
    }
}

} // namespace

namespace {

// Grey of the work image at a FixPoint of its own coordinates.
int workGrey(const DecoderContext *ctx, FixPoint p) {
    const int x = static_cast<int>((p.x + 512) >> 10), y = static_cast<int>((p.y + 512) >> 10);
    const ToolboxState &t = ctx->toolbox;
    if (x < 0 || y < 0 || x >= t.workWidth || y >= t.workHeight)
        return -1;
    return t.workPixels[static_cast<size_t>(y) * t.workWidth + x];
}

TEST(QrLocateFitted, SmallModulesAreUpSampledAroundTheSymbol) {
    // 3 pixels per module (finder module width 30 tenths); a quiet zone so
    // narrow that the window meets the image border.
    for (double quiet : {6.0, 0.6}) {
        Scene s;
        s.place.moduleSize = 3;
        s.place.quietZone = quiet;
        s.place.angleDeg = 10;
        ASSERT_TRUE(renderScene(&s, "QRCODE", "small", {"--vers=2"}));
        const int n = s.n;
        hide(&s, 9, 9, n - 1, n - 1);
        auto ctx = makeContext();
        useImage(ctx.get(), s.image);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        QrFinderRecord f[4]{};
        ASSERT_TRUE(fitFinder(ctx.get(), s, 0, 0, &f[0]));
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        const FixPoint before = f[0].centre;
        int32_t version = 0;
        QrPreconditionWindow w{};
        const int32_t r = locateQrFromFinder(ctx.get(), &probe, f, &version, &w);
        EXPECT_NE(r, -24);
        EXPECT_EQ(version, 2);
        ASSERT_EQ(w.flags, 1);
        EXPECT_GE(w.left, 2);
        EXPECT_GE(w.top, 2);
        EXPECT_LE(w.left + w.width, s.image.width);
        EXPECT_LE(w.top + w.height, s.image.height);
        if (quiet < 1) {
            EXPECT_EQ(w.left, 2);
            EXPECT_EQ(w.top, 2);
        }
        // The caller's image is current again, the module width as it was.
        EXPECT_EQ(ctx->settings.image.pixels, s.image.pixels.data());
        EXPECT_EQ(ctx->qr.finder.moduleWidth, 30);
        // The records were moved into the up-sampled window ...
        EXPECT_EQ(f[0].centre.x, 2 * (before.x - 1024 * w.left));
        EXPECT_EQ(f[0].centre.y, 2 * (before.y - 1024 * w.top));
        EXPECT_EQ(ctx->toolbox.workWidth, 2 * (w.width - 2));
        EXPECT_EQ(ctx->toolbox.workHeight, 2 * (w.height - 2));
        // ... and the work image shows there what the image shows: dark
        // finder modules and light separator modules.
        const double dark[][2] = {{3.5, 3.5}, {0.5, 0.5}, {n - 3.5, 3.5}, {3.5, n - 0.5}};
        const double light[][2] = {{7.5, 3.5}, {1.5, 3.5}, {n - 8 + 0.5, 2.5}, {3.5, n - 8 + 0.5}};
        auto mapped = [&](double u, double v) {
            const FixPoint p = at(s, u, v);
            return FixPoint{2 * (p.x - 1024 * w.left), 2 * (p.y - 1024 * w.top)};
        };
        for (const auto &m : dark) {
            const int g = workGrey(ctx.get(), mapped(m[0], m[1]));
            EXPECT_GE(g, 0);
            EXPECT_LT(g, 90) << m[0] << "," << m[1];
        }
        for (const auto &m : light)
            EXPECT_GT(workGrey(ctx.get(), mapped(m[0], m[1])), 170) << m[0] << "," << m[1];
    }
}

} // namespace
