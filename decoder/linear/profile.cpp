// Profile sampling.
#include "linear/profile.h"

#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/lanes.h"
#include "frame/work_image.h"

const int32_t linearCharElements[18] = {10, 10, 7, 6, 6, 4, 4, 8, 10, 8, 8, 5, 5, 12, 5, 5, 10, 8};

namespace {

// Bilinear value with the pixel indices kept inside the image. Both
// weighted sums stay below 2^31 (255 * 1024 * 1024), so 32 bits hold them.
inline int32_t bilinear(const ImageView &img, int32_t x, int32_t y) {
    int32_t ix = x >> 10, iy = y >> 10;
    int32_t fx = x & 1023, fy = y & 1023;
    if (ix < 0)
        ix = 0, fx = 0;
    if (iy < 0)
        iy = 0, fy = 0;
    if (ix > img.width - 2)
        ix = img.width - 2, fx = 1023;
    if (iy > img.height - 2)
        iy = img.height - 2, fy = 1023;
    const uint8_t *p = img.pixels + static_cast<intptr_t>(iy) * img.lineDelta + ix;
    // (1024 - f) * a + f * b as 1024 * a + f * (b - a): the same value.
    const int32_t top = p[0] * 1024 + fx * (p[1] - p[0]);
    const int32_t bottom = p[img.lineDelta] * 1024 + fx * (p[img.lineDelta + 1] - p[img.lineDelta]);
    return (top * 1024 + fy * (bottom - top)) >> 20;
}

// True when every sample of a line of `count` steps from (x, y) has its
// bilinear square inside the image, so that no index needs keeping inside:
// the positions are linear in the step, so the two ends decide.
bool bilinearInside(const ImageView &img, int32_t x, int32_t y, UnitVector u, int32_t count) {
    const int64_t lastX = int64_t{x} + int64_t{count - 1} * u.x;
    const int64_t lastY = int64_t{y} + int64_t{count - 1} * u.y;
    const int64_t hiX = int64_t{img.width - 1} * 1024, hiY = int64_t{img.height - 1} * 1024;
    return count > 0 && x >= 0 && y >= 0 && lastX >= 0 && lastY >= 0 && x < hiX && y < hiY &&
           lastX < hiX && lastY < hiY;
}

// 3x3 smoothing around a pixel: centre and cross weigh 1, the corners 3/4 together.
int32_t smoothed(const ImageView &img, int32_t x, int32_t y) {
    if (x < 1)
        x = 1;
    if (y < 1)
        y = 1;
    if (x > img.width - 2)
        x = img.width - 2;
    if (y > img.height - 2)
        y = img.height - 2;
    const uint8_t *p = img.pixels + static_cast<intptr_t>(y) * img.lineDelta + x;
    const intptr_t d = img.lineDelta;
    int32_t cross = p[0] + p[-d] + p[d] + p[-1] + p[1];
    int32_t corners = p[-d - 1] + p[-d + 1] + p[d - 1] + p[d + 1];
    return (cross + ((corners * 3) >> 2)) >> 3;
}

// Lines of at least this many samples are sampled four samples at a time.
constexpr int32_t kLaneSamples = 8;

// The bilinear values of a line inside the image (see bilinearInside),
// each XORed with `turn` (0 or 255), into out, four samples at a time, with
// their largest and smallest value; false (nothing written) where the lanes
// are not built or the line is short.
inline bool lineIntoLanes(const ImageView &img, int32_t x, int32_t y, UnitVector u, int32_t count,
                          int32_t turn, int32_t *out, int32_t *maximum, int32_t *minimum) {
#ifdef KX_BAND_LANES
    if (count >= kLaneSamples && bandLanesFit(img, count)) {
        bilinearLineTurnLanes(img, x, y, u.x, u.y, count, turn, out, maximum, minimum);
        return true;
    }
#else
    (void)img, (void)x, (void)y, (void)u, (void)count, (void)turn, (void)out, (void)maximum,
        (void)minimum;
#endif
    return false;
}

// The sum of the bilinear values of such a line, four samples at a time,
// to *sum; false (nothing summed) where the lanes are not built or the line
// is short.
inline bool lineSumInLanes(const ImageView &img, int32_t x, int32_t y, UnitVector u, int32_t count,
                           int32_t *sum) {
#ifdef KX_BAND_LANES
    if (count >= kLaneSamples && bandLanesFit(img, count)) {
        *sum = bilinearLineSumLanes(img, x, y, u.x, u.y, count);
        return true;
    }
#else
    (void)img, (void)x, (void)y, (void)u, (void)count, (void)sum;
#endif
    return false;
}

// The pixels of a row from q on, one pixel a sample rightwards (stride 1)
// or leftwards (stride -1), each XORed with `turn` (0 or 255) into out,
// sixteen at a time, with the largest pixel (before the turn); false
// (nothing written) where the lanes are not built, the line is short or
// it runs along a column. The last block starts at count - 16, so that no
// pixel beyond the line is read: a pixel taken twice is stored twice.
inline bool rowIntoLanes(const uint8_t *q, intptr_t stride, int32_t count, int32_t turn,
                         int32_t *out, int32_t *maximum) {
#ifdef KX_BAND_LANES
    if (count < 16 || (stride != 1 && stride != -1))
        return false;
    const __m128i zero = _mm_setzero_si128();
    const __m128i flip = _mm_set1_epi8(static_cast<char>(turn));
    __m128i most = zero;
    for (int32_t i = 0;; i += 16) {
        if (i > count - 16)
            i = count - 16;
        __m128i v;
        if (stride == 1) {
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q + i));
        } else {
            // Samples i .. i + 15 lie at q - i - 15 .. q - i: their bytes
            // reversed (the dwords, the words in each and the bytes in each).
            v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(q - i - 15));
            v = _mm_shuffle_epi32(v, _MM_SHUFFLE(0, 1, 2, 3));
            v = _mm_shufflehi_epi16(_mm_shufflelo_epi16(v, _MM_SHUFFLE(2, 3, 0, 1)),
                                    _MM_SHUFFLE(2, 3, 0, 1));
            v = _mm_or_si128(_mm_slli_epi16(v, 8), _mm_srli_epi16(v, 8));
        }
        most = _mm_max_epu8(most, v);
        const __m128i t = _mm_xor_si128(v, flip);
        const __m128i lo = _mm_unpacklo_epi8(t, zero), hi = _mm_unpackhi_epi8(t, zero);
        __m128i *o = reinterpret_cast<__m128i *>(out + i);
        _mm_storeu_si128(o, _mm_unpacklo_epi16(lo, zero));
        _mm_storeu_si128(o + 1, _mm_unpackhi_epi16(lo, zero));
        _mm_storeu_si128(o + 2, _mm_unpacklo_epi16(hi, zero));
        _mm_storeu_si128(o + 3, _mm_unpackhi_epi16(hi, zero));
        if (i == count - 16)
            break;
    }
    most = _mm_max_epu8(most, _mm_srli_si128(most, 8));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 4));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 2));
    most = _mm_max_epu8(most, _mm_srli_si128(most, 1));
    *maximum = _mm_cvtsi128_si32(most) & 0xff;
    return true;
