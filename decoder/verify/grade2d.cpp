// Building blocks of the 2-D print-quality grading.
#include "verify/grade2d.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datamatrix/dm_decode.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "qr/qr_tables.h"
#include "qr/qr_verify.h"

namespace {

// One bin per byte value, so every histogram passed to the functions below needs room for 256
// counters, and any image byte can index it directly.
constexpr int32_t kBins = 256;

int32_t clampByte(int32_t v) {
    return v < 0 ? 0 : (v > 255 ? 255 : v);
}

int32_t absolute(int32_t v) {
    return v < 0 ? -v : v;
}

// Sum of the pixels at the given offsets around (x, y).
struct Offset {
    // Signed bytes are enough because the patterns reach at most three pixels from the centre.
    int8_t dx;
    int8_t dy;
};

// N is deduced from the offset table, so the loop follows the table's length. There is no bounds
// check: the caller must stay three pixels inside the image for kRing7 and two for the 5x5 tables.
template <size_t N>
int32_t sumAt(const uint8_t *src, int32_t width, int32_t x, int32_t y, const Offset (&offsets)[N]) {
    int32_t s = 0;
    for (const Offset &o : offsets)
        s += src[(y + o.dy) * width + (x + o.dx)];
    return s;
}

// 7x7 disc: rows of 3, 5, 7, 7, 7, 5, 3 pixels (summed by columns in
// vrfec700); the ring beside the disc's corners at a quarter weight.
constexpr Offset kRing7[8] = {{-2, -3}, {2, -3}, {-3, -2}, {3, -2},
                              {-3, 2},  {3, 2},  {-2, 3},  {2, 3}};
// 5x5 disc: rows of 1, 3, 5, 3, 1; the eight beside it at three quarters,
// the corners at a quarter.
constexpr Offset kDisc5[13] = {{0, -2}, {-1, -1}, {0, -1}, {1, -1}, {-2, 0}, {-1, 0}, {0, 0},
                               {1, 0},  {2, 0},   {-1, 1}, {0, 1},  {1, 1},  {0, 2}};
constexpr Offset kRing5[8] = {{-1, -2}, {1, -2}, {-2, -1}, {2, -1},
                              {-2, 1},  {2, 1},  {-1, 2},  {1, 2}};
constexpr Offset kCorner5[4] = {{-2, -2}, {2, -2}, {-2, 2}, {2, 2}};

// Copies the image, then filters every pixel at least `border` inside.
template <typename Filter>
void filterImage(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height, int32_t border,
                 Filter filter) {
    if (width <= 0 || height <= 0)
        return;
    // The outer border keeps these copied pixels, since the filter never visits it. dst and src
    // must not overlap, because the filter goes on reading unfiltered neighbours from src after
    // dst has been partly written.
    memcpy(dst, src, static_cast<size_t>(width) * static_cast<size_t>(height));
    for (int32_t y = border; y < height - border; ++y)
        for (int32_t x = border; x < width - border; ++x)
            dst[y * width + x] = static_cast<uint8_t>(filter(x, y));
}

int32_t median9(const uint8_t *src, int32_t width, int32_t x, int32_t y) {
    uint8_t v[9];
    int n = 0;
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx)
            v[n++] = src[(y + dy) * width + x + dx];
    // Only the fifth smallest of the nine values is needed, so a partial ordering is enough. The
    // caller keeps x and y at least one pixel inside the image.
    std::nth_element(v, v + 4, v + 9);
    return v[4];
}

// Mean (x100, truncated) and spread of the bins [from, to].
void classFigures(const uint32_t *hist, int32_t from, int32_t to, int64_t *mean, int64_t *spread) {
    // The spread is the variance times 100. One pixel at 10 and one at 20 give a mean of 1500,
    // deviations of -500 and 500, and 500000 / 200 = 2500, which is 100 times the variance of 25.
    int64_t count = 0;
    int64_t sum = 0;
    for (int32_t i = from; i <= to; ++i) {
        count += hist[i];
        sum += int64_t{i} * hist[i] * 100;
    }
    // An empty class counts as perfectly uniform, and this also avoids dividing by zero.
    if (count == 0) {
        *mean = 0;
        *spread = 0;
        return;
    }
    const int64_t m = sum / count;
    int64_t v = 0;
    for (int32_t i = from; i <= to; ++i) {
        const int64_t d = int64_t{100} * i - m;
        v += int64_t{hist[i]} * d * d;
    }
    *mean = m;
    *spread = v / (count * 100);
}

// Expected colour of module i of a pattern: 1 dark, 0 light, -1 its own side.
int32_t expectedDark(int32_t type, int32_t endKind, int32_t i, int32_t count,
                     const int32_t *flags) {
    // Types 0 and 1 are solid light and solid dark, 2 and 3 alternate starting dark or light, and
    // 4 reads the colour of each module from flags. With any other type a module is judged by the
    // side of the threshold it lies on.
    int32_t dark = 0;
    switch (type) {
    case 0:
        dark = 0;
        break;
    case 1:
        dark = 1;
        break;
    case 2:
        dark = (i & 1) == 0 ? 1 : 0;
        break;
    case 3:
        dark = (i & 1) == 0 ? 0 : 1;
        break;
    case 4:
        dark = flags != nullptr && flags[i] == 1 ? 1 : 0;
        break;
    default:
        return -1;
    }
    // A solid pattern may carry one module of the opposite colour: the first with endKind 1, the
    // last with endKind 2. Type 1 with endKind 2 and count 10 expects modules 0 to 8 dark and
    // module 9 light.
    if ((type == 0 || type == 1) && ((endKind == 1 && i == 0) || (endKind == 2 && i == count - 1)))
        dark = 1 - dark;
    return dark;
}

// Score of one level of a pattern (D modules below the level out of count).
int32_t levelScore(int32_t mode, int32_t below, int32_t count, const uint8_t *grades,
                   int32_t level) {
    // The percentage is truncated, so one module below out of 144 still gives 0 and scores 4 in
    // mode 0. count must be positive.
    const int32_t p = below * 100 / count;
    switch (mode) {
    case 0:
        return p == 0 ? 4 : p < 10 ? 3 : p < 14 ? 2 : p <= 17 ? 1 : 0;
    case 1: {
        // Any window of five: three of its first four below, or two of the
        // first four and the fifth.
        const int32_t windows = count >= 5 ? count - 4 : 1;
        // Patterns shorter than five get a single window cut off at their end, where the fifth
        // module counts as not below.
        for (int32_t w = 0; w < windows; ++w) {
            int32_t firstFour = 0;
            for (int32_t k = w; k < w + 4 && k < count; ++k)
                firstFour += grades[k] < level ? 1 : 0;
            const bool fifth = w + 4 < count && grades[w + 4] < level;
            if (firstFour >= 3 || (firstFour >= 2 && fifth))
                return 0;
        }
        return 4;
    }
    case 2:
    case 3:
        return p < 10 ? 4 : p < 15 ? 3 : p < 20 ? 2 : p < 25 ? 1 : 0;
    case 4:
    // These modes judge the plain number of modules below the level, whatever the length of the
    // pattern.
    case 8:
        return below == 0 ? 4 : below == 1 ? 3 : below == 2 ? 2 : below == 3 ? 1 : 0;
    case 5:
        return p == 0 ? 4 : p < 8 ? 3 : p < 12 ? 2 : p < 15 ? 1 : 0;
    case 6:
        return p == 0 ? 4 : p <= 30 ? 2 : 0;
    case 7:
        return p == 0 ? 4 : p < 11 ? 3 : p < 21 ? 2 : p < 31 ? 1 : 0;
    default:
        return 0;
    }
}

} // namespace

