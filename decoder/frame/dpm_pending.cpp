// Stand-ins for the direct-part-mark schedules and the retry passes until
// they land: no pass runs and nothing is found. The deadline of a pass is
// armed for real, since every strategy of the decode driver needs it.
#include "frame/context.h"
#include "frame/dpm_api.h"

void percst00(DecoderContext *ctx, int32_t) {
    const uint32_t limits = ctx->active.activeTimeLimits;
    const uint32_t locate = limits >> 16;
    const uint32_t budget = locate != 0 ? locate : limits;
    ctx->time.searchDeadlineMs = budget == 0 ? 0 : ctx->time.decodeStartMs + budget;
}
int32_t percdp00(DecoderContext *) {
    return 0;
}
int32_t percrd01(DecoderContext *) {
    return 0;
}
int32_t perced01(DecoderContext *) {
    return 0;
}
void perced00(DecoderContext *) {}
int32_t uiiyem00(const uint8_t *, int32_t, int32_t, int32_t, int32_t *) {
    return 0;
}
