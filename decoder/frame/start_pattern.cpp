// Run-ratio tests and the start-pattern analyser.
#include "frame/start_pattern.h"

#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/search_locators.h"
#include "kxd.h"
#include "linear/search_api.h"

namespace {

constexpr uint32_t kDataBarMask = 0xF80000;
constexpr uint32_t kCode49Ex = 1u << 9;
constexpr uint32_t kPostalEx = 0x10ff000u;

int32_t regionPath(DecoderContext *ctx, int32_t x, int32_t y, int32_t runDirection,
                   const FixPoint *candidate, int32_t mode) {
    const ActiveSettings &a = ctx->active;
    if (!(a.activeSymbologyMaskEx & SYMX_ROUTE_REGION) &&
        !(a.activeSymbologyMask & SYM_ROUTE_REGION))
        return -1;
    if (uiiyet00(ctx, 2, x, y))
        return -1;
    ctx->linear.locatorId = kLocatorRegion;
    ctx->toolbox.scanLine.runDirection = runDirection;
    int32_t pa[2] = {0, 0}, pb[2] = {0, 0};
    const SearchLocators &loc = searchLocators();
    int32_t len2 = loc.uil1gt01(ctx, pa, pb, candidate + 1, 1);
    // Across short rows only one parallel line's start was found on the
    // first line's bar; the other start is that one mirrored through the
    // first line's, and may lie off the bar (in the separator or the other
    // row), where the bar line's walk ends at once. The walk then starts on
    // the first line's own edge. Only for modules under 2.5 px (the
    // estimate is in tenths of a sample): on larger ones the extra bar
    // lines mostly start regions in noise, and in a table of damaged and
    // framed symbols they cost a Code 39 and an EAN-13 read.
    constexpr int32_t kSmallRowModule = 25;
    const int32_t module = ctx->linear.moduleEstimate * (ctx->linear.samplingStep == 2 ? 2 : 1);
    if (len2 == 0 && linear_startAcrossShortRows(ctx) != 0 && module < kSmallRowModule) {
        const FixPoint own[2] = {candidate[0], candidate[2]};
        len2 = loc.uil1gt01(ctx, pa, pb, own, 1);
    }
    // The first sweep sends only bar lines of 30 px or more: shorter ones
    // are mostly texture and noise. A start the classifier found across the
    // short rows of a stacked DataBar symbol (two lines meeting the same
    // bars a few elements apart, over the symbol's whole contrast) goes on
    // with a shorter line: such rows are 5 and 7 modules tall, and the bar
    // line traced from them is a few modules long at any angle. The region
    // path reads such a line for the stacked DataBar forms only.
    const bool shortRows = linear_startAcrossShortRows(ctx) != 0;
    const bool send =
        (mode == 0 && (len2 >= kFirstSweepBarLine2 || (shortRows && len2 > 0)) && len2 <= 90000) ||
        (mode > 0 && len2 > 0);
    if (!send)
        return -1;
    const int32_t r = loc.lctbgt00(ctx, pa[0], pa[1], pb[0], pb[1], len2, mode);
    return (r == KXD_STOP || r == 0) ? r : -1;
}

} // namespace

int32_t testFinderRunRatios(const int32_t *r, int32_t symmetric, int32_t shifted) {
    const int64_t r0 = r[0], r1 = r[1], r2 = r[2], r3 = r[3], r4 = r[4];
    if (symmetric) {
        const int64_t t = r0 + r1 + r3 + r4;
        const int64_t h = t <= 20 ? 130 : 115;
        if (!search_agree(r0 + r1, r3 + r4, h))
            return 0;
        if (!(9 * t < 32 * r2 && 8 * r2 < 9 * t))
            return 0;
        if (search_agree(r0, r4, 140) && search_agree(r1, r3, 140))
            return 1;
        const int64_t m = t * 10 / 4;
        for (int64_t v : {r0, r1, r3, r4}) {
            if (!search_agree(10 * v, m, 140))
                return 0;
        }
        return 1;
    }
    if (search_agree(2 * r2, r1 + r3 + 2 * (r0 + r4), 140) && search_agree(r0, r4, 210) &&
        search_agree(r1, r3, 210)) {
        if (search_agree(r0, r1, 225) && search_agree(r3, r4, 225))
            return 1;
        if (search_agree(r0, r4, 150) && search_agree(r1, r3, 150) && search_agree(r0, r1, 320) &&
            search_agree(r3, r4, 320))
            return 1;
    }
    if (shifted) {
        if (search_agree(r3, r1 + r2 + r4, 150) && search_agree(r2, r4, 150) &&
            search_agree(r1, r2, 225) && search_agree(r1, r4, 225))
            return 1;
        if (search_agree(r1, r0 + r2 + r3, 150) && search_agree(r0, r2, 150) &&
            search_agree(r0, r3, 225) && search_agree(r2, r3, 225))
            return 1;
    }
    return 0;
}

