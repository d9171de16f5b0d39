// Support of the Data Matrix locator tests: rendered Data Matrix symbols and
// their decode through the library's interface (every result with its text
// and corners, and the status reports), and a zeroed context for the steps
// of the locator called one by one.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "render.h"

struct DecoderContext;

namespace dmtest {

struct Found {
    std::string text;
    uint32_t symbology = 0;
    std::string aim;                  // "]d1"
    std::array<int32_t, 8> corners{}; // x0, y0 ... x3, y3 in image pixels
};

struct Decoded {
    int32_t rc = -1;
    std::vector<Found> results;
    std::vector<int32_t> statuses;                  // status of each status report
    std::vector<std::array<int32_t, 8>> reportedAt; // corners at each status report
};

using Props = std::vector<std::pair<int, int32_t>>;

// Decodes the image with the default symbologies (and the properties
// given), a fake clock and no time limit unless the properties set one;
// `after` looks at the context before it goes away.
Decoded decode(const GreyImage &img, const Props &props = {},
               const std::function<void(DecoderContext *)> &after = {});

// One rendered Data Matrix: zint arguments, text and how it is placed.
struct Shot {
    std::vector<std::string> zint; // e.g. {"--vers=4"}, {"--square"}
    std::string text;
    double module = 4;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    bool lightOnDark = false;
    bool mirror = false;
    bool dots = false;
    double dotSize = 0.8;
    double dotJitter = 0;
    double texture = 0;
    double contrast = 1;
    double dark = 25, light = 225;
    double illumination = 0;
    double tiltX = 0, tiltY = 0;
    uint32_t seed = 1;
    int width = 0, height = 0; // image size (0: fit)
    int supersample = 4;       // samples per pixel edge
    double quietZone = 10;     // modules
};

// Renders the shot; the outer corners (decoder convention: a pixel's centre
// at its whole coordinate) go to *truth. An empty image when zint failed.
GreyImage render(const Shot &s, std::array<double, 8> *truth, std::string *err = nullptr);

// The largest distance (the larger of |dx| and |dy|) between a result
// corner and the truth corner nearest to it.
double cornerError(const Found &f, const std::array<double, 8> &truth);

// Renders and decodes: true when exactly one result came back with the
// shot's text, the Data Matrix bit and "]d1", corners within `tolerance`
// pixels (negative: not checked). `why` says what failed.
bool readsExactly(const Shot &s, const Props &props, double tolerance, std::string *why);

// A text of `n` digits that depends on the seed.
std::string digits(int n, uint32_t seed);

} // namespace dmtest
