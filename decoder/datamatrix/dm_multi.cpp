// Multi-region sampler: a large Data Matrix symbol given as one
// quadrilateral per data region (corners on the centres of the region's
// corner modules, the solid finder sides along the left column and the
// bottom row) is sampled region by region, each region from the timing
// sides nearest to it and binarised with its own threshold, then decoded as
// one ModuleMatrix. A symbol that is curved, stretched or unevenly printed
// still reads because every region gets its own module grid.
#include <string.h>

#include <cmath>

#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_sample.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/settings.h"

namespace {

bool allCornersMeasured(const DataRegionQuad &r) {
    return r.cornerStatus[0] == 0 && r.cornerStatus[1] == 0 && r.cornerStatus[2] == 0 &&
           r.cornerStatus[3] == 0;
}

// a x b / 1024 for a Q10 factor.
int32_t mulQ10(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) / 1024);
}

// The Q10 ratio of two lengths; 1024 when the denominator is empty.
int32_t ratioQ10(int32_t num, int32_t den) {
    return den > 0 ? static_cast<int32_t>(static_cast<int64_t>(num) * 1024 / den) : 1024;
}

void sampleAt(DecoderContext *ctx, uint8_t *grey, FixPoint *points, int32_t k, FixPoint at) {
    points[k] = at;
    grey[k] = static_cast<uint8_t>(dsmlgcv0(ctx, at.x, at.y, 1));
}

// Samples the grid of row lines (left[i] - right[i]) and column lines
// (top[j] - bottom[j]) at their crossings; where two lines cannot be formed
// or do not cross, the middle of the row's two points. 0, or 999 when
// stopped.
int32_t sampleLineCrossings(DecoderContext *ctx, uint8_t *grey, FixPoint *points, int32_t n,
                            const FixPoint *left, const FixPoint *right, const FixPoint *top,
                            const FixPoint *bottom) {
    FixLine columns[DM_REGION_MAX_SIDE];
    bool columnOk[DM_REGION_MAX_SIDE];
    for (int32_t j = 0; j < n; ++j) {
        columnOk[j] = fxmtln00(&columns[j], top[j].x, top[j].y, bottom[j].x, bottom[j].y) == 0;
    }
    for (int32_t i = 0; i < n; ++i) {
        FixLine row;
        const bool rowOk = fxmtln00(&row, left[i].x, left[i].y, right[i].x, right[i].y) == 0;
        const FixPoint middle{static_cast<int32_t>((int64_t{left[i].x} + right[i].x) / 2),
                              static_cast<int32_t>((int64_t{left[i].y} + right[i].y) / 2)};
        for (int32_t j = 0; j < n; ++j) {
            FixPoint at = middle;
            if (!rowOk || !columnOk[j] || fxmtpi00(&at, row, columns[j]) != 0) {
                at = middle;
            }
            sampleAt(ctx, grey, points, i * n + j, at);
        }
        if (uiiytp00(ctx)) {
            return 999;
        }
    }
    return 0;
}

// Measured inner region: every side's module centres from a timing side,
// the bottom ones from the top side of the region below and the left ones
// from the right side of the region to the left.
int32_t sampleMeasuredInnerRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                  DataRegionQuad *regions, int32_t row, int32_t column,
                                  int32_t across) {
    DataRegionQuad &reg = dmRegionAt(regions, across, row, column);
    DataRegionQuad &below = dmRegionAt(regions, across, row + 1, column);
    DataRegionQuad &left = dmRegionAt(regions, across, row, column - 1);
    const int32_t P = dmContextPolarity(ctx);
    const int32_t n = reg.columnsPerRegion;
    FixPoint top[DM_REGION_MAX_SIDE];
    FixPoint bottom[DM_REGION_MAX_SIDE];
    FixPoint leftSide[DM_REGION_MAX_SIDE];
    FixPoint rightSide[DM_REGION_MAX_SIDE];
    if (measureTimingCentres(ctx, top, &reg.corner[0], &reg.corner[1], n, reg.pitchB, P) < 0 ||
        measureTimingCentres(ctx, bottom, &below.corner[0], &below.corner[1],
                             below.columnsPerRegion, below.pitchB, P) < 0 ||
        measureTimingCentres(ctx, leftSide, &left.corner[1], &left.corner[2], left.rowsPerRegion,
                             left.pitchA, -P) < 0 ||
        measureTimingCentres(ctx, rightSide, &reg.corner[1], &reg.corner[2], n, reg.pitchA, -P) <
            0) {
        return -1;
    }
    if (uiiytp00(ctx)) {
        return 999;
    }
    return sampleLineCrossings(ctx, grey, points, n, leftSide, rightSide, top, bottom);
}

} // namespace

