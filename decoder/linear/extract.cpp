// Element extraction: grey profiles become sub-sample edges and element
// widths in a probe edge slot, by the level method (extremum to extremum)
// and the derivative method (peaks of the difference profile), with the
// front ends that sample or adjust the profile first.
#include <algorithm>
#include <climits>
#include <cstring>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define KX_EXTRACT_LANES 1
#endif

#include "frame/context.h"
#include "linear/engine.h"
#include "linear/profile.h"
#include "frame/fixmath.h"

namespace {

constexpr int32_t kNoRefresh = 9999;

bool validSlot(int32_t slot) {
    return slot >= 0 && slot < kProbeSlotCount;
}

int32_t limit255(int64_t v) {
    return v > 255 ? 255 : static_cast<int32_t>(v);
}

#ifdef KX_EXTRACT_LANES
// Minimum and maximum of values[from .. to - 1] (to - from >= 8) eight at a
// time in 16-bit lanes, when every value fits 16 bits: false otherwise,
// with mn and mx unset. The saturating pack keeps each value that fits and
// turns one that does not into -32768 or 32767, so a minimum above -32768
// and a maximum below 32767 show that every value fitted and are the
// values' own (a window that holds either limit goes to the plain loop).
bool rangeInLanes(const int32_t *values, int32_t from, int32_t to, int32_t &mn, int32_t &mx) {
    __m128i lo = _mm_set1_epi16(32767), hi = _mm_set1_epi16(-32768);
    int32_t i = from;
    for (; i + 8 <= to; i += 8) {
        const __m128i w =
            _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + i + 4)));
        lo = _mm_min_epi16(lo, w);
        hi = _mm_max_epi16(hi, w);
    }
    // The last values (fewer than eight) as one more block that ends at
    // `to`: its first values are counted twice, which changes neither.
    if (i < to) {
        const __m128i w =
            _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(values + to - 8)),
                            _mm_loadu_si128(reinterpret_cast<const __m128i *>(values + to - 4)));
        lo = _mm_min_epi16(lo, w);
        hi = _mm_max_epi16(hi, w);
    }
    // The lowest and highest of the eight lanes: halves, quarters, pairs.
    lo = _mm_min_epi16(lo, _mm_unpackhi_epi64(lo, lo));
    hi = _mm_max_epi16(hi, _mm_unpackhi_epi64(hi, hi));
    lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, 0x4e));
    hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, 0x4e));
    lo = _mm_min_epi16(lo, _mm_shufflelo_epi16(lo, 0xb1));
    hi = _mm_max_epi16(hi, _mm_shufflelo_epi16(hi, 0xb1));
    const int32_t low = static_cast<int16_t>(_mm_cvtsi128_si32(lo));
    const int32_t high = static_cast<int16_t>(_mm_cvtsi128_si32(hi));
    if (low == -32768 || high == 32767)
        return false;
    mn = low;
    mx = high;
    return true;
}
#endif

// Minimum and maximum of values[from .. from + len - 1], kept inside [0, n).
void rangeOf(const int32_t *values, int32_t n, int32_t from, int32_t len, int32_t &mn,
             int32_t &mx) {
    if (from < 0)
        from = 0;
    if (from >= n)
        from = n - 1;
    int32_t to = len < 1 ? from + 1 : from + len;
    if (to > n)
        to = n;
#ifdef KX_EXTRACT_LANES
    if (to - from >= 8 && rangeInLanes(values, from, to, mn, mx))
        return;
#endif
    int32_t lo = values[from], hi = values[from];
    for (int32_t i = from + 1; i < to; ++i) {
        lo = std::min(lo, values[i]);
        hi = std::max(hi, values[i]);
    }
    mn = lo;
    mx = hi;
}

// Steps 3 and 4 of the extraction: the levels of the threshold window, the
// contrast test and the first-line comparison. 1 go on, -2 too little
// contrast, 0 a later line unlike the first.
int32_t checkLevels(DecoderContext *ctx, ProbeEdgeSlot &slot, const int32_t *s, int32_t n,
                    int32_t firstLine, int32_t &mn, int32_t &mx) {
    const int32_t first = ctx->linear.profile.first;
    rangeOf(s, n, first, slot.thresholdWindow, mn, mx);
    if (mx - mn < ctx->linear.minProfileContrast)
        return -2;
    if (firstLine != 0) {
        slot.minModulation = 10;
        slot.levelMin = mn;
        slot.levelMax = mx;
        return 1;
    }
    const int64_t P = slot.levelMax, Q = slot.levelMin, R = static_cast<int64_t>(mx) - mn;
    const bool narrow = R * 10 < (P - Q) * 3;
    if ((static_cast<int64_t>(mn) * 90 < Q * 100 && narrow) ||
        (static_cast<int64_t>(mx) * 100 > P * 90 && narrow) ||
        static_cast<int64_t>(mn) * 10 > (P + Q) * 6 || mn > P)
        return 0;
    return 1;
}

} // namespace

bool linear_profileDerivative(DecoderContext *ctx, const int32_t *s, int32_t n, int32_t span) {
    int32_t *d = ctx->linear.profile.derivative;
    ctx->linear.profile.derivativeRef = d;
    // Samples 0..n-1 (within the buffer) end up 0 where no slope is taken:
    // only the two ends are cleared, the slopes overwrite the middle.
    const int32_t limit = std::min<int32_t>(n, kProfileSamples);
    if (n - span <= span) {
        for (int32_t i = 0; i < limit; ++i)
            d[i] = 0;
        return false;
    }
    for (int32_t i = 0; i < std::min<int32_t>(span, limit); ++i)
        d[i] = 0;
    for (int32_t i = std::max<int32_t>(n - span, 0); i < limit; ++i)
        d[i] = 0;
    if (span == 2) {
        for (int32_t i = span; i < n - span; ++i)
            d[i] = s[i + 1] - s[i - 1] + (s[i + 2] - s[i - 2]);
    } else {
        for (int32_t i = span; i < n - span; ++i)
            d[i] = s[i + 1] - s[i - 1];
    }
    return true;
}

