// Where a PDF417 symbol begins: the start/stop tests (of the scan-line
// engine and of the two-line reader), the entries from a bar line along the
// start or stop pattern and from a located quadrilateral, the tracing of the
// symbol's top and bottom borders, and the region decode that confirms the
// pattern, measures the symbol and hands it to the decode core.
#include <algorithm>
#include <cstdlib>

#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "linear/engine.h"
#include "stacked/pdf417.h"
#include "stacked/pdf417_geometry.h"
#include "stacked/stacked_api.h"

namespace {

// x within 1.5 of y (strict on both sides).
bool within150(int64_t x, int64_t y) {
    // Cross-multiplying avoids a rounded quotient: 14 against 10 passes as 1400 < 1500, 15 against
    // 10 fails as 1500 < 1500 is false. Two zero widths fail too.
    return y < x ? 100 * x < 150 * y : 100 * y < 150 * x;
}

} // namespace

// Tells a start pattern (returns 1) from a stop pattern met backwards (returns 2) by the weight of
// the first bar, then checks bars and spaces apart, since print spread widens one and narrows the
// other. outA gets the bar module and outB the space module, written only on a match. count is a
// number of elements, so the list needs count + 1 edges. edges[0] may be rewritten, and
// decodePdfRegion measures the symbol from the rewritten value.
int32_t cdpftr00(DecoderContext *ctx, int32_t *outA, int32_t *outB, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    (void)widths;
    if (count < 7 || edges == nullptr)
        return 0;
    const int32_t *e = edges;
    auto el = [&](int32_t k) { return int64_t{e[k + 1]} - e[k]; };
    const int64_t g = el(2) + el(4) + el(6);
    // With just seven elements there is no eighth to check, so a pattern whose three thin bars
    // total 60 units or less is refused at full sampling.
    if (g <= 60 && ctx->linear.samplingStep == 1 && count == 7)
        return 0;
    const int64_t s6 = int64_t{e[7]} - e[1];
    // The first edge may be moved to where the pattern's first bar must
    // begin when that bar merged with something dark before it; the lists
    // handed to the start tests are the engine's own.
    int32_t *first = const_cast<int32_t *>(edges);
    const int64_t m = g / 3;
    // By nominal modules a start gives 10 * 6 < 18 * 8, so 60 < 144, while a stop gives 10 * 9 <
    // 18 * 1, which is false.
    if (10 * s6 < 18 * el(0)) {
        // Start pattern read forwards: 8 1 1 1 1 1 1 3.
        const int64_t n = (el(1) + el(3) + el(5)) / 3;
        if (!within150(el(2), m) || !within150(el(4), m) || !within150(el(6), m))
            return 0;
        if (!within150(el(1), n) || !within150(el(3), n) || !within150(el(5), n))
            return 0;
        // The closing space is three modules wide, so less than one and a half space modules
        // cannot be it.
        if (count > 7 && 2 * el(7) < 3 * n)
            return 0;
        // The first bar counts as intact when the next six elements span between 6/9 of it and the
        // whole of it; nominally 6 against 8. It then joins the estimate, because 8 + 1 + 1
        // modules make the divisor 10.
        if (s6 < el(0) && 9 * s6 > 6 * el(0)) {
            *outA = clamp32((el(0) + el(2) + el(4)) / 10);
            *outB = clamp32(n);
        } else {
            *outA = clamp32(m);
            *outB = clamp32(n);
            // With bar module 20 the first edge goes to 160 before e[1], or to 0 if that would be
            // negative.
            first[0] = clamp32(std::max<int64_t>(0, e[1] - 8 * int64_t{*outA}));
        }
        return 1;
    }
    // Stop pattern read backwards: 1 2 1 1 1 3 1 1 7.
    if (!within150(el(2), m) || !within150(el(4), m) || !within150(el(6), m))
        return 0;
    // These spaces are 2, 1 and 3 modules wide, hence the divisor 6.
    const int64_t t = (el(1) + el(3) + el(5)) / 6;
    // The 1.5 tolerance again, around two modules here and three below. For t = 20 the first space
    // may run from 27 to 59 and the third from 41 to 89.
    const bool ok1 = el(1) > 2 * t ? 100 * el(1) < 300 * t : 200 * t < 150 * el(1);
    const bool ok5 = el(5) > 3 * t ? 100 * el(5) < 450 * t : 300 * t < 150 * el(5);
    if (!ok1 || !ok5 || !within150(el(3), t))
        return 0;
    bool reestimate = false;
    if (count == 8) {
        if (t < el(7) && 150 * t <= 100 * el(7))
            return 0;
    } else if (count > 8) {
        // The seven-module bar must lie between two spans of the pattern itself, nominally 5 and 9
        // modules. If the spans taken from e[0] fail, the pair taken from e[1] is tried; it leaves
        // out the first bar, which is then distrusted and re-estimated.
        const int64_t B = el(8);
        if (!(int64_t{e[4]} - e[0] < B && B < int64_t{e[6]} - e[0])) {
            if (!(int64_t{e[5]} - e[1] < B && B < int64_t{e[7]} - e[1]))
                return 0;
            reestimate = true;
        }
    }
    if (!reestimate && within150(el(0), m)) {
        *outA = clamp32((el(0) + el(2) + el(4)) / 3);
        *outB = clamp32(t);
    } else {
        *outA = clamp32(m);
        *outB = clamp32(t);
        first[0] = clamp32(std::max<int64_t>(0, e[1] - int64_t{*outA}));
    }
    return 2;
}

