// The two-line character-stepping reader: a bundle of parallel probe lines
// steps across a linear symbol one character at a time, and a character
// counts only when two lines agree on it. It reads short, tilted or
// scratched symbols that no single scan line crosses whole, and it is the
// only reader of BC412.
#pragma once

#include <cstdint>

#include "databar/twoline_state.h"
#include "frame/toolbox_types.h"

struct DecoderContext;

// Stepper modes.
constexpr int32_t kTwoLineWalk = 0;
constexpr int32_t kTwoLineChar = 1;
constexpr int32_t kTwoLineEnd = 3;

// Module steps an end of a moved segment is followed along the bars at
// most: the symbols read here need about 50 (a row of a stacked Code 128
// block tracked from one side). An end followed further runs along a row
// of dots, a ruled line or a picture's edge, and the move is refused.
constexpr int32_t kTwoLineTrackLimit = 128;
// An end runs at most this many module steps past the segment's own
// length, and is always allowed kTwoLineTrackFloor. The bars of a symbol
// are about as long as each other (guard bars a few modules longer, a tilt
// or a perspective a few per cent), and both new ends start inside the
// segment's span: an end that runs further than the segment is long and
// the margin runs along something longer than the bars the segment lies
// on. The floor lets a segment shorter than its bars (a candidate taken
// from part of a bar) grow to bar ends up to 64 module steps away.
constexpr int32_t kTwoLineTrackMargin = 16;
constexpr int32_t kTwoLineTrackFloor = 64;
// Moves in a row of one walk or reading pass whose ends ran to the track
// limit, after which the pass's later moves go across as the segment lies
// without following its ends: the segment lies along something longer
// than the track limit (the tall bars of a symbol, a row of a display's
// dots), and the next bars along the way are as long.
constexpr int32_t kTwoLineLimitRun = 2;

// Module steps an end of a move of `seg` is followed at most: the
// segment's length in pixel modules and the margin, at least the floor and
// at most kTwoLineTrackLimit.
int32_t twoLineTrackLimit(const TwoLineSegment &seg);

// Test-only: moves after kTwoLineLimitRun moves at the track limit go
// across without following their ends (true, the default), or every move
// is followed (false).
void twoLine_setLimitRunForTests(bool on);

// Test-only: each move follows the segment's first end first (true), or
// the end with the more room to the image border (false, the default).
void twoLine_setFixedTrackOrderForTests(bool fixed);

// One step of the probe bundle at the segment. Walk mode: 0 moved past the
// agreed elements, 1 nothing agrees (the end of the symbol), -1 no usable
// pair or the segment turned away. Character mode: 0 a character (or the
// start) taken and the segment moved, 2 the stop recognised, -2 rejected,
// -3 nothing to check yet. End mode: the agreeing elements beyond the stop
// (1 when none). All modes: -4 segment shorter than the pixel module, -5
// module too small. `offset` counts the elements passed.
int32_t stepTwoLines(DecoderContext *ctx, TwoLineSegment *segment, TwoLineCharState *chars,
                     int32_t mode, int32_t smallestModule, int32_t *offset);

// Edges of a probe laid out for a module of two pixels or less, moved from
// the extremes of the derivative to where the band profile crosses the level
// halfway between the two elements the edge separates (their darkest and
// lightest samples). `edges` (tenths of a sample, `count` of them) are the
// probe's last edges; the profile is still the probe's.
void twoLineCrossEdges(DecoderContext *ctx, const EdgeProbe &probe, int32_t *edges, int32_t count);

// Start or stop pattern at element `first` of the widths: 1 with the first
// character recorded and the reading set up, 0 none. `consumed` receives the
// elements of the pattern.
int32_t detectTwoLineStart(DecoderContext *ctx, TwoLineCharState *chars, const int32_t *edges,
                           const int32_t *widths, int32_t offset, int32_t count, int32_t *consumed);

// The character both windows agree on (the reading's family decoder), -1
// when they differ or either is none. `parity` receives the UPC/EAN parity.
int32_t decodeTwoLineChar(DecoderContext *ctx, const TwoLineCharState *chars, const int32_t *edges1,
                          const int32_t *edges2, int32_t *parity, int32_t count);

// Code 128 read line by line when no pair of lines agrees: the most
// frequent value of the bundle's first `lineCount` lines (a start character
// on a tie). Values that are no letter or digit of code set B need four
// votes and a lead of two; a tie between others names nothing. `first` and
// `second` receive two lines that read the winner; -1 without a winner.
int32_t voteTwoLineCode128(DecoderContext *ctx, const TwoLineCharState *chars, int32_t lineCount,
                           int32_t *first, int32_t *second);

// After a UPC-E's end guard: true when the probe lines show the bars running
// on (more than four long elements, or more than three lines that pair with
// an earlier one and hold elements past the `pendingGuard` guard elements).
// `lineAgree` holds each line's longest agreement with an earlier line.
bool twoLineRunsOnBeyondUpce(const TwoLineState &tl, const int32_t *lineAgree, int32_t lineCount,
                             int32_t pendingGuard);

// BC412 start/stop pattern on the first edges: 1 start read forward, 2 stop
// (reading backward), 0 none or fewer than 4 edges given.
int32_t cdbsat00(const int32_t *edges, int32_t count);
// BC412 character of 8 element widths read in `direction` (1 forward, 2
// backward): index 0..34, -1 none or ambiguous.
int32_t b42xgdc0(const int32_t *widths, int32_t direction);
// Adds a BC412 window (the 8 elements from `edges[0]`, when the line holds
// them) to the reading's bar and window widths. Its bars are the first,
// third, fifth and seventh elements in reading order; `barsOdd` when they
// are the odd ones in probe order (a window read from its end).
void bc412AddWindow(TwoLineCharState *cs, const int32_t *edges, int32_t edgeCount, bool barsOdd);
// True when the bars of a BC412 reading are narrow enough for the symbol:
// one module of a character's twelve, with room for blur and ink spread
// (at most 11/24 of the windows' width). Readings
// without measured windows pass.
bool bc412BarsNarrow(const TwoLineCharState &cs);
// BC412 text from the values of a reading: 1 accepted (result written), 0
// rejected. `direction` is the reading's direction word (the plain form may
// change it to 2 when it takes the backward collection).
int32_t b42xgd00(DecoderContext *ctx, int32_t *direction, const int32_t *values, int32_t count);

// BC412 character set in index order, and the check values of the framed
// form, by index.
extern const char bc412Chars[36];
extern const uint8_t bc412CheckValues[35];
// Codes of the characters: seven edge-to-edge distances in modules, one
// hexadecimal digit each, the first distance most significant.
extern const uint32_t bc412Codes[35];
