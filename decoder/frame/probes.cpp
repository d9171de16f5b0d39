// Edge probes.
#include "frame/probes.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/lanes.h"
#include "frame/work_image.h"
#include "linear/profile.h"

namespace {

ProbeEdgeSlot *slotOf(DecoderContext *ctx, int32_t slot) {
    if (slot < 0 || slot >= kProbeSlotCount)
        return nullptr;
    return &ctx->toolbox.slots[slot];
}

int32_t *bandProfile(DecoderContext *ctx) {
    ctx->linear.profile.samplesRef = ctx->linear.profile.samples;
    ctx->linear.profile.derivativeRef = ctx->linear.profile.derivative;
    return ctx->linear.profile.samples;
}
int32_t *derivativeOf(DecoderContext *ctx) {
    return ctx->linear.profile.derivative;
}

// Rounds the start to a whole pixel along an axis-parallel probe.
void roundStart(EdgeProbe *p) {
    if (p->stepY == 0)
        p->startX = static_cast<int32_t>((int64_t{p->startX} + 512) & ~int64_t{1023});
    if (p->stepX == 0)
        p->startY = static_cast<int32_t>((int64_t{p->startY} + 512) & ~int64_t{1023});
}

int64_t roundPix(int64_t v) {
    return (v + 512) >> 10;
}

// The band's room along one axis of an image `size` pixels long: not
// negative exactly when the smallest and the largest coordinate of the
// band's corners (-c and n + c steps and -a and a normals from the start),
// rounded to whole pixels, lie within 1 .. size - 2. A rounded coordinate
// (v + 512) >> 10 is at least 1 when v >= 512 and at most size - 2 when
// v <= 1024 * size - 1537; both margins are ORed, so that a negative one
// shows.
inline int64_t axisMargins(int64_t start, int64_t step, int64_t normal, int64_t c, int64_t a,
                           int64_t n, int32_t size) {
    const int64_t first = -c * step, last = (n + c) * step;
    const int64_t across = std::abs(a * normal);
    const int64_t lo = start + std::min(first, last) - across;
    const int64_t hi = start + std::max(first, last) + across;
    return (lo - 512) | (int64_t{size} * 1024 - 1537 - hi);
}

// Position of sample k plus j normals, FixPoint (64-bit).
inline int64_t posX(const EdgeProbe *p, int64_t k, int64_t j) {
    return p->startX + k * p->stepX + j * p->normalX;
}
inline int64_t posY(const EdgeProbe *p, int64_t k, int64_t j) {
    return p->startY + k * p->stepY + j * p->normalY;
}

// True when the start, the step and the normal are whole pixels, so that
// every sample of the band falls on a pixel centre.
bool onPixelCentres(const EdgeProbe *p) {
    return ((p->startX | p->startY | p->stepX | p->stepY | p->normalX | p->normalY) & 1023) == 0;
}

// v / d (truncating) with the usual small divisors as constants, which
// the compiler turns into multiplications: probes divide on every call.
inline int32_t divideBySmall(int32_t v, int32_t d) {
    switch (d) {
    case 1:
        return v;
    case 2:
        return v / 2;
    case 3:
        return v / 3;
    case 6:
        return v / 6;
    default:
        return v / d;
    }
}

int32_t threshold(const DecoderContext *ctx, const EdgeProbe *p, bool clip) {
    int32_t den = p->ratioDen > 0 ? p->ratioDen : 1;
    const int64_t scaled = int64_t{p->normaliser} * p->ratioNum;
    int64_t t = den == 1 ? scaled : den == 2 ? scaled / 2 : den == 3 ? scaled / 3 : scaled / den;
    if (clip) {
        if (t < 2 * int64_t{p->normaliser})
            t = 2 * int64_t{p->normaliser};
        if (t > 32 * int64_t{p->normaliser})
            t = 32 * int64_t{p->normaliser};
    }
    (void)ctx;
    return static_cast<int32_t>(t);
}

// Whether no slope of the band the probe sampled lies below -t (and, with
// `rises`, none above t either). The probe keeps its largest and smallest
// slope divided by the normaliser, towards 0: the slopes themselves lie
// within one normaliser of those, further from 0.
bool slopesWithin(const EdgeProbe *p, int32_t t, bool rises) {
    const int64_t norm = p->normaliser;
    if (norm <= 0 || (int64_t{-p->minSlope} + 1) * norm - 1 > t)
        return false;
    return !rises || (int64_t{p->maxSlope} + 1) * norm - 1 <= t;
}

// Edge selection over D[1..n-2]. kinds: 8 minima only, 16 maxima only,
// otherwise alternating (first a minimum). With `addSameSign` a stronger
// same-sign extremum is added rather than replacing. Writes derivative
// indices into idx; returns the edge count.
enum class EdgeKinds { Minima, Maxima, Alternating, AlternatingAdd };

// The selection for one kind of edges, so that the loop tests no mode.
template <EdgeKinds Kinds>
int32_t selectEdgesOf(const int32_t *d, int32_t n, int32_t t, int32_t *idx) {
    int32_t count = 0;
    int32_t lastSign = 0;
#pragma GCC unroll 4
    for (int32_t i = 1; i + 1 < n; ++i) {
        const int32_t v = d[i];
        bool isMin = v < -t && v < d[i - 1] && v <= d[i + 1];
        bool isMax = v > t && v > d[i - 1] && v >= d[i + 1];
        if constexpr (Kinds == EdgeKinds::Minima || Kinds == EdgeKinds::Maxima) {
            if (Kinds == EdgeKinds::Minima ? isMin : isMax) {
                if (count >= kSlotMaxEdges)
                    break;
                idx[count++] = i;
            }
            continue;
        } else {
            if (!isMin && !isMax)
                continue;
            int32_t sign = isMin ? -1 : 1;
            if (lastSign == 0) {
                if (sign > 0)
                    continue; // the first edge is always a fall
                if (count >= kSlotMaxEdges)
                    break;
                idx[count++] = i;
                lastSign = sign;
            } else if (sign != lastSign) {
                if (count >= kSlotMaxEdges)
                    break;
                idx[count++] = i;
                lastSign = sign;
            } else {
                bool stronger = sign > 0 ? v > d[idx[count - 1]] : v < d[idx[count - 1]];
                if (!stronger)
                    continue;
                if constexpr (Kinds == EdgeKinds::AlternatingAdd) {
                    if (count >= kSlotMaxEdges)
                        break;
                    idx[count++] = i;
                } else {
                    idx[count - 1] = i;
                }
            }
        }
    }
    return count;
}

int32_t selectEdges(const int32_t *d, int32_t n, int32_t t, int32_t mode, bool addSameSign,
                    const EdgeProbe *p, int32_t *idx) {
    if (slopesWithin(p, t, true))
        return 0;
    if ((mode & 8) != 0)
        return selectEdgesOf<EdgeKinds::Minima>(d, n, t, idx);
    if ((mode & 16) != 0)
        return selectEdgesOf<EdgeKinds::Maxima>(d, n, t, idx);
    if (addSameSign)
        return selectEdgesOf<EdgeKinds::AlternatingAdd>(d, n, t, idx);
    return selectEdgesOf<EdgeKinds::Alternating>(d, n, t, idx);
}

// sml1cm00's sub-sample position of the extremum at derivative index i,
// 1 <= i <= n - 2 (where the selections find their edges): its usual case,
// a slope that differs from the next, worked out in place; a flat run
// takes the full rule.
inline int32_t edgePosition(const int32_t *d, int32_t i, int32_t n) {
    const int32_t before = d[i - 1], at = d[i], after = d[i + 1];
    if (after == at)
        return sml1cm00(d, i, n);
    const int32_t den = 2 * at - before - after;
    return den == 0 ? 10 * i : 10 * i + 5 * (after - before) / den;
}

// Fills the probe's records of the first two edges and the slot's edges and widths.
void storeEdges(DecoderContext *ctx, EdgeProbe *p, ProbeEdgeSlot *s, const int32_t *idx,
                int32_t count, int32_t n) {
    const int32_t *d = derivativeOf(ctx);
    const int32_t *prof = ctx->linear.profile.samples;
    const int32_t c = p->span;
    const int32_t a = p->halfWidth;
    const int32_t norm = p->normaliser;
    const int32_t total = n + 2 * c;
    for (int32_t e = 0; e < count; ++e) {
        int32_t pos = edgePosition(d, idx[e], n);
        s->edges[e] = pos;
        if (e < 2) {
            p->edgeIndex[e] = idx[e];
            p->edgeStrength[e] = (std::abs(d[idx[e]]) + norm / 2) / norm;
            int32_t k = c + pos / 10;
            if (k < 0)
                k = 0;
            if (k > total - 2)
                k = total - 2;
            p->edgeLevel[e] = (prof[k] + prof[k + 1]) / (4 * a + 2);
        }
    }
    for (int32_t e = 0; e + 1 < count; ++e)
        s->widths[e] = s->edges[e + 1] - s->edges[e];
    s->count = count - 1;
}

// storeEdges for the one edge at derivative index i (1 <= i <= n - 2): the
// same position, strength and level, without the loops over edges.
void storeFirstEdge(DecoderContext *ctx, EdgeProbe *p, ProbeEdgeSlot *s, int32_t i, int32_t n) {
    const int32_t *d = derivativeOf(ctx);
    const int32_t *prof = ctx->linear.profile.samples;
    const int32_t at = d[i];
    const int32_t pos = edgePosition(d, i, n);
    s->edges[0] = pos;
    p->edgeIndex[0] = i;
    const int32_t norm = p->normaliser;
    p->edgeStrength[0] = (std::abs(at) + norm / 2) / norm;
    const int32_t c = p->span;
    const int32_t total = n + 2 * c;
    int32_t k = c + pos / 10;
    if (k < 0)
        k = 0;
    if (k > total - 2)
        k = total - 2;
    p->edgeLevel[0] = (prof[k] + prof[k + 1]) / (4 * p->halfWidth + 2);
    s->count = 0;
}

// The band's slopes: d[k] is the sum of the `span` samples after sample k
// less the `span` samples before it (negated for a light-to-dark probe),
// with the largest and smallest slope (starting from 0). Span and sign are
// template arguments so that the loop carries no test per sample; Span 0
// takes the span from `span`. Samples, when above 0, fixes the count.
template <int32_t Span, bool Negate, int32_t Samples = 0>
void bandSlopes(const int32_t *prof, int32_t *d, int32_t samples, int32_t span, int32_t &maxSlope,
                int32_t &minSlope) {
    int32_t mx = maxSlope, mn = minSlope;
    const int32_t count = Samples > 0 ? Samples : samples;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t *at = prof + k + (Span > 0 ? Span : span); // the sample k belongs to
        int32_t s;
        if constexpr (Span == 1) {
            s = at[1] - at[-1];
        } else if constexpr (Span == 2) {
            s = at[1] - at[-1] + at[2] - at[-2];
        } else {
            s = 0;
            for (int32_t m = 0; m < span; ++m)
                s += at[1 + m] - at[-1 - m];
        }
        if constexpr (Negate)
            s = -s;
        d[k] = s;
        mx = std::max(mx, s);
        mn = std::min(mn, s);
    }
    maxSlope = mx;
    minSlope = mn;
}

