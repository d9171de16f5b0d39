// Shared by the two-line reader's tests.
#pragma once

#include <cmath>

#include "modules.h"
#include "render.h"

// Column (module units) just past the right edge of the first bar that ends
// at or after `fraction` of the symbol's width.
inline double barEndColumn(const SymbolModules &m, double fraction) {
    for (int c = static_cast<int>(fraction * m.cols); c + 1 < m.cols; ++c)
        if (m.dark(c, 0) && !m.dark(c + 1, 0))
            return c + 1;
    return m.cols / 2.0;
}

// A light scratch across the symbol, slanted against the bars: from column
// u0 just above the top row to column u1 just below the bottom row (module
// units), halfWidth pixels to each side of that line, painted in `level`.
inline Occlusion slantedScratch(const SymbolPlacement &p, const RenderOptions &o, int width,
                                int height, double u0, double u1, double halfWidth, double level) {
    const SymbolModules &m = *p.modules;
    const Point2 a = render_map_point(p, o, width, height, u0, -0.5);
    const Point2 b = render_map_point(p, o, width, height, u1, m.height() + 0.5);
    const double dx = b.x - a.x, dy = b.y - a.y, len = std::hypot(dx, dy);
    const double nx = -dy / len * halfWidth, ny = dx / len * halfWidth;
    return Occlusion{
        {{a.x - nx, a.y - ny}, {b.x - nx, b.y - ny}, {b.x + nx, b.y + ny}, {a.x + nx, a.y + ny}},
        level};
}
