// Code 93 with its Full ASCII shift characters (LinearSymbologyIndex 4).
#pragma once

#include <cstdint>

struct DecoderContext;

struct Code93Entry {
    int32_t sums; // packed edge-to-edge sums t1..t5 (t1 in bits 16-19)
    int32_t barModules;
};
extern const Code93Entry Code93PatternTable[49];

int32_t code93_lookupTSeq(const int32_t *widths, int32_t set);
int32_t cd9sat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cd9dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cd9gta00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
// Values 0-42 as text; any other value gives '?'.
void cd9gtc00(uint8_t *text, const int32_t *values, int32_t count);
int32_t cd9gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction);
int32_t cd9gdc00(const int32_t *widths, int32_t ignored, int32_t direction);
// Reference decode of 1D grading, edge to edge: the get-data result, 0 on
// failure; the decodability (percent) and the module width go to the outputs.
int32_t cd9rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);
