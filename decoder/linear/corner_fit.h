// Sub-pixel corners of a linear symbol that has been read.
#pragma once

#include <cstdint>

struct DecoderContext;

// Refits the corners of the result quadrilateral (sides 0-3 and 1-2 on the
// outer edges of the end bars) to the image: each end bar's outer edge is
// fitted to grey-level crossings across it, and the bar is followed along
// its centre to where it stops. A corner whose refit fails or lands
// implausibly far away keeps its place. `module` is the module width in
// tenths of a pixel. Returns the number of corners moved.
int32_t linear_fitCorners(DecoderContext *ctx, int32_t module);
