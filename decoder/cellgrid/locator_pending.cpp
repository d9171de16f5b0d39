// Stand-ins for the Trelmark and Grid Matrix locators until they land:
// nothing found.
#include "cellgrid/locator_api.h"

int32_t lctgfd00(DecoderContext *, FixPoint *) {
    return -1;
}
int32_t lcagfb00(DecoderContext *, FixPoint *) {
    return -1;
}