// --- grid image ---------------------------------------------------------

void vrfec700(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return;
    // The three outermost rows and columns keep their copied values. dst must be separate from
    // src, since later rows still read the unfiltered pixels above them.
    memcpy(dst, src, static_cast<size_t>(width) * static_cast<size_t>(height));
    // The disc as columns: 7 pixels high at dx 0 and +-1, 5 at +-2, 3 at
    // +-3. Column sums of a stretch of the row first, then the disc from
    // them (the same sums as pixel by pixel, a third of the reads).
    constexpr int32_t kChunk = 256;
    // Six extra columns give the disc its three neighbours on either side of a stretch. A column
    // sum is at most 7 * 255 = 1785, which fits in 16 bits.
    uint16_t c3[kChunk + 6], c5[kChunk + 6], c7[kChunk + 6];
    for (int32_t y = 3; y < height - 3; ++y) {
        const uint8_t *row = src + static_cast<intptr_t>(y) * width;
        // Successive stretches overlap by six columns in what they read but not in what they
        // write, so the chunk size does not change the output.
        for (int32_t xs = 3; xs < width - 3; xs += kChunk) {
            const int32_t xe = std::min<int32_t>(xs + kChunk, width - 3);
            for (int32_t x = xs - 3; x < xe + 3; ++x) {
                // Entry i holds the column at xs - 3 + i, so the first pixel written in a stretch
                // has its centre column at index 3.
                const int32_t i = x - (xs - 3);
                const int32_t v3 = row[x - width] + row[x] + row[x + width];
                const int32_t v5 = v3 + row[x - 2 * width] + row[x + 2 * width];
                c3[i] = static_cast<uint16_t>(v3);
                c5[i] = static_cast<uint16_t>(v5);
                c7[i] = static_cast<uint16_t>(v5 + row[x - 3 * width] + row[x + 3 * width]);
            }
            for (int32_t x = xs; x < xe; ++x) {
                const int32_t i = x - (xs - 3);
                const int32_t disc =
                    c7[i - 1] + c7[i] + c7[i + 1] + c5[i - 2] + c5[i + 2] + c3[i - 3] + c3[i + 3];
                const int32_t ring = sumAt(src, width, x, y, kRing7);
                // The disc has 37 pixels and the eight ring pixels at a quarter weigh 2, which
                // makes the divisor 39. Adding 19 rounds to nearest, and a uniform area keeps its
                // grey value.
                dst[y * width + x] = static_cast<uint8_t>((disc + (ring >> 2) + 19) / 39);
            }
        }
    }
}

void vrfec500(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height) {
    filterImage(dst, src, width, height, 2, [&](int32_t x, int32_t y) {
        const int32_t s = sumAt(src, width, x, y, kDisc5) +
                          ((sumAt(src, width, x, y, kRing5) * 3) >> 2) +
                          (sumAt(src, width, x, y, kCorner5) >> 2);
        // The weights are 13 for the disc, 8 * 3/4 = 6 for the ring and 4 * 1/4 = 1 for the
        // corners, 20 in all. Adding 10 rounds to nearest.
        return (s + 10) / 20;
    });
}

void vrferc00(uint32_t *hist, const uint8_t *image, int32_t x, int32_t y, int32_t width,
              int32_t height, int32_t stride) {
    // The counters are cleared first, so calls do not accumulate. The rectangle is not clipped,
    // and the caller must keep it inside the image; stride is the distance between rows in bytes.
    memset(hist, 0, kBins * sizeof(uint32_t));
    for (int32_t r = y; r < y + height; ++r)
        for (int32_t c = x; c < x + width; ++c)
            ++hist[image[r * stride + c]];
}

void vrfehs00(uint32_t *hist, const uint8_t *bytes, int32_t count) {
    memset(hist, 0, kBins * sizeof(uint32_t));
    for (int32_t i = 0; i < count; ++i)
        ++hist[bytes[i]];
}

void vrfemn00(int32_t *lowest, int32_t *highest, const uint32_t *hist) {
    // Starting at 256 and 0 makes an empty histogram return a lowest level above the highest,
    // which a caller can test for.
    int32_t lo = kBins;
    int32_t hi = 0;
    for (int32_t i = 0; i < kBins; ++i)
        if (hist[i] != 0) {
            lo = std::min<int32_t>(lo, i);
            hi = i;
        }
    *lowest = lo;
    *highest = hi;
}

int32_t vrfecm00(int32_t *darkMean, int32_t *lightMean, const uint32_t *hist) {
    // Every split into levels 0..i and i + 1..255 is tried, and the one with the smallest sum of
    // the two spreads wins. The spreads are added without weighting by pixel count, so a small
    // dark class counts as much as a large light one.
    int64_t best = INT64_MAX;
    int32_t win = 0;
    int32_t tie = -1;
    int64_t winLower = 0;
    int64_t winUpper = 0;
    for (int32_t i = 0; i < kBins; ++i) {
        int64_t ml = 0, vl = 0, mu = 0, vu = 0;
        classFigures(hist, 0, i, &ml, &vl);
        // The upper class of the last split is empty: mean and spread 0.
        classFigures(hist, i + 1, kBins - 1, &mu, &vu);
        const int64_t sum = vl + vu;
        if (sum < best) {
            best = sum;
            win = i;
            // A new minimum discards ties recorded for a worse one. The means are kept from the
            // first split that reaches the minimum, not from the later ties.
            tie = -1;
            winLower = ml;
            winUpper = mu;
        } else if (sum == best) {
            tie = i;
        }
    }
    *darkMean = static_cast<int32_t>((winLower + 50) / 100);
    *lightMean = static_cast<int32_t>((winUpper + 50) / 100);
    // Equal splits are common when there is a gap between the classes, and the middle of the tied
    // range is taken. With pixels only at 50 and 200, splits 50 to 199 all have spread 0, so win
    // is 50, tie is 199 and the threshold is 124.
    return tie > win ? (win + tie) / 2 : win;
}

