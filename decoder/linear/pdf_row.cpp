// PDF417 row reading: one short line across a codeword (and its
// neighbours) becomes edges twice, by the derivative method with thresholds
// relaxed step by step (the first codeword, into slot 1) and by a level
// method over the whole line (slot 0). The first codeword's weak bars are
// marked, and its edge-to-similar-edge distances are evened out when one of
// them lies near half a module.
#include <algorithm>
#include <cstdlib>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "linear/engine.h"
#include "linear/profile.h"

namespace {

// Turns one sampled brightness profile into two sets of bar and space elements. sml1gt02 drives
// it: it samples, brightens or reuses the profile, measures its extremes, runs the derivative
// tries into slot 1 and then the level extraction into slot 0. Only the slot 0 result is returned,
// so slot 1 has to be judged by its own count. Edge positions are in tenths of a sample, which is
// why they are divided by 10 before they index the profile. The levels slot 1 keeps after a call
// feed the brightening of a later one.
constexpr int32_t kDerivativeEdges = 32;

// Clamps the index to the profile, so an edge near either end can be looked up; n must be at least
// 1.
int32_t sampleAt(const int32_t *s, int32_t n, int32_t i) {
    return s[i < 0 ? 0 : (i >= n ? n - 1 : i)];
}

// Contrast mode 2: brightens a dim profile with the levels of the previous
// call (slot 1), as they were measured in the profile's polarity.
void normaliseProfile(DecoderContext *ctx, int32_t polarityMode) {
    ProbeEdgeSlot &s1 = ctx->toolbox.slots[1];
    if (s1.levelMax <= 0 && s1.levelMin <= 0)
        return;
    int32_t *s = ctx->linear.profile.samples;
    const int32_t n = std::min<int32_t>(ctx->linear.profile.count, kProfileSamples);
    int32_t a = s1.levelMax, b = s1.levelMin;
    const bool inverted = polarityMode == 2;
    if (inverted) {
        // An inverted profile is mirrored first so that the gain acts on the polarity the levels
        // are meant for, and mirrored back at the end. The two levels swap roles with it.
        for (int32_t i = 0; i < n; ++i)
            s[i] = 255 - s[i];
        a = 255 - s1.levelMin;
        b = 255 - s1.levelMax;
    }
    const int32_t lo = std::min(a, b), hi = std::max(a, b);
    // Gain in 1/1024. A high level above 190 gets 1.125, a low level up to 19 gets 3, and
    // otherwise the high level is brought to about 210: a level of 100 gives 2150, which maps 100
    // to 209.
    int32_t gain;
    if (hi > 190)
        gain = 1152;
    else if (lo <= 19)
        gain = 3072;
    else
        gain = std::min<int32_t>(215040 / (hi > 0 ? hi : 1), 3072);
    if (gain > 1024) {
        for (int32_t i = 0; i < n; ++i) {
            const int64_t v = (int64_t{s[i]} * gain) >> 10;
            s[i] = static_cast<int32_t>(std::min<int64_t>(v, 255));
        }
    }
    if (inverted) {
        for (int32_t i = 0; i < n; ++i)
            s[i] = 255 - s[i];
    }
}

struct DerivativeEdges {
    int32_t count;
    int32_t index[kDerivativeEdges];    // derivative index of each edge
    int32_t strength[kDerivativeEdges]; // |d| at the edge
};

// One try of the derivative method with the thresholds lo and hi: the
// edges of the start of the line into slot 1. -3 at 32 edges.
int32_t derivativeTry(DecoderContext *ctx, DerivativeEdges &found, int32_t n, int32_t span,
                      int32_t lo, int32_t hi) {
    const int32_t *d = ctx->linear.profile.derivative;
    ProbeEdgeSlot &out = ctx->toolbox.slots[1];
    found.count = 0;
    // Acts as a preceding rising edge, so the first edge recorded is a falling one, and no rising
    // edge can replace an entry while the list is still empty.
    int64_t v = INT64_MAX;
    int32_t i = span;
    // Within the first samples a local minimum of the derivative is taken as the opening edge
    // without the threshold test, since a bar that starts right at the line's beginning may show
    // only part of its slope.
    for (int32_t j = span; j <= 4 && j + 1 < n - span; ++j) {
        if (j >= 1 && d[j] < d[j - 1] && d[j] <= d[j + 1]) {
            out.edges[0] = sml1cm00(d, j, n);
            found.index[0] = j;
            found.strength[0] = std::abs(d[j]);
            found.count = 1;
            v = d[j];
            i = j + 1;
            break;
        }
    }
    for (; i < n - span; ++i) {
        const int32_t di = d[i];
        const bool rising = di > hi && di > d[i - 1] && di >= d[i + 1];
        const bool falling = di < lo && di < d[i - 1] && di <= d[i + 1];
        bool record = false, replace = false;
        if (falling) {
            // Edges must alternate. After a falling edge of -20, another at -30 replaces it, one
            // at -15 is ignored, and only a rising one adds an entry.
            record = v > 0;
            replace = v < 0 && di < v;
        } else if (rising) {
            record = v < 0;
            replace = v > 0 && di > v;
        }
        if (record) {
            // The arrays hold 32 edges; one more ends the try with -3.
            if (found.count >= kDerivativeEdges)
                return -3;
            out.edges[found.count] = sml1cm00(d, i, n);
            found.index[found.count] = i;
            found.strength[found.count] = std::abs(di);
            ++found.count;
            v = di;
        } else if (replace) {
            out.edges[found.count - 1] = sml1cm00(d, i, n);
            found.index[found.count - 1] = i;
            found.strength[found.count - 1] = std::abs(di);
            v = di;
        }
    }
    return found.count;
}

// Bar and space levels between consecutive edges of a try: slot 1's
// levelMin = the highest bar level, levelMax = the lowest space level.
void derivativeLevels(DecoderContext *ctx, const DerivativeEdges &found, int32_t n) {
    const int32_t *s = ctx->linear.profile.samples;
    ProbeEdgeSlot &out = ctx->toolbox.slots[1];
    // Start values for no bar and no space seen. Without a bar levelMin becomes 0; without a space
    // levelMax stays 510, above any 8-bit sample.
    int32_t barLevel = -1, spaceLevel = 510;
    for (int32_t j = 1; j < found.count; ++j) {
        // Only samples strictly between the two edges count; an interval too short to hold one is
        // skipped.
        const int32_t from = out.edges[j - 1] / 10 + 1, to = found.index[j];
        if (from >= to)
            continue;
        // Edges alternate, the first falling: odd edges rise out of a bar.
        const bool rising = (j & 1) != 0;
        // Each bar contributes its darkest sample and each space its brightest, and the least
        // pronounced of each kind is kept.
        int32_t level = sampleAt(s, n, from);
        for (int32_t k = from + 1; k < to; ++k)
            level =
                rising ? std::min(level, sampleAt(s, n, k)) : std::max(level, sampleAt(s, n, k));
        if (rising)
            barLevel = std::max(barLevel, level);
        else
            spaceLevel = std::min(spaceLevel, level);
    }
    out.levelMin = barLevel < 0 ? 0 : barLevel;
    out.levelMax = spaceLevel;
}

// Needs elements + 1 valid edges. A count of 0 or -1 writes no widths and is just stored.
void widthsFromEdges(ProbeEdgeSlot &slot, int32_t elements) {
    for (int32_t j = 0; j < elements; ++j)
        slot.widths[j] = slot.edges[j + 1] - slot.edges[j];
    slot.count = elements;
}

// Weak-bar marks of the first codeword (elements 0..7 of slot 1).
void markBars(DecoderContext *ctx, int32_t n) {
    // Reads edges 0 to 8, so at least eight elements must have been found.
    const int32_t *s = ctx->linear.profile.samples;
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    int32_t L[4], H = 0;
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t a = sl.edges[2 * j] / 10, b = sl.edges[2 * j + 1] / 10;
        L[j] = 255 * 2;
        for (int32_t k = a; k <= b; ++k)
            L[j] = std::min(L[j], sampleAt(s, n, k));
        const int32_t c = sl.edges[2 * j + 1] / 10, e = sl.edges[2 * j + 2] / 10;
        for (int32_t k = c; k <= e; ++k)
            H = std::max(H, sampleAt(s, n, k));
    }
    // D is the contrast of the darkest bar against the brightest space of the codeword, the
    // yardstick for the other bars.
    const int32_t D = H - std::min(std::min(L[0], L[1]), std::min(L[2], L[3]));
    int32_t *marks = ctx->stacked.barMarks;
    int32_t c = -1;
    for (int32_t j = 0; j < 4; ++j) {
        const int32_t cj = H - L[j];
        // Mark 1 is a bar with less than 70% of D. With a space level of 200 and bars at 40, 50,
        // 110 and 60, D is 160 and only the third, with contrast 90, falls below 112.
        marks[j] = cj * 10 < 7 * D ? 1 : 0;
        if (marks[j] == 1)
            c = std::max(c, cj);
    }
    if (c < 0)
        return;
    // Mark 2 is a bar that stands out from the strongest weak one by more than a fifth of D. In
    // the same example the limit is 90 + 32 = 122, so the other three get it; a bar with contrast
    // 120 would keep 0.
    for (int32_t j = 0; j < 4; ++j)
        if (marks[j] == 0 && (H - L[j]) * 5 > 5 * c + D)
            marks[j] = 2;
}

