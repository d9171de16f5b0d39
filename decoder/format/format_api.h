// Formatting entry points called by the result delivery, in the order it
// gives. Each works on the current DecodeResult of the context.
#pragma once

#include <cstdint>

struct DecoderContext;

// Identifier prefix into the result's prefix buffer: 0 written, -2 no
// scheme bit set, -1 a symbology without a prefix.
int32_t cdnrgo00(DecoderContext *ctx);
// ID-document parsing of a PDF417 result: 0 nothing produced, else the
// output kind 1 to 6.
int32_t frapst00(DecoderContext *ctx);
// GS1 element strings: 1 success; 0 failure with DecodeStatus 220-224, 284, 285.
int32_t frag1a00(DecoderContext *ctx);
// UDI: 1 success; 0 failure with DecodeStatus 225-260, 282, 283.
int32_t frauia00(DecoderContext *ctx);
// UID: 1 success; 0 failure with DecodeStatus 290-308.
int32_t frauda00(DecoderContext *ctx);
// ISO/IEC 15434 message: 1 success; 0 failure with DecodeStatus 261-276.
int32_t fmtsaa00(DecoderContext *ctx);
// Match string: 1 success; 0 failure with DecodeStatus 200-219, 277-281.
int32_t framth00(DecoderContext *ctx);
// Format template: 1 success; 0 failure (formatted length 0, DecodeStatus
// a configuration-string code).
int32_t fradtf00(DecoderContext *ctx);
