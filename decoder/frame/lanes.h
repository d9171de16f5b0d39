// Bilinear and nearest-pixel samples four at a time along a line: the lane
// primitives the probe bands and the linear readers' line samplers share.
// SSE2 on x86-64 only (KX_BAND_LANES defined); elsewhere the callers keep
// their scalar loops.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>

#include <cstring>

#include "frame/geometry.h"
#include "frame/work_image.h"

#define KX_BAND_LANES 1
// Four consecutive samples of a band line at a time. The lanes hold 32-bit
// positions in 1/1024 pixel: inside the image (whose sides and line step
// stay below 32768, see bandLanesFit) a position is not negative and fits,
// and so does its pixel's offset row * lineDelta + column. A line's last
// block starts at total - 4, so that every lane lies on a sample of the
// band: the blocks overlap instead of reading past the band's end, and a
// sample taken twice is stored twice with the same value.

// Whether the image allows the lanes' 32-bit offsets: a row number times
// the line step is one 16-bit product (pmaddwd with the upper halves 0).
inline bool bandLanesFit(const ImageView &img, int32_t total) {
    return total >= 4 && img.lineDelta > 0 && img.lineDelta < 32768 && img.width < 32768 &&
           img.height < 32768;
}

// Offsets (y >> 10) * lineDelta + (x >> 10) of four positions; `ld` holds
// the line step in every lane.
inline __m128i laneOffsets(__m128i x, __m128i y, __m128i ld) {
    return _mm_add_epi32(_mm_madd_epi16(_mm_srai_epi32(y, 10), ld), _mm_srai_epi32(x, 10));
}

// The four offsets (not negative), two at a time through 64-bit registers.
struct LaneOffsets {
    uintptr_t o0, o1, o2, o3;
};
inline LaneOffsets splitOffsets(__m128i off) {
    const auto lo = static_cast<uint64_t>(_mm_cvtsi128_si64(off));
    const auto hi = static_cast<uint64_t>(_mm_cvtsi128_si64(_mm_unpackhi_epi64(off, off)));
    return {static_cast<uintptr_t>(lo & 0xffffffffu), static_cast<uintptr_t>(lo >> 32),
            static_cast<uintptr_t>(hi & 0xffffffffu), static_cast<uintptr_t>(hi >> 32)};
}

// The 16 bits at q: a pixel and its right neighbour, in that order.
inline int32_t pixelPair(const uint8_t *q) {
    uint16_t v;
    std::memcpy(&v, q, sizeof v);
    return v;
}

// The pixel pairs at `p` + a and `q` + b of four lanes, interleaved in
// 16-bit lanes: p + a.o0, q + b.o0, p + a.o1, q + b.o1, ...
[[gnu::always_inline]] inline __m128i interleavedPairs(const uint8_t *p, const LaneOffsets &a,
                                                       const uint8_t *q, const LaneOffsets &b) {
    __m128i v = _mm_cvtsi32_si128(pixelPair(p + a.o0));
    v = _mm_insert_epi16(v, pixelPair(q + b.o0), 1);
    v = _mm_insert_epi16(v, pixelPair(p + a.o1), 2);
    v = _mm_insert_epi16(v, pixelPair(q + b.o1), 3);
    v = _mm_insert_epi16(v, pixelPair(p + a.o2), 4);
    v = _mm_insert_epi16(v, pixelPair(q + b.o2), 5);
    v = _mm_insert_epi16(v, pixelPair(p + a.o3), 6);
    return _mm_insert_epi16(v, pixelPair(q + b.o3), 7);
}

