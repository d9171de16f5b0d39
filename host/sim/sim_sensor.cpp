// The image sensor (AR0130, MT9M024 or AR0830) and the MIPI bridge: devices
// on the simulated I2C bus, powered and reset through the board's GPIO.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <random>
#include <string>

#include "hw_port.h"
#include "sim.h"
#include "sim_internal.h"

namespace {

// ---- sensor ------------------------------------------------------------------------
// The GPIO lines of the camera: supplies (high: on) and reset (low: held).
enum : int { pinPower1v8 = 7, pinPower2v8 = 8, pinCameraReset = 10 };

// Exposure is scaled against this row count: with gains at 1, 233 rows in 0x3012 reproduce the
// scene's greys unchanged and 466 rows double them.
constexpr int parallelSetupRows = 233; // 0x3012 after the register set-up
constexpr int ar0830SetupRows = 554;   // 0x0202 after the register set-up
constexpr double ar0130RowUs = 21.67;
constexpr double mt9m024RowUs = 24.81;

// Both register files exist whatever the model; the reset values, bus hooks and frame code pick
// the one that belongs to model.
struct Sensor {
    SimSensorModel model;
    std::array<uint16_t, 0x8000> reg16; // AR0130 / MT9M024, by address / 2
    std::array<uint8_t, 0x10000> reg8;  // AR0830
};
Sensor sensor;

struct Bridge {
    std::array<uint16_t, 0x400> regs; // by address / 2
};
Bridge bridge;

std::vector<SimImage> images;
// Index of the image for the next frame. It stops at images.size(), after which the last image
// repeats.
size_t nextImage = 0;
// In grey levels. Zero switches the noise off and lets Exposure work from a table.
double noiseSigma = 0;
double light = 1.0; // the scene's light factor (the camera interface sets it)
std::mt19937 noise;

// Bit 0 of the address is dropped, so 0x3012 and 0x3013 name the same word.
uint16_t &r16(uint16_t address) {
    return sensor.reg16[(address >> 1) & 0x7FFF];
}
// 16-bit values lie high byte first: 1920 (0x0780) at 0x034C is 0x07 there and 0x80 at 0x034D. The
// cast wraps 0xFFFF + 1 to 0 and keeps the index inside the array.
uint16_t get8x2(uint16_t address) {
    return uint16_t(sensor.reg8[address] << 8 | sensor.reg8[uint16_t(address + 1)]);
}
void set8x2(uint16_t address, uint16_t v) {
    sensor.reg8[address] = uint8_t(v >> 8);
    sensor.reg8[uint16_t(address + 1)] = uint8_t(v);
}

// Registers as they come out of reset.
void sensorReset() {
    sensor.reg16.fill(0);
    sensor.reg8.fill(0);
    // The stream bits come up clear in both families (bit 2 of 0x301A, bit 0 of 0x0100), so a
    // reset stops the frames until the firmware sets the sensor up again.
    if (sensor.model == simSensorAr0130 || sensor.model == simSensorMt9m024) {
        bool ar0130 = sensor.model == simSensorAr0130;
        r16(0x3000) = ar0130 ? 0x2402 : 0x2400;
        r16(0x300E) = ar0130 ? 0x1000 : 0x4200;
        r16(0x3002) = 0;
        r16(0x3004) = 0;
        r16(0x3006) = 959;
        r16(0x3008) = 1279;
        r16(0x300A) = 986;
        r16(0x3012) = 0x0010;
        r16(0x301A) = 0x10D8;
        r16(0x3064) = 0x1982;
        r16(0x306E) = 0x9010;
        r16(0x30B0) = 0x1300;
        r16(0x305E) = 0x0020;
        r16(0x31F4) = 0x0A13;
        r16(0x31F6) = 0x5E27;
        r16(0x31F8) = 0x0C40;
        r16(0x31FA) = 0x0001;
    } else if (sensor.model == simSensorAr0830) {
        set8x2(0x0016, 0x0F56); // chip version
        set8x2(0x0020, 0x0001); // revision
        set8x2(0x0022, 0x0411); // revision 1.1, mono, 11 degree lens
        set8x2(0x001C, 0x00C0);
        set8x2(0x001E, 0xFFEE);
        set8x2(0x0202, 0x0010);
        set8x2(0x034C, 1920);
        set8x2(0x034E, 1080);
        set8x2(0x0348, 3839);
        set8x2(0x034A, 2159);
        for (uint16_t a : {0x0380, 0x0382, 0x0384, 0x0386})
            set8x2(a, 1);
        set8x2(0x0340, 0x04CC);
        set8x2(0x0342, 0x7980);
        set8x2(0x0300, 8);
        set8x2(0x0302, 1);
        set8x2(0x0304, 1);
        set8x2(0x0306, 0x47);
    }
}

void bridgeReset() {
    bridge.regs.fill(0);
    bridge.regs[0] = 0x4401;
}

bool sensorPowered() {
    return sim_gpioLevel(pinPower1v8) && sim_gpioLevel(pinPower2v8);
}
// Also the first condition for a frame in sim_sensorFrame: without supplies, released reset and
// clock the sensor neither answers the bus nor streams.
bool sensorAcks(void *) {
    return sensorPowered() && sim_gpioLevel(pinCameraReset) && sim_scuSensorClockOn();
}
// The bridge depends on the supplies alone, so it answers while the sensor is held in reset or has
// no clock.
bool bridgeAcks(void *) {
    return sensorPowered();
}

// Register accesses through the bus's register-file devices.
void parallelWritten(void *, uint32_t reg, uint32_t value) {
    r16(uint16_t(reg)) = uint16_t(value);
}
bool parallelRead(void *, uint32_t reg, uint32_t *value) {
    *value = r16(uint16_t(reg));
    return true;
}
void ar0830Written(void *, uint32_t reg, uint32_t value) {
    sensor.reg8[uint16_t(reg)] = uint8_t(value);
}
bool ar0830Read(void *, uint32_t reg, uint32_t *value) {
    *value = sensor.reg8[uint16_t(reg)];
    return true;
}
void bridgeWritten(void *, uint32_t reg, uint32_t value) {
    if (uint16_t(reg) != 0) // the chip id is read-only
        bridge.regs[(uint16_t(reg) >> 1) % bridge.regs.size()] = uint16_t(value);
}
bool bridgeRead(void *, uint32_t reg, uint32_t *value) {
    *value = bridge.regs[(uint16_t(reg) >> 1) % bridge.regs.size()];
    return true;
}

// Bits 0 and 4 must both be set: 0x0013 counts as running, 0x0010 does not.
bool bridgePllRunning() {
    uint16_t pll = bridge.regs[0x0018 >> 1];
    return (pll & 0x11) == 0x11;
}

// ---- frames --------------------------------------------------------------------------

// The AR0830's gain ratio of a gain code (0.375 dB steps).
double ar0830GainRatio(int code) {
    // The formula would give 10^1.3125 = 20.5, rounded to 21; this code is pinned to 20. Other
    // codes follow the formula, such as 16: 6 dB, ratio 2.
    if (code == 70)
        return 20;
    return std::round(std::pow(10.0, 0.375 * code / 20.0));
}

// The scene as the W x H frame sees it (see sim.h).
std::vector<uint8_t> composeScene(const SimImage *src, int W, int H) {
    // No image, or an empty one, gives a flat mid-grey scene, so a streaming sensor still delivers
    // frames.
    if (!src || src->width <= 0 || src->height <= 0)
        return std::vector<uint8_t>(size_t(W) * size_t(H), 128);
    if (src->width == W && src->height == H)
        return src->pixels;
    auto at = [&](int x, int y) { return src->pixels[size_t(y) * size_t(src->width) + size_t(x)]; };
    // The ground: the lightest grey of the image's edge, as the paper or
    // part the image was cut from.
    uint8_t ground = 0;
    for (int x = 0; x < src->width; ++x)
        ground = std::max({ground, at(x, 0), at(x, src->height - 1)});
    for (int y = 0; y < src->height; ++y)
        ground = std::max({ground, at(0, y), at(src->width - 1, y)});
    std::vector<uint8_t> scene(size_t(W) * size_t(H), ground);
    // Centred in each field when it fits one, else centred on the frame.
    int fields = (src->width <= W / 2 && src->height <= H) ? 2 : 1;
    // At 1280 x 960 a 640 x 480 image fits a field and is drawn twice, at x = 0 and x = 640, both
    // at y = 240. An 800-wide image is drawn once, at x = 240.
    int fieldW = W / fields;
    for (int f = 0; f < fields; ++f) {
        int ox = f * fieldW + (fieldW - src->width) / 2;
        // Negative when the image is taller than the frame, which crops it evenly: 1000 rows in
        // 960 give -20, so rows 20 to 979 are seen. ox does the same for the width.
        int oy = (H - src->height) / 2;
        for (int y = 0; y < H; ++y) {
            int sy = y - oy;
            if (sy < 0 || sy >= src->height)
                continue;
            for (int x = f * fieldW; x < (f + 1) * fieldW; ++x) {
                int sx = x - ox;
                if (sx >= 0 && sx < src->width)
                    scene[size_t(y) * size_t(W) + size_t(x)] = at(sx, sy);
            }
        }
    }
    return scene;
}

// Noise is added after the gain, so its strength does not grow with exposure. Rounding and
// clamping come last, because noise can push the value below 0 or above 255.
uint8_t expose(double v, double factor) {
    double p = v * factor;
    if (noiseSigma > 0)
        p += std::normal_distribution<double>(0, noiseSigma)(noise);
    p = std::round(p);
    return uint8_t(std::clamp(p, 0.0, 255.0));
}

// The exposed grey of every sum of n scene pixels (their mean scaled),
// so that a frame without noise costs a look-up per pixel.
struct Exposure {
    int n;
    double factor;
    std::vector<uint8_t> bySum;
    // Light and noise are read here, so an Exposure is good for one frame and is built anew for
    // the next. factor already includes the light; do not apply it again.
    Exposure(int n, double f) : n(n), factor(f * light) {
        if (noiseSigma > 0)
            return;
        // Sums of n pixels run from 0 to 255 * n, hence the extra entry: 1021 for n = 4. There a
        // sum of 400 is a mean of 100, which factor 2 turns into 200.
        bySum.resize(size_t(255 * n + 1));
        for (size_t sum = 0; sum < bySum.size(); ++sum)
            bySum[sum] = expose(double(sum) / n, factor);
    }
    uint8_t operator()(int sum) const {
        // An empty table means noise is on, and then each pixel needs its own random draw.
        return bySum.empty() ? expose(double(sum) / n, factor) : bySum[size_t(sum)];
    }
};

void mirror(SimImage *f, bool h, bool v) {
    for (int y = 0; y < f->height; ++y) {
        uint8_t *row = f->pixels.data() + size_t(y) * size_t(f->width);
        if (h)
            std::reverse(row, row + f->width);
    }
    // Swaps rows from the outside in; with an odd height the middle row stays where it is.
    if (v)
        for (int y = 0; y < f->height / 2; ++y)
            std::swap_ranges(f->pixels.begin() + ptrdiff_t(y) * f->width,
                             f->pixels.begin() + ptrdiff_t(y + 1) * f->width,
                             f->pixels.begin() + ptrdiff_t(f->height - 1 - y) * f->width);
}

bool parallelFrame(const std::vector<uint8_t> &scene, SimImage *out) {
    constexpr int W = 1280, H = 960;
    int rs = r16(0x3002), cs = r16(0x3004), re = r16(0x3006), ce = r16(0x3008);
    // The window's ends are inclusive and are cut to the array. With the check for reversed
    // windows below, this keeps the scene look-ups in bounds.
    re = std::min(re, H - 1);
    ce = std::min(ce, W - 1);
    if (re < rs || ce < cs)
        return false;
    int bin = r16(0x3032);
    // Mode 1 bins columns only, mode 2 columns and rows: the full window becomes 640 x 960 or 640
    // x 480. An odd column or row left at the end is dropped by the division.
    int fx = (bin == 1 || bin == 2) ? 2 : 1, fy = bin == 2 ? 2 : 1;
    out->width = (ce - cs + 1) / fx;
    out->height = (re - rs + 1) / fy;
    out->pixels.assign(size_t(out->width) * size_t(out->height), 0);
    static const int columnGain[] = {1, 2, 4, 8};
    // Three factors multiply: rows against the set-up value, column gain 1 to 8 from bits 4 and 5
    // of 0x30B0, and 0x305E in 1/32 steps. 466 rows, column gain 2 and 0x20 give 2 * 2 * 1 = 4.
    const Exposure exposure(fx * fy, double(r16(0x3012)) / parallelSetupRows *
                                         columnGain[(r16(0x30B0) >> 4) & 3] * r16(0x305E) / 32.0);
    bool marching = r16(0x3070) == 0x0100;
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            uint8_t &p = out->pixels[size_t(y) * size_t(out->width) + size_t(x)];
            // The test pattern walks a single bit, two columns per step (1, 1, 2, 2, up to 128,
            // 128), and repeats after 16 columns. It bypasses scene, exposure and noise, but is
            // still mirrored below.
            if (marching) {
                p = uint8_t(1u << ((x / 2) % 8));
                continue;
            }
            int sum = 0;
            for (int j = 0; j < fy; ++j)
                for (int i = 0; i < fx; ++i)
                    sum += scene[size_t(rs + fy * y + j) * W + size_t(cs + fx * x + i)];
            p = exposure(sum);
        }
    uint16_t m = r16(0x3040);
    mirror(out, m & 0x4000, m & 0x8000);
    return true;
}

