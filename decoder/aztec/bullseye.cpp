// The bull's-eye test: rays through a candidate point along the scan line
// measure the runs around it; hypotheses about which run is the centre are
// tested by their width ratios and confirmed by a ray pair across them and
// by three diagonal ray pairs, which also refine the centre and measure the
// module size and the number of rings.
#include "aztec/bullseye.h"

#include <cstring>
#include <initializer_list>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define KX_RAY_LANES 1
#endif

#include "aztec/locator_api.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/probes.h"
#include "frame/settings.h"

namespace {

constexpr int32_t kStop = 999;

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

// ratio(a, b) < r / 100
bool ratioBelow(int64_t a, int64_t b, int64_t r) {
    return withinPercent(a, b, r);
}

// The QR side mark of a ray along (dx, dy), forward or backward along the
// caller's direction.
void markSide(DecoderContext *ctx, int32_t dx, int32_t dy, bool forward) {
    int32_t *M = ctx->qr.finder.directionMarks;
    if (forward)
        M[absv(dy) < absv(dx) ? 0 : 3] = -1;
    else
        M[absv(dx) <= absv(dy) ? 2 : 1] = -1;
}

FixPoint along(FixPoint p, int32_t ux, int32_t uy, int64_t pixels1024) {
    return FixPoint{clamp32(p.x + int64_t{ux} * pixels1024 / 1024),
                    clamp32(p.y + int64_t{uy} * pixels1024 / 1024)};
}

FixPoint midpoint(FixPoint a, FixPoint b) {
    return FixPoint{clamp32((int64_t{a.x} + b.x) / 2), clamp32((int64_t{a.y} + b.y) / 2)};
}

// The band profile's slopes of a ray one line wide along whole pixels, with
// the largest and smallest (from 0): d[k] is the sum of the `Span` samples
// after sample k less those before it, negated for a light-to-dark ray. The
// profile (the samples from `Span` before the ray to `Span` past it, each
// read by `read` at its pixel) is kept as the probes keep it.
template <int32_t Span, bool Negate, typename Read>
void lineSlopes(Read read, const uint8_t *q, intptr_t along, int32_t n, int32_t *prof, int32_t *d,
                int32_t &maxSlope, int32_t &minSlope) {
    int32_t mx = 0, mn = 0;
    for (int32_t i = 0; i < 2 * Span; ++i, q += along)
        prof[i] = read(q);
    for (int32_t k = 0; k < n; ++k, q += along) {
        const int32_t next = read(q);
        prof[k + 2 * Span] = next;
        int32_t v;
        if constexpr (Span == 1)
            v = next - prof[k];
        else
            v = prof[k + 3] - prof[k + 1] + next - prof[k];
        const int32_t s = Negate ? -v : v;
        d[k] = s;
        mx = s > mx ? s : mx;
        mn = s < mn ? s : mn;
    }
    maxSlope = mx;
    minSlope = mn;
}

// lineSlopes for the probe's derivative span (1 or 2) and polarity.
template <typename Read>
void raySlopes(Read read, int32_t span, bool negate, const uint8_t *q, intptr_t along, int32_t n,
               int32_t *prof, int32_t *d, int32_t &maxSlope, int32_t &minSlope) {
    if (span == 1) {
        if (negate)
            lineSlopes<1, true>(read, q, along, n, prof, d, maxSlope, minSlope);
        else
            lineSlopes<1, false>(read, q, along, n, prof, d, maxSlope, minSlope);
    } else if (negate) {
        lineSlopes<2, true>(read, q, along, n, prof, d, maxSlope, minSlope);
    } else {
        lineSlopes<2, false>(read, q, along, n, prof, d, maxSlope, minSlope);
    }
}

#ifdef KX_RAY_LANES
// Eight 16-bit values in reverse order.
__m128i reverseWords(__m128i v) {
    v = _mm_shufflelo_epi16(v, 0x1B);
    v = _mm_shufflehi_epi16(v, 0x1B);
    return _mm_shuffle_epi32(v, 0x4E);
}

// Eight 16-bit values stored as 32-bit ones (not negative).
void storeWide(int32_t *o, __m128i v) {
    const __m128i zero = _mm_setzero_si128();
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o), _mm_unpacklo_epi16(v, zero));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(o + 4), _mm_unpackhi_epi16(v, zero));
}

