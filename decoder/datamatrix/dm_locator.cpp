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

struct Locator {
    DecoderContext *ctx;
    FixPoint a, b;
    FixLine s{};
    int32_t dx = 0, dy = 0, nx = 0, ny = 0;
    int32_t P = 0;
    EdgeProbe border{};
    EdgeProbe timing{};
    End endA{}, endB{};

    int32_t trace(End &e, int32_t normalX, int32_t normalY) {
        const int32_t tol =
            P < 12 * ctx->linear.moduleEstimate ? P / 4 : 3 * ctx->linear.moduleEstimate;
        const int32_t bands[2] = {tol, (P + 2) / 4};
        border.stepX = e.sign * dx;
        border.stepY = e.sign * dy;
        border.normalX = normalX;
        border.normalY = normalY;
        FixPoint at = e.point;
        SideTraceResult out{};
        const int32_t r =
            traceSideAtEnd(ctx, &out, &at, &border, &timing, &s, bands, e.sign, false, false);
        e.result = r;
        if (r == 0)
            e.t = out;
        return r;
    }

    // Finishes at end `dashed` (its side is the dashed one): the L corner is
    // at the other end.
    int32_t finish(End &dashed, End &solid, int32_t c) {
        ctx->linear.moduleEstimate = dashed.t.moduleSize;
        SolidSideCandidate cand{};
        cand.segment = s;
        cand.solidTrace = solid.t.trace;
        cand.dashTrace = dashed.t.trace;
        cand.solidEnd = solid.point;
        cand.dashEnd = dashed.point;
        cand.c = c;
        cand.segmentLength = P;
        cand.orientation = dashed.sign > 0 ? -1 : 1;
        return completeQuadFromSolidSide(ctx, &cand, &border, &timing);
    }

    // A call of the second locating method from the chosen end.
    int32_t second(End &chosen, End *other, int32_t threshold, int32_t mode) {
        SecondMethodArgs args{};
        args.firstSide = s;
        args.secondSide = &chosen.t.trace;
        args.otherSide = other != nullptr ? &other->t.trace : nullptr;
        args.corner = chosen.point;
        args.other = (&chosen == &endA ? endB : endA).point;
        args.borderProbe = &border;
        args.timingProbe = &timing;
        args.countThreshold = threshold;
        args.segmentLength = P;
        args.sign = chosen.sign;
        args.mode = mode;
        return lctd2dfc(ctx, args);
    }

    // The hand-over after equal evidence or weak edges: from the end whose
    // outside probe was rejected as too bright.
    int32_t handToSecondMethod(int32_t threshold) {
        if (endA.result == 0 && endA.t.outsideCount == -1) {
            const int32_t n = endA.t.count;
            if (n != 0 && n < 7)
                return -1;
            return second(endA, nullptr, threshold, n == 0 ? 3 : 0);
        }
        if (endB.result != 0 || endB.t.outsideCount != -1)
            return -1;
        const int32_t n = endB.t.count;
        if (n != 0 && n < 7)
            return -1;
        return second(endB, nullptr, threshold, n == 0 ? 3 : 2);
    }

    int32_t run(BarPairBorder *candidate);
    int32_t highDensity(bool afterRule13, int32_t c);
    int32_t weakEdges();
};

int32_t Locator::highDensity(bool afterRule13, int32_t c) {
    const ActiveSettings &act = ctx->active;
    if (!(act.activeEnhanceOptions & kHighDensity))
        return -1;
    const int32_t pol = ctx->linear.polarity;
    const bool level0 = ctx->settings.edgeThresholdLevel == 0;
    const int64_t tenths = ctx->linear.moduleTenths;
    if (afterRule13 && pol == 1 && !dmAnyMarkOption(ctx) && level0 &&
        10 * int64_t{P} >= 26 * tenths) {
        const int32_t r = handToSecondMethod(c);
        if (r == 0 || r == KXD_STOP)
            return r;
    }
    if (pol != 1 || !level0 || dmAnyMarkOption(ctx) || tenths > 150 ||
        10 * int64_t{P} < 16 * tenths)
        return -1;
    int32_t nA = endA.t.count > 19 ? 4 : endA.t.count;
    int32_t nB = endB.t.count > 19 ? 4 : endB.t.count;
    const int32_t rA = endA.t.outsideCount, rB = endB.t.outsideCount;
    int32_t r = -1;
    if (((nB <= 1 && nA > 3) || (nA - nB > 5 && nB <= 3)) && rB <= 1)
        r = second(endB, &endA, c, 3);
    else if (((nA <= 1 && nB > 3) || (nB - nA > 5 && nA <= 3)) && rA <= 1)
        r = second(endA, &endB, c, 3);
    if (r == 0 || r == KXD_STOP)
        return r;
    if (nB >= 0 && nA > 6 && nB < nA && rA <= 1 && nB >= rB)
        return second(endA, &endB, c, 0);
    if (nB > 6 && nB > nA && rB <= 1 && rA <= nA)
        return second(endB, &endA, c, 2);
    return -1;
}

