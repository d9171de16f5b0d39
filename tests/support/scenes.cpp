/*
 * Turns a Scene into render options and a list of painted polygons, then hands both to the
 * toolkit's renderer. The image size is settled first, because the polygons are given in symbol
 * modules and mapped to pixels for that size. Frame, scratches and covers are then appended as
 * occlusions.
 */
#include "support/scenes.h"

#include <cmath>

namespace {

constexpr double kPi = 3.14159265358979323846;

} // namespace

GreyImage renderScene(const SymbolModules &m, const Scene &scene, RenderedSymbol *where) {
    SymbolPlacement place;
    place.modules = &m;
    place.moduleSize = scene.module;
    place.angleDeg = scene.angle;
    place.quietZone = scene.quietZone;
    RenderOptions opts;
    opts.blurSigma = scene.blur;
    opts.noiseSigma = scene.noise;
    opts.seed = scene.seed;
    opts.supersample = 4;
    opts.illumination = scene.illumination;
    if (scene.tilt != 0)
        place.perspective = toolkit_tilt_homography(scene.tilt, 0, 1000);
    // The image holds the symbol, its quiet zone and the frame at any angle.
    const double frame = scene.frameGap >= 0 ? scene.frameGap + scene.frameWidth : 0;
    // With 100 columns, quiet zone 10, gap 1, frame width 2 and 2 pixels a module, w is (100 + 2 *
    // 13) * 2 = 252, and an unturned image is 260 wide.
    const double w = (m.cols + 2 * (scene.quietZone + frame)) * scene.module;
    const double h = (m.height() + 2 * (scene.quietZone + frame)) * scene.module;
    const double a = scene.angle * kPi / 180;
    opts.width = static_cast<int>(std::fabs(w * std::cos(a)) + std::fabs(h * std::sin(a))) + 8;
    opts.height = static_cast<int>(std::fabs(w * std::sin(a)) + std::fabs(h * std::cos(a))) + 8;
    if (scene.width > 0 && scene.height > 0) {
        opts.width = scene.width;
        opts.height = scene.height;
    }
    // Zero leaves the size to the renderer; map below needs a known width and height, so this
    // returns before any polygon is made.
    if (scene.fitImage) {
        opts.width = opts.height = 0;
        return render_symbol(place, opts, where);
    }
    auto map = [&](double u, double v) {
        return render_map_point(place, opts, opts.width, opts.height, u, v);
    };
    auto rect = [&](double u0, double v0, double u1, double v1, double level) {
        Occlusion o;
        o.polygon = {map(u0, v0), map(u1, v0), map(u1, v1), map(u0, v1)};
        o.level = level;
        opts.occlusions.push_back(o);
    };
    const double cols = m.cols, height = m.height();
    if (scene.frameGap >= 0) {
        const double g = scene.frameGap, fw = scene.frameWidth;
        rect(-g - fw, -g - fw, cols + g + fw, -g, opts.darkLevel);
        rect(-g - fw, height + g, cols + g + fw, height + g + fw, opts.darkLevel);
        // The side bars stop at the gap's edge, as the top and bottom bars already fill the
        // corners.
        rect(-g - fw, -g, -g, height + g, opts.darkLevel);
        rect(cols + g, -g, cols + g + fw, height + g, opts.darkLevel);
    }
    for (const Scratch &s : scene.scratches) {
        const double r = s.angle * kPi / 180;
        const double du = std::cos(r), dv = std::sin(r);
        // (nu, nv) is half the scratch's width, at right angles to its direction (du, dv).
        const double nu = -dv * s.width / 2, nv = du * s.width / 2;
        // Longer than the diagonal, so a scratch through a point of the symbol leaves it at both
        // ends.
        const double reach = cols + height;
        Occlusion o;
        o.polygon = {map(s.u - du * reach + nu, s.v - dv * reach + nv),
                     map(s.u + du * reach + nu, s.v + dv * reach + nv),
                     map(s.u + du * reach - nu, s.v + dv * reach - nv),
                     map(s.u - du * reach - nu, s.v - dv * reach - nv)};
        o.level = s.dark ? opts.darkLevel : opts.lightLevel;
        opts.occlusions.push_back(o);
    }
    for (const Cover &c : scene.covers)
        rect(c.u0, c.v0, c.u1, c.v1, c.level);
    return render_symbol(place, opts, where);
}
