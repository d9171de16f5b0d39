// The camera layer's forwarding, buffers, binning and register parameters,
// the imager-timing settings, and the MIPI bridge registry and driver.
#include <gtest/gtest.h>

#include <string>

#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "drivers/cimce/cimce_hv3310.h"
#include "Norvane/indicate/indicate.h"
#include "camera_support.h"
#include "drivers/mipi/mipiDeserializer.h"
#include "drivers/sensor/sensors.h"
#include "kxerrors.h"

namespace {

uint16_t ar0830Reg16(uint16_t address) {
    return uint16_t(sim_sensorReg8(address) << 8 | sim_sensorReg8(uint16_t(address + 1)));
}

TEST(CameraLayer, BuffersFieldsAndAWakeRightAfterStartUp) {
    camtest::boot(simSensorAr0130);
    EXPECT_EQ(camera_getNumFields(), 2);
    const ImageField *left = camera_getField(0), *right = camera_getField(1);
    EXPECT_EQ(left->x, 0u);
    EXPECT_EQ(left->width, 640u);
    EXPECT_EQ(left->resolution, 250u);
    EXPECT_EQ(right->x, 640u);
    EXPECT_EQ(right->resolution, 430u);
    EXPECT_EQ(camera_getLineMatchCount(), 32);
    Window win{};
    EXPECT_EQ(camera_getMaxWindow(&win), 0);
    EXPECT_EQ(win.end.x, 1279);
    EXPECT_EQ(win.lineLen, 1280);

    CameraImage *images[3];
    for (CameraImage *&img : images) {
        img = camera_getImageBuffer(0);
        ASSERT_NE(img, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(img->pixels.buf) % 32, 0u);
        EXPECT_EQ(img->pixels.size, 1280u * 960u);
    }
    EXPECT_EQ(camera_getImageBuffer(0), nullptr);
    CIM *cam = camera_open(0, nullptr, nullptr);
    camera_putImageBuffer(cam, images[1]);
    EXPECT_EQ(camera_getImageBuffer(0), images[1]);
    camera_putImageBuffer(cam, nullptr);
    EXPECT_NE(camtest::console().find("Invalid call to camera_putImageBuffer with NULL img"),
              std::string::npos);

    // The sensor is already powered: no transfer, 0.
    uint64_t before = sim_i2cTransfers();
    EXPECT_EQ(camera_wake(), 0);
    EXPECT_EQ(sim_i2cTransfers(), before);
    // After a suspend the wake powers it up and runs the set-up again.
    camera_suspend();
    EXPECT_FALSE(sim_gpioLevel(7)); // the 1.8 V supply is off
    EXPECT_EQ(camera_wake(), 0);
    EXPECT_EQ(sim_sensorReg16(0x3112), 0xFACE);
}

TEST(CameraLayer, NullHandlesAndUnsupportedModes) {
    camtest::boot(simSensorAr0130);
    CIM *cam = camera_open(0, nullptr, nullptr);
    EXPECT_EQ(camera_setGainPercent(nullptr, 10), ERR_NODEV);
    EXPECT_NE(camtest::console().find("Invalid call to camera_setGainPercent with NULL CIM\r\n"),
              std::string::npos);
    EXPECT_EQ(camera_setWindow(nullptr, 0, 0, 1, 1), ERR_NODEV);
    camtest::clearConsole();
    EXPECT_EQ(camera_setMirroring(cam, 4), 0);
    EXPECT_EQ(camtest::console(), "ERROR: Unsupported mirroring mode (4)\r\n");
    // Mirroring while streaming is refused by the sensor.
    ASSERT_EQ(camera_streamOn(cam), 0);
    EXPECT_EQ(camera_setMirroring(cam, mirrorBoth), ERR_INVAL);
    ASSERT_EQ(camera_streamOff(cam), 0);
    EXPECT_EQ(camera_setMirroring(cam, mirrorBoth), 0);
    EXPECT_EQ(sim_sensorReg16(0x3040), 0xC000);
    // Slew rates on the parallel sensors only; the AR0830 answers 0.
    EXPECT_EQ(camera_setSlewRate(cam, 5), 0);
    EXPECT_EQ(camera_getSlewRate(cam), 5);
    EXPECT_EQ(camera_setSlewRateData(cam, 3), 0);
    EXPECT_EQ(camera_getSlewRateData(cam), 3);
    EXPECT_EQ(sim_sensorReg16(0x306E) & 0xFC00, (3 << 13) | (5 << 10));
    EXPECT_EQ(camera_setSlewRate(cam, 8), 0); // out of range: nothing
    EXPECT_EQ(camera_getSlewRate(cam), 5);

    // The imager-failure indication registered at open is played as a
    // trace line; registering the name again makes a second one of a name
    // of its own.
    camtest::clearTrace();
    EXPECT_EQ(indicate_indicate("imagerFailure", false), 0);
    ASSERT_FALSE(camtest::trace().empty());
    EXPECT_EQ(camtest::trace().back(), "indicate imagerFailure");
    EXPECT_EQ(indicate_indicate("nothing such", false), ERR_NODATA);
    EXPECT_STREQ(indicate_allocIndication("imagerFailure", false), "_1_imagerFailure");
}

TEST(CameraLayer, BinningParameterFollowsTheSensorsRule) {
    // AR0130: any value is kept, the sensor's binning register untouched.
    camtest::boot(simSensorAr0130);
    uintptr_t v = 0;
    EXPECT_EQ(camera_getParam(cameraParam_binningMode, &v), 0);
    EXPECT_EQ(intptr_t(v), -2);
    uint64_t before = sim_i2cTransfers();
    EXPECT_EQ(camera_setParam(cameraParam_binningMode, 2), 0);
    EXPECT_EQ(sim_i2cTransfers(), before);
    EXPECT_EQ(camera_getParam(cameraParam_binningMode, &v), 0);
    EXPECT_EQ(intptr_t(v), 2);
    EXPECT_EQ(camera_setParam(cameraParam_binningMode, 4), ERR_INVAL);
    EXPECT_EQ(camera_setParam(cameraParam_binningMode, uintptr_t(uint32_t(-2))), ERR_INVAL);

    // AR0830: -1 is its default, binning both.
    camtest::boot(simSensorAr0830);
    CIM *cam = camera_getHandle();
    ASSERT_EQ(camera_setBinning(cam, binningNone), 0);
    EXPECT_EQ(ar0830Reg16(0x0380), 1);
    EXPECT_EQ(camera_setParam(cameraParam_binningMode, uintptr_t(uint32_t(-1))), 0);
    EXPECT_EQ(ar0830Reg16(0x0380), 2);
    EXPECT_EQ(ar0830Reg16(0x0384), 2);
    EXPECT_EQ(ar0830Reg16(0x0348), 3840);
    EXPECT_EQ(camera_getDefaultBinning(), binningBoth);
}

TEST(CameraLayer, RegisterParametersTakeOffsetsOrAddresses) {
    camtest::boot(simSensorMt9m024);
    CIM *cam = camera_getHandle();
    ASSERT_EQ(camera_setExposureTime_us(cam, 1000), 0);
    for (uint32_t address : {0x12u, 0x3012u}) {
        EXPECT_EQ(camera_setParam(cameraParam_readReg, address), 0);
        uintptr_t text = 0;
        ASSERT_EQ(camera_getParam(cameraParam_getReadReg, &text), 0);
        EXPECT_STREQ(reinterpret_cast<const char *>(text), "<Sensor reg=0x3012 val=0x0028 />")
            << address;
    }
    EXPECT_EQ(camera_setParam(cameraParam_readReg, uintptr_t(uint32_t(-5))), 0);
    // Writes by parameter: the register first (0x3000 to 0x3FDA), then the value.
    EXPECT_EQ(camera_setParam(cameraParam_setWriteReg, 0x2FFE), -1);
    EXPECT_EQ(camera_setParam(cameraParam_setWriteReg, 0x3070), 0);
    EXPECT_EQ(camera_setParam(cameraParam_writeReg, 0x0002), 0);
    EXPECT_EQ(sim_sensorReg16(0x3070), 2);
    uintptr_t v = 0;
    EXPECT_EQ(camera_getParam(cameraParam_chipVer, &v), 0);
    EXPECT_EQ(v, 0x2400u);
    EXPECT_EQ(camera_getParam(cameraParam_chipRev, &v), 0);
    EXPECT_EQ(v, 0x42u);
    EXPECT_EQ(camera_getParam(cameraParam_fuseID, &v), 0);
    EXPECT_STREQ(reinterpret_cast<const char *>(v), "00010C405E270A13");
    EXPECT_EQ(sim_sensorReg16(0x301A) & 0x20, 0); // the fuse registers closed again
    EXPECT_EQ(camera_setParam(99, 0), ERR_NOTSUPP);

    // The write's factory default (all ones, set at every start) writes
    // nothing, also on the AR0830, whose register 0 is in its range.
    camtest::boot(simSensorAr0830);
    uint64_t before = sim_i2cTransfers();
    EXPECT_EQ(camera_setParam(cameraParam_writeReg, 0xFFFFFFFFu), 0);
    EXPECT_EQ(sim_i2cTransfers(), before);
    EXPECT_EQ(camera_setParam(cameraParam_setWriteReg, 0x3062), 0);
    EXPECT_EQ(camera_setParam(cameraParam_writeReg, 0x0A0B), 0);
    EXPECT_EQ(sim_sensorReg8(0x3062), 0x0A);
    EXPECT_EQ(sim_sensorReg8(0x3063), 0x0B);
}

TEST(CameraLayer, ImagerTimingSettingsActOnTheCapturesCamera) {
    camtest::boot(simSensorAr0130);
    cimce_testReset();
    cimce_init();
    // The connection test at open captures under a normal-mode scene.
    agcMode_testReset();
    agcMode_init();
    sceneMgr_testReset();
    sceneMgr_init();
    capture_testReset();
    capture_init();
    ASSERT_EQ(capture_open(nullptr, nullptr), 0);
    struct Case {
        int index;
        int32_t value;
        int32_t read;
    };
    for (Case c : {Case{firmwareParam_pixClkSlewRate, 6, 6}, Case{firmwareParam_dOutSlewRate, 2, 2},
                   Case{firmwareParam_pixClkSlewRate, -1, 6},
                   Case{firmwareParam_setPxClkFreq, 70125000, 70125000},
                   Case{firmwareParam_setPxClkFreq, 0, 70125000}}) {
        EXPECT_EQ(firmware_setParam(c.index, uintptr_t(uint32_t(c.value))), 0);
        uintptr_t v = 0;
        EXPECT_EQ(firmware_getParam(c.index, &v), 0);
        EXPECT_EQ(int32_t(v), c.read) << c.index << " " << c.value;
    }
    EXPECT_EQ(sim_sensorReg16(0x3030), 68);
    uintptr_t v = 0;
    EXPECT_EQ(firmware_getParam(3, &v), ERR_NOTSUPP);
    EXPECT_EQ(firmware_setParam(3, 0), ERR_NOTSUPP);
}

TEST(MipiBridge, RegistryAndDriver) {
    camtest::boot(simSensorAr0830);
    MipiDeserializer *bridge = mipiDeserializer_selected();
    ASSERT_NE(bridge, nullptr);
    EXPECT_TRUE(bridge->isOpen);
    // The start-up sequence left the PLL and the clock running.
    EXPECT_EQ(sim_bridgeReg16(tc35874x_PLLCtl1) & 0x11, 0x11);
    EXPECT_EQ(tc35874x_getChipId(), 0x44);
    EXPECT_EQ(tc35874x_getRevId(), 0x01);

    // Registered twice: listed once (the list is the head and this entry).
    mipiDeserializer_register(bridge);
    EXPECT_EQ(bridge->entry.next, bridge->entry.prev);
    EXPECT_EQ(bridge->entry.next->next, &bridge->entry);

    uint64_t before = sim_i2cTransfers();
    EXPECT_EQ(mipiDeserializer_setNumLanes(0), -1);
    EXPECT_EQ(mipiDeserializer_setNumLanes(5), -1);
    EXPECT_EQ(sim_i2cTransfers(), before);
    EXPECT_EQ(mipiDeserializer_setNumLanes(4), 0);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_ConfCtl) & 3, 0);
    EXPECT_EQ(mipiDeserializer_setNumLanes(2), 0);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_ConfCtl), 0x0146);

    EXPECT_EQ(tc35874x_setFifoDelay(511), 0);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_FiFoCtl), 511);
    camtest::clearConsole();
    EXPECT_EQ(tc35874x_setFifoDelay(512), -1);
    EXPECT_EQ(camtest::console(), "ERROR: FiFo_Level cannot exceed 511\r\n");
    EXPECT_EQ(sim_bridgeReg16(tc35874x_FiFoCtl), 511);

    // Streaming switches the PLL: off for stream-off, on for stream-on.
    CIM *cam = camera_open(0, nullptr, nullptr);
    EXPECT_EQ(camera_streamOff(cam), 0);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_PLLCtl1) & 0x11, 0);
    EXPECT_EQ(camera_streamOn(cam), 0);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_PLLCtl1) & 0x11, 0x11);

    // The bridge's settings while open: -1 is ignored.
    uintptr_t v = 0;
    EXPECT_EQ(tc35874x_setParam(tc35874xParam_pllCtl0, 0xF120), 0);
    EXPECT_EQ(tc35874x_getParam(tc35874xParam_pllCtl0, &v), 0);
    EXPECT_EQ(v, 0xF120u);
    EXPECT_EQ(tc35874x_setParam(tc35874xParam_clkCtl, 0xFFFFFFFFu), 0);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_CLKCtrl), 0x0011);
    EXPECT_EQ(tc35874x_setParam(3, 1), ERR_INVAL);
}

