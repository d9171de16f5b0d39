/*
 * Steers exposure, gain and illumination from one brightness percent per mode. agcMode_init enters
 * the modes in a table, and the lookups find nothing before that. After a capture, agcMode_analyze
 * measures the fields, scales the mode's percent and maps it through three curves to the next
 * values; a later sync sends those to the camera and the light. The choice of the best field lives
 * in a variable kept between calls, which has to be cleared before a new set of fields is
 * compared. The remaining code reports the same values as log lines, a tagged text block and a
 * console dump.
 */
#include "Norvane/agc/agcMode.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "Norvane/agc/agc.h"
#include "Norvane/agc/agcModes.h"
#include "Norvane/capture/capture.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/log/log.h"
#include "Norvane/motion/motion.h"
#include "common/os/osCommon.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/agc/agcMode";

constexpr int32_t kIllumFrequency_Hz = 250000;

// The curves below share these breakpoints, so any percent from 0 to 100 falls inside one of their
// segments.
#define BP                                                                                         \
    { 0, 20, 40, 60, 80, 100 }
// A flat curve: the value stays the same whatever the percent.
#define SIX(v)                                                                                     \
    { v, v, v, v, v, v }

// The named curve sets: exposure (µs), gain (%), illumination (%).
AgcCurveTuple_ curves[agcCurveSetCount] = {
    {{{{0, 0, 0, 0, 0, 0}, BP}, {SIX(40), BP}, {SIX(0), BP}}, "ir"},
    {{{{1000, 7000, 12000, 17000, 21000, 25000}, BP}, {SIX(45), BP}, {SIX(0), BP}}, "cellKX5180F8"},
    {{{{500, 3000, 5500, 8000, 10500, 13000}, BP}, {SIX(45), BP}, {SIX(0), BP}}, "cellKX5180"},
    {{{{1000, 7000, 12000, 17000, 21000, 25000}, BP}, {SIX(45), BP}, {SIX(0), BP}}, "cell"},
    {{{{25, 250, 500, 750, 1000, 1250}, BP}, {SIX(40), BP}, {{5, 17, 34, 51, 68, 85}, BP}},
     "detect"},
    {{{{50, 500, 1000, 1500, 2000, 2500}, BP}, {SIX(40), BP}, {{5, 17, 34, 51, 68, 85}, BP}},
     "detectF8"},
    {{{{200, 800, 1800, 3000, 5200, 8200}, BP},
      {{1, 22, 28, 35, 35, 35}, BP},
      {{0, 16, 32, 48, 64, 80}, BP}},
     "kx6630"},
    {{{{100, 1000, 2000, 3000, 4000, 5000}, BP},
      {{15, 35, 35, 35, 35, 35}, BP},
      {{1, 15, 30, 45, 60, 75}, BP}},
     "kx5180"},
    {{{{100, 1500, 3000, 4500, 6000, 7500}, BP},
      {{15, 35, 35, 35, 35, 35}, BP},
      {{1, 15, 30, 45, 60, 75}, BP}},
     "KX5180F8"},
    {{{{50, 800, 1800, 3000, 5500, 8600}, BP},
      {{2, 24, 30, 30, 30, 30}, BP},
      {{0, 18, 36, 54, 72, 90}, BP}},
     "KX4270SingleField"},
    {{{{50, 800, 1800, 3000, 5500, 8600}, BP},
      {{1, 15, 28, 35, 35, 35}, BP},
      {{0, 18, 36, 54, 72, 90}, BP}},
     "normal"},
    {{{{100, 2880, 5660, 8440, 11220, 14000}, BP}, {{15, 18, 21, 24, 27, 30}, BP}, {SIX(100), BP}},
     "brightField"},
    {{{{100, 2880, 5660, 8440, 11220, 14000}, BP}, {{15, 18, 21, 24, 27, 30}, BP}, {SIX(100), BP}},
     "darkField"},
    {{{{100, 2880, 5660, 8440, 11220, 14000}, BP}, {{15, 18, 21, 24, 27, 30}, BP}, {SIX(100), BP}},
     "directField"},
};

#undef BP
#undef SIX

// Indexed by modeId. An entry is null until agcMode_init registers a mode for it, so users of the
// table test for null.
AgcMode_ *agcModes[agcModeCount];

// The AGC log.
uint32_t agcLogMode = agcLogDisabled;
// One analysis counter per mode. The image and decode counters number the lines of the full raw
// log, and imageCount at 0 also makes the next line carry a header.
int analysisCount[agcModeCount];
int imageCount = 0;
int decodeCount = 0;

// The standard analysis's choice of the best field (kept between calls).
struct BestField {
    // Null means that no field has been taken since the last clearing.
    AgcImageField_ *field;
    int quality;
    bool inWindow;
};
BestField best{};

