// Optical self-tests of production and service: a test mode chosen by text
// (FCTSTM) and three tests. The focus-quality test turns special
// qualification codes, read within the near and far quality limits of each
// field, into configuration commands that set qualification results. The
// cleanliness test looks for dark spots (dirt, scratches) in twenty images
// of one field and passes or fails the field. The illumination test
// reports the mean grey of one image. The firmware control (controls.h)
// installs the hooks below while a test runs and ends it on
// focusTest_done.
#pragma once
#include <cstdint>

struct Decoder_Decodes_;
struct CaptureRequest_;

// wParam of event_focusTest and event_changeMode.
typedef enum FocusTestMode_ : uint32_t {
    focusTest_none = 0,
    focusTest_focusQuality = 1,
    focusTest_focusIllumQuality = 2,
    focusTest_spotQuality = 3,
    focusTest_cleanliness = 4,
    focusTest_cycle = 5,
    focusTest_done = 6,
} FocusTestMode;

typedef enum FocusParam_ {
    focusParam_testMode = 0,          // FCTSTM (text)
    focusParam_enable = 1,            // FCTSEN
    focusParam_focusMinNear1 = 2,     // FCTSMN
    focusParam_focusMaxNear1 = 3,     // FCTSXN
    focusParam_focusMinFar1 = 4,      // FCTSMF
    focusParam_focusMaxFar1 = 5,      // FCTSXF
    focusParam_focusMinNear0 = 6,     // FCTSM2
    focusParam_focusMaxNear0 = 7,     // FCTSX2
    focusParam_focusMinFar0 = 8,      // FCTSM3
    focusParam_focusMaxFar0 = 9,      // FCTSX3
    focusParam_defectRoiOffset = 10,  // FCTSDR
    focusParam_minDefect = 11,        // FCTSMD
    focusParam_brightnessFactor = 12, // FCTSBF
    focusParam_maxMfgTestScore = 13,  // FCTSMS
    focusParam_illumQualityFoi = 14,  // FCTSIF
    focusParam_setSpotDetectQual = 15,
    focusParam_maxBrightness = 16, // FCTSBX
    focusParam_minBrightness = 17, // FCTSBM
    focusParam_testVerbosity = 18, // FCTSTV
} FocusParam;

enum {
    focus_cleanlinessFrames = 20,
    focus_maxSpots = 64,
    focus_maxSpotWidth = 399,
};

// One dark spot of the cleanliness analysis, in pixels of the analysed
// image (its centre, width and height), its area and its mean grey.
typedef struct SpotResult_ {
    int centerX, centerY, width, height, area, gray;
} SpotResult;

typedef struct SpotResults_ {
    int count;
    int totalDefectArea;
    int imageBrightness; // mean grey of the analysed window
    SpotResult spots[focus_maxSpots];
} SpotResults;

uint32_t focus_moduleID();
// Other indexes: ERR_NOTSUPP. Index 0 takes a text ("NO" or none, "FQ",
// "MO", "CT", "EL", "C0", "C1"), compared by its first two characters.
int focus_getParam(int index, uintptr_t *out);
int focus_setParam(int index, uintptr_t value);

// Decode-result hook of the focus-quality test (main task).
void focus_processFinalQualBitCode(Decoder_Decodes_ *decodes);
// Image hook of the cleanliness test: analyses the request's image (the
// field alone), reports, and frees the request.
void focus_cleanlinessTest(CaptureRequest_ *request);
// The illumination test: one image, its mean grey reported to the host (and
// the image sent with `uploadImage`): 0 or ERR_INVAL.
int focus_illumQualityTest(bool uploadImage);
// Spot hook of the spot-quality mode, which this edition does not install:
// frees the request and ends the test.
void focus_detectSpots(CaptureRequest_ *request);
// Ends a running cleanliness test without a result: the decode window and
// the preferred field return to what they were. Nothing without one.
void focus_endTest();

// The cleanliness analysis of one image of `field` (lines of `width`
// pixels), with the module's margins and defect settings: the spots and
// brightness into `out`; answers the brightness percent (1 to 100).
int focus_analyzeCleanliness(const uint8_t *pixels, uint32_t width, uint32_t height, int field,
                             SpotResults *out);

// Test hooks: the last frame's spots; the frames counted so far; the
// module as at power-on.
const SpotResults *focus_testLastSpots();
int focus_testFrameCount();
void focus_testReset();
