// Large QR Code symbols with two of their finders painted over, read from
// the one finder left through KXD_Decode with the high-density option
// (property 684): from the top-left finder along both timing patterns, and
// from the top-right or bottom-left finder through the version information.
// Only the option hands a finder to the second locator.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "kxd.h"
#include "qr_e2e_support.h"
#include "render.h"

using namespace qrfittest;

// Every call of the second locator in this test binary passes through here
// (the link wraps its entry) and is counted.
struct DecoderContext;
struct QrFinderRecord;
namespace {
int secondLocatorCalls = 0;
} // namespace
extern "C" int32_t __real__Z8lctq2gffP14DecoderContextP14QrFinderRecord(DecoderContext *ctx,
                                                                        QrFinderRecord *finders);
extern "C" int32_t __wrap__Z8lctq2gffP14DecoderContextP14QrFinderRecord(DecoderContext *ctx,
                                                                        QrFinderRecord *finders) {
    ++secondLocatorCalls;
    return __real__Z8lctq2gffP14DecoderContextP14QrFinderRecord(ctx, finders);
}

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
        secondLocatorCalls = 0;
        const DecodeRun with = decodeImage(img, {{decoderParam_QRCOhighDensity, 1}});
        EXPECT_EQ(readsOf(with, text, &misreads), 1);
        EXPECT_GE(secondLocatorCalls, 1);
        // Without the option the second locator is never asked; whatever
        // else reads gives the text.
        secondLocatorCalls = 0;
        const DecodeRun without = decodeImage(img);
        EXPECT_LE(readsOf(without, text, &misreads), 1);
        EXPECT_EQ(secondLocatorCalls, 0);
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
        secondLocatorCalls = 0;
        const DecodeRun with = decodeImage(img, {{decoderParam_QRCOhighDensity, 1}});
        EXPECT_EQ(readsOf(with, text, &misreads), 1);
        EXPECT_GE(secondLocatorCalls, 1);
        // Without the option the second locator is never asked; whatever
        // else reads gives the text.
        secondLocatorCalls = 0;
        const DecodeRun without = decodeImage(img);
        EXPECT_LE(readsOf(without, text, &misreads), 1);
        EXPECT_EQ(secondLocatorCalls, 0);
        EXPECT_EQ(misreads, 0);
    }
}

// A table of harder shots with the high-density option: versions 7 to 40,
// 2.5 to 5 pixels a module, any angle, blur, noise and either finder kept.
// Returns the reads; misreads are counted apart.
int readRateTable(int shots, uint32_t seedBase, int *misreads) {
    const int versions[] = {7, 10, 14, 20, 25, 32, 40};
    const double modules[] = {2.5, 3, 3.5, 4, 5};
    int reads = 0;
    for (int i = 0; i < shots; ++i) {
        Shot s{versions[i % 7], modules[(i / 7 + i) % 5], static_cast<double>((i * 37) % 90),
               static_cast<Kept>(i % 3)};
        // Large symbols at the larger sizes stay below a camera frame.
        if (s.version * 4 + 17 > 120 && s.module > 4)
            s.module = 3;
        s.blur = 0.3 * (i % 3) * std::min(s.module / 3.0, 1.0);
        s.noise = 2.0 * (i % 4);
        s.seed = seedBase + static_cast<uint32_t>(i);
        const std::string text = "rate " + std::to_string(i);
        const GreyImage img = renderShot(s, text);
        if (img.width == 0)
            continue;
        const DecodeRun run = decodeImage(img, {{decoderParam_QRCOhighDensity, 1}});
        const int r = readsOf(run, text, misreads);
        reads += r > 0 ? 1 : 0;
        if (r == 0)
            std::printf(
                "not read: version %d module %.1f angle %.0f finder %d blur %.2f noise %.0f\n",
                s.version, s.module, s.angle, static_cast<int>(s.kept), s.blur, s.noise);
    }
    return reads;
}

// Reads of the table when it was made: 28 of 28. A soak of 300 shots read
// 287: the misses are mostly top-right finders of version 32, whose data
// column below the finder shows almost as many module-wide runs as the
// timing pattern, so that the finder is taken for the top-left one.
constexpr int kRateFloor = 27;

TEST(QrOneFinder, ReadRateTable) {
    int misreads = 0;
    const int reads = readRateTable(28, 500, &misreads);
    std::printf("one-finder read rate over the table: %d of 28\n", reads);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, kRateFloor);
}

// The same table over more shots, for measuring (not run by default).
TEST(QrOneFinder, DISABLED_ReadRateSoak) {
    int misreads = 0;
    const int reads = readRateTable(300, 9000, &misreads);
    std::printf("one-finder soak: %d of 300, %d misread\n", reads, misreads);
    EXPECT_EQ(misreads, 0);
}

} // namespace
