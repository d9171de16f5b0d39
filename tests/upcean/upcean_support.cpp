/*
 * Turns hex symbol dumps into the element lists the UPC/EAN readers take, and prepares the decoder
 * context they run on. A dump passes through modulesOf, runsOf and then elementsOf or
 * elementsScaled; reversed mirrors the finished list. Edges and widths come from the same
 * integers, so they agree exactly.
 */
#include "upcean_support.h"

#include <cstring>

#include "linear/upcean.h"
#include "support/context.h"

std::string modulesOf(const char *hex) {
    std::string bits;
    for (const char *p = hex; *p != 0; ++p) {
        const int v = (*p >= 'A') ? *p - 'A' + 10 : *p - '0';
        for (int b = 3; b >= 0; --b)
            bits.push_back(((v >> b) & 1) != 0 ? '1' : '0');
    }
    // Zeros that pad the last hex digit go too: the 24 digits of dumps::ean13 give 96 bits, of
    // which 95 remain.
    while (!bits.empty() && bits.back() == '0')
        bits.pop_back();
    return bits;
}

// Runs alternate from a bar, so even indexes are bars; without a '1' the list is empty.
std::vector<int32_t> runsOf(const std::string &modules) {
    std::vector<int32_t> runs;
    size_t i = modules.find('1');
    while (i != std::string::npos && i < modules.size()) {
        size_t j = i;
        while (j < modules.size() && modules[j] == modules[i])
            ++j;
        runs.push_back(static_cast<int32_t>(j - i));
        i = j;
    }
    return runs;
}

ElementList elementsOf(const std::vector<int32_t> &runs, int32_t tenthsPerModule, int32_t origin) {
    std::vector<int32_t> pct(runs.size(), 100);
    ElementList l = elementsScaled(runs, tenthsPerModule, pct);
    for (int32_t &e : l.edges)
        e += origin - 100;
    return l;
}

// Needs a percent for each run. Division truncates: 3 modules at 30 tenths and 88 % give 79.
ElementList elementsScaled(const std::vector<int32_t> &runs, int32_t tenthsPerModule,
                           const std::vector<int32_t> &percent) {
    ElementList l;
    int32_t x = 100;
    l.edges.push_back(x);
    for (size_t i = 0; i < runs.size(); ++i) {
        const int32_t w = runs[i] * tenthsPerModule * percent[i] / 100;
        l.widths.push_back(w);
        x += w;
        l.edges.push_back(x);
    }
    l.count = static_cast<int32_t>(runs.size());
    // Spare entries beyond count: zero widths and a repeated last edge.
    l.widths.resize(l.edges.size() + 40, 0);
    l.edges.resize(l.edges.size() + 40, x);
    return l;
}

ElementList reversed(const ElementList &l) {
    ElementList r;
    const int32_t n = l.count;
    const int32_t last = l.edges[n];
    // Mirrored edges start at 100 whatever the original origin was.
    for (int32_t i = 0; i <= n; ++i)
        r.edges.push_back(100 + last - l.edges[n - i]);
    for (int32_t i = 0; i < n; ++i)
        r.widths.push_back(l.widths[n - 1 - i]);
    r.count = n;
    r.widths.resize(r.edges.size() + 40, 0);
    r.edges.resize(r.edges.size() + 40, r.edges[n]);
    return r;
}

std::unique_ptr<DecoderContext> makeUpcContext() {
    auto ctx = zeroedContext();
    resetUpcContext(ctx.get());
    return ctx;
}

void resetUpcContext(DecoderContext *ctx) {
    std::memset(static_cast<void *>(&ctx->result), 0, sizeof ctx->result);
    std::memset(static_cast<void *>(&ctx->linear), 0, sizeof ctx->linear);
    std::memset(static_cast<void *>(&ctx->active), 0, sizeof ctx->active);
    ctx->settings.securityLevel = 0;
    // Must follow the memsets, which would zero these fields.
    ctx->linear.samplingStep = 1;
    ctx->active.activeSymbologyMask = kUpcSymUpcA | kUpcSymUpcE | kUpcSymEan13 | kUpcSymEan8;
    ctx->linear.locatorId = 5;
}

std::string resultText(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}
