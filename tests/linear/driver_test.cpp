// The 17-line driver over a known quadrilateral with a toy symbology row in
// the Code 39 slot: confirmation after the required number of agreeing
// reads, differing reads, the read built from votes, failed-region
// recording, and the stop code.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "frame/found_symbols.h"
#include "frame/frame_hooks.h"
#include "linear_support.h"
#include "support/image_description.h"

namespace {

// Runs the line driver over a synthetic bar image with stub start, decode and get-data functions
// in the symbology tables, so that its counting, voting and failure rules show without a real
// symbology. The stubs take their behaviour from the global `toy` and count their calls there.
// `DriverFixture` resets that state, draws the bars, puts the stubs in the Code 39 row and sets
// the corners. A test then picks a mode, calls the driver, and compares the call counts, the text
// and the fail count. `LongUpcEFixture` builds on this with a longer row of bars and the two UPC
// rows.
enum class ToyMode { Read, Alternate, Partial, Nothing };

struct ToyState {
    ToyMode mode = ToyMode::Read;
    int decodeCalls = 0;
    int startCalls = 0;
} toy;

int32_t toyStart(DecoderContext *, int32_t *bar, int32_t *space, const int32_t *, const int32_t *,
                 int32_t count) {
    ++toy.startCalls;
    // Short lists give no start, so the driver gets no module estimates from them. The 30 reported
    // otherwise is the drawn 3-pixel bar in tenths of a pixel.
    if (count < 7)
        return 0;
    *bar = 30;
    *space = 30;
    return 1;
}

int32_t toyGetData(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    DecodeResult &r = ctx->result;
    r.dataLength = 0;
    // Values 0, 1, 2, 3 become "ABCD". The bound of 100 caps the bytes written, whatever count is
    // passed.
    for (int32_t i = 0; i < count && i < 100; ++i)
        r.data[r.dataLength++] = static_cast<uint8_t>('A' + values[i] % 26);
    return 1;
}

// Reads one character per bar pair; a complete read needs 9 or more elements.
int32_t toyDecode(DecoderContext *ctx, int32_t slot, int32_t *, int32_t *, int32_t count, int32_t) {
    ++toy.decodeCalls;
    LinearState &lin = ctx->linear;
    if (toy.mode == ToyMode::Nothing || count < 9) {
        // A zero count keeps characters of an earlier line from being taken as belonging to this
        // one.
        lin.lineCharCount[slot] = 0;
        return kLinearNothing;
    }
    const int32_t chars = 4;
    for (int32_t i = 0; i < chars; ++i) {
        int32_t v = i;
        // The call counter was raised on entry, so the first call gives value 1 ("BBCD") and the
        // second 0 ("ABCD"): two successive reads always differ in their first character.
        if (toy.mode == ToyMode::Alternate && i == 0)
            v = toy.decodeCalls % 2;
        lin.lineCharValues[slot][i] = v;
        lin.lineCharQualities[slot][i] = 95;
    }
    lin.lineCharCount[slot] = chars;
    cd1snc00(ctx, chars);
    // Partial leaves before toyGetData, so this call puts no text in the result. Only the
    // character values and qualities stay in the slot, for the driver to vote on.
    if (toy.mode == ToyMode::Partial)
        return kLinearPartial;
    cd1clv00(ctx, slot, 1);
    return toyGetData(ctx, lin.lineCharValues[slot], lin.lineCharQualities[slot], chars) == 1
               ? kLinearDecoded
               : kLinearRefused;
}

constexpr int kW = 170, kH = 60;

struct DriverFixture : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = makeLinearContext();
    TestTables tables;
    std::vector<uint8_t> img = std::vector<uint8_t>(kW * kH, 210);
    void SetUp() override {
        // `toy` is a global that outlives each fixture object, so counts from an earlier test
        // would otherwise carry over.
        toy = ToyState{};
        // 14 bars of 3 pixels with 3-pixel spaces from x = 40.
        for (int y = 0; y < kH; ++y)
            for (int b = 0; b < 14; ++b)
                for (int x = 40 + 6 * b; x < 43 + 6 * b; ++x)
                    img[y * kW + x] = 30;
        describeImage(ctx.get(), img, kW, kH);
        // Rows are filled in after this call, and some tests change them later still, so the tests
        // count on the context seeing changes made to `tables` after the install.
        tables.install(ctx.get());
        tables.start[LinCode39] = toyStart;
        tables.decode[LinCode39] = toyDecode;
        tables.getData[LinCode39] = toyGetData;
        ctx->active.activeSymbologyMask = SYM_CODE39;
        ctx->linear.locatorId = LinCode39;
        ctx->linear.moduleEstimate = 30;
        ctx->linear.minProfileContrast = 20;
        setQuad();
    }
    // The corners live in ctx->result, which the driver also writes to, so several tests set them
    // again before a repeated call. The right side, 124, is 40 + 6 * 14: the end of the space
    // after the last bar.
    void setQuad() {
        const int32_t q[4][2] = {{40, 10}, {124, 10}, {124, 50}, {40, 50}};
        for (int k = 0; k < 4; ++k) {
            ctx->result.corners[k][0] = q[k][0];
            ctx->result.corners[k][1] = q[k][1];
        }
    }
    std::string data() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }
};

} // namespace

