// Corner side checks, line measurements and the solid and dotted line
// searches of the second Data Matrix locating method.
#include <algorithm>

#include "datamatrix/dm_locate.h"
#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_second.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "linear/profile.h"
#include "qr/qr_second_helpers.h"

namespace {

// A solid side's darkest line may lie this many grey levels above the
// darkest grey across the sides and still count as dark.
constexpr int32_t kDarkLevelMargin = 10;

FixPoint moved(FixPoint p, int32_t dx, int32_t dy, int64_t distance) {
    FixPoint r;
    lctd2gnp(&r, p.x, p.y, dx, dy, static_cast<int32_t>(distance));
    return r;
}

// Adds the grey values sampled along the line from `from` to `to` to the
// sum and count of a caller that joins segments into one mean (nothing when
// the line cannot be sampled). A caller summing parallel lines of one
// length keeps their sampling step in `step`.
void addLineSamples(DecoderContext *ctx, FixPoint from, FixPoint to, int64_t *sum, int32_t *n,
                    LineSumStep *step = nullptr) {
    const int32_t count = sampleLineSum(ctx, from.x, from.y, to.x, to.y, sum, step);
    if (count > 0)
        *n += count;
}

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

// Weakest absolute derivative at the edges that the last probe left in
// slot 0 (edges 0 .. count).
int32_t weakestEdgeOfSlot(const DecoderContext *ctx, const ProbeEdgeSlot &s, int32_t length) {
    int32_t weakest = INT32_MAX;
    const int32_t edges = s.count + 1;
    for (int32_t k = 0; k < edges && k < kSlotMaxEdges; ++k) {
        int32_t at = (s.edges[k] + 5) / 10;
        const int32_t last = std::min<int32_t>(length, kProfileSamples) - 1;
        at = at < 0 ? 0 : (at > last ? last : at);
        if (at < 0)
            continue;
        weakest = std::min<int32_t>(weakest, absv(ctx->linear.profile.derivative[at]));
    }
    return weakest;
}

// Records offset i with value v when it is at least as good as the best
// (lower is better when `lower`); false once the list is full.
bool recordBest(int32_t *offsets, int32_t *count, int32_t *best, int32_t v, int32_t i, bool lower,
                int32_t capacity) {
    const bool better = lower ? v < *best : v > *best;
    if (better) {
        *best = v;
        *count = 0;
    }
    if (better || v == *best) {
        if (*count >= capacity)
            return false;
        offsets[(*count)++] = i;
    }
    return true;
}

} // namespace

int32_t dmChooseOffset(const int32_t *offsets, int32_t count) {
    if (count <= 0)
        return 0;
    if (count == 1)
        return offsets[0];
    bool together = true;
    int64_t sum = offsets[0];
    for (int32_t i = 1; i < count; ++i) {
        if (absv(offsets[i] - offsets[i - 1]) > 2)
            together = false;
        sum += offsets[i];
    }
    if (together)
        return static_cast<int32_t>(sum / count);
    int32_t best = offsets[0];
    for (int32_t i = 1; i < count; ++i)
        if (absv(offsets[i]) < absv(best))
            best = offsets[i];
    return best;
}

// ---- Corner side checks -----------------------------------------------------

int32_t sideDarkLevel(DecoderContext *ctx, int32_t *dark, int32_t *light, FixPoint corner,
                      const FixLine *side) {
    const int32_t m = ctx->linear.moduleEstimate;
    const int32_t dx = side->dirX, dy = side->dirY;
    const int32_t nx = dy, ny = -dx;
    const FixPoint far = moved(corner, dx, dy, int64_t{10} * m * 1024);
    int32_t count = 0;
    for (int32_t s = -1; s <= 1; s += 2) {
        const FixPoint a = moved(corner, nx, ny, int64_t{2048} * s);
        const FixPoint b = moved(far, nx, ny, int64_t{-2048} * s);
        int32_t mx = 0, mn = 255;
        count = sampleSegmentProfile(ctx, a.x, a.y, b.x, b.y, &mx, &mn);
        if (count > 0 && mn < *dark)
            *dark = mn;
        if (count > 0 && mx > *light)
            *light = mx;
    }
    return count;
}