// The `total` samples of a ray along a row (at least 8), eight at a time,
// into `wide` as 32 bits and `narrow` as 16: sample j is the pixel at
// q + j * dir, or with a fraction fy across the ray its blend with the pixel
// a line further, (r0 * 1024 + fy * (r1 - r0)) >> 10, which is
// (r0 * (1024 - fy) + r1 * fy) >> 10 exactly. A ray's last block starts
// eight samples before its end, so that no byte past the ray is read.
template <bool Forward>
[[gnu::always_inline]] inline void rowSamplesLanes(const uint8_t *q, intptr_t ld, int32_t fy,
                                                   int32_t total, int32_t *wide, int16_t *narrow) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(fy) << 16) | static_cast<uint32_t>(1024 - fy)));
    for (int32_t j = 0;; j += 8) {
        if (j > total - 8)
            j = total - 8;
        // The block's lowest address: samples j .. j + 7 lie at q + j ..
        // q + j + 7 forward, at q - j - 7 .. q - j backward.
        const uint8_t *at = Forward ? q + j : q - j - 7;
        const __m128i r0 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(at));
        __m128i v;
        if (fy == 0) {
            v = _mm_unpacklo_epi8(r0, zero);
        } else {
            const __m128i r1 = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(at + ld));
            const __m128i pairs = _mm_unpacklo_epi8(r0, r1);
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(pairs, zero), weights);
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(pairs, zero), weights);
            v = _mm_packs_epi32(_mm_srli_epi32(lo, 10), _mm_srli_epi32(hi, 10));
        }
        if (!Forward)
            v = reverseWords(v);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(narrow + j), v);
        storeWide(wide + j, v);
        if (j == total - 8)
            return;
    }
}

// The slopes of lineSlopes from the 16-bit samples (at least 8 slopes),
// eight at a time: a sample is below 256, so a slope over span 2 (below 511
// either way) fits 16 bits. The last block starts eight slopes before the
// end; a slope taken twice is the same value, and the largest and smallest
// start from 0 as in lineSlopes.
template <int32_t Span, bool Negate>
[[gnu::always_inline]] inline void slopesLanes(const int16_t *s, int32_t n, int32_t *d,
                                               int32_t &maxSlope, int32_t &minSlope) {
    __m128i mx = _mm_setzero_si128(), mn = _mm_setzero_si128();
    for (int32_t k = 0;; k += 8) {
        if (k > n - 8)
            k = n - 8;
        const int16_t *at = s + k;
        const auto load = [at](int32_t off) {
            return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + off));
        };
        __m128i v;
        if constexpr (Span == 1)
            v = _mm_sub_epi16(load(2), load(0));
        else
            v = _mm_add_epi16(_mm_sub_epi16(load(3), load(1)), _mm_sub_epi16(load(4), load(0)));
        if constexpr (Negate)
            v = _mm_sub_epi16(_mm_setzero_si128(), v);
        mx = _mm_max_epi16(mx, v);
        mn = _mm_min_epi16(mn, v);
        // Sign-extended to 32 bits: each word into a dword's upper half,
        // then shifted down arithmetically.
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k),
                         _mm_srai_epi32(_mm_unpacklo_epi16(v, v), 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k + 4),
                         _mm_srai_epi32(_mm_unpackhi_epi16(v, v), 16));
        if (k == n - 8)
            break;
    }
    mx = _mm_max_epi16(mx, _mm_shuffle_epi32(mx, 0x4E));
    mx = _mm_max_epi16(mx, _mm_shuffle_epi32(mx, 0xB1));
    mx = _mm_max_epi16(mx, _mm_shufflelo_epi16(mx, 0xB1));
    mn = _mm_min_epi16(mn, _mm_shuffle_epi32(mn, 0x4E));
    mn = _mm_min_epi16(mn, _mm_shuffle_epi32(mn, 0xB1));
    mn = _mm_min_epi16(mn, _mm_shufflelo_epi16(mn, 0xB1));
    maxSlope = static_cast<int16_t>(_mm_cvtsi128_si32(mx));
    minSlope = static_cast<int16_t>(_mm_cvtsi128_si32(mn));
}

// The samples of a ray along a column (at least 8), eight at a time, into
// both arrays as rowSamplesLanes stores them: each sample's pixel, or with
// a fraction fx across the ray its pixel and the next one in a row read as
// one 16-bit pair and blended as along a row.
template <bool Blend>
[[gnu::always_inline]] inline void columnSamplesLanes(const uint8_t *q, intptr_t along, int32_t fx,
                                                      int32_t total, int32_t *wide,
                                                      int16_t *narrow) {
    const __m128i zero = _mm_setzero_si128();
    const __m128i weights = _mm_set1_epi32(
        static_cast<int32_t>((static_cast<uint32_t>(fx) << 16) | static_cast<uint32_t>(1024 - fx)));
    const auto read = [](const uint8_t *r) {
        if constexpr (Blend) {
            uint16_t pair;
            std::memcpy(&pair, r, sizeof pair);
            return int32_t{pair};
        } else {
            return int32_t{r[0]};
        }
    };
    for (int32_t j = 0;; j += 8) {
        if (j > total - 8)
            j = total - 8;
        const uint8_t *r = q + intptr_t{j} * along;
        __m128i v = _mm_cvtsi32_si128(read(r));
        v = _mm_insert_epi16(v, read(r + along), 1);
        r += 2 * along;
        v = _mm_insert_epi16(v, read(r), 2);
        v = _mm_insert_epi16(v, read(r + along), 3);
        r += 2 * along;
        v = _mm_insert_epi16(v, read(r), 4);
        v = _mm_insert_epi16(v, read(r + along), 5);
        r += 2 * along;
        v = _mm_insert_epi16(v, read(r), 6);
        v = _mm_insert_epi16(v, read(r + along), 7);
        if constexpr (Blend) {
            const __m128i lo = _mm_madd_epi16(_mm_unpacklo_epi8(v, zero), weights);
            const __m128i hi = _mm_madd_epi16(_mm_unpackhi_epi8(v, zero), weights);
            v = _mm_packs_epi32(_mm_srli_epi32(lo, 10), _mm_srli_epi32(hi, 10));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(narrow + j), v);
        storeWide(wide + j, v);
        if (j == total - 8)
            return;
    }
}

