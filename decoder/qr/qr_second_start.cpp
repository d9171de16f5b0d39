// The start of the one-finder QR grid: the corner of the finder that faces
// the symbol, the two timing lines that leave it, which finder of the
// symbol it is, the version information when it can be seen, the two
// alignment intervals and the first grid entries.
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "qr/qr_sample.h"
#include "qr/qr_second_internal.h"
#include "qr/qr_version.h"

namespace {

// Stop request, kept apart from -1 so that a caller can tell an abandoned search from a failed
// one. Functions here hand it up unchanged as soon as they see it.
constexpr int32_t kStop = 999;

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

// a + (b - a) * num / den
FixPoint between(FixPoint a, FixPoint b, int64_t num, int64_t den) {
    return FixPoint{clamp32(a.x + (int64_t{b.x} - a.x) * num / den),
                    clamp32(a.y + (int64_t{b.y} - a.y) * num / den)};
}

FixPoint plus(FixPoint a, int64_t dx, int64_t dy) {
    return FixPoint{clamp32(a.x + dx), clamp32(a.y + dy)};
}

AlignmentEntry &entryAt(AlignmentGrid *g, int32_t r, int32_t c) {
    return g->entry[r * QR_ALIGN_STRIDE + c];
}

// Row r counts steps along axis 1 and column c steps along axis 0, both from the finder's inner
// corner at (0, 0).
void setEntry(AlignmentGrid *g, int32_t r, int32_t c, FixPoint p, int32_t found) {
    entryAt(g, r, c) = AlignmentEntry{p.x, p.y, found};
}

FixPoint pointAt(AlignmentGrid *g, int32_t r, int32_t c) {
    const AlignmentEntry &e = entryAt(g, r, c);
    return FixPoint{e.x, e.y};
}

// The corner choice shared by both variants: rays outwards from the
// corners, and when none meets an edge, the darkness beside the sides.
// side[k] is the side point on the side from corner k to corner k + 1.
int32_t chooseInnerCorner(DecoderContext *ctx, const FixPoint corners[4], const FixPoint side[4],
                          FixPoint centre) {
    QrFinderCandidate &cand = ctx->qr.finder;
    QrSecondLocatorState &st = ctx->qr.second;
    const int32_t a = locateqr2_estMinEdgeStrength(ctx, side[0], side[2], 100);
    const int32_t b = locateqr2_estMinEdgeStrength(ctx, side[1], side[3], 100);
    // Half the mean of the two strengths across the finder, but at least 8: 60 and 40 give 25,
    // while 10 and 12 give 5 and are raised to 8.
    st.edgeContrast = (a + b) / 4 > 8 ? (a + b) / 4 : 8;
    const int32_t polarity = cand.polarity;
    // sumEdgeStrengthAlong takes the polarity from the shared finder candidate, so it is inverted
    // there for the rays. Each way out of this function has to put the old value back.
    cand.polarity = -polarity;
    int32_t result = -1;
    int32_t best = 0;
    for (int32_t k = 0; k < 4; ++k) {
        // The ray is twice as long as the distance from centre to corner. With corners three
        // modules from the centre on both axes, it ends six modules further out on each.
        const FixPoint far = plus(corners[k], 2 * (int64_t{corners[k].x} - centre.x),
                                  2 * (int64_t{corners[k].y} - centre.y));
        const int32_t score = sumEdgeStrengthAlong(ctx, corners[k], far);
        if (k == 0) {
            best = score;
            result = score >= 1 ? 0 : -1;
        } else if (score > best) {
            best = score;
            result = k;
        }
    }
    if (result == -1) {
        int32_t mean[4];
        // Each strip covers the middle two thirds of a side, clear of its corners, and reaches
        // outwards by twice the distance from centre to side point.
        for (int32_t k = 0; k < 4; ++k) {
            const FixPoint c0 = corners[k], c1 = corners[(k + 1) & 3];
            const FixPoint from = between(c0, c1, 1, 6), to = between(c0, c1, 5, 6);
            const FixPoint out = plus(from, 2 * (int64_t{side[k].x} - centre.x),
                                      2 * (int64_t{side[k].y} - centre.y));
            mean[k] = meanSharpenedGreyInQuad(ctx, from, to, out);
            if (mean[k] < 0) {
                cand.polarity = polarity;
                return -1;
            }
        }
        int32_t lowest = 10000;
        for (int32_t k = 0; k < 4; ++k) {
            // Corner k lies between side k - 1 and side k, so the pair with the lowest sum faces
            // the symbol. Means of 90, 200, 210 and 80 give 170 for corner 0, the lowest, and
            // corner 0 is taken.
            const int32_t sum = mean[(k + 3) & 3] + mean[k];
            if (sum < lowest) {
                lowest = sum;
                result = k;
            }
        }
    }
    cand.polarity = polarity;
    return result;
}

// The side point of a fitted record that lies on each side of its corner
// quadrilateral (the road may have relabelled the record's side points).
void sidePointsOnSides(FixPoint out[4], const FixPoint corners[4], const FixPoint side[4]) {
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint mid = between(corners[k], corners[(k + 1) & 3], 1, 2);
        int64_t bestD = -1;
        for (int32_t j = 0; j < 4; ++j) {
            const int64_t d = qrPointDistance(mid, side[j]);
            if (bestD < 0 || d < bestD) {
                bestD = d;
                out[k] = side[j];
            }
        }
    }
}

