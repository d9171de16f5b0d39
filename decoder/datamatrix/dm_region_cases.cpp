// Regions next to a crossing the locator could not measure (a corner whose
// status is not 0 is only a prediction): the sides that start at such a
// corner are not trusted. By the region's place in the grid its module
// positions are measured from the other end of a side, borrowed from the
// timing side of the region below or to the left, spaced evenly, or a corner
// is rebuilt from its neighbours; the region is then sampled by fractions.
#include "datamatrix/dm_multi.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"

namespace {

DataRegionQuad &regionAt(DataRegionQuad *regions, int32_t across, int32_t row, int32_t column) {
    return regions[row * across + column];
}

bool set(const DataRegionQuad &r, int k) {
    return r.cornerStatus[k] != 0;
}

// Extensions of 1.5, 3 and 4.5 pitches, all from one rounded 1.5.
int32_t oneAndHalf(int32_t pitch) {
    return 3 * pitch / 2;
}

void evenFractions(int32_t *out, int32_t n) {
    const int32_t step = (1 << 20) / (n - 1);
    int32_t acc = 512;
    for (int32_t k = 0; k < n; ++k) {
        out[k] = acc >> 10;
        acc += step;
    }
}

UnitVector directionOf(FixPoint from, FixPoint to) {
    UnitVector u{0, 0};
    fxmtgt01(&u, from.x, from.y, to.x, to.y, 6);
    return u;
}

FixPoint movedAlong(FixPoint p, UnitVector dir, int32_t distance) {
    FixPoint out{0, 0};
    lctd2gnp(&out, p.x, p.y, dir.x, dir.y, distance);
    return out;
}

// The context's probe along the side from A toward B, started `pre` before
// A and `extra` + |AB| long, its threshold the edge contrast the last
// measurement left (over 1 up to 20, else over 2). Edges go to slot 0; the
// result of the probe (-99 when it leaves the image, the slot then empty).
int32_t probeSide(DecoderContext *ctx, FixPoint A, FixPoint B, int32_t pre, int32_t extra,
                  int32_t polarity) {
    UnitVector dir{0, 0};
    const int32_t L = fxmtgt01(&dir, A.x, A.y, B.x, B.y, 6);
    const FixPoint start = movedAlong(A, dir, -pre);
    const int64_t length = int64_t{extra} + int64_t{L} * 64;
    const int32_t strength = ctx->toolbox.refEdgeStrength;
    EdgeProbe &p = ctx->toolbox.probe;
    lctd2pb0(&p, dir.x, dir.y, length <= 0 ? 0 : static_cast<int32_t>((length + 512) / 1024),
             polarity, strength <= 20 ? 1 : 2, strength);
    p.startX = start.x;
    p.startY = start.y;
    const int32_t r = poeeEg01(ctx, &p, 0, 1);
    if (r < 0) {
        ctx->toolbox.slots[0].count = -1;
    }
    return r;
}

// Fractions of a side from a probe run over it: from the probe's edges, or,
// when the probe left the image, from one probe of the side itself.
int32_t fractionsFromSideProbe(DecoderContext *ctx, int32_t *fractions, FixPoint *A, FixPoint *B,
                               int32_t pre, int32_t extra, int32_t pitch, int32_t n,
                               int32_t polarity) {
    if (probeSide(ctx, *A, *B, pre, extra, polarity) == kProbeOutside) {
        return measureTimingFractionsOnce(ctx, fractions, A->x, A->y, B, pitch, n);
    }
    return timingFractionsFromProbe(ctx, fractions, A, B, pre, pitch, n);
}

// The fourth corner of the parallelogram on c1, c2, c3: the crossing of the
// line through c1 parallel to c3 - c2 and the line through c3 parallel to
// c1 - c2. Unchanged when the lines cannot be formed.
void rebuildTopLeft(FixPoint *c) {
    FixLine bottom;
    FixLine right;
    if (fxmtln00(&bottom, c[3].x, c[3].y, c[2].x, c[2].y) != 0 ||
        fxmtln00(&right, c[1].x, c[1].y, c[2].x, c[2].y) != 0) {
        return;
    }
    FixLine throughC1;
    FixLine throughC3;
    fxmtgt05(&throughC1, &bottom, c[1].x, c[1].y);
    fxmtgt05(&throughC3, &right, c[3].x, c[3].y);
    FixPoint at{0, 0};
    if (fxmtpi00(&at, throughC1, throughC3) == 0) {
        c[0] = at;
    }
}

// The sampling that ends every case: 0, or 999 when stopped.
int32_t sampleByFractions(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                          const DataRegionQuad &reg, const int32_t *columns, const int32_t *rows,
                          int32_t columnSense, int32_t rowSense) {
    return sampleRegionByFractions(ctx, grey, points, &reg, columns, rows, columnSense, rowSense) ==
                   999
               ? 999
               : 0;
}

// First row, first column.
int32_t sampleTopLeftRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                            DataRegionQuad *regions, int32_t row, int32_t column, int32_t across) {
    DataRegionQuad &reg = regionAt(regions, across, row, column);
    DataRegionQuad &below = regionAt(regions, across, row + 1, column);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t a = reg.pitchA;
    const int32_t b = reg.pitchB;
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    const bool topUnmeasured = set(reg, 0) && set(reg, 1);
    const int32_t r =
        topUnmeasured
            ? measureTimingFractions(ctx, columns, &below.corner[1], &below.corner[0], below.pitchA,
                                     3 * below.pitchA, below.columnsPerRegion, below.pitchB, -P)
            : measureTimingFractions(ctx, columns, &c[1], &c[0], a, 3 * a, reg.columnsPerRegion, b,
                                     -P);
    if (r < 0 ||
        measureTimingFractions(ctx, rows, &c[2], &c[1], b, 3 * b, reg.rowsPerRegion, a, P) < 0) {
        return -1;
    }
    if (!set(below, 0) || !set(below, 1)) {
        c[3] = movedAlong(below.corner[0], directionOf(c[2], c[1]), b);
    }
    if (topUnmeasured) {
        rebuildTopLeft(c);
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, -1, -1);
}