int32_t dmContextPolarity(const DecoderContext *ctx) {
    return ctx->linear.polarity == -1 ? -1 : 1;
}

namespace {

// The region's own clock borders, top (c1 to c0) and right (c1 to c2):
// directions, module positions from c1 (1/1024 pixel) and lengths (1/16
// pixel), measured with the context's probe prepared with band and
// derivative span from the pitch in whole pixels and a fifth of the
// extremes as threshold.
struct ClockBorders {
    UnitVector topDir;
    UnitVector rightDir;
    int32_t top[DM_REGION_MAX_SIDE];
    int32_t right[DM_REGION_MAX_SIDE];
    int32_t topLength;
    int32_t rightLength;
};

EdgeProbe &measureClockBorders(DecoderContext *ctx, const DataRegionQuad &reg, int32_t timingMode,
                               ClockBorders *out) {
    EdgeProbe &probe = ctx->toolbox.probe;
    const int32_t B = (reg.pitchB + 512) / 1024;
    probe.halfWidth = B / 4;
    probe.span = B / 2;
    probe.ratioNum = 1;
    probe.ratioDen = 5;
    probe.polaritySign = dmContextPolarity(ctx);
    const FixPoint *c = reg.corner;
    const int32_t n = reg.columnsPerRegion;
    int32_t score = 0; // the borders' scores are not used here
    out->topDir = UnitVector{0, 0};
    out->rightDir = UnitVector{0, 0};
    out->topLength = dsmlgtoq(ctx, &out->topDir, &probe, out->top, &score, c[1].x, c[1].y, c[0].x,
                              c[0].y, n, timingMode);
    out->rightLength = dsmlgtoq(ctx, &out->rightDir, &probe, out->right, &score, c[1].x, c[1].y,
                                c[2].x, c[2].y, n, timingMode);
    return probe;
}

// Measured region on the symbol's edge: module positions along the clock
// borders, the missing neighbours' sides replaced by the region's opposite
// side scaled to length.
int32_t sampleMeasuredEdgeRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                 DataRegionQuad *regions, int32_t row, int32_t column,
                                 int32_t across, int32_t down, int32_t timingMode) {
    DataRegionQuad &reg = dmRegionAt(regions, across, row, column);
    const FixPoint *c = reg.corner;
    const int32_t n = reg.columnsPerRegion;
    ClockBorders own;
    EdgeProbe &probe = measureClockBorders(ctx, reg, timingMode, &own);
    const int32_t *top = own.top;
    const int32_t *right = own.right;
    int32_t score = 0;
    UnitVector unused{0, 0};
    int32_t bottom[DM_REGION_MAX_SIDE];
    int32_t left[DM_REGION_MAX_SIDE];
    int32_t bottomLength = own.topLength;
    const int32_t *bottomFrom = top;
    if (row + 1 < down) {
        const DataRegionQuad &below = dmRegionAt(regions, across, row + 1, column);
        const FixPoint *b = below.corner;
        bottomLength = dsmlgtoq(ctx, &unused, &probe, bottom, &score, b[1].x, b[1].y, b[0].x,
                                b[0].y, n, timingMode);
        bottomFrom = bottom;
    }
    int32_t leftLength = own.rightLength;
    const int32_t *leftFrom = right;
    if (column > 0) {
        const DataRegionQuad &lr = dmRegionAt(regions, across, row, column - 1);
        const FixPoint *l = lr.corner;
        leftLength = dsmlgtoq(ctx, &unused, &probe, left, &score, l[1].x, l[1].y, l[2].x, l[2].y, n,
                              timingMode);
        leftFrom = left;
    }
    UnitVector dir23{0, 0};
    UnitVector dir03{0, 0};
    const int32_t bottomRatio =
        ratioQ10(fxmtgt01(&dir23, c[2].x, c[2].y, c[3].x, c[3].y, 6), bottomLength);
    const int32_t leftRatio =
        ratioQ10(fxmtgt01(&dir03, c[0].x, c[0].y, c[3].x, c[3].y, 6), leftLength);

    FixPoint colTop[DM_REGION_MAX_SIDE];
    FixPoint colBottom[DM_REGION_MAX_SIDE];
    FixPoint rowLeft[DM_REGION_MAX_SIDE];
    FixPoint rowRight[DM_REGION_MAX_SIDE];
    for (int32_t j = 0; j < n; ++j) {
        colTop[j] = dmMovedAlong(c[1], own.topDir, top[n - 1 - j]);
        colBottom[j] = dmMovedAlong(c[2], dir23, mulQ10(bottomFrom[n - 1 - j], bottomRatio));
    }
    for (int32_t i = 0; i < n; ++i) {
        rowLeft[i] = dmMovedAlong(c[0], dir03, mulQ10(leftFrom[i], leftRatio));
        rowRight[i] = dmMovedAlong(c[1], own.rightDir, right[i]);
    }
    return sampleLineCrossings(ctx, grey, points, n, rowLeft, rowRight, colTop, colBottom);
}

} // namespace