#else
    (void)q, (void)stride, (void)count, (void)turn, (void)out, (void)maximum;
    return false;
#endif
}

void bindProfile(LinearState &lin) {
    lin.profile.samplesRef = lin.profile.samples;
    lin.profile.derivativeRef = lin.profile.derivative;
}

// Marks a dim profile (its maximum at most 127) and doubles its samples and
// maximum until the maximum passes 127, at most three times (a maximum of 31
// or less is scaled by 8).
void scaleDimProfile(LinearState &lin) {
    const int32_t maximum = lin.profileMax;
    lin.dimProfile = maximum <= 127 ? 1 : 0;
    const int32_t shift = maximum <= 31 ? 3 : maximum <= 63 ? 2 : maximum <= 127 ? 1 : 0;
    if (shift == 0)
        return;
    lin.profileMax = maximum << shift;
    int32_t *out = lin.profile.samples;
    const int32_t count = lin.profile.count;
    for (int32_t i = 0; i < count; ++i)
        out[i] <<= shift;
}

} // namespace

int32_t sml1sa02(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t method) {
    LinearState &lin = ctx->linear;
    bindProfile(lin);
    ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return 0;
    const int32_t m = method == 1 ? 1 : 2;
    auto inMargin = [&](int32_t x, int32_t y) {
        return x >= m && x < img.width - m && y >= m && y < img.height - m;
    };
    if (!inMargin(x0, y0) || !inMargin(x1, y1))
        return 0;
    const bool plain = method == 1;
    const bool twoPixel = lin.samplingStep == 2;
    int32_t *out = lin.profile.samples;
    int32_t count;
    int32_t maximum = 0;
    if (x0 == x1 || y0 == y1) {
        int32_t dx = 0, dy = 0;
        if (x0 == x1) {
            count = std::abs(y1 - y0);
            dy = y1 > y0 ? 1 : -1;
        } else {
            count = std::abs(x1 - x0);
            dx = x1 > x0 ? 1 : -1;
        }
        if (twoPixel) {
            count /= 2;
            dx *= 2;
            dy *= 2;
        }
        if (count > kProfileSamples)
            return -3;
        if (plain) {
            // One pixel a sample: walk the pixels with a pointer (the
            // largest value is that of the pixels, before the polarity).
            const intptr_t stride = static_cast<intptr_t>(dy) * img.lineDelta + dx;
            const uint8_t *q = img.pixels + static_cast<intptr_t>(y0) * img.lineDelta + x0;
            const bool flip = lin.polarity == -1;
            const int32_t turn = flip ? 255 : 0; // v ^ 255 == 255 - v
            if (!rowIntoLanes(q, stride, count, turn, out, &maximum)) {
                // Four pixels at a time, then the rest one by one.
                int32_t i = 0;
                for (; i + 4 <= count; i += 4, q += 4 * stride) {
                    const int32_t a = q[0], b = q[stride], c = q[2 * stride], d = q[3 * stride];
                    maximum = std::max(maximum, std::max(std::max(a, b), std::max(c, d)));
                    out[i] = a ^ turn;
                    out[i + 1] = b ^ turn;
                    out[i + 2] = c ^ turn;
                    out[i + 3] = d ^ turn;
                }
                for (; i < count; ++i, q += stride) {
                    const int32_t v = *q;
                    maximum = std::max(maximum, v);
                    out[i] = v ^ turn;
                }
            }
        } else {
            int32_t x = x0, y = y0;
            const bool flip = lin.polarity == -1;
            for (int32_t i = 0; i < count; ++i) {
                int32_t v = smoothed(img, x, y);
                if (flip)
                    v = 255 - v;
                if (v > maximum)
                    maximum = v;
                out[i] = v;
                x += dx;
                y += dy;
            }
        }
    } else {
        UnitVector u{0, 0};
        count = fxmtgt00(&u, x0, y0, x1, y1);
        if (twoPixel) {
            u.x *= 2;
            u.y *= 2;
            count = (count + 1) / 2;
        }
        if (count > kProfileSamples)
            return -3;
        int32_t x = x0 * 1024, y = y0 * 1024;
        const bool flip = lin.polarity == -1;
        const bool inside = plain && bilinearInside(img, x, y, u, count);
        int32_t minimum = 0;
        if (inside && lineIntoLanes(img, x, y, u, count, flip ? 255 : 0, out, &maximum, &minimum)) {
            // The lanes took every sample and the largest value.
        } else if (inside) {
            // No sample needs its indices kept inside the image.
            const intptr_t ld = img.lineDelta;
            int64_t px = x, py = y;
            for (int32_t i = 0; i < count; ++i, px += u.x, py += u.y) {
                int32_t v = fxmtbl01Wide(img.pixels, ld, px, py);
                if (flip)
                    v = 255 - v;
                maximum = std::max(maximum, v);
                out[i] = v;
            }
        } else {
            for (int32_t i = 0; i < count; ++i) {
                int32_t v = plain ? bilinear(img, x, y) : smoothed(img, fixRound(x), fixRound(y));
                if (flip)
                    v = 255 - v;
                if (v > maximum)
                    maximum = v;
                out[i] = v;
                x += u.x;
                y += u.y;
            }
        }
    }
    lin.profile.count = count;
    lin.profileMax = maximum;
    if (lin.charWidthEstimate > 0)
        scaleDimProfile(lin);
    return count;
}

