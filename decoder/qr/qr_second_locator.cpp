// The second QR locator: the alignment grid of a large QR symbol rebuilt
// from one fitted finder, ring by ring from the finder's inner corner, for
// symbols whose other finders could not be used. The grid, extended by a
// ring of border points, is sampled cell by cell.
#include "qr/qr_second_locator.h"

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/resample.h"
#include "frame/settings.h"
#include "qr/qr_align.h"
#include "qr/qr_sample.h"
#include "qr/qr_second_internal.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kRingLimit = 6;

AlignmentEntry &entryAt(AlignmentGrid *g, int32_t r, int32_t c) {
    return g->entry[r * QR_ALIGN_STRIDE + c];
}

FixPoint pointAt(AlignmentGrid *g, int32_t r, int32_t c) {
    const AlignmentEntry &e = entryAt(g, r, c);
    return FixPoint{e.x, e.y};
}

bool missing(AlignmentGrid *g, int32_t r, int32_t c) {
    const AlignmentEntry &e = entryAt(g, r, c);
    return e.x == 0 && e.y == 0;
}

// The grid being grown and what the start step measured.
struct GridBuild {
    AlignmentGrid grid;
    QrGridAxes axes;
    int32_t last; // index of the last grid row and column (n)
};

int32_t columnInterval(const GridBuild &b, int32_t index) {
    return qrGridColumnInterval(b.axes.pair, b.axes.position, b.last, index);
}

// Searches entry (r, c) one interval on from (r, c - 1) along its row
// (rowWise) or from (r - 1, c) along its column: 1 found, 0 not, 999 stop.
int32_t searchNext(DecoderContext *ctx, GridBuild &b, int32_t r, int32_t c, bool rowWise) {
    const int32_t fr = rowWise ? r : r - 1, fc = rowWise ? c - 1 : c;
    if (fr < 0 || fc < 0 || missing(&b.grid, fr, fc))
        return 0;
    const QrIntervalPair pair = b.axes.pair;
    // Intervals between the neighbours that give the axes at (fr, fc), and
    // the one to cross.
    int32_t iu, iv, W;
    if (rowWise) {
        if (fc < 1)
            return 0;
        iu = columnInterval(b, fc - 1);
        iv = qrGridRowInterval(pair, fr > 0 ? fr - 1 : 0);
        W = columnInterval(b, fc);
    } else {
        if (fr < 1)
            return 0;
        iu = qrGridRowInterval(pair, fr - 1);
        iv = columnInterval(b, fc > 0 ? fc - 1 : 0);
        W = qrGridRowInterval(pair, fr);
    }
    UnitVector axes[2];
    int32_t widths[2];
    if (gridAxesAtEntry(axes, widths, &b.grid, fr, fc, iu, iv, rowWise ? 0 : 1) != 0)
        return 0;
    FixPoint p{};
    const QrAxisSearch s{axes[0], axes[1], W, widths[0], widths[1]};
    const int32_t r1 = findAlignmentAlongAxis(ctx, &p, pointAt(&b.grid, fr, fc), s);
    if (r1 == 1)
        entryAt(&b.grid, r, c) = AlignmentEntry{p.x, p.y, 1};
    return r1;
}

// The finder beyond entry (r, c - 1) along its row (rowWise) or beyond
// (r - 1, c) along its column; its inner corner becomes entry (r, c).
// 1 found, 0 not, -1 a finder without an inner corner.
int32_t farFinder(DecoderContext *ctx, GridBuild &b, QrFinderRecord *slot, int32_t r, int32_t c,
                  bool rowWise, int32_t side) {
    const int32_t fr = rowWise ? r : r - 1, fc = rowWise ? c - 1 : c;
    const int32_t pr = rowWise ? r : r - 2, pc = rowWise ? c - 2 : c;
    if (pr < 0 || pc < 0 || missing(&b.grid, fr, fc) || missing(&b.grid, pr, pc))
        return 0;
    UnitVector u{0, 0};
    const int32_t between =
        rowWise ? columnInterval(b, fc - 1) : qrGridRowInterval(b.axes.pair, fr - 1);
    const int32_t W = rowWise ? columnInterval(b, fc) : qrGridRowInterval(b.axes.pair, fr);
    const int64_t d = qrUnitBetween(&u, pointAt(&b.grid, pr, pc), pointAt(&b.grid, fr, fc));
    if (d <= 0 || between < 1)
        return 0;
    // The other axis: turned a quarter from u the way axis 1 turns from
    // axis 0 (the grid's own sense).
    const UnitVector a0 = b.axes.axis[0], a1 = b.axes.axis[1];
    const int64_t cross = int64_t{a0.x} * a1.y - int64_t{a0.y} * a1.x;
    UnitVector across = cross >= 0 ? UnitVector{-u.y, u.x} : UnitVector{u.y, -u.x};
    UnitVector along = u;
    if (!rowWise) {
        // Along a column the other axis is the row direction: turned back.
        across = UnitVector{-across.x, -across.y};
    }
    const int32_t c0 = clamp32(d / between);
    const int32_t e = rowWise ? b.axes.width[1] : b.axes.width[0];
    if (findFinderBeyondTiming(ctx, slot, pointAt(&b.grid, fr, fc), along, across, side, W, c0,
                               e) != 1)
        return 0;
    FixPoint corner{};
    if (innerCornerFromSidePoints(ctx, &corner, slot) < 0)
        return -1;
    entryAt(&b.grid, r, c) = AlignmentEntry{corner.x, corner.y, 1};
    return 1;
}