void vrfebn00(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height, int32_t threshold) {
    // A pixel equal to the threshold becomes dark, the same side that the pattern grading gives
    // it. Each output depends on one input pixel only.
    const int32_t n = width * height;
    for (int32_t i = 0; i < n; ++i)
        dst[i] = src[i] > threshold ? 255 : 0;
}

void vrferm00(uint8_t *dst, const uint8_t *src, int32_t width, int32_t height, uint32_t *hist) {
    if (width <= 0 || height <= 0)
        return;
    const int32_t n = width * height;
    memcpy(dst, src, static_cast<size_t>(n));
    // At most one pixel in 20000 is replaced: a 400 x 400 image allows 8. Images below 20000
    // pixels are returned as plain copies, and hist is then left unwritten.
    const int32_t limit = n / 20000;
    if (limit == 0)
        return;
    vrfehs00(hist, src, n);
    // Walking down from white finds the brightest level at which the pixels at or above it number
    // at least limit. A wide white area can put far more than limit pixels there, so the loop
    // below counts its replacements too.
    int32_t spike = 0;
    uint32_t cumulative = 0;
    for (int32_t level = kBins - 1; level >= 0; --level) {
        cumulative += hist[level];
        if (cumulative >= static_cast<uint32_t>(limit)) {
            spike = level;
            break;
        }
    }
    int32_t replaced = 0;
    // Border pixels are left alone because they lack a full 3x3 neighbourhood. The medians are
    // read from src, so one replacement does not influence the next, and the budget is spent from
    // the top row downward.
    for (int32_t y = 1; y < height - 1 && replaced < limit; ++y)
        for (int32_t x = 1; x < width - 1 && replaced < limit; ++x)
            if (src[y * width + x] >= spike) {
                dst[y * width + x] = static_cast<uint8_t>(median9(src, width, x, y));
                ++replaced;
            }
}

bool verifierFits(const VerifierBuffers *v, int32_t modules01, int32_t modules03, int32_t margin,
                  int32_t codewords) {
    if (v->gridPlanes[0] == nullptr || v->sampleArea[0] == nullptr || v->codewordArea == nullptr ||
        modules01 <= 0 || modules03 <= 0 || codewords < 0)
        return false;
    // The grid image takes 9 x 9 = 81 bytes per module, margin included: 21 x 21 modules with a
    // margin of 2 need 81 * 23 * 23 = 42849 bytes. Widening before the multiplication keeps large
    // sizes from overflowing.
    const uint64_t grid = uint64_t{81} * static_cast<uint64_t>(modules01 + margin) *
                          static_cast<uint64_t>(modules03 + margin);
    // One byte per module must fit in the part of the sample buffer that starts at sampleArea[1],
    // which is what is left of sampleBytes after the first area.
    const uint64_t values = static_cast<uint64_t>(modules01) * static_cast<uint64_t>(modules03);
    const uint64_t valueRoom =
        v->sampleBytes - static_cast<uint64_t>(v->sampleArea[1] - v->sampleArea[0]);
    return grid <= v->gridPlaneBytes && values <= valueRoom &&
           uint64_t{2} * static_cast<uint64_t>(codewords) <= v->codewordBytes;
}

// --- geometric measures ---------------------------------------------------

int32_t gradeUnusedCorrection(int32_t percent) {
    return percent >= 62 ? 4 : percent >= 50 ? 3 : percent >= 37 ? 2 : percent >= 25 ? 1 : 0;
}

int32_t gradeAxialNonUniformity(int32_t x, int32_t y, int32_t side01, int32_t side03,
                                int32_t modules01, int32_t modules03, int32_t *percent) {
    int64_t X = x;
    int64_t Y = y;
    if (modules01 > 0 && modules03 > 0 && side01 > 0 && side03 > 0) {
        // The axis with the larger module pitch keeps its measured value, and the other value is
        // recomputed from the ratio of the side lengths per module. If a count or a side is not
        // positive, x and y are compared as given.
        if (int64_t{modules01} * (side03 >> 3) < int64_t{modules03} * (side01 >> 3))
            Y = side03 * (modules01 * X / modules03) / side01;
        else
            X = side01 * (modules03 * Y / modules01) / side03;
    }
    const int64_t total = X + Y;
    // This is the difference over the mean, in tenths of a percent. With 21 modules each way, x =
    // 1000 and sides 21000 and 20000, Y becomes 952, and (48 * 2000 + 976) / 1952 gives 49,
    // reported as 5 percent.
    const int64_t an = total > 0 ? ((X > Y ? X - Y : Y - X) * 2000 + total / 2) / total : 0;
    *percent = static_cast<int32_t>((an + 5) / 10);
    // The grade uses the tenths, not the rounded percentage: 60 and 61 are both reported as 6
    // percent but grade 4 and 3.
    return an <= 60 ? 4 : an <= 80 ? 3 : an <= 100 ? 2 : an <= 120 ? 1 : 0;
}

int32_t maxBoundaryDeviation(const int32_t *boundaries, int32_t count) {
    // The first and last boundaries define the ideal spacing, so only those between them can
    // deviate, and fewer than three leave nothing to measure.
    if (count < 3)
        return 0;
    const int64_t first = boundaries[0];
    const int64_t span = int64_t{boundaries[count - 1]} - first;
    int64_t worst = 0;
    for (int32_t k = 1; k < count - 1; ++k) {
        // Ideal position at k mean spacings, rounded to the nearest unit.
        const int64_t scaled = span * k * 2 / (count - 1);
        // Doubling first and then adding or subtracting 1 rounds halves away from zero. Boundaries
        // 0, 10, 25 give scaled = 25 and ideal = 13, so the middle one is off by 3.
        const int64_t ideal = first + (scaled + (scaled >= 0 ? 1 : -1)) / 2;
        const int64_t d = boundaries[k] - ideal;
        worst = std::max<int64_t>(worst, d < 0 ? -d : d);
    }
    return static_cast<int32_t>(worst);
}

int32_t gradeGridNonUniformity(int32_t dx, int32_t dy, int32_t *percent) {
    const int64_t r =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(int64_t{dx} * dx + int64_t{dy} * dy)));
    // 9216 units are one module, the same step extendModuleCentres uses. Offsets of 4096 and 3072
    // give a distance of 5120, which truncates to 55 percent and grade 2.
    const int32_t gn = static_cast<int32_t>(r * 100 / 9216);
    *percent = gn;
    return gn <= 38 ? 4 : gn <= 50 ? 3 : gn <= 63 ? 2 : gn <= 75 ? 1 : 0;
}