namespace {

// The sharpening of linear_sharpenLineSums at a span of D samples: the
// sample D before is read from `ring` (the sums before they were
// overwritten), the one D after from the buffer.
template <int32_t D>
void sharpenSums(int32_t *out, int32_t count, int32_t lines, bool flip, int32_t *maximum,
                 int32_t *minimum) {
    int32_t ring[D] = {}; // ring[i % D]: the sum D samples before sample i
    int32_t hi = 0, lo = 255;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t here = out[i];
        int32_t v = here;
        if (i >= D && i + D < count)
            v = (6 * here - ring[i % D] - out[i + D]) / 4;
        ring[i % D] = here;
        v /= lines;
        v = v < 0 ? 0 : (v > 255 ? 255 : v);
        if (flip)
            v = 255 - v;
        hi = std::max(hi, v);
        lo = std::min(lo, v);
        out[i] = v;
    }
    *maximum = hi;
    *minimum = lo;
}

} // namespace

void linear_sharpenLineSums(LinearState &lin, int32_t count, int32_t lines, int32_t span,
                            int32_t *maximum, int32_t *minimum) {
    int32_t *out = lin.profile.samples;
    if (count > kProfileSamples)
        count = kProfileSamples;
    if (lines < 1)
        lines = 1;
    const bool flip = lin.polarity == -1;
    int32_t hi = 0, lo = 255;
    switch (std::clamp<int32_t>(span, 1, 4)) {
    case 1:
        sharpenSums<1>(out, count, lines, flip, &hi, &lo);
        break;
    case 2:
        sharpenSums<2>(out, count, lines, flip, &hi, &lo);
        break;
    case 3:
        sharpenSums<3>(out, count, lines, flip, &hi, &lo);
        break;
    default:
        sharpenSums<4>(out, count, lines, flip, &hi, &lo);
        break;
    }
    lin.profile.count = count;
    lin.profileMax = hi;
    *maximum = hi;
    *minimum = lo;
}

