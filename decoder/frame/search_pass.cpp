// The search pass and its scan-line sweeps. The pass clamps the search
// window, lays up to three grids of rows and columns over it (spacing by
// scan density, edge threshold by the threshold level and the image's grey
// spread) and hands each line's edges to the run walker, which finds the
// candidates and calls the locators.
#include "frame/search_pass.h"

#include <algorithm>
#include <cstring>
#include <initializer_list>

#include "frame/candidate_map.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/probes.h"
#include "frame/rejected_borders.h"
#include "frame/search_locators.h"
#include "kxd.h"

namespace {

constexpr uint32_t kEtchedMark = 0x4;
constexpr uint32_t kLowContrast = 0x40;
constexpr uint32_t kQuickMode = 0x10000000;
constexpr int32_t kSourceSweep = 8;
constexpr int32_t kSourceProbe = 6;

struct GridConstants {
    int32_t step1;
    int32_t step3;
    int32_t offset;
};

GridConstants gridFor(uint8_t density) {
    switch (density) {
    case 1:
        return {8, 4, 2};
    case 2:
        return {16, 8, 4};
    case 3:
        return {32, 16, 8};
    default:
        return {64, 32, 16};
    }
}

int32_t firstSweepThreshold(uint8_t level) {
    if (level == 3)
        return 36;
    if (level == 2)
        return 27;
    return 18;
}

// Clamps the search window to the image in place (see dtcsmo00).
void clampWindow(RegionOfInterest &w, int32_t width, int32_t height) {
    const int64_t setLeft = w.left, setTop = w.top;
    int64_t left = setLeft, top = setTop;
    if (left < 0 || left >= width)
        left = 0;
    if (top < 0 || top >= height)
        top = 0;
    int64_t right = setLeft + w.width;
    if (right <= 0 || right >= width)
        right = width;
    int64_t bottom = setTop + w.height;
    if (bottom <= 0 || bottom > height)
        bottom = height;
    int64_t cw = right - left, ch = bottom - top;
    if (cw < 0)
        cw = 0;
    if (ch < 0)
        ch = 0;
    w.left = static_cast<int32_t>(left);
    w.top = static_cast<int32_t>(top);
    w.width = static_cast<int32_t>(cw);
    w.height = static_cast<int32_t>(ch);
}

void buildHistogram(const ImageDesc &im, int32_t *hist) {
    std::memset(hist, 0, 256 * sizeof(int32_t));
    const int32_t y0 = im.height / 4, x0 = im.width / 4;
    const int32_t y1 = y0 + im.height / 2, x1 = x0 + im.width / 2;
    for (int32_t y = y0; y < y1; y += 2) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
        for (int32_t x = x0; x < x1; x += 2)
            hist[row[x]]++;
    }
}

bool imageUsable(const ImageDesc &im) {
    return im.pixels != nullptr && im.width > 0 && im.height > 0 && im.lineDelta >= im.width;
}

// Number of lines of a sweep: made odd, 0 becomes -1 (no lines).
int32_t lineCount(int32_t extent, int32_t step) {
    int32_t n = extent / step;
    if ((n & 1) == 0)
        n -= 1;
    return n;
}

// Probe re-scan of the current line into the scan-line edge list.
int32_t probeRescan(DecoderContext *ctx, int32_t isColumn, int32_t lineCoord) {
    const RegionOfInterest &w = ctx->settings.searchWindow;
    EdgeProbe &p = ctx->toolbox.scanProbe;
    std::memset(&p, 0, sizeof p);
    int32_t first, end;
    if (isColumn) {
        first = w.top;
        end = w.top + w.height;
        p.startX = lineCoord * 1024;
        p.startY = (w.top + 4) * 1024;
        p.stepX = 0;
        p.stepY = 1024;
        p.normalX = 1024;
        p.normalY = 0;
    } else {
        first = w.left;
        end = w.left + w.width;
        p.startX = (w.left + 4) * 1024;
        p.startY = lineCoord * 1024;
        p.stepX = 1024;
        p.stepY = 0;
        p.normalX = 0;
        p.normalY = -1024;
    }
    p.length = (end - first) - 8;
    if (p.length < 1)
        return 0;
    p.halfWidth = 1;
    p.span = 2;
    p.ratioNum = 6;
    p.ratioDen = 1;
    p.polaritySign = 1;
    p.auxWord = 1;
    return poeeEc00(ctx, &p, first, end);
}

