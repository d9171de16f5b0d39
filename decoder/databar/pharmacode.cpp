// Pharmacode: a number from 3 to 131070 in narrow and wide bars with equal
// spaces, read from right to left. The candidate test looks at the first
// elements of three parallel lines; the reader walks the run of bars to
// both ends, checks the widths of three lines across the whole run and
// lets two of the three lines' values decide.
#include <algorithm>
#include <cstdlib>

#include "databar/databar_api.h"
#include "databar/postal.h"
#include "databar/postal_result.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/found_symbols.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "frame/settings.h"
#include "frame/work_image.h"

namespace {

constexpr int32_t kLines = 3;
constexpr int32_t kMaxBars = 16;
constexpr int32_t kMaxHeights = 32; // bars measured for their heights
constexpr int32_t kWalkEdges = 33;
constexpr int32_t kWalkProbes = 8;

// a within a ratio of r/10 of b (strictly).
bool within(int64_t a, int64_t b, int64_t r) {
    return a > b ? a * 10 < b * r : b * 10 < a * r;
}

int32_t widthsOf(const ProbeEdgeSlot &s) {
    return s.count < 0 ? 0 : (s.count > kSlotMaxEdges - 1 ? kSlotMaxEdges - 1 : s.count);
}

int32_t widthAt(const ProbeEdgeSlot &s, int32_t k) {
    return s.edges[k + 1] - s.edges[k];
}

FixPoint along(const FixPoint &p, const UnitVector &dir, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(p.x + int64_t{dir.x} * tenths / 10),
                    static_cast<int32_t>(p.y + int64_t{dir.y} * tenths / 10)};
}

int32_t extractLine(DecoderContext *ctx, int32_t slot, const FixPoint &start, const UnitVector &dir,
                    int32_t length) {
    return postal_extractLine(ctx, slot, start, dir, length);
}

// Extracts a line, shortening it while it leaves the image; where sixteen
// shortenings to 7/8 still leave it, cut at the last whole pixel inside.
int32_t extractInside(DecoderContext *ctx, int32_t slot, const FixPoint &start,
                      const UnitVector &dir, int32_t *length) {
    int32_t r = extractLine(ctx, slot, start, dir, *length);
    for (int32_t k = 0; k < 16 && r == kProbeOutside && *length > 8; ++k) {
        *length = *length * 7 / 8;
        r = extractLine(ctx, slot, start, dir, *length);
    }
    if (r == kProbeOutside) {
        const ImageView img = tbxCurrentImage(ctx);
        int32_t inside = 0;
        for (int32_t t = 1; t < *length; ++t) {
            const int32_t x = (start.x + dir.x * t) >> 10, y = (start.y + dir.y * t) >> 10;
            if (x < 2 || y < 2 || x > img.width - 3 || y > img.height - 3)
                break;
            inside = t;
        }
        for (int32_t k = 0; k < 6 && r == kProbeOutside && inside >= 4; ++k, --inside) {
            *length = inside;
            r = extractLine(ctx, slot, start, dir, *length);
        }
    }
    return r;
}

// How far back from `p` along `dir` (tenths of a pixel, at most `wanted`)
// a line may start and stay inside the image: a symbol near the image's
// edge has less room before its end bars than the line is long.
int64_t backInside(const DecoderContext *ctx, const FixPoint &p, const UnitVector &dir,
                   int64_t wanted) {
    const ImageView img = tbxCurrentImage(ctx);
    auto inside = [&](int64_t tenths) {
        const FixPoint q = along(p, dir, -tenths);
        const int32_t x = q.x >> 10, y = q.y >> 10;
        return x >= 1 && y >= 1 && x < img.width - 2 && y < img.height - 2;
    };
    int64_t back = wanted;
    while (back > 0 && !inside(back))
        back -= back > 10 ? 10 : back;
    return back;
}

struct Limits {
    int32_t minBars, maxBars, minValue, maxValue;
    bool reverse;
};

Limits limitsOf(const DecoderContext *ctx) {
    const uint32_t lo = ctx->settings.pharmacodeMinWord, hi = ctx->settings.pharmacodeMaxWord;
    return Limits{static_cast<int32_t>((lo >> 1) & 31), static_cast<int32_t>((hi >> 1) & 31),
                  static_cast<int32_t>((lo >> 6) & 0x1FFFF),
                  static_cast<int32_t>((hi >> 6) & 0x1FFFF), (lo & 1) != 0};
}

// The value of one line's bars, -1 outside the bar limits.
int32_t lineValue(const ProbeEdgeSlot &s, const Limits &lim) {
    const int32_t n = widthsOf(s);
    const int32_t bars = (n + 1) / 2;
    if (n < 1 || bars < lim.minBars || bars > lim.maxBars)
        return -1;
    int32_t g = widthAt(s, 0), h = g;
    int64_t spaces = 0;
    for (int32_t k = 0; k < 2 * bars - 1; ++k) {
        const int32_t w = widthAt(s, k);
        if (k % 2 == 1) {
            spaces += w;
            continue;
        }
        g = w > g ? w : g;
        h = w < h ? w : h;
    }
    int64_t threshold;
    if (within(g, h, 15) || g == h) {
        // One bar width: all wide when the spaces are narrow, else all narrow.
        const int64_t meanSpace = bars > 1 ? spaces / (bars - 1) : 0;
        threshold = bars > 1 && 2 * meanSpace < int64_t{g} + h ? 0 : 2 * int64_t{h};
    } else {
        threshold = (int64_t{g} + h) / 2;
    }
    int32_t value = 0;
    for (int32_t k = 0; k < bars; ++k) {
        const int32_t w = widthAt(s, 2 * (bars - 1 - k));
        value += (w > threshold ? 2 : 1) << k;
    }
    return value;
}