int32_t extendModuleCentres(FixPoint *out, const FixPoint *centres, int32_t columns, int32_t rows,
                            int32_t q) {
    if (columns <= 0 || rows <= 0 || q <= 0)
        return 0;
    // Only the surrounding ring is written, not the symbol itself: q full rows above, then the
    // left and right parts of each symbol row, then q rows below. out needs (columns + 2q) * (rows
    // + 2q) - columns * rows entries, for example 16 for a 3 x 3 grid with q = 1.
    int32_t n = 0;
    const auto put = [&](int32_t r, int32_t c) {
        // A position outside the grid starts from the nearest real centre and moves 9216 units for
        // each module beyond it, so the ring follows any local displacement of the symbol's edge.
        const int32_t rc = std::clamp<int32_t>(r, 0, rows - 1);
        const int32_t cc = std::clamp<int32_t>(c, 0, columns - 1);
        const FixPoint &p = centres[rc * columns + cc];
        out[n++] = FixPoint{p.x + (c - cc) * 9216, p.y + (r - rc) * 9216};
    };
    for (int32_t r = -q; r < 0; ++r)
        for (int32_t c = -q; c < columns + q; ++c)
            put(r, c);
    for (int32_t r = 0; r < rows; ++r) {
        for (int32_t c = -q; c < 0; ++c)
            put(r, c);
        for (int32_t c = columns; c < columns + q; ++c)
            put(r, c);
    }
    for (int32_t r = rows; r < rows + q; ++r)
        for (int32_t c = -q; c < columns + q; ++c)
            put(r, c);
    return n;
}

int32_t printGrowthPercent(const int32_t *runs, int32_t *scratch, int32_t count) {
    // The runs alternate starting with a dark one, so an unpaired last run is dropped. Fewer than
    // three pairs give no usable median, and the result is 0.
    const int32_t n = count & ~1;
    if (n < 6)
        return 0;
    const int32_t pairs = n / 2;
    const auto pairSum = [&](int32_t k) {
        return static_cast<int32_t>(
            std::clamp<int64_t>(int64_t{runs[2 * k]} + runs[2 * k + 1], INT32_MIN, INT32_MAX));
    };
    // scratch needs count / 2 entries and must not overlap runs, because sorting loses the order
    // and the runs are read again afterwards.
    for (int32_t k = 0; k < pairs; ++k)
        scratch[k] = pairSum(k);
    std::sort(scratch, scratch + pairs);
    int32_t median;
    // With fewer than five pairs or an odd number of them, one middle element serves as the
    // median; otherwise the two middle ones are averaged with rounding.
    if (n < 10 || (pairs & 1) != 0) {
        median = scratch[pairs / 2];
    } else {
        const int32_t a = scratch[pairs / 2 - 1];
        const int32_t b = scratch[pairs / 2];
        median = static_cast<int32_t>((int64_t{a} + b + 1) / 2);
    }
    int64_t dark = 0;
    int64_t light = 0;
    for (int32_t k = 0; k < pairs; ++k) {
        const int64_t sum = pairSum(k);
        const int64_t off = sum > median ? sum - median : median - sum;
        // Pairs a fifth or more away from the median are left out, as they may span merged or
        // split modules. A median below 5 makes the limit 0, so no pair qualifies and the result
        // is 0.
        if (off < median / 5) {
            dark += runs[2 * k];
            light += runs[2 * k + 1];
        }
    }
    if (dark + light <= 0)
        return 0;
    // Positive means dark runs wider than light ones: dark runs of 12 beside light runs of 8 give
    // 4 * 100 / 20 = 20.
    return static_cast<int32_t>((dark - light) * 100 / (dark + light));
}

int32_t timingModuleWidths(int32_t *widths, const int32_t *edges, int32_t edgeCount, int32_t span,
                           int32_t modules, int32_t finders) {
    if (modules <= 0)
        return -1;
    // Measured edges are used only if their number matches exactly and the first modules - 1 of
    // them rise strictly between 0 and span. One failure switches the whole track to even spacing,
    // and a negative finders value forces it.
    bool exact = finders >= 0 && edgeCount == modules - 1 + finders;
    for (int32_t k = 0; exact && k < modules - 1; ++k)
        exact = edges[k] > (k == 0 ? 0 : edges[k - 1]) && edges[k] < span;
    // The last boundary is the span itself, so the widths add up to it without rounding loss. A
    // span of 100 over 3 modules without exact edges gives 33, 33 and 34.
    int32_t previous = 0;
    for (int32_t k = 0; k < modules; ++k) {
        // Exact edges give the measured boundaries; otherwise the span's
        // known module count is spread evenly over it.
        const int32_t next =
            k == modules - 1
                ? span
                : (exact ? edges[k] : static_cast<int32_t>(int64_t{span} * (k + 1) / modules));
        widths[k] = next - previous;
        previous = next;
    }
    return modules;
}

namespace {

// Run holding position d (edges[r] <= d < edges[r + 1]), or -1.
int32_t runAt(const int32_t *edges, int32_t runCount, int64_t d) {
    if (d < 0 || runCount <= 0 || d >= edges[runCount])
        return -1;
    // Binary search for the last run starting at or before d; edges must not decrease and must
    // have runCount + 1 entries. The middle is rounded up so that setting lo to mid still shrinks
    // the range.
    int32_t lo = 0;
    int32_t hi = runCount - 1;
    while (lo < hi) {
        const int32_t mid = (lo + hi + 1) / 2;
        if (edges[mid] <= d)
            lo = mid;
        else
            hi = mid - 1;
    }
    // Zero-length runs share their edge with the next run: take the last.
    while (lo + 1 < runCount && edges[lo + 1] <= d)
        ++lo;
    return lo;
}

// Colour (1 dark) of the run reached at the track's start or end.
int32_t endColour(const int32_t *edges, int32_t runCount, bool atEnd) {
    // Runs with an even index are dark. Zero-length runs at the ends are skipped, since they cover
    // no pixels and would report the wrong colour; a track with no length at all gives -1.
    if (atEnd) {
        for (int32_t r = runCount - 1; r >= 0; --r)
            if (edges[r + 1] > edges[r])
                return (r & 1) == 0 ? 1 : 0;
    } else {
        for (int32_t r = 0; r < runCount; ++r)
            if (edges[r + 1] > edges[r])
                return (r & 1) == 0 ? 1 : 0;
    }
    return -1;
}

} // namespace

