// The stepper of the two-line reader: a bundle of parallel probe lines laid
// across the bars at the current segment, the pair of lines that agree
// longest, and what each mode does with it.
#include <cmath>
#include <cstdint>
#include <climits>
#include <cstdlib>
#include <algorithm>
#include <initializer_list>

#include "databar/twoline.h"
#include "frame/context.h"
#include "frame/measure.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "linear/code128.h"
#include "linear/code39.h"
#include "linear/code93.h"
#include "linear/codabar.h"
#include "linear/engine.h"
#include "linear/twoof5.h"
#include "linear/upcean.h"

namespace {

// |cos| above this (of 2^20) between an end's move and the new segment:
// the end slid along the bars instead of across them (about 12 degrees).
constexpr int64_t kAlongBarsCosine = 1025662;
constexpr int32_t kWalkLines = 5;
constexpr int32_t kCharLines = 11;
// Symbology options: UPC-E read with the expansion of its first digit, and
// the UPC-E check that no longer symbol runs on beyond the end guard.
constexpr uint32_t kUpceExpansion = 0x10000u;
constexpr uint32_t kUpceLongProbeCheck = 0x10000000u;
// Tenths of a module: a UPC-E digit distance between these (above a whole
// count) lies too near halfway to name its module count.
constexpr int64_t kUpceBoundaryLow = 4, kUpceBoundaryHigh = 6;
// Test-only: the first end of a moved segment followed first.
bool g_fixedTrackOrder = false;
// Test-only: moves after a run at the track limit go across unfollowed.
bool g_limitRun = true;

int64_t isqrt64(int64_t v) {
    if (v <= 0)
        return 0;
    auto r = static_cast<int64_t>(std::sqrt(static_cast<double>(v)));
    while (r > 0 && r * r > v)
        --r;
    while ((r + 1) * (r + 1) <= v)
        ++r;
    return r;
}

// Length of the segment in 1/1024 pixel and its unit direction.
int64_t segmentLength(const TwoLineSegment &s, UnitVector *u) {
    const int64_t dx = int64_t{s.end[1].x} - s.end[0].x, dy = int64_t{s.end[1].y} - s.end[0].y;
    const int64_t len = isqrt64(dx * dx + dy * dy);
    if (len == 0) {
        *u = UnitVector{0, 0};
        return 0;
    }
    u->x = static_cast<int32_t>(dx * 1024 / len);
    u->y = static_cast<int32_t>(dy * 1024 / len);
    return len;
}

FixPoint along(FixPoint p, int32_t dx, int32_t dy, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(p.x + int64_t{dx} * tenths / 10),
                    static_cast<int32_t>(p.y + int64_t{dy} * tenths / 10)};
}

bool isUpc(int32_t id) {
    return id == LinUpcEan || id == LinUpcE;
}

} // namespace

void twoLine_setFixedTrackOrderForTests(bool fixed) {
    g_fixedTrackOrder = fixed;
}

void twoLine_setLimitRunForTests(bool on) {
    g_limitRun = on;
}

int32_t twoLineTrackLimit(const TwoLineSegment &seg) {
    if (seg.pixelModule < 1)
        return kTwoLineTrackLimit;
    UnitVector u{};
    const int64_t modules = segmentLength(seg, &u) / (int64_t{seg.pixelModule} * 1024);
    const int64_t limit = std::max<int64_t>(kTwoLineTrackFloor, modules + kTwoLineTrackMargin);
    return static_cast<int32_t>(std::min<int64_t>(kTwoLineTrackLimit, limit));
}

// A two-pixel derivative spans the whole of a one-module element at 1.5 to
// 2 pixels per module: the extremes of the element's two edges repel each
// other, narrow bars come out wide and narrow spaces narrow (or, at half
// contrast, lost). The level halfway between the element's extreme and its
// neighbour's crosses where the edge lies, whatever the contrast left.
void twoLineCrossEdges(DecoderContext *ctx, const EdgeProbe &p, int32_t *edges, int32_t count) {
    const int32_t *prof = ctx->linear.profile.samples;
    const int32_t c = p.span > 0 ? p.span : 1;
    const int32_t n = p.length;
    // Sample k of the probe is profile entry k + c; entries run from
    // sample -c to sample n + c - 1.
    auto at = [&](int32_t k) { return prof[k + c]; };
    auto clampSample = [&](int32_t k) { return k < -c ? -c : (k > n + c - 1 ? n + c - 1 : k); };
    int32_t previous = INT32_MIN;
    for (int32_t e = 0; e < count; ++e) {
        const int32_t idx = (edges[e] + 5) / 10;
        // The profile falls across edges of the probe's polarity at even
        // positions, rises across the others.
        const bool falls = ((e & 1) == 0) == (p.polaritySign >= 0);
        const int32_t from = clampSample(e > 0 ? (edges[e - 1] + 5) / 10 : idx - 2);
        const int32_t to = clampSample(e + 1 < count ? (edges[e + 1] + 5) / 10 : idx + 2);
        int32_t before = at(from), after = at(to);
        for (int32_t k = from; k <= idx && k <= to; ++k)
            before = falls ? std::max(before, at(k)) : std::min(before, at(k));
        for (int32_t k = idx < from ? from : idx; k <= to; ++k)
            after = falls ? std::min(after, at(k)) : std::max(after, at(k));
        if (falls ? before <= after : before >= after)
            continue;
        const int64_t level2 = int64_t{before} + after; // twice the level
        // The crossing nearest the derivative's edge, within a sample.
        int32_t best = -1, bestDistance = INT32_MAX;
        for (int32_t j = clampSample(idx - 2); j < clampSample(idx + 1) + 1 && j + 1 <= n + c - 1;
             ++j) {
            const int64_t a2 = 2 * int64_t{at(j)} - level2, b2 = 2 * int64_t{at(j + 1)} - level2;
            if (!(falls ? (a2 >= 0 && b2 < 0) : (a2 <= 0 && b2 > 0)))
                continue;
            const int32_t pos = static_cast<int32_t>(10 * int64_t{j} + (10 * a2) / (a2 - b2));
            const int32_t distance = std::abs(pos - edges[e]);
            if (distance < bestDistance && distance <= 15) {
                bestDistance = distance;
                best = pos;
            }
        }
        if (best >= 0 && best > previous)
            edges[e] = best;
        previous = edges[e];
    }
}