// Walks the run of bars from the three starts along `dir`: the distance to
// the last bar's far edge (tenths of a pixel), -1 when no end is found,
// 999 on a stop request.
// The end of a run at `end` (tenths of a pixel from the starts along `dir`)
// probed again on all three lines from 1.2 modules before it: their edge
// counts must agree within 2 (none found fails). `end`, or -1.
int32_t confirmRunEnd(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                      int32_t module, int32_t end) {
    const int64_t from = int64_t{end} - 12 * int64_t{module} / 10;
    // From inside the last bar (or the space before it) the probes take
    // the bar's far edge first: the polarity turned round.
    LinearState &lin = ctx->linear;
    const int32_t polarity = lin.polarity;
    lin.polarity = polarity == -1 ? 1 : -1;
    int32_t least = 0, most = 0;
    for (int32_t i = 0; i < kLines && least >= 0; ++i) {
        int32_t length = 25 * module / 10 < 16 ? 16 : 25 * module / 10;
        const int32_t r = extractInside(ctx, i, along(starts[i], dir, from), dir, &length);
        const int32_t n = r < 0 ? -1 : ctx->toolbox.slots[i].count;
        least = i == 0 || n < least ? n : least;
        most = i == 0 || n > most ? n : most;
    }
    lin.polarity = polarity;
    return least >= 0 && most - least <= 2 ? end : -1;
}

// `probes` and `edges` bound the probes taken and the edges counted;
// `pastEdges`, when given, is set when the walk ended because the run went
// on past `edges`.
int32_t walkRunEnd(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                   int32_t module, int32_t probes = kWalkProbes, int32_t edges = kWalkEdges,
                   bool *pastEdges = nullptr) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    for (int32_t i = 0; i < kLines; ++i)
        ctx->toolbox.slots[i].count = -1;
    FixPoint at = starts[0];
    int32_t length = 25 * module / 10;
    if (length < 16)
        length = 16;
    int64_t walked = 0;
    int32_t seen = 0;
    for (int32_t probe = 0; probe < probes; ++probe) {
        const int32_t wanted = length;
        const int32_t r = extractInside(ctx, 0, at, dir, &length);
        // Cut short where the image ends: the light up to there is all the
        // quiet zone there is.
        const bool imageEnd = length < wanted;
        // No edge at all: the run ended at the probe's start.
        if (r < 0 && r != -1)
            return -1;
        const int32_t n = widthsOf(s);
        if (r == -1 || s.count < 0)
            return static_cast<int32_t>(walked);
        if (n == 0)
            return static_cast<int32_t>(walked + s.edges[0]);
        if (seen + n + 1 > edges) {
            if (pastEdges != nullptr)
                *pastEdges = true;
            return -1;
        }
        // The first element after which a width drops below a fifth or
        // grows beyond four times ends the run (at the last bar's far edge).
        for (int32_t k = 1; k < n; ++k) {
            const int64_t prev = widthAt(s, k - 1), w = widthAt(s, k);
            if (5 * w < prev || w > 4 * prev) {
                const int32_t end = k % 2 == 1 ? s.edges[k] : s.edges[k - 1];
                return static_cast<int32_t>(walked + end);
            }
        }
        // A quiet zone after the last edge ends the run there.
        int32_t widest = 0;
        for (int32_t k = 0; k < n; ++k)
            widest = widthAt(s, k) > widest ? widthAt(s, k) : widest;
        const int32_t last = n % 2 == 1 ? s.edges[n] : s.edges[n - 1];
        const int64_t light = int64_t{length} * 10 - last;
        if (light > 4 * int64_t{widest} || (imageEnd && n % 2 == 1 && 2 * light > int64_t{module}))
            return static_cast<int32_t>(walked + last);
        // The next probe starts in the middle of the space before the last
        // bar seen: an edge right at a probe's start goes unseen, and half a
        // module (the estimate runs short at thin bars) can be under a pixel.
        const int32_t j = n % 2 == 1 ? n - 1 : n;
        const int32_t advance =
            j >= 1 ? (s.edges[j - 1] + s.edges[j]) / 2 : s.edges[j] - module / 2;
        if (advance <= 0)
            return -1;
        // The edges before the next start; the last bar seen is seen again.
        seen += j;
        walked += advance;
        at = along(at, dir, advance);
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    return -1;
}

// Walks the run of bars from the three starts along `dir`: the distance to
// the last bar's far edge (tenths of a pixel), confirmed on the three
// lines; -1 when no end is found, 999 on a stop request.
int32_t walkPharmacodeRun(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                          int32_t module) {
    const int32_t end = walkRunEnd(ctx, starts, dir, module);
    if (end < 0 || end == KXD_STOP)
        return end;
    return confirmRunEnd(ctx, starts, dir, module, end);
}

struct LineCheck {
    bool valid;
    bool twoWidths;
    int64_t narrowMean;
    int64_t spaceMean;
    bool oneSpaceGroup;
};

void sortWidths(int32_t *v, int32_t n) {
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && v[j] < v[j - 1]; --j) {
            const int32_t t = v[j];
            v[j] = v[j - 1];
            v[j - 1] = t;
        }
}

