// Two further ways to read a Code 128 line (ProbeEdgeSlot 0) whose
// ordinary decode failed: calibrating its element widths against the start
// and stop patterns, and reading run lengths with one character of 12
// modules repaired against the check character.
#pragma once

#include <cstdint>

struct DecoderContext;

// Rewrites slot 0's widths so that each width class lands on its multiple of
// the module learnt from the start and stop: 0 rewritten, 1 when the ends
// cannot be recognised consistently (widths unchanged).
int32_t cd18xse1(DecoderContext *ctx);
// Reads slot 0 by run lengths in direction 1 (forwards) or 2 (the list
// begins with the stop): 0 read and accepted, -1 not.
int32_t cd18xdm1(DecoderContext *ctx, int32_t direction);

enum Code128RunMode : int32_t { C128RunStart = 0, C128RunStop = 1, C128RunData = 2 };

// Run lengths of character `index` of `count` characters (the stop last,
// seven elements) in reading order: a start value 103-105 (mode 0), 106
// (mode 1), 1 usable data runs, 0 a character of 12 modules that may be
// repaired (its runs kept), -1 unusable. `widths` holds 6 x count + 1
// elements.
int32_t code128_runsOfChar(int32_t index, int32_t count, const int32_t *widths, int32_t direction,
                           int32_t mode, int32_t runs[7]);

// A measured width (tenths of a sample) with its known module count.
struct C128RunPair {
    int32_t width;
    int32_t modules;
};
// Orders pairs by width (qsort comparator).
int compareC128Runs(const void *a, const void *b);
// Mean width (class boundary) and scale factor of the classes of 1, 2 and
// 3 modules; `total` is the width of the 24 modules of start and stop.
// 0, or -1 when a class is empty.
int32_t code128_classStats(const C128RunPair *pairs, int32_t count, int32_t total,
                           int32_t bounds[3], int32_t scales[3]);