// Replaces entry (r, c) by the module centre one interval along the timing
// line walked from (fr, fc) in the direction from (pr, pc), when it lies
// between four fifths of a module and two modules from it. `before` is the
// interval from (pr, pc) to (fr, fc), which gives the module width.
int32_t timingCorrection(DecoderContext *ctx, GridBuild &b, int32_t r, int32_t c, int32_t fr,
                         int32_t fc, int32_t pr, int32_t pc, int32_t before, int32_t interval) {
    if (missing(&b.grid, fr, fc) || missing(&b.grid, pr, pc) || before < 1 || interval < 1 ||
        interval >= QR_TIMING_POINTS - 1)
        return 0;
    UnitVector u{0, 0};
    const FixPoint from = pointAt(&b.grid, fr, fc);
    const int64_t d = qrUnitBetween(&u, pointAt(&b.grid, pr, pc), from);
    if (d <= 0)
        return 0;
    const int32_t width = clamp32(d / before);
    int32_t count = 0;
    const int32_t w = collectTimingModules(ctx, &count, from, u, interval, width);
    if (w == kStop)
        return kStop;
    if (w != 1 || count < 2)
        return 0;
    FixPoint *list = ctx->qr.second.modules;
    for (int32_t i = count; i <= interval; ++i)
        list[i] = FixPoint{clamp32(2 * int64_t{list[i - 1].x} - list[i - 2].x),
                           clamp32(2 * int64_t{list[i - 1].y} - list[i - 2].y)};
    const FixPoint at = list[interval];
    const int64_t gap = qrPointDistance(at, pointAt(&b.grid, r, c));
    if (5 * gap >= 4 * int64_t{width} && gap <= 2 * int64_t{width})
        entryAt(&b.grid, r, c) = AlignmentEntry{at.x, at.y, 0};
    return 0;
}

// Grows ring m (column m, row m, diagonal). The finders at the ends of row 0
// and column 0 are looked for when `finders` is set (top-left grids); with
// `last` set (top-right and bottom-left grids) the far finders of (0, m)
// and (m, m) are used instead. Returns the found count, -1 or 999.
int32_t growRing(DecoderContext *ctx, GridBuild &b, QrFinderRecord finders[4], int32_t m,
                 bool finders0, bool last, int32_t *limit, bool *farRow0Found) {
    const int32_t k = m - 1;
    QrRingFlags flags{};
    int32_t found = 0;
    for (int32_t j = 0; j <= k; ++j) {
        int32_t r;
        if (last && j == 0) {
            r = farFinder(ctx, b, &finders[1], 0, m, true, 1);
            *farRow0Found = r == 1;
        } else {
            r = searchNext(ctx, b, j, m, true);
            if (r == 0 && j == 0 && finders0) {
                r = farFinder(ctx, b, &finders[1], 0, m, true, 1);
                if (r == 1)
                    *limit = m;
            }
        }
        if (r == kStop || r < 0)
            return r;
        flags.column[j] = static_cast<uint8_t>(r);
        found += r;
    }
    for (int32_t j = 0; j <= k; ++j) {
        int32_t r = searchNext(ctx, b, m, j, false);
        if (r == 0 && j == 0 && finders0) {
            r = farFinder(ctx, b, &finders[2], m, 0, false, 1);
            if (r == 1)
                *limit = m;
        }
        if (r == kStop || r < 0)
            return r;
        flags.row[j] = static_cast<uint8_t>(r);
        found += r;
    }
    int32_t r = 0;
    if (entryAt(&b.grid, m, k).found == 1)
        r = searchNext(ctx, b, m, m, true);
    else if (entryAt(&b.grid, k, m).found == 1)
        r = searchNext(ctx, b, m, m, false);
    if (r == kStop)
        return kStop;
    if (r == 0 && last) {
        r = farFinder(ctx, b, &finders[1], m, m, true, 0);
        if (r < 0)
            return -1;
    }
    flags.diagonal = static_cast<uint8_t>(r);
    found += r;
    if (found < 2 * m + 1 && found > 0)
        fillMissingGridEntries(ctx, &b.grid, flags, k, b.axes.position, b.axes.pair, b.last);
    return found;
}

