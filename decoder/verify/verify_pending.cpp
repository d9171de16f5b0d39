// Stand-ins for the image analyses and graders until they land: neutral
// answers (no brightness, AGC scale 100 = keep the exposure, no region, a
// normal scene, no motion, nothing graded).
#include "verify/verify_api.h"

int32_t cgadda00(DecoderContext *, int32_t) {
    return 0;
}
int32_t cgacpg00(DecoderContext *, int32_t) {
    return 100;
}
int32_t cgaqcp00(DecoderContext *) {
    return 0;
}
int32_t ptenrd00(DecoderContext *, int32_t) {
    return 0;
}
void runMotionStep(DecoderContext *) {}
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