// bandSlopes with the short probes' sample counts (the border walk's steps
// and the bar-pair analyser's first probes) fixed, so that their loops
// need no set-up for an unknown count.
template <int32_t Span, bool Negate>
void shortBandSlopes(const int32_t *prof, int32_t *d, int32_t samples, int32_t span,
                     int32_t &maxSlope, int32_t &minSlope) {
    switch (samples) {
    case 4:
        bandSlopes<Span, Negate, 4>(prof, d, samples, span, maxSlope, minSlope);
        break;
    case 6:
        bandSlopes<Span, Negate, 6>(prof, d, samples, span, maxSlope, minSlope);
        break;
    case 7:
        bandSlopes<Span, Negate, 7>(prof, d, samples, span, maxSlope, minSlope);
        break;
    case 8:
        bandSlopes<Span, Negate, 8>(prof, d, samples, span, maxSlope, minSlope);
        break;
    case 11:
        bandSlopes<Span, Negate, 11>(prof, d, samples, span, maxSlope, minSlope);
        break;
    default:
        bandSlopes<Span, Negate>(prof, d, samples, span, maxSlope, minSlope);
    }
}

#ifdef KX_BAND_LANES
// bandSlopes of spans 1 and 2 four slopes at a time, for bands of four or
// more samples whose slopes lie within 16 bits (a profile value is at most
// 255 per line, so a slope at most 255 times the normaliser, the span
// times the lines; callers keep the normaliser at most 128). The slopes are
// stored as 32-bit values; for the largest and smallest they are packed to
// 16 bits (exactly, being within range), where pmaxsw and pminsw take them
// in one instruction each. The last block ends on the last slope and may
// overlap the one before it, which changes neither the stored slopes nor
// the extremes.
template <int32_t Span, bool Negate, int32_t Samples = 0>
void bandSlopesLanes(const int32_t *prof, int32_t *d, int32_t count, int32_t &maxSlope,
                     int32_t &minSlope) {
    static_assert(Span == 1 || Span == 2);
    const int32_t samples = Samples > 0 ? Samples : count;
    auto load = [prof](int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(prof + i));
    };
    // The slopes of samples k .. k + 3, whose own samples lie Span on.
    auto slopes = [&load](int32_t k) {
        __m128i after, before;
        if constexpr (Span == 1) {
            after = load(k + 2);
            before = load(k);
        } else {
            after = _mm_add_epi32(load(k + 3), load(k + 4));
            before = _mm_add_epi32(load(k + 1), load(k));
        }
        return Negate ? _mm_sub_epi32(before, after) : _mm_sub_epi32(after, before);
    };
    __m128i hi = _mm_setzero_si128(), lo = hi;
    auto block = [&](int32_t k) {
        const __m128i v = slopes(k);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(d + k), v);
        const __m128i v16 = _mm_packs_epi32(v, v);
        hi = _mm_max_epi16(hi, v16);
        lo = _mm_min_epi16(lo, v16);
    };
    int32_t k = 0;
    for (; k + 4 < samples; k += 4)
        block(k);
    block(samples - 4);
    // The four 16-bit lanes' largest and smallest.
    hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, _MM_SHUFFLE(1, 0, 3, 2)));
    hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, _MM_SHUFFLE(2, 3, 0, 1)));
    lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, _MM_SHUFFLE(1, 0, 3, 2)));
    lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, _MM_SHUFFLE(2, 3, 0, 1)));
    maxSlope = static_cast<int16_t>(_mm_cvtsi128_si32(hi));
    minSlope = static_cast<int16_t>(_mm_cvtsi128_si32(lo));
}

