// Stand-in for the operations of a scene's AGC mode until the AGC modes
// land. Each call runs the operation when the scene's mode offers it and
// answers whether it did; the fixed scene binds no mode, so nothing runs.
#pragma once
#include <cstdint>

struct SceneRequest_;
struct CaptureImage_;

typedef struct AGC_Hint_ {
    bool enabled;
    int nextExposure;
    int nextGain;
} AGC_Hint;

enum : uint8_t {
    agcAnalyzeNone = 0,
    agcAnalyzeScale = 1,
    agcAnalyzeQuality = 2,
    agcAnalyzeBoth = 3
};

bool agcOps_analyze(SceneRequest_ *scene, uint8_t type, int line);
bool agcOps_saveInfo(SceneRequest_ *scene, CaptureImage_ *img);
bool agcOps_provideHint(SceneRequest_ *scene, CaptureImage_ *img, AGC_Hint_ *hint);

// Test control: operations that stand for the scene's mode (any may be
// null: that slot is empty). Used for scenes whose agcMode is set.
struct AgcOpsPending {
    int (*analyze)(SceneRequest_ *scene, uint8_t type, int line);
    void (*saveInfo)(SceneRequest_ *scene, CaptureImage_ *img);
    void (*provideHint)(CaptureImage_ *img, AGC_Hint_ *hint);
};
void agcOpsPending_set(const AgcOpsPending &ops);

// The AGC's light-off delay after the last motion in quick decode (ms):
// the stored RDILQD setting, 250 until one is set.
uint32_t agc_getQDIllumOffTimeout();
