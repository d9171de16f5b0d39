// The simulated HV3310 chip and board: CPU record, virtual time, bus with
// register models, interrupt lines, RAM and the end of a run.
//
// One simulated reader runs per process. Time is a 64-bit count of APB bus
// cycles (66 MHz) that moves only when the firmware burns cycles (busy waits,
// status polls) or idles; devices schedule their events on it, so every run
// is reproducible. Interrupts are taken synchronously at those points.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "hw_port.h"

constexpr uint64_t SIM_APB_HZ = 66000000;
constexpr uint64_t SIM_CYCLES_PER_MS = SIM_APB_HZ / 1000;

// The image sensor on the board (the AR0830 sits behind the MIPI bridge).
enum SimSensorModel : uint8_t {
    simSensorNone = 0,
    simSensorAr0130 = 1,
    simSensorMt9m024 = 2,
    simSensorAr0830 = 3,
};

// The serial NOR flash chip on the SSP controller.
enum SimSpiFlashModel : uint8_t {
    simSpiFlashNone = 0,
    simSpiFlashMx25l12855f = 1,
    simSpiFlashW25q128jv = 2,
};

// What must be known before power-on: fuse and strap settings, the image size.
struct SimConfig {
    uint8_t chipVersion = 0x21;              // low byte of the version fuse word
    uint32_t chipId = 0x332211;              // eFuse bytes 1 to 3
    uint32_t chipIdWord = 0x00000001;        // eFuse word at 4
    uint8_t straps = 0x8;                    // SCU strap value (bit 3: UART 0 polarity)
    uint32_t imageEnd = 0x50400000;          // `end`: first byte after the image's data
    bool echoConsole = true;                 // copy debug output to stderr
    bool realTime = false;                   // idle waits for the wall clock
    uint64_t runLimit = 0;                   // power off at this cycle (0: never)
    const char *causeFile = nullptr;         // where the end of a run is recorded
    bool reportHalt = true;                  // the default halt handler reports on stderr
    SimSensorModel sensor = simSensorAr0130; // the image sensor fitted
    SimSpiFlashModel spiFlash = simSpiFlashMx25l12855f; // the serial flash fitted
    // GPIO driven from outside at power-on (SimPinDrive): GPIO 14, the
    // serial cable's sense line, is held low (a cable is plugged in).
    uint8_t pinDrive[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Light on the scene without the illumination LEDs, as a fraction of
    // what the centre, right and left LEDs give together at full duty.
    double ambient = 0.3;
    // The USB cable plugged into a host at power-on (VBUS present).
    bool usbVbus = false;
    // The chip has its USB PHY and device controller (board file "usb =
    // present | none").
    bool usbController = true;
};

// Board file: lines "name = value" (chipVersion, chipId, chipIdWord,
// straps, imageEnd; sensor = ar0130, mt9m024, ar0830 or none; spiFlash =
// mx25l12855f, w25q128jv or none; usb = present or none; ambient = 0
// to 1 (a decimal fraction); numbers in C
// notation; pinN = high, low or open for a GPIO driven from outside; '#' starts a comment). On
// error the configuration is left unchanged and the error names the line.
bool sim_loadBoardFile(const char *path, SimConfig *cfg, std::string *error);
bool sim_loadBoardText(const std::string &text, SimConfig *cfg, std::string *error);

// Why a run ended.
enum SimHaltCause {
    simHaltPowerOff = 0,
    simHaltWatchdog = 2,
    simHaltAbort = 3,
    simHaltRestart = 4,
    simHaltPowerCycle = 5 // switched off and on again from outside
};

// Power the chip on: fresh CPU record (supervisor mode, IRQ and FIQ masked),
// fresh RAM, time 0, no events, no devices but the core ones. May be called
// again for a new run in the same process.
void sim_powerOn(const SimConfig &cfg);
const SimConfig &sim_config();

// Virtual time.
uint64_t sim_now();
// A word that follows the virtual time as it moves (null: none), for a
// watcher outside the process when the run ends without a report (power-on
// keeps it).
void sim_setTimeMirror(volatile uint64_t *mirror);
// Let time run to `when` (events fire, interrupts are taken).
void sim_advanceTo(uint64_t when);

// Device events, fired in time order (equal times in scheduling order).
struct SimEvent {
    void (*fire)(void *ctx) = nullptr;
    void *ctx = nullptr;
    uint64_t when = 0;
    uint64_t seq = 0;
    bool queued = false;
    SimEvent *next = nullptr;
};
void sim_eventSchedule(SimEvent *ev, uint64_t when);
void sim_eventCancel(SimEvent *ev);

// Register blocks on the bus. Offsets are relative to the block's base.
struct SimDevice {
    const char *name;
    uint32_t base;
    uint32_t size;
    uint32_t (*read)(void *self, uint32_t offset, int width);
    void (*write)(void *self, uint32_t offset, uint32_t value, int width);
    void *self;
};
void sim_busMap(const SimDevice &dev);
// Simulated RAM backed by host memory (word, halfword and byte access).
void sim_mapRam(const char *name, uint32_t base, uint32_t size, void *host);

// Interrupt request lines into the core (driven by the interrupt controller).
void sim_setIrqLine(bool asserted);
void sim_setFiqLine(bool asserted);
// Take a pending unmasked interrupt now (the models call this after they
// change a line; the core calls it at every time step).
void sim_checkInterrupts();

// Interrupt controller inputs: a device drives the line of its source
// (high = asserted unless the source is set active-low).
void sim_intcSetLine(int src, bool high);
uint32_t sim_intcEnabled(int bank);

// System control unit board state: USB PHY and controller present, USB
// isolation flag (0x304 bits 29 to 31).
void sim_scuSetUsbStatus(bool phy, bool controller, bool isolation);

// A software interrupt (SWI number) from code in the given state with r0
// and r1; returns r0 after the service.
uint32_t sim_swi(uint32_t number, bool thumb, uint32_t r0, uint32_t r1);

// CPU record as the tests see it.
struct SimCpu {
    uint32_t cpsr;
    uint32_t spsr[32];    // by mode
    uint32_t sp[32];      // banked stack pointer by mode
    uint32_t cp15[16][8]; // crn, op2 (crm 0): control register is [1][0]
    uint32_t cacheOps;    // cache maintenance operations seen
    const HwVectors *vectors;
    uint32_t irqCount; // interrupts taken
};
SimCpu &sim_cpu();

// End of a run: the cause is recorded; the halt handler (default: report on
// stderr and end the process with the cause as exit code) never returns.
[[noreturn]] void sim_halt(SimHaltCause cause, const char *detail);
using SimHaltHandler = void (*)(SimHaltCause cause, const char *detail);
void sim_setHaltHandler(SimHaltHandler handler);
SimHaltCause sim_lastHalt();

// Serial lines between the chip's UARTs and the outside: line 0 the host
// port, line 1 the debug console. A UART model takes a line's device end;
// the host end is whatever stands for the cable's other side (a pty, a
// terminal, a test). Bytes sent from one end reach the other end's
// receiver at once, or are dropped when nothing is attached there; neither
// end ever waits. Debug output written through hw_debugWrite also leaves on
// the console line. Power-on detaches the host ends and the tap; the UART
// models take the device ends again.
enum { simLineHost = 0, simLineConsole = 1, simLineCount = 2 };
using SimSerialReceiver = void (*)(void *ctx, const uint8_t *bytes, size_t n);
void sim_serialAttachDevice(int line, SimSerialReceiver rx, void *ctx);
void sim_serialAttachHost(int line, SimSerialReceiver rx, void *ctx);
bool sim_serialDeviceAttached(int line);
void sim_serialFromHost(int line, const uint8_t *bytes, size_t n);
void sim_serialFromDevice(int line, const uint8_t *bytes, size_t n);
// An observer of every byte on the lines: direction, and whether the other
// end took the bytes.
using SimSerialTap = void (*)(void *ctx, int line, bool fromHost, const uint8_t *bytes, size_t n,
                              bool delivered);
void sim_serialSetTap(SimSerialTap tap, void *ctx);

// Host service: the outside world (pty, control input, signals) is served
// while the chip idles. With realTime the service may block up to waitNs
// for input (the idle wait for the wall clock); otherwise it is called
// with 0 about once per millisecond of host time. It may halt the run.
// Power-on removes it.
using SimHostService = void (*)(void *ctx, uint64_t waitNs);
void sim_setHostService(SimHostService service, void *ctx);
// Paced idling for runs that are not real time: while on, the chip's idle
// waits keep virtual time from running ahead of the wall clock by more
// than SIM_PACED_LEAD_MS (counted from when pacing began; time that fell
// behind, while the chip was busy, is not made up), and the host service
// is called as in real time. kxreader --fast paces while a client holds
// the host port, so that a host's pause lasts as long for the reader.
constexpr uint64_t SIM_PACED_LEAD_MS = 10;
void sim_setPaced(bool on);
bool sim_paced();

// Console output: what the firmware wrote to the console UART (each byte
// as its transmit FIFO takes it) and through hw_debugWrite, kept here and,
// when configured, copied to stderr.
const std::string &sim_debugOutput();
void sim_clearDebugOutput();

// The two UARTs (16550-style, 16-byte FIFOs): port 0 on the host line,
// port 1 on the console line, each on its line's device end from power-on
// (as the boot ROM leaves them: 115200 baud, 8N1, FIFOs on). A byte takes
// one character time on the line, 16 x divisor x (start + data + parity +
// stop bits) bus cycles; received bytes arrive at that pace and are lost
// (overrun) when the receive FIFO is full; a receive time-out is raised
// after four character times without traffic. Transmission holds while
// CTS is withdrawn and flow control (interrupt-enable bits 4 or 5) is on.
enum : uint8_t { simUartParityError = 4, simUartFramingError = 8, simUartBreak = 16 };
// A byte on the way in with line errors (parity, framing, break bits).
void sim_uartInject(int port, uint8_t byte, uint8_t errors);
// Bytes the line can still hold on their way into the port's receiver (64
// KiB at most wait there, arriving at the line rate): a sender that gives
// more loses the rest (traced as "uartN line full: M bytes lost"), so a
// host end that stands for a real cable reads its input only while there
// is room, as a real line paces its sender.
size_t sim_uartRxRoom(int port);
// A break: a zero byte with framing error and break.
void sim_uartInjectBreak(int port);
// The other side's CTS (asserted at power-on); RTS as the UART drives it.
void sim_uartSetCts(int port, bool asserted);
bool sim_uartRts(int port);
// Line settings: the divisor and the bits of the line-control register.
struct SimUartSettings {
    uint32_t divisor;
    uint32_t baud; // what the divisor gives at the bus clock (0: no clock)
    int dataBits;
    char parity; // 'N', 'O', 'E', '1' (mark), '0' (space)
    int stopBits;
    bool flowControl;
};
SimUartSettings sim_uartSettings(int port);
uint64_t sim_uartCharCycles(int port);
uint32_t sim_uartInterruptEnable(int port);
// Told once the settings of a port have changed (after the firmware has
// written them all, never in the middle of a divisor change).
using SimUartSettingsObserver = void (*)(void *ctx, int port, const SimUartSettings &settings);
void sim_uartObserveSettings(SimUartSettingsObserver observer, void *ctx);

// Where the firmware's trace lines (hw_traceLine) go: kxreader writes them
// to its trace, tests collect them; none by default (lines are dropped).
using SimTraceSink = void (*)(void *ctx, const char *text);
void sim_setTraceSink(SimTraceSink sink, void *ctx);
// A line in the trace (as hw_traceLine's), from the board's models.
void sim_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));

