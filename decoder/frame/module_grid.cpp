// Module-grid helpers of the matrix-code decoders.
#include "frame/module_grid.h"

#include <cstdint>
#include <cstring>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/work_image.h"

namespace {

constexpr int32_t kLevels = 256;
// Largest block of uilbbh00 (Grid Matrix passes 6 x 6).
constexpr int32_t kMaxBlockBytes = 1024;

// Levels outside the histogram count as 0, so the windows below can run over either end unchecked.
int32_t level(const int32_t *h, int32_t x) {
    return (x >= 0 && x < kLevels) ? h[x] : 0;
}

// Five-level window around x.
int32_t window5(const int32_t *h, int32_t x) {
    return level(h, x - 2) + level(h, x - 1) + level(h, x) + level(h, x + 1) + level(h, x + 2);
}

// Window weighted towards the level above x.
int32_t windowUp(const int32_t *h, int32_t x) {
    return level(h, x - 2) + level(h, x - 1) + level(h, x) + 2 * level(h, x + 1);
}

int32_t triple(const int32_t *h, int32_t x) {
    return level(h, x - 1) + level(h, x) + level(h, x + 1);
}

// Dark becomes 1, and a grey equal to the threshold counts as dark.
void binariseWith(uint8_t *bytes, int32_t length, int32_t threshold) {
    for (int32_t i = 0; i < length; ++i)
        bytes[i] = bytes[i] <= threshold ? 1 : 0;
}

int32_t absDiff(int32_t a, int32_t b) {
    return a > b ? a - b : b - a;
}

} // namespace

// Counts the bytes below bins and passes over the rest. The histogram is cleared first, so null
// bytes leave it all zero.
int32_t uildbi00(int32_t *histogram, int32_t bins, const uint8_t *bytes, int32_t length) {
    if (histogram == nullptr || bins <= 0)
        return 0;
    std::memset(histogram, 0, sizeof(int32_t) * static_cast<size_t>(bins));
    if (bytes == nullptr)
        return 0;
    for (int32_t i = 0; i < length; ++i)
        if (bytes[i] < bins)
            ++histogram[bytes[i]];
    return 0;
}

