// UPC/EAN character layer: digit patterns, the digit reader with its
// boundary state, and the start tests of the two UPC/EAN rows.
#include <cstdint>

#include "frame/fixmath.h"
#include "frame/context.h"
#include "linear/engine.h"
#include "linear/upcean.h"

// Turns four element widths into a digit and finds the guard pattern that begins a scan. Sums of
// neighbouring elements select the digit, and the pairs 1/7 and 2/8 are then split with the help
// of the element next to the character. That element's width and module count are kept in
// ctx->linear, so characters must be read in sequence, each success leaving the state for the
// next. The start tests seed this state from the guard, and a failed character clears it. Module
// counts are stored for L only, because G is L reversed and R is L with the colours swapped.
const int32_t upcBarModulesL[10] = {3, 3, 3, 5, 3, 3, 5, 5, 5, 3};
const int32_t upcSpaceModulesL[10] = {4, 4, 4, 2, 4, 4, 2, 2, 2, 4};
const int32_t upcPatternG[10] = {0x23, 0x34, 0x43, 0x25, 0x54, 0x45, 0x52, 0x34, 0x43, 0x32};
// Digit 0 in L is 3-2-1-1, so T1 is 5 and T2 is 3, giving 0x53. Digits 1 and 7 share 0x44, and 2
// and 8 share 0x33, so a table match alone cannot separate them.
const int32_t upcPatternL[10] = {0x53, 0x44, 0x33, 0x55, 0x24, 0x35, 0x22, 0x44, 0x33, 0x42};
const int32_t upcTripleL[10] = {0x532, 0x443, 0x334, 0x552, 0x245,
                                0x354, 0x225, 0x443, 0x334, 0x423};
const int32_t upcTripleG[10] = {0x235, 0x344, 0x433, 0x255, 0x542,
                                0x453, 0x522, 0x344, 0x433, 0x324};
const int32_t upcLastModulesL[10] = {1, 1, 2, 1, 2, 1, 4, 2, 3, 2};
const int32_t upcFirstModulesL[10] = {3, 2, 2, 1, 1, 1, 1, 1, 1, 3};
// Six-bit values with three bits set in each, so a parity word with another count of odd digits
// matches no entry.
const int32_t upcEParity[10] = {7, 11, 13, 14, 19, 25, 28, 21, 22, 26};
const char upcDigitChars[11] = "0123456789";

namespace {

// x/y strictly between 0.75 and 3, cross-multiplied.
bool ratioQuarterToThree(int64_t x, int64_t y) {
    // Below 1.5 the upper limit holds by itself and from 1.5 on the lower one does, so each branch
    // tests one limit.
    if (2 * x < 3 * y)
        return !(y * 300 >= x * 400);
    return !(x * 200 >= y * 600);
}

int32_t roundModules(int64_t sum, int64_t whole) {
    if (whole <= 0)
        return -1;
    // Rounds to the nearest of seven modules in 1/1024 steps: 40 of 70 gives 4096, plus 512,
    // shifted down to 4. A half rounds up.
    return static_cast<int32_t>(((sum * 7 * 1024) / whole + 512) >> 10);
}

int64_t iabs(int64_t v) {
    return v < 0 ? -v : v;
}

void invalidate(DecoderContext *ctx) {
    // A negative count makes decodeUpcDigit refuse 1, 2, 7 and 8. Another digit can still be read,
    // and its success sets the state again.
    ctx->linear.upcBoundaryModules = -1;
}

} // namespace