// Steps 3.1 to 3.5 of the start for axis j: the timing line swept from O
// towards O + 30 module widths; returns its count of module-wide elements
// (0 none, -1 too short a line, 999 stop) and turns the axis onto the best
// aim.
int32_t sweepTimingLine(DecoderContext *ctx, UnitVector *axis, FixPoint O, int32_t width,
                        int32_t across) {
    FixPoint F{};
    lctd2gnp(&F, O.x, O.y, axis->x, axis->y, clamp32(30 * int64_t{width}));
    lctq2mpi(ctx, &F, O, *axis, 4);
    // Measured anew because lctq2mpi is given F to change. Less than half of the intended 30
    // modules is too little for a count that can be compared with the other axis.
    const int64_t len = qrPointDistance(O, F);
    if (len < 15 * int64_t{width})
        return -1;
    const int32_t numerator = locateqr2_estMinEdgeStrength(ctx, O, F, 50);
    // Two module widths in whole pixels, rounded: across = 5120, which is 5 pixels, gives L = 10
    // and so 21 aims from -10 to 10.
    const int32_t L = clamp32((2 * int64_t{across} + 512) / 1024);
    const UnitVector normal{-axis->y, axis->x};
    EdgeProbe &probe = ctx->toolbox.probe;
    int32_t bestCount = 0, firstAt = 0, lastAt = 0;
    for (int32_t i = -L; i <= L; ++i) {
        const FixPoint aim = plus(F, int64_t{i} * normal.x, int64_t{i} * normal.y);
        UnitVector d{0, 0};
        const int64_t dl = qrUnitBetween(&d, O, aim);
        if (dl < 2048)
            continue;
        locateqr2_presetProbe(&probe, d, O, clamp32(dl / 1024), ctx->qr.finder.polarity, numerator);
        if (poeeEg01(ctx, &probe, 0, 1) < 0)
            continue;
        const int32_t count = lctq2ccc(ctx, 0, ctx->qr.finder.moduleWidth);
        if (count > bestCount) {
            bestCount = count;
            firstAt = lastAt = i;
        } else if (count == bestCount && count > 0) {
            // Remembers the last aim that equals the best count, so that the final direction goes
            // through the middle of the equal aims and not along the first one, at their edge.
            lastAt = i;
        }
    }
    if (bestCount > 0) {
        // With firstAt = 2 and lastAt = 6 this is 8 * 512 = 4096, an offset of 4 pixels along the
        // normal.
        const int64_t mid = (int64_t{firstAt} + lastAt) * 512; // pixels to 1/1024, halved
        const FixPoint aim = plus(F, mid * normal.x / 1024, mid * normal.y / 1024);
        UnitVector d{0, 0};
        if (qrUnitBetween(&d, O, aim) > 0)
            *axis = d;
    }
    return bestCount;
}

