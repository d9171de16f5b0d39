// The direction across the bars of a region from the grey gradients around
// it: over a window, the sums of the squared gradient components give the
// orientation that most gradient energy shares. Bars' edges and the ends
// of the bars lie square to each other, so the ends (the rows of a stacked
// symbol are only a few modules tall) add energy across the main direction
// without turning it, while a bar line a few pixels long, or two points
// measured on different rows, give the direction several degrees off.
#include "frame/fixmath.h"
#include "frame/work_image.h"
#include "linear/region.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

namespace {

// Least share (per cent) of the larger eigenvalue over the smaller one's
// surplus: texture and noise spread the energy over every direction.
constexpr int64_t kLeastCoherencePercent = 20;
// Largest half side of the window, pixels.
constexpr int32_t kLargestHalfSide = 64;
// Beyond this half side every other row and column serves.
constexpr int32_t kFullDensityHalfSide = 24;

#if defined(__SSE2__) && defined(__x86_64__)
// The window's rows in 16-bit lanes: each gradient component stays within
// 16 bits (|3-10-3| at most 16 * 255 = 4080, the 2 x 2 differences 510) as
// the scalar loops' int16_t / int32_t values, pmaddwd adds the products of
// two neighbouring columns in 32 bits, and the lanes' 32-bit sums wrap as
// the row's single sum would: the row's total fits in 32 bits (see below),
// so its lanes added give the scalar loop's sum exactly.
#define KX_MOMENT_LANES 1

struct MomentLanes {
    __m128i xx, yy, xy;
};

inline void addProducts(MomentLanes *m, __m128i gx, __m128i gy) {
    m->xx = _mm_add_epi32(m->xx, _mm_madd_epi16(gx, gx));
    m->yy = _mm_add_epi32(m->yy, _mm_madd_epi16(gy, gy));
    m->xy = _mm_add_epi32(m->xy, _mm_madd_epi16(gx, gy));
}

// The 3-10-3 components of eight columns from the rows' pixels left of,
// at and right of each column (16-bit lanes); `keep` zeroes the lanes of
// columns outside the window or already summed.
inline void addKernelProducts(MomentLanes *m, __m128i keep, __m128i ul, __m128i uc, __m128i ur,
                              __m128i ml, __m128i mr, __m128i dl, __m128i dc, __m128i dr) {
    const __m128i three = _mm_set1_epi16(3), ten = _mm_set1_epi16(10);
    const __m128i gx = _mm_add_epi16(
        _mm_mullo_epi16(_mm_add_epi16(_mm_sub_epi16(ur, ul), _mm_sub_epi16(dr, dl)), three),
        _mm_mullo_epi16(_mm_sub_epi16(mr, ml), ten));
    const __m128i gy = _mm_add_epi16(
        _mm_mullo_epi16(_mm_add_epi16(_mm_sub_epi16(dl, ul), _mm_sub_epi16(dr, ur)), three),
        _mm_mullo_epi16(_mm_sub_epi16(dc, uc), ten));
    addProducts(m, _mm_and_si128(gx, keep), _mm_and_si128(gy, keep));
}

inline __m128i load16(const uint8_t *p) {
    return _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
}

inline int32_t laneTotal(__m128i v) {
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(1, 0, 3, 2)));
    v = _mm_add_epi32(v, _mm_shuffle_epi32(v, _MM_SHUFFLE(2, 3, 0, 1)));
    return _mm_cvtsi128_si32(v);
}

// How a row's columns go through the blocks: a block starting at column b
// reads columns b - 1 to b + 16 of each row (b to b + 16 for the 2 x 2
// differences) and takes the columns b to b + 15 (every other one at
// stride 2). Whole blocks run from the window's first column while they
// stay inside it; the columns left then go through one more block, with
// the lanes outside them zeroed, placed at those columns when its reads end
// inside the image's row, else ending at the window's end when its reads
// begin inside the row. The scalar loop takes the rest: a remainder of one
// or two columns (cheaper there than a block), the window's last column
// where a block ending at the window's end stops one short of it at
// stride 2, and every column left where neither placement fits (an image
// under 18 columns).
struct BlockPlan {
    int32_t wholeEnd; // whole blocks start below this column
    int32_t last;     // start of the masked block, -1 none
    int32_t scalarX;  // first column left to the scalar loop
    __m128i keepLo;   // lanes of the masked block kept (columns b..b+7,
    __m128i keepHi;   // b+8..b+15; at stride 2 keepLo holds b, b+2, ..)
};

