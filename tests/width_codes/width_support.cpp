/*
 * Turns a symbol drawn by zint into element widths and feeds them to the decoder's slot functions
 * as one synthetic scan line. Widths go from zintModules through scaled into readLine, which lays
 * them out in slot 0 of the context. The start slot must run first, because its result and its bar
 * and space estimates feed the decode slot.
 */
#include "width_support.h"

#include <algorithm>

#include "linear/profile.h"
#include "modules.h"
#include "support/context.h"

std::unique_ptr<DecoderContext> makeWidthContext() {
    auto ctx = zeroedContext();
    ctx->linear.samplingStep = 1;
    ctx->settings.minimumLengths[MINLEN_CODE39] = 1;
    ctx->settings.minimumLengths[MINLEN_CODABAR] = 4;
    ctx->settings.minimumLengths[MINLEN_CODE93] = 1;
    ctx->settings.minimumLengths[MINLEN_IATA2OF5] = 1;
    ctx->settings.minimumLengths[MINLEN_MSI] = 1;
    ctx->settings.i2of5Lengths = 2;
    ctx->toolbox.slots[0].levelMax = 200;
    ctx->toolbox.slots[0].levelMin = 20;
    return ctx;
}

// Run-length encodes row 0 only; dark, dark, light, dark gives 2, 1, 1. On failure the result is
// empty.
std::vector<int32_t> zintModules(const std::string &type, const std::string &data,
                                 const std::vector<std::string> &args) {
    SymbolModules m;
    std::string err;
    ZintOptions opts;
    opts.extraArgs = args;
    std::vector<int32_t> out;
    if (!modules_from_zint(type, data, m, err, opts) || m.rows < 1)
        return out;
    int32_t run = 0;
    bool dark = true;
    for (int c = 0; c < m.cols; ++c) {
        if (m.dark(c, 0) == dark) {
            ++run;
        } else {
            out.push_back(run);
            run = 1;
            dark = !dark;
        }
    }
    // A trailing light run is dropped, so the list ends on a bar.
    if (run > 0 && dark)
        out.push_back(run);
    return out;
}

std::vector<int32_t> scaled(const std::vector<int32_t> &modules, int32_t scale) {
    std::vector<int32_t> out;
    for (int32_t w : modules)
        out.push_back(w * scale);
    return out;
}

LineRead readLine(DecoderContext *ctx, int32_t index, std::vector<int32_t> widths, bool forward,
                  int32_t charPitch) {
    LineRead r;
    if (!forward)
        std::reverse(widths.begin(), widths.end());
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t n = static_cast<int32_t>(std::min<size_t>(widths.size(), 500));
    // Edges are running sums from 100: widths 20, 10 give 100, 120, 130, one more edge than
    // widths.
    s.edges[0] = 100;
    for (int32_t i = 0; i < n; ++i) {
        s.widths[i] = widths[i];
        s.edges[i + 1] = s.edges[i] + widths[i];
    }
    s.count = n;
    LinearState &lin = ctx->linear;
    lin.locatorId = index;
    lin.charWidthEstimate = charPitch;
    lin.firstCharWidth = charPitch;
    int32_t bar = 0, space = 0;
    r.start = linear_startSlot(ctx, index)(ctx, &bar, &space, s.edges, s.widths, n);
    // decode is still 0 here, which also means success, so callers must check start first.
    if (r.start == 0)
        return r;
    lin.barModuleEstimate = bar;
    lin.spaceModuleEstimate = space;
    lin.moduleEstimate = (bar + space) / 2;
    sml1cm01(ctx, s.edges);
    // Reapplies the caller's pitch after sml1cm01, except for Codabar and MSI.
    if (charPitch > 0 && index != LinCodabar && index != LinMsi)
        lin.firstCharWidth = charPitch;
    cd1iiv00(ctx);
    // Cleared so that the text length comes from this decode alone.
    ctx->result.dataLength = 0;
    r.decode = linear_decodeSlot(ctx, index)(ctx, 0, s.edges, s.widths, n, r.start);
    if (r.decode == 0)
        r.text.assign(reinterpret_cast<const char *>(ctx->result.data),
                      static_cast<size_t>(ctx->result.dataLength));
    return r;
}