// bandSlopesLanes with the short probes' sample counts fixed, as
// shortBandSlopes does for the scalar loop.
template <int32_t Span, bool Negate>
void shortBandSlopesLanes(const int32_t *prof, int32_t *d, int32_t samples, int32_t &maxSlope,
                          int32_t &minSlope) {
    switch (samples) {
    case 6:
        bandSlopesLanes<Span, Negate, 6>(prof, d, samples, maxSlope, minSlope);
        break;
    case 7:
        bandSlopesLanes<Span, Negate, 7>(prof, d, samples, maxSlope, minSlope);
        break;
    case 8:
        bandSlopesLanes<Span, Negate, 8>(prof, d, samples, maxSlope, minSlope);
        break;
    case 11:
        bandSlopesLanes<Span, Negate, 11>(prof, d, samples, maxSlope, minSlope);
        break;
    default:
        bandSlopesLanes<Span, Negate>(prof, d, samples, maxSlope, minSlope);
    }
}
#endif

// The nearest pixel to a position held in 64 bits and already moved by half
// a pixel (roundPix without the addition).
inline int32_t nearestAt(const uint8_t *image, intptr_t lineDelta, int64_t xHalf, int64_t yHalf) {
    return image[static_cast<intptr_t>(yHalf >> 10) * lineDelta +
                 static_cast<intptr_t>(xHalf >> 10)];
}

// Bilinear band whose step and normal are whole pixels: every sample keeps
// the start's fractions (fx, fy), and the band's samples lie fixed pointer
// offsets apart from `q`, the first line's first sample. The values are
// those of fxmtbl01; with one fraction 0 the weighted sum of the other pair
// is exact in 10 bits fewer (1024 * v >> 20 is v >> 10 for v >= 0), so the
// pair that weighs 0 is not read. Kept out of the probe, which calls it
// rarely: the probe's common forms then keep more of their values in
// registers.
[[gnu::noinline]] void wholeStepBilinearBand(const uint8_t *q, intptr_t along, intptr_t across,
                                             intptr_t ld, int32_t fx, int32_t fy, int32_t lines,
                                             int32_t total, int32_t *prof) {
    if (fy == 0) {
        for (int32_t i = 0; i < total; ++i, q += along) {
            int32_t sum = 0;
            const uint8_t *r = q;
            for (int32_t j = 0; j < lines; ++j, r += across)
                sum += (r[0] * 1024 + fx * (r[1] - r[0])) >> 10;
            prof[i] = sum;
        }
    } else if (fx == 0) {
        for (int32_t i = 0; i < total; ++i, q += along) {
            int32_t sum = 0;
            const uint8_t *r = q;
            for (int32_t j = 0; j < lines; ++j, r += across)
                sum += (r[0] * 1024 + fy * (r[ld] - r[0])) >> 10;
            prof[i] = sum;
        }
    } else {
        for (int32_t i = 0; i < total; ++i, q += along) {
            int32_t sum = 0;
            const uint8_t *r = q;
            for (int32_t j = 0; j < lines; ++j, r += across) {
                const int32_t top = r[0] * 1024 + fx * (r[1] - r[0]);
                const int32_t bottom = r[ld] * 1024 + fx * (r[ld + 1] - r[ld]);
                sum += (top * 1024 + fy * (bottom - top)) >> 20;
            }
            prof[i] = sum;
        }
    }
}

// A band of `lines` lines on pixel centres, sample by sample: the forms the
// lanes do not take (and every such band on targets without them), from
// the first line's first sample at q, samples `along` and lines `across`
// apart. Kept out of the probe as the turned bands' scalar forms are.
[[gnu::noinline]] void centreBandScalar(const uint8_t *q, intptr_t along, intptr_t across,
                                        int32_t lines, int32_t total, int32_t *prof) {
    if (lines == 3 && along == 1) {
        // Left to right along the rows: consecutive pixels of three rows.
        const uint8_t *r1 = q + across, *r2 = q + 2 * across;
        for (int32_t i = 0; i < total; ++i)
            prof[i] = q[i] + r1[i] + r2[i];
    } else if (lines == 3) {
        for (int32_t i = 0; i < total; ++i, q += along)
            prof[i] = q[0] + q[across] + q[2 * across];
    } else if (lines == 5 && along == 1) {
        const uint8_t *r1 = q + across, *r2 = q + 2 * across, *r3 = q + 3 * across,
                      *r4 = q + 4 * across;
        for (int32_t i = 0; i < total; ++i)
            prof[i] = q[i] + r1[i] + r2[i] + r3[i] + r4[i];
    } else if (lines == 5) {
        for (int32_t i = 0; i < total; ++i, q += along)
            prof[i] = q[0] + q[across] + q[2 * across] + q[3 * across] + q[4 * across];
    } else if (lines == 1) {
        for (int32_t i = 0; i < total; ++i, q += along)
            prof[i] = q[0];
    } else {
        for (int32_t i = 0; i < total; ++i, q += along) {
            int32_t sum = 0;
            for (int32_t j = 0; j < lines; ++j)
                sum += q[j * across];
            prof[i] = sum;
        }
    }
}

// A nearest-pixel band whose normal is a whole number of pixels: adding
// one moves the rounded position by exactly that many pixels, so the
// band's pixels across a sample lie `across` apart from the first one's.
// From the first line's first sample (rowX, rowY); kept out of the probe
// as the scalar forms are.
[[gnu::noinline]] void wholeNormalNearestBand(const uint8_t *pixels, intptr_t ld, int64_t rowX,
                                              int64_t rowY, int64_t stepX, int64_t stepY,
                                              intptr_t across, int32_t lines, int32_t total,
                                              int32_t *prof) {
    if (lines == 3) {
        for (int32_t i = 0; i < total; ++i, rowX += stepX, rowY += stepY) {
            const uint8_t *q = pixels + static_cast<intptr_t>(roundPix(rowY)) * ld +
                               static_cast<intptr_t>(roundPix(rowX));
            prof[i] = q[0] + q[across] + q[2 * across];
        }
        return;
    }
    for (int32_t i = 0; i < total; ++i, rowX += stepX, rowY += stepY) {
        const uint8_t *q = pixels + static_cast<intptr_t>(roundPix(rowY)) * ld +
                           static_cast<intptr_t>(roundPix(rowX));
        int32_t sum = 0;
        for (int32_t j = 0; j < lines; ++j, q += across)
            sum += *q;
        prof[i] = sum;
    }
}

