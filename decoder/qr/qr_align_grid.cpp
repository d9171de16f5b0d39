// The alignment-pattern route of large QR Code symbols: every alignment
// pattern located (searched, else filled in from its neighbours), the
// cells between the centres and the finders built, and the cells sampled.
#include <string.h>

#include <initializer_list>

#include "frame/context.h"
#include "frame/geometry.h"
#include "qr/qr_align.h"
#include "qr/qr_sample_internal.h"
#include "frame/fixmath.h"

namespace {

constexpr int32_t kStop = 999;

int32_t sectorAngle(int64_t dx, int64_t dy) {
    if (dx >= 0 && dy >= 0)
        return dy < dx ? 30 : 60;
    if (dx < 0 && dy >= 0)
        return dy < -dx ? 150 : 120;
    if (dx <= 0 && dy < 0)
        return -dy < -dx ? 210 : 240;
    return -dy < dx ? 330 : 300;
}

// 1 when the corners run clockwise as seen on the image.
bool clockwise(const SymbolQuad *quad) {
    int64_t cx = 0, cy = 0;
    for (const FixPoint &p : quad->corner) {
        cx += p.x;
        cy += p.y;
    }
    cx /= 4;
    cy /= 4;
    int32_t angle[4];
    for (int32_t k = 0; k < 4; ++k) {
        UnitVector u;
        fxmtgt00(&u, clamp32(cx), clamp32(cy), quad->corner[k].x, quad->corner[k].y);
        angle[k] = sectorAngle(u.x, u.y);
    }
    int32_t backwards = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t a = angle[k], b = angle[(k + 1) % 4];
        // A drop of more than 180 is the wrap past 360 and counts as forward. A square taken
        // clockwise gives 240, 300, 60, 120: 300 to 60 drops by 240, so no step is backwards. In
        // reverse order three steps are.
        if (a >= b && a - b <= 180)
            ++backwards;
    }
    // A tie of two against two is not accepted as clockwise.
    return backwards < 4 - backwards;
}

FixPoint at(const AlignmentGrid &g, int32_t r, int32_t c) {
    const AlignmentEntry &e = g.entry[r * QR_ALIGN_STRIDE + c];
    return FixPoint{e.x, e.y};
}

// Cell (r, c) has alignment centre (r, c) as its lower right corner where that centre exists, so n
// centres each way make n + 1 cells each way.
QrCell &cellAt(QrCellGrid *g, int32_t r, int32_t c) {
    return g->cell[r * QR_CELL_STRIDE + c];
}

FixPoint along(FixPoint start, UnitVector dir, int64_t distance) {
    return FixPoint{clamp32(start.x + ((dir.x * distance + 512) >> 10)),
                    clamp32(start.y + ((dir.y * distance + 512) >> 10))};
}

// Line through a parallel to the line through p and q.
int32_t parallelThrough(FixLine *out, FixPoint p, FixPoint q, FixPoint a) {
    FixLine l;
    if (fxmtln00(&l, p.x, p.y, q.x, q.y) != 0)
        return -1;
    fxmtgt05(out, &l, a.x, a.y);
    return 0;
}

// The finder's four corner modules from its side points, taken from b on.
int32_t finderCell(QrCell *cell, const QrFinderRecord &f, int32_t b) {
    FixPoint p[4];
    // The mask wraps the index: b = 3 takes sides 3, 0, 1, 2. The points then act as top, right,
    // bottom and left.
    for (int32_t k = 0; k < 4; ++k)
        p[k] = f.side[(b + k) & 3];
    FixLine l1p0, l1p2, l2p1, l2p3;
    if (parallelThrough(&l1p0, p[1], p[3], p[0]) != 0 ||
        parallelThrough(&l1p2, p[1], p[3], p[2]) != 0 ||
        parallelThrough(&l2p1, p[0], p[2], p[1]) != 0 ||
        parallelThrough(&l2p3, p[0], p[2], p[3]) != 0)
        return -1;
    // Each corner is the crossing of two lines, one through the top or bottom point and one
    // through the left or right point, giving the order upper left, upper right, lower right,
    // lower left.
    if (fxmtpi00(&cell->corner[0], l1p0, l2p3) != 0 ||
        fxmtpi00(&cell->corner[1], l1p0, l2p1) != 0 ||
        fxmtpi00(&cell->corner[2], l1p2, l2p1) != 0 || fxmtpi00(&cell->corner[3], l1p2, l2p3) != 0)
        return -1;
    // A finder is seven modules wide, so its corner module centres are six steps apart.
    cell->columns = 6;
    cell->rows = 6;
    return 0;
}