namespace {

bool computeDerivative(DecoderContext *ctx, const int32_t *s, int32_t n, int32_t span) {
    return linear_profileDerivative(ctx, s, n, span);
}

// sml1cm00 at a sample with a neighbour on each side (1 <= i < n - 1), as
// every peak of derivativePeaks has: the same position, taken inline
// without the tests of the buffer's ends.
inline int32_t interiorPeak(const int32_t *values, int32_t i, int32_t n) {
    const int32_t here = values[i], next = values[i + 1];
    if (next == here) {
        int32_t len = 2;
        while (i + len < n && values[i + len] == here)
            ++len;
        return 10 * i + 5 * (len - 1);
    }
    const int32_t prev = values[i - 1];
    const int32_t den = 2 * here - prev - next;
    if (den == 0)
        return 10 * i;
    return 10 * i + 5 * (next - prev) / den;
}

struct PeakThresholds {
    int32_t lo;
    int32_t hi;
    bool follow;     // take the thresholds again window after window
    int32_t divisor; // for the windows that follow
    int32_t winEnd;
    int32_t window;
};

// Peaks of the derivative into the slot: alternating edges, the first a
// falling one, each run of like peaks keeping its strongest. The number of
// edges, or -3 at 512 edges.
int32_t derivativePeaks(DecoderContext *ctx, ProbeEdgeSlot &out, int32_t n, int32_t span,
                        PeakThresholds th) {
    const int32_t *d = ctx->linear.profile.derivative;
    int64_t v = INT64_MAX; // the start counts as a rising peak of unlimited height
    int32_t edges = 0;
    // The next sample at which the thresholds may be taken again: once a
    // window no longer fits before the end, none does later.
    int32_t nextWindow = th.follow ? th.winEnd : INT32_MAX;
    const int32_t end = n - span;
    int32_t i = span;
    while (i < end) {
        if (i >= nextWindow) {
            if (i + th.window < end) {
                int32_t mn, mx;
                rangeOf(d, n, th.winEnd, th.window, mn, mx);
                th.lo = mn / th.divisor;
                th.hi = mx / th.divisor;
                th.winEnd += th.window;
                nextWindow = th.winEnd;
            } else {
                nextWindow = INT32_MAX;
            }
        }
        // The samples up to the next window's start (at least this one) take
        // the same thresholds.
        const int32_t stop = nextWindow <= i ? i + 1 : (nextWindow < end ? nextWindow : end);
        for (; i < stop; ++i) {
            const int32_t di = d[i];
            // Most samples lie between the thresholds: neither a rise nor a fall.
            if (di <= th.hi && di >= th.lo)
                continue;
            const bool rising = di > th.hi && di > d[i - 1] && di >= d[i + 1];
            const bool falling = di < th.lo && di < d[i - 1] && di <= d[i + 1];
            bool record = false, replace = false;
            if (falling) {
                record = v > 0;
                replace = v < 0 && di < v;
            } else if (rising) {
                record = v < 0;
                replace = v > 0 && di > v;
            }
            if (record) {
                out.edges[edges] = interiorPeak(d, i, n);
                v = di;
                if (++edges >= kSlotMaxEdges)
                    return -3;
            } else if (replace) {
                out.edges[edges - 1] = interiorPeak(d, i, n);
                v = di;
            }
        }
    }
    return edges;
}

// Widths (and optionally the centre grey levels) of a derivative edge list.
int32_t finishDerivative(DecoderContext *ctx, ProbeEdgeSlot &out, const int32_t *s, int32_t n,
                         int32_t edges, bool oddAdjust, bool centreGrey) {
    int32_t count = edges - 1;
    if (oddAdjust && ctx->linear.locatorId != LinPdf417 && count >= 0 && (count & 1) == 0)
        --count;
    if (count < -1)
        count = -1;
    // The widths in a loop of their own, which the compiler takes four at
    // a time; the centre grey levels each read a sample of their own.
    const int32_t *edgesIn = out.edges;
    int32_t *widths = out.widths;
    for (int32_t j = 0; j < count; ++j)
        widths[j] = edgesIn[j + 1] - edgesIn[j];
    if (centreGrey) {
        uint8_t *grey = ctx->linear.profile.elementCentreGrey;
        int32_t j = 0;
#ifdef KX_EXTRACT_LANES
        // Four elements a step while their doubled centres e0 + e1 + 10 lie
        // in 0 .. 65535: each is then a 16-bit lane, and its twentieth is
        // (x * 52429) >> 20 (52429 * 20 = 2^20 + 4, so the product's excess
        // stays below one twentieth for x below 2^18), the truncated
        // quotient. The quotient is not negative; above n - 1 it is held
        // there. The grey levels are held to 0 .. 255 by the saturating
        // packs (through 16 bits, which keep the sign and the excess).
        if (count >= 4 && n <= 32768) {
            const __m128i ten = _mm_set1_epi32(10),
                          last = _mm_set1_epi16(static_cast<short>(n - 1));
            const __m128i magic = _mm_set1_epi16(static_cast<short>(52429));
            const __m128i bias = _mm_set1_epi32(32768), biasW = _mm_set1_epi16(-32768);
            const __m128i top = _mm_set1_epi32(65535);
            for (; j + 4 <= count; j += 4) {
                const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(edgesIn + j));
                const __m128i b =
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(edgesIn + j + 1));
                const __m128i x = _mm_add_epi32(_mm_add_epi32(a, b), ten);
                const __m128i outside =
                    _mm_or_si128(_mm_cmpgt_epi32(_mm_setzero_si128(), x), _mm_cmpgt_epi32(x, top));
                if (_mm_movemask_epi8(outside) != 0)
                    break;
                // x - 32768 fits a signed 16-bit lane: packed exactly, and
                // turned back into x as an unsigned one.
                const __m128i shifted = _mm_sub_epi32(x, bias);
                const __m128i packed = _mm_packs_epi32(shifted, shifted);
                const __m128i words = _mm_xor_si128(packed, biasW);
                __m128i q = _mm_srli_epi16(_mm_mulhi_epu16(words, magic), 4);
                // q <= 3276 here, so a signed 16-bit minimum holds it to n - 1.
                q = _mm_min_epi16(q, last);
                const int32_t q0 = _mm_extract_epi16(q, 0), q1 = _mm_extract_epi16(q, 1);
                const int32_t q2 = _mm_extract_epi16(q, 2), q3 = _mm_extract_epi16(q, 3);
                const __m128i g = _mm_setr_epi32(s[q0], s[q1], s[q2], s[q3]);
                const __m128i g16 = _mm_packs_epi32(g, g);
                const int32_t bytes = _mm_cvtsi128_si32(_mm_packus_epi16(g16, g16));
                std::memcpy(grey + j, &bytes, 4);
            }
        }
#endif
        for (; j < count; ++j) {
            int32_t at = (edgesIn[j] + edgesIn[j + 1] + 10) / 20;
            if (at < 0)
                at = 0;
            if (at > n - 1)
                at = n - 1;
            const int32_t g = s[at];
            grey[j] = static_cast<uint8_t>(g < 0 ? 0 : (g > 255 ? 255 : g));
        }
    }
    out.count = count;
    return count;
}

