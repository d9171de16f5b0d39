// Points between the test-image toolkit and the decoder. The renderer's
// pixel x covers [x, x + 1); the decoder puts the centre of pixel x at x and
// counts in 1/1024 pixel (FixPoint).
#pragma once

#include "frame/toolbox_types.h"
#include "render.h"

// (x, y) in pixels as a FixPoint, rounded to the nearest 1/1024.
FixPoint fixPoint(double x, double y);

// A renderer point in the decoder's convention.
FixPoint decoderPoint(Point2 p);

// Where module-space point (u, v) of a placement lands in the rendered
// image, in the decoder's convention.
FixPoint modulePoint(const SymbolPlacement &place, const RenderOptions &opts, const GreyImage &img,
                     double u, double v);

// The unit vector (1024 = 1) from one point to another.
UnitVector unitVectorBetween(FixPoint from, FixPoint to);

// A FixPoint rounded to whole pixels, as the scan entries take them.
void pixelOf(FixPoint p, int32_t out[2]);
