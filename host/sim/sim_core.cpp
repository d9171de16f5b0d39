// Core of the simulated chip: CPU record, virtual time and events, the bus,
// RAM, interrupt delivery, debug output and the end of a run.
#include "sim.h"
#include "sim_internal.h"

#include <algorithm>
#include <chrono>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>
#include <unistd.h>
#include <vector>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/asan_interface.h>
#define SIM_UNPOISON(p, n) ASAN_UNPOISON_MEMORY_REGION(p, n)
#else
#define SIM_UNPOISON(p, n) ((void)(p), (void)(n))
#endif

namespace {

struct RamRegion {
    const char *name;
    uint32_t base;
    uint32_t size;
    uint8_t *host;
};

struct Sim {
    SimConfig cfg;
    SimCpu cpu;
    uint64_t now = 0;
    uint64_t seq = 0;
    SimEvent *events = nullptr;
    std::vector<SimDevice> devices;
    std::vector<RamRegion> ram;
    bool irqLine = false;
    bool fiqLine = false;
    bool inIrq = false;
    SimHaltHandler haltHandler = nullptr;
    SimHaltCause lastHalt = simHaltPowerOff;
    std::string debugOut;
    std::chrono::steady_clock::time_point wallStart;
    SimHostService hostService = nullptr;
    void *hostServiceCtx = nullptr;
    std::chrono::steady_clock::time_point lastService;
    volatile uint64_t *timeMirror = nullptr; // follows `now` (sim_setTimeMirror)
    // Paced idling (not real time): the wall time and virtual time from
    // which virtual time may not run ahead by more than SIM_PACED_LEAD_MS.
    bool paced = false;
    std::chrono::steady_clock::time_point paceWall;
    uint64_t paceVirt = 0;
};

Sim sim;

// Host memory behind the simulated RAM and the task stack area; kept from
// one power-on to the next so repeated runs in one process reuse it.
uint8_t *mainRam = nullptr;
size_t mainRamSize = 0;
uint8_t onChipRam[0x20000];
uint8_t *taskStack = nullptr;
#ifdef KX_JSE_STACK_WORDS
constexpr size_t taskStackBytes =
    size_t(0x80000) * KX_STACK_SCALE + size_t(KX_JSE_STACK_WORDS) * 4 * KX_STACK_SCALE;
#else
constexpr size_t taskStackBytes = size_t(0x80000) * KX_STACK_SCALE;
#endif

RamRegion *findRam(uint32_t addr, uint32_t bytes) {
    for (auto &r : sim.ram) {
        if (addr >= r.base && uint64_t(addr) + bytes <= uint64_t(r.base) + r.size)
            return &r;
    }
    return nullptr;
}

const SimDevice *findDevice(uint32_t addr) {
    for (const auto &d : sim.devices) {
        if (addr >= d.base && addr - d.base < d.size)
            return &d;
    }
    return nullptr;
}

// The core enters an exception vector: the status is saved in the mode's
// saved status (Thumb bit included), the mode is set, IRQ masked, ARM state.
void takeException(uint32_t mode, void (*vector)()) {
    if (!vector)
        return;
    uint32_t old = sim.cpu.cpsr;
    sim.cpu.spsr[mode] = old;
    sim.cpu.cpsr = (old & ~(HW_MODE_MASK | HW_PSR_T)) | mode | HW_PSR_I;
    vector();
}

[[noreturn]] void busError(uint32_t addr, const char *what) {
    char text[96];
    std::snprintf(text, sizeof text, "bus error: %s at 0x%08X", what, (unsigned)addr);
    hw_debugWrite(text, std::strlen(text));
    hw_debugWrite("\r\n", 2);
    // The core would take a data abort; the firmware's handler reports and
    // resets. Without vectors the run just ends.
    takeException(HW_MODE_ABT, sim.cpu.vectors ? sim.cpu.vectors->dataAbort : nullptr);
    sim_halt(simHaltAbort, text);
}

[[noreturn]] void defaultHalt(SimHaltCause cause, const char *detail) {
    static const char *names[] = {"power off", "?",       "watchdog reset",
                                  "abort",     "restart", "power cycle"};
    const char *name = names[unsigned(cause) <= 5 ? cause : 1];
    double ms = double(sim.now) / double(SIM_CYCLES_PER_MS);
    sim_recordHalt(sim.cfg.causeFile, name, detail, ms);
    std::fflush(stdout);
    if (sim.cfg.reportHalt)
        std::fprintf(stderr, "kxsim: %s (%s) at %.3f ms\n", name, detail, ms);
    std::fflush(stderr);
    _exit(int(cause));
}

void runEventsUpTo(uint64_t t) {
    for (;;) {
        SimEvent *ev = sim.events;
        if (!ev || ev->when > t)
            break;
        if (sim.cfg.runLimit && ev->when >= sim.cfg.runLimit)
            break;
        sim.events = ev->next;
        ev->queued = false;
        ev->next = nullptr;
        if (ev->when > sim.now)
            sim.now = ev->when;
        ev->fire(ev->ctx);
        sim_checkInterrupts();
    }
}

} // namespace

