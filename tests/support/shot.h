// One symbol placed and rendered under the conditions the image tests vary:
// module size, angle, perspective tilt, barrel distortion, uneven light,
// blur and noise.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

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
    // Light modules on a dark quiet zone.
    bool lightOnDark = false;
    // > 0: a square image this many symbol widths wide (room for a
    // distortion that pushes the corners out); 0: fit the symbol.
    double frame = 0;
};

// Renders `m` under `c`; the symbol's corners go to *placed when given.
GreyImage renderConditions(const SymbolModules &m, const ShotConditions &c,
                           RenderedSymbol *placed = nullptr);

// Plain (blur 0.3, noise 2) or heavy (15 degrees of tilt, blur 0.8, noise 6,
// uneven light 0.2) conditions at one module size and angle, the symbol
// fitted with its quiet zone and supersampled twice.
ShotConditions plainOrHeavyShot(bool heavy, double module, double angle, uint32_t seed);

// Reads of one symbol over every module size and angle under `base` (its
// module and angle replaced), each shot decoded by a fresh decoder set up
// with `properties`: right texts count as reads, any other as misreads;
// repeats counts the right texts a shot delivered beyond its first.
struct ShotTally {
    int32_t reads = 0, shots = 0, misreads = 0, repeats = 0;
};
ShotTally tallyShots(const SymbolModules &m, const std::string &text, const ShotConditions &base,
                     const std::vector<double> &modules, const std::vector<double> &angles,
                     const std::vector<std::pair<int, int>> &properties);

// A named row of a read-rate table: perspective tilt, blur and noise.
struct RateCondition {
    const char *name;
    double tilt, blur, noise;
};

// tallyShots for one symbol under each condition in turn (with `seed`):
// one line per condition printed after `label`, the counts added to *total.
void tallyConditions(const SymbolModules &m, const std::string &text, const std::string &label,
                     const std::vector<RateCondition> &conditions, uint32_t seed,
                     const std::vector<double> &modules, const std::vector<double> &angles,
                     const std::vector<std::pair<int, int>> &properties, ShotTally *total);

// Light-on-dark rows of a read-rate table: the symbol under each of
// `conditions` (its tilt, blur and noise), light on its dark quiet zone,
// over every module size and angle, read with its polarity property
// (`polarityId`) at 0 (either) at every other angle from the first and at
// -1 (light on dark only) at the others; at odd condition rows the angles
// are turned by a further `angleOffset` degrees. One line per row printed
// after `label`, the counts added to *total.
void tallyLightOnDark(const SymbolModules &m, const std::string &text, const std::string &label,
                      const std::vector<RateCondition> &conditions, uint32_t seed,
                      const std::vector<double> &modules, const std::vector<double> &angles,
                      double angleOffset, int polarityId,
                      const std::vector<std::pair<int, int>> &properties, ShotTally *total);