// First row, last column.
int32_t sampleTopRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                             DataRegionQuad *regions, int32_t row, int32_t column, int32_t across) {
    DataRegionQuad &reg = regionAt(regions, across, row, column);
    DataRegionQuad &below = regionAt(regions, across, row + 1, column);
    DataRegionQuad &left = regionAt(regions, across, row, column - 1);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    int32_t r = 0;
    if (!set(reg, 0)) {
        const int32_t e = oneAndHalf(reg.pitchA);
        r = measureTimingFractions(ctx, columns, &c[0], &c[1], e, 2 * e, reg.columnsPerRegion,
                                   reg.pitchB, P);
    } else if (set(below, 0)) {
        evenFractions(columns, reg.columnsPerRegion);
    } else {
        const int32_t e = oneAndHalf(below.pitchA);
        r = measureTimingFractions(ctx, columns, &below.corner[0], &below.corner[1], e, 2 * e,
                                   below.columnsPerRegion, below.pitchB, P);
    }
    if (r < 0) {
        return -1;
    }
    if (!set(reg, 2)) {
        const int32_t e = oneAndHalf(reg.pitchB);
        r = measureTimingFractions(ctx, rows, &c[2], &c[1], e, 2 * e, reg.rowsPerRegion, reg.pitchA,
                                   P);
    } else if (set(left, 2)) {
        evenFractions(rows, reg.rowsPerRegion);
    } else {
        const int32_t e = oneAndHalf(left.pitchB);
        r = measureTimingFractions(ctx, rows, &left.corner[2], &left.corner[1], e, 2 * e,
                                   left.rowsPerRegion, left.pitchA, P);
    }
    if (r < 0) {
        return -1;
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, 1, -1);
}

// Middle row, first column.
int32_t sampleLeftRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                         DataRegionQuad *regions, int32_t row, int32_t column, int32_t across) {
    DataRegionQuad &reg = regionAt(regions, across, row, column);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t a = reg.pitchA;
    const int32_t b = reg.pitchB;
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    if (measureTimingFractions(ctx, columns, &c[1], &c[0], a, 3 * a, reg.columnsPerRegion, a, -P) <
            0 ||
        measureTimingFractions(ctx, rows, &c[1], &c[2], b, 3 * b, reg.rowsPerRegion, b, -P) < 0) {
        return -1;
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, -1, 1);
}

