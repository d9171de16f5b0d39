// Re-decode of a graded 2-D symbol from the binarised grid image of one
// grading pass: the symbol's borders are probed and settled, its module
// grid is measured (a Data Matrix along its clock tracks, a QR Code or
// Micro QR from its finder and timing patterns), the modules are sampled
// at their centres and decoded again by the grid decoder of the
// symbology, and the grid gives the geometric measures of the pass. The
// border probes also serve the grading entry on the located symbol.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datamatrix/dm_decode.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "qr/qr_grid.h"
#include "verify/grade2d.h"
#include "verify/grade2d_run.h"

namespace gridgrade {

namespace {

constexpr int32_t kHalfModuleQ = kModuleQ / 2;
// raapgl00's work words for a track of `modules` modules and `runs` runs.
constexpr int32_t kTrackScratch = 3 * MODULE_MATRIX_MAX_SIDE + 2 * kMaxRuns + 4;

int32_t floorPixel(int64_t q) {
    return static_cast<int32_t>(q >> 10);
}

int32_t roundPixel(int64_t q) {
    return static_cast<int32_t>((q + 512) >> 10);
}

// The symbol's settled bounds in the grid image, whole pixels. Before
// settling, left and top are the last pixel outside the symbol and right
// and bottom the first one past it; the settling makes all four the
// symbol's own outermost pixels.
struct Bounds {
    int32_t left;
    int32_t top;
    int32_t right;
    int32_t bottom;
};

uint8_t binaryAt(const GradeRun &g, int32_t x, int32_t y) {
    return g.binary[y * g.width + x];
}

// Grey sum of row (or column, `columns`) `line` between `from` and `to`.
int64_t lineSum(const GradeRun &g, bool columns, int32_t line, int32_t from, int32_t to) {
    int64_t sum = 0;
    for (int32_t k = from; k <= to; ++k)
        sum += columns ? binaryAt(g, line, k) : binaryAt(g, k, line);
    return sum;
}

// Moves a side onto the symbol: the grey sums of 9 successive lines from
// `start` inward (step +1 or -1), each summed between `from` and `to`; the
// side becomes the line after the largest drop from one line to the next
// (`start` itself when no line is darker than the one before it).
int32_t settleSide(const GradeRun &g, bool columns, int32_t start, int32_t step, int32_t from,
                   int32_t to) {
    const int32_t limit = columns ? g.width : g.height;
    int64_t sums[kPx];
    int32_t count = 0;
    for (int32_t k = 0; k < kPx; ++k) {
        const int32_t line = start + k * step;
        if (line < 0 || line >= limit)
            break;
        sums[count++] = lineSum(g, columns, line, from, to);
    }
    int64_t largest = 0;
    int32_t side = start;
    for (int32_t k = 0; k + 1 < count; ++k) {
        const int64_t drop = sums[k] - sums[k + 1];
        if (drop > largest) {
            largest = drop;
            side = start + (k + 1) * step;
        }
    }
    return side;
}

// Dark (true) or light pixels of one row (or column, `vertical`) of the
// binary image from pixel `from` to pixel `to`. The aperture filter rounds
// a dark corner of the symbol off by up to three pixels, so that the outer
// lines of a track running out of a dark corner module start (or end)
// with a sliver of light: a run of less than half a module at either end
// of the line is read in the colour of the run beside it.
struct LinePixels {
    const GradeRun &g;
    bool vertical;
    int32_t line;
    int32_t from;
    int32_t to;
    int32_t headEnd;   // pixels before it read as pixel headEnd
    int32_t tailStart; // pixels after it read as pixel tailStart

