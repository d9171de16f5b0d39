// The GS1 DataBar reads kept over the scan lines of one region: the
// Omnidirectional/Stacked and Expanded scan states with their line extents,
// the two bar-growth deviation words and the row word.
#pragma once

#include <cstdint>

constexpr int kDataBarOmniStateWords = 35;
constexpr int kDataBarExpandedStateWords = 172;

struct DataBarLineState {
    int32_t omni[kDataBarOmniStateWords];
    int32_t expanded[kDataBarExpandedStateWords];
    int32_t omniExtent[4];
    int32_t expandedExtent[4];
    // Bar growth of the last finder [0] and of the last character [1].
    int32_t deviations[2];
    // 1 after a stacked row's pair was read, 2 once a stacked symbol
    // completed; Expanded writes its estimate of the number of rows.
    int32_t rowHint;
    // 1 once the Omnidirectional state gave a stacked symbol: the front end
    // takes the row hint back to 0, and later lines of the same region that
    // read the complete state again report the same stacked symbol.
    int32_t stackedRead;
    // The ends (pixels) of the line whose profile the readers are given:
    // its samples run from lineFrom toward lineTo.
    int32_t lineFrom[2];
    int32_t lineTo[2];
    // Where the lines of the region met the left pair [0] and the right
    // pair [1] of the Omnidirectional/Stacked state (x, y of the pair's
    // first and last edge, 1/1024 pixel; the last line that read a
    // character of it), and which of the two were met (bits 0 and 1).
    int32_t pairsMet;
    // 1 once a line of the region named a pair that another line read as
    // the other one: lines reading one pair are no evidence of rows then.
    int32_t rowsDoubted;
    int32_t pairEnds[2][4];
};
