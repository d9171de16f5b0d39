// Grid Matrix locating: from a macromodule border confirmed on a scan line,
// the checkerboard of macromodule frames is traced, sampled and decoded.
#include "cellgrid/cellgrid.h"
#include "cellgrid/locator_api.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

int32_t lcagfb00(DecoderContext *ctx, FixPoint *candidate) {
    DecodeResult &res = ctx->result;
    const uint32_t start = rtc_now_ms();
    res.passTimes[0] = static_cast<int32_t>(start - ctx->time.decodeStartMs);
    ctx->cellGrid.frameCount = 0;
    int32_t size = 0;
    const int32_t t =
        traceMacromoduleGrid(ctx, candidate[0], candidate[1], ctx->linear.moduleEstimate, &size);
    if (t != 0)
        return t;
    res.status = StatusFoundGridMatrix;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
    if (ctx->settings.timeLimits > 0xFFFFu)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (ctx->settings.timeLimits & 0xFFFFu);
    if (uiiytp00(ctx))
        return KXD_STOP;
    const int32_t r = lctgsa00(ctx, ctx->cellGrid.frames, size, size, ctx->cellGrid.frameCount,
                               kCellGridGridMatrix, 0);
    res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
    if (r != 0)
        return r;
    return uiiydr00(ctx);
}
