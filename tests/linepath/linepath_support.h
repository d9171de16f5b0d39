// Helpers of the line-path tests: a decoder handle reading rendered images
// through the public interface, and what it delivered.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "render.h"
#include "support/zint_symbol.h"

// One delivered result, read in the result callback.
struct Delivered {
    std::string text;
    uint32_t symbology = 0;
    int32_t aimModifier = 0;
    int32_t aimSymbology = 0;
    int32_t corners[4][2] = {};
};

// A library handle with Code 128 (and the given extra properties) enabled.
class LineDecoder {
  public:
    LineDecoder();
    ~LineDecoder();
    LineDecoder(const LineDecoder &) = delete;
    LineDecoder &operator=(const LineDecoder &) = delete;
    int handle() const { return handle_; }
    // Decodes the image; returns KXD_Decode's result. Results in `results`.
    int decode(const GreyImage &img);
    // Describes the image without decoding it.
    void describe(const GreyImage &img);
    // Collects results delivered outside decode() too.
    void listen();
    std::vector<Delivered> results;

  private:
    int handle_ = 0;
};

struct DecoderContext;
// The library's context set up as a decode leaves it for the search's
// analysers (image described, settings frozen, rows scanned left to right),
// so that a test can hand a candidate straight to them. Results reach
// `dec.results`.
DecoderContext *analyserContext(LineDecoder &dec, const GreyImage &img);

// A rendered image of a symbol and where its corners landed.
struct Shot {
    double module = 2;
    double angle = 0;
    double blur = 0;
    double noise = 0;
    uint32_t seed = 1;
    double quietZone = 10;
};
GreyImage renderShot(const SymbolModules &m, const Shot &s, RenderedSymbol *where, int width = 0,
                     int height = 0);

// Largest distance between the delivered corners and the true ones, taken
// in the best of the four turns (the reader may start at either end).
double cornerError(const Delivered &d, const RenderedSymbol &truth);
