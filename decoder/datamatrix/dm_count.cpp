// Module counting along the two timing sides of a closed Data Matrix quad,
// and the fit of the two counts to a valid size: a square, a rectangle or,
// when enabled, a rectangular-extension size.
#include <algorithm>
#include <cstdlib>
#include <iterator>

#include "datamatrix/dm_locate.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/module_matrix.h"
#include "frame/probes.h"

namespace {

constexpr uint32_t kRectExtension = 0x80; // searchOptions, property 225
constexpr uint32_t kMirror = 0x1;         // mirrorOptions, property 217

// The square sizes from 24 up.
constexpr int32_t kSquares[] = {24, 26, 32, 36, 40,  44,  48,  52, 64,
                                72, 80, 88, 96, 104, 120, 132, 144};
// Rows with their two column counts.
constexpr int32_t kRectangles[3][3] = {{8, 18, 32}, {12, 26, 36}, {16, 36, 48}};
// Rectangular-extension sizes: rows, columns.
constexpr int32_t kExtensions[13][2] = {{8, 48},  {8, 64},  {12, 48}, {12, 64}, {16, 64},
                                        {24, 32}, {24, 36}, {24, 48}, {24, 64}, {26, 32},
                                        {26, 40}, {26, 48}, {26, 64}};

bool isSquareSize(int32_t c) {
    return std::find(std::begin(kSquares), std::end(kSquares), c) != std::end(kSquares);
}

// Median of a sorted list of two-module periods.
int32_t medianPeriod(const int32_t *p, int32_t n) {
    if (n <= 0)
        return 0;
    if (n <= 4)
        return p[n / 2 - 1 < 0 ? 0 : n / 2 - 1];
    if (n & 1)
        return p[n / 2];
    return (p[n / 2 - 1] + p[n / 2] + 1) / 2;
}

// A count that fits its side: count x two-module period against twice the
// side in tenths of a pixel.
bool countFitsSide(int32_t count, int32_t period, int32_t length, int64_t percent) {
    return withinPercent(int64_t{count} * period, 20 * int64_t{length}, percent);
}

bool isRectangle(int32_t rows, int32_t columns) {
    for (const auto &r : kRectangles)
        if (rows == r[0] && (columns == r[1] || columns == r[2]))
            return true;
    return false;
}

bool isExtension(int32_t rows, int32_t columns) {
    for (const auto &e : kExtensions)
        if (rows == e[0] && columns == e[1])
            return true;
    return false;
}

} // namespace

int32_t dmTimingPeriod(const int32_t *w, int32_t k, int32_t *irregular) {
    *irregular = 0;
    if (k < 2)
        return 0;
    const int32_t widthCount = k > kSlotMaxEdges - 1 ? kSlotMaxEdges - 1 : k;
    // Two-module periods (one dark and one light module each).
    int32_t p[kSlotMaxEdges / 2];
    const int32_t n = widthCount / 2;
    for (int32_t i = 0; i < n; ++i)
        p[i] = w[2 * i] + w[2 * i + 1];
    std::sort(p, p + n);
    int32_t o = medianPeriod(p, n);
    if (n >= 7 && 100 * int64_t{p[n / 2 + 1]} > 120 * int64_t{p[n / 2 - 1]})
        *irregular = 1;
    // A period split in two by a spurious edge: two pairs whose sum equals
    // the two shortest periods merge back into one. Every pair, the last
    // one too, goes into the rebuilt list, and only those are sorted.
    if (n >= 6 && 3 * int64_t{o} > 2 * (int64_t{p[0]} + p[1])) {
        const int32_t split = p[0] + p[1];
        int32_t rebuilt[kSlotMaxEdges / 2];
        int32_t r = 0;
        int32_t i = 0;
        while (i + 1 < widthCount) {
            if (i + 3 < widthCount && w[i] + w[i + 1] + w[i + 2] + w[i + 3] == split) {
                rebuilt[r++] = split;
                i += 4;
            } else {
                rebuilt[r++] = w[i] + w[i + 1];
                i += 2;
            }
        }
        std::sort(rebuilt, rebuilt + r);
        o = medianPeriod(rebuilt, r);
    }
    return o;
}

