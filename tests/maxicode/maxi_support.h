// MaxiCode test helpers: zint symbols as the decoder's 974-module grid and
// rendered images, and decoding through the public interface.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "render.h"

struct DecoderContext;

// The modules of a zint MaxiCode dump in grid order (rows of 30 and 29),
// 1 dark.
std::vector<uint8_t> maxiGrid(const std::string &data, const std::vector<std::string> &zintArgs);

// The grid of 144 codewords after the Reed-Solomon check codewords of the
// primary message (0..19) and of the two secondary halves are filled in
// (mode 5 by codeword 0's low bits: 68 data and 28 check codewords a half).
std::vector<uint8_t> gridFromCodewords(std::vector<uint8_t> cw);
// Sets codeword c (six bits) in a grid.
void setCodeword(std::vector<uint8_t> &grid, int c, int value);

// Runs the grid decoder on a context holding the grid; its result, the
// delivered bytes in `text`.
struct GridDecode {
    int32_t result = 0;
    int32_t flags = 0;
    int32_t position = 0;
    int32_t total = 0;
    std::string text;
};
GridDecode decodeGrid(DecoderContext *ctx, const std::vector<uint8_t> &grid);

struct MaxiRead {
    std::string text;
    uint32_t symbology = 0;
    int32_t aimSymbology = 0;
    int32_t aimModifier = 0;
    int32_t saPosition = 0;
    int32_t saCount = 0;
    int32_t corners[4][2] = {};
    int32_t quality = 0;
    int32_t errors = 0;
    int32_t erasures = 0;
};

// A library handle with MaxiCode enabled (and the given properties).
class MaxiDecoder {
  public:
    explicit MaxiDecoder(const std::vector<std::pair<int, int>> &properties = {});
    ~MaxiDecoder();
    MaxiDecoder(const MaxiDecoder &) = delete;
    MaxiDecoder &operator=(const MaxiDecoder &) = delete;
    int decode(const GreyImage &img);
    int handle() const { return handle_; }
    std::vector<MaxiRead> reads;

  private:
    int handle_ = 0;
};

// A 974-module grid as the toolkit's hexagonal MaxiCode modules.
SymbolModules modulesFromGrid(const std::vector<uint8_t> &grid);

// Renders a zint MaxiCode symbol (at most 4 x 4 samples a pixel); `centres` receives the image
// positions of the centres of grid points 0, 29, 973 and 944.
GreyImage renderMaxi(const std::string &data, const std::vector<std::string> &zintArgs,
                     const SymbolPlacement &place, const RenderOptions &opts,
                     Point2 centres[4] = nullptr);
// The same for given modules.
GreyImage renderMaxiModules(const SymbolModules &m, const SymbolPlacement &place,
                            const RenderOptions &opts, Point2 centres[4] = nullptr);

// Largest distance between the read corners and the true corner centres.
double cornerDistance(const int32_t corners[4][2], const Point2 centres[4]);
