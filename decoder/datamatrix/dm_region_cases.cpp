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

bool set(const DataRegionQuad &r, int k) {
    return r.cornerStatus[k] != 0;
}

// Extensions of 1.5, 3 and 4.5 pitches, all from one rounded 1.5.
int32_t oneAndHalf(int32_t pitch) {
    return 3 * pitch / 2;
}

UnitVector directionOf(FixPoint from, FixPoint to) {
    UnitVector u{0, 0};
    fxmtgt01(&u, from.x, from.y, to.x, to.y, 6);
    return u;
}

// The context's probe along the side from A toward B, started `pre` before
// A and `extra` + |AB| long, its threshold the edge contrast the last
// measurement left (over 1 up to 20, else over 2). Edges go to slot 0; the
// result of the probe (-99 when it leaves the image, the slot then empty).
int32_t probeSide(DecoderContext *ctx, FixPoint A, FixPoint B, int32_t pre, int32_t extra,
                  int32_t polarity) {
    UnitVector dir{0, 0};
    const int32_t L = fxmtgt01(&dir, A.x, A.y, B.x, B.y, 6);
    const FixPoint start = dmMovedAlong(A, dir, -pre);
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

// One timing side measured the way the three named cases do it: its ends
// refined (with the module count and pitch of the side's own region), the
// context's probe run over it from `pre` before A to `extra` beyond B, and
// the fractions taken from that probe's edges; a side that may reach the
// image border is measured with one probe of its own when the probe leaves
// the image.
struct TimingSide {
    FixPoint *A;
    FixPoint *B;
    int32_t sideModules; // modules of the side's own region
    int32_t sidePitch;   // pitch for refining its ends
    int32_t pre;
    int32_t extra;
    int32_t pitch; // pitch of the fractions
    bool mayLeaveImage;
};

int32_t timingSideFractions(DecoderContext *ctx, int32_t *fractions, const TimingSide &side,
                            int32_t n, int32_t polarity) {
    refineTimingEnds(ctx, side.A, side.B, side.sideModules, side.sidePitch, polarity);
    const int32_t r = probeSide(ctx, *side.A, *side.B, side.pre, side.extra, polarity);
    if (r == kProbeOutside && side.mayLeaveImage) {
        return measureTimingFractionsOnce(ctx, fractions, side.A->x, side.A->y, side.B, side.pitch,
                                          n);
    }
    return timingFractionsFromProbe(ctx, fractions, side.A, side.B, side.pre, side.pitch, n);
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
    DataRegionQuad &reg = dmRegionAt(regions, across, row, column);
    DataRegionQuad &below = dmRegionAt(regions, across, row + 1, column);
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
        c[3] = dmMovedAlong(below.corner[0], directionOf(c[2], c[1]), b);
    }
    if (topUnmeasured) {
        rebuildTopLeft(c);
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, -1, -1);
}

// A side measured from 1.5 pitches (`along`) before its first end to 3
// beyond its last; its fractions with `pitch` over n modules.
struct ExtendedSide {
    FixPoint *A;
    FixPoint *B;
    int32_t along;
    int32_t pitch;
    int32_t n;
};

// The fractions of a side whose first end may be a prediction: measured on
// the side itself when that end was measured, else on the neighbour's
// parallel side, or spaced evenly when the neighbour's first end is a
// prediction too.
int32_t sideOrNeighbourFractions(DecoderContext *ctx, int32_t *fractions, bool firstUnmeasured,
                                 bool neighbourFirstUnmeasured, const ExtendedSide &own,
                                 const ExtendedSide &neighbour, int32_t polarity) {
    if (firstUnmeasured && neighbourFirstUnmeasured) {
        dmEvenFractions(fractions, own.n);
        return 0;
    }
    const ExtendedSide &s = firstUnmeasured ? neighbour : own;
    const int32_t e = oneAndHalf(s.along);
    return measureTimingFractions(ctx, fractions, s.A, s.B, e, 2 * e, s.n, s.pitch, polarity);
}

// First row, last column.
int32_t sampleTopRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                             DataRegionQuad *regions, int32_t row, int32_t column, int32_t across) {
    DataRegionQuad &reg = dmRegionAt(regions, across, row, column);
    DataRegionQuad &below = dmRegionAt(regions, across, row + 1, column);
    DataRegionQuad &left = dmRegionAt(regions, across, row, column - 1);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    // Columns from the top side or the top side of the region below, rows
    // from the right side (from the bottom) or the left region's right side.
    const ExtendedSide top{&c[0], &c[1], reg.pitchA, reg.pitchB, reg.columnsPerRegion};
    const ExtendedSide belowTop{&below.corner[0], &below.corner[1], below.pitchA, below.pitchB,
                                below.columnsPerRegion};
    const ExtendedSide right{&c[2], &c[1], reg.pitchB, reg.pitchA, reg.rowsPerRegion};
    const ExtendedSide leftRight{&left.corner[2], &left.corner[1], left.pitchB, left.pitchA,
                                 left.rowsPerRegion};
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    if (sideOrNeighbourFractions(ctx, columns, set(reg, 0), set(below, 0), top, belowTop, P) < 0 ||
        sideOrNeighbourFractions(ctx, rows, set(reg, 2), set(left, 2), right, leftRight, P) < 0) {
        return -1;
    }
    return sampleByFractions(ctx, grey, points, reg, columns, rows, 1, -1);
}

