// Stand-in for the ID-document stage, not built yet: nothing formatted.
#include "format/format_api.h"

int32_t frapst00(DecoderContext *) {
    return 0;
}
