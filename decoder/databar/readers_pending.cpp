// Stand-ins for the DataBar, low-resolution, postal, Pharmacode and Korea
// Post readers until they land: nothing is found. (The two-line reader's
// stand-ins are in reader_pending.cpp.)
#include "databar/databar_api.h"

void dbdecd03(DecoderContext *) {}
void dbdecd04(DecoderContext *) {}
int32_t dbdecd01(const int32_t *, int32_t, uint8_t *, int32_t *, int32_t *) {
    return 0;
}
int32_t dbdecd00(int32_t *, int32_t *, int32_t *, int32_t, uint8_t *, int32_t *, int32_t *,
                 DecoderContext *, int32_t *, void *) {
    return 0;
}
int32_t dbdecd02(int32_t *, int32_t *, int32_t *, int32_t, uint8_t *, int32_t *, int32_t *,
                 int32_t *, void *) {
    return 0;
}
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
// Until the composite data field decoder lands a 2D component fails, so that
// its data is never delivered as raw bytes.
int32_t dbdecd09(DecoderContext *, uint8_t *, int32_t *) {
    return -1;
}
