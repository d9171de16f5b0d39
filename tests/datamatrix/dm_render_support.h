// Rendered Data Matrix test images (kept apart from the decoder headers: the
// toolkit has a module record of its own name).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// How a test symbol is made and rendered: zint arguments and text, module
// size, angle, distortions, polarity and image noise.
struct DmRenderCase {
    std::vector<std::string> zintArgs;
    std::string text;
    double moduleSize = 5;
    double angleDeg = 0;
    double keystone = 0; // relative: the far side shrinks by this fraction
    double barrelK = 0;
    double cylinderRadius = 0; // pixels; 0 flat
    bool mirror = false;
    bool lightOnDark = false;
    double blurSigma = 0;
    double noiseSigma = 0;
    uint32_t seed = 1;
    int supersample = 8; // samples per pixel edge where modules meet
};

struct DmRendered {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;
    int rows = 0;    // symbol rows
    int columns = 0; // symbol columns
    // Image positions (1/1024 pixel) of the centres of the corner modules of
    // the symbol: top-left, top-right, bottom-right, bottom-left (the L corner).
    int32_t centre[4][2] = {};
    // Image positions (1/1024 pixel) of the outer corners of the symbol in
    // the same order.
    int32_t outer[4][2] = {};
    // The centre of every module, row-major over the symbol's rows and
    // columns, x then y (1/1024 pixel).
    std::vector<int32_t> moduleCentres;
};

bool dmRender(const DmRenderCase &rc, DmRendered &out, std::string &err);