// raySlopes on rays of at least 8 slopes: the samples, then the slopes
// eight at a time.
[[gnu::always_inline]] inline void raySlopesLanes(bool rowStep, int32_t span, bool negate,
                                                  const uint8_t *q, intptr_t along, intptr_t ld,
                                                  int32_t fx, int32_t fy, int32_t n, int32_t *prof,
                                                  int32_t *d, int32_t &maxSlope,
                                                  int32_t &minSlope) {
    alignas(16) int16_t narrow[kProbeMaxSamples];
    const int32_t total = n + 2 * span;
    if (rowStep) {
        if (along > 0)
            rowSamplesLanes<true>(q, ld, fy, total, prof, narrow);
        else
            rowSamplesLanes<false>(q, ld, fy, total, prof, narrow);
    } else if (fx == 0) {
        columnSamplesLanes<false>(q, along, fx, total, prof, narrow);
    } else {
        columnSamplesLanes<true>(q, along, fx, total, prof, narrow);
    }
    if (span == 1) {
        if (negate)
            slopesLanes<1, true>(narrow, n, d, maxSlope, minSlope);
        else
            slopesLanes<1, false>(narrow, n, d, maxSlope, minSlope);
    } else if (negate) {
        slopesLanes<2, true>(narrow, n, d, maxSlope, minSlope);
    } else {
        slopesLanes<2, false>(narrow, n, d, maxSlope, minSlope);
    }
}
#endif

// The sub-sample position of the extreme slope d[i], 1 <= i <= n - 2, in
// tenths (sml1cm00's: the middle of a flat top, else the parabola's peak).
[[gnu::always_inline]] inline int32_t extremePosition(const int32_t *d, int32_t i, int32_t n) {
    const int32_t v = d[i];
    if (d[i + 1] == v) {
        int32_t len = 2;
        while (i + len < n && d[i + len] == v)
            ++len;
        return 10 * i + 5 * (len - 1);
    }
    const int32_t den = 2 * v - d[i - 1] - d[i + 1];
    if (den == 0)
        return 10 * i;
    return 10 * i + 5 * (d[i + 1] - d[i - 1]) / den;
}

// The alternating selection's walk after an edge of sign `Rising`: slopes
// within the threshold (-t..t, one unsigned test each) are passed over; a
// stronger extreme of the same sign replaces the last edge; the walk ends
// at the first extreme of the other sign, whose index it returns, or at
// n - 1 when the ray ends. d[n] holds a slope outside the threshold.
template <bool Rising>
[[gnu::always_inline]] inline int32_t followEdge(const int32_t *d, int32_t i, int32_t n,
                                                 uint32_t ut, int32_t *idx, int32_t count,
                                                 int32_t &last) {
    const uint32_t band = 2 * ut;
    for (;; ++i) {
        while (static_cast<uint32_t>(d[i]) + ut <= band)
            ++i;
        if (i >= n - 1)
            return n - 1;
        const int32_t v = d[i];
        if (Rising ? v < 0 : v > 0) {
            if (Rising ? v < d[i - 1] && v <= d[i + 1] : v > d[i - 1] && v >= d[i + 1])
                return i;
        } else if (Rising ? v > last && v > d[i - 1] && v >= d[i + 1]
                          : v < last && v < d[i - 1] && v <= d[i + 1]) {
            idx[count - 1] = i;
            last = v;
        }
    }
}

// Runs the probe into the slot with the ray retries: three quarters, then
// half as long when it leaves the image (a small symbol in its own quiet
// zone has its finder a few pixels from the image edge, and half the ray
// still reaches past the rings), longer once when it holds a single width.
// A longer ray that leaves the image keeps the single width (a pattern cut
// by the image edge is what the tolerant form reads). The probe's length is
// restored. With FirstEdges the rays keep their first edges only
// (bullseye_lineRayFirstEdges).
template <bool FirstEdges> int32_t runRay(DecoderContext *ctx, EdgeProbe *probe, int32_t slot) {
    const auto ray = FirstEdges ? bullseye_lineRayFirstEdges : bullseye_lineRay;
    const int32_t length = probe->length;
    int32_t n = ray(ctx, probe, slot);
    for (int32_t part = 3; n == kProbeOutside && part >= 2; --part) {
        probe->length = part * length / 4;
        n = ray(ctx, probe, slot);
    }
    if (n == 1) {
        const int32_t shorter = probe->length;
        probe->length += ctx->toolbox.slots[slot].widths[0] / 10;
        n = ray(ctx, probe, slot);
        if (n == kProbeOutside) {
            probe->length = shorter;
            n = ray(ctx, probe, slot);
        }
    }
    probe->length = length;
    return n;
}