int32_t sidePitch(UnitVector *u, FixPoint a, FixPoint b, int32_t span) {
    // The result is the module pitch in 1/1024 pixel: 1000 pixels arrive as 16000, and over 100
    // modules give 64 * 16000 / 100 = 10240, ten pixels.
    return clamp32(64 * int64_t{fxmtgt01(u, a.x, a.y, b.x, b.y, 6)} / span);
}

} // namespace

// Finds the corner opposite a, where p and q are its neighbours. Without a usable crossing it
// falls back to p + q - a. The inputs are passed by value, so out may point into the same cell.
void parallelogramCorner(FixPoint *out, FixPoint p, FixPoint a, FixPoint q) {
    FixLine lp, lq;
    FixPoint r;
    if (parallelThrough(&lp, a, q, p) == 0 && parallelThrough(&lq, a, p, q) == 0 &&
        fxmtpi00(&r, lp, lq) == 0) {
        *out = r;
        return;
    }
    *out = FixPoint{clamp32(int64_t{p.x} + q.x - a.x), clamp32(int64_t{p.y} + q.y - a.y)};
}

// Returns the number of alignment entries not filled in by estimate, 0 for version 1, -1 on
// failure or the stop code. The cells may be used only after a positive result, since failures can
// leave them partly built.
int32_t qainua00(DecoderContext *ctx, QrCellGrid *cells, int32_t *nOut, int32_t coordinates[7],
                 TimingFractions *fractions, const QrReferenceQuad *quadIn,
                 const QrFinderRecord *finders, const QrFinderTriple *triple, int32_t rotation,
                 int32_t version, EdgeProbe *probe) {
    AlignmentGrid grid;
    memset(&grid, 0, sizeof grid);
    if (version < 2)
        return 0;
    if (version > 40 || quadIn == nullptr || cells == nullptr || nOut == nullptr ||
        finders == nullptr || triple == nullptr)
        return -1;
    for (int32_t f : {triple->f0, triple->f1, triple->f2})
        if (f < 0 || f > 3)
            return -1;
    // The steps below rely on corners 0 to 3 being upper left, upper right, lower right and lower
    // left.
    if (!clockwise(quadIn))
        return -1;
    // Works on a copy, because corner 2 is about to be replaced by the located pattern.
    SymbolQuad quad = *quadIn;
    FixPoint *c = quad.corner;
    int32_t offsets[7];
    const int32_t n = qainfa01(coordinates, offsets, version);
    *nOut = n;
    const int32_t side = 4 * version + 17;
    // The quad's corners stand at modules 6 and side - 7, which are side - 13 apart. Version 7 has
    // side 45 and span 32.
    const int32_t span = side - 13;
    AlignmentEntry *e = grid.entry;
    auto entry = [&](int32_t r, int32_t col) -> AlignmentEntry & {
        return e[r * QR_ALIGN_STRIDE + col];
    };

    // The pattern at the fourth corner.
    AlignmentSearchFrame f0;
    // Corner 2 is still only a guess, so the first search frame uses just the two sides that meet
    // at corner 0.
    f0.pitch1 = sidePitch(&f0.u1, c[0], c[1], span);
    f0.pitch2 = sidePitch(&f0.u2, c[0], c[3], span);
    int32_t found = searchAlignmentNear(ctx, &c[2], &f0, 5, 1);
    if (found == 0)
        found = searchAlignmentRing(ctx, &c[2], &f0, 5, 8);
    if (found == kStop)
        return kStop;
    // The bottom and right predictions both end at this pattern, so without it the route is given
    // up.
    if (found != 1)
        return -1;
    if (uiiytp00(ctx) != 0)
        return kStop;
    refineAlignmentCentre(ctx, &c[2], &f0, probe);

    // Predictions along the four sides.
    UnitVector uTop, uLeft, uBottom, uRight;
    // The sides are measured only now, because the bottom and right ones depend on the refined
    // corner 2.
    const int32_t pTop = sidePitch(&uTop, c[0], c[1], span);
    const int32_t pLeft = sidePitch(&uLeft, c[0], c[3], span);
    const int32_t pBottom = sidePitch(&uBottom, c[3], c[2], span);
    const int32_t pRight = sidePitch(&uRight, c[1], c[2], span);
    for (int32_t k = 1; k <= n - 1; ++k) {
        const int64_t o = offsets[k];
        FixPoint p;
        // The top and left sides stop at n - 2, since their last entries are finder corners and
        // are set later. Bottom and right run on to the shared last entry.
        if (k <= n - 2) {
            p = along(c[0], uTop, o * pTop);
            entry(0, k).x = p.x, entry(0, k).y = p.y;
            p = along(c[0], uLeft, o * pLeft);
            entry(k, 0).x = p.x, entry(k, 0).y = p.y;
        }
        p = along(c[3], uBottom, o * pBottom);
        entry(n - 1, k).x = p.x, entry(n - 1, k).y = p.y;
        p = along(c[1], uRight, o * pRight);
        entry(k, n - 1).x = p.x, entry(k, n - 1).y = p.y;
    }
    const int32_t pSides = clamp32((int64_t{pLeft} + pRight) / 2);
    const int32_t pTopBottom = clamp32((int64_t{pTop} + pBottom) / 2);
    for (int32_t r = 0; r < n; ++r)
        for (int32_t col = 0; col < n; ++col) {
            AlignmentEntry &t = entry(r, col);
            // The grid was cleared, so x = 0 marks an entry without a prediction: the interior
            // ones and the three finder corners.
            if (t.x == 0)
                continue;
            AlignmentSearchFrame f;
            if (r == 0)
                f = AlignmentSearchFrame{uTop, uLeft, pTop, pSides};
            else if (r == n - 1)
                f = AlignmentSearchFrame{uBottom, uRight, pBottom, pSides};
            else
                f = AlignmentSearchFrame{uRight, uTop, pSides, pTopBottom};
            FixPoint p{t.x, t.y};
            int32_t s = searchAlignmentNear(ctx, &p, &f, 3, 1);
            if (s == 0)
                s = searchAlignmentRing(ctx, &p, &f, 3, 6);
            if (s == kStop || uiiytp00(ctx) != 0)
                return kStop;
            // An entry that was not found keeps its predicted position, but its flag leaves it to
            // the interior search or the fill-in below.
            t.found = s;
            if (s == 1) {
                refineAlignmentCentre(ctx, &p, &f, probe);
                t.x = p.x;
                t.y = p.y;
                if (uiiytp00(ctx) != 0)
                    return kStop;
            }
        }
    // The finder corners enter the grid as known points before the interior search and the
    // fill-in, which can then build on them.
    const FixPoint corners3[3] = {c[0], c[1], c[3]};
    const int32_t rc[3][2] = {{0, 0}, {0, n - 1}, {n - 1, 0}};
    for (int32_t k = 0; k < 3; ++k) {
        AlignmentEntry &t = entry(rc[k][0], rc[k][1]);
        t.x = corners3[k].x;
        t.y = corners3[k].y;
        t.found = 1;
    }
    if (searchInteriorAlignments(ctx, &grid, n, offsets, probe) == kStop)
        return kStop;

    // Fill in the entries no search found from their known neighbours.
    int32_t filled = 0;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t col = 0; col < n; ++col) {
            // A filled entry is marked as found and so serves as a neighbour for later ones. The
            // result therefore depends on the scan order, row by row from the upper left.
            if (entry(r, col).found == 1)
                continue;
            // N, NE, E, SE, S, SW, W, NW.
            static constexpr int32_t kDr[8] = {-1, -1, 0, 1, 1, 1, 0, -1};
            static constexpr int32_t kDc[8] = {0, 1, 1, 1, 0, -1, -1, -1};
            bool known[8];
            FixPoint pt[8];
            int32_t count = 0;
            for (int32_t k = 0; k < 8; ++k) {
                const int32_t rr = r + kDr[k], cc = col + kDc[k];
                known[k] = rr >= 0 && rr < n && cc >= 0 && cc < n && entry(rr, cc).found == 1;
                if (known[k]) {
                    pt[k] = at(grid, rr, cc);
                    ++count;
                }
            }
            // One estimate needs three known neighbours.
            if (count < 3)
                return -1;
            int64_t sx = 0, sy = 0;
            int32_t estimates = 0;
            for (int32_t t = 0; t < 4; ++t) {
                // The four triples are N-NE-E, E-SE-S, S-SW-W and W-NW-N; the mask wraps the last
                // one back to N. The diagonal neighbour lies opposite the missing entry: N
                // (100,50), NE (150,52) and E (152,102) give (102,100).
                const int32_t a = 2 * t, b = 2 * t + 1, d = (2 * t + 2) & 7;
                if (!known[a] || !known[b] || !known[d])
                    continue;
                FixPoint est;
                parallelogramCorner(&est, pt[a], pt[b], pt[d]);
                sx += est.x;
                sy += est.y;
                ++estimates;
            }
            // Neighbours that form no complete triple give no estimate: the
            // entry cannot be placed.
            if (estimates == 0)
                return -1;
            AlignmentEntry &t = entry(r, col);
            t.x = clamp32(sx / estimates);
            t.y = clamp32(sy / estimates);
            t.found = 1;
            ++filled;
            if (uiiytp00(ctx) != 0)
                return kStop;
        }
    // Too many estimates make the grid unreliable. With n = 7 the limit is 21 / 2 = 10 of 49
    // entries; with n = 2 or 3 a single filled entry is already too many.
    if (filled >= ((n / 2) * n) / 2)
        return -1;

    // The finder cells, their inner corners on the grid.
    memset(cells, 0, sizeof *cells);
    if (finderCell(&cellAt(cells, 0, 0), finders[triple->f0], rotation) != 0 ||
        finderCell(&cellAt(cells, 0, n), finders[triple->f1], rotation) != 0 ||
        finderCell(&cellAt(cells, n, 0), finders[triple->f2], rotation) != 0)
        return -1;
    // The inner finder corners are replaced by the grid's own points, so that finder cells and
    // inner cells meet exactly.
    cellAt(cells, 0, 0).corner[2] = at(grid, 0, 0);
    cellAt(cells, 0, n).corner[3] = at(grid, 0, n - 1);
    cellAt(cells, n, 0).corner[1] = at(grid, n - 1, 0);

    // The corner without a finder: six measured modules from its pattern.
    {
        const FixPoint a = at(grid, n - 1, n - 1);
        // The two neighbours of the last centre give the row and column directions there, so the
        // outer corner follows the local slant of the symbol.
        const FixPoint w = at(grid, n - 1, n - 2), up = at(grid, n - 2, n - 1);
        UnitVector rowDir, colDir;
        const int32_t steps = coordinates[n - 1] - coordinates[n - 2];
        // The pitch from the last two centres of the row sizes both probes. They reach three
        // modules and aim at the ring edge 1.5 modules out, so a distance across spans three
        // modules and a third of it is one.
        const int64_t pitch = 64 * int64_t{fxmtgt01(&rowDir, w.x, w.y, a.x, a.y, 6)} / steps;
        fxmtgt01(&colDir, up.x, up.y, a.x, a.y, 6);
        const int32_t length = clamp32((3 * pitch + 512) / 1024);
        int64_t acrossRow = 0, acrossCol = 0;
        // Without both measurements the cell's corners are unknown.
        if (qrMeasureAcross(ctx, probe, a, rowDir, length, 3 * pitch / 2, &acrossRow) != 0 ||
            qrMeasureAcross(ctx, probe, a, colDir, length, 3 * pitch / 2, &acrossCol) != 0)
            return -1;
        QrCell &cell = cellAt(cells, n, n);
        cell.corner[0] = a;
        cell.corner[1] = along(a, rowDir, 6 * (acrossRow / 3));
        cell.corner[3] = along(a, colDir, 6 * (acrossCol / 3));
        // With a as the known corner, the outer two corners complete the cell. The bottom row and
        // the right column below both connect to it.
        parallelogramCorner(&cell.corner[2], cell.corner[1], a, cell.corner[3]);
        cell.columns = 6;
        cell.rows = 6;
        if (uiiytp00(ctx) != 0)
            return kStop;
    }

    // Border cells, six modules deep.
    for (int32_t k = 1; k <= n - 1; ++k) { // top row
        // Runs left to right, because each cell takes its outer left corner from the one before,
        // starting at the finder. The last cell closes onto the other finder's measured corner
        // instead of an estimate.
        QrCell &cell = cellAt(cells, 0, k);
        cell.corner[0] = cellAt(cells, 0, k - 1).corner[1];
        cell.corner[3] = at(grid, 0, k - 1);
        cell.corner[2] = at(grid, 0, k);
        if (k == n - 1)
            cell.corner[1] = cellAt(cells, 0, n).corner[0];
        else
            parallelogramCorner(&cell.corner[1], cell.corner[0], cell.corner[3], cell.corner[2]);
        cell.columns = coordinates[k] - coordinates[k - 1];
        cell.rows = 6;
    }
    for (int32_t k = n - 1; k >= 1; --k) { // bottom row
        // Runs right to left, starting from the measured cell without a finder and closing at the
        // lower left finder.
        QrCell &cell = cellAt(cells, n, k);
        cell.corner[2] = cellAt(cells, n, k + 1).corner[3];
        cell.corner[0] = at(grid, n - 1, k - 1);
        cell.corner[1] = at(grid, n - 1, k);
        if (k == 1)
            cell.corner[3] = cellAt(cells, n, 0).corner[2];
        else
            parallelogramCorner(&cell.corner[3], cell.corner[0], cell.corner[1], cell.corner[2]);
        cell.columns = coordinates[k] - coordinates[k - 1];
        cell.rows = 6;
    }
    if (uiiytp00(ctx) != 0)
        return kStop;
    for (int32_t k = 1; k <= n - 1; ++k) { // right column
        // Runs top to bottom from the upper right finder. This side has no finder at its far end,
        // so its last corner is an estimate too.
        QrCell &cell = cellAt(cells, k, n);
        cell.corner[1] = cellAt(cells, k - 1, n).corner[2];
        cell.corner[0] = at(grid, k - 1, n - 1);
        cell.corner[3] = at(grid, k, n - 1);
        parallelogramCorner(&cell.corner[2], cell.corner[1], cell.corner[0], cell.corner[3]);
        cell.columns = 6;
        cell.rows = coordinates[k] - coordinates[k - 1];
    }
    {
        // The same outer point now has two positions, one from the last cell's measurement and one
        // from the chain of parallelograms. Both cells get the mean, so their edge stays shared.
        FixPoint &a = cellAt(cells, n, n).corner[1], &b = cellAt(cells, n - 1, n).corner[2];
        const FixPoint m{clamp32((int64_t{a.x} + b.x) / 2), clamp32((int64_t{a.y} + b.y) / 2)};
        a = m;
        b = m;
    }
    for (int32_t k = n - 1; k >= 1; --k) { // left column
        // Runs bottom to top, from the lower left finder to the upper left one. It must follow the
        // finder cells, whose corners it takes at both ends.
        QrCell &cell = cellAt(cells, k, 0);
        cell.corner[3] = cellAt(cells, k + 1, 0).corner[0];
        cell.corner[1] = at(grid, k - 1, 0);
        cell.corner[2] = at(grid, k, 0);
        if (k == 1)
            cell.corner[0] = cellAt(cells, 0, 0).corner[3];
        else
            parallelogramCorner(&cell.corner[0], cell.corner[1], cell.corner[2], cell.corner[3]);
        cell.columns = 6;
        cell.rows = coordinates[k] - coordinates[k - 1];
    }
    if (uiiytp00(ctx) != 0)
        return kStop;
    for (int32_t r = 1; r <= n - 1; ++r)
        for (int32_t col = 1; col <= n - 1; ++col) {
            QrCell &cell = cellAt(cells, r, col);
            // Inner cells need no estimated outer points: their corners are four neighbouring
            // centres, with the steps between them taken from the coordinates.
            cell.corner[0] = at(grid, r - 1, col - 1);
            cell.corner[1] = at(grid, r - 1, col);
            cell.corner[2] = at(grid, r, col);
            cell.corner[3] = at(grid, r, col - 1);
            cell.columns = coordinates[col] - coordinates[col - 1];
            cell.rows = coordinates[r] - coordinates[r - 1];
        }
    // Module positions along the timing patterns; without them the cells
    // are sampled evenly.
    if (fractions != nullptr) {
        // Needs the finished cells, so it comes last. Apart from a stop, its return value is not
        // looked at; the valid flag decides whether the fractions are used.
        const int32_t t = measureTimingBetweenAlignments(ctx, fractions, cells, finders, triple,
                                                         rotation, probe, n);
        if (t == kStop)
            return kStop;
        if (fractions->valid == 1)
            for (int32_t k = 1; k <= n; ++k)
                fractions->bandStart[k] = coordinates[k - 1] - 6;
    }
    return n * n - filled;
}

int32_t qainus00(DecoderContext *ctx, SymbolQuad *quad, QrCellGrid *cells, int32_t n,
                 const int32_t *coordinates, const TimingFractions *fractions, int32_t version,
                 EdgeProbe *probe) {
    // Measured fractions are tried first. Only -1 leads on to even sampling; success and a stop
    // are returned at once.
    if (fractions != nullptr && fractions->valid == 1) {
        const int32_t r = qsmlat00(ctx, quad, cells, n, coordinates, fractions, version, probe);
        if (r != -1)
            return r;
    }
    return qsmlua02(ctx, quad, cells, n, coordinates, version, probe);
}
