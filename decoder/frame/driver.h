// The decode driver: colour to grey, the pass strategy chosen by the
// settings, and the search passes over the caller's image and its work
// images under the time budget.
#pragma once

#include <cstdint>

#include "frame/search_state.h"

struct DecoderContext;

// Runs once per image (twice for a two-field image). The last pass's
// result: 0, 999 when stopped, a pass's negative code; 913 when up-sampling
// failed in filter mode 7.
int32_t runDecodePasses(DecoderContext *ctx);

// The grey crop the last decode searched of a colour image (width 0 when
// the whole image was converted or nothing was): result corners of that
// decode are in the crop's grey pixels.
ColourCrop search_colourCrop(const DecoderContext *ctx);
