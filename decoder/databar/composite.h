// The two halves of the composite data field decoder, for callers that
// hold the component's data themselves.
#pragma once

#include <cstdint>

// CC-A codewords (0..927) into a bit buffer of 400 words (zeroed by the
// caller): groups of seven as (10n - 1)-bit fields. The bit count, or -1
// for a codeword out of range, a group too large for its field or a
// buffer overrun.
int32_t compositeCodewordBits(const int32_t *codewords, int32_t count, uint16_t *bits);
// The component's total bits into text (capacity bytes with the NUL): 0
// done, -1 when a field is in error (the text then holds what was decoded
// before it). length receives the text's length.
int32_t dbdecd09Field(const uint16_t *bits, int32_t total, uint8_t *text, int32_t capacity,
                      int32_t *length);
