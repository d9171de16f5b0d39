// MicroPDF417 and the CC-A / CC-B components of composite symbols, found
// from one of their vertical edges: the row address pattern column at the
// edge is confirmed on three lines, the codewords beside it swept to count
// the columns, the row address patterns read at the edge's two ends and at
// the probe point give the rows and the variant, and the filled region
// record goes to the PDF417 decode core.
//
// Kind 1 enters from the left (the first pattern met is a left row
// address pattern), kind 2 from the right (the one-module bar that ends
// every row, then the right pattern read backwards).
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/lanes.h"
#include "frame/result.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/profile.h"
#include "stacked/pdf417.h"
#include "stacked/pdf417_geometry.h"
#include "stacked/stacked_api.h"

namespace {

// Row address patterns: four nibbles, the module sums of adjacent element
// pairs (bar 1 + space 1, space 1 + bar 2, bar 2 + space 2, space 2 + bar
// 3), the first pair in the top nibble. Index i is pattern number i + 1.
constexpr uint16_t kSideRapKeys[52] = {
    0x4344, 0x4244, 0x4343, 0x4443, 0x3453, 0x3552, 0x4542, 0x4442, 0x5432, 0x5332, 0x6322,
    0x6422, 0x6522, 0x5532, 0x5433, 0x5333, 0x5233, 0x5223, 0x5222, 0x5322, 0x4332, 0x4233,
    0x4234, 0x4224, 0x4223, 0x4222, 0x4322, 0x4323, 0x4324, 0x4334, 0x4433, 0x4333, 0x5323,
    0x5423, 0x5422, 0x4432, 0x3442, 0x3343, 0x3344, 0x3334, 0x3333, 0x3332, 0x3233, 0x3223,
    0x3224, 0x3225, 0x3235, 0x3234, 0x3244, 0x3245, 0x3255, 0x3354};
constexpr uint16_t kCentreRapKeys[52] = {
    0x2345, 0x3335, 0x3434, 0x4424, 0x4434, 0x4533, 0x5523, 0x5533, 0x5632, 0x4642, 0x4543,
    0x4444, 0x3454, 0x3553, 0x3652, 0x2662, 0x2563, 0x2553, 0x3543, 0x3542, 0x3443, 0x3444,
    0x3345, 0x3355, 0x2365, 0x2464, 0x2454, 0x2453, 0x2443, 0x3433, 0x4423, 0x4422, 0x3432,
    0x2442, 0x2343, 0x2344, 0x2354, 0x2355, 0x2256, 0x2246, 0x2245, 0x2235, 0x2234, 0x2224,
    0x2223, 0x2233, 0x2332, 0x3322, 0x3323, 0x3324, 0x2334, 0x2335};

// A variant: the pattern numbers of row 0 (left, centre -1 none, right),
// the pattern difference, the first row's cluster (0, 1, 2 for 0, 3, 6),
// rows, columns (4 stands for three or four) and correction codewords.
struct MicroVariant {
    int8_t left, diff, centre, right, cluster, rows, columns, ec;
};
// Records 0-23 are the MicroPDF417 variants, 24-40 the CC-A ones.
constexpr MicroVariant kVariants[41] = {
    {8, 0, -1, 8, 1, 14, 1, 7},     {36, 0, -1, 36, 2, 17, 1, 7},  {19, 0, -1, 19, 0, 20, 1, 8},
    {1, 8, -1, 9, 0, 11, 1, 7},     {9, 8, -1, 17, 2, 24, 1, 8},   {25, 8, -1, 33, 0, 28, 1, 8},
    {1, 0, -1, 1, 0, 8, 2, 8},      {8, 0, -1, 8, 1, 14, 2, 9},    {36, 0, -1, 36, 2, 17, 2, 10},
    {19, 0, -1, 19, 0, 20, 2, 11},  {1, 8, -1, 9, 0, 11, 2, 9},    {9, 8, -1, 17, 2, 23, 2, 13},
    {27, 8, -1, 35, 2, 26, 2, 15},  {1, 0, 1, 1, 0, 6, 4, 12},     {7, 0, 7, 7, 0, 8, 4, 14},
    {15, 0, 15, 15, 2, 10, 4, 16},  {25, 0, 25, 25, 0, 12, 4, 18}, {37, 0, 37, 37, 0, 15, 4, 21},
    {1, 8, 9, 17, 0, 26, 4, 32},    {21, 8, 29, 37, 2, 32, 4, 38}, {1, 16, 17, 33, 0, 20, 4, 26},
    {15, 16, 31, 47, 2, 38, 4, 44}, {1, 24, 25, 49, 0, 44, 4, 50}, {47, 24, 19, 43, 1, 4, 4, 8},
    {39, 32, -1, 19, 2, 5, 2, 4},   {1, 32, -1, 33, 0, 6, 2, 4},   {32, 32, -1, 12, 1, 7, 2, 5},
    {8, 32, -1, 40, 1, 8, 2, 5},    {14, 32, -1, 46, 1, 9, 2, 6},  {43, 32, -1, 23, 0, 10, 2, 6},
    {20, 32, -1, 52, 1, 12, 2, 7},  {11, 32, 43, 23, 1, 4, 3, 4},  {1, 32, 33, 13, 0, 5, 3, 5},
    {5, 32, 37, 17, 1, 6, 3, 6},    {15, 32, 47, 27, 2, 7, 3, 7},  {21, 32, 1, 33, 2, 8, 3, 7},
    {40, 32, 20, 52, 0, 3, 4, 4},   {43, 32, 23, 3, 0, 4, 4, 5},   {46, 32, 26, 6, 0, 5, 4, 6},
    {34, 32, 14, 46, 0, 6, 4, 7},   {29, 32, 9, 41, 1, 7, 4, 8},
};
constexpr int32_t kVariantCount = 41;
constexpr int32_t kNoPoint = 0x800000;

constexpr int32_t kTableSide = 1, kTableCentre = 2, kTableEither = 0;

// One pixel-unit distance along a direction, as a FixPoint offset.
FixPoint movePixels(FixPoint p, UnitVector d, int64_t pixels) {
    return pdfMove(p, d, pixels * 1024);
}
FixPoint moveTenths(FixPoint p, UnitVector d, int64_t tenths) {
    return pdfMove(p, d, tenths * 1024 / 10);
}

int64_t mod52(int64_t v) {
    return ((v % 52) + 52) % 52;
}

// The down direction for a reading direction: rows are numbered upwards
// from the top, which lies to the left of a left-to-right read.
UnitVector downOf(UnitVector read, int32_t kind) {
    return kind == 2 ? UnitVector{read.y, -read.x} : UnitVector{-read.y, read.x};
}

// Everything one probe point found out about the symbol.
struct MicroProbe {
    int32_t kind;           // 1 from the left, 2 from the right
    UnitVector read;        // reading direction, into the symbol
    UnitVector edge;        // edge direction, oriented downwards after the probe
    FixPoint points[3];     // probe points (moved onto the edge by the probe)
    int32_t module;         // module width in samples (pixels)
    int32_t codewordWidth;  // tenths of a sample
    int32_t sweepLength;    // line steps of a sweep
    int32_t fewElements;    // set by a pattern read over lines with few elements
    int32_t edgeElementSum; // elements over the lines of the last pattern read
    // > 0: lines are read as the mean of 2 * meanHalf + 1 lines half a
    // pixel apart along the edge (rows of a few pixels, see sampleMicroLine).
    int32_t meanHalf;
};

} // namespace

int32_t micropdf_meanOfKeptLine(DecoderContext *ctx, const int32_t from[2], const int32_t to[2],
                                UnitVector edge, int32_t *maximum, int32_t *minimum);
int32_t micropdf_meansBesideKeptLines(DecoderContext *ctx, const int32_t from[2],
                                      const int32_t to[2], UnitVector edge, bool share,
                                      int32_t counts[3], int32_t *profiles, int32_t maxima[3],
                                      int32_t minima[3]);
int32_t micropdf_probeColumnAt(DecoderContext *ctx, const int32_t point[2], UnitVector read,
                               UnitVector edge, int32_t m, int32_t width, int32_t meanHalf,
                               bool full, int32_t out[12]);
int32_t micropdf_sweepsAt(DecoderContext *ctx, const int32_t point[2], UnitVector read,
                          UnitVector edge, int32_t module, int32_t codewordWidth, int32_t kind,
                          bool memo, int32_t out[17], int32_t *spared);