namespace {

// The sharpened mean of 2 * half + 1 lines of `count` samples from Q10
// (x, y) in steps of u, the lines `bar` (Q10) apart, into the profile: see
// linear_sampleAlongBars. Each sample is sharpened against the two
// `sharpenSpan` (1..4) samples away. The largest value goes to *maximum
// and the profile's maximum, the smallest to *minimum. False when a line
// leaves the image.
bool meanAlongBars(LinearState &lin, const ImageView &img, int32_t x, int32_t y, UnitVector u,
                   int32_t count, int32_t barX, int32_t barY, int32_t half, int32_t sharpenSpan,
                   int32_t *maximum, int32_t *minimum) {
    for (int32_t j = -half; j <= half; ++j)
        if (!bilinearInside(img, x + j * barX, y + j * barY, u, count))
            return false;
    int32_t *out = lin.profile.samples;
    const intptr_t ld = img.lineDelta;
    const int32_t lines = 2 * half + 1;
    // The sum of the lines in the buffer first.
#ifdef KX_BAND_LANES
    if (count >= kLaneSamples && bandLanesFit(img, count)) {
        // Four samples at a time, each summed over the lines from the
        // first (-half) on.
        const uint8_t *image = img.pixels, *below = img.pixels + img.lineDelta;
        const __m128i ldLanes = _mm_set1_epi32(img.lineDelta);
        const __m128i nx = _mm_set1_epi32(barX), ny = _mm_set1_epi32(barY);
        bandBlocks(x - half * barX, y - half * barY, u.x, u.y, count, out,
                   [&](__m128i lx, __m128i ly) {
                       __m128i sum = bilinearLanes(image, below, lx, ly, ldLanes);
                       for (int32_t j = 1; j < lines; ++j) {
                           lx = _mm_add_epi32(lx, nx);
                           ly = _mm_add_epi32(ly, ny);
                           sum = _mm_add_epi32(sum, bilinearLanes(image, below, lx, ly, ldLanes));
                       }
                       return sum;
                   });
        linear_sharpenLineSums(lin, count, lines, sharpenSpan, maximum, minimum);
        return true;
    }
#endif
    for (int32_t i = 0; i < count; ++i)
        out[i] = 0;
    for (int32_t j = -half; j <= half; ++j) {
        int64_t px = int64_t{x} + j * barX, py = int64_t{y} + j * barY;
        for (int32_t i = 0; i < count; ++i, px += u.x, py += u.y)
            out[i] += fxmtbl01Wide(img.pixels, ld, px, py);
    }
    // Stronger sharpening lifts the noise with the ripple and reads fewer
    // rows.
    linear_sharpenLineSums(lin, count, lines, sharpenSpan, maximum, minimum);
    return true;
}

} // namespace