// Fuse and strap settings (the eFuse model reads them).
uint8_t sim_chipVersion();

// The host memory behind the stacks: the linear RAM words from
// BaseOfStack to TopOfStack, and the supervisor stack area of the tasks.
uint32_t sim_readRam32(uint32_t addr);

// ---- board I/O: GPIO pins, I2C bus, PWM channels ------------------------

// Names of the board's lines (GPIO pins and PWM channels) for traces,
// commands and other models: "trigger" GPIO 11, "power-1v8" GPIO 7, ...,
// "led-red" PWM 10, "beeper" PWM 8, "aimer" PWM 0. nullptr where nothing is
// wired. A name finds its line (kind 0 GPIO, 1 PWM; -1 when unknown).
const char *sim_gpioName(int pin);
const char *sim_pwmName(int channel);
int sim_boardLineByName(const char *name, int *kind);

// GPIO (0x30700000, interrupt source 12). A pin reads the level it drives
// as an output, else the level driven from outside, else its pull (none:
// low). With debounce on for a pin, a change of its input counts only
// after it held for the debounce prescale in bus cycles.
enum SimPinDrive { simPinOpen = 0, simPinLow = 1, simPinHigh = 2 };
void sim_gpioDrive(int pin, SimPinDrive drive);
SimPinDrive sim_gpioExternal(int pin);
// The level the pin shows on the board now (driven, external or pull).
bool sim_gpioLevel(int pin);
bool sim_gpioIsOutput(int pin);
// Told when the level a pin shows changes (after power-on's first state),
// and when a pin becomes an output.
using SimGpioObserver = void (*)(void *ctx, int pin, bool level);
void sim_gpioObserve(SimGpioObserver observer, void *ctx);

