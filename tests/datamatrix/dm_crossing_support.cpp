/*
 * Builds the grid of region crossings for a rendered Data Matrix symbol from its known module
 * centres, in place of a measured one. For each crossing the method's frame is mapped to the
 * oriented symbol, the true centre and the local module steps give point, directions and pitches,
 * and a table places the corner points around it. The layout can mark crossings as unmeasured,
 * move them, and shift all points at random. The shifts are drawn from one seeded generator in
 * loop order, so changing the order of the loops or draws changes the grids.
 */
#include "dm_crossing_support.h"

#include <cmath>
#include <cstring>
#include <random>

#include "frame/geometry.h"

namespace {

DmTruePoint moduleCentre(const DmRendered &img, int row, int column) {
    // Centres are stored row by row as x, y pairs, hence the factor 2.
    const size_t k = static_cast<size_t>(2 * (row * img.columns + column));
    return DmTruePoint{static_cast<double>(img.moduleCentres[k]),
                       static_cast<double>(img.moduleCentres[k + 1])};
}

int clampIndex(int v, int n) {
    return v < 0 ? 0 : (v >= n ? n - 1 : v);
}

// Slot term: X + a x (pitch A along A) + b x (pitch B along B).
struct Term {
    int a;
    int b;
};

struct TableEntry {
    int32_t kind;
    int count;
    Term slot[4];
};

// The corner points of one crossing by its place in the method's own frame
// (r, c from 0 to n), for one mode.
TableEntry cornerTable(int mode, int r, int c, int n) {
    // The number of points depends on how many regions meet: one at a symbol corner, two on an
    // edge, four inside. One slot is the crossing point itself and the others lie one pitch away,
    // across the border between regions.
    const bool top = r == 0;
    const bool bottom = r == n;
    const bool left = c == 0;
    const bool right = c == n;
    const Term X{0, 0};
    if ((top || bottom) && (left || right)) {
        static const int32_t kinds[3][4] = {{0, 5, 2, 7}, {7, 2, 5, 0}, {5, 7, 0, 2}};
        const int m = mode == 0 ? 0 : (mode == 2 ? 1 : 2);
        // The column is 2 for bottom plus 1 for right, the line goes by mode: mode 2 at the bottom
        // left reads kinds[1][2], which is 5.
        return TableEntry{kinds[m][(bottom ? 2 : 0) + (right ? 1 : 0)], 1, {X}};
    }
    switch (mode) {
    case 0:
        if (top || bottom) {
            return TableEntry{top ? 3 : 4, 2, {X, {1, 0}}};
        }
        if (left || right) {
            return TableEntry{left ? 1 : 6, 2, {{0, -1}, X}};
        }
        return TableEntry{8, 4, {{0, -1}, X, {1, 0}, {1, -1}}};
    case 2:
        if (top || bottom) {
            // Mode 2 is mode 0 turned by half a turn: kinds 3 and 4 change places, as do 1 and 6,
            // and every step has the opposite sign.
            return TableEntry{top ? 4 : 3, 2, {X, {-1, 0}}};
        }
        if (left || right) {
            return TableEntry{left ? 6 : 1, 2, {{0, 1}, X}};
        }
        return TableEntry{8, 4, {{0, 1}, X, {-1, 0}, {-1, 1}}};
    default:
        if (top || bottom) {
            return TableEntry{top ? 6 : 1, 2, {{-1, 0}, X}};
        }
        if (left || right) {
            return TableEntry{left ? 3 : 4, 2, {X, {0, -1}}};
        }
        return TableEntry{8, 4, {{-1, 0}, X, {0, -1}, {-1, -1}}};
    }
}

// The oriented place (row, column) of the record at (r, c) of the method's
// frame: mode 0 transposes, mode 2 reflects across the anti-diagonal, mode 3
// exchanges the rows.
void orientedPlace(int mode, int r, int c, int n, int *row, int *column) {
    // With n = 2, the method's (0, 0) goes to (0, 0) in mode 0, to (2, 2) in mode 2 and to (2, 0)
    // in mode 3. Here n counts regions, so places run from 0 to n inclusive.
    if (mode == 0) {
        *row = c;
        *column = r;
    } else if (mode == 2) {
        *row = n - c;
        *column = n - r;
    } else {
        *row = n - r;
        *column = c;
    }
}

// The direction is scaled to 1024 and divided by the unrounded length, so rounding the returned
// pitch does not disturb it.
UnitVector unitOf(double x, double y, int32_t *length) {
    const double d = std::hypot(x, y);
    *length = static_cast<int32_t>(std::lround(d));
    if (d == 0) {
        // A zero step has no direction; returning here avoids a division by zero.
        return UnitVector{0, 0};
    }
    return UnitVector{static_cast<int32_t>(std::lround(x / d * 1024)),
                      static_cast<int32_t>(std::lround(y / d * 1024))};
}

} // namespace