namespace {

// The darkest of the lines 12 modules long along the side, started at
// offsets i * step (1/1024 pixel) across it for |i| up to 2 m pixels; the
// offsets (in steps) of the lines sharing the darkest mean go to `offsets`.
// 255 when no line could be sampled.
int32_t darkestSideLine(DecoderContext *ctx, FixPoint corner, int32_t dx, int32_t dy, int32_t m,
                        int32_t step, int32_t *count) {
    const int32_t nx = dy, ny = -dx;
    int32_t *offsets = ctx->dm.secondWork.offsets;
    const int32_t reach = 2 * m * 1024 / step;
    int32_t best = 256;
    *count = 0;
    LineSumStep lineStep{};
    for (int32_t i = -reach; i <= reach; ++i) {
        const FixPoint s = moved(corner, nx, ny, int64_t{i} * step);
        const FixPoint e = moved(s, dx, dy, int64_t{12} * m * 1024);
        if (lctd2ipo(ctx, s.x, s.y, 2) || lctd2ipo(ctx, e.x, e.y, 3))
            break;
        int64_t sum = 0;
        int32_t k = 0;
        addLineSamples(ctx, s, e, &sum, &k, &lineStep);
        const int32_t mean = k > 0 ? static_cast<int32_t>(sum / k) : 255;
        if (!recordBest(offsets, count, &best, mean, i, true, 255))
            break;
    }
    return *count == 0 ? 255 : best;
}

// A side's darkest line counts as the solid bar when it lies within the
// margin of the darkest grey across the sides, or within 0.6 of it.
bool darkAsTheBar(int32_t b, int32_t dark) {
    return absv(b - dark) < kDarkLevelMargin || (b * 60 < dark * 100 && dark * 60 < b * 100);
}

} // namespace

int32_t centreOnSolidSide(DecoderContext *ctx, FixPoint *corner, const FixLine *side,
                          int32_t dark) {
    const int32_t m = ctx->linear.moduleEstimate;
    const int32_t dx = side->dirX, dy = side->dirY;
    int32_t count = 0, step = 1024;
    int32_t b = darkestSideLine(ctx, *corner, dx, dy, m, step, &count);
    if (b >= 255)
        return -1;
    if (!darkAsTheBar(b, dark)) {
        // A bar under two pixels thick (3 px modules foreshortened by a
        // steep tilt or on the flank of a cylinder) is missed by lines a
        // whole pixel apart: every one of them runs along the bar's edge
        // and takes in half light samples (means of 45 to 75 against a bar
        // of 25). Lines half a pixel apart find its middle.
        step = 512;
        b = darkestSideLine(ctx, *corner, dx, dy, m, step, &count);
        if (b >= 255 || !darkAsTheBar(b, dark))
            return -1;
    }
    const int32_t off = dmChooseOffset(ctx->dm.secondWork.offsets, count);
    *corner = moved(*corner, dy, -dx, int64_t{off} * step);
    return 0;
}

int32_t centreOnDottedSide(DecoderContext *ctx, FixPoint *corner, const FixLine *side) {
    const int32_t m = ctx->linear.moduleEstimate;
    const UnitVector dir{side->dirX, side->dirY};
    const int32_t nx = dir.y, ny = -dir.x;
    EdgeProbe &probe = ctx->toolbox.probe;
    locateqr2_presetProbe(&probe, dir, *corner, 12 * m, dmContextPolarity(ctx),
                          ctx->toolbox.refEdgeStrength);
    int32_t *offsets = ctx->dm.secondWork.offsets;
    int32_t count = 0, best = 0;
    for (int32_t i = -2 * m; i <= 2 * m; ++i) {
        const FixPoint s = moved(*corner, nx, ny, int64_t{i} * 1024);
        probe.startX = s.x;
        probe.startY = s.y;
        const int32_t r = poeeEg01(ctx, &probe, 0, 1);
        if (r < 1)
            continue;
        if (!recordBest(offsets, &count, &best, r, i, false, 256))
            break;
    }
    if (count == 0 || best * 2 <= 10)
        return -1;
    const int32_t off = dmChooseOffset(offsets, count);
    *corner = moved(*corner, nx, ny, int64_t{off} * 1024);
    return 0;
}