constexpr int32_t kLeastBlockColumns = 2;

// `first`..`end` the columns taken (every `stride`-th from `first`).
BlockPlan planBlocks(int32_t first, int32_t end, int32_t stride, int32_t imageWidth) {
    BlockPlan plan{};
    int32_t x = first;
    while (x + 15 <= end)
        x += 16;
    plan.wholeEnd = x;
    plan.last = -1;
    plan.scalarX = x;
    // One or two columns cost the scalar loop less than a block.
    if (x > end || (end - x) / stride + 1 <= kLeastBlockColumns)
        return plan;
    int32_t start;
    if (x + 16 <= imageWidth - 1) {
        start = x;
    } else {
        // Back by whole strides, so that the lanes fall on the window's
        // columns, until the block's columns end by `end`.
        start = x;
        while (start + 15 > end)
            start -= stride;
        if (start - 1 < 0)
            return plan;
    }
    alignas(16) int16_t keep[16];
    for (int32_t k = 0; k < 16; ++k) {
        const int32_t column = stride == 2 ? (k < 8 ? start + 2 * k : -1) : start + k;
        keep[k] = column >= x && column <= end ? int16_t{-1} : int16_t{0};
    }
    plan.keepLo = _mm_load_si128(reinterpret_cast<const __m128i *>(keep));
    plan.keepHi = _mm_load_si128(reinterpret_cast<const __m128i *>(keep + 8));
    plan.last = start;
    // The scalar loop goes on after the block's last column.
    plan.scalarX = start + 16;
    return plan;
}

template <int32_t Stride>
inline void kernelBlock(MomentLanes *m, const uint8_t *up, const uint8_t *mid, const uint8_t *down,
                        int32_t x, __m128i keepLo, __m128i keepHi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i ul = load16(up + x - 1), uc = load16(up + x), ur = load16(up + x + 1);
    const __m128i ml = load16(mid + x - 1), mr = load16(mid + x + 1);
    const __m128i dl = load16(down + x - 1), dc = load16(down + x), dr = load16(down + x + 1);
    if constexpr (Stride == 1) {
        addKernelProducts(m, keepLo, _mm_unpacklo_epi8(ul, zero), _mm_unpacklo_epi8(uc, zero),
                          _mm_unpacklo_epi8(ur, zero), _mm_unpacklo_epi8(ml, zero),
                          _mm_unpacklo_epi8(mr, zero), _mm_unpacklo_epi8(dl, zero),
                          _mm_unpacklo_epi8(dc, zero), _mm_unpacklo_epi8(dr, zero));
        addKernelProducts(m, keepHi, _mm_unpackhi_epi8(ul, zero), _mm_unpackhi_epi8(uc, zero),
                          _mm_unpackhi_epi8(ur, zero), _mm_unpackhi_epi8(ml, zero),
                          _mm_unpackhi_epi8(mr, zero), _mm_unpackhi_epi8(dl, zero),
                          _mm_unpackhi_epi8(dc, zero), _mm_unpackhi_epi8(dr, zero));
    } else {
        // Every other byte from the first: the columns x, x + 2, ...
        const __m128i even = _mm_set1_epi16(0xff);
        (void)keepHi;
        addKernelProducts(m, keepLo, _mm_and_si128(ul, even), _mm_and_si128(uc, even),
                          _mm_and_si128(ur, even), _mm_and_si128(ml, even), _mm_and_si128(mr, even),
                          _mm_and_si128(dl, even), _mm_and_si128(dc, even),
                          _mm_and_si128(dr, even));
    }
}

// One row's sums over the plan's blocks.
template <int32_t Stride>
void kernelRowLanes(const BlockPlan &plan, const uint8_t *up, const uint8_t *mid,
                    const uint8_t *down, int32_t x0, int32_t *rxx, int32_t *ryy, int32_t *rxy) {
    const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi32(-1);
    MomentLanes m{zero, zero, zero};
    for (int32_t x = x0; x < plan.wholeEnd; x += 16)
        kernelBlock<Stride>(&m, up, mid, down, x, all, all);
    if (plan.last >= 0)
        kernelBlock<Stride>(&m, up, mid, down, plan.last, plan.keepLo, plan.keepHi);
    *rxx = laneTotal(m.xx);
    *ryy = laneTotal(m.yy);
    *rxy = laneTotal(m.xy);
}

