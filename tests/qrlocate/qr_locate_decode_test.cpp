// The road from one finder decodes rendered symbols: small modules on the
// up-sampled window, rotated, mirrored; result corners in image pixels.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "../qrsample/qrsample_support.h"
#include "qr/qr_locate.h"
#include "qrlocate_scene.h"
#include "support/image_description.h"

using namespace qrsampletest;
using namespace qrlocatetest;

namespace {

struct DecodeCase {
    int version;
    double moduleSize;
    double angle;
    bool mirror;
};

// Gives exactly six characters per version, so the text grows with the symbol: version 1 yields
// "V1 KX4", and version 2 pads its ten-character start and cuts it to "V2 KX4270 QR".
std::string textFor(int version) {
    std::string t = "V";
    t += std::to_string(version);
    t += " KX4270 ";
    while (t.size() < static_cast<size_t>(version * 6))
        t += "QR ROAD FROM ONE FINDER ";
    t.resize(static_cast<size_t>(version * 6));
    return t;
}

// Only the top-left finder is fitted and handed over in record 0; the other records start zeroed,
// so the road has to find the remaining finders, the version and the text by itself.
TEST(QrLocateDecode, RenderedSymbolsDecodeWithCornersInImagePixels) {
    const DecodeCase cases[] = {
        {1, 3, 30, false}, {7, 3, 30, false}, {25, 3, 30, false}, // on the up-sampled window
        {2, 5, 0, false},  {4, 4, 200, true}, {10, 4, 30, false}, {10, 4.5, 60, false},
    };
    for (const DecodeCase &c : cases) {
        const std::string what = "version " + std::to_string(c.version) + " module " +
                                 std::to_string(c.moduleSize) + " angle " +
                                 std::to_string(c.angle) + (c.mirror ? " mirrored" : "");
        Scene s;
        s.place.moduleSize = c.moduleSize;
        s.place.quietZone = 6;
        s.place.angleDeg = c.angle;
        s.place.mirror = c.mirror;
        const std::string text = textFor(c.version);
        ASSERT_TRUE(renderScene(&s, "QRCODE", text, {"--vers=" + std::to_string(c.version)}))
            << what;
        // Confirms that zint drew the forced version, for example 45 modules a side for version 7,
        // since the corner positions below are computed from n.
        ASSERT_EQ(s.n, 4 * c.version + 17) << what;
        auto ctx = makeContext();
        ctx->settings.mirrorOptions = 2;
        describeImage(ctx.get(), s.image);
        EdgeProbe probe;
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        QrFinderRecord f[4]{};
        ASSERT_TRUE(fitFinder(ctx.get(), s, 0, 0, &f[0])) << what;
        // Candidate and probe are set up afresh after the fit, so the road starts from the nominal
        // module size whatever the fit left in them.
        setCandidate(ctx.get(), &probe, s.place.moduleSize);
        int32_t version = 0;
        QrPreconditionWindow w{};
        const int32_t r = locateQrFromFinder(ctx.get(), &probe, f, &version, &w);
        ASSERT_EQ(r, 0) << what;
        EXPECT_EQ(version, c.version) << what;
        EXPECT_EQ(resultText(ctx.get()), text) << what;
        // The road may work on an up-sampled window, so this checks that the caller's image is
        // current again afterwards; the next check does the same for the module width, 45 tenths
        // for the 4.5 pixel case.
        EXPECT_EQ(ctx->settings.image.pixels, s.image.pixels.data()) << what;
        EXPECT_EQ(ctx->qr.finder.moduleWidth, std::lround(c.moduleSize * 10)) << what;
        // Whichever of the symbol's corners each result corner is, it lies
        // on one of them: the outer corners or the corner modules' centres.
        const int n = s.n;
        for (int k = 0; k < 4; ++k) {
            double best = 1e9;
            // Tries 16 points, four near each symbol corner, and keeps the smallest distance.
            for (double u : {0.0, 0.5, n - 0.5, n + 0.0})
                for (double v : {0.0, 0.5, n - 0.5, n + 0.0}) {
                    const FixPoint t = at(s, u, v);
                    // FixPoints count 1024 to the pixel while result corners are in pixels, hence
                    // the division.
                    best = std::min(best, std::hypot(ctx->result.corners[k][0] - t.x / 1024.0,
                                                     ctx->result.corners[k][1] - t.y / 1024.0));
                }
            // The limit of 1.5 pixels is half a module in the 3 pixel cases, so corners left in
            // the coordinates of an enlarged window would not pass.
            EXPECT_LT(best, 1.5) << what << " corner " << k << " at " << ctx->result.corners[k][0]
                                 << "," << ctx->result.corners[k][1];
        }
    }
}

} // namespace
