// Low-resolution UPC-A, EAN-13, EAN-8 and UPC-E. With one to four samples a
// module the one-module elements hardly show in the profile, but every
// element wider than one module still leaves an extremum deeper than the
// one-module bars and spaces of the guards. The reader finds the symbol
// between two quiet zones, takes the guard levels of each form whose module
// fits, classifies the extrema by pairs of level thresholds below the guard
// bars and above the guard spaces, and reads each seven-module digit window
// from the kinds and positions of its classified elements, the window
// re-anchored on every digit. Parity, the check digit and an element check
// (deeper, wider-looking elements never get narrower widths than weaker
// ones) keep only sound reads, and only an unambiguous one goes through the
// UPC/EAN text rules.
#include <cstdlib>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "kxd.h"
#include "linear/engine.h"
#include "linear/upcean.h"

namespace {

enum Form : int32_t { kFormUpcA = 0, kFormEan13 = 1, kFormEan8 = 2, kFormUpcE = 3 };
constexpr int32_t kFormModules[4] = {95, 95, 67, 51};
// Encoded digits of each form (EAN-13's leading digit lies in the parity).
constexpr int32_t kFormDigits[4] = {12, 12, 8, 6};

// Element widths of the values in the order a left-half window meets them
// (space first); a right-half window meets the same widths bar first.
// Values 0-9 odd parity, 10-19 even parity.
constexpr char kPatterns[20][5] = {"3211", "2221", "2122", "1411", "1132", "1231", "1114",
                                   "1312", "1213", "3112", "1123", "1222", "2212", "1141",
                                   "2311", "1321", "4111", "2131", "3121", "2113"};

// Digit classes by (classified element count, code of their kinds), -1
// invalid: the windows where parity must be told, and all others.
constexpr int8_t kClassParity[3][8] = {
    {8, 3, -1, -1, -1, -1, -1, -1}, {9, 5, 0, 4, -1, -1, -1, -1}, {-1, -1, 1, -1, 2, 6, 7, -1}};
constexpr int8_t kClassPlain[3][8] = {
    {-1, 3, -1, -1, -1, -1, -1, -1}, {-1, 5, 0, 4, -1, -1, -1, -1}, {-1, -1, 1, -1, 2, -1, -1, -1}};

// The leading EAN-13 digit from the parity of the six left digits (bit 5
// the first, 1 odd).
constexpr uint8_t kEan13Parity[10] = {0x3F, 0x34, 0x32, 0x31, 0x2C, 0x26, 0x23, 0x2A, 0x29, 0x25};

// Distances in 1/1024 module.
constexpr int32_t kModule = 1024;
constexpr int32_t kParityLongSpan = 3583; // class 0: the two elements 3.5 modules apart
constexpr int32_t kClass0Centre = 7169;   // class 0: twice the elements' mean centre
constexpr int32_t kClass0First = 2561;
constexpr int32_t kClass3First = 4096;
constexpr int32_t kClass8First = 3072;
constexpr int32_t kMaxPairScore = 800;
constexpr int32_t kMaxSingleError = 921;
// A ten-sample sum this far from ten times the mid level tells dark from
// light.
constexpr int32_t kDarkLightMargin = 20;
// Element check: a four-module element's quality floor and the distance of
// its neighbouring extrema (a missing one counts 2.5 modules).
constexpr int32_t kFourModuleQuality = 70;
constexpr int32_t kFourModuleSpacing = 4608;
constexpr int32_t kMissingNeighbour = 2560;
// Thresholds stay farther than this fraction of the way from the mid
// level to the darkest minimum (brightest maximum).
constexpr int32_t kThresholdMargin = 8;
// Quality of a one-module element of full depth.
constexpr int32_t kQualityPerModule = 30;
// Element check: an element given a wider width than another of its kind
// needs at least 17/16 of that one's quality.
constexpr int32_t kWiderQualityNum = 17;
constexpr int32_t kWiderQualityDen = 16;

int32_t absolute(int32_t v) {
    return v < 0 ? -v : v;
}

// The profile at a position counted from the start end (1/1024 sample);
// -1 outside.
int32_t sampleAt(const LowResScanParams &p, const UpcLowResWork &w, int64_t position) {
    const int64_t at = w.forward ? position : int64_t{p.sampleCount - 1} * 1024 - position;
    if (at < 0 || at > int64_t{p.sampleCount - 1} * 1024)
        return -1;
    return xneplt00(static_cast<int32_t>(at), p.samples, p.sampleCount);
}

// Sample index and position of an extremum counted from the start end.
int32_t readingIndex(const LowResScanParams &p, const UpcLowResWork &w, int32_t index) {
    return w.forward ? index : p.sampleCount - 1 - index;
}
int32_t readingPosition(const LowResScanParams &p, const UpcLowResWork &w, int32_t index) {
    const int32_t at = lowres_position(&p, index);
    return w.forward ? at : (p.sampleCount - 1) * 1024 - at;
}

// Where module k of the symbol begins (1/1024 sample from the start end).
int64_t moduleStart(const UpcLowResWork &w, int32_t k) {
    return int64_t{w.start} + int64_t{k} * w.moduleSize;
}

// Guard references: the darkest bar and the brightest space among the
// region's extrema inside the guards; the profile at the guards' module
// centres stands in for a kind that none of them shows.
void guardLevels(const LowResScanParams &p, UpcLowResWork &w) {
    struct Span {
        int32_t first, end; // modules
    };
    Span spans[3];
    int32_t count = 0;
    const int32_t modules = kFormModules[w.form];
    spans[count++] = {0, 3};
    if (w.form == kFormUpcE) {
        spans[count++] = {45, 51};
    } else {
        const int32_t centre = (modules - 5) / 2;
        spans[count++] = {centre, centre + 5};
        spans[count++] = {modules - 3, modules};
    }
    int32_t bar = 256, space = -1, sampledBar = 256, sampledSpace = -1;
    for (int32_t s = 0; s < count; ++s) {
        const int64_t from = moduleStart(w, spans[s].first), to = moduleStart(w, spans[s].end);
        for (int32_t k = spans[s].first; k < spans[s].end; ++k) {
            const int32_t v = sampleAt(p, w, moduleStart(w, k) + w.moduleSize / 2);
            if (v < 0)
                continue;
            // Inside a guard every even module is a bar.
            if (k % 2 == 0)
                sampledBar = v < sampledBar ? v : sampledBar;
            else
                sampledSpace = v > sampledSpace ? v : sampledSpace;
        }
        for (int32_t i = 0; i < w.minimaCount; ++i) {
            const int64_t at = int64_t{readingIndex(p, w, w.minima[i].sampleIndex)} * 1024;
            if (at >= from && at < to && w.minima[i].level < bar)
                bar = w.minima[i].level;
        }
        for (int32_t i = 0; i < w.maximaCount; ++i) {
            const int64_t at = int64_t{readingIndex(p, w, w.maxima[i].sampleIndex)} * 1024;
            if (at >= from && at < to && w.maxima[i].level > space)
                space = w.maxima[i].level;
        }
    }
    w.guardBarLevel = bar < 256 ? bar : sampledBar;
    w.guardSpaceLevel = space >= 0 ? space : sampledSpace;
}

// Up to four threshold candidates from the ascending levels [first, last]:
// the level on the element's side of the largest step between successive
// levels (bars the darker, spaces the brighter), then the distinct levels
// next to it, alternately across the step and away from it, while either
// side has levels left.
} // namespace

