// Stand-in for the decode driver until it lands: the search runs to its end
// without finding anything.
#include "frame/kxd_internal.h"

int32_t runDecodePasses(DecoderContext *) {
    return 0;
}