inline void neighbourBlock(MomentLanes *m, const uint8_t *row, const uint8_t *next, int32_t x,
                           __m128i keepLo, __m128i keepHi) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i r0 = load16(row + x), r1 = load16(row + x + 1);
    const __m128i n0 = load16(next + x), n1 = load16(next + x + 1);
    const __m128i rl = _mm_unpacklo_epi8(r0, zero), rr = _mm_unpacklo_epi8(r1, zero);
    const __m128i nl = _mm_unpacklo_epi8(n0, zero), nr = _mm_unpacklo_epi8(n1, zero);
    addProducts(m,
                _mm_and_si128(_mm_add_epi16(_mm_sub_epi16(rr, rl), _mm_sub_epi16(nr, nl)), keepLo),
                _mm_and_si128(_mm_add_epi16(_mm_sub_epi16(nl, rl), _mm_sub_epi16(nr, rr)), keepLo));
    const __m128i hl = _mm_unpackhi_epi8(r0, zero), hr = _mm_unpackhi_epi8(r1, zero);
    const __m128i gl = _mm_unpackhi_epi8(n0, zero), gr = _mm_unpackhi_epi8(n1, zero);
    addProducts(m,
                _mm_and_si128(_mm_add_epi16(_mm_sub_epi16(hr, hl), _mm_sub_epi16(gr, gl)), keepHi),
                _mm_and_si128(_mm_add_epi16(_mm_sub_epi16(gl, hl), _mm_sub_epi16(gr, hr)), keepHi));
}

void neighbourRowLanes(const BlockPlan &plan, const uint8_t *row, const uint8_t *next, int32_t x0,
                       int32_t *rxx, int32_t *ryy, int32_t *rxy) {
    const __m128i zero = _mm_setzero_si128(), all = _mm_set1_epi32(-1);
    MomentLanes m{zero, zero, zero};
    for (int32_t x = x0; x < plan.wholeEnd; x += 16)
        neighbourBlock(&m, row, next, x, all, all);
    if (plan.last >= 0)
        neighbourBlock(&m, row, next, plan.last, plan.keepLo, plan.keepHi);
    *rxx = laneTotal(m.xx);
    *ryy = laneTotal(m.yy);
    *rxy = laneTotal(m.xy);
}
#endif

// The sums of the squared gradient components over the window, every
// `Stride`-th row and column. 3-10-3 derivative kernels: close to the same
// response at every angle. A component stays within 16 bits and a row's
// products within 32 (at most 65 columns of 4080 squared), so each row is
// summed in 32 bits before it joins the 64-bit totals.
template <int32_t Stride>
void gradientMoments(const uint8_t *pixels, int32_t lineDelta, int32_t imageWidth, int32_t x0,
                     int32_t y0, int32_t x1, int32_t y1, int64_t *sxx, int64_t *syy, int64_t *sxy) {
    static_assert((2 * kLargestHalfSide / Stride + 1) * int64_t{4080 * 4080} < (int64_t{1} << 31),
                  "a row's sums fit in 32 bits");
#ifdef KX_MOMENT_LANES
    const BlockPlan plan = planBlocks(x0, x1, Stride, imageWidth);
#else
    (void)imageWidth;
#endif
    for (int32_t y = y0; y <= y1; y += Stride) {
        const uint8_t *up = pixels + static_cast<intptr_t>(y - 1) * lineDelta;
        const uint8_t *mid = up + lineDelta;
        const uint8_t *down = mid + lineDelta;
        int32_t rxx = 0, ryy = 0, rxy = 0;
        int32_t x = x0;
#ifdef KX_MOMENT_LANES
        kernelRowLanes<Stride>(plan, up, mid, down, x0, &rxx, &ryy, &rxy);
        x = plan.scalarX;
#endif
        for (; x <= x1; x += Stride) {
            const int16_t gx =
                static_cast<int16_t>(3 * (up[x + 1] - up[x - 1] + down[x + 1] - down[x - 1]) +
                                     10 * (mid[x + 1] - mid[x - 1]));
            const int16_t gy = static_cast<int16_t>(
                3 * (down[x - 1] - up[x - 1] + down[x + 1] - up[x + 1]) + 10 * (down[x] - up[x]));
            rxx += int32_t{gx} * gx;
            ryy += int32_t{gy} * gy;
            rxy += int32_t{gx} * gy;
        }
        *sxx += rxx;
        *syy += ryy;
        *sxy += rxy;
    }
}

