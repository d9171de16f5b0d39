// Low-resolution Code 128: elements one to four modules wide cannot be
// split into wide and narrow, so the reader learns from the stop and start
// characters the grey level that bars and spaces of each width reach, and
// matches grey-level templates of all 107 patterns at every character
// position. Two neighbouring character counts are tried; exactly one must
// carry a valid check character.
#include <cstdlib>
#include <utility>

#include "databar/lowres.h"
#include "frame/context.h"
#include "frame/result.h"
#include "kxd.h"
#include "linear/code128.h"

namespace {

constexpr int64_t kPoorCharacter = 60500;
constexpr int32_t kFineCandidates = 10;
constexpr int32_t kLeastModule = 512; // 1/1024 sample

int32_t absolute(int32_t v) {
    return v < 0 ? -v : v;
}

bool isBar(const LowResScanParams &p, int32_t e) {
    return p.extrema[e] < 0;
}

int32_t levelOf(const LowResScanParams &p, int32_t e) {
    return p.extremumLevels[e];
}

int32_t positionOf(const LowResScanParams &p, int32_t e) {
    return lowres_position(&p, absolute(p.extrema[e]));
}

int32_t distance(const LowResScanParams &p, int32_t a, int32_t b) {
    return absolute(positionOf(p, a) - positionOf(p, b));
}

// How far an element reaches beyond the middle level, summed over the
// samples on its side of that level around it: a measure of its width once
// sharp bars and spaces two modules wide and wider all reach the same
// saturated level (and blind to the ripples a sharpening resampler leaves
// inside them).
int32_t inkOf(const LowResScanParams &p, int32_t e) {
    const int32_t at = absolute(p.extrema[e]);
    const int32_t sign = isBar(p, e) ? -1 : 1;
    const auto beyond = [&](int32_t x) { return sign * (p.samples[x] - p.midLevel); };
    int32_t sum = 0;
    for (int32_t x = at; x >= 0 && beyond(x) > 0; --x)
        sum += beyond(x);
    for (int32_t x = at + 1; x < p.sampleCount && beyond(x) > 0; ++x)
        sum += beyond(x);
    return sum;
}

// Whether extrema x and y (neighbours) are only a ripple: their levels lie
// within a sixteenth of the level range of each other.
bool ripple(const LowResScanParams &p, int32_t x, int32_t y) {
    return absolute(levelOf(p, x) - levelOf(p, y)) * 16 < p.maxLevel - p.minLevel;
}

// Whether element a is darker than element b: by level, and between two
// equally dark bars (or equally light spaces) the wider one counts as the
// darker bar (the lighter space).
bool darker(const LowResScanParams &p, int32_t a, int32_t b) {
    if (levelOf(p, a) != levelOf(p, b))
        return levelOf(p, a) < levelOf(p, b);
    return isBar(p, a) ? inkOf(p, a) > inkOf(p, b) : inkOf(p, a) < inkOf(p, b);
}

// The region between the quiet zones: from the first maximum that stands a
// quarter of the level range above the bar after it to the last that stands
// so above the bar before it, both light and at least five samples inside
// the profile.
bool findRegion(LowResScanParams &p) {
    const int32_t q = (p.maxLevel - p.minLevel) / 4;
    p.midLevel = (p.minLevel + p.maxLevel) / 2;
    const int32_t count = p.extremumCount;
    int32_t i = p.extrema[0] > 0 ? 0 : 1;
    while (i < count - 2 && p.extremumLevels[i] - p.extremumLevels[i + 1] < q)
        i += 2;
    if (i >= count - 2 || p.extremumLevels[i] < p.midLevel || p.extrema[i] < 5)
        return false;
    p.regionStart = p.extrema[i];
    int32_t k = p.extrema[count - 1] > 0 ? count - 1 : count - 2;
    while (k > 1 && p.extrema[k] > p.regionStart &&
           p.extremumLevels[k] - p.extremumLevels[k - 1] < q)
        k -= 2;
    if (k <= 1 || p.extrema[k] <= p.regionStart || p.extremumLevels[k] < p.midLevel)
        return false;
    int32_t end = p.extrema[k];
    if (k == count - 1 && end == p.sampleCount - 1) {
        while (end > p.regionStart + 1 && p.samples[end - 1] >= p.midLevel)
            --end;
    }
    if (p.sampleCount - 1 - end < 5)
        return false;
    p.regionEnd = end;
    return true;
}

// The stop character read from its outer two-module bar inward: space 1,
// bar 1, space 1 (often merged into one maximum), bar 3, space 3, bar 2.
bool findStop(const LowResScanParams &p, const Code128LowResWork &w, int32_t dir,
              Code128EndInfo &e) {
    const int32_t s = dir == 0 ? -1 : 1;
    const int32_t anchor = dir == 0 ? w.lastBar : w.firstBar;
    const auto inside = [&](int32_t x) { return x >= w.firstBar && x <= w.lastBar; };
    e = Code128EndInfo{};
    e.anchor = anchor;
    e.oneBar = e.oneSpaces[0] = e.oneSpaces[1] = e.firstBar = e.merged = -1;
    int32_t three = -1;
    for (int32_t x = anchor + 2 * s; inside(x); x += 2 * s) {
        if (isBar(p, x) && darker(p, x, anchor)) {
            three = x;
            break;
        }
    }
    if (three < 0)
        return false;
    const int32_t apart = absolute(three - anchor);
    if (apart != 2 && apart != 4)
        return false;
    const int32_t space = three + s;
    if (!inside(space) || isBar(p, space))
        return false;
    e.threeBar = three;
    e.threeSpace = space;
    if (apart == 4) {
        e.oneSpaces[0] = anchor + s;
        e.oneBar = anchor + 2 * s;
        e.oneSpaces[1] = anchor + 3 * s;
        for (int32_t k = 0; k < 2; ++k)
            if (isBar(p, e.oneSpaces[k]) || levelOf(p, e.oneSpaces[k]) >= levelOf(p, space))
                return false;
        if (!isBar(p, e.oneBar) || levelOf(p, e.oneBar) <= levelOf(p, anchor) ||
            levelOf(p, e.oneBar) <= levelOf(p, three))
            return false;
    } else {
        e.merged = anchor + s;
        if (isBar(p, e.merged) || levelOf(p, e.merged) >= levelOf(p, space))
            return false;
    }
    const int32_t m1 = distance(p, anchor, three) * 2 / 11;
    const int32_t m2 = distance(p, anchor, space) * 2 / 17;
    int32_t module = (m1 + m2) / 2;
    if (module <= 0)
        return false;
    // The stop's inner two-module bar follows the three-module space: its
    // centre lies eleven modules from the anchor's, and no further than one
    // module outside the character's beginning. Every printed stop has it
    // (the character before ends on a space), so a line without it is no
    // stop: the guard bars of a UPC/EAN symbol otherwise pass for one.
    const int32_t first = space + s;
    if (!inside(first) || !isBar(p, first) ||
        int64_t{distance(p, anchor, first)} > int64_t{module} * 13)
        return false;
    e.firstBar = first;
    module = (m1 + m2 + distance(p, anchor, first) / 11) / 3;
    e.stopModule = module;
    // A merged maximum stands for the one-module space, bar and space
    // between the anchor and the three-module bar, whose spaces lie 1.5
    // and 3.5 modules from the anchor's centre; one nearer than a module
    // is a wiggle inside the anchor bar itself.
    if (e.merged >= 0) {
        const int64_t apartMerged = distance(p, anchor, e.merged);
        if (apartMerged < module || apartMerged > int64_t{module} * 4)
            return false;
        const int32_t at = positionOf(p, e.merged);
        for (int32_t k = 0; k < 2; ++k) {
            const int32_t v = xneplt00(at + (k == 0 ? -module : module), p.samples, p.sampleCount);
            e.mergedLevels[k] = v < 0 ? levelOf(p, e.merged) : v;
        }
    }
    return true;
}

// The start character from the other end: bar 2, space 1, bar 1 (the
// pair often merged away), then space, bar, space that tell A, B and C.
bool findStart(const LowResScanParams &p, const Code128LowResWork &w, int32_t dir,
               Code128EndInfo &e, int32_t *oneBar) {
    const int32_t t = dir == 0 ? 1 : -1;
    const int32_t from = dir == 0 ? w.firstBar : w.lastBar;
    int32_t found[7];
    int32_t n = 0;
    const int64_t reach = int64_t{e.stopModule} * 39 / 4; // the last space's centre is 9 modules in
    for (int32_t x = from; x >= w.firstBar && x <= w.lastBar && n < 7; x += t) {
        if (int64_t{distance(p, from, x)} > reach)
            break;
        // A sharpening resampler's ripple inside a wide space or bar is
        // no element.
        if (n > 0 && x + t >= w.firstBar && x + t <= w.lastBar && ripple(p, x, x + t)) {
            x += t;
            continue;
        }
        found[n++] = x;
    }
    *oneBar = -1;
    if (n == 6) {
        *oneBar = found[2];
        found[1] = found[3];
        found[2] = found[4];
        found[3] = found[5];
    } else if (n != 4) {
        return false;
    }
    for (int32_t k = 0; k < 4; ++k) {
        if (isBar(p, found[k]) != (k % 2 == 0))
            return false;
        e.startElements[k] = found[k];
    }
    int32_t module;
    if (darker(p, found[2], found[0])) {
        e.startValue = kCode128StartC;
        module = distance(p, found[0], found[2]) * 2 / 13;
    } else if (darker(p, found[1], found[3])) {
        e.startValue = kCode128StartB;
        module = distance(p, found[0], found[3]) / 8;
    } else {
        e.startValue = kCode128StartA;
        module = distance(p, found[0], found[1]) / 5;
    }
    e.startModule = module;
    e.module = (module + e.stopModule) / 2;
    return true;
}

// Level of an element `width` modules wide, `j` half modules from its
// centre: moved j/8 of the way toward the one-module level.
int32_t templateLevel(const Code128LowResWork &w, int32_t width, bool bar, int32_t j) {
    const int32_t *levels = bar ? w.barLevel : w.spaceLevel;
    const int32_t l = levels[width - 1];
    return l + (levels[0] - l) * j / 8;
}

struct Grid {
    int32_t origin; // 1/1024 sample, the first character's start
    int32_t dir;    // +1 forward, -1 reversed
    int32_t module; // 1/1024 sample
};

// Absolute position of half-module point h of character i.
int32_t pointAt(const Grid &g, int32_t i, int32_t h) {
    const int64_t r = (int64_t{i} * 22 + h) * g.module / 2;
    return static_cast<int32_t>(g.origin + g.dir * r);
}

// The profile at the half-module points 1 to 21 of character i: every
// pattern's coarse score reads the same points.
void samplePoints(const LowResScanParams &p, const Grid &g, int32_t i, int32_t *points) {
    for (int32_t h = 1; h < 22; ++h)
        points[h] = xneplt00(pointAt(g, i, h), p.samples, p.sampleCount);
}

int64_t coarseScore(const Code128LowResWork &w, const int32_t *points, int32_t value) {
    const char *pattern = code128Patterns[value];
    int64_t sum = 0;
    int32_t cum = 0;
    for (int32_t e = 0; e < 6; ++e) {
        const int32_t width = pattern[e] - '0';
        for (int32_t k = 1; k < 2 * width; ++k) {
            const int32_t v = points[2 * cum + k];
            const int32_t expect = templateLevel(w, width, e % 2 == 0, absolute(k - width));
            sum += int64_t{v < 0 ? 255 : absolute(v - expect)} * width;
        }
        cum += width;
    }
    return sum / 4;
}

int64_t fineScore(const LowResScanParams &p, Code128LowResWork &w, const Grid &g, int32_t i,
                  int32_t value) {
    const char *pattern = code128Patterns[value];
    int32_t edge[6][2]; // each element's level at its two edges
    int32_t widths[6];
    for (int32_t e = 0; e < 6; ++e) {
        widths[e] = pattern[e] - '0';
        edge[e][0] = edge[e][1] = templateLevel(w, widths[e], e % 2 == 0, widths[e]);
    }
    int32_t n = 0, cum = 0;
    for (int32_t e = 0; e < 6; ++e) {
        const int32_t before = e == 0 ? edge[0][0] : (edge[e - 1][1] + edge[e][0]) / 2;
        w.templatePositions[n] = pointAt(g, i, 2 * cum);
        w.templateLevels[n++] = before;
        for (int32_t k = 1; k < 2 * widths[e]; ++k) {
            w.templatePositions[n] = pointAt(g, i, 2 * cum + k);
            w.templateLevels[n++] =
                templateLevel(w, widths[e], e % 2 == 0, absolute(k - widths[e]));
        }
        cum += widths[e];
    }
    w.templatePositions[n] = pointAt(g, i, 22);
    w.templateLevels[n++] = edge[5][1];
    if (g.dir < 0) {
        for (int32_t a = 0, b = n - 1; a < b; ++a, --b) {
            std::swap(w.templatePositions[a], w.templatePositions[b]);
            std::swap(w.templateLevels[a], w.templateLevels[b]);
        }
    }
    w.charStart = w.templatePositions[0];
    w.charEnd = w.templatePositions[n - 1];
    int64_t sum = 0;
    const int32_t first = w.charStart < 0 ? 0 : (w.charStart + 1023) / 1024;
    for (int32_t x = first; x < p.sampleCount && int64_t{x} * 1024 <= w.charEnd; ++x) {
        const int32_t expect = xitroa00(x, w.templatePositions, n, w.templateLevels);
        if (expect >= 0)
            sum += absolute(p.samples[x] - expect);
    }
    return sum;
}

int compareScores(const void *a, const void *b) {
    const auto *x = static_cast<const Code128PatternScore *>(a);
    const auto *y = static_cast<const Code128PatternScore *>(b);
    if (x->coarse != y->coarse)
        return x->coarse < y->coarse ? -1 : 1;
    return x->value - y->value;
}

int compareOverallScores(const void *a, const void *b) {
    const auto *x = static_cast<const Code128PatternScore *>(a);
    const auto *y = static_cast<const Code128PatternScore *>(b);
    if (x->overall != y->overall)
        return x->overall < y->overall ? -1 : 1;
    return x->value - y->value;
}

// One character count: 1 valid, 0 not, 999 stop.
int32_t tryCount(DecoderContext *ctx, const LowResScanParams &p, Code128LowResWork &w,
                 const Grid &g, int32_t slot, int32_t count) {
    int32_t poor = 0;
    int32_t *values = w.values[slot];
    for (int32_t i = 0; i < count; ++i) {
        if (uiiytp00(ctx) != 0)
            return KXD_STOP;
        int32_t points[22];
        samplePoints(p, g, i, points);
        for (int32_t v = 0; v < 107; ++v) {
            w.patternScores[v].value = v;
            w.patternScores[v].coarse = coarseScore(w, points, v);
        }
        qsort(w.patternScores, 107, sizeof(Code128PatternScore), compareScores);
        for (int32_t k = 0; k < kFineCandidates; ++k) {
            Code128PatternScore &s = w.patternScores[k];
            s.fine = fineScore(p, w, g, i, s.value);
            s.overall = s.coarse * s.fine;
        }
        qsort(w.patternScores, kFineCandidates, sizeof(Code128PatternScore), compareOverallScores);
        int32_t pick = 0;
        if (i == count - 1 && w.patternScores[0].value != kCode128Stop) {
            for (int32_t k = 1; k < 5; ++k)
                if (w.patternScores[k].value == kCode128Stop)
                    pick = k;
        }
        const Code128PatternScore &best = w.patternScores[pick];
        if (i == 0 && (best.value < kCode128StartA || best.value > kCode128StartC))
            return 0;
        if (best.overall > kPoorCharacter && ++poor > 1)
            return 0;
        values[i] = best.value;
    }
    if (values[count - 1] != kCode128Stop)
        return 0;
    int64_t sum = values[0];
    for (int32_t i = 1; i < count - 2; ++i) {
        if (values[i] > 102)
            return 0;
        sum += int64_t{values[i]} * i;
    }
    return values[count - 2] == sum % 103 ? 1 : 0;
}

int32_t decode(DecoderContext *ctx, LowResScanParams &p, Code128LowResWork &w) {
    if (!findRegion(p))
        return -1;
    w.firstBar = w.lastBar = -1;
    for (int32_t e = 0; e < p.extremumCount; ++e) {
        const int32_t at = absolute(p.extrema[e]);
        if (!isBar(p, e) || at < p.regionStart || at > p.regionEnd)
            continue;
        if (w.firstBar < 0)
            w.firstBar = e;
        w.lastBar = e;
    }
    if (w.firstBar < 0 || w.lastBar - w.firstBar < 8)
        return -1;
    w.stopFound = w.startFound = 0;
    for (int32_t d = 0; d < 2; ++d)
        if (findStop(p, w, d, w.ends[d]))
            w.stopFound |= 1 << d;
    if (w.stopFound == 0)
        return -1;
    p.minLevel = 255;
    p.maxLevel = 0;
    for (int32_t e = w.firstBar; e <= w.lastBar; ++e) {
        p.minLevel = levelOf(p, e) < p.minLevel ? levelOf(p, e) : p.minLevel;
        p.maxLevel = levelOf(p, e) > p.maxLevel ? levelOf(p, e) : p.maxLevel;
    }
    int32_t startOneBar[2] = {-1, -1};
    for (int32_t d = 0; d < 2; ++d)
        if ((w.stopFound >> d & 1) && findStart(p, w, d, w.ends[d], &startOneBar[d]))
            w.startFound |= 1 << d;
    const int32_t both = w.stopFound & w.startFound;
    if (both == 0)
        return -1;
    int32_t dir = both == 2 ? 1 : 0;
    if (both == 3) {
        const int32_t f = absolute(w.ends[0].startModule - w.ends[0].stopModule);
        const int32_t r = absolute(w.ends[1].startModule - w.ends[1].stopModule);
        dir = f < r ? 0 : 1;
    }
    if (uiiytp00(ctx) != 0)
        return KXD_STOP;
    const Code128EndInfo &e = w.ends[dir];
    // Reference levels of bars and spaces one to four modules wide.
    if (e.merged >= 0) {
        w.barLevel[0] = levelOf(p, e.merged);
        w.spaceLevel[0] = (e.mergedLevels[0] + e.mergedLevels[1]) / 2;
    } else {
        w.barLevel[0] = levelOf(p, e.oneBar);
        w.spaceLevel[0] = (levelOf(p, e.oneSpaces[0]) + levelOf(p, e.oneSpaces[1])) / 2;
    }
    if (startOneBar[dir] >= 0)
        w.barLevel[0] = (w.barLevel[0] + levelOf(p, startOneBar[dir])) / 2;
    w.barLevel[1] =
        (levelOf(p, e.anchor) + levelOf(p, e.startElements[0]) + levelOf(p, e.firstBar)) / 3;
    w.barLevel[2] = levelOf(p, e.threeBar);
    if (e.startValue == kCode128StartC) {
        w.barLevel[2] = (w.barLevel[2] + levelOf(p, e.startElements[2])) / 2;
        w.spaceLevel[1] = (levelOf(p, e.startElements[1]) + levelOf(p, e.startElements[3])) / 2;
    } else {
        w.spaceLevel[1] = levelOf(p, e.startElements[e.startValue == kCode128StartA ? 3 : 1]);
    }
    w.spaceLevel[2] = levelOf(p, e.threeSpace);
    w.barLevel[3] = p.minLevel == w.barLevel[2] ? p.minLevel - 5 : p.minLevel;
    w.spaceLevel[3] = p.maxLevel == w.spaceLevel[2] ? p.maxLevel + 5 : p.maxLevel;
    p.moduleSize = e.module;
    // Below half a sample a module a narrow bar and the spaces beside it
    // fall into one sample and leave no extremum of their own: ends found
    // at such a module are chance wiggles of a finer symbol.
    if (p.moduleSize < kLeastModule)
        return -1;
    const int32_t startBar = dir == 0 ? w.firstBar : w.lastBar;
    const int32_t endBar = dir == 0 ? w.lastBar : w.firstBar;
    const int64_t span = distance(p, startBar, endBar);
    const int64_t estimate = span / (int64_t{11} * p.moduleSize);
    if (estimate >= 100)
        return -1;
    for (int32_t k = 0; k < 2; ++k) {
        const int32_t count = static_cast<int32_t>(estimate) + k;
        w.counts[k] = count;
        w.valid[k] = 0;
        if (count <= 3 || count > kLineChars)
            continue;
        Grid g;
        g.module = static_cast<int32_t>(span / (int64_t{11} * count));
        g.dir = dir == 0 ? 1 : -1;
        g.origin = positionOf(p, startBar) - g.dir * g.module;
        const int32_t got = tryCount(ctx, p, w, g, k, count);
        if (got == KXD_STOP)
            return KXD_STOP;
        w.valid[k] = lowres_filterTrial(k, got);
    }
    if (w.valid[0] + w.valid[1] != 1)
        return -1;
    const int32_t k = w.valid[0] ? 0 : 1;
    if (w.counts[k] <= 4)
        return -1;
    p.moduleSize = static_cast<int32_t>(span / (int64_t{11} * w.counts[k]));
    if (cd18eD00(ctx, w.values[k], nullptr, w.counts[k]) != 1)
        return -1;
    lowres_accept(&p, dir == 0 ? 1 : 0);
    // The region ends on maxima somewhere in the flat quiet zones; the
    // symbol's own ends lie one module outside its outermost bars' centres.
    const int32_t step = dir == 0 ? p.moduleSize : -p.moduleSize;
    p.symbolStart = (positionOf(p, startBar) - step + 512) / 1024;
    p.symbolEnd = (positionOf(p, endBar) + step + 512) / 1024;
    return 0;
}

} // namespace

int32_t lwre1800(DecoderContext *ctx, LowResScanParams *p) {
    Code128LowResWork &w = ctx->lowRes.code128;
    w.valid[0] = w.valid[1] = 0;
    w.counts[0] = w.counts[1] = 0;
    w.values[0] = ctx->linear.lineCharValues[0];
    w.values[1] = ctx->linear.lineCharValues[1];
    const int32_t begun = lowres_beginReader(ctx, p, &w, 5);
    if (begun != 0)
        return begun;
    return decode(ctx, *p, w);
}
