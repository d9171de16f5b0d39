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