TEST(MipiBridge, AProbeOfAnotherChipClosesItAndNothingIsForwarded) {
    camtest::boot(simSensorAr0830);
    mipiDeserializer_testReset();
    // No bridge selected: the forwarders answer ERR_NODEV.
    mipiDeserializer_init();
    EXPECT_EQ(mipiDeserializer_exitSleep(), ERR_NODEV);
    EXPECT_EQ(mipiDeserializer_enterSleep(), ERR_NODEV);
    EXPECT_EQ(mipiDeserializer_setNumLanes(2), ERR_NODEV);

    sim_bridgeSetChipId(0x4400);
    tc35874x_init();
    EXPECT_EQ(mipiDeserializer_open(), ERR_NODEV);
    EXPECT_EQ(mipiDeserializer_selected(), nullptr);
    // Closed again: the settings answer as for a closed bridge.
    uintptr_t v = 123;
    EXPECT_EQ(tc35874x_getParam(tc35874xParam_pllCtl0, &v), 0);
    EXPECT_EQ(v, 123u);
    EXPECT_EQ(tc35874x_setParam(tc35874xParam_pllCtl0, uintptr_t(uint32_t(-1))), 0);
    EXPECT_EQ(tc35874x_setParam(tc35874xParam_pllCtl0, 0xF116), ERR_NODEV);
    // The camera layer goes on with its sensor all the same.
    CIM *cam = camera_open(0, nullptr, nullptr);
    EXPECT_EQ(camera_streamOff(cam), 0);
    EXPECT_EQ(camera_streamOn(cam), 0);
}

