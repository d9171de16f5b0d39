// The product's ends of the script task's operations: this reader adds
// nothing and passes every result through.
#include "JSApp/jse.h"

void jse_initComplete() {}
void jse_openComplete() {}
void jse_runComplete() {}
void jse_handleEventComplete(const Event &) {}

bool jse_runScriptComplete(bool result) {
    return result;
}
bool jse_runScriptCodeComplete(bool result) {
    return result;
}
bool jse_sleepCodeComplete(bool result) {
    return result;
}
bool jse_isBusyComplete(bool busy) {
    return busy;
}
void jse_upgradeNotifyComplete(int) {}

int jse_setParamComplete(int, uintptr_t, int result) {
    return result;
}
int jse_getParamComplete(int, uintptr_t *, int result) {
    return result;
}
