// The five-run finder ratio test, the start-pattern analyser that routes a
// point of a scan line through the point classifier to a locator or a
// linear path, and the Grid Matrix finder confirmation.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// LocatorId values set by the search.
enum : int32_t {
    kLocatorNone = -1,
    kLocatorRegion = 18,
    kLocatorQr = 19,
    kLocatorDataMatrix = 20,
    kLocatorAztec = 21,
    kLocatorMaxiCode = 22,
    kLocatorHanXin = 23,
    kLocatorTrelmark = 30,
};

// a and b agree within k percent: the larger x 100 is below the smaller x k.
inline bool search_agree(int64_t a, int64_t b, int64_t k) {
    const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
    return hi * 100 < lo * k;
}

// 1 when the five runs show the 1:1:3:1:1 finder signature: the tight
// symmetric test (symmetric 1) or the loose test (0), which with shifted 1
// also accepts the signature displaced by one run.
int32_t testFinderRunRatios(const int32_t *runs, int32_t symmetric, int32_t shifted);
// A point of the current scan line where a symbol may start. 999 stop,
// 0 a locator read a symbol, -1 nothing.
int32_t analyseLineStartPattern(DecoderContext *ctx, int32_t position, int32_t lineCoord,
                                int32_t extent, int32_t mode);
// Confirms a Grid Matrix finder beside a border and runs its locator.
int32_t find_GM_finderFromLine(DecoderContext *ctx, EdgeProbe *probe, int32_t *confirmed,
                               int32_t dx, int32_t dy, int32_t nx, int32_t ny, FixPoint *candidate,
                               int32_t x, int32_t y, int32_t length);
