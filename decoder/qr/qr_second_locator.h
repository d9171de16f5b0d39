// The second QR locator: the alignment grid of a large QR symbol rebuilt
// from one fitted finder when the road through three finders failed.
#pragma once

#include <stdint.h>

#include "qr/qr_finder_fit.h"

struct DecoderContext;

// finders[0] holds the fitted finder; records 1 and 2 are its scratch.
// 0 decoded, -1 not decoded or no grid, 999 stop.
int32_t lctq2gff(DecoderContext *ctx, QrFinderRecord finders[4]);
