// Profile primitives of the low-resolution readers: the alternating extrema
// of a grey profile, the symbol region between quiet zones, sub-sample
// positions and interpolations, and the level classes from which the
// readers take their wide/narrow thresholds.
#include <array>
#include <cmath>
#include <cstdlib>

#include "databar/lowres.h"

namespace {

// Turns grey samples into ordered lists of bars and spaces with levels and positions. gtoclm00
// builds the alternating extrema, fncdbu00 or fnsmob00 then bounds the symbol, and lowres_collect
// copies the extrema inside those bounds into records for the threshold search and the merge of
// wide elements. Two conventions run through it: a positive extremum index is a space and a
// negative one a bar, and positions count 1/1024 sample. The steps share the parameter block, so
// each relies on fields the earlier ones have filled.
int32_t absolute(int32_t v) {
    return v < 0 ? -v : v;
}

// The record of extremum i of the list.
ExtremumRecord recordOf(const LowResScanParams *p, int32_t i, bool withPosition) {
    const int32_t e = p->extrema[i];
    const int32_t index = absolute(e);
    ExtremumRecord r{};
    r.sampleIndex = index;
    r.level = p->extremumLevels[i];
    r.wide = 0;
    r.position = withPosition ? lowres_position(p, index) : index * 1024;
    r.kind = e > 0 ? 1 : 0;
    return r;
}

} // namespace

// Sorts by rising level. The sample index settles ties because qsort does not promise to keep
// equal records in order.
int CompareWideLevels(const void *a, const void *b) {
    const auto *x = static_cast<const ExtremumRecord *>(a);
    const auto *y = static_cast<const ExtremumRecord *>(b);
    if (x->level != y->level)
        return x->level < y->level ? -1 : 1;
    if (x->sampleIndex != y->sampleIndex)
        return x->sampleIndex < y->sampleIndex ? -1 : 1;
    return 0;
}

// Puts the widest gap first, so a caller can stop at the first gap that is too small; equal gaps
// go by rising level.
int CompareTGaps(const void *a, const void *b) {
    const auto *x = static_cast<const LevelGap *>(a);
    const auto *y = static_cast<const LevelGap *>(b);
    if (x->gap != y->gap)
        return x->gap > y->gap ? -1 : 1;
    if (x->level != y->level)
        return x->level < y->level ? -1 : 1;
    return 0;
}

// The starting values suit grey levels 0 to 255. An empty list leaves minLevel at 256 and maxLevel
// at -1.
void fnmnma00(LowResScanParams *p) {
    int32_t lo = 256, hi = -1;
    for (int32_t i = 0; i < p->extremumCount; ++i) {
        const int32_t v = p->extremumLevels[i];
        if (v < lo)
            lo = v;
        if (v > hi)
            hi = v;
    }
    p->minLevel = lo;
    p->maxLevel = hi;
}

