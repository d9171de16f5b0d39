/*
 * Hands out scene requests for capturing and takes them back for reuse, so that memory is
 * allocated only when no returned scene is free. Each new request gets a mode, picked from the
 * caller's wish, the configured mode and the caller's default, and a common sync function that
 * passes calls on to that mode. Changing the configured mode touches no scene here; it posts
 * scene-change events. The lists must be set up before use, and allocating or freeing does so if
 * sceneMgr_init has not run.
 */
#include "Norvane/sceneMgr/sceneMgr.h"

#include <cstring>

#include "Norvane/agc/agcMode.h"
#include "Norvane/capture/capture.h"
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

namespace {

const char kFile[] = "library/Norvane/sceneMgr/sceneMgr";

// An empty list is a head that points to itself, so a zeroed driver is not usable until
// sceneMgr_init has run; init records that.
struct SceneDriver {
    list_head request;   // scenes handed out
    list_head available; // scenes given back
    bool init;
};
SceneDriver driver{};

uint32_t configuredMode = agcMode_default;
int fixedPercent = 50;
uint32_t moduleNumber = 0;

void check(bool ok, const char *expr, int line) {
    if (!ok)
        log_assertionFailure(expr, kFile, line, false);
}

// Every scene's sync: its mode's.
int sync(SceneRequest_ *scene, int end) {
    if (!scene) {
        check(false, "scene", __LINE__);
        return ERR_INVAL;
    }
    if (!scene->agcMode) {
        check(false, "scene->agcMode", __LINE__);
        return ERR_INVAL;
    }
    if (!scene->agcMode->agcSync)
        return ERR_NOTSUPP;
    return scene->agcMode->agcSync(scene, end);
}

// Resolves the two special values on the whole word first; other values keep only their low byte,
// so 0x103 gives mode 3. A configured value that is not below agcModeCount falls back to the
// caller's default.
uint32_t modeFor(uint32_t mode, uint32_t defaultMode) {
    if (mode == agcMode_useSetting)
        return configuredMode < agcModeCount ? configuredMode : defaultMode;
    if (mode == agcMode_default)
        return defaultMode;
    return mode & 0xFF;
}

} // namespace

void sceneMgr_init() {
    if (driver.init)
        return;
    list_init(&driver.request);
    list_init(&driver.available);
    driver.init = true;
}

SceneRequest_ *sceneMgr_allocRequest(uint32_t mode, uint32_t defaultMode) {
    if (!driver.init) {
        check(false, "init", __LINE__);
        sceneMgr_init();
    }
    // Captures are stopped before a returned scene is ended, wiped and used again.
    capture_stopAllRequests();
    SceneRequest_ *s = nullptr;
    for (list_head *p = driver.available.next; p != &driver.available; p = p->next) {
        SceneRequest_ *c = list_entry(p, SceneRequest_, node);
        // Must come before the memset below, which clears the mode pointer this call needs.
        if (c->agcMode && c->agcMode->agcSync)
            c->agcMode->agcSync(c, 1); // its light off
        if (!c->inUse) {
            s = c;
            break;
        }
    }
    if (s) {
        // Unlinked before the memset wipes the links, or the available list would be left broken.
        list_del(&s->node);
    } else {
        s = static_cast<SceneRequest_ *>(mallocWrap(sizeof *s));
        if (!s)
            return nullptr;
    }
    // Reused and new scenes both start from zero, so nothing of an earlier capture carries over.
    std::memset(s, 0, sizeof *s);
    list_init(&s->node);
    list_addTail(&s->node, &driver.request);
    s->inUse = 1;
    s->sceneSync = sync;
    s->defaultMode = defaultMode;

    // A mode this reader does not build (the direct-part-marking and
    // detect modes) would leave the scene without a sync: such scenes
    // capture under the normal mode.
    AgcMode_ *m = agcMode_getModeById(modeFor(mode, defaultMode));
    if (!m)
        m = agcMode_getModeById(agcMode_normal);
    s->agcMode = m;
    if (m) {
        if (m->init)
            m->init();
        else
            utility_printStr("No AGC mode init");
        if (!m->agcSync) {
            utility_printStr("No AGC mode sync, using default sync");
            // Stored in the mode itself, not in the scene, so later scenes of that mode find it
            // set.
            m->agcSync = syncScene;
        }
    }
    Window win{};
    camera_getMaxWindow(&win);
    int fields = camera_getNumFields();
    // Handles two fields at most, whatever the camera reports; with one field, the second entry
    // stays zero.
    for (int f = 0; f < 2 && f < fields; ++f) {
        s->fields[f].region = camera_getField(f);
        s->fields[f].fullImageWidth = uint32_t(win.lineLen);
    }
    return s;
}

