// 2 of 5 family reader. A digit is five elements, two of them wide; an
// Interleaved pair puts one digit in the bars and one in the spaces.
#include "linear/twoof5.h"

#include <algorithm>
#include <cstdint>

#include "frame/context.h"
#include "linear/code39.h"
#include "linear/engine.h"

// Reads the digits of Interleaved, Straight and IATA 2 of 5 from edge positions by splitting
// elements into wide and narrow and looking the result up in this table. The locators test whether
// a run of elements begins with a start or a stop and return narrow bar and space widths. The line
// decoder then steps from character to character, storing values and qualities in ctx->linear, and
// hands a complete line on together with cd2gtD00, which checks and writes the digits. cd2rdc00 is
// a second route that needs an exact element count. The line decoder and cd2gtD00 take the form
// from ctx->linear.locatorId, so it must be set first.
const int32_t twoOfFivePatterns[10] = {6, 17, 9, 24, 5, 20, 12, 3, 18, 10};

namespace {

// The first element is bit 4, so 6 = 00110 is digit 0 and 17 = 10001 is digit 1. Each table entry
// has exactly two bits set, so a pattern with another number of wide elements gives -1.
int32_t digitOf(int32_t pattern) {
    for (int32_t d = 0; d < 10; ++d)
        if (twoOfFivePatterns[d] == pattern)
            return d;
    return -1;
}

// Classifies the five elements g[0..4] against t: count of wide ones.
int32_t classify5(const int32_t *g, int32_t t, int32_t *pattern, int32_t *wide) {
    int32_t p = 0, k = 0;
    for (int32_t i = 0; i < 5; ++i) {
        // The comparison is strict: an element exactly as wide as the threshold counts as narrow.
        wide[i] = g[i] > t ? 1 : 0;
        p = (p << 1) | wide[i];
        k += wide[i];
    }
    *pattern = p;
    return k;
}

int32_t sum5(const int32_t *g) {
    int32_t s = 0;
    for (int32_t i = 0; i < 5; ++i)
        s += g[i];
    return s;
}

bool similar(int32_t a, int32_t b, int32_t limit) {
    return wc_within(a, b, limit);
}

// The stop has one element fewer than the start in each form, because it ends on a bar; cd2dcd00
// relies on this when it works out the number of characters.
int32_t startElements(int32_t type) {
    return type == LinStraight2of5 ? 6 : 4;
}
int32_t stopElements(int32_t type) {
    return type == LinStraight2of5 ? 5 : 3;
}

// Ten-bit wide pattern of a character value, first element in bit 9.
int32_t tenBitPattern(int32_t value, int32_t type) {
    if (type == LinInterleaved2of5) {
        // Interleaved values hold the bar digit in the high four bits and the space digit in the
        // low four. The modulo keeps the index inside the table for any nibble.
        const int32_t pb = twoOfFivePatterns[((value >> 4) & 15) % 10];
        const int32_t ps = twoOfFivePatterns[(value & 15) % 10];
        int32_t p = 0;
        // Bars go to the odd bits and spaces to the even ones. For value 0x01 the bars 00110 and
        // the spaces 10001 merge into 01 00 10 10 01.
        for (int32_t j = 0; j < 5; ++j)
            p = (p << 2) | (((pb >> (4 - j)) & 1) << 1) | ((ps >> (4 - j)) & 1);
        return p;
    }
    const int32_t pb = twoOfFivePatterns[value % 10];
    int32_t p = 0;
    for (int32_t j = 0; j < 5; ++j)
        p = (p << 2) | (((pb >> (4 - j)) & 1) << 1);
    // For IATA the last bit, the space after the fifth bar, is marked wide; twoOfFive_decodeChar
    // does not measure that space against the others either.
    return type == LinIata2of5 ? (p | 1) : p;
}

} // namespace

// Second opinion on a classified digit: the thresholds may give two wide elements although the
// widths hardly differ. Returns 1 when the two groups are consistent and far enough apart; the
// last parameter is not used.
int32_t twoOfFive_checkWidths(const int32_t *g, const int32_t *wide, int32_t) {
    int32_t wides[2], narrows[3], nw = 0, nn = 0;
    for (int32_t i = 0; i < 5; ++i) {
        if (wide[i] != 0) {
            // Surplus elements are counted but not stored, so a wrong split cannot overrun the
            // arrays and is rejected by the counts below.
            if (nw < 2)
                wides[nw] = g[i];
            ++nw;
        } else {
            if (nn < 3)
                narrows[nn] = g[i];
            ++nn;
        }
    }
    if (nw != 2 || nn != 3)
        return 0;
    if (!wc_within(wides[0], wides[1], 150))
        return 0;
    const int64_t narrowSum = static_cast<int64_t>(narrows[0]) + narrows[1] + narrows[2];
    // The mean wide must be at least 4/3 of the mean narrow. With narrows of 30, 30, 30 the right
    // side is 720: wides of 40 and 40 also give 720 and pass, while 39 and 40 give 711 and fail.
    if ((static_cast<int64_t>(wides[0]) + wides[1]) * 9 < narrowSum * 8)
        return 0;
    const int32_t largestNarrow = std::max({narrows[0], narrows[1], narrows[2]});
    const int32_t smallestWide = std::min(wides[0], wides[1]);
    // Once a narrow element reaches 90, the smallest wide must also be at least 4/3 of the largest
    // narrow. For smaller widths only the means are compared.
    if (largestNarrow > 89 &&
        static_cast<int64_t>(smallestWide) * 3 < static_cast<int64_t>(largestNarrow) * 4)
        return 0;
    const int32_t mean = static_cast<int32_t>(narrowSum / 3);
    int32_t close = 0;
    for (int32_t i = 0; i < 3; ++i)
        close += wc_within(narrows[i], mean, 150) ? 1 : 0;
    // One of the three narrow elements may stray from the mean; two must be near it.
    return close >= 2 ? 1 : 0;
}

