// Entry points of the Trelmark, Grid Matrix and DotCode locators that the
// search calls.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Trelmark locating from the point classifier's candidate record.
int32_t lctgfd00(DecoderContext *ctx, FixPoint *candidate);
// Grid Matrix locating from a confirmed finder.
int32_t lcagfb00(DecoderContext *ctx, FixPoint *candidate);
// DotCode detection on the current scan line (polarity sign +1 or -1).
int32_t lctddtd0(DecoderContext *ctx, int32_t lineCoord, int32_t count, int32_t sign);
// On a line of the sweeps that do not run the DotCode detector: notes where
// evenly spaced dots of the sign's polarity lie, for the enlarged second
// look of a decode that read nothing.
void dotcode_noteDotRows(DecoderContext *ctx, int32_t lineCoord, int32_t count, int32_t sign);
