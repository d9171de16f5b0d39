// Scenes: the lighting set-up under which captures run. A scene binds one
// AGC mode, carries one view per camera field for the AGC's analysis, and
// remembers the exposure, gain and light applied at its last capture. The
// scene manager hands scenes out and takes them back, chooses the mode of
// a new scene (a fixed mode, the configured one or the caller's default)
// and announces a change of the configured mode (SCSPMO) to the tasks
// that hold scenes.
#pragma once
#include <cstdint>

#include "Norvane/agc/agcTypes.h"
#include "common/rectangle.h"
#include "hal/camera.h"
#include "list.h"

struct AgcMode_;

// One field's view of a captured frame.
typedef struct AgcImageField_ {
    const ImageField_ *region; // the camera field
    Rectangle_ dwoi;           // decode window of interest
    uint8_t *pixels;           // the field's first pixel in the frame buffer
    uint32_t fullImageWidth;   // line stride in pixels
    uint16_t x, y, width, height;
    uint32_t size;
    AgcResults_ agcResults;
} AgcImageField;

typedef struct SceneRequest_ {
    list_head node;
    int decodeFoi;  // 0 high density, 1 wide, 2 the best, 3 native
    int pictureFoi; // the same for picture captures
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

typedef enum SceneMgrParam_ {
    sceneMgrParam_setMode = 0,
    sceneMgrParam_percent = 1,
} SceneMgrParam;

void sceneMgr_init();
// A scene for `mode` (an agcMode_t; 12 the configured mode, 13 `defaultMode`),
// or null when no record can be had. A mode this reader does not build
// binds the normal mode.
SceneRequest_ *sceneMgr_allocRequest(uint32_t mode, uint32_t defaultMode);
int sceneMgr_freeRequest(SceneRequest_ *req);
// Tells the decode task and the main task that the configured mode changed.
void sceneMgr_resetScenes(bool resetStop);
// The sync a mode without one is given: does nothing.
int syncScene(SceneRequest_ *scene, int end);

uint32_t sceneMgr_moduleID();
int sceneMgr_getParam(int index, uintptr_t *out);
int sceneMgr_setParam(int index, uintptr_t value);

// Test hook: forget the scenes and the settings.
void sceneMgr_testReset();
