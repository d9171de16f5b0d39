// Random bar-state strings and random edge lists through the postal
// dispatcher: nothing reads outside its arrays, and a string that decodes
// gives a text of its symbology's characters.
#include <gtest/gtest.h>

#include <random>

#include "databar/databar_api.h"
#include "postal_support.h"

namespace {

TEST(PostalFuzz, RandomStatesAndEdges) {
    std::mt19937 rng(49);
    const int lengths[] = {30, 32, 37, 38, 44, 49, 52, 56, 57, 62, 65, 67, 72, 75, 79};
    int decoded = 0;
    // One context for every string (a context is several megabytes).
    auto ctx = postalContext();
    for (int i = 0; i < 20000; ++i) {
        ctx->result.dataLength = 0;
        const int n = i % 3 == 0 ? static_cast<int>(rng() % (kPostalMaxBars + 1))
                                 : lengths[rng() % (sizeof lengths / sizeof lengths[0])];
        PostalStates s(static_cast<size_t>(n));
        for (auto &v : s)
            v = static_cast<uint8_t>(rng() % 4);
        putStates(ctx.get(), s);
        const int32_t r = postal_dispatchStates(ctx.get(), static_cast<int32_t>(rng() % 2));
        EXPECT_TRUE(r == 0 || r < 0) << r;
        if (r == 0) {
            ++decoded;
            EXPECT_GT(ctx->result.dataLength, 0);
            EXPECT_EQ(ctx->result.data[ctx->result.dataLength], 0);
        }
    }
    // Edge lists of any length, the last bar possibly without its trailing
    // edge, in every mode; mode 3 without states of this read decodes nothing.
    for (int i = 0; i < 3000; ++i) {
        ctx->postal.statesValid = 0;
        ctx->linear.barModuleEstimate = 10 + static_cast<int32_t>(rng() % 30);
        for (int k = 0; k < 3; ++k) {
            ProbeEdgeSlot &sl = ctx->toolbox.slots[k];
            const int edges = static_cast<int>(rng() % (i % 10 == 0 ? kSlotMaxEdges : 300));
            int32_t pos = static_cast<int32_t>(rng() % 50);
            for (int e = 0; e < edges; ++e) {
                sl.edges[e] = pos;
                pos += 5 + static_cast<int32_t>(rng() % 40);
            }
            sl.count = edges - 1;
        }
        const int mode = static_cast<int>(rng() % 4);
        const int32_t r = psacdc00(ctx.get(), 1 + static_cast<int32_t>(rng() % 2),
                                   static_cast<int32_t>(rng() % 3), mode, 0);
        if (mode == 3) {
            EXPECT_EQ(r, -1);
        }
        EXPECT_LE(ctx->postal.states.count, kPostalMaxBars);
    }
    RecordProperty("decoded", decoded);
}

} // namespace

namespace {

// States left by an earlier candidate are never decoded again, and a line
// of more bars than a state string holds is refused.
TEST(PostalFuzz, StaleStatesAndLongLines) {
    auto ctx = postalContext();
    putStates(ctx.get(), zintPostalStates("RM4SCC", "SN34RD1A"));
    ctx->postal.statesValid = 1;
    ctx->postal.statesTwoState = 0;
    ASSERT_EQ(psacdc00(ctx.get(), 2, 0, 3, 0), 0); // this read's states
    const UnitVector dir{1024, 0};
    ctx->postal.track.count = 0;
    EXPECT_EQ(psacsc00(ctx.get(), &dir), -1);
    EXPECT_EQ(psacdc00(ctx.get(), 2, 0, 3, 0), -1);
    EXPECT_EQ(psacdc00(ctx.get(), 2, 0, 0, 1), -1);

    ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
    for (int e = 0; e < 2 * kPostalMaxBars + 20; ++e)
        sl.edges[e] = 30 * e;
    sl.count = 2 * kPostalMaxBars + 19;
    ctx->toolbox.slots[1].count = -1;
    ctx->toolbox.slots[2].count = -1;
    ctx->linear.barModuleEstimate = 20;
    EXPECT_EQ(psacdc00(ctx.get(), 2, 0, 2, 0), -1);
    EXPECT_EQ(ctx->postal.statesValid, 0);
}

} // namespace
