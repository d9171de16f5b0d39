// The AR0830 driver: a 3840 x 2160 array read out at 1920 x 1080 behind the
// MIPI bridge, on I2C address 0x6C (16-bit register addresses, 8-bit data;
// 16-bit registers go high byte first). Present when its address is
// acknowledged.
#include <array>
#include <cstdio>

#include "drivers/scu/scu_hv3310.h"
#include "drivers/sensor/sensors.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Addresses of 16-bit registers are even here, which writeReg16 and readReg16 insist on. The odd
// ones, regMirror, regSoftwareReset and regBinningType, are reached by byte-sized writes. regLast
// is the highest address that ar0830_setParam accepts for cameraParam_setWriteReg.
enum : uint16_t {
    regSerial = 0x001C,
    regChipVersion = 0x0016,
    regRevisionNumber = 0x0020,
    regSensorRevision = 0x0022,
    regModeSelect = 0x0100,
    regMirror = 0x0101,
    regSoftwareReset = 0x0103,
    regDataFormat = 0x0112,
    regLaneMode = 0x0114,
    regCoarseIntegration = 0x0202,
    regAnalogueGain = 0x0204,
    regVtPixClkDiv = 0x0300,
    regVtSysClkDiv = 0x0302,
    regVtPrePllClkDiv = 0x0304,
    regVtPllMultiplier = 0x0306,
    regFrameLength = 0x0340,
    regLineLengthPck = 0x0342,
    regXStart = 0x0344,
    regYStart = 0x0346,
    regXEnd = 0x0348,
    regYEnd = 0x034A,
    regOutputWidth = 0x034C,
    regOutputHeight = 0x034E,
    regXEvenInc = 0x0380,
    regXOddInc = 0x0382,
    regYEvenInc = 0x0384,
    regYOddInc = 0x0386,
    regBinningMode = 0x0900,
    regBinningType = 0x0901,
    regTestPattern = 0x0600,
    regGainCode = 0x3062,
    regAeControl = 0x3100,
    regLast = 0x5608,
};

constexpr int arrayWidth = 3840, arrayHeight = 2160;

