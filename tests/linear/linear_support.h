// Helpers shared by the linear engine tests.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "frame/context.h"
#include "linear/engine.h"

// A zeroed decoder context (support/context.h) sampling every pixel.
std::unique_ptr<DecoderContext> makeLinearContext();

// Copies the given values into the profile and sets its count.
void setProfile(DecoderContext *ctx, const std::vector<int32_t> &values);

// Writable copies of the built-in slot tables, installed in the context, so
// that a test can plug in rows of its own.
struct TestTables {
    LinearStartFn start[kLinearSymbologies];
    LinearDecodeFn decode[kLinearSymbologies];
    LinearGetDataFn getData[kLinearSymbologies];
    LinearRefDecodeFn refDecode[kLinearSymbologies - 1];
    LinearFrontEndFn frontEnd[2];
    LinearSlotTables view;
    void install(DecoderContext *ctx);
};