int32_t sampleInnerRegionByRows(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                DataRegionQuad *region, int32_t timingMode) {
    const FixPoint *c = region->corner;
    const int32_t n = region->columnsPerRegion;
    ClockBorders own;
    measureClockBorders(ctx, *region, timingMode, &own);
    UnitVector dir03{0, 0};
    const int32_t leftRatio =
        ratioQ10(fxmtgt01(&dir03, c[0].x, c[0].y, c[3].x, c[3].y, 6), own.rightLength);
    for (int32_t k = 0; k < n; ++k) {
        const FixPoint rk = dmMovedAlong(c[1], own.rightDir, own.right[k]);
        const FixPoint lk = dmMovedAlong(c[0], dir03, mulQ10(own.right[k], leftRatio));
        UnitVector rowDir{0, 0};
        const int32_t scale = ratioQ10(fxmtgt01(&rowDir, rk.x, rk.y, lk.x, lk.y, 6), own.topLength);
        for (int32_t j = 0; j < n; ++j) {
            sampleAt(ctx, grey, points, k * n + j,
                     dmMovedAlong(rk, rowDir, mulQ10(own.top[n - 1 - j], scale)));
        }
        if (uiiytp00(ctx)) {
            return 999;
        }
    }
    return 0;
}

int32_t sampleDataRegion(DecoderContext *ctx, DataRegionQuad *regions, int32_t regionRow,
                         int32_t regionColumn, int32_t regionsAcross, int32_t regionsDown,
                         int32_t modulesPerRow, int32_t timingMode) {
    DataRegionQuad &reg = dmRegionAt(regions, regionsAcross, regionRow, regionColumn);
    uint8_t *grey = ctx->dm.regionGrey;
    FixPoint *points = ctx->dm.regionPoints;
    const bool inner = regionRow > 0 && regionRow < regionsDown - 1 && regionColumn > 0 &&
                       regionColumn < regionsAcross - 1;
    int32_t r;
    if (!allCornersMeasured(reg)) {
        r = sampleRegionAroundUnmeasured(ctx, grey, points, regions, regionRow, regionColumn,
                                         regionsDown, regionsAcross, timingMode);
    } else if (inner) {
        r = sampleMeasuredInnerRegion(ctx, grey, points, regions, regionRow, regionColumn,
                                      regionsAcross);
    } else {
        r = sampleMeasuredEdgeRegion(ctx, grey, points, regions, regionRow, regionColumn,
                                     regionsAcross, regionsDown, timingMode);
    }
    if (r == 999) {
        return 999;
    }
    if (r < 0) {
        return -1;
    }
    const int32_t rows = reg.rowsPerRegion;
    const int32_t columns = reg.columnsPerRegion;
    int32_t threshold = 0;
    int32_t confidence = uildbn00(grey, &threshold, rows * columns);
    if (uiiytp00(ctx)) {
        return 999;
    }
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t offset = regionRow * rows * modulesPerRow + regionColumn * columns;
    dsmlssc0(mm.samplePoints + offset, points, columns, rows, modulesPerRow);
    dsmlssv0(mm.modules + offset, grey, columns, rows, modulesPerRow);
    // 999 is reserved for a stop.
    return confidence < 999 ? confidence : 998;
}