// Returns the number of extrema, or 0 on failure. The count is cleared first, so a failed call
// leaves the list empty for later steps.
int32_t gtoclm00(LowResScanParams *p) {
    p->extremumCount = 0;
    const int32_t n = p->sampleCount;
    const int32_t *s = p->samples;
    if (s == nullptr || n < 50)
        return 0;
    // Slope candidates: where the slope changes sign or a plateau begins or
    // ends.
    int32_t count = 0;
    // Both end samples are left out because each test needs two neighbours. Candidates thus start
    // at index 1, where a minus sign can mark a bar without the ambiguity of zero.
    for (int32_t k = 1; k <= n - 2; ++k) {
        const int32_t a = s[k - 1], b = s[k], c = s[k + 1];
        // A plateau yields both its ends: in 10, 20, 20, 15 the two samples of 20 each become a
        // candidate.
        if ((a < b && c <= b) || (a >= b && b < c) || (a == b && c < b) || (a > b && b == c)) {
            p->candidates[count++] = k;
            if (count == kLowResList && k < n - 2)
                return 0;
        }
    }
    if (count < 10)
        return 0;
    const int32_t *cand = p->candidates;
    const int32_t mc = p->minContrast;
    int32_t j = 0;
    // Leading ripple is passed over until two neighbouring candidates differ by at least
    // minContrast.
    while (j + 1 < count && absolute(s[cand[j]] - s[cand[j + 1]]) < mc)
        ++j;
    if (j + 1 >= count)
        return 0;
    // wantMax names the kind that may be stored next, which keeps bars and spaces strictly
    // alternating.
    int32_t m = 0;
    bool wantMax = true;
    if (s[cand[j]] > s[cand[j + 1]]) {
        p->extrema[m++] = cand[j];
        wantMax = false;
    } else {
        p->extrema[m++] = -cand[j];
    }
    bool plateau = false;
    int32_t plateauFirst = 0;
    for (int32_t i = j + 1; i + 1 < count; ++i) {
        const int32_t v = s[cand[i]], w = s[cand[i + 1]];
        if (v == w) {
            if (!plateau) {
                plateau = true;
                plateauFirst = i;
            }
            continue;
        }
        // An extremum on a plateau is placed at its middle: candidates at 40 and 46 give 43.
        const int32_t at = plateau ? (cand[plateauFirst] + cand[i]) / 2 : cand[i];
        plateau = false;
        // An extremum counts only if the step to the next candidate reaches the contrast. With a
        // minimum of 5, a fall from 120 to 117 stores nothing and the search for a maximum goes
        // on.
        if (wantMax && v - w >= mc) {
            p->extrema[m++] = at;
            wantMax = false;
        } else if (!wantMax && w - v >= mc) {
            p->extrema[m++] = -at;
            wantMax = true;
        }
        // Stopping here keeps room for the closing space.
        if (m > kLowResList - 3)
            return 0;
    }
    // The list always ends with a space.
    if (p->extrema[m - 1] < 0)
        p->extrema[m++] = n - 1;
    p->extremumCount = m;
    for (int32_t i = 0; i < m; ++i)
        p->extremumLevels[i] = s[absolute(p->extrema[i])];
    // Needs the levels just copied; the region searches derive their brightness limits from its
    // result.
    fnmnma00(p);
    return m;
}

// Finds the longest stretch between two successive quiet zones. The bright limit lies three
// quarters of the way up: levels 40 to 200 give a middle of 120 and a limit of 160.
int32_t fncdbu00(LowResScanParams *p) {
    p->midLevel = (p->minLevel + p->maxLevel) / 2;
    p->highLevel = (p->midLevel + p->maxLevel) / 2;
    int32_t *s = p->samples;
    const int32_t n = p->sampleCount;
    if (s == nullptr || n < 1)
        return 0;
    // The zero closes a bright run that reaches the end of the line, provided the limit is above
    // 0. The buffer therefore needs one writable entry beyond sampleCount.
    s[n] = 0;
    const int32_t high = p->highLevel;
    int32_t runStart = -1, zoneEnd = -1, best = -1, bestEnd = 0, bestStart = 0;
    for (int32_t i = 0; i <= n; ++i) {
        if (s[i] >= high) {
            if (runStart < 0)
                runStart = i;
            continue;
        }
        if (runStart < 0)
            continue;
        const int32_t r = runStart;
        runStart = -1;
        // The difference is one less than the run's length, so a quietZoneMin of 10 asks for 11
        // bright samples. Shorter runs do not split the stretch.
        if ((i - 1) - r < p->quietZoneMin)
            continue;
        // The first zone merely sets zoneEnd, so two zones are needed; of equal stretches the
        // first is kept.
        if (zoneEnd >= 0 && r - zoneEnd > best) {
            best = r - zoneEnd;
            bestEnd = zoneEnd;
            bestStart = r;
        }
        zoneEnd = i - 1;
    }
    if (best < 0)
        return 0;
    // Zones ending at 59 and starting at 300 give the region 60 to 299. The region is stored even
    // when it proves too short and 0 is returned.
    p->regionStart = bestEnd + 1;
    p->regionEnd = bestStart - 1;
    return p->regionEnd - p->regionStart >= p->stretchMinLength ? 1 : 0;
}

// Takes the first region that is long enough, not the longest, and succeeds only once a quiet run
// follows it. midLevel, quietRunMin and regionMinLength must be set by the caller.
int32_t fnsmob00(LowResScanParams *p) {
    const int32_t *s = p->samples;
    const int32_t n = p->sampleCount;
    if (s == nullptr)
        return 0;
    enum { Before, Quiet, Inside } state = Before;
    int32_t runStart = -1;
    for (int32_t i = 0; i < n; ++i) {
        const bool bright = s[i] >= p->midLevel;
        if (!bright) {
            runStart = -1;
            if (state == Quiet) {
                p->regionStart = i;
                state = Inside;
            }
            if (state == Inside)
                p->regionEnd = i;
            continue;
        }
        if (runStart < 0)
            runStart = i;
        // The run's length counts from its first sample.
        const bool quiet = i - runStart >= p->quietRunMin;
        // When the region is still too short, the state stays Inside, so the next dark sample
        // extends it from the same start.
        if (state == Before && quiet)
            state = Quiet;
        else if (state == Inside && quiet && p->regionEnd - p->regionStart > p->regionMinLength)
            return 1;
    }
    return 0;
}

