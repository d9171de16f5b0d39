// Small pieces that the Code 11, Matrix 2 of 5, Plessey and Telepen readers
// share: element widths measured edge to edge, the character arrays of a
// line and the outcome of a line read position by position.
#pragma once

#include <cstdint>

#include "linear/engine.h"

struct DecoderContext;

// The n element widths from edge `at`, measured between edges (the level
// method keeps ink areas in the slot's widths); in reverse order when
// `reverse` is set (a character read against its own direction).
inline void linear_edgeWidths(const int32_t *edges, int32_t at, int32_t n, bool reverse,
                              int32_t *out) {
    for (int32_t k = 0; k < n; ++k) {
        const int32_t i = reverse ? at + n - 1 - k : at + k;
        out[k] = edges[i + 1] - edges[i];
    }
}

// The character arrays of one slot, written in reading order: forwards from
// index 0, backwards from index 99 down, so that the symbol's left-to-right
// order is kept either way.
struct LineChars {
    int32_t *values;
    int32_t *qualities;
    bool forward;

    int32_t at(int32_t position) const { return forward ? position : kLineChars - 1 - position; }
    // Empties the first `expected` positions.
    void clear(int32_t expected) const {
        for (int32_t i = 0; i < expected && i < kLineChars; ++i) {
            values[at(i)] = -1;
            qualities[at(i)] = 0;
        }
    }
    void put(int32_t position, int32_t value, int32_t quality) const {
        values[at(position)] = value;
        qualities[at(position)] = quality;
    }
};

// What a line read position by position found.
struct LineOutcome {
    bool head = false;     // the start (or the stop read backwards) at the line's head
    bool end = false;      // the pattern at the other end
    int32_t read = 0;      // characters read
    int32_t positions = 0; // positions up to the end pattern
    int32_t expected = 0;  // characters the line's length suggests
};

// The slot's answer for a line: both ends found and every position read go
// to the vote and the get-data rule (0 accepted, -31 refused). Otherwise
// the expected count is left for the vote (-31) when both ends were found,
// or one end with at least three characters read making 70 % of the
// expected count; with `bothEndsNeeded` only both ends together with those
// counts do. Anything else found nothing (-30).
int32_t linear_lineOutcome(DecoderContext *ctx, int32_t slot, int32_t direction,
                           const LineChars &chars, const LineOutcome &o, LinearGetDataFn getData,
                           bool bothEndsNeeded);