// Notes a mark of the polarity (0 dark, 1 light) at (x, y) in the cell
// grid of the caller's own image; marks on images the driver made (half
// size, framed, windows) are left out.
void noteDotCell(DecoderContext *ctx, int32_t polarity, int32_t x, int32_t y) {
    const ImageDesc &im = ctx->settings.image;
    DotCells &g = ctx->search.dotCells;
    if (ctx->toolbox.workImageFlags != 0 || im.width <= 0 || im.height <= 0)
        return;
    if (g.width == 0) {
        const int32_t longest = im.width > im.height ? im.width : im.height;
        g.side = (longest + kDotCellsMost - 1) / kDotCellsMost;
        if (g.side < kDotCellLeast)
            g.side = kDotCellLeast;
        g.width = im.width;
        g.height = im.height;
        g.columns = (im.width + g.side - 1) / g.side;
        g.rows = (im.height + g.side - 1) / g.side;
    }
    if (im.width != g.width || im.height != g.height || x < 0 || y < 0 || x >= g.width ||
        y >= g.height)
        return;
    uint8_t &c = g.count[polarity][(y / g.side) * kDotCellsMost + x / g.side];
    if (c < 255)
        c++;
}

// Counts the small isolated marks on a sweep line (entries 1 to n - 2 of the
// edge list: positive positions darken along the line, negative lighten).
// A mark is an edge pair of opposite kinds 2 to 24 pixels apart, with ground
// on both sides along the line for at least half its width, and across the
// line as tall as half to twice its width.
void countDots(DecoderContext *ctx, int32_t isColumn, int32_t lineCoord, int32_t n) {
    constexpr int32_t kLeast = 2, kMost = 24;
    const ImageDesc &im = ctx->settings.image;
    const ScanLineEdges &e = ctx->toolbox.scanLine;
    SearchReasons &reasons = ctx->search.reasons;
    auto at = [&](int32_t along, int32_t across) -> int32_t {
        const int32_t x = isColumn ? across : along, y = isColumn ? along : across;
        if (x < 0 || y < 0 || x >= im.width || y >= im.height)
            return -1;
        return im.pixels[static_cast<intptr_t>(y) * im.lineDelta + x];
    };
    for (int32_t i = 1; i + 1 <= n - 2; i++) {
        const int32_t p0 = e.position[i], p1 = e.position[i + 1];
        const bool dark = p0 > 0 && p1 < 0;
        if (!dark && !(p0 < 0 && p1 > 0))
            continue;
        const int32_t a = p0 < 0 ? -p0 : p0, b = p1 < 0 ? -p1 : p1;
        const int32_t w = b - a;
        if (w < kLeast || w > kMost)
            continue;
        const int32_t before =
            i > 1 ? a - (e.position[i - 1] < 0 ? -e.position[i - 1] : e.position[i - 1]) : w;
        const int32_t after =
            i + 2 <= n - 2 ? (e.position[i + 2] < 0 ? -e.position[i + 2] : e.position[i + 2]) - b
                           : w;
        if (2 * before < w || 2 * after < w)
            continue;
        const int32_t mid = (a + b) / 2;
        const int32_t centre = at(mid, lineCoord);
        const int32_t left = at(a - 2, lineCoord), right = at(b + 2, lineCoord);
        if (centre < 0 || left < 0 || right < 0)
            continue;
        const int32_t level = (centre + (left + right) / 2) / 2;
        // Across the line from the mark's middle until the ground.
        int32_t extent = 0;
        bool closed = true;
        for (int32_t dir : {-1, 1}) {
            int32_t k = 1;
            for (; k <= 2 * w; k++) {
                const int32_t v = at(mid, lineCoord + dir * k);
                if (v < 0 || (dark ? v > level : v < level))
                    break;
            }
            if (k > 2 * w || at(mid, lineCoord + dir * k) < 0)
                closed = false;
            extent += k - 1;
        }
        if (!closed || 2 * (extent + 1) < w || extent + 1 > 2 * w)
            continue;
        if (dark)
            reasons.darkDots++;
        else
            reasons.lightDots++;
        noteDotCell(ctx, dark ? 0 : 1, isColumn ? lineCoord : mid, isColumn ? mid : lineCoord);
    }
}

