// Rendered scenes of damaged linear symbols: a dark frame close around the
// bars, scratches across them, blots and covers, on top of the toolkit's
// placement, blur and noise. Positions are in modules of the symbol (u
// across the bars from its first module, v down along them).
#pragma once

#include <cstdint>
#include <vector>

#include "modules.h"
#include "render.h"

// A straight scratch through (u, v) at `angle` degrees from the u axis,
// `width` modules wide, running across the whole symbol.
struct Scratch {
    double u = 0, v = 0;
    double angle = 30;
    double width = 1;
    bool dark = true;
};

// A rectangle painted over the symbol (grey level `level`).
struct Cover {
    double u0 = 0, v0 = 0, u1 = 0, v1 = 0;
    double level = 25;
};

struct Scene {
    double module = 2; // pixels per module
    double angle = 0;  // degrees, counter-clockwise
    double blur = 0;
    double noise = 0;
    uint32_t seed = 1;
    double quietZone = 10;     // modules of light background around the symbol
    double tilt = 0;           // perspective: degrees about the vertical axis
    double illumination = 0;   // uneven light, 0..1
    bool fitImage = false;     // the toolkit's own image size (no frame or marks)
    int width = 0, height = 0; // image size (0: as large as the symbol needs)
    // A dark box whose inner edge lies this many modules from the bars on
    // every side (negative: no frame), `frameWidth` modules thick.
    double frameGap = -1;
    double frameWidth = 2;
    std::vector<Scratch> scratches;
    std::vector<Cover> covers;
};

// Renders the symbol of `m` as the scene says; `where` gets its corners.
GreyImage renderScene(const SymbolModules &m, const Scene &scene, RenderedSymbol *where);