// Only reports; a caller that cannot go on must return by itself.
void check(bool ok, const char *expr, int line) {
    if (!ok)
        log_assertionFailure(expr, kFile, line, false);
}

int32_t clampTo(int64_t v, int64_t lo, int64_t hi) {
    return int32_t(v < lo ? lo : (v > hi ? hi : v));
}

// A text of the reader information (index), or `fallback` while none is kept.
const char *readerInfoText(int index, const char *fallback) {
    uintptr_t v = 0;
    // The value is the address of a text held in an integer, so a failed read, zero and the
    // no-value mark are ruled out before it is used as a pointer.
    if (owner_readerInfo.getParam(index, &v) != 0 || v == 0 || v == configMgr_noValue)
        return fallback;
    const char *text = reinterpret_cast<const char *>(v);
    return *text ? text : fallback;
}

// Compares addresses, so a field outside this scene's two gives -1, as a null does.
int fieldIndex(const SceneRequest_ *scene, const AgcImageField_ *field) {
    if (!scene || !field)
        return -1;
    for (int f = 0; f < 2; ++f)
        if (field == &scene->fields[f])
            return f;
    return -1;
}

int decoderValue(int index) {
    // The result code is not looked at; a parameter the decoder does not write reads as 0.
    intptr_t v = 0;
    decoderVZ_getParam(index, &v);
    return int(v);
}

// Text written at a cursor, never more than agcMode_maxInfoBytes in all.
struct InfoWriter {
    char *start;
    char *at;
    void line(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        size_t room = agcMode_maxInfoBytes - size_t(at - start);
        if (room <= 1)
            return;
        va_list ap;
        va_start(ap, fmt);
        int n = std::vsnprintf(at, room, fmt, ap);
        va_end(ap);
        // vsnprintf returns the length the whole text would have had. With 10 bytes of room and a
        // text of 25 the cursor moves by 9 and rests on the terminating zero; the room is then 1
        // and later lines are dropped whole.
        if (n > 0)
            at += size_t(n) < room ? size_t(n) : room - 1;
    }
};

void writeLog(bool raw, const char *text) {
    if (raw)
        log_writeMessageRaw(text);
    else
        log_writeMessage(text);
}
void writeLogVal(bool raw, const char *text, int value) {
    if (raw)
        log_writeMessageValRaw(text, value);
    else
        log_writeMessageVal(text, value);
}

// The getID hook goes before the stored modeId. An id outside the table gives -1, and the callers
// then print a count of 0 instead of indexing analysisCount.
int modeCounterIndex(const AgcMode_ *mode) {
    int id = mode->getID ? mode->getID() : int(mode->modeId);
    return id >= 0 && id < agcModeCount ? id : -1;
}

} // namespace

// ---- curves -----------------------------------------------------------------------

AgcCurve_ *agc_getCurve(const char *name) {
    if (!name) {
        utility_printStr("Invalid name when getting AGC curve");
        return nullptr;
    }
    // The comparison runs over the length of the table's name, so further characters in the
    // requested name are ignored, and the first match in table order is returned. The pointer
    // leads into the shared table: a write through it would change the set for later users.
    for (AgcCurveTuple_ &t : curves)
        if (std::strncmp(t.name, name, std::strlen(t.name)) == 0)
            return &t.curve[0];
    return nullptr;
}

// Interpolates linearly in the first segment whose right end reaches the brightness. The "normal"
// exposure curve at 50 lies between 1800 at 40 and 3000 at 60, giving 1800 + 10 * 1200 / 20 =
// 2400. A brightness above the last breakpoint is reported and leaves *out unchanged, so the
// previous value stays in force.
void agc_mapCurve(const AgcCurve_ *curve, int nextBrightness, int *out) {
    if (!curve || !out) {
        check(false, "curve", __LINE__);
        return;
    }
    check(nextBrightness <= curve->breakPoints[maxValuesPerCurve - 1],
          "nextBrightness <= curve->breakPoints[maxValuesPerCurve - 1]", __LINE__);
    const int *v = curve->values, *bp = curve->breakPoints;
    for (int i = 0; i < maxValuesPerCurve - 1; ++i) {
        if (bp[i + 1] >= nextBrightness) {
            int64_t span = int64_t(bp[i + 1]) - bp[i];
            // Two equal breakpoints would otherwise divide by zero.
            if (span == 0)
                span = 1;
            // Computed in 64 bits so that the product of two large differences does not overflow
            // before the division.
            int64_t value =
                v[i] + (int64_t(nextBrightness) - bp[i]) * (int64_t(v[i + 1]) - v[i]) / span;
            *out = clampTo(value, INT32_MIN, INT32_MAX);
            return;
        }
    }
}

// Tests a prefix, so variants of a model match too. While no model is kept, the fallback matches
// "KX4270".
bool agcMode_modelIs(const char *prefix) {
    const char *model = readerInfoText(13, "KX4270DPM");
    return std::strncmp(model, prefix, std::strlen(prefix)) == 0;
}