// The same sums from 2 x 2 differences centred between four pixels: a bar
// a pixel wide beside a gap a pixel wide shows its full contrast here, while
// the kernels above span two pixels and see alternate bars cancel.
void neighbourMoments(const uint8_t *pixels, int32_t lineDelta, int32_t imageWidth, int32_t x0,
                      int32_t y0, int32_t x1, int32_t y1, int64_t *sxx, int64_t *syy,
                      int64_t *sxy) {
#ifdef KX_MOMENT_LANES
    const BlockPlan plan = planBlocks(x0, x1 - 1, 1, imageWidth);
#else
    (void)imageWidth;
#endif
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t *row = pixels + static_cast<intptr_t>(y) * lineDelta;
        const uint8_t *next = row + lineDelta;
        int32_t rxx = 0, ryy = 0, rxy = 0;
        int32_t x = x0;
#ifdef KX_MOMENT_LANES
        neighbourRowLanes(plan, row, next, x0, &rxx, &ryy, &rxy);
        x = plan.scalarX;
#endif
        for (; x < x1; ++x) {
            const int32_t gx = row[x + 1] - row[x] + next[x + 1] - next[x];
            const int32_t gy = next[x] - row[x] + next[x + 1] - row[x + 1];
            rxx += gx * gx;
            ryy += gy * gy;
            rxy += gx * gy;
        }
        *sxx += rxx;
        *syy += ryy;
        *sxy += rxy;
    }
}

} // namespace

void region_gradientSums(const uint8_t *pixels, int32_t lineDelta, int32_t imageWidth, int32_t x0,
                         int32_t y0, int32_t x1, int32_t y1, int32_t stride, int64_t sums[3]) {
    sums[0] = sums[1] = sums[2] = 0;
    if (stride == 0)
        neighbourMoments(pixels, lineDelta, imageWidth, x0, y0, x1, y1, &sums[0], &sums[1],
                         &sums[2]);
    else if (stride == 2)
        gradientMoments<2>(pixels, lineDelta, imageWidth, x0, y0, x1, y1, &sums[0], &sums[1],
                           &sums[2]);
    else
        gradientMoments<1>(pixels, lineDelta, imageWidth, x0, y0, x1, y1, &sums[0], &sums[1],
                           &sums[2]);
}

bool region_barsDirection(DecoderContext *ctx, const int32_t centre[2], int32_t halfSide,
                          UnitVector *across, bool pixelPitch) {
    if (ctx == nullptr || across == nullptr)
        return false;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return false;
    if (halfSide > kLargestHalfSide)
        halfSide = kLargestHalfSide;
    const int32_t x0 = centre[0] - halfSide < 1 ? 1 : centre[0] - halfSide;
    const int32_t y0 = centre[1] - halfSide < 1 ? 1 : centre[1] - halfSide;
    const int32_t x1 = centre[0] + halfSide > img.width - 2 ? img.width - 2 : centre[0] + halfSide;
    const int32_t y1 =
        centre[1] + halfSide > img.height - 2 ? img.height - 2 : centre[1] + halfSide;
    if (x1 - x0 < 4 || y1 - y0 < 4)
        return false;
    int64_t sums[3];
    region_gradientSums(img.pixels, img.lineDelta, img.width, x0, y0, x1, y1,
                        pixelPitch ? 0 : (halfSide > kFullDensityHalfSide ? 2 : 1), sums);
    int64_t sxx = sums[0], syy = sums[1], sxy = sums[2];
    // Scaled down so that the products below stay within 64 bits.
    while (sxx > (int64_t{1} << 30) || syy > (int64_t{1} << 30) || sxy > (int64_t{1} << 30) ||
           sxy < -(int64_t{1} << 30)) {
        sxx >>= 1;
        syy >>= 1;
        sxy /= 2;
    }
    const int64_t half = (sxx - syy) / 2;
    const int64_t root =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(half * half + sxy * sxy)));
    const int64_t sum = sxx + syy;
    if (sum <= 0 || root * 200 < sum * kLeastCoherencePercent)
        return false;
    // The eigenvector of the larger eigenvalue (sum / 2 + root), from the
    // row with the larger entries.
    int64_t vx, vy;
    if (half >= 0) {
        vx = half + root;
        vy = sxy;
    } else {
        vx = sxy;
        vy = root - half;
    }
    const int64_t length = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(vx * vx + vy * vy)));
    if (length == 0)
        return false;
    UnitVector u{static_cast<int32_t>(vx * 1024 / length),
                 static_cast<int32_t>(vy * 1024 / length)};
    if (int64_t{u.x} * across->x + int64_t{u.y} * across->y < 0)
        u = UnitVector{-u.x, -u.y};
    *across = u;
    return true;
}
