// The AR0130 and MT9M024 drivers: two sensors of one family on I2C address
// 0x20 (16-bit registers and data, 400 kHz), told apart by their chip
// version and revision. One implementation serves both; a Model record
// holds what differs (identification, standby clock gating, the first
// set-up write, the stream-on check, the exposure row time, the pixel-clock
// change).
#include <cstdio>

#include "Norvane/output/output.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/sensor/sensors.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Drives two image sensors through one set of functions, each taking a State that points at its
// Model, and a macro near the end turns them into the named operations per sensor. Register
// accesses go through writeReg, readReg and modifyReg, or through bare bus calls bracketed by
// active and, where the sensor may sleep again, idle. Several setters keep the last requested
// value in State and skip the bus when nothing changes. The expected order is open, setupRegs, the
// setters, then streamOn. On the AR0130, streamOn also notices that the sensor has lost its
// registers and replays the cached settings.
enum : uint16_t {
    regChipVersion = 0x3000,
    regWindow = 0x3002, // row start, column start, row end, column end, frame length
    regRevision = 0x300E,
    regReadMode = 0x3010,
    regCoarseExposure = 0x3012,
    regResetStream = 0x301A,
    regPllP2 = 0x302A,
    regPllP1 = 0x302C,
    regPllN = 0x302E,
    regPllM = 0x3030,
    regBinning = 0x3032,
    regMirror = 0x3040,
    regGlobalGain = 0x305E,
    regFix = 0x3064,
    regSlew = 0x306E,
    regTestPattern = 0x3070,
    regColumnGain = 0x30B0,
    regAeControl = 0x3100,
    regSetupMark = 0x3112,
    regFuse = 0x31F4,
    // Inclusive bounds for register addresses taken from callers. writeRegister and the
    // setWriteReg parameter both refuse anything outside them.
    regFirst = 0x3000,
    regLast = 0x3FDA,
    // Last value in the set-up table, and read back by streamOn. If it is gone, the sensor has
    // been reset since set-up and its registers need restoring.
    setupMark = 0xFACE,
    // Differs from the 0x10D8 that setupRegs leaves in regResetStream by bit 2 alone (0x0004), the
    // same bit that setFrequency clears and sets again.
    streamOnValue = 0x10DC,
    // The two slew fields share regSlew: bits 13 to 15 here, bits 10 to 12 in the next mask. Each
    // mask must be used with its own shift, 13 or 10.
    dataSlewMask = 0xE000,
    signalSlewMask = 0x1C00,
};

// setupRegs writes these from top to bottom and stops at the entry whose address is zero, so that
// entry must stay last. The PLL values (M 64, N 2, P1 2, P2 4) are those of the 66 MHz row in
// pixClkSettings. The mark follows all the other settings, so finding it later means the table had
// been run to its end.
constexpr Camera_Register setupTable[] = {
    {0x304C, 0x2000, 0, 0},
    {0x304A, 0x0010, 0, 20000},
    {0x3082, 0x0029, 0, 0},
    {0x30D4, 0xE007, 0, 0},
    {regPllP1, 0x0002, 0, 0},
    {regPllP2, 0x0004, 0, 0},
    {regPllN, 0x0002, 0, 0},
    {regPllM, 0x0040, 0, 1000},
    {regColumnGain, 0x1080, 0, 0},
    {regAeControl, 0x0004, 0, 0},
    {0x3044, 0x0400, 0, 0},
    {regGlobalGain, 0x0020, 0, 0},
    {regCoarseExposure, 0x00E9, 0, 0},
    {regResetStream, 0x10D8, 0, 0},
    {regSetupMark, setupMark, 0, 0},
    {0, 0, 0, 0xFFFFFFFF},
};

struct Model {
    const char *name;
    uint16_t version;
    uint8_t revision;
    const char *idError;
    const char *setupName;
    const char *binningError;
    // Also selects how exposure is cached (by requested time or percent instead of by register
    // value) and whether setFrequency writes the PLL directly. Changing it for a model therefore
    // changes more than the clock.
    bool gating;               // standby clock gating around every access
    bool resetCheck;           // stream-on checks the set-up mark (and the table writes it)
    // The ratio is the inverse of the time of one row in microseconds. For the AR0130, 143000 /
    // 6600 is about 21.67 us, so 10000 us gives 66000000 / 143000 = 461 rows.
    uint32_t expNum, expDen;   // exposure register = time x expNum / expDen
    uint32_t backNum, backDen; // time in ms = register x backNum / backDen
};

constexpr Model ar0130Model = {"ar0130",
                               0x2402,
                               0x10,
                               "*** ERROR: failed to read ID regs\r\n",
                               "ar0130_setupRegs",
                               "ERROR: invalid binning mode for AR0130\r\n",
                               true,
                               true,
                               6600,
                               143000,
                               1430,
                               66000};
