// Stand-ins for the Aztec and MaxiCode locators until they land: nothing
// found.
#include "aztec/locator_api.h"

int32_t lctavf00(DecoderContext *, EdgeProbe *, int32_t *, int32_t, int32_t, int32_t, int32_t,
                 int32_t, int32_t, int32_t) {
    return -1;
}
int32_t lctarf00(DecoderContext *, EdgeProbe *, FixPoint *, int32_t, int32_t, int32_t) {
    return -1;
}
int32_t lctmfo00(DecoderContext *, FixPoint, int32_t) {
    return -1;
}
