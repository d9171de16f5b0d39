// Decode entry and operation modes.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include "frame_support.h"

namespace {

// Fixture that puts recording services in place of the library's own and describes a 100 x 100
// image of grey 128. A test scripts the search by assigning serviceLog().driver, calls KXD_Decode
// or KXD_Operate, then checks the return code, the context and the recorded calls.
class DecodeTest : public ShellTest {
  protected:
    void SetUp() override {
        ShellTest::SetUp();
        installRecordingServices();
        image.assign(100 * 100, 128);
        describeImage(image.data(), 100, 100, 100);
    }
    // Matches whole strings, so a call logged with its argument, such as "cgacpg00(6)", has to be
    // given with it.
    int count(const std::string &call) {
        const auto &c = serviceLog().calls;
        return static_cast<int>(std::count(c.begin(), c.end(), call));
    }
    std::vector<uint8_t> image;
};

} // namespace

TEST_F(DecodeTest, NoSymbologyEnabledReturns905WithoutSearching) {
    // Leftovers of an earlier decode. The reads below expect 0 for all four, so the 905 exit has
    // to clear the result although no search ran.
    ctx->result.dataLength = 5;
    ctx->result.symbology = SYM_CODE128;
    ctx->result.decodeTime = 9;
    ctx->result.symbolTime = 9;
    ASSERT_EQ(KXD_SetInt(1, decoderParam_enableAll, 0), 0);
    EXPECT_EQ(KXD_Decode(1), 905);
    EXPECT_EQ(count("driver"), 0);
    EXPECT_EQ(getInt(decoderParam_resultLength), 0);
    EXPECT_EQ(getInt(decoderParam_resultSymbology), 0);
    EXPECT_EQ(getInt(decoderParam_resultDecTime), 0);
    EXPECT_EQ(getInt(decoderParam_resultSymbolTime), 0);
    EXPECT_EQ(KXD_Operate(1), 905) << "mode 0 is a plain decode";
    // One bit of the second word is enough.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_CO11enable, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(count("driver"), 1);
}

TEST_F(DecodeTest, ActiveSettingsAreFrozenAtTheStart) {
    ASSERT_EQ(KXD_SetInt(1, decoderParam_quickMode, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 300), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_resultFormatMode, 0x300), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_verifyStandard, 2), 0);
    // The copies are taken inside the search, the moment at which the frozen settings matter.
    ActiveSettings seen{};
    uint32_t seenFormat = 0;
    serviceLog().driver = [&](DecoderContext *c) {
        seen = c->active;
        seenFormat = c->settings.activeResultFormatMode;
        // A setting changed during the decode does not reach it.
        KXD_SetInt(1, decoderParam_quickMode, 0);
        EXPECT_NE(c->active.activeSearchOptions & SEARCH_QUICK_MODE, 0u);
        return 0;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(seen.activeSymbologyMask, 0x00FFFC2Eu);
    EXPECT_EQ(seen.activeSearchOptions, 0x41u | SEARCH_QUICK_MODE);
    // The give-up time sits in the low 16 bits and the locate time in the high 16. With no locate
    // time set, the whole word is just 300.
    EXPECT_EQ(seen.activeTimeLimits, 300u);
    EXPECT_EQ(seenFormat, 0x300u);
    EXPECT_EQ(ctx->settings.activeVerifyStandard, 2);
}

TEST_F(DecodeTest, CallerImageComesBackOnEveryExit) {
    uint8_t other[16];
    // Success, the stop code 999 and two other codes. Each has to reach the caller unchanged, and
    // the image description has to be restored whichever one it is.
    for (int32_t rc : {0, 999, 913, -5}) {
        serviceLog().driver = [&](DecoderContext *c) {
            c->settings.image.pixels = other;
            c->settings.image.width = 7;
            c->settings.image.height = 8;
            c->settings.image.lineDelta = 9;
            // 640 is a value a two-field decode really uses for its right half, so a leftover
            // offset would shift later coordinates.
            c->settings.image.xOffset = 640;
            return rc;
        };
        EXPECT_EQ(KXD_Decode(1), rc);
        EXPECT_EQ(ctx->settings.image.pixels, image.data()) << rc;
        EXPECT_EQ(getInt(decoderParam_imageWidth), 100) << rc;
        EXPECT_EQ(getInt(decoderParam_imageHeight), 100) << rc;
        EXPECT_EQ(getInt(decoderParam_imageLineDelta), 100) << rc;
        EXPECT_EQ(ctx->settings.image.xOffset, 0) << rc;
    }
}

