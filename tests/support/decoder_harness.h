// A decoder handle for end-to-end tests: decodes rendered images through
// the public interface and keeps what the result callback delivered.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "image.h"
#include "modules.h"
#include "render.h"
#include "support/zint_symbol.h"

struct DecoderContext;

// One delivered result, read in the result callback.
struct Delivered {
    std::string text;
    uint32_t symbology = 0;
    uint32_t symbologyEx = 0;
    int32_t aimModifier = 0;
    int32_t aimSymbology = 0;
    int32_t corners[4][2] = {};
    int32_t appendPosition = 0; // structured append (properties 428, 429)
    int32_t appendCount = 0;
    int32_t flags = 0;   // bit 0 mirrored, bit 1 light on dark (property 431)
    int32_t quality = 0; // property 407
};

// A library handle with the reader's default settings, then the given
// properties (id, value) set in order. One handle lives at a time.
class TestDecoder {
  public:
    explicit TestDecoder(const std::vector<std::pair<int, int>> &properties = {});
    ~TestDecoder();
    TestDecoder(const TestDecoder &) = delete;
    TestDecoder &operator=(const TestDecoder &) = delete;
    int handle() const { return handle_; }
    // Sets a property; KXD_SetInt's result.
    int set(int id, int value);
    // Decodes the image; KXD_Decode's result. Results in `results`.
    int decode(const GreyImage &img);
    // Describes the image and freezes the settings as a decode does, and
    // returns the library's context, so that a test can call a path of the
    // search straight away (results still reach `results`).
    DecoderContext *prepare(const GreyImage &img);
    std::vector<Delivered> results;

  private:
    void describe(const GreyImage &img);
    int handle_ = 0;
};

// The run lengths (modules) of a one-row symbol from its first dark module
// to its last.
std::vector<int32_t> symbolRuns(const SymbolModules &m);

// Largest distance between delivered corners and the true ones (renderer's
// pixel convention), taken in the best of the four turns.
double cornerError(const Delivered &d, const RenderedSymbol &truth);
