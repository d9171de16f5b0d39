// Timing-pattern sampling for a symbol whose finder is skewed against the
// quadrilateral fitted through the finders: every sample point is displaced
// so that the modules near a finder follow that finder's own axes, easing
// off towards the middle of the symbol.
#include <initializer_list>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/work_image.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"
#include "qr/qr_sample_internal.h"
#include "frame/fixmath.h"

namespace {

// Reads a QR symbol into the module matrix along straight lines between opposite sides of the
// quadrilateral, shifting each point by the difference between a finder's axis and the outline.
// qsmltp00 picks rows or columns, places the two timing grids and calls sampleQrGridSkewed up to
// twice with different far axes, thresholding and decoding after each pass. The passes share the
// one matrix in the context, so the second overwrites the first. If neither decodes, the grids go
// on to the edge-transition fallbacks, which need them in the positive sense.
constexpr int32_t kStop = 999;

// Rounds a non-negative pitch to whole pixels, 3600 giving 4112 / 1024 = 4, so that a Q10 axis
// difference times it is again in 1/1024 pixel.
int64_t wholePixels(int32_t pitch) {
    return (static_cast<int64_t>(pitch) + 512) / 1024;
}

// Displacement of one component at module index k, from the near and far
// products (1/1024 pixel per module).
int64_t displacement(int64_t k, int64_t n, int64_t pn, int64_t pf) {
    // Modules left to the far reference centre at n - 7, negative beyond it.
    const int64_t m = n - 7 - k;
    // Outside the near centre the shift grows by the full product per module: with pn = 300, k = 3
    // gives -900 and k = 6 gives 0.
    if (k <= 6)
        return (k - 6) * pn;
    // The weight drops to 5/6, then 4/6, and the count restarts at module 7: k = 9 with pn = 300
    // gives 3003 / 6 = 500. Adding 3 rounds a non-negative product to nearest.
    if (k <= 10)
        return (5 * (k - 7) * pn + 3) / 6;
    if (k <= 14)
        return (4 * (k - 7) * pn + 3) / 6;
    // Mid-symbol each product has a quarter weight per module: with n = 45, pn = 300 and pf = 100,
    // k = 20 gives (1950 + 650) / 2 = 1300. Past the middle module the count runs down with m.
    if (k < n - 14)
        return k <= (n - 1) / 2 ? ((k - 7) * pn / 2 + (k - 7) * pf / 2) / 2
                                : (m * pf / 2 + m * pn / 2) / 2;
    if (k < n - 10)
        return (4 * m * pf + 3) / 6;
    if (k < n - 6)
        return (5 * m * pf + 3) / 6;
    return m * pf;
}

} // namespace

int32_t sampleQrGridSkewed(DecoderContext *ctx, const QrReferenceQuad *quad,
                           const QrFinderRecord *finders, const QrFinderTriple *triple,
                           const TimingGrid *along, const TimingGrid *across, int32_t l01,
                           int32_t l03, int32_t farLength, UnitVector u01, UnitVector u03,
                           UnitVector u12, UnitVector u32, SymbolQuad *resultQuad,
                           int32_t useFinderAxis, int32_t rowWise) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    const FixPoint *c = quad->corner;
    const QrFinderRecord &f0 = finders[triple->f0];
    const QrFinderRecord &f1 = finders[triple->f1];
    const QrFinderRecord &f3 = finders[triple->f2];
    // Read directly, not through the triple, so the array must hold four records although the
    // triple names three.
    const QrFinderRecord &f2 = finders[3];
    // Row-wise grids are built in the positive sense, column-wise ones in
    // the negative sense.
    const int64_t sign = rowWise ? 1 : -1;
    const int32_t ax = rowWise ? 0 : 1; // axis A along rows, B along columns
    const FixPoint lineEndBase = rowWise ? c[1] : c[3];
    const UnitVector startDir = rowWise ? u03 : u01;
    const UnitVector endDir = rowWise ? u12 : u32;
    const int64_t sideLength = rowWise ? l03 : l01; // across the lines
    const int64_t lineLength = rowWise ? l01 : l03; // along the lines
    if (sideLength <= 0 || lineLength <= 0)
        return -1;
    const ImageView img = tbxCurrentImage(ctx);

    for (int32_t j = 0; j < n; ++j) {
        // The reference corners of this line's half of the symbol.
        const bool early = j < (3 * n) / 5;
        UnitVector nearAxis, farAxis, outline;
        const QrFinderRecord *nearFinder, *farPitches;
        if (rowWise) {
            nearFinder = early ? &f0 : &f3;
            outline = early ? u01 : u32;
            // Later rows follow finders[3] in the first try and f1 when useFinderAxis is 1; the
            // pitch comes from f1 either way.
            farPitches = &f1;
            farAxis = early ? f1.axis[0] : (useFinderAxis == 1 ? f1.axis[0] : f2.axis[0]);
        } else {
            nearFinder = early ? &f0 : &f1;
            outline = early ? u03 : u12;
            farPitches = &f3;
            farAxis = early ? f3.axis[1] : (useFinderAxis == 1 ? f3.axis[1] : f2.axis[1]);
        }
        nearAxis = nearFinder->axis[ax];
        const int64_t pnx =
            (static_cast<int64_t>(nearAxis.x) - outline.x) * wholePixels(nearFinder->width[0]);
        const int64_t pny =
            (static_cast<int64_t>(nearAxis.y) - outline.y) * wholePixels(nearFinder->width[1]);
        // Added, not subtracted: the far axis is expected to point back against the outline, so
        // the sum is zero when the two are parallel.
        const int64_t pfx =
            (static_cast<int64_t>(farAxis.x) + outline.x) * wholePixels(farPitches->width[0]);
        const int64_t pfy =
            (static_cast<int64_t>(farAxis.y) + outline.y) * wholePixels(farPitches->width[1]);

        // The sign undoes the negation of a column-wise grid. Kq is the same share of the opposite
        // side, whose length may differ under perspective.
        const int64_t K = sign * across->pos[j];
        const int64_t px = c[0].x + K * startDir.x / 1024, py = c[0].y + K * startDir.y / 1024;
        const int64_t Kq = K * farLength / sideLength;
        const int64_t qx = lineEndBase.x + Kq * endDir.x / 1024;
        const int64_t qy = lineEndBase.y + Kq * endDir.y / 1024;
        UnitVector v;
        const int32_t lr = fxmtgt01(&v, clamp32(px), clamp32(py), clamp32(qx), clamp32(qy), 6);
        // Q10 stretch of this line against the side its grid was placed on: lengths 1680 and 1600
        // give 1075.
        const int64_t scale = 1024 * static_cast<int64_t>(lr) / lineLength;
        for (int32_t k = 0; k < n; ++k) {
            const int64_t o = sign * along->pos[k] * scale / 1024;
            const int32_t x = clamp32(px + o * v.x / 1024 + displacement(k, n, pnx, pfx));
            const int32_t y = clamp32(py + o * v.y / 1024 + displacement(k, n, pny, pfy));
            // Both modes store row-major, so a column-wise pass needs no transposing and the
            // corner cells below are the same.
            const int32_t at = rowWise ? j * n + k : k * n + j;
            mm.modules[at] = qrSampleModule(ctx, x, y, img.width, img.height);
            mm.samplePoints[at] = FixPoint{x, y};
        }
        if (uiiytp00(ctx) != 0)
            return kStop;
    }
    resultQuad->corner[0] = mm.samplePoints[0];
    resultQuad->corner[1] = mm.samplePoints[n - 1];
    resultQuad->corner[3] = mm.samplePoints[(n - 1) * n];
    resultQuad->corner[2] = mm.samplePoints[n * n - 1];
    return 0;
}

