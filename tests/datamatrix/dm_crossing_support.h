// Crossing grids of large Data Matrix symbols built from a rendered image's
// true module centres, filled the way the second locating method leaves its
// CrossingGrid before it turns it into region records: kind codes, corner
// slots, directions and pitches in the method's own frame (modes 0, 2 and
// 3), then put into the reading orientation (solid sides left and bottom).
#pragma once

#include <cstdint>
#include <vector>

#include "datamatrix/dm_types.h"
#include "dm_render_support.h"

// A crossing of the oriented grid (row, column: 0 .. regions per side) that
// the locator did not measure: a non-zero status and a position predicted
// whole modules off (rows down, columns right, in the reading orientation).
struct DmUnmeasured {
    int row = 0;
    int column = 0;
    int moveRows = 0;
    int moveColumns = 0;
    int32_t status = -1;
};

struct DmCrossingLayout {
    int regionsPerSide = 2;
    int mode = 0;          // the locating method's frame: 0, 2 or 3
    bool mirrored = false; // the image shows the symbol mirrored
    std::vector<DmUnmeasured> unmeasured;
    // Every crossing moved by up to this many modules along each axis (a
    // seeded uniform draw), its status left 0: a measured but imprecise grid.
    double displacement = 0;
    uint32_t seed = 1;
};

// The true centre (1/1024 pixel) of module (row, column) of the symbol seen
// in its reading orientation (a mirrored symbol is seen transposed); indices
// outside the symbol are extrapolated from the nearest two modules.
struct DmTruePoint {
    double x;
    double y;
};
DmTruePoint dmTrueCentre(const DmRendered &img, bool mirrored, int row, int column);

// Modules per region side of a symbol of `size` modules with `regions` per side.
int dmModulesPerRegion(int size, int regions);

// Fills `grid` (cleared first) for the rendered symbol.
void dmBuildCrossingGrid(const DmRendered &img, const DmCrossingLayout &layout, CrossingGrid &grid);
