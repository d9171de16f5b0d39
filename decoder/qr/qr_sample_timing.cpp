// QR Code sampling along the timing patterns: module centres placed between
// the reference centres (measured on the timing lines when asked), bilinear
// rows between the two sides of the reference quadrilateral, and the
// edge-transition fallbacks; then the shared finishing step.
#include <string.h>

#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "qr/qr_grid.h"
#include "qr/qr_sample.h"
#include "qr/qr_sample_internal.h"
#include "frame/fixmath.h"

namespace {

// Samples a QR symbol by placing module positions along two sides of the reference quadrilateral
// and reading a grey at each crossing of the resulting rows and columns. qsmlue00 drives this: it
// builds both grids, fills the matrix, thresholds it and hands it to decodeSampledQrGrid. On
// failure the same grids feed qrEdgeTransitionFallbacks, which refills the matrix by rows and then
// by columns. Matrix, edge probe and edge slots all live in the context, so the steps must run in
// this order and each new sampling replaces the last.
constexpr int32_t kStop = 999;

} // namespace

// Grey of the rounded pixel under a sample point: 0 off the image, the
// reverse polarity inverted, 1 in place of 0.
uint8_t qrSampleModule(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height) {
    // Tested before rounding, which then cannot leave the image: at width 640 the largest accepted
    // x is 638 * 1024, column 638.
    if (x < 1024 || static_cast<int64_t>(x) > static_cast<int64_t>(width - 2) * 1024 || y < 1024 ||
        static_cast<int64_t>(y) > static_cast<int64_t>(height - 2) * 1024)
        return 0;
    int32_t v = uiiygH00(ctx, fixRound(x), fixRound(y));
    if (ctx->linear.polarity == -1)
        v = 255 - v;
    // Zero is kept for points off the image, so a black pixel, or a white one after inversion, is
    // stored as 1.
    return static_cast<uint8_t>(v == 0 ? 1 : v);
}

namespace {

// Fifth-highest minus fifth-lowest of the values (at most 25).
int32_t spread(uint8_t *values, int32_t n) {
    // Insertion sort in place: the caller's array is reordered.
    for (int32_t i = 1; i < n; ++i) {
        const uint8_t v = values[i];
        int32_t j = i;
        while (j > 0 && values[j - 1] > v) {
            values[j] = values[j - 1];
            --j;
        }
        values[j] = v;
    }
    // Leaving out four values at each end keeps a few stray modules from setting the contrast. The
    // count must be at least 9 for the difference not to be negative.
    return static_cast<uint8_t>(values[n - 5] - values[4]);
}

// Version 1: 1 when the centre 5 x 5 modules show under three quarters of
// the contrast of the ring of modules around them.
int32_t centreContrastHint(const ModuleMatrix &mm) {
    // Needs the greys, so it must run before thresholding. The 7 x 7 block splits into 24 ring and
    // 25 centre modules, filling both arrays exactly.
    const int32_t n = mm.columns;
    uint8_t ring[24], centre[25];
    int32_t nr = 0, nc = 0;
    for (int32_t r = 7; r <= 13; ++r)
        for (int32_t c = 7; c <= 13; ++c) {
            const uint8_t v = mm.modules[r * n + c];
            if (r == 7 || r == 13 || c == 7 || c == 13)
                ring[nr++] = v;
            else
                centre[nc++] = v;
        }
    const int32_t ringContrast = spread(ring, nr);
    const int32_t centreContrast = spread(centre, nc);
    // With a ring contrast of 160, a centre contrast of 110 gives 11000 < 12000 and so 1, while
    // 120 gives 0.
    return 100 * centreContrast < 75 * ringContrast ? 1 : 0;
}

} // namespace

