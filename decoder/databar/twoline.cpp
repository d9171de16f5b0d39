// The two-line reader's preparation and driver: a candidate segment along a
// bar is checked and its module estimated, the symbol's two ends are found
// by walking, and reading passes from the ends step across it one
// character at a time.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <climits>
#include <cstring>
#include <initializer_list>

#include "databar/reader_api.h"
#include "databar/twoline.h"
#include "frame/candidate_map.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "linear/code128.h"
#include "linear/code39.h"
#include "linear/code93.h"
#include "linear/codabar.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/twoof5.h"
#include "linear/upcean.h"
#include "stacked/stacked_api.h"

#include <cstdio>
namespace {

constexpr int32_t kMaxSteps = 200;
constexpr int32_t kMinChars = 3;
constexpr int32_t kLinearRegionLocator = 18;
// Half-width in pixels of the strips a failed walk closes to the route.
constexpr int32_t kWalkedReach = 4;

int64_t pixelDistance(const int32_t *a, const int32_t *b) {
    const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
    return static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
}

bool insideFound(const DecoderContext *ctx, FixPoint p) {
    const int32_t x = p.x >> 10, y = p.y >> 10;
    return uiiyet00(ctx, 0, x, y) != 0 || uiiyet00(ctx, 5, x, y) != 0;
}

void swapEnds(TwoLineSegment &s) {
    const FixPoint t = s.end[0];
    s.end[0] = s.end[1];
    s.end[1] = t;
}

// The sign under which the segment's own edge is a fall along the probes
// (the first edge a probe from one module before it meets): the candidate's
// edge may lead into a bar or out of one.
int32_t edgeSign(DecoderContext *ctx, const TwoLineSegment &seg) {
    TwoLineState &tl = ctx->twoLine;
    const int64_t dx = int64_t{seg.end[1].x} - seg.end[0].x;
    const int64_t dy = int64_t{seg.end[1].y} - seg.end[0].y;
    const auto len = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    const int32_t pm = seg.pixelModule > 0 ? seg.pixelModule : 1;
    if (len == 0)
        return seg.polarity;
    const int32_t ux = static_cast<int32_t>(dx * 1024 / len);
    const int32_t uy = static_cast<int32_t>(dy * 1024 / len);
    EdgeProbe p = tl.probe;
    p.stepX = uy;
    p.stepY = -ux;
    p.normalX = ux;
    p.normalY = uy;
    p.halfWidth = pm / 4 + 1;
    p.span = pm / 3 + 1;
    p.ratioNum = seg.strength;
    p.ratioDen = 3;
    p.length = 3 * pm;
    const int64_t mx = (int64_t{seg.end[0].x} + seg.end[1].x) / 2;
    const int64_t my = (int64_t{seg.end[0].y} + seg.end[1].y) / 2;
    int32_t best = seg.polarity, bestDistance = INT32_MAX;
    for (int32_t sign : {seg.polarity, -seg.polarity}) {
        p.startX = static_cast<int32_t>(mx - int64_t{pm} * p.stepX);
        p.startY = static_cast<int32_t>(my - int64_t{pm} * p.stepY);
        p.polaritySign = sign;
        int32_t strengths[kTwoLineLineEdges];
        if (poeeEs00(ctx, &p, strengths, kTwoLineLineEdges, 0) < 0 &&
            ctx->toolbox.slots[0].count < 0)
            continue;
        const int32_t d = std::abs(ctx->toolbox.slots[0].edges[0] - 10 * pm);
        if (d < bestDistance) {
            bestDistance = d;
            best = sign;
        }
    }
    return best;
}

// The segment ends of one side that lie on a line, into xs/ys: an end
// tracked into a scratch or stopped short of the bar end lies off the line
// the others form. Of the lines through two of the ends (at most sixteen
// of them, spread over the side), the one with the most ends within a
// pixel and a half keeps those ends; all are kept when no line holds two
// thirds of them. Returns the ends kept.
int32_t endsOnLine(const FixPoint *ends, int32_t n, int32_t *xs, int32_t *ys) {
    constexpr int32_t kCandidates = 16;
    constexpr double kNear = 1.5 * 1024;
    const int32_t c = n < kCandidates ? n : kCandidates;
    int32_t bestCount = 0, bestI = -1, bestJ = -1;
    double bestSum = 0;
    auto distance = [&](int32_t i, int32_t j, int32_t k) {
        const double dx = static_cast<double>(ends[j].x) - ends[i].x;
        const double dy = static_cast<double>(ends[j].y) - ends[i].y;
        const double px = static_cast<double>(ends[k].x) - ends[i].x;
        const double py = static_cast<double>(ends[k].y) - ends[i].y;
        return std::fabs(dx * py - dy * px) / std::sqrt(dx * dx + dy * dy);
    };
    for (int32_t a = 0; a < c; ++a)
        for (int32_t b = a + 1; b < c; ++b) {
            const int32_t i = c < n ? a * (n - 1) / (c - 1) : a;
            const int32_t j = c < n ? b * (n - 1) / (c - 1) : b;
            if (ends[i].x == ends[j].x && ends[i].y == ends[j].y)
                continue;
            int32_t count = 0;
            double sum = 0;
            for (int32_t k = 0; k < n; ++k) {
                const double d = distance(i, j, k);
                if (d <= kNear) {
                    ++count;
                    sum += d;
                }
            }
            if (count > bestCount || (count == bestCount && sum < bestSum)) {
                bestCount = count;
                bestSum = sum;
                bestI = i;
                bestJ = j;
            }
        }
    int32_t kept = 0;
    const bool all = bestI < 0 || 3 * bestCount < 2 * n;
    for (int32_t k = 0; k < n; ++k)
        if (all || distance(bestI, bestJ, k) <= kNear) {
            xs[kept] = ends[k].x;
            ys[kept] = ends[k].y;
            ++kept;
        }
    return kept;
}

// Corners from the segments of a reading pass: lines through the first ends
// and through the second ends, cut by the first and the last segment.
void fitCorners(DecoderContext *ctx, SymbolQuad *quad) {
    TwoLineState &tl = ctx->twoLine;
    const int32_t n = tl.fitCount;
    const FixPoint a0 = tl.fitA[0], b0 = tl.fitB[0];
    const FixPoint a1 = tl.fitA[n - 1], b1 = tl.fitB[n - 1];
    quad->corner[0] = a0;
    quad->corner[1] = a1;
    quad->corner[2] = b1;
    quad->corner[3] = b0;
    if (n < 2)
        return;
    int32_t xs[kTwoLineFitPoints], ys[kTwoLineFitPoints];
    FixLine sideA{}, sideB{}, first{}, last{};
    const int32_t m = n > 256 ? 256 : n;
    int32_t kept = endsOnLine(tl.fitA, m, xs, ys);
    if (fxmtln01(&sideA, xs, ys, kept, 9) < 0)
        return;
    kept = endsOnLine(tl.fitB, m, xs, ys);
    if (fxmtln01(&sideB, xs, ys, kept, 9) < 0)
        return;
    // The first and last lines run along the bars through the middle of
    // their segments, in the direction of all segments together (a short
    // segment's own direction is the least sure).
    int64_t dx = 0, dy = 0;
    for (int32_t k = 0; k < n; ++k) {
        dx += int64_t{tl.fitB[k].x} - tl.fitA[k].x;
        dy += int64_t{tl.fitB[k].y} - tl.fitA[k].y;
    }
    const int64_t dl = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    if (dl == 0)
        return;
    const int32_t ux = static_cast<int32_t>(dx * 16 * 1024 / dl);
    const int32_t uy = static_cast<int32_t>(dy * 16 * 1024 / dl);
    const FixPoint m0{static_cast<int32_t>((int64_t{a0.x} + b0.x) / 2),
                      static_cast<int32_t>((int64_t{a0.y} + b0.y) / 2)};
    const FixPoint m1{static_cast<int32_t>((int64_t{a1.x} + b1.x) / 2),
                      static_cast<int32_t>((int64_t{a1.y} + b1.y) / 2)};
    if (fxmtln00(&first, m0.x - ux, m0.y - uy, m0.x + ux, m0.y + uy) != 0 ||
        fxmtln00(&last, m1.x - ux, m1.y - uy, m1.x + ux, m1.y + uy) != 0)
        return;
    SymbolQuad q{};
    if (fxmtpi00(&q.corner[0], sideA, first) != 0 || fxmtpi00(&q.corner[1], sideA, last) != 0 ||
        fxmtpi00(&q.corner[2], sideB, last) != 0 || fxmtpi00(&q.corner[3], sideB, first) != 0)
        return;
    // Short sides collapsed to a point: keep the raw ends.
    auto close = [](FixPoint p, FixPoint r) {
        return std::llabs(int64_t{p.x} - r.x) < 3 * 1024 &&
               std::llabs(int64_t{p.y} - r.y) < 3 * 1024;
    };
    if (close(q.corner[0], q.corner[3]) || close(q.corner[1], q.corner[2]))
        return;
    for (auto &c : q.corner)
        c = FixPoint{(c.x + 512) & ~1023, (c.y + 512) & ~1023};
    *quad = q;
}

// UPC/EAN text: the digits in the symbol's order with the parity word of
// the left half (EAN-8: 0xF); UPC-E with its number system, 0 or 1, taken
// from the parity pattern.
int32_t upcText(DecoderContext *ctx, const TwoLineCharState &cs, const int32_t *digits) {
    int32_t values[16] = {};
    int32_t qualities[16] = {};
    const int32_t id = ctx->linear.locatorId;
    if (id == LinUpcE) {
        if (cs.count != 6 || cs.parityCount != 6)
            return 0;
        for (int32_t ns = 0; ns < 2; ++ns) {
            values[0] = ns;
            for (int32_t k = 0; k < 6; ++k)
                values[1 + k] = digits[k];
            values[7] = static_cast<int32_t>(cs.parityBits);
            if (cducgt01(ctx, values, qualities, 7) == 1)
                return 1;
        }
        return 0;
    }
    const int32_t n = cs.ean8 ? 8 : 12;
    if (cs.count != n || cs.parityCount != (cs.ean8 ? 4 : 6))
        return 0;
    for (int32_t k = 0; k < n; ++k)
        values[k] = digits[k];
    values[n] = cs.ean8 ? 0xF : static_cast<int32_t>(cs.parityBits);
    return cducgt00(ctx, values, qualities, n + 1);
}

// The get-data step of the reading's symbology.
int32_t getText(DecoderContext *ctx, TwoLineCharState &cs) {
    const int32_t id = ctx->linear.locatorId;
    int32_t *values = cs.direction == 2 ? cs.values + (kTwoLineValues - cs.count) : cs.values;
    int32_t *qualities =
        cs.direction == 2 ? cs.qualities + (kTwoLineValues - cs.count) : cs.qualities;
    switch (id) {
    case LinCode39:
        return cd3gta00(ctx, values, qualities, cs.count);
    case LinInterleaved2of5:
        return cd2gtD00(ctx, values, qualities, cs.count);
    case LinCodabar:
        return cdbreD00(ctx, values, qualities, cs.count);
    case LinCode128:
        return cd18eD00(ctx, values, qualities, cs.count);
    case LinCode93:
        return cd9gta00(ctx, values, qualities, cs.count);
    case kTwoLineBc412Plain:
    case kTwoLineBc412Framed:
        if (!bc412BarsNarrow(cs))
            return 0;
        return b42xgd00(ctx, &cs.direction, values, cs.count);
    case LinUpcEan:
    case LinUpcE:
        return upcText(ctx, cs, values);
    default:
        return 0;
    }
}

void recordFailed(DecoderContext *ctx, const int32_t *a, const int32_t *b, int32_t pm) {
    DecodeResult &r = ctx->result;
    int32_t saved[4][2];
    std::memcpy(saved, r.corners, sizeof saved);
    const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
    const int64_t len = static_cast<int64_t>(std::sqrt(static_cast<double>(dx * dx + dy * dy)));
    int64_t nx = 0, ny = 0;
    if (len > 0) {
        nx = -dy * pm / len;
        ny = dx * pm / len;
    }
    const int32_t q[4][2] = {{static_cast<int32_t>(a[0] - nx), static_cast<int32_t>(a[1] - ny)},
                             {static_cast<int32_t>(a[0] + nx), static_cast<int32_t>(a[1] + ny)},
                             {static_cast<int32_t>(b[0] + nx), static_cast<int32_t>(b[1] + ny)},
                             {static_cast<int32_t>(b[0] - nx), static_cast<int32_t>(b[1] - ny)}};
    std::memcpy(r.corners, q, sizeof q);
    uiiyeQ00(ctx, 5);
    std::memcpy(r.corners, saved, sizeof saved);
}

// Twice the midpoint of a segment, in whole pixels.
void segmentMiddle2(const TwoLineSegment &s, int64_t *x, int64_t *y) {
    *x = (int64_t{s.end[0].x} + s.end[1].x) >> 10;
    *y = (int64_t{s.end[0].y} + s.end[1].y) >> 10;
}

// A reading pass that set out from segment `from` read its characters to
// `reached`, at least seven eighths of the way to `to`, the walk's far end:
// it crossed every bar the walk crossed.
bool passCrossedWalk(const TwoLineSegment &from, const TwoLineSegment &to,
                     const TwoLineSegment &reached) {
    int64_t fx, fy, tx, ty, rx, ry;
    segmentMiddle2(from, &fx, &fy);
    segmentMiddle2(to, &tx, &ty);
    segmentMiddle2(reached, &rx, &ry);
    const int64_t vx = tx - fx, vy = ty - fy;
    const int64_t along = (rx - fx) * vx + (ry - fy) * vy;
    return along > 0 && 8 * along >= 7 * (vx * vx + vy * vy);
}

// The walk from the candidate crossed the bars between the two end
// segments and the reading passes from both ends found no symbol there:
// every bar in between leads the two-line route to the same ends. The
// cells of the area close to the route, strip by strip parallel to the end
// segments, the strips at most half a cell apart.
void closeWalkedArea(DecoderContext *ctx, const TwoLineSegment &first, const TwoLineSegment &last) {
    const CandidateMap &m = ctx->search.candidates;
    if (m.columns <= 0 || m.shift < 1)
        return;
    // The walk of the far side swapped the segment's ends.
    const FixPoint p0 = first.end[0], p1 = first.end[1];
    const FixPoint q0 = last.end[1], q1 = last.end[0];
    const int64_t mx = (int64_t{q0.x} + q1.x - p0.x - p1.x) / 2;
    const int64_t my = (int64_t{q0.y} + q1.y - p0.y - p1.y) / 2;
    const int64_t span = static_cast<int64_t>(std::sqrt(static_cast<double>(mx * mx + my * my)));
    const int64_t halfCell = int64_t{1} << (m.shift - 1 + 10);
    const int64_t strips = std::min<int64_t>(span / halfCell + 1, 4 * kCandidateMapSide);
    for (int64_t k = 0; k <= strips; ++k) {
        auto at = [&](FixPoint a, FixPoint b) {
            return FixPoint{static_cast<int32_t>(a.x + (int64_t{b.x} - a.x) * k / strips),
                            static_cast<int32_t>(a.y + (int64_t{b.y} - a.y) * k / strips)};
        };
        const FixPoint a = at(p0, q0), b = at(p1, q1);
        candidateMap_closeStrip(ctx, kRouteTwoLine, a.x >> 10, a.y >> 10, b.x >> 10, b.y >> 10,
                                kWalkedReach);
    }
}

} // namespace