// Decodes ten widths given in symbol order, bar first. Returns db * 16 + ds for Interleaved, a
// plain digit for the other forms, and -1 on failure. All ten widths must be positive, even the
// last IATA space, which is otherwise ignored.
int32_t twoOfFive_decodeChar(const int32_t *w, int32_t type, int32_t checkWidths) {
    int32_t bars[5], spaces[5];
    for (int32_t i = 0; i < 5; ++i) {
        bars[i] = w[2 * i];
        spaces[i] = w[2 * i + 1];
    }
    for (int32_t i = 0; i < 10; ++i)
        if (w[i] <= 0)
            return -1;
    int32_t pb = 0, ps = 0, wb[5], ws[5];
    if (type == LinInterleaved2of5) {
        // A common threshold for both colours, 7/64 of the pair's width. At a ratio of 2:1 a pair
        // is 14 modules and the threshold about 1.5; at 3:1 it is 18 modules and about 2, so both
        // fall between narrow and wide.
        const int32_t t = (sum5(bars) + sum5(spaces)) * 7 / 64;
        int32_t kb = classify5(bars, t, &pb, wb), ks = classify5(spaces, t, &ps, ws);
        // When bars have grown at the cost of spaces, or the reverse, one threshold does not suit
        // both. A colour without exactly two wide elements is split again at 7/32 of its own five
        // elements, the same proportion on half the data.
        if (kb != 2 || ks != 2) {
            if (kb != 2)
                kb = classify5(bars, sum5(bars) * 7 / 32, &pb, wb);
            if (ks != 2)
                ks = classify5(spaces, sum5(spaces) * 7 / 32, &ps, ws);
            if (kb != 2 || ks != 2)
                return -1;
        }
        const int32_t db = digitOf(pb), ds = digitOf(ps);
        if (db < 0 || ds < 0)
            return -1;
        if (checkWidths != 0 &&
            (twoOfFive_checkWidths(bars, wb, 0) == 0 || twoOfFive_checkWidths(spaces, ws, 1) == 0))
            return -1;
        return db * 16 + ds;
    }
    // Straight and IATA: the digit is in the bars, the spaces are narrow.
    const int32_t nSpaces = type == LinIata2of5 ? 4 : 5;
    int64_t spaceSum = 0;
    for (int32_t i = 0; i < nSpaces; ++i)
        spaceSum += spaces[i];
    const int32_t meanSpace = static_cast<int32_t>(spaceSum / nSpaces);
    for (int32_t i = 0; i < nSpaces; ++i)
        if (!wc_within(spaces[i], meanSpace, 130))
            return -1;
    int32_t t = sum5(bars) * 7 / 32;
    int32_t k = classify5(bars, t, &pb, wb);
    // One more try with a moved threshold, when the count is off by one. Bars 10, 10, 10, 16, 30
    // give 76 * 7 / 32 = 16, which leaves only the 30 wide; 16 * 7 / 8 = 14 makes the 16 wide too,
    // and the pattern 00011 is digit 7.
    if (k == 1 || k == 3) {
        t = k == 1 ? t * 7 / 8 : t * 9 / 8;
        k = classify5(bars, t, &pb, wb);
    }
    if (k != 2)
        return -1;
    const int32_t d = digitOf(pb);
    if (d < 0)
        return -1;
    if (checkWidths != 0 && twoOfFive_checkWidths(bars, wb, 0) == 0)
        return -1;
    return d;
}