int32_t trackModuleEdges(int32_t *centres, const int32_t *edges, int32_t runCount, int32_t capacity,
                         int32_t startSlot, int32_t startPosition, int32_t startDark, int32_t pair,
                         int32_t growth, int32_t direction, int32_t totalLength) {
    // Walks one module at a time from a known centre, predicting the next centre and correcting it
    // by nearby edges. d is the current centre and e the running length of a pair, that is two
    // modules. Returns the slot of the last module placed, or -1. The start slot itself must be
    // filled by the caller.
    int64_t d = startPosition;
    int64_t e = pair;
    int32_t dark = startDark;
    int32_t slot = startSlot;
    for (;;) {
        const int64_t next = d + direction * (e / 2);
        const int32_t expected = 1 - dark;
        // A centre within a quarter module of an end (or beyond) is past
        // it: the module last placed must have the colour of the track's
        // outermost run.
        if (direction > 0 ? next > totalLength - e / 8 : next < e / 8) {
            return endColour(edges, runCount, direction > 0) == dark ? slot : -1;
        }
        slot += direction;
        if (slot < 0 || slot >= capacity)
            return -1;
        const int64_t previous = d;
        d = next;
        dark = expected;
        // If the predicted centre lies in a run of the wrong colour, no measurement is taken: the
        // prediction stands as the centre and e is unchanged, so the walk can bridge a damaged
        // module.
        const int32_t r = runAt(edges, runCount, d);
        const int32_t colour = r < 0 ? -1 : ((r & 1) == 0 ? 1 : 0);
        if (r >= 0 && colour == expected) {
            const int32_t i = r;
            const auto edge = [&](int32_t k) { return int64_t{edges[k]}; };
            const bool has[4] = {i - 2 >= 0 && i + 2 <= runCount, i + 2 <= runCount,
                                 i - 1 >= 0 && i + 1 <= runCount, i - 1 >= 0 && i + 3 <= runCount};
            // Four estimates of the pair length around run i: the mean of the two pairs from i - 2
            // to i + 1, this run with the next, the previous run with this one, and the mean of
            // the two pairs from i - 1 to i + 2. Each needs its edges to exist.
            int64_t c[4] = {};
            if (has[0])
                c[0] = (edge(i + 2) - edge(i - 2)) / 2;
            if (has[1])
                c[1] = edge(i + 2) - edge(i);
            if (has[2])
                c[2] = edge(i + 1) - edge(i - 1);
            if (has[3])
                c[3] = (edge(i + 3) - edge(i - 1)) / 2;
            int32_t win = -1;
            int64_t winDistance = 0;
            for (int32_t k = 0; k < 4; ++k) {
                // Estimates more than a quarter away from the current pair length are rejected,
                // because merged or split runs would otherwise distort the pitch. The closest
                // remaining one wins, and the earlier one on a tie.
                if (!has[k] || c[k] * 4 < e * 3 || c[k] * 4 > e * 5)
                    continue;
                const int64_t dist = c[k] > e ? c[k] - e : e - c[k];
                if (win < 0 || dist < winDistance) {
                    win = k;
                    winDistance = dist;
                }
            }
            if (win >= 0) {
                // Averaging with the old value lets the pitch follow gradual distortion while
                // damping the error of a single measurement.
                e = (e + c[win]) >> 1;
                // growth is the dark-minus-light share of a pair in 1/1024, and a quarter of it is
                // the shift of each edge. With e = 2000 and growth = 204, g is 99.
                const int64_t g = (e * growth) >> 12;
                const int64_t s = colour == 1 ? 1 : -1;
                int64_t measured = 0;
                // Each case goes from a measured edge to the centre of module i: half a module is
                // a quarter of the pair length, and one and a half modules are three quarters. The
                // sign of g undoes the edge shift, which is opposite for the start and end of a
                // run and for dark and light. A dark run of 1200 starting at edge E gives E + 500
                // + 99, close to its middle.
                switch (win) {
                case 0:
                    measured = edge(i + 2) - 3 * c[0] / 4 + s * g;
                    break;
                case 1:
                    measured = edge(i) + c[1] / 4 + s * g;
                    break;
                case 2:
                    measured = edge(i + 1) - c[2] / 4 - s * g;
                    break;
                default:
                    measured = edge(i - 1) + 3 * c[3] / 4 - s * g;
                    break;
                }
                // The measured and predicted centres are averaged, so a misplaced edge moves the
                // centre by only half its error.
                d = (measured + d) / 2;
            }
        }
        // A measurement that pulls the centre back onto or behind the last
        // one means the runs do not describe a module grid.
        if ((d - previous) * direction <= 0)
            return -1;
        centres[slot] = static_cast<int32_t>(d);
    }
}

int32_t raapgl00(int32_t *centres, int32_t *startIndex, int32_t *growthOffset, const int32_t *runs,
                 int32_t runCount, int32_t modules, int32_t *scratch) {
    if (modules <= 3 || runCount < 2)
        return -1;
    // scratch: edges (runCount + 1), pair lengths (runCount), then the
    // centres being tracked (3 * modules + 3 slots around the start).
    int32_t *edges = scratch;
    // scratch must hold 2 * runCount + 3 * modules + 4 entries. runs start with a dark run, so
    // even indexes are dark throughout.
    int32_t *pairs = edges + runCount + 1;
    int32_t *track = pairs + runCount;
    const int32_t capacity = 3 * modules + 3;
    edges[0] = 0;
    for (int32_t r = 0; r < runCount; ++r) {
        // Tracks are a few thousand pixels at most (Q10 well inside 2^30).
        if (runs[r] < 0 || runs[r] > (1 << 30) - edges[r])
            return -1;
        edges[r + 1] = edges[r] + runs[r];
    }
    const int64_t total = edges[runCount];
    // First estimate of the length of two modules, taking the track as modules - 1/2 modules long:
    // 10 modules over 9500 units give 4 * 9500 / 19 = 2000.
    const int64_t p = 4 * total / (2 * modules - 1);
    int32_t n = 0;
    // Pairs are formed at every run, dark-light and light-dark alike. Only those within a quarter
    // of p are kept, so the median ref is not pulled by merged or split runs.
    for (int32_t r = 0; r + 1 < runCount; ++r) {
        const int64_t len = int64_t{runs[r]} + runs[r + 1];
        if (len * 4 >= p * 3 && len * 4 <= p * 5)
            pairs[n++] = static_cast<int32_t>(len);
    }
    if (n == 0)
        return -1;
    std::sort(pairs, pairs + n);
    const int64_t ref = pairs[n / 2];
    if (ref <= 0)
        return -1;
    // Growth ratio: mean (dark - light) / (dark + light) of the pairs near R.
    int64_t ratioSum = 0;
    int32_t ratioCount = 0;
    for (int32_t r = 0; r + 1 < runCount; ++r) {
        const int64_t len = int64_t{runs[r]} + runs[r + 1];
        if (len * 4 < ref * 3 || len * 4 > ref * 5)
            continue;
        const int64_t darkRun = (r & 1) == 0 ? runs[r] : runs[r + 1];
        ratioSum += (2 * darkRun - len) * 1024 / len;
        ++ratioCount;
    }
    // ref is itself one of the pair lengths, so ratioCount is at least 1 here. A dark run of 1200
    // beside a light one of 800 gives 400 * 1024 / 2000 = 204. growthOffset is set from this point
    // on, even if a later step returns -1.
    const int32_t h = static_cast<int32_t>(ratioSum / ratioCount);
    *growthOffset = static_cast<int32_t>((p * h) >> 12);
    // Start: a dark-first pair equal to R nearest the middle of the track;
    // with edges measured between pixels no pair may equal R exactly, and
    // the one closest to R (then nearest the middle) serves.
    int32_t start = -1;
    int64_t best = 0;
    int64_t bestOff = 0;
    for (int32_t r = 0; r + 1 < runCount; r += 2) {
        const int64_t len = int64_t{runs[r]} + runs[r + 1];
        const int64_t off = len > ref ? len - ref : ref - len;
        if (off * 4 > ref)
            continue;
        // Distances from the middle of the track are compared at twice their size, which avoids
        // halving odd totals.
        const int64_t mid = int64_t{edges[r]} + ref / 2;
        const int64_t dist = mid * 2 > total ? mid * 2 - total : total - mid * 2;
        if (start < 0 || off < bestOff || (off == bestOff && dist < best)) {
            start = r;
            best = dist;
            bestOff = off;
        }
    }
    if (start < 0)
        return -1;
    // The start module has modules + 1 free slots before it, since it may turn out to be any
    // module of the track.
    const int32_t startSlot = modules + 1;
    // Centre of the dark module: a quarter of a pair past its leading edge plus the growth shift,
    // as in trackModuleEdges. ref = 2000 and h = 204 give an offset of 599.
    track[startSlot] = static_cast<int32_t>(edges[start] + ((ref * (h + 1024)) >> 12));
    const int32_t first =
        trackModuleEdges(track, edges, runCount, capacity, startSlot, track[startSlot], 1,
                         static_cast<int32_t>(ref), h, -1, static_cast<int32_t>(total));
    const int32_t end =
        trackModuleEdges(track, edges, runCount, capacity, startSlot, track[startSlot], 1,
                         static_cast<int32_t>(ref), h, 1, static_cast<int32_t>(total));
    // Both walks must reach their end of the track and together place exactly the expected number
    // of modules. centres and startIndex are written only after this test passes.
    if (first < 0 || end < 0 || end - first + 1 != modules)
        return -1;
    // Only the filled slots are copied, so centres[0] is the first module of the track and
    // startIndex is the position of the start module in it.
    memcpy(centres, track + first, static_cast<size_t>(modules) * sizeof(int32_t));
    *startIndex = startSlot - first;
    return 0;
}