constexpr Model mt9m024Model = {"mt9m024",
                                0x2400,
                                0x42,
                                "*** ERROR: failed to read ID regs...\r\n",
                                "mt9m024_setupRegs",
                                "ERROR: invalid binning mode for MT9M024\r\n",
                                false,
                                false,
                                6650,
                                165000,
                                1650,
                                66500};

// Everything remembered about one sensor between calls. In the last... fields -1 means unknown,
// which no valid request matches, so the next setter call reaches the bus.
struct State {
    const Model *model;
    I2C_Dev *dev;
    bool lastStreamOn;
    int lastX, lastY, lastW, lastH;
    int lastExp;        // MT9M024: register value of the last exposure
    int lastExpPercent; // AR0130
    int lastExpTime_us; // AR0130
    int lastCol, lastGbl, lastAE;
    int lastBinning;
    int lastGainPercent;
    int expMin, expMax;
    int testMode;
    // Address chosen with cameraParam_setWriteReg and used by a later cameraParam_writeReg. It
    // starts at 0, which writeRegister refuses, so the address has to be set before the value.
    uint16_t writeReg;
    uint16_t chipVersion, chipRevision;
    // getParam hands out pointers to these two buffers, not copies. The text a caller holds
    // changes with the next successful register read or fuse read.
    char registerStr[64];
    char fuseIDString[32];
    bool active;   // AR0130: clocked and out of standby
    bool override; // AR0130: gating held off during a restore
};

// One instance per sensor, with no locking here, so calls for the same sensor must not overlap.
State ar0130State, mt9m024State;

// Makes the next window, exposure, binning and gain-register writes go out again. lastGainPercent
// is left alone, so a caller that also wants setGain to run must set it to -1 itself, as streamOn
// and the resume operations do.
void resetCaches(State &s) {
    s.lastX = s.lastY = s.lastW = s.lastH = -1;
    s.lastExp = s.lastExpPercent = s.lastExpTime_us = -1;
    s.lastCol = s.lastGbl = s.lastAE = -1;
    s.lastBinning = -1;
}

// Goes back to the power-up view without touching the hardware. The assignment clears the strings,
// the device handle and the flags, so the model pointer and the -1 markers have to be filled in
// after it.
void resetState(State &s, const Model *m) {
    s = State{};
    s.model = m;
    resetCaches(s);
    s.lastGainPercent = 32;
    s.expMin = 1;
    s.expMax = 65535;
    s.chipVersion = s.chipRevision = 0xFFFF;
}

// Fills both states during static initialisation. Without it the model pointers would be null, and
// almost every function here reads through them.
struct Init {
    Init() {
        resetState(ar0130State, &ar0130Model);
        resetState(mt9m024State, &mt9m024Model);
    }
} init;

void waitUs(uint32_t us) {
    // The spin count is 176 per microsecond, so a wait of 50 us is 8800. The product is 32 bits
    // wide and holds waits up to 24403223 us.
    hw_spin(us * 176);
}

// Standby clock gating (AR0130).
void active(State &s) {
    // Nested calls are harmless: once the sensor is awake this returns at once. It also does
    // nothing under override, so the override may only be raised when the sensor is already awake.
    if (!s.model->gating || s.active || s.override)
        return;
    // The clock runs for 50 us before standby is released, and the sensor gets another 50 us
    // before the first bus access. idle undoes these steps in reverse, entering standby while the
    // clock still runs.
    scu_enableExtClk();
    waitUs(50);
    output_setOutput(outputCameraStandby, 0, 0, 0);
    waitUs(50);
    s.active = true;
}
// (The clock runs on while the sensor streams.)
void idle(State &s) {
    // Besides streaming, an override keeps the sensor awake, so a run of register writes is not
    // broken up by power cycles.
    if (!s.model->gating || !s.active || s.override || s.lastStreamOn)
        return;
    waitUs(50);
    output_setOutput(outputCameraStandby, 1, 0, 0);
    waitUs(50);
    scu_disableExtClk();
    s.active = false;
}

// Bare transfer without gating, so the caller must have called active first. count is in 16-bit
// words and the request wants bytes: the 5 words of setWindow become 10. The const_cast is there
// because reads and writes share one request type with a non-const pointer.
int busWrite(I2C_Dev *dev, uint16_t reg, const uint16_t *words, uint32_t count) {
    I2C_Request req{reg, reinterpret_cast<uint8_t *>(const_cast<uint16_t *>(words)), count * 2,
                    requestQueued, nullptr};
    return i2c_write(dev, &req);
}
int busRead(I2C_Dev *dev, uint16_t reg, uint16_t *words, uint32_t count) {
    I2C_Request req{reg, reinterpret_cast<uint8_t *>(words), count * 2, requestQueued, nullptr};
    return i2c_read(dev, &req);
}

