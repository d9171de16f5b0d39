// PDF417 symbol decoding: the row-indicator scan that finds the symbol's
// rows, columns, level and row pitch; the row-direction refinement; the
// column reader that follows each codeword column down the rows; the
// decode core with gap filling, erasures and Reed-Solomon correction over
// GF(929); and the result (text, AIM identifier, symbology, composite
// components).
#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "databar/databar_api.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/frame_hooks.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/reedsolomon.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/profile.h"
#include "stacked/pdf417.h"
#include "stacked/pdf417_geometry.h"
#include "stacked/stacked_api.h"

namespace {

// Level n has 2^(n + 1) correction codewords: level 2 gives 8.
constexpr int32_t kEcCounts[9] = {2, 4, 8, 16, 32, 64, 128, 256, 512};
constexpr uint32_t kQuickMode = 0x10000000u;

bool known(FixPoint p) {
    // Both coordinates must match the marker, so a real point that shares one of them still counts
    // as known.
    return !(p.x == kPdfNoPosition && p.y == kPdfNoPosition);
}

// Column n lies between boundaries n and n + 1. A right-to-left read (kind 2) enters it at the
// right: column 2 starts at boundary 3 and ends at boundary 2.
int32_t startBoundary(int32_t column, int32_t kind) {
    return kind == 2 ? column + 1 : column;
}
int32_t endBoundary(int32_t column, int32_t kind) {
    return kind == 2 ? column : column + 1;
}

// Codeword width of a line in pixels (tenths of a sample at one pixel a
// sample) as a FixPoint distance.
int64_t tenthsToFix(int64_t tenths) {
    // FixPoint has 1024 units to a pixel, so 25 tenths give 2560, or 2.5 pixels.
    return tenths * 1024 / 10;
}

struct LineEnds {
    FixPoint a;
    FixPoint b;
};

LineEnds lineFrom(FixPoint start, UnitVector dir, int64_t back, int64_t length) {
    // length counts from the moved start, so the line ends length - back beyond the given point.
    const FixPoint a = pdfMove(start, dir, -back);
    return {a, pdfMove(a, dir, length)};
}

} // namespace

// The result has length 1024. For two equal points it returns false and leaves out as it was.
bool pdfUnit(UnitVector *out, FixPoint a, FixPoint b) {
    const int64_t d = pdfDistance(a, b);
    if (d == 0)
        return false;
    out->x = static_cast<int32_t>((int64_t{b.x} - a.x) * 1024 / d);
    out->y = static_cast<int32_t>((int64_t{b.y} - a.y) * 1024 / d);
    return true;
}

// Grey at a fractional position, or -1 off the image. The upper limits keep one more pixel to the
// right of and below the sampled one. Inverse symbols are flipped here, so the callers can take
// bars as dark.
int32_t pdfGrey(const DecoderContext *ctx, FixPoint p) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;
    const int32_t px = p.x >> 10, py = p.y >> 10;
    if (p.x < 0 || p.y < 0 || px > img.width - 2 || py > img.height - 2)
        return -1;
    const int32_t g = fxmtbl01(img.pixels, img.lineDelta, p.x, p.y);
    return ctx->linear.polarity == -1 ? 255 - g : g;
}

// Direction t steps of n from a to b, scaled back to length 1024: row 3 of 10 takes seven parts of
// a and three of b. Outside the range it holds a or b and does not extrapolate. Vectors that
// cancel out give a.
UnitVector pdfBlend(UnitVector a, UnitVector b, int32_t t, int32_t n) {
    if (n <= 0 || t <= 0)
        return a;
    if (t >= n)
        return b;
    const int64_t x = int64_t{a.x} * (n - t) + int64_t{b.x} * t;
    const int64_t y = int64_t{a.y} * (n - t) + int64_t{b.y} * t;
    const int64_t len = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(x * x + y * y)));
    if (len == 0)
        return a;
    return UnitVector{static_cast<int32_t>(x * 1024 / len), static_cast<int32_t>(y * 1024 / len)};
}

int32_t pdf417_ecCount(int32_t level) {
    // The 0 for an unknown level is what makes decodePdfRegion refuse the region.
    return level >= 0 && level <= 8 ? kEcCounts[level] : 0;
}

// --- Row-indicator scan ---------------------------------------------------

int32_t scanRowIndicators(DecoderContext *ctx, PdfRegionScan *region, FixPoint start,
                          UnitVector row, int32_t length, int32_t side, int32_t kind) {
    // Moves a line down or up the indicator column and reads a codeword at each step. Two agreeing
    // reads take a row, and three kinds of row together give rows, columns and level. Two
    // different rows then give the pitch. The result is a score, 0 if the lines run out, or
    // kPdfStop. The region is written only when the score beats its best, so repeated calls with
    // other directions keep the best scan.
    LinearState &lin = ctx->linear;
    StackedState &st = ctx->stacked;
    CodewordGrid &grid = st.grid;
    // Modules under three pixels are scanned at three quarters of a pixel, and scale / 4 turns
    // line counts back into pixels below.
    const bool fine = lin.moduleEstimate < 30;
    const int32_t scale = fine ? 3 : 4;
    const int64_t step = fine ? 768 : 1024;
    const int32_t M = region->module > 0 ? region->module : 1;
    int32_t expected = lin.charWidthEstimate, tolerance = 116;
    RunCounter values{0, -1};
    ValueVote records[3] = {};
    int32_t locked = -1, lastCluster = -1, clusterRun = 0, takenCluster = -1;
    bool justTaken = false;
    int32_t good = 0;
    int32_t refRow = -1, refStep = 0, refWidth = 0;
    FixPoint refPoint{};
    const int32_t budget = region->stepBudget > 0 ? region->stepBudget : 100;
    for (int32_t i = 0; i < budget; ++i) {
        if (uiiytp00(ctx))
            return kPdfStop;
        const FixPoint base = pdfMove(start, region->u, int64_t{side} * step * i);
        const LineEnds line = lineFrom(base, row, int64_t{M} * 1024, int64_t{length} * 1024);
        int32_t width = 0, pattern = 0, ambiguity = 0, slot = 0;
        const int32_t c = cdpfgv00(ctx, line.a.x, line.a.y, line.b.x, line.b.y, &width, &pattern,
                                   &ambiguity, &slot, expected, tolerance, 0, 1, kind);
        if (c < 0)
            continue;
        ++good;
        // The line after a taken row decides: another cluster means that the row was left, so its
        // cluster is locked and voting starts afresh for the new row.
        if (justTaken) {
            justTaken = false;
            if (c != takenCluster) {
                locked = takenCluster;
                values = RunCounter{0, -1};
            }
        }
        if (c == lastCluster) {
            ++clusterRun;
        } else {
            lastCluster = c;
            clusterRun = 1;
        }
        // A locked cluster belongs to the row already taken. After three lines running in one
        // cluster, further lines of it give no votes either.
        if (c == locked || clusterRun > 3)
            continue;
        const ProbeEdgeSlot &sl = ctx->toolbox.slots[slot];
        int32_t quality = 0;
        const int32_t v = cdpfgc00(ctx, &quality, &pattern, 0, c, sl.widths, kind);
        if (v < 0)
            continue;
        uil1cv01(&values, v);
        // A third agreeing read still lies in the row taken before; locking it keeps the row from
        // being taken twice.
        if (values.count == 3) {
            locked = c;
            values = RunCounter{0, -1};
            continue;
        }
        if (values.count != 2)
            continue;
        // A row taken.
        const int32_t rowNo = 3 * (v / 30) + c / 3;
        // Which parameter a cluster carries differs between the left and right indicators. The
        // records are sorted so that 0 holds the row count, 1 the level with the row remainder,
        // and 2 the column count.
        const int32_t ri = kind == 2 ? (c == 0 ? 2 : c == 3 ? 0 : 1) : c / 3;
        uil1cv03(&records[ri], v % 30);
        int32_t level = -1, rows = 0, columns = 0;
        const bool all = records[0].n > 0 && records[1].n > 0 && records[2].n > 0;
        // For 24 rows at level 2 the records hold 7 and 8: 8 / 3 is the level, and 3 * 7 + 8 % 3 +
        // 1 gives 24.
        if (all) {
            level = records[1].values[0] / 3;
            rows = 3 * records[0].values[0] + records[1].values[0] % 3 + 1;
            columns = records[2].values[0] + 1;
        }
        const bool consistent = all && level <= 8 && columns >= 1 && columns <= kPdfMaxColumns &&
                                rows >= 3 && rows <= kPdfMaxRows && rows * columns < 929;
        // Eight elements make a codeword, so edge 8 is where the first data column begins.
        const FixPoint point = pdfMove(line.a, row, tenthsToFix(ctx->toolbox.slots[slot].edges[8]));
        // The first row taken becomes the reference, and once it is known the width tolerance
        // tightens from 116 to 108.
        if (refRow < 0 && rowNo <= 89) {
            refRow = rowNo;
            refStep = i;
            refWidth = width;
            refPoint = point;
            tolerance = 108;
        } else if (refRow >= 0 && rowNo != refRow && consistent && rowNo < rows && refRow < rows) {
            // Lines per row in 1/1024: rows 2 and 5 met 24 lines apart give 8192. Less than one
            // line a row is taken for a misread, and the scan goes on.
            const int32_t perRow = (i - refStep) * 1024 / std::abs(rowNo - refRow);
            if (perRow > 1023) {
                // The share of lines that read, with two extra points for a taken row, so a scan
                // that decides early can pass 100.
                const int32_t score = 100 * good / (i + 1);
                if (score <= region->bestScore)
                    return score;
                // The reference is the row with the lower number whichever way the scan ran;
                // readCodewordColumn counts upwards from it.
                const bool up = rowNo < refRow;
                region->reference = up ? point : refPoint;
                region->second = up ? refPoint : point;
                region->referenceRow = up ? rowNo : refRow;
                region->secondRowNo = up ? refRow : rowNo;
                region->referenceWidth = up ? width : refWidth;
                region->secondWidth = up ? refWidth : width;
                region->scanRow = row;
                region->row = row;
                region->secondRow = row;
                region->bestScore = score;
                region->level = level;
                // With lines at three quarters of a pixel, 8192 becomes 6144, a pitch of 6 pixels.
                region->rowPitch = perRow * scale / 4;
                // Later scans get the lines this one needed plus two rows: ending at i = 30 with 8
                // lines a row allows 47.
                region->stepBudget = std::min<int32_t>(100, i + 1 + 2 * perRow / 1024);
                // Codewords kept from a grid of another shape would land in the wrong cells, so
                // carrying them over is called off.
                if (grid.rows != rows || grid.columns != columns) {
                    grid.rows = rows;
                    grid.columns = columns;
                    grid.carryOver = 0;
                }
                st.refBarLevel = ctx->toolbox.slots[0].levelMin;
                st.refSpaceLevel = ctx->toolbox.slots[0].levelMax;
                return score;
            }
        }
        expected = width;
        // Agreeing reads weigh more than single ones. The width just read is also what the next
        // lines are expected to show.
        good += 2;
        justTaken = true;
        takenCluster = c;
    }
    return 0;
}