// I2C master (0x30400000, source 3) and its bus. A byte takes 9 SCL
// periods of the programmed divider. Devices answer their address (given
// as the write byte, e.g. 0x20, 0x6C); the register-file device has 8- or
// 16-bit register addresses and data, auto-increments, and calls hooks on
// every register written or read, so that other models (sensor, bridge)
// can stand behind it.
struct SimI2cHooks {
    // A register was written (value as the device's data width).
    void (*written)(void *ctx, uint32_t reg, uint32_t value) = nullptr;
    // A register is read: return true and set *value to answer in place of
    // the stored value.
    bool (*read)(void *ctx, uint32_t reg, uint32_t *value) = nullptr;
    // Asked at each address byte: false refuses it (e.g. a device without
    // power); none: the device always answers.
    bool (*acks)(void *ctx) = nullptr;
    void *ctx = nullptr;
    // Register addresses a data word moves on by (2 for a device whose
    // 16-bit registers sit at even byte addresses).
    uint32_t addressStep = 1;
};
// Adds (or replaces) a register-file device at its write address;
// regBytes and dataBytes are 1 or 2.
void sim_i2cAddDevice(uint8_t writeAddress, int regBytes, int dataBytes,
                      const SimI2cHooks &hooks = SimI2cHooks{});
void sim_i2cRemoveDevice(uint8_t writeAddress);
// The device's stored register (0 when absent or never written).
uint32_t sim_i2cRegister(uint8_t writeAddress, uint32_t reg);
void sim_i2cSetRegister(uint8_t writeAddress, uint32_t reg, uint32_t value);
// Faults: a device refuses its address (byteIndex < 0) or the byte at that
// index after the address byte; the bus is held (bytes never end); a stop
// is never detected; the next byte loses arbitration (once). Kept until
// sim_i2cClearFaults, except the arbitration loss.
void sim_i2cNack(uint8_t writeAddress, int byteIndex);
void sim_i2cHold(bool held);
void sim_i2cNoStop(bool on);
void sim_i2cArbitrationLoss();
void sim_i2cClearFaults();
// What happened on the bus, one token per condition or byte: "S" start,
// "Sr" repeated start, "P" stop, "A:20" an address byte with its
// acknowledge ("N:20" refused), "W:12" / "w:12" a data byte written and
// acknowledged / refused, "R:ab" a byte read and acknowledged, "r:ab" read
// and not acknowledged (the master's last).
const std::string &sim_i2cBusLog();
void sim_i2cClearBusLog();
// The SCL frequency the divider gives now (Hz).
uint32_t sim_i2cSclHz();
// Told of every finished transfer, e.g. "i2c 0x20 w 3000: 24 02",
// "i2c 0x20 r 3000: ab cd", "i2c 0x6c nack".
using SimI2cObserver = void (*)(void *ctx, const char *text);
void sim_i2cObserve(SimI2cObserver observer, void *ctx);
// Transfers started since power-on (answered or not).
uint64_t sim_i2cTransfers();

