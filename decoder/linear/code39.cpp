// Code 39 family reader: character decode by sorted widths, start test,
// scan-line decode and the get-data step with Full ASCII, Code 32 and
// Trioptic.
#include "linear/code39.h"

#include <algorithm>
#include <cstring>

#include "frame/context.h"
#include "linear/engine.h"

// Reads Code 39 and its relatives from lists of edges and widths. cd3sat00 recognises a start in
// either reading direction and keeps a thin-bar flag in ctx->linear, which cd3dcd00 passes on to
// its character decodes. cd3dcd00 walks a line into lineCharValues and lineCharQualities and hands
// a complete one, with cd3gta00, to linear_finishCompleteLine. cd3rdc00 is a stricter reader for
// lists of whole characters and calls cd3gta00 itself. cd3gta00 turns values into text and fills
// ctx->result; cd3dct00 fills it directly for a fixed symbol of eight characters.
const uint8_t c39FullAsciiSetP[26] = {27,  28,  29,   30,  31,  ';', '<', '=', '>',
                                      '?', '[', '\\', ']', '^', '_', '{', '|', '}',
                                      '~', 127, 0,    '@', '`', 127, 127, 127};

const char code39Chars[45] = "0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ-. $/+%*";

// Nine bits per character, the first bar in the highest bit, 1 for a wide element. 0x034 is
// 000110100: the second space and the third and fourth bars are wide. Values 39 to 42 have three
// wide spaces and no wide bar; the others have two wide bars and one wide space.
const uint16_t code39Patterns[44] = {
    0x034, 0x121, 0x061, 0x160, 0x031, 0x130, 0x070, 0x025, 0x124, 0x064, // 0-9
    0x109, 0x049, 0x148, 0x019, 0x118, 0x058, 0x00D, 0x10C, 0x04C, 0x01C, // A-J
    0x103, 0x043, 0x142, 0x013, 0x112, 0x052, 0x007, 0x106, 0x046, 0x016, // K-T
    0x181, 0x0C1, 0x1C0, 0x091, 0x190, 0x0D0, 0x085, 0x184, 0x0C4,        // U-' '
    0x0A8, 0x0A2, 0x08A, 0x02A, 0x094,                                    // $ / + % *
};

namespace {

constexpr int32_t kStar = 43;
constexpr int32_t kDollar = 39;

// ratio(x, y) >= percent / 100 (the negation of wc_within, widths > 0).
bool apart(int32_t a, int32_t b, int32_t percent) {
    return !wc_within(a, b, percent);
}

// Builds the pattern from the highest bit down, to match code39Patterns. A width equal to its
// threshold counts as narrow; code39_decodeChar relies on that when it sets tb to the widest bar
// so that no bar can come out wide.
int32_t classify(const int32_t *w, int32_t tb, int32_t ts, int32_t *pattern, int32_t *wideBars,
                 int32_t *wideSpaces) {
    int32_t p = 0, nb = 0, ns = 0;
    for (int32_t i = 0; i < 9; ++i) {
        const bool bar = (i & 1) == 0;
        const bool wide = w[i] > (bar ? tb : ts);
        p = (p << 1) | (wide ? 1 : 0);
        if (wide)
            ++(bar ? nb : ns);
    }
    *pattern = p;
    *wideBars = nb;
    *wideSpaces = ns;
    return nb + ns;
}

int32_t lookup(const int32_t *e, int32_t pattern) {
    for (int32_t v = 0; v < 44; ++v) {
        if (code39Patterns[v] != pattern)
            continue;
        // The wide space must stand out against the first space (or the
        // second, for U to ' ').
        auto atLeast13 = [](int32_t wide, int32_t narrow) {
            return static_cast<int64_t>(wide) * 10 >= static_cast<int64_t>(narrow) * 13;
        };
        // The value's group tells where its wide space is: fourth element for digits, sixth for A
        // to J, eighth for K to T, second for U to the space character. A wide space of 24 against
        // 18 passes (240 to 234), 23 does not. Values from 39 up, '*' included, skip this test.
        if (v <= 9 && !atLeast13(e[3], e[1]))
            return -1;
        if (v >= 10 && v <= 19 && !atLeast13(e[5], e[1]))
            return -1;
        if (v >= 20 && v <= 29 && !atLeast13(e[7], e[1]))
            return -1;
        if (v >= 30 && v <= 38 && !atLeast13(e[1], e[3]))
            return -1;
        return v;
    }
    return -1;
}

bool code39Enabled(const DecoderContext *ctx) {
    return (ctx->active.activeSymbologyMask & SYM_CODE39) != 0;
}
bool code32Enabled(const DecoderContext *ctx) {
    return (ctx->active.activeSymbologyMaskEx & SYMX_CODE32) != 0;
}
bool triopticEnabled(const DecoderContext *ctx) {
    return (ctx->active.activeSymbologyMaskEx & SYMX_TRIOPTIC) != 0;
}

int32_t width(const int32_t *edges, int32_t k) {
    return edges[k + 1] - edges[k];
}

// Nine widths from position `at` in reading order (reversed when backward).
void nineWidths(const int32_t *widths, int32_t at, int32_t direction, int32_t out[9]) {
    for (int32_t i = 0; i < 9; ++i)
        out[i] = direction == 1 ? widths[at + i] : widths[at + 8 - i];
}

} // namespace

