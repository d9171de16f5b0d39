// Low-resolution Code 39: every character has three wide elements of its
// nine (two bars and a space, or three spaces). The wide elements are
// found by level thresholds; each character is decoded from the order of
// its wide elements and the distances between them in modules.
#include <array>
#include <cmath>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "linear/code39.h"

namespace {

constexpr int32_t kStartStop = 43;

// The nine elements of each value, bar first, most significant bit first;
// a set bit is a wide element.
constexpr uint16_t kPatterns[44] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064, // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C, // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016, // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4,        // U-' '
    0x0A8, 0x0A2, 0x08A, 0x02A, 0x094,                                    // $ / + % *
};

// By the kinds of a character's three wide elements (k0 + 2 k1 + 4 k2, bar
// 0, space 1): its class (0 two wide bars, 1 three wide spaces) and tree.
constexpr int8_t code39WideClass[8] = {-1, 0, 0, -1, 0, -1, -1, 1};
constexpr int8_t code39WideTreeIndex[8] = {-1, 0, 1, -1, 2, -1, -1, 3};

struct WideLayout {
    int32_t at[3]; // element index of each wide element
};

constexpr WideLayout layoutOf(uint16_t pattern) {
    WideLayout w{};
    int32_t n = 0;
    for (int32_t e = 0; e < 9; ++e)
        if ((pattern >> (8 - e)) & 1u)
            w.at[n++] = e;
    return w;
}

// Tree keys: narrow elements between the first and third wide element,
// between the first and second, and before the first.
constexpr std::array<KeyPath, 44> makeTree() {
    std::array<KeyPath, 44> t{};
    for (int32_t v = 0; v < 44; ++v) {
        const WideLayout w = layoutOf(kPatterns[v]);
        const int32_t kinds = (w.at[0] & 1) + 2 * (w.at[1] & 1) + 4 * (w.at[2] & 1);
        t[v].group = code39WideTreeIndex[kinds];
        t[v].keys[0] = static_cast<int8_t>(w.at[2] - w.at[0] - 2);
        t[v].keys[1] = static_cast<int8_t>(w.at[1] - w.at[0] - 1);
        t[v].keys[2] = static_cast<int8_t>(w.at[0]);
        t[v].keys[3] = 0;
        t[v].value = static_cast<uint8_t>(v);
    }
    return t;
}

constexpr std::array<int8_t, 44> makeTrailing() {
    std::array<int8_t, 44> t{};
    for (int32_t v = 0; v < 44; ++v)
        t[v] = static_cast<int8_t>(8 - layoutOf(kPatterns[v]).at[2]);
    return t;
}

constexpr std::array<KeyPath, 44> code39WideTree = makeTree();
constexpr std::array<int8_t, 44> code39TrailingNarrow = makeTrailing();

constexpr int64_t kLevelLimit = 922; // 0.9 module

int64_t distanceModules(int32_t a, int32_t b, int32_t module) {
    const int64_t d = int64_t{b} - a;
    return (d < 0 ? -d : d) * 1024 / module;
}

// The kinds of the three wide elements from reading index r.
int32_t kindsAt(const ExtremumRecord *wide, const int32_t *order, int32_t r) {
    return wide[order[r]].kind + 2 * wide[order[r + 1]].kind + 4 * wide[order[r + 2]].kind;
}

// The decoded characters against the grey profile itself. Below about two
// samples a module the thresholds can take a narrow bar for a wide one and
// miss a wide one beside it, and the timing of the wrongly chosen elements
// may still fit another character. The symbol is modelled from the wide
// elements' positions (blurred bars averaged over a sample); every
// character must fit its samples at least nearly as well as any other
// character in its place would.
constexpr int32_t kModelBars = 5 * 3;
constexpr float kModelBlurs[] = {0.35f, 0.6f, 0.85f}; // modules
// An other character fitting below this share of the decoded one's error
// refutes the read.
constexpr float kCloserOtherShare = 0.8f;

struct ModelBar {
    float a, b; // samples, a < b
};

struct SymbolModel {
    const int32_t *samples;
    int32_t count;
    float x0, step;     // sample of module u: x0 + step * u
    float wide;         // modules
    float sigma;        // samples
    float light, range; // grey of no cover, and its fall under a full bar
};

float charModules(float wide) {
    return 3 * wide + 7; // six narrow, three wide and the gap
}

