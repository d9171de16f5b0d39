#include "support/nec2of5.h"

#include "linear/matrix2of5.h"

std::vector<int32_t> nec2of5Modules(const std::string &digits) {
    std::vector<int32_t> out = {3, 1, 3, 1};
    for (char ch : digits) {
        const int32_t pattern = nec2of5Patterns[(ch - '0') % 10];
        for (int32_t i = 4; i >= 0; --i)
            out.push_back(((pattern >> i) & 1) != 0 ? 3 : 1);
        out.push_back(1);
    }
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
