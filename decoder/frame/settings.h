// Settings of the decoder context: everything the caller sets through
// KXD_Set, KXD_SetInt and KXD_SetCB. KXD_Decode copies the words that steer
// a decode into the ActiveSettings (frame/active.h).
#pragma once

#include <cstdint>

#include "kxd.h"

// Symbology bits of SymbologyMask (first word).
enum : uint32_t {
    SYM_TRELMARK = 1u << 0,
    SYM_DATAMATRIX = 1u << 1,
    SYM_QRCODE = 1u << 2,
    SYM_AZTEC = 1u << 3,
    SYM_MAXICODE = 1u << 4,
    SYM_PDF417 = 1u << 5,
    SYM_MICROPDF = 1u << 6,
    SYM_CCA = 1u << 7,
    SYM_CCB = 1u << 8,
    SYM_CCC = 1u << 9,
    SYM_CODE39 = 1u << 10,
    SYM_I2OF5 = 1u << 11,
    SYM_CODABAR = 1u << 12,
    SYM_CODE128 = 1u << 13,
    SYM_CODE93 = 1u << 14,
    SYM_UPCA = 1u << 15,
    SYM_UPCE = 1u << 16,
    SYM_EAN13 = 1u << 17,
    SYM_EAN8 = 1u << 18,
    SYM_DATABAR = 1u << 19,
    SYM_DATABAR_STACKED = 1u << 20,
    SYM_DATABAR_LIMITED = 1u << 21,
    SYM_DATABAR_EXPANDED = 1u << 22,
    SYM_DATABAR_EXPANDED_STACKED = 1u << 23,
    SYM_HANXIN = 1u << 24,
    SYM_MICROQR = 1u << 25,
    SYM_QRMODEL1 = 1u << 26,
    SYM_GRIDMATRIX = 1u << 27,
    SYM_DOTCODE = 1u << 28,
    SYM_CUSTOMQR = 1u << 30,

    SYM_GROUP_LINEAR = 0x00FFFC00u,
    SYM_GROUP_MATRIX = 0x1F0003FEu,
    SYM_GROUP_COMPOSITE = 0x380u,
    SYM_DEFAULT_MASK = 0x00FFFC2Eu,

    // What each road of the search serves: the QR finder search, the
    // start-pattern analyser, the line path and the region path.
    SYM_ROUTE_QR = SYM_QRCODE | SYM_MICROQR | SYM_QRMODEL1, // the QR family
    SYM_ROUTE_START = 0x27FFFE65u,
    SYM_ROUTE_LINE = 0x0007FE20u,
    SYM_ROUTE_REGION = 0x00FFFFE0u,
};

// Symbology bits of SymbologyMaskEx (second word).
enum : uint32_t {
    SYMX_CODE11 = 1u << 0,
    SYMX_CODE32 = 1u << 1,
    SYMX_PLESSEY = 1u << 2,
    SYMX_MSI = 1u << 3,
    SYMX_TELEPEN = 1u << 4,
    SYMX_TRIOPTIC = 1u << 5,
    SYMX_PHARMACODE = 1u << 6,
    SYMX_MATRIX2OF5 = 1u << 7,
    SYMX_STRAIGHT2OF5 = 1u << 8,
    SYMX_CODE49 = 1u << 9,
    SYMX_CODE16K = 1u << 10,
    SYMX_CODABLOCK = 1u << 11,
    SYMX_POSTNET = 1u << 12,
    SYMX_PLANET = 1u << 13,
    SYMX_INTELLIGENTMAIL = 1u << 14,
    SYMX_AUSTRALIAPOST = 1u << 15,
    SYMX_DUTCHKIX = 1u << 16,
    SYMX_JAPANPOST = 1u << 17,
    SYMX_ROYALMAIL = 1u << 18,
    SYMX_UPU = 1u << 19,
    SYMX_KOREAPOST = 1u << 20,
    SYMX_HONGKONG2OF5 = 1u << 21,
    SYMX_NEC2OF5 = 1u << 22,
    SYMX_IATA2OF5 = 1u << 23,
    SYMX_CANADAPOST = 1u << 24,
    SYMX_BC412 = 1u << 25,
    SYMX_TLC39 = 1u << 26,

    SYMX_GROUP = 0x01FFFFFFu,

    // Second-word counterparts of the road masks above (the start-pattern
    // analyser serves the whole group).
    SYMX_ROUTE_LINE = 0x00E003BFu,
    SYMX_ROUTE_REGION = 0x01FFF3FFu,
};

// The name tables of the two symbology words, indexed by bit number.
extern const char *const symbologyName[32];
extern const char *const symbologyNameEx[32];

// Bits of searchOptions that select a direct-part-mark type.
inline constexpr uint32_t SEARCH_DPM_MASK = 0x2100CF0Cu;
inline constexpr uint32_t SEARCH_QUICK_MODE = 1u << 28;
inline constexpr uint32_t SEARCH_TWO_FIELD = 1u << 26;
inline constexpr uint32_t SEARCH_ENSURE_ROI = 1u << 1;
// Bits of transmitOptions that select an identifier-prefix scheme.
inline constexpr uint32_t TRANSMIT_PREFIX_SCHEMES = 0xF90000u;

