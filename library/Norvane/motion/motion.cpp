/*
 * Decides from a few sampled lines of a camera image whether something moved, and steers gain,
 * exposure and illumination. motion_detect hands the pixels to motion_detectPixels, which learns a
 * baseline over repeated init calls answered with ERR_BUSY and then compares each accepted image
 * with the one before; depending on the detect type, regionCheck must confirm the movement.
 * motion_analyze measures the centre window and lets stepAgc move the shared AGC values, which a
 * new learning phase sets back to zero. The settings are filled on first use, so they can be read
 * or written before motion_init.
 */
#include "Norvane/motion/motion.h"

#include <cstdio>
#include <cstring>

#include "Decoder/decoder.h"
#include "Norvane/capture/capture.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/sceneMgr/sceneMgr.h"
#include "Norvane/target/target.h"
#include "common/decodeTask/decodeTask.h"
#include "common/os/osCommon.h"
#include "Norvane/agc/agc.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

// Factory values; motionParam_attemptTimeout lives in the decode manager.
constexpr int32_t defaults[motionParam_count] = {
    2, 42, 25, 299, 10000, 5000, 1, 6, 1, 35, 70, 15, 5, 8, 5, 0, 0, 0, 800, 0, 500,
};

int32_t params[motionParam_count];
bool paramsReady = false;

// The motion AGC's values for the next capture (0 = not yet set).
int agcGain = 0;
int agcExposure = 0;
int agcIllum = 0;

uint32_t lastDecPlusIllum_ms = 0;

// The detector's baseline and its learning state.
struct DetectInfo {
    int pixelThresh;
    int blobThresh;
    int totalThresh;
    uint8_t centre[motion_windowSamples];
    uint8_t left[motion_windowSamples];
    uint8_t right[motion_windowSamples];
};
// The thresholds are set while learning and stay fixed during detection, whereas the three
// baselines are replaced by each image that is compared.
DetectInfo detectInfo;
bool learning = false;
int initCount = 0;
uint32_t lastDetect_ms = 0;

uint32_t moduleNumber = 0;

void ensureParams() {
    // The copy is made once, so a later motion_init leaves the host's settings alone.
    if (paramsReady)
        return;
    std::memcpy(params, defaults, sizeof params);
    paramsReady = true;
}

int32_t param(MotionParam p) {
    ensureParams();
    return params[p];
}

// One window: three lines of 256 samples, 64 lines apart, the first 32
// lines below `top`. False when any of them lies outside the image.
bool sampleWindow(const uint8_t *pixels, int width, int height, int stride, int left, int top,
                  uint8_t *out) {
    if (!pixels || width < motion_lineSamples || stride < width || left < 0 ||
        left + motion_lineSamples > width)
        return false;
    // The lines read are top + 32, top + 96 and top + 160; for an 800-line image with top at 272
    // these are 304, 368 and 432.
    const int first = top + 32;
    const int last = first + 128;
    if (first < 0 || last >= height)
        return false;
    for (int k = 0; k < 3; ++k) {
        const uint8_t *line = pixels + size_t(first + 64 * k) * size_t(stride) + size_t(left);
        std::memcpy(out + k * motion_lineSamples, line, motion_lineSamples);
    }
    return true;
}

int64_t clampTo(int64_t v, int64_t low, int64_t high) {
    return v < low ? low : (v > high ? high : v);
}

void order(int32_t a, int32_t b, int64_t &low, int64_t &high) {
    // The host may set a minimum above its maximum; sorting the pair keeps the range given to
    // clampTo valid.
    low = a < b ? a : b;
    high = a < b ? b : a;
}

// A step of at least one unit, so that small values still move.
int64_t atLeastOne(int64_t step) {
    return step > 0 ? step : 1;
}