// Returns 1 if the elements begin with a start. e holds widths taken from the edges and w the
// widths passed in by the caller; both sets have to fit. The Interleaved and IATA test also looks
// at e[4] and e[5], the first elements after the start.
int32_t twoOfFive_startTest(const int32_t *e, const int32_t *w, int32_t L, int32_t type) {
    if (type == LinStraight2of5) {
        // Straight starts with two wide bars and a narrow one: e[0] must be at least 4/3 of e[4]
        // and less than four times it, and neighbouring spaces must agree.
        if (similar(e[2], e[0], L) && similar(w[2], w[0], L) && 4LL * e[4] <= 3LL * e[0] &&
            3LL * e[0] < 12LL * e[4] && similar(e[3], e[1], L) && similar(e[5], e[3], L) &&
            similar(w[3], w[1], L) && similar(w[5], w[3], L))
            return 1;
        return 0;
    }
    // Bars and spaces of the start are compared as sums, so that opposite errors in single
    // elements cancel. The data elements that follow may not be much thinner than the start: e[4]
    // at least half of e[2], e[5] more than a quarter of both start spaces together.
    if (!wc_within(e[1] + e[3], e[0] + e[2], 250) || !similar(w[2], w[0], L) ||
        !similar(w[3], w[1], L) || !(e[1] + e[3] < 4 * e[5]) || !(2 * e[4] >= e[2]))
        return 0;
    const bool first = similar(e[2], e[0], L), second = similar(e[3], e[1], L);
    // Normally both the two bars and the two spaces agree. One colour may disagree if it has an
    // element under 15.
    if (!((first && second) || (first && (e[1] < 15 || e[3] < 15)) ||
          (second && (e[0] < 15 || e[2] <= 14))))
        return 0;
    return static_cast<int64_t>(w[2]) * 2 < static_cast<int64_t>(w[0]) * 3 ? 1 : 0;
}

// Returns 2 if the elements begin with a stop seen from its outer end, so for Interleaved and IATA
// e[0] and e[1] are narrow and e[2] is the wide bar. The Straight stop has the same
// wide-narrow-wide bars from either side. The widths parameter is not used.
int32_t twoOfFive_stopTest(const int32_t *e, const int32_t *, int32_t L, int32_t type) {
    if (type == LinStraight2of5) {
        if (similar(e[4], e[0], L) && 4LL * e[2] < 3LL * e[0] && e[0] < 4 * e[2] &&
            similar(e[3], e[1], L))
            return 2;
        return 0;
    }
    // The wide bar must be 4/3 to under 4 times the narrow one, and the stop's space less than 1.5
    // times each of the next two spaces. Bar and space need to be alike only when neither is under
    // 15.
    if (3LL * e[2] >= 4LL * e[0] && e[2] < 4 * e[0] && e[1] * 10LL < e[3] * 15LL &&
        e[1] * 10LL < e[5] * 15LL && (wc_within(e[1], e[0], 250) || e[1] < 15 || e[0] <= 14))
        return 2;
    return 0;
}

// Returns 1 for a start, 2 for a stop and 0 for neither; the two outputs are written only with 1
// or 2. edges must hold one entry more than the elements used, since each width is a difference of
// two edges.
int32_t twoOfFive_findStart(int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                            const int32_t *widths, int32_t count, int32_t type) {
    if (count < 7)
        return 0;
    int32_t e[16];
    const int32_t have = std::min<int32_t>(count, 16);
    for (int32_t i = 0; i < have; ++i)
        e[i] = edges[i + 1] - edges[i];
    for (int32_t i = have; i < 16; ++i)
        e[i] = 0;
    const int32_t se = startElements(type), pe = stopElements(type);
    // Enough elements for the longer end, the start, and one whole character: 6 + 10 for Straight,
    // 4 + 10 for the others.
    const int32_t lookAhead = type == LinStraight2of5 ? 16 : 14;
    if (count >= lookAhead) {
        // With a character in view the looser limit 180 is enough, because that character must
        // also decode with its width checks. If it does not, the answer is 0 at once and the stop
        // test is not tried.
        if (twoOfFive_startTest(e, widths, 180, type) == 1) {
            const int32_t *c = e + se;
            const int32_t v = twoOfFive_decodeChar(c, type, 1);
            if (v < 0)
                return 0;
            if (type == LinInterleaved2of5) {
                // Two narrow bars of the start and the three narrow bars of the pair make five,
                // and likewise for the spaces, hence the division by 5 below. The pair's wide
                // elements are left out by their pattern bits.
                int64_t b = e[0] + e[2], s = e[1] + e[3];
                const int32_t pb = twoOfFivePatterns[v >> 4], ps = twoOfFivePatterns[v & 15];
                for (int32_t j = 0; j < 5; ++j) {
                    if (((pb >> (4 - j)) & 1) == 0)
                        b += c[2 * j];
                    if (((ps >> (4 - j)) & 1) == 0)
                        s += c[2 * j + 1];
                }
                *barOut = static_cast<int32_t>(b / 5);
                *spaceOut = static_cast<int32_t>(s / 5);
            } else if (type == LinIata2of5) {
                *barOut = (e[0] + e[2]) / 2;
                *spaceOut = (e[1] + e[3]) / 2;
            } else {
                *barOut = e[4];
                *spaceOut = (e[1] + e[3] + e[5]) / 3;
            }
            return 1;
        }
        if (twoOfFive_stopTest(e, widths, 180, type) == 2) {
            // The line begins with the stop, so the last character lies behind it back to front.
            // Turning the ten elements round puts them in symbol order, bars at the even places:
            // with a stop of three, c[0] is e[12] and c[9] is e[3].
            int32_t c[10];
            for (int32_t i = 0; i < 10; ++i)
                c[i] = e[pe + 9 - i];
            const int32_t v = twoOfFive_decodeChar(c, type, 1);
            if (v < 0)
                return 0;
            if (type == LinInterleaved2of5) {
                // The stop has one narrow bar and one narrow space, which with three of each from
                // the pair gives the divisor 4.
                int64_t b = e[0], s = e[1];
                const int32_t pb = twoOfFivePatterns[v >> 4], ps = twoOfFivePatterns[v & 15];
                for (int32_t j = 0; j < 5; ++j) {
                    if (((pb >> (4 - j)) & 1) == 0)
                        b += c[2 * j];
                    if (((ps >> (4 - j)) & 1) == 0)
                        s += c[2 * j + 1];
                }
                *barOut = static_cast<int32_t>(b / 4);
                *spaceOut = static_cast<int32_t>(s / 4);
            } else if (type == LinIata2of5) {
                *barOut = e[0];
                *spaceOut = e[1];
            } else {
                *barOut = e[2];
                *spaceOut = (e[1] + e[3] + e[5]) / 3;
            }
            return 2;
        }
        return 0;
    }
    // Too few elements to decode a character as confirmation, so the ends are held to the tighter
    // limit 150.
    if (twoOfFive_startTest(e, widths, 150, type) == 1) {
        // The first data bar must lie between 0.7 and 3 times the mean start bar. With start bars
        // of 10 and 10, e[4] may be 7 to 30.
        if (type == LinInterleaved2of5 &&
            ((e[0] + e[2]) * 3LL < 2LL * e[4] || e[4] * 20LL < (e[0] + e[2]) * 7LL))
            return 0;
        if (type == LinStraight2of5) {
            *barOut = e[4];
            *spaceOut = (e[1] + e[3] + e[5]) / 3;
        } else {
            *barOut = (e[0] + e[2]) / 2;
            *spaceOut = (e[1] + e[3]) / 2;
        }
        return 1;
    }
    if (twoOfFive_stopTest(e, widths, 150, type) == 2) {
        if (type == LinStraight2of5) {
            *barOut = e[2];
            *spaceOut = (e[1] + e[3] + e[5]) / 3;
        } else {
            *barOut = e[0];
            *spaceOut = e[1];
        }
        return 2;
    }
    return 0;
}

