// Telepen reader. A character is eight bits, the seven bits of its value
// least significant first and an even parity bit, carried by bar/space
// pairs, each element one module (narrow) or three (wide):
//   narrow bar, narrow space   1
//   wide bar, narrow space     0 0
//   wide bar, wide space       0 1 0
//   narrow bar, wide space     0 1 opening a run of ones, 1 0 closing it
// A symbol is '_', the data, a check character and 'z'; its last element,
// a narrow space, runs into the quiet zone.
#include "linear/telepen.h"

#include <algorithm>
#include <array>

#include "frame/context.h"
#include "linear/char_line.h"
#include "linear/code39.h"
#include "linear/engine.h"

namespace {

constexpr int32_t kStart = 0x5F; // '_'
constexpr int32_t kStop = 0x7A;  // 'z'
constexpr uint32_t kAsciiMode = 0x100000;

struct Code {
    uint16_t pattern = 0;
    uint8_t elements = 0;
    uint8_t modules = 0;
};

// Writes the bits of a value pair by pair.
constexpr Code encode(int32_t value) {
    int32_t bits[8] = {};
    int32_t ones = 0;
    for (int32_t k = 0; k < 7; ++k) {
        bits[k] = (value >> k) & 1;
        ones += bits[k];
    }
    bits[7] = ones & 1;
    Code c;
    auto pair = [&c](int32_t bar, int32_t space) {
        c.pattern = static_cast<uint16_t>((c.pattern << 2) | (bar << 1) | space);
        c.elements = static_cast<uint8_t>(c.elements + 2);
        c.modules = static_cast<uint8_t>(c.modules + (bar ? 3 : 1) + (space ? 3 : 1));
    };
    bool run = false;
    for (int32_t k = 0; k < 8;) {
        const int32_t next = k + 1 < 8 ? bits[k + 1] : -1;
        const int32_t after = k + 2 < 8 ? bits[k + 2] : -1;
        if (run) {
            if (bits[k] == 1 && next == 0) {
                pair(0, 1);
                run = false;
                k += 2;
            } else if (bits[k] == 1) {
                pair(0, 0);
                ++k;
            } else {
                return Code{};
            }
        } else if (bits[k] == 1) {
            pair(0, 0);
            ++k;
        } else if (next == 0) {
            pair(1, 0);
            k += 2;
        } else if (next == 1 && after == 0) {
            pair(1, 1);
            k += 3;
        } else if (next == 1) {
            pair(0, 1);
            run = true;
            k += 2;
        } else {
            return Code{};
        }
    }
    return run ? Code{} : c;
}

constexpr std::array<Code, 128> kCodes = [] {
    std::array<Code, 128> t{};
    for (int32_t v = 0; v < 128; ++v)
        t[static_cast<size_t>(v)] = encode(v);
    return t;
}();

constexpr bool everyCharacterSixteenModules() {
    for (const Code &c : kCodes)
        if (c.modules != 16)
            return false;
    return true;
}
static_assert(everyCharacterSixteenModules(), "every Telepen character is sixteen modules");
static_assert(kCodes[0].pattern == 0xaa && kCodes[4].pattern == 0x228 &&
                  kCodes[95].pattern == 0x3 && kCodes[122].pattern == 0xc00 &&
                  kCodes[127].pattern == 0 && kCodes[127].elements == 16,
              "Telepen patterns");

// The eight-element window of a character read against the line from
// element `c` on: its pairs put back bar first. At the head of a backward
// line the character's last space lies in the quiet zone: a narrow space
// (the next one of the character) stands in for it.
void reversedWindow(const int32_t *w, int32_t c, int32_t count, bool head, int32_t window[16]) {
    auto at = [&](int32_t i) { return i >= 0 && i < count ? w[i] : 0; };
    for (int32_t p = 0; p < 8; ++p) {
        if (head) {
            window[2 * p] = at(2 * p);
            window[2 * p + 1] = p == 0 ? at(1) : at(2 * p - 1);
        } else {
            window[2 * p] = at(c + 2 * p + 1);
            window[2 * p + 1] = at(c + 2 * p);
        }
    }
}

} // namespace

int32_t telepen_pattern(int32_t value) {
    return value >= 0 && value < 128 ? kCodes[static_cast<size_t>(value)].pattern : 0;
}
int32_t telepen_elements(int32_t value) {
    return value >= 0 && value < 128 ? kCodes[static_cast<size_t>(value)].elements : 0;
}

