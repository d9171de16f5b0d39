// 3x3 neighbourhood filters over byte images (and one 16-bit intermediate),
// in place or into a caller's buffer, without state or allocation.
#pragma once

#include <cstdint>

// The row buffer of the minimum/maximum filter holds three rows of this many
// bytes; wider images are left unfiltered.
constexpr int32_t kMinMaxRowBufferBytes = 3840;
constexpr int32_t kMinMaxMaxWidth = kMinMaxRowBufferBytes / 3;

// 3x3 mean (mode 0) or weighted mean (mode 1) in place, each result on its
// window's centre; edge pixels take the mean of their nearest window.
void perclp00(uint8_t *image, int32_t width, int32_t height, int32_t lineDelta, int32_t mode);
void perchp00(uint8_t *image, int32_t width, int32_t height, int32_t lineDelta);
// 3x3 binomial blur (weights 1 2 1 / 2 4 2 / 1 2 1) and cross blur (centre
// 4, edge neighbours 1) in place over rows of `width` bytes, each result on
// its window's centre; edge pixels take the result of their nearest window.
void percbg00(uint8_t *image, int32_t width, int32_t height);
void percbd00(uint8_t *image, int32_t width, int32_t height);
// Single rows of the 3 x 3 filters, for the whole-image filters and for
// callers that make an image a part at a time: `count` results into `out`
// from the windows whose top-left pixels are top[0], top[1], ... (rows
// `stride` apart). The binomial and cross blurs above; the 16-bit cross
// sharpening clamped to a byte (centre 4, edge neighbours 1, eighths); the
// 16-bit binomial halving, its windows two pixels apart (sixteenths,
// clamped), both exact for inputs within +-2047 (the sharpening's results
// are). `out` may be the window's top-left pixel of an in-place filter
// (each result is written after every window left of it has read it).
void filters_binomialRow(uint8_t *out, const uint8_t *top, intptr_t stride, int32_t count);
void filters_crossRow(uint8_t *out, const uint8_t *top, intptr_t stride, int32_t count);
void filters_crossRow16(uint8_t *out, const int16_t *top, intptr_t stride, int32_t count);
void filters_halfRow16(uint8_t *out, const int16_t *top, intptr_t stride, int32_t count);
// Minimum (mode 2) or maximum filter; `rows` holds kMinMaxRowBufferBytes.
// Returns 0, or -1 (image untouched) when the image is wider than the buffer holds.
int32_t percmp00(uint8_t *image, uint8_t *rows, int32_t width, int32_t height, int32_t lineDelta,
                 int32_t mode);
int32_t getMin(int32_t a, int32_t b, int32_t c);
int32_t getMax(int32_t a, int32_t b, int32_t c);
void meanFilterBordered(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height);
int32_t perchp01(int16_t *dst, const uint8_t *src, int32_t lineDelta, int32_t x0, int32_t y0,
                 int32_t width, int32_t height, int32_t mode);
void percbsl0(uint8_t *dst, const int16_t *src, int32_t width, int32_t height, int32_t mode);