LineCheck checkLine(const ProbeEdgeSlot &s, const Limits &lim) {
    LineCheck c{false, false, 0, 0, true};
    const int32_t W = widthsOf(s);
    if (W < 2 * lim.minBars - 1 || W > 2 * lim.maxBars - 1)
        return c;
    const int32_t bars = (W + 1) / 2, spaces = W / 2;
    int32_t b[kMaxBars], sp[kMaxBars];
    for (int32_t k = 0; k < bars; ++k)
        b[k] = widthAt(s, 2 * k);
    for (int32_t k = 0; k < spaces; ++k)
        sp[k] = widthAt(s, 2 * k + 1);
    sortWidths(b, bars);
    sortWidths(sp, spaces);
    int32_t narrow = 1;
    while (narrow < bars && within(b[narrow], b[narrow - 1], 12))
        ++narrow;
    int64_t nsum = 0, rsum = 0;
    for (int32_t k = 0; k < bars; ++k)
        (k < narrow ? nsum : rsum) += b[k];
    c.narrowMean = nsum / narrow;
    if (narrow < bars && rsum * 10 > int64_t{bars - narrow} * 17 * c.narrowMean)
        c.twoWidths = true;
    // Two widths and no third: past the narrow group no width jumps to
    // 1.7 times the one before (a thin line past the run would otherwise
    // pass as a narrow bar and the true narrow bars as wide ones).
    for (int32_t k = narrow + 1; c.twoWidths && k < bars; ++k)
        if (int64_t{b[k]} * 10 >= int64_t{b[k - 1]} * 17)
            return c;
    // Wide bars whose sorted widths jump by 1.3 or more (two groups of
    // wide bars, as at two and three modules) come with spaces of two
    // widths only in bars of one, two and three modules: a DataBar
    // character or finder, a 2D component's row. A Pharmacode's spaces are
    // of one width, also where its bars curve away and narrow at an end.
    bool wideJump = false;
    for (int32_t k = narrow + 1; c.twoWidths && k < bars; ++k)
        wideJump = wideJump || int64_t{b[k]} * 10 >= int64_t{b[k - 1]} * 13;
    int32_t breaks = 0, firstGroup = spaces;
    for (int32_t k = 1; k < spaces; ++k)
        if (int64_t{sp[k]} * 10 >= int64_t{sp[k - 1]} * 15) {
            ++breaks;
            if (firstGroup == spaces)
                firstGroup = k;
        }
    int64_t ssum = 0;
    for (int32_t k = 0; k < firstGroup; ++k)
        ssum += sp[k];
    c.spaceMean = firstGroup > 0 ? ssum / firstGroup : c.narrowMean;
    c.oneSpaceGroup = breaks == 0;
    if (breaks > 1 || (wideJump && breaks > 0) ||
        (spaces > 0 && sp[spaces - 1] > 4 * c.narrowMean) ||
        (c.twoWidths && b[bars - 1] > 4 * c.narrowMean))
        return c;
    // Neighbouring spaces in the line's order agree within 1.8: a
    // Pharmacode's spaces change only slowly along it (tilt, a curved
    // surface), while a DataBar row's spaces of one, two and three modules
    // alternate; sorted, those can climb in steps under 1.5 and pass the
    // group test above.
    for (int32_t k = 1; k < spaces; ++k)
        if (!within(widthAt(s, 2 * k - 1), widthAt(s, 2 * k + 1), 18))
            return c;
    c.valid = true;
    return c;
}

// Bar heights: each bar of the centre line walked to its ends from its
// leading edge there and the nearest leading edge (within half a module) on
// an outer line. The number of height groups (sorted squared lengths, a new
// group where one more than doubles), 999 on a stop request. Pharmacode
// bars of one or two heights stand centred on one line; where one walked
// bar's middle lies off its walked neighbour's by more than a fifth of the
// longer bar (and two pixels), the bars are those of a height-modulated
// postal symbol, whose ascenders and descenders reach out to one side
// only: they count as kMaxHeights groups. `median` receives the median
// squared length of the walked bars (0 when none was walked).
int32_t barHeightGroups(DecoderContext *ctx, const FixPoint starts[kLines], const UnitVector &dir,
                        int64_t *median) {
    *median = 0;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t half = ctx->linear.moduleEstimate / 2;
    const int32_t W = widthsOf(sl[0]);
    int32_t heights[kMaxHeights];
    int32_t n = 0;
    // The last walked bar's middle and length along the bars (Q10 pixels
    // from the centre line's start), none yet.
    bool previous = false;
    int64_t lastMid = 0, lastLength = 0;
    for (int32_t k = 0; k + 1 <= W; k += 2) {
        const int32_t edge = sl[0].edges[k];
        FixPoint seg[2] = {along(starts[0], dir, edge), FixPoint{0, 0}};
        bool found = false;
        for (int32_t line = 1; line < kLines && !found; ++line) {
            const int32_t w = widthsOf(sl[line]);
            for (int32_t j = 0; j + 1 <= w && !found; j += 2) {
                if (std::abs(sl[line].edges[j] - edge) <= half) {
                    seg[1] = along(starts[line], dir, sl[line].edges[j]);
                    found = true;
                }
            }
        }
        if (found) {
            int32_t a[2], b[2];
            const int32_t h = postal_walkBarEnds(ctx, seg, dir, widthAt(sl[0], k), a, b);
            if (h > 0) {
                const int64_t nx = -dir.y, ny = dir.x;
                const int64_t ta = ((int64_t{a[0]} * 1024 - starts[0].x) * nx +
                                    (int64_t{a[1]} * 1024 - starts[0].y) * ny) >>
                                   10;
                const int64_t tb = ((int64_t{b[0]} * 1024 - starts[0].x) * nx +
                                    (int64_t{b[1]} * 1024 - starts[0].y) * ny) >>
                                   10;
                const int64_t mid = (ta + tb) / 2, length = std::abs(tb - ta);
                if (previous) {
                    const int64_t longer = std::max(length, lastLength);
                    const int64_t tolerance = std::max<int64_t>(2 * 1024, longer / 5);
                    if (std::abs(mid - lastMid) > tolerance)
                        return kMaxHeights;
                }
                previous = true;
                lastMid = mid;
                lastLength = length;
                if (n == kMaxHeights)
                    return kMaxHeights;
                heights[n++] = h;
            }
        }
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    sortWidths(heights, n);
    if (n > 0)
        *median = heights[n / 2];
    int32_t groups = n > 0 ? 1 : 0;
    for (int32_t i = 1; i < n; ++i)
        if (int64_t{heights[i]} > 2 * int64_t{heights[i - 1]})
            ++groups;
    return groups;
}

// Darkness of the centre line's end bars (slot 0, read from `start` along
// `dir`): the grey below the spaces' level summed over each end bar and
// half a module either side of it, against what a bar one module wide
// gives (a module is half the mean space; the full depth is the spaces'
// level less the inner bars' darkest grey). A line much thinner than a
// module past the run measures as a bar once blurred, but holds a
// fraction of a narrow bar's darkness. False when an end bar holds under
// 0.7 of a module's, or when the line turns dark again within three
// modules past either end bar; true when the line is too short to judge.
constexpr int64_t kEndBarModuleShare = 70; // hundredths
constexpr int64_t kClearModules = 3;       // light past either end bar

bool endBarsHoldAModule(DecoderContext *ctx, const FixPoint &start, const UnitVector &dir) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t W = widthsOf(s);
    const int32_t bars = (W + 1) / 2;
    if (img.pixels == nullptr || bars < 3)
        return true;
    bool outside = false;
    auto grey = [&](int64_t tenths) -> int32_t {
        const FixPoint p = along(start, dir, tenths);
        const int32_t x = p.x >> 10, y = p.y >> 10;
        if (x < 1 || y < 1 || x > img.width - 3 || y > img.height - 3) {
            outside = true;
            return 0;
        }
        const int32_t g = fxmtbl01(img.pixels, img.lineDelta, p.x, p.y);
        return ctx->linear.polarity == -1 ? 255 - g : g;
    };
    // Lightest (`light`) or darkest grey over the middle half of element k.
    auto extreme = [&](int32_t k, bool light) -> int32_t {
        const int32_t e0 = s.edges[k], w = s.edges[k + 1] - e0;
        int32_t best = light ? 0 : 255;
        for (int32_t q = 1; q <= 3; ++q) {
            const int32_t g = grey(e0 + int64_t{w} * q / 4);
            best = light ? (g > best ? g : best) : (g < best ? g : best);
        }
        return best;
    };
    int64_t lightSum = 0, spaceSum = 0, darkSum = 0;
    for (int32_t k = 1; k < W; k += 2) {
        lightSum += extreme(k, true);
        spaceSum += widthAt(s, k);
    }
    for (int32_t b = 1; b + 1 < bars; ++b)
        darkSum += extreme(2 * b, false);
    const int64_t light = lightSum / (bars - 1), dark = darkSum / (bars - 2);
    const int64_t module = spaceSum / (2 * (bars - 1)); // tenths of a pixel
    if (outside || module < 4 || light - dark < 16)
        return true;
    int64_t ratio[2];
    for (int32_t end = 0; end < 2; ++end) {
        const int32_t k = end == 0 ? 0 : 2 * (bars - 1);
        const int64_t from = s.edges[k] - module / 2, to = s.edges[k + 1] + module / 2;
        // Steps of a fifth of a pixel: the sum in grey levels times tenths.
        int64_t area = 0;
        for (int64_t t = from; t < to; t += 2)
            area += (light - grey(t)) * 2;
        ratio[end] = area * 100 / (module * (light - dark));
    }
    if (outside)
        return true;
    if (ratio[0] < kEndBarModuleShare || ratio[1] < kEndBarModuleShare)
        return false;
    // Past either end bar the line stays light from one module off its
    // outer edge to three: a run that goes on into further bars (another
    // symbol's) is no Pharmacode of its own.
    const int64_t mid = (light + dark) / 2;
    for (int32_t end = 0; end < 2; ++end) {
        const int64_t edge = end == 0 ? s.edges[0] : s.edges[W];
        const int64_t sign = end == 0 ? -1 : 1;
        for (int64_t t = module; t <= kClearModules * module; t += 2) {
            const int32_t g = grey(edge + sign * t);
            if (outside)
                return true; // the image ends there: nothing more to see
            if (g < mid)
                return false;
        }
    }
    return true;
}

