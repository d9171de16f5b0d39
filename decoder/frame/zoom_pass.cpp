// The zoom pass. The sweep crosses the finders and bull's-eyes of symbols of
// one and a half to two and a half pixels a module and names them, but at
// that size the bull's-eye test's rays, the finders' edge probes and the
// samplers lose the single-module rings: the locators read nothing. The
// window around the small finders is made twice as large the way the
// up-sampling filter mode makes its work image (pixel doubling, smoothed and
// sharpened) and searched once more (its lines twice as dense as the
// caller's sweep about a few finders), for the symbologies with finders and
// bull's-eyes only. Finders of about a pixel a module lose their rings to
// the smoothing: when that search read nothing, their window is searched
// doubled without it, for the QR family. Grid Matrix has no finder: the frames of its
// macromodules under three pixels a module are borders too short for the
// bar-pair analyser, and a cluster of such borders is searched enlarged and
// smoothed the same way, at the caller's density, for Grid Matrix (and the
// finder symbologies when small finders were seen too). Result corners map
// back through the up-sampled window's origin.
#include "frame/zoom_pass.h"

#include "frame/context.h"
#include "frame/dark_border.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/search_locators.h"
#include "frame/start_pattern.h"
#include "kxd.h"

namespace {

inline int32_t absv32(int32_t v) {
    return v < 0 ? -v : v;
}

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
// Five-run finders of at most this span (pixels) have modules of about a
// pixel: seven modules of up to 1.3 pixels.
constexpr int32_t kOnePixelFinderSpan = 9;
// How the zoom pass looks at a window: enlarged with the up-sampling filter
// mode's smoothing and sharpening (else plain doubling), and swept one step
// more densely than the caller's sweep.
constexpr uint32_t kLookSmoothed = 1, kLookDenser = 2;
// The denser sweep is for clusters of at most this many small finders: the
// one to three finders of a small symbol, each crossed by a few lines. The
// bars of a linear symbol of about a pixel a module make dozens, and there
// the finer sweep would only double the candidates that the enlarged window
// hands to the locators (which a caller weighs against the bar regions of
// small modules the decode met).
constexpr int32_t kDenserLookMost = 12;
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

// Index of the QR polarity setting (property 210) in the settings.
constexpr int32_t kQrPolarity = 1;
// The runs of one short line of the image: widths in pixels and whether
// the first is dark. The line is cut at the middle of its grey range.
constexpr int32_t kLineRunsMost = 2 * (kNarrowGroupLongest + 2 * kNarrowMargin) + 2;
struct LineRuns {
    int32_t count;
    bool firstDark;
    int32_t width[kLineRunsMost];
};

// The runs of the n pixels from (x, y) in steps of (dx, dy) (each 0 or 1),
// clipped to the search window `w` (inside the image); `clippedStart`
// counts the pixels cut at the start. Fewer than five pixels, or a grey
// range under the least contrast of a window, give no run.
void lineRuns(const ImageDesc &im, const RegionOfInterest &w, int32_t x, int32_t y, int32_t dx,
              int32_t dy, int32_t n, LineRuns *out, int32_t *clippedStart) {
    out->count = 0;
    auto inside = [&](int32_t px, int32_t py) {
        return px >= w.left && py >= w.top && px < w.left + w.width && py < w.top + w.height;
    };
    while (n > 0 && !inside(x, y)) {
        x += dx, y += dy, --n;
        ++*clippedStart;
    }
    int32_t len = 0;
    while (len < n && inside(x + len * dx, y + len * dy))
        ++len;
    if (len < 5 || len > kLineRunsMost)
        return;
    const intptr_t step = static_cast<intptr_t>(dy) * im.lineDelta + dx;
    const uint8_t *first = im.pixels + static_cast<intptr_t>(y) * im.lineDelta + x;
    int32_t lo = 255, hi = 0;
    for (int32_t i = 0; i < len; ++i) {
        const int32_t v = first[i * step];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    if (hi - lo < kZoomLeastContrast)
        return;
    const int32_t cut = (lo + hi + 1) / 2;
    bool dark = first[0] < cut;
    out->firstDark = dark;
    int32_t run = 0;
    for (int32_t i = 0; i < len; ++i) {
        const bool d = first[i * step] < cut;
        if (d != dark) {
            out->width[out->count++] = run;
            run = 0;
            dark = d;
        }
        ++run;
    }
    out->width[out->count++] = run;
}

// The middle (pixels from the line's start, doubled) and span of the first
// five runs of a small finder's ratios on the line whose first run is of
// an admitted kind and starts between `from` and `to` (pixels from the
// start), with a run on either side of them (the line's first and last
// runs are cut by its ends); false when none.
bool smallFinderOnRuns(const LineRuns &r, bool darkFirst, bool lightFirst, int32_t from, int32_t to,
                       int32_t *middle2, int32_t *span) {
    int32_t at = 0;
    for (int32_t l = 0; l + 5 < r.count; at += r.width[l], ++l) {
        if (at > to)
            break;
        const bool dark = r.firstDark == (l % 2 == 0);
        if (at < from || (dark ? !darkFirst : !lightFirst) || l == 0)
            continue;
        const int32_t *R = r.width + l;
        const int32_t sum = R[0] + R[1] + R[2] + R[3] + R[4];
        if (sum > kSmallFinderSpan || !testFinderRunRatios(R, 0, 0))
            continue;
        // The centre block's middle.
        *middle2 = 2 * (at + R[0] + R[1]) + R[2];
        *span = sum;
        return true;
    }
    return false;
}

// Near a cluster of small finders noted already.
bool nearCluster(const SmallFinderRecord &f, int32_t x, int32_t y) {
    for (const SmallFinderCluster &c : f.clusters)
        if (c.count > 0 && x >= c.left - kClusterSide / 2 && x <= c.right + kClusterSide / 2 &&
            y >= c.top - kClusterSide / 2 && y <= c.bottom + kClusterSide / 2)
            return true;
    return false;
}

// Reads the lines beside one group of narrow runs, [a, b] along a line at
// lineCoord, for a small finder; notes the first one found.
void readBesideGroup(DecoderContext *ctx, bool column, int32_t lineCoord, int32_t a, int32_t b,
                     bool darkFirst, bool lightFirst) {
    const ImageDesc &im = ctx->settings.image;
    // The search window, inside the image (the whole image when none).
    const RegionOfInterest &sw = ctx->settings.searchWindow;
    RegionOfInterest w{0, 0, im.width, im.height};
    if (sw.width > 0 && sw.height > 0) {
        const RegionOfInterest in = boxAround(sw.left, sw.top, sw.left + sw.width - 1,
                                              sw.top + sw.height - 1, 0, im.width, im.height);
        if (in.width > 0)
            w = in;
    }
    const int32_t from = a - kNarrowMargin, n = b - a + 1 + 2 * kNarrowMargin;
    LineRuns along{}, across{};
    for (int32_t k = 1; k <= kNarrowReach / kNarrowLineStep; ++k)
        for (int32_t sign = 1; sign >= -1; sign -= 2) {
            const int32_t c = lineCoord + sign * k * kNarrowLineStep;
            int32_t clipped = 0;
            if (column)
                lineRuns(im, w, c, from, 0, 1, n, &along, &clipped);
            else
                lineRuns(im, w, from, c, 1, 0, n, &along, &clipped);
            int32_t middle2 = 0, span = 0;
            if (!smallFinderOnRuns(along, darkFirst, lightFirst, 0, n, &middle2, &span))
                continue;
            // Across the line through the middle found: the same ratios,
            // their middle within a pixel or two of this line.
            const int32_t m = from + clipped + middle2 / 2;
            int32_t clippedAcross = 0;
            if (column)
                lineRuns(im, w, c - kSmallFinderSpan, m, 1, 0, 2 * kSmallFinderSpan + 1, &across,
                         &clippedAcross);
            else
                lineRuns(im, w, m, c - kSmallFinderSpan, 0, 1, 2 * kSmallFinderSpan + 1, &across,
                         &clippedAcross);
            int32_t middleAcross2 = 0, spanAcross = 0;
            if (!smallFinderOnRuns(across, darkFirst, lightFirst, 0, 2 * kSmallFinderSpan,
                                   &middleAcross2, &spanAcross))
                continue;
            const int32_t centre = c - kSmallFinderSpan + clippedAcross + middleAcross2 / 2;
            if (centre < c - 2 || centre > c + 2)
                continue;
            const int32_t widest = span > spanAcross ? span : spanAcross;
            if (column)
                search_noteSmallFinder(ctx, centre, m, widest);
            else
                search_noteSmallFinder(ctx, m, centre, widest);
            return;
        }
}

} // namespace

void search_readBesideNarrowRuns(DecoderContext *ctx, int32_t lineCoord, int32_t count) {
    SmallFinderRecord &f = ctx->search.smallFinders;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    if ((mask & SYM_ROUTE_QR) == 0 || f.groupsRead >= kNarrowGroupsRead ||
        ctx->toolbox.workImageFlags != 0 || ctx->toolbox.workSave.pixels != nullptr)
        return;
    const int32_t qrSet = ctx->settings.polarities[kQrPolarity];
    const bool darkFirst = qrSet >= 0, lightFirst = qrSet <= 0;
    const ScanLineEdges &e = ctx->toolbox.scanLine;
    const bool column = e.lineIsColumn != 0;
    const int32_t *P = e.position;
    const int32_t last = count - 2;
    for (int32_t i = 1; i <= last && f.groupsRead < kNarrowGroupsRead;) {
        int32_t j = i;
        while (j < last && absv32(P[j + 1]) - absv32(P[j]) <= kNarrowRun)
            ++j;
        const int32_t a = absv32(P[i]), b = absv32(P[j]);
        if (j - i + 1 >= kNarrowGroupEdges && b - a <= kNarrowGroupLongest) {
            const int32_t mid = a + (b - a) / 2;
            const int32_t x = column ? lineCoord : mid, y = column ? mid : lineCoord;
            if (!nearCluster(f, x, y)) {
                ++f.groupsRead;
                readBesideGroup(ctx, column, lineCoord, a, b, darkFirst, lightFirst);
            }
        }
        i = j + 1;
    }
}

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

bool search_zoomGridCluster(const SmallFinderRecord &f, SmallFinderCluster *out) {
    SmallFinderCluster c{};
    if (!search_zoomCluster(f, &c) ||
        int64_t{c.count} * kGridClusterShareDen <= int64_t{f.count} * kGridClusterShareNum)
        return false;
    *out = c;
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

namespace {

// Searches the window about `found` (reaching `reach` pixels past its box)
// enlarged twice for `symbologies` the way `look` (kLook bits) says, when a
// pass after the first may run.
int32_t zoomInto(DecoderContext *ctx, int32_t rc, const SmallFinderCluster &found, int32_t reach,
                 uint32_t symbologies, uint32_t look) {
    const bool smoothed = (look & kLookSmoothed) != 0;
    DecoderSettings &s = ctx->settings;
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
    const int32_t r = smoothed ? percdsf0(ctx, w.left, w.top, w.width, w.height, 0)
                               : tbxDoubleWindow(ctx, w.left, w.top, w.width, w.height);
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
    // About finders the enlarged window is swept twice as densely as the
    // caller asked: at the reader's density its lines lie up to 16 pixels
    // apart, and the centre block of a finder of 1.25 px a module, under 8
    // pixels wide there, often lies between two lines that cross only its
    // rings.
    const uint8_t keepDensity = s.scanDensity;
    if ((look & kLookDenser) != 0 && keepDensity > 1)
        s.scanDensity = static_cast<uint8_t>(keepDensity - 1);
    const int32_t out = search_inWorkImage(
        ctx, symbologies, kWorkUpsampledWindow, w.left - m / 2, w.top - m / 2,
        RegionOfInterest{0, 0, 2 * w.width + 2 * m, 2 * w.height + 2 * m}, searchZoomed, 1);
    s.scanDensity = keepDensity;
    return out;
}

} // namespace

int32_t search_zoomPass(DecoderContext *ctx, int32_t rc) {
    const ActiveSettings &a = ctx->active;
    SmallFinderCluster found{}, borders{};
    const bool cluster = search_zoomCluster(ctx->search.smallFinders, &found);
    const bool gridBorders = search_zoomGridCluster(ctx->search.smallGridBorders, &borders);
    ctx->search.smallFinders = SmallFinderRecord{};
    ctx->search.smallGridBorders = SmallFinderRecord{};
    // The window reaches four spans beyond the finders. Grid Matrix is
    // searched on its own, after them: a small QR symbol's timing patterns
    // and finder rings pass for short borders, and with Grid Matrix in the
    // same search its routes take the finders' borders first.
    if (cluster) {
        const uint32_t denser = found.count <= kDenserLookMost ? kLookDenser : 0;
        rc = zoomInto(ctx, rc, found, found.span, a.activeSymbologyMask & kFinderSymbologies,
                      kLookSmoothed | denser);
        if (rc == KXD_STOP)
            return rc;
        // Finders of about a pixel a module: the smoothed window blurs
        // their single-pixel rings to grey, and the sweep's edges, two
        // pixels apart on the enlarged window, fall off the modules' sides.
        // Plain doubling keeps each module two pixels of its own level; the
        // QR family is searched on it once more.
        if (found.span <= kOnePixelFinderSpan) {
            rc = zoomInto(ctx, rc, found, found.span, a.activeSymbologyMask & SYM_ROUTE_QR, denser);
            if (rc == KXD_STOP)
                return rc;
        }
    }
    // Eight macromodule sides beyond a border (a Grid Matrix's data holds
    // chance finders too, so it is searched whether or not they were seen).
    if (gridBorders && (a.activeSymbologyMask & SYM_GRIDMATRIX))
        rc = zoomInto(ctx, rc, borders, 2 * borders.span, SYM_GRIDMATRIX, kLookSmoothed);
    return rc;
}
