// Reader information: the reader's identity, built once at start-up:
// firmware version, build date and time, chip revision and serial number
// from the eFuse, the reader's serial number from the settings store, the
// 28-bit reader identifier, hardware revision, decoder version and model.
// Other modules copy the whole record; the configuration reads it (and
// sets a few entries) through RD RR, RD CP and RD FW.
#pragma once
#include <cstdint>

typedef struct ReaderInfo_ {
    uint8_t major;
    uint8_t minor;
    const char *build;
    uint8_t buildInt;
    const char *option;
    uint8_t optionInt;
    char *versionString;        // heap, 13 bytes: "1.11.7"
    char *blVersionString;      // heap copy of the boot-loader version; null at start
    const char *date;           // YYYYMMDD
    const char *time;           // HHMM
    uint64_t chipSN;            // the eFuse identifier
    uint8_t chipRev;            // not filled
    char revStr[8];             // "%d.%d" of the eFuse version's nibbles
    char chipSNString[16];      // "%014llX" of the identifier's low 56 bits
    char serialNumber[16];      // settings-store entry 119, or ten '0'
    char *infoString;           // heap: "date:time" until set
    char *deployDate;           // heap; null at start
    char *pcaSerialNum;         // heap; null at start
    const char *decoderVersion; // the decoder library's revision
    uint32_t id;                // the 28-bit reader identifier
    const char *partNo;         // the firmware's part number
    uint8_t hwRevision;         // the board's hardware revision
    char *baseModel;            // heap, 10 bytes: "KX4270DPM"
    const char *modelType;      // four hexadecimal digits
} ReaderInfo;

// Indexes of the module's settings.
enum ReaderInfoParam_ {
    readerInfoParam_chipRev = 0,
    readerInfoParam_chipSN = 1,
    readerInfoParam_serialNum = 2,
    readerInfoParam_majorVer = 3,
    readerInfoParam_minorVer = 4,
    readerInfoParam_buildVer = 5,
    readerInfoParam_optionVer = 6,
    readerInfoParam_decodeVer = 7,
    readerInfoParam_versionStr = 8,
    readerInfoParam_bootloaderVersionStr = 9,
    readerInfoParam_enterISP = 10,
    readerInfoParam_readerID = 11,
    readerInfoParam_hwRevision = 12,
    readerInfoParam_model = 13,
    readerInfoParam_modelType = 14,
    readerInfoParam_infoStr = 15,
    readerInfoParam_fwType = 16,
    readerInfoParam_deployDate = 17,
    readerInfoParam_lensType = 18,
    readerInfoParam_keypadHwRev = 19,
    readerInfoParam_lcdManufacturer = 20,
    readerInfoParam_keypadString = 21,
    readerInfoParam_numberOfFields = 22,
    readerInfoParam_legacyIStr = 23,
    readerInfoParam_pcaSerialNum = 24,
    readerInfoParam_cameraOrientation = 25,
};

enum { readerInfo_maxSerialLength = 15, readerInfo_maxModelLength = 15 };

// Once: builds the record and prints "Build date:time = " and the info
// text on the console.
void readerInfo_init();
// Copies the whole record; 0.
int readerInfo_info(ReaderInfo *info);
// The 28-bit reader identifier (the packet layer's address).
uint32_t readerInfo_getID();
// The identifier of a chip's eFuse identifier: from bit 27 down, lo bits
// 6-0, 14-8, 20-16, 25-24, hi bits 1-0, 9-8, 17-16 and 24.
uint32_t readerInfo_idFromChip(uint64_t chipId);
const char *readerInfo_getSerialNum();
const char *readerInfo_getFirmwareString();
uint8_t readerInfo_getVersionMajor();
uint8_t readerInfo_getVersionMinor();
uint8_t readerInfo_getVersionBuildInt();
uint8_t readerInfo_getVersionOptionInt();
// The reader has no radio: null.
const char *readerInfo_getRadioVersionStr();
const char *readerInfo_getRadioBLVersionStr();
const char *readerInfo_getRadioSDVersionStr();
// No keypad or display: nothing.
void readerInfo_setKeypadHwRev(uint32_t value);
void readerInfo_setLcdManufacturer(uint32_t value);
void readerInfo_setKeypadString(const char *text);

uint32_t readerInfo_moduleID();
// Texts are answered as pointers to the module's own copies.
int readerInfo_getParam(int index, uintptr_t *out);
// The serial number is written once (ERR_LOCKED for a second, the store's
// error when writing fails); texts are copied.
int readerInfo_setParam(int index, uintptr_t value);
// Sets the boot-loader version through its own command (RD FW S BV).
void readerInfo_setBootloaderVersion(const char *version);

// Test hook: free the texts and forget the record, as at the start of a
// process.
void readerInfo_testReset();