int32_t telepen_readChar(const int32_t *w, int32_t mode, bool reversed, int32_t *used) {
    *used = -1;
    int32_t widestBar = 0, widestSpace = 0;
    for (int32_t p = 0; p < 8; ++p) {
        widestBar = std::max(widestBar, w[2 * p]);
        widestSpace = std::max(widestSpace, w[2 * p + 1]);
    }
    const int64_t barLimit = (static_cast<int64_t>(widestBar) * 10) >> 4;
    const int64_t spaceLimit = (static_cast<int64_t>(widestSpace) * 10) >> 4;
    bool wideBar[8], wideSpace[8], allBars = true, allSpaces = true;
    for (int32_t p = 0; p < 8; ++p) {
        wideBar[p] = w[2 * p] > barLimit;
        wideSpace[p] = w[2 * p + 1] > spaceLimit;
        allBars = allBars && wideBar[p];
        allSpaces = allSpaces && wideSpace[p];
    }
    // Elements all alike are narrow next to much wider ones of the other kind.
    if (allBars && 3LL * widestBar < 2LL * widestSpace)
        std::fill(wideBar, wideBar + 8, false);
    if (allSpaces && 3LL * widestSpace < 2LL * widestBar)
        std::fill(wideSpace, wideSpace + 8, false);
    int32_t bits = 0, count = 0, pairs = 0;
    bool run = false;
    auto put = [&](int32_t bit) {
        if (count < 9)
            bits |= bit << count;
        ++count;
    };
    while (count < 8 && pairs < 8) {
        const bool b = wideBar[pairs], s = wideSpace[pairs];
        ++pairs;
        if (!b && !s) {
            put(1);
        } else if (b && !s) {
            put(0);
            put(0);
        } else if (b && s) {
            put(0);
            put(1);
            put(0);
        } else {
            put(run ? 1 : 0);
            put(run ? 0 : 1);
            run = !run;
        }
    }
    if (count != 8)
        return -1;
    *used = 2 * pairs;
    int32_t value = 0;
    for (int32_t k = 0; k < 7; ++k)
        value |= ((bits >> (reversed ? 7 - k : k)) & 1) << k;
    if (value == 127)
        return -1;
    if (mode != 4 && value != kStart && value != kStop)
        return -1;
    return value;
}

int32_t tlpsat00(DecoderContext *, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *, int32_t count) {
    if (count <= 11)
        return 0;
    int32_t w[12];
    linear_edgeWidths(edges, 0, 12, false, w);
    const int32_t v =
        static_cast<int32_t>((static_cast<int64_t>(w[0]) + w[2] + w[4] + w[6] + w[8]) / 5);
    const int32_t s = static_cast<int32_t>((static_cast<int64_t>(w[1]) + w[3] + w[5] + w[7]) / 4);
    for (int32_t i = 0; i < 9; ++i)
        if (!wc_within(w[i], (i & 1) == 0 ? v : s, 150))
            return 0;
    auto between = [](int64_t x, int64_t narrow) { return 2 * narrow <= x && x <= 4 * narrow; };
    int32_t result = 0;
    if (wc_within(w[9], s, 250) && between(w[10], v) && between(w[11], s))
        result = 1; // '_': ten narrow elements, a wide bar and a wide space
    else if (between(w[9], s) && between(w[10], v))
        result = 2; // 'z' from its end: nine narrow, a wide space and a wide bar
    if (result != 0) {
        *barOut = v;
        *spaceOut = s;
    }
    return result;
}

