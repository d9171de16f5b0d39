// The region path: from a bar line that the search traced along the bars
// of a symbol it could not classify (no start or stop pattern in the clear),
// the bars' extent on both sides is measured, the region's quadrilateral
// built and read by the region decoder; after a failed read the region may
// be read again on a sharpened, resampled copy.
#include <cstdlib>
#include <cstring>

#include "databar/databar_api.h"
#include "databar/postal.h"
#include "frame/context.h"
#include "frame/filters.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/work_image.h"
#include "kxd.h"
#include "linear/corner_fit.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/profile.h"
#include "linear/region.h"
#include "linear/region_memory.h"
#include "linear/search_api.h"
#include "stacked/stacked_api.h"

namespace {

constexpr int32_t kPostalLocator = 29;
// Bars of the longest postal symbol (Canada Post's 79, rounded up).
constexpr int32_t kLongestPostalBars = 80;
// Bars shorter than this many modules (the rows of DataBar Stacked are 5
// and 7 modules tall) do not set the direction across them.
constexpr int32_t kShortBarModules = 8;
// A stacked symbol's whole height (two rows and their separator).
constexpr int32_t kStackedBarModules = 14;
// Module (tenths of a pixel) under which a stacked row's lines across the
// bars are looked for with closer parallel profiles.
constexpr int32_t kCloseRowsModule = 25;
constexpr uint32_t kStackedBit = 1u << 20;
constexpr uint32_t kOmniAndStacked = 0x180000u;
// A read held to the Omnidirectional and Stacked readers keeps the 2D
// component kinds: a linear component that announces one is joined to it
// (or dropped without it), never delivered alone.
constexpr uint32_t kStackedReadMask = kOmniAndStacked | SYM_GROUP_COMPOSITE;
constexpr int64_t kCosTwoDegreesQ20 = 1047937;
constexpr int64_t kCosTwentyDegreesQ20 = 985339;
constexpr int64_t kCosTenDegreesQ20 = 1032646;
constexpr uint32_t kMicroPdfBits = (1u << 6) | (1u << 8);
constexpr uint32_t kTlc39Ex = 1u << 26;
constexpr uint32_t kPharmacodeEx = 1u << 6;
constexpr uint32_t kLinearSet = 0xfffe20u, kLinearSetEx = 0xe003bfu;
constexpr uint32_t kOmniOrExpanded = 0x480000u;
constexpr uint32_t kAspectCheck = 0x400000u;
constexpr uint32_t kNoRedecode = 0x40u;
constexpr int32_t kRegionPixels = 1228800;

int32_t stepOf(const DecoderContext *ctx) {
    return ctx->linear.samplingStep == 2 ? 2 : 1;
}

int32_t distance(const int32_t a[2], const int32_t b[2]) {
    UnitVector u{0, 0};
    return fxmtgt00(&u, a[0], a[1], b[0], b[1]);
}

// p + (d x u) >> 10 per component.
void offsetPoint(int32_t out[2], const int32_t p[2], int64_t d, const UnitVector &u) {
    out[0] = static_cast<int32_t>(p[0] + ((d * u.x) >> 10));
    out[1] = static_cast<int32_t>(p[1] + ((d * u.y) >> 10));
}

bool agree90(int32_t a, int32_t b) {
    return a >= 0 && b >= 0 && int64_t{a} * 100 > int64_t{b} * 90 &&
           int64_t{b} * 100 > int64_t{a} * 90;
}

// A linear section found: the status callback hears of it once.
void reportStatus(DecoderContext *ctx) {
    if (ctx->result.status == StatusNoBarcodeFound) {
        ctx->result.status = StatusFoundSection1D;
        if (ctx->settings.callbacks.status != nullptr)
            ctx->settings.callbacks.status(cdnrgt00(ctx));
    }
}

// Whether the result's corners span at least half a stacked DataBar row
// (25 of its 50 modules) along their longer sides; `module` in tenths of a
// pixel.
bool framesStackedRow(const DecoderContext *ctx, int32_t module) {
    const int32_t(*c)[2] = ctx->result.corners;
    int32_t longest = 0;
    for (int32_t k = 0; k < 4; ++k) {
        const int32_t d = distance(c[k], c[(k + 1) % 4]);
        longest = d > longest ? d : longest;
    }
    return int64_t{longest} * 10 >= int64_t{25} * module;
}

// A read region: its corners measured on the image, then delivered. The
// bars may reach `barLength` pixels, further than the region's sides.
int32_t deliver(DecoderContext *ctx, int32_t barLength) {
    const LinearState &lin = ctx->linear;
    const int32_t(*c)[2] = ctx->result.corners;
    const int32_t side =
        distance(c[0], c[3]) < distance(c[1], c[2]) ? distance(c[0], c[3]) : distance(c[1], c[2]);
    CornerFitHints hints;
    hints.nearest = true;
    hints.extraReach = static_cast<float>(barLength > side ? barLength - side : 0);
    linear_fitCorners(ctx, lin.moduleEstimate * stepOf(ctx), &hints);
    return uiiydr00(ctx);
}

// --- The enhanced re-decode's work image ---------------------------------
//
// The region is sharpened on the image, then doubled, kept or halved, and
// smoothed: every work pixel depends only on the image pixels a few pixels
// round it. The re-decode's lines read a thin band of it (a region met on
// print or a display is often a long thin strip laid across the image),
// so the work image is made only in rectangles along the lines whenever
// they cover at most a third of it; every pixel made is the pixel the whole
// image would hold.

enum EnhanceForm : int32_t { kEnhanceDouble, kEnhanceSame, kEnhanceHalf };

struct Enhancement {
    int32_t form = kEnhanceSame;
    int32_t smoothing = 0;                  // 0 none, 1 the light 3 x 3 filter, 2 the heavier one
    int32_t xo = 0, yo = 0, wo = 0, ho = 0; // the sharpening window on the image
    int32_t width = 0, height = 0;          // the work image
};

// The form and smoothing for a module of W tenths over a window w x h.
void enhancementForm(int32_t W, int64_t w, int64_t h, Enhancement *e) {
    const int32_t smoothing = W >= 12 ? (W < 18 ? 1 : 2) : 0;
    if (W >= 40) {
        e->form = kEnhanceHalf;
        e->smoothing = 2;
    } else if (W >= 24 || 4 * w * h > kRegionPixels - 1) {
        e->form = kEnhanceSame;
        e->smoothing = smoothing;
    } else {
        e->form = kEnhanceDouble;
        e->smoothing = smoothing;
    }
}

// The whole work image, as percdsf1 / percbpf0 and the smoothing make it:
// their result (0 made).
int32_t enhanceWhole(DecoderContext *ctx, const Enhancement &e, int32_t bx, int32_t by, int32_t bw,
                     int32_t bh) {
    ToolboxState &tb = ctx->toolbox;
    int32_t got;
    if (e.form == kEnhanceHalf)
        got = percbpf0(ctx, bx, by, bw, bh, 1);
    else if (e.form == kEnhanceSame)
        got = percbpf0(ctx, bx, by, bw, bh, 0);
    else
        got = percdsf1(ctx, bx, by, bw, bh, 2);
    if (got == 0 && e.smoothing == 1)
        percbd00(tb.workPixels, tb.workWidth, tb.workHeight);
    else if (got == 0 && e.smoothing == 2)
        percbg00(tb.workPixels, tb.workWidth, tb.workHeight);
    return got;
}

// Whether the work image can be made in parts: the window and sizes the
// whole computation would take (false where it would refuse or copy).
bool planEnhancement(const DecoderContext *ctx, int32_t bx, int32_t by, int32_t bw, int32_t bh,
                     Enhancement *e) {
    const ImageDesc &im = ctx->settings.image;
    if (im.pixels == nullptr)
        return false;
    if (e->form == kEnhanceDouble &&
        (int64_t{bw} * bh >= 307201 || im.pixels == im.decimatedBuffer ||
         im.pixels != ctx->toolbox.fullImagePixels))
        return false;
    const int32_t xo = bx - 2 > 0 ? bx - 2 : 0, yo = by - 2 > 0 ? by - 2 : 0;
    const int32_t wo = int64_t{xo} + bw + 3 >= im.width ? im.width - xo - 4 : bw;
    const int32_t ho = int64_t{yo} + bh + 3 >= im.height ? im.height - yo - 4 : bh;
    if (wo < 4 || ho < 4 || int64_t{xo} + wo + 4 > im.width || int64_t{yo} + ho + 4 > im.height)
        return false;
    const int64_t elements = (int64_t{wo} + 2) * (ho + 2);
    if ((e->form == kEnhanceDouble ? 4 : 2) * elements > kWorkImageBytes)
        return false;
    e->xo = xo, e->yo = yo, e->wo = wo, e->ho = ho;
    e->width = e->form == kEnhanceDouble ? 2 * wo : (e->form == kEnhanceHalf ? wo / 2 : wo);
    e->height = e->form == kEnhanceDouble ? 2 * ho : (e->form == kEnhanceHalf ? ho / 2 : ho);
    return e->width >= 3 && e->height >= 3;
}

constexpr int32_t kEnhanceChunk = 64; // work pixels a part spans at most
constexpr int32_t kEnhanceBand = 8;   // rows of a band along the lines

// The work pixels (x0..x1, y0..y1), at most kEnhanceChunk x kEnhanceBand,
// made from the image `im` into the work buffer.
void enhanceChunk(DecoderContext *ctx, const ImageDesc &im, const Enhancement &e, int32_t x0,
                  int32_t y0, int32_t x1, int32_t y1) {
    ToolboxState &tb = ctx->toolbox;
    const int32_t W = e.width, H = e.height;
    auto clampTo = [](int32_t v, int32_t lo, int32_t hi) {
        return v < lo ? lo : (v > hi ? hi : v);
    };
    // The unsmoothed pixels the smoothing reads: a pixel round the edge
    // pixels' nearest inner ones.
    int32_t ux0 = x0, ux1 = x1, uy0 = y0, uy1 = y1;
    if (e.smoothing != 0) {
        ux0 = clampTo(x0, 1, W - 2) - 1, ux1 = clampTo(x1, 1, W - 2) + 1;
        uy0 = clampTo(y0, 1, H - 2) - 1, uy1 = clampTo(y1, 1, H - 2) + 1;
    }
    // The halved form's sharpened pixels and the doubled form's whole 2 x 2
    // blocks need the most.
    static_assert(kEnhanceChunk % 2 == 0 && kEnhanceBand % 2 == 0);
    int16_t sharp[(2 * (kEnhanceChunk + 2) + 1) * (2 * (kEnhanceBand + 2) + 1)];
    uint8_t plain[(kEnhanceChunk + 4) * (kEnhanceBand + 4)];
    // plain[] holds the unsmoothed pixels from (px, py), `stride` a row.
    int32_t px = ux0, py = uy0, stride;
    if (e.form == kEnhanceDouble) {
        const int32_t i0 = ux0 >> 1, j0 = uy0 >> 1;
        const int32_t nw = (ux1 >> 1) - i0 + 1, nh = (uy1 >> 1) - j0 + 1;
        perchp01(sharp, im.pixels, im.lineDelta, e.xo + i0, e.yo + j0, nw + 2, nh + 2, 3);
        percdsd0(plain, sharp, nw, nh);
        px = 2 * i0, py = 2 * j0, stride = 2 * nw;
    } else if (e.form == kEnhanceSame) {
        const int32_t nw = ux1 - ux0 + 1, nh = uy1 - uy0 + 1;
        perchp01(sharp, im.pixels, im.lineDelta, e.xo + ux0, e.yo + uy0, nw + 2, nh + 2, 1);
        percbsl0(plain, sharp, nw, nh, 1);
        stride = nw;
    } else {
        const int32_t nw = ux1 - ux0 + 1, nh = uy1 - uy0 + 1;
        const int32_t sw = 2 * nw + 1;
        perchp01(sharp, im.pixels, im.lineDelta, e.xo + 2 * ux0, e.yo + 2 * uy0, sw, 2 * nh + 1, 6);
        for (int32_t j = 0; j < nh; ++j)
            filters_halfRow16(plain + j * nw, sharp + 2 * j * sw, sw, nw);
        stride = nw;
    }
    for (int32_t y = y0; y <= y1; ++y) {
        uint8_t *row = tb.workPixels + static_cast<intptr_t>(y) * W;
        if (e.smoothing == 0) {
            std::memcpy(row + x0, plain + (y - py) * stride + (x0 - px),
                        static_cast<size_t>(x1 - x0 + 1));
            continue;
        }
        // The smoothed image's edge rows and columns repeat their inner
        // neighbours.
        const uint8_t *top = plain + (clampTo(y, 1, H - 2) - 1 - py) * stride;
        const int32_t from = clampTo(x0, 1, W - 2), to = clampTo(x1, 1, W - 2);
        if (e.smoothing == 1)
            filters_crossRow(row + from, top + (from - 1 - px), stride, to - from + 1);
        else
            filters_binomialRow(row + from, top + (from - 1 - px), stride, to - from + 1);
        if (x0 < from)
            row[x0] = row[from];
        if (x1 > to)
            row[x1] = row[to];
    }
}

// The work pixels (x0..x1, y0..y1) made from the image `im`.
void enhanceRect(DecoderContext *ctx, const ImageDesc &im, const Enhancement &e, int32_t x0,
                 int32_t y0, int32_t x1, int32_t y1) {
    for (int32_t y = y0; y <= y1; y += kEnhanceBand) {
        const int32_t ye = y + kEnhanceBand - 1 < y1 ? y + kEnhanceBand - 1 : y1;
        for (int32_t x = x0; x <= x1; x += kEnhanceChunk) {
            const int32_t xe = x + kEnhanceChunk - 1 < x1 ? x + kEnhanceChunk - 1 : x1;
            enhanceChunk(ctx, im, e, x, y, xe, ye);
        }
    }
}

// The re-decode's scan lines across the region, in work pixels: line i
// (1..count) from near + i step to far + i step (Q10), kept inside the
// work image as the sampler keeps them.
struct EnhancedLines {
    int64_t nearX, nearY, farX, farY, stepX, stepY;
    int32_t count; // at most 20
};

// The lines' ends as the re-decode samples them: ends[i - 1] = {a, b}.
void enhancedLineEnds(const EnhancedLines &l, int32_t width, int32_t height, int32_t ends[20][4]) {
    for (int32_t i = 1; i <= l.count && i <= 20; ++i) {
        int32_t a[2] = {static_cast<int32_t>((l.nearX + i * l.stepX + 512) >> 10),
                        static_cast<int32_t>((l.nearY + i * l.stepY + 512) >> 10)};
        int32_t b[2] = {static_cast<int32_t>((l.farX + i * l.stepX + 512) >> 10),
                        static_cast<int32_t>((l.farY + i * l.stepY + 512) >> 10)};
        sml1es00(a, b, width, height);
        ends[i - 1][0] = a[0], ends[i - 1][1] = a[1], ends[i - 1][2] = b[0], ends[i - 1][3] = b[1];
    }
}

// The columns that the lines' samples can read in rows y0..y1 (each
// sample reads the 2 x 2 pixels round it; three pixels of margin), kept
// within the image's width: false when no line comes near these rows.
bool bandColumns(const int32_t ends[20][4], int32_t count, int32_t width, int32_t y0, int32_t y1,
                 int32_t *lo, int32_t *hi) {
    constexpr int32_t kMargin = 3;
    const int64_t top = int64_t{y0} - kMargin, bottom = int64_t{y1} + kMargin;
    int64_t left = INT64_MAX, right = INT64_MIN;
    for (int32_t i = 0; i < count && i < 20; ++i) {
        const int32_t *a = ends[i], *b = ends[i] + 2;
        int64_t xa, xb;
        if (a[1] == b[1]) {
            if (a[1] < top || a[1] > bottom)
                continue;
            xa = a[0], xb = b[0];
        } else {
            const int64_t ya = a[1] < b[1] ? a[1] : b[1], yb = a[1] < b[1] ? b[1] : a[1];
            const int64_t from = ya > top ? ya : top, to = yb < bottom ? yb : bottom;
            if (from > to)
                continue;
            const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
            xa = a[0] + (from - a[1]) * dx / dy;
            xb = a[0] + (to - a[1]) * dx / dy;
        }
        const int64_t l0 = (xa < xb ? xa : xb) - kMargin, r0 = (xa < xb ? xb : xa) + kMargin;
        left = l0 < left ? l0 : left;
        right = r0 > right ? r0 : right;
    }
    if (left > right)
        return false;
    *lo = static_cast<int32_t>(left < 0 ? 0 : left);
    *hi = static_cast<int32_t>(right > width - 1 ? width - 1 : right);
    return *lo <= *hi;
}

// The work pixels in bands of rows along the lines (`make`), or only
// their count, which stops once it passes `enough`.
int64_t enhanceAlongLines(DecoderContext *ctx, const ImageDesc &im, const Enhancement &e,
                          const EnhancedLines &l, bool make, int64_t enough = INT64_MAX) {
    int32_t ends[20][4];
    enhancedLineEnds(l, e.width, e.height, ends);
    int64_t pixels = 0;
    for (int32_t y = 0; y < e.height && pixels <= enough; y += kEnhanceBand) {
        const int32_t ye =
            y + kEnhanceBand - 1 < e.height - 1 ? y + kEnhanceBand - 1 : e.height - 1;
        int32_t lo, hi;
        if (!bandColumns(ends, l.count, e.width, y, ye, &lo, &hi))
            continue;
        pixels += int64_t{hi - lo + 1} * (ye - y + 1);
        if (make)
            enhanceRect(ctx, im, e, lo, y, hi, ye);
    }
    return pixels;
}

// Test-only: the re-decode makes its work image whole.
bool g_enhanceWhole = false;

} // namespace

