// zint symbols as module grids, cached so that a test making many shots of
// one symbol runs zint once.
#pragma once

#include <string>
#include <vector>

#include "modules.h"

// A zint symbol's modules (cached per type, data, options and height).
const SymbolModules &zintSymbol(const std::string &type, const std::string &data,
                                const std::vector<std::string> &extra = {}, double height = 24);

// A stacked symbol as printed: a one-module separator bar above, between
// and below its rows (zint's module dump leaves them out), each row
// `rowHeight` modules high.
SymbolModules withSeparatorBars(const SymbolModules &plain, double rowHeight);
