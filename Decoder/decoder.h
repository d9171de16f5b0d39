// The firmware's adapter to the decoder library: the one place that talks
// to the library's KXD_ interface. It opens the library, decodes one image
// of the decode task (decoder_vidazeRazu) with its time and result-count
// limits, turns every library result into a Decoder_DecodeBuffer_ entry
// (firmware symbology, AIM identifier, corners, formatted text), chooses
// the library's operation mode for the next capture and runs the on-demand
// image analyses of the AGC. Its settings are decoderParams.h.
#pragma once
#include <cstdint>

#include "Norvane/sceneMgr/sceneMgr.h"
#include "hal/camera.h"

enum {
    decoder_maxResultBufferSize = 7100,
    decoder_maxResultStringLength = 7099,
    symbologyIdentifierPrefixLength = 3,
    decoder_maxDecodes = 20,
    decoder_quickDecodeTimeout = 50,
};

// Firmware symbology numbers (the numbers below 17 and the gaps are unused).
typedef enum Symbol_Symbology_ : int32_t {
    symbol_Interleaved_2_of_5 = 17,
    symbol_Code39 = 18,
    symbol_Code128 = 19,
    symbol_Codabar = 20,
    symbol_Code93 = 21,
    symbol_Unknown = 27,
    symbol_Australia_Post = 29,
    symbol_Aztec = 30,
    symbol_DataMatrix = 31,
    symbol_Straight_2_of_5_2_Bar_Start_Stop = 32,
    symbol_Straight_2_of_5_3_Bar_Start_Stop = 33,
    symbol_Japan_Post = 34,
    symbol_KIX = 35,
    symbol_MSI_Plessey = 36,
    symbol_Maxi = 37,
    symbol_PDF417 = 38,
    symbol_PLANET = 39,
    symbol_POSTNET = 40,
    symbol_qr = 41,
    symbol_Royal_Mail_4_State_Customer = 42,
    symbol_RSS14Expanded = 43,
    symbol_RSS14ExpandedStacked = 44,
    symbol_RSS14Limited = 45,
    symbol_RSS14 = 46,
    symbol_RSS14Stacked = 47,
    symbol_Trelmark = 48,
    symbol_UPC = 49,
    symbol_Codablock = 50,
    symbol_Code11 = 51,
    symbol_Pharmacode = 52,
    symbol_Matrix2Of5 = 53,
    symbol_NEC2Of5 = 54,
    symbol_Telepen = 56,
    symbol_TriopticCode39 = 57,
    symbol_USPC4CB = 58,
    symbol_BC412 = 59,
    symbol_MicroPDF417 = 60,
    symbol_HanXin = 61,
    symbol_CompositeCA = 62,
    symbol_CompositeCB = 63,
    symbol_CompositeCC = 64,
    symbol_Code32 = 65,
    symbol_Plessey = 66,
    symbol_HongKong2Of5 = 67,
    symbol_Korea_Post = 68,
    symbol_UPU_IDTag = 69,
    symbol_MicroQR = 70,
    symbol_Canada_Post = 71,
    symbol_Code49 = 72,
    symbol_GridMatrix = 73,
    symbol_Code16K = 74,
    symbol_TLC39 = 75,
    symbol_DotCode = 76,
} Symbol_Symbology;

// The library's decode status as the firmware reads it (property 420).
enum DecodeStatus_ : int32_t {
    StatusNoBarcodeFound = 0,
    StatusFoundSection1D = 1,
    StatusFoundCellphone = 20,
    StatusFoundMotion = 30,
    StatusDecodedButRejected = 80,
    StatusDecodedButRejectedByCount = 81,
    StatusDecodeSuccess = 100,
    StatusConfigurationCode = 101,
    StatusDecodeSuccessHigh = 199,
};

enum Decoder_Corner_ {
    decoder_lowerLeft = 0,
    decoder_upperLeft = 1,
    decoder_upperRight = 2,
    decoder_lowerRight = 3
};
enum Decoder_DecoderType_ : uint8_t { unknownDecoder = 0, quarlisDecoder = 1 };
enum Decoder_CompositeConstants {
    decoder_notComposite = 0,
    decoder_1dComposite = 1,
    decoder_2dComposite = 2,
    decoder_anyComposite = 3,
};
// Fields of interest of a decode request.
enum Decoder_Field { decoder_foi0 = 0, decoder_foi1 = 1, decoder_foi0AndFoi1 = 2 };
enum FocusDecodeMode_ : uint32_t {
    focusDecode_off = 0,
    focusDecode_on = 1,
    focusDecode_spot = 2,
    focusDecode_cleanliness = 3,
};

// One result.
typedef struct Decoder_DecodeBuffer_ {
    uint8_t decoderType;
    bool valid;
    Point center;
    Point bounds[4];
    uint32_t time_sec;
    uint32_t time_ms;
    uint32_t decodeTime_ms;
    Symbol_Symbology symbology;
    int symbolQuality_percent;
    char aimSymbology;
    uint32_t decoderSymbol;
    int modifier;
    uint8_t composite;
    int saPosition, saTotal, saParity;
    bool isConfig;
    int stringFormat;
    int stringLength;
    char string[decoder_maxResultBufferSize];
    uint32_t rawLength;
    char rawString[decoder_maxResultBufferSize];
    bool isQCC;
    int32_t resultStatus;
} Decoder_DecodeBuffer;

