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
    // GPIO driven from outside at power-on (SimPinDrive): GPIO 14, the
    // serial cable's sense line, is held low (a cable is plugged in).
    uint8_t pinDrive[32] = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    // Light on the scene without the illumination LEDs, as a fraction of
    // what the centre, right and left LEDs give together at full duty.
    double ambient = 0.3;
};

// Board file: lines "name = value" (chipVersion, chipId, chipIdWord,
// straps, imageEnd; sensor = ar0130, mt9m024, ar0830 or none; ambient = 0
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
// view) on the grey of its edge; a larger one is centre-cropped. Each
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