// Moves the AGC values one step towards the grey window. Computed in 64
// bits: the limits are whatever the host set.
void stepAgc(int lightest) {
    int64_t gainLow, gainHigh, expLow, expHigh, illumLow, illumHigh;
    order(param(motionParam_minGain), param(motionParam_maxGain), gainLow, gainHigh);
    order(param(motionParam_minExp), param(motionParam_maxExp), expLow, expHigh);
    order(param(motionParam_minIllum_percent), param(motionParam_maxIllum_percent), illumLow,
          illumHigh);
    if (agcGain == 0 && agcExposure == 0 && agcIllum == 0) {
        agcGain = param(motionParam_initialGain);
        agcExposure = param(motionParam_initialExposure);
        agcIllum = param(motionParam_initialIllum);
    }
    int64_t gain = clampTo(agcGain, gainLow, gainHigh);
    int64_t exposure = clampTo(agcExposure, expLow, expHigh);
    int64_t illum = clampTo(agcIllum, illumLow, illumHigh);
    const bool tooBright = lightest > param(motionParam_maxLightestValue);
    const bool tooDark = lightest < param(motionParam_minLightestValue);
    if (tooBright || tooDark) {
        const int64_t f = gain < 7 ? 100 : 64;
        // Gains below 7 move by 100/256, others by a quarter, both rounded: gain 5 gives 628 >> 8
        // = 2, gain 20 gives 1408 >> 8 = 5. Gain 1 would give 0 and stand still without
        // atLeastOne.
        const int64_t gainStep = atLeastOne((gain * f + 128) >> 8);
        const int64_t expStep = atLeastOne(exposure / 8);
        const int64_t halfExp = expHigh / 2;
        const int64_t halfIllum = illumHigh / 2;
        if (illumLow == illumHigh)
            illum = illumHigh;
        // One call changes one value, in a fixed order: illumination and exposure come down to
        // half their maximum, then the gain goes down, and then exposure and illumination give up
        // the rest. The dark branch climbs in the same order.
        if (tooBright) {
            if (illum > halfIllum) {
                illum -= 1;
            } else if (exposure > halfExp) {
                // The clamp stops exactly at the half: with a half of 5000, 5200 - 650 = 4550
                // becomes 5000, and the next call that is too bright goes on to the gain.
                exposure = clampTo(exposure - expStep, halfExp, exposure);
            } else if (gain > gainLow) {
                gain = clampTo(gain - gainStep, gainLow, gain);
            } else if (exposure > expLow) {
                exposure = clampTo(exposure - expStep, expLow, exposure);
            } else if (illum > illumLow) {
                illum -= 1;
            } else {
                // Nothing is left to lower, so the values are printed and the illumination
                // restarts from half its initial value.
                char text[96];
                std::snprintf(text, sizeof text, "\nReach min - (g e i px ) %d %d %d    %d\r\n",
                              int(gain), int(exposure), int(illum), lightest);
                utility_printStrNoCR(text);
                illum = param(motionParam_initialIllum) / 2;
            }
        } else {
            if (illum < halfIllum) {
                illum += 1;
            } else if (exposure < halfExp) {
                exposure = clampTo(exposure + expStep, exposure, halfExp);
            } else if (gain < gainHigh) {
                gain = clampTo(gain + gainStep, gain, gainHigh);
            } else if (exposure < expHigh) {
                exposure = clampTo(exposure + expStep, exposure, expHigh);
            } else if (illum < illumHigh) {
                illum += 1;
            }
        }
        if (illum < illumLow)
            illum = illumLow;
    }
    // Stored even without a step, so that limits changed by the host take hold on the next call.
    agcGain = int(gain);
    agcExposure = int(exposure);
    agcIllum = int(illum);
}

// Changed samples of one window against its baseline, which then takes
// the new samples.
int changedSamples(uint8_t *baseline, const uint8_t *now) {
    const DetectInfo &d = detectInfo;
    int run = 0, changed = 0;
    for (int i = 0; i < motion_windowSamples; ++i) {
        int diff = int(now[i]) - int(baseline[i]);
        if (diff < 0)
            diff = -diff;
        if (diff >= d.pixelThresh) {
            ++run;
            // A run counts once it is blobThresh samples long, and then in full. With a threshold
            // of 6, a run of 5 adds 0 and a run of 8 adds 6 + 1 + 1. With 0 or less, every
            // differing sample counts.
            if (run == d.blobThresh)
                changed += run;
            else if (run > d.blobThresh)
                ++changed;
        } else {
            run = 0;
        }
    }
    std::memcpy(baseline, now, motion_windowSamples);
    return changed;
}

