// The QR road from one fitted finder: Micro QR first, then the search for
// the two other finders along the finder's axes (or a neighbour synthesised
// from a visible timing pattern), their roles and side labels, the triple
// check, the failure report, the retry window and the up-sampling of small
// symbols, the version estimate and the hand-over to the outline.
#include "qr/qr_locate.h"

#include <initializer_list>

#include "frame/context.h"
#include "frame/filters.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "qr/qr_micro_locate.h"
#include "qr/qr_outline.h"
#include "qr/qr_version.h"

namespace {

constexpr int32_t kStop = 999;

int64_t abs64(int64_t v) {
    return v < 0 ? -v : v;
}

// Distance between two FixPoints with both differences shifted right by
// `shift` first, computed without 32-bit overflow.
int64_t distanceAt(FixPoint p, FixPoint q, int32_t shift) {
    const int64_t dx = (int64_t{q.x} - p.x) >> shift, dy = (int64_t{q.y} - p.y) >> shift;
    return static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

FixPoint wholePixels(FixPoint p) {
    return FixPoint{fixRound(p.x), fixRound(p.y)};
}

int64_t squaredDistance(int64_t ax, int64_t ay, int64_t bx, int64_t by) {
    return (ax - bx) * (ax - bx) + (ay - by) * (ay - by);
}

// p + u * distance, u in Q10 and distance in tenths of a sample.
FixPoint alongTenths(FixPoint p, UnitVector u, int64_t tenths) {
    return FixPoint{clamp32(p.x + int64_t{u.x} * tenths / 10),
                    clamp32(p.y + int64_t{u.y} * tenths / 10)};
}

// Samples a probe from p along u can run before its band (half-width a,
// derivative span c) comes within `margin` pixels of the image border.
int32_t lengthToBorder(const DecoderContext *ctx, FixPoint p, UnitVector u, int32_t margin,
                       int32_t a, int32_t c) {
    const ImageDesc &im = ctx->settings.image;
    const int64_t m = int64_t{margin} + (a > 0 ? a : 0);
    int64_t best = kProbeMaxSamples;
    const int64_t lo[2] = {m * 1024, m * 1024};
    const int64_t hi[2] = {(int64_t{im.width} - 1 - m) * 1024, (int64_t{im.height} - 1 - m) * 1024};
    const int64_t pos[2] = {p.x, p.y}, dir[2] = {u.x, u.y};
    for (int k = 0; k < 2; ++k) {
        if (pos[k] < lo[k] || pos[k] > hi[k])
            return 0;
        int64_t t = kProbeMaxSamples;
        if (dir[k] > 0)
            t = (hi[k] - pos[k]) / dir[k];
        else if (dir[k] < 0)
            t = (pos[k] - lo[k]) / -dir[k];
        if (t < best)
            best = t;
    }
    best -= c > 0 ? c : 1;
    return best > 0 ? static_cast<int32_t>(best) : 0;
}

// The decode deadline once a candidate is confirmed: the decode start plus
// the give-up time, when a locate time is set.
void confirmCandidateDeadline(DecoderContext *ctx) {
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
}

// The direction mark for a truncated finder met by a scan along u.
void markScanDirection(QrFinderCandidate &cand, UnitVector u) {
    const int32_t ax = u.x < 0 ? -u.x : u.x, ay = u.y < 0 ? -u.y : u.y;
    if (ax > ay)
        cand.directionMarks[u.x < 1 ? 1 : 0] = -1;
    else
        cand.directionMarks[u.y < 1 ? 2 : 3] = -1;
}

void clearFitMarks(QrFinderCandidate &cand) {
    for (int32_t &m : cand.directionMarks)
        m = 0;
    cand.polarityInverted = 0;
}

struct ScanLine {
    FixPoint start;
    UnitVector dir;
};

// Edges of the scan line being examined, kept apart from the slot that the
// finder fits reuse.
struct ScanEdges {
    int32_t edges[kSlotMaxEdges];
    int32_t count; // widths
    int32_t width(int32_t k) const { return edges[k + 1] - edges[k]; }
};

// Builds a neighbour from the timing pattern seen on a scan line along the
// finder's ring: the source moved along the scan to where the timing pattern
// ends plus half a finder. Returns the distance in tenths of a sample to the
// far edge of the synthesised finder, or 0 when the runs are no timing
// pattern.
int64_t synthesiseNeighbour(const DecoderContext *ctx, QrFinderRecord *dest,
                            const QrFinderRecord *source, const ScanEdges &s, const ScanLine &line,
                            int32_t side, int32_t onLine) {
    const int64_t m = ctx->qr.finder.moduleWidth;
    const int32_t V = s.count & ~1;
    const int32_t *e = s.edges;
    int32_t v = 0;
    if (2 * int64_t{e[0]} <= 7 * m) {
        for (int32_t k = 2; k < V; k += 2) {
            if (2 * int64_t{e[k]} > 7 * m) {
                v = k;
                break;
            }
        }
    }
    int64_t pairs = 0, sum = 0, previous = 2 * m;
    for (int32_t k = v; k + 1 < V; k += 2) {
        const int64_t pair = int64_t{s.width(k)} + s.width(k + 1);
        if (!withinPercent(pair, previous, 130))
            break;
        ++pairs;
        sum += pair;
        previous = pair;
    }
    const bool enough = pairs > 3 || (pairs == 3 && V <= 6) || (pairs == 2 && (V == 4 || V == 6));
    if (!enough)
        return 0;
    const int64_t X = sum / pairs;
    if (25 * X < 10 * int64_t{e[v]})
        return 0;
    if ((pairs & 1) == 0)
        ++pairs;
    const int64_t Y = e[v] + X * pairs;
    const int64_t Yfar = Y + 35 * X / 10;
    // The side point on this line moves to the middle of the finder that
    // follows the timing pattern; everything else moves with it.
    const FixPoint moved = alongTenths(line.start, line.dir, (Y + Yfar) / 2);
    const int64_t tx = int64_t{moved.x} - source->side[onLine].x;
    const int64_t ty = int64_t{moved.y} - source->side[onLine].y;
    *dest = *source;
    for (FixPoint &p : dest->side) {
        p.x = clamp32(p.x + tx);
        p.y = clamp32(p.y + ty);
    }
    dest->centre.x = clamp32(dest->centre.x + tx);
    dest->centre.y = clamp32(dest->centre.y + ty);
    // The lines across the scan move parallel through the moved points; the
    // lines along it stay.
    static constexpr int32_t kAnchor[6] = {0, 1, 2, 3, 0, 1};
    const int32_t first = side <= 1 ? 3 : 0;
    for (int32_t k = first; k < first + 3; ++k) {
        const FixPoint p = dest->side[kAnchor[k]];
        fxmtgt05(&dest->lines[k], &source->lines[k], p.x, p.y);
    }
    dest->synthesised = 1;
    dest->timingModules = static_cast<int32_t>(2 * pairs + 1);
    return Yfar;
}

int32_t clampDistance(int64_t d) {
    if (d >= kStop)
        return kStop - 1;
    return d < 1 ? 1 : static_cast<int32_t>(d);
}

} // namespace

int32_t searchFinderAlongAxis(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *dest,
                              const QrFinderRecord *source, const QrFinderRecord *reference,
                              int32_t search, int32_t side, int32_t expected) {
    (void)reference;
    if (side < 0 || side > 3)
        return 0;
    QrFinderCandidate &cand = ctx->qr.finder;
    const FixLine &firstAxis = source->lines[1], &secondAxis = source->lines[4];
    UnitVector dir, normal;
    int32_t hint;
    FixPoint pa, pb;
    if (side <= 1) {
        dir = UnitVector{firstAxis.dirX, firstAxis.dirY};
        normal = UnitVector{secondAxis.dirX, secondAxis.dirY};
        hint = 1;
        pa = source->side[0];
        pb = source->side[2];
    } else {
        dir = UnitVector{secondAxis.dirX, secondAxis.dirY};
        normal = UnitVector{firstAxis.dirX, firstAxis.dirY};
        hint = -1;
        pa = source->side[1];
        pb = source->side[3];
    }
    if (side == 1 || side == 2) {
        dir.x = -dir.x;
        dir.y = -dir.y;
    }
    if (dir.x == 0 && dir.y == 0)
        return 0;
    const FixPoint q = source->centre;
    auto mid = [](FixPoint a, FixPoint b) {
        return FixPoint{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                        static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
    };
    ScanLine lines[7] = {{q, dir},  {mid(q, pa), dir}, {mid(q, pb), dir}, {pa, dir},
                         {pb, dir}, {q, dir},          {q, dir}};
    if (fxmtgt02(&lines[5].dir, dir.x, dir.y, -200) == 0 ||
        fxmtgt02(&lines[6].dir, dir.x, dir.y, 200) == 0)
        lines[5].dir = lines[6].dir = dir;

    const EdgeProbe base = *probe;
    const int64_t m = cand.moduleWidth;
    const int64_t wsrc = int64_t{source->width[0]} + source->width[1];
    ScanEdges s;
    for (int32_t li = 0; li < 7; ++li) {
        if (uiiytp00(ctx)) {
            *probe = base;
            return kStop;
        }
        const ScanLine &line = lines[li];
        *probe = base;
        probe->stepX = line.dir.x;
        probe->stepY = line.dir.y;
        probe->normalX = normal.x;
        probe->normalY = normal.y;
        probe->startX = line.start.x;
        probe->startY = line.start.y;
        int64_t length = lengthToBorder(ctx, line.start, line.dir, 2, base.halfWidth, base.span);
        if (expected > 0 && length > 5 * int64_t{expected} / 4)
            length = 5 * int64_t{expected} / 4;
        const int64_t span = base.span > 0 ? base.span : 1;
        if (length > kProbeMaxSamples - 2 * span)
            length = kProbeMaxSamples - 2 * span;
        if (length < 8)
            continue;
        probe->length = static_cast<int32_t>(length);
        if (poeeEg01(ctx, probe, 0, 1) < 0)
            continue;
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
        s.count = slot.count < 0 ? -1 : slot.count;
        if (s.count >= kSlotMaxEdges)
            s.count = kSlotMaxEdges - 1;
        for (int32_t k = 0; k <= s.count; ++k)
            s.edges[k] = slot.edges[k];

        for (int32_t j = 0; j < s.count - 4; j += 2) {
            const int64_t w0 = s.width(j), w1 = s.width(j + 1), w2 = s.width(j + 2),
                          w3 = s.width(j + 3), w4 = s.width(j + 4);
            const int64_t e0 = s.edges[j], e4 = s.edges[j + 4], e5 = s.edges[j + 5];
            if (w0 > 25 * wsrc)
                continue;
            const int64_t runSpan = e5 - e0;
            const bool sevenModules =
                runSpan <= 7 * m ? 700 * m < 115 * runSpan : 100 * runSpan < 805 * m;
            const int64_t t1 = sevenModules ? 300 : 150, t2 = sevenModules ? 175 : 130;
            const int64_t tc = m >= 20 ? 150 : 160;
            const bool five = withinPercent(w0, w1, t1) && withinPercent(w3, w4, t1) &&
                              withinPercent(w0, w4, t2) && withinPercent(w1, w3, 200) &&
                              (withinPercent(3 * (w0 + w4), 2 * w2, tc) ||
                               withinPercent(w0 + w4 + (w1 + w3) / 2, w2, tc));
            bool four = false;
            if (!five) {
                four = withinPercent(w2, 3 * w0, 130) && withinPercent(w2, w0 + w1 + w3, 130) &&
                       withinPercent(w3, w1, 130) &&
                       withinPercent(cand.moduleEstimate, int64_t{cand.scanSampleStep} * w2, 130) &&
                       s.count < 50 && li < 3;
                if (!four)
                    continue;
                markScanDirection(cand, line.dir);
            }
            // Fit the finder met here.
            int64_t fitLength = (m + 10) / 20;
            if (fitLength < 3)
                fitLength = 3;
            fitLength += 3 + (five ? (e5 - e0) / 10 : (m + e4 - e0) / 10);
            const FixPoint fitStart = alongTenths(line.start, line.dir, e0 - 30);
            probe->startX = fitStart.x;
            probe->startY = fitStart.y;
            probe->stepX = line.dir.x;
            probe->stepY = line.dir.y;
            probe->normalX = normal.x;
            probe->normalY = normal.y;
            probe->length = static_cast<int32_t>(fitLength);
            const int32_t fit = lctrgqfr(ctx, dest, probe, search, 1, hint);
            clearFitMarks(cand);
            probe->polaritySign = base.polaritySign;
            probe->ratioDen = base.ratioDen;
            if (fit < 0)
                continue;
            if (fit > 0) {
                const int64_t found = five ? e5 - e0 : int64_t{cand.darkWidth} + e4 - e0;
                if (!withinPercent(found, 5 * wsrc, 115))
                    continue;
            }
            if (uiiyet00(ctx, 0, fixRound(dest->centre.x), fixRound(dest->centre.y)) != 0)
                continue;
            const int64_t d = five ? e5 / 10 : (int64_t{cand.darkWidth} + e4) / 10;
            if (expected > 0 && !(8 * int64_t{expected} < 10 * d && 4 * d < 5 * int64_t{expected}))
                continue;
            const bool alongX = abs64(line.dir.x) > abs64(line.dir.y);
            const int32_t axis = alongX ? 0 : 1;
            const int64_t wm = (int64_t{dest->width[axis]} + source->width[axis] + 1) / 2;
            dest->timingModules = wm > 0 ? clamp32(((14 * d + wm / 2) / wm - 20) / 2) : 0;
            *probe = base;
            return clampDistance(d);
        }
        if ((li == 3 || li == 4) && s.count > 4) {
            // The side point this line starts from: c0 / c2 (sides 0, 1) or
            // c1 / c3 (sides 2, 3).
            const int32_t onLine = (side <= 1 ? 0 : 1) + (li == 3 ? 0 : 2);
            const int64_t far = synthesiseNeighbour(ctx, dest, source, s, line, side, onLine);
            if (far > 0) {
                *probe = base;
                return clampDistance(far / 10);
            }
        }
    }
    *probe = base;
    return 0;
}

void orderFinderCorners(QrFinderRecord *record, FixPoint reference, int32_t slot) {
    FixPoint *P = record->side;
    const int32_t c0 = slot & 3, c1 = (slot + 1) & 3, c2 = (slot + 2) & 3, c3 = (slot + 3) & 3;
    const FixPoint r = wholePixels(reference);
    auto px = [&](int32_t k) { return wholePixels(P[k]); };
    auto swap = [&](int32_t a, int32_t b) {
        const FixPoint t = P[a];
        P[a] = P[b];
        P[b] = t;
    };
    auto distTo = [&](FixPoint a, FixPoint b) { return squaredDistance(a.x, a.y, b.x, b.y); };
    // 1. The side away from the reference first, and its successor.
    if (distTo(px(c0), r) < distTo(px(c2), r))
        swap(c0, c2);
    if (distTo(px(c1), r) < distTo(px(c3), r))
        swap(c1, c3);
    // 2. When the pair (c1, c3) lies along the reference direction rather
    // than (c0, c2), turn the labels by one. Midpoints in doubled pixels.
    {
        const FixPoint p0 = px(c0), p1 = px(c1), p2 = px(c2), p3 = px(c3);
        const int64_t across = squaredDistance(int64_t{r.x} + p1.x, int64_t{r.y} + p1.y,
                                               2 * int64_t{p3.x}, 2 * int64_t{p3.y});
        const int64_t along = squaredDistance(int64_t{r.x} + p0.x, int64_t{r.y} + p0.y,
                                              2 * int64_t{p2.x}, 2 * int64_t{p2.y});
        if (across < along) {
            const FixPoint o0 = P[c0], o1 = P[c1], o2 = P[c2], o3 = P[c3];
            P[c0] = o1;
            P[c2] = o3;
            P[c1] = o0;
            P[c3] = o2;
        }
    }
    // 3. Clockwise on the image (y downwards).
    const FixPoint p0 = px(c0), p1 = px(c1), p2 = px(c2);
    const int64_t cross = (int64_t{p0.x} - p1.x) * (int64_t{p2.y} - p1.y) -
                          (int64_t{p0.y} - p1.y) * (int64_t{p2.x} - p1.x);
    if (cross > 0)
        swap(c1, c3);
}

int32_t lctr2vfi(const QrFinderRecord finders[4], const QrFinderTriple *triple) {
    const int32_t idx[3] = {triple->f0, triple->f1, triple->f2};
    for (int32_t k : idx)
        if (k < 0 || k > 3)
            return -1;
    const FixPoint c0 = finders[triple->f0].centre;
    const int64_t leg1 = distanceAt(c0, finders[triple->f1].centre, 10);
    const int64_t leg2 = distanceAt(c0, finders[triple->f2].centre, 10);
    const int64_t longer = leg1 > leg2 ? leg1 : leg2, shorter = leg1 > leg2 ? leg2 : leg1;
    if (longer < 1 || shorter * 1024 / longer < 366)
        return -1;
    int32_t others[3], n = 0, withZero = 0;
    for (int32_t k : idx) {
        if (k == 0)
            withZero = 1;
        else if (n < 3)
            others[n++] = k;
    }
    if (withZero && n == 2) {
        const QrFinderRecord &a = finders[others[0]], &b = finders[others[1]];
        if ((a.synthesised != 0 || b.synthesised != 0) &&
            abs64(int64_t{a.timingModules} - b.timingModules) > 2)
            return -2;
    }
    return 0;
}

void qrArrangeFinders(QrFinderRecord finders[4], QrFinderTriple *triple) {
    const FixPoint c0 = wholePixels(finders[triple->f0].centre);
    const FixPoint c1 = wholePixels(finders[triple->f1].centre);
    const FixPoint c2 = wholePixels(finders[triple->f2].centre);
    const int64_t cross = (int64_t{c1.x} - c0.x) * (int64_t{c2.y} - c0.y) -
                          (int64_t{c1.y} - c0.y) * (int64_t{c2.x} - c0.x);
    if (cross < 0) {
        const int32_t t = triple->f1;
        triple->f1 = triple->f2;
        triple->f2 = t;
    }
    const int32_t a = triple->slot;
    const FixPoint f0Centre = finders[triple->f0].centre;
    orderFinderCorners(&finders[triple->f0], finders[triple->f2].centre, a);
    orderFinderCorners(&finders[triple->f1], f0Centre, a + 1);
    orderFinderCorners(&finders[triple->f2], f0Centre, a + 2);
}

namespace {

// One second-level search of the road and the arrangement it gives.
struct SecondSearch {
    int8_t from, side;
    int8_t f0, f1, f2, slot;
};

struct SearchRow {
    int8_t side;
    bool scaleBy02Over13; // expected distance = first * s02 / s13, else * s13 / s02
    int8_t count;
    SecondSearch second[4];
};

constexpr SearchRow kSearchRows[4] = {
    {0, true, 4, {{0, 3, 0, 1, 2, 0}, {0, 2, 0, 2, 1, 3}, {1, 3, 1, 2, 0, 1}, {1, 2, 1, 0, 2, 2}}},
    {3, false, 3, {{1, 0, 1, 0, 2, 3}, {1, 1, 1, 2, 0, 2}, {0, 1, 0, 1, 2, 1}, {}}},
    {1, true, 3, {{1, 3, 1, 0, 2, 0}, {1, 2, 1, 2, 0, 3}, {0, 2, 0, 1, 2, 2}, {}}},
    {2, false, 2, {{1, 0, 1, 2, 0, 0}, {1, 1, 1, 0, 2, 1}, {}, {}}},
};

// Finds the two other finders; 1 with the arrangement, 0 none, 999 stop.
int32_t findOtherFinders(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord finders[4],
                         QrFinderTriple *triple) {
    const QrFinderRecord &f = finders[0];
    const int64_t s02 = distanceAt(f.side[0], f.side[2], 10);
    const int64_t s13 = distanceAt(f.side[1], f.side[3], 10);
    for (const SearchRow &row : kSearchRows) {
        const int32_t first = searchFinderAlongAxis(ctx, probe, &finders[1], &finders[0],
                                                    &finders[0], 1, row.side, 0);
        if (first == kStop)
            return kStop;
        if (first <= 0)
            continue;
        confirmCandidateDeadline(ctx);
        const int64_t num = row.scaleBy02Over13 ? s02 : s13, den = row.scaleBy02Over13 ? s13 : s02;
        const int32_t expected = den > 0 ? clamp32(first * num / den) : 0;
        for (int32_t k = 0; k < row.count; ++k) {
            const SecondSearch &ss = row.second[k];
            const int32_t other = ss.from == 0 ? 1 : 0;
            const int32_t found = searchFinderAlongAxis(ctx, probe, &finders[2], &finders[ss.from],
                                                        &finders[other], 2, ss.side, expected);
            if (found == kStop)
                return kStop;
            if (found > 0) {
                *triple = QrFinderTriple{ss.f0, ss.f1, ss.f2, ss.slot};
                return 1;
            }
        }
    }
    return 0;
}

// Moves every point of a record into the 2x up-sampled window at (left, top).
void mapRecordToWindow(QrFinderRecord *r, int32_t left, int32_t top) {
    auto map = [&](FixPoint &p) {
        p.x = clamp32(2 * (int64_t{p.x} - 1024 * int64_t{left}));
        p.y = clamp32(2 * (int64_t{p.y} - 1024 * int64_t{top}));
    };
    for (FixPoint &p : r->side)
        map(p);
    map(r->centre);
    for (FixPoint &p : r->corner)
        map(p);
    for (FixPoint &p : r->further)
        map(p);
}

// Sets the retry window around the symbol and, for small modules, sharpens
// and up-samples it 2x into the work image and switches to it. Returns 0
// (up-sampled), -1 (not), 999 stop.
int32_t prepareWindow(DecoderContext *ctx, QrFinderRecord finders[4], const QrFinderTriple &t,
                      QrPreconditionWindow *window) {
    ImageDesc &im = ctx->settings.image;
    ToolboxState &tb = ctx->toolbox;
    if ((window->flags & 4) != 0 || im.pixels == tb.workPixels)
        return -1;
    const FixPoint c0 = wholePixels(finders[t.f0].centre), c1 = wholePixels(finders[t.f1].centre),
                   c2 = wholePixels(finders[t.f2].centre);
    const int64_t xs[4] = {c0.x, c1.x, c2.x, int64_t{c1.x} + c2.x - c0.x};
    const int64_t ys[4] = {c0.y, c1.y, c2.y, int64_t{c1.y} + c2.y - c0.y};
    int64_t minX = xs[0], maxX = xs[0], minY = ys[0], maxY = ys[0];
    for (int k = 1; k < 4; ++k) {
        minX = xs[k] < minX ? xs[k] : minX;
        maxX = xs[k] > maxX ? xs[k] : maxX;
        minY = ys[k] < minY ? ys[k] : minY;
        maxY = ys[k] > maxY ? ys[k] : maxY;
    }
    int64_t left = minX - 40, top = minY - 40, right = maxX + 40, bottom = maxY + 40;
    left = left < 2 ? 2 : left;
    top = top < 2 ? 2 : top;
    right = right > im.width - 1 ? im.width - 1 : right;
    bottom = bottom > im.height - 1 ? im.height - 1 : bottom;
    int64_t w = right - left + 1, h = bottom - top + 1;
    w -= w & 1;
    h -= h & 1;
    if (w < 0)
        w = 0;
    if (h < 0)
        h = 0;
    window->flags |= 1;
    window->left = clamp32(left);
    window->top = clamp32(top);
    window->width = clamp32(w);
    window->height = clamp32(h);

    QrFinderCandidate &cand = ctx->qr.finder;
    if (cand.moduleWidth >= 40 || (tb.workImageFlags & 0xFFu) != 0 ||
        (ctx->active.activeSymbologyMask & SYM_ROUTE_QR) == 0 ||
        (im.greyBuffer != nullptr && im.pixels == im.greyBuffer))
        return -1;
    if (w < 17 || h < 17 || 4 * w * h > kWorkImageBytes - 1)
        return -1;
    // The sharpened window (its 3 x 3 filter reads from (left - 2, top - 2)
    // to (left + w - 1, top + h - 1), inside the image) lies at the end of
    // the work buffer; the up-sampled rows written from the start never
    // reach a 16-bit row that is still to be read.
    const int32_t W = static_cast<int32_t>(w), H = static_cast<int32_t>(h);
    int16_t *sharp =
        reinterpret_cast<int16_t *>(tb.workPixels + kWorkImageBytes - 2 * int64_t{W} * H);
    perchp01(sharp, im.pixels, im.lineDelta, window->left - 2, window->top - 2, W, H, 1);
    percdsd0(tb.workPixels, sharp, W - 2, H - 2);
    tb.workWidth = 2 * (W - 2);
    tb.workHeight = 2 * (H - 2);
    if (uiiytp00(ctx))
        return kStop;
    percmd00(ctx);
    for (int32_t k : {t.f0, t.f1, t.f2})
        mapRecordToWindow(&finders[k], window->left, window->top);
    cand.moduleWidth *= 2;
    return 0;
}

// Back to the full image; the finders of the triple return to its pixels
// too, so that a later locator sees them where they are.
void leaveWindow(DecoderContext *ctx, QrFinderRecord finders[4], const QrFinderTriple &t,
                 const QrPreconditionWindow *window) {
    ctx->qr.finder.moduleWidth /= 2;
    percrd00(ctx);
    auto map = [&](FixPoint &p) {
        p.x = clamp32(int64_t{p.x} / 2 + 1024 * int64_t{window->left});
        p.y = clamp32(int64_t{p.y} / 2 + 1024 * int64_t{window->top});
    };
    for (int32_t k : {t.f0, t.f1, t.f2}) {
        QrFinderRecord &r = finders[k];
        for (FixPoint &p : r.side)
            map(p);
        map(r.centre);
        for (FixPoint &p : r.corner)
            map(p);
        for (FixPoint &p : r.further)
            map(p);
    }
}

// Half a work-image coordinate (whole pixels) plus the window origin, rounded.
int32_t fromHalf(int32_t v, int32_t origin) {
    return clamp32(int64_t{origin} + ((int64_t{v} + 1) >> 1));
}

UnitVector unitBetween(FixPoint from, FixPoint to) {
    UnitVector u{0, 0};
    const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
    const int64_t len = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
    if (len > 0) {
        u.x = static_cast<int32_t>(dx * 1024 / len);
        u.y = static_cast<int32_t>(dy * 1024 / len);
    }
    return u;
}

// p + (a u + b v) / 2 with a, b in whole pixels and u, v in Q10.
FixPoint ringOffset(FixPoint p, int64_t a, UnitVector u, int64_t b, UnitVector v) {
    return FixPoint{clamp32(p.x + (a * u.x + b * v.x) / 2), clamp32(p.y + (a * u.y + b * v.y) / 2)};
}

// The outer corners a ring candidate's symbol should have: top right (R1),
// bottom left (R2) and bottom right (X4), for the outline's ring fallback.
void predictRingCorners(DecoderContext *ctx, const QrFinderRecord finders[4],
                        const QrFinderTriple &t) {
    const int32_t a = t.slot & 3, a1 = (a + 1) & 3, a2 = (a + 2) & 3, a3 = (a + 3) & 3;
    auto pitches = [](const QrFinderRecord &f, int64_t *p1, int64_t *p2) {
        *p1 = (int64_t{f.width[0]} + 512) >> 10;
        *p2 = (int64_t{f.width[1]} + 512) >> 10;
    };
    int64_t p1, p2;
    const QrFinderRecord &F0 = finders[t.f0], &F1 = finders[t.f1], &F2 = finders[t.f2];
    pitches(F1, &p1, &p2);
    const FixPoint r1 = ringOffset(F1.side[a1], p1, unitBetween(F1.side[a3], F1.side[a1]), -7 * p2,
                                   unitBetween(F1.side[a], F1.side[a2]));
    pitches(F2, &p1, &p2);
    const FixPoint r2 = ringOffset(F2.side[a2], -7 * p1, unitBetween(F2.side[a3], F2.side[a1]), p2,
                                   unitBetween(F2.side[a], F2.side[a2]));
    pitches(F0, &p1, &p2);
    const FixPoint r0 = ringOffset(F0.side[a], -7 * p1, unitBetween(F0.side[a3], F0.side[a1]), p2,
                                   unitBetween(F0.side[a2], F0.side[a]));
    // The line through R1 along R0->R2 meets the line through R2 along R0->R1
    // at the fourth corner of the parallelogram.
    const FixPoint x4{clamp32(int64_t{r1.x} + r2.x - r0.x), clamp32(int64_t{r1.y} + r2.y - r0.y)};
    ctx->qr.ringCorners[0] = r1;
    ctx->qr.ringCorners[1] = r2;
    ctx->qr.ringCorners[2] = x4;
}

} // namespace

int32_t locateQrFromFinder(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord finders[4],
                           int32_t *version, QrPreconditionWindow *window) {
    *version = -1;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    QrFinderCandidate &cand = ctx->qr.finder;

    // Micro QR has a single finder: let its locator try first.
    if ((mask & SYM_MICROQR) != 0) {
        const EdgeProbe keep = *probe;
        probe->ratioDen = 6;
        const int32_t r = qcretm00(ctx, probe, finders);
        if (r == 0 || r == kStop)
            return r;
        probe->ratioNum = keep.ratioNum;
        probe->ratioDen = keep.ratioDen;
        probe->halfWidth = keep.halfWidth;
        probe->span = keep.span;
    }

    QrFinderTriple triple{0, 1, 2, 0};
    const int32_t found = findOtherFinders(ctx, probe, finders, &triple);
    if (found == kStop)
        return kStop;
    if (found == 0)
        return -24;
    qrArrangeFinders(finders, &triple);

    if ((mask & (SYM_QRCODE | SYM_QRMODEL1)) == 0)
        return -26;
    if (lctr2vfi(finders, &triple) < 0)
        return -1;

    const QrFinderRecord &F0 = finders[triple.f0], &F1 = finders[triple.f1],
                         &F2 = finders[triple.f2];
    // A symbol found but not decoded is reported with these corners.
    DecodeResult &res = ctx->result;
    if (ctx->settings.callbacks.status != nullptr && res.status == StatusFoundQRCode &&
        (ctx->active.activeSearchOptions & SEARCH_QUICK_MODE) == 0) {
        const FixPoint c[4] = {F0.centre, F1.centre,
                               FixPoint{clamp32(int64_t{F1.centre.x} + F2.centre.x - F0.centre.x),
                                        clamp32(int64_t{F1.centre.y} + F2.centre.y - F0.centre.y)},
                               F2.centre};
        for (int k = 0; k < 4; ++k) {
            res.corners[k][0] = fixRound(c[k].x);
            res.corners[k][1] = fixRound(c[k].y);
        }
        res.status = StatusFailureDecodeQR;
    }

    const int32_t upsampled = prepareWindow(ctx, finders, triple, window);
    if (upsampled == kStop)
        return kStop;

    // Module pitches along the rows (width[0]) and the columns (width[1]).
    const int32_t a = triple.slot & 3, a1 = (a + 1) & 3, a2 = (a + 2) & 3, a3 = (a + 3) & 3;
    const int32_t shift =
        cand.moduleWidth > 150 ? 3 : (cand.moduleWidth > 100 ? 2 : (cand.moduleWidth > 50 ? 1 : 0));
    for (int32_t k : {triple.f0, triple.f1, triple.f2}) {
        QrFinderRecord &f = finders[k];
        f.width[0] = clamp32(distanceAt(f.side[a3], f.side[a1], shift) / 6 << shift);
        f.width[1] = clamp32(distanceAt(f.side[a], f.side[a2], shift) / 6 << shift);
    }
    const int32_t d01 = clamp32(distanceAt(F0.centre, F1.centre, 6) / 16);
    const int32_t d02 = clamp32(distanceAt(F0.centre, F2.centre, 6) / 16);

    QrVersionFinder vf[4];
    for (int k = 0; k < 4; ++k) {
        for (int e = 0; e < 4; ++e)
            vf[k].edge[e] = finders[k].side[e];
        vf[k].centre = finders[k].centre;
    }
    const int32_t v = qsmlgv02(ctx, vf, triple.f0, triple.f1, triple.f2, a, probe);
    if (v == kStop) {
        if (upsampled == 0)
            leaveWindow(ctx, finders, triple, window);
        return kStop;
    }
    if (v < 1 || v > 40) {
        if (upsampled == 0)
            leaveWindow(ctx, finders, triple, window);
        return -25;
    }
    *version = v;
    if (uiiytp00(ctx)) {
        if (upsampled == 0)
            leaveWindow(ctx, finders, triple, window);
        return kStop;
    }

    if (cand.ringCandidate == 1)
        predictRingCorners(ctx, finders, triple);

    const int32_t r = qcregt00(ctx, finders, &triple, a, d01, d02, v, upsampled);
    if (upsampled == 0) {
        leaveWindow(ctx, finders, triple, window);
        if (r == 0) {
            for (auto &c : res.corners) {
                c[0] = fromHalf(c[0], window->left);
                c[1] = fromHalf(c[1], window->top);
            }
            ResultGeometry &g = ctx->toolbox.geometry;
            g.moduleSize /= 2;
            res.width /= 2;
            res.height /= 2;
            for (int32_t &sLen : g.sides)
                sLen /= 2;
        }
    } else if (r == 0 && (window->flags & 4) != 0) {
        for (auto &c : res.corners) {
            if ((window->flags & 2) != 0) {
                c[0] = fromHalf(c[0], window->left);
                c[1] = fromHalf(c[1], window->top);
            } else {
                c[0] = clamp32(int64_t{c[0]} + window->left);
                c[1] = clamp32(int64_t{c[1]} + window->top);
            }
        }
    }
    return r;
}