int32_t cdisat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    return twoOfFive_findStart(barOut, spaceOut, edges, widths, count, LinInterleaved2of5);
}
int32_t cdssat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    return twoOfFive_findStart(barOut, spaceOut, edges, widths, count, LinStraight2of5);
}
int32_t cdasp200(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    return twoOfFive_findStart(barOut, spaceOut, edges, widths, count, LinIata2of5);
}

// Tests one end of a line against the module estimates; edges points at the first edge of that
// end. position is 0 for the end the line begins with and above 0 for the far end, so a forward
// line has its start at 0 and a backward line has it at the far end.
int32_t twoOfFive_checkEnd(DecoderContext *ctx, const int32_t *edges, int32_t position,
                           int32_t direction) {
    const int32_t type = ctx->linear.locatorId;
    const bool start = (position == 0 && direction == 1) || (position > 0 && direction != 1);
    const int32_t len = start ? startElements(type) : stopElements(type);
    // Widths in the pattern's own order.
    int32_t p[6];
    for (int32_t k = 0; k < len; ++k) {
        // Backward lines are turned round here, so the tests below need only one order. Widths and
        // estimates are raised to at least 15, which keeps very thin elements from failing on
        // ratio alone.
        const int32_t at = direction == 1 ? k : len - 1 - k;
        p[k] = std::max<int32_t>(edges[at + 1] - edges[at], 15);
    }
    const int32_t bar = std::max<int32_t>(ctx->linear.barModuleEstimate, 15);
    const int32_t space = std::max<int32_t>(ctx->linear.spaceModuleEstimate, 15);
    auto below45 = [](int32_t narrow, int32_t wide) {
        return static_cast<int64_t>(narrow) * 5 < static_cast<int64_t>(wide) * 4;
    };
    if (type != LinStraight2of5) {
        if (start)
            return wc_within(p[0], bar, 150) && wc_within(p[2], bar, 150) &&
                           wc_within(p[1], space, 150) && wc_within(p[3], space, 150)
                       ? 1
                       : 0;
        return wc_within(p[1], space, 150) && wc_within(p[2], bar, 180) &&
                       static_cast<int64_t>(p[0]) * 3 >= static_cast<int64_t>(p[2]) * 4
                   ? 1
                   : 0;
    }
    if (start)
        return wc_within(p[4], bar, 150) && wc_within(p[0], p[2], 150) && below45(p[4], p[0]) &&
                       below45(p[4], p[2]) && wc_within(p[1], p[3], 150) &&
                       wc_within(p[1], p[5], 150) && wc_within(p[3], p[5], 150)
                   ? 1
                   : 0;
    return wc_within(p[2], bar, 150) && wc_within(p[0], p[4], 150) && below45(p[2], p[0]) &&
                   below45(p[2], p[4]) && wc_within(p[1], p[3], 150)
               ? 1
               : 0;
}