int32_t micropdf_matchRowAddress(const int32_t *widths, int32_t table) {
    int64_t total = 0;
    for (int32_t i = 0; i < 6; ++i) {
        if (widths[i] <= 0)
            return -1;
        total += widths[i];
    }
    uint32_t key = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const int64_t t = (20 * (int64_t{widths[i]} + widths[i + 1]) + total) / (2 * total);
        if (t < 1 || t > 15)
            return -1;
        key = (key << 4) | static_cast<uint32_t>(t);
    }
    const uint16_t *keys = table == kTableCentre ? kCentreRapKeys : kSideRapKeys;
    for (int32_t i = 0; i < 52; ++i)
        if (keys[i] == key)
            return i;
    return -1;
}

namespace {

// The grey levels of a single line as sampled, kept so that the mean of
// lines around it, read next at the same place, takes its middle line from
// here in place of sampling it again.
constexpr int32_t kMemoSamples = 256;
struct MicroLineMemo {
    FixPoint from, to; // the line as sampled, after the margin clip
    int32_t count;     // samples kept, 0 none
    uint8_t levels[kMemoSamples];
};

// The outer lines of the mean of lines around the probe point's centre
// line, kept for the means beside it. The means around the lines a pixel
// to either side along the edge read their outer lines half a pixel (the
// edge direction halved) from those lines: with both components of the
// edge direction even, one of them is an outer line of the centre's mean.
// Each is kept with its first sample's position, its step and its count.
struct MicroOuterLine {
    int64_t x, y;
    UnitVector u;
    int32_t count; // 0 none
    uint8_t levels[kMemoSamples];
};
struct MicroOuterLines {
    MicroOuterLine line[2]; // the lower (less half the edge) and the upper
};

// How a mean of lines uses the kept outer lines: not at all, keeping its
// own, or taking from them those that match.
enum class OuterUse { None, Keep, Take };

// The samples of the line from (x0, y0) to (x1, y1) at one sample a pixel
// step: the step goes to *u, the count is returned (0 or less for a
// zero-length line, -1 outside the margin, -3 too long).
int32_t unitLineSamples(const ImageView &img, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        UnitVector *u) {
    auto inMargin = [&](int32_t x, int32_t y) {
        const int32_t px = fixRound(x), py = fixRound(y);
        return px >= 1 && px < img.width - 1 && py >= 1 && py < img.height - 1;
    };
    if (!inMargin(x0, y0) || !inMargin(x1, y1))
        return -1;
    const int32_t count = fxmtgt01(u, x0, y0, x1, y1, 6) >> 4;
    return count > kProfileSamples ? -3 : count;
}

bool samplesInside(const ImageView &img, int64_t x, int64_t y, UnitVector u, int32_t count) {
    const int64_t lastX = x + int64_t{count - 1} * u.x, lastY = y + int64_t{count - 1} * u.y;
    const int64_t hiX = int64_t{img.width - 1} * 1024, hiY = int64_t{img.height - 1} * 1024;
    return count > 0 && x >= 0 && y >= 0 && lastX >= 0 && lastY >= 0 && x < hiX && y < hiY &&
           lastX < hiX && lastY < hiY;
}

// Adds the outer line from (x, y) in steps of u to the sums in `out`: from
// `kept` when given, else sampled (and its levels kept in `keep` when
// given).
void addOuterLine(const ImageView &img, int64_t x, int64_t y, UnitVector u, int32_t count,
                  const uint8_t *kept, MicroOuterLine *keep, int32_t *out) {
    if (kept != nullptr) {
        for (int32_t i = 0; i < count; ++i)
            out[i] += kept[i];
        return;
    }
    const intptr_t ld = img.lineDelta;
    if (keep == nullptr) {
        for (int32_t i = 0; i < count; ++i, x += u.x, y += u.y)
            out[i] += fxmtbl01Wide(img.pixels, ld, x, y);
        return;
    }
    keep->x = x;
    keep->y = y;
    keep->u = u;
    keep->count = count;
    for (int32_t i = 0; i < count; ++i, x += u.x, y += u.y) {
        const int32_t v = fxmtbl01Wide(img.pixels, ld, x, y);
        keep->levels[i] = static_cast<uint8_t>(v);
        out[i] += v;
    }
}

// The kept outer line that starts at (x, y) and steps u for `count`
// samples, or null.
const uint8_t *keptOuterLine(const MicroOuterLines &outer, int64_t x, int64_t y, UnitVector u,
                             int32_t count) {
    for (const MicroOuterLine &l : outer.line)
        if (l.count == count && l.x == x && l.y == y && l.u.x == u.x && l.u.y == u.y)
            return l.levels;
    return nullptr;
}

#if KX_BAND_LANES
// Four grey levels (bytes) as 32-bit lanes, and four lanes (0 .. 255) back
// to bytes.
inline __m128i levelLanes(const uint8_t *p) {
    int32_t v;
    std::memcpy(&v, p, sizeof v);
    const __m128i zero = _mm_setzero_si128();
    return _mm_unpacklo_epi16(_mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero), zero);
}
inline void storeLevelLanes(uint8_t *p, __m128i v) {
    const __m128i words = _mm_packs_epi32(v, v);
    const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(words, words));
    std::memcpy(p, &bytes, sizeof bytes);
}

// The sums of a mean's three lines four samples at a time: the outer lines
// from (ax, ay) and (bx, by) in steps of u, each bilinear (its levels
// stored to intoA / intoB when given) or taken from keptA / keptB, the
// middle one from `middle`. Every sample's square lies inside the image,
// count >= 4 and bandLanesFit holds. As in bandBlocks, the last block
// starts at count - 4: a sample met twice is stored twice with one value.
void meanLineLanes(const ImageView &img, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                   UnitVector u, int32_t count, const uint8_t *middle, const uint8_t *keptA,
                   uint8_t *intoA, const uint8_t *keptB, uint8_t *intoB, int32_t *out) {
    const uint8_t *image = img.pixels, *below = img.pixels + img.lineDelta;
    const __m128i ldLanes = _mm_set1_epi32(img.lineDelta);
    const __m128i offX = _mm_setr_epi32(0, u.x, wrapMul(2, u.x), wrapMul(3, u.x));
    const __m128i offY = _mm_setr_epi32(0, u.y, wrapMul(2, u.y), wrapMul(3, u.y));
    __m128i axL = _mm_add_epi32(_mm_set1_epi32(ax), offX);
    __m128i ayL = _mm_add_epi32(_mm_set1_epi32(ay), offY);
    __m128i bxL = _mm_add_epi32(_mm_set1_epi32(bx), offX);
    __m128i byL = _mm_add_epi32(_mm_set1_epi32(by), offY);
    const __m128i stepX4 = _mm_set1_epi32(wrapMul(4, u.x));
    const __m128i stepY4 = _mm_set1_epi32(wrapMul(4, u.y));
    for (int32_t i = 0;;) {
        __m128i va, vb;
        if (keptA != nullptr) {
            va = levelLanes(keptA + i);
        } else {
            va = bilinearLanes(image, below, axL, ayL, ldLanes);
            if (intoA != nullptr)
                storeLevelLanes(intoA + i, va);
        }
        if (keptB != nullptr) {
            vb = levelLanes(keptB + i);
        } else {
            vb = bilinearLanes(image, below, bxL, byL, ldLanes);
            if (intoB != nullptr)
                storeLevelLanes(intoB + i, vb);
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i),
                         _mm_add_epi32(_mm_add_epi32(va, levelLanes(middle + i)), vb));
        __m128i sx = stepX4, sy = stepY4;
        if (i + 8 <= count) {
            i += 4;
        } else if (i + 4 < count) {
            // The last block, 1 to 3 samples on.
            const int32_t on = count - 4 - i;
            sx = _mm_set1_epi32(wrapMul(on, u.x));
            sy = _mm_set1_epi32(wrapMul(on, u.y));
            i = count - 4;
        } else {
            break;
        }
        axL = _mm_add_epi32(axL, sx);
        ayL = _mm_add_epi32(ayL, sy);
        bxL = _mm_add_epi32(bxL, sx);
        byL = _mm_add_epi32(byL, sy);
    }
}
#endif

