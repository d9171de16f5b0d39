// Register models of the chip's core blocks: eFuse (version word), system
// control unit (measurement and plain registers) and watchdog; the UARTs
// (sim_uart.cpp) are powered on from here too.
#include "sim.h"
#include "sim_internal.h"

#include <cstring>

namespace {

// ---- eFuse ---------------------------------------------------------------
constexpr uint32_t EFUSE_BASE = 0x31100000;

uint32_t efuseRead(void *, uint32_t offset, int width) {
    uint8_t bytes[8];
    uint32_t id = sim_config().chipId;
    bytes[0] = sim_chipVersion();
    bytes[1] = uint8_t(id);
    bytes[2] = uint8_t(id >> 8);
    bytes[3] = uint8_t(id >> 16);
    uint32_t w = sim_config().chipIdWord;
    std::memcpy(bytes + 4, &w, 4);
    if (offset + uint32_t(width) > sizeof bytes)
        return 0;
    uint32_t v = 0;
    std::memcpy(&v, bytes + offset, size_t(width));
    return v;
}

// ---- system control unit ---------------------------------------------------
constexpr uint32_t SCU_BASE = 0x30000000;
constexpr uint32_t SCU_MEASURE_START = 0x320;
constexpr uint32_t SCU_MEASURE_COUNT = 0x324;
constexpr uint32_t SCU_MEASURE_RESULT = 0x328;
constexpr uint64_t SCU_SETTLE = 660; // cycles until an applied switch is done (10 us)

struct Scu {
    uint32_t regs[0x1000 / 4];
    SimEvent measureDone;
    SimEvent powerApplied;
    SimEvent softResetDone;
    SimEvent wakeTimer;
    bool wakeTimerFired;
    uint32_t usbStatus; // board state behind 0x304 bits 29-31
};
Scu scu;

uint32_t &R(uint32_t offset) {
    return scu.regs[offset / 4];
}

void scuMeasureDone(void *) {
    // The measurement counts bus cycles over the programmed number of
    // reference-clock (12 MHz) periods held in the low half of the count.
    uint32_t refPeriods = R(SCU_MEASURE_COUNT) & 0xFFFF;
    R(SCU_MEASURE_RESULT) = uint32_t(uint64_t(refPeriods) * 66 / 12);
    R(SCU_MEASURE_START) &= ~1u;
}
void scuPowerApplied(void *) {
    R(0x008) &= ~(1u << 24);
}
void scuSoftResetDone(void *) {
    R(0x020) &= ~(1u << 10);
}
void scuWakeTimer(void *) {
    scu.wakeTimerFired = true;
}

uint32_t scuRead(void *, uint32_t offset, int) {
    offset &= 0xFFC;
    if (offset == 0x304)
        return (R(0x304) & 0x1FFFFFFF) | scu.usbStatus;
    return R(offset);
}

void scuWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= 0xFFC;
    switch (offset) {
    case SCU_MEASURE_RESULT:
    case 0x010:
    case 0x014:
    case 0x018:
        return; // read-only
    case 0x000:
        // All ones clears the status; other writes set the sampling bits.
        R(0x000) = value == 0xFFFFFFFFu ? 0 : value;
        return;
    default:
        break;
    }
    R(offset) = value;
    if (offset == SCU_MEASURE_START && (value & 1)) {
        uint32_t refPeriods = R(SCU_MEASURE_COUNT) & 0xFFFF;
        sim_eventSchedule(&scu.measureDone, sim_now() + uint64_t(refPeriods) * 66 / 12 + 1);
    } else if (offset == 0x008 && (value & (1u << 24))) {
        sim_eventSchedule(&scu.powerApplied, sim_now() + SCU_SETTLE);
    } else if (offset == 0x020 && (value & (1u << 25)) && (value & (1u << 7))) {
        // In-system programming: the chip restarts into its boot ROM.
        sim_halt(simHaltRestart, "in-system programming");
    } else if (offset == 0x020 && (value & (1u << 10))) {
        sim_eventSchedule(&scu.softResetDone, sim_now() + SCU_SETTLE);
    } else if (offset == 0x2F0) {
        if ((value & 0x80000001u) == 0x80000001u)
            sim_eventSchedule(&scu.wakeTimer,
                              sim_now() + uint64_t(R(0x2F4)) * (SIM_CYCLES_PER_MS / 10));
        else if (!(value & 0x80000000u))
            sim_eventCancel(&scu.wakeTimer);
    }
}

// ---- watchdog ----------------------------------------------------------------
// The counter runs down from the load at the bus clock. At zero it resets
// the chip when reset on expiry is set; otherwise it raises its interrupt
// (source 5, held until acknowledged at 0x14) when that is enabled, and
// starts again from the load. The restart key reloads the counter.
constexpr uint32_t WDT_BASE = 0x30600000;
constexpr uint32_t WDT_COUNTER = 0x00;
constexpr uint32_t WDT_LOAD = 0x04;
constexpr uint32_t WDT_RESTART = 0x08;
constexpr uint32_t WDT_CONTROL = 0x0C;
constexpr uint32_t WDT_INTCLEAR = 0x14;
constexpr uint32_t WDT_REVISION = 0x1C;
constexpr uint32_t WDT_RESTART_KEY = 0x5AB9;
constexpr int WDT_SOURCE = 5;

struct Wdt {
    uint32_t regs[0x20 / 4];
    SimEvent expire;
    bool irq;
};
Wdt wdt;

uint32_t wdtLoad() {
    uint32_t load = wdt.regs[WDT_LOAD / 4];
    return load ? load : 1;
}

