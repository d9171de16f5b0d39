// DotCode detection on a scan line: three evenly spaced round marks of like
// size, each measured in two dimensions, lead to a binary window around
// them, the lattice search and the lattice fit. The dot measure serves the
// lattice fit as well.
#include <cstring>
#include <initializer_list>

#include "cellgrid/dotcode.h"
#include "cellgrid/locator_api.h"
#include "frame/candidate_map.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "kxd.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#define KX_DOT_WINDOW_LANES 1
#else
#define KX_DOT_WINDOW_LANES 0
#endif

namespace {

constexpr int32_t kStop = KXD_STOP;

// Grey on the dot scale: high inside a dot of the given polarity.
inline int32_t dotValue(const ImageDesc &im, int32_t x, int32_t y, int32_t polarity) {
    const int32_t g = im.pixels[static_cast<intptr_t>(y) * im.lineDelta + x];
    return polarity > 0 ? 255 - g : g;
}

inline bool inside(const ImageDesc &im, int32_t x, int32_t y) {
    return x >= 0 && y >= 0 && x < im.width && y < im.height;
}

// Extent along one axis (dx, dy) through (x, y) until the value falls to the
// threshold, at most `limit` pixels each way; the centre moves to the
// middle of the two stopping points. -1 when the point is too near the
// border or the extent is below 3.
int32_t axisExtent(const ImageDesc &im, int32_t *x, int32_t *y, int32_t dx, int32_t dy,
                   int32_t polarity, int32_t threshold, int32_t limit) {
    const int32_t along = dx != 0 ? *x : *y;
    const int32_t size = dx != 0 ? im.width : im.height;
    if (along < limit || along >= size - limit)
        return -1;
    int32_t hi = 0, lo = 0;
    for (int32_t k = 1; k <= limit; ++k) {
        if (dotValue(im, *x + k * dx, *y + k * dy, polarity) <= threshold) {
            hi = k;
            break;
        }
    }
    for (int32_t k = 1; k <= limit; ++k) {
        if (dotValue(im, *x - k * dx, *y - k * dy, polarity) <= threshold) {
            lo = k;
            break;
        }
    }
    const int32_t extent = hi + lo;
    if (extent < 3)
        return -1;
    const int32_t shift = (hi - lo) / 2;
    *x += shift * dx;
    *y += shift * dy;
    return extent;
}

// Steps along a diagonal both ways up to h steps until the value falls to
// the threshold; the diagonal's size in pixels.
int32_t diagonal(const ImageDesc &im, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 int32_t polarity, int32_t threshold, int32_t h) {
    int32_t a = 0, b = 0;
    for (int32_t k = 1; k <= h; ++k) {
        if (dotValue(im, x + k * dx, y + k * dy, polarity) <= threshold) {
            a = k;
            break;
        }
    }
    for (int32_t k = 1; k <= h; ++k) {
        if (dotValue(im, x - k * dx, y - k * dy, polarity) <= threshold) {
            b = k;
            break;
        }
    }
    const int32_t steps = (a > 0 && b > 0) ? a + b : 2 * (a + b);
    return (14 * steps + 5) / 10;
}

} // namespace