int32_t checkCornerSides(DecoderContext *ctx, MultiRegionState *st, FixPoint *corner,
                         FixLine *sideA, FixLine *sideB) {
    int32_t dark = 255, light = 0;
    const bool aSolid = st->mode != 2;
    const bool bSolid = st->mode != 0;
    sideDarkLevel(ctx, &dark, &light, *corner, sideA);
    if ((aSolid ? centreOnSolidSide(ctx, corner, sideA, dark)
                : centreOnDottedSide(ctx, corner, sideA)) != 0)
        return -1;
    sideDarkLevel(ctx, &dark, &light, *corner, sideB);
    if ((bSolid ? centreOnSolidSide(ctx, corner, sideB, dark)
                : centreOnDottedSide(ctx, corner, sideB)) != 0)
        return -1;
    const int32_t angleA = lctd2evr(sideA->dirX, sideA->dirY);
    const int32_t angleB = lctd2evr(sideB->dirX, sideB->dirY);
    if ((angleA < angleB && angleB - angleA <= 179) || (angleA > angleB && angleA - angleB > 180))
        std::swap(*sideA, *sideB);
    const int32_t pitch = ctx->linear.moduleEstimate * 1024;
    int32_t t = cornerGreyThreshold(ctx, corner->x, corner->y, sideA->dirX, sideA->dirY,
                                    sideB->dirX, sideB->dirY, pitch, pitch);
    // When one of the threshold's lines stays on a solid bar (a corner
    // centred on the bar of a warped mark) the corner threshold comes out at
    // the bar's own grey, and the solid-line searches would then refuse every
    // boundary line not quite as dark as the bar's darkest pixel: a straight
    // probe along a curved boundary line takes in some light modules (means
    // of 50 to 70 against a bar of 25), and the first region's far crossing
    // was not found from a well-centred corner. The threshold is then taken
    // halfway between the darkest and the lightest grey across the sides, at
    // least the side check's margin above the darkest.
    if (dark < 255 && t < dark + kDarkLevelMargin)
        t = std::min<int32_t>(std::max(dark + kDarkLevelMargin, (dark + light) / 2), 255);
    st->startThreshold = t;
    st->diagonalThreshold = t;
    return 0;
}

int32_t moduleScaleRatio(int32_t reference, const int32_t *widths, int32_t count) {
    const int32_t q = count / 4;
    if (q == 0)
        return 1024;
    const int64_t r = reference;
    auto near = [r](int64_t w) { return w > r ? w * 100 < r * 150 : r * 100 < w * 150; };
    auto quarterMean = [&](int32_t from) {
        int64_t sum = 0;
        int64_t n = 0;
        for (int32_t i = from; i < from + q; ++i) {
            if (near(widths[i])) {
                sum += widths[i];
                ++n;
            }
        }
        return n > 0 ? sum * 1024 / (n * 10) : r * 1024 / 10;
    };
    const int64_t first = quarterMean(0);
    const int64_t last = quarterMean(count - q);
    if (first <= 0)
        return 1024;
    return static_cast<int32_t>(last * 1024 / first);
}

int32_t minEdgeStrengthOnLine(DecoderContext *ctx, int32_t *strength, FixPoint p, FixPoint q) {
    UnitVector u{0, 0};
    const int32_t d16 = fxmtgt01(&u, p.x, p.y, q.x, q.y, 6);
    const int32_t length = (d16 + 8) / 16;
    if (length < 2)
        return -1;
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, u.x, u.y, length, dmContextPolarity(ctx), 3, 0);
    probe.startX = p.x;
    probe.startY = p.y;
    const int32_t r = poeeEg01(ctx, &probe, 0, 2);
    if (r < 1)
        return -1;
    *strength = weakestEdgeOfSlot(ctx, ctx->toolbox.slots[0], length);
    return 0;
}

// ---- Solid and dotted line searches -----------------------------------------

