/*
 * Turns zint symbols into bar and space widths, reshapes those into scan-line widths and runs the
 * line readers on them. Widths go from zintRows through lineWidths to a reader, which gives back
 * its code, text and positions. readOmni and readExpanded carry state in the caller's
 * DataBarLineState, rowHint being common to both, so resetStates comes before the first line;
 * readLimited keeps none.
 */
#include "databar_support.h"

#include <algorithm>
#include <cstring>
#include <random>

#include "databar/databar_api.h"
#include "modules.h"

std::vector<std::vector<int32_t>> zintRows(const std::string &type, const std::string &data,
                                           const std::vector<std::string> &args) {
    SymbolModules m;
    std::string err;
    ZintOptions opts;
    opts.extraArgs = args;
    std::vector<std::vector<int32_t>> rows;
    if (!modules_from_zint(type, data, m, err, opts))
        return rows;
    for (int r = 0; r < m.rows; ++r) {
        // A row with no dark module ends with c0 = cols and c1 = -1 and gives an empty entry, so
        // indexes still match symbol rows.
        int c0 = 0, c1 = m.cols - 1;
        while (c0 < m.cols && !m.dark(c0, r))
            ++c0;
        while (c1 >= 0 && !m.dark(c1, r))
            --c1;
        std::vector<int32_t> w;
        for (int c = c0; c <= c1; ++c) {
            // The c == c0 test comes first: it opens the first element before w.back() is used and
            // keeps c - 1 inside the row.
            if (c == c0 || m.dark(c, r) != m.dark(c - 1, r))
                w.push_back(0);
            ++w.back();
        }
        rows.push_back(w);
    }
    return rows;
}

std::vector<int32_t> lineWidths(const std::vector<int32_t> &modules, const LineShape &shape) {
    std::mt19937 rng(shape.seed);
    std::uniform_int_distribution<int32_t> j(-shape.jitter, shape.jitter);
    int32_t total = 0;
    for (int32_t m : modules)
        total += m;
    std::vector<int32_t> out;
    int32_t at = 0;
    double edge = 0, prev = 0;
    for (int32_t m : modules) {
        // Module size at this place grows linearly along the line.
        const double grow = 1.0 + shape.growthPct / 100.0 * (at + m / 2.0) / total;
        edge += m * shape.scale * grow;
        at += m;
        int32_t w = static_cast<int32_t>(edge - prev + 0.5) + (shape.jitter > 0 ? j(rng) : 0);
        prev = edge;
        out.push_back(w < 1 ? 1 : w);
    }
    if (shape.reversed)
        std::reverse(out.begin(), out.end());
    return out;
}

void resetStates(DataBarLineState &d) {
    // Clearing comes first, as it would wipe whatever the two calls below set up.
    std::memset(&d, 0, sizeof d);
    dbdecd03(d.omni, d.omniExtent);
    dbdecd04(d.expanded, d.expandedExtent);
}

LineResult readOmni(DataBarLineState &d, std::vector<int32_t> widths) {
    LineResult r;
    std::vector<int32_t> scratch(widths.size());
    const std::vector<int32_t> before = widths;
    uint8_t text[kDataBarTextSize] = {};
    r.code = dbdecd00(d.omni, d.deviations, widths.data(), static_cast<int32_t>(widths.size()),
                      text, &r.first, &r.last, scratch.data(), &d.rowHint, d.omniExtent);
    if (widths != before)
        r.code = -999; // the widths must leave as they came
    r.text = reinterpret_cast<const char *>(text);
    return r;
}

LineResult readExpanded(DataBarLineState &d, std::vector<int32_t> widths) {
    LineResult r;
    uint8_t text[kDataBarTextSize] = {};
    r.code = dbdecd02(d.expanded, d.deviations, widths.data(), static_cast<int32_t>(widths.size()),
                      text, &r.first, &r.last, &d.rowHint, d.expandedExtent);
    r.text = reinterpret_cast<const char *>(text);
    return r;
}

LineResult readLimited(const std::vector<int32_t> &widths) {
    LineResult r;
    std::vector<int32_t> edges(widths.size() + 1, 0);
    // Running sums with a leading 0: widths 3, 1, 2 become edges 0, 3, 4, 6.
    for (size_t k = 0; k < widths.size(); ++k)
        edges[k + 1] = edges[k] + widths[k];
    uint8_t text[kDataBarTextSize] = {};
    r.code = dbdecd01(edges.data(), static_cast<int32_t>(widths.size()), text, &r.first, &r.last);
    r.text = reinterpret_cast<const char *>(text);
    return r;
}

std::string gtinText(const std::string &d) {
    int sum = 0;
    for (int k = 0; k < 13; ++k)
        sum += (d[static_cast<size_t>(k)] - '0') * (k % 2 == 0 ? 3 : 1);
    // For 0950110153000 the weighted sum is 47, giving 3; the outer % 10 turns 10 into 0.
    return "01" + d + static_cast<char>('0' + (10 - sum % 10) % 10);
}
