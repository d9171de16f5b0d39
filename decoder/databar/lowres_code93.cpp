// Low-resolution Code 93: every character is nine modules of three bars
// and three spaces one to four modules wide, so the reader anchors the
// symbol on the four-module bars of the start and stop characters, takes
// the direction, module and character count from them, classes the
// elements as one module or wider by level thresholds and reads each
// nine-module window from the kinds and distances of its wider elements.
#include <algorithm>
#include <cstdlib>
#include <initializer_list>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "kxd.h"
#include "linear/code93.h"
#include "linear/engine.h"

namespace {

constexpr int32_t kValues = 47;     // data and check values 0-46
constexpr int32_t kStartStop = 47;  // the start and stop character
constexpr int32_t kKeyError = 922;  // largest error of one distance, 1/1024 module
constexpr int32_t kGapMargin = 202; // 1/1024 module

// The wider elements (two to four modules) of each value: their kinds,
// centres in half modules from the character's start and widths, the
// code of the kinds (base 4, bar 1, space 2, the last most significant) and
// the value whose wider elements lie only half a module apart.
struct WideInfo {
    int32_t count;
    int32_t kinds[3]; // 0 bar, 1 space
    int32_t centres[3];
    int32_t widths[3];
    int32_t code;
    int32_t partner; // -1 none
};

struct WideTable {
    WideInfo info[kValues];
    KeyPath paths[kValues];
};

WideTable makeTable() {
    WideTable t{};
    for (int32_t v = 0; v < kValues; ++v) {
        WideInfo &w = t.info[v];
        int32_t at = 0, mult = 1;
        for (int32_t e = 0; e < 6; ++e) {
            const int32_t width = code93Elements[v][e] - '0';
            if (width > 1 && w.count < 3) {
                w.kinds[w.count] = e % 2;
                w.centres[w.count] = 2 * at + width;
                w.widths[w.count] = width;
                w.code += mult * (e % 2 == 0 ? 1 : 2);
                mult *= 4;
                ++w.count;
            }
            at += width;
        }
        // Keys level by level: first to last (three elements), first to
        // second (two or three), the first's position.
        KeyPath &k = t.paths[v];
        k.group = static_cast<int8_t>(w.code);
        k.keys[0] = static_cast<int8_t>(w.count == 3 ? w.centres[2] - w.centres[0] : 0);
        k.keys[1] = static_cast<int8_t>(w.count >= 2 ? w.centres[1] - w.centres[0] : 0);
        k.keys[2] = static_cast<int8_t>(w.centres[0]);
        k.value = static_cast<uint8_t>(v);
    }
    for (int32_t a = 0; a < kValues; ++a) {
        t.info[a].partner = -1;
        for (int32_t b = 0; b < kValues; ++b) {
            const WideInfo &x = t.info[a], &y = t.info[b];
            if (a == b || x.code != y.code)
                continue;
            const int32_t shift = y.centres[0] - x.centres[0];
            bool close = shift == 1 || shift == -1;
            for (int32_t e = 1; e < x.count && close; ++e)
                close = y.centres[e] - x.centres[e] == shift;
            if (close)
                t.info[a].partner = b;
        }
    }
    return t;
}

const WideTable &table() {
    static const WideTable t = makeTable();
    return t;
}

// RAII: the profile turned round in place for a symbol that reads from the
// right, turned back whatever way the reader leaves.
class Reversal {
  public:
    explicit Reversal(LowResScanParams &p) : p_(p) {}
    void turn() {
        for (int32_t a = 0, b = p_.sampleCount - 1; a < b; ++a, --b) {
            const int32_t t = p_.samples[a];
            p_.samples[a] = p_.samples[b];
            p_.samples[b] = t;
        }
        turned_ = !turned_;
    }
    bool turned() const { return turned_; }
    ~Reversal() {
        if (turned_)
            turn();
    }