int32_t code39_decodeChar(const int32_t *widths, int32_t, int32_t thinBar) {
    int32_t e[9];
    int64_t total = 0;
    for (int32_t i = 0; i < 9; ++i) {
        e[i] = widths[i];
        total += widths[i];
    }
    if (thinBar != 0) {
        // A character is nominally 15 modules, so m is two fifths of a module: with a total of
        // 300, each bar gains 8 and each space loses 8. Five bars against four spaces make the
        // total grow by m, so it is summed again. A narrow space may drop to zero or below, which
        // the next test refuses.
        const int32_t m = static_cast<int32_t>(total / 15 * 2 / 5);
        for (int32_t i = 0; i < 9; ++i)
            e[i] += (i & 1) == 0 ? m : -m;
        total = 0;
        for (int32_t i = 0; i < 9; ++i)
            total += e[i];
    }
    for (int32_t i = 0; i < 9; ++i)
        if (e[i] <= 0)
            return -1;
    int32_t B[5] = {e[0], e[2], e[4], e[6], e[8]};
    int32_t S[4] = {e[1], e[3], e[5], e[7]};
    std::sort(B, B + 5);
    std::sort(S, S + 4);
    const int32_t eb = (B[0] + B[1] + B[2]) / 3;

    int32_t tb = 0, ts = 0;
    bool useThresholds = false;
    // eb is the mean of the three narrowest bars. A widest bar more than a quarter above it points
    // to a character with two wide bars; otherwise the bars are taken as alike and the wide
    // elements are sought among the spaces.
    if (static_cast<int64_t>(eb) * 5 < static_cast<int64_t>(B[4]) * 4) {
        const int32_t es = (S[0] + S[1] + S[2]) / 3;
        if (static_cast<int64_t>(es) * 6 < static_cast<int64_t>(S[3]) * 5 &&
            wc_within(S[1], es, 130) && wc_within(S[2], es, 130) && wc_within(B[1], eb, 130) &&
            wc_within(B[2], eb, 130) && wc_within(B[1], B[2], 140) && wc_within(B[3], B[4], 140) &&
            static_cast<int64_t>(B[4]) * 2 <= static_cast<int64_t>(eb) * 5) {
            // The bar threshold lies midway between the third and fourth sorted bars, the space
            // threshold a fifth above the narrow mean. Bars of 10 10 11 24 24 give 17, and narrow
            // spaces averaging 10 give 12.
            tb = (B[2] + B[3]) / 2;
            ts = es * 6 / 5;
            useThresholds = true;
        }
    } else {
        const int32_t mean = (S[1] + S[2] + S[3]) / 3;
        if (static_cast<int64_t>(S[0]) * 5 < static_cast<int64_t>(S[1]) * 4 &&
            wc_within(S[1], mean, 130) && wc_within(S[2], mean, 130) &&
            wc_within(S[3], mean, 130)) {
            ts = S[0] * 5 / 4;
            tb = B[4];
            useThresholds = true;
        }
    }
    int32_t pattern = 0, nb = 0, ns = 0;
    if (useThresholds && (tb < 1 || ts < 1))
        useThresholds = false;
    if (useThresholds && classify(e, tb, ts, &pattern, &nb, &ns) != 3)
        useThresholds = false;
    if (!useThresholds) {
        // One threshold now serves bars and spaces alike: six narrow elements of 10 and three wide
        // ones of 25 total 135, which gives 16. Four wide elements raise it by an eighth, two
        // lower it by an eighth, and there is a single retry.
        int32_t t = static_cast<int32_t>(total / 8);
        const int32_t wide = classify(e, t, t, &pattern, &nb, &ns);
        if (wide == 4) {
            t = t * 9 / 8;
            classify(e, t, t, &pattern, &nb, &ns);
        } else if (wide == 2) {
            t = t * 7 / 8;
            classify(e, t, t, &pattern, &nb, &ns);
        }
    }
    if (nb == 2 && ns == 1) {
        const int64_t s3 = S[3], s2 = S[2], b3 = B[3], b2 = B[2];
        // The space ratio times the bar ratio must reach 11/8. Spaces of 20 over 16 and bars of 22
        // over 20 give 1.25 x 1.1 = 1.375, which just passes.
        if (thinBar == 0 && s3 * b3 * 8 < s2 * b2 * 11)
            return -1;
        if (wc_within(S[3], S[2], 115) && apart(S[2], S[1], 150))
            return -1;
        if (apart(B[4], B[3], 150) && wc_within(B[3], B[2], 115) && apart(B[2], B[1], 150))
            return -1;
        if (wc_within(B[3], B[2], 125) && apart(B[2], B[0], 140))
            return -1;
        // With the second and third widest bars close together, the widest may not exceed the
        // second by a ratio 0.2 above the one between those two. For 10 and 12 the limit is 16.8,
        // so a widest bar of 17 is refused: it looks like one wide bar, not two.
        if (wc_within(B[3], B[2], 125) &&
            static_cast<int64_t>(B[4]) * 100 >= b3 * (b3 * 100 / b2 + 20))
            return -1;
        if (static_cast<int64_t>(B[1]) * 5 < B[4])
            return -1;
    } else if (!(nb == 0 && ns == 3)) {
        return -1;
    }
    return lookup(e, pattern);
}

