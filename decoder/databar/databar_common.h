// Pieces shared by the GS1 DataBar Omnidirectional and Expanded readers:
// the finder ratio test, module widths of a character measured from its
// finder end, and the voting of a character reading into a scan state.
#pragma once

#include <cstdint>

// 0 no finder, 1 forward, 2 reversed at the five widths w[0..4].
int32_t dataBarFinderDirection(const int32_t *w);

// The first two elements (modules) of the finder at w[0..4] read forward
// or reversed, measured on edge-to-similar-edge distances with `per` units
// per module (1000 or 1024); false when it is no finder. Its bar growth
// (per units, halved) goes to *growth.
bool dataBarFinderModules(const int32_t *w, bool forward, int64_t per, int32_t *e0, int32_t *e1,
                          int32_t *growth);

// Module widths m[0..7] of a character from its eight widths e[0..7]
// (far end first) and the finder element e[8] next to it, counted as `a`
// modules; unit U in thousandths of the width unit per module. false when
// an element comes out at 0 modules or less.
bool dataBarCharModules(const int32_t *e, int32_t modules, int32_t a, int32_t *m, int32_t *unit);

// Bar growth of a character: modules of elements 0, 2, 4, 6 against their
// widths (thousandths of a module, before the final quartering).
int64_t dataBarCharGrowth(const int32_t *e, const int32_t *m, int32_t unit);

// One reading of a slot voted into parallel arrays of a scan state.
struct DataBarVoteSlots {
    int32_t *value;
    int32_t *finder;
    int32_t *weight;
    int32_t *count;
    int32_t *altValue;
    int32_t *altWeight;
    int32_t *altFinder;
};
void dataBarVote(const DataBarVoteSlots &s, int32_t slot, int32_t value, int32_t finder,
                 int32_t weight);

// Element-width line extent: a pair read along the line (direction A)
// lowers [0] and raises [1]; against it (B) raises [2] and lowers [3].
void dataBarWidenExtent(int32_t *extent, bool alongLine, int32_t finderIndex);

// Writes "01", the 13 digits of value and their check digit (17 bytes).
void dataBarItemText(uint8_t *text, int64_t value);
