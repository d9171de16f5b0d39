// Stand-in for the output module until the board I/O lands: every switch
// is recorded (common/pending_calls.h) as "output_setOutput" with the id
// and the state, and nothing is driven.
#include "Norvane/output/output.h"

#include <cstdio>

#include "common/pending_calls.h"
#include "kxerrors.h"

void output_init() {
    pending_record("output_init");
}

int output_setOutput(OutputID id, int active, uint32_t freq, uint32_t dutyCycle) {
    char arg[24];
    std::snprintf(arg, sizeof arg, "%u,%d,%u,%u", unsigned(id), active, unsigned(freq),
                  unsigned(dutyCycle));
    pending_recordArg("output_setOutput", arg);
    return id < outputMax ? 0 : ERR_NOTSUPP;
}
