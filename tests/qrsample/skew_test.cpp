// The skew-corrected timing sampler: finder records built from the exact
// geometry of the render, a corner finder sheared against the symbol.
#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "modules.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"
#include "qrsample_support.h"
#include "support/image_description.h"
#include "support/points.h"

using namespace qrsampletest;

namespace {

UnitVector unit(double x, double y) {
    const double l = std::sqrt(x * x + y * y);
    return UnitVector{static_cast<int32_t>(std::lround(x / l * 1024)),
                      static_cast<int32_t>(std::lround(y / l * 1024))};
}

// Finder records of an upright symbol (pitch in 1/1024 pixel); records 0,
// 1 and 2 at corners 0, 1 and 3, record 3 the corner-2 axes.
void uprightFinders(QrFinderRecord f[4], int32_t pitch) {
    for (int k = 0; k < 4; ++k) {
        f[k] = QrFinderRecord{};
        f[k].width[0] = pitch;
        f[k].width[1] = pitch;
    }
    f[0].axis[0] = unit(1, 0);
    f[0].axis[1] = unit(0, 1);
    f[1].axis[0] = unit(-1, 0);
    f[1].axis[1] = unit(0, 1);
    f[2].axis[0] = unit(1, 0);
    f[2].axis[1] = unit(0, -1);
    f[3].axis[0] = unit(-1, 0);
    f[3].axis[1] = unit(0, -1);
}

TEST(QrSkewSampler, UnskewedAxesSampleLikeTheTimingSampler) {
    auto ctx = makeContext();
    SymbolPlacement place;
    place.moduleSize = 5;
    RenderOptions opts;
    RenderedQr q;
    ASSERT_TRUE(renderQr(&q, 4, "skew-free rows", place, opts));
    describeImage(ctx.get(), q.image);
    QrFinderRecord f[4];
    uprightFinders(f, q.pitch);
    f[1].skewed = 1;
    const QrFinderTriple t{0, 1, 2, 0};
    ASSERT_EQ(qsmltp00(ctx.get(), &q.quad, 4, f, &t, 1), 0);
    EXPECT_EQ(resultText(ctx.get()), q.text);
    const int n = q.side;
    std::vector<FixPoint> skewPoints(ctx->matrix.moduleMatrix.samplePoints,
                                     ctx->matrix.moduleMatrix.samplePoints + n * n);
    ASSERT_EQ(qsmlue00(ctx.get(), &q.quad, 4, q.pitch, q.pitch, q.pitch, q.pitch, 1), 0);
    for (int i = 0; i < n * n; ++i) {
        ASSERT_EQ(skewPoints[i].x, ctx->matrix.moduleMatrix.samplePoints[i].x) << i;
        ASSERT_EQ(skewPoints[i].y, ctx->matrix.moduleMatrix.samplePoints[i].y) << i;
    }
    // Column-wise (corner-3 finder skewed): the same text.
    f[1].skewed = 0;
    f[2].skewed = 1;
    ASSERT_EQ(qsmltp00(ctx.get(), &q.quad, 4, f, &t, 1), 0);
    EXPECT_EQ(resultText(ctx.get()), q.text);
}

// A symbol whose corner-1 finder is sheared by `deg` about its own centre:
// rows through that finder tilt, the rest of the symbol stays upright.
struct ShearedQr {
    RenderedQr q;
    double t = 0;
};

bool renderSheared(ShearedQr *out, int version, double moduleSize, double deg) {
    SymbolModules modules;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    const std::string text = "sheared finder " + std::to_string(version);
    if (!modules_from_zint("QRCODE", text, modules, err, zo))
        return false;
    SymbolPlacement place;
    place.modules = &modules;
    place.moduleSize = moduleSize;
    place.quietZone = 6;
    RenderOptions opts;
    if (!renderQr(&out->q, version, text, place, opts))
        return false;
    const int n = out->q.side;
    const GreyImage &plain = out->q.image;
    // The finder's centre relative to the symbol centre, in pixels.
    const double cx = (n - 3.5 - n / 2.0) * moduleSize;
    const double t = std::tan(deg * M_PI / 180);
    out->t = t;
    // y' = y + t (x - cx) about the finder centre, as a homography about
    // the symbol centre.
    SymbolPlacement sheared = place;
    sheared.perspective = {1, 0, 0, t, 1, -t * cx, 0, 0, 1};
    RenderOptions fixed = opts;
    fixed.width = plain.width;
    fixed.height = plain.height;
    const GreyImage s = render_symbol(sheared, fixed, nullptr, &err);
    if (s.width != plain.width)
        return false;
    // Paste the sheared finder (with its separator) into the plain render.
    const Point2 a = render_map_point(place, opts, plain.width, plain.height, n - 7.6, -1.0);
    const Point2 b = render_map_point(place, opts, plain.width, plain.height, n + 1.0, 7.6);
    for (int y = static_cast<int>(a.y); y < static_cast<int>(b.y); ++y)
        for (int x = static_cast<int>(a.x); x < static_cast<int>(b.x); ++x)
            out->q.image.at(x, y) = s.at(x, y);
    // Corner 1 follows the sheared finder's inner corner module.
    const Point2 c1 = render_map_point(sheared, fixed, plain.width, plain.height, n - 6.5, 6.5);
    out->q.quad.corner[1] = decoderPoint(c1);
    return true;
}

TEST(QrSkewSampler, CornerFinderSheared5Degrees) {
    auto ctx = makeContext();
    for (int v : {2, 5, 9}) {
        ShearedQr s;
        ASSERT_TRUE(renderSheared(&s, v, 5, 5));
        describeImage(ctx.get(), s.q.image);
        QrFinderRecord f[4];
        uprightFinders(f, s.q.pitch);
        // Axis A of the sheared finder follows its tilted rows.
        f[1].axis[0] = unit(-1, -s.t);
        f[1].skewed = 1;
        const QrFinderTriple t{0, 1, 2, 0};
        ctx->result.dataLength = 0;
        ASSERT_EQ(qsmltp00(ctx.get(), &s.q.quad, v, f, &t, 1), 0) << v;
        EXPECT_EQ(resultText(ctx.get()), s.q.text);
        // Modules of the sheared finder's far column follow its axis.
        const int n = s.q.side;
        const FixPoint p = ctx->matrix.moduleMatrix.samplePoints[6 * n + n - 1];
        EXPECT_NEAR(p.y - s.q.quad.corner[1].y, 6 * 5 * s.t * 1024, 400) << v;
    }
}

TEST(QrSkewSampler, BadTripleIsRefused) {
    auto ctx = makeContext();
    QrFinderRecord f[4];
    uprightFinders(f, 4096);
    const QrFinderTriple t{0, 7, 2, 0};
    QrReferenceQuad quad{};
    EXPECT_EQ(qsmltp00(ctx.get(), &quad, 3, f, &t, 1), -1);
}

} // namespace