// The middle of the dark bar nearest `p` along `dir`, within `span` tenths
// of a pixel either way: a bar's walked ends lie anywhere across a wide
// bar, or at its edge, and the lines through its midpoint start inside it.
// `p` itself when no sample there is dark.
FixPoint intoBar(DecoderContext *ctx, const FixPoint &p, const UnitVector &dir, int32_t span) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || span < 2)
        return p;
    constexpr int32_t kStep = 2; // tenths of a pixel
    const int32_t n = span / kStep;
    auto grey = [&](int32_t o) -> int32_t {
        const FixPoint q = along(p, dir, int64_t{o} * kStep);
        const int32_t x = q.x >> 10, y = q.y >> 10;
        if (x < 1 || y < 1 || x > img.width - 3 || y > img.height - 3)
            return -1;
        const int32_t g = fxmtbl01(img.pixels, img.lineDelta, q.x, q.y);
        return ctx->linear.polarity == -1 ? 255 - g : g;
    };
    int32_t darkest = 256, lightest = -1;
    for (int32_t o = -n; o <= n; ++o) {
        const int32_t g = grey(o);
        if (g < 0)
            return p;
        darkest = g < darkest ? g : darkest;
        lightest = g > lightest ? g : lightest;
    }
    if (lightest - darkest < 24)
        return p;
    // The dark sample nearest p, and the dark run around it.
    const int32_t mid = (lightest + darkest) / 2;
    int32_t at = 0;
    while (at <= n && grey(at) >= mid && grey(-at) >= mid)
        ++at;
    if (at > n)
        return p;
    if (grey(at) >= mid)
        at = -at;
    int32_t lo = at, hi = at;
    while (lo > -2 * n && grey(lo - 1) >= 0 && grey(lo - 1) < mid)
        --lo;
    while (hi < 2 * n && grey(hi + 1) >= 0 && grey(hi + 1) < mid)
        ++hi;
    return along(p, dir, int64_t{lo + hi} * kStep / 2);
}

// The spaces between the bars are the symbol's light ground: each stays
// light along the bars, from the centre line out to `reach` (tenths of a
// pixel) either way. The strokes of printed letters read across (the three
// strokes of an "e" or an "a", read as a "7") leave spaces closed by the
// letter's sides where the strokes end. False when a space turns dark (below a
// quarter of the way from the bars' grey to the spaces') within the reach;
// true when the line is too short or too flat to judge.
bool spacesOpenAlongBars(DecoderContext *ctx, const FixPoint &start, const UnitVector &dir,
                         int64_t reach) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t W = widthsOf(s);
    if (img.pixels == nullptr || W < 3 || reach < 10)
        return true;
    bool outside = false;
    auto grey = [&](const FixPoint &p) -> int32_t {
        const int32_t x = p.x >> 10, y = p.y >> 10;
        if (x < 1 || y < 1 || x > img.width - 3 || y > img.height - 3) {
            outside = true;
            return 255;
        }
        const int32_t g = fxmtbl01(img.pixels, img.lineDelta, p.x, p.y);
        return ctx->linear.polarity == -1 ? 255 - g : g;
    };
    auto middleOf = [&](int32_t k) {
        return along(start, dir, (int64_t{s.edges[k]} + s.edges[k + 1]) / 2);
    };
    int64_t lightSum = 0, darkSum = 0;
    int32_t spaces = 0, bars = 0;
    for (int32_t k = 0; k < W; ++k) {
        if (k % 2 == 1) {
            lightSum += grey(middleOf(k));
            ++spaces;
        } else {
            darkSum += grey(middleOf(k));
            ++bars;
        }
    }
    if (spaces == 0 || bars == 0 || outside)
        return true;
    const int64_t light = lightSum / spaces, dark = darkSum / bars;
    if (light - dark < 24)
        return true;
    const int64_t level = dark + (light - dark) / 4;
    const UnitVector along1{-dir.y, dir.x};
    for (int32_t k = 1; k < W; k += 2) {
        const FixPoint m = middleOf(k);
        for (int32_t side = -1; side <= 1; side += 2)
            for (int64_t t = 5; t <= reach; t += 5) {
                const int32_t g = grey(along(m, along1, side * t));
                if (outside)
                    return true;
                if (g < level)
                    return false;
            }
    }
    return true;
}

