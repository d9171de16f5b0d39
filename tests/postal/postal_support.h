// Shared set-up of the postal tests: a context with every postal code
// enabled and a state string put in place.
#pragma once

#include <memory>
#include <string>

#include "databar/postal.h"
#include "frame/context.h"
#include "support/context.h"
#include "support/postal.h"

constexpr uint32_t kAllPostalEx = 0x11ff000u;

inline std::unique_ptr<DecoderContext> postalContext(uint32_t maskEx = kAllPostalEx,
                                                     uint32_t options = 0) {
    auto ctx = zeroedContext();
    ctx->active.activeSymbologyMaskEx = maskEx;
    ctx->active.activeSymbologyOptions = options;
    return ctx;
}

inline void putStates(DecoderContext *ctx, const PostalStates &s) {
    ctx->postal.states.count = static_cast<int32_t>(s.size());
    for (size_t i = 0; i < s.size() && i < kPostalMaxBars; ++i)
        ctx->postal.states.state[i] = s[i];
}

inline std::string resultText(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}
