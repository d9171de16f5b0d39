// Test harness for the firmware on the simulated chip: a fresh power-on and
// boot per test, a 1 ms tick source, and running the kernel until a task
// (or the run limit) stops it.
#pragma once
#include <cstdint>
#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/feedback/feedback.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/input/input.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "common/io/ioCommon.h"
#include "drivers/flash/flash_hv3310.h"
#include "drivers/gpio/gpio_hv3310.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "drivers/pwm/pwm_hv3310.h"
#include "drivers/spiFlash/mx25l12855f.h"
#include "drivers/spiFlash/spiFlash.h"
#include "drivers/spiFlash/w25q128jv.h"
#include "drivers/ssp/ssp_hv3310.h"
#include "Norvane/periodic/periodic.h"
#include "Norvane/power/power.h"
#include "Norvane/userEvent/userEvent.h"
#include "Norvane/serial/serial.h"
#include "Norvane/storage/flashMgr.h"
#include "Norvane/storage/appPartition.h"
#include "Norvane/storage/fileSystem.h"
#include "Norvane/storage/filesystemMgr.h"
#include "Norvane/storage/kit/flkit.h"
#include "Norvane/storage/storageMgr.h"
#include "trueffs/flcustom.h"
#include "Norvane/usb/usb.h"
#include "common/init/initCommon.h"
#include "common/os/osCommon.h"
#include "common/start.h"
#include "drivers/uart/uart_hv3310.h"
#include "drivers/udc/udc_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "utils/utility.h"
#include "cpu/cpu_hv3310.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/timer/timer_hv3310.h"
#include "interrupt/interrupt.h"
#include "sys/sys_hv3310.h"
#include "rt/rt.h"
#include "sim.h"
#include "utils/mallocWrap.h"

namespace simtest {

// A 1 ms tick: an event every 66,000 bus cycles raises the IRQ line; the
// handler (installed as the interrupt dispatcher) takes it down and runs
// the kernel tick as the OS layer's tick handler does.
inline SimEvent tickEvent;

inline void tickFire(void *) {
    sim_setIrqLine(true);
    sim_eventSchedule(&tickEvent, tickEvent.when + SIM_CYCLES_PER_MS);
}

inline void tickIrq() {
    sim_setIrqLine(false);
    rtIntNesting_ = int8_t(rtIntNesting_ + 1);
    rtTick();
    rtIntNesting_ = int8_t(rtIntNesting_ - 1);
}

inline void stopOnHalt(SimHaltCause, const char *) {
    rtTest_stop();
}

// Forget the records of the kernel, the heap wrapper and the drivers and
// services, as at the start of a process. With keepDecoder the decoder
// library's context stays (a test that restarts the firmware often and
// only needs the decoder's settings, which every start pushes anew).
inline void resetFirmware(bool keepDecoder = false) {
    if (!keepDecoder)
        decoder_testReset(); // frees its texts before the heap starts again
    rtTest_reset();
    mallocWrap_testReset();
    interrupt_testReset();
    timer_testReset();
    os_testReset();
    scu_testReset();
    cpu_testReset();
    sys_testReset();
    uart_testReset();
    serial_testReset();
    utility_testReset();
    log_testReset();
    wdt_testReset();
    periodic_testReset();
    gpio_testReset();
    i2c_testReset();
    pwm_testReset();
    io_testReset();
    input_testReset();
    output_testReset();
    ssp_testReset();
    spiFlash_testReset();
    mx25l12855f_testReset();
    w25q128jv_testReset();
    flash_testReset();
    storageMgr_testReset();
    flashMgr_testReset();
    fileMgr_testReset();
    fileSystem_testReset();
    appPartition_testReset();
    flKitTestReset();
    flGlue_testReset();
    udc_testReset();
    usb_testReset();
    indicate_testReset();
    feedback_testReset();
    power_testReset();
    userEvent_testReset();
    uart_console = nullptr;
    uart_comm = nullptr;
    pIrqHandler = nullptr;
}

// Power on and boot (no low-level init, no main); the kernel, heap wrapper
// and the drivers' and services' records start from scratch.
inline void boot(SimConfig cfg = SimConfig{}, bool keepDecoder = false) {
    sim_powerOn(cfg);
    sim_setHaltHandler(nullptr);
    resetFirmware(keepDecoder);
    start_setEntries(nullptr, nullptr);
    reset();
}

// Boot quietly (console output kept, not echoed) with the platform's
// interrupt layer, its 1 ms tick and interrupts open, and the console UART
// set up: what the drivers and services on the console need.
inline void bootWithConsole() {
    SimConfig cfg;
    cfg.echoConsole = false;
    boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    sim_clearDebugOutput();
}

// The settings store as the start-up opens it (the storage manager, the
// store on the parallel flash, its module registered), on settings sectors
// erased first unless `keep`.
inline void openSettingsStore(bool keep = false) {
    if (!keep)
        std::memset(sim_norBytes() + memmap_settings0, 0xFF, 2 * memmap_settingsBlockSize);
    storageMgr_init();
    flashMgr_init();
    flashMgr_open();
}

// Boot with the tick running and the kernel stopping at `limitMs` of
// virtual time at the latest.
inline void bootWithTick(uint32_t limitMs = 1000) {
    SimConfig cfg;
    cfg.runLimit = uint64_t(limitMs) * SIM_CYCLES_PER_MS;
    boot(cfg);
    tickEvent = SimEvent{};
    tickEvent.fire = tickFire;
    sim_eventSchedule(&tickEvent, SIM_CYCLES_PER_MS);
    pIrqHandler = tickIrq;
    sim_setHaltHandler(stopOnHalt);
}

// Boot with the platform's own interrupt layer and 1 ms tick (timer 0
// through the OS layer); the kernel stops at `limitMs` at the latest.
inline void bootWithOsTick(uint32_t limitMs = 1000) {
    SimConfig cfg;
    cfg.runLimit = uint64_t(limitMs) * SIM_CYCLES_PER_MS;
    boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    sim_setHaltHandler(stopOnHalt);
}

// Run the kernel until rtTest_stop (or the run limit).
inline void run() {
    rtRun();
    sim_setHaltHandler(nullptr);
}

} // namespace simtest
