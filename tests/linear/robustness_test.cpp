// Seeded random inputs for everything that reads outside data: profiles,
// element lists, vote lines and quadrilaterals. Nothing may read or write
// outside its buffers (the sanitizers watch) and results stay in range.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "linear_support.h"
#include "support/image_description.h"

namespace {

// Start slot that accepts two of three first widths. It draws both estimates from the list, in the
// range 1 to 50: a first width of 100 gives bar 1 and result 1.
int32_t anyStart(DecoderContext *, int32_t *bar, int32_t *space, const int32_t *,
                 const int32_t *widths, int32_t count) {
    if (count < 7)
        return 0;
    *bar = widths[0] % 50 + 1;
    *space = widths[1] % 50 + 1;
    return widths[0] % 3;
}

// Decode slot that reads its whole input and leaves made-up characters for the voting calls.
// Summing each width and edge lets a sanitizer catch a count larger than the list behind it.
int32_t anyDecode(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                  int32_t direction) {
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += widths[i] + edges[i];
    // A list of count widths has count + 1 edges, so the closing edge must be readable too.
    sum += edges[count];
    // At most 99 characters keep both directions inside indexes 0 to 99; backward reads fill from
    // 99 downwards.
    const int32_t n = count % 100;
    for (int32_t i = 0; i < n; ++i) {
        const int32_t at = direction == 1 ? i : 99 - i;
        ctx->linear.lineCharValues[slot][at] = static_cast<int32_t>((sum + i) % 7);
        // Qualities run 60, 73, 86, 99, 71 and so on, never above 100, so a line mixes poor
        // characters with good ones.
        ctx->linear.lineCharQualities[slot][at] = 60 + (i * 13) % 41;
    }
    ctx->linear.lineCharCount[slot] = n;
    // The character count is tallied here because the build step needs a tally as well as votes.
    cd1snc00(ctx, n);
    return (sum & 1) != 0 ? kLinearPartial : kLinearNothing;
}

// Accepts odd counts and refuses even ones, so both outcomes of a build are reached; the length is
// capped at 50.
int32_t anyGetData(DecoderContext *ctx, int32_t *, int32_t *, int32_t count) {
    ctx->result.dataLength = count > 50 ? 50 : count;
    return count % 2;
}

} // namespace

TEST(LinearRobustness, RandomProfiles) {
    auto ctx = makeLinearContext();
    // The fixed seed repeats the same sequence on each run, so a failing iteration can be
    // reproduced.
    std::mt19937 rng(20261214);
    std::vector<int32_t> p;
    for (int iter = 0; iter < 3000; ++iter) {
        // Lengths run from 0 to 2048, so the empty profile is covered.
        const int32_t n = static_cast<int32_t>(rng() % 2049);
        p.resize(static_cast<size_t>(n));
        const int32_t kind = static_cast<int32_t>(rng() % 3);
        for (int32_t i = 0; i < n; ++i) {
            // Three shapes: byte noise, dark and light runs whose divisor is redrawn for each
            // sample so that edges jitter, and values up to 2040, well beyond a byte.
            if (kind == 0)
                p[i] = static_cast<int32_t>(rng() % 256);
            else if (kind == 1)
                p[i] = ((i / (1 + static_cast<int32_t>(rng() % 5))) % 2) ? 30 : 220;
            else
                p[i] = static_cast<int32_t>(rng() % 2041);
        }
        setProfile(ctx.get(), p);
        LinearState &lin = ctx->linear;
        // These settings deliberately include useless values: module estimates from -5, locator
        // ids from -2 and a sampling step of 0. The context is kept across iterations, so each
        // call also meets what earlier ones left.
        lin.moduleEstimate = static_cast<int32_t>(rng() % 120) - 5;
        lin.farModuleEstimate = static_cast<int32_t>(rng() % 80);
        lin.locatorId = static_cast<int32_t>(rng() % 22) - 2;
        lin.samplingStep = static_cast<int32_t>(rng() % 3);
        lin.minProfileContrast = static_cast<int32_t>(rng() % 40);
        lin.charWidthEstimate = static_cast<int32_t>(rng() % 3000);
        lin.profile.first = static_cast<int32_t>(rng() % 20);
        const int32_t slot = static_cast<int32_t>(rng() % 3);
        ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
        s.thresholdWindow = static_cast<int32_t>(rng() % 2100) - 20;
        s.charPeriod = static_cast<int32_t>(rng() % 12);
        int32_t r = 0;
        switch (rng() % 5) {
        case 0:
            r = extractElements(ctx.get(), slot, lin.profile.samples, n,
                                static_cast<int32_t>(rng() % 3), static_cast<int32_t>(rng() % 2),
                                static_cast<int32_t>(rng() % 2));
            break;
        case 1:
            r = sml1sa01(ctx.get(), 0, 0, 0, 0, 2, static_cast<int32_t>(rng() % 10), slot, 1);
            break;
        case 2:
            r = sml1gge0(ctx.get(), 255, 0, slot, static_cast<int32_t>(rng() % 6));
            break;
        case 3:
            r = sml1pe01(ctx.get());
            break;
        default:
            r = sml1sa00(ctx.get(), 0, 0, 0, 0, static_cast<int32_t>(rng() % 5), 0, slot, 1);
            break;
        }
        ASSERT_GE(r, -3);
        ASSERT_LT(r, kSlotMaxEdges);
        // All three slots are checked, not just the chosen one, to catch a count that overflows
        // elsewhere.
        for (int k = 0; k < 3; ++k)
            ASSERT_LT(ctx->toolbox.slots[k].count, kSlotMaxEdges);
    }
}