// A turned bilinear band sample by sample, from the first line's first
// sample (rowX, rowY): the bands the lanes do not take (and every band on
// targets without them). Kept out of the probe, whose common forms then
// keep more of their values in registers.
[[gnu::noinline]] void bilinearBandScalar(const uint8_t *pixels, intptr_t ld, int64_t rowX,
                                          int64_t rowY, int64_t stepX, int64_t stepY,
                                          int64_t normalX, int64_t normalY, int64_t a,
                                          int32_t total, int32_t *prof) {
    if (a == 0) {
        for (int32_t *o = prof, *end = prof + total; o != end; ++o, rowX += stepX, rowY += stepY)
            *o = fxmtbl01Wide(pixels, ld, rowX, rowY);
    } else if (a == 1) {
        // Line by line, each line's values added to the profile: a loop
        // that keeps one position instead of three.
        const uint8_t *px = pixels;
        int64_t x = rowX, y = rowY;
        for (int32_t *o = prof, *end = prof + total; o != end; ++o, x += stepX, y += stepY)
            *o = fxmtbl01Wide(px, ld, x, y);
        for (int32_t line = 1; line <= 2; ++line) {
            x = rowX + line * normalX;
            y = rowY + line * normalY;
            for (int32_t *o = prof, *end = prof + total; o != end; ++o, x += stepX, y += stepY)
                *o += fxmtbl01Wide(px, ld, x, y);
        }
    } else {
        const int32_t lines = static_cast<int32_t>(2 * a + 1);
        for (int32_t i = 0; i < total; ++i, rowX += stepX, rowY += stepY) {
            int32_t sum = 0;
            int64_t x = rowX, y = rowY;
            for (int32_t j = lines; j > 0; --j, x += normalX, y += normalY)
                sum += fxmtbl01Wide(pixels, ld, x, y);
            prof[i] = sum;
        }
    }
}

// A turned nearest-pixel band whose normal is not a whole pixel, sample by
// sample, as bilinearBandScalar.
[[gnu::noinline]] void nearestBandScalar(const uint8_t *pixels, intptr_t ld, int64_t rowX,
                                         int64_t rowY, int64_t stepX, int64_t stepY,
                                         int64_t normalX, int64_t normalY, int64_t a, int32_t total,
                                         int32_t *prof) {
    if (a == 1) {
        const uint8_t *px = pixels;
        // Each line's position from the last one's: one addition per
        // coordinate instead of a multiple of the normal.
        int64_t x = rowX + 512, y = rowY + 512;
        for (int32_t *o = prof, *end = prof + total; o != end; ++o, x += stepX, y += stepY) {
            const int64_t x1 = x + normalX, y1 = y + normalY;
            *o = nearestAt(px, ld, x, y) + nearestAt(px, ld, x1, y1) +
                 nearestAt(px, ld, x1 + normalX, y1 + normalY);
        }
    } else if (a == 2) {
        const uint8_t *px = pixels;
        for (int32_t i = 0; i < total; ++i, rowX += stepX, rowY += stepY) {
            const int64_t x = rowX + 512, y = rowY + 512;
            prof[i] = nearestAt(px, ld, x, y) + nearestAt(px, ld, x + normalX, y + normalY) +
                      nearestAt(px, ld, x + 2 * normalX, y + 2 * normalY) +
                      nearestAt(px, ld, x + 3 * normalX, y + 3 * normalY) +
                      nearestAt(px, ld, x + 4 * normalX, y + 4 * normalY);
        }
    } else {
        for (int32_t i = 0; i < total; ++i, rowX += stepX, rowY += stepY) {
            int32_t sum = 0;
            int64_t x = rowX + 512, y = rowY + 512;
            for (int64_t j = -a; j <= a; ++j, x += normalX, y += normalY)
                sum += nearestAt(pixels, ld, x, y);
            prof[i] = sum;
        }
    }
}

#ifdef KX_BAND_LANES
// A band of three lines on pixel centres along a row, from left to right
// (Backwards false) or from right to left: the band's samples are
// consecutive pixels of three rows, the first line's first sample at `q`
// and the other lines `across` and twice `across` on. Four samples at a
// time: each row's four bytes widened to 16 bits and added, the sums
// widened to 32 bits (and put in the band's order when it runs
// backwards). A band of four or more samples ends with a block on its
// last four samples, which may overlap the block before it (a sample is
// then stored twice with the same value); shorter bands take their
// samples one at a time.
template <bool Backwards>
[[gnu::always_inline]] inline void rowBandOfThree(const uint8_t *q, intptr_t across, int32_t total,
                                                  int32_t *prof) {
    constexpr intptr_t along = Backwards ? -1 : 1;
    if (total < 4) {
        for (int32_t i = 0; i < total; ++i, q += along)
            prof[i] = q[0] + q[across] + q[2 * across];
        return;
    }
    const __m128i zero = _mm_setzero_si128();
    auto fourPixels = [zero](const uint8_t *r) {
        int32_t v;
        std::memcpy(&v, r, sizeof v);
        return _mm_unpacklo_epi8(_mm_cvtsi32_si128(v), zero);
    };
    auto block = [&](const uint8_t *r, int32_t *out) {
        const __m128i sums16 = _mm_add_epi16(_mm_add_epi16(fourPixels(r), fourPixels(r + across)),
                                             fourPixels(r + 2 * across));
        __m128i sums = _mm_unpacklo_epi16(sums16, zero);
        if constexpr (Backwards)
            sums = _mm_shuffle_epi32(sums, _MM_SHUFFLE(0, 1, 2, 3));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), sums);
    };
    // A block's leftmost pixel on the first line: q itself going forwards,
    // three pixels before it going backwards.
    const uint8_t *first = Backwards ? q - 3 : q, *r = first;
    int32_t i = 0;
    for (; i + 4 < total; i += 4, r += 4 * along)
        block(r, prof + i);
    // The last block, ending on the band's last sample.
    block(first + intptr_t{total - 4} * along, prof + total - 4);
}

