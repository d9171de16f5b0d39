// Services of the toolbox that the Data Matrix samplers call and that are
// not in its headers yet. Their stand-ins live in frame/dm_services_pending.cpp
// until the toolbox provides them.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Sharpened grey value at a whole pixel (0 within 2 pixels of the border).
int32_t uiiygH00(DecoderContext *ctx, int32_t x, int32_t y);

// Regularises an edge list to the module pitch; returns the new width count,
// 0 when it declines, the old count when it gives up.
int32_t poemrv00(const int32_t *derivative, ProbeEdgeSlot *slot, const EdgeProbe *probe,
                 int32_t threshold, int32_t selector, int32_t endMode, int32_t expected);

// Samples every ModuleMatrix row from the edges found along it: 0, 999 when
// stopped, negative when the service is not available.
int32_t uildbp00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 const int32_t *rowPositions, const int32_t *sidePositions,
                 const UnitVector *startDir, const UnitVector *endDir, int32_t gridLength,
                 int32_t scaleDivisor, int32_t scaleFactor, int32_t mode);
