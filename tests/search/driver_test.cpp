// The decode driver: colour conversion, the pass strategies with their
// windows, work images and deadlines, restoration of the caller's image,
// the time limits of every pass and the stop code.
#include <cstring>
#include <initializer_list>
#include <string>
#include <vector>

#include "frame/driver.h"
#include "render.h"
#include "search_support.h"

namespace {

// Runs KXD_Decode on handle 1 and checks what the driver asked of each search pass. In the tests
// that leave realPass false, a recorder takes the place of the pass and logs its image, window,
// flags, origin and deadline. The tests that judge marks, time limits, restoration or a stop code
// turn the real pass on. State lies in three places: the caller's settings in ctx, the recorder's
// lists, and the pixel buffers owned by the test. The library sees those buffers through raw
// pointers, so they must outlive the decode, and the recorder's lists must be emptied before a
// second decode is judged.
class DriverTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        // Comes after the base SetUp, so that the recorder and ctx exist and this choice is not
        // overwritten by the base's own preparation.
        recorder().realPass = false;
    }
    // Assigning may move the vector's storage, so the pointer is handed over again together with
    // the size. A failed ASSERT in here leaves this helper alone and not the calling test.
    void blank(int32_t w, int32_t h, uint8_t level = 200) {
        image.assign(static_cast<size_t>(w) * h, level);
        ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image.data())),
                  0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, w), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, h), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, w), 0);
    }
    // A live view of the recorder's list and not a copy: clearing the list or running another
    // decode invalidates references to its elements.
    const std::vector<PassCall> &passes() const { return recorder().passes; }
    // The bytes the library reads. Tests also change them in place between decodes, which needs no
    // new pointer as long as the size stays the same.
    std::vector<uint8_t> image;
};

TEST_F(DriverTest, ColourFormatThreeIsCroppedToGreyAndReportedApart) {
    // The expected crop of 1608 x 1536 is centred across, (2592 - 1608) / 2 = 492, but ends at the
    // bottom row, 400 + 1536 = 1936.
    const int32_t w = 2592, h = 1936;
    std::vector<uint8_t> colour(static_cast<size_t>(w) * h * 4);
    // The step of 7 modulo 251 makes a misplaced crop show. One pixel to the right adds 28 to a
    // byte; one row down is 10368 bytes, 77 modulo 251, and adds 539 modulo 251 = 37.
    for (size_t i = 0; i < colour.size(); i++)
        colour[i] = static_cast<uint8_t>((i * 7) % 251);
    // Holds exactly the crop, 2469888 bytes, so a conversion of the whole frame would run past its
    // end.
    std::vector<uint8_t> grey(1608 * 1536);
    ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(colour.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, w), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, h), 0);
    // The line delta counts pixels, not bytes: it is 2592 although a row takes 10368 bytes.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, w), 0);
    ASSERT_EQ(KXD_Set(1, decoderParam_greyBuffer, reinterpret_cast<intptr_t>(grey.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_colourFormat, 3), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_GE(passes().size(), 1u);
    const PassCall &p = passes()[0];
    EXPECT_EQ(p.pixels, grey.data());
    EXPECT_EQ(p.width, 1608);
    EXPECT_EQ(p.height, 1536);
    EXPECT_EQ(p.lineDelta, 1608);
    // Grey from bytes 0, 1, 2 with weights 117, 601, 306.
    for (auto [gx, gy] : {std::pair{0, 0}, std::pair{1607, 1535}, std::pair{100, 7}}) {
        // Grey (1607, 1535) comes from colour pixel (2099, 1935), in the last row of the image, so
        // the samples take in both extreme corners of the crop.
        const uint8_t *px = &colour[((static_cast<size_t>(400 + gy) * w) + 492 + gx) * 4];
        // The weights add up to 1024, so the shift by 10 keeps the result within a byte. For grey
        // pixel (0, 0) the bytes are 213, 220 and 227: 226603 >> 10 = 221.
        EXPECT_EQ(grey[static_cast<size_t>(gy) * 1608 + gx],
                  (117 * px[0] + 601 * px[1] + 306 * px[2]) >> 10);
    }
    int32_t aim = 0;
    ASSERT_EQ(KXD_Get(1, decoderParam_aimingPoint, &aim), 0);
    // The aiming point packs x into the high 16 bits and y into the low 16. Here it becomes the
    // middle of the grey crop, 1608 / 2 and 1536 / 2, in the crop's own coordinates.
    EXPECT_EQ(aim, (804 << 16) | 768);
    // The caller's description is unchanged; the crop is reported apart.
    int32_t v = 0;
    ASSERT_EQ(KXD_Get(1, decoderParam_imageWidth, &v), 0);
    EXPECT_EQ(v, 2592);
    ASSERT_EQ(KXD_Get(1, decoderParam_imageHeight, &v), 0);
    EXPECT_EQ(v, 1936);
    EXPECT_EQ(ctx->settings.image.pixels, colour.data());
    const ColourCrop c = search_colourCrop(ctx);
    EXPECT_EQ(c.left, 492);
    EXPECT_EQ(c.top, 400);
    EXPECT_EQ(c.width, 1608);
    EXPECT_EQ(c.height, 1536);
    EXPECT_EQ(c.step, 1);
    EXPECT_EQ(c.greyWidth, 1608);
    // A second decode sees the same crop again, not a shrunken image.
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(passes()[0].width, 1608);
}

TEST_F(DriverTest, LargeColourImageIsSubsampledFromItsCrop) {
    // At step 2 the crop spans 1876 x 1896 source pixels for 938 x 948 grey ones. It is centred
    // across, (3264 - 1876) / 2 = 694, and reaches the bottom, 552 + 1896 = 2448.
    const int32_t w = 3264, h = 2448;
    std::vector<uint8_t> colour(static_cast<size_t>(w) * h * 4, 0);
    // Pixel (694 + 2 x, 552 + 2 y) becomes grey pixel (x, y).
    auto src = [&](int32_t x, int32_t y) {
        return &colour[(static_cast<size_t>(552 + 2 * y) * w + 694 + 2 * x) * 4];
    };
    // Grey pixel (5, 3) is colour pixel (704, 558). With byte 1 alone set, the results are 120200
    // >> 10 = 117 and 60100 >> 10 = 58. Every source pixel around it that is not set stays 0, so
    // averaging instead of picking one pixel would give less.
    src(5, 3)[1] = 200;
    src(6, 3)[1] = 100;
    // Filled with 9, so that the 0 expected at grey pixel (7, 3) proves that the conversion wrote
    // there.
    std::vector<uint8_t> grey(938 * 948, 9);
    ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(colour.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, w), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, h), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, w), 0);
    ASSERT_EQ(KXD_Set(1, decoderParam_greyBuffer, reinterpret_cast<intptr_t>(grey.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_colourFormat, 3), 0);
    // The middle of the full image, 3264 / 2 and 2448 / 2. A driver that moved the point to the
    // crop's middle would change this value.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_aimingPoint, (1632 << 16) | 1224), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(passes()[0].width, 938);
    EXPECT_EQ(passes()[0].height, 948);
    EXPECT_EQ(grey[3 * 938 + 5], (601 * 200) >> 10);
    EXPECT_EQ(grey[3 * 938 + 6], (601 * 100) >> 10);
    EXPECT_EQ(grey[3 * 938 + 7], 0);
    const ColourCrop c = search_colourCrop(ctx);
    EXPECT_EQ(c.left, 694);
    EXPECT_EQ(c.top, 552);
    EXPECT_EQ(c.step, 2);
    EXPECT_EQ(c.greyWidth, 938);
    EXPECT_EQ(c.greyHeight, 948);
    // This crop is not centred in the image: the aiming point stays.
    int32_t aim = 0;
    ASSERT_EQ(KXD_Get(1, decoderParam_aimingPoint, &aim), 0);
    EXPECT_EQ(aim, (1632 << 16) | 1224);
}

