// The reference grid of full-range Aztec symbols: its layout by size and
// the helpers the reference-grid sampler shares with the block fitter.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

// Reference lines across the whole symbol (the centre line included), the
// modules from the centre to the edge, and 1 when the outermost module of
// every reference line is dark.
struct AztecGridInfo {
    int32_t lineCount;
    int32_t half;
    int32_t outerDark;
};

// 0 and the layout for a full-range size (31 to 151), else -1.
int32_t aztecGridInfo(AztecGridInfo *info, int32_t size);

// Number of leading widths that stay regular: each within 60 % to 100/60
// of the one before or of the median; 0 for more than 64 widths.
int32_t countRegularWidths(const int32_t *widths, int32_t n);

// Fractions (Q10) of each point's distance from point 0 over the distance
// of the last point.
void asmlct00(int32_t *fractions, const FixPoint *points, int32_t n);
// Re-places points 1 .. n-1 at their fractions along the chord from point 0
// to point n-1.
void asmlem00(FixPoint *points, int32_t n, const int32_t *fractions);
