// NEC 2 of 5 symbols for tests (zint has no NEC 2 of 5): built from the
// start, stop and digit patterns with wide elements three modules.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "modules.h"

// Element widths in modules, bar first: the start (wide bar, narrow space,
// wide bar) and its gap, each digit with its gap, the stop (narrow bar,
// wide space, wide bar).
std::vector<int32_t> nec2of5Modules(const std::string &digits);

// The same as a one-row symbol `height` modules high.
SymbolModules nec2of5Symbol(const std::string &digits, double height);
