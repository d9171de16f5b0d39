// The zoom pass. The sweep crosses the finders and bull's-eyes of symbols of
// one and a half to two and a half pixels a module and names them, but at
// that size the bull's-eye test's rays, the finders' edge probes and the
// samplers lose the single-module rings: the locators read nothing. The
// window around the small finders is made twice as large the way the
// up-sampling filter mode makes its work image (pixel doubling, smoothed and
// sharpened) and searched once more, for the symbologies with finders and
// bull's-eyes only. Grid Matrix has no finder: the frames of its
// macromodules under three pixels a module are borders too short for the
// bar-pair analyser, and a cluster of such borders is searched enlarged the
// same way, for Grid Matrix (and the finder symbologies when small finders
// were seen too). Result corners map back through the up-sampled window's
// origin.
#include "frame/zoom_pass.h"

#include "frame/context.h"
#include "frame/dark_border.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/search_locators.h"
#include "kxd.h"

namespace {

// The symbologies whose locators start from a five-run finder or
// bull's-eye.
constexpr uint32_t kFinderSymbologies = SYM_ROUTE_QR | SYM_AZTEC | SYM_MAXICODE | SYM_HANXIN;
// The largest window, in pixels, that the work image holds twice enlarged
// (640 x 480, or a narrower and taller one).
constexpr int32_t kZoomWidest = 640;
constexpr int32_t kZoomPixels = kWorkImageBytes / 4;
// A window whose grey levels spread less than this holds noise, no symbol.
constexpr int32_t kZoomLeastContrast = 40;
// The light frame of an enlarged window at the image edge, in pixels of the
// enlarged window (even): four modules of three pixels before enlarging.
constexpr int32_t kZoomFrame = 24;
// Smaller windows are no symbol.
constexpr int32_t kZoomLeast = 16;

// The box (left, top, right, bottom, inclusive) grown by `grow` pixels on
// every side and clipped to a width x height image.
RegionOfInterest boxAround(int32_t left, int32_t top, int32_t right, int32_t bottom, int32_t grow,
                           int32_t width, int32_t height) {
    int64_t x0 = int64_t{left} - grow, y0 = int64_t{top} - grow;
    int64_t x1 = int64_t{right} + 1 + grow, y1 = int64_t{bottom} + 1 + grow;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > width ? width : x1;
    y1 = y1 > height ? height : y1;
    if (x1 <= x0 || y1 <= y0)
        return RegionOfInterest{0, 0, 0, 0};
    return RegionOfInterest{static_cast<int32_t>(x0), static_cast<int32_t>(y0),
                            static_cast<int32_t>(x1 - x0), static_cast<int32_t>(y1 - y0)};
}

int32_t searchZoomed(DecoderContext *ctx, int32_t first) {
    return searchLocators().dtcsmo00(ctx, first);
}

// [lo, hi) of length at most `most` about its middle.
void cutAboutMiddle(int32_t *lo, int32_t *hi, int32_t most) {
    if (*hi - *lo <= most)
        return;
    const int32_t mid = *lo + (*hi - *lo) / 2;
    *lo = mid - most / 2;
    *hi = *lo + most;
}

} // namespace

namespace {

// Adds the point to the record's clusters.
void noteInto(SmallFinderRecord &f, int32_t x, int32_t y, int32_t span) {
    if (f.count < INT32_MAX)
        ++f.count;
    // Into the first cluster whose box stays within a symbol's size with
    // it, else into an empty slot, else in place of a cluster of one.
    SmallFinderCluster *into = nullptr;
    for (SmallFinderCluster &c : f.clusters) {
        if (c.count == 0)
            continue;
        const int32_t l = x < c.left ? x : c.left, r = x > c.right ? x : c.right;
        const int32_t t = y < c.top ? y : c.top, b = y > c.bottom ? y : c.bottom;
        if (r - l <= kClusterSide && b - t <= kClusterSide) {
            c.left = l, c.right = r, c.top = t, c.bottom = b;
            c.span = span > c.span ? span : c.span;
            if (c.count < INT32_MAX)
                ++c.count;
            return;
        }
    }
    for (SmallFinderCluster &c : f.clusters)
        if (into == nullptr && c.count == 0)
            into = &c;
    for (SmallFinderCluster &c : f.clusters)
        if (into == nullptr && c.count == 1)
            into = &c;
    if (into != nullptr)
        *into = SmallFinderCluster{1, x, y, x, y, span};
}

bool onCallersImage(const DecoderContext *ctx) {
    return ctx->toolbox.workImageFlags == 0 && ctx->toolbox.workSave.pixels == nullptr;
}

} // namespace

void search_noteSmallFinder(DecoderContext *ctx, int32_t x, int32_t y, int32_t span) {
    if (span <= 0 || span > kSmallFinderSpan || !onCallersImage(ctx))
        return;
    if (ctx->search.reasons.smallFinders < INT32_MAX)
        ++ctx->search.reasons.smallFinders;
    noteInto(ctx->search.smallFinders, x, y, span);
}

