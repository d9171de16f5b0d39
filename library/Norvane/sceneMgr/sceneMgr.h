// Scenes: the lighting set-up under which captures run. A scene binds one
// AGC mode, carries one view per camera field for the AGC's analysis, and
// remembers the exposure, gain and light applied at its last capture.
#pragma once
#include <cstdint>

#include "Decoder/agcField_pending.h"
#include "list.h"

struct AgcMode_;

typedef struct SceneRequest_ {
    list_head node;
    int decodeFoi;
    int pictureFoi;
    int agcCaptureMode;
    AgcImageField_ *preferredField;
    AgcImageField_ fields[2];
    int line;
    struct AgcMode_ *agcMode;
    uint32_t defaultMode;
    int illum;
    int exposure;
    int gain;
    int focus, fStop;
    int inUse;
    bool skipAnalysis;
    int (*sceneSync)(struct SceneRequest_ *scene, int end);
    void (*complete)(struct SceneRequest_ *scene);
} SceneRequest;

SceneRequest_ *sceneMgr_allocRequest(uint32_t mode, uint32_t defaultMode);
int sceneMgr_freeRequest(SceneRequest_ *req);

// Test hook: forget the scenes.
void sceneMgr_testReset();