// Whether the decoder's region analysis finds something like a code in
// the detector's analysis window (640 x 256 from column 640 of the first
// line), cut to the image.
int regionCheck(const uint8_t *pixels, int width, int height, int stride, int type) {
    const int x = width < 640 ? width : 640;
    const int w = width - x < 640 ? width - x : 640;
    const int h = height < 256 ? height : 256;
    int32_t result[5] = {};
    int n = decoder_analyzeImage(pixels, uint32_t(stride), x, 0, w, h, type, result);
    // The answer 0 needs exactly one result, below 100 and outside 2 to 4. Any other outcome,
    // including a different result count, answers 1.
    if (n == 1 && result[0] < 100 && (result[0] < 2 || result[0] > 4))
        return 0;
    return 1;
}

} // namespace

void motion_init() {
    ensureParams();
    agcGain = agcExposure = agcIllum = 0;
}

uint32_t motion_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

// An index the module does not serve answers ERR_NOTSUPP, as every owner
// of settings does.
int motion_getParam(int index, uintptr_t *out) {
    if (index < 0 || index >= motionParam_count)
        return ERR_NOTSUPP;
    if (!out)
        return ERR_INVAL;
    // motion_setParam stores this setting in both places, but it is read back from the decode
    // manager.
    if (index == motionParam_attemptTimeout)
        *out = decodeMgr_getMotionAttemptTime();
    else
        *out = uintptr_t(uint32_t(param(MotionParam(index))));
    return 0;
}

int motion_setParam(int index, uintptr_t value) {
    if (index < 0 || index >= motionParam_count)
        return ERR_NOTSUPP;
    ensureParams();
    const int32_t v = int32_t(uint32_t(value));
    params[index] = v;
    if (index == motionParam_attemptTimeout)
        decodeMgr_setMotionAttemptTime(uint32_t(v));
    // Passed on at once while motion mode is active, otherwise just stored. A nonzero value is
    // raised by one, so 1 becomes 2, and 0 stays 0.
    if (index == motionParam_targetEnable && decoder_getDecodeMode() == decode_modeMotion)
        target_setParam(targetParam_leaveOn, v != 0 ? uintptr_t(uint32_t(v) + 1) : 0);
    return 0;
}

uint32_t motion_getDelay() {
    return uint32_t(param(motionParam_detectRate));
}

bool motion_getLeaveIllumOn() {
    int32_t v = param(motionParam_disableLIO);
    return v == 0;
}

uint32_t motion_getStartDelay() {
    return uint32_t(param(motionParam_startDelay));
}

bool motion_useTargeting() {
    return param(motionParam_targetEnable) != 0;
}

void motion_decPlusIllumSet() {
    lastDecPlusIllum_ms = rtc_now_ms();
}

bool motion_exceededDecPlusIllumTimeout() {
    return rtc_now_ms() - lastDecPlusIllum_ms > agc_getQDIllumOffTimeout();
}

void motion_analyze(SceneRequest_ *scene) {
    if (!scene)
        return;
    AgcImageField_ *field = &scene->fields[1];
    scene->preferredField = field;
    const int width = field->width;
    const int height = field->height;
    uint8_t samples[motion_windowSamples];
    if (!sampleWindow(field->pixels, width, height, int(field->fullImageWidth),
                      width / 2 - motion_lineSamples / 2, height / 2 - 128, samples))
        return;
    int lightest = 0;
    for (uint8_t s : samples)
        lightest = s > lightest ? s : lightest;
    stepAgc(lightest);
    AgcResults_ &r = field->agcResults;
    // Clamped before narrowing, since the host's limits may exceed the field: 300 would turn into
    // 44 as uint8_t instead of 255.
    r.gain_percent = uint8_t(clampTo(agcGain, 0, UINT8_MAX));
    r.exposure_us = uint16_t(clampTo(agcExposure, 0, UINT16_MAX));
    r.illum_percent = uint8_t(clampTo(agcIllum, 0, UINT8_MAX));
}