// The version information block beside a top-right or bottom-left finder,
// read from the module centres of the first timing walk: 18 bits, the first
// sample the most significant. 0 read, 999 stop.
int32_t readVersionBlock(DecoderContext *ctx, uint32_t *word, const QrGridAxes &ax) {
    const QrSecondLocatorState &st = ctx->qr.second;
    *word = 0;
    if (st.moduleCount < 5)
        return -1;
    uint8_t grey[18];
    for (int32_t r = 1; r <= 6; ++r) {
        // Axis 1 points into the symbol from the inner corner, so the negative distance steps back
        // over the six rows beside the finder, nearest row first.
        const int64_t back = -int64_t{r} * ax.width[1];
        for (int32_t j = 0; j < 3; ++j) {
            const FixPoint p = st.modules[2 + j];
            FixPoint q{};
            lctd2gnp(&q, p.x, p.y, ax.axis[1].x, ax.axis[1].y, clamp32(back));
            // Row by row, three samples each: r = 2, j = 1 lands in grey[4] and ends up as bit 13
            // of the word.
            grey[3 * (r - 1) + j] = static_cast<uint8_t>(qaingc00(ctx, q.x, q.y));
        }
    }
    if (uiiytp00(ctx))
        return kStop;
    int32_t threshold = 0;
    uildbn00(grey, &threshold, 18);
    // The shift relies on uildbn00 having turned each grey value into 0 or 1 in place.
    for (int32_t k = 0; k < 18; ++k)
        *word = (*word << 1) | grey[k];
    return 0;
}

// The other axis and its width travel with axis j, so a search along either direction has both
// module sizes. W is an interval in modules.
QrAxisSearch searchAlong(const QrGridAxes &ax, int32_t j, int32_t W) {
    return QrAxisSearch{ax.axis[j], ax.axis[1 - j], W, ax.width[j], ax.width[1 - j]};
}

// The far finder beyond a grid entry along axis j: its inner corner into
// entry (r, c), found. 1 found, 0 none, -1 no inner corner.
int32_t finderEntry(DecoderContext *ctx, AlignmentGrid *grid, QrFinderRecord *slot, FixPoint from,
                    const QrGridAxes &ax, int32_t j, int32_t side, int32_t W, int32_t r,
                    int32_t c) {
    if (findFinderBeyondTiming(ctx, slot, from, ax.axis[j], ax.axis[1 - j], side, W, ax.width[j],
                               ax.width[1 - j]) != 1)
        return 0;
    FixPoint corner{};
    if (innerCornerFromSidePoints(ctx, &corner, slot) < 0)
        return -1;
    setEntry(grid, r, c, corner, 1);
    return 1;
}

} // namespace

// Needs edgeContrast and the polarity set beforehand, and overwrites the shared probe and slot 0.
// Absolute derivatives are summed so that rising and falling edges do not cancel. A ray under 3
// pixels or without an element scores 0.
int32_t sumEdgeStrengthAlong(DecoderContext *ctx, FixPoint from, FixPoint to) {
    UnitVector u{0, 0};
    const int64_t d = qrUnitBetween(&u, from, to);
    const int32_t length = clamp32(d / 1024);
    if (length < 3)
        return 0;
    EdgeProbe &probe = ctx->toolbox.probe;
    locateqr2_presetProbe(&probe, u, from, length, ctx->qr.finder.polarity,
                          ctx->qr.second.edgeContrast);
    const int32_t n = poeeEg01(ctx, &probe, 0, 1);
    if (n < 1)
        return 0;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t *der = ctx->linear.profile.derivative;
    int64_t sum = 0;
    for (int32_t k = 0; k <= n && k < kSlotMaxEdges; ++k) {
        // Edge positions are in tenths of a pixel and are rounded to a profile index: 47 becomes
        // 5. The clamp keeps an edge at either end inside the profile.
        int32_t at = (s.edges[k] + 5) / 10;
        at = at < 0 ? 0 : (at > length - 1 ? length - 1 : at);
        sum += absv(der[at]);
    }
    return clamp32(sum);
}