void region_setEnhanceWholeForTests(bool whole) {
    g_enhanceWhole = whole;
}

int32_t region_makeEnhancedImage(DecoderContext *ctx, int32_t x, int32_t y, int32_t w, int32_t h,
                                 int32_t module, const int32_t *part) {
    if (ctx == nullptr || w <= 0 || h <= 0 || (w & 1) != 0 || (h & 1) != 0 ||
        2 * int64_t{w} * h > kRegionPixels)
        return -1;
    Enhancement enh;
    enhancementForm(module, w, h, &enh);
    if (part == nullptr)
        return enhanceWhole(ctx, enh, x, y, w, h) == 0 ? 0 : -1;
    if (!planEnhancement(ctx, x, y, w, h, &enh))
        return -1;
    if (part[0] < 0 || part[1] < 0 || part[2] >= enh.width || part[3] >= enh.height ||
        part[0] > part[2] || part[1] > part[3])
        return -1;
    ctx->toolbox.workWidth = enh.width;
    ctx->toolbox.workHeight = enh.height;
    enhanceRect(ctx, ctx->settings.image, enh, part[0], part[1], part[2], part[3]);
    return 0;
}

int32_t region_redecodeEnhanced(DecoderContext *ctx, const int32_t R0[2], const int32_t R1[2],
                                const int32_t S0[2], const int32_t S1[2],
                                const UnitVector &across) {
    LinearState &lin = ctx->linear;
    ToolboxState &tb = ctx->toolbox;
    DecoderSettings &st = ctx->settings;
    DecodeResult &res = ctx->result;
    RegionState &rs = lin.region;
    // Clockwise on the image from the near side's first end.
    const int64_t turn =
        int64_t{across.x} * (int64_t{R1[1]} - R0[1]) - int64_t{across.y} * (int64_t{R1[0]} - R0[0]);
    const int32_t *cw[4] = {R0, S0, S1, R1};
    const int32_t *ccw[4] = {R1, S1, S0, R0};
    const int32_t *const *quad = turn >= 0 ? cw : ccw;
    for (int k = 0; k < 4; ++k) {
        res.corners[k][0] = quad[k][0];
        res.corners[k][1] = quad[k][1];
    }
    int32_t flat[8];
    for (int k = 0; k < 4; ++k) {
        flat[2 * k] = quad[k][0];
        flat[2 * k + 1] = quad[k][1];
    }
    int32_t lo[2], hi[2];
    uiiyeb00(ctx, lo, hi, nullptr, flat);
    const ImageDesc &im = st.image;
    const int64_t x0 = lo[0] - 20 > 0 ? lo[0] - 20 : 0, y0 = lo[1] - 20 > 0 ? lo[1] - 20 : 0;
    const int64_t x1 = int64_t{hi[0]} + 20 < im.width ? int64_t{hi[0]} + 20 : im.width;
    const int64_t y1 = int64_t{hi[1]} + 20 < im.height ? int64_t{hi[1]} + 20 : im.height;
    int64_t w = x1 - x0, h = y1 - y0;
    w += w & 1;
    h += h & 1;
    if (w <= 0 || h <= 0 || 2 * w * h > kRegionPixels) {
        ++rs.regionCount;
        return -1;
    }
    const int32_t W = lin.moduleEstimate;
    const int32_t bx = static_cast<int32_t>(x0), by = static_cast<int32_t>(y0);
    const int32_t bw = static_cast<int32_t>(w), bh = static_cast<int32_t>(h);
    Enhancement enh;
    enhancementForm(W, w, h, &enh);
    // Work pixels per image pixel, as a fraction up / down.
    const int32_t up = enh.form == kEnhanceDouble ? 2 : 1;
    const int32_t down = enh.form == kEnhanceHalf ? 2 : 1;
    // The image the work image is made from (the work buffer's description
    // replaces it below).
    const ImageDesc source = st.image;
    bool inParts = !g_enhanceWhole && planEnhancement(ctx, bx, by, bw, bh, &enh);
    // The work image's pixel 0 shows the image pixel two past the sharpening
    // window's corner.
    const int32_t ox = (bx - 2 > 0 ? bx - 2 : 0) + 2, oy = (by - 2 > 0 ? by - 2 : 0) + 2;
    auto toWork = [&](const int32_t p[2], int32_t out[2]) {
        out[0] = (p[0] - ox) * up / down;
        out[1] = (p[1] - oy) * up / down;
    };
    int32_t r0[2], r1[2], s0[2];
    toWork(R0, r0);
    toWork(R1, r1);
    toWork(S0, s0);
    // The module in work pixels.
    const int32_t Wm = W * up / down;
    const int32_t s = stepOf(ctx);
    const int32_t dx = r1[0] - r0[0], dy = r1[1] - r0[1];
    int32_t n = std::abs(dx) > std::abs(dy) ? std::abs(dx) : std::abs(dy);
    n = n > 20 ? 20 : (n < 1 ? 1 : n);
    const int64_t e = int64_t{s} * (Wm / 5 + 6);
    EnhancedLines lines{};
    lines.stepX = int64_t{dx} * 1024 / n, lines.stepY = int64_t{dy} * 1024 / n;
    lines.nearX = int64_t{r0[0]} * 1024 - e * across.x;
    lines.nearY = int64_t{r0[1]} * 1024 - e * across.y;
    lines.farX = int64_t{s0[0]} * 1024 + e * across.x;
    lines.farY = int64_t{s0[1]} * 1024 + e * across.y;
    lines.count = n;
    // Made along the lines only where they cover at most a third of it
    // (a pixel made in parts costs about three made with the whole).
    const int64_t third = int64_t{enh.width} * enh.height / 3;
    if (inParts && enhanceAlongLines(ctx, source, enh, lines, false, third) > third)
        inParts = false;
    if (inParts) {
        tb.workWidth = enh.width;
        tb.workHeight = enh.height;
        enhanceAlongLines(ctx, source, enh, lines, true);
    } else {
        const int32_t got = enhanceWhole(ctx, enh, bx, by, bw, bh);
        if (got == KXD_STOP) {
            ++rs.regionCount;
            return KXD_STOP;
        }
        if (got != 0) {
            ++rs.regionCount;
            return -1;
        }
    }
    for (int k = 0; k < 4; ++k) {
        int32_t p[2];
        toWork(res.corners[k], p);
        res.corners[k][0] = p[0];
        res.corners[k][1] = p[1];
    }

    const NestedWorkImage from = tbxEnterWorkImage(ctx);
    const uint32_t keepFlags = tb.workImageFlags;
    tb.workImageFlags |= kWorkWindow;
    const RegionOfInterest window = st.searchWindow;
    st.searchWindow = {0, 0, tb.workWidth, tb.workHeight};
    const int32_t keepW = W, keepBar = lin.barModuleEstimate, keepSpace = lin.spaceModuleEstimate;
    const int32_t keepFar = lin.farModuleEstimate;
    // The module in work pixels.
    lin.moduleEstimate = Wm;
    lin.barModuleEstimate = keepBar * up / down;
    lin.spaceModuleEstimate = keepSpace * up / down;
    lin.profile.first = Wm / 5 + 6;
    cd1iiv00(ctx);
    rs.databarFirst = rs.databarLast = -2;
    lin.symbolExtentStart = lin.symbolExtentEnd = -1;
    const int32_t width = distance(r0, s0);
    ProbeEdgeSlot *sl = tb.slots;
    int32_t reads = 0, result = -1, prev[4] = {INT32_MIN, 0, 0, 0};
    int32_t readStart = 0, readSlot = 0, firstReadLine = 0;
    bool accepted = false, stopped = false;
    for (int32_t i = 1; i <= n && !accepted && !stopped; ++i) {
        int32_t a[2] = {static_cast<int32_t>((lines.nearX + i * lines.stepX + 512) >> 10),
                        static_cast<int32_t>((lines.nearY + i * lines.stepY + 512) >> 10)};
        int32_t b[2] = {static_cast<int32_t>((lines.farX + i * lines.stepX + 512) >> 10),
                        static_cast<int32_t>((lines.farY + i * lines.stepY + 512) >> 10)};
        if (a[0] == prev[0] && a[1] == prev[1] && b[0] == prev[2] && b[1] == prev[3])
            continue;
        prev[0] = a[0], prev[1] = a[1], prev[2] = b[0], prev[3] = b[1];
        lin.vote.line = i;
        sml1es00(a, b, tb.workWidth, tb.workHeight);
        lin.locatorId = 18;
        lin.charWidthEstimate = 1;
        if (sml1dc00(ctx, a[0], a[1], b[0], b[1], 2, 1, 0, 1) < 20)
            continue;
        if (sl[1].count > 20 && lin.dimProfile == 0 && sl[0].levelMax > 160 &&
            sl[0].levelMin < 50 && uil1vp00(ctx) == 1 &&
            sml1dc00(ctx, a[0], a[1], b[0], b[1], 2, 3, 0, 1) < 0)
            continue;
        bool voted = false;
        for (int32_t t = 0; t < 3 && !accepted && !stopped; ++t) {
            if (t > 0 && sml1dc00(ctx, a[0], a[1], b[0], b[1], 1, 4, 0, 0) < 20)
                break;
            lin.lineCharCount[0] = lin.lineCharCount[1] = 0;
            const int64_t step = lin.samplingStep;
            lin.symbolExtentStart = static_cast<int32_t>(int64_t{sl[0].edges[0]} * step / 10);
            lin.symbolExtentEnd = static_cast<int32_t>(
                int64_t{sl[0].edges[sl[0].count > 0 ? sl[0].count : 0]} * step / 10);
            int32_t line = -1;
            bool pdf = false;
            for (int32_t slot = 0; slot < 2; ++slot) {
                if (sl[slot].count <= 32)
                    continue;
                int32_t side = 0, sr = 0, ends[2] = {0, 0};
                const int32_t found = cd1gsd00(ctx, &side, &sr, ends, slot);
                if (found == -42) {
                    const ImageDesc &now = st.image;
                    if (now.greyBuffer != nullptr && now.greyBuffer == now.pixels) {
                        res.status = StatusFoundStartStopPDF;
                        stopped = true;
                        result = KXD_STOP;
                        break;
                    }
                    line = -42;
                    pdf = true;
                    break;
                }
                const int32_t id = lin.locatorId;
                if (found != -40 || id == LinInterleaved2of5 || id == LinStraight2of5 ||
                    id == LinIata2of5) {
                    line = -1;
                    continue;
                }
                const int32_t d = cd1dcd01(ctx, side, sr, ends, slot);
                if (d == KXD_STOP) {
                    stopped = true;
                    result = KXD_STOP;
                    break;
                }
                if (d == 0) {
                    line = 0;
                    readStart = side == 1 ? 3 - sr : sr;
                    readSlot = slot;
                    break;
                }
                if (d != kLinearNothing) {
                    // A line votes once: its later tries take the same
                    // pixels again, brighter.
                    if (!voted)
                        cd1clv00(ctx, side == 1 ? 2 : slot, sr);
                    voted = true;
                    line = d;
                    break;
                }
                line = -1;
            }
            if (stopped)
                break;
            if (line == 0) {
                ++reads;
                cd1egr01(ctx, &reads);
                if (reads == 1)
                    firstReadLine = i;
                // A weak code's two reads must lie as far apart as on the
                // region's own scan lines: three of its eleven steps.
                const bool close = reads >= 2 && region_isWeakCode(ctx, lin.locatorId) &&
                                   (i - firstReadLine) * 11 < 3 * n;
                if ((res.symbology & kOmniOrExpanded) != 0 || (reads >= 2 && !close))
                    accepted = true;
                break;
            }
            if (i - 1 > 7) {
                if (pdf)
                    break;
                if (cd1vtd00(ctx, i, width, n, 1, 1) == 1) {
                    accepted = true;
                    readStart = 1;
                    break;
                }
            }
        }
    }
    if (!stopped && uiiytp00(ctx)) {
        stopped = true;
        result = KXD_STOP;
    }
    // What follows a read (its quadrilateral, the post-decode step) may
    // read the work image anywhere: it is made whole.
    if (!stopped && accepted && inParts)
        enhanceRect(ctx, source, enh, 0, 0, enh.width - 1, enh.height - 1);
    if (!stopped) {
        // The quadrilateral of the symbol read, when the read line's
        // extent is known; else the region's, turned for a reversed read.
        if (accepted &&
            buildRegionQuad(ctx, r0, r1, across, readSlot, static_cast<int32_t>(e)) != 0) {
            result = cd1pdp00(ctx, 2);
        } else if (accepted) {
            if (readStart == 2) {
                SymbolQuad q{};
                for (int k = 0; k < 4; ++k)
                    q.corner[k] = FixPoint{res.corners[k][0], res.corners[k][1]};
                uil1sc00(&q);
                for (int k = 0; k < 4; ++k) {
                    res.corners[k][0] = q.corner[k].x;
                    res.corners[k][1] = q.corner[k].y;
                }
            }
            result = cd1pdp00(ctx, 2);
        } else {
            res.symbology = 0;
            res.symbologyEx = 0;
            result = -1;
        }
    }
    tb.workImageFlags = keepFlags;
    tbxLeaveWorkImage(ctx, from);
    ++rs.regionCount;
    st.searchWindow = window;
    lin.moduleEstimate = keepW;
    lin.barModuleEstimate = keepBar;
    lin.spaceModuleEstimate = keepSpace;
    lin.farModuleEstimate = keepFar;
    for (int k = 0; k < 4; ++k) {
        res.corners[k][0] = res.corners[k][0] * down / up + ox;
        res.corners[k][1] = res.corners[k][1] * down / up + oy;
    }
    return result;
}

