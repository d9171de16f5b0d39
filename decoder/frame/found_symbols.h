// Found symbols and coordinate mapping between the work image and the full
// image: point mappings, result geometry, the found-symbol lists, the
// duplicate test and bounding boxes.
#pragma once

#include <cstdint>

#include "frame/toolbox_state.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// Maps a point (x, y in place) from work-image pixels to full-image pixels.
void uiiyct00(const DecoderContext *ctx, int32_t *point);
// Maps a point (x, y in place) from full-image pixels to the work image.
void mapPointToWorkImage(DecoderContext *ctx, int32_t *point);
// 1 when the full-image point lies within margin pixels of the work image's border.
int32_t uiiyts00(DecoderContext *ctx, int32_t x, int32_t y, int32_t margin);
// 1 when the work-image point lies inside a quadrilateral of list 2, 3, 4, 5 (else list 0).
int32_t uiiyet00(const DecoderContext *ctx, int32_t list, int32_t x, int32_t y);
// 1 when the work-image point lies inside a symbol of list 0 that was
// delivered; the areas where attempts kept failing, also in list 0 (they
// keep the locators from trying there again), do not count.
int32_t foundSymbolAt(const DecoderContext *ctx, int32_t x, int32_t y);
// Stores eight corners (full-image pixels, as they are) with the list's
// extra words at the list's count; a full list keeps its count at
// capacity - 1 and overwrites its last slot.
void foundListRecord(DecoderContext *ctx, int32_t list, const int32_t corners[8], int32_t extra0,
                     int32_t extra1);
// Fills an entry with eight corners and the extra words, and its box.
void foundEntryFill(FoundSymbolEntry &e, const int32_t corners[8], int32_t extra0, int32_t extra1);
// Whether the pixel lies inside the entry's quadrilateral (the lists' point
// test, without their mapping or extra words).
bool foundEntryHolds(const FoundSymbolEntry &e, int32_t x, int32_t y);
// The quadrilateral uiiyeQ00 records for a type (0..5), grown by the list's
// margin, from the result corners as they stand (no mapping), with the
// list's extra words.
void foundGrownQuad(const DecoderContext *ctx, int32_t type, int32_t corners[8], int32_t *extra0,
                    int32_t *extra1);
// Empties list 0, 2, 3, 4 or 5.
void uiiyla00(DecoderContext *ctx, int32_t list);
// Stores a located quadrilateral (work image, FixPoint) as the result's geometry.
void uiiyae00(DecoderContext *ctx, const SymbolQuad *quad, uint32_t symbology, int32_t shortfall);
// Maps the result geometry to the full image and records it (type 0..5).
void uiiyeQ00(DecoderContext *ctx, int32_t type);
// 1 when two recorded quadrilaterals (eight words, full-image pixels) are one symbol.
int32_t uiiycd00(const int32_t *quadA, const int32_t *quadB, int32_t percent);
// 1 when quadB turned half way round (its corners 2, 3, 0, 1) covers quadA on
// both short sides: one symbol recorded once from either end.
int32_t foundQuadsSameTurned(const int32_t *quadA, const int32_t *quadB, int32_t percent);
// Bounding box of a SymbolQuad (rounded) or else of eight pixel coordinates.
void uiiyeb00(const DecoderContext *ctx, int32_t *min, int32_t *max, const SymbolQuad *quad,
              const int32_t *pixelQuad);
// Ascending comparator of int32 values for qsort.
int uiiyop00(const void *a, const void *b);

// Capacity of a found-symbol list (0 for a list that does not exist).
int32_t foundListCapacity(int32_t list);