  private:
    LowResScanParams &p_;
    bool turned_ = false;
};

int32_t absolute(int32_t v) {
    return v < 0 ? -v : v;
}

// Width and centre of the bar (or space) at `index` where the profile
// crosses `level`; on the element's flank (halfway to the level or
// further), a neighbour that goes further beyond the level by more than 4
// grey levels ends the element at the turn. (Noise on a flat bottom does
// not.)
bool measureElementWidth(const LowResScanParams &p, Code93LowResWork &w, int32_t index,
                         bool isSpace, int32_t level) {
    const int32_t *s = p.samples;
    const auto beyond = [&](int32_t v) { return isSpace ? v > level : v < level; };
    if (index <= p.regionStart || index >= p.regionEnd || !beyond(s[index]))
        return false;
    int32_t edge[2];
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t step = side == 0 ? -1 : 1;
        int32_t j = index;
        bool done = false;
        while (!done) {
            const int32_t next = j + step;
            if (next < p.regionStart || next > p.regionEnd)
                return false;
            if (!beyond(s[next])) {
                const int32_t from = side == 0 ? next : j;
                if (xnepla00(s, from, level, &edge[side]) == 0)
                    edge[side] = (side == 0 ? next : j) * 1024 + 512;
                done = true;
            } else if (2 * absolute(s[j] - s[index]) >= absolute(level - s[index]) &&
                       (isSpace ? s[next] > s[j] + 4 : s[next] < s[j] - 4)) {
                edge[side] = j * 1024; // merges with a stronger neighbour here
                done = true;
            } else {
                j = next;
            }
        }
    }
    w.elementWidth = edge[1] - edge[0];
    w.elementCentre = (edge[0] + edge[1]) / 2;
    return w.elementWidth > 0;
}

// Distance in 1/1024 module between two positions in 1/1024 sample.
int32_t inModules(const LowResScanParams &p, int32_t from, int32_t to) {
    return static_cast<int32_t>((int64_t{to} - from) * 1024 / p.moduleSize);
}

// Whether the gap from the window's last wider element to the next merged
// one (after) or from the previous one to the window's first (before) is
// wide enough for `value`.
bool checkCode93Gap(const LowResScanParams &p, int32_t first, int32_t last, bool after,
                    int32_t value) {
    const WideInfo &info = table().info[value];
    int32_t distance, least;
    if (after) {
        if (last + 1 >= p.wideCount)
            return false;
        distance = inModules(p, p.wideElements[last].position, p.wideElements[last + 1].position);
        least = 512 * (18 - info.centres[info.count - 1]);
    } else {
        if (first < 1)
            return false;
        distance = inModules(p, p.wideElements[first - 1].position, p.wideElements[first].position);
        least = 512 * info.centres[0];
    }
    return distance > least + kGapMargin;
}

// The value of the character in [windowStart, windowEnd) from its wider
// elements; the merged elements it took go to first and last. -1 none.
int32_t decodeCode93Window(const LowResScanParams &p, Code93LowResWork &w, int32_t *first,
                           int32_t *last) {
    int32_t i = w.cursor;
    while (i < p.wideCount && p.wideElements[i].position < w.windowStart)
        ++i;
    int32_t n = 0, code = 0, mult = 1;
    while (i + n < p.wideCount && p.wideElements[i + n].position < w.windowEnd) {
        if (n == 3)
            return -1;
        code += mult * (p.wideElements[i + n].kind == 0 ? 1 : 2);
        mult *= 4;
        ++n;
    }
    if (n == 0)
        return -1;
    const ExtremumRecord *e = p.wideElements + i;
    const int32_t measures[3] = {n == 3 ? inModules(p, e[0].position, e[2].position) : 0,
                                 n >= 2 ? inModules(p, e[0].position, e[1].position) : 0,
                                 inModules(p, w.windowStart, e[0].position)};
    int32_t prefix[3] = {0, 0, 0}, value = -1;
    int64_t error = 0;
    for (int32_t level = 0; level < 3; ++level) {
        int32_t key = 0;
        const int64_t got = lowres_closestKey(table().paths, kValues, code, level, prefix, 512, 0,
                                              measures[level], &key, &value);
        if (got < 0 || got > kKeyError)
            return -1;
        prefix[level] = key;
        error += got;
    }
    // Two values whose wider elements lie half a module apart: the order
    // of the first two elements' widths tells them apart.
    const WideInfo &info = table().info[value];
    if (info.partner >= 0 && n >= 2) {
        int32_t widths[2];
        bool measured = true;
        for (int32_t k = 0; k < 2 && measured; ++k) {
            const bool space = e[k].kind == 1;
            const int32_t level = (e[k].level + (space ? w.narrowHigh : w.narrowLow)) / 2;
            measured = measureElementWidth(p, w, e[k].sampleIndex, space, level);
            widths[k] = w.elementWidth;
        }
        if (measured && widths[0] != widths[1] &&
            (widths[0] > widths[1]) != (info.widths[0] > info.widths[1]))
            value = info.partner;
    }
    w.errorSum += error;
    w.errorCount += 3;
    *first = i;
    *last = i + n - 1;
    w.cursor = i + n;
    return value;
}

