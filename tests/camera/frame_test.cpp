// What the simulated sensor sends while the firmware drives it: a zint
// symbol's PNG file at the set-up values, the grey levels under exposure
// and gain, mirroring, binning, the AR0830's readout and the test pattern.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "camera_support.h"
#include "drivers/mipi/mipiDeserializer.h"
#include "drivers/sensor/sensors.h"
#include "image_io.h"
#include "support/temp_dir.h"

namespace {

// zint -b CODE128 -d ABC123 --scale=2 --notext, loaded as the sensor sees it.
const SimImage &abc123() {
    static SimImage img = [] {
        TempDir dir("kx_camera");
        std::string path = dir.file("abc123.png");
        std::string cmd = "zint -b CODE128 -d ABC123 --scale=2 --notext -o '" + path + "'";
        EXPECT_EQ(std::system(cmd.c_str()), 0);
        GreyImage grey;
        std::string err;
        image_load(path, grey, err); // (a build without PNG support reads nothing)
        return camtest::simImage(grey.width, grey.height, grey.pixels);
    }();
    return img;
}

SimImage ramp(int width, int height) {
    std::vector<uint8_t> px(size_t(width) * size_t(height));
    for (size_t i = 0; i < px.size(); ++i)
        px[i] = uint8_t(i % size_t(width) % 256);
    return camtest::simImage(width, height, px);
}

// A pixel; 0 outside the image.
uint8_t at(const SimImage &img, int x, int y) {
    if (x < 0 || y < 0 || x >= img.width || y >= img.height)
        return 0;
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
}

// Whether `frame` holds `src` with its top-left corner at (x0, y0).
bool holds(const SimImage &frame, const SimImage &src, int x0, int y0) {
    if (x0 < 0 || y0 < 0 || x0 + src.width > frame.width || y0 + src.height > frame.height)
        return false;
    for (int y = 0; y < src.height; ++y)
        for (int x = 0; x < src.width; ++x)
            if (at(frame, x0 + x, y0 + y) != at(src, x, y))
                return false;
    return true;
}

CIM *streaming(SimSensorModel sensor, const SimImage &scene) {
    camtest::boot(sensor);
    sim_sensorSetImages({scene});
    CIM *cam = camera_open(0, nullptr, nullptr);
    EXPECT_EQ(camera_streamOn(cam), 0);
    return cam;
}

SimImage frame() {
    SimImage f;
    EXPECT_TRUE(sim_sensorFrame(&f)) << "the sensor does not stream";
    return f;
}

TEST(SensorFrames, TheFileInBothFieldsAtTheSetUpValues) {
    const SimImage &src = abc123();
#ifdef KX_NO_IMAGE_CODECS
    GTEST_SKIP() << "this build reads no PNG files";
#endif
    ASSERT_GT(src.width, 0);
    ASSERT_LE(src.width, 640);
    streaming(simSensorAr0130, src);
    SimImage f = frame();
    ASSERT_EQ(f.width, 1280);
    ASSERT_EQ(f.height, 960);
    int x0 = (640 - src.width) / 2, y0 = (960 - src.height) / 2;
    EXPECT_TRUE(holds(f, src, x0, y0));
    EXPECT_TRUE(holds(f, src, 640 + x0, y0));
    // Around it the lightest grey of the file's edge (zint's bars reach
    // it, its spaces are white).
    for (int x : {0, 639, 640, 1279})
        EXPECT_EQ(at(f, x, 0), 255) << x;
    // 960 + 26 rows of 21.67 us.
    EXPECT_NEAR(sim_sensorFrameTimeUs(), 986 * 21.67, 0.01);

    // The AR0830 reads the same scene from its array through binning both.
    streaming(simSensorAr0830, src);
    f = frame();
    ASSERT_EQ(f.width, 1920);
    ASSERT_EQ(f.height, 1080);
    x0 = (960 - src.width) / 2;
    y0 = (1080 - src.height) / 2;
    EXPECT_TRUE(holds(f, src, x0, y0));
    EXPECT_TRUE(holds(f, src, 960 + x0, y0));
}

// A symbol without a quiet zone lies on the ground it was cut from: the
// lightest grey of its edge, not the mean of its dark edge modules.
TEST(SensorFrames, ASmallImageLiesOnTheLightestGreyOfItsEdge) {
    std::vector<uint8_t> px(size_t(40) * 30, 20);
    for (int y = 5; y < 25; ++y)
        for (int x = 5; x < 35; ++x)
            px[size_t(y) * 40 + size_t(x)] = 250;
    px[17] = 180; // one lighter module on the top edge
    px[size_t(29) * 40 + 3] = 90;
    const SimImage src = camtest::simImage(40, 30, px);
    streaming(simSensorAr0130, src);
    SimImage f = frame();
    const int x0 = (640 - 40) / 2, y0 = (960 - 30) / 2;
    EXPECT_TRUE(holds(f, src, x0, y0));
    for (int x : {0, x0 - 1, x0 + 40, 639, 640, 1279})
        for (int y : {0, y0 - 1, y0 + 30, 959})
            EXPECT_EQ(at(f, x, y), 180) << x << "," << y;
}

TEST(SensorFrames, ExposureRowsAndGainScaleTheGreyLevels) {
    const SimImage src = ramp(256, 64);
    CIM *cam = streaming(simSensorAr0130, src);
    const int x0 = (640 - 256) / 2, y0 = (960 - 64) / 2;
    ASSERT_TRUE(holds(frame(), src, x0, y0));
    struct Step {
        int exposure_us, gain;
        double factor;
    };
    // 10097 us is 466 rows (twice the set-up's 233); 7 % doubles the gain.
    for (Step s : {Step{10097, 6, 2}, Step{5049, 7, 2}, Step{10097, 7, 4}, Step{5049, 6, 1}}) {
        ASSERT_EQ(camera_setExposureTime_us(cam, s.exposure_us), 0);
        ASSERT_EQ(camera_setGainPercent(cam, s.gain), 0);
        SimImage f = frame();
        for (int v = 0; v < 256; v += 5) {
            int want = std::min(255, int(v * s.factor + 0.5));
            ASSERT_EQ(at(f, x0 + v, y0 + 10), want)
                << v << " at " << s.exposure_us << " us, " << s.gain << " %";
        }
    }
}

TEST(SensorFrames, MirroringAndBinningMoveThePixels) {
    const SimImage src = ramp(256, 64);
    CIM *cam = streaming(simSensorAr0130, src);
    SimImage plain = frame();
    ASSERT_EQ(camera_streamOff(cam), 0);
    ASSERT_EQ(camera_setMirroring(cam, mirrorHorizontal), 0);
    ASSERT_EQ(camera_streamOn(cam), 0);
    SimImage mirrored = frame();
    ASSERT_EQ(camera_streamOff(cam), 0);
    ASSERT_EQ(camera_setMirroring(cam, mirrorVertical), 0);
    ASSERT_EQ(camera_streamOn(cam), 0);
    SimImage flipped = frame();
    for (int y : {0, 470, 500, 959})
        for (int x : {0, 300, 400, 1000, 1279}) {
            EXPECT_EQ(at(mirrored, x, y), at(plain, 1279 - x, y)) << x << "," << y;
            EXPECT_EQ(at(flipped, x, y), at(plain, x, 959 - y)) << x << "," << y;
        }
    ASSERT_EQ(camera_streamOff(cam), 0);
    ASSERT_EQ(camera_setMirroring(cam, mirrorNone), 0);
    ASSERT_EQ(ar0130_setBinning(cam->camCtrl, binningHorizontal), 0);
    ASSERT_EQ(camera_streamOn(cam), 0);
    SimImage binned = frame();
    ASSERT_EQ(binned.width, 640);
    ASSERT_EQ(binned.height, 960);
    for (int x = 150; x < 350; x += 7) {
        int sum = at(plain, 2 * x, 480) + at(plain, 2 * x + 1, 480);
        EXPECT_EQ(at(binned, x, 480), (sum + 1) / 2) << x;
    }
    // A window is cut from the array.
    ASSERT_EQ(ar0130_setBinning(cam->camCtrl, binningNone), 0);
    ASSERT_EQ(camera_setWindow(cam, 192, 448, 256, 64), 0);
    SimImage windowed = frame();
    ASSERT_EQ(windowed.width, 256);
    ASSERT_EQ(windowed.height, 64);
    EXPECT_TRUE(holds(windowed, src, 0, 0));
}

TEST(SensorFrames, Ar0830ReadoutFollowsBinningAndTheBridge) {
    const SimImage src = ramp(256, 64);
    CIM *cam = streaming(simSensorAr0830, src);
    SimImage both = frame();
    ASSERT_EQ(camera_setBinning(cam, binningNone), 0);
    SimImage none = frame();
    ASSERT_EQ(none.width, 1920);
    // Without binning the middle of the array: the scene at twice the scale.
    for (int y : {0, 500, 1079})
        for (int x : {0, 333, 1919})
            EXPECT_EQ(at(none, x, y), at(both, 480 + x / 2, 270 + y / 2)) << x << "," << y;
    // Frames pass only while the bridge's PLL runs and the sensor streams.
    ASSERT_EQ(tc35874x_disablePll(), 0);
    SimImage f;
    EXPECT_FALSE(sim_sensorFrame(&f));
    ASSERT_EQ(camera_streamOff(cam), 0);
    EXPECT_FALSE(sim_sensorFrame(&f));
    ASSERT_EQ(camera_streamOn(cam), 0);
    EXPECT_TRUE(sim_sensorFrame(&f));
}

TEST(SensorFrames, SourcesOfOtherSizesListsTestPatternAndNoise) {
    // Larger than the frame: centre-cropped.
    SimImage big = ramp(1400, 1000);
    CIM *cam = streaming(simSensorAr0130, big);
    SimImage f = frame();
    for (int x : {0, 500, 1279})
        EXPECT_EQ(at(f, x, 400), at(big, x + 60, 420)) << x;
    // A list: one per frame, the last repeating.
    SimImage a = ramp(8, 8), b = ramp(16, 8);
    sim_sensorSetImages({a, b});
    EXPECT_TRUE(holds(frame(), a, (640 - 8) / 2, (960 - 8) / 2));
    EXPECT_TRUE(holds(frame(), b, (640 - 16) / 2, (960 - 8) / 2));
    EXPECT_TRUE(holds(frame(), b, (640 - 16) / 2, (960 - 8) / 2));
    // Marching ones: x -> 1 << ((x / 2) mod 8).
    ASSERT_EQ(camera_setTestPattern(cam, camera_marching1), 0);
    f = frame();
    for (int x : {0, 1, 2, 5, 14, 15, 16, 1279})
        EXPECT_EQ(at(f, x, 7), 1 << ((x / 2) % 8)) << x;
    ASSERT_EQ(camera_setTestPattern(cam, camera_normal), 0);
    // Seeded noise repeats with its seed (in a small window).
    sim_sensorSetImages({big});
    ASSERT_EQ(camera_setWindow(cam, 600, 400, 64, 64), 0);
    SimImage clean = frame();
    sim_sensorSetNoise(4.0, 7);
    SimImage n1 = frame();
    sim_sensorSetNoise(4.0, 7);
    SimImage n2 = frame();
    EXPECT_EQ(n1.pixels, n2.pixels);
    EXPECT_NE(n1.pixels, clean.pixels);
    sim_sensorSetNoise(0, 0);
}

} // namespace