// Picks a grey threshold from a 256-entry histogram whose entries add up to total. It takes a
// middle level, moves it off a slope, finds a peak on each side and settles on the emptiest window
// between them. *valley is the window count at the threshold, so a low value means few samples lie
// near it.
int32_t histogramThreshold(int32_t *threshold, int32_t *valley, const int32_t *h, int32_t total) {
    // Occupied range, level 0 left out.
    int32_t lo = 1;
    while (lo < kLevels && h[lo] == 0)
        ++lo;
    if (lo == kLevels)
        lo = 1;
    int32_t hi = kLevels - 1;
    while (hi > lo && h[hi] == 0)
        --hi;
    // Still empty here means that no level above 0 occurs, and the range becomes 1 to 255. A block
    // of 36 zeros then ends with a threshold of 2 and a valley of 36.
    if (h[hi] == 0)
        hi = kLevels - 1;
    const int32_t count = total - h[0];

    // Start level: the midpoint for small buffers, else the median.
    bool fallback = false;
    int32_t k = 0;
    if (count <= 64) {
        k = (lo + hi) / 2;
        // From 26 to 64 samples, 51 excepted, the midpoint is final: 36 samples spread from 20 to
        // 200 give a threshold of 110.
        if (count > 25 && count != 51)
            fallback = true;
    } else if (lo >= hi) {
        fallback = true;
    } else {
        int32_t sum = 0;
        k = -1;
        // hi itself is not visited, so k stays -1 when the levels below it hold no more than half
        // of the samples; the midpoint is used then.
        for (int32_t x = lo; x < hi; ++x) {
            sum += h[x];
            if (sum > count / 2) {
                k = x;
                break;
            }
        }
        if (k < 0)
            fallback = true;
    }
    // The search below needs k at least three levels inside both ends of the range.
    if (!fallback && (lo + 1 >= k - 1 || k + 1 >= hi - 1))
        fallback = true;
    if (fallback) {
        const int32_t t = (lo + hi) / 2;
        *threshold = t;
        *valley = (t >= 2 && t <= 253) ? windowUp(h, t) : 0;
        return 0;
    }

    // Split point: move off a slope towards the valley.
    int32_t split = k;
    const int32_t wk = window5(h, k);
    // Counts fall from k - 1 to k + 1, so the valley lies above: walk up until they stop falling
    // or a window holds fewer than 5. The other branch mirrors this downward. If neither happens
    // before the end of the range, the split stays at k.
    if (window5(h, k + 1) < wk && wk < window5(h, k - 1)) {
        if (window5(h, k + 2) >= window5(h, k + 1) || window5(h, k + 1) < 5) {
            split = k + 1;
        } else {
            for (int32_t x = k + 2; x < hi - 2; ++x) {
                if (window5(h, x + 1) >= window5(h, x) || window5(h, x) < 5) {
                    split = x;
                    break;
                }
            }
        }
    } else if (window5(h, k - 1) < wk && wk < window5(h, k + 1) && k - 1 > lo + 2) {
        if (window5(h, k - 2) >= window5(h, k - 1) || window5(h, k - 1) < 5) {
            split = k - 1;
        } else {
            for (int32_t x = k - 2; x > lo + 2; --x) {
                if (window5(h, x - 1) >= window5(h, x) || window5(h, x) < 5) {
                    split = x;
                    break;
                }
            }
        }
    }

    // Peaks on either side of the split.
    int32_t dark = 0, best = 0;
    // A tie keeps the lower level here, while the bright search below keeps the higher one, so
    // equal peaks end up far apart. A side without samples leaves its peak at 0.
    for (int32_t p = lo + 1; p <= split - 2; ++p) {
        const int32_t s = triple(h, p);
        if (s > best) {
            best = s;
            dark = p;
        }
    }
    int32_t bright = 0;
    best = 0;
    for (int32_t p = split + 2; p <= hi - 1; ++p) {
        const int32_t s = triple(h, p);
        if (s > 0 && s >= best) {
            best = s;
            bright = p;
        }
    }
    int32_t t0 = (dark + bright) / 2;
    // From 2 to 253 the five-level window fits inside the histogram.
    if (t0 < 2)
        t0 = 2;
    if (t0 > 253)
        t0 = 253;

    // Valley: downward from the middle, then upward with the weighted window.
    int32_t bestLevel = t0;
    int32_t minimum = window5(h, t0);
    if (minimum == 0) {
        *threshold = t0;
        *valley = 0;
        return 0;
    }
    // Both walks stay three levels away from the peaks and need a strictly smaller count, so among
    // equal windows the one met first wins. An empty window ends the downward walk at once, as no
    // count can be lower.
    for (int32_t x = t0 - 1; x >= dark + 3; --x) {
        const int32_t w = window5(h, x);
        if (w == 0) {
            *threshold = x;
            *valley = 0;
            return 0;
        }
        if (w < minimum) {
            minimum = w;
            bestLevel = x;
        }
    }
    for (int32_t x = t0 + 1; x <= bright - 3; ++x) {
        const int32_t w = windowUp(h, x);
        if (w < minimum) {
            minimum = w;
            bestLevel = x;
        }
    }
    *threshold = bestLevel;
    *valley = minimum;
    return 0;
}