// --- Row direction --------------------------------------------------------

int32_t scoreRowDirection(DecoderContext *ctx, PdfRegionScan *region, FixPoint start,
                          UnitVector row, int32_t side, int32_t kind) {
    // Judges a direction by lines two codewords long. Neighbours in one row share a cluster, so a
    // line that slants into another row shows two different ones. The result is the percentage of
    // lines whose two clusters agree.
    LinearState &lin = ctx->linear;
    const int32_t M = region->module > 0 ? region->module : 1;
    const int32_t cw = lin.charWidthEstimate;
    // stepBudget means rows here: 2 rows at a pitch of 6144 give 12 lines, one pixel apart.
    int32_t lines = static_cast<int32_t>(int64_t{region->stepBudget} * region->rowPitch / 1024);
    lines = std::max<int32_t>(lines, 3);
    const int32_t divisor = lin.moduleEstimate < 40 ? 7 : 4;
    int32_t counted = 0;
    for (int32_t i = 0; i < lines; ++i) {
        const FixPoint base = pdfMove(start, region->u, int64_t{side} * 1024 * i);
        const LineEnds line =
            lineFrom(base, row, int64_t{M} * 1024, tenthsToFix(2 * int64_t{cw}) + 8 * 1024 * M);
        const int32_t keep = lin.polarity;
        // A codeword met from the right begins with a space, so the polarity is swapped for the
        // sampler. It must be put back before any way out of the loop body, as other code reads
        // it.
        if (kind == 2)
            lin.polarity = keep == -1 ? 1 : -1;
        int32_t hi = 0, lo = 0;
        const int32_t n = sml1sb00(ctx, line.a.x, line.a.y, line.b.x, line.b.y, &hi, &lo);
        lin.polarity = keep;
        if (n <= 0)
            continue;
        const int32_t elements = sml1gge0(ctx, hi, lo, 0, divisor);
        // Two codewords need 16 elements; fewer would leave edges[16] unset by this line.
        if (elements <= 15)
            continue;
        const ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
        const int64_t span = sl.edges[16] - sl.edges[0];
        // Two codewords should measure about twice the estimate; spans from 1.67 to 2.4 times are
        // let through.
        if (span * 100 < int64_t{cw} * 167 || span * 10 > int64_t{cw} * 24)
            continue;
        int32_t p1, a1, p2, a2;
        const int32_t c1 = codepdf_getCluster(&p1, &a1, sl.widths, kind);
        const int32_t c2 = codepdf_getCluster(&p2, &a2, sl.widths + 8, kind);
        if (c1 >= 0 && c1 == c2)
            ++counted;
    }
    // Lines that gave nothing count against the direction: 9 agreeing lines of 12 score 75.
    return 100 * counted / lines;
}

int32_t cdpfue00(DecoderContext *ctx, PdfRegionScan *region, UnitVector *row, FixPoint start,
                 int32_t rows, int32_t turns, int32_t side, int32_t kind) {
    // Works on a copy, so the row count put into stepBudget does not reach the caller's region.
    // *row changes as soon as a tilt scores higher and is otherwise left alone.
    PdfRegionScan probe = *region;
    probe.stepBudget = std::max<int32_t>(1, rows);
    int32_t best = scoreRowDirection(ctx, &probe, start, *row, side, kind);
    // In the one-turn form used between columns, a direction that already scores 60 is not
    // touched.
    if (turns == 1 && best >= 60)
        return best;
    // Two turns take half the tilt each, so both forms reach about equally far.
    const int32_t tangent = turns == 1 ? 50 : 25;
    bool improved = false;
    for (int32_t sign : {1, -1}) {
        if (sign < 0 && improved)
            break;
        UnitVector current = *row;
        for (int32_t t = 0; t < std::max<int32_t>(turns, 1); ++t) {
            UnitVector next = current;
            if (fxmtgt02(&next, current.x, current.y, sign * tangent) == 0)
                break;
            const int32_t s = scoreRowDirection(ctx, &probe, start, next, side, kind);
            // A tie ends the turning this way, so the direction moves only for a real gain. The
            // other sense is tried only if the first gained nothing.
            if (s <= best)
                break;
            best = s;
            *row = next;
            current = next;
            improved = true;
        }
    }
    return best;
}

// --- Column reading -------------------------------------------------------

int32_t findRawEdge(DecoderContext *ctx, FixPoint point, UnitVector direction, int32_t steps) {
    // Walks pixel by pixel until the grey differs from the start by more than 30, and returns the
    // distance in 1/1024 pixel. -1 means no edge within the steps and -2 that the image ended.
    const int32_t g0 = pdfGrey(ctx, point);
    if (g0 < 0)
        return -2;
    int32_t previous = g0;
    for (int32_t k = 1; k <= steps; ++k) {
        const int32_t g = pdfGrey(ctx, pdfMove(point, direction, int64_t{k} * 1024));
        if (g < 0)
            return -2;
        if (std::abs(g - g0) > 30) {
            // The edge is put where the grey passes halfway. From 40, with 50 at pixel 2 and 100
            // at pixel 3, the middle is 70 and the result 2048 + 409. When the middle was passed
            // before the last pixel, the clamp holds the edge there.
            const int32_t mid = (g0 + g) / 2;
            const int32_t span = g - previous;
            const int32_t frac = span != 0 ? (mid - previous) * 1024 / span : 512;
            return (k - 1) * 1024 + std::clamp<int32_t>(frac, 0, 1024);
        }
        previous = g;
    }
    return -1;
}