void wdtArm() {
    if (wdt.regs[WDT_CONTROL / 4] & 1)
        sim_eventSchedule(&wdt.expire, sim_now() + wdtLoad());
    else
        sim_eventCancel(&wdt.expire);
}

void wdtExpire(void *) {
    uint32_t ctrl = wdt.regs[WDT_CONTROL / 4];
    if (ctrl & 2)
        sim_halt(simHaltWatchdog, "watchdog");
    sim_eventSchedule(&wdt.expire, wdt.expire.when + wdtLoad());
    if ((ctrl & 4) && !wdt.irq) {
        wdt.irq = true;
        sim_intcSetLine(WDT_SOURCE, true);
    }
}

uint32_t wdtRead(void *, uint32_t offset, int) {
    offset &= ~3u;
    if (offset == WDT_COUNTER) {
        if (!wdt.expire.queued)
            return wdt.regs[WDT_LOAD / 4];
        return uint32_t(wdt.expire.when - sim_now());
    }
    if (offset == WDT_REVISION)
        return 0x00010200;
    return offset < sizeof wdt.regs ? wdt.regs[offset / 4] : 0;
}

void wdtWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= ~3u;
    if (offset >= sizeof wdt.regs || offset == WDT_COUNTER || offset == WDT_REVISION)
        return;
    if (offset == WDT_RESTART) {
        if ((value & 0xFFFF) == WDT_RESTART_KEY)
            wdtArm();
        return;
    }
    if (offset == WDT_INTCLEAR) {
        if ((value & 1) && wdt.irq) {
            wdt.irq = false;
            sim_intcSetLine(WDT_SOURCE, false);
        }
        return;
    }
    uint32_t old = wdt.regs[offset / 4];
    wdt.regs[offset / 4] = value;
    if (offset == WDT_CONTROL && ((old ^ value) & 1))
        wdtArm();
}

// ---- DDR controller and bus monitor: plain registers ------------------------
struct RegFile {
    uint32_t regs[0x100 / 4];
};
RegFile ddr, ahb;

uint32_t regRead(void *self, uint32_t offset, int) {
    auto *f = static_cast<RegFile *>(self);
    return offset < sizeof f->regs ? f->regs[offset / 4] : 0;
}

void ddrWrite(void *self, uint32_t offset, uint32_t value, int) {
    auto *f = static_cast<RegFile *>(self);
    if (offset >= sizeof f->regs || (offset >= 0x50 && offset <= 0x5C))
        return;
    if (offset == 0x04 && value == 8)
        value = 0; // self-refresh exit completes at once
    f->regs[offset / 4] = value;
}

void plainWrite(void *self, uint32_t offset, uint32_t value, int) {
    auto *f = static_cast<RegFile *>(self);
    if (offset < sizeof f->regs && offset != 0x8C)
        f->regs[offset / 4] = value;
}

} // namespace

void sim_modelsPowerOn() {
    ddr = RegFile{};
    ddr.regs[0x50 / 4] = 0x00010203; // revision
    ddr.regs[0x5C / 4] = 1;          // set up by the boot ROM
    ahb = RegFile{};
    ahb.regs[0x8C / 4] = 0x00010001;
    ahb.regs[0x90 / 4] = 0xFFFF;
    sim_busMap(SimDevice{"ddr", 0x31000000, 0x1000, regRead, ddrWrite, &ddr});
    sim_busMap(SimDevice{"busmon", 0x23300000, 0x1000, regRead, plainWrite, &ahb});
    scu = Scu{};
    scu.measureDone.fire = scuMeasureDone;
    scu.powerApplied.fire = scuPowerApplied;
    scu.softResetDone.fire = scuSoftResetDone;
    scu.wakeTimer.fire = scuWakeTimer;
    // PHY and controller present (unless the board has none), isolation up.
    scu.usbStatus = sim_config().usbController ? 0xE0000000u : 0x80000000u;
    R(0x010) = 0x00003310; // chip identifier
    R(0x014) = sim_chipVersion();
    R(0x018) = uint32_t(sim_config().straps & 0xF) << 16;
    R(0x030) = 0x2C010000; // PLL: M = 44, N = 1 (528 MHz)
    std::memset(wdt.regs, 0, sizeof wdt.regs);
    wdt.expire = SimEvent{};
    wdt.expire.fire = wdtExpire;
    wdt.irq = false;

    sim_intcPowerOn();
    sim_timerPowerOn();
    sim_uartPowerOn();
    sim_gpioPowerOn();
    sim_i2cPowerOn();
    sim_pwmPowerOn();
    sim_cimcePowerOn();
    sim_sspPowerOn();
    sim_flashPowerOn();
    sim_udcPowerOn();
    sim_usbHostPowerOn();
    sim_busMap(SimDevice{"efuse", EFUSE_BASE, 0x1000, efuseRead, nullptr, nullptr});
    sim_busMap(SimDevice{"scu", SCU_BASE, 0x1000, scuRead, scuWrite, nullptr});
    sim_busMap(SimDevice{"wdt", WDT_BASE, 0x1000, wdtRead, wdtWrite, nullptr});
    sim_sensorPowerOn();
}

bool sim_scuSensorClockOn() {
    return (R(0x050) & (1u << 9)) != 0;
}

void sim_scuSetUsbStatus(bool phy, bool controller, bool isolation) {
    scu.usbStatus = (phy ? 1u << 29 : 0) | (controller ? 1u << 30 : 0) | (isolation ? 1u << 31 : 0);
}

bool sim_scuWakeTimerFired() {
    return scu.wakeTimerFired;
}
bool sim_scuUartWakeArmed() {
    return (R(0x008) & 2u) != 0;
}
void sim_scuPoweredDown() {
    scu.wakeTimerFired = false;
    R(0x020) &= ~2u; // the power-down request is done
}