namespace {

// x within 10 % of y.
bool within110(int64_t x, int64_t y) {
    return x < y ? 100 * y < 110 * x : 100 * x < 110 * y;
}
bool aboutThree(int64_t s, int64_t a) {
    return s > 3 * a ? 100 * s < 345 * a : 300 * a < 115 * s;
}
bool aboutTwo(int64_t s, int64_t b) {
    return s > 2 * b ? 100 * s < 230 * b : 200 * b < 115 * s;
}
bool between(int64_t lo, int64_t x, int64_t hi) {
    return lo < x && x < hi;
}

} // namespace

// Stricter start/stop test with given modules a (bars) and b (spaces). Mode 0 takes the wide bar
// first; modes 7 and 8 take it last, at that index. In each case the wide bar is compared, within
// 10 %, with a run of thin elements nominally as long, so no absolute size is needed. Returns 1
// for start, 2 for stop, 0 for neither.
int32_t cdpfss00(const int32_t *edges, const int32_t *widths, int32_t a, int32_t b, int32_t mode) {
    if (edges == nullptr || widths == nullptr)
        return 0;
    const int32_t *e = edges, *w = widths;
    if (mode == 0) {
        // Start 8 1 1 1 1 1 1 3: elements 2 to 7 add up to 8, the same as the first bar.
        if (within110(int64_t{e[8]} - e[2], w[0]) && aboutThree(int64_t{w[2]} + w[4] + w[6], a) &&
            between(2 * int64_t{b}, w[7], 4 * int64_t{b}))
            return 1;
        // Stop 7 1 1 3 1 1 1 2 1: elements 2 to 6 add up to 7, the same as the first bar.
        if (within110(int64_t{e[7]} - e[2], w[0]) && aboutThree(int64_t{w[2]} + w[4] + w[6], a) &&
            between(2 * int64_t{b}, w[3], 4 * int64_t{b}) && between(b, w[7], 3 * int64_t{b}))
            return 2;
        return 0;
    }
    if (mode != 7 && mode != 8)
        return 0;
    // Backwards from its inner end, a start has one module at index 4 (3 1 1 1 1 1 1 8) and a stop
    // without its outer bar has three (2 1 1 1 3 1 1 7). Two modules is the dividing line, and a
    // tie decides nothing.
    if (mode == 7 && w[4] < 2 * b) {
        int32_t pairs = 0;
        // Summing a bar with its neighbouring space cancels print spread; one of the three pairs
        // may miss.
        for (int32_t k : {1, 3, 5})
            pairs += aboutTwo(int64_t{w[k]} + w[k + 1], b) ? 1 : 0;
        return within110(w[7], int64_t{e[6]} - e[0]) && pairs >= 2 &&
                       between(2 * int64_t{b}, w[0], 4 * int64_t{b})
                   ? 1
                   : 0;
    }
    if (mode == 7 && w[4] == 2 * b)
        return 0;
    // Mode 8 still has the one-module outer bar in front, so its indices shift by one.
    const int32_t k = mode == 7 ? 0 : 1;
    return within110(w[k + 7], int64_t{e[k + 6]} - e[k + 1]) &&
                   aboutThree(int64_t{w[k + 1]} + w[k + 3] + w[k + 5], a) &&
                   between(2 * int64_t{b}, w[k + 4], 4 * int64_t{b}) &&
                   between(b, w[k], 3 * int64_t{b})
               ? 2
               : 0;
}