// The description of the caller's image.
struct ImageDesc {
    uint8_t *pixels;           // first pixel of the window to search (0)
    uint8_t *decimatedBuffer;  // caller's half-resolution copy (505)
    uint8_t *convolutionImage; // stored (506)
    int32_t convolutionType;   // stored (507)
    uint8_t *greyBuffer;       // grey output for colour images (5)
    uint8_t *analysisImage;    // image of the AGC scale analysis (50)
    int32_t analysisWord51;
    int32_t analysisWord52;
    int32_t analysisLineDelta; // (53)
    int32_t xOffset;           // 640 while the right half of a two-field image runs
    int32_t width;             // (1)
    int32_t height;            // (2)
    int32_t lineDelta;         // pixels from one row to the next (3)
};

// A rectangle of the image: left, top, width, height.
struct RegionOfInterest {
    int32_t left;
    int32_t top;
    int32_t width;
    int32_t height;
};

struct KxdCallbacks {
    KXD_Callback result;       // (10)
    KXD_Callback progress;     // (11)
    KXD_Callback status;       // (12)
    KXD_AltCallback altResult; // (13)
    intptr_t altUserWord;      // (14)
};

// Number of configuration-string slots: properties 803-809.
inline constexpr int CONFIG_STRING_COUNT = 7;

struct DecoderSettings {
    uint32_t symbologyMask;     // 100-134
    uint32_t symbologyMaskEx;   // 134, 140-166
    uint32_t checkDigitOptions; // 200-202, 239-242, 249, 514-518
    uint32_t transmitOptions;   // 203, 207, 250-264, 268, 270, 274-277, 600
    uint32_t symbologyOptions;  // 89, 206, 265-267, 269, 271-273, 278-298, 613, 614
    uint32_t option606;         // 606, 607
    uint32_t mirrorOptions;     // 217-223
    uint32_t searchOptions;     // 87, 205, 225, 350-373
    uint32_t generalOptions;    // 88, 97, 98, 608, 611, 615-617, 619
    uint32_t enhanceOptions;    // 670-684
    int32_t preprocessMethod;   // 354, 372, 375
    uint32_t pharmacodeMaxWord; // 244, 246, 248
    uint32_t pharmacodeMinWord; // 243, 245, 247
    uint32_t option508;         // 508
    ImageDesc image;
    int32_t operationMode;         // 300
    RegionOfInterest agcWindow;    // 302-305
    RegionOfInterest searchWindow; // 306-309
    int32_t polarities[7];         // 209-215
    KxdCallbacks callbacks;
    uint32_t timeLimits;             // give-up time low 16 bits, locate time high 16 bits
    int32_t quickPassTime;           // 317
    int32_t timeoutFactor;           // 312
    int32_t indexedSlot;             // 319
    int32_t indexedValues[4];        // 320
    int32_t targetTolerance;         // 313
    uint32_t aimingPoint;            // 314: x high 16 bits, y low 16 bits
    int32_t spare31;                 // 31
    uint32_t orientationFilter;      // 512
    int32_t duplicateDistance;       // 609
    int32_t option610;               // 610
    uint8_t colourFormat;            // 4
    uint8_t stopFlag;                // 301; cleared by each decode
    uint8_t securityLevel;           // 311
    uint8_t i2of5Lengths;            // 204
    uint8_t minimumLengths[6];       // 500, 501, 502, 503, 510, 511
    uint8_t maximumLengths[7];       // 519-525
    uint8_t agcDesiredLight;         // 30
    uint8_t edgeThresholdLevel;      // 315
    uint8_t scanDensity;             // 376
    uint8_t resultCount;             // results delivered by the current decode
    uint8_t dpmCentreWindow;         // 316
    uint8_t option509;               // 509
    uint8_t minimumQuality;          // 513
    uint8_t verifyStandard;          // 35
    uint8_t activeVerifyStandard;    // copied by KXD_Decode
    uint8_t preprocessFilter;        // 43, 363, 364, 374, 602
    uint8_t captureMode;             // 46
    uint8_t motionMode;              // 45
    uint8_t firstImage;              // 47
    uint8_t motionLevel;             // 49
    uint8_t quickAgcDesiredLight;    // 44
    uint8_t positionedAimId;         // 601
    uint8_t percentages[6];          // 590-595
    uint32_t resultFormatMode;       // 800, 810, 811
    uint32_t activeResultFormatMode; // copied by KXD_Decode
    const char *configStrings[CONFIG_STRING_COUNT]; // 803-809
    const char *uidConfigString;                    // 812
};

// Indices of minimumLengths.
enum { MINLEN_CODE39, MINLEN_CODABAR, MINLEN_CODE128, MINLEN_CODE93, MINLEN_IATA2OF5, MINLEN_MSI };

// Tuning values kept beside the DecodeResult (540-548, 54).
struct TuningValues {
    uint8_t tuning540;
    uint8_t option54;
    int32_t tuning[8]; // 541-548
};

struct DecoderContext;

// Fills every setting with its default (KXD_Create).
void kxd_setDefaults(DecoderContext *ctx);
