// Aztec locating: from a bull's-eye candidate two axes are probed across
// the rings (each axis three parallel ring-pair probes, which also measure
// the directions of the two square sides the axis crosses); from the four
// axis ends, probes along those side directions cross the square's four
// sides, whose lines meet in the corners of the 7 x 7 ring. A scan-line
// candidate measures its two axes from the centre module directly. A
// failed decode of a region candidate may be retried on a sharpened,
// up-sampled copy of its neighbourhood.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "aztec/bullseye.h"
#include "aztec/locator_api.h"
#include "frame/context.h"
#include "frame/filters.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/probes.h"
#include "frame/resample.h"
#include "frame/settings.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = 999;

// p moved along the Q10 direction (dx, dy) by `distance` 1/1024 pixel.
FixPoint moveAlong(FixPoint p, int32_t dx, int32_t dy, int64_t distance) {
    return FixPoint{clamp32(p.x + int64_t{dx} * distance / 1024),
                    clamp32(p.y + int64_t{dy} * distance / 1024)};
}

// The point `tenths` tenths of a sample along the probe from its start.
FixPoint onProbe(const EdgeProbe &p, int64_t tenths) {
    return FixPoint{clamp32(p.startX + int64_t{p.stepX} * tenths / 10),
                    clamp32(p.startY + int64_t{p.stepY} * tenths / 10)};
}

void aimProbe(EdgeProbe *p, FixPoint start, int32_t dx, int32_t dy, int32_t nx, int32_t ny) {
    p->startX = start.x;
    p->startY = start.y;
    p->stepX = dx;
    p->stepY = dy;
    p->normalX = nx;
    p->normalY = ny;
}

bool ratioBelow(int64_t a, int64_t b, int64_t hundredths) {
    const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
    return hi * 100 < hundredths * lo;
}

int32_t probePolarity(const DecoderContext *ctx) {
    return ctx->linear.polarity < 0 ? -1 : 1;
}

int32_t whole(int32_t fix) {
    return fixRound(fix);
}

// Reports a located square and decodes it.
int32_t decodeFrame(DecoderContext *ctx, const BullseyeFrame &frame, int32_t ringClass) {
    ctx->result.status = StatusFoundAztec;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
    if (uiiytp00(ctx))
        return kStop;
    return asmldc00(ctx, &frame, ringClass);
}

// The axis search and square fit of a region candidate: the ring class,
// -1 when an axis fails, -2 when the square fit fails, 999 stop.
int32_t searchAxesAndFit(DecoderContext *ctx, EdgeProbe *probe, const FixPoint centreRecord[3],
                         int32_t ux, int32_t uy, int32_t diameter, BullseyeFrame *frame) {
    AztecState &az = ctx->aztec;
    UnitVector dirs[3];
    dirs[0] = UnitVector{-uy, ux};
    if (azTurnedDirections(ctx, dirs[0], &dirs[1], &dirs[2]) == 0)
        return -1;
    probe->length = (3 * diameter + 10) / 20;
    probe->polaritySign = probePolarity(ctx);

    FixPoint ends1[2], ends2[2];
    UnitVector sides1[2], sides2[2];
    int32_t ringWidth = 0, diam = 0;
    int32_t axis = -1;
    for (int32_t k = 0; k < 3 && axis < 0; ++k)
        if (probeBullseyeAxis(ctx, probe, ends1, sides1, &ringWidth, &diam, centreRecord, dirs[k].x,
                              dirs[k].y) == 0)
            axis = k;
    if (axis < 0)
        return -1;
    if (uiiytp00(ctx))
        return kStop;
    int32_t a = ringWidth / 10, b = (diam - 3 * ringWidth) / 20;
    az.moduleEstimate[0] = a;
    az.moduleEstimate[1] = b;
    az.moduleEstimate[3] = (a + b) / 2;

    // The second axis along the side direction the first one measured,
    // through the centre and the first axis' ends moved inward.
    const UnitVector d = dirs[axis];
    const FixPoint starts2[3] = {centreRecord[0], moveAlong(ends1[0], d.x, d.y, int64_t{b} * 512),
                                 moveAlong(ends1[1], d.x, d.y, -int64_t{b} * 512)};
    if (probeBullseyeAxis(ctx, probe, ends2, sides2, &ringWidth, &diam, starts2, sides1[0].x,
                          sides1[0].y) != 0)
        return -1;
    if ((ctx->active.activeSearchOptions & (1u << 22)) != 0) {
        const int64_t dot = int64_t{sides1[0].x} * sides2[0].x + int64_t{sides1[0].y} * sides2[0].y;
        if (dot > 91389 || dot < -91389)
            return -1;
    }
    if (uiiytp00(ctx))
        return kStop;
    a = ringWidth / 10;
    b = (diam - 3 * ringWidth) / 20;
    az.moduleEstimate[0] = a;
    az.moduleEstimate[1] = b;
    az.moduleEstimate[2] = (a + b) / 2;

    const FixPoint ends[4] = {ends1[0], ends1[1], ends2[0], ends2[1]};
    const UnitVector sides[4] = {sides1[0], sides1[1], sides2[0], sides2[1]};
    // The side probes run along the square's edges: a band across the edge
    // (as on the scan-line entry) reads its grey evenly.
    const int32_t halfWidth = probe->halfWidth;
    probe->halfWidth = 3 * az.moduleEstimate[2] / 2 > 1 ? 3 * az.moduleEstimate[2] / 2 : 1;
    const int32_t cls = fitBullseyeSquare(ctx, probe, frame, ends, sides, 0);
    probe->halfWidth = halfWidth;
    return cls < 0 ? -2 : cls;
}

