// Stand-in for the Trelmark locator until it lands: nothing found.
#include "cellgrid/locator_api.h"

int32_t lctgfd00(DecoderContext *, FixPoint *) {
    return -1;
}
