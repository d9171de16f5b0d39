// Helpers of the DotCode tests: zint symbols as module grids of their exact
// size, and their dots in reading order as the sampler writes them.
#pragma once

#include <string>
#include <vector>

#include "modules.h"

struct DecoderContext;

// zint DotCode symbol of `data` with the extra zint arguments; the grid has
// the symbol's full width even when its last column holds no dot.
SymbolModules dotSymbol(const std::string &data, const std::vector<std::string> &extra = {});

// The symbol's dots in reading order (rows from the bottom for an odd
// height, columns from the left otherwise) into ctx->dotcode.
void dotSampleFromModules(DecoderContext *ctx, const SymbolModules &m);

// Number of data codewords of a symbol with d = odd * even / 2 dots.
int dotDataCapacity(int even, int odd);

// Writes a symbol of the given dimensions into ctx->dotcode: the mask, the
// data codewords (unmasked, exactly dotDataCapacity of them, masked here)
// and their check codewords, spare dots set. `invalid` codeword positions
// (1 = first data codeword) get a pattern that is not a codeword.
void dotEncodeSample(DecoderContext *ctx, const std::vector<int> &data, int mask, int even, int odd,
                     const std::vector<int> &invalid = {});