int32_t qsmltp00(DecoderContext *ctx, const QrReferenceQuad *quad, int32_t version,
                 const QrFinderRecord *finders, const QrFinderTriple *triple, int32_t measure) {
    if (quad == nullptr || finders == nullptr || triple == nullptr || version < 1 || version > 40)
        return -1;
    for (int32_t f : {triple->f0, triple->f1, triple->f2})
        if (f < 0 || f > 3)
            return -1;
    const int32_t n = 4 * version + 17;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = n;
    mm.columns = n;
    const FixPoint *c = quad->corner;
    const QrFinderRecord &f0 = finders[triple->f0];
    const QrFinderRecord &f1 = finders[triple->f1];
    const QrFinderRecord &f3 = finders[triple->f2];
    UnitVector u01, u03, u12, u32;
    const int32_t l12 = fxmtgt01(&u12, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    const int32_t l32 = fxmtgt01(&u32, c[3].x, c[3].y, c[2].x, c[2].y, 6);
    // Without the mark on f1 the columns are sampled, whatever the other finders' marks say.
    const int32_t rowWise = f1.skewed == 1 ? 1 : 0;
    const int32_t direction = rowWise ? 1 : -1;
    EdgeProbe *probe = &ctx->toolbox.probe;
    TimingGrid cols, rows;
    const int32_t l01 = placeTimingGridLinesDirected(
        ctx, &u01, probe, &cols, c[0], c[1], f0.width[0], f1.width[0], n, measure, direction);
    const int32_t l03 = placeTimingGridLinesDirected(
        ctx, &u03, probe, &rows, c[0], c[3], f0.width[1], f3.width[1], n, measure, direction);
    if (l01 <= 0 || l03 <= 0)
        return -1;
    SymbolQuad result{};
    for (int32_t useFinderAxis = 0; useFinderAxis <= 1; ++useFinderAxis) {
        const int32_t s =
            rowWise ? sampleQrGridSkewed(ctx, quad, finders, triple, &cols, &rows, l01, l03, l12,
                                         u01, u03, u12, u32, &result, useFinderAxis, 1)
                    : sampleQrGridSkewed(ctx, quad, finders, triple, &rows, &cols, l01, l03, l32,
                                         u01, u03, u12, u32, &result, useFinderAxis, 0);
        if (s != 0)
            return s == kStop ? kStop : -1;
        int32_t threshold = 0;
        // The matrix holds greys up to here; the grid decoder expects it binarised.
        uildbn00(mm.modules, &threshold, n * n);
        const int32_t r = decodeSampledQrGrid(ctx, &result, version, 0);
        // Only -1 leads to the second try; decoded and stop both end the search.
        if (r != -1)
            return r;
    }
    // The column-wise grids are negated, but the fallbacks use them without a sign, so they are
    // placed again in the positive sense, this time with snapping allowed.
    if (!rowWise) {
        placeTimingGridLines(ctx, &u01, probe, &cols, c[0], c[1], f0.width[0], f1.width[0], n,
                             measure);
        placeTimingGridLines(ctx, &u03, probe, &rows, c[0], c[3], f0.width[1], f3.width[1], n,
                             measure);
    }
    return qrEdgeTransitionFallbacks(ctx, quad, version, &cols, &rows, &result);
}
