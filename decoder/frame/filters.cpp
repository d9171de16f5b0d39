// Image filters.
#include "frame/filters.h"

#include <cstring>

namespace {

// Sums of a 3x3 window whose top-left pixel is p.
struct Window {
    int32_t centre, cross, corners;
};

inline Window windowAt(const uint8_t *p, intptr_t d) {
    return Window{p[d + 1], p[1] + p[d] + p[d + 2] + p[2 * d + 1],
                  p[0] + p[2] + p[2 * d] + p[2 * d + 2]};
}

inline uint8_t clampByte(int32_t v) {
    return static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
}

// Moves the results of an in-place 3x3 filter, written at offset `at` (0:
// each window's top-left pixel, 2: its bottom-right one), onto the window
// centres, each row in the order that reads every result before it is
// overwritten; the edge rows and columns then repeat their neighbours.
void moveToCentres(uint8_t *image, int32_t width, int32_t height, intptr_t lineDelta, int32_t at) {
    const size_t inner = static_cast<size_t>(width - 2);
    if (at == 0) {
        for (int32_t y = height - 3; y >= 0; --y) {
            uint8_t *row = image + y * lineDelta;
            std::memmove(row + lineDelta + 1, row, inner);
        }
    } else {
        for (int32_t y = 1; y <= height - 2; ++y) {
            uint8_t *row = image + y * lineDelta;
            std::memmove(row + 1, row + lineDelta + 2, inner);
        }
    }
    for (int32_t y = 1; y <= height - 2; ++y) {
        uint8_t *row = image + y * lineDelta;
        row[0] = row[1];
        row[width - 1] = row[width - 2];
    }
    std::memcpy(image, image + lineDelta, static_cast<size_t>(width));
    std::memcpy(image + (height - 1) * lineDelta, image + (height - 2) * lineDelta,
                static_cast<size_t>(width));
}

} // namespace

void perclp00(uint8_t *image, int32_t width, int32_t height, int32_t lineDelta, int32_t mode) {
    if (width < 3 || height < 3)
        return;
    // First each window's mean goes to the window's top-left pixel: that
    // window is the last to read the pixel, so writing there at once never
    // disturbs a later window.
    for (int32_t y = 0; y <= height - 3; ++y) {
        uint8_t *row = image + static_cast<intptr_t>(y) * lineDelta;
        for (int32_t x = 0; x <= width - 3; ++x) {
            const Window w = windowAt(row + x, lineDelta);
            int32_t v;
            if (mode == 1)
                v = (w.centre + w.cross + ((w.corners * 3) >> 2) + 4) >> 3;
            else
                v = (w.centre + w.cross + w.corners) / 9;
            row[x] = static_cast<uint8_t>(v);
        }
    }
    // Then the means move onto the window centres; edge pixels take the
    // mean of their nearest window, so the image is not shifted.
    moveToCentres(image, width, height, lineDelta, 0);
}

void perchp00(uint8_t *image, int32_t width, int32_t height, int32_t lineDelta) {
    if (width < 3 || height < 3)
        return;
    // Backwards, each window's result goes to its bottom-right pixel (the
    // last window to read it), then onto the window centre. A row's results
    // are made a block at a time in a buffer, from the right: a block's
    // windows read nothing right of it, so the blocks already written
    // never reach them.
    constexpr int32_t kBlock = 256;
    const intptr_t d = lineDelta;
    for (int32_t y = height - 1; y >= 2; --y) {
        uint8_t *row = image + static_cast<intptr_t>(y) * d;
        const uint8_t *top = row - 2 * d, *mid = row - d;
        for (int32_t end = width; end > 2; end -= kBlock) {
            const int32_t begin = end - kBlock > 2 ? end - kBlock : 2;
            uint8_t out[kBlock];
            for (int32_t x = begin; x < end; ++x) {
                const int32_t sum = top[x - 2] + top[x - 1] + top[x] + mid[x - 2] + mid[x] +
                                    row[x - 2] + row[x - 1] + row[x];
                out[x - begin] = clampByte(9 * mid[x - 1] - sum);
            }
            std::memcpy(row + begin, out, static_cast<size_t>(end - begin));
        }
    }
    moveToCentres(image, width, height, lineDelta, 2);
}