// A ray of a pair across the pattern. The rays reach the pattern's span from
// its centre: beside a pattern close to the image edge (a small symbol in
// its own quiet zone) that leaves the image, and the ray is run again three
// quarters, then half as long, which still reaches past the rings. The
// probe's length comes back as it was.
int32_t runPairRay(DecoderContext *ctx, EdgeProbe *probe, int32_t slot) {
    const int32_t length = probe->length;
    int32_t n = bullseye_lineRay(ctx, probe, slot);
    for (int32_t part = 3; n == kProbeOutside && part >= 2; --part) {
        probe->length = part * length / 4;
        n = bullseye_lineRay(ctx, probe, slot);
    }
    probe->length = length;
    return n;
}

// Aims the probe from start along (ux, uy), the normal a quarter turn to
// the left.
void aim(EdgeProbe *probe, FixPoint start, int32_t ux, int32_t uy) {
    probe->stepX = ux;
    probe->stepY = uy;
    probe->normalX = -uy;
    probe->normalY = ux;
    probe->startX = start.x;
    probe->startY = start.y;
}

struct Hypothesis {
    int32_t runs[5];
    int32_t form;
    int32_t back;    // tenths of a pixel from the point
    int32_t forward; // tenths of a pixel from the point
};

// The outcome of one confirming ray pair.
struct RingProbe {
    FixPoint back[2];
    FixPoint forward[2];
    int32_t diameter;
    int32_t ringWidth;
    int32_t rings;
    int32_t strength;
};

int32_t ringPair(DecoderContext *ctx, EdgeProbe *probe, RingProbe *out, FixPoint centre, int32_t ux,
                 int32_t uy, int32_t skip, int32_t mode, int32_t markSides) {
    aim(probe, centre, ux, uy);
    out->rings = probeRingPair(ctx, probe, out->back, out->forward, &out->diameter, &out->ringWidth,
                               skip, mode, markSides);
    out->strength = probe->edgeStrength[0];
    return out->rings;
}

// The general probe's mode 2, its answer and count held to Keep - 1.
template <int32_t Keep> int32_t wholeRay(DecoderContext *ctx, EdgeProbe *p, int32_t slot) {
    const int32_t n = poeeEg01(ctx, p, slot, 2);
    if (Keep < kSlotMaxEdges && n >= Keep) {
        ctx->toolbox.slots[slot].count = Keep - 1;
        return Keep - 1;
    }
    return n;
}