int32_t decodeUpcDigit(DecoderContext *ctx, const int32_t *, const int32_t *widths, int32_t set,
                       int32_t barModule, int32_t, int32_t securityLevel, int32_t pass,
                       int32_t direction, int32_t expectedWidth) {
    LinearState &lin = ctx->linear;
    const int64_t w0 = widths[0], w1 = widths[1], w2 = widths[2], w3 = widths[3];
    if (w0 <= 0 || w1 <= 0 || w2 <= 0 || w3 <= 0)
        return -1;
    const int64_t S = w0 + w1 + w2 + w3;
    const int32_t *codes = set == UpcSetG ? upcPatternG : upcPatternL;
    // A character below 88 percent of the expected width is measured against that width instead of
    // its own sum: with 700 expected, 600 is narrow and 620 is not. An expected width of 0 turns
    // this off.
    const bool narrow = expectedWidth > 0 && S * 100 < static_cast<int64_t>(expectedWidth) * 88;
    const int64_t W = narrow ? expectedWidth : S;
    int32_t code = 0;
    if (!narrow) {
        const int32_t t1 = roundModules(w0 + w1, S);
        const int32_t t2 = roundModules(w1 + w2, S);
        if (t1 < 0 || t1 > 15 || t2 < 0 || t2 > 15)
            return -1;
        code = t1 << 4 | t2;
        // Pass-1 correction of an L 5 whose second space came out short.
        // Only the L set has no 0x34, so only L is corrected (a G 1 or 7
        // would become unreadable).
        if (pass == 1 && set == UpcSetL && code == 0x34 && roundModules(w3, S) == 1 &&
            roundModules(w2, S) == 3 && ((w1 + w2) * 7 * 1024 / S) >> 10 == 4)
            code = 0x35;
    } else {
        // The three pair sums are compared with the ten digits and the smallest total distance
        // wins. Some digit results from this step, so rejection is left to the checks below. Ties
        // keep the lower digit, which is how 1 and 2 stand for their pairs here.
        const int32_t *triples = set == UpcSetG ? upcTripleG : upcTripleL;
        const int64_t t1 = (w0 + w1) * 7 * 1024 / W;
        const int64_t t2 = (w1 + w2) * 7 * 1024 / W;
        const int64_t t3 = (w2 + w3) * 7 * 1024 / W;
        int64_t best = -1;
        int32_t bestDigit = 0;
        for (int32_t d = 0; d < 10; ++d) {
            const int64_t c1 = (triples[d] >> 8) & 15, c2 = (triples[d] >> 4) & 15,
                          c3 = triples[d] & 15;
            const int64_t dist = iabs(t1 - c1 * 1024) + iabs(t2 - c2 * 1024) + iabs(t3 - c3 * 1024);
            if (best < 0 || dist < best) {
                best = dist;
                bestDigit = d;
            }
        }
        code = codes[bestDigit];
    }

    int32_t digit = -1;
    // The first match wins, so a shared code yields 1 or 2 until the boundary test decides.
    for (int32_t d = 0; d < 10; ++d) {
        if (codes[d] == code) {
            digit = d;
            break;
        }
    }
    if (digit < 0)
        return -1;
    if (digit == 1 || digit == 2 || digit == 7 || digit == 8) {
        // 1/7 and 2/8 share T1 and T2: the element towards the previous
        // character, measured together with the previous boundary element,
        // tells them apart.
        if (lin.upcBoundaryModules < 0)
            return -1;
        const int32_t low = (digit == 1 || digit == 7) ? 1 : 2;
        const int32_t high = low + 6;
        const int64_t side = direction == 1 ? w0 : w3;
        // The two touching elements have opposite colours, so their sum runs between edges of the
        // same kind and even ink spread cancels out. With W = 70, a guard bar of 10 counted as one
        // module and w0 = 20, the sum is 3 modules and m is 2, which is L digit 1. With w0 = 10, m
        // is 1 and the digit is 7.
        const int32_t m = roundModules(side + lin.upcBoundaryWidth, W) - lin.upcBoundaryModules;
        // G is L reversed, so the first element of a G digit has the module count of the L digit's
        // last one, and the table choice flips with both set and direction.
        const bool first = (direction == 1 && set != UpcSetG) || (direction != 1 && set == UpcSetG);
        const int32_t *table = first ? upcFirstModulesL : upcLastModulesL;
        if (m == table[low])
            digit = low;
        else if (m == table[high])
            digit = high;
        else
            return -1;
    }

    // Shape checks of the digit.
    const int32_t l = set == UpcSetL ? upcBarModulesL[digit] : upcSpaceModulesL[digit];
    // R begins with a bar, L and G with a space.
    const int64_t bars = set == UpcSetR ? w0 + w2 : w1 + w3;
    const int64_t spaces = set == UpcSetR ? w1 + w3 : w0 + w2;
    const int64_t est = barModule;
    if (est <= 0 || !withinPercent(bars, est * l, 150))
        return -1;
    // Cross-multiplied comparison of the mean space module with the mean bar module: for l = 3,
    // spaces of 40 and bars of 30 give 120 on both sides.
    if (!withinPercent(spaces * l, bars * (7 - l), 300))
        return -1;
    // Level 12 tightens only the two wide-bar tests for 7 and 8 below: with est = 10 and l = 2 the
    // bars may total 25 instead of 30 while they are narrower than the spaces.
    const int64_t k = securityLevel == 12 ? 125 : 150;
    // L 8 is 1-2-1-3, so w3 over w1 is nominally 1.5 and must lie strictly between 0.75 and 3.
    if (set == UpcSetL && digit == 8) {
        if (2 * w3 < 3 * w1) {
            if (w1 * 300 >= w3 * 400)
                return -1;
        } else if (w3 * 200 >= w1 * 600) {
            return -1;
        }
    }
    // G 1 is 1-2-2-2, so its two bars should be equal.
    if (set == UpcSetG && digit == 1 && !withinPercent(w3, w1, 130))
        return -1;
    if (set == UpcSetG && (digit == 7 || digit == 8)) {
        // The spaces are 2 and 3 modules in G 7 and 3 and 2 in G 8, so the nominally wider one is
        // divided by the other.
        if (digit == 7 ? !ratioQuarterToThree(w2, w0) : !ratioQuarterToThree(w0, w2))
            return -1;
        if (bars * 100 > est * l * k && w1 + w3 < w0 + w2)
            return -1;
    }
    if (set == UpcSetR) {
        if (digit == 7 && !(3 * w3 > w1 && 3 * w3 < 4 * w1))
            return -1;
        if (digit == 8 && !ratioQuarterToThree(w3, w1))
            return -1;
        if ((digit == 7 || digit == 8) && bars * 100 > est * l * k && w0 + w2 < w1 + w3)
            return -1;
        // R 6 is 1-1-1-4, so its last space is nominally four times the first; narrow characters
        // skip this test.
        if (digit == 6 && !narrow && w3 < 3 * w1)
            return -1;
    }

    // The state is written only after the checks have passed, and it describes the element facing
    // the next character: w3 in direction 1, otherwise w0. A refusal leaves the old values, and
    // clearing them is up to the caller.
    lin.upcBoundaryWidth = static_cast<int32_t>(direction == 1 ? w3 : w0);
    const bool last = (direction == 1 && set != UpcSetG) || (direction != 1 && set == UpcSetG);
    lin.upcBoundaryModules = last ? upcLastModulesL[digit] : upcFirstModulesL[digit];
    return digit;
}

