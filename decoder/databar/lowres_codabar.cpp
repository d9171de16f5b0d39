// Low-resolution Codabar: by their wide elements the characters fall into
// groups of two (one wide bar and one wide space: digits, "-", "$"), three
// wide bars (":", "/", ".", "+") and the start/stop characters (one wide
// bar, two wide spaces). The numbers of wide bars and spaces are chosen
// from the level-sorted extrema so that they make whole characters of a
// plausible module; the groups are then decoded with timing trees in both
// reading directions and the best reading is kept.
#include <array>
#include <cstdlib>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "linear/codabar.h"

namespace {

// The seven elements of each value, first element in the highest bit; a
// set bit is wide. Values 0-9, "-", "$", ":", "/", ".", "+", A-D.
constexpr uint8_t kPatterns[20] = {0x03, 0x06, 0x09, 0x60, 0x12, 0x42, 0x21, 0x24, 0x30, 0x48,
                                   0x0C, 0x18, 0x45, 0x51, 0x54, 0x15, 0x1A, 0x29, 0x0B, 0x0E};

enum GroupType : int8_t {
    SpaceBar = 0,      // data, two wide
    BarSpace = 1,      // data, two wide
    ThreeBars = 2,     // data, three wide
    BarSpaceSpace = 3, // start/stop
    SpaceSpaceBar = 4, // start/stop
    SpaceBarSpace = 5, // start/stop
    Invalid = -1,
};
constexpr int32_t codabarWideCount[6] = {2, 2, 3, 3, 3, 3};

constexpr int8_t typeOf(const int32_t *kinds, int32_t wide) {
    if (wide == 2)
        return kinds[0] == 1 && kinds[1] == 0   ? SpaceBar
               : kinds[0] == 0 && kinds[1] == 1 ? BarSpace
                                                : Invalid;
    const int32_t k = kinds[0] + 2 * kinds[1] + 4 * kinds[2];
    return k == 0   ? ThreeBars
           : k == 6 ? BarSpaceSpace
           : k == 3 ? SpaceSpaceBar
           : k == 5 ? SpaceBarSpace
                    : Invalid;
}

struct Layout {
    int32_t at[3];
    int32_t count;
};

constexpr Layout layoutOf(int32_t value) {
    Layout l{};
    for (int32_t e = 0; e < 7; ++e)
        if ((kPatterns[value] >> (6 - e)) & 1)
            l.at[l.count++] = e;
    return l;
}

// Keys: for three wide elements the narrow elements between the first and
// third, then (every type) between the first and second, then before the
// first.
constexpr std::array<KeyPath, 20> makeTree() {
    std::array<KeyPath, 20> t{};
    for (int32_t v = 0; v < 20; ++v) {
        const Layout l = layoutOf(v);
        int32_t kinds[3] = {l.at[0] & 1, l.at[1] & 1, l.count == 3 ? l.at[2] & 1 : 0};
        t[v].group = typeOf(kinds, l.count);
        int32_t n = 0;
        if (l.count == 3)
            t[v].keys[n++] = static_cast<int8_t>(l.at[2] - l.at[0] - 2);
        t[v].keys[n++] = static_cast<int8_t>(l.at[1] - l.at[0] - 1);
        t[v].keys[n++] = static_cast<int8_t>(l.at[0]);
        t[v].value = static_cast<uint8_t>(v);
    }
    return t;
}

constexpr std::array<int8_t, 20> makeTrailing() {
    std::array<int8_t, 20> t{};
    for (int32_t v = 0; v < 20; ++v) {
        const Layout l = layoutOf(v);
        t[v] = static_cast<int8_t>(6 - l.at[l.count - 1]);
    }
    return t;
}

constexpr std::array<KeyPath, 20> codabarWideTree = makeTree();
constexpr std::array<int8_t, 20> codabarTrailingNarrow = makeTrailing();
// Narrow elements between the first and the last wide element, by type.
constexpr int8_t codabarFirstToLast[6][4] = {{0, 2, 4, -1},   {0, 2, 4, -1},  {2, 4, -1, -1},
                                             {1, -1, -1, -1}, {1, 3, -1, -1}, {0, -1, -1, -1}};

constexpr int64_t kLevelLimit = 922;
constexpr int32_t kMeanLevelLimit = 384; // 3/8 module, 1/1024 module
constexpr int32_t kNoCandidate = 10000000;

int SortMinWides(const void *a, const void *b) {
    return CompareWideLevels(a, b);
}
int SortMaxWides(const void *a, const void *b) {
    return CompareWideLevels(b, a);
}

bool isStartStop(int8_t type) {
    return type >= BarSpaceSpace;
}

// The type of the group that starts at reading index r of `kinds`
// (`left` wide elements from there on): a start/stop group when three
// are left, else a data group.
int8_t groupAt(const int32_t *kinds, int32_t r, int32_t left) {
    if (left == 3) {
        const int8_t t = typeOf(kinds + r, 3);
        return isStartStop(t) ? t : static_cast<int8_t>(Invalid);
    }
    if (left < 2)
        return Invalid;
    if (left >= 3 && kinds[r] == 0 && kinds[r + 1] == 0 && kinds[r + 2] == 0)
        return ThreeBars;
    return typeOf(kinds + r, 2);
}

int64_t modulesBetween(int32_t a, int32_t b, int32_t module) {
    const int64_t d = int64_t{b} - a;
    return (d < 0 ? -d : d) * 1024 / module;
}

// Groups the wide elements in profile order; false unless they make a
// start/stop group, x two-wide and y three-wide data groups and a
// start/stop group.
bool groupsFit(const LowResScanParams &p, int32_t x, int32_t y) {
    int32_t kinds[kLowResList];
    for (int32_t i = 0; i < p.wideCount; ++i)
        kinds[i] = p.wideElements[i].kind;
    if (p.wideCount < 6 || !isStartStop(typeOf(kinds, 3)))
        return false;
    int32_t r = 3, pairs = 0, triples = 0;
    while (r < p.wideCount) {
        const int8_t t = groupAt(kinds, r, p.wideCount - r);
        if (t == Invalid)
            return false;
        if (isStartStop(t))
            break;
        (t == ThreeBars ? triples : pairs) += 1;
        r += codabarWideCount[t];
    }
    return r + 3 == p.wideCount && pairs == x && triples == y;
}

} // namespace