TEST_F(DriverTest, SaturationAndOtherColourSizes) {
    // An uncropped colour image converts whole, pixel for pixel.
    const int32_t w = 64, h = 48;
    std::vector<uint8_t> colour(static_cast<size_t>(w) * h * 4, 100);
    std::vector<uint8_t> grey(w * h);
    colour[0] = 200;
    colour[1] = 0;
    colour[2] = 10;
    ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(colour.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, w), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, h), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, w), 0);
    ASSERT_EQ(KXD_Set(1, decoderParam_greyBuffer, reinterpret_cast<intptr_t>(grey.data())), 0);
    struct Case {
        int format;
        // From the bytes 200, 0, 10 the three formats give 7000 >> 10 = 6, 107520 >> 10 = 105 and
        // 26460 >> 10 = 25. The results lie far apart, so a format taken for another cannot pass.
        int expect;
    } cases[] = {{1, (324 * 0 + 700 * 10) >> 10},
                 {2, (512 * 200 + 512 * 10) >> 10},
                 {3, (117 * 200 + 306 * 10) >> 10}};
    for (const auto &c : cases) {
        ASSERT_EQ(KXD_SetInt(1, decoderParam_colourFormat, c.format), 0);
        recorder().passes.clear();
        EXPECT_EQ(KXD_Decode(1), 0);
        EXPECT_EQ(passes()[0].pixels, grey.data());
        EXPECT_EQ(passes()[0].width, w);
        EXPECT_EQ(grey[0], c.expect) << c.format;
        // A width of 0 is how the crop report says that nothing was cut away, so the crop of an
        // earlier decode must not linger here.
        EXPECT_EQ(search_colourCrop(ctx).width, 0);
    }
    // Format 0 converts nothing.
    ASSERT_EQ(KXD_SetInt(1, decoderParam_colourFormat, 0), 0);
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 0);
    // Without a conversion the pass gets the caller's own pointer, even though a grey buffer is
    // still set.
    EXPECT_EQ(passes()[0].pixels, colour.data());

    // The saturation flag of a 2592 x 1936 image: byte 0 at 255 in the sample.
    std::vector<uint8_t> big(static_cast<size_t>(2592) * 1936 * 4, 50);
    std::vector<uint8_t> bigGrey(1608 * 1536);
    ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(big.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, 2592), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, 1936), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, 2592), 0);
    ASSERT_EQ(KXD_Set(1, decoderParam_greyBuffer, reinterpret_cast<intptr_t>(bigGrey.data())), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_colourFormat, 3), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(ctx->result.saturationFlag, 0);
    // Column 1250, row 1072, which is (758, 672) within the crop. The rest of the image is 50, so
    // this one byte must raise the flag by itself. The buffer is changed in place and its pointer
    // stays valid.
    big[(static_cast<size_t>(1072) * 2592 + 1250) * 4] = 255;
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(ctx->result.saturationFlag, 1);
}