bool ar0830Frame(const std::vector<uint8_t> &scene, SimImage *out) {
    constexpr int W = 1920, H = 1080; // the scene; the array has twice its resolution
    int x0 = get8x2(0x0344), y0 = get8x2(0x0346);
    // Increments of 2 or more are treated as binning by 2 on that axis.
    int fx = get8x2(0x0380) >= 2 ? 2 : 1, fy = get8x2(0x0384) >= 2 ? 2 : 1;
    out->width = std::min<int>(get8x2(0x034C), 3840);
    out->height = std::min<int>(get8x2(0x034E), 2160);
    if (out->width <= 0 || out->height <= 0)
        return false;
    out->pixels.assign(size_t(out->width) * size_t(out->height), 0);
    // 554 rows with gain code 0 give a factor of exactly 1. Bit 7 of the gain register is ignored.
    const double factor =
        double(get8x2(0x0202)) / ar0830SetupRows * ar0830GainRatio(sensor.reg8[0x3062] & 0x7F);
    const Exposure exposure(fx * fy, factor);
    for (int y = 0; y < out->height; ++y)
        for (int x = 0; x < out->width; ++x) {
            int sum = 0, n = 0;
            for (int j = 0; j < fy; ++j)
                for (int i = 0; i < fx; ++i) {
                    int ax = x0 + fx * x + i, ay = y0 + fy * y + j;
                    // The output size is not tied to the array, so a window may run past its edge.
                    // Those samples are left out and n counts the rest.
                    if (ax < 2 * W && ay < 2 * H) {
                        // Two neighbouring array pixels share one scene pixel per axis. Array
                        // columns 100 and 101 both read scene column 50.
                        sum += scene[size_t(ay / 2) * W + size_t(ax / 2)];
                        ++n;
                    }
                }
            // The table holds sums of exactly fx * fy samples. A block cut by the array's edge
            // therefore takes the mean of what it has, and one wholly outside is black.
            out->pixels[size_t(y) * size_t(out->width) + size_t(x)] =
                n == fx * fy ? exposure(sum)
                : n          ? expose(double(sum) / n, exposure.factor)
                             : 0;
        }
    uint8_t m = sensor.reg8[0x0101];
    mirror(out, m & 1, m & 2);
    return true;
}

} // namespace

