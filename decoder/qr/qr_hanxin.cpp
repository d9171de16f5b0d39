// Han Xin finder patterns: nested L-shaped rings around a 3 x 3 block, read
// 1:1:1:1:3 from outside across either arm. The fit traces the crossing
// both ways along the arm, finds the block's centre and the direction of
// the other arm, and places two side points on each outer arm; the search
// looks for another finder along a fitted finder's arm.
#include "qr/qr_hanxin.h"

#include <algorithm>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/probes.h"

namespace {

int64_t absl(int64_t v) {
    return v < 0 ? -v : v;
}

FixPoint midpoint(FixPoint a, FixPoint b) {
    return FixPoint{clamp32((int64_t{a.x} + b.x) / 2), clamp32((int64_t{a.y} + b.y) / 2)};
}

// p + u * tenths / 10 (u in Q10, tenths of a sample).
FixPoint alongTenths(FixPoint p, UnitVector u, int64_t tenths) {
    return FixPoint{clamp32(p.x + int64_t{u.x} * tenths / 10),
                    clamp32(p.y + int64_t{u.y} * tenths / 10)};
}

void aim(EdgeProbe *probe, FixPoint start, UnitVector u, int32_t length) {
    probe->stepX = u.x;
    probe->stepY = u.y;
    probe->normalX = u.y;
    probe->normalY = -u.x;
    probe->startX = start.x;
    probe->startY = start.y;
    probe->length = length;
}

// A probe from `from` along u: up to its first edge and the next four
// widths. The count of widths, or a negative probe result.
struct Crossing {
    int32_t n;
    int32_t edges[6];
    int32_t widths[5];
};

Crossing probeAlong(DecoderContext *ctx, EdgeProbe *probe, FixPoint from, UnitVector u,
                    int32_t length, int32_t polarity, int32_t slot) {
    Crossing c{};
    aim(probe, from, u, length);
    probe->polaritySign = polarity;
    c.n = poeeEg01(ctx, probe, slot, 1);
    const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    for (int32_t k = 0; k <= c.n && k < 6; ++k)
        c.edges[k] = s.edges[k];
    for (int32_t k = 0; k < c.n && k < 5; ++k)
        c.widths[k] = s.widths[k];
    return c;
}

UnitVector negated(UnitVector u) {
    return UnitVector{-u.x, -u.y};
}

} // namespace

namespace {

// The trace: points of the last accepted step, the sum of the five-run
// spans (tenths of a sample) and the steps taken.
int32_t traceSteps(DecoderContext *ctx, FixPoint points[5], int64_t *widthSum, EdgeProbe *probe,
                   int32_t slot) {
    const int32_t w = ctx->qr.finder.moduleWidth;
    *widthSum = 0;
    if (4 * int64_t{w} < 10 || slot < 0 || slot >= kProbeSlotCount)
        return 0;
    const int32_t maxSteps = static_cast<int32_t>(4 * int64_t{w} / 10);
    const UnitVector u{probe->stepX, probe->stepY};
    int32_t steps = 0;
    while (steps < maxSteps) {
        if (testFinderProbe(ctx, probe, slot, 0) != 1)
            break;
        const int32_t *e = ctx->toolbox.slots[slot].edges;
        const FixPoint start{probe->startX, probe->startY};
        for (int32_t k = 0; k < 5; ++k)
            points[k] = alongTenths(start, u, (int64_t{e[k]} + e[k + 1]) / 2);
        *widthSum += int64_t{e[5]} - e[0];
        probe->startX += probe->normalX;
        probe->startY += probe->normalY;
        ++steps;
    }
    return steps;
}

} // namespace

int32_t traceHanXinFinderSide(DecoderContext *ctx, FixPoint points[5], int32_t *meanWidth,
                              EdgeProbe *probe, int32_t slot) {
    int64_t sum = 0;
    const int32_t steps = traceSteps(ctx, points, &sum, probe, slot);
    *meanWidth = steps > 0 ? static_cast<int32_t>(sum / (10 * int64_t{steps})) : 0;
    return steps;
}