int32_t teldcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *, int32_t count,
                 int32_t direction) {
    if (slot < 0 || slot >= kLineSlots)
        return kLinearNothing;
    LinearState &lin = ctx->linear;
    lin.lineCharCount[slot] = 0;
    const bool forward = direction == 1;
    int32_t a = lin.firstCharWidth;
    if (a <= 0 || count < 29 || count >= kSlotMaxEdges)
        return kLinearNothing;
    LineOutcome o;
    o.expected = static_cast<int32_t>((static_cast<int64_t>(edges[count]) - edges[0]) / a + 1);
    o.expected = std::min<int32_t>(std::max<int32_t>(o.expected, (count + 1) / 16), kLineChars);
    const LineChars chars{lin.lineCharValues[slot], lin.lineCharQualities[slot], forward};
    chars.clear(o.expected);
    int32_t widths[kSlotMaxEdges];
    linear_edgeWidths(edges, 0, count, false, widths);
    // Forwards the stop's last space runs into the quiet zone, backwards the
    // start ends the line with its first bar.
    const int32_t endLeft = forward ? 11 : 12;
    int32_t c = 0, x = edges[0], step = 6, factor = 300;
    for (int32_t i = 0; i < o.expected; ++i) {
        if (cd1gcp00(&c, &x, edges, count, 6, lin.moduleEstimate) != 0)
            break;
        if (!wc_within(edges[c + 6] - x, a, factor))
            break;
        o.positions = i + 1;
        int32_t window[16], used = -1, value;
        if (count == c + endLeft) {
            if (forward) {
                for (int32_t k = 0; k < 16; ++k)
                    window[k] = k < 11 ? widths[c + k] : 0;
                window[11] = window[9];
            } else {
                reversedWindow(widths, c, count, false, window);
            }
            value = telepen_readChar(window, 2, !forward, &used);
            if (value >= 0) {
                chars.put(i, value, 100);
                ++o.read;
                o.end = true;
                cd1snc00(ctx, i + 1);
                break;
            }
        } else {
            if (forward) {
                for (int32_t k = 0; k < 16; ++k)
                    window[k] = c + k < count ? widths[c + k] : 0;
            } else {
                reversedWindow(widths, c, count, i == 0, window);
            }
            value = telepen_readChar(window, i == 0 ? 1 : 4, !forward, &used);
            // Backwards the head's last space is not on the line.
            if (used > 0)
                step = !forward && i == 0 ? used - 1 : used;
            if (value >= 0) {
                int32_t quality = 100;
                if (i > 0) {
                    // Backwards the character's elements begin with a space.
                    int32_t *bars = forward ? &lin.barModuleEstimate : &lin.spaceModuleEstimate;
                    int32_t *spaces = forward ? &lin.spaceModuleEstimate : &lin.barModuleEstimate;
                    quality = cd1gcq00(edges + c, bars, spaces, step, 16, telepen_pattern(value),
                                       direction, 90, lin.locatorId);
                }
                chars.put(i, value, quality);
                ++o.read;
                o.head = o.head || i == 0;
            }
        }
        const int32_t from = c;
        c += step;
        if (c > count)
            break;
        if (value >= 0) {
            x = edges[c];
            a = edges[c] - edges[from];
            factor = 300;
        } else {
            x += a;
            factor = 115;
        }
    }
    return linear_lineOutcome(ctx, slot, direction, chars, o, tepgta00, false);
}

int32_t tepgta00(DecoderContext *ctx, int32_t *t, int32_t *, int32_t n) {
    // '_', at least one data character, the check character and 'z'.
    if (t == nullptr || n < 4 || n > kLineChars)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        if (t[i] < 0 || t[i] > 127)
            return 0;
    if (t[0] != kStart || t[n - 1] != kStop)
        return 0;
    int32_t sum = 0;
    for (int32_t i = 1; i <= n - 3; ++i)
        sum += t[i];
    // A sum that is a multiple of 127 has the check character 0.
    if (t[n - 2] != (127 - sum % 127) % 127)
        return 0;
    DecodeResult &r = ctx->result;
    int32_t length = 0;
    if ((ctx->active.activeSymbologyOptions & kAsciiMode) != 0) {
        for (int32_t i = 1; i <= n - 3; ++i)
            r.data[length++] = static_cast<uint8_t>(t[i]);
    } else {
        for (int32_t i = 1; i <= n - 3; ++i) {
            const int32_t v = t[i];
            if (v >= 27) {
                r.data[length++] = static_cast<uint8_t>('0' + (v - 27) / 10);
                r.data[length++] = static_cast<uint8_t>('0' + (v - 27) % 10);
            } else if (v >= 17) {
                r.data[length++] = static_cast<uint8_t>('0' + (v - 17));
                r.data[length++] = 'X';
            } else {
                // No digits stand for it: the symbol is no numeric Telepen.
                r.dataLength = 0;
                return 0;
            }
        }
    }
    r.dataLength = length;
    r.aimSymbology = 'B';
    r.aimModifier = '0';
    r.symbology = 0;
    r.symbologyEx = SYMX_TELEPEN;
    return 1;
}