// ---- board lines -------------------------------------------------------------------

void sim_sensorPinChanged(int pin, bool level) {
    // Losing either supply clears both chips, while the reset line further down clears the sensor
    // alone and leaves the bridge's set-up standing.
    if ((pin == pinPower1v8 || pin == pinPower2v8) && !level) {
        sensorReset();
        bridgeReset();
    } else if (pin == pinCameraReset && !level) {
        sensorReset();
    }
}

// ---- sensor --------------------------------------------------------------------------------

void sim_sensorPowerOn() {
    nextImage = 0;
    light = 1.0;
    // The model must be set before sensorReset, which chooses the reset values by it. Images and
    // noise settings survive a power-on; the image index and the light do not.
    sensor.model = sim_config().sensor;
    sensorReset();
    bridgeReset();
    SimI2cHooks hooks;
    hooks.acks = sensorAcks;
    switch (sensor.model) {
    case simSensorAr0130:
    case simSensorMt9m024:
        hooks.written = parallelWritten;
        hooks.read = parallelRead;
        hooks.addressStep = 2;
        sim_i2cAddDevice(0x20, 2, 2, hooks);
        break;
    case simSensorAr0830: {
        hooks.written = ar0830Written;
        hooks.read = ar0830Read;
        sim_i2cAddDevice(0x6C, 2, 1, hooks);
        SimI2cHooks bridgeHooks;
        bridgeHooks.acks = bridgeAcks;
        bridgeHooks.written = bridgeWritten;
        bridgeHooks.read = bridgeRead;
        bridgeHooks.addressStep = 2;
        // The bridge sits on the bus only beside the AR0830; the parallel sensors deliver frames
        // without it.
        sim_i2cAddDevice(0x1C, 2, 2, bridgeHooks);
        break;
    }
    default:
        break;
    }
}

