// What the decoder shell (handle lifecycle, decode entry, result delivery)
// needs of the other parts of the library: the
// found-symbol bookkeeping and work image of the toolbox, the search frame
// and the linear engine. Until a part lands, its calls are answered by a
// stand-in in that part's *_pending.cpp file.
#pragma once

#include <cstdint>

struct DecoderContext;

// Found symbols and coordinate mapping.
// Maps the result's corners from the work image to the full image and
// records its quadrilateral (type 0 and 1 in list 0).
void uiiyeQ00(DecoderContext *ctx, int32_t type);
// 1 when the two recorded quadrilaterals are the same symbol.
int32_t uiiycd00(const int32_t *quadA, const int32_t *quadB, int32_t percent);
// 1 when the full-image point lies within margin pixels of the work
// image's border.
int32_t uiiyts00(DecoderContext *ctx, int32_t x, int32_t y, int32_t margin);
// Maps a point (x, y in place) from full-image pixels to the work image.
void mapPointToWorkImage(DecoderContext *ctx, int32_t *point);

// Number of entries of a found-symbol list (0, 2, 3, 4, 5).
int32_t toolbox_foundCount(const DecoderContext *ctx, int32_t list);
// Entry `index` of a list: its eight corner words and the symbology words
// it was recorded with. 0, or -1 when there is no such entry.
int32_t toolbox_foundEntry(const DecoderContext *ctx, int32_t list, int32_t index, int32_t quad[8],
                           uint32_t *symbology, uint32_t *symbologyEx);
// Per-decode reset at the start of KXD_Decode: work-image flags, the
// found-symbol lists, the locators' per-decode counters.
void toolbox_beginDecode(DecoderContext *ctx);
// After the driver: the caller's image is the current image again (the
// work-image flags and the saved description of the caller's image).
void toolbox_endDecode(DecoderContext *ctx);
// Per-symbol reset with the result (uiiyrf00): the locators' per-symbol
// counters.
void toolbox_clearSymbolCounters(DecoderContext *ctx);
// Property 0 also sets the saved original pointer of the work image.
void toolbox_setOriginalImagePointer(DecoderContext *ctx, uint8_t *pixels);
// Module columns + rows * 65536 of the decoded matrix symbol (property 434).
int32_t toolbox_resultGrid(const DecoderContext *ctx);
// How the current work image was made from the full image.
uint32_t toolbox_workImageFlags(const DecoderContext *ctx);
// Quiet-zone probe for the result checks: the line from `from` to `to`
// (1/1024 pixel, current image). -99 when it runs outside the image, 1 when
// it crosses a bar (more than one edge passing the bar-contrast test),
// else 0.
int32_t toolbox_quietZoneProbe(DecoderContext *ctx, const int32_t from[2], const int32_t to[2]);

// Search frame: one-time set-up of its state at KXD_Create.
void search_initContext(DecoderContext *ctx);

// Linear engine estimates read by the result checks.
int32_t linear_spaceModuleEstimate(const DecoderContext *ctx);
int32_t linear_moduleEstimate(const DecoderContext *ctx);
int32_t linear_samplingStep(const DecoderContext *ctx);

// Data length of the linear component of a composite symbol.
int32_t stacked_linearComponentLength(const DecoderContext *ctx);
// The data codewords of the CC-A component the stacked reader has just
// read (null when it holds none).
const int32_t *stacked_compositeCodewords(const DecoderContext *ctx);