TEST_F(DriverTest, TwoFieldImageIsSearchedRightHalfFirst) {
    blank(1280, 480);
    // Added with OR to keep the other options, and written straight into the settings, past the
    // property interface.
    ctx->settings.searchOptions |= 0x4000000;
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 2u);
    // The right half starts 640 bytes into the first row of the 1280-pixel image. No pixels are
    // copied: the pass reads the caller's buffer, and xOffset records the column at which its half
    // begins.
    EXPECT_EQ(passes()[0].pixels, image.data() + 640);
    EXPECT_EQ(passes()[0].width, 640);
    EXPECT_EQ(passes()[0].xOffset, 640);
    EXPECT_EQ(passes()[1].pixels, image.data());
    EXPECT_EQ(passes()[1].xOffset, 0);
    // The two-field bit leaves out the half-size second look.
    for (const auto &p : passes())
        EXPECT_EQ(p.workFlags, 0u);
}

TEST_F(DriverTest, QuickModeSearchesTheWindowThenTheDecimatedWindow) {
    blank(1280, 960);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 200), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_setTimeoutFactor, 100), 0);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_quickMode, 1), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 2u);
    const PassCall &a = passes()[0], &b = passes()[1];
    EXPECT_EQ(a.first, 1);
    // The window leaves a margin of 64 pixels on every side: 1280 - 128 = 1152 and 960 - 128 =
    // 832.
    EXPECT_EQ(a.window.left, 64);
    EXPECT_EQ(a.window.top, 64);
    EXPECT_EQ(a.window.width, 1152);
    EXPECT_EQ(a.window.height, 832);
    EXPECT_EQ(a.deadline, a.now + 150);
    EXPECT_EQ(b.first, 0);
    EXPECT_EQ(b.workFlags, 0x81u);
    // The origin is the window's corner in the full image, while the sizes are those of the halved
    // copy: 1152 / 2 = 576 and 832 / 2 = 416.
    EXPECT_EQ(b.originX, 64);
    EXPECT_EQ(b.originY, 64);
    EXPECT_EQ(b.width, 576);
    EXPECT_EQ(b.height, 416);
    EXPECT_EQ(b.window.width, 576);
    EXPECT_EQ(b.window.height, 416);
    // The second part is counted from the first part's deadline and not from the second pass's own
    // start, so both together end 300 ms after the first pass began.
    EXPECT_EQ(b.deadline, a.deadline + 150);
    // Property 317 sets both parts; a 640-wide image uses the factor.
    recorder().passes.clear();
    ASSERT_EQ(KXD_SetInt(1, decoderParam_quickPassTime, 40), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    // The references a and b died when the list was cleared, so the new passes are read afresh.
    // With 40 ms a part the deadlines lie 40 and 80 ms after the start.
    EXPECT_EQ(passes()[0].deadline, passes()[0].now + 40);
    EXPECT_EQ(passes()[1].deadline, passes()[0].deadline + 40);
}

TEST_F(DriverTest, PlainStrategyLooksAgainAtHalfSizeOnlyWithoutALocateTime) {
    blank(640, 480);
    ctx->settings.searchWindow = RegionOfInterest{0, 0, 640, 480};
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 2u);
    // A first value of 1 marks the pass that begins with fresh lists. The second look has 0 and
    // keeps what the first one gathered.
    EXPECT_EQ(passes()[0].first, 1);
    EXPECT_EQ(passes()[0].pixels, image.data());
    EXPECT_EQ(passes()[1].first, 0);
    EXPECT_EQ(passes()[1].workFlags, 1u);
    // The half copy is two pixels short of half on each axis, 320 - 2 and 240 - 2, while its
    // window keeps the plain half of 640.
    EXPECT_EQ(passes()[1].width, 318);
    EXPECT_EQ(passes()[1].height, 238);
    EXPECT_EQ(passes()[1].window.width, 320);
    struct Case {
        int id, value;
    } none[] = {{decoderParam_setLocateTime, 50}, {decoderParam_edgeThresholdLevel, 1}};
    // Either setting alone must suppress the second look. Each one goes back to 0 at the end of
    // its round, or the second case would pass on the strength of the first.
    for (const auto &c : none) {
        ASSERT_EQ(KXD_SetInt(1, c.id, c.value), 0);
        recorder().passes.clear();
        EXPECT_EQ(KXD_Decode(1), 0);
        EXPECT_EQ(passes().size(), 1u) << c.id;
        ASSERT_EQ(KXD_SetInt(1, c.id, 0), 0);
    }
}

