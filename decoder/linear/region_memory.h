// The region path's memory of the readers' failed attempts in the current
// search pass. A long bar is traced to the same two ends from every scan
// line that crosses it, with the same width estimates, and the MicroPDF417
// probe and the Pharmacode reading then repeat the same work on the same
// pixels and fail the same way: a symbol whose bars run without a quiet
// zone offers each of its bars to both readers from every line. An
// attempt is keyed on everything it reads (the bar line, the directions
// and search distance handed to the reader, the width estimates and
// sampler words, the enabled symbologies and the image), and an attempt
// with the key of a recorded failure is not made again. Attempts that
// reached a symbol's decode are never recorded (the decode leaves marks of
// its own). The few words a failed attempt leaves behind for later readers
// (grey levels it measured) are kept with its key and set again when the
// attempt is spared. Every pass starts empty.
#pragma once

#include <cstdint>

struct DecoderContext;
struct UnitVector;

constexpr int32_t kRegionMemoryCapacity = 512;
constexpr int32_t kRegionMemoryKeyWords = 28;
constexpr int32_t kRegionMemoryAfterWords = 2;

// The readers an attempt belongs to.
constexpr int32_t kRegionMemoryMicroPdf = 1;
constexpr int32_t kRegionMemoryPharmacode = 2;

struct RegionAttemptKey {
    int32_t words[kRegionMemoryKeyWords];
};

struct RegionMemory {
    int32_t count; // failures kept
    // Failures not kept: the memory was full.
    int32_t dropped;
    uint32_t hashes[kRegionMemoryCapacity];
    RegionAttemptKey keys[kRegionMemoryCapacity];
    int32_t after[kRegionMemoryCapacity][kRegionMemoryAfterWords];
};

// Empties the memory (called by each search pass and each decode).
void regionMemory_reset(DecoderContext *ctx);
// The key of an attempt of `reader` on the bar line P0-P1 with the
// directions `a` and `b` and the search distance, in the current state of
// the width estimates, samplers, enables and image.
RegionAttemptKey regionMemory_key(const DecoderContext *ctx, int32_t reader, const int32_t P0[2],
                                  const int32_t P1[2], const UnitVector &a, const UnitVector &b,
                                  int32_t distance);
// Whether an attempt with this key failed earlier in the pass; `after`
// then receives the words it left.
bool regionMemory_failed(const DecoderContext *ctx, const RegionAttemptKey &key,
                         int32_t after[kRegionMemoryAfterWords]);
// Records a failed attempt and the words it left. A full memory keeps what
// it holds: the lines of a large symbol come back in the same order from
// every scan line, and a memory that let its oldest entries go would hold
// none of them when they came back.
void regionMemory_recordFailure(DecoderContext *ctx, const RegionAttemptKey &key,
                                const int32_t after[kRegionMemoryAfterWords]);