// Binarises the bytes in place with one threshold, or with four when too many samples lie near it.
// Returns the valley count, where a high value means a poor separation of dark and light.
int32_t uildbn00(uint8_t *bytes, int32_t *threshold, int32_t length) {
    if (bytes == nullptr || length <= 0)
        return 0;
    int32_t h[kLevels];
    int32_t t = 0, v = 0;
    uildbi00(h, kLevels, bytes, length);
    histogramThreshold(&t, &v, h, length);
    // The bytes are still untouched here. A valley of 100 or more sends a length divisible by 4 on
    // to the loop below: 1600 bytes become four runs of 400, each with its own threshold.
    if (v < 100 || length % 4 != 0) {
        binariseWith(bytes, length, t);
        if (threshold != nullptr)
            *threshold = t;
        return v;
    }
    const int32_t quarter = length / 4;
    int32_t largest = 0;
    for (int32_t q = 0; q < 4; ++q) {
        uint8_t *part = bytes + q * quarter;
        uildbi00(h, kLevels, part, quarter);
        histogramThreshold(&t, &v, h, quarter);
        binariseWith(part, quarter, t);
        if (v > largest)
            largest = v;
    }
    // The threshold reported is that of the last run, whereas the valley returned is the largest
    // of the four.
    if (threshold != nullptr)
        *threshold = t;
    return largest;
}

// Binarises a grid of blocks in place, each by a threshold from its own histogram. The bytes are
// rows of blocksAcross * blockWidth without padding. Null bytes, sizes of 0 or less and blocks
// above 1024 bytes return -1 with nothing changed.
int32_t uilbbh00(uint8_t *bytes, int32_t blockSize, int32_t blockWidth, int32_t blockHeight,
                 int32_t blocksAcross, int32_t blocksDown) {
    if (bytes == nullptr || blockWidth <= 0 || blockHeight <= 0 || blocksAcross <= 0 ||
        blocksDown <= 0 || blockWidth * static_cast<int64_t>(blockHeight) > kMaxBlockBytes)
        return -1;
    const int32_t gathered = blockWidth * blockHeight;
    // The histogram covers the block as given by its size, within the block.
    const int32_t counted = (blockSize > 0 && blockSize < gathered) ? blockSize : gathered;
    const int32_t stride = blocksAcross * blockWidth;
    uint8_t local[kMaxBlockBytes];
    int32_t h[kLevels];
    for (int32_t band = 0; band < blocksDown; ++band) {
        for (int32_t blk = 0; blk < blocksAcross; ++blk) {
            uint8_t *origin = bytes + static_cast<intptr_t>(band) * blockHeight * stride +
                              static_cast<intptr_t>(blk) * blockWidth;
            // Gathers the rows of the block into one run, as the histogram needs them contiguous.
            // The block is then binarised in its place, all of it even when blockSize is smaller.
            for (int32_t r = 0; r < blockHeight; ++r)
                std::memcpy(local + r * blockWidth, origin + static_cast<intptr_t>(r) * stride,
                            static_cast<size_t>(blockWidth));
            int32_t t = 0, v = 0;
            uildbi00(h, kLevels, local, counted);
            histogramThreshold(&t, &v, h, counted);
            for (int32_t r = 0; r < blockHeight; ++r)
                binariseWith(origin + static_cast<intptr_t>(r) * stride, blockWidth, t);
        }
    }
    return 0;
}

// Writes a reordered copy of the module matrix to second and leaves modules, rows and columns as
// they are. For the rows abc and def, order 0 gives fcebda, order 1 adbecf and order 2 defabc.
// Another order or a side out of range returns -1 before anything is written.
int32_t uilsmb00(DecoderContext *ctx, int32_t order) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t R = mm.rows, K = mm.columns;
    if (R < 1 || K < 1 || R > MODULE_MATRIX_MAX_SIDE || K > MODULE_MATRIX_MAX_SIDE)
        return -1;
    const uint8_t *m = mm.modules;
    uint8_t *out = mm.second;
    int32_t i = 0;
    switch (order) {
    case 0: // columns from the right, each from the bottom row up
        for (int32_t c = K - 1; c >= 0; --c)
            for (int32_t r = R - 1; r >= 0; --r)
                out[i++] = m[r * K + c];
        return 0;
    case 1: // transpose
        for (int32_t c = 0; c < K; ++c)
            for (int32_t r = 0; r < R; ++r)
                out[i++] = m[r * K + c];
        return 0;
    case 2: // rows reversed
        for (int32_t r = R - 1; r >= 0; --r)
            for (int32_t c = 0; c < K; ++c)
                out[i++] = m[r * K + c];
        return 0;
    default:
        return -1;
    }
}