namespace {

int32_t classifyAndRead(DecoderContext *ctx, int32_t position, int32_t lineCoord, int32_t extent,
                        int32_t mode) {
    ScanLineEdges &line = ctx->toolbox.scanLine;
    const int32_t runDirection = line.runDirection;
    const bool column = line.lineIsColumn != 0;
    const int32_t x = column ? lineCoord : position;
    const int32_t y = column ? position : lineCoord;
    const int32_t dx = column ? 0 : runDirection * 1024;
    const int32_t dy = column ? runDirection * 1024 : 0;

    if (uiiyet00(ctx, 0, x, y))
        return -1;
    SearchState &s = ctx->search;
    std::memset(s.classifierScratch, 0, sizeof s.classifierScratch);
    const ActiveSettings &a = ctx->active;
    const uint32_t mask = a.activeSymbologyMask, maskEx = a.activeSymbologyMaskEx;
    if (!(mask & SYM_ROUTE_START) && !(maskEx & SYMX_GROUP))
        return -1;

    LinearState &lin = ctx->linear;
    lin.locatorId = kLocatorNone;
    lin.polarity = 1;
    lin.moduleEstimate = 0;
    s.pdf417StartWord = 0;
    lin.samplingStep = 1;
    s.passCandidates++;
    s.reasons.candidates++;
    const SearchLocators &loc = searchLocators();
    FixPoint candidate[3] = {};
    const PointProbe probe = {x, y, 0, extent};
    const int32_t kind = loc.cd1vld00(ctx, candidate, dx, dy, &probe);
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (kind < 0 || kind == 255)
        return -1;
    if (uiiyet00(ctx, 0, fixRound(candidate[0].x), fixRound(candidate[0].y)))
        return -1;
    lin.locatorId = kind;

    if (kind == 0) {
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
        s.code39RefSpan = slot.edges[9] - slot.edges[0];
    }
    if ((kind == kLocatorQr && (mask & SYM_ROUTE_QR)) ||
        (kind == kLocatorHanXin && (mask & SYM_HANXIN))) {
        // The classifier measured the finder's module in tenths of a sample;
        // lines sampled every second pixel hold half the pixels the QR-family
        // locator takes it in.
        if (lin.samplingStep == 2)
            lin.moduleEstimate *= 2;
        const int32_t r = loc.lctqts00(ctx, candidate, 0, 1);
        if (r == KXD_STOP || r == 0)
            return r;
        if ((mask & kDataBarMask) && r >= -23)
            return regionPath(ctx, x, y, runDirection, candidate, mode);
    }
    if (kind == kLocatorTrelmark && (mask & SYM_TRELMARK)) {
        const int32_t r = loc.lctgfd00(ctx, candidate);
        return (r == KXD_STOP || r == 0) ? r : -1;
    }
    if (kind < kLocatorRegion) {
        if (!(mask & SYM_ROUTE_LINE) && !(maskEx & SYMX_ROUTE_LINE))
            return -1;
        int32_t pa[2] = {0, 0}, pb[2] = {0, 0};
        if (loc.uil1gt01(ctx, pa, pb, candidate + 1, 0) < 1)
            return -1;
        // The classifier's module in tenths of a pixel, before the line
        // path rescales it.
        const int32_t module = lin.moduleEstimate * (lin.samplingStep == 2 ? 2 : 1);
        const int32_t r = loc.lct1gt00(ctx, pa[0], pa[1], pb[0], pb[1]);
        if (r == KXD_STOP || r == 0)
            return r;
        if (((mask & kDataBarMask) || (maskEx & kCode49Ex)) && r != -4)
            return regionPath(ctx, x, y, runDirection, candidate, mode);
        // A start the line path found but could not decode, with the
        // grey-level readers of small modules on for it: only the region
        // path runs those readers, and at one pixel a module or so the
        // start of a symbol is often clear where its characters' edges run
        // together.
        if (r == -4 && region_lowResolutionWanted(ctx, module) != 0)
            return regionPath(ctx, x, y, runDirection, candidate, mode);
        // Without them, such a start is a reason for a caller to try again
        // with them, as a region of small modules left unread is.
        const int32_t filter = ctx->settings.preprocessFilter;
        if (r == -4 && module < 25 && filter != 5 && filter != 6)
            ctx->search.reasons.smallModuleRegions++;
        return -1;
    }
    if (kind == kLocatorRegion)
        return regionPath(ctx, x, y, runDirection, candidate, mode);
    return -1;
}

} // namespace