int32_t measureRowStep(DecoderContext *ctx, PdfRegionScan *region, const int32_t *widths,
                       int32_t column, int32_t kind) {
    // Re-anchors the region on the boundary where a column starts: the first and last rows with a
    // known position become the reference rows, and their distance gives direction and pitch. One
    // known row is enough for 1 and leaves direction and pitch unchanged. The reference fields are
    // already replaced when a pitch of a pixel or less returns 0.
    const CodewordGrid &grid = ctx->stacked.grid;
    const int32_t b = startBoundary(column, kind);
    if (b < 0 || b > grid.columns || grid.rows <= 0 || grid.rows > kPdfMaxRows)
        return 0;
    int32_t first = -1, last = -1;
    for (int32_t r = 0; r < grid.rows; ++r) {
        if (known(grid.positions[r][b])) {
            if (first < 0)
                first = r;
            last = r;
        }
    }
    if (first < 0)
        return 0;
    region->referenceRow = first;
    region->secondRowNo = last;
    region->reference = grid.positions[first][b];
    region->second = grid.positions[last][b];
    region->referenceWidth = widths[first];
    region->secondWidth = widths[last];
    // Width is in tenths of a pixel over 17 modules: 510 gives 30, hence 3 pixels.
    region->module = std::max<int32_t>(1, (widths[first] / 17 + 5) / 10);
    if (last > first) {
        const int64_t d = pdfDistance(region->reference, region->second);
        const int64_t pitch = d / (last - first);
        if (pitch <= 1024)
            return 0;
        pdfUnit(&region->u, region->reference, region->second);
        region->rowPitch = clamp32(pitch);
    }
    return 1;
}

namespace {

// What one row read stored.
struct StoredRow {
    FixPoint point;     // where the codeword starts on the line that read it
    FixPoint predicted; // the same on the row's predicted centre line
    int32_t width;
};

// Vertical tracking of a stored codeword: its extent along u, the point
// moved to its middle, and the row pitch refined from the extent.
bool trackRow(DecoderContext *ctx, PdfRegionScan *region, StoredRow &row, const int32_t *edges,
              UnitVector rowDir, int32_t kind, bool firstRow) {
    // Finds how far the codeword just read extends along the bars. With clear contrast the eight
    // element centres are compared together with those of the read line; otherwise an edge is
    // sought from each centre on its own. False means that no extent was measured, and then the
    // point is left as it was.
    const int32_t h = std::max<int32_t>(1, region->rowPitch >> 10);
    FixPoint centre[8];
    int32_t base[8];
    int32_t contrast = 0;
    for (int32_t j = 0; j < 8; ++j) {
        // Edges are taken relative to edges[0] because row.point already lies on the codeword's
        // first edge.
        const int64_t at = (int64_t{edges[j]} + edges[j + 1]) / 2 - edges[0];
        centre[j] = pdfMove(row.point, rowDir, tenthsToFix(at));
        base[j] = pdfGrey(ctx, centre[j]);
        if (base[j] < 0)
            return false;
        // On a right-to-left read the profile's first element is a space.
        const bool space = ((j & 1) != 0) == (kind != 2);
        // Spaces add and bars subtract, so a properly read codeword gives a positive sum over its
        // eight centres.
        contrast += space ? base[j] : -base[j];
    }
    int64_t measured = 0, shift = 0;
    if (contrast > 19) {
        auto extent = [&](int32_t sign) {
            int32_t n = 0;
            for (int32_t s = 1; s <= h; ++s) {
                int32_t g[8];
                for (int32_t j = 0; j < 8; ++j) {
                    g[j] = pdfGrey(ctx, pdfMove(centre[j], region->u, int64_t{sign} * s * 1024));
                    // Leaving the image ends the extent at the last line that matched.
                    if (g[j] < 0)
                        return n;
                }
                if (uil1cc00(g, base, 8) < 768)
                    break;
                n = s;
            }
            return n;
        };
        const int32_t up = extent(-1), down = extent(1);
        // A neighbouring row whose codeword happens to correlate with this
        // one stretches the extent over both rows: such an extent, longer
        // than 1.4 row pitches, measures no row and moves nothing.
        if (int64_t{up + down + 1} * 1024 * 10 <= int64_t{region->rowPitch} * 14) {
            // With 1 line up and 3 down the row is 5 pixels high and its middle lies (3 - 1) / 2 =
            // 1 pixel further down.
            measured = int64_t{up + down + 1} * 1024;
            shift = int64_t{down - up} * 512;
        }
    } else {
        int64_t sumExtent = 0, sumShift = 0, pairs = 0;
        for (int32_t j = 0; j < 8; ++j) {
            const int32_t up = findRawEdge(ctx, centre[j], pdfNegated(region->u), h + 1);
            const int32_t down = findRawEdge(ctx, centre[j], region->u, h + 1);
            // An element without an edge on both sides says nothing about the height and is left
            // out of the mean. The limit of 1.4 pitches holds here as well.
            if (up < 0 || down < 0)
                continue;
            if (int64_t{up + down} * 10 > int64_t{region->rowPitch} * 14)
                continue;
            sumExtent += up + down;
            sumShift += (down - up) / 2;
            ++pairs;
        }
        if (pairs > 0) {
            measured = sumExtent / pairs;
            shift = sumShift / pairs;
        }
    }
    if (measured <= 0) {
        // For the column's first stored row the module estimate is still renewed from the
        // codeword's width.
        if (firstRow)
            ctx->linear.moduleEstimate = std::max<int32_t>(1, row.width / 17);
        return false;
    }
    row.point = pdfMove(row.point, region->u, shift);
    // Both vectors have length 1024, so the limit is a cosine of about 0.77: the pitch is adapted
    // only if rows and bars are clearly not parallel and rows are at least 9 pixels high. Taking
    // the mean with the old pitch damps a single bad measurement.
    const int64_t dot = int64_t{region->u.x} * rowDir.x + int64_t{region->u.y} * rowDir.y;
    if (region->rowPitch >= 9 * 1024 && std::llabs(dot) <= 809999)
        region->rowPitch = clamp32((int64_t{region->rowPitch} + measured) / 2);
    return true;
}

struct RowJob {
    int32_t row;
    int32_t column;
    int32_t kind;
    FixPoint predicted;
    UnitVector rowDir;
    // A column with a row already stored reads longer lines, 10 modules beyond the codeword
    // instead of 6.
    bool columnHasRow;
    // Neither the first nor the last row; low contrast ends the reading of inner rows at once.
    bool inner;
};

// A row read: the value voted twice, its best quality, the wider of the
// reads, where the codeword starts and its first nine edges.
struct RowRead {
    int32_t value;
    int32_t quality;
    StoredRow row;
    int32_t edges[9];
};

// Stores a codeword read on a row (keeping the better of an old and a new
// read) with the positions of its two boundaries.
void storeRow(DecoderContext *ctx, const RowJob &job, const RowRead &read) {
    StackedState &st = ctx->stacked;
    CodewordGrid &grid = st.grid;
    const int32_t idx = job.row * grid.columns + job.column;
    // A new value must beat the old quality by more than 2: against 60, 62 leaves the old codeword
    // and 63 replaces it. Width and positions are replaced either way, as they steer the rows and
    // columns still to be read.
    if (grid.codewords[idx] < 0 || read.quality > grid.quality[idx] + 2) {
        grid.codewords[idx] = read.value;
        grid.quality[idx] = read.quality;
    }
    st.rowWidths[job.row] = read.row.width;
    grid.positions[job.row][startBoundary(job.column, job.kind)] = read.row.point;
    // The end boundary written here is the start boundary of the next column, which is how one
    // column hands its row positions to the next.
    grid.positions[job.row][endBoundary(job.column, job.kind)] =
        pdfMove(read.row.point, job.rowDir, tenthsToFix(read.row.width));
    st.rowRead[job.row] = 1;
}

// The votes of one row: per distinct value its best quality, widest read,
// first point and edges.
struct RowVotes {
    // Up to eight different values are kept with their details; the arrays run parallel to
    // vote.values.
    ValueVote vote{0, 0, {}};
    int32_t quality[8] = {};
    int32_t width[8] = {};
    FixPoint point[8] = {};
    FixPoint predicted[8] = {};
    int32_t offsetSum[8] = {}; // pixels along u of the reads of each value
    int32_t reads[8] = {};
    int32_t edges[8][9] = {};
    UnitVector u{0, 0};