int32_t upcThresholdCandidates(const int32_t *levels, int32_t first, int32_t last, bool bars,
                               int32_t *out) {
    if (last < first)
        return 0;
    int32_t step = -1, at = first;
    for (int32_t i = first; i < last; ++i) {
        const int32_t gap = levels[i + 1] - levels[i];
        // Bars take the first largest step from the darkest, spaces the
        // first from the brightest.
        if (gap > step || (!bars && gap == step)) {
            step = gap;
            at = i;
        }
    }
    int32_t n = 0;
    const int32_t start = last == first ? first : (bars ? at : at + 1);
    out[n++] = levels[start];
    // The next distinct level from `from` on in direction `dir`; the index
    // beyond the range when none is left.
    auto nextDistinct = [&](int32_t from, int32_t dir) {
        int32_t i = from;
        while (i >= first && i <= last) {
            bool seen = false;
            for (int32_t k = 0; k < n; ++k)
                seen = seen || out[k] == levels[i];
            if (!seen)
                break;
            i += dir;
        }
        return i;
    };
    const int32_t acrossDir = bars ? 1 : -1, awayDir = -acrossDir;
    int32_t across = start + acrossDir, away = start + awayDir;
    for (bool turn = true; n < 4; turn = !turn) {
        int32_t &cursor = turn ? across : away;
        const int32_t dir = turn ? acrossDir : awayDir;
        const int32_t next = nextDistinct(cursor, dir);
        if (next >= first && next <= last) {
            out[n++] = levels[next];
            cursor = next + dir;
            continue;
        }
        // This side is used up: the other side alone, if it has any.
        int32_t &other = turn ? away : across;
        const int32_t odir = turn ? awayDir : acrossDir;
        const int32_t more = nextDistinct(other, odir);
        if (more < first || more > last)
            break;
        out[n++] = levels[more];
        other = more + odir;
    }
    return n;
}

