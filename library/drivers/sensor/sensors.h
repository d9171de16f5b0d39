// The image sensor drivers behind the camera layer's descriptor: AR0130 and
// MT9M024 (1280 x 960, parallel output), AR0830 (1920 x 1080 behind the
// MIPI bridge) and the do-nothing driver used when no sensor answers. Each
// offers the descriptor's operations under its own prefix and remembers
// the last value written to each register group (-1: unknown), so that a
// repeated request costs no bus traffic.
#pragma once
#include <cstdint>

#include "hal/camera.h"

// A register write of the AR0130 and MT9M024 set-up tables, with the wait
// after it; a table ends with address 0.
typedef struct Camera_Register_ {
    uint32_t address;
    uint32_t value;
    uint32_t type;
    uint32_t delay_us;
} Camera_Register;

// A register write of the AR0830 set-up table: size 2 a 16-bit value,
// otherwise one byte.
typedef struct Camera_SizedRegister_ {
    uint16_t address;
    uint16_t value;
    uint32_t delay_us;
    uint8_t size;
} Camera_SizedRegister;

typedef struct PixClk_Settings_ {
    uint32_t freq;
    int M, N, P1, P2;
} PixClk_Settings;

#define SENSOR_DRIVER_OPS(p)                                                                       \
    void p##_suspend();                                                                            \
    void p##_resume();                                                                             \
    int p##_setupRegs(I2C_Dev *dev);                                                               \
    int p##_streamOff(I2C_Dev *dev);                                                               \
    int p##_readRegister(I2C_Dev *dev, CameraRegister *reg);                                       \
    int p##_readFuseID(I2C_Dev *dev, uint8_t *id);                                                 \
    int p##_streamOn(I2C_Dev *dev);                                                                \
    int p##_setGain(I2C_Dev *dev, int percent);                                                    \
    int p##_getGain(I2C_Dev *dev);                                                                 \
    int p##_setExposure(I2C_Dev *dev, int percent);                                                \
    int p##_setExposureTime_ms(I2C_Dev *dev, int ms);                                              \
    int p##_getExposureTime_ms(I2C_Dev *dev, int *ms);                                             \
    int p##_setExposureTime_us(I2C_Dev *dev, int us);                                              \
    int p##_getExposureTime_us(I2C_Dev *dev, int *us);                                             \
    int p##_setBinning(I2C_Dev *dev, BinningMode mode);                                            \
    int p##_setMirroring(I2C_Dev *dev, uint16_t bits);                                             \
    int p##_getExposurePercent(I2C_Dev *dev);                                                      \
    int p##_setWindow(I2C_Dev *dev, int x, int y, int w, int h);                                   \
    int p##_getMaxWindow(Window *win);                                                             \
    int p##_dumpRegs(I2C_Dev *dev, uint32_t *data, int len);                                       \
    int p##_setTestPattern(I2C_Dev *dev, CameraTestPattern pattern);                               \
    int p##_setSlewRate(I2C_Dev *dev, int rate);                                                   \
    int p##_getSlewRate(I2C_Dev *dev);                                                             \
    int p##_setSlewRateData(I2C_Dev *dev, int rate);                                               \
    int p##_getSlewRateData(I2C_Dev *dev);                                                         \
    uint16_t p##_getDatapathRegister(I2C_Dev *dev);                                                \
    int p##_setFrequency(I2C_Dev *dev, uint32_t hz);                                               \
    int p##_readIdRegs(I2C_Dev *dev);                                                              \
    int p##_getLineMatchCount();                                                                   \
    int p##_getParam(I2C_Dev *dev, int index, void *out);                                          \
    int p##_setParam(I2C_Dev *dev, int index, uint32_t value);

SENSOR_DRIVER_OPS(ar0130)
SENSOR_DRIVER_OPS(mt9m024)
SENSOR_DRIVER_OPS(ar0830)
SENSOR_DRIVER_OPS(dummyCamera)

// Detection: the sensor's device, or NULL when it is absent.
I2C_Dev *ar0130_open();
I2C_Dev *mt9m024_open();
I2C_Dev *ar0830_open();
// Register writes by address (0x3000 to 0x3FDA, else -1).
int ar0130_writeRegister(I2C_Dev *dev, uint16_t address, uint16_t value);
int mt9m024_writeRegister(I2C_Dev *dev, uint16_t address, uint16_t value);

// AR0830 extras (no caller in the reader).
enum { CFA_RGB = 0, CFA_MONO = 1, CFA_RGB_IR = 2, CFA_ERROR = 3 };
enum { CRA_11 = 0, CRA_35 = 1, CRA_ERROR = 2 };
void ar0830_readSensorRevisionValue(int *major, int *minor);
int ar0830_readCFAValue();
int ar0830_readCRAValue();
int ar0830_dumpErrors();

extern const PixClk_Settings pixClkSettings[8];
extern const int gainRatioLUT[128];
enum { ar0830_setupCount = 725 };

// Test hook: every driver's caches and state as at power-on.
void sensors_testReset();