int32_t fitHanXinFinder(DecoderContext *ctx, QrFinderRecord *record, EdgeProbe *probe, int32_t slot,
                        int32_t) {
    QrFinderCandidate &cand = ctx->qr.finder;
    const int32_t w = cand.moduleWidth;
    if (slot < 0 || slot >= kProbeSlotCount)
        return -1;
    // Step 1: traces both ways along the arm the probe crosses.
    const UnitVector u{probe->stepX, probe->stepY};
    probe->normalX = u.y;
    probe->normalY = -u.x;
    probe->ratioDen = 3;
    const int32_t sx = probe->startX, sy = probe->startY, length = probe->length;
    FixPoint first[5], second[5];
    int64_t sum1 = 0, sum2 = 0;
    const int32_t s1 = traceSteps(ctx, first, &sum1, probe, slot);
    probe->startX = sx;
    probe->startY = sy;
    if (s1 <= 0)
        return -1;
    probe->normalX = -u.y;
    probe->normalY = u.x;
    const int32_t s2 = traceSteps(ctx, second, &sum2, probe, slot);
    probe->startX = sx;
    probe->startY = sy;
    probe->normalX = u.y;
    probe->normalY = -u.x;
    probe->length = length;
    if (s2 <= 0)
        return -2;
    // Mean widths in samples, and the first one exactly (1/1024 sample).
    const int32_t W1 = static_cast<int32_t>(sum1 / (10 * int64_t{s1}));
    const int32_t W2 = static_cast<int32_t>(sum2 / (10 * int64_t{s2}));
    const int64_t span1 = sum1 * 1024 / (10 * int64_t{s1});
    if (absl(int64_t{W1} - W2) * 10 > w || 20 * (int64_t{s1} + s2) < 3 * int64_t{w})
        return -3;

    // Step 2: along the arm, and the block's centre.
    UnitVector d{0, 0};
    if (fxmtgt01(&d, midpoint(second[0], second[2]).x, midpoint(second[0], second[2]).y,
                 midpoint(first[0], first[2]).x, midpoint(first[0], first[2]).y, 6) <= 0)
        return -3;
    const FixPoint centre = midpoint(first[4], second[4]);

    // Step 3: from the centre both ways along the arm, with the other
    // polarity: the block's edge and the rings beyond it.
    const int32_t polarity = cand.polarity;
    Crossing along[2] = {probeAlong(ctx, probe, centre, d, W1, -polarity, slot),
                         probeAlong(ctx, probe, centre, negated(d), W1, -polarity, slot)};
    if (along[0].n < 0 || along[1].n < 0)
        return -4;
    const int64_t c = int64_t{along[0].edges[0]} + along[1].edges[0];

    // Step 4: the side with the rings 1:1:1:1 is the one the other arm lies on.
    auto fits = [&](const Crossing &x) {
        if (x.n < 4)
            return false;
        const int64_t w1 = x.widths[0], w2 = x.widths[1], w3 = x.widths[2], w4 = x.widths[3];
        const int64_t s = w2 + w4;
        const bool bar = 3 * s < 2 * c ? 200 * c < 450 * s : s < c;
        return withinPercent(w1, w2, 300) && withinPercent(w3, w4, 300) &&
               withinPercent(w4, w2, 200) && withinPercent(w3, w1, 200) && bar;
    };
    // Steps 5 and 6 for the side k of the centre whose rings fit: the outer
    // arm that side points to, seen from the outer light ring beside the
    // crossed arm, then the crossed arm itself. A side of data modules can
    // fit by chance; its confirmation fails and the other side is tried.
    auto confirmSide = [&](int32_t k) -> bool {
        const bool reversed = k == 1;
        const UnitVector dk = reversed ? negated(d) : d;
        const Crossing &x = along[k];
        const int64_t spanD =
            (int64_t{x.widths[0]} + x.widths[1] + x.widths[2] + x.widths[3] + c) * 1024 / 10;
        const int64_t F = int64_t{x.edges[0]} + x.widths[0] + x.widths[1] + x.widths[2];
        const FixPoint ring = midpoint(first[1], second[1]);
        const Crossing confirm = probeAlong(ctx, probe, ring, dk, W1, polarity, slot);
        if (confirm.n < 1 || !withinPercent(confirm.edges[0], F, 150))
            return false;
        const FixPoint P1 = alongTenths(centre, dk, F - x.widths[2] / 2);
        const FixPoint Sa = alongTenths(P1, dk, (int64_t{x.widths[2]} + x.widths[3]) / 2);
        const FixPoint Sb =
            alongTenths(ring, dk, (int64_t{confirm.edges[0]} + confirm.edges[1]) / 2);
        // Towards the crossed arm: from the centre its rings, from P1 its
        // outer arm alone.
        UnitVector back{0, 0};
        if (fxmtgt01(&back, Sa.x, Sa.y, Sb.x, Sb.y, 6) <= 0)
            return false;
        const Crossing rings = probeAlong(ctx, probe, centre, back, W1, -polarity, slot);
        if (rings.n <= 3 || !withinPercent(rings.widths[0], rings.widths[1], 300) ||
            !withinPercent(rings.widths[3], rings.widths[2], 300) ||
            !withinPercent(rings.widths[2], rings.widths[0], 200) ||
            !withinPercent(rings.widths[3], rings.widths[1], 200))
            return false;
        const Crossing outer = probeAlong(ctx, probe, P1, back, W1, polarity, slot);
        if (outer.n < 1 || !withinPercent(outer.edges[0], rings.edges[3], 150))
            return false;
        const FixPoint Pc =
            alongTenths(centre, back, (int64_t{rings.edges[3]} + rings.edges[4]) / 2);
        const FixPoint Pd = alongTenths(P1, back, (int64_t{outer.edges[0]} + outer.edges[1]) / 2);

        // Step 6: the arm dk points to runs from Sb to Sa, the crossed arm
        // from Pd to Pc; which pair is first follows the finder's turning
        // sense.
        FixPoint *armD = reversed ? &record->side[2] : &record->side[0];
        FixPoint *armCrossed = reversed ? &record->side[0] : &record->side[2];
        armD[0] = Sb;
        armD[1] = Sa;
        armCrossed[0] = Pd;
        armCrossed[1] = Pc;
        record->centre = centre;
        // Word 40: the span along the line of sides 2 and 3; word 41 along
        // the line of sides 0 and 1 (1/1024 pixel: the module counts of
        // large symbols need more than whole pixels).
        record->width[0] = clamp32(reversed ? span1 : spanD);
        record->width[1] = clamp32(reversed ? spanD : span1);
        const FixPoint *S = record->side;
        return fxmtdr00(&record->lines[3], S[0].x, S[0].y, S[1].x, S[1].y) == 0 &&
               fxmtdr00(&record->lines[0], S[2].x, S[2].y, S[3].x, S[3].y) == 0;
    };
    bool confirmed = false;
    for (int32_t k = 0; k < 2 && !confirmed; ++k)
        confirmed = fits(along[k]) && confirmSide(k);
    if (!confirmed)
        return -5;
    probe->polaritySign = polarity;
    return 0;
}