// PWM channels of the block at 0x40000000 (offsets 0x04-0x9C and bits 0-19
// of 0x64). The rest of the block (the camera interface and its
// line-match table) belongs to another model, which installs its hook.
struct SimPwmOutput {
    enum Mode { off, staticLevel, waveform, lineMatch } mode;
    bool level;       // the static level (off: low)
    uint32_t freqHz;  // waveform: timer frequency / period
    uint32_t dutyPct; // waveform: high time in % of the period, rounded
    uint32_t timerHz; // the channel's timer frequency
    uint32_t period;  // counts
    uint32_t duty;    // counts
};
SimPwmOutput sim_pwmOutput(int channel);
// "2730 Hz 18 %", "off low", "static high", "line-match".
std::string sim_pwmOutputText(const SimPwmOutput &out);
// Told when a channel's effective output changes, and the first time its
// configuration is written after power-on.
using SimPwmObserver = void (*)(void *ctx, int channel, const SimPwmOutput &out);
void sim_pwmObserve(SimPwmObserver observer, void *ctx);
// The other registers of the block at 0x40000000: offsets outside the
// PWM's, and bits 20-31 of 0x64 (read back from the value last written).
struct SimBlockHook {
    uint32_t (*read)(void *ctx, uint32_t offset) = nullptr;
    void (*write)(void *ctx, uint32_t offset, uint32_t value) = nullptr;
    void *ctx = nullptr;
};
void sim_pwmBlockHook(const SimBlockHook &hook);

// The beeper on PWM channel 8 (a piezo transducer): it sounds while the
// channel puts out a waveform, as loud as the waveform's alternating share
// (50 % duty the loudest); a static level is silent. States shorter than
// 0.1 ms (register writes in between) are not heard. Each tone ends with
// the trace line "tone 2730 Hz 80 ms duty 50 %" and is handed to the
// observer (power-on removes it).
struct SimTone {
    uint64_t start, end; // bus cycles
    uint32_t freqHz;
    uint32_t dutyPct;
};
using SimBeeperObserver = void (*)(void *ctx, const SimTone &tone);
void sim_beeperObserve(SimBeeperObserver observer, void *ctx);

// ---- image sensor -------------------------------------------------------------
// The fitted sensor (SimConfig::sensor) is a set of devices on the I2C bus
// above; it answers only while powered (GPIO 7 and 8 high), out of reset
// (GPIO 10 high) and clocked (the system control unit's sensor clock on);
// losing power or going into reset clears its registers. The AR0130 and MT9M024 answer at 0x20, the
// AR0830 at 0x6C with the MIPI bridge at 0x1C.
//
// What it sees: a grey image per frame from the images given (the last
// repeats), or mid grey when none is given. A source the size of the
// frame (1280 x 960, or 1920 x 1080 for the AR0830) is the scene as it is;
// a smaller one is centred in each half of the frame (the two fields of
// view) on the lightest grey of its edge, the ground a person holds a
// label against (a symbol without quiet zone thus gets a light one around
// it, not its own dark edge modules); a larger one is centre-cropped. Each
// pixel comes out as min(255, round(v x exposure rows / set-up rows x gain
// factor)) after window, binning and mirroring, with optional seeded noise.
struct SimImage {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels; // row-major
};
void sim_sensorSetImages(
    std::vector<SimImage> images); // from the next frame on; kept across power-on
void sim_sensorSetNoise(double sigma, uint32_t seed); // sigma 0: none
// A power glitch: the sensor loses its registers (the board's outputs stay).
void sim_sensorGlitch();
// The next frame as the sensor sends it now; false (nothing taken from the
// image list) while it is not streaming (the AR0830 also needs the bridge's
// PLL running) or when no sensor is fitted.
bool sim_sensorFrame(SimImage *frame);
// The time of one frame in microseconds at the current settings (0: none).
double sim_sensorFrameTimeUs();
// Register peeks for tests (no bus traffic): 16-bit registers of the
// AR0130/MT9M024 and of the bridge, bytes of the AR0830.
uint16_t sim_sensorReg16(uint16_t address);
uint8_t sim_sensorReg8(uint16_t address);
uint16_t sim_bridgeReg16(uint16_t address);
// The bridge's chip identification (0x4401 from power-on).
void sim_bridgeSetChipId(uint16_t id);

