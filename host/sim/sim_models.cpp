// Register models of the chip's core blocks: eFuse (version word), system
// control unit (measurement and plain registers) and watchdog.
#include "sim.h"
#include "sim_internal.h"

#include <cstring>

namespace {

// ---- eFuse ---------------------------------------------------------------
constexpr uint32_t EFUSE_BASE = 0x31100000;

uint32_t efuseRead(void *, uint32_t offset, int) {
    if (offset == 0)
        return sim_chipVersion();
    return 0;
}

// ---- system control unit ---------------------------------------------------
constexpr uint32_t SCU_BASE = 0x30000000;
constexpr uint32_t SCU_MEASURE_START = 0x320;
constexpr uint32_t SCU_MEASURE_COUNT = 0x324;
constexpr uint32_t SCU_MEASURE_RESULT = 0x328;

struct Scu {
    uint32_t regs[0x1000 / 4];
    SimEvent measureDone;
};
Scu scu;

void scuMeasureDone(void *) {
    // The measurement counts bus cycles over the programmed number of
    // reference-clock (12 MHz) periods held in the low half of the count.
    uint32_t refPeriods = scu.regs[SCU_MEASURE_COUNT / 4] & 0xFFFF;
    scu.regs[SCU_MEASURE_RESULT / 4] = uint32_t(uint64_t(refPeriods) * 66 / 12);
    scu.regs[SCU_MEASURE_START / 4] &= ~1u;
}

uint32_t scuRead(void *, uint32_t offset, int) {
    return scu.regs[(offset & 0xFFF) / 4];
}

void scuWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= 0xFFC;
    if (offset == SCU_MEASURE_RESULT)
        return;
    scu.regs[offset / 4] = value;
    if (offset == SCU_MEASURE_START && (value & 1)) {
        uint32_t refPeriods = scu.regs[SCU_MEASURE_COUNT / 4] & 0xFFFF;
        sim_eventSchedule(&scu.measureDone, sim_now() + uint64_t(refPeriods) * 66 / 12 + 1);
    }
}

// ---- watchdog ----------------------------------------------------------------
constexpr uint32_t WDT_BASE = 0x30600000;
constexpr uint32_t WDT_LOAD = 0x04;
constexpr uint32_t WDT_RESTART = 0x08;
constexpr uint32_t WDT_CONTROL = 0x0C;
constexpr uint32_t WDT_RESTART_KEY = 0x5AB9;

struct Wdt {
    uint32_t regs[0x20 / 4];
    SimEvent expire;
};
Wdt wdt;

void wdtExpire(void *) {
    if (wdt.regs[WDT_CONTROL / 4] & 2)
        sim_halt(simHaltWatchdog, "watchdog");
}

void wdtArm() {
    uint32_t ctrl = wdt.regs[WDT_CONTROL / 4];
    if (ctrl & 1) {
        uint32_t load = wdt.regs[WDT_LOAD / 4];
        // The counter runs at the bus clock.
        sim_eventSchedule(&wdt.expire, sim_now() + (load ? load : 1));
    } else {
        sim_eventCancel(&wdt.expire);
    }
}

uint32_t wdtRead(void *, uint32_t offset, int) {
    return offset < sizeof wdt.regs ? wdt.regs[offset / 4] : 0;
}

void wdtWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= ~3u;
    if (offset >= sizeof wdt.regs)
        return;
    if (offset == WDT_RESTART) {
        if ((value & 0xFFFF) == WDT_RESTART_KEY)
            wdtArm();
        return;
    }
    uint32_t old = wdt.regs[offset / 4];
    wdt.regs[offset / 4] = value;
    if (offset == WDT_CONTROL && ((old ^ value) & 1))
        wdtArm();
}

} // namespace

void sim_modelsPowerOn() {
    std::memset(scu.regs, 0, sizeof scu.regs);
    scu.measureDone = SimEvent{};
    scu.measureDone.fire = scuMeasureDone;
    std::memset(wdt.regs, 0, sizeof wdt.regs);
    wdt.expire = SimEvent{};
    wdt.expire.fire = wdtExpire;

    sim_busMap(SimDevice{"efuse", EFUSE_BASE, 0x1000, efuseRead, nullptr, nullptr});
    sim_busMap(SimDevice{"scu", SCU_BASE, 0x1000, scuRead, scuWrite, nullptr});
    sim_busMap(SimDevice{"wdt", WDT_BASE, 0x1000, wdtRead, wdtWrite, nullptr});
}