// Whether the pass searches the caller's full image (the up-sampled retry
// writes into the work image, which a reduced pass is reading).
bool searchingFullImage(const DecoderContext *ctx) {
    return (ctx->toolbox.workImageFlags & 0xFFu) == 0 && ctx->toolbox.workSave.pixels == nullptr;
}

// The retry on a sharpened and up-sampled window around the frame: the
// result of the last refinement, -1 when none was reached.
int32_t upsampledRetry(DecoderContext *ctx, EdgeProbe *probe, const BullseyeFrame &frame) {
    ToolboxState &tb = ctx->toolbox;
    const ImageDesc &im = ctx->settings.image;
    int32_t x0 = whole(frame.side[0].corner.x), x1 = x0;
    int32_t y0 = whole(frame.side[0].corner.y), y1 = y0;
    for (const BullseyeSide &s : frame.side) {
        const int32_t x = whole(s.corner.x), y = whole(s.corner.y);
        x0 = x < x0 ? x : x0;
        x1 = x > x1 ? x : x1;
        y0 = y < y0 ? y : y0;
        y1 = y > y1 ? y : y1;
    }
    const int32_t box = (x1 - x0 > y1 - y0 ? x1 - x0 : y1 - y0) + 1;
    int32_t left = x0 - 2 * box, top = y0 - 2 * box;
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    // The sharpening reads one pixel round the window.
    int32_t w = 5 * box, h = 5 * box;
    if (w > im.width - 2 - left)
        w = im.width - 2 - left;
    if (h > im.height - 2 - top)
        h = im.height - 2 - top;
    w -= w % 4;
    h -= h % 4;
    if (w <= 8 || h <= 8 || 4 * int64_t{w} * h >= kWorkImageBytes)
        return -1;
    ctx->aztec.retryState |= 8;
    int16_t *sharp = reinterpret_cast<int16_t *>(tb.workPixels + kWorkImageBytes -
                                                 2 * static_cast<int64_t>(w) * h);
    perchp01(sharp, im.pixels, im.lineDelta, left, top, w, h, 4);
    ctx->aztec.upsampleOffset[0] = left + 2;
    ctx->aztec.upsampleOffset[1] = top + 2;
    const int32_t px = (ctx->aztec.candidatePoint[0] - left - 2) * 2;
    const int32_t py = (ctx->aztec.candidatePoint[1] - top - 2) * 2;
    const bool column = tb.scanLine.lineIsColumn != 0;
    const int32_t length = probe->length;
    probe->length = 2 * length;
    int32_t r = -1;
    for (int32_t attempt = 0; attempt < 3 && r != 0 && r != kStop; ++attempt) {
        if (attempt == 0)
            percdsd0(tb.workPixels, sharp, w - 2, h - 2);
        else if (attempt == 1)
            percdsd1(tb.workPixels, sharp, w - 2, h - 2);
        else
            percbd00(tb.workPixels, 2 * (w - 2), 2 * (h - 2));
        tb.workWidth = 2 * (w - 2);
        tb.workHeight = 2 * (h - 2);
        percmd00(ctx);
        FixPoint centre{}, points[3] = {};
        int32_t direction[2] = {1024, 0}, size = 0;
        const int32_t cls = lctavl00(ctx, probe, &centre, points, direction, &size, px, py,
                                     column ? 0 : 1024, column ? 1024 : 0, 0);
        if (cls == kStop)
            r = kStop;
        else if (cls >= 2)
            r = locateaz_refineOrientation(ctx, probe, points, direction[0], direction[1], size);
        percrd00(ctx);
    }
    probe->length = length;
    ctx->aztec.retryState &= static_cast<uint8_t>(~8u);
    return r;
}

} // namespace

