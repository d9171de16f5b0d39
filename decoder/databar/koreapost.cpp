// Korea Post: 28 bars of one width whose 27 spaces (narrow, medium or wide)
// carry seven digits, the first in three spaces, each further one in four.
// The candidate test lays three lines across the bars, walks the run to
// both ends and counts the bars; the decoder classes the spaces of the
// centre line and reads the digits, the other way round when that fails.
#include <cstdlib>

#include "databar/databar_api.h"
#include "databar/postal.h"
#include "databar/postal_result.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "frame/settings.h"

namespace {

constexpr int32_t kPostalLocator = 29;
constexpr int32_t kBars = 28;
constexpr int32_t kElements = 2 * kBars - 1;
constexpr int32_t kDigits = 7;
// A space this many mean bar widths wide is no space of the symbol (its
// widest spaces are about eleven bar widths): the run ends before it.
constexpr int32_t kQuietBars = 16;
constexpr int32_t kWalkProbes = 15;
// The walks from inside a symbol to both its ends pass its 28 bars; a few
// more are allowed for a dark speck in the quiet zone or a bar split by
// noise. A run of more bars of one width (the rows of a display, wood
// grain) is no symbol: its bars would not count 28 on the centre line.
constexpr int32_t kWalkBars = kBars + 4;

// Space classes, first space first: the digit they make.
constexpr int32_t kDigitClasses[10] = {2, 2000, 1100, 200, 1010, 110, 20, 1001, 101, 11};

int32_t digitOf(const int32_t c[4]) {
    const int32_t key = c[0] * 1000 + c[1] * 100 + c[2] * 10 + c[3];
    for (int32_t d = 0; d < 10; ++d)
        if (kDigitClasses[d] == key)
            return d;
    return -1;
}

// a within a ratio of r/10 of b (strictly).
bool within(int64_t a, int64_t b, int64_t r) {
    return a > b ? a * 10 < b * r : b * 10 < a * r;
}

FixPoint along(const FixPoint &p, const UnitVector &dir, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(p.x + int64_t{dir.x} * tenths / 10),
                    static_cast<int32_t>(p.y + int64_t{dir.y} * tenths / 10)};
}

// Extracts one line (pixels long) into a slot with an adaptive threshold:
// the widths count, negative on failure (the slot then counts -1).
int32_t extractLine(DecoderContext *ctx, int32_t slot, const FixPoint &start, const UnitVector &dir,
                    int32_t length) {
    return postal_extractLine(ctx, slot, start, dir, length);
}

int32_t widthsOf(const ProbeEdgeSlot &s) {
    return s.count < 0 ? 0 : (s.count > kSlotMaxEdges - 1 ? kSlotMaxEdges - 1 : s.count);
}

int32_t widthAt(const ProbeEdgeSlot &s, int32_t k) {
    return s.edges[k + 1] - s.edges[k];
}

// Classes the spaces of one group (first space at `first`, every second
// element): 0 narrow, 1 wide. Returns the number of wide spaces and the
// narrowest and widest.
int32_t wideSpaces(const int32_t *w, int32_t first, int32_t n, bool wide[4], int32_t *m,
                   int32_t *M) {
    int32_t lo = w[first], hi = w[first];
    for (int32_t i = 1; i < n; ++i) {
        const int32_t v = w[first + 2 * i];
        lo = v < lo ? v : lo;
        hi = v > hi ? v : hi;
    }
    int32_t count = 0;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t v = w[first + 2 * i];
        // Below 1.8 times the narrowest every space is narrow.
        const bool narrow =
            10 * int64_t{hi} < 18 * int64_t{lo} || (2 * v < 3 * int64_t{lo} && v - lo < hi - v);
        wide[i] = !narrow;
        count += narrow ? 0 : 1;
    }
    *m = lo;
    *M = hi;
    return count;
}

