// Low-resolution Interleaved 2 of 5: every digit pair holds four wide
// elements (two bars, two spaces) and the stop one wide bar. The wide
// elements are found by level thresholds, the wide-to-narrow ratio and the
// scale are estimated over the whole line, and each pair is decoded from
// the order of its wide elements and the distances between them.
#include <array>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "linear/twoof5.h"

namespace {

// The five elements of each digit, first element in the highest bit; a set
// bit is wide.
constexpr uint8_t kDigits[10] = {0x06, 0x11, 0x09, 0x18, 0x05, 0x14, 0x0C, 0x03, 0x12, 0x0A};

// By the kinds of a pair's four wide elements (k0 8 + k1 4 + k2 2 + k3,
// bar 0, space 1): the class of its tree.
constexpr int8_t i2of5WideOrderClass[16] = {-1, -1, -1, 1,  -1, 3,  5,  -1,
                                            -1, 4,  2,  -1, 0,  -1, -1, -1};

struct PairLayout {
    int32_t at[4]; // element index (0..9) of each wide element
};

constexpr PairLayout layoutOf(int32_t pair) {
    const int32_t bars = kDigits[pair / 10], spaces = kDigits[pair % 10];
    PairLayout l{};
    int32_t n = 0;
    for (int32_t e = 0; e < 10; ++e) {
        const int32_t digit = e % 2 == 0 ? bars : spaces;
        if ((digit >> (4 - e / 2)) & 1)
            l.at[n++] = e;
    }
    return l;
}

// Tree keys: narrow elements between the first and fourth wide element,
// the first and third, the first and second, and after the fourth.
constexpr std::array<KeyPath, 100> makeTree() {
    std::array<KeyPath, 100> t{};
    for (int32_t v = 0; v < 100; ++v) {
        const PairLayout l = layoutOf(v);
        const int32_t kinds =
            8 * (l.at[0] & 1) + 4 * (l.at[1] & 1) + 2 * (l.at[2] & 1) + (l.at[3] & 1);
        t[v].group = i2of5WideOrderClass[kinds];
        t[v].keys[0] = static_cast<int8_t>(l.at[3] - l.at[0] - 3);
        t[v].keys[1] = static_cast<int8_t>(l.at[2] - l.at[0] - 2);
        t[v].keys[2] = static_cast<int8_t>(l.at[1] - l.at[0] - 1);
        t[v].keys[3] = static_cast<int8_t>(9 - l.at[3]);
        t[v].value = static_cast<uint8_t>(v);
    }
    return t;
}

constexpr std::array<int8_t, 100> makeLeading() {
    std::array<int8_t, 100> t{};
    for (int32_t v = 0; v < 100; ++v)
        t[v] = static_cast<int8_t>(layoutOf(v).at[0]);
    return t;
}

constexpr std::array<KeyPath, 100> i2of5WideTree = makeTree();
constexpr std::array<int8_t, 100> i2of5LeadingNarrow = makeLeading();

constexpr int64_t kLevelLimit = 922;
constexpr int32_t kNoCandidate = 10000000;

int32_t classAt(const int32_t *kinds, int32_t r) {
    return i2of5WideOrderClass[8 * kinds[r] + 4 * kinds[r + 1] + 2 * kinds[r + 2] + kinds[r + 3]];
}

// One pair of thresholds: 1 when the pair count is above 100 (the search
// ends), else 0.
int32_t tryThresholds(LowResScanParams &p, I2of5LowResWork &w) {
    int32_t bars = 0, spaces = 0;
    for (int32_t i = 0; i < p.minimaCount; ++i) {
        p.minima[i].wide = p.minima[i].level <= p.barThreshold ? 1 : 0;
        bars += p.minima[i].wide;
    }
    for (int32_t i = 0; i < p.maximaCount; ++i) {
        p.maxima[i].wide = p.maxima[i].level >= p.spaceThreshold ? 1 : 0;
        spaces += p.maxima[i].wide;
    }
    if (spaces % 2 != 0 || bars != spaces + 1)
        return 0;
    const int32_t pairs = spaces / 2;
    if (pairs < 4)
        return 0;
    if (pairs > 100)
        return 1;
    bidiev00(&p);
    const int32_t count = p.wideCount;
    if (count != 4 * pairs + 1)
        return 0;
    const ExtremumRecord *wide = p.wideElements;
    // The stop's wide bar ends a forward symbol.
    const ExtremumRecord &first = wide[0], &last = wide[count - 1];
    if (last.kind == 0 && first.kind == 1)
        p.forward = 1;
    else if (last.kind == 1 && first.kind == 0)
        p.forward = 0;
    else if (last.kind == 0)
        p.forward = p.regionEnd * 1024 - last.position < first.position - p.regionStart * 1024;
    else
        return 0;
    // Kinds and positions in reading order.
    int32_t kinds[kLowResList], at[kLowResList];
    for (int32_t r = 0; r < count; ++r) {
        const ExtremumRecord &e = wide[p.forward ? r : count - 1 - r];
        kinds[r] = e.kind;
        at[r] = p.forward ? e.position : -e.position;
    }
    for (int32_t j = 0; j < pairs; ++j)
        if (classAt(kinds, 4 * j) < 0)
            return 0;
    // Scale: the ratio and the narrow elements before the first wide one
    // that fit the first level of every pair best.
    const int64_t span = int64_t{at[count - 1]} - at[0];
    int64_t bestFit = -1;
    for (int32_t t = 200; t <= 300; t += 10) {
        const int64_t N = int64_t{t} * 1024 / 100;
        for (int32_t K = 0; K <= 6; ++K) {
            const int64_t modules = int64_t{pairs} * (600 + 4 * t) * 1024 / 100 - 1024 * K;
            if (modules == 0)
                return 0;
            const int64_t module = span * 1024 / modules;
            if (module == 0)
                return 0;
            int64_t fit = 0;
            for (int32_t j = 0; j < pairs; ++j) {
                const int64_t d03 = (int64_t{at[4 * j + 3]} - at[4 * j]) * 1024 / module - 3 * N;
                int32_t key = 0, value = 0;
                const int64_t e =
                    lowres_closestKey(i2of5WideTree.data(), 100, classAt(kinds, 4 * j), 0, nullptr,
                                      1024, 0, d03, &key, &value);
                fit += e < 0 ? kNoCandidate : e;
            }
            if (bestFit < 0 || fit < bestFit) {
                bestFit = fit;
                w.ratio = t;
                w.leadOffset = K;
            }
        }
    }
    const int64_t modules =
        int64_t{pairs} * (6144 + 4096 * w.ratio / 100) - 1024 * int64_t{w.leadOffset};
    if (modules <= 0)
        return 0;
    const int64_t module = span * 1024 / modules;
    if (module <= 0 || module > 2048)
        return 0;
    p.moduleSize = static_cast<int32_t>(module);
    const int64_t N = int64_t{w.ratio} * 1024 / 100;
    // The pairs from the last back to the first: the last level needs the
    // narrow elements that lead the following pair.
    w.error = 0;
    for (int32_t j = pairs - 1; j >= 0; --j) {
        const int32_t base = at[4 * j];
        auto from = [&](int32_t r) { return (int64_t{at[r]} - base) * 1024 / module; };
        const int32_t leadNext = j == pairs - 1 ? 0 : i2of5LeadingNarrow[w.pairValues[j + 1]];
        const int64_t targets[4] = {
            from(4 * j + 3) - 3 * N, from(4 * j + 2) - 2 * N, from(4 * j + 1) - N,
            (int64_t{at[4 * j + 4]} - at[4 * j + 3]) * 1024 / module - N - 1024 * leadNext};
        int32_t keys[4] = {0, 0, 0, 0}, value = 0;
        for (int32_t level = 0; level < 4; ++level) {
            const int64_t e =
                lowres_closestKey(i2of5WideTree.data(), 100, classAt(kinds, 4 * j), level, keys,
                                  1024, 0, targets[level], &keys[level], &value);
            if (e < 0 || e > kLevelLimit)
                return 0;
            w.error += static_cast<int32_t>(e);
        }
        w.pairValues[j] = value;
    }
    w.pairCount = pairs;
    if (w.error < w.bestScore) {
        for (int32_t j = 0; j < pairs; ++j)
            w.bestValues[j] = w.pairValues[j];
        w.bestCount = pairs;
        w.bestScore = w.error;
        w.bestForward = p.forward;
    }
    return 0;
}

} // namespace