DmTruePoint dmTrueCentre(const DmRendered &img, bool mirrored, int row, int column) {
    // The row count bounds the columns too, so the symbol must be square.
    const int N = img.rows;
    // Inside: the module itself; outside: extrapolated linearly.
    const int r = clampIndex(row, N);
    const int c = clampIndex(column, N);
    auto at = [&](int rr, int cc) {
        // A mirrored symbol is reflected across the anti-diagonal: (0, 0) reads the module at (N -
        // 1, N - 1), while the bottom left corner (N - 1, 0) stays in place.
        return mirrored ? moduleCentre(img, N - 1 - cc, N - 1 - rr) : moduleCentre(img, rr, cc);
    };
    DmTruePoint p = at(r, c);
    if (row != r) {
        const int r2 = r == 0 ? 1 : r - 1;
        const DmTruePoint q = at(r2, c);
        // The number of steps beyond the edge, positive on both sides: row -1 gives (-1 - 0) / (0
        // - 1) = 1, and row N gives 1 / 1 = 1.
        const double k = static_cast<double>(row - r) / (r - r2);
        p.x += (p.x - q.x) * k;
        p.y += (p.y - q.y) * k;
    }
    if (column != c) {
        const int c2 = c == 0 ? 1 : c - 1;
        const DmTruePoint q = at(r, c2);
        // Taken afresh because p may already have been moved for the row; the column step has to
        // be measured between two unmoved centres.
        const DmTruePoint base = at(r, c);
        const double k = static_cast<double>(column - c) / (c - c2);
        p.x += (base.x - q.x) * k;
        p.y += (base.y - q.y) * k;
    }
    return p;
}

int dmModulesPerRegion(int size, int regions) {
    return size / regions;
}

void dmBuildCrossingGrid(const DmRendered &img, const DmCrossingLayout &layout, CrossingGrid &grid) {
    // Cells outside the layout's crossings stay zero, and so does the status of crossings that no
    // entry in unmeasured names.
    std::memset(&grid, 0, sizeof grid);
    const int R = layout.regionsPerSide;
    const int N = img.rows;
    const int n = dmModulesPerRegion(N, R);
    std::mt19937 rng(layout.seed);
    std::uniform_real_distribution<double> shift(-layout.displacement, layout.displacement);
    for (int r = 0; r <= R; ++r) {
        for (int c = 0; c <= R; ++c) {
            int row = 0;
            int column = 0;
            orientedPlace(layout.mode, r, c, R, &row, &column);
            // The module at the crossing: on the region's solid lines.
            const int xr = row == 0 ? 0 : row * n - 1;
            const int xc = column == R ? N - 1 : column * n;
            const DmTruePoint x = dmTrueCentre(img, layout.mirrored, xr, xc);
            const DmTruePoint dn = dmTrueCentre(img, layout.mirrored, xr + 1, xc);
            const DmTruePoint up = dmTrueCentre(img, layout.mirrored, xr - 1, xc);
            const DmTruePoint rt = dmTrueCentre(img, layout.mirrored, xr, xc + 1);
            const DmTruePoint lf = dmTrueCentre(img, layout.mirrored, xr, xc - 1);
            // Module steps down and right at the crossing.
            const double downX = (dn.x - up.x) / 2;
            const double downY = (dn.y - up.y) / 2;
            const double rightX = (rt.x - lf.x) / 2;
            const double rightY = (rt.y - lf.y) / 2;
            // Directions A and B of the method's frame.
            double ax = downX, ay = downY, bx = rightX, by = rightY;
            // Mode 0 keeps A down and B right, mode 2 reverses both, and mode 3 has A right and B
            // up. These must agree with orientedPlace and cornerTable, or the corner points land
            // in the wrong regions.
            if (layout.mode == 2) {
                ax = -downX, ay = -downY, bx = -rightX, by = -rightY;
            } else if (layout.mode == 3) {
                ax = rightX, ay = rightY, bx = -downX, by = -downY;
            }
            // Records are stored by oriented place with the fixed stride DM_CROSSING_SIDE, not R +
            // 1, while the corner table below is looked up by the method's own r and c.
            CrossingRecord &rec = grid.cell[row * DM_CROSSING_SIDE + column];
            rec.dirA = unitOf(ax, ay, &rec.pitchA);
            rec.dirB = unitOf(bx, by, &rec.pitchB);
            double px = x.x;
            double py = x.y;
            for (const DmUnmeasured &u : layout.unmeasured) {
                // Entries name the oriented place, and their moves are in modules. Only point and
                // status change; directions and pitches keep their true values.
                if (u.row == row && u.column == column) {
                    rec.status = u.status;
                    px += u.moveRows * downX + u.moveColumns * rightX;
                    py += u.moveRows * downY + u.moveColumns * rightY;
                }
            }
            if (layout.displacement > 0) {
                const double s = shift(rng);
                const double t = shift(rng);
                px += s * downX + t * rightX;
                py += s * downY + t * rightY;
            }
            rec.point = FixPoint{static_cast<int32_t>(std::lround(px)),
                                 static_cast<int32_t>(std::lround(py))};
            const TableEntry e = cornerTable(layout.mode, r, c, R);
            rec.kind = e.kind;
            rec.cornerCount = e.count;
            for (int k = 0; k < e.count; ++k) {
                FixPoint p = rec.point;
                // Steps start from the rounded point after all moves, so the corners shift along
                // with it. The second call goes on from the result of the first: slot {1, -1} ends
                // one pitch forward along A and one back along B.
                lctd2gnp(&p, p.x, p.y, rec.dirA.x, rec.dirA.y, e.slot[k].a * rec.pitchA);
                lctd2gnp(&p, p.x, p.y, rec.dirB.x, rec.dirB.y, e.slot[k].b * rec.pitchB);
                rec.corner[k] = p;
            }
        }
    }
}
