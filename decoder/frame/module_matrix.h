// The buffer of sampled modules shared by the matrix-code samplers and grid
// decoders.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

// Largest grid of any matrix symbology, in modules per side.
inline constexpr int32_t MODULE_MATRIX_MAX_SIDE = 189;
inline constexpr int32_t MODULE_MATRIX_MAX_CELLS = MODULE_MATRIX_MAX_SIDE * MODULE_MATRIX_MAX_SIDE;

// Where a module was sampled, in 1/1024 pixel.
using ModulePoint = FixPoint;

struct ModuleMatrix {
    int32_t rows;    // module rows R
    int32_t columns; // modules per row K
    // Row-major R x K: grey levels while sampling; 1 dark, 0 light after
    // binarisation.
    uint8_t modules[MODULE_MATRIX_MAX_CELLS];
    // Second buffer: uilsmb00 writes the reordered matrix at its start; the
    // QR grid decoders keep a backup of the unmasked matrix at offset
    // rows x columns, so it holds two full grids.
    uint8_t second[2 * MODULE_MATRIX_MAX_CELLS];
    // Sample-point map, same layout as modules.
    ModulePoint samplePoints[MODULE_MATRIX_MAX_CELLS];
};
