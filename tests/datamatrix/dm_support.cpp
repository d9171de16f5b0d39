#include "dm_support.h"

#include "modules.h"

// zint's dump of a Data Matrix symbol (type 71) through the test-image
// toolkit's reader.
bool dmZint(const std::vector<std::string> &args, const std::string &data, DmGrid &grid,
            std::string &err) {
    ZintOptions opts;
    opts.extraArgs = args;
    SymbolModules m;
    if (!modules_from_zint("71", data, m, err, opts))
        return false;
    grid.rows = m.rows;
    grid.columns = m.cols;
    grid.modules = m.cells;
    return true;
}
