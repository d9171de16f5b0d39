// Small plane-geometry helpers of the Aztec locator and ring sampler, in
// pixels.
#pragma once

#include <stdint.h>

#include "frame/fixmath.h"
#include "frame/toolbox_types.h"

struct AzVec {
    double x, y;
};

inline AzVec azFromFix(FixPoint p) {
    return AzVec{p.x / 1024.0, p.y / 1024.0};
}

inline FixPoint azToFix(AzVec v) {
    const double x = v.x * 1024.0, y = v.y * 1024.0;
    return FixPoint{clamp32(static_cast<int64_t>(x < 0 ? x - 0.5 : x + 0.5)),
                    clamp32(static_cast<int64_t>(y < 0 ? y - 0.5 : y + 0.5))};
}

// Square root by Newton steps (no C library needed on the chip).
inline double azSqrt(double q) {
    if (q <= 0)
        return 0;
    double r = q > 1 ? q / 2 : 1;
    for (int32_t k = 0; k < 64; ++k) {
        const double n = 0.5 * (r + q / r);
        if (n == r)
            break;
        r = n;
    }
    return r;
}

inline double azLength(AzVec a) {
    return azSqrt(a.x * a.x + a.y * a.y);
}

// Intersection of the lines a0-a1 and b0-b1; false when parallel.
inline bool azIntersect(AzVec a0, AzVec a1, AzVec b0, AzVec b1, AzVec *out) {
    const double rx = a1.x - a0.x, ry = a1.y - a0.y, sx = b1.x - b0.x, sy = b1.y - b0.y;
    const double den = rx * sy - ry * sx;
    if (den == 0)
        return false;
    const double t = ((b0.x - a0.x) * sy - (b0.y - a0.y) * sx) / den;
    *out = AzVec{a0.x + t * rx, a0.y + t * ry};
    return true;
}

// The Q10 unit direction from a to b (1/1024 pixel) and their distance in
// 1/1024 pixel; 0 (direction untouched) when the points coincide.
inline int64_t azUnitBetween(UnitVector *out, FixPoint a, FixPoint b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    const int64_t len = static_cast<int64_t>(
        isqrt64(static_cast<uint64_t>(dx * dx) + static_cast<uint64_t>(dy * dy)));
    if (len == 0)
        return 0;
    out->x = static_cast<int32_t>(dx * 1024 / len);
    out->y = static_cast<int32_t>(dy * 1024 / len);
    return len;
}