// One register, with the gating around it.
int writeReg(State &s, I2C_Dev *dev, uint16_t reg, uint16_t value) {
    // For an AR0130 that is asleep, this pair adds four 50 us waits, 200 us in all, to a single
    // access. While it streams, or for the MT9M024, both calls return at once.
    active(s);
    int r = busWrite(dev, reg, &value, 1);
    idle(s);
    return r;
}
int readReg(State &s, I2C_Dev *dev, uint16_t reg, uint16_t *value) {
    active(s);
    int r = busRead(dev, reg, value, 1);
    idle(s);
    return r;
}
// Replaces a bit field by reading, clearing and then setting. Bits in both masks end up set, and
// bits in neither keep their value. If the read fails nothing is written, so a bad read cannot
// spoil the other bits.
int modifyReg(State &s, I2C_Dev *dev, uint16_t reg, uint16_t clear, uint16_t set) {
    uint16_t v = 0;
    int r = readReg(s, dev, reg, &v);
    if (r)
        return r;
    return writeReg(s, dev, reg, uint16_t((v & ~clear) | set));
}

I2C_Dev *open(State &s) {
    const Model &m = *s.model;
    // Forgets any earlier wake-up, so that active goes through the full clock and standby sequence
    // even if the flag was still set from before.
    s.active = false;
    active(s);
    I2C_Dev desc{};
    desc.freq = 400000;
    // Addresses in 8-bit form: 0x21 is 0x20 with the I2C read bit set.
    desc.devWrAddress = 0x20;
    desc.devRdAddress = 0x21;
    desc.addressMode = 2;
    desc.dataMode = 2;
    // The sensor stays awake: another sensor may answer the probes that follow.
    I2C_Dev *dev = i2c_open(&desc);
    if (!dev || dev->status != 0)
        return nullptr;
    uint16_t version = 0, revision = 0;
    // A failed ID read is reported but does not reject the device: the handle is still returned
    // and the stored version and revision keep their old values. A null result means that the bus
    // did not open or that the ID belongs to another sensor.
    if (readReg(s, dev, regChipVersion, &version) || readReg(s, dev, regRevision, &revision)) {
        utility_printStrNoCR(m.idError);
        s.dev = dev;
        return dev;
    }
    // Only the high byte of the revision register identifies the model; a reading of 0x1003, for
    // example, gives 0x10 and matches the AR0130. The low byte is ignored.
    if (version != m.version || (revision >> 8) != m.revision) {
        // Another sensor on this address: it is left clocked and out of
        // standby for its own driver's probe.
        active(s);
        return nullptr;
    }
    s.chipVersion = version;
    s.chipRevision = uint16_t(revision >> 8);
    s.dev = dev;
    return dev;
}

// Writes the whole table, then adjusts regFix. A failed table write is printed and the loop goes
// on, so the return value reflects only the regFix read and write at the end. The value caches are
// not cleared here; a caller that wants its settings written again must clear them, as streamOn
// does.
int setupRegs(State &s, I2C_Dev *dev) {
    if (!s.model->resetCheck) {
        // The MT9M024 first leaves its reset state.
        int r = writeReg(s, dev, regResetStream, 0x0058);
        if (r) {
            char text[80];
            std::snprintf(text, sizeof text, "%s: %d reg 0x%x = val 0x%x\r\n", s.model->setupName,
                          r, unsigned(regResetStream), 0x58u);
            utility_printStrNoCR(text);
        }
    }
    for (const Camera_Register *e = setupTable; e->address; ++e) {
        // Only a model with resetCheck reads the mark back, so the other one does without it.
        if (e->address == regSetupMark && !s.model->resetCheck)
            continue;
        int r = writeReg(s, dev, uint16_t(e->address), uint16_t(e->value));
        if (r) {
            char text[80];
            std::snprintf(text, sizeof text, "%s: %d reg 0x%x = val 0x%x\r\n", s.model->setupName,
                          r, unsigned(e->address), unsigned(e->value));
            utility_printStrNoCR(text);
        }
        if (e->delay_us)
            waitUs(e->delay_us);
    }
    // The table has just put the stopped value 0x10D8 into regResetStream. Clearing the flag
    // before the regFix access also lets idle gate the clock again.
    s.lastStreamOn = false;
    uint16_t v = 0;
    int r = readReg(s, dev, regFix, &v);
    if (r)
        return r;
    // Clears bits 7 and 8 and keeps the rest: 0x1982 becomes 0x1802.
    return writeReg(s, dev, regFix, uint16_t(v & 0xFE7F));
}

int setWindow(State &s, I2C_Dev *dev, int x, int y, int w, int h) {
    if (x == s.lastX && y == s.lastY && w == s.lastW && h == s.lastH)
        return 0;
    // The cache records what was asked for, before the bus answers. streamOn relies on these
    // fields to restore the window after a sensor reset.
    s.lastX = x;
    s.lastY = y;
    s.lastW = w;
    s.lastH = h;
    // One burst fills five consecutive registers, so the order of the words is fixed. The end
    // positions are inclusive and the frame is 26 rows longer than the window: x 0, y 0, 1280 by
    // 720 gives 0, 0, 719, 1279, 746. Note that y comes before x.
    const uint16_t words[5] = {uint16_t(y), uint16_t(x), uint16_t(y + h - 1), uint16_t(x + w - 1),
                               uint16_t(h + 26)};
    active(s);
    int r = busWrite(dev, regWindow, words, 5);
    idle(s);
    return r;
}