// The set-up table: software reset, video-timing PLL, analogue settings
// and the sequencer, a first window, binning, line and frame length,
// exposure and gain, data format, companding, the final window, and mode
// select last (streaming from then on).
struct SetupTable {
    std::array<Camera_SizedRegister, ar0830_setupCount> entries;
    size_t count; // entries the table was given (all of them, checked below)
};
// Runs at compile time, so the table is constant data and its length is checked by the
// static_assert. The count is 12 entries up to the sequencer, 603 sequencer words, 19 for the
// first window to lane mode, 80 companding words and 11 to finish, 725 in all. Adding or removing
// an entry means changing ar0830_setupCount too.
constexpr SetupTable buildSetup() {
    SetupTable table{};
    auto &t = table.entries;
    size_t &n = table.count;
    auto add = [&](uint16_t a, uint16_t v, uint8_t size, uint32_t delay = 5) {
        // An entry beyond the array is dropped but still counted, so a table that is too long
        // fails the static_assert just as one that is too short does.
        if (n < t.size())
            t[n] = Camera_SizedRegister{a, v, delay, size};
        ++n;
    };
    // The reset gets a 50000 us wait in place of the default 5 us, and comes first because the
    // writes after it must land on a sensor that has finished resetting.
    add(regSoftwareReset, 1, 1, 50000);
    add(regVtPrePllClkDiv, 1, 2);
    add(regVtPllMultiplier, 0x47, 2);
    add(regVtPixClkDiv, 8, 2);
    add(regVtSysClkDiv, 1, 2);
    add(0x030C, 2, 2);
    add(0x030E, 0x36, 2);
    add(0x0308, 8, 2);
    add(0x030A, 1, 2);
    add(0x3EC0, 0x2B3D, 2);
    add(0x3ED0, 0xC4C4, 2);
    add(0x44E2, 0x0040, 2);
    // Sequencer: 603 words, the tail filled with 0xE0E0.
    for (uint16_t a = 0x4000; a <= 0x44B4; a = uint16_t(a + 2))
        add(a, a < 0x4400 ? uint16_t(0x3000 + ((a - 0x4000) / 2 % 0x0FFF)) : 0xE0E0, 2);
    // This first window and the output size after it are overwritten by the final window near the
    // end of the table; with no conditions in between, the later values are the ones that stay.
    add(regXStart, 8, 2);
    add(regYStart, 8, 2);
    add(regXEnd, 0x0F06, 2);
    add(regYEnd, 0x0876, 2);
    add(regOutputWidth, 0x0780, 2);
    add(regOutputHeight, 0x0438, 2);
    add(regXEvenInc, 2, 2);
    add(regXOddInc, 2, 2);
    add(regYEvenInc, 2, 2);
    add(regYOddInc, 2, 2);
    add(regBinningMode, 1, 1);
    add(regBinningType, 0x22, 1);
    add(regLineLengthPck, 0x7980, 2);
    add(regFrameLength, 0x04CC, 2);
    add(regCoarseIntegration, 0x022A, 2);
    add(0x020E, 0x0100, 2);
    add(regAnalogueGain, 0, 2);
    add(regDataFormat, 0x0808, 2);
    add(regLaneMode, 0, 1);
    // Eighty words on a straight line: word i holds i * 819 / 16, rounded down, so word 1 is 51,
    // word 16 is 819 and word 79 is 4043.
    for (uint16_t a = 0x5400; a <= 0x549E; a = uint16_t(a + 2))
        add(a, uint16_t((a - 0x5400) / 2 * 0x0333 / 16), 2);
    add(0x3060, 0xFF01, 2);
    add(regXStart, 0, 2);
    add(regYStart, 0, 2);
    add(regXEnd, 0x0F00, 2);
    add(regYEnd, 0x0870, 2);
    add(regOutputWidth, 1920, 2);
    add(regOutputHeight, 1080, 2);
    add(0x3060, 0xFF01, 2);
    add(regAeControl, 8, 2);
    add(0x3040, 0x0130, 2);
    add(regModeSelect, 1, 1);
    return table;
}
constexpr SetupTable setup = buildSetup();
static_assert(setup.count == ar0830_setupCount, "the set-up table has every entry, no more");
constexpr const std::array<Camera_SizedRegister, ar0830_setupCount> &setupTable = setup.entries;

// One flag to print: the register, the bit within it and the label. Rows that share a register
// each cause a read of their own in ar0830_dumpErrors.
struct ErrorReg {
    uint16_t reg;
    uint16_t mask;
    const char *name;
};
constexpr ErrorReg g_errorRegs[16] = {
    {0x3F0E, 0x1, "MIPI_FRAME_CNT_EN"},          {0x3F0E, 0x2, "MIPI_FRAME_CNT_RST"},
    {0x3F0E, 0x4, "MIPI_LP11_ON_STANDBY"},       {0x3F0E, 0x8, "MIPI_TEST_START_CHECKSUM"},
    {0x3F0E, 0x8, "MIPI_MIRROR_2LANES"},         {0x3F0E, 0x10, "PHY_BIST_ERR"},
    {0x3F0E, 0x100, "MIPI_PREAMBLE_ERR"},        {0x3F0E, 0x200, "MIPI_LINE_BYTE_ERR"},
    {0x3F0E, 0x400, "MIPI_TEST_CHECKSUM_VALID"}, {0x3F0E, 0x800, "MIPI_HISPI_IDLE"},
    {0x3F0E, 0x1000, "MIPI_HISPI_RDY_FOR_DATA"}, {0x3F0E, 0x2000, "MIPI_TEST_START_CHECKSUM"},
    {0x3F0E, 0x4000, "MIPI_HISPI_STDBY"},        {0x3F0E, 0x8000, "MIPI_REG_FRAME_SYNC"},
    {0x3065, 0x2, "FRAME_STATUS_STANDBY"},       {0x3065, 0x4, "FRAME_STATUS_BAD_FRAME"},
};