void sim_sensorSetImages(std::vector<SimImage> list) {
    images = std::move(list);
    nextImage = 0;
}

void sim_sensorSetNoise(double sigma, uint32_t seed) {
    noiseSigma = sigma;
    noise.seed(seed);
}

// The registers fall back to their reset values with no pin moving, and frames stop because the
// stream bit is lost. The bridge keeps its settings.
void sim_sensorGlitch() {
    sim_trace("sensor glitch");
    sensorReset();
}

bool sim_sensorFrame(SimImage *frame) {
    bool parallel = sensor.model == simSensorAr0130 || sensor.model == simSensorMt9m024;
    bool streaming = false;
    if (parallel)
        streaming = sensorAcks(nullptr) && (r16(0x301A) & 4);
    else if (sensor.model == simSensorAr0830)
        streaming = sensorAcks(nullptr) && (sensor.reg8[0x0100] & 1) && bridgePllRunning();
    // Leaving here, before an image is taken, means that asking a stopped sensor for frames does
    // not use up the list.
    if (!streaming)
        return false;
    const SimImage *src = nullptr;
    if (!images.empty()) {
        // Three images are shown as 0, 1, 2, 2, 2 and so on.
        src = &images[std::min(nextImage, images.size() - 1)];
        if (nextImage < images.size())
            ++nextImage;
    }
    if (parallel)
        return parallelFrame(composeScene(src, 1280, 960), frame);
    return ar0830Frame(composeScene(src, 1920, 1080), frame);
}

