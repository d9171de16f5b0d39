// Post-decode step: required add-ons, the reversed UPC-E turn and the
// Codablock F hand-over of Code 128 rows.
#include <gtest/gtest.h>

#include <cstring>

#include "code128_support.h"
#include "linear/code128.h"
#include "linear/engine.h"
#include "linear/search_api.h"

namespace {

// Fills the result with a run of '1' characters, since these tests depend on the symbology bit and
// the length, not on the digits. The length must not be negative or exceed the data buffer, as
// nothing here checks it.
void setResult(DecoderContext *ctx, uint32_t symbology, int32_t length) {
    ctx->result.symbology = symbology;
    ctx->result.dataLength = length;
    std::memset(ctx->result.data, '1', static_cast<size_t>(length));
}

TEST(PostDecode, RequiredAddOns) {
    struct Case {
        const char *name;
        uint32_t symbology;
        uint32_t options;
        uint32_t transmit;
        int32_t length;
        int32_t expect;
    };
    // The length has to be judged against the form transmitted, not the symbol's own. An EAN-8
    // sent as EAN-13 has 13 characters, the same as 8 digits plus a five-digit add-on, yet it must
    // be refused; 15 is 13 plus a two-digit add-on and passes. For UPC-A, 0x1000 refuses a missing
    // add-on only together with the search bits 0x0011: either part alone lets 12 characters
    // through.
    const Case cases[] = {
        {"UPC-A plain", 1u << 15, 0x1011, 0, 12, -1},
        {"UPC-A as EAN-13", 1u << 15, 0x1011, 0x8, 13, -1},
        {"UPC-A as EAN-13 with add-on", 1u << 15, 0x1011, 0x8, 15, 0},
        {"UPC-A add-on not required", 1u << 15, 0x0011, 0, 12, 0},
        {"UPC-A no search", 1u << 15, 0x1000, 0, 12, 0},
        {"EAN-8 to EAN-13", 1u << 18, 0x8088, 0x10, 13, -1},
        {"EAN-8 to EAN-13 with add-on", 1u << 18, 0x8088, 0x10, 15, 0},
        {"UPC-E as UPC-A", 1u << 16, 0x2022, 0x2, 12, -1},
        {"EAN-13 with add-on", 1u << 17, 0x4044, 0, 18, 0},
        {"Code 128 untouched", 1u << 13, 0xFFFF, 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = makeCode128Context();
        ctx->active.activeSymbologyOptions = c.options;
        ctx->active.activeTransmitOptions = c.transmit;
        setResult(ctx.get(), c.symbology, c.length);
        EXPECT_EQ(cd1pdp00(ctx.get(), 0), c.expect);
        // A refusal must also wipe the symbology and length, so that no caller finds a half-valid
        // result.
        if (c.expect == -1) {
            EXPECT_EQ(ctx->result.symbology, 0u);
            EXPECT_EQ(ctx->result.dataLength, 0);
        } else {
            EXPECT_EQ(ctx->result.dataLength, c.length);
        }
    }
}

TEST(PostDecode, ReversedUpcEIsTurned) {
    auto ctx = makeCode128Context();
    setResult(ctx.get(), 1u << 16, 8);
    // 'W' marks the reversed read; the step replaces it with 'C' and gives the corners a half
    // turn, so corner 0 becomes the old corner 2, (110, 60).
    ctx->result.aimModifier = 'W';
    const int32_t q[4][2] = {{10, 20}, {110, 20}, {110, 60}, {10, 60}};
    std::memcpy(ctx->result.corners, q, sizeof q);
    EXPECT_EQ(cd1pdp00(ctx.get(), 0), 0);
    EXPECT_EQ(ctx->result.aimModifier, 'C');
    EXPECT_EQ(ctx->result.corners[0][0], 110);
    EXPECT_EQ(ctx->result.corners[0][1], 60);
    EXPECT_EQ(ctx->result.corners[3][0], 110);
    EXPECT_EQ(ctx->result.corners[3][1], 20);
    // A forward read keeps its corners.
    ctx->result.aimModifier = 'C';
    // The corners are still turned from the first call; a second turn would bring corner 0 back to
    // (10, 20).
    EXPECT_EQ(cd1pdp00(ctx.get(), 0), 0);
    EXPECT_EQ(ctx->result.corners[0][0], 110);
}

// A Code 128 row decoded from element widths, then the post-decode step.
int32_t rowThroughPostDecode(DecoderContext *ctx, const std::vector<int32_t> &values) {
    std::vector<int32_t> v = values;
    uint32_t sum = static_cast<uint32_t>(v[0]);
    // The check character is the start value plus each later value times its position, modulo 103.
    // For 103, 100, 33, 34 that is 103 + 100 + 66 + 102 = 371, which leaves 62.
    for (size_t i = 1; i < v.size(); ++i)
        sum += static_cast<uint32_t>(i * v[i]);
    v.push_back(static_cast<int32_t>(sum % 103));
    const ElementList l = elementsOf(runsOfValues(v), 20);
    int32_t bar = 0, space = 0;
    EXPECT_EQ(cd18tr00(ctx, &bar, &space, l.edges.data(), l.widths.data(), l.count()), 1);
    EXPECT_EQ(decodeList(ctx, l, 20, 1), kLinearDecoded);
    return cd1pdp00(ctx, 1); // as the line path hands a row
}

TEST(PostDecode, CodablockRowsReachTheirReader) {
    struct Case {
        const char *name;
        uint32_t maskEx;
        std::vector<int32_t> values;
        bool reachesReader;
    };
    // The hand-over needs both the enable bit and a Start A (103) followed directly by code B
    // (100) or code C (99). The last case repeats the first one's values with the bit clear, so
    // only the mask can explain its different outcome.
    const Case cases[] = {
        {"Start A then code B", 1u << 11, {103, 100, 33, 34}, true},
        {"Start A then code C", 1u << 11, {103, 99, 12, 34}, true},
        {"Start A then data", 1u << 11, {103, 33, 34, 35}, false},
        {"Start B never", 1u << 11, {104, 99, 12, 34}, false},
        {"Codablock F off", 0, {103, 100, 33, 34}, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = makeCode128Context();
        ctx->active.activeSymbologyMaskEx = c.maskEx;
        // Starts with no row position set, so the cases do not depend on the context's initial
        // value.
        ctx->linear.codablockRowStart = -1;
        const int32_t got = rowThroughPostDecode(ctx.get(), c.values);
        // The Codablock F reader answers for the row (it clears the row's
        // result when it cannot read the symbol).
        if (c.reachesReader) {
            // One row is not a whole symbol, so the reader fails; its non-zero answer and the -1
            // in the row data show that it ran.
            EXPECT_NE(got, 0);
            EXPECT_EQ(ctx->linear.codablockRowData[0], -1);
        } else {
            // A row that is not handed over stays an ordinary Code 128 result with its text
            // intact.
            EXPECT_EQ(got, 0);
            EXPECT_GT(ctx->result.dataLength, 0);
        }
    }
}

} // namespace