int32_t linear_sampleAlongBars(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                               int32_t barX, int32_t barY, int32_t half) {
    LinearState &lin = ctx->linear;
    bindProfile(lin);
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || half < 0 || half > 4)
        return 0;
    UnitVector u{0, 0};
    int32_t count = fxmtgt00(&u, x0, y0, x1, y1);
    if (lin.samplingStep == 2) {
        u.x *= 2;
        u.y *= 2;
        count = (count + 1) / 2;
    }
    if (count > kProfileSamples)
        return -3;
    if (count < 3)
        return 0;
    int32_t maximum = 0, minimum = 0;
    if (!meanAlongBars(lin, img, x0 * 1024, y0 * 1024, u, count, barX, barY, half, 1, &maximum,
                       &minimum))
        return 0;
    scaleDimProfile(lin);
    return count;
}

namespace {

// Both ends of a line round to pixels at least one pixel inside the image.
bool lineEndsInMargin(const ImageView &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    auto inMargin = [&](int32_t x, int32_t y) {
        int32_t px = fixRound(x), py = fixRound(y);
        return px >= 1 && px < img.width - 1 && py >= 1 && py < img.height - 1;
    };
    return inMargin(x0, y0) && inMargin(x1, y1);
}

// The samples sml1sb00 takes along the line from (x0, y0) to (x1, y1): the
// step goes to *u and the count is returned (0 or less for a zero-length
// line, -1 outside the margin, -3 too long).
int32_t lineSamples(const LinearState &lin, const ImageView &img, int32_t x0, int32_t y0,
                    int32_t x1, int32_t y1, UnitVector *u) {
    if (!lineEndsInMargin(img, x0, y0, x1, y1))
        return -1;
    int32_t count = fxmtgt01(u, x0, y0, x1, y1, 6) >> 4;
    if (lin.samplingStep == 0) {
        count *= 2;
        u->x /= 2;
        u->y /= 2;
    } else if (lin.samplingStep == 2) {
        u->x *= 2;
        u->y *= 2;
        count = (count + 1) / 2;
    }
    if (count > kProfileSamples)
        return -3;
    return count;
}

// Hands `visit` the `count` bilinear samples (each XORed with `flip`) from
// (x0, y0) in steps of u, the fast way where no sample needs its indices
// kept inside the image.
template <typename Visit>
inline void visitLineSamples(const ImageView &img, int32_t x0, int32_t y0, UnitVector u,
                             int32_t count, int32_t flip, Visit visit) {
    if (bilinearInside(img, x0, y0, u, count)) {
        const intptr_t ld = img.lineDelta;
        const int64_t stepX = u.x, stepY = u.y;
        int64_t px = x0, py = y0;
        for (int32_t i = count; i > 0; --i, px += stepX, py += stepY)
            visit(fxmtbl01Wide(img.pixels, ld, px, py) ^ flip);
    } else {
        int32_t x = x0, y = y0;
        for (int32_t i = 0; i < count; ++i, x += u.x, y += u.y)
            visit(bilinear(img, x, y) ^ flip);
    }
}

} // namespace

