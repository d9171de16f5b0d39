// Sleep in a USB comm mode: the system layer closes the USB host driver
// before the drivers are suspended and reopens it by name afterwards.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/comm/comm.h"
#include "Norvane/output/output.h"
#include "common/pending_calls.h"

namespace {

// Puts the simulated board through suspend, sleep and resume with two fake drivers that share one
// open/close table and differ in name and comm mode. Each fake call adds a word to usbCalls, so a
// test can check in which order the host driver was closed and reopened. That list and commHost
// are globals that outlive a test, so the fixture clears the list before each test and commHost
// after it.
std::vector<std::string> usbCalls;

int usbOpen(CommDriver *, RxHandler, void *) {
    usbCalls.push_back("open");
    return 0;
}
int usbClose(CommDriver *) {
    usbCalls.push_back("close");
    return 0;
}

const commOps usbOps = [] {
    commOps ops{};
    ops.open = usbOpen;
    ops.close = usbClose;
    return ops;
}();

class UsbSleep : public ::testing::Test {
  protected:
    CommDriver cdc{"Cdc0", commMode_usbCdc, &usbOps, false, false, {nullptr, nullptr}, nullptr};
    CommDriver uart{"Uart9", commMode_uart, &usbOps, false, false, {nullptr, nullptr}, nullptr};
    void SetUp() override {
        SimConfig cfg;
        cfg.echoConsole = false;
        simtest::boot(cfg);
        interrupt_init();
        timer_init();
        os_init();
        cpu_enableAllCache();
        cpu_enableInterrupts();
        comm_init();
        comm_registerDriver(&cdc);
        comm_registerDriver(&uart);
        usbCalls.clear();
    }
    // The drivers are members of the fixture and die with it, so a commHost left set would point
    // at a destroyed object.
    void TearDown() override { commHost = nullptr; }
};

TEST_F(UsbSleep, UsbHostDriverIsClosedForTheSleepAndBackAsHostDriverAfterIt) {
    for (bool maintain : {true, false}) {
        sys_setParam(sysParam_maintainConnection, maintain);
        commHost = comm_open("Cdc0", nullptr, nullptr);
        ASSERT_EQ(commHost, &cdc);
        // Drops the "open" logged by comm_open() above, so the list holds just what suspend and
        // resume do.
        usbCalls.clear();
        sys_suspend();
        EXPECT_FALSE(cdc.isOpen) << maintain;
        EXPECT_STREQ(savedCommName, "Cdc0");
        EXPECT_EQ(sys_sleep(5), 0);
        sys_resume();
        EXPECT_EQ(usbCalls, (std::vector<std::string>{"close", "open"})) << maintain;
        EXPECT_EQ(commHost, &cdc);
        EXPECT_TRUE(cdc.isOpen);
        // Leaves the driver closed, so the second round starts like the first.
        comm_close(&cdc);
    }
}

TEST_F(UsbSleep, SerialHostDriverStaysOpenThroughTheSleep) {
    commHost = comm_open("Uart9", nullptr, nullptr);
    usbCalls.clear();
    sys_suspend();
    EXPECT_TRUE(uart.isOpen);
    sys_resume();
    EXPECT_TRUE(usbCalls.empty());
    EXPECT_EQ(commHost, &uart);
}

TEST_F(UsbSleep, WithoutHostDriverNothingIsClosedOrOpened) {
    commHost = nullptr;
    pending_clear();
    sys_suspend();
    sys_resume();
    EXPECT_EQ(commHost, nullptr);
    // Only the camera's supply, reset and standby lines were switched.
    for (uint32_t i = 0; i < pending_count(); ++i) {
        const PendingCall &c = *pending_get(i);
        EXPECT_STREQ(c.name, "output_setOutput");
        int id = std::atoi(c.arg);
        // The check relies on the camera outputs being consecutive in the enum.
        EXPECT_TRUE(id >= outputPower1v8 && id <= outputCameraStandby) << c.arg;
    }
}

} // namespace