// Last row, first or inner column (the inner one takes pitch a for the top
// side and pitch b for the right side).
int32_t sampleBottomRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                           DataRegionQuad *regions, int32_t row, int32_t column, int32_t across) {
    DataRegionQuad &reg = regionAt(regions, across, row, column);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const bool firstColumn = column == 0;
    const int32_t topPitch = firstColumn ? reg.pitchB : reg.pitchA;
    const int32_t rightPitch = firstColumn ? reg.pitchA : reg.pitchB;
    const int32_t ea = oneAndHalf(reg.pitchA);
    const int32_t eb = oneAndHalf(reg.pitchB);
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    int32_t columnSense = 1;
    int32_t rowSense = 1;
    int32_t r = 0;
    if (!set(reg, 0)) {
        r = measureTimingFractions(ctx, columns, &c[0], &c[1], ea, 3 * ea, reg.columnsPerRegion,
                                   topPitch, P);
    } else if (set(reg, 1)) {
        evenFractions(columns, reg.columnsPerRegion);
    } else {
        r = measureTimingFractions(ctx, columns, &c[1], &c[0], ea, 3 * ea, reg.columnsPerRegion,
                                   topPitch, -P);
        columnSense = -1;
    }
    if (r < 0) {
        return -1;
    }
    if (!set(reg, 1)) {
        r = measureTimingFractions(ctx, rows, &c[1], &c[2], eb, 3 * eb, reg.rowsPerRegion,
                                   rightPitch, -P);
    } else if (set(reg, 2)) {
        evenFractions(rows, reg.rowsPerRegion);
    } else {
        r = measureTimingFractions(ctx, rows, &c[2], &c[1], eb, 3 * eb, reg.rowsPerRegion,
                                   rightPitch, P);
        rowSense = -1;
    }
    if (r < 0) {
        return -1;
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, columnSense, rowSense);
}

} // namespace

int32_t sampleTopRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                        DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                        int32_t regionsDown, int32_t regionsAcross, int32_t timingMode) {
    (void)regionsDown;
    (void)timingMode;
    DataRegionQuad &reg = regionAt(regions, regionsAcross, regionRow, regionColumn);
    DataRegionQuad &below = regionAt(regions, regionsAcross, regionRow + 1, regionColumn);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const bool topUnmeasured = set(reg, 0) && set(reg, 1);
    // Columns from the top side, or from the top side of the region below
    // when both top corners are only predictions; counted from the right.
    FixPoint *sideA = topUnmeasured ? &below.corner[1] : &c[1];
    FixPoint *sideB = topUnmeasured ? &below.corner[0] : &c[0];
    const int32_t pre = topUnmeasured ? below.pitchA : reg.pitchA;
    if (topUnmeasured) {
        refineTimingEnds(ctx, sideA, sideB, below.columnsPerRegion, below.pitchB, -P);
    } else {
        refineTimingEnds(ctx, sideA, sideB, reg.columnsPerRegion, reg.pitchB, -P);
    }
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    probeSide(ctx, *sideA, *sideB, pre, 3 * pre, -P);
    if (timingFractionsFromProbe(ctx, columns, sideA, sideB, pre, pre, reg.columnsPerRegion) < 0) {
        return -1;
    }
    // Rows from the right side, counted from the bottom.
    const int32_t b = reg.pitchB;
    refineTimingEnds(ctx, &c[2], &c[1], reg.rowsPerRegion, reg.pitchA, P);
    if (fractionsFromSideProbe(ctx, rows, &c[2], &c[1], b, 3 * b, b, reg.rowsPerRegion, P) < 0) {
        return -1;
    }
    if (topUnmeasured) {
        rebuildTopLeft(c);
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, -1, -1);
}

int32_t sampleBottomRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                                int32_t regionsDown, int32_t regionsAcross, int32_t timingMode) {
    (void)regionsDown;
    (void)timingMode;
    DataRegionQuad &reg = regionAt(regions, regionsAcross, regionRow, regionColumn);
    DataRegionQuad &left = regionAt(regions, regionsAcross, regionRow, regionColumn - 1);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t a = reg.pitchA;
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    // Columns from the top side, counted from the left.
    refineTimingEnds(ctx, &c[0], &c[1], reg.columnsPerRegion, reg.pitchB, P);
    if (fractionsFromSideProbe(ctx, columns, &c[0], &c[1], a, 3 * a, a, reg.columnsPerRegion, P) <
        0) {
        return -1;
    }
    // Rows from the right side, or from the left region's right side when
    // both right corners are only predictions.
    const bool rightUnmeasured = set(reg, 1) && set(reg, 2);
    FixPoint *sideA = rightUnmeasured ? &left.corner[1] : &c[1];
    FixPoint *sideB = rightUnmeasured ? &left.corner[2] : &c[2];
    const int32_t pre = rightUnmeasured ? left.pitchB : reg.pitchB;
    if (rightUnmeasured) {
        refineTimingEnds(ctx, sideA, sideB, left.rowsPerRegion, left.pitchA, -P);
    } else {
        refineTimingEnds(ctx, sideA, sideB, reg.rowsPerRegion, reg.pitchA, -P);
    }
    probeSide(ctx, *sideA, *sideB, pre, 3 * pre, -P);
    if (timingFractionsFromProbe(ctx, rows, sideA, sideB, pre, pre, reg.rowsPerRegion) < 0) {
        return -1;
    }
    // The bottom-left corner continues the left region's bottom row.
    refineTimingEnds(ctx, &left.corner[1], &left.corner[2], left.rowsPerRegion, left.pitchA, -P);
    c[3] = movedAlong(left.corner[2], directionOf(c[0], c[1]), a);
    return sampleByFractions(ctx, grey, points, reg, columns, rows, 1, 1);
}

