// Frequency transform: Sobel gradient magnitude, 2-D radix-2 FFT in single
// precision, amplitude, quadrant swap.
#include "frame/freq_transform.h"

#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/geometry.h"

namespace {

constexpr int32_t kN = FREQ_SIZE;
constexpr int32_t kHalf = kN / 2;
constexpr int32_t kStop = 999;

// sin(pi / 2^k) for k = 0..7, six decimals; entries 8-14 serve the second
// dimension's stages, whose spans in the interleaved array are 128 times
// larger, and repeat entries 1-7.
constexpr float kSine[15] = {0.0f,      1.0f,      0.707107f, 0.382683f, 0.19509f,
                             0.098017f, 0.049068f, 0.024541f, 1.0f,      0.707107f,
                             0.382683f, 0.19509f,  0.098017f, 0.049068f, 0.024541f};

// The rounded square root of fxmtsq00 for the gradient's sums of squares
// (below 2^16): the single-precision root lies within one of the whole
// root there, and the two steps settle it. A fifth of the transform's time
// went to the bit-by-bit root.
inline int32_t gradientRoot(uint32_t v) {
    uint32_t q = static_cast<uint32_t>(std::sqrt(static_cast<float>(v)));
    if (q * q > v)
        --q;
    else if ((q + 1) * (q + 1) <= v)
        ++q;
    return static_cast<int32_t>(v > q * q + q ? q + 1 : q);
}

bool timeUp(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

// One butterfly on `count` neighbouring columns at once: the complex values
// of row a and row b, twiddle (wr, wi).
void butterflyAcross(float *a, float *b, float wr, float wi, int32_t count) {
    for (int32_t k = 0; k < 2 * count; k += 2) {
        const float tr = wr * b[k] - wi * b[k + 1];
        const float ti = wr * b[k + 1] + wi * b[k];
        b[k] = a[k] - tr;
        b[k + 1] = a[k + 1] - ti;
        a[k] += tr;
        a[k + 1] += ti;
    }
}

// In-place radix-2 transforms (positive exponent) of the columns `first`
// to `first + count - 1` of a kN x kN complex array, each down its kN
// rows; every column takes the same steps, so they are taken for all of
// them at once along the rows. `sineBase` is 0 for the first dimension and 7
// for the second, so a stage of half-length 2^k reads its angle's sine at
// sineBase + k (k = 0 only in the first) and its half angle's at
// sineBase + k + 1.
void transformColumns(float *data, int32_t first, int32_t count, int32_t sineBase) {
    auto row = [&](int32_t i) { return data + 2 * (static_cast<intptr_t>(i) * kN + first); };
    // Bit-reversal permutation of the rows.
    for (int32_t i = 0, j = 0; i < kN; ++i) {
        if (j > i) {
            float *a = row(i);
            float *b = row(j);
            for (int32_t k = 0; k < 2 * count; ++k) {
                const float t = a[k];
                a[k] = b[k];
                b[k] = t;
            }
        }
        int32_t bit = kN >> 1;
        while (bit >= 1 && (j & bit) != 0) {
            j ^= bit;
            bit >>= 1;
        }
        j |= bit;
    }
    // Butterflies of length L = 2, 4, ... 128 with the twiddle recurrence.
    for (int32_t k = 0, half = 1; half < kN; ++k, half <<= 1) {
        const float sinTheta = (k == 0) ? 0.0f : kSine[sineBase + k];
        const float sinHalf = kSine[sineBase + k + 1];
        const float wpr = -2.0f * sinHalf * sinHalf;
        const float wpi = sinTheta;
        float wr = 1.0f, wi = 0.0f;
        for (int32_t m = 0; m < half; ++m) {
            for (int32_t i = m; i < kN; i += 2 * half)
                butterflyAcross(row(i), row(i + half), wr, wi, count);
            const float wt = wr;
            wr = wr + (wr * wpr - wi * wpi);
            wi = wi + (wi * wpr + wt * wpi);
        }
    }
}

// Exchanges element (r, c) with (c, r) of a kN x kN complex array.
void transpose(float *data) {
    for (int32_t r = 0; r < kN; ++r) {
        for (int32_t c = r + 1; c < kN; ++c) {
            float *a = data + 2 * (static_cast<intptr_t>(r) * kN + c);
            float *b = data + 2 * (static_cast<intptr_t>(c) * kN + r);
            const float re = a[0], im = a[1];
            a[0] = b[0];
            a[1] = b[1];
            b[0] = re;
            b[1] = im;
        }
    }
}

// The columns are transformed ten at a time, with a time check after each
// ten (none after the last few: the check after the dimension follows).
constexpr int32_t kColumnsPerCheck = 10;

// Quadrants: 1 top-left, 2 top-right, 3 bottom-left, 4 bottom-right.
int32_t *quadrantOrigin(int32_t *a, int32_t n, int32_t quadrant) {
    const int32_t h = n / 2;
    const int32_t row = (quadrant >= 3) ? h : 0;
    const int32_t col = (quadrant == 2 || quadrant == 4) ? h : 0;
    return a + row * n + col;
}

void quadrantOut(int32_t *dst, int32_t *a, int32_t n, int32_t quadrant) {
    const int32_t h = n / 2;
    const int32_t *src = quadrantOrigin(a, n, quadrant);
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(dst + r * h, src + r * n, sizeof(int32_t) * static_cast<size_t>(h));
}

void quadrantIn(int32_t *a, const int32_t *src, int32_t n, int32_t quadrant) {
    const int32_t h = n / 2;
    int32_t *dst = quadrantOrigin(a, n, quadrant);
    for (int32_t r = 0; r < h; ++r)
        std::memcpy(dst + r * n, src + r * h, sizeof(int32_t) * static_cast<size_t>(h));
}

// Exchange top-left with bottom-right and top-right with bottom-left.
void swapQuadrants(int32_t *a, int32_t n, int32_t *scratch) {
    const int32_t q = (n / 2) * (n / 2);
    for (int32_t pair = 0; pair < 2; ++pair) {
        const int32_t first = pair == 0 ? 1 : 2;
        const int32_t second = pair == 0 ? 4 : 3;
        quadrantOut(scratch, a, n, first);
        quadrantOut(scratch + q, a, n, second);
        quadrantIn(a, scratch + q, n, first);
        quadrantIn(a, scratch, n, second);
    }
}

} // namespace

int32_t lctmgs00(DecoderContext *ctx, const int32_t **spectrum, const uint8_t *window, int32_t n) {
    if (ctx == nullptr || spectrum == nullptr || window == nullptr || n != kN)
        return -1;
    FreqWorkArea &fw = ctx->matrix.freq;
    int32_t *g = fw.gradient;

    // 1. Gradient magnitude of the interior (Sobel, each component / 8).
    for (int32_t r = 1; r < n - 1; ++r) {
        const uint8_t *up = window + (r - 1) * n;
        const uint8_t *mid = window + r * n;
        const uint8_t *down = window + (r + 1) * n;
        for (int32_t c = 1; c < n - 1; ++c) {
            const int32_t gx =
                up[c + 1] + 2 * mid[c + 1] + down[c + 1] - up[c - 1] - 2 * mid[c - 1] - down[c - 1];
            const int32_t gy =
                up[c - 1] + 2 * up[c] + up[c + 1] - down[c - 1] - 2 * down[c] - down[c + 1];
            const int32_t ax = gx / 8, ay = gy / 8;
            g[r * n + c] = gradientRoot(static_cast<uint32_t>(ax * ax + ay * ay));
        }
        if (timeUp(ctx))
            return kStop;
    }
    // 2. Borders repeat their inner neighbours.
    for (int32_t r = 1; r < n - 1; ++r) {
        g[r * n] = g[r * n + 1];
        g[r * n + n - 1] = g[r * n + n - 2];
    }
    std::memcpy(g, g + n, sizeof(int32_t) * static_cast<size_t>(n));
    std::memcpy(g + (n - 1) * n, g + (n - 2) * n, sizeof(int32_t) * static_cast<size_t>(n));

    // 3. Complex input, transposed: the rows' transforms run down its
    // columns.
    float *cx = fw.complexBuf;
    for (int32_t r = 0; r < kN; ++r) {
        for (int32_t c = 0; c < kN; ++c) {
            float *v = cx + 2 * (static_cast<intptr_t>(c) * kN + r);
            v[0] = static_cast<float>(g[r * kN + c]);
            v[1] = 0.0f;
        }
    }

    // 4. Rows (the transposed array's columns), ten at a time with a time
    // check after each ten; then the array turned back and its columns.
    for (int32_t dimension = 0; dimension < 2; ++dimension) {
        if (dimension == 1)
            transpose(cx);
        for (int32_t first = 0; first < kN; first += kColumnsPerCheck) {
            const int32_t count = kN - first < kColumnsPerCheck ? kN - first : kColumnsPerCheck;
            transformColumns(cx, first, count, dimension == 0 ? 0 : 7);
            if (count == kColumnsPerCheck && timeUp(ctx))
                return kStop;
        }
        if (timeUp(ctx))
            return kStop;
    }

    // 5. Amplitude, rounded half up.
    int32_t *s = fw.spectrum;
    for (int32_t i = 0; i < kN * kN; ++i) {
        const double re = cx[2 * i], im = cx[2 * i + 1];
        s[i] = static_cast<int32_t>(std::sqrt(re * re + im * im) + 0.5);
    }
    if (timeUp(ctx))
        return kStop;
    // 6. Zero frequency to the centre.
    swapQuadrants(s, n, fw.quadScratch);
    if (timeUp(ctx))
        return kStop;
    *spectrum = s;
    return 0;
}

int32_t freq_spectrumReused(DecoderContext *ctx, const int32_t **spectrum, const uint8_t *window,
                            int32_t n) {
    if (ctx == nullptr || spectrum == nullptr || window == nullptr || n != kN)
        return -1;
    FreqWorkArea &fw = ctx->matrix.freq;
    constexpr size_t kWindowBytes = sizeof fw.lastWindow;
    constexpr size_t kSpectrumBytes = sizeof fw.lastSpectrum;
    // The stored spectrum serves only where no time limit could have cut a
    // new transform short; a stop asked for is honoured as before.
    const bool untimed = static_cast<int32_t>(ctx->active.activeTimeLimits) <= 0;
    if (untimed && fw.lastValid != 0 && std::memcmp(fw.lastWindow, window, kWindowBytes) == 0) {
        if (timeUp(ctx))
            return kStop;
        std::memcpy(fw.spectrum, fw.lastSpectrum, kSpectrumBytes);
        *spectrum = fw.spectrum;
        return 0;
    }
    fw.lastValid = 0;
    const int32_t rc = lctmgs00(ctx, spectrum, window, n);
    if (rc == 0) {
        std::memcpy(fw.lastWindow, window, kWindowBytes);
        std::memcpy(fw.lastSpectrum, *spectrum, kSpectrumBytes);
        fw.lastValid = 1;
    }
    return rc;
}