namespace {

// Reads one probe line from `start` over `length` samples; a probe leaving
// the image is shortened one pixel module at a time.
int32_t readLine(DecoderContext *ctx, TwoLineProbeLine &line, FixPoint start, int32_t length,
                 int32_t pixelModule) {
    EdgeProbe &p = ctx->twoLine.probe;
    line.edgeCount = 0;
    line.length = 0;
    int32_t r = kProbeOutside;
    int32_t n = length;
    while (n > pixelModule) {
        p.startX = start.x;
        p.startY = start.y;
        p.length = n;
        r = poeeEs00(ctx, &p, line.strengths, kTwoLineLineEdges, 0);
        if (r != kProbeOutside)
            break;
        n -= pixelModule;
    }
    line.start = FixPoint{p.startX, p.startY};
    line.length = 10 * n;
    if (r < 0)
        return r == -1 ? 0 : r;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    int32_t edges = s.count + 1;
    if (edges >= kTwoLineLineEdges)
        edges = kTwoLineLineEdges - 1;
    for (int32_t e = 0; e < edges; ++e)
        line.edges[e] = s.edges[e];
    // Below about 1.8 pixels a module (two-pixel modules keep the
    // derivative's edges, which noise moves less).
    if (pixelModule <= 2 && ctx->twoLine.meanModule < 18)
        twoLineCrossEdges(ctx, p, line.edges, edges);
    line.edgeCount = edges;
    return n;
}

struct Pair {
    int32_t i = -1, j = -1, agree = 0;
    bool quiet = false;
};

// Elements on which lines a and b agree from their first edge.
int32_t agreeOn(const TwoLineProbeLine &a, const TwoLineProbeLine &b, int32_t mean, bool *quiet) {
    *quiet = false;
    const int32_t n = (a.edgeCount < b.edgeCount ? a.edgeCount : b.edgeCount) - 1;
    if (n <= 0 || mean <= 0)
        return 0;
    if (3 * std::llabs(int64_t{a.edges[0]} - b.edges[0]) > 2 * int64_t{mean})
        return 0;
    int32_t k = 0;
    for (; k < n; ++k) {
        const int64_t wa = int64_t{a.edges[k + 1]} - a.edges[k];
        const int64_t wb = int64_t{b.edges[k + 1]} - b.edges[k];
        if (wa > 6 * int64_t{mean} && wb > 6 * int64_t{mean}) {
            *quiet = true;
            break;
        }
        if (3 * std::llabs(wa - wb) > 2 * int64_t{mean})
            break;
    }
    // Both lines agreed to their last edge and see no further edge over
    // six modules: the quiet zone.
    if (k == n && int64_t{a.length} - a.edges[n] > 6 * int64_t{mean} &&
        int64_t{b.length} - b.edges[n] > 6 * int64_t{mean})
        *quiet = true;
    return k;
}

// Room from `p` to the image border along `d` (1/1024 pixel over |d|,
// which both ends of a segment share).
int64_t roomAlong(const ImageView &img, FixPoint p, UnitVector d) {
    int64_t room = INT64_MAX;
    if (d.x != 0) {
        const int64_t to = d.x > 0 ? int64_t{img.width} * 1024 - p.x : int64_t{p.x};
        room = std::min(room, to / std::abs(int64_t{d.x}));
    }
    if (d.y != 0) {
        const int64_t to = d.y > 0 ? int64_t{img.height} * 1024 - p.y : int64_t{p.y};
        room = std::min(room, to / std::abs(int64_t{d.y}));
    }
    return room;
}

// The end of a moved segment followed first. An end still on an edge at
// the track limit refuses the move and the other end is not followed: the
// end with the more room to the image border along its way is the likelier
// of the two to run that far (along a row of dots or a ruled line), and is
// followed first. Each end's walk is its own, so the order changes only
// the work, never the segment.
int trackedFirst(const DecoderContext *ctx, const TwoLineSegment &next, const UnitVector *dirs) {
    if (g_fixedTrackOrder)
        return 0;
    const ImageView img = tbxCurrentImage(ctx);
    return roomAlong(img, next.end[1], dirs[1]) > roomAlong(img, next.end[0], dirs[0]) ? 1 : 0;
}

// trackSegment's answer when an end ran to the track limit.
constexpr int32_t kTrackedToLimit = -2;

// The segment joining lines i and j at their edge `at`, with its ends
// tracked to the bar ends. 0, kTrackedToLimit when an end ran to the track
// limit, or -1 when it turned away or is too short.
int32_t trackSegment(DecoderContext *ctx, TwoLineSegment *seg, int32_t i, int32_t j, int32_t at) {
    TwoLineState &tl = ctx->twoLine;
    const EdgeProbe &p = tl.probe;
    const int32_t lo = i < j ? i : j, hi = i < j ? j : i;
    const TwoLineProbeLine &a = tl.lines[lo], &b = tl.lines[hi];
    if (at >= a.edgeCount || at >= b.edgeCount)
        return -1;
    const FixPoint pa = along(a.start, p.stepX, p.stepY, a.edges[at]);
    const FixPoint pb = along(b.start, p.stepX, p.stepY, b.edges[at]);
    const int32_t polarity = (at & 1) ? -seg->polarity : seg->polarity;
    int32_t strength = (a.strengths[at < kTwoLineLineEdges ? at : 0] +
                        b.strengths[at < kTwoLineLineEdges ? at : 0]) /
                       2;
    if (strength < 8)
        strength = 8;

    TwoLineSegment next = *seg;
    next.end[0] = pa;
    next.end[1] = pb;
    next.polarity = polarity;
    next.strength = strength;
    UnitVector v{};
    const int32_t pm = seg->pixelModule;
    // The two lines may lie close together: the tracking below finds the
    // bar ends, the length is checked after it.
    if (segmentLength(next, &v) == 0 || (v.x == 0 && v.y == 0))
        return -1;
    // Track both ends along the bar edge to the bar ends.
    EdgeProbe track = p;
    track.stepX = v.y;
    track.stepY = -v.x;
    track.normalX = v.x;
    track.normalY = v.y;
    const UnitVector dirs[2] = {UnitVector{-v.x, -v.y}, v};
    ++tl.movesFollowed;
    const int first = trackedFirst(ctx, next, dirs);
    const int32_t limit = twoLineTrackLimit(*seg);
    const int32_t keepModule = ctx->linear.moduleEstimate;
    ctx->linear.moduleEstimate = pm;
    for (int k = 0; k < 2; ++k) {
        const int e = k == 0 ? first : 1 - first;
        ctx->toolbox.borderTrack.trackCount = 0;
        int32_t s = strength;
        FixPoint out = next.end[e];
        const int32_t got = uiiyta00(ctx, &out, next.end[e].x, next.end[e].y, dirs[e].x, dirs[e].y,
                                     &s, &track, polarity, limit);
        // Still on an edge at the limit: the end runs along something
        // longer than the bars the segment lies on, and the move is refused.
        if (got >= limit) {
            ctx->linear.moduleEstimate = keepModule;
            return kTrackedToLimit;
        }
        next.end[e] = out;
    }
    ctx->linear.moduleEstimate = keepModule;
    UnitVector w{};
    const int64_t newLen = segmentLength(next, &w);
    if (newLen < int64_t{pm} * 1024)
        return -4;
    // Each end moves across the bars by at least a pixel module.
    for (int e = 0; e < 2; ++e) {
        const int64_t mx = int64_t{next.end[e].x} - seg->end[e].x;
        const int64_t my = int64_t{next.end[e].y} - seg->end[e].y;
        const int64_t m = isqrt64(mx * mx + my * my);
        if (m < int64_t{pm} * 1024)
            return -1;
        const int64_t dot = std::llabs(mx * w.x + my * w.y); // m * 1024 * |cos|
        if (dot * 1024 > kAlongBarsCosine * m)
            return -1;
    }
    // The bars are parallel: a new segment turned against the old one by
    // more than about six degrees (an end tracked into a scratch or a
    // blot) is laid along the old direction through its middle.
    {
        UnitVector u{};
        const int64_t oldLen = segmentLength(*seg, &u);
        const int64_t cross = std::llabs(int64_t{w.x} * u.y - int64_t{w.y} * u.x);
        if (oldLen > 0 && cross > 107 * 1024) {
            const int64_t cx = (int64_t{next.end[0].x} + next.end[1].x) / 2;
            const int64_t cy = (int64_t{next.end[0].y} + next.end[1].y) / 2;
            const int64_t half =
                (newLen * ((int64_t{w.x} * u.x + int64_t{w.y} * u.y) >> 10)) / 2048;
            const int64_t h = half < 0 ? -half : half;
            next.end[0] = FixPoint{static_cast<int32_t>(cx - u.x * h / 1024),
                                   static_cast<int32_t>(cy - u.y * h / 1024)};
            next.end[1] = FixPoint{static_cast<int32_t>(cx + u.x * h / 1024),
                                   static_cast<int32_t>(cy + u.y * h / 1024)};
        }
    }
    // A very short segment keeps the old direction and length.
    if (newLen < 10 * 1024 && !isUpc(ctx->linear.locatorId)) {
        UnitVector u{};
        const int64_t oldLen = segmentLength(*seg, &u);
        const int64_t cx = (int64_t{next.end[0].x} + next.end[1].x) / 2;
        const int64_t cy = (int64_t{next.end[0].y} + next.end[1].y) / 2;
        next.end[0] = FixPoint{static_cast<int32_t>(cx - u.x * oldLen / 2048),
                               static_cast<int32_t>(cy - u.y * oldLen / 2048)};
        next.end[1] = FixPoint{static_cast<int32_t>(cx + u.x * oldLen / 2048),
                               static_cast<int32_t>(cy + u.y * oldLen / 2048)};
    }
    *seg = next;
    return 0;
}

bool sameSegment(const TwoLineSegment &a, const TwoLineSegment &b) {
    return a.end[0].x == b.end[0].x && a.end[0].y == b.end[0].y && a.end[1].x == b.end[1].x &&
           a.end[1].y == b.end[1].y && a.polarity == b.polarity && a.strength == b.strength &&
           a.pixelModule == b.pixelModule;
}

// Moves the segment past `at` elements of lines i and j. Where the bar ends
// cannot be tracked (fine modules, a scratch along the bar end), the
// segment is moved across the bars as it is, by the distance both lines
// measured: the bars are parallel. -1 when the lines do not reach `at`.
// After kTwoLineLimitRun moves in a row whose ends ran to the track limit
// (the segment moved across as it lay each time), the later moves of the
// walk or pass go across without following the ends.
int32_t moveSegment(DecoderContext *ctx, TwoLineSegment *seg, int32_t i, int32_t j, int32_t at) {
    TwoLineState &tl = ctx->twoLine;
    if (tl.limitRun > 0 && !sameSegment(*seg, tl.limitRunSegment))
        tl.limitRun = 0;
    if (tl.limitRun < kTwoLineLimitRun || !g_limitRun) {
        const int32_t r = trackSegment(ctx, seg, i, j, at);
        if (r == 0) {
            tl.limitRun = 0;
            return 0;
        }
        tl.limitRun = r == kTrackedToLimit ? tl.limitRun + 1 : 0;
    } else {
        ++tl.limitRun;
    }
    const TwoLineProbeLine &a = tl.lines[i], &b = tl.lines[j];
    if (at <= 0 || at >= a.edgeCount || at >= b.edgeCount) {
        tl.limitRunSegment = *seg;
        return -1;
    }
    const int64_t tenths =
        (int64_t{a.edges[at]} + b.edges[at]) / 2 - 10 * int64_t{seg->pixelModule};
    const EdgeProbe &p = tl.probe;
    for (FixPoint &e : seg->end)
        e = FixPoint{static_cast<int32_t>(e.x + p.stepX * tenths / 10),
                     static_cast<int32_t>(e.y + p.stepY * tenths / 10)};
    if (at & 1)
        seg->polarity = -seg->polarity;
    tl.limitRunSegment = *seg;
    return 0;
}

void recordFit(TwoLineState &tl, const TwoLineSegment &seg) {
    if (tl.fitCount < kTwoLineFitPoints) {
        tl.fitA[tl.fitCount] = seg.end[0];
        tl.fitB[tl.fitCount] = seg.end[1];
        ++tl.fitCount;
    }
}

// Element widths of a line from element `first` (count of them).
void widthsOf(const TwoLineProbeLine &l, int32_t first, int32_t count, int32_t *w) {
    for (int32_t k = 0; k < count; ++k)
        w[k] = l.edges[first + k + 1] - l.edges[first + k];
}

// Completes a window whose last element runs into the quiet zone: a BC412
// character spans twelve modules and its bars are one module each.
int32_t completeTrailing(const int32_t *w7) {
    const int64_t bar = (int64_t{w7[0]} + w7[2] + w7[4] + w7[6]) / 4;
    int64_t sum = 0;
    for (int32_t k = 0; k < 7; ++k)
        sum += w7[k];
    const int64_t rest = 12 * bar - sum;
    return static_cast<int32_t>(rest < bar ? bar : rest);
}

// The two readings of a plain BC412 window at the segment. Forward: the
// eight elements from the segment. Backward (the symbol running against
// the probes): the window one element earlier read from its end; its first
// element lies behind the segment, the last element of the previous window
// (`lead`, 0 before the first). -1 where a reading is no character.
void plainReadings(const TwoLineProbeLine &l, int32_t available, int32_t lead, int32_t *forward,
                   int32_t *backward) {
    *forward = *backward = -1;
    if (available < 7)
        return;
    int32_t w[8];
    widthsOf(l, 0, 7, w);
    w[7] = available >= 8 ? l.edges[8] - l.edges[7] : completeTrailing(w);
    *forward = b42xgdc0(w, 1);
    int32_t b[8];
    b[0] = lead > 0 ? lead : completeTrailing(w);
    for (int32_t k = 0; k < 7; ++k)
        b[k + 1] = w[k];
    *backward = b42xgdc0(b, 2);
}

int32_t familyQuality(int32_t id, const int32_t *edges, int32_t *bar, int32_t *space, int32_t value,
                      int32_t direction, int32_t parity) {
    switch (id) {
    case LinCode39:
        return cd3gcq00(edges, bar, space, value, direction);
    case LinCodabar:
        return cdbrgcq0(edges, bar, space, value, direction);
    case LinCode128:
        return cd18gcq0(edges, bar, space, value, direction);
    case LinCode93:
        return cd9gcq00(edges, bar, space, value, direction);
    case LinInterleaved2of5: {
        int32_t w[10];
        for (int k = 0; k < 10; ++k)
            w[k] = edges[k + 1] - edges[k];
        int32_t pattern = 0;
        if (cd2gdc00(w, &pattern, direction) < 0)
            return 0;
        return cd2gcq00(edges, bar, space, pattern, direction);
    }
    case LinUpcEan:
    case LinUpcE:
        return cducgcq0(edges, bar, space, value, parity, direction);
    default:
        return 100;
    }
}

bool isStopValue(int32_t id, int32_t value, int32_t direction) {
    switch (id) {
    case LinCode39:
        return value == 43;
    case LinCodabar:
        return value >= 16 && value <= 19;
    case LinCode128:
        return direction == 2 ? (value >= 103 && value <= 106) : value == 106;
    case LinCode93:
        return value == 47;
    default:
        return false;
    }
}

// The stop tests need the bundle's last four lines to agree on the same
// number of elements: the lines then run alike into the quiet zone.
bool lastFourAgree(const int32_t *lineAgree, int32_t lineCount) {
    if (lineCount < 5)
        return false;
    for (int32_t k = lineCount - 3; k < lineCount; ++k)
        if (lineAgree[k] != lineAgree[lineCount - 4])
            return false;
    return true;
}

// Beyond a UPC-E's end guard: long elements on more than four occasions,
// or more than three lines that pair with another and still hold elements
// past the guard, mean the bars run on (a longer symbol read in part).
} // namespace

