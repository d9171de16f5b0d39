// Closing the Data Matrix quad from its L corner: the far end of the second
// solid side, the timing side that starts there, the two border fits that
// close the quad, and a square built from the timing period when no end can
// be found; also the rectangle path for long segments of small modules.
#include <algorithm>

#include "datamatrix/dm_locate.h"
#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "frame/geometry.h"
#include "frame/module_matrix.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

// Angle limits as |dot| of two Q10 directions (Q20).
constexpr int64_t kCos4 = 1046021;  // within 4 degrees of parallel (dot above)
// The dot of two unit directions is the cosine of the angle between them, which near 90 degrees
// equals the sine of the deviation. Sin 5 degrees times 2^20 is about 91389, so a dot above this
// limit is further than 5 degrees from perpendicular, and one below a kPerp limit is nearer than
// that limit.
constexpr int64_t kOff5 = 91389;    // more than 5 degrees from perpendicular
constexpr int64_t kOff4 = 73144;    // more than 4 degrees from perpendicular
constexpr int64_t kPerp3 = 54878;   // perpendicular within 3 degrees
constexpr int64_t kPerp2 = 35695;   // perpendicular within 2 degrees
constexpr int64_t kSquare1 = 18300; // perpendicular within 1 degree

int64_t lineDot(const FixLine &a, const FixLine &b) {
    return dmAbsDot(a.dirX, a.dirY, b.dirX, b.dirY);
}

bool stopped(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

int32_t contrast(const DecoderContext *ctx) {
    return ctx->toolbox.refEdgeStrength;
}

// The weaker of the two strengths sets the later thresholds, so the less distinct part of the side
// can still pass them.
int32_t thinner(const SideTrace &t) {
    return t.strength[0] < t.strength[1] ? t.strength[0] : t.strength[1];
}

// Far-end positions of the second solid side whose trace was already
// rejected in this completion. Each round of the end search probes further
// out and finds the near edges again; their traces run on the same probes
// and give the same answer, so they are not traced twice. A trace reads the
// module estimate, the current image and the grading symbology besides its
// probes; a closing attempt may change them, and then the list is dropped.
struct RejectedEnds {
    // A full list only costs time: positions beyond the capacity are not remembered and are simply
    // traced again.
    static constexpr int32_t kCapacity = 64;
    FixPoint at[kCapacity];
    int32_t count = 0;
    int32_t moduleEstimate = 0;
    const uint8_t *pixels = nullptr;
    uint32_t symbology = 0;

    // Drops the list when what the traces read has changed since.
    void sync(const DecoderContext *ctx) {
        // The initial values count as a stale state, so the first call normally just adopts the
        // current ones. Call this before each contains(), because a closing attempt in between may
        // have changed what the traces read.
        const int32_t m = ctx->linear.moduleEstimate;
        const uint8_t *px = tbxCurrentImage(ctx).pixels;
        const uint32_t sym = tbxResultSymbology(ctx);
        if (m != moduleEstimate || px != pixels || sym != symbology) {
            count = 0;
            moduleEstimate = m;
            pixels = px;
            symbology = sym;
        }
    }
    bool contains(FixPoint f) const {
        // The comparison is exact. A position that comes out even one unit different in a longer
        // search is treated as new and traced.
        for (int32_t i = 0; i < count; ++i)
            if (at[i].x == f.x && at[i].y == f.y)
                return true;
        return false;
    }
    void add(FixPoint f) {
        if (count < kCapacity)
            at[count++] = f;
    }
};

// Border probe for a fit across a side: direction, normal, band, length.
void aimBorder(EdgeProbe *p, int32_t dx, int32_t dy, int32_t nx, int32_t ny, int32_t band,
               int32_t length, int32_t m) {
    // The ratio fields are left alone, so a threshold set before the call stays in force and
    // callers may set one before or after it. The span is a third of a module but at least one
    // pixel: m = 10 gives 3, m = 2 gives 1.
    p->stepX = dx;
    p->stepY = dy;
    p->normalX = nx;
    p->normalY = ny;
    p->halfWidth = band;
    p->length = length;
    p->span = m / 3 < 1 ? 1 : m / 3;
}

// The end search along a side: the timing probe from beyond the expected far
// end back towards the corner, darkening edges only (slot 2). Shortened
// while it leaves the image.
struct EndSearch {
    int32_t length; // probe length in pixels
    int32_t result; // poeeEg01's result
    bool shortened;
};

EndSearch searchEnd(DecoderContext *ctx, EdgeProbe *probe, FixPoint corner, int32_t dx, int32_t dy,
                    int32_t length, int32_t shrink, int32_t tries, int32_t s) {
    // The probe starts e.length pixels out from the corner and steps back, so its edge positions
    // count from the far start. Callers get the distance from the corner as length minus position
    // and must use the length returned here, not the one they passed in.
    EndSearch e{length, kProbeOutside, false};
    probe->stepX = -dx;
    probe->stepY = -dy;
    for (int32_t t = 0;; ++t) {
        probe->length = e.length;
        const FixPoint at = dmMove(corner, dx, dy, e.length);
        e.result = probeAlongSide(ctx, probe, at, s, 8, 2);
        // With tries = 0 there is exactly one probe and no shortening. Otherwise up to tries + 1
        // probes run, and the length never drops to zero or below. If all of them leave the image,
        // the result stays kProbeOutside.
        if (e.result != kProbeOutside || t >= tries || e.length - shrink <= 0)
            break;
        e.length -= shrink;
        e.shortened = true;
    }
    return e;
}

} // namespace