    LinePixels(const GradeRun &run, bool v, int32_t l, int32_t f, int32_t t)
        : g(run), vertical(v), line(l), from(f), to(t), headEnd(f), tailStart(t) {
        constexpr int32_t kSliver = kPx / 2;
        int32_t p = from;
        while (p <= to && raw(p) == raw(from))
            ++p;
        if (p <= to && p - from <= kSliver)
            headEnd = p;
        p = to;
        while (p >= from && raw(p) == raw(to))
            --p;
        if (p >= headEnd && to - p <= kSliver)
            tailStart = p;
    }
    bool raw(int32_t p) const {
        return (vertical ? binaryAt(g, line, p) : binaryAt(g, p, line)) == 0;
    }
    bool dark(int32_t p) const { return raw(std::clamp<int32_t>(p, headEnd, tailStart)); }
};

// Alternating dark and light runs of the binary image along row (or
// column, `vertical`) `line` from pixel `from` to pixel `to`, Q10 and dark
// first (a track starting light has a dark run of 0 first). The track is
// measured between the centres of its end pixels: the first and the last
// run are half a pixel short. The run count, or -1 when there are more
// than kMaxRuns.
int32_t trackRuns(int32_t *runs, const GradeRun &g, bool vertical, int32_t line, int32_t from,
                  int32_t to) {
    const LinePixels pixels(g, vertical, line, from, to);
    int32_t count = 0;
    int32_t length = 0;
    bool dark = true;
    for (int32_t p = from; p <= to; ++p) {
        const bool pixelDark = pixels.dark(p);
        if (pixelDark != dark) {
            if (count >= kMaxRuns)
                return -1;
            runs[count++] = length;
            length = 0;
            dark = pixelDark;
        }
        length += 1024;
    }
    if (count >= kMaxRuns)
        return -1;
    runs[count++] = length;
    const int32_t first = runs[0] == 0 && count > 1 ? 1 : 0;
    runs[first] = std::max<int32_t>(0, runs[first] - 512);
    runs[count - 1] = std::max<int32_t>(0, runs[count - 1] - 512);
    return count;
}

// Runs of a line between two pixels, 0 when more than kMaxRuns.
int32_t runCount(const GradeRun &g, bool vertical, int32_t line, int32_t from, int32_t to) {
    const LinePixels pixels(g, vertical, line, from, to);
    int32_t count = 0;
    int32_t previous = -1;
    for (int32_t p = from; p <= to; ++p) {
        const int32_t v = pixels.dark(p) ? 1 : 0;
        if (v != previous) {
            if (++count > kMaxRuns)
                return 0;
            previous = v;
        }
    }
    return count;
}

// The centre line (Q10) of a clock track among the 10 lines from `start`
// inward (step +1 or -1): the line with the most runs between `from` and
// `to`, not above modules + 1, wins, and the track lies in the middle
// between the first and the last line that reached that count.
int32_t clockTrackCentre(const GradeRun &g, bool vertical, int32_t start, int32_t step,
                         int32_t from, int32_t to, int32_t modules) {
    const int32_t limit = vertical ? g.width : g.height;
    int32_t best = 0, first = start, last = start;
    for (int32_t k = 0; k < 10; ++k) {
        const int32_t line = start + k * step;
        if (line < 0 || line >= limit)
            break;
        const int32_t n = runCount(g, vertical, line, from, to);
        if (n > modules + 1)
            continue;
        if (n > best) {
            best = n;
            first = last = line;
        } else if (n == best) {
            last = line;
        }
    }
    return (first + last) * 512;
}

// The sample-point map takes the module centres, the quiet-zone band
// behind them: false when the band does not fit.
bool listCentres(GradeRun &g, int32_t quietWidth) {
    ModuleMatrix &mm = g.ctx->matrix.moduleMatrix;
    const int64_t cells = int64_t{g.columns} * g.rows;
    const int64_t band = (int64_t{g.columns} + 2 * quietWidth) * (g.rows + 2 * quietWidth) - cells;
    if (cells + band > MODULE_MATRIX_MAX_CELLS)
        return false;
    FixPoint *quiet = mm.samplePoints + cells;
    extendModuleCentres(quiet, mm.samplePoints, g.columns, g.rows, quietWidth);
    g.centres = mm.samplePoints;
    g.quietCentres = quiet;
    g.quietWidth = quietWidth;
    return true;
}

// Samples every module of the binary image at the crossing of its column
// centre and its row centre (Q10) into the module matrix (dark 1) and
// records the centre.
void sampleModules(GradeRun &g, const int32_t *columnCentre, const int32_t *rowCentre) {
    ModuleMatrix &mm = g.ctx->matrix.moduleMatrix;
    mm.rows = g.rows;
    mm.columns = g.columns;
    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.columns; ++c) {
            const FixPoint p{columnCentre[c], rowCentre[r]};
            const int32_t x = std::clamp<int32_t>(roundPixel(p.x), 0, g.width - 1);
            const int32_t y = std::clamp<int32_t>(roundPixel(p.y), 0, g.height - 1);
            mm.modules[r * g.columns + c] = binaryAt(g, x, y) == 0 ? 1 : 0;
            mm.samplePoints[r * g.columns + c] = p;
        }
}

// Axial and grid non-uniformity of the pass from the module centres of
// both axes.
void gradeGrid(GradeRun &g, const int32_t *columnCentre, const int32_t *rowCentre) {
    int32_t *block = g.block;
    const int32_t x = (columnCentre[g.columns - 1] - columnCentre[0]) / (g.columns - 1);
    const int32_t y = (rowCentre[g.rows - 1] - rowCentre[0]) / (g.rows - 1);
    block[PASS_AXIAL_GRADE] =
        gradeAxialNonUniformity(x, y, g.side01, g.side03, g.columns, g.rows, &block[PASS_AXIAL]);
    block[PASS_GRID_GRADE] =
        gradeGridNonUniformity(maxBoundaryDeviation(columnCentre, g.columns),
                               maxBoundaryDeviation(rowCentre, g.rows), &block[PASS_GRID]);
}

// --- Data Matrix ------------------------------------------------------------

int32_t redecodeDataMatrixGrid(GradeRun &g, const Bounds &b) {
    DecoderContext *ctx = g.ctx;
    int32_t *block = g.block;
    // The right side and the top onto their clock tracks.
    const int32_t rightQ = clockTrackCentre(g, true, b.right, -1, b.top, b.bottom, g.rows);
    const int32_t topQ = clockTrackCentre(g, false, b.top, 1, b.left, b.right, g.columns);

    int32_t runs[kMaxRuns];
    int32_t scratch[kTrackScratch];
    int32_t columnCentre[MODULE_MATRIX_MAX_SIDE];
    int32_t rowCentre[MODULE_MATRIX_MAX_SIDE];
    int32_t start = 0, offset = 0;
    // The top clock track from the left side to the right side's outer
    // edge, half a module past the right track's centre line.
    const int32_t topLine = std::clamp<int32_t>(roundPixel(topQ), 0, g.height - 1);
    const int32_t right = std::min<int32_t>(roundPixel(int64_t{rightQ} + 4 * 1024), g.width - 1);
    int32_t n = trackRuns(runs, g, false, topLine, b.left, right);
    if (n < 0)
        return -5;
    const int32_t growth01 = printGrowthPercent(runs, scratch, n);
    if (raapgl00(columnCentre, &start, &offset, runs, n, g.columns, scratch) != 0)
        return -5;
    // The right clock track from the top's outer edge to the bottom side.
    const int32_t rightLine = std::clamp<int32_t>(roundPixel(rightQ), 0, g.width - 1);
    const int32_t top = std::max<int32_t>(roundPixel(int64_t{topQ} - 4 * 1024), 0);
    n = trackRuns(runs, g, true, rightLine, top, b.bottom);
    if (n < 0)
        return -6;
    const int32_t growth03 = printGrowthPercent(runs, scratch, n);
    if (raapgl00(rowCentre, &start, &offset, runs, n, g.rows, scratch) != 0)
        return -6;
    for (int32_t c = 0; c < g.columns; ++c)
        columnCentre[c] += b.left * 1024;
    for (int32_t r = 0; r < g.rows; ++r)
        rowCentre[r] += top * 1024;

    sampleModules(g, columnCentre, rowCentre);
    // The correction's changes go after the codeword minima in the
    // verifier's codeword area.
    const VerifierBuffers &v = ctx->verifier;
    const int32_t room = static_cast<int32_t>(v.codewordBytes / 2);
    DataMatrixDecodeInfo info{};
    const KeptDecode k = decodeKeepingResult(ctx, &info, true, v.codewordArea + room, room);
    if (k.rc < 0 || !listCentres(g, 1))
        return -7;

    block[PASS_DECODE] = 4;
    block[PASS_UNUSED_EC] = k.quality;
    block[PASS_UNUSED_EC_GRADE] = gradeUnusedCorrection(k.quality);
    gradeGrid(g, columnCentre, rowCentre);
    block[PASS_GROWTH_01] = growth01;
    block[PASS_GROWTH_03] = growth03;
    return 0;
}

// --- QR Code and Micro QR -----------------------------------------------------

// Dark and light run pairs gathered for the print growth of one direction.
struct GrowthRuns {
    int32_t runs[2 * MODULE_MATRIX_MAX_SIDE];
    int32_t count;
    void addPair(int32_t dark, int32_t light) {
        if (count + 2 <= static_cast<int32_t>(sizeof runs / sizeof runs[0])) {
            runs[count++] = dark;
            runs[count++] = light;
        }
    }
};

FixPoint along(FixPoint p, UnitVector u, int64_t distance) {
    return FixPoint{clamp32(p.x + distance * u.x / 1024), clamp32(p.y + distance * u.y / 1024)};
}

void setPatternProbe(EdgeProbe &probe, UnitVector u, FixPoint start, int32_t length,
                     int32_t halfWidth) {
    probe = EdgeProbe{};
    probe.stepX = u.x;
    probe.stepY = u.y;
    probe.normalX = -u.y;
    probe.normalY = u.x;
    probe.startX = start.x;
    probe.startY = start.y;
    probe.length = length;
    probe.halfWidth = halfWidth;
    probe.span = 1;
    probe.ratioNum = 20;
    probe.ratioDen = 3;
    probe.polaritySign = 1;
}

// The seven module widths (Q10) of a finder from the symbol side inward:
// a probe of 9 modules along the finder's centre line (`side` is where it
// crosses the symbol's side, `u` points inward), started half a module
// outside the symbol. With 5 to 7 element widths the finder's five
// elements give the widths, the middle one split into three modules of
// the outer ones' mean, the first one reaching back to the side; otherwise,
// or where a width comes out not positive, one module each.
void probeFinder(DecoderContext *ctx, FixPoint side, UnitVector u, int32_t widths[7],
                 GrowthRuns *growth) {
    EdgeProbe &probe = ctx->toolbox.probe;
    setPatternProbe(probe, u, along(side, u, -kHalfModuleQ), kPx * kPx, 13);
    const int32_t r = poeeEg01(ctx, &probe, 0, 1);
    std::fill(widths, widths + 7, kModuleQ);
    if (r < 5 || r > 7)
        return;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    int32_t e[5];
    for (int32_t i = 0; i < 5; ++i)
        e[i] = static_cast<int32_t>(int64_t{slot.widths[i]} * 1024 / 10);
    const int32_t m = (e[0] + e[4]) / 2;
    const int32_t first = static_cast<int32_t>(int64_t{slot.edges[0]} * 1024 / 10) - kHalfModuleQ;
    const int32_t measured[7] = {e[0] + first, e[1], m, e[2] - 2 * m, m, e[3], e[4]};
    for (int32_t w : measured)
        if (w <= 0)
            return;
    std::copy(measured, measured + 7, widths);
    growth->addPair(e[0], e[1]);
    growth->addPair(e[2], e[3]);
}

// Module widths (Q10) of the `modules` modules of a timing pattern between
// `start` and the point `span` further along `u`: a probe of zero band
// along the pattern's centre line from `start` to `end`, its edges turned
// into widths by timingModuleWidths (`finders` far finders whose leading
// edge the probe meets at the span's end).
void probeTiming(DecoderContext *ctx, FixPoint start, UnitVector u, int64_t span, int64_t end,
                 int32_t modules, int32_t finders, int32_t *widths, GrowthRuns *growth) {
    EdgeProbe &probe = ctx->toolbox.probe;
    // The probe starts on the centre of the pixel holding the span's start
    // (the samples fall on pixel centres and the edges of the binary image
    // half way between them); its edges are counted from the span's start.
    const FixPoint first{start.x & ~1023, start.y & ~1023};
    const int32_t back =
        (start.x - first.x) * (u.x != 0 ? 1 : 0) + (start.y - first.y) * (u.y != 0 ? 1 : 0);
    const int32_t length =
        static_cast<int32_t>(std::clamp<int64_t>((end + back) >> 10, 2, kProbeMaxSamples));
    setPatternProbe(probe, u, first, length, 0);
    const int32_t r = poeeEg01(ctx, &probe, 0, 1);
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    int32_t edges[MODULE_MATRIX_MAX_SIDE + 2];
    int32_t count = 0;
    if (r >= 0) {
        const int32_t found = std::min<int32_t>(r + 1, MODULE_MATRIX_MAX_SIDE + 2);
        for (int32_t i = 0; i < found; ++i)
            edges[count++] = static_cast<int32_t>(int64_t{slot.edges[i]} * 1024 / 10) - back;
        // Pairs of the pattern's own modules, dark first.
        for (int32_t i = 0; i + 1 < std::min<int32_t>(r, modules - 1); i += 2)
            growth->addPair(static_cast<int32_t>(int64_t{slot.widths[i]} * 1024 / 10),
                            static_cast<int32_t>(int64_t{slot.widths[i + 1]} * 1024 / 10));
    }
    timingModuleWidths(widths, edges, count, static_cast<int32_t>(span), modules, finders);
}

// Sum of widths[0..count-1].
int64_t widthSum(const int32_t *widths, int32_t count) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += widths[i];
    return sum;
}