int32_t lctdvd00(DecoderContext *ctx, DotMeasure *m, int32_t polarity, int32_t mode,
                 int32_t limit) {
    const ImageDesc &im = ctx->settings.image;
    int32_t x = m->x, y = m->y;
    if (!inside(im, x, y) || limit < 1)
        return -1;
    const int32_t g = dotValue(im, x, y, polarity);
    if (g <= 4)
        return -1;
    int32_t threshold = 7 * g / 8;
    int32_t ex, ey;
    if (mode == 2) {
        ey = axisExtent(im, &x, &y, 0, 1, polarity, threshold, limit);
        ex = ey < 0 ? -1 : axisExtent(im, &x, &y, 1, 0, polarity, threshold, limit);
    } else {
        ex = axisExtent(im, &x, &y, 1, 0, polarity, threshold, limit);
        ey = ex < 0 ? -1 : axisExtent(im, &x, &y, 0, 1, polarity, threshold, limit);
    }
    if (ex < 0 || ey < 0)
        return -1;
    int32_t contrast = 0;
    if (mode == 0) {
        // Background on both sides of both axes; contrast against the
        // darkest of them on the dot scale.
        const int32_t ox = (ex + 1) / 2 + 1, oy = (ey + 1) / 2 + 1;
        const int32_t pts[4][2] = {{x - ox, y}, {x + ox, y}, {x, y - oy}, {x, y + oy}};
        const int32_t outside = polarity > 0 ? 0 : 255;
        int32_t q = 255;
        for (const auto &p : pts) {
            const int32_t v = inside(im, p[0], p[1]) ? dotValue(im, p[0], p[1], polarity) : outside;
            if (v < q)
                q = v;
        }
        const int32_t p = dotValue(im, x, y, polarity);
        contrast = p - q;
        if (contrast < 25)
            return -1;
        threshold = ctx->dotcode.dotSecondAttempt ? 3 * p / 4 : (5 * p + 3 * q) / 8;
        ex = axisExtent(im, &x, &y, 1, 0, polarity, threshold, limit);
        ey = ex < 0 ? -1 : axisExtent(im, &x, &y, 0, 1, polarity, threshold, limit);
        if (ex < 0 || ey < 0)
            return -1;
    }
    const int32_t h = (3 * ex + 2) / 4;
    int32_t d1 = 0, d2 = 0;
    if (x >= h && y >= h && x < im.width - h && y < im.height - h) {
        d1 = diagonal(im, x, y, 1, 1, polarity, threshold, h);
        d2 = diagonal(im, x, y, 1, -1, polarity, threshold, h);
    }
    m->width = ex;
    m->height = ey;
    m->diag1 = d1;
    m->diag2 = d2;
    m->size = (ex + ey + d1 + d2 + 2) / 4;
    m->threshold = threshold;
    m->contrast = contrast;
    m->x = x;
    m->y = y;
    int32_t lo = ex, hi = ex;
    for (int32_t v : {ey, d1, d2}) {
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    const int32_t base = m->size > 4 ? lo : m->size;
    if (!(hi < 2 * lo && 5 * (hi - lo) < 3 * base && lo > 2))
        return -2;
    return 0;
}

void dotcode_binariseWindow(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t w, int32_t h,
                            int32_t polarity) {
    const ImageDesc &im = ctx->settings.image;
    int32_t hist[256] = {};
    const int32_t pw = w < 32 ? w : 32, ph = h < 32 ? h : 32;
    const int32_t px = x0 + (w - pw) / 2, py = y0 + (h - ph) / 2;
    for (int32_t y = py; y < py + ph; ++y)
        for (int32_t x = px; x < px + pw; ++x)
            hist[im.pixels[static_cast<intptr_t>(y) * im.lineDelta + x]]++;
    const int32_t eighth = pw * ph / 8;
    int64_t sum = 0;
    int32_t count = 0, dark = 0, bright = 255;
    for (int32_t i = 0; i < 256; ++i) {
        sum += static_cast<int64_t>(hist[i]) * i;
        count += hist[i];
        if (count > eighth) {
            dark = static_cast<int32_t>(sum / count);
            break;
        }
    }
    sum = 0;
    count = 0;
    for (int32_t i = 255; i >= 0; --i) {
        sum += static_cast<int64_t>(hist[i]) * i;
        count += hist[i];
        if (count > eighth) {
            bright = static_cast<int32_t>(sum / count);
            break;
        }
    }
    const int32_t t = polarity < 0 ? (dark + 3 * bright) / 4 : (bright + 3 * dark) / 4;
    uint8_t *out = ctx->dotcode.window;
    const uint8_t above = polarity < 0 ? 255 : 0;
#if KX_DOT_WINDOW_LANES
    // Sixteen pixels at a time: a byte compare on values moved by 128 is the
    // unsigned compare, its all-ones lanes are the pixels above t.
    const __m128i bias = _mm_set1_epi8(static_cast<char>(0x80));
    const __m128i level = _mm_set1_epi8(static_cast<char>(t ^ 0x80));
    const __m128i flip = above != 0 ? _mm_setzero_si128() : _mm_set1_epi8(static_cast<char>(0xff));
#endif
    for (int32_t y = 0; y < h; ++y) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(y0 + y) * im.lineDelta + x0;
        uint8_t *line = out + static_cast<intptr_t>(y) * w;
        int32_t x = 0;
#if KX_DOT_WINDOW_LANES
        auto block = [&](int32_t at) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(row + at));
            const __m128i over = _mm_cmpgt_epi8(_mm_xor_si128(v, bias), level);
            _mm_storeu_si128(reinterpret_cast<__m128i *>(line + at), _mm_xor_si128(over, flip));
        };
        for (; x + 16 <= w; x += 16)
            block(x);
        // The row's last sixteen pixels end it: they overlap the block
        // before, whose pixels get the same values again.
        if (x < w && w >= 16) {
            block(w - 16);
            x = w;
        }