int32_t code39_decodeCharDir(const int32_t *widths, int32_t ignored, int32_t direction,
                             int32_t thinBar) {
    int32_t w[9];
    nineWidths(widths, 0, direction, w);
    return code39_decodeChar(w, ignored, thinBar);
}

// Returns 1 for a start read forwards, 2 for one read backwards and 0 for none. barOut and
// spaceOut receive mean narrow widths and are written on success alone. A failed test clears
// code39ThinBar, but a list under seven elements returns before touching it.
int32_t cd3sat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count) {
    LinearState &lin = ctx->linear;
    if (count < 7)
        return 0;
    const bool c39 = code39Enabled(ctx) || code32Enabled(ctx);
    auto w = [&](int32_t k) { return width(edges, k); };
    if (count > 8) {
        int32_t v = code39_decodeChar(widths, 0, 0);
        int32_t thin = -1;
        // The plain decode failed and the spaces are estimated at more than 1.3 times the bars, so
        // the character is decoded again with its bars widened. If that finds a start,
        // code39ThinBar makes later characters be decoded the same way.
        if (v < 0 && static_cast<int64_t>(lin.barModuleEstimate) * 13 <
                         static_cast<int64_t>(lin.spaceModuleEstimate) * 10) {
            v = code39_decodeChar(widths, 0, 1);
            thin = 1;
        }
        int32_t result = 0;
        if (c39 && v == kStar) {
            *barOut = (w(0) + w(2) + w(8)) / 3;
            *spaceOut = (w(3) + w(5) + w(7)) / 3;
            result = 1;
        } else if (c39 && v == 25) { // 'P': '*' read backwards
            *barOut = (w(0) + w(6) + w(8)) / 3;
            *spaceOut = (w(1) + w(3) + w(5)) / 3;
            result = 2;
        } else if (triopticEnabled(ctx) && (v == kDollar || v == 42)) {
            *barOut = (w(0) + w(2) + w(4) + w(6)) / 4;
            *spaceOut = v == kDollar ? w(7) : w(1);
            // '%' is '$' with its elements reversed (0x02A against 0x0A8), so here it marks a
            // Trioptic symbol met from its far end.
            result = v == kDollar ? 1 : 2;
        }
        if (result != 0) {
            if (thin == 1)
                lin.code39ThinBar = 1;
            return result;
        }
        lin.code39ThinBar = 0;
        return 0;
    }
    if (!c39) {
        lin.code39ThinBar = 0;
        return 0;
    }
    auto close = [](int32_t a, int32_t b) {
        return static_cast<int64_t>(a) * 10 > static_cast<int64_t>(b) * 7 &&
               static_cast<int64_t>(b) * 10 > static_cast<int64_t>(a) * 7;
    };
    // Seven or eight elements are too few for a character, so the first seven are compared with
    // the shape of '*': narrow, wide, narrow, narrow, wide, narrow, wide forwards, and narrow,
    // narrow, wide, narrow, wide, narrow, narrow backwards.
    const int32_t w0 = w(0), w1 = w(1), w2 = w(2), w3 = w(3), w4 = w(4), w5 = w(5), w6 = w(6);
    if (close(w0, w2) && close(w4, w6) && close(w3, w5)) {
        const int32_t b = (w0 + w2) / 2, g = (w3 + w5) / 2;
        if ((w4 + w6) / 2 >= 2 * b && w1 >= 2 * g &&
            static_cast<int64_t>(g) * 10 > static_cast<int64_t>(b) * 6 &&
            static_cast<int64_t>(b) * 10 > static_cast<int64_t>(g) * 6) {
            *barOut = b;
            *spaceOut = g;
            return 1;
        }
        lin.code39ThinBar = 0;
        return 0;
    }
    if (close(w0, w6) && close(w2, w4) && close(w1, w3) && close(w3, w5)) {
        const int32_t b = (w0 + w6) / 2, s = (w1 + w3 + w5) / 3;
        if ((w2 + w4) / 2 >= 2 * b && s * 2 > b && s < 2 * b) {
            *barOut = b;
            *spaceOut = s;
            return 2;
        }
    }
    lin.code39ThinBar = 0;
    return 0;
}