// The count lives in the context and adds up over calls. With a nonzero threshold level every
// fourth failure, otherwise every twentieth, copies the rounded corners into the result, calls
// uiiyeQ00 and starts counting again.
void dmCountFailedClosing(DecoderContext *ctx, const SymbolQuad *quad) {
    int32_t &count = ctx->dm.quadFailureCount;
    ++count;
    const int32_t limit = ctx->settings.edgeThresholdLevel != 0 ? 4 : 20;
    if (count < limit)
        return;
    count = 0;
    DecodeResult &r = ctx->result;
    for (int k = 0; k < 4; ++k) {
        r.corners[k][0] = fixRound(quad->corner[k].x);
        r.corners[k][1] = fixRound(quad->corner[k].y);
    }
    uiiyeQ00(ctx, 1);
}

// The result is the index of the last edge, not a count, so 0 yields one position. The output
// needs room for kSlotMaxEdges + 1 entries because the appended one comes on top. Positions are in
// tenths of a pixel.
int32_t dmEndPositions(int32_t *out, const ProbeEdgeSlot &slot, int32_t result, bool append,
                       int32_t appended) {
    int32_t count = 0;
    if (result == kProbeOutside || result == kProbeTooLong)
        return 0;
    // A negative result other than the two handled above copies no edges, yet the appended
    // position is still delivered.
    for (int32_t i = 0; i <= result && i < kSlotMaxEdges; ++i)
        out[count++] = slot.edges[i];
    if (append)
        out[count++] = appended;
    return count;
}

bool dmRejectDoubtfulTen(DecoderContext *ctx) {
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    if (mm.rows != 10 || mm.columns != 10 || ctx->result.auxWord1 != 2)
        return false;
    // A 10 x 10 read with two corrections must have a nearly square outline.
    const int32_t *s = ctx->toolbox.geometry.sides;
    auto agree = [](int64_t a, int64_t b) {
        const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
        // Two sides agree when the longer is less than 1.2 times the shorter: 59 against 50 passes
        // (5900 < 6000), 60 against 50 does not. Two zero lengths do not agree either.
        return 100 * hi < 120 * lo;
    };
    if (agree(s[0], s[2]) && agree(s[1], s[3]))
        return false;
    // Not delivered: the result is cleared before the search goes on.
    uiiyrf00(ctx);
    return true;
}

