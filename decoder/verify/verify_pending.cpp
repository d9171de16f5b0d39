// Stand-ins for the print-quality graders until they land: nothing graded.
#include "verify/verify_api.h"

void vrfdgx00(DecoderContext *) {}
void vrf1dx00(DecoderContext *) {}

int32_t vrfcld00(const int32_t *list, int32_t value, int32_t count) {
    int32_t best = 999900;
    for (int32_t i = 0; list != nullptr && i < count; i++) {
        int64_t d = static_cast<int64_t>(list[i]) - value;
        if (d < 0)
            d = -d;
        if (d < best)
            best = static_cast<int32_t>(d);
    }
    return best;
}