// ---- power and configuration -------------------------------------------

void sim_powerOn(const SimConfig &cfg) {
    SimHaltHandler keepHandler = sim.haltHandler;
    while (sim.events) {
        SimEvent *ev = sim.events;
        sim.events = ev->next;
        ev->queued = false;
        ev->next = nullptr;
    }
    sim.cfg = cfg;
    sim.cpu = SimCpu{};
    // Reset state of the core: supervisor mode, IRQ and FIQ masked.
    sim.cpu.cpsr = HW_MODE_SVC | HW_PSR_I | HW_PSR_F;
    sim.cpu.cp15[0][0] = 0x41069265; // ARM926EJ-S identification
    sim.cpu.cp15[0][1] = 0x1D152152; // cache type: 16 KB + 16 KB, 32-byte lines
    sim.cpu.cp15[1][0] = 0x00050078; // control register at reset
    sim.now = 0;
    sim.seq = 0;
    sim.devices.clear();
    sim.ram.clear();
    sim.irqLine = sim.fiqLine = false;
    sim.inIrq = false;
    sim.haltHandler = keepHandler;
    sim.lastHalt = simHaltPowerOff;
    sim.debugOut.clear();
    sim.wallStart = std::chrono::steady_clock::now();
    sim.hostService = nullptr;
    sim.hostServiceCtx = nullptr;
    sim.lastService = sim.wallStart;
    sim.paced = false;
    sim_serialPowerOn();

    uint32_t top = sim_ramTop();
    size_t need = top - cfg.imageEnd;
    if (!mainRam || mainRamSize != need) {
        std::free(mainRam);
        mainRam = static_cast<uint8_t *>(std::calloc(need, 1));
        mainRamSize = need;
    } else {
        SIM_UNPOISON(mainRam, mainRamSize);
    }
    if (!taskStack)
        taskStack = static_cast<uint8_t *>(std::malloc(taskStackBytes));
    // Stacks of fibers abandoned by an earlier run leave poisoned frames.
    SIM_UNPOISON(taskStack, taskStackBytes);
    std::memset(onChipRam, 0, sizeof onChipRam);

    sim_mapRam("ram", cfg.imageEnd, uint32_t(need), mainRam);
    sim_mapRam("onchip", 0x20000000, sizeof onChipRam, onChipRam);
    sim_fiberReset();
    sim_modelsPowerOn();
}

const SimConfig &sim_config() {
    return sim.cfg;
}
uint8_t sim_chipVersion() {
    return sim.cfg.chipVersion;
}
uint32_t sim_ramTop() {
    return sim.cfg.chipVersion >= 0x22 ? 0x52000000u : 0x51000000u;
}

// ---- time and events ------------------------------------------------------

uint64_t sim_now() {
    return sim.now;
}

void sim_setTimeMirror(volatile uint64_t *mirror) {
    sim.timeMirror = mirror;
    if (mirror)
        *mirror = sim.now;
}