namespace {

// The first probe line's edges and element extremes of a preparation.
struct PrepareLines {
    int32_t first[kTwoLineLineEdges];
    int32_t firstCount;
    int32_t narrowBar, wideBar, narrowSpace, wideSpace, wideBarAt;
};

// Three probe lines across the bars on one side of the candidate (`sign`
// +1 along the probe direction, -1 against it): 0 with the module
// estimates set, -10/-11 too few/many edges on the first line, -12 no line
// agreed with it, 999 stop.
int32_t prepareSide(DecoderContext *ctx, const int32_t *a, const int32_t *b, int64_t length,
                    int32_t sign, int32_t module, int32_t minEdges, int32_t maxEdges,
                    int32_t minModule, PrepareLines &pl) {
    TwoLineState &tl = ctx->twoLine;
    const LinearState &lin = ctx->linear;
    const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
    const int32_t ux = static_cast<int32_t>(dx * 1024 / length);
    const int32_t uy = static_cast<int32_t>(dy * 1024 / length);
    const int32_t pm = module > 0 ? module : 1;
    EdgeProbe &p = tl.probe;
    p.stepX = sign * uy;
    p.stepY = -sign * ux;
    p.normalX = ux;
    p.normalY = uy;
    p.halfWidth = pm / 4;
    p.span = pm / 3 + 1;
    p.ratioNum = ctx->toolbox.refEdgeStrength > 8 ? ctx->toolbox.refEdgeStrength : 8;
    p.ratioDen = 3;
    // Element 0 is a bar on either side: the first fall is into a bar.
    p.polaritySign = lin.polarity < 0 ? -1 : 1;
    p.auxWord = 0;
    const int64_t mx = (int64_t{a[0]} + b[0]) * 512, my = (int64_t{a[1]} + b[1]) * 512;
    const int64_t side = length * 3 * 1024 / 8;
    const FixPoint starts[3] = {
        FixPoint{static_cast<int32_t>(mx - 3 * int64_t{p.stepX}),
                 static_cast<int32_t>(my - 3 * int64_t{p.stepY})},
        FixPoint{static_cast<int32_t>(mx + side * ux / 1024 - 3 * int64_t{p.stepX}),
                 static_cast<int32_t>(my + side * uy / 1024 - 3 * int64_t{p.stepY})},
        FixPoint{static_cast<int32_t>(mx - side * ux / 1024 - 3 * int64_t{p.stepX}),
                 static_cast<int32_t>(my - side * uy / 1024 - 3 * int64_t{p.stepY})}};

    pl.firstCount = 0;
    pl.narrowBar = pl.narrowSpace = 9999;
    pl.wideBar = pl.wideSpace = 0;
    pl.wideBarAt = -1;
    for (int32_t k = 0; k < 3; ++k) {
        if (k > 0 && uiiytp00(ctx))
            return KXD_STOP;
        // A probe reaching out of the image is shortened a module at a time.
        int32_t r = kProbeOutside;
        for (int32_t n = pm * maxEdges; n > pm && r == kProbeOutside; n -= pm) {
            p.startX = starts[k].x;
            p.startY = starts[k].y;
            p.length = n;
            int32_t strengths[kTwoLineLineEdges];
            r = poeeEs00(ctx, &p, strengths, kTwoLineLineEdges, 0);
        }
        ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        const int32_t edges = r >= 0 ? s.count + 1 : 0;
        if (pm <= 2)
            twoLineCrossEdges(ctx, p, s.edges, edges);
        if (k == 0) {
            if (edges < minEdges)
                return -10;
            if (edges > maxEdges)
                return -11;
            pl.firstCount = edges;
            for (int32_t e = 0; e < edges; ++e)
                pl.first[e] = s.edges[e];
            for (int32_t e = 0; e + 1 < edges; ++e) {
                const int32_t w = pl.first[e + 1] - pl.first[e];
                if ((e & 1) == 0) {
                    if (w < pl.narrowBar)
                        pl.narrowBar = w;
                    if (w > pl.wideBar) {
                        pl.wideBar = w;
                        pl.wideBarAt = e;
                    }
                } else {
                    if (w < pl.narrowSpace)
                        pl.narrowSpace = w;
                    if (w > pl.wideSpace)
                        pl.wideSpace = w;
                }
            }
            if (pl.wideBar > 9999)
                pl.wideBar = 9999;
            if (pl.wideSpace > 9999)
                pl.wideSpace = 9999;
            if (pl.firstCount <= 7)
                pl.wideBarAt = -1;
            continue;
        }
        const int32_t small = pl.narrowBar < pl.narrowSpace ? pl.narrowBar : pl.narrowSpace;
        if (edges <= minEdges || small <= 0)
            continue;
        int64_t deviation = 0;
        bool match = true;
        for (int32_t e = 0; e < minEdges && match; ++e) {
            const int64_t w1 = int64_t{pl.first[e + 1]} - pl.first[e];
            const int64_t w2 = int64_t{s.edges[e + 1]} - s.edges[e];
            const int64_t d = std::llabs(w1 - w2);
            if (4 * d > 3 * int64_t{small})
                match = false;
            deviation += d;
        }
        if (!match || deviation * 3 >= 5 * int64_t{small})
            continue;
        int64_t barSum = 0, spaceSum = 0;
        int32_t bars = 0, spaces = 0;
        for (int32_t line = 0; line < 2; ++line) {
            const int32_t *e = line == 0 ? pl.first : s.edges;
            const int32_t n = line == 0 ? pl.firstCount : edges;
            for (int32_t i = 0; i + 1 < n; ++i) {
                const int64_t w = int64_t{e[i + 1]} - e[i];
                if ((i & 1) == 0 && 2 * std::llabs(w - pl.narrowBar) <= small) {
                    barSum += w;
                    ++bars;
                } else if ((i & 1) == 1 && 2 * std::llabs(w - pl.narrowSpace) <= small) {
                    spaceSum += w;
                    ++spaces;
                }
            }
        }
        if (bars == 0 || spaces == 0)
            continue;
        tl.barModule = static_cast<int32_t>((barSum + bars / 2) / bars);
        tl.spaceModule = static_cast<int32_t>((spaceSum + spaces / 2) / spaces);
        tl.meanModule = (tl.barModule + tl.spaceModule + 1) / 2;
        tl.pixelModule = (tl.meanModule + 5) / 10;
        if (tl.meanModule >= minModule)
            return 0;
    }
    return -12;
}

} // namespace

