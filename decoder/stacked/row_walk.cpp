/*
 * Finds one row of a stacked symbol from a rough guess and prepares the guess for its neighbour.
 * The search locates both ends, measures the bars and spaces between them, follows some of these
 * up and down to the row's boundaries, and fits a line to each boundary; the lines cross at the
 * row's four corners. The result then either gives the next search or goes, slightly widened, into
 * the result record. Positions and unit vectors have 10 fraction bits, probe distances are in
 * tenths of a pixel, and the probes hand over their edges in slot 0 of the toolbox.
 */
#include "stacked/row_walk.h"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "stacked/stacked_api.h"

namespace {

constexpr int32_t kEdgeLevel = 20; // grey levels over a derivative span
constexpr int32_t kFitShift = 8;   // boundary fits in quarter pixels
// Size of the arrays for boundary points and of the copies made in median and fitLine, so a rule's
// maxSamples must not exceed it.
constexpr int32_t kMaxPairs = 16;

int32_t imageSign(const DecoderContext *ctx) {
    return ctx->linear.polarity == -1 ? -1 : 1;
}

// The shift rounds down, so a point just left of or above the image gets -1 and fails even with
// margin 0. Without pixels no point is inside.
bool insideImage(const DecoderContext *ctx, const FixPoint &p, int32_t margin) {
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t x = p.x >> 10, y = p.y >> 10;
    return img.pixels != nullptr && x >= margin && y >= margin && x < img.width - margin &&
           y < img.height - margin;
}

// Edges along `u` from `start` for `length` pixels into slot 0, with a band
// of 2 * half + 1 lines and the derivative over `span` samples; the edge
// that `sign` makes a fall comes first. The probe's result (edges, or
// negative).
int32_t probeLine(DecoderContext *ctx, const FixPoint &start, const UnitVector &u, int32_t length,
                  int32_t sign, int32_t half, int32_t span) {
    EdgeProbe p{};
    lctd2pb0(&p, u.x, u.y, length, sign, 1, kEdgeLevel);
    p.startX = start.x;
    p.startY = start.y;
    p.halfWidth = half;
    p.span = span;
    return poeeEg01(ctx, &p, 0, 1);
}

int compareInt(const void *a, const void *b) {
    const int32_t x = *static_cast<const int32_t *>(a), y = *static_cast<const int32_t *>(b);
    return x < y ? -1 : (x > y ? 1 : 0);
}

// Sorts a copy because the caller's arrays are matched by index. For an even n it takes the upper
// of the two middle values. n must be from 1 to kMaxPairs.
int32_t median(const int32_t *v, int32_t n) {
    int32_t sorted[kMaxPairs];
    for (int32_t i = 0; i < n; ++i)
        sorted[i] = v[i];
    std::qsort(sorted, static_cast<size_t>(n), sizeof sorted[0], compareInt);
    return sorted[n / 2];
}

// The line through the points (Q10), fitted in quarter pixels: the fit's
// residual, or -1 when it cannot be fitted.
int32_t fitLine(FixLine *out, const FixPoint *pts, int32_t n) {
    int32_t xs[kMaxPairs], ys[kMaxPairs];
    for (int32_t i = 0; i < n; ++i) {
        xs[i] = pts[i].x;
        ys[i] = pts[i].y;
    }
    const int32_t r = fxmtln01(out, xs, ys, n, kFitShift);
    return r < 0 ? -1 : r;
}

// The fit of a boundary: while its residual exceeds the limit and more
// than `least` points remain, the point farthest off the line is left out
// and the line fitted again. True with a fit within the limit.
bool fitBoundary(FixLine *out, FixPoint *pts, int32_t n, int32_t least, int32_t limit) {
    for (;;) {
        const int32_t r = fitLine(out, pts, n);
        if (r < 0)
            return false;
        if (r <= limit)
            return true;
        if (n <= least)
            return false;
        int32_t worst = 0;
        int64_t far = -1;
        for (int32_t i = 0; i < n; ++i) {
            // The offset is measured along the minor axis, not square to the line. For a single
            // line the two differ by a constant factor, so the same point comes out farthest.
            const int64_t major = out->orientation == 1 ? pts[i].x : pts[i].y;
            const int64_t minor = out->orientation == 1 ? pts[i].y : pts[i].x;
            const int64_t off = std::llabs(minor - out->intercept - ((major * out->slope) >> 10));
            if (off > far) {
                far = off;
                worst = i;
            }
        }
        // Closing the gap by moving points down keeps them in order along the row, which the fit
        // relies on for its axis.
        for (int32_t i = worst; i + 1 < n; ++i)
            pts[i] = pts[i + 1];
        --n;
    }
}

} // namespace