    // Votes a read; true when it is the second vote for its value, with the
    // row's read in `out`.
    bool add(int32_t value, int32_t q, int32_t w, FixPoint at, FixPoint predictedAt, int32_t offset,
             const int32_t *e, RowRead &out) {
        // The counts from before the vote show what it did: a larger n means a new value, a larger
        // repeats means agreement.
        const int32_t before = vote.n;
        const int32_t repeats = vote.repeats;
        uil1cv03(&vote, value);
        int32_t i = 0;
        while (i < vote.n && vote.values[i] != value)
            ++i;
        // A value that the vote did not keep, or that has no place in the arrays, is dropped.
        if (i >= vote.n || i >= 8)
            return false;
        offsetSum[i] += offset;
        ++reads[i];
        if (vote.n > before) {
            quality[i] = q;
            width[i] = w;
            point[i] = at;
            predicted[i] = predictedAt;
            for (int32_t j = 0; j < 9; ++j)
                edges[i][j] = e[j];
            return false;
        }
        quality[i] = std::max(quality[i], q);
        width[i] = std::max(width[i], w);
        if (vote.repeats <= repeats || vote.repeats < 2)
            return false;
        // Point and edges come from the first read of the value, while quality and width are the
        // best of its reads. Reads at offsets 1 and 2 put the predicted point 3 * 1024 / 2 = 1536
        // units, or 1.5 pixels, along u.
        out.value = value;
        out.quality = quality[i];
        out.row.point = point[i];
        // Off the predicted centre line by the mean offset of its reads.
        out.row.predicted = pdfMove(predicted[i], u, int64_t{offsetSum[i]} * 1024 / reads[i]);
        out.row.width = width[i];
        for (int32_t j = 0; j < 9; ++j)
            out.edges[j] = edges[i][j];
        return true;
    }
};

// Reads one row of a column at up to 2h + 1 positions around the predicted
// point: 1 read (in `out`), 0 nothing, -3 too little contrast, 999 stop.
int32_t readRow(DecoderContext *ctx, PdfRegionScan *region, const RowJob &job, RowRead &out) {
    // Tries lines outwards from the predicted centre until one value has two votes. The cluster
    // guards against neighbouring rows: consecutive rows differ in it, so a value from the wrong
    // row cannot get a vote.
    LinearState &lin = ctx->linear;
    StackedState &st = ctx->stacked;
    const int32_t h = std::max<int32_t>(1, region->rowPitch >> 10);
    const int32_t M = std::max<int32_t>(1, region->module);
    // Row 4 with rowOffset 0 must show cluster 3, and the other two are then 6 and 0.
    const int32_t cl = 3 * ((job.row + region->rowOffset) % 3);
    const int32_t altA = (cl + 3) % 9, altB = (cl + 6) % 9;
    const int32_t expected =
        st.rowWidths[job.row] > 0 ? st.rowWidths[job.row] : lin.charWidthEstimate;
    // In a second decode of MicroPDF417 and CC rows of four pixels or less
    // (see finishColumns), a line that reads nothing is read again as the
    // mean of lines within the row.
    const bool meanRows = st.meanRows != 0 && region->rowPitch <= 4 * 1024;
    RowVotes votes;
    votes.u = region->u;
    bool stopAbove = false, stopBelow = false;
    for (int32_t k = 0; k <= 2 * h; ++k) {
        // Offsets run 0, 1, -1, 2, -2 and so on, nearest the centre first.
        const int32_t offset = k == 0 ? 0 : ((k & 1) != 0 ? (k + 1) / 2 : -(k / 2));
        if ((offset > 0 && stopBelow) || (offset < 0 && stopAbove))
            continue;
        if (uiiytp00(ctx))
            return kPdfStop;
        const FixPoint at = pdfMove(job.predicted, region->u, int64_t{offset} * 1024);
        // The line starts three quarters of a module early, so that the codeword's first edge lies
        // on it.
        const int64_t back = 768 * int64_t{M};
        const int64_t length =
            tenthsToFix(expected) + int64_t{job.columnHasRow ? 10 : 6} * M * 1024;
        LineEnds line = lineFrom(at, job.rowDir, back, length);
        int32_t width = 0, pattern = 0, ambiguity = 0, slot = 0;
        int32_t c = codepdf_getPdfCluster(ctx, line.a.x, line.a.y, line.b.x, line.b.y, &width,
                                          &pattern, &ambiguity, &slot, cl, altA, altB, k, expected,
                                          108, 1, 2, job.kind);
        // On -2 the line is tried once more, cut to 2 modules longer than the codeword, which
        // takes most of the neighbouring codeword off it.
        if (c == -2) {
            line = lineFrom(at, job.rowDir, back, tenthsToFix(expected) + 2 * 1024 * int64_t{M});
            c = codepdf_getPdfCluster(ctx, line.a.x, line.a.y, line.b.x, line.b.y, &width, &pattern,
                                      &ambiguity, &slot, cl, altA, altB, k, expected, 108, 1, 2,
                                      job.kind);
        }
        // Too little contrast in an inner row is not expected to improve a few pixels away. The
        // first and last rows keep trying the other offsets.
        if (c == -3 && job.inner)
            return -3;
        bool averaged = false;
        if (c < 0 && meanRows) {
            // Only the row's own cluster counts: a mean over two rows must
            // not stop the search on this side.
            const int32_t m = codepdf_getClusterAlongBars(
                ctx, line.a.x, line.a.y, line.b.x, line.b.y, region->u, 1, &width, &pattern,
                &ambiguity, &slot, expected, 108, 1, job.kind);
            if (m == cl) {
                c = m;
                averaged = true;
            }
        }
        if (c < 0)
            continue;
        // Another row's cluster means that the line has crossed the row's limit, so lines further
        // out on that side are skipped. At offset 0 the side is not known and both stay open.
        if (c != cl) {
            if (offset > 0)
                stopBelow = true;
            else if (offset < 0)
                stopAbove = true;
            continue;
        }
        const ProbeEdgeSlot &sl = ctx->toolbox.slots[slot];
        FixPoint point = at, predicted = job.predicted;
        // A first edge within two modules of the line's start is taken as the codeword's start.
        // Point and predicted point both shift along the row by the same amount; otherwise they
        // stay where they were predicted.
        if (sl.edges[0] < 2 * lin.moduleEstimate) {
            point = pdfMove(line.a, job.rowDir, tenthsToFix(sl.edges[0]));
            predicted = pdfMove(job.predicted, job.rowDir, tenthsToFix(sl.edges[0]) - back);
        }
        int32_t quality = 0;
        const int32_t v = cdpfgc00(ctx, &quality, &pattern, ambiguity, c, sl.widths, job.kind);
        if (v < 0)
            continue;
        // Copied because the confirming read below works in the same slots and may overwrite them.
        int32_t edges[9];
        for (int32_t j = 0; j < 9; ++j)
            edges[j] = sl.edges[j];
        if (votes.add(v, quality, width, point, predicted, offset, edges, out))
            return 1;
        // (A value read from a mean of lines is not confirmed on that same
        // profile: another line has to read it.)
        if ((region->rowPitch >> 10) < 6 && votes.vote.n == 1 && votes.vote.repeats == 1 &&
            !averaged) {
            // Small rows: the first value is confirmed on the same profile.
            int32_t w2 = 0, p2 = 0, a2 = 0, s2 = 0;
            // The second read takes the same line through cdpfgv00. In rows under 6 pixels few
            // independent lines exist, so a value that both ways of reading agree on is accepted.
            const int32_t c2 = cdpfgv00(ctx, line.a.x, line.a.y, line.b.x, line.b.y, &w2, &p2, &a2,
                                        &s2, expected, 108, 1, 2, job.kind);
            if (c2 != cl)
                continue;
            int32_t q2 = 0;
            const int32_t v2 =
                cdpfgc00(ctx, &q2, &p2, a2, c2, ctx->toolbox.slots[s2].widths, job.kind);
            if (v2 >= 0 && votes.add(v2, q2, w2, point, predicted, offset, edges, out))
                return 1;
        }
    }
    // Some values may have been read here, but none of them twice.
    return 0;
}

} // namespace

