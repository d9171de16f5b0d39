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

namespace {

// Least share (per cent) of the larger eigenvalue over the smaller one's
// surplus: texture and noise spread the energy over every direction.
constexpr int64_t kLeastCoherencePercent = 20;
// Largest half side of the window, pixels.
constexpr int32_t kLargestHalfSide = 64;
// Beyond this half side every other row and column serves.
constexpr int32_t kFullDensityHalfSide = 24;

// The sums of the squared gradient components over the window, every
// `Stride`-th row and column. 3-10-3 derivative kernels: close to the same
// response at every angle. A component stays within 16 bits and a row's
// products within 32 (at most 65 columns of 4080 squared), so each row is
// summed in 32 bits before it joins the 64-bit totals.
template <int32_t Stride>
void gradientMoments(const ImageView &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int64_t *sxx, int64_t *syy, int64_t *sxy) {
    static_assert((2 * kLargestHalfSide / Stride + 1) * int64_t{4080 * 4080} < (int64_t{1} << 31),
                  "a row's sums fit in 32 bits");
    for (int32_t y = y0; y <= y1; y += Stride) {
        const uint8_t *up = img.pixels + static_cast<intptr_t>(y - 1) * img.lineDelta;
        const uint8_t *mid = up + img.lineDelta;
        const uint8_t *down = mid + img.lineDelta;
        int32_t rxx = 0, ryy = 0, rxy = 0;
        for (int32_t x = x0; x <= x1; x += Stride) {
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
void neighbourMoments(const ImageView &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                      int64_t *sxx, int64_t *syy, int64_t *sxy) {
    for (int32_t y = y0; y < y1; ++y) {
        const uint8_t *row = img.pixels + static_cast<intptr_t>(y) * img.lineDelta;
        const uint8_t *next = row + img.lineDelta;
        int32_t rxx = 0, ryy = 0, rxy = 0;
        for (int32_t x = x0; x < x1; ++x) {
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
    int64_t sxx = 0, syy = 0, sxy = 0;
    if (pixelPitch)
        neighbourMoments(img, x0, y0, x1, y1, &sxx, &syy, &sxy);
    else if (halfSide > kFullDensityHalfSide)
        gradientMoments<2>(img, x0, y0, x1, y1, &sxx, &syy, &sxy);
    else
        gradientMoments<1>(img, x0, y0, x1, y1, &sxx, &syy, &sxy);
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
