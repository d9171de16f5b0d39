// Formatting entry points called by the result delivery, in the order it
// gives. Each works on the current DecodeResult of the context.
#pragma once

#include <cstdint>

struct DecoderContext;

// Identifier prefix into the result's prefix buffer: 0 written, -2 no
// scheme bit set, -1 a result without a single symbology bit.
int32_t cdnrgo00(DecoderContext *ctx);
// Name of the result's symbology into name (23 bytes): 0, or -1 when the
// result has no single symbology bit.
int32_t cdnrgs00(DecoderContext *ctx, char *name);
// ID-document parsing of a PDF417 result: 0 nothing produced, else the
// output kind 1 to 6.
int32_t frapst00(DecoderContext *ctx);
// GS1 element strings (configuration string 806): 1 success; 0 failure with
// DecodeStatus set.
int32_t frag1a00(DecoderContext *ctx);
// UDI: 1 success; 0 failure with DecodeStatus 225-260, 282, 283.
int32_t frauia00(DecoderContext *ctx);
// UID: 1 success; 0 failure with DecodeStatus 290-308.
int32_t frauda00(DecoderContext *ctx);
// ISO/IEC 15434 message: 1 success; 0 failure with DecodeStatus 261-276.
int32_t fmtsaa00(DecoderContext *ctx);
// Data-match rules (configuration string 805): 1 when a rule reached an
// outcome; 0 when the string is missing or malformed.
int32_t framth00(DecoderContext *ctx);
// Format template (configuration string 804): 1 applied to its end; 0 not
// applicable (output a copy of the data) or failed (output empty).
int32_t fradtf00(DecoderContext *ctx);