int32_t cd3dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction) {
    LinearState &lin = ctx->linear;
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    lin.lineCharCount[slot] = 0;
    const int32_t n = count;
    const int32_t security = ctx->settings.securityLevel;
    if ((security == 1 || security == 2) && slot == 0)
        return kLinearNothing;
    // A character takes nine elements and a gap, with no gap after the last, so a whole symbol has
    // 10 x h - 1 elements: 79 for eight characters.
    if (security >= 2 && security <= 12 && (n + 1) % 10 != 0)
        return kLinearNothing;
    if (n < 9)
        return kLinearNothing;
    const bool forward = direction == 1;
    const int32_t h = (n + 1) / 10;
    int32_t pitch = lin.charWidthEstimate;
    int32_t expected = h;
    if (pitch > 0)
        expected = std::max<int32_t>(
            h, static_cast<int32_t>(
                   (static_cast<int64_t>(edges[n]) - edges[0] + pitch / 2) / pitch + 1));
    expected = std::min<int32_t>(expected, kLineChars);
    const int32_t tolerance = lin.moduleEstimate < 15 ? 115 : 110;

    // Gap or pitch model of a list that is exactly a symbol.
    int32_t gapModel = 0, pitchModel = 0;
    if ((n + 1) == 10 * h && h >= 3) {
        const ProbeEdgeSlot &ps = ctx->toolbox.slots[0];
        const int32_t contrast = ps.levelMax - ps.levelMin;
        if (contrast < 220 && h == expected) {
            int64_t sum = 0;
            int32_t largest = 0;
            for (int32_t k = 1; k < h; ++k) {
                const int32_t g = width(edges, 10 * k - 1);
                sum += g;
                largest = std::max(largest, g);
            }
            const int32_t mean = static_cast<int32_t>(sum / (h - 1));
            // gapModel works as a flag. One gap of at least three times the mean shows uneven
            // gaps, so after the first character a bad pitch counts against a character just when
            // its own nine elements also differ in width from the previous nine.
            if (mean > 0 && largest >= 3 * mean)
                gapModel = mean;
        } else if (contrast >= 220) {
            // The span holds h characters and h - 1 gaps; adding the first gap once more makes h
            // full pitches, so the division gives the mean pitch.
            pitchModel = static_cast<int32_t>(
                (static_cast<int64_t>(width(edges, 9)) + edges[n] - edges[0]) / h);
        }
    }

    int32_t *values = lin.lineCharValues[slot];
    int32_t *qualities = lin.lineCharQualities[slot];
    for (int32_t i = 0; i < expected; ++i)
        qualities[forward ? i : 99 - i] = 0;

    int32_t idx = 0, expectedPos = edges[0], c = pitch > 0 ? pitch : 1;
    int32_t readCount = 0, lastGap = 0, prevNine = 0, positions = 0;
    // Trend of the pitch when the line path saw the start character change
    // width (a symbol seen in perspective): while the pitch keeps growing
    // or shrinking, a character is not held to the previous one's width.
    enum { kTrendNone, kTrendGrowing, kTrendShrinking, kTrendEnded };
    int32_t trend = lin.code39WidthChange != 0 ? kTrendNone : kTrendEnded;
    bool firstSet = false, lastSet = false;
    int32_t barEst = lin.barModuleEstimate, spaceEst = lin.spaceModuleEstimate;
    for (int32_t pos = 0; pos < expected; ++pos) {
        if (cd1gcp00(&idx, &expectedPos, edges, n, 9, lin.moduleEstimate) != 0)
            break;
        if (idx + 9 > n)
            break;
        // Read backwards, the first character in the list is the last of the symbol, so results
        // fill the arrays from index 99 down and stand in reading order.
        const int32_t store = forward ? pos : 99 - pos;
        values[store] = -1;
        qualities[store] = 0;
        positions = pos + 1;
        const bool last = !(idx + 9 < n - 2);
        const int32_t nine = edges[idx + 9] - edges[idx];
        // The last character has no gap behind it, so the gap before it is added to make its width
        // comparable with a pitch.
        const int32_t v = last ? nine + lastGap : edges[idx + 10] - expectedPos;
        const int64_t v100 = int64_t{v} * 100, c97 = int64_t{c} * 97;
        // A growing trend ends once the pitch falls below 97% of the last accepted one, a
        // shrinking trend once it is above 97%. With c at 100, a pitch of 98 keeps a growing trend
        // and ends a shrinking one.
        if (trend == kTrendNone && pos >= 1 && v > 0 && c > 0 && !wc_within(v, c, 103))
            trend = v > c ? kTrendGrowing : kTrendShrinking;
        else if ((trend == kTrendGrowing && v100 < c97) || (trend == kTrendShrinking && v100 > c97))
            trend = kTrendEnded;
        const bool trending = trend == kTrendGrowing || trend == kTrendShrinking;
        int32_t w[9];
        nineWidths(widths, idx, direction, w);
        // The first pitch is the nominal span of a character with its gap
        // (15 modules); Code 39 prints from 13 (2:1) to 16 (3:1). A first
        // character that decodes as the start is held to its own width.
        bool ownStart = false;
        if (pos == 0 && !last) {
            const int32_t first = code39_decodeChar(w, 0, lin.code39ThinBar);
            ownStart = first == kStar || (first == kDollar && triopticEnabled(ctx));
        }
        const bool pitchOff = !trending && !ownStart && !wc_within(v, c, tolerance) &&
                              (pitchModel == 0 || apart(v, pitchModel, 125)) &&
                              (gapModel == 0 || pos == 0 || apart(nine, prevNine, tolerance));
        prevNine = nine;
        int32_t quality = 0;
        if (pitchOff) {
            if (pos > 0) {
                // In the backward numbering, 100 - pos is the place of pos - 1. A pitch that does
                // not fit casts doubt on the character before it too, so one with a quality under
                // 80 is withdrawn and its count taken back.
                const int32_t prev = forward ? pos - 1 : 100 - pos;
                if (values[prev] >= 0 && qualities[prev] < 80) {
                    values[prev] = -1;
                    qualities[prev] = 0;
                    --readCount;
                }
            }
        } else if (!last) {
            int32_t value = code39_decodeChar(w, 0, lin.code39ThinBar);
            // These four characters have wide spaces alone, so they face a further test: the
            // narrowest space clearly below the next, that next one at least 10/9 of the widest
            // bar, and the bars within a factor of two of each other.
            if (value >= 39 && value <= 42) {
                int32_t B[5] = {w[0], w[2], w[4], w[6], w[8]};
                int32_t S[4] = {w[1], w[3], w[5], w[7]};
                std::sort(B, B + 5);
                std::sort(S, S + 4);
                if (!(apart(S[0], S[1], 115) &&
                      static_cast<int64_t>(S[1]) * 90 >= static_cast<int64_t>(B[4]) * 100 &&
                      wc_within(B[0], B[4], 200)))
                    value = -1;
            }
            if (value >= 0) {
                quality = cd1gcq00(edges + idx, &barEst, &spaceEst, 9, 15, code39Patterns[value],
                                   direction, 90, LinCode39);
                values[store] = value;
                qualities[store] = quality;
                ++readCount;
                if (pos == 0)
                    firstSet = true;
            }
        } else {
            const int32_t value = code39_decodeChar(w, 0, lin.code39ThinBar);
            if (value >= 0) {
                values[store] = value;
                qualities[store] = 100;
                lastSet = true;
                ++readCount;
                cd1snc00(ctx, pos + 1);
            }
            break;
        }
        // A positive quality anchors the next position and the pitch to measured edges. Otherwise
        // the walk steps on by the last accepted pitch, which keeps the places of later characters
        // aligned after an unread one.
        if (quality > 0) {
            expectedPos = edges[idx + 10];
            c = v;
            lastGap = width(edges, idx + 9);
        } else {
            expectedPos += c;
        }
    }
    lin.barModuleEstimate = barEst;
    lin.spaceModuleEstimate = spaceEst;

    if (firstSet && lastSet && readCount == positions) {
        return linear_finishCompleteLine(ctx, slot, direction, forward, values, qualities,
                                         positions, cd3gta00, kLinearPartial);
    }
    const bool anySet = firstSet || lastSet;
    // A partial line needs a pitch estimate of at least 181, a character read at one end, and
    // three or more characters making 70% of the expected count: 7 of 10 do, 6 do not. A
    // pitchModel waives the demands on the count.
    if (lin.charWidthEstimate < 181 ||
        ((readCount < 3 || !anySet || readCount * 10 < expected * 7) &&
         (pitchModel == 0 || !anySet))) {
        lin.lineCharCount[slot] = 0;
        return kLinearNothing;
    }
    // A '*' at the far end of the line that the walk did not reach means
    // the walk lost the symbol: nothing to vote. The far end may also have
    // lost its last narrow space and bar; the estimates stand in for them.
    if (!(lastSet && !firstSet) && (n + 1) % 10 != 0 && n - idx < 9) {
        int32_t w[9];
        nineWidths(widths, n - 9, direction, w);
        int32_t value = code39_decodeChar(w, 0, lin.code39ThinBar);
        if (value != kStar && n - idx != 7) {
            int32_t tail[9];
            for (int32_t i = 0; i < 7; ++i)
                tail[i] = widths[n - 7 + i];
            tail[7] = lin.spaceModuleEstimate;
            tail[8] = lin.barModuleEstimate;
            nineWidths(tail, 0, direction, w);
            value = code39_decodeChar(w, 0, lin.code39ThinBar);
        }
        if (value == kStar) {
            lin.lineCharCount[slot] = 0;
            return kLinearNothing;
        }
    }
    // The count is the expected one, so it may include places the walk did not reach; their
    // quality is still the 0 set before the walk.
    lin.lineCharCount[slot] = expected;
    return kLinearPartial;
}

