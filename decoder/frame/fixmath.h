// Small integer helpers shared by the fixed-point code: saturation of 64-bit
// intermediates to 32 bits, an exact 64-bit integer square root and the
// percentage agreement test of widths and distances.
#pragma once

#include <stdint.h>

// v saturated to the int32_t range.
inline int32_t clamp32(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// floor(sqrt(v)), exact for every 64-bit value.
inline uint64_t isqrt64(uint64_t v) {
    uint64_t r = 0;
    uint64_t bit = uint64_t{1} << 62;
    while (bit > v)
        bit >>= 2;
    while (bit != 0) {
        if (v >= r + bit) {
            v -= r + bit;
            r = (r >> 1) + bit;
        } else {
            r >>= 1;
        }
        bit >>= 2;
    }
    return r;
}

// a and b agree within p percent (p = 130 for a factor 1.3): the larger
// x 100 is below the smaller x p.
inline bool withinPercent(int64_t a, int64_t b, int64_t p) {
    const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
    return hi * 100 < lo * p;
}