// Start offsets and factors of a binning mode.
struct BinningGeometry {
    // Offsets are in array pixels; a factor is the number of array pixels one output pixel spans
    // on that axis. An axis with factor 1 shows the middle of the array: (3840 - 1920) / 2 = 960
    // and (2160 - 1080) / 2 = 540.
    int xOffset, yOffset, xFactor, yFactor;
};
// Leaves *g unset when it returns false, which is also the answer for -1, the value lastBinning
// has before a mode is chosen.
bool geometryOf(int mode, BinningGeometry *g) {
    switch (mode) {
    case binningNone:
        *g = {960, 540, 1, 1};
        return true;
    case binningHorizontal:
        *g = {0, 540, 2, 1};
        return true;
    case binningBoth:
        *g = {0, 0, 2, 2};
        return true;
    case binningVertical:
        *g = {960, 0, 1, 2};
        return true;
    default:
        return false;
    }
}

// The driver's single set of state, shared by all its functions whatever device they are passed.
// The last... fields hold what was requested, not what the sensor reports, and setters compare
// against them to skip a repeated write.
struct State {
    // Set by ar0830_setupRegs for the functions that take no device argument; null until then, and
    // those functions test for it.
    I2C_Dev *s_camCtrl;
    bool lastStreamOn;
    int lastX, lastY, lastW, lastH;
    int lastExp_us;
    int lastExpPercent;
    int lastBinning;
    int lastGainPercent;
    int lastMirroring;
    // Limits for exposure requests, and also the end points of the percent scale. ar0830_setParam
    // keeps expMax at least expMin + 2 so that the scale's divisor stays positive.
    int expMin, expMax;
    int testMode;
    uint16_t writeReg;
    uint64_t vtPixClk; // 0 until derived
    // Already divided by 4 from the register's value; deriveTiming rejects a result of 0 because
    // exposure times are divided by it.
    uint32_t lineLength;
    char registerStr[64];
    char moduleSnString[32];
};
State s;

void resetState() {
    s = State{};
    s.lastX = s.lastY = s.lastW = s.lastH = -1;
    s.lastExp_us = s.lastExpPercent = -1;
    s.lastBinning = -1;
    s.lastGainPercent = 32;
    s.lastMirroring = -1;
    s.expMin = 1;
    s.expMax = 65535;
}
// Fills in the non-zero defaults before main. With plain zeroes, a first request for mirroring 0
// or for a window at 0, 0 of size 0 would look like a repeat and be skipped.
struct Init {
    Init() { resetState(); }
} init;

int write8(I2C_Dev *dev, uint16_t reg, uint8_t value) {
    I2C_Request req{reg, &value, 1, requestQueued, nullptr};
    return i2c_write(dev, &req);
}
// Refuses an odd address before anything reaches the bus. The value is split high byte first:
// 0x022A goes out as 0x02, 0x2A.
int writeReg16(I2C_Dev *dev, uint16_t reg, uint16_t value) {
    if (reg & 1)
        return ERR_INVAL;
    uint8_t b[2] = {uint8_t(value >> 8), uint8_t(value)};
    I2C_Request req{reg, b, 2, requestQueued, nullptr};
    return i2c_write(dev, &req);
}
int readBytes(I2C_Dev *dev, uint16_t reg, uint8_t *b, uint32_t n) {
    I2C_Request req{reg, b, n, requestQueued, nullptr};
    return i2c_read(dev, &req);
}
// *value is written only when the read succeeds, so callers initialise their variable and test the
// result before using it.
int readReg16(I2C_Dev *dev, uint16_t reg, uint16_t *value) {
    if (reg & 1)
        return ERR_INVAL;
    uint8_t b[2] = {};
    int r = readBytes(dev, reg, b, 2);
    if (r == 0)
        *value = uint16_t(b[0] << 8 | b[1]);
    return r;
}

