// Test support of the Data Matrix tests: zint symbols as module grids.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct DmGrid {
    int rows = 0;
    int columns = 0;
    std::vector<uint8_t> modules; // row-major, 1 dark
};

// Runs zint for a Data Matrix symbol (barcode type 71) with the given extra
// arguments and the data, and parses its --dump output. False on failure.
bool dmZint(const std::vector<std::string> &args, const std::string &data, DmGrid &grid,
            std::string &err);
