// The road from a finder fitted by the finder fit: the other finders are
// found and given their roles whichever corner the first finder is.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>
#include <vector>

#include "../qrsample/qrsample_support.h"
#include "frame/geometry.h"
#include "qr/qr_locate.h"
#include "qrlocate_scene.h"
#include "support/image_description.h"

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
        describeImage(ctx.get(), s.image);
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
                describeImage(ctx.get(), s.image);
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
                EXPECT_NE(r, 0) << what;
                EXPECT_EQ(version, 3) << what;
                // The report is set up only for a triple that passed its check.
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
        describeImage(ctx.get(), s.image);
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
        // The records worked in the up-sampled window and came back to the
        // image's own pixels (the one-finder locator reads record 0 after
        // the road) ...
        EXPECT_EQ(f[0].centre.x, before.x);
        EXPECT_EQ(f[0].centre.y, before.y);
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

namespace {

TEST(QrLocateFitted, RingCandidatePredictsTheOuterCorners) {
    for (double angle : {0.0, 30.0}) {
        Scene s;
        s.place.moduleSize = 5;
        s.place.quietZone = 6;
        s.place.angleDeg = angle;
        ASSERT_TRUE(renderScene(&s, "QRCODE", "ring", {"--vers=2"}));
        const int n = s.n;
        hide(&s, 9, 9, n - 1, n - 1);
        auto ctx = makeContext();
        describeImage(ctx.get(), s.image);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        ctx->qr.finder.ringCandidate = 1;
        QrFinderRecord f[4]{};
        ASSERT_TRUE(fitFinder(ctx.get(), s, 0, 0, &f[0]));
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        int32_t version = 0;
        QrPreconditionWindow w{};
        locateQrFromFinder(ctx.get(), &probe, f, &version, &w);
        // Outer top right, outer bottom left, outer bottom right.
        const FixPoint truth[3] = {at(s, n, 0), at(s, 0, n), at(s, n, n)};
        for (int k = 0; k < 3; ++k)
            EXPECT_LT(distPx(ctx->qr.ringCorners[k], truth[k]), 2.0) << angle << " corner " << k;
    }
}

// Records of any shape, or jittered records of a real symbol, on images of
// noise, bars or a symbol: the road answers with one of its results, hands
// the image back and never reads outside it.
TEST(QrLocateFitted, ArbitraryRecordsStayInBounds) {
    std::mt19937 rng(1234);
    auto uni = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
    Scene sym;
    sym.place.moduleSize = 4;
    sym.place.quietZone = 1;
    ASSERT_TRUE(renderScene(&sym, "QRCODE", "jitter", {"--vers=2"}));
    const QrFinderRecord truth[3] = {truthRecord(sym, 0, 0), truthRecord(sym, sym.n - 7, 0),
                                     truthRecord(sym, 0, sym.n - 7)};
    auto ctx = makeContext();
    int reachedVersion = 0;
    for (int iter = 0; iter < 300; ++iter) {
        const int kind = iter % 4;
        GreyImage img = sym.image;
        if (kind != 3) {
            for (int y = 0; y < img.height; ++y)
                for (int x = 0; x < img.width; ++x)
                    img.pixels[static_cast<size_t>(y) * img.width + x] = static_cast<uint8_t>(
                        kind == 0 ? uni(0, 255)
                                  : (((kind == 1 ? x : x + y) / uni(2, 4)) % 2) * 200 + 20);
        } else {
            for (int k = 0; k < 200; ++k)
                img.pixels[static_cast<size_t>(uni(0, img.width * img.height - 1))] =
                    static_cast<uint8_t>(uni(0, 255));
        }
        ctx->qr.finder = QrFinderCandidate{};
        ctx->result.status = StatusFoundQRCode;
        ctx->active.activeSymbologyMask = SYM_QRCODE | (iter % 5 == 0 ? uint32_t{SYM_MICROQR} : 0u);
        describeImage(ctx.get(), img);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, uni(1, 9));
        ctx->qr.finder.ringCandidate = iter % 2;
        QrFinderRecord f[4]{};
        auto jitter = [&](FixPoint p) {
            return kind == 3 ? FixPoint{p.x + uni(-3000, 3000), p.y + uni(-3000, 3000)}
                             : FixPoint{uni(-40000, 140000), uni(-40000, 120000)};
        };
        for (int k = 0; k < 4; ++k) {
            QrFinderRecord &r = f[k];
            r = truth[k % 3];
            for (FixPoint &p : r.side)
                p = jitter(p);
            r.centre = jitter(r.centre);
            for (FixLine &l : r.lines) {
                const FixPoint a = jitter(FixPoint{0, 0}), b = jitter(FixPoint{0, 0});
                if (kind != 3 && fxmtln00(&l, a.x, a.y, b.x, b.y) != 0)
                    l = FixLine{1, 0, 0, 1024, 0};
            }
            r.width[0] = uni(0, 60);
            r.width[1] = uni(0, 60);
        }
        int32_t version = 0;
        QrPreconditionWindow w{};
        const int32_t r = locateQrFromFinder(ctx.get(), &probe, f, &version, &w);
        EXPECT_NE(r, 999);
        if (version > 0)
            ++reachedVersion;
        EXPECT_EQ(ctx->settings.image.pixels, img.pixels.data());
    }
    // Jittered records of the symbol go the whole way often enough.
    EXPECT_GT(reachedVersion, 10);
}

} // namespace