void search_noteSmallGridBorder(DecoderContext *ctx, int32_t x, int32_t y, int32_t length) {
    if (length < kSmallGridBorderLeast || length > kSmallFinderSpan || !onCallersImage(ctx))
        return;
    noteInto(ctx->search.smallGridBorders, x, y, length);
}

bool search_zoomCluster(const SmallFinderRecord &f, SmallFinderCluster *out) {
    const SmallFinderCluster *best = nullptr;
    for (const SmallFinderCluster &c : f.clusters)
        if (best == nullptr || c.count > best->count)
            best = &c;
    if (best == nullptr || best->count < kClusterLeast ||
        int64_t{best->count} * kClusterShareDen < int64_t{f.count} * kClusterShareNum)
        return false;
    *out = *best;
    return true;
}

RegionOfInterest search_zoomWindow(int32_t left, int32_t top, int32_t right, int32_t bottom,
                                   int32_t span, int32_t width, int32_t height) {
    // The finders of a symbol sit inside it: a QR finder's centre lies
    // three and a half modules from the symbol's corner and four more of
    // quiet zone, MaxiCode's bull's-eye fifteen modules from its sides.
    // Four spans and some pixels reach past the symbol's quiet zone.
    const RegionOfInterest box = boxAround(left, top, right, bottom, 4 * span + 16, width, height);
    if (box.width < kZoomLeast || box.height < kZoomLeast)
        return RegionOfInterest{0, 0, 0, 0};
    int32_t l = box.left, t = box.top;
    int32_t r = box.left + box.width, b = box.top + box.height;
    cutAboutMiddle(&l, &r, kZoomWidest);
    cutAboutMiddle(&t, &b, kZoomPixels / (r - l));
    return RegionOfInterest{l, t, r - l, b - t};
}

int32_t search_zoomPass(DecoderContext *ctx, int32_t rc) {
    DecoderSettings &s = ctx->settings;
    const ActiveSettings &a = ctx->active;
    SmallFinderCluster found{}, borders{};
    const bool cluster = search_zoomCluster(ctx->search.smallFinders, &found);
    const bool gridBorders = search_zoomCluster(ctx->search.smallGridBorders, &borders);
    ctx->search.smallFinders = SmallFinderRecord{};
    ctx->search.smallGridBorders = SmallFinderRecord{};
    uint32_t symbologies = cluster ? a.activeSymbologyMask & kFinderSymbologies : 0;
    // The window reaches this far past the cluster's box: four spans
    // beyond a finder, and eight macromodule sides beyond a border.
    int32_t reach = found.span;
    if (gridBorders && (a.activeSymbologyMask & SYM_GRIDMATRIX)) {
        // The window goes about the larger cluster (a Grid Matrix's data
        // holds chance finders too).
        if (symbologies == 0 || borders.count > found.count) {
            found = borders;
            reach = 2 * borders.span;
        }
        symbologies |= SYM_GRIDMATRIX;
    }
    if (symbologies == 0 || !search_afterPassMayRun(ctx, rc))
        return rc;
    const RegionOfInterest w = search_zoomWindow(found.left, found.top, found.right, found.bottom,
                                                 reach, s.image.width, s.image.height);
    if (w.width == 0)
        return rc;
    // The finders themselves, a span about the cluster's box.
    const RegionOfInterest core = boxAround(found.left, found.top, found.right, found.bottom,
                                            found.span, s.image.width, s.image.height);
    int32_t dark = 0, light = 0;
    if (core.width > 0 && core.height > 0)
        tbxGreyPercentiles(s.image, core, &dark, &light);
    if (light - dark < kZoomLeastContrast)
        return rc;
    const int32_t r = percdsf0(ctx, w.left, w.top, w.width, w.height, 0);
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r < 0)
        return rc;
    // A symbol cut by the image edge, or printed without its quiet zone,
    // has no light ground on that side: the enlarged window gets a frame of
    // the finders' light level when it reaches the image edge and the frame
    // fits.
    const ImageDesc &im = s.image;
    const bool atEdge =
        w.left == 0 || w.top == 0 || w.left + w.width == im.width || w.top + w.height == im.height;
    int32_t m = 0;
    if (atEdge &&
        (int64_t{2} * w.width + 2 * kZoomFrame) * (int64_t{2} * w.height + 2 * kZoomFrame) <=
            kWorkImageBytes) {
        m = kZoomFrame;
        tbxFrameWorkImage(ctx->toolbox, m, light);
    }
    return search_inWorkImage(ctx, symbologies, kWorkUpsampledWindow, w.left - m / 2, w.top - m / 2,
                              RegionOfInterest{0, 0, 2 * w.width + 2 * m, 2 * w.height + 2 * m},
                              searchZoomed, 1);
}
