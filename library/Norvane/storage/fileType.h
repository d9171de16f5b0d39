// File kinds by extension, and the header of a firmware package (.kxvfw),
// shared by the file commands and the product's upgrade check.
#pragma once
#include <cstdint>

typedef enum FileType_ {
    fileType_kxvfw = 0,       // "kxvfw": firmware package
    fileType_kxcaz = 1,       // "kxcaz": application image
    fileType_js = 2,          // "js"
    fileType_kxccs = 3,       // "kxccs": configuration script
    fileType_bin = 4,         // "bin": firmware image
    fileType_postUpgrade = 5, // the whole name ".postUpgrade.kxccs"
    fileType_unknown = 6,
} FileType;

// Offsets in the 12-byte header of a firmware package.
enum KxvfwHeader_ : uint32_t {
    kxvfwHeader_sofByte0 = 0,
    kxvfwHeader_sofByte1 = 1,
    kxvfwHeader_deviceIdByte = 7,
    kxvfwHeader_sensorByte = 8,
    kxvfwHeader_maxChipRevByte = 9,
    kxvfwHeader_minHardwareByte = 10,
    kxvfwHeader_maxHardwareByte = 11,
    kxvfwHeader_len_B = 12,
};