// A KX4270 gets its own set only when the camera delivers a single field; otherwise it shares
// "normal" with the models not named here.
const AgcCurve_ *agcMode_curvesForModel() {
    const char *set = "normal";
    if (agcMode_modelIs("KX6630") || agcMode_modelIs("KX310"))
        set = "kx6630";
    else if (agcMode_modelIs("KX5180"))
        set = "kx5180";
    else if (agcMode_modelIs("KX4270") && camera_getNumFields() == 1)
        set = "KX4270SingleField";
    return agc_getCurve(set);
}

// ---- registry -----------------------------------------------------------------------

void agcMode_init() {
    // The mode's own modeId decides its place, not the order of this list; if two modes had the
    // same id, the later one would stay.
    AgcMode_ *(*const getters[])() = {
        agcMode_getNormalMode,         agcMode_getConfigMode,        agcMode_getBypassMode,
        agcMode_getFixedMode,          agcMode_getDpmDiffBrightMode, agcMode_getDpmDarkFieldMode,
        agcMode_getDpmDirectFieldMode, agcMode_getMotionMode,        agcMode_getDetectMode,
        agcMode_getDecPlusMode,        agcMode_getCellphoneMode,
    };
    for (auto get : getters) {
        AgcMode_ *m = get();
        if (m && m->modeId < agcModeCount)
            agcModes[m->modeId] = m;
    }
}

AgcMode_ *agcMode_getModeById(uint32_t mode) {
    return mode < agcModeCount ? agcModes[mode] : nullptr;
}

AgcMode_ *agcMode_getModeByModeStr(const char *modeStr) {
    // Only strings of exactly two characters are looked up, and the match is exact, including
    // case.
    if (!modeStr || std::strlen(modeStr) != 2)
        return nullptr;
    for (AgcMode_ *m : agcModes)
        if (m && std::strcmp(m->modeStr, modeStr) == 0)
            return m;
    return nullptr;
}

// ---- log ------------------------------------------------------------------------------

uint32_t agcMode_getLogMode() {
    return agcLogMode;
}

void agcMode_setLogMode(uint32_t logMode) {
    agcLogMode = logMode;
}

void agcMode_sendLogData(SceneRequest_ *scene, const Decoder_DecodeBuffer_ *decode) {
    // Scene and decode may each be null, and that half is then left out. In the full raw mode a
    // missing half also restarts its counter: a call with only a decode sets imageCount to 0, so
    // the next analysis opens with a fresh header, and an analysis without a decode restarts the
    // decode numbers.
    if (agcLogMode == agcLogDisabled)
        return;
    char result[44] = "";
    if (decode) {
        // The search is bounded because the decoded string may fill its array without a
        // terminating zero.
        const void *end = std::memchr(decode->string, 0, sizeof decode->string);
        size_t len =
            end ? size_t(static_cast<const char *>(end) - decode->string) : sizeof decode->string;
        // result holds 43 characters and a zero. A longer string keeps its first 40 and ends in
        // three dots.
        size_t keep = len < sizeof result - 1 ? len : sizeof result - 1;
        std::memcpy(result, decode->string, keep);
        result[keep] = 0;
        if (len > sizeof result - 1)
            std::memcpy(result + keep - 3, "...", 3);
    }
    AgcMode_ *mode = scene ? scene->agcMode : nullptr;
    // Without a preferred field the multiplier and quality are logged as 0.
    const AgcResults_ *pref =
        scene && scene->preferredField ? &scene->preferredField->agcResults : nullptr;
    char text[160];
    if (agcLogMode == agcLogLastXML || agcLogMode == agcLogLastRaw) {
        bool raw = agcLogMode == agcLogLastRaw;
        if (scene && mode) {
            int c = modeCounterIndex(mode);
            int count = c >= 0 ? ++analysisCount[c] : 0;
            std::snprintf(text, sizeof text,
                          raw ? "\r\nAGC %s Analysis #%d" : "AGC %s Analysis #%d", mode->modeName,
                          count);
            writeLog(raw, text);
            writeLogVal(raw, "Multiplier: ", pref ? pref->scalePercent : 0);
            writeLogVal(raw, "Quality: ", pref ? pref->quality : 0);
            writeLogVal(raw, "Index: ", mode->percent);
            writeLogVal(raw, "Exposure: ", scene->exposure);
            writeLogVal(raw, "Illumination: ", scene->illum);
            writeLogVal(raw, "Gain: ", scene->gain);
        }
        if (decode) {
            writeLogVal(raw, "Decode Duration: ", int(decode->decodeTime_ms));
            std::snprintf(text, sizeof text, "Decode Result: %s", result);
            writeLog(raw, text);
        }
        return;
    }
    if (agcLogMode != agcLogFullRaw)
        return;
    if (scene && mode) {
        char header[80] = "";
        // Only the first image of a series gets the heading and raises the mode's analysis
        // counter; the following images just get the next number.
        if (imageCount == 0) {
            int c = modeCounterIndex(mode);
            int count = c >= 0 ? ++analysisCount[c] : 0;
            std::snprintf(header, sizeof header, "\r\nAGC %s Analysis #%d\r\n", mode->modeName,
                          count);
        }
        ++imageCount;
        std::snprintf(text, sizeof text,
                      "%s%s%2d | %s%3d%s | %s%3d%s | %s%3d%s | %s%5d%s | %s%3d%s | %s%3d%s", header,
                      "Image# ", imageCount, "Multiplier: ", pref ? pref->scalePercent : 0, "%",
                      "Quality: ", pref ? pref->quality : 0, "%", "Index: ", mode->percent, "%",
                      "Exposure: ", scene->exposure, "us", "Illumination: ", scene->illum, "%",
                      "Gain: ", scene->gain, "%");
        log_writeMessageRaw(text);
    } else {
        imageCount = 0;
    }
    if (decode) {
        ++decodeCount;
        std::snprintf(text, sizeof text, "%s%d | %s%3d%s | %s%s", "Decode# ", decodeCount,
                      "Duration: ", int(decode->decodeTime_ms), "ms", "Result: ", result);
        log_writeMessageRaw(text);
    } else {
        decodeCount = 0;
    }
}

