// Stand-ins until the decode manager, the decode task, the camera layer,
// the keystroke escapes and the AGC land (see decodeNeighbours_pending.h).
#include "Decoder/decodeNeighbours_pending.h"

#include <cstring>

#include "Decoder/agcField_pending.h"
#include "kxerrors.h"

namespace {
struct Source {
    const char *name;
    uint32_t mode;
    uint32_t attemptTimeout;
    bool supportsAttemptTimeout;
};
const Source factory[] = {{"trigger", 1, 0, true},  {"event", 1, 0, true},
                          {"stand", 2, 0, false},   {"usb", 1, 0, true},
                          {"debug", 1, 2600, true}, {"default", 0, 0, false}};
Source sources[6];
bool loaded = false;

Source *find(const char *name) {
    if (!loaded) {
        std::memcpy(sources, factory, sizeof sources);
        loaded = true;
    }
    if (!name)
        return nullptr;
    for (Source &s : sources) {
        if (std::strncmp(name, s.name, std::strlen(s.name)) == 0)
            return &s;
    }
    return nullptr;
}
} // namespace

int decodeMgr_setMode(const char *source, uint32_t mode) {
    Source *s = find(source);
    if (!s || mode >= 11)
        return ERR_INVAL;
    s->mode = mode;
    return 0;
}

uint32_t decodeMgr_getMode(const char *source) {
    Source *s = find(source);
    return s ? s->mode : 11;
}

int decodeMgr_setAttemptTimeoutAll(uint32_t ms) {
    find(nullptr);
    for (Source &s : sources) {
        if (s.supportsAttemptTimeout)
            s.attemptTimeout = ms;
    }
    return 0;
}

uint32_t decodeMgr_getAttemptTimeout(const char *source) {
    Source *s = find(source);
    return s ? s->attemptTimeout : 0;
}

int decodeMgr_resetDecodeMode() {
    return 0;
}

uint32_t decoder_configToMode(uint32_t value) {
    static const uint32_t modes[] = {0, 2, 3, 4, 5, 6, 7, 8, 9, 10};
    return value < 10 ? modes[value] : 11;
}

uint32_t decoder_modeToConfig(uint32_t mode) {
    return mode >= 2 && mode <= 10 ? mode - 1 : 0;
}

bool norvaneXML_containsOnlyNorvaneXML(const char *) {
    return false;
}

void agcMode_setLogMode(uint32_t) {}

int agc_getParam(int, intptr_t *) {
    return ERR_NOTSUPP;
}

void decodeNeighbours_testReset() {
    loaded = false;
}
