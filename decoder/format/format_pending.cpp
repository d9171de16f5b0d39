// Stand-ins for the formatting entry points until the formatting stage
// lands: no prefix, nothing formatted.
#include "format/format_api.h"

int32_t cdnrgo00(DecoderContext *) {
    return -2;
}
int32_t frapst00(DecoderContext *) {
    return 0;
}
int32_t frag1a00(DecoderContext *) {
    return 1;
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
int32_t framth00(DecoderContext *) {
    return 1;
}
int32_t fradtf00(DecoderContext *) {
    return 1;
}
