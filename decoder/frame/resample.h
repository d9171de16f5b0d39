// Work images: decimation by 2 and 4, subsampling with a replicated border,
// window copies and 2x up-sampling, all into the context's work buffer.
#pragma once

#include <cstdint>

#include "frame/settings.h"
#include "frame/toolbox_state.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

void percic00(uint8_t *dst, const uint8_t *src, int32_t width, int32_t rows, int32_t lineDelta);
int32_t percdm01(DecoderContext *ctx, uint8_t *dst, const uint8_t *src, int32_t width,
                 int32_t height, int32_t lineDelta, int32_t stepX, int32_t stepY);
int32_t percdm00(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height);
int32_t percdm03(DecoderContext *ctx, int32_t *shiftX, int32_t *shiftY, int32_t x, int32_t y,
                 int32_t width, int32_t height);
int32_t percdm02(DecoderContext *ctx, int32_t margin);
int32_t percdg00(DecoderContext *ctx);
int32_t percdsf0(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t mode);
int32_t percbz00(DecoderContext *ctx, SymbolQuad *quadOut, const SymbolQuad *quadIn,
                 FixPoint *originOut, int32_t margin);
// Doubles a bordered 16-bit image ((width + 2) x (height + 2)) into bytes
// (2 width x 2 height); percdsd0's sums are exact for inputs within +-2047.
void percdsd0(uint8_t *dst, const int16_t *src, int32_t width, int32_t height);
void percdsd1(uint8_t *dst, const int16_t *src, int32_t width, int32_t height);
void percddf0(uint8_t *dst, const uint8_t *src, int32_t lineDelta, int32_t x, int32_t y,
              int32_t width, int32_t height);
int32_t percdsf1(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t type);
int32_t percbpf0(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height,
                 int32_t halve);

// Switches the image description to the work buffer (saving the current
// description unless one is saved already) and back.
void percmd00(DecoderContext *ctx);
void percrd00(DecoderContext *ctx);
// One search of the work buffer for `symbologies` alone: the image
// description on the work buffer, `flags` and the origin (x, y) mapping its
// points back to the caller's image, the search window `window`; `run`
// searches (given `arg`). The caller's image, window, symbologies, flags
// and origin come back after it. Returns what `run` returned.
int32_t search_inWorkImage(DecoderContext *ctx, uint32_t symbologies, uint32_t flags,
                           int32_t originX, int32_t originY, const RegionOfInterest &window,
                           int32_t (*run)(DecoderContext *, int32_t), int32_t arg);

// The window (x, y, width, height) of the full-resolution grey image
// doubled into the work image, each pixel a 2 x 2 block, nothing smoothed:
// 0, or -1 when the current image is not that image, the window leaves it
// or the doubled window does not fit the work image.
int32_t tbxDoubleWindow(DecoderContext *ctx, int32_t x, int32_t y, int32_t width, int32_t height);

// Frames the work image in place by `m` pixels of grey `level` on every
// side (the caller has checked that the framed image fits the buffer).
void tbxFrameWorkImage(ToolboxState &tb, int32_t m, int32_t level);

// The grey levels below which 5 % and 95 % of the pixels of window `w` of
// the image lie.
void tbxGreyPercentiles(const ImageDesc &im, const RegionOfInterest &w, int32_t *dark,
                        int32_t *light);

// A switch to the work buffer from inside a search pass, which may itself
// run on a work image: leaving it brings back the image the pass was on and
// the caller's image saved aside, not the caller's image in its place.
struct NestedWorkImage {
    uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
    WorkImageSave save;
};
NestedWorkImage tbxEnterWorkImage(DecoderContext *ctx);
void tbxLeaveWorkImage(DecoderContext *ctx, const NestedWorkImage &from);