// Returns the distance from start to the first edge in tenths of a pixel, or -1 when none is
// found. It also works for a start outside the image, which happens when a symbol lies close to
// the border.
int32_t rowWalk_probeEdge(DecoderContext *ctx, const FixPoint &start, const UnitVector &u,
                          int32_t length, int32_t sign, int32_t half, int32_t span) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    if (!insideImage(ctx, start, 2)) {
        // Starts from a point three quarters along and looks back towards start. The sign is
        // reversed because a fall crossed the other way is a rise.
        const int32_t back = length * 3 / 4;
        const FixPoint from = rowWalk_move(start, u, int64_t{back} * 1024);
        const UnitVector v{-u.x, -u.y};
        const int32_t r = probeLine(ctx, from, v, back, -sign, half, span);
        if (r < 0 || s.count < 0)
            return -1;
        // The last edge met on the way back is the nearest to start; count is the number of
        // widths, so edges[count] is the last edge. With length 80, back is 60, and an edge at 450
        // lies 600 - 450 = 150 tenths, or 15 pixels, from start.
        const int32_t at = s.edges[s.count];
        return back * 10 - at;
    }
    int32_t r = probeLine(ctx, start, u, length, sign, half, span);
    // The far end may have left the image, so a shorter line gets a second try.
    if (r == kProbeOutside)
        r = probeLine(ctx, start, u, length * 3 / 4, sign, half, span);
    if (r < 0 || s.count < 0)
        return -1;
    return s.edges[0];
}

// Sets u to the direction from a to b with 1024 as one, and returns the distance in whole pixels.
// From (0, 0) to (3072, 4096) the length is 5120, so u is (614, 819) and the result is 5. For
// points that coincide it returns 0 and leaves u untouched.
int32_t rowWalk_unit(UnitVector *u, const FixPoint &a, const FixPoint &b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const double length = std::sqrt(static_cast<double>(dx * dx + dy * dy));
    if (length < 1.0)
        return 0;
    u->x = static_cast<int32_t>(std::lround(static_cast<double>(dx) * 1024.0 / length));
    u->y = static_cast<int32_t>(std::lround(static_cast<double>(dy) * 1024.0 / length));
    return static_cast<int32_t>(std::lround(length / 1024.0));
}

// Both u and d have 10 fraction bits, so the product has 20; adding 512 before the shift rounds to
// the nearest. The product is formed in 64 bits to avoid overflow, and a negative d moves
// backwards.
FixPoint rowWalk_move(const FixPoint &p, const UnitVector &u, int64_t d) {
    return FixPoint{static_cast<int32_t>(p.x + ((int64_t{u.x} * d + 512) >> 10)),
                    static_cast<int32_t>(p.y + ((int64_t{u.y} * d + 512) >> 10))};
}

