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
    return cache.emplace(key, m).first->second;
}
