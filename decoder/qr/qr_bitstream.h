// QR Code family data bit-stream decoding: from corrected data codewords to
// the result text (numeric, alphanumeric, byte, Kanji, Hanzi, ECI, FNC1,
// structured append).
#pragma once

#include <stdint.h>

struct DecoderContext;

// Kinds of symbol handed to the stream decoder.
enum { QR_KIND_MODEL1 = 0, QR_KIND_MODEL2 = 1, QR_KIND_MICRO = 2 };

// Stream results. Non-negative values are decoded texts, negative ones failures.
enum {
    QR_STREAM_COUNT_CUT = 0,     // ended inside a character count / Hanzi subset
    QR_STREAM_TERMINATOR = 1,    // terminator found
    QR_STREAM_INDICATOR_CUT = 2, // ended inside a mode indicator
    QR_STREAM_EXACT_END = 3,     // ended exactly after a segment
    QR_STREAM_LATE_APPEND = 4,   // structured-append header not at the start
    QR_STREAM_UNASSIGNED = 5,    // unassigned mode indicator
    QR_STREAM_MICRO_MODE = -1,   // Micro QR mode value above 3
    QR_STREAM_TRUNCATED = -2,    // ended inside characters or a header
    QR_STREAM_BAD_VALUE = -3,    // a character or ECI value out of range
    QR_STREAM_OVERFLOW = -4      // the text would not fit the data field
};

// Text and identifiers produced by the stream decoder.
struct QrTextOut {
    uint8_t *data;    // the result's data field
    int capacity;     // its size in bytes
    int length;       // bytes written
    int symbologyBit; // 2 QR Code, 25 Micro QR, 26 QR Model 1
    char aimLetter;   // 'Q', or 0 when not written
    char aimModifier; // '0'..'6'
    int structuredAppendSet;
    uint16_t structuredAppend; // sequence indicator << 8 | parity
};

// Reads n bits MSB first at *pos and advances *pos by n. Returns the value,
// 0 for n <= 0, or total - new position (negative) when the bits run out.
int32_t readQrBits(const uint8_t *bytes, int32_t *pos, int32_t total, int32_t n);

// Decodes the stream of `dataCodewords` bytes. `version` is 1-40 (Model 1:
// 1-14) or the Micro QR symbol number 0-7. `eciPrefix` writes "\nnnnnn" for
// ECI headers. Fills `out` (its data, capacity set by the caller).
int qrDecodeStream(const uint8_t *codewords, int dataCodewords, int kind, int version,
                   int eciPrefix, QrTextOut *out);

// The context entry: decodes the context's codeword buffer into its DecodeResult.
int decodeQrBitStream(DecoderContext *ctx, int kind, int version, int dataCodewords);