namespace {

// A line of a single Interleaved pair between its start and stop (two
// digits): in each colour, every wide element of the pair and the stop is
// clearly wider than every narrow one of the start, the pair and the stop.
// A few thin elements merged by blur inside another symbol can classify
// as one pair, but there the narrow and wide widths overlap; a printed
// pair keeps them apart.
bool twoOfFive_pairStandsOut(const int32_t *edges, int32_t n, bool forward, int32_t value) {
    // 17 elements are a start of 4, one pair of 10 and a stop of 3; the index arithmetic below
    // depends on that.
    if (n != 17 || value < 0)
        return false;
    // Widths in the symbol's order: start (4), pair (10), stop (3).
    int32_t w[17];
    for (int32_t i = 0; i < n; ++i)
        w[i] = forward ? edges[i + 1] - edges[i] : edges[n - i] - edges[n - 1 - i];
    const int32_t pattern = tenBitPattern(value, LinInterleaved2of5);
    int32_t wideMin[2] = {INT32_MAX, INT32_MAX}, narrowMax[2] = {0, 0};
    for (int32_t i = 0; i < n; ++i) {
        bool wide = false;
        if (i >= 4 && i < 14)
            wide = ((pattern >> (13 - i)) & 1) != 0;
        else if (i == 14)
            wide = true; // the stop's wide bar
        // In symbol order bars have even indices, so i & 1 picks the colour. Each colour has two
        // wide elements in the pair, so neither minimum keeps its initial value.
        int32_t &slot = wide ? wideMin[i & 1] : narrowMax[i & 1];
        slot = wide ? std::min(slot, w[i]) : std::max(slot, w[i]);
    }
    for (int32_t c = 0; c < 2; ++c)
        if (static_cast<int64_t>(wideMin[c]) * 4 <= static_cast<int64_t>(narrowMax[c]) * 5)
            return false;
    return true;
}

// A line of `pairs` Interleaved pairs read without the width checks of
// single characters (it fits the pitch model of a high-contrast line): in
// every pair, its two wide bars agree, and so do its two wide spaces, as a
// printed pair's do. A row of another symbol (a DataBar row, its thin
// elements merged by blur) can split into pairs of the model's pitch whose
// "wide" elements are of quite different widths.
bool twoOfFive_widesAgree(const int32_t *edges, int32_t n, bool forward, const int32_t *values,
                          int32_t pairs) {
    if (pairs < 1 || n != 10 * pairs + 7)
        return false;
    for (int32_t p = 0; p < pairs; ++p) {
        // Symbol order: the values of a backward line end at the slot's end.
        const int32_t value = values[forward ? p : kLineChars - pairs + p];
        if (value < 0)
            return false;
        const int32_t pattern = tenBitPattern(value, LinInterleaved2of5);
        int32_t wides[2][2], count[2] = {0, 0};
        for (int32_t j = 0; j < 10; ++j) {
            if (((pattern >> (9 - j)) & 1) == 0)
                continue;
            const int32_t i = 4 + 10 * p + j; // index in the symbol's order
            const int32_t w = forward ? edges[i + 1] - edges[i] : edges[n - i] - edges[n - 1 - i];
            if (count[j & 1] < 2)
                wides[j & 1][count[j & 1]] = w;
            ++count[j & 1];
        }
        for (int32_t c = 0; c < 2; ++c)
            if (count[c] != 2 || !wc_within(wides[c][0], wides[c][1], 150))
                return false;
    }
    return true;
}

} // namespace

