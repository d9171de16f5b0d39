// What the linear engine and the linear paths call of the GS1 DataBar,
// two-line, postal, Pharmacode and Korea Post readers.
#pragma once

#include <cstdint>

#include "frame/toolbox_types.h"

struct DecoderContext;

// Reset the DataBar Omnidirectional/Stacked and Expanded scan states kept
// over the lines of one candidate.
void dbdecd03(DecoderContext *ctx);
void dbdecd04(DecoderContext *ctx);
// DataBar Limited on edge positions from 0: above 0 decoded.
int32_t dbdecd01(const int32_t *edges, int32_t count, uint8_t *text, int32_t *startIndex,
                 int32_t *endIndex);
// Two-line reader: prepare a located line (0, 999, negative unusable) and
// read it (0 read, 999 stop, else nothing).
int32_t rbs1dpb0(DecoderContext *ctx, const int32_t *end0, const int32_t *end1, int32_t a,
                 int32_t b, int32_t c);
int32_t rbs1dc00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t lines);
// Postal candidate end points: span in pixels, -1 none.
int32_t psacgo00(DecoderContext *ctx, int32_t *end0, int32_t *end1);
// Postal bar-state scan, Korea Post and Pharmacode decoders: 0, -1, 999.
int32_t psacsc00(DecoderContext *ctx, const UnitVector *across);
int32_t kraodc00(DecoderContext *ctx);
int32_t pamcsc00(DecoderContext *ctx, const int32_t *end0, const int32_t *end1,
                 const UnitVector *across);
// Composite data field: the data of a composite symbol's 2D component at
// `text` (count: codewords for CC-A, bytes for CC-B/CC-C on entry; the
// text's length on exit) into element-string text. Negative: failure.
int32_t dbdecd09(DecoderContext *ctx, uint8_t *text, int32_t *count);
