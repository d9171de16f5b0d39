// Services of the toolbox that the Data Matrix samplers call and that are
// not in its headers yet. Their stand-ins live in frame/dm_services_pending.cpp
// until the toolbox provides them.
#pragma once

#include <stdint.h>

#include "frame/edge_regular.h"
#include "frame/measure.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// Samples every ModuleMatrix row from the edges found along it: 0, 999 when
// stopped, negative when the service is not available.
int32_t uildbp00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 const int32_t *rowPositions, const int32_t *sidePositions,
                 const UnitVector *startDir, const UnitVector *endDir, int32_t gridLength,
                 int32_t scaleDivisor, int32_t scaleFactor, int32_t mode);
