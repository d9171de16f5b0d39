// Codabar (LinearSymbologyIndex 2): character classifier, start test,
// scan-line decode with the hand-over to MSI, get-data and the two-line
// reader's character functions.
#pragma once

#include <cstdint>

// Declares the Codabar tables and functions; the start test, line decode and get-data take the
// same parameter lists as their Code 11 counterparts, and the context can stay a forward
// declaration because it is only passed by pointer.
struct DecoderContext;

// One char more than there are patterns, the room a string literal's closing zero takes.
extern const char codabarChars[25];
extern const int32_t codabarPatterns[24];

int32_t classifyCodabar(const int32_t *widths, int32_t mode);
int32_t classifyCodabarDirected(const int32_t *widths, int32_t mode, int32_t direction);
int32_t checkCodabarEdges(const int32_t *edges, int32_t value, int32_t direction);

int32_t cdbrsa00(DecoderContext *ctx, int32_t *barOut, int32_t *spaceOut, const int32_t *edges,
                 const int32_t *widths, int32_t count);
int32_t cdbreo00(DecoderContext *ctx, int32_t slot, int32_t *edges, int32_t *widths, int32_t count,
                 int32_t direction);
int32_t cdbreD00(DecoderContext *ctx, int32_t *values, int32_t *qualities, int32_t count);
int32_t cdbrdc00(DecoderContext *ctx, int32_t *figureOut, int32_t *edges, int32_t *widths,
                 int32_t *widthOut, int32_t count, int32_t slot);
int32_t cdbrgcq0(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t value,
                 int32_t direction);
int32_t cdbrgdc0(const int32_t *widths, int32_t mode, int32_t direction);
