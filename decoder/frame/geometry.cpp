// Fixed-point geometry toolbox.
#include "frame/geometry.h"

#include <bit>
#include <climits>
#include <cmath>
#include <cstdlib>

#include "frame/context.h"
#include "frame/work_image.h"

namespace {

// Integer root of a 64-bit value, rounded down.
uint64_t isqrtFloor(uint64_t v) {
    // Zero has to leave here: bit_width(0) - 1 is -1, which would give a negative shift count
    // below.
    if (v == 0)
        return 0;
    uint64_t root = 0;
    // The highest power of four not above v.
    uint64_t bit = uint64_t{1} << ((std::bit_width(v) - 1) & ~1);
    while (bit != 0) {
        // Digit-by-digit root, with v holding the remainder. For 10, bit starts at 4: 10 >= 4
        // leaves 6 and root 4; then bit 1: 6 >= 5 leaves 1 and root 2 + 1 = 3.
        if (v >= root + bit) {
            v -= root + bit;
            root = (root >> 1) + bit;
        } else {
            root >>= 1;
        }
        bit >>= 2;
    }
    return root;
}

// Converting a double outside the int32 range, or a NaN, is undefined in C++, so those cases are
// answered before the cast.
int32_t clampToInt32(double v) {
    if (!(v == v))
        return 0; // NaN
    if (v >= 2147483647.0)
        return INT32_MAX;
    if (v <= -2147483648.0)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

int32_t roundHalfAway(double v) {
    return clampToInt32(v < 0 ? v - 0.5 : v + 0.5);
}

// Truncating division that never traps (divisor 0 gives 0, INT32_MIN / -1 wraps).
int32_t safeDiv(int64_t num, int64_t den) {
    if (den == 0)
        return 0;
    int64_t q = num / den;
    // Quotients that do not fit 32 bits stop at the nearest limit instead of losing their high
    // bits.
    if (q > INT32_MAX)
        return INT32_MAX;
    if (q < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(q);
}

// Counts outside 0 to 31 would be undefined for a 32-bit shift, so they are clamped. Negative
// values round down: -5 shifted by 1 is -3.
int32_t shiftRight(int32_t v, int32_t shift) {
    if (shift > 31)
        shift = 31;
    if (shift < 0)
        shift = 0;
    return v >> shift;
}

// Unit direction and length from a difference vector worked at 16 times the
// precision: R = root((16 dx)^2 + (16 dy)^2) formed in 32 bits.
uint32_t lengthAt16(int32_t dx, int32_t dy) {
    // Unsigned arithmetic makes the wrap on large vectors well defined. The sum is exact only
    // while the length stays below 4096 units, because (16 * 4096)^2 is already 2^32.
    uint32_t a = static_cast<uint32_t>(dx) * 16u;
    uint32_t b = static_cast<uint32_t>(dy) * 16u;
    return fxmtsq00(a * a + b * b);
}

} // namespace

// Rounds to the nearest whole root. (q + 1/2)^2 is q*q + q + 1/4, so a value above q*q + q is
// nearer to q + 1: 6 gives 2, 7 gives 3. The 64-bit q keeps the test from overflowing near 2^32.
uint32_t fxmtsq00(uint32_t value) {
    uint64_t q = isqrtFloor(value);
    return static_cast<uint32_t>(value > q * q + q ? q + 1 : q);
}

// Writes the direction scaled to 1024 and returns the rounded length; on 0 the output is left
// untouched. For a difference of (3, 4), r is 80, so the direction is 3 * 16384 / 80 = 614 and
// 819, and the length (80 + 8) >> 4 = 5.
int32_t fxmtgt00(UnitVector *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t dx = wrapSub(x1, x0);
    int32_t dy = wrapSub(y1, y0);
    if (dx == 0 && dy == 0)
        return 0;
    uint32_t r = lengthAt16(dx, dy);
    if (r == 0)
        return 0; // the 32-bit square wrapped to 0: far beyond the working range
    out->x = safeDiv(static_cast<int64_t>(dx) * 16384, r);
    out->y = safeDiv(static_cast<int64_t>(dy) * 16384, r);
    return static_cast<int32_t>((r + 8) >> 4);
}

// Shifting the difference before squaring lets longer vectors fit the 32-bit sum, at the cost of
// low bits. The returned length is in the shifted units, so a caller wanting the original scale
// must multiply by 2^shift. When it is 0, out keeps its old contents.
int32_t fxmtgt01(UnitVector *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t shift) {
    int32_t dx = shiftRight(wrapSub(x1, x0), shift);
    int32_t dy = shiftRight(wrapSub(y1, y0), shift);
    uint32_t a = static_cast<uint32_t>(dx);
    uint32_t b = static_cast<uint32_t>(dy);
    uint32_t r = fxmtsq00(a * a + b * b);
    if (r != 0) {
        out->x = safeDiv(static_cast<int64_t>(dx) * 1024, r);
        out->y = safeDiv(static_cast<int64_t>(dy) * 1024, r);
    }
    return static_cast<int32_t>(r);
}

// Turns (a, b) by the angle whose tangent is tangent / 1024, then normalises to 1024. The turn
// also stretches the vector, and the returned length includes that stretch: (1024, 0) with tangent
// 1024 becomes (1024, 1024), giving direction (724, 724) and length 1448.
int32_t fxmtgt02(UnitVector *out, int32_t a, int32_t b, int32_t tangent) {
    int32_t u = wrapSub(a, safeDiv(static_cast<int64_t>(b) * tangent, 1024));
    int32_t v = wrapAdd(b, safeDiv(static_cast<int64_t>(a) * tangent, 1024));
    if (u == 0 && v == 0)
        return 0;
    uint32_t r = lengthAt16(u, v);
    if (r == 0)
        return 0;
    out->x = safeDiv(static_cast<int64_t>(u) * 16384, r);
    out->y = safeDiv(static_cast<int64_t>(v) * 16384, r);
    return static_cast<int32_t>(r >> 4);
}

int32_t fxmtgt03(int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    return fxmtgt04(x0, y0, x1, y1, 0);
}

// Length only, with the same shifted units as fxmtgt01.
int32_t fxmtgt04(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t shift) {
    uint32_t a = static_cast<uint32_t>(shiftRight(wrapSub(x1, x0), shift));
    uint32_t b = static_cast<uint32_t>(shiftRight(wrapSub(y1, y0), shift));
    return static_cast<int32_t>(fxmtsq00(a * a + b * b));
}

// Resamples a quadrilateral into a columns x rows grey grid. Corners go round the outline: 0 to 3
// is the left edge, 1 to 2 the right. Each output row is a straight walk between the current
// points on those two edges, so both grid borders lie on the quadrilateral's sides.
int32_t fxmtbl00(uint8_t *out, int32_t columns, int32_t rows, const FixPoint quad[4],
                 const uint8_t *image, int32_t width, int32_t height, int32_t lineDelta) {
    // The steps divide by rows - 1 and columns - 1, so a single row or column cannot be served.
    if (columns < 2 || rows < 2)
        return -1;
    // Positions in 1/2^18 pixel.
    int64_t lx = int64_t{quad[0].x} * 256, ly = int64_t{quad[0].y} * 256;
    int64_t rx = int64_t{quad[1].x} * 256, ry = int64_t{quad[1].y} * 256;
    // Truncation loses less than 1/2^18 pixel per step, so even over a hundred rows the drift
    // stays far below 1/1024 pixel.
    int64_t dlx = (int64_t{quad[3].x} - quad[0].x) * 256 / (rows - 1);
    int64_t dly = (int64_t{quad[3].y} - quad[0].y) * 256 / (rows - 1);
    int64_t drx = (int64_t{quad[2].x} - quad[1].x) * 256 / (rows - 1);
    int64_t dry = (int64_t{quad[2].y} - quad[1].y) * 256 / (rows - 1);
    for (int32_t r = 0; r < rows; ++r) {
        int64_t sx = (rx - lx) / (columns - 1);
        int64_t sy = (ry - ly) / (columns - 1);
        int64_t px = lx, py = ly;
        for (int32_t c = 0; c < columns; ++c) {
            uint8_t v = 0;
            if (px >= 0 && py >= 0) {
                int64_t ix = px >> 18, iy = py >> 18;
                // An accepted point has a further pixel to its right and below it. Points outside
                // that area, or with a negative coordinate, keep the value 0.
                if (ix < width - 1 && iy < height - 1) {
                    // Splits the position into a whole pixel and 1024ths. At 2.5 pixels px is
                    // 655360: ix is 2, fx is 512, and x becomes 2560.
                    int32_t fx = static_cast<int32_t>((px >> 8) & 1023);
                    int32_t fy = static_cast<int32_t>((py >> 8) & 1023);
                    int32_t x = static_cast<int32_t>(ix) * 1024 + fx;
                    int32_t y = static_cast<int32_t>(iy) * 1024 + fy;
                    v = static_cast<uint8_t>(fxmtbl01(image, lineDelta, x, y));
                }
            }
            *out++ = v;
            px += sx;
            py += sy;
        }
        lx += dlx;
        ly += dly;
        rx += drx;
        ry += dry;
    }
    return 0;
}

namespace {

// Line builder: major/minor already chosen.
void buildLine(FixLine *out, int32_t orientation, int32_t major0, int32_t minor0, int32_t major1,
               int32_t minor1) {
    // d cannot be 0: fxmtln00 refuses equal end points and passes the axis with the larger
    // difference as major, which also keeps the slope within -1024 to 1024.
    int64_t d = int64_t{major1} - major0;
    int64_t n = (int64_t{minor1} - minor0) * 1024;
    int64_t h = d >> 1;
    int64_t q = n / d;
    // Slope is minor change per 1024 of major. From (0, 0) to (2048, 512), n is 524288 and h is
    // 1024, giving 525312 / 2048 = 256, a quarter.
    int32_t slope = safeDiv(q >= 0 ? n + h : n - h, d);

    // The intercept is the minor coordinate at major 0, from the two-point form (major1 * minor0 -
    // major0 * minor1) / d. It is worked in single precision, so large coordinates lose low bits.
    float fd = static_cast<float>(d);
    float x = static_cast<float>(major1) * static_cast<float>(minor0) -
              static_cast<float>(major0) * static_cast<float>(minor1);
    float ah = static_cast<float>(h < 0 ? -h : h);
    if (x / fd >= 0.0f)
        x += ah;
    else
        x -= ah;
    int32_t intercept = clampToInt32(static_cast<double>(x / fd));

    // l is 16 times the length of (1024, slope). With the slope bounded by 1024 the product is at
    // most 2^29 and cannot wrap. Slope 0 gives l = 16384 and a direction of (1024, 0).
    uint32_t s2 = static_cast<uint32_t>(slope) * static_cast<uint32_t>(slope) + (1u << 20);
    int64_t l = fxmtsq00(s2 * 256u);
    int32_t c = 0, s = 0;
    if (l != 0) {
        c = safeDiv(l / 2 + (int64_t{1} << 24), l);
        s = safeDiv(l / 2 + int64_t{slope} * 16384, l);
    }
    out->orientation = orientation;
    out->slope = slope;
    out->intercept = intercept;
    // The major component comes out positive whichever end point was given first; fxmtdr00
    // restores the sense of travel.
    if (orientation == 1) {
        out->dirX = c;
        out->dirY = s;
    } else {
        out->dirX = s;
        out->dirY = c;
    }
}

} // namespace

int32_t fxmtln00(FixLine *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (x0 == x1 && y0 == y1)
        return -1;
    int64_t adx = std::llabs(int64_t{x1} - x0);
    int64_t ady = std::llabs(int64_t{y1} - y0);
    // Orientation 1 means y as a function of x, -1 means x as a function of y. An exact diagonal
    // goes to -1.
    if (ady < adx)
        buildLine(out, 1, x0, y0, x1, y1);
    else
        buildLine(out, -1, y0, x0, y1, x1);
    return 0;
}

int32_t fxmtdr00(FixLine *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    int32_t r = fxmtln00(out, x0, y0, x1, y1);
    if (r != 0)
        return r;
    // Compares the end points along the major axis only, as that component's sign fixes the whole
    // direction. From (10, 0) to (0, 0) the stored (1024, 0) becomes (-1024, 0).
    if ((out->orientation == 1 && x1 < x0) || (out->orientation == -1 && y1 < y0)) {
        out->dirX = -out->dirX;
        out->dirY = -out->dirY;
    }
    return 0;
}

int32_t fxmtpi00(FixPoint *out, FixLine a, FixLine b) {
    float sa = static_cast<float>(a.slope), sb = static_cast<float>(b.slope);
    float ia = static_cast<float>(a.intercept), ib = static_cast<float>(b.intercept);
    float major, minor;
    // Lines with the same major axis are equated directly, and equal slopes mean parallel. With
    // different axes one equation is substituted into the other, and parallel lines have
    // reciprocal slopes, a product of exactly 2^20; that test is done in integers so rounding
    // cannot hide it.
    if (a.orientation == b.orientation) {
        if (a.slope == b.slope)
            return -1;
        float den = sa - sb;
        major = (ib - ia) * 1024.0f / den;
        minor = (sa * ib - sb * ia) / den;
    } else {
        int64_t prod = int64_t{a.slope} * b.slope;
        if (prod == (int64_t{1} << 20))
            return -1;
        float q = 1048576.0f - sa * sb;
        major = (sb * ia + ib * 1024.0f) * 1024.0f / q;
        minor = (sa * ib + ia * 1024.0f) * 1024.0f / q;
    }
    int32_t mj = clampToInt32(static_cast<double>(major));
    int32_t mn = clampToInt32(static_cast<double>(minor));
    // major and minor are in the frame of line a, so its orientation alone decides which one is x.
    // For a as y = 5 and b as x = 7, major is 7 and minor 5.
    if (a.orientation == -1) {
        out->x = mn;
        out->y = mj;
    } else {
        out->x = mj;
        out->y = mn;
    }
    return 0;
}

// Least-squares line through n points. Returns the sum of squared residuals in shifted units, or a
// negative code. xs and ys are working storage: past the argument checks they are overwritten with
// their rounded, shifted values.
int32_t fxmtln01(FixLine *out, int32_t *xs, int32_t *ys, int32_t n, int32_t shift) {
    if (shift > 10)
        return -1;
    if (n > 256)
        return -2;
    if (n < 1 || shift < 0)
        return -3;
    // The major axis is chosen from the first and last points alone, so the points should be
    // ordered along the line.
    bool xMajor = std::llabs(int64_t{ys[n - 1]} - ys[0]) < std::llabs(int64_t{xs[n - 1]} - xs[0]);
    int32_t *us = xMajor ? xs : ys;
    int32_t *vs = xMajor ? ys : xs;
    int32_t r = shift > 0 ? (1 << (shift - 1)) : 0;
    for (int32_t i = 0; i < n; ++i) {
        us[i] = wrapAdd(us[i], r) >> shift;
        vs[i] = wrapAdd(vs[i], r) >> shift;
    }
    double su = 0, sv = 0, suu = 0, suv = 0;
    for (int32_t i = 0; i < n; ++i) {
        double u = us[i], v = vs[i];
        su += u;
        sv += v;
        suu += u * u;
        suv += u * v;
    }
    // h is 0 when the points share one major coordinate, which includes n = 1. No slope exists
    // then, and the arrays have already been rewritten.
    double h = n * suu - su * su;
    if (std::fabs(h) < 0.0001)
        return -3;
    // For (0, 0), (2, 1), (4, 2) with shift 0, h is 3 * 20 - 36 = 24 and the slope (30 - 18) *
    // 1024 / 24 = 512. A slope is a ratio and needs no unshifting; the intercept is multiplied
    // back to the caller's units.
    int32_t slope = roundHalfAway((n * suv - su * sv) * 1024.0 / h);
    int32_t intercept = roundHalfAway((sv * suu - su * suv) * static_cast<double>(1 << shift) / h);
    uint32_t e = fxmtsq00(static_cast<uint32_t>(slope) * static_cast<uint32_t>(slope) + (1u << 20));
    int32_t c = 0, s = 0;
    if (e != 0) {
        c = safeDiv(int64_t{1} << 20, e);
        s = safeDiv(int64_t{slope} * 1024, e);
    }
    out->orientation = xMajor ? 1 : -1;
    out->slope = slope;
    out->intercept = intercept;
    out->dirX = xMajor ? c : s;
    out->dirY = xMajor ? s : c;
    int64_t residual = 0;
    // Brings the intercept to the shifted units with ten fraction bits, matching slope * us[i].
    // This is why shift may not exceed 10.
    int64_t scaledIntercept = int64_t{intercept} * (int64_t{1} << (10 - shift));
    for (int32_t i = 0; i < n; ++i) {
        int64_t fit = (scaledIntercept + int64_t{slope} * us[i]) >> 10;
        int64_t d = vs[i] - fit;
        residual += d * d;
        // The cap keeps the result non-negative, so a poor fit cannot be mistaken for an error
        // code.
        if (residual > INT32_MAX)
            residual = INT32_MAX;
    }
    return static_cast<int32_t>(residual);
}

// Parallel line through (x, y): only the intercept changes. Working on a copy lets out and line be
// the same object. With orientation 1 and slope 512, the point (100, 80) gives 80 - 50 = 30.
void fxmtgt05(FixLine *out, const FixLine *line, int32_t x, int32_t y) {
    FixLine l = *line;
    if (l.orientation == 1)
        l.intercept = static_cast<int32_t>(y - ((int64_t{x} * l.slope) >> 10));
    else
        l.intercept = static_cast<int32_t>(x - ((int64_t{y} * l.slope) >> 10));
    *out = l;
}

// The direction is scaled to 1024, and 512 rounds the product before the shift; a negative
// distance moves backwards. With dx 724 and distance 10, x moves by 7752 >> 10 = 7.
void lctd2gnp(FixPoint *out, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t distance) {
    out->x = static_cast<int32_t>(x + ((int64_t{dx} * distance + 512) >> 10));
    out->y = static_cast<int32_t>(y + ((int64_t{dy} * distance + 512) >> 10));
}

void lctd2god(UnitVector *out, int32_t a, int32_t b) {
    out->x = wrapSub(0, a);
    out->y = wrapSub(0, b);
}

int32_t lctd2ipo(const DecoderContext *ctx, int32_t x, int32_t y, int32_t margin) {
    ImageView img = tbxCurrentImage(ctx);
    int32_t px = fixRound(x), py = fixRound(y);
    // For width 100 and margin 3, columns 3 to 96 count as inside. Points beyond the image also
    // give 1.
    return (px < margin || py < margin || px > img.width - margin - 1 ||
            py > img.height - margin - 1)
               ? 1
               : 0;
}

// Coarse angle in degrees for a direction scaled to 1024, where 724 is the component at 45
// degrees. The size of dy picks the step and the signs pick the quadrant, so (900, 488) gives 23.
// A zero vector gives 0.
int32_t lctd2evr(int32_t dx, int32_t dy) {
    if (dy == 0)
        return dx > 0 ? 0 : (dx < 0 ? 180 : 0);
    if (dx == 0)
        return dy > 0 ? 90 : 270;
    if (dy > 0) {
        if (dy > 724)
            return dx > 0 ? 67 : 113;
        if (dy == 724)
            return dx > 0 ? 45 : 135;
        return dx > 0 ? 23 : 157;
    }
    if (dy > -724)
        return dx > 0 ? 337 : 203;
    if (dy == -724)
        return dx > 0 ? 315 : 225;
    return dx > 0 ? 293 : 247;
}

int32_t lctd2fdr(GridRegion *out, int32_t regionsPerRow, int32_t regionRows, int32_t callerA,
                 int32_t callerB, const GridCrossing *crossings, int32_t crossingCount) {
    if (crossingCount != (regionRows + 1) * (regionsPerRow + 1))
        return -1;
    if (regionRows <= 0)
        return 0;
    // The crossing array has a fixed row stride: more regions than it holds
    // would index past it.
    if (regionsPerRow < 1 || regionsPerRow >= kGridCrossingStride ||
        regionRows >= kGridCrossingStride)
        return -1;
    // Slots count from 1 and are coordinate pairs starting at word 5: slot 1 is words 5 and 6,
    // slot 4 words 11 and 12.
    auto slot = [](const GridCrossing &c, int s) {
        return FixPoint{c.word[5 + 2 * (s - 1)], c.word[6 + 2 * (s - 1)]};
    };
    int32_t written = 0;
    for (int32_t i = 0; i < regionRows; ++i) {
        for (int32_t j = 0; j < regionsPerRow; ++j) {
            const GridCrossing &tl = crossings[i * kGridCrossingStride + j];
            const GridCrossing &tr = crossings[i * kGridCrossingStride + j + 1];
            const GridCrossing &br = crossings[(i + 1) * kGridCrossingStride + j + 1];
            const GridCrossing &bl = crossings[(i + 1) * kGridCrossingStride + j];
            GridRegion &r = out[written++];
            r.cornerStatus[0] = tl.word[0];
            r.cornerStatus[1] = tr.word[0];
            r.cornerStatus[2] = br.word[0];
            r.cornerStatus[3] = bl.word[0];
            r.anyCornerFlag = (r.cornerStatus[0] > 0 || r.cornerStatus[1] > 0 ||
                               r.cornerStatus[2] > 0 || r.cornerStatus[3] > 0)
                                  ? 1
                                  : 0;
            r.column = j;
            r.row = i;
            r.columnsPerRegion = callerA;
            r.rowsPerRegion = callerB;
            r.pitchA = tl.word[17];
            r.pitchB = tl.word[18];
            r.score = 0;
            // A crossing holds separate points for the regions meeting at it. In a 2 x 2 grid the
            // centre crossing serves the upper-left region from slot 1, upper-right from 2,
            // lower-right from 3 and lower-left from 4. Crossings on the outer edges use the low
            // slots.
            if (i == 0) {
                r.corner[0] = slot(tl, j == 0 ? 1 : 2);
                r.corner[1] = slot(tr, 1);
            } else {
                r.corner[0] = slot(tl, j == 0 ? 2 : 3);
                r.corner[1] = slot(tr, (j == regionsPerRow - 1 && j > 0) ? 2 : 4);
            }
            r.corner[2] = slot(br, 1);
            r.corner[3] = slot(bl, j == 0 ? 1 : 2);
        }
    }
    return written;
}

// Moves each bound outwards by up to five places while the profile stays within 2 of its value at
// *low. With both bounds at 10 and values 50, 49, 48, 47 going down from there, 47 is below 48 and
// the low bound becomes 8.
int32_t widenPeakPlateau(int32_t *low, int32_t *high, const int32_t *profile, int32_t length) {
    int32_t lo = *low, hi = *high;
    if (length <= 0 || lo < 0 || lo >= length)
        return 0;
    int32_t v = profile[lo];
    int32_t newLo = lo - 5;
    int32_t stop = lo - 5 < 0 ? 0 : lo - 5;
    for (int32_t k = lo - 1; k >= stop; --k) {
        if (profile[k] < v - 2) {
            newLo = k + 1;
            break;
        }
    }
    int32_t newHi = hi + 5;
    int32_t end = hi + 5 > length - 1 ? length - 1 : hi + 5;
    // This scan starts at hi itself, so an upper bound already below the level is drawn in by one.
    for (int32_t k = hi < 0 ? 0 : hi; k <= end; ++k) {
        if (profile[k] < v - 2) {
            newHi = k - 1;
            break;
        }
    }
    *low = newLo;
    *high = newHi;
    return 0;
}

int32_t cornerGreyThreshold(DecoderContext *ctx, int32_t x, int32_t y, int32_t ux, int32_t uy,
                            int32_t vx, int32_t vy, int32_t g, int32_t h) {
    FixPoint p{x, y}, p1, p2;
    lctd2gnp(&p1, x, y, ux, uy, wrapMul(g, 10));
    lctd2gnp(&p2, x, y, vx, vy, wrapMul(g, 10));
    int32_t g2 = g / 2;
    FixPoint seg[4][2];
    auto moved = [](FixPoint a, int32_t dx, int32_t dy, int32_t d) {
        FixPoint r;
        lctd2gnp(&r, a.x, a.y, dx, dy, d);
        return r;
    };
    // Each arm from the corner, ten g long, is sampled along two crossing diagonals, so the lines
    // sweep the arm's width rather than follow one edge. The first pair spans h, the second half
    // of g.
    seg[0][0] = moved(p, vx, vy, -(h / 2));
    seg[0][1] = moved(p1, vx, vy, h / 2);
    seg[1][0] = moved(p, vx, vy, h / 2);
    seg[1][1] = moved(p1, vx, vy, -(h / 2));
    seg[2][0] = moved(p, ux, uy, -(g2 / 2));
    seg[2][1] = moved(p2, ux, uy, g2 / 2);
    seg[3][0] = moved(p, ux, uy, g2 / 2);
    seg[3][1] = moved(p2, ux, uy, -(g2 / 2));
    // The threshold is midway between the highest minimum and the lowest maximum: minima up to 40
    // and maxima down to 180 give 110. A line that yields no samples leaves 255 and 0, which
    // forces the result to 127.
    int32_t largestMin = 0, smallestMax = 255;
    for (auto &s : seg) {
        int32_t mx = 0, mn = 255;
        sampleLineGreyRange(ctx, s[0], s[1], &mx, &mn);
        if (mn > largestMin)
            largestMin = mn;
        if (mx < smallestMax)
            smallestMax = mx;
    }
    return (largestMin + smallestMax) / 2;
}

int32_t sampleSegmentProfile(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t *maximum, int32_t *minimum) {
    *maximum = 0;
    *minimum = 255;
    ImageView img = tbxCurrentImage(ctx);
    auto inside = [&](int32_t x, int32_t y) {
        return x >= 0 && y >= 0 && (x >> 10) < img.width && (y >> 10) < img.height;
    };
    // Both ends lie inside the image, so the pixels between them do too and the loop needs no
    // bounds test.
    if (img.pixels == nullptr || !inside(x0, y0) || !inside(x1, y1))
        return -1;
    int32_t px0 = x0 >> 10, py0 = y0 >> 10, px1 = x1 >> 10, py1 = y1 >> 10;
    int32_t dx = px1 - px0, dy = py1 - py0;
    bool xMajor = std::abs(dx) >= std::abs(dy);
    int32_t steps = xMajor ? std::abs(dx) : std::abs(dy);
    // Ends in the same pixel return 0 with the maximum at 0 and minimum at 255, and the stored
    // profile is left as it was.
    if (steps == 0)
        return 0;
    // The end pixel is not sampled. A segment longer than the buffer is cut off rather than
    // compressed, since the slope still uses the full step count.
    int32_t count = steps > kProfileSamples ? kProfileSamples : steps;
    int32_t majorStep = (xMajor ? dx : dy) > 0 ? 1 : -1;
    int32_t minorDelta = xMajor ? dy : dx;
    int32_t slope = static_cast<int32_t>(int64_t{minorDelta} * 1024 / steps);
    int32_t major = xMajor ? px0 : py0;
    // Starting at the pixel's middle makes the shift pick the nearest minor position. With 4 steps
    // and a minor change of 2, the slope is 512 and the offsets are 0, 1, 1, 2.
    int32_t minor = (xMajor ? py0 : px0) * 1024 + 512;
    LinearState &lin = ctx->linear;
    lin.profile.samplesRef = lin.profile.samples;
    lin.profile.derivativeRef = lin.profile.derivative;
    int32_t mx = 0, mn = 255;
    for (int32_t i = 0; i < count; ++i) {
        int32_t m = minor >> 10;
        int32_t v = xMajor ? imagePixel(img, major, m) : imagePixel(img, m, major);
        // Inversion comes before the extremes are taken, so maximum and minimum describe the
        // inverted greys when polarity is -1.
        if (lin.polarity == -1)
            v = 255 - v;
        lin.profile.samples[i] = v;
        if (v > mx)
            mx = v;
        if (v < mn)
            mn = v;
        major += majorStep;
        minor += slope;
    }
    lin.profile.count = count;
    lin.profileMax = mx;
    *maximum = mx;
    *minimum = mn;
    return count;
}

// Shares the context's linear profile buffer, so a call replaces the samples, count and maximum
// left by an earlier one.
int32_t sampleLineGreyRange(DecoderContext *ctx, FixPoint a, FixPoint b, int32_t *maximum,
                            int32_t *minimum) {
    return sampleSegmentProfile(ctx, a.x, a.y, b.x, b.y, maximum, minimum);
}