// --- parameter grades -------------------------------------------------------

void vrfgsc00(GradeLevels *levels, int32_t *block) {
    int32_t value;
    int32_t grade;
    if (levels->standard == GRADE_STANDARD_DPM) {
        // Here contrast is relative to the light mean: means of 200 and 150 give 50 * 100 / 200 =
        // 25 and grade 3. A light mean of 0 gives contrast 0 instead of a division by zero.
        const int32_t light = levels->lightMean;
        value = light > 0 ? (light - levels->darkMean) * 100 / light : 0;
        value = std::max<int32_t>(value, 0);
        grade = value >= 30 ? 4 : value >= 25 ? 3 : value >= 20 ? 2 : value >= 15 ? 1 : 0;
    } else {
        // rmin and rmax are converted in place from grey levels to percent, so this must run once
        // per GradeLevels, and before the modulation functions, which expect percent. Greys of 51
        // and 230 become 20 and 90, a contrast of 70 and grade 4. The threshold stays in grey
        // levels.
        levels->rmin = (levels->rmin * 100 + 127) / 255;
        levels->rmax = (levels->rmax * 100 + 127) / 255;
        value = std::max<int32_t>(levels->rmax - levels->rmin, 0);
        grade = value >= 70 ? 4 : value >= 55 ? 3 : value >= 40 ? 2 : value >= 20 ? 1 : 0;
    }
    block[PASS_CONTRAST] = value;
    block[PASS_CONTRAST_GRADE] = grade;
}

void vrfsmd00(uint8_t *out, const GradeLevels *levels, const uint8_t *values, int32_t type,
              int32_t endKind, int32_t count, const int32_t *flags) {
    const int32_t t = levels->threshold;
    const int32_t sc = levels->rmax - levels->rmin;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        const int32_t d = t - v;
        // A module on the wrong side of the threshold for its expected colour keeps 0 percent, as
        // does one exactly at the threshold.
        int32_t dark = expectedDark(type, endKind, i, count, flags);
        if (dark < 0)
            dark = d >= 0 ? 1 : 0;
        int32_t percent = 0;
        if ((dark == 1 && d >= 0) || (dark == 0 && d <= 0)) {
            if (levels->standard == GRADE_STANDARD_DPM) {
                // Under this standard the distance is relative to the mean of the module's own
                // class, so a module darker than the dark mean exceeds 100 percent.
                const int32_t range = dark == 1 ? t - levels->darkMean : levels->lightMean - t;
                percent = range > 0 ? absolute(d) * 100 / range : 0;
            } else {
                // Twice the distance from the threshold, in percent reflectance, over the
                // contrast. Grey 64 at threshold 128 with contrast 70 gives 1280127 / 255 = 5020,
                // and 5020 / 70 = 71 percent.
                percent = sc > 0 ? ((absolute(d) * 20000 + 127) / 255) / sc : 0;
            }
        }
        // Without the clamp, percentages above 255 would wrap round and look like poor modules.
        out[i] = static_cast<uint8_t>(clampByte(percent));
    }
    // For type 5 flags is not a colour per module but a list of five module positions forced to 0
    // percent; positions outside the pattern are ignored.
    if (type == 5 && flags != nullptr)
        for (int32_t k = 0; k < 5; ++k)
            if (flags[k] >= 0 && flags[k] < count)
                out[flags[k]] = 0;
}

int32_t moduleGrade(int32_t percent) {
    return percent >= 50 ? 4 : percent >= 40 ? 3 : percent >= 30 ? 2 : percent >= 20 ? 1 : 0;
}

int32_t vrfsom00(const uint8_t *percentages, uint8_t *scratch, int32_t count, int32_t mode,
                 int32_t standard) {
    if (count <= 0)
        return 4;
    for (int32_t i = 0; i < count; ++i) {
        // Under the DPM standard the two middle grades count as 3, so a module is either 4, 3 or
        // failed.
        int32_t g = moduleGrade(percentages[i]);
        if (standard == GRADE_STANDARD_DPM && (g == 1 || g == 2))
            g = 3;
        scratch[i] = static_cast<uint8_t>(g);
    }
    int32_t result = 0;
    // For each level, the score for the modules below it is capped at the level itself, and the
    // best result wins. In mode 0, 20 modules with one at 35 percent and the rest at 50 or more
    // have 5 percent below level 4, which scores 3; lower levels cannot beat that.
    for (int32_t level = 4; level >= 1; --level) {
        int32_t below = 0;
        for (int32_t i = 0; i < count; ++i)
            below += scratch[i] < level ? 1 : 0;
        const int32_t s = levelScore(mode, below, count, scratch, level);
        result = std::max<int32_t>(result, std::min<int32_t>(level, s));
    }
    return result;
}