bool twoLineRunsOnBeyondUpce(const TwoLineState &tl, const int32_t *lineAgree, int32_t lineCount,
                             int32_t pendingGuard) {
    const int64_t limit = 500 * int64_t{tl.probe.halfWidth} + 250;
    int32_t longWidths = 0, pairedLines = 0;
    for (int32_t k = 0; k < lineCount; ++k) {
        const TwoLineProbeLine &l = tl.lines[k];
        for (int32_t e = 0; e + 1 < l.edgeCount; ++e)
            if (int64_t{l.edges[e + 1]} - l.edges[e] > limit)
                ++longWidths;
        if (k > 0 && lineAgree[k] > 0 && l.edgeCount > 1 + pendingGuard)
            ++pairedLines;
    }
    return longWidths > 4 || pairedLines > 3;
}

namespace {

// The end of an Interleaved 2 of 5 symbol on a probe line. Forward the stop
// (wide bar, narrow space, narrow bar; the narrow width from the pattern
// itself: the preparation may have seen wide elements only); backward the
// start read from its far side, four narrow elements. A line that agrees
// with its partner beyond the pattern has no quiet zone seen there: the
// element after the pattern must be a space of more than 10/3 of the wide
// module (backward, of the narrowest wide element the symbology allows,
// twice the narrow one). Without these checks the rows of a stacked symbol
// of another kind read as Interleaved 2 of 5 from one end of a row.
bool interleavedEnd(const TwoLineProbeLine &l, int32_t agree, int32_t direction) {
    const int32_t pattern = direction == 1 ? 3 : 4;
    if (l.edgeCount < pattern + 1)
        return false;
    int32_t w[5] = {};
    widthsOf(l, 0, l.edgeCount > pattern + 1 ? pattern + 1 : pattern, w);
    int64_t wide = 0;
    if (direction == 1) {
        const int32_t narrow = (w[1] + w[2]) / 2;
        if (!wc_within(w[1], w[2], 135) || int64_t{w[0]} * 100 <= int64_t{narrow} * 135 ||
            int64_t{w[0]} * 100 >= int64_t{narrow} * 405)
            return false;
        wide = w[0];
    } else {
        for (int32_t a = 0; a < 4; ++a)
            for (int32_t b = a + 1; b < 4; ++b)
                if (!wc_within(w[a], w[b], 135))
                    return false;
        wide = (int64_t{w[0]} + w[1] + w[2] + w[3]) / 2;
    }
    if (agree <= pattern)
        return true;
    return l.edgeCount > pattern + 1 && 3 * int64_t{w[pattern]} > 10 * wide;
}

// Interleaved 2 of 5, Codabar and framed BC412 end without a character
// both lines read: the stop pattern on the agreeing lines.
int32_t checkStop(DecoderContext *ctx, TwoLineSegment *seg, TwoLineCharState *cs,
                  const int32_t *lineAgree, int32_t lineCount) {
    TwoLineState &tl = ctx->twoLine;
    const int32_t id = ctx->linear.locatorId;
    if (id != LinInterleaved2of5 && id != LinCodabar && id != kTwoLineBc412Framed)
        return -2;
    if (cs->count == 0)
        return -3;
    int32_t fits = 0, first = -1, second = -1;
    // Read backward, framed BC412 ends in its start seen from inside: a
    // space of two modules and a bar of one, then the quiet zone.
    const bool backwardStart = id == kTwoLineBc412Framed && cs->direction != 1;
    for (int32_t k = 0; k < lineCount; ++k) {
        const TwoLineProbeLine &l = tl.lines[k];
        if (l.edgeCount < (backwardStart ? 3 : 4))
            continue;
        int32_t w[3] = {};
        widthsOf(l, 0, l.edgeCount < 4 ? 2 : 3, w);
        bool ok = false;
        if (id == kTwoLineBc412Framed) {
            if (cs->direction == 1) {
                // Bar, space, bar of about one module each.
                ok = int64_t{w[1]} * 100 > int64_t{w[0]} * 60 &&
                     int64_t{w[1]} * 100 < int64_t{w[0]} * 167 &&
                     int64_t{w[2]} * 75 < int64_t{w[0]} * 100 &&
                     int64_t{w[0]} * 75 < int64_t{w[2]} * 100;
            } else {
                // The pair sums three modules whatever the ink spread; the
                // space is the wider.
                const int64_t pair = int64_t{w[0]} + w[1], mean = tl.meanModule;
                ok = w[0] > w[1] && 2 * pair > 5 * mean && 2 * pair < 7 * mean &&
                     (l.edgeCount == 3 || w[2] > 5 * mean);
            }
        } else if (id == LinInterleaved2of5) {
            ok = interleavedEnd(l, lineAgree[k], cs->direction);
        } else {
            int32_t w7[7];
            if (l.edgeCount >= 8) {
                widthsOf(l, 0, 7, w7);
                const int32_t v = cdbrgdc0(w7, 0, cs->direction);
                ok = v >= 16 && v <= 19;
            }
        }
        if (ok) {
            ++fits;
            if (first < 0)
                first = k;
            else if (second < 0)
                second = k;
        }
    }
    const int32_t need = id == kTwoLineBc412Framed ? 4 : 2;
    if (fits < need || second < 0)
        return -2;
    if (id == kTwoLineBc412Framed) {
        const int32_t at = cs->direction == 1 ? cs->count : kTwoLineValues - 1 - cs->count;
        cs->values[at] = cs->direction == 1 ? 37 : 36;
        cs->qualities[at] = 100;
        ++cs->count;
    }
    const int32_t elements = id == LinCodabar ? 7 : backwardStart ? 2 : 3;
    if (moveSegment(ctx, seg, first, second, elements) != 0)
        return -2;
    recordFit(tl, *seg);
    return 2;
}

// A UPC digit is read from its edge-to-similar-edge distances rounded to
// whole modules of the digit's seven. A UPC-E has no check character of
// its own (only the parity pattern of its six digits checks them), so a
// digit whose distance lies within a tenth of a module of halfway between
// two counts is not taken from a pair of probe lines: blur at two pixels a
// module moves it over the boundary and another digit of the other parity
// reads there, which the parity pattern can miss.
bool upcDigitNearBoundary(const int32_t *edges) {
    const int64_t S = int64_t{edges[4]} - edges[0];
    if (S <= 0)
        return true;
    // Every distance of the digit: read backward the first two are the
    // last two read forward.
    for (int32_t k = 0; k < 3; ++k) {
        const int64_t t = (int64_t{edges[k + 2]} - edges[k]) * 70; // tenths of a module, times S
        const int64_t frac = t % (10 * S);
        if (frac > kUpceBoundaryLow * S && frac < kUpceBoundaryHigh * S)
            return true;
    }
    return false;
}

// True when the character on both lines (edges 0 to lastEdge) spans
// within num/den of the character before, either way: that one's span on
// the lines is two thirds of the recorded lastCharWidth.
bool spansAlike(const int32_t *const lines[2], int lastEdge, int32_t lastCharWidth, int64_t num,
                int64_t den) {
    const int64_t previous = 2 * int64_t{lastCharWidth} / 3;
    for (int l = 0; l < 2; ++l) {
        const int64_t width = int64_t{lines[l][lastEdge]} - lines[l][0];
        if (den * width > num * previous || num * width < den * previous)
            return false;
    }
    return true;
}

} // namespace