// Each sample of a ray one line wide along a row or a column from a pixel
// centre is a pixel: the ray reads them without the general band's set-up
// and the edge selection's other modes. The selection ends at Keep edges
// (the slot's limit, or the first edges a caller reads).
template <int32_t Keep> int32_t lineRayUpTo(DecoderContext *ctx, EdgeProbe *p, int32_t slot) {
    const int32_t c = p->span;
    const int32_t n = p->length;
    const bool rowStep = (p->stepX == 1024 || p->stepX == -1024) && p->stepY == 0;
    const bool columnStep = (p->stepY == 1024 || p->stepY == -1024) && p->stepX == 0;
    const ImageDesc &desc = ctx->settings.image;
    if (!(rowStep || columnStep) || p->halfWidth != 0 || c < 1 || c > 2 || n < 3 ||
        n + 2 * c > kProbeMaxSamples || desc.pixels == nullptr ||
        ((p->normalX | p->normalY) & 1023) != 0)
        return wholeRay<Keep>(ctx, p, slot);
    // The start is rounded to a whole pixel along the ray, as the probes
    // round it; a fraction across the ray remains.
    int32_t &alongStart = rowStep ? p->startX : p->startY;
    alongStart = static_cast<int32_t>((int64_t{alongStart} + 512) & ~int64_t{1023});
    // The band from c samples before the ray to c past its end, at its
    // rounded pixels (as the general probe checks it), within 1..W-2 and
    // 1..H-2; else the general probe answers. Along the ray it runs from c
    // pixels behind the start to n + c ahead; across, it is one line.
    const bool forward = (rowStep ? p->stepX : p->stepY) > 0;
    const int64_t at = alongStart >> 10;
    const int64_t line = (int64_t{rowStep ? p->startY : p->startX} + 512) >> 10;
    const int64_t low = forward ? at - c : at - n - c, high = forward ? at + n + c : at + c;
    if (low < 1 || high > (rowStep ? desc.width : desc.height) - 2 || line < 1 ||
        line > (rowStep ? desc.height : desc.width) - 2)
        return wholeRay<Keep>(ctx, p, slot);

    DecoderContext &cx = *ctx;
    cx.linear.profile.samplesRef = cx.linear.profile.samples;
    cx.linear.profile.derivativeRef = cx.linear.profile.derivative;
    int32_t *prof = cx.linear.profile.samples;
    int32_t *d = cx.linear.profile.derivative;
    const intptr_t ld = desc.lineDelta;
    const intptr_t along = rowStep ? (forward ? 1 : -1) : (forward ? ld : -ld);
    const uint8_t *q = desc.pixels + intptr_t{p->startY >> 10} * ld + (p->startX >> 10) - c * along;
    // Each sample is its pixel, or (a fraction across the ray) the blend of
    // its pixel and the next one across, as the bilinear band reads it.
    const int32_t fx = p->startX & 1023, fy = p->startY & 1023;
    const bool negate = p->polaritySign < 0;
    int32_t mx = 0, mn = 0;
#ifdef KX_RAY_LANES
    if (n >= 8)
        raySlopesLanes(rowStep, c, negate, q, along, ld, fx, fy, n, prof, d, mx, mn);
    else
#endif
        if (fx == 0 && fy == 0)
        raySlopes([](const uint8_t *r) { return int32_t{r[0]}; }, c, negate, q, along, n, prof, d,
                  mx, mn);
    else if (fy == 0)
        raySlopes([fx](const uint8_t *r) { return (r[0] * 1024 + fx * (r[1] - r[0])) >> 10; }, c,
                  negate, q, along, n, prof, d, mx, mn);
    else
        raySlopes([fy, ld](const uint8_t *r) { return (r[0] * 1024 + fy * (r[ld] - r[0])) >> 10; },
                  c, negate, q, along, n, prof, d, mx, mn);
    p->normaliser = c;
    p->maxSlope = c == 1 ? mx : mx / 2;
    p->minSlope = c == 1 ? mn : mn / 2;
    const int32_t weaker = -p->minSlope < p->maxSlope ? -p->minSlope : p->maxSlope;
    const int32_t den = p->ratioDen > 0 ? p->ratioDen : 1;
    int32_t t = static_cast<int32_t>(int64_t{c} * weaker / den);
    if (cx.linear.moduleEstimate <= 4)
        t /= 2;

    // Alternating extremes beyond the threshold, the first a fall; a
    // stronger one of the same sign replaces the last. Most slopes lie
    // within the threshold (-t..t): one test each passes over them, and the
    // slope past the ray (d[n], outside it while the selection runs) ends
    // that test at the ray's end; the last slope (d[n - 1]) is never taken.
    // A slope outside the threshold is a rise when above 0 (t is never
    // below 0), so its sign tells which extreme it can be. An edge is
    // settled when the walk after it ends (at the next extreme of the other
    // sign), so the selection stops after the walk that settles the last
    // edge the caller keeps.
    ProbeEdgeSlot &s = cx.toolbox.slots[slot];
    int32_t idx[kSlotMaxEdges];
    int32_t count = 0;
    const uint32_t ut = static_cast<uint32_t>(t), band = 2 * ut;
    const int32_t past = d[n];
    d[n] = t + 1;
    int32_t i = 1;
    for (;; ++i) {
        while (static_cast<uint32_t>(d[i]) + ut <= band)
            ++i;
        if (i >= n - 1)
            break;
        const int32_t v = d[i];
        if (v < 0 && v < d[i - 1] && v <= d[i + 1])
            break;
    }
    // The first edge is a fall, and the edges alternate from there.
    while (i < n - 1 && count < Keep) {
        int32_t last = d[i];
        idx[count++] = i;
        i = followEdge<false>(d, i + 1, n, ut, idx, count, last);
        if (i >= n - 1 || count >= Keep)
            break;
        last = d[i];
        idx[count++] = i;
        i = followEdge<true>(d, i + 1, n, ut, idx, count, last);
    }
    d[n] = past;
    const int32_t total = n + 2 * c;
    for (int32_t e = 0; e < count; ++e) {
        const int32_t pos = extremePosition(d, idx[e], n);
        s.edges[e] = pos;
        if (e < 2) {
            p->edgeIndex[e] = idx[e];
            const int32_t strength = absv(d[idx[e]]);
            p->edgeStrength[e] = c == 1 ? strength : (strength + 1) / 2;
            int32_t k = c + pos / 10;
            if (k < 0)
                k = 0;
            if (k > total - 2)
                k = total - 2;
            p->edgeLevel[e] = (prof[k] + prof[k + 1]) / 2;
        }
    }
    for (int32_t e = 0; e + 1 < count; ++e)
        s.widths[e] = s.edges[e + 1] - s.edges[e];
    s.count = count - 1;
    return s.count;
}

} // namespace

int32_t bullseye_lineRay(DecoderContext *ctx, EdgeProbe *p, int32_t slot) {
    return lineRayUpTo<kSlotMaxEdges>(ctx, p, slot);
}

