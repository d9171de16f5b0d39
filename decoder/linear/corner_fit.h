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
//
// Hints for corners that come from edges already read rather than from
// walks: `nearest` takes the innermost edge near the given side rather than
// the first met from outside (the quiet zone may hold a frame);
// `extraReach` (pixels) lets the bars' ends be looked for that much further
// along them (the sides may be shorter than the bars).
struct CornerFitHints {
    bool nearest = false;
    float extraReach = 0;
};
int32_t linear_fitCorners(DecoderContext *ctx, int32_t module,
                          const CornerFitHints *hints = nullptr);
