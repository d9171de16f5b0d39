// The settings frozen at the start of each decode: the stages read these,
// not DecoderSettings, so a KXD_Set from a callback acts at the next decode.
#pragma once

#include <cstdint>

struct ActiveSettings {
    uint32_t activeSymbologyMask;
    uint32_t activeSymbologyMaskEx;
    uint32_t activeTransmitOptions;
    uint32_t activeSymbologyOptions;
    uint32_t activeSearchOptions;
    uint32_t activeGeneralOptions;
    uint32_t activeEnhanceOptions;
    uint32_t activeTimeLimits; // give-up time low 16 bits, locate time high 16 bits
};
