// Module matrices of barcode symbols, read from the output of `zint --dump`.
//
// zint 2.11 prints one line per symbol row; each hexadecimal digit holds four
// modules (most significant bit first, 1 = dark) and a space follows every
// second digit. The last digit of a row is padded with light modules, so the
// exact width is not in the dump: the reader takes the widest row and drops
// trailing columns that are light in every row (a symbol never ends in a
// light column), unless the caller gives the width.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct SymbolModules {
    int cols = 0;
    int rows = 0;
    std::vector<uint8_t> cells;     // rows * cols, row-major, 1 = dark module
    std::vector<double> rowHeights; // height of each row in modules
    // MaxiCode: hexagonal modules, each row sqrt(3)/2 below the one before,
    // odd rows (one module shorter) shifted right by half a module, and the
    // bull's-eye drawn around the centre of row 16, column 14.
    bool hexagonal = false;

    bool dark(int col, int row) const { return cells[static_cast<size_t>(row) * cols + col] != 0; }
    // Total height in modules (sum of the row heights; for hexagonal
    // modules from the top of the first row to the bottom of the last).
    double height() const;
};

// Parses dump text into `out`. `width` > 0 forces the number of columns
// (it must not exceed the modules in the dump). Every row gets height 1.
// Returns false with a message in `err` for empty or malformed text.
bool modules_parse_dump(const std::string &text, SymbolModules &out, std::string &err,
                        int width = 0);

// Options for modules_from_zint.
struct ZintOptions {
    std::vector<std::string> extraArgs; // passed to zint as they are (e.g. "--gs1", "--vers=5")
    double linearHeight = 40.0;         // height in modules of a one-row (linear) symbol
    // Height in modules of each row of a multi-row symbol; 0 picks a height
    // that suits the symbology (3 for PDF417, 10 for Code 16K, 1 for matrix codes...).
    double rowHeight = 0.0;
};

// Runs `zint -b TYPE --dump -d DATA [extraArgs]` (no shell involved) and
// parses its output. TYPE is a zint type name or number ("CODE128", "58").
// Row heights follow `opts`. Returns false with zint's message on failure.
bool modules_from_zint(const std::string &type, const std::string &data, SymbolModules &out,
                       std::string &err, const ZintOptions &opts = {});

// Sets the row heights of a parsed dump the way modules_from_zint does for `type`.
void modules_set_default_heights(SymbolModules &m, const std::string &type,
                                 const ZintOptions &opts);

// Runs a command given as argv (no shell), feeding nothing on stdin.
// Collects stdout and stderr; returns the exit status, or -1 when it could not run.
int toolkit_run_command(const std::vector<std::string> &argv, std::string &out,
                        std::string &errText);
