// Large QR Code symbols with two of their finders painted over, read from
// the one finder left through KXD_Decode with the high-density option
// (property 684): from the top-left finder along both timing patterns, and
// from the top-right or bottom-left finder through the version information.
// Without the option nothing is read.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "kxd.h"
#include "qr_e2e_support.h"
#include "render.h"

using namespace qrfittest;

namespace {

enum Kept { KEEP_TOP_LEFT, KEEP_TOP_RIGHT, KEEP_BOTTOM_LEFT };

// Paints the two finders other than `kept` (with their separators) light,
// and scratches the five timing modules at each end of the two timing
// patterns, but for the end beside a kept top-right or bottom-left finder
// (its only timing line). A hidden finder at the end of an unbroken timing
// pattern is put in place by the three-finder road itself; with the timing
// patterns broken there, only the one-finder locator can read the symbol.
void paintFinders(RenderOptions *o, const SymbolPlacement &p, int width, int height, int n,
                  Kept kept) {
    auto paint = [&](double u0, double v0, double u1, double v1) {
        std::vector<Point2> poly;
        for (const auto &uv : {std::pair{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}})
            poly.push_back(render_map_point(p, *o, width, height, uv.first, uv.second));
        o->occlusions.push_back(Occlusion{poly, o->lightLevel});
    };
    if (kept != KEEP_TOP_LEFT)
        paint(-0.5, -0.5, 7.5, 7.5);
    if (kept != KEEP_TOP_RIGHT)
        paint(n - 7.5, -0.5, n + 0.5, 7.5);
    if (kept != KEEP_BOTTOM_LEFT)
        paint(-0.5, n - 7.5, 7.5, n + 0.5);
    constexpr double kScratch = 5;
    paint(8, 6, 8 + kScratch, 7);
    paint(6, 8, 7, 8 + kScratch);
    if (kept != KEEP_TOP_RIGHT)
        paint(n - 8 - kScratch, 6, n - 8, 7);
    if (kept != KEEP_BOTTOM_LEFT)
        paint(6, n - 8 - kScratch, 7, n - 8);
}

struct Shot {
    int version;
    double module;
    double angle;
    Kept kept;
    double blur = 0;
    double noise = 0;
    uint32_t seed = 1;
};

GreyImage renderShot(const Shot &s, const std::string &text) {
    SymbolModules m;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(s.version)};
    if (!modules_from_zint("QRCODE", text, m, err, zo))
        return {};
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = s.module;
    p.angleDeg = s.angle;
    p.quietZone = 6;
    RenderOptions o;
    o.blurSigma = s.blur;
    o.noiseSigma = s.noise;
    o.seed = s.seed;
    // A frame with room around the symbol, as a camera gives it.
    const int side = static_cast<int>((m.cols + 12) * s.module * 1.42) + 80;
    o.width = side;
    o.height = side;
    paintFinders(&o, p, side, side, m.cols, s.kept);
    return render_symbol(p, o);
}

int readsOf(const DecodeRun &run, const std::string &text, int *misreads) {
    int reads = 0;
    for (const DecodedSymbol &r : run.results) {
        if (r.text == text)
            ++reads;
        else
            ++*misreads;
    }
    return reads;
}

TEST(QrOneFinder, TopLeftFinderAlone) {
    const Shot shots[] = {
        {7, 3, 0, KEEP_TOP_LEFT},     {7, 3, 30, KEEP_TOP_LEFT},  {13, 3, 0, KEEP_TOP_LEFT},
        {13, 3, 30, KEEP_TOP_LEFT},   {25, 3, 0, KEEP_TOP_LEFT},  {25, 3, 30, KEEP_TOP_LEFT},
        {40, 3, 0, KEEP_TOP_LEFT},    {40, 3, 30, KEEP_TOP_LEFT}, {25, 2.5, 0, KEEP_TOP_LEFT},
        {25, 2.5, 30, KEEP_TOP_LEFT},
    };
    for (const Shot &s : shots) {
        SCOPED_TRACE(testing::Message()
                     << "version " << s.version << " module " << s.module << " angle " << s.angle);
        const std::string text = "one finder v" + std::to_string(s.version);
        const GreyImage img = renderShot(s, text);
        ASSERT_GT(img.width, 0);
        int misreads = 0;
        const DecodeRun with = decodeImage(img, {{decoderParam_QRCOhighDensity, 1}});
        EXPECT_EQ(readsOf(with, text, &misreads), 1);
        const DecodeRun without = decodeImage(img);
        EXPECT_EQ(readsOf(without, text, &misreads), 0);
        EXPECT_EQ(misreads, 0);
    }
}

TEST(QrOneFinder, TopRightOrBottomLeftFinderAlone) {
    std::vector<Shot> shots;
    for (int v : {7, 13, 25, 40})
        for (double a : {0.0, 30.0})
            for (Kept k : {KEEP_TOP_RIGHT, KEEP_BOTTOM_LEFT})
                shots.push_back({v, 3, a, k});
    for (const Shot &s : shots) {
        SCOPED_TRACE(testing::Message()
                     << "version " << s.version << " angle " << s.angle
                     << (s.kept == KEEP_TOP_RIGHT ? " top right" : " bottom left"));
        const std::string text = "one finder v" + std::to_string(s.version);
        const GreyImage img = renderShot(s, text);
        ASSERT_GT(img.width, 0);
        int misreads = 0;
        const DecodeRun with = decodeImage(img, {{decoderParam_QRCOhighDensity, 1}});
        EXPECT_EQ(readsOf(with, text, &misreads), 1);
        const DecodeRun without = decodeImage(img);
        EXPECT_EQ(readsOf(without, text, &misreads), 0);
        EXPECT_EQ(misreads, 0);
    }
}

} // namespace