int32_t bullseye_lineRayFirstEdges(DecoderContext *ctx, EdgeProbe *p, int32_t slot) {
    return lineRayUpTo<kBullseyeRayEdges>(ctx, p, slot);
}

int32_t testRingRunRatios(const int32_t *runs, int32_t form) {
    if (form == RING_FIVE_RUNS) {
        const int64_t a = runs[0], d = runs[1], e = runs[2], c = runs[3], b = runs[4];
        const int64_t f = c + d + 2 * (a + b);
        if (!ratioBelow(f, 2 * e, 140))
            return 0;
        if (!ratioBelow(a, b, 170) || !ratioBelow(c, d, 170))
            return 0;
        if (ratioBelow(d, a, 225) && ratioBelow(b, c, 225))
            return 1;
        return ratioBelow(a, b, 150) && ratioBelow(c, d, 150) && ratioBelow(d, a, 320) &&
                       ratioBelow(b, c, 320)
                   ? 1
                   : 0;
    }
    const int64_t w0 = runs[0], w1 = runs[1], w2 = runs[2], w3 = runs[3];
    const int64_t s = w1 + w3;
    if (!ratioBelow(w0 + s, w2, 125))
        return 0;
    if (ratioBelow(w3, w1, 120) && ratioBelow(w1, w0, 225) && ratioBelow(w3, w0, 225))
        return 1;
    if (3 * s <= 2 * w2)
        return 200 * w2 < 375 * s ? 1 : 0;
    return 300 * s < 250 * w2 ? 1 : 0;
}

int32_t testRingHypothesis(FixPoint *backPoint, FixPoint *forwardPoint, int32_t *outerMean,
                           int32_t *centreSum, const int32_t *runs, int32_t cx, int32_t cy,
                           int32_t ux, int32_t uy, int32_t backDistance, int32_t forwardDistance,
                           int32_t form) {
    if (testRingRunRatios(runs, form) == 0)
        return 0;
    const FixPoint c{cx, cy};
    *backPoint = along(c, ux, uy, -int64_t{backDistance / 10} * 1024);
    *forwardPoint = along(c, ux, uy, int64_t{forwardDistance / 10} * 1024);
    if (form == RING_FIVE_RUNS) {
        *outerMean = static_cast<int32_t>((int64_t{runs[0]} + runs[4]) / 2);
        *centreSum = clamp32(int64_t{runs[1]} + runs[2] + runs[3]);
    } else {
        *outerMean = runs[0];
        *centreSum = clamp32(int64_t{runs[1]} + runs[2] + runs[3]);
    }
    return 1;
}

int32_t probeRingPair(DecoderContext *ctx, EdgeProbe *probe, FixPoint backPoints[2],
                      FixPoint forwardPoints[2], int32_t *diameter, int32_t *ringWidth,
                      int32_t skip, int32_t mode, int32_t markSides) {
    const FixPoint S{probe->startX, probe->startY};
    const int32_t ux = probe->stepX, uy = probe->stepY;
    aim(probe, along(S, ux, uy, int64_t{skip} * 1024), ux, uy);
    const int32_t nf = runPairRay(ctx, probe, 1);
    // A forward ray without a width fails the pair; the backward ray then
    // only serves the side marks.
    if (nf < 1 && markSides == 0) {
        aim(probe, S, ux, uy);
        return 0;
    }
    aim(probe, along(S, ux, uy, -int64_t{skip} * 1024), -ux, -uy);
    const int32_t nb = runPairRay(ctx, probe, 2);
    // The probe is left at the centre along the pair's direction.
    aim(probe, S, ux, uy);
    if (markSides != 0) {
        if (nf < 2)
            markSide(ctx, ux, uy, true);
        if (nb < 2)
            markSide(ctx, ux, uy, false);
    }
    // A ray with a single edge (no width) never passes.
    if (nf < 1 || nb < 1)
        return 0;
    ProbeEdgeSlot &f = ctx->toolbox.slots[1];
    ProbeEdgeSlot &b = ctx->toolbox.slots[2];
    for (ProbeEdgeSlot *s : {&f, &b}) {
        s->edges[0] += 10 * skip;
        s->edges[1] += 10 * skip;
    }
    if (!ratioBelow(b.edges[0], f.edges[0], 300))
        return 0;
    const int64_t M = int64_t{f.edges[0]} + b.edges[0];
    int32_t rings = 0;
    if (mode == 0 && nf >= 2 && nb >= 2) {
        const int32_t runs[5] = {b.widths[1], b.widths[0], clamp32(M), f.widths[0], f.widths[1]};
        if (testRingRunRatios(runs, RING_FIVE_RUNS) == 0)
            return 0;
        rings = 2;
        const int32_t most = nf < nb ? nf : nb;
        for (int32_t k = 2; k < most; ++k) {
            if (!ratioBelow(b.widths[k], b.widths[k - 2], 200) ||
                !ratioBelow(f.widths[k], f.widths[k - 2], 200))
                break;
            ++rings;
        }
    } else {
        const int64_t wf = f.widths[0], wb = b.widths[0], s = wf + wb;
        if (!ratioBelow(wf, wb, 170))
            return 0;
        const bool fits = 3 * s < 2 * M ? 100 * M < 255 * s : 300 * s < 340 * M;
        if (!fits)
            return 0;
        rings = 1;
    }
    backPoints[0] = along(S, ux, uy, -int64_t{b.edges[0]} * 1024 / 10);
    backPoints[1] = along(S, ux, uy, -int64_t{b.edges[1]} * 1024 / 10);
    forwardPoints[0] = along(S, ux, uy, int64_t{f.edges[0]} * 1024 / 10);
    forwardPoints[1] = along(S, ux, uy, int64_t{f.edges[1]} * 1024 / 10);
    *diameter = clamp32(int64_t{b.edges[1]} + f.edges[1]);
    *ringWidth = clamp32((int64_t{*diameter} - b.edges[0] - f.edges[0]) / 2);
    return rings;
}

