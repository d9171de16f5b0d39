// Postal bar-state strings for tests: read from zint symbols, turned round,
// and written by a test encoder for the two four-state codes zint does not
// make (UPU and Canada Post). States: 0 tracker, 1 ascender, 2 descender,
// 3 full.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules.h"
#include "render.h"

using PostalStates = std::vector<uint8_t>;

// The states of a zint height-modulated symbol: a four-state symbol from its
// top (ascender), middle and bottom rows; a two-state one (Postnet, Planet)
// as 1 for a tall bar, 0 for a short one.
PostalStates postalStatesOf(const SymbolModules &m);
PostalStates zintPostalStates(const std::string &type, const std::string &data);
// The states seen with the symbol turned by 180 degrees: the order reversed
// and, for four states, ascender and descender exchanged.
PostalStates postalTurned(const PostalStates &s, bool fourState);
// A symbol of the states: one-module bars with one-module gaps; four-state
// bars 8 modules high (3 for a tracker), two-state 8 or 3 from the bottom.
SymbolModules postalModules(const PostalStates &s, bool fourState);

// Widths (tenths of a module) of the elements of one module row, from its
// first to its last dark module, bar first.
std::vector<int32_t> moduleRowWidths(const SymbolModules &m, int row = 0);

// The modules with their rows spread evenly over `height` modules.
SymbolModules drawnHigh(SymbolModules m, double height);

// Check symbols over GF(64) (polynomial 0x43, roots alpha^1..alpha^n) of the
// data symbols, as appended to them.
std::vector<int> gf64Parity(const std::vector<int> &data, int checks);

// Canada Post: the text in one of its layouts (by its first character) at
// 34, 49 or 79 bars, or 56 bars for the letter V-Z layout with its number;
// empty when the text does not fit.
PostalStates canadaPostStates(const std::string &text, int bars);

// UPU 4-state fields: format 2 (C), 3 (D) or another value (short); the
// 16-bit three-letter value, the 12-bit hexadecimal field, the N/L/H/U
// indicator (0-3), the format C value and serial (16 and 14 bits) or the
// format D serial (30 bits), and the T/F/D/N indicator (0-3).
struct UpuFields {
    int format = 2;
    uint32_t letters = 0;
    uint32_t hex = 0;
    int service = 0;
    uint32_t dateValue = 0;
    uint32_t serial = 0;
    int ending = 0;
};
// 57 or 75 bars.
PostalStates upuStates(const UpuFields &f, int bars);

// A zint height-modulated symbol drawn at its usual proportions: four-state
// rows 3, 2 and 3 modules high, two-state rows 4 and 4.
SymbolModules postalShape(SymbolModules m);

// A postal scene: the modules at `module` pixels a module, turned by `angle`
// degrees, in a 640x480 image with light blur (0.5 px) and noise (3 grey
// levels).
GreyImage renderPostalScene(const SymbolModules &m, double module, double angle);
