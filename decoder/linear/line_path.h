// The point-candidate classifier's companions and the words the classifier
// and the line path keep for one candidate.
#pragma once

#include <cstdint>

struct DecoderContext;

// Words of the classifier's 100-word scratch area (cleared for every
// candidate by the start-pattern analyser): the first six element widths
// of the start end (pass 0) and of the far end (pass 1), the grey threshold
// of the last walk along a bar, and the contrast threshold the walk across
// the bars adapted, and whether the start was found across the short rows
// of a stacked symbol.
constexpr int kScratchStartWidths = 0; // 2 x 6 words
constexpr int kScratchBarThreshold = 12;
constexpr int kScratchAdaptedContrast = 13;
constexpr int kScratchShortRows = 14;

// The six saved start widths of a pass (0 or 1).
int32_t *linear_startWidths(DecoderContext *ctx, int32_t pass);
int32_t &linear_barThreshold(DecoderContext *ctx);

// A step of c pixels perpendicular to (dx, dy) (Q10); returns c.
int32_t cd1cmu00(int32_t out[2], int32_t dx, int32_t dy, int32_t module);
// Lengthens a probe that found too few elements.
void scaleProbeLength(const int32_t *edges, int32_t *length, int32_t elements);
// Module estimate of the first elements of slot 0, with a width tolerance:
// > 0 the probe length, 0 sample again coarser, -1 finder-like, -2 uneven,
// -3 / -4 (mode 1) the far end does not / does match the estimates.
int32_t estimateStartModule(DecoderContext *ctx, int32_t *tolerance, int32_t mode);

// Rounds v / 1024 half away from zero.
inline int32_t roundQ10(int64_t v) {
    return static_cast<int32_t>(v >= 0 ? (v + 512) >> 10 : -((-v + 512) >> 10));
}