// --- Region decode ----------------------------------------------------------

namespace {

int32_t roundPixel(int32_t v) {
    return static_cast<int32_t>((int64_t{v} + 512) >> 10);
}

// The scan-line sampler's points along a line between two whole pixels:
// sample i lies at the start plus i pixels along the line's direction.
FixPoint alongPixelLine(const int32_t a[2], const int32_t b[2], int64_t tenths) {
    UnitVector d{0, 0};
    fxmtgt00(&d, a[0], a[1], b[0], b[1]);
    return pdfMove(FixPoint{a[0] * 1024, a[1] * 1024}, d, tenths * 1024 / 10);
}

} // namespace

// Starts at a border point P with c running into the symbol along the rows and u along the bars;
// side is the sign that leads from P into the symbol. The steps depend on each other: the pattern
// gives the module, the module gives the indicator scan, and the scan gives the grid size and row
// pitch that cdpfeo01 reads by. Negative results are failures, kPdfStop ends the search, and other
// values come from cdpfeo01.
int32_t decodePdfRegion(DecoderContext *ctx, FixPoint P, UnitVector c, UnitVector u, int32_t module,
                        int32_t q, int32_t kind, int32_t side) {
    LinearState &lin = ctx->linear;
    StackedState &st = ctx->stacked;
    lin.samplingStep = 1;
    const int64_t mFix = int64_t{module} * 1024;
    // Two modules back keeps the pattern's outer edge on the line, and two pixels inwards keeps
    // the line off the border itself.
    const FixPoint S0 = pdfMove(pdfMove(P, c, -2 * mFix), u, int64_t{side} * 2 * 1024);
    const int64_t lineLength = (int64_t{q} + 6 * int64_t{module}) * 1024;
    ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    int32_t outA = 0, outB = 0;
    int32_t from[2] = {0, 0}, to[2] = {0, 0};
    bool accepted = false;
    for (int32_t i = 0; i < 10 && !accepted; ++i) {
        const FixPoint S = pdfMove(S0, u, int64_t{side} * 2 * 1024 * i);
        const FixPoint E = pdfMove(S, c, lineLength);
        from[0] = roundPixel(S.x);
        from[1] = roundPixel(S.y);
        to[0] = roundPixel(E.x);
        to[1] = roundPixel(E.y);
        const int32_t n = sml1sa00(ctx, from[0], from[1], to[0], to[1], 1, 2 * module, 0, 1);
        if (n < 8 || s0.count < 8)
            continue;
        if (cdpftr00(ctx, &outA, &outB, s0.edges, s0.widths, s0.count) != kind)
            continue;
        // A stop needs its ninth element: the wide bar must reach 0.6 of the first seven elements,
        // nominally 7 against 10 modules.
        if (kind == 2) {
            const int64_t el8 = int64_t{s0.edges[9]} - s0.edges[8];
            if (s0.count <= 8 || 10 * el8 < 6 * (int64_t{s0.edges[7]} - s0.edges[0]))
                continue;
        }
        accepted = true;
    }
    if (!accepted)
        return -1;
    const int32_t scale = lin.samplingStep;
    lin.barModuleEstimate = scale * outA;
    lin.spaceModuleEstimate = scale * outB;
    lin.moduleEstimate = (lin.barModuleEstimate + lin.spaceModuleEstimate) / 2;
    const int32_t *e = s0.edges;
    // The pattern ends at e[8] for a start (17 modules) and at e[9] for a stop (18 modules); the
    // codewords begin there.
    const int64_t endTenths = kind == 1 ? int64_t{scale} * e[8] : int64_t{scale} * e[9];
    const int64_t extent =
        kind == 1 ? int64_t{scale} * (e[8] - e[0]) : int64_t{scale} * (e[9] - e[0]);
    // A codeword is 17 modules wide: the whole start pattern, or the stop pattern without its
    // first one-module bar.
    lin.charWidthEstimate =
        clamp32(kind == 1 ? int64_t{scale} * (e[8] - e[0]) : int64_t{scale} * (e[9] - e[1]));
    if (extent < 0)
        return -1;
    // Estimates are in tenths of a pixel, so 34 gives 3 pixels, while 4 gives 0 and is refused.
    const int32_t M = (lin.moduleEstimate + 5) / 10;
    if (M < 1)
        return -1;

    PdfRegionScan region{};
    region.u = u;
    region.module = M;
    region.stepBudget = 100;
    region.referenceRow = -1;
    region.secondRowNo = -1;
    region.row = region.secondRow = region.scanRow = c;
    // One module back towards the border, so that the scan does not miss the symbol's first row.
    const FixPoint start =
        pdfMove(alongPixelLine(from, to, endTenths), u, -int64_t{side} * M * 1024);
    const int32_t length = lin.charWidthEstimate / 10 + 6 * M;
    const int32_t first = scanRowIndicators(ctx, &region, start, c, length, side, kind);
    if (first == kPdfStop)
        return kPdfStop;
    // A weak score suggests that the rows are not parallel to c. Up to three cumulative tilts are
    // tried one way, and the other way follows only if none of those beat the first score.
    if (first <= 59) {
        bool improved = false;
        for (int32_t sign : {1, -1}) {
            if (sign < 0 && improved)
                break;
            UnitVector dir = c;
            for (int32_t t = 0; t < 3; ++t) {
                UnitVector next = dir;
                if (fxmtgt02(&next, dir.x, dir.y, sign * 80) == 0)
                    break;
                const int32_t before = region.bestScore;
                const int32_t s = scanRowIndicators(ctx, &region, start, next, length, side, kind);
                if (s == kPdfStop)
                    return kPdfStop;
                // The tilting goes on while the score rises, or while no scan has scored yet.
                if (!(s > before || before == 0))
                    break;
                if (s > first)
                    improved = true;
                dir = next;
            }
        }
    }
    if (region.bestScore == 0)
        return -1;
    if (region.bestScore < 60) {
        const int32_t r = cdpfue00(ctx, &region, &region.row, start, 2, 2, side, kind);
        if (r == kPdfStop)
            return kPdfStop;
        region.secondRow = region.row;
    }
    // A nonzero upper half switches the limit on; the lower 16 bits are counted from the start of
    // the decode.
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    if (uiiytp00(ctx))
        return kPdfStop;
    CodewordGrid &grid = st.grid;
    const int32_t ecCount = pdf417_ecCount(region.level);
    const int64_t size = int64_t{grid.rows} * grid.columns;
    if (size > 929 || ecCount == 0)
        return -1;
    // As many correction codewords as cells, or more, leaves no room for data.
    if (size <= ecCount)
        return -2;
    // Codewords of an earlier decode of the same symbol are kept.
    const DecodeResult &res = ctx->result;
    // The corners saved here are what the next attempt compares with to decide whether it sees the
    // same symbol.
    auto clearGrid = [&]() {
        for (int32_t i = 0; i < kPdfMaxCodewords; ++i) {
            grid.codewords[i] = -1;
            grid.quality[i] = 0;
        }
        for (int32_t k = 0; k < 4; ++k) {
            grid.savedCorners[k][0] = res.corners[k][0];
            grid.savedCorners[k][1] = res.corners[k][1];
        }
    };
    if (grid.carryOver == 0) {
        clearGrid();
    } else {
        // The eight coordinate differences are averaged with rounding: a sum of 603 gives 75 and
        // keeps the codewords, 604 gives 76 and drops them.
        int64_t moved = 0;
        for (int32_t k = 0; k < 4; ++k)
            moved += std::llabs(int64_t{res.corners[k][0]} - grid.savedCorners[k][0]) +
                     std::llabs(int64_t{res.corners[k][1]} - grid.savedCorners[k][1]);
        bool stale = false;
        // Codewords are elements of GF(929), so a kept value above 928 makes the whole grid
        // unusable.
        for (int32_t i = 0; i < grid.rows * grid.columns; ++i)
            stale = stale || grid.codewords[i] > 928;
        if ((moved + 4) / 8 > 75) {
            clearGrid();
        } else if (stale) {
            clearGrid();
            grid.carryOver = 0;
        }
    }
    return cdpfeo01(ctx, &region, ecCount, side, kind);
}

