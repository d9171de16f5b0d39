#include "support/shot.h"

GreyImage renderConditions(const SymbolModules &m, const ShotConditions &c,
                           RenderedSymbol *placed) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = c.module;
    p.angleDeg = c.angle;
    p.quietZone = c.quietZone;
    if (c.tilt != 0)
        p.perspective = toolkit_tilt_homography(c.tilt, 0, 1000);
    RenderOptions o;
    o.supersample = c.supersample;
    o.seed = c.seed;
    o.barrelK = c.barrel;
    o.illumination = c.light;
    o.blurSigma = c.blur;
    o.noiseSigma = c.noise;
    if (c.frame > 0)
        o.width = o.height = static_cast<int>(m.cols * c.module * c.frame);
    return render_symbol(p, o, placed);
}