namespace {

// A bar line of a few modules more than a stacked row (a row and its
// separator, say) sets the direction across the bars; where that direction
// and the finder's (over many bars) differ by more than two degrees and
// the read fails, the region is read again square to the finder's
// direction, for DataBar Stacked (its rows are 5 and 7 modules tall) and
// the single-row forms of the same symbol only (their checks keep another
// symbol's bars from reading as them; a single row keeps its own form).
struct StackedRetry {
    bool wanted = false;
    UnitVector across{0, 0};
    int32_t a = 0, b = 0;
};

// Pharmacode carries no check character and reads almost any run of bars:
// it is read on a region last, after the other readers failed there, so
// that a symbol with checks on the same bars (a DataBar's left end, the
// rows of a stacked symbol) is read as itself. Kept here are the bar line,
// the measured direction across the bars and the widths it starts from.
struct PharmacodeLast {
    bool wanted = false;
    int32_t p0[2] = {0, 0}, p1[2] = {0, 0};
    UnitVector across{0, 0};
    int32_t module = 0, bar = 0, space = 0, polarity = 0;
};

void pharmacodeLastKeep(PharmacodeLast &keep, const LinearState &lin, const int32_t P0[2],
                        const int32_t P1[2], const UnitVector &across) {
    keep.wanted = true;
    keep.p0[0] = P0[0], keep.p0[1] = P0[1];
    keep.p1[0] = P1[0], keep.p1[1] = P1[1];
    keep.across = across;
    keep.module = lin.moduleEstimate;
    keep.bar = lin.barModuleEstimate;
    keep.space = lin.spaceModuleEstimate;
    keep.polarity = lin.polarity;
}

// -1 when Pharmacode was not wanted on the region or did not read there.
// regionSpan is the width across the bars of the region the other readers
// were given (0: none laid): bars running on past twice the Pharmacode's
// own width (its quiet zones included) make it a piece of a wider symbol
// (the left end of a DataBar), which is not delivered.
int32_t pharmacodeLastRead(DecoderContext *ctx, PharmacodeLast &keep, int32_t regionSpan) {
    if (!keep.wanted)
        return -1;
    keep.wanted = false;
    LinearState &lin = ctx->linear;
    // A failed try leaves the widths as the other readers left them.
    const int32_t after[4] = {lin.moduleEstimate, lin.barModuleEstimate, lin.spaceModuleEstimate,
                              lin.polarity};
    auto restore = [&] {
        lin.moduleEstimate = after[0];
        lin.barModuleEstimate = after[1];
        lin.spaceModuleEstimate = after[2];
        lin.polarity = after[3];
    };
    lin.moduleEstimate = keep.module;
    lin.barModuleEstimate = keep.bar;
    lin.spaceModuleEstimate = keep.space;
    lin.polarity = keep.polarity;
    // A reading of the same bar line with the same estimates failed before
    // in this pass: it would fail again the same way.
    PostalState &ps = ctx->postal;
    const RegionAttemptKey key = regionMemory_key(ctx, kRegionMemoryPharmacode, keep.p0, keep.p1,
                                                  keep.across, UnitVector{0, 0}, 0);
    int32_t left[kRegionMemoryAfterWords] = {0, 0};
    if (regionMemory_failed(ctx, key, left)) {
        ps.edgeLevel = left[0];
        restore();
        return -1;
    }
    const int32_t r = pamcsc00(ctx, keep.p0, keep.p1, &keep.across);
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r != 0) {
        left[0] = ps.edgeLevel;
        regionMemory_recordFailure(ctx, key, left);
        restore();
        return -1;
    }
    const int32_t width = distance(ctx->result.corners[0], ctx->result.corners[1]);
    if (regionSpan > 0 && int64_t{regionSpan} > 2 * int64_t{width}) {
        uiiyrf00(ctx);
        restore();
        return -1;
    }
    return uiiydr00(ctx);
}

