// Micro QR locating from one fitted finder.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"

struct DecoderContext;

// Tries the four ways the finder can stand in a Micro QR symbol: 0 decoded
// (corners in the result), 999 stop, -10 no Micro QR at this finder.
int32_t qcretm00(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *finder);