// The mean of three lines half a pixel apart along (barX, barY), the middle
// one's levels taken from the memo, into the profile: the same samples,
// count and levels as linear_sampleFixAlongBars with half 1 at one sample a
// pixel. -4 when the memo does not hold the middle line. With `use` Keep
// the outer lines' levels are kept in `outer` (emptied first), with Take an
// outer line kept there with the same start, step and count is taken from
// it.
int32_t meanLineFromMemo(DecoderContext *ctx, FixPoint from, FixPoint to, int32_t barX,
                         int32_t barY, const MicroLineMemo &memo, int32_t *maximum,
                         int32_t *minimum, MicroOuterLines *outer = nullptr,
                         OuterUse use = OuterUse::None) {
    if (outer == nullptr)
        use = OuterUse::None;
    if (use == OuterUse::Keep)
        outer->line[0].count = outer->line[1].count = 0;
    LinearState &lin = ctx->linear;
    if (lin.samplingStep != 1 || memo.count <= 0 || memo.from.x != from.x ||
        memo.from.y != from.y || memo.to.x != to.x || memo.to.y != to.y)
        return -4;
    lin.profile.samplesRef = lin.profile.samples;
    lin.profile.derivativeRef = lin.profile.derivative;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;
    UnitVector u{0, 0};
    const int32_t count = unitLineSamples(img, from.x, from.y, to.x, to.y, &u);
    if (count < 3)
        return count < 0 ? count : 0;
    if (count != memo.count)
        return -4;
    for (int32_t j = -1; j <= 1; ++j)
        if (!samplesInside(img, int64_t{from.x} + j * barX, int64_t{from.y} + j * barY, u, count))
            return -1;
    int32_t *out = lin.profile.samples;
    const intptr_t ld = img.lineDelta;
    int64_t ax = int64_t{from.x} - barX, ay = int64_t{from.y} - barY;
    int64_t bx = int64_t{from.x} + barX, by = int64_t{from.y} + barY;
#if KX_BAND_LANES
    // Inside the image every position fits 32 bits.
    if (count >= 4 && bandLanesFit(img, count)) {
        const bool take = use == OuterUse::Take, keep = use == OuterUse::Keep;
        MicroOuterLine *intoA = keep ? &outer->line[0] : nullptr;
        MicroOuterLine *intoB = keep ? &outer->line[1] : nullptr;
        for (MicroOuterLine *l : {intoA, intoB})
            if (l != nullptr) {
                l->x = l == intoA ? ax : bx;
                l->y = l == intoA ? ay : by;
                l->u = u;
                l->count = count;
            }
        meanLineLanes(img, static_cast<int32_t>(ax), static_cast<int32_t>(ay),
                      static_cast<int32_t>(bx), static_cast<int32_t>(by), u, count, memo.levels,
                      take ? keptOuterLine(*outer, ax, ay, u, count) : nullptr,
                      keep ? intoA->levels : nullptr,
                      take ? keptOuterLine(*outer, bx, by, u, count) : nullptr,
                      keep ? intoB->levels : nullptr, out);
        linear_sharpenLineSums(lin, count, 3, 1, maximum, minimum);
        return count;
    }
#endif
    if (use == OuterUse::None) {
        for (int32_t i = 0; i < count; ++i, ax += u.x, ay += u.y, bx += u.x, by += u.y)
            out[i] = fxmtbl01Wide(img.pixels, ld, ax, ay) + memo.levels[i] +
                     fxmtbl01Wide(img.pixels, ld, bx, by);
    } else {
        const bool take = use == OuterUse::Take;
        for (int32_t i = 0; i < count; ++i)
            out[i] = memo.levels[i];
        addOuterLine(img, ax, ay, u, count,
                     take ? keptOuterLine(*outer, ax, ay, u, count) : nullptr,
                     take ? nullptr : &outer->line[0], out);
        addOuterLine(img, bx, by, u, count,
                     take ? keptOuterLine(*outer, bx, by, u, count) : nullptr,
                     take ? nullptr : &outer->line[1], out);
    }
    // Sharpened as every mean of lines is.
    linear_sharpenLineSums(lin, count, 3, 1, maximum, minimum);
    return count;
}

// Keeps the levels of the single line just sampled (`n` samples) in the
// memo, or empties the memo.
void keepLineLevels(const LinearState &lin, FixPoint from, FixPoint to, int32_t n,
                    MicroLineMemo *memo) {
    memo->count = 0;
    if (n <= 0 || n > kMemoSamples || lin.samplingStep != 1)
        return;
    const int32_t flip = lin.polarity == -1 ? 255 : 0;
    for (int32_t i = 0; i < n; ++i)
        memo->levels[i] = static_cast<uint8_t>(lin.profile.samples[i] ^ flip);
    memo->from = from;
    memo->to = to;
    memo->count = n;
}

// Samples the line between two FixPoints into an edge slot: the element
// count, or -1. Kind 2 reads with the polarity turned, so that its first
// element is the first light element after the dark ones. With `half` > 0
// the line is the sharpened mean of 2 * half + 1 lines half a pixel apart
// along `edge`: a row is two modules high, three or four pixels at small
// modules, and under blur and tilt a single line loses its one-module
// spaces where the mean of the lines within the row keeps them. `memo`,
// when given, keeps a single line's levels and hands them to the mean of
// lines around the same line; `outer` and `use` share the outer lines of
// the means of one probe (see meanLineFromMemo).
int32_t sampleMicroLine(DecoderContext *ctx, FixPoint from, FixPoint to, int32_t slot, int32_t kind,
                        UnitVector edge = {0, 0}, int32_t half = 0, MicroLineMemo *memo = nullptr,
                        MicroOuterLines *outer = nullptr, OuterUse use = OuterUse::None) {
    LinearState &lin = ctx->linear;
    // A line running off the image ends at its margin.
    const ImageView img = tbxCurrentImage(ctx);
    const int64_t low = 1024 + 512, hiX = (int64_t{img.width} - 2) * 1024 - 512,
                  hiY = (int64_t{img.height} - 2) * 1024 - 512;
    int64_t t = 1024; // of the way from `from`, in 1/1024
    const int64_t dx = int64_t{to.x} - from.x, dy = int64_t{to.y} - from.y;
    auto limit = [&t](int64_t p, int64_t d, int64_t low, int64_t high) {
        if (d > 0 && p + d > high)
            t = std::min<int64_t>(t, (high - p) * 1024 / d);
        else if (d < 0 && p + d < low)
            t = std::min<int64_t>(t, (low - p) * 1024 / d);
    };
    limit(from.x, dx, low, hiX);
    limit(from.y, dy, low, hiY);
    if (t <= 0)
        return -1;
    to = FixPoint{clamp32(from.x + dx * t / 1024), clamp32(from.y + dy * t / 1024)};
    const int32_t keep = lin.polarity;
    if (kind == 2)
        lin.polarity = keep == -1 ? 1 : -1;
    int32_t hi = 0, lo = 0, n = -4;
    if (half == 1 && memo != nullptr)
        n = meanLineFromMemo(ctx, from, to, edge.x / 2, edge.y / 2, *memo, &hi, &lo, outer, use);
    if (n == -4)
        n = half > 0 ? linear_sampleFixAlongBars(ctx, from.x, from.y, to.x, to.y, edge.x / 2,
                                                 edge.y / 2, half, &hi, &lo)
                     : sml1sb00(ctx, from.x, from.y, to.x, to.y, &hi, &lo);
    if (half == 0 && memo != nullptr)
        keepLineLevels(lin, from, to, n, memo);
    int32_t got = -1;
    if (n > 0 && sml1gge0(ctx, hi, lo, slot, lin.moduleEstimate < 40 ? 7 : 4) > 0)
        got = ctx->toolbox.slots[slot].count;
    lin.polarity = keep;
    return got;
}

bool withinPercent(int64_t a, int64_t b, int64_t percent) {
    const int64_t lo = std::min(a, b), hi = std::max(a, b);
    return hi * 100 < lo * (100 + percent);
}

// A sweep at modules of two pixels or less takes at most six steps.
constexpr int32_t kSweepMemoSteps = 8;
constexpr int32_t kSweepUnread = INT32_MIN;

// What a sweep on single lines met at each of its steps: whether the line
// read no codeword, and what that line left for later lines (the first
// slot's element count, the profile maximum, the row reader's hints). The
// sweep on means of lines that follows at the same place reads the same
// single lines first, with the same width expected until it finds a row,
// and a line that read nothing then reads nothing again.
struct SweepMemo {
    int32_t steps = 0; // steps recorded
    bool failed[kSweepMemoSteps];
    int32_t count[kSweepMemoSteps];
    int32_t profileMax[kSweepMemoSteps];
    int32_t seventhDistance[kSweepMemoSteps];
    int32_t barMarks[kSweepMemoSteps][4];
};

