// Side probes and traces of the first Data Matrix locator: a probe laid
// along a side from a corner, the count of a dashed side's edges, the trace
// of the side that leaves one end of the solid finder segment, the search
// for the true end of a solid segment and the walk to the end of a side's
// dashes.
#include <algorithm>
#include <cstdlib>

#include "datamatrix/dm_locate.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"

namespace {

constexpr uint32_t kDotPeenDark = 0x100;
constexpr uint32_t kDotPeenLight = 0x200;
// Mark-type search options: basic etch, basic dots, 358, dot peen dark and
// light, laser, dot peen 2, small mirrored, ink jet, handheld.
constexpr uint32_t kMarkOptions =
    0x4 | 0x8 | 0x20000000 | 0x100 | 0x200 | 0x400 | 0x800 | 0x1000000 | 0x4000 | 0x8000;

// Whole pixels, while slot edges and widths are in tenths of a pixel; the factors of 10 further
// down convert between the two.
int32_t moduleSize(const DecoderContext *ctx) {
    return ctx->linear.moduleEstimate;
}

// True when w lies within a factor 1.5 of the median.
bool nearMedian(int32_t w, int32_t median) {
    // Both bounds are strict and cross-multiplied to stay in integers: a median of 40 accepts
    // widths 27 to 59. With a median of 0 no width passes, not even 0.
    if (w > median)
        return 100 * int64_t{w} < 150 * int64_t{median};
    return 150 * int64_t{w} > 100 * int64_t{median};
}

// Grey variance of the last probe's profile between its first and last edge.
int32_t profileVariance(const DecoderContext *ctx, const EdgeProbe *probe, int32_t slot) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    // A slot holding count widths has count + 1 edges, so a count of 0 still has edges[0]; only a
    // negative count leaves nothing to read.
    if (s.count < 0)
        return 0;
    const int32_t lines = 2 * (probe->halfWidth < 0 ? 0 : probe->halfWidth) + 1;
    const int32_t span = probe->span < 1 ? 1 : probe->span;
    const int32_t first = s.edges[0] / 10, last = s.edges[s.count] / 10;
    if (last <= first || first < 0 || last > probe->length)
        return 0;
    const int32_t *prof = ctx->linear.profile.samples + span;
    int64_t sum = 0;
    for (int32_t k = first; k < last; ++k)
        sum += prof[k];
    // The sums in prof run over the whole band, so mean and dv are `lines` times the per-pixel
    // grey. Dividing by pixels * lines and again by lines brings the result back to grey squared:
    // with 3 lines, a steady deviation of 30 in the sums gives 900 / 9 = 100, a grey deviation of
    // 10.
    const int64_t n = int64_t{last - first} * lines;
    const int64_t mean = sum / (last - first);
    int64_t sq = 0;
    for (int32_t k = first; k < last; ++k) {
        const int64_t dv = prof[k] - mean;
        sq += dv * dv;
    }
    // The band sums hold `lines` grey values each.
    return static_cast<int32_t>(sq / n / lines);
}

} // namespace

int64_t dmAbsDot(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    const int64_t d = int64_t{ax} * bx + int64_t{ay} * by;
    return d < 0 ? -d : d;
}

// Moves p by pixels/den along (dx, dy). Passing the distance as a fraction allows half modules and
// tenths without rounding first, because the division comes after the 64-bit product. den must not
// be 0.
FixPoint dmMove(FixPoint p, int32_t dx, int32_t dy, int64_t pixels, int64_t den) {
    return FixPoint{static_cast<int32_t>(p.x + int64_t{dx} * pixels / den),
                    static_cast<int32_t>(p.y + int64_t{dy} * pixels / den)};
}

int32_t dmBorder(DecoderContext *ctx, SideTrace *out, EdgeProbe *probe, FixPoint at,
                 int32_t reaim) {
    const BorderStart start{at.x, at.y, 0, reaim};
    return poeeBr00(ctx, out, probe, &start);
}

bool dmAnyMarkOption(const DecoderContext *ctx) {
    return (ctx->active.activeSearchOptions & kMarkOptions) != 0;
}

