// Frames from the simulated sensor into memory through the capture engine:
// the connection test at open, whole frames byte for byte under the fixed
// scene's light, the engine's processed outputs, window rules, the request
// queue with its buffers, and the engine's faults.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

#include "Norvane/capture/capture.h"
#include "capture_support.h"
#include "common/illum/illum.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "kxerrors.h"

namespace {

using captest::grab;
using captest::pixels;

// zint -b CODE128 -d ABC123 --scale=2 --notext
const SimImage &abc123() {
    // zint runs once per process, at the first call. A failure is kept too, as an image without
    // pixels, so tests check the width first.
    static SimImage img = captest::zintImage("-b CODE128 -d ABC123 --scale=2 --notext");
    return img;
}

uint8_t at(const SimImage &img, int x, int y) {
    return img.pixels[size_t(y) * size_t(img.width) + size_t(x)];
}

// The full frame the sensor composes from a smaller file: centred in each
// half on the lightest grey of the file's edge; only the file's own area is
// compared.
bool holdsFile(const std::vector<uint8_t> &frame, const SimImage &src, double light) {
    // The offsets centre the file in a half 640 wide: a width of 200 gives x0 = 220, so the copies
    // start at columns 220 and 860. The file must fit into 640 x 960, or the indices leave the
    // frame.
    int x0 = (640 - src.width) / 2, y0 = (960 - src.height) / 2;
    for (int f = 0; f < 2; ++f)
        for (int y = 0; y < src.height; ++y)
            for (int x = 0; x < src.width; ++x) {
                // Rounded to the nearest grey and capped at 255: 255 at light 0.58 is 147.9, so
                // 148 is expected.
                uint8_t want = uint8_t(std::min(255.0, std::round(at(src, x, y) * light)));
                if (frame[size_t(y0 + y) * 1280 + size_t(f * 640 + x0 + x)] != want)
                    return false;
            }
    return true;
}

// Coordinates outside the image take the nearest edge pixel, so x = -1 reads column 0. This is the
// border rule the reference filters below expect of the engine.
uint8_t clampAt(const std::vector<uint8_t> &img, int w, int h, int x, int y) {
    x = std::clamp(x, 0, w - 1);
    y = std::clamp(y, 0, h - 1);
    return img[size_t(y) * size_t(w) + size_t(x)];
}

TEST(CaptureOpen, ConnectionTestPassesAndLogsNothing) {
    captest::boot(simSensorAr0130);
    ASSERT_EQ(capture_open(nullptr, nullptr), 0);
    uintptr_t results = 0;
    ASSERT_EQ(capture_getParam(captureParam_testResults, &results), 0);
    // Bits 0 to 10 all set is the result of a passed test; the stuck pin in the next test clears
    // one of them.
    EXPECT_EQ(results, 0x7FFu);
    capture_logTestResults();
    EXPECT_EQ(captest::messages().find("IMAGER FAILURE"), std::string::npos);
}

TEST(CaptureOpen, AStuckDataPinFailsTheOpen) {
    captest::boot(simSensorAr0130);
    // Pin 2 shows up as the mask 1 << 2 = 0x04 in the debug output, and as the cleared bit 2 in
    // the logged results: 0x7FF without 0x04 is 0x7FB.
    sim_cimceFault(simCimceStuckLow, 2);
    EXPECT_EQ(capture_open(nullptr, nullptr), ERR_DEVIO);
    EXPECT_NE(sim_debugOutput().find("CIMCE_DATA pins stuck LOW (problem bits = 0x04)"),
              std::string::npos);
    EXPECT_NE(captest::messages().find("Camera connection test failed"), std::string::npos);
    capture_logTestResults();
    EXPECT_NE(captest::messages().find("IMAGER FAILURE: 0x000007FB\t0x00000000"),
              std::string::npos);
}

TEST(CaptureOpen, NoSensorFailsWithoutATest) {
    captest::boot(simSensorNone);
    EXPECT_EQ(capture_open(nullptr, nullptr), ERR_DEVIO);
    uintptr_t results = 0;
    capture_getParam(captureParam_testResults, &results);
    // The error code is the same as for a stuck pin. Only bit 31 being set, and a capture count of
    // zero, show that the open gave up before starting the engine.
    EXPECT_EQ(results, 0x80000000u);
    EXPECT_EQ(sim_cimceCaptures(), 0u);
}

class Frames : public ::testing::Test {
  protected:
    void SetUp() override {
#ifdef KX_NO_IMAGE_CODECS
        GTEST_SKIP() << "this build reads no PNG files";
#endif
        // holdsFile would accept an empty image, since its loops would compare nothing, so a
        // missing symbol has to stop the test here.
        ASSERT_GT(abc123().width, 0) << "zint or the PNG loader failed";
        captest::boot(simSensorAr0130);
        ASSERT_EQ(capture_open(nullptr, nullptr), 0);
        // Set after capture_open, so the connection test runs before the symbol is in view.
        sim_sensorSetImages({abc123()});
    }
};

TEST_F(Frames, TheFileInBothFieldsByteForByte) {
    CaptureImage_ *img = grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
    ASSERT_NE(img, nullptr);
    EXPECT_FALSE(capture_timedOut());
    EXPECT_DOUBLE_EQ(sim_cimceLastLight(), 1.0);
    EXPECT_TRUE(holdsFile(pixels(img), abc123(), 1.0));
    capture_freeRequestFromImg(img);
}

TEST_F(Frames, MaximumBrightnessDimsTheScene) {
    ASSERT_EQ(illum_setParam(illumParam_maxBrightness, 40), 0);
    CaptureImage_ *img = grab(capture_typeRaw_bit, Rectangle{0, 0, 1280, 960});
    ASSERT_NE(img, nullptr);
    double light = sim_cimceLastLight();
    // The comparison below scales by the light the simulation reports, so this check pins that
    // value down first; at 0.58 a grey of 200 must arrive as 116.
    EXPECT_NEAR(light, 0.58, 1e-9);
    EXPECT_TRUE(holdsFile(pixels(img), abc123(), light));
    capture_freeRequestFromImg(img);
}

TEST_F(Frames, ProcessedOutputsMatchTheirReference) {
    // Columns 512 to 767 straddle the join of the two halves at 640, and both sides are even, as
    // the 2 x 2 averaging at the end needs.
    const Rectangle woi{512, 400, 256, 160};
    CaptureImage_ *rawImg = grab(capture_typeRaw_bit, woi);
    ASSERT_NE(rawImg, nullptr);
    // Copied out before the request is freed. This raw window is the reference for all outputs
    // below, which holds only because scene and light stay the same between the captures.
    std::vector<uint8_t> raw = pixels(rawImg);
    capture_freeRequestFromImg(rawImg);
    const int w = woi.width, h = woi.height;
    ASSERT_EQ(raw.size(), size_t(w * h));

    struct Case {
        int type;
        const char *name;
    } cases[] = {{capture_typeMin_bit, "min"},
                 {capture_typeMax_bit, "max"},
                 {capture_typeMed_bit, "median"},
                 {capture_typeFil_bit, "filtered"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        CaptureImage_ *img = grab(c.type, woi);
        ASSERT_NE(img, nullptr);
        std::vector<uint8_t> got = pixels(img);
        capture_freeRequestFromImg(img);
        ASSERT_EQ(got.size(), raw.size());
        int bad = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                // The nine pixels around (x, y), sorted: n[0] is the minimum, n[4] the median and
                // n[8] the maximum.
                std::vector<uint8_t> n;
                for (int j = -1; j <= 1; ++j)
                    for (int i = -1; i <= 1; ++i)
                        n.push_back(clampAt(raw, w, h, x + i, y + j));
                std::sort(n.begin(), n.end());
                // The filter weighs all nine pixels with 0x71 = 113 and divides by 1024, dropping
                // the fraction. The weights add up to 1017, so a flat grey of 200 becomes 203400
                // >> 10 = 198.
                uint32_t sum = 0;
                for (uint8_t v : n)
                    sum += 0x71u * v;
                uint8_t want = c.type == capture_typeMin_bit   ? n[0]
                               : c.type == capture_typeMax_bit ? n[8]
                               : c.type == capture_typeMed_bit ? n[4]
                                                               : uint8_t(std::min(255u, sum >> 10));
                // Mismatches are counted, so a wrong output gives one failure instead of one per
                // pixel.
                bad += got[size_t(y * w + x)] != want;
            }
        EXPECT_EQ(bad, 0);
    }
    CaptureImage_ *img = grab(capture_typeSSL_bit, woi);
    ASSERT_NE(img, nullptr);
    std::vector<uint8_t> ssl = pixels(img);
    capture_freeRequestFromImg(img);
    ASSERT_EQ(ssl.size(), size_t(w / 2 * h / 2));
    int bad = 0;
    for (int y = 0; y < h / 2; ++y)
        for (int x = 0; x < w / 2; ++x) {
            // Each output pixel is the mean of a 2 x 2 block, with halves rounded up by the + 2:
            // 10, 10, 11 and 11 add up to 42, and 44 / 4 gives 11.
            int sum = raw[size_t(2 * y * w + 2 * x)] + raw[size_t(2 * y * w + 2 * x + 1)] +
                      raw[size_t((2 * y + 1) * w + 2 * x)] +
                      raw[size_t((2 * y + 1) * w + 2 * x + 1)];
            bad += ssl[size_t(y * (w / 2) + x)] != uint8_t((sum + 2) / 4);
        }
    EXPECT_EQ(bad, 0);
}

// What the buffer held when the line-match interrupt came.
std::vector<uint8_t> atLineMatch;
// While this is null the callback copies nothing, so interrupts during capture_open, before there
// is a buffer to look at, are harmless to the test.
uint8_t *watched = nullptr;
void snapshotAtLineMatch(uint32_t event, void *) {
    // The whole frame is copied, not just the finished lines, so the test can also see what had
    // not been written yet.
    if (event == 20 && watched)
        atLineMatch.assign(watched, watched + 1280 * 960);
}

TEST(CaptureLines, LinesUpToTheLineMatchAreInMemoryAtItsInterrupt) {
#ifdef KX_NO_IMAGE_CODECS
    GTEST_SKIP() << "this build reads no PNG files";
#endif
    ASSERT_GT(abc123().width, 0) << "zint or the PNG loader failed";
    captest::boot(simSensorAr0130);
    ASSERT_EQ(capture_open(snapshotAtLineMatch, nullptr), 0);
    sim_sensorSetImages({abc123()});
    CaptureDescriptor_ d;
    capture_initCaptureDescriptor(&d, capture_typeRaw_bit, capture_Both_Fields);
    CaptureForm_ form{};
    capture_initCaptureForm(&form, &d, 480);
    CaptureRequest_ *req = capture_allocRequestImage(&form);
    ASSERT_NE(req, nullptr);
    capture_bindScene(req, captest::scene());
    atLineMatch.clear();
    ASSERT_EQ(capture_queueRequest(req), 0);
    CaptureBuffer_ *b = capture_firstBuffer(req->img);
    ASSERT_NE(b, nullptr);
    watched = b->camImage->pixels.buf;
    // The marker goes in after queueing, when the request has its buffer, and before run lets the
    // frame arrive; filled any later it would overwrite image lines.
    std::fill_n(watched, 1280 * 960, uint8_t(0x5A));
    captest::run(60);
    // The buffer goes back with the request, so the callback must not keep its address.
    watched = nullptr;
    ASSERT_EQ(req->status, 0);
    ASSERT_EQ(atLineMatch.size(), size_t(1280 * 960));
    std::vector<uint8_t> done = pixels(req->img);
    // The first 480 lines, 614400 bytes, must already be final at the interrupt, and the rest must
    // still hold the marker.
    EXPECT_TRUE(std::equal(done.begin(), done.begin() + 480 * 1280, atLineMatch.begin()));
    EXPECT_TRUE(std::all_of(atLineMatch.begin() + 480 * 1280, atLineMatch.end(),
                            [](uint8_t v) { return v == 0x5A; }));
    // Shows that the lower half did arrive afterwards; a capture that ended at the line match
    // would pass the two checks above.
    EXPECT_FALSE(
        std::all_of(done.begin() + 480 * 1280, done.end(), [](uint8_t v) { return v == 0x5A; }));
    capture_freeRequest(req);
}

} // namespace