int32_t decodeUpcChar(DecoderContext *ctx, const int32_t *edges, const int32_t *widths, int32_t set,
                      int32_t *parity, int32_t barModule, int32_t spaceModule, int32_t direction,
                      int32_t securityLevel, int32_t pass, int32_t expectedWidth) {
    int32_t w[4] = {widths[0], widths[1], widths[2], widths[3]};
    int32_t e[5] = {edges[0], edges[1], edges[2], edges[3], edges[4]};
    // Widths are reversed and edges mirrored to start at 0, so the digit reader sees the symbol's
    // own order. The previous character then lies after w[3], which is why direction is still
    // passed on.
    if (direction == 2) {
        for (int32_t i = 0; i < 4; ++i)
            w[i] = widths[3 - i];
        for (int32_t i = 0; i < 5; ++i)
            e[i] = edges[4] - edges[4 - i];
    }
    if (parity != nullptr)
        *parity = -1;
    // The boundary state is tried once per set: a failed set must not leave
    // the next one without it.
    const int32_t savedWidth = ctx->linear.upcBoundaryWidth;
    const int32_t savedModules = ctx->linear.upcBoundaryModules;
    if (set == UpcSetR) {
        const int32_t d = decodeUpcDigit(ctx, e, w, UpcSetR, barModule, spaceModule, securityLevel,
                                         pass, direction, expectedWidth);
        if (d < 0)
            invalidate(ctx);
        return d;
    }
    // L, then G, then (pass 1 only) L with its correction: a G 7 measures
    // like a corrected L 5, so the correction must not pre-empt G.
    const int32_t sets[3] = {UpcSetL, UpcSetG, UpcSetL};
    // On pass 1 the first L read runs as pass 0 and the corrected one comes last. L 5 is 1-2-3-1
    // and G 7 is 2-1-3-1, and a short L 5 yields the 0x34 that G 7 has by right.
    const int32_t passes[3] = {pass == 1 ? 0 : pass, pass, 1};
    for (int32_t a = 0; a < (pass == 1 ? 3 : 2); ++a) {
        ctx->linear.upcBoundaryWidth = savedWidth;
        ctx->linear.upcBoundaryModules = savedModules;
        const int32_t d = decodeUpcDigit(ctx, e, w, sets[a], barModule, spaceModule, securityLevel,
                                         passes[a], direction, expectedWidth);
        if (d >= 0) {
            if (parity != nullptr)
                *parity = sets[a] == UpcSetL ? 1 : 0;
            return d;
        }
    }
    invalidate(ctx);
    return -1;
}