void sim_advanceTo(uint64_t when) {
    if (sim.cfg.runLimit && when >= sim.cfg.runLimit) {
        runEventsUpTo(sim.cfg.runLimit);
        sim.now = sim.cfg.runLimit;
        sim_halt(simHaltPowerOff, "run limit");
    }
    runEventsUpTo(when);
    if (sim.now < when)
        sim.now = when;
    if (sim.timeMirror)
        *sim.timeMirror = sim.now;
    sim_checkInterrupts();
}

void sim_eventSchedule(SimEvent *ev, uint64_t when) {
    if (ev->queued)
        sim_eventCancel(ev);
    ev->when = when;
    ev->seq = sim.seq++;
    SimEvent **p = &sim.events;
    while (*p && ((*p)->when < when || ((*p)->when == when && (*p)->seq < ev->seq)))
        p = &(*p)->next;
    ev->next = *p;
    *p = ev;
    ev->queued = true;
}

void sim_eventCancel(SimEvent *ev) {
    if (!ev->queued)
        return;
    for (SimEvent **p = &sim.events; *p; p = &(*p)->next) {
        if (*p == ev) {
            *p = ev->next;
            break;
        }
    }
    ev->queued = false;
    ev->next = nullptr;
}

void hw_burn(uint32_t cycles) {
    sim_advanceTo(sim.now + cycles);
}

void hw_chargeCompute(uint32_t cycles) {
    hw_burn(cycles);
}

void hw_waitForInterrupt() {
    uint32_t taken = sim.cpu.irqCount;
    while (sim.cpu.irqCount == taken && !sim.irqLine) {
        uint64_t next =
            sim.events ? std::max(sim.events->when, sim.now) : sim.now + SIM_CYCLES_PER_MS;
        sim_advanceTo(next);
    }
}

void sim_setHostService(SimHostService service, void *ctx) {
    sim.hostService = service;
    sim.hostServiceCtx = ctx;
}

void sim_setPaced(bool on) {
    if (on && !sim.paced) {
        sim.paceWall = std::chrono::steady_clock::now();
        sim.paceVirt = sim.now;
    }
    sim.paced = on;
}

bool sim_paced() {
    return sim.paced;
}

// While the chip waits for `next`: with realTime the wall clock catches up
// with it, and while paced (a host holds the port under --fast) virtual
// time runs at most SIM_PACED_LEAD_MS ahead of the wall clock (the host
// service may block for input meanwhile); otherwise the host service runs
// about once a millisecond of host time.
static void serveOutsideUntil(uint64_t next) {
    using clock = std::chrono::steady_clock;
    bool paced = sim.paced && !sim.cfg.realTime;
    if (paced) {
        // Virtual time that fell behind the wall clock (a busy chip) does
        // not catch up: the pace starts again from here.
        auto wall = clock::now();
        auto behind =
            (wall - sim.paceWall) - std::chrono::nanoseconds((sim.now - sim.paceVirt) * 1000 / 66);
        if (behind > std::chrono::milliseconds(SIM_PACED_LEAD_MS)) {
            sim.paceWall = wall;
            sim.paceVirt = sim.now;
        }
    }
    if (sim.cfg.realTime || paced) {
        auto due = sim.cfg.realTime
                       ? sim.wallStart + std::chrono::nanoseconds(next * 1000 / 66)
                       : sim.paceWall +
                             std::chrono::nanoseconds((next - sim.paceVirt) * 1000 / 66) -
                             std::chrono::milliseconds(SIM_PACED_LEAD_MS);
        for (;;) {
            auto wall = clock::now();
            if (wall >= due)
                break;
            if (!sim.hostService) {
                std::this_thread::sleep_until(due);
                break;
            }
            sim.lastService = wall;
            sim.hostService(sim.hostServiceCtx, uint64_t((due - wall).count()));
        }
    }
    if (sim.hostService) {
        auto wall = clock::now();
        if (wall - sim.lastService >= std::chrono::milliseconds(1)) {
            sim.lastService = wall;
            sim.hostService(sim.hostServiceCtx, 0);
        }
    }
}