namespace {

// The offset of the darkest of `filled` line means (offsets from -R), or
// DM_LINE_NOT_FOUND when the darkest is not dark enough or stands out from
// its neighbours by less than 10 grey levels.
int32_t pickDarkestLine(DecoderContext *ctx, int32_t filled, int32_t R, int32_t darkRef,
                        int32_t threshold) {
    const int32_t *values = ctx->dm.secondWork.values;
    int32_t *offsets = ctx->dm.secondWork.offsets;
    int32_t count = 0, best = 256, firstBest = -1;
    for (int32_t f = 0; f < filled; ++f) {
        if (values[f] < best)
            firstBest = f;
        if (!recordBest(offsets, &count, &best, values[f], f - R, true, 64) || count >= 64) {
            filled = f + 1;
            break;
        }
    }
    if (count == 0 || firstBest < 0)
        return DM_LINE_NOT_FOUND;
    const int32_t D = best;
    const int32_t ref = std::max<int32_t>(darkRef, threshold);
    if (D < ref) {
        int32_t j = firstBest;
        while (j > 0 && values[j - 1] > values[j])
            --j;
        const int32_t left = values[j];
        j = firstBest;
        while (j + 1 < filled && values[j + 1] >= values[j])
            ++j;
        const int32_t right = values[j];
        int32_t contrast = 0;
        if (left != D && right != D)
            contrast = (left + right) / 2 - D;
        else if (left != D)
            contrast = left - D;
        else if (right != D)
            contrast = right - D;
        if (contrast < 10)
            return DM_LINE_NOT_FOUND;
    } else if (int64_t{ref} * 100 <= int64_t{D} * 70) {
        return DM_LINE_NOT_FOUND;
    }
    return dmChooseOffset(offsets, count);
}

// Half-width in whole pixels of a line search a pitch across wide, or 0 when
// the pitch is out of range.
int32_t lineSearchReach(int32_t pitchAcross) {
    const int32_t across = (pitchAcross + 512) / 1024;
    const int32_t R = (7 * across + 1) / 2;
    return (2 * R > 512 || R <= 0) ? 0 : R;
}

} // namespace

namespace {

// The means of the lines of k modules along u (both ways from the
// candidate with `bothHalves`) at whole-pixel offsets -R .. R - 1 along v
// into the work list; the count filled.
int32_t fillSolidLineMeans(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                           int32_t pitchAlong, int32_t k, int32_t bothHalves, int32_t R) {
    const int64_t L = int64_t{k} * pitchAlong;
    int32_t *values = ctx->dm.secondWork.values;
    int32_t filled = 0;
    // Every line of a half has one extent (moved() adds the same rounded
    // step to each start), so each half measures its sampling step once.
    LineSumStep forward{}, backward{};
    for (int32_t i = -R; i < R; ++i) {
        const FixPoint p = moved(n, v.x, v.y, int64_t{i} * 1024);
        int64_t sum = 0;
        int32_t samples = 0;
        addLineSamples(ctx, p, moved(p, u.x, u.y, L), &sum, &samples, &forward);
        if (bothHalves)
            addLineSamples(ctx, p, moved(p, u.x, u.y, -L), &sum, &samples, &backward);
        values[filled++] = samples > 0 ? static_cast<int32_t>(sum / samples) : 255;
    }
    return filled;
}

} // namespace

int32_t searchSolidLine(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                        int32_t pitchAlong, int32_t pitchAcross, int32_t k, int32_t bothHalves,
                        int32_t darkRef, int32_t threshold) {
    const int32_t R = lineSearchReach(pitchAcross);
    if (R == 0)
        return DM_LINE_NOT_FOUND;
    const int32_t filled = fillSolidLineMeans(ctx, n, u, v, pitchAlong, k, bothHalves, R);
    return pickDarkestLine(ctx, filled, R, darkRef, threshold);
}

int32_t searchTurnedSolidLine(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                              int32_t pitchAlong, int32_t pitchAcross, int32_t k,
                              int32_t bothHalves, int32_t darkRef, int32_t threshold) {
    const int32_t R = lineSearchReach(pitchAcross);
    if (R == 0)
        return DM_LINE_NOT_FOUND;
    // sin and cos (Q10) of 2, 4 and 6 degrees, each turn tried both ways.
    static const int32_t kTurn[3][2] = {{36, 1023}, {71, 1021}, {107, 1018}};
    // The means of the turn holding the darkest line are kept, not sampled
    // again for the pick.
    DmSecondMethodWork &work = ctx->dm.secondWork;
    int32_t bestDark = 256, bestFilled = 0;
    for (const auto &t : kTurn) {
        for (int32_t sign = -1; sign <= 1; sign += 2) {
            const int32_t sn = sign * t[0], cs = t[1];
            const UnitVector w{(u.x * cs - u.y * sn) / 1024, (u.x * sn + u.y * cs) / 1024};
            const int32_t filled = fillSolidLineMeans(ctx, n, w, v, pitchAlong, k, bothHalves, R);
            const int32_t darkest =
                filled > 0 ? *std::min_element(work.values, work.values + filled) : 256;
            if (darkest < bestDark) {
                bestDark = darkest;
                bestFilled = filled;
                std::copy(work.values, work.values + filled, work.bestTurn);
            }
        }
    }
    if (bestFilled == 0)
        return pickDarkestLine(ctx, fillSolidLineMeans(ctx, n, u, v, pitchAlong, k, bothHalves, R),
                               R, darkRef, threshold);
    std::copy(work.bestTurn, work.bestTurn + bestFilled, work.values);
    return pickDarkestLine(ctx, bestFilled, R, darkRef, threshold);
}