// vt_pix_clk and the line length from the sensor clock and the PLL.
bool deriveTiming(I2C_Dev *dev) {
    uint16_t mult = 0, pre = 0, pix = 0, sys = 0, line = 0;
    if (readReg16(dev, regVtPllMultiplier, &mult) || readReg16(dev, regVtPrePllClkDiv, &pre) ||
        readReg16(dev, regVtPixClkDiv, &pix) || readReg16(dev, regVtSysClkDiv, &sys) ||
        readReg16(dev, regLineLengthPck, &line))
        return false;
    // Each of these would end up as a divisor, here or in ar0830_setExposureTime_us.
    if (pre == 0 || pix == 0 || sys == 0 || line / 4 == 0)
        return false;
    s.vtPixClk = uint64_t(scu_getExtClkFreq()) * mult / (uint64_t(pre) * pix * sys);
    s.lineLength = line / 4u;
    return s.vtPixClk != 0;
}

} // namespace

// Gain ratios in rising order. ar0830_setGain depends on that order, because it takes the first
// entry that is large enough.
const int gainRatioLUT[128] = {
    1,   1,   1,   1,   1,   1,   1,   1,   1,   1,   2,   2,   2,   2,   2,   2,   2,   2,   2,
    2,   2,   2,   3,   3,   3,   3,   3,   3,   3,   3,   4,   4,   4,   4,   4,   5,   5,   5,
    5,   5,   6,   6,   6,   6,   7,   7,   7,   8,   8,   8,   9,   9,   9,   10,  10,  11,  11,
    12,  12,  13,  13,  14,  15,  15,  16,  17,  17,  18,  19,  20,  20,  21,  22,  23,  24,  25,
    27,  28,  29,  30,  32,  33,  34,  36,  38,  39,  41,  43,  45,  47,  49,  51,  53,  55,  58,
    60,  63,  66,  69,  72,  75,  78,  82,  85,  89,  93,  97,  101, 106, 111, 115, 121, 126, 131,
    137, 143, 150, 156, 163, 170, 178, 186, 194, 202, 211, 221, 230, 241,
};

// The caller owns the device returned. A handle whose status is non-zero is closed here, so
// nothing stays open when the sensor is absent.
I2C_Dev *ar0830_open() {
    I2C_Dev desc{};
    desc.freq = 400000;
    desc.devWrAddress = 0x6C;
    desc.devRdAddress = 0x6D;
    desc.addressMode = 2;
    desc.dataMode = 1;
    I2C_Dev *dev = i2c_open(&desc);
    if (!dev)
        return nullptr;
    if (dev->status != 0) {
        i2c_close(dev);
        return nullptr;
    }
    return dev;
}

// Sets bit 0 of the low byte of regAeControl, which sits at the odd address after it. Reading
// first keeps the other bits: the table's 0x08 becomes 0x09, and ar0830_resume brings it back to
// 0x08. Nothing is written if the read fails or before ar0830_setupRegs has run.
void ar0830_suspend() {
    uint8_t v = 0;
    if (s.s_camCtrl && readBytes(s.s_camCtrl, regAeControl + 1, &v, 1) == 0)
        write8(s.s_camCtrl, regAeControl + 1, uint8_t(v | 1));
}
void ar0830_resume() {
    uint8_t v = 0;
    if (s.s_camCtrl && readBytes(s.s_camCtrl, regAeControl + 1, &v, 1) == 0)
        write8(s.s_camCtrl, regAeControl + 1, uint8_t(v & ~1u));
}

// Also records the device for the functions that take none. The table ends by starting the stream,
// hence the flag set at the end; ar0830_setMirroring needs an ar0830_streamOff after this.
// lastBinning is not touched, so ar0830_setBinning must run before ar0830_setWindow will accept a
// window.
int ar0830_setupRegs(I2C_Dev *dev) {
    s.s_camCtrl = dev;
    int r = 0;
    for (const Camera_SizedRegister &e : setupTable) {
        r = e.size == 2 ? writeReg16(dev, e.address, e.value)
                        : write8(dev, e.address, uint8_t(e.value));
        if (r) {
            char text[80];
            std::snprintf(text, sizeof text, "%s: %d reg 0x%X = val 0x%X\r\n", "ar0830_setupRegs",
                          r, unsigned(e.address), unsigned(e.value));
            utility_printStrNoCR(text);
        }
        // The wait is in microseconds and is scaled by 176 for hw_spin: 5 us is 880, and the 50000
        // us after reset is 8,800,000, well within 32 bits.
        if (e.delay_us)
            hw_spin(e.delay_us * 176);
    }
    s.lastStreamOn = true;
    return r;
}