// Reads one line into its slot. x is the place where the next character should begin and pitch the
// expected span; each well-read character renews both, and a failed one is stepped over by the
// pitch. A line with both ends and no failed position goes to linear_finishCompleteLine; otherwise
// it may be kept as a partial line.
int32_t cd2dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *, int32_t count,
                 int32_t direction) {
    LinearState &lin = ctx->linear;
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    lin.lineCharCount[slot] = 0;
    const int32_t type = lin.locatorId;
    if (type != LinInterleaved2of5 && type != LinStraight2of5 && type != LinIata2of5)
        return kLinearNothing;
    const int32_t security = ctx->settings.securityLevel;
    if ((security == 1 || security == 2) && slot == 0)
        return kLinearNothing;
    const int32_t n = count;
    const int32_t se = startElements(type), pe = stopElements(type);
    if (n < se + pe + 10)
        return kLinearNothing;
    const bool forward = direction == 1;
    const int32_t baseTolerance = (security == 1 || security == 2) ? 110 : 115;
    int32_t check = lin.moduleEstimate > 14 ? 1 : 0;
    // As the stop is one element shorter than the start, n + 1 - 2 * se is n without both ends.
    // For Interleaved with n = 27 this gives 20 / 10 = 2 characters.
    const int32_t k = (n + 1 - 2 * se) / 10;
    int32_t pitch = lin.charWidthEstimate;
    int32_t expected = k;
    // Missing or merged edges make k too small, so the line's length divided by the pitch may
    // raise the expected number. Without a pitch, k stands and the whole line's span serves as the
    // first pitch.
    if (pitch > 0)
        expected = std::max(
            k, static_cast<int32_t>((static_cast<int64_t>(edges[n]) - edges[0]) / pitch + 1));
    expected = std::min<int32_t>(expected, kLineChars);
    if (pitch <= 0)
        pitch = edges[n] - edges[0];
    int32_t model = 0;
    const ProbeEdgeSlot &ps = ctx->toolbox.slots[0];
    // When the element count fits exactly and the level range is above 219, the mean character
    // span becomes a second measure for accepting characters. The width checks of single
    // characters are switched off in return; twoOfFive_widesAgree makes up for them on a complete
    // Interleaved line.
    if (n == 10 * k + 7 && k > 0 && ps.levelMax - ps.levelMin > 219) {
        model = (edges[10 * k + 4] - edges[4]) / k;
        check = 0;
    }
    // Plausibility of the end the line begins with.
    if (type == LinInterleaved2of5) {
        // A pair must span more than 2.25 and less than 9 times the end beside it. At 2:1 a pair
        // of 14 modules stands next to a start of 4, a ratio of 3.5; at 3:1 it is 18 to 4, or 4.5.
        const int32_t endLen = forward ? 4 : 3;
        const int64_t a = edges[endLen] - edges[0], b = edges[endLen + 10] - edges[endLen];
        if (b * 4 <= a * 9 || b >= a * 9)
            return kLinearNothing;
    } else if (type == LinIata2of5) {
        // The four-element start is what gets tested, so a backward line is examined at its last
        // four elements.
        const int32_t at = forward ? 0 : n - 4;
        const int32_t w[4] = {edges[at + 1] - edges[at], edges[at + 2] - edges[at + 1],
                              edges[at + 3] - edges[at + 2], edges[at + 4] - edges[at + 3]};
        if (!wc_within(w[0], w[2], 150) || !wc_within(w[1], w[3], 150))
            return kLinearNothing;
    }
    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    for (int32_t i = 0; i < expected; ++i)
        qualities[forward ? i : 99 - i] = 0;
    int32_t idx = forward ? se : pe, x = edges[idx], tol = baseTolerance;
    int32_t read = 0, positions = 0;
    bool firstSet = false, lastSet = false, iataLoose = false;
    int32_t barEst = lin.barModuleEstimate, spaceEst = lin.spaceModuleEstimate;
    for (int32_t pos = 0; pos < expected; ++pos) {
        // Nothing else in the loop changes idx, so moving on to the next character depends on this
        // call, which gets x as the expected position.
        if (cd1gcp00(&idx, &x, edges, n, 10, lin.moduleEstimate) != 0)
            break;
        if (idx + 10 > n)
            break;
        const int32_t store = forward ? pos : 99 - pos;
        values[store] = -1;
        qualities[store] = 0;
        positions = pos + 1;
        const int32_t v = edges[idx + 10] - x;
        // Acceptance widens step by step: the current pitch, the model span, one looser match per
        // IATA line, a wider limit for the second character, and last a first character that
        // proves itself by decoding beside a fitting start or stop.
        bool accepted = wc_within(v, pitch, tol);
        if (!accepted && model > 0)
            accepted = wc_within(v, model, 125);
        if (!accepted && type == LinIata2of5 && !iataLoose && wc_within(v, pitch, 130)) {
            accepted = true;
            iataLoose = true;
        }
        if (!accepted && pos == 1)
            accepted = wc_within(v, pitch, 120);
        int32_t w[10];
        for (int32_t i = 0; i < 10; ++i)
            w[i] = forward ? edges[idx + i + 1] - edges[idx + i]
                           : edges[idx + 10 - i] - edges[idx + 9 - i];
        // The first pitch is the nominal span of a character; printed
        // ratios from 2:1 to 3:1 give spans a third apart. A first
        // character that decodes with the width checks next to a start
        // that fits the estimates is held to its own width.
        if (!accepted && pos == 0)
            accepted = twoOfFive_decodeChar(w, type, 1) >= 0 &&
                       twoOfFive_checkEnd(ctx, edges, 0, direction) != 0;
        int32_t quality = 0;
        if (!accepted) {
            // After a character of the wrong span the next must fit the old pitch more closely,
            // until one is read with a quality above 0 and restores the base tolerance.
            tol = 110;
        } else {
            const int32_t value = twoOfFive_decodeChar(w, type, check);
            if (value >= 0) {
                quality = cd1gcq00(edges + idx, &barEst, &spaceEst, 10, 18,
                                   tenBitPattern(value, type), direction, 90, type);
                values[store] = value;
                qualities[store] = quality;
                ++read;
            }
            if (pos == 0 && value >= 0) {
                // A first character that decodes beside an end that does not fit stops the line.
                // If the first character does not decode, the loop goes on, but firstSet stays
                // false and the line cannot become complete.
                if (twoOfFive_checkEnd(ctx, edges, 0, direction) == 0)
                    break;
                firstSet = true;
            }
            const int32_t endLen = forward ? pe : se;
            if (value >= 0 && n - (idx + 10) == endLen) {
                // twoOfFive_checkEnd takes position 0 for the near end. In a line of a single pair
                // the far end is also reached at pos 0, so 1 is passed to have the opposite end's
                // pattern tested; this is done only while i2of5Lengths is below 4.
                int32_t asPos = pos;
                if (pos == 0 && type == LinInterleaved2of5 && n == 17 &&
                    ctx->settings.i2of5Lengths < 4)
                    asPos = 1;
                if (twoOfFive_checkEnd(ctx, edges + idx + 10, asPos, direction) != 0) {
                    lastSet = true;
                    cd1snc00(ctx, pos + 1);
                    break;
                }
            }
        }
        // A character read with quality anchors x at its real last edge, so errors do not add up.
        // Otherwise x moves on by the pitch alone, even if a value was stored.
        if (quality > 0) {
            x = edges[idx + 10];
            pitch = v;
            tol = baseTolerance;
        } else {
            x += pitch;
        }
    }
    // The refined estimates are written back whatever becomes of the line below.
    lin.barModuleEstimate = barEst;
    lin.spaceModuleEstimate = spaceEst;
    if (firstSet && lastSet && read == positions) {
        if (type == LinInterleaved2of5 && read == 1 && n == se + 10 + pe &&
            !twoOfFive_pairStandsOut(edges, n, forward, values[forward ? 0 : 99]))
            return kLinearNothing;
        if (type == LinInterleaved2of5 && model > 0 &&
            !twoOfFive_widesAgree(edges, n, forward, values, read))
            return kLinearNothing;
        return linear_finishCompleteLine(ctx, slot, direction, forward, values, qualities, read,
                                         cd2gtD00, kLinearPartial);
    }
    const bool anySet = firstSet || lastSet;
    // Without a fitting end nothing is kept. With one, a line that has a model span is kept as it
    // is; any other needs three characters and 70 percent of the expected number, so of 10
    // expected 7 are enough and 6 are not.
    if ((read < 3 || !anySet || read * 10 < expected * 7) && (model == 0 || !anySet)) {
        lin.lineCharCount[slot] = 0;
        return kLinearNothing;
    }
    lin.lineCharCount[slot] = expected;
    return kLinearPartial;
}

