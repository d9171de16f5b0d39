// Code 93 with its Full ASCII shift characters (LinearSymbologyIndex 4).
#pragma once

#include <cstdint>

struct DecoderContext;

// Element widths of the 48 characters in value order, then the stop read
// backwards with its termination bar.
inline constexpr const char *code93Elements[49] = {
    "131112", "111213", "111312", "111411", "121113", "121212", "121311", "111114", "131211",
    "141111", "211113", "211212", "211311", "221112", "221211", "231111", "112113", "112212",
    "112311", "122112", "132111", "111123", "111222", "111321", "121122", "131121", "212112",
    "212211", "211122", "211221", "221121", "222111", "112122", "112221", "122121", "123111",
    "121131", "311112", "311211", "321111", "112131", "113121", "211131", "121221", "312111",
    "311121", "122211", "111141", "114111"};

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