// Takes effect with the next frame, when Exposure reads it; a power-on sets it back to 1.
void sim_sensorSetLight(double factor) {
    light = factor;
}

double sim_sensorFrameTimeUs() {
    switch (sensor.model) {
    case simSensorAr0130:
        // Frame length in rows times the row time: the reset value of 986 rows gives about 21367
        // us.
        return r16(0x300A) * ar0130RowUs;
    case simSensorMt9m024:
        return r16(0x300A) * mt9m024RowUs;
    case simSensorAr0830: {
        // Lines of LINE_LENGTH_PCK / 4 clocks of the video-timing pixel clock
        // made from the 16.5 MHz sensor clock.
        double div = double(get8x2(0x0304)) * get8x2(0x0300) * get8x2(0x0302);
        // A divider still at zero means no pixel clock, reported as a frame time of 0.
        if (div <= 0)
            return 0;
        double pixHz = 16.5e6 * get8x2(0x0306) / div;
        // With the reset values the pixel clock is 16.5 MHz * 71 / 8 = 146.4 MHz, and 1228 lines
        // of 7776 clocks take about 65208 us.
        return get8x2(0x0340) * (get8x2(0x0342) / 4.0) / pixHz * 1e6;
    }
    default:
        return 0;
    }
}

uint16_t sim_sensorReg16(uint16_t address) {
    return r16(address);
}
uint8_t sim_sensorReg8(uint16_t address) {
    return sensor.reg8[address];
}
uint16_t sim_bridgeReg16(uint16_t address) {
    return bridge.regs[(address >> 1) % bridge.regs.size()];
}
// Goes around the write protection of the bus side. Call it after sim_sensorPowerOn, since a
// bridge reset puts 0x4401 back.
void sim_bridgeSetChipId(uint16_t id) {
    bridge.regs[0] = id;
}