#endif
        for (; x < w; ++x)
            line[x] = row[x] > t ? above : static_cast<uint8_t>(255 - above);
    }
}

namespace {

struct DotRun {
    int32_t start, end, width;
};

// The window, search and fit around a triple whose middle dot is at (mx,
// my); W the mean dot size. 999 stop, otherwise what the fit returned.
int32_t tryTriple(DecoderContext *ctx, int32_t mx, int32_t my, int32_t W, int32_t polarity) {
    const ImageDesc &im = ctx->settings.image;
    int32_t x0 = mx - 15 * W, x1 = mx + 15 * W, y0 = my - 15 * W, y1 = my + 15 * W;
    x0 = x0 < 0 ? 0 : x0;
    y0 = y0 < 0 ? 0 : y0;
    x1 = x1 > im.width ? im.width : x1;
    y1 = y1 > im.height ? im.height : y1;
    int32_t w = (x1 - x0) & ~1, h = (y1 - y0) & ~1;
    if (w * h > kDotWindowBytes) {
        if (w > 300) {
            x0 += (w - 300) / 2;
            w = 300;
        }
        if (h > 300) {
            y0 += (h - 300) / 2;
            h = 300;
        }
    }
    if (w < 8 || h < 8 || w * h > kDotWindowBytes)
        return -1;
    dotcode_binariseWindow(ctx, x0, y0, w, h, polarity);
    int32_t vectors[4], start[2];
    const int32_t found =
        lctdgjo0(ctx, vectors, start, mx, my, x0, y0, ctx->dotcode.window, w, h, W);
    if (found == kStop)
        return kStop;
    if (found != 0)
        return -1;
    // A lattice of dots that reads nothing is the same lattice from each of
    // its dots: its middle closes to the search's further triples.
    const SearchRoute route = polarity > 0 ? kRouteDots : kRouteLightDots;
    // The fit with the lattice found; when it decodes nothing, once more
    // measuring the dots with the second attempt's threshold. A first
    // lattice larger than any symbol (a display, a printed screen) closes
    // its cells at once and is not measured again.
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        ctx->dotcode.dotSecondAttempt = attempt;
        const int32_t r = lctdlas0(ctx, vectors, start[0], start[1], W);
        if (r == kStop)
            return kStop;
        if (r != -1)
            return r;
        if (dotcode_closeOverflowedLattice(ctx, route))
            break;
    }
    ctx->dotcode.dotSecondAttempt = 0;
    candidateMap_closeBox(ctx, route, mx - 8 * W, my - 8 * W, mx + 8 * W, my + 8 * W);
    return -1;
}