// ---- camera interface and DMA controller --------------------------------------
// The camera interface (the block at 0x40000000 outside the PWM's
// registers, with the line-match table) and the eight-channel DMA
// controller (0x22200000). A write of 1 to the capture start (0x158) while
// the sensor streams takes one frame and runs it in virtual time: at the
// line-match line (line 0 without one) the frame-valid rising edge (17),
// the line-valid edge (19) and the line match (20, when enabled), with the
// lines up to it already in memory; after the frame time the frame-valid
// falling edge (18), the channel-0 transfer (23), the end of capture (16)
// and last the DMA terminal count (2). Outputs: channel 0 raw, 1 to 3 the
// minimum, maximum and median of each 3 x 3 neighbourhood, 4 the 3 x 3
// filter with the coefficient registers ((sum of coefficient x pixel) >>
// 10), 5 the 2 x 2 subsample (rounded mean), each to its DMA channel's
// memory; neighbourhoods repeat the border pixels. A channel never writes
// past its transfer size: a larger output is a FIFO overflow (status bit
// 4 + channel, source 21 at the line where it overflows, the frame ends
// there). With channel 6 fed from memory the engine processes that image
// instead of a frame. The scene's light is the sensor's factor times
// ambient + (1 - ambient) x (lit duty of PWM 1 to 3, in percent) / 200.
enum SimCimceFault : uint8_t {
    simCimceOverflow, // the next frame overflows channel 0's FIFO at `line`
    simCimceNoEnd,    // the next frame never ends (no 18, 23, 16, 2)
    simCimceDmaError, // the next frame ends with a DMA error on channel 0
    simCimceStuckLow, // data pin `line` (0-7) reads 0 from now on
    simCimceStuckHigh,
};
void sim_cimceFault(SimCimceFault fault, int line);
void sim_cimceClearFaults();
// Frames started from the sensor or from memory since power-on.
uint32_t sim_cimceCaptures();
// The light factor of the last frame.
double sim_cimceLastLight();
// The scene's light factor for the frames taken now (1: as set up).
void sim_sensorSetLight(double factor);

// ---- flash chips ----------------------------------------------------------------
// Two flash chips keep their content outside the chip's power: the 1 MB
// parallel NOR flash (EN29LV800C, bottom boot, 16-bit bus) mapped at 0 to
// 0xFFFFF, and the 16 MB serial NOR flash behind the SSP controller
// (0x30300000). Both behave as NOR does: programs only clear bits, erases
// set a whole sector to 0xFF, and each takes its typical time in virtual
// time, during which the chip answers only status reads.
//
// SSP: control 0 (0x00), control 1 (0x04; bits 0-15 the clock divider,
// 16-20 the word length - 1), control 2 (0x08; bit 0 enable, 2 and 3 clear
// the receive and transmit FIFOs, 7 receive, 8 transmit, 9 frame end),
// status (0x0C; bit 2 busy, bits 4-9 receive count, 12-17 transmit
// count), data (0x18). The chip select is held while bit 0 is set and bit
// 9 clear. SCK = 66 MHz / (2 x (divider + 1)); a word takes its length in
// SCK periods. In transmit mode the FIFO's words go out one after the
// other; in receive mode the controller clocks words in while its 32-entry
// receive FIFO has room.
//
// Serial flash (spiFlash in SimConfig): READ 0x03, PAGE PROGRAM 0x02 (256-
// byte page, the address wrapping within it), WRITE ENABLE 0x06 and
// DISABLE 0x04, READ STATUS 0x05 (bit 0 WIP, 1 WEL, 2-5 BP), READ
// CONFIGURATION 0x15 (bit 3 T/B), SECTOR 0x20 (4 KB), BLOCK 0x52 (32 KB)
// and 0xD8 (64 KB) and CHIP 0x60/0xC7 ERASE, READ ID 0x9F (C2 26 18, EF 40
// 18; FF FF FF without a chip), READ SFDP 0x5A (JESD216: header, one
// parameter header, the basic table with density 0x07FFFFFF and erase
// type 3 = 64 KB by 0xD8), and on the Macronix chip ENTER and EXIT SECURED
// OTP 0xB1/0xC1 (512 bytes). A program or erase needs the write-enable
// latch (else it is ignored) and clears it when done; on the Macronix chip
// the BP bits protect the data sheet's range (BP n = 64 KB x 2^(n-1) from
// the top, or the bottom with T/B, BP 9 to 15 all) and a program or erase
// there is ignored, a chip erase while any BP is set too.
// Typical times: Macronix page program 0.5 ms, 4 KB erase 40 ms, 32 KB
// 200 ms, 64 KB 400 ms, chip 50 s; Winbond 0.4 ms, 45 ms, 120 ms, 150 ms,
// 40 s.
//
// Parallel NOR: read as memory through the bus (any width) while idle;
// commands as 16-bit writes: unlock (0xAA to 0xAAA, 0x55 to 0x554), then
// 0xA0 (program the next word written), 0x80 with a second unlock and 0x30
// at a sector (sector erase), 0x90 (autoselect: manufacturer 0x1C at 0,
// device 0x225B at 2, sector protection 0 at 4); 0x98 at 0xAA
// the CFI query (JESD68, from word 0x10); 0xF0 anywhere back to reading.
// While busy every read gives the status: DQ7 the complement of the
// programmed bit 7 (0 while erasing), DQ6 toggling on each read, DQ5 set
// after a failure, DQ2 toggling on reads of the sector being erased, DQ3
// set while erasing. Word program 8 us, sector erase 500 ms. Inert (commands ignored, reads as
// memory) while bit 11 of the register at 0x21000000 (reset value 0x800) is set.
constexpr uint32_t SIM_NOR_BYTES = 0x100000;
constexpr uint32_t SIM_SPI_FLASH_BYTES = 0x1000000;
constexpr uint32_t SIM_SPI_OTP_BYTES = 512;
constexpr uint32_t SIM_FLASH_FILE_BYTES = SIM_NOR_BYTES + SIM_SPI_FLASH_BYTES;