// The seven distances of the first codeword, evened out when one lies near
// half a module; rebuilds the widths from them.
void balanceFirstCodeword(DecoderContext *ctx) {
    ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    const int32_t T = sl.edges[8] - sl.edges[0];
    if (T <= 0) {
        ctx->stacked.seventhDistance = 0;
        return;
    }
    int32_t t[7];
    bool ambiguous = false;
    for (int32_t k = 0; k < 7; ++k) {
        t[k] = sl.widths[k] + sl.widths[k + 1];
        // A codeword spans 17 modules and 17408 is 17 * 1024, so q is the distance in 1/1024
        // module. With T = 340, a distance of 50 gives 2560, or 2.5 modules; its remainder of 512
        // lies in the range 392 to 630 and cannot be rounded with confidence.
        const int32_t q = static_cast<int32_t>(int64_t{t[k]} * 17408 / T);
        const int32_t f = q & 1023;
        ambiguous = ambiguous || (q >= 0 && f >= 392 && f <= 630);
    }
    if (!ambiguous) {
        ctx->stacked.seventhDistance = static_cast<int32_t>(int64_t{t[6]} * 17408 / T);
        return;
    }
    TSeqBalance(t, ctx, sl.count, 1);
    ctx->stacked.seventhDistance = static_cast<int32_t>(int64_t{t[6]} * 17408 / T);
    // The first width is kept and each following one is what its distance leaves after the width
    // before it. The last takes the rest of T, so the total stays the same. The edges themselves
    // are not moved.
    int32_t sum = sl.widths[0];
    for (int32_t k = 1; k < 7; ++k) {
        sl.widths[k] = t[k - 1] - sl.widths[k - 1];
        sum += sl.widths[k];
    }
    sl.widths[7] = T - sum;
}

