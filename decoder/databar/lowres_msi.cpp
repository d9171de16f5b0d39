// Low-resolution MSI: every bit of MSI holds one wide element (a wide bar
// for 1, a wide space for 0), the start one wide bar and the stop one wide
// space, so the sequence of wide elements is the bit string and their
// spacing checks the timing.
#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "linear/msi.h"

namespace {

// Modules between the centres of two successive wide elements, by their
// kinds in reading order: [first][second], bar 0, space 1.
constexpr int32_t msiWideSpacing[2][2] = {{3, 4}, {2, 3}};

int32_t abs32(int32_t v) {
    return v < 0 ? -v : v;
}

// (S * 10) mod 11 of the digits before `end`, weights 2, 3, ..., 7, 2, ...
// from the last of them back.
int32_t mod11Value(const int32_t *digits, int32_t end) {
    // For the digits 1, 2, 3 the sum is 3*2 + 2*3 + 1*4 = 16, and 160 mod 11 gives 6. The result
    // can be 10, which no single decimal digit can hold.
    int32_t sum = 0;
    for (int32_t k = 0; k < end; ++k)
        sum += digits[end - 1 - k] * (2 + k % 6);
    return sum * 10 % 11;
}

bool checksHold(const int32_t *d, int32_t n, int32_t mode) {
    switch (mode) {
    case 1:
        return checkMsiMod10(d, n);
    case 2:
        // The inner check digit is tested over the digits up to and including itself, then the
        // outer one over the whole string.
        return checkMsiMod10(d, n - 1) && checkMsiMod10(d, n);
    case 3:
        if (!checkMsiMod10(d, n))
            return false;
        if (checkMsiMod11(d, n))
            return true;
        // A modulo-11 check of 10 printed as the two digits 1 and 0.
        return n >= 4 && d[n - 3] == 1 && d[n - 2] == 0 && mod11Value(d, n - 3) == 10;
    default:
        return true;
    }
}

// One pair of thresholds: a candidate replaces the best one when its mean
// timing error is smaller.
void tryThresholds(MsiLowResWork &w, LowResScanParams &p) {
    int32_t wideBars = 0, wideSpaces = 0;
    for (int32_t i = 0; i < w.minimaCount; ++i) {
        w.minima[i].wide = w.minima[i].level <= w.barThreshold ? 1 : 0;
        wideBars += w.minima[i].wide;
    }
    for (int32_t i = 0; i < w.maximaCount; ++i) {
        w.maxima[i].wide = w.maxima[i].level >= w.spaceThreshold ? 1 : 0;
        wideSpaces += w.maxima[i].wide;
    }
    // The start bar and the stop space are taken off, leaving four wide elements per digit: 14
    // wide elements give t = 12 and n = 3.
    const int32_t t = wideBars + wideSpaces - 2;
    if (t < 0 || t % 4 != 0)
        return;
    const int32_t n = t / 4;
    if (n < (p.msiCheckMode >= 2 ? 3 : 2) || n >= kLowResSmallList)
        return;
    // The merge below stores without a bound of its own, so the total has to fit beforehand.
    if (wideBars + wideSpaces > kLowResSmallList)
        return;
    // Merge by sample index.
    int32_t i = 0, j = 0, m = 0;
    // Narrow elements are skipped until each list's head is wide or the list is exhausted; the
    // earlier head is then taken. This needs both lists in sample order.
    while (i < w.minimaCount || j < w.maximaCount) {
        if (i < w.minimaCount && !w.minima[i].wide) {
            ++i;
            continue;
        }
        if (j < w.maximaCount && !w.maxima[j].wide) {
            ++j;
            continue;
        }
        if (i < w.minimaCount &&
            (j >= w.maximaCount || w.minima[i].sampleIndex < w.maxima[j].sampleIndex))
            w.wide[m++] = w.minima[i++];
        else if (j < w.maximaCount)
            w.wide[m++] = w.maxima[j++];
    }
    w.wideCount = m;
    // A start bar in front means left to right; a stop space in front means the elements are read
    // from the end back.
    const int32_t firstKind = w.wide[0].kind, lastKind = w.wide[m - 1].kind;
    if (firstKind == 0 && lastKind == 1) {
        w.firstIndex = 0;
        w.step = 1;
    } else if (firstKind == 1 && lastKind == 0) {
        w.firstIndex = m - 1;
        w.step = -1;
    } else {
        return;
    }
    // Each digit spans 12 modules, start and stop together 7. Three digits make 43 modules, so a
    // region 86 samples long gives 2048, or two samples per module.
    p.moduleSize = (p.regionEnd - p.regionStart) * 1024 / (12 * n + 7);
    if (p.moduleSize <= 0)
        return;
    // Reading position r is wide element firstIndex + step * r.
    auto at = [&](int32_t r) { return w.firstIndex + w.step * r; };
    // Timing error between neighbours in 1/1024 module. With moduleSize 2048, a bar and the
    // following space 8192 position units apart measure 4096, exactly the 4 modules expected, so
    // the error is 0.
    auto error = [&](int32_t r) {
        const ExtremumRecord &x = w.wide[at(r)], &y = w.wide[at(r + 1)];
        const int64_t distance =
            static_cast<int64_t>(abs32(x.position - y.position)) * 1024 / p.moduleSize;
        const int64_t e = int64_t{msiWideSpacing[x.kind][y.kind]} * 1024 - distance;
        return e < 0 ? -e : e;
    };
    int64_t score = error(0);
    if (score > 1024)
        return;
    for (int32_t digit = 0; digit < n; ++digit) {
        const int32_t first = 4 * digit + 1;
        if (at(first) > kLowResSmallList - 1)
            return;
        int32_t value = 0;
        // Bits arrive highest first, so space, bar, space, bar reads as 0101 = 5. The last bit of
        // the last digit is timed against the stop space.
        for (int32_t b = 0; b < 4; ++b) {
            value = value * 2 + (w.wide[at(first + b)].kind == 0 ? 1 : 0);
            const int64_t e = error(first + b);
            if (e > 1024)
                return;
            score += e;
        }
        // A value of 10 is accepted only in mode 3 at the modulo-11 check position, next to last.
        if (value > 10 || (value == 10 && !(p.msiCheckMode == 3 && digit == n - 2)))
            return;
        w.digits[digit] = value;
    }
    w.digitCount = n;
    // 4n + 1 distances were summed. One of them may be off by a full module, but their mean by no
    // more than half.
    score /= 4 * n + 1;
    if (score > 512)
        return;
    w.score = static_cast<int32_t>(score);
    if (!checksHold(w.digits, n, p.msiCheckMode))
        return;
    // The strict comparison keeps the earlier candidate when scores are equal.
    if (w.bestCount == 0 || w.score < w.bestScore) {
        for (int32_t k = 0; k < n; ++k)
            w.bestDigits[k] = w.digits[k];
        w.bestCount = n;
        w.bestScore = w.score;
        w.bestForward = w.step > 0 ? 1 : 0;
    }
}

} // namespace

