// Small fixed-point helpers of the PDF417 reader: points moved along unit
// directions, distances and unit directions between FixPoints without
// overflow, and the grey level under a FixPoint.
#pragma once

#include <cstdint>

#include "frame/fixmath.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// p + d x dist, dist in 1/1024 pixel (rounded).
inline FixPoint pdfMove(FixPoint p, UnitVector d, int64_t dist) {
    return FixPoint{clamp32(p.x + ((int64_t{d.x} * dist + 512) >> 10)),
                    clamp32(p.y + ((int64_t{d.y} * dist + 512) >> 10))};
}

// Distance between two FixPoints in 1/1024 pixel.
inline int64_t pdfDistance(FixPoint a, FixPoint b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    return static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

// Q10 unit direction from a to b; false (out unchanged) when they coincide.
bool pdfUnit(UnitVector *out, FixPoint a, FixPoint b);

inline UnitVector pdfNegated(UnitVector v) {
    return UnitVector{-v.x, -v.y};
}

// Bilinear grey level at a FixPoint of the current image (inverted for
// reverse video); -1 off the image.
int32_t pdfGrey(const DecoderContext *ctx, FixPoint p);

// Linear interpolation of two unit directions (t / n of the way from a to
// b), normalised again.
UnitVector pdfBlend(UnitVector a, UnitVector b, int32_t t, int32_t n);