int32_t dmTimingCount(const int32_t *w, int32_t k, int32_t length, int32_t *evenOut,
                      int32_t *oddOut) {
    *evenOut = *oddOut = 0;
    if (k <= 4)
        return -1;
    const int32_t widthCount = k > kSlotMaxEdges - 1 ? kSlotMaxEdges - 1 : k;
    int32_t irregular = 0;
    const int32_t o = dmTimingPeriod(w, widthCount, &irregular);
    if (o <= 0)
        return -1;
    int32_t scratch[kSlotMaxEdges];
    std::copy(w, w + widthCount, scratch);
    int32_t e = 0, h = 0;
    medianOfAlternateWidths(&e, &h, scratch, widthCount);
    *evenOut = e;
    *oddOut = h;
    // Twice the side in tenths of a pixel, without the dark-light width
    // difference, over the two-module period.
    const int64_t D = 4 * (5 * int64_t{length} - (e - h) / 4) + o / 2;
    int64_t c = D / o;
    if ((c & 1) && e + h > 0)
        c = D / (e + h);
    const int32_t count = static_cast<int32_t>(c);
    if (count > 23 && isSquareSize(count))
        return count;
    if (count > 23 && isSquareSize(k + 1))
        return k + 1;
    return irregular ? k + 1 : count;
}

int32_t countModulesAlongSide(DecoderContext *ctx, EdgeProbe *probe, FixPoint start, int32_t length,
                              int32_t s) {
    DataMatrixState &dm = ctx->dm;
    const int32_t m = ctx->linear.moduleEstimate;
    probe->length = length + 2 * ((m + 1) / 2);
    probe->halfWidth = m / 4;
    probe->span = m / 3 < 1 ? 1 : m / 3;
    const int32_t k = probeAlongSide(ctx, probe, start, s, 2, 0);
    if (k <= 4)
        return -1;
    return dmTimingCount(ctx->toolbox.slots[0].widths, k, length, &dm.medianEven, &dm.medianOdd);
}

int32_t dmFitCounts(DmCountFit *f, bool mirror, bool extension, SymbolQuad *quad,
                    const FixLine *lines) {
    int32_t &C0 = f->count[0], &C1 = f->count[1];
    const int32_t S0 = f->period[0], S1 = f->period[1];
    int32_t *L = f->length, *I = f->inset;
    auto scaled = [](int64_t v, int64_t num, int64_t den) {
        return den > 0 ? static_cast<int32_t>(v * num / den) : 0;
    };
    // Corner k moves `halfModule` fifths of a pixel (one module) along side s.
    auto push = [&](int k, int side, int32_t halfModule) {
        if (quad != nullptr && lines != nullptr)
            quad->corner[k] =
                dmMove(quad->corner[k], lines[side].dirX, lines[side].dirY, halfModule, 5);
    };
    if (C0 <= 0 || C1 <= 0)
        return -2;
    bool square = false;
    if (std::abs(C0 - C1) <= 2) {
        if (std::abs(C0 - C1) == 2 && C0 > 24 && C1 > 24)
            C0 = C1 = (C0 + C1) / 2;
        if (C0 == C1 && (C0 & 1) && C0 != 15) {
            int32_t near = 0;
            for (int32_t q : kSquares) {
                if (std::abs(q - C0) == 1) {
                    near = q;
                    break;
                }
            }
            if (near == 0)
                return -3;
            C0 = C1 = near;
        }
        if (std::abs(C0 - C1) == 1)
            C0 = C1 = (C0 & 1) ? C1 : C0;
        if (!countFitsSide(C0, S0, L[0], 125) || !countFitsSide(C1, S1, L[1], 125))
            return -7;
        square = C0 == C1;
    }
    if (!square && C0 != C1) {
        if (isRectangle(C1, C0) || (mirror && isRectangle(C0, C1)) ||
            (extension && (isExtension(C1, C0) || (mirror && isExtension(C0, C1)))))
            return 0;
        if (!withinPercent(L[0], L[2], 115) || !withinPercent(L[1], L[3], 115))
            return -4;
        if (!withinPercent(L[0], L[1], 175)) {
            // Clearly oblong: snap to the nearest rectangle.
            int32_t row = -1;
            for (int32_t r = 0; r < 3; ++r)
                if (std::abs(C1 - kRectangles[r][0]) <= 1)
                    row = r;
            if (row < 0)
                return -5;
            C1 = kRectangles[row][0];
            if (std::abs(C0 - kRectangles[row][1]) <= 4)
                C0 = kRectangles[row][1];
            else if (std::abs(C0 - kRectangles[row][2]) <= 4)
                C0 = kRectangles[row][2];
            else
                return -5;
            return 0;
        }
        // Nearly square with unequal counts.
        auto aboutOneModule = [](int64_t delta, int64_t halfModule) {
            if (10 * delta <= 2 * halfModule)
                return 1150 * delta > 200 * halfModule;
            return 1000 * delta < 230 * halfModule;
        };
        if (S0 < 53 && 26 * int64_t{C0} > 10 * int64_t{L[0]}) {
            C1 = C0;
        } else if (S1 < 53 && 26 * int64_t{C1} > 10 * int64_t{L[1]}) {
            C0 = C1;
        } else if (C0 < C1 && aboutOneModule(L[0] - L[1], I[1])) {
            // A module row is missing: corners 0 and 1 move out by one module.
            C0 = C1 = C1 + 1;
            push(0, 3, I[3]);
            L[3] += I[3] / 5;
            I[2] = scaled(I[1], L[2], L[1]);
            push(1, 1, I[1]);
            L[1] += I[1] / 5;
            I[0] = scaled(L[0], I[1], L[1]);
        } else if (C1 < C0 && aboutOneModule(L[1] - L[0], I[0])) {
            // A module column is missing: corners 1 and 2 move out.
            C0 = C1 = C0 + 1;
            push(1, 0, I[0]);
            L[0] += I[0] / 5;
            I[1] = scaled(L[1], I[0], L[0]);
            push(2, 2, I[2]);
            L[2] += I[2] / 5;
            I[3] = scaled(L[3], I[0], L[0]);
        } else if (countFitsSide(C0, S0, L[0], 110) && (C0 & 1) == 0 && C0 < 32) {
            C1 = C0;
        } else {
            if (!countFitsSide(C1, S1, L[1], 110) || (C1 & 1) != 0 || C1 > 31)
                return -5;
            C0 = C1;
        }
    }
    if (C0 != C1 || C0 < 10 || C0 > 144)
        return -5;
    if (!withinPercent(L[0], L[1], 200))
        return -6;
    return 0;
}