TEST_F(DriverTest, ReducedPassNeverSearchesAStaleDecimatedBuffer) {
    blank(1280, 960);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_preprocessMethod, 1), 0);
    // Makes the recorder keep a few bytes of the image as the pass saw it. They are read below as
    // rows of 8.
    recorder().sampleBytes = 8;
    for (uint8_t frame = 0; frame < 3; frame++) {
        // Each frame has its own step and offset, so a half copy left from the frame before is
        // noticed. Half pixel (1, 0) is image byte 2: 6 in the first frame, 48 in the second, 90
        // in the third.
        for (size_t i = 0; i < image.size(); i++)
            image[i] = static_cast<uint8_t>(i * (frame + 3) + frame * 40);
        recorder().passes.clear();
        EXPECT_EQ(KXD_Decode(1), 0);
        ASSERT_GE(passes().size(), 1u);
        const PassCall &half = passes()[0];
        EXPECT_EQ(half.workFlags, 0x200u);
        EXPECT_EQ(half.width, 640);
        EXPECT_EQ(half.height, 480);
        EXPECT_EQ(half.first, 1);
        // Every pixel seen is this frame's pixel (2x, 2y).
        for (int y = 0; y < 4; y++)
            for (int x = 0; x < 8; x++)
                ASSERT_EQ(half.sample[y * 8 + x], image[static_cast<size_t>(2 * y) * 1280 + 2 * x])
                    << int(frame);
        // The full-size pass follows and keeps the lists.
        ASSERT_EQ(passes().size(), 2u);
        EXPECT_EQ(passes()[1].first, 0);
        EXPECT_EQ(passes()[1].width, 1280);
    }
    // A caller's own half-size copy is used as it is.
    std::vector<uint8_t> own(640 * 480, 77);
    // This pointer stays set for the rest of the test, so the vector has to live until the last
    // decode below.
    ASSERT_EQ(KXD_Set(1, decoderParam_decimatedBuffer, reinterpret_cast<intptr_t>(own.data())), 0);
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(passes()[0].pixels, own.data());
    EXPECT_EQ(passes()[0].sample[0], 77);
    // Too wide for the half pass: straight to full size with fresh lists.
    blank(640, 480);
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 1u);
    EXPECT_EQ(passes()[0].first, 1);
}

TEST_F(DriverTest, ReducedPassWithFilterOneDropsMatrixSymbologiesForThisDecode) {
    blank(1280, 960);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_preprocessMethod, 1), 0);
    ctx->settings.preprocessFilter = 1;
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 2u);
    for (const auto &p : passes())
        EXPECT_EQ(p.symbologyMask & 0x1F00001Eu, 0u);
    // The symbologies are dropped for the passes alone. Had the driver cleared them in the
    // settings, the next decode would lose them too, which the second decode below checks with the
    // filter off.
    EXPECT_EQ(ctx->settings.symbologyMask, static_cast<uint32_t>(SYM_DEFAULT_MASK));
    ctx->settings.preprocessFilter = 0;
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 0);
    EXPECT_EQ(passes()[0].symbologyMask, static_cast<uint32_t>(SYM_DEFAULT_MASK));
}

TEST_F(DriverTest, ProjectionTestChoosesTheQuarterSizePass) {
    blank(1280, 960);
    ASSERT_EQ(KXD_SetInt(1, decoderParam_preprocessMethod, 1), 0);
    // Stands in for the locators: the projection test answers a typical width of 6, and the others
    // answer -1, nothing found, so that the driver goes on to its second pass.
    recorder().answer = [](const LocatorCall &c) {
        return std::string(c.name) == "uiiyem00" ? 6 : -1;
    };
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 2u);
    EXPECT_EQ(passes()[1].workFlags, 0x140u);
    // A quarter of 1280 is 320, and 32 pixels of margin on either side make 384. The window
    // therefore starts at 32 and covers the 320 without the margins.
    EXPECT_EQ(passes()[1].width, 1280 / 4 + 64);
    EXPECT_EQ(passes()[1].window.left, 32);
    EXPECT_EQ(passes()[1].window.width, 320);
    EXPECT_EQ(passes()[1].originX, 32);
}