namespace {

// The bar and space threshold candidates of the current form: bars from
// the darkest minimum up to the guard bars, spaces from the brightest
// maximum down to the guard spaces, the guard level itself closing each
// range (at low resolution the one-module elements may leave no extremum
// of their own).
void thresholds(const UpcLowResWork &w, int32_t *bars, int32_t *barCount, int32_t *spaces,
                int32_t *spaceCount) {
    int32_t levels[kUpcExtrema + 1];
    int32_t n = 0;
    for (int32_t i = 0; i < w.minimaCount && w.sortedMinima[i].level <= w.guardBarLevel; ++i)
        levels[n++] = w.sortedMinima[i].level;
    if (n == 0 || levels[n - 1] != w.guardBarLevel)
        levels[n++] = w.guardBarLevel;
    *barCount = upcThresholdCandidates(levels, 0, n - 1, true, bars);
    // A wider element passes the mid level clearly: no threshold within an
    // eighth of the way from the mid level to the extreme level.
    const int32_t barBound = w.midLevel - (w.midLevel - w.sortedMinima[0].level) / kThresholdMargin;
    int32_t kept = 0;
    for (int32_t k = 0; k < *barCount; ++k)
        if (bars[k] < barBound)
            bars[kept++] = bars[k];
    *barCount = kept;
    n = 0;
    levels[n++] = w.guardSpaceLevel;
    for (int32_t i = 0; i < w.maximaCount; ++i) {
        const int32_t level = w.sortedMaxima[i].level;
        if (level > w.guardSpaceLevel || (level == w.guardSpaceLevel && n > 1))
            levels[n++] = level;
    }
    *spaceCount = upcThresholdCandidates(levels, 0, n - 1, false, spaces);
    const int32_t spaceBound =
        w.midLevel + (w.sortedMaxima[w.maximaCount - 1].level - w.midLevel) / kThresholdMargin;
    kept = 0;
    for (int32_t k = 0; k < *spaceCount; ++k)
        if (spaces[k] > spaceBound)
            spaces[kept++] = spaces[k];
    *spaceCount = kept;
}

// The element's extent: where the profile crosses the level halfway
// between the extremum and the mid level on either side of it (the
// one-module neighbours of a wide element need not reach the mid level
// itself), in 1/1024 sample of the profile; false when the extremum does
// not pass the mid level.
bool measuredExtent(const LowResScanParams &p, const UpcLowResWork &w, int32_t index, bool bar,
                    int32_t *from, int32_t *to) {
    const int32_t *s = p.samples;
    const int32_t n = p.sampleCount;
    const int32_t depth = bar ? w.midLevel - s[index] : s[index] - w.midLevel;
    if (depth <= 0)
        return false;
    const int32_t level = bar ? s[index] + depth / 2 : s[index] - depth / 2;
    auto inside = [&](int32_t i) { return bar ? s[i] < level : s[i] > level; };
    const int32_t reach = static_cast<int32_t>(int64_t{6} * w.moduleSize / 1024) + 2;
    int32_t left = index, right = index;
    while (left > 0 && index - left < reach && inside(left - 1))
        --left;
    while (right < n - 1 && right - index < reach && inside(right + 1))
        ++right;
    *from = left * 1024;
    *to = right * 1024;
    if (left > 0)
        xnepla00(s, left - 1, level, from);
    if (right < n - 1)
        xnepla00(s, right, level, to);
    return true;
}

// The classified elements of one threshold pair in reading order; false
// when more than the list holds.
bool buildElements(const LowResScanParams &p, UpcLowResWork &w, int32_t barThreshold,
                   int32_t spaceThreshold) {
    w.elementCount = 0;
    const int32_t count = p.extremumCount < kLowResList ? p.extremumCount : kLowResList;
    for (int32_t k = 0; k < count; ++k) {
        const int32_t i = w.forward ? k : count - 1 - k;
        const int32_t e = p.extrema[i];
        const int32_t index = absolute(e);
        if (index < p.regionStart || index > p.regionEnd)
            continue;
        const int32_t level = p.extremumLevels[i];
        const bool bar = e < 0;
        if (bar ? level > barThreshold : level < spaceThreshold)
            continue;
        // The element's sub-sample position: the middle of its extent (a
        // wide element's flat bottom or top puts its extremum anywhere on
        // it), else the extremum's own.
        int32_t from = 0, to = 0;
        const bool passes = measuredExtent(p, w, index, bar, &from, &to);
        int32_t position = readingPosition(p, w, index);
        if (passes) {
            const int32_t centre = static_cast<int32_t>((int64_t{from} + to) / 2);
            position = w.forward ? centre : (p.sampleCount - 1) * 1024 - centre;
        }
        // Two classified elements of one kind less than two modules apart
        // with the profile between them staying beyond halfway from the
        // threshold to the mid level are one element split by noise.
        if (w.elementCount > 0) {
            UpcElement &before = w.elements[w.elementCount - 1];
            if (before.kind == (bar ? 0 : 1) &&
                int64_t{position} - before.position < 2 * int64_t{w.moduleSize}) {
                const int32_t from = absolute(p.extrema[before.extremum]);
                const int32_t a = from < index ? from : index, b = from < index ? index : from;
                bool split = true;
                const int32_t keep =
                    bar ? (barThreshold + w.midLevel) / 2 : (spaceThreshold + w.midLevel) / 2;
                for (int32_t x = a; x <= b && split; ++x)
                    split = bar ? p.samples[x] <= keep : p.samples[x] >= keep;
                if (split) {
                    before.position = (before.position + position) / 2;
                    if (bar ? level < before.level : level > before.level)
                        before.level = level;
                    continue;
                }
            }
        }
        if (w.elementCount == kUpcElements)
            return false;
        UpcElement &el = w.elements[w.elementCount++];
        el.extremum = i;
        el.sampleIndex = readingIndex(p, w, index);
        el.kind = bar ? 0 : 1;
        el.level = level;
        el.position = position;
        el.slot = -1;
        el.width = 0;
        // The neighbouring extrema in reading order: the nearest of the
        // other kind that passes halfway from the element's level to the
        // mid level (smaller wiggles inside a wide element are noise).
        const int32_t halfway = (level + w.midLevel) / 2;
        auto neighbour = [&](int32_t step) -> int32_t {
            for (int32_t j = i + step; j >= 0 && j < count; j += step) {
                const bool other = (p.extrema[j] > 0) == bar;
                if (other && (bar ? p.extremumLevels[j] > halfway : p.extremumLevels[j] < halfway))
                    return j;
            }
            return -1;
        };
        const int32_t before = neighbour(w.forward ? -1 : 1), after = neighbour(w.forward ? 1 : -1);
        const int64_t m = w.moduleSize;
        const int64_t prev = before >= 0 ? readingPosition(p, w, absolute(p.extrema[before]))
                                         : el.position - kMissingNeighbour * m / kModule;
        const int64_t next = after >= 0 ? readingPosition(p, w, absolute(p.extrema[after]))
                                        : el.position + kMissingNeighbour * m / kModule;
        el.spacing = static_cast<int32_t>((next - prev) * kModule / m);
        // Quality: measured width times the depth beyond the mid level, a
        // full-depth module counting kQualityPerModule.
        const int32_t depth = bar ? w.midLevel - level : level - w.midLevel;
        const int32_t full = bar ? w.midLevel - p.minLevel : p.maxLevel - w.midLevel;
        const int32_t width =
            passes ? static_cast<int32_t>((int64_t{to} - from) * kModule / w.moduleSize) : 0;
        el.quality = depth > 0 && full > 0
                         ? static_cast<int32_t>(int64_t{width} * depth * kQualityPerModule /
                                                (int64_t{full} * kModule))
                         : 0;
    }
    return true;
}

// The ten-sample sum around the window's first and last element against ten
// times the mid level: 1 dark, 0 light, -1 undecided.
int32_t darkOrLight(const LowResScanParams &p, const UpcLowResWork &w, int64_t firstPosition,
                    int64_t lastPosition) {
    const int64_t mid = (firstPosition + lastPosition) / 2;
    int32_t sum = 0;
    for (int32_t k = 0; k < 10; ++k) {
        const int32_t v = sampleAt(p, w, mid + (2 * k - 9) * int64_t{w.moduleSize} / 4);
        if (v < 0)
            return -1;
        sum += v;
    }
    const int32_t reference = 10 * w.midLevel;
    if (sum < reference - kDarkLightMargin)
        return 1;
    if (sum > reference + kDarkLightMargin)
        return 0;
    return -1;
}

// The digit value of a window's class, -1 when it stays undecided.
int32_t digitValue(const LowResScanParams &p, const UpcLowResWork &w, int32_t cls, bool parity,
                   bool rightHalf, const UpcElement *const *els, const int32_t *rel,
                   int32_t count) {
    const int32_t f = rel[0], d = rel[count - 1] - rel[0];
    auto shade = [&]() { return darkOrLight(p, w, els[0]->position, els[count - 1]->position); };
    // The darker of the window's first two elements.
    const bool firstDarker = count >= 2 && els[0]->level < els[1]->level;
    switch (cls) {
    case 0: {
        if (!parity)
            return d > kParityLongSpan ? 9 : (f < kClass0First ? 0 : 4);
        const int32_t dark = shade();
        if (dark < 0)
            return -1;
        if (d > kParityLongSpan)
            return dark ? 19 : 9;
        const int32_t g = rel[0] + rel[count - 1];
        if (g < kClass0Centre)
            return dark ? 14 : 0;
        return dark ? 10 : 4;
    }
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return f < kClass3First ? 3 : 6;
    case 4:
        return (firstDarker != rightHalf) ? 7 : 8;
    case 5: {
        if (!parity)
            return 5;
        const int32_t dark = shade();
        if (dark < 0)
            return -1;
        return dark ? 15 : 5;
    }
    case 6:
        return 11;
    case 7:
        return 12;
    case 8:
        return f < kClass8First ? 16 : 13;
    case 9:
        return firstDarker ? 17 : 18;
    default:
        return -1;
    }
}

// Compares the measured element positions with the centres of the value's
// wider elements: the score (at most kMaxPairScore with two or more
// elements, error at most kMaxSingleError with one), -1 when they do not
// fit; the mean offset goes to offset.
int32_t patternScore(int32_t value, const int32_t *rel, int32_t count, int32_t *widths,
                     int32_t *offset) {
    int32_t expected[4];
    int32_t n = 0, at = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t width = kPatterns[value][k] - '0';
        if (width > 1) {
            if (n == 3)
                return -1;
            expected[n] = at * kModule + width * kModule / 2;
            widths[n++] = width;
        }
        at += width;
    }
    if (n != count)
        return -1;
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k)
        sum += rel[k] - expected[k];
    const int32_t mean = static_cast<int32_t>(sum / n);
    int64_t error = 0, spread = 0;
    for (int32_t k = 0; k < n; ++k) {
        error += absolute(rel[k] - expected[k]);
        spread += absolute(rel[k] - expected[k] - mean);
    }
    error /= n;
    spread /= n;
    *offset = mean;
    if (n >= 2) {
        const int64_t score = error * spread / kModule;
        return score <= kMaxPairScore ? static_cast<int32_t>(score) : -1;
    }
    if (error > kMaxSingleError)
        return -1;
    return static_cast<int32_t>(error * error / kModule);
}

} // namespace