// Estimates a side from the alternating widths of a timing pattern. Two neighbouring widths form
// one period, which is two modules, and the side is made a whole number of periods. Widths and the
// returned side are in tenths of a pixel, length is in pixels; 0 means no estimate.
int32_t dmFallbackSide(const int32_t *widths, int32_t count, int32_t length,
                       int32_t *moduleTenths) {
    *moduleTenths = 0;
    const int32_t pairs = (count > kSlotMaxEdges - 1 ? kSlotMaxEdges - 1 : count) / 2;
    if (pairs < 1)
        return 0;
    int32_t periods[kSlotMaxEdges / 2];
    for (int32_t i = 0; i < pairs; ++i)
        periods[i] = widths[2 * i] + widths[2 * i + 1];
    std::sort(periods, periods + pairs);
    // There are about count / 2 periods, so index count / 4 is near the middle of the sorted list
    // and a few merged or split widths do not shift it. The clamp is needed because count itself
    // is not limited to the slot size.
    const int32_t med = periods[count / 4 < pairs ? count / 4 : pairs - 1];
    if (med <= 0)
        return 0;
    // Rounds to the nearest number of periods. For length 100 and a period of 48 tenths, N = (1000
    // + 24) / 48 = 21, so the side becomes 1008 tenths and the module 24 tenths.
    const int32_t N = (10 * length + med / 2) / med;
    *moduleTenths = med / 2;
    return med * N;
}

// Builds up to two candidate lines for each of the two open sides, intersects every pairing with
// the known sides and hands each quad to finishDataMatrixQuad. Success, a stop and -8 are passed
// on at once; any other outcome ends as -1 after the last pairing.
int32_t closeQuadFromFarSides(DecoderContext *ctx, FixPoint k1, FixPoint dashEnd, FixPoint far,
                              const FixLine *segment, const FixLine *solidSide,
                              const FixLine *farSide, const FixLine *dashSide,
                              EdgeProbe *countProbe, int32_t sideLength, int32_t remaining,
                              int32_t threshold, int32_t denominator, int32_t orientation) {
    const int32_t m = ctx->linear.moduleEstimate;
    const int32_t o = orientation;
    EdgeProbe border{};
    // Threshold and denominator are set once here. aimBorder does not touch them, so both refits
    // below use the same ones.
    lctd2pb0(&border, 1024, 0, 1, ctx->linear.polarity, denominator, threshold);
    const int32_t probeLength = m < 3 ? 6 : 2 * m;

    // Far side: the given line and a refit from F.
    FixLine farCands[2];
    int32_t farCount = 0;
    farCands[farCount++] = *farSide;
    aimBorder(&border, -solidSide->dirX, -solidSide->dirY, farSide->dirX, farSide->dirY,
              sideLength / 4, probeLength, m);
    SideTrace fit{};
    if (dmBorder(ctx, &fit, &border, far, 0) == 0) {
        // The dot is signed on purpose: a refit replaces the given line only if it is within 4
        // degrees and points the same way. A differing refit is kept as a second candidate
        // instead.
        const int64_t dot =
            int64_t{fit.line.dirX} * farSide->dirX + int64_t{fit.line.dirY} * farSide->dirY;
        if (dot > kCos4)
            farCands[0] = fit.line;
        else
            farCands[farCount++] = fit.line;
    }
    // Dashed side: the given line and a refit from the dashed end.
    FixLine dashCands[2];
    int32_t dashCount = 0;
    dashCands[dashCount++] = *dashSide;
    // At the dashed end the probe crosses its side in the opposite direction along the segment to
    // the one used at the solid end, hence the sign flip with the orientation.
    const int32_t sx = o < 0 ? segment->dirX : -segment->dirX;
    const int32_t sy = o < 0 ? segment->dirY : -segment->dirY;
    aimBorder(&border, sx, sy, dashSide->dirX, dashSide->dirY, remaining / 4, probeLength, m);
    if (dmBorder(ctx, &fit, &border, dashEnd, 0) == 0) {
        const int64_t dot =
            int64_t{fit.line.dirX} * dashSide->dirX + int64_t{fit.line.dirY} * dashSide->dirY;
        if (dot > kCos4)
            dashCands[0] = fit.line;
        else
            dashCands[dashCount++] = fit.line;
    }

    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t vs = ctx->settings.activeVerifyStandard;
    int32_t last = -1;
    SymbolQuad quad{};
    bool built = false;
    // Both loops run backwards so that a refit, stored last, is tried before the given line.
    for (int32_t di = dashCount - 1; di >= 0; --di) {
        for (int32_t fi = farCount - 1; fi >= 0; --fi) {
            const FixLine &dash = dashCands[di], &farLine = farCands[fi];
            FixPoint c1{}, nearFar{}, nearDash{};
            // A pairing whose lines have no usable intersection is skipped and leaves the previous
            // outcome in last unchanged.
            if (fxmtpi00(&c1, farLine, dash) != 0 || fxmtpi00(&nearFar, farLine, *solidSide) != 0 ||
                fxmtpi00(&nearDash, dash, *segment) != 0)
                continue;
            FixLine lines[4];
            // The corner order is mirrored with the orientation so that k1 is corner 3 in both
            // cases. In both branches lines[i] joins corner i to corner i + 1, with lines[3]
            // closing back to corner 0; keep corners and lines in step when changing either.
            if (o < 0) {
                quad.corner[0] = nearDash;
                quad.corner[1] = c1;
                quad.corner[2] = nearFar;
                lines[0] = dash;
                lines[1] = farLine;
                lines[2] = *solidSide;
                lines[3] = *segment;
                lines[3].dirX = -segment->dirX;
                lines[3].dirY = -segment->dirY;
            } else {
                quad.corner[0] = nearFar;
                quad.corner[1] = c1;
                quad.corner[2] = nearDash;
                lines[0] = farLine;
                lines[1] = dash;
                lines[2] = *segment;
                lines[3] = *solidSide;
            }
            quad.corner[3] = k1;
            built = true;
            // The size is cleared before each attempt so that a caller looking at it after -8 does
            // not see one from an earlier pairing.
            mm.rows = mm.columns = 0;
            if (vs == 1 || vs == 2) {
                // Grading wants a square L corner with square neighbours.
                if (dmAbsDot(lines[3].dirX, lines[3].dirY, lines[2].dirX, lines[2].dirY) <
                    kSquare1) {
                    const bool a = lineDot(lines[3], lines[0]) < kSquare1;
                    const bool b = lineDot(lines[2], lines[1]) < kSquare1;
                    const bool aOff = lineDot(lines[3], lines[0]) > kOff4;
                    const bool bOff = lineDot(lines[2], lines[1]) > kOff4;
                    // Only a lopsided quad is skipped: one neighbour within 1 degree of square
                    // while the other is more than 4 degrees off. If both are off, as under
                    // perspective, the quad is still tried. Setting last to -1 makes the skip
                    // count as a failed closing.
                    if ((a && bOff) || (b && aOff)) {
                        last = -1;
                        continue;
                    }
                }
            }
            last = finishDataMatrixQuad(ctx, &quad, lines, countProbe, &border, threshold);
            if (last == 0 || last == KXD_STOP || last == -8)
                return last;
        }
    }
    // If the last outcome was -2, or no quad could be intersected at all, the failure is not
    // counted.
    if (last == -2 || !built)
        return -1;
    dmCountFailedClosing(ctx, &quad);
    return -1;
}