int32_t azTurnedDirections(DecoderContext *ctx, UnitVector d, UnitVector *plus, UnitVector *minus) {
    AztecState &az = ctx->aztec;
    if (az.turnKept == 0 || az.turnFrom[0] != d.x || az.turnFrom[1] != d.y) {
        UnitVector p{}, m{};
        az.turnOk = fxmtgt02(&p, d.x, d.y, 200) != 0 && fxmtgt02(&m, d.x, d.y, -200) != 0;
        az.turnFrom[0] = d.x;
        az.turnFrom[1] = d.y;
        az.turned[0][0] = p.x;
        az.turned[0][1] = p.y;
        az.turned[1][0] = m.x;
        az.turned[1][1] = m.y;
        az.turnKept = 1;
    }
    if (az.turnOk == 0)
        return 0;
    *plus = UnitVector{az.turned[0][0], az.turned[0][1]};
    *minus = UnitVector{az.turned[1][0], az.turned[1][1]};
    return 1;
}

int32_t probeBullseyeAxis(DecoderContext *ctx, EdgeProbe *probe, FixPoint endsOut[2],
                          UnitVector sideDirectionsOut[2], int32_t *ringWidthOut,
                          int32_t *diameterOut, const FixPoint startPoints[3], int32_t dx,
                          int32_t dy) {
    FixPoint back[3][2] = {}, forward[3][2] = {};
    int32_t diameter[3] = {}, ringWidth[3] = {};
    bool ok[3];
    int32_t accepted = 0;
    int64_t widthSum = 0, diameterSum = 0;
    for (int32_t k = 0; k < 3; ++k) {
        // The axis needs two of the three pairs: after two failures the
        // third cannot make it.
        if (k - accepted >= 2)
            return -1;
        aimProbe(probe, startPoints[k], dx, dy, -dy, dx);
        ok[k] = probeRingPair(ctx, probe, back[k], forward[k], &diameter[k], &ringWidth[k], 0, 0,
                              0) > 0;
        if (!ok[k])
            continue;
        ++accepted;
        widthSum += ringWidth[k];
        diameterSum += diameter[k];
    }
    if (accepted < 2)
        return -1;
    FixPoint ends[2];
    if (ok[0]) {
        ends[0] = back[0][0];
        ends[1] = forward[0][0];
    } else if (ok[1] && ok[2]) {
        ends[0] = FixPoint{clamp32((int64_t{back[1][0].x} + back[2][0].x) / 2),
                           clamp32((int64_t{back[1][0].y} + back[2][0].y) / 2)};
        ends[1] = FixPoint{clamp32((int64_t{forward[1][0].x} + forward[2][0].x) / 2),
                           clamp32((int64_t{forward[1][0].y} + forward[2][0].y) / 2)};
    } else {
        return -3;
    }
    // A chord through the centre longer than both beside it: circular rings.
    if (ok[0] && ok[1] && ok[2] && 100 * int64_t{diameter[0]} > 105 * int64_t{diameter[1]} &&
        100 * int64_t{diameter[0]} > 105 * int64_t{diameter[2]})
        return -2;
    const int32_t first = ok[1] ? 1 : 0, second = ok[2] ? 2 : 0;
    UnitVector sides[2];
    if (azUnitBetween(&sides[0], back[first][0], back[second][0]) == 0 ||
        azUnitBetween(&sides[1], forward[first][0], forward[second][0]) == 0)
        return -4;
    endsOut[0] = ends[0];
    endsOut[1] = ends[1];
    sideDirectionsOut[0] = sides[0];
    sideDirectionsOut[1] = sides[1];
    *ringWidthOut = static_cast<int32_t>(widthSum / accepted);
    *diameterOut = static_cast<int32_t>(diameterSum / accepted);
    return 0;
}