// The memory behind the chips: where each chip's bytes live. Kept across
// sim_powerOn. A null field: the model's own memory for that chip, made
// erased the first time it is needed and kept for the whole process.
struct SimFlashMemory {
    uint8_t *nor = nullptr; // SIM_NOR_BYTES
    uint8_t *spi = nullptr; // SIM_SPI_FLASH_BYTES
    uint8_t *otp = nullptr; // SIM_SPI_OTP_BYTES
};
void sim_flashSetMemory(const SimFlashMemory &memory);
// The bytes as they are now (the memory given, or the model's own).
uint8_t *sim_norBytes();
uint8_t *sim_spiFlashBytes();
uint8_t *sim_spiOtpBytes();
// Every byte of both chips (and the OTP area) back to 0xFF.
void sim_flashEraseAll();
// The chips' content in a file: 1 MB of NOR, then 16 MB of serial flash,
// mapped so that every change is in the file at once. A missing or empty
// file is created erased; a file of another size is refused. The OTP area
// lives in memory shared with the processes forked after this call. False
// with a message when the file cannot be made or mapped.
bool sim_flashMapFile(const char *path, std::string *error);
// The content in memory shared with processes forked afterwards (so it
// lasts across kxreader's boots), erased.
bool sim_flashShareMemory(std::string *error);

// Faults, counted from the call: the power is cut during the nth program
// or erase of the chip (n >= 1), after a seeded fraction of its time: a
// program leaves a seeded subset of the bits it clears cleared, an erase
// a seeded subset of the sector's 0 bits set; the trace gets "flash cut
// spi|nor <operation number>" and the run halts with simHaltPowerCycle
// ("flash cut"). A failing operation leaves the same half-done bits and
// never ends: the serial chip's WIP stays set until the next power-on;
// the NOR chip stays busy, shows DQ5 once the chip's maximum time (256 us
// for a word, 8.192 s for a sector) has passed, and is back to reading
// after a reset (0xF0) from then on. Power-on clears the faults; an
// operation still running at power-on is cut there.
enum SimFlashChip { simFlashNor = 0, simFlashSpi = 1 };
void sim_flashCut(SimFlashChip chip, uint32_t n, uint32_t seed = 1);
void sim_flashFail(SimFlashChip chip, uint32_t n);
void sim_flashClearFaults();
// Programs and erases the chip started since power-on.
uint32_t sim_flashOps(SimFlashChip chip);
// "flash ops nor N spi M".
std::string sim_flashOpsText();

// What the chips were asked, one token per command, ", " between tokens;
// a token equal to the one before it is not repeated (status polls).
// Serial flash: the command byte, the 3-byte address when the command has
// one, "+N" for the further bytes sent and "rN" for the bytes read:
// "06", "05 r1", "02 4000fa +256", "03 000100 r16", "9f r3", "d8 410000".
// NOR: "reset", "id", "cfi", "program 4002 1234", "erase 4000", "refused
// 4002" (a write while protected), "reset (busy)" (a reset not heard).
const std::string &sim_spiFlashLog();
const std::string &sim_norLog();
void sim_flashClearLogs();

// Serial flash registers for tests: the BP bits (0-15) and, on the
// Macronix chip, the T/B bit (protection from the bottom).
void sim_spiFlashSetProtection(uint8_t bp, bool bottom);
uint8_t sim_spiFlashStatus();
// A byte of the SFDP area replaced until the next power-on.
void sim_spiFlashPatchSfdp(uint32_t offset, uint8_t value);
// The SCK frequency the SSP divider gives now (Hz).
uint32_t sim_sspSckHz();
// The SSP controller stops moving words (transfers never end) until held
// is false again or the next power-on.
void sim_sspHold(bool held);
// Whether the NOR chip is write-protected now (bit 11 at 0x21000000).
bool sim_norWriteProtected();