int32_t searchHanXinFinder(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *dest,
                           const QrFinderRecord *source, int32_t, int32_t selector,
                           int32_t expected) {
    const FixLine &line = selector == 4 ? source->lines[3] : source->lines[0];
    const FixLine &other = selector == 4 ? source->lines[0] : source->lines[3];
    const int32_t span = selector == 4 ? source->width[0] : source->width[1];
    const UnitVector u{line.dirX, line.dirY}, v{other.dirX, other.dirY};
    if ((u.x == 0 && u.y == 0) || span <= 0)
        return 0;
    const EdgeProbe base = *probe;
    const int32_t w = ctx->qr.finder.moduleWidth;
    const ImageDesc &im = ctx->settings.image;
    const int64_t module1024 = int64_t{span} / 7;
    const FixPoint starts[3] = {source->centre,
                                FixPoint{clamp32(source->centre.x - v.x * module1024 / 1024),
                                         clamp32(source->centre.y - v.y * module1024 / 1024)},
                                FixPoint{clamp32(source->centre.x + v.x * module1024 / 1024),
                                         clamp32(source->centre.y + v.y * module1024 / 1024)}};
    for (const FixPoint &start : starts) {
        if (uiiytp00(ctx)) {
            *probe = base;
            return 0;
        }
        // Outwards to within 2 pixels of the border, or 1.25 times the
        // distance expected: the probe's band (its half-width across, its
        // derivative span beyond both ends) stays inside that margin.
        const int64_t margin = 2 + (base.halfWidth > 0 ? base.halfWidth : 0);
        const int64_t reach = base.span > 0 ? base.span : 1;
        int64_t length = kProbeMaxSamples;
        const int64_t pos[2] = {start.x, start.y}, dir[2] = {u.x, u.y};
        const int64_t lo = margin * 1024;
        const int64_t hi[2] = {(int64_t{im.width} - 1 - margin) * 1024,
                               (int64_t{im.height} - 1 - margin) * 1024};
        for (int32_t k = 0; k < 2; ++k) {
            if (pos[k] < lo || pos[k] > hi[k]) {
                length = 0;
                break;
            }
            if (dir[k] > 0)
                length = std::min<int64_t>(length, (hi[k] - pos[k]) / dir[k]);
            else if (dir[k] < 0)
                length = std::min<int64_t>(length, (pos[k] - lo) / -dir[k]);
        }
        length -= reach;
        if (expected > 0)
            length = std::min<int64_t>(length, 5 * int64_t{expected} / 4);
        length = std::min<int64_t>(length, kProbeMaxSamples - 2 * (base.span > 0 ? base.span : 1));
        if (length < 8)
            continue;
        *probe = base;
        aim(probe, start, u, static_cast<int32_t>(length));
        const int32_t n = poeeEg01(ctx, probe, 0, 1);
        if (n < 5)
            continue;
        int32_t edges[kSlotMaxEdges];
        const int32_t count = n < kSlotMaxEdges - 1 ? n : kSlotMaxEdges - 1;
        for (int32_t k = 0; k <= count; ++k)
            edges[k] = ctx->toolbox.slots[0].edges[k];
        for (int32_t j = 0; j + 5 <= count; j += 2) {
            const int64_t w0 = edges[j + 1] - edges[j], w1 = edges[j + 2] - edges[j + 1],
                          w2 = edges[j + 3] - edges[j + 2], w3 = edges[j + 4] - edges[j + 3],
                          w4 = edges[j + 5] - edges[j + 4];
            const int64_t s = w2 + w4;
            const bool bar = 3 * s < 2 * w0 ? 200 * w0 < 450 * s : s < w0;
            if (!withinPercent(w1, w2, 250) || !withinPercent(w3, w4, 250) ||
                !withinPercent(w4, w2, 175) || !withinPercent(w3, w1, 200) || !bar)
                continue;
            // Fit it with a probe from beyond its far side back across it.
            const int64_t L = std::max<int64_t>(3, (int64_t{w} + 10) / 20) + 3 +
                              (int64_t{edges[j + 5]} - edges[j]) / 10;
            const FixPoint from = alongTenths(start, u, int64_t{edges[j]} - 30 + 10 * L);
            *probe = base;
            aim(probe, from, negated(u), static_cast<int32_t>(L));
            if (fitHanXinFinder(ctx, dest, probe, 0, 0) < 0)
                continue;
            const int64_t distance = edges[j + 5] / 10;
            if (expected > 0 && !withinPercent(distance, expected, 125))
                continue;
            *probe = base;
            return clamp32(distance < 1 ? 1 : distance);
        }
    }
    *probe = base;
    return 0;
}
