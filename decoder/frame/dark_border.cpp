// The dark-border pass. A light symbol on a dark ground stands in a dark
// quiet zone; where the image ends at the symbol (a light symbol cropped to
// the image edge), the finders' and samplers' probes leave the image where
// they look for that zone. The image edge stands for dark there: the image
// is copied into the work buffer inside a frame of its own dark level and
// searched once more, for the symbologies that may be light on dark. Result
// corners map back through the bordered work image's origin.
#include "frame/dark_border.h"

#include <cstring>

#include "frame/context.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/search_locators.h"
#include "kxd.h"

namespace {

constexpr uint32_t kQuickMode = 0x10000000;
constexpr uint32_t kTwoField = 0x4000000;

// A pass that searches the whole image once more inside a frame runs only
// after a decode that read nothing, not in quick mode or on two fields, not
// from a work image, and not when the caller's window lies inside the
// image (where to look is then the caller's choice).
bool framedPassMayRun(DecoderContext *ctx, int32_t rc, const RegionOfInterest &cw) {
    const ImageDesc &im = ctx->settings.image;
    if (!search_afterPassMayRun(ctx, rc))
        return false;
    return !(cw.left > 0 || cw.top > 0 || (cw.width > 0 && cw.width < im.width) ||
             (cw.height > 0 && cw.height < im.height));
}

// Copies the image into the work buffer inside a frame of `m` pixels of
// grey `level` (the caller has checked that it fits).
void copyFramed(ToolboxState &tb, const ImageDesc &im, int32_t m, int32_t level) {
    const int32_t w = im.width + 2 * m, h = im.height + 2 * m;
    std::memset(tb.workPixels, level, static_cast<size_t>(w) * static_cast<size_t>(h));
    for (int32_t y = 0; y < im.height; ++y)
        std::memcpy(tb.workPixels + static_cast<intptr_t>(y + m) * w + m,
                    im.pixels + static_cast<intptr_t>(y) * im.lineDelta,
                    static_cast<size_t>(im.width));
    tb.workWidth = w;
    tb.workHeight = h;
}

// The band along the image edge that is looked at, in pixels.
constexpr int32_t kBand = 10;
// Grey levels between the image's dark and light levels below this are no
// symbol worth a pass.
constexpr int32_t kLeastContrast = 20;

// The 2-D symbologies that may be light on dark, with their polarity words
// (209 to 215; 0 either, -1 light only, 1 dark only).
struct LightOnDarkKind {
    uint32_t bits;
    int32_t polarityIndex; // of the words 209-215
};
constexpr LightOnDarkKind kLightOnDarkKinds[] = {
    {SYM_DATAMATRIX, 0}, {SYM_ROUTE_QR, 1}, {SYM_AZTEC, 2}, {SYM_GRIDMATRIX, 5}, {SYM_DOTCODE, 6}};

// Those of them enabled whose polarity word admits light on dark.
uint32_t lightOnDarkSymbologies(const DecoderContext *ctx) {
    const uint32_t mask = ctx->active.activeSymbologyMask;
    uint32_t out = 0;
    for (const LightOnDarkKind &k : kLightOnDarkKinds)
        if ((mask & k.bits) != 0 && ctx->settings.polarities[k.polarityIndex] <= 0)
            out |= mask & k.bits;
    return out;
}

// The framed passes look for light symbols only: the dark frame is a quiet
// zone to a light symbol alone, and a dark symbol inside it reads from the
// same pixels as in the plain strategy's passes, which read nothing. The
// words that admit light on dark become light only (-1) for the passes;
// `saved` keeps the caller's words.
constexpr int32_t kPolarityWords = 7;
static_assert(sizeof(DecoderSettings::polarities) == kPolarityWords * sizeof(int32_t));

void admitLightOnly(DecoderSettings &s, int32_t saved[kPolarityWords]) {
    for (int32_t k = 0; k < kPolarityWords; ++k)
        saved[k] = s.polarities[k];
    for (const LightOnDarkKind &k : kLightOnDarkKinds)
        if (s.polarities[k.polarityIndex] <= 0)
            s.polarities[k.polarityIndex] = -1;
}

void restorePolarities(DecoderSettings &s, const int32_t saved[kPolarityWords]) {
    for (int32_t k = 0; k < kPolarityWords; ++k)
        s.polarities[k] = saved[k];
}

// True when light pixels reach into the band along the image edge but do
// not fill it: a light symbol (or part of one) at the edge of a dark
// ground. A band mostly light is a light ground, which a dark frame would
// only enclose.
bool lightAtEdge(const ImageDesc &im, int32_t mid) {
    uint64_t band = 0, light = 0;
    const int32_t b = kBand;
    for (int32_t y = 0; y < im.height; ++y) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y) * im.lineDelta;
        const bool wholeRow = y < b || y >= im.height - b;
        for (int32_t x = 0; x < im.width; ++x) {
            if (!wholeRow && x == b && im.width - b > x) {
                x = im.width - b - 1; // on to the right band
                continue;
            }
            ++band;
            light += row[x] > mid ? 1 : 0;
        }
    }
    return light > 0 && 4 * light <= 3 * band;
}

