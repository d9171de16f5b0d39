/*
 * Renders a symbol, works out finder geometry from its placement and prepares the decoder context
 * for a finder fit. renderScene comes first, because the other scene helpers map module
 * coordinates through the placement, options and image it fills in. truthRecord builds a record
 * from that geometry alone, while fitFinder obtains one through the context. No helper here hands
 * the image to the context, so that is left to the caller.
 */
#include "qrlocate_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <utility>

#include "../qrsample/qrsample_support.h"
#include "frame/geometry.h"
#include "support/points.h"

namespace qrlocatetest {

FixPoint at(const Scene &s, double u, double v) {
    return modulePoint(s.place, s.opts, s.image, u, v);
}

bool renderScene(Scene *s, const std::string &type, const std::string &text,
                 std::vector<std::string> args) {
    std::string err;
    ZintOptions zo;
    zo.extraArgs = std::move(args);
    if (!modules_from_zint(type, text, s->modules, err, zo))
        return false;
    // The placement points into this same Scene, so a copied Scene would still refer to the
    // modules of the original.
    s->place.modules = &s->modules;
    s->image = render_symbol(s->place, s->opts, nullptr, &err);
    s->n = s->modules.cols;
    return s->image.width > 0;
}

void hide(Scene *s, double u0, double v0, double u1, double v1) {
    Occlusion o;
    o.level = s->place.lightOnDark ? s->opts.darkLevel : s->opts.lightLevel;
    // The corners are mapped with the size of the current image, so the scene must already be
    // rendered. Occlusions accumulate over calls.
    for (auto [u, v] : {std::pair{u0, v0}, {u1, v0}, {u1, v1}, {u0, v1}})
        o.polygon.push_back(
            render_map_point(s->place, s->opts, s->image.width, s->image.height, u, v));
    s->opts.occlusions.push_back(o);
    std::string err;
    s->image = render_symbol(s->place, s->opts, nullptr, &err);
}

namespace {

FixLine lineThrough(FixPoint a, FixPoint b) {
    FixLine l{};
    EXPECT_EQ(fxmtln00(&l, a.x, a.y, b.x, b.y), 0);
    return l;
}

} // namespace

QrFinderRecord truthRecord(const Scene &s, double ox, double oy) {
    QrFinderRecord r{};
    auto p = [&](double u, double v) { return at(s, ox + u, oy + v); };
    // The ring is one module thick, so its centre lines run at 0.5 and 6.5; the widths below still
    // span all 7 modules.
    r.side[0] = p(3.5, 0.5);
    r.side[1] = p(6.5, 3.5);
    r.side[2] = p(3.5, 6.5);
    r.side[3] = p(0.5, 3.5);
    r.centre = p(3.5, 3.5);
    r.lines[0] = lineThrough(p(0.5, 0.5), p(6.5, 0.5));
    r.lines[1] = lineThrough(p(0.5, 3.5), p(6.5, 3.5));
    r.lines[2] = lineThrough(p(0.5, 6.5), p(6.5, 6.5));
    r.lines[3] = lineThrough(p(0.5, 0.5), p(0.5, 6.5));
    r.lines[4] = lineThrough(p(3.5, 0.5), p(3.5, 6.5));
    r.lines[5] = lineThrough(p(6.5, 0.5), p(6.5, 6.5));
    r.corner[0] = p(0.5, 0.5);
    r.corner[1] = p(6.5, 0.5);
    r.corner[2] = p(6.5, 6.5);
    r.corner[3] = p(0.5, 6.5);
    r.width[0] = r.width[1] = static_cast<int32_t>(std::lround(7 * s.place.moduleSize));
    return r;
}

bool fitFinder(DecoderContext *ctx, const Scene &s, double ox, double oy, QrFinderRecord *out) {
    const FixPoint p0 = at(s, ox, oy + 3.5), p1 = at(s, ox + 1, oy + 3.5);
    const double ex = p1.x - p0.x, ey = p1.y - p0.y, len = std::hypot(ex, ey);
    const int32_t dx = static_cast<int32_t>(std::lround(ex / len * 1024));
    const int32_t dy = static_cast<int32_t>(std::lround(ey / len * 1024));
    const int32_t m = static_cast<int32_t>(std::lround(s.place.moduleSize));
    EdgeProbe p{};
    p.stepX = dx;
    p.stepY = dy;
    p.normalX = -dy;
    p.normalY = dx;
    // One step is 1024 units, a pixel, so the probe starts three pixels before the finder's outer
    // edge. At 4 pixels a module its length is 3 + 4 + 28 = 35.
    p.startX = p0.x - 3 * dx;
    p.startY = p0.y - 3 * dy;
    p.length = (m < 6 ? 3 : m / 2) + 4 + static_cast<int32_t>(std::lround(7 * s.place.moduleSize));
    p.halfWidth = m / 5;
    p.span = (m + 1) / 3 > 1 ? (m + 1) / 3 : 1;
    p.ratioNum = 8;
    p.ratioDen = 3;
    p.polaritySign = s.place.lightOnDark ? -1 : 1;
    const int32_t hint = std::abs(p.normalX) < std::abs(p.normalY) ? 1 : -1;
    *out = QrFinderRecord{};
    const int32_t r = lctrgqfr(ctx, out, &p, 0, 0, hint);
    QrFinderCandidate &c = ctx->qr.finder;
    // Reset marks and inversion so that they do not carry over into the next fit on this context.
    for (int32_t &mark : c.directionMarks)
        mark = 0;
    c.polarityInverted = 0;
    return r >= 0;
}

void setCandidate(DecoderContext *ctx, EdgeProbe *probe, double moduleSize) {
    QrFinderCandidate &c = ctx->qr.finder;
    // Widths are in tenths of a pixel: 4.6 gives 46, and m rounds back to 5.
    c.moduleWidth = static_cast<int32_t>(std::lround(moduleSize * 10));
    c.darkWidth = c.moduleWidth;
    c.lightWidth = c.moduleWidth;
    // A polarity the caller has already set is kept.
    if (c.polarity == 0)
        c.polarity = 1;
    c.scanSampleStep = 1;
    c.meanBorderStrength = 60;
    const int32_t m = (c.moduleWidth + 5) / 10;
    *probe = EdgeProbe{};
    probe->halfWidth = m / 5;
    probe->span = (m + 1) / 3 > 1 ? (m + 1) / 3 : 1;
    probe->ratioNum = c.meanBorderStrength;
    probe->ratioDen = c.moduleWidth <= 20 ? 6 : 4;
    probe->polaritySign = c.polarity;
}

double distPx(FixPoint a, FixPoint b) {
    return std::hypot((a.x - b.x) / 1024.0, (a.y - b.y) / 1024.0);
}

} // namespace qrlocatetest