int32_t rbs1dpb0(DecoderContext *ctx, const int32_t *a, const int32_t *b, int32_t minEdges,
                 int32_t maxEdges, int32_t minModule) {
    if (ctx == nullptr || a == nullptr || b == nullptr)
        return -4;
    TwoLineState &tl = ctx->twoLine;
    const ActiveSettings &act = ctx->active;
    const int64_t length = pixelDistance(a, b);
    const int32_t minLength = (act.activeSymbologyMaskEx & SYMX_BC412) ? 15 : ctx->tuning.tuning540;
    if (length < minLength || length <= 0)
        return -4;
    if (ctx->settings.edgeThresholdLevel != 0 && length * 16 > 975)
        return -6;
    if (minEdges < 2)
        minEdges = 2;
    if (maxEdges > kTwoLineLineEdges - 1)
        maxEdges = kTwoLineLineEdges - 1;
    // The probes are laid out for the module the caller measured; a module
    // the lines then show to be smaller (the caller's measure saturates on
    // fine symbols) lays them out again, at most twice.
    auto prepare = [&](int32_t module, PrepareLines &pl) {
        int32_t r = prepareSide(ctx, a, b, length, 1, module, minEdges, maxEdges, minModule, pl);
        if (r == -10) {
            // A candidate on a symbol's outer bar looks into the quiet zone
            // along the probes: the bars lie on the other side.
            PrepareLines other{};
            const int32_t r2 =
                prepareSide(ctx, a, b, length, -1, module, minEdges, maxEdges, minModule, other);
            if (r2 == 0 || r2 == KXD_STOP) {
                r = r2;
                pl = other;
            }
        }
        return r;
    };
    PrepareLines pl{};
    int32_t module = ctx->linear.moduleEstimate > 0 ? ctx->linear.moduleEstimate : 1;
    int32_t r = prepare(module, pl);
    if (r == -11 && module > 2) {
        // More edges than a line holds over the caller's module: a finer
        // symbol, measured at the finest layout.
        module = 2;
        r = prepare(module, pl);
    }
    if (r != 0)
        return r;
    int32_t finest = tl.pixelModule; // the smallest module a layout showed
    // The probes were laid out for the module the caller measured; a module
    // the lines show to be smaller (the caller's measure saturates on fine
    // symbols) lays them out again, at most twice, keeping the last
    // estimates that held.
    for (int32_t round = 1; round < 3; ++round) {
        if (tl.pixelModule >= module || tl.pixelModule < 2)
            break;
        const int32_t keep[4] = {tl.barModule, tl.spaceModule, tl.meanModule, tl.pixelModule};
        module = tl.pixelModule;
        PrepareLines again{};
        const int32_t r2 = prepare(module, again);
        if (r2 == KXD_STOP)
            return KXD_STOP;
        if (r2 != 0) {
            tl.barModule = keep[0];
            tl.spaceModule = keep[1];
            tl.meanModule = keep[2];
            tl.pixelModule = keep[3];
            break;
        }
        if (tl.pixelModule < finest)
            finest = tl.pixelModule;
    }
    // Probes laid out for three pixels or more smooth one-module elements
    // of a finer symbol away (their derivative spans two pixels on each
    // side) and measure merged elements: the finest layout decides when
    // it sees a module under two and a half pixels.
    if (module > 2 && finest <= 3) {
        const int32_t keep[4] = {tl.barModule, tl.spaceModule, tl.meanModule, tl.pixelModule};
        PrepareLines fine{};
        const int32_t r2 = prepare(2, fine);
        if (r2 == KXD_STOP)
            return KXD_STOP;
        if (r2 != 0 || tl.pixelModule > 2) {
            tl.barModule = keep[0];
            tl.spaceModule = keep[1];
            tl.meanModule = keep[2];
            tl.pixelModule = keep[3];
        }
    }
    // The pattern tests below look at the first layout's lines.
    const int32_t *first = pl.first;
    const int32_t firstCount = pl.firstCount;
    const int32_t narrowBar = pl.narrowBar, wideBar = pl.wideBar, narrowSpace = pl.narrowSpace,
                  wideSpace = pl.wideSpace, wideBarAt = pl.wideBarAt;

    // A PDF417 start or stop pattern: the stacked reader's business.
    if (wideBarAt >= 0 && wideBar > 6 * narrowBar && firstCount - wideBarAt >= 9) {
        int32_t w[kTwoLineLineEdges];
        for (int32_t e = 0; e + 1 < firstCount; ++e)
            w[e] = first[e + 1] - first[e];
        if (cdpfss00(first + wideBarAt, w + wideBarAt, narrowBar, (narrowBar + narrowSpace) / 2,
                     0) != 0) {
            tl.fineFlag = 3;
            ctx->result.status = StatusFoundStartStopPDF;
            const uint8_t *decimated = ctx->settings.image.decimatedBuffer;
            if (decimated != nullptr && tbxCurrentImage(ctx).pixels == decimated)
                return KXD_STOP;
            return 0;
        }
    }
    // A fine symbol: report it once per decode.
    if (tl.fineFlag == 0 && narrowBar < 2 * narrowSpace && narrowSpace < 2 * narrowBar &&
        wideBar < 4 * narrowBar && wideSpace < 4 * narrowSpace) {
        const int32_t sum = narrowBar + narrowSpace;
        const bool wideImage = tbxCurrentImage(ctx).width > 320;
        if ((wideImage && sum < 121) || (!wideImage && sum <= 80)) {
            tl.fineFlag = 1;
            const KXD_Callback status = ctx->settings.callbacks.status;
            if (status != nullptr) {
                ctx->result.width = wideSpace;
                status(cdnrgt00(ctx));
            }
        }
    }
    return 0;
}