int32_t readCodewordColumn(DecoderContext *ctx, PdfRegionScan *region, int32_t *widths,
                           int32_t column, int32_t step, int32_t kind, int32_t beyond) {
    (void)widths;
    // Reads one column over one of three ranges: between the reference rows (beyond 0), below them
    // (step 1) or above them (step -1). Each row's point is predicted from the row before it and
    // corrected when it is read, so errors do not add up while rows are being found. Returns the
    // number of rows stored, or kPdfStop.
    CodewordGrid &grid = ctx->stacked.grid;
    const int32_t rows = grid.rows;
    const int32_t b = startBoundary(column, kind);
    if (rows <= 0 || rows > kPdfMaxRows || b < 0 || b > grid.columns || region->referenceRow < 0)
        return 0;
    int32_t first, last;
    FixPoint point;
    UnitVector from = region->row, to = region->row;
    int32_t span = 1;
    // With one known row, the reference serves as both ends of the range.
    const int32_t secondRow = region->secondRowNo >= 0 ? region->secondRowNo : region->referenceRow;
    if (beyond == 0) {
        first = region->referenceRow;
        last = secondRow;
        step = 1;
        point = grid.positions[first][b];
        to = region->secondRow;
        span = std::max<int32_t>(1, last - first);
    } else if (step > 0) {
        first = secondRow + 1;
        last = rows - 1;
        point = pdfMove(grid.positions[secondRow][b], region->u, region->rowPitch);
        from = to = region->secondRow;
    } else {
        first = region->referenceRow - 1;
        last = 0;
        point =
            pdfMove(grid.positions[region->referenceRow][b], region->u, -int64_t{region->rowPitch});
    }
    if (first < 0 || first >= rows || last < 0 || last >= rows || !known(point))
        return 0;
    // Nothing lies beyond the symbol's end on this side, or the reference rows are out of order.
    if ((step > 0 && last < first) || (step < 0 && last > first))
        return 0;
    const bool tallLevel8 = region->level == 8 && (rows == 45 || rows == 46) && grid.columns == 13;
    int32_t stored = 0;
    bool columnHasRow = false;
    for (int32_t r = first;; r += step) {
        RowJob job{};
        job.row = r;
        job.column = column;
        job.kind = kind;
        job.predicted = point;
        // Between the reference rows the direction turns gradually from one to the other; beyond
        // them the nearer row's direction is kept.
        job.rowDir = beyond == 0 ? pdfBlend(from, to, r - first, span) : from;
        job.columnHasRow = columnHasRow;
        job.inner = r > 0 && r < rows - 1;
        RowRead read{};
        const int32_t result = readRow(ctx, region, job, read);
        if (result == kPdfStop)
            return kPdfStop;
        if (result == 1) {
            // Centred on the row by its measured extent; without a measure
            // the row stays on its predicted centre line.
            if (!trackRow(ctx, region, read.row, read.edges, job.rowDir, kind, !columnHasRow))
                read.row.point = read.row.predicted;
            storeRow(ctx, job, read);
            columnHasRow = true;
            ++stored;
            // Prediction continues from the measured centre. trackRow may also have changed
            // rowPitch, which the step at the end of the loop uses.
            point = read.row.point;
        } else if (result == 0 && tallLevel8 && step > 0 && r > 9) {
            // For this one grid shape at level 8 the downward read ends at the first row past 9
            // that gives nothing.
            break;
        }
        if (uiiytp00(ctx))
            return kPdfStop;
        if (r == last)
            break;
        // After an unread row the prediction simply goes on by one pitch, so a gap does not end
        // the column.
        point = pdfMove(point, region->u, int64_t{step} * region->rowPitch);
    }
    return stored;
}

namespace {

// Rows of a column that no line read: their positions interpolated (or
// extrapolated) from the rows that were read, each read alone at a few
// offsets along u; a value met twice is stored.
int32_t fillMissingRows(DecoderContext *ctx, PdfRegionScan *region, int32_t column, int32_t kind) {
    // Second chance for rows missed by readCodewordColumn. It needs at least two read rows to
    // place the others, and returns the number filled or kPdfStop. Rows filled here do not serve
    // as supports, since the list of known rows is made beforehand.
    StackedState &st = ctx->stacked;
    CodewordGrid &grid = st.grid;
    LinearState &lin = ctx->linear;
    const int32_t rows = grid.rows;
    const int32_t b = startBoundary(column, kind);
    int32_t knownRows[kPdfMaxRows];
    int32_t nKnown = 0;
    int64_t widthSum = 0;
    for (int32_t r = 0; r < rows; ++r) {
        if (st.rowRead[r] != 0 && known(grid.positions[r][b])) {
            knownRows[nKnown++] = r;
            widthSum += st.rowWidths[r];
        }
    }
    if (nKnown < 2)
        return 0;
    const int32_t meanWidth = static_cast<int32_t>(widthSum / nKnown);
    const int32_t M = std::max<int32_t>(1, region->module);
    int32_t filled = 0;
    for (int32_t r = 0; r < rows; ++r) {
        if (st.rowRead[r] != 0)
            continue;
        if (uiiytp00(ctx))
            return kPdfStop;
        // The two known rows to interpolate (or extrapolate) from.
        int32_t i1 = 0;
        // With rows 2, 5 and 9 known, row 7 uses 5 and 9, row 0 uses 2 and 5, and row 11 uses 5
        // and 9. The two always differ, so the division below cannot be by zero.
        while (i1 < nKnown && knownRows[i1] < r)
            ++i1;
        int32_t r0, r1;
        if (i1 == 0) {
            r0 = knownRows[0];
            r1 = knownRows[1];
        } else if (i1 == nKnown) {
            r0 = knownRows[nKnown - 2];
            r1 = knownRows[nKnown - 1];
        } else {
            r0 = knownRows[i1 - 1];
            r1 = knownRows[i1];
        }
        const FixPoint p0 = grid.positions[r0][b], p1 = grid.positions[r1][b];
        const FixPoint p{
            clamp32(p0.x + (int64_t{p1.x} - p0.x) * (r - r0) / (r1 - r0)),
            clamp32(p0.y + (int64_t{p1.y} - p0.y) * (r - r0) / (r1 - r0)),
        };
        const UnitVector rowDir =
            pdfBlend(region->row, region->secondRow, r - region->referenceRow,
                     std::max<int32_t>(1, region->secondRowNo - region->referenceRow));
        const int32_t cl = 3 * ((r + region->rowOffset) % 3);
        int32_t values[32], counts[32], qualities[32], n = 0;
        // Offsets reach M - 1 pixels either way: M = 3 gives 0, 1, -1, 2, -2. With M = 1 there is
        // a single line, which cannot give a value twice, so nothing is filled.
        for (int32_t k = 0; k < 2 * M - 1 && n < 32; ++k) {
            const int32_t offset = k == 0 ? 0 : ((k & 1) != 0 ? (k + 1) / 2 : -(k / 2));
            const FixPoint at = pdfMove(p, region->u, int64_t{offset} * 1024);
            const LineEnds line = lineFrom(at, rowDir, 768 * int64_t{M},
                                           tenthsToFix(meanWidth) + 6 * 1024 * int64_t{M});
            int32_t width = 0, pattern = 0, ambiguity = 0, slot = 0;
            const int32_t c =
                codepdf_getPdfCluster(ctx, line.a.x, line.a.y, line.b.x, line.b.y, &width, &pattern,
                                      &ambiguity, &slot, cl, cl, cl, 0, meanWidth, 116, 1, 2, kind);
            // The row's own cluster is passed for the alternatives as well, and a line in a
            // different one is ignored.
            if (c != cl)
                continue;
            int32_t quality = 0;
            const int32_t v = cdpfgc00(ctx, &quality, &pattern, ambiguity, c,
                                       ctx->toolbox.slots[slot].widths, kind);
            if (v < 0)
                continue;
            int32_t i = 0;
            while (i < n && values[i] != v)
                ++i;
            if (i == n) {
                values[n] = v;
                counts[n] = 0;
                qualities[n++] = 0;
            }
            ++counts[i];
            qualities[i] = std::max(qualities[i], quality);
        }
        for (int32_t i = 0; i < n; ++i) {
            // The first value found that has two reads is stored, even if a later one has more.
            if (counts[i] < 2)
                continue;
            RowJob job{};
            job.row = r;
            job.column = column;
            job.kind = kind;
            job.rowDir = rowDir;
            RowRead read{};
            read.value = values[i];
            read.quality = qualities[i];
            // The interpolated point is stored, not the offset of the lines that read it, so the
            // column's boundary stays straight.
            read.row.point = p;
            read.row.predicted = p;
            read.row.width = meanWidth;
            storeRow(ctx, job, read);
            (void)lin;
            ++filled;
            break;
        }
    }
    return filled;
}

// Boundary positions of rows 0 and rows - 1 extrapolated along the line
// through the reference and second rows' positions.
void extrapolateEndRows(DecoderContext *ctx, const PdfRegionScan &region, int32_t boundary) {
    // Known positions are kept. With rows 2 and 8 as supports, row 0 lies 2/6 of their distance
    // before row 2.
    CodewordGrid &grid = ctx->stacked.grid;
    const int32_t r0 = region.referenceRow, r1 = region.secondRowNo;
    if (r0 < 0 || r1 <= r0)
        return;
    const FixPoint p0 = grid.positions[r0][boundary], p1 = grid.positions[r1][boundary];
    for (int32_t r : {int32_t{0}, grid.rows - 1}) {
        if (known(grid.positions[r][boundary]))
            continue;
        grid.positions[r][boundary] = FixPoint{
            clamp32(p0.x + (int64_t{p1.x} - p0.x) * (r - r0) / (r1 - r0)),
            clamp32(p0.y + (int64_t{p1.y} - p0.y) * (r - r0) / (r1 - r0)),
        };
    }
}

int32_t countUnread(const CodewordGrid &grid) {
    int32_t unread = 0;
    for (int32_t i = 0; i < grid.rows * grid.columns; ++i)
        unread += grid.codewords[i] < 0 ? 1 : 0;
    return unread;
}

uint32_t symbologyBitOf(int32_t locator) {
    if (locator == kPdfLocator || locator == 27)
        return SYM_PDF417;
    if (locator == kMicroPdfLocator || locator == 26)
        return SYM_MICROPDF;
    return SYM_CCA;
}

} // namespace