// Code 0: rings from 2 on until a ring finds nothing or the ring limit.
int32_t growFromTopLeft(DecoderContext *ctx, GridBuild &b, QrFinderRecord finders[4]) {
    int32_t limit = kRingLimit;
    b.last = kRingLimit;
    for (int32_t m = 2;; ++m) {
        bool unused = false;
        const int32_t found = growRing(ctx, b, finders, m, true, false, &limit, &unused);
        if (found == kStop || found < 0)
            return found;
        if (found == 0) {
            b.last = m - 1;
            break;
        }
        if (m >= limit) {
            b.last = m;
            break;
        }
    }
    return versionFromAlignmentSpacing(&b.axes.version, b.last, b.axes.pair) == 0 ? 0 : -1;
}

// Codes 1 and 2: the version is known; the last ring takes the far finders.
int32_t growFromOtherFinder(DecoderContext *ctx, GridBuild &b, QrFinderRecord finders[4]) {
    const int32_t n = qrAlignmentIntervalCount(b.axes.version);
    if (n < 2)
        return -1;
    b.last = n;
    int32_t limit = n;
    bool farRow0 = false;
    for (int32_t m = 2; m <= n; ++m) {
        const int32_t found = growRing(ctx, b, finders, m, false, m == n, &limit, &farRow0);
        if (found == kStop || found < 0)
            return found;
        if (m == n && found == 0)
            return -1;
    }
    // Far finders not seen: the timing lines say where they end.
    const QrIntervalPair pair = b.axes.pair;
    if (!farRow0 && n >= 2) {
        if (timingCorrection(ctx, b, 0, n, 0, n - 1, 0, n - 2, columnInterval(b, n - 2),
                             pair.first) == kStop)
            return kStop;
    }
    if (entryAt(&b.grid, n, n).found != 1 && n >= 2) {
        if (timingCorrection(ctx, b, n, n, n - 1, n, n - 2, n, qrGridRowInterval(pair, n - 2),
                             pair.regular) == kStop)
            return kStop;
    }
    if (b.axes.distance > 0 && versionFromAlignmentSpacing(&b.axes.version, n, b.axes.pair) != 0)
        return -1;
    return 0;
}

// Into reading orientation: code 1 mirrors the columns, code 2 turns the
// grid a quarter.
void orientGrid(GridBuild &b) {
    if (b.axes.position == QR_FINDER_TOP_LEFT)
        return;
    const AlignmentGrid old = b.grid;
    const int32_t n = b.last;
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j) {
            const int32_t r = b.axes.position == QR_FINDER_TOP_RIGHT ? i : j;
            const int32_t c = b.axes.position == QR_FINDER_TOP_RIGHT ? n - j : n - i;
            b.grid.entry[i * QR_ALIGN_STRIDE + j] = old.entry[r * QR_ALIGN_STRIDE + c];
        }
}

// The grid extended by a ring of border points six modules beyond it, and
// the cells between the points.
void buildCells(const GridBuild &b, FixPoint ext[9][9], QrCellGrid *cells) {
    const int32_t n = b.last;
    const QrIntervalPair pair = b.axes.pair;
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j) {
            const AlignmentEntry &e = b.grid.entry[i * QR_ALIGN_STRIDE + j];
            ext[i + 1][j + 1] = FixPoint{e.x, e.y};
        }
    // Six modules beyond `to`, along from -> to, the module width being
    // their distance over the interval between them.
    auto beyond = [](FixPoint from, FixPoint to, int32_t interval) {
        UnitVector u{0, 0};
        const int64_t d = qrUnitBetween(&u, from, to);
        const int64_t w = interval > 0 ? d / interval : 0;
        FixPoint p{};
        lctd2gnp(&p, to.x, to.y, u.x, u.y, clamp32(6 * w));
        return p;
    };
    for (int32_t j = 1; j <= n + 1; ++j) {
        ext[0][j] = beyond(ext[2][j], ext[1][j], pair.first);
        ext[n + 2][j] = beyond(ext[n][j], ext[n + 1][j], pair.regular);
    }
    for (int32_t i = 0; i <= n + 2; ++i) {
        ext[i][0] = beyond(ext[i][2], ext[i][1], pair.first);
        ext[i][n + 2] = beyond(ext[i][n], ext[i][n + 1], pair.regular);
    }
    auto steps = [&](int32_t k) -> int32_t {
        if (k == 0 || k == n + 1)
            return 6;
        return k == 1 ? pair.first : pair.regular;
    };
    for (int32_t i = 0; i <= n + 1; ++i)
        for (int32_t j = 0; j <= n + 1; ++j) {
            QrCell &cell = cells->cell[i * QR_CELL_STRIDE + j];
            cell.corner[0] = ext[i][j];
            cell.corner[1] = ext[i][j + 1];
            cell.corner[2] = ext[i + 1][j + 1];
            cell.corner[3] = ext[i + 1][j];
            cell.columns = steps(j);
            cell.rows = steps(i);
        }
}

