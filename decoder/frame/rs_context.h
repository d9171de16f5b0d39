// Context words outside the Reed-Solomon work area that the decoders read.
#pragma once

#include <cstdint>

struct DecoderContext;

// Bit 17 of activeTransmitOptions: correct check codewords too.
bool rsCorrectChecksEnabled(const DecoderContext *ctx);
// The result's auxWord1: corrections counted so far for the symbol, the
// offset of this block's entries in the verifier's position list.
int32_t rsCorrectionsSoFar(const DecoderContext *ctx);
