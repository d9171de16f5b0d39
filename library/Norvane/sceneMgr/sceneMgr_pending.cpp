// Stand-in for the scene manager and the AGC until they land: every scene
// runs one fixed mode, whose sync keeps the sensor's set-up exposure and
// unity gain, lights illumination channel 5 at 100 % (capped by RDILMB)
// for the capture and switches it off after unless RDILLO is set.
#include <cstring>

#include "Norvane/sceneMgr/sceneMgr.h"
#include "common/illum/illum.h"
#include "common/pending_calls.h"
#include "hal/camera.h"
#include "utils/mallocWrap.h"

namespace {

constexpr uint32_t fixedFrequency_Hz = 250000;
constexpr uint32_t fixedPercent = 100;

list_head inUse, available;
bool listsReady = false;
ILLUM_Channel *channel = nullptr;

void ensureLists() {
    if (!listsReady) {
        list_init(&inUse);
        list_init(&available);
        listsReady = true;
    }
}

int fixedSync(SceneRequest_ *scene, int end) {
    if (!channel) {
        channel = illum_requestChannel(illum_getDefaultChannel());
        illum_setChannelFrequency_Hz(channel, fixedFrequency_Hz);
    }
    if (end == 0) {
        illum_setChannelBrightness_percent(channel, fixedPercent);
        illum_enableChannel(channel);
        uint32_t max = illum_getMaxBrightness();
        scene->illum = int(fixedPercent < max ? fixedPercent : max);
        scene->gain = 0;
        int us = 0;
        if (camera_getExposureTime_us(camera_getHandle(), &us) == 0)
            scene->exposure = us;
    } else if (!illum_getLeaveIllumOn()) {
        illum_disableChannel(channel);
    }
    return 0;
}

} // namespace

SceneRequest_ *sceneMgr_allocRequest(uint32_t mode, uint32_t defaultMode) {
    ensureLists();
    pending_recordNum("sceneMgr_allocRequest", intptr_t(mode));
    SceneRequest_ *s = nullptr;
    for (list_head *p = available.next; p != &available; p = p->next) {
        SceneRequest_ *c = list_entry(p, SceneRequest_, node);
        if (!c->inUse) {
            s = c;
            break;
        }
    }
    if (s) {
        fixedSync(s, 1); // light off under the old scene
        list_del(&s->node);
    } else {
        s = static_cast<SceneRequest_ *>(mallocWrap(sizeof *s));
        if (!s)
            return nullptr;
    }
    std::memset(s, 0, sizeof *s);
    list_init(&s->node);
    list_addTail(&s->node, &inUse);
    s->inUse = 1;
    s->defaultMode = defaultMode;
    s->sceneSync = fixedSync;
    Window win{};
    camera_getMaxWindow(&win);
    for (int f = 0; f < 2 && f < camera_getNumFields(); ++f) {
        s->fields[f].region = camera_getField(f);
        s->fields[f].fullImageWidth = uint32_t(win.lineLen);
    }
    return s;
}

int sceneMgr_freeRequest(SceneRequest_ *req) {
    if (!req)
        return 0;
    ensureLists();
    list_del(&req->node);
    list_addTail(&req->node, &available);
    req->inUse = 0;
    return 0;
}

void sceneMgr_testReset() {
    listsReady = false;
    channel = nullptr;
}
