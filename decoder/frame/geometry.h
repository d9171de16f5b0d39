// Fixed-point geometry: integer square root, lengths and unit directions,
// bilinear grey values, quadrilateral resampling, line records and their
// intersection, and the small grid helpers of the matrix locators.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

uint32_t fxmtsq00(uint32_t value);

int32_t fxmtgt00(UnitVector *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t fxmtgt01(UnitVector *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t shift);
int32_t fxmtgt02(UnitVector *out, int32_t a, int32_t b, int32_t tangent);
int32_t fxmtgt03(int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t fxmtgt04(int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t shift);

// Bilinear grey value at (x, y) in 1/1024 pixel; (x, y) and its right and
// lower neighbours must lie inside the image. Inline: the probes call it for
// nearly every sample they take.
inline int32_t fxmtbl01(const uint8_t *image, int32_t lineDelta, int32_t x, int32_t y) {
    const int32_t px = x >> 10, py = y >> 10;
    const int32_t fx = x & 1023, fy = y & 1023;
    const uint8_t *q = image + static_cast<intptr_t>(py) * lineDelta + px;
    // (1024 - f) * a + f * b written as 1024 * a + f * (b - a): the same
    // value with one multiplication; every term fits in 32 bits (at most
    // 1024 * 1024 * 255) and the sum is never negative.
    const int32_t top = q[0] * 1024 + fx * (q[1] - q[0]);
    const int32_t bottom = q[lineDelta] * 1024 + fx * (q[lineDelta + 1] - q[lineDelta]);
    return (top * 1024 + fy * (bottom - top)) >> 20;
}
// The same value at a position held in 64 bits with a pointer-wide line
// step, for loops that keep their positions wide (inside the image, the
// pixel and fraction are those of the 32-bit position): no widening per
// sample.
inline int32_t fxmtbl01Wide(const uint8_t *image, intptr_t lineDelta, int64_t x, int64_t y) {
    const uint8_t *q =
        image + static_cast<intptr_t>(y >> 10) * lineDelta + static_cast<intptr_t>(x >> 10);
    const int32_t fx = static_cast<int32_t>(x & 1023), fy = static_cast<int32_t>(y & 1023);
    const int32_t top = q[0] * 1024 + fx * (q[1] - q[0]);
    const int32_t bottom = q[lineDelta] * 1024 + fx * (q[lineDelta + 1] - q[lineDelta]);
    return (top * 1024 + fy * (bottom - top)) >> 20;
}
int32_t fxmtbl00(uint8_t *out, int32_t columns, int32_t rows, const FixPoint quad[4],
                 const uint8_t *image, int32_t width, int32_t height, int32_t lineDelta);

int32_t fxmtln00(FixLine *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t fxmtdr00(FixLine *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
int32_t fxmtpi00(FixPoint *out, FixLine a, FixLine b);
int32_t fxmtln01(FixLine *out, int32_t *xs, int32_t *ys, int32_t n, int32_t shift);
void fxmtgt05(FixLine *out, const FixLine *line, int32_t x, int32_t y);

void lctd2gnp(FixPoint *out, int32_t x, int32_t y, int32_t dx, int32_t dy, int32_t distance);
void lctd2god(UnitVector *out, int32_t a, int32_t b);
int32_t lctd2ipo(const DecoderContext *ctx, int32_t x, int32_t y, int32_t margin);
int32_t lctd2evr(int32_t dx, int32_t dy);

// Crossings lie row by row with a stride of this many per row.
constexpr int kGridCrossingStride = 7;
int32_t lctd2fdr(GridRegion *out, int32_t regionsPerRow, int32_t regionRows, int32_t callerA,
                 int32_t callerB, const GridCrossing *crossings, int32_t crossingCount);

int32_t widenPeakPlateau(int32_t *low, int32_t *high, const int32_t *profile, int32_t length);
int32_t cornerGreyThreshold(DecoderContext *ctx, int32_t x, int32_t y, int32_t ux, int32_t uy,
                            int32_t vx, int32_t vy, int32_t g, int32_t h);

// Grey range along a segment between two FixPoints: one nearest-pixel
// sample per pixel of the longer axis into the shared profile (at most
// 2048; longer segments are clipped), inverted for polarity -1.
int32_t sampleSegmentProfile(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                             int32_t *maximum, int32_t *minimum);
// The same routine under the name the corner threshold's callers know.
int32_t sampleLineGreyRange(DecoderContext *ctx, FixPoint a, FixPoint b, int32_t *maximum,
                            int32_t *minimum);
// Grey level at a FixPoint for the module-grid helpers: 0 within one pixel
// of the left and top edges or past width - 2 / height - 2, else bilinear
// (mode 1: the sharpened grey of the nearest pixel), inverted for polarity
// -1, and 1 in place of 0.
int32_t dsmlgcv0(DecoderContext *ctx, int32_t x, int32_t y, int32_t mode);

// Helpers for 32-bit wrap-around arithmetic without undefined behaviour.
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}
inline int32_t wrapMul(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) * static_cast<uint32_t>(b));
}
// Round a FixPoint coordinate to whole pixels.
inline int32_t fixRound(int32_t v) {
    return wrapAdd(v, 512) >> 10;
}