// Turns microseconds into rows, rounding down. The AR0130 remembers the requested time, which
// streamOn needs for its restore. The MT9M024 remembers the register value, so two times that fall
// in the same row cause one write.
int setExposureTime_us(State &s, I2C_Dev *dev, int us) {
    int value;
    if (s.model->gating) {
        if (us == s.lastExpTime_us)
            return 0;
        // The product is formed in 32 bits, which holds times up to 650752 us with the factor
        // 6600. The other branch works in 64 bits.
        value = int(uint32_t(us) * s.model->expNum / s.model->expDen);
        s.lastExpTime_us = us;
    } else {
        value = int(int64_t(us) * int64_t(s.model->expNum) / int64_t(s.model->expDen));
        if (value == s.lastExp)
            return 0;
        s.lastExp = value;
    }
    return writeReg(s, dev, regCoarseExposure, uint16_t(value));
}

int setExposurePercent(State &s, I2C_Dev *dev, int percent) {
    // With the default limits 1 and 65535 the range is 65533. So 0 percent gives 1, 50 percent
    // gives 1 + 32766 = 32767, and 100 percent gives 65534, one below the maximum.
    int range = s.expMax - s.expMin - 1;
    int value = s.expMin + int(int64_t(percent) * range / 100);
    if (s.model->gating) {
        if (percent == s.lastExpPercent)
            return 0;
        s.lastExpPercent = percent;
    } else {
        // lastExp is shared with setExposureTime_us, so a percent that lands on the row count
        // already set by time is skipped as well.
        if (value == s.lastExp)
            return 0;
        s.lastExp = value;
    }
    return writeReg(s, dev, regCoarseExposure, uint16_t(value));
}

// Inverse of setExposurePercent, rounding down again: 50 percent is written as 32767 and read back
// as 3276600 / 65533 = 49. A bus error is returned in place of the percent, so callers must tell
// the two apart.
int getExposurePercent(State &s, I2C_Dev *dev) {
    uint16_t v = 0;
    int r = readReg(s, dev, regCoarseExposure, &v);
    if (r)
        return r;
    int range = s.expMax - s.expMin - 1;
    // Keeps the division below from dividing by zero. setParam already refuses limits that would
    // lead here.
    if (range <= 0)
        return ERR_INVAL;
    return int((int64_t(v) - s.expMin) * 100 / range);
}

int setGain(State &s, I2C_Dev *dev, int percent) {
    if (percent == s.lastGainPercent)
        return 0;
    s.lastGainPercent = percent;
    // Scales the low 8 bits of the percent so that 0 gives 32 and 100 gives 512; the next line
    // reduces that to one of four column gain codes. Percent 0 to 6 gives code 0, 7 to 19 code 1,
    // 20 to 46 code 2, and 47 upwards code 3. For 20: 9650 / 100 + 32 = 128, which is code 2.
    int a = ((percent & 0xFF) * 480 + 50) / 100 + 32;
    int code = a <= 63 ? 0 : a <= 127 ? 1 : a <= 255 ? 2 : 3;
    int r;
    if (code != s.lastCol) {
        // The code sits in bits 4 and 5, so code 2 is written as 0x0020. The three register caches
        // in this function are updated only after a successful write, so a step that failed is not
        // taken as done.
        if ((r = modifyReg(s, dev, regColumnGain, 0x0030, uint16_t(code << 4))) != 0)
            return r;
        s.lastCol = code;
    }
    // The global gain is held at 32 for every percent, so this write is needed only while the
    // register's state is unknown. The same goes for the regAeControl bit below.
    if (s.lastGbl != 32) {
        if ((r = writeReg(s, dev, regGlobalGain, 32)) != 0)
            return r;
        s.lastGbl = 32;
    }
    if (s.lastAE != 1) {
        if ((r = modifyReg(s, dev, regAeControl, 0, 0x0004)) != 0)
            return r;
        s.lastAE = 1;
    }
    return 0;
}

// An unknown mode prints the model's message and is then treated as no binning: 0 is written and
// the mode is cached.
int setBinning(State &s, I2C_Dev *dev, BinningMode mode) {
    if (mode == s.lastBinning)
        return 0;
    uint16_t value = 0;
    if (mode == binningHorizontal)
        value = 1;
    else if (mode == binningBoth)
        value = 2;
    else if (mode != binningNone)
        utility_printStrNoCR(s.model->binningError);
    s.lastBinning = mode;
    return writeReg(s, dev, regBinning, value);
}

int setMirroring(State &s, I2C_Dev *dev, uint16_t bits) {
    // The mirror setting may only change while the sensor is stopped, so callers must call
    // streamOff first.
    if (s.lastStreamOn)
        return ERR_INVAL;
    // The bitwise | does not short-circuit, so all three writes go out even if one fails. A
    // nonzero result means that at least one failed, but it can be a mixture of several error
    // codes.
    return writeReg(s, dev, regReadMode, 0xBEEF) | writeReg(s, dev, regMirror, bits) |
           writeReg(s, dev, regReadMode, 0);
}