// Walks the parallelogram spanned by the two sides from origin in steps of one pixel along each. A
// side under 5 pixels gives -1, which makes chooseInnerCorner give up.
int32_t meanSharpenedGreyInQuad(DecoderContext *ctx, FixPoint origin, FixPoint endA,
                                FixPoint endB) {
    UnitVector ua{0, 0}, ub{0, 0};
    const int64_t la = qrUnitBetween(&ua, origin, endA) / 1024;
    const int64_t lb = qrUnitBetween(&ub, origin, endB) / 1024;
    if (la < 5 || lb < 5)
        return -1;
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t width = img.width, height = img.height;
    int64_t sum = 0;
    for (int64_t i = 0; i < lb; ++i) {
        for (int64_t j = 1; j <= la; ++j) {
            const int32_t x = fixRound(clamp32(origin.x + i * ub.x + j * ua.x));
            const int32_t y = fixRound(clamp32(origin.y + i * ub.y + j * ua.y));
            // Keeps the outermost ring of pixels out of the sampling.
            if (x < 1 || y < 1 || x > width - 2 || y > height - 2)
                continue;
            const int32_t g = uiiygH00(ctx, x, y);
            sum += g == 0 ? 1 : g;
        }
    }
    return clamp32(sum / (la * lb));
}

// Copies all four corners out, not just the chosen one, because the caller derives both axes from
// the neighbours of the inner corner.
int32_t findInnerCornerIndex(DecoderContext *ctx, FixPoint corners[4],
                             const QrFinderRecord *record) {
    for (int32_t k = 0; k < 4; ++k)
        corners[k] = record->corner[k];
    FixPoint side[4];
    sidePointsOnSides(side, corners, record->side);
    return chooseInnerCorner(ctx, corners, side, record->centre);
}

// Rebuilds the corners from side points alone, for finders met beyond the grid. Each side is the
// line through its own point, parallel to the line joining the points of the two neighbouring
// sides. *out is written only when a corner is chosen.
int32_t innerCornerFromSidePoints(DecoderContext *ctx, FixPoint *out,
                                  const QrFinderRecord *record) {
    const FixPoint *P = record->side;
    FixLine l1{}, l2{};
    if (fxmtln00(&l1, P[0].x, P[0].y, P[2].x, P[2].y) != 0 ||
        fxmtln00(&l2, P[1].x, P[1].y, P[3].x, P[3].y) != 0)
        return -1;
    FixLine s[4];
    fxmtgt05(&s[0], &l2, P[0].x, P[0].y);
    fxmtgt05(&s[2], &l2, P[2].x, P[2].y);
    fxmtgt05(&s[1], &l1, P[1].x, P[1].y);
    fxmtgt05(&s[3], &l1, P[3].x, P[3].y);
    FixPoint corners[4];
    // Corner k is where sides k - 1 and k meet, the numbering chooseInnerCorner expects. Side
    // points (3,0), (6,3), (3,6), (0,3) give corners (0,0), (6,0), (6,6), (0,6).
    if (fxmtpi00(&corners[0], s[0], s[3]) != 0 || fxmtpi00(&corners[1], s[0], s[1]) != 0 ||
        fxmtpi00(&corners[2], s[2], s[1]) != 0 || fxmtpi00(&corners[3], s[2], s[3]) != 0)
        return -1;
    const int32_t k = chooseInnerCorner(ctx, corners, P, record->centre);
    if (k >= 0)
        *out = corners[k];
    return k;
}

