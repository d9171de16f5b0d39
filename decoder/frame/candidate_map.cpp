// The search pass's failure map of the candidate routes.
#include "frame/candidate_map.h"

#include <algorithm>
#include <cstring>

#include "frame/context.h"

namespace {

// Failures of a route in one cell before the cell closes to it.
constexpr uint8_t kLimits[kRouteCount] = {
    1, // two-line reader
    1, // DotCode, dark dots
    1, // DotCode, light dots
    3, // Aztec, by the scan line's crossing of the bull's-eye
    3, // MaxiCode, the same
};

int32_t cellIndex(const CandidateMap &m, int32_t x, int32_t y) {
    if (x < 0 || y < 0)
        return -1;
    const int32_t cx = x >> m.shift, cy = y >> m.shift;
    if (cx >= m.columns || cy >= m.rows)
        return -1;
    return cy * m.columns + cx;
}

} // namespace

void candidateMap_reset(DecoderContext *ctx) {
    CandidateMap &m = ctx->search.candidates;
    const ImageDesc &im = ctx->settings.image;
    const int32_t w = im.width > 0 ? im.width : 1, h = im.height > 0 ? im.height : 1;
    m.shift = 5;
    while (((w - 1) >> m.shift) >= kCandidateMapSide || ((h - 1) >> m.shift) >= kCandidateMapSide)
        m.shift++;
    m.columns = ((w - 1) >> m.shift) + 1;
    m.rows = ((h - 1) >> m.shift) + 1;
    const size_t used = static_cast<size_t>(m.columns) * m.rows;
    for (auto &route : m.failures)
        std::memset(route, 0, used);
    ctx->dotcode.fieldAreaCount = 0;
}

bool candidateMap_open(const DecoderContext *ctx, SearchRoute route, int32_t x, int32_t y) {
    const CandidateMap &m = ctx->search.candidates;
    const int32_t i = cellIndex(m, x, y);
    return i < 0 || m.failures[route][i] < kLimits[route];
}

void candidateMap_failed(DecoderContext *ctx, SearchRoute route, int32_t x, int32_t y) {
    CandidateMap &m = ctx->search.candidates;
    const int32_t i = cellIndex(m, x, y);
    if (i >= 0 && m.failures[route][i] < 255)
        m.failures[route][i]++;
}

void candidateMap_closeBox(DecoderContext *ctx, SearchRoute route, int32_t x0, int32_t y0,
                           int32_t x1, int32_t y1) {
    CandidateMap &m = ctx->search.candidates;
    if (x0 > x1)
        std::swap(x0, x1);
    if (y0 > y1)
        std::swap(y0, y1);
    const int32_t c0 = std::max<int32_t>(0, x0 >> m.shift),
                  c1 = std::min<int32_t>(m.columns - 1, x1 >> m.shift);
    const int32_t r0 = std::max<int32_t>(0, y0 >> m.shift),
                  r1 = std::min<int32_t>(m.rows - 1, y1 >> m.shift);
    for (int32_t r = r0; r <= r1; r++)
        for (int32_t c = c0; c <= c1; c++) {
            uint8_t &f = m.failures[route][r * m.columns + c];
            f = std::max(f, kLimits[route]);
        }
}

void candidateMap_closeStrip(DecoderContext *ctx, SearchRoute route, int32_t x0, int32_t y0,
                             int32_t x1, int32_t y1, int32_t reach) {
    const CandidateMap &m = ctx->search.candidates;
    if (m.columns <= 0 || m.shift < 1)
        return; // no search pass laid the map out (a reader called on its own)
    const int64_t dx = int64_t{x1} - x0, dy = int64_t{y1} - y0;
    const int64_t span = std::max(dx < 0 ? -dx : dx, dy < 0 ? -dy : dy);
    // Boxes round points at most half a cell apart along the segment.
    const int64_t halfCell = int64_t{1} << (m.shift - 1);
    const int64_t steps = std::min<int64_t>(span / halfCell + 1, 4 * kCandidateMapSide);
    for (int64_t k = 0; k <= steps; k++) {
        const int32_t x = static_cast<int32_t>(x0 + dx * k / steps);
        const int32_t y = static_cast<int32_t>(y0 + dy * k / steps);
        candidateMap_closeBox(ctx, route, x - reach, y - reach, x + reach, y + reach);
    }
}

int32_t candidateMap_limit(SearchRoute route) {
    return kLimits[route];
}
