// The engine binding of builds without a script engine (the chip, cross
// builds): an engine start fails with one console line, so the script task
// stays idle and every notification goes on to the firmware.
#include "JSApp/jsEngine.h"

#include "JSApp/jse.h"
#include "kxerrors.h"
#include "utils/utility.h"

bool jsEngine_start() {
    utility_printStr("jse: no JavaScript engine in this build");
    return false;
}

void jsEngine_stop() {}

bool jsEngine_isRunning() {
    return false;
}

void *jse_getContext() {
    return nullptr;
}

void jsShell_gc() {}

uint32_t jsEngine_heapBytes() {
    return 0;
}

bool jse_runScript(char *, size_t, const char *) {
    return jse_runScriptComplete(false);
}

int jsReader_onDecodes(struct Decoder_Decodes_ *) {
    return ERR_NOTHANDLED;
}
int jsReader_onDecodeAttempt(uint32_t) {
    return ERR_NOTHANDLED;
}
int jsReader_onTrigger(int, int) {
    return ERR_NOTHANDLED;
}
int jsReader_onConfigure(const char *, int, int, Emitter) {
    return ERR_NOTHANDLED;
}
int jsReader_onRawData(const uint8_t *, uint32_t) {
    return ERR_NOTHANDLED;
}
int jsReader_onPowerChange(uint32_t) {
    return ERR_NOTHANDLED;
}
int jsReader_onBatchOffload(char *) {
    return ERR_NOTHANDLED;
}
int jsReader_onBatchStore(const char *) {
    return ERR_NOTHANDLED;
}
void jsReader_tick10Hz() {}
void jsReader_periodic() {}