int32_t readStackedSquareToFinder(DecoderContext *ctx, const StackedRetry &retry,
                                  const int32_t barStart[2], const int32_t barEnd[2],
                                  int32_t attempt, int32_t pass) {
    UnitVector along{0, 0};
    const int32_t length = fxmtgt00(&along, barStart[0], barStart[1], barEnd[0], barEnd[1]);
    if (length == 0)
        return -1;
    const UnitVector &across = retry.across;
    const UnitVector n{-across.y, across.x};
    const int64_t dot = int64_t{along.x} * n.x + int64_t{along.y} * n.y;
    const UnitVector bar = dot < 0 ? UnitVector{-n.x, -n.y} : n;
    const int32_t mid[2] = {(barStart[0] + barEnd[0]) / 2, (barStart[1] + barEnd[1]) / 2};
    int32_t P0[2], P1[2], R0[2], R1[2], S0[2], S1[2];
    offsetPoint(P0, mid, -(length / 2), bar);
    offsetPoint(P1, mid, length - length / 2, bar);
    const UnitVector away{-across.x, -across.y};
    offsetPoint(S0, P0, retry.a, across);
    offsetPoint(S1, P1, retry.a, across);
    offsetPoint(R0, P0, retry.b, away);
    offsetPoint(R1, P1, retry.b, away);
    ActiveSettings &act = ctx->active;
    const uint32_t keepMask = act.activeSymbologyMask, keepMaskEx = act.activeSymbologyMaskEx;
    act.activeSymbologyMask = keepMask & kStackedReadMask;
    act.activeSymbologyMaskEx = 0;
    ctx->linear.region.stackedRowsOnly = 1;
    const int32_t r = decodeRegionScanLines(ctx, R0, R1, S0, S1, bar, across, attempt, pass);
    ctx->linear.region.stackedRowsOnly = 0;
    act.activeSymbologyMask = keepMask;
    act.activeSymbologyMaskEx = keepMaskEx;
    return r;
}