// Step past the ends of a short run: with the centre line from `centre`
// holding fewer than 14 edges between the run's ends (`backward` and
// `forward` tenths of a pixel from it), a short probe starting 1.2 modules
// past either end and two modules long may find at most one edge stronger
// than two thirds of the run's edges (the level its first line set). False
// when one finds more.
constexpr int32_t kShortRunEdges = 14;

bool clearPastEnds(DecoderContext *ctx, const FixPoint &centre, const UnitVector &dir,
                   int32_t module, int32_t backward, int32_t forward) {
    PostalState &ps = ctx->postal;
    const int32_t runLevel = ps.edgeLevel;
    const FixPoint first = along(centre, dir, -int64_t{backward});
    const int32_t span = (backward + forward) / 10 + 1;
    if (runLevel <= 0 || extractLine(ctx, 0, first, dir, span) < 0)
        return true;
    if (ctx->toolbox.slots[0].count + 1 >= kShortRunEdges)
        return true;
    const UnitVector back{-dir.x, -dir.y};
    const int64_t gap = 12 * int64_t{module} / 10;
    const int32_t reach = (2 * module + 9) / 10 < 3 ? 3 : (2 * module + 9) / 10;
    // Strong edges only: the level at two thirds of the run's strength
    // (its level is a third of it).
    ps.edgeLevel = 2 * runLevel;
    bool clear = true;
    for (int32_t end = 0; end < 2 && clear; ++end) {
        const FixPoint from =
            end == 0 ? along(first, back, gap) : along(centre, dir, int64_t{forward} + gap);
        const int32_t r = extractLine(ctx, 0, from, end == 0 ? back : dir, reach);
        if (r >= 0 && ctx->toolbox.slots[0].count + 1 > 1)
            clear = false;
    }
    ps.edgeLevel = runLevel;
    return clear;
}

// The full-height bars of the run, tracked from the seed bar (ends a and
// b, whole pixels) along `dir` and against it on three lines of their own
// (through its middle and a quarter of its length to either side), into
// the shared bar track in their order along `dir`, the seed among them.
// The number of bars tracked.
constexpr int32_t kTrackModules = 80; // the longest run: 16 wide bars and their spaces

int32_t trackRunBars(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                     const UnitVector &dir) {
    LinearState &lin = ctx->linear;
    PostalState &ps = ctx->postal;
    const int32_t bar =
        lin.barModuleEstimate > 0 && lin.barModuleEstimate < 999 ? lin.barModuleEstimate : 10;
    const int32_t space = lin.spaceModuleEstimate > 0 ? lin.spaceModuleEstimate : bar;
    const int32_t module = lin.moduleEstimate > 0 ? lin.moduleEstimate : 10;
    const int64_t mx = (int64_t{a[0]} + b[0]) * 512, my = (int64_t{a[1]} + b[1]) * 512;
    const int64_t qx = (int64_t{b[0]} - a[0]) * 256, qy = (int64_t{b[1]} - a[1]) * 256;
    const FixPoint mid{static_cast<int32_t>(mx), static_cast<int32_t>(my)};
    const FixPoint on[kLines] = {
        mid, FixPoint{static_cast<int32_t>(mx - qx), static_cast<int32_t>(my - qy)},
        FixPoint{static_cast<int32_t>(mx + qx), static_cast<int32_t>(my + qy)}};
    // From the middle of the space before the seed: past half a wide bar
    // (three narrow ones) and half a space.
    const int64_t back = (3 * int64_t{bar} + space) / 2;
    const int32_t level = ps.edgeLevel;
    PostalBar behind[kPostalTrackSize];
    int32_t behindCount = 0;
    PostalBarTrack &t = ps.track;
    for (int32_t way = 0; way < 2; ++way) {
        const UnitVector w = way == 0 ? UnitVector{-dir.x, -dir.y} : dir;
        FixPoint starts[kLines];
        ps.edgeLevel = 0;
        bool lines = true;
        for (int32_t i = 0; i < kLines && lines; ++i) {
            starts[i] = along(on[i], w, -back);
            int32_t length = static_cast<int32_t>(int64_t{kTrackModules} * module / 10);
            length = length < 16 ? 16 : length;
            lines = extractInside(ctx, i, starts[i], w, &length) >= 0;
        }
        t.count = 0;
        // The seed's walked ends serve only ahead of it, after bars behind
        // it (else a seed alone is refused).
        if (lines)
            postal_trackBarsUpTo(ctx, a, b, w, starts, kMaxBars, way == 1 && behindCount > 1);
        if (t.count < 1) {
            // No lines: the seed alone.
            PostalBar &seed = t.bars[0];
            seed.a[0] = a[0], seed.a[1] = a[1], seed.b[0] = b[0], seed.b[1] = b[1];
            const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
            const int64_t L = dx * dx + dy * dy;
            seed.length2 = static_cast<int32_t>(L > INT32_MAX ? INT32_MAX : L);
            seed.position = 0;
            t.count = 1;
        }
        if (way == 0) {
            behindCount = t.count;
            for (int32_t k = 0; k < t.count; ++k)
                behind[k] = t.bars[k];
        }
    }
    ps.edgeLevel = level;
    // Behind the seed in reverse, then the seed and the bars ahead of it.
    const int32_t ahead = t.count;
    const int32_t before = behindCount - 1;
    const int32_t total = std::min(before + ahead, kPostalTrackSize);
    for (int32_t k = total - 1; k >= before; --k)
        t.bars[k] = t.bars[k - before];
    for (int32_t k = 0; k < before; ++k) {
        // Ends and position as seen along `dir`.
        PostalBar &q = t.bars[k];
        q = behind[before - k];
        std::swap(q.a, q.b);
        q.position = -q.position;
    }
    t.count = total;
    t.first = 0;
    return total;
}

