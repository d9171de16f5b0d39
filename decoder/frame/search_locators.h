// The entry points the search calls outside its own files (the locators of
// the matrix symbologies, the linear paths, the direct-part-mark and retry
// passes, and the search pass itself for the driver), reached through one
// table so that a test can watch or replace them.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;
struct BarPairBorder;
struct PointProbe;

struct SearchLocators {
    // QR family (LocatorId 19, 23).
    int32_t (*lctqts00)(DecoderContext *ctx, FixPoint *candidate, int32_t a, int32_t b);
    // Data Matrix from a border (LocatorId 20).
    int32_t (*lctddf00)(DecoderContext *ctx, BarPairBorder *border);
    // Bull's-eye test, Aztec from a line and from a region, MaxiCode.
    int32_t (*lctavl00)(DecoderContext *ctx, EdgeProbe *probe, FixPoint *centre, FixPoint points[3],
                        int32_t direction[2], int32_t *size, int32_t x, int32_t y, int32_t dx,
                        int32_t dy, int32_t shifted);
    int32_t (*lctavf00)(DecoderContext *ctx, EdgeProbe *probe, int32_t *found, int32_t crossX,
                        int32_t crossY, int32_t borderX, int32_t borderY, int32_t meanA,
                        int32_t meanB, int32_t inverted);
    int32_t (*lctarf00)(DecoderContext *ctx, EdgeProbe *probe, FixPoint points[3], int32_t dx,
                        int32_t dy, int32_t size);
    int32_t (*lctmfo00)(DecoderContext *ctx, FixPoint centre, int32_t size);
    // Trelmark, Grid Matrix, DotCode.
    int32_t (*lctgfd00)(DecoderContext *ctx, FixPoint *candidate);
    int32_t (*lcagfb00)(DecoderContext *ctx, FixPoint *candidate);
    int32_t (*lctddtd0)(DecoderContext *ctx, int32_t lineCoord, int32_t count, int32_t sign);
    // Linear paths.
    int32_t (*cd1vld00)(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                        const PointProbe *probe);
    int32_t (*uil1gt01)(DecoderContext *ctx, int32_t a[2], int32_t b[2], const FixPoint segment[2],
                        int32_t form);
    int32_t (*lct1gt00)(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1);
    int32_t (*lctbgt00)(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t lengthSquared, int32_t pass);
    int32_t (*rbs1dpb0)(DecoderContext *ctx, const int32_t *a, const int32_t *b, int32_t p0,
                        int32_t p1, int32_t p2);
    int32_t (*rbs1dc00)(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                        int32_t p);
    int32_t (*cd1pdp00)(DecoderContext *ctx, int32_t pass);
    // The run walker that the sweep hands each line to.
    int32_t (*analyseScanLine)(DecoderContext *ctx, int32_t lineCoord, int32_t count,
                               int32_t source, int32_t mode);
    // Search pass, direct-part-mark schedules and retries (the driver's).
    int32_t (*dtcsmo00)(DecoderContext *ctx, int32_t first);
    int32_t (*percdp00)(DecoderContext *ctx);
    int32_t (*percrd01)(DecoderContext *ctx);
    int32_t (*perced01)(DecoderContext *ctx);
    void (*perced00)(DecoderContext *ctx);
    int32_t (*uiiyem00)(const uint8_t *pixels, int32_t width, int32_t height, int32_t lineDelta,
                        int32_t *scratch);
    // The Data Matrix step of the dot-peen schedule.
    int32_t (*lctddf01)(DecoderContext *ctx);
    // The Han Xin sampler and decoder that the QR finder search hands a
    // located Han Xin symbol.
    int32_t (*hsmldc00)(DecoderContext *ctx, SymbolQuad *quad);
};

// The library's own table.
extern const SearchLocators searchLocatorsDefault;
// The table in use.
const SearchLocators &searchLocators();
// Test-only: use another table (null goes back to the library's own).
void search_setLocatorsForTests(const SearchLocators *table);