int32_t analyseLineStartPattern(DecoderContext *ctx, int32_t position, int32_t lineCoord,
                                int32_t extent, int32_t mode) {
    const int32_t r = classifyAndRead(ctx, position, lineCoord, extent, mode);
    if (r == 0 || r == KXD_STOP || !(ctx->active.activeSymbologyMaskEx & kPostalEx))
        return r;
    const ScanLineEdges &line = ctx->toolbox.scanLine;
    const bool column = line.lineIsColumn != 0;
    const int32_t x = column ? lineCoord : position;
    const int32_t y = column ? position : lineCoord;
    if (uiiyet00(ctx, 0, x, y))
        return r;
    ctx->linear.polarity = 1;
    const int32_t d = line.runDirection * 1024;
    return region_readPostalScanStart(ctx, x, y, column ? 0 : d, column ? d : 0);
}

int32_t find_GM_finderFromLine(DecoderContext *ctx, EdgeProbe *probe, int32_t *confirmed,
                               int32_t dx, int32_t dy, int32_t nx, int32_t ny, FixPoint *candidate,
                               int32_t x, int32_t y, int32_t length) {
    const int32_t m = ctx->linear.moduleEstimate;
    probe->stepX = dx;
    probe->stepY = dy;
    probe->normalX = nx;
    probe->normalY = ny;
    probe->startX = wrapAdd(x, nx * m / 2);
    probe->startY = wrapAdd(y, ny * m / 2);
    probe->polaritySign = -ctx->linear.polarity;
    probe->length = length;
    if (poeeEg01(ctx, probe, 0, 1) < 0)
        return -1;
    const int32_t forward = ctx->toolbox.slots[0].edges[0];
    probe->stepX = -probe->stepX;
    probe->stepY = -probe->stepY;
    if (poeeEg01(ctx, probe, 0, 1) < 0)
        return -1;
    const int32_t backward = ctx->toolbox.slots[0].edges[0];
    const int32_t g = (forward + backward) / 10;
    if (g <= 0)
        return -1;
    probe->length = 3 * g;
    if (poeeEg01(ctx, probe, 0, 1) != 2) {
        probe->stepX = -probe->stepX;
        probe->stepY = -probe->stepY;
        if (poeeEg01(ctx, probe, 0, 1) != 2)
            return -1;
    }
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int32_t w0 = slot.widths[0], w1 = slot.widths[1];
    if (!search_agree(w0, 10 * static_cast<int64_t>(g), 130) || !search_agree(w1, w0, 130))
        return -1;
    *confirmed = 1;
    if (uiiyet00(ctx, 0, candidate->x >> 10, candidate->y >> 10))
        return -1;
    return searchLocators().lcagfb00(ctx, candidate);
}