int32_t qrPlaceTimingGrid(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe, TimingGrid *grid,
                          FixPoint a, FixPoint b, int32_t pitchBefore, int32_t pitchAfter,
                          int32_t n, int32_t measure, bool snap) {
    int32_t *g = grid->pos;
    const int32_t L = fxmtgt01(unit, a.x, a.y, b.x, b.y, 6);
    // L is in 1/16 pixel, so 64 * L is in 1/1024 pixel. Modules 6 and n - 7 lie n - 13 steps
    // apart.
    const int64_t span = 64 * static_cast<int64_t>(L);
    const int64_t step = span / (n - 13);
    g[6] = 0;
    int64_t acc = 0;
    for (int32_t k = 7; k <= n - 8; ++k) {
        acc += step;
        g[k] = clamp32(acc);
    }
    // Set from the span itself, so the truncation of step does not shift the far centre: with n =
    // 25 and L = 1601, eleven steps of 8538 reach 93918 and the last one, to 102464, is 8546.
    g[n - 7] = clamp32(span);
    // The six modules outside each centre are extrapolated with that end's own pitch, since the
    // span between the centres does not cover them.
    for (int32_t k = 0; k < 6; ++k)
        g[k] = clamp32(static_cast<int64_t>(g[6]) - static_cast<int64_t>(6 - k) * pitchBefore);
    for (int32_t k = n - 6; k < n; ++k)
        g[k] =
            clamp32(static_cast<int64_t>(g[n - 7]) + static_cast<int64_t>(k - n + 7) * pitchAfter);

    if (measure != 0 && probe != nullptr) {
        const int32_t module = ctx->linear.moduleEstimate;
        probe->halfWidth = module > 50 ? 1 : 0;
        probe->span = module > 50 ? 2 : 1;
        probe->stepX = unit->x;
        probe->stepY = unit->y;
        probe->normalX = unit->y;
        probe->normalY = -unit->x;
        // Starts one pixel before a and, with the two extra samples, runs about one pixel past b.
        // The conversion of the edges below takes this lead off again.
        probe->startX = a.x - unit->x;
        probe->startY = a.y - unit->y;
        probe->length = L / 16 + 2;
        probe->auxWord = 1;
        probe->ratioDen = 4;
        // The probe looks for the edges of the timing line with the opposite
        // sign of the candidate's polarity.
        const int32_t sign = ctx->linear.polarity < 0 ? -1 : 1;
        probe->polaritySign = -sign;
        const int32_t found = poeeEg01(ctx, probe, 0, 2);
        // The probe is shared through the context, so it must not keep the reversed sign for later
        // users.
        probe->polaritySign = sign;
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
        if (found >= 0 && slot.count >= 0) {
            // The count field is one less than the number of edges. Every boundary between the two
            // centres must be found: version 1 needs 8 edges for its modules 7 to 13.
            if (slot.count + 1 == n - 13) {
                for (int32_t k = 7; k <= n - 8; ++k) {
                    // A module centre is the midpoint of its two edges, which are in 1/10 pixel:
                    // edges 95 and 135 give 230 * 512 / 10 - 1024 = 10752, or 10.5 pixels from a.
                    const int64_t e = static_cast<int64_t>(slot.edges[k - 7]) + slot.edges[k - 6];
                    g[k] = clamp32(e * 512 / 10 - 1024);
                }
            } else if (snap) {
                // With a different edge count the edges cannot be matched to modules one by one;
                // without snapping the even spacing stays.
                uildaj00(&slot, g, n, 7, 7, 1);
            }
        }
    }
    return L;
}

int32_t placeTimingGridLines(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe,
                             TimingGrid *grid, FixPoint a, FixPoint b, int32_t pitchBefore,
                             int32_t pitchAfter, int32_t n, int32_t measure) {
    return qrPlaceTimingGrid(ctx, unit, probe, grid, a, b, pitchBefore, pitchAfter, n, measure,
                             true);
}

int32_t placeTimingGridLinesDirected(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe,
                                     TimingGrid *grid, FixPoint a, FixPoint b, int32_t pitchBefore,
                                     int32_t pitchAfter, int32_t n, int32_t measure,
                                     int32_t direction) {
    const int32_t L = qrPlaceTimingGrid(ctx, unit, probe, grid, a, b, pitchBefore, pitchAfter, n,
                                        measure, direction == 1);
    // Only the positions change sign: the length and the unit vector still run from a to b, so
    // users of the grid must undo the negation.
    if (direction != 1)
        for (int32_t k = 0; k < n; ++k)
            grid->pos[k] = wrapSub(0, grid->pos[k]);
    return L;
}

int32_t decodeSampledQrGrid(DecoderContext *ctx, const SymbolQuad *resultQuad, int32_t version,
                            int32_t centreHint) {
    const bool mirrored = (ctx->settings.mirrorOptions & 2u) != 0;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    // The mirrored copy goes into mm.second before the first decode, ready for the retry.
    if (mirrored)
        uilsmb00(ctx, 1);
    int32_t r = qdcdgt00(ctx, version, centreHint);
    // A stop is positive and so skips the retry. After the retry mm.modules holds the mirrored
    // matrix, even when decoding failed.
    if (r < 0 && mirrored) {
        if (uiiytp00(ctx) != 0)
            return kStop;
        const size_t cells = static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns);
        memcpy(mm.modules, mm.second, cells);
        r = qdcdgt00(ctx, version, centreHint);
        if (r == 0)
            ctx->result.resultFlags |= 1;
    }
    if (r == kStop)
        return kStop;
    if (r < 0)
        return -1;
    uiiyae00(ctx, resultQuad, SYM_QRCODE, 0);
    return 0;
}

