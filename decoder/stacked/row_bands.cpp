/*
 * Turns the four corners of one decoded row into a frame with a centre line, a unit vector across
 * the rows and a module width, then places bands at offsets along that vector. A band is handed on
 * through the corners of the result record, so each placement overwrites the last, and the
 * symbol's own corners have to be written after the walks. The walk itself comes from the caller's
 * walker and is run once on each side of the seed row. A separate test tells whether a point lies
 * in a symbol already found.
 */
#include "stacked/row_bands.h"

#include <cmath>

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "linear/engine.h"
#include "stacked/stacked_api.h"

namespace {

BandPoint add(BandPoint a, BandPoint b) {
    return {a.x + b.x, a.y + b.y};
}
BandPoint scale(BandPoint a, float s) {
    return {a.x * s, a.y * s};
}

} // namespace

bool rowBands_frame(const int32_t corners[8], float modules, float margin, float minModule,
                    RowBandFrame *f) {
    const BandPoint P[4] = {{static_cast<float>(corners[0]), static_cast<float>(corners[1])},
                            {static_cast<float>(corners[2]), static_cast<float>(corners[3])},
                            {static_cast<float>(corners[4]), static_cast<float>(corners[5])},
                            {static_cast<float>(corners[6]), static_cast<float>(corners[7])}};
    // Midpoints of the two short sides. Corners (0,0), (200,0), (200,20), (0,20) give a = (0,10)
    // and b = (200,10); with 100 modules the module is 2 pixels.
    const BandPoint a = scale(add(P[0], P[3]), 0.5f), b = scale(add(P[1], P[2]), 0.5f);
    const BandPoint d = {b.x - a.x, b.y - a.y};
    const float length = std::sqrt(d.x * d.x + d.y * d.y);
    // Also keeps the divisions by modules and by length below away from zero.
    if (length < 20.0f || modules <= 0)
        return false;
    f->module = length / modules;
    if (f->module < minModule)
        return false;
    const BandPoint u = scale(d, 1.0f / length);
    BandPoint n = {-u.y, u.x};
    const BandPoint side = {(P[3].x + P[2].x - P[0].x - P[1].x) * 0.5f,
                            (P[3].y + P[2].y - P[0].y - P[1].y) * 0.5f};
    // A perpendicular has two possible directions; this picks the one towards corners 3 and 2, so
    // a positive offset means the same side whatever way the corners wind.
    if (n.x * side.x + n.y * side.y < 0)
        n = scale(n, -1.0f);
    f->a = a;
    f->b = b;
    f->across = n;
    f->start = add(a, scale(u, -margin * f->module));
    f->end = add(b, scale(u, margin * f->module));
    f->half = 1.0f * f->module;
    return true;
}

BandPoint rowBands_middle(const RowBandFrame &f) {
    return scale(add(f.a, f.b), 0.5f);
}

// Corners are stored as they pass the check, so after false the result may hold a mix of new and
// old ones.
bool rowBands_set(DecoderContext *ctx, const RowBandFrame &f, float offset) {
    const BandPoint shift = scale(f.across, offset);
    const BandPoint lo = scale(f.across, -f.half), hi = scale(f.across, f.half);
    const BandPoint p[4] = {add(add(f.start, shift), lo), add(add(f.end, shift), lo),
                            add(add(f.end, shift), hi), add(add(f.start, shift), hi)};
    const ImageDesc &im = ctx->settings.image;
    for (int k = 0; k < 4; ++k) {
        if (p[k].x < 0 || p[k].y < 0 || p[k].x > static_cast<float>(im.width - 1) ||
            p[k].y > static_cast<float>(im.height - 1))
            return false;
        ctx->result.corners[k][0] = static_cast<int32_t>(std::lround(p[k].x));
        ctx->result.corners[k][1] = static_cast<int32_t>(std::lround(p[k].y));
    }
    return true;
}

void rowBands_symbolCorners(DecoderContext *ctx, const RowBandFrame &f, float lo, float hi) {
    const BandPoint q[4] = {add(f.a, scale(f.across, lo)), add(f.b, scale(f.across, lo)),
                            add(f.b, scale(f.across, hi)), add(f.a, scale(f.across, hi))};
    for (int k = 0; k < 4; ++k) {
        ctx->result.corners[k][0] = static_cast<int32_t>(std::lround(q[k].x));
        ctx->result.corners[k][1] = static_cast<int32_t>(std::lround(q[k].y));
    }
}

int32_t rowBands_walkBothWays(DecoderContext *ctx, const RowBandFrame &f,
                              const RowBandWalker &walker) {
    LinearState &lin = ctx->linear;
    const int32_t keepStep = lin.samplingStep, keepMean = lin.moduleEstimate;
    int32_t got = walker.walk(ctx, f, -1);
    if (got != kLinearStop)
        got = walker.walk(ctx, f, 1);
    // Restored after a stop as well, since the return comes below. Both directions share these
    // values, so the second walk starts from what the first left.
    lin.samplingStep = keepStep;
    lin.moduleEstimate = keepMean;
    return got;
}

int32_t rowBands_fail(DecoderContext *ctx) {
    ctx->result.data[0] = 0;
    ctx->result.dataLength = 0;
    return -1;
}

bool stacked_insideFoundSymbol(const DecoderContext *ctx, float x, float y, uint32_t symbologyEx) {
    const BandPoint pt{x, y};
    const int32_t count = toolbox_foundCount(ctx, 0);
    for (int32_t i = 0; i < count; ++i) {
        int32_t q[8];
        uint32_t sym = 0, symEx = 0;
        // Entries that cannot be read, or belong to another symbology, are passed over.
        if (toolbox_foundEntry(ctx, 0, i, q, &sym, &symEx) != 0 || sym != 0 || symEx != symbologyEx)
            continue;
        int sign = 0;
        bool inside = true;
        for (int k = 0; k < 4 && inside; ++k) {
            const float ax = static_cast<float>(q[2 * k]), ay = static_cast<float>(q[2 * k + 1]);
            const float bx = static_cast<float>(q[(2 * k + 2) % 8]);
            const float by = static_cast<float>(q[(2 * k + 3) % 8]);
            // The cross product's sign tells on which side of an edge the point lies. In a convex
            // outline a point inside has the same sign at all four edges, whichever way the
            // corners wind; zero, on the edge's line, decides nothing.
            const float cross = (bx - ax) * (pt.y - ay) - (by - ay) * (pt.x - ax);
            const int s = cross > 0 ? 1 : (cross < 0 ? -1 : 0);
            if (s != 0 && sign != 0 && s != sign)
                inside = false;
            if (s != 0)
                sign = s;
        }
        if (inside)
            return true;
    }
    return false;
}
