// Stand-ins for the toolbox services that the Data Matrix samplers call,
// until the toolbox provides them: no edge-following row sampler.
#include "datamatrix/dm_services.h"

int32_t uildbp00(DecoderContext *, int32_t, int32_t, int32_t, int32_t, const int32_t *,
                 const int32_t *, const UnitVector *, const UnitVector *, int32_t, int32_t, int32_t,
                 int32_t) {
    return -1;
}
