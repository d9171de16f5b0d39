// Motion: the settings of the motion-triggered (presentation) modes and
// their services. The exposure step of the motion AGC (motion_analyze)
// keeps the lightest of 768 samples of a motion capture inside a grey
// window by stepping illumination, exposure and gain in a fixed order; the
// timing queries pace the decode task's motion modes; a frame-difference
// detector (motion_detect) compares three sample windows of each image
// with a learnt baseline. The decode task itself detects motion through
// the decoder library, so the detector has no caller in the firmware.
#pragma once
#include <cstdint>

struct SceneRequest_;
struct CaptureImage_;

typedef enum MotionParam_ {
    motionParam_minGain = 0,
    motionParam_maxGain = 1,
    motionParam_initialGain = 2,
    motionParam_minExp = 3,
    motionParam_maxExp = 4,
    motionParam_initialExposure = 5,
    motionParam_minIllum_percent = 6,
    motionParam_maxIllum_percent = 7,
    motionParam_initialIllum = 8,
    motionParam_minLightestValue = 9,
    motionParam_maxLightestValue = 10,
    motionParam_pixelThresh_percent = 11,
    motionParam_totalThresh_percent = 12,
    motionParam_blobThresh_pixels = 13,
    motionParam_maxInitCount = 14,
    motionParam_detectType = 15,
    motionParam_targetEnable = 16,
    motionParam_startDelay = 17,
    motionParam_detectRate = 18,
    motionParam_disableLIO = 19,
    motionParam_attemptTimeout = 20,
    motionParam_count = 21,
} MotionParam;

typedef enum Motion_Action_ {
    motionAction_init = 0,
    motionAction_detect = 1,
    motionAction_cancel = 2,
} Motion_Action;

// Samples of one detector window: three lines of 256 pixels.
enum { motion_lineSamples = 256, motion_windowSamples = 3 * motion_lineSamples };

void motion_init();
uint32_t motion_moduleID();
int motion_getParam(int index, uintptr_t *out);
int motion_setParam(int index, uintptr_t value);

uint32_t motion_getDelay();
bool motion_getLeaveIllumOn();
uint32_t motion_getStartDelay();
bool motion_useTargeting();
void motion_decPlusIllumSet();
bool motion_exceededDecPlusIllumTimeout();

// The motion AGC step on a scene: its second field becomes the preferred
// one and receives the gain, exposure and illumination of the next
// capture. A field without a full sample window leaves everything as it
// was.
void motion_analyze(SceneRequest_ *scene);

// The detector on one image: 1 motion, 0 none, ERR_BUSY while learning.
// An image too small for the sample windows answers 0.
int motion_detect(CaptureImage_ *img, Motion_Action action);
// The same on a plain grey image (lines `stride` bytes apart).
int motion_detectPixels(const uint8_t *pixels, int width, int height, int stride,
                        Motion_Action action);

// The motion AGC's current values (0 = not yet set), for tests.
struct MotionAgcValues {
    int gain, exposure, illum;
};
MotionAgcValues motion_testAgcValues();
// Test hook: settings at their defaults, state as at power-on.
void motion_testReset();