bool checksValid(const int32_t *values, int32_t count) {
    // values: data characters, C, K.
    int64_t c = 0, k = 0;
    for (int32_t i = count - 3, weight = 0; i >= 0; --i, ++weight)
        c += int64_t{values[i]} * (1 + weight % 20);
    if (c % 47 != values[count - 2])
        return false;
    for (int32_t i = count - 2, weight = 0; i >= 0; --i, ++weight)
        k += int64_t{values[i]} * (1 + weight % 15);
    return k % 47 == values[count - 1];
}

// The line's levels, bars and scale. False when it holds no symbol.
bool findFrame(LowResScanParams &p, Code93LowResWork &w) {
    const int32_t *s = p.samples;
    // A quiet zone is at least 10 samples and, where the modules are wide
    // enough for a wide space to reach that, five typical extremum spacings.
    int32_t spacings[kLowResList];
    const int32_t gaps = p.extremumCount - 1;
    for (int32_t k = 0; k < gaps; ++k)
        spacings[k] = std::abs(p.extrema[k + 1]) - std::abs(p.extrema[k]);
    std::nth_element(spacings, spacings + gaps / 2, spacings + gaps);
    const int32_t typical = gaps > 0 ? spacings[gaps / 2] : 0;
    p.quietZoneMin = 5 * typical > 10 ? 5 * typical - 1 : 9;
    p.stretchMinLength = 38;
    if (fncdbu00(&p) == 0)
        return false;
    // From the last bright sample of one quiet zone to the first of the
    // other.
    --p.regionStart;
    ++p.regionEnd;
    if (p.regionStart < 1 || p.regionEnd > p.sampleCount - 2 || p.regionEnd - p.regionStart < 40)
        return false;
    w.edgeLevel = p.highLevel;
    bidlwd00(&p);
    if (p.minimaCount < 5 || p.maximaCount < 5)
        return false;
    // The quiet zones' brightness: outward while each step still rises by
    // half the one before.
    const auto quietLevel = [&](int32_t from, int32_t step) {
        int32_t i = from, previous = 0;
        while (i + step >= 0 && i + step < p.sampleCount) {
            const int32_t rise = s[i + step] - s[i];
            if (rise <= 0 || 2 * rise < previous)
                break;
            previous = rise;
            i += step;
        }
        return s[i];
    };
    w.leftQuietLevel = quietLevel(p.regionStart, -1);
    w.rightQuietLevel = quietLevel(p.regionEnd, 1);
    int32_t darkest = 300;
    for (int32_t k = 0; k < p.minimaCount; ++k)
        darkest = p.minima[k].level < darkest ? p.minima[k].level : darkest;
    w.leftBarLevel = darkest + (w.leftQuietLevel - darkest) / 4;
    w.rightBarLevel = darkest + (w.rightQuietLevel - darkest) / 4;
    // The four-module bars: the widest of the first (last) three minima
    // darker than the bar level.
    int32_t picked[2] = {-1, -1}, rank[2] = {0, 0};
    for (int32_t side = 0; side < 2; ++side) {
        const int32_t level = side == 0 ? w.leftBarLevel : w.rightBarLevel;
        int32_t seen = 0, widest = 0;
        for (int32_t k = 0; k < p.minimaCount && seen < 3; ++k) {
            const ExtremumRecord &r = p.minima[side == 0 ? k : p.minimaCount - 1 - k];
            if (r.level >= level)
                continue;
            ++seen;
            if (measureElementWidth(p, w, r.sampleIndex, false, level) && w.elementWidth > widest) {
                widest = w.elementWidth;
                picked[side] = side == 0 ? k : p.minimaCount - 1 - k;
                rank[side] = seen;
                if (side == 0)
                    w.startBarCentre = w.elementCentre;
                else
                    w.stopBarCentre = w.elementCentre;
            }
        }
    }
    if (picked[0] < 0 || picked[1] < 0 || picked[0] >= picked[1] || (rank[0] == 3 && rank[1] == 3))
        return false;
    w.startBar = p.minima[picked[0]].sampleIndex;
    w.stopBar = p.minima[picked[1]].sampleIndex;
    // The outer edges and the direction: the start's four-module bar lies
    // six modules inside its end, the stop's four.
    if (xnepla00(s, p.regionStart, w.edgeLevel, &w.leftEdge) == 0)
        w.leftEdge = p.regionStart * 1024 + 512;
    if (xnepla00(s, p.regionEnd - 1, w.edgeLevel, &w.rightEdge) == 0)
        w.rightEdge = p.regionEnd * 1024 - 512;
    const int32_t left = w.startBarCentre - w.leftEdge, right = w.rightEdge - w.stopBarCentre;
    w.forward = right < left ? 1 : 0;
    w.estimatedModule = w.forward ? (left / 6 + right / 4) / 2 : (left / 4 + right / 6) / 2;
    if (w.estimatedModule <= 0)
        return false;
    const int64_t chars =
        ((int64_t{w.stopBarCentre} - w.startBarCentre) * 1024 / w.estimatedModule - 9 * 1024) / 9;
    w.estimatedChars = static_cast<int32_t>(chars < -1024         ? -1024
                                            : chars > 1024 * 1024 ? 1024 * 1024
                                                                  : chars);
    return true;
}

