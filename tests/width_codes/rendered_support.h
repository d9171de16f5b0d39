// Rendered images of one-row symbols read through the public interface:
// a fresh library configured only by properties, the image decoded with
// KXD_Decode, and every result compared with what the case expects.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "modules.h"

using Props = std::vector<std::pair<int, int32_t>>;

struct RenderCase {
    const char *name;
    const char *type; // zint type; nullptr: the symbol comes from `build`
    const char *data;
    std::vector<std::string> args;
    Props props; // besides the enable of the symbology
    const char *text;
    uint32_t mask, maskEx; // result symbology bits
    const char *aim;       // AIM symbology letter and modifier
    SymbolModules (*build)() = nullptr;
};

// The case's symbol (zint with 20-module bars, or built), made once.
const SymbolModules &symbolOf(const RenderCase &c);

// One row of modules (1 dark) as a symbol with 20-module bars.
SymbolModules rowSymbol(const std::vector<uint8_t> &row);

struct Shot {
    double module;
    double angle; // 180 more reads the symbol from its stop end
    double blur = 0;
    double noise = 0;
    uint32_t seed = 1;
};

struct Outcome {
    int code = 0; // 1 read, 0 nothing, -1 misread
    std::string text;
};

// Renders the shot with a ten-module quiet zone, configures a fresh library
// (every enable off, then `also`, then the case's properties) and reads the
// image through KXD_Decode. A misread is any result that differs from the
// case in text, symbology bits or AIM identifier.
Outcome readShot(const RenderCase &c, const Shot &s, const Props &also = {});

// Reads over 1.5, 2 and 3 px/module, four angles and three blur and noise
// levels (36 shots); misreads are reported as test failures.
struct Rate {
    int reads = 0, total = 0, misreads = 0;
    std::string perModule; // reads at each module size
};
Rate readRate(const RenderCase &c, const double (&angles)[4], bool verbose);
