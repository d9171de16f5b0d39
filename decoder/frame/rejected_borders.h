// The bar-pair analyser's memory of the borders it rejected in the current
// search pass (long lines, bent borders, borders without a timing pattern),
// on work images where found-symbol list 3 keeps nothing a later look-up
// finds: scaled or windowed images, where it records nothing, and framed or
// direct-part-mark half images, where it records work-image pixels that a
// look-up maps to the full image. On a textured scene (a dot display, print,
// fabric) every scan line that crosses such a border would otherwise follow
// it again and fail the same way. The quadrilaterals are those list 3 would
// hold, in work-image pixels, with the polarity at recording; a coarse grid
// of cells tells which entries can hold a point. Every pass starts empty.
#pragma once

#include <cstdint>

#include "frame/toolbox_state.h"

struct DecoderContext;

constexpr int32_t kRejectedBorderCapacity = 512;
constexpr int32_t kRejectedBorderGroup = kRejectedBorderCapacity / 64; // entries per grid bit
constexpr int32_t kRejectedBorderSide = 64;                            // cells a side at most

struct RejectedBorders {
    int32_t count;
    int32_t shift; // cell side 1 << shift pixels
    int32_t columns;
    int32_t rows;
    // Bit g of a cell: an entry of group g (entries g * kRejectedBorderGroup
    // onwards) reaches into the cell.
    uint64_t cells[kRejectedBorderSide * kRejectedBorderSide];
    FoundSymbolEntry entries[kRejectedBorderCapacity];
};

// Empties both memories (the rejected borders and the unread ones below)
// and lays their grids over the current work image (called by each search
// pass).
void rejectedBorders_reset(DecoderContext *ctx);
// Whether list 3 holds what is recorded on the current work image where a
// later look-up searches it (the caller's own image, or a window enlarged
// twice, which records and looks up through the same mapping).
bool rejectedBorders_list3Holds(const DecoderContext *ctx);
// Keeps the quadrilateral that list 3 would record from the result corners
// as they stand (work-image pixels) with the current polarity. A full
// memory keeps what it holds.
void rejectedBorders_record(DecoderContext *ctx);
// Whether the work-image pixel lies in a kept border whose polarity is 0
// or the current polarity (list 3's test).
bool rejectedBorders_hold(const DecoderContext *ctx, int32_t x, int32_t y);
// The borders of the current pass, on work images that are not the
// caller's own, that passed every test of the analyser and that the
// locators then read nothing from: a later scan line crossing one would
// follow the same border to the same locators. Kept as the rejected
// borders are, in a memory of their own. (On the caller's image the Data
// Matrix locator's own count of repeated failures needs every attempt.)
void rejectedBorders_recordUnread(DecoderContext *ctx);
bool rejectedBorders_holdUnread(const DecoderContext *ctx, int32_t x, int32_t y);
