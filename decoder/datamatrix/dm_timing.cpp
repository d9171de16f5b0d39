// Timing-side measurement of the multi-region sampler: the module edges
// along one alternating region side, found with an edge probe that is first
// slid sideways onto the best line, the edge list repaired where edges were
// missed or doubled, and the result given as module centres or as fractions
// of the side. The side's end points move onto the measured first and last
// module centres, which improves the corners of the regions sampled later.
#include <algorithm>

#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_sample.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"

namespace {

// Capacity of the repaired edge list (the measured list holds at most 100
// edges; up to 22 are put before it and a split run adds 6 more).
constexpr int kRepairCapacity = 128;
constexpr int kMaxRepairRuns = 99;
constexpr int kMaxLeadingPositions = 22;
// Half-width of the lateral search in pixels, at most (a module of 64 px).
constexpr int32_t kMaxLateralPixels = 32;
// A side end within this many pixels of the image border is pulled inside.
constexpr int32_t kBorderMargin = 3;

int32_t clampToInt32(int64_t v) {
    return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX));
}

// Unit direction and length (1/16 pixel) from one point to another.
struct SideLine {
    UnitVector dir;
    int32_t length16;
};

SideLine sideBetween(FixPoint from, FixPoint to) {
    SideLine s{{0, 0}, 0};
    s.length16 = fxmtgt01(&s.dir, from.x, from.y, to.x, to.y, 6);
    return s;
}

// A length in 1/1024 pixel to whole pixels, rounded (never negative).
int32_t wholePixels(int64_t length) {
    return length <= 0 ? 0 : clampToInt32((length + 512) / 1024);
}

// The weakest edge along the first half of the line, kept as the
// candidate's edge contrast for the probes that follow.
int32_t sideStrength(DecoderContext *ctx, FixPoint from, FixPoint to) {
    const int32_t s = dmsample2_estimateEdgeStrength(ctx, from.x, from.y, to.x, to.y, 50);
    ctx->toolbox.refEdgeStrength = s;
    return s;
}

// The context's probe along `dir` from `start`, `length` (1/1024 pixel)
// long, its threshold the edge strength over 1, or over 2 when the strength
// is above `smallLimit`.
void setSideProbe(DecoderContext *ctx, UnitVector dir, FixPoint start, int64_t length,
                  int32_t polarity, int32_t strength, int32_t smallLimit) {
    EdgeProbe &p = ctx->toolbox.probe;
    lctd2pb0(&p, dir.x, dir.y, wholePixels(length), polarity, strength <= smallLimit ? 1 : 2,
             strength);
    p.startX = start.x;
    p.startY = start.y;
}

// Edges of the context's probe into slot 0; the run count, or a negative
// result with the slot marked empty (a probe that left the image writes no
// edges, and the slot must not keep those of an earlier probe).
int32_t runSideProbe(DecoderContext *ctx) {
    const int32_t r = poeeEg01(ctx, &ctx->toolbox.probe, 0, 1);
    if (r < 0) {
        ctx->toolbox.slots[0].count = -1;
    }
    return r;
}

// Slides the probe sideways by whole pixels within half a pitch either way,
// keeps the offsets with the most runs and probes once more at the middle of
// the first and last of them. The final probe's run count; -1 when no offset
// gave a run (the probe start is then left where it was).
int32_t lateralSearch(DecoderContext *ctx, int32_t pitch) {
    EdgeProbe &p = ctx->toolbox.probe;
    const FixPoint base{p.startX, p.startY};
    const UnitVector normal{p.normalX, p.normalY};
    // Whole pixels strictly inside half a pitch: an offset of half a pitch
    // or more probes the boundary with the neighbouring module line, where
    // the two lines' edges mix and can outnumber the timing line's own.
    const int32_t h =
        std::min<int32_t>(std::max<int32_t>(pitch / 2 - 1, 0) / 1024, kMaxLateralPixels);
    int32_t best = 0;
    int32_t first = 0;
    int32_t last = 0;
    for (int32_t i = -h; i <= h; ++i) {
        const FixPoint at = dmMovedAlong(base, normal, int64_t{i} * 1024);
        p.startX = at.x;
        p.startY = at.y;
        const int32_t r = runSideProbe(ctx);
        if (r > best) {
            best = r;
            first = i;
            last = i;
        } else if (r == best && best > 0) {
            last = i;
        }
    }
    if (best <= 0) {
        p.startX = base.x;
        p.startY = base.y;
        ctx->toolbox.slots[0].count = -1;
        return -1;
    }
    const FixPoint at = dmMovedAlong(base, normal, (int64_t{first} + last) * 512);
    p.startX = at.x;
    p.startY = at.y;
    return runSideProbe(ctx);
}