// ---- shared pieces ------------------------------------------------------------------------

void agcMode_setChannel(ILLUM_Channel_ **slot, int channel) {
    if (!slot)
        return;
    // The light goes off and the old channel is released before the new one is requested, so the
    // slot holds one channel at a time. The new channel starts at 0 percent and stays dark until
    // agcMode_prepare or agcMode_apply gives it a brightness.
    illum_off();
    if (*slot)
        illum_releaseChannel(*slot);
    ILLUM_Channel_ *c = illum_requestChannel(channel);
    illum_setChannelFrequency_Hz(c, kIllumFrequency_Hz);
    illum_setChannelBrightness_percent(c, 0);
    *slot = c;
}

// A negative number selects the default channel; numbers from illum_channels on are refused before
// the current channel is touched.
int agcMode_setIllumSource(AgcMode_ *mode, int32_t channel) {
    if (channel >= illum_channels)
        return ERR_INVAL;
    agcMode_setChannel(&mode->illumChannel, channel < 0 ? illum_getDefaultChannel() : channel);
    return 0;
}

int agcMode_getIllumSource(const AgcMode_ *mode) {
    return illum_getChannelNumFromIllum(mode->illumChannel);
}

// Readies a mode for use. A missing camera is only reported here; the sync later refuses to run
// with ERR_NODEV. A channel already chosen through agcMode_setIllumSource is kept, and the default
// is requested only for an empty slot.
void agcMode_prepare(AgcMode_ *mode, const char *who) {
    mode->camera = capture_getCamera();
    if (!mode->camera) {
        char text[48];
        std::snprintf(text, sizeof text, "%s%sNO CAMERA", who ? who : "", who ? " - " : "");
        utility_printStr(text);
    }
    if (!mode->illumChannel)
        mode->illumChannel = illum_requestChannel(illum_getDefaultChannel());
    illum_setChannelFrequency_Hz(mode->illumChannel, kIllumFrequency_Hz);
    illum_setChannelBrightness_percent(mode->illumChannel, 100);
}

// The order of the curves is fixed: 0 is exposure, 1 gain, 2 illumination. The results wait in the
// mode until agcMode_apply sends them out.
void agcMode_mapCurves(AgcMode_ *mode, int percent) {
    agc_mapCurve(&mode->curve[0], percent, &mode->nextExposure);
    agc_mapCurve(&mode->curve[1], percent, &mode->nextGain);
    agc_mapCurve(&mode->curve[2], percent, &mode->nextIllum);
}

// Copies the three curves, so a mode can change its own without touching the shared table. set has
// to point to the first curve of a set; null, as agc_getCurve gives for an unknown name, keeps the
// present curves.
void agcMode_setCurves(AgcMode_ *mode, const AgcCurve_ *set) {
    if (set)
        std::memcpy(mode->curve, set, sizeof mode->curve);
}

