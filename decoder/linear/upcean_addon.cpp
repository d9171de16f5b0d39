// Add-on search right of a decoded UPC/EAN symbol: lines past the symbol's
// end, at a table of offsets across it, until two reads agree.
#include <cstdint>

#include "frame/context.h"
#include "frame/geometry.h"
#include "linear/engine.h"
#include "linear/post_decode.h"
#include "linear/upcean.h"

namespace {

// Samples lines past the end side of a decoded symbol and appends the two or five digits found
// there to the result text. A sampled line is decoded only if its levels pass a comparison with
// those of the symbol's own profile. The result changes only when two successive successful reads
// carry the same text and that length is enabled for the type. The return value is 0 with or
// without an add-on, and kLinearStop when the poll ends the search.
constexpr int32_t kOffsets[17] = {0, -4, 4, -2, 2, -3, 3, -1, 1, -5, 5, -6, 6, -7, 7, -8, 8};

// Index of the type (UPC-A, UPC-E, EAN-13, EAN-8) of the result, -1 none.
int32_t typeOf(uint32_t symbology) {
    // The index is also used as a shift into the option bits, so renumbering the types would
    // select other options.
    if ((symbology & kUpcSymUpcA) != 0)
        return 0;
    if ((symbology & kUpcSymUpcE) != 0)
        return 1;
    if ((symbology & kUpcSymEan13) != 0)
        return 2;
    if ((symbology & kUpcSymEan8) != 0)
        return 3;
    return -1;
}

int32_t levelRange(const ProbeEdgeSlot &s) {
    return s.levelMax - s.levelMin;
}

} // namespace