// Works on copies of both probes, but refits write back into the candidate's solidTrace and
// dashTrace. Returns 0 for a closed symbol, KXD_STOP on a stop and -4 when neither the end search
// nor the square built from the timing period succeeds.
int32_t completeQuadFromSolidSide(DecoderContext *ctx, SolidSideCandidate *cand,
                                  EdgeProbe *borderIn, const EdgeProbe *timingIn) {
    LinearState &lin = ctx->linear;
    const int32_t m = lin.moduleEstimate;
    const int32_t o = cand->orientation, c = cand->c, P = cand->segmentLength;
    const FixLine &ab = cand->segment;
    const int32_t dx = ab.dirX, dy = ab.dirY;
    EdgeProbe border = *borderIn;
    EdgeProbe timing = *timingIn;
    SideTrace &tl = cand->solidTrace;
    SideTrace &td = cand->dashTrace;

    // 1. Refit the solid side at the L corner.
    {
        // The band is a quarter of the segment or m * c, whichever is larger: P = 100, m = 5 and c
        // = 8 give 160 / 4 = 40.
        const int32_t band = (P > 4 * m * c ? P : 4 * m * c) / 4;
        aimBorder(&border, o * dx, o * dy, tl.line.dirX, tl.line.dirY, band, 2 * m, m);
        border.ratioNum = contrast(ctx);
        border.ratioDen = 6;
        SideTrace refit{};
        if (dmBorder(ctx, &refit, &border, cand->solidEnd, 0) == 0)
            tl = refit;
    }
    const int32_t thr = thinner(tl);
    const int32_t lx = tl.line.dirX, ly = tl.line.dirY;

    // 2. The L corner and the corner of the dashed side on AB.
    FixPoint k1{}, k2{};
    // Both corners are intersections with AB rather than traced end points, so they lie exactly on
    // the fitted lines. Parallel lines give no corner and end the attempt.
    if (fxmtpi00(&k1, tl.line, ab) != 0 || fxmtpi00(&k2, td.line, ab) != 0)
        return -4;
    const int32_t len = fxmtgt04(k1.x, k1.y, k2.x, k2.y, 10);
    if (len <= 0)
        return -4;
    const bool squareL = lineDot(tl.line, ab) < kPerp2 && lineDot(td.line, ab) < kPerp2;

    // 3. End search along the second solid side.
    timing.ratioNum = thr;
    timing.ratioDen = 5;
    // The search starts three eighths beyond a side as long as AB: len = 160 starts at 220 pixels
    // and is cut by 30 at a time while it leaves the image.
    int32_t probeLen = 11 * len / 8;
    const int32_t shrink = len / 2 < 30 ? len / 2 : 30;
    EndSearch es = searchEnd(ctx, &timing, k1, lx, ly, probeLen, shrink, 10, -o);
    probeLen = es.length;
    const bool firstShortened = es.shortened;
    const int32_t bands[2] = {len < 4 * m * c ? len / 4 : m * c, (len + 2) / 4};
    bool goFallback = false;
    RejectedEnds rejected;
    for (int32_t round = 0; round <= 6 && !goFallback; ++round) {
        if (es.result == kProbeOutside || es.result == kProbeTooLong)
            break;
        int32_t positions[kSlotMaxEdges + 1];
        // The appended position stands for a side exactly as long as AB. With probeLen = 220, len
        // = 160 and m = 4 it is 2200 + 20 - 1600 = 620 tenths; below, 62 - 2 = 60 and rem = 220 -
        // 60 = 160.
        const int32_t count = dmEndPositions(positions, ctx->toolbox.slots[2], es.result,
                                             round == 0, 10 * probeLen + 5 * m - 10 * len);
        for (int32_t i = 0; i < count; ++i) {
            // Converts tenths to pixels and steps back half a module towards the probe's start,
            // which puts the trace point just outside the edge as seen from the corner.
            const int32_t pos = positions[i] / 10 - m / 2;
            const int32_t rem = probeLen - pos;
            if (6 * int64_t{rem} < len)
                continue;
            FixPoint f = dmMove(k1, lx, ly, rem);
            const bool lastPosition = round == 0 && i == count - 1;
            // The last position of the first round may be taken on a weaker
            // test, so a repeat there is traced again.
            rejected.sync(ctx);
            if (!lastPosition && rejected.contains(f))
                continue;
            // The trace receives f by pointer and may move it, so the list must remember the
            // position as it was before the call.
            const FixPoint probed = f;
            EdgeProbe b = border;
            aimBorder(&b, -lx, -ly, o * dx, o * dy, 0, m <= 2 ? 6 : 2 * m, m);
            b.ratioNum = thr;
            SideTraceResult tr{};
            EdgeProbe tp = *timingIn;
            const int32_t t =
                traceSideAtEnd(ctx, &tr, &f, &b, &tp, &tl.line, bands, o, true, false);
            if (stopped(ctx))
                return KXD_STOP;
            if (t != 0) {
                rejected.add(probed);
                continue;
            }
            const int32_t n = tr.count, r = tr.outsideCount;
            // Accepts on module counts against those found outside. With c = 8, 17 modules pass
            // with up to 8 outside, 8 pass with none outside, and 23 pass regardless. The second
            // test wants the counted modules to span the probe length, with more than twice as
            // many inside as outside.
            bool accept = (n > 2 * c && r <= c) || (int64_t{m + 1} * n > tp.length && n > 2 * r) ||
                          (n >= c && r <= 0) || n >= 3 * c - 1;
            if (!accept && lastPosition && squareL && lineDot(tr.trace.line, tl.line) < kPerp2)
                accept = true;
            if (!accept) {
                rejected.add(probed);
                continue;
            }
            FixLine farLine = tr.trace.line;
            // When the L is square, a far line more than 5 degrees off is suspect, so
            // advanceSideLine gets the chance to change both the line and its point before
            // closing.
            if (squareL && lineDot(farLine, tl.line) > kOff5)
                advanceSideLine(ctx, &farLine, &f, &tl.line, &tp, o, len, rem);
            const int32_t closed =
                closeQuadFromFarSides(ctx, k1, cand->dashEnd, f, &ab, &tl.line, &farLine, &td.line,
                                      &tp, len, rem, (thr + contrast(ctx)) / 2, 6, o);
            if (closed == KXD_STOP)
                return KXD_STOP;
            if (closed == 0) {
                // A doubtful read has already been cleared from the result, so the search can
                // carry on with the next position.
                if (dmRejectDoubtfulTen(ctx))
                    continue;
                return 0;
            }
            if (closed == -8 && ctx->matrix.moduleMatrix.rows > 52 &&
                ctx->matrix.moduleMatrix.columns > 52) {
                goFallback = true;
                break;
            }
        }
        // A first probe that had to be shortened already reached the image border, so searching
        // further out would gain nothing.
        if (goFallback || firstShortened || round == 6)
            break;
        // 8. Nothing closed: look further out.
        probeLen += len / 2;
        timing.ratioNum = thr;
        timing.ratioDen = 5;
        // No shortening here: a longer probe that leaves the image ends the end search. Each round
        // adds half of AB, so len = 160 goes from 220 to 300, then 380.
        es = searchEnd(ctx, &timing, k1, lx, ly, probeLen, 0, 0, -o);
        if (es.result == kProbeOutside)
            break;
    }

    // 9. A square from the timing period of the dashed side.
    if (!(lineDot(td.line, ab) < kPerp3 && lineDot(tl.line, ab) < kPerp2))
        return -4;
    {
        const int32_t sx = o < 0 ? dx : -dx, sy = o < 0 ? dy : -dy;
        aimBorder(&border, sx, sy, td.line.dirX, td.line.dirY, len / 4, m <= 2 ? 6 : 2 * m, m);
        border.ratioNum = (td.strength[0] + td.strength[1]) / 2;
        border.ratioDen = 3;
        SideTrace refit{};
        // Unlike the earlier refits this one must succeed, because the direction of the dashed
        // side carries both the timing probe and the far corner.
        if (dmBorder(ctx, &refit, &border, k2, 0) != 0)
            return -4;
        td = refit;
    }
    const int32_t mean = (td.strength[0] + td.strength[1]) / 2;
    // Starts again from the caller's probe, since the end search has turned and resized the
    // working copy. The length of 5/4 of AB lets the whole timing side of a square fit in.
    timing = *timingIn;
    timing.stepX = td.line.dirX;
    timing.stepY = td.line.dirY;
    timing.length = 5 * len / 4;
    timing.ratioNum = mean;
    timing.ratioDen = 2;
    timing.halfWidth = m / 2;
    timing.span = m / 2 + 1;
    const int32_t widths = probeAlongSide(ctx, &timing, k2, -o, 1, 0);
    // Seven widths give at least three full periods to choose the middle one from; probe failures
    // with negative results drop out here as well.
    if (widths < 7)
        return -4;
    int32_t moduleTenths = 0;
    const int32_t sideTenths =
        dmFallbackSide(ctx->toolbox.slots[0].widths, widths, len, &moduleTenths);
    if (sideTenths <= 0)
        return -4;
    // Both far corners lie the same distance from their near corners, which is what makes the quad
    // a square when the L is square.
    const FixPoint farDash = dmMove(k2, td.line.dirX, td.line.dirY, sideTenths, 10);
    const FixPoint farSolid = dmMove(k1, lx, ly, sideTenths, 10);
    FixLine closing{};
    fxmtdr00(&closing, farSolid.x, farSolid.y, farDash.x, farDash.y);
    SymbolQuad quad{};
    FixLine lines[4];
    if (o < 0) {
        quad.corner[0] = k2;
        quad.corner[1] = farDash;
        quad.corner[2] = farSolid;
        fxmtdr00(&lines[0], k2.x, k2.y, farDash.x, farDash.y);
        fxmtdr00(&lines[1], farSolid.x, farSolid.y, farDash.x, farDash.y);
        lines[2] = tl.line;
        lines[3] = ab;
        lines[3].dirX = -ab.dirX;
        lines[3].dirY = -ab.dirY;
    } else {
        quad.corner[0] = farSolid;
        quad.corner[1] = farDash;
        quad.corner[2] = k2;
        lines[0] = closing;
        fxmtdr00(&lines[1], k2.x, k2.y, farDash.x, farDash.y);
        lines[2] = ab;
        lines[3] = tl.line;
    }
    quad.corner[3] = k1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = mm.columns = 0;
    // The module size of this symbol: half its own timing period.
    lin.moduleTenths = moduleTenths;
    // Rounds to whole pixels: 24 tenths give 2, 25 give 3. Both values must be set before the
    // closing call and stay set in the context even if it fails.
    lin.moduleEstimate = (lin.moduleTenths + 5) / 10;
    const int32_t r = finishDataMatrixQuad(ctx, &quad, lines, &timing, &border, timing.ratioNum);
    if (r == 0 || r == KXD_STOP)
        return r;
    return -4;
}

