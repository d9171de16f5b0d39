// Stand-ins for the Trelmark, Grid Matrix and DotCode locators until they
// land: nothing found.
#include "cellgrid/locator_api.h"

int32_t lctgfd00(DecoderContext *, FixPoint *) {
    return -1;
}
int32_t lctddtd0(DecoderContext *, int32_t, int32_t, int32_t) {
    return -1;
}
