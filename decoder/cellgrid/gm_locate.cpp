// Grid Matrix locating: from a macromodule border confirmed on a scan line,
// the checkerboard of macromodule frames is traced, sampled and decoded.
#include "cellgrid/cellgrid.h"
#include "cellgrid/locator_api.h"
#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "kxd.h"

namespace {

// Whether p lies inside the convex quadrilateral q (corners in order).
bool insideQuad(const FixPoint q[4], FixPoint p) {
    int32_t sign = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const FixPoint a = q[i], b = q[(i + 1) & 3];
        const int64_t c = (int64_t{b.x} - a.x) * (int64_t{p.y} - a.y) -
                          (int64_t{b.y} - a.y) * (int64_t{p.x} - a.x);
        const int32_t s = c > 0 ? 1 : c < 0 ? -1 : 0;
        if (s != 0 && sign != 0 && s != sign)
            return false;
        if (s != 0)
            sign = s;
    }
    return true;
}

// Whether the candidate lies in a grid that already failed in this decode.
bool failedBefore(DecoderContext *ctx, FixPoint p) {
    CellGridState &cg = ctx->cellGrid;
    if (cg.failedStamp != ctx->time.decodeStartMs) {
        cg.failedStamp = ctx->time.decodeStartMs;
        cg.failedCount = 0;
    }
    for (int32_t i = 0; i < cg.failedCount; ++i)
        if (insideQuad(cg.failed[i], p))
            return true;
    return false;
}

void rememberFailed(DecoderContext *ctx, int32_t size) {
    CellGridState &cg = ctx->cellGrid;
    // The corner cells of an odd square grid are traced cells: the first
    // and last frames of the first and last rows.
    const int32_t last = cg.frameCount - 1, half = (size - 1) / 2;
    if (last < size)
        return;
    FixPoint *q = cg.failed[cg.failedCount < 8 ? cg.failedCount++ : 7];
    q[0] = cg.frames[0].topLeft;
    q[1] = cg.frames[half].topRight;
    q[2] = cg.frames[last].bottomRight;
    q[3] = cg.frames[last - half].bottomLeft;
}

// Announces a found grid once: the found status to the status callback
// and the locate deadline; true when the search must stop.
bool announceFound(DecoderContext *ctx, bool *announced) {
    if (*announced)
        return false;
    *announced = true;
    ctx->result.status = StatusFoundGridMatrix;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
    if (ctx->settings.timeLimits > 0xFFFFu)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (ctx->settings.timeLimits & 0xFFFFu);
    return uiiytp00(ctx);
}

} // namespace

int32_t lcagfb00(DecoderContext *ctx, FixPoint *candidate) {
    DecodeResult &res = ctx->result;
    const uint32_t start = rtc_now_ms();
    res.passTimes[0] = static_cast<int32_t>(start - ctx->time.decodeStartMs);
    CellGridState &cg = ctx->cellGrid;
    cg.frameCount = 0;
    cg.firstFrameTraced = 0;
    const FixPoint mid{static_cast<int32_t>((int64_t{candidate[0].x} + candidate[1].x) / 2),
                       static_cast<int32_t>((int64_t{candidate[0].y} + candidate[1].y) / 2)};
    if (failedBefore(ctx, mid))
        return -1;
    bool announced = false;
    int32_t r = -1;
    // The frames traced from the first one, then the grid lines through it.
    for (int32_t way = 0; way < 2; ++way) {
        int32_t size = 0;
        const int32_t t = way == 0 ? traceMacromoduleGrid(ctx, candidate[0], candidate[1],
                                                          ctx->linear.moduleEstimate, &size)
                                   : traceMacromoduleLines(ctx, &size);
        if (t == KXD_STOP)
            return t;
        if (t == 0) {
            if (announceFound(ctx, &announced))
                return KXD_STOP;
            r = lctgsa00(ctx, cg.frames, size, size, cg.frameCount, kCellGridGridMatrix, 0);
            res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - start);
            if (r == KXD_STOP)
                return r;
            if (r == 0)
                return uiiydr00(ctx);
            rememberFailed(ctx, size);
        }
        if (cg.firstFrameTraced == 0)
            break;
    }
    return r;
}
