// Small fixed-point helpers of the cell-grid locator: points moved along
// unit directions, lengths, module distances, edge probes aimed along a
// direction and the lines of cell frames.
#pragma once

#include <stdint.h>

#include <cmath>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/toolbox_types.h"

// p moved by `distance` (1/1024 pixel) along the unit direction d (Q10).
inline FixPoint cellMove(FixPoint p, UnitVector d, int64_t distance) {
    return FixPoint{static_cast<int32_t>(p.x + d.x * distance / 1024),
                    static_cast<int32_t>(p.y + d.y * distance / 1024)};
}

// Distance of two points in 1/1024 pixel.
inline int64_t cellDistance(FixPoint a, FixPoint b) {
    const double dx = static_cast<double>(int64_t{b.x} - a.x);
    const double dy = static_cast<double>(int64_t{b.y} - a.y);
    return static_cast<int64_t>(std::llround(std::sqrt(dx * dx + dy * dy)));
}

// Unit direction (Q10) from a to b; (0, 0) when they coincide.
inline UnitVector cellUnit(FixPoint a, FixPoint b) {
    const double dx = static_cast<double>(int64_t{b.x} - a.x);
    const double dy = static_cast<double>(int64_t{b.y} - a.y);
    const double l = std::sqrt(dx * dx + dy * dy);
    if (l <= 0)
        return UnitVector{0, 0};
    return UnitVector{static_cast<int32_t>(std::lround(dx * 1024 / l)),
                      static_cast<int32_t>(std::lround(dy * 1024 / l))};
}

inline UnitVector cellNegate(UnitVector d) {
    return UnitVector{-d.x, -d.y};
}

inline int64_t cellDot(UnitVector a, UnitVector b) {
    return int64_t{a.x} * b.x + int64_t{a.y} * b.y;
}

// The midpoint of two points.
inline FixPoint cellMiddle(FixPoint a, FixPoint b) {
    return FixPoint{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                    static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
}

// a + (b - a) * num / den.
inline FixPoint cellBetween(FixPoint a, FixPoint b, int32_t num, int32_t den) {
    return FixPoint{static_cast<int32_t>(a.x + (int64_t{b.x} - a.x) * num / den),
                    static_cast<int32_t>(a.y + (int64_t{b.y} - a.y) * num / den)};
}

// `count` / `den` modules of the context's module size (tenths of a
// pixel) in 1/1024 pixel.
inline int64_t cellModules(const DecoderContext *ctx, int32_t count, int32_t den = 1) {
    return int64_t{ctx->linear.moduleEstimate} * 1024 * count / (10 * int64_t{den});
}

// The same in whole samples of one pixel (at least `least`).
inline int32_t cellModuleSamples(const DecoderContext *ctx, int32_t count, int32_t den,
                                 int32_t least) {
    const int32_t n = static_cast<int32_t>((cellModules(ctx, count, den) + 512) / 1024);
    return n < least ? least : n;
}

// The polarity multiplier of the tracer's probes: the symbol's dark side
// gives the falling edges.
inline int32_t cellPolarity(const DecoderContext *ctx) {
    return ctx->linear.polarity == -1 ? -1 : 1;
}

// Aims the probe from `start` along d for `length` one-pixel samples, its
// band spread along the normal `across` (half-width `halfWidth`), edges
// stronger than `strength` counting.
inline void cellAimProbe(const DecoderContext *ctx, EdgeProbe *p, FixPoint start, UnitVector d,
                         UnitVector across, int32_t length, int32_t halfWidth, int32_t strength) {
    p->stepX = d.x;
    p->stepY = d.y;
    p->normalX = across.x;
    p->normalY = across.y;
    p->startX = start.x;
    p->startY = start.y;
    p->length = length;
    p->halfWidth = halfWidth;
    p->span = 1;
    p->polaritySign = cellPolarity(ctx);
    p->ratioNum = strength;
    p->ratioDen = 1;
}

// The point at an edge position (tenths of a sample) of the probe.
inline FixPoint cellProbePoint(const EdgeProbe *p, int32_t tenths) {
    return FixPoint{static_cast<int32_t>(p->startX + int64_t{p->stepX} * tenths / 10),
                    static_cast<int32_t>(p->startY + int64_t{p->stepY} * tenths / 10)};
}

// Points a line's unit direction along d.
inline void cellDirect(FixLine *l, UnitVector d) {
    if (int64_t{l->dirX} * d.x + int64_t{l->dirY} * d.y < 0) {
        l->dirX = -l->dirX;
        l->dirY = -l->dirY;
    }
}

inline UnitVector cellLineDirection(const FixLine &l) {
    return UnitVector{l.dirX, l.dirY};
}

// The directed line from a to b; false when they coincide.
inline bool cellLine(FixLine *out, FixPoint a, FixPoint b) {
    return fxmtdr00(out, a.x, a.y, b.x, b.y) == 0;
}
