// Stand-in for the AGC modes' operations (see agcOps_pending.h).
#include "common/sceneTask/agcOps_pending.h"

#include "Norvane/configMgr/configOwners.h"
#include "Norvane/sceneMgr/sceneMgr.h"

namespace {
AgcOpsPending ops{};
}

// The result says that the operation ran, not how it ended: its own int return is dropped.
bool agcOps_analyze(SceneRequest_ *scene, uint8_t type, int line) {
    if (!scene || !scene->agcMode || !ops.analyze)
        return false;
    ops.analyze(scene, type, line);
    return true;
}

bool agcOps_saveInfo(SceneRequest_ *scene, CaptureImage_ *img) {
    if (!scene || !scene->agcMode || !ops.saveInfo)
        return false;
    ops.saveInfo(scene, img);
    return true;
}

// The scene only decides whether the hint is asked for; the operation itself gets just the image
// and the hint to fill.
bool agcOps_provideHint(SceneRequest_ *scene, CaptureImage_ *img, AGC_Hint_ *hint) {
    if (!scene || !scene->agcMode || !ops.provideHint)
        return false;
    ops.provideHint(img, hint);
    return true;
}

void agcOpsPending_set(const AgcOpsPending &o) {
    ops = o;
}

// 250 stands in only when the lookup fails, so a stored 0 comes back as 0.
uint32_t agc_getQDIllumOffTimeout() {
    uintptr_t v = 0;
    if (configOwners_pendingValue(&owner_agc, 54, &v))
        return uint32_t(v);
    return 250;
}
