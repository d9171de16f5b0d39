// Stand-ins for the low-resolution, postal, Pharmacode and Korea
// Post readers until they land: nothing is found. (The two-line reader's
// stand-ins are in reader_pending.cpp.)
#include "databar/databar_api.h"

void iilwes00(DecoderContext *, LowResScanParams *params, int32_t *samples, int32_t count) {
    if (params == nullptr)
        return;
    params->samples = samples;
    params->sampleCount = count;
}
int32_t lwrsdc00(DecoderContext *, LowResScanParams *) {
    return -1;
}
int32_t psacgo00(DecoderContext *, int32_t *, int32_t *) {
    return -1;
}
int32_t psacsc00(DecoderContext *, const UnitVector *) {
    return -1;
}
int32_t kraodc00(DecoderContext *) {
    return -1;
}
int32_t pamcsc00(DecoderContext *, const int32_t *, const int32_t *, const UnitVector *) {
    return -1;
}