// The larger width must be below tolerance percent of the smaller: 110 against 100 passes at 115.
// A width of zero or less cannot pass with a positive tolerance.
bool widthAccepted(int32_t T, int32_t X, int32_t tolerance) {
    const int64_t big = std::max(T, X), small = std::min(T, X);
    return big * 100 < small * tolerance;
}

// Drops the adjacent edge pair with the weakest strengths from slot 1.
void dropWeakestPair(DecoderContext *ctx, DerivativeEdges &found) {
    ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    int32_t at = 0;
    int64_t weakest = INT64_MAX;
    for (int32_t j = 0; j + 1 < found.count; ++j) {
        // Removing two neighbouring edges keeps falling and rising edges alternating, with a
        // falling one still first.
        const int64_t sum = int64_t{found.strength[j]} + found.strength[j + 1];
        if (sum < weakest) {
            weakest = sum;
            at = j;
        }
    }
    for (int32_t j = at; j + 2 < found.count; ++j) {
        sl.edges[j] = sl.edges[j + 2];
        found.index[j] = found.index[j + 2];
        found.strength[j] = found.strength[j + 2];
    }
    found.count -= 2;
    // Widths are taken afresh from the remaining edges, which replaces the balanced ones.
    widthsFromEdges(sl, found.count - 1);
}