int streamOn(State &s, I2C_Dev *dev) {
    if (s.model->resetCheck) {
        // Also spares the mark check: it runs only when going from stopped to streaming.
        if (s.lastStreamOn)
            return 0;
        active(s);
        uint16_t mark = 0;
        // Uses the bare bus call because readReg would end in idle and put the sensor back into
        // standby just before it has to stream.
        int r = busRead(dev, regSetupMark, &mark, 1);
        if (r || mark != setupMark) {
            utility_printStrNoCR("imager reset detected!\r\n");
            // The sensor is awake at this point. The override keeps it so while setupRegs and the
            // setters below call active and idle around each of their writes.
            s.override = true;
            // The settings must be copied out first, because resetCaches wipes them. It has to run
            // all the same, or the setters would find their values unchanged and write nothing.
            int x = s.lastX, y = s.lastY, w = s.lastW, h = s.lastH;
            int exp = s.lastExpTime_us, gain = s.lastGainPercent, bin = s.lastBinning;
            resetCaches(s);
            s.lastGainPercent = -1;
            setupRegs(s, dev);
            if (w > 0 && h > 0)
                setWindow(s, dev, x, y, w, h);
            // A value of -1 was never set by the caller, so the set-up table's own value stays in
            // place. The same test guards gain and binning.
            if (exp >= 0)
                setExposureTime_us(s, dev, exp);
            if (gain >= 0)
                setGain(s, dev, gain);
            if (bin >= 0)
                setBinning(s, dev, BinningMode(bin));
            s.override = false;
        }
        uint16_t on = streamOnValue;
        // No idle call follows, since the clock must run for as long as the sensor streams. The
        // results of the restore steps are not passed on; only this write decides the return
        // value.
        r = busWrite(dev, regResetStream, &on, 1);
        if (r == 0)
            s.lastStreamOn = true;
        return r;
    }
    int r = writeReg(s, dev, regResetStream, streamOnValue);
    if (r == 0)
        s.lastStreamOn = true;
    return r;
}

// The AR0130 returns early when it is not streaming, while the MT9M024 writes the stop value on
// every call.
int streamOff(State &s, I2C_Dev *dev) {
    if (s.model->resetCheck) {
        if (!s.lastStreamOn)
            return 0;
        active(s);
        // Has to come before idle, which refuses to enter standby while this flag is set.
        s.lastStreamOn = false;
        uint16_t off = 0x11D8;
        int r = busWrite(dev, regResetStream, &off, 1);
        idle(s);
        return r;
    }
    s.lastStreamOn = false;
    return writeReg(s, dev, regResetStream, 0x10D8);
}

// Patterns 1 to 3 are written as they are and camera_marching1 becomes 0x0100. Any other value
// writes 0.
int setTestPattern(State &s, I2C_Dev *dev, CameraTestPattern pattern) {
    uint16_t value = 0;
    if (pattern >= 1 && pattern <= 3)
        value = uint16_t(pattern);
    else if (pattern == camera_marching1)
        value = 0x0100;
    return writeReg(s, dev, regTestPattern, value);
}

int setSlew(State &s, I2C_Dev *dev, int rate, uint16_t mask, int shift) {
    // The field is three bits wide. A rate outside 0 to 7 is ignored and 0 is returned, just as on
    // success.
    if (rate < 0 || rate > 7)
        return 0;
    // Read-modify-write, because both slew fields live in one register. Rate 5 with shift 13 sets
    // 0xA000 and leaves bits 0 to 12 alone.
    return modifyReg(s, dev, regSlew, mask, uint16_t(rate << shift));
}
int getSlew(State &s, I2C_Dev *dev, uint16_t mask, int shift) {
    uint16_t v = 0;
    int r = readReg(s, dev, regSlew, &v);
    return r ? r : (v & mask) >> shift;
}

// Picks the first row at or above the requested clock, which is the slowest sufficient one because
// the table ascends. 50000000 selects 53625000 with M 52. Above 74250000 no row fits, and the call
// returns 0 without touching the sensor.
int setFrequency(State &s, I2C_Dev *dev, uint32_t hz) {
    const PixClk_Settings *row = nullptr;
    for (const PixClk_Settings &p : pixClkSettings)
        if (!row && p.freq >= hz)
            row = &p;
    if (!row)
        return 0;
    if (s.model->gating)
        return writeReg(s, dev, regPllM, uint16_t(row->M)) |
               writeReg(s, dev, regPllN, uint16_t(row->N)) |
               writeReg(s, dev, regPllP1, uint16_t(row->P1)) |
               writeReg(s, dev, regPllP2, uint16_t(row->P2));
    // The MT9M024 changes its PLL in software standby.
    int r = modifyReg(s, dev, regResetStream, 0x0004, 0);
    waitUs(10000);
    r |= writeReg(s, dev, regPllM, uint16_t(row->M));
    waitUs(10000);
    r |= writeReg(s, dev, regPllN, uint16_t(row->N));
    waitUs(10000);
    r |= writeReg(s, dev, regPllP1, uint16_t(row->P1));
    waitUs(10000);
    r |= writeReg(s, dev, regPllP2, uint16_t(row->P2));
    waitUs(1000);
    return r | modifyReg(s, dev, regResetStream, 0, 0x0004);
}