int32_t code32_convert(DecoderContext *ctx, const uint8_t *text, int32_t length,
                       int32_t noStartStop) {
    static const char alphabet[] = "0123456789BCDFGHJKLMNPQRSTUVWXYZ";
    const int32_t first = noStartStop != 0 ? 0 : 1;
    if (length - (noStartStop != 0 ? 0 : 2) != 6)
        return 0;
    // The six characters are digits in base 32. '00000D' gives 12, as D has index 12 in the
    // alphabet, so the nine digits are 000000012; the 1 doubled is 2, which equals the ninth
    // digit, and the result is A000000012.
    uint64_t n = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const char *p = std::strchr(alphabet, text[first + i]);
        if (p == nullptr || text[first + i] == 0)
            return 0;
        n = n * 32 + static_cast<uint64_t>(p - alphabet);
    }
    uint8_t digits[9];
    for (int32_t k = 8; k >= 0; --k) {
        digits[k] = static_cast<uint8_t>(n % 10);
        n /= 10;
    }
    // The ninth digit checks the first eight: digits in odd places as they
    // are, those in even places doubled with their digits added.
    int32_t sum = 0;
    for (int32_t k = 0; k < 8; ++k) {
        int32_t d = digits[k];
        if ((k & 1) != 0) {
            d *= 2;
            d = d / 10 + d % 10;
        }
        sum += d;
    }
    if (sum % 10 != digits[8])
        return 0;
    DecodeResult &r = ctx->result;
    r.data[0] = 'A';
    for (int32_t k = 0; k < 9; ++k)
        r.data[1 + k] = static_cast<uint8_t>('0' + digits[k]);
    r.dataLength = 10;
    r.symbologyEx = SYMX_CODE32;
    r.symbology = 0;
    r.aimSymbology = 'X';
    r.aimModifier = 'I';
    return 1;
}