// Reads the codeword beside a pattern on successive lines down the column:
// the score in percent (0 when no codeword row was found), -2 when the
// lines keep failing, 999 stop. A better score than the record's makes
// the record take the rows found. With the probe's meanHalf set, a line
// that reads nothing is read again as the mean of lines within its row.
// `record`, when given, keeps what each single line met (see SweepMemo);
// `known`, the memo of the sweep on single lines at the same place, spares
// the single lines that read nothing there while no row has been found.
int32_t sweepCodewords(DecoderContext *ctx, PdfRegionScan *region, const MicroProbe &probe,
                       FixPoint point, int32_t kind, FixPoint *firstEnd = nullptr,
                       SweepMemo *record = nullptr, const SweepMemo *known = nullptr) {
    const int32_t half = probe.meanHalf;
    const int32_t step = probe.module > 7 ? 2 : 1;
    const int32_t lines = std::max<int32_t>(probe.sweepLength / step, 2);
    int32_t expected = probe.codewordWidth, tolerance = 116;
    int32_t count = 0, failures = 0, failureSum = 0, previous = -1, rowsFound = 0;
    RunCounter agree{0, -1};
    int32_t agreeCluster = -1;
    FixPoint first{kNoPoint, kNoPoint}, second{kNoPoint, kNoPoint};
    int32_t firstWidth = 0, secondWidth = 0, levelMin = 0, levelMax = 0;
    int32_t steps = 0;
    for (; steps < lines; ++steps) {
        if (uiiytp00(ctx))
            return kPdfStop;
        const FixPoint base = movePixels(point, probe.edge, int64_t{steps} * step);
        const FixPoint a = pdfMove(base, probe.read, -512 * int64_t{probe.module});
        const FixPoint b = moveTenths(a, probe.read, int64_t{probe.codewordWidth} * 11 / 8);
        int32_t width = 0, pattern = 0, ambiguity = 0, slot = 0;
        int32_t c = -1;
        bool unread = false;
        if (known != nullptr && rowsFound == 0 && steps < known->steps && known->failed[steps]) {
            // The same line with the same width expected read nothing
            // before: what it left is set again.
            ctx->toolbox.slots[0].count = known->count[steps];
            ctx->linear.profileMax = known->profileMax[steps];
            ctx->stacked.seventhDistance = known->seventhDistance[steps];
            std::memcpy(ctx->stacked.barMarks, known->barMarks[steps],
                        sizeof ctx->stacked.barMarks);
        } else {
            // A line whose samples could not be taken leaves the slots as
            // they were: a marker tells.
            const int32_t held = ctx->toolbox.slots[0].count;
            if (record != nullptr)
                ctx->toolbox.slots[0].count = kSweepUnread;
            c = cdpfgv00(ctx, a.x, a.y, b.x, b.y, &width, &pattern, &ambiguity, &slot, expected,
                         tolerance, 0, 1, kind);
            if (record != nullptr && ctx->toolbox.slots[0].count == kSweepUnread) {
                ctx->toolbox.slots[0].count = held;
                unread = true;
            }
        }
        if (record != nullptr && half == 0 && steps < kSweepMemoSteps) {
            record->failed[steps] = c < 0 && rowsFound == 0 && !unread;
            record->count[steps] = ctx->toolbox.slots[0].count;
            record->profileMax[steps] = ctx->linear.profileMax;
            record->seventhDistance[steps] = ctx->stacked.seventhDistance;
            std::memcpy(record->barMarks[steps], ctx->stacked.barMarks,
                        sizeof ctx->stacked.barMarks);
            record->steps = steps + 1;
        }
        if (c < 0 && half > 0)
            c = codepdf_getClusterAlongBars(ctx, a.x, a.y, b.x, b.y, probe.edge, half, &width,
                                            &pattern, &ambiguity, &slot, expected, tolerance, 0,
                                            kind);
        if (c < 0) {
            ++failures;
            failureSum += std::max<int32_t>(0, ctx->toolbox.slots[0].count);
            if (failures >= 4 && failureSum <= 15)
                return -2;
            agree = RunCounter{0, -1};
            continue;
        }
        if (c == previous) {
            ++count;
            continue;
        }
        int32_t quality = 0;
        const ProbeEdgeSlot &sl = ctx->toolbox.slots[slot];
        const int32_t v = cdpfgc00(ctx, &quality, &pattern, ambiguity, c, sl.widths, kind);
        if (v < 0) {
            agree = RunCounter{0, -1};
            continue;
        }
        if (c != agreeCluster)
            agree = RunCounter{0, -1};
        agreeCluster = c;
        uil1cv01(&agree, v);
        if (agree.count < 2)
            continue;
        count += 2;
        const FixPoint end = moveTenths(a, probe.read, sl.edges[8]);
        if (rowsFound == 0) {
            first = end;
            firstWidth = width;
        } else {
            second = end;
            secondWidth = width;
        }
        ++rowsFound;
        levelMin = sl.levelMin;
        levelMax = sl.levelMax;
        expected = width;
        tolerance = 108;
        previous = c;
        agree = RunCounter{0, -1};
    }
    if (rowsFound == 0 || steps == 0)
        return 0;
    if (firstEnd != nullptr)
        *firstEnd = first;
    const int32_t score = 100 * count / steps;
    if (score > region->bestScore) {
        region->reference = first;
        region->referenceWidth = firstWidth;
        region->second = second;
        region->secondWidth = secondWidth;
        region->row = probe.read;
        region->scanRow = probe.read;
        region->secondRow = probe.read;
        region->bestScore = score;
        region->rapNumber[0] = region->rapNumber[1] = 0;
        region->variant = -1;
        ctx->stacked.refBarLevel = levelMin;
        ctx->stacked.refSpaceLevel = levelMax;
    }
    return score;
}

constexpr int32_t kCentreNotSampled = -99;

// Confirms a row address pattern column at the probe points: the sweep
// score of the codeword beside it, or -1. Fills the probe's kind, edge
// direction, module, codeword width and sweep length, and moves the probe
// points onto the symbol's edge. `centre`, when given, carries the centre
// line's element count from one probe of a point to the next that differs
// only in the outer lines' spacing (kCentreNotSampled before the first):
// the centre line is the same line, and a probe that failed leaves it in
// slot 0, so it is not sampled again. `memos`, when given, keep the three
// lines' levels (single lines) or take the middle lines from there (means
// of lines), the outer ones only at lines a pixel apart: see
// sampleMicroLine. Means of lines a pixel apart along an edge direction
// whose components are both even share, through `outer`, the outer lines
// the centre's mean read with the means beside it. A probe whose first two
// lines already fail ends without the third; `full` reads it all the same
// (the same answer: for the test that compares the two).
int32_t probeRowAddressColumn(DecoderContext *ctx, PdfRegionScan *region, MicroProbe &probe,
                              int32_t m, int32_t lead, int32_t width, int32_t *centre = nullptr,
                              MicroLineMemo *memos = nullptr, MicroOuterLines *outer = nullptr,
                              bool full = false) {
    FixPoint starts[3];
    const bool shareOuter = outer != nullptr && memos != nullptr && m == 1 && probe.meanHalf == 1 &&
                            probe.edge.x % 2 == 0 && probe.edge.y % 2 == 0;
    const FixPoint centres[3] = {probe.points[0], movePixels(probe.points[0], probe.edge, -m),
                                 movePixels(probe.points[0], probe.edge, m)};
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    int32_t minBar = 9999, minSpace = 9999, spaceOf[3];
    int64_t F = 0;
    for (int32_t k = 0; k < 3; ++k) {
        starts[k] = movePixels(centres[k], probe.read, -lead);
        const bool kept = k == 0 && centre != nullptr && *centre != kCentreNotSampled;
        const FixPoint to = movePixels(centres[k], probe.read, width);
        const int32_t n =
            kept ? *centre
                 : sampleMicroLine(ctx, starts[k], to, k, 1, probe.edge, probe.meanHalf,
                                   memos != nullptr && (k == 0 || m == 1) ? &memos[k] : nullptr,
                                   shareOuter ? outer : nullptr,
                                   k == 0 ? OuterUse::Keep : OuterUse::Take);
        if (k == 0 && centre != nullptr)
            *centre = n;
        if (n <= 6)
            return -1;
        // Each line's narrowest bar and space as it comes (a line sampled
        // later leaves the earlier slots as they are).
        spaceOf[k] = 9999;
        for (int32_t e = 0; e < 6; ++e) {
            const int32_t w = sl[k].widths[e];
            if ((e & 1) == 0)
                minBar = std::min(minBar, w);
            else
                spaceOf[k] = std::min(spaceOf[k], w);
        }
        minSpace = std::min(minSpace, spaceOf[k]);
        F += sl[k].widths[0];
        // The first two lines already fail the test below whatever the
        // third shows: an element of no width, or narrowest spaces apart by
        // 30 percent. (`full` samples the third line all the same.)
        if (k == 1 && !full &&
            (minBar <= 0 || minSpace <= 0 || !withinPercent(spaceOf[0], spaceOf[1], 30)))
            return -1;
    }
    if (minBar <= 0 || minSpace <= 0 || !withinPercent(spaceOf[0], spaceOf[1], 30) ||
        !withinPercent(spaceOf[0], spaceOf[2], 30))
        return -1;
    const int64_t M = (int64_t{minBar} + minSpace) / 2;
    const bool left = int64_t{minBar} * 42 < F * 10;
    const int32_t n = left ? 6 : 7;
    if (!left) {
        if (!withinPercent(F / 3, minBar, 30) || sl[0].widths[6] <= sl[0].widths[0])
            return -1;
        if (sl[0].count < 7 || sl[1].count < 7 || sl[2].count < 7)
            return -1;
    }
    int64_t spans[3], mean = 0;
    for (int32_t k = 0; k < 3; ++k) {
        spans[k] = sl[k].edges[n] - sl[k].edges[0];
        mean += spans[k];
    }
    mean /= 3;
    if (left ? !(mean * 115 > M * 1000 && mean * 10 < M * 115)
             : !(mean * 115 > M * 1100 && mean * 100 < M * 1265))
        return -1;
    int32_t matched = 0;
    for (int32_t k = 0; k < 3; ++k) {
        if (std::llabs(spans[k] - mean) * 100 > mean * 4)
            continue;
        int32_t w[6];
        for (int32_t e = 0; e < 6; ++e)
            w[e] = left ? sl[k].widths[e] : sl[k].widths[6 - e];
        if (micropdf_matchRowAddress(w, kTableSide) >= 0)
            ++matched;
    }
    if (matched < 2)
        return -1;
    probe.kind = left ? 1 : 2;
    for (int32_t k = 0; k < 3; ++k)
        probe.points[k] = moveTenths(starts[k], probe.read, sl[k].edges[0]);
    const FixPoint end1 = moveTenths(starts[1], probe.read, sl[1].edges[n]);
    const FixPoint end2 = moveTenths(starts[2], probe.read, sl[2].edges[n]);
    UnitVector down{};
    if (pdfUnit(&down, end1, end2)) {
        const UnitVector want = downOf(probe.read, probe.kind);
        if (int64_t{down.x} * want.x + int64_t{down.y} * want.y < 0)
            down = pdfNegated(down);
        probe.edge = down;
    }
    probe.module = std::max<int32_t>(1, (minBar + 5) / 10);
    probe.sweepLength = 3 * probe.module;
    probe.codewordWidth = static_cast<int32_t>(mean * 17 / (left ? 10 : 11));
    SweepMemo single;
    const bool remember = probe.meanHalf == 0 && probe.module <= 2;
    const int32_t score =
        sweepCodewords(ctx, region, probe, end1, probe.kind, nullptr, remember ? &single : nullptr);
    if (score != 0 || !remember)
        return score;
    // Small modules whose single lines found no codeword row beside the
    // column: swept again, a line that reads nothing read as the mean of
    // lines within its row. (The sweeps that test whether another codeword
    // follows keep to single lines: their 0 is an answer.) The single lines
    // that read nothing just now are not read again.
    MicroProbe averaged = probe;
    averaged.meanHalf = 1;
    return sweepCodewords(ctx, region, averaged, end1, probe.kind, nullptr, nullptr, &single);
}