// Bar test of the level method with the extremum tolerance t.
inline bool barTolerant(const int32_t *s, int32_t n, int32_t k, int32_t t) {
    if (t <= 0)
        return true;
    const bool left = (k >= 1 && s[k] < s[k - 1] - t) || (k >= 2 && s[k - 2] >= s[k]);
    const bool right = k + 2 >= n || s[k] < s[k + 1] - t || s[k + 2] >= s[k];
    return left && right;
}
inline bool spaceTolerant(const int32_t *s, int32_t n, int32_t p, int32_t t) {
    if (t <= 0)
        return true;
    const bool left = (p >= 1 && s[p] > s[p - 1] + t) || (p >= 2 && s[p - 2] <= s[p]);
    const bool right = p + 2 >= n || s[p] > s[p + 1] + t || s[p + 2] <= s[p];
    return left && right;
}

// Position (tenths) where the profile crosses the doubled level L between
// samples j and j + 1.
int32_t wideCrossing(const int32_t *s, int32_t j, int32_t L) {
    const int64_t num = 10 * (2 * static_cast<int64_t>(s[j + 1]) - L);
    const int64_t den = 2 * static_cast<int64_t>(s[j]) - 2 * static_cast<int64_t>(s[j + 1]);
    return clamp32(10 * (static_cast<int64_t>(j) + 1) + num / den);
}

// Position (tenths) where the profile crosses the doubled level L between
// samples j and j + 1: for grey levels and sample indices (each of a, b and
// L in [-2^24, 2^24), tested at once on their offset bits, and j under
// 2^24) every term fits in 32 bits. The fraction 10 (2b - L) / (2a - 2b)
// is taken as 5 (2b - L) / (a - b): the same quotient, truncated alike.
inline int32_t levelCrossing(const int32_t *s, int32_t j, int32_t L) {
    constexpr uint32_t kSmall = 1u << 24;
    const int32_t a = s[j], b = s[j + 1];
    const uint32_t offsets = (static_cast<uint32_t>(a) + kSmall) |
                             (static_cast<uint32_t>(b) + kSmall) |
                             (static_cast<uint32_t>(L) + kSmall);
    if (offsets < 2 * kSmall && static_cast<uint32_t>(j) < kSmall)
        return 10 * (j + 1) + 5 * (2 * b - L) / (a - b);
    return wideCrossing(s, j, L);
}
} // namespace

int32_t linear_levelCrossing(const int32_t *s, int32_t j, int32_t L) {
    return levelCrossing(s, j, L);
}

void linear_profileRange(const int32_t *values, int32_t n, int32_t from, int32_t len, int32_t *mn,
                         int32_t *mx) {
    rangeOf(values, n, from, len, *mn, *mx);
}

namespace {

// The first j in [from, to) where the profile rises through the doubled
// level L (2 s[j] < L <= 2 s[j + 1]), or -1. From a sample below the level
// to one at or above it (the level method's rises nearly always run so),
// the first sample at or above the level ends that first rise: each sample
// is compared once.
inline int32_t firstRise(const int32_t *s, int32_t from, int32_t to, int32_t L) {
    if (from < to && 2 * s[from] < L && L <= 2 * s[to]) {
        int32_t i = from + 1;
        while (2 * s[i] < L)
            ++i;
        return i - 1;
    }
    for (int32_t j = from; j < to; ++j) {
        if (2 * s[j] < L && L <= 2 * s[j + 1])
            return j;
    }
    return -1;
}

// The crossing of levelCrossing; `Grey` when every sample is a grey level,
// so that its terms are known to fit 32 bits without testing them.
template <bool Grey> inline int32_t crossing(const int32_t *s, int32_t j, int32_t L) {
    if (Grey)
        return 10 * (j + 1) + 5 * (2 * s[j + 1] - L) / (s[j] - s[j + 1]);
    return levelCrossing(s, j, L);
}

// True when every sample is a grey level (0 .. 255): all their bits
// together then hold nothing above the lowest eight. The contrast modes
// below then scale them in 32 bits, in the same values the 64-bit forms give
// any sample.
bool greyLevelsOnly(const int32_t *s, int32_t n) {
    uint32_t bits = 0;
    for (int32_t i = 0; i < n; ++i)
        bits |= static_cast<uint32_t>(s[i]);
    return bits <= 255u;
}

// The running sums of samples 0 .. e - 1 into sums (sums[i] of the first
// i samples) when they are all grey levels: true then, false (and the sums
// left unset or partly set) otherwise. On x86-64 the grey test and the sums
// are one pass, four samples a step: each block's sums are its own prefix
// sums (two shifted additions) plus the total so far, the same unsigned
// values the scalar chain of additions gives.
bool greyRunningSums(const int32_t *s, int32_t e, uint32_t *sums) {
    sums[0] = 0;
#ifdef KX_EXTRACT_LANES
    __m128i bits = _mm_setzero_si128(), total = _mm_setzero_si128();
    int32_t i = 0;
    for (; i + 4 <= e; i += 4) {
        __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i));
        bits = _mm_or_si128(bits, x);
        x = _mm_add_epi32(x, _mm_slli_si128(x, 4));
        x = _mm_add_epi32(x, _mm_slli_si128(x, 8));
        x = _mm_add_epi32(x, total);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + i + 1), x);
        total = _mm_shuffle_epi32(x, 0xff);
    }
    bits = _mm_or_si128(bits, _mm_unpackhi_epi64(bits, bits));
    bits = _mm_or_si128(bits, _mm_shuffle_epi32(bits, 1));
    uint32_t high = static_cast<uint32_t>(_mm_cvtsi128_si32(bits));
    uint32_t sum = static_cast<uint32_t>(_mm_cvtsi128_si32(total));
    for (; i < e; ++i) {
        high |= static_cast<uint32_t>(s[i]);
        sums[i + 1] = sum += static_cast<uint32_t>(s[i]);
    }
    return high <= 255u;