namespace {

// Where a row's edge lies by the boundaries known on it: the boundary
// nearest that edge with a known neighbour, and the edge point extrapolated
// from that pair's codeword spacing.
struct RowEdge {
    int32_t row;
    int32_t reach; // codewords extrapolated over
    FixPoint point;
};

// Least-squares line through edge points over their row numbers, evaluated
// at `halfRows` / 2 (row numbers of the symbol's outer edges: -1/2 and
// rows - 1/2). Only the points that were extrapolated least are fitted.
FixPoint fitEdge(const RowEdge *edges, int32_t n, int64_t halfRows) {
    // Points extrapolated over many codewords carry larger errors. The limit starts at the least
    // reach and grows until two points qualify or all n do, which also guarantees that the loop
    // ends.
    int32_t least = INT32_MAX;
    for (int32_t i = 0; i < n; ++i)
        least = std::min(least, edges[i].reach);
    int32_t limit = least, used = 0;
    for (;; ++limit) {
        used = 0;
        for (int32_t i = 0; i < n; ++i)
            used += edges[i].reach <= limit ? 1 : 0;
        if (used >= 2 || used == n)
            break;
    }
    int64_t sr = 0, sx = 0, sy = 0, srr = 0, srx = 0, sry = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (edges[i].reach > limit)
            continue;
        const int64_t r = edges[i].row;
        sr += r;
        sx += edges[i].point.x;
        sy += edges[i].point.y;
        srr += r * r;
        srx += r * edges[i].point.x;
        sry += r * edges[i].point.y;
    }
    const int64_t m = used;
    // Zero when the fitted points share one row; the mean is returned then.
    const int64_t den = m * srr - sr * sr;
    // x(t) = mean x + slope (t - mean r), with t = halfRows / 2.
    const int64_t dt = halfRows * m - 2 * sr; // 2 m (t - mean r)
    if (den == 0 || m == 0)
        return FixPoint{clamp32(sx / std::max<int64_t>(m, 1)),
                        clamp32(sy / std::max<int64_t>(m, 1))};
    // Slopes are kept multiplied by den to stay in integers. Rows 0 and 10 at x = 100 and 200 with
    // halfRows -1 give den 100, dt -22 and slopeX 1000, so 150 - 55 = 95: half a row above 100.
    const int64_t slopeX = m * srx - sr * sx, slopeY = m * sry - sr * sy;
    return FixPoint{clamp32(sx / m + slopeX * dt / (2 * m * den)),
                    clamp32(sy / m + slopeY * dt / (2 * m * den))};
}

} // namespace

// Computes the symbol's outline from the codeword boundaries read so far. In each usable row the
// two outer edges are extrapolated in modules, then a line is fitted through each side. Returns 0,
// leaving geometry and corners untouched, when fewer than two rows have a codeword with both
// boundaries known.
int32_t setSymbolCorners(DecoderContext *ctx, int32_t kind) {
    CodewordGrid &grid = ctx->stacked.grid;
    const int32_t rows = grid.rows, cols = grid.columns;
    if (rows < 1 || rows > kPdfMaxRows || cols < 1 || cols > kPdfMaxColumns)
        return 0;
    const int32_t loc = ctx->linear.locatorId;
    int32_t extLeft = 10, extRight = 11;
    constexpr int32_t kPerCodeword = 17;
    if (loc == kPdfLocator) {
        // Outside the data columns lie the start pattern and left indicator, 17 + 17 modules, and
        // the right indicator and stop pattern, 17 + 18.
        extLeft = 34;
        extRight = 35;
    } else if (loc == kCompositeALocator && cols == 3 && kind == 2) {
        extLeft = 0;
    }
    RowEdge lefts[kPdfMaxRows], rights[kPdfMaxRows];
    int32_t n = 0, top = -1, bottom = -1;
    for (int32_t r = 0; r < rows; ++r) {
        int32_t bl = -1, br = -1;
        for (int32_t b = 0; b < cols; ++b) {
            // bl and br become the outermost codewords with both boundaries known; their own width
            // sets the scale of the extrapolation, so it follows perspective from side to side.
            if (known(grid.positions[r][b]) && known(grid.positions[r][b + 1])) {
                if (bl < 0)
                    bl = b;
                br = b;
            }
        }
        if (bl < 0)
            continue;
        const FixPoint a = grid.positions[r][bl], a1 = grid.positions[r][bl + 1];
        // With column 1 as the first known one, 17 + 34 = 51 modules remain, three times the
        // codeword's own width.
        const int64_t nl = int64_t{kPerCodeword} * bl + extLeft;
        lefts[n] = {r, bl,
                    FixPoint{clamp32(a.x - (int64_t{a1.x} - a.x) * nl / kPerCodeword),
                             clamp32(a.y - (int64_t{a1.y} - a.y) * nl / kPerCodeword)}};
        const FixPoint z = grid.positions[r][br], z1 = grid.positions[r][br + 1];
        const int64_t nr = int64_t{kPerCodeword} * (cols - br - 1) + extRight;
        rights[n] = {r, cols - 1 - br,
                     FixPoint{clamp32(z1.x + (int64_t{z1.x} - z.x) * nr / kPerCodeword),
                              clamp32(z1.y + (int64_t{z1.y} - z.y) * nr / kPerCodeword)}};
        if (top < 0)
            top = r;
        bottom = r;
        ++n;
    }
    if (n < 2 || bottom <= top)
        return 0;
    // The symbol's outer edges lie half a row beyond the centres of rows 0
    // and rows - 1.
    SymbolQuad quad{};
    // Corners run top left, top right, bottom right, bottom left. For 24 rows the bottom is
    // evaluated at 47 / 2 = 23.5, half a row below row 23.
    quad.corner[0] = fitEdge(lefts, n, -1);
    quad.corner[1] = fitEdge(rights, n, -1);
    quad.corner[2] = fitEdge(rights, n, 2 * int64_t{rows} - 1);
    quad.corner[3] = fitEdge(lefts, n, 2 * int64_t{rows} - 1);
    ResultGeometry &g = ctx->toolbox.geometry;
    g.columns = cols;
    g.rows = rows;
    uiiyae00(ctx, &quad, symbologyBitOf(loc), 0);
    return 1;
}