// The fuse registers: 4 bytes for readFuseID, 8 for the fuse text.
int readFuse(State &s, I2C_Dev *dev, uint16_t *words, uint32_t count) {
    // Bit 5 of regResetStream is set around the fuse read, and bits 0 and 1 are cleared with it.
    // The caller's buffer must hold count words.
    int r = modifyReg(s, dev, regResetStream, 0x0003, 0x0020);
    if (r)
        return r;
    active(s);
    r = busRead(dev, regFuse, words, count);
    idle(s);
    // Runs even when the read failed, so that bit 5 does not stay set. If both steps fail, the
    // error of the read is the one returned.
    int r2 = modifyReg(s, dev, regResetStream, 0x0020, 0);
    return r ? r : r2;
}

// On success the value goes to the caller and a text form goes into registerStr, which getParam
// returns for cameraParam_getReadReg. On a bus error both keep their old contents. Only the low 16
// bits of the address are used.
int readRegister(State &s, I2C_Dev *dev, CameraRegister *reg) {
    if (!reg)
        return ERR_INVAL;
    uint16_t v = 0;
    int r = readReg(s, dev, uint16_t(reg->address), &v);
    if (r == 0) {
        reg->value = v;
        std::snprintf(s.registerStr, sizeof s.registerStr, "<Sensor reg=0x%04X val=0x%04X />",
                      unsigned(reg->address & 0xFFFF), unsigned(v));
    }
    return r;
}

int dumpRegs(State &s, I2C_Dev *dev) {
    // A register that cannot be read prints err and the dump carries on, so one bad address does
    // not hide the rest and the function returns 0 regardless.
    auto dump = [&](uint16_t reg) {
        uint16_t v = 0;
        char text[32];
        if (readReg(s, dev, reg, &v) == 0)
            std::snprintf(text, sizeof text, "0x%04lX\t0x%04X\r\n", (unsigned long)reg,
                          unsigned(v));
        else
            std::snprintf(text, sizeof text, "0x%04X\terr\r\n", unsigned(reg));
        utility_printStrNoCR(text);
    };
    // Steps by 2 because each register is 16 bits wide. This range prints 255 lines, and the
    // addresses after it add 7 more.
    for (uint32_t reg = 0x3000; reg <= 0x31FC; reg += 2)
        dump(uint16_t(reg));
    dump(0x3EE4);
    for (uint32_t reg = 0x3FD0; reg <= 0x3FDA; reg += 2)
        dump(uint16_t(reg));
    return 0;
}

int writeRegister(State &s, I2C_Dev *dev, uint16_t address, uint16_t value) {
    // Both ends are allowed, and a refused address returns -1 before any bus traffic. Reads
    // through readRegister have no such limit.
    if (address < regFirst || address > regLast)
        return -1;
    return writeReg(s, dev, address, value);
}