TEST_F(DriverFixture, ConfirmsAfterTwoAgreeingReads) {
    ASSERT_EQ(cd1dcd00(ctx.get()), 0);
    EXPECT_EQ(toy.decodeCalls, 2);
    EXPECT_EQ(data(), "ABCD");
    EXPECT_EQ(ctx->linear.linearFailCount, 0);
    // The lines run 6 pixels beyond both ends of the quadrilateral.
    EXPECT_EQ(ctx->linear.lineStarts[0][0], 34 * 1024);
    // Line ends are in 1/1024 pixel: the right side at 124 plus 6 gives 130.
    EXPECT_EQ(ctx->linear.lineEnds[0][0], 130 * 1024);
    // 14 bars and the 13 spaces between them make 27 elements, so the bound leaves some room.
    EXPECT_GT(ctx->toolbox.slots[0].count, 20);
}

TEST_F(DriverFixture, SecurityLevelRaisesTheRequiredReads) {
    struct Case {
        uint8_t level;
        int calls;
    } cases[] = {{0, 2}, {11, 3}, {12, 4}};
    for (const Case &c : cases) {
        // Without the reset the calls of the previous level would be added to this one's.
        toy = ToyState{};
        setQuad();
        ctx->settings.securityLevel = c.level;
        ASSERT_EQ(cd1dcd00(ctx.get()), 0) << int(c.level);
        EXPECT_EQ(toy.decodeCalls, c.calls) << int(c.level);
    }
}

TEST_F(DriverFixture, DifferingReadsNeverConfirm) {
    toy.mode = ToyMode::Alternate;
    EXPECT_EQ(cd1dcd00(ctx.get()), -1);
    // toyGetData sets a length of 4 on each read, so zero shows that unconfirmed text is not left
    // in the result.
    EXPECT_EQ(ctx->result.dataLength, 0);
    EXPECT_GE(toy.decodeCalls, 17);
    EXPECT_EQ(ctx->linear.linearFailCount, 1);
}

TEST_F(DriverFixture, PartialReadsDecodeFromTheVote) {
    toy.mode = ToyMode::Partial;
    ASSERT_EQ(cd1dcd00(ctx.get()), 0);
    EXPECT_EQ(data(), "ABCD");
    // Both slots are decoded on each of lines 0..4; the vote decides at line 4.
    EXPECT_EQ(toy.decodeCalls, 10);
}

TEST_F(DriverFixture, SmallModulesWaitForCompleteReads) {
    // Below the early-vote limit the vote is not tried during the sweep.
    toy.mode = ToyMode::Partial;
    // toyStart would report 30 whatever moduleEstimate holds, so the start stub has to give 15 as
    // well.
    tables.start[LinCode39] = [](DecoderContext *, int32_t *bar, int32_t *space, const int32_t *,
                                 const int32_t *, int32_t count) -> int32_t {
        if (count < 7)
            return 0;
        *bar = 15;
        *space = 15;
        return 1;
    };
    ctx->linear.moduleEstimate = 15;
    EXPECT_EQ(cd1dcd00(ctx.get()), -1);
}

TEST_F(DriverFixture, FourFailuresRecordAFailedRegion) {
    toy.mode = ToyMode::Nothing;
    // The count is taken beforehand so that the test checks the change, not an absolute number.
    const int32_t before = toolbox_foundCount(ctx.get(), 0);
    for (int call = 1; call <= 3; ++call) {
        setQuad();
        EXPECT_EQ(cd1dcd00(ctx.get()), -1);
        EXPECT_EQ(ctx->linear.linearFailCount, call);
        EXPECT_EQ(toolbox_foundCount(ctx.get(), 0), before);
    }
    setQuad();
    EXPECT_EQ(cd1dcd00(ctx.get()), -1);
    // The fourth failure adds the region and starts the count again from zero.
    EXPECT_EQ(ctx->linear.linearFailCount, 0);
    EXPECT_EQ(toolbox_foundCount(ctx.get(), 0), before + 1);
    // A success clears the count.
    toy.mode = ToyMode::Read;
    setQuad();
    // Three is one short of recording a region, so a success that failed to clear the count would
    // show.
    ctx->linear.linearFailCount = 3;
    EXPECT_EQ(cd1dcd00(ctx.get()), 0);
    EXPECT_EQ(ctx->linear.linearFailCount, 0);
}

TEST_F(DriverFixture, EmptyRowIsSkipped) {
    // The start function stays in place; the missing decode function alone must make the driver
    // pass over the row.
    tables.decode[LinCode39] = nullptr;
    EXPECT_EQ(cd1dcd00(ctx.get()), -1);
    EXPECT_EQ(toy.decodeCalls, 0);
}