// A band of three lines on pixel centres whose samples lie a line step or
// more apart while its lines lie side by side (a probe along a column): a
// sample's three pixels are consecutive bytes of a row, from `left`. Each
// sample reads four bytes from there (the fourth lies at most on the row's
// last pixel, as the band ends a pixel before the border) and masks the
// fourth off; psadbw then sums the three bytes of two samples at once, one
// sample in each 64-bit half. A band of four or more samples ends with a
// block on its last four samples, as in rowBandOfThree; shorter bands take
// their samples one at a time.
[[gnu::always_inline]] inline void sideBySideBandOfThree(const uint8_t *left, intptr_t along,
                                                         int32_t total, int32_t *prof) {
    if (total < 4) {
        for (int32_t i = 0; i < total; ++i, left += along)
            prof[i] = left[0] + left[1] + left[2];
        return;
    }
    const __m128i mask = _mm_set_epi32(0, 0xffffff, 0, 0xffffff);
    const __m128i zero = _mm_setzero_si128();
    auto fourBytes = [](const uint8_t *q) {
        int32_t v;
        std::memcpy(&v, q, sizeof v);
        return _mm_cvtsi32_si128(v);
    };
    auto block = [&](const uint8_t *at, int32_t *out) {
        const __m128i s01 = _mm_unpacklo_epi64(fourBytes(at), fourBytes(at + along));
        const __m128i s23 =
            _mm_unpacklo_epi64(fourBytes(at + 2 * along), fourBytes(at + 3 * along));
        const __m128 sums01 = _mm_castsi128_ps(_mm_sad_epu8(_mm_and_si128(s01, mask), zero));
        const __m128 sums23 = _mm_castsi128_ps(_mm_sad_epu8(_mm_and_si128(s23, mask), zero));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                         _mm_castps_si128(_mm_shuffle_ps(sums01, sums23, _MM_SHUFFLE(2, 0, 2, 0))));
    };
    const uint8_t *at = left;
    int32_t i = 0;
    for (; i + 4 < total; i += 4, at += 4 * along)
        block(at, prof + i);
    // The last block, ending on the band's last sample.
    block(left + intptr_t{total - 4} * along, prof + total - 4);
}

// A turned bilinear band of `lines` lines (Lines when above 0) from the
// first line's first sample (x, y).
template <int32_t Lines>
[[gnu::noinline]] void bilinearBandLanes(const ImageView &img, int32_t x, int32_t y, int32_t stepX,
                                         int32_t stepY, int32_t normalX, int32_t normalY,
                                         int32_t lines, int32_t total, int32_t *prof) {
    const uint8_t *image = img.pixels, *below = img.pixels + img.lineDelta;
    const __m128i ldLanes = _mm_set1_epi32(img.lineDelta);
    const __m128i nx = _mm_set1_epi32(normalX), ny = _mm_set1_epi32(normalY);
    const int32_t count = Lines > 0 ? Lines : lines;
    bandBlocks(x, y, stepX, stepY, total, prof, [&](__m128i lx, __m128i ly) {
        __m128i sum = bilinearLanes(image, below, lx, ly, ldLanes);
        for (int32_t j = 1; j < count; ++j) {
            lx = _mm_add_epi32(lx, nx);
            ly = _mm_add_epi32(ly, ny);
            sum = _mm_add_epi32(sum, bilinearLanes(image, below, lx, ly, ldLanes));
        }
        return sum;
    });
}

// A turned nearest-pixel band the same way; (x, y) already carries the
// half pixel that rounds.
template <int32_t Lines>
[[gnu::noinline]] void nearestBandLanes(const ImageView &img, int32_t x, int32_t y, int32_t stepX,
                                        int32_t stepY, int32_t normalX, int32_t normalY,
                                        int32_t lines, int32_t total, int32_t *prof) {
    const uint8_t *image = img.pixels;
    const __m128i ldLanes = _mm_set1_epi32(img.lineDelta);
    const __m128i nx = _mm_set1_epi32(normalX), ny = _mm_set1_epi32(normalY);
    const int32_t count = Lines > 0 ? Lines : lines;
    bandBlocks(x, y, stepX, stepY, total, prof, [&](__m128i lx, __m128i ly) {
        __m128i sum = _mm_setzero_si128();
        int32_t j = 0;
        for (; j + 1 < count; j += 2) {
            const __m128i lx1 = _mm_add_epi32(lx, nx), ly1 = _mm_add_epi32(ly, ny);
            sum = _mm_add_epi32(sum, nearestLinePair(image, lx, ly, lx1, ly1, ldLanes));
            lx = _mm_add_epi32(lx1, nx);
            ly = _mm_add_epi32(ly1, ny);
        }
        if (j < count)
            sum = _mm_add_epi32(sum, nearestLine(image, lx, ly, ldLanes));
        return sum;
    });
}
#endif

} // namespace

void lctd2pb0(EdgeProbe *probe, int32_t stepX, int32_t stepY, int32_t length, int32_t polaritySign,
              int32_t ratioDen, int32_t ratioNum) {
    probe->stepX = stepX;
    probe->stepY = stepY;
    probe->normalX = stepY;
    probe->normalY = -stepX;
    probe->length = length;
    probe->halfWidth = 0;
    probe->span = 1;
    probe->auxWord = 1;
    probe->polaritySign = polaritySign;
    probe->ratioDen = ratioDen;
    probe->ratioNum = ratioNum;
}