int32_t redecodeQrGrid(GradeRun &g, const Bounds &b) {
    DecoderContext *ctx = g.ctx;
    int32_t *block = g.block;
    const int32_t n = g.columns;
    if (n != g.rows || n < 11 || n > MODULE_MATRIX_MAX_SIDE)
        return -5;
    // The symbol's sides (Q10, on the pixel edges).
    const int64_t left = int64_t{b.left} * 1024 - 512, right = int64_t{b.right} * 1024 + 512;
    const int64_t top = int64_t{b.top} * 1024 - 512, bottom = int64_t{b.bottom} * 1024 + 512;
    const UnitVector east{1024, 0}, west{-1024, 0}, south{0, 1024}, north{0, -1024};
    const int64_t centreIn = 7 * kHalfModuleQ; // a finder's centre line, 3.5 modules in
    auto point = [](int64_t x, int64_t y) { return FixPoint{clamp32(x), clamp32(y)}; };

    const EdgeProbe savedProbe = ctx->toolbox.probe;
    GrowthRuns growthX{}, growthY{};
    int32_t columnWidth[MODULE_MATRIX_MAX_SIDE], rowWidth[MODULE_MATRIX_MAX_SIDE];
    int32_t scratch[7];
    // The top-left finder gives the first seven columns and rows.
    probeFinder(ctx, point(left, top + centreIn), east, columnWidth, &growthX);
    probeFinder(ctx, point(left + centreIn, top), south, rowWidth, &growthY);
    const int32_t far = g.micro ? 0 : 7; // modules of a far finder
    if (!g.micro) {
        // The top-right finder gives the last seven columns (leftward), the
        // bottom-left one the last seven rows (upward); their other probes
        // count for the print growth.
        int32_t w[7];
        probeFinder(ctx, point(right, top + centreIn), west, w, &growthX);
        for (int32_t i = 0; i < 7; ++i)
            columnWidth[n - 1 - i] = w[i];
        probeFinder(ctx, point(left + centreIn, bottom), north, w, &growthY);
        for (int32_t i = 0; i < 7; ++i)
            rowWidth[n - 1 - i] = w[i];
        probeFinder(ctx, point(right - centreIn, top), south, scratch, &growthY);
        probeFinder(ctx, point(left, bottom - centreIn), east, scratch, &growthX);
    }
    // The timing patterns between the finders (QR Code: row and column 6;
    // Micro QR: row and column 0 to the far side), probed from the end of
    // the first finder's widths to 4 pixels short of the symbol's side.
    const int32_t line = g.micro ? 0 : 6;
    const int32_t timing = n - 7 - far;
    const int64_t rowLine = top + widthSum(rowWidth, line) + rowWidth[line] / 2;
    const int64_t columnLine = left + widthSum(columnWidth, line) + columnWidth[line] / 2;
    const int64_t startX = left + widthSum(columnWidth, 7);
    const int64_t startY = top + widthSum(rowWidth, 7);
    const int64_t farX = right - (g.micro ? 0 : widthSum(columnWidth + n - 7, 7));
    const int64_t farY = bottom - (g.micro ? 0 : widthSum(rowWidth + n - 7, 7));
    probeTiming(ctx, point(startX, rowLine), east, farX - startX, right - 4 * 1024 - startX, timing,
                far > 0 ? 1 : 0, columnWidth + 7, &growthX);
    probeTiming(ctx, point(columnLine, startY), south, farY - startY, bottom - 4 * 1024 - startY,
                timing, far > 0 ? 1 : 0, rowWidth + 7, &growthY);
    ctx->toolbox.probe = savedProbe;

    // Module boundaries are the running sums of the widths; the modules
    // are sampled at their centres.
    int32_t columnCentre[MODULE_MATRIX_MAX_SIDE], rowCentre[MODULE_MATRIX_MAX_SIDE];
    int64_t x = left, y = top;
    for (int32_t i = 0; i < n; ++i) {
        columnCentre[i] = clamp32(x + columnWidth[i] / 2);
        rowCentre[i] = clamp32(y + rowWidth[i] / 2);
        x += columnWidth[i];
        y += rowWidth[i];
    }
    sampleModules(g, columnCentre, rowCentre);

    QrVerifyLink &vl = ctx->qr.verify;
    std::memcpy(&ctx->report.savedResult, &ctx->result, sizeof ctx->result);
    // The codeword copies (raw, then corrected) show what the correction
    // changed.
    const uint32_t transmit = ctx->active.activeTransmitOptions;
    ctx->active.activeTransmitOptions |= 0x20000u;
    ctx->qr.copyArea = nullptr;
    vl.redecode = 1;
    const int rc = g.micro ? qdcdgm00(ctx) : qdcdgt00(ctx, g.version, 0);
    vl.redecode = 0;
    ctx->active.activeTransmitOptions = transmit;
    const int32_t unused = ctx->result.quality;
    const VerifierBuffers &v = ctx->verifier;
    const int32_t room = static_cast<int32_t>(v.codewordBytes / 2);
    const int32_t total = symbolCodewords(g.micro ? SYM_MICROQR : SYM_QRCODE, g.columns, g.rows);
    uint8_t *changed = v.codewordArea + room;
    std::memset(changed, 0, static_cast<size_t>(room));
    if (rc == QR_GRID_OK && ctx->qr.copyArea != nullptr && ctx->qr.copyCount == total &&
        total <= room && total <= g.scratchBytes) {
        // Block order first (in the pattern scratch), then symbol order.
        const uint8_t *area = ctx->qr.copyArea;
        for (int32_t i = 0; i < total; ++i)
            g.pattern[i] = area[i] != area[total + i] ? 1 : 0;
        // A Micro QR symbol is one block.
        if (g.micro)
            std::memcpy(changed, g.pattern, static_cast<size_t>(total));
        else
            qrSymbolOrder(changed, g.pattern, g.version, vl.level);
    }
    std::memcpy(&ctx->result, &ctx->report.savedResult, sizeof ctx->result);
    if (rc != QR_GRID_OK || !listCentres(g, g.micro ? 2 : 4))
        return -5;
    if (g.micro)
        g.version = vl.symbolNumber;
    else
        g.level = vl.level;
    block[PASS_DECODE] = 4;
    block[PASS_UNUSED_EC] = unused;
    block[PASS_UNUSED_EC_GRADE] = gradeUnusedCorrection(unused);
    gradeGrid(g, columnCentre, rowCentre);
    int32_t work[2 * MODULE_MATRIX_MAX_SIDE];
    block[PASS_GROWTH_01] = printGrowthPercent(growthX.runs, work, growthX.count);
    block[PASS_GROWTH_03] = printGrowthPercent(growthY.runs, work, growthY.count);
    return 0;
}