// A line of the edge band crossing at least this many light runs between
// its ends, whose dark gaps are nearly all alike, crosses a lattice of
// light dots or threads (a dot display, a woven fabric, a halftone screen):
// every site of the lattice is light. A symbol's modules hold data: its
// light runs along a line leave gaps of one, two, three or more modules.
constexpr int32_t kLatticeRuns = 16;
// Dark gaps wider than this (pixels) count as this wide.
constexpr int32_t kGapWidest = 63;

// What a line of the edge band crosses.
enum class BandLine { FewRuns, ManyRuns, Lattice };

// What the `n` pixels from `p` in steps of `step` cross: a lattice when at
// least kLatticeRuns light runs lie between the line's ends and nine in ten
// of the dark gaps between them are at most half as wide again as the
// middle gap (and two pixels).
BandLine bandLine(const uint8_t *p, intptr_t step, int32_t n, int32_t mid) {
    int32_t gaps[kGapWidest + 1] = {};
    int32_t lightRuns = 0, gapCount = 0, run = 0;
    bool first = true, seenLight = false, light = p[0] > mid;
    for (int32_t i = 1; i < n; ++i) {
        const bool l = p[i * step] > mid;
        ++run;
        if (l == light)
            continue;
        // A run ends at i; the first one is cut by the line's start.
        if (first) {
            first = false;
        } else if (light) {
            seenLight = true;
            ++lightRuns;
        } else if (seenLight) {
            ++gaps[run < kGapWidest ? run : kGapWidest];
            ++gapCount;
        }
        light = l;
        run = 0;
    }
    if (lightRuns < kLatticeRuns || gapCount == 0)
        return BandLine::FewRuns;
    // The middle gap and the one nine in ten stay within.
    int32_t middle = -1, ninth = -1, seen = 0;
    for (int32_t w = 0; w <= kGapWidest && ninth < 0; ++w) {
        seen += gaps[w];
        if (middle < 0 && 2 * seen >= gapCount)
            middle = w;
        if (10 * seen >= 9 * gapCount)
            ninth = w;
    }
    if (2 * ninth <= 3 * middle + 2)
        return BandLine::Lattice;
    // Along a line turned against a lattice the gaps come in two widths,
    // the next site in a row and the step to the next row: the commonest
    // gap and the commonest of the rest, at least three times as wide as
    // each other, take nine in ten of the gaps within a third of their
    // widths (and a pixel), not counting one-pixel gaps between wider
    // ones. A symbol's gaps of one, two and three modules lie closer
    // together.
    auto commonest = [&](int32_t skipFrom, int32_t skipTo) {
        int32_t best = 1;
        for (int32_t w = 1; w <= kGapWidest; ++w)
            if ((w < skipFrom || w > skipTo) && gaps[w] > gaps[best])
                best = w;
        return best;
    };
    auto within = [&](int32_t c, int32_t *from, int32_t *to) {
        *from = c - c / 3 - 1;
        *to = c + c / 3 + 1;
        int32_t n = 0;
        for (int32_t w = *from < 0 ? 0 : *from; w <= *to && w <= kGapWidest; ++w)
            n += gaps[w];
        return n;
    };
    const int32_t most = commonest(1, 0);
    int32_t from1 = 0, to1 = 0, from2 = 0, to2 = 0;
    const int32_t n1 = within(most, &from1, &to1);
    const int32_t second = commonest(from1, to1);
    const int32_t n2 = within(second, &from2, &to2);
    const int32_t narrow = most < second ? most : second;
    const int32_t wide = most < second ? second : most;
    const bool apart = wide >= 3 * narrow && (most < second ? to1 < from2 : to2 < from1);
    // Noise splits a light dot crossed near its rim with a one-pixel gap.
    const int32_t split = narrow >= 3 ? gaps[1] : 0;
    return apart && 10 * (n1 + n2) >= 9 * (gapCount - split) ? BandLine::Lattice
                                                             : BandLine::ManyRuns;
}