int32_t gradeSolidLine(const GradeLevels *levels, const uint8_t *values, int32_t count,
                       uint8_t endValue, bool endFirst, uint8_t *scratch) {
    if (count <= 0)
        return 4;
    // The pattern in walking order: the end module first or last.
    uint8_t *pattern = scratch;
    // scratch needs 2 * (count + 1) bytes. The percentages are copied back over the pattern so
    // that the second half is free again as the work area of vrfsom00.
    uint8_t *work = scratch + count + 1;
    const int32_t offset = endFirst ? 1 : 0;
    memcpy(pattern + offset, values, static_cast<size_t>(count));
    pattern[endFirst ? 0 : count] = endValue;
    // The line is expected dark and its end module light, so a dark end module gets 0 percent.
    vrfsmd00(work, levels, pattern, 1, endFirst ? 1 : 2, count + 1, nullptr);
    memcpy(pattern, work, static_cast<size_t>(count) + 1);
    const int32_t score = vrfsom00(pattern, work, count + 1, 0, levels->standard);

    // Run rule along the solid modules, walking away from the end module.
    const auto light = [&](int32_t k) {
        // k = 0 is the solid module beside the end module, whichever end that is.
        const int32_t i = endFirst ? k : count - 1 - k;
        return values[i] > levels->threshold;
    };
    int32_t lightRun = 0;
    int32_t darkRun = 0;
    bool darkAfterLight = false;
    bool seenLight = false;
    for (int32_t k = 0; k < count; ++k) {
        if (light(k)) {
            // Two light stretches separated by three dark modules or fewer fail the line: light,
            // dark, dark, dark, light gives 0, while four dark modules between them pass. A dark
            // stretch before the first light module does not count. Four light modules in a row
            // fail as well.
            if (darkAfterLight && darkRun <= 3)
                return 0;
            darkAfterLight = false;
            darkRun = 0;
            seenLight = true;
            if (++lightRun >= 4)
                return 0;
        } else {
            if (lightRun > 0 && seenLight)
                darkAfterLight = true;
            lightRun = 0;
            ++darkRun;
        }
    }
    // The far end: the last three solid modules light beside a dark end
    // module (walking order puts the end module before module 0).
    int32_t lightAtEnd = 0;
    for (int32_t k = 0; k < count && light(k); ++k)
        ++lightAtEnd;
    if (lightAtEnd >= 3 && endValue <= levels->threshold)
        return 0;
    return score;
}

int32_t gradeCodewordBlock(const uint8_t *minima, const uint8_t *changed, int32_t count,
                           int32_t capacity, int32_t standard) {
    const bool dpm = standard == GRADE_STANDARD_DPM;
    // Levels A..D with their floors; under DPM the C and D classes count as B.
    const int32_t floors[4] = {50, dpm ? 20 : 40, dpm ? 20 : 30, 20};
    // At each level, codewords below the floor count as errors and the unused capacity is graded,
    // capped at the level. With capacity 8, five codewords below 50 and one of them below 40,
    // level 4 leaves 37 percent and scores 2, level 3 leaves 87 percent and scores 3, so the
    // result is 3.
    int32_t best = 0;
    for (int32_t l = 0; l < 4; ++l) {
        int32_t errors = 0;
        for (int32_t i = 0; i < count; ++i)
            if (minima[i] < floors[l] || (changed != nullptr && changed[i] != 0))
                ++errors;
        int32_t unused;
        if (capacity > 0)
            unused = std::max<int32_t>((capacity - errors) * 100 / capacity, 0);
        else
            unused = errors == 0 ? 100 : 0; // no capacity to spend
        best = std::max<int32_t>(best, std::min<int32_t>(gradeUnusedCorrection(unused), 4 - l));
    }
    return best;
}

namespace {

// Codeword layout of a symbol: blocks of error capacity t; shortBlocks
// blocks of shortData data codewords and longBlocks of one more (after the
// short ones, or before them with longFirst), all with ecc error-correction
// codewords. Data codewords are interleaved over all blocks (the long
// blocks' extra codeword last), then the error-correction codewords.
struct CodewordLayout {
    int32_t shortBlocks;
    int32_t longBlocks;
    int32_t shortData;
    int32_t ecc;
    int32_t capacity;
    bool longFirst;
};

constexpr int32_t kMaxBlockCodewords = 256;

void gradeLayout(int32_t *block, const uint8_t *minima, const uint8_t *changed,
                 const CodewordLayout &l, int32_t standard) {
    const int32_t blocks = l.shortBlocks + l.longBlocks;
    const int32_t dataTotal = blocks * l.shortData + l.longBlocks;
    int32_t modulation = 4;
    int32_t margin = 4;
    // Starts above any byte value, so the first codeword replaces it.
    int32_t smallest = 1000;
    uint8_t m[kMaxBlockCodewords];
    uint8_t c[kMaxBlockCodewords];
    for (int32_t k = 0; k < blocks; ++k) {
        int32_t n = 0;
        // Index among the long blocks, or outside 0..longBlocks - 1 for a short one. With two
        // short and two long blocks of 15 and 16 data codewords, block 2 has longIndex 0: its
        // extra codeword is at 15 * 4 + 0 = 60 and its first error-correction codeword at 62 + 2 =
        // 64.
        const int32_t longIndex = l.longFirst ? k : k - l.shortBlocks;
        const bool isLong = longIndex >= 0 && longIndex < l.longBlocks;
        const int32_t data = l.shortData + (isLong ? 1 : 0);
        for (int32_t j = 0; j < data + l.ecc && n < kMaxBlockCodewords; ++j) {
            int32_t pos;
            if (j < l.shortData)
                pos = j * blocks + k;
            else if (j < data)
                pos = l.shortData * blocks + longIndex;
            else
                pos = dataTotal + (j - data) * blocks + k;
            m[n] = minima[pos];
            c[n] = changed != nullptr ? changed[pos] : 0;
            smallest = std::min<int32_t>(smallest, m[n]);
            ++n;
        }
        // The worst block decides both grades. The modulation grade looks at the minima alone,
        // while the margin grade also counts every changed codeword as an error.
        modulation = std::min(modulation, gradeCodewordBlock(m, nullptr, n, l.capacity, standard));
        margin = std::min(margin, gradeCodewordBlock(m, c, n, l.capacity, standard));
    }
    block[PASS_MODULATION_GRADE] = modulation;
    // -1 marks the parameter as not graded, and vrffsg00 leaves it out of the overall grade.
    block[PASS_MARGIN_GRADE] = standard == GRADE_STANDARD_DPM ? -1 : margin;
    block[PASS_SMALLEST_MINIMUM] = smallest;
}

} // namespace

