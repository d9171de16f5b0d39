/*
 * Keeps a bounded list of failed attempts in the decoder context, searched linearly by key. A
 * caller builds the key, looks it up, and on a miss runs the reader and records a failure under
 * that same key. The key must be built before the reader runs, because it snapshots context state
 * that may change afterwards.
 */
#include "linear/region_memory.h"

#include <cstring>

#include "frame/context.h"
#include "frame/work_image.h"

namespace {

uint32_t hashOf(const RegionAttemptKey &key) {
    uint32_t h = 2166136261u;
    // FNV-1a steps, taken per 32-bit word rather than per byte; unsigned arithmetic wraps by
    // definition.
    for (const int32_t w : key.words) {
        h ^= static_cast<uint32_t>(w);
        h *= 16777619u;
    }
    return h;
}

} // namespace

void regionMemory_reset(DecoderContext *ctx) {
    if (ctx != nullptr) {
        // Old entries stay in the arrays; lookups stop at count, so zeroing it hides them.
        ctx->linear.region.memory.count = 0;
        ctx->linear.region.memory.dropped = 0;
    }
}

RegionAttemptKey regionMemory_key(const DecoderContext *ctx, int32_t reader, const int32_t P0[2],
                                  const int32_t P1[2], const UnitVector &a, const UnitVector &b,
                                  int32_t distance) {
    RegionAttemptKey key{};
    const LinearState &lin = ctx->linear;
    const ImageView img = tbxCurrentImage(ctx);
    // Widened to 64 bits so that the shift by 32 below is defined even where pointers have 32
    // bits.
    const uint64_t pixels = reinterpret_cast<uintptr_t>(img.pixels);
    const int32_t words[kRegionMemoryKeyWords] = {
        reader,
        P0[0],
        P0[1],
        P1[0],
        P1[1],
        a.x,
        a.y,
        b.x,
        b.y,
        distance,
        lin.moduleEstimate,
        lin.barModuleEstimate,
        lin.spaceModuleEstimate,
        lin.farModuleEstimate,
        lin.samplingStep,
        lin.polarity,
        lin.locatorId,
        lin.minProfileContrast,
        lin.charWidthEstimate,
        lin.edgeLimit,
        static_cast<int32_t>(ctx->active.activeSymbologyMask),
        static_cast<int32_t>(ctx->active.activeSymbologyMaskEx),
        static_cast<int32_t>(pixels & 0xFFFFFFFFu),
        static_cast<int32_t>(pixels >> 32),
        img.width,
        img.height,
        img.lineDelta,
        static_cast<int32_t>(ctx->toolbox.workImageFlags)};
    std::memcpy(key.words, words, sizeof words);
    return key;
}

bool regionMemory_failed(const DecoderContext *ctx, const RegionAttemptKey &key,
                         int32_t after[kRegionMemoryAfterWords]) {
    const RegionMemory &m = ctx->linear.region.memory;
    const int32_t n = m.count < 0                       ? 0
                      : m.count < kRegionMemoryCapacity ? m.count
                                                        : kRegionMemoryCapacity;
    const uint32_t h = hashOf(key);
    for (int32_t i = 0; i < n; ++i) {
        // The hash only screens out most entries cheaply; the full comparison decides, so two keys
        // sharing a hash are never confused.
        if (m.hashes[i] == h && std::memcmp(m.keys[i].words, key.words, sizeof key.words) == 0) {
            // On a miss `after` is left untouched.
            std::memcpy(after, m.after[i], sizeof m.after[i]);
            return true;
        }
    }
    return false;
}

void regionMemory_recordFailure(DecoderContext *ctx, const RegionAttemptKey &key,
                                const int32_t after[kRegionMemoryAfterWords]) {
    RegionMemory &m = ctx->linear.region.memory;
    if (m.count < 0)
        m.count = 0;
    if (m.count >= kRegionMemoryCapacity) {
        m.dropped = m.dropped < INT32_MAX ? m.dropped + 1 : INT32_MAX;
        return;
    }
    // Keys are not checked for duplicates here; callers look up first.
    const int32_t at = m.count++;
    m.hashes[at] = hashOf(key);
    m.keys[at] = key;
    // The size comes from the stored row, since `after` is a pointer here.
    std::memcpy(m.after[at], after, sizeof m.after[at]);
}