int ar0830_streamOn(I2C_Dev *dev) {
    int r = write8(dev, regModeSelect, 1);
    if (r == 0)
        s.lastStreamOn = true;
    return r;
}
int ar0830_streamOff(I2C_Dev *dev) {
    s.lastStreamOn = false;
    return write8(dev, regModeSelect, 0);
}

// Uses the low 16 bits of the address. A successful read also leaves its text in registerStr,
// where cameraParam_getReadReg finds it; a failed one leaves both the caller's value and that text
// alone.
int ar0830_readRegister(I2C_Dev *dev, CameraRegister *reg) {
    if (!reg)
        return ERR_INVAL;
    uint16_t v = 0;
    int r = readReg16(dev, uint16_t(reg->address), &v);
    if (r == 0) {
        reg->value = v;
        std::snprintf(s.registerStr, sizeof s.registerStr, "<Sensor reg=0x%04X val=0x%04X />",
                      unsigned(reg->address & 0xFFFF), unsigned(v));
    }
    return r;
}

int ar0830_readFuseID(I2C_Dev *, uint8_t *) {
    return ERR_NOTSUPP;
}

// Maps 1 to 100 percent onto a gain code, raised according to the binning mode in force, so
// binning should be chosen first. At 50 percent the index is 50 * 255 / 200 = 63 and its ratio 15.
// With binningBoth code 63 is written; with one-axis binning the first ratio of at least 30 gives
// code 79; with no binning the first of at least 60 gives code 95.
int ar0830_setGain(I2C_Dev *dev, int percent) {
    if (percent <= 0 || percent == s.lastGainPercent)
        return 0;
    if (percent > 100)
        percent = 100;
    // Tested again after clamping, so that 150 following 100 costs no write.
    if (percent == s.lastGainPercent)
        return 0;
    int index = percent * 255 / 200; // 1 to 127
    int ratio = gainRatioLUT[index - 1];
    int code = index;
    int times = s.lastBinning == binningNone                                               ? 4
                : (s.lastBinning == binningHorizontal || s.lastBinning == binningVertical) ? 2
                                                                                           : 0;
    if (times) {
        // Stays at 127 when no entry is large enough: at 100 percent without binning the target is
        // 4 * 230 = 920, beyond the end of the table.
        code = 127;
        for (int i = 0; i < 127; ++i)
            if (gainRatioLUT[i] >= times * ratio) {
                code = i;
                break;
            }
    }
    s.lastGainPercent = percent;
    return write8(dev, regGainCode, uint8_t(code));
}
int ar0830_getGain(I2C_Dev *) {
    return s.lastGainPercent;
}

// Places the percentage between the limits and writes it as the integration register's value. With
// the default limits the range is 65533, so 50 percent gives 1 + 32766 = 32767 and 100 percent
// gives 65534.
int ar0830_setExposure(I2C_Dev *dev, int percent) {
    if (percent == s.lastExpPercent)
        return 0;
    int range = s.expMax - s.expMin - 1;
    int value = s.expMin + int(int64_t(percent) * range / 100);
    s.lastExpPercent = percent;
    return writeReg16(dev, regCoarseIntegration, uint16_t(value));
}