// One half: `digits` windows of seven modules from w.halfEnd, each read
// from its classified elements and re-anchored on them; the values go to
// w.values from `first`. `parityMask` bit k: window k must tell parity.
// 1 read, 0 not.
int32_t decodeUpcEanHalf(const LowResScanParams &p, UpcLowResWork &w, int32_t first, int32_t digits,
                         int32_t parityMask, bool rightHalf) {
    const int64_t m = w.moduleSize;
    int64_t start = w.halfEnd;
    for (int32_t k = 0; k < digits; ++k) {
        const int64_t end = start + 7 * m;
        const UpcElement *els[3];
        UpcElement *own[3];
        int32_t rel[3];
        int32_t count = 0, code = 0;
        for (int32_t i = 0; i < w.elementCount; ++i) {
            UpcElement &el = w.elements[i];
            if (el.position < start || el.position >= end)
                continue;
            if (el.slot >= 0 || count == 3) {
                return 0;
            }
            const bool setsBit = rightHalf ? el.kind == 1 : el.kind == 0;
            code |= (setsBit ? 1 : 0) << count;
            rel[count] = static_cast<int32_t>((el.position - start) * kModule / m);
            els[count] = &el;
            own[count++] = &el;
        }
        if (count == 0) {
            return 0;
        }
        const bool parity = (parityMask >> k & 1) != 0;
        const int32_t cls = parity ? kClassParity[count - 1][code] : kClassPlain[count - 1][code];
        if (cls < 0) {
            return 0;
        }
        const int32_t value = digitValue(p, w, cls, parity, rightHalf, els, rel, count);
        if (value < 0) {
            return 0;
        }
        int32_t widths[3] = {}, offset = 0;
        const int32_t score = patternScore(value, rel, count, widths, &offset);
        if (score < 0)
            return 0;
        for (int32_t i = 0; i < count; ++i) {
            own[i]->slot = first + k;
            own[i]->width = widths[i];
        }
        w.values[first + k] = value;
        w.scoreSum += score;
        start += 7 * m + int64_t{offset} * m / kModule;
    }
    w.halfEnd = static_cast<int32_t>(start);
    return 1;
}

