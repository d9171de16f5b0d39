// The AGC mode framework. Every capture's exposure (µs), gain (%) and light
// (%) follow from one number, the AGC percent (1 to 100), through the three
// curves of the scene's mode; the analysis of each image moves the percent
// by the scale the decoder library measures. A mode is a static record
// with ten operation slots (an empty slot is not offered); the registry
// finds the modes by number and by their two-letter code. Here: the record,
// the registry, the named curve sets and their lookup, the shared analysis,
// sync, snapshot, image-header block, console dump and reset, and the AGC
// log. The modes themselves are in agcModes.h.
#pragma once
#include <cstdint>

#include "Norvane/agc/agcTypes.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "common/illum/illum.h"
#include "hal/camera.h"

struct Decoder_DecodeBuffer_;

// Where a console dump goes: (text, length).
typedef void (*AgcSender)(const char *text, int length);

typedef struct AgcMode_ {
    SceneRequest_ *DUMMY;
    agcMode_t modeId;
    char modeName[50];
    char modeStr[3];
    int lastQuality;
    bool curveChanged;        // the next sync restarts at percent 50
    bool initializationPhase; // the next sync applies nothing
    ILLUM_Channel_ *illumChannel;
    CIM *camera;
    AgcCurve_ curve[maxNumberOfCurves]; // exposure, gain, illumination
    int percent;
    int lastPercent;
    int nextExposure, nextGain, nextIllum;
    int lastBrightness, lastDpmMode;
    int agcScalePercent;

    void (*init)();
    int (*getID)();
    int (*agcAnalyze)(SceneRequest_ *scene, AgcAnalyzeType_ type, int line);
    int (*agcSync)(SceneRequest_ *scene, int end);
    void (*sendInfo)(SceneRequest_ *scene, char **cursor, AGC_Info_ *info);
    void (*dbgSendInfo)(SceneRequest_ *scene, AgcSender sender);
    void (*saveInfo)(SceneRequest_ *scene, AGC_Info_ *info);
    void (*reset)(struct AgcMode_ *mode);
    void (*agcHint)(AGC_Hint_ *hint);
    void (*provideAgcHint)(AGC_Info_ info, AGC_Hint_ *hint);
} AgcMode;

// The AGC log (VZOPLA).
enum AgcLogMode_ : uint32_t {
    agcLogDisabled = 0,
    agcLogLastXML = 1,
    agcLogLastRaw = 2,
    agcLogFullRaw = 3,
};

// The most an image-header block (sendInfo) writes, its terminating NUL
// included: a caller's buffer needs this much room at the cursor.
enum { agcMode_maxInfoBytes = 4096 };

// ---- curves --------------------------------------------------------------------
enum { agcCurveSetCount = 14 };
typedef struct AgcCurveTuple_ {
    AgcCurve_ curve[maxNumberOfCurves];
    const char *name;
} AgcCurveTuple;
// The first set whose name is a prefix of `name` (its exposure curve, the
// gain and light curves follow it); null for none or a null name.
AgcCurve_ *agc_getCurve(const char *name);
// The value of `curve` at `nextBrightness` into *out; a percent above the
// last breakpoint leaves *out unchanged.
void agc_mapCurve(const AgcCurve_ *curve, int nextBrightness, int *out);
// The curve set for the reader's model (normal, fixed and decode-plus
// modes): "kx6630", "kx5180", "KX4270SingleField" or "normal".
const AgcCurve_ *agcMode_curvesForModel();
// True when the reader's model begins with `prefix`.
bool agcMode_modelIs(const char *prefix);

// ---- registry ------------------------------------------------------------------
void agcMode_init();
AgcMode_ *agcMode_getModeById(uint32_t mode);
AgcMode_ *agcMode_getModeByModeStr(const char *modeStr);

// ---- log -----------------------------------------------------------------------
uint32_t agcMode_getLogMode();
void agcMode_setLogMode(uint32_t logMode);
void agcMode_sendLogData(SceneRequest_ *scene, const Decoder_DecodeBuffer_ *decode);