// Expects the values in reading order with start and stop included. Returns 1 with ctx->result
// filled, or 0 with it untouched, since the writes to it come after the last test on each path.
int32_t cd3gta00(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    if (values == nullptr || count < 3 || count > kLineChars)
        return 0;
    const int32_t N = count;
    for (int32_t i = 0; i < N; ++i)
        if (values[i] < 0 || values[i] > 43)
            return 0;
    const uint32_t transmit = ctx->active.activeTransmitOptions;
    const bool c39 = code39Enabled(ctx), c32 = code32Enabled(ctx);
    bool trioptic = false, keep = false;
    if ((c39 || c32) && values[0] == kStar && values[N - 1] == kStar) {
        keep = (transmit & 0x4000u) != 0;
    } else if (triopticEnabled(ctx) && N == 8 && values[0] == kDollar && values[7] == kDollar) {
        trioptic = true;
        keep = (transmit & 0x8000u) != 0;
    } else {
        return 0;
    }
    const uint32_t check = ctx->settings.checkDigitOptions;
    const bool verify = !trioptic && (check & 1u) != 0;
    bool checkPassed = false;
    if (verify && N >= 4) {
        int32_t sum = 0;
        for (int32_t i = 1; i <= N - 3; ++i)
            sum += values[i];
        // The character before the stop must equal the sum of the data values mod 43: A and B give
        // 10 + 11 = 21, so the check is L. Four characters are the least that leave one of data.
        checkPassed = sum % 43 == values[N - 2];
    }
    // Text of the whole symbol as read.
    uint8_t text[kLineChars];
    int32_t length = 0;
    bool fullAsciiUsed = false;
    const bool fullAscii = (transmit & 1u) != 0;
    const int32_t from = keep ? 0 : 1, to = keep ? N - 1 : N - 2;
    for (int32_t i = from; i <= to; ++i) {
        const int32_t v = values[i];
        if (v == kStar) {
            if (!keep || (i != 0 && i != N - 1))
                return 0;
            text[length++] = '*';
        } else if (v >= 39 && v <= 42 && i < N - 2 && fullAscii && !trioptic &&
                   values[i + 1] >= 10 && values[i + 1] <= 35) {
            // Letter values start at 10 for A, so '$A' gives 1, '/A' gives '!' (33), '+A' gives
            // 'a' (97) and '%A' the first table entry, 27. A shift character with no letter after
            // it falls to the last branch and stands for itself.
            const int32_t L = values[++i];
            uint8_t ch = 0;
            if (v == 39)
                ch = static_cast<uint8_t>(L - 9);
            else if (v == 40)
                ch = static_cast<uint8_t>(L + 23);
            else if (v == 41)
                ch = static_cast<uint8_t>(L + 87);
            else
                ch = c39FullAsciiSetP[L - 10];
            text[length++] = ch;
            fullAsciiUsed = true;
        } else {
            text[length++] = static_cast<uint8_t>(code39Chars[v]);
        }
    }
    DecodeResult &r = ctx->result;
    if (trioptic) {
        if ((ctx->active.activeSymbologyOptions & 0x80000u) != 0) {
            const int32_t d = keep ? 1 : 0;
            for (int32_t k = 0; k < 3; ++k)
                std::swap(text[d + k], text[d + 3 + k]);
        }
        std::memcpy(r.data, text, static_cast<size_t>(length));
        r.dataLength = length;
        r.symbologyEx = SYMX_TRIOPTIC;
        r.symbology = 0;
        r.aimSymbology = 'X';
        r.aimModifier = 'T';
        return 1;
    }
    // A Code 39 read whose check character verifies stays Code 39 while
    // Code 39 is enabled. Otherwise a Code 32 reading needs its own check
    // digit; a failed mod 43 check is never turned into anything else.
    int32_t modifier = 0;
    if (!(verify && checkPassed && c39)) {
        if (c32 && code32_convert(ctx, text, length, keep ? 0 : 1) == 1)
            return 1;
        if (verify || !c39)
            return 0;
    } else if ((check & 0x10000u) != 0) {
        // Strip the check character; a kept stop moves into its place.
        if (keep) {
            text[length - 2] = '*';
            --length;
        } else {
            --length;
        }
        modifier = 3;
    } else {
        modifier = 1;
    }
    const int32_t minimum = ctx->settings.minimumLengths[MINLEN_CODE39];
    const int32_t maximum = ctx->settings.maximumLengths[1];
    // The length is counted after pairs are merged and the check stripped, and includes a kept '*'
    // at either end. A maximum of 0 sets no upper limit.
    if (length < minimum || (maximum != 0 && length > maximum))
        return 0;
    std::memcpy(r.data, text, static_cast<size_t>(length));
    r.dataLength = length;
    r.symbology = SYM_CODE39;
    r.symbologyEx = 0;
    r.aimSymbology = 'A';
    // The digit is 0 without a check, 1 for a verified check that is sent and 3 for one that is
    // stripped. A Full ASCII pair adds 4, so a stripped check with a pair gives '7'.
    r.aimModifier = '0' + modifier + (fullAsciiUsed ? 4 : 0);
    return 1;
}