int32_t probeSideEdges(DecoderContext *ctx, FixPoint pointsOut[2], int32_t measureA[2],
                       int32_t measureB[2], EdgeProbe *probe, int32_t slot) {
    int32_t n = poeeEg01(ctx, probe, slot, 2);
    if (n < 2)
        return 0;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    const int32_t *W = s.widths, *E = s.edges;
    // A single-line probe along the bull's-eye's edge sees two runs of noise
    // first; a band across the edge does not.
    if (n >= 4 && 2 * probe->halfWidth + 1 < 2) {
        W += 2;
        E += 2;
        n -= 2;
    }
    const AztecState &az = ctx->aztec;
    const int64_t S = int64_t{az.moduleEstimate[2]} + az.moduleEstimate[3]; // two modules, pixels
    if (n >= 6) {
        const int64_t w = W[4];
        const bool module = 10 * S < 2 * w ? 200 * w < 1300 * S : 1000 * S < 260 * w;
        if (module && (int64_t{W[0]} + W[1] < w || int64_t{W[1]} + W[2] < w)) {
            pointsOut[0] = onProbe(*probe, (int64_t{E[3]} + E[4]) / 2);
            measureA[0] = W[0] + W[1] + W[2];
            measureB[0] = W[3];
            pointsOut[1] = onProbe(*probe, (int64_t{E[5]} + E[6]) / 2);
            measureA[1] = W[4];
            measureB[1] = W[5];
            return 2;
        }
    }
    pointsOut[0] = onProbe(*probe, (int64_t{E[1]} + E[2]) / 2);
    measureA[0] = W[0];
    measureB[0] = W[1];
    if (n < 4)
        return 1;
    pointsOut[1] = onProbe(*probe, (int64_t{E[3]} + E[4]) / 2);
    measureA[1] = W[2];
    measureB[1] = W[3];
    return 2;
}

int32_t fitSideLines(DecoderContext *ctx, FixLine *outerOut, FixPoint innerOut[2],
                     BullseyeSide *sideRecordOut, EdgeProbe *probe, const FixPoint starts[2],
                     const UnitVector directions[2], UnitVector normal, int32_t reverse) {
    FixPoint points[2][2];
    int32_t measureA[2][2] = {}, measureB[2][2] = {}, found[2], strength[2];
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t dx = reverse ? -directions[k].x : directions[k].x;
        const int32_t dy = reverse ? -directions[k].y : directions[k].y;
        aimProbe(probe, starts[k], dx, dy, normal.x, normal.y);
        found[k] = probeSideEdges(ctx, points[k], measureA[k], measureB[k], probe, k + 1);
        if (found[k] == 0)
            return -(k + 1);
        strength[k] = probe->edgeStrength[0];
    }
    if (fxmtln00(outerOut, points[0][0].x, points[0][0].y, points[1][0].x, points[1][0].y) != 0)
        return -1;
    BullseyeSide &side = *sideRecordOut;
    side.firstA = (measureA[0][0] + measureA[1][0]) / 2;
    side.firstB = (measureB[0][0] + measureB[1][0]) / 2;
    side.secondA = side.secondB = 0;
    side.strength = (strength[0] + strength[1]) / 2;
    // The inner line is drawn by the caller when it needs it; a line
    // through two distinct points always exists.
    if (found[0] < 2 || found[1] < 2 ||
        (points[0][1].x == points[1][1].x && points[0][1].y == points[1][1].y))
        return 1;
    innerOut[0] = points[0][1];
    innerOut[1] = points[1][1];
    side.secondA = (measureA[0][1] + measureA[1][1]) / 2;
    side.secondB = (measureB[0][1] + measureB[1][1]) / 2;
    return 2;
}