// One pass of readRowAddress below, on single lines (`half` 0) or on the
// means of lines along the column (see sampleMicroLine).
int32_t readRowAddressOnce(DecoderContext *ctx, PdfRegionScan *region, MicroProbe &probe,
                           FixPoint corner, int32_t side, int32_t table, int32_t sign, int32_t kind,
                           int32_t half) {
    const LinearState &lin = ctx->linear;
    const int32_t m = std::max<int32_t>(1, (lin.moduleEstimate + 5) / 10);
    const int32_t width = region->rapWidth[0] > 0 ? region->rapWidth[0] : probe.codewordWidth;
    RunCounter agree{0, -1};
    int32_t agreeTable = 0, elements = 0;
    for (int32_t i = 0; i < 10; ++i) {
        const FixPoint base =
            movePixels(pdfMove(corner, probe.read, -512 * int64_t{m}), probe.edge, sign * (i + 1));
        const FixPoint to = moveTenths(base, probe.read, width);
        const int32_t n = sampleMicroLine(ctx, base, to, 0, kind, probe.edge, half);
        if (n > 0)
            elements += n;
        if (n <= 5) {
            agree = RunCounter{0, -1};
            continue;
        }
        const ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
        int32_t w[6];
        for (int32_t e = 0; e < 6; ++e)
            w[e] = kind == 2 ? sl.widths[5 - e] : sl.widths[e];
        int32_t index = -1, found = 0;
        if (table != kTableCentre) {
            index = micropdf_matchRowAddress(w, kTableSide);
            found = kTableSide;
        }
        if (index < 0 && table != kTableSide) {
            index = micropdf_matchRowAddress(w, kTableCentre);
            found = kTableCentre;
        }
        if (index < 0) {
            agree = RunCounter{0, -1};
            continue;
        }
        const int32_t key = index + 52 * found;
        if (found != agreeTable)
            agree = RunCounter{0, -1};
        agreeTable = found;
        uil1cv01(&agree, key);
        if (agree.count < 2)
            continue;
        region->rapNumber[side] = index + 1;
        region->rapWidth[side] = (sl.edges[6] - sl.edges[0]) * 17 / 10;
        region->rapPoint[side] = moveTenths(base, probe.read, sl.edges[6]);
        return found;
    }
    probe.edgeElementSum = elements;
    if (elements < 41)
        probe.fewElements = 1;
    return 0;
}

// Reads one row address pattern near a point, up to ten lines one pixel
// apart along the column: 1 (side table) or 2 (centre table) after two
// agreeing reads, else 0. The record keeps the number, the codeword width
// and the pattern's end for the side. Rows of small modules whose single
// lines agree on nothing are read again as the mean of lines within them.
int32_t readRowAddress(DecoderContext *ctx, PdfRegionScan *region, MicroProbe &probe,
                       FixPoint corner, int32_t side, int32_t table, int32_t sign, int32_t kind) {
    const int32_t r =
        readRowAddressOnce(ctx, region, probe, corner, side, table, sign, kind, probe.meanHalf);
    if (r != 0 || probe.meanHalf > 0 || probe.module > 2)
        return r;
    const int32_t few = probe.fewElements, sum = probe.edgeElementSum;
    const int32_t again =
        readRowAddressOnce(ctx, region, probe, corner, side, table, sign, kind, 1);
    if (again == 0) {
        probe.fewElements = few;
        probe.edgeElementSum = sum;
    }
    return again;
}

// Reads the rows of the edge from the record: see mcodcn00.
int32_t identifyRows(DecoderContext *ctx, PdfRegionScan *region, MicroProbe &probe,
                     const int32_t ends[4], const int32_t range[2], int32_t rapColumn, int32_t sign,
                     int32_t kind) {
    LinearState &lin = ctx->linear;
    CodewordGrid &grid = ctx->stacked.grid;
    if (region->rapWidth[0] > 0)
        lin.moduleEstimate = std::max<int32_t>(1, region->rapWidth[0] / 17);
    const int32_t table = rapColumn == 2 ? kTableCentre : kTableSide;
    const FixPoint top{ends[0], ends[1]}, bottom{ends[2], ends[3]};
    const int32_t keepNear = region->rapNumber[2];
    if (readRowAddress(ctx, region, probe, top, 0, table, sign, kind) == 0)
        return 0;
    if (readRowAddress(ctx, region, probe, bottom, 1, table, -sign, kind) == 0) {
        if (keepNear <= 0)
            return 0;
        region->rapNumber[1] = keepNear;
        region->rapWidth[1] = region->rapWidth[2];
        region->rapPoint[1] = region->rapPoint[2];
    }
    const int32_t first = region->rapNumber[0];
    int32_t last = region->rapNumber[1];
    // Confirming a column of a known variant (no range), the top and bottom
    // reads may both land on one row: a row is two modules high, so at
    // modules of 2 px or less the ten lines a pixel apart, two of which
    // must agree, can pass into the rows after the one they start on. One
    // pattern number still confirms the column when both reads can have
    // reached its row from the rows they started on (below); the row pitch
    // is not measured then.
    const bool confirming = range[0] < 0;
    const bool oneRow = first == last;
    if (oneRow && !confirming)
        return 0;
    if (last < first)
        last += 52;
    const int32_t seen = last - first;
    const int64_t pitch =
        seen > 0 ? pdfDistance(region->rapPoint[0], region->rapPoint[1]) / seen : 0;
    if (seen > 0 && pitch < 1024)
        return 0;
    int32_t v = region->variant;
    if (range[0] >= 0) {
        v = -1;
        for (int32_t r = range[0]; r < range[1] && r < kVariantCount; ++r) {
            const MicroVariant &mv = kVariants[r];
            const int32_t s = rapColumn == 2 ? mv.centre : (kind == 2 ? mv.right : mv.left);
            if (s < 0)
                continue;
            const int32_t d1 = first - s, d2 = s + mv.rows - 1 - last;
            if (d1 >= 0 && d2 >= 0 && (d1 <= 2 || d2 <= 2)) {
                v = r;
                break;
            }
        }
    }
    if (v < 0 || v >= kVariantCount)
        return 0;
    const MicroVariant &mv = kVariants[v];
    const int32_t s = rapColumn == 2 ? mv.centre : (kind == 2 ? mv.right : mv.left);
    if (s < 0)
        return 0;
    const int32_t topRow = first - s, bottomRow = last - s;
    if (topRow < 0 || topRow >= mv.rows || bottomRow < 0 || bottomRow >= mv.rows)
        return 0;
    if (oneRow) {
        // Rows the read lines reach from the middle of the row they start
        // on: ten pixels and half a row over the row pitch, at least one.
        const int64_t rowPitch = std::max<int64_t>(1024, region->rowPitch);
        const int32_t reach =
            static_cast<int32_t>(std::clamp<int64_t>((10240 + rowPitch / 2) / rowPitch, 1, 3));
        if (topRow < region->referenceRow || topRow > region->referenceRow + reach ||
            topRow < region->secondRowNo - reach || topRow > region->secondRowNo)
            return 0;
    }
    if (range[0] >= 0) {
        const int32_t columns = region->columns > 0 ? region->columns : mv.columns;
        if (grid.rows != mv.rows || grid.columns != columns)
            grid.carryOver = 0;
        grid.rows = mv.rows;
        grid.columns = columns;
        region->variant = v;
        region->referenceRow = topRow;
        region->secondRowNo = bottomRow;
        region->rowPitch = clamp32(pitch);
    }
    region->rowOffset = mv.cluster;
    return 1;
}