namespace {

// Module pitches beyond this (1/1024 pixel) are no symbol.
constexpr int32_t kMaxPitch = 256 * 1024;

// The region records must describe one grid that fits the work buffers and
// the ModuleMatrix: square, 2 x 2 to 6 x 6 regions of one square size of at
// most 26 modules, pitches from above 0 to 256 pixels, corners not far
// outside the image.
bool regionGridUsable(const DecoderContext *ctx, const DataRegionQuad *regions, int32_t across,
                      int32_t down, int32_t modulesPerRow) {
    if (regions == nullptr || across < 2 || down < 2 || across > DM_MAX_REGIONS_PER_SIDE ||
        down > DM_MAX_REGIONS_PER_SIDE || across != down) {
        return false;
    }
    const int32_t n = regions[0].columnsPerRegion;
    if (n < 2 || n > DM_REGION_MAX_SIDE || modulesPerRow != across * n ||
        down * n > MODULE_MATRIX_MAX_SIDE || across * n > MODULE_MATRIX_MAX_SIDE) {
        return false;
    }
    const int64_t w = ctx->settings.image.width;
    const int64_t h = ctx->settings.image.height;
    for (int32_t k = 0; k < across * down; ++k) {
        const DataRegionQuad &r = regions[k];
        if (r.columnsPerRegion != n || r.rowsPerRegion != n || r.pitchA <= 0 || r.pitchB <= 0 ||
            r.pitchA > kMaxPitch || r.pitchB > kMaxPitch) {
            return false;
        }
        for (const FixPoint &p : r.corner) {
            if (p.x < -w * 1024 || p.y < -h * 1024 || p.x > 2 * w * 1024 || p.y > 2 * h * 1024) {
                return false;
            }
        }
    }
    return true;
}

// ---- Outer corners from the symbol's edges ------------------------------------

// Modules per side near each corner whose outer edges place the corner.
constexpr int32_t kEdgeModules = 7;
// Samples along one outward probe.
constexpr int32_t kEdgeSamples = 26;

struct EdgePoints {
    float x[kEdgeModules];
    float y[kEdgeModules];
    int32_t count;
    float outX, outY; // outward across the side (unit vector)
};

// Where a probe from a module's sample point outward along (ox, oy) (a unit
// vector) leaves the symbol: the outermost rise through the probe's middle
// grey level with only light grey beyond it. The probe runs from `reach`
// pitches inside the point to `beyond` pitches outside. False for a light module,
// a probe without contrast or one that leaves the image.
bool outerEdgeOfModule(DecoderContext *ctx, FixPoint at, float ox, float oy, float pitch,
                       float reach, float beyond, float *ex, float *ey) {
    int32_t v[kEdgeSamples];
    const float from = -reach * pitch, step = (reach + beyond) * pitch / (kEdgeSamples - 1);
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < kEdgeSamples; ++i) {
        const float t = from + step * static_cast<float>(i);
        const int32_t x = at.x + static_cast<int32_t>(ox * t * 1024.0f);
        const int32_t y = at.y + static_cast<int32_t>(oy * t * 1024.0f);
        v[i] = dsmlgcv0(ctx, x, y, 0);
        if (v[i] == 0)
            return false;
        lo = v[i] < lo ? v[i] : lo;
        hi = v[i] > hi ? v[i] : hi;
    }
    if (hi - lo < 20)
        return false;
    const int32_t mid = (hi + lo) / 2;
    int32_t k = kEdgeSamples - 1;
    while (k > 0 && v[k] >= mid)
        --k;
    // The last sample must be light and the rise must lie past the probe's
    // first half pitch (else the probe saw an inner module).
    if (k == kEdgeSamples - 1 || k == 0 ||
        from + step * static_cast<float>(k) < (0.5f - reach) * pitch)
        return false;
    const float f = static_cast<float>(mid - v[k]) / static_cast<float>(v[k + 1] - v[k]);
    const float t = from + step * (static_cast<float>(k) + f);
    *ex = static_cast<float>(at.x) / 1024.0f + ox * t;
    *ey = static_cast<float>(at.y) / 1024.0f + oy * t;
    return true;
}

