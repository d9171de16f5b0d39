// A shipping label on a cardboard box as a hand-held phone photographs it:
// white paper with lines of small print, box lines, a solid service mark,
// a 2D symbol and two Code 128 symbols beside and below it, on textured
// brown board; the whole label turned and tilted under one perspective,
// lens barrel, uneven light, a soft shadow, blur, grey noise and the
// block softness of JPEG compression.
#pragma once

#include <cstdint>
#include <string>

#include "image.h"
#include "modules.h"
#include "render.h"

struct ParcelShot {
    double module = 4;   // px a module of the 2D symbol at its centre, before the tilt
    double angle = 0;    // label turned, degrees counter-clockwise
    double tilt = 30;    // degrees between the label and the image plane
    double tiltDir = 0;  // direction of the tilt axis, degrees
    double focal = 700;  // px
    double curl = 0;     // paper curl under the symbol: cylinder radius in symbol widths (0 flat)
    double barrel = 0;   // lens barrel (RenderOptions::barrelK)
    double blur = 0.8;   // px
    double noise = 5;    // grey levels
    double light = 0.4;  // uneven light, 0..1
    double shadow = 0;   // darkening of a soft-edged shadow over part of the image, 0..1
    int jpegQuality = 0; // 8 x 8 block DCT quantisation at this quality (0: none)
    double offsetX = 0;  // the symbol's centre from the image centre, px
    double offsetY = 0;
    int width = 640;
    int height = 480;
    uint32_t seed = 1;
};

// Renders the label with `symbol` (a 2D symbol's modules, its centre at the
// image centre plus the offset) on the box. `centres` (optional) receives
// the image positions of the module-space points `points` of the symbol
// (pixel centres at integer coordinates, as the decoder counts them).
// An empty image and `err` set when the renderer refuses an option.
GreyImage renderParcel(const SymbolModules &symbol, const ParcelShot &shot,
                       std::string *err = nullptr, const Point2 *points = nullptr,
                       Point2 *centres = nullptr, int pointCount = 0);

// The 8 x 8 block DCT quantisation of baseline JPEG at `quality` (1..100,
// the IJG scaling of the standard luminance table), in place; the block
// softness and ringing of a compressed photograph without a codec.
void jpegSoften(GreyImage &img, int quality);
