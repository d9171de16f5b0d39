/*
 * Builds Code 128 test input and runs the decoder on it. A symbol starts as zint output or as a
 * list of character values, becomes run lengths in modules, and then an element list of edges and
 * widths that decodeList passes to the decoder with a prepared context. Runs alternate from a
 * first bar, so an even index means a bar throughout. The text is read back from the same context.
 */
#include "code128_support.h"

#include "linear/code128.h"
#include "linear/engine.h"
#include "modules.h"
#include "support/context.h"

std::unique_ptr<DecoderContext> makeCode128Context() {
    auto ctx = zeroedContext();
    ctx->linear.samplingStep = 1;
    ctx->active.activeSymbologyMask = 1u << 13;
    ctx->settings.minimumLengths[MINLEN_CODE128] = 1;
    ctx->linear.locatorId = LinCode128;
    ctx->toolbox.slots[0].levelMax = 250;
    return ctx;
}

// The first run is counted as dark, which keeps bars at even indices. If zint fails, the list is
// empty, so callers check its size before using it.
std::vector<int32_t> zintRuns(const std::string &type, const std::string &data,
                              const std::vector<std::string> &extra) {
    SymbolModules m;
    std::string err;
    ZintOptions opts;
    opts.extraArgs = extra;
    if (!modules_from_zint(type, data, m, err, opts))
        return {};
    std::vector<int32_t> runs;
    int32_t run = 0;
    bool dark = true;
    for (int c = 0; c < m.cols; ++c) {
        if (m.dark(c, 0) == dark) {
            ++run;
        } else {
            runs.push_back(run);
            run = 1;
            dark = !dark;
        }
    }
    // The last run has no colour change after it to close it, so it is added here.
    runs.push_back(run);
    return runs;
}

namespace {
// The stop has seven elements and 13 modules, where other characters have six and 11.
const char *const kStop = "2331112";
}

std::vector<int32_t> runsOfValues(const std::vector<int32_t> &values) {
    std::vector<int32_t> runs;
    for (int32_t v : values) {
        // The pattern rebuilt from the table's sums and last element.
        const uint32_t s = code128_packedSums(v == 105 ? 108 : v);
        // Five sums of neighbouring elements, four bits each, the first one highest. For value 0,
        // pattern 212222, they are 3, 3, 4, 4, 4.
        int32_t t[5];
        for (int k = 0; k < 5; ++k)
            t[k] = static_cast<int32_t>((s >> (16 - 4 * k)) & 0xF);
        // Widths from the first bar: e1 follows from the bar-module count.
        // Solve with e6 taken so that the six add up to 11.
        for (int32_t e6 = 1; e6 <= 4; ++e6) {
            // With the last element guessed, the others follow backwards. For value 0, a guess of
            // 1 leads to a second element of 0 and is dropped; a guess of 2 gives 2 1 2 2 2 2.
            int32_t e[6];
            e[5] = e6;
            for (int k = 4; k >= 0; --k)
                e[k] = t[k] - e[k + 1];
            int32_t sum = 0;
            bool ok = true;
            for (int k = 0; k < 6; ++k) {
                sum += e[k];
                ok = ok && e[k] >= 1 && e[k] <= 4;
            }
            // The six always add up to t[0] + t[2] + t[4], whatever was guessed. Raising the guess
            // by one lowers the bar total by three, so the bar count is what singles out one
            // solution.
            if (ok && sum == 11 && e[0] + e[2] + e[4] == code128_barModules(v)) {
                runs.insert(runs.end(), e, e + 6);
                break;
            }
        }
    }
    for (const char *p = kStop; *p != 0; ++p)
        runs.push_back(*p - '0');
    return runs;
}

ElementList elementsOf(const std::vector<int32_t> &runs, int32_t module, int32_t spread) {
    ElementList l;
    int32_t at = 100;
    l.edges.push_back(at);
    for (size_t i = 0; i < runs.size(); ++i) {
        // With module 20 and spread 6, a two-module bar becomes 46 and a one-module space 14, so a
        // bar and space pair keeps its total width.
        int32_t w = runs[i] * module;
        const bool bar = (i % 2) == 0;
        if (bar)
            w += spread;
        else
            w -= spread;
        at += w;
        l.edges.push_back(at);
        l.widths.push_back(w);
    }
    return l;
}

ElementList reversed(const ElementList &list) {
    // Edges are mirrored so that the list starts at 100 again: 100, 140, 160 becomes 100, 120,
    // 160.
    ElementList r;
    const int32_t end = list.edges.back();
    for (auto it = list.edges.rbegin(); it != list.edges.rend(); ++it)
        r.edges.push_back(100 + end - *it);
    for (auto it = list.widths.rbegin(); it != list.widths.rend(); ++it)
        r.widths.push_back(*it);
    return r;
}

int32_t decodeList(DecoderContext *ctx, ElementList list, int32_t module, int32_t direction,
                   int32_t slot) {
    // No start search has run, so the estimates it would leave are written by hand. A character is
    // 11 modules wide.
    LinearState &lin = ctx->linear;
    lin.barModuleEstimate = module;
    lin.spaceModuleEstimate = module;
    lin.moduleEstimate = module;
    lin.charWidthEstimate = 11 * module;
    // The decode may merge elements in place: give it room.
    list.edges.resize(list.edges.size() + 8, list.edges.back());
    list.widths.resize(list.widths.size() + 8, 0);
    // The edges now number the elements plus one plus the 8 of padding, so subtracting 9 gives the
    // real element count.
    return cd18eo00(ctx, slot, list.edges.data(), list.widths.data(),
                    static_cast<int32_t>(list.edges.size() - 9), direction);
}

std::string resultText(const DecoderContext *ctx) {
    const DecodeResult &r = ctx->result;
    if (r.dataLength <= 0)
        return {};
    // The length is passed explicitly because decoded data may contain zero bytes.
    return std::string(reinterpret_cast<const char *>(r.data), static_cast<size_t>(r.dataLength));
}
