/*
 * Turns a test case into a grey image together with the true positions a decoder test checks
 * against. The text is encoded into a module grid, the grid is placed with its distortions and
 * rendered, and the same placement, options and image then map module coordinates to pixel
 * positions, so picture and truth share one geometry. Encoding and rendering can each fail; the
 * function then returns false before it has written anything to the output.
 */
#include "dm_render_support.h"

#include <cmath>
#include <type_traits>

#include "modules.h"
#include "render.h"
#include "support/points.h"

namespace {

// The toolkit's module record, whatever its name: the third parameter of
// modules_from_zint.
template <class F> struct ThirdParameter;
// Matches a pointer to a function of three or more parameters and strips the reference from the
// third, so that a plain object of that type can be declared.
template <class R, class A, class B, class C, class... Rest>
struct ThirdParameter<R (*)(A, B, C, Rest...)> {
    using type = std::remove_reference_t<C>;
};
using ToolkitModules = ThirdParameter<decltype(&modules_from_zint)>::type;

} // namespace

bool dmRender(const DmRenderCase &rc, DmRendered &out, std::string &err) {
    ToolkitModules m;
    ZintOptions zo;
    zo.extraArgs = rc.zintArgs;
    if (!modules_from_zint("71", rc.text, m, err, zo)) {
        return false;
    }
    SymbolPlacement sp;
    sp.modules = &m;
    sp.moduleSize = rc.moduleSize;
    sp.angleDeg = rc.angleDeg;
    sp.mirror = rc.mirror;
    sp.lightOnDark = rc.lightOnDark;
    sp.quietZone = 4;
    sp.cylinderRadius = rc.cylinderRadius;
    const double w = m.cols * rc.moduleSize;
    const double h = m.height() * rc.moduleSize;
    if (rc.keystone != 0) {
        // The bottom edge narrower than the top by the given fraction.
        const double k = rc.keystone * w / 2;
        // Coordinates are centred on the symbol. With w = 100 and a keystone of 0.05, k is 2.5 and
        // the bottom edge runs from -47.5 to 47.5, 95 wide.
        std::array<Point2, 4> from = {Point2{-w / 2, -h / 2}, Point2{w / 2, -h / 2},
                                      Point2{w / 2, h / 2}, Point2{-w / 2, h / 2}};
        std::array<Point2, 4> to = {Point2{-w / 2, -h / 2}, Point2{w / 2, -h / 2},
                                    Point2{w / 2 - k, h / 2}, Point2{-w / 2 + k, h / 2}};
        sp.perspective = toolkit_homography_from_quads(from, to);
    }
    RenderOptions ro;
    // The diagonal lets the square frame hold the symbol at any angle; 8 modules cover the quiet
    // zone at both ends. For 64 modules of 4 pixels: 362 + 32 + 8 = 402, and 16 more give 418.
    const double diag = std::sqrt(w * w + h * h) + 8 * rc.moduleSize + 8;
    ro.width = static_cast<int>(diag * (1 + rc.barrelK)) + 16;
    ro.height = ro.width;
    ro.barrelK = rc.barrelK;
    ro.blurSigma = rc.blurSigma;
    ro.noiseSigma = rc.noiseSigma;
    ro.seed = rc.seed;
    ro.supersample = rc.supersample;
    GreyImage img = render_symbol(sp, ro, nullptr, &err);
    if (img.width == 0) {
        return false;
    }
    out.width = img.width;
    out.height = img.height;
    out.pixels = img.pixels;
    out.rows = m.rows;
    out.columns = m.cols;
    // Pixel (x, y) covers [x, x + 1): its centre is at x + 0.5, which the
    // decoder's bilinear reads place at x.
    auto place = [&](double u, double v, int32_t *xy) {
        const FixPoint p = modulePoint(sp, ro, img, u, v);
        xy[0] = p.x;
        xy[1] = p.y;
    };
    const double uv[4][2] = {
        {0.5, 0.5}, {m.cols - 0.5, 0.5}, {m.cols - 0.5, m.rows - 0.5}, {0.5, m.rows - 0.5}};
    const double outer[4][2] = {
        {0, 0}, {1.0 * m.cols, 0}, {1.0 * m.cols, 1.0 * m.rows}, {0, 1.0 * m.rows}};
    for (int k = 0; k < 4; ++k) {
        place(uv[k][0], uv[k][1], out.centre[k]);
        place(outer[k][0], outer[k][1], out.outer[k]);
    }
    // Two values a module: with 10 columns, module (1, 2) has its x at index 24 and its y at 25.
    out.moduleCentres.assign(static_cast<size_t>(2 * m.rows * m.cols), 0);
    for (int r = 0; r < m.rows; ++r) {
        for (int c = 0; c < m.cols; ++c) {
            place(c + 0.5, r + 0.5, &out.moduleCentres[static_cast<size_t>(2 * (r * m.cols + c))]);
        }
    }
    return true;
}
