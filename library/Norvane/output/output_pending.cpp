// Stand-in for the output module until the board I/O lands: every switch
// is recorded (common/pending_calls.h) as "output_setOutput" with the id
// and the state, and the state is kept and handed to the board (hw_board.h),
// where the camera's supply, reset and standby lines reach the sensor.
#include "Norvane/output/output.h"

#include <cstdio>

#include "common/pending_calls.h"
#include "hw_board.h"
#include "kxerrors.h"

namespace {
bool active[outputMax];

void setState(OutputID id, bool on) {
    active[id] = on;
    hw_boardOutput(id, on);
}
} // namespace

// The outputs whose set-up level is their active one start on: the 1.8 V
// supply, the camera's reset line, the power latch and the display light.
void output_init() {
    pending_record("output_init");
    for (OutputID id = 0; id < outputMax; ++id)
        setState(id, id == outputPower1v8 || id == outputCameraReset || id == outputSysPwrLatch ||
                         id == outputLcdLedGpio);
}

int output_setOutput(OutputID id, int on, uint32_t freq, uint32_t dutyCycle) {
    char arg[24];
    std::snprintf(arg, sizeof arg, "%u,%d,%u,%u", unsigned(id), on, unsigned(freq),
                  unsigned(dutyCycle));
    pending_recordArg("output_setOutput", arg);
    if (id >= outputMax)
        return ERR_NOTSUPP;
    setState(id, on != 0);
    return 0;
}

bool output_isActive(OutputID id) {
    return id < outputMax && active[id];
}