// Outputs are written only on success and average the guard with the digit: two guard bars plus l
// digit modules, and one guard space plus 7 - l. For an L 0 with bars of 10, 10 and 30 in total,
// the bar estimate is 50 / 5 = 10.
int32_t checkGuardDigit(const int32_t *w7, int32_t *barOut, int32_t *spaceOut, int32_t set,
                        int32_t spaceSum, int32_t barSum, int32_t guardSpace, int32_t guardBar,
                        int32_t digit) {
    if (digit < 0 || digit > 9)
        return 0;
    const int32_t l = set == UpcSetL ? upcBarModulesL[digit] : upcSpaceModulesL[digit];
    const int64_t d0 = w7[3], d1 = w7[4], d2 = w7[5], d3 = w7[6];
    if (!withinPercent(barSum, static_cast<int64_t>(guardBar) * l, 160))
        return 0;
    if (!withinPercent(spaceSum, static_cast<int64_t>(guardSpace) * (7 - l), 160))
        return 0;
    // The digit's bars are nominally 2 and 3 modules, and the second must be at least 1.25 times
    // the first.
    if (set == UpcSetL && digit == 8 && 4 * d3 < 5 * d1)
        return 0;
    // The spaces of G 1 are 1 and 2 modules and those of G 2 are 2 and 1, so the wider must exceed
    // 1.3 times the other.
    if (set == UpcSetG && digit == 1 && !(d2 * 10 > d0 * 13))
        return 0;
    if (set == UpcSetG && digit == 2 && !(d0 * 10 > d2 * 13))
        return 0;
    *barOut = static_cast<int32_t>((w7[0] + w7[2] + static_cast<int64_t>(barSum)) / (l + 2));
    *spaceOut = static_cast<int32_t>((w7[1] + static_cast<int64_t>(spaceSum)) / (8 - l));
    return 1;
}

namespace {

// Guard widths from the edge differences and from the width list.
struct GuardView {
    int32_t g[7]; // edge differences of guard and first digit
    int32_t listBar0, listBar2;
};

// Needs seven elements and reads edges[0] to edges[7]. On false the view may be only partly
// filled.
bool guardView(const int32_t *edges, const int32_t *widths, int32_t count, GuardView &v) {
    if (count < 7)
        return false;
    for (int32_t i = 0; i < 7; ++i) {
        v.g[i] = edges[i + 1] - edges[i];
        if (v.g[i] <= 0)
            return false;
    }
    v.listBar0 = widths[0];
    v.listBar2 = widths[2];
    return v.listBar0 > 0 && v.listBar2 > 0;
}

// Reads the first digit after the guard with one set and checks it against
// the guard: 1 with the estimates.
int32_t guardDigit(DecoderContext *ctx, const int32_t *edges, const GuardView &v, int32_t set,
                   int32_t pass, int32_t listBar, int32_t *barOut, int32_t *spaceOut) {
    // Magnitudes come from the edges: the width list may be in other units
    // (ink areas of the level method); it serves ratio tests only.
    ctx->linear.upcBoundaryWidth = v.g[2];
    // The last guard bar, one module wide, lets a leading 1, 2, 7 or 8 be resolved. It is set
    // again for each attempt, because a digit that reads well but fails the guard check has
    // already replaced the state.
    ctx->linear.upcBoundaryModules = 1;
    (void)listBar;
    const int32_t d = decodeUpcDigit(ctx, edges + 3, v.g + 3, set, (v.g[0] + v.g[2]) / 2, v.g[1],
                                     ctx->settings.securityLevel, pass, 1, 0);
    if (d < 0)
        return 0;
    const int32_t bars = v.g[4] + v.g[6];
    const int32_t spaces = v.g[3] + v.g[5];
    return checkGuardDigit(v.g, barOut, spaceOut, set, spaces, bars, v.g[1], (v.g[0] + v.g[2]) / 2,
                           d);
}

} // namespace