// Turns the stored values into digits, applies check digit and length rules and fills ctx->result.
// Returns 1 on success; every rejection returns 0 before the result is touched.
int32_t cd2gtD00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    const int32_t type = ctx->linear.locatorId;
    if (values == nullptr || count < 1 || count > kLineChars)
        return 0;
    const bool interleaved = type == LinInterleaved2of5;
    if (!interleaved && type != LinStraight2of5 && type != LinIata2of5)
        return 0;
    uint8_t digits[2 * kLineChars];
    int32_t length = 0;
    for (int32_t i = 0; i < count; ++i) {
        const int32_t v = values[i];
        if (interleaved) {
            if (v < 0 || (v >> 4) > 9 || (v & 15) > 9 || v > 0x99)
                return 0;
            digits[length++] = static_cast<uint8_t>(v >> 4);
            digits[length++] = static_cast<uint8_t>(v & 15);
        } else {
            if (v < 0 || v > 9)
                return 0;
            digits[length++] = static_cast<uint8_t>(v);
        }
    }
    const uint32_t options = ctx->settings.checkDigitOptions;
    // Bits 1, 8 and 9 switch on the check for Interleaved, Straight and IATA. The bit 16 places
    // higher asks for the check digit to be removed, and counts only when the check is on.
    const int32_t verifyBit = interleaved ? 1 : type == LinStraight2of5 ? 8 : 9;
    const bool verify = ((options >> verifyBit) & 1u) != 0;
    const bool strip = verify && ((options >> (verifyBit + 16)) & 1u) != 0;
    if (verify) {
        // Weights alternate 1 and 3 from the last digit, which has weight 1. An Interleaved length
        // is always even, so the first digit of each pair has weight 3. Digits 1 2 3 6 give 3 + 2
        // + 9 + 6 = 20 and pass.
        int32_t sum = 0;
        if (interleaved) {
            for (int32_t i = 0; i < length; i += 2)
                sum += 3 * digits[i] + digits[i + 1];
        } else {
            for (int32_t i = 0; i < length; ++i)
                sum += ((length - 1 - i) & 1) == 0 ? digits[i] : 3 * digits[i];
        }
        if (sum % 10 != 0)
            return 0;
    }
    int32_t minimum = 0, maximum = 0;
    if (interleaved) {
        // An odd minimum is rounded down, 5 to 4, as pairs give even lengths. A maximum of 0 means
        // no upper limit, and Straight keeps 0 for both and so has no limits.
        minimum = ctx->settings.i2of5Lengths > 1 ? (ctx->settings.i2of5Lengths & ~1) : 0;
        maximum = ctx->settings.maximumLengths[0];
    } else if (type == LinIata2of5) {
        minimum = ctx->settings.minimumLengths[MINLEN_IATA2OF5] > 1
                      ? ctx->settings.minimumLengths[MINLEN_IATA2OF5]
                      : 0;
        maximum = ctx->settings.maximumLengths[5];
    }
    auto lengthOk = [&](int32_t len) {
        return !(len < minimum || (maximum != 0 && len > maximum));
    };
    // The length is tested with the check digit and again after its removal, so both must be
    // within the limits. With a minimum of 4, four digits pass here but fail below once one is
    // stripped.
    if (!lengthOk(length))
        return 0;
    char modifier = '0';
    if (strip) {
        --length;
        modifier = '3';
    } else if (verify) {
        modifier = '1';
    }
    if (!lengthOk(length))
        return 0;
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < length; ++i)
        r.data[i] = static_cast<uint8_t>('0' + digits[i]);
    r.dataLength = length;
    r.aimModifier = modifier;
    if (interleaved) {
        r.symbology = SYM_I2OF5;
        r.symbologyEx = 0;
        r.aimSymbology = 'I';
    } else {
        r.symbology = 0;
        r.symbologyEx = type == LinStraight2of5 ? SYMX_STRAIGHT2OF5 : SYMX_IATA2OF5;
        r.aimSymbology = type == LinStraight2of5 ? 'S' : 'R';
    }
    return 1;
}

