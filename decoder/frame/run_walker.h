// The scan-line run walker: start patterns, finders and bull's-eyes, border
// and bar edges, and rows of dots on one line of the sweep.
#pragma once

#include <cstdint>

struct DecoderContext;

// Walks the current scan-line edge list (`count` entries, sentinels
// included) of the line at lineCoord. source 8 or 6, mode 0, 1 or 2.
// 999 stop, otherwise 0 or the last DotCode result.
int32_t analyseScanLine(DecoderContext *ctx, int32_t lineCoord, int32_t count, int32_t source,
                        int32_t mode);