// Bars before spaces, each by quality ascending (ties by the width given,
// then by position, so that the order is total).
int HFactorCompare(const void *a, const void *b) {
    const auto *x = static_cast<const UpcElement *>(a);
    const auto *y = static_cast<const UpcElement *>(b);
    if (x->kind != y->kind)
        return x->kind < y->kind ? -1 : 1;
    if (x->quality != y->quality)
        return x->quality < y->quality ? -1 : 1;
    if (x->width != y->width)
        return x->width < y->width ? -1 : 1;
    if (x->position != y->position)
        return x->position < y->position ? -1 : 1;
    return 0;
}

namespace {

// The element check of a decoded candidate: ordered by HFactorCompare, the
// widths the digits give never decrease within the bars nor within the
// spaces, and every four-module element is deep and wide enough with room
// between its neighbours.
bool elementCheck(UpcLowResWork &w) {
    int32_t n = 0;
    for (int32_t i = 0; i < w.elementCount; ++i)
        if (w.elements[i].slot >= 0)
            w.sorted[n++] = w.elements[i];
    qsort(w.sorted, static_cast<size_t>(n), sizeof(UpcElement), HFactorCompare);
    for (int32_t i = 0; i < n; ++i) {
        const UpcElement &el = w.sorted[i];
        if (i > 0 && w.sorted[i - 1].kind == el.kind && w.sorted[i - 1].width > el.width)
            return false;
        // A wider width needs a clearly better quality than the narrower
        // ones: two elements that look alike to within a sixteenth cannot
        // be told apart as two and three modules.
        if (i > 0 && w.sorted[i - 1].kind == el.kind && w.sorted[i - 1].width < el.width &&
            int64_t{el.quality} * kWiderQualityDen <
                int64_t{w.sorted[i - 1].quality} * kWiderQualityNum)
            return false;
        if (el.width == 4 && (el.quality < kFourModuleQuality || el.spacing < kFourModuleSpacing))
            return false;
    }
    return true;
}

int32_t checkDigitOf(const int32_t *digits, int32_t n) {
    // Weights 3, 1, 3, ... from the last digit before the check leftwards.
    int32_t sum = 0;
    for (int32_t i = 0; i < n; ++i)
        sum += ((n - i) % 2 == 1 ? 3 : 1) * digits[i];
    return (10 - sum % 10) % 10;
}

int32_t parityWord(const int32_t *values, int32_t n) {
    int32_t word = 0;
    for (int32_t i = 0; i < n; ++i)
        word = (word << 1) | (values[i] < 10 ? 1 : 0);
    return word;
}

// The UPC-E digits' number system and check digit from their parity; false
// for a pattern no UPC-E has, or a check digit that does not fit.
bool upceSystem(const int32_t *values, int32_t *system, int32_t *check) {
    const int32_t word = parityWord(values, 6);
    for (int32_t c = 0; c < 10; ++c)
        for (int32_t ns = 0; ns < 2; ++ns) {
            const int32_t pattern = ns == 0 ? upcEParity[c] : (~upcEParity[c]) & 0x3F;
            if (pattern != word)
                continue;
            int32_t e[6];
            for (int32_t i = 0; i < 6; ++i)
                e[i] = values[i] % 10;
            int32_t a[11] = {ns};
            const int32_t last = e[5];
            const int32_t x[4][10] = {{e[0], e[1], last, 0, 0, 0, 0, e[2], e[3], e[4]},
                                      {e[0], e[1], e[2], 0, 0, 0, 0, 0, e[3], e[4]},
                                      {e[0], e[1], e[2], e[3], 0, 0, 0, 0, 0, e[4]},
                                      {e[0], e[1], e[2], e[3], e[4], 0, 0, 0, 0, last}};
            const int32_t row = last <= 2 ? 0 : (last == 3 ? 1 : (last == 4 ? 2 : 3));
            for (int32_t i = 0; i < 10; ++i)
                a[1 + i] = x[row][i];
            if (checkDigitOf(a, 11) != c)
                return false;
            *system = ns;
            *check = c;
            return true;
        }
    return false;
}

// Parity and check digit of the decoded values of the current form.
bool paritySound(const UpcLowResWork &w) {
    const int32_t *v = w.values;
    int32_t d[13];
    switch (w.form) {
    case kFormUpcE: {
        int32_t ns = 0, c = 0;
        return upceSystem(v, &ns, &c);
    }
    case kFormEan13: {
        const int32_t word = parityWord(v, 6);
        int32_t lead = -1;
        for (int32_t l = 0; l < 10; ++l)
            if (kEan13Parity[l] == word)
                lead = l;
        if (lead < 0)
            return false;
        d[0] = lead;
        for (int32_t i = 0; i < 12; ++i)
            d[1 + i] = v[i] % 10;
        return checkDigitOf(d, 12) == d[12];
    }
    default: {
        const int32_t n = kFormDigits[w.form];
        for (int32_t i = 0; i < n; ++i) {
            if (v[i] >= 10)
                return false;
            d[i] = v[i];
        }
        return checkDigitOf(d, n - 1) == d[n - 1];
    }
    }
}

bool sameValues(const UpcCandidate &a, const UpcCandidate &b) {
    if (a.count != b.count)
        return false;
    for (int32_t i = 0; i < a.count; ++i)
        if (a.values[i] != b.values[i])
            return false;
    return true;
}

// The one candidate a form keeps: equal candidates merge, of two that
// differ the higher score goes (the earlier on a tie). -1 when none.
int32_t keptCandidate(const UpcLowResWork &w, int32_t form) {
    int32_t kept = -1;
    for (int32_t i = 0; i < w.candidateCount[form]; ++i) {
        const UpcCandidate &c = w.candidates[form][i];
        if (!c.valid)
            continue;
        if (kept < 0) {
            kept = i;
            continue;
        }
        const UpcCandidate &k = w.candidates[form][kept];
        if (sameValues(c, k))
            continue;
        if (c.score <= k.score)
            kept = i;
    }
    return kept;
}

// One threshold pair of the current form: the halves, parity, check digit
// and element check; a sound read is stored as a candidate.
void decodeThresholdPair(const LowResScanParams &p, UpcLowResWork &w, int32_t barThreshold,
                         int32_t spaceThreshold) {
    if (!buildElements(p, w, barThreshold, spaceThreshold))
        return;
    w.scoreSum = 0;
    w.halfEnd = static_cast<int32_t>(moduleStart(w, 3));
    if (w.form == kFormUpcE) {
        w.half = 0;
        if (decodeUpcEanHalf(p, w, 0, 6, 0x3F, false) == 0)
            return;
    } else {
        const int32_t half = kFormDigits[w.form] / 2;
        // EAN-13 tells parity in left digits two to six.
        const int32_t parityMask = w.form == kFormEan13 ? 0x3E : 0;
        w.half = 0;
        if (decodeUpcEanHalf(p, w, 0, half, parityMask, false) == 0)
            return;
        w.half = 1;
        w.halfEnd = static_cast<int32_t>(w.halfEnd + 5 * int64_t{w.moduleSize});
        if (decodeUpcEanHalf(p, w, half, half, 0, true) == 0)
            return;
    }
    if (!paritySound(w) || !elementCheck(w))
        return;
    if (w.candidateCount[w.form] == kUpcCandidates)
        return;
    UpcCandidate &c = w.candidates[w.form][w.candidateCount[w.form]++];
    c.count = kFormDigits[w.form];
    for (int32_t i = 0; i < c.count; ++i)
        c.values[i] = w.values[i];
    c.valid = 1;
    c.score = w.scoreSum;
}

} // namespace