TEST(LinearRobustness, RandomElementListsAndVotes) {
    auto ctx = makeLinearContext();
    TestTables tables;
    tables.install(ctx.get());
    // Toy rows replace the built-in ones so that random lists often get past the start search and
    // reach decoding and voting.
    for (int i = 0; i < kLinearSymbologies; ++i) {
        tables.start[i] = anyStart;
        tables.decode[i] = anyDecode;
        tables.getData[i] = anyGetData;
    }
    ctx->active.activeSymbologyMask = 0xFFFFFFFFu;
    ctx->active.activeSymbologyMaskEx = 0xFFFFFFFFu;
    std::mt19937 rng(7);
    for (int iter = 0; iter < 3000; ++iter) {
        LinearState &lin = ctx->linear;
        ctx->settings.securityLevel = static_cast<uint8_t>(rng() % 13);
        lin.profile.count = static_cast<int32_t>(rng() % 2049);
        const int32_t slotNo = static_cast<int32_t>(rng() % 2);
        ProbeEdgeSlot &s = ctx->toolbox.slots[slotNo];
        s.count = static_cast<int32_t>(rng() % 530) - 10;
        // One entry is held back because the closing edge takes one more place than the widths.
        if (s.count > kSlotMaxEdges - 1)
            s.count = kSlotMaxEdges - 1;
        s.edges[0] = static_cast<int32_t>(rng() % 100);
        // The whole slot is filled whatever the count, since the quality call below takes its own
        // element number. Widths of at least 1 keep the edges strictly rising.
        for (int k = 0; k < kSlotMaxEdges - 1; ++k) {
            s.widths[k] = static_cast<int32_t>(rng() % 200) + 1;
            s.edges[k + 1] = s.edges[k] + s.widths[k];
        }
        int32_t side = 0, start = 0, ends[2] = {0, 0};
        const int32_t r = cd1gsd00(ctx.get(), &side, &start, ends, slotNo);
        ASSERT_TRUE(r == -40 || r == -41 || r == -42) << r;
        // After -41 no end was found, so side, start and ends hold nothing to decode.
        if (r != -41) {
            // Clearing the votes only about half the time lets them pile up over several lists,
            // which fills the candidate records.
            if (rng() % 2 == 0)
                cd1iiv00(ctx.get());
            const int32_t d = cd1dcd01(ctx.get(), side, start, ends, slotNo);
            ASSERT_TRUE(d == 0 || d == kLinearNothing || d == kLinearPartial) << d;
            for (int k = 0; k < 3; ++k)
                cd1clv00(ctx.get(), k, static_cast<int32_t>(rng() % 3));
            // The locator id is redrawn after voting, so the build is often asked for a symbology
            // that did not lead the votes, or for -1.
            lin.locatorId = static_cast<int32_t>(rng() % 20) - 1;
            const int32_t v = cd1vtd00(
                ctx.get(), static_cast<int32_t>(rng() % 30), static_cast<int32_t>(rng() % 1000), 17,
                static_cast<int32_t>(rng() % 2), static_cast<int32_t>(rng() % 3));
            ASSERT_TRUE(v == 0 || v == 1);
        }
        // Quality and re-synchronisation on the same list.
        int32_t bar = static_cast<int32_t>(rng() % 60), space = static_cast<int32_t>(rng() % 60);
        const int32_t n = static_cast<int32_t>(rng() % 13);
        const int32_t q = cd1gcq00(s.edges, &bar, &space, n, static_cast<int32_t>(rng() % 20),
                                   static_cast<int32_t>(rng()), static_cast<int32_t>(rng() % 3), 85,
                                   static_cast<int32_t>(rng() % 18));
        ASSERT_GE(q, 0);
        ASSERT_LE(q, 100);
        // Without this floor a count of -1 would make the modulus below zero, which is a division
        // by zero.
        const int32_t count = s.count < 0 ? 0 : s.count;
        // The index may equal count, the closing edge; the call updates it in place and must leave
        // it within 0 to count.
        int32_t index = static_cast<int32_t>(rng() % (count + 1));
        const int32_t expected = static_cast<int32_t>(rng() % 60000);
        const int32_t g = cd1gcp00(&index, &expected, s.edges, count,
                                   static_cast<int32_t>(rng() % 10), 1 + rng() % 40);
        ASSERT_TRUE(g == 0 || g == -1 || g == -2);
        ASSERT_GE(index, 0);
        ASSERT_LE(index, count);
    }
}