// Pulls predicted module positions onto the centres of measured elements. Both lists are expected
// to ascend, so one walk with b serves all elements and a position is replaced at most once.
// Returns the index to go on from, which can be first of a following call; unusable input returns
// first unchanged.
int32_t uildaj00(const ProbeEdgeSlot *slot, int32_t *positions, int32_t count, int32_t first,
                 int32_t tail, int32_t offset) {
    int32_t b = first;
    const int32_t e = slot->count;
    // The loop further down reads edges[e], one past the start of the last element, hence the
    // strict upper limit.
    if (e < 2 || e >= kSlotMaxEdges || positions == nullptr || first < 0)
        return b;
    // Median width of a dark-light pair: two modules.
    int32_t sums[kSlotMaxEdges / 2];
    int32_t pairs = 0;
    // Insertion sort of the pair sums; a last width without a partner is left out.
    for (int32_t k = 0; 2 * k < e - 1; ++k) {
        const int32_t s = wrapAdd(slot->widths[2 * k], slot->widths[2 * k + 1]);
        int32_t at = pairs++;
        while (at > 0 && sums[at - 1] > s) {
            sums[at] = sums[at - 1];
            --at;
        }
        sums[at] = s;
    }
    // M spans two modules, so M / 2 is one, and half a module either way is allowed below. For M =
    // 60, widths from 15 to 45 pass.
    const int32_t M = sums[pairs / 2];
    const int64_t shift = static_cast<int64_t>(offset & 0xFFFFFF) * 1024;
    // Positions are compared with their successor, so the walk stops one
    // short of the end whatever the tail.
    int32_t limit = count - tail;
    if (limit > count - 1)
        limit = count - 1;
    for (int32_t i = 0; i < e; ++i) {
        if (absDiff(slot->widths[i], M / 2) > M / 4)
            continue;
        // The centre goes from tenths to 1/1024 pixel: edges at 100 and 140 give 120 and so 12288,
        // less the offset.
        const int64_t mid = (static_cast<int64_t>(slot->edges[i]) + slot->edges[i + 1]) / 2;
        const int64_t g = mid * 1024 / 10 - shift;
        // Moves on while the next position is at least as near as this one, then overwrites the
        // nearer. b has already passed it, so the next element starts behind it.
        while (b < limit) {
            const int64_t d0 = positions[b] > g ? positions[b] - g : g - positions[b];
            const int64_t d1 = positions[b + 1] > g ? positions[b + 1] - g : g - positions[b + 1];
            ++b;
            if (d0 < d1) {
                positions[b - 1] = static_cast<int32_t>(g);
                break;
            }
        }
    }
    return b;
}

// Finds the fourth corner of the parallelogram with sides P-A and P-B as the crossing of two
// parallels: P (0, 0), A (0, 10) and B (10, 0) give (10, 10). *out is written only when the
// crossing returns 0, and that code is passed on.
int32_t uildmp00(FixPoint *out, int32_t px, int32_t py, int32_t ax, int32_t ay, int32_t bx,
                 int32_t by) {
    FixLine throughA{}, throughB{}, parallelA{}, parallelB{};
    fxmtln00(&throughA, ax, ay, px, py);
    fxmtln00(&throughB, bx, by, px, py);
    fxmtgt05(&parallelA, &throughA, bx, by); // through B, parallel to AP
    fxmtgt05(&parallelB, &throughB, ax, ay); // through A, parallel to BP
    FixPoint corner{};
    const int32_t rc = fxmtpi00(&corner, parallelA, parallelB);
    if (rc == 0 && out != nullptr)
        *out = corner;
    return rc;
}