int32_t Locator::weakEdges() {
    const int64_t tenths = ctx->linear.moduleTenths;
    if (ctx->linear.polarity != 1 || (endA.result != 0 && endB.result != 0) ||
        dmAnyMarkOption(ctx) || ctx->settings.edgeThresholdLevel != 0 ||
        (ctx->active.activeSearchOptions & kAztecOption) || 10 * int64_t{P} < 26 * tenths)
        return -2;
    return handToSecondMethod(3);
}

int32_t Locator::run(BarPairBorder *candidate) {
    LinearState &lin = ctx->linear;
    const ActiveSettings &act = ctx->active;
    const uint32_t options = act.activeSearchOptions;
    int32_t m = lin.moduleEstimate;
    if (m < 1)
        return -1;
    a = candidate->a;
    b = candidate->b;
    P = fxmtgt04(a.x, a.y, b.x, b.y, 10) + 1;
    if (fxmtdr00(&s, a.x, a.y, b.x, b.y) != 0)
        return -1;
    dx = s.dirX;
    dy = s.dirY;
    nx = dy;
    ny = -dx;
    const int32_t contrast = ctx->toolbox.refEdgeStrength;
    const int32_t pol = lin.polarity;

    // 1. A solid side shows few edges along it.
    lctd2pb0(&timing, dx, dy, P, pol, 2, contrast);
    timing.halfWidth = m / 4;
    timing.span = m / 3 < 1 ? 1 : m / 3;
    {
        const FixPoint start = dmMove(dmMove(a, dx, dy, -(m + 1), 2), nx, ny, m, 4);
        timing.startX = start.x;
        timing.startY = start.y;
        timing.normalX = nx;
        timing.normalY = ny;
        const int32_t widths = poeeEg01(ctx, &timing, 0, 1);
        if (!(options & kBasicEtch) && widths > 0 && 10 * int64_t{widths} * m > 3 * int64_t{P})
            return -1;
    }
    lctd2pb0(&border, nx, ny, 6, pol, 6, contrast);

    // 2. Rectangles of small modules along a long segment.
    if (P > 26 && (options & kRectangleOption) && m <= 5 && !(options & kAztecOption)) {
        RectangleCandidate rc{a, b, s, P};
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
    border.halfWidth = P / 4;
    border.span = 1;
    border.ratioNum = contrast;
    border.ratioDen = 6;
    {
        FixLine fit{};
        if (poeeBr01(ctx, &fit, a.x, a.y, &border) == 0)
            s = fit;
    }

    // 4. The sides at both ends.
    border.length = 2 * m;
    border.span = m / 3 < 1 ? 1 : m / 3;
    endA = End{a, 1};
    endB = End{b, -1};
    trace(endA, nx, ny);
    if (stopped(ctx))
        return KXD_STOP;
    trace(endB, nx, ny);
    if (stopped(ctx))
        return KXD_STOP;

    // 5. One side missing: trace it again along the other one's direction,
    // or from the true end of the segment.
    auto retrace = [&](End &failed, End &good, int32_t s) {
        const int64_t q =
            int64_t{good.t.trace.line.dirX} * nx + int64_t{good.t.trace.line.dirY} * ny;
        if (q < kCos8) {
            trace(failed, good.t.trace.line.dirX, good.t.trace.line.dirY);
        } else if (q > kCos4) {
            FixPoint end = failed.point;
            if (extendSegmentEnd(ctx, &border, &end, &P, dx, dy, s) == 1) {
                failed.point = end;
                trace(failed, nx, ny);
            }
        }
    };
    if (endA.result != 0 && endB.result == 0)
        retrace(endA, endB, -1);
    if (endB.result != 0 && endA.result == 0)
        retrace(endB, endA, 1);
    for (int k = 0; k < 3; ++k)
        if (stopped(ctx))
            return KXD_STOP;

    // 6. Weak or missing sides go to the weak-edge branch; long segments
    // are traced once more along the measured side directions.
    int32_t ca = 6, cb = 4, cc = 3;
    if (endA.result != 0 || endB.result != 0 ||
        ((strengthSum(endA.t.trace) <= 4 || strengthSum(endB.t.trace) <= 4) && contrast > 10)) {
        const int32_t r = weakEdges();
        if (r == 0)
            return uiiydr00(ctx);
        return r == KXD_STOP ? KXD_STOP : -1;
    }
    if (52 * int64_t{lin.moduleTenths} < 10 * int64_t{P}) {
        End keepA = endA, keepB = endB;
        if (trace(endA, keepA.t.trace.line.dirX, keepA.t.trace.line.dirY) != 0)
            endA = keepA;
        if (trace(endB, keepB.t.trace.line.dirX, keepB.t.trace.line.dirY) != 0)
            endB = keepB;
        if (stopped(ctx))
            return KXD_STOP;
        ca = 12;
        cb = 7;
        cc = 6;
    }

    // 7. Which end carries the dashed side.
    const int32_t nA = endA.t.count, nB = endB.t.count;
    const int32_t rA = endA.t.outsideCount, rB = endB.t.outsideCount;
    const int64_t sA = strengthSum(endA.t.trace), sB = strengthSum(endB.t.trace);
    int64_t v = 0;
    if (dmDotPeenOption(ctx) && endA.t.variance >= 0 && endB.t.variance >= 0 && nA > 4 && nB > 4 &&
        rA <= 1 && rB <= 1)
        v = int64_t{endA.t.variance} - endB.t.variance;
    int32_t choice = 0; // +1 finish at A, -1 at B
    if (nA > 8 && nA >= 2 * rA && nA >= 2 * nB && nA + 4 >= 2 * rB)
        choice = 1;
    else if (nA >= ca && rA <= cb && nB < cc && rB <= cb)
        choice = 1;
    else if (nA >= cc && rA <= 0 && nB <= 1 && rB <= 0)
        choice = 1;
    else if (nB < nA && rA < cc && rB < cc && 3 * sA < 2 * sB)
        choice = 1;
    else if (nA >= ca && nB >= ca && rA < cc && rB < cc && sA < sB)
        choice = 1;
    else if (v > 1000)
        choice = 1;
    else if (nB > 8 && nB >= 2 * rB && nB >= 2 * nA && nB + 4 >= 2 * rA)
        choice = -1;
    else if (nB >= ca && rB <= cb && nA < cc && rA <= cb)
        choice = -1;
    else if (nB >= cc && rB <= 0 && nA <= 1 && rA <= 0)
        choice = -1;
    else if (nB > nA && rB < cc && rA < cc && 3 * sB < 2 * sA)
        choice = -1;
    else if (nB >= ca && nA >= ca && rB < cc && rA < cc && sA > sB)
        choice = -1;
    else if (v < -1000)
        choice = -1;
    if (choice == 0) {
        const int32_t r = highDensity(true, cc);
        if (r == 0)
            return uiiydr00(ctx);
        return r == KXD_STOP ? KXD_STOP : -1;
    }
    End &first = choice > 0 ? endA : endB;
    End &other = choice > 0 ? endB : endA;
    int32_t r = finish(first, other, cc);
    if (r == 0)
        return uiiydr00(ctx);
    if (r == KXD_STOP)
        return KXD_STOP;
    if (first.t.count > 10 && other.t.count > 4 && dmDotPeenOption(ctx)) {
        r = finish(other, first, cc);
        if (r == 0)
            return uiiydr00(ctx);
        if (r == KXD_STOP)
            return KXD_STOP;
    }
    r = highDensity(false, cc);
    if (r == 0)
        return uiiydr00(ctx);
    return r == KXD_STOP ? KXD_STOP : -1;
}

} // namespace

int32_t lctddf00(DecoderContext *ctx, BarPairBorder *border) {
    if (border == nullptr)
        return -1;
    Locator loc{ctx, border->a, border->b};
    return loc.run(border);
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