struct RangeRule {
    int32_t columns, D, first, end;
};
constexpr RangeRule kRanges[] = {
    {1, 0, 0, 3},   {1, 8, 3, 6},   {2, 0, 6, 10},   {2, 8, 10, 13},  {2, 32, 24, 31},
    {3, 0, 13, 18}, {3, 8, 18, 20}, {3, 16, 20, 22}, {3, 24, 22, 24}, {3, 32, 31, 36},
    {4, 0, 13, 18}, {4, 8, 18, 20}, {4, 16, 20, 22}, {4, 24, 22, 24}, {4, 32, 36, 41},
};

// The probe's score after the reading direction was turned and the probe
// repeated: the best direction and kind are kept in `probe`.
int32_t refineDirection(DecoderContext *ctx, PdfRegionScan *region, MicroProbe &probe,
                        int32_t score, int32_t m, int32_t lead, int32_t width) {
    if (score >= 80)
        return score;
    int32_t tries, tangent;
    if (score <= 0) {
        tries = 3;
        tangent = 150;
    } else if (score < 40) {
        tries = 2;
        tangent = 75;
    } else {
        tries = 1;
        tangent = score <= 59 ? 75 : 37;
    }
    const MicroProbe start = probe;
    MicroProbe best = probe;
    int32_t bestScore = score;
    for (const int32_t sense : {1, -1}) {
        MicroProbe current = start;
        int32_t passBest = score;
        for (int32_t t = 0; t < tries; ++t) {
            UnitVector turned = current.read;
            if (fxmtgt02(&turned, current.read.x, current.read.y, sense * tangent) == 0)
                break;
            MicroProbe trial = start;
            trial.read = turned;
            const int32_t s = probeRowAddressColumn(ctx, region, trial, m, lead, width);
            if (s == kPdfStop)
                return kPdfStop;
            current.read = turned;
            if (s > passBest) {
                passBest = s;
                if (s > bestScore) {
                    bestScore = s;
                    best = trial;
                }
            } else if (!(s == passBest && passBest <= 40)) {
                break;
            }
        }
        if (bestScore > score && bestScore > 40)
            break;
    }
    if (bestScore > score && bestScore > 40) {
        probe = best;
        return bestScore;
    }
    return score;
}

void clearCodewords(CodewordGrid &grid) {
    for (int32_t i = 0; i < grid.rows * grid.columns && i < kPdfMaxCodewords; ++i) {
        grid.codewords[i] = -1;
        grid.quality[i] = 0;
    }
}

// A region scan with no reference row, second row or variant yet, and a
// probe at `point` reading along `read` across bars that run along `edge`.
PdfRegionScan emptyRegionScan() {
    PdfRegionScan region{};
    region.referenceRow = -1;
    region.secondRowNo = -1;
    region.variant = -1;
    region.reference = region.second = FixPoint{kNoPoint, kNoPoint};
    return region;
}

MicroProbe probeAt(UnitVector read, UnitVector edge, FixPoint point) {
    MicroProbe probe{};
    probe.read = read;
    probe.edge = edge;
    probe.points[0] = point;
    return probe;
}

// One probe point: 0 decoded, 999 stop, -1 nothing.
// The rest of a probe point once the columns are supposed: the far
// pattern read at `at` (behind the last codeword swept), the near pattern,
// the variant and the decode. 0 decoded, 999 stop, -1 not.
int32_t finishColumns(DecoderContext *ctx, PdfRegionScan region, MicroProbe probe,
                      const FixPoint ends[2], FixPoint at, bool second) {
    LinearState &lin = ctx->linear;
    const int32_t kind = probe.kind;
    const int32_t far = readRowAddress(ctx, &region, probe, at, 0, kTableEither, 1, kind);
    int32_t columns = 0;
    if (far == kTableSide)
        columns = second ? 2 : 1;
    else if (far == kTableCentre)
        columns = second ? 4 : 3;
    else
        return -1;
    const int32_t farNumber = region.rapNumber[0];
    int32_t extra = 0;
    probe.fewElements = 0;
    if (kind == 2 && columns == 4) {
        // From the right, three columns look like four: the pattern behind
        // the codeword after the centre pattern tells them apart.
        region.bestScore /= 3;
        const FixPoint behind = region.rapPoint[0];
        FixPoint third{kNoPoint, kNoPoint};
        const int32_t s3 = sweepCodewords(ctx, &region, probe, behind, kind, &third);
        if (s3 == kPdfStop)
            return kPdfStop;
        // Single lines only here as in the sweep: a pattern the mean of
        // lines made up would take three columns for four.
        if (s3 > 0 && readRowAddressOnce(ctx, &region, probe, third, 0, kTableSide, 1, kind,
                                         probe.meanHalf) != 0)
            extra = region.rapNumber[0];
    }
    // The near pattern at the probe point.
    if (readRowAddress(ctx, &region, probe, probe.points[1], 2, kTableSide, 1, kind) == 0)
        return -1;
    const int32_t nearNumber = region.rapNumber[2];
    int32_t d = kind == 1 ? farNumber - nearNumber : nearNumber - farNumber;
    if (d < -4)
        d += 52;
    const int32_t D = (d + 4) / 8 * 8;
    if (kind == 2 && columns == 4) {
        if (D == 32 && extra == 0 && probe.fewElements != 0)
            extra = static_cast<int32_t>(mod52(farNumber - 32 - 1)) + 1;
        // Rows read apart may differ by a few: the differences are compared
        // around the circle of 52 pattern numbers.
        const int64_t gap = mod52(mod52(nearNumber - farNumber) - mod52(farNumber - extra));
        if (extra != 0 && std::min<int64_t>(gap, 52 - gap) <= 2)
            columns = 3;
    }
    int32_t first = -1, end = -1;
    for (const RangeRule &r : kRanges) {
        if (r.columns == columns && r.D == D) {
            first = r.first;
            end = r.end;
        }
    }
    if (first < 0)
        return -1;
    region.columns = columns;
    region.row = region.scanRow = region.secondRow = probe.read;
    region.rapNumber[0] = region.rapNumber[1] = 0;
    region.rapWidth[0] = region.rapWidth[2];
    // The edge's two ends, top first.
    const UnitVector down = probe.edge;
    const int64_t p0 = int64_t{ends[0].x} * down.x + int64_t{ends[0].y} * down.y;
    const int64_t p1 = int64_t{ends[1].x} * down.x + int64_t{ends[1].y} * down.y;
    const FixPoint top = p0 <= p1 ? ends[0] : ends[1];
    const FixPoint bottom = p0 <= p1 ? ends[1] : ends[0];
    const int32_t corners[4] = {top.x, top.y, bottom.x, bottom.y};
    const int32_t range[2] = {first, end};
    if (identifyRows(ctx, &region, probe, corners, range, 1, 1, kind) == 0)
        return -1;
    // The symbol is identified: with a locate time set, the decode may take
    // the give-up time from the decode's start.
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    // The decode core starts from the near patterns' ends on the top and
    // bottom rows (where the first codeword column begins).
    region.reference = region.rapPoint[0];
    region.second = region.rapPoint[1];
    region.referenceWidth = region.rapWidth[0];
    region.secondWidth = region.rapWidth[1];
    region.module = std::max<int32_t>(1, probe.module);
    region.level = -1;
    pdfUnit(&region.u, region.reference, region.second);
    const int32_t keepLocator = lin.locatorId;
    lin.locatorId = D == 32 ? kCompositeALocator : kMicroPdfLocator;
    clearCodewords(ctx->stacked.grid);
    ++ctx->stacked.microDecodeRuns;
    const PdfRegionScan located = region;
    int32_t r = cdpfeo01(ctx, &region, kVariants[region.variant].ec, 0, kind);
    if (r == 0 || r == kPdfStop)
        return r;
    // Rows of a few pixels that failed on single lines: decoded once more
    // with the lines that read nothing read as line means. A mean can make
    // up a wrong codeword that costs twice an unread one, so the single
    // lines go first; the second try leaves the failure count as it was.
    if (located.rowPitch <= 4 * 1024 && probe.module <= 2) {
        StackedState &st = ctx->stacked;
        const int32_t failures = st.failureCounter;
        region = located;
        clearCodewords(st.grid);
        // Kept low through the second try, which marks no failed place.
        st.failureCounter = INT32_MIN / 2;
        st.meanRows = 1;
        r = cdpfeo01(ctx, &region, kVariants[region.variant].ec, 0, kind);
        st.meanRows = 0;
        st.failureCounter = failures;
        if (r == 0 || r == kPdfStop)
            return r;
    }
    lin.locatorId = keepLocator;
    return -1;
}

