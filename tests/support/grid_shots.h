// The shots of a symbology's read-rate grid (module sizes, turns, blur and
// noise, white or light grey ground) and a bilinear resize of a rendered
// image, the way an image editor's triangle filter enlarges a small print.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "support/decoder_harness.h"
#include "modules.h"
#include "render.h"

// One shot of the grid: the symbol at `module` px a module turned by
// `angle` degrees, blurred 0.7 px with grey noise of sigma 8 when `rough`,
// on a light grey ground (level 190) when `grey`, else on white.
struct GridShot {
    double module = 3;
    double angle = 0;
    bool rough = false;
    bool grey = false;
    uint32_t seed = 1;
};

// Module sizes 2.5, 3, 3.5, 4.5 and 6 px by turns of 0..345 degrees in
// 15-degree steps (120 pairs); each pair takes one of the four
// combinations of rough and grey in turn, so that every combination meets
// every size and every turn class: a quarter of the full product.
std::vector<GridShot> gridShots();

// The render options of a shot (blur, noise, ground, seed).
RenderOptions gridShotOptions(const GridShot &s);

// "module 2.5 angle 30 rough grey" for the table's lines.
std::string gridShotName(const GridShot &s);

// Random printable ASCII of `length` characters from `seed` (letters,
// digits and a few punctuation marks; no backslash).
std::string gridRandomText(uint32_t seed, int length);

// Enlarges `img` by `percent` with a triangle (bilinear) filter: each output
// pixel centre maps back to (x + 0.5) / s - 0.5 in the source and takes the
// linear interpolation of its four neighbours (edges clamped).
GreyImage resizeTriangle(const GreyImage &img, double percent);

// A DotCode shot of the grid as the DotCode rate table renders it: zint's
// symbol of random text (written to `text`) drawn as dots of 0.75 pitch
// with a quiet zone of 4 pitches.
GreyImage dotCodeGridShot(const GridShot &s, std::string *text);

// zint's DotCode raster at scale 1: each dot one black pixel on a 2-pixel
// pitch, with a one-pixel white margin.
GreyImage zintDotRaster(const SymbolModules &m);

// What the decode of one shot gave: whether `text` was among the results,
// and how many results were something else.
struct GridOutcome {
    bool read = false;
    int misreads = 0;
};
GridOutcome gridOutcome(const std::vector<Delivered> &results, const std::string &text);

// `img` with every level v turned into 255 - v, as an image editor's negate
// makes light symbols on a dark ground.
GreyImage negateImage(GreyImage img);

// Pads `img` with `border` pixels of `level` on every side.
GreyImage padImage(const GreyImage &img, int border, uint8_t level = 255);
