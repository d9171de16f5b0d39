// The print-quality verifier operations that the QR grid decoders call.
#pragma once

#include <stdint.h>

struct DecoderContext;

// Grading value of one module from its grey value.
uint8_t vrfdtm00(DecoderContext *ctx, int grey);
// Smallest of n bytes (starting from 255); its first position goes to *index.
uint8_t vrfmna00(int *index, const uint8_t *bytes, int n);