TEST_F(DriverTest, FilterStrategies) {
    blank(640, 480);
    // Up-sampling the window by 2.
    ctx->settings.preprocessFilter = 7;
    // Small enough to double: 100 x 80 becomes 200 x 160, while the origin stays in the caller's
    // coordinates.
    ctx->settings.searchWindow = RegionOfInterest{50, 60, 100, 80};
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 1u);
    EXPECT_EQ(passes()[0].workFlags, 8u);
    EXPECT_EQ(passes()[0].width, 200);
    EXPECT_EQ(passes()[0].window.width, 200);
    EXPECT_EQ(passes()[0].window.height, 160);
    EXPECT_EQ(passes()[0].originX, 50);
    // A window too large to double: 913, no pass.
    ctx->settings.searchWindow = RegionOfInterest{0, 0, 0, 0};
    blank(1280, 960);
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 913);
    EXPECT_TRUE(passes().empty());
    // Decimation of the whole image.
    blank(640, 480);
    ctx->settings.preprocessFilter = 8;
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 1u);
    EXPECT_EQ(passes()[0].workFlags, 1u);
    EXPECT_EQ(passes()[0].width, 320);
    // Smooth, sharpen, smooth on a copy.
    ctx->settings.preprocessFilter = 12;
    recorder().passes.clear();
    EXPECT_EQ(KXD_Decode(1), 0);
    ASSERT_EQ(passes().size(), 1u);
    // The filter must work on a copy, as the caller's pixels are not the driver's to change. The
    // copy keeps the row length of 640.
    EXPECT_NE(passes()[0].pixels, image.data());
    EXPECT_EQ(passes()[0].lineDelta, 640);
    EXPECT_EQ(passes()[0].first, 1);
}

TEST_F(DriverTest, RetriesAndDirectPartMarks) {
    blank(640, 480);
    // An empty optionsSeen means that the options are not compared. Option 0x100 reaches percdp00
    // as 0x140, with 0x40 added. Option 0x800 calls it three times, with 0x100, 0x400 and 0x200 in
    // its place, and the order counts.
    struct Case {
        int32_t method;
        uint32_t options;
        std::vector<std::string> calls;
        std::vector<uint32_t> optionsSeen;
    } cases[] = {
        {2, 0x41, {"percrd01"}, {}},
        {3, 0x41, {"perced01"}, {}},
        {0, 0x100, {"percdp00"}, {0x140}},
        {0, 0x800, {"percdp00", "percdp00", "percdp00"}, {0x100, 0x400, 0x200}},
    };
    for (const auto &c : cases) {
        recorder().calls.clear();
        recorder().passes.clear();
        ctx->settings.preprocessMethod = c.method;
        ctx->settings.searchOptions = c.options;
        EXPECT_EQ(KXD_Decode(1), 0);
        std::vector<std::string> names;
        std::vector<uint32_t> seen;
        for (const auto &call : recorder().calls) {
            names.push_back(call.name);
            seen.push_back(call.searchOptions);
        }
        EXPECT_EQ(names, c.calls) << c.method << " " << c.options;
        if (!c.optionsSeen.empty()) {
            EXPECT_EQ(seen, c.optionsSeen);
        }
        // Checked after every route, since a work image left in the settings would be taken for
        // the caller's at the next decode.
        EXPECT_EQ(ctx->settings.image.pixels, image.data());
    }
}

TEST_F(DriverTest, CallersImageAndWindowComeBackAfterEveryStrategy) {
    blank(1280, 960);
    struct Case {
        int32_t method;
        uint8_t filter;
        uint32_t options;
    } cases[] = {{0, 0, 0x41}, {0, 0, 0x10000041}, {1, 0, 0x41}, {1, 1, 0x41},  {2, 0, 0x41},
                 {3, 0, 0x41}, {0, 7, 0x41},       {0, 8, 0x41}, {0, 12, 0x41}, {0, 0, 0x100}};
    for (const auto &c : cases) {
        ctx->settings.preprocessMethod = c.method;
        ctx->settings.preprocessFilter = c.filter;
        ctx->settings.searchOptions = c.options;
        // Written anew for each case, so that one strategy's change cannot pass into the next. It
        // must also be small: filter 7 doubles it to 600 x 400, whereas the whole 1280 x 960 image
        // would be refused with 913.
        ctx->settings.searchWindow = RegionOfInterest{10, 20, 300, 200};
        recorder().realPass = true;
        EXPECT_EQ(KXD_Decode(1), 0);
        const ImageDesc &im = ctx->settings.image;
        EXPECT_EQ(im.pixels, image.data());
        EXPECT_EQ(im.width, 1280);
        EXPECT_EQ(im.height, 960);
        EXPECT_EQ(im.lineDelta, 1280);
        const RegionOfInterest &w = ctx->settings.searchWindow;
        EXPECT_EQ(w.left, 10);
        EXPECT_EQ(w.top, 20);
        EXPECT_EQ(w.width, 300);
        EXPECT_EQ(w.height, 200);
        // The strategies change the work flags and the limit word on their way, so both have to be
        // back at their resting values when the decode returns.
        EXPECT_EQ(ctx->toolbox.workImageFlags, 0u);
        EXPECT_EQ(ctx->active.activeTimeLimits, ctx->settings.timeLimits);
    }
}