// A cheaper first test before the bars are tracked along their length: the
// run walked from the seed bar (ends a and b, whole pixels) on its own line
// across the bars, either way, by the reading's own walk. A way that goes
// on past the edges the reading's walk allows from the middle bar holds
// more bars than any symbol (from its end bar the longest symbol shows 31
// edges, the walk allows 33), and a line over more bars than a symbol holds
// reads no value. The rows of a display or a fabric's threads are refused
// here before their bars, often hundreds of pixels long, are walked from
// end to end. 1 when past, 0 when not, KXD_STOP on a stop request.
int32_t runPastLongestSymbol(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                             const UnitVector &dir, int32_t module) {
    const LinearState &lin = ctx->linear;
    const FixPoint mid{static_cast<int32_t>((int64_t{a[0]} + b[0]) * 512),
                       static_cast<int32_t>((int64_t{a[1]} + b[1]) * 512)};
    const int32_t barSpan =
        2 *
        (lin.barModuleEstimate > 0 && lin.barModuleEstimate < 999 ? lin.barModuleEstimate : module);
    const FixPoint in = intoBar(ctx, mid, dir, barSpan);
    const FixPoint starts[kLines] = {in, in, in};
    const UnitVector back{-dir.x, -dir.y};
    for (int32_t way = 0; way < 2; ++way) {
        bool past = false;
        const int32_t r = walkRunEnd(ctx, starts, way == 0 ? dir : back, module, 2 * kWalkEdges,
                                     kWalkEdges, &past);
        if (r == KXD_STOP)
            return KXD_STOP;
        if (past)
            return 1;
    }
    return 0;
}

void midpointOf(const PostalBar &b, int32_t out[2]) {
    out[0] = (b.a[0] + b.b[0]) / 2;
    out[1] = (b.a[1] + b.b[1]) / 2;
}

// The first and last tracked bar whose squared length lies within a ratio
// of 1.2 of the second largest, as the postal reader picks its full bars;
// the walk ends on whole pixels, so a length within a pixel of that bar's
// also counts (bars a few pixels long). False when there are not two.
bool firstAndLastBars(const PostalBarTrack &t, int32_t *first, int32_t *last) {
    const int32_t n = std::min(t.count, kPostalTrackSize);
    if (n < 2)
        return false;
    const int64_t c = postal_secondLongestBar(t, n);
    const int64_t rc = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(c)));
    auto near = [&](int32_t i) {
        const int64_t v = t.bars[i].length2;
        const int64_t rv = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(v)));
        return v == c || within(v * 10, c * 10, 12) || std::abs(rv - rc) <= 1;
    };
    *first = -1;
    *last = -1;
    for (int32_t i = 0; i < n && *first < 0; ++i)
        if (near(i))
            *first = i;
    for (int32_t i = n - 1; i >= 0 && *last < 0; --i)
        if (near(i))
            *last = i;
    return *first >= 0 && *first < *last;
}

} // namespace

int32_t pamcvl00(DecoderContext *ctx) {
    if (ctx == nullptr)
        return 0;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    int64_t spaceSum = 0;
    int32_t spaceCount = 0, uniform = 0, thirdNarrow = 999;
    int32_t n[kLines];
    for (int32_t i = 0; i < kLines; ++i) {
        n[i] = widthsOf(sl[i]) < 10 ? widthsOf(sl[i]) : 10;
        int32_t wide = 0, narrow = 0;
        for (int32_t k = 0; k < n[i]; ++k) {
            const int32_t w = widthAt(sl[i], k);
            if (k % 2 == 1) {
                spaceSum += w;
                ++spaceCount;
                continue;
            }
            wide = k == 0 || w > wide ? w : wide;
            narrow = k == 0 || w < narrow ? w : narrow;
        }
        if (n[i] > 0 && 10 * int64_t{wide} < 12 * int64_t{narrow})
            ++uniform;
        if (i == 2 && n[i] > 0)
            thirdNarrow = narrow;
    }
    if (spaceCount == 0)
        return 0;
    const int64_t meanSpace = spaceSum / spaceCount;
    int32_t near = 0;
    for (int32_t i = 0; i < kLines; ++i)
        for (int32_t k = 1; k < n[i]; k += 2)
            near += widthAt(sl[i], k) == meanSpace || within(widthAt(sl[i], k), meanSpace, 15);
    if (near * 10 < spaceCount * 6)
        return 0;
    LinearState &lin = ctx->linear;
    lin.barModuleEstimate = thirdNarrow;
    lin.spaceModuleEstimate = static_cast<int32_t>(meanSpace);
    const int32_t sum = lin.barModuleEstimate + lin.spaceModuleEstimate;
    lin.moduleEstimate = uniform > 1 ? sum / 4 : (meanSpace < thirdNarrow ? sum / 3 : sum / 2);
    return 1;
}

int32_t pamcdc00(DecoderContext *ctx) {
    if (ctx == nullptr)
        return -1;
    const Limits lim = limitsOf(ctx);
    int32_t v[kLines];
    for (int32_t i = 0; i < kLines; ++i)
        v[i] = lineValue(ctx->toolbox.slots[i], lim);
    int32_t value = -1;
    for (int32_t i = 0; i < kLines && value < 0; ++i)
        for (int32_t j = i + 1; j < kLines; ++j)
            if (v[i] >= 0 && v[i] == v[j])
                value = v[i];
    if (value < 0 || value < lim.minValue || value > lim.maxValue)
        return -1;
    char text[8];
    int32_t len = 0;
    char digits[8];
    for (int32_t x = value; x > 0 || len == 0; x /= 10)
        digits[len++] = static_cast<char>('0' + x % 10);
    for (int32_t k = 0; k < len; ++k)
        text[k] = digits[len - 1 - k];
    text[len] = 0;
    postal_setResult(ctx, text, len, SYMX_PHARMACODE, 'P');
    return 0;
}