// The seven digits of 55 element widths (element 0 a bar), or false.
bool digitsOf(const int32_t *w, int32_t digits[kDigits]) {
    bool wide[4];
    int32_t m = 0, M = 0;
    const int32_t n0 = wideSpaces(w, 1, 3, wide, &m, &M);
    (void)n0;
    // The first group's fourth space lies before the first bar: tried as
    // each class in turn.
    const int32_t wideClass = 2 * int64_t{M} > 7 * int64_t{m} ? 2 : 1;
    int32_t c[4] = {0, wide[0] ? wideClass : 0, wide[1] ? wideClass : 0, wide[2] ? wideClass : 0};
    digits[0] = -1;
    for (int32_t first = 0; first < 3 && digits[0] < 0; ++first) {
        c[0] = first;
        digits[0] = digitOf(c);
    }
    if (digits[0] < 0)
        return false;
    for (int32_t g = 1; g < kDigits; ++g) {
        const int32_t nw = wideSpaces(w, 7 + 8 * (g - 1), 4, wide, &m, &M);
        if (nw != 1 && nw != 2)
            return false;
        for (int32_t i = 0; i < 4; ++i)
            c[i] = wide[i] ? (nw == 1 ? 2 : 1) : 0;
        digits[g] = digitOf(c);
        if (digits[g] < 0)
            return false;
    }
    int32_t sum = 0;
    for (int32_t g = 0; g < kDigits; ++g)
        sum += digits[g];
    return sum % 10 == 0;
}

} // namespace

// Walks along the run of bars from `start` (pixels, Q10) in `dir` to its
// end: the distance to the last bar's far edge in tenths of a pixel (0 when
// no bar follows the start), -1 when no end is found within the probes or
// the walk passes more than `limit` bars, 999 on a stop request. Widths in
// tenths of a pixel. `bars` (may be null) gets the bars passed.
int32_t koreaPost_walkRun(DecoderContext *ctx, FixPoint start, const UnitVector &dir,
                          int32_t meanBar, int32_t limit, int32_t *bars) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    int64_t walked = 0;
    // Bars passed on the probes before this one (each probe's last bar is
    // seen again on the next).
    int32_t passed = 0;
    int32_t scratch = 0;
    int32_t &seen = bars != nullptr ? *bars : scratch;
    seen = 0;
    for (int32_t probe = 0; probe < kWalkProbes; ++probe) {
        // A tilted symbol's bars widen or narrow along the run: each probe
        // judges its bars by the width of the bars on the probe before.
        int32_t length = 72 * meanBar / 10;
        if (length < 24)
            length = 24;
        const int64_t quiet = int64_t{kQuietBars} * meanBar;
        int32_t r = extractLine(ctx, 0, start, dir, length);
        // A probe shortened at the image's edge: light after its last bar
        // runs to the edge, which ends the run as a quiet zone would.
        bool atEdge = false;
        while (r == kProbeOutside && length > 8) {
            length = length * 3 / 4;
            atEdge = true;
            r = extractLine(ctx, 0, start, dir, length);
        }
        // No edge at all: the run ended at the probe's start.
        if (r < 0 && r != -1)
            return -1;
        const int32_t n = widthsOf(s);
        if (r == -1 || s.count < 0 || s.edges[0] >= quiet)
            return static_cast<int32_t>(walked);
        // The last bar's far edge before a space too wide for the symbol
        // or a bar of another width.
        int32_t lastEnd = -1, lastStart = -1;
        bool ended = false;
        int64_t barSum = 0;
        int32_t barCount = 0;
        for (int32_t k = 0; k + 1 <= n; k += 2) {
            if (!within(widthAt(s, k), meanBar, 18)) {
                ended = true;
                break;
            }
            barSum += widthAt(s, k);
            ++barCount;
            lastStart = s.edges[k];
            lastEnd = s.edges[k + 1];
            const int64_t space = k + 2 <= n ? widthAt(s, k + 1)
                                  : atEdge   ? quiet
                                             : int64_t{length} * 10 - lastEnd;
            if (space >= quiet) {
                ended = true;
                break;
            }
        }
        // More bars than a symbol holds: refused before the run is walked
        // to its far end.
        seen = passed + barCount;
        if (seen > limit)
            return -1;
        if (ended)
            return static_cast<int32_t>(walked + (lastEnd >= 0 ? lastEnd : 0));
        passed = seen - 1;
        // Every bar on the probe was the symbol's: go on from just before
        // the last whole bar.
        const int32_t advance = lastStart - meanBar / 2;
        if (lastStart < 0 || advance <= 0)
            return -1;
        walked += advance;
        start = along(start, dir, advance);
        meanBar = static_cast<int32_t>(barSum / barCount);
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    return -1;
}