// Reads eight characters forwards from the first 79 elements of slot 1, with '*' at both ends and
// six characters between. Success is 0 and failure -1, unlike cd3gta00, where success is 1.
int32_t cd3dct00(DecoderContext *ctx) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[1];
    if (s.count < 79)
        return -1;
    uint8_t text[6];
    for (int32_t k = 0; k < 8; ++k) {
        const int32_t v = code39_decodeChar(s.widths + 10 * k, 0, 0);
        if (k == 0 || k == 7) {
            if (v != kStar)
                return -1;
        } else {
            if (v < 0 || v == kStar)
                return -1;
            text[k - 1] = static_cast<uint8_t>(code39Chars[v]);
        }
    }
    DecodeResult &r = ctx->result;
    std::memcpy(r.data, text, 6);
    r.dataLength = 6;
    r.symbologyEx = SYMX_TLC39;
    r.symbology = 0;
    r.aimSymbology = 'X';
    r.aimModifier = '0';
    return 0;
}

int32_t cd3gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction) {
    if (value < 0 || value > 43)
        return 0;
    return cd1gcq00(edges, barEst, spaceEst, 9, 15, code39Patterns[value], direction, 85,
                    LinCode39);
}

int32_t cd3gdc00(const int32_t *widths, int32_t ignored, int32_t direction) {
    return code39_decodeCharDir(widths, ignored, direction, 0);
}