#else
    if (!greyLevelsOnly(s, e))
        return false;
    uint32_t total = 0;
    int32_t i = 0;
    for (; i + 4 <= e; i += 4) {
        sums[i + 1] = total += static_cast<uint32_t>(s[i]);
        sums[i + 2] = total += static_cast<uint32_t>(s[i + 1]);
        sums[i + 3] = total += static_cast<uint32_t>(s[i + 2]);
        sums[i + 4] = total += static_cast<uint32_t>(s[i + 3]);
    }
    for (; i < e; ++i)
        sums[i + 1] = total += static_cast<uint32_t>(s[i]);
    return true;
#endif
}

// The scans of the level walk: the first sample from i on, before e, that
// lies past the level where the profile turns, or i (or e) when none
// does. The level is tested first: most samples of a scan fail it, and
// then cost one comparison.
// A bar's low point: s[i] < level and s[i] <= s[i + 1].
inline int32_t scanLow(const int32_t *s, int32_t i, int32_t e, int32_t level) {
    for (; i < e; ++i)
        if (s[i] < level && s[i] <= s[i + 1])
            break;
    return i;
}
// A bar's end: s[i] < level and s[i] < s[i + 1].
inline int32_t scanBarEnd(const int32_t *s, int32_t i, int32_t e, int32_t level) {
    for (; i < e; ++i)
        if (s[i] < level && s[i] < s[i + 1])
            break;
    return i;
}
// A space's high point: s[i] > level and s[i + 1] <= s[i].
inline int32_t scanHigh(const int32_t *s, int32_t i, int32_t e, int32_t level) {
    for (; i < e; ++i)
        if (s[i] > level && s[i + 1] <= s[i])
            break;
    return i;
}
// A space's end: s[i] > level and s[i + 1] < s[i].
inline int32_t scanSpaceEnd(const int32_t *s, int32_t i, int32_t e, int32_t level) {
    for (; i < e; ++i)
        if (s[i] > level && s[i + 1] < s[i])
            break;
    return i;
}

