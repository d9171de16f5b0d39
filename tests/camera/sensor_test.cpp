// The sensor drivers on the simulated sensor: start-up traces of each board,
// the register arithmetic of gain, exposure, window and pixel clock, the
// AR0830's binning geometry and gain codes, and the restore after a power
// glitch.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "camera_support.h"
#include "drivers/sensor/sensors.h"
#include "kxerrors.h"

namespace {

using camtest::writes;

size_t count(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(SensorBoot, EachBoardTracesItsOwnSetUp) {
    // AR0130: 15 set-up writes and the 0x3064 fix (read, written back with
    // bits 7 and 8 cleared); the other sensors are never probed.
    camtest::boot(simSensorAr0130);
    std::vector<std::string> w = writes("ar0130");
    ASSERT_EQ(w.size(), 16u);
    EXPECT_EQ(w[0], "30 4C 20 00");
    EXPECT_EQ(w[13], "30 1A 10 D8");
    EXPECT_EQ(w[14], "31 12 FA CE");
    EXPECT_EQ(w[15], "30 64 18 02");
    EXPECT_FALSE(camtest::touched("6C"));
    EXPECT_FALSE(camtest::touched("1C"));
    int idReads = 0;
    for (const std::string &l : camtest::trace())
        idReads += l.rfind("i2c 0x20 r 3000:", 0) == 0;
    EXPECT_EQ(idReads, 1);
    EXPECT_EQ(camera_getImagerModel(), ar0130);

    // MT9M024: out of reset first, the same table without 0x3112.
    camtest::boot(simSensorMt9m024);
    w = writes("mt9m024");
    ASSERT_EQ(w.size(), 16u);
    EXPECT_EQ(w[0], "30 1A 00 58");
    for (const std::string &p : w)
        EXPECT_NE(p.substr(0, 5), "31 12") << p;
    EXPECT_EQ(camera_getImagerModel(), mt9m024);

    // AR0830: its 725 writes, then the bridge's 12.
    camtest::boot(simSensorAr0830);
    EXPECT_EQ(writes("ar0830").size(), 725u);
    EXPECT_EQ(writes("ar0830").back(), "01 00 01");
    EXPECT_EQ(writes("tc35874x").size(), 12u);
    EXPECT_EQ(writes("tc35874x").back(), "00 22 07 80");
    EXPECT_EQ(camera_getImagerModel(), ar0830);
    EXPECT_EQ(camera_getWidth(), 1920);
    EXPECT_EQ(camera_getHeight(), 1080);

    // No sensor: the do-nothing driver, 1280 x 960, three buffers.
    camtest::boot(simSensorNone);
    uintptr_t model = 0;
    ASSERT_EQ(camera_getParam(cameraParam_imagerModel, &model), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(model), "none");
    EXPECT_EQ(camera_getWidth(), 1280);
    EXPECT_EQ(camera_getHeight(), 960);
    for (int i = 0; i < 3; ++i)
        EXPECT_NE(camera_getImageBuffer(0), nullptr) << i;
    EXPECT_EQ(camera_getImageBuffer(0), nullptr);
}

TEST(SensorDrivers, Ar0130RegisterArithmetic) {
    camtest::boot(simSensorAr0130);
    CIM *cam = camera_getHandle();
    ASSERT_NE(cam, nullptr);
    // A gain of 32 % right after start-up is taken as applied.
    uint64_t before = sim_i2cTransfers();
    EXPECT_EQ(camera_setGainPercent(cam, 32), 0);
    EXPECT_EQ(sim_i2cTransfers(), before);
    struct Gain {
        int percent, code;
    };
    for (Gain g : {Gain{6, 0}, Gain{7, 1}, Gain{19, 1}, Gain{20, 2}, Gain{46, 2}, Gain{47, 3}}) {
        EXPECT_EQ(camera_setGainPercent(cam, g.percent), 0);
        EXPECT_EQ((sim_sensorReg16(0x30B0) >> 4) & 3, g.code) << g.percent;
        EXPECT_EQ(sim_sensorReg16(0x305E), 32);
        EXPECT_EQ(camera_getGainPercent(cam), g.percent);
    }
    EXPECT_EQ(camera_setExposureTime_us(cam, 1000), 0);
    EXPECT_EQ(sim_sensorReg16(0x3012), 46);
    // The same time again costs no transfer.
    before = sim_i2cTransfers();
    EXPECT_EQ(camera_setExposureTime_us(cam, 1000), 0);
    EXPECT_EQ(sim_i2cTransfers(), before);

    EXPECT_EQ(camera_setWindow(cam, 0, 0, 640, 960), 0);
    const uint16_t window[] = {0, 0, 959, 639, 986};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sim_sensorReg16(uint16_t(0x3002 + 2 * i)), window[i]) << i;

    struct Clock {
        uint32_t hz;
        int m; // -1: nothing written
    };
    for (Clock c :
         {Clock{66000000, 64}, Clock{66000001, 68}, Clock{45000000, 88}, Clock{80000000, -1}}) {
        before = sim_i2cTransfers();
        EXPECT_EQ(camera_setFrequency(cam, c.hz), 0);
        if (c.m < 0)
            EXPECT_EQ(sim_i2cTransfers(), before) << c.hz;
        else
            EXPECT_EQ(sim_sensorReg16(0x3030), c.m) << c.hz;
        EXPECT_EQ(camera_getFrequency(cam), c.hz);
    }
}

TEST(SensorDrivers, Mt9m024ExposureRowsAndPixelClockInStandby) {
    camtest::boot(simSensorMt9m024);
    CIM *cam = camera_getHandle();
    EXPECT_EQ(camera_setExposureTime_us(cam, 1000), 0);
    EXPECT_EQ(sim_sensorReg16(0x3012), 40);
    int ms = 0;
    EXPECT_EQ(camera_setExposureTime_ms(cam, 2), 0);
    EXPECT_EQ(camera_getExposureTime_ms(cam, &ms), 0);
    EXPECT_EQ(ms, 1); // 80 rows of 24.81 us
    camtest::clearTrace();
    EXPECT_EQ(camera_setFrequency(cam, 53625000), 0);
    std::vector<std::string> w = writes("mt9m024");
    ASSERT_EQ(w.size(), 6u);
    EXPECT_EQ(w[0].substr(0, 5), "30 1A"); // standby
    EXPECT_EQ(w[1], "30 30 00 34");
    EXPECT_EQ(w[5].substr(0, 5), "30 1A"); // and back
    EXPECT_EQ(sim_sensorReg16(0x301A) & 4, 4);
    EXPECT_EQ(camera_getDatapathRegister(cam), sim_sensorReg16(0x306E));
}

TEST(SensorDrivers, ExposureRangeWithoutRoomIsRefused) {
    camtest::boot(simSensorAr0130);
    struct Case {
        int index;
        int32_t value;
        int result;
    };
    for (Case c :
         {Case{cameraParam_maxExposure, 2, ERR_INVAL},
          Case{cameraParam_minExposure, 65534, ERR_INVAL},
          Case{cameraParam_minExposure, 65535, ERR_INVAL}, Case{cameraParam_maxExposure, 3, 0},
          Case{cameraParam_minExposure, 2, ERR_INVAL}, Case{cameraParam_minExposure, 1, 0}}) {
        EXPECT_EQ(camera_setParam(c.index, uintptr_t(uint32_t(c.value))), c.result)
            << c.index << " " << c.value;
    }
    uintptr_t lo = 0, hi = 0;
    camera_getParam(cameraParam_minExposure, &lo);
    camera_getParam(cameraParam_maxExposure, &hi);
    EXPECT_EQ(lo, 1u);
    EXPECT_EQ(hi, 3u);
    CIM *cam = camera_getHandle();
    EXPECT_EQ(camera_setExposurePercent(cam, 100), 0);
    EXPECT_EQ(sim_sensorReg16(0x3012), 2);
    EXPECT_EQ(camera_getExposurePercent(cam), 100);
}

TEST(SensorDrivers, Ar0830WindowBinningAndGainCodes) {
    camtest::boot(simSensorAr0830);
    CIM *cam = camera_getHandle();
    // No binning set since start-up: a window cannot be placed.
    EXPECT_EQ(camera_setWindow(cam, 0, 0, 1920, 1080), ERR_INVAL);
    EXPECT_NE(camtest::console().find("***** unsupported binning type"), std::string::npos);
    struct Case {
        BinningMode mode;
        uint16_t xStart, yStart, xInc, yInc;
    };
    for (Case c : {Case{binningNone, 960, 540, 1, 1}, Case{binningHorizontal, 0, 540, 2, 1},
                   Case{binningVertical, 960, 0, 1, 2}, Case{binningBoth, 0, 0, 2, 2}}) {
        EXPECT_EQ(ar0830_setBinning(cam->camCtrl, c.mode), 0);
        EXPECT_EQ(camera_setWindow(cam, 0, 0, 1920, 1080), 0);
        EXPECT_EQ(sim_sensorReg8(0x0344) << 8 | sim_sensorReg8(0x0345), c.xStart) << int(c.mode);
        EXPECT_EQ(sim_sensorReg8(0x0346) << 8 | sim_sensorReg8(0x0347), c.yStart) << int(c.mode);
        EXPECT_EQ(sim_sensorReg8(0x0381), c.xInc);
        EXPECT_EQ(sim_sensorReg8(0x0385), c.yInc);
        // (A different window after each mode, so that the next is written.)
        EXPECT_EQ(camera_setWindow(cam, 0, 0, 16, 16), 0);
    }
    // The range counts the binning's offset: without binning the window
    // starts at 960 on the array, so x + w may reach 2880 only.
    EXPECT_EQ(ar0830_setBinning(cam->camCtrl, binningNone), 0);
    EXPECT_EQ(camera_setWindow(cam, 0, 0, 2880, 1080), 0);
    EXPECT_EQ(camera_setWindow(cam, 1000, 0, 1920, 1080), -1);
    EXPECT_EQ(camera_setWindow(cam, 0, 600, 16, 1080), -1);
    EXPECT_EQ(ar0830_setBinning(cam->camCtrl, BinningMode(7)), ERR_INVAL);

    // Gain codes: with both binnings the index itself, 100 % -> 127;
    // without binning the first code four times the ratio.
    EXPECT_EQ(ar0830_setBinning(cam->camCtrl, binningBoth), 0);
    EXPECT_EQ(camera_setGainPercent(cam, 100), 0);
    EXPECT_EQ(sim_sensorReg8(0x3062), 127);
    EXPECT_EQ(camera_setGainPercent(cam, 50), 0);
    EXPECT_EQ(sim_sensorReg8(0x3062), 63);
    EXPECT_EQ(ar0830_setBinning(cam->camCtrl, binningNone), 0);
    EXPECT_EQ(camera_setGainPercent(cam, 40), 0); // index 51, ratio 9: first entry >= 36
    EXPECT_EQ(sim_sensorReg8(0x3062), 83);
    EXPECT_EQ(camera_setGainPercent(cam, 100), 0); // 4 x 230 is beyond the table
    EXPECT_EQ(sim_sensorReg8(0x3062), 127);
    // 0 % changes nothing (and reads no entry before the table); above 100
    // is taken as 100.
    uint64_t before = sim_i2cTransfers();
    EXPECT_EQ(camera_setGainPercent(cam, 0), 0);
    EXPECT_EQ(sim_i2cTransfers(), before);
    EXPECT_EQ(ar0830_setBinning(cam->camCtrl, binningBoth), 0);
    EXPECT_EQ(camera_setGainPercent(cam, 30), 0);
    EXPECT_EQ(camera_setGainPercent(cam, 1000), 0);
    EXPECT_EQ(sim_sensorReg8(0x3062), 127);
    EXPECT_EQ(camera_getGainPercent(cam), 100);
}

TEST(SensorDrivers, Ar0830ExposureFromItsClocks) {
    camtest::boot(simSensorAr0830);
    CIM *cam = camera_getHandle();
    // 16.5 MHz x 0x47 / 8 = 146.4375 MHz; a line of 0x7980 / 4 = 7776
    // clocks: 10 ms is 188 lines.
    EXPECT_EQ(camera_setExposureTime_us(cam, 10000), 0);
    EXPECT_EQ(sim_sensorReg8(0x0202) << 8 | sim_sensorReg8(0x0203), 188);
    int us = 0;
    EXPECT_EQ(camera_getExposureTime_us(cam, &us), 0);
    EXPECT_EQ(us, 10000);
    EXPECT_EQ(camera_setExposureTime_us(cam, 0), ERR_INVAL);
    EXPECT_EQ(camera_setExposureTime_us(cam, 70000), ERR_INVAL);
}

TEST(SensorDrivers, Ar0130RestoresItsSettingsAfterAPowerGlitch) {
    camtest::boot(simSensorAr0130);
    CIM *cam = camera_getHandle();
    ASSERT_EQ(camera_setWindow(cam, 100, 50, 640, 480), 0);
    ASSERT_EQ(camera_setExposureTime_us(cam, 2000), 0);
    ASSERT_EQ(camera_setGainPercent(cam, 25), 0);
    ASSERT_EQ(ar0130_setBinning(cam->camCtrl, binningHorizontal), 0);
    camera_open(0, nullptr, nullptr);
    ASSERT_EQ(camera_streamOn(cam), 0);
    ASSERT_EQ(camera_streamOff(nullptr), 0);
    sim_sensorGlitch();
    EXPECT_EQ(sim_sensorReg16(0x3112), 0);
    EXPECT_EQ(sim_sensorReg16(0x3032), 0);
    camtest::clearConsole();
    ASSERT_EQ(camera_streamOn(cam), 0);
    EXPECT_EQ(count(camtest::console(), "imager reset detected!"), 1u);
    EXPECT_EQ(sim_sensorReg16(0x3112), 0xFACE);
    const uint16_t window[] = {50, 100, 529, 739, 506};
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(sim_sensorReg16(uint16_t(0x3002 + 2 * i)), window[i]) << i;
    EXPECT_EQ(sim_sensorReg16(0x3012), 92);           // 2000 us
    EXPECT_EQ((sim_sensorReg16(0x30B0) >> 4) & 3, 2); // 25 %
    EXPECT_EQ(sim_sensorReg16(0x3032), 1);
    EXPECT_EQ(sim_sensorReg16(0x301A), 0x10DC);
    // Streaming on and off again finds the set-up in place.
    ASSERT_EQ(camera_streamOff(nullptr), 0);
    ASSERT_EQ(camera_streamOn(cam), 0);
    EXPECT_EQ(count(camtest::console(), "imager reset detected!"), 1u);
}

} // namespace