int motion_detectPixels(const uint8_t *pixels, int width, int height, int stride,
                        Motion_Action action) {
    DetectInfo &d = detectInfo;
    if (action == motionAction_cancel) {
        learning = false;
        initCount = 0;
        return 0;
    }
    const int top = (height - motion_lineSamples) / 2;
    const int lefts[3] = {width / 2 - motion_lineSamples / 2, 0, width - motion_lineSamples};
    uint8_t *baselines[3] = {d.centre, d.left, d.right};
    if (action == motionAction_init) {
        // The first init call just opens the learning phase, without looking at the image. With a
        // maxInitCount of 3, calls 2 to 4 learn and call 5 falls through to detection, which
        // closes the phase.
        if (!learning) {
            learning = true;
            initCount = 0;
            agcGain = agcExposure = agcIllum = 0;
            return ERR_BUSY;
        }
        if (initCount < param(motionParam_maxInitCount)) {
            uint8_t fresh[3][motion_windowSamples];
            for (int w = 0; w < 3; ++w)
                if (!sampleWindow(pixels, width, height, stride, lefts[w], top, fresh[w]))
                    return 0;
            ++initCount;
            // Copied after all three windows were sampled, so an image that does not fit leaves
            // the old baselines whole.
            for (int w = 0; w < 3; ++w)
                std::memcpy(baselines[w], fresh[w], motion_windowSamples);
            int brightest = 0;
            for (uint8_t s : d.centre)
                brightest = s > brightest ? s : brightest;
            // A percentage of the brightest centre sample, held between 10 and 25: 8 percent of
            // 200 gives 16, while 8 percent of 60 gives 4 and is raised to 10.
            d.pixelThresh = int(
                clampTo(int64_t(brightest) * param(motionParam_pixelThresh_percent) / 100, 10, 25));
            d.blobThresh = param(motionParam_blobThresh_pixels);
            d.totalThresh = int(clampTo(int64_t(param(motionParam_totalThresh_percent)) *
                                            motion_windowSamples / 100,
                                        INT32_MIN, INT32_MAX));
            return ERR_BUSY;
        }
    }
    learning = false;
    initCount = 0;
    const uint32_t now = rtc_now_ms();
    // Images that come too soon are skipped with the baselines untouched. The unsigned subtraction
    // survives a wrap of the counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
    if (now - lastDetect_ms <= uint32_t(param(motionParam_detectRate)))
        return 0;
    uint8_t fresh[3][motion_windowSamples];
    for (int w = 0; w < 3; ++w)
        if (!sampleWindow(pixels, width, height, stride, lefts[w], top, fresh[w]))
            return 0;
    // Set after the sampling, so an image that does not fit does not use up the interval.
    lastDetect_ms = now;
    bool moved = false;
    // There is no early exit: changedSamples also renews the baseline, so every window has to pass
    // through it.
    for (int w = 0; w < 3; ++w)
        if (changedSamples(baselines[w], fresh[w]) >= d.totalThresh)
            moved = true;
    if (!moved)
        return 0;
    // Type 0 takes movement alone as enough, types 1 to 3 also ask the decoder, and an unknown
    // type answers 0 although the baselines have moved on.
    switch (param(motionParam_detectType)) {
    case 0:
        return 1;
    case 1:
        return regionCheck(pixels, width, height, stride, analysis_regionDetectBarcodeEdge1D);
    case 2:
        return regionCheck(pixels, width, height, stride, analysis_regionDetectBarcodeFFT);
    case 3:
        return regionCheck(pixels, width, height, stride, analysis_regionDetectBarcodeEdge1DFFT);
    default:
        return 0;
    }
}

int motion_detect(CaptureImage_ *img, Motion_Action action) {
    // A null image or one without a buffer leaves the pixels null; sampleWindow then fails and
    // detection answers 0, while a cancel and the first init call still work.
    const uint8_t *pixels = nullptr;
    int width = 0, height = 0;
    if (img) {
        CaptureBuffer_ *b = capture_firstBuffer(img);
        if (b && b->camImage)
            pixels = b->camImage->pixels.buf;
        width = img->capture.woi.width;
        height = img->capture.woi.height;
    }
    // The width is passed as the stride too, so the rows must lie in memory without padding.
    return motion_detectPixels(pixels, width, height, width, action);
}

MotionAgcValues motion_testAgcValues() {
    return {agcGain, agcExposure, agcIllum};
}

void motion_testReset() {
    paramsReady = false;
    ensureParams();
    agcGain = agcExposure = agcIllum = 0;
    lastDecPlusIllum_ms = 0;
    detectInfo = DetectInfo{};
    learning = false;
    initCount = 0;
    lastDetect_ms = 0;
}