int32_t poeeEg02(DecoderContext *ctx, EdgeProbe *p) {
    if (p->span < 1)
        p->span = 1;
    roundStart(p);
    const int64_t c = p->span;
    const int64_t a = p->halfWidth < 0 ? 0 : p->halfWidth;
    const int64_t n = p->length;
    // The view tbxCurrentImage gives, read in place without the call.
    const ImageDesc &desc = ctx->settings.image;
    const ImageView img{desc.pixels, desc.width, desc.height, desc.lineDelta};
    if (img.pixels == nullptr)
        return kProbeOutside;
    // All four corners of the band, rounded, within 1..W-2 and 1..H-2. The
    // corners lie -c and n + c steps and -a and a normals from the start;
    // rounding keeps the order of positions, so the smallest and the largest
    // coordinate of the four decide: the nearer and the farther of the two
    // step multiples, less and plus the normal's extent.
    if ((axisMargins(p->startX, p->stepX, p->normalX, c, a, n, img.width) |
         axisMargins(p->startY, p->stepY, p->normalY, c, a, n, img.height)) < 0)
        return kProbeOutside;
    if (n < 0 || n + 2 * c > kProbeMaxSamples)
        return kProbeTooLong;

    int32_t *prof = bandProfile(ctx);
    int32_t *d = derivativeOf(ctx);
    const int32_t total = static_cast<int32_t>(n + 2 * c);
    const bool bilinear = a == 0 || n == 6;
    if (onPixelCentres(p)) {
        // Every sample lies on a pixel centre, where the bilinear value and
        // the nearest pixel are both the pixel itself: read the pixels. The
        // coordinates are whole multiples of 1024, so a shift divides them.
        const intptr_t ld = img.lineDelta;
        const intptr_t along = intptr_t{p->stepY >> 10} * ld + (p->stepX >> 10);
        const intptr_t across = intptr_t{p->normalY >> 10} * ld + (p->normalX >> 10);
        const uint8_t *q = img.pixels + intptr_t{p->startY >> 10} * ld + (p->startX >> 10) -
                           c * along - a * across;
        const int32_t lines = static_cast<int32_t>(2 * a + 1);
#ifdef KX_BAND_LANES
        if (lines == 3 && along == 1) {
            rowBandOfThree<false>(q, across, total, prof);
        } else if (lines == 3 && along == -1) {
            rowBandOfThree<true>(q, across, total, prof);
        } else if (lines == 3 && (across == 1 || across == -1)) {
            sideBySideBandOfThree(across == 1 ? q : q - 2, along, total, prof);
        } else
#endif
            centreBandScalar(q, along, across, lines, total, prof);
    } else if (bilinear && ((p->stepX | p->stepY | p->normalX | p->normalY) & 1023) == 0) {
        // Only the start lies between pixel centres (an axis-parallel probe
        // keeps the fraction across it): the start's pixel and fractions
        // serve every sample.
        const intptr_t ld = img.lineDelta;
        const intptr_t along = intptr_t{p->stepY >> 10} * ld + (p->stepX >> 10);
        const intptr_t across = intptr_t{p->normalY >> 10} * ld + (p->normalX >> 10);
        const uint8_t *q = img.pixels + intptr_t{p->startY >> 10} * ld + (p->startX >> 10) -
                           c * along - a * across;
        wholeStepBilinearBand(q, along, across, ld, p->startX & 1023, p->startY & 1023,
                              static_cast<int32_t>(2 * a + 1), total, prof);
    } else if (bilinear) {
        // Positions advance by whole steps and normals: the same values as
        // posX/posY of every sample, without the multiplications.
        int64_t rowX = posX(p, -c, -a), rowY = posY(p, -c, -a);
        const int64_t stepX = p->stepX, stepY = p->stepY;
        const int64_t normalX = p->normalX, normalY = p->normalY;
        const intptr_t ld = img.lineDelta;
#ifdef KX_BAND_LANES
        if (bandLanesFit(img, total)) {
            // Inside the image the positions fit in 32 bits.
            const int32_t x = static_cast<int32_t>(rowX), y = static_cast<int32_t>(rowY);
            const int32_t sx = p->stepX, sy = p->stepY, nx = p->normalX, ny = p->normalY;
            const int32_t lines = static_cast<int32_t>(2 * a + 1);
            if (a == 0)
                bilinearBandLanes<1>(img, x, y, sx, sy, nx, ny, lines, total, prof);
            else if (a == 1)
                bilinearBandLanes<3>(img, x, y, sx, sy, nx, ny, lines, total, prof);
            else
                bilinearBandLanes<0>(img, x, y, sx, sy, nx, ny, lines, total, prof);
        } else
#endif
            bilinearBandScalar(img.pixels, ld, rowX, rowY, stepX, stepY, normalX, normalY, a, total,
                               prof);
    } else {
        // Nearest pixels, positions advanced by whole steps and normals as
        // in the bilinear case. Rounding keeps the order of positions, so
        // every sample lies between the band's corners checked above.
        int64_t rowX = posX(p, -c, -a), rowY = posY(p, -c, -a);
        const int64_t stepX = p->stepX, stepY = p->stepY;
        const int64_t normalX = p->normalX, normalY = p->normalY;
#ifdef KX_BAND_LANES
        if (((p->normalX | p->normalY) & 1023) != 0 && bandLanesFit(img, total)) {
            const int32_t x = static_cast<int32_t>(rowX + 512),
                          y = static_cast<int32_t>(rowY + 512);
            const int32_t sx = p->stepX, sy = p->stepY, nx = p->normalX, ny = p->normalY;
            const int32_t lines = static_cast<int32_t>(2 * a + 1);
            if (a == 1)
                nearestBandLanes<3>(img, x, y, sx, sy, nx, ny, lines, total, prof);
            else if (a == 2)
                nearestBandLanes<5>(img, x, y, sx, sy, nx, ny, lines, total, prof);
            else
                nearestBandLanes<0>(img, x, y, sx, sy, nx, ny, lines, total, prof);
        } else
#endif
            if (((p->normalX | p->normalY) & 1023) == 0) {
            const intptr_t ld = img.lineDelta;
            const intptr_t across = intptr_t{p->normalY >> 10} * ld + (p->normalX >> 10);
            wholeNormalNearestBand(img.pixels, ld, rowX, rowY, stepX, stepY, across,
                                   static_cast<int32_t>(2 * a + 1), total, prof);
        } else {
            nearestBandScalar(img.pixels, img.lineDelta, rowX, rowY, stepX, stepY, normalX, normalY,
                              a, total, prof);
        }
    }
    int32_t maxSlope = 0, minSlope = 0;
    const bool negate = p->polaritySign < 0;
    const int32_t span = static_cast<int32_t>(c), samples = static_cast<int32_t>(n);
#ifdef KX_BAND_LANES
    if (samples >= 4 && span <= 2 && c * (2 * a + 1) <= 128) {
        if (span == 1) {
            if (negate)
                shortBandSlopesLanes<1, true>(prof, d, samples, maxSlope, minSlope);
            else
                shortBandSlopesLanes<1, false>(prof, d, samples, maxSlope, minSlope);
        } else if (negate) {
            shortBandSlopesLanes<2, true>(prof, d, samples, maxSlope, minSlope);
        } else {
            shortBandSlopesLanes<2, false>(prof, d, samples, maxSlope, minSlope);
        }
    } else
#endif
        if (span == 1) {
        if (negate)
            shortBandSlopes<1, true>(prof, d, samples, span, maxSlope, minSlope);
        else
            shortBandSlopes<1, false>(prof, d, samples, span, maxSlope, minSlope);
    } else if (span == 2) {
        if (negate)
            shortBandSlopes<2, true>(prof, d, samples, span, maxSlope, minSlope);
        else
            shortBandSlopes<2, false>(prof, d, samples, span, maxSlope, minSlope);
    } else if (negate) {
        bandSlopes<0, true>(prof, d, samples, span, maxSlope, minSlope);
    } else {
        bandSlopes<0, false>(prof, d, samples, span, maxSlope, minSlope);
    }
    p->normaliser = static_cast<int32_t>(c * (2 * a + 1));
    p->maxSlope = divideBySmall(maxSlope, p->normaliser);
    p->minSlope = divideBySmall(minSlope, p->normaliser);
    return static_cast<int32_t>(n);
}

