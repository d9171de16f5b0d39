// The board map: the hardware revision from the straps and GPIO 16, a
// second init, the inputs and outputs it leaves unfitted, the revision
// pins' bounds, and the boot ROM tables.
#include "board_support.h"

#include "kxerrors.h"

namespace {

using BoardMap = boardtest::Board;

TEST_F(BoardMap, TheRevisionComesFromTheStrapsAndGpio16) {
    struct Case {
        uint8_t straps;
        uint8_t pin16;
        uint32_t revision;
    };
    for (Case c : {Case{0x5, simPinLow, 5}, Case{0x5, simPinHigh, 13}, Case{0xD, simPinOpen, 5},
                   Case{0x0, simPinHigh, 8}}) {
        SimConfig cfg;
        cfg.straps = c.straps;
        cfg.pinDrive[16] = c.pin16;
        boot(cfg);
        EXPECT_EQ(io_getHardwareRevision(), c.revision) << int(c.straps) << " " << int(c.pin16);
        // Afterwards the pin is pulled up.
        EXPECT_EQ(hw_read32(GPIO_BASE + GPIO_PULLDIR) & (1u << 16), 1u << 16);
    }
}

TEST_F(BoardMap, ASecondInitChangesNothingAndTheHostUartHasNormalPolarity) {
    SimConfig cfg;
    cfg.straps = 0x5;
    boot(cfg);
    EXPECT_EQ(scu_uart0GetPolarityState(), 1);
    EXPECT_EQ(scu_gpioInitOutput, 4);
    sim_gpioDrive(16, simPinHigh);
    io_init();
    EXPECT_EQ(io_getHardwareRevision(), 5u);
    EXPECT_TRUE(io_isCabled());
    EXPECT_EQ(io_getWakeupType(), io_wakeSCU);
}

TEST_F(BoardMap, UnfittedInputsAndOutputsStayUnfitted) {
    EXPECT_EQ(input_getPort(inputTrigger), 11);
    EXPECT_EQ(input_getPort(inputStand), 13);
    EXPECT_EQ(input_getPort(inputWakeup), 0x400);
    EXPECT_EQ(input_getPort(inputMainTrigger), 0x400);
    EXPECT_EQ(input_getPort(inputMax), 0xFFFF);
    EXPECT_FALSE(input_getActive(inputWakeup));
    EXPECT_EQ(input_getStatus(inputWakeup), inputNotPressed);
    // An id the map does not list only reaches the product hook.
    io_setupOutput(outputCameraFlash);
    EXPECT_EQ(output_setOutput(outputCameraFlash, 1, 0, 0), ERR_NODATA);
    EXPECT_EQ(output_setOutput(outputPowerDown, 0, 0, 0), ERR_NODATA);
}

TEST_F(BoardMap, RevisionPinsAreBoundedAndReadAgain) {
    EXPECT_EQ(initHdwRevPin(4, 20, gpio_pullDown), ERR_INVAL);
    EXPECT_EQ(io_resetHardwarePin(4, 20), ERR_INVAL);
    EXPECT_EQ(initHdwRevPin(0, 0x105, gpio_pullDown), ERR_INVAL); // a PWM port
    EXPECT_EQ(initHdwRevPin(0, 11, gpio_pullDown), ERR_INVAL);    // the trigger's
    EXPECT_EQ(initHdwRevPin(0, 20, gpio_pullDown), 0);
    sim_gpioDrive(21, simPinHigh);
    uint32_t before = io_getHardwareRevision();
    EXPECT_EQ(io_resetHardwarePin(1, 21), 0);
    EXPECT_EQ(io_getHardwareRevision(), before | 2u);
}

TEST_F(BoardMap, TheBootRomTablesAreCleared) {
    emROM_Ex.slots[20] = &emROM_Ex;
    emROM_init();
    EXPECT_EQ(emROM, nullptr);
    for (void *slot : emROM_Ex.slots)
        EXPECT_EQ(slot, nullptr);
}

} // namespace