// Closes a rectangle with the segment as long side and the L corner at A. The caller's border
// probe is changed in place. Returns 0 when closed, KXD_STOP on a stop, -6 when both end traces
// first report -3, and 1 in the other cases.
int32_t locateRectangleFromSegment(DecoderContext *ctx, RectangleCandidate *cand, EdgeProbe *border,
                                   const EdgeProbe *timingIn) {
    LinearState &lin = ctx->linear;
    const int32_t P = cand->segmentLength;
    const EdgeProbe timingCopy = *timingIn;
    EdgeProbe timing = *timingIn;
    const int32_t dx = cand->segment.dirX, dy = cand->segment.dirY;
    const int32_t nx = dy, ny = -dx;
    int32_t m = lin.moduleEstimate;

    // 1. Refit the segment's line.
    border->length = 6;
    border->halfWidth = P / 4;
    border->span = 1;
    border->ratioNum = contrast(ctx);
    border->ratioDen = 6;
    {
        FixLine fit{};
        if (poeeBr01(ctx, &fit, cand->a.x, cand->a.y, border) == 0)
            cand->segment = fit;
    }
    // 2. Both end sides, both attempts.
    border->length = 2 * m;
    border->span = m / 3 < 1 ? 1 : m / 3;
    const int32_t bands[2] = {2 * m, (P + 2) / 4};
    SideTraceResult ta{}, tb{};
    // The end point is taken by value, so a trace that moves it leaves the candidate's A and B
    // intact for the second pass.
    auto trace = [&](SideTraceResult *out, FixPoint end, int32_t s, int32_t nX, int32_t nY) {
        border->stepX = s * dx;
        border->stepY = s * dy;
        border->normalX = nX;
        border->normalY = nY;
        return traceSideAtEnd(ctx, out, &end, border, &timing, &cand->segment, bands, s, false,
                              true);
    };
    int32_t ra = trace(&ta, cand->a, 1, nx, ny);
    int32_t rb = trace(&tb, cand->b, -1, nx, ny);
    if (stopped(ctx))
        return KXD_STOP;
    if (ra != 0) {
        if (ra == -3 && rb == -3)
            return -6;
        return 1;
    }
    if (rb != 0)
        return 1;
    auto shortEnds = [&]() {
        return (ta.wideBorder == -1 || ta.wideBorder == -3) &&
               (tb.wideBorder == -1 || tb.wideBorder == -3);
    };
    if (!shortEnds())
        return 1;
    {
        SideTraceResult a2{}, b2{};
        // The second pass repeats both traces with the line directions found by the first, instead
        // of assuming ends perpendicular to the segment. Both passes must meet the same border
        // condition.
        ra = trace(&a2, cand->a, 1, ta.trace.line.dirX, ta.trace.line.dirY);
        rb = trace(&b2, cand->b, -1, tb.trace.line.dirX, tb.trace.line.dirY);
        if (stopped(ctx))
            return KXD_STOP;
        if (ra != 0 || rb != 0)
            return 1;
        ta = a2;
        tb = b2;
        if (!shortEnds())
            return 1;
    }
    // 5. The corner at A.
    FixPoint k{};
    if (fxmtpi00(&k, ta.trace.line, cand->segment) != 0)
        return 1;
    // From here on the module size measured at B is used, also by the closing code, which reads it
    // from the context.
    lin.moduleEstimate = tb.moduleSize;
    m = lin.moduleEstimate;
    const int32_t thr = thinner(ta.trace);
    const int32_t lx = ta.trace.line.dirX, ly = ta.trace.line.dirY;

    // 6. End search along the side at A.
    timing.ratioNum = thr;
    timing.ratioDen = 5;
    // More than seven modules at either end allow a taller rectangle: P = 320 searches from 160
    // pixels, otherwise from 100, cut by an eighth up to five times.
    const int32_t h0 = (ta.count > 7 || tb.count > 7) ? P / 2 : 5 * P / 16;
    const EndSearch es = searchEnd(ctx, &timing, k, lx, ly, h0, h0 / 8, 5, -1);
    if (es.result < 0)
        return 1;
    const int32_t h = es.length;
    const int32_t last = es.result < 5 ? es.result : 5;
    int32_t positions[6];
    // The positions are copied out first because the traces in the loop below may use the same
    // slot.
    for (int32_t i = 0; i <= last; ++i)
        positions[i] = ctx->toolbox.slots[2].edges[i];
    const bool squareEnds = lineDot(ta.trace.line, cand->segment) < kPerp2 &&
                            lineDot(tb.trace.line, cand->segment) < kPerp2;
    const int32_t wide[2] = {(P + 2) / 4, (P + 2) / 4};
    for (int32_t i = 0; i <= last; ++i) {
        const int32_t pos = positions[i] / 10 - m / 2;
        // The check that follows returns instead of skipping, which relies on the edges being
        // ordered from the far start inwards. With P = 320 and m = 5, rem = 35 still passes (8 *
        // 40 = 320) and 34 does not.
        const int32_t rem = h - pos;
        // A far end closer than an eighth of the segment belongs to no
        // rectangle; a module of slack keeps the 8 x 64 size (1:8) in.
        if (8 * (int64_t{rem} + m) < P)
            return 1;
        FixPoint f = dmMove(k, lx, ly, rem);
        EdgeProbe b = *border;
        aimBorder(&b, -lx, -ly, dx, dy, 0, m <= 2 ? 6 : 2 * m, m);
        b.ratioNum = thr;
        EdgeProbe tp = timingCopy;
        SideTraceResult tr{};
        const int32_t t =
            traceSideAtEnd(ctx, &tr, &f, &b, &tp, &ta.trace.line, wide, 1, true, false);
        if (stopped(ctx))
            return KXD_STOP;
        if (t != 0)
            continue;
        const int32_t n = tr.count, r = tr.outsideCount;
        // Since wide[0] is a quarter of P, the middle test asks the modules to span about the
        // whole segment: P = 320 and m = 9 need n = 33, as 330 > 320.
        bool accept = (n > 16 && r <= 8) ||
                      (int64_t{m + 1} * n > 4 * int64_t{wide[0]} && n > 2 * r) || (n > 7 && r <= 0);
        if (!accept && i == last && squareEnds && lineDot(tr.trace.line, ta.trace.line) < kPerp2)
            accept = true;
        if (!accept)
            continue;
        FixLine farLine = tr.trace.line;
        if (squareEnds && lineDot(farLine, ta.trace.line) > kOff5)
            advanceSideLine(ctx, &farLine, &f, &ta.trace.line, &tp, 1, P, rem);
        const int32_t closed =
            closeQuadFromFarSides(ctx, k, cand->b, f, &cand->segment, &ta.trace.line, &farLine,
                                  &tb.trace.line, &tp, P, rem, (thr + contrast(ctx)) / 2, 6, 1);
        // Any other outcome, -8 included, moves on to the next far-end position.
        if (closed == 0 || closed == KXD_STOP)
            return closed;
    }
    return 1;
}
