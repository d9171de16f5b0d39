#include "support/nec2of5.h"

namespace {

// NEC 2 of 5's digits as printed, element by element (bar, space, bar,
// space, bar; n narrow, w wide), written from the symbology's own table:
// two wide elements each, digits assigned unlike Matrix 2 of 5's.
const char *const kNecDigits[10] = {"wwnnn", "nnnww", "nnwnw", "nnwwn", "nwnnw",
                                    "nwnwn", "nwwnn", "wnnnw", "wnnwn", "wnwnn"};

} // namespace

std::vector<int32_t> nec2of5Modules(const std::string &digits) {
    // Start: wide bar, narrow space, wide bar, and the narrow gap.
    std::vector<int32_t> out = {3, 1, 3, 1};
    for (char ch : digits) {
        for (const char *e = kNecDigits[(ch - '0') % 10]; *e != 0; ++e)
            out.push_back(*e == 'w' ? 3 : 1);
        out.push_back(1);
    }
    // Stop: narrow bar, wide space, wide bar.
    out.insert(out.end(), {1, 3, 3});
    return out;
}

SymbolModules nec2of5Symbol(const std::string &digits, double height) {
    SymbolModules m;
    const std::vector<int32_t> runs = nec2of5Modules(digits);
    for (size_t i = 0; i < runs.size(); ++i)
        m.cells.insert(m.cells.end(), static_cast<size_t>(runs[i]), (i & 1) == 0 ? 1 : 0);
    m.cols = static_cast<int>(m.cells.size());
    m.rows = 1;
    m.rowHeights = {height};
    return m;
}
