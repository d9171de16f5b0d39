// Decoding rendered Aztec symbols through the public interface, keeping
// what the result and status callbacks saw.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "render.h"

struct AztecRead {
    std::string text;
    uint32_t symbology = 0;
    int32_t aimSymbology = 0;
    int32_t aimModifier = 0;
    int32_t saPosition = 0;
    int32_t saCount = 0;
    int32_t flags = 0;
    int32_t corners[4][2] = {};
};

struct AztecStatus {
    int32_t status = 0;
    int32_t corners[4][2] = {};
};

class AztecDecoder {
  public:
    explicit AztecDecoder(const std::vector<std::pair<int, int>> &properties = {});
    ~AztecDecoder();
    AztecDecoder(const AztecDecoder &) = delete;
    AztecDecoder &operator=(const AztecDecoder &) = delete;
    int decode(const GreyImage &img);
    std::vector<AztecRead> reads;
    std::vector<AztecStatus> statuses;

  private:
    int handle_ = 0;
};

// Renders a zint Aztec symbol (extra zint arguments) with the placement and
// image options; `placed` receives the outer corners.
GreyImage renderAztec(const std::string &data, const std::vector<std::string> &zintArgs,
                      const SymbolPlacement &place, const RenderOptions &opts,
                      RenderedSymbol *placed = nullptr, int *modules = nullptr);

// Largest distance between the read corners and the centres of the
// symbol's corner modules, corner 0 being the symbol's top-left.
double cornerModuleError(const int32_t corners[4][2], const RenderedSymbol &truth, int modules);
