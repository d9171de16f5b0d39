// Trelmark locating: from the start pattern the point classifier found,
// the grid of cells is traced, sampled, decoded and delivered.
#include "cellgrid/cellgrid.h"
#include "cellgrid/locator_api.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

int32_t lctgfd00(DecoderContext *ctx, FixPoint *candidate) {
    DecodeResult &res = ctx->result;
    const uint32_t start = rtc_now_ms();
    res.passTimes[0] = static_cast<int32_t>(start - ctx->time.decodeStartMs);
    CellGridState &cg = ctx->cellGrid;
    cg.frameCount = 0;
    int32_t rows = 0, columns = 0, module = 0;
    const int32_t t = traceTrelmarkGrid(ctx, candidate, &rows, &columns, &module);
    if (t != 0)
        return t;
    cg.tmModuleTenths = module;
    res.status = StatusFoundTrelmark;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
    if (uiiytp00(ctx))
        return KXD_STOP;
    const int32_t r = lctgsa00(ctx, cg.frames, rows, columns, cg.frameCount, kCellGridTrelmark, 0);
    res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
    if (r == KXD_STOP)
        return r;
    if (r != 0)
        return -1;
    return uiiydr00(ctx);
}
