/*
 * Builds synthetic scenes for finder tests and the decoder state that goes with them. Symbol
 * modules come from zint or from text rows, and both ways end in the same rendering step, which
 * leaves modules, placement and image together in a FinderScene. Points given in modules are then
 * mapped through that stored placement, so a probe laid by fitProbe matches the pixels drawn. A
 * scene therefore has to be filled before points or probes are taken from it.
 */
#include "qrfit_support.h"

#include <string.h>

#include <cmath>

#include "frame/probes.h"
#include "support/context.h"
#include "support/image_description.h"
#include "support/points.h"

namespace qrfittest {

std::unique_ptr<DecoderContext> makeContext() {
    auto ctx = zeroedContext();
    ctx->active.activeSymbologyMask = SYM_QRCODE;
    ctx->linear.polarity = 1;
    return ctx;
}

// Works on a copy of the placement whose module pointer is set to this scene's own modules,
// because a copied FinderScene would still carry a pointer into the scene it was copied from.
FixPoint FinderScene::at(double u, double v) const {
    SymbolPlacement p = place;
    p.modules = &modules;
    return modulePoint(p, opts, image, u, v);
}

namespace {

void renderScene(FinderScene *s, double moduleSize, double angleDeg, bool lightOnDark) {
    s->place.modules = &s->modules;
    s->place.moduleSize = moduleSize;
    s->place.angleDeg = angleDeg;
    s->place.lightOnDark = lightOnDark;
    s->place.quietZone = 6;
    s->image = render_symbol(s->place, s->opts);
}

} // namespace

bool makeQrScene(FinderScene *s, double moduleSize, double angleDeg, bool lightOnDark,
                 const std::string &text) {
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=1"};
    if (!modules_from_zint("QRCODE", text, s->modules, err, zo))
        return false;
    renderScene(s, moduleSize, angleDeg, lightOnDark);
    return s->image.width > 0;
}

// The first row sets the column count, so rowCount must be at least 1 and no later row may be
// shorter than the first.
void makeRowsScene(FinderScene *s, const char *const *rows, int rowCount, double moduleSize,
                   double angleDeg, bool lightOnDark) {
    SymbolModules &m = s->modules;
    m.rows = rowCount;
    m.cols = static_cast<int>(strlen(rows[0]));
    m.cells.assign(static_cast<size_t>(m.rows) * m.cols, 0);
    m.rowHeights.assign(m.rows, 1.0);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.cols; ++c)
            m.cells[static_cast<size_t>(r) * m.cols + c] = rows[r][c] == '#' ? 1 : 0;
    renderScene(s, moduleSize, angleDeg, lightOnDark);
}

void setCandidate(DecoderContext *ctx, double moduleSize, int32_t polarity) {
    QrFinderCandidate &c = ctx->qr.finder;
    c = QrFinderCandidate{};
    // Widths are held in tenths of a pixel: 2.5 pixels a module gives 25.
    c.moduleWidth = static_cast<int32_t>(std::lround(moduleSize * 10));
    c.darkWidth = c.moduleWidth;
    c.lightWidth = c.moduleWidth;
    c.polarity = polarity;
    c.scanSampleStep = 1;
}

EdgeProbe fitProbe(const FinderScene &s, double u, double v, double du, double dv, int32_t *hint) {
    const FixPoint p0 = s.at(u, v), p1 = s.at(u + du, v + dv);
    const double ex = p1.x - p0.x, ey = p1.y - p0.y, len = std::hypot(ex, ey);
    // The direction is a unit vector scaled by 1024, the FixPoint length of one pixel, so 3 * dx
    // below steps back three pixels.
    const int32_t dx = static_cast<int32_t>(std::lround(ex / len * 1024));
    const int32_t dy = static_cast<int32_t>(std::lround(ey / len * 1024));
    EdgeProbe p{};
    const int32_t m = static_cast<int32_t>(std::lround(s.place.moduleSize));
    p.stepX = dx;
    p.stepY = dy;
    // The search's border vector (bx, by) has the probe direction (by, -bx).
    p.normalX = -dy;
    p.normalY = dx;
    p.startX = p0.x - 3 * dx;
    p.startY = p0.y - 3 * dy;
    const int32_t b = m < 6 ? 3 : m / 2;
    // At 5 pixels a module b is 3 and the length 3 + 4 + 35 = 42, enough for the three pixels of
    // lead-in, the seven finder modules and a few pixels beyond.
    p.length = b + 4 + static_cast<int32_t>(std::lround(7 * s.place.moduleSize));
    p.halfWidth = m / 5;
    p.span = (m + 1) / 3 > 1 ? (m + 1) / 3 : 1;
    p.ratioNum = 8;
    p.ratioDen = 3;
    p.polaritySign = s.place.lightOnDark ? -1 : 1;
    *hint = std::abs(p.normalX) < std::abs(p.normalY) ? 1 : -1;
    return p;
}

double pixelDistance(FixPoint a, FixPoint b) {
    return std::hypot(a.x - b.x, a.y - b.y) / 1024.0;
}

} // namespace qrfittest