int32_t searchSolidLineFrom(DecoderContext *ctx, FixPoint anchor, FixPoint n, UnitVector v,
                            int32_t pitchAcross, int32_t darkRef, int32_t threshold) {
    const int32_t R = lineSearchReach(pitchAcross);
    if (R == 0)
        return DM_LINE_NOT_FOUND;
    int32_t *values = ctx->dm.secondWork.values;
    int32_t filled = 0;
    for (int32_t i = -R; i < R; ++i) {
        const FixPoint p = moved(n, v.x, v.y, int64_t{i} * 1024);
        // The half of the chord next to the candidate: the half next to the
        // anchor lies on the bar for every candidate and only blurs the
        // difference between them.
        const FixPoint from{anchor.x + (p.x - anchor.x) / 2, anchor.y + (p.y - anchor.y) / 2};
        int64_t sum = 0;
        int32_t samples = 0;
        addLineSamples(ctx, from, p, &sum, &samples);
        values[filled++] = samples > 0 ? static_cast<int32_t>(sum / samples) : 255;
    }
    return pickDarkestLine(ctx, filled, R, darkRef, threshold);
}

// Lines along u at eighth-pitch steps across, within 1.5 pitches either
// way; each is weighted by how far its mean lies below a third of the way up
// from the darkest to the lightest, over the trough around the darkest.
int32_t centreOnStraightSolidLine(DecoderContext *ctx, FixPoint *p, UnitVector u, UnitVector v,
                                  int64_t length, int32_t bothHalves, int32_t pitchAcross) {
    constexpr int32_t kSteps = 12;
    int32_t mean[2 * kSteps + 1];
    int32_t lo = 255, hi = 0, darkest = 0;
    for (int32_t k = -kSteps; k <= kSteps; ++k) {
        const FixPoint q = moved(*p, v.x, v.y, int64_t{pitchAcross} * k / 8);
        const FixPoint e1 = moved(q, u.x, u.y, length);
        const FixPoint e0 = bothHalves ? moved(q, u.x, u.y, -length) : q;
        int32_t mx = 0, mn = 0;
        const int32_t count = sml1sb00(ctx, e0.x, e0.y, e1.x, e1.y, &mx, &mn);
        if (count <= 0)
            return -1;
        int64_t sum = 0;
        for (int32_t i = 0; i < count; ++i)
            sum += ctx->linear.profile.samples[i];
        const int32_t m = static_cast<int32_t>(sum / count);
        mean[k + kSteps] = m;
        if (m < lo) {
            lo = m;
            darkest = k + kSteps;
        }
        hi = std::max(hi, m);
    }
    if (hi - lo < 20)
        return -1;
    const int32_t level = lo + (hi - lo) / 3;
    int32_t first = darkest, last = darkest;
    while (first > 0 && mean[first - 1] < level)
        --first;
    while (last < 2 * kSteps && mean[last + 1] < level)
        ++last;
    if (first == 0 || last == 2 * kSteps)
        return -1;
    int64_t weight = 0, moment = 0;
    for (int32_t i = first; i <= last; ++i) {
        weight += level - mean[i];
        moment += int64_t{level - mean[i]} * (i - kSteps);
    }
    if (weight <= 0)
        return -1;
    *p = moved(*p, v.x, v.y, int64_t{pitchAcross} * moment / (8 * weight));
    return 0;
}