int32_t lwresi00(DecoderContext *ctx, LowResScanParams *p) {
    I2of5LowResWork &w = ctx->lowRes.i2of5;
    w.bestCount = 0;
    w.bestScore = kNoCandidate;
    if (const int32_t r = lowres_beginReader(ctx, p, &w, 5); r != 0)
        return r;
    p->quietRunMin = 5;
    p->regionMinLength = 70;
    p->midLevel = (p->minLevel + p->maxLevel) / 2;
    if (fnsmob00(p) == 0)
        return -1;
    gtienr00(p);
    bidlwd00(p);
    bool done = false;
    for (int32_t k = 0; k < p->minimaClassCount && !done; ++k) {
        for (int32_t l = 0; l < p->maximaClassCount && !done; ++l) {
            if (uiiytp00(ctx) != 0)
                return KXD_STOP;
            p->barThreshold = p->minimaGaps[k].level;
            p->spaceThreshold = p->maximaGaps[l].level;
            if (p->barThreshold + 9 >= p->spaceThreshold)
                continue;
            done = tryThresholds(*p, w) != 0;
        }
    }
    if (w.bestCount == 0)
        return -1;
    int32_t *packed = ctx->linear.lineCharValues[0];
    for (int32_t j = 0; j < w.bestCount; ++j)
        packed[j] = w.bestValues[j] / 10 * 16 + w.bestValues[j] % 10;
    if (cd2gtD00(ctx, packed, nullptr, w.bestCount) != 1)
        return -1;
    return lowres_accept(p, w.bestForward);
}