TEST_F(DriverFixture, StopFlagEndsWithStopCode) {
    toy.mode = ToyMode::Nothing;
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(cd1dcd00(ctx.get()), 999);
    // Two calls are the two slots of a single line, so the sweep may not go on to further lines
    // once the flag is set.
    EXPECT_LE(toy.decodeCalls, 2);
}

TEST_F(DriverFixture, EnlargedCopyDriverConfirms) {
    ASSERT_EQ(cd1dcd02(ctx.get()), 0);
    EXPECT_EQ(data(), "ABCD");
    toy = ToyState{};
    toy.mode = ToyMode::Nothing;
    setQuad();
    EXPECT_EQ(cd1dcd02(ctx.get()), -1);
}

TEST_F(DriverFixture, DegenerateQuadrilateralsAreSafe) {
    // Corners far outside or collapsed: the lines are clamped into the image.
    const int32_t cases[][8] = {{0, 0, 0, 0, 0, 0, 0, 0},
                                {-5000, -5000, 90000, 3, 90000, 90000, -3, 90000},
                                {169, 59, 0, 0, 169, 0, 0, 59}};
    // Each row holds four x, y pairs: all corners on one point, corners far outside the 170 by 60
    // image, and sides that cross. Since the toy still reads, both success and failure are
    // accepted.
    for (const auto &c : cases) {
        for (int k = 0; k < 4; ++k) {
            ctx->result.corners[k][0] = c[2 * k];
            ctx->result.corners[k][1] = c[2 * k + 1];
        }
        const int32_t r = cd1dcd00(ctx.get());
        EXPECT_TRUE(r == 0 || r == -1) << r;
    }
}

namespace {

// Index in force at the latest decode call, or -1 before any. Both UPC rows share one decode stub,
// so this tells them apart.
int lastIndexDecoded = -1;

int32_t narrowStart(DecoderContext *, int32_t *bar, int32_t *space, const int32_t *,
                    const int32_t *, int32_t count) {
    if (count < 7)
        return 0;
    *bar = 19; // below the derivative method's 20: slot 1 stays empty
    *space = 19;
    return 1;
}

int32_t recordingDecode(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths,
                        int32_t count, int32_t direction) {
    lastIndexDecoded = ctx->linear.locatorId;
    return toyDecode(ctx, slot, edges, widths, count, direction);
}

struct LongUpcEFixture : DriverFixture {
    void SetUp() override {
        // The base class draws bars 0 to 13 and describes the image; bars 14 to 21 then go into
        // the same buffer.
        DriverFixture::SetUp();
        lastIndexDecoded = -1;
        // 22 bars: 43 elements, too many for UPC-E.
        for (int y = 0; y < kH; ++y)
            for (int b = 14; b < 22; ++b)
                for (int x = 40 + 6 * b; x < 43 + 6 * b; ++x)
                    img[y * kW + x] = 30;
        for (int i : {LinUpcEan, LinUpcE}) {
            tables.start[i] = narrowStart;
            tables.decode[i] = recordingDecode;
            tables.getData[i] = toyGetData;
        }
        ctx->linear.locatorId = LinUpcE;
        ctx->linear.moduleEstimate = 19;
        // The last bar starts at 40 + 6 * 21 = 166, which is where the right side lies.
        const int32_t q[4][2] = {{40, 10}, {166, 10}, {166, 50}, {40, 50}};
        for (int k = 0; k < 4; ++k) {
            ctx->result.corners[k][0] = q[k][0];
            ctx->result.corners[k][1] = q[k][1];
        }
    }
};

} // namespace

TEST_F(LongUpcEFixture, SlotZeroReadsAsUpcAOnlyWhenEnabled) {
    ctx->active.activeSymbologyMask = SYM_UPCE;
    ctx->linear.profile.first = 6;
    EXPECT_GT(sml1dc00(ctx.get(), 34, 20, 167, 20, 2, 1, 1, 1), 38);
    // With slot 1 empty, only slot 0 could lead to a decode call, so the zero count below speaks
    // for slot 0 alone.
    EXPECT_EQ(ctx->toolbox.slots[1].count, 0);
    EXPECT_EQ(cd1dcd00(ctx.get()), -1);
    EXPECT_EQ(toy.decodeCalls, 0); // slot 0 is not decoded as UPC-E
    // The driver may switch this index while it works, so it is set again before the next call.
    ctx->linear.locatorId = LinUpcE;
    ctx->active.activeSymbologyMask = SYM_UPCE | SYM_EAN13;
    ASSERT_EQ(cd1dcd00(ctx.get()), 0);
    EXPECT_EQ(lastIndexDecoded, LinUpcEan);
    // The required reads follow the index on entry (UPC-E: two).
    EXPECT_EQ(toy.decodeCalls, 2);
    toy = ToyState{};
    ctx->linear.locatorId = LinUpcEan;
    ASSERT_EQ(cd1dcd00(ctx.get()), 0);
    EXPECT_EQ(toy.decodeCalls, 3); // UPC-A/EAN on entry needs three
}