// --- Entries ----------------------------------------------------------------

namespace {

// The border probe of both entries: along u, band q/8 pixels either side
// across the bars.
void setUpProbe(DecoderContext *ctx, EdgeProbe &probe, UnitVector u, int32_t M, int32_t q) {
    probe = EdgeProbe{};
    probe.stepX = u.x;
    probe.stepY = u.y;
    probe.normalX = u.y;
    probe.normalY = -u.x;
    probe.length = 4 * M;
    probe.halfWidth = q / 8;
    probe.span = 1;
    probe.ratioNum = 10;
    probe.ratioDen = 2;
    probe.polaritySign = ctx->linear.polarity == -1 ? -1 : 1;
}

// The border found from a point: 0 with its line, else the probe's failure.
int32_t probeBorder(DecoderContext *ctx, EdgeProbe &probe, FixPoint at, BorderRecord &border) {
    const BorderStart start{at.x, at.y, 0, 0};
    // The probe is passed as a copy, since poeeBr00 takes it by a writable pointer and the callers
    // use the same settings for the next corner.
    EdgeProbe copy = probe;
    return poeeBr00(ctx, &border, &copy, &start);
}

UnitVector directionOf(const FixLine &line) {
    return UnitVector{line.dirX, line.dirY};
}

// Module estimates at one pixel a sample (they were measured at two).
void normaliseScale(LinearState &lin) {
    // Callers must read samplingStep and moduleEstimate before this call, as both change here:
    // step 2 with 15 becomes step 1 with 30.
    if (lin.samplingStep != 2)
        return;
    lin.samplingStep = 1;
    lin.barModuleEstimate *= 2;
    lin.spaceModuleEstimate *= 2;
    lin.moduleEstimate *= 2;
}

} // namespace