// What the decoder made of one captured image (kept with the image).
typedef struct RegionOfInterest_ {
    int32_t x, y, width, height;
} RegionOfInterest;
typedef struct Decoder_Info_ {
    RegionOfInterest_ roi;
    int decodeStatus;
    uint32_t decodeTime_ms;
    int doCellphoneDetection;
    int detectCellphone;
} Decoder_Info;

// The results of one image.
typedef struct Decoder_Decodes_ {
    Decoder_DecodeBuffer decodeBuffer[decoder_maxDecodes];
    bool isMalloced; // a heap copy: the last consumer frees it
    bool locked;     // set while the notifiers use it
    uint8_t count;   // entries filled
} Decoder_Decodes;

// What the decode task hands to decoder_vidazeRazu.
typedef struct DecodeParams_ {
    const uint8_t *pixels;      // first pixel of the full buffer
    const uint8_t *deciPixels;  // decimated image, may be null
    const uint8_t *convolution; // filtered image, may be null
    int convType;
    int lineDelta; // bytes per line
    int x, y, width, height;
    Decoder_Field field;
    Decoder_Decodes *result;
    uint32_t maxNewDecodes;
    bool *anySymbolWasDecoded;
} DecodeParams;

// Analyses of decoder_analyzeImage (the adapter's own numbering).
enum Decoder_AnalysisType_ {
    analysis_agcBrightnessOnly = 0,
    analysis_agcBrightnessQuality = 1,
    analysis_regionDetectBarcodeEdge1D = 2,
    analysis_regionDetectBarcodeFFT = 3,
    analysis_regionDetectBarcodeEdge1DFFT = 4,
    analysis_regionDetectCellphone = 5,
    analysis_agcCompoundGainInitial = 6,
    analysis_agcCompoundGain = 7,
    analysis_regionDetectSpecular = 8,
    analysis_agcCurveRoi = 9,
};

// Library revision text of this build.
const char *decoder_getRevision();

void decoder_init();
// Creates the library once and registers the three callbacks: the handle
// (the stored one after the first call), or the library's error.
int decoder_open();
// 0, or ERR_NODEV when not open.
int decoder_close(int handle);

Decoder_Decodes *decoder_getResultsBuffer();
bool *decoder_getAnyDecodes();
void decoder_updateTriggerCount(bool reset);
uint32_t decoder_getTriggerCount();
void decoder_updateMirr(uint32_t *mirrorMode);
void decoder_commModeChange(uint32_t commMode);

// Decodes one image; the library's result (0 when nothing was attempted).
int decoder_vidazeRazu(int handle, DecodeParams *params);
int decoder_getDecodeStatus();
uint32_t decoder_getLastDecodeTime();

// The library's operation mode and capture kind for the next image.
int decoder_setNormalMode();
int decoder_setCellphoneMode();
int decoder_setTriggerMode(bool isPickList);
int decoder_setTriggerCellphoneMode(bool isPickList);
int decoder_setQuickDecodeMode(bool firstImage);
int decoder_setDecPlusMotionMode(bool firstImage);
int decoder_setDiffBrightSlice();
int decoder_setDarkFieldSlice();
int decoder_setDirectFieldSlice();
int decoder_setInitialTriggerMode();
int decoder_setInitialDecPlusContMode();
int decoder_setInitialDecPlusMotionMode();
int decoder_setInitialQuickDecodeMode();

// AIM identifiers forced on while the point-of-sale USB class is open.
void decoder_setAimId();
void decoder_unsetAimId();
// The value the settings store keeps for a setting: decoder_getParam's,
// except that while the AIM override is active the three settings it forces
// answer the values the override gives back when it ends.
int decoder_getStoredParam(int index, intptr_t *value);

// One analysis of the window (x, y, width, height) of the image whose
// first pixel is `pixels` and whose lines are `lineWidth` bytes apart;
// the result words go to `result` (room for five). Returns how many words
// were written, -1 when the adapter is not open or the library refused the
// image, -2 for an analysis the library does not serve. An empty window
// (no pixel inside the image) answers 0 without a library call.
int decoder_analyzeImage(const uint8_t *pixels, uint32_t lineWidth, int x, int y, int width,
                         int height, int type, int32_t *result);
int decoder_getCellphoneDetect(const AgcImageField_ *field, const Rectangle_ *window);
bool decoder_detectCellphone(const AgcImageField_ *field);
int decoder_getScalePercent(const AgcImageField_ *field);
int decoder_getBrightnessQuality(const AgcImageField_ *field, AgcResults_ *results);
int decoder_getCombinedQuality(const AgcImageField_ *preferredField);

// Test hook: destroy the library and forget the adapter's state and its
// string copies, as at the start of a process.
void decoder_testReset();