// Tests digits[k - 1] against the digits before it, doubling every second one from the right. For
// 1, 2, 3, 4 the sum is 8 + 3 + 4 + 1 = 16, and 16 * 9 mod 10 requires a check digit of 4.
bool checkMsiMod10(const int32_t *digits, int32_t k) {
    if (k < 2)
        return false;
    int32_t sum = 0;
    for (int32_t i = k - 2, doubled = 1; i >= 0; --i, doubled ^= 1) {
        int32_t d = digits[i];
        if (doubled) {
            d *= 2;
            if (d >= 10)
                d -= 9;
        }
        sum += d;
    }
    return sum * 9 % 10 == digits[k - 1];
}

// The modulo-11 digit sits before the final modulo-10 digit, which takes no part in this sum.
bool checkMsiMod11(const int32_t *digits, int32_t n) {
    return n >= 3 && mod11Value(digits, n - 2) == digits[n - 2];
}

int32_t lwrsmi00(DecoderContext *ctx, LowResScanParams *p) {
    MsiLowResWork &w = ctx->lowRes.msi;
    w.bestCount = 0;
    w.bestScore = 0;
    if (const int32_t r = lowres_beginReader(ctx, p, &w, 5); r != 0)
        return r;
    // Both limits are read by fncdbu00, so they must be set before it runs.
    p->quietZoneMin = 10;
    p->stretchMinLength = 40;
    if (fncdbu00(p) == 0)
        return -1;
    bidlwd00(p);
    // The shortest accepted symbol, two digits, already needs 4 * 2 + 2 = 10 wide elements.
    if (p->minimaCount < 1 || p->maximaCount < 3 || p->minimaCount + p->maximaCount < 10)
        return -1;
    // This pass serves only the level classes, so whole-sample positions are enough.
    // lowres_levelClasses then sorts the records by level.
    lowres_collect(p, p->regionStart, p->regionEnd, false, w.minima, &w.minimaCount, w.maxima,
                   &w.maximaCount, kLowResSmallList);
    w.minimaClassCount = w.maximaClassCount = 0;
    if (w.minimaCount > 0 && w.maximaCount > 0) {
        w.minimaClassCount =
            lowres_levelClasses(w.minima, w.minimaCount, false, w.minimaGaps, kLowResSmallList);
        w.maximaClassCount =
            lowres_levelClasses(w.maxima, w.maximaCount, true, w.maximaGaps, kLowResSmallList);
    }
    // Collecting again restores the sample order that the merge needs and adds the sub-sample
    // positions used for timing.
    lowres_collect(p, p->regionStart, p->regionEnd, true, w.minima, &w.minimaCount, w.maxima,
                   &w.maximaCount, kLowResSmallList);
    for (int32_t k = 0; k < w.minimaClassCount; ++k) {
        for (int32_t l = 0; l < w.maximaClassCount; ++l) {
            if (uiiytp00(ctx) != 0)
                return KXD_STOP;
            w.barThreshold = w.minimaGaps[k].level;
            w.spaceThreshold = w.maximaGaps[l].level;
            // The space threshold must lie more than 10 levels above the bar threshold: 90 with
            // 100 is skipped, 90 with 101 is tried.
            if (w.barThreshold + 10 >= w.spaceThreshold)
                continue;
            tryThresholds(w, *p);
        }
    }
    if (w.bestCount == 0 || cdmigt00(ctx, w.bestDigits, nullptr, w.bestCount) != 1)
        return -1;
    return lowres_accept(p, w.bestForward);
}