// The grey crop of a colour image is reported apart (search_colourCrop);
// the caller's own description comes back unchanged.
TEST_F(DecodeTest, CroppedColourImageLeavesTheCallersSize) {
    std::vector<uint8_t> grey(1608 * 1536);
    ASSERT_EQ(KXD_Set(1, decoderParam_greyBuffer, reinterpret_cast<intptr_t>(grey.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_colourFormat, 3), 0);
    describeImage(image.data(), 2592, 1936, 2592);
    serviceLog().driver = [&](DecoderContext *c) {
        // Imitates a search that replaces the image size with that of the grey crop, 1608 x 1536,
        // the size the grey buffer was made for.
        c->settings.image.width = 1608;
        c->settings.image.height = 1536;
        return 0;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(getInt(decoderParam_imageWidth), 2592);
    EXPECT_EQ(getInt(decoderParam_imageHeight), 1936);
    EXPECT_EQ(getInt(decoderParam_imageLineDelta), 2592);
}

TEST_F(DecodeTest, TimeBaseAndPerDecodeReset) {
    // The clock has to move by itself between the call at 5000 and the decode start, or the start
    // delay checked at the end could not exceed 0.
    fakeclock_setAutoAdvance(1);
    fakeclock_set(5000);
    // Each planted value differs from the one the driver expects to see, for example quality 5
    // against 100 and status 100 against 0, so a field that was not reset shows up.
    ctx->settings.stopFlag = 1;
    ctx->result.passTimes[2] = 77;
    ctx->result.resultFlags = 3;
    ctx->result.status = 100;
    ctx->result.quality = 5;
    ctx->time.timeOffsetMs = 40;
    TimeBudget seen{};
    // Neither 0 nor 1, so the later check for 0 also proves that the search ran.
    uint8_t stopSeen = 9;
    serviceLog().driver = [&](DecoderContext *c) {
        seen = c->time;
        stopSeen = c->settings.stopFlag;
        EXPECT_EQ(c->result.status, 0);
        EXPECT_EQ(c->result.quality, 100);
        EXPECT_EQ(c->result.auxWord1, -1);
        EXPECT_EQ(c->result.passTimes[2], 0);
        EXPECT_EQ(c->result.resultFlags, 0);
        return 0;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(stopSeen, 0);
    EXPECT_EQ(seen.timeOffsetMs, 0u);
    // The first progress call falls due one millisecond into the decode, not at its start.
    EXPECT_EQ(seen.progressDueMs, seen.decodeStartMs + 1);
    EXPECT_EQ(seen.resultStartMs, seen.decodeStartMs);
    EXPECT_EQ(getInt(decoderParam_resultStartDelay),
              static_cast<int32_t>(seen.decodeStartMs - 5000));
    EXPECT_GT(getInt(decoderParam_resultStartDelay), 0);
}

TEST_F(DecodeTest, TwoFieldImageSearchesTheRightHalfFirst) {
    // 1280 pixels across give two fields of 640, so the right half begins 640 bytes into the first
    // row.
    std::vector<uint8_t> wide(1280 * 4, 0);
    describeImage(wide.data(), 1280, 4, 1280);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_twoFieldImage, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 400), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setLocateTime, 200), 0);
    struct Pass {
        ptrdiff_t offset;
        int32_t width, xOffset;
        uint32_t limits;
    };
    std::vector<Pass> passes;
    int32_t statusOfFirst = 0;
    serviceLog().driver = [&](DecoderContext *c) {
        // The pixel pointer is logged as a distance from the buffer start: 640 means the right
        // half, 0 the left.
        passes.push_back({c->settings.image.pixels - wide.data(), c->settings.image.width,
                          c->settings.image.xOffset, c->active.activeTimeLimits});
        // Just the first pass leaves a status and a decode time. The status decides whether a
        // second pass runs, and the 50 ms go into that pass's limits.
        if (passes.size() == 1) {
            c->result.status = statusOfFirst;
            c->result.decodeTime = 50;
        }
        // The pass number serves as return code, so the decode's result tells which pass was the
        // last: 2 when both halves were searched, 1 when the right half was enough.
        return static_cast<int32_t>(passes.size());
    };
    EXPECT_EQ(KXD_Decode(1), 2);
    ASSERT_EQ(passes.size(), 2u);
    EXPECT_EQ(passes[0].offset, 640);
    EXPECT_EQ(passes[0].width, 640);
    EXPECT_EQ(passes[0].xOffset, 640);
    EXPECT_EQ(passes[1].offset, 0);
    EXPECT_EQ(passes[1].width, 640);
    EXPECT_EQ(passes[1].xOffset, 0);
    // The second half gets the time so far plus a quarter of each limit.
    EXPECT_EQ(passes[1].limits, 50u + ((400u + 2) >> 2) + (((200u + 2) >> 2) << 16));
    EXPECT_EQ(getInt(decoderParam_imageWidth), 1280);

    // A decoded symbol in the right half ends the decode.
    passes.clear();
    statusOfFirst = 100;
    EXPECT_EQ(KXD_Decode(1), 1);
    EXPECT_EQ(passes.size(), 1u);
    // In quick mode any status ends it.
    passes.clear();
    // Status 1 is not a decoded symbol, so the normal decode goes on to the left half and returns
    // 2. The same status in quick mode stops after the right half and returns 1.
    statusOfFirst = 1;
    EXPECT_EQ(KXD_Decode(1), 2);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_quickMode, 1), 0);
    passes.clear();
    EXPECT_EQ(KXD_Decode(1), 1);
}

