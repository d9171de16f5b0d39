/*
 * Converts renderer positions to the decoder's fixed point: modulePoint() maps through the
 * renderer, decoderPoint() takes off the half pixel and fixPoint() rounds.
 */
#include "support/points.h"

#include <cmath>

FixPoint fixPoint(double x, double y) {
    return FixPoint{static_cast<int32_t>(std::lround(x * 1024)),
                    static_cast<int32_t>(std::lround(y * 1024))};
}

FixPoint decoderPoint(Point2 p) {
    return fixPoint(p.x - 0.5, p.y - 0.5);
}

FixPoint modulePoint(const SymbolPlacement &place, const RenderOptions &opts, const GreyImage &img,
                     double u, double v) {
    return decoderPoint(render_map_point(place, opts, img.width, img.height, u, v));
}

UnitVector unitVectorBetween(FixPoint from, FixPoint to) {
    const double dx = to.x - from.x, dy = to.y - from.y, len = std::hypot(dx, dy);
    // Coinciding points have no direction; a fixed one avoids dividing by zero.
    if (len == 0)
        return UnitVector{1024, 0};
    return UnitVector{static_cast<int32_t>(std::lround(dx * 1024 / len)),
                      static_cast<int32_t>(std::lround(dy * 1024 / len))};
}

void pixelOf(FixPoint p, int32_t out[2]) {
    // Adding half a pixel first rounds to nearest: 1536 (1.5) gives 2.
    out[0] = (p.x + 512) >> 10;
    out[1] = (p.y + 512) >> 10;
}