// The two four-module bars must be the strongest bars of the line.
bool barsAreStrongest(const LowResScanParams &p, Code93LowResWork &w) {
    const int32_t level = (w.leftBarLevel + w.rightBarLevel) / 2;
    int64_t best[2] = {-1, -1};
    int32_t at[2] = {-1, -1};
    for (int32_t k = 0; k < p.minimaCount; ++k) {
        const ExtremumRecord &r = p.minima[k];
        if (r.level >= level || !measureElementWidth(p, w, r.sampleIndex, false, level))
            continue;
        // A flat bottom split by noise into two minima is one bar.
        const int32_t centre = w.elementCentre;
        const int32_t id = absolute(centre - w.startBarCentre) < 1024  ? w.startBar
                           : absolute(centre - w.stopBarCentre) < 1024 ? w.stopBar
                                                                       : r.sampleIndex;
        if (id == at[0] || id == at[1])
            continue;
        const int64_t score = int64_t{level - r.level} * w.elementWidth;
        if (score > best[0]) {
            best[1] = best[0];
            at[1] = at[0];
            best[0] = score;
            at[0] = id;
        } else if (score > best[1]) {
            best[1] = score;
            at[1] = id;
        }
    }
    return (at[0] == w.startBar && at[1] == w.stopBar) ||
           (at[0] == w.stopBar && at[1] == w.startBar);
}

