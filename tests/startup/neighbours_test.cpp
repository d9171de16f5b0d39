// Services the start-up relies on that stand in for, or come ahead of,
// their own modules: the host frames' CRC, the AGC-mode defaults and the
// input ports of this board.
#include <gtest/gtest.h>

#include <cstring>

#include "Norvane/crc/crc.h"
#include "common/init/neighbours_pending.h"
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

TEST(InputPorts, TriggersAndInputsOfThisBoard) {
    struct Case {
        InputID id;
        uint16_t port;
    };
    for (Case c :
         {Case{inputTrigger, 11}, Case{inputMainTrigger, 0x411}, Case{inputSecTrigger, 0x412},
          Case{inputWakeup, 0x400}, Case{inputExtTrigger, 0x400}, Case{inputMax, 0xFFFF},
          Case{InputID(200), 0xFFFF}})
        EXPECT_EQ(input_getPort(c.id), c.port) << int(c.id);
    EXPECT_TRUE(input_getActive(inputUartInvalid)); // the serial cable is present
    EXPECT_FALSE(input_getActive(inputTrigger));
}

} // namespace
