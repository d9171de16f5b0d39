/*
 * Serves the group-2 event queue on a task of its own: each event taken from the ring either
 * clears the hint or runs the AGC mode's steps over one image. The hint is a single record that
 * sceneTask_hint hands out by reference, so a reader sees it change with later events. The queue
 * is registered before the task reports its init phase, and events are taken only after both
 * start-up phases.
 */
#include "common/sceneTask/sceneTask.h"

#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "Norvane/log/log.h"
#include "common/os/osCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "utils/utility.h"

namespace {

RTCircBuf sceneRing;
Event sceneStorage[maxQueuedEvents];
AGC_Hint_ sceneMgrAgcHint{};
void (*phaseHook)(int phase) = nullptr;

void phase(int n) {
    if (phaseHook)
        phaseHook(n);
}

// The mode's analyse step comes first, since saving and hinting use its results.
void analyzeImage(CaptureImage_ *img, int line) {
    SceneRequest_ *scene = img->scene;
    if (!scene)
        return; // nothing to analyse, and nothing for the decode task to wait for
    scene->line = line;
    // Each step only while the scene still has a mode that offers it.
    if (scene->agcMode && scene->agcMode->agcAnalyze)
        scene->agcMode->agcAnalyze(scene, agcAnalyzeBoth, line);
    if (scene->agcMode && scene->agcMode->saveInfo)
        scene->agcMode->saveInfo(scene, &img->agcInfo);
    if (scene->agcMode && scene->agcMode->provideAgcHint)
        scene->agcMode->provideAgcHint(img->agcInfo, &sceneMgrAgcHint);
    // Posted even when the scene has no mode, so that the decode task is not left waiting.
    event_post(event_analyzeDone, 0, 0);
}

} // namespace

void sceneTask_handleEvent(const Event &e) {
    switch (e.type) {
    case event_sceneStart:
        sceneMgrAgcHint = AGC_Hint_{};
        break;
    case event_sceneCalc: {
        CaptureImage_ *img = reinterpret_cast<CaptureImage_ *>(e.wParam);
        if (!img) {
            log_assertionFailure("img", "sceneTask", __LINE__, false);
            break;
        }
        // Narrowing to int32_t first keeps the sign: 0xFFFFFFFF becomes line -1.
        analyzeImage(img, int(int32_t(e.lParam)));
        break;
    }
    default:
        break;
    }
}

const AGC_Hint_ &sceneTask_hint() {
    return sceneMgrAgcHint;
}

void sceneTask_setPhaseHook(void (*hook)(int phase)) {
    phaseHook = hook;
}

void *taskFunc_sceneMgr(void *) {
    utility_printStr("Starting SceneMgr Task");
    rtCircBufInit(&sceneRing, sceneStorage, eventQueueBytes);
    event_addQueue(2, &sceneRing);
    sceneMgrAgcHint = AGC_Hint_{};
    phase(0);
    os_syncInit(sig_sceneInitFinished);
    phase(1);
    os_syncOpen(sig_sceneOpenFinished);
    phase(2);
    for (;;) {
        RTSignals s = rtSigWait_(sig_event);
        // Cleared before the queue is drained: a signal raised during draining stays set and wakes
        // the loop again.
        rtSigReset_(s);
        if (!(s & sig_event))
            continue;
        for (Event e = event_getGroup(2); e.type != event_none; e = event_getGroup(2))
            sceneTask_handleEvent(e);
    }
}
