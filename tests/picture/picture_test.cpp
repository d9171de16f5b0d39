// Pictures on the simulated board: the warm-up captures, the picture
// window, rotation, black and white, a held picture released by the next,
// decoding paused and always resumed, and the beep settings.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "Decoder/decoder.h"
#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "Norvane/encoder/encoder.h"
#include "Norvane/event/event.h"
#include "Norvane/picture/picture.h"
#include "Norvane/protocol/protocol.h"
#include "camera_support.h"
#include "capture_support.h"
#include "kxerrors.h"

namespace {

// A scene of grey steps: pixel (x, y) is (x + 3 y) mod 251.
SimImage ramp() {
    SimImage img;
    img.width = 1280;
    img.height = 960;
    img.pixels.resize(size_t(img.width) * size_t(img.height));
    for (int y = 0; y < img.height; ++y)
        for (int x = 0; x < img.width; ++x)
            img.pixels[size_t(y) * 1280 + size_t(x)] = uint8_t((x + 3 * y) % 251);
    return img;
}

uint8_t rampAt(int x, int y) {
    return uint8_t((x + 3 * y) % 251);
}

void set(int index, int32_t value) {
    ASSERT_EQ(picture_setParam(index, uintptr_t(uint32_t(value))), 0);
}

// The decode-task events posted since the last call: wParam of each
// event_decodeSetState.
std::vector<uintptr_t> decodeStates() {
    std::vector<uintptr_t> out;
    for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
        if (e.type == event_decodeSetState)
            out.push_back(e.wParam);
    return out;
}

class Picture : public ::testing::Test {
  protected:
    void SetUp() override {
        captest::boot(simSensorAr0130);
        sim_sensorSetImages({ramp()});
        ASSERT_EQ(capture_open(nullptr, nullptr), 0);
        encoder_testReset();
        protocol_testReset();
        protocol_testSetImageDestination(imageDestination_none);
        ASSERT_EQ(protocol_setParam(protocolParam_cropEnable, 0), 0);
        picture_testReset();
        picture_init();
        set(pictureParam_targetTime, 0);
        captest::clearLog();
        decodeStates();
    }
    void TearDown() override {
        picture_sendPicture(false);
        sim_sensorSetImages({});
    }
    static size_t captures() {
        size_t n = 0;
        for (const std::string &l : captest::log())
            n += l.rfind("capture start", 0) == 0;
        return n;
    }
    static std::vector<uint8_t> pixelsOf(CaptureImage_ *img) {
        const uint8_t *p = capture_firstBuffer(img)->camImage->pixels.buf;
        return std::vector<uint8_t>(p, p + size_t(img->capture.woi.width) *
                                               size_t(img->capture.woi.height));
    }
};

TEST_F(Picture, WarmUpCapturesComeBeforeThePicture) {
    for (int before : {4, 0}) {
        set(pictureParam_agcBefore, before);
        captest::clearLog();
        picture_takePicture(true);
        EXPECT_EQ(captures(), size_t(before) + 1) << before;
        EXPECT_EQ(picture_testHeld(), nullptr);
        EXPECT_EQ(decodeStates(), (std::vector<uintptr_t>{decodePause, decodeResume}));
    }
}

TEST_F(Picture, TheWindowReachesToTheSensorsEdgeAndHoldsItsRows) {
    // The bypass mode at the set-up exposure: the picture's grey levels are
    // the scene's.
    captest::configureBypass();
    set(pictureParam_agcBefore, 0);
    set(pictureParam_xCordinate, 100);
    set(pictureParam_width, -1);
    set(pictureParam_yCordinate, 40);
    set(pictureParam_height, 320);
    picture_takePicture(false);
    CaptureImage_ *img = picture_testHeld();
    ASSERT_NE(img, nullptr);
    EXPECT_EQ(img->capture.woi.width, 1180);
    EXPECT_EQ(img->capture.woi.height, 320);
    EXPECT_EQ(img->capture.size, 1180u * 320u);
    std::vector<uint8_t> p = pixelsOf(img);
    for (int y : {0, 100, 319})
        for (int x : {0, 555, 1179})
            EXPECT_EQ(p[size_t(y) * 1180 + size_t(x)], rampAt(100 + x, 40 + y)) << x << "," << y;
    // Held: its buffers stay locked and decoding stays paused.
    EXPECT_EQ(capture_firstBuffer(img)->camImage->locked, 1);
    EXPECT_EQ(decodeStates(), (std::vector<uintptr_t>{decodePause}));
    picture_sendPicture(false);
    EXPECT_EQ(picture_testHeld(), nullptr);
    EXPECT_EQ(decodeStates(), (std::vector<uintptr_t>{decodeResume}));
}

TEST_F(Picture, AQuarterTurnMakesTheLeftColumnReadBottomUpTheTopRow) {
    captest::configureBypass(); // the scene's grey levels, as above
    set(pictureParam_agcBefore, 0);
    set(pictureParam_width, 640);
    set(pictureParam_height, 480);
    struct Case {
        int degrees;
        int width, height;
    };
    for (const Case &c : {Case{90, 480, 640}, Case{270, 480, 640}, Case{180, 640, 480}}) {
        set(pictureParam_rotateBy, c.degrees);
        picture_takePicture(false);
        CaptureImage_ *img = picture_testHeld();
        ASSERT_NE(img, nullptr);
        ASSERT_EQ(img->capture.woi.width, c.width) << c.degrees;
        ASSERT_EQ(img->capture.woi.height, c.height);
        std::vector<uint8_t> p = pixelsOf(img);
        for (int r : {0, 17, c.height - 1})
            for (int col : {0, 301, c.width - 1}) {
                // Where the pixel came from in the 640 x 480 source.
                int sx = 0, sy = 0;
                if (c.degrees == 90) {
                    sx = r;
                    sy = 479 - col;
                } else if (c.degrees == 270) {
                    sx = 639 - r;
                    sy = col;
                } else {
                    sx = 639 - col;
                    sy = 479 - r;
                }
                EXPECT_EQ(p[size_t(r) * size_t(c.width) + size_t(col)], rampAt(sx, sy))
                    << c.degrees << " row " << r << " col " << col;
            }
        picture_sendPicture(false);
    }
}

// The header text of a PGM of `img` (the encoder's first piece).
std::string pgmHeader(CaptureImage_ *img) {
    static std::string first;
    first.clear();
    EncoderSender keepFirst = [](const uint8_t *data, uint32_t length) {
        if (first.empty())
            first.assign(reinterpret_cast<const char *>(data), length);
        return 0;
    };
    EXPECT_EQ(encoder_setParam(encoderParam_encodeType, encodeType_pgm), 0);
    EXPECT_EQ(encoder_sendEncoded(img, keepFirst, false), 0);
    return first;
}

// A whole-number value of a header element ("<exposureValue>"); -1 when
// the header has none.
long headerValue(const std::string &header, const std::string &element) {
    size_t at = header.find("<" + element + ">");
    if (at == std::string::npos)
        return -1;
    return std::strtol(header.c_str() + at + element.size() + 2, nullptr, 10);
}

TEST_F(Picture, ThePgmHeaderCarriesTheAgcBlockOfThePicturesScene) {
    // A dark scene: the normal mode raises its percent over the warm-ups
    // (the decoder library measures each capture for it).
    ASSERT_GE(decoder_open(), 0);
    sim_sensorSetImages({SimImage{1280, 960, std::vector<uint8_t>(1280 * 960, 20)}});
    set(pictureParam_width, 320);
    set(pictureParam_height, 240);
    picture_takePicture(false);
    CaptureImage_ *img = picture_testHeld();
    ASSERT_NE(img, nullptr);
    std::string header = pgmHeader(img);
    // Between the scene's fields and the DPM block, whole: the mode, its
    // settings, percent, exposure, gain, light, quality and three curves.
    size_t fields = header.find("# \t</Field1>\r\n");
    size_t block = header.find("# \t<agcMode>Normal</agcMode>\r\n# \t<agcSettings>\r\n");
    size_t dpm = header.find("# \t<DPM>\r\n");
    ASSERT_NE(block, std::string::npos) << header;
    EXPECT_EQ(block, fields + std::strlen("# \t</Field1>\r\n"));
    EXPECT_NE(header.find("# \t\t</curve2>\r\n# \t<DPM>\r\n"), std::string::npos);
    EXPECT_LT(block, dpm);
    EXPECT_EQ(header.substr(header.size() - 14), "320 240\r\n255\r\n");
    // The values the picture was taken with: the percent of its capture,
    // above the start of 50 on this dark scene, and the exposure, gain and
    // light the scene applied.
    long percent = headerValue(header, "percentValue");
    EXPECT_GT(percent, 50);
    EXPECT_LE(percent, 100);
    EXPECT_EQ(headerValue(header, "exposureValue"), long(img->scene->exposure));
    EXPECT_EQ(headerValue(header, "gainValue"), long(img->scene->gain));
    EXPECT_EQ(headerValue(header, "illumValue"), long(img->scene->illum));
    // The picture done, the scene's mode starts again from 50.
    SceneRequest_ *scene = img->scene;
    ASSERT_NE(scene->agcMode, nullptr);
    EXPECT_NE(scene->agcMode->percent, 50);
    picture_sendPicture(false);
    EXPECT_EQ(scene->agcMode->percent, 50);
}

TEST_F(Picture, BlackAndWhiteFollowsTheSlopeFourPixelsAhead) {
    // A constant row: all white.
    std::vector<uint8_t> flat(40, 90);
    picture_convertBW(flat.data(), 40, 1);
    EXPECT_EQ(flat, std::vector<uint8_t>(40, 255));
    // 100s that fall to 70 from position m on: white to m - 4, black from
    // m - 3 on.
    const uint32_t m = 20;
    std::vector<uint8_t> step(40, 100);
    for (uint32_t k = m; k < 40; ++k)
        step[k] = 70;
    picture_convertBW(step.data(), 40, 1);
    for (uint32_t k = 0; k < 40; ++k)
        EXPECT_EQ(step[k], k <= m - 4 ? 255 : 0) << k;
    // Each row starts white.
    std::vector<uint8_t> two = {50, 50, 50, 50, 50, 50, 90, 90, 90, 90,
                                90, 90, 90, 90, 90, 90, 90, 90, 90, 90};
    picture_convertBW(two.data(), 10, 2);
    EXPECT_EQ(two[0], 255);
    EXPECT_EQ(two[10], 255);
    // The last row looks past the picture's end at its last pixel: a
    // buffer of exactly the picture (sanitizers watch the reads).
    std::vector<uint8_t> *tight = new std::vector<uint8_t>(6, 100);
    (*tight)[5] = 60;
    picture_convertBW(tight->data(), 6, 1);
    EXPECT_EQ(*tight, (std::vector<uint8_t>{255, 255, 0, 0, 0, 0}));
    delete tight;
}

TEST_F(Picture, BlackAndWhiteAppliesToAPictureWhenSet) {
    set(pictureParam_agcBefore, 0);
    set(pictureParam_convertBW, 1);
    picture_takePicture(false);
    CaptureImage_ *img = picture_testHeld();
    ASSERT_NE(img, nullptr);
    for (uint8_t v : pixelsOf(img))
        ASSERT_TRUE(v == 0 || v == 255) << int(v);
}

TEST_F(Picture, APictureTakenWhileOneIsHeldReleasesTheHeldOneUnsent) {
    set(pictureParam_agcBefore, 0);
    picture_takePicture(false);
    CaptureImage_ *first = picture_testHeld();
    ASSERT_NE(first, nullptr);
    CaptureBuffer_ *firstBuffer = capture_firstBuffer(first);
    ASSERT_EQ(firstBuffer->camImage->locked, 1);
    ASSERT_EQ(protocol_setParam(protocolParam_imageDestination, imageDestination_host), 0);
    ASSERT_EQ(encoder_setParam(encoderParam_encodeType, 5), 0);
    camtest::clearConsole();
    picture_takePicture(false);
    // The first was not sent (an unknown type would have said so).
    EXPECT_EQ(camtest::console().find("Unknown sendType"), std::string::npos);
    EXPECT_EQ(firstBuffer->camImage->locked, 0);
    ASSERT_NE(picture_testHeld(), nullptr);
    EXPECT_EQ(decodeStates(), (std::vector<uintptr_t>{decodePause, decodeResume, decodePause}));
}

TEST_F(Picture, AFailedCaptureResumesDecoding) {
    set(pictureParam_agcBefore, 2);
    capture_close(); // no camera: every capture fails
    picture_takePicture(true);
    EXPECT_EQ(picture_testHeld(), nullptr);
    EXPECT_EQ(decodeStates(), (std::vector<uintptr_t>{decodePause, decodeResume}));
}

TEST_F(Picture, SettingsReadBackAndTheBeepVolumeStopsAt100) {
    struct Case {
        int index;
        int32_t value;
        uint32_t readBack;
    };
    const Case cases[] = {
        {pictureParam_xCordinate, 12, 12},
        {pictureParam_width, -1, 0xFFFFFFFFu},
        {pictureParam_rotateBy, 90, 90},
        {pictureParam_agcBefore, 0, 0},
        {pictureParam_preferredFOI, 1, 1},
        {pictureParam_targetTime, 250, 250},
        {pictureParam_pictureBeepVolume, 150, 100},
        {pictureParam_pictureBeepFreq, 3000, 3000},
        {pictureParam_pictureBeepNum, 2, 2},
    };
    for (const Case &c : cases) {
        set(c.index, c.value);
        uintptr_t v = 0;
        ASSERT_EQ(picture_getParam(c.index, &v), 0);
        EXPECT_EQ(v, c.readBack) << c.index;
    }
    uintptr_t v = 7;
    ASSERT_EQ(picture_getParam(pictureParam_postEvent, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(picture_getParam(pictureParam_numParams, &v), ERR_NOTSUPP);
    EXPECT_EQ(picture_setParam(pictureParam_numParams, 0), ERR_NOTSUPP);
}

} // namespace