// One probe point: 0 decoded, 999 stop, -1 nothing. With `turnUnconfirmed`
// a point where no column was confirmed is probed again in turned reading
// directions as a confirmed one with no codeword row is.
int32_t tryProbePoint(DecoderContext *ctx, const FixPoint ends[2], UnitVector read, UnitVector edge,
                      FixPoint point, int32_t width, bool turnUnconfirmed) {
    LinearState &lin = ctx->linear;
    PdfRegionScan region = emptyRegionScan();
    MicroProbe probe = probeAt(read, edge, point);
    const int32_t m = std::max<int32_t>(4, (lin.moduleEstimate + 5) / 10 + 1);
    const int32_t lead = 6;
    int32_t spacing = m;
    int32_t centre = kCentreNotSampled;
    // The single lines at the point and a pixel to either side, for the
    // means of lines around them below (small modules only).
    MicroLineMemo memos[3];
    memos[0].count = memos[1].count = memos[2].count = 0;
    MicroLineMemo *keep = lin.moduleEstimate < 25 ? memos : nullptr;
    int32_t score = probeRowAddressColumn(ctx, &region, probe, m, lead, width, &centre, keep);
    if (score == kPdfStop)
        return kPdfStop;
    // Rows are two modules high: under 2.5 px a module, lines four pixels
    // apart lie in three different rows, and blur or tilt puts one of them
    // on a row boundary. The column is tried again on lines one, then two
    // pixels apart, which stay within one or two rows; the turned reading
    // directions below then keep the closer lines.
    for (const int32_t close : {1, 2}) {
        if (score >= 0 || lin.moduleEstimate >= 25)
            break;
        spacing = close;
        MicroProbe retry = probe;
        score = probeRowAddressColumn(ctx, &region, retry, close, lead, width, &centre,
                                      close == 1 ? keep : nullptr);
        if (score == kPdfStop)
            return kPdfStop;
        if (score >= 0)
            probe = retry;
    }
    // Still nothing at small modules: the lines a pixel apart read as the
    // mean of lines within their rows.
    if (score < 0 && lin.moduleEstimate < 25) {
        MicroProbe retry = probe;
        retry.meanHalf = 1;
        MicroOuterLines outer;
        outer.line[0].count = outer.line[1].count = 0;
        score = probeRowAddressColumn(ctx, &region, retry, 1, lead, width, nullptr, memos, &outer);
        if (score == kPdfStop)
            return kPdfStop;
        if (score >= 0) {
            probe = retry;
            spacing = 1;
        }
    }
    // No column confirmed at the point: the next point.
    if (score < 0 && !turnUnconfirmed)
        return -1;
    score = refineDirection(ctx, &region, probe, score, spacing, lead, width);
    if (score == kPdfStop)
        return kPdfStop;
    if (score <= 0 || probe.kind == 0 || region.reference.x == kNoPoint)
        return -1;
    if (region.second.x != kNoPoint) {
        UnitVector down{};
        if (pdfUnit(&down, region.reference, region.second) &&
            int64_t{down.x} * probe.edge.x + int64_t{down.y} * probe.edge.y > 0)
            probe.edge = down;
    }
    // The codeword after the first: whether there is one and which pattern
    // follows tells the columns. A row address pattern with the first
    // elements of the codeword behind it can pass for a codeword, and a
    // codeword's first elements for a pattern: when the sweep found a
    // codeword and the columns it gives do not lead to a symbol, the
    // pattern right behind the first codeword is tried as well.
    region.bestScore /= 3;
    const PdfRegionScan before = region;
    const int32_t s2 = sweepCodewords(ctx, &region, probe, region.reference, probe.kind);
    if (s2 == kPdfStop)
        return kPdfStop;
    if (s2 > 0) {
        const int32_t r = finishColumns(ctx, region, probe, ends, region.reference, true);
        if (r == 0 || r == kPdfStop)
            return r;
    }
    return finishColumns(ctx, before, probe, ends, before.reference, false);
}

} // namespace

int32_t mcodcn00(DecoderContext *ctx, PdfRegionScan *region, const int32_t ends[4],
                 const int32_t range[2], int32_t rapColumn, int32_t sign, int32_t kind) {
    if (ctx == nullptr || region == nullptr || ends == nullptr || range == nullptr)
        return 0;
    MicroProbe probe{};
    probe.kind = kind;
    probe.read = region->row;
    probe.edge = region->u;
    probe.codewordWidth = region->referenceWidth;
    probe.module = std::max<int32_t>(1, region->module);
    return identifyRows(ctx, region, probe, ends, range, rapColumn, sign, kind);
}

namespace {

int32_t locateFromEdge(DecoderContext *ctx, const int32_t end0[2], const int32_t end1[2],
                       const UnitVector *bar, const UnitVector *across, int32_t distance,
                       bool turnUnconfirmed) {
    if (ctx == nullptr || end0 == nullptr || end1 == nullptr || bar == nullptr || across == nullptr)
        return -1;
    if ((ctx->active.activeSymbologyMask & (SYM_MICROPDF | SYM_CCA | SYM_CCB)) == 0)
        return -1;
    LinearState &lin = ctx->linear;
    const int32_t keepStep = lin.samplingStep, keepMean = lin.moduleEstimate;
    const int32_t keepLocator = lin.locatorId;
    if (lin.samplingStep == 2)
        lin.moduleEstimate *= 2;
    else if (lin.samplingStep == 0)
        lin.moduleEstimate /= 2;
    lin.samplingStep = 1;
    const FixPoint A{end0[0] * 1024, end0[1] * 1024}, B{end1[0] * 1024, end1[1] * 1024};
    const FixPoint ends[2] = {A, B};
    const FixPoint M{static_cast<int32_t>((int64_t{A.x} + B.x) / 2),
                     static_cast<int32_t>((int64_t{A.y} + B.y) / 2)};
    const FixPoint points[3] = {M,
                                FixPoint{static_cast<int32_t>((int64_t{M.x} + A.x) / 2),
                                         static_cast<int32_t>((int64_t{M.y} + A.y) / 2)},
                                FixPoint{static_cast<int32_t>((int64_t{M.x} + B.x) / 2),
                                         static_cast<int32_t>((int64_t{M.y} + B.y) / 2)}};
    // Probe lines reach about twenty modules into the symbol.
    const int32_t width = distance > 0 ? distance : std::max<int32_t>(24, lin.moduleEstimate * 2);
    if (lin.moduleEstimate <= 0)
        lin.moduleEstimate = std::max<int32_t>(10, width / 2);
    // The symbol lies on one side of its edge: the given side first.
    int32_t result = -1;
    for (const int32_t sense : {1, -1}) {
        const UnitVector read{sense * across->x, sense * across->y};
        for (const FixPoint &p : points) {
            const int32_t r = tryProbePoint(ctx, ends, read, *bar, p, width, turnUnconfirmed);
            if (r == 0 || r == kPdfStop) {
                result = r;
                break;
            }
            if (uiiytp00(ctx)) {
                result = kPdfStop;
                break;
            }
        }
        if (result == 0 || result == kPdfStop)
            break;
    }
    lin.samplingStep = keepStep;
    if (result != 0)
        lin.locatorId = keepLocator;
    lin.moduleEstimate = keepMean;
    return result;
}

} // namespace

