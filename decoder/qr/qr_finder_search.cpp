// The QR finder search: from a five-run candidate of the sweep to a fitted
// finder, then the road of the QR family (or of Han Xin), the retry of small
// symbols on a pre-conditioned window, delivery and the failure report.
#include "frame/fixmath.h"
#include "qr/qr_finder_search.h"

#include <climits>

#include "frame/context.h"
#include "frame/filters.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "frame/search_locators.h"
#include "frame/settings.h"
#include "frame/work_image.h"
#include "hanxin/hanxin_api.h"
#include "kxd.h"
#include "qr/locator_api.h"
#include "qr/qr_hanxin.h"
#include "qr/qr_second_locator.h"

namespace {

constexpr int32_t kQrLocator = 19;
constexpr int32_t kHanXinLocator = 23;
constexpr uint32_t kUltraSmall = 0x400;   // property 680
constexpr uint32_t kHighDensity = 0x4000; // property 684

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

int32_t atLeast(int32_t v, int32_t floor) {
    return v > floor ? v : floor;
}

// Step 2: the five runs of a border probe against the finder's 1:1:3:1:1
// (Han Xin 1:1:1:1:3), with room for blooming.
bool acceptRuns(QrFinderCandidate &cand, const int32_t *wd, bool hanXin, int64_t T) {
    const int64_t w0 = wd[0], w1 = wd[1], w2 = wd[2], w3 = wd[3], w4 = wd[4];
    const int64_t c = hanXin ? w4 : w2, o = hanXin ? w2 : w4;
    const int64_t s = w0 + o;
    if (!withinPercent(3 * s, 2 * c, T) && !withinPercent(s + (w1 + w3) / 2, c, T))
        return false;
    if (!withinPercent(o, w0, 170) || !withinPercent(w1, w3, 170))
        return false;
    if (withinPercent(w1, w0, 170) && withinPercent(o, w3, 170)) {
        cand.bloomState = 0;
        return true;
    }
    int64_t d;
    if (w1 + w3 < s) {
        cand.bloomState = 2;
        d = 20;
    } else {
        cand.bloomState = 1;
        d = -20;
    }
    return withinPercent(w1 + d, w0 - d, 170) && withinPercent(w3 + d, o - d, 170);
}

// Step 3: four runs of a finder cut short on one side.
bool acceptLooseRuns(const int32_t *wd) {
    const int64_t w0 = wd[0], w1 = wd[1], w2 = wd[2], w3 = wd[3];
    return (withinPercent(w1, 3 * w3, 175) && withinPercent(w0, w2, 120) &&
            withinPercent(w3, w2, 175)) ||
           (withinPercent(w2, 3 * w0, 175) && withinPercent(w1, w3, 120) &&
            withinPercent(w1, w0, 175)) ||
           (withinPercent(w1, 3 * w3, 150) && withinPercent(w0, w2, 150) &&
            withinPercent(w3, w2, 225)) ||
           (withinPercent(w2, 3 * w0, 150) && withinPercent(w1, w3, 110) &&
            withinPercent(w1, w0, 200)) ||
           withinPercent(w2, w0 + w1 + w3, 115);
}

// Distance of the two points in 1/1024 pixel.
int64_t exactDistance(FixPoint a, FixPoint b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    return static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

// The corner of a Han Xin symbol that the pairing placed from two far
// lines, measured on the block there: from one module inside the corner
// (the block's middle), a probe inwards must cross the block's edge and the
// rings beyond it; a probe outwards then finds the block's outer edge, half
// a module outside the corner module's centre. Along HB's second side
// direction, then HA's first one; an axis that does not show the block
// leaves the point as it is there.
int32_t refineHanXinFreeCorner(DecoderContext *ctx, EdgeProbe *probe, FixPoint *corner,
                               const QrFinderRecord &A, const QrFinderRecord &B) {
    const EdgeProbe base = *probe;
    const UnitVector a{A.lines[0].dirX, A.lines[0].dirY}, b{B.lines[3].dirX, B.lines[3].dirY};
    FixPoint p{
        clamp32(corner->x - (int64_t{a.x} * B.width[0] + int64_t{b.x} * A.width[1]) / (7 * 1024)),
        clamp32(corner->y - (int64_t{a.y} * B.width[0] + int64_t{b.y} * A.width[1]) / (7 * 1024))};
    const int32_t polarity = -ctx->qr.finder.polarity;
    int32_t measured = 0;
    auto measure = [&](UnitVector dir, int32_t reach) {
        auto run = [&](int32_t sx, int32_t sy, int32_t length) {
            *probe = base;
            probe->stepX = sx;
            probe->stepY = sy;
            probe->normalX = sy;
            probe->normalY = -sx;
            probe->startX = p.x;
            probe->startY = p.y;
            probe->length = length;
            probe->polaritySign = polarity;
            return poeeEg01(ctx, probe, 0, 1);
        };
        const int32_t n1 = reach < 2 ? -9 : run(-dir.x, -dir.y, reach);
        if (reach < 2 || n1 <= 1)
            return;
        const int32_t width = ctx->toolbox.slots[0].widths[1];
        if (run(dir.x, dir.y, 4 * width / 10) < 0)
            return;
        const int64_t move = int64_t{ctx->toolbox.slots[0].edges[0]} - width / 2; // tenths
        p.x = clamp32(p.x + dir.x * move / 10);
        p.y = clamp32(p.y + dir.y * move / 10);
        ++measured;
    };
    measure(b, A.width[1] / 1024);
    measure(a, B.width[0] / 1024);
    *corner = p;
    *probe = base;
    return measured;
}

// The Han Xin road: two more finders paired with the fitted one, the
// symbol's quadrilateral and its module counts, then the Han Xin decoder.
int32_t runHanXinRoad(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord finders[4]) {
    auto scaled = [&](int32_t distance, const QrFinderRecord &r, bool inverse) {
        const int64_t num = inverse ? r.width[0] : r.width[1];
        const int64_t den = inverse ? r.width[1] : r.width[0];
        return den != 0 ? static_cast<int32_t>(distance * num / den) : 0;
    };
    int32_t ha, hb, hc;
    const int32_t a = searchHanXinFinder(ctx, probe, &finders[1], &finders[0], 1, 5, 0);
    if (a < 0)
        return -24;
    if (a >= 1) {
        const int32_t b = searchHanXinFinder(ctx, probe, &finders[2], &finders[0], 2, 4,
                                             scaled(a, finders[0], false));
        if (b >= 1) {
            ha = 1, hb = 2, hc = 0;
        } else {
            const int32_t c = searchHanXinFinder(ctx, probe, &finders[2], &finders[1], 3, 5,
                                                 scaled(a, finders[1], true));
            if (c < 1)
                return -24;
            ha = 2, hb = 0, hc = 1;
        }
    } else {
        const int32_t b = searchHanXinFinder(ctx, probe, &finders[2], &finders[0], 2, 4, 0);
        if (b < 1)
            return -24;
        const int32_t c = searchHanXinFinder(ctx, probe, &finders[1], &finders[2], 3, 4,
                                             scaled(b, finders[2], false));
        if (c < 1)
            return -24;
        ha = 0, hb = 1, hc = 2;
    }
    const QrFinderRecord &A = finders[ha], &B = finders[hb], &C = finders[hc];
    FixLine L1{}, L2{}, L3{}, L4{};
    if (fxmtdr00(&L1, B.side[2].x, B.side[2].y, C.side[0].x, C.side[0].y) != 0 ||
        fxmtdr00(&L2, C.side[2].x, C.side[2].y, A.side[0].x, A.side[0].y) != 0 ||
        fxmtdr00(&L3, B.side[0].x, B.side[0].y, B.side[1].x, B.side[1].y) != 0 ||
        fxmtdr00(&L4, A.side[3].x, A.side[3].y, A.side[2].x, A.side[2].y) != 0)
        return -24;
    SymbolQuad quad{};
    if (fxmtpi00(&quad.corner[0], L1, L3) != 0 || fxmtpi00(&quad.corner[1], L1, L2) != 0 ||
        fxmtpi00(&quad.corner[2], L2, L4) != 0 || fxmtpi00(&quad.corner[3], L3, L4) != 0)
        return -24;
    // Two short lines crossing far from their finders can miss the corner
    // by more than the block there; when the block is not met from their
    // crossing, the corner that completes the parallelogram of the other
    // three is measured instead.
    if (refineHanXinFreeCorner(ctx, probe, &quad.corner[3], A, B) == 0) {
        const FixPoint *q = quad.corner;
        FixPoint other{clamp32(int64_t{q[0].x} + q[2].x - q[1].x),
                       clamp32(int64_t{q[0].y} + q[2].y - q[1].y)};
        if (refineHanXinFreeCorner(ctx, probe, &other, A, B) > 0)
            quad.corner[3] = other;
    }
    const int64_t s1 = int64_t{C.width[1]} + B.width[0], s2 = int64_t{A.width[1]} + C.width[0];
    if (s1 <= 0 || s2 <= 0)
        return -25;
    int64_t m1 = exactDistance(quad.corner[0], quad.corner[1]) * 14 / s1 + 1;
    int64_t m2 = exactDistance(quad.corner[1], quad.corner[2]) * 14 / s2 + 1;
    m1 += (m1 % 2 == 0) ? 1 : 0;
    m2 += (m2 % 2 == 0) ? 1 : 0;
    QrFinderCandidate &cand = ctx->qr.finder;
    cand.hanXinModuleCounts[0] = static_cast<int32_t>(m1);
    cand.hanXinModuleCounts[1] = static_cast<int32_t>(m2);
    // The finder spans measure the pitch a few percent off on a large
    // symbol under tilt or barrel: counts under 2.5 % apart hand over the
    // odd size between them, and the decoder takes the size its function
    // information names. Further apart, the shape is not a Han Xin symbol.
    const int64_t lo = m1 < m2 ? m1 : m2, hi = m1 < m2 ? m2 : m1;
    if (lo < 23 || hi > 189 || 40 * (hi - lo) > hi)
        return -25;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = mm.columns = static_cast<int32_t>(((lo + hi) / 2) | 1);
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    if (uiiytp00(ctx))
        return KXD_STOP;
    return searchLocators().hsmldc00(ctx, &quad);
}

} // namespace

void aimQrFinderProbe(EdgeProbe *probe, const QrCandidateGeometry *g, int32_t k) {
    probe->stepX = g->dy;
    probe->stepY = -g->dx;
    probe->normalX = g->dx;
    probe->normalY = g->dy;
    probe->startX = g->points[k].x - 3 * g->dy;
    probe->startY = g->points[k].y + 3 * g->dx;
    probe->length = g->fitLength;
}

int32_t retryQrOnWindow(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord finders[4],
                        int32_t *version, QrPreconditionWindow *window,
                        const QrCandidateGeometry *g, int32_t m) {
    if (m == 0 || m == KXD_STOP || (window->flags & 1) == 0 || ctx->linear.locatorId != kQrLocator)
        return m;
    ToolboxState &tb = ctx->toolbox;
    if (tbxOnWorkImage(ctx) || (tb.workImageFlags & 0xFFu) != 0)
        return m;
    const ImageDesc &im = ctx->settings.image;
    if (im.pixels == nullptr)
        return m;
    const int64_t X = window->left, Y = window->top, W = window->width, H = window->height;
    const bool upsample = ctx->qr.finder.moduleWidth < 24;
    if (upsample) {
        // The interpolation reads one pixel around the w x h window that
        // starts at (X - 1, Y - 1) + 1: columns X - 1 to X + w.
        const int64_t w = W - 2, h = H - 2;
        if (X < 1 || Y < 1 || w < 17 || h < 17 || 4 * w * h > kWorkImageBytes - 1 ||
            X + w >= im.width || Y + h >= im.height)
            return m;
        percddf0(tb.workPixels, im.pixels, im.lineDelta, static_cast<int32_t>(X - 1),
                 static_cast<int32_t>(Y - 1), static_cast<int32_t>(w), static_cast<int32_t>(h));
        tb.workWidth = static_cast<int32_t>(2 * w);
        tb.workHeight = static_cast<int32_t>(2 * h);
        window->flags |= 2;
    } else {
        // The sharpening of the (W + 2) x (H + 2) window from (X - 2, Y - 2)
        // reads its 3 x 3 neighbourhoods: (W + 4) x (H + 4) pixels, columns
        // X - 2 to X + W + 1, which must all lie inside the image.
        const int64_t elements = (W + 2) * (H + 2);
        if (X < 2 || Y < 2 || W < 17 || H < 17 || 2 * elements > kWorkImageBytes - 1 ||
            X + W + 2 > im.width || Y + H + 2 > im.height)
            return m;
        int16_t *sharp =
            reinterpret_cast<int16_t *>(tb.workPixels + kWorkImageBytes - 2 * elements);
        if (perchp01(sharp, im.pixels, im.lineDelta, static_cast<int32_t>(X - 2),
                     static_cast<int32_t>(Y - 2), static_cast<int32_t>(W + 2),
                     static_cast<int32_t>(H + 2), 1) != 0)
            return m;
        percbsl0(tb.workPixels, sharp, static_cast<int32_t>(W), static_cast<int32_t>(H), 2);
        tb.workWidth = static_cast<int32_t>(W);
        tb.workHeight = static_cast<int32_t>(H);
    }
    percmd00(ctx);
    QrFinderCandidate &cand = ctx->qr.finder;
    for (int32_t k = 0; k < 3; ++k) {
        aimQrFinderProbe(probe, g, k);
        probe->startX = static_cast<int32_t>(probe->startX - 1024 * X);
        probe->startY = static_cast<int32_t>(probe->startY - 1024 * Y);
        if (upsample) {
            probe->startX *= 2;
            probe->startY *= 2;
            probe->length *= 2;
        }
        probe->polaritySign = cand.polarity;
        if (testFinderProbe(ctx, probe, 0, g->loose) != 1)
            continue;
        if (lctrgqfr(ctx, &finders[0], probe, 0, 0, g->hint) < 0)
            continue;
        for (int32_t &mark : cand.directionMarks)
            mark = 0;
        cand.polarityInverted = 0;
        probe->polaritySign = cand.polarity;
        window->flags += 4;
        m = locateQrFromFinder(ctx, probe, finders, version, window);
        break;
    }
    percrd00(ctx);
    return m;
}

int32_t finishQrCandidate(DecoderContext *ctx, int32_t m) {
    if (m == KXD_STOP)
        return KXD_STOP;
    if (m == 0)
        return uiiydr00(ctx);
    const KXD_Callback status = ctx->settings.callbacks.status;
    DecodeResult &r = ctx->result;
    if (status != nullptr && r.status == StatusFailureDecodeQR) {
        int32_t &count = ctx->qr.failureReportCount;
        const bool first = count == 0;
        if (count < INT32_MAX)
            ++count;
        if (first) {
            for (auto &corner : r.corners)
                uiiyct00(ctx, corner);
            status(cdnrgt00(ctx));
        }
    }
    return -1;
}

int32_t lctqts00(DecoderContext *ctx, FixPoint *candidate, int32_t minHalfWidth, int32_t minSpan) {
    QrFinderCandidate &cand = ctx->qr.finder;
    const LinearState &lin = ctx->linear;
    const int32_t locator = lin.locatorId;
    const bool hanXin = locator == kHanXinLocator;
    // The sweep leaves the candidate's module width in tenths of a pixel and
    // samples its probes one pixel apart; its confirmation probes tell
    // whether the finder was seen cut short.
    cand.polarity = lin.polarity < 0 ? -1 : 1;
    cand.moduleWidth = lin.moduleEstimate;
    cand.scanSampleStep = 1;
    cand.ringCandidate = ctx->search.qrProbesAgree != 0 ? 1 : 0;
    ctx->search.qrProbesAgree = 0;
    // A module width beyond the longest probe (2048 samples) cannot be a finder.
    if (candidate == nullptr || cand.moduleWidth <= 0 || cand.moduleWidth > 10 * kProbeMaxSamples)
        return -21;

    // Step 1: border contrast at the three candidate points.
    QrCandidateGeometry g{};
    for (int k = 0; k < 3; ++k)
        g.points[k] = candidate[k];
    UnitVector along{};
    if (fxmtgt01(&along, candidate[1].x, candidate[1].y, candidate[2].x, candidate[2].y, 6) <= 0)
        return -21;
    g.dx = along.x;
    g.dy = along.y;
    // The finder of a symbol delivered in this decode is not read again: its
    // middle, 3.5 modules in from the border point, lies in the found symbol.
    {
        const int64_t in = int64_t{cand.moduleWidth} * 35 / 100;
        const FixPoint middle{static_cast<int32_t>(candidate[0].x + g.dy * in),
                              static_cast<int32_t>(candidate[0].y - g.dx * in)};
        if (uiiyet00(ctx, 0, fixRound(middle.x), fixRound(middle.y)) != 0)
            return -21;
    }
    const int32_t step = cand.scanSampleStep;
    int32_t w = cand.moduleWidth;
    int32_t m = (w + 5) / 10;
    EdgeProbe &probe = ctx->toolbox.probe;
    probe = EdgeProbe{};
    g.fitLength = static_cast<int32_t>(int64_t{w} * step * 9 / 10 + 3);
    probe.halfWidth = atLeast(m / 6, minHalfWidth);
    probe.span = atLeast((m + 1) / 3, minSpan);
    probe.ratioDen = 3;
    probe.ratioNum = 8;
    const int32_t borderPolarity = cand.polarityInverted != 0 ? -cand.polarity : cand.polarity;
    probe.polaritySign = borderPolarity;
    int64_t strengthSum = 0;
    int32_t found = 0;
    for (int32_t k = 0; k < 3; ++k) {
        aimQrFinderProbe(&probe, &g, k);
        int32_t n = poeeEg01(ctx, &probe, k, 2);
        if (n == kProbeOutside) {
            g.fitLength -= static_cast<int32_t>(int64_t{w} * step / 10);
            probe.length = g.fitLength;
            n = poeeEg01(ctx, &probe, k, 2);
        }
        if (n >= 0) {
            strengthSum += probe.edgeStrength[0];
            ++found;
        }
    }
    if (found == 0)
        return -21;
    cand.meanBorderStrength = static_cast<int32_t>(strengthSum / found);
    probe.ratioNum = cand.meanBorderStrength;

    // Step 2: the run ratios of the border probes (or of the scan lines
    // where a probe left the image).
    const int64_t T = w < 25 ? 160 : 140;
    int32_t accepted = -1;
    for (int32_t k = 0; k < 3 && accepted < 0; ++k) {
        const ProbeEdgeSlot &s = ctx->toolbox.slots[k];
        if (s.count < 5 || !acceptRuns(cand, s.widths, hanXin, T))
            continue;
        const int32_t *wd = s.widths;
        cand.darkWidth = static_cast<int32_t>((int64_t{wd[0]} + wd[2] + wd[4]) / 5);
        cand.lightWidth = static_cast<int32_t>((int64_t{wd[1]} + wd[3]) / 2);
        cand.moduleWidth =
            static_cast<int32_t>((int64_t{wd[0]} + wd[1] + wd[2] + wd[3] + wd[4]) / 7);
        accepted = k;
    }

    // Step 3: a finder cut short, when the sweep saw it so.
    if (accepted < 0) {
        if (locator != kQrLocator || cand.ringCandidate != 1)
            return -21;
        for (int32_t k = 0; k < 3 && accepted < 0; ++k) {
            const int32_t *wd = ctx->toolbox.slots[k].widths;
            if (!acceptLooseRuns(wd))
                continue;
            const int64_t w0 = wd[0], w1 = wd[1], w2 = wd[2], w3 = wd[3];
            cand.moduleWidth = static_cast<int32_t>((w0 + w1 + w2 + w3) / 6);
            if (w2 < w1) {
                cand.darkWidth = static_cast<int32_t>((w1 + w3) / 4);
                cand.lightWidth = static_cast<int32_t>((w0 + w2) / 2);
            } else {
                cand.darkWidth = static_cast<int32_t>((w0 + w2) / 4);
                cand.lightWidth = static_cast<int32_t>((w1 + w3) / 2);
            }
            accepted = k;
            g.loose = 1;
        }
        if (accepted < 0)
            return -21;
    }

    // Step 4: size.
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const int32_t sizeFloor = (mask & SYM_ROUTE_QR) != 0 ? 32 : 60;
    if (int64_t{cand.darkWidth} + cand.lightWidth < sizeFloor)
        return -22;

    // Step 5: probe test and outline fit, from the accepted point on.
    w = cand.moduleWidth;
    m = (w + 5) / 10;
    probe.span = atLeast((m + 1) / 3, minSpan);
    probe.halfWidth = atLeast(m / 5, minHalfWidth);
    {
        const ProbeEdgeSlot &s = ctx->toolbox.slots[accepted];
        const int64_t span = g.loose != 0 ? (int64_t{s.edges[4]} - s.edges[0]) * 7 / 60
                                          : (int64_t{s.edges[5]} - s.edges[0]) / 10;
        const int32_t b = m < 6 ? 3 : m / 2;
        g.fitLength = static_cast<int32_t>(b + 4 + span);
    }
    g.hint = absv(g.dx) < absv(g.dy) ? 1 : -1;
    QrFinderRecord finders[4] = {};
    bool fitted = false;
    for (int32_t j = 0; j < 3 && !fitted; ++j) {
        aimQrFinderProbe(&probe, &g, (accepted + j) % 3);
        probe.polaritySign = borderPolarity;
        if (testFinderProbe(ctx, &probe, 0, g.loose) != 1)
            continue;
        if (hanXin) {
            fitted = fitHanXinFinder(ctx, &finders[0], &probe, 0, 0) >= 0;
        } else if (lctrgqfr(ctx, &finders[0], &probe, 0, 0, g.hint) >= 0) {
            for (int32_t &mark : cand.directionMarks)
                mark = 0;
            cand.polarityInverted = 0;
            probe.polaritySign = cand.polarity;
            fitted = true;
        }
    }
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (!fitted)
        return -23;

    // Step 6: a finder of some size is reported as found.
    w = cand.moduleWidth;
    if (int64_t{w} * step > 17) {
        ctx->result.status = StatusFoundQRCode;
        if (ctx->settings.callbacks.status != nullptr)
            ctx->settings.callbacks.status(cdnrgt00(ctx));
    }
    probe.ratioDen = w <= 20 ? 6 : 4;

    // Step 7: the road of the symbology.
    int32_t version = -1;
    QrPreconditionWindow window{};
    int32_t result;
    if (!hanXin) {
        result = locateQrFromFinder(ctx, &probe, finders, &version, &window);
        if (result == KXD_STOP)
            return KXD_STOP;
        const bool secondRoad =
            result == -24 || result == -25 ||
            ((result == -1 || result == -27) && static_cast<uint32_t>(version) > 6u);
        if (cand.meanBorderStrength > 10 && (ctx->active.activeEnhanceOptions & kHighDensity) &&
            (mask & SYM_ROUTE_QR) && secondRoad)
            result = lctq2gff(ctx, finders);
    } else {
        result = runHanXinRoad(ctx, &probe, finders);
    }

    // Step 8: small symbols once more on a pre-conditioned window.
    if ((ctx->active.activeEnhanceOptions & kUltraSmall) != 0 && result != KXD_STOP)
        result = retryQrOnWindow(ctx, &probe, finders, &version, &window, &g, result);

    // Step 9.
    return finishQrCandidate(ctx, result);
}