int32_t sampleRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                          DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                          int32_t regionsDown, int32_t regionsAcross, int32_t timingMode) {
    (void)regionsDown;
    (void)timingMode;
    DataRegionQuad &reg = regionAt(regions, regionsAcross, regionRow, regionColumn);
    DataRegionQuad &left = regionAt(regions, regionsAcross, regionRow, regionColumn - 1);
    DataRegionQuad &below = regionAt(regions, regionsAcross, regionRow + 1, regionColumn);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t a = reg.pitchA;
    const int32_t b = reg.pitchB;
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    refineTimingEnds(ctx, &c[0], &c[1], reg.columnsPerRegion, reg.pitchB, P);
    if (fractionsFromSideProbe(ctx, columns, &c[0], &c[1], 2 * a, 3 * a, a, reg.columnsPerRegion,
                               P) < 0) {
        return -1;
    }
    // Rows always from the left region's right side.
    refineTimingEnds(ctx, &left.corner[1], &left.corner[2], left.rowsPerRegion, left.pitchA, -P);
    probeSide(ctx, left.corner[1], left.corner[2], 2 * b, 3 * b, -P);
    if (timingFractionsFromProbe(ctx, rows, &left.corner[1], &left.corner[2], 2 * b, b,
                                 reg.rowsPerRegion) < 0) {
        return -1;
    }
    // The bottom corners one module above the measured top side of the
    // region below.
    if (!set(below, 0) && !set(below, 1)) {
        refineTimingEnds(ctx, &below.corner[0], &below.corner[1], below.columnsPerRegion,
                         below.pitchB, P);
        const UnitVector up = directionOf(left.corner[2], left.corner[1]);
        c[3] = movedAlong(below.corner[0], up, b);
        c[2] = movedAlong(below.corner[1], up, b);
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, 1, 1);
}

int32_t sampleRegionAroundUnmeasured(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                                     DataRegionQuad *regions, int32_t regionRow,
                                     int32_t regionColumn, int32_t regionsDown,
                                     int32_t regionsAcross, int32_t timingMode) {
    const bool firstColumn = regionColumn == 0;
    const bool lastColumn = regionColumn == regionsAcross - 1;
    if (regionRow == 0) {
        if (firstColumn) {
            return sampleTopLeftRegion(ctx, grey, points, regions, regionRow, regionColumn,
                                       regionsAcross);
        }
        if (lastColumn) {
            return sampleTopRightRegion(ctx, grey, points, regions, regionRow, regionColumn,
                                        regionsAcross);
        }
        return sampleTopRegion(ctx, grey, points, regions, regionRow, regionColumn, regionsDown,
                               regionsAcross, timingMode);
    }
    if (regionRow == regionsDown - 1) {
        if (lastColumn) {
            return sampleBottomRightRegion(ctx, grey, points, regions, regionRow, regionColumn,
                                           regionsDown, regionsAcross, timingMode);
        }
        return sampleBottomRegion(ctx, grey, points, regions, regionRow, regionColumn,
                                  regionsAcross);
    }
    if (firstColumn) {
        return sampleLeftRegion(ctx, grey, points, regions, regionRow, regionColumn, regionsAcross);
    }
    if (lastColumn) {
        return sampleRightRegion(ctx, grey, points, regions, regionRow, regionColumn, regionsDown,
                                 regionsAcross, timingMode);
    }
    return sampleInnerRegionByRows(
        ctx, grey, points, &regionAt(regions, regionsAcross, regionRow, regionColumn), timingMode);
}