// Entry from one bar line, P0 at the top and P1 at the bottom. Each end is moved onto the border
// found near it, then the region is decoded from the top border and, if that fails, from the
// bottom one. The kind of pattern comes from the row the start search left behind.
int32_t cdpfef00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    LinearState &lin = ctx->linear;
    DecodeResult &res = ctx->result;
    for (auto &corner : res.corners)
        corner[0] = corner[1] = 0;
    const int32_t w = lin.samplingStep, m10 = lin.moduleEstimate;
    lin.charWidthEstimate = clamp32(int64_t{w} * m10 * 17);
    // q is 1.125 codeword widths in pixels: at 40 tenths a module is 4 pixels, a codeword 68, and
    // q is 76.
    const int32_t q = clamp32(int64_t{w} * m10 * 153 / 80);
    normaliseScale(lin);
    const int32_t M = std::max<int32_t>(1, (w * m10 + 5) / 10);
    FixPoint P0{x0 * 1024, y0 * 1024}, P1{x1 * 1024, y1 * 1024};
    FixLine line{};
    if (fxmtdr00(&line, P0.x, P0.y, P1.x, P1.y) != 0)
        return -1;
    UnitVector u{0, 0};
    if (!pdfUnit(&u, P0, P1))
        return -1;
    EdgeProbe &probe = ctx->toolbox.probe;
    setUpProbe(ctx, probe, u, M, q);
    BorderRecord top{}, bottom{};
    const bool topOk = probeBorder(ctx, probe, P0, top) == 0;
    if (topOk) {
        FixPoint at{};
        if (fxmtpi00(&at, top.line, line) == 0)
            P0 = at;
    }
    probe.stepX = -u.x;
    probe.stepY = -u.y;
    const bool bottomOk = probeBorder(ctx, probe, P1, bottom) == 0;
    if (bottomOk) {
        FixPoint at{};
        if (fxmtpi00(&at, bottom.line, line) == 0)
            P1 = at;
    }
    const int32_t direction = lin.startSearch.rows[kPdfLocator][1];
    if (direction != 1 && direction != 2)
        return -1;
    const int32_t kind = direction;
    // A stop is entered with the bar direction turned round, and firstSide turns its sign too, so
    // that side times direction still leads down from P0 and up from P1.
    const UnitVector into = kind == 1 ? u : pdfNegated(u);
    const int32_t firstSide = kind == 1 ? 1 : -1;
    // Results other than 0 and kPdfStop become -1, among them the 1 that finishPdfResult gives for
    // a waiting component.
    auto finish = [](int32_t r) { return r == kPdfStop ? kPdfStop : (r == 0 ? 0 : -1); };
    if (topOk) {
        const int32_t r =
            decodePdfRegion(ctx, P0, directionOf(top.line), into, M, q, kind, firstSide);
        if (r >= 0)
            return finish(r);
    }
    if (!bottomOk)
        return -1;
    return finish(decodePdfRegion(ctx, P1, directionOf(bottom.line), into, M, q, kind, -firstSide));
}