// Places the vertex of a parabola through three samples; index must have a neighbour on both
// sides. Samples 10, 20, 16 around index 5 give d = -28 and an offset of 6144 / 28 = 219 toward
// the 16, hence 5339.
int32_t xaaoii00(const int32_t *samples, int32_t index) {
    const int32_t a = samples[index - 1], b = samples[index], c = samples[index + 1];
    const int32_t d = 2 * (a + c - 2 * b);
    const int32_t base = index * 1024;
    if (d == 0)
        return base;
    // The cap of half a sample keeps the vertex nearer to this sample than to its neighbours.
    int32_t offset = absolute(a - c) * 1024 / absolute(d);
    if (offset > 512)
        offset = 512;
    if (d < 0) // a maximum: toward the higher neighbour
        return c > a ? base + offset : base - offset;
    return c < a ? base + offset : base - offset; // a minimum: toward the lower
}

// The first and last samples lack a neighbour for the parabola and keep their whole position, as
// the closing space at n - 1 does.
int32_t lowres_position(const LowResScanParams *p, int32_t index) {
    if (index <= 0 || index >= p->sampleCount - 1)
        return index * 1024;
    return xaaoii00(p->samples, index);
}

// Interpolates linearly and rounds through the added 512. Position 2560 between values 10 and 20
// gives 15. Positions from the last sample onward return -1, since the next value is needed.
int32_t xneplt00(int32_t position, const int32_t *values, int32_t count) {
    if (position < 0)
        return -1;
    const int32_t i = position / 1024, f = position % 1024;
    if (i > count - 2)
        return -1;
    return (f * (values[i + 1] - values[i]) + 1024 * values[i] + 512) >> 10;
}

// x is a whole number while xs counts in 1/1024, hence the scaling. The first rising segment that
// holds x is used; equal ends are skipped, which avoids a division by zero. For xs 1024 to 3072
// and ys 10 to 30, x = 2 gives 20.
int32_t xitroa00(int32_t x, const int32_t *xs, int32_t count, const int32_t *ys) {
    const int64_t at = int64_t{x} * 1024;
    for (int32_t i = 0; i + 1 < count; ++i) {
        if (xs[i] == xs[i + 1] || at < xs[i] || at > xs[i + 1])
            continue;
        const int64_t f = (at - xs[i]) * 1024 / (int64_t{xs[i + 1]} - xs[i]);
        return static_cast<int32_t>(
            ((int64_t{ys[i + 1]} - ys[i]) * f + 1024 * int64_t{ys[i]} + 512) >> 10);
    }
    return -1;
}

// Finds where the line between two samples meets a level. From 100 at index 7 to 60 at index 8,
// level 90 lies at 7168 + 256 = 7424. A flat pair or a level outside it returns 0 and leaves *out
// alone.
int32_t xnepla00(const int32_t *samples, int32_t index, int32_t level, int32_t *out) {
    const int32_t a = samples[index], b = samples[index + 1];
    const int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    if (a == b || level < lo || level > hi)
        return 0;
    *out = 1024 * index + absolute(level - a) * 1024 / absolute(b - a);
    return 1;
}

// Both bounds are inclusive. Records beyond the capacity are dropped silently, and the early break
// relies on the extrema being in sample order.
void lowres_collect(const LowResScanParams *p, int32_t first, int32_t last, bool withPositions,
                    ExtremumRecord *minima, int32_t *minimaCount, ExtremumRecord *maxima,
                    int32_t *maximaCount, int32_t capacity) {
    *minimaCount = 0;
    *maximaCount = 0;
    const int32_t count = p->extremumCount < kLowResList ? p->extremumCount : kLowResList;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = absolute(p->extrema[i]);
        if (index < first)
            continue;
        if (index > last)
            break;
        if (p->extrema[i] > 0) {
            if (*maximaCount < capacity)
                maxima[(*maximaCount)++] = recordOf(p, i, withPositions);
        } else if (*minimaCount < capacity) {
            minima[(*minimaCount)++] = recordOf(p, i, withPositions);
        }
    }
}

