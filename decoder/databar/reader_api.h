// Entry points of the two-line character-stepping reader that the
// bar-pair analyser calls.
#pragma once

#include <cstdint>

struct DecoderContext;

// Prepares the reader along the line from `a` to `b` (pixels).
// 0 prepared, 999 stop, negative when the line is unusable.
int32_t rbs1dpb0(DecoderContext *ctx, const int32_t *a, const int32_t *b, int32_t p0, int32_t p1,
                 int32_t p2);
// Reads along the prepared line. 0 read, 999 stop, else nothing.
int32_t rbs1dc00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1, int32_t p);