// Turns unread cells into erasures, corrects the grid in place, weighs how much correction was
// needed and passes the data on. -4 means too much unread, -5 that correction failed or was too
// heavy, -6 or -8 that the content was refused.
int32_t pdf417_correctAndFinish(DecoderContext *ctx, int32_t ecCount, int32_t level) {
    StackedState &st = ctx->stacked;
    CodewordGrid &grid = st.grid;
    DecodeResult &res = ctx->result;
    const int32_t n = grid.rows * grid.columns;
    if (n <= 0 || n > kPdfMaxCodewords || ecCount < 2 || ecCount >= n)
        return -4;
    int32_t erasures[512];
    int32_t erasureCount = 0;
    for (int32_t i = 0; i < n; ++i) {
        if (grid.codewords[i] >= 0)
            continue;
        grid.codewords[i] = 0;
        // Positions count from the end starting at 1: the last codeword is 1 and the first is n.
        if (erasureCount < 512)
            erasures[erasureCount++] = n - i;
    }
    if (erasureCount >= ecCount - 1)
        return -4;
    if (uiiytp00(ctx))
        return kPdfStop;
    // Runs 1, 2, 0: codewords are carried into at most two further attempts, then decodePdfRegion
    // starts from an empty grid.
    grid.carryOver = (grid.carryOver + 1) % 3;
    const int32_t got =
        recbce00(ctx, grid.codewords, n, ecCount, erasures, erasureCount, RS_FIELD_PDF417);
    if (got < 0) {
        // The zeros put in for unread cells become -1 again, so that the next attempt still sees
        // them as unread and can fill them.
        for (int32_t k = 0; k < erasureCount; ++k)
            grid.codewords[n - erasures[k]] = -1;
        return -5;
    }
    int32_t errors = 0, erased = 0, quality = 100;
    if (got > 0) {
        erased = erasureCount;
        // got includes the erasures, so what exceeds them are wrong reads at unknown places.
        errors = got - erasureCount;
        if (errors < 0)
            errors = 0;
        const bool pdf = ctx->linear.locatorId == kPdfLocator;
        // Some correction codewords are held back against false corrections; with more than three
        // errors, or at level 0 of PDF417, just two are.
        const int32_t reserve = (errors > 3 || (pdf && level == 0)) ? 2 : 3;
        // An error costs two correction codewords, an erasure one. With 32 of them, 3 errors and 4
        // erasures load 10, below the limit of 29, and the quality is 100 - 1000 / 30 = 67.
        const int32_t load = 2 * errors + erased;
        if (load > ecCount - reserve) {
            // The refused correction has already rewritten the grid, so its values must not be
            // carried over.
            grid.carryOver = 0;
            return -5;
        }
        // The first case also covers ecCount 2, for which the divisor would be 0.
        quality = ecCount <= reserve ? 0 : 100 - 100 * load / (ecCount - 2);
    }
    res.auxWord1 = errors;
    res.auxWord2 = erased;
    res.quality = quality;
    int32_t dataCount = n - ecCount;
    if (ctx->linear.locatorId == kPdfLocator) {
        // The length descriptor counts itself; one below 1 is no symbol.
        if (grid.codewords[0] < 1)
            return -6;
        // The descriptor may claim more than the grid holds; the data then ends where the
        // correction codewords begin.
        dataCount = std::min(grid.codewords[0], n - ecCount);
    }
    const int32_t r = finishPdfResult(ctx, dataCount);
    // A waiting 2D component returns 1 and skips this step.
    if (r == 0 && (ctx->settings.generalOptions & 4u) != 0)
        uildcm00(ctx);
    return r;
}

int32_t cdpfeo01(DecoderContext *ctx, PdfRegionScan *region, int32_t ecCount, int32_t side,
                 int32_t kind) {
    (void)side;
    // Reads the grid column by column from the side of the pattern, filling in rows and re-aiming
    // between columns. Column reading may end early; what was read then still goes to the erasure
    // test, and only a grid with few enough gaps reaches pdf417_correctAndFinish.
    StackedState &st = ctx->stacked;
    CodewordGrid &grid = st.grid;
    LinearState &lin = ctx->linear;
    const int32_t loc = lin.locatorId;
    const int32_t rows = grid.rows, cols = grid.columns;
    if (rows < 1 || rows > kPdfMaxRows || cols < 1 || cols > kPdfMaxColumns ||
        rows * cols > kPdfMaxCodewords || region->referenceRow < 0 ||
        region->referenceRow >= rows || region->secondRowNo >= rows)
        return -4;
    const int32_t level = loc == kPdfLocator ? region->level : -1;
    // Positions belong to this attempt alone, even when codewords are carried over from an earlier
    // one.
    for (int32_t r = 0; r < kPdfMaxRows; ++r)
        for (int32_t b = 0; b <= kPdfMaxColumns; ++b)
            grid.positions[r][b] = FixPoint{kPdfNoPosition, kPdfNoPosition};
    const int32_t startWidth =
        region->referenceWidth > 0 ? region->referenceWidth : lin.charWidthEstimate;
    for (int32_t r = 0; r < kPdfMaxRows; ++r)
        st.rowWidths[r] = startWidth;
    // The scan's reference points lie at the end of the row indicator: boundary 0 for a start, the
    // last boundary for a stop.
    const int32_t b0 = kind == 2 ? cols : 0;
    grid.positions[region->referenceRow][b0] = region->reference;
    st.rowWidths[region->referenceRow] = region->referenceWidth;
    if (region->secondRowNo >= 0) {
        grid.positions[region->secondRowNo][b0] = region->second;
        st.rowWidths[region->secondRowNo] = region->secondWidth;
    }
    // Sets module, direction and pitch from the two seeded positions. The result is not needed,
    // because the region already has usable values from the scan.
    measureRowStep(ctx, region, st.rowWidths, kind == 2 ? cols - 1 : 0, kind);
    for (int32_t ci = 0; ci < cols; ++ci) {
        const int32_t column = kind == 2 ? cols - 1 - ci : ci;
        for (int32_t r = 0; r < kPdfMaxRows; ++r)
            st.rowRead[r] = 0;
        struct Range {
            int32_t step, beyond;
        };
        // Between the reference rows first, since positions there are interpolated, then below and
        // above from the rows just read.
        for (const Range rg : {Range{1, 0}, Range{1, 1}, Range{-1, 1}}) {
            if (rg.beyond != 0 && rg.step > 0 && region->secondRowNo >= rows - 1)
                continue;
            if (rg.beyond != 0 && rg.step < 0 && region->referenceRow <= 0)
                continue;
            if (readCodewordColumn(ctx, region, st.rowWidths, column, rg.step, kind, rg.beyond) ==
                kPdfStop)
                return kPdfStop;
            if (uiiytp00(ctx))
                return kPdfStop;
        }
        int32_t readRows = 0;
        for (int32_t r = 0; r < rows; ++r)
            readRows += st.rowRead[r];
        // Only when at most half the rows are missing: of 20 rows, 10 read qualify and 9 do not.
        // With fewer, the supports for interpolation are too thin.
        if (loc == kPdfLocator && readRows < rows && 2 * (rows - readRows) <= rows) {
            if (fillMissingRows(ctx, region, column, kind) == kPdfStop)
                return kPdfStop;
            readRows = 0;
            for (int32_t r = 0; r < rows; ++r)
                readRows += st.rowRead[r];
        }
        // MicroPDF417 of three or four columns: the centre row address
        // pattern follows data column 0 or 1 (met after the column before
        // it from either side). It is read, and the boundary moved over it.
        const int32_t centreAfter = cols == 3 ? 0 : 1;
        if ((loc == kMicroPdfLocator || loc == kCompositeALocator) && cols >= 3 &&
            column == (kind == 2 ? centreAfter + 1 : centreAfter)) {
            const int32_t bNow = endBoundary(column, kind);
            const FixPoint top = grid.positions[region->referenceRow][bNow];
            const FixPoint low = grid.positions[std::max<int32_t>(region->secondRowNo, 0)][bNow];
            const int32_t ends[4] = {top.x, top.y, low.x, low.y};
            const int32_t range[2] = {-1, -1};
            // Without the centre pattern the next column's start is unknown, so reading ends here.
            if (mcodcn00(ctx, region, ends, range, 2, 1, kind) == 0)
                break;
            for (int32_t r = 0; r < rows; ++r) {
                // The centre pattern is 10 modules wide: a codeword of 510 tenths moves the
                // boundary by 300, or 30 pixels.
                if (known(grid.positions[r][bNow]))
                    grid.positions[r][bNow] =
                        pdfMove(grid.positions[r][bNow], region->row,
                                tenthsToFix(int64_t{st.rowWidths[r]} * 10 / 17));
            }
        }
        // Cells of columns not yet reached are taken off the count. With 10 rows, 3 columns to
        // come and 45 cells unread, 15 are lost already; at 16 correction codewords that is too
        // many to go on.
        if (countUnread(grid) - (cols - ci - 1) * rows >= ecCount - 1)
            break;
        if (ci + 1 >= cols)
            break;
        const int32_t next = kind == 2 ? column - 1 : column + 1;
        // Works on the end boundaries that the column just read has stored; without them the next
        // column cannot be placed.
        if (measureRowStep(ctx, region, st.rowWidths, next, kind) == 0)
            break;
        const int32_t bNext = startBoundary(next, kind);
        if (region->referenceRow < region->secondRowNo) {
            const int64_t back = 1024 * int64_t{std::max<int32_t>(1, region->module)};
            // The direction is checked apart at the upper and lower reference rows, so rows that
            // fan out under perspective are followed. Starting a module early keeps the first edge
            // on the line.
            cdpfue00(ctx, region, &region->row,
                     pdfMove(grid.positions[region->referenceRow][bNext], region->row, -back), 1, 1,
                     1, kind);
            cdpfue00(ctx, region, &region->secondRow,
                     pdfMove(grid.positions[region->secondRowNo][bNext], region->secondRow, -back),
                     1, 1, 1, kind);
        }
        if (2 * readRows > rows) {
            // Once rows 0 and rows - 1 have positions they become the reference rows, and the next
            // column is read in one pass with interpolated directions.
            extrapolateEndRows(ctx, *region, bNext);
            if (measureRowStep(ctx, region, st.rowWidths, next, kind) == 0)
                break;
        }
    }
    const int32_t unread = countUnread(grid);
    if (unread >= ecCount - 1) {
        ++st.failureCounter;
        // From the fourth failure on, the place is passed to uiiyeQ00, provided that corners can
        // be computed; until they can, the counter keeps its value.
        if (st.failureCounter > 3) {
            DecodeResult &res = ctx->result;
            if (res.symbology == 0) {
                res.symbology = SYM_PDF417;
                res.aimSymbology = 'L';
            }
            if (setSymbolCorners(ctx, kind) != 0) {
                uiiyeQ00(ctx, 1);
                st.failureCounter = 0;
            }
        }
        return -4;
    }
    // Quick mode gives up once unread cells exceed two thirds of the correction codewords: with 32
    // of them, at 22 unread.
    if ((ctx->active.activeSearchOptions & kQuickMode) != 0 && 3 * unread > 2 * ecCount)
        return kPdfStop;
    // Corners are needed for the duplicate test, but a symbol without them is still decoded.
    if (setSymbolCorners(ctx, kind) != 0) {
        // A symbol whose middle lies in one delivered before is that
        // symbol, met again from another candidate: it is not delivered
        // twice. A place where earlier attempts failed refuses nothing: a
        // read that decodes there now is the first good one.
        const DecodeResult &res = ctx->result;
        int64_t cx = 0, cy = 0;
        for (const auto &corner : res.corners) {
            cx += corner[0];
            cy += corner[1];
        }
        if (foundSymbolAt(ctx, static_cast<int32_t>(cx / 4), static_cast<int32_t>(cy / 4)) != 0)
            return -4;
    }
    return pdf417_correctAndFinish(ctx, ecCount, level);
}