// The level method's walk from the starting sample o: bar low point,
// falling edge, bar end, threshold refresh, space high point, rising edge
// and the next start, element by element. `Tolerant` when the extremum
// tolerance t is above zero: the tolerance tests are then taken, the choice
// made once per profile. `Grey` when every sample and both levels are grey
// levels and there is no edge limit: the areas then come from the running
// sums and fit 32 bits with the crossings, and the edge limit is never met.
// The samples are only read here (through one pointer, so the edges and
// widths written into the slot do not make them be read again; the slot's
// arrays are reached from the slot itself, one register for both), and the
// slot's bar level and smallest modulation are kept in locals and stored
// once.
template <bool Tolerant, bool Grey>
int32_t levelWalk(LinearState &lin, ProbeEdgeSlot &slot, const int32_t *__restrict s, int32_t n,
                  int32_t o, const uint32_t *sums, bool limited, int32_t limit, int32_t firstLine,
                  int32_t mn, int32_t mx, int32_t t) {
    const int32_t loc = lin.locatorId;
    const int32_t W = lin.moduleEstimate;
    const int32_t window = slot.thresholdWindow;
    const int32_t period = slot.charPeriod;
    const int32_t e = n - 1;
    // The edge count (less one) at which the thresholds are taken again;
    // without a locator never (the count less one is at least 0 there).
    int64_t c = period;
    if (loc == LinInterleaved2of5)
        c += 4;
    else if (loc == LinUpcEan || loc == LinUpcE)
        c += 2;
    if (loc == -1)
        c = -1;
    int32_t refMax = mx, curMin = mn, prevWinMin = mn;
    int32_t B = (3 * refMax + curMin) / 4;
    int32_t S = (3 * curMin + refMax) / 4;
    const int32_t m = (W + 10) / 20;
    int32_t barMax = 0;
    int32_t minMod = slot.minModulation;
    int32_t edges = 0;
    int32_t prevB = 0, prevSpaceHigh = 0;
    // The smallest modulation is taken on a first line only, at elements
    // two samples apart: a bar's low point lies at least two samples past
    // the previous bar's end and a space's high point two past its start,
    // so a gap of -1 is never met and leaves it out on other lines.
    const int32_t modGap = firstLine != 0 ? 2 : -1;
    int32_t result = 0;
    while (o + 1 < e) {
        // Bar low point.
        int32_t k = o + 1;
        {
            const int32_t below = s[o] < B ? s[o] : B;
            for (;; ++k) {
                k = scanLow(s, k, e, below);
                if (!Tolerant || k >= e || barTolerant(s, n, k, t))
                    break;
            }
        }
        if (k >= e)
            break;
        if (s[k] > barMax)
            barMax = s[k];
        // Falling edge between o and k: s[k] lies below s[o] (below both s[o]
        // and B), so the profile falls through the level from o, and the
        // first sample under the level ends that first fall (at k at the
        // latest): each sample is compared once.
        {
            const int32_t L = s[o] + s[k];
            int32_t under = o + 1;
            while (2 * s[under] >= L)
                ++under;
            const int32_t j = under - 1;
            {
                slot.edges[edges] = crossing<Grey>(s, j, L);
                if (++edges >= kSlotMaxEdges) {
                    result = -3;
                    break;
                }
                if (edges >= 3) {
                    if (Grey) {
                        const int32_t area = static_cast<int32_t>(sums[k + 1] - sums[prevB]) -
                                             curMin * (k - prevB + 1);
                        slot.widths[edges - 2] = area < 1 ? 1 : area;
                    } else if (!limited) {
                        int64_t area = 0;
                        for (int32_t i = prevB; i <= k; ++i)
                            area += s[i] - curMin;
                        slot.widths[edges - 2] = area < 1 ? 1 : clamp32(area);
                    }
                    if (k == prevB + modGap) {
                        const int32_t a = s[prevB + 1] - s[prevB], b = s[prevB + 1] - s[k];
                        const int32_t mod = a > b ? a : b;
                        if (mod < minMod)
                            minMod = mod;
                    }
                }
            }
        }
        if (!Grey && edges >= limit) {
            lin.edgeLimitReached = 1;
            break;
        }
        // Bar end.
        int32_t b = k > prevSpaceHigh + m ? k : prevSpaceHigh + m;
        for (;; ++b) {
            b = scanBarEnd(s, b, e, B);
            if (!Tolerant || b >= e || barTolerant(s, n, b, t))
                break;
        }
        if (b >= e)
            break;
        if (s[b] > barMax)
            barMax = s[b];
        // Threshold refresh once per character period.
        if (edges - 1 == c) {
            c += period;
            if (static_cast<int64_t>(b) + 1 + window < n) {
                int32_t wmn, wmx;
                rangeOf(s, n, b + 1, window, wmn, wmx);
                refMax = wmx;
                curMin = wmn < prevWinMin ? wmn : prevWinMin;
                prevWinMin = wmn;
                B = (3 * refMax + curMin) / 4;
                S = (3 * curMin + refMax) / 4;
            }
        }
        // Space high point.
        int32_t p = b + 1;
        for (;; ++p) {
            p = scanHigh(s, p, e, S);
            if (!Tolerant || p >= e || spaceTolerant(s, n, p, t))
                break;
        }
        if (p >= e)
            break;
        // Rising edge between b and p (p lies past b): when s[p] lies above
        // s[b] the profile rises through the level from b, and the first
        // sample at or over the level ends that first rise.
        {
            const int32_t L = s[b] + s[p];
            int32_t j;
            if (s[b] < s[p]) {
                int32_t over = b + 1;
                while (2 * s[over] < L)
                    ++over;
                j = over - 1;
            } else {
                j = firstRise(s, b, p, L);
            }
            if (j >= 0) {
                slot.edges[edges] = crossing<Grey>(s, j, L);
                if (++edges >= kSlotMaxEdges) {
                    result = -3;
                    break;
                }
                // This step's falling edge came first: the space always
                // has its two edges.
                if (Grey) {
                    const int32_t area =
                        refMax * (p - o + 1) - static_cast<int32_t>(sums[p + 1] - sums[o]);
                    slot.widths[edges - 2] = area < 1 ? 1 : area;
                } else if (!limited) {
                    int64_t area = 0;
                    for (int32_t i = o; i <= p; ++i)
                        area += refMax - s[i];
                    slot.widths[edges - 2] = area < 1 ? 1 : clamp32(area);
                }
                if (p == o + modGap) {
                    const int32_t a = s[o] - s[o + 1], bb = s[p] - s[o + 1];
                    const int32_t mod = a > bb ? a : bb;
                    if (mod < minMod)
                        minMod = mod;
                }
            }
        }
        if (!Grey && edges >= limit) {
            lin.edgeLimitReached = 1;
            break;
        }
        prevSpaceHigh = p;
        prevB = b;
        // Next start.
        int32_t q = p > k + m ? p : k + m;
        for (;; ++q) {
            q = scanSpaceEnd(s, q, e, S);
            if (!Tolerant || q >= e || spaceTolerant(s, n, q, t))
                break;
        }
        o = q < e ? q : e;
    }
    slot.barLevelMax = barMax;
    slot.minModulation = minMod;
    if (result != 0)
        return result;
    slot.count = edges - 1;
    return edges - 1;
}

