// Code 39 family: Code 39, Full ASCII Code 39, Code 32, Trioptic Code 39
// and the linear part of TLC39 (LinearSymbologyIndex 0), and the small
// width-ratio helpers that the other width-coded readers share.
#pragma once

#include <cstdint>

struct DecoderContext;

// Two widths agree within `percent` (e.g. 130 for a factor 1.3): the larger
// x 100 is below the smaller x percent. Widths of 0 or less never agree.
inline bool wc_within(int32_t a, int32_t b, int32_t percent) {
    if (a <= 0 || b <= 0)
        return false;
    const int64_t hi = a > b ? a : b, lo = a > b ? b : a;
    return hi * 100 < lo * percent;
}

// The characters that '%' followed by A..Z stands for in Full ASCII.
extern const uint8_t c39FullAsciiSetP[26];
// Value string of the 44 Code 39 characters.
extern const char code39Chars[45];
// Nine-bit patterns of the 44 characters (bit 8 the first bar, 1 = wide).
extern const uint16_t code39Patterns[44];

int32_t code39_decodeChar(const int32_t *widths, int32_t ignored, int32_t thinBar);
int32_t code39_decodeCharDir(const int32_t *widths, int32_t ignored, int32_t direction,
                             int32_t thinBar);

int32_t cd3sat00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cd3dcd00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cd3gta00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
// Code 32 reading of the text (start/stop included unless `noStartStop`):
// 1 with the result written, 0 when it is no valid Code 32 symbol.
int32_t code32_convert(DecoderContext *ctx, const uint8_t *text, int32_t length,
                       int32_t noStartStop);
int32_t cd3dct00(DecoderContext *ctx);
// Reference decode of 1D grading: the get-data result, 0 on failure; the
// decodability (percent) and the mean narrow width go to the outputs.
int32_t cd3rdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);
int32_t cd3gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction);
int32_t cd3gdc00(const int32_t *widths, int32_t ignored, int32_t direction);
