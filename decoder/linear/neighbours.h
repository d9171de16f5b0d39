// Services of the other linear Parts that the engine's drivers call: the
// bright-element test of the line utilities, the GS1 DataBar scan-line
// front end and the UPC-E segment check.
#pragma once

#include <cstdint>

struct DecoderContext;

// 1 when the spaces of slot 1 look washed out (retake the line darker).
int32_t uil1vp00(DecoderContext *ctx);
// DataBar front end on a slot's elements: 0 decoded, -1 nothing, 999 stop,
// or a reader's own code above 10.
int32_t dtbreo00(DecoderContext *ctx, int32_t slot, uint32_t databarBits, void *stateBlock);
// 1 when a confirmed UPC-E read is a segment of a longer symbol.
int32_t cduchcc00(DecoderContext *ctx, const int32_t (*starts)[2], const int32_t (*ends)[2],
                  int32_t startStepX, int32_t startStepY, int32_t endStepX, int32_t endStepY,
                  int32_t linesDone, int32_t brightTest, int32_t mode, int32_t lineCount);