// Probes the border at both ends of one side of the quadrilateral. The result is a bit set, 1 for
// A and 2 for B, and just the matching entries of side are written. Corners are moved onto the
// border found, so the caller's points change.
int32_t traceQuadSide(FixLine side[2], FixPoint *A, FixPoint *B, DecoderContext *ctx,
                      EdgeProbe *probe, const FixLine &lineA, const FixLine &lineB, int32_t sign) {
    UnitVector along{0, 0};
    if (!pdfUnit(&along, *A, *B))
        return 0;
    BorderRecord nearA{}, nearB{};
    probe->normalX = along.x;
    probe->normalY = along.y;
    probe->stepX = sign * lineA.dirX;
    probe->stepY = sign * lineA.dirY;
    const bool okA = probeBorder(ctx, *probe, *A, nearA) == 0;
    probe->normalX = -along.x;
    probe->normalY = -along.y;
    probe->stepX = sign * lineB.dirX;
    probe->stepY = sign * lineB.dirY;
    const bool okB = probeBorder(ctx, *probe, *B, nearB) == 0;
    if (okA && okB) {
        // With both ends found, the border is refitted through the two points and the corners are
        // its crossings with the bar lines. If the refit fails the corners stay, but the result is
        // still 3.
        FixLine refit{};
        if (fxmtdr00(&refit, nearA.first.x, nearA.first.y, nearB.first.x, nearB.first.y) == 0) {
            FixPoint a{}, b{};
            if (fxmtpi00(&a, refit, lineA) == 0 && fxmtpi00(&b, refit, lineB) == 0) {
                *A = a;
                *B = b;
            }
        }
        side[0] = nearA.line;
        side[1] = nearB.line;
        // B was probed with the opposite normal; its line is turned so that the caller can take
        // both as running from A to B.
        side[1].dirX = -side[1].dirX;
        side[1].dirY = -side[1].dirY;
        return 3;
    }
    if (okB) {
        FixPoint b{};
        if (fxmtpi00(&b, nearB.line, lineB) == 0)
            *B = b;
        side[1] = nearB.line;
        side[1].dirX = -side[1].dirX;
        side[1].dirY = -side[1].dirY;
        return 2;
    }
    if (okA) {
        FixPoint a{};
        if (fxmtpi00(&a, nearA.line, lineA) == 0)
            *A = a;
        side[0] = nearA.line;
        return 1;
    }
    return 0;
}