int32_t sml1sb00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t *maximum, int32_t *minimum) {
    LinearState &lin = ctx->linear;
    bindProfile(lin);
    ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;
    UnitVector u{0, 0};
    const int32_t count = lineSamples(lin, img, x0, y0, x1, y1, &u);
    if (count <= 0)
        return count;
    int32_t mx = 0, mn = 255;
    int32_t *out = lin.profile.samples;
    const int32_t flip = lin.polarity == -1 ? 255 : 0;
    if (!bilinearInside(img, x0, y0, u, count) ||
        !lineIntoLanes(img, x0, y0, u, count, flip, out, &mx, &mn)) {
        visitLineSamples(img, x0, y0, u, count, flip, [&](int32_t v) {
            *out++ = v;
            mx = std::max(mx, v);
            mn = std::min(mn, v);
        });
    }
    lin.profile.count = count;
    lin.profileMax = mx;
    *maximum = mx;
    *minimum = mn;
    return count;
}

int32_t linear_sampleFixAlongBars(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1,
                                  int32_t y1, int32_t barX, int32_t barY, int32_t half,
                                  int32_t *maximum, int32_t *minimum) {
    LinearState &lin = ctx->linear;
    bindProfile(lin);
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || half < 0 || half > 4)
        return -1;
    UnitVector u{0, 0};
    const int32_t count = lineSamples(lin, img, x0, y0, x1, y1, &u);
    if (count < 3)
        return count < 0 ? count : 0;
    // At half a pixel a sample the neighbours a pixel away sharpen.
    const int32_t span = lin.samplingStep == 0 ? 2 : 1;
    if (!meanAlongBars(lin, img, x0, y0, u, count, barX, barY, half, span, maximum, minimum))
        return -1;
    return count;
}

int32_t sampleLineSum(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int64_t *sum, LineSumStep *memo) {
    const LinearState &lin = ctx->linear;
    ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;
    UnitVector u{0, 0};
    int32_t count = 0;
    const int32_t dx = static_cast<int32_t>(static_cast<uint32_t>(x1) - static_cast<uint32_t>(x0));
    const int32_t dy = static_cast<int32_t>(static_cast<uint32_t>(y1) - static_cast<uint32_t>(y0));
    if (memo != nullptr && memo->known && memo->dx == dx && memo->dy == dy &&
        memo->samplingStep == lin.samplingStep) {
        if (!lineEndsInMargin(img, x0, y0, x1, y1))
            return -1;
        count = memo->count;
        u = UnitVector{memo->stepX, memo->stepY};
    } else {
        count = lineSamples(lin, img, x0, y0, x1, y1, &u);
        // A line outside the margin was not measured.
        if (memo != nullptr && count != -1)
            *memo = LineSumStep{true, dx, dy, lin.samplingStep, count, u.x, u.y};
    }
    if (count <= 0)
        return count;
    // Every sample lies in 0 .. 255, so turning the polarity of each
    // (v ^ 255 == 255 - v) turns the sum once at the end.
    int32_t total = 0;
    const bool inside = bilinearInside(img, x0, y0, u, count);
    if (inside && lineSumInLanes(img, x0, y0, u, count, &total)) {
        // The lanes summed every sample.
    } else if (inside) {
        // Inside the image the positions stay within 32 bits and no index
        // needs keeping inside it.
        const uint8_t *pixels = img.pixels;
        const intptr_t ld = img.lineDelta;
        const intptr_t stepX = u.x, stepY = u.y;
        intptr_t px = x0, py = y0;
        for (int32_t i = count; i > 0; --i, px += stepX, py += stepY) {
            const uint8_t *q = pixels + (py >> 10) * ld + (px >> 10);
            const int32_t fx = static_cast<int32_t>(px & 1023);
            const int32_t fy = static_cast<int32_t>(py & 1023);
            const int32_t top = q[0] * 1024 + fx * (q[1] - q[0]);
            const int32_t bottom = q[ld] * 1024 + fx * (q[ld + 1] - q[ld]);
            total += (top * 1024 + fy * (bottom - top)) >> 20;
        }
    } else {
        int32_t x = x0, y = y0;
        for (int32_t i = 0; i < count; ++i, x += u.x, y += u.y)
            total += bilinear(img, x, y);
    }
    if (lin.polarity == -1)
        total = 255 * count - total;
    *sum += total;
    return count;
}