// Picks the field by quality alone and stores the measurements in the field. Values 0 and 1 name
// the field directly; 3 takes the second field and measures only its scale, with -1 marking the
// quality as not measured. Any other value compares the fields, and on a tie the later one wins:
// qualities 30 and 30 give field 1.
AgcImageField_ *agcMode_chooseField(SceneRequest_ *scene, int foi) {
    if (foi == 0 || foi == 1) {
        AgcImageField_ *f = &scene->fields[foi];
        f->agcResults.quality = agc_analyze(f, agcAnalysis_quality);
        return f;
    }
    if (foi == 3) {
        AgcImageField_ *f = &scene->fields[1];
        f->agcResults.scalePercent = agc_analyze(f, agcAnalysis_scale);
        f->agcResults.quality = -1;
        return f;
    }
    int fields = camera_getNumFields();
    // Field handling here covers two fields, so a larger number from the camera is cut down.
    fields = fields > 2 ? 2 : fields;
    AgcImageField_ *pref = &scene->fields[0];
    pref->agcResults.quality = agc_analyze(pref, agcAnalysis_quality);
    for (int i = 1; i < fields; ++i) {
        AgcImageField_ *f = &scene->fields[i];
        f->agcResults.quality = agc_analyze(f, agcAnalysis_quality);
        if (f->agcResults.quality >= pref->agcResults.quality)
            pref = f;
    }
    return pref;
}

// Writes one trace line with the percent before and after the analysis. Without a preferred field
// it shows index -1 and scale 0.
void agcMode_traceAnalysis(const AgcMode_ *mode, SceneRequest_ *scene, int before) {
    char text[128];
    const AgcImageField_ *f = scene->preferredField;
    int index = fieldIndex(scene, f);
    std::snprintf(text, sizeof text, "agc %s field %d: scale %d, bright %d, %d -> %d",
                  mode->modeName, index, f ? f->agcResults.scalePercent : 0,
                  decoderValue(decoderParam_agcLightValue), before, mode->percent);
    hw_traceLine(text);
}

int agcMode_apply(AgcMode_ *mode, SceneRequest_ *scene, int end, bool leaveOn) {
    // The scene records the values before the devices are set, so after a failure it holds what
    // was requested, not what took effect.
    scene->illum = mode->nextIllum;
    scene->exposure = mode->nextExposure;
    scene->gain = mode->nextGain;
    // The first failing step ends the call, and the steps after it are not tried; the light is
    // then not switched by this call.
    if (camera_setExposureTime_us(mode->camera, mode->nextExposure) != 0) {
        utility_printStr("Set Exposure Failed!");
        return ERR_DEVIO;
    }
    if (camera_setGainPercent(mode->camera, mode->nextGain) != 0) {
        utility_printStr("Set Gain Failed!");
        return ERR_DEVIO;
    }
    if (illum_setChannelBrightness_percent(mode->illumChannel, uint32_t(mode->nextIllum)) != 0) {
        utility_printStr("Set Freq. Failed");
        return ERR_DEVIO;
    }
    // Reached only when exposure, gain and brightness have all been accepted.
    agcModeNormal_noteApplied(mode);
    // An end of 0 switches the light on with the new values. Any other end switches it off, unless
    // the caller asks for it to stay on.
    if (end == 0) {
        char text[96];
        std::snprintf(text, sizeof text, "agc %s %d %%: %d us, gain %d %%, light %d %%",
                      mode->modeName, mode->percent, mode->nextExposure, mode->nextGain,
                      mode->nextIllum);
        hw_traceLine(text);
        illum_enableChannel(mode->illumChannel);
    } else if (!leaveOn) {
        illum_disableChannel(mode->illumChannel);
    }
    return 0;
}

// ---- the standard analysis ---------------------------------------------------------------

AgcImageField_ *agcMode_analyzeFieldValues(AgcImageField_ *field) {
    // A null field clears the remembered choice. Do this before comparing the fields of a new
    // image, or a field from an earlier one can stay the best.
    if (!field) {
        best = BestField{};
        return nullptr;
    }
    AgcResults_ &r = field->agcResults;
    r.scalePercent = agc_analyze(field, agcAnalysis_scale);
    r.quality = agc_analyze(field, agcAnalysis_quality);
    // A later field must be strictly better to replace the best, so a tie keeps the earlier one.
    // If the best so far has size 0, the next field replaces it even with a lower quality.
    if (!best.field || r.quality > best.quality || !best.inWindow) {
        best.field = field;
        best.quality = r.quality;
        best.inWindow = field->size != 0;
    }
    return best.field;
}

// Multiplies the current percent by the measured scale, where 100 means no change, and keeps the
// old percent in lastPercent. The field must not be null.
void agcMode_calculatePercentage(AgcMode_ *mode, const AgcImageField_ *field) {
    int s = field->agcResults.scalePercent;
    mode->agcScalePercent = s;
    mode->lastPercent = mode->percent;
    // Fractions are cut off: 40 at scale 150 gives 60, while 33 at 150 is 49.5 and gives 49. The
    // lower limit of 1 matters because a percent of 0 would stay 0 under any scale.
    int64_t p = ((int64_t(mode->percent) * s * 10 + 50) / 100) / 10;
    mode->percent = clampTo(p, 1, 100);
}