TEST(LinearRobustness, RandomImagesAndQuadrilaterals) {
    auto ctx = makeLinearContext();
    TestTables tables;
    tables.install(ctx.get());
    for (int i = 0; i < kLinearSymbologies; ++i) {
        tables.start[i] = anyStart;
        tables.decode[i] = anyDecode;
        tables.getData[i] = anyGetData;
    }
    ctx->active.activeSymbologyMask = 0xFFFFFFFFu;
    ctx->active.activeSymbologyMaskEx = 0xFFFFFFFFu;
    std::mt19937 rng(99);
    for (int iter = 0; iter < 150; ++iter) {
        const int32_t w = 8 + static_cast<int32_t>(rng() % 120);
        const int32_t h = 8 + static_cast<int32_t>(rng() % 60);
        std::vector<uint8_t> img(static_cast<size_t>(w * h));
        const int32_t period = 2 + static_cast<int32_t>(rng() % 6);
        // Vertical stripes of 2 to 7 pixels with about a quarter of the pixels replaced by noise,
        // so lines find edges but seldom regular ones.
        for (int32_t y = 0; y < h; ++y)
            for (int32_t x = 0; x < w; ++x)
                img[static_cast<size_t>(y * w + x)] = static_cast<uint8_t>(
                    (rng() % 4 == 0) ? rng() % 256 : ((x / period) % 2 ? 30 : 220));
        describeImage(ctx.get(), img, w, h);
        LinearState &lin = ctx->linear;
        lin.locatorId = static_cast<int32_t>(rng() % 19);
        lin.moduleEstimate = static_cast<int32_t>(rng() % 80);
        lin.samplingStep = static_cast<int32_t>(rng() % 3);
        lin.minProfileContrast = 20;
        // Corners fall between -100 and 299 while the image is at most 127 by 67, so many
        // quadrilaterals lie partly or wholly outside it, or cross themselves.
        for (int k = 0; k < 4; ++k)
            for (int c = 0; c < 2; ++c)
                ctx->result.corners[k][c] = static_cast<int32_t>(rng() % 400) - 100;
        // Either driver may run on the same kind of input, and both must answer with 0 or -1 only.
        const int32_t r = (rng() % 2) ? cd1dcd00(ctx.get()) : cd1dcd02(ctx.get());
        ASSERT_TRUE(r == 0 || r == -1) << r;
    }
}
