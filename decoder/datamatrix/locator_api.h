// Entry point of the Data Matrix line-scan locator that the search calls.
#pragma once

#include <cstdint>

#include "frame/bar_pair.h"

struct DecoderContext;

// Data Matrix locating from a border found on a scan line (LocatorId 20,
// moduleEstimate in whole pixels). 999 stop, 0 after a read, -1 or -6 when
// nothing was read.
int32_t lctddf00(DecoderContext *ctx, BarPairBorder *border);