// Returns 0, -1 when no row is found, or kLinearStop. The other fields of row are set only on
// success, but quad may already have been changed when -1 is returned.
int32_t rowWalk_findRow(DecoderContext *ctx, const RowSearch &s, const RowBorderRule &rule,
                        RowGeometry *row) {
    const int32_t X = s.module;
    const int32_t sign = imageSign(ctx);
    // The probes scale with the module: for X = 12 the derivative spans 5 samples and the band has
    // 2 x 4 + 1 = 9 lines.
    const int32_t span = X / 3 + 1;
    const int32_t band = X / 4 + 1;
    // The two ends: probes along the row from two module widths outside
    // the expected ends.
    const int32_t endLength = 8 * X;
    const UnitVector back{-s.along.x, -s.along.y};
    const FixPoint fromFirst = rowWalk_move(s.first, s.along, -2 * int64_t{X} * 1024);
    const int32_t d0 = rowWalk_probeEdge(ctx, fromFirst, s.along, endLength, sign, band, span);
    if (uiiytp00(ctx))
        return kLinearStop;
    const FixPoint fromLast = rowWalk_move(s.last, s.along, 2 * int64_t{X} * 1024);
    const int32_t d1 = rowWalk_probeEdge(ctx, fromLast, back, endLength, sign, band, span);
    if (uiiytp00(ctx))
        return kLinearStop;
    if (d0 < 0 || d1 < 0)
        return -1;
    // Tenths of a pixel become 10 fraction bits: 25 tenths is 25 x 1024 / 10 = 2560, or 2.5
    // pixels.
    const FixPoint first = rowWalk_move(fromFirst, s.along, int64_t{d0} * 1024 / 10);
    const FixPoint last = rowWalk_move(fromLast, back, int64_t{d1} * 1024 / 10);
    UnitVector u{0, 0};
    const int32_t length = rowWalk_unit(&u, first, last);
    // A very short span is no row, and the upper limit leaves room for the wider line probed next.
    if (length < 4 * X || length > kProbeMaxSamples - 4 * X - 8)
        return -1;
    // The centre line from end to end: its elements (the first a bar).
    const FixPoint lineStart = rowWalk_move(first, u, -int64_t{X} * 1024);
    if (probeLine(ctx, lineStart, u, length + 2 * X, sign, 0, 1) < 0)
        return -1;
    if (uiiytp00(ctx))
        return kLinearStop;
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
    const int32_t widths = sl.count;
    if (widths < 2)
        return -1;
    int32_t least = 999;
    for (int32_t k = 0; k < widths; ++k)
        least = sl.widths[k] < least ? sl.widths[k] : least;
    const int32_t mean = ctx->linear.moduleEstimate;
    // Elements must be strictly wider than this. With a minWidthShare of 2 and a mean of 30 the
    // limit is 15; without a share it is the narrowest width found, so a row of equal elements has
    // no candidates.
    const int32_t wider =
        rule.minWidthShare > 0 ? mean / rule.minWidthShare : (least < 999 ? least : 999);
    int32_t chosen[kSlotMaxEdges];
    int32_t candidates = 0;
    for (int32_t k = rule.firstElement; k < widths && k < rule.lastElement; k += rule.elementStep)
        if (sl.widths[k] > wider)
            chosen[candidates++] = k;
    if (candidates == 0)
        return -1;
    // Candidates taken coarse to fine over the row (every 2^j-th first) so
    // that the pairs kept spread along it, until enough pairs are kept.
    int32_t order[kSlotMaxEdges], ordered = 0;
    bool taken[kSlotMaxEdges] = {};
    int32_t stride = 1;
    // For 10 candidates the stride starts at 8, and the order becomes 0, 8, 4, 2, 6, 1, 3, 5, 7,
    // 9. Each index is taken once, even though the finer strides pass over it again.
    while (stride * 2 < candidates)
        stride *= 2;
    for (; stride >= 1; stride /= 2)
        for (int32_t i = 0; i < candidates; i += stride)
            if (!taken[i]) {
                taken[i] = true;
                order[ordered++] = chosen[i];
            }
    // Each element followed across the row boundary both ways.
    FixPoint upper[kMaxPairs], lower[kMaxPairs];
    int32_t up[kMaxPairs], down[kMaxPairs], position[kMaxPairs], kept = 0;
    const int32_t reach = s.pitch > 2 * X ? s.pitch : 2 * X;
    for (int32_t i = 0; i < ordered && kept < rule.maxSamples; ++i) {
        const int32_t element = order[i];
        const int32_t middle = (sl.edges[element] + sl.edges[element + 1]) / 2;
        const FixPoint m = rowWalk_move(lineStart, u, int64_t{middle} * 1024 / 10);
        // The across direction at this place, between the two ends'.
        const int64_t t = int64_t{middle} / 10, T = length + 2 * X;
        const UnitVector a{
            static_cast<int32_t>((s.acrossFirst.x * (T - t) + s.acrossLast.x * t) / T),
            static_cast<int32_t>((s.acrossFirst.y * (T - t) + s.acrossLast.y * t) / T)};
        const UnitVector na{-a.x, -a.y};
        // From inside a bar the first edge is a rise, from a space a fall.
        const int32_t from = element % 2 == 0 ? -sign : sign;
        const int32_t du = rowWalk_probeEdge(ctx, m, na, reach, from, band, span);
        const int32_t dd = rowWalk_probeEdge(ctx, m, a, reach, from, band, span);
        if (uiiytp00(ctx))
            return kLinearStop;
        // An element is dropped if either boundary is missing or if the two are too close together
        // for a row.
        if (du < 0 || dd < 0 || int64_t{du} + dd <= int64_t{rule.pairModules} * mean)
            continue;
        up[kept] = du;
        down[kept] = dd;
        position[kept] = middle;
        upper[kept] = rowWalk_move(m, na, int64_t{du} * 1024 / 10);
        lower[kept] = rowWalk_move(m, a, int64_t{dd} * 1024 / 10);
        ++kept;
    }
    if (kept < rule.minPoints)
        return -1;
    const int64_t medianSum = int64_t{median(up, kept)} + median(down, kept);
    int32_t n = 0;
    for (int32_t i = 0; i < kept; ++i) {
        const int64_t sum = int64_t{up[i]} + down[i];
        // Keeps heights within a factor of 1.2 of the median either way, in whole numbers. For a
        // median of 300 the sum has to be from 251 to 359.
        if (sum * 100 < medianSum * 120 && medianSum * 100 < sum * 120) {
            upper[n] = upper[i];
            lower[n] = lower[i];
            position[n] = position[i];
            ++n;
        }
    }
    // In order along the row: the fit takes its axis from the first and
    // last point.
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && position[j] < position[j - 1]; --j) {
            std::swap(position[j], position[j - 1]);
            std::swap(upper[j], upper[j - 1]);
            std::swap(lower[j], lower[j - 1]);
        }
    // Checked again because the height test may have removed points; a line needs two in any case.
    if (n < rule.minPoints || n < 2)
        return -1;
    FixLine top{}, bottom{}, startLine{}, endLine{};
    if (!fitBoundary(&top, upper, n, rule.minPoints, rule.maxResidual) ||
        !fitBoundary(&bottom, lower, n, rule.minPoints, rule.maxResidual))
        return -1;
    // Any second point in the across direction will do, since just the line through it is used.
    const FixPoint firstFar = rowWalk_move(first, s.acrossFirst, int64_t{reach} * 1024);
    const FixPoint lastFar = rowWalk_move(last, s.acrossLast, int64_t{reach} * 1024);
    if (fxmtln00(&startLine, first.x, first.y, firstFar.x, firstFar.y) != 0 ||
        fxmtln00(&endLine, last.x, last.y, lastFar.x, lastFar.y) != 0)
        return -1;
    // The corners run around the row from the start of the upper boundary to the start of the
    // lower one. rowWalk_next and rowWalk_setCorners depend on this order.
    if (fxmtpi00(&row->quad[0], top, startLine) != 0 ||
        fxmtpi00(&row->quad[1], top, endLine) != 0 ||
        fxmtpi00(&row->quad[2], bottom, endLine) != 0 ||
        fxmtpi00(&row->quad[3], bottom, startLine) != 0)
        return -1;
    for (const FixPoint &q : row->quad)
        if (!insideImage(ctx, q, 0))
            return -1;
    row->first = first;
    row->last = last;
    row->along = u;
    // medianSum is in tenths of a pixel, pitch in pixels. points counts what went into the fits,
    // including any that fitBoundary then left out.
    row->pitch = static_cast<int32_t>(medianSum / 10);
    row->points = n;
    return 0;
}

