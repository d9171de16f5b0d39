// The product's ends of the main task's operations: this reader adds
// nothing but the stand change, opens the serial link by default and
// passes every comm mode on as requested.
#include "common/controls/controls.h"
#include "common/main/main.h"
#include "common/main_pending.h"

namespace {
void (*idleHook)() = nullptr;
}

void main_initComplete() {}
void main_openComplete() {}
void main_runComplete(uint32_t) {}

void main_rtIdleHookComplete() {
    if (idleHook)
        idleHook();
}

void mainPending_setIdleHook(void (*hook)()) {
    idleHook = hook;
}

void main_handleCommChangeComplete(CommMode) {}

CommMode main_getDefaultCommMode() {
    return commMode_uart;
}

CommMode main_commChangeModeFilter(CommMode mode) {
    return mode;
}

CommMode main_getCurrentCommModeComplete(CommMode r) {
    return r;
}

int main_handleResultsComplete(struct Decoder_Decodes_ *, int r) {
    return r;
}

int main_handleEventComplete(const Event &event, int r) {
    if (event.type == event_standChange)
        return standCtrl_handleStandChange();
    return r;
}

int main_upgradeValidationComplete(const uint8_t *, int, uint32_t, int r) {
    return r;
}