int getParam(State &s, I2C_Dev *dev, int index, void *out) {
    if (!out)
        return ERR_INVAL;
    // Stores a full pointer-sized value whichever parameter is asked for, so out must point to an
    // object of at least that size, not to a plain int on a 64-bit target. Signed values pass
    // through intptr_t to keep their sign.
    auto put = [out](uintptr_t v) { *static_cast<uintptr_t *>(out) = v; };
    switch (index) {
    case cameraParam_testMode:
        put(uintptr_t(intptr_t(s.testMode)));
        return 0;
    case cameraParam_minExposure:
        put(uintptr_t(intptr_t(s.expMin)));
        return 0;
    case cameraParam_maxExposure:
        put(uintptr_t(intptr_t(s.expMax)));
        return 0;
    case cameraParam_getReadReg:
        put(reinterpret_cast<uintptr_t>(s.registerStr));
        return 0;
    case cameraParam_setWriteReg:
        put(s.writeReg);
        return 0;
    case cameraParam_fuseID:
        // Without a device the text from the last successful read is returned. With one, the fuses
        // are read again and a failure leaves both the text and out unchanged.
        if (dev) {
            uint16_t w[4] = {};
            int r = readFuse(s, dev, w, 4);
            if (r)
                return r;
            // The words are printed from last to first: 0x1111, 0x2222, 0x3333, 0x4444 gives
            // 4444333322221111.
            std::snprintf(s.fuseIDString, sizeof s.fuseIDString, "%04X%04X%04X%04X", unsigned(w[3]),
                          unsigned(w[2]), unsigned(w[1]), unsigned(w[0]));
        }
        put(reinterpret_cast<uintptr_t>(s.fuseIDString));
        return 0;
    case cameraParam_chipVer:
        put(s.chipVersion);
        return 0;
    case cameraParam_chipRev:
        put(s.chipRevision);
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int setParam(State &s, I2C_Dev *dev, int index, uint32_t value) {
    switch (index) {
    case cameraParam_testMode:
        s.testMode = int32_t(value);
        return 0;
    case cameraParam_minExposure:
    case cameraParam_maxExposure: {
        // The percent conversions divide by max - min - 1.
        int64_t lo = index == cameraParam_minExposure ? int32_t(value) : s.expMin;
        // Each new limit is checked against the stored other one, in 64 bits so that the
        // subtraction cannot overflow. The gap must be at least 2: 10 and 12 pass, 10 and 11 do
        // not. The order matters when moving both: from 100..200 to 300..400 the maximum must go
        // first.
        int64_t hi = index == cameraParam_maxExposure ? int32_t(value) : s.expMax;
        if (hi - lo - 1 <= 0)
            return ERR_INVAL;
        // Only later percent conversions use the new limits. The exposure now in the sensor is not
        // rewritten.
        s.expMin = int(lo);
        s.expMax = int(hi);
        return 0;
    }
    case cameraParam_setWriteReg:
        // Compares all 32 bits before narrowing, so 0x13000 is refused instead of being cut down
        // to 0x3000.
        if (value < regFirst || value > regLast)
            return -1;
        s.writeReg = uint16_t(value);
        return 0;
    case cameraParam_writeReg:
        return writeRegister(s, dev, s.writeReg, uint16_t(value));
    default:
        return ERR_NOTSUPP;
    }
}

int getMaxWindow(Window *win) {
    if (!win)
        return ERR_INVAL;
    win->begin = Point{0, 0};
    // Inclusive corner, matching the end positions that setWindow writes: 1279 and 959 stand for
    // 1280 by 960.
    win->end = Point{1279, 959};
    win->lineLen = 1280;
    return 0;
}

} // namespace

// Rows must stay in ascending order of frequency, because setFrequency takes the first one that is
// fast enough. Each row follows 16.5 MHz x M / (N x P1 x P2): 16.5 x 88 / 32 = 45.375.
const PixClk_Settings pixClkSettings[8] = {
    {45375000, 88, 2, 2, 8}, {49500000, 48, 2, 2, 4}, {53625000, 52, 2, 2, 4},
    {57750000, 56, 2, 2, 4}, {61875000, 60, 2, 2, 4}, {66000000, 64, 2, 2, 4},
    {70125000, 68, 2, 2, 4}, {74250000, 72, 2, 2, 4},
};

// The named operations of both sensors.
#define PARALLEL_SENSOR(p, S)                                                                      \
    I2C_Dev *p##_open() {                                                                          \
        return open(S);                                                                            \
    }                                                                                              \
    void p##_suspend() {}                                                                          \
    void p##_resume() {                                                                            \
        resetCaches(S);                                                                            \
        S.lastGainPercent = -1;                                                                    \
        S.lastStreamOn = false;                                                                    \
    }                                                                                              \
    int p##_setupRegs(I2C_Dev *dev) {                                                              \
        return setupRegs(S, dev);                                                                  \
    }                                                                                              \
    int p##_streamOff(I2C_Dev *dev) {                                                              \
        return streamOff(S, dev);                                                                  \
    }                                                                                              \
    int p##_readRegister(I2C_Dev *dev, CameraRegister *reg) {                                      \
        return readRegister(S, dev, reg);                                                          \
    }                                                                                              \
    int p##_readFuseID(I2C_Dev *dev, uint8_t *id) {                                                \
        uint16_t w[2] = {};                                                                        \
        int r = readFuse(S, dev, w, 2);                                                            \
        if (r == 0 && id) {                                                                        \
            id[0] = uint8_t(w[0] >> 8);                                                            \
            id[1] = uint8_t(w[0]);                                                                 \
            id[2] = uint8_t(w[1] >> 8);                                                            \
            id[3] = uint8_t(w[1]);                                                                 \
        }                                                                                          \
        return r;                                                                                  \
    }                                                                                              \
    int p##_streamOn(I2C_Dev *dev) {                                                               \
        return streamOn(S, dev);                                                                   \
    }                                                                                              \
    int p##_setGain(I2C_Dev *dev, int percent) {                                                   \
        return setGain(S, dev, percent);                                                           \
    }                                                                                              \
    int p##_getGain(I2C_Dev *) {                                                                   \
        return S.lastGainPercent;                                                                  \
    }                                                                                              \
    int p##_setExposure(I2C_Dev *dev, int percent) {                                               \
        return setExposurePercent(S, dev, percent);                                                \
    }                                                                                              \
    int p##_setExposureTime_ms(I2C_Dev *dev, int ms) {                                             \
        return setExposureTime_us(S, dev, ms * 1000);                                              \
    }                                                                                              \
    int p##_getExposureTime_ms(I2C_Dev *dev, int *ms) {                                            \
        uint16_t v = 0;                                                                            \
        int r = readReg(S, dev, regCoarseExposure, &v);                                            \
        if (r == 0 && ms)                                                                          \
            *ms = int(uint32_t(v) * S.model->backNum / S.model->backDen);                          \
        return r;                                                                                  \
    }                                                                                              \
    int p##_setExposureTime_us(I2C_Dev *dev, int us) {                                             \
        return setExposureTime_us(S, dev, us);                                                     \
    }                                                                                              \
    int p##_getExposureTime_us(I2C_Dev *dev, int *us) {                                            \
        uint16_t v = 0;                                                                            \
        int r = readReg(S, dev, regCoarseExposure, &v);                                            \
        if (r == 0 && us)                                                                          \
            *us = int(uint32_t(v) * S.model->expDen / S.model->expNum);                            \
        return r;                                                                                  \
    }                                                                                              \
    int p##_setBinning(I2C_Dev *dev, BinningMode mode) {                                           \
        return setBinning(S, dev, mode);                                                           \
    }                                                                                              \
    int p##_setMirroring(I2C_Dev *dev, uint16_t bits) {                                            \
        return setMirroring(S, dev, bits);                                                         \
    }                                                                                              \
    int p##_getExposurePercent(I2C_Dev *dev) {                                                     \
        return getExposurePercent(S, dev);                                                         \
    }                                                                                              \
    int p##_setWindow(I2C_Dev *dev, int x, int y, int w, int h) {                                  \
        return setWindow(S, dev, x, y, w, h);                                                      \
    }                                                                                              \
    int p##_getMaxWindow(Window *win) {                                                            \
        return getMaxWindow(win);                                                                  \
    }                                                                                              \
    int p##_dumpRegs(I2C_Dev *dev, uint32_t *, int) {                                              \
        return dumpRegs(S, dev);                                                                   \
    }                                                                                              \
    int p##_setTestPattern(I2C_Dev *dev, CameraTestPattern pattern) {                              \
        return setTestPattern(S, dev, pattern);                                                    \
    }                                                                                              \
    int p##_setSlewRate(I2C_Dev *dev, int rate) {                                                  \
        return setSlew(S, dev, rate, signalSlewMask, 10);                                          \
    }                                                                                              \
    int p##_getSlewRate(I2C_Dev *dev) {                                                            \
        return getSlew(S, dev, signalSlewMask, 10);                                                \
    }                                                                                              \
    int p##_setSlewRateData(I2C_Dev *dev, int rate) {                                              \
        return setSlew(S, dev, rate, dataSlewMask, 13);                                            \
    }                                                                                              \
    int p##_getSlewRateData(I2C_Dev *dev) {                                                        \
        return getSlew(S, dev, dataSlewMask, 13);                                                  \
    }                                                                                              \
    uint16_t p##_getDatapathRegister(I2C_Dev *dev) {                                               \
        uint16_t v = 0;                                                                            \
        return readReg(S, dev, regSlew, &v) ? 0xFFFF : v;                                          \
    }                                                                                              \
    int p##_setFrequency(I2C_Dev *dev, uint32_t hz) {                                              \
        return setFrequency(S, dev, hz);                                                           \
    }                                                                                              \
    int p##_readIdRegs(I2C_Dev *dev) {                                                             \
        uint16_t v = 0, r = 0;                                                                     \
        int e = readReg(S, dev, regChipVersion, &v);                                               \
        if (e == 0)                                                                                \
            e = readReg(S, dev, regRevision, &r);                                                  \
        if (e == 0) {                                                                              \
            S.chipVersion = v;                                                                     \
            S.chipRevision = uint16_t(r >> 8);                                                     \
        }                                                                                          \
        return e;                                                                                  \
    }                                                                                              \
    int p##_getLineMatchCount() {                                                                  \
        return 32;                                                                                 \
    }                                                                                              \
    int p##_getParam(I2C_Dev *dev, int index, void *out) {                                         \
        return getParam(S, dev, index, out);                                                       \
    }                                                                                              \
    int p##_setParam(I2C_Dev *dev, int index, uint32_t value) {                                    \
        return setParam(S, dev, index, value);                                                     \
    }                                                                                              \
    int p##_writeRegister(I2C_Dev *dev, uint16_t address, uint16_t value) {                        \
        return writeRegister(S, dev, address, value);                                              \
    }

// Defines every named operation for each sensor on its own state. The resume operation sends
// nothing; it clears the caches and the streaming flag so that later calls write again. The time
// getters round down, so on the AR0130 10 ms is stored as 461 rows and reads back as 9 ms, or as
// 9988 us. readFuseID puts the high byte of each word first.
PARALLEL_SENSOR(ar0130, ar0130State)
PARALLEL_SENSOR(mt9m024, mt9m024State)

void parallelSensors_testReset() {
    // Puts both states back as they were after static initialisation, including the gating flags
    // and device handles. No pin, clock or register is touched, so the sensors themselves stay as
    // they are.
    resetState(ar0130State, &ar0130Model);
    resetState(mt9m024State, &mt9m024Model);
}