// What ends a power-down: the wake timer, a byte received on UART 0 with
// the UART wake armed, an enabled GPIO interrupt (an input changed), or an
// interrupt line raised from outside the controller. Empty: none yet.
static std::string wakeCause() {
    if (sim_scuWakeTimerFired())
        return "timer";
    if (sim_scuUartWakeArmed() && sim_uartRxWaiting(0))
        return "uart";
    if (uint32_t pins = sim_gpioPendingInterrupts()) {
        int pin = 0;
        while (!(pins & 1u)) {
            pins >>= 1;
            ++pin;
        }
        return "gpio " + std::to_string(pin);
    }
    if (sim.irqLine)
        return "irq";
    return "";
}

void hw_powerDown() {
    sim_trace("sleep");
    std::string cause;
    while ((cause = wakeCause()).empty()) {
        // The outside world is served as while the chip idles; time runs
        // to the next event without taking interrupts (the core is off).
        uint64_t next = sim.now + SIM_CYCLES_PER_MS;
        if (sim.events && sim.events->when < next)
            next = std::max(sim.events->when, sim.now);
        serveOutsideUntil(next);
        if (sim.cfg.runLimit && next >= sim.cfg.runLimit) {
            runEventsUpTo(sim.cfg.runLimit);
            sim.now = sim.cfg.runLimit;
            sim_halt(simHaltPowerOff, "run limit");
        }
        runEventsUpTo(next);
        if (sim.now < next)
            sim.now = next;
        if (sim.timeMirror)
            *sim.timeMirror = sim.now;
    }
    sim_trace("wake %s", cause.c_str());
    sim_scuPoweredDown();
    // The core starts again like after a reset; on-chip RAM did not keep power.
    sim.cpu.cpsr = HW_MODE_SVC | HW_PSR_I | HW_PSR_F;
    for (size_t i = 0; i + 4 <= sizeof onChipRam; i += 4)
        std::memcpy(onChipRam + i, "\xEF\xBE\xAD\xDE", 4);
}

void hw_idle() {
    uint64_t next = sim.now + SIM_CYCLES_PER_MS;
    if (sim.events && sim.events->when < next)
        next = std::max(sim.events->when, sim.now);
    serveOutsideUntil(next);
    sim_advanceTo(next);
}

// ---- bus and RAM ----------------------------------------------------------

void sim_busMap(const SimDevice &dev) {
    sim.devices.push_back(dev);
}

void sim_mapRam(const char *name, uint32_t base, uint32_t size, void *host) {
    sim.ram.push_back(RamRegion{name, base, size, static_cast<uint8_t *>(host)});
}

namespace {

// A bus access to RAM is the chip's own: it reaches the memory whatever the
// heap's sanitizer marks say (a debug command may read any word).
__attribute__((no_sanitize_address)) uint32_t ramLoad(const uint8_t *p, int width) {
    switch (width) {
    case 1:
        return *p;
    case 2:
        return *reinterpret_cast<const uint16_t *>(p);
    default:
        return *reinterpret_cast<const uint32_t *>(p);
    }
}

__attribute__((no_sanitize_address)) void ramStore(uint8_t *p, uint32_t value, int width) {
    switch (width) {
    case 1:
        *p = uint8_t(value);
        break;
    case 2:
        *reinterpret_cast<uint16_t *>(p) = uint16_t(value);
        break;
    default:
        *reinterpret_cast<uint32_t *>(p) = value;
        break;
    }
}

} // namespace

uint32_t hwbus_read(uint32_t addr, int width) {
    if (addr & uint32_t(width - 1))
        busError(addr, "unaligned read");
    if (RamRegion *r = findRam(addr, uint32_t(width)))
        return ramLoad(r->host + (addr - r->base), width);
    if (const SimDevice *d = findDevice(addr))
        return d->read ? d->read(d->self, addr - d->base, width) : 0;
    busError(addr, "read");
}

void hwbus_write(uint32_t addr, uint32_t value, int width) {
    if (addr & uint32_t(width - 1))
        busError(addr, "unaligned write");
    if (RamRegion *r = findRam(addr, uint32_t(width))) {
        ramStore(r->host + (addr - r->base), value, width);
        return;
    }
    if (const SimDevice *d = findDevice(addr)) {
        if (d->write)
            d->write(d->self, addr - d->base, value, width);
        return;
    }
    busError(addr, "write");
}