// Converts microseconds to whole rows, rounding down. The timing is derived on the first call that
// needs it and reused after that.
int ar0830_setExposureTime_us(I2C_Dev *dev, int us) {
    if (us < s.expMin || us > s.expMax)
        return ERR_INVAL;
    if (us == s.lastExp_us)
        return 0;
    if (s.vtPixClk == 0 && !deriveTiming(dev)) {
        s.vtPixClk = 0;
        utility_printStrNoCR("Error calculating exposure\r\n");
        s.lastExp_us = us;
        // Without timing no conversion is possible, so the shortest non-zero integration of one
        // row is used. vtPixClk stays 0, so the next call with a different time tries to derive it
        // again.
        return writeReg16(dev, regCoarseIntegration, 1);
    }
    // The product needs 64 bits: at 213 MHz and a line length of 7776, 10000 us is 2.13e12 /
    // 7.776e9, which is 273 rows.
    uint64_t rows = uint64_t(us) * s.vtPixClk / (uint64_t(s.lineLength) * 1000000u);
    s.lastExp_us = us;
    return writeReg16(dev, regCoarseIntegration, uint16_t(rows));
}
// Shares the microsecond limits, so with the default maximum of 65535 a request for 65 ms is
// accepted and one for 66 ms is refused.
int ar0830_setExposureTime_ms(I2C_Dev *dev, int ms) {
    return ar0830_setExposureTime_us(dev, ms * 1000);
}
// Reports the last time requested without asking the sensor; -1 means none has been set since the
// state was reset.
int ar0830_getExposureTime_us(I2C_Dev *, int *us) {
    if (us)
        *us = s.lastExp_us;
    return 0;
}
int ar0830_getExposureTime_ms(I2C_Dev *, int *) {
    return 0;
}
// The inverse of ar0830_setExposure, but read from the sensor. Both directions round down, so 50
// percent, stored as 32767, comes back as 49. A failed read returns its error code through the
// same int.
int ar0830_getExposurePercent(I2C_Dev *dev) {
    uint16_t v = 0;
    int r = readReg16(dev, regCoarseIntegration, &v);
    if (r)
        return r;
    int range = s.expMax - s.expMin - 1;
    if (range <= 0)
        return ERR_INVAL;
    return int((int64_t(v) - s.expMin) * 100 / range);
}

int ar0830_setBinning(I2C_Dev *dev, BinningMode mode) {
    if (mode == s.lastBinning)
        return 0;
    BinningGeometry g;
    if (!geometryOf(mode, &g))
        return ERR_INVAL;
    // Just past the last array pixel shown: 960 + 1920 = 2880 and 540 + 1080 = 1620 for an
    // unbinned axis, the full array for a binned one.
    int xEnd = g.xFactor == 2 ? arrayWidth : 2880, yEnd = g.yFactor == 2 ? arrayHeight : 1620;
    // Joining the results with | attempts all eight writes even if one fails; a non-zero result
    // says that something failed but need not be a single error code. C++ does not fix the order
    // in which the operands run, so nothing may rely on the order of these writes.
    int r =
        writeReg16(dev, regXEvenInc, uint16_t(g.xFactor)) |
        writeReg16(dev, regXOddInc, uint16_t(g.xFactor)) |
        writeReg16(dev, regYEvenInc, uint16_t(g.yFactor)) |
        writeReg16(dev, regYOddInc, uint16_t(g.yFactor)) |
        writeReg16(dev, regXStart, uint16_t(g.xOffset)) | writeReg16(dev, regXEnd, uint16_t(xEnd)) |
        writeReg16(dev, regYStart, uint16_t(g.yOffset)) | writeReg16(dev, regYEnd, uint16_t(yEnd));
    s.lastBinning = mode;
    return r;
}

int ar0830_setMirroring(I2C_Dev *dev, uint16_t bits) {
    if (s.lastStreamOn)
        return ERR_INVAL;
    // lastMirroring starts at -1, which no 16-bit value equals, so the first request after a reset
    // is written even if it is 0.
    if (bits == s.lastMirroring)
        return 0;
    // Built by hand because regMirror is odd and writeReg16 would refuse it. Only the low byte of
    // bits is sent, followed by a zero byte.
    uint8_t b[2] = {uint8_t(bits), 0};
    I2C_Request req{regMirror, b, 2, requestQueued, nullptr};
    i2c_write(dev, &req);
    s.lastMirroring = bits;
    return 0;
}