// Reads a list of whole characters forwards, with one threshold of an eighth of the span per
// character. Neighbouring spans must agree within 15% and each pattern must match exactly; one
// failure ends it with 0. lineCharValues may be partly overwritten by then, while widthOut and
// figureOut are set once the characters have been read, whatever cd3gta00 returns.
int32_t cd3rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *,
                 int32_t *widthOut, int32_t count, int32_t slot) {
    if (slot < 0 || slot >= kLineSlots || count < 9 || (count + 1) % 10 != 0 ||
        count > kProfileElements - 1)
        return 0;
    const int32_t k = (count + 1) / 10;
    if (k > kLineChars)
        return 0;
    auto w = [&](int32_t i) { return edges[i + 1] - edges[i]; };
    int64_t narrowSum = 0, wideSum = 0;
    int32_t narrowCount = 0, wideCount = 0, previous = 0;
    int32_t thresholds[kLineChars];
    for (int32_t c = 0; c < k; ++c) {
        const int32_t at = 10 * c;
        const int32_t span = edges[at + 9] - edges[at];
        if (span <= 0 || (c > 0 && !wc_within(span, previous, 115)))
            return 0;
        previous = span;
        const int32_t T = span / 8;
        thresholds[c] = T;
        int32_t pattern = 0;
        for (int32_t i = 0; i < 9; ++i) {
            const bool wide = w(at + i) > T;
            pattern = (pattern << 1) | (wide ? 1 : 0);
            if (wide) {
                wideSum += w(at + i);
                ++wideCount;
            } else {
                narrowSum += w(at + i);
                ++narrowCount;
            }
        }
        int32_t value = -1;
        for (int32_t v = 0; v < 44; ++v)
            if (code39Patterns[v] == pattern)
                value = v;
        if (value < 0)
            return 0;
        ctx->linear.lineCharValues[slot][c] = value;
        if (c + 1 < k) {
            // The gap after a character has to count as narrow by that character's own threshold,
            // and it then joins the narrow mean.
            if (w(at + 9) > T)
                return 0;
            narrowSum += w(at + 9);
            ++narrowCount;
        }
    }
    if (narrowCount == 0 || wideCount == 0)
        return 0;
    const int32_t meanNarrow = static_cast<int32_t>(narrowSum / narrowCount);
    const int32_t meanWide = static_cast<int32_t>(wideSum / wideCount);
    *widthOut = meanNarrow;
    int32_t figure = 999900;
    for (int32_t c = 0; c < k; ++c) {
        const int32_t last = c + 1 < k ? 9 : 8;
        // figure is threaded through the calls, so the final value covers the whole line. Each
        // character brings its own threshold but shares the line's two means, and all but the last
        // include their gap: ten elements against nine.
        figure = linear_twoWidthMargin(edges, 10 * c, last + 1, thresholds[c], meanNarrow, meanWide,
                                       figure);
    }
    *figureOut = figure;
    return cd3gta00(ctx, ctx->linear.lineCharValues[slot], ctx->linear.lineCharQualities[slot], k);
}