// fxmtbl01 of four positions. Each sample's two pixel pairs (the upper and
// the lower row) go into 16-bit lanes as bytes and are widened; one pmaddwd
// weighs each pair by 1024 - fx and fx, giving the upper and lower rows'
// values (below 2^18) exactly. Those are split into 1024s and the rest, so
// that a second pmaddwd weighs each part by 1024 - fy and fy in 16 bits:
// 1024 * high + low is the 32-bit weighted sum the scalar form takes, and
// the value is that sum >> 20.
[[gnu::always_inline]] inline __m128i bilinearLanes(const uint8_t *image, const uint8_t *below,
                                                    __m128i x, __m128i y, __m128i ldLanes) {
    const LaneOffsets o = splitOffsets(laneOffsets(x, y, ldLanes));
    const __m128i pairs = interleavedPairs(image, o, below, o);
    const __m128i zero = _mm_setzero_si128();
    const __m128i mask = _mm_set1_epi32(1023), whole = _mm_set1_epi32(1024);
    const __m128i fx = _mm_and_si128(x, mask), fy = _mm_and_si128(y, mask);
    // Per sample the weights 1024 - f (lower half) and f (upper half).
    const __m128i wx = _mm_or_si128(_mm_sub_epi32(whole, fx), _mm_slli_epi32(fx, 16));
    const __m128i wy = _mm_or_si128(_mm_sub_epi32(whole, fy), _mm_slli_epi32(fy, 16));
    // Rows of samples 0 and 1 (upper, lower, upper, lower), then 2 and 3.
    const __m128i rows01 =
        _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), _mm_unpacklo_epi32(wx, wx));
    const __m128i rows23 =
        _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), _mm_unpackhi_epi32(wx, wx));
    const __m128i high = _mm_packs_epi32(_mm_srli_epi32(rows01, 10), _mm_srli_epi32(rows23, 10));
    const __m128i low = _mm_packs_epi32(_mm_and_si128(rows01, mask), _mm_and_si128(rows23, mask));
    const __m128i sum =
        _mm_add_epi32(_mm_slli_epi32(_mm_madd_epi16(high, wy), 10), _mm_madd_epi16(low, wy));
    return _mm_srli_epi32(sum, 20);
}

// The pixels at four positions on each of two lines, summed per sample:
// each 16-bit lane takes a pixel and its right neighbour, the mask keeps
// the pixel and pmaddwd adds the two lines' pixels of a sample.
inline __m128i nearestLinePair(const uint8_t *image, __m128i x0, __m128i y0, __m128i x1, __m128i y1,
                               __m128i ldLanes) {
    const LaneOffsets a = splitOffsets(laneOffsets(x0, y0, ldLanes));
    const LaneOffsets b = splitOffsets(laneOffsets(x1, y1, ldLanes));
    const __m128i v = interleavedPairs(image, a, image, b);
    return _mm_madd_epi16(_mm_and_si128(v, _mm_set1_epi16(0xff)), _mm_set1_epi16(1));
}
// The pixels at four positions of one line.
inline __m128i nearestLine(const uint8_t *image, __m128i x, __m128i y, __m128i ldLanes) {
    const LaneOffsets a = splitOffsets(laneOffsets(x, y, ldLanes));
    __m128i v = _mm_cvtsi32_si128(pixelPair(image + a.o0));
    v = _mm_insert_epi16(v, pixelPair(image + a.o1), 2);
    v = _mm_insert_epi16(v, pixelPair(image + a.o2), 4);
    v = _mm_insert_epi16(v, pixelPair(image + a.o3), 6);
    return _mm_and_si128(v, _mm_set1_epi32(0xff));
}

// The four lanes' positions on a line's first four samples, from (x, y)
// in steps (stepX, stepY), and the steps that move them a block of four on.
struct LaneLine {
    __m128i x, y, stepX4, stepY4;
};
inline LaneLine laneLine(int32_t x, int32_t y, int32_t stepX, int32_t stepY) {
    return {_mm_setr_epi32(x, wrapAdd(x, stepX), wrapAdd(x, wrapMul(2, stepX)),
                           wrapAdd(x, wrapMul(3, stepX))),
            _mm_setr_epi32(y, wrapAdd(y, stepY), wrapAdd(y, wrapMul(2, stepY)),
                           wrapAdd(y, wrapMul(3, stepY))),
            _mm_set1_epi32(wrapMul(4, stepX)), _mm_set1_epi32(wrapMul(4, stepY))};
}

