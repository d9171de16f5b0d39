// Helpers of the width-coded symbology tests: element widths of zint
// symbols and one scan line through a row of the slot tables.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "frame/context.h"
#include "linear/engine.h"
#include "linear/profile.h"

// A zeroed context with the fake clock held still.
std::unique_ptr<DecoderContext> makeWidthContext();

// Element widths (bar first) of a one-row zint symbol, in modules.
std::vector<int32_t> zintModules(const std::string &type, const std::string &data,
                                 const std::vector<std::string> &args = {});

// Widths in tenths of a sample: `scale` tenths per module.
std::vector<int32_t> scaled(const std::vector<int32_t> &modules, int32_t scale);

struct LineRead {
    int32_t start = 0;  // start slot result
    int32_t decode = 0; // decode slot result
    std::string text;   // result data when decoded
};

// Puts the widths (reversed when !forward) into ProbeEdgeSlot 0, runs the
// start slot of `index` and, when it finds the start, its decode slot with
// `charPitch` (tenths) as character width estimate.
LineRead readLine(DecoderContext *ctx, int32_t index, std::vector<int32_t> widths, bool forward,
                  int32_t charPitch);