int agcMode_analyze(SceneRequest_ *scene, AgcAnalyzeType_ type, int line) {
    (void)type;
    (void)line;
    if (!scene) {
        check(false, "this", __LINE__);
        return 0;
    }
    AgcMode_ *mode = scene->agcMode;
    if (!mode) {
        check(false, "this->agcMode", __LINE__);
        return 0;
    }
    int before = mode->percent;
    // With skipAnalysis set, the percent and the preferred field stay as they were; the steps
    // after this block still run.
    if (!scene->skipAnalysis) {
        // Capture mode 1 goes by the picture's field choice, any other by the decoder's. Values
        // other than 0, 1 and 2 measure nothing, and a preferred field set earlier is then used
        // with the results it already holds.
        int foi = scene->agcCaptureMode == 1 ? scene->pictureFoi : scene->decodeFoi;
        if (foi == 0 || foi == 1) {
            scene->preferredField = &scene->fields[foi];
            agcMode_analyzeFieldValues(scene->preferredField);
        } else if (foi == 2) {
            // Clears the choice left from the previous image before the fields are compared.
            agcMode_analyzeFieldValues(nullptr);
            int fields = camera_getNumFields();
            fields = fields > 2 ? 2 : fields;
            for (int f = 0; f < fields; ++f)
                scene->preferredField = agcMode_analyzeFieldValues(&scene->fields[f]);
        }
        if (scene->preferredField)
            agcMode_calculatePercentage(mode, scene->preferredField);
    }
    // An unchanged percent keeps the next values as they are, so code that changes the curves has
    // to map them itself, as commonSync does after curveChanged.
    if (mode->percent != mode->lastPercent)
        agcMode_mapCurves(mode, mode->percent);
    mode->lastQuality = scene->preferredField ? scene->preferredField->agcResults.quality : 0;
    agcMode_sendLogData(scene, nullptr);
    agcMode_traceAnalysis(mode, scene, before);
    return 0;
}

// ---- syncs ------------------------------------------------------------------------------

namespace {
// Shared by both syncs, which differ only in where leaveOn comes from. It checks scene, mode and
// camera in turn, so a failed check leaves the camera and light alone.
int commonSync(SceneRequest_ *scene, int end, bool leaveOn) {
    if (!scene) {
        check(false, "sceneReq", __LINE__);
        return ERR_INVAL;
    }
    AgcMode_ *mode = scene->agcMode;
    if (!mode) {
        check(false, "sceneReq->agcMode", __LINE__);
        return ERR_INVAL;
    }
    if (!mode->camera) {
        check(false, "sceneReq->agcMode->camera", __LINE__);
        return ERR_NODEV;
    }
    // The first sync after the flag was set applies nothing and also drops a pending curve change;
    // the next one sends the values.
    if (mode->initializationPhase) {
        mode->initializationPhase = false;
        mode->curveChanged = false;
        return 0;
    }
    // With new curves the old percent has no meaning, so control starts again from the middle. The
    // mapping is done here because the apply below uses the next values at once.
    if (mode->curveChanged) {
        mode->curveChanged = false;
        mode->lastPercent = 0;
        mode->percent = 50;
        agcMode_mapCurves(mode, 50);
    }
    return agcMode_apply(mode, scene, end, leaveOn);
}
} // namespace

int agcMode_sync(SceneRequest_ *scene, int end) {
    return commonSync(scene, end, illum_getLeaveIllumOn());
}

int agcMode_motionSync(SceneRequest_ *scene, int end) {
    return commonSync(scene, end, motion_getLeaveIllumOn());
}

// ---- snapshot, header block, console dump, reset ---------------------------------------------

void agcMode_saveInfo(SceneRequest_ *scene, AGC_Info_ *info) {
    if (!scene || !scene->agcMode || !info) {
        check(false, "this->agcMode", __LINE__);
        return;
    }
    const AgcMode_ *m = scene->agcMode;
    // The analysis has already moved on when this is saved: lastPercent belongs to the image just
    // measured, and percent to the next one. The scene likewise holds the applied values and the
    // mode the coming ones.
    info->percent = m->lastPercent;
    info->nextPercent = m->percent;
    info->exposure = scene->exposure;
    info->gain = scene->gain;
    info->illum = scene->illum;
    info->nextExposure = m->nextExposure;
    info->nextGain = m->nextGain;
    info->nextIllum = m->nextIllum;
    info->lastQuality = m->lastQuality;
    info->lastBrightness = m->lastBrightness;
    info->agcScalePercent = m->agcScalePercent;
    // Read from the decoder at the moment of saving, so save before another analysis changes them.
    info->desiredLightValue = decoderValue(decoderParam_agcDesiredLight);
    info->resultLightValue = decoderValue(decoderParam_agcLightValue);
    info->agcRoiLeft = decoderValue(decoderParam_agcRoiLeft);
    info->agcRoiTop = decoderValue(decoderParam_agcRoiTop);
    info->agcRoiWidth = decoderValue(decoderParam_agcRoiWidth);
    info->agcRoiHeight = decoderValue(decoderParam_agcRoiHeight);
    std::memcpy(info->curve, m->curve, sizeof info->curve);
}