// Returns 0 when the whole 3 x 3 grid and its version are settled here, 1 when entries (0,0),
// (0,1), (1,0) and (1,1) and the interval pair are set, -1 on failure and 999 on stop. The order
// matters: the corner gives axes and widths, the sweeps refine the axes and count timing elements,
// the counts name the finder, and that decides how the intervals are found.
int32_t startQrGridFromFinder(DecoderContext *ctx, AlignmentGrid *grid, QrGridAxes *axes,
                              QrFinderRecord finders[4]) {
    QrGridAxes &ax = *axes;
    ax.version = 0;
    ax.distance = 0;
    FixPoint corners[4];
    const int32_t k = findInnerCornerIndex(ctx, corners, &finders[0]);
    if (k < 0)
        return -1;
    const FixPoint O = corners[k];
    const FixPoint next = corners[(k + 1) & 3], prev = corners[(k + 3) & 3];
    // Each axis runs along a finder side towards O and so continues past it into the symbol. Six
    // modules separate neighbouring corners, so a side of 30720 gives a width of 5120, or 5
    // pixels; the check below keeps widths from becoming 0.
    const int64_t s0 = qrUnitBetween(&ax.axis[0], next, O);
    const int64_t s1 = qrUnitBetween(&ax.axis[1], prev, O);
    if (s0 < 6 || s1 < 6)
        return -1;
    ax.width[0] = clamp32(s0 / 6);
    ax.width[1] = clamp32(s1 / 6);

    for (int32_t j = 0; j < 2; ++j) {
        const int32_t c = sweepTimingLine(ctx, &ax.axis[j], O, ax.width[j], ax.width[1 - j]);
        if (c < 0)
            return -1;
        ax.timingCount[j] = c;
        if (uiiytp00(ctx))
            return kStop;
    }
    if (ax.timingCount[0] <= 0 || ax.timingCount[1] <= 0)
        return -1;
    auto swapAxes = [&]() {
        const UnitVector a = ax.axis[0];
        ax.axis[0] = ax.axis[1];
        ax.axis[1] = a;
        const int32_t w = ax.width[0];
        ax.width[0] = ax.width[1];
        ax.width[1] = w;
        const int32_t t = ax.timingCount[0];
        ax.timingCount[0] = ax.timingCount[1];
        ax.timingCount[1] = t;
    };
    // From here on axis 0 is the one with more timing elements, which the ratio below and the
    // first walk depend on.
    if (ax.timingCount[1] > ax.timingCount[0])
        swapAxes();
    auto turn = [&]() {
        const int32_t d =
            lctd2evr(ax.axis[1].x, ax.axis[1].y) - lctd2evr(ax.axis[0].x, ax.axis[0].y);
        // Brings the difference into 0 to 359, since the remainder of a negative number is
        // negative in C++: -270 becomes 90.
        return ((d % 360) + 360) % 360;
    };
    int32_t d = turn();
    // Only the top-left finder has timing lines on both axes, so similar counts identify it: 20
    // against 25 gives 819 and passes, 19 against 25 gives 778 and does not. Otherwise the turn
    // from axis 0 to axis 1 separates bottom-left, near 90 degrees, from top-right, near 270.
    if (int64_t{ax.timingCount[1]} * 1024 / ax.timingCount[0] > 800)
        ax.position = QR_FINDER_TOP_LEFT;
    else
        ax.position = d <= 113 ? QR_FINDER_BOTTOM_LEFT : QR_FINDER_TOP_RIGHT;
    setEntry(grid, 0, 0, O, 1);
    // Both axes carry timing here, so the counts say nothing about which is which. The swap fixes
    // the handedness, so the grid is not mirrored.
    if (ax.position == QR_FINDER_TOP_LEFT && d > 180) {
        swapAxes();
        d = turn();
    }

    // The first walk along the stronger timing line.
    FixPoint p{};
    int32_t i1 = 0;
    // No interval is known yet, so 28 is passed, the widest spacing of alignment patterns in QR.
    // The walk leaves the real one in i1, which later searches use.
    int32_t r = walkTimingToAlignment(ctx, &p, &i1, searchAlong(ax, 0, 28), O);
    if (r == kStop)
        return kStop;
    if (r != 1)
        return -1;
    setEntry(grid, 0, 1, p, 1);

    if (ax.position == QR_FINDER_TOP_LEFT) {
        int32_t index = 0;
        r = walkTimingToAlignment(ctx, &p, &index, searchAlong(ax, 1, i1), O);
        if (r == kStop)
            return kStop;
        if (r != 1)
            return -1;
        setEntry(grid, 1, 0, p, 1);
        // A second step past the first pattern gives the regular interval, which may differ from
        // the first. If axis 1 shows none, axis 0 is tried from (0, 1) before the symbol is taken
        // to have one interval per axis.
        r = walkTimingToAlignment(ctx, &p, &index, searchAlong(ax, 1, i1), pointAt(grid, 1, 0));
        if (r == kStop)
            return kStop;
        if (r != 1) {
            r = walkTimingToAlignment(ctx, &p, &index, searchAlong(ax, 0, i1), pointAt(grid, 0, 1));
            if (r == kStop)
                return kStop;
        }
        if (r == 1) {
            ax.pair = QrIntervalPair{i1, index};
        } else {
            // One interval per axis (versions 7 to 13): the 3 x 3 grid here.
            ax.pair = QrIntervalPair{i1, i1};
            QrRingFlags flags{};
            r = findAlignmentAlongAxis(ctx, &p, pointAt(grid, 1, 0), searchAlong(ax, 0, i1));
            if (r == kStop)
                return kStop;
            if (r != 1)
                return -1;
            setEntry(grid, 1, 1, p, 1);
            // With a single inner pattern per axis, the next thing on the timing line is the far
            // finder, and its inner corner serves as the grid entry.
            r = finderEntry(ctx, grid, &finders[1], pointAt(grid, 0, 1), ax, 0, 1, i1, 0, 2);
            if (r < 0)
                return -1;
            flags.column[0] = static_cast<uint8_t>(r);
            r = findAlignmentAlongAxis(ctx, &p, pointAt(grid, 1, 1), searchAlong(ax, 0, i1));
            if (r == kStop)
                return kStop;
            if (r == 1)
                setEntry(grid, 1, 2, p, 1);
            flags.column[1] = static_cast<uint8_t>(r);
            r = finderEntry(ctx, grid, &finders[2], pointAt(grid, 1, 0), ax, 1, 1, i1, 2, 0);
            if (r < 0)
                return -1;
            flags.row[0] = static_cast<uint8_t>(r);
            r = findAlignmentAlongAxis(ctx, &p, pointAt(grid, 1, 1), searchAlong(ax, 1, i1));
            if (r == kStop)
                return kStop;
            if (r == 1)
                setEntry(grid, 2, 1, p, 1);
            flags.row[1] = static_cast<uint8_t>(r);
            // Entry (2, 2) is searched from (2, 1), so it is tried only when that entry was really
            // found; otherwise diagonal stays 0 and the entry is left to fillMissingGridEntries.
            if (flags.row[1] == 1) {
                r = findAlignmentAlongAxis(ctx, &p, pointAt(grid, 2, 1), searchAlong(ax, 0, i1));
                if (r == kStop)
                    return kStop;
                if (r == 1)
                    setEntry(grid, 2, 2, p, 1);
                flags.diagonal = static_cast<uint8_t>(r);
            }
            if (!flags.column[0] || !flags.column[1] || !flags.row[0] || !flags.row[1] ||
                !flags.diagonal)
                fillMissingGridEntries(ctx, grid, flags, 1, QR_FINDER_TOP_LEFT, ax.pair, 2);
            return versionFromAlignmentSpacing(&ax.version, 2, ax.pair) == 0 ? 0 : -1;
        }
    } else {
        // Axis 1 has no timing line at these two finders, so the alignment pattern is searched for
        // directly instead of walking modules.
        r = findAlignmentAlongAxis(ctx, &p, O, searchAlong(ax, 1, i1));
        if (r == kStop)
            return kStop;
        if (r != 1)
            return -1;
        setEntry(grid, 1, 0, p, 1);
        uint32_t word = 0;
        const int32_t read = readVersionBlock(ctx, &word, ax);
        if (read == kStop)
            return kStop;
        int32_t version = 0;
        // Only distance 0, an exact match, lets the version word decide the intervals. The 18 for
        // an unread block is simply nonzero and leads to the measured intervals.
        ax.distance = read == 0 ? qsmlcv00(&version, word) : 18;
        ax.version = read == 0 ? version : 0;
        if (ax.distance == 0) {
            ax.pair = qrAlignmentIntervals(version);
        } else {
            // Distance over module width, rounded, then raised to an even number, as QR alignment
            // spacings are even: 87000 at width 5120 gives 17, then 18.
            int64_t first =
                ax.width[1] > 0
                    ? (qrPointDistance(O, pointAt(grid, 1, 0)) + ax.width[1] / 2) / ax.width[1]
                    : 0;
            first += first & 1;
            // In QR the first interval exceeds the regular one only in version 32, with 28 against
            // 26. For any other i1 a larger value is a measuring error: 26 against 24 becomes 24.
            if (i1 != 26 && first > i1)
                first -= 2;
            ax.pair = QrIntervalPair{clamp32(first), i1};
        }
    }

    // Entry (1, 1) along axis 0 from entry (1, 0).
    const int32_t W = ax.position == QR_FINDER_TOP_LEFT ? ax.pair.first : ax.pair.regular;
    r = findAlignmentAlongAxis(ctx, &p, pointAt(grid, 1, 0), searchAlong(ax, 0, W));
    if (r == kStop)
        return kStop;
    if (r != 1)
        return -1;
    setEntry(grid, 1, 1, p, 1);
    return 1;
}