uint32_t sim_readRam32(uint32_t addr) {
    return hwbus_read(addr, 4);
}

uint32_t hw_imageEnd() {
    return sim.cfg.imageEnd;
}

void *hw_ramPtr(uint32_t addr, uint32_t bytes) {
    RamRegion *r = findRam(addr, bytes);
    return r ? r->host + (addr - r->base) : nullptr;
}

uint32_t hw_chipAddr(const void *p) {
    const uint8_t *b = static_cast<const uint8_t *>(p);
    for (const RamRegion &r : sim.ram)
        if (b >= r.host && b < r.host + r.size)
            return r.base + uint32_t(b - r.host);
    return 0;
}

void *hw_taskStackArea(size_t *bytes) {
    *bytes = taskStackBytes;
    return taskStack;
}

// ---- CPU record and interrupts -------------------------------------------

SimCpu &sim_cpu() {
    return sim.cpu;
}

uint32_t hw_getCpsr() {
    return sim.cpu.cpsr;
}
void hw_setCpsr(uint32_t value) {
    sim.cpu.cpsr = value;
    sim_checkInterrupts();
}
uint32_t hw_getSpsr() {
    return sim.cpu.spsr[sim.cpu.cpsr & HW_MODE_MASK];
}
void hw_setSpsr(uint32_t value) {
    sim.cpu.spsr[sim.cpu.cpsr & HW_MODE_MASK] = value;
}

void hw_setModeStack(uint32_t mode, uint32_t sp, uint32_t spsr) {
    sim.cpu.sp[mode & HW_MODE_MASK] = sp;
    sim.cpu.spsr[mode & HW_MODE_MASK] = spsr;
}
uint32_t hw_getModeStack(uint32_t mode) {
    return sim.cpu.sp[mode & HW_MODE_MASK];
}

uint32_t hw_cp15Read(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2) {
    (void)op1;
    if (crm != 0)
        return 0;
    return sim.cpu.cp15[crn & 15][op2 & 7];
}

void hw_cp15Write(uint32_t crn, uint32_t op1, uint32_t crm, uint32_t op2, uint32_t value) {
    (void)op1;
    if (crn == 7 || crn == 8) { // cache and TLB maintenance
        ++sim.cpu.cacheOps;
        return;
    }
    if (crm == 0)
        sim.cpu.cp15[crn & 15][op2 & 7] = value;
}

void hw_installVectors(const HwVectors *vectors) {
    sim.cpu.vectors = vectors;
}

namespace {
HwSwiFrame swiFrame;
}

HwSwiFrame *hw_swiFrame() {
    return &swiFrame;
}

uint32_t sim_swi(uint32_t number, bool thumb, uint32_t r0, uint32_t r1) {
    swiFrame = HwSwiFrame{};
    swiFrame.instruction = thumb ? (0xDF00u | (number & 0xFF)) : (0xEF000000u | number);
    swiFrame.thumb = thumb;
    swiFrame.regs[0] = r0;
    swiFrame.regs[1] = r1;
    if (!sim.cpu.vectors || !sim.cpu.vectors->swi)
        return r0;
    // The core enters supervisor mode with IRQ masked and returns to the
    // caller's status afterwards.
    uint32_t old = sim.cpu.cpsr;
    sim.cpu.spsr[HW_MODE_SVC] = old;
    sim.cpu.cpsr = (old & ~(HW_MODE_MASK | HW_PSR_T)) | HW_MODE_SVC | HW_PSR_I;
    sim.cpu.vectors->swi();
    sim.cpu.cpsr = sim.cpu.spsr[HW_MODE_SVC];
    sim.cpu.spsr[HW_MODE_SVC] = old;
    return swiFrame.regs[0];
}

void sim_setIrqLine(bool asserted) {
    sim.irqLine = asserted;
}
void sim_setFiqLine(bool asserted) {
    sim.fiqLine = asserted;
}

