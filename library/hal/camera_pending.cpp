// Stand-ins until the capture engine and the capture module land: init
// records its call; no interface registers to keep; the capture module's
// camera handle is the camera layer's own.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"
#include "hal/camera.h"

void cimce_suspend() {}
void cimce_resume() {}

void cimce_init() {
    pending_record("cimce_init");
}

CIM *capture_getCamera() {
    return camera_getHandle();
}