TEST_F(DecodeTest, WindowBinarisationStaysInsideTheWindow) {
    // A 60 x 40 image with a guard band: line delta 64, bars of 20 and 200.
    const int32_t w = 60, h = 40, delta = 64;
    // Columns 60 to 63 of each row and the 64 bytes after the last row are the guard; they hold 77
    // and must keep it.
    std::vector<uint8_t> pixels(delta * h + 64, 77);
    // The bars are four pixels wide: x 0 to 3 hold 20, x 4 to 7 hold 200, and so on.
    for (int32_t y = 0; y < h; y++)
        for (int32_t x = 0; x < w; x++)
            pixels[y * delta + x] = ((x / 4) % 2) ? 200 : 20;
    pixels[5 * delta + 10] = 87; // at the threshold: dark
    pixels[5 * delta + 11] = 88; // just above it: bright
    const std::vector<uint8_t> before = pixels;
    describeImage(pixels.data(), w, h, delta);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_binariseWindow, 1), 0);
    // Set so that the check for an active format of 0 means something: binarising the window has
    // to switch formatting off for the decode.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_resultFormatMode, 0x300), 0);

    struct Window {
        int32_t left, top, width, height;
        int32_t x0, y0, x1, y1; // expected area written, end exclusive
    };
    // The window is cut to the image, and a zero size reaches to the image's edge. For {-5, 2, 20,
    // 0} the columns run from -5 to 15 and are cut to 0..15, while the rows run from 2 to 40. The
    // last three windows miss the 60 x 40 image altogether, so nothing may be written: {-30, -30,
    // 20, 20} already ends at -10.
    const Window windows[] = {
        {8, 4, 20, 10, 8, 4, 28, 14},       {0, 0, 0, 0, 0, 0, w, h},
        {-5, -3, 100, 100, 0, 0, w, h},     {-5, 2, 20, 0, 0, 2, 15, h},
        {50, 30, 1000, 1000, 50, 30, w, h}, {70, 0, 10, 10, 0, 0, 0, 0},
        {0, 45, 10, 10, 0, 0, 0, 0},        {-30, -30, 20, 20, 0, 0, 0, 0},
    };
    uint32_t activeSearch = 0, activeFormat = 99;
    serviceLog().driver = [&](DecoderContext *c) {
        activeSearch = c->active.activeSearchOptions;
        activeFormat = c->settings.activeResultFormatMode;
        return 0;
    };
    for (const Window &win : windows) {
        SCOPED_TRACE(testing::Message()
                     << win.left << "," << win.top << "," << win.width << "," << win.height);
        // Starts from unbinarised pixels again. The image description holds a pointer into this
        // vector, so the test relies on an assignment of equal size reusing the storage.
        pixels = before;
        ASSERT_EQ(KXD_SetInt(1, decoderParam_roiLeft, win.left), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_roiTop, win.top), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_roiWidth, win.width), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_roiHeight, win.height), 0);
        EXPECT_EQ(KXD_Decode(1), 0);
        // Without binarising, the search options are 0x41, as the frozen-settings test shows; here
        // just bit 0 may be left.
        EXPECT_EQ(activeSearch, 1u);
        EXPECT_EQ(activeFormat, 0u);
        // Walks the whole buffer, guard bytes included. The last 64 bytes come out as row 40,
        // which is below the image and therefore outside.
        for (size_t i = 0; i < pixels.size(); i++) {
            const int32_t x = static_cast<int32_t>(i % delta);
            const int32_t y = static_cast<int32_t>(i / delta);
            const bool inside = x >= win.x0 && x < win.x1 && y >= win.y0 && y < win.y1 && y < h;
            if (inside)
                ASSERT_TRUE(pixels[i] == 1 || pixels[i] == 255) << x << "," << y;
            else
                ASSERT_EQ(pixels[i], before[i]) << "changed outside at " << x << "," << y;
        }
    }
    // Dark level 20, bright 200: threshold (5 * 20 + 3 * 200) / 8 = 87.
    pixels = before;
    // All zero selects the whole image again, which brings the two probe pixels in row 5 into the
    // window.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_roiLeft, 0), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_roiTop, 0), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_roiWidth, 0), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_roiHeight, 0), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    // The threshold itself counts as dark, so 87 becomes 1 and 88 becomes 255. Dark pixels are
    // written as 1, not 0.
    EXPECT_EQ(pixels[5 * delta + 10], 1);
    EXPECT_EQ(pixels[5 * delta + 11], 255);
    EXPECT_EQ(pixels[0], 1);
    EXPECT_EQ(pixels[4], 255);
}