int32_t levelMethod(DecoderContext *ctx, ProbeEdgeSlot &slot, int32_t *s, int32_t n,
                    int32_t firstLine, int32_t mn, int32_t mx, int32_t t) {
    LinearState &lin = ctx->linear;
    const int32_t loc = lin.locatorId;
    const int32_t first = lin.profile.first;
    const int32_t e = n - 1;
    // An edge limit below what the profile could ever reach.
    const bool limited = lin.edgeLimit > 0 && n < kSlotMaxEdges;
    const int32_t limit = limited ? lin.edgeLimit : kSlotMaxEdges + 1;
    const int32_t saved = s[e];
    s[e] = s[n - 2];

    // Starting sample.
    int32_t o = 0;
    if (loc == LinPdf417 || loc == 24) {
        const int32_t mid = (mn + mx) / 2;
        o = n - 1;
        for (int32_t k = 1; k < n; ++k) {
            if (s[k - 1] >= mid && mid > s[k]) {
                o = k - 1;
                break;
            }
        }
    } else {
        const int32_t T = (mn + 4 * mx) / 5;
        bool chosen = false;
        if (s[0] >= T) {
            int32_t r = 0;
            while (r < n && s[r] >= T)
                ++r;
            if (r <= first + 2) {
                o = r - 1;
                chosen = true;
            }
        }
        if (!chosen) {
            int32_t best = 0;
            o = 0;
            for (int32_t k = first - 2 < 0 ? 0 : first - 2; k <= first + 2 && k < e; ++k) {
                const int32_t fall = s[k] - s[k + 1];
                if (fall > 0 && fall >= best) {
                    best = fall;
                    o = k;
                }
            }
        }
    }

    // The ink and light areas of whole lines from running sums of the
    // samples (sums[i], samples 0 .. i - 1): each sample is added once, not
    // once for every area that covers it. Grey levels only, so that a
    // difference of sums fits 32 bits; other profiles add up each area.
    // The grey test and the sums are taken together (greyRunningSums).
    uint32_t sums[kProfileSamples + 1];
    const bool grey = !limited && greyRunningSums(s, e, sums);
    int32_t result;
    if (grey && (static_cast<uint32_t>(mn) | static_cast<uint32_t>(mx)) <= 255u)
        result = t > 0 ? levelWalk<true, true>(lin, slot, s, n, o, sums, limited, limit, firstLine,
                                               mn, mx, t)
                       : levelWalk<false, true>(lin, slot, s, n, o, sums, limited, limit, firstLine,
                                                mn, mx, t);
    else
        result = t > 0 ? levelWalk<true, false>(lin, slot, s, n, o, sums, limited, limit, firstLine,
                                                mn, mx, t)
                       : levelWalk<false, false>(lin, slot, s, n, o, sums, limited, limit,
                                                 firstLine, mn, mx, t);
    s[e] = saved;
    return result;
}

void applyContrastMode(DecoderContext *ctx, int32_t mode) {
    int32_t *s = ctx->linear.profile.samples;
    const int32_t n = ctx->linear.profile.count;
    if (mode < 2 || mode > 4)
        return;
    // One loop per mode: the mode is chosen once, not at every sample.
    if (greyLevelsOnly(s, n)) {
        switch (mode) {
        case 2: {
            int32_t i = 0;
#ifdef KX_EXTRACT_LANES
            // Eight grey levels a step in 16-bit lanes (packed exactly):
            // (5 g) >> 2 is g + (g >> 2) for g >= 0, at most 318, held to
            // 255 and widened back with zeros.
            const __m128i top = _mm_set1_epi16(255), zero = _mm_setzero_si128();
            for (; i + 8 <= n; i += 8) {
                const __m128i w =
                    _mm_packs_epi32(_mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i)),
                                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(s + i + 4)));
                const __m128i v = _mm_min_epi16(_mm_add_epi16(w, _mm_srai_epi16(w, 2)), top);
                _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i), _mm_unpacklo_epi16(v, zero));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(s + i + 4),
                                 _mm_unpackhi_epi16(v, zero));
            }
#endif
            for (; i < n; ++i) {
                const int32_t v = (s[i] * 5) >> 2;
                s[i] = v < 255 ? v : 255;
            }
            break;
        }
        case 3:
            for (int32_t i = 0; i < n; ++i) {
                const int32_t dark = ((255 - s[i]) * 13) >> 3;
                s[i] = 255 - (dark < 255 ? dark : 255);
            }
            break;
        default:
            for (int32_t i = 0; i < n; ++i) {
                const int32_t v = (s[i] * 10923) >> 13;
                s[i] = v < 255 ? v : 255;
            }
            break;
        }
        return;
    }
    switch (mode) {
    case 2:
        for (int32_t i = 0; i < n; ++i)
            s[i] = limit255(int64_t{s[i]} * 5 / 4);
        break;
    case 3:
        for (int32_t i = 0; i < n; ++i) {
            const int64_t dark = (255 - int64_t{s[i]}) * 13 / 8;
            s[i] = static_cast<int32_t>(255 - (dark > 255 ? 255 : dark));
        }
        break;
    default:
        for (int32_t i = 0; i < n; ++i)
            s[i] = limit255((int64_t{s[i]} * 10923) >> 13);
        break;
    }
}

// Window rule of the two table front ends.
void frontEndWindow(DecoderContext *ctx, ProbeEdgeSlot &slot) {
    const LinearState &lin = ctx->linear;
    const int32_t W = lin.moduleEstimate, s = lin.locatorId;
    const int32_t span = lin.profile.count - lin.profile.first;
    slot.thresholdWindow = span;
    slot.charPeriod = kNoRefresh;
    if (W < 1 || s < 0 || s >= kLinearSymbologies)
        return;
    const int64_t modules = static_cast<int64_t>(W) * linearWindowModules[s];
    if (modules >= 10 * static_cast<int64_t>(span))
        return;
    if (s == LinCode39)
        slot.thresholdWindow = clamp32(13 * static_cast<int64_t>(W) / 10);
    else if (s == LinInterleaved2of5)
        slot.thresholdWindow = 5 * span / 8;
    else
        slot.thresholdWindow = clamp32(modules / 10);
}

// Samples (contrast mode 1) or adjusts the current profile for the table
// front ends: false when sampling gave no samples.
bool frontEndProfile(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                     int32_t mode, bool allowTimesThreeHalves) {
    int32_t *s = ctx->linear.profile.samples;
    if (mode == 1)
        return sml1sa02(ctx, x0, y0, x1, y1, 1) > 0;
    const int32_t n = ctx->linear.profile.count;
    const bool twice = mode == 2, threeHalves = mode == 4 && allowTimesThreeHalves;
    if ((twice || threeHalves) && greyLevelsOnly(s, n)) {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t v = twice ? 2 * s[i] : (3 * s[i]) >> 1;
            s[i] = v < 255 ? v : 255;
        }
    } else if (twice) {
        for (int32_t i = 0; i < n; ++i)
            s[i] = limit255(static_cast<int64_t>(s[i]) * 2);
    } else if (threeHalves) {
        for (int32_t i = 0; i < n; ++i)
            s[i] = limit255(static_cast<int64_t>(s[i]) * 3 / 2);
    }
    return true;
}

} // namespace