// Twice the position of run k's centre, in tenths of a probe sample.
int64_t runCentreSum(const ProbeEdgeSlot &s, int32_t k) {
    return int64_t{s.edges[k]} + s.edges[k + 1];
}

// The centre of run k as an image point on the probe line.
FixPoint runCentre(const EdgeProbe &p, const ProbeEdgeSlot &s, int32_t k) {
    const FixPoint start{p.startX, p.startY};
    return dmMovedAlong(start, UnitVector{p.stepX, p.stepY}, runCentreSum(s, k) * 512 / 10);
}

// Fractions of the first n runs of the slot between the centres of run 0
// and run n - 1 (even when those coincide).
void fractionsOfRuns(int32_t *out, const ProbeEdgeSlot &s, int32_t n) {
    const int64_t first = runCentreSum(s, 0);
    const int64_t span = runCentreSum(s, n - 1) - first;
    if (span <= 0) {
        dmEvenFractions(out, n);
        return;
    }
    for (int32_t k = 0; k < n; ++k) {
        out[k] = clampToInt32((runCentreSum(s, k) - first) * 1024 / span);
    }
}

bool withinOnePitch(FixPoint a, FixPoint b, int32_t pitch) {
    return int64_t{fxmtgt04(a.x, a.y, b.x, b.y, 6)} * 64 <= pitch;
}

// A side end within the border margin is pulled back toward `toward`.
bool pullInside(DecoderContext *ctx, FixPoint *end, FixPoint toward) {
    if (lctd2ipo(ctx, end->x, end->y, kBorderMargin) == 0) {
        return false;
    }
    dsml2mei(ctx, end, toward.x, toward.y, nullptr, kBorderMargin);
    return true;
}

bool countUsable(int32_t n) {
    return n >= 2 && n <= DM_REGION_MAX_SIDE;
}

} // namespace

FixPoint dmMovedAlong(FixPoint p, UnitVector dir, int64_t distance) {
    FixPoint out{0, 0};
    lctd2gnp(&out, p.x, p.y, dir.x, dir.y, clampToInt32(distance));
    return out;
}

// The Q20 step accumulated from 512.
void dmEvenFractions(int32_t *out, int32_t n) {
    const int32_t step = (1 << 20) / (n - 1);
    int32_t acc = 512;
    for (int32_t k = 0; k < n; ++k) {
        out[k] = acc >> 10;
        acc += step;
    }
}