int32_t gradeQrCodewords(int32_t *block, const uint8_t *minima, const uint8_t *changed,
                         int32_t version, int32_t level, int32_t microSymbol, int32_t standard) {
    CodewordLayout l{};
    // A microSymbol of 0 or more selects the single-block Micro table, and version and level are
    // then ignored. Out-of-range arguments return -1 with block untouched.
    if (microSymbol >= 0) {
        if (microSymbol > 7)
            return -1;
        const QrMicroRow &r = qrMicroSymbols[microSymbol];
        l = {1, 0, r.total - r.ecc, r.ecc, (r.ecc - r.protection) / 2, false};
    } else {
        if (version < 1 || version > 40 || level < 0 || level > 3)
            return -1;
        const QrBlockRow &r = qrBlocksModel2[version - 1][level];
        // All blocks share this count. The protection codewords are taken off before halving, so
        // 10 error-correction codewords with 2 for protection leave a capacity of 4.
        const int32_t ecc = r.shortCodewords - r.shortData;
        l = {r.shortBlocks,
             r.longBlocks,
             r.shortData,
             ecc,
             (ecc - qrProtectionModel2(version, level, 1)) / 2,
             false};
    }
    gradeLayout(block, minima, changed, l, standard);
    return 0;
}

int32_t gradeDataMatrixCodewords(int32_t *block, const uint8_t *minima, const uint8_t *changed,
                                 int32_t sizeIndex, int32_t standard) {
    // The row at DM_INDEX_144_BLOCKS only describes the second group of blocks of the largest
    // size, so it is refused as a size of its own.
    if (sizeIndex < 0 || sizeIndex >= DM_SIZE_COUNT || sizeIndex == DM_INDEX_144_BLOCKS)
        return -1;
    const DmSizeRow &r = dataMatrixSizeTable[sizeIndex];
    CodewordLayout l{};
    // The size is recognised by its data codewords: 8 * 156 + 2 * 155 = 1558. Its blocks are
    // unequal, so the plain division used for the other sizes would not work.
    if (r.dataCodewords == 1558) {
        // 144 x 144: eight blocks of 156 data codewords, two of 155.
        const DmSizeRow &b = dataMatrixSizeTable[DM_INDEX_144_BLOCKS];
        const int32_t blocks = r.blocks + b.blocks;
        l = {b.blocks, r.blocks, b.dataCodewords - 1, b.eccCodewords, r.errors / blocks, true};
    } else {
        l = {
            r.blocks, 0, r.dataCodewords / r.blocks, r.eccCodewords / r.blocks, r.errors / r.blocks,
            false};
    }
    gradeLayout(block, minima, changed, l, standard);
    return 0;
}

void vrffsg00(int32_t *block) {
    // The lowest parameter grade becomes the overall one, so all the grades must be in block
    // before this call. An ungraded contrast starts from 4, and other parameters at -1 are
    // skipped.
    int32_t overall = block[PASS_CONTRAST_GRADE] < 0 ? 4 : block[PASS_CONTRAST_GRADE];
    for (int word : {PASS_MODULATION_GRADE, PASS_MARGIN_GRADE, PASS_AXIAL_GRADE, PASS_GRID_GRADE,
                     PASS_UNUSED_EC_GRADE, PASS_PATTERN_GRADE})
        if (block[word] != -1)
            overall = std::min<int32_t>(overall, block[word]);
    block[PASS_OVERALL] = overall;
}

int32_t vrfpbs00(const int32_t *pass0, const int32_t *pass1) {
    // Returns the number of the better pass, 0 or 1. Both need their overall grade from vrffsg00
    // first, and pass 0 is kept whenever nothing separates them.
    const int32_t a = pass0[PASS_OVERALL];
    const int32_t b = pass1[PASS_OVERALL];
    if (a != b)
        return b > a ? 1 : 0;
    if (pass0[PASS_DECODE] == 0 && pass1[PASS_DECODE] == 0)
        return 0;
    // An overall grade of 4 means no graded parameter is below 4, so there is nothing left to
    // compare.
    if (a == 4)
        return 0;
    static constexpr int kParameters[7] = {
        PASS_CONTRAST_GRADE, PASS_MODULATION_GRADE, PASS_MARGIN_GRADE, PASS_AXIAL_GRADE,
        PASS_GRID_GRADE,     PASS_UNUSED_EC_GRADE,  PASS_PATTERN_GRADE};
    // Equal overall grades are separated by counting the parameters that reach each higher level,
    // starting just above the common grade. If both are 2 and five parameters of pass 0 but six of
    // pass 1 reach 3, pass 1 wins and level 4 is not looked at.
    for (int32_t level = a + 1; level <= 4; ++level) {
        int32_t c0 = 0;
        int32_t c1 = 0;
        for (int word : kParameters) {
            c0 += pass0[word] >= level ? 1 : 0;
            c1 += pass1[word] >= level ? 1 : 0;
        }
        if (c0 != c1)
            return c1 > c0 ? 1 : 0;
    }
    return 0;
}

uint8_t codewordModulePercent(const GradeLevels *levels, int32_t grey) {
    const int32_t t = levels->threshold;
    int32_t percent;
    if (levels->standard == GRADE_STANDARD_DPM) {
        const int32_t range = grey >= t ? levels->lightMean - t : t - levels->darkMean;
        percent = range > 0 ? absolute(grey - t) * 100 / range : 0;
    } else {
        const int32_t sc = levels->rmax - levels->rmin;
        // The same scale as in vrfsmd00, but without an expected colour and rounded to nearest:
        // grey 64 at threshold 128 with contrast 70 gives 72 here and 71 there. rmin and rmax must
        // already be in percent.
        percent = sc > 0 ? ((absolute(grey - t) * 20000 + 127) / 255 + sc / 2) / sc : 0;
    }
    return static_cast<uint8_t>(clampByte(percent));
}

uint8_t vrfdtm00(DecoderContext *ctx, int grey) {
    // Relies on the levels stored in the report, which must be set and converted by vrfgsc00
    // before this is called.
    return codewordModulePercent(&ctx->report.levels, grey);
}

uint8_t vrfmna00(int *index, const uint8_t *bytes, int n) {
    // The strict comparison returns the first of equal minima. An empty list, or one holding only
    // 255, returns 255 with index 0.
    uint8_t best = 255;
    int at = 0;
    for (int i = 0; i < n; i++)
        if (bytes[i] < best) {
            best = bytes[i];
            at = i;
        }
    if (index != nullptr)
        *index = at;
    return best;
}
