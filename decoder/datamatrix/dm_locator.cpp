// The first Data Matrix locator. From a solid edge segment that the bar-pair
// analyser followed (a side of the L-shaped finder, or a stretch of it) it
// traces the sides that leave the segment's two ends, decides at which end
// the L corner lies (the side there is solid) and at which a dashed timing
// side starts, closes the quad, counts, samples and decodes the symbol and
// delivers it. A second entry samples, at half size, a square that a
// quarter-size dot-peen pass stored.
#include "datamatrix/dm_locate.h"
#include "datamatrix/dm_sample.h"
#include "datamatrix/locator_api.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/found_symbols.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "kxd.h"

namespace {

constexpr uint32_t kBasicEtch = 0x4;        // property 351 (also the DPM pass bit)
constexpr uint32_t kRectangleOption = 0x1;  // property 205
constexpr uint32_t kAztecOption = 0x400000; // property 373
constexpr uint32_t kHighDensity = 0x2000;   // enhanceOptions, property 683
constexpr uint32_t kFocusQuality = 0x4;     // transmitOptions, property 263
constexpr int64_t kCos8 = 1038371;
constexpr int64_t kCos4 = 1046021;

bool stopped(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

int32_t strengthSum(const SideTrace &t) {
    return t.strength[0] + t.strength[1];
}

// One end of the segment with what its trace found.
struct End {
    FixPoint point;
    int32_t sign;
    int32_t result = -3; // trace result
    SideTraceResult t{};
};

// The candidate segment AB with its line, the probes and both ends.
struct Segment {
    DecoderContext *ctx;
    FixLine s;                // AB, refitted
    int32_t dx, dy, nx, ny;   // direction of AB and the normal into the symbol
    int32_t P;                // length in pixels, plus one
    EdgeProbe border, timing; // the border probe and the timing probe
    End endA, endB;
};

// Traces the side at one end, with the border probe's normal given.
int32_t traceEnd(Segment &g, End &e, int32_t normalX, int32_t normalY) {
    const int32_t m = g.ctx->linear.moduleEstimate;
    const int32_t bands[2] = {g.P < 12 * m ? g.P / 4 : 3 * m, (g.P + 2) / 4};
    g.border.stepX = e.sign * g.dx;
    g.border.stepY = e.sign * g.dy;
    g.border.normalX = normalX;
    g.border.normalY = normalY;
    FixPoint at = e.point;
    SideTraceResult out{};
    const int32_t r =
        traceSideAtEnd(g.ctx, &out, &at, &g.border, &g.timing, &g.s, bands, e.sign, false, false);
    e.result = r;
    if (r == 0)
        e.t = out;
    return r;
}

// Finishes with the dashed side at end `dashed`: the L corner is at the
// other end.
int32_t finishAt(Segment &g, End &dashed, End &solid, int32_t c) {
    g.ctx->linear.moduleEstimate = dashed.t.moduleSize;
    SolidSideCandidate cand{};
    cand.segment = g.s;
    cand.solidTrace = solid.t.trace;
    cand.dashTrace = dashed.t.trace;
    cand.solidEnd = solid.point;
    cand.dashEnd = dashed.point;
    cand.c = c;
    cand.segmentLength = g.P;
    cand.orientation = dashed.sign > 0 ? -1 : 1;
    return completeQuadFromSolidSide(g.ctx, &cand, &g.border, &g.timing);
}

// A call of the second locating method from the chosen end.
int32_t secondMethod(Segment &g, End &chosen, End *other, int32_t threshold, int32_t mode) {
    SecondMethodArgs args{};
    args.firstSide = g.s;
    args.secondSide = &chosen.t.trace;
    args.otherSide = other != nullptr ? &other->t.trace : nullptr;
    args.corner = chosen.point;
    args.other = (&chosen == &g.endA ? g.endB : g.endA).point;
    args.borderProbe = &g.border;
    args.timingProbe = &g.timing;
    args.countThreshold = threshold;
    args.segmentLength = g.P;
    args.sign = chosen.sign;
    args.mode = mode;
    return lctd2dfc(g.ctx, args);
}

// The hand-over after equal evidence or weak edges: from the end whose
// outside probe was rejected as too bright.
int32_t handToSecondMethod(Segment &g, int32_t threshold) {
    if (g.endA.result == 0 && g.endA.t.outsideCount == -1) {
        const int32_t n = g.endA.t.count;
        if (n != 0 && n < 7)
            return -1;
        return secondMethod(g, g.endA, nullptr, threshold, n == 0 ? 3 : 0);
    }
    if (g.endB.result != 0 || g.endB.t.outsideCount != -1)
        return -1;
    const int32_t n = g.endB.t.count;
    if (n != 0 && n < 7)
        return -1;
    return secondMethod(g, g.endB, nullptr, threshold, n == 0 ? 3 : 2);
}

// The high-density hand-over (property 683) after equal evidence at both
// ends (afterRule13) or after failed finishes.
int32_t highDensity(Segment &g, bool afterRule13, int32_t c) {
    DecoderContext *ctx = g.ctx;
    if (!(ctx->active.activeEnhanceOptions & kHighDensity))
        return -1;
    const int32_t pol = ctx->linear.polarity;
    const bool level0 = ctx->settings.edgeThresholdLevel == 0;
    const int64_t tenths = ctx->linear.moduleTenths;
    if (afterRule13 && pol == 1 && !dmAnyMarkOption(ctx) && level0 &&
        10 * int64_t{g.P} >= 26 * tenths) {
        const int32_t r = handToSecondMethod(g, c);
        if (r == 0 || r == KXD_STOP)
            return r;
    }
    if (pol != 1 || !level0 || dmAnyMarkOption(ctx) || tenths > 150 ||
        10 * int64_t{g.P} < 16 * tenths)
        return -1;
    const int32_t nA = g.endA.t.count > 19 ? 4 : g.endA.t.count;
    const int32_t nB = g.endB.t.count > 19 ? 4 : g.endB.t.count;
    const int32_t rA = g.endA.t.outsideCount, rB = g.endB.t.outsideCount;
    int32_t r = -1;
    if (((nB <= 1 && nA > 3) || (nA - nB > 5 && nB <= 3)) && rB <= 1)
        r = secondMethod(g, g.endB, &g.endA, c, 3);
    else if (((nA <= 1 && nB > 3) || (nB - nA > 5 && nA <= 3)) && rA <= 1)
        r = secondMethod(g, g.endA, &g.endB, c, 3);
    if (r == 0 || r == KXD_STOP)
        return r;
    if (nB >= 0 && nA > 6 && nB < nA && rA <= 1 && nB >= rB)
        return secondMethod(g, g.endA, &g.endB, c, 0);
    if (nB > 6 && nB > nA && rB <= 1 && rA <= nA)
        return secondMethod(g, g.endB, &g.endA, c, 2);
    return -1;
}

// Weak or missing side edges: only the second method may still read it.
int32_t weakEdges(Segment &g) {
    DecoderContext *ctx = g.ctx;
    const int64_t tenths = ctx->linear.moduleTenths;
    if (ctx->linear.polarity != 1 || (g.endA.result != 0 && g.endB.result != 0) ||
        dmAnyMarkOption(ctx) || ctx->settings.edgeThresholdLevel != 0 ||
        (ctx->active.activeSearchOptions & kAztecOption) || 10 * int64_t{g.P} < 26 * tenths)
        return -2;
    return handToSecondMethod(g, 3);
}

// Which end carries the dashed side: +1 A, -1 B, 0 no rule holds. (a, b, c)
// are the decision parameters, v the difference of the grey variances.
int32_t dashedEnd(const End &A, const End &B, int32_t a, int32_t b, int32_t c, int64_t v) {
    const int32_t nA = A.t.count, nB = B.t.count;
    const int32_t rA = A.t.outsideCount, rB = B.t.outsideCount;
    const int64_t sA = strengthSum(A.t.trace), sB = strengthSum(B.t.trace);
    if ((nA > 8 && nA >= 2 * rA && nA >= 2 * nB && nA + 4 >= 2 * rB) ||
        (nA >= a && rA <= b && nB < c && rB <= b) || (nA >= c && rA <= 0 && nB <= 1 && rB <= 0) ||
        (nB < nA && rA < c && rB < c && 3 * sA < 2 * sB) ||
        (nA >= a && nB >= a && rA < c && rB < c && sA < sB) || v > 1000)
        return 1;
    if ((nB > 8 && nB >= 2 * rB && nB >= 2 * nA && nB + 4 >= 2 * rA) ||
        (nB >= a && rB <= b && nA < c && rA <= b) || (nB >= c && rB <= 0 && nA <= 1 && rA <= 0) ||
        (nB > nA && rB < c && rA < c && 3 * sB < 2 * sA) ||
        (nB >= a && nA >= a && rB < c && rA < c && sA > sB) || v < -1000)
        return -1;
    return 0;
}

// The result of a finish or a hand-over as the locator's own: delivered
// after a read, 999 to stop, else -1.
int32_t delivered(DecoderContext *ctx, int32_t r) {
    if (r == 0)
        return uiiydr00(ctx);
    return r == KXD_STOP ? KXD_STOP : -1;
}

int32_t locateFromSegment(Segment &g, const BarPairBorder *candidate) {
    DecoderContext *ctx = g.ctx;
    LinearState &lin = ctx->linear;
    const uint32_t options = ctx->active.activeSearchOptions;
    int32_t m = lin.moduleEstimate;
    if (m < 1)
        return -1;
    const FixPoint a = candidate->a, b = candidate->b;
    g.P = fxmtgt04(a.x, a.y, b.x, b.y, 10) + 1;
    if (fxmtdr00(&g.s, a.x, a.y, b.x, b.y) != 0)
        return -1;
    g.dx = g.s.dirX;
    g.dy = g.s.dirY;
    g.nx = g.dy;
    g.ny = -g.dx;
    const int32_t dx = g.dx, dy = g.dy, nx = g.nx, ny = g.ny;
    const int32_t contrast = ctx->toolbox.refEdgeStrength;
    const int32_t pol = lin.polarity;
    EdgeProbe &border = g.border, &timing = g.timing;

    // 1. A solid side shows few edges along it.
    lctd2pb0(&timing, dx, dy, g.P, pol, 2, contrast);
    timing.halfWidth = m / 4;
    timing.span = m / 3 < 1 ? 1 : m / 3;
    {
        const FixPoint start = dmMove(dmMove(a, dx, dy, -(m + 1), 2), nx, ny, m, 4);
        timing.startX = start.x;
        timing.startY = start.y;
        timing.normalX = nx;
        timing.normalY = ny;
        const int32_t widths = poeeEg01(ctx, &timing, 0, 1);
        if (!(options & kBasicEtch) && widths > 0 && 10 * int64_t{widths} * m > 3 * int64_t{g.P})
            return -1;
    }
    lctd2pb0(&border, nx, ny, 6, pol, 6, contrast);

    // 2. Rectangles of small modules along a long segment.
    if (g.P > 26 && (options & kRectangleOption) && m <= 5 && !(options & kAztecOption)) {
        RectangleCandidate rc{a, b, g.s, g.P};
        const int32_t r = locateRectangleFromSegment(ctx, &rc, &border, &timing);
        if (r == -6 || r == KXD_STOP)
            return r;
        if (r == 0)
            return uiiydr00(ctx);
        m = lin.moduleEstimate = candidate->moduleWidth;
        lin.moduleTenths = 50;
        lctd2pb0(&border, nx, ny, 6, pol, 6, contrast);
    }

    // 3. Refit the solid line.
    border.stepX = nx;
    border.stepY = ny;
    border.normalX = dx;
    border.normalY = dy;
    border.length = 6;
    border.halfWidth = g.P / 4;
    border.span = 1;
    border.ratioNum = contrast;
    border.ratioDen = 6;
    {
        FixLine fit{};
        if (poeeBr01(ctx, &fit, a.x, a.y, &border) == 0)
            g.s = fit;
    }

    // 4. The sides at both ends.
    border.length = 2 * m;
    border.span = m / 3 < 1 ? 1 : m / 3;
    g.endA = End{a, 1};
    g.endB = End{b, -1};
    traceEnd(g, g.endA, nx, ny);
    if (stopped(ctx))
        return KXD_STOP;
    traceEnd(g, g.endB, nx, ny);
    if (stopped(ctx))
        return KXD_STOP;

    // 5. One side missing: trace it again along the other one's direction,
    // or from the true end of the segment.
    auto retrace = [&](End &failed, const End &good, int32_t sign) {
        const FixLine &side = good.t.trace.line;
        const int64_t q = int64_t{side.dirX} * nx + int64_t{side.dirY} * ny;
        if (q < kCos8) {
            traceEnd(g, failed, side.dirX, side.dirY);
        } else if (q > kCos4) {
            FixPoint end = failed.point;
            if (extendSegmentEnd(ctx, &border, &end, &g.P, dx, dy, sign) == 1) {
                failed.point = end;
                traceEnd(g, failed, nx, ny);
            }
        }
    };
    if (g.endA.result != 0 && g.endB.result == 0)
        retrace(g.endA, g.endB, -1);
    if (g.endB.result != 0 && g.endA.result == 0)
        retrace(g.endB, g.endA, 1);
    if (stopped(ctx))
        return KXD_STOP;

    // 6. Weak or missing sides go to the weak-edge branch; long segments
    // are traced once more along the measured side directions.
    int32_t ca = 6, cb = 4, cc = 3;
    if (g.endA.result != 0 || g.endB.result != 0 ||
        ((strengthSum(g.endA.t.trace) <= 4 || strengthSum(g.endB.t.trace) <= 4) && contrast > 10))
        return delivered(ctx, weakEdges(g));
    if (52 * int64_t{lin.moduleTenths} < 10 * int64_t{g.P}) {
        const End keepA = g.endA, keepB = g.endB;
        if (traceEnd(g, g.endA, keepA.t.trace.line.dirX, keepA.t.trace.line.dirY) != 0)
            g.endA = keepA;
        if (traceEnd(g, g.endB, keepB.t.trace.line.dirX, keepB.t.trace.line.dirY) != 0)
            g.endB = keepB;
        if (stopped(ctx))
            return KXD_STOP;
        ca = 12;
        cb = 7;
        cc = 6;
    }

    // 7. Which end carries the dashed side; the grey variances decide only
    // between dot-peened sides that both look dashed.
    const End &A = g.endA, &B = g.endB;
    int64_t v = 0;
    if (dmDotPeenOption(ctx) && A.t.variance >= 0 && B.t.variance >= 0 && A.t.count > 4 &&
        B.t.count > 4 && A.t.outsideCount <= 1 && B.t.outsideCount <= 1)
        v = int64_t{A.t.variance} - B.t.variance;
    const int32_t choice = dashedEnd(A, B, ca, cb, cc, v);
    if (choice == 0)
        return delivered(ctx, highDensity(g, true, cc));
    End &first = choice > 0 ? g.endA : g.endB;
    End &other = choice > 0 ? g.endB : g.endA;
    int32_t r = finishAt(g, first, other, cc);
    if (r == 0 || r == KXD_STOP)
        return delivered(ctx, r);
    if (first.t.count > 10 && other.t.count > 4 && dmDotPeenOption(ctx)) {
        r = finishAt(g, other, first, cc);
        if (r == 0 || r == KXD_STOP)
            return delivered(ctx, r);
    }
    return delivered(ctx, highDensity(g, false, cc));
}

} // namespace

int32_t lctddf00(DecoderContext *ctx, BarPairBorder *border) {
    if (border == nullptr)
        return -1;
    Segment g{};
    g.ctx = ctx;
    return locateFromSegment(g, border);
}

int32_t lctddf01(DecoderContext *ctx) {
    DmHalfSizeQuadStore &store = ctx->dm.halfSizeStore;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    LinearState &lin = ctx->linear;
    SymbolQuad quad = store.quad;
    for (FixPoint &c : quad.corner) {
        c.x = static_cast<int32_t>(int64_t{c.x} * 2);
        c.y = static_cast<int32_t>(int64_t{c.y} * 2);
    }
    mm.columns = store.counts[1];
    mm.rows = store.counts[0];
    if (mm.columns < 10 || mm.columns > 144 || mm.rows != mm.columns)
        return -1;
    // The module pitch of the doubled quad, which joins module centres.
    const FixPoint *c = quad.corner;
    const int64_t side = fxmtgt04(c[0].x, c[0].y, c[1].x, c[1].y, 6);
    const int64_t tenths = side * 10 / 16 / (mm.columns - 1);
    lin.moduleTenths = static_cast<int32_t>(tenths);
    lin.moduleEstimate = static_cast<int32_t>((tenths + 5) / 10 < 1 ? 1 : (tenths + 5) / 10);
    lin.polarity = ctx->settings.polarities[0] == -1 ? -1 : 1;
    const int32_t r = dsmlue00(ctx, &quad, 0, 0);
    if (r == KXD_STOP || stopped(ctx))
        return KXD_STOP;
    if (r != 0)
        return r;
    dmStoreResultGeometry(ctx, &quad);
    if (ctx->active.activeTransmitOptions & kFocusQuality)
        uildcm00(ctx);
    return uiiydr00(ctx);
}