int32_t completeTimingEdges(ProbeEdgeSlot *slot, int32_t startX, int32_t startY, int32_t dirX,
                            int32_t dirY, int32_t pitch, int32_t n) {
    (void)startX;
    (void)startY;
    (void)dirX;
    (void)dirY;
    const int32_t r = slot->count;
    if (r > kMaxRepairRuns || r < 0 || n < 1 || n + 1 > kMaxRepairRuns + 1) {
        return -1;
    }
    const int32_t *e = slot->edges;
    const int32_t *w = slot->widths;

    // The step: the nominal module width, unless the measured runs (their
    // median) are less than twice as wide.
    const int32_t m = clampToInt32((int64_t{pitch} * 10 + 512) / 1024);
    int32_t d = m;
    int32_t smallest = 0;
    if (r >= 1) {
        int32_t sorted[kMaxRepairRuns];
        std::copy(w, w + r, sorted);
        std::sort(sorted, sorted + r);
        const int32_t median = sorted[r / 2];
        smallest = sorted[0];
        d = m < median - m ? m : median;
    }
    if (d <= 0) {
        return -1;
    }
    bool gap = false;
    for (int32_t k = 0; k < r; ++k) {
        if (w[k] > 2 * d) {
            gap = true;
        }
    }

    // Edges missed before the first one, put back in pairs so that the list
    // keeps starting with the same kind of edge.
    int32_t leading[kMaxLeadingPositions];
    int32_t nLeading = 0;
    if (e[0] > 2 * d) {
        for (int32_t k = 1;; k += 2) {
            leading[nLeading++] = e[0] - k * d;
            leading[nLeading++] = e[0] - (k + 1) * d;
            if (leading[nLeading - 1] <= 2 * d) {
                break;
            }
            if (nLeading >= kMaxLeadingPositions) {
                return -1;
            }
        }
    }

    if (!gap && r >= n) {
        slot->count = n;
        return 0;
    }

    int32_t pos[kRepairCapacity];
    int32_t count = 0;
    for (int32_t k = nLeading - 1; k >= 0; --k) {
        pos[count++] = leading[k];
    }
    if (!gap) {
        // The measured edges, up to a narrow run near the end (a stray edge
        // beyond the side).
        pos[count++] = e[0];
        for (int32_t i = 0; i < r && count < kRepairCapacity; ++i) {
            if (i >= r - 4 && w[i] < d / 2) {
                break;
            }
            pos[count++] = e[i + 1];
        }
    } else if (r > 0 && nLeading < n) {
        // Runs several steps wide hold missed edges: split them evenly.
        const int32_t quarter = (d + 2) / 4;
        for (int32_t i = 0; i < r; ++i) {
            const int32_t wi = w[i];
            const int32_t ei = e[i];
            if (wi < quarter || wi >= 8 * d) {
                return -1;
            }
            int32_t pieces = 1;
            if (wi >= 6 * d) {
                pieces = 7;
            } else if (wi >= 4 * d) {
                pieces = 5;
            } else if (wi >= 2 * d) {
                pieces = 3;
            }
            if (pieces == 3) {
                if (i == r - 1 && wi / 3 < smallest) {
                    pos[count++] = ei;
                    pos[count++] = ei + wi / 2;
                } else {
                    pos[count++] = ei;
                    pos[count++] = ei + wi / 3;
                    pos[count++] = ei + 2 * wi / 3;
                }
            } else {
                const int32_t step = wi / pieces;
                for (int32_t k = 0; k < pieces; ++k) {
                    pos[count++] = ei + k * step;
                }
            }
            if (count >= n) {
                break;
            }
        }
    }
    if (count > n + 1) {
        count = n + 1;
    }
    while (count < n + 1) {
        pos[count] = pos[count - 1] + d;
        ++count;
    }
    for (int32_t k = 0; k < count; ++k) {
        slot->edges[k] = pos[k];
        if (k > 0) {
            slot->widths[k - 1] = pos[k] - pos[k - 1];
        }
    }
    slot->count = n;
    return 1;
}