// ---- shared pieces of the modes ------------------------------------------------
// All light off, the old channel released, channel `channel` requested at
// 250000 Hz and 0 %, and stored in *slot.
void agcMode_setChannel(ILLUM_Channel_ **slot, int channel);
// The illumination-source setting of a mode: negative = the default
// channel; 0 to 8 a channel; other values ERR_INVAL.
int agcMode_setIllumSource(AgcMode_ *mode, int32_t channel);
int agcMode_getIllumSource(const AgcMode_ *mode);
// Every mode's preparation at init: the camera, a channel when it has
// none, 250000 Hz and 100 %. `who` names the mode in "NO CAMERA".
void agcMode_prepare(AgcMode_ *mode, const char *who);
// The three curves mapped at the mode's percent into its next values.
void agcMode_mapCurves(AgcMode_ *mode, int percent);
// Copies a curve set into the mode.
void agcMode_setCurves(AgcMode_ *mode, const AgcCurve_ *set);
// The field the fixed, bypass and cell-phone modes use for field of
// interest `foi` (0 or 1 that field, 3 field 1 with its scale percent,
// otherwise the better of the camera's fields), with its quality measured.
AgcImageField_ *agcMode_chooseField(SceneRequest_ *scene, int foi);
// The trace line of one analysis (mode, field, scale, bright level, the
// percent before and after).
void agcMode_traceAnalysis(const AgcMode_ *mode, SceneRequest_ *scene, int before);
// Applies the mode's next values to the scene, the sensor and the light
// and switches the light (end 0 on; end 1 off unless `leaveOn`): 0 or
// ERR_DEVIO with "Set Exposure Failed!", "Set Gain Failed!" or "Set
// Freq. Failed".
int agcMode_apply(AgcMode_ *mode, SceneRequest_ *scene, int end, bool leaveOn);

// The shared operations the modes put in their slots.
int agcMode_analyze(SceneRequest_ *scene, AgcAnalyzeType_ type, int line);
int agcMode_sync(SceneRequest_ *scene, int end);
int agcMode_motionSync(SceneRequest_ *scene, int end);
void agcMode_sendInfo(SceneRequest_ *scene, char **cursor, AGC_Info_ *info);
void agcMode_dbgSendInfo(SceneRequest_ *scene, AgcSender sender);
void agcMode_saveInfo(SceneRequest_ *scene, AGC_Info_ *info);
void agcMode_reset(AgcMode_ *mode);
// The snapshot a mode's info block is written from: `info` unless it is
// missing or all zero, else `fresh` filled by `save` (left zero when no
// `save` is given).
const AGC_Info_ *agcMode_infoOrFresh(SceneRequest_ *scene, const AGC_Info_ *info, AGC_Info_ *fresh,
                                     void (*save)(SceneRequest_ *, AGC_Info_ *));
// One line of a debug dump, printf-like, cut to 95 characters.
void agcMode_dbgLine(AgcSender sender, const char *fmt, ...)
#if defined(__GNUC__)
    __attribute__((format(printf, 2, 3)))
#endif
    ;
// A debug dump's value lines after its heading: (with `percents`) the
// percent and last percent, the next exposure, gain and light, the last
// quality and brightness, the scale percent, (when given) the multiplier
// factor, the scene's light, exposure and gain, and (with `curves`) each
// curve's break points.
void agcMode_dbgValues(AgcSender sender, const AgcMode_ *m, const SceneRequest_ *scene,
                       bool percents, const int *multiplierFactor, bool curves);
// The header block's lines after the mode line, for the modes that vary
// it: the settings block, then (unless `bypass`) the percent block, the
// exposure, gain and light blocks, the quality (with `extraQuality` after
// it when given) and (unless `bypass`) the curves, closed with `curveClose`
// ("# \t\t</curve%d>\r\n" or the cell-phone mode's one tab).
void agcMode_writeInfoBody(SceneRequest_ *scene, char **cursor, const AGC_Info_ *info, bool bypass,
                           const char *extraQuality, const char *curveClose);

// The best-field choice of the standard analysis: each call analyses one
// field (scale percent and image quality) and keeps the best; a null field
// forgets the choice. Returns the best field so far.
AgcImageField_ *agcMode_analyzeFieldValues(AgcImageField_ *field);
// The feedback step: the preferred field's scale percent moves the
// percent (clamped to 1..100).
void agcMode_calculatePercentage(AgcMode_ *mode, const AgcImageField_ *field);

// The getters of the modes this reader lacks (direct-part marking, detect)
// answer none; they live with the OS layer (common/os/osCommon.h).

// Test hook: the registry, the log and every mode record as at power-on.
void agcMode_testReset();