int32_t stopped(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0 ? KXD_STOP : 0;
}

// Marks that make a cell of the grid dense: part of a group, or of a screen.
constexpr uint8_t kDenseDotCell = 2;

// The grid's cells dense with marks of the polarity.
int32_t denseDotCells(const DotCells &g, int32_t polarity) {
    int32_t dense = 0;
    for (int32_t cy = 0; cy < g.rows; cy++)
        for (int32_t cx = 0; cx < g.columns; cx++)
            dense += g.count[polarity][cy * kDotCellsMost + cx] >= kDenseDotCell ? 1 : 0;
    return dense;
}

// A group of dense cells joined by a side or a corner: its marks, its
// cells and the box of cells round it.
struct DotGroup {
    int32_t marks, cells;
    int32_t left, top, right, bottom;
};

// Calls f(group) for each group of cells dense with marks of the polarity.
template <typename F> void forEachDotGroup(const DotCells &g, int32_t polarity, F f) {
    const uint8_t *count = g.count[polarity];
    bool seen[kDotCellsMost * kDotCellsMost] = {};
    int16_t stack[kDotCellsMost * kDotCellsMost];
    for (int32_t start = 0; start < kDotCellsMost * kDotCellsMost; start++) {
        if (seen[start] || count[start] < kDenseDotCell)
            continue;
        DotGroup d{0, 0, g.columns, g.rows, -1, -1};
        int32_t top = 0;
        stack[top++] = static_cast<int16_t>(start);
        seen[start] = true;
        while (top > 0) {
            const int32_t cell = stack[--top];
            const int32_t cx = cell % kDotCellsMost, cy = cell / kDotCellsMost;
            d.marks += count[cell];
            d.cells++;
            d.left = cx < d.left ? cx : d.left;
            d.right = cx > d.right ? cx : d.right;
            d.top = cy < d.top ? cy : d.top;
            d.bottom = cy > d.bottom ? cy : d.bottom;
            for (int32_t dy = -1; dy <= 1; dy++) {
                for (int32_t dx = -1; dx <= 1; dx++) {
                    const int32_t nx = cx + dx, ny = cy + dy;
                    if (nx < 0 || ny < 0 || nx >= g.columns || ny >= g.rows)
                        continue;
                    const int32_t next = ny * kDotCellsMost + nx;
                    if (seen[next] || count[next] < kDenseDotCell)
                        continue;
                    seen[next] = true;
                    stack[top++] = static_cast<int16_t>(next);
                }
            }
        }
        f(d);
    }
}

} // namespace

int32_t search_dotCover(const DecoderContext *ctx) {
    const DotCells &g = ctx->search.dotCells;
    if (g.width == 0)
        return 0;
    const int32_t dark = denseDotCells(g, 0), light = denseDotCells(g, 1);
    return (dark > light ? dark : light) * 100 / (g.columns * g.rows);
}