// side is 1 for the row below the lower boundary and -1 for the one above the upper. The module
// and both across directions are carried over from s.
RowSearch rowWalk_next(const RowSearch &s, const RowGeometry &row, int32_t side, int32_t gap) {
    RowSearch next = s;
    // Beyond the boundary is square to the row as measured (the corners'
    // own across directions may be a few degrees off), on the same side.
    UnitVector n{-row.along.y, row.along.x};
    // A negative dot product means the perpendicular points the other way from acrossFirst, so it
    // is turned round.
    if (int64_t{n.x} * s.acrossFirst.x + int64_t{n.y} * s.acrossFirst.y < 0)
        n = UnitVector{-n.x, -n.y};
    // The new centre line lies gap plus half a pitch beyond the boundary; 512 is half a pixel,
    // which does the halving. A gap of 4 and a pitch of 20 give 28 x 512 = 14336, or 14 pixels.
    const int64_t d = (int64_t{gap} * 2 + row.pitch) * 512 * side;
    next.first = rowWalk_move(side > 0 ? row.quad[3] : row.quad[0], n, d);
    next.last = rowWalk_move(side > 0 ? row.quad[2] : row.quad[1], n, d);
    next.along = row.along;
    next.pitch = row.pitch;
    return next;
}

// Moves the first end back and the last end on by `widen` pixels. All four corners are checked
// before any is stored, so on false the result is unchanged.
bool rowWalk_setCorners(DecoderContext *ctx, const RowGeometry &row, const RowSearch &s,
                        int32_t widen) {
    const int64_t w = int64_t{widen} * 1024;
    const FixPoint q[4] = {
        rowWalk_move(row.quad[0], s.along, -w), rowWalk_move(row.quad[1], s.along, w),
        rowWalk_move(row.quad[2], s.along, w), rowWalk_move(row.quad[3], s.along, -w)};
    for (const FixPoint &p : q)
        if (!insideImage(ctx, p, 0))
            return false;
    for (int k = 0; k < 4; ++k) {
        ctx->result.corners[k][0] = fixRound(q[k].x);
        ctx->result.corners[k][1] = fixRound(q[k].y);
    }
    return true;
}