// One reading direction: every enabled form with each pair of threshold
// candidates; the direction's result is the single candidate left when
// exactly one form holds one. 1 result, 0 none, 999 stop.
int32_t decodeUpcEanDirection(DecoderContext *ctx, LowResScanParams *params, int32_t slot) {
    const LowResScanParams &p = *params;
    UpcLowResWork &w = ctx->lowRes.upcEan;
    w.forward = params->forward;
    w.start = (w.forward ? p.regionStart : p.sampleCount - 1 - p.regionEnd) * 1024;
    for (int32_t form = kFormUpcA; form <= kFormUpcE; ++form) {
        w.candidateCount[form] = 0;
        if ((w.forms >> form & 1) == 0)
            continue;
        const int32_t module = (p.regionEnd - p.regionStart) * 1024 / kFormModules[form];
        if (module < p.minModuleSize || module > p.maxModuleSize)
            continue;
        w.form = form;
        w.moduleSize = module;
        w.digitCount = kFormDigits[form];
        guardLevels(p, w);
        int32_t bars[4], spaces[4], barCount = 0, spaceCount = 0;
        thresholds(w, bars, &barCount, spaces, &spaceCount);
        for (int32_t b = 0; b < barCount; ++b)
            for (int32_t s = 0; s < spaceCount; ++s) {
                if (uiiytp00(ctx) != 0)
                    return KXD_STOP;
                decodeThresholdPair(p, w, bars[b], spaces[s]);
            }
    }
    // Selection: one candidate per form, then UPC-A against EAN-13.
    int32_t kept[4];
    for (int32_t form = 0; form < 4; ++form)
        kept[form] = (w.forms >> form & 1) != 0 ? keptCandidate(w, form) : -1;
    if (kept[kFormUpcA] >= 0 && kept[kFormEan13] >= 0) {
        const UpcCandidate &a = w.candidates[kFormUpcA][kept[kFormUpcA]];
        const UpcCandidate &e = w.candidates[kFormEan13][kept[kFormEan13]];
        const bool lead0 = parityWord(e.values, 6) == 0x3F;
        if ((lead0 && sameValues(a, e)) || a.score < e.score)
            kept[kFormEan13] = -1;
        else
            kept[kFormUpcA] = -1;
    }
    int32_t forms = 0, which = -1;
    for (int32_t form = 0; form < 4; ++form)
        if (kept[form] >= 0) {
            ++forms;
            which = form;
        }
    w.validCount = forms;
    if (forms != 1)
        return 0;
    const UpcCandidate &c = w.candidates[which][kept[which]];
    w.resultForm[slot] = which;
    w.resultCount[slot] = c.count;
    for (int32_t i = 0; i < c.count; ++i)
        w.resultValues[slot][i] = c.values[i];
    return 1;
}

