// The direct-part-mark schedules and the retry passes with a recording
// search pass and a fake clock: the deadlines cut from the budget, the work
// images and flags of each pass, the images the schedules refuse, the
// reduced-resolution retry's stages, the projection-profile test and the
// work-image switch.
#include <cstring>
#include <vector>

#include "frame/resample.h"
#include "search_support.h"

namespace {

class DpmTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        recorder().realPass = false;
        recorder().realRetries = true;
    }
    void blank(int32_t w, int32_t h, uint8_t level = 200) {
        image.assign(static_cast<size_t>(w) * h, level);
        ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image.data())),
                  0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, w), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, h), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, w), 0);
    }
    const std::vector<PassCall> &passes() const { return recorder().passes; }
    // Deadlines of the passes, counted from the decode start (1000).
    std::vector<uint32_t> deadlines() const {
        std::vector<uint32_t> d;
        for (const PassCall &p : passes())
            d.push_back(p.deadline - 1000);
        return d;
    }
    std::vector<uint32_t> flags() const {
        std::vector<uint32_t> f;
        for (const PassCall &p : passes())
            f.push_back(p.workFlags);
        return f;
    }
    std::vector<uint8_t> image;
};

TEST_F(DpmTest, DotPeenDeadlinesCutFromTheGiveUpTime) {
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 1700), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMdotPeenDL, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(deadlines(), (std::vector<uint32_t>{600, 1000, 1200, 1700}));
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0x81, 0xc0, 0xc0, 0x80}));
    ASSERT_EQ(passes().size(), 4u);
    EXPECT_EQ(passes()[0].width, 320); // half of the window
    EXPECT_EQ(passes()[1].width, 160); // a quarter
    EXPECT_EQ(passes()[3].width, 640); // full resolution
    EXPECT_EQ(recorder().count("lctddf01"), 0);
    // The polarity and the limit word come back after the schedule.
    EXPECT_EQ(ctx->settings.polarities[0], 0);
    EXPECT_EQ(ctx->active.activeTimeLimits, 1700u);

    // A square seen on a quarter-size pass: the half-size step runs between
    // passes 3 and 4 with its own deadline, on the half image.
    recorder().passes.clear();
    recorder().afterPass = [](DecoderContext *c) {
        if (c->toolbox.workImageFlags & 0x40)
            c->dm.halfSizeStore.flag = 1;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    const LocatorCall *step = recorder().first("lctddf01");
    ASSERT_NE(step, nullptr);
    EXPECT_EQ(static_cast<uint32_t>(step->args[0]) - 1000, 1300u);
    EXPECT_EQ(step->args[1], 0x81);
    EXPECT_EQ(step->args[2], 320);
    EXPECT_EQ(ctx->dm.halfSizeStore.flag, 0);
    EXPECT_EQ(deadlines(), (std::vector<uint32_t>{600, 1000, 1200, 1700}));
}

TEST_F(DpmTest, InkJetDeadlinesFromTheTimeoutFactor) {
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 3000), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setTimeoutFactor, 100), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMbasicInkjet, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(deadlines(), (std::vector<uint32_t>{400, 700, 1000, 1500}));
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0x81, 0x81, 0x80, 0}));
    EXPECT_EQ(passes().back().pixels, image.data());
}

// A budget above 65,535 ms saturates in the low half of the limit word and
// never turns into a locate time in the high half.
TEST_F(DpmTest, LongPassLimitsSaturate) {
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 3000), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setTimeoutFactor, 5000), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMbasicInkjet, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    std::vector<uint32_t> limits;
    for (const PassCall &p : passes())
        limits.push_back(p.timeLimits);
    EXPECT_EQ(limits, (std::vector<uint32_t>{20000, 35000, 50000, 65535}));
    EXPECT_EQ(deadlines().back(), 65535u);
}

TEST_F(DpmTest, GiveUpTimeZeroRunsEveryPassWithoutDeadline) {
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 0), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMdotPeenDL, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(passes().size(), 4u);
    for (const PassCall &p : passes())
        EXPECT_EQ(p.timeLimits, 0u);
}

TEST_F(DpmTest, WideImagesAreSearchedAtHalfSizeAndOversizedOnesNot) {
    // 1,281 x 900: the schedule sees the driver's 640 x 450 copy.
    blank(1281, 900);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMdotPeenDL, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 4u);
    EXPECT_EQ(passes()[0].width, 320);
    EXPECT_EQ(passes()[0].height, 225);
    EXPECT_EQ(passes()[3].width, 640);
    EXPECT_EQ(passes()[3].height, 450);
    for (const PassCall &p : passes())
        EXPECT_NE(p.workFlags & 0x1000u, 0u);
    // 1,280 x 961 holds more pixels than the work buffer: no schedule.
    recorder().calls.clear();
    recorder().passes.clear();
    blank(1280, 961);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(recorder().count("percdp00"), 0);
    for (const PassCall &p : passes())
        EXPECT_EQ(p.workFlags & 0x1000u, 0u);
}

TEST_F(DpmTest, HandheldSearchesTheCentreWindowFirst) {
    blank(1280, 960);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMbasicHandheld, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_dpmCentreWindow, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 1200), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 3u);
    const RegionOfInterest w = passes()[0].window;
    EXPECT_EQ(w.left, 32);
    EXPECT_EQ(w.top, 128);
    EXPECT_EQ(w.width, 1216);
    EXPECT_EQ(w.height, 704);
    // Locate within 4/12 and decode until 7/12 of the budget.
    EXPECT_EQ(passes()[0].timeLimits, (400u << 16) | 700u);
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0x81, 0x80}));
}