int32_t decodeTwoLineChar(DecoderContext *ctx, const TwoLineCharState *chars, const int32_t *edges1,
                          const int32_t *edges2, int32_t *parity, int32_t count) {
    const int32_t id = ctx->linear.locatorId;
    const int32_t dir = chars->direction == 2 ? 2 : 1;
    int32_t values[2] = {-1, -1};
    int32_t parities[2] = {-1, -1};
    TwoLineState &tl = ctx->twoLine;
    const int32_t *lines[2] = {edges1, edges2};
    const int32_t upceExpansion =
        (ctx->active.activeSymbologyOptions & kUpceExpansion) != 0 ? 1 : 0;
    if (parity != nullptr)
        *parity = -1;
    for (int l = 0; l < 2; ++l) {
        int32_t w[10];
        const int32_t n = count < 10 ? count : 10;
        for (int32_t k = 0; k < n; ++k)
            w[k] = lines[l][k + 1] - lines[l][k];
        int32_t v = -1;
        switch (id) {
        case LinCode39:
            if (n >= 9)
                v = cd3gdc00(w, 0, dir);
            break;
        case LinInterleaved2of5:
            if (n >= 10)
                v = cd2gdc00(w, nullptr, dir);
            break;
        case LinCodabar:
            if (n >= 7)
                v = cdbrgdc0(w, 0, dir);
            break;
        case LinCode128:
            if (n >= 6)
                v = cd18gdc0(ctx, w, nullptr, dir);
            break;
        case LinCode93:
            if (n >= 6)
                v = cd9gdc00(w, 0, dir);
            break;
        case kTwoLineBc412Framed:
        case kTwoLineBc412Plain:
            if (n >= 8)
                v = b42xgdc0(w, dir);
            break;
        case LinUpcEan:
        case LinUpcE: {
            if (n < 4)
                break;
            // The digit's position in the reading: the first half 1..6,
            // the second 7 on.
            const int32_t k = chars->count;
            const int32_t half = chars->digitsPerHalf > 0 ? chars->digitsPerHalf : 6;
            const int32_t position = k < half ? k + 1 : 7 + (k - half);
            ctx->linear.upcBoundaryWidth = tl.upcPrevWidth;
            ctx->linear.upcBoundaryModules = tl.upcPrevModules;
            const int32_t bar = tl.barModule, space = tl.spaceModule;
            if (id == LinUpcE)
                v = codeupce_getDirChar(ctx, lines[l], w, &parities[l], bar, space, position, dir,
                                        0, 0, upceExpansion);
            else
                v = cducgdc0(ctx, lines[l], w, &parities[l], bar, space, position, dir, 0, 0, 0);
            break;
        }
        default:
            break;
        }
        values[l] = v;
    }
    if (values[0] < 0 || values[0] != values[1])
        return -1;
    if (isUpc(id) && parities[0] != parities[1])
        return -1;
    if (id == LinUpcE) {
        for (int l = 0; l < 2; ++l)
            if (upcDigitNearBoundary(lines[l]))
                return -1;
    }
    if (isUpc(id) && chars->count > 0 && tl.lastCharWidth > 0) {
        // Every digit spans seven modules: one much wider or narrower than
        // the digit before takes in a split bar or misses an edge.
        if (!spansAlike(lines, 4, tl.lastCharWidth, 5, 4))
            return -1;
    }
    if (id == LinInterleaved2of5 && chars->count > 0 && tl.lastCharWidth > 0) {
        // Every Interleaved 2 of 5 pair holds two wide and three narrow bars
        // and as many spaces, so all pairs span alike whatever the ratio or
        // the ink spread: a pair a quarter wider or narrower than the one
        // before is bars of another symbol that happen to classify (a
        // DataBar's finder among its data characters read as "632272").
        if (!spansAlike(lines, 10, tl.lastCharWidth, 5, 4))
            return -1;
    }
    if (id == LinCodabar && chars->count > 0 && tl.lastCharWidth > 0) {
        // Codabar characters of two wide elements all span alike, those of
        // three (start, stop and ":/.+") about a sixth more: a character a
        // third wider or narrower than the one before is no Codabar
        // character but bars of another symbol that happen to classify
        // (a DataBar's wide finder elements among its narrow ones).
        if (!spansAlike(lines, 7, tl.lastCharWidth, 4, 3))
            return -1;
    }
    if (parity != nullptr)
        *parity = parities[0];
    return values[0];
}

