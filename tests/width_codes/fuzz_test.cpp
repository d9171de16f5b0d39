// Random element lists through every width-coded row (start, decode and
// get-data slots) in both directions: no crash, no read outside the lists,
// and results only from the slot contracts.
#include <gtest/gtest.h>

#include <random>

#include "width_support.h"

namespace {

TEST(WidthCodesFuzz, RandomListsAndValues) {
    const int32_t rows[] = {LinCode39,  LinInterleaved2of5, LinCodabar, LinCode93, LinStraight2of5,
                            LinMsi,     LinIata2of5,        LinPlessey, LinCode11, LinMatrix2of5,
                            LinTelepen, LinHongKong2of5,    LinNec2of5};
    constexpr int32_t kRows = sizeof rows / sizeof rows[0];
    // The seed is fixed, so a failing iteration comes back on the next run. Adding or removing a
    // draw shifts every input after it.
    std::mt19937 rng(20261214);
    // One context serves all iterations, so each call also meets whatever state the previous rows
    // left behind.
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMask = 0x00FFFC00u;
    ctx->active.activeSymbologyMaskEx = SYMX_CODE32 | SYMX_TRIOPTIC | SYMX_MSI | SYMX_STRAIGHT2OF5 |
                                        SYMX_IATA2OF5 | SYMX_CODE11 | SYMX_PLESSEY | SYMX_TELEPEN |
                                        SYMX_MATRIX2OF5 | SYMX_HONGKONG2OF5 | SYMX_NEC2OF5;
    ctx->active.activeTransmitOptions = 1;
    for (int iter = 0; iter < 5000; ++iter) {
        const int32_t index = rows[rng() % kRows];
        ctx->linear.locatorId = index;
        // Zero in at least three iterations of four, otherwise up to 12.
        ctx->settings.securityLevel = static_cast<uint8_t>(rng() % 4 == 0 ? rng() % 13 : 0);
        ctx->settings.checkDigitOptions = rng();
        // Bit 0x100000 is the one the Telepen tests set for ASCII output.
        ctx->active.activeSymbologyOptions = (rng() % 2 == 0 ? 0x80000u : 0) | (rng() & 0x100000u);
        ProbeEdgeSlot &s = ctx->toolbox.slots[0];
        const int32_t n = static_cast<int32_t>(rng() % 120);
        const int32_t unit = 10 + static_cast<int32_t>(rng() % 60);
        s.edges[0] = static_cast<int32_t>(rng() % 100);
        // n may be 0, which leaves a single edge and no widths. Each edge is the running sum of
        // the widths, so n widths need n + 1 edges.
        for (int32_t i = 0; i < n; ++i) {
            // About one width in eight is arbitrary, 0 included; the rest are one to three units,
            // close enough to real elements to get past the first checks at times.
            const int32_t w = rng() % 8 == 0 ? static_cast<int32_t>(rng() % 400)
                                             : unit * (1 + static_cast<int32_t>(rng() % 3));
            s.widths[i] = w;
            s.edges[i + 1] = s.edges[i] + w;
        }
        s.count = n;
        int32_t bar = 0, space = 0;
        const int32_t st =
            linear_startSlot(ctx.get(), index)(ctx.get(), &bar, &space, s.edges, s.widths, n);
        ASSERT_GE(st, 0);
        ASSERT_LE(st, 2);
        // Decoding runs even when no start was found, so a missing estimate falls back to the
        // unit: bar 24, space 0 and unit 30 give a module of 27.
        ctx->linear.barModuleEstimate = bar > 0 ? bar : unit;
        ctx->linear.spaceModuleEstimate = space > 0 ? space : unit;
        ctx->linear.moduleEstimate =
            (ctx->linear.barModuleEstimate + ctx->linear.spaceModuleEstimate) / 2;
        // Drawn without regard to the edges, so decoding must cope with character widths that
        // contradict the list.
        ctx->linear.charWidthEstimate = static_cast<int32_t>(rng() % 2000);
        ctx->linear.firstCharWidth = static_cast<int32_t>(rng() % 2000);
        cd1iiv00(ctx.get());
        const int32_t slot = static_cast<int32_t>(rng() % 2);
        // The direction, 1 or 2, is drawn independently of st, so it may disagree with the start
        // result.
        const int32_t r = linear_decodeSlot(ctx.get(), index)(ctx.get(), slot, s.edges, s.widths, n,
                                                              1 + static_cast<int32_t>(rng() % 2));
        ASSERT_TRUE(r == 0 || r == kLinearNothing || r == kLinearPartial || r == kLinearRefused)
            << r;
        ASSERT_LE(ctx->linear.lineCharCount[slot], kLineChars);
        ASSERT_EQ(ctx->linear.locatorId, index);
        // Rows without a reference decoder return null here and skip this step.
        if (LinearRefDecodeFn ref = linear_refDecodeSlot(ctx.get(), index)) {
            int32_t figure = 0, narrow = 0;
            const int32_t g = ref(ctx.get(), &figure, s.edges, s.widths, &narrow, n, slot);
            ASSERT_TRUE(g == 0 || g == 1 || (ref == dmyrdc00 && g == -1)) << g;
        }
        // Get-data on random values.
        int32_t values[kLineChars], qualities[kLineChars] = {};
        const int32_t count = static_cast<int32_t>(rng() % 30);
        // Values run from -5 to 54, or to 134 for Telepen, whose characters end at 127, so both
        // ends of the range are overstepped.
        for (int32_t i = 0; i < count; ++i)
            values[i] = static_cast<int32_t>(rng() % (index == LinTelepen ? 140 : 60)) - 5;
        // Half of the longer lists get equal end values, such as the 47 that frames Code 93; a
        // count of 2 then has no data between them.
        if (count > 1 && rng() % 2 == 0) {
            values[0] = index == LinCode93 ? 47 : index == LinCodabar ? 16 : 43;
            values[count - 1] = values[0];
        }
        const int32_t g = linear_getDataSlot(ctx.get(), index)(ctx.get(), values, qualities, count);
        ASSERT_TRUE(g == 0 || g == 1);
        if (g == 1) {
            ASSERT_GE(ctx->result.dataLength, 0);
            // One value can give two characters: Telepen's numeric 69 becomes "42".
            ASSERT_LE(ctx->result.dataLength, 2 * kLineChars);
        }
    }
}

} // namespace