int32_t cd2gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t pattern,
                 int32_t direction) {
    return cd1gcq00(edges, barEst, spaceEst, 10, 18, pattern, direction == 1 ? 1 : 2, 90,
                    LinInterleaved2of5);
}

// Decodes a single pair without width checks. Any direction other than 1 turns the ten widths
// round first. On -1 the pattern output is left unchanged, and it may be null.
int32_t cd2gdc00(const int32_t *widths, int32_t *patternOut, int32_t direction) {
    int32_t w[10];
    for (int32_t i = 0; i < 10; ++i)
        w[i] = direction == 1 ? widths[i] : widths[9 - i];
    const int32_t v = twoOfFive_decodeChar(w, LinInterleaved2of5, 0);
    if (v >= 0 && patternOut != nullptr)
        *patternOut = tenBitPattern(v, LinInterleaved2of5);
    return v;
}

// Reads a whole Interleaved line in forward order, with no tolerance for missing or extra
// elements: count must be 10 * k + 7. Returns cd2gtD00's answer, or 0 as soon as a step fails;
// pairs decoded before that remain in the slot.
int32_t cd2rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (slot < 0 || slot >= kLineSlots || count < 17 || (count - 7) % 10 != 0 ||
        count > kProfileElements - 1)
        return 0;
    const int32_t k = (count - 7) / 10;
    if (k > kLineChars)
        return 0;
    auto w = [&](int32_t i) { return edges[i + 1] - edges[i]; };
    int64_t narrowSum = 0, wideSum = 0;
    int32_t narrowCount = 0, wideCount = 0, previous = 0;
    int32_t thresholds[kLineChars];
    for (int32_t p = 0; p < k; ++p) {
        const int32_t at = 4 + 10 * p, span = edges[at + 10] - edges[at];
        // Each pair is compared with the one before it, not with the first, so a gradual change of
        // scale along the line is accepted.
        if (span <= 0 || (p > 0 && !wc_within(span, previous, 115)))
            return 0;
        previous = span;
        // The same 7/64 threshold as in twoOfFive_decodeChar, but kept per pair and without a
        // second try for one colour. It is stored because the margin calculation needs it again.
        const int32_t T = span * 7 / 64;
        thresholds[p] = T;
        int32_t pb = 0, ps = 0;
        for (int32_t j = 0; j < 5; ++j) {
            pb = (pb << 1) | (w(at + 2 * j) > T ? 1 : 0);
            ps = (ps << 1) | (w(at + 2 * j + 1) > T ? 1 : 0);
        }
        for (int32_t i = 0; i < 10; ++i) {
            if (w(at + i) > T) {
                wideSum += w(at + i);
                ++wideCount;
            } else {
                narrowSum += w(at + i);
                ++narrowCount;
            }
        }
        const int32_t db = digitOf(pb), ds = digitOf(ps);
        if (db < 0 || ds < 0)
            return 0;
        ctx->linear.lineCharValues[slot][p] = db * 16 + ds;
    }
    for (int32_t i = 0; i < 4; ++i) {
        // All four start elements must be narrow by the first pair's threshold; they then add to
        // the narrow mean.
        if (w(i) > thresholds[0])
            return 0;
        narrowSum += w(i);
        ++narrowCount;
    }
    // The stop is taken by position: its last two elements count as narrow and the one before them
    // as wide, without a test against a threshold.
    narrowSum += w(count - 2) + w(count - 1);
    narrowCount += 2;
    wideSum += w(count - 3);
    ++wideCount;
    const int32_t meanNarrow = static_cast<int32_t>(narrowSum / narrowCount);
    const int32_t meanWide = static_cast<int32_t>(wideSum / wideCount);
    *widthOut = meanNarrow;
    int32_t figure = 999900;
    for (int32_t p = 0; p < k; ++p) {
        // The figure is passed through every pair, each call receiving the result of the previous
        // one.
        figure = linear_twoWidthMargin(edges, 4 + 10 * p, 10, thresholds[p], meanNarrow, meanWide,
                                       figure);
    }
    *figureOut = figure;
    // The get-data step reads the form from the line's symbology index.
    const int32_t savedId = ctx->linear.locatorId;
    // The identifier is set just for this call and put back afterwards, so the caller's line keeps
    // its own form whether or not the digits are accepted.
    ctx->linear.locatorId = LinInterleaved2of5;
    const int32_t r =
        cd2gtD00(ctx, ctx->linear.lineCharValues[slot], ctx->linear.lineCharQualities[slot], k);
    ctx->linear.locatorId = savedId;
    return r;
}