// The finder's direction across short bars (two points on the bars, which
// may lie on different rows of a stacked symbol) replaced by the one the
// grey gradients over the region share, when the two lie within 20 degrees
// (beyond that the bars' ends, not their edges, set the gradients).
void refineAcrossShortBars(DecoderContext *ctx, const int32_t P0[2], const int32_t P1[2], int32_t a,
                           int32_t b, UnitVector *across) {
    const int32_t mid[2] = {(P0[0] + P1[0]) / 2, (P0[1] + P1[1]) / 2};
    int32_t centre[2];
    offsetPoint(centre, mid, (int64_t{a} - b) / 2, *across);
    UnitVector u = *across;
    if (!region_barsDirection(ctx, centre, (a + b) / 2, &u))
        return;
    if (int64_t{u.x} * across->x + int64_t{u.y} * across->y >= kCosTwentyDegreesQ20)
        *across = u;
}

// A bar line that the search traced along a stacked symbol's rows (its
// bars are too short to trace) finds no lines across it: turned about its
// middle to lie along the bars by the grey gradients round it, when those
// lie more than 10 degrees from it.
bool turnAlongShortBars(DecoderContext *ctx, int32_t P0[2], int32_t P1[2], UnitVector *bar,
                        UnitVector *across) {
    UnitVector along{0, 0};
    const int32_t length = fxmtgt00(&along, P0[0], P0[1], P1[0], P1[1]);
    if (length == 0)
        return false;
    const int32_t mid[2] = {(P0[0] + P1[0]) / 2, (P0[1] + P1[1]) / 2};
    UnitVector u = *across;
    if (!region_barsDirection(ctx, mid, length, &u))
        return false;
    if (int64_t{u.x} * across->x + int64_t{u.y} * across->y >= kCosTenDegreesQ20)
        return false;
    *across = u;
    *bar = UnitVector{-u.y, u.x};
    offsetPoint(P0, mid, -(length / 2), *bar);
    offsetPoint(P1, mid, length - length / 2, *bar);
    return true;
}

// The active symbologies narrowed to the stacked DataBar forms (and the
// single-row forms of the same symbol) until the end of the scope.
struct StackedOnly {
    explicit StackedOnly(DecoderContext *c)
        : ctx(c), mask(c->active.activeSymbologyMask), maskEx(c->active.activeSymbologyMaskEx) {}
    StackedOnly(const StackedOnly &) = delete;
    StackedOnly &operator=(const StackedOnly &) = delete;
    void restrict(uint32_t keep = kStackedReadMask) {
        ctx->active.activeSymbologyMask = mask & keep;
        ctx->active.activeSymbologyMaskEx = 0;
    }
    ~StackedOnly() {
        ctx->active.activeSymbologyMask = mask;
        ctx->active.activeSymbologyMaskEx = maskEx;
    }
    DecoderContext *ctx;
    uint32_t mask, maskEx;
};

// The special line finding over three segments across the bars: the
// records of the one that chose a region line, or false.
struct LineFinder {
    int32_t e0[2] = {0, 0}, e1[2] = {0, 0};
    int32_t span = 0;
    int32_t chosen = -1;
    SpecialLineSet lines;
};

bool findLines(DecoderContext *ctx, LineFinder &f, const int32_t M[2], const int32_t Q1[2],
               const int32_t Q3[2], const UnitVector &across, int32_t D, int32_t low, int32_t high,
               int32_t form = 1) {
    int32_t segments[3][4];
    const int32_t *from[3] = {M, Q1, Q3};
    for (int32_t k = 0; k < 3; ++k) {
        int32_t to[2];
        offsetPoint(to, from[k], D, across);
        segments[k][0] = from[k][0];
        segments[k][1] = from[k][1];
        segments[k][2] = to[0];
        segments[k][3] = to[1];
    }
    const int32_t got =
        uil1gt02(ctx, f.e0, f.e1, &f.span, segments, 3, low, high, &f.chosen, &f.lines, form);
    return got != 3;
}

} // namespace