namespace {
// A record whose bytes are all zero counts as never filled.
bool allZero(const AGC_Info_ *info) {
    const unsigned char *p = reinterpret_cast<const unsigned char *>(info);
    for (size_t i = 0; i < sizeof *info; ++i)
        if (p[i])
            return false;
    return true;
}
} // namespace

// Writes the settings block at *cursor and moves the cursor past it. The size limit counts from
// the cursor's position on entry, so the buffer needs agcMode_maxInfoBytes left from there. With
// bypass the percent and curve parts are left out. curveClose is itself a format string and must
// take one int, the curve's number.
void agcMode_writeInfoBody(SceneRequest_ *scene, char **cursor, const AGC_Info_ *info, bool bypass,
                           const char *extraQuality, const char *curveClose) {
    InfoWriter w{*cursor, *cursor};
    const AgcMode_ *m = scene->agcMode;
    w.line("# \t<agcSettings>\r\n");
    w.line("# \t\t<agcDesiredValue>%d</agcDesiredValue>\r\n", info->desiredLightValue);
    w.line("# \t\t<agcRoiLeft>%d</agcRoiLeft>\r\n", info->agcRoiLeft);
    w.line("# \t\t<agcRoiTop>%d</agcRoiTop>\r\n", info->agcRoiTop);
    w.line("# \t\t<agcRoiWidth>%d</agcRoiWidth>\r\n", info->agcRoiWidth);
    w.line("# \t\t<agcRoiHeight>%d</agcRoiHeight>\r\n", info->agcRoiHeight);
    w.line("# \t\t<agcResultValue>%d</agcResultValue>\r\n", info->resultLightValue);
    w.line("# \t</agcSettings>\r\n");
    if (!bypass) {
        w.line("# \t<percent>\r\n");
        w.line("# \t\t<percentValue>%d</percentValue>\r\n", info->percent);
        w.line("# \t\t<agcScalePercent>%d</agcScalePercent>\r\n", info->agcScalePercent);
        w.line("# \t\t<nextPercentValue>%d</nextPercentValue>\r\n", info->nextPercent);
        w.line("# \t</percent>\r\n");
    }
    w.line("# \t<exposure>\r\n");
    w.line("# \t\t<exposureValue>%d</exposureValue>\r\n", info->exposure);
    w.line("# \t\t<nextExposureValue>%d</nextExposureValue>\r\n", info->nextExposure);
    w.line("# \t</exposure>\r\n");
    w.line("# \t<Gain>\r\n");
    w.line("# \t\t<gainValue>%d</gainValue>\r\n", info->gain);
    w.line("# \t\t<nextGainValue>%d</nextGainValue>\r\n", info->nextGain);
    w.line("# \t</Gain>\r\n");
    w.line("# \t<Illumination>\r\n");
    w.line("# \t\t<illumValue>%d</illumValue>\r\n", info->illum);
    w.line("# \t\t<nextIllumValue>%d</nextIllumValue>\r\n", info->nextIllum);
    w.line("# \t\t<IllumChannel>%lu</IllumChannel>\r\n",
           static_cast<unsigned long>(illum_getChannelNumFromIllum(m->illumChannel)));
    w.line("# \t</Illumination>\r\n");
    w.line("# \t<imageQuality>%d</imageQuality>\r\n", info->lastQuality);
    // Passed as an argument and not as the format, so a percent sign in it is written as it
    // stands.
    if (extraQuality)
        w.line("%s", extraQuality);
    if (!bypass) {
        for (int c = 0; c < maxNumberOfCurves; ++c) {
            w.line("# \t<curve%d>\r\n", c);
            // The breakpoint is part of the tag's name: 20 with value 800 gives breakpoint020
            // value="800".
            for (int i = 0; i < maxValuesPerCurve; ++i)
                w.line("# \t\t<breakpoint%03d value=\"%d\" />\r\n", info->curve[c].breakPoints[i],
                       info->curve[c].values[i]);
            w.line(curveClose, c);
        }
    }
    *cursor = w.at;
}

const AGC_Info_ *agcMode_infoOrFresh(SceneRequest_ *scene, const AGC_Info_ *info, AGC_Info_ *fresh,
                                     void (*save)(SceneRequest_ *, AGC_Info_ *)) {
    // Uses the caller's record if it holds anything, else fills fresh through the save hook.
    // Without a hook fresh is returned as the caller prepared it. The result may point to fresh,
    // so it is valid only as long as that is.
    if (info && !allZero(info))
        return info;
    if (save)
        save(scene, fresh);
    return fresh;
}