int32_t poeeEg01(DecoderContext *ctx, EdgeProbe *p, int32_t slot, int32_t mode) {
    ProbeEdgeSlot *s = slotOf(ctx, slot);
    if (s == nullptr)
        return kProbeTooLong;
    int32_t n = poeeEg02(ctx, p);
    if (n < 0)
        return n;
    int32_t t;
    if (mode == 2) {
        int32_t weaker = -p->minSlope < p->maxSlope ? -p->minSlope : p->maxSlope;
        int32_t den = p->ratioDen > 0 ? p->ratioDen : 1;
        t = static_cast<int32_t>(int64_t{p->normaliser} * weaker / den);
        if (ctx->linear.moduleEstimate <= 4)
            t /= 2;
    } else {
        t = threshold(ctx, p, tbxVerifyStandard(ctx) == 0);
    }
    const int32_t *d = derivativeOf(ctx);
    int32_t idx[kSlotMaxEdges];
    bool addSameSign = mode == 4 && (tbxGeneralOptions(ctx) & 8u) != 0;
    int32_t count = selectEdges(d, n, t, mode, addSameSign, p, idx);
    if (mode == 4) {
        if (count == 0) {
            s->count = -1;
            int32_t worst = 0, at = -1;
            for (int32_t k = 0; k < n; ++k)
                if (d[k] < worst)
                    worst = d[k], at = k;
            if (at < 0)
                return -3;
            return n / 2 < at ? -1 : -2;
        }
        if (count == 1) {
            storeEdges(ctx, p, s, idx, count, n);
            const int32_t *prof = ctx->linear.profile.samples;
            int64_t lvl = int64_t{p->edgeLevel[0]} * (2 * p->halfWidth + 1);
            int64_t p0 = prof[0];
            int64_t larger = lvl > p0 ? lvl : p0, smaller = lvl > p0 ? p0 : lvl;
            if (p->maxSlope == 0 && p->minSlope < 0 && d[0] < d[idx[0]] &&
                larger * 100 < smaller * 200)
                return -2;
            s->count = 0;
            return 0;
        }
    }
    if (count == 0) {
        s->count = -1;
        return -1;
    }
    storeEdges(ctx, p, s, idx, count, n);
    return s->count;
}

int32_t poeeEg00(DecoderContext *ctx, EdgeProbe *p, FixPoint *out, int32_t slot) {
    int32_t r = poeeEg01(ctx, p, slot, 4);
    if (r < 0)
        return r;
    const int32_t e0 = ctx->toolbox.slots[slot].edges[0];
    out->x = static_cast<int32_t>(p->startX + int64_t{p->stepX} * e0 / 10);
    out->y = static_cast<int32_t>(p->startY + int64_t{p->stepY} * e0 / 10);
    return r;
}

int32_t poeeEg03(DecoderContext *ctx, FixPoint *out, EdgeProbe *p, int32_t px, int32_t py,
                 int32_t offset) {
    const int32_t cx = static_cast<int32_t>(px + int64_t{offset} * p->normalX);
    const int32_t cy = static_cast<int32_t>(py + int64_t{offset} * p->normalY);
    *out = FixPoint{cx, cy};
    const int32_t n = p->length;
    auto startAt = [&](int64_t back) {
        p->startX = static_cast<int32_t>(cx - back * p->stepX);
        p->startY = static_cast<int32_t>(cy - back * p->stepY);
    };
    startAt(n / 2);
    int32_t r = poeeEg00(ctx, p, out, 0);
    int32_t vs = tbxVerifyStandard(ctx);
    if ((vs == 1 || vs == 2) && tbxResultSymbology(ctx) == (1u << 25))
        return r;
    if (r == -1) {
        startAt(0);
        return poeeEg00(ctx, p, out, 0);
    }
    if (r == -2) {
        startAt(int64_t{n / 2} + n / 2);
        return poeeEg00(ctx, p, out, 0);
    }
    if (r == kProbeOutside) {
        const int32_t halfWidth = p->halfWidth;
        p->length = n / 2;
        p->halfWidth = halfWidth / 2;
        startAt(n / 4);
        r = poeeEg00(ctx, p, out, 0);
        p->length = n;
        p->halfWidth = halfWidth;
    }
    return r;
}

int32_t poeeFr01(DecoderContext *ctx, EdgeProbe *p, int32_t slot) {
    ProbeEdgeSlot *s = slotOf(ctx, slot);
    if (s == nullptr)
        return kProbeTooLong;
    p->halfWidth = 0;
    p->span = 1;
    p->normaliser = 1;
    roundStart(p);
    const int64_t n = p->length;
    ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return kProbeOutside;
    for (int64_t k : {int64_t{-1}, n + 1}) {
        int64_t x = posX(p, k, 0) >> 10, y = posY(p, k, 0) >> 10;
        if (posX(p, k, 0) < 0 || posY(p, k, 0) < 0 || x > img.width - 2 || y > img.height - 2)
            return kProbeOutside;
    }
    if (n < 0 || n + 2 > kProbeMaxSamples)
        return kProbeTooLong;
    int32_t *prof = bandProfile(ctx);
    int32_t *d = derivativeOf(ctx);
    int64_t x = posX(p, -1, 0), y = posY(p, -1, 0);
    for (int32_t k = 0; k < n + 2; ++k, x += p->stepX, y += p->stepY)
        prof[k] =
            fxmtbl01(img.pixels, img.lineDelta, static_cast<int32_t>(x), static_cast<int32_t>(y));
    const int32_t sign = p->polaritySign < 0 ? -1 : 1;
    for (int32_t k = 0; k < n; ++k)
        d[k] = sign * (prof[k + 2] - prof[k]);
    const int32_t t = p->ratioDen != 0 ? p->ratioNum / p->ratioDen : p->ratioNum;
    const int32_t k = probes_firstEdgeIndex(d, static_cast<int32_t>(n), t);
    if (k < 0) {
        s->count = -1;
        return -1;
    }
    s->edges[0] = sml1cm00(d, k, static_cast<int32_t>(n));
    s->count = 0;
    p->edgeStrength[0] = std::abs(d[k]);
    p->edgeIndex[0] = k;
    return 0;
}

int32_t probes_firstEdgeIndex(const int32_t *d, int32_t n, int32_t t) {
    for (int32_t k = 1; k + 1 < n; ++k) {
        bool isMax = d[k] > t && d[k] > d[k - 1] && d[k] >= d[k + 1];
        bool isMin = d[k] < -t && d[k] < d[k - 1] && d[k] <= d[k + 1];
        if (!isMax && !isMin)
            continue;
        if (d[k + 1] == d[k]) {
            int32_t last = k + 1;
            while (last + 1 < n && d[last + 1] == d[k])
                ++last;
            if (last == n - 1)
                return -1; // a flat run reaching the end: no edge
        }
        return k;
    }
    return -1;
}

bool probes_fallWithin(DecoderContext *ctx, const EdgeProbe *probe, int32_t last) {
    // A probe of length 6 with a band wider than one line samples
    // bilinearly, any other length by nearest pixels: the shorter probe
    // must sample as the full one does.
    int32_t shorter = last + 2;
    if (probe->length == 6 || (shorter == 6 && probe->halfWidth > 0))
        shorter = 7;
    if (last < 1 || shorter >= probe->length)
        return true;
    // The same start, step and band: the first slopes are those of the full
    // probe, and a band reaching the image border reaches it in both.
    EdgeProbe p = *probe;
    p.length = shorter;
    const int32_t n = poeeEg02(ctx, &p);
    if (n == kProbeOutside)
        return false;
    if (n < 0)
        return true;
    const int32_t t = threshold(ctx, &p, tbxVerifyStandard(ctx) == 0);
    const int32_t *d = derivativeOf(ctx);
    for (int32_t i = 1; i <= last; ++i) {
        if (d[i] < -t && d[i] < d[i - 1] && d[i] <= d[i + 1])
            return true;
    }
    return false;
}