// The outer edge points of the side of modules (r0 + j * dr, c0 + j * dc),
// j = 0 .. kEdgeModules - 1, each probed away from its inner neighbour
// (r + ir, c + ic).
void sideEdgePointsWithin(DecoderContext *ctx, const ModulePoint *points, int32_t stride,
                          int32_t r0, int32_t c0, int32_t dr, int32_t dc, int32_t ir, int32_t ic,
                          float reach, float beyond, EdgePoints *out) {
    out->count = 0;
    // On a dotted side every other module is light, and a light module's
    // probe can take the outer edge of the dark module inside it, up to a
    // module in from the side: only the darker of the two alternate sets
    // is probed when the two differ clearly.
    int32_t sum[2] = {0, 0}, lo = 255, hi = 0;
    for (int32_t j = 0; j < kEdgeModules; ++j) {
        const FixPoint p = points[(r0 + j * dr) * stride + c0 + j * dc];
        const int32_t g = dsmlgcv0(ctx, p.x, p.y, 0);
        sum[j & 1] += g;
        lo = g < lo ? g : lo;
        hi = g > hi ? g : hi;
    }
    const int32_t evenMean = sum[0] / ((kEdgeModules + 1) / 2);
    const int32_t oddMean = sum[1] / (kEdgeModules / 2);
    const int32_t gap = evenMean > oddMean ? evenMean - oddMean : oddMean - evenMean;
    const int32_t skipParity =
        gap * 2 < hi - lo || hi - lo < 20 ? -1 : (evenMean > oddMean ? 0 : 1);
    for (int32_t j = 0; j < kEdgeModules; ++j) {
        if ((j & 1) == skipParity)
            continue;
        const int32_t r = r0 + j * dr, c = c0 + j * dc;
        const FixPoint p = points[r * stride + c];
        const FixPoint q = points[(r + ir) * stride + c + ic];
        const float dx = static_cast<float>(p.x - q.x) / 1024.0f;
        const float dy = static_cast<float>(p.y - q.y) / 1024.0f;
        const float pitch = std::sqrt(dx * dx + dy * dy);
        if (pitch < 1.0f)
            continue;
        float ex = 0, ey = 0;
        if (outerEdgeOfModule(ctx, p, dx / pitch, dy / pitch, pitch, reach, beyond, &ex, &ey)) {
            out->outX = dx / pitch;
            out->outY = dy / pitch;
            out->x[out->count] = ex;
            out->y[out->count] = ey;
            ++out->count;
        }
    }
}