int32_t lwreuc00(DecoderContext *ctx, LowResScanParams *p) {
    if ((p->upcEanForms & 0xF) == 0)
        return -1;
    UpcLowResWork &w = ctx->lowRes.upcEan;
    w.forms = p->upcEanForms & 0xF;
    const int32_t begun = lowres_beginReader(ctx, p, &w, 5);
    if (begun != 0)
        return begun;
    // The quiet level, about 7/9 of the brightest extremum.
    const int32_t h = p->maxLevel;
    const int32_t o = 2 * h / 3;
    w.twoThirdsLevel = o;
    w.quietLevel = h - 2 * (h - o) / 3;
    // The symbol between two quiet zones: a run of at least upcQuietShort
    // samples at the quiet level arms each end, one shorter than
    // upcQuietFull is short; both short, or a region of 29 samples or less,
    // is refused.
    const int32_t n = p->sampleCount;
    const int32_t *s = p->samples;
    int32_t run = 0, start = -1, startRun = 0;
    for (int32_t i = 0; i < n && start < 0; ++i) {
        if (s[i] >= w.quietLevel) {
            ++run;
        } else {
            if (run >= p->upcQuietShort) {
                start = i;
                startRun = run;
            }
            run = 0;
        }
    }
    run = 0;
    int32_t end = -1, endRun = 0;
    for (int32_t i = n - 1; i >= 0 && end < 0; --i) {
        if (s[i] >= w.quietLevel) {
            ++run;
        } else {
            if (run >= p->upcQuietShort) {
                end = i;
                endRun = run;
            }
            run = 0;
        }
    }
    if (start < 0 || end < 0 || (startRun < p->upcQuietFull && endRun < p->upcQuietFull) ||
        end - start <= 29)
        return -1;
    p->regionStart = start;
    p->regionEnd = end;
    // The region's minima and maxima; a hundred of either is no UPC/EAN.
    w.minimaCount = w.maximaCount = 0;
    int64_t minSum = 0, maxSum = 0;
    const int32_t count = p->extremumCount < kLowResList ? p->extremumCount : kLowResList;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t index = absolute(p->extrema[i]);
        if (index < start || index > end)
            continue;
        const bool maximum = p->extrema[i] > 0;
        int32_t &c = maximum ? w.maximaCount : w.minimaCount;
        if (c == kUpcExtrema)
            return -1;
        ExtremumRecord &r = maximum ? w.maxima[c] : w.minima[c];
        ++c;
        r.sampleIndex = index;
        r.level = p->extremumLevels[i];
        r.wide = 0;
        r.position = index * 1024;
        r.kind = maximum ? 1 : 0;
        (maximum ? maxSum : minSum) += r.level;
    }
    if (w.minimaCount == 0 || w.maximaCount == 0)
        return -1;
    w.meanMinLevel = static_cast<int32_t>(minSum / w.minimaCount);
    w.meanMaxLevel = static_cast<int32_t>(maxSum / w.maximaCount);
    w.midLevel = (w.meanMinLevel + w.meanMaxLevel) / 2;
    for (int32_t i = 0; i < w.minimaCount; ++i)
        w.sortedMinima[i] = w.minima[i];
    for (int32_t i = 0; i < w.maximaCount; ++i)
        w.sortedMaxima[i] = w.maxima[i];
    qsort(w.sortedMinima, static_cast<size_t>(w.minimaCount), sizeof(ExtremumRecord),
          CompareWideLevels);
    qsort(w.sortedMaxima, static_cast<size_t>(w.maximaCount), sizeof(ExtremumRecord),
          CompareWideLevels);
    // Both reading directions; exactly one must give a result.
    int32_t found = 0, forward = 1;
    for (int32_t dir = 0; dir < 2; ++dir) {
        if ((p->upcDirections >> dir & 1) == 0)
            continue;
        p->forward = dir == 0 ? 1 : 0;
        const int32_t got = decodeUpcEanDirection(ctx, p, found);
        if (got == KXD_STOP)
            return KXD_STOP;
        if (lowres_filterTrial(dir, got) == 1) {
            forward = dir == 0 ? 1 : 0;
            ++found;
        }
    }
    if (found != 1)
        return -1;
    // The digits through the UPC/EAN text rules: conversions, check-digit
    // and number-system options and the AIM identifier follow the settings.
    const int32_t form = w.resultForm[0];
    const int32_t *v = w.resultValues[0];
    int32_t values[14];
    int32_t accepted = 0;
    if (form == kFormUpcE) {
        int32_t ns = 0, check = 0;
        upceSystem(v, &ns, &check);
        values[0] = ns;
        for (int32_t i = 0; i < 6; ++i)
            values[1 + i] = v[i] % 10;
        values[7] = parityWord(v, 6);
        accepted = cducgt01(ctx, values, nullptr, 7);
    } else if (form == kFormEan8) {
        for (int32_t i = 0; i < 8; ++i)
            values[i] = v[i];
        values[8] = 0xF;
        accepted = cducgt00(ctx, values, nullptr, 9);
    } else {
        for (int32_t i = 0; i < 12; ++i)
            values[i] = v[i] % 10;
        values[12] = parityWord(v, 6);
        accepted = cducgt00(ctx, values, nullptr, 13);
    }
    if (accepted != 1)
        return -1;
    return lowres_accept(p, forward);
}