int32_t cducsa00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    GuardView v;
    if (!guardView(edges, widths, count, v))
        return 0;
    // An element under 15, or 1.5 samples, loosens the bar and list tolerances, as small edge
    // errors weigh more there.
    const bool thin = v.g[0] < 15 || v.g[1] < 15 || v.g[2] < 15;
    const int64_t barTol = thin ? 200 : 160;
    const int64_t listTol = thin ? 180 : 130;
    if (!withinPercent(v.g[0], v.g[2], barTol))
        return 0;
    if (!withinPercent(2 * static_cast<int64_t>(v.g[1]), v.g[0] + v.g[2], 300))
        return 0;
    // The width list has a say only when the mean guard bar is below 25.
    if ((v.g[0] + v.g[2]) / 2 < 25 && !withinPercent(v.listBar0, v.listBar2, listTol))
        return 0;
    const int32_t listBar = (v.listBar0 + v.listBar2) / 2;
    int32_t bar = 0, space = 0;
    // The L read's pass-1 correction comes after G, so that a last digit
    // read backward (a G digit) is not taken for a corrected L 5.
    const int32_t sets[3] = {UpcSetL, UpcSetG, UpcSetL};
    const int32_t passes[3] = {0, 1, 1};
    for (int32_t a = 0; a < 3; ++a) {
        if (guardDigit(ctx, edges, v, sets[a], passes[a], listBar, &bar, &space) != 0) {
            *barOut = bar;
            *spaceOut = space;
            // The result tells the reading sense: 1 for an L digit, 2 for a G digit, which is what
            // an R digit looks like backward. The boundary state of that digit stays for the next
            // character.
            return sets[a] == UpcSetL ? 1 : 2;
        }
    }
    invalidate(ctx);
    return 0;
}

