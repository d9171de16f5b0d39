// Services the start-up relies on that stand in for, or come ahead of,
// their own modules: the host frames' CRC and the AGC-mode defaults.
#include <gtest/gtest.h>

#include <cstring>

#include "Norvane/crc/crc.h"
#include "common/os/osCommon.h"

namespace {

TEST(Crc16, XmodemCheckValueAndContinuation) {
    const char *digits = "123456789";
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(digits);
    EXPECT_EQ(crc_crc16(0, bytes, 9), 0x31C3);
    EXPECT_EQ(crc_crc16(0, bytes, 0), 0);
    // A CRC carried over pieces equals the CRC of the whole.
    EXPECT_EQ(crc_crc16(crc_crc16(0, bytes, 4), bytes + 4, 5), 0x31C3);
    EXPECT_EQ(crc_crc16(0xFFFF, bytes, 9), 0x29B1); // the CCITT-FALSE start value
    const uint8_t a = 'A';
    EXPECT_EQ(crc_crc16(0, &a, 1), 0x58E5);
}

TEST(AgcModeDefaults, NoOptionalModesAndTheInfraredChannel) {
    EXPECT_EQ(agcMode_getDpmDiffBrightMode(), nullptr);
    EXPECT_EQ(agcMode_getDpmDarkFieldMode(), nullptr);
    EXPECT_EQ(agcMode_getDpmDirectFieldMode(), nullptr);
    EXPECT_EQ(agcMode_getDetectMode(), nullptr);
    EXPECT_EQ(agcModeDetect_getIrIllumChannel(), 3);
}

} // namespace