int32_t extractElements(DecoderContext *ctx, int32_t slotNo, int32_t *samples, int32_t n,
                        int32_t divisorMode, int32_t firstLine, int32_t derivative) {
    if (!validSlot(slotNo) || samples == nullptr)
        return -1;
    if (n > kProfileSamples)
        n = kProfileSamples;
    LinearState &lin = ctx->linear;
    ToolboxState &tb = ctx->toolbox;
    ProbeEdgeSlot &slot = tb.slots[slotNo];
    if (slotNo == 0) {
        tb.slots[0].count = -1;
        tb.slots[1].count = -1;
    }
    if (n < 1)
        return -1;
    if (lin.profile.first < 0)
        lin.profile.first = 0;
    const int32_t W = lin.moduleEstimate;
    const int32_t t =
        (lin.samplingStep == 1 && W > 24 && (tb.workImageFlags & 0x2000u) == 0) ? 2 : 0;
    int32_t mn = 0, mx = 0;
    const int32_t lv = checkLevels(ctx, slot, samples, n, firstLine, mn, mx);
    if (lv != 1)
        return lv;
    if (derivative != 0) {
        tb.slots[1].count = 0;
        if (W >= 20 && slotNo == 0) {
            const int32_t span = W < 40 ? 1 : 2;
            const int32_t divisor = (divisorMode == 2 || W >= 40) ? 4 : 7;
            ProbeEdgeSlot &d = tb.slots[1];
            if (computeDerivative(ctx, samples, n, span)) {
                PeakThresholds th{};
                const int32_t first = lin.profile.first;
                int32_t window = slot.thresholdWindow;
                if (window < 1)
                    window = 1;
                int32_t dmn, dmx;
                rangeOf(lin.profile.derivative, n, first, window, dmn, dmx);
                th.lo = dmn / divisor;
                th.hi = dmx / divisor;
                th.follow = true;
                th.divisor = divisor;
                th.winEnd = first + window;
                th.window = window;
                const int32_t edges = derivativePeaks(ctx, d, n, span, th);
                if (edges == -3)
                    return -3;
                finishDerivative(ctx, d, samples, n, edges, true, true);
            } else {
                d.count = -1;
            }
        }
    }
    if (derivative == 2 && slotNo == 0)
        return tb.slots[1].count;
    if (n < 3) {
        slot.count = -1;
        return -1;
    }
    return levelMethod(ctx, slot, samples, n, firstLine, mn, mx, t);
}

int32_t sml1sa00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t contrastMode, int32_t firstSample, int32_t slotNo, int32_t firstLine) {
    if (!validSlot(slotNo))
        return -1;
    if (!frontEndProfile(ctx, x0, y0, x1, y1, contrastMode, true))
        return -1;
    LinearState &lin = ctx->linear;
    lin.profile.first = firstSample;
    frontEndWindow(ctx, ctx->toolbox.slots[slotNo]);
    return extractElements(ctx, slotNo, lin.profile.samples, lin.profile.count, 0, firstLine, 0);
}

int32_t sml1sa01(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t contrastMode, int32_t firstSample, int32_t slotNo, int32_t firstLine) {
    if (!validSlot(slotNo))
        return -1;
    if (!frontEndProfile(ctx, x0, y0, x1, y1, contrastMode, false))
        return -1;
    LinearState &lin = ctx->linear;
    ToolboxState &tb = ctx->toolbox;
    ProbeEdgeSlot &slot = tb.slots[slotNo];
    lin.profile.first = firstSample < 0 ? 0 : firstSample;
    frontEndWindow(ctx, slot);
    if (slotNo == 0) {
        tb.slots[0].count = -1;
        tb.slots[1].count = -1;
    }
    int32_t *s = lin.profile.samples;
    const int32_t n = lin.profile.count;
    if (n < 1)
        return -1;
    int32_t mn = 0, mx = 0;
    const int32_t lv = checkLevels(ctx, slot, s, n, firstLine, mn, mx);
    if (lv != 1)
        return lv;
    const int32_t W = lin.moduleEstimate;
    const int32_t span = W < 40 ? 1 : 2;
    if (!computeDerivative(ctx, s, n, span))
        return -1;
    PeakThresholds th{};
    int32_t window = slot.thresholdWindow < 1 ? 1 : slot.thresholdWindow;
    int32_t dmn, dmx;
    rangeOf(lin.profile.derivative, n, lin.profile.first, window, dmn, dmx);
    th.lo = dmn / 3;
    th.hi = dmx / 3;
    th.follow = true;
    th.divisor = 3;
    th.winEnd = lin.profile.first + window;
    th.window = window;
    const int32_t edges = derivativePeaks(ctx, slot, n, span, th);
    if (edges == -3)
        return -3;
    return finishDerivative(ctx, slot, s, n, edges, true, false);
}