int32_t measureTimingCentres(DecoderContext *ctx, FixPoint *centresOut, FixPoint *A, FixPoint *B,
                             int32_t n, int32_t pitch, int32_t polarity) {
    if (!countUsable(n) || pitch <= 0) {
        return -1;
    }
    const SideLine s = sideBetween(*A, *B);
    const int32_t strength = sideStrength(ctx, *A, *B);
    const int64_t before = int64_t{pitch} * 3 / 2;
    setSideProbe(ctx, s.dir, dmMovedAlong(*A, s.dir, -before), before + int64_t{s.length16} * 64,
                 polarity, strength, 19);
    if (lateralSearch(ctx, pitch) < 1) {
        return -1;
    }
    const EdgeProbe &p = ctx->toolbox.probe;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (completeTimingEdges(&slot, p.startX, p.startY, p.stepX, p.stepY, pitch, n) < 0) {
        return -1;
    }
    for (int32_t k = 0; k < n; ++k) {
        centresOut[k] = runCentre(p, slot, k);
    }
    if (withinOnePitch(*A, centresOut[0], pitch)) {
        *A = centresOut[0];
    }
    if (withinOnePitch(*B, centresOut[n - 1], pitch)) {
        *B = centresOut[n - 1];
    }
    return 0;
}

int32_t measureTimingFractions(DecoderContext *ctx, int32_t *fractionsOut, FixPoint *A, FixPoint *B,
                               int32_t pre, int32_t post, int32_t n, int32_t pitch,
                               int32_t polarity) {
    // Even fractions divide by n - 1.
    if (!countUsable(n)) {
        return -1;
    }
    const SideLine s = sideBetween(*A, *B);
    *B = dmMovedAlong(*B, s.dir, post);
    const FixPoint start = dmMovedAlong(*A, s.dir, -int64_t{pre});
    int64_t length = int64_t{s.length16} * 64;
    if (pullInside(ctx, B, start)) {
        length = int64_t{fxmtgt04(start.x, start.y, B->x, B->y, 6)} * 64;
    }
    const int32_t strength = sideStrength(ctx, start, *B);
    setSideProbe(ctx, s.dir, start, length, polarity, strength, 20);
    if (lateralSearch(ctx, pitch) < 1) {
        return -1;
    }
    const EdgeProbe &p = ctx->toolbox.probe;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (completeTimingEdges(&slot, p.startX, p.startY, p.stepX, p.stepY, pitch, n) < 0) {
        dmEvenFractions(fractionsOut, n);
        return 0;
    }
    *A = runCentre(p, slot, 0);
    *B = runCentre(p, slot, n - 1);
    fractionsOfRuns(fractionsOut, slot, n);
    return 0;
}

int32_t refineTimingEnds(DecoderContext *ctx, FixPoint *A, FixPoint *B, int32_t n, int32_t pitch,
                         int32_t polarity) {
    if (!countUsable(n) || pitch <= 0) {
        return 0;
    }
    SideLine s = sideBetween(*A, *B);
    if (pullInside(ctx, B, *A)) {
        s = sideBetween(*A, *B);
    }
    const int32_t strength = sideStrength(ctx, *A, *B);
    const int64_t before = int64_t{pitch} * 3 / 2;
    setSideProbe(ctx, s.dir, dmMovedAlong(*A, s.dir, -before), int64_t{s.length16} * 64 + before,
                 polarity, strength, 20);
    if (lateralSearch(ctx, pitch) < 1) {
        return 0;
    }
    const EdgeProbe &p = ctx->toolbox.probe;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (completeTimingEdges(&slot, p.startX, p.startY, p.stepX, p.stepY, pitch, n) < 0 ||
        slot.count < 1) {
        return 0;
    }
    const FixPoint first = runCentre(p, slot, 0);
    const FixPoint last = runCentre(p, slot, n - 1);
    if (withinOnePitch(*A, first, pitch)) {
        *A = first;
    }
    if (withinOnePitch(*B, last, pitch)) {
        *B = last;
    }
    return 0;
}

