// Sampling module rows from the edges an edge probe finds along each row.
#include <cmath>
#include <cstring>

#include "frame/context.h"
#include "frame/module_grid.h"
#include "frame/fixmath.h"

// Edge probe of the toolbox (frame/probes.h): edges of the probe's line into
// the numbered slot.
int32_t poeeEg01(DecoderContext *ctx, EdgeProbe *probe, int32_t slot, int32_t mode);

namespace {

constexpr int32_t kStop = 999;

// Band half-width and derivative span by module size.
void bandForModule(int32_t module, int32_t *halfWidth, int32_t *span) {
    if (module <= 50) {
        *halfWidth = 0;
        *span = 2;
    } else if (module <= 60) {
        *halfWidth = 1;
        *span = 3;
    } else if (module <= 80) {
        *halfWidth = 1;
        *span = 5;
    } else if (module <= 100) {
        *halfWidth = 3;
        *span = 6;
    } else {
        *halfWidth = 3;
        *span = 9;
    }
}

} // namespace

int32_t uildbp00(DecoderContext *ctx, int32_t startX, int32_t startY, int32_t endX, int32_t endY,
                 const int32_t *along, const int32_t *across, UnitVector startDir,
                 UnitVector endDir, int32_t gridLength, int32_t scaleDivisor, int32_t scaleFactor,
                 int32_t mode) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t R = mm.rows, K = mm.columns;
    if (along == nullptr || across == nullptr || R < 1 || K < 2 || R > MODULE_MATRIX_MAX_SIDE ||
        K > MODULE_MATRIX_MAX_SIDE || gridLength <= 0 || scaleDivisor == 0)
        return -1;
    const bool backwards = mode == 2;
    const int64_t factor = scaleFactor & 0xFFFFFF;
    int32_t module = ctx->linear.moduleEstimate;
    if (backwards)
        module = clamp32(static_cast<int64_t>(module) * 10);
    int32_t halfWidth = 0, span = 1;
    bandForModule(module, &halfWidth, &span);
    // Grid positions of one pitch before the first and after the last centre.
    const int64_t first = 2 * static_cast<int64_t>(along[0]) - along[1];
    const int64_t last = 2 * static_cast<int64_t>(along[K - 1]) - along[K - 2];

    for (int32_t r = 0; r < R; ++r) {
        uint8_t *row = mm.modules + r * K;
        // The row's line from the start side to the end side.
        const int64_t p = across[r];
        const int64_t q = p * factor / scaleDivisor;
        const int64_t sx = startX + p * startDir.x / 1024, sy = startY + p * startDir.y / 1024;
        const int64_t ex = endX + q * endDir.x / 1024, ey = endY + q * endDir.y / 1024;
        const double dx = static_cast<double>(ex - sx), dy = static_cast<double>(ey - sy);
        const double len = std::sqrt(dx * dx + dy * dy);
        std::memset(row, 0, static_cast<size_t>(K));
        if (len >= 1.0) {
            // Grid positions scale by the row's length over the grid length.
            const double unit = len / gridLength;
            const double ux = dx / len, uy = dy / len;
            const double from = static_cast<double>(backwards ? last : first) * unit;
            const double reach = static_cast<double>(last - first) * unit; // 1/1024 pixel
            EdgeProbe &probe = ctx->toolbox.probe;
            const int32_t sign = backwards ? -1 : 1;
            probe.stepX = static_cast<int32_t>(std::lround(sign * ux * 1024));
            probe.stepY = static_cast<int32_t>(std::lround(sign * uy * 1024));
            probe.normalX = probe.stepY;
            probe.normalY = -probe.stepX;
            probe.startX = clamp32(sx + std::llround(from * ux));
            probe.startY = clamp32(sy + std::llround(from * uy));
            probe.length = clamp32(std::llround(reach / 1024)) + 2;
            probe.halfWidth = halfWidth;
            probe.span = span;
            probe.auxWord = 1;
            probe.ratioDen = 3;
            probe.polaritySign = ctx->linear.polarity < 0 ? -1 : 1;
            const int32_t plannedX = probe.startX, plannedY = probe.startY;
            const int32_t found = poeeEg01(ctx, &probe, 0, 2);
            // The probe may round its start to a whole pixel; its edges are
            // measured from there.
            const double moved = (static_cast<double>(probe.startX) - plannedX) * sign * ux +
                                 (static_cast<double>(probe.startY) - plannedY) * sign * uy;
            const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
            const int32_t edges = (found >= 0 && slot.count >= 0) ? slot.count + 1 : 0;
            // Module values: light before the first edge, toggled by each
            // edge a centre passes; two edges passed at once cancel.
            int32_t colour = 0, k = 0;
            for (int32_t i = 0; i < K; ++i) {
                const int64_t g = backwards ? last - along[K - 1 - i] : along[i] - first;
                const double centre = (static_cast<double>(g) * unit - moved) * 10 / 1024; // tenths
                while (k < edges && centre > slot.edges[k]) {
                    if (k + 1 < edges && centre > slot.edges[k + 1]) {
                        k += 2;
                    } else {
                        colour ^= 1;
                        k += 1;
                    }
                }
                row[backwards ? K - 1 - i : i] = static_cast<uint8_t>(colour);
            }
        }
        if (uiiytp00(ctx) != 0)
            return kStop;
    }
    return 0;
}