bool dmDotPeenOption(const DecoderContext *ctx) {
    return (ctx->active.activeSearchOptions & (kDotPeenDark | kDotPeenLight)) != 0;
}

int32_t probeAlongSide(DecoderContext *ctx, EdgeProbe *probe, FixPoint point, int32_t s,
                       int32_t mode, int32_t slot) {
    const int32_t m = moduleSize(ctx);
    const int32_t dx = probe->stepX, dy = probe->stepY;
    const int32_t nx = dy, ny = -dx;
    probe->normalX = nx;
    probe->normalY = ny;
    probe->startX =
        static_cast<int32_t>(point.x - int64_t{m + 1} * dx / 2 - s * (int64_t{m} * nx / 4));
    probe->startY =
        static_cast<int32_t>(point.y - int64_t{m + 1} * dy / 2 - s * (int64_t{m} * ny / 4));
    return poeeEg01(ctx, probe, slot, mode);
}

// Neighbouring elements have opposite polarity, so dark and light widths get separate medians and
// a uniform spread of one into the other does not blur them. The array is reordered: sorted even
// positions first, then sorted odd ones. Widths 30, 50, 32, 54, 31 become 30, 31, 32, 50, 54, with
// medians 31 and 52.
void medianOfAlternateWidths(int32_t *evenOut, int32_t *oddOut, int32_t *widths, int32_t k) {
    if (k <= 0) {
        *evenOut = *oddOut = 0;
        return;
    }
    // Even positions to the front, odd ones to the back, keeping their order.
    int32_t tmp[kSlotMaxEdges];
    const int32_t n = k > kSlotMaxEdges ? kSlotMaxEdges : k;
    const int32_t evens = (n + 1) / 2;
    for (int32_t i = 0; i < n; ++i)
        tmp[(i & 1) ? evens + i / 2 : i / 2] = widths[i];
    std::copy(tmp, tmp + n, widths);
    std::sort(widths, widths + evens);
    std::sort(widths + evens, widths + n);
    auto median = [](const int32_t *v, int32_t count) -> int32_t {
        if (count <= 0)
            return 0;
        if (count & 1)
            return v[count / 2];
        return (v[count / 2 - 1] + v[count / 2] + 1) / 2;
    };
    *evenOut = median(widths, evens);
    *oddOut = median(widths + evens, n - evens);
}

// g selects the use: 0 measures the dashes and may refine *moduleOut, while a positive g is a
// reference level that the first two edges must not exceed by more than half. -1 can therefore
// mean either that rejection or a negative result passed on from the probe.
int32_t probeDashedSide(DecoderContext *ctx, EdgeProbe *probe, FixPoint corner, int32_t *moduleOut,
                        int32_t g, int32_t s) {
    const int32_t m = moduleSize(ctx);
    const int32_t k = probeAlongSide(ctx, probe, corner, s, 1, 0);
    *moduleOut = m;
    if (k > 1 && g > 0) {
        const int64_t mean = (int64_t{probe->edgeLevel[0]} + probe->edgeLevel[1]) / 2;
        // With g = 100 a mean level of 150 still passes and 151 is rejected.
        if (100 * mean > 150 * int64_t{g})
            return -1;
    }
    if (k <= 2 || m <= 4)
        return k;
    // A copy is taken because the median step reorders its input, and the slot must keep its
    // widths in probe order.
    int32_t widths[kSlotMaxEdges];
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int32_t n = k > kSlotMaxEdges ? kSlotMaxEdges : k;
    std::copy(slot.widths, slot.widths + n, widths);
    int32_t e = 0, h = 0;
    medianOfAlternateWidths(&e, &h, widths, n);
    // Must match the split made by medianOfAlternateWidths, since each width is compared with the
    // median of its own half.
    const int32_t evens = (n + 1) / 2;
    int32_t near = 0;
    for (int32_t i = 0; i < n; ++i)
        near += nearMedian(widths[i], i < evens ? e : h) ? 1 : 0;
    // At least four widths must agree with their medians before the even median, converted from
    // tenths to pixels, replaces the estimate.
    if (g == 0 && near > 3)
        *moduleOut = e / 10;
    return k;
}

