// One symbol placed and rendered under the conditions the image tests vary:
// module size, angle, perspective tilt, barrel distortion, uneven light,
// blur and noise.
#pragma once

#include <cstdint>

#include "render.h"

struct ShotConditions {
    double module = 4;    // pixels per module
    double angle = 0;     // degrees, counter-clockwise
    double tilt = 0;      // degrees of perspective tilt about the horizontal axis
    double barrel = 0;    // radial distortion against the half diagonal
    double light = 0;     // 0..1: strength of uneven lighting
    double blur = 0;      // Gaussian blur sigma in pixels
    double noise = 0;     // additive noise sigma in grey levels
    double quietZone = 6; // modules
    uint32_t seed = 1;
    int supersample = 4;
    // > 0: a square image this many symbol widths wide (room for a
    // distortion that pushes the corners out); 0: fit the symbol.
    double frame = 0;
};

// Renders `m` under `c`; the symbol's corners go to *placed when given.
GreyImage renderConditions(const SymbolModules &m, const ShotConditions &c,
                           RenderedSymbol *placed = nullptr);