TEST(MipiBridge, TestMenus) {
    camtest::boot(simSensorAr0830);
    auto typed = [](const std::string &s) {
        sim_serialFromHost(simLineConsole, reinterpret_cast<const uint8_t *>(s.data()), s.size());
    };
    // Lanes (3), then back (0).
    typed("3\r0\r");
    mipiDeserializer_Test_Main();
    std::string out = camtest::console();
    EXPECT_NE(out.find("MIPI Deserializer Test Menu"), std::string::npos);
    EXPECT_NE(out.find("Testing mipiDeserializer_setNumLanes(n)...\tn = 0:\tPASS\tn = 1:\tPASS"
                       "\tn = 2:\tPASS\tn = 3:\tPASS\tn = 4:\tPASS\tn = 5:\tPASS"),
              std::string::npos)
        << out;
    camtest::clearConsole();
    // setFifoDelay with 70000, then with 300; setPclkFreq 80 MHz; back
    // (a menu at a time: the console's receive FIFO holds 16 characters).
    for (const char *input : {"2\r70000\r0\r", "2\r300\r0\r", "10\r80\r0\r"}) {
        typed(input);
        tc35874x_Test_Main();
    }
    out = camtest::console();
    EXPECT_NE(out.find("ERROR: input must be in range 0 - 65535\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("tc35874x_setFifoDelay()\tsucceeded\r\n"), std::string::npos) << out;
    EXPECT_NE(out.find("** PLLCtl0 = 0xE122\r\nsetPclkFreq()\tsucceeded\r\n"), std::string::npos)
        << out;
    EXPECT_EQ(sim_bridgeReg16(tc35874x_FiFoCtl), 300);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_PLLCtl0), 0xE122);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_PLLCtl1) & 0x0C00, 1 << 10);
    EXPECT_EQ(sim_bridgeReg16(tc35874x_CLKCtrl) & 3, 2);
}

} // namespace