// Run this after gtienr00, which leaves the same lists sorted by level; bidiev00 needs them in
// sample order.
void bidlwd00(LowResScanParams *p) {
    lowres_collect(p, p->regionStart, p->regionEnd, true, p->minima, &p->minimaCount, p->maxima,
                   &p->maximaCount, kLowResList);
}

// Sorts the records in place and returns how many of the widest level gaps are worth trying.
// Minima 40, 42, 90 give gaps of 48 at level 42 and 2 at level 40; only the first reaches 48 / 4 =
// 12, so threshold 42 marks 40 and 42 as wide.
int32_t lowres_levelClasses(ExtremumRecord *records, int32_t count, bool maxima, LevelGap *gaps,
                            int32_t limit) {
    if (count < 2)
        return 0;
    std::qsort(records, static_cast<size_t>(count), sizeof *records, CompareWideLevels);
    for (int32_t i = 0; i + 1 < count; ++i) {
        // The threshold sits on the wide side of the gap: the darker level for bars, the brighter
        // one for spaces.
        gaps[i].level = maxima ? records[i + 1].level : records[i].level;
        gaps[i].gap = records[i + 1].level - records[i].level;
    }
    std::qsort(gaps, static_cast<size_t>(count - 1), sizeof *gaps, CompareTGaps);
    const int32_t least = gaps[0].gap / 4 > 2 ? gaps[0].gap / 4 : 2;
    int32_t classes = 0;
    while (classes < count - 1 && classes < limit && gaps[classes].gap >= least)
        ++classes;
    return classes;
}

void gtienr00(LowResScanParams *p) {
    lowres_collect(p, p->regionStart, p->regionEnd, false, p->minima, &p->minimaCount, p->maxima,
                   &p->maximaCount, kLowResList);
    p->minimaClassCount =
        lowres_levelClasses(p->minima, p->minimaCount, false, p->minimaGaps, kLowResList);
    p->maximaClassCount =
        lowres_levelClasses(p->maxima, p->maximaCount, true, p->maximaGaps, kLowResList - 1);
}

// Merges the wide records of both lists by sample index. The wide flags must be set beforehand,
// and the list is cut short at kLowResList - 1 entries.
void bidiev00(LowResScanParams *p) {
    int32_t i = 0, j = 0, n = 0;
    while (n < kLowResList - 1) {
        while (i < p->minimaCount && !p->minima[i].wide)
            ++i;
        while (j < p->maximaCount && !p->maxima[j].wide)
            ++j;
        const bool haveMin = i < p->minimaCount, haveMax = j < p->maximaCount;
        if (!haveMin && !haveMax)
            break;
        if (haveMin && (!haveMax || p->minima[i].sampleIndex < p->maxima[j].sampleIndex))
            p->wideElements[n++] = p->minima[i++];
        else
            p->wideElements[n++] = p->maxima[j++];
    }
    p->wideCount = n;
}

int32_t cekape00(const LowResScanParams *p) {
    return p->moduleSize >= p->minModuleSize && p->moduleSize <= p->maxModuleSize ? 1 : 0;
}

namespace {

// The standard normal distribution function, tabled at 1/32 from -5 to 5.
struct NormalTable {
    std::array<float, 321> v{};
    // Uses the identity that the distribution function is half of 1 + erf(x / sqrt 2); entry 160
    // stands for 0 and holds 0.5.
    NormalTable() {
        for (int32_t i = 0; i < 321; ++i)
            v[static_cast<size_t>(i)] =
                0.5f * (1.0f + std::erf((static_cast<float>(i) / 32.0f - 5.0f) / 1.41421356f));
    }
};

} // namespace

float lowres_normalCdf(float z) {
    // Built on the first call and reused afterwards.
    static const NormalTable table;
    const float t = (z + 5.0f) * 32.0f;
    if (t <= 0.0f)
        return 0.0f;
    // Stopping at 320 keeps i + 1 within the 321 entries for the interpolation below.
    if (t >= 320.0f)
        return 1.0f;
    const int32_t i = static_cast<int32_t>(t);
    const float f = t - static_cast<float>(i);
    return table.v[static_cast<size_t>(i)] * (1.0f - f) + table.v[static_cast<size_t>(i + 1)] * f;
}
