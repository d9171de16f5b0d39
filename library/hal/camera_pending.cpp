// Stand-in until the camera layer and capture engine land: no sensor to
// power down, no interface registers to keep.
#include "drivers/suspend_pending.h"

void camera_suspend() {}
void camera_wake() {}
void cimce_suspend() {}
void cimce_resume() {}