namespace {

// The bars of the centre line whose width differs from their neighbours'
// by three tenths or more: each bar against the mean of the six nearest bars
// (three each side, shifted at the ends), so a tilted symbol whose bars
// widen along the run keeps them all.
int32_t oddBars(const ProbeEdgeSlot &c) {
    constexpr int32_t kNear = 3;
    int32_t odd = 0;
    for (int32_t b = 0; b < kBars; ++b) {
        int32_t from = b - kNear;
        from = from < 0 ? 0 : (from + 2 * kNear >= kBars ? kBars - 1 - 2 * kNear : from);
        int64_t sum = 0;
        for (int32_t j = from; j <= from + 2 * kNear; ++j)
            sum += j == b ? 0 : widthAt(c, 2 * j);
        odd += within(widthAt(c, 2 * b), sum / (2 * kNear), 13) ? 0 : 1;
    }
    return odd;
}

} // namespace

int32_t koreaPost_decodeWidths(DecoderContext *ctx, const int32_t *widths, int32_t count) {
    if (ctx == nullptr || widths == nullptr || count != kElements)
        return -1;
    int32_t w[kElements];
    for (int32_t k = 0; k < kElements; ++k)
        w[k] = widths[k];
    int32_t digits[kDigits];
    bool ok = digitsOf(w, digits);
    if (!ok) {
        for (int32_t k = 0; k < kElements; ++k)
            w[k] = widths[kElements - 1 - k];
        ok = digitsOf(w, digits);
    }
    if (!ok)
        return -1;
    PostalState &ps = ctx->postal;
    for (int32_t g = 0; g < kDigits; ++g)
        ps.charValues[g] = digits[g];
    ps.charCount = kDigits;
    char text[kDigits + 1];
    for (int32_t g = 0; g < 6; ++g)
        text[g] = static_cast<char>('0' + digits[5 - g]);
    text[6] = static_cast<char>('0' + digits[6]);
    text[7] = 0;
    postal_setResult(ctx, text, kDigits, SYMX_KOREAPOST, 'k');
    return 0;
}

int32_t kraodc00(DecoderContext *ctx) {
    if (ctx == nullptr)
        return -1;
    PostalState &ps = ctx->postal;
    if (ps.koreaBars != kBars)
        return -1;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    if (widthsOf(s) < kElements)
        return -1;
    int32_t w[kElements];
    for (int32_t k = 0; k < kElements; ++k) {
        w[k] = widthAt(s, k);
    }
    if (koreaPost_decodeWidths(ctx, w, kElements) != 0)
        return -1;
    for (int32_t k = 0; k < 4; ++k) {
        ctx->result.corners[k][0] = ps.koreaCorners[k][0];
        ctx->result.corners[k][1] = ps.koreaCorners[k][1];
    }
    return 0;
}

int32_t koreaPost_firstLines(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                             int32_t length) {
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    ctx->postal.edgeLevel = 0;
    // The centre line alone shows whether the bars are of one width: the
    // outer lines are extracted only for a run that passes that test.
    if (extractLine(ctx, 0, starts[0], dir, length) < 0)
        return -1;
    const int32_t n0 = sl[0].count;
    if (n0 < 1)
        return -1;
    // Bars of one width on the centre line.
    int64_t sum = 0;
    int32_t bars = 0;
    for (int32_t k = 0; k + 1 <= widthsOf(sl[0]); k += 2, ++bars)
        sum += widthAt(sl[0], k);
    if (bars < 3)
        return -1;
    const int32_t mean = static_cast<int32_t>(sum / bars);
    int32_t similar = 0;
    for (int32_t k = 0; k + 1 <= widthsOf(sl[0]); k += 2)
        similar += within(widthAt(sl[0], k), mean, 15) ? 1 : 0;
    if (similar * 10 < bars * 8 || mean <= 0)
        return -1;
    // The outer lines cross as many edges, give or take a few, on one side
    // at least.
    for (int32_t i = 1; i < 3; ++i)
        if (extractLine(ctx, i, starts[i], dir, length) < 0)
            return -1;
    if (std::abs(n0 - sl[1].count) > 7 && std::abs(n0 - sl[2].count) > 7)
        return -1;
    return mean;
}