// The levels between one-module and wider elements, and the thresholds
// to try.
bool findThresholds(LowResScanParams &p, Code93LowResWork &w) {
    const int32_t module = w.estimatedModule;
    w.narrowLow = 255;
    w.narrowHigh = 0;
    const auto take = [&](int32_t v) {
        w.narrowLow = v < w.narrowLow ? v : w.narrowLow;
        w.narrowHigh = v > w.narrowHigh ? v : w.narrowHigh;
    };
    for (const int32_t centre : {w.startBarCentre, w.stopBarCentre})
        for (const int32_t side : {-3, 3}) {
            const int32_t v = xneplt00(centre + side * module, p.samples, p.sampleCount);
            if (v >= 0)
                take(v);
        }
    for (int32_t k = 0; k < p.minimaCount; ++k)
        if (p.minima[k].sampleIndex < w.startBar || p.minima[k].sampleIndex > w.stopBar)
            take(p.minima[k].level);
    for (int32_t k = 0; k < p.maximaCount; ++k)
        if (p.maxima[k].sampleIndex < w.startBar || p.maxima[k].sampleIndex > w.stopBar)
            take(p.maxima[k].level);
    w.barLevelCount = w.spaceLevelCount = 0;
    ExtremumRecord *bars = w.barCandidates, *spaces = w.spaceCandidates;
    for (int32_t k = 0; k < p.minimaCount && w.barLevelCount < kLowResList - 2; ++k)
        if (p.minima[k].level < w.narrowLow)
            bars[w.barLevelCount++] = p.minima[k];
    for (int32_t k = 0; k < p.maximaCount && w.spaceLevelCount < kLowResList - 2; ++k)
        if (p.maxima[k].level > w.narrowHigh)
            spaces[w.spaceLevelCount++] = p.maxima[k];
    if (w.barLevelCount < 2)
        return false;
    // Each gap's level splits the candidates; the last threshold takes
    // them all.
    const int32_t barClasses =
        lowres_levelClasses(bars, w.barLevelCount, false, w.barGaps, kLowResList - 3);
    w.barThresholdCount = 0;
    for (int32_t k = 0; k < barClasses; ++k)
        w.barThresholds[w.barThresholdCount++] = w.barGaps[k].level;
    w.barThresholds[w.barThresholdCount++] = bars[w.barLevelCount - 1].level;
    w.spaceThresholdCount = 0;
    if (w.spaceLevelCount == 0) {
        w.spaceThresholds[w.spaceThresholdCount++] = w.narrowHigh + 1;
        return true;
    }
    const int32_t spaceClasses =
        lowres_levelClasses(spaces, w.spaceLevelCount, true, w.spaceGaps, kLowResList - 3);
    for (int32_t k = 0; k < spaceClasses; ++k)
        w.spaceThresholds[w.spaceThresholdCount++] = w.spaceGaps[k].level;
    w.spaceThresholds[w.spaceThresholdCount++] = spaces[0].level;
    return true;
}

// The character count whose first and last data windows fit best; 0 none.
int32_t searchCount(LowResScanParams &p, Code93LowResWork &w) {
    const int32_t first = w.startBarCentre, last = w.stopBarCentre;
    int32_t best = 0;
    int64_t bestError = 0;
    const int32_t c0 = w.estimatedChars / 1024;
    for (int32_t u = c0 + 1 < 2 ? 2 : c0 + 1; u <= c0 + 5; ++u) {
        if (u > kLowResSmallList)
            break;
        p.moduleSize = static_cast<int32_t>((int64_t{last} - first) / (9 * (u - 1)));
        if (!cekape00(&p))
            continue;
        const int32_t m = p.moduleSize;
        w.errorSum = 0;
        w.errorCount = 0;
        w.cursor = 1;
        int32_t a = 0, b = 0;
        // The first data character after the start's window.
        const int32_t startEnd = first + 3 * m;
        if (p.wideCount < 3 || startEnd >= p.wideElements[1].position)
            continue;
        w.windowStart = startEnd;
        w.windowEnd = startEnd + 9 * m;
        const int32_t v1 = decodeCode93Window(p, w, &a, &b);
        if (v1 < 0 || !checkCode93Gap(p, a, b, true, v1))
            continue;
        // The last data character before the stop's window.
        const int32_t stopStart = last - 6 * m;
        if (p.wideElements[p.wideCount - 2].position >= stopStart)
            continue;
        w.windowStart = stopStart - 9 * m;
        w.windowEnd = stopStart;
        w.cursor = 1;
        const int32_t v2 = decodeCode93Window(p, w, &a, &b);
        if (v2 < 0 || !checkCode93Gap(p, a, b, false, v2))
            continue;
        const int64_t error = w.errorSum / w.errorCount;
        if (best == 0 || error < bestError) {
            best = u;
            bestError = error;
        }
    }
    return best;
}

