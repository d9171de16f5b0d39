// Qualification results: which production and service tests a reader has
// passed, kept as three 32-bit words, each one entry of its own store type
// (17, 18 and 19). The settings (RD QD) set and read single bits and bytes
// of the words. The words reach their store through a table of typed store
// operations; until the settings store holds them the table is a small
// store in RAM, so that the results last until the next start.
#pragma once
#include <cstdint>

// The three words (their store type is (word & 0xF) | 0x10).
typedef enum QualDataType_ {
    qualData_qualData0 = 1,
    qualData_qualData1 = 2,
    qualData_qualData2 = 3,
} QualDataType;

typedef enum QualDataParam_ {
    qualDataParam_qualSettings0 = 0,
    qualDataParam_foi2wfFarWmag = 1,
    qualDataParam_mechRotate = 2,
    qualDataParam_qualSettings1 = 3,
    qualDataParam_foi1NearQual = 4,
    qualDataParam_foi1FarQual = 5,
    qualDataParam_foi0NearQual = 6,
    qualDataParam_foi0FarQual = 7,
    qualDataParam_rs232Mode = 8,
    qualDataParam_usbMode = 9,
    qualDataParam_targeting = 10,
    qualDataParam_feedbackLed = 11,
    qualDataParam_illumination = 12,
    qualDataParam_speaker = 13,
    qualDataParam_standDetection = 14,
    qualDataParam_trigger = 15,
    qualDataParam_button1 = 16,
    qualDataParam_button2 = 17,
    qualDataParam_bluetooth = 18,
    qualDataParam_motor = 19,
    qualDataParam_wirelessChargingTest = 20,
    qualDataParam_batteryTest = 21,
    qualDataParam_dataLED = 22,
    qualDataParam_wirelessLed = 23,
    qualDataParam_spotDetection = 24,
    qualDataParam_foi0CleanlinessTest = 25,
    qualDataParam_foi1CleanlinessTest = 26,
    qualDataParam_processorRtcTest = 27,
    qualDataParam_qiProgrammingStatus = 28,
    qualDataParam_LCDTest = 29,
    qualDataParam_keypadTest = 30,
    qualDataParam_taskLight = 31,
    qualDataParam_imagerSignals = 32,
    qualDataParam_qualSettings2 = 33,
    qualDataParam_foi0Focus = 34,
    qualDataParam_foi1Focus = 35,
    qualDataParam_foi0Presc = 36,
    qualDataParam_foi1Presc = 37,
} QualDataParam;

// Typed store operations on entries of one type: read copies the first
// entry (at most len bytes) and answers the bytes copied or ERR_NODATA;
// write appends an entry; remove deletes every entry whose bytes equal
// data (0 also when none did); count answers the entries of the type.
typedef struct QualDataStore_ {
    int (*read)(uint8_t type, void *data, uint32_t len);
    int (*write)(uint8_t type, const void *data, uint32_t len);
    int (*remove)(uint8_t type, const void *data, uint32_t len);
    int (*count)(uint8_t type);
} QualDataStore;

uint32_t qualData_moduleID();
// One bit (a byte for the focus and presc rows) of the words; -19 for an
// index without a result. Rows that a test sets by itself (buttons,
// Bluetooth, wireless, battery, data LED) read but ignore a set; the rows
// of field 0's near and far tests are ignored and read 0 on a reader with
// one field. A store failure is returned.
int qualData_setParam(int index, uintptr_t value);
int qualData_getParam(int index, uintptr_t *out);

// The store type of a word.
uint8_t convertQualToFlash(uint32_t word);
// A word as stored (its first entry), 0 when none.
uint32_t qualData_getQualData(uint32_t word);
// Replaces the bits of the mask with value (already shifted): surplus
// entries of the word are removed first, an unchanged word is not written,
// the new entry is written before the old one is deleted. 0 or the store's
// error.
int qualData_setQualData(uint32_t word, uint32_t mask, uint32_t value);
// Deletes the three words. Every step runs; 0, or the first store error
// (a word that is not stored is nothing to delete).
int qualData_clearQualData();

// The store in use (the RAM store unless another was given); null gives
// back the RAM store.
void qualData_useStore(const QualDataStore *store);
// Test hook: the RAM store empty, the RAM store in use.
void qualData_testReset();