namespace {

// The start (or, reading backward, the stop) of a 1D symbology at the first
// element: 1 with the reading set up, 0 none.
int32_t detectLinearStart(DecoderContext *ctx, TwoLineCharState *cs, const int32_t *edges,
                          const int32_t *widths, int32_t offset, int32_t count, int32_t *consumed) {
    TwoLineState &tl = ctx->twoLine;
    LinearState &lin = ctx->linear;
    ++tl.linearStartTests;
    int32_t sym = cd1tss00(ctx, edges, widths, count, 0);
    if (sym < 0 || sym > LinUpcE)
        return 0;
    if (sym == LinCode39 && lin.startSearch.terminator == 1)
        return 0;
    int32_t id = sym;
    if (isUpc(sym)) {
        // The element count walked tells UPC-E (33) and EAN-8 (43) from
        // EAN-13 and UPC-A (59).
        const bool upceOn = (ctx->active.activeSymbologyMask & SYM_UPCE) != 0;
        cs->ean8 = 0;
        cs->digitsPerHalf = 6;
        if (sym == LinUpcE) {
            if (!upceOn || offset < 29 || offset > 37)
                return 0;
        } else if (offset == 33 && upceOn) {
            id = LinUpcE;
        } else if (offset >= 38 && offset <= 47) {
            cs->digitsPerHalf = 4;
            cs->ean8 = 1;
        }
    }
    int32_t dir = lin.startSearch.rows[sym][1] == 2 ? 2 : 1;
    if (id == LinUpcE && sym != LinUpcE) {
        // Taken for an EAN start: the UPC-E start test says which end this is.
        int32_t bar = 0, space = 0;
        dir = cducsa01(ctx, &bar, &space, edges, widths, count);
        if (dir == 0)
            return 0;
    }
    sym = id;
    lin.locatorId = sym;
    cs->direction = dir;
    cs->count = 0;
    const int32_t at = dir == 1 ? 0 : kTwoLineValues - 1;
    int32_t first = -1;
    switch (sym) {
    case LinCode39:
        cs->elementsPerChar = 9;
        cs->elementsBetween = 1;
        if (count >= 9)
            first = cd3gdc00(widths, 0, dir);
        *consumed = 10;
        break;
    case LinInterleaved2of5:
        cs->elementsPerChar = 10;
        cs->elementsBetween = 0;
        *consumed = dir == 1 ? 4 : 3;
        break;
    case LinCodabar:
        cs->elementsPerChar = 7;
        cs->elementsBetween = 1;
        if (count >= 7)
            first = cdbrgdc0(widths, 0, dir);
        *consumed = 8;
        break;
    case LinCode128:
        cs->elementsPerChar = 6;
        cs->elementsBetween = 0;
        if (count >= 6)
            first = cd18gdc0(ctx, widths, nullptr, dir);
        // Read backward the stop has a seventh element, the final bar.
        *consumed = dir == 1 ? 6 : 7;
        break;
    case LinCode93:
        cs->elementsPerChar = 6;
        cs->elementsBetween = 0;
        if (count >= 6)
            first = cd9gdc00(widths + (dir == 2 ? 1 : 0), 0, dir);
        *consumed = dir == 1 ? 6 : 7;
        break;
    case LinUpcEan:
    case LinUpcE:
        cs->elementsPerChar = 4;
        cs->elementsBetween = 0;
        cs->parityBits = 0;
        cs->parityCount = 0;
        // Reading backward a UPC-E meets its six-element end guard first.
        *consumed = sym == LinUpcE && dir == 2 ? 6 : 3;
        if (count < *consumed)
            return 0;
        tl.upcPrevWidth = widths[*consumed - 1];
        tl.upcPrevModules = 1;
        return 1;
    default:
        return 0;
    }
    if (sym != LinInterleaved2of5) {
        if (first < 0)
            return 0;
        cs->values[at] = first;
        cs->qualities[at] = 100;
        cs->count = 1;
    }
    return 1;
}

} // namespace