int32_t search_dotCluster(const DecoderContext *ctx) {
    const DotCells &g = ctx->search.dotCells;
    if (g.width == 0 || g.columns < 3 || g.rows < 3)
        return 0;
    int32_t best = 0;
    for (int32_t polarity = 0; polarity < 2; polarity++) {
        // First the marks of all groups of two cells or more, then the
        // groups that hold enough of them.
        int32_t grouped = 0;
        forEachDotGroup(g, polarity, [&](const DotGroup &d) {
            if (d.cells >= 2)
                grouped += d.marks;
        });
        forEachDotGroup(g, polarity, [&](const DotGroup &d) {
            const int32_t across = d.right - d.left + 1, along = d.bottom - d.top + 1;
            const bool clear =
                d.left > 0 && d.top > 0 && d.right < g.columns - 1 && d.bottom < g.rows - 1;
            const bool squarish = across <= 2 * along && along <= 2 * across;
            // A symbol's dots lie together: its group holds most of the
            // marks of the groups of two cells or more (a symbol of dots in
            // a noisy or textured frame held half or more, the largest
            // group of turned fabric, wood and text at most 38 %).
            const bool together = 20 * d.marks >= 9 * grouped;
            if (!clear || !squarish || !together || d.marks <= best)
                return;
            // Round a symbol lies its quiet zone and the ground: of the cells
            // outside the group's box, fewer than a quarter are dense with
            // marks of either polarity (a page of text, one of whose blocks
            // may form a group, fills a third and more).
            int32_t outside = 0, denseOutside = 0;
            for (int32_t cy = 0; cy < g.rows; cy++) {
                for (int32_t cx = 0; cx < g.columns; cx++) {
                    if (cx >= d.left && cx <= d.right && cy >= d.top && cy <= d.bottom)
                        continue;
                    const int32_t cell = cy * kDotCellsMost + cx;
                    outside++;
                    denseOutside +=
                        g.count[0][cell] >= kDenseDotCell || g.count[1][cell] >= kDenseDotCell ? 1
                                                                                               : 0;
                }
            }
            if (4 * denseOutside < outside)
                best = d.marks;
        });
    }
    return best;
}

int32_t search_extractLineEdges(DecoderContext *ctx, int32_t isColumn, int32_t lineCoord,
                                int32_t start, int32_t end) {
    const ImageDesc &im = ctx->settings.image;
    ScanLineEdges &e = ctx->toolbox.scanLine;
    const int32_t threshold = ctx->search.lineEdgeThreshold;
    e.position[0] = start;
    e.strength[0] = 0;
    int32_t count = 1;

    // Pixels along the line: a row at y = lineCoord or a column at x.
    const intptr_t stride = isColumn ? im.lineDelta : 1;
    const uint8_t *base = isColumn ? im.pixels + lineCoord
                                   : im.pixels + static_cast<intptr_t>(lineCoord) * im.lineDelta;

    int32_t kind = 0; // +1 darkening run, -1 lightening run, 0 none
    int32_t bestD = 0, bestPos = 0;
    auto closeEdge = [&]() {
        if (kind == 0)
            return;
        // Edges take entries 1 to 511; once full, the last one is overwritten.
        const int32_t slot = count < kScanLineEntries - 1 ? count : kScanLineEntries - 1;
        e.position[slot] = kind > 0 ? bestPos : -bestPos;
        e.strength[slot] = bestD;
        if (count < kScanLineEntries)
            count++;
        kind = 0;
    };
    if (end - start > 2) {
        for (int32_t s = start; s + 2 < end; s += 2) {
            const int32_t a = base[s * stride];
            const int32_t b = base[(s + 2) * stride];
            const int32_t d = a - b;
            int32_t k = 0;
            if (d > threshold && b < 200)
                k = 1;
            else if (-d > threshold && a < 200)
                k = -1;
            if (k != kind)
                closeEdge();
            if (k == 0)
                continue;
            if (kind == 0) {
                kind = k;
                bestD = d;
                bestPos = s + 1;
            } else if ((d < 0 ? -d : d) > (bestD < 0 ? -bestD : bestD)) {
                bestD = d;
                bestPos = s + 1;
            }
        }
        closeEdge();
    }
    // The end sentinel follows the last edge (or replaces entry 511).
    const int32_t last = count < kScanLineEntries - 1 ? count : kScanLineEntries - 1;
    e.position[last] = end - 1;
    e.strength[last] = 0;
    return last + 1;
}

