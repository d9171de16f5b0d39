// Shared by the two-line reader's tests.
#pragma once

#include "modules.h"

// Column (module units) just past the right edge of the first bar that ends
// at or after `fraction` of the symbol's width.
inline double barEndColumn(const SymbolModules &m, double fraction) {
    for (int c = static_cast<int>(fraction * m.cols); c + 1 < m.cols; ++c)
        if (m.dark(c, 0) && !m.dark(c + 1, 0))
            return c + 1;
    return m.cols / 2.0;
}
