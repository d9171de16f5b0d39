/*
 * Stops the fake clock before building the context, then overwrites whatever the constructor set
 * with zero bytes.
 */
#include "support/context.h"

#include <cstring>

#include "fakeclock.h"

std::unique_ptr<DecoderContext> zeroedContext() {
    fakeclock_setAutoAdvance(0);
    fakeclock_set(1000);
    auto ctx = std::make_unique<DecoderContext>();
    std::memset(static_cast<void *>(ctx.get()), 0, sizeof(DecoderContext));
    return ctx;
}