// Middle row, first column.
int32_t sampleLeftRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                         DataRegionQuad *regions, int32_t row, int32_t column, int32_t across) {
    DataRegionQuad &reg = dmRegionAt(regions, across, row, column);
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
    DataRegionQuad &reg = dmRegionAt(regions, across, row, column);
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
        dmEvenFractions(columns, reg.columnsPerRegion);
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
        dmEvenFractions(rows, reg.rowsPerRegion);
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
    DataRegionQuad &reg = dmRegionAt(regions, regionsAcross, regionRow, regionColumn);
    DataRegionQuad &below = dmRegionAt(regions, regionsAcross, regionRow + 1, regionColumn);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t b = reg.pitchB;
    // Columns from the top side, or from the top side of the region below
    // when both top corners are only predictions; counted from the right.
    const bool topUnmeasured = set(reg, 0) && set(reg, 1);
    const DataRegionQuad &top = topUnmeasured ? below : reg;
    const TimingSide columnSide{topUnmeasured ? &below.corner[1] : &c[1],
                                topUnmeasured ? &below.corner[0] : &c[0],
                                top.columnsPerRegion,
                                top.pitchB,
                                top.pitchA,
                                3 * top.pitchA,
                                top.pitchA,
                                false};
    // Rows from the right side, counted from the bottom.
    const TimingSide rowSide{&c[2], &c[1], reg.rowsPerRegion, reg.pitchA, b, 3 * b, b, true};
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    if (timingSideFractions(ctx, columns, columnSide, reg.columnsPerRegion, -P) < 0 ||
        timingSideFractions(ctx, rows, rowSide, reg.rowsPerRegion, P) < 0) {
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
    DataRegionQuad &reg = dmRegionAt(regions, regionsAcross, regionRow, regionColumn);
    DataRegionQuad &left = dmRegionAt(regions, regionsAcross, regionRow, regionColumn - 1);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t a = reg.pitchA;
    // Columns from the top side, counted from the left.
    const TimingSide columnSide{&c[0], &c[1], reg.columnsPerRegion, reg.pitchB, a, 3 * a, a, true};
    // Rows from the right side, or from the left region's right side when
    // both right corners are only predictions.
    const bool rightUnmeasured = set(reg, 1) && set(reg, 2);
    const DataRegionQuad &right = rightUnmeasured ? left : reg;
    const TimingSide rowSide{rightUnmeasured ? &left.corner[1] : &c[1],
                             rightUnmeasured ? &left.corner[2] : &c[2],
                             right.rowsPerRegion,
                             right.pitchA,
                             right.pitchB,
                             3 * right.pitchB,
                             right.pitchB,
                             false};
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    if (timingSideFractions(ctx, columns, columnSide, reg.columnsPerRegion, P) < 0 ||
        timingSideFractions(ctx, rows, rowSide, reg.rowsPerRegion, -P) < 0) {
        return -1;
    }
    // The bottom-left corner continues the left region's bottom row.
    refineTimingEnds(ctx, &left.corner[1], &left.corner[2], left.rowsPerRegion, left.pitchA, -P);
    c[3] = dmMovedAlong(left.corner[2], directionOf(c[0], c[1]), a);
    return sampleByFractions(ctx, grey, points, reg, columns, rows, 1, 1);
}

int32_t sampleRightRegion(DecoderContext *ctx, uint8_t *grey, FixPoint *points,
                          DataRegionQuad *regions, int32_t regionRow, int32_t regionColumn,
                          int32_t regionsDown, int32_t regionsAcross, int32_t timingMode) {
    (void)regionsDown;
    (void)timingMode;
    DataRegionQuad &reg = dmRegionAt(regions, regionsAcross, regionRow, regionColumn);
    DataRegionQuad &left = dmRegionAt(regions, regionsAcross, regionRow, regionColumn - 1);
    DataRegionQuad &below = dmRegionAt(regions, regionsAcross, regionRow + 1, regionColumn);
    FixPoint *c = reg.corner;
    const int32_t P = dmContextPolarity(ctx);
    const int32_t a = reg.pitchA;
    const int32_t b = reg.pitchB;
    // Columns from the top side; rows always from the left region's right
    // side. Both probes start two modules before the side.
    const TimingSide columnSide{&c[0], &c[1], reg.columnsPerRegion, reg.pitchB, 2 * a, 3 * a,
                                a,     true};
    const TimingSide rowSide{
        &left.corner[1], &left.corner[2], left.rowsPerRegion, left.pitchA, 2 * b, 3 * b, b, false};
    int32_t columns[DM_REGION_MAX_SIDE];
    int32_t rows[DM_REGION_MAX_SIDE];
    if (timingSideFractions(ctx, columns, columnSide, reg.columnsPerRegion, P) < 0 ||
        timingSideFractions(ctx, rows, rowSide, reg.rowsPerRegion, -P) < 0) {
        return -1;
    }
    // The bottom corners one module above the measured top side of the
    // region below.
    if (!set(below, 0) && !set(below, 1)) {
        refineTimingEnds(ctx, &below.corner[0], &below.corner[1], below.columnsPerRegion,
                         below.pitchB, P);
        const UnitVector up = directionOf(left.corner[2], left.corner[1]);
        c[3] = dmMovedAlong(below.corner[0], up, b);
        c[2] = dmMovedAlong(below.corner[1], up, b);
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
    return sampleInnerRegionByRows(ctx, grey, points,
                                   &dmRegionAt(regions, regionsAcross, regionRow, regionColumn),
                                   timingMode);
}