void sideEdgePoints(DecoderContext *ctx, const ModulePoint *points, int32_t stride, int32_t r0,
                    int32_t c0, int32_t dr, int32_t dc, int32_t ir, int32_t ic, EdgePoints *out) {
    sideEdgePointsWithin(ctx, points, stride, r0, c0, dr, dc, ir, ic, 1.0f, 1.5f, out);
    // A grid placed a module out beyond a side near a far corner still
    // decodes, but its outer modules then sample the light margin: the
    // probes start two pitches in instead.
    if (out->count == 0)
        sideEdgePointsWithin(ctx, points, stride, r0, c0, dr, dc, ir, ic, 2.0f, 1.5f, out);
}

// The straight line nearest the points (their centre and main direction);
// false for fewer than three points or a spread above `tolerance` pixels.
bool fitEdgeLine(const EdgePoints &e, float tolerance, float *cx, float *cy, float *ux, float *uy) {
    if (e.count < 3)
        return false;
    float mx = 0, my = 0;
    for (int32_t i = 0; i < e.count; ++i) {
        mx += e.x[i];
        my += e.y[i];
    }
    mx /= static_cast<float>(e.count);
    my /= static_cast<float>(e.count);
    float sxx = 0, sxy = 0, syy = 0;
    for (int32_t i = 0; i < e.count; ++i) {
        const float dx = e.x[i] - mx, dy = e.y[i] - my;
        sxx += dx * dx;
        sxy += dx * dy;
        syy += dy * dy;
    }
    const float angle = 0.5f * std::atan2(2.0f * sxy, sxx - syy);
    const float dx = std::cos(angle), dy = std::sin(angle);
    for (int32_t i = 0; i < e.count; ++i) {
        const float off = (e.x[i] - mx) * -dy + (e.y[i] - my) * dx;
        if (std::fabs(off) > tolerance)
            return false;
    }
    *cx = mx;
    *cy = my;
    *ux = dx;
    *uy = dy;
    return true;
}

// The symbol's outer edge through the points, when some of them may lie on
// the edge of a dark module inside the side: where the grid near a corner
// runs a module or more along the side, a light module's probe can stop at
// the edge of the dark module inside it (and a probe never finds an edge
// outside the symbol). Up to two points lying furthest inward are left
// out, at least three kept; false when the rest still spread above
// `tolerance`.
bool fitOuterEdgeLine(EdgePoints e, float tolerance, float *cx, float *cy, float *ux, float *uy) {
    for (int32_t dropped = 0; e.count >= 3; ++dropped) {
        if (fitEdgeLine(e, tolerance, cx, cy, ux, uy))
            return true;
        float mx = 0, my = 0, dx = 0, dy = 0;
        if (dropped == 2 || !fitEdgeLine(e, INFINITY, &mx, &my, &dx, &dy))
            return false;
        // The line's normal, pointing out of the symbol.
        const float sign = -dy * e.outX + dx * e.outY < 0 ? -1.0f : 1.0f;
        const float nx = -dy * sign, ny = dx * sign;
        int32_t inner = 0;
        float least = INFINITY;
        for (int32_t i = 0; i < e.count; ++i) {
            const float off = (e.x[i] - mx) * nx + (e.y[i] - my) * ny;
            if (off < least) {
                least = off;
                inner = i;
            }
        }
        for (int32_t i = inner + 1; i < e.count; ++i) {
            e.x[i - 1] = e.x[i];
            e.y[i - 1] = e.y[i];
        }
        --e.count;
    }
    return false;
}