// Code 128 with no pair of lines agreeing: each line holding a whole
// character reads it alone and the most frequent of up to eleven values
// wins, a start character on a tie. Values that are no letter or digit of
// code set B need four votes and a lead of two. The two first lines that
// voted for the winner carry the segment on; -1 without a winner.
int32_t voteTwoLineCode128(DecoderContext *ctx, const TwoLineCharState *cs, int32_t lineCount,
                           int32_t *first, int32_t *second) {
    constexpr int32_t kMaxValues = 11;
    TwoLineState &tl = ctx->twoLine;
    const int32_t dir = cs->direction == 2 ? 2 : 1;
    int32_t values[kMaxValues], votes[kMaxValues], lineA[kMaxValues], lineB[kMaxValues];
    int32_t distinct = 0;
    for (int32_t k = 0; k < lineCount; ++k) {
        const TwoLineProbeLine &l = tl.lines[k];
        if (l.edgeCount < 7)
            continue;
        int32_t w[6];
        widthsOf(l, 0, 6, w);
        const int32_t v = cd18gdc0(ctx, w, nullptr, dir);
        if (v < 0)
            continue;
        int32_t at = 0;
        while (at < distinct && values[at] != v)
            ++at;
        if (at == distinct) {
            if (distinct == kMaxValues)
                continue;
            values[at] = v;
            votes[at] = 0;
            lineA[at] = k;
            lineB[at] = -1;
            ++distinct;
        } else if (lineB[at] < 0) {
            lineB[at] = k;
        }
        ++votes[at];
    }
    int32_t win = -1;
    auto isStart = [](int32_t v) { return v >= 103 && v <= 105; };
    for (int32_t k = 0; k < distinct; ++k)
        if (win < 0 || votes[k] > votes[win] ||
            (votes[k] == votes[win] && isStart(values[k]) && !isStart(values[win])))
            win = k;
    if (win < 0 || votes[win] < 2)
        return -1;
    const int32_t v = values[win];
    const bool letterOrDigit = !((v >= 0 && v <= 15) || (v >= 26 && v <= 32) ||
                                 (v >= 59 && v <= 64) || (v >= 91 && v <= 101));
    if (!letterOrDigit) {
        if (votes[win] < 4)
            return -1;
        for (int32_t k = 0; k < distinct; ++k)
            if (k != win && votes[k] + 2 > votes[win])
                return -1;
    } else if (!isStart(v)) {
        // A tie between letters or digits names no character.
        for (int32_t k = 0; k < distinct; ++k)
            if (k != win && votes[k] == votes[win])
                return -1;
    }
    if (v > 108)
        return -1;
    *first = lineB[win];
    *second = lineA[win];
    return v;
}

int32_t detectTwoLineStart(DecoderContext *ctx, TwoLineCharState *cs, const int32_t *edges,
                           const int32_t *widths, int32_t offset, int32_t count,
                           int32_t *consumed) {
    LinearState &lin = ctx->linear;
    *consumed = 0;
    if (count < 3)
        return 0;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    if (maskEx & SYMX_BC412) {
        // Framed BC412 spans 8n - 3 elements; any other count reads the
        // plain form from its first character.
        if (((offset + 3) & 7) == 0 && count >= 4) {
            int32_t s = cdbsat00(edges, count + 1);
            // Ink spread moves the bar-space ratio of the start towards the
            // stop's; their bar-space sums (three modules against two) keep
            // apart whatever the spread.
            const int64_t pairSum = int64_t{widths[0]} + widths[1];
            const int64_t mean = ctx->twoLine.meanModule;
            if (s == 2 && mean > 0 && 10 * pairSum > 25 * mean)
                s = 1;
            else if (s == 1 && mean > 0 && 10 * pairSum < 25 * mean)
                s = 0;
            if (s != 0) {
                lin.locatorId = kTwoLineBc412Framed;
                cs->elementsPerChar = 8;
                cs->elementsBetween = 0;
                cs->direction = s;
                const int32_t at = s == 1 ? 0 : kTwoLineValues - 1;
                cs->values[at] = s == 1 ? 36 : 37;
                cs->qualities[at] = 100;
                cs->count = 1;
                // The start is a bar and a space; the stop a bar, a space
                // and a bar, followed (reading backward) by the trailing
                // space of the last character, which the windows begin with.
                *consumed = s == 1 ? 2 : 3;
                return 1;
            }
        }
    }
    if (detectLinearStart(ctx, cs, edges, widths, offset, count, consumed) != 0)
        return 1;
    // Plain BC412 (any element count but 8n - 3): the weakest test, last.
    if ((maskEx & SYMX_BC412) && ((offset + 3) & 7) != 0 && count >= 8 &&
        (b42xgdc0(widths, 1) >= 0 || [&] {
            int32_t b[8];
            b[0] = completeTrailing(widths);
            for (int32_t k = 0; k < 7; ++k)
                b[k + 1] = widths[k];
            return b42xgdc0(b, 2) >= 0;
        }())) {
        lin.locatorId = kTwoLineBc412Plain;
        cs->elementsPerChar = 8;
        cs->elementsBetween = 0;
        cs->direction = 1;
        cs->count = 0;
        cs->backCount = 0;
        cs->lastTrailing = 0;
        *consumed = 0;
        return 1;
    }
    return 0;
}

namespace {

// The alternative start test: each of the line's first six elements lies
// within a ratio of 1.5 of the narrow estimate of its kind (bars, spaces),
// but for exactly one wide element of 2 to 3 mean modules.
bool alternativeStart(const TwoLineState &tl, const TwoLineProbeLine &l) {
    if (l.edgeCount < 7 || tl.barModule <= 0 || tl.spaceModule <= 0 || tl.meanModule <= 0)
        return false;
    int32_t wide = 0;
    for (int32_t k = 0; k < 6; ++k) {
        const int64_t w = int64_t{l.edges[k + 1]} - l.edges[k];
        const int64_t e = k % 2 == 0 ? tl.barModule : tl.spaceModule;
        if (2 * w < 3 * e && 2 * e < 3 * w)
            continue;
        if (w < 2 * int64_t{tl.meanModule} || w > 3 * int64_t{tl.meanModule})
            return false;
        ++wide;
    }
    return wide == 1;
}

} // namespace