void filters_binomialRow(uint8_t *out, const uint8_t *top, intptr_t stride, int32_t count) {
    // The kernel is the column sums (1 2 1) summed along the row (1 2 1):
    // each block's column sums first (two past the block), then the block.
    // A block reads nothing left of its own results, so `out` may be `top`.
    constexpr int32_t kBlock = 256;
    uint16_t column[kBlock + 2];
    for (int32_t base = 0; base < count; base += kBlock) {
        const int32_t n = count - base < kBlock ? count - base : kBlock;
        const uint8_t *a = top + base, *b = a + stride, *c = b + stride;
        for (int32_t x = 0; x < n + 2; ++x)
            column[x] = static_cast<uint16_t>(a[x] + 2 * b[x] + c[x]);
        for (int32_t x = 0; x < n; ++x)
            out[base + x] =
                static_cast<uint8_t>((column[x] + 2 * column[x + 1] + column[x + 2]) >> 4);
    }
}

void filters_crossRow(uint8_t *out, const uint8_t *top, intptr_t stride, int32_t count) {
    for (int32_t x = 0; x < count; ++x) {
        const Window w = windowAt(top + x, stride);
        out[x] = static_cast<uint8_t>((4 * w.centre + w.cross) >> 3);
    }
}

namespace {

// A 3 x 3 filter's rows in place, each result on its window's top-left
// pixel, then onto the window centres.
template <void (*Row)(uint8_t *, const uint8_t *, intptr_t, int32_t)>
void blurInPlace(uint8_t *image, int32_t width, int32_t height) {
    for (int32_t y = 0; y <= height - 3; ++y) {
        uint8_t *row = image + static_cast<intptr_t>(y) * width;
        Row(row, row, width, width - 2);
    }
    moveToCentres(image, width, height, width, 0);
}

} // namespace

void percbg00(uint8_t *image, int32_t width, int32_t height) {
    if (width < 3 || height < 3)
        return;
    blurInPlace<filters_binomialRow>(image, width, height);
}

void percbd00(uint8_t *image, int32_t width, int32_t height) {
    if (width <= 2 || height < 3)
        return;
    blurInPlace<filters_crossRow>(image, width, height);
}

int32_t getMin(int32_t a, int32_t b, int32_t c) {
    int32_t m = a < b ? a : b;
    return m < c ? m : c;
}

int32_t getMax(int32_t a, int32_t b, int32_t c) {
    int32_t m = a > b ? a : b;
    return m > c ? m : c;
}

int32_t percmp00(uint8_t *image, uint8_t *rows, int32_t width, int32_t height, int32_t lineDelta,
                 int32_t mode) {
    if (width > kMinMaxMaxWidth)
        return -1;
    if (width < 3 || height < 3)
        return 0;
    const bool minimum = mode == 2;
    uint8_t *slot[3] = {rows, rows + width, rows + 2 * width};
    std::memcpy(slot[0], image, static_cast<size_t>(width));
    std::memcpy(slot[1], image + lineDelta, static_cast<size_t>(width));
    for (int32_t y = 1; y <= height - 2; ++y) {
        // Row y + 1 is copied before row y is written.
        std::memcpy(slot[2], image + static_cast<intptr_t>(y + 1) * lineDelta,
                    static_cast<size_t>(width));
        uint8_t *out = image + static_cast<intptr_t>(y) * lineDelta;
        auto column = [&](int32_t x) {
            return minimum ? getMin(slot[0][x], slot[1][x], slot[2][x])
                           : getMax(slot[0][x], slot[1][x], slot[2][x]);
        };
        int32_t left = column(0), mid = column(1);
        for (int32_t x = 1; x <= width - 2; ++x) {
            const int32_t right = column(x + 1);
            out[x] =
                static_cast<uint8_t>(minimum ? getMin(left, mid, right) : getMax(left, mid, right));
            left = mid;
            mid = right;
        }
        uint8_t *t = slot[0];
        slot[0] = slot[1];
        slot[1] = slot[2];
        slot[2] = t;
    }
    return 0;
}

void meanFilterBordered(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    const size_t w = static_cast<size_t>(width);
    if (dst != src) {
        std::memcpy(dst, src, w);
        if (height > 1)
            std::memcpy(dst + (height - 1) * w, src + (height - 1) * w, w);
    }
    // In place, the row above has already been smoothed; within the row each
    // result is written one pixel late so the next window still reads the
    // original left neighbour.
    for (int32_t y = 1; y <= height - 2; ++y) {
        const uint8_t *above = (dst == src ? dst : src) + (y - 1) * w;
        const uint8_t *cur = src + y * w;
        const uint8_t *below = src + (y + 1) * w;
        uint8_t *out = dst + y * w;
        if (dst != src) {
            above = src + (y - 1) * w;
            out[0] = cur[0];
            out[width - 1] = cur[width - 1];
        }
        int32_t pending = -1;
        for (int32_t x = 1; x <= width - 2; ++x) {
            const int32_t sum = above[x - 1] + above[x] + above[x + 1] + cur[x - 1] + cur[x] +
                                cur[x + 1] + below[x - 1] + below[x] + below[x + 1];
            if (pending >= 0)
                out[x - 1] = static_cast<uint8_t>(pending);
            pending = sum / 9;
        }
        if (pending >= 0)
            out[width - 2] = static_cast<uint8_t>(pending);
    }
}