// Rates the sharpness inside the result's corners: the mean grey step across three pixels,
// relative to the brightness, goes to focusQuality. It is 0 for a box that is too small or too
// near the image border, and for a brightness outside 40 to 195.
void uildcm00(DecoderContext *ctx) {
    DecodeResult &r = ctx->result;
    const ImageView img = tbxCurrentImage(ctx);
    // Bounding box of the result corners (whole pixels).
    int32_t minX = img.width, minY = img.height, maxX = 0, maxY = 0;
    for (int32_t c = 0; c < 4; ++c) {
        const int32_t x = r.corners[c][0], y = r.corners[c][1];
        minX = x < minX ? x : minX;
        minY = y < minY ? y : minY;
        maxX = x > maxX ? x : maxX;
        maxY = y > maxY ? y : maxY;
    }
    // At least four pixels each way also keep (w - 3) * (h - 3) above 0 for the division at the
    // end.
    if (img.pixels == nullptr || minX <= 0 || minY <= 0 || maxX >= img.width - 1 ||
        maxY >= img.height - 1 || maxX - minX < 3 || maxY - minY < 3) {
        r.focusQuality = 0;
        return;
    }
    const int32_t w = maxX - minX + 1, h = maxY - minY + 1;
    int32_t hist[kLevels] = {};
    for (int32_t y = minY; y <= maxY; ++y)
        for (int32_t x = minX; x <= maxX; ++x)
            ++hist[imagePixel(img, x, y)];
    // Mean grey level of the brightest tenth.
    const int64_t tenth = static_cast<int64_t>(w) * h / 10;
    int64_t counted = 0, weighted = 0;
    // Takes whole levels from the top until more than a tenth of the pixels are in, so the mean
    // can cover more than that.
    for (int32_t g = kLevels - 1; g >= 0 && counted <= tenth; --g) {
        counted += hist[g];
        weighted += static_cast<int64_t>(hist[g]) * g;
    }
    const int64_t bright = counted > 0 ? weighted / counted : 0;
    if (bright < 40 || bright > 195) {
        r.focusQuality = 0;
        return;
    }
    // Gradient sum over pixel pairs three apart. Every start corner and scan
    // direction covers the same pairs, so the sum is taken from the top left.
    int64_t d = 0;
    for (int32_t y = minY; y <= maxY - 3; ++y) {
        for (int32_t x = minX; x <= maxX - 3; ++x) {
            const int32_t p = imagePixel(img, x, y);
            d += absDiff(p, imagePixel(img, x + 3, y)) + absDiff(p, imagePixel(img, x, y + 3));
        }
    }
    const int64_t q = bright * (w - 3) * (h - 3);
    // Adding q / 2 rounds to nearest. At a brightness of 100, with the two steps adding up to 20
    // on average, 255 * 20 / 100 gives 51.
    r.focusQuality = static_cast<int32_t>((255 * d + q / 2) / q);
}

// Maps a value to a grade from 1 to 6. The limits after the first are inclusive: 15 gives 1, 16
// and 30 give 2, 31 gives 3, 81 gives 6.
int32_t uildge00(int32_t value) {
    if (value < 16)
        return 1;
    if (value <= 30)
        return 2;
    if (value <= 50)
        return 3;
    if (value <= 70)
        return 4;
    if (value <= 80)
        return 5;
    return 6;
}

