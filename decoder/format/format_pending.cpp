// Stand-ins for the formatting stages not built yet (ID documents, UDI, UID,
// ISO/IEC 15434): nothing formatted.
#include "format/format_api.h"

int32_t frapst00(DecoderContext *) {
    return 0;
}
int32_t frauia00(DecoderContext *) {
    return 1;
}
int32_t frauda00(DecoderContext *) {
    return 1;
}
int32_t fmtsaa00(DecoderContext *) {
    return 1;
}
