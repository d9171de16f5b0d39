// The camera layer: finds the image sensor at start-up, fills one sensor
// descriptor (IMAGER) with its geometry and its driver's operations, owns
// the frame buffers and forwards every camera call to the driver.
#pragma once
#include <cstdint>

#include "common/rectangle.h"
#include "drivers/i2c/i2c_hv3310.h"
#include "list.h"

// A zeroed descriptor reads as none, because none is 0. The descriptor keeps the model as a plain
// int, so compare imager_model with these values and do not renumber them.
typedef enum ImagerModel_ { none = 0, ar0130 = 1, mt9m024 = 2, ar0830 = 3 } ImagerModel;

// Signed so that binningDefault (-1) fits. The type is a bare int8_t, so the compiler accepts
// values outside the list below without complaint.
typedef int8_t BinningMode;
// These are codes, not bits to combine: binningHorizontal | binningBoth is 1 | 2 = 3, which would
// read as binningVertical.
enum {
    binningDefault = -1,
    binningNone = 0,
    binningHorizontal = 1,
    binningBoth = 2,
    binningVertical = 3,
};

// Unlike the binning codes, these do combine as bits: mirrorHorizontal | mirrorVertical is 1 | 2 =
// 3, which is mirrorBoth.
typedef enum MirrorMode_ : uint32_t {
    mirrorNone = 0,
    mirrorHorizontal = 1,
    mirrorVertical = 2,
    mirrorBoth = 3,
} MirrorMode;

typedef enum CameraTestPattern_ {
    camera_normal = 0,
    camera_solid_color = 1,
    camera_full_color_bar = 2,
    camera_fade_to_grey_bar = 3,
    camera_marching1 = 4,
    camera_pn9_link_integrity = 5,
    camera_color_tile = 6,
} CameraTestPattern;

typedef struct CameraRegister_ {
    int address;
    int value;
} CameraRegister;

typedef struct Point_ {
    int32_t x;
    int32_t y;
} Point;

// Holds two corners, while imager_setWindow takes an origin with a width and height, so the
// members cannot be handed over unchanged. camera_rectangleToWindow fills this form from a
// Rectangle.
typedef struct Window_ {
    Point begin;
    Point end;
    int lineLen;
} Window;

// A field of view of the frame: field 0 the left half (high density),
// field 1 the right half (wide).
typedef struct ImageField_ {
    uint32_t x, y, width, height;
    uint32_t resolution;
    // The links sit inside the record, so a record can be in one list at a time. Linking the same
    // record into a second image would corrupt the first image's list.
    list_head node;
} ImageField;

typedef struct ImageBuffer_ {
    int inUse;
    uint32_t size;
    uint8_t *buf; // 32-byte aligned
} ImageBuffer;

typedef enum CameraImageType_ : uint8_t {
    camera_normalImage = 0,
    camera_saveImage = 1,
    camera_triggerSaveImage = 2,
} CameraImageType;

// Fixes the size of fieldRecords at compile time. The descriptor's imager_maxFields is a separate
// run-time count, and that many records fit into an image only while it is at most 2.
enum { camera_maxFields = 2 };

// Do not copy an image by assignment once its lists are set up. The links in fields and node are
// addresses, so the copy would still point into the original's records and neighbours.
typedef struct CameraImage_ {
    int locked;
    Rectangle window;
    ImageBuffer pixels;
    CameraImageType imageType;
    // Needs list_init before the first list_addTail: an all-zero head is not an empty list, since
    // list_empty expects the head to link to itself, and adding to it would follow a null prev.
    list_head fields;
    ImageField fieldRecords[camera_maxFields]; // this image's own field records
    // Links the image itself, whereas fields is the head of the image's own list. list_entry(n,
    // CameraImage, node) turns a link back into its image.
    list_head node;
} CameraImage;