namespace {

// Percentage of `count` samples from `start` in steps of `step` (1/1024
// pixel, both) that pass: dark ones below t - 10, light ones above t + 10;
// `alternate` starts dark and alternates.
enum class Expect { Dark, Light, Alternate };
// count is the divisor at the end and must be above 0; the caller's check of the matrix size sees
// to that.
int32_t linePercent(DecoderContext *ctx, int64_t startX, int64_t startY, int64_t stepX,
                    int64_t stepY, int32_t count, Expect expect, int32_t t) {
    int32_t good = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int64_t x = startX + i * stepX, y = startY + i * stepY;
        // Points beyond the 32-bit range lie outside any image: grey 0.
        const bool inRange = x >= INT32_MIN && x <= INT32_MAX && y >= INT32_MIN && y <= INT32_MAX;
        const int32_t g =
            inRange ? dsmlgcv0(ctx, static_cast<int32_t>(x), static_cast<int32_t>(y), 0) : 0;
        const bool dark = expect == Expect::Dark || (expect == Expect::Alternate && i % 2 == 0);
        // Greys within 10 of the threshold fit neither kind: at t = 100, dark needs 89 or less and
        // light 111 or more.
        if (dark ? g < t - 10 : g > t + 10)
            ++good;
    }
    return static_cast<int32_t>(int64_t{good} * 100 / count);
}

} // namespace

// Completes the square with its fourth corner and rates the symbol along eight lines. The value
// already in ctx->result.quality takes part in the minimum, so it must be set beforehand, and the
// call can lower it but not raise it. A matrix side out of range sets it to 0.
int32_t uildep00(DecoderContext *ctx, FinderSquare *square, int32_t threshold) {
    FinderSquare &q = *square;
    // D = A + B - Z, written even when the size check below fails.
    q.d =
        FixPoint{clamp32(int64_t{q.a.x} + q.b.x - q.z.x), clamp32(int64_t{q.a.y} + q.b.y - q.z.y)};
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t K = mm.columns, R = mm.rows;
    int32_t &quality = ctx->result.quality;
    if (K < 2 || R < 2 || K > MODULE_MATRIX_MAX_SIDE || R > MODULE_MATRIX_MAX_SIDE) {
        quality = 0;
        return 0;
    }
    // One module along Z->B (u) and along Z->A (v).
    const int64_t ux = (int64_t{q.b.x} - q.z.x) / (K - 1), uy = (int64_t{q.b.y} - q.z.y) / (K - 1);
    // R samples have R - 1 steps between them, so the last one falls on the far corner, apart from
    // what the division truncates.
    const int64_t vx = (int64_t{q.a.x} - q.z.x) / (R - 1), vy = (int64_t{q.a.y} - q.z.y) / (R - 1);
    const int32_t t = threshold;
    const int32_t lines[8] = {
        // Clock tracks: the side through A parallel to Z->B, and B->D.
        linePercent(ctx, q.a.x, q.a.y, ux, uy, K, Expect::Alternate, t),
        linePercent(ctx, q.b.x, q.b.y, vx, vy, R, Expect::Alternate, t),
        // Solid sides: Z->A and Z->B.
        linePercent(ctx, q.z.x, q.z.y, vx, vy, R, Expect::Dark, t),
        linePercent(ctx, q.z.x, q.z.y, ux, uy, K, Expect::Dark, t),
        // The ring one module outside: beyond the clock track through A and
        // beyond Z->B from one module diagonally outside their first corner
        // (K + 2 samples), beyond Z->A and beyond B->D alongside them.
        linePercent(ctx, q.a.x - ux + vx, q.a.y - uy + vy, ux, uy, K + 2, Expect::Light, t),
        linePercent(ctx, q.z.x - ux - vx, q.z.y - uy - vy, ux, uy, K + 2, Expect::Light, t),
        linePercent(ctx, q.z.x - ux, q.z.y - uy, vx, vy, R, Expect::Light, t),
        linePercent(ctx, q.b.x + ux, q.b.y + uy, vx, vy, R, Expect::Light, t),
    };
    int32_t score = quality;
    // The worst line decides: with 100 stored before and lines of 100 except one at 71, the score
    // is 71.
    for (const int32_t p : lines)
        score = p < score ? p : score;
    quality = score;
    return score;
}
