// The specular check (39, KXD_Operate mode 3), the specular detector's
// argument checks and work area, and the motion step of KXD_Operate mode 2.
#include <gtest/gtest.h>

#include <vector>

#include "analysis_support.h"
#include "kxd.h"
#include "verify/analysis.h"
#include "verify/analysis_state.h"

namespace {

TEST(Specular, SceneCodes) {
    struct Case {
        const char *what;
        int width, height, ground, illumination;
        int stripeRow;     // a 3-pixel saturated stripe across (-1: none)
        double discRadius; // a saturated disc at the centre (0: none)
        int32_t expected;
    };
    const Case cases[] = {
        {"narrow", 300, 480, 30, 1, -1, 0, -1},
        {"tall", 640, 961, 30, 1, -1, 0, -1},
        {"dark narrow frame", 640, 480, 30, 1, -1, 0, 12},
        {"dark wide frame", 1280, 960, 30, 1, -1, 0, 52},
        {"stripe", 1280, 960, 30, 2, 481, 0, 31},
        {"disc on light grey", 640, 480, 220, 1, -1, 20, 41},
        {"disc on dark grey", 640, 480, 30, 1, -1, 20, 33},
    };
    TestDecoder d;
    for (const Case &c : cases) {
        GreyImage img = uniformImage(c.width, c.height, c.ground);
        if (c.stripeRow >= 0)
            for (int y = c.stripeRow; y < c.stripeRow + 3; ++y)
                for (int x = 0; x < c.width; ++x)
                    img.at(x, y) = 255;
        if (c.discRadius > 0)
            paintDisc(img, c.width / 2.0, c.height / 2.0, c.discRadius, 255);
        describeImage(d, img);
        d.set(46, c.illumination);
        EXPECT_EQ(getInt(d, 39), c.expected) << c.what;
    }
}

TEST(Specular, CellphoneModeSetsStatus) {
    TestDecoder d;
    GreyImage img = uniformImage(640, 480, 30);
    paintDisc(img, 320, 240, 20, 255);
    describeImage(d, img);
    d.set(300, OpModeCellphone);
    EXPECT_EQ(KXD_Operate(d.handle()), 0);
    EXPECT_EQ(getInt(d, 420), 20);
    const GreyImage plain = uniformImage(640, 480, 30);
    describeImage(d, plain);
    EXPECT_EQ(KXD_Operate(d.handle()), 0);
    EXPECT_EQ(getInt(d, 420), 0);
}

TEST(Specular, WorkAreaIsCheckedAndAFullStoreEndsTheTrace) {
    // Many small glare spots on a wide frame: more contour points than a
    // small store holds.
    GreyImage img = uniformImage(1280, 960, 40);
    for (int y = 300; y < 660; y += 9)
        for (int x = 200; x < 1080; x += 9)
            for (int k = 0; k < 4; ++k)
                img.at(x + k % 2, y + k / 2) = 255;
    std::vector<uint8_t> work(kSpecularWorkBytes);
    const int32_t full = detectSpecular_run(img.pixels.data(), 1280, 960, 1280, work.data(),
                                            work.size(), nullptr, 0, 310);
    EXPECT_NE(full, -1);
    EXPECT_NE(full, 12);
    std::vector<uint8_t> store(64);
    std::vector<uint8_t> map(kSpecularMapBytes);
    EXPECT_EQ(detectSpecular_run(img.pixels.data(), 1280, 960, 1280, store.data(), store.size(),
                                 map.data(), map.size(), 310),
              12);
    // Too small a map area, or no image, is refused.
    EXPECT_EQ(
        detectSpecular_run(img.pixels.data(), 1280, 960, 1280, work.data(), 1000, nullptr, 0, 310),
        -1);
    EXPECT_EQ(
        detectSpecular_run(nullptr, 1280, 960, 1280, work.data(), work.size(), nullptr, 0, 310),
        -1);
    EXPECT_EQ(detectSpecular_run(img.pixels.data(), 1280, 960, 1280, work.data(), work.size(),
                                 nullptr, 0, 7),
              -1);
}

// Runs KXD_Operate in motion mode on a frame; DecodeStatus.
int32_t motionStep(TestDecoder &d, const GreyImage &img, int first) {
    describeImage(d, img);
    d.set(47, first);
    EXPECT_EQ(KXD_Operate(d.handle()), 0);
    return getInt(d, 420);
}

GreyImage shifted(const GreyImage &src, int by) {
    GreyImage out = src;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            out.at(x, y) = src.at((x + by) % src.width, y);
    return out;
}

TEST(Motion, ReferenceAndExposureHint) {
    TestDecoder d;
    d.set(300, OpModeMotion);
    const std::pair<int, int32_t> hints[] = {{40, 1}, {60, 0}, {120, -1}};
    for (const auto &[level, hint] : hints) {
        const GreyImage img = uniformImage(640, 480, level);
        EXPECT_EQ(motionStep(d, img, 1), 0);
        EXPECT_EQ(getInt(d, 439), hint) << level;
    }
}

TEST(Motion, FramesCompared) {
    const GreyImage texture = textureImage(640, 480, 0, 99, 7);
    TestDecoder d;
    d.set(300, OpModeMotion);
    EXPECT_EQ(motionStep(d, texture, 1), 0);
    EXPECT_EQ(motionStep(d, texture, 0), 0);
    EXPECT_EQ(motionStep(d, shifted(texture, 8), 0), 30);

    // Three pixels of the centre window changed by 15: motion at the most
    // sensitive level only (the thresholds come from the reference frame).
    GreyImage touched = texture;
    for (int k = 0; k < 3; ++k)
        touched.at(270 + 30 * k, 240) = static_cast<uint8_t>(texture.at(270 + 30 * k, 240) + 15);
    for (const auto &[level, status] : {std::pair{5, 30}, std::pair{3, 0}}) {
        d.set(49, level);
        motionStep(d, texture, 1);
        EXPECT_EQ(motionStep(d, touched, 0), status) << level;
    }
    d.set(49, 3);

    // Changes above the clip level only.
    GreyImage lit = texture, brighter = texture;
    for (int y : {112, 240, 368})
        for (int x = 0; x < 640; ++x) {
            lit.at(x, y) = 130;
            brighter.at(x, y) = 250;
        }
    motionStep(d, lit, 1);
    EXPECT_EQ(motionStep(d, brighter, 0), 0);
}

TEST(Motion, GlareIsAPhoneScreenAndOtherSizesRestart) {
    TestDecoder d;
    d.set(300, OpModeMotion);
    const GreyImage dark = uniformImage(640, 480, 30);
    GreyImage glare = dark;
    paintDisc(glare, 320, 240, 60, 255);
    EXPECT_EQ(motionStep(d, dark, 1), 0);
    EXPECT_EQ(motionStep(d, glare, 0), 20);

    // Another frame size takes a new reference; too small a frame is no
    // motion; neither reads outside its image.
    const GreyImage texture = textureImage(640, 480, 0, 99, 3);
    EXPECT_EQ(motionStep(d, texture, 1), 0);
    const GreyImage wide = textureImage(1280, 960, 0, 99, 4);
    EXPECT_EQ(motionStep(d, wide, 0), 0);
    EXPECT_EQ(motionStep(d, shifted(wide, 8), 0), 30);
    const GreyImage small = textureImage(400, 300, 0, 99, 5);
    EXPECT_EQ(motionStep(d, small, 0), 0);
    EXPECT_EQ(motionStep(d, shifted(small, 8), 0), 0);
    EXPECT_EQ(motionStep(d, texture, 0), 0);

    // Without the specular check the glare is plain motion.
    d.set(45, 0);
    EXPECT_EQ(motionStep(d, dark, 1), 0);
    EXPECT_EQ(motionStep(d, glare, 0), 30);
}

} // namespace