int32_t rowWalk_fail(DecoderContext *ctx) {
    ctx->result.data[0] = 0;
    ctx->result.dataLength = 0;
    return -1;
}

bool stacked_insideFoundSymbol(const DecoderContext *ctx, float x, float y, uint32_t symbologyEx) {
    const int32_t count = toolbox_foundCount(ctx, 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t q[8];
        uint32_t sym = 0, symEx = 0;
        if (toolbox_foundEntry(ctx, 0, i, q, &sym, &symEx) != 0 || sym != 0 || symEx != symbologyEx)
            continue;
        int sign = 0;
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            const float ax = static_cast<float>(q[2 * k]), ay = static_cast<float>(q[2 * k + 1]);
            const float bx = static_cast<float>(q[(2 * k + 2) % 8]);
            const float by = static_cast<float>(q[(2 * k + 3) % 8]);
            // The point is inside if it lies on the same side of all four edges, in either
            // winding, provided the outline is convex. A zero product, on the edge's line, counts
            // for neither side.
            const float cross = (bx - ax) * (y - ay) - (by - ay) * (x - ax);
            const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
            if (s != 0 && sign != 0 && s != sign)
                inside = false;
            if (s != 0)
                sign = s;
        }
        if (inside)
            return true;
    }
    return false;
}