// The table holds no bus handle: operations that need one are given an I2C_Dev, and a CIM keeps
// such a device in camCtrl. An operation can be called only after its pointer has been set.
typedef struct IMAGER_ {
    // A pointer, not an embedded array as in CameraImage, so copying the descriptor shares the
    // field records instead of duplicating them.
    ImageField *imager_field;
    int imager_model;
    int imager_maxFields;
    int imager_chipVersionReg, imager_revisionNumReg, imager_embeddedDataControl;
    int imager_maxArraySize;
    int imager_width, imager_height;
    int imager_digitalBinningAHorizontal, imager_digitalBinningAVertical,
        imager_digitalBinningABoth;
    int imager_hMirror, imager_vMirror;
    uint32_t imager_maxReg;
    uint32_t imager_base_addr;
    BinningMode imager_defaultBinningMode;
    const char *imager_modelStr;
    void (*imager_suspend)();
    void (*imager_resume)();
    int (*imager_setupRegs)(I2C_Dev *dev);
    int (*imager_streamOff)(I2C_Dev *dev);
    int (*imager_readRegister)(I2C_Dev *dev, CameraRegister *reg);
    int (*imager_readFuseID)(I2C_Dev *dev, uint8_t *id);
    int (*imager_streamOn)(I2C_Dev *dev);
    int (*imager_setGain)(I2C_Dev *dev, int percent);
    // The return value is the only way out for the reading, unlike the exposure time getters,
    // which deliver through a pointer and keep the return value free for a status.
    int (*imager_getGain)(I2C_Dev *dev);
    int (*imager_setExposure)(I2C_Dev *dev, int percent);
    int (*imager_setExposureTime_ms)(I2C_Dev *dev, int ms);
    int (*imager_getExposureTime_ms)(I2C_Dev *dev, int *ms);
    // Same quantity as the _ms pair in a finer unit: 5 ms is 5000 here. Mixing up the two is wrong
    // by a factor of 1000 and the compiler cannot notice, as both take an int.
    int (*imager_setExposureTime_us)(I2C_Dev *dev, int us);
    int (*imager_getExposureTime_us)(I2C_Dev *dev, int *us);
    int (*imager_setBinning)(I2C_Dev *dev, BinningMode mode);
    int (*imager_setMirroring)(I2C_Dev *dev, uint16_t bits);
    int (*imager_getExposurePercent)(I2C_Dev *dev);
    int (*imager_setWindow)(I2C_Dev *dev, int x, int y, int w, int h);
    int (*imager_getMaxWindow)(Window *win);
    int (*imager_dumpRegs)(I2C_Dev *dev, uint32_t *data, int len);
    int (*imager_setTestPattern)(I2C_Dev *dev, CameraTestPattern pattern);
    int (*imager_setSlewRate)(I2C_Dev *dev, int rate);
    int (*imager_getSlewRate)(I2C_Dev *dev);
    int (*imager_setSlewRateData)(I2C_Dev *dev, int rate);
    int (*imager_getSlewRateData)(I2C_Dev *dev);
    uint16_t (*imager_getDatapathRegister)(I2C_Dev *dev);
    int (*imager_setFrequency)(I2C_Dev *dev, uint32_t hz);
    int (*imager_readIdRegs)(I2C_Dev *dev);
    int (*imager_getLineMatchCount)();
    // The result is untyped, so the caller must supply storage that suits the type belonging to
    // that index.
    int (*imager_getParam)(I2C_Dev *dev, int index, void *out);
    // Takes 32 bits, while camera_setParam accepts a uintptr_t. Where pointers are 64 bits wide,
    // an address does not survive being passed on through this operation.
    int (*imager_setParam)(I2C_Dev *dev, int index, uint32_t value);
} IMAGER;

typedef struct CIM_ {
    int exp;
    int gain;
    I2C_Dev *camCtrl;
    list_head imageBufs;
    // Has the same signature as the handler given to camera_open, which also takes a pData.
    // Whatever pData points to has to outlive the handler's use of it.
    void (*handler)(uint32_t, void *);
    void *pData;
    bool attached;
} CIM;