TEST_F(DriverTest, EveryPassHonoursTheGiveUpAndLocateLimits) {
    blank(640, 480);
    recorder().realPass = true;
    struct Case {
        int32_t method;
        uint8_t filter;
        uint32_t options;
    } cases[] = {{0, 0, 0x41}, {0, 0, 0x10000041}, {1, 0, 0x41}, {2, 0, 0x41},
                 {0, 7, 0x41}, {0, 8, 0x41},       {0, 12, 0x41}};
    for (int locate = 0; locate < 2; locate++) {
        for (const auto &c : cases) {
            recorder().passes.clear();
            recorder().lines.clear();
            ctx->settings.preprocessMethod = c.method;
            ctx->settings.preprocessFilter = c.filter;
            ctx->settings.searchOptions = c.options;
            ctx->settings.searchWindow = RegionOfInterest{100, 100, 300, 200};
            // Both limits are set in every round, as the settings outlast a decode. A locate time
            // of 0 switches that limit off again.
            ASSERT_EQ(KXD_SetInt(1, decoderParam_setGiveUpTime, 40), 0);
            ASSERT_EQ(KXD_SetInt(1, decoderParam_setLocateTime, locate ? 25 : 0), 0);
            ASSERT_EQ(KXD_SetInt(1, decoderParam_setTimeoutFactor, 20), 0);
            fakeclock_set(5000);
            // From here the clock moves by itself, so the search runs into its deadline without
            // real waiting. It is stopped again right after the decode, so that the checks do not
            // use up time.
            fakeclock_setAutoAdvance(1);
            const int rc = KXD_Decode(1);
            fakeclock_setAutoAdvance(0);
            const std::string what = std::to_string(c.method) + "/" + std::to_string(c.filter) +
                                     "/" + std::to_string(c.options) + " locate " +
                                     std::to_string(locate);
            // Plain passes stop; the retry stand-in of method 2 answers 0.
            EXPECT_EQ(rc, c.method == 2 ? 0 : KXD_STOP) << what;
            // Preparing a work image may itself run into the deadline.
            if (passes().empty())
                continue;
            for (const auto &l : recorder().lines) {
                // The pass number is used as an index below, so a line recorded outside any pass
                // has to end the test here.
                ASSERT_GE(l.pass, 0);
                // The clock read by the line's time check lies before the deadline.
                EXPECT_LT(l.now - 1, passes()[l.pass].deadline) << what;
            }
            // When a locate time is set, its 25 ms is the nearer limit and takes the place of the
            // 40.
            const uint32_t limit = locate ? 25 : 40;
            // The other strategies divide the budget in their own way, so their first deadline is
            // not the plain limit.
            if (c.options == 0x41 && c.method != 1) {
                EXPECT_EQ(passes()[0].deadline - ctx->time.decodeStartMs, limit) << what;
            }
        }
    }
}

TEST_F(DriverTest, StopFromAnyAnalyserEndsTheDecodeAtOnce) {
    SymbolPlacement place;
    place.moduleSize = 4;
    RenderOptions opts;
    opts.width = 640;
    opts.height = 480;
    std::string err;
    // Kinds 3, 18, 19 and 30 lead from the classifier cd1vld00 to the first four stoppers. The
    // last three cases answer -1, because their stoppers must be reached without a kind.
    struct Case {
        const char *symbol;
        const char *stopper;
        int32_t kind; // what the classifier answers
        uint32_t mask;
        uint32_t maskEx;
    } cases[] = {
        {"CODE128", "lct1gt00", 3, SYM_CODE128, 0},
        {"CODE128", "lctbgt00", 18, SYM_CODE128, 0},
        {"CODE128", "lctqts00", 19, SYM_CODE128 | SYM_QRCODE, 0},
        {"CODE128", "lctgfd00", 30, SYM_CODE128 | SYM_TRELMARK, 0},
        {"CODE128", "lctddtd0", -1, SYM_DOTCODE | SYM_CODE128, 0},
        {"DATAMATRIX", "lctddf00", -1, SYM_DATAMATRIX, 0},
        {"QRCODE", "lctavl00", -1, SYM_QRCODE, 0},
    };
    for (const auto &c : cases) {
        GreyImage img = render_zint(c.symbol, "STOP 999", place, opts, nullptr, &err);
        ASSERT_GT(img.width, 0) << err;
        image = img.pixels;
        ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image.data())),
                  0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, 640), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, 480), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, 640), 0);
        ctx->settings.symbologyMask = c.mask;
        ctx->settings.symbologyMaskEx = c.maskEx;
        // Must come before the switches and answers set below. The counts of one call and one pass
        // for each case need an empty record, and nothing else in this loop clears it.
        installRecordingLocators();
        recorder().realPass = true;
        // Coordinates carry 10 fractional bits, so 300 << 10 is pixel 300. The two points lie 60
        // rows apart, well inside the 640 x 480 image.
        recorder().classified[1] = FixPoint{300 << 10, 200 << 10};
        recorder().classified[2] = FixPoint{300 << 10, 260 << 10};
        const std::string stopper = c.stopper;
        const int32_t kind = c.kind;
        // The recorder holds on to this function, so it captures copies and not the loop's
        // reference. As strings the names are compared by their text; two char pointers would
        // compare addresses.
        recorder().answer = [stopper, kind](const LocatorCall &call) -> int32_t {
            const std::string name = call.name;
            if (name == stopper)
                return KXD_STOP;
            if (name == "cd1vld00")
                return kind;
            if (name == "uil1gt01")
                return 2500;
            return -1;
        };
        EXPECT_EQ(KXD_Decode(1), KXD_STOP) << stopper;
        ASSERT_FALSE(recorder().calls.empty()) << stopper;
        EXPECT_EQ(recorder().count(c.stopper), 1) << stopper;
        // The stopper has to be the last call on record: a locator tried after it would mean that
        // the stop code was swallowed on its way up. The single pass below shows that no second
        // look followed either.
        EXPECT_EQ(std::string(recorder().calls.back().name), stopper);
        EXPECT_EQ(passes().size(), 1u) << stopper;
    }
}

} // namespace

