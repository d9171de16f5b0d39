// Found symbols and coordinate mapping between the work image and the full
// image: point mappings, result geometry, the found-symbol lists, the
// duplicate test and bounding boxes.
#pragma once

#include <cstdint>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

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
// Fills an entry with eight corners and the extra words, its box and,
// for corners within kFoundSideLimit of 0, its sides' equations.
void foundEntryFill(FoundSymbolEntry &e, const int32_t corners[8], int32_t extra0, int32_t extra1);
// The corner test alone: the four products of the point's offsets from two
// neighbouring corners all positive or none positive.
bool foundEntryHoldsByCorners(const FoundSymbolEntry &e, int32_t x, int32_t y);

// The corner test for a point of the box from the sides' equations: each
// product equals its side's offset plus the slopes times the point (the
// same integer, expanded). Within kFoundSideLimit every term fits 32 bits
// and the slopes and the point 16 bits, so that on x86-64 one multiply-add
// of 16-bit pairs gives the four products at once.
inline bool foundEntrySidesHold(const FoundSymbolEntry &e, int32_t x, int32_t y) {
#if defined(__SSE2__) && defined(__x86_64__)
    const __m128i point = _mm_set1_epi32(static_cast<int32_t>(
        (static_cast<uint32_t>(y) << 16) | (static_cast<uint32_t>(x) & 0xffffu)));
    const __m128i slopes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e.sideSlopes));
    const __m128i offsets = _mm_loadu_si128(reinterpret_cast<const __m128i *>(e.sideOffsets));
    const __m128i cross = _mm_add_epi32(_mm_madd_epi16(slopes, point), offsets);
    const int positive =
        _mm_movemask_ps(_mm_castsi128_ps(_mm_cmpgt_epi32(cross, _mm_setzero_si128())));
    return positive == 0 || positive == 15;
#else
    int32_t positive = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t cross =
            e.sideOffsets[k] + e.sideSlopes[2 * k] * x + e.sideSlopes[2 * k + 1] * y;
        positive += cross >= 1 ? 1 : 0;
    }
    return positive == 0 || positive == 4;
#endif
}

// Whether the pixel lies inside the entry's quadrilateral (the lists' point
// test, without their mapping or extra words).
inline bool foundEntryHolds(const FoundSymbolEntry &e, int32_t x, int32_t y) {
    if (e.hasBox == kFoundEntryUnboxed)
        return foundEntryHoldsByCorners(e, x, y);
    if (x < e.box[0] || x > e.box[2] || y < e.box[1] || y > e.box[3])
        return false;
    if (e.hasBox == kFoundEntryBoxedWithSides)
        return foundEntrySidesHold(e, x, y);
    return foundEntryHoldsByCorners(e, x, y);
}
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
