// Stand-in until the camera layer and capture engine land: init records
// its call; no sensor to power down, no interface registers to keep.
#include "common/pending_calls.h"
#include "drivers/drivers_pending.h"

void camera_suspend() {}
void camera_wake() {}
void cimce_suspend() {}
void cimce_resume() {}

void camera_init() {
    pending_record("camera_init");
}
void cimce_init() {
    pending_record("cimce_init");
}