int32_t fitBullseyeSquare(DecoderContext *ctx, EdgeProbe *probe, BullseyeFrame *frameOut,
                          const FixPoint axisEnds[4], const UnitVector sideDirections[4],
                          int32_t shrink) {
    // Interleaved: first-axis back, second-axis back, first-axis forward,
    // second-axis forward.
    FixPoint P[4] = {axisEnds[0], axisEnds[2], axisEnds[1], axisEnds[3]};
    const UnitVector D[4] = {sideDirections[0], sideDirections[2], sideDirections[1],
                             sideDirections[3]};
    if (shrink != 0) {
        for (int32_t k = 0; k < 2; ++k) {
            const FixPoint a = P[k], b = P[k + 2];
            P[k] = FixPoint{clamp32(a.x + (int64_t{b.x} - a.x) / 3),
                            clamp32(a.y + (int64_t{b.y} - a.y) / 3)};
            P[k + 2] = FixPoint{clamp32(b.x + (int64_t{a.x} - b.x) / 3),
                                clamp32(b.y + (int64_t{a.y} - b.y) / 3)};
        }
    }
    struct SideFit {
        int32_t side, first, normal, reverse;
    };
    static constexpr SideFit kOrder[4] = {{1, 0, 1, 0}, {3, 0, 3, 1}, {2, 1, 2, 0}, {0, 1, 0, 1}};
    FixLine outer[4];
    FixPoint innerPoints[4][2];
    BullseyeSide sides[4] = {};
    int32_t lineCount = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const SideFit &f = kOrder[k];
        const FixPoint starts[2] = {P[f.first], P[f.first + 2]};
        const UnitVector dirs[2] = {D[f.first], D[f.first + 2]};
        const int32_t n = fitSideLines(ctx, &outer[f.side], innerPoints[f.side], &sides[f.side],
                                       probe, starts, dirs, D[f.normal], f.reverse);
        if (n < 1)
            return -(k + 1);
        lineCount += n;
    }
    FixPoint corners[4];
    for (int32_t k = 0; k < 4; ++k) {
        if (fxmtpi00(&corners[k], outer[k], outer[(k + 3) % 4]) != 0)
            return -(k + 1);
        sides[k].corner = corners[k];
        frameOut->side[k] = sides[k];
    }
    frameOut->ringCheck = 0;
    if (lineCount < 8)
        return 3;
    // The class tells the driver how to read a bull's-eye whose rings
    // alternate; it refuses the others before it reads the class, and the
    // frame carries the check so that it is read once. The inner lines
    // serve the class only: they are drawn for a square that passed.
    frameOut->ringCheck = bullseyeRingsAlternate(ctx, corners) ? 1 : -1;
    if (frameOut->ringCheck < 0)
        return 3;
    FixLine innerLines[4];
    for (int32_t k = 0; k < 4; ++k)
        if (fxmtln00(&innerLines[k], innerPoints[k][0].x, innerPoints[k][0].y, innerPoints[k][1].x,
                     innerPoints[k][1].y) != 0)
            return 3;
    FixPoint inner[4];
    for (int32_t k = 0; k < 4; ++k)
        if (fxmtpi00(&inner[k], innerLines[k], innerLines[(k + 3) % 4]) != 0)
            return 3;
    // Edges along the inner square's sides: none on any side gives class 5.
    const EdgeProbe saved = *probe;
    int32_t sum = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint a = inner[k], b = inner[(k + 1) % 4];
        UnitVector u{};
        const int32_t length = clamp32(azUnitBetween(&u, a, b) / 1024);
        if (length < 2) {
            sum += 1;
            continue;
        }
        aimProbe(probe, a, u.x, u.y, -u.y, u.x);
        probe->length = length;
        probe->ratioNum = 3 * sides[k].strength / 4;
        probe->ratioDen = 1;
        const int32_t n = poeeEg01(ctx, probe, 1, 1);
        sum += n >= -1 ? n : 1;
    }
    *probe = saved;
    return sum < 1 ? 5 : 3;
}

int32_t locateaz_refineOrientation(DecoderContext *ctx, EdgeProbe *probe,
                                   const FixPoint centreRecord[3], int32_t ux, int32_t uy,
                                   int32_t diameter) {
    BullseyeFrame frame{};
    const int32_t cls = searchAxesAndFit(ctx, probe, centreRecord, ux, uy, diameter, &frame);
    if (cls < 0 || cls == kStop)
        return cls;
    return decodeFrame(ctx, frame, cls);
}

namespace {

int32_t regionCandidate(DecoderContext *ctx, EdgeProbe *probe, FixPoint points[3], int32_t dx,
                        int32_t dy, int32_t size) {
    BullseyeFrame frame{};
    const int32_t cls = searchAxesAndFit(ctx, probe, points, dx, dy, size, &frame);
    if (cls < 0 || cls == kStop)
        return cls;
    const int32_t r = decodeFrame(ctx, frame, cls);
    if (r == 0 || r == kStop)
        return r;
    if ((ctx->active.activeEnhanceOptions & (1u << 8)) == 0 || ctx->aztec.retryState != 0 ||
        !searchingFullImage(ctx))
        return r;
    const int32_t point[2] = {ctx->aztec.candidatePoint[0], ctx->aztec.candidatePoint[1]};
    const int32_t u = upsampledRetry(ctx, probe, frame);
    ctx->aztec.candidatePoint[0] = point[0];
    ctx->aztec.candidatePoint[1] = point[1];
    return u == -1 ? r : u;
}

} // namespace