int32_t mcodee00(DecoderContext *ctx, const int32_t end0[2], const int32_t end1[2],
                 const UnitVector *bar, const UnitVector *across, const int32_t middle[2],
                 int32_t distance) {
    (void)middle;
    return locateFromEdge(ctx, end0, end1, bar, across, distance, false);
}

int32_t micropdf_locateComponent(DecoderContext *ctx, const int32_t end0[2], const int32_t end1[2],
                                 const UnitVector *bar, const UnitVector *across,
                                 int32_t distance) {
    return locateFromEdge(ctx, end0, end1, bar, across, distance, true);
}

// The mean of three lines half a pixel apart along `edge` around the line
// from `from` to `to` (FixPoints), its middle line sampled on its own
// first and kept: the samples in the profile, the count returned (-4 when
// the middle line could not be kept).
int32_t micropdf_meanOfKeptLine(DecoderContext *ctx, const int32_t from[2], const int32_t to[2],
                                UnitVector edge, int32_t *maximum, int32_t *minimum) {
    if (ctx == nullptr || from == nullptr || to == nullptr || maximum == nullptr ||
        minimum == nullptr)
        return -1;
    const FixPoint a{from[0], from[1]}, b{to[0], to[1]};
    MicroLineMemo memo;
    int32_t hi = 0, lo = 0;
    const int32_t n = sml1sb00(ctx, a.x, a.y, b.x, b.y, &hi, &lo);
    keepLineLevels(ctx->linear, a, b, n, &memo);
    return meanLineFromMemo(ctx, a, b, edge.x / 2, edge.y / 2, memo, maximum, minimum);
}

// The means of lines around the line from `from` to `to` (FixPoints) and
// around the same line moved a pixel either way along `edge` (the centre
// first), as the row address probe reads them at a point: each middle line
// sampled on its own and kept first, the outer lines shared between the
// means (`share`, where the edge direction allows) or each sampled. Each
// mean's count goes to `counts` (-4 when its middle line could not be
// kept), its samples to `profiles` (kMemoSamples a mean) and its largest
// and smallest values to `maxima` and `minima`. The number of outer lines
// taken from another mean is returned.
int32_t micropdf_meansBesideKeptLines(DecoderContext *ctx, const int32_t from[2],
                                      const int32_t to[2], UnitVector edge, bool share,
                                      int32_t counts[3], int32_t *profiles, int32_t maxima[3],
                                      int32_t minima[3]) {
    if (ctx == nullptr || from == nullptr || to == nullptr || counts == nullptr ||
        profiles == nullptr || maxima == nullptr || minima == nullptr)
        return -1;
    const bool even = share && edge.x % 2 == 0 && edge.y % 2 == 0;
    MicroOuterLines outer;
    outer.line[0].count = outer.line[1].count = 0;
    int32_t taken = 0;
    for (int32_t k = 0; k < 3; ++k) {
        const int32_t sign = k == 0 ? 0 : (k == 1 ? -1 : 1);
        const FixPoint a{clamp32(int64_t{from[0]} + sign * edge.x),
                         clamp32(int64_t{from[1]} + sign * edge.y)};
        const FixPoint b{clamp32(int64_t{to[0]} + sign * edge.x),
                         clamp32(int64_t{to[1]} + sign * edge.y)};
        MicroLineMemo memo;
        int32_t hi = 0, lo = 0;
        const int32_t n = sml1sb00(ctx, a.x, a.y, b.x, b.y, &hi, &lo);
        keepLineLevels(ctx->linear, a, b, n, &memo);
        const OuterUse use = !even ? OuterUse::None : (k == 0 ? OuterUse::Keep : OuterUse::Take);
        if (use == OuterUse::Take) {
            const ImageView img = tbxCurrentImage(ctx);
            UnitVector u{0, 0};
            const int32_t count =
                img.pixels != nullptr ? unitLineSamples(img, a.x, a.y, b.x, b.y, &u) : 0;
            for (const int32_t j : {-1, 1})
                if (count > 0 &&
                    keptOuterLine(outer, int64_t{a.x} + j * (edge.x / 2),
                                  int64_t{a.y} + j * (edge.y / 2), u, count) != nullptr)
                    ++taken;
        }
        counts[k] = meanLineFromMemo(ctx, a, b, edge.x / 2, edge.y / 2, memo, &maxima[k],
                                     &minima[k], &outer, use);
        for (int32_t i = 0; i < counts[k] && i < kMemoSamples; ++i)
            profiles[k * kMemoSamples + i] = ctx->linear.profile.samples[i];
    }
    return taken;
}

// One probe of the row address column at `point` (a FixPoint) on lines `m`
// pixels apart along `edge`, reaching `width` pixels along `read` (single
// lines, or means of lines with `meanHalf` 1), as the reader makes it at a
// probe point: the score (or -1) returned; the probe's kind, points,
// module, codeword width and edge direction and the third slot's element
// count go to `out`. `full` reads all three lines where the probe would end
// after two.
int32_t micropdf_probeColumnAt(DecoderContext *ctx, const int32_t point[2], UnitVector read,
                               UnitVector edge, int32_t m, int32_t width, int32_t meanHalf,
                               bool full, int32_t out[12]) {
    if (ctx == nullptr || point == nullptr || out == nullptr)
        return -1;
    PdfRegionScan region = emptyRegionScan();
    MicroProbe probe = probeAt(read, edge, FixPoint{point[0], point[1]});
    probe.meanHalf = meanHalf;
    const int32_t score =
        probeRowAddressColumn(ctx, &region, probe, m, 6, width, nullptr, nullptr, nullptr, full);
    const int32_t fields[12] = {probe.kind,        probe.points[0].x, probe.points[0].y,
                                probe.points[1].x, probe.points[1].y, probe.points[2].x,
                                probe.points[2].y, probe.module,      probe.codewordWidth,
                                probe.edge.x,      probe.edge.y,      ctx->toolbox.slots[2].count};
    for (int32_t i = 0; i < 12; ++i)
        out[i] = fields[i];
    return score;
}

// The sweep on single lines down the column from `point` (a FixPoint) and,
// where it found no row, the sweep on means of lines that follows it, as a
// probe of small modules makes them; with `memo` false the second reads
// every single line again. The last sweep's score is returned; the
// record's score, reference row and width, second row and width, the
// stacked levels, the first slot's count, the profile maximum, the score
// and the row reader's hints go to `out`, and the single lines the memo
// holds as read in vain to `*spared`.
int32_t micropdf_sweepsAt(DecoderContext *ctx, const int32_t point[2], UnitVector read,
                          UnitVector edge, int32_t module, int32_t codewordWidth, int32_t kind,
                          bool memo, int32_t out[17], int32_t *spared) {
    if (ctx == nullptr || point == nullptr || out == nullptr || spared == nullptr)
        return -1;
    PdfRegionScan region = emptyRegionScan();
    MicroProbe probe = probeAt(read, edge, FixPoint{point[0], point[1]});
    probe.kind = kind;
    probe.module = std::max<int32_t>(1, module);
    probe.sweepLength = 3 * probe.module;
    probe.codewordWidth = codewordWidth;
    SweepMemo single;
    *spared = 0;
    int32_t score = sweepCodewords(ctx, &region, probe, probe.points[0], kind, nullptr, &single);
    if (score == 0) {
        for (int32_t i = 0; i < single.steps; ++i)
            *spared += single.failed[i] ? 1 : 0;
        MicroProbe averaged = probe;
        averaged.meanHalf = 1;
        score = sweepCodewords(ctx, &region, averaged, probe.points[0], kind, nullptr, nullptr,
                               memo ? &single : nullptr);
    }
    const int32_t fields[17] = {region.bestScore,
                                region.reference.x,
                                region.reference.y,
                                region.referenceWidth,
                                region.second.x,
                                region.second.y,
                                region.secondWidth,
                                ctx->stacked.refBarLevel,
                                ctx->stacked.refSpaceLevel,
                                ctx->toolbox.slots[0].count,
                                ctx->linear.profileMax,
                                score,
                                ctx->stacked.seventhDistance,
                                ctx->stacked.barMarks[0],
                                ctx->stacked.barMarks[1],
                                ctx->stacked.barMarks[2],
                                ctx->stacked.barMarks[3]};
    for (int32_t i = 0; i < 17; ++i)
        out[i] = fields[i];
    return score;
}
