// Stand-ins for the toolbox services that the Data Matrix samplers call,
// until the toolbox provides them: no sharpened grey, no regularisation of
// edge lists, no edge-following row sampler.
#include "datamatrix/dm_services.h"

int32_t uiiygH00(DecoderContext *, int32_t, int32_t) {
    return 0;
}

int32_t poemrv00(const int32_t *, ProbeEdgeSlot *, const EdgeProbe *, int32_t, int32_t, int32_t,
                 int32_t) {
    return 0;
}

int32_t uildbp00(DecoderContext *, int32_t, int32_t, int32_t, int32_t, const int32_t *,
                 const int32_t *, const UnitVector *, const UnitVector *, int32_t, int32_t, int32_t,
                 int32_t) {
    return -1;
}
