// BC412: start/stop test, character decoder and text of both forms.
#include <cstdint>

#include "databar/twoline.h"
#include "frame/context.h"

const char bc412Chars[36] = "0123456789ABCDEFGHIJKLMNPQRSTUVWXYZ";

const uint32_t bc412Codes[35] = {
    0x2222226, 0x2222335, 0x2222444, 0x2222553, 0x2222662, 0x2233225, 0x2233334,
    0x2233443, 0x2233552, 0x2244224, 0x2244333, 0x2244442, 0x2255223, 0x2255332,
    0x2266222, 0x3322225, 0x3322334, 0x3322443, 0x3322552, 0x3333224, 0x3333333,
    0x3333442, 0x3344223, 0x3344332, 0x3355222, 0x4422224, 0x4422333, 0x4422442,
    0x4433223, 0x4433332, 0x4444222, 0x5522223, 0x5522332, 0x5533222, 0x6622222,
};

const uint8_t bc412CheckValues[35] = {0,  15, 17, 29, 11, 33, 19, 21, 8,  2,  7,  25,
                                      20, 22, 9,  30, 3,  6,  27, 16, 24, 4,  34, 12,
                                      32, 18, 1,  14, 13, 26, 5,  31, 28, 23, 10};

int32_t cdbsat00(const int32_t *edges, int32_t count) {
    if (edges == nullptr || count < 4)
        return 0;
    const int64_t d1 = int64_t{edges[1]} - edges[0];
    const int64_t d2 = int64_t{edges[2]} - edges[1];
    const int64_t d3 = int64_t{edges[3]} - edges[2];
    if (8 * d1 < 5 * d2)
        return 1;
    if (d2 * 60 < d1 * 100 && d1 * 60 < d2 * 100 && d3 * 75 < d1 * 100 && d1 * 75 < d3 * 100)
        return 2;
    return 0;
}

int32_t b42xgdc0(const int32_t *widths, int32_t direction) {
    if (widths == nullptr)
        return -1;
    int64_t w[8];
    int64_t m = 0;
    for (int i = 0; i < 8; ++i) {
        w[i] = direction == 2 ? widths[7 - i] : widths[i];
        if (w[i] <= 0)
            return -1;
        m += w[i];
    }
    uint32_t code = 0;
    for (int i = 0; i < 7; ++i) {
        const int64_t d = (w[i] + w[i + 1]) * 12 * 1024 / m;
        const int64_t fraction = d % 1024;
        if (fraction >= 476 && fraction <= 547)
            return -1;
        const int64_t modules = (d + 512) / 1024;
        if (modules < 1 || modules > 15)
            return -1;
        code = (code << 4) | static_cast<uint32_t>(modules);
    }
    if (code == 0)
        return -1;
    for (int32_t c = 0; c < 35; ++c)
        if (bc412Codes[c] == code)
            return c;
    return -1;
}

void bc412AddWindow(TwoLineCharState *cs, const int32_t *edges, int32_t edgeCount, bool barsOdd) {
    if (cs == nullptr || edges == nullptr || edgeCount < 9)
        return;
    int32_t bars = 0;
    for (int32_t k = barsOdd ? 1 : 0; k < 8; k += 2)
        bars += edges[k + 1] - edges[k];
    cs->barWidths += bars;
    cs->windowWidths += edges[8] - edges[0];
}

bool bc412BarsNarrow(const TwoLineCharState &cs) {
    // The pair sums that make the code do not see how a bar and its space
    // share their distance: evenly alternating bars and spaces (a matrix
    // symbol's timing edge) give "K" in every window. There the bars take
    // half the width, against a third in BC412; blur widens fine bars (up
    // to about 5/12 at two pixels a module), so the limit is 11/24.
    return cs.windowWidths <= 0 || 24 * int64_t{cs.barWidths} <= 11 * int64_t{cs.windowWidths};
}

namespace {

// Reading direction of a plain symbol from the result corners: forward
// when it runs left to right (or top down on the diagonal).
bool runsForward(const DecoderContext *ctx) {
    const auto &c = ctx->result.corners;
    const int64_t dx = (int64_t{c[1][0]} + c[2][0]) - (int64_t{c[0][0]} + c[3][0]);
    const int64_t dy = (int64_t{c[1][1]} + c[2][1]) - (int64_t{c[0][1]} + c[3][1]);
    return dx + dy > 0 || (dx + dy == 0 && dx > 0);
}

} // namespace

int32_t b42xgd00(DecoderContext *ctx, int32_t *direction, const int32_t *values, int32_t count) {
    if (values == nullptr || direction == nullptr)
        return 0;
    const bool plain = ctx->linear.locatorId == kTwoLineBc412Plain;
    const int32_t *first = values;
    int32_t n = count;
    if (plain) {
        const TwoLineCharState &cs = ctx->twoLine.chars;
        if (count < 7)
            return 0;
        bool forward = runsForward(ctx);
        if (ctx->active.activeSymbologyOptions & 0x200000u)
            forward = !forward;
        if (!forward) {
            *direction = 2;
            n = cs.backCount;
            if (n < 7 || n > kTwoLineValues)
                return 0;
            first = cs.values + (kTwoLineValues - n);
        } else {
            first = cs.values;
        }
    } else {
        // Framed form: the values between the start and the stop characters.
        if (count < 3 || count > kTwoLineValues)
            return 0;
        first =
            *direction == 2 ? ctx->twoLine.chars.values + (kTwoLineValues - count) + 1 : values + 1;
        n = count - 2;
    }
    if (n <= 0 || n > RESULT_DATA_SIZE)
        return 0;
    int64_t s1 = 0, s2 = 0;
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t v = first[i];
        if (v < 0 || v > 34)
            return 0;
        const int32_t weight = plain ? v : bc412CheckValues[v];
        if ((i & 1) == 0)
            s1 += weight; // positions 1, 3, ... counted from 1
        else
            s2 += weight;
    }
    if ((s1 + 2 * s2) % 35 != 0)
        return 0;
    for (int32_t i = 0; i < n; ++i)
        r.data[i] = static_cast<uint8_t>(bc412Chars[first[i]]);
    r.dataLength = n;
    r.symbologyEx = SYMX_BC412;
    r.symbology = 0;
    r.aimSymbology = 'X';
    r.aimModifier = 'B';
    return 1;
}