int32_t search_noiseLevel(const ImageDesc &im) {
    int32_t hist[256] = {};
    const int32_t y0 = im.height / 4, x0 = im.width / 4;
    // The last row and column have no lower or right neighbour.
    const int32_t y1 = std::min(y0 + im.height / 2, im.height - 1);
    const int32_t x1 = std::min(x0 + im.width / 2, im.width - 1);
    int32_t n = 0;
    for (int32_t y = y0; y < y1; y += 4) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
        const uint8_t *below = row + im.lineDelta;
        for (int32_t x = x0; x < x1; x += 4) {
            const int32_t v = row[x];
            const int32_t right = v > row[x + 1] ? v - row[x + 1] : row[x + 1] - v;
            const int32_t down = v > below[x] ? v - below[x] : below[x] - v;
            hist[right < down ? right : down]++;
            n++;
        }
    }
    int32_t seen = 0;
    for (int32_t i = 0; i < 256; i++) {
        seen += hist[i];
        if (2 * seen >= n)
            return i;
    }
    return 0;
}

int32_t search_thirdSweepThreshold(const int32_t *hist) {
    int32_t n = 0;
    for (int32_t i = 0; i < 256; i++)
        n += hist[i];
    const int32_t bright = hist[253] + hist[254] + hist[255];
    if (static_cast<int64_t>(n) < 3 * static_cast<int64_t>(bright))
        return 18;
    const int32_t enough = n >> 7;
    int32_t lo = 0;
    for (int32_t i = 1; i <= 254; i++) {
        if (hist[i - 1] + hist[i] + hist[i + 1] > enough) {
            lo = i;
            break;
        }
    }
    int32_t hi = 256;
    for (int32_t i = 246; i >= 2; i--) {
        if (hist[i - 1] + hist[i] + hist[i + 1] > enough) {
            hi = i;
            break;
        }
    }
    const int32_t spread = hi - lo;
    if (spread <= 59)
        return 6;
    if (spread <= 99)
        return 9;
    return 18;
}

int32_t sweepScanLines(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t threshold, int32_t step,
                       int32_t mode) {
    // Edges weaker than the image's noise would be noise: every line would
    // be full of them and every one a candidate.
    threshold = std::max(threshold, 5 * ctx->search.noiseLevel);
    ctx->search.lineEdgeThreshold = threshold;
    const RegionOfInterest &w = ctx->settings.searchWindow;
    const ImageDesc &im = ctx->settings.image;
    const uint32_t options = ctx->active.activeSearchOptions;
    const bool etched = (options & kEtchedMark) != 0;
    const bool lowContrast = (options & kLowContrast) != 0;
    const bool rescanAllowed = ctx->settings.preprocessMethod != 3 && (mode == 1 || mode == 2);
    const SearchLocators &loc = searchLocators();
    ScanLineEdges &edges = ctx->toolbox.scanLine;

    const int32_t columns = lineCount(w.width, step);
    const int32_t rows = lineCount(w.height, step);
    int32_t doneColumns = 0, doneRows = 0;
    while (doneColumns < columns || doneRows < rows) {
        for (int32_t isColumn = 1; isColumn >= 0; isColumn--) {
            int32_t &done = isColumn ? doneColumns : doneRows;
            const int32_t total = isColumn ? columns : rows;
            if (done >= total)
                continue;
            // Offsets 0, +1, -1, +2, -2, ... steps from the centre.
            const int32_t k = (done + 1) / 2;
            const int32_t offset = (done & 1) ? k : -k;
            done++;
            const int32_t coord = (isColumn ? x0 : y0) + offset * step;
            const int32_t limit = isColumn ? im.width : im.height;
            if (coord < 0 || coord >= limit)
                continue;
            const int32_t first = isColumn ? w.top : w.left;
            const int32_t end = first + (isColumn ? w.height : w.width);
            edges.lineIsColumn = isColumn;
            int32_t count = 0;
            if (!etched) {
                count = search_extractLineEdges(ctx, isColumn, coord, first, end);
                if (mode == 0)
                    countDots(ctx, isColumn, coord, count);
            }
            if (stopped(ctx))
                return KXD_STOP;
            if (!etched && loc.analyseScanLine(ctx, coord, count, kSourceSweep, mode) == KXD_STOP)
                return KXD_STOP;
            if (!rescanAllowed)
                continue;
            if (!(etched || (mode == 2 && lowContrast && count < 10)))
                continue;
            edges.lineIsColumn = isColumn;
            const int32_t n = probeRescan(ctx, isColumn, coord);
            if (stopped(ctx))
                return KXD_STOP;
            if (loc.analyseScanLine(ctx, coord, n, kSourceProbe, mode) == KXD_STOP)
                return KXD_STOP;
        }
    }
    return 0;
}