TEST_F(DecodeTest, BinarisationOfAFlatWindow) {
    // One grey level: the dark walk stops at once; the bright walk too.
    std::fill(image.begin(), image.end(), 90);
    // The same formula as above applies: (5 * 90 + 270) / 8 = 90, and a pixel equal to the
    // threshold is dark.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_binariseWindow, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    // D = 90, B3 = 270: T = 90, so every pixel (90) is dark.
    EXPECT_TRUE(std::all_of(image.begin(), image.end(), [](uint8_t p) { return p == 1; }));
}

// One operation: the mode and capture mode to set, the expected return code, and the service calls
// expected in exactly this order.
struct ModeCase {
    int mode;
    int captureMode;
    int32_t rc;
    std::vector<std::string> calls;
};

TEST_F(DecodeTest, OperateDispatchesEachMode) {
    serviceLog().agcScale = 150;
    // In modes 22 and 25 the capture mode decides whether cgacpg00(6) runs before the search. Mode
    // 23 calls it too, but last, after the search and the motion step.
    const std::vector<ModeCase> cases = {
        {0, 1, 0, {"driver"}},        {1, 1, 0, {"cgacpg00(6)"}},
        {2, 1, 0, {"runMotionStep"}}, {3, 1, 0, {"ptenrd00(8)"}},
        {21, 1, 0, {"driver"}},       {22, 1, 0, {"cgacpg00(6)", "driver"}},
        {22, 0, 0, {"driver"}},       {23, 1, 0, {"driver", "runMotionStep", "cgacpg00(6)"}},
        {24, 1, 0, {"driver"}},       {25, 1, 0, {"cgacpg00(6)", "driver"}},
        {25, 0, 0, {"driver"}},       {27, 1, 0, {"driver", "runMotionStep"}},
    };
    for (const ModeCase &c : cases) {
        SCOPED_TRACE(testing::Message() << "mode " << c.mode << " capture " << c.captureMode);
        serviceLog().calls.clear();
        // The mode is set anew in each round because modes 23 and 27 put it back to 0 when they
        // finish.
        ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, c.mode), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_captureMode, c.captureMode), 0);
        EXPECT_EQ(KXD_Operate(1), c.rc);
        EXPECT_EQ(serviceLog().calls, c.calls);
    }
    // Numbers without an operation, including the gaps between 3 and 21 and the one at 26. They
    // return 903, yet the old status and operation result are cleared and the call is still
    // counted.
    for (int mode : {-1, 4, 5, 10, 19, 20, 26, 28, 100}) {
        ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, mode), 0);
        ctx->result.status = 5;
        ctx->result.operationResult = 5;
        const int32_t calls = operateCounters.callCount;
        EXPECT_EQ(KXD_Operate(1), 903) << mode;
        EXPECT_EQ(ctx->result.status, 0);
        EXPECT_EQ(ctx->result.operationResult, 0);
        EXPECT_EQ(operateCounters.callCount, calls + 1);
    }
}