int32_t lctarf00(DecoderContext *ctx, EdgeProbe *probe, FixPoint points[3], int32_t dx, int32_t dy,
                 int32_t size) {
    // The caller's probe goes on with its own search afterwards.
    const EdgeProbe saved = *probe;
    const int32_t r = regionCandidate(ctx, probe, points, dx, dy, size);
    *probe = saved;
    return r;
}

int32_t lctavf00(DecoderContext *ctx, EdgeProbe *probe, int32_t *found, int32_t scanX,
                 int32_t scanY, int32_t crossX, int32_t crossY, int32_t runMean5, int32_t runMean4,
                 int32_t variant) {
    AztecState &az = ctx->aztec;
    const int32_t a = runMean5 / 10 + 1, b = runMean4 / 10 + 1;
    az.moduleEstimate[0] = a;
    az.moduleEstimate[1] = b;
    az.moduleEstimate[3] = (a + b) / 2;
    const int32_t L = a + b + 2;

    // The centre run on the scan line and the ends of its second dark (light)
    // ring, the first axis.
    const ProbeEdgeSlot &line = ctx->toolbox.slots[1];
    const int32_t c = variant != 0 ? 3 : 4;
    if (line.count < c + 3)
        return -1;
    const EdgeProbe scan = *probe;
    // The caller reads its scan line's edges again for the other variant.
    const ProbeEdgeSlot lineSaved = line;
    const FixPoint centre = onProbe(scan, (int64_t{line.edges[c]} + line.edges[c + 1]) / 2);
    const FixPoint scanBack = onProbe(scan, line.edges[c - 2]);
    const FixPoint scanForward = onProbe(scan, line.edges[c + 3]);
    const int32_t halfWidth = probe->halfWidth;
    int32_t result = -1;
    do {
        // Across the centre module.
        aimProbe(probe, moveAlong(centre, crossX, crossY, int64_t{L} * 512), -crossX, -crossY,
                 scanX, scanY);
        probe->length = L;
        const int32_t n = poeeEg01(ctx, probe, 2, 1);
        const ProbeEdgeSlot &cs = ctx->toolbox.slots[2];
        if (n != 1 && !(n == 3 && ratioBelow(int64_t{cs.widths[0]} + cs.widths[1] + cs.widths[2],
                                             runMean5, 150)))
            break;
        const FixPoint edge0 = onProbe(*probe, cs.edges[0]);
        const FixPoint edge1 = onProbe(*probe, cs.edges[n]);
        // Outward from the centre module's two edges: the second edges are
        // the ends of the second ring, the second axis.
        probe->halfWidth = 3 * az.moduleEstimate[3] / 2;
        probe->length = a + 2 * b;
        aimProbe(probe, edge0, crossX, crossY, -crossY, crossX);
        if (poeeEg01(ctx, probe, 1, 1) < 1)
            break;
        const FixPoint plus = onProbe(*probe, ctx->toolbox.slots[1].edges[1]);
        aimProbe(probe, edge1, -crossX, -crossY, crossY, -crossX);
        if (poeeEg01(ctx, probe, 1, 1) < 1)
            break;
        const FixPoint minus = onProbe(*probe, ctx->toolbox.slots[1].edges[1]);
        UnitVector between{};
        const int32_t dist = clamp32(azUnitBetween(&between, minus, plus));
        az.moduleEstimate[2] = (dist / 1024 + 3) / 5;

        // First axis along the scan line; its sides run along u, where the
        // scan direction is u turned a quarter to the right; the second
        // axis along u.
        const UnitVector s{scanX, scanY}, u{scanY, -scanX};
        const bool plusForward = int64_t{crossX} * u.x + int64_t{crossY} * u.y > 0;
        const FixPoint ends[4] = {scanBack, scanForward, plusForward ? minus : plus,
                                  plusForward ? plus : minus};
        const UnitVector sides[4] = {u, u, s, s};
        const int32_t diameter5 = 5 * az.moduleEstimate[2];
        probe->length = (3 * diameter5 + 1) / 2 + 1;
        probe->polaritySign = scan.polaritySign;
        BullseyeFrame frame{};
        const int32_t cls = fitBullseyeSquare(ctx, probe, &frame, ends, sides, 1);
        if (cls < 0) {
            result = -2;
            break;
        }
        probe->halfWidth = halfWidth;
        if (found != nullptr)
            *found = 1;
        result = decodeFrame(ctx, frame, cls);
    } while (false);
    *probe = scan;
    probe->halfWidth = halfWidth;
    ctx->toolbox.slots[1] = lineSaved;
    return result;
}