// Tries a narrow and a wide setting in turn: trace the border from *end, count the dashes along
// it, then count again just outside, where few elements are expected. On failure the border status
// of the first try is returned and *end is unchanged; on success *end moves only with cornerOut.
int32_t traceSideAtEnd(DecoderContext *ctx, SideTraceResult *out, FixPoint *end, EdgeProbe *border,
                       EdgeProbe *timing, const FixLine *reference, const int32_t bands[2],
                       int32_t s, bool cornerOut, bool basic) {
    static constexpr int32_t kTimingDen[2] = {3, 6};
    static constexpr int32_t kBorderDen[2] = {6, 16};
    const bool variance = !basic && dmDotPeenOption(ctx);
    const int32_t m = moduleSize(ctx);
    // The border default of -3 marks an attempt that did not run, so it can't be mistaken for a
    // successful trace, which is 0.
    struct Attempt {
        int32_t border = -3;
        int32_t n = 0, r = 0, module = 0, variance = -1;
        FixPoint corner{};
        SideTrace trace{};
    } at[2];
    int32_t taken = -1;
    for (int32_t b = 0; b < 2; ++b) {
        Attempt &a = at[b];
        border->halfWidth = bands[b];
        border->ratioDen = kBorderDen[b];
        a.border = dmBorder(ctx, &a.trace, border, *end, b == 0 ? 1 : 0);
        if (a.border == 0) {
            // The corner is where the traced side meets the reference line; if they give no
            // intersection, the first traced point stands in.
            if (fxmtpi00(&a.corner, a.trace.line, *reference) != 0)
                a.corner = a.trace.first;
            timing->stepX = a.trace.line.dirX;
            timing->stepY = a.trace.line.dirY;
            timing->ratioNum = (a.trace.strength[0] + a.trace.strength[1]) / 2;
            timing->ratioDen = kTimingDen[b];
            timing->length = 4 * bands[b];
            a.n = probeDashedSide(ctx, timing, a.corner, &a.module, 0, s);
            // Has to come before the outside probe, which writes its edges to the same slot 0.
            if (variance)
                a.variance = a.n <= 3 ? -1 : profileVariance(ctx, timing, 0);
            if (a.n < 0) {
                a.r = 1;
            } else {
                const FixPoint outside = dmMove(a.corner, border->stepX, border->stepY, -m, 2);
                // The outside probe is scaled by the first edge strength of the inner one, so the
                // inner probe must run first.
                timing->ratioNum = timing->edgeStrength[0];
                timing->ratioDen = 2;
                int32_t unused = 0;
                const int32_t g = (a.trace.level[0] + a.trace.level[1]) / 2;
                a.r = probeDashedSide(ctx, timing, outside, &unused, g, -s);
            }
        }
        // The first attempt wins outright when the outside is rejected by level or shows at most
        // one element, and the inside shows either no dashes or more than 3. In basic mode the
        // loop still goes on, because the second border status is reported in wideBorder.
        if (b == 0 && a.border == 0 && (a.r == -1 || (a.r <= 1 && (a.n == 0 || a.n > 3)))) {
            taken = 0;
            if (!basic)
                break;
        }
        // The second attempt needs strictly fewer outside elements than the first, so a tie keeps
        // the first.
        if (b == 1 && taken < 0 && at[0].border == 0 && a.border == 0 && a.r < at[0].r && a.n >= 0)
            taken = 1;
    }
    out->wideBorder = basic ? at[1].border : 0;
    // With no clear winner, a first attempt that traced a border is used whatever its counts; the
    // second serves only if the first had none and its own outside count is at most 8.
    if (taken < 0) {
        if (at[0].border == 0)
            taken = 0;
        else if (at[1].border == 0 && at[1].r <= 8)
            taken = 1;
        else
            return at[0].border;
    }
    const Attempt &a = at[taken];
    out->count = a.n;
    out->outsideCount = a.r;
    out->moduleSize = a.module;
    out->variance = a.variance;
    out->trace = a.trace;
    if (cornerOut)
        *end = a.corner;
    return 0;
}