// ---- USB: the device controller and the host at the other end of the cable --
// The chip's USB 2.0 device controller at 0x21800000 (interrupt source 6,
// level, active high). Registers, offsets from the base:
//   0x080 bit 19: bus power (VBUS) present.  0x084: OTG events (bit 9 VBUS
//   changed; write 1 to clear).  0x0E0 revision, 0x0E4 feature (0x84: four
//   FIFOs, eight endpoints).
//   0x100 device control: bit 0 remote wake-up enabled, bit 2 interrupts
//   on, bit 9 force full speed, and bit 6, the speed flag (read-only): set
//   from the end of a bus reset when the bus runs at high speed, clear at
//   full speed and while detached.
//   0x104 address (bits 0-6) and configured flag (bit 7). 0x10C frame
//   number (bits 0-10). 0x110 SOF timer (kept). 0x114 bit 0 soft-disconnect
//   (set: the pull-up is off and the host sees no device).
//   0x120 control endpoint: bit 0 done (write 1: the data stage is over,
//   the status stage may run), bit 2 stall (write 1 stalls the running
//   control transfer; reads back until cleared), bit 3 clear the control
//   FIFO, bits 24-30 bytes in the control FIFO (64 at most).
//   0x130 group mask (bit 0 endpoint 0, 1 FIFOs, 2 device; 1 masks),
//   0x134/0x138/0x13C the masks of the three groups, 0x140 group status.
//   0x144 endpoint-0 events: 0 setup, 3 end (status stage over), 4 fail,
//   5 abort (latched, write 1 to clear); 1 IN (level: an IN data stage
//   runs and the control FIFO is empty), 2 OUT (level: the FIFO holds OUT
//   data).  0x148 FIFO events (level): bit 2n the OUT side of FIFO n holds
//   data, 2n+1 it holds a short packet (a zero-length one too), 16+n the
//   IN side of FIFO n is empty (no packet, no zero-length packet pending).
//   0x14C device events (latched, write 1 to clear): 0 bus reset, 1 suspend
//   (also when VBUS goes), 2 resume, 10 bus power came.
//   0x15C + 4n, 0x17C + 4n (n 1-8): IN and OUT endpoint registers, bits 0-10
//   max packet, 11 stall (the host gets STALL), 12 toggle reset (write 1),
//   15 send a zero-length packet (IN; clears when the host took it).
//   0x1A0/0x1A4 endpoint map (a byte per endpoint 1-8: OUT FIFO in the high
//   nibble, IN FIFO in the low one): the host's packets for an endpoint go
//   through the FIFO it names. 0x1A8 FIFO map and 0x1AC FIFO configuration
//   (a byte per FIFO: type bits 0-1, bit 5 enable: the host moves packets
//   only through enabled FIFOs); the FIFO map is kept, not used for routing.
//   0x1B0 + 4n: bytes in the OUT side of FIFO n (bits 0-10); writing bit 12
//   empties both sides.
//   0x1C0 DMA target (1 << FIFO, 16 the control FIFO), 0x1C8 DMA control
//   (bit 0 start, reads 1 until the transfer is done; bit 1 memory to FIFO;
//   length << 8), 0x1CC DMA address (chip RAM). A DMA into a FIFO's IN side
//   is one packet; a DMA out of the OUT side takes that many bytes of its
//   packet (one of length 0 takes a zero-length packet).
//   0x1D0, 0x1D4: the last setup packet.
//
// The host: plugging the cable switches VBUS on; once the device's pull-up
// is on (soft-disconnect clear) it attaches after 100 ms, resets the bus
// for 10 ms (high speed unless the host port or the device's force bit
// says full), waits 10 ms and enumerates: GET_DESCRIPTOR device (64 bytes)
// at address 0, SET_ADDRESS, device (18), configuration (9, then its
// wTotalLength), string 0 and every string the descriptors name (language
// 0x0409), at high speed the device qualifier, SET_CONFIGURATION with the
// first configuration's value; then the host classes that claimed the
// interfaces start (the serial class: CDC GET_LINE_CODING, SET_LINE_CODING,
// SET_CONTROL_LINE_STATE 3). Every descriptor is checked against USB 2.0
// chapter 9 and CDC 1.2; a breach is a "usb check: ..." trace line and is
// kept (sim_usbCheckFailures). Bulk IN endpoints are polled all the time,
// interrupt IN endpoints every bInterval; OUT data goes in packets of the
// endpoint's wMaxPacketSize. A packet of n bytes takes (n + 20) x 8 bits
// at 480 Mbit/s or (n + 13) x 8 at 12 Mbit/s of the bus, plus 1 us; one
// packet at a time. Trace lines: "usb vbus on|off", "usb attach",
// "usb detach", "usb reset", "usb reset done: high|full speed",
// "usb suspend", "usb resume", "usb setup BM BR VVVV IIII LLLL -> N: bytes"
// (or "-> ok", "-> stall", "-> timeout", "-> no device"), "usb stall EP",
// "usb in EP N" (an IN transfer: ended by a short packet), "usb out EP N",
// "usb lost N bytes ...", "usb configured ...", "usb enumeration failed: ...".
enum SimUsbSpeed : uint8_t { simUsbNoSpeed = 0, simUsbFull = 1, simUsbHigh = 2 };

// The cable (VBUS), bus reset, suspend and resume, the host port's speed
// (from the next reset; an attached device is reset at once).
void sim_usbPlug(bool vbus);
bool sim_usbPlugged();
void sim_usbReset();
void sim_usbSuspend();
void sim_usbResume();
void sim_usbSetHostSpeed(SimUsbSpeed speed);
// Whether the host enumerates by itself after each reset (default true).
void sim_usbAutoEnumerate(bool on);

struct SimUsbSetup {
    uint8_t bmRequestType = 0;
    uint8_t bRequest = 0;
    uint16_t wValue = 0;
    uint16_t wIndex = 0;
    uint16_t wLength = 0;
};
enum SimUsbResult : uint8_t { simUsbOk, simUsbStall, simUsbTimeout, simUsbNoDevice };
// The end of a control transfer: the IN data stage's bytes.
using SimUsbControlDone = void (*)(void *ctx, SimUsbResult result, const uint8_t *data, size_t n);
// A control transfer, after those queued before it; an OUT data stage
// sends `data` (wLength bytes: missing ones are zero). A device that
// answers nothing within 500 ms times out.
void sim_usbControl(const SimUsbSetup &setup, const uint8_t *data, size_t n,
                    SimUsbControlDone done = nullptr, void *ctx = nullptr);
// A transfer to an OUT endpoint of the configured device (n 0: a
// zero-length packet); false when the device has no such endpoint.
bool sim_usbOut(uint8_t endpoint, const uint8_t *bytes, size_t n);
// Bytes still waiting to go to an OUT endpoint.
size_t sim_usbOutPending(uint8_t endpoint);

