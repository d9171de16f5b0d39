// The bar-pair analyser's memory of the borders it rejected in the current
// search pass (long lines, bent borders, borders without a timing pattern),
// on work images where found-symbol list 3 keeps nothing a later look-up
// finds: scaled or windowed images, where it records nothing, and framed or
// direct-part-mark half images, where it records work-image pixels that a
// look-up maps to the full image. On a textured scene (a dot display, print,
// fabric) every scan line that crosses such a border would otherwise follow
// it again and fail the same way. The quadrilaterals are those list 3 would
// hold, in work-image pixels, with the polarity at recording; bands of rows
// and of columns tell which entries can hold a point. Every pass starts empty.
#pragma once

#include <cstdint>

#include "frame/toolbox_state.h"

struct DecoderContext;

constexpr int32_t kRejectedBorderCapacity = 512;
constexpr int32_t kRejectedBorderWords = kRejectedBorderCapacity / 64; // bit words per band
constexpr int32_t kRejectedBorderSide = 64;                            // bands a side at most

struct RejectedBorders {
    int32_t count;
    int32_t shift; // band width 1 << shift pixels
    int32_t columns;
    int32_t rows;
    // Bit k of a band: entry k's box reaches the band of rows (or of
    // columns). An entry can hold a point only when it reaches both the
    // point's row band and its column band.
    uint64_t rowBands[kRejectedBorderSide][kRejectedBorderWords];
    uint64_t columnBands[kRejectedBorderSide][kRejectedBorderWords];
    FoundSymbolEntry entries[kRejectedBorderCapacity];
};

// The analyser's tally, over the current pass, of its cheap first look at
// the probe across a border that measures the module width: how often it
// looked, how often the look refused the candidate, and how many
// candidates have gone without a look since the last one. The look costs
// about half the probe it may spare, so it pays only where it refuses
// often (a dot display) and is then taken on every candidate; elsewhere
// (a display turned against the scan lines) only on one candidate in
// eight, to notice when the scene changes. It never changes a result.
struct AcrossLookTally {
    int32_t looks;
    int32_t refusals;
    int32_t withoutLook;
};

// Whether to take the look on this candidate (counted as taken or not).
bool rejectedBorders_takeLook(DecoderContext *ctx);
// Counts the look's answer.
void rejectedBorders_countLook(DecoderContext *ctx, bool refused);

// Empties both memories (the rejected borders and the unread ones below)
// and the look tally, and lays the memories' bands over the current work
// image (called by each search pass).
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