namespace {

// One mode of the 16-bit sharpening over rows of `width` windows.
template <int32_t Mode>
void sharpenRows(int16_t *dst, const uint8_t *src, intptr_t lineDelta, int32_t width,
                 int32_t height) {
    for (int32_t j = 0; j < height; ++j) {
        const uint8_t *top = src + j * lineDelta, *mid = top + lineDelta, *low = mid + lineDelta;
        int16_t *out = dst + static_cast<intptr_t>(j) * width;
        for (int32_t i = 0; i < width; ++i) {
            const int32_t m = mid[i + 1];
            const int32_t cross = top[i + 1] + mid[i] + mid[i + 2] + low[i + 1];
            int32_t v;
            if constexpr (Mode == 0) {
                v = 9 * m - 2 * cross;
            } else if constexpr (Mode == 1) {
                const int32_t corners = top[i] + top[i + 2] + low[i] + low[i + 2];
                v = 3 * m + (cross >> 1) - corners;
            } else if constexpr (Mode == 3) {
                v = m + (((4 * m - cross) * 3) >> 2);
            } else if constexpr (Mode == 4) {
                v = 5 * m - cross;
            } else {
                v = m + (((4 * m - cross) * 3) >> 1);
            }
            out[i] = static_cast<int16_t>(v);
        }
    }
}

} // namespace

int32_t perchp01(int16_t *dst, const uint8_t *src, int32_t lineDelta, int32_t x0, int32_t y0,
                 int32_t width, int32_t height, int32_t mode) {
    const uint8_t *from = src + static_cast<intptr_t>(y0) * lineDelta + x0;
    switch (mode) {
    case 0:
        sharpenRows<0>(dst, from, lineDelta, width, height);
        return 0;
    case 1:
        sharpenRows<1>(dst, from, lineDelta, width, height);
        return 0;
    case 3:
        sharpenRows<3>(dst, from, lineDelta, width, height);
        return 0;
    case 4:
        sharpenRows<4>(dst, from, lineDelta, width, height);
        return 0;
    case 6:
        sharpenRows<6>(dst, from, lineDelta, width, height);
        return 0;
    default:
        return -1;
    }
}

// The sums stay within 16 bits for inputs within +-2047 (the sharpening's
// results are), so they are summed in 16 bits: eight pixels a step where
// the compiler vectorises the loop.
void filters_crossRow16(uint8_t *out, const int16_t *top, intptr_t stride, int32_t count) {
    for (int32_t i = 0; i < count; ++i) {
        const int16_t *p = top + i;
        const auto s = static_cast<int16_t>(4 * p[stride + 1] + p[1] + p[stride] + p[stride + 2] +
                                            p[2 * stride + 1]);
        const auto v = static_cast<int16_t>(s >> 3);
        out[i] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void filters_halfRow16(uint8_t *out, const int16_t *top, intptr_t stride, int32_t count) {
    for (int32_t k = 0; k < count; ++k) {
        const int16_t *p = top + 2 * k;
        const auto s = static_cast<int16_t>(
            p[0] + p[2] + p[2 * stride] + p[2 * stride + 2] +
            2 * (p[1] + p[stride] + p[stride + 2] + p[2 * stride + 1]) + 4 * p[stride + 1]);
        const auto v = static_cast<int16_t>(s >> 4);
        out[k] = static_cast<uint8_t>(v < 0 ? 0 : (v > 255 ? 255 : v));
    }
}

void percbsl0(uint8_t *dst, const int16_t *src, int32_t width, int32_t height, int32_t mode) {
    const intptr_t d = width + 2;
    for (int32_t j = 0; j < height; ++j) {
        if (mode == 1) {
            filters_crossRow16(dst + static_cast<intptr_t>(j) * width, src + j * d, d, width);
            continue;
        }
        for (int32_t i = 0; i < width; ++i) {
            const int16_t *p = src + j * d + i;
            const int32_t m = p[d + 1];
            const int32_t cross = p[1] + p[d] + p[d + 2] + p[2 * d + 1];
            const int32_t corners = p[0] + p[2] + p[2 * d] + p[2 * d + 2];
            const int32_t s = 20 * m + 15 * cross + 12 * corners;
            dst[static_cast<intptr_t>(j) * width + i] =
                s < 0 ? 0 : (s < 32768 ? static_cast<uint8_t>(s >> 7) : 255);
        }
    }
}
