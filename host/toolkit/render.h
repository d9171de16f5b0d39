// Rendering module matrices into 8-bit grey test images.
//
// Each symbol is placed by a chain of transforms from its module space
// (u across, v down, in modules; (0,0) is the outer top-left corner of the
// first module, (cols, height) the outer bottom-right corner of the last):
//   1. scale by moduleSize pixels, centre on the symbol's middle, mirror in x
//      when asked;
//   2. wrap around a cylinder whose axis runs along v (cylinderRadius px);
//   3. rotate by angleDeg, counter-clockwise as seen on the screen;
//   4. apply the 3x3 homography `perspective` (pixel coordinates relative to
//      the symbol centre; see toolkit_tilt_homography);
//   5. move to (centreX, centreY);
//   6. the image-wide barrel distortion `barrelK`.
// Pixels are sampled on a supersampling grid inside each pixel through the
// inverse of that chain, so edges land with sub-pixel accuracy; a pixel lying
// wholly inside one module (and no dots) takes that module's value directly.
// After the symbols: occlusion masks, uneven illumination, Gaussian blur,
// contrast and brightness, additive Gaussian noise, rounding to 0..255.
// Everything random (noise, dot jitter, background texture) comes from
// `seed`: the same options give the same image, byte for byte.
#pragma once
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "image.h"
#include "modules.h"

struct Point2 {
    double x = 0;
    double y = 0;
};

// One symbol in the image.
struct SymbolPlacement {
    const SymbolModules *modules = nullptr; // must stay valid during the call
    double moduleSize = 4.0;                // pixels per module (fractional sizes allowed)
    double centreX = -1;                    // symbol centre in the image; negative = image centre
    double centreY = -1;
    double angleDeg = 0;      // counter-clockwise on the screen
    bool mirror = false;      // mirror image of the symbol (flip u)
    bool lightOnDark = false; // light modules on a dark quiet zone
    double quietZone = 10;    // modules of plain background painted around the symbol
    std::array<double, 9> perspective = {1, 0, 0, 0, 1, 0, 0, 0, 1}; // row-major 3x3
    double cylinderRadius = 0; // pixels; 0 = flat (must exceed half the symbol width)
    // Round dots (dot-peened marks): each dark module becomes a disc.
    bool dots = false;
    double dotDiameter = 0.8; // in modules
    double dotJitter = 0.0;   // largest offset of a dot centre, in modules
};

// An occluding polygon in image pixels, painted over the symbols.
struct Occlusion {
    std::vector<Point2> polygon; // at least three points
    double level = 128;          // grey level painted
};

struct RenderOptions {
    int width = 0; // image size; 0 = fit the first symbol with its quiet zone
    int height = 0;
    double darkLevel = 25;   // grey of dark modules (light-on-dark swaps the roles)
    double lightLevel = 225; // grey of the background and light modules
    double texture = 0;      // amplitude (grey levels) of a textured background
    double illumination = 0; // 0..1: strength of uneven lighting (a gradient and a vignette)
    double blurSigma = 0;    // Gaussian blur in pixels
    double noiseSigma = 0;   // additive Gaussian noise in grey levels
    double contrast = 1.0;   // output = (v - 128) * contrast + 128 + brightness
    double brightness = 0;
    double barrelK = 0;  // radial distortion (positive: barrel) relative to the half diagonal
    int supersample = 8; // samples per pixel edge (1..16)
    uint32_t seed = 1;
    std::vector<Occlusion> occlusions;
    // A scene under the symbols in place of the plain lightLevel ground
    // (its size is the image's; must stay valid during the call). Symbols
    // and their quiet zones are painted over it.
    const GreyImage *ground = nullptr;
};

// Where the corners of one symbol landed: image pixel coordinates of the
// outer corners of module space (0,0), (cols,0), (cols,height), (0,height),
// i.e. corner 0 top-left, 1 top-right, 2 bottom-right, 3 bottom-left of the
// unrotated, unmirrored symbol. Pixel (x, y) covers [x, x+1) x [y, y+1).
struct RenderedSymbol {
    std::array<Point2, 4> corners;
};

// Renders the symbols into a new image. `placed` (optional) receives the
// corners of each symbol in order. Returns an empty image (width 0) and sets
// `err` when an option is out of range.
GreyImage render_symbols(const std::vector<SymbolPlacement> &symbols, const RenderOptions &opts,
                         std::vector<RenderedSymbol> *placed = nullptr, std::string *err = nullptr);

// Convenience for the common case of one symbol.
GreyImage render_symbol(const SymbolPlacement &symbol, const RenderOptions &opts,
                        RenderedSymbol *placed = nullptr, std::string *err = nullptr);

// One call for tests: runs zint for `type` and `data` (see modules_from_zint),
// renders the symbol with `symbol`'s placement (its `modules` is ignored) and
// returns the image; `placed` receives the corners. On failure the image is
// empty and `err` says why.
GreyImage render_zint(const std::string &type, const std::string &data,
                      const SymbolPlacement &symbol, const RenderOptions &opts,
                      RenderedSymbol *placed = nullptr, std::string *err = nullptr,
                      const ZintOptions &zint = {});

// Image position of the module-space point (u, v) of `symbol` in an image
// of the given size rendered with `opts` (the forward transform above).
Point2 render_map_point(const SymbolPlacement &symbol, const RenderOptions &opts, int imageWidth,
                        int imageHeight, double u, double v);

// Module-space centre of the MaxiCode module in row `row` (0..32) and column
// `col` (odd rows are shifted right by half a module); for render_map_point.
Point2 maxicode_module_centre(int row, int col);

// Perspective of a plane tilted by tiltXDeg about the vertical axis and
// tiltYDeg about the horizontal axis, seen by a pinhole camera with the given
// focal length in pixels; for SymbolPlacement::perspective.
std::array<double, 9> toolkit_tilt_homography(double tiltXDeg, double tiltYDeg, double focalPx);

// Homography mapping the four points `from` onto `to` (row-major 3x3).
std::array<double, 9> toolkit_homography_from_quads(const std::array<Point2, 4> &from,
                                                    const std::array<Point2, 4> &to);