// The bars of characters first..last (values, `ch` taking `value`).
int32_t modelBars(const SymbolModel &m, const int32_t *values, int32_t first, int32_t last,
                  int32_t ch, int32_t value, ModelBar *bars) {
    int32_t n = 0;
    for (int32_t k = first; k <= last; ++k) {
        float u = static_cast<float>(k) * charModules(m.wide);
        const uint16_t pattern = kPatterns[k == ch ? value : values[k]];
        for (int32_t e = 0; e < 9; ++e) {
            const float width = ((pattern >> (8 - e)) & 1u) != 0 ? m.wide : 1.0f;
            if (e % 2 == 0) {
                const float a = m.x0 + m.step * u, b = m.x0 + m.step * (u + width);
                bars[n++] = a < b ? ModelBar{a, b} : ModelBar{b, a};
            }
            u += width;
        }
    }
    return n;
}

// Cover (0 to 1) of each sample from..to by the bars.
float modelError(const SymbolModel &m, const ModelBar *bars, int32_t n, int32_t from, int32_t to) {
    const float inv = 1.0f / m.sigma;
    float sum = 0.0f;
    for (int32_t i = from; i <= to; ++i) {
        const float x = static_cast<float>(i);
        float cover = 0.0f;
        for (int32_t k = 0; k < n; ++k)
            cover +=
                lowres_normalCdf((x - bars[k].a) * inv) - lowres_normalCdf((x - bars[k].b) * inv);
        const float d = static_cast<float>(m.samples[i]) - (m.light - m.range * cover);
        sum += d * d;
    }
    return sum;
}

// The samples of character ch and a module either side.
void charSamples(const SymbolModel &m, int32_t ch, int32_t *from, int32_t *to) {
    const float u0 = static_cast<float>(ch) * charModules(m.wide) - 1;
    const float u1 = u0 + charModules(m.wide) + 1;
    float a = m.x0 + m.step * u0, b = m.x0 + m.step * u1;
    if (a > b) {
        const float t = a;
        a = b;
        b = t;
    }
    *from = a < 0 ? 0 : static_cast<int32_t>(std::ceil(a));
    *to = b > static_cast<float>(m.count - 1) ? m.count - 1 : static_cast<int32_t>(b);
}

// The light level and bar contrast that fit the samples best under the
// model's cover (least squares); false when the cover does not vary.
bool fitLevels(SymbolModel &m, const int32_t *values, int32_t c, int32_t from, int32_t to) {
    double sc = 0, sy = 0, scc = 0, scy = 0;
    int32_t n = 0;
    ModelBar bars[3 * kModelBars];
    for (int32_t ch = 0; ch < c; ++ch) {
        int32_t a = 0, b = 0;
        charSamples(m, ch, &a, &b);
        const int32_t count =
            modelBars(m, values, ch > 0 ? ch - 1 : 0, ch < c - 1 ? ch + 1 : ch, -1, 0, bars);
        for (int32_t i = a; i <= b; ++i) {
            if (i < from || i > to)
                continue;
            float cover = 0.0f;
            const float x = static_cast<float>(i);
            for (int32_t k = 0; k < count; ++k)
                cover += lowres_normalCdf((x - bars[k].a) / m.sigma) -
                         lowres_normalCdf((x - bars[k].b) / m.sigma);
            sc += cover;
            sy += m.samples[i];
            scc += double{cover} * cover;
            scy += double{cover} * m.samples[i];
            ++n;
        }
    }
    const double det = n * scc - sc * sc;
    if (n < 2 || det <= 1e-6)
        return false;
    const double slope = (n * scy - sc * sy) / det;
    m.light = static_cast<float>((sy - slope * sc) / n);
    m.range = static_cast<float>(-slope);
    return m.range > 0;
}

