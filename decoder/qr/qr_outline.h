// The outline of a QR symbol from its three fitted finders, and the choice
// of sampling route.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"

struct DecoderContext;

// Builds the reference quadrilateral from the finders and samples the
// symbol. d01 and d02 are the distances F0-F1 and F0-F2 in whole pixels;
// upsampled is 0 when the caller switched to a 2x up-sampled work image,
// else -1. 999 stop, 0 decoded, -27 a border cannot be traced, else the
// last sampler result.
int32_t qcregt00(DecoderContext *ctx, QrFinderRecord finders[4], const QrFinderTriple *triple,
                 int32_t slot, int32_t d01, int32_t d02, int32_t version, int32_t upsampled);

// Runs the timing or the alignment sampling route on a reference
// quadrilateral: 999, -1 when no route ran, or the sampler's result.
// symbologyBit is the QR Code or the QR Model 1 bit of the symbology mask.
int32_t chooseQrSampling(DecoderContext *ctx, QrReferenceQuad *quad, EdgeProbe *probe,
                         QrFinderRecord finders[4], const QrFinderTriple *triple,
                         int32_t *alignmentCount, int32_t slot, int32_t version,
                         uint32_t symbologyBit);
