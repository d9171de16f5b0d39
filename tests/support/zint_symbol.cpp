/*
 * Runs zint for module grids, keeping each result for the life of the process, and builds a copy
 * of a stacked grid with dark separator rows added.
 */
#include "support/zint_symbol.h"

#include <map>
#include <tuple>

const SymbolModules &zintSymbol(const std::string &type, const std::string &data,
                                const std::vector<std::string> &extra, double height) {
    static std::map<std::tuple<std::string, std::string, std::vector<std::string>, double>,
                    SymbolModules>
        cache;
    const auto key = std::make_tuple(type, data, extra, height);
    auto it = cache.find(key);
    if (it != cache.end())
        return it->second;
    SymbolModules m;
    std::string err;
    ZintOptions z;
    z.linearHeight = height;
    z.extraArgs = extra;
    modules_from_zint(type, data, m, err, z);
    // References to map elements stay valid as others are inserted, so callers may keep the one
    // returned.
    return cache.emplace(key, m).first->second;
}

SymbolModules withSeparatorBars(const SymbolModules &plain, double rowHeight) {
    SymbolModules m;
    m.cols = plain.cols;
    const std::vector<uint8_t> bar(static_cast<size_t>(m.cols), 1);
    // Each pass adds a separator and a data row, with one height apiece; the last separator
    // follows the loop, so 3 rows become 7.
    for (int r = 0; r < plain.rows; ++r) {
        m.cells.insert(m.cells.end(), bar.begin(), bar.end());
        m.rowHeights.push_back(1);
        m.cells.insert(m.cells.end(), plain.cells.begin() + r * m.cols,
                       plain.cells.begin() + (r + 1) * m.cols);
        m.rowHeights.push_back(rowHeight);
    }
    m.cells.insert(m.cells.end(), bar.begin(), bar.end());
    m.rowHeights.push_back(1);
    m.rows = 2 * plain.rows + 1;
    return m;
}