namespace {

// A grid of square marks 4 pixels a side every 8 pixels, `mark` on `ground`.
std::vector<uint8_t> markGrid(int32_t side, uint8_t ground, uint8_t mark) {
    std::vector<uint8_t> px(static_cast<size_t>(side) * side, ground);
    // For a side of 96 the marks start at 8, 16 and so on up to 88, eleven each way. The bound
    // keeps every mark inside the image, clear of the edge.
    for (int32_t y = 8; y + 8 <= side; y += 8)
        for (int32_t x = 8; x + 8 <= side; x += 8)
            for (int32_t k = 0; k < 16; ++k)
                px[static_cast<size_t>(y + k / 4) * side + x + k % 4] = mark;
    return px;
}

// What the search met, as a caller reads it after the decode: small marks
// of each polarity on the first sweep's lines, nothing on a plain frame, and
// a fresh count for each decode.
TEST_F(DriverTest, TheDecodeReportsTheMarksItsSearchMet) {
    KXD_SearchReasons r{};
    // Handle 2 was never created, and the null pointer is tried on a valid handle, so each call
    // fails for one reason alone.
    EXPECT_EQ(KXD_GetSearchReasons(2, &r), KXD_ERR_HANDLE);
    EXPECT_EQ(KXD_GetSearchReasons(1, nullptr), KXD_ERR_VALUE);
    // The marks are met by the real search; a recorded pass would leave every count at 0.
    recorder().realPass = true;
    ASSERT_EQ(KXD_SetInt(1, decoderParam_enableAll, 1), 0);
    const struct {
        uint8_t ground, mark;
        bool dark, light;
    } cases[] = {{200, 40, true, false}, {40, 200, false, true}, {200, 200, false, false}};
    for (const auto &c : cases) {
        SCOPED_TRACE(static_cast<int>(c.mark));
        image = markGrid(96, c.ground, c.mark);
        ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image.data())),
                  0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, 96), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, 96), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, 96), 0);
        KXD_Decode(1);
        ASSERT_EQ(KXD_GetSearchReasons(1, &r), 0);
        // The first sweep's lines cross about half the rows and columns of
        // the 100 marks.
        EXPECT_EQ(r.darkDots >= 20, c.dark) << r.darkDots;
        // Together with the check above this leaves no middle ground: the count is either 0 or at
        // least 20. Since the first case finds dark marks and the second must report none, it also
        // shows that counts start afresh.
        EXPECT_EQ(r.darkDots == 0, !c.dark) << r.darkDots;
        EXPECT_EQ(r.lightDots >= 20, c.light) << r.lightDots;
        EXPECT_EQ(r.lightDots == 0, !c.light) << r.lightDots;
        EXPECT_EQ(r.nearMisses, 0);
        if (c.mark == c.ground) {
            EXPECT_EQ(r.candidates, 0);
        }
    }
}

} // namespace

