// The MIPI deserializer layer: a registry of CSI-2 to parallel bridges
// behind one operation table, so that the camera layer starts and stops
// the bridge without knowing its type; and the TC35874x driver, the one
// bridge of this board.
#pragma once
#include <cstdint>

#include "list.h"

typedef struct MipiDeserializerOps_ {
    int (*open)();
    int (*close)();
    int (*setNumLanes)(uint8_t lanes);
    int (*enterSleep)();
    int (*exitSleep)();
    int (*probe)(uint32_t *id); // 0 when the device is this bridge
} MipiDeserializerOps;

typedef struct MipiDeserializer_ {
    unsigned long id; // unique per device
    MipiDeserializerOps *ops;
    bool inUse;
    bool isOpen;
    list_head entry;
} MipiDeserializer;

void mipiDeserializer_init();
void mipiDeserializer_register(MipiDeserializer *device);
// Selects the first registered bridge that opens and probes as itself:
// 0, or ERR_NODEV when none does.
int mipiDeserializer_open();
// The selected bridge's operation; ERR_NODEV when no bridge is selected.
int mipiDeserializer_setNumLanes(uint8_t lanes);
int mipiDeserializer_enterSleep();
int mipiDeserializer_exitSleep();
MipiDeserializer *mipiDeserializer_selected();
void mipiDeserializer_Test_Main();

// TC35874x registers.
enum {
    tc35874x_ChipID = 0x0000,
    tc35874x_SysCtl = 0x0002,
    tc35874x_ConfCtl = 0x0004,
    tc35874x_FiFoCtl = 0x0006,
    tc35874x_DataFmt = 0x0008,
    tc35874x_MclkCtl = 0x000C,
    tc35874x_PLLCtl0 = 0x0016,
    tc35874x_PLLCtl1 = 0x0018,
    tc35874x_CLKCtrl = 0x0020,
    tc35874x_WordCnt = 0x0022,
    tc35874x_PHYTimDly = 0x0060,
    tc35874x_PHYSta = 0x0062,
    tc35874x_CSIStatus = 0x0064,
    tc35874x_CSIDID = 0x006A,
    tc35874x_CtlErrCnt = 0x008A,
    tc35874x_FIFOStatus = 0x00F8,
    tc35874x_CSI_ERR = 0x044C,
};
enum {
    tc35874x_i2c_writeAddr = 0x1C,
    tc35874x_i2c_readAddr = 0x1D,
    tc35874x_i2c_maxFreq = 400000,
    tc35874x_ic_id = 0x4401,
    tc35874x_ic_version = 0x44,
    tc35874x_ic_revision = 0x01,
};
typedef enum TC35874x_Polarity_ { tcActiveHigh = 0, tcActiveLow = 1 } TC35874x_Polarity;
typedef enum TC35874x_PeripheralDataFmt_ {
    tcRaw8 = 0,
    tcRaw10 = 1,
    tcRaw12 = 2,
    tcRgb888 = 3,
    tcRgb666 = 4,
    tcRgb565 = 5,
    tcYuv422_8b = 6,
    tcRaw14 = 8,
    tcYuv422_10b = 9,
    tcYuv444 = 10,
} TC35874x_PeripheralDataFmt;
typedef enum Tc35874xParam_ {
    tc35874xParam_pllCtl0 = 0,
    tc35874xParam_pllCtl1 = 1,
    tc35874xParam_clkCtl = 2,
} Tc35874xParam;

void tc35874x_init();
int tc35874x_open();
int tc35874x_close();
int tc35874x_probe(uint32_t *id);
uint16_t tc35874x_getDeviceId();
uint8_t tc35874x_getChipId();
uint8_t tc35874x_getRevId();
int tc35874x_read16(uint16_t reg, uint16_t *value);
int tc35874x_write16(uint16_t reg, uint16_t value);
int tc35874x_setNumDataLanes(uint8_t lanes);
int tc35874x_enableAutoIncrement();
int tc35874x_disableAutoIncrement();
int tc35874x_setPclockPolarity(TC35874x_Polarity polarity);
int tc35874x_setHvalidPolarity(TC35874x_Polarity polarity);
int tc35874x_setVvalidPolarity(TC35874x_Polarity polarity);
int tc35874x_setParallelFormat(TC35874x_PeripheralDataFmt format);
int tc35874x_enterSleep();
int tc35874x_exitSleep();
int tc35874x_enterReset();
int tc35874x_exitReset();
int tc35874x_enablePll();
int tc35874x_disablePll();
int tc35874x_setupMclk();
int tc35874x_setWordCount(uint16_t count);
int tc35874x_setFifoDelay(uint32_t delay);
int tc35874x_clearErrors();
int tc35874x_dumpErrors();
int tc35874x_dumpRegs();
void tc35874x_assertHwReset();
void tc35874x_deassertHwReset();
uint32_t tc35874x_moduleID();
int tc35874x_getParam(int index, void *out);
int tc35874x_setParam(int index, uintptr_t value);
void tc35874x_Test_Main();

// Test hook: forget the registry and the driver.
void mipiDeserializer_testReset();
