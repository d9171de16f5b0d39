// A Trelmark test encoder, the inverse of the reader's Trelmark decoder,
// for tests: text to Standard-mode or CSI-mode codewords, the symbol's codewords with
// both scrambling layers and Reed-Solomon over GF(1789), and the module
// image of its cells.
//
// Layout of a cell (10 x 10 modules, row-major): its outer ring is one
// colour, dark for the cells with row + column even and light for the
// others, so that the cells form a checkerboard of rings; its 8 x 8 inside
// holds four 4 x 4 blocks (top-left modules at (1,1), (1,5), (5,1), (5,5)),
// each one codeword: the four minority modules, numbered row by row 0..15,
// are the subset of that rank in lexicographic order; the minority is dark
// (4 dark modules) in the blocks of even index and light (12 dark) in the
// others. Cells are filled row by row, four codewords a cell.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

// Codewords of a text: lower-case letters, '.' and '/' (and '|' in CSI
// mode) in pairs, two digits in one codeword, other bytes one codeword
// each. CSI mode starts with its mark and a codeword that carries no text.
std::vector<int32_t> trelmark_encodeText(const std::string &text, bool csi = false);

// The codewords of a symbol of `cells` cells (4 per cell) carrying the data
// codewords (padded with the empty codeword of their mode: 1505 Standard,
// 100 CSI) at level 0 (high) or 1
// (low); `scrambled` false leaves out both layers (the plain form). Empty
// when the data do not fit.
std::vector<int32_t> trelmark_symbolCodewords(const std::vector<int32_t> &data, int32_t cells,
                                              int32_t level, bool scrambled);

// The module image (1 dark) of rows x columns cells holding the codewords.
std::vector<uint8_t> trelmark_cellModules(const std::vector<int32_t> &codewords, int32_t rows,
                                          int32_t columns);

// Width in modules of the start area left of the cells: the 5:1:1:1:1
// pattern (dark 5, light 1, dark 1, light 1, dark 1) and a light gap, 10
// modules in all, or 17 (a gap of 8) for a symbol of one row. The pattern
// runs the full height of the cells.
int32_t trelmark_startWidth(int32_t rows);

// The whole symbol (start area, then the cells) as a module grid, 1 dark.
std::vector<uint8_t> trelmark_symbolModules(const std::vector<int32_t> &codewords, int32_t rows,
                                            int32_t columns);

struct SymbolModules;
// A symbol of the text (Standard mode, or CSI mode with `csi`), ready for
// the renderer. false with a message when the text does not fit rows x
// columns cells at the level.
bool trelmark_symbol(const std::string &text, int32_t rows, int32_t columns, int32_t level,
                     bool scrambled, SymbolModules &out, std::string &err, bool csi = false);