// Runs `block` over the band's samples four at a time, from the lanes'
// positions on the band's first line, and stores its sums in the profile.
template <typename Block>
inline void bandBlocks(int32_t x, int32_t y, int32_t stepX, int32_t stepY, int32_t total,
                       int32_t *prof, Block block) {
    LaneLine l = laneLine(x, y, stepX, stepY);
    for (int32_t i = 0;;) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(prof + i), block(l.x, l.y));
        if (i + 8 <= total) {
            l.x = _mm_add_epi32(l.x, l.stepX4);
            l.y = _mm_add_epi32(l.y, l.stepY4);
            i += 4;
        } else if (i + 4 < total) {
            // The last block, 1 to 3 samples on.
            const int32_t on = total - 4 - i;
            l.x = _mm_add_epi32(l.x, _mm_set1_epi32(wrapMul(on, stepX)));
            l.y = _mm_add_epi32(l.y, _mm_set1_epi32(wrapMul(on, stepY)));
            i = total - 4;
        } else {
            break;
        }
    }
}

// The bilinear values of a line of `total` (4 or more) samples from (x, y)
// in steps (stepX, stepY), all in 1/1024 pixel, each XORed with `turn` (0
// or 255, which turns the polarity: v ^ 255 == 255 - v), into out, and the
// largest and smallest of them to *maximum and *minimum. Every sample's
// square lies inside the image and bandLanesFit(img, total) holds. The
// values lie in 0 .. 255, so each 32-bit lane's upper 16 bits are 0 and the
// 16-bit pmaxsw and pminsw give the 32-bit lanes' largest and smallest.
inline void bilinearLineTurnLanes(const ImageView &img, int32_t x, int32_t y, int32_t stepX,
                                  int32_t stepY, int32_t total, int32_t turn, int32_t *out,
                                  int32_t *maximum, int32_t *minimum) {
    const uint8_t *image = img.pixels, *below = img.pixels + img.lineDelta;
    const __m128i ldLanes = _mm_set1_epi32(img.lineDelta);
    const __m128i turnLanes = _mm_set1_epi32(turn);
    __m128i hi = _mm_setzero_si128(), lo = _mm_set1_epi32(255);
    bandBlocks(x, y, stepX, stepY, total, out, [&](__m128i lx, __m128i ly) {
        const __m128i v = _mm_xor_si128(bilinearLanes(image, below, lx, ly, ldLanes), turnLanes);
        hi = _mm_max_epi16(hi, v);
        lo = _mm_min_epi16(lo, v);
        return v;
    });
    hi = _mm_max_epi16(hi, _mm_unpackhi_epi64(hi, hi));
    hi = _mm_max_epi16(hi, _mm_shuffle_epi32(hi, 1));
    lo = _mm_min_epi16(lo, _mm_unpackhi_epi64(lo, lo));
    lo = _mm_min_epi16(lo, _mm_shuffle_epi32(lo, 1));
    *maximum = _mm_cvtsi128_si32(hi);
    *minimum = _mm_cvtsi128_si32(lo);
}

// The same samples summed (below 2^31 for any line that fits the image):
// whole blocks of four, then the last samples one at a time.
inline int32_t bilinearLineSumLanes(const ImageView &img, int32_t x, int32_t y, int32_t stepX,
                                    int32_t stepY, int32_t total) {
    const uint8_t *image = img.pixels, *below = img.pixels + img.lineDelta;
    const __m128i ldLanes = _mm_set1_epi32(img.lineDelta);
    LaneLine l = laneLine(x, y, stepX, stepY);
    __m128i sums = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= total; i += 4) {
        sums = _mm_add_epi32(sums, bilinearLanes(image, below, l.x, l.y, ldLanes));
        l.x = _mm_add_epi32(l.x, l.stepX4);
        l.y = _mm_add_epi32(l.y, l.stepY4);
    }
    sums = _mm_add_epi32(sums, _mm_unpackhi_epi64(sums, sums));
    sums = _mm_add_epi32(sums, _mm_shuffle_epi32(sums, 1));
    int32_t sum = _mm_cvtsi128_si32(sums);
    int32_t px = _mm_cvtsi128_si32(l.x), py = _mm_cvtsi128_si32(l.y);
    for (; i < total; ++i, px = wrapAdd(px, stepX), py = wrapAdd(py, stepY))
        sum += fxmtbl01(img.pixels, img.lineDelta, px, py);
    return sum;
}
#endif