int32_t measureBarExtent(DecoderContext *ctx, int32_t x, int32_t y, int32_t dx, int32_t dy,
                         int32_t runLimit, int32_t threshold) {
    const ImageView img = tbxCurrentImage(ctx);
    if (!imageContains(img, x, y))
        return -1;
    LinearState &lin = ctx->linear;
    const int32_t h = (lin.moduleEstimate < 20 ? 1 : 2) * stepOf(ctx);
    const bool invert = lin.polarity == -1;
    int64_t px = int64_t{x} * 1024, py = int64_t{y} * 1024;
    int32_t prev = imagePixel(img, x, y);
    if (invert)
        prev = 255 - prev;
    bool wantLight = true, seenLight = false;
    int32_t result = 1, run = 0, walked = 0, edges = 0, largest = 0;
    for (;;) {
        px += int64_t{h} * dx;
        py += int64_t{h} * dy;
        const int64_t rx = (px + 512) >> 10, ry = (py + 512) >> 10;
        if (rx < 2 || ry < 2 || rx > img.width - 3 || ry > img.height - 3)
            return result;
        int32_t v =
            fxmtbl01(img.pixels, img.lineDelta, static_cast<int32_t>(px), static_cast<int32_t>(py));
        if (invert)
            v = 255 - v;
        walked += h;
        const int32_t jump = v - prev;
        bool edge = false;
        if (wantLight && jump > threshold) {
            edge = true;
            seenLight = true;
            result = walked;
            wantLight = false;
            run = 1;
        } else if (!wantLight && -jump > threshold) {
            edge = true;
            wantLight = true;
            run = 1;
        } else {
            ++run;
            if (int64_t{h} * run > runLimit) {
                if (wantLight && !seenLight)
                    return 0;
                return result;
            }
        }
        if (edge) {
            const int32_t size = jump < 0 ? -jump : jump;
            largest = size > largest ? size : largest;
            if (++edges % 8 == 0) {
                const int32_t t = largest / 3;
                largest = 0;
                if (t > 4 && t < threshold) {
                    threshold = t;
                    if (t < lin.minProfileContrast)
                        lin.minProfileContrast = t;
                }
            }
        }
        prev = v;
    }
}

int32_t region_sideExtent(DecoderContext *ctx, const int32_t P0[2], const int32_t P1[2],
                          const UnitVector &dir, int32_t runLimit, int32_t threshold) {
    const int32_t M[2] = {(P0[0] + P1[0]) / 2, (P0[1] + P1[1]) / 2};
    const int32_t Q1[2] = {(M[0] + P0[0]) / 2, (M[1] + P0[1]) / 2};
    const int32_t Q3[2] = {(M[0] + P1[0]) / 2, (M[1] + P1[1]) / 2};
    auto walk = [&](const int32_t p[2]) {
        return measureBarExtent(ctx, p[0], p[1], dir.x, dir.y, runLimit, threshold);
    };
    const int32_t hM = walk(M), hQ1 = walk(Q1);
    if (agree90(hQ1, hM))
        return hM > hQ1 ? hM : hQ1;
    const int32_t hQ3 = walk(Q3);
    if (agree90(hQ3, hM))
        return hM > hQ3 ? hM : hQ3;
    if (hQ1 >= 0 && hQ3 >= 0) {
        const int64_t big = hQ1 > hQ3 ? hQ1 : hQ3, small = hQ1 > hQ3 ? hQ3 : hQ1;
        if (big * 100 < small * 110)
            return static_cast<int32_t>(big);
    }
    return hM > hQ1 ? hM : hQ1;
}

int32_t lctbdf00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t acrossX, int32_t acrossY, int32_t barX, int32_t barY, int32_t threshold) {
    if (ctx == nullptr)
        return -1;
    const LinearState &lin = ctx->linear;
    const int32_t P0[2] = {x0, y0}, P1[2] = {x1, y1};
    const UnitVector across{acrossX, acrossY}, back{-acrossX, -acrossY}, bar{barX, barY};
    const int32_t runLimit = lin.moduleEstimate * stepOf(ctx) * 11 / 10;
    const int32_t a = region_sideExtent(ctx, P0, P1, across, runLimit, threshold);
    if (uiiytp00(ctx))
        return KXD_STOP;
    const int32_t b = region_sideExtent(ctx, P0, P1, back, runLimit, threshold);
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (int64_t{lin.moduleEstimate} * stepOf(ctx) * 25 > (int64_t{a} + b) * 10)
        return -1;
    int32_t S0[2], S1[2], R0[2], R1[2];
    offsetPoint(S0, P0, a, across);
    offsetPoint(S1, P1, a, across);
    offsetPoint(R0, P0, b, back);
    offsetPoint(R1, P1, b, back);
    const int32_t r = decodeRegionScanLines(ctx, R0, R1, S0, S1, bar, across, 0, 0);
    return r == -50 ? -1 : r;
}