// Run widths up to this many pixels make dots the measure may find too
// small (a mean size of 3 or less) or a lattice too fine to follow.
constexpr int32_t kSmallDotRun = 4;

// A chain of this many small runs, each starting at most kSmallDotGap
// pixels after the one before, looks like a row of small dots (the sweep
// samples its lines coarsely, so such dots rarely pass the triple test).
constexpr int32_t kSmallDotChain = 5;
constexpr int32_t kSmallDotGap = 16;

// Runs wider than this are no dots the reader examines (a mean size of 13
// pixels or more is not examined).
constexpr int32_t kWidestDotRun = 12;

// The spacing test of a triple of runs (newest first): widths alike within
// a factor 1.6, the runs evenly close.
bool evenTriple(const DotRun ring[3]) {
    auto agree = [](int32_t p, int32_t q) {
        const int32_t big = p > q ? p : q, small = p > q ? q : p;
        return 100 * big < 160 * small;
    };
    const DotRun &n0 = ring[0], &n1 = ring[1], &n2 = ring[2];
    return agree(n0.width, n1.width) && agree(n0.width, n2.width) && agree(n1.width, n2.width) &&
           n1.end - n2.start > 6 && n0.end - n1.start > 6 &&
           n0.end - n2.start < 4 * (n0.width + n1.width + n2.width);
}

// Notes dots from `from` to `to` on the line that read nothing on the
// caller's image, for the driver's enlarged second look: dots too small
// for the measure, or a symbol the coarse lines cross too rarely (a small
// print met by one or two lines, or lines that fall between its rows of
// dots) for a triple to reach a lattice that decodes.
void noteSmallDots(DecoderContext *ctx, int32_t from, int32_t to, bool column, int32_t lineCoord,
                   int32_t polarity) {
    if (ctx->toolbox.workImageFlags != 0 || ctx->toolbox.workSave.pixels != nullptr)
        return;
    SmallDotRecord &s = ctx->dotcode.smallDots;
    const int32_t x0 = column ? lineCoord : from, x1 = column ? lineCoord : to;
    const int32_t y0 = column ? from : lineCoord, y1 = column ? to : lineCoord;
    if (s.triples == 0) {
        s.left = x0, s.right = x1, s.top = y0, s.bottom = y1;
        s.polarity = polarity;
    } else {
        s.left = x0 < s.left ? x0 : s.left;
        s.right = x1 > s.right ? x1 : s.right;
        s.top = y0 < s.top ? y0 : s.top;
        s.bottom = y1 > s.bottom ? y1 : s.bottom;
        if (s.polarity != polarity)
            s.polarity = 2;
    }
    if (s.triples < INT32_MAX)
        ++s.triples;
}

} // namespace