// The outer corner where the outer edges of the two sides meeting at
// corner module (r0, c0) cross; (dr, dc) point into the symbol. Moved onto
// the one edge found when the other is not; kept when neither is found or
// the crossing lies over four pitches from
// `*corner` (a region grid placed a module or two off near a far corner
// still decodes, and its edges still show where the corner is).
void refineOuterCorner(DecoderContext *ctx, const ModulePoint *points, int32_t rows,
                       int32_t columns, int32_t r0, int32_t c0, int32_t dr, int32_t dc,
                       FixPoint *corner) {
    if (rows < kEdgeModules + 1 || columns < kEdgeModules + 1)
        return;
    EdgePoints across{}, down{};
    sideEdgePoints(ctx, points, columns, r0, c0, 0, dc, dr, 0, &across);
    sideEdgePoints(ctx, points, columns, r0, c0, dr, 0, 0, dc, &down);
    const FixPoint p = points[r0 * columns + c0];
    const FixPoint q = points[(r0 + dr) * columns + c0 + dc];
    const float pitch = std::sqrt(0.5f) *
                        std::hypot(static_cast<float>(p.x - q.x), static_cast<float>(p.y - q.y)) /
                        1024.0f;
    float ax = 0, ay = 0, aux = 0, auy = 0, bx = 0, by = 0, bux = 0, buy = 0;
    bool okA = fitOuterEdgeLine(across, 0.35f * pitch, &ax, &ay, &aux, &auy);
    bool okB = fitOuterEdgeLine(down, 0.35f * pitch, &bx, &by, &bux, &buy);
    // A grid that runs two modules along a side near the corner puts the
    // corner modules of the other side two modules inside it: their probes
    // end in the symbol. A side whose edge did not show is probed once more
    // out to 3.5 pitches.
    if (!okA) {
        sideEdgePointsWithin(ctx, points, columns, r0, c0, 0, dc, dr, 0, 1.0f, 3.5f, &across);
        okA = fitOuterEdgeLine(across, 0.35f * pitch, &ax, &ay, &aux, &auy);
    }
    if (!okB) {
        sideEdgePointsWithin(ctx, points, columns, r0, c0, dr, 0, 0, dc, 1.0f, 3.5f, &down);
        okB = fitOuterEdgeLine(down, 0.35f * pitch, &bx, &by, &bux, &buy);
    }
    // Where one side's outer edge shows and the other's does not (a row of
    // modules squeezed to 3 px toward the edge of a curved mark), the
    // corner moves across onto the edge that shows, by a pitch at most.
    if (okA != okB) {
        const float lx = okA ? ax : bx, ly = okA ? ay : by;
        const float lux = okA ? aux : bux, luy = okA ? auy : buy;
        const float cx = static_cast<float>(corner->x) / 1024.0f;
        const float cy = static_cast<float>(corner->y) / 1024.0f;
        const float off = (cx - lx) * -luy + (cy - ly) * lux;
        if (std::fabs(off) <= pitch) {
            corner->x = static_cast<int32_t>(std::lround((cx + off * luy) * 1024.0f));
            corner->y = static_cast<int32_t>(std::lround((cy - off * lux) * 1024.0f));
        }
        return;
    }
    if (!okA || !okB)
        return;
    const float den = aux * buy - auy * bux;
    if (std::fabs(den) < 0.5f)
        return;
    const float t = ((bx - ax) * buy - (by - ay) * bux) / den;
    const float x = ax + aux * t, y = ay + auy * t;
    const float cx = static_cast<float>(corner->x) / 1024.0f;
    const float cy = static_cast<float>(corner->y) / 1024.0f;
    if (std::hypot(x - cx, y - cy) > 4 * pitch)
        return;
    corner->x = static_cast<int32_t>(std::lround(x * 1024.0f));
    corner->y = static_cast<int32_t>(std::lround(y * 1024.0f));
}

} // namespace

