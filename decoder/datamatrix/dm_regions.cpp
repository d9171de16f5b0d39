// Multi-region records of large Data Matrix symbols and two small helpers:
// pulling a point back inside the image and the weakest edge along a line.
#include <string.h>

#include "datamatrix/dm_sample.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"

int32_t dmRegionsFromCrossings(DataRegionQuad *out, int32_t regionsPerRow, int32_t regionRows,
                               int32_t modulesA, int32_t modulesB, const CrossingGrid *grid) {
    // N regions in a row need N + 1 crossings, so a count equal to DM_CROSSING_SIDE is already one
    // too many.
    if (regionsPerRow < 1 || regionRows < 1 || regionsPerRow >= DM_CROSSING_SIDE ||
        regionRows >= DM_CROSSING_SIDE) {
        return -1;
    }
    const int32_t count = (regionRows + 1) * (regionsPerRow + 1);
    return lctd2fdr(out, regionsPerRow, regionRows, modulesA, modulesB,
                    reinterpret_cast<const GridCrossing *>(grid->cell), count);
}

// Moves the point in place; when the step limit runs out it may still fail the image test, and the
// returned count does not tell these cases apart.
int32_t dsml2mei(DecoderContext *ctx, FixPoint *point, int32_t towardX, int32_t towardY,
                 int32_t *steps, int32_t margin) {
    UnitVector u{0, 0};
    const int32_t d = fxmtgt01(&u, towardX, towardY, point->x, point->y, 6);
    int32_t count = 0;
    if (d > 0) {
        // The distance is in 1/16 pixel and is rounded to whole steps: d = 40 (2.5 pixels) gives
        // (2560 + 512) / 1024 = 3.
        const int32_t limit = (d * 64 + 512) / 1024;
        while (count < limit && lctd2ipo(ctx, point->x, point->y, margin) != 0) {
            // One pixel toward the toward-point (u points away from it).
            point->x -= u.x;
            point->y -= u.y;
            ++count;
        }
    }
    if (steps != nullptr) {
        *steps = count;
    }
    return count;
}

int32_t dmsample2_estimateEdgeStrength(DecoderContext *ctx, int32_t ax, int32_t ay, int32_t bx,
                                       int32_t by, int32_t percent) {
    UnitVector u{0, 0};
    const int32_t d = fxmtgt01(&u, ax, ay, bx, by, 6);
    EdgeProbe &probe = ctx->toolbox.probe;
    // The share of the line to probe, in whole pixels: d = 160 at 50 percent gives (5120 + 512) /
    // 1024 = 5. The product is taken in 64 bits so that long lines do not overflow.
    const int32_t length =
        static_cast<int32_t>((static_cast<int64_t>(percent) * d * 64 / 100 + 512) / 1024);
    lctd2pb0(&probe, u.x, u.y, length, ctx->linear.polarity == -1 ? -1 : 1, 3, 0);
    probe.startX = ax;
    probe.startY = ay;
    const int32_t r = poeeEg01(ctx, &probe, 0, 2);
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (r <= 0 || slot.count <= 0) {
        return 0;
    }
    const int32_t *deriv = ctx->linear.profile.derivative;
    // Also the ceiling of the result: stronger edges still give 1000.
    int32_t weakest = 1000;
    for (int32_t k = 0; k < slot.count && k < kSlotMaxEdges; ++k) {
        // Edges are in tenths of a sample, rounded to the nearest: 47 reads derivative 5.
        int32_t idx = (slot.edges[k] + 5) / 10;
        if (idx < 0) {
            idx = 0;
        } else if (idx >= kProfileSamples) {
            idx = kProfileSamples - 1;
        }
        int32_t v = deriv[idx];
        // Rising and falling edges count alike, by size.
        if (v < 0) {
            v = -v;
        }
        if (v < weakest) {
            weakest = v;
        }
    }
    // The floor of 8 keeps a very weak edge distinct from 0, which means that no edge was found.
    return weakest < 8 ? 8 : weakest;
}
