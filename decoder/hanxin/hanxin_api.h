// Entry point of the Han Xin sampler and decoder that the QR finder search
// calls with a located symbol.
#pragma once

#include <stdint.h>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Samples and decodes the Han Xin symbol of the quad (the centres of the
// four corner modules, corner 0 first) of the ModuleMatrix's size; when
// its function information names a size a few percent off, at that size
// (the ModuleMatrix takes it). 0 decoded into the result (delivery is the
// caller's), -1 not decoded, 999 stop.
int32_t hsmldc00(DecoderContext *ctx, SymbolQuad *quad);