int32_t searchDottedLine(DecoderContext *ctx, FixPoint n, UnitVector u, UnitVector v,
                         int32_t pitchAlong, int32_t pitchAcross, int32_t k, int32_t bothHalves,
                         int32_t numerator) {
    const int32_t w = (pitchAlong * 10 + 512) / 1024;
    const int64_t L = int64_t{k} * pitchAlong;
    const FixPoint e = moved(n, u.x, u.y, L);
    const FixPoint s = bothHalves ? moved(n, u.x, u.y, -L) : n;
    const int32_t minRun = bothHalves ? 2 * (k / 2) : k / 2;
    int32_t R = (4 * pitchAcross + 512) / 1024;
    if (2 * R >= 256)
        R = 127;
    UnitVector dir{0, 0};
    const int32_t length = (fxmtgt01(&dir, s.x, s.y, e.x, e.y, 6) + 8) / 16;
    if (length < 2 || w <= 0)
        return DM_LINE_NOT_FOUND;
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, dir.x, dir.y, length, dmContextPolarity(ctx), 2, numerator);
    probe.normalX = v.x;
    probe.normalY = v.y;
    DmSecondMethodWork &work = ctx->dm.secondWork;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int64_t wl = w;
    auto nearWidth = [wl](int64_t x) { return x * 100 > wl * 70 && wl * 100 > x * 70; };
    const int32_t entries = 2 * R + 1;
    for (int32_t i = -R; i <= R; ++i) {
        const FixPoint p = moved(s, v.x, v.y, int64_t{i} * 1024);
        probe.startX = p.x;
        probe.startY = p.y;
        const int32_t r = poeeEg01(ctx, &probe, 0, 1);
        int32_t run = 0;
        if (r >= 1) {
            for (int32_t j = 0; j < r && j < kSlotMaxEdges; ++j) {
                if (nearWidth(slot.widths[j]))
                    work.widths[run++] = slot.widths[j];
                else
                    run = 0;
            }
        }
        if (run == 0) {
            work.runs[i + R] = -1;
            work.medians[i + R] = -1;
            continue;
        }
        std::sort(work.widths, work.widths + run);
        work.runs[i + R] = run;
        work.medians[i + R] = work.widths[run / 2];
    }
    int32_t first = 0, after = 0;
    const int32_t bestRun =
        longestRunNearValue(&first, &after, work.runs, work.medians, entries, w);
    if (bestRun < 0 || bestRun < minRun)
        return DM_LINE_NOT_FOUND;
    const int32_t offset = (first + after) / 2 - R;
    const FixPoint p = moved(s, v.x, v.y, int64_t{offset} * 1024);
    probe.startX = p.x;
    probe.startY = p.y;
    if (poeeEg01(ctx, &probe, 0, 1) < 0)
        return DM_LINE_NOT_FOUND;
    return offset;
}

int32_t regulariseDottedEdges(ProbeEdgeSlot *slot, int32_t n) {
    const int32_t count = slot->count;
    if (count > 64 || count < 1 || n < 0 || n >= kSlotMaxEdges)
        return -1;
    int32_t sorted[64];
    std::copy(slot->widths, slot->widths + count, sorted);
    std::sort(sorted, sorted + count);
    const int32_t d = sorted[count / 2];
    const int32_t smallest = sorted[0];
    if (d <= 0)
        return -1;
    bool wide = false;
    for (int32_t i = 0; i < count; ++i)
        wide = wide || slot->widths[i] > 2 * d;
    int32_t *edges = slot->edges;
    int32_t *widths = slot->widths;
    auto extendTo = [&](int32_t have) {
        for (int32_t i = have; i < n; ++i) {
            edges[i + 1] = edges[i] + d;
            widths[i] = d;
        }
        slot->count = n;
    };
    if (!wide) {
        if (int64_t{widths[count - 1]} * 4 <= int64_t{d} * 3) {
            widths[count - 1] = d;
            edges[count] = edges[count - 1] + d;
        }
        if (count >= n) {
            slot->count = n;
            return 0;
        }
        extendTo(count);
        return 1;
    }
    // Rebuild from the first edge: wide runs become odd numbers of modules
    // (even at the end of the list, where a run may be cut off).
    int32_t original[64];
    std::copy(widths, widths + count, original);
    int32_t made = 0;
    for (int32_t i = 0; i < count && made < n; ++i) {
        const int32_t x = original[i];
        if (x <= 0 || x >= 8 * d)
            return -1;
        int32_t parts = 1;
        if (x >= 6 * d)
            parts = 7;
        else if (x >= 4 * d)
            parts = 5;
        else if (x >= 2 * d)
            parts = 3;
        if (parts > 1 && i == count - 1 && x / parts < smallest)
            parts -= 1;
        for (int32_t p = 0; p < parts && made < n; ++p) {
            const int32_t start = edges[made];
            const int32_t part = x * (p + 1) / parts - x * p / parts;
            edges[made + 1] = start + part;
            widths[made] = part;
            ++made;
        }
    }
    extendTo(made);
    return 1;
}