// Whether the band along each of the image's four edges crosses a lattice
// of light dots or threads: at least three of its lines do, and no more of
// its lines cross many light runs of another kind. A light symbol cropped
// to the edge shows its data along some edge of the image; where it ends
// inside the image, the dark ground leaves that edge's band without such
// lines.
bool latticeAtEveryEdge(const ImageDesc &im, int32_t mid) {
    if (im.width < 2 * kBand || im.height < 2 * kBand)
        return false;
    const intptr_t row = im.lineDelta;
    for (int32_t e = 0; e < 4; ++e) {
        int32_t lattice = 0, other = 0;
        for (int32_t d = 0; d < kBand; ++d) {
            // Top and bottom rows, then left and right columns.
            const bool across = e < 2;
            const int32_t at = (e % 2 == 0) ? d : (across ? im.height : im.width) - 1 - d;
            const uint8_t *p = across ? im.pixels + at * row : im.pixels + at;
            const int32_t n = across ? im.width : im.height;
            const BandLine kind = bandLine(p, across ? 1 : row, n, mid);
            lattice += kind == BandLine::Lattice ? 1 : 0;
            other += kind == BandLine::ManyRuns ? 1 : 0;
        }
        if (lattice < 3 || other > lattice)
            return false;
    }
    return true;
}

// One search pass over the framed work image for the given symbologies;
// `flags` and the origin `m` map its points back to the caller's image.
int32_t searchFramed(DecoderContext *ctx, uint32_t symbologies, uint32_t flags, int32_t m) {
    const ToolboxState &tb = ctx->toolbox;
    return search_inWorkImage(ctx, symbologies, flags, m, m,
                              RegionOfInterest{0, 0, tb.workWidth, tb.workHeight},
                              searchLocators().dtcsmo00, 0);
}

} // namespace

int32_t search_darkBorderWidth(int32_t width, int32_t height) {
    if (width <= 0 || height <= 0)
        return 0;
    const int32_t longer = width > height ? width : height;
    int32_t m = longer / 4;
    m = m < 16 ? 16 : (m > 64 ? 64 : m);
    const int64_t bytes = (int64_t{width} + 2 * m) * (int64_t{height} + 2 * m);
    return bytes <= kWorkImageBytes ? m : 0;
}

bool search_darkBorderReason(const ImageDesc &im, int32_t *darkLevel) {
    if (im.pixels == nullptr || im.width <= 0 || im.height <= 0)
        return false;
    int32_t dark = 0, light = 255;
    tbxGreyPercentiles(im, RegionOfInterest{0, 0, im.width, im.height}, &dark, &light);
    const int32_t mid = (dark + light) / 2;
    if (light - dark < kLeastContrast || !lightAtEdge(im, mid) || latticeAtEveryEdge(im, mid))
        return false;
    if (darkLevel != nullptr)
        *darkLevel = dark;
    return true;
}

int32_t search_darkBorderPass(DecoderContext *ctx, int32_t rc,
                              const RegionOfInterest &callerWindow) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    const ImageDesc &im = s.image;
    if (!framedPassMayRun(ctx, rc, callerWindow))
        return rc;
    const uint32_t symbologies = lightOnDarkSymbologies(ctx);
    const int32_t m = search_darkBorderWidth(im.width, im.height);
    if (symbologies == 0 || m == 0)
        return rc;
    int32_t dark = 0;
    if (!search_darkBorderReason(im, &dark))
        return rc;

    // At full size, then (as the plain strategy does) at half size, where
    // large modules read better; light symbols only.
    int32_t saved[kPolarityWords];
    admitLightOnly(s, saved);
    copyFramed(tb, im, m, dark);
    int32_t out = searchFramed(ctx, symbologies, kWorkBordered, m);
    if (!(out == KXD_STOP || s.resultCount > 0 || ctx->result.dataLength > 0 ||
          (a.activeTimeLimits >> 16) != 0 || s.edgeThresholdLevel != 0) &&
        percdg00(ctx) == 0) {
        const int32_t half = m / 2;
        tbxFrameWorkImage(tb, half, dark);
        out = searchFramed(ctx, symbologies, kWorkBordered | kWorkDecimated2, half);
    }
    restorePolarities(s, saved);
    return out;
}