// The scene is not freed and keeps its mode, which sceneMgr_allocRequest needs to end it before
// reuse. A null request is accepted.
int sceneMgr_freeRequest(SceneRequest_ *req) {
    if (!req)
        return 0;
    if (!driver.init)
        sceneMgr_init();
    list_del(&req->node);
    list_addTail(&req->node, &driver.available);
    req->inUse = 0;
    return 0;
}

void sceneMgr_resetScenes(bool resetStop) {
    event_post(event_sceneChange, 0, 0);
    event_post(event_pictureSceneChange, 0, 0);
    // Passes on whether a mode is configured, not which one; agcMode_useSetting stands for the
    // configured mode.
    event_post(event_decPlusSceneChange,
               configuredMode == agcMode_default ? agcMode_default : agcMode_useSetting,
               resetStop ? 1 : 0);
}

int syncScene(SceneRequest_ *scene, int) {
    check(scene != nullptr, "this", __LINE__);
    check(scene && scene->agcMode, "this->agcMode", __LINE__);
    utility_printStr("Using default scene sync, which is currently unimplemented!");
    return 0;
}

uint32_t sceneMgr_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int sceneMgr_getParam(int index, uintptr_t *out) {
    switch (index) {
    case sceneMgrParam_setMode: {
        // The range is tested before the lookup. The fallback "DF" is also the text the setter
        // takes for the default mode, so what is read can be set again.
        AgcMode_ *m = configuredMode < agcModeCount ? agcMode_getModeById(configuredMode) : nullptr;
        *out = reinterpret_cast<uintptr_t>(m ? m->modeStr : "DF");
        return 0;
    }
    case sceneMgrParam_percent:
        *out = uintptr_t(uint32_t(fixedPercent));
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

int sceneMgr_setParam(int index, uintptr_t value) {
    switch (index) {
    case sceneMgrParam_setMode: {
        // Tested before the value is used as a pointer, because the no-value word is not a text.
        if (value == configMgr_noValue)
            return 0; // no value given
        const char *text = reinterpret_cast<const char *>(value);
        if (!text)
            return ERR_INVAL;
        uint32_t mode;
        if (std::strcmp(text, "DF") == 0) {
            mode = agcMode_default;
        } else {
            AgcMode_ *m = agcMode_getModeByModeStr(text);
            if (!m)
                return ERR_INVAL;
            mode = m->modeId;
        }
        // Setting the mode already in force posts no events. While the settings open, a change
        // does post them, but with the stop flag 0.
        if (mode != configuredMode) {
            configuredMode = mode;
            sceneMgr_resetScenes(!configMgr_isOpening());
        }
        return 0;
    }
    case sceneMgrParam_percent: {
        // Only the low 32 bits count, read as signed: 0xFFFFFFFF becomes -1, which is ignored with
        // answer 0. There is no upper limit.
        int32_t v = int32_t(uint32_t(value));
        if (v < 0)
            return 0;
        fixedPercent = v;
        return 0;
    }
    default:
        return ERR_NOTSUPP;
    }
}

void sceneMgr_testReset() {
    // Clears init as well, so the lists are set up anew at the next use.
    driver = SceneDriver{};
    configuredMode = agcMode_default;
    fixedPercent = 50;
}