// Looks past the end of a segment with the polarity reversed, on a line half a module to the side
// and three modules long. Returns 1 and updates *end and *length when a farther end is found, else
// 0 with both kept.
int32_t extendSegmentEnd(DecoderContext *ctx, EdgeProbe *probe, FixPoint *end, int32_t *length,
                         int32_t dx, int32_t dy, int32_t s) {
    const int32_t m = moduleSize(ctx);
    const EdgeProbe keep = *probe;
    const int32_t keepPolarity = ctx->linear.polarity;
    const int32_t ux = s * dx, uy = s * dy;
    const FixPoint start = dmMove(*end, dy, -dx, m, 2);
    probe->stepX = ux;
    probe->stepY = uy;
    probe->normalX = uy;
    probe->normalY = -ux;
    probe->startX = start.x;
    probe->startY = start.y;
    probe->length = 3 * m;
    probe->ratioDen = 3;
    probe->polaritySign = -keep.polaritySign;
    ctx->linear.polarity = -keepPolarity;
    const int32_t k = poeeEg01(ctx, probe, 0, 1);
    ctx->linear.polarity = keepPolarity;
    *probe = keep;
    // Probe and polarity are already restored here, so every exit leaves the caller's settings
    // intact; the result is read from the slot.
    if (k < 0)
        return 0;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    // Steps by two to look only at edges of the same direction as the first. An edge less than one
    // module out is passed over: with m = 8, position 60 is skipped, while 125 moves the end by
    // 12.5 pixels and adds 12 to the length.
    for (int32_t i = 0; i <= k && i < kSlotMaxEdges; i += 2) {
        const int32_t pos = slot.edges[i];
        if (pos >= 10 * m) {
            *end = dmMove(*end, ux, uy, pos, 10);
            *length += pos / 10;
            return 1;
        }
    }
    return 0;
}

// Walks the point along the side in half-module steps while a probe across it still finds more
// than 2 elements, for at most count / 2 steps; a count of 10 allows 2.5 modules. The point stays
// at the last position that passed, and *out is the line across the side there, even if no step
// succeeded. The probe keeps its changed direction, ratio and length.
void advanceSideLine(DecoderContext *ctx, FixLine *out, FixPoint *point, const FixLine *side,
                     EdgeProbe *probe, int32_t s, int32_t length, int32_t count) {
    const int32_t m = moduleSize(ctx);
    const int32_t lx = side->dirX, ly = side->dirY;
    probe->stepX = -s * ly;
    probe->stepY = s * lx;
    probe->ratioDen = 2;
    probe->length = length;
    for (int32_t step = 0; step < count / 2; ++step) {
        const FixPoint moved = dmMove(*point, lx, ly, m, 2);
        if (probeAlongSide(ctx, probe, moved, 1, 1, 0) <= 2)
            break;
        *point = moved;
    }
    const FixPoint far = dmMove(*point, probe->stepX, probe->stepY, length / 2);
    fxmtdr00(out, point->x, point->y, far.x, far.y);
}

int32_t longestRunNearValue(int32_t *runStart, int32_t *runEnd, const int32_t *companions,
                            const int32_t *values, int32_t count, int32_t reference) {
    if (count <= 0)
        return -1;
    bool marked[256] = {};
    const int32_t n = count > 256 ? 256 : count;
    bool any = false;
    const int64_t ref = reference;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t v = values[i];
        // Accepts values between 0.7 and 1/0.7 of the reference, symmetric as a ratio: for 100
        // that is 71 to 142. Zero and negative values are never marked.
        marked[i] = v > 0 && 100 * v > 70 * ref && 70 * v < 100 * ref;
        any = any || marked[i];
    }
    if (!any)
        return -1;
    // The largest companion is taken over marked entries only, so a larger one beside a rejected
    // value has no influence.
    int32_t best = INT32_MIN;
    for (int32_t i = 0; i < n; ++i)
        if (marked[i] && companions[i] > best)
            best = companions[i];
    int32_t longest = 0, start = -1;
    for (int32_t i = 0; i < n; ++i) {
        const bool in = marked[i] && companions[i] >= best;
        if (in) {
            if (start < 0)
                start = i;
            continue;
        }
        if (start >= 0 && i - start > longest) {
            longest = i - start;
            *runStart = start;
            *runEnd = i;
        }
        start = -1;
    }
    return best;
}
