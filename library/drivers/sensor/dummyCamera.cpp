// The do-nothing driver: installed when no sensor answers, so that the
// reader runs without a camera. Every operation answers 0 and changes
// nothing; its maximum window leaves the caller's window as it is.
#include "drivers/sensor/sensors.h"

void dummyCamera_suspend() {}
void dummyCamera_resume() {}
int dummyCamera_setupRegs(I2C_Dev *) {
    return 0;
}
int dummyCamera_streamOff(I2C_Dev *) {
    return 0;
}
// Success here does not mean that reg->value was filled in; it keeps whatever the caller put
// there.
int dummyCamera_readRegister(I2C_Dev *, CameraRegister *) {
    return 0;
}
int dummyCamera_readFuseID(I2C_Dev *, uint8_t *) {
    return 0;
}
int dummyCamera_streamOn(I2C_Dev *) {
    return 0;
}
int dummyCamera_setGain(I2C_Dev *, int) {
    return 0;
}
int dummyCamera_getGain(I2C_Dev *) {
    return 0;
}
int dummyCamera_setExposure(I2C_Dev *, int) {
    return 0;
}
int dummyCamera_setExposureTime_ms(I2C_Dev *, int) {
    return 0;
}
// *ms is left alone, so a caller that prints or uses it must initialise it first. The same holds
// for the microsecond version below.
int dummyCamera_getExposureTime_ms(I2C_Dev *, int *) {
    return 0;
}
int dummyCamera_setExposureTime_us(I2C_Dev *, int) {
    return 0;
}
int dummyCamera_getExposureTime_us(I2C_Dev *, int *) {
    return 0;
}
int dummyCamera_setBinning(I2C_Dev *, BinningMode) {
    return 0;
}
int dummyCamera_setMirroring(I2C_Dev *, uint16_t) {
    return 0;
}
int dummyCamera_getExposurePercent(I2C_Dev *) {
    return 0;
}
int dummyCamera_setWindow(I2C_Dev *, int, int, int, int) {
    return 0;
}
int dummyCamera_getMaxWindow(Window *) {
    return 0;
}
int dummyCamera_dumpRegs(I2C_Dev *, uint32_t *, int) {
    return 0;
}
int dummyCamera_setTestPattern(I2C_Dev *, CameraTestPattern) {
    return 0;
}
int dummyCamera_setSlewRate(I2C_Dev *, int) {
    return 0;
}
int dummyCamera_getSlewRate(I2C_Dev *) {
    return 0;
}
int dummyCamera_setSlewRateData(I2C_Dev *, int) {
    return 0;
}
int dummyCamera_getSlewRateData(I2C_Dev *) {
    return 0;
}
// Answers 0, where the AR0830 driver answers 0xFFFF.
uint16_t dummyCamera_getDatapathRegister(I2C_Dev *) {
    return 0;
}
int dummyCamera_setFrequency(I2C_Dev *, uint32_t) {
    return 0;
}
int dummyCamera_readIdRegs(I2C_Dev *) {
    return 0;
}
int dummyCamera_getLineMatchCount() {
    return 0;
}
// Reports success for any index without storing through out, even where a string pointer is
// expected, so the caller's variable must start with a usable value.
int dummyCamera_getParam(I2C_Dev *, int, void *) {
    return 0;
}
int dummyCamera_setParam(I2C_Dev *, int, uint32_t) {
    return 0;
}

// Declared here because sensors.h offers only the combined hook; the signatures must be kept in
// step with the definitions in the drivers.
void parallelSensors_testReset();
void ar0830_testReset();
// The do-nothing driver keeps no state, so it has nothing to reset. A new driver with caches must
// be added to this list.
void sensors_testReset() {
    parallelSensors_testReset();
    ar0830_testReset();
}