int32_t placeOnModuleOfLine(DecoderContext *ctx, FixPoint *target, FixPoint start, int32_t index,
                            int32_t pitch, int32_t numerator) {
    UnitVector u{0, 0};
    const int32_t d16 = fxmtgt01(&u, start.x, start.y, target->x, target->y, 6);
    if (d16 <= 0)
        return -1;
    const FixPoint from = moved(start, u.x, u.y, -(pitch / 2));
    const int32_t length =
        static_cast<int32_t>((int64_t{pitch / 2} + int64_t{d16} * 64 + 512) / 1024);
    EdgeProbe &probe = ctx->toolbox.probe;
    lctd2pb0(&probe, u.x, u.y, length, dmContextPolarity(ctx), 2, numerator);
    probe.startX = from.x;
    probe.startY = from.y;
    if (poeeEg01(ctx, &probe, 0, 1) < 1)
        return -1;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int32_t r = regulariseDottedEdges(&slot, index);
    if (r < 0)
        return r;
    const int32_t half = index >= 1 ? slot.widths[index - 1] / 2 : 0;
    const int64_t tenths = int64_t{slot.edges[index]} + half;
    *target = moved(from, u.x, u.y, tenths * 1024 / 10);
    return 0;
}

namespace {

// Samples per pitch when looking back from a placed end module, and at
// most this many samples.
constexpr int32_t kBackSteps = 4;
constexpr int32_t kBackSamples = 256;

// A line whose modules ran out before the wanted count is extended with
// its median width, which can put the end module in the quiet zone beyond
// the symbol (modules shrink toward the edges of a curved symbol). When no
// dark module lies within a pitch before `*target` (looking back toward
// `start`), the target moves onto the middle of the last dark run.
void pullBackToLastModule(DecoderContext *ctx, FixPoint *target, FixPoint start, int32_t pitch) {
    UnitVector u{0, 0};
    const int32_t d16 = fxmtgt01(&u, target->x, target->y, start.x, start.y, 6);
    if (d16 <= 0 || pitch < 1024)
        return;
    const int64_t step = pitch / kBackSteps;
    const int32_t n =
        static_cast<int32_t>(std::min<int64_t>(int64_t{d16} * 64 / step, kBackSamples));
    int32_t grey[kBackSamples];
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < n; ++i) {
        const FixPoint p = moved(*target, u.x, u.y, step * i);
        grey[i] = dsmlgcv0(ctx, p.x, p.y, 0);
        if (grey[i] == 0)
            return;
        lo = std::min(lo, grey[i]);
        hi = std::max(hi, grey[i]);
    }
    if (hi - lo < 20)
        return;
    const int32_t mid = (hi + lo) / 2;
    int32_t first = 0;
    while (first < n && grey[first] >= mid)
        ++first;
    if (first <= kBackSteps || first >= n)
        return;
    int32_t last = first;
    while (last + 1 < n && grey[last + 1] < mid)
        ++last;
    *target = moved(*target, u.x, u.y, step * (first + last) / 2);
}

} // namespace

int32_t snapToEndModule(DecoderContext *ctx, FixPoint *target, int32_t *numerator, FixPoint start,
                        UnitVector dir, int32_t pitch, int32_t index) {
    const FixPoint s = moved(start, dir.x, dir.y, -int64_t{pitch});
    const FixPoint mid{static_cast<int32_t>((int64_t{s.x} + target->x) / 2),
                       static_cast<int32_t>((int64_t{s.y} + target->y) / 2)};
    int32_t strength = 0;
    if (minEdgeStrengthOnLine(ctx, &strength, s, mid) == 0)
        *numerator = strength;
    const int32_t r = placeOnModuleOfLine(ctx, target, s, index, pitch, *numerator);
    if (uiiytp00(ctx) != 0)
        return 999;
    if (r >= 0)
        pullBackToLastModule(ctx, target, s, pitch);
    return r;
}