int32_t lctddtd0(DecoderContext *ctx, int32_t lineCoord, int32_t count, int32_t polarity) {
    const ScanLineEdges &e = ctx->toolbox.scanLine;
    const bool column = e.lineIsColumn != 0;
    const int32_t *P = e.position;
    if (count > kScanLineEntries)
        count = kScanLineEntries;
    DotRun ring[3] = {};
    int32_t seen = 0, need = 3;
    int32_t chain = 0, chainStart = 0, lastSmall = 0;
    // Entries 0 and count - 1 are the line's ends, not edges.
    for (int32_t i = 1; i + 1 < count - 1; ++i) {
        const int32_t a = P[i], b = P[i + 1];
        if (!(polarity * a > 0 && polarity * b < 0))
            continue;
        const int32_t start = polarity * a, end = -polarity * b;
        ring[2] = ring[1];
        ring[1] = ring[0];
        ring[0] = {start, end, end - start};
        if (end - start <= kSmallDotRun) {
            chain = chain > 0 && start - lastSmall <= kSmallDotGap ? chain + 1 : 1;
            if (chain == 1)
                chainStart = start;
            lastSmall = start;
            if (chain == kSmallDotChain)
                noteSmallDots(ctx, chainStart, end, column, lineCoord, polarity);
        } else {
            chain = 0;
        }
        if (++seen < need)
            continue;
        if (!evenTriple(ring))
            continue;
        // Dots of a size the reader examines: when they read nothing, the
        // second look gets them.
        const bool noted = ring[0].width <= kWidestDotRun && ring[1].width <= kWidestDotRun &&
                           ring[2].width <= kWidestDotRun;
        auto agree = [](int32_t p, int32_t q, int32_t percent) {
            const int32_t big = p > q ? p : q, small = p > q ? q : p;
            return 100 * big < percent * small;
        };
        DotMeasure m[3];
        const int32_t penalty[3] = {3, 2, 1};
        bool ok = true;
        for (int32_t k = 0; k < 3; ++k) {
            const int32_t c = (ring[k].start + ring[k].end) / 2;
            m[k] = {};
            m[k].x = column ? lineCoord : c;
            m[k].y = column ? c : lineCoord;
            if (lctdvd00(ctx, &m[k], polarity, column ? 1 : 2, 3 * ring[k].width) != 0) {
                need = seen + penalty[k];
                ok = false;
                break;
            }
        }
        if (uiiytp00(ctx))
            return kStop;
        if (!ok) {
            if (noted)
                noteSmallDots(ctx, ring[2].start, ring[0].end, column, lineCoord, polarity);
            continue;
        }
        need = seen + 3;
        bool round = true;
        for (int32_t k = 0; k < 3 && round; ++k)
            round = m[k].size > 3 && agree(m[k].size, m[(k + 1) % 3].size, 200);
        if (!round && noted)
            noteSmallDots(ctx, ring[2].start, ring[0].end, column, lineCoord, polarity);
        if (!round || uiiyet00(ctx, 0, m[1].x, m[1].y))
            continue;
        ctx->dotcode.dotPolarity = polarity;
        const int32_t W = (m[0].size + m[1].size + m[2].size) / 3;
        if (W >= 13)
            continue;
        // A cell where a triple failed before takes no more.
        const SearchRoute route = polarity > 0 ? kRouteDots : kRouteLightDots;
        if (!candidateMap_open(ctx, route, m[1].x, m[1].y) ||
            dotcode_inFieldArea(ctx, route, m[1].x, m[1].y))
            continue;
        const int32_t r = tryTriple(ctx, m[1].x, m[1].y, W, polarity);
        if (r == kStop)
            return kStop;
        if (r == -1) {
            candidateMap_failed(ctx, route, m[1].x, m[1].y);
            if (noted)
                noteSmallDots(ctx, ring[2].start, ring[0].end, column, lineCoord, polarity);
        }
    }
    return -1;
}

void dotcode_noteDotRows(DecoderContext *ctx, int32_t lineCoord, int32_t count, int32_t polarity) {
    if (ctx->toolbox.workImageFlags != 0 || ctx->toolbox.workSave.pixels != nullptr)
        return;
    const ScanLineEdges &e = ctx->toolbox.scanLine;
    const int32_t *P = e.position;
    if (count > kScanLineEntries)
        count = kScanLineEntries;
    DotRun ring[3] = {};
    int32_t seen = 0;
    for (int32_t i = 1; i + 1 < count - 1; ++i) {
        const int32_t a = P[i], b = P[i + 1];
        if (!(polarity * a > 0 && polarity * b < 0))
            continue;
        const int32_t start = polarity * a, end = -polarity * b;
        ring[2] = ring[1];
        ring[1] = ring[0];
        ring[0] = {start, end, end - start};
        if (++seen < 3 || ring[0].width > kWidestDotRun || ring[1].width > kWidestDotRun ||
            ring[2].width > kWidestDotRun || !evenTriple(ring))
            continue;
        // One note a line: the second look only needs to know where.
        noteSmallDots(ctx, ring[2].start, ring[0].end, e.lineIsColumn != 0, lineCoord, polarity);
        return;
    }
}