int32_t locate(DecoderContext *ctx, QrFinderRecord finders[4]) {
    GridBuild b{};
    int32_t r = startQrGridFromFinder(ctx, &b.grid, &b.axes, finders);
    if (r == kStop || r < 0)
        return r;
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    if (r == 0) {
        b.last = 2;
    } else {
        r = b.axes.position == QR_FINDER_TOP_LEFT ? growFromTopLeft(ctx, b, finders)
                                                  : growFromOtherFinder(ctx, b, finders);
        if (r == kStop || r < 0)
            return r;
        orientGrid(b);
    }
    const int32_t n = b.last;
    for (int32_t i = 0; i <= n; ++i)
        for (int32_t j = 0; j <= n; ++j)
            if (missing(&b.grid, i, j))
                return -1;

    // Small modules: the symbol's box up-sampled twice.
    QrFinderCandidate &cand = ctx->qr.finder;
    bool upsampled = false;
    FixPoint origin{};
    if (cand.moduleWidth < 30 && (ctx->toolbox.workImageFlags & 0xFFu) == 0 &&
        (ctx->active.activeSymbologyMask & SYM_ROUTE_QR) != 0) {
        SymbolQuad box{{pointAt(&b.grid, 0, 0), pointAt(&b.grid, 0, n), pointAt(&b.grid, n, n),
                        pointAt(&b.grid, n, 0)}};
        SymbolQuad mapped{};
        const int32_t c = percbz00(ctx, &mapped, &box, &origin, 40);
        if (c == kStop)
            return kStop;
        if (c == 0) {
            upsampled = true;
            cand.moduleWidth *= 2;
            for (AlignmentEntry &e : b.grid.entry) {
                if (e.x == 0 && e.y == 0)
                    continue;
                e.x = clamp32(2 * (int64_t{e.x} - origin.x));
                e.y = clamp32(2 * (int64_t{e.y} - origin.y));
            }
        }
    }
    auto leave = [&]() {
        if (upsampled) {
            percrd00(ctx);
            cand.moduleWidth /= 2;
        }
    };
    if (upsampled && uiiytp00(ctx)) {
        leave();
        return kStop;
    }

    FixPoint ext[9][9];
    QrCellGrid cells{};
    buildCells(b, ext, &cells);
    int32_t coordinates[7] = {}, offsets[7] = {};
    const int32_t count = qainfa01(coordinates, offsets, b.axes.version);
    if (count != n + 1) {
        leave();
        return -1;
    }
    SymbolQuad quad{{ext[0][0], ext[0][n + 2], ext[n + 2][n + 2], ext[n + 2][0]}};
    r = qsmlua02(ctx, &quad, &cells, count, coordinates, b.axes.version, &ctx->toolbox.probe);
    leave();
    if (upsampled && r == 0) {
        DecodeResult &res = ctx->result;
        for (auto &c : res.corners) {
            c[0] = clamp32((int64_t{origin.x} + 512 + 512 * int64_t{c[0]}) >> 10);
            c[1] = clamp32((int64_t{origin.y} + 512 + 512 * int64_t{c[1]}) >> 10);
        }
        ResultGeometry &g = ctx->toolbox.geometry;
        g.moduleSize /= 2;
        res.width /= 2;
        res.height /= 2;
        for (int32_t &side : g.sides)
            side /= 2;
    }
    return r;
}

} // namespace

int32_t lctq2gff(DecoderContext *ctx, QrFinderRecord finders[4]) {
    // The locator works with the context's probe; the caller's settings of
    // it are kept.
    const EdgeProbe keep = ctx->toolbox.probe;
    const int32_t r = locate(ctx, finders);
    ctx->toolbox.probe = keep;
    return r == 0 || r == kStop ? r : -1;
}
