// The outline fit of one QR finder: two side traces along the first axis
// give its near ring, centre and far ring lines; cross probes from the centre
// find the ring on both sides of the other axis, where a second pair of
// traces gives the other three lines. Their crossings are the centre, the
// side points and the corners.
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/settings.h"
#include "qr/qr_finder_fit.h"

namespace {

constexpr uint32_t kPartialFamily = SYM_QRCODE | SYM_QRMODEL1;

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}
int64_t absl(int64_t v) {
    return v < 0 ? -v : v;
}

FixPoint midpoint(FixPoint a, FixPoint b) {
    return FixPoint{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                    static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

// p + u * tenths / 10 with u a Q10 direction (one sample per 1024).
FixPoint moved(FixPoint p, int32_t ux, int32_t uy, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(p.x + ux * tenths / 10),
                    static_cast<int32_t>(p.y + uy * tenths / 10)};
}

// Index of the direction mark that belongs to a probe direction.
int32_t markIndex(int32_t dx, int32_t dy) {
    if (absv(dx) > absv(dy))
        return dx <= 0 ? 0 : 1;
    return dy <= 0 ? 2 : 3;
}

struct AxisTrace {
    FixPoint first[3];
    FixPoint second[3];
    int32_t width[2];
    int32_t steps;
};

// Points the probe: its step (sx, sy), its normal (nx, ny), where it starts
// and how far it runs.
void aimProbe(EdgeProbe *probe, int32_t sx, int32_t sy, int32_t nx, int32_t ny, int32_t x,
              int32_t y, int32_t length) {
    probe->stepX = sx;
    probe->stepY = sy;
    probe->normalX = nx;
    probe->normalY = ny;
    probe->startX = x;
    probe->startY = y;
    probe->length = length;
}

// Two traces from the probe's start, along its perpendicular step and
// against it. The probe's start and step are restored afterwards.
// 0, or emptyFirst / emptySecond when a trace took no step.
int32_t traceBothWays(DecoderContext *ctx, EdgeProbe *probe, int32_t slot, AxisTrace *t,
                      int32_t emptyFirst, int32_t emptySecond) {
    const int32_t sx = probe->startX, sy = probe->startY;
    const int32_t nx = probe->normalX, ny = probe->normalY;
    const int32_t s1 = traceFinderSide(ctx, t->first, &t->width[0], probe, slot);
    probe->startX = sx;
    probe->startY = sy;
    if (s1 <= 0)
        return emptyFirst;
    probe->normalX = -nx;
    probe->normalY = -ny;
    const int32_t s2 = traceFinderSide(ctx, t->second, &t->width[1], probe, slot);
    probe->startX = sx;
    probe->startY = sy;
    probe->normalX = nx;
    probe->normalY = ny;
    if (s2 <= 0)
        return emptySecond;
    t->steps = s1 + s2;
    return 0;
}

// The two traces must measure one finder: widths within a module, and
// enough steps together.
bool tracesAgree(const AxisTrace &t, int32_t w) {
    const int32_t minSteps = 3 * w / 20 > 4 ? 3 * w / 20 : 4;
    return absl(int64_t{t.width[0]} - t.width[1]) * 10 <= w && t.steps >= minSteps;
}

// Near ring, centre and far ring lines through the corresponding points.
bool fitLines(FixLine out[3], const AxisTrace &t) {
    for (int k = 0; k < 3; ++k) {
        if (fxmtdr00(&out[k], t.first[k].x, t.first[k].y, t.second[k].x, t.second[k].y) != 0)
            return false;
    }
    return true;
}

// Runs the probe; on leaving the image once more with the given length.
int32_t runWithRetry(DecoderContext *ctx, EdgeProbe *probe, int32_t slot, int32_t retryLength) {
    int32_t n = poeeEg01(ctx, probe, slot, 2);
    if (n == kProbeOutside) {
        probe->length = retryLength;
        n = poeeEg01(ctx, probe, slot, 2);
    }
    return n;
}

struct CrossDistance {
    int32_t n;        // width count of the probe (negative: no edge)
    int64_t distance; // to the outer edge of the ring, tenths of a sample
    int64_t before;   // the edge before it
};

// Distance from the centre to the ring: the second edge, or the fourth when
// the second lies too close (a speck in the centre block).
CrossDistance ringDistance(const ProbeEdgeSlot &s, int32_t n, int32_t w) {
    CrossDistance d{n, 0, 0};
    if (n >= 1) {
        d.distance = s.edges[1];
        d.before = s.edges[0];
        if (n > 2 && int64_t{s.edges[1]} < 2 * int64_t{w}) {
            d.distance = s.edges[3];
            d.before = s.edges[2];
        }
    } else if (n == 0) {
        d.distance = s.edges[0];
        d.before = s.edges[0];
    }
    return d;
}

} // namespace