int32_t stepTwoLines(DecoderContext *ctx, TwoLineSegment *seg, TwoLineCharState *cs, int32_t mode,
                     int32_t smallestModule, int32_t *offset) {
    TwoLineState &tl = ctx->twoLine;
    LinearState &lin = ctx->linear;
    UnitVector u{};
    const int64_t len = segmentLength(*seg, &u);
    const int32_t pm = seg->pixelModule;
    if (len < int64_t{pm} * 1024)
        return -4;
    if (pm < 2 || tl.meanModule < smallestModule)
        return -5;

    // The probe bundle.
    const int32_t lineCount = mode == kTwoLineWalk ? kWalkLines : kCharLines;
    EdgeProbe &p = tl.probe;
    p.stepX = u.y;
    p.stepY = -u.x;
    p.normalX = u.x;
    p.normalY = u.y;
    p.halfWidth = pm / 4 + 1;
    p.span = pm / 3 + 1;
    p.ratioNum = seg->strength;
    p.ratioDen = 3;
    p.polaritySign = seg->polarity;
    p.auxWord = 0;
    int32_t length = 25 * pm;
    if (mode == kTwoLineChar && cs->count > 0 && tl.lastCharWidth > 0)
        length = (tl.lastCharWidth + 6 * tl.meanModule) / 10;
    if (length < 4 * pm)
        length = 4 * pm;
    const int64_t dx = int64_t{seg->end[1].x} - seg->end[0].x;
    const int64_t dy = int64_t{seg->end[1].y} - seg->end[0].y;
    int32_t current = length;
    int32_t linesRead = 0;
    tl.linesRead = 0;
    // Reads the bundle's lines up to `upTo`, in order (each line's length
    // follows the one before it); true on a stop.
    auto readLines = [&](int32_t upTo) {
        for (; linesRead < upTo; ++linesRead) {
            const int32_t k = linesRead;
            const int64_t f2 = 2 * k + 1, den = 2 * int64_t{lineCount};
            FixPoint start{
                static_cast<int32_t>(seg->end[0].x + dx * f2 / den - int64_t{pm} * p.stepX),
                static_cast<int32_t>(seg->end[0].y + dy * f2 / den - int64_t{pm} * p.stepY)};
            if (current < length / 2)
                current += 5 * pm;
            else if (current < length)
                current += pm;
            if (current > length)
                current = length;
            const int32_t got = readLine(ctx, tl.lines[k], start, current, pm);
            if (got > 0)
                current = got;
            tl.linesRead = linesRead + 1;
            if (uiiytp00(ctx))
                return true;
        }
        return false;
    };

    // The pair search: every line against the earlier ones. Each line's
    // own count is the longest run it shares with an earlier line.
    Pair best;
    int32_t lineAgree[kTwoLineMaxLines] = {};
    auto searchPairs = [&] {
        for (int32_t i = 1; i < lineCount; ++i)
            for (int32_t j = i - 1; j >= 0; --j) {
                bool quiet = false;
                const int32_t a = agreeOn(tl.lines[i], tl.lines[j], tl.meanModule, &quiet);
                if (a > lineAgree[i])
                    lineAgree[i] = a;
                if (a > best.agree) {
                    best.i = i;
                    best.j = j;
                    best.agree = a;
                    best.quiet = quiet;
                }
            }
    };
    const int32_t id = lin.locatorId;
    // Reading characters, the first two pairs in a row that read one alike
    // decide: the lines beyond them are read only when no such pairs are
    // found among the earlier ones.
    const bool readingChars = mode == kTwoLineChar && !(cs->count == 0 && id == 18);
    if (!readingChars) {
        if (readLines(lineCount))
            return KXD_STOP;
        searchPairs();
    }

    if (mode == kTwoLineWalk) {
        if (best.agree == 0)
            return 1;
        const int32_t r = moveSegment(ctx, seg, best.i, best.j, best.agree);
        if (r != 0)
            return r == -4 ? -4 : -1;
        *offset += best.agree;
        return 0;
    }
    if (mode == kTwoLineEnd) {
        if ((ctx->active.activeSymbologyOptions & kUpceLongProbeCheck) != 0 &&
            lin.locatorId == LinUpcE &&
            twoLineRunsOnBeyondUpce(tl, lineAgree, lineCount, cs->pendingGuard))
            return 6;
        const int32_t beyond = best.agree - cs->pendingGuard;
        return beyond > 0 ? beyond : 1;
    }

    if (cs->count == 0 && id == 18) {
        // Start detection on the best pair.
        if (best.agree < 9)
            return -3;
        const TwoLineProbeLine &l = tl.lines[best.i];
        const int32_t w0 = l.edges[1] - l.edges[0], w1 = l.edges[2] - l.edges[1];
        const int32_t w2 = l.edges[3] - l.edges[2], w3 = l.edges[4] - l.edges[3];
        auto strongStart = [&](int32_t above) {
            return l.strengths[0] > above && l.strengths[1] > above && l.strengths[2] > above;
        };
        // Where the pattern starts: past a dark quiet zone (the probes
        // turned round, the first element the light margin before the
        // symbol, wider than the next three together), else at the first
        // element or past a narrow bar and a wide space that stand before
        // it.
        const bool reversed = seg->polarity != (lin.polarity < 0 ? -1 : 1);
        const int32_t from =
            reversed && int64_t{w0} > int64_t{w1} + w2 + w3 && strongStart(30) ? 1 : 0;
        const bool stray = from == 0 && int64_t{w0} * 100 < int64_t{tl.barModule} * 105 &&
                           int64_t{w1} * 100 > int64_t{tl.spaceModule} * 180 && best.agree >= 11;
        int32_t first = 0, consumed = 0;
        auto tryFrom = [&](int32_t at) {
            int32_t w[kTwoLineLineEdges];
            const int32_t n = best.agree - at;
            widthsOf(l, at, n, w);
            if (detectTwoLineStart(ctx, cs, l.edges + at, w, *offset, n, &consumed) == 0)
                return false;
            first = at;
            return true;
        };
        bool found = tryFrom(from) || (stray && tryFrom(2));
        // Far into a symbol (more than 16 elements walked) a start whose
        // first six elements fit the narrow and wide estimates, with strong
        // first edges, is looked for on the later probe lines shifted by
        // three quarters of the second element: from the third element.
        if (!found && from == 0 && *offset > 16 && alternativeStart(tl, l) && strongStart(29))
            found = tryFrom(2);
        if (!found)
            return -2;
        if (lin.locatorId == LinUpcEan && *offset > 64)
            return -2;
        tl.lastCharWidth = 0;
        if (consumed > 0) {
            if (first + consumed > best.agree)
                return -2;
            if (moveSegment(ctx, seg, best.i, best.j, first + consumed) != 0)
                return -2;
        }
        recordFit(tl, *seg);
        return 0;
    }

    // One character: two pairs in a row must read it alike.
    const int32_t epc = cs->elementsPerChar;
    int32_t previous = -1, previousParity = -1, chosenI = -1, chosenJ = -1, value = -1;
    int32_t parity = -1;
    for (int32_t i = 1; i < lineCount && value < 0; ++i) {
        if (readLines(i + 1))
            return KXD_STOP;
        for (int32_t j = i - 1; j >= 0; --j) {
            bool quiet = false;
            TwoLineProbeLine &a = tl.lines[i], &b = tl.lines[j];
            const int32_t agree = agreeOn(a, b, tl.meanModule, &quiet);
            int32_t need = epc;
            if (id == kTwoLineBc412Plain && quiet && agree == 7)
                need = 7; // the last character ends in the quiet zone
            if (agree < need)
                continue;
            int32_t v = -1, par = -1;
            if (id == kTwoLineBc412Plain) {
                int32_t fa, ba, fb, bb;
                plainReadings(a, agree, cs->lastTrailing, &fa, &ba);
                plainReadings(b, agree, cs->lastTrailing, &fb, &bb);
                if (fa == fb && ba == bb && (fa >= 0 || ba >= 0))
                    v = (fa + 1) * 64 + (ba + 1); // both readings as one key
            } else {
                v = decodeTwoLineChar(ctx, cs, a.edges, b.edges, &par, agree);
            }
            if (v < 0)
                continue;
            if (v == previous && par == previousParity) {
                value = v;
                parity = par;
                chosenI = i;
                chosenJ = j;
                break;
            }
            previous = v;
            previousParity = par;
        }
    }
    if (value < 0) {
        if (readLines(lineCount))
            return KXD_STOP;
        searchPairs();
    }

    if (value < 0 && id == LinCode128)
        value = voteTwoLineCode128(ctx, cs, lineCount, &chosenI, &chosenJ);
    if (value < 0)
        return lastFourAgree(lineAgree, lineCount) ? checkStop(ctx, seg, cs, lineAgree, lineCount)
                                                   : -2;

    TwoLineProbeLine &a = tl.lines[chosenI], &b = tl.lines[chosenJ];
    const int32_t dir = cs->direction == 2 ? 2 : 1;
    int32_t q = 100;
    if (id != kTwoLineBc412Plain && id != kTwoLineBc412Framed) {
        int32_t bar1 = tl.barModule, space1 = tl.spaceModule;
        int32_t bar2 = tl.barModule, space2 = tl.spaceModule;
        const int32_t q1 = familyQuality(id, a.edges, &bar1, &space1, value, dir, parity);
        const int32_t q2 = familyQuality(id, b.edges, &bar2, &space2, value, dir, parity);
        q = (q1 + q2) / 2;
        // The estimates follow the module codes' characters; the two-width
        // codes keep the narrow widths the preparation measured.
        if (id == LinCode128 || id == LinCode93 || isUpc(id)) {
            tl.barModule = (bar1 + bar2) / 2;
            tl.spaceModule = (space1 + space2) / 2;
            tl.meanModule = (tl.barModule + tl.spaceModule) / 2;
        }
    }
    int32_t consumed = epc + cs->elementsBetween;
    bool stop = isStopValue(id, value, dir);
    if (isUpc(id)) {
        // Guards: the centre guard after the first half, the end guard
        // after the last digit; their element-pair sums are about two
        // modules.
        const int32_t k = cs->count;
        const int32_t half = cs->digitsPerHalf > 0 ? cs->digitsPerHalf : 6;
        const int32_t total = id == LinUpcE ? 6 : 2 * half;
        int32_t guard = 0;
        if (id == LinUpcEan && k + 1 == half)
            guard = 5;
        else if (k + 1 == total)
            guard = id == LinUpcE && dir == 1 ? 6 : 3;
        if (guard > 0) {
            const int64_t mean = (int64_t{tl.barModule} + tl.spaceModule) / 2;
            for (const TwoLineProbeLine *l : {&a, &b}) {
                if (l->edgeCount < epc + guard + 1) {
                    if (guard == 5)
                        return -2;
                    continue; // an end guard running into the quiet zone
                }
                for (int32_t e = epc; e + 2 <= epc + guard; ++e) {
                    const int64_t pair = int64_t{l->edges[e + 2]} - l->edges[e];
                    if (10 * pair < 15 * mean || 10 * pair > 30 * mean)
                        return -2;
                }
            }
            consumed = epc + guard;
            cs->pendingGuard = 0;
            if (guard != 5) {
                stop = true;
                // An end guard beyond the probes' reach stays ahead of the
                // segment: the end check counts it off.
                if (a.edgeCount < consumed + 1 || b.edgeCount < consumed + 1) {
                    consumed = epc;
                    cs->pendingGuard = guard;
                }
            }
        }
        tl.upcPrevWidth = lin.upcBoundaryWidth;
        tl.upcPrevModules = lin.upcBoundaryModules;
        if (guard == 5) {
            tl.upcPrevWidth = a.edges[epc + 5] - a.edges[epc + 4];
            tl.upcPrevModules = 1;
        }
        // Parity of the left half's digits (all six of UPC-E), bit 5 the
        // first digit of the symbol.
        bool left;
        int32_t position;
        if (id == LinUpcE) {
            left = true;
            position = dir == 1 ? k : 5 - k;
        } else if (dir == 1) {
            left = k < half;
            position = k;
        } else {
            left = k >= half;
            position = half - 1 - (k - half);
        }
        if (left && position >= 0 && position < 6) {
            if (parity == 1)
                cs->parityBits |= 1u << (5 - position);
            ++cs->parityCount;
        }
    }
    const int32_t at = dir == 1 ? cs->count : kTwoLineValues - 1 - cs->count;
    if (cs->count >= (id == kTwoLineBc412Plain ? kTwoLineValues / 2 : kTwoLineValues))
        return -2;
    if (id == kTwoLineBc412Plain) {
        // Both collections share the arrays: forward from the front,
        // backward from the back, at most half each.
        cs->values[at] = value / 64 - 1;
        cs->values[kTwoLineValues - 1 - cs->backCount] = value % 64 - 1;
        cs->qualities[at] = cs->qualities[kTwoLineValues - 1 - cs->backCount] = 100;
        ++cs->backCount;
    } else {
        cs->values[at] = value;
        cs->qualities[at] = q;
    }
    if (id == kTwoLineBc412Plain || id == kTwoLineBc412Framed) {
        // Both readings of the plain form have their bars where the
        // forward window does; the framed form read from the stop begins
        // its windows with a space.
        const bool barsOdd = id == kTwoLineBc412Framed && dir == 2;
        bc412AddWindow(cs, a.edges, a.edgeCount, barsOdd);
        bc412AddWindow(cs, b.edges, b.edgeCount, barsOdd);
    }
    ++cs->count;
    seg->pixelModule = (tl.meanModule + 5) / 10 > 1 ? (tl.meanModule + 5) / 10 : seg->pixelModule;
    if (id == kTwoLineBc412Plain) {
        const bool last = a.edgeCount < 9 || b.edgeCount < 9 ||
                          (a.edges[8] - a.edges[7]) > 6 * int64_t{tl.meanModule};
        if (last)
            stop = true;
        else
            cs->lastTrailing = a.edges[8] - a.edges[7];
        consumed = last ? 7 : 8;
    }
    if (id == LinCode128 && stop && dir == 1)
        consumed = 7;
    if (id == LinCode93 && stop && dir == 1)
        consumed = 7;
    if (!stop && (id == LinCode39 || id == LinCodabar)) {
        // The gap after the character must stay narrow.
        if (a.edgeCount > epc + 1) {
            const int64_t gap = int64_t{a.edges[epc + 1]} - a.edges[epc];
            const int64_t limit = (id == LinCode39 ? 4 : 2) * int64_t{tl.meanModule};
            if (gap >= limit)
                return -2;
        }
    }
    if (consumed > a.edgeCount - 1 || consumed > b.edgeCount - 1)
        consumed = epc;
    tl.lastCharWidth = static_cast<int32_t>(
        (int64_t{a.edges[epc < a.edgeCount ? epc : a.edgeCount - 1]} - a.edges[0]) * 3 / 2);
    if (moveSegment(ctx, seg, chosenI, chosenJ, consumed) != 0) {
        if (!stop) {
            --cs->count;
            return -2;
        }
    } else {
        recordFit(tl, *seg);
    }
    return stop ? 2 : 0;
}