// One threshold pair: the characters of the chosen count, their checks and
// the best candidate so far. 999 stop, else 0.
int32_t tryThresholds(DecoderContext *ctx, LowResScanParams &p, Code93LowResWork &w) {
    for (int32_t k = 0; k < p.minimaCount; ++k)
        p.minima[k].wide = p.minima[k].level <= p.barThreshold ? 1 : 0;
    for (int32_t k = 0; k < p.maximaCount; ++k)
        p.maxima[k].wide = p.maxima[k].level >= p.spaceThreshold ? 1 : 0;
    bidiev00(&p);
    // Further minima inside the four-module bars (a flat bottom split by
    // noise) belong to them.
    const int32_t reach = w.estimatedModule * 3 / 2;
    int32_t kept = 0;
    for (int32_t k = 0; k < p.wideCount; ++k) {
        const ExtremumRecord &r = p.wideElements[k];
        const bool end = r.sampleIndex == w.startBar || r.sampleIndex == w.stopBar;
        if (!end && r.kind == 0 &&
            (absolute(r.position - w.startBarCentre) < reach ||
             absolute(r.position - w.stopBarCentre) < reach))
            continue;
        // Two wider elements of one kind less than two modules apart with
        // the profile between them never leaving the wide side of the
        // threshold are one element split by noise.
        if (kept > 0 && p.wideElements[kept - 1].kind == r.kind && !end) {
            ExtremumRecord &before = p.wideElements[kept - 1];
            int32_t darkest = 255, lightest = 0;
            for (int32_t x = before.sampleIndex; x <= r.sampleIndex; ++x) {
                darkest = p.samples[x] < darkest ? p.samples[x] : darkest;
                lightest = p.samples[x] > lightest ? p.samples[x] : lightest;
            }
            const bool near = r.position - before.position < 2 * w.estimatedModule;
            if (near && (r.kind == 1 ? darkest >= p.spaceThreshold : lightest <= p.barThreshold)) {
                before.position = (before.position + r.position) / 2;
                continue;
            }
        }
        p.wideElements[kept++] = r;
    }
    p.wideCount = kept;
    if (p.wideCount < 3)
        return 0;
    ExtremumRecord &head = p.wideElements[0], &tail = p.wideElements[p.wideCount - 1];
    if (head.kind != 0 || tail.kind != 0 || head.sampleIndex != w.startBar ||
        tail.sampleIndex != w.stopBar)
        return 0;
    head.position = w.startBarCentre;
    tail.position = w.stopBarCentre;
    w.wideBars = w.wideSpaces = 0;
    for (int32_t k = 0; k < p.wideCount; ++k)
        (p.wideElements[k].kind == 0 ? w.wideBars : w.wideSpaces) += 1;
    w.bestTotal = searchCount(p, w);
    if (w.bestTotal < 2)
        return 0;
    const int32_t wide = w.wideBars - 2, chars = w.bestTotal - 2;
    if (wide < 0 || wide > 2 * chars || w.wideSpaces < chars - wide / 2 ||
        w.wideSpaces > 3 * chars - wide || w.bestTotal >= 100)
        return 0;
    p.moduleSize = static_cast<int32_t>((int64_t{w.stopBarCentre} - w.startBarCentre) /
                                        (9 * (w.bestTotal - 1)));
    if (p.moduleSize <= 0)
        return 0;
    const int32_t m = p.moduleSize;
    w.errorSum = 0;
    w.errorCount = 0;
    w.cursor = 1;
    w.charValues[0] = kStartStop;
    w.windowStart = w.startBarCentre + 3 * m;
    for (int32_t c = 1; c <= chars; ++c) {
        if (uiiytp00(ctx) != 0)
            return KXD_STOP;
        w.windowEnd = w.windowStart + 9 * m;
        int32_t a = 0, b = 0;
        const int32_t v = decodeCode93Window(p, w, &a, &b);
        if (v < 0)
            return 0;
        w.charValues[c] = v;
        // The next window: halfway between this one's end and the end its
        // wider elements predict.
        const WideInfo &info = table().info[v];
        int64_t predicted = 0;
        for (int32_t e = a; e <= b; ++e)
            predicted += p.wideElements[e].position + int64_t{18 - info.centres[e - a]} * m / 2;
        predicted /= (b - a + 1);
        w.windowStart = static_cast<int32_t>((w.windowEnd + predicted) / 2);
    }
    w.charValues[chars + 1] = kStartStop;
    w.charTotal = chars + 2;
    if (!checksValid(w.charValues + 1, chars))
        return 0;
    const int64_t error = w.errorSum / (w.errorCount > 0 ? w.errorCount : 1);
    if (w.bestCount == 0 || error < w.bestError) {
        w.bestCount = chars - 2;
        for (int32_t c = 0; c < w.bestCount; ++c)
            w.bestValues[c] = w.charValues[1 + c];
        w.bestValues[w.bestCount] = w.charValues[chars - 1];
        w.bestValues[w.bestCount + 1] = w.charValues[chars];
        w.bestError = error;
        w.bestForward = w.forward;
    }
    return 0;
}