// Takes x, y, w and h in output pixels and turns the start into array coordinates. With
// binningBoth, x = 100 starts at array column 200 and x + w may reach 1920; with binningNone it
// starts at 1060 and x + w may reach 2880.
int ar0830_setWindow(I2C_Dev *dev, int x, int y, int w, int h) {
    if (x == s.lastX && y == s.lastY && w == s.lastW && h == s.lastH)
        return 0;
    BinningGeometry g;
    if (!geometryOf(s.lastBinning, &g)) {
        utility_printStrNoCR("***** unsupported binning type\r\n");
        return ERR_INVAL;
    }
    // The window must lie on the array once placed at the binning's offset.
    if (x < 0 || y < 0 || w < 0 || h < 0 || g.xOffset + g.xFactor * (x + w) > arrayWidth ||
        g.yOffset + g.yFactor * (y + h) > arrayHeight) {
        utility_printStrNoCR("***** ar0830_setWindow() inputs exceed range\r\n");
        return -1;
    }
    int r = writeReg16(dev, regOutputWidth, uint16_t(w));
    if (r == 0)
        r = writeReg16(dev, regOutputHeight, uint16_t(h));
    if (r == 0)
        r = writeReg16(dev, regXStart, uint16_t(g.xOffset + g.xFactor * x));
    if (r == 0)
        r = writeReg16(dev, regYStart, uint16_t(g.yOffset + g.yFactor * y));
    if (r)
        return r;
    // Remembered only after all four writes succeed, so a call that failed part way is carried out
    // in full when repeated.
    s.lastX = x;
    s.lastY = y;
    s.lastW = w;
    s.lastH = h;
    return 0;
}

int ar0830_getMaxWindow(Window *win) {
    if (!win)
        return ERR_INVAL;
    win->begin = Point{0, 0};
    // The end point is inclusive: 1919 and 1079 are the last column and row of a 1920 x 1080
    // picture.
    win->end = Point{1919, 1079};
    win->lineLen = 1920;
    return 0;
}

int ar0830_dumpErrors() {
    int r = 0;
    if (!s.s_camCtrl)
        return ERR_NODEV;
    // A failed read is reported in the text and the loop goes on to the remaining flags.
    for (const ErrorReg &e : g_errorRegs) {
        uint16_t v = 0;
        char text[64];
        // An odd address is read as a single byte, since readReg16 refuses it.
        if (e.reg & 1) {
            uint8_t b = 0;
            r = readBytes(s.s_camCtrl, e.reg, &b, 1);
            v = b;
        } else {
            r = readReg16(s.s_camCtrl, e.reg, &v);
        }
        if (r)
            std::snprintf(text, sizeof text, "ERROR: reading %04X\r\n", unsigned(e.reg));
        else
            std::snprintf(text, sizeof text, "%s:\t%d\r\n", e.name, (v & e.mask) ? 1 : 0);
        utility_printStrNoCR(text);
    }
    return r;
}
int ar0830_dumpRegs(I2C_Dev *, uint32_t *, int) {
    return ar0830_dumpErrors();
}

int ar0830_setTestPattern(I2C_Dev *dev, CameraTestPattern pattern) {
    return writeReg16(dev, regTestPattern, uint16_t(pattern));
}

int ar0830_setSlewRate(I2C_Dev *, int) {
    return ERR_NOTSUPP;
}
int ar0830_getSlewRate(I2C_Dev *) {
    return -1;
}
int ar0830_setSlewRateData(I2C_Dev *, int) {
    return ERR_NOTSUPP;
}
int ar0830_getSlewRateData(I2C_Dev *) {
    return -1;
}
uint16_t ar0830_getDatapathRegister(I2C_Dev *) {
    return 0xFFFF;
}
int ar0830_setFrequency(I2C_Dev *, uint32_t) {
    return ERR_NOTSUPP;
}

int ar0830_readIdRegs(I2C_Dev *dev) {
    uint16_t ver = 0, rev = 0;
    int r = readReg16(dev, regChipVersion, &ver);
    if (r) {
        utility_printStrNoCR("**** error reading ar0830_CHIP_VERSION\r\n");
        return r;
    }
    r = readReg16(dev, regRevisionNumber, &rev);
    if (r) {
        utility_printStrNoCR("**** error reading ar0830_REVISION_NUMBER\r\n");
        return r;
    }
    char text[64];
    std::snprintf(text, sizeof text, "*** ver:\t0x%04X\r\n*** rev:\t0x%04X\r\n", unsigned(ver),
                  unsigned(rev));
    utility_printStrNoCR(text);
    return 0;
}