int32_t decodeCodabarDirection(DecoderContext *ctx, LowResScanParams *p) {
    CodabarLowResWork &w = ctx->lowRes.codabar;
    const int32_t count = p->wideCount;
    int32_t kinds[kLowResList], at[kLowResList];
    for (int32_t r = 0; r < count; ++r) {
        const ExtremumRecord &e = p->wideElements[p->forward ? r : count - 1 - r];
        kinds[r] = e.kind;
        at[r] = p->forward ? e.position : -e.position;
    }
    const int32_t N = w.narrowToWide, module = p->moduleSize;
    w.error = 0;
    w.charCount = 0;
    int32_t r = 0, previousLast = 0, levels = 0;
    while (r < count) {
        if (uiiytp00(ctx) != 0)
            return KXD_STOP;
        const int8_t type = r == 0 ? typeOf(kinds, 3) : groupAt(kinds, r, count - r);
        if (type == Invalid || (r == 0 && !isStartStop(type)))
            return -1;
        const int32_t wide = codabarWideCount[type];
        int32_t keys[3] = {0, 0, 0}, value = 0, level = 0;
        if (wide == 3) {
            const int64_t e = lowres_closestKey(codabarWideTree.data(), 20, type, level, keys, 1024,
                                                0, modulesBetween(at[r], at[r + 2], module) - 2 * N,
                                                &keys[level], &value);
            if (e < 0 || e > kLevelLimit)
                return -1;
            if (r > 0) {
                w.error += static_cast<int32_t>(e);
                ++levels;
            }
            ++level;
        }
        const int64_t e =
            lowres_closestKey(codabarWideTree.data(), 20, type, level, keys, 1024, 0,
                              modulesBetween(at[r], at[r + 1], module) - N, &keys[level], &value);
        if (e < 0 || e > kLevelLimit)
            return -1;
        ++level;
        if (r == 0) {
            // The first leaf of the start character, without a timing test.
            lowres_closestKey(codabarWideTree.data(), 20, type, level, keys, 0, 0, 0, &keys[level],
                              &value);
        } else {
            w.error += static_cast<int32_t>(e);
            ++levels;
            const int32_t previous = w.charValues[w.charCount - 1];
            const int64_t g = modulesBetween(at[previousLast], at[r], module);
            const int64_t e2 = lowres_closestKey(
                codabarWideTree.data(), 20, type, level, keys, 1024,
                N + (1 + int64_t{codabarTrailingNarrow[previous]}) * 1024, g, &keys[level], &value);
            if (e2 < 0 || e2 > kLevelLimit)
                return -1;
            w.error += static_cast<int32_t>(e2);
            ++levels;
        }
        if (w.charCount >= kLowResSmallList - 1)
            return -1;
        w.charValues[w.charCount++] = value;
        previousLast = r + wide - 1;
        r += wide;
        if (r < count && isStartStop(type) && w.charCount > 1)
            return -1;
    }
    if (w.charCount < 2 || w.error >= w.bestScore)
        return -1;
    // Each timed measure may miss by up to 0.9 module, but a reading that
    // misses by more than 3/8 of a module on average is a chance fit of
    // another symbol's extrema (at under a sample a module a short
    // Codabar fits where the narrow elements have merged).
    if (w.error > int64_t{kMeanLevelLimit} * levels)
        return -1;
    for (int32_t i = 0; i < w.charCount; ++i)
        w.bestValues[i] = w.charValues[i];
    w.bestCount = w.charCount;
    w.bestScore = w.error;
    w.bestForward = p->forward;
    return 0;
}