void agcMode_sendInfo(SceneRequest_ *scene, char **cursor, AGC_Info_ *info) {
    if (!scene || !scene->agcMode || !cursor || !*cursor) {
        check(false, "this->agcMode", __LINE__);
        return;
    }
    AGC_Info_ fresh{};
    // The mode's own saveInfo hook fills the record, so a mode can save different values.
    const AGC_Info_ *use = agcMode_infoOrFresh(scene, info, &fresh, scene->agcMode->saveInfo);
    InfoWriter w{*cursor, *cursor};
    w.line("# \t<agcMode>%s</agcMode>\r\n", scene->agcMode->modeName);
    *cursor = w.at;
    agcMode_writeInfoBody(scene, cursor, use, false, nullptr, "# \t\t</curve%d>\r\n");
}

// Formats into 96 bytes and hands the sender the length really held: a text of 120 characters is
// cut to 95 and loses its line end. An empty text or a formatting error sends nothing.
void agcMode_dbgLine(AgcSender sender, const char *fmt, ...) {
    char text[96];
    va_list args;
    va_start(args, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, args);
    va_end(args);
    if (n > 0)
        sender(text, n < int(sizeof text) ? n : int(sizeof text) - 1);
}

// The flags let modes with fewer values share the dump. A null multiplierFactor leaves its line
// out; m and scene are used without a test and must not be null.
void agcMode_dbgValues(AgcSender sender, const AgcMode_ *m, const SceneRequest_ *scene,
                       bool percents, const int *multiplierFactor, bool curves) {
    if (percents) {
        agcMode_dbgLine(sender, "#   percent           %d\r\n", m->percent);
        agcMode_dbgLine(sender, "#   lastPercent       %d\r\n", m->lastPercent);
    }
    agcMode_dbgLine(sender, "#   nextExposure      %d\r\n", m->nextExposure);
    agcMode_dbgLine(sender, "#   nextGain          %d\r\n", m->nextGain);
    agcMode_dbgLine(sender, "#   nextIllum         %d\r\n", m->nextIllum);
    agcMode_dbgLine(sender, "#   lastQuality       %d\r\n", m->lastQuality);
    agcMode_dbgLine(sender, "#   lastBrightness    %d\r\n", m->lastBrightness);
    agcMode_dbgLine(sender, "#   agcScalePercent   %d\r\n", m->agcScalePercent);
    if (multiplierFactor)
        agcMode_dbgLine(sender, "#   multiplierFactor  %d\r\n", *multiplierFactor);
    agcMode_dbgLine(sender, "#   Illumination      %d\r\n", scene->illum);
    agcMode_dbgLine(sender, "#   Exposure          %d\r\n", scene->exposure);
    agcMode_dbgLine(sender, "#   Gain              %d\r\n", scene->gain);
    if (!curves)
        return;
    for (int c = 0; c < maxNumberOfCurves; ++c) {
        agcMode_dbgLine(sender, "#   curve[%d]\r\n", c);
        for (int i = 0; i < maxValuesPerCurve; ++i)
            agcMode_dbgLine(sender, "#     breakpoint[%3d] value[%4d]\r\n",
                            m->curve[c].breakPoints[i], m->curve[c].values[i]);
    }
}

void agcMode_dbgSendInfo(SceneRequest_ *scene, AgcSender sender) {
    if (!scene || !scene->agcMode || !sender) {
        check(false, "this->agcMode", __LINE__);
        return;
    }
    const AgcMode_ *m = scene->agcMode;
    // The record by its chip address: a dump reads the same on every run of
    // the simulated reader.
    agcMode_dbgLine(sender, "#   AGC mode %s   0x%lx\r\n", m->modeName,
                    static_cast<unsigned long>(hw_chipAddr(m)));
    agcMode_dbgValues(sender, m, scene, true, nullptr, true);
}

void agcMode_reset(AgcMode_ *mode) {
    if (!mode) {
        check(false, "mode", __LINE__);
        return;
    }
    // Both percents become equal, so agcMode_analyze would see no change and not map; the values
    // for 40 are therefore mapped here. On the "normal" set that is 1800 µs, gain 28 and
    // illumination 36.
    mode->percent = mode->lastPercent = 40;
    agcMode_mapCurves(mode, 40);
}

void agcMode_testReset() {
    // Empties the registry too, so agcMode_init has to run again before modes can be looked up.
    // The named curve sets are not restored.
    std::memset(agcModes, 0, sizeof agcModes);
    agcLogMode = agcLogDisabled;
    std::memset(analysisCount, 0, sizeof analysisCount);
    imageCount = 0;
    decodeCount = 0;
    best = BestField{};
    agcModes_testReset();
}
