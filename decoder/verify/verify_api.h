// Image analyses and print-quality graders served to the decoder frame.
#pragma once

#include <cstdint>

struct DecoderContext;

// Brightness of the AGC window; flag 1 also quality, light and edge counts.
int32_t cgadda00(DecoderContext *ctx, int32_t flag);
// AGC scale in percent (10 to 5000, 100 keeps the exposure); mode 6 starts
// a new history, 7 continues it.
int32_t cgacpg00(DecoderContext *ctx, int32_t mode);
// Combined image quality word of the AGC window.
int32_t cgaqcp00(DecoderContext *ctx);
// Image analyses: 2-4 barcode region, 5 phone screen, 8 specular scene code.
int32_t ptenrd00(DecoderContext *ctx, int32_t mode);
// Specular check and frame-to-frame motion detection; sets DecodeStatus.
void runMotionStep(DecoderContext *ctx);
// Grades the 2-D symbol just decoded into the verifier report.
void vrfdgx00(DecoderContext *ctx);
// Grades the linear symbol just decoded into the verifier report.
void vrf1dx00(DecoderContext *ctx);
// Smallest absolute difference between value and the count list entries,
// at most 999900.
int32_t vrfcld00(const int32_t *list, int32_t value, int32_t count);