// The CC-A component's data codewords are the grid's own, from its first.
const int32_t *stacked_compositeCodewords(const DecoderContext *ctx) {
    // The pointer leads into the live grid, so its content lasts only until the next read or
    // correction changes it.
    if (ctx == nullptr || ctx->stacked.grid.rows <= 0)
        return nullptr;
    return ctx->stacked.grid.codewords;
}

// Converts the corrected codewords into the result. A plain symbol is finished at once. A
// composite's 2D part is appended to linear text already read, or else set aside while the linear
// part is searched for. Returns 0 when done, 1 when the 2D part is left waiting, a negative code
// on failure, or kPdfStop.
int32_t finishPdfResult(DecoderContext *ctx, int32_t dataCount) {
    DecodeResult &res = ctx->result;
    StackedState &st = ctx->stacked;
    const int32_t *cw = st.grid.codewords;
    const int32_t loc = ctx->linear.locatorId;
    res.aimSymbology = 'L';
    res.aimModifier = '0';
    // In PDF417 the first codeword is the length descriptor and not data.
    const int32_t start = loc == kPdfLocator ? 1 : 0;
    const int32_t count = dataCount - start;
    if (count < 0)
        return -6;
    // With no data codewords, -1 stands in and matches neither linkage codeword.
    const int32_t first = count > 0 ? cw[start] : -1;
    const bool composite = loc == kCompositeALocator || first == 920 || first == 918;
    // Bit 0: the linear component was read first and its text stands in the
    // result; bit 1: a 2D component was read and waits for its linear one.
    int32_t &progress = ctx->linear.compositeSearchState;
    const bool linearFirst = (progress & 1) != 0;
    if (composite && !linearFirst && (progress & 2) != 0)
        return -6; // another 2D component met while one waits
    // Text goes right behind the linear text, or to position 50 when no linear text is there yet.
    const int32_t offset = composite ? (linearFirst ? res.dataLength : 50) : 0;
    if (offset < 0 || offset >= RESULT_DATA_SIZE)
        return -6;
    int32_t length = 0;
    if (loc == kCompositeALocator) {
        // No text is decoded for this type here; the length passed on is the number of codewords.
        length = count;
    } else {
        PdfTextFlags flags{};
        flags.options = (loc == kMicroPdfLocator || loc == 26) ? kPdfOptionMicro : 0;
        int32_t modifier = res.aimModifier;
        if (dcddgd00(res.data + offset, cw + start, &length, &flags, count, &modifier,
                     RESULT_DATA_SIZE - offset) < 0)
            return -6;
        res.aimModifier = modifier;
    }
    if (uiiytp00(ctx))
        return kPdfStop;
    const uint32_t bit = symbologyBitOf(loc);
    if (!composite) {
        res.symbology = bit;
        res.dataLength = length;
        if ((ctx->active.activeSymbologyMask & bit) == 0) {
            // A symbology switched off in the mask leaves no trace in the result, so that the
            // search can go on.
            res.symbology = 0;
            res.dataLength = 0;
            return -8;
        }
        return 0;
    }
    // A 2D component of a composite symbol.
    if (!(count >= 2 && cw[start] == 918 && cw[start + 1] == 900)) {
        // Data opening with 918 and 900 skips this step: its text was already produced above.
        if (dbdecd09(ctx, res.data + offset, &length) < 0)
            return -6;
    }
    res.aimSymbology = 'e';
    const uint32_t ccBit = loc == kCompositeALocator ? SYM_CCA
                           : loc == kMicroPdfLocator ? SYM_CCB
                                                     : SYM_CCC;
    // Or-ed in, so the bit of a linear component read earlier stays.
    res.symbology |= ccBit;
    if (linearFirst) {
        // Must be taken before the length grows, since it marks where the linear text ends and the
        // 2D text begins.
        st.splitPosition = res.dataLength;
        res.dataLength += length;
        return 0;
    }
    // The linear read writes its text from the start of the result data:
    // the 2D text waits apart, where no linear text can reach it.
    if (length < 0 || length > RESULT_DATA_SIZE - offset)
        return -6;
    // Set before the search below, so that the rest of the decoder knows a 2D part is waiting; a
    // second one met meanwhile is refused at the top.
    progress |= 2;
    st.waitingOffset = offset;
    st.waitingLength = length;
    std::memcpy(st.waitingText, res.data + offset, static_cast<size_t>(length));
    st.tlc39Waiting = count > 0 && cw[start] == 918 ? 1 : 0;
    // The search lines below start five modules out beyond the 2D
    // component's sides: a linear component set in from them (a UPC/EAN
    // starts three modules inside) still shows its whole quiet zone.
    const int32_t r = ui11dc00(ctx, 5, 5, 1);
    if (r == kPdfStop)
        return kPdfStop;
    // When the search gives -1 the 2D part stays set aside, and the 1 keeps the caller from
    // treating the symbol as complete.
    return r == -1 ? 1 : 0;
}
