// Scan-line profiles through the low-resolution readers: a library handle
// with its settings frozen as a decode does, and one line read at a time.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "profile.h"
#include "support/decoder_harness.h"

struct DecoderContext;

// What one line gave.
struct LineRead {
    int32_t result = -1; // lwrsdc00's result
    bool decoded = false;
    std::string text;
    uint32_t symbology = 0, symbologyEx = 0;
    int32_t aimSymbology = 0, aimModifier = 0;
    int32_t start = 0, end = 0; // symbolStart, symbolEnd
};

// One lives at a time (the library has one handle).
class ProfileReader {
  public:
    // The reader's defaults, then the properties in order.
    explicit ProfileReader(const std::vector<std::pair<int, int>> &properties = {});
    // iilwes00 and lwrsdc00 on a copy of the samples.
    LineRead read(const std::vector<int32_t> &samples);
    DecoderContext *context() const { return ctx_; }

  private:
    TestDecoder dec_;
    GreyImage img_;
    DecoderContext *ctx_ = nullptr;
};

// Where the symbol's first and last module begin and end in a synthesised
// profile, in samples: {start of the symbol, end of the symbol} in profile
// order.
std::pair<double, double> symbolSpan(const SymbolModules &m, const ProfileOptions &o);

// A profile without a symbol: light with a slowly wandering texture of the
// given amplitude and noise.
std::vector<int32_t> textureProfile(int count, double amplitude, double noise, uint32_t seed);
