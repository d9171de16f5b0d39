// MSI (LinearSymbologyIndex 9): start test, scan-line decode, get-data and
// the check digits.
#pragma once

#include <cstdint>

struct DecoderContext;

extern const int32_t msiPatterns[10];

int32_t cdmiat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdmsdc00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cdmigt00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);

// Check digits over digits[0..n-1]: mod 10 (0-9) and mod 11 (0-10).
int32_t msi_mod10(const int32_t *digits, int32_t n);
int32_t msi_mod11(const int32_t *digits, int32_t n);
