// Grey profiles along lines: the two samplers, the interpolated read-back,
// and the small routines the edge extractors share.
#pragma once

#include <cstdint>

struct DecoderContext;
struct LinearState;

// Samples the line from pixel (x0, y0) towards (x1, y1); method 1 plain,
// other values 3x3-smoothed. Returns the count, 0 outside the margin, -3 too long.
int32_t sml1sa02(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t method);
// Samples the line from pixel (x0, y0) towards (x1, y1) as the mean of
// 2 * half + 1 parallel lines a pixel apart along `bar` (Q10 unit vector),
// then sharpened against its two neighbours: at a module of about 1.5
// pixels the blurred narrow elements keep a ripple of a few grey levels
// that the mean lifts out of the noise. Returns the count, 0 when a line
// leaves the image, -3 too long.
int32_t linear_sampleAlongBars(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t barX, int32_t barY, int32_t half);
// Samples the line between two FixPoints bilinearly. Returns the count (0 for
// a zero-length line), -1 outside the margin, -3 too long.
int32_t sml1sb00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t *maximum, int32_t *minimum);
// The line between two FixPoints sampled as sml1sb00 steps it (the sampling
// step honoured), as the sharpened mean of 2 * half + 1 lines `bar` (Q10)
// apart, like linear_sampleAlongBars: for rows only a few pixels high, whose
// one-module elements blur away on a single line. The greys are not scaled
// up. Returns the count (0 for a line under three samples), -1 when a line
// leaves the image, -3 too long.
int32_t linear_sampleFixAlongBars(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1, int32_t barX, int32_t barY, int32_t half,
                                  int32_t *maximum, int32_t *minimum);
// Turns the sums of `lines` lines held in the profile's first `count`
// samples into their sharpened mean, in place: 3/2 of a sum less 1/4 of each
// sum `span` (1..4) samples away (the `span` samples at either end as they
// are), divided by `lines`, kept within 0..255 and turned over at polarity
// -1. Sets the profile's count and maximum; the largest and smallest values
// go to *maximum and *minimum. The mean-of-lines samplers above and the
// MicroPDF417 probe's means share it.
void linear_sharpenLineSums(LinearState &lin, int32_t count, int32_t lines, int32_t span,
                            int32_t *maximum, int32_t *minimum);

// The sampling step and count that the summing sampler found for a line of
// one extent (x1 - x0, y1 - y0) at one sampling step: they depend on
// nothing else, so a caller that sums many parallel lines of one length
// keeps them here (zeroed before the first line) instead of measuring each.
struct LineSumStep {
    bool known;
    int32_t dx, dy, samplingStep;
    int32_t count, stepX, stepY;
};
// The sum of the samples sml1sb00 takes along the same line, added to *sum,
// without keeping them or touching the profile; sml1sb00's return value.
// With `memo` the step of a line of the extent it holds is taken from it,
// and otherwise measured and kept there.
int32_t sampleLineSum(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int64_t *sum, LineSumStep *memo = nullptr);
// Profile value at a position in tenths of a sample (reads stay inside the buffer).
int32_t getIntensity(const DecoderContext *ctx, int32_t position);
// Sub-sample position, in tenths, of the extremum at index i of values[0..n).
int32_t sml1cm00(const int32_t *values, int32_t i, int32_t n);
// Start-pattern and first-character widths from edge positions (512 entries).
void sml1cm01(DecoderContext *ctx, const int32_t *edges);
// Clamps two pixel points (x, y pairs) into the image less a margin of 2.
void sml1es00(int32_t *a, int32_t *b, int32_t width, int32_t height);
// Smallest and largest of n values.
void sml1gt01(int32_t *minimum, int32_t *maximum, const int32_t *values, int32_t n);

// Elements per character by linear symbology index (18 entries).
extern const int32_t linearCharElements[18];