void sim_checkInterrupts() {
    if (sim.inIrq || !sim.cpu.vectors)
        return;
    unsigned storm = 0;
    while (sim.irqLine && !(sim.cpu.cpsr & HW_PSR_I) && sim.cpu.vectors->irq) {
        if (++storm > 100000)
            sim_halt(simHaltAbort, "interrupt storm: a source is never cleared");
        sim.inIrq = true;
        uint32_t old = sim.cpu.cpsr;
        sim.cpu.spsr[HW_MODE_IRQ] = old;
        sim.cpu.cpsr = (old & ~(HW_MODE_MASK | HW_PSR_T)) | HW_MODE_IRQ | HW_PSR_I;
        ++sim.cpu.irqCount;
        sim.cpu.vectors->irq();
        // Return from the interrupt: the saved status comes back.
        sim.cpu.cpsr = sim.cpu.spsr[HW_MODE_IRQ];
        sim.inIrq = false;
    }
}

// ---- end of a run ---------------------------------------------------------

void sim_setHaltHandler(SimHaltHandler handler) {
    sim.haltHandler = handler;
}
SimHaltCause sim_lastHalt() {
    return sim.lastHalt;
}

void sim_halt(SimHaltCause cause, const char *detail) {
    sim.lastHalt = cause;
    if (sim.haltHandler)
        sim.haltHandler(cause, detail);
    defaultHalt(cause, detail);
}

// ---- debug output and assertions ------------------------------------------

void sim_debugCapture(const char *text, size_t len) {
    if (sim.debugOut.size() < (size_t(4) << 20))
        sim.debugOut.append(text, len);
    if (sim.cfg.echoConsole) {
        std::fwrite(text, 1, len, stderr);
        std::fflush(stderr);
    }
}

void hw_debugWrite(const char *text, size_t len) {
    sim_debugCapture(text, len);
    sim_serialFromDevice(simLineConsole, reinterpret_cast<const uint8_t *>(text), len);
}

namespace {
SimTraceSink traceSink = nullptr;
void *traceSinkCtx = nullptr;
} // namespace

void sim_setTraceSink(SimTraceSink sink, void *ctx) {
    traceSink = sink;
    traceSinkCtx = ctx;
}

void hw_traceLine(const char *text) {
    if (traceSink)
        traceSink(traceSinkCtx, text);
}

void sim_trace(const char *fmt, ...) {
    if (!traceSink)
        return;
    char line[512];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(line, sizeof line, fmt, ap);
    va_end(ap);
    traceSink(traceSinkCtx, line);
}

const std::string &sim_debugOutput() {
    return sim.debugOut;
}
void sim_clearDebugOutput() {
    sim.debugOut.clear();
}

void hw_undefinedInstruction() {
    takeException(HW_MODE_UND, sim.cpu.vectors ? sim.cpu.vectors->undef : nullptr);
    sim_halt(simHaltAbort, "undefined instruction");
}

void hw_branchTo(uint32_t addr) {
    if (findRam(addr, 4) || findDevice(addr))
        hw_restartAt(addr);
    char text[64];
    std::snprintf(text, sizeof text, "prefetch abort at 0x%08X", unsigned(addr));
    hw_debugWrite(text, std::strlen(text));
    hw_debugWrite("\r\n", 2);
    takeException(HW_MODE_ABT, sim.cpu.vectors ? sim.cpu.vectors->prefetchAbort : nullptr);
    sim_halt(simHaltAbort, text);
}

void hw_restartAt(uint32_t addr) {
    char text[48];
    std::snprintf(text, sizeof text, "restart at 0x%08X", unsigned(addr));
    sim_halt(simHaltRestart, text);
}

void hw_assertFail(const char *expr, const char *file, int line, const char *func) {
    std::fflush(stdout);
    std::fprintf(stderr, "%s:%d: %s: Assertion `%s' failed.\n", file, line, func, expr);
    sim_recordHalt(sim.cfg.causeFile, "abort", expr, double(sim.now) / double(SIM_CYCLES_PER_MS));
    std::fflush(stderr);
    sim.lastHalt = simHaltAbort;
    std::abort();
}