TEST_F(DecodeTest, OperateAnalysisModes) {
    serviceLog().agcScale = 321;
    ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 1), 0);
    EXPECT_EQ(KXD_Operate(1), 0);
    // Mode 1 hands back the raw scale, unlike mode 23, which turns it into a verdict of -1, 0 or
    // 1.
    EXPECT_EQ(getInt(decoderParam_resultOperation), 321);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 3), 0);
    // Scenes 30 to 39 give status 20. 29 and 40 lie just outside the range at either end and give
    // 0.
    for (auto [scene, status] :
         {std::pair{30, 20}, {35, 20}, {39, 20}, {29, 0}, {40, 0}, {60, 0}}) {
        serviceLog().scene = scene;
        EXPECT_EQ(KXD_Operate(1), 0);
        EXPECT_EQ(getInt(decoderParam_resultStatus), status) << scene;
    }
}

TEST_F(DecodeTest, QuickModesResetTheModeAndGiveAnAgcVerdict) {
    uint32_t search = 0;
    // 100 is the neutral scale: below it the verdict is -1, at it 0, above it 1.
    for (auto [scale, verdict] : {std::pair{50, -1}, {100, 0}, {150, 1}}) {
        serviceLog().agcScale = scale;
        ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 23), 0);
        serviceLog().driver = [&](DecoderContext *c) {
            search = c->active.activeSearchOptions;
            return 0;
        };
        EXPECT_EQ(KXD_Operate(1), 0);
        EXPECT_NE(search & SEARCH_QUICK_MODE, 0u) << "decoded in quick mode";
        // Quick mode was on in the search's active options, but must not be left behind in the
        // caller's settings.
        EXPECT_EQ(ctx->settings.searchOptions & SEARCH_QUICK_MODE, 0u);
        EXPECT_EQ(getInt(decoderParam_resultOperation), verdict);
        EXPECT_EQ(getInt(decoderParam_operationMode), 0);
    }
    // The next call is a plain decode.
    serviceLog().calls.clear();
    EXPECT_EQ(KXD_Operate(1), 0);
    EXPECT_EQ(serviceLog().calls, std::vector<std::string>{"driver"});

    // A decoded frame skips the motion step; mode 27 gives no verdict.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 27), 0);
    serviceLog().calls.clear();
    serviceLog().driver = [](DecoderContext *c) {
        c->result.status = 100;
        return 0;
    };
    EXPECT_EQ(KXD_Operate(1), 0);
    EXPECT_EQ(serviceLog().calls, std::vector<std::string>{"driver"});
    EXPECT_EQ(getInt(decoderParam_operationMode), 0);
    // The caller's own quick-mode setting survives.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_quickMode, 1), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 27), 0);
    // Here the bit was set before the call, so the operation has to restore the earlier value;
    // clearing the bit would lose the caller's choice.
    EXPECT_EQ(KXD_Operate(1), 0);
    EXPECT_EQ(getInt(decoderParam_quickMode), 1);
}

