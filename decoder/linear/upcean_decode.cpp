// UPC/EAN scan-line decodes: EAN-13/UPC-A and EAN-8 character by character
// with re-synchronisation on the expected character start, and UPC-E in
// both element orders.
#include <cstdint>

#include "frame/fixmath.h"
#include "frame/context.h"
#include "linear/engine.h"
#include "linear/upcean.h"

namespace {

constexpr uint32_t kOptUpceSystem1 = 1u << 16;
constexpr uint32_t kOptUpceSegment = 1u << 28;

int32_t profileAt(const DecoderContext *ctx, int64_t i) {
    const ScanProfile &p = ctx->linear.profile;
    const int32_t n = p.count < kProfileSamples ? p.count : kProfileSamples;
    if (i < 0 || i >= n)
        return -1;
    return p.samples[i];
}

// All four edges of a character are sharp: the profile changes by more
// than 24 between the sample under the edge and the next.
bool sharpEdges(const DecoderContext *ctx, const int32_t *edges) {
    for (int32_t k = 0; k < 4; ++k) {
        // Edges are in tenths of a sample: one at 1234 compares samples 123 and 124.
        const int64_t s = edges[k] / 10;
        const int32_t a = profileAt(ctx, s), b = profileAt(ctx, s + 1);
        if (a < 0 || b < 0)
            return false;
        const int32_t d = a > b ? a - b : b - a;
        if (d <= 24)
            return false;
    }
    return true;
}

int32_t maxOver(const DecoderContext *ctx, int64_t from, int64_t n) {
    int32_t m = -1;
    for (int64_t i = from; i < from + n; ++i) {
        const int32_t v = profileAt(ctx, i);
        if (v > m)
            m = v;
    }
    return m;
}

// A 7 or 8 whose character is much brighter than both ends of the profile
// (a glare stretch) is refused.
bool glare(const DecoderContext *ctx, int32_t firstEdge, int32_t span) {
    const ScanProfile &p = ctx->linear.profile;
    const int32_t n = p.count < kProfileSamples ? p.count : kProfileSamples;
    const int32_t k = span / 100; // span / 10 in samples
    if (n <= 0 || k <= 0)
        return false;
    // k is a tenth of a character in samples, 7 for a span of 700. With 150 and 160 as the maxima
    // at the ends, the character must exceed 224 to be refused. The test for 255 below covers
    // saturation, where a rise of 40 percent over bright ends is impossible.
    const int32_t m1 = maxOver(ctx, 0, k);
    const int32_t m2 = maxOver(ctx, n - k, k);
    const int32_t m3 = maxOver(ctx, firstEdge / 10, k);
    if (m1 < 0 || m2 < 0 || m3 < 0)
        return false;
    if (m3 * 100 > 140 * m1 && m3 * 100 > 140 * m2)
        return true;
    return m3 == 255 && m1 <= 250 && m2 <= 250;
}

struct Config {
    int32_t chars; // 12 or 8
    int32_t half;
    // One more than chars, for the parity pattern that cducgt00 expects after the digits.
    int32_t values; // 13 or 9
};

// Walks the line one character at a time from its first guard, carrying an expected start and
// width forward so that it can go on past a character it could not read. Direction 1 meets the
// left half first, direction 2 the right half. slot picks the storage row and doubles as the pass
// number.
int32_t decodeOnce(DecoderContext *ctx, int32_t slot, const int32_t *edges, const int32_t *widths,
                   int32_t n, int32_t direction, const Config &cfg) {
    LinearState &lin = ctx->linear;
    const int32_t level = ctx->settings.securityLevel;
    const int32_t pass = slot;
    int32_t *values = lin.lineCharValues[slot];
    int32_t *qual = lin.lineCharQualities[slot];
    // A reversed line is stored at the far end of the row, still in symbol order.
    const int32_t base = direction == 1 ? 0 : kLineChars - cfg.values;
    for (int32_t i = 0; i < cfg.values; ++i)
        qual[base + i] = 0;
    lin.lineCharCount[slot] = 0;

    bool relaxed = false;
    // Levels 1 and 2 reject slot 0 and lines whose two ends differ too much in contrast. At other
    // levels similar contrast on a 59-element line sets relaxed, which lets characters of
    // unexpected width be decoded anyway.
    if (level == 1 || level == 2) {
        if (pass == 0 || compareGuardContrast(ctx, edges, n) != 1)
            return kLinearNothing;
    } else if (n == 59 && compareGuardContrast(ctx, edges, n) == 1) {
        relaxed = true;
    }
    // Percent limits for a character's width: tRead after a character that was read, tFail after
    // one that was not and for the first.
    int32_t tRead = 115, tFail = 115;
    if (level == 2)
        tRead = tFail = 110;
    else if (level != 1 && n == 59)
        tRead = 120;
    int32_t lineModule = lin.farModuleEstimate > 0 ? lin.farModuleEstimate : lin.moduleEstimate;
    if (lineModule <= 0)
        lineModule = (edges[3] - edges[0]) / 3;
    const int32_t radius = n == 59 ? 2 * lineModule : 3 * lineModule / 2;

    int32_t startBar = lin.barModuleEstimate, startSpace = lin.spaceModuleEstimate;
    if (pass == 0 || startBar <= 0 || startSpace <= 0) {
        // Magnitudes from the edges: the width list may be in other units
        // (ink areas of the level method) and serves ratio tests only.
        startBar = (edges[1] - edges[0] + edges[3] - edges[2]) / 2;
        startSpace = edges[2] - edges[1];
    }
    if (startBar <= 0 || startSpace <= 0)
        return kLinearNothing;
    const bool plus10 = n == 59 && level == 0 && pass != 0;
    // ends collects the guards seen, 1 for the left and 2 for the right, so 3 means both. With
    // modules of 15 units or more the two bars of the first guard must also agree.
    int32_t ends = direction;
    if (lineModule >= 15 && !withinPercent(widths[0], widths[2], 160))
        ends = 0;

    int32_t bar = startBar, space = startSpace;
    int32_t E = edges[7] - edges[3];
    if (E <= 0)
        return kLinearNothing;
    int32_t expected = edges[3];
    int32_t idx = 3;
    int32_t got = 0, parityBits = 0, parityCount = 0, fails = 0, skips = 0, relaxedUsed = 0;
    bool refused78 = false;
    bool lastRead = false;
    bool stop = false;
    int32_t digitsAt[12];
    for (int32_t &d : digitsAt)
        d = -1;

    for (int32_t k = 0; k < cfg.chars && !stop; ++k) {
        // k counts in scan order and pos in symbol order: the character set and the storage place
        // follow pos, the steps over the guards follow k.
        const int32_t pos = direction == 1 ? k : cfg.chars - 1 - k; // symbol position
        const bool leftHalf = pos < cfg.half;
        const bool afterCentre = k == cfg.half;
        const int32_t t = lastRead ? tRead : tFail;
        int32_t i = idx;
        const int32_t r = cd1gcp00(&i, &expected, edges, n, 4, radius);
        if (r == -1)
            break;
        if (r == -2) {
            if (++skips >= 2)
                break;
            lastRead = false;
            idx += 4;
            expected += E;
            continue;
        }
        idx = i;
        if (idx + 4 > n)
            break;
        int32_t span = edges[idx + 4] - edges[idx];
        bool ok = withinPercent(span, E, t);
        // The limit widens in steps: 5 points for sharp edges, then 10 points where plus10 holds.
        // Without relaxed, a second use of the 10 points ends the walk.
        if (!ok && sharpEdges(ctx, edges + idx))
            ok = withinPercent(span, E, t + 5);
        if (!ok && plus10 && withinPercent(span, E, t + 10)) {
            ok = true;
            if (++relaxedUsed >= 2 && !relaxed) {
                stop = true;
                break;
            }
        }
        if (!ok) {
            if (relaxed) {
                ok = true;
            } else {
                if (++fails >= 3)
                    break;
                lastRead = false;
                expected += E;
                idx += 4;
                continue;
            }
        }
        fails = 0;
        if (k == 0 || afterCentre) {
            lin.upcBoundaryWidth = edges[idx] - edges[idx - 1];
            lin.upcBoundaryModules = 1;
        }
        // Elements in symbol order.
        int32_t e[4];
        // Whatever the direction, e[1] and e[3] are now bars in the left half and spaces in the
        // right. The ratio tests below depend on that, while decodeUpcChar gets list order and the
        // direction.
        for (int32_t j = 0; j < 4; ++j)
            e[j] = direction == 1 ? edges[idx + j + 1] - edges[idx + j]
                                  : edges[idx + 4 - j] - edges[idx + 3 - j];
        int32_t parity = -1;
        int32_t ew[4];
        for (int32_t j = 0; j < 4; ++j)
            ew[j] = edges[idx + j + 1] - edges[idx + j];
        int32_t digit = decodeUpcChar(ctx, edges + idx, ew, leftHalf ? UpcSetLG : UpcSetR, &parity,
                                      bar, space, direction, level, pass, lin.upcExpectedCharWidth);
        if (digit >= 0 && leftHalf) {
            // The first left digit of an EAN-13, and all left digits of EAN-8 and UPC-A, have odd
            // parity, so an even reading there is a misread.
            const bool evenRefused =
                pos == 0 || cfg.chars == 8 || (ctx->active.activeSymbologyMask & kUpcSymEan13) == 0;
            if (parity == 0 && evenRefused)
                digit = -1;
            if (digit >= 0 && pass != 1) {
                // Each test compares the two bars, which ink spread changes alike. An odd 5 is
                // nominally 1-2-3-1 modules, an even 9 is 2-1-1-3 and an even 0 is 1-1-2-3, so the
                // last bar must be narrower for the 5 and wider for the others.
                if (parity == 1 && digit == 5 && !(12 * static_cast<int64_t>(e[3]) <= 10 * e[1]))
                    digit = -1;
                else if (parity == 0 && digit == 9 && e[3] < 2 * e[1] &&
                         10 * static_cast<int64_t>(e[3]) < 11 * e[1])
                    digit = -1;
                else if (parity == 0 && digit == 0 &&
                         !(13 * static_cast<int64_t>(e[1]) <= 10 * e[3]))
                    digit = -1;
            }
            // An odd 7 is 1-3-1-2 and an even 5 is 1-3-2-1. With space at 10 and elements of 10,
            // 30, 20 and 10, the tests read 60 < 100, 30 < 40 and 20 < 30, so the 7 becomes a 5.
            // parity must change with it, as it goes into the pattern that confirms the leading
            // digit.
            if (digit == 7 && parity == 1 && 6 * e[3] < 5 * e[2] && 3 * space < 2 * e[2] &&
                e[2] < e[1] &&
                !(pos == 0 || cfg.chars == 8 ||
                  (ctx->active.activeSymbologyMask & kUpcSymEan13) == 0)) {
                digit = 5;
                parity = 0;
            }
        } else if (digit >= 0 && pass == 0) {
            // The two spaces are nominally 3 and 2 modules in a right 7, and 2 and 3 in an 8; a
            // clear reversal is refused.
            if (digit == 7 && 13 * static_cast<int64_t>(e[1]) < 10 * e[3])
                digit = -1;
            else if (digit == 8 && (13 * static_cast<int64_t>(e[3]) < 10 * e[1] ||
                                    10 * static_cast<int64_t>(e[3]) > 35 * e[1]))
                digit = -1;
        }
        if (digit == 7 || digit == 8) {
            if (glare(ctx, edges[idx], E)) {
                refused78 = true;
                digit = -1;
            }
        }
        lastRead = digit >= 0;
        if (digit < 0) {
            lin.upcBoundaryModules = -1;
            if (!relaxed && ++fails >= 3)
                break;
            expected = edges[idx] + E;
            idx += 4;
        } else {
            digitsAt[pos] = digit;
            ++got;
            // Quality of the character against the running estimates.
            const int32_t barModules =
                leftHalf ? (parity == 1 ? upcBarModulesL[digit] : upcSpaceModulesL[digit])
                         : upcSpaceModulesL[digit];
            int32_t qe[5];
            for (int32_t j = 0; j <= 4; ++j)
                qe[j] = edges[idx + j];
            // In list order, even-position elements are spaces when the
            // character starts with a space there.
            const bool evenAreBars = leftHalf ? direction != 1 : direction == 1;
            int32_t qb = bar, qs = space;
            const int32_t quality =
                evenAreBars ? cd1gcq00(qe, &qb, &qs, 4, 7, barModules, 1, 90, lin.locatorId)
                            : cd1gcq00(qe, &qs, &qb, 4, 7, 7 - barModules, 1, 90, lin.locatorId);
            qual[base + pos] = quality;
            values[base + pos] = digit;
            if (leftHalf && parity >= 0) {
                ++parityCount;
                // Position 0 ends up in the highest bit either way: forward the bits are shifted
                // in, while backward, with a half of 6, position 5 comes first and goes to bit 0.
                if (direction == 1)
                    parityBits = parityBits << 1 | parity;
                else
                    parityBits |= parity << (cfg.half - 1 - pos);
            }
            // Running modules.
            const int32_t nextAt = idx + 4 + (k == cfg.half - 1 ? 5 : 0);
            const int32_t nextSpan = nextAt + 4 <= n ? edges[nextAt + 4] - edges[nextAt] : 0;
            // Outside slot 0, a next character of nearly the same width means a steady scale, so
            // the starting modules return. Otherwise a well-read character supplies new ones from
            // its own totals: 50 units of bars over 5 modules give 10. A poor one changes nothing.
            if (pass != 0 && nextSpan > 0 && withinPercent(span, nextSpan, 110)) {
                bar = startBar;
                space = startSpace;
            } else if (quality >= 81 || (quality >= 61 && sharpEdges(ctx, edges + idx))) {
                int64_t b = 0, s = 0;
                for (int32_t j = 0; j < 4; ++j)
                    ((j % 2 == 1) == (leftHalf) ? b : s) += e[j];
                const int32_t l = barModules;
                if (l > 0 && l < 7 && b > 0 && s > 0) {
                    bar = static_cast<int32_t>(b / l);
                    space = static_cast<int32_t>(s / (7 - l));
                }
            }
            expected = edges[idx + 4];
            E = span;
            idx += 4;
        }
        if (k == cfg.half - 1) {
            // Centre guard: five one-module elements.
            idx = idx + 5 <= n ? idx + 5 : n;
            expected = expected + 3 * startSpace + 2 * startBar;
            if (n == 47 && cfg.chars == 8 && idx + 4 <= n &&
                !withinPercent(edges[idx + 2] - edges[idx], edges[idx + 4] - edges[idx + 2], 130)) {
                stop = true;
                break;
            }
        }
        if (k == cfg.chars - 1 && idx + 3 <= n) {
            const int32_t g0 = edges[idx + 1] - edges[idx];
            const int32_t g1 = edges[idx + 2] - edges[idx + 1];
            const int32_t g2 = edges[idx + 3] - edges[idx + 2];
            // Below 15 units per module the far guard is accepted without measuring it.
            if (lineModule < 15 || (withinPercent(g0, g2, 160) && withinPercent(g1, space, 160)))
                ends |= 3 - direction;
            cd1snc00(ctx, cfg.values);
        }
    }

    if (got == cfg.chars) {
        if (parityCount == cfg.half)
            values[base + cfg.chars] = parityBits;
        else
            values[base + cfg.chars] = -1;
        qual[base + cfg.chars] = 100;
        lin.lineCharCount[slot] = cfg.values;
        cd1clv00(ctx, slot, direction);
        // The vote may have taken the characters; the values stay in place.
        return cducgt00(ctx, values + base, qual + base, cfg.values) == 1 ? kLinearDecoded
                                                                          : kLinearRefused;
    }
    // Half the characters count as partial whatever the guards; more than half need both. Of
    // twelve, 6 are enough, but 7 to 11 need ends == 3. The codes -34 and -33 stand for the same
    // two outcomes after a 7 or 8 was refused for glare.
    if (got * 2 == cfg.chars || (got * 2 > cfg.chars && ends == 3)) {
        lin.lineCharCount[slot] = cfg.values;
        return refused78 ? -34 : kLinearPartial;
    }
    lin.lineCharCount[slot] = 0;
    return refused78 ? -33 : kLinearNothing;
}

} // namespace