// The derivative tries of step 5 (W >= 20).
void derivativeTries(DecoderContext *ctx, int32_t n, int32_t expected, int32_t tolerance,
                     int32_t widthCheck) {
    LinearState &lin = ctx->linear;
    const int32_t W = lin.moduleEstimate;
    // Wider modules have longer slopes, so the derivative uses a wider span from an estimate of 40
    // up.
    const int32_t span = W < 40 ? 1 : 2;
    const int32_t X = lin.samplingStep == 0 ? 2 * expected : expected;
    const int32_t *s = lin.profile.samples;
    if (!linear_profileDerivative(ctx, s, n, span))
        return;
    const int32_t *d = lin.profile.derivative;
    int32_t dmin = 0, dmax = 0;
    for (int32_t i = 0; i < n; ++i) {
        dmin = std::min(dmin, d[i]);
        dmax = std::max(dmax, d[i]);
    }
    ProbeEdgeSlot &sl = ctx->toolbox.slots[1];
    DerivativeEdges found{};
    for (int32_t attempt = 0; attempt < 3; ++attempt) {
        // Thresholds fall to a half, a quarter and an eighth of the strongest slopes. With
        // extremes of -40 and 44 the tries use -20 and 22, then -10 and 11; the third would be -5
        // and 5, too close to noise, and ends the search.
        dmin /= 2;
        dmax /= 2;
        if (dmin > -6 || dmax < 6)
            return;
        if (derivativeTry(ctx, found, n, span, dmin, dmax) == -3) {
            sl.count = -3;
            continue;
        }
        derivativeLevels(ctx, found, n);
        const int32_t elements = found.count - 1;
        if (elements < 8) {
            // Too few elements for a codeword; they stay in the slot while a lower threshold looks
            // for more.
            widthsFromEdges(sl, elements < -1 ? -1 : elements);
            continue;
        }
        markBars(ctx, n);
        widthsFromEdges(sl, elements);
        // Needs the widths and the count set by the call just before it.
        balanceFirstCodeword(ctx);
        if (widthCheck == 0)
            return;
        int32_t T = sl.edges[8] - sl.edges[0];
        if (widthAccepted(T, X, tolerance))
            return;
        // A first codeword under 92% of the expected width points to false edges inside it.
        // Dropping a pair brings later edges into the first nine and lengthens T. Starting from at
        // least ten elements, a drop still leaves eight, so edges[8] stays valid.
        while (sl.count > 9 && lin.samplingStep == 1 && W > 24 &&
               int64_t{T} * 100 < int64_t{X} * 92) {
            dropWeakestPair(ctx, found);
            T = sl.edges[8] - sl.edges[0];
            if (widthAccepted(T, X, tolerance))
                return;
        }
    }
}