int32_t measureTimingFractionsOnce(DecoderContext *ctx, int32_t *fractionsOut, int32_t ax,
                                   int32_t ay, FixPoint *B, int32_t pitch, int32_t n) {
    if (!countUsable(n)) {
        return -1;
    }
    const FixPoint A{ax, ay};
    SideLine s = sideBetween(A, *B);
    if (pullInside(ctx, B, A)) {
        s = sideBetween(A, *B);
    }
    const int32_t strength = sideStrength(ctx, A, *B);
    const int64_t before = int64_t{pitch} * 3 / 2;
    setSideProbe(ctx, s.dir, dmMovedAlong(A, s.dir, -before), int64_t{s.length16} * 64 + before,
                 dmContextPolarity(ctx), strength, 20);
    if (runSideProbe(ctx) < 1) {
        return -1;
    }
    const EdgeProbe &p = ctx->toolbox.probe;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (completeTimingEdges(&slot, p.startX, p.startY, p.stepX, p.stepY, pitch, n) < 0) {
        return -1;
    }
    *B = runCentre(p, slot, n - 1);
    fractionsOfRuns(fractionsOut, slot, n);
    return 0;
}

int32_t timingFractionsFromProbe(DecoderContext *ctx, int32_t *fractionsOut, FixPoint *A,
                                 FixPoint *B, int32_t pre, int32_t pitch, int32_t n) {
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (slot.count < 1 || n < 16 || n > DM_REGION_MAX_SIDE) {
        return -1;
    }
    const SideLine s = sideBetween(*A, *B);
    const FixPoint start = dmMovedAlong(*A, s.dir, -int64_t{pre});
    if (completeTimingEdges(&slot, start.x, start.y, s.dir.x, s.dir.y, pitch, n) < 0) {
        dmEvenFractions(fractionsOut, n);
        return 0;
    }
    // The centres lie on the line the caller's probe ran along.
    const EdgeProbe &p = ctx->toolbox.probe;
    *A = runCentre(p, slot, 0);
    *B = runCentre(p, slot, n - 1);
    fractionsOfRuns(fractionsOut, slot, n);
    return 0;
}

int32_t sampleRegionByFractions(DecoderContext *ctx, uint8_t *greyOut, FixPoint *pointsOut,
                                const DataRegionQuad *region, const int32_t *columnFractions,
                                const int32_t *rowFractions, int32_t columnSense,
                                int32_t rowSense) {
    const int32_t rows = region->rowsPerRegion;
    const int32_t columns = region->columnsPerRegion;
    const FixPoint *c = region->corner;
    // The rows are placed along the left side (c0 - c3) and the right side
    // (c1 - c2), from the top or from the bottom.
    const FixPoint leftFrom = rowSense > 0 ? c[0] : c[3];
    const FixPoint rightFrom = rowSense > 0 ? c[1] : c[2];
    const SideLine left = sideBetween(leftFrom, rowSense > 0 ? c[3] : c[0]);
    const SideLine right = sideBetween(rightFrom, rowSense > 0 ? c[2] : c[1]);
    const int64_t leftLength = int64_t{left.length16} * 64;
    const int64_t rightLength = int64_t{right.length16} * 64;
    for (int32_t i = 0; i < rows; ++i) {
        const int64_t f = rowFractions[rowSense > 0 ? i : rows - 1 - i];
        const FixPoint lp = dmMovedAlong(leftFrom, left.dir, (f * leftLength + 512) >> 10);
        const FixPoint rp = dmMovedAlong(rightFrom, right.dir, (f * rightLength + 512) >> 10);
        const FixPoint rowFrom = columnSense > 0 ? lp : rp;
        const SideLine row = sideBetween(rowFrom, columnSense > 0 ? rp : lp);
        const int64_t rowLength = int64_t{row.length16} * 64;
        for (int32_t j = 0; j < columns; ++j) {
            const int64_t g = columnFractions[columnSense > 0 ? j : columns - 1 - j];
            const FixPoint at = dmMovedAlong(rowFrom, row.dir, (g * rowLength + 512) >> 10);
            pointsOut[i * columns + j] = at;
            greyOut[i * columns + j] = static_cast<uint8_t>(dsmlgcv0(ctx, at.x, at.y, 1));
        }
        if (uiiytp00(ctx)) {
            return 999;
        }
    }
    return rows * columns;
}