int32_t lctavl00(DecoderContext *ctx, EdgeProbe *probe, FixPoint *centre, FixPoint points[3],
                 int32_t direction[2], int32_t *size, int32_t x, int32_t y, int32_t ux, int32_t uy,
                 int32_t mode) {
    AztecState &az = ctx->aztec;
    az.candidatePoint[0] = x;
    az.candidatePoint[1] = y;
    const FixPoint point{clamp32(int64_t{x} * 1024), clamp32(int64_t{y} * 1024)};
    const int32_t minRings = mode == 1 ? 1 : 2;

    // The rays along the line, each from one pixel behind the point.
    aim(probe, along(point, ux, uy, -1024), ux, uy);
    // The test reads their first five edges (four widths) and tells
    // counts apart up to four widths: a caller that reads only its answers
    // has the rays end there.
    const bool firstEdges = az.answersOnly != 0;
    const int32_t nf = firstEdges ? runRay<true>(ctx, probe, 1) : runRay<false>(ctx, probe, 1);
    aim(probe, along(point, ux, uy, 1024), -ux, -uy);
    const int32_t nb = firstEdges ? runRay<true>(ctx, probe, 2) : runRay<false>(ctx, probe, 2);
    if (nf < 2 || nb < 2) {
        if (mode == 0 || nf < 0 || nb < 0)
            return -1;
    }
    ProbeEdgeSlot &f = ctx->toolbox.slots[1];
    ProbeEdgeSlot &b = ctx->toolbox.slots[2];
    // The edges from the point (the count read once, so that the loop is a
    // plain one over the edges).
    for (ProbeEdgeSlot *s : {&f, &b}) {
        const int32_t edges = s->count < kSlotMaxEdges ? s->count + 1 : kSlotMaxEdges;
        int32_t *e = s->edges;
        for (int32_t k = 0; k < edges; ++k)
            e[k] -= 10;
    }
    const int32_t *Ef = f.edges, *Eb = b.edges, *Wf = f.widths, *Wb = b.widths;
    const int32_t M = clamp32(int64_t{Ef[0]} + Eb[0]);

    Hypothesis list[2];
    int32_t count = 0;
    if (mode == 0) {
        Hypothesis h1{{Wb[1], Wb[0], M, Wf[0], Wf[1]}, RING_FIVE_RUNS, Eb[1], Ef[1]};
        if (testRingRunRatios(h1.runs, h1.form) != 0) {
            list[count++] = h1;
        } else {
            if (nf < 4 && nb < 4)
                return -1;
            const Hypothesis h3{{Wb[1], Wb[0], clamp32(int64_t{M} + Wf[0] + Wf[1]), Wf[2], Wf[3]},
                                RING_FIVE_RUNS,
                                Eb[1],
                                Ef[3]};
            const Hypothesis h2{{Wb[3], Wb[2], clamp32(int64_t{M} + Wb[0] + Wb[1]), Wf[0], Wf[1]},
                                RING_FIVE_RUNS,
                                Eb[3],
                                Ef[1]};
            if (nf >= 4 && testRingRunRatios(h3.runs, h3.form) != 0)
                list[count++] = h3;
            if (nb >= 4 && testRingRunRatios(h2.runs, h2.form) != 0)
                list[count++] = h2;
        }
    } else {
        // A pattern cut short on one side: four runs, and the short side marked.
        auto mark = [&]() {
            if (nf <= 2)
                markSide(ctx, ux, uy, true);
            if (nb == 1)
                markSide(ctx, ux, uy, false);
        };
        if (nf == 1) {
            if (nb < 2)
                return -1;
            mark();
            list[count++] = Hypothesis{{Wb[1], Wb[0], M, Wf[0], 0}, RING_FOUR_RUNS, Eb[1], Ef[1]};
        } else if (nf >= 2 && nb == 1) {
            mark();
            list[count++] = Hypothesis{{Wf[1], Wf[0], M, Wb[0], 0}, RING_FOUR_RUNS, Eb[1], Ef[1]};
        } else if (nf == 2 && nb >= 2) {
            mark();
            list[count++] =
                Hypothesis{{Wb[1], Wb[0], Wf[0], Wf[1], 0}, RING_FOUR_RUNS, Eb[1], Ef[2]};
        } else if (nf >= 3 && nb == 2) {
            list[count++] = Hypothesis{{Wb[1], Wb[0], M, Wf[0], 0}, RING_FOUR_RUNS, Eb[1], Ef[1]};
        } else if (nf >= 3 && nb >= 3) {
            const bool centred = ratioBelow(Wf[1], Wb[1], 115) && int64_t{Wf[1]} + Wb[1] < M;
            if (!centred) {
                if (5 * int64_t{Wf[2]} < 3 * int64_t{Wf[0]})
                    markSide(ctx, ux, uy, true);
                else if (3 * int64_t{Wb[0]} > 5 * int64_t{Wb[2]})
                    markSide(ctx, ux, uy, false);
            }
            return -1;
        } else {
            return -1;
        }
        if (list[0].forward < 0)
            return -1;
    }
    if (count == 0)
        return -1;

    // Confirmation across each hypothesis, then along three diagonals.
    static constexpr int32_t kDiagonals[3][2] = {{946, 392}, {724, 724}, {392, 946}};
    for (int32_t h = 0; h < count; ++h) {
        const Hypothesis &hy = list[h];
        FixPoint backPoint{}, forwardPoint{};
        int32_t outerMean = 0, centreSum = 0;
        if (testRingHypothesis(&backPoint, &forwardPoint, &outerMean, &centreSum, hy.runs, point.x,
                               point.y, ux, uy, hy.back, hy.forward, hy.form) == 0)
            continue;
        const FixPoint centre0 = midpoint(backPoint, forwardPoint);
        const int32_t m1 = (centreSum - 2 * outerMean) / 30;
        RingProbe across{};
        const int32_t rings = ringPair(ctx, probe, &across, centre0, uy, ux, m1 / 2, mode, 1);
        if (rings < minRings) {
            if (uiiytp00(ctx))
                return kStop;
            continue;
        }
        const int32_t m2 = (across.diameter + 10 - 3 * across.ringWidth) / 20;
        const FixPoint second = midpoint(across.back[1], across.forward[1]);
        int64_t sumX = (int64_t{across.back[0].x} + across.forward[0].x) / 2;
        int64_t sumY = (int64_t{across.back[0].y} + across.forward[0].y) / 2;
        FixPoint out[3] = {second, along(across.back[0], uy, ux, int64_t{m2} * 512),
                           along(across.forward[0], uy, ux, -int64_t{m2} * 512)};
        int32_t smallest = centreSum < across.diameter ? centreSum : across.diameter;
        int32_t orient[2] = {uy, ux};
        int64_t strengthSum = across.strength;
        int32_t probes = 1;
        int32_t cls = rings;
        int32_t diagonalsPassed = 0;
        const int32_t skip = (m1 + across.ringWidth / 10 + 1) / 4;
        // A class above the caller's limit is past what its route takes: the
        // first diagonal that shows it ends the test, with the centre, points
        // and size of the pairs run so far.
        const int32_t limit = az.ringLimit;
        for (const auto &dir : kDiagonals) {
            RingProbe d{};
            const int32_t r = ringPair(ctx, probe, &d, second, dir[0], dir[1], skip, mode, 0);
            if (r < minRings)
                continue;
            ++diagonalsPassed;
            sumX += (int64_t{d.back[0].x} + d.forward[0].x) / 2;
            sumY += (int64_t{d.back[0].y} + d.forward[0].y) / 2;
            strengthSum += d.strength;
            ++probes;
            cls = r > cls ? r : cls;
            if (d.diameter < smallest) {
                smallest = d.diameter;
                orient[0] = dir[0];
                orient[1] = dir[1];
                const int32_t md = (d.diameter + 10 - 3 * d.ringWidth) / 20;
                out[1] = along(d.back[0], dir[0], dir[1], int64_t{md} * 512);
                out[2] = along(d.forward[0], dir[0], dir[1], -int64_t{md} * 512);
            }
            if (limit > 0 && cls > limit)
                break;
        }
        if (diagonalsPassed == 0) {
            if (uiiytp00(ctx))
                return kStop;
            continue;
        }
        *centre = FixPoint{clamp32(sumX / probes), clamp32(sumY / probes)};
        for (int32_t k = 0; k < 3; ++k)
            points[k] = out[k];
        direction[0] = orient[0];
        direction[1] = orient[1];
        *size = smallest;
        const int32_t strength = clamp32(strengthSum / probes);
        ctx->toolbox.refEdgeStrength = strength > 8 ? strength : 8;
        az.moduleEstimate[0] = m1;
        az.moduleEstimate[1] = m2;
        az.moduleEstimate[2] = (m1 + m2) / 2;
        if (az.moduleEstimate[2] > 5 && probe->span == 1)
            probe->span = 2;
        return cls;
    }
    return -3;
}