int32_t pamcsc00(DecoderContext *ctx, const int32_t *end0, const int32_t *end1,
                 const UnitVector *across) {
    if (ctx == nullptr || end0 == nullptr || end1 == nullptr || across == nullptr ||
        (across->x == 0 && across->y == 0))
        return -1;
    LinearState &lin = ctx->linear;
    const Limits lim = limitsOf(ctx);
    if (lim.minBars < 1 || lim.maxBars > kMaxBars || lim.minBars > lim.maxBars)
        return -1;
    UnitVector dir = *across;
    // The candidate test on the first elements of three lines across the
    // bars, centred on the bar line: through its middle and a quarter of
    // its length to either side.
    {
        const int64_t mx = (int64_t{end0[0]} + end1[0]) * 512,
                      my = (int64_t{end0[1]} + end1[1]) * 512;
        const int64_t qx = (int64_t{end1[0]} - end0[0]) * 256,
                      qy = (int64_t{end1[1]} - end0[1]) * 256;
        const FixPoint on[kLines] = {
            FixPoint{static_cast<int32_t>(mx), static_cast<int32_t>(my)},
            FixPoint{static_cast<int32_t>(mx - qx), static_cast<int32_t>(my - qy)},
            FixPoint{static_cast<int32_t>(mx + qx), static_cast<int32_t>(my + qy)}};
        ctx->postal.edgeLevel = 0;
        const int32_t m = lin.moduleEstimate > 0 ? lin.moduleEstimate : 10;
        int32_t first = 25 * m / 10 < 16 ? 16 : 25 * m / 10;
        for (int32_t i = 0; i < kLines; ++i) {
            const int64_t back = backInside(ctx, on[i], dir, int64_t{first} * 5);
            if (extractInside(ctx, i, along(on[i], dir, -back), dir, &first) < 0)
                return -1;
        }
    }
    if (pamcvl00(ctx) != 1)
        return -1;
    int32_t module = lin.moduleEstimate > 0 ? lin.moduleEstimate : 10;
    const int32_t past = runPastLongestSymbol(ctx, end0, end1, dir, module);
    if (past != 0)
        return past == KXD_STOP ? KXD_STOP : -1;
    // The reading line from the first to the last full-height bar tracked
    // (within 1.2 of the second longest, as the postal reader takes them).
    const int32_t nTracked = trackRunBars(ctx, end0, end1, dir);
    if (nTracked < 2)
        return -1;
    int32_t firstBar = -1, lastBar = -1;
    if (!firstAndLastBars(ctx->postal.track, &firstBar, &lastBar))
        return -1;
    const PostalBarTrack &track = ctx->postal.track;
    int32_t firstMid[2], lastMid[2];
    midpointOf(track.bars[firstBar], firstMid);
    midpointOf(track.bars[lastBar], lastMid);
    {
        UnitVector u{0, 0};
        if (fxmtgt00(&u, firstMid[0], firstMid[1], lastMid[0], lastMid[1]) == 0)
            return -1;
        dir = u;
    }
    // Three lines start at the middle tracked bar (the one nearest the
    // middle of the reading line by its place along the bars' run): through
    // its middle and a quarter of its length to either side.
    const int64_t half =
        (int64_t{track.bars[firstBar].position} + track.bars[lastBar].position) / 2;
    int32_t middleBar = firstBar;
    for (int32_t k = firstBar; k <= lastBar; ++k)
        if (std::abs(track.bars[k].position - half) <
            std::abs(track.bars[middleBar].position - half))
            middleBar = k;
    const PostalBar middle = track.bars[middleBar];
    const int64_t mx = (int64_t{middle.a[0]} + middle.b[0]) * 512,
                  my = (int64_t{middle.a[1]} + middle.b[1]) * 512;
    // A quarter of the bars' length, of the shortest tracked bar between
    // the first and the last: with bars of two heights the outer lines
    // still cross the shorter ones.
    int64_t shortest = middle.length2;
    for (int32_t k = firstBar; k <= lastBar; ++k)
        shortest = std::min<int64_t>(shortest, track.bars[k].length2);
    const int64_t middleLength =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(middle.length2)));
    const int64_t shortLength = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(shortest)));
    const int64_t qx = middleLength > 0
                           ? (int64_t{middle.b[0]} - middle.a[0]) * 256 * shortLength / middleLength
                           : 0,
                  qy = middleLength > 0
                           ? (int64_t{middle.b[1]} - middle.a[1]) * 256 * shortLength / middleLength
                           : 0;
    // (inside the bar: its walked ends may lie anywhere across it).
    const int32_t barSpan =
        2 *
        (lin.barModuleEstimate > 0 && lin.barModuleEstimate < 999 ? lin.barModuleEstimate : module);
    const FixPoint inBar =
        intoBar(ctx, FixPoint{static_cast<int32_t>(mx), static_cast<int32_t>(my)}, dir, barSpan);
    FixPoint starts[kLines] = {
        inBar, FixPoint{static_cast<int32_t>(inBar.x - qx), static_cast<int32_t>(inBar.y - qy)},
        FixPoint{static_cast<int32_t>(inBar.x + qx), static_cast<int32_t>(inBar.y + qy)}};
    const int32_t forward = walkPharmacodeRun(ctx, starts, dir, module);
    if (forward == KXD_STOP)
        return KXD_STOP;
    const UnitVector back{-dir.x, -dir.y};
    const int32_t backward = walkPharmacodeRun(ctx, starts, back, module);
    if (backward == KXD_STOP)
        return KXD_STOP;
    const int32_t margin = 3 * module;
    if (forward < 0 || backward < 0 || forward + backward < margin)
        return -1;
    // A short run stands clear: short probes from 1.2 modules past either
    // end find at most one strong edge (an edge of the label, not a mark).
    if (!clearPastEnds(ctx, starts[0], dir, module, backward, forward))
        return -1;
    if (uiiytp00(ctx))
        return KXD_STOP;
    // The lines reach the margin past either end, or as far as the image
    // goes there (a symbol printed near the image's edge): at least half a
    // module of light past each end.
    int64_t before = margin, after = margin;
    for (int32_t i = 0; i < kLines; ++i) {
        before = std::min(before,
                          backInside(ctx, starts[i], dir, int64_t{backward} + margin) - backward);
        after =
            std::min(after, backInside(ctx, starts[i], back, int64_t{forward} + margin) - forward);
    }
    if (2 * before < module || 2 * after < module)
        return -1;
    int32_t length = static_cast<int32_t>((forward + backward + before + after) / 10);
    for (int32_t i = 0; i < kLines; ++i)
        starts[i] = along(starts[i], dir, -(int64_t{backward} + before));
    // The line read backward (its larger component decreasing) only when
    // the reverse-reading switch asks for it: else turned round.
    const bool steep = std::abs(dir.y) >= std::abs(dir.x);
    const bool backwardLine = (steep ? dir.y : dir.x) < 0;
    if (backwardLine != lim.reverse) {
        for (int32_t i = 0; i < kLines; ++i)
            starts[i] = along(starts[i], dir, int64_t{length} * 10);
        dir = back;
    }
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    for (int32_t i = 0; i < kLines; ++i) {
        if (extractLine(ctx, i, starts[i], dir, length) < 0)
            return -1;
        if (sl[i].count > 0 && sl[i].count % 2 == 0)
            --sl[i].count;
    }
    // Widths of each line: one or two bar widths, one space width.
    int32_t invalid = 0;
    LineCheck c{};
    LineCheck centre{};
    for (int32_t i = 0; i < kLines; ++i) {
        c = checkLine(sl[i], lim);
        invalid += c.valid ? 0 : 1;
        if (i == 0)
            centre = c;
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    if (invalid > 1 || !centre.valid)
        return -1;
    const int32_t lastLineWidths = widthsOf(sl[2]);
    if (!endBarsHoldAModule(ctx, starts[0], dir))
        return -1;
    // The spaces stay light along the bars out to the shortest bar's ends
    // (and half a pixel on), where a Pharmacode's spaces open into the
    // light above and below it.
    if (!spacesOpenAlongBars(ctx, starts[0], dir, shortLength * 5 + 5))
        return -1;
    lin.barModuleEstimate = static_cast<int32_t>(c.narrowMean);
    lin.spaceModuleEstimate =
        static_cast<int32_t>(c.oneSpaceGroup ? c.spaceMean * 2 / 3 : c.spaceMean);
    lin.moduleEstimate = (lin.barModuleEstimate + lin.spaceModuleEstimate) / 2;
    // Bars of three heights or more are other marks.
    int64_t medianHeight2 = 0;
    const int32_t groups = barHeightGroups(ctx, starts, dir, &medianHeight2);
    if (groups == KXD_STOP)
        return KXD_STOP;
    if (groups >= 3)
        return -1;
    // A symbol of the fewest bars allowed needs tall bars: the median
    // squared bar length (pixels) at least 0.4 times the squared space
    // width (tenths of a sample), bars over six spaces tall. The strokes
    // of a printed letter read across (the three of an "e", a "7") are a
    // few spaces long.
    const int64_t space = lin.spaceModuleEstimate;
    if (lastLineWidths == 2 * lim.minBars - 1 && 10 * medianHeight2 < 4 * space * space)
        return -1;
    // The centre line's narrowest bar Z, widest bar A and mean space d.
    const ProbeEdgeSlot &m = sl[0];
    const int32_t W = widthsOf(m);
    int64_t Z = widthAt(m, 0), A = Z, d = 0;
    for (int32_t k = 0; k < W; ++k) {
        const int64_t w = widthAt(m, k);
        if (k % 2 == 1) {
            d += w;
            continue;
        }
        Z = w < Z ? w : Z;
        A = w > A ? w : A;
    }
    d = W > 1 ? d / (W / 2) : Z;
    if (10 * A < 13 * Z) {
        if ((5 * Z < 2 * d || 3 * d < 2 * Z) && !within(A, d, 18))
            return -1;
        // One bar width with spaces just under the bars: wide bars have
        // spaces of two thirds of them, narrow ones twice them, but a
        // narrow bar of little more than a pixel widens and its spaces
        // shrink to about its width (7 read as 14). Too close to tell.
        if (2 * d < A + Z && 200 * d >= 83 * (A + Z))
            return -1;
    } else if (36 * Z < 10 * d || 10 * d < 13 * Z || 10 * A >= 24 * d || 10 * A < 8 * d) {
        // Two bar widths: spaces about twice the narrow bar and the wide
        // bar about one and a half spaces. Spaces as narrow as the narrow
        // bars with wide bars three of them (a 2 of 5 code printed in its
        // bars) are no Pharmacode; nor are wide bars narrower than the
        // spaces (a thin line past a run of narrow bars, its "narrow" bar).
        return -1;
    }
    // Corners: the outer lines' ends, widened by a quarter of the bar line
    // either way.
    const FixPoint ends[4] = {
        FixPoint{static_cast<int32_t>(starts[1].x - qx), static_cast<int32_t>(starts[1].y - qy)},
        along(FixPoint{static_cast<int32_t>(starts[1].x - qx),
                       static_cast<int32_t>(starts[1].y - qy)},
              dir, int64_t{length} * 10),
        along(FixPoint{static_cast<int32_t>(starts[2].x + qx),
                       static_cast<int32_t>(starts[2].y + qy)},
              dir, int64_t{length} * 10),
        FixPoint{static_cast<int32_t>(starts[2].x + qx), static_cast<int32_t>(starts[2].y + qy)}};
    const FixPoint mid = along(starts[0], dir, int64_t{length} * 5);
    if (uiiyet00(ctx, 0, mid.x >> 10, mid.y >> 10))
        return -1;
    const int32_t r = pamcdc00(ctx);
    if (r != 0)
        return r;
    for (int32_t k = 0; k < 4; ++k) {
        ctx->result.corners[k][0] = (ends[k].x + 512) >> 10;
        ctx->result.corners[k][1] = (ends[k].y + 512) >> 10;
    }
    return 0;
}