// Level extraction of the whole profile into slot 0 by the PDF417 rules.
int32_t levelExtraction(DecoderContext *ctx, int32_t n, int32_t mn, int32_t mx) {
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    int32_t *s = lin.profile.samples;
    slot.barLevelMax = 0;
    if (n < 3) {
        slot.count = -1;
        return -1;
    }
    const bool pdf = lin.locatorId == LinPdf417;
    const int32_t e = n - 1;
    // A bar low must lie below B and a space high above S. With extremes 40 and 200 these are 160
    // and 80, generous limits that let weakly modulated narrow elements through.
    const int32_t B = (3 * mx + mn) / 4;
    const int32_t S = (3 * mn + mx) / 4;
    // Half a module in whole samples, rounded: an estimate of 40 gives 2.
    const int32_t m = (lin.moduleEstimate + 10) / 20;
    const int32_t saved = s[e];
    // The last sample is made equal to its neighbour while the searches below look one sample
    // ahead. It must be put back on every way out, so the loop leaves by break and not by return.
    s[e] = s[n - 2];

    const int32_t mid = (mn + mx) / 2;
    // Starts at the last sample before the first fall through the middle level. Without such a
    // fall the loop is not entered and the count becomes -1.
    int32_t o = n - 1;
    for (int32_t k = 1; k < n; ++k) {
        if (s[k - 1] >= mid && mid > s[k]) {
            o = k - 1;
            break;
        }
    }
    int32_t edges = 0, prevB = 0, prevSpaceHigh = 0, result = 0;
    while (o + 1 < e) {
        // Bar low point, remembering a shallow dip on the way.
        int32_t k = o + 1, dip = -1;
        for (; k < e; ++k) {
            const bool localMin = s[k] <= s[k + 1] && s[k] < s[k - 1];
            if (!localMin)
                continue;
            // A local minimum that is not deep enough is passed over; for PDF417 it is remembered
            // as a dip, so that the edge search can start behind it.
            if (s[k] < B && s[k] < s[o])
                break;
            if (pdf)
                dip = k;
        }
        if (k >= e)
            break;
        int32_t from = o;
        if (dip >= 0) {
            for (int32_t p = dip + 1; p < k; ++p) {
                // The first high point after the dip becomes the space side of the edge, which
                // keeps the dip's own slope from being taken for the bar's.
                if (s[p - 1] <= s[p] && s[p] > s[p + 1] && s[p] > S) {
                    from = p;
                    break;
                }
            }
        }
        {
            // L is twice the midpoint of the two levels, so samples are doubled instead of halving
            // it. For levels 180 and 60, L is 240 and the edge lies between samples of 130 and
            // 110.
            const int32_t L = s[from] + s[k];
            for (int32_t j = from; j < k; ++j) {
                if (2 * s[j] >= L && L > 2 * s[j + 1]) {
                    slot.edges[edges] = linear_levelCrossing(s, j, L);
                    if (++edges >= kSlotMaxEdges) {
                        result = -3;
                        break;
                    }
                    if (edges >= 3) {
                        int64_t area = 0;
                        for (int32_t i = prevB; i <= k; ++i)
                            area += s[i] - mn;
                        // In slot 0 the widths hold areas, not edge distances: here the brightness
                        // above the minimum over the space just closed. The first falling edge
                        // closes nothing, hence the test for three edges.
                        slot.widths[edges - 2] = area < 1 ? 1 : clamp32(area);
                        // A space peak just one sample wide shows how little the profile
                        // modulates; the larger of its two flanks lowers minModulation.
                        if (k == prevB + 2) {
                            const int32_t a = s[prevB + 1] - s[prevB], b = s[prevB + 1] - s[k];
                            slot.minModulation = std::min(slot.minModulation, std::max(a, b));
                        }
                    }
                    break;
                }
            }
            if (result != 0)
                break;
        }
        // Bar end.
        int32_t b = std::max(k, prevSpaceHigh + m);
        if (b < 1)
            b = 1;
        // Moves to the last low sample before the rise, so a flat bar bottom such as 60, 60, 90
        // ends at the second 60.
        while (b < e && !(s[b] < s[b + 1] && s[b] < B && s[b] <= s[b - 1]))
            ++b;
        if (b >= e)
            break;
        // Space high point.
        int32_t p = b + 1;
        while (p < e && !(s[p + 1] <= s[p] && s[p] > S && s[p - 1] < s[p]))
            ++p;
        if (p >= e)
            break;
        {
            const int32_t L = s[b] + s[p];
            for (int32_t j = b; j < p; ++j) {
                if (2 * s[j] < L && L <= 2 * s[j + 1]) {
                    slot.edges[edges] = linear_levelCrossing(s, j, L);
                    if (++edges >= kSlotMaxEdges) {
                        result = -3;
                        break;
                    }
                    if (edges >= 2) {
                        int64_t area = 0;
                        for (int32_t i = from; i <= p; ++i)
                            area += mx - s[i];
                        // The bar's area is counted as darkness below the maximum, from its space
                        // side to the next high point.
                        slot.widths[edges - 2] = area < 1 ? 1 : clamp32(area);
                        if (p == from + 2) {
                            const int32_t a = s[from] - s[from + 1], c = s[p] - s[from + 1];
                            slot.minModulation = std::min(slot.minModulation, std::max(a, c));
                        }
                    }
                    break;
                }
            }
            if (result != 0)
                break;
        }
        prevSpaceHigh = p;
        prevB = b;
        // Next start.
        int32_t q = std::max(p, k + m);
        while (q < e && !(s[q + 1] < s[q] && s[q] > S && s[q - 1] <= s[q]))
            ++q;
        o = q < e ? q : e;
    }
    s[e] = saved;
    // On overflow slot.count is left as the caller set it.
    if (result != 0)
        return result;
    slot.count = edges - 1;
    return edges - 1;
}

} // namespace