int32_t getIntensity(const DecoderContext *ctx, int32_t position) {
    const int32_t *s = ctx->linear.profile.samples;
    if (position <= 0)
        return s[0];
    int32_t i = position / 10, r = position % 10;
    if (i >= kProfileSamples - 1)
        return s[kProfileSamples - 1];
    if (r == 0)
        return s[i];
    return s[i] + r * (s[i + 1] - s[i]) / 10;
}

int32_t sml1cm00(const int32_t *values, int32_t i, int32_t n) {
    if (i < 0 || i >= n)
        return 10 * i;
    if (i + 1 < n && values[i + 1] == values[i]) {
        int32_t len = 2;
        while (i + len < n && values[i + len] == values[i])
            ++len;
        return 10 * i + 5 * (len - 1);
    }
    if (i < 1 || i + 1 >= n)
        return 10 * i;
    int32_t den = 2 * values[i] - values[i - 1] - values[i + 1];
    if (den == 0)
        return 10 * i;
    return 10 * i + 5 * (values[i + 1] - values[i - 1]) / den;
}

void sml1cm01(DecoderContext *ctx, const int32_t *edges) {
    int32_t s = ctx->linear.locatorId;
    int32_t g = 0;
    switch (s) {
    case 1:
    case 14:
    case 15:
    case 16:
        g = 4;
        break;
    case 5:
    case 6:
        g = 3;
        break;
    case 8:
    case 12:
        g = 6;
        break;
    case 17:
        g = 2;
        break;
    default:
        break;
    }
    int32_t n = (s >= 0 && s < 18) ? linearCharElements[s] : 0;
    ctx->linear.startPatternWidth = edges[g] - edges[0];
    ctx->linear.firstCharWidth = edges[g + n] - edges[g];
}

void sml1es00(int32_t *a, int32_t *b, int32_t width, int32_t height) {
    for (int32_t *p : {a, b}) {
        if (p[0] < 2)
            p[0] = 2;
        if (p[0] > width - 3)
            p[0] = width - 3;
        if (p[1] < 2)
            p[1] = 2;
        if (p[1] > height - 3)
            p[1] = height - 3;
    }
}

void sml1gt01(int32_t *minimum, int32_t *maximum, const int32_t *values, int32_t n) {
    if (n < 1) {
        *minimum = *maximum = 0;
        return;
    }
    int32_t lo = values[0], hi = values[0];
    for (int32_t i = 1; i < n; ++i) {
        if (values[i] < lo)
            lo = values[i];
        if (values[i] > hi)
            hi = values[i];
    }
    *minimum = lo;
    *maximum = hi;
}