int32_t rbs1dc00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t smallestModule) {
    if (ctx == nullptr)
        return -1;
    TwoLineState &tl = ctx->twoLine;
    LinearState &lin = ctx->linear;
    lin.locatorId = kLinearRegionLocator;
    const int32_t A[2] = {x0, y0}, B[2] = {x1, y1};
    if (tl.pixelModule < 2)
        tl.pixelModule = (tl.meanModule + 5) / 10;
    TwoLineSegment start{};
    start.end[0] = FixPoint{x0 * 1024, y0 * 1024};
    start.end[1] = FixPoint{x1 * 1024, y1 * 1024};
    start.polarity = lin.polarity < 0 ? -1 : 1;
    start.strength = ctx->toolbox.refEdgeStrength > 8 ? ctx->toolbox.refEdgeStrength : 8;
    start.pixelModule = tl.pixelModule;
    const int32_t keepBar = tl.barModule, keepSpace = tl.spaceModule, keepMean = tl.meanModule;

    // Walk to both ends of the symbol.
    TwoLineSegment ends[2];
    int32_t walked = 0;
    for (int32_t side = 0; side < 2; ++side) {
        TwoLineSegment seg = start;
        tl.limitRun = 0;
        if (side == 1)
            swapEnds(seg);
        seg.polarity = edgeSign(ctx, seg);
        TwoLineCharState &cs = tl.chars;
        cs.count = 0;
        int32_t calls = 0;
        for (; calls < kMaxSteps; ++calls) {
            const int32_t r = stepTwoLines(ctx, &seg, &cs, 0, smallestModule, &walked);
            if (r == KXD_STOP)
                return KXD_STOP;
            if (r == 1)
                break;
            if (r == -1) {
                if (calls > 0 && tl.meanModule > 29)
                    break;
                if (calls > 0)
                    break;
                if (side == 0)
                    break; // nothing beyond the candidate on this side
                break;
            }
            if (r == -4 || r == -5) {
                recordFailed(ctx, A, B, tl.pixelModule);
                return -1;
            }
            if (uiiytp00(ctx))
                return KXD_STOP;
        }
        ends[side] = seg;
    }
    tl.barModule = keepBar;
    tl.spaceModule = keepSpace;
    tl.meanModule = keepMean;

    // Reading passes, alternating between the ends, each probing back into
    // the symbol from outside it.
    int32_t bestCount = 0;
    bool crossed = false;
    bool firstRepeats = false;
    tl.passesRead = 0;
    for (int32_t pass = 0; pass < 3; ++pass) {
        // The third pass starts where the first did, from the same state.
        // BC412 carries nothing from one pass to the next (its windows,
        // estimates and segment start afresh), so after a first pass that
        // read it and failed the third would read the same characters and
        // fail the same way: the plain form, and the framed form when its
        // start was found before any start test of the other symbologies
        // ran (those leave estimates and start results in the context).
        if (pass == 2 && firstRepeats)
            break;
        TwoLineSegment seg = ends[pass & 1];
        tl.limitRun = 0;
        swapEnds(seg);
        // From outside the symbol the first element is always a bar.
        seg.polarity = lin.polarity < 0 ? -1 : 1;
        seg.pixelModule = tl.pixelModule;
        const FixPoint mid{static_cast<int32_t>((int64_t{seg.end[0].x} + seg.end[1].x) / 2),
                           static_cast<int32_t>((int64_t{seg.end[0].y} + seg.end[1].y) / 2)};
        if (insideFound(ctx, mid)) {
            continue;
        }
        tl.barModule = keepBar;
        tl.spaceModule = keepSpace;
        tl.meanModule = keepMean;
        TwoLineCharState &cs = tl.chars;
        std::memset(&cs, 0, sizeof cs);
        cs.direction = 1;
        tl.lastCharWidth = 0;
        // The pass's first segment lies on the symbol's outer edge.
        tl.fitA[0] = seg.end[0];
        tl.fitB[0] = seg.end[1];
        tl.fitCount = 1;
        tl.minChars = kMinChars;
        lin.locatorId = kLinearRegionLocator;
        int32_t offset = walked;
        int32_t last = -1;
        tl.linearStartTests = 0;
        for (int32_t calls = 0; calls < kMaxSteps; ++calls) {
            last = stepTwoLines(ctx, &seg, &cs, 1, smallestModule, &offset);
            if (last == KXD_STOP)
                return KXD_STOP;
            if (last == 2) {
                const int32_t beyond = stepTwoLines(ctx, &seg, &cs, 3, smallestModule, &offset);
                if (beyond == KXD_STOP)
                    return KXD_STOP;
                if (beyond > 5)
                    last = -3;
                if (lin.locatorId == LinCodabar)
                    tl.minChars += 2;
                break;
            }
            if (last < 0)
                break;
            if (uiiytp00(ctx))
                return KXD_STOP;
        }
        ++tl.passesRead;
        if (pass == 0)
            firstRepeats = lin.locatorId == kTwoLineBc412Plain ||
                           (lin.locatorId == kTwoLineBc412Framed && tl.linearStartTests == 0);
        if (cs.count > bestCount)
            bestCount = cs.count;
        if (cs.count > 0 && last != 2 && passCrossedWalk(ends[pass & 1], ends[(pass & 1) ^ 1], seg))
            crossed = true;
        if (last != 2 || cs.count < tl.minChars || tl.fitCount < 1)
            continue;
        SymbolQuad quad{};
        fitCorners(ctx, &quad);
        for (int k = 0; k < 4; ++k) {
            ctx->result.corners[k][0] = quad.corner[k].x >> 10;
            ctx->result.corners[k][1] = quad.corner[k].y >> 10;
        }
        const int32_t keepDirection = cs.direction;
        if (getText(ctx, cs) != 1) {
            ctx->result.dataLength = 0;
            continue;
        }
        if (lin.locatorId == LinInterleaved2of5 && ctx->result.dataLength < 6) {
            ctx->result.dataLength = 0;
            continue;
        }
        // A reading from the stop, and the plain BC412 text taken backward,
        // run against the probes: turn the corners round.
        if (keepDirection == 2 ||
            (lin.locatorId == kTwoLineBc412Plain && cs.direction == 2 && keepDirection == 1))
            uil1sc00(&quad);
        uiiyae00(ctx, &quad, ctx->result.symbology, 0);
        lin.moduleTenths = tl.meanModule;
        // A failed attempt of another reader earlier in the decode may have
        // left its own figure in the result's quality (-1 after an Aztec
        // correction that failed), which the delivery would hold against
        // this reading.
        ctx->result.quality = 100;
        return 0;
    }
    if (bestCount >= kMinChars || pixelDistance(A, B) > 0)
        recordFailed(ctx, A, B, tl.pixelModule);
    // No character from either end, or a pass that read characters across
    // every bar the walk crossed before it failed (a display of equal dots
    // reads as BC412 characters from one side to the other): the bars in
    // between lead to the same ends and the same characters. A pass that
    // stopped part-way leaves the area open, as another candidate may
    // walk further.
    if (bestCount == 0 || crossed)
        closeWalkedArea(ctx, ends[0], ends[1]);
    return -1;
}