int32_t decodeLine(DecoderContext *ctx, LowResScanParams &p, Code93LowResWork &w,
                   Reversal &reversal) {
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            // Read from the right: the profile turned round, searched again.
            reversal.turn();
            if (gtoclm00(&p) == 0)
                return -1;
        }
        if (!findFrame(p, w))
            return -1;
        if (w.forward)
            break;
        if (pass == 1)
            return -1;
    }
    w.forward = reversal.turned() ? 0 : 1;
    if (uiiytp00(ctx) != 0)
        return KXD_STOP;
    if (!barsAreStrongest(p, w) || !findThresholds(p, w))
        return -1;
    for (int32_t b = 0; b < w.barThresholdCount; ++b)
        for (int32_t s = 0; s < w.spaceThresholdCount; ++s) {
            if (uiiytp00(ctx) != 0)
                return KXD_STOP;
            p.barThreshold = w.barThresholds[b];
            p.spaceThreshold = w.spaceThresholds[s];
            if (tryThresholds(ctx, p, w) == KXD_STOP)
                return KXD_STOP;
        }
    if (w.bestCount < 4)
        return -1;
    // The get-data step checks C and K again and resolves the Full ASCII
    // shifts into their characters.
    int32_t *values = ctx->linear.lineCharValues[0];
    values[0] = kStartStop;
    for (int32_t c = 0; c < w.bestCount + 2; ++c)
        values[1 + c] = w.bestValues[c];
    values[w.bestCount + 3] = kStartStop;
    if (cd9gta00(ctx, values, nullptr, w.bestCount + 4) != 1)
        return -1;
    // The symbol's ends: its outer edges, in the profile's own order.
    const int32_t n = p.sampleCount;
    int32_t from = (w.leftEdge + 512) / 1024, to = (w.rightEdge + 512) / 1024;
    int32_t regionStart = p.regionStart, regionEnd = p.regionEnd;
    if (reversal.turned()) {
        from = n - 1 - from;
        to = n - 1 - to;
        regionStart = n - 1 - p.regionEnd;
        regionEnd = n - 1 - p.regionStart;
    }
    p.regionStart = regionStart;
    p.regionEnd = regionEnd;
    p.forward = w.bestForward;
    p.symbolStart = from;
    p.symbolEnd = to;
    p.notDecoded = 0;
    return 0;
}

} // namespace

int32_t lwrsc900(DecoderContext *ctx, LowResScanParams *p) {
    Code93LowResWork &w = ctx->lowRes.code93;
    w.bestCount = 0;
    w.bestError = 0;
    w.forward = 1;
    const int32_t begun = lowres_beginReader(ctx, p, &w, 5);
    if (begun != 0)
        return begun;
    Reversal reversal(*p);
    return decodeLine(ctx, *p, w, reversal);
}