// Entry from four corners: 0 to 3 runs down the start side and 1 to 2 down the stop side. Attempts
// go from the most trusted geometry to single border lines and end at the first result that is not
// negative.
int32_t cdpfeo00(DecoderContext *ctx) {
    LinearState &lin = ctx->linear;
    StackedState &st = ctx->stacked;
    DecodeResult &res = ctx->result;
    const int32_t scale = lin.samplingStep == 0 ? 1 : lin.samplingStep;
    const int32_t m10 = lin.moduleEstimate;
    lin.charWidthEstimate = clamp32(int64_t{lin.charWidthEstimate} * scale);
    const int32_t q = clamp32(int64_t{lin.charWidthEstimate} * 9 / 80);
    normaliseScale(lin);
    const int32_t M = std::max<int32_t>(1, (scale * m10 + 5) / 10);
    FixPoint C[4];
    for (int32_t k = 0; k < 4; ++k)
        C[k] = FixPoint{res.corners[k][0] * 1024, res.corners[k][1] * 1024};
    const int64_t L03 = pdfDistance(C[0], C[3]), L12 = pdfDistance(C[1], C[2]);
    FixLine lineA{}, lineB{};
    if (fxmtdr00(&lineA, C[0].x, C[0].y, C[3].x, C[3].y) != 0 ||
        fxmtdr00(&lineB, C[1].x, C[1].y, C[2].x, C[2].y) != 0)
        return -1;
    UnitVector rowTop{0, 0}, rowBottom{0, 0};
    if (!pdfUnit(&rowTop, C[0], C[1]) || !pdfUnit(&rowBottom, C[3], C[2]))
        return -1;
    const UnitVector downA = directionOf(lineA), downB = directionOf(lineB);
    EdgeProbe &probe = ctx->toolbox.probe;
    setUpProbe(ctx, probe, downA, M, q);
    FixLine topSide[2] = {}, bottomSide[2] = {};
    const int32_t topBits = traceQuadSide(topSide, &C[0], &C[1], ctx, &probe, lineA, lineB, 1);
    const int32_t bottomBits =
        traceQuadSide(bottomSide, &C[3], &C[2], ctx, &probe, lineA, lineB, -1);
    ctx->toolbox.geometry.rows = 0;
    ctx->toolbox.geometry.columns = 0;

    int32_t r = -1;
    auto attempt = [&](FixPoint P, UnitVector c, UnitVector u, int32_t kind, int32_t side) {
        // r keeps the last result, and kPdfStop counts as done, so it ends the chain of attempts
        // too.
        r = decodePdfRegion(ctx, P, c, u, M, q, kind, side);
        return r >= 0;
    };
    const int64_t longer = std::max(L03, L12), shorter = std::min(L03, L12);
    bool done = false;
    // Sides whose lengths differ by less than 1.3 times, with borders found at all four corners,
    // make every corner worth trying, start side first. Otherwise the longer side is taken.
    if (longer * 10 < shorter * 13 && topBits == 3 && bottomBits == 3) {
        done = attempt(C[0], rowTop, downA, 1, 1) || attempt(C[3], rowBottom, downA, 1, -1) ||
               attempt(C[1], pdfNegated(rowTop), downB, 2, 1) ||
               attempt(C[2], pdfNegated(rowBottom), downB, 2, -1);
    } else if (topBits == 3) {
        done = L12 < L03 ? attempt(C[0], rowTop, downA, 1, 1)
                         : attempt(C[1], pdfNegated(rowTop), downB, 2, 1);
    } else if (bottomBits == 3) {
        done = L03 <= L12 ? attempt(C[2], pdfNegated(rowBottom), downB, 2, -1)
                          : attempt(C[3], rowBottom, downA, 1, -1);
    }
    // Second try along the border line traced at one corner instead of the corner-to-corner
    // direction.
    if (!done && r != kPdfStop) {
        if ((topBits & 1) != 0)
            done = attempt(C[0], directionOf(topSide[0]), downA, 1, 1);
        else if ((topBits & 2) != 0)
            done = attempt(C[1], pdfNegated(directionOf(topSide[1])), downB, 2, 1);
    }
    if (!done && r != kPdfStop) {
        if ((bottomBits & 1) != 0)
            done = attempt(C[3], directionOf(bottomSide[0]), downA, 1, -1);
        else if ((bottomBits & 2) != 0)
            done = attempt(C[2], pdfNegated(directionOf(bottomSide[1])), downB, 2, -1);
    }
    if (r == kPdfStop)
        return kPdfStop;
    if (r == 0) {
        st.retryWords[0] = 0;
        return 0;
    }
    // cdpfeo01 raises the same counter when too much stays unread, so one call can count more than
    // once towards the limit.
    ++st.failureCounter;
    const int32_t limit = ctx->settings.edgeThresholdLevel != 0 ? 2 : 4;
    if (st.failureCounter >= limit) {
        uiiyeQ00(ctx, 1);
        st.failureCounter = 0;
    }
    return -1;
}