int32_t qsmlue00(DecoderContext *ctx, const QrReferenceQuad *quad, int32_t version, int32_t pitchA0,
                 int32_t pitchB0, int32_t pitchA1, int32_t pitchB3, int32_t measure) {
    if (quad == nullptr || version < 1 || version > 40)
        return -1;
    const int32_t n = 4 * version + 17;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = n;
    mm.columns = n;
    const FixPoint *c = quad->corner;
    EdgeProbe *probe = &ctx->toolbox.probe;
    TimingGrid cols, rows;
    UnitVector u01, u03, u12;
    const int32_t l01 =
        placeTimingGridLines(ctx, &u01, probe, &cols, c[0], c[1], pitchA0, pitchA1, n, measure);
    const int32_t l03 =
        placeTimingGridLines(ctx, &u03, probe, &rows, c[0], c[3], pitchB0, pitchB3, n, measure);
    const int32_t l12 = fxmtgt01(&u12, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    if (l01 <= 0 || l03 <= 0)
        return -1;
    // Q10 ratio of the opposite side to this one: l12 = 1760 and l03 = 1600 give 1126, so a row
    // 10240 down one side starts 11260 down the other.
    const int64_t ratio = 1024 * static_cast<int64_t>(l12) / l03;

    const ImageView img = tbxCurrentImage(ctx);
    SymbolQuad result{};
    for (int32_t r = 0; r < n; ++r) {
        const int64_t K = rows.pos[r];
        const int64_t px = c[0].x + K * u03.x / 1024, py = c[0].y + K * u03.y / 1024;
        const int64_t Kq = K * ratio / 1024;
        const int64_t qx = c[1].x + Kq * u12.x / 1024, qy = c[1].y + Kq * u12.y / 1024;
        UnitVector v;
        const int32_t lr = fxmtgt01(&v, clamp32(px), clamp32(py), clamp32(qx), clamp32(qy), 6);
        // Fits the column grid, placed on the side from corner 0 to corner 1, to this row's own
        // length.
        const int64_t scale = 1024 * static_cast<int64_t>(lr) / l01;
        for (int32_t col = 0; col < n; ++col) {
            const int64_t o = cols.pos[col] * scale / 1024;
            const int32_t x = clamp32(px + o * v.x / 1024);
            const int32_t y = clamp32(py + o * v.y / 1024);
            mm.modules[r * n + col] = qrSampleModule(ctx, x, y, img.width, img.height);
            mm.samplePoints[r * n + col] = FixPoint{x, y};
        }
        if (uiiytp00(ctx) != 0)
            return kStop;
    }
    result.corner[0] = mm.samplePoints[0];
    result.corner[1] = mm.samplePoints[n - 1];
    result.corner[3] = mm.samplePoints[(n - 1) * n];
    result.corner[2] = mm.samplePoints[n * n - 1];

    // Taken while the matrix still holds greys; other versions pass 0.
    const int32_t hint = version == 1 ? centreContrastHint(mm) : 0;
    int32_t threshold = 0;
    uildbn00(mm.modules, &threshold, n * n);
    int32_t res = decodeSampledQrGrid(ctx, &result, version, hint);
    if (res == 0 || res == kStop)
        return res;

    return qrEdgeTransitionFallbacks(ctx, quad, version, &cols, &rows, &result);
}

int32_t qrEdgeTransitionFallbacks(DecoderContext *ctx, const QrReferenceQuad *quad, int32_t version,
                                  const TimingGrid *cols, const TimingGrid *rows,
                                  const SymbolQuad *result) {
    // Works from the corners alone, so both samplers can call it, but mm.rows must be set and both
    // grids must be positive. The result corners stay those of the earlier grey sampling.
    const FixPoint *c = quad->corner;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    UnitVector u01, u03, u12, u32;
    const int32_t l01 = fxmtgt01(&u01, c[0].x, c[0].y, c[1].x, c[1].y, 6);
    const int32_t l03 = fxmtgt01(&u03, c[0].x, c[0].y, c[3].x, c[3].y, 6);
    const int32_t l12 = fxmtgt01(&u12, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    const int32_t l32 = fxmtgt01(&u32, c[3].x, c[3].y, c[2].x, c[2].y, 6);
    if (l01 <= 0 || l03 <= 0)
        return -1;

    // Row by row from the edges crossed along each row line.
    const int64_t ratio = 1024 * static_cast<int64_t>(l12) / l03;
    int32_t res = uildbp00(ctx, c[0].x, c[0].y, c[1].x, c[1].y, cols->pos, rows->pos, u03, u12,
                           64 * l01, 1024, clamp32(ratio), 4);
    if (res == kStop)
        return kStop;
    // A failed sampling or decode of the rows falls through to the columns.
    if (res == 0) {
        res = decodeSampledQrGrid(ctx, result, version, 0);
        if (res != -1)
            return res;
    }

    // Column by column: the matrix comes out transposed.
    const int64_t ratioCols = 1024 * static_cast<int64_t>(l32) / l01;
    // Corners 1 and 3 and the two grids swap roles, so each matrix row now holds a symbol column.
    res = uildbp00(ctx, c[0].x, c[0].y, c[3].x, c[3].y, rows->pos, cols->pos, u01, u32, 64 * l03,
                   1024, clamp32(ratioCols), 4);
    if (res == kStop)
        return kStop;
    if (res != 0 || uilsmb00(ctx, 1) != 0)
        return -1;
    // Copied back before decoding, because decodeSampledQrGrid reads mm.modules and may itself
    // refill mm.second for the mirrored retry.
    memcpy(mm.modules, mm.second, static_cast<size_t>(n) * static_cast<size_t>(n));
    return decodeSampledQrGrid(ctx, result, version, 0);
}
