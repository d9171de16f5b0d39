// Words of the bull's-eye test kept for the Aztec and MaxiCode locators.
#pragma once

#include <stdint.h>

struct AztecState {
    // The candidate point of the last bull's-eye test, whole pixels.
    int32_t candidatePoint[2];
    // Module estimates of the last confirmed bull's-eye in whole pixels:
    // from the hypothesis runs, from the crossing probe, and their mean.
    int32_t moduleEstimate[3];
};