// Crossing of the line through a0, a1 with the line through b0, b1;
// false when they run parallel. Worked in 1/16 pixel so that the products
// stay in 64 bits.
bool crossing(FixPoint a0, FixPoint a1, FixPoint b0, FixPoint b1, FixPoint *out) {
    const int64_t ax = a0.x >> 6, ay = a0.y >> 6;
    const int64_t dax = (a1.x >> 6) - ax, day = (a1.y >> 6) - ay;
    const int64_t dbx = (b1.x >> 6) - (b0.x >> 6), dby = (b1.y >> 6) - (b0.y >> 6);
    const int64_t den = dax * dby - day * dbx;
    if (den == 0)
        return false;
    const int64_t num = ((b0.x >> 6) - ax) * dby - ((b0.y >> 6) - ay) * dbx;
    out->x = clamp32((ax + dax * num / den) * 64);
    out->y = clamp32((ay + day * num / den) * 64);
    return true;
}

} // namespace

int32_t redecodeGridImage(GradeRun &g) {
    DecoderContext *ctx = g.ctx;
    g.block[PASS_DECODE] = 0;
    if (g.columns < 4 || g.rows < 4 || g.columns > MODULE_MATRIX_MAX_SIDE ||
        g.rows > MODULE_MATRIX_MAX_SIDE)
        return -5;
    // 1. The start quadrilateral on the symbol's sides as resampled (a
    // margin of 4 modules, 4.5 for the QR family), refined by border probes.
    const int64_t inset = (g.dataMatrix ? 36 : 41) * 1024;
    const int64_t w = int64_t{g.width} * 1024, h = int64_t{g.height} * 1024;
    FixPoint q[4] = {{clamp32(inset), clamp32(inset)},
                     {clamp32(w - inset), clamp32(inset)},
                     {clamp32(w - inset), clamp32(h - inset)},
                     {clamp32(inset), clamp32(h - inset)}};
    refineSymbolBorders(ctx, q, g.columns, g.rows, 1, 0);

    // 2. Whole-pixel bounds: the left side and the bottom at their
    // outermost corner; the right side and the top likewise for the QR
    // family, at the mean of their corners for a Data Matrix.
    Bounds b{};
    b.left = floorPixel(std::min(q[0].x, q[3].x));
    b.bottom = floorPixel(std::max(q[2].y, q[3].y)) + 1;
    if (g.dataMatrix) {
        b.right = floorPixel((int64_t{q[1].x} + q[2].x) / 2) + 1;
        b.top = floorPixel((int64_t{q[0].y} + q[1].y) / 2);
    } else {
        b.right = floorPixel(std::max(q[1].x, q[2].x)) + 1;
        b.top = floorPixel(std::min(q[0].y, q[1].y));
    }
    b.left = std::clamp<int32_t>(b.left, 0, g.width - 1);
    b.right = std::clamp<int32_t>(b.right, 0, g.width - 1);
    b.top = std::clamp<int32_t>(b.top, 0, g.height - 1);
    b.bottom = std::clamp<int32_t>(b.bottom, 0, g.height - 1);
    if (b.right - b.left < 2 * kPx || b.bottom - b.top < 2 * kPx)
        return -5;

    // 3. The bottom and the left side settled onto the symbol (the QR
    // family's right side and top as well).
    b.bottom = settleSide(g, false, b.bottom, -1, b.left, b.right);
    b.left = settleSide(g, true, b.left, 1, b.top, b.bottom);
    if (!g.dataMatrix) {
        b.right = settleSide(g, true, b.right, -1, b.top, b.bottom);
        b.top = settleSide(g, false, b.top, 1, b.left, b.right);
    }
    if (b.right - b.left < 2 * kPx || b.bottom - b.top < 2 * kPx)
        return -5;
    return g.dataMatrix ? redecodeDataMatrixGrid(g, b) : redecodeQrGrid(g, b);
}

} // namespace gridgrade

