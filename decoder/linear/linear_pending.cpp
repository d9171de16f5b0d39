// Stand-ins for the linear engine's estimates until the engine lands.
#include "frame/frame_hooks.h"

int32_t linear_spaceModuleEstimate(const DecoderContext *) {
    return 0;
}
int32_t linear_moduleEstimate(const DecoderContext *) {
    return 0;
}
int32_t linear_samplingStep(const DecoderContext *) {
    return 1;
}