// The device as the host last enumerated it.
struct SimUsbEndpointInfo {
    uint8_t address = 0;
    uint8_t type = 0; // 0 control, 1 isochronous, 2 bulk, 3 interrupt
    uint16_t maxPacket = 0;
    uint8_t interval = 0;
};
struct SimUsbInterfaceInfo {
    uint8_t number = 0, alternate = 0, cls = 0, subclass = 0, protocol = 0, iInterface = 0;
    std::vector<SimUsbEndpointInfo> endpoints;
    std::vector<std::vector<uint8_t>> classDescriptors; // class-specific, in order
};
struct SimUsbDeviceInfo {
    bool attached = false;
    bool configured = false; // SET_CONFIGURATION done and the classes started
    SimUsbSpeed speed = simUsbNoSpeed;
    uint8_t address = 0;
    uint16_t idVendor = 0, idProduct = 0, bcdDevice = 0;
    uint8_t deviceClass = 0;
    std::vector<uint8_t> device, config, qualifier;
    std::vector<SimUsbInterfaceInfo> interfaces;
    std::vector<std::pair<uint8_t, std::string>> strings; // index, text
    uint32_t enumerations = 0;                            // enumerations finished since power-on
};
const SimUsbDeviceInfo &sim_usbDevice();

// Host class drivers: after the configuration is read, each interface is
// offered to the classes in order; the first that claims it drives it
// (its IN endpoints are polled and their packets go to it). The serial
// class is built in; others join with sim_usbHostAddClass (kept across
// power-on).
struct SimUsbHostClass {
    const char *name;
    bool (*claim)(const SimUsbDeviceInfo &dev, const SimUsbInterfaceInfo &itf);
    // After SET_CONFIGURATION: the class's own requests, if any.
    void (*configured)(const SimUsbDeviceInfo &dev);
    // One IN packet (n may be 0) of an endpoint of a claimed interface.
    void (*received)(uint8_t endpoint, const uint8_t *bytes, size_t n);
    // The device was reset, detached or unconfigured.
    void (*gone)();
};
void sim_usbHostAddClass(const SimUsbHostClass *cls);

// What happened, for the host's user: "configured", "gone", "line coding".
using SimUsbObserver = void (*)(void *ctx, const char *event);
void sim_usbObserve(SimUsbObserver observer, void *ctx);

// Checks: the breaches found since power-on (each also a "usb check:"
// trace line); a class adds its own with sim_usbCheckFail.
const std::vector<std::string> &sim_usbCheckFailures();
void sim_usbCheckFail(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// The checks on their own: the breaches of one descriptor (none: empty).
std::vector<std::string> sim_usbCheckDevice(const uint8_t *d, size_t n, SimUsbSpeed speed);
std::vector<std::string> sim_usbCheckQualifier(const uint8_t *q, size_t n, SimUsbSpeed speed);
std::vector<std::string> sim_usbCheckConfig(const uint8_t *c, size_t n, SimUsbSpeed speed,
                                            uint8_t deviceClass);
std::vector<std::string> sim_usbCheckString(const uint8_t *s, size_t n, uint8_t index);

// The serial class: a CDC ACM function (communications and data
// interfaces) or a vendor interface with a bulk IN and a bulk OUT
// endpoint, as one byte stream.
enum SimUsbSerialKind : uint8_t { simUsbSerialNone, simUsbSerialCdc, simUsbSerialVendor };
SimUsbSerialKind sim_usbSerialKind(); // of the configured device (none while not ready)
// Where the device's bytes go: one call per IN packet (a zero-length
// packet too, with n 0).
using SimUsbSerialRx = void (*)(void *ctx, const uint8_t *bytes, size_t n);
void sim_usbSerialAttach(SimUsbSerialRx rx, void *ctx);
// Bytes to the device; false (nothing taken) while no serial function is
// ready.
bool sim_usbSerialWrite(const uint8_t *bytes, size_t n);
size_t sim_usbSerialPending();
struct SimUsbLineCoding {
    uint32_t baud = 115200;
    uint8_t stopBits = 0; // 0: 1, 1: 1.5, 2: 2
    uint8_t parity = 0;   // 0 none, 1 odd, 2 even, 3 mark, 4 space
    uint8_t dataBits = 8;
};
// The host port's line settings: sent with SET_LINE_CODING to a ready CDC
// device at once (when they differ from the last sent) and after each
// enumeration.
void sim_usbSerialSetLineCoding(const SimUsbLineCoding &lc);
SimUsbLineCoding sim_usbSerialLineCoding(); // the last the device took or answered
// "115200 8N1"
std::string sim_usbLineCodingText(const SimUsbLineCoding &lc);

// The HID class: an interface of class 3 that is not a boot device. At
// configuration it reads the report descriptor (the length the HID
// descriptor gives) and checks it against HID 1.11: that length, items
// that fit, known main, global and local items, Input/Output/Feature
// with Report Size and Count inside a collection, an Application
// collection at the top, collections closed, Report ID not 0, Logical
// Minimum not above Maximum, a Usage Page before short usages. Then it
// polls the interrupt IN endpoint; output reports go to the OUT one.
bool sim_usbHidReady();
const std::vector<uint8_t> &sim_usbHidReportDescriptor();
using SimUsbHidRx = void (*)(void *ctx, const uint8_t *report, size_t n);
void sim_usbHidAttach(SimUsbHidRx rx, void *ctx);
// An output report (false while no HID interface is ready or it has no
// OUT endpoint).
bool sim_usbHidOut(const uint8_t *report, size_t n);
size_t sim_usbHidOutPending();
std::vector<std::string> sim_usbCheckHidReport(const uint8_t *d, size_t n, uint16_t declared);