bool modelAgrees(const LowResScanParams &p, const Code39LowResWork &w, const ExtremumRecord *wide,
                 const int32_t *order, int32_t c) {
    SymbolModel m{};
    m.samples = p.samples;
    m.count = p.sampleCount;
    m.wide = static_cast<float>(w.narrowToWide) / 1024.0f;
    // The wide elements' centres against their modules: a line through
    // them by least squares.
    double su = 0, sx = 0, suu = 0, sux = 0;
    int32_t n = 0;
    for (int32_t ch = 0; ch < c; ++ch) {
        const uint16_t pattern = kPatterns[w.charValues[ch]];
        float u = static_cast<float>(ch) * charModules(m.wide);
        int32_t r = 3 * ch;
        for (int32_t e = 0; e < 9; ++e) {
            const bool isWide = ((pattern >> (8 - e)) & 1u) != 0;
            const float width = isWide ? m.wide : 1.0f;
            if (isWide) {
                const double uc = u + width / 2, x = wide[order[r++]].position / 1024.0;
                su += uc;
                sx += x;
                suu += uc * uc;
                sux += uc * x;
                ++n;
            }
            u += width;
        }
    }
    const double det = n * suu - su * su;
    if (det <= 1e-6)
        return false;
    const double step = (n * sux - su * sx) / det;
    m.step = static_cast<float>(step);
    m.x0 = static_cast<float>((sx - step * su) / n);
    const float module = std::fabs(m.step);
    // The blur that fits the whole symbol best.
    float bestTotal = -1.0f, bestSigma = 1.0f, bestLight = 0.0f, bestRange = 0.0f;
    ModelBar bars[3 * kModelBars];
    for (float blur : kModelBlurs) {
        m.sigma = std::sqrt(blur * blur * module * module + 1.0f / 12.0f);
        if (!fitLevels(m, w.charValues, c, 0, m.count - 1))
            continue;
        float total = 0.0f;
        for (int32_t ch = 0; ch < c; ++ch) {
            int32_t a = 0, b = 0;
            charSamples(m, ch, &a, &b);
            const int32_t count = modelBars(m, w.charValues, ch > 0 ? ch - 1 : 0,
                                            ch < c - 1 ? ch + 1 : ch, -1, 0, bars);
            total += modelError(m, bars, count, a, b);
        }
        if (bestTotal < 0.0f || total < bestTotal) {
            bestTotal = total;
            bestSigma = m.sigma;
            bestLight = m.light;
            bestRange = m.range;
        }
    }
    if (bestTotal < 0.0f)
        return false;
    m.sigma = bestSigma;
    m.light = bestLight;
    m.range = bestRange;
    // Every data character against every other it could be.
    for (int32_t ch = 1; ch < c - 1; ++ch) {
        int32_t a = 0, b = 0;
        charSamples(m, ch, &a, &b);
        const int32_t first = ch - 1, last = ch + 1;
        int32_t count = modelBars(m, w.charValues, first, last, ch, w.charValues[ch], bars);
        const float own = modelError(m, bars, count, a, b);
        for (int32_t v = 0; v < kStartStop; ++v) {
            if (v == w.charValues[ch])
                continue;
            count = modelBars(m, w.charValues, first, last, ch, v, bars);
            if (modelError(m, bars, count, a, b) < kCloserOtherShare * own)
                return false;
        }
    }
    return true;
}

