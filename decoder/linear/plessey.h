// Plessey (LinearSymbologyIndex 10): hexadecimal characters of four bits,
// least significant first, with an 8-bit CRC in two check characters.
#pragma once

#include <cstdint>

struct DecoderContext;

// Eight-element patterns of the values 0-15 (bit 7 the first element,
// 1 = wide) and their text characters.
extern const int32_t plesseyPatterns[16];
extern const char plesseyChars[17];

// The CRC remainder of a stream of characters, four bits each, least
// significant first, the first bit taken as the highest power; 0 when the
// stream ends with its own check characters.
int32_t plessey_crc(const int32_t *values, int32_t count);

int32_t cdpsat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdpled00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cdpgta00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