int32_t lctbgt00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1,
                 int32_t lengthSquared, int32_t pass) {
    if (ctx == nullptr)
        return -14;
    LinearState &lin = ctx->linear;
    // A bar line shorter than the first sweep takes, sent on only because
    // its start lay across the short rows of a stacked symbol: read for
    // DataBar Stacked alone (the region a shorter line frames may be a piece
    // of another symbol, already read whole, and two halves of a single-row
    // DataBar read there would pass for a stacked symbol's rows only).
    StackedOnly shortStart(ctx);
    const bool restricted =
        pass == 0 && lengthSquared < kFirstSweepBarLine2 && linear_startAcrossShortRows(ctx) != 0;
    if (restricted)
        shortStart.restrict(kStackedBit | SYM_GROUP_COMPOSITE);
    const ActiveSettings &act = ctx->active;
    const uint32_t mask = act.activeSymbologyMask, maskEx = act.activeSymbologyMaskEx;
    const int32_t f = (maskEx & kPharmacodeEx) ? 10 : 30;
    UnitVector entryBar{0, 0};
    if (fxmtgt00(&entryBar, x0, y0, x1, y1) == 0)
        return -14;
    lin.farModuleEstimate = 0;
    cd1ajr00(ctx, lin.moduleEstimate);
    const int32_t entryP0[2] = {x0, y0}, entryP1[2] = {x1, y1};
    const int32_t entryW = lin.moduleEstimate;
    bool saw50 = false;

    if (((mask & kMicroPdfBits) || (maskEx & kTlc39Ex)) &&
        int64_t{lin.moduleEstimate} * stepOf(ctx) < 300) {
        const int32_t keep[5] = {lin.barModuleEstimate, lin.spaceModuleEstimate, lin.moduleEstimate,
                                 lin.locatorId, lin.samplingStep};
        const UnitVector across{entryBar.y, -entryBar.x};
        const int32_t M[2] = {(x0 + x1) / 2, (y0 + y1) / 2};
        const int32_t distance = lin.moduleEstimate * stepOf(ctx) * 20 / 10;
        // The same bar line with the same estimates was probed in vain
        // before in this pass (a long bar offered from every scan line
        // across it): the probe would fail again the same way.
        StackedState &st = ctx->stacked;
        const RegionAttemptKey key = regionMemory_key(ctx, kRegionMemoryMicroPdf, entryP0, entryP1,
                                                      entryBar, across, distance);
        int32_t levels[kRegionMemoryAfterWords] = {0, 0};
        if (regionMemory_failed(ctx, key, levels)) {
            st.refBarLevel = levels[0];
            st.refSpaceLevel = levels[1];
        } else {
            const int32_t decodes = st.microDecodeRuns;
            const int32_t r = mcodee00(ctx, entryP0, entryP1, &entryBar, &across, M, distance);
            if (r == KXD_STOP)
                return KXD_STOP;
            if (r == 0)
                return uiiydr00(ctx);
            lin.barModuleEstimate = keep[0];
            lin.spaceModuleEstimate = keep[1];
            lin.moduleEstimate = keep[2];
            lin.locatorId = keep[3];
            lin.samplingStep = keep[4];
            if (st.microDecodeRuns == decodes) {
                levels[0] = st.refBarLevel;
                levels[1] = st.refSpaceLevel;
                regionMemory_recordFailure(ctx, key, levels);
            }
        }
    }

    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        int32_t P0[2] = {entryP0[0], entryP0[1]}, P1[2] = {entryP1[0], entryP1[1]};
        UnitVector bar = entryBar;
        UnitVector across{bar.y, -bar.x};
        int32_t M[2] = {(P0[0] + P1[0]) / 2, (P0[1] + P1[1]) / 2};
        int32_t Q1[2] = {(M[0] + P0[0]) / 2, (M[1] + P0[1]) / 2};
        int32_t Q3[2] = {(M[0] + P1[0]) / 2, (M[1] + P1[1]) / 2};
        const int32_t s = stepOf(ctx);
        int32_t W = lin.moduleEstimate;
        int64_t D = int64_t{W} * s * f / 10;
        if (D < 64)
            D = 64;
        LineFinder finder;
        const int32_t finderW = attempt == 0 ? W : 3 * W / 2;
        bool found =
            findLines(ctx, finder, M, Q1, Q3, across, static_cast<int32_t>(D), finderW, 10 * W);
        // A turned bar line is read for the stacked DataBar forms only: the
        // other symbols' bars are long enough to trace, and a region laid
        // along a turned line of another length would misplace their corners.
        StackedOnly stackedOnly(ctx);
        const bool turned = !found && attempt == 0 && (mask & kStackedBit) &&
                            turnAlongShortBars(ctx, P0, P1, &bar, &across);
        if (turned) {
            stackedOnly.restrict();
            M[0] = (P0[0] + P1[0]) / 2, M[1] = (P0[1] + P1[1]) / 2;
            Q1[0] = (M[0] + P0[0]) / 2, Q1[1] = (M[1] + P0[1]) / 2;
            Q3[0] = (M[0] + P1[0]) / 2, Q3[1] = (M[1] + P1[1]) / 2;
            // The entry line's middle may lie on a row's edge or on the
            // separator (rows are 5 and 7 modules tall): the lines across
            // the bars are looked for at the middle and quarters, then again
            // two and four modules to either side along the bars.
            int32_t shift = static_cast<int32_t>(int64_t{W} * s / 5);
            if (shift < 2)
                shift = 2;
            auto lookAcross = [&](int32_t form) {
                for (int32_t k = -1; !found && k < 4; ++k) {
                    const int32_t by = k < 0 ? 0 : (k / 2 + 1) * shift * (k % 2 ? -1 : 1);
                    int32_t m[2], q1[2], q3[2];
                    offsetPoint(m, M, by, bar);
                    offsetPoint(q1, Q1, by, bar);
                    offsetPoint(q3, Q3, by, bar);
                    found = findLines(ctx, finder, m, q1, q3, across, static_cast<int32_t>(D),
                                      finderW, 10 * W, form);
                }
            };
            // Rows of modules under 2.5 px are under 12.5 px tall: the
            // finder's parallel profiles 4 px to either side of its line
            // may run out of the row within the eight elements they must
            // agree over. The same places again with profiles half as far
            // apart.
            const bool closeRows = int64_t{W} * s < kCloseRowsModule;
            lookAcross(1);
            if (closeRows)
                lookAcross(kSpecialLinesClose);
            // A line traced along a row (across the bars) may be as long as
            // the symbol: turned, its quarters lie beyond the rows. The
            // same again on the line cut to a stacked symbol's height about
            // its middle.
            const int32_t height = static_cast<int32_t>(int64_t{kStackedBarModules} * W * s / 10);
            if (!found && height > 0 && distance(P0, P1) > height) {
                offsetPoint(P0, M, -(height / 2), bar);
                offsetPoint(P1, M, height - height / 2, bar);
                Q1[0] = (M[0] + P0[0]) / 2, Q1[1] = (M[1] + P0[1]) / 2;
                Q3[0] = (M[0] + P1[0]) / 2, Q3[1] = (M[1] + P1[1]) / 2;
                lookAcross(1);
                if (closeRows)
                    lookAcross(kSpecialLinesClose);
            }
        }
        bool endAttempt = !found;
        // The finder measured the direction across the bars (over many
        // bars, unlike the bar line's own direction).
        bool acrossMeasured = false;
        if (found && finder.lines.count < 17) {
            UnitVector u{0, 0};
            const int32_t d = fxmtgt00(&u, finder.e0[0], finder.e0[1], finder.e1[0], finder.e1[1]);
            // A reference length of 0 (or less) cannot rescale anything.
            if (finder.span <= 0 || d == 0 || int64_t{d} > 2 * int64_t{finder.span}) {
                endAttempt = true;
            } else {
                across = u;
                acrossMeasured = true;
                lin.moduleEstimate = static_cast<int32_t>(
                    (int64_t{lin.moduleEstimate} * (int64_t{d} * 1024 / finder.span) + 512) >> 10);
            }
        }
        const bool postal = !endAttempt && !turned && lin.locatorId == kPostalLocator;
        if (postal) {
            const int32_t r = ctx->postal.koreaBars == 28 ? kraodc00(ctx) : psacsc00(ctx, &across);
            if (r == KXD_STOP)
                return KXD_STOP;
            if (r == 0)
                return uiiydr00(ctx);
        }
        endAttempt = endAttempt || postal;
        PharmacodeLast pharmacode;
        // A Pharmacode of three or four bars gives the finder too few
        // elements: it is read on the bar line as traced, the direction
        // across the bars the line's own. A run of bars of one width that
        // the postal reader did not read may be a Pharmacode's too.
        if ((!endAttempt || postal || (!found && attempt == 0)) && !turned &&
            (maskEx & kPharmacodeEx))
            pharmacodeLastKeep(pharmacode, lin, P0, P1, across);
        int32_t a = 0, b = 0;
        int32_t R0[2] = {0, 0}, R1[2] = {0, 0}, S0[2] = {0, 0}, S1[2] = {0, 0};
        StackedRetry stackedRetry;
        if (!endAttempt) {
            W = lin.moduleEstimate;
            int32_t runLimit = W * s * 11 / 10;
            if (runLimit < 14)
                runLimit = 14;
            const int32_t threshold = uil1gt04(ctx);
            const int32_t ch = finder.chosen;
            if (ch >= 1 && ch < finder.lines.count) {
                // A bar line the finder walked along the bars.
                const SpecialLine &line = finder.lines.records[ch];
                P0[0] = line.start[0], P0[1] = line.start[1];
                P1[0] = line.end[0], P1[1] = line.end[1];
                M[0] = (P0[0] + P1[0]) / 2, M[1] = (P0[1] + P1[1]) / 2;
                Q1[0] = (M[0] + P0[0]) / 2, Q1[1] = (M[1] + P0[1]) / 2;
                Q3[0] = (M[0] + P1[0]) / 2, Q3[1] = (M[1] + P1[1]) / 2;
            }
            a = region_sideExtent(ctx, P0, P1, across, runLimit, threshold);
            if (uiiytp00(ctx))
                return KXD_STOP;
            // Height-modulated symbols along the bar line.
            int32_t farEnd[2];
            offsetPoint(farEnd, M, a, across);
            SpecialLine heights[kSpecialLines];
            uil1gt03(ctx, M, farEnd, W, 10 * W, heights, 1);
            if (!turned && lin.locatorId == kPostalLocator) {
                int32_t e0[2] = {0, 0}, e1[2] = {0, 0};
                const int32_t L = psacgo00(ctx, e0, e1);
                const int32_t d = distance(e0, e1);
                int32_t r = -1;
                if (L >= 1 && int64_t{d} <= 2 * int64_t{L}) {
                    lin.moduleEstimate = static_cast<int32_t>(
                        (int64_t{lin.moduleEstimate} * (int64_t{d} * 1024 / L) + 512) >> 10);
                    r = ctx->postal.koreaBars == 28 ? kraodc00(ctx) : psacsc00(ctx, &across);
                }
                if (r == KXD_STOP)
                    return KXD_STOP;
                if (r == 0)
                    return uiiydr00(ctx);
                endAttempt = true;
            }
        }
        if (!endAttempt && finder.lines.count > 1) {
            // Up to two lines of about the first line's length refine the
            // direction across the bars.
            const int64_t L0 = finder.lines.records[0].height;
            int32_t lines[3] = {0, -1, -1};
            int32_t taken = 0;
            for (int32_t i = finder.lines.count - 1; i >= 1 && taken < 2; --i) {
                const int64_t Li = finder.lines.records[i].height;
                if (Li * 100 > L0 * 64 && L0 * 100 > Li * 90)
                    lines[1 + taken++] = i;
            }
            if (taken > 0) {
                int32_t span = finder.span;
                int32_t e0[2], e1[2];
                if (uil1cm00(ctx, e0, e1, &span, lines, taken == 2 ? 3 : 2, finder.lines.records,
                             finder.lines.count) == 0) {
                    UnitVector u{0, 0};
                    if (fxmtgt00(&u, e0[0], e0[1], e1[0], e1[1]) != 0)
                        across = u;
                }
            }
        }
        if (!endAttempt) {
            const UnitVector back{-across.x, -across.y};
            W = lin.moduleEstimate;
            int32_t runLimit = W * s * 11 / 10;
            if (runLimit < 14)
                runLimit = 14;
            b = region_sideExtent(ctx, P0, P1, back, runLimit, uil1gt04(ctx));
            if (uiiytp00(ctx))
                return KXD_STOP;
            // The extents were walked along the direction the line finder
            // measured; the region is laid square to the bar line, with the
            // share of each extent square to the bars, so that a walk
            // direction a little off does not slide the region along them.
            //
            // A bar line only a few modules long (the rows of stacked
            // symbols, 5 and 7 modules) gives its direction to within
            // several degrees: lines laid square to it would run from one
            // row into the next. There the finder's direction holds: the
            // bar line is turned about its middle to lie square to it.
            UnitVector along{0, 0};
            const int32_t barLength = fxmtgt00(&along, P0[0], P0[1], P1[0], P1[1]);
            if (barLength != 0 && acrossMeasured &&
                int64_t{barLength} * 10 < int64_t{kShortBarModules} * W * s) {
                if (mask & kStackedBit)
                    refineAcrossShortBars(ctx, P0, P1, a, b, &across);
                const UnitVector n{-across.y, across.x};
                const int64_t dot = int64_t{along.x} * n.x + int64_t{along.y} * n.y;
                bar = dot < 0 ? UnitVector{-n.x, -n.y} : n;
                const int32_t mid[2] = {(P0[0] + P1[0]) / 2, (P0[1] + P1[1]) / 2};
                offsetPoint(P0, mid, -(barLength / 2), bar);
                offsetPoint(P1, mid, barLength - barLength / 2, bar);
            } else if (barLength != 0) {
                UnitVector n{along.y, -along.x};
                int64_t cosine = int64_t{across.x} * n.x + int64_t{across.y} * n.y;
                if (cosine < 0) {
                    n = UnitVector{-n.x, -n.y};
                    cosine = -cosine;
                }
                if (acrossMeasured && cosine < kCosTwoDegreesQ20 &&
                    int64_t{barLength} * 10 < int64_t{kStackedBarModules} * W * s) {
                    stackedRetry.wanted = true;
                    stackedRetry.across = across;
                    if (mask & kStackedBit)
                        refineAcrossShortBars(ctx, P0, P1, a, b, &stackedRetry.across);
                    stackedRetry.a = a;
                    stackedRetry.b = b;
                }
                if (cosine > 0) {
                    a = static_cast<int32_t>(int64_t{a} * cosine >> 20);
                    b = static_cast<int32_t>(int64_t{b} * cosine >> 20);
                    across = n;
                    bar = along;
                }
            }
            const UnitVector away{-across.x, -across.y};
            offsetPoint(S0, P0, a, across);
            offsetPoint(S1, P1, a, across);
            offsetPoint(R0, P0, b, away);
            offsetPoint(R1, P1, b, away);
            const int64_t wide = int64_t{a} + b;
            const int64_t first = finder.lines.count > 0 ? finder.lines.records[0].height : 0;
            if (int64_t{W} * s * 25 > wide * 10 || first > wide * wide)
                endAttempt = true;
        }
        if (!endAttempt) {
            const int32_t cx = (R0[0] + R1[0] + S0[0] + S1[0]) / 4;
            const int32_t cy = (R0[1] + R1[1] + S0[1] + S1[1]) / 4;
            if (uiiyet00(ctx, 0, cx, cy)) {
                const int32_t r = pharmacodeLastRead(ctx, pharmacode, distance(R0, S0));
                return r != -1 ? r : saw50 ? -50 : -14;
            }
            if (act.activeSearchOptions & kAspectCheck) {
                const int32_t nearSide = distance(R0, R1), acrossSide = distance(R0, S0);
                if (nearSide >= 1 && nearSide <= 19 && int64_t{acrossSide} > 20 * int64_t{nearSide})
                    endAttempt = true;
            }
        }
        if (!endAttempt) {
            reportStatus(ctx);
            int32_t r = decodeRegionScanLines(ctx, R0, R1, S0, S1, bar, across, attempt, pass);
            if (r == KXD_STOP)
                return KXD_STOP;
            RegionState &rs = lin.region;
            const bool linear = (mask & kLinearSet) || (maskEx & kLinearSetEx);
            const int32_t id = lin.locatorId;
            if (attempt == 0 && !(act.activeGeneralOptions & kNoRedecode)) {
                const ImageDesc &im = ctx->settings.image;
                // Never on a work image: the copy would overwrite it in the
                // work buffer and bring back the caller's image after it.
                if (r != 0 && !tbxOnWorkImage(ctx) && im.pixels != nullptr && linear &&
                    (pass >= 1 || rs.regionCount == 0) && id != LinInterleaved2of5 &&
                    id != LinStraight2of5 && id != LinIata2of5 && id != LinPdf417) {
                    r = region_redecodeEnhanced(ctx, R0, R1, S0, S1, across);
                    if (r == KXD_STOP)
                        return KXD_STOP;
                } else {
                    ++rs.regionCount;
                }
            } else {
                ++rs.regionCount;
            }
            if (r != 0 && r != KXD_STOP && stackedRetry.wanted && (mask & kStackedBit)) {
                r = readStackedSquareToFinder(ctx, stackedRetry, P0, P1, attempt, pass);
                if (r == KXD_STOP)
                    return KXD_STOP;
            }
            // A read from a short start frames the whole of a stacked
            // symbol's row (50 modules); a quad a few modules across was
            // laid over a piece of it, and the symbol is read again whole.
            if (r == 0 && restricted && !framesStackedRow(ctx, lin.moduleEstimate * s))
                r = -14;
            if (r == 0)
                return deliver(ctx, distance(entryP0, entryP1) > distance(P0, P1)
                                        ? distance(entryP0, entryP1)
                                        : distance(P0, P1));
            if (r == -50)
                saw50 = true;
        }
        const int32_t rp = pharmacodeLastRead(ctx, pharmacode, distance(R0, S0));
        if (rp != -1)
            return rp;
        lin.moduleEstimate = entryW;
        if (attempt == 0 && lengthSquared > 625)
            break;
        // Where no segment's profiles agreed, the second attempt would take
        // the same profiles again (only the bar widths it keeps differ).
        if (attempt == 0 && !found && finder.lines.agreed == 0)
            break;
    }
    return saw50 ? -50 : -14;
}