// Compares the steepest brightness step within a tenth of a character from the first edge with
// that in the same stretch before lastEdge. A window under 2 samples or an end without a step
// gives 0, and decodeOnce then refuses the line at levels 1 and 2.
int32_t compareGuardContrast(DecoderContext *ctx, const int32_t *edges, int32_t lastEdge) {
    const int32_t span =
        ctx->linear.charWidthEstimate > 0 ? ctx->linear.charWidthEstimate : edges[7] - edges[3];
    const int32_t k = span / 100;
    if (k < 2)
        return 0;
    auto steepest = [ctx](int64_t from, int32_t n) {
        int32_t best = 0;
        for (int64_t i = from; i < from + n; ++i) {
            const int32_t a = profileAt(ctx, i), b = profileAt(ctx, i + 1);
            if (a < 0 || b < 0)
                continue;
            const int32_t d = a > b ? a - b : b - a;
            if (d > best)
                best = d;
        }
        return best;
    };
    const int32_t a = steepest(edges[0] / 10, k);
    const int32_t b = steepest(edges[lastEdge] / 10 - k, k);
    if (a <= 0 || b <= 0)
        return 0;
    return withinPercent(a, b, ctx->settings.securityLevel == 1 ? 300 : 250) ? 1 : 0;
}

// n is the index of the last edge, which equals the number of elements: 3 + 24 + 5 + 24 + 3 = 59
// for twelve characters, 43 for eight, 33 for UPC-E. The ranges admit lines with lost or extra
// elements, which decodeOnce tries to realign; UPC-E must be exact.
int32_t cducdc00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t n,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots || edges == nullptr || widths == nullptr)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    if (n == 33) {
        if ((ctx->active.activeSymbologyMask & kUpcSymUpcE) == 0)
            return kLinearNothing;
        return cducdc01(ctx, slot, edges, widths, n);
    }
    Config cfg;
    if (n >= 48 && n <= 67)
        cfg = {12, 6, 13};
    else if (n >= 38 && n <= 47)
        cfg = {8, 4, 9};
    else
        return kLinearNothing;
    if (n > kSlotMaxEdges - 1)
        return kLinearNothing;
    if (direction != 1 && direction != 2)
        return kLinearNothing;

    int32_t r = decodeOnce(ctx, slot, edges, widths, n, direction, cfg);
    if (r != kLinearDecoded && n == 59 && lin.upcExpectedCharWidth == 0) {
        const int64_t sum = static_cast<int64_t>(edges[59]) - edges[0];
        // The symbol is 95 modules wide, so W is the rounded width of 7: 9500 units give 700. A
        // character under 88 percent, here 616, earns a second try with W passed on to
        // decodeUpcChar.
        const int32_t W = static_cast<int32_t>((sum * 7 + 47) / 95);
        bool narrow = false;
        for (int32_t c = 0; c < 12; ++c) {
            const int32_t at = 3 + 4 * c + (c >= 6 ? 5 : 0);
            const int64_t s = static_cast<int64_t>(edges[at + 4]) - edges[at];
            if (s * 100 < static_cast<int64_t>(W) * 88)
                narrow = true;
        }
        if (narrow && W > 0) {
            lin.upcExpectedCharWidth = W;
            r = decodeOnce(ctx, slot, edges, widths, n, direction, cfg);
        }
    }
    // Left set, the value would reach the next line's decode and also block its second try.
    lin.upcExpectedCharWidth = 0;
    return r;
}

