// Stand-in for the MaxiCode locator until it lands: nothing found.
#include "aztec/locator_api.h"

int32_t lctmfo00(DecoderContext *, FixPoint, int32_t) {
    return -1;
}