namespace {

// Square marks 4 pixels a side every 8 pixels, dark on a light ground, over
// the boxes given (left, top, width, height) of a 480 x 480 frame.
struct MarkBox {
    int32_t left, top, width, height;
};
std::vector<uint8_t> markBoxes(std::initializer_list<MarkBox> boxes) {
    constexpr int32_t kSide = 480;
    std::vector<uint8_t> px(static_cast<size_t>(kSide) * kSide, 200);
    // Boxes are not clipped, so they must lie inside the frame. A side of 96 holds 12 marks, the
    // last starting 88 pixels in.
    for (const MarkBox &b : boxes)
        for (int32_t y = b.top; y + 4 <= b.top + b.height; y += 8)
            for (int32_t x = b.left; x + 4 <= b.left + b.width; x += 8)
                for (int32_t k = 0; k < 16; ++k)
                    px[static_cast<size_t>(y + k / 4) * kSide + x + k % 4] = 40;
    return px;
}

// Where the marks lie: a symbol's worth of them together in a square clear
// of the edge is a group; marks filling the frame to its edge (a display, a
// halftone screen) cover it and make no group, nor do a long narrow band (a
// line of text) or patches spread over the frame (texture), none holding
// a good part of the marks.
TEST_F(DriverTest, TheDecodeReportsWhereItsMarksLie) {
    recorder().realPass = true;
    ASSERT_EQ(KXD_SetInt(1, decoderParam_enableAll, 1), 0);
    // The boxes hold 144, 144, 3600, 150 and 180 marks. The squares, the band and the patches are
    // close in number, so it is the position of the marks that must tell them apart.
    const struct {
        const char *name;
        std::vector<uint8_t> image;
        bool group, screen;
    } cases[] = {
        {"square", markBoxes({{192, 192, 96, 96}}), true, false},
        {"square off the centre", markBoxes({{64, 280, 96, 96}}), true, false},
        {"whole frame", markBoxes({{0, 0, 480, 480}}), false, true},
        {"band", markBoxes({{40, 224, 400, 24}}), false, false},
        {"patches",
         markBoxes({{48, 48, 48, 48},
                    {384, 48, 48, 48},
                    {216, 216, 48, 48},
                    {48, 384, 48, 48},
                    {384, 384, 48, 48}}),
         false, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        image = c.image;
        ASSERT_EQ(KXD_Set(1, decoderParam_imagePointer, reinterpret_cast<intptr_t>(image.data())),
                  0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageWidth, 480), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageHeight, 480), 0);
        ASSERT_EQ(KXD_SetInt(1, decoderParam_imageLineDelta, 480), 0);
        KXD_Decode(1);
        KXD_SearchReasons r{};
        ASSERT_EQ(KXD_GetSearchReasons(1, &r), 0);
        // Required of every case, so that a cluster of 0 below comes from where the marks lie and
        // not from a search that missed them.
        EXPECT_GE(r.darkDots, 20);
        // The square's 144 marks: the first sweep's lines cross about a
        // third of them.
        EXPECT_EQ(r.dotCluster >= 12, c.group) << r.dotCluster;
        if (!c.group) {
            // Stricter than the check above: without a group the value has to be exactly 0, not
            // merely below 12.
            EXPECT_EQ(r.dotCluster, 0);
        }
        EXPECT_EQ(r.dotCover >= 25, c.screen) << r.dotCover;
        EXPECT_EQ(r.matrixNearMisses, 0);
        printf("DBG %s dots %d cluster %d cover %d\n", c.name, r.darkDots, r.dotCluster,
               r.dotCover);
    }
}

} // namespace

namespace {

// A light block against the left edge of a dark frame: the plain strategy
// reads nothing and the frame is searched once more inside a border of its
// own dark level (full and half size). Those passes look for light symbols
// alone: every symbology framed for light on dark is light only in them,
// the others keep their words, and the caller's words come back.
TEST_F(DriverTest, FramedPassesLookForLightSymbolsOnly) {
    constexpr int32_t w = 200, h = 120;
    blank(w, h, 30);
    // The block covers rows 40 to 79 and starts at column 0. Touching the edge is what gives the
    // dark-border pass its reason.
    for (int32_t y = 40; y < 80; y++)
        for (int32_t x = 0; x < 40; x++)
            image[static_cast<size_t>(y) * w + x] = 220;
    ASSERT_EQ(KXD_SetInt(1, decoderParam_enableAll, 1), 0);
    // Data Matrix, QR Code, Aztec, Han Xin, Grid Matrix, DotCode: either,
    // light only, dark only, either, either, dark only.
    const int32_t words[7] = {0, -1, 1, 1, 0, 0, 1};
    for (int32_t k = 0; k < 7; k++)
        ASSERT_EQ(KXD_SetInt(1, decoderParam_DATMpolarity + k, words[k]), 0);
    EXPECT_EQ(KXD_Decode(1), 0);
    int32_t framed = 0;
    for (const PassCall &p : passes()) {
        SCOPED_TRACE(p.workFlags);
        // Passes without the border must still see the caller's words, so the narrowing may not
        // begin early or outlast the framed passes.
        if ((p.workFlags & kWorkBordered) == 0) {
            for (int32_t k = 0; k < 7; k++)
                EXPECT_EQ(p.polarities[k], words[k]) << k;
            continue;
        }
        ++framed;
        EXPECT_EQ(p.symbologyMask & (SYM_AZTEC | SYM_DOTCODE | SYM_HANXIN), 0u);
        // Against the caller's words, entries 0 and 5 turn from either to light only, while entry
        // 4 keeps its 0. The entries of 1 keep their word, too: a symbology wanted dark only is
        // left out through the mask instead.
        const int32_t expected[7] = {-1, -1, 1, 1, 0, -1, 1};
        for (int32_t k = 0; k < 7; k++)
            EXPECT_EQ(p.polarities[k], expected[k]) << k;
    }
    // Without this count the test would pass even if no framed pass ran, as the checks in the loop
    // would be skipped.
    EXPECT_EQ(framed, 2);
    for (int32_t k = 0; k < 7; k++) {
        // 99 is no polarity word, so a property read that left the variable untouched would be
        // noticed.
        int32_t v = 99;
        ASSERT_EQ(KXD_Get(1, decoderParam_DATMpolarity + k, &v), 0);
        EXPECT_EQ(v, words[k]) << k;
    }
}

} // namespace