int32_t cduceo00(DecoderContext *ctx) {
    DecodeResult &r = ctx->result;
    LinearState &lin = ctx->linear;
    const int32_t type = typeOf(r.symbology);
    if (type < 0)
        return 0;
    // Geometry in 1/1024 pixel: A middle of the start side, B of the end side.
    const int64_t ax = (static_cast<int64_t>(r.corners[0][0]) + r.corners[3][0]) * 512;
    const int64_t ay = (static_cast<int64_t>(r.corners[0][1]) + r.corners[3][1]) * 512;
    const int64_t bx = (static_cast<int64_t>(r.corners[1][0]) + r.corners[2][0]) * 512;
    const int64_t by = (static_cast<int64_t>(r.corners[1][1]) + r.corners[2][1]) * 512;
    UnitVector u{0, 0};
    if (fxmtgt00(&u, r.corners[0][0] + r.corners[3][0], r.corners[0][1] + r.corners[3][1],
                 r.corners[1][0] + r.corners[2][0], r.corners[1][1] + r.corners[2][1]) == 0)
        return 0;
    const int64_t sideX = (static_cast<int64_t>(r.corners[2][0]) - r.corners[1][0]) * 1024;
    const int64_t sideY = (static_cast<int64_t>(r.corners[2][1]) - r.corners[1][1]) * 1024;
    const int64_t unitX = sideX / 36, unitY = sideY / 36;
    const int64_t step = lin.samplingStep == 2 ? 2 : 1;
    // u is in 1/16384: 12 x step pixels along it is 12 x step x u / 16 in 1/1024.
    const int64_t sx = bx + 12 * step * u.x / 16 + 2 * sideX / 9;
    // 2/9 of the side is 8/36 and one unit is 1/36, so k = -8 lies on the symbol's middle line and
    // k = 8 at 16/36 towards corner 2.
    const int64_t sy = by + 12 * step * u.y / 16 + 2 * sideY / 9;
    const int64_t q = type == 1 ? 14 : (type == 3 ? 10 : 7);
    const int64_t lenX = q * (bx - ax) / 8, lenY = q * (by - ay) / 8;
    // A pull takes 1/16 of the symbol length off the far end, so a reach of 14/8 is used up after
    // 28 pulls, 10/8 after 20 and 7/8 after 14.
    const int32_t maxPulls = type == 1 ? 28 : (type == 3 ? 20 : 14);

    lin.profile.first = 6;
    cd1ajr00(ctx, lin.farModuleEstimate);
    const ProbeEdgeSlot &own = ctx->toolbox.slots[0];
    // Copied before the loop, because slot 0 is read again there for the sampled lines.
    const int32_t peak = own.levelMax, low = own.levelMin;
    const int32_t K = peak - low;
    int32_t v = K / 4;
    const int32_t level = ctx->settings.securityLevel;

    uint8_t previous[5] = {};
    int32_t previousLength = 0;
    uint8_t text[5] = {};
    int32_t length = 0;
    bool agreed = false;
    for (const int32_t k : kOffsets) {
        const int64_t x0 = sx + k * unitX, y0 = sy + k * unitY;
        int64_t ex = x0 + lenX, ey = y0 + lenY;
        int32_t got = -1;
        for (int32_t pull = 0; pull <= maxPulls; ++pull) {
            got = sml1gt00(ctx, static_cast<int32_t>(x0 >> 10), static_cast<int32_t>(y0 >> 10),
                           static_cast<int32_t>(ex >> 10), static_cast<int32_t>(ey >> 10), 1, 0, 1);
            if (got > 0)
                break;
            ex -= (bx - ax) / 16;
            ey -= (by - ay) / 16;
        }
        if (got > 0) {
            const int32_t D = levelRange(ctx->toolbox.slots[0]);
            // The tolerance only grows. A line that raises it has D above K and is readable
            // anyway, so the wider value matters for later lines.
            if (D / 4 > v)
                v = D / 4;
            const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
            const bool readable =
                D >= K || D > 79 ||
                ((s.levelMax > peak ? s.levelMax - peak : peak - s.levelMax) <= v &&
                 (s.levelMin > low ? s.levelMin - low : low - s.levelMin) <= v);
            int32_t res = -1;
            if (readable) {
                res = decodeAddOnLine(ctx, text, &length, 0, level);
                for (int32_t boost = 0; boost < 4 && res != 0; ++boost) {
                    if (sml1gt00(ctx, static_cast<int32_t>(x0 >> 10),
                                 static_cast<int32_t>(y0 >> 10), static_cast<int32_t>(ex >> 10),
                                 static_cast<int32_t>(ey >> 10), 2, 1, 1) > 0)
                        res = decodeAddOnLine(ctx, text, &length, 1, level);
                    if (res != 0)
                        res = decodeAddOnLine(ctx, text, &length, 0, level);
                }
            }
            if (res == 0) {
                // Bits 0 to 3 enable two digits and bits 4 to 7 five digits: five on EAN-13 is 16
                // << 2, bit 6.
                const uint32_t lengthBit = (length == 2 ? 1u : 16u) << type;
                bool same = length == previousLength;
                for (int32_t i = 0; same && i < length; ++i)
                    same = text[i] == previous[i];
                if (same && (ctx->active.activeSymbologyOptions & lengthBit) != 0) {
                    agreed = true;
                } else {
                    previousLength = length;
                    for (int32_t i = 0; i < length; ++i)
                        previous[i] = text[i];
                }
            }
        }
        // Polled before the agreement is acted on, so a stop leaves the result unchanged.
        if (uiiytp00(ctx) != 0)
            return kLinearStop;
        if (agreed)
            break;
    }
    if (!agreed)
        return 0;
    int32_t n = r.dataLength;
    // Room for a space, five digits and the terminator: with n = 13 the terminator can land at
    // index 19.
    if (n < 0 || n + 6 >= RESULT_DATA_SIZE)
        return 0;
    if ((ctx->active.activeSymbologyOptions & (1u << (8 + type))) != 0)
        r.data[n++] = ' ';
    for (int32_t i = 0; i < length; ++i)
        r.data[n++] = text[i];
    r.data[n] = 0;
    r.dataLength = n;
    const int32_t m = r.aimModifier;
    // The letters keep their place in the series: 'C' becomes 'c' with two digits and '2' with
    // five.
    if (m == '0')
        r.aimModifier = '3';
    else if (m >= 'A' && m <= 'E')
        r.aimModifier = length == 2 ? m - 'A' + 'a' : m - 'A' + '0';
    return 0;
}
