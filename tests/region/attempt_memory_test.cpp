// The region path's memory of its readers' failed attempts in a pass: the
// key of an attempt, the ring that keeps the failures, and the region path
// sparing the MicroPDF417 probe and the Pharmacode reading of a bar line
// that failed before with the same estimates.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "frame/context.h"
#include "frame/settings.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "linear/region_memory.h"
#include "linear/search_api.h"
#include "support/context.h"
#include "support/decoder_harness.h"

namespace {

struct Keyed {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    std::vector<uint8_t> pixels = std::vector<uint8_t>(64 * 48, 200);
    int32_t P0[2] = {10, 4}, P1[2] = {10, 40};
    UnitVector a{0, 1024}, b{1024, 0};
    int32_t distance = 60;
    Keyed() {
        ImageDesc &im = ctx->settings.image;
        im.pixels = pixels.data();
        im.width = 64;
        im.height = 48;
        im.lineDelta = 64;
        LinearState &lin = ctx->linear;
        lin.moduleEstimate = lin.barModuleEstimate = lin.spaceModuleEstimate = 30;
        lin.samplingStep = 1;
        lin.polarity = 1;
        ctx->active.activeSymbologyMask = SYM_MICROPDF;
    }
    RegionAttemptKey key(int32_t reader = kRegionMemoryMicroPdf) const {
        return regionMemory_key(ctx.get(), reader, P0, P1, a, b, distance);
    }
};

TEST(RegionAttemptMemory, HoldsARecordedFailureWithTheWordsItLeft) {
    Keyed k;
    int32_t left[kRegionMemoryAfterWords] = {0, 0};
    EXPECT_FALSE(regionMemory_failed(k.ctx.get(), k.key(), left));
    const int32_t words[kRegionMemoryAfterWords] = {71, 180};
    regionMemory_recordFailure(k.ctx.get(), k.key(), words);
    ASSERT_TRUE(regionMemory_failed(k.ctx.get(), k.key(), left));
    EXPECT_EQ(left[0], 71);
    EXPECT_EQ(left[1], 180);
    // The other reader's attempt on the same line is its own.
    EXPECT_FALSE(regionMemory_failed(k.ctx.get(), k.key(kRegionMemoryPharmacode), left));
    regionMemory_reset(k.ctx.get());
    EXPECT_FALSE(regionMemory_failed(k.ctx.get(), k.key(), left));
}

// Every word an attempt reads makes another key: the line, the directions
// and distance handed over, the estimates, the samplers' words, the
// enables and the image.
TEST(RegionAttemptMemory, AnyWordTheAttemptReadsMakesAnotherKey) {
    std::vector<uint8_t> other(64 * 48, 200);
    const std::vector<std::pair<const char *, std::function<void(Keyed &)>>> changes = {
        {"line start", [](Keyed &k) { k.P0[1] += 1; }},
        {"line end", [](Keyed &k) { k.P1[0] += 1; }},
        {"first direction",
         [](Keyed &k) {
             k.a = UnitVector{1, 1024};
         }},
        {"second direction",
         [](Keyed &k) {
             k.b = UnitVector{1024, -1};
         }},
        {"distance", [](Keyed &k) { k.distance += 1; }},
        {"module", [](Keyed &k) { k.ctx->linear.moduleEstimate += 1; }},
        {"bar", [](Keyed &k) { k.ctx->linear.barModuleEstimate += 1; }},
        {"space", [](Keyed &k) { k.ctx->linear.spaceModuleEstimate += 1; }},
        {"far module", [](Keyed &k) { k.ctx->linear.farModuleEstimate = 40; }},
        {"sampling step", [](Keyed &k) { k.ctx->linear.samplingStep = 2; }},
        {"polarity", [](Keyed &k) { k.ctx->linear.polarity = -1; }},
        {"locator", [](Keyed &k) { k.ctx->linear.locatorId = 18; }},
        {"least contrast", [](Keyed &k) { k.ctx->linear.minProfileContrast = 12; }},
        {"symbologies", [](Keyed &k) { k.ctx->active.activeSymbologyMask |= SYM_CCA; }},
        {"symbologies ex", [](Keyed &k) { k.ctx->active.activeSymbologyMaskEx = SYMX_PHARMACODE; }},
        {"image", [&other](Keyed &k) { k.ctx->settings.image.pixels = other.data(); }},
        {"image height", [](Keyed &k) { k.ctx->settings.image.height = 40; }},
    };
    for (const auto &[what, change] : changes) {
        SCOPED_TRACE(what);
        Keyed k;
        const int32_t words[kRegionMemoryAfterWords] = {0, 0};
        regionMemory_recordFailure(k.ctx.get(), k.key(), words);
        change(k);
        int32_t left[kRegionMemoryAfterWords];
        EXPECT_FALSE(regionMemory_failed(k.ctx.get(), k.key(), left));
    }
}

TEST(RegionAttemptMemory, AFullMemoryKeepsWhatItHolds) {
    Keyed k;
    const int32_t words[kRegionMemoryAfterWords] = {0, 0};
    const int32_t start = k.P0[0];
    for (int32_t i = 0; i < kRegionMemoryCapacity + 3; ++i) {
        k.P0[0] = start + i;
        regionMemory_recordFailure(k.ctx.get(), k.key(), words);
    }
    EXPECT_EQ(k.ctx->linear.region.memory.count, kRegionMemoryCapacity);
    EXPECT_EQ(k.ctx->linear.region.memory.dropped, 3);
    int32_t left[kRegionMemoryAfterWords];
    for (const int32_t i : {0, kRegionMemoryCapacity - 1}) {
        k.P0[0] = start + i;
        EXPECT_TRUE(regionMemory_failed(k.ctx.get(), k.key(), left)) << i;
    }
    k.P0[0] = start + kRegionMemoryCapacity;
    EXPECT_FALSE(regionMemory_failed(k.ctx.get(), k.key(), left));
}

// A run of 40 even bars with every symbology enabled (no symbol: more bars
// than a Pharmacode holds, no row address pattern): the MicroPDF417 probe
// and the Pharmacode reading fail on its first bar and are recorded; the
// same bar line offered again in the pass gives the same answer and
// records nothing new, and after a new pass's reset it is probed again.
TEST(RegionAttemptMemory, ABarLineFailedBeforeIsNotProbedAgainInThePass) {
    TestDecoder dec({{decoderParam_enableAll, 1}, {decoderParam_PHCOenable, 1}});
    GreyImage img;
    img.width = 400;
    img.height = 120;
    img.pixels.assign(static_cast<size_t>(img.width * img.height), 210);
    for (int y = 20; y < 100; ++y)
        for (int k = 0; k < 40; ++k)
            for (int x = 60 + 7 * k; x < 63 + 7 * k; ++x)
                img.at(x, y) = 40;
    DecoderContext *ctx = dec.prepare(img);
    ASSERT_NE(ctx->active.activeSymbologyMask & SYM_MICROPDF, 0u);
    ASSERT_NE(ctx->active.activeSymbologyMaskEx & SYMX_PHARMACODE, 0u);
    auto offer = [&] {
        LinearState &lin = ctx->linear;
        lin.moduleEstimate = lin.barModuleEstimate = lin.spaceModuleEstimate = 30;
        lin.samplingStep = 1;
        lin.polarity = 1;
        lin.locatorId = 18;
        return lctbgt00(ctx, 61, 22, 61, 97, 75 * 75, 0);
    };
    regionMemory_reset(ctx);
    const int32_t first = offer();
    EXPECT_NE(first, 0);
    const int32_t recorded = ctx->linear.region.memory.count;
    EXPECT_GE(recorded, 1);
    EXPECT_EQ(offer(), first);
    EXPECT_EQ(ctx->linear.region.memory.count, recorded);
    regionMemory_reset(ctx);
    EXPECT_EQ(offer(), first);
    EXPECT_EQ(ctx->linear.region.memory.count, recorded);
}

} // namespace