int32_t dtcsmo00(DecoderContext *ctx, int32_t first) {
    const ActiveSettings &a = ctx->active;
    if (a.activeSymbologyMask == 0 && a.activeSymbologyMaskEx == 0)
        return KXD_STOP;
    DecoderSettings &s = ctx->settings;
    const ImageDesc &im = s.image;
    if (!imageUsable(im))
        return 0;
    RegionOfInterest &w = s.searchWindow;
    clampWindow(w, im.width, im.height);

    const GridConstants g = gridFor(s.scanDensity);
    const int32_t cx = w.left + w.width / 2;
    const int32_t cy = w.top + w.height / 2;
    if (first == 1) {
        for (int32_t list : {0, 2, 3, 4, 5})
            uiiyla00(ctx, list);
    }
    const uint8_t level = s.edgeThresholdLevel;
    ctx->search.lineEdgeThreshold = firstSweepThreshold(level);
    ctx->toolbox.refEdgeStrength = 8;
    ctx->search.passCandidates = 0;
    candidateMap_reset(ctx);
    rejectedBorders_reset(ctx);
    regionMemory_reset(ctx);
    // The stacked locators' failure count and retry words describe the
    // candidates of one pass: a pass starts them afresh, so that what an
    // earlier image (or pass) failed on never decides where this one records
    // a failed area.
    ctx->stacked.failureCounter = 0;
    std::memset(ctx->stacked.retryWords, 0, sizeof ctx->stacked.retryWords);

    int32_t hist[256];
    buildHistogram(im, hist);
    ctx->search.noiseLevel = search_noiseLevel(im);

    const uint32_t options = a.activeSearchOptions;
    const bool etched = (options & kEtchedMark) != 0;
    const bool quick = (options & kQuickMode) != 0;
    int32_t rc = 0;
    if (!etched) {
        rc = sweepScanLines(ctx, cx - g.offset, cy - g.offset, firstSweepThreshold(level), g.step1,
                            0);
        if (rc == KXD_STOP)
            return KXD_STOP;
    }
    if (!(quick && !etched) && level != 2) {
        ctx->search.lineEdgeThreshold = 18;
        uiiyla00(ctx, 2);
        ctx->search.regionState[0] = ctx->search.regionState[1] = 0;
        rc = sweepScanLines(ctx, cx + g.offset, cy + g.offset, 18, g.step1, 1);
        if (rc == KXD_STOP)
            return KXD_STOP;
    }
    if (level > 2)
        return rc;
    const int32_t threshold =
        etched ? ctx->search.lineEdgeThreshold : search_thirdSweepThreshold(hist);
    return sweepScanLines(ctx, cx, cy, threshold, g.step3, 2);
}