// Compares edges m and m + 2, which run in the same direction, and shifts the one crossed at the
// lower brightness to where the profile reaches the other's level. Only the distances change, not
// the slot's edges. Since count is capped at 8, at most seven distances are touched.
void TSeqBalance(int32_t *distances, DecoderContext *ctx, int32_t count, int32_t slotNo) {
    if (distances == nullptr || slotNo < 0 || slotNo >= kProbeSlotCount)
        return;
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[slotNo];
    const int32_t *s = ctx->linear.profile.samples;
    const int32_t n = std::min<int32_t>(ctx->linear.profile.count, kProfileSamples);
    const int32_t elements = std::min<int32_t>(count, 8);
    for (int32_t m = 0; m + 1 < elements; ++m) {
        const int32_t em = sl.edges[m], em2 = sl.edges[m + 2];
        const int32_t a = getIntensity(ctx, em), b = getIntensity(ctx, em2);
        if (a == b)
            continue;
        const bool movingFar = b < a; // the edge with the lower level moves
        const int32_t level = std::max(a, b);
        const int32_t moving = movingFar ? em2 : em;
        // Edges alternate from a falling one, so even edges fall. Their brighter side lies towards
        // the start, that of rising edges towards the end, which sets the search direction.
        const bool falling = (m & 1) == 0;
        // The neighbouring edge the search may not pass (-1: the profile's start).
        int32_t bound;
        if (falling)
            bound = movingFar ? sl.edges[m + 1] : (m == 0 ? -1 : sl.edges[m - 1]);
        else
            bound = movingFar ? sl.edges[m + 3] : sl.edges[m + 1];
        int32_t moved = -1;
        int32_t j = moving / 10;
        if (falling) {
            // Backwards while the profile keeps rising towards the start,
            // from the pair of samples that holds the edge.
            for (; j >= 0 && j + 1 < n; --j) {
                if (10 * j < bound || s[j] <= s[j + 1])
                    break;
                if (s[j] >= level) {
                    // Interpolates between two samples; the divisor is negative here. With samples
                    // of 120 and 100 at 5 and 6 and a level of 110, this gives 60 - 5 = 55.
                    moved = 10 * (j + 1) + 10 * (level - s[j + 1]) / (s[j + 1] - s[j]);
                    break;
                }
            }
        } else {
            for (; j >= 0 && j + 1 < n; ++j) {
                if (10 * (j + 1) > bound || s[j + 1] <= s[j])
                    break;
                if (s[j + 1] >= level) {
                    moved = 10 * j + 10 * (level - s[j]) / (s[j + 1] - s[j]);
                    break;
                }
            }
        }
        // The slope turned or the neighbouring edge was reached before the level, so the distance
        // stays as it was.
        if (moved < 0)
            continue;
        distances[m] = movingFar ? moved - em : em2 - moved;
    }
}

int32_t sml1gt02(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t expectedWidth, int32_t tolerance, int32_t widthCheck, int32_t contrastMode,
                 int32_t polarityMode) {
    LinearState &lin = ctx->linear;
    ToolboxState &tb = ctx->toolbox;
    if (contrastMode == 1) {
        int32_t hi = 0, lo = 0;
        // Only mode 1 samples the line anew; the other modes work on the profile already in the
        // context.
        if (sml1sb00(ctx, x0, y0, x1, y1, &hi, &lo) <= 0)
            return -1;
    } else if (contrastMode == 2) {
        // Must run before slot 1's levels are cleared further down, because it takes its gain from
        // them.
        normaliseProfile(ctx, polarityMode);
    }
    const bool levels = contrastMode == 1 || contrastMode == 3;
    const int32_t n = std::min<int32_t>(lin.profile.count, kProfileSamples);
    const int32_t *s = lin.profile.samples;
    ProbeEdgeSlot &s0 = tb.slots[0];
    ProbeEdgeSlot &s1 = tb.slots[1];
    const int32_t id = lin.locatorId;
    s0.charPeriod = (id >= 0 && id < kLinearSymbologies) ? linearCharElements[id] : 8;
    lin.startPatternWidth = 0;
    lin.firstCharWidth = lin.charWidthEstimate;
    lin.profile.first = 0;
    s0.thresholdWindow = n;
    s0.count = -1;
    s1.count = -1;
    if (n < 1)
        return -1;
    int32_t mn = s[0], mx = s[0];
    for (int32_t i = 1; i < n; ++i) {
        mn = std::min(mn, s[i]);
        mx = std::max(mx, s[i]);
    }
    if (levels) {
        if (polarityMode == 1) {
            s0.levelMin = mn;
            s0.levelMax = mx;
        } else {
            // Other polarities are mirrored, so that levelMin stands for the bars in either case.
            s0.levelMin = 255 - mx;
            s0.levelMax = 255 - mn;
        }
        const StackedState &st = ctx->stacked;
        // Refuses the line when even its darkest level is nearer to the reference space than to
        // the bar. With references of 40 and 200 the limit is 1120 / 8 = 140.
        if (widthCheck != 0 &&
            int64_t{s0.levelMin} * 8 > 3 * int64_t{st.refBarLevel} + 5 * int64_t{st.refSpaceLevel})
            return -2;
    }
    s0.minModulation = 10;
    s1.count = 0;
    s1.levelMax = 0;
    s1.levelMin = 0;
    for (int32_t &mark : ctx->stacked.barMarks)
        mark = 0;
    // Below an estimate of 20, two samples per module, the derivative tries are skipped and slot 1
    // keeps a count of 0.
    if (lin.moduleEstimate >= 20)
        derivativeTries(ctx, n, expectedWidth, tolerance, widthCheck);
    // Takes the raw extremes, not the mirrored levels, because the profile itself is not mirrored
    // here.
    return levelExtraction(ctx, n, mn, mx);
}