int32_t cducsa01(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    GuardView v;
    if (!guardView(edges, widths, count, v))
        return 0;
    // A failed guard does not return here, because the same elements may still be the end guard of
    // a symbol met backward.
    bool guardOk = withinPercent(v.g[0], v.g[2], 160) &&
                   withinPercent(2 * static_cast<int64_t>(v.g[1]), v.g[0] + v.g[2], 300);
    if (guardOk && (v.g[0] + v.g[2]) / 2 < 25 && !withinPercent(v.listBar0, v.listBar2, 130))
        guardOk = false;
    if (guardOk) {
        const int32_t listBar = (v.listBar0 + v.listBar2) / 2;
        int32_t bar = 0, space = 0;
        // G comes first, since the leading digit of a UPC-E symbol in number system 0 has even
        // parity.
        const int32_t sets[3] = {UpcSetG, UpcSetL, UpcSetL};
        const int32_t passes[3] = {1, 0, 1};
        for (int32_t a = 0; a < 3; ++a) {
            if (guardDigit(ctx, edges, v, sets[a], passes[a], listBar, &bar, &space) != 0) {
                *barOut = bar;
                *spaceOut = space;
                return 1;
            }
        }
    }
    // Clears what failed attempts left behind, so the end-guard result is returned without a
    // boundary.
    invalidate(ctx);
    // The six-element end guard met first (bar, space, bar, space, bar, space).
    const int64_t e0 = v.g[0], e1 = v.g[1], e2 = v.g[2], e3 = v.g[3], e4 = v.g[4], e5 = v.g[5];
    const int64_t K = (e0 + e2 + e4) / 3;
    const int64_t J = (e1 + e3 + e5) / 3;
    if (K <= 0 || J <= 0)
        return 0;
    auto triple = [](int64_t a, int64_t b, int64_t c, int64_t f) {
        return withinPercent(a, b, f) && withinPercent(b, c, f) && withinPercent(a, c, f);
    };
    auto near = [](int64_t a, int64_t b, int64_t c, int64_t m, int64_t f) {
        return withinPercent(a, m, f) && withinPercent(b, m, f) && withinPercent(c, m, f);
    };
    const int64_t l0 = widths[0], l1 = widths[1], l2 = widths[2], l3 = widths[3], l4 = widths[4],
                  l5 = widths[5];
    // Three alternatives, one being enough: a compares elements pairwise, bars with spaces, and
    // the width list too. The other two compare edge widths with their own means, and c is
    // stricter on bars and looser on spaces than b.
    const bool a = withinPercent(J, K, 160) && triple(e0, e2, e4, 130) && triple(e1, e3, e5, 130) &&
                   triple(l0, l2, l4, 130) && triple(l1, l3, l5, 130);
    const bool b = near(e0, e2, e4, K, 130) && near(e1, e3, e5, J, 130);
    const bool c = near(e0, e2, e4, K, 120) && near(e1, e3, e5, J, 140);
    if (!(a || b || c))
        return 0;
    *barOut = static_cast<int32_t>(K);
    *spaceOut = static_cast<int32_t>(J);
    // Here 2 means the end guard came first, whereas 1 covers both sets after a start guard.
    return 2;
}

int32_t codeupce_getDirChar(DecoderContext *ctx, const int32_t *edges, const int32_t *widths,
                            int32_t *parity, int32_t barModule, int32_t spaceModule,
                            int32_t position, int32_t direction, int32_t securityLevel,
                            int32_t pass, int32_t upceFlag) {
    if (position == 1 && parity != nullptr)
        *parity = 0;
    int32_t p = -1;
    const int32_t d = decodeUpcChar(ctx, edges, widths, UpcSetLG, &p, barModule, spaceModule,
                                    direction, securityLevel, pass, 0);
    if (parity != nullptr)
        *parity = p;
    // An odd first digit is refused unless upceFlag is set. Parity already holds 1 by then, so
    // callers must test the return value.
    if (d >= 0 && position == 0 && p == 1 && upceFlag == 0)
        return -1;
    return d;
}

int32_t cducgdc0(DecoderContext *ctx, const int32_t *edges, const int32_t *widths, int32_t *parity,
                 int32_t barModule, int32_t spaceModule, int32_t position, int32_t direction,
                 int32_t securityLevel, int32_t pass, int32_t upceFlag) {
    // The left half is met first in direction 1 and from position 7 on in direction 2. It needs
    // both L and G, while the right half is read as R and reports parity -1.
    const bool left =
        (position < 7 && direction == 1) || (position >= 7 && direction == 2) || upceFlag == 1;
    return decodeUpcChar(ctx, edges, widths, left ? UpcSetLG : UpcSetR, parity, barModule,
                         spaceModule, direction, securityLevel, pass, 0);
}

int32_t cducgcq0(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t digit,
                 int32_t parity, int32_t direction) {
    if (digit < 0 || digit > 9)
        return 0;
    // Parity 0 and -1 share a branch because G and R digits have the same number of bar modules.
    const int32_t bars = parity == 1 ? upcBarModulesL[digit] : upcSpaceModulesL[digit];
    return cd1gcq00(edges, barEst, spaceEst, 4, 7, bars, direction, 85, LinUpcEan);
}

int32_t codeupce_getCwQuality(const int32_t *edges, int32_t *barEst, int32_t *spaceEst,
                              int32_t digit, int32_t parity, int32_t direction) {
    return cducgcq0(edges, barEst, spaceEst, digit, parity, direction);
}