int32_t region_readPostalScanStart(DecoderContext *ctx, int32_t x, int32_t y, int32_t dx,
                                   int32_t dy) {
    if (ctx == nullptr || uiiyet00(ctx, 2, x, y))
        return -1;
    LinearState &lin = ctx->linear;
    ctx->postal.koreaBars = 0;
    if (postal_offerScanStart(ctx, x, y, UnitVector{dx, dy}) < 2 || lin.locatorId != kPostalLocator)
        return -1;
    // The reading direction from the first to the last full bar tracked,
    // as the line finder's.
    int32_t e0[2] = {0, 0}, e1[2] = {0, 0};
    const int32_t L = psacgo00(ctx, e0, e1);
    UnitVector across{0, 0};
    const int32_t d = L >= 1 ? fxmtgt00(&across, e0[0], e0[1], e1[0], e1[1]) : 0;
    if (d == 0 || int64_t{d} > 2 * int64_t{L})
        return -1;
    lin.moduleEstimate =
        static_cast<int32_t>((int64_t{lin.moduleEstimate} * (int64_t{d} * 1024 / L) + 512) >> 10);
    const PostalBarTrack &t = ctx->postal.track;
    const PostalBar seed = t.bars[t.first];
    const int32_t bar = lin.barModuleEstimate > 0 ? lin.barModuleEstimate : 10;
    const int32_t r = postal_readScanStart(ctx, &across);
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r == 0)
        return uiiydr00(ctx);
    // A failed read is not tried again from the other starts of the same
    // bars (both ends of every sweep line across them): the strip of the
    // seed bar, half its length longer at either end (a sweep line
    // crosses turned bars at their ends), reaching as far as the longest
    // symbol either way, joins the regions tried.
    UnitVector along{0, 0};
    const int32_t length = fxmtgt00(&along, seed.a[0], seed.a[1], seed.b[0], seed.b[1]);
    if (length == 0)
        return -1;
    const int64_t reach = int64_t{kLongestPostalBars} * 2 * bar / 10;
    const int32_t margin = length / 2 + 2;
    int32_t a[2], b[2], corners[8];
    offsetPoint(a, seed.a, -margin, along);
    offsetPoint(b, seed.b, margin, along);
    offsetPoint(corners, a, -reach, across);
    offsetPoint(corners + 2, a, reach, across);
    offsetPoint(corners + 4, b, reach, across);
    offsetPoint(corners + 6, b, -reach, across);
    if (ctx->toolbox.workImageFlags != 0)
        for (int32_t k = 0; k < 4; ++k)
            uiiyct00(ctx, corners + 2 * k);
    foundListRecord(ctx, 2, corners, 0, 0);
    return -1;
}
