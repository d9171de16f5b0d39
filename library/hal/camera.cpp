// The camera layer (see camera.h): detection and power, the descriptor and
// its forwarding, frame buffers, and the camera and imager-timing settings.
#include "hal/camera.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/indicate/indicate.h"
#include "Norvane/log/log.h"
#include "Norvane/output/output.h"
#include "drivers/mipi/mipiDeserializer.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/sensor/sensors.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// The descriptor of the selected sensor: its driver's functions, geometry, mirror bits and fields.
// camera_selectImager fills it and the calls below go through it, passing the I2C device held in
// cim, so a sensor has to be selected before a setting is forwarded. It starts zeroed, which is
// why some callers test a slot for null first.
IMAGER imager;

namespace {

constexpr const char *kFile = "library/hal/camera";
constexpr uint32_t failureBlinkTime_ms = 4000;
constexpr size_t cacheLine = 32;

// The one camera instance. camera_open and camera_getHandle hand out its address, so callers share
// it and must not free it.
CIM cim;
bool initialised = false;
bool isOpen = false;
uint32_t cameraPixelClockFrequency = 0;
int8_t imagerBinningMode = -2; // no binning mode set yet
uint32_t cameraModuleID = 0;
uint32_t firmwareModuleID = 0;
// Templates for the current geometry; camera_init copies the selected ones into each image.
ImageField singleField;
ImageField twoFields[camera_maxFields];

// Reports a failed condition. Callers that could not go on with a bad value test it again
// themselves and return, so they do not rely on the report to stop them.
void check(bool ok, const char *what, int line) {
    if (!ok)
        log_assertionFailure(what, kFile, line, true);
}

void waitUs(uint32_t us) {
    // Busy-waits at 176 spins per microsecond: 10000 us is 1760000 spins. The product has 32 bits,
    // so waits beyond about 24 s would wrap.
    hw_spin(us * 176);
}

// True means the pointer was null and the message is out; the caller then returns its own error.
bool nullCim(const CIM *cam, const char *function) {
    if (cam)
        return false;
    char text[80];
    std::snprintf(text, sizeof text, "Invalid call to %s with NULL CIM\r\n", function);
    utility_printStrNoCR(text);
    return true;
}

// The return statements end the function that uses the macro, and __func__ names that function in
// the message. The ## before __VA_ARGS__ drops the comma when a slot takes no further argument.
// The slot itself is called without a null test.
#define CAMERA_FORWARD(cam, slot, ...)                                                             \
    do {                                                                                           \
        if (nullCim(cam, __func__))                                                                \
            return ERR_NODEV;                                                                      \
        return imager.slot(cam->camCtrl, ##__VA_ARGS__);                                           \
    } while (0)

void fillFields() {
    // Reads the geometry in the descriptor, so setGeometry has to run first. At 1280 x 960 the
    // left field covers columns 0 to 639 and the right one starts at 640.
    uint32_t W = uint32_t(imager.imager_width), H = uint32_t(imager.imager_height);
    singleField = ImageField{0, 0, W, H, 340, {}};
    twoFields[0] = ImageField{0, 0, W / 2, H, 250, {}};
    twoFields[1] = ImageField{W / 2, 0, W / 2, H, 430, {}};
}

// Token pasting builds the driver names: with ar0130 the first slot becomes ar0130_suspend. A
// driver must therefore define each of these functions, or the build fails. The last assignment
// brings its own semicolon, so uses of the macro need none.
#define INSTALL_SLOTS(p)                                                                           \
    imager.imager_suspend = p##_suspend;                                                           \
    imager.imager_resume = p##_resume;                                                             \
    imager.imager_setupRegs = p##_setupRegs;                                                       \
    imager.imager_streamOff = p##_streamOff;                                                       \
    imager.imager_readRegister = p##_readRegister;                                                 \
    imager.imager_readFuseID = p##_readFuseID;                                                     \
    imager.imager_streamOn = p##_streamOn;                                                         \
    imager.imager_setGain = p##_setGain;                                                           \
    imager.imager_getGain = p##_getGain;                                                           \
    imager.imager_setExposure = p##_setExposure;                                                   \
    imager.imager_setExposureTime_ms = p##_setExposureTime_ms;                                     \
    imager.imager_getExposureTime_ms = p##_getExposureTime_ms;                                     \
    imager.imager_setExposureTime_us = p##_setExposureTime_us;                                     \
    imager.imager_getExposureTime_us = p##_getExposureTime_us;                                     \
    imager.imager_setBinning = p##_setBinning;                                                     \
    imager.imager_setMirroring = p##_setMirroring;                                                 \
    imager.imager_getExposurePercent = p##_getExposurePercent;                                     \
    imager.imager_setWindow = p##_setWindow;                                                       \
    imager.imager_getMaxWindow = p##_getMaxWindow;                                                 \
    imager.imager_dumpRegs = p##_dumpRegs;                                                         \
    imager.imager_setTestPattern = p##_setTestPattern;                                             \
    imager.imager_setSlewRate = p##_setSlewRate;                                                   \
    imager.imager_getSlewRate = p##_getSlewRate;                                                   \
    imager.imager_setSlewRateData = p##_setSlewRateData;                                           \
    imager.imager_getSlewRateData = p##_getSlewRateData;                                           \
    imager.imager_getDatapathRegister = p##_getDatapathRegister;                                   \
    imager.imager_setFrequency = p##_setFrequency;                                                 \
    imager.imager_readIdRegs = p##_readIdRegs;                                                     \
    imager.imager_getLineMatchCount = p##_getLineMatchCount;                                       \
    imager.imager_getParam = p##_getParam;                                                         \
    imager.imager_setParam = p##_setParam;

void setGeometry(int w, int h, uint32_t maxReg, uint32_t base, int hMirror, int vMirror, int binH,
                 int binV, int binBoth) {
    imager.imager_width = w;
    imager.imager_height = h;
    // Also the size in bytes of an image buffer, at one byte per pixel: 1280 x 960 gives 1228800
    // and 1920 x 1080 gives 2073600.
    imager.imager_maxArraySize = w * h;
    imager.imager_maxReg = maxReg;
    imager.imager_base_addr = base;
    imager.imager_hMirror = hMirror;
    imager.imager_vMirror = vMirror;
    imager.imager_digitalBinningAHorizontal = binH;
    imager.imager_digitalBinningAVertical = binV;
    imager.imager_digitalBinningABoth = binBoth;
}

// Binning by the rule of the layer: the AR0830 takes the mode (the default
// for binningDefault); the others follow only their sensor's default.
int applyBinning(CIM *cam, BinningMode mode) {
    if (imager.imager_model == ar0830) {
        // The default is resolved here, so the AR0830 driver receives the concrete mode from the
        // descriptor instead of binningDefault.
        if (mode == binningDefault)
            mode = imager.imager_defaultBinningMode;
        return imager.imager_setBinning(cam->camCtrl, mode);
    }
    // On these sensors the mode argument has no influence. Default 1 sends the horizontal register
    // value and default 2 the vertical one; with another default nothing is written and 0 is
    // returned.
    if (imager.imager_defaultBinningMode == 1)
        return imager.imager_setBinning(cam->camCtrl,
                                        BinningMode(imager.imager_digitalBinningAHorizontal));
    if (imager.imager_defaultBinningMode == 2)
        return imager.imager_setBinning(cam->camCtrl,
                                        BinningMode(imager.imager_digitalBinningAVertical));
    return 0;
}

} // namespace

// Fills the descriptor and cim.attached without talking to the sensor; probing and register set-up
// are the work of camera_init.
void camera_selectImager(int model) {
    imager.imager_maxFields = 2;
    switch (model) {
    case none:
        INSTALL_SLOTS(dummyCamera)
        setGeometry(1280, 960, 0x3FDA, 0x3000, 0x4000, 0x8000, 1, 2, 0);
        imager.imager_modelStr = "none";
        cim.attached = false;
        break;
    case ar0130:
        INSTALL_SLOTS(ar0130)
        setGeometry(1280, 960, 0x3FDA, 0x3000, 0x4000, 0x8000, 1, 2, 0);
        imager.imager_defaultBinningMode = binningNone;
        imager.imager_modelStr = "ar0130";
        cim.attached = true;
        break;
    case mt9m024:
        INSTALL_SLOTS(mt9m024)
        setGeometry(1280, 960, 0x3FDA, 0x3000, 0x4000, 0x8000, 1, 2, 0);
        imager.imager_defaultBinningMode = binningNone;
        imager.imager_modelStr = "mt9m024";
        cim.attached = true;
        break;
    case ar0830:
        INSTALL_SLOTS(ar0830)
        imager.imager_setSlewRate = nullptr;
        // The slots have to be cleared after INSTALL_SLOTS, which fills them. The slew rate and
        // datapath calls check the model before using a slot, so these nulls are not reached
        // through them.
        imager.imager_getSlewRate = nullptr;
        imager.imager_setSlewRateData = nullptr;
        imager.imager_getSlewRateData = nullptr;
        imager.imager_getDatapathRegister = nullptr;
        setGeometry(1920, 1080, 0x5608, 0, 1, 2, 1, 3, 2);
        imager.imager_defaultBinningMode = binningBoth;
        imager.imager_modelStr = "ar0830";
        cim.attached = true;
        break;
    default: {
        char text[48];
        // An unknown model leaves the model number, functions and geometry of the previous
        // selection in place and merely rebuilds the fields.
        std::snprintf(text, sizeof text, "\r\nImager not supported: %d\r\n", model);
        utility_printStrNoCR(text);
        fillFields();
        imager.imager_field = imager.imager_maxFields == 2 ? twoFields : &singleField;
        return;
    }
    }
    // Reached for the known models alone, so the number matches the functions installed above.
    imager.imager_model = model;
    fillFields();
    imager.imager_field = twoFields;
}

// Returns 1 after a full power-up and 2 when the sensor was already running; camera_wake uses the
// difference to decide whether registers must be loaded again.
int camera_powerOn() {
    // An active reset output stands for a sensor that is off, the state camera_powerOff leaves
    // behind.
    if (!output_isActive(outputCameraReset))
        return 2; // already running
    output_setOutput(outputCameraReset, 1, 0, 0);
    // The 1.8 V rail is still up although the sensor is in reset. Clock and both rails are
    // switched off for 10 ms so that the sequence below starts from no power.
    if (output_isActive(outputPower1v8)) {
        scu_disableExtClk();
        output_setOutput(outputPower1v8, 0, 0, 0);
        output_setOutput(outputPower2v8, 0, 0, 0);
        waitUs(10000);
    }
    // The order is 2.8 V, 1.8 V, clock, then release of reset, so the sensor leaves reset with its
    // supplies and clock already present.
    output_setOutput(outputPower2v8, 1, 0, 0);
    waitUs(10);
    output_setOutput(outputPower1v8, 1, 0, 0);
    waitUs(10);
    scu_setExtClk(SCU_EXTCLK_FREQ_16_5);
    scu_enableExtClk();
    output_setOutput(outputCameraReset, 0, 0, 0);
    // Gives the sensor 50 ms after reset before standby is released and the caller starts to use
    // I2C.
    waitUs(50000);
    output_setOutput(outputCameraStandby, 0, 0, 0);
    return 1;
}

void camera_powerOff() {
    // Reset goes active before the clock and the supplies go away, and it stays active as the mark
    // that camera_powerOn looks for.
    output_setOutput(outputCameraReset, 1, 0, 0);
    scu_disableExtClk();
    output_setOutput(outputCameraStandby, 1, 0, 0);
    output_setOutput(outputPower1v8, 0, 0, 0);
    output_setOutput(outputPower2v8, 0, 0, 0);
}

void camera_init() {
    // A second call does nothing. The flag is set at the very end, so a call that fails on a
    // buffer leaves it false and camera_getHandle keeps returning null.
    if (initialised)
        return;
    // The sensor needs power and clock before the open calls below can find it on the bus.
    camera_powerOn();
    imager.imager_model = none;
    I2C_Dev *dev = nullptr;
    // Sensors are tried in a fixed order and the first open that returns a device wins; the later
    // ones are then not tried. The bridge for the serial sensor is set up in the AR0830 branch
    // alone.
    if ((dev = ar0130_open()) != nullptr) {
        camera_selectImager(ar0130);
    } else if ((dev = mt9m024_open()) != nullptr) {
        camera_selectImager(mt9m024);
    } else if ((dev = ar0830_open()) != nullptr) {
        camera_selectImager(ar0830);
        mipiDeserializer_init();
        tc35874x_init();
        mipiDeserializer_open();
    } else {
        camera_selectImager(none);
    }
    // Stays null when no sensor answered. The dummy functions are installed in that case, so the
    // set-up call below still has a target.
    cim.camCtrl = dev;
    imager.imager_setupRegs(dev);

    list_init(&cim.imageBufs);
    // The larger AR0830 frames get two buffers, 4147200 bytes together; the others get three,
    // 3686400 bytes together.
    int count = imager.imager_model == ar0830 ? 2 : 3;
    for (int i = 0; i < count; ++i) {
        uint8_t *pixels =
            static_cast<uint8_t *>(aligned_malloc(size_t(imager.imager_maxArraySize), cacheLine));
        if (!pixels) {
            utility_printStrNoCR("*** ERROR: failed to allocate image buffer ***\r\n");
            log_assertionFailure("buffer", kFile, __LINE__, true);
            return;
        }
        // A buffer that began inside a cache line would share that line with unrelated data.
        if (reinterpret_cast<uintptr_t>(pixels) % cacheLine) {
            utility_printStrNoCR(
                "*** ERROR: image buffer must be aligned to cache line size ***\r\n");
            log_assertionFailure("aligned", kFile, __LINE__, true);
            return;
        }
        CameraImage *img = static_cast<CameraImage *>(mallocWrap(sizeof(CameraImage)));
        if (!img)
            return;
        // Zeroing also clears inUse, so the image counts as free as soon as it is on the list.
        std::memset(img, 0, sizeof *img);
        img->pixels.size = uint32_t(imager.imager_maxArraySize);
        img->pixels.buf = pixels;
        img->imageType = camera_normalImage;
        // Each image keeps its own copies of the field records in its list.
        list_init(&img->fields);
        // Bounded by the sensor's field count and by the size of fieldRecords, whichever is
        // smaller.
        for (int f = 0; f < imager.imager_maxFields && f < camera_maxFields; ++f) {
            img->fieldRecords[f] = imager.imager_field[f];
            // The assignment above copied the template's list links too; they are reset before
            // this copy joins the image's own list.
            list_init(&img->fieldRecords[f].node);
            list_addTail(&img->fieldRecords[f].node, &img->fields);
        }
        list_init(&img->node);
        list_addTail(&img->node, &cim.imageBufs);
    }
    initialised = true;
}

// Powers nothing and allocates no images: camera_init must have run. The first argument is unused,
// and repeated calls return the same instance with the handler replaced.
CIM *camera_open(int, void (*handler)(uint32_t, void *), void *pData) {
    check(initialised, "init", __LINE__);
    cim.handler = handler;
    cim.pData = pData;
    const char *name = indicate_allocIndication("imagerFailure", false);
    // The failure indication is optional. If no name or action can be had, opening still succeeds;
    // otherwise the red LED gets 4 s on and 4 s off.
    if (name) {
        if (IndicateAction *a = indicate_attachIndicateAction(name, ioLedRed)) {
            a->dutyCycle = 100;
            a->onTime_ms = failureBlinkTime_ms;
            a->offTime_ms = failureBlinkTime_ms;
        }
    }
    isOpen = true;
    return &cim;
}

void camera_close() {
    camera_powerOff();
    // The device is null when no sensor was found, and there is then nothing to close.
    if (cim.camCtrl)
        i2c_close(cim.camCtrl);
    cim.exp = 0;
    cim.gain = 0;
    cim.camCtrl = nullptr;
    // After this camera_getImageBuffer finds no image and returns null.
    list_init(&cim.imageBufs);
    cim.handler = nullptr;
    cim.pData = nullptr;
    cim.attached = false;
}

void camera_suspend() {
    // The driver's hook runs while the sensor still has power. The slot is null until a sensor has
    // been selected.
    if (imager.imager_suspend)
        imager.imager_suspend();
    camera_powerOff();
}

int camera_wake() {
    // The sensor was running already, so its registers are still valid and need no reload.
    if (camera_powerOn() == 2)
        return 0;
    if (imager.imager_resume)
        imager.imager_resume();
    // Registers do not survive the loss of power, so the full set-up is written again and its
    // result becomes the result of waking.
    return imager.imager_setupRegs ? imager.imager_setupRegs(cim.camCtrl) : 0;
}

// Runs the driver's hook alone; power and registers are restored by camera_wake.
void camera_resume() {
    if (imager.imager_resume)
        imager.imager_resume();
}

void camera_setExtClockFreq(uint32_t extClock) {
    scu_setExtClk(extClock);
    scu_enableExtClk();
}

int camera_getNumFields() {
    return imager.imager_maxFields;
}
int camera_getImagerModel() {
    return imager.imager_model;
}
int camera_getWidth() {
    return imager.imager_width;
}
int camera_getHeight() {
    return imager.imager_height;
}
BinningMode camera_getDefaultBinning() {
    check(initialised, "init", __LINE__);
    return imager.imager_defaultBinningMode;
}
int camera_getLineMatchCount() {
    return imager.imager_getLineMatchCount ? imager.imager_getLineMatchCount() : 0;
}
const ImageField *camera_getField(int num) {
    check(num >= 0 && num < imager.imager_maxFields, "num < imager.imager_maxFields", __LINE__);
    // With two fields, 0 and 1 are valid; other numbers are reported and give null. The pointer
    // refers to the shared template, not to an image's copy.
    if (num < 0 || num >= imager.imager_maxFields)
        return nullptr;
    return &imager.imager_field[num];
}
int camera_getMaxWindow(Window *win) {
    check(win != nullptr, "win", __LINE__);
    if (!win)
        return ERR_INVAL;
    return imager.imager_getMaxWindow(win);
}
void camera_rectangleToWindow(const Rectangle *rect, Window *win) {
    check(rect && win, "rect && win", __LINE__);
    if (!rect || !win)
        return;
    win->begin = Point{rect->x, rect->y};
    // The end point lies one past the rectangle: x 10 with width 100 gives columns 10 to 109 and
    // an end of 110.
    win->end = Point{rect->x + rect->width, rect->y + rect->height};
}

CameraImage *camera_getImageBuffer(uint32_t) {
    check(initialised, "init", __LINE__);
    // Takes the first free image in list order and marks it; null means that none is free. The
    // test of n covers a list that was never initialised, whose next pointer is zero. The caller
    // gives the image back with camera_putImageBuffer.
    for (list_head *n = cim.imageBufs.next; n && n != &cim.imageBufs; n = n->next) {
        CameraImage *img = list_entry(n, CameraImage, node);
        if (!img->pixels.inUse) {
            img->pixels.inUse = 1;
            return img;
        }
    }
    return nullptr;
}

void camera_putImageBuffer(CIM *cam, CameraImage *img) {
    if (nullCim(cam, __func__))
        return;
    if (!img) {
        char text[80];
        std::snprintf(text, sizeof text, "Invalid call to %s with NULL img\r\n", __func__);
        utility_printStrNoCR(text);
        return;
    }
    // The image never left the list, so clearing the mark is enough to make it available again;
    // its pixels are not erased.
    img->pixels.inUse = 0;
}

int camera_setExposureTime_us(CIM *cam, int time) {
    CAMERA_FORWARD(cam, imager_setExposureTime_us, time);
}
int camera_setExposureTime_ms(CIM *cam, int time) {
    CAMERA_FORWARD(cam, imager_setExposureTime_ms, time);
}
int camera_getExposureTime_us(CIM *cam, int *time) {
    CAMERA_FORWARD(cam, imager_getExposureTime_us, time);
}
int camera_getExposureTime_ms(CIM *cam, int *time) {
    CAMERA_FORWARD(cam, imager_getExposureTime_ms, time);
}
int camera_setExposurePercent(CIM *cam, int exposure) {
    CAMERA_FORWARD(cam, imager_setExposure, exposure);
}
// The percentage and the error share the return value: a null camera yields ERR_NODEV here.
int camera_getExposurePercent(CIM *cam) {
    CAMERA_FORWARD(cam, imager_getExposurePercent);
}
int camera_setGainPercent(CIM *cam, int gain) {
    CAMERA_FORWARD(cam, imager_setGain, gain);
}
int camera_getGainPercent(CIM *cam) {
    CAMERA_FORWARD(cam, imager_getGain);
}
int camera_setWindow(CIM *cam, int x, int y, int w, int h) {
    CAMERA_FORWARD(cam, imager_setWindow, x, y, w, h);
}
int camera_setTestPattern(CIM *cam, CameraTestPattern pattern) {
    CAMERA_FORWARD(cam, imager_setTestPattern, pattern);
}
int camera_dumpRegs(CIM *cam, uint32_t *data, int len) {
    CAMERA_FORWARD(cam, imager_dumpRegs, data, len);
}
int camera_readRegister(CIM *cam, CameraRegister *reg) {
    CAMERA_FORWARD(cam, imager_readRegister, reg);
}
int camera_readFuseID(CIM *cam, uint8_t *id) {
    CAMERA_FORWARD(cam, imager_readFuseID, id);
}

// Translates the mode into the register bits of the selected sensor, which setGeometry stored.
int camera_setMirroring(CIM *cam, int mode) {
    if (nullCim(cam, __func__))
        return ERR_NODEV;
    uint16_t bits;
    switch (mode) {
    case mirrorNone:
        bits = 0;
        break;
    case mirrorHorizontal:
        bits = uint16_t(imager.imager_hMirror);
        break;
    case mirrorVertical:
        bits = uint16_t(imager.imager_vMirror);
        break;
    case mirrorBoth:
        // Gives 0x4000 | 0x8000 = 0xC000 on the parallel sensors and 1 | 2 = 3 on the AR0830.
        bits = uint16_t(imager.imager_hMirror | imager.imager_vMirror);
        break;
    default: {
        char text[64];
        // An unknown mode is reported on the console and returns 0, with the sensor's mirroring
        // unchanged.
        std::snprintf(text, sizeof text, "ERROR: Unsupported mirroring mode (%d)\r\n", mode);
        utility_printStrNoCR(text);
        return 0;
    }
    }
    return imager.imager_setMirroring(cam->camCtrl, bits);
}

// Applies the mode without recording it; imagerBinningMode follows camera_setParam alone.
int camera_setBinning(CIM *cam, BinningMode mode) {
    if (nullCim(cam, __func__))
        return ERR_NODEV;
    return applyBinning(cam, mode);
}

int camera_setFrequency(CIM *cam, uint32_t freq) {
    if (nullCim(cam, __func__))
        return ERR_NODEV;
    check(freq != 0, "freq", __LINE__);
    if (freq == 0)
        return ERR_INVAL;
    // Remembers the requested value, which camera_getFrequency returns without asking the sensor;
    // it is 0 until a frequency has been set.
    cameraPixelClockFrequency = freq;
    return imager.imager_setFrequency(cam->camCtrl, freq);
}
uint32_t camera_getFrequency(CIM *) {
    return cameraPixelClockFrequency;
}

// Slew rates and the datapath register exist on the parallel sensors only.
#define PARALLEL_ONLY(cam, slot, ...)                                                              \
    do {                                                                                           \
        if (nullCim(cam, __func__))                                                                \
            return ERR_NODEV;                                                                      \
        if (imager.imager_model != ar0130 && imager.imager_model != mt9m024)                       \
            return 0;                                                                              \
        return imager.slot(cam->camCtrl, ##__VA_ARGS__);                                           \
    } while (0)

// On the AR0830, whose slew rate slots are null, and with no sensor this returns 0 before the slot
// is touched. The three functions below follow the same rule.
int camera_setSlewRate(CIM *cam, int rate) {
    PARALLEL_ONLY(cam, imager_setSlewRate, rate);
}
int camera_getSlewRate(CIM *cam) {
    PARALLEL_ONLY(cam, imager_getSlewRate);
}
int camera_setSlewRateData(CIM *cam, int rate) {
    PARALLEL_ONLY(cam, imager_setSlewRateData, rate);
}
int camera_getSlewRateData(CIM *cam) {
    PARALLEL_ONLY(cam, imager_getSlewRateData);
}
uint16_t camera_getDatapathRegister(CIM *cam) {
    // The error code is cut to 16 bits by the return type, so compare it with uint16_t(ERR_NODEV).
    if (nullCim(cam, __func__))
        return uint16_t(ERR_NODEV);
    // Narrower than the macro above: the AR0130 also returns 0 here.
    if (imager.imager_model != mt9m024)
        return 0;
    return imager.imager_getDatapathRegister(cam->camCtrl);
}

int camera_streamOn(CIM *cam) {
    if (nullCim(cam, __func__))
        return ERR_NODEV;
    // The AR0830 sends its frames through the MIPI bridge, which must be awake before the sensor
    // starts to stream.
    if (imager.imager_model == ar0830)
        mipiDeserializer_exitSleep();
    return imager.imager_streamOn(cam->camCtrl);
}

int camera_streamOff(CIM *cam) {
    check(isOpen, "isOpen", __LINE__);
    // Unlike the other calls, a null camera is accepted here and stands for the one instance, so
    // streaming can be stopped without a handle.
    if (!cam)
        cam = &cim;
    if (imager.imager_model == ar0830)
        mipiDeserializer_enterSleep();
    return imager.imager_streamOff(cam->camCtrl);
}

// ---- configuration modules -------------------------------------------------------------

uint32_t camera_moduleID() {
    return configMgr_handleModuleID(&cameraModuleID);
}

int camera_getParam(int index, void *out) {
    // out must point to a uintptr_t for the two cases handled here; other indexes pass it to the
    // sensor driver unchanged.
    if (!out)
        return ERR_INVAL;
    switch (index) {
    case cameraParam_binningMode:
        *static_cast<uintptr_t *>(out) = uintptr_t(intptr_t(imagerBinningMode));
        return 0;
    // Hands out the address of a constant string as a number. The reader must not free it, and it
    // is 0 before a sensor is selected.
    case cameraParam_imagerModel:
        *static_cast<uintptr_t *>(out) = reinterpret_cast<uintptr_t>(imager.imager_modelStr);
        return 0;
    default:
        if (!imager.imager_getParam)
            return ERR_NOTSUPP;
        return imager.imager_getParam(cim.camCtrl, index, out);
    }
}

int camera_setParam(int index, uintptr_t value) {
    // Going through 32 bits makes 0xFFFFFFFF read as -1 even where uintptr_t has 64 bits, so the
    // sign tests below work on both widths.
    int32_t v = int32_t(uint32_t(value));
    switch (index) {
    case cameraParam_readReg: {
        if (v < 0)
            return 0;
        uint32_t address = uint32_t(v);
        // Accepts an offset or a full address. With base 0x3000 and top 0x3FDA the limit is 0xFDA:
        // 0x12 becomes 0x3012, while 0x3012 is above the limit and stays. With the AR0830's base
        // of 0 nothing changes.
        if (address <= imager.imager_maxReg - imager.imager_base_addr)
            address += imager.imager_base_addr;
        CameraRegister reg{int(address), 0};
        if (!imager.imager_readRegister)
            return ERR_NODEV;
        return imager.imager_readRegister(cim.camCtrl, &reg);
    }
    case cameraParam_writeReg:
        // All ones is the setting's factory default, pushed at every start:
        // no value to write (register values have 16 bits).
        if (uint32_t(value) == 0xFFFFFFFFu)
            return 0;
        if (!imager.imager_setParam)
            return ERR_NOTSUPP;
        return imager.imager_setParam(cim.camCtrl, index, uint32_t(value));
    case cameraParam_binningMode:
        if (v < binningDefault || v > binningVertical)
            return ERR_INVAL;
        imagerBinningMode = int8_t(v);
        // Before camera_init there is no sensor to write to, so the mode is stored and the call
        // succeeds.
        if (!initialised)
            return 0;
        return applyBinning(&cim, BinningMode(v));
    default:
        if (!imager.imager_setParam)
            return ERR_NOTSUPP;
        return imager.imager_setParam(cim.camCtrl, index, uint32_t(value));
    }
}

uint32_t firmware_moduleID() {
    return configMgr_handleModuleID(&firmwareModuleID);
}

int firmware_getParam(int index, void *out) {
    if (!out)
        return ERR_INVAL;
    CIM *cam = capture_getCamera();
    // Without a camera a known index gives ERR_NODEV and an unknown one ERR_NOTSUPP, so the caller
    // can tell a missing device from a missing parameter.
    if (!cam)
        return index >= 0 && index <= firmwareParam_setPxClkFreq ? ERR_NODEV : ERR_NOTSUPP;
    int v;
    switch (index) {
    case firmwareParam_pixClkSlewRate:
        v = camera_getSlewRate(cam);
        break;
    case firmwareParam_dOutSlewRate:
        v = camera_getSlewRateData(cam);
        break;
    case firmwareParam_setPxClkFreq:
        v = int(camera_getFrequency(cam));
        break;
    default:
        return ERR_NOTSUPP;
    }
    *static_cast<uintptr_t *>(out) = uintptr_t(intptr_t(v));
    return 0;
}

int firmware_setParam(int index, uintptr_t value) {
    int32_t v = int32_t(uint32_t(value));
    CIM *cam = capture_getCamera();
    // Setting differs from reading here: with no camera, a known parameter is dropped and reported
    // as success.
    if (!cam)
        return index >= 0 && index <= firmwareParam_setPxClkFreq ? 0 : ERR_NOTSUPP;
    switch (index) {
    case firmwareParam_pixClkSlewRate:
        // A negative value means no change. Otherwise the low 16 bits are passed on, so 0x10003
        // arrives as 3; the sensor's result is not returned.
        if (v >= 0)
            camera_setSlewRate(cam, v & 0xFFFF);
        return 0;
    case firmwareParam_dOutSlewRate:
        if (v >= 0)
            camera_setSlewRateData(cam, v & 0xFFFF);
        return 0;
    case firmwareParam_setPxClkFreq:
        // Zero is filtered out as well, since camera_setFrequency would report it as a failed
        // assertion.
        if (v > 0)
            camera_setFrequency(cam, uint32_t(v));
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

CIM *camera_getHandle() {
    // Null until camera_init has completed, so a caller cannot get an instance without its image
    // list.
    return initialised ? &cim : nullptr;
}

void camera_testReset() {
    cim = CIM{};
    // Empties the function slots too, so a sensor must be selected again before a setting is
    // forwarded.
    imager = IMAGER{};
    initialised = false;
    isOpen = false;
    cameraPixelClockFrequency = 0;
    imagerBinningMode = -2;
    cameraModuleID = 0;
    firmwareModuleID = 0;
    sensors_testReset();
    mipiDeserializer_testReset();
}
