// Helpers of the DataBar tests: element widths of the rows of zint symbols
// and the readers run on one line with their scan states.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "databar/databar_state.h"

// Element widths (modules, first bar first, light ends dropped) of every
// row of a zint symbol; empty when zint fails.
std::vector<std::vector<int32_t>> zintRows(const std::string &type, const std::string &data,
                                           const std::vector<std::string> &args = {});

// How a row is turned into a scan line's widths (tenths of a sample).
struct LineShape {
    int32_t scale = 30;    // tenths per module
    int32_t jitter = 0;    // +- tenths, fixed seed
    int32_t growthPct = 0; // module grows by this many percent along the line
    bool reversed = false; // read right to left
    uint32_t seed = 1;
};
std::vector<int32_t> lineWidths(const std::vector<int32_t> &modules, const LineShape &shape);

// The readers on one line, the states kept in `d` between calls.
struct LineResult {
    int32_t code = 0;
    std::string text;
    int32_t first = -5, last = -5;
};
void resetStates(DataBarLineState &d);
LineResult readOmni(DataBarLineState &d, std::vector<int32_t> widths);
LineResult readExpanded(DataBarLineState &d, std::vector<int32_t> widths);
LineResult readLimited(const std::vector<int32_t> &widths);

// "01" + the 13 digits + their check digit.
std::string gtinText(const std::string &digits13);