int32_t lwrecb00(DecoderContext *ctx, LowResScanParams *p) {
    CodabarLowResWork &w = ctx->lowRes.codabar;
    w.bestCount = 0;
    w.bestScore = kNoCandidate;
    if (const int32_t r = lowres_beginReader(ctx, p, &w, 5); r != 0)
        return r;
    p->quietZoneMin = 10;
    p->stretchMinLength = 1;
    if (fncdbu00(p) == 0)
        return -1;
    bidlwd00(p);
    for (int32_t i = 0; i < p->minimaCount; ++i)
        p->sortedMinima[i] = p->minima[i];
    for (int32_t i = 0; i < p->maximaCount; ++i)
        p->sortedMaxima[i] = p->maxima[i];
    std::qsort(p->sortedMinima, static_cast<size_t>(p->minimaCount), sizeof(ExtremumRecord),
               SortMinWides);
    std::qsort(p->sortedMaxima, static_cast<size_t>(p->maximaCount), sizeof(ExtremumRecord),
               SortMaxWides);
    const int64_t width = p->regionEnd - p->regionStart;
    const int64_t maxModules = (width << 20) / 820, minModules = (width << 20) / 3072;
    for (int32_t a = 3; a < p->maximaCount; ++a) {
        for (int32_t k = 2; k + 1 < p->minimaCount; ++k) {
            const int32_t Y = p->sortedMinima[k].level, Z = p->sortedMaxima[a].level;
            if (Y + 9 >= Z)
                continue;
            const int32_t x = a - 3, j = k + 2 - a;
            if (j < 0 || j % 3 != 0)
                continue;
            const int32_t y = j / 3;
            if (p->minimaCount - 1 - k > 3 * x + y + 6 ||
                p->maximaCount - 1 - a > 3 * x + 4 * y + 3)
                continue;
            if (int64_t{26 + 11 * x + 13 * y + x + y + 1} * 1024 < minModules)
                continue;
            if (21710 + 9626 * int64_t{x} + 10855 * int64_t{y} + 1024 * int64_t{x + y + 1} >
                maxModules)
                continue;
            if (uiiytp00(ctx) != 0)
                return KXD_STOP;
            w.wideBars = k + 1;
            w.wideSpaces = a + 1;
            w.pairChars = x;
            w.tripleChars = y;
            for (int32_t i = 0; i < p->minimaCount; ++i)
                p->minima[i].wide = p->minima[i].level <= Y ? 1 : 0;
            for (int32_t i = 0; i < p->maximaCount; ++i)
                p->maxima[i].wide = p->maxima[i].level >= Z ? 1 : 0;
            bidiev00(p);
            if (!groupsFit(*p, x, y))
                continue;
            // Scale: the wide width N from 2.2 to 3.1 that fits the data
            // groups best.
            int64_t bestFit = -1;
            for (int32_t N = 2253; N <= 3171; N += 102) {
                const int64_t modules = int64_t{x + y + 1} * 1024 +
                                        int64_t{3 * N + 4096} * (y + 2) +
                                        2 * int64_t{x} * (N + 2560);
                const int64_t module = (width << 20) / modules;
                if (module <= 0)
                    continue;
                int64_t fit = 0;
                int32_t kinds[kLowResList];
                for (int32_t i = 0; i < p->wideCount; ++i)
                    kinds[i] = p->wideElements[i].kind;
                for (int32_t r = 3; r + 3 < p->wideCount;) {
                    const int8_t t = groupAt(kinds, r, p->wideCount - r);
                    const int32_t wide = codabarWideCount[t];
                    const int64_t d = modulesBetween(p->wideElements[r].position,
                                                     p->wideElements[r + wide - 1].position,
                                                     static_cast<int32_t>(module)) -
                                      (wide - 1) * int64_t{N};
                    int64_t least = -1;
                    for (int32_t key : codabarFirstToLast[t]) {
                        if (key < 0)
                            break;
                        int64_t e = 1024 * int64_t{key} - d;
                        e = e < 0 ? -e : e;
                        if (least < 0 || e < least)
                            least = e;
                    }
                    fit += least;
                    r += wide;
                }
                if (bestFit < 0 || fit < bestFit) {
                    bestFit = fit;
                    w.narrowToWide = N;
                }
            }
            if (bestFit < 0)
                continue;
            const int32_t N = w.narrowToWide;
            const int64_t modules = int64_t{x + y + 1} * 1024 + int64_t{3 * N + 4096} * (y + 2) +
                                    2 * int64_t{x} * (N + 2560);
            p->moduleSize = static_cast<int32_t>((width << 20) / modules);
            if (p->moduleSize <= 0)
                continue;
            for (const int32_t forward : {1, 0}) {
                p->forward = forward;
                if (decodeCodabarDirection(ctx, p) == KXD_STOP)
                    return KXD_STOP;
            }
        }
    }
    if (w.bestCount == 0 || cdbreD00(ctx, w.bestValues, nullptr, w.bestCount) != 1)
        return -1;
    return lowres_accept(p, w.bestForward);
}