// The other schedules: their passes, work images and flags.
TEST_F(DpmTest, EveryScheduleRunsItsPasses) {
    struct Case {
        int property;
        std::vector<uint32_t> flags;
        std::vector<int32_t> widths;
    };
    const Case cases[] = {
        {decoderParam_DPMdotPeenLD, {0x81, 0x81, 0x81, 0x81}, {320, 320, 320, 320}},
        {decoderParam_DPMlaserChem, {0x80, 0x81, 0}, {640, 320, 640}},
        {decoderParam_DPMsmallMirrored,
         {0xc0, 0xc0, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81, 0x81},
         {160, 160, 320, 320, 320, 320, 320, 320, 320, 320}},
        {decoderParam_searchOption29, {0x81}, {280}},
        {decoderParam_DPMbasicDots, {0}, {640}},
        {decoderParam_DPMbasicEtch, {0}, {640}},
    };
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 1400), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setTimeoutFactor, 10), 0);
    for (const Case &c : cases) {
        SCOPED_TRACE(c.property);
        recorder().passes.clear();
        ASSERT_EQ(KXD_SetInt(1, c.property, 1), 0);
        EXPECT_EQ(KXD_Decode(1), 0);
        EXPECT_EQ(flags(), c.flags);
        std::vector<int32_t> widths;
        for (const PassCall &p : passes())
            widths.push_back(p.width);
        EXPECT_EQ(widths, c.widths);
        ASSERT_EQ(KXD_SetInt(1, c.property, 0), 0);
        // The schedule's own pass bit is gone after the decode.
        EXPECT_EQ(ctx->settings.searchOptions & 0x4u, 0u);
    }
}

TEST_F(DpmTest, FilterModeThreeRunsOnlyTheFirstDotPeenPass) {
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_DPMdotPeenDL, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_preprocessFilter, 3), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    // Two enhancement rounds of the driver, one pass each.
    EXPECT_EQ(recorder().count("percdp00"), 2);
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0x81, 0x81}));
}

// The reduced-resolution retry: a sharpened full copy, its half, then a
// decimated stage (odd budget) or an up-sampled one (even budget); a
// negative third budget ends after the first two.
TEST_F(DpmTest, ReducedRetryStages) {
    blank(640, 480);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_reducedRetry, 1), 0);
    struct Case {
        int32_t b2;
        std::vector<uint32_t> flags;
    } cases[] = {
        {3, {0, 0x20, 0x1, 0x1, 0x1}},
        {0, {0, 0x20, 0x1, 0x8, 0x8}},
        {-1, {0, 0x20, 0x1}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.b2);
        recorder().passes.clear();
        ASSERT_EQ(KXD_SetInt(1, decoderParam_indexedSlot, 2), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_indexedValue, c.b2), 0);
        EXPECT_EQ(KXD_Decode(1), 0);
        EXPECT_EQ(flags(), c.flags);
        if (c.b2 == 0) {
            EXPECT_EQ(passes()[3].width, 1280);
        }
        EXPECT_EQ(ctx->settings.image.pixels, image.data());
    }
    // Too large to double: the up-sampling stage does not run.
    recorder().passes.clear();
    blank(640, 481);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_indexedValue, 0), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(flags(), (std::vector<uint32_t>{0, 0x20, 0x1}));
}

TEST_F(DpmTest, ProjectionTestRanges) {
    std::vector<int32_t> scratch(6200);
    std::vector<uint8_t> img(static_cast<size_t>(5001) * 480, 128);
    EXPECT_EQ(uiiyem00(img.data(), 319, 480, 319, scratch.data()), -1);
    EXPECT_EQ(uiiyem00(img.data(), 5001, 480, 5001, scratch.data()), -1);
    EXPECT_EQ(uiiyem00(img.data(), 320, 320, 320, scratch.data()), 0);
    EXPECT_EQ(uiiyem00(img.data(), 320, 320, 319, scratch.data()), -1);
    // Large modules of 12 pixels in a checkerboard give a typical width.
    for (int y = 0; y < 320; ++y)
        for (int x = 0; x < 320; ++x)
            img[static_cast<size_t>(y) * 320 + x] = ((x / 12 + y / 12) & 1) ? 40 : 210;
    const int32_t w = uiiyem00(img.data(), 320, 320, 320, scratch.data());
    EXPECT_GE(w, 10);
    EXPECT_LE(w, 14);
}

// A second switch to the work image keeps the image saved by the first, so
// that switching back brings the caller's image, not a work image.
TEST_F(DpmTest, SecondSwitchKeepsTheCallersImage) {
    blank(64, 48);
    describe(image.data(), 64, 48);
    ctx->toolbox.workWidth = 32;
    ctx->toolbox.workHeight = 24;
    percmd00(ctx);
    EXPECT_EQ(ctx->settings.image.pixels, ctx->toolbox.workPixels);
    ctx->settings.image.pixels = ctx->toolbox.workPixels + 32 * 24; // a second work image
    percmd00(ctx);
    percrd00(ctx);
    EXPECT_EQ(ctx->settings.image.pixels, image.data());
    EXPECT_EQ(ctx->settings.image.width, 64);
    EXPECT_EQ(ctx->settings.image.height, 48);
    // Nothing saved: nothing changes.
    percrd00(ctx);
    EXPECT_EQ(ctx->settings.image.pixels, image.data());
}

} // namespace