namespace {

// True when at least three of the image's corners show a dark finder's
// outer corner: dark runs along both image edges from the corner, about as
// long as each other, at least 7 pixels and ending before the image's
// middle; along the diagonal a dark run of a fourth to a tenth of them (one
// module of the finder's outer arms, which run seven modules along the
// edges); light inside the arms halfway along them. A Han Xin symbol written without its
// quiet zone shows three such corners; its fourth holds a finder's block.
bool darkFinderCorners(const ImageDesc &im, int32_t mid) {
    if (im.width < 16 || im.height < 16)
        return false;
    auto dark = [&](int32_t x, int32_t y) {
        return im.pixels[static_cast<intptr_t>(y) * im.lineDelta + x] < mid;
    };
    // The dark run from (x, y) in steps of (sx, sy), at most `limit` long.
    auto run = [&](int32_t x, int32_t y, int32_t sx, int32_t sy, int32_t limit) {
        int32_t n = 0;
        while (n < limit && dark(x + n * sx, y + n * sy))
            ++n;
        return n;
    };
    const int32_t half = (im.width < im.height ? im.width : im.height) / 2;
    int32_t corners = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t sx = (k & 1) != 0 ? -1 : 1, sy = (k & 2) != 0 ? -1 : 1;
        const int32_t x = sx > 0 ? 0 : im.width - 1, y = sy > 0 ? 0 : im.height - 1;
        const int32_t along = run(x, y, sx, 0, half), down = run(x, y, 0, sy, half);
        const int32_t diagonal = run(x, y, sx, sy, half);
        const int32_t shorter = along < down ? along : down;
        const int32_t longer = along < down ? down : along;
        if (shorter < 7 || longer >= half || 10 * longer >= 13 * shorter ||
            4 * diagonal > shorter || shorter > 10 * diagonal + 2)
            continue;
        // The light ring inside the outer arms, half a module in from their
        // inner edge, halfway along them.
        const int32_t in = diagonal + diagonal / 2;
        if (!dark(x + sx * (along / 2), y + sy * in) && !dark(x + sx * in, y + sy * (down / 2)))
            ++corners;
    }
    return corners >= 3;
}

} // namespace

int32_t search_lightBorderPass(DecoderContext *ctx, int32_t rc,
                               const RegionOfInterest &callerWindow) {
    DecoderSettings &s = ctx->settings;
    ActiveSettings &a = ctx->active;
    ToolboxState &tb = ctx->toolbox;
    const ImageDesc &im = s.image;
    if (!framedPassMayRun(ctx, rc, callerWindow))
        return rc;
    // Han Xin, dark on light (its polarity word 213 not -1, light only).
    if ((a.activeSymbologyMask & SYM_HANXIN) == 0 || s.polarities[4] == -1)
        return rc;
    const int32_t m = search_darkBorderWidth(im.width, im.height);
    if (m == 0)
        return rc;
    int32_t dark = 0, light = 255;
    tbxGreyPercentiles(im, RegionOfInterest{0, 0, im.width, im.height}, &dark, &light);
    if (light - dark < kLeastContrast || !darkFinderCorners(im, (dark + light) / 2))
        return rc;
    copyFramed(tb, im, m, light);
    return searchFramed(ctx, SYM_HANXIN, kWorkBordered, m);
}

bool search_afterPassMayRun(const DecoderContext *ctx, int32_t rc) {
    const DecoderSettings &s = ctx->settings;
    return !(rc == KXD_STOP || s.resultCount > 0 || ctx->result.dataLength > 0 ||
             (ctx->active.activeSearchOptions & (kQuickMode | kTwoField)) != 0 ||
             ctx->toolbox.workSave.pixels != nullptr || s.image.pixels == nullptr);
}
