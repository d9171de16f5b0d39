// Entry point of the QR-family finder locator that the search calls.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// QR Code, Micro QR, QR Model 1 and Han Xin locating from a finder
// candidate (`candidate[0]` the finder point; the run walker and the
// bar-pair analyser pass three points). The caller sets LocatorId (19 or 23),
// polarity and moduleEstimate (tenths of a pixel). 999 stop, 0 read and
// delivered, -23 or above nothing found.
int32_t lctqts00(DecoderContext *ctx, FixPoint *candidate, int32_t a, int32_t b);
