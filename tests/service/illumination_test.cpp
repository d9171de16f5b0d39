// The illumination test as the firmware control runs it on event_focusTest
// 2: one image, the mean grey of the chosen field (inside the margins) to
// the host, the good-read feedback, the image itself with the upload flag;
// the scene of every run goes back to the scene manager.
#include <gtest/gtest.h>

#include <string>

#include "Norvane/focus/focus.h"
#include "capture_support.h"
#include "service_support.h"
#include "utils/mallocWrap.h"

namespace {

using servicetest::command;

// Left half one grey, right half another.
SimImage halves(uint8_t left, uint8_t right) {
    SimImage img = servicetest::greyFrame(left);
    for (int y = 0; y < img.height; ++y)
        for (int x = img.width / 2; x < img.width; ++x)
            img.pixels[size_t(y) * size_t(img.width) + size_t(x)] = right;
    return img;
}

std::string report(int field, int grey) {
    char text[96];
    std::snprintf(text, sizeof text,
                  "<IllumTest><TestLED Field=\"%d\" BrightnessQuality=\"%03d\"/></IllumTest>",
                  field, grey);
    return text;
}

class Illumination : public ::testing::Test {
  protected:
    void SetUp() override {
        servicetest::boot();
        // The bypass mode at the set-up exposure: the captured grey levels
        // are the scene's.
        captest::configureBypass();
        sim_sensorSetImages({halves(90, 200)});
    }
    void TearDown() override { sim_sensorSetImages({}); }
    static void run(uint64_t upload = 0) {
        servicetest::clearHost();
        event_post(event_focusTest, focusTest_focusIllumQuality, upload);
        servicetest::runMain();
    }
};

TEST_F(Illumination, TheMeanGreyOfTheChosenField) {
    captest::clearLog();
    run();
    EXPECT_EQ(servicetest::host(), report(0, 90));
    EXPECT_GE(captest::find("indicate goodRead"), 0);
    EXPECT_LT(captest::find("indicate picture"), 0);
    ASSERT_EQ(command("FCTSPIF1"), 0);
    run();
    EXPECT_EQ(servicetest::host(), report(1, 200));
    // With the upload flag the picture indication plays too.
    captest::clearLog();
    run(1);
    EXPECT_EQ(servicetest::host().substr(0, report(1, 200).size()), report(1, 200));
    EXPECT_GE(captest::find("indicate picture"), 0);
}

TEST_F(Illumination, EveryRunGivesItsSceneBack) {
    for (int i = 0; i < 5; ++i)
        run();
    HeapInfo before = mallocWrap_getHeapInfo();
    for (int i = 0; i < 5; ++i)
        run();
    EXPECT_EQ(mallocWrap_getHeapInfo().mallocInfo.uordblks, before.mallocInfo.uordblks);
    EXPECT_EQ(servicetest::host(), report(0, 90));
}

} // namespace