using namespace gridgrade;

int32_t refineSymbolBorders(DecoderContext *ctx, FixPoint c[4], int32_t columns, int32_t rows,
                            int32_t polarity, int32_t mode) {
    if (columns <= 0 || rows <= 0)
        return -1;
    // Mode 1 probes the caller's image; mode 0 the current image, the grid
    // image of a grading pass.
    ImageDesc &desc = ctx->settings.image;
    const ImageDesc savedDesc = desc;
    if (mode == 1) {
        const GradeImage &im = ctx->report.image;
        if (im.pixels == nullptr)
            return -1;
        desc.pixels = const_cast<uint8_t *>(im.pixels);
        desc.width = im.width;
        desc.height = im.height;
        desc.lineDelta = im.lineDelta;
    } else if (desc.pixels == nullptr) {
        return -1;
    }
    EdgeProbe &probe = ctx->toolbox.probe;
    const EdgeProbe savedProbe = probe;
    const int64_t cx = (int64_t{c[0].x} + c[1].x + c[2].x + c[3].x) / 4;
    const int64_t cy = (int64_t{c[0].y} + c[1].y + c[2].y + c[3].y) / 4;
    // A quarter of the edge threshold level (property 315), of 20 while
    // it is unset: a side half covered by a timing pattern still shows its
    // edge.
    const int32_t level =
        ctx->settings.edgeThresholdLevel != 0 ? ctx->settings.edgeThresholdLevel : 20;
    FixPoint first[4], second[4];
    int32_t rc = 0;
    for (int32_t side = 0; side < 4 && rc == 0; ++side) {
        const FixPoint s = c[side], e = c[(side + 1) & 3];
        const int32_t modules = (side & 1) == 0 ? columns : rows;
        UnitVector along{};
        UnitVector inward{};
        int32_t length = 0;
        probe = EdgeProbe{};
        if (mode == 1) {
            // Across the side towards the symbol's inside, a module and a
            // half long, the band half the side wide.
            fxmtgt01(&along, s.x, s.y, e.x, e.y, 6);
            const int64_t dx = int64_t{e.x} - s.x, dy = int64_t{e.y} - s.y;
            length = static_cast<int32_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)) >> 10);
            inward = {-along.y, along.x};
            const int64_t mx = (int64_t{s.x} + e.x) / 2, my = (int64_t{s.y} + e.y) / 2;
            if ((cx - mx) * inward.x + (cy - my) * inward.y < 0)
                inward = {along.y, -along.x};
            probe.length = std::max<int32_t>(4, 3 * length / (2 * modules));
            probe.halfWidth = std::max<int32_t>(1, length / 4);
        } else {
            // Axis-aligned in the grid image (the sides run from corner 0
            // clockwise), two modules long, the band half the side wide.
            static constexpr UnitVector kAlong[4] = {{1024, 0}, {0, 1024}, {-1024, 0}, {0, -1024}};
            along = kAlong[side];
            inward = {-along.y, along.x};
            length = kPx * modules;
            probe.length = 2 * kPx;
            probe.halfWidth = kPx * modules / 4;
        }
        probe.stepX = inward.x;
        probe.stepY = inward.y;
        probe.normalX = along.x;
        probe.normalY = along.y;
        probe.span = 2;
        probe.ratioNum = level;
        probe.ratioDen = 4;
        probe.polaritySign = polarity;
        BorderRecord border{};
        const BorderStart start{s.x, s.y, 1, 0};
        if (length < 8 || poeeBr00(ctx, &border, &probe, &start) != 0) {
            rc = -(side + 1);
        } else {
            first[side] = border.first;
            second[side] = border.second;
        }
    }
    desc = savedDesc;
    probe = savedProbe;
    if (rc != 0)
        return rc;
    FixPoint found[4];
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t before = (k + 3) & 3;
        if (!crossing(first[before], second[before], first[k], second[k], &found[k]))
            return -(k + 1);
    }
    std::memcpy(c, found, sizeof found);
    return 0;
}