int32_t lctrgqfr(DecoderContext *ctx, QrFinderRecord *record, EdgeProbe *probe, int32_t mode,
                 int32_t slot, int32_t hint) {
    QrFinderCandidate &cand = ctx->qr.finder;
    const int32_t w = cand.moduleWidth;
    const bool partial = mode == 2 && (ctx->active.activeSymbologyMask & kPartialFamily) != 0;
    if (slot < 0 || slot >= kProbeSlotCount)
        return -1;

    // Step 1: the first probe runs left to right (hint 1) or top down (hint -1).
    if (mode == 0)
        cand.moduleEstimate = 0;
    if ((hint == 1 && probe->stepX < 0) || (hint == -1 && probe->stepY < 0)) {
        probe->startX = static_cast<int32_t>(probe->startX + int64_t{probe->length} * probe->stepX);
        probe->startY = static_cast<int32_t>(probe->startY + int64_t{probe->length} * probe->stepY);
        probe->stepX = -probe->stepX;
        probe->stepY = -probe->stepY;
        probe->normalX = -probe->normalX;
        probe->normalY = -probe->normalY;
    }

    // Step 2: threshold and polarity of the traces.
    probe->ratioDen = w < 20 ? 6 : 3;
    probe->polaritySign = cand.polarity;
    {
        const int32_t dx = probe->stepX, dy = probe->stepY;
        const int32_t k = absv(dx) > absv(dy) ? (dx <= 0 ? 0 : 1) : 2;
        if (cand.directionMarks[k] == -1)
            probe->polaritySign = -cand.polarity;
    }
    const int32_t length = probe->length;

    // Step 3: the first axis.
    AxisTrace a{};
    int32_t r = traceBothWays(ctx, probe, slot, &a, -1, -2);
    if (r != 0)
        return r;
    if (!tracesAgree(a, w))
        return -3;

    // Step 4: its three lines.
    FixLine *firstLines = hint == 1 ? &record->lines[3] : &record->lines[0];
    FixLine *otherLines = hint == 1 ? &record->lines[0] : &record->lines[3];
    if (!fitLines(firstLines, a))
        return -4;
    const FixPoint M = midpoint(a.first[1], a.second[1]);
    const int32_t d1x = firstLines[1].dirX, d1y = firstLines[1].dirY;
    const int32_t W1 = a.width[0];
    // Side points: the first axis's near and far ones, then those of the
    // other axis on the -d1 side (its near ring) and the +d1 side.
    FixPoint *nearSide = hint == 1 ? &record->side[3] : &record->side[0];
    FixPoint *farSide = hint == 1 ? &record->side[1] : &record->side[2];
    FixPoint *minusSide = hint == 1 ? &record->side[0] : &record->side[3];
    FixPoint *plusSide = hint == 1 ? &record->side[2] : &record->side[1];
    if (partial) {
        *nearSide = midpoint(a.first[0], a.second[0]);
        *farSide = midpoint(a.first[2], a.second[2]);
        *minusSide = moved(M, d1x, d1y, -5 * int64_t{W1});
        *plusSide = moved(M, d1x, d1y, 5 * int64_t{W1});
        record->centre = M;
        record->width[hint == 1 ? 0 : 1] = (a.width[0] + a.width[1]) / 2;
    }
    const bool halfFitted = 4 * a.steps > w; // steps beyond a quarter module
    auto failure = [&](int32_t code, bool needsSteps) {
        if (partial && (!needsSteps || halfFitted))
            return code;
        return -code;
    };

    // Step 5: cross probes from the centre along d1 and -d1.
    aimProbe(probe, d1x, d1y, -d1y, d1x, M.x, M.y, length);
    probe->ratioDen = w < 20 ? 4 : 2;
    probe->polaritySign = cand.polarity;
    const int32_t crossRetry = W1 / 2 + cand.darkWidth / 10;
    const ProbeEdgeSlot &ps = ctx->toolbox.slots[slot];
    int32_t n1 = runWithRetry(ctx, probe, slot, crossRetry);
    CrossDistance c1 = ringDistance(ps, n1, w);
    if (n1 < 1)
        cand.directionMarks[markIndex(d1x, d1y)] = -1;
    if (n1 == 0)
        c1.distance = 7 * int64_t{ps.edges[0]} / 5;

    aimProbe(probe, -d1x, -d1y, d1y, -d1x, M.x, M.y, length);
    int32_t n2 = runWithRetry(ctx, probe, slot, crossRetry);
    CrossDistance c2 = ringDistance(ps, n2, w);
    bool special = false;
    int64_t specialDistance = 0;
    if (n2 < 1)
        cand.directionMarks[markIndex(-d1x, -d1y)] = -1;
    if (n2 == 0) {
        special = true;
        specialDistance = ps.edges[0];
        c2.distance = int64_t{probe->length} * 10;
    } else if (n2 >= 1) {
        // A ring that runs into dark surroundings on this side: read it
        // with the other polarity.
        const int64_t e0 = ps.edges[0], e1 = ps.edges[1];
        const int64_t lightRun = n2 >= 2 ? ps.widths[1] : int64_t{probe->length} * 10 - e1;
        const bool ringAway = 10 * e0 > 25 * int64_t{w} ? 1000 * e0 < 2750 * int64_t{w}
                                                        : 2500 * int64_t{w} < 1100 * e0;
        if (lightRun > 6 * int64_t{w} && ringAway && e1 - e0 > 2 * int64_t{cand.darkWidth}) {
            probe->polaritySign = -cand.polarity;
            const int32_t ni = poeeEg01(ctx, probe, slot, 2);
            if (ni >= 1) {
                cand.directionMarks[markIndex(-d1x, -d1y)] = -1;
                special = true;
                specialDistance = ps.edges[1];
                c2.distance = int64_t{probe->length} * 10;
            }
            probe->polaritySign = cand.polarity;
        }
    }
    const int64_t K1 = c1.distance, K2 = c2.distance;

    // In partial mode a ring distance that fits the trace width places the
    // side point on its side.
    if (partial) {
        auto place = [&](const CrossDistance &c, int32_t n, FixPoint *side, int32_t sign) {
            if (n < 0)
                return;
            if (absl(2 * (c.distance - 5 * int64_t{W1}) - w) < 3 * int64_t{w})
                *side = moved(M, d1x, d1y, sign * (c.distance + c.before) / 2);
        };
        place(c1, n1, plusSide, 1);
        if (!special)
            place(c2, n2, minusSide, -1);
    }

    // Step 6: the two ring distances must agree.
    const int32_t *Mk = cand.directionMarks;
    const bool anyMark = Mk[0] == -1 || Mk[1] == -1 || Mk[2] == -1 || Mk[3] == -1;
    if ((n1 < 1 || n2 < 1 || 2 * absl(K1 - K2) > 3 * int64_t{w}) && !(anyMark && halfFitted))
        return failure(5, true);

    // Step 7: the ring beside the centre, towards the near ring.
    const FixPoint G{static_cast<int32_t>((int64_t{a.first[0].x} + a.second[0].x + M.x) / 3),
                     static_cast<int32_t>((int64_t{a.first[0].y} + a.second[0].y + M.y) / 3)};
    aimProbe(probe, -d1x, -d1y, d1y, -d1x, G.x, G.y, static_cast<int32_t>(3 * K2 / 20));
    const int32_t n3 =
        runWithRetry(ctx, probe, slot, static_cast<int32_t>((K2 + cand.darkWidth) / 10));
    int64_t t = -1;
    if (special) {
        if (n3 >= 0) {
            t = ps.edges[0];
            if (n3 > 1 && int64_t{ps.edges[0]} < 2 * int64_t{w})
                t = ps.edges[2];
        }
    } else if (n3 >= 1) {
        if (2 * absl(K2 - ps.edges[1]) <= 3 * int64_t{w})
            t = ps.edges[1];
        else if (n3 > 2 && 2 * absl(K2 - ps.edges[3]) <= w)
            t = ps.edges[3];
    }
    if (t < 0)
        return failure(6, true);
    const FixPoint E1 = moved(M, d1x, d1y, -(special ? specialDistance : K2));
    const FixPoint E2 = moved(G, d1x, d1y, -t);

    // Step 8: the second axis, probed along d1 from beyond E1.
    UnitVector across{};
    if (fxmtgt01(&across, E2.x, E2.y, E1.x, E1.y, 6) <= 0)
        return failure(7, false);
    aimProbe(probe, d1x, d1y, across.x, across.y, E1.x - 3 * d1x, E1.y - 3 * d1y,
             static_cast<int32_t>((w < 60 ? 6 : w / 10) + (K1 + K2) / 10));
    probe->ratioDen = w < 20 ? 6 : 3;
    probe->polaritySign = special ? -cand.polarity : cand.polarity;
    AxisTrace b{};
    r = traceBothWays(ctx, probe, slot, &b, 7, 8);
    probe->polaritySign = cand.polarity;
    if (r != 0)
        return failure(r, false);
    if (!tracesAgree(b, w))
        return failure(9, false);
    if (!fitLines(otherLines, b))
        return failure(10, false);

    // Step 9: crossings of the six lines.
    const FixLine *L = record->lines;
    FixPoint centre{}, side[4]{}, corner[4]{};
    const bool crossed =
        fxmtpi00(&centre, L[1], L[4]) == 0 && fxmtpi00(&side[0], L[0], L[4]) == 0 &&
        fxmtpi00(&side[1], L[5], L[1]) == 0 && fxmtpi00(&side[2], L[2], L[4]) == 0 &&
        fxmtpi00(&side[3], L[3], L[1]) == 0 && fxmtpi00(&corner[0], L[3], L[0]) == 0 &&
        fxmtpi00(&corner[1], L[5], L[0]) == 0 && fxmtpi00(&corner[2], L[5], L[2]) == 0 &&
        fxmtpi00(&corner[3], L[3], L[2]) == 0;
    if (!crossed)
        return failure(10, false);
    record->centre = centre;
    for (int k = 0; k < 4; ++k) {
        record->side[k] = side[k];
        record->corner[k] = corner[k];
    }
    const AxisTrace &second = hint == 1 ? a : b; // lines in words 25-39
    const AxisTrace &first = hint == 1 ? b : a;  // lines in words 10-24
    record->width[0] = (second.width[0] + second.width[1]) / 2;
    record->width[1] = (first.width[0] + first.width[1]) / 2;
    return 0;
}