TEST_F(DecodeTest, CellphoneModeRewritesStatusByFrameCount) {
    std::vector<int32_t> script; // status the search leaves per frame
    size_t frame = 0;
    serviceLog().driver = [&](DecoderContext *c) {
        c->result.status = frame < script.size() ? script[frame] : 0;
        frame++;
        return 0;
    };
    // Plays one sequence of frames through mode 21 and returns the status reported for each. Fresh
    // counters make every sequence start at its first frame. EXPECT is used because a gtest ASSERT
    // returns without a value, which a lambda returning a vector does not allow.
    auto run = [&](int captureMode, std::vector<int32_t> frames) {
        operateCounters = OperateCounters{};
        script = std::move(frames);
        frame = 0;
        EXPECT_EQ(KXD_SetInt(1, decoderParam_captureMode, captureMode), 0);
        EXPECT_EQ(KXD_SetInt(1, decoderParam_operationMode, 21), 0);
        std::vector<int32_t> statuses;
        for (size_t i = 0; i < script.size(); i++) {
            EXPECT_EQ(KXD_Operate(1), 0);
            statuses.push_back(getInt(decoderParam_resultStatus));
        }
        return statuses;
    };
    // Six misses in a row. Capture mode 0 reports 20, 20, 1, 20 and then 0 from the fifth on;
    // capture mode 1 swaps the roles of 1 and 20 in the first four.
    EXPECT_EQ(run(0, {0, 0, 0, 0, 0, 0}), (std::vector<int32_t>{20, 20, 1, 20, 0, 0}));
    EXPECT_EQ(run(1, {0, 0, 0, 0, 0}), (std::vector<int32_t>{1, 1, 20, 1, 0}));
    // After a decoded frame: misses keep their status, 1 becomes 0, the
    // third miss reports 0.
    EXPECT_EQ(run(0, {100, 5, 1, 5, 5}), (std::vector<int32_t>{100, 5, 0, 0, 0}));
    // Mode 2 clears the counters.
    operateCounters.callCount = 7;
    operateCounters.decodedFlag = 1;
    ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 2), 0);
    EXPECT_EQ(KXD_Operate(1), 0);
    EXPECT_EQ(operateCounters.callCount, 0);
    EXPECT_EQ(operateCounters.decodedFlag, 0);
}

TEST_F(DecodeTest, AlternatingImageModes) {
    int32_t status = 0;
    serviceLog().driver = [&](DecoderContext *c) {
        c->result.status = status;
        return 0;
    };
    struct Case {
        int captureMode;
        int32_t found, reported;
    };
    // With capture mode 0 a decoded frame (100) is reported as 20 and other results pass
    // unchanged. With capture mode 1 it is the reverse: 100 passes and the rest become 20.
    for (const Case &c : {Case{0, 100, 20}, Case{0, 5, 5}, Case{0, 0, 0}, Case{1, 100, 100},
                          Case{1, 5, 20}, Case{1, 0, 20}}) {
        status = c.found;
        ASSERT_EQ(KXD_SetInt(1, decoderParam_captureMode, c.captureMode), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_operationMode, 24), 0);
        EXPECT_EQ(KXD_Operate(1), 0);
        EXPECT_EQ(getInt(decoderParam_resultStatus), c.reported) << c.captureMode << " " << c.found;
    }
}

TEST_F(DecodeTest, AnalysisPropertiesRunTheirAnalysis) {
    const std::pair<int, std::string> reads[] = {
        {21, "cgadda00(0)"}, {22, "cgadda00(1)"}, {24, "ptenrd00(2)"}, {25, "ptenrd00(3)"},
        {26, "ptenrd00(4)"}, {27, "ptenrd00(5)"}, {28, "cgacpg00(6)"}, {29, "cgacpg00(7)"},
        {39, "ptenrd00(8)"}, {48, "cgaqcp00"}};
    for (const auto &[id, call] : reads) {
        serviceLog().calls.clear();
        // The value does not matter here. Reading the property is what runs the analysis, once per
        // read and without a search.
        getInt(id);
        EXPECT_EQ(serviceLog().calls, std::vector<std::string>{call}) << id;
    }
}
