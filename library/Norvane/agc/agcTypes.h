// The records the automatic gain control shares with the scenes, the
// capture module, the image encoders and the decoder adapter: the mode
// numbers, the curves that map the AGC percent to exposure, gain and light,
// what the analyses found in one field, and the AGC snapshot kept with
// every captured image.
#pragma once
#include <cstdint>

// The AGC modes by number (the registry's index). 12 and 13 only ask the
// scene manager to choose: the configured mode or the caller's default.
typedef enum agcMode_t_ : uint8_t {
    agcMode_normal = 0,
    agcMode_config = 1,
    agcMode_cellphone = 2,
    agcMode_bypass = 3,
    agcMode_fixed = 4,
    agcMode_dpmDiffBright = 5,
    agcMode_dpmDarkField = 6,
    agcMode_dpmDirectField = 7,
    agcMode_motion = 8,
    agcMode_detect = 9,
    agcMode_decPlus = 10,
    agcModeCount = 11,
    agcMode_useSetting = 12,
    agcMode_default = 13,
} agcMode_t;

typedef enum AgcAnalyzeType_ : uint8_t {
    agcAnalyzeNone = 0,
    agcAnalyzeScale = 1,
    agcAnalyzeQuality = 2,
    agcAnalyzeBoth = 3,
} AgcAnalyzeType;

enum { maxValuesPerCurve = 6, maxNumberOfCurves = 3 };

// One curve: values (µs, gain % or light %) at AGC percents (ascending).
typedef struct AgcCurve_ {
    int values[maxValuesPerCurve];
    int breakPoints[maxValuesPerCurve];
} AgcCurve;

// What the analyses of one field found.
typedef struct AgcResults_ {
    int edge, glareFactor, quality, percent, scalePercent, mid_percent;
    int imageBrightness, lightPercent, edgeCountV, edgeCountH;
    uint16_t exposure_us;
    uint8_t gain_percent, illum_percent;
} AgcResults;

// The AGC state an image was taken with and what follows it.
typedef struct AGC_Info_ {
    int percent, nextPercent, lastPercent;
    int exposure, nextExposure;
    int gain, nextGain;
    int illum, nextIllum;
    int lastQuality, lastBrightness, agcScalePercent;
    int desiredLightValue, resultLightValue;
    int agcRoiLeft, agcRoiTop, agcRoiWidth, agcRoiHeight;
    AgcCurve_ curve[maxNumberOfCurves];
} AGC_Info;

// A hint for the next exposure; no mode offers one in this product.
typedef struct AGC_Hint_ {
    bool enabled;
    int nextExposure;
    int nextGain;
} AGC_Hint;

// The settings of the AGC module and of every mode, numbered in one
// enumeration so that an index names one setting whichever module serves
// it. Indexes without a name here belong to modes this reader lacks.
typedef enum AgcParam_ {
    agcParam_setCurves = 0,
    agcParam_minTimeLimit = 1,
    agcParam_timeoutMultiplier = 2,
    agcParam_highQuality = 3,
    agcParam_midQuality = 4,
    agcParam_lowQuality = 5,
    agcParam_highQualityPercent = 6,
    agcParam_midQualityPercent = 7,
    agcParam_lowQualityPercent = 8,
    agcParam_qualLowThresh_percent = 9,
    agcParam_qualLowFactor_percent = 10,
    agcParam_qualHighThresh_percent = 11,
    agcParam_qualHighFactor_percent = 12,
    agcParam_contrastWindowWidth = 13,
    agcParam_contrastWindowHeight = 14,
    agcParam_contrastWindowXOffset = 15,
    agcParam_contrastWindowYOffset = 16,
    agcParam_enableWindowShifting = 17,
    agcParam_enableWindowEdgeDrawing = 18,
    agcParam_contrastThresholdFactor_fp16_16 = 19,
    agcParam_desiredPercent = 21,
    agcParam_edgeDetectLines = 23,
    agcParam_maxEdges = 24,
    agcParam_focusDelta_pixels = 25,
    agcParam_peakSlopeMinCount = 26,
    agcParam_peakNoiseMaxCount = 27,
    agcParam_peakSmoothingWindowWidth = 28,
    agcParam_extremeSaturationThresh_percent = 29,
    agcParam_saturationThresh_percent = 30,
    agcParam_peakHeightLimit_ppm = 31,
    agcParam_usePeaks = 32,
    agcParam_unsaturate_percent = 35,
    agcParam_unsaturateScale_percent = 36,
    agcModeBypassParam_bypassIllumination = 37,
    agcModeBypassParam_bypassExposure = 38,
    agcModeBypassParam_bypassGain = 39,
    agcModeBypassParam_illumSource = 40,
    agcModeFixedParam_fixedPercent = 41,
    agcModeFixedParam_illumSource = 42,
    agcModeCellPhoneParam_multiplierFactor = 43,
    agcModeCellPhoneParam_illumSource = 44,
    agcModeDecPlusParam_illumSource = 45,
    agcModeMotionParam_illumSource = 51,
    agcModeNormalParam_illumSource = 52,
    agcParam_useIRForMotion = 53,
    agcParam_quickDecIllumOffDelay = 54,
    agcParam_dimRedDetectionBrightness_percent = 55,
    agcMode_configParam_exposureP1 = 56,
    agcMode_configParam_gainP1 = 62,
    agcMode_configParam_illuminationP1 = 68,
    agcMode_configParam_illumSource = 74,
    agcParam_numParams = 132,
} AgcParam;
