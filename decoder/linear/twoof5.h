// 2 of 5 family: Interleaved (LinearSymbologyIndex 1), Straight (8) and
// IATA (16) 2 of 5 share one character decoder, one scan-line decode and
// one get-data step that branch on the index of the line.
#pragma once

#include <cstdint>

struct DecoderContext;

// Five-bit wide patterns of the digits (first element in bit 4).
extern const int32_t twoOfFivePatterns[10];

int32_t twoOfFive_decodeChar(const int32_t *widths, int32_t type, int32_t checkWidths);
int32_t twoOfFive_checkWidths(const int32_t *widths, const int32_t *wide, int32_t group);
int32_t twoOfFive_startTest(const int32_t *e, const int32_t *w, int32_t limit, int32_t type);
int32_t twoOfFive_stopTest(const int32_t *e, const int32_t *w, int32_t limit, int32_t type);
int32_t twoOfFive_findStart(int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                            const int32_t *widths, int32_t count, int32_t type);
int32_t twoOfFive_checkEnd(DecoderContext *ctx, const int32_t *edges, int32_t position,
                           int32_t direction);

int32_t cdisat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdssat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdasp200(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cd2dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cd2gtD00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
int32_t cd2rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);
int32_t cd2gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t pattern,
                 int32_t direction);
int32_t cd2gdc00(const int32_t *widths, int32_t *patternOut, int32_t direction);