int dsml2ddd(DecoderContext *ctx, DataRegionQuad *regions, int *mirrored, int32_t regionsAcross,
             int32_t regionsDown, int32_t modulesPerRow, int32_t timingMode) {
    if (mirrored != nullptr) {
        *mirrored = 0;
    }
    if (!regionGridUsable(ctx, regions, regionsAcross, regionsDown, modulesPerRow)) {
        return -1;
    }
    const int32_t last = regionsAcross * regionsDown - 1;
    const DataRegionQuad &first = regions[0];
    const DataRegionQuad &topRight = regions[regionsAcross - 1];
    const DataRegionQuad &bottomRight = regions[last];
    const DataRegionQuad &bottomLeft = regions[last + 1 - regionsAcross];
    // The symbol's corner module centres before any refinement moves them.
    SymbolQuad outline;
    outline.corner[0] = first.corner[0];
    outline.corner[1] = topRight.corner[1];
    outline.corner[2] = bottomRight.corner[2];
    outline.corner[3] = bottomLeft.corner[3];

    for (int32_t row = 0; row < regionsDown; ++row) {
        for (int32_t column = 0; column < regionsAcross; ++column) {
            const int32_t r = sampleDataRegion(ctx, regions, row, column, regionsAcross,
                                               regionsDown, modulesPerRow, timingMode);
            if (r == 999 || r < 0) {
                return r;
            }
        }
    }

    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = first.columnsPerRegion;
    mm.rows = regionsDown * n;
    mm.columns = regionsAcross * n;
    ctx->result.dataLength = 0;
    int flipped = 0;
    const int r = dsmldws0(ctx, &flipped);
    if (mirrored != nullptr) {
        *mirrored = flipped;
    }
    if (r == 999 || r < 0) {
        return r;
    }

    // Outline half a module outside the corner module centres, along the
    // symbol's sides as they were located.
    FixPoint *c = outline.corner;
    UnitVector top{0, 0};
    UnitVector bottom{0, 0};
    UnitVector leftDir{0, 0};
    UnitVector rightDir{0, 0};
    fxmtgt01(&top, c[0].x, c[0].y, c[1].x, c[1].y, 6);
    fxmtgt01(&bottom, c[3].x, c[3].y, c[2].x, c[2].y, 6);
    fxmtgt01(&leftDir, c[0].x, c[0].y, c[3].x, c[3].y, 6);
    fxmtgt01(&rightDir, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    c[0] = dmMovedAlong(dmMovedAlong(c[0], top, -(first.pitchA / 2)), leftDir, -(first.pitchB / 2));
    c[1] = dmMovedAlong(dmMovedAlong(c[1], top, topRight.pitchA / 2), rightDir,
                        -(topRight.pitchB / 2));
    c[2] = dmMovedAlong(dmMovedAlong(c[2], bottom, bottomRight.pitchA / 2), rightDir,
                        bottomRight.pitchB / 2);
    c[3] = dmMovedAlong(dmMovedAlong(c[3], bottom, -(bottomLeft.pitchA / 2)), leftDir,
                        bottomLeft.pitchB / 2);
    // Where the symbol's outer edges can be seen, they place the corners
    // better than half a module pitch out from the corner modules (the
    // pitch shrinks toward the edges of a curved symbol).
    {
        const ModulePoint *points = mm.samplePoints;
        const int32_t rows = regionsDown * n, columns = regionsAcross * n;
        refineOuterCorner(ctx, points, rows, columns, 0, 0, 1, 1, &c[0]);
        refineOuterCorner(ctx, points, rows, columns, 0, columns - 1, 1, -1, &c[1]);
        refineOuterCorner(ctx, points, rows, columns, rows - 1, columns - 1, -1, -1, &c[2]);
        refineOuterCorner(ctx, points, rows, columns, rows - 1, 0, -1, 1, &c[3]);
    }
    if (flipped) {
        // Corners in the symbol's own reading orientation.
        const FixPoint t = c[0];
        c[0] = c[2];
        c[2] = t;
    }
    // A symbol whose middle lies inside one already read this frame is that
    // symbol read again from another start: an earlier read whose corner
    // came out short leaves the true corner outside its outline, and a start
    // found there must not deliver the symbol a second time. Only delivered
    // symbols count: an area where attempts kept failing refuses no read.
    {
        int64_t sx = 0, sy = 0;
        for (int32_t k = 0; k < 4; ++k) {
            sx += c[k].x;
            sy += c[k].y;
        }
        if (foundSymbolAt(ctx, static_cast<int32_t>((sx / 4) >> 10),
                          static_cast<int32_t>((sy / 4) >> 10)) != 0)
            return -1;
    }
    ctx->toolbox.geometry.rows = mm.rows;
    ctx->toolbox.geometry.columns = mm.columns;
    uiiyae00(ctx, &outline, SYM_DATAMATRIX, 0);
    return 0;
}