// One pair of thresholds: 1 decoded (values in the work area), 0 not,
// -1 when the module is below the smallest allowed (ends the pass).
int32_t tryThresholds(DecoderContext *ctx, LowResScanParams &p, Code39LowResWork &w) {
    int32_t bars = 0, spaces = 0;
    for (int32_t i = 0; i < p.minimaCount; ++i) {
        p.minima[i].wide = p.minima[i].level <= w.barThreshold ? 1 : 0;
        bars += p.minima[i].wide;
    }
    for (int32_t i = 0; i < p.maximaCount; ++i) {
        p.maxima[i].wide = p.maxima[i].level >= w.spaceThreshold ? 1 : 0;
        spaces += p.maxima[i].wide;
    }
    if (bars % 2 != 0)
        return 0;
    const int32_t x = bars / 2;
    if (spaces - x < 0 || (spaces - x) % 3 != 0)
        return 0;
    const int32_t y = (spaces - x) / 3;
    if (x + y < 3)
        return 0;
    bidiev00(&p);
    const int32_t count = p.wideCount;
    w.wideCount = count;
    if (count != bars + spaces || count % 3 != 0)
        return 0;
    const ExtremumRecord *wide = p.wideElements;
    // The start character reads space, bar, bar; read backwards bar, bar,
    // space. The stop character ends the symbol the same way.
    int32_t order[kLowResList];
    const int32_t head = wide[0].kind + 2 * wide[1].kind + 4 * wide[2].kind;
    const int32_t tail = wide[count - 3].kind + 2 * wide[count - 2].kind + 4 * wide[count - 1].kind;
    if (head == 1 && tail == 1)
        p.forward = 1;
    else if (head == 4 && tail == 4)
        p.forward = 0;
    else
        return 0;
    for (int32_t i = 0; i < count; ++i)
        order[i] = p.forward ? i : count - 1 - i;
    const int32_t c = count / 3;
    if (c > kLowResSmallList - 1)
        return 0;
    int32_t classCount[2] = {0, 0};
    for (int32_t ch = 0; ch < c; ++ch) {
        const int32_t cls = code39WideClass[kindsAt(wide, order, 3 * ch)];
        if (cls < 0)
            return 0;
        ++classCount[cls];
    }
    if (classCount[0] != x || classCount[1] != y)
        return 0;
    // Scale: the wide width N from 2.0 to 3.0 that fits the first level
    // of every character best.
    const int32_t span = wide[count - 1].position - wide[0].position;
    int64_t bestFit = -1;
    for (int32_t t = 200; t <= 300; t += 10) {
        const int64_t N = int64_t{t} * 1024 / 100;
        const int64_t modules = c * (3 * N + 7 * 1024) - N - 4096;
        if (modules <= 0)
            continue;
        const int64_t module = int64_t{span < 0 ? -span : span} * 1024 / modules;
        if (module <= 0)
            continue;
        int64_t fit = 0;
        for (int32_t ch = 0; ch < c; ++ch) {
            const int32_t tree = code39WideTreeIndex[kindsAt(wide, order, 3 * ch)];
            const int64_t e02 =
                distanceModules(wide[order[3 * ch]].position, wide[order[3 * ch + 2]].position,
                                static_cast<int32_t>(module)) -
                2 * N;
            int32_t key = 0, value = 0;
            fit += lowres_closestKey(code39WideTree.data(), 44, static_cast<int32_t>(tree), 0,
                                     nullptr, 1024, 0, e02, &key, &value);
        }
        if (bestFit < 0 || fit < bestFit) {
            bestFit = fit;
            w.narrowToWide = static_cast<int32_t>(N);
            p.moduleSize = static_cast<int32_t>(module);
        }
    }
    if (bestFit < 0)
        return 0;
    const int32_t N = w.narrowToWide, module = p.moduleSize;
    // The characters in reading order.
    for (int32_t ch = 0; ch < c; ++ch) {
        const ExtremumRecord &first = wide[order[3 * ch]];
        const int32_t tree = code39WideTreeIndex[kindsAt(wide, order, 3 * ch)];
        const int64_t e02 =
            distanceModules(first.position, wide[order[3 * ch + 2]].position, module) - 2 * N;
        const int64_t e01 =
            distanceModules(first.position, wide[order[3 * ch + 1]].position, module) - N;
        int32_t keys[3] = {0, 0, 0}, value = 0;
        if (lowres_closestKey(code39WideTree.data(), 44, tree, 0, nullptr, 1024, 0, e02, &keys[0],
                              &value) > kLevelLimit)
            return 0;
        const int64_t narrow = keys[0] == 0 ? 1024 : e02 / keys[0];
        const int64_t e1 = lowres_closestKey(code39WideTree.data(), 44, tree, 1, keys, narrow, 0,
                                             e01, &keys[1], &value);
        if (e1 < 0 || e1 > kLevelLimit || (keys[0] - 2 * keys[1]) * (e02 - 2 * e01) < 0)
            return 0;
        if (ch == 0) {
            // The start character: its list must hold the start value.
            bool start = false;
            for (const KeyPath &path : code39WideTree)
                start = start || (path.group == tree && path.keys[0] == keys[0] &&
                                  path.keys[1] == keys[1] && path.value == kStartStop);
            if (!start)
                return 0;
            value = kStartStop;
        } else {
            const int32_t previous = w.charValues[ch - 1];
            const int64_t g =
                distanceModules(wide[order[3 * ch - 1]].position, first.position, module) - N;
            const int64_t e2 =
                lowres_closestKey(code39WideTree.data(), 44, tree, 2, keys, 1024,
                                  (1 + code39TrailingNarrow[previous]) * 1024, g, &keys[2], &value);
            if (e2 < 0 || e2 > kLevelLimit)
                return 0;
        }
        w.charValues[ch] = value;
    }
    w.charCount = c;
    if (w.charValues[c - 1] != kStartStop) {
        w.charCount = 0;
        return 0;
    }
    if (int64_t{module} * 100 < int64_t{ctx->settings.percentages[0]} * 1024)
        return -1;
    if (!modelAgrees(p, w, wide, order, c)) {
        w.charCount = 0;
        return 0;
    }
    return 1;
}

} // namespace