// Camera module parameters (indexes 0 to 9 live in the sensor driver).
typedef enum CameraParam_ {
    cameraParam_testMode = 0,
    cameraParam_minExposure = 1,
    cameraParam_maxExposure = 2,
    cameraParam_getReadReg = 3,
    cameraParam_readReg = 4,
    cameraParam_setWriteReg = 5,
    cameraParam_writeReg = 6,
    cameraParam_fuseID = 7,
    cameraParam_chipVer = 8,
    cameraParam_chipRev = 9,
    // First index past the 0 to 9 that belong to the driver. A new driver parameter cannot simply
    // be inserted before it without renumbering this one and the next.
    cameraParam_binningMode = 10,
    cameraParam_imagerModel = 11,
} CameraParam;

// Numbered independently of CameraParam: index 2 is the pixel clock frequency here but
// cameraParam_maxExposure there, so an index has meaning only together with its own get and set
// functions.
typedef enum FirmwareParam_ {
    firmwareParam_pixClkSlewRate = 0,
    firmwareParam_dOutSlewRate = 1,
    firmwareParam_setPxClkFreq = 2,
} FirmwareParam;

// Start-up and power.
void camera_init();
CIM *camera_open(int type, void (*handler)(uint32_t, void *), void *pData);
void camera_close();
int camera_powerOn();
void camera_powerOff();
void camera_suspend();
int camera_wake();
void camera_resume();
void camera_setExtClockFreq(uint32_t extClock);
void camera_selectImager(int model);

// Geometry and buffers.
int camera_getNumFields();
int camera_getImagerModel();
int camera_getWidth();
int camera_getHeight();
BinningMode camera_getDefaultBinning();
int camera_getLineMatchCount();
// The record is const, so it cannot be linked into an image's list directly, as linking writes to
// its node. Images have fieldRecords for that.
const ImageField *camera_getField(int num);
int camera_getMaxWindow(Window *win);
void camera_rectangleToWindow(const Rectangle *rect, Window *win);
CameraImage *camera_getImageBuffer(uint32_t size);
void camera_putImageBuffer(CIM *cam, CameraImage *img);

// Sensor control.
int camera_setExposureTime_us(CIM *cam, int time);
int camera_setExposureTime_ms(CIM *cam, int time);
int camera_getExposureTime_us(CIM *cam, int *time);
int camera_getExposureTime_ms(CIM *cam, int *time);
int camera_setExposurePercent(CIM *cam, int exposure);
int camera_getExposurePercent(CIM *cam);
int camera_setGainPercent(CIM *cam, int gain);
int camera_getGainPercent(CIM *cam);
int camera_setWindow(CIM *cam, int x, int y, int w, int h);
int camera_setMirroring(CIM *cam, int mode);
int camera_setBinning(CIM *cam, BinningMode mode);
int camera_setTestPattern(CIM *cam, CameraTestPattern pattern);
int camera_dumpRegs(CIM *cam, uint32_t *data, int len);
int camera_readRegister(CIM *cam, CameraRegister *reg);
int camera_readFuseID(CIM *cam, uint8_t *id);
int camera_setFrequency(CIM *cam, uint32_t freq);
// The descriptor has imager_setFrequency but no operation that reads the frequency back, so there
// is no matching driver call behind this getter.
uint32_t camera_getFrequency(CIM *cam);
int camera_setSlewRate(CIM *cam, int rate);
int camera_getSlewRate(CIM *cam);
int camera_setSlewRateData(CIM *cam, int rate);
int camera_getSlewRateData(CIM *cam);
uint16_t camera_getDatapathRegister(CIM *cam);
int camera_streamOn(CIM *cam);
int camera_streamOff(CIM *cam);

// Configuration modules: the camera (IMCP, IMSN, FWIMBM) and the imager
// timing (FWTS).
uint32_t camera_moduleID();
int camera_getParam(int index, void *out);
int camera_setParam(int index, uintptr_t value);
uint32_t firmware_moduleID();
int firmware_getParam(int index, void *out);
int firmware_setParam(int index, uintptr_t value);
// The handle the imager timing parameters act on (the capture module's).
CIM *capture_getCamera();

// The layer's own handle once initialised (else NULL).
CIM *camera_getHandle();

// The descriptor filled at start-up.
extern IMAGER imager;

// Test hook: forget the layer, the drivers, the bridge and the I2C devices.
void camera_testReset();