int32_t fitModuleCounts(DecoderContext *ctx, int32_t insets[4], int32_t lengths[4],
                        SymbolQuad *quad, const FixLine lines[4], EdgeProbe *probe) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const DataMatrixState &dm = ctx->dm;
    FixPoint *c = quad->corner;
    DmCountFit f{};
    int32_t *L = f.length, *I = f.inset;
    L[0] = fxmtgt04(c[0].x, c[0].y, c[1].x, c[1].y, 10);
    L[1] = fxmtgt04(c[1].x, c[1].y, c[2].x, c[2].y, 10);
    L[2] = fxmtgt04(c[2].x, c[2].y, c[3].x, c[3].y, 10);
    L[3] = fxmtgt04(c[3].x, c[3].y, c[0].x, c[0].y, 10);
    auto out = [&](int32_t r) {
        for (int k = 0; k < 4; ++k) {
            insets[k] = I[k];
            lengths[k] = L[k];
        }
        return r;
    };
    // One timing side: its count, two-module period and half-module inset.
    auto count = [&](int side, FixPoint from, int32_t s) {
        probe->stepX = lines[side].dirX;
        probe->stepY = lines[side].dirY;
        probe->ratioDen = 4;
        const int32_t n = countModulesAlongSide(ctx, probe, from, L[side], s);
        f.count[side] = n;
        if (n >= 0) {
            f.period[side] = dm.medianEven + dm.medianOdd;
            I[side] = dm.medianEven / 2;
            I[side + 2] =
                L[side] > 0 ? static_cast<int32_t>(int64_t{I[side]} * L[side + 2] / L[side]) : 0;
        }
        return n;
    };
    if (L[0] < 8)
        return out(-2);
    mm.columns = count(0, c[0], 1);
    if (L[1] < 8)
        return out(-2);
    mm.rows = count(1, c[2], -1);
    const bool mirror = (ctx->settings.mirrorOptions & kMirror) != 0;
    const bool extension = (ctx->active.activeSearchOptions & kRectExtension) != 0;
    const int32_t r = dmFitCounts(&f, mirror, extension, quad, lines);
    if (f.count[0] > 0 && f.count[1] > 0) {
        mm.columns = f.count[0];
        mm.rows = f.count[1];
    }
    return out(r);
}