int32_t cducdc01(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths,
                 int32_t count) {
    if (count != 33 || slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    const int32_t pass = slot;
    const int32_t level = ctx->settings.securityLevel;
    for (int32_t order = 1; order <= 2; ++order) {
        int32_t e[34];
        // Mirroring measures from the last edge, so positions still rise and the tests below treat
        // both orders alike.
        for (int32_t i = 0; i < 34; ++i)
            e[i] = order == 1 ? edges[i] : edges[33] - edges[33 - i];
        int32_t w[33];
        bool bad = false;
        for (int32_t i = 0; i < 33; ++i) {
            w[i] = e[i + 1] - e[i];
            if (w[i] <= 0)
                bad = true;
        }
        if (bad)
            continue;
        int32_t wl[33]; // the width list in the order tried
        for (int32_t i = 0; i < 33; ++i)
            wl[i] = order == 1 ? widths[i] : widths[32 - i];
        // The end guard is w[27] to w[32]. In the wrong order w[27] to w[29] belong to a digit, so
        // these tests also help to find the order.
        const int64_t c = (static_cast<int64_t>(w[0]) + w[2] + w[30] + w[32]) / 4;
        if (!withinPercent(w[28], c, 160) || !withinPercent(w[29], w[31], 160) ||
            !withinPercent(w[27], w[31], 160))
            continue;
        const int64_t A = pass == 1 ? 115 : 120;
        bool spansOk = true;
        for (int32_t k = 1; k < 6 && spansOk; ++k) {
            const int64_t prev = e[3 + 4 * k] - e[3 + 4 * (k - 1)];
            const int64_t cur = e[3 + 4 * (k + 1)] - e[3 + 4 * k];
            const int32_t *a = wl + 3 + 4 * (k - 1);
            const int32_t *b = wl + 3 + 4 * k;
            const int64_t sa = static_cast<int64_t>(a[0]) + a[1] + a[2] + a[3];
            const int64_t sb = static_cast<int64_t>(b[0]) + b[1] + b[2] + b[3];
            spansOk = withinPercent(cur, prev, A) && (pass == 1 || withinPercent(sa, sb, 160));
        }
        if (!spansOk)
            continue;
        if ((ctx->active.activeSymbologyOptions & kOptUpceSegment) != 0)
            lin.charWidthEstimate = (e[27] - e[3]) / 6;
        const int32_t s = (w[1] + w[31]) / 2;
        lin.upcBoundaryWidth = w[2];
        lin.upcBoundaryModules = 1;
        int32_t vals[8];
        int32_t bits = 0;
        bool ok = true;
        for (int32_t k = 0; k < 6 && ok; ++k) {
            int32_t parity = -1;
            const int32_t d = decodeUpcChar(ctx, e + 3 + 4 * k, w + 3 + 4 * k, UpcSetLG, &parity,
                                            static_cast<int32_t>(c), s, 1, level, pass, 0);
            if (d < 0) {
                ok = false;
                break;
            }
            vals[1 + k] = d;
            bits = bits << 1 | parity;
        }
        if (!ok)
            continue;
        // The number system has no character of its own: an odd first digit, the top bit, means
        // system 1. buildUpceText then checks all six bits and fills vals[7].
        const int32_t ns = (bits >> 5) & 1;
        if (ns == 1 && (ctx->active.activeSymbologyOptions & kOptUpceSystem1) == 0)
            continue;
        vals[0] = ns;
        if (buildUpceText(ctx, vals, 7, bits) != 1)
            continue;
        // Both orders store from entry 0, and lineCharCount keeps the 0 that the callers set.
        int32_t *values = lin.lineCharValues[slot];
        for (int32_t i = 0; i < 8; ++i) {
            values[i] = vals[i];
            lin.lineCharQualities[slot][i] = 100;
        }
        // Has to follow buildUpceText, which sets the modifier: 'B', 66, becomes 86.
        if (order == 2)
            ctx->result.aimModifier += 20;
        if ((ctx->active.activeSymbologyOptions & kOptUpceSegment) != 0) {
            // The span record of the segment check: where the symbol lies on
            // the line, counted in its reading order.
            const int32_t lineEnd = (lin.profile.count > 0 ? lin.profile.count - 1 : 0) * 10;
            lin.upceSpanOrder = order;
            lin.upceSpanFirst = order == 1 ? edges[0] : lineEnd - edges[33];
            lin.upceSpanLast = order == 1 ? edges[33] : lineEnd - edges[0];
            lin.locatorId = LinUpcE;
        }
        return kLinearDecoded;
    }
    return -3;
}

// The last parameter is ignored, since cducdc01 tries both orders, and the symbology mask is not
// consulted here as it is in cducdc00.
int32_t cducdc01Slot(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths,
                     int32_t count, int32_t) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    ctx->linear.lineCharCount[slot] = 0;
    return count == 33 ? cducdc01(ctx, slot, edges, widths, count) : kLinearNothing;
}