int32_t kravte00(DecoderContext *ctx, int32_t ax, int32_t ay, int32_t bx, int32_t by,
                 UnitVector *dir, FixPoint starts[3]) {
    if (ctx == nullptr || dir == nullptr || starts == nullptr || (dir->x == 0 && dir->y == 0))
        return -1;
    LinearState &lin = ctx->linear;
    PostalState &ps = ctx->postal;
    ps.koreaBars = 0;
    ps.edgeLevel = 0;
    const UnitVector u = *dir;
    // Three starts on A-B: its middle and a third of the way to each end.
    const int64_t mx = (int64_t{ax} + bx) * 512, my = (int64_t{ay} + by) * 512;
    const int64_t tx = (int64_t{bx} - ax) * 1024 / 3, ty = (int64_t{by} - ay) * 1024 / 3;
    starts[0] = FixPoint{static_cast<int32_t>(mx), static_cast<int32_t>(my)};
    starts[1] = FixPoint{static_cast<int32_t>(mx - tx), static_cast<int32_t>(my - ty)};
    starts[2] = FixPoint{static_cast<int32_t>(mx + tx), static_cast<int32_t>(my + ty)};
    int32_t inside = 0;
    for (int32_t i = 0; i < 3; ++i)
        inside += uiiyet00(ctx, 0, starts[i].x >> 10, starts[i].y >> 10);
    if (inside >= 2)
        return -1;
    int32_t step = lin.samplingStep == 2 ? 2 : 1;
    int32_t module = lin.moduleEstimate > 0 ? lin.moduleEstimate : 10;
    // The first lines: long enough for a few digits.
    int32_t length = 30 * step * module / 10;
    if (length < 24)
        length = 24;
    const int32_t mean = koreaPost_firstLines(ctx, starts, u, length);
    if (mean < 0)
        return -1;
    if (step == 2) {
        step = 1;
        module *= 2;
    }
    // Bar width in tenths of a pixel.
    const int32_t meanBar = mean;
    int32_t forwardBars = 0;
    const int32_t forward = koreaPost_walkRun(ctx, starts[0], u, meanBar, kWalkBars, &forwardBars);
    if (forward == KXD_STOP)
        return KXD_STOP;
    // A run without an end forward is refused whatever lies behind.
    if (forward < 0)
        return -1;
    const UnitVector back{-u.x, -u.y};
    // The way back may pass what is left of a symbol's bars (the bar at the
    // start may count both ways).
    const int32_t backward =
        koreaPost_walkRun(ctx, starts[0], back, meanBar, kWalkBars + 1 - forwardBars, nullptr);
    if (backward == KXD_STOP)
        return KXD_STOP;
    if (backward < 0)
        return -1;
    // The whole run on the centre line, from a margin before its first bar.
    const int32_t margin = 3 * meanBar;
    const int64_t from = -(int64_t{backward} + margin);
    const int32_t span = forward + backward + 2 * margin;
    for (int32_t i = 0; i < 3; ++i)
        starts[i] = along(starts[i], u, from);
    // A run whose middle lies in a symbol already read is that symbol,
    // found again from another segment.
    const FixPoint middle = along(starts[0], u, span / 2);
    if (uiiyet00(ctx, 0, middle.x >> 10, middle.y >> 10))
        return -1;
    if (extractLine(ctx, 0, starts[0], u, span / 10 + 1) < 0)
        return -1;
    ProbeEdgeSlot &c = ctx->toolbox.slots[0];
    if (c.count % 2 == 0 && c.count > 0)
        --c.count;
    if ((c.count + 1) / 2 != kBars)
        return -1;
    if (oddBars(c) > 1)
        return -1;
    ps.koreaBars = kBars;
    lin.locatorId = kPostalLocator;
    lin.samplingStep = step;
    lin.moduleEstimate = module;
    // Corners: the outer lines widened by half their spacing.
    const int64_t hx = (int64_t{starts[2].x} - starts[1].x) / 2;
    const int64_t hy = (int64_t{starts[2].y} - starts[1].y) / 2;
    const FixPoint s1{static_cast<int32_t>(starts[1].x - hx),
                      static_cast<int32_t>(starts[1].y - hy)};
    const FixPoint s2{static_cast<int32_t>(starts[2].x + hx),
                      static_cast<int32_t>(starts[2].y + hy)};
    const FixPoint corner[4] = {s1, along(s1, u, span), along(s2, u, span), s2};
    for (int32_t k = 0; k < 4; ++k) {
        ps.koreaCorners[k][0] = (corner[k].x + 512) >> 10;
        ps.koreaCorners[k][1] = (corner[k].y + 512) >> 10;
    }
    return 0;
}