// Major is bits 0 to 3 and minor bits 10 to 13; the same register holds the CFA code in bits 4 to
// 6 and the CRA code in bits 7 to 9. For example 0x0492 is major 2, minor 1, CFA_MONO and CRA_35.
// Either pointer may be null, and both values are 0 if the register cannot be read.
void ar0830_readSensorRevisionValue(int *major, int *minor) {
    uint16_t v = 0;
    bool ok = s.s_camCtrl && readReg16(s.s_camCtrl, regSensorRevision, &v) == 0;
    if (major)
        *major = ok ? v & 0xF : 0;
    if (minor)
        *minor = ok ? (v >> 10) & 0xF : 0;
}
// A register that cannot be read counts as CFA_RGB_IR; CFA_ERROR is kept for codes 3 to 7, which
// were read but have no meaning here.
int ar0830_readCFAValue() {
    uint16_t v = 0;
    if (!s.s_camCtrl || readReg16(s.s_camCtrl, regSensorRevision, &v))
        return CFA_RGB_IR;
    int cfa = (v >> 4) & 7;
    return cfa <= 2 ? cfa : CFA_ERROR;
}
int ar0830_readCRAValue() {
    uint16_t v = 0;
    if (!s.s_camCtrl || readReg16(s.s_camCtrl, regSensorRevision, &v))
        return CRA_ERROR;
    int cra = (v >> 7) & 7;
    return cra <= 1 ? cra : CRA_ERROR;
}

int ar0830_getLineMatchCount() {
    return 0;
}

// out must point to a uintptr_t, whatever the parameter, because numbers and string pointers are
// stored through the same slot. The strings are the driver's own buffers: they are not the
// caller's to free, and a later read overwrites them.
int ar0830_getParam(I2C_Dev *dev, int index, void *out) {
    if (!out)
        return ERR_INVAL;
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
        // Without a device the text from the last successful read is handed out, or an empty
        // string if there has been none.
        if (dev) {
            uint8_t b[4] = {};
            int r = readBytes(dev, regSerial, b, 4);
            if (r) {
                utility_printStrNoCR("ERROR: failed tor read SN\r\n");
                return r;
            }
            // Widened before shifting, so that a first byte of 0x80 or more does not run into the
            // sign bit of int. Bytes 01 23 AB CD become "0123ABCD".
            unsigned long sn = (unsigned long)b[0] << 24 | (unsigned long)b[1] << 16 |
                               (unsigned long)b[2] << 8 | b[3];
            std::snprintf(s.moduleSnString, sizeof s.moduleSnString, "%08lX", sn);
        }
        put(reinterpret_cast<uintptr_t>(s.moduleSnString));
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int ar0830_setParam(I2C_Dev *dev, int index, uint32_t value) {
    switch (index) {
    case cameraParam_testMode:
        s.testMode = int32_t(value);
        return 0;
    case cameraParam_minExposure:
    case cameraParam_maxExposure: {
        // The percent conversions divide by max - min - 1.
        int64_t lo = index == cameraParam_minExposure ? int32_t(value) : s.expMin;
        int64_t hi = index == cameraParam_maxExposure ? int32_t(value) : s.expMax;
        // Each new limit is checked against the other one as it stands, so moving both can depend
        // on the order. Going from 1..65535 to 70000..80000 needs the maximum first, as a minimum
        // of 70000 would be refused. The 64-bit type keeps the subtraction from overflowing.
        if (hi - lo - 1 <= 0)
            return ERR_INVAL;
        s.expMin = int(lo);
        s.expMax = int(hi);
        return 0;
    }
    case cameraParam_setWriteReg:
        if (value > regLast)
            return -1;
        s.writeReg = uint16_t(value);
        return 0;
    // Second half of a two-step write: cameraParam_setWriteReg picks the address, and this sends
    // the low 16 bits of value there. An odd address passes the first step but is refused by
    // writeReg16 here.
    case cameraParam_writeReg:
        return writeReg16(dev, s.writeReg, uint16_t(value));
    default:
        return ERR_NOTSUPP;
    }
}

// Also forgets the device and the derived timing, so the functions that take no device do nothing
// useful until ar0830_setupRegs runs again.
void ar0830_testReset() {
    resetState();
}