int32_t decodeCode39Profile(DecoderContext *ctx, LowResScanParams *p) {
    Code39LowResWork &w = ctx->lowRes.code39;
    if (gtoclm00(p) == 0)
        return -1;
    if (uiiytp00(ctx) != 0)
        return KXD_STOP;
    // The region: from the first maximum that stands a quarter of the level
    // range above the bar after it, to the last that stands so above the
    // bar before it, each on a light level and with a quiet zone outside.
    const int32_t q = (p->maxLevel - p->minLevel) / 4;
    p->midLevel = (p->minLevel + p->maxLevel) / 2;
    const int32_t count = p->extremumCount;
    int32_t i = p->extrema[0] > 0 ? 0 : 1;
    while (i < count - 2 && p->extremumLevels[i] - p->extremumLevels[i + 1] < q)
        i += 2;
    if (i >= count - 2 || p->extremumLevels[i] < p->midLevel || p->extrema[i] < p->quietRunMin)
        return -1;
    p->regionStart = p->extrema[i];
    int32_t k = count - 1;
    while (k > 1 && p->extrema[k] > p->regionStart &&
           p->extremumLevels[k] - p->extremumLevels[k - 1] < q)
        k -= 2;
    if (k <= 1 || p->extrema[k] <= p->regionStart || p->extremumLevels[k] < p->midLevel)
        return -1;
    int32_t end = p->extrema[k];
    // The maximum added at the profile's last sample stands for a quiet
    // zone that runs to the end: the zone begins where the profile last
    // rose to the light level.
    if (k == count - 1 && end == p->sampleCount - 1) {
        while (end > p->regionStart + 1 && p->samples[end - 1] >= p->midLevel)
            --end;
    }
    if (p->sampleCount - 1 - end < p->quietRunMin)
        return -1;
    p->regionEnd = end;
    // The two maxima that bound the region lie in the quiet zones: the
    // elements are those between them.
    lowres_collect(p, p->regionStart + 1, p->regionEnd - 1, false, p->minima, &p->minimaCount,
                   p->maxima, &p->maximaCount, kLowResList);
    w.minimaCount = p->minimaCount;
    w.maximaCount = p->maximaCount;
    w.minimaClassCount =
        lowres_levelClasses(p->minima, p->minimaCount, false, w.minimaGaps, kLowResList);
    w.maximaClassCount =
        lowres_levelClasses(p->maxima, p->maximaCount, true, w.maximaGaps, kLowResList - 1);
    lowres_collect(p, p->regionStart + 1, p->regionEnd - 1, true, p->minima, &p->minimaCount,
                   p->maxima, &p->maximaCount, kLowResList);
    for (int32_t a = 0; a < w.minimaClassCount; ++a) {
        for (int32_t b = 0; b < w.maximaClassCount; ++b) {
            if (uiiytp00(ctx) != 0)
                return KXD_STOP;
            w.barThreshold = w.minimaGaps[a].level;
            w.spaceThreshold = w.maximaGaps[b].level;
            p->barThreshold = w.barThreshold;
            p->spaceThreshold = w.spaceThreshold;
            if (w.barThreshold + 10 >= w.spaceThreshold)
                continue;
            const int32_t got = tryThresholds(ctx, *p, w);
            if (got < 0)
                return -1;
            if (got == 0)
                continue;
            for (int32_t c = 0; c < w.charCount; ++c)
                w.valueBuffer[c] = w.charValues[c];
            return cd3gta00(ctx, w.valueBuffer, nullptr, w.charCount) == 1 ? 0 : -1;
        }
    }
    return -1;
}

int32_t lwrec300(DecoderContext *ctx, LowResScanParams *p) {
    Code39LowResWork &w = ctx->lowRes.code39;
    w.narrowToWide = 3072;
    w.charCount = -1;
    p->readerWork = &w;
    w.valueBuffer = ctx->linear.lineCharValues[0];
    int32_t got = -1;
    if (p->code39Passes & 1) {
        p->minContrast = 2;
        p->quietRunMin = 15;
        got = decodeCode39Profile(ctx, p);
        if (got == KXD_STOP)
            return got;
    }
    if (got == -1 && (p->code39Passes & 2)) {
        p->minContrast = 10;
        p->quietRunMin = 40;
        got = decodeCode39Profile(ctx, p);
        if (got == KXD_STOP)
            return got;
    }
    if (got != 0)
        return -1;
    return lowres_accept(p, p->forward);
}