namespace {

// The engine's sampler with the final extraction's `derivative` word (see
// extractElements).
int32_t sampleAndExtract(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                         int32_t charsPerWindow, int32_t contrastMode, int32_t useCharWidth,
                         int32_t firstLine, int32_t derivative) {
    LinearState &lin = ctx->linear;
    ToolboxState &tb = ctx->toolbox;
    if (contrastMode == 1) {
        if (sml1sa02(ctx, x0, y0, x1, y1, 1) < 1)
            return -1;
    } else {
        applyContrastMode(ctx, contrastMode);
    }
    int32_t *samples = lin.profile.samples;
    const int32_t n = lin.profile.count;
    if (lin.profile.first < 0)
        lin.profile.first = 0;
    const int32_t first = lin.profile.first;
    const int32_t s = lin.locatorId;
    const int32_t W = lin.moduleEstimate;
    ProbeEdgeSlot &slot0 = tb.slots[0];
    if (s == 18) {
        lin.startPatternWidth = 0;
        lin.firstCharWidth = clamp32(15 * static_cast<int64_t>(W));
        slot0.charPeriod = 8;
    } else if (s == LinPdf417) {
        lin.startPatternWidth = 0;
        lin.firstCharWidth = lin.charWidthEstimate;
        slot0.charPeriod = 8;
    } else if (s >= 0 && s < kLinearSymbologies) {
        lin.firstCharWidth = useCharWidth != 0 ? lin.charWidthEstimate : 0;
        const int32_t w = W > lin.farModuleEstimate ? W : lin.farModuleEstimate;
        int64_t end = first + (static_cast<int64_t>(w) * linearWindowModules[s] / 10) * 3 / 2;
        if (end > n)
            end = n;
        slot0.thresholdWindow = static_cast<int32_t>(end) - first;
        slot0.charPeriod = kNoRefresh;
        extractElements(ctx, 0, samples, static_cast<int32_t>(end), 1, 1, 1);
        const int32_t need = linearStartElements[s] + linearCharElements[s];
        for (int32_t k = 0; k < 2; ++k)
            if (tb.slots[k].count > 0 && tb.slots[k].count < need)
                tb.slots[k].count = 0;
        const int32_t r = cd1css00(ctx, useCharWidth);
        slot0.charPeriod = linearCharElements[s];
        if (r == 0 && s == LinCodabar)
            return -4;
    } else {
        slot0.charPeriod = kNoRefresh;
    }
    const int32_t k = (s == LinPdf417 || (s >= 0 && s <= 2)) ? 1 : charsPerWindow;
    int64_t window = static_cast<int64_t>(k) * (lin.firstCharWidth / 10 + 1);
    if (window > n - first)
        window = n - first;
    slot0.thresholdWindow = static_cast<int32_t>(window);
    if (slot0.charPeriod != kNoRefresh)
        slot0.charPeriod = clamp32(static_cast<int64_t>(slot0.charPeriod) * k);
    return extractElements(ctx, 0, samples, n, 1, firstLine, derivative);
}

} // namespace

int32_t sml1dc00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t charsPerWindow, int32_t contrastMode, int32_t useCharWidth,
                 int32_t firstLine) {
    return sampleAndExtract(ctx, x0, y0, x1, y1, charsPerWindow, contrastMode, useCharWidth,
                            firstLine, 1);
}

int32_t linear_boostEdgeSlot(DecoderContext *ctx) {
    return sampleAndExtract(ctx, 0, 0, 0, 0, 2, 2, 0, 0, 2);
}

int32_t linear_boostLevelSlot(DecoderContext *ctx) {
    return sampleAndExtract(ctx, 0, 0, 0, 0, 2, 2, 0, 0, 0);
}

int32_t sml1gt00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t contrastMode, int32_t slotNo, int32_t firstLine) {
    if (!validSlot(slotNo))
        return -1;
    LinearState &lin = ctx->linear;
    if (contrastMode == 1) {
        if (sml1sa02(ctx, x0, y0, x1, y1, 1) < 1)
            return -1;
    } else if (contrastMode == 2) {
        applyContrastMode(ctx, 2);
    }
    lin.profile.first = 6;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[slotNo];
    slot.thresholdWindow = lin.profile.count - 6;
    slot.charPeriod = kNoRefresh;
    return extractElements(ctx, slotNo, lin.profile.samples, lin.profile.count, 2, firstLine, 1);
}

int32_t sml1pe01(DecoderContext *ctx) {
    LinearState &lin = ctx->linear;
    lin.startPatternWidth = 0;
    lin.firstCharWidth = lin.charWidthEstimate;
    lin.profile.first = 0;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    slot.thresholdWindow = lin.profile.count;
    const int32_t s = lin.locatorId;
    slot.charPeriod = (s >= 0 && s < kLinearSymbologies) ? linearCharElements[s] : 8;
    return extractElements(ctx, 0, lin.profile.samples, lin.profile.count, 1, 1, 1);
}

int32_t sml1gge0(DecoderContext *ctx, int32_t profileMax, int32_t profileMin, int32_t slotNo,
                 int32_t divisor) {
    if (!validSlot(slotNo))
        return -1;
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[slotNo];
    const int32_t n = lin.profile.count > kProfileSamples ? kProfileSamples : lin.profile.count;
    slot.count = 0;
    slot.levelMax = profileMax;
    slot.levelMin = profileMin;
    slot.thresholdWindow = n;
    lin.profile.first = 0;
    const int32_t span = lin.moduleEstimate > 39 ? 2 : 1;
    if (!computeDerivative(ctx, lin.profile.samples, n, span))
        return -2;
    int32_t lo, hi;
    rangeOf(lin.profile.derivative, n, 0, n, lo, hi);
    if (hi <= 14 || lo >= -14)
        return -2;
    if (divisor < 1)
        divisor = 1;
    lo /= divisor;
    if (lo > -5)
        lo = -5;
    hi /= divisor;
    if (hi < 5)
        hi = 5;
    PeakThresholds th{lo, hi, false, divisor, 0, 0};
    const int32_t edges = derivativePeaks(ctx, slot, n, span, th);
    if (edges == -3)
        return -3;
    return finishDerivative(ctx, slot, lin.profile.samples, n, edges, false, false);
}

int32_t linear_twoWidthMargin(const int32_t *edges, int32_t at, int32_t n, int32_t t,
                              int32_t meanNarrow, int32_t meanWide, int32_t figure) {
    int32_t smallestWide = INT32_MAX, largestNarrow = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t x = edges[at + i + 1] - edges[at + i];
        if (x > t)
            smallestWide = std::min(smallestWide, x);
        else
            largestNarrow = std::max(largestNarrow, x);
    }
    if (meanWide > t && smallestWide != INT32_MAX)
        figure =
            std::min<int32_t>(figure, static_cast<int32_t>(static_cast<int64_t>(smallestWide - t) *
                                                           100 / (meanWide - t)));
    if (t > meanNarrow)
        figure =
            std::min<int32_t>(figure, static_cast<int32_t>(static_cast<int64_t>(t - largestNarrow) *
                                                           100 / (t - meanNarrow)));
    return figure;
}
