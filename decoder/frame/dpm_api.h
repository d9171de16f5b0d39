// Entry points of the direct-part-mark driver and the retry passes that the
// decode driver runs, with the deadline of a pass.
#pragma once

#include <cstdint>

struct DecoderContext;

// Arms the search deadline of the next pass (second argument always 1).
void percst00(DecoderContext *ctx, int32_t mode);
// Schedule of the active direct-part-mark type; result of its last pass.
int32_t percdp00(DecoderContext *ctx);
// Reduced-resolution retry after an ordinary pass.
int32_t percrd01(DecoderContext *ctx);
// Edge-enhanced retry after an ordinary pass.
int32_t perced01(DecoderContext *ctx);
// Smooth-sharpen-smooth-erode pre-filter of the current image, in place.
void perced00(DecoderContext *ctx);
// Projection-profile test of a half-size image: a typical element width
// (> 0), 0 for no regular pattern, -1 outside the test's range.
int32_t uiiyem00(const uint8_t *pixels, int32_t width, int32_t height, int32_t lineDelta,
                 int32_t *scratch);