int32_t probes_firstEdge(DecoderContext *ctx, EdgeProbe *p, int32_t slot) {
    ProbeEdgeSlot *s = slotOf(ctx, slot);
    if (s == nullptr)
        return kProbeTooLong;
    const int32_t n = poeeEg02(ctx, p);
    if (n < 0)
        return n;
    const int32_t t = threshold(ctx, p, ctx->settings.activeVerifyStandard == 0);
    const int32_t *d = derivativeOf(ctx);
    // The alternating selection's first edge: the first fall beyond the
    // threshold, replaced by any stronger fall before the first rise.
    // First the first fall alone (no rise matters before it), then the
    // stronger falls up to the first rise.
    int32_t first = -1, i = slopesWithin(p, t, false) ? n : 1;
    for (; i + 1 < n; ++i) {
        const int32_t v = d[i];
        if (v < -t && v < d[i - 1] && v <= d[i + 1]) {
            first = i;
            break;
        }
    }
    if (first < 0) {
        s->count = -1;
        return -1;
    }
    for (++i; i + 1 < n; ++i) {
        const int32_t v = d[i];
        if (v < -t && v < d[i - 1] && v <= d[i + 1]) {
            if (v < d[first])
                first = i;
        } else if (v > t && v > d[i - 1] && v >= d[i + 1]) {
            break;
        }
    }
    storeFirstEdge(ctx, p, s, first, n);
    return 0;
}

int32_t poeeMe00(DecoderContext *ctx, EdgeProbe *p, FixPoint *out, int32_t *position,
                 int32_t *strength, int32_t slot) {
    int32_t r = poeeFr01(ctx, p, slot);
    if (r != 0)
        return r;
    const int32_t pos = ctx->toolbox.slots[slot].edges[0];
    *position = pos;
    *strength = p->edgeStrength[0];
    out->x = static_cast<int32_t>(p->startX + int64_t{p->stepX} * pos / 10);
    out->y = static_cast<int32_t>(p->startY + int64_t{p->stepY} * pos / 10);
    return 0;
}

int32_t poeeEs00(DecoderContext *ctx, EdgeProbe *p, int32_t *strengths, int32_t capacity,
                 int32_t slot) {
    ProbeEdgeSlot *s = slotOf(ctx, slot);
    if (s == nullptr)
        return kProbeTooLong;
    int32_t n = poeeEg02(ctx, p);
    if (n < 0)
        return n;
    const int32_t norm = p->normaliser;
    int32_t t = threshold(ctx, p, false);
    if (p->ratioNum < 15) {
        if (t < 2 * norm)
            t = 2 * norm;
    } else if (t < 7 * norm) {
        t = 7 * norm;
    }
    if (t > 32 * norm)
        t = 32 * norm;
    const int32_t *d = derivativeOf(ctx);
    int32_t idx[kSlotMaxEdges];
    int32_t count = selectEdges(d, n, t, 1, false, p, idx);
    for (int32_t e = 0; e < count && e < capacity; ++e)
        strengths[e] = (std::abs(d[idx[e]]) + norm / 2) / norm;
    if (count == 0) {
        s->count = -1;
        return -1;
    }
    storeEdges(ctx, p, s, idx, count, n);
    return s->count;
}

int32_t poeeEc00(DecoderContext *ctx, EdgeProbe *p, int32_t lineStart, int32_t lineEnd) {
    int32_t n = poeeEg02(ctx, p);
    if (n < 0)
        return n;
    ScanLineEdges &line = ctx->toolbox.scanLine;
    const int32_t norm = p->normaliser;
    const int32_t t = threshold(ctx, p, true);
    const int32_t *d = derivativeOf(ctx);
    const bool alongX = std::abs(p->stepX) >= std::abs(p->stepY);
    const int64_t start = alongX ? p->startX : p->startY;
    int32_t used = 0;
    line.position[used] = lineStart;
    line.strength[used++] = 0;
    for (int32_t i = 1; i + 1 < n && used < kScanLineEntries - 1; ++i) {
        bool isMin = d[i] < -t && d[i] < d[i - 1] && d[i] <= d[i + 1];
        bool isMax = d[i] > t && d[i] > d[i - 1] && d[i] >= d[i + 1];
        if (!isMin && !isMax)
            continue;
        int64_t tenths = sml1cm00(d, i, n);
        int32_t pixel = static_cast<int32_t>(roundPix(start + tenths * 1024 / 10));
        if (isMin) {
            line.position[used] = pixel;
            line.strength[used++] = (d[i] - norm / 2) / norm;
        } else {
            line.position[used] = -pixel;
            line.strength[used++] = (d[i] + norm / 2) / norm;
        }
    }
    line.position[used] = lineEnd;
    line.strength[used++] = 0;
    return used;
}

int32_t poeeBr00(DecoderContext *ctx, BorderRecord *border, EdgeProbe *p,
                 const BorderStart *start) {
    const int32_t normalX = p->normalX, normalY = p->normalY, ratioNum = p->ratioNum;
    border->strength[0] = border->strength[1] = 0;
    const int32_t hw = p->halfWidth;
    FixPoint pt{};
    int32_t r = poeeEg03(ctx, &pt, p, start->x, start->y, hw);
    if (r < 0) {
        border->first.x = static_cast<int32_t>(start->x + int64_t{hw} * p->normalX);
        border->first.y = static_cast<int32_t>(start->y + int64_t{hw} * p->normalY);
    } else {
        border->first = pt;
        border->strength[0] = p->edgeStrength[0];
        border->level[0] = p->edgeLevel[0];
        if (start->keepThreshold == 0)
            p->ratioNum = p->edgeStrength[0];
        if (start->reaim != 0) {
            UnitVector u{p->normalX, p->normalY};
            fxmtgt01(&u, start->x, start->y, pt.x, pt.y, 6);
            p->normalX = u.x;
            p->normalY = u.y;
        }
    }
    bool second = false;
    r = poeeEg03(ctx, &pt, p, border->first.x, border->first.y, 2 * hw);
    if (r >= 0) {
        second = true;
        border->second = pt;
        border->strength[1] = p->edgeStrength[0];
        border->level[1] = p->edgeLevel[0];
    }
    if (border->strength[0] < 1)
        return second ? -2 : -3;
    p->normalX = normalX;
    p->normalY = normalY;
    p->ratioNum = ratioNum;
    if (border->strength[1] < 1)
        return -1;
    fxmtdr00(&border->line, border->first.x, border->first.y, border->second.x, border->second.y);
    return 0;
}

int32_t poeeBr01(DecoderContext *ctx, FixLine *out, int32_t x, int32_t y, EdgeProbe *p) {
    BorderRecord b{};
    BorderStart st{x, y, 0, 0};
    if (poeeBr00(ctx, &b, p, &st) != 0)
        return -1;
    const int64_t s = int64_t{b.level[0]} + b.level[1];
    const int64_t r = ctx->toolbox.refEdgeLevel;
    bool ok = s < 2 * r ? 200 * r < 200 * s : 100 * s < 400 * r;
    if (!ok)
        return -1;
    *out = b.line;
    return 0;
}
