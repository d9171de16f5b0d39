// Postal bar-state scan driver: validates a candidate sampled along three
// lines, tracks its full-height bars, fits three scan lines (centre and one
// near each end of the full bars), measures the symbol's extent and hands
// the bar states to the dispatcher, retrying with shifted outer lines.
#include <algorithm>
#include <bit>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

#include "databar/databar_api.h"
#include "databar/postal.h"
#include "databar/postal_result.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/matrix_state.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "linear/region.h"
#include "linear/search_api.h"

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>

#include "frame/lanes.h"
// The postal fit's sums and the bar walk's samples four lanes at a time;
// elsewhere the scalar loops.
#define KX_POSTAL_LANES 1
#endif

namespace {

constexpr int32_t kPostalLocator = 29;
// The full bars of every postal symbol stand a few pitches tall (Royal
// Mail, KIX and Intelligent Mail about four, Postnet and Japan Post three,
// six at most). A seed bar more pitches tall than this is a line of some
// other pattern (the dark rows between the dots of a display, a stripe of a
// screen): no postal reading can use it, and its tracking and reading on
// the projection along the bars would sum the pixels of a run hundreds of
// pixels long.
constexpr int32_t kTallestSeedPitches = 16;
// Widest bar (tenths of a pixel) for which a failed candidate or reading
// is tried again at half-pixel steps.
constexpr int32_t kHalfPixelPassMaxBar = 28;
// Widest bar (tenths of a pixel) for which a failed half-pixel reading is
// tried once more with the lines fitted to bar ends found to a fraction of
// a pixel (up to a pixel and a fifth: wider bars gained nothing on a sweep
// and the postal-looking frame's candidates would pay for a third pass).
constexpr int32_t kSubPixelEndsMaxBar = 12;
// Widest bar (tenths of a pixel) tracked and read on the projection along
// the bars once the lines fail: blurred bars of a pixel and a half measure
// up to two pixels on the lines.
constexpr int32_t kProjectedMaxBar = 20;
// A sweep line's start offered as a postal candidate: the line is looked
// at from two pixels before the start (tenths) over 48 pixels, and needs
// 12 edges of which the first 8 bars are mostly alike. The bars' direction
// lies within 60 degrees of the sweep line (cosine, Q20), from the grey
// gradients over a window of at least 6 pixels either way. Only bars of
// up to 2.5 px: wider ones are read from the bar lines the search traces
// along them.
constexpr int32_t kScanStartBack = 20;
constexpr int32_t kScanStartLength = 48;
constexpr int32_t kScanStartEdges = 12;
constexpr int32_t kScanStartBars = 8;
constexpr int64_t kScanStartLeastCos = 524288;
constexpr int32_t kScanStartLeastHalfSide = 6;
constexpr int32_t kScanStartMaxBar = 25;
// A sweep line crossing the bars more than 30 degrees off their direction
// (cosine below, Q20) leaves a symbol 8 to 16 px tall after four or five
// bars: 8 edges of 4 alike bars of up to 2 px serve there, their direction
// from the smallest window.
constexpr int32_t kScanStartSteepEdges = 8;
constexpr int64_t kScanStartSteepCos = 908093;
constexpr int32_t kScanStartSteepMaxBar = 20;
// Least edge level (grey levels) of a sweep-line start's first line for
// the second look at half-pixel steps.
constexpr int32_t kFinePassLeastLevel = 14;
// ... and its mean element width (tenths of a pixel) over its first 17
// edges: at most 3 px, or 4.5 px where it holds at most 12 edges.
constexpr int32_t kFinePassEdges = 17;
constexpr int32_t kFinePassElement = 30;
constexpr int32_t kFinePassFewEdges = 12;
constexpr int32_t kFinePassFewElement = 45;
// Least darkening (grey levels) past the outer bars, up to the image's
// edge, that counts as ink there; the means taken there reach this many
// pixels either way along the bars.
constexpr int32_t kLeastDarkening = 16;
constexpr int32_t kEdgeMeanHalf = 3;

// Probe length of the run walk, in bar widths.
constexpr int32_t kProbeFactor = 16;

int64_t dist2(const int32_t a[2], const int32_t b[2]) {
    const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
    return dx * dx + dy * dy;
}

// a within a ratio of r/100 of b (strictly).
bool within(int64_t a, int64_t b, int64_t r) {
    return a > b ? a * 100 < b * r : b * 100 < a * r;
}

// Orders a bar's ends so that A lies on the left of the reading direction
// (the ascender side of a symbol read in its own direction).
void orderEnds(int32_t a[2], int32_t b[2], const UnitVector &dir) {
    const int64_t cross = int64_t{dir.x} * (b[1] - a[1]) - int64_t{dir.y} * (b[0] - a[0]);
    if (cross < 0)
        for (int k = 0; k < 2; ++k) {
            const int32_t t = a[k];
            a[k] = b[k];
            b[k] = t;
        }
}

int32_t edgesOf(const ProbeEdgeSlot &s) {
    const int32_t e = s.count + 1;
    return e < 0 ? 0 : (e > kSlotMaxEdges ? kSlotMaxEdges : e);
}

// A line's extraction kept for the reading's offset search: the edge level
// before and after it, its result and what it left in its slot (the edges
// and widths in borrowed memory of kKeptLineInts words).
struct KeptLine {
    bool held = false;
    int32_t levelBefore = 0, result = 0, levelAfter = 0;
    int32_t count = -1, levelMax = 0, levelMin = 0, barLevelMax = 0, minModulation = 0,
            thresholdWindow = 0, charPeriod = 0;
    int32_t *edges = nullptr; // then the widths, kSlotMaxEdges on
};
constexpr int32_t kKeptLineInts = 2 * kSlotMaxEdges;
// The offsets of one outer line the search takes.
constexpr int32_t kOffsetSteps = 9;
static_assert((kOffsetSteps + 1) * kKeptLineInts <= FREQ_SIZE * FREQ_SIZE, "kept lines");

void keepLine(KeptLine &k, const ProbeEdgeSlot &s, int32_t levelBefore, int32_t result,
              int32_t levelAfter) {
    const int32_t e = edgesOf(s);
    std::copy(s.edges, s.edges + e, k.edges);
    std::copy(s.widths, s.widths + (e > 1 ? e - 1 : 0), k.edges + kSlotMaxEdges);
    k.held = true;
    k.levelBefore = levelBefore;
    k.result = result;
    k.levelAfter = levelAfter;
    k.count = s.count;
    k.levelMax = s.levelMax;
    k.levelMin = s.levelMin;
    k.barLevelMax = s.barLevelMax;
    k.minModulation = s.minModulation;
    k.thresholdWindow = s.thresholdWindow;
    k.charPeriod = s.charPeriod;
}

void layLine(ProbeEdgeSlot &s, const KeptLine &k) {
    s.count = k.count;
    const int32_t e = edgesOf(s);
    std::copy(k.edges, k.edges + e, s.edges);
    std::copy(k.edges + kSlotMaxEdges, k.edges + kSlotMaxEdges + (e > 1 ? e - 1 : 0), s.widths);
    s.levelMax = k.levelMax;
    s.levelMin = k.levelMin;
    s.barLevelMax = k.barLevelMax;
    s.minModulation = k.minModulation;
    s.thresholdWindow = k.thresholdWindow;
    s.charPeriod = k.charPeriod;
}

FixPoint along(const FixPoint &p, const UnitVector &dir, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(p.x + int64_t{dir.x} * tenths / 10),
                    static_cast<int32_t>(p.y + int64_t{dir.y} * tenths / 10)};
}

// The bar-end walk probes along the scan line: rows for bars across x,
// columns for bars across y. Kept for the read and restored after it.
struct ScanLineGuard {
    ScanLineEdges &line;
    int32_t column, run;
    ScanLineGuard(DecoderContext *ctx, const UnitVector &dir)
        : line(ctx->toolbox.scanLine), column(line.lineIsColumn), run(line.runDirection) {
        const bool alongX = std::abs(dir.x) >= std::abs(dir.y);
        line.lineIsColumn = alongX ? 0 : 1;
        line.runDirection = (alongX ? dir.x : dir.y) < 0 ? -1 : 1;
    }
    ~ScanLineGuard() {
        line.lineIsColumn = column;
        line.runDirection = run;
    }
};

// Grey at a FixPoint (polarity applied), -1 outside the image.
int32_t greyAt(DecoderContext *ctx, const ImageView &img, const FixPoint &p) {
    const int32_t x = p.x >> 10, y = p.y >> 10;
    if (x < 1 || y < 1 || x > img.width - 3 || y > img.height - 3)
        return -1;
    const int32_t g = fxmtbl01(img.pixels, img.lineDelta, p.x, p.y);
    return ctx->linear.polarity == -1 ? 255 - g : g;
}

// Light sample of the postal bar walk, in tenths of a bar width past the
// bar's middle: bars and gaps are about as wide, so the gap's middle lies
// a bar width out; a little further keeps clear of the bar's blur and well
// short of the next bar (one and a half bar widths out is its edge).
constexpr int32_t kPostalLightAt = 12;

// The bar walk's steps while each step's middle sample lies a pixel inside
// the image's edges (`innerX`, `innerY` as the walk lays them): from (px,
// py), at most `steps` steps of (stepX, stepY), each re-centred on the
// darkest of the middle sample and the two (sx, sy) either way of it (the
// first on a tie). Ends at a step whose darkest grey, polarity applied, is
// above `threshold` (kWalkLight, the point kept), with `kStop` at a point
// whose distance from `stop.o` along `stop.v` exceeds `stop.above`
// (kWalkStopped, that point taken), or at a middle sample nearer the edges
// (kWalkEdge: the step is left to the caller's general form). The steps
// taken (kWalkSteps when all were). One form per polarity and height
// test: no test of either per sample. The steps that cannot reach the
// edges or the height are taken in runs without those tests.
enum WalkEnd : int32_t { kWalkSteps, kWalkEdge, kWalkLight, kWalkStopped };

struct WalkStop {
    FixPoint o;
    UnitVector v;
    int64_t above;
};

// With `kLanes` (x86-64; the image's sides and line step below 32768) the
// three samples of a step are taken at once in lanes 0 to 2 of
// bilinearLanes (lane 3 repeats the middle one), the same greys as
// fxmtbl01's one by one.
template <bool kInverted, bool kStop, bool kLanes>
int32_t walkInnerSteps(const uint8_t *pixels, int32_t lineDelta, int32_t &px, int32_t &py,
                       int32_t stepX, int32_t stepY, int32_t sx, int32_t sy, uint32_t innerX,
                       uint32_t innerY, int32_t threshold, const WalkStop &stop, int32_t steps,
                       WalkEnd &end) {
    int32_t x = px, y = py, n = 0;
    // Inverted, the polarity's grey 255 - g is above `threshold` when g is
    // below 255 - threshold.
    const int32_t bound = kInverted ? 255 - threshold : threshold;
    end = kWalkSteps;
#ifdef KX_POSTAL_LANES
    const __m128i acrossX = _mm_setr_epi32(-sx, 0, sx, 0), acrossY = _mm_setr_epi32(-sy, 0, sy, 0);
    const __m128i ldLanes = _mm_set1_epi32(lineDelta);
#endif
    // One step from (x, y): re-centred on the darkest of its three
    // samples, false (the point kept) when that one is light.
    auto darkStep = [&]() -> bool {
        const int32_t qx = x + stepX, qy = y + stepY;
        int32_t best, g0, g1;
#ifdef KX_POSTAL_LANES
        if (kLanes) {
            const __m128i greys = bilinearLanes(
                pixels, pixels + lineDelta, _mm_add_epi32(_mm_set1_epi32(qx), acrossX),
                _mm_add_epi32(_mm_set1_epi32(qy), acrossY), ldLanes);
            const auto low = static_cast<uint64_t>(_mm_cvtsi128_si64(greys));
            g0 = static_cast<int32_t>(low & 0xffffffffu);
            best = static_cast<int32_t>(low >> 32);
            g1 = _mm_cvtsi128_si32(_mm_unpackhi_epi64(greys, greys));
        } else
#endif
        {
            best = fxmtbl01(pixels, lineDelta, qx, qy);
            g0 = fxmtbl01(pixels, lineDelta, qx - sx, qy - sy);
            g1 = fxmtbl01(pixels, lineDelta, qx + sx, qy + sy);
        }
        int32_t bestX = qx, bestY = qy;
        if (kInverted ? g0 > best : g0 < best) {
            best = g0;
            bestX = qx - sx;
            bestY = qy - sy;
        }
        if (kInverted ? g1 > best : g1 < best) {
            best = g1;
            bestX = qx + sx;
            bestY = qy + sy;
        }
        if (kInverted ? best < bound : best > bound)
            return false;
        x = bestX;
        y = bestY;
        return true;
    };
    // A step moves (stepX, stepY) and then by (sx, sy) one way, the other
    // or not at all: j steps on, a middle sample lies within j (|stepX| +
    // |sx|) of the point along x (so along y). From a point that far
    // inside the box (2 to inner + 1 whole pixels) that many steps are
    // taken without testing each against the edges (the moves are rounded
    // up to a power of two: a shift, no division). Likewise the distance
    // along `stop.v` grows by at most `rise` a step, and a run that keeps
    // below the height needs no test of it.
    const int64_t loX = 2048, hiX = (int64_t{innerX} + 2) * 1024 - 1;
    const int64_t loY = 2048, hiY = (int64_t{innerY} + 2) * 1024 - 1;
    const int32_t shiftX = std::bit_width(static_cast<uint32_t>(std::abs(stepX) + std::abs(sx)));
    const int32_t shiftY = std::bit_width(static_cast<uint32_t>(std::abs(stepY) + std::abs(sy)));
    const int64_t across = int64_t{sx} * stop.v.x + int64_t{sy} * stop.v.y;
    const int64_t rise =
        int64_t{stepX} * stop.v.x + int64_t{stepY} * stop.v.y + (across < 0 ? -across : across);
    const int32_t riseShift = rise > 0 ? std::bit_width(static_cast<uint64_t>(rise)) : 0;
    auto height = [&]() {
        return (int64_t{x} - stop.o.x) * stop.v.x + (int64_t{y} - stop.o.y) * stop.v.y;
    };
    while (n < steps) {
        const int64_t roomX = std::min(x - loX, hiX - x), roomY = std::min(y - loY, hiY - y);
        int64_t run = std::min(roomX >> shiftX, roomY >> shiftY);
        run = std::min<int64_t>(run, steps - n);
        if (kStop) {
            const int64_t room = stop.above - height();
            if (room < 0)
                run = 0;
            else if (rise > 0)
                run = std::min(run, room >> riseShift);
        }
        if (run > 0) {
            const int32_t last = n + static_cast<int32_t>(run);
            for (; n < last; ++n)
                if (!darkStep()) {
                    end = kWalkLight;
                    break;
                }
            if (end != kWalkSteps)
                break;
            continue;
        }
        // A step near the edges or the height: tested as it is taken.
        const int32_t qx = x + stepX, qy = y + stepY;
        if (static_cast<uint32_t>((qx >> 10) - 2) >= innerX ||
            static_cast<uint32_t>((qy >> 10) - 2) >= innerY) {
            end = kWalkEdge;
            break;
        }
        if (!darkStep()) {
            end = kWalkLight;
            break;
        }
        if (kStop && height() > stop.above) {
            end = kWalkStopped;
            break;
        }
        ++n;
    }
    px = x;
    py = y;
    return n;
}

// Walks a bar from a point on its leading edge (the two points lie on it,
// on lines either side of the bar's middle) to both ends, following the
// bar's dark centre half a pixel at a time; the light level is sampled
// `lightAt` tenths of a bar width past the bar's middle. Writes the ends
// (whole pixels) and returns the squared length, 0 when the bar is not
// dark there: between the whole-pixel ends, or with `fineLength` between
// the last dark points reached (bars of a pixel or two then keep one
// length, where their rounded ends differ by a pixel either way).
// With `tallerThan10` (tenths of a pixel, 0 for none) the caller needs
// only know whether the bar stands taller than that: the walk stops once
// its ends lie further apart along the bar, by more than two pixels, and
// returns the squared length between the points reached then (a line of
// wood grain or a display's row is otherwise walked across the image).
int32_t walkBarEnds(DecoderContext *ctx, const FixPoint seg[2], const UnitVector &dir,
                    int32_t barWidth10, int32_t lightAt, bool fineLength, int32_t a[2],
                    int32_t b[2], int64_t tallerThan10 = 0) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return 0;
    const int64_t half = barWidth10 / 2;
    FixPoint c0 = along(seg[0], dir, half), c1 = along(seg[1], dir, half);
    UnitVector u{0, 0};
    if (fxmtgt00(&u, c0.x >> 4, c0.y >> 4, c1.x >> 4, c1.y >> 4) == 0) {
        u = UnitVector{-dir.y, dir.x};
    }
    const FixPoint mid{static_cast<int32_t>((int64_t{c0.x} + c1.x) / 2),
                       static_cast<int32_t>((int64_t{c0.y} + c1.y) / 2)};
    const int32_t dark = greyAt(ctx, img, mid);
    const FixPoint light = along(mid, dir, int64_t{barWidth10} * lightAt / 10);
    const int32_t bright = greyAt(ctx, img, light);
    if (dark < 0 || bright < 0 || bright - dark < 16)
        return 0;
    const int32_t threshold = (dark + bright) / 2;
    const int32_t midPixel[2] = {(mid.x + 512) >> 10, (mid.y + 512) >> 10};
    int32_t ends[2][2] = {{midPixel[0], midPixel[1]}, {midPixel[0], midPixel[1]}};
    FixPoint reached[2] = {mid, mid};
    // Every step moves half a pixel along the bar (`u`) and re-centres
    // across it, so the ends' distance along `u` only grows: once it
    // exceeds the height asked about (Q10 pixels, two pixels of slack for
    // the ends rounded to whole pixels), the bar is taller. Heights near
    // the longest length returned are walked in full.
    const int64_t uLength = static_cast<int64_t>(
        isqrt64(static_cast<uint64_t>(int64_t{u.x} * u.x + int64_t{u.y} * u.y)));
    const int64_t stopAbove = tallerThan10 > 0 && tallerThan10 < 10000 && uLength > 0
                                  ? (tallerThan10 * 1024 / 10 + 2048) * uLength
                                  : 0;
    // A step's three samples lie at the same offsets from the point
    // before it every time (half a pixel along the bar, then half a pixel
    // either way across it), and every point the walk reaches lies inside
    // the image: the offsets are taken once, and each sample is greyAt's
    // in whole numbers of 32 bits.
    const bool inverted = ctx->linear.polarity == -1;
    const uint32_t lastX = static_cast<uint32_t>(img.width - 4);
    const uint32_t lastY = static_cast<uint32_t>(img.height - 4);
    auto sample = [&](int32_t x, int32_t y) -> int32_t {
        // greyAt's test x < 1 || x > width - 3 (the image is at least four
        // pixels wide and high here, or `dark` was -1).
        if (static_cast<uint32_t>((x >> 10) - 1) > lastX ||
            static_cast<uint32_t>((y >> 10) - 1) > lastY)
            return -1;
        const int32_t g = fxmtbl01(img.pixels, img.lineDelta, x, y);
        return inverted ? 255 - g : g;
    };
    const int32_t sideX[2] = {static_cast<int32_t>(int64_t{dir.x} * -5 / 10),
                              static_cast<int32_t>(int64_t{dir.x} * 5 / 10)};
    const int32_t sideY[2] = {static_cast<int32_t>(int64_t{dir.y} * -5 / 10),
                              static_cast<int32_t>(int64_t{dir.y} * 5 / 10)};
    // Middles from 2 to width - 4 (height - 4), with the points across no
    // more than a pixel from them.
    const uint32_t innerX = lastX > 0 ? lastX - 1 : 0, innerY = lastY > 0 ? lastY - 1 : 0;
    const bool near = std::abs(sideX[0]) <= 1024 && std::abs(sideX[1]) <= 1024 &&
                      std::abs(sideY[0]) <= 1024 && std::abs(sideY[1]) <= 1024;
    // The three samples of an inner step in lanes where the image allows.
#ifdef KX_POSTAL_LANES
    const bool lanes = bandLanesFit(img, 4);
#else
    const bool lanes = false;
#endif
    bool stopped = false;
    for (int32_t side = 0; side < 2 && !stopped; ++side) {
        const UnitVector v = side == 0 ? UnitVector{-u.x, -u.y} : u;
        const int32_t stepX = static_cast<int32_t>(int64_t{v.x} * 5 / 10);
        const int32_t stepY = static_cast<int32_t>(int64_t{v.y} * 5 / 10);
        // The other side's point: its end, or the middle not yet walked
        // from (the spread times the length of `u`).
        const FixPoint o = side == 0 ? mid : reached[0];
        int32_t px = mid.x, py = mid.y;
        for (int32_t n = 0; n < 2048; ++n) {
            if (near) {
                // The steps well inside the image at once; the step that
                // leaves them, if any, takes the general form below.
                WalkEnd end = kWalkSteps;
                const WalkStop stop{o, v, stopAbove};
                auto steps = [&](auto inner) {
                    return inner(img.pixels, img.lineDelta, px, py, stepX, stepY, sideX[1],
                                 sideY[1], innerX, innerY, threshold, stop, 2048 - n, end);
                };
                if (lanes) {
                    if (stopAbove > 0)
                        n += inverted ? steps(walkInnerSteps<true, true, true>)
                                      : steps(walkInnerSteps<false, true, true>);
                    else
                        n += inverted ? steps(walkInnerSteps<true, false, true>)
                                      : steps(walkInnerSteps<false, false, true>);
                } else if (stopAbove > 0) {
                    n += inverted ? steps(walkInnerSteps<true, true, false>)
                                  : steps(walkInnerSteps<false, true, false>);
                } else {
                    n += inverted ? steps(walkInnerSteps<true, false, false>)
                                  : steps(walkInnerSteps<false, false, false>);
                }
                if (end == kWalkStopped)
                    stopped = true;
                if (end != kWalkEdge)
                    break;
            }
            const int32_t qx = px + stepX, qy = py + stepY;
            // Re-centre across the bar on the darkest of three points. The
            // points across lie within half a pixel of the middle one: with
            // that a pixel inside the image's edges, all three are inside.
            int32_t best, bestX = qx, bestY = qy;
            if (near && static_cast<uint32_t>((qx >> 10) - 2) < innerX &&
                static_cast<uint32_t>((qy >> 10) - 2) < innerY) {
                best = fxmtbl01(img.pixels, img.lineDelta, qx, qy);
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t rx = qx + sideX[k], ry = qy + sideY[k];
                    const int32_t g = fxmtbl01(img.pixels, img.lineDelta, rx, ry);
                    if (inverted ? g > best : g < best) {
                        best = g;
                        bestX = rx;
                        bestY = ry;
                    }
                }
                best = inverted ? 255 - best : best;
            } else {
                best = sample(qx, qy);
                for (int32_t k = 0; k < 2; ++k) {
                    const int32_t rx = qx + sideX[k], ry = qy + sideY[k];
                    const int32_t g = sample(rx, ry);
                    if (g >= 0 && (best < 0 || g < best)) {
                        best = g;
                        bestX = rx;
                        bestY = ry;
                    }
                }
            }
            if (best < 0 || best > threshold)
                break;
            px = bestX;
            py = bestY;
            if (stopAbove > 0 &&
                (int64_t{px} - o.x) * v.x + (int64_t{py} - o.y) * v.y > stopAbove) {
                stopped = true;
                break;
            }
        }
        ends[side][0] = (px + 512) >> 10;
        ends[side][1] = (py + 512) >> 10;
        reached[side] = FixPoint{px, py};
    }
    a[0] = ends[0][0], a[1] = ends[0][1], b[0] = ends[1][0], b[1] = ends[1][1];
    int64_t l2 = dist2(a, b);
    if (fineLength) {
        const int64_t dx = int64_t{reached[1].x} - reached[0].x;
        const int64_t dy = int64_t{reached[1].y} - reached[0].y;
        l2 = (dx * dx + dy * dy + (int64_t{1} << 19)) >> 20;
    }
    return l2 > 1048576 ? 0 : static_cast<int32_t>(l2);
}

// Extracts the edges of one line into a slot: the widths count, or
// negative (-99 outside the image). A level of 0 takes the adaptive
// threshold and records the level for the other lines.
int32_t extractLine(DecoderContext *ctx, int32_t slot, const FixPoint &start, const UnitVector &dir,
                    int32_t length) {
    PostalState &ps = ctx->postal;
    EdgeProbe p{};
    const int32_t sign = ctx->linear.polarity == -1 ? -1 : 1;
    const int32_t level = ps.edgeLevel;
    const int32_t fine = ps.samplesPerPixel == 2 ? 2 : 1;
    lctd2pb0(&p, dir.x / fine, dir.y / fine, length * fine, sign, level > 0 ? 1 : 4,
             level > 0 ? level : 1);
    p.startX = start.x;
    p.startY = start.y;
    // Half-pixel steps sample one interpolated line: across the bars the
    // difference then spans a pixel, not two, and bars at a pitch of two
    // pixels or less still show their edges.
    p.halfWidth = fine == 2 ? 0 : 1;
    p.span = 1;
    ProbeEdgeSlot &s = ctx->toolbox.slots[slot];
    s.edges[0] = 0;
    const int32_t r = poeeEg01(ctx, &p, slot, level > 0 ? 1 : 2);
    if (r >= 0 && level <= 0) {
        const int32_t weaker = -p.minSlope < p.maxSlope ? -p.minSlope : p.maxSlope;
        ps.edgeLevel = weaker / 3 > 8 ? weaker / 3 : 8;
    }
    if (r < 0)
        s.count = -1;
    else if (fine == 2)
        for (int32_t k = 0; k < edgesOf(s); ++k)
            s.edges[k] /= 2;
    return r;
}

} // namespace

int32_t postal_extractLine(DecoderContext *ctx, int32_t slot, const FixPoint &start,
                           const UnitVector &dir, int32_t length) {
    return extractLine(ctx, slot, start, dir, length);
}

int32_t postal_walkBarEnds(DecoderContext *ctx, const FixPoint seg[2], const UnitVector &dir,
                           int32_t barWidth10, int32_t a[2], int32_t b[2]) {
    return walkBarEnds(ctx, seg, dir, barWidth10, 15, false, a, b);
}

int32_t postal_walkBarEndsForTests(DecoderContext *ctx, const FixPoint seg[2],
                                   const UnitVector &dir, int32_t barWidth10, int32_t lightAt,
                                   bool fineLength, int64_t tallerThan10, int32_t a[2],
                                   int32_t b[2]) {
    if (ctx == nullptr || seg == nullptr || a == nullptr || b == nullptr)
        return 0;
    return walkBarEnds(ctx, seg, dir, barWidth10, lightAt, fineLength, a, b, tallerThan10);
}

// --- Candidate validation and bar tracking --------------------------------------

namespace {

// Each line i runs from starts[i] along dirs[i]; dirs[0] is across the bars.
// At most `limit` bars are recorded (kPostalTrackedBars for the postal
// reader, up to kPostalTrackSize). With `ownWidths` (bars of two widths,
// as a Pharmacode's) each bar is walked at its own width on the centre
// line, and the seed gives the length the others measure up to by its
// walked ends. Its walk is taken when the first other bar is to be
// walked; where none is, only with `keepSeed` (the seed then keeps its
// walked ends): a seed of wood grain or of a display's row walks across
// the image, and most runs of such bars find no second bar on the lines.
int32_t trackBars(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                  const UnitVector dirs[3], const FixPoint starts[3], int32_t edgeStep10,
                  int32_t limit = kPostalTrackedBars, bool ownWidths = false,
                  bool keepSeed = true) {
    const UnitVector &dir = dirs[0];
    PostalBarTrack &t = ctx->postal.track;
    t.count = 0;
    t.first = 0;
    PostalBar &seed = t.bars[0];
    seed.a[0] = a[0], seed.a[1] = a[1], seed.b[0] = b[0], seed.b[1] = b[1];
    orderEnds(seed.a, seed.b, dir);
    const int64_t L0 = dist2(a, b);
    seed.length2 = static_cast<int32_t>(L0 > INT32_MAX ? INT32_MAX : L0);
    seed.position = 0;
    t.count = 1;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t E0 = edgesOf(sl[0]);
    if (E0 < 2)
        return 1;
    int64_t accept = L0 * 13 / 16;
    const int32_t half = ctx->linear.barModuleEstimate / 2;
    const ImageView img = tbxCurrentImage(ctx);
    // Positions in tenths of a pixel: edge positions times the step.
    auto px = [&](int32_t e) { return static_cast<int32_t>(int64_t{e} * edgeStep10 / 10); };
    // With `ownWidths` the seed is the centre line's first bar: walked from
    // its leading edge there at its own width. False when it is not dark
    // there (no bar is then tracked).
    bool seedWalked = false;
    auto walkSeed = [&]() {
        seedWalked = true;
        const int32_t w0 = px(sl[0].edges[1] - sl[0].edges[0]);
        const FixPoint lead = along(starts[0], dir, px(sl[0].edges[0]));
        const FixPoint seg[2] = {lead, lead};
        int32_t sa[2], sb[2];
        const int64_t h0 = walkBarEnds(ctx, seg, dir, w0, kPostalLightAt, true, sa, sb);
        if (h0 <= 0)
            return false;
        seed.a[0] = sa[0], seed.a[1] = sa[1], seed.b[0] = sb[0], seed.b[1] = sb[1];
        orderEnds(seed.a, seed.b, dir);
        seed.length2 = static_cast<int32_t>(h0 > INT32_MAX ? INT32_MAX : h0);
        accept = h0 * 13 / 16;
        return true;
    };
    if (!ownWidths) {
        // The seed's whole-pixel ends may lie a pixel beyond the dark this walk
        // reaches on the same bar (blurred bars of a pixel: a seed of eight
        // pixels walks to six, and no other full bar measured up to it).
        // The seed is walked as the other bars are, and a shorter walk sets the
        // measure, never below 10/16 of the seed's (bars of five modules in
        // eight stay out).
        {
            const FixPoint m{(a[0] + b[0]) * 512, (a[1] + b[1]) * 512};
            const FixPoint lead = along(m, dir, -half);
            const FixPoint seg[2] = {lead, lead};
            int32_t sa[2], sb[2];
            const int64_t h0 = walkBarEnds(ctx, seg, dir, ctx->linear.barModuleEstimate,
                                           kPostalLightAt, true, sa, sb);
            const int64_t r0 = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(h0))) + 1;
            if (h0 > 0 && r0 * r0 < L0) {
                const int64_t walked = r0 * r0 * 13 / 16, least = L0 * 10 / 16;
                accept = walked > least ? walked : least;
            }
        }
    }
    // The walk ends on the last dark pixels, about a pixel inside the bar's
    // outer edges: a pixel is allowed for that against the seed (a full bar
    // of eight pixels walks to seven).
    auto reachesSeed = [&accept](int64_t h) {
        const int64_t reach = static_cast<int64_t>(isqrt64(static_cast<uint64_t>(h))) + 1;
        return h > 0 && reach * reach > accept;
    };
    int32_t idx[3] = {0, 0, 0};
    ScanLineGuard guard(ctx, dir);
    for (int32_t k = 2; k + 2 <= E0 && t.count < limit; k += 2) {
        const int32_t width =
            ownWidths ? px(sl[0].edges[k + 1] - sl[0].edges[k]) : ctx->linear.barModuleEstimate;
        const int32_t lead = px(sl[0].edges[k]);
        int32_t match[3] = {-1, -1, -1};
        for (int32_t i = 1; i <= 2; ++i) {
            const int32_t Ei = edgesOf(sl[i]);
            while (idx[i] < Ei && px(sl[i].edges[idx[i]]) <= lead - half)
                idx[i] += 2;
            if (idx[i] < Ei && std::abs(px(sl[i].edges[idx[i]]) - lead) < half)
                match[i] = idx[i];
        }
        if (match[1] < 0 || match[2] < 0)
            continue;
        FixPoint seg[2];
        for (int32_t i = 1; i <= 2; ++i)
            seg[i - 1] = along(starts[i], dirs[i], px(sl[i].edges[match[i]]));
        idx[1] += 2;
        idx[2] += 2;
        bool inside = true;
        for (const FixPoint &q : seg)
            inside = inside && imageContains(img, q.x >> 10, q.y >> 10);
        if (!inside)
            continue;
        if (ownWidths && !seedWalked && !walkSeed())
            return 1;
        int32_t pa[2], pb[2];
        int32_t h = walkBarEnds(ctx, seg, dir, width, kPostalLightAt, true, pa, pb);
        // Blurred bars of a pixel and a half on lines that start half a
        // pixel off the pixel grid show their edges most of a pixel early:
        // the walk's middle then lies on the bar's edge and its light
        // sample on the bar itself, and the bar walks short or not at all.
        // Such a bar is walked once more from the darkest point within half
        // a bar either way of that middle.
        if (!reachesSeed(h)) {
            const FixPoint m0 =
                along(FixPoint{static_cast<int32_t>((int64_t{seg[0].x} + seg[1].x) / 2),
                               static_cast<int32_t>((int64_t{seg[0].y} + seg[1].y) / 2)},
                      dir, half);
            int32_t darkest = greyAt(ctx, img, m0), shift = 0;
            for (const int32_t o : {-half, -half / 2, half / 2, half}) {
                const int32_t g = greyAt(ctx, img, along(m0, dir, o));
                if (g >= 0 && darkest >= 0 && g < darkest) {
                    darkest = g;
                    shift = o;
                }
            }
            if (shift != 0) {
                const FixPoint moved[2] = {along(seg[0], dir, shift), along(seg[1], dir, shift)};
                int32_t qa[2], qb[2];
                const int32_t h2 =
                    walkBarEnds(ctx, moved, dir, width, kPostalLightAt, true, qa, qb);
                if (h2 > h) {
                    h = h2;
                    pa[0] = qa[0], pa[1] = qa[1], pb[0] = qb[0], pb[1] = qb[1];
                }
            }
        }
        if (!reachesSeed(h))
            continue;
        PostalBar &bar = t.bars[t.count++];
        bar.a[0] = pa[0], bar.a[1] = pa[1], bar.b[0] = pb[0], bar.b[1] = pb[1];
        orderEnds(bar.a, bar.b, dir);
        bar.length2 = h;
        const int64_t sum = int64_t{px(sl[1].edges[match[1]])} + px(sl[2].edges[match[2]]);
        bar.position = static_cast<int32_t>((sum + 10) / 20);
    }
    if (ownWidths && !seedWalked && keepSeed)
        walkSeed();
    return t.count;
}

} // namespace

int32_t psacgb00(DecoderContext *ctx, const int32_t a[2], const int32_t b[2], const UnitVector &dir,
                 const FixPoint starts[3]) {
    if (ctx == nullptr || a == nullptr || b == nullptr || starts == nullptr)
        return 0;
    const UnitVector dirs[3] = {dir, dir, dir};
    return trackBars(ctx, a, b, dirs, starts, 10);
}

int64_t postal_secondLongestBar(const PostalBarTrack &t, int32_t n) {
    int64_t best = -1, second = -1;
    for (int32_t i = 0; i < n; ++i) {
        const int64_t v = t.bars[i].length2;
        if (v > best) {
            second = best;
            best = v;
        } else if (v > second) {
            second = v;
        }
    }
    return n < 2 ? -1 : second;
}

int32_t postal_trackBarsUpTo(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                             const UnitVector &dir, const FixPoint starts[3], int32_t limit,
                             bool keepSeed) {
    if (ctx == nullptr || a == nullptr || b == nullptr || starts == nullptr)
        return 0;
    const UnitVector dirs[3] = {dir, dir, dir};
    return trackBars(ctx, a, b, dirs, starts, 10, std::clamp<int32_t>(limit, 1, kPostalTrackSize),
                     true, keepSeed);
}

int32_t psacvb00(DecoderContext *ctx, int32_t ax, int32_t ay, int32_t bx, int32_t by, int32_t dx,
                 int32_t dy, const FixPoint starts[3]) {
    if (ctx == nullptr || starts == nullptr)
        return -1;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    LinearState &lin = ctx->linear;
    int32_t n[3];
    int64_t f = 9999;
    for (int32_t i = 0; i < 3; ++i) {
        if (sl[i].count < 0)
            return -1;
        n[i] = edgesOf(sl[i]) < 20 ? edgesOf(sl[i]) : 20;
        int64_t widest = 0;
        for (int32_t m = 0; 2 * m + 1 < n[i]; ++m) {
            const int64_t w = sl[i].edges[2 * m + 1] - sl[i].edges[2 * m];
            widest = w > widest ? w : widest;
        }
        f = widest < f ? widest : f;
    }
    // Bars of a pixel or two measure whole pixels on the lines: one of a
    // pixel and a half shows one or two pixels wide as its phase against
    // the pixel grid drifts (turned a little, or squeezed towards the ends
    // of a symbol wrapped round a cylinder). Up to two pixels, a bar width
    // within a pixel of the widest counts as alike.
    const int32_t step10 = lin.samplingStep == 2 ? 20 : lin.samplingStep == 0 ? 5 : 10;
    const int64_t pixel = 100 / step10;
    const bool small = f <= 2 * pixel;
    int64_t similar = 0, sum = 0, o = 0;
    for (int32_t i = 0; i < 3; ++i) {
        for (int32_t m = 0; 2 * m + 1 < n[i]; ++m) {
            const int64_t w = sl[i].edges[2 * m + 1] - sl[i].edges[2 * m];
            if (w == f || within(w, f, 150) ||
                (small && 2 * w >= pixel && w <= f + pixel && w >= f - pixel)) {
                ++similar;
                sum += w;
            }
        }
        o += (n[i] + 1) / 2;
    }
    if (o < 23 || similar * 10 <= 7 * o || similar == 0)
        return -1;
    lin.locatorId = kPostalLocator;
    // Widths from here on in tenths of a pixel, sampled one pixel a step.
    const int32_t step = lin.samplingStep;
    lin.barModuleEstimate = static_cast<int32_t>(sum / similar);
    if (step != 1) {
        lin.barModuleEstimate = lin.barModuleEstimate * step10 / 10;
        lin.spaceModuleEstimate = lin.spaceModuleEstimate * step10 / 10;
        lin.moduleEstimate = lin.moduleEstimate * step10 / 10;
        lin.samplingStep = 1;
    }
    const int32_t a[2] = {ax, ay}, b[2] = {bx, by};
    const UnitVector dirs[3] = {{dx, dy}, {dx, dy}, {dx, dy}};
    return trackBars(ctx, a, b, dirs, starts, step10);
}

int32_t psacgo00(DecoderContext *ctx, int32_t *end0, int32_t *end1) {
    if (ctx == nullptr || end0 == nullptr || end1 == nullptr)
        return -1;
    PostalBarTrack &t = ctx->postal.track;
    const int32_t n = t.count < kPostalTrackSize ? t.count : kPostalTrackSize;
    if (n < 2)
        return -1;
    const int64_t c = postal_secondLongestBar(t, n);
    auto near = [&](int32_t i) {
        const int64_t v = t.bars[i].length2;
        return v == c || within(v, c, 120);
    };
    int32_t first = -1, last = -1;
    for (int32_t i = 0; i < n && first < 0; ++i)
        if (near(i))
            first = i;
    for (int32_t i = n - 1; i >= 0 && last < 0; --i)
        if (near(i))
            last = i;
    if (first < 0 || first >= last)
        return -1;
    const PostalBar &A = t.bars[first], &B = t.bars[last];
    end0[0] = (A.a[0] + A.b[0]) / 2;
    end0[1] = (A.a[1] + A.b[1]) / 2;
    end1[0] = (B.a[0] + B.b[0]) / 2;
    end1[1] = (B.a[1] + B.b[1]) / 2;
    t.first = first;
    return B.position - A.position;
}

namespace {

// A bar's end to a fraction of a pixel: from its whole-pixel end `e` (Q10)
// outward along `out`, the point where the grey along the bar's axis
// crosses halfway from the bar's dark middle `dark` to the background two
// and a half pixels past the end. The walk's whole-pixel ends shift by a
// pixel from bar to bar with the threshold each bar's neighbours give it;
// at a pixel a bar that turns a line fitted to the bars' middles off the
// trackers along the symbol. `e` itself when no crossing is found.
FixPoint subPixelEnd(DecoderContext *ctx, const ImageView &img, const FixPoint &e,
                     const UnitVector &out, int32_t dark) {
    const int32_t bright = greyAt(ctx, img, along(e, out, 25));
    if (bright < 0 || dark < 0 || bright - dark < 16)
        return e;
    const int32_t threshold = (dark + bright) / 2;
    // Eighths of a pixel from a pixel and a half inside to two outside.
    int32_t prev = -1;
    for (int32_t k = -12; k <= 16; ++k) {
        const int32_t g = greyAt(ctx, img, along(e, out, int64_t{k} * 10 / 8));
        if (g < 0)
            return e;
        if (prev >= 0 && prev <= threshold && g > threshold) {
            // Q10 eighths: the crossing between samples k - 1 and k.
            const int64_t at =
                int64_t{k - 1} * 1024 + int64_t{threshold - prev} * 1024 / (g - prev);
            return FixPoint{static_cast<int32_t>(e.x + int64_t{out.x} * at / 8192),
                            static_cast<int32_t>(e.y + int64_t{out.y} * at / 8192)};
        }
        prev = g;
    }
    return e;
}

// Fits the three lines to the middles and outer points of the tracked bars
// of about the median length; with `subPixelEnds` the bars' ends are first
// found to a fraction of a pixel.
int32_t fitBarLines(DecoderContext *ctx, FixLine lines[3], FixPoint starts[3],
                    const UnitVector &dir, bool subPixelEnds) {
    const PostalBarTrack &t = ctx->postal.track;
    const int32_t n = t.count < kPostalTrackSize ? t.count : kPostalTrackSize;
    if (n < 2)
        return -1;
    int32_t sorted[kPostalTrackSize];
    for (int32_t i = 0; i < n; ++i)
        sorted[i] = t.bars[i].length2;
    std::qsort(sorted, static_cast<size_t>(n), sizeof sorted[0], uiiyop00);
    const int64_t m = sorted[n / 2];
    int32_t xs[3][kPostalTrackSize], ys[3][kPostalTrackSize];
    int32_t count = 0;
    const ImageView img = tbxCurrentImage(ctx);
    for (int32_t i = 0; i < n; ++i) {
        const PostalBar &bar = t.bars[i];
        if (!(bar.length2 == m || within(bar.length2, m, 121)))
            continue;
        FixPoint a{bar.a[0] * 1024, bar.a[1] * 1024}, b{bar.b[0] * 1024, bar.b[1] * 1024};
        UnitVector u{0, 0};
        if (subPixelEnds &&
            fxmtgt00(&u, bar.a[0] << 6, bar.a[1] << 6, bar.b[0] << 6, bar.b[1] << 6) != 0) {
            const FixPoint mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
            const int32_t dark = greyAt(ctx, img, mid);
            const FixPoint fa = subPixelEnd(ctx, img, a, UnitVector{-u.x, -u.y}, dark);
            b = subPixelEnd(ctx, img, b, u, dark);
            a = fa;
        }
        xs[0][count] = static_cast<int32_t>((int64_t{a.x} + b.x) / 2);
        ys[0][count] = static_cast<int32_t>((int64_t{a.y} + b.y) / 2);
        xs[1][count] = static_cast<int32_t>((13 * int64_t{a.x} + 3 * int64_t{b.x}) / 16);
        ys[1][count] = static_cast<int32_t>((13 * int64_t{a.y} + 3 * int64_t{b.y}) / 16);
        xs[2][count] = static_cast<int32_t>((3 * int64_t{a.x} + 13 * int64_t{b.x}) / 16);
        ys[2][count] = static_cast<int32_t>((3 * int64_t{a.y} + 13 * int64_t{b.y}) / 16);
        ++count;
    }
    if (count < 2)
        return -1;
    for (int32_t i = 0; i < 3; ++i) {
        starts[i] = FixPoint{xs[i][0], ys[i][0]};
        int32_t lx[kPostalTrackSize], ly[kPostalTrackSize];
        for (int32_t k = 0; k < count; ++k) {
            lx[k] = xs[i][k];
            ly[k] = ys[i][k];
        }
        if (fxmtln01(&lines[i], lx, ly, count, 10) < 0)
            return -1;
        // Point each line along the reading direction.
        if (int64_t{lines[i].dirX} * dir.x + int64_t{lines[i].dirY} * dir.y < 0) {
            lines[i].dirX = -lines[i].dirX;
            lines[i].dirY = -lines[i].dirY;
        }
    }
    return 0;
}

} // namespace

int32_t psacgd00(DecoderContext *ctx, FixLine lines[3], FixPoint starts[3], const UnitVector &dir) {
    return fitBarLines(ctx, lines, starts, dir, false);
}

// --- Symbol extent --------------------------------------------------------------

namespace {

// walkPostalRun's answer on stop: the stop code itself is a distance of
// 99.9 pixels and would end a run that long as if stopped.
constexpr int32_t kRunStopped = -999;

// Whole pixels a line from `start` along `dir` runs before it comes within
// three pixels of the image border it runs towards; 0 when it starts there.
int32_t pixelsToBorder(const ImageView &img, const FixPoint &start, const UnitVector &dir) {
    int64_t most = int64_t{1} << 20;
    const int64_t p[2] = {start.x, start.y}, d[2] = {dir.x, dir.y};
    const int64_t hi[2] = {int64_t{img.width - 4} * 1024, int64_t{img.height - 4} * 1024};
    for (int32_t k = 0; k < 2; ++k) {
        const int64_t room = d[k] > 0 ? hi[k] - p[k] : d[k] < 0 ? p[k] - 3 * 1024 : most;
        if (room < 0)
            return 0;
        if (d[k] != 0) {
            const int64_t steps = room / (d[k] > 0 ? d[k] : -d[k]);
            most = steps < most ? steps : most;
        }
    }
    return static_cast<int32_t>(most);
}

// Distance in tenths of a pixel from `start` along `dir` to the end of the
// regular bar run; the run's grey level (bar centres) in `grey`. -1 when no
// end comes within the probes, kRunStopped on stop.
int32_t walkPostalRun(DecoderContext *ctx, FixPoint start, const UnitVector &dir, int32_t *grey) {
    const int32_t bw = ctx->linear.barModuleEstimate > 4 ? ctx->linear.barModuleEstimate : 4;
    const int32_t fine = ctx->postal.samplesPerPixel == 2 ? 2 : 1;
    int32_t length = 2 * kProbeFactor * bw / 10;
    int64_t walked = 0;
    bool ending = false;
    *grey = -1;
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    for (int32_t probe = 0; probe < 12; ++probe) {
        int32_t r = extractLine(ctx, 0, start, dir, length);
        bool atBorder = false;
        if (r == kProbeOutside) {
            // The probe would leave the image: the last one, cut to end at
            // the image's border. (Cut by a fixed fraction it would end
            // short of bars that lie between it and the border, and the
            // run would seem to end at its last edge.)
            ending = true;
            const int32_t room = pixelsToBorder(tbxCurrentImage(ctx), start, dir);
            if (room > 8 && room < length) {
                length = room;
                r = extractLine(ctx, 0, start, dir, length);
                atBorder = r >= 0;
            }
        }
        while (r == kProbeOutside && length > 8) {
            length = length * 3 / 4;
            ending = true;
            r = extractLine(ctx, 0, start, dir, length);
        }
        if (r == kProbeOutside)
            return static_cast<int32_t>(walked);
        int32_t E = r < 0 ? 0 : edgesOf(s);
        // A bar still open where the probe meets the image's border.
        const bool open = atBorder && E % 2 == 1;
        if (E % 2 == 1)
            --E; // whole bars only
        if (E == 0)
            return static_cast<int32_t>(walked);
        int32_t end = -1;
        // The run ends before the first bar whose pitch from the previous
        // bar differs by a ratio of 1.7 or more from the pitch before it
        // (bar widths alone vary too much at a pixel or two a bar).
        for (int32_t k = 2; 2 * k + 1 < E && end < 0; ++k) {
            const int64_t pitch = s.edges[2 * k] - s.edges[2 * k - 2];
            const int64_t before = s.edges[2 * k - 2] - s.edges[2 * k - 4];
            if (!within(pitch, before, 170))
                end = s.edges[2 * k - 1];
        }
        if (E > 4) {
            // Each bar's grey is the darkest mean of two neighbouring
            // samples between its edges (edges rounded to samples). The
            // sample at the bar's middle rounded down lay on its trailing
            // edge when the middle fell late in a sample. A single darkest
            // sample still follows the pixels' phase at a pixel or two a
            // bar: a bar of a pixel and a half fills one pixel whole or
            // two pixels three quarters each, and where the pitch drifts
            // over the pixels (a symbol on a cylinder) one side looked
            // paler. Two samples hold the bar's ink whatever its phase.
            const int32_t *prof = ctx->linear.profile.samples;
            const int32_t last = length * fine < kProfileSamples ? length * fine : kProfileSamples;
            int64_t sum = 0;
            for (int32_t k = 0; k + 1 < E; k += 2) {
                int32_t lo = (s.edges[k] * fine + 5) / 10 + 1;
                int32_t hi = (s.edges[k + 1] * fine + 5) / 10 + 1;
                hi = hi > last ? last : hi;
                lo = lo < 0 ? 0 : lo > hi ? hi : lo;
                int32_t darkest = 2 * prof[lo];
                for (int32_t c = lo; c < hi; ++c) {
                    const int32_t pair = prof[c] + prof[c + 1];
                    darkest = c == lo || pair < darkest ? pair : darkest;
                }
                sum += darkest / (fine == 2 ? 2 : 6);
            }
            const int64_t g = sum / (E / 2);
            *grey = static_cast<int32_t>(g > 256 ? 256 : g);
        }
        // A bar open at the image's border (begun within two bar widths of
        // the probe's end) at the run's pitch from the last whole bar: the
        // run goes on past the border (a symbol cut by it), and ends there.
        if (open && end < 0 && E >= 2 && int64_t{length} * 10 - s.edges[E] <= 2 * bw) {
            const int64_t last = s.edges[E] - s.edges[E - 2];
            const int64_t before = E >= 4 ? s.edges[E - 2] - s.edges[E - 4] : last;
            if (within(last, before, 170))
                return static_cast<int32_t>(walked + int64_t{length} * 10);
        }
        // A probe reaching well past its last bar has met the quiet zone.
        const int64_t pitch = E >= 3 ? s.edges[2] - s.edges[0] : 2 * bw;
        if (end < 0 && int64_t{length} * 10 - s.edges[E - 1] > 2 * pitch)
            end = s.edges[E - 1];
        if (end < 0 && ending)
            end = s.edges[E - 1];
        if (end >= 0)
            return static_cast<int32_t>(walked + end);
        if (uiiytp00(ctx))
            return kRunStopped;
        const int64_t advance = s.edges[E - 1] - int64_t{kProbeFactor} * bw / 2;
        if (advance <= 0)
            return -1;
        start = along(start, dir, advance);
        walked += advance;
    }
    return -1;
}

} // namespace

// --- Reading ----------------------------------------------------------------------

namespace {

struct ReadLines {
    FixPoint start[3];
    UnitVector dir[3];
    int32_t length; // samples (pixels)
    // Tenths of a pixel from the lines' starts to the outer bar's edge and
    // from the far outer bar's edge to their ends: the light the lines take
    // in past the run (two modules, less near the image's border).
    int32_t lead = 0, trail = 0;
    // Tenths of the outer lines' spacing from each outer line out to the
    // bars' ends: lines a quarter of the bars from their middle reach
    // them at half the spacing, lines fitted three sixteenths in from the
    // bars' ends at three tenths of it.
    int32_t endsOut = 5;
    // The lines were cut short at the image's border.
    bool cut = false;
    // Short Postnet and Planet strings are kept only when clearly measured.
    bool clearTwoState = false;
};

// The outer lines fitted through points three sixteenths of each bar in
// from its ends (ten sixteenths apart) reach the ends three tenths of their
// spacing further out.
constexpr int32_t kFittedEndsOut = 3;

// 0, or the first failing line's result (kProbeOutside at the border).
int32_t extractAll(DecoderContext *ctx, const ReadLines &L) {
    // The centre line first: its threshold serves the outer lines.
    ctx->postal.edgeLevel = 0;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t r = extractLine(ctx, i, L.start[i], L.dir[i], L.length);
        if (r < 0)
            return r;
    }
    return 0;
}

// The three lines extracted as laid; when one reaches the image border,
// once more cut to end short of it if they still run `least` pixels. A
// symbol close to the border leaves no room for lines laid a fixed number
// of modules from a bar past its middle, though the bars up to its end
// lie within the image. Lines that fit are never cut. `cut` (may be null)
// is set when the lines were cut.
int32_t extractAllWithin(DecoderContext *ctx, ReadLines &L, int32_t least, bool *cut) {
    const int32_t r = extractAll(ctx, L);
    if (r != kProbeOutside)
        return r;
    const ImageView img = tbxCurrentImage(ctx);
    int32_t n = L.length;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t room = pixelsToBorder(img, L.start[i], L.dir[i]);
        n = room < n ? room : n;
    }
    if (n >= L.length || n < least)
        return r;
    L.length = n;
    if (cut != nullptr)
        *cut = true;
    return extractAll(ctx, L);
}

void chooseMode(const DecoderContext *ctx, int32_t *mode, int32_t *base, int32_t *comparison) {
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t e0 = edgesOf(sl[0]), e1 = edgesOf(sl[1]), e2 = edgesOf(sl[2]);
    const int32_t most = e1 > e2 ? e1 : e2;
    if (most * 10 < e0 * 8) {
        *mode = 2;
        *base = 0;
    } else if (e1 > e2) {
        *mode = 1;
        *base = 1;
    } else if (e1 < e2) {
        *mode = 0;
        *base = 2;
    } else {
        *mode = 3;
        *base = 0;
    }
    *comparison = *mode == 0 ? 1 : 2;
}

// Module width from the base line's regular bar-and-space pairs.
bool measureModule(DecoderContext *ctx, int32_t base) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[base];
    const int32_t E = edgesOf(s);
    if (E < 8)
        return false;
    int64_t bars = 0, spaces = 0;
    int32_t elements = 0;
    int64_t prev = -1;
    for (int32_t k = 0; k + 2 < E; k += 2) {
        const int64_t pair = s.edges[k + 2] - s.edges[k];
        if (prev > 0 && !within(pair, prev, 140))
            break;
        prev = pair;
        bars += s.edges[k + 1] - s.edges[k];
        spaces += s.edges[k + 2] - s.edges[k + 1];
        elements += 2;
    }
    if (elements < 2)
        return false;
    LinearState &lin = ctx->linear;
    lin.barModuleEstimate = static_cast<int32_t>(2 * bars / elements);
    lin.spaceModuleEstimate = static_cast<int32_t>(2 * spaces / elements);
    lin.moduleEstimate = (lin.barModuleEstimate + lin.spaceModuleEstimate) / 2;
    return lin.moduleEstimate > 0;
}

// Lays the three lines over the run that reaches `back` and `fore` tenths of
// a pixel either way from the anchors, with two modules of light past each
// end, and extracts them. A whole symbol near the image's border leaves less
// light than that inside the image: the lines then take what the image
// holds, down to half a module past the outer bars. 0, or -1.
int32_t layOverRun(DecoderContext *ctx, ReadLines &L, const FixPoint anchor[3], int32_t back,
                   int32_t fore) {
    const int32_t mw = ctx->linear.moduleEstimate;
    int64_t lead = 2 * int64_t{mw}, trail = 2 * int64_t{mw};
    for (int32_t pass = 0; pass < 2; ++pass) {
        if (pass == 1) {
            const ImageView img = tbxCurrentImage(ctx);
            for (int32_t i = 0; i < 3; ++i) {
                const UnitVector backward{-L.dir[i].x, -L.dir[i].y};
                lead =
                    std::min(lead, int64_t{pixelsToBorder(img, anchor[i], backward)} * 10 - back);
                trail =
                    std::min(trail, int64_t{pixelsToBorder(img, anchor[i], L.dir[i])} * 10 - fore);
            }
            if (lead < mw / 2 || trail < mw / 2)
                return -1;
        }
        for (int32_t i = 0; i < 3; ++i)
            L.start[i] = along(anchor[i], L.dir[i], -(int64_t{back} + lead));
        L.length = static_cast<int32_t>((int64_t{back} + fore + lead + trail) / 10);
        L.lead = static_cast<int32_t>(lead);
        L.cut = pass == 1;
        L.trail = static_cast<int32_t>(trail);
        const int32_t r = extractAll(ctx, L);
        if (r >= 0)
            return 0;
        if (r != kProbeOutside)
            return -1;
    }
    return -1;
}

// The two sides of a run differ in grey: the lines are laid all the same.
constexpr int32_t kSidesApart = -3;

// Measures the run on the base line both ways from its anchor and lays the
// three lines over the whole symbol: 0, -2 too short, -1 failed, 999 stop,
// kSidesApart when the grey levels of the two sides disagree (a line that
// drifts off the bars near one end also sees them paler there).
int32_t fitExtent(DecoderContext *ctx, ReadLines &L, int32_t base) {
    const int32_t mw = ctx->linear.moduleEstimate;
    FixPoint anchor[3];
    for (int32_t i = 0; i < 3; ++i)
        anchor[i] = along(L.start[i], L.dir[i], mw);
    int32_t gb = 0, gf = 0;
    const UnitVector back{-L.dir[base].x, -L.dir[base].y};
    int32_t b = walkPostalRun(ctx, anchor[base], back, &gb);
    if (b == kRunStopped)
        return KXD_STOP;
    int32_t f = walkPostalRun(ctx, anchor[base], L.dir[base], &gf);
    if (f == kRunStopped || uiiytp00(ctx))
        return KXD_STOP;
    // An outer base line sees every bar of a two-state symbol; a four-state
    // symbol rich in full bars may have one chosen too (on the first 60
    // modules), and there the run ends at the first bar missing from that
    // line. The centre line crosses every bar of a four-state symbol but may
    // miss a two-state symbol's short bars: the longer of the two runs holds.
    if (base != 0) {
        int32_t cgb = 0, cgf = 0;
        const int32_t cb =
            walkPostalRun(ctx, anchor[0], UnitVector{-L.dir[0].x, -L.dir[0].y}, &cgb);
        if (cb == kRunStopped)
            return KXD_STOP;
        const int32_t cf = walkPostalRun(ctx, anchor[0], L.dir[0], &cgf);
        if (cf == kRunStopped || uiiytp00(ctx))
            return KXD_STOP;
        if (cb >= 0 && cf >= 0 && (b < 0 || f < 0 || int64_t{cb} + cf > int64_t{b} + f)) {
            b = cb, f = cf, gb = cgb, gf = cgf;
        }
    }
    if (b < 0 || f < 0)
        return -1;
    const bool apart = gb > 0 && gf > 0 && !within(gb, gf, 160) && gb != gf;
    const int32_t extent = b + f;
    if (extent < mw)
        return -2;
    if (layOverRun(ctx, L, anchor, b, f) < 0)
        return -1;
    return apart ? kSidesApart : 0;
}

int32_t dispatchLines(DecoderContext *ctx) {
    int32_t mode, base, comparison;
    chooseMode(ctx, &mode, &base, &comparison);
    const int32_t r = postal_decodeStates(ctx, comparison, base, mode, 0, true);
    if (r == KXD_STOP || uiiytp00(ctx))
        return KXD_STOP;
    return r;
}

void writeCorners(DecoderContext *ctx, const ReadLines &L) {
    DecodeResult &res = ctx->result;
    const int64_t sx = int64_t{L.start[2].x} - L.start[1].x;
    const int64_t sy = int64_t{L.start[2].y} - L.start[1].y;
    const FixPoint c0{static_cast<int32_t>(L.start[1].x - sx * L.endsOut / 10),
                      static_cast<int32_t>(L.start[1].y - sy * L.endsOut / 10)};
    const FixPoint c3{static_cast<int32_t>(L.start[2].x + sx * L.endsOut / 10),
                      static_cast<int32_t>(L.start[2].y + sy * L.endsOut / 10)};
    // The outline ends at the outer bars, as a linear symbol's does: the
    // delivery measures its quiet zone and its distance from the image's
    // border outward from there.
    const int64_t to = int64_t{L.length} * 10 - L.trail;
    const FixPoint c[4] = {along(c0, L.dir[1], L.lead), along(c0, L.dir[1], to),
                           along(c3, L.dir[2], to), along(c3, L.dir[2], L.lead)};
    for (int32_t k = 0; k < 4; ++k) {
        res.corners[k][0] = (c[k].x + 512) >> 10;
        res.corners[k][1] = (c[k].y + 512) >> 10;
    }
}

constexpr uint32_t kPostnetEx = 1u << 12;
constexpr uint32_t kPlanetEx = 1u << 13;
constexpr uint32_t kKixEx = 1u << 16;
constexpr uint32_t kRoyalMailEx = 1u << 18;
// Bars of an 11-digit Postnet or Planet symbol, the longest Postnet.
constexpr int32_t kLongestTwoState = 62;

// Whether the grey of the probe just taken darkens outward: past the
// flank of the last bar, which the probe may start on, a sample darker
// than the lightest one nearer the symbol by the edge level and by half
// the rise from the flank's darkest. Bars of a pixel at a pitch of two or
// three pixels cancel out of the differences over two samples the edges
// are found on, and the probe then shows no edge over bars; a quiet zone
// only lightens outward, out of the blur of the last bar, and the half
// rise keeps the noise on the paper below it.
bool greyDarkensOutward(const DecoderContext *ctx, int32_t length) {
    const PostalState &ps = ctx->postal;
    const bool fine = ps.samplesPerPixel == 2;
    // One line at half-pixel steps, else three lines summed.
    const int32_t t = ps.edgeLevel * (fine ? 1 : 3);
    const int32_t total = length * (fine ? 2 : 1) + 2;
    const int32_t *prof = ctx->linear.profile.samples;
    // Down the flank to the first sample lighter than the darkest before
    // it by half the level.
    int32_t darkest = prof[0], i = 1;
    while (i < total && prof[i] < darkest + t / 2) {
        darkest = prof[i] < darkest ? prof[i] : darkest;
        ++i;
    }
    for (int32_t lightest = i < total ? prof[i] : 0; i < total; ++i) {
        const int32_t half = (lightest - darkest) / 2;
        if (prof[i] < lightest - (t > half ? t : half))
            return true;
        lightest = prof[i] > lightest ? prof[i] : lightest;
    }
    return false;
}

// Whole pixels from `from` along `dir` to the image's edge when the grey
// there stays light (no step darker than the lightest one before it by the
// edge level), else -1. Each step takes the mean of the pixels across the
// line, along the bars, against the noise. The probes keep three pixels
// from the border, and there the end of a bar cut by the border would hide.
int32_t lightToEdge(DecoderContext *ctx, const FixPoint &from, const UnitVector &dir) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;
    const int32_t level = std::max(ctx->postal.edgeLevel, kLeastDarkening);
    const bool light = ctx->linear.polarity == -1;
    const UnitVector across{-dir.y, dir.x};
    int32_t lightest = -1;
    for (int32_t k = 0;; ++k) {
        const FixPoint p = along(from, dir, 10 * int64_t{k});
        if (p.x < 0 || p.y < 0 || (p.x >> 10) >= img.width || (p.y >> 10) >= img.height)
            return k;
        int32_t sum = 0, n = 0;
        for (int32_t j = -kEdgeMeanHalf; j <= kEdgeMeanHalf; ++j) {
            const FixPoint q = along(p, across, 10 * int64_t{j});
            const int32_t x = q.x >> 10, y = q.y >> 10;
            if (q.x < 0 || q.y < 0 || x >= img.width || y >= img.height)
                continue;
            const int32_t raw = img.pixels[static_cast<ptrdiff_t>(y) * img.lineDelta + x];
            sum += light ? 255 - raw : raw;
            ++n;
        }
        const int32_t g = sum / n; // n >= 1: p itself lies inside
        if (lightest >= 0 && g < lightest - level)
            return -1;
        lightest = std::max(lightest, g);
    }
}

// No edge on a probe from `from` along `dir` over three bar pitches, nor
// grey darkening outward on it; slot 1 holds the probe. Near the image's
// border the probe ends there, and the pixels from half a module before
// `from` up to the image's edge must stay light over `leastToEdge` pixels
// at least.
bool quietFrom(DecoderContext *ctx, const FixPoint &from, const UnitVector &dir,
               int32_t leastToEdge) {
    const int32_t mw = ctx->linear.moduleEstimate;
    int32_t length = 6 * mw / 10;
    int32_t r = extractLine(ctx, 1, from, dir, length);
    if (r == kProbeOutside) {
        // Light up to the image's border, from half a module past the
        // outer bar (out of its blur, and short of any further bar): the
        // probe then ends at the border. Whether the symbol goes on past
        // the border the delivery's border check judges from the outline.
        if (lightToEdge(ctx, along(from, dir, -mw / 2), dir) < leastToEdge)
            return false;
        length = pixelsToBorder(tbxCurrentImage(ctx), from, dir);
        if (length < 2)
            return true;
        r = extractLine(ctx, 1, from, dir, length);
    }
    // The grey is read only where the probe's samples were taken (-1: no
    // edge) at a set edge level, and on bars under two pixels: wider bars
    // keep their edges on the probe, and under heavy blur and noise the
    // grey of the paper past them wanders by the level.
    return r != kProbeOutside && edgesOf(ctx->toolbox.slots[1]) == 0 &&
           (r < -1 || mw >= 20 || ctx->postal.edgeLevel <= 0 || !greyDarkensOutward(ctx, length));
}

// KIX carries no check character, so a run ended early (a bar lost, a gap
// printed wide) can still give a valid shorter text: its read stands only
// with light on the centre line past both ends, from a module beyond the
// outer bars. Royal Mail's check character passes one piece in 36 of
// another four-state symbol (ten bars of an Australia Post symbol read as
// one character): its read needs the same light. So do the shorter
// Postnet and Planet symbols: their check digit passes one piece in ten of
// a longer symbol (32 or 52 bars of 62 read as 5 or 9 digits). `first` and
// `last` lie half a module beyond them, `dir` runs from the first to the
// last.
bool kixQuietZones(DecoderContext *ctx, const FixPoint &first, const FixPoint &last,
                   const UnitVector &dir) {
    const uint32_t ex = ctx->result.symbologyEx;
    const bool shortTwoState =
        (ex == kPostnetEx || ex == kPlanetEx) && ctx->postal.states.count < kLongestTwoState;
    if (ex != kKixEx && ex != kRoyalMailEx && !shortTwoState)
        return true;
    const int32_t half = ctx->linear.moduleEstimate / 2;
    const UnitVector back{-dir.x, -dir.y};
    // Near the image's border: a symbol cut by it in a gap between its bars
    // shows at most a module of light before the border. Royal Mail's start
    // and stop bars and check character refuse such a piece, and a quarter
    // of a module of light past the half module next to its outer bars
    // will do; KIX and the two-state codes need light over a pitch (two
    // modules) past their outer bars before the border.
    const int32_t mw = ctx->linear.moduleEstimate;
    const int32_t least = std::max<int32_t>(ex == kRoyalMailEx ? mw / 40 : 3 * mw / 20, 1);
    return quietFrom(ctx, along(last, dir, half), dir, least) &&
           quietFrom(ctx, along(first, back, half), back, least);
}

constexpr uint32_t kCanadaPostEx = 1u << 24;
// Canada Post's numbered layout: its bar count, and the four bars of the
// trailing number (from the start bar's end), which no check symbol covers.
constexpr int32_t kCanadaNumberedBars = 56;
constexpr int32_t kCanadaNumberAt = 20;
constexpr int32_t kCanadaNumberBars = 4;
// Known bars either way of the number its parts are measured against.
constexpr int32_t kCanadaNumberNear = 10;

// Whether a read's trailing Canada Post number was clearly measured. Its
// four bars are not covered by the check symbols, so one bar part read
// wrong gives another number: each part must show as dark as the darkest
// nearby parts of bars whose state the check symbols confirmed, or as light
// as the lightest ones, within a third of the gap between the two. `grey`
// holds each bar's grey on the side of line 1 and of line 2 (-1 unknown),
// in the order of `built`, the state string as read before decoding. Other
// reads pass.
bool canadaNumberClear(const DecoderContext *ctx, const PostalBarStates &built,
                       const int16_t *const grey[2]) {
    if (ctx->result.symbologyEx != kCanadaPostEx || built.count != kCanadaNumberedBars)
        return true;
    const int32_t n = built.count;
    // Read from the other end, the string starts with the stop bars.
    const bool forward = built.state[0] == 1;
    const int32_t lo = forward ? kCanadaNumberAt : n - kCanadaNumberAt - kCanadaNumberBars;
    const int32_t hi = lo + kCanadaNumberBars;
    for (int32_t part = 0; part < 2; ++part) {
        const uint8_t bit = static_cast<uint8_t>(1 + part);
        int32_t darkest = -1, lightest = -1; // lightest dark part, darkest light part
        for (int32_t k = lo - kCanadaNumberNear; k < hi + kCanadaNumberNear; ++k) {
            if (k >= lo && k < hi)
                k = hi;
            const int32_t g = grey[part][k];
            if (g < 0)
                return false;
            if ((built.state[k] & bit) != 0)
                darkest = darkest < 0 || g > darkest ? g : darkest;
            else
                lightest = lightest < 0 || g < lightest ? g : lightest;
        }
        if (darkest < 0 || lightest < 0 || lightest <= darkest)
            return false;
        const int32_t slack = (lightest - darkest) / 3;
        for (int32_t k = lo; k < hi; ++k) {
            const int32_t g = grey[part][k];
            if (g < 0 || ((built.state[k] & bit) != 0 ? g > darkest + slack : g < lightest - slack))
                return false;
        }
    }
    return true;
}

// Whether every bar part of a KIX read was clearly measured. KIX carries no
// check character, so one bar part read wrong gives another text: each part
// must lie nearer the mean grey of its own kind than of the other by a
// sixteenth of the two means' difference, the means taken over the bars within
// kKixNear either way. The arguments as canadaNumberClear's.
constexpr int32_t kKixNear = 8;
bool kixBarsClear(const PostalBarStates &built, const int16_t *const grey[2]) {
    const int32_t n = built.count;
    for (int32_t part = 0; part < 2; ++part) {
        const uint8_t bit = static_cast<uint8_t>(1 + part);
        for (int32_t k = 0; k < n; ++k) {
            int32_t dark = 0, darks = 0, light = 0, lights = 0;
            for (int32_t i = std::max<int32_t>(0, k - kKixNear);
                 i <= std::min<int32_t>(n - 1, k + kKixNear); ++i) {
                if (grey[part][i] < 0)
                    return false;
                if ((built.state[i] & bit) != 0) {
                    dark += grey[part][i];
                    ++darks;
                } else {
                    light += grey[part][i];
                    ++lights;
                }
            }
            if (darks == 0 || lights == 0)
                return false;
            dark /= darks;
            light /= lights;
            if (light <= dark)
                return false;
            const int32_t mid = (dark + light) / 2, margin = (light - dark) / 16;
            const int32_t g = grey[part][k];
            if ((built.state[k] & bit) != 0 ? g > mid - margin : g < mid + margin)
                return false;
        }
    }
    return true;
}

// Reads whose bar parts are measured again before they stand.
bool measuredAgain(const DecoderContext *ctx) {
    const uint32_t ex = ctx->result.symbologyEx;
    return ex == kKixEx || (ex == kCanadaPostEx && ctx->postal.states.count == kCanadaNumberedBars);
}

// Whether the bar parts of a read that carries them unchecked were clearly
// measured (the arguments as canadaNumberClear's); other reads pass.
bool partsClear(const DecoderContext *ctx, const PostalBarStates &built,
                const int16_t *const grey[2]) {
    if (ctx->result.symbologyEx == kKixEx)
        return kixBarsClear(built, grey);
    return canadaNumberClear(ctx, built, grey);
}

// The grey of each bar of the centre line (slot 0) on the two outer lines:
// the darkest sample within half a bar width of the bar's middle.
void lineBarGreys(DecoderContext *ctx, const ReadLines &L, int16_t *const grey[2]) {
    const ImageView img = tbxCurrentImage(ctx);
    const ProbeEdgeSlot &b = ctx->toolbox.slots[0];
    const int32_t E = edgesOf(b);
    const int32_t bars = (E - 1) / 2 + 1;
    for (int32_t k = 0; k < bars && k < kPostalMaxBars; ++k) {
        const int32_t lead = b.edges[2 * k];
        const int32_t trail =
            2 * k + 1 < E ? b.edges[2 * k + 1] : lead + ctx->linear.barModuleEstimate;
        const int32_t mid = (lead + trail) / 2;
        const int32_t half = std::max<int32_t>(5, std::abs(trail - lead) / 2);
        for (int32_t part = 0; part < 2; ++part) {
            int32_t darkest = -1;
            for (int32_t d = -half; d <= half; d += 5) {
                const int32_t g =
                    img.pixels == nullptr
                        ? -1
                        : greyAt(ctx, img, along(L.start[1 + part], L.dir[1 + part], mid + d));
                darkest = g >= 0 && (darkest < 0 || g < darkest) ? g : darkest;
            }
            grey[part][k] = static_cast<int16_t>(darkest);
        }
    }
}

// Dispatches the lines' states; on a read the outline follows the lines.
// Postnet and Planet carry one mod-10 check and are read in either
// direction, so a wrong bar or two passes one time in five. A short string
// is clearly measured when every bar of the comparison line starts within
// a third of the pitch of a bar on the base line: one about midway between
// two (the outer line's edges moved by blur and noise against the centre
// line's) may have given its tall part to the wrong neighbour.
bool twoStateClear(const DecoderContext *ctx) {
    const PostalState &ps = ctx->postal;
    const uint32_t ex = ctx->result.symbologyEx;
    if (ps.statesTwoState == 0 || (ex != kPostnetEx && ex != kPlanetEx) ||
        ps.states.count >= kLongestTwoState)
        return true;
    int32_t mode, base, comparison;
    chooseMode(ctx, &mode, &base, &comparison);
    if (mode != 0 && mode != 1)
        return false;
    const ProbeEdgeSlot &b = ctx->toolbox.slots[base];
    const ProbeEdgeSlot &c = ctx->toolbox.slots[comparison];
    const int32_t bars = (edgesOf(b) - 1) / 2 + 1;
    if (bars < 2)
        return false;
    const int64_t pitch = (int64_t{b.edges[2 * (bars - 1)]} - b.edges[0]) / (bars - 1);
    const int32_t Ec = edgesOf(c);
    int32_t k = 0;
    for (int32_t j = 0; j < Ec; j += 2) {
        const int64_t e = c.edges[j];
        while (k + 1 < bars && b.edges[2 * (k + 1)] <= e)
            ++k;
        int64_t d = e - b.edges[2 * k];
        d = d < 0 ? -d : d;
        if (k + 1 < bars)
            d = std::min<int64_t>(d, b.edges[2 * (k + 1)] - e);
        if (3 * d >= pitch)
            return false;
    }
    return true;
}

// Postnet and Planet bars stand on one baseline, so the side the tall bars
// alone reach tells which way up the symbol lies, and so its reading
// direction: the decoder would otherwise take whichever direction passes
// the mod-10 check, and a string misread forward passes it backward one
// time in ten. `built` is the string as classified, `dir` runs along it and
// `tall` (Q10 or pixels) points from the line every bar crosses to the side
// only the tall bars reach. Other reads pass.
bool twoStateUpright(const DecoderContext *ctx, const PostalBarStates &built, const UnitVector &dir,
                     int64_t tallX, int64_t tallY) {
    const uint32_t ex = ctx->result.symbologyEx;
    if (ex != kPostnetEx && ex != kPlanetEx)
        return true;
    const PostalBarStates &read = ctx->postal.states;
    bool reversed = false;
    for (int32_t k = 0; k < built.count && !reversed; ++k)
        reversed = read.state[k] != built.state[k];
    // Upright with `dir` running left to right, the tall side lies to the
    // left of it (image rows run down).
    const int64_t side = int64_t{dir.x} * tallY - int64_t{dir.y} * tallX;
    return side == 0 || reversed == (side > 0);
}

int32_t readLines(DecoderContext *ctx, const ReadLines &L) {
    int32_t r = dispatchLines(ctx);
    if (r != 0)
        return r;
    if (L.clearTwoState && !twoStateClear(ctx))
        return -1;
    if (ctx->postal.statesTwoState != 0) {
        int32_t mode, base, comparison;
        chooseMode(ctx, &mode, &base, &comparison);
        const PostalBarStates read = ctx->postal.states;
        if (mode > 1 || postal_buildStates(ctx, comparison, base, mode) < 0)
            return -1;
        const PostalBarStates built = ctx->postal.states;
        ctx->postal.states = read;
        if (!twoStateUpright(ctx, built, L.dir[base],
                             int64_t{L.start[comparison].x} - L.start[base].x,
                             int64_t{L.start[comparison].y} - L.start[base].y))
            return -1;
    }
    if (measuredAgain(ctx)) {
        int32_t mode, base, comparison;
        chooseMode(ctx, &mode, &base, &comparison);
        const int32_t count = ctx->postal.states.count;
        if (mode != 2 || postal_buildStates(ctx, comparison, base, mode) < 0 ||
            ctx->postal.states.count != count)
            return -1;
        int16_t up[kPostalMaxBars], down[kPostalMaxBars];
        int16_t *const grey[2] = {up, down};
        lineBarGreys(ctx, L, grey);
        if (!partsClear(ctx, ctx->postal.states, grey))
            return -1;
    }
    // The outer bars as the base line found them (where the run walk may
    // have ended a bar short of them); a bar still open at the end of lines
    // cut short at the image's border runs on past it.
    ReadLines out = L;
    {
        int32_t mode, base, comparison;
        chooseMode(ctx, &mode, &base, &comparison);
        const ProbeEdgeSlot &bs = ctx->toolbox.slots[base];
        const int32_t E = edgesOf(bs);
        if (L.cut && (E < 2 || E % 2 == 1))
            return -1;
        if (L.cut && E >= 2) {
            out.lead = bs.edges[0];
            out.trail = L.length * 10 - bs.edges[E - 1];
        }
    }
    // Half a module past the outer bars.
    const int32_t mw = ctx->linear.moduleEstimate;
    const FixPoint first = along(out.start[0], out.dir[0], out.lead - mw / 2);
    const FixPoint last =
        along(out.start[0], out.dir[0], int64_t{out.length} * 10 - out.trail + mw / 2);
    if (!kixQuietZones(ctx, first, last, out.dir[0])) {
        // The bar tracking that may follow reads the line's edges again.
        extractLine(ctx, 1, L.start[1], L.dir[1], L.length);
        return -1;
    }
    writeCorners(ctx, out);
    return 0;
}

// Lays the three lines along fitted lines from a module before their
// starts, measures the module on the base line and stretches the lines
// over the whole symbol: 0, -1, -2 too few edges or too short, 999 stop.
// Lines that reach the image border end short of it; `cut` (may be null)
// is set when they were cut.
int32_t layFittedLines(DecoderContext *ctx, ReadLines &L, const FixLine fitted[3],
                       const FixPoint fstart[3], bool *cut) {
    const int32_t mw = ctx->linear.moduleEstimate;
    int32_t inside = 0;
    L.endsOut = kFittedEndsOut;
    for (int32_t i = 0; i < 3; ++i) {
        L.dir[i] = UnitVector{fitted[i].dirX, fitted[i].dirY};
        L.start[i] = along(fstart[i], L.dir[i], -mw);
        inside += uiiyet00(ctx, 0, L.start[i].x >> 10, L.start[i].y >> 10);
    }
    // About 60 modules: enough to measure the module on.
    L.length = 6 * mw;
    if (inside == 3 || extractAllWithin(ctx, L, 3 * mw, cut) < 0)
        return -1;
    int32_t mode, base, comparison;
    chooseMode(ctx, &mode, &base, &comparison);
    if (!measureModule(ctx, base))
        return -2;
    return fitExtent(ctx, L, base);
}

// Tracks the full-height bars again from the seed along the lines laid over
// the whole symbol and fits the lines to all of them: a symbol whose lines
// were fitted to its first bars only keeps them on the bars at its far end.
int32_t retrackLines(DecoderContext *ctx, ReadLines &L, const int32_t seedA[2],
                     const int32_t seedB[2], bool subPixelEnds, bool *cut) {
    if (trackBars(ctx, seedA, seedB, L.dir, L.start, 10) <= 2)
        return -1;
    FixLine fitted[3];
    FixPoint fstart[3];
    if (fitBarLines(ctx, fitted, fstart, L.dir[0], subPixelEnds) < 0)
        return -1;
    return layFittedLines(ctx, L, fitted, fstart, cut);
}

// One half of the split reading. The three lines run from the seed bar's
// points p (centre, end-A side, end-B side) in one direction, from a module
// ahead of the seed (the space after it) for the backward half, from a
// module past it for the forward half, to half a module past the run's
// end. The direction points from the seed's middle at `end` shifted across
// the bars by a tilt times `d`: tilts 0, 1, 2, ... while the centre line's
// edge count does not fall, or -1, -2, ... when it falls at once. The
// states of the tilt with the most centre-line edges go to `out`.
// 0, -1 none, 999 stop.
int32_t readHalf(DecoderContext *ctx, const FixPoint p[3], const FixPoint &end, const FixPoint &d,
                 bool backward, PostalBarStates &out, int16_t *const barGrey[2], FixPoint far[3]) {
    const int32_t mw = ctx->linear.moduleEstimate;
    const PostalBarStates &s = ctx->postal.states;
    int32_t best = -1, count0 = -1, prev = -1;
    int32_t sign = 1, t = 0;
    while (true) {
        const int64_t tx = end.x + int64_t{sign * t} * d.x, ty = end.y + int64_t{sign * t} * d.y;
        UnitVector u{0, 0};
        // Quarter pixels: the square of a whole image's span stays in range.
        if (fxmtgt00(&u, p[0].x >> 8, p[0].y >> 8, static_cast<int32_t>(tx >> 8),
                     static_cast<int32_t>(ty >> 8)) == 0)
            return -1;
        ReadLines H;
        for (int32_t i = 0; i < 3; ++i) {
            H.dir[i] = u;
            H.start[i] = along(p[i], u, backward ? -mw : mw);
        }
        int32_t grey = 0;
        const int32_t extent = walkPostalRun(ctx, H.start[0], u, &grey);
        if (extent == kRunStopped)
            return KXD_STOP;
        int32_t count = 0;
        H.length = (extent + mw / 2) / 10;
        if (extent > 0 && H.length > 1) {
            if (extractAll(ctx, H) < 0)
                return -1;
            count = edgesOf(ctx->toolbox.slots[0]);
            if (count > best && postal_buildStates(ctx, 2, 0, 2) == 0) {
                best = count;
                out = s;
                lineBarGreys(ctx, H, barGrey);
                for (int32_t i = 0; i < 3; ++i)
                    far[i] = along(H.start[i], u, int64_t{H.length} * 10);
            }
        }
        if (uiiytp00(ctx))
            return KXD_STOP;
        if (t == 0)
            count0 = count;
        if (prev >= 0 && count < prev) {
            if (sign < 0 || t != 1)
                break;
            // Falls at the first tilt: the other side.
            sign = -1;
            prev = count0;
            continue;
        }
        prev = count;
        if (++t > (sign > 0 ? 9 : 10))
            break;
    }
    return best > 0 ? 0 : -1;
}

// Moves the split points p (the seed bar's middle and its two outer points)
// along the centre line to the bar in the middle of the symbol: the halves
// then hold about as many bars each, and neither runs as far into the
// crowded bars at the ends of a symbol wrapped round a cylinder. The bars
// lie parallel, so the seed's points shifted along the line stay on the
// new bar. The points stay on the seed when the centre line finds too few
// bars.
void splitAtMiddleBar(DecoderContext *ctx, const ReadLines &L, FixPoint p[3]) {
    ctx->postal.edgeLevel = 0;
    if (extractLine(ctx, 0, L.start[0], L.dir[0], L.length) < 0)
        return;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    const int32_t E = edgesOf(s);
    if (E < 8)
        return;
    const int32_t k = (E / 2 - 1) & ~1;
    const int64_t centre = (int64_t{s.edges[k]} + s.edges[k + 1]) / 2;
    // The seed's place along the line, in tenths of a pixel.
    const UnitVector &u = L.dir[0];
    const int64_t seed =
        ((int64_t{p[0].x} - L.start[0].x) * u.x + (int64_t{p[0].y} - L.start[0].y) * u.y) * 10 /
        (int64_t{1024} * 1024);
    for (int32_t i = 0; i < 3; ++i)
        p[i] = along(p[i], u, centre - seed);
}

// Split reading: the symbol read as two halves from the seed bar outward,
// each along its own straight lines, and the two state strings joined.
int32_t splitRead(DecoderContext *ctx, const ReadLines &L, const int32_t A[2], const int32_t B[2]) {
    const int32_t mw = ctx->linear.moduleEstimate;
    FixPoint p[3] = {FixPoint{(A[0] + B[0]) * 512, (A[1] + B[1]) * 512},
                     FixPoint{(13 * A[0] + 3 * B[0]) * 64, (13 * A[1] + 3 * B[1]) * 64},
                     FixPoint{(3 * A[0] + 13 * B[0]) * 64, (3 * A[1] + 13 * B[1]) * 64}};
    splitAtMiddleBar(ctx, L, p);
    const FixPoint d{(L.start[2].x - L.start[0].x) / 16, (L.start[2].y - L.start[0].y) / 16};
    const FixPoint backEnd = along(L.start[0], L.dir[0], 2 * mw);
    const FixPoint foreEnd = along(L.start[0], L.dir[0], int64_t{L.length} * 10 - 2 * mw);
    PostalBarStates first, second;
    // Each half's bar greys on its outer lines, then the whole string's.
    int16_t halfGrey[2][2][kPostalMaxBars], joinedGrey[2][kPostalMaxBars];
    int16_t *const firstGrey[2] = {halfGrey[0][0], halfGrey[0][1]};
    int16_t *const secondGrey[2] = {halfGrey[1][0], halfGrey[1][1]};
    FixPoint backFar[3], foreFar[3];
    int32_t r = readHalf(ctx, p, backEnd, d, true, first, firstGrey, backFar);
    if (r != 0)
        return r;
    r = readHalf(ctx, p, foreEnd, d, false, second, secondGrey, foreFar);
    if (r != 0)
        return r;
    if (first.count + second.count > kPostalMaxBars)
        return -1;
    PostalState &ps = ctx->postal;
    // The first half was read from the seed backward.
    for (int32_t part = 0; part < 2; ++part) {
        for (int32_t k = 0; k < first.count; ++k)
            joinedGrey[part][k] = firstGrey[part][first.count - 1 - k];
        for (int32_t k = 0; k < second.count; ++k)
            joinedGrey[part][first.count + k] = secondGrey[part][k];
    }
    postal_reverse(first);
    ps.states = first;
    for (int32_t k = 0; k < second.count; ++k)
        ps.states.state[first.count + k] = second.state[k];
    ps.states.count = first.count + second.count;
    ps.statesValid = 1;
    ps.statesTwoState = 0;
    const PostalBarStates joined = ps.states;
    r = postal_decodeStates(ctx, 2, 0, 3, 1, true);
    if (r == KXD_STOP || uiiytp00(ctx))
        return KXD_STOP;
    if (r != 0)
        return r;
    const int16_t *const grey[2] = {joinedGrey[0], joinedGrey[1]};
    if (measuredAgain(ctx) && !partsClear(ctx, joined, grey))
        return -1;
    // The outline spans the two halves' far ends.
    ReadLines whole;
    UnitVector u{0, 0};
    const int32_t quarters =
        fxmtgt00(&u, backFar[0].x >> 8, backFar[0].y >> 8, foreFar[0].x >> 8, foreFar[0].y >> 8);
    if (quarters == 0)
        return -1;
    for (int32_t i = 0; i < 3; ++i) {
        whole.start[i] = backFar[i];
        whole.dir[i] = u;
    }
    whole.length = quarters / 4;
    // The halves' lines end half a module past their outer bars; their
    // outer lines lie where the fitted lines do.
    whole.lead = whole.trail = mw / 2;
    whole.endsOut = kFittedEndsOut;
    if (!kixQuietZones(ctx, backFar[0], foreFar[0], u))
        return -1;
    writeCorners(ctx, whole);
    return 0;
}

// --- Bars of about a pixel turned off the axes ----------------------------------

// Bars of a pixel at a pitch of two turned a few degrees off the axes: along
// a scan line their phase against the pixel grid drifts, where an edge falls
// on a pixel's centre bar and gap give the same grey, and a sample
// interpolated between two pixels mixes a bar with its gap. Here each pixel's
// centre is placed on the axis across the bars and its grey summed into a
// bin a quarter of a pixel wide: along a bar the rows reach every phase, so
// the bins hold bars and gaps apart. Three bands along the bars are kept
// apart: the ascender part, the tracker and the descender part.
constexpr int32_t kProjBinsPerPixel = 4;
constexpr int32_t kProjBins = 1536;
constexpr int32_t kProjBands = 3;
// Band limits in 64ths of the seed bar from its end A.
constexpr int32_t kProjBandLo[kProjBands] = {0, 24, 43};
constexpr int32_t kProjBandHi[kProjBands] = {21, 40, 64};
static_assert(kProjBandLo[0] < kProjBandHi[0] && kProjBandHi[0] <= kProjBandLo[1] &&
                  kProjBandLo[1] < kProjBandHi[1] && kProjBandHi[1] <= kProjBandLo[2] &&
                  kProjBandLo[2] < kProjBandHi[2],
              "the bands lie apart in order along the bar");
// The tracker's edges in 64ths of the seed bar from its end A (the seed's
// walked ends fall a little short of the bar's), and how far (Q10 pixels)
// the ascender and descender bands keep clear of them: a pixel whose
// centre lies within half a pixel of the tracker is partly inked by it,
// on every bar alike, and showed absent ascenders and descenders of bars
// of a pixel as present. Seven sixteenths of a pixel read the most on a
// sweep of three to ten: wider, the short bands reach too few pixel phases.
constexpr int32_t kProjTrackerLo = 23;
constexpr int32_t kProjTrackerHi = 41;
constexpr int64_t kProjTrackerClear = 7 * 1024 / 16;
// Bars read at most this far either way of the seed.
constexpr int32_t kProjMaxBarsEachWay = 84;
// The least difference in grey between the paper and a band's dark bars
// that a run is read at.
constexpr int32_t kProjLeastContrast = 48;

// A row of the fit's bar and gap scores: the bins and a block's worth of
// zeros past them (see phaseScores).
constexpr int32_t kTermsPad = 8;
constexpr int32_t kTermsRow = kProjBins + kTermsPad;

struct BarProjection {
    int32_t *sum;    // [band][bin]
    int32_t *count;  // [band][bin]
    int32_t *pair;   // [band][bin]: mean grey of the bin and the next, -1 none
    int32_t *window; // [bin][2][band]: darkest, lightest bin within half a pixel
    int32_t *terms;  // [2][kTermsRow]: a bar's score against its gap at two distances (PairSums)
    FixPoint mid;    // the seed bar's middle: u = 0
    UnitVector u;    // across the bars
    UnitVector n;    // along the bars, from A to B
    int32_t origin;  // bin of u = 0
    bool clear;      // the ascender and descender bands keep clear of the tracker
    int32_t perPx;   // bins a pixel
    // Too faint for any reading (see faintLevelReach), and the same for the
    // projection of the same pixels with the other band layout (clear of
    // the tracker or not).
    bool faint;
    bool otherFaint;
};

// Mean grey of a band over bins [lo, hi), -1 when no pixel fell there.
int32_t projGrey(const BarProjection &P, int32_t band, int32_t lo, int32_t hi) {
    lo = lo < 0 ? 0 : lo;
    hi = hi > kProjBins ? kProjBins : hi;
    int64_t s = 0, c = 0;
    for (int32_t i = lo; i < hi; ++i) {
        s += P.sum[band * kProjBins + i];
        c += P.count[band * kProjBins + i];
    }
    return c == 0 ? -1 : static_cast<int32_t>(s / c);
}

// Bin of a position across the bars (Q10 pixels from the seed's middle).
int32_t projBin(const BarProjection &P, int64_t at) {
    const int64_t b = P.origin + ((at * P.perPx) >> 10);
    return b < -1 ? -1 : b > kProjBins ? kProjBins : static_cast<int32_t>(b);
}

// The x range [lo, hi] of a row where base + slope * x lies within
// [from, to] (all Q10 products); narrowed only, never widened.
void narrowRow(int64_t base, int64_t slope, int64_t from, int64_t to, int32_t &lo, int32_t &hi) {
    if (slope == 0) {
        if (base < from || base > to)
            hi = lo - 1;
        return;
    }
    int64_t a = (from - base) / slope, b = (to - base) / slope;
    if (a > b) {
        const int64_t t = a;
        a = b;
        b = t;
    }
    // One pixel of slack for the division's rounding: each pixel is still
    // tested on its own.
    if (a - 1 > lo)
        lo = a - 1 > hi ? hi + 1 : static_cast<int32_t>(a - 1);
    if (b + 1 < hi)
        hi = b + 1 < lo ? lo - 1 : static_cast<int32_t>(b + 1);
}

// Whole-number division rounded down (d > 0).
int64_t floorDiv(int64_t n, int64_t d) {
    const int64_t q = n / d;
    return n % d != 0 && n < 0 ? q - 1 : q;
}

// The x range [lo, hi] of a row narrowed to exactly where base + slope * x
// lies in [from, to) (all Q10 products; empty: hi < lo).
void rowWithin(int64_t base, int64_t slope, int64_t from, int64_t to, int32_t &lo, int32_t &hi) {
    int64_t a = lo, b = hi;
    if (slope > 0) {
        // from <= base + slope x < to.
        a = std::max(a, -floorDiv(base - from, slope));
        b = std::min(b, -floorDiv(base - to, slope) - 1);
    } else if (slope < 0) {
        // from <= base - s x < to, s = -slope.
        a = std::max(a, floorDiv(base - to, -slope) + 1);
        b = std::min(b, floorDiv(base - from, -slope));
    } else if (base < from || base >= to) {
        b = a - 1;
    }
    if (b < a) {
        hi = lo - 1;
        return;
    }
    lo = static_cast<int32_t>(a);
    hi = static_cast<int32_t>(b);
}

// A projection is too faint for any reading when, among the bins near the
// seed whose greys a reading's levels take, a band's darkest bin lies
// within the least contrast of the lightest bin of any band (or the band
// holds no pixel there). A reading's paper is a mean of gap greys, each a
// mean over bins, so never lighter than the lightest bin; a band's dark a
// mean of bar greys, each a bin's or a mean over bins, so never darker
// than the band's darkest bin; and paper and dark closer than the least
// contrast refuse the reading.
//
// Those bins lie within nine pitches of the seed plus the phase and
// the reach of a bar's darkest bin (at most 10.4 times twice the bar
// width and 1.2 pixels at a pitch fitted near twice the bar width, 13.8
// times it over the wide range); a tracking moves up to 1.58 pitches a
// bar and starts up to a quarter pitch further off (16.4 times). The
// reach below takes 17 times twice the bar width and two pixels. The bins
// of the wide range (half a pixel) join two of the near ones, over the
// same pixels this near the seed, so their greys lie between those two:
// a projection too faint near twice the bar width is too faint over the
// wide range as well.
int64_t faintLevelReach(int32_t barWidth10) {
    return int64_t{17} * barWidth10 * 2048 / 10 + 2048;
}

// True when a band's darkest bin (-1: none) lies within the least
// contrast of the lightest bin of any band.
bool faintLevels(int32_t lightest, const int32_t darkest[kProjBands]) {
    for (int32_t k = 0; k < kProjBands; ++k)
        if (darkest[k] < 0 || lightest - darkest[k] < kProjLeastContrast)
            return true;
    return false;
}

// The pair greys of a projection: each bin's mean grey with the next's in
// each band (-1 where neither holds a pixel). Only the fit of the bars'
// pitch and phase reads them, so they are laid when a reading fits.
void layPairGreys(BarProjection &P) {
    for (int32_t band = 0; band < kProjBands; ++band) {
        const int32_t *sum = P.sum + band * kProjBins, *count = P.count + band * kProjBins;
        int32_t *pair = P.pair + band * kProjBins;
        for (int32_t i = 0; i + 1 < kProjBins; ++i) {
            const int32_t c = count[i] + count[i + 1];
            pair[i] = c == 0 ? -1 : (sum[i] + sum[i + 1]) / c;
        }
        const int32_t c = count[kProjBins - 1];
        pair[kProjBins - 1] = c == 0 ? -1 : sum[kProjBins - 1] / c;
    }
}

// Fills the projection of the bars either way of the seed bar A-B (whole
// pixels, A on the left of `dir`) over `reach` pixels; with `clear` the
// ascender and descender bands keep clear of the tracker. False when the
// seed is too short to part the bands.
bool projectBars(DecoderContext *ctx, const ImageView &img, const int32_t A[2], const int32_t B[2],
                 const UnitVector &dir, const int32_t reach[2], bool clear, bool fineEnds,
                 int64_t levelReach, BarProjection &P) {
    P.u = dir;
    P.n = UnitVector{-dir.y, dir.x};
    P.clear = clear;
    const int64_t walked = int64_t{B[0] - A[0]} * P.n.x + int64_t{B[1] - A[1]} * P.n.y;
    if (walked < 0)
        P.n = UnitVector{-P.n.x, -P.n.y};
    if ((walked < 0 ? -walked : walked) < 5 * 1024)
        return false;
    P.mid = FixPoint{(A[0] + B[0]) * 512, (A[1] + B[1]) * 512};
    // The walk's whole-pixel ends fall short of the bar's ends by up to a
    // pixel, one more than the other: on bars of a pixel turned off the
    // axes, bands placed from them put the tracker's edge a pixel off, and
    // pixels the tracker inks fell in a descender band (a long symbol then
    // showed a part or two that is not there). With `fineEnds` the bands
    // are placed from the seed's ends found to a fraction of a pixel along
    // the bars, each against the darkest grey on its own line inside the
    // bar. (Wider blurred bars read more on the walked ends.)
    FixPoint ends[2] = {FixPoint{A[0] * 1024, A[1] * 1024}, FixPoint{B[0] * 1024, B[1] * 1024}};
    for (int32_t e = 0; e < 2 && fineEnds; ++e) {
        const UnitVector out = e == 0 ? UnitVector{-P.n.x, -P.n.y} : P.n;
        int32_t dark = -1;
        for (int32_t k = 5; k <= 15; k += 5) {
            const int32_t g = greyAt(ctx, img, along(ends[e], out, -k));
            dark = g >= 0 && (dark < 0 || g < dark) ? g : dark;
        }
        ends[e] = subPixelEnd(ctx, img, ends[e], out, dark);
    }
    const int64_t span =
        (int64_t{ends[1].x - ends[0].x} * P.n.x + int64_t{ends[1].y - ends[0].y} * P.n.y) >> 10;
    const int64_t length = span < 5 * 1024 ? 5 * 1024 : span; // Q10 pixels
    for (int32_t i = 0; i < kProjBands * kProjBins; ++i)
        P.sum[i] = P.count[i] = 0;
    const int64_t back = int64_t{reach[0]} * 1024, ahead = int64_t{reach[1]} * 1024;
    int32_t x0 = img.width, x1 = -1, y0 = img.height, y1 = -1;
    for (const int32_t *e : {A, B})
        for (const int32_t s : {-1, 1}) {
            const int64_t R = s < 0 ? back : ahead;
            const int64_t x = e[0] + s * (R * dir.x >> 20), y = e[1] + s * (R * dir.y >> 20);
            x0 = x < x0 ? static_cast<int32_t>(x) : x0, x1 = x > x1 ? static_cast<int32_t>(x) : x1;
            y0 = y < y0 ? static_cast<int32_t>(y) : y0, y1 = y > y1 ? static_cast<int32_t>(y) : y1;
        }
    // Two pixels of margin: the ends found along the bars lie up to two
    // pixels past the walked ones.
    x0 = x0 < 2 ? 0 : x0 - 2, y0 = y0 < 2 ? 0 : y0 - 2;
    x1 = x1 >= img.width - 2 ? img.width - 1 : x1 + 2;
    y1 = y1 >= img.height - 2 ? img.height - 1 : y1 + 2;
    // Band limits along the bar (Q20 pixels from A).
    int64_t bandLo[kProjBands], bandHi[kProjBands];
    for (int32_t k = 0; k < kProjBands; ++k) {
        bandLo[k] = length * 1024 * kProjBandLo[k] / 64;
        bandHi[k] = length * 1024 * kProjBandHi[k] / 64;
    }
    const int64_t ascenderEnd = (length * kProjTrackerLo / 64 - kProjTrackerClear) * 1024;
    const int64_t descenderStart = (length * kProjTrackerHi / 64 + kProjTrackerClear) * 1024;
    // The bands clear of the tracker end the ascender band sooner and start
    // the descender band later. The pixels between (the band edges) are
    // summed apart as well, so that one pass over the pixels tells whether
    // the other layout's projection is too faint to read too.
    const int64_t clearHi0 = ascenderEnd < bandHi[0] ? ascenderEnd : bandHi[0];
    const int64_t clearLo2 = descenderStart > bandLo[2] ? descenderStart : bandLo[2];
    int32_t *edgeSum = P.window, *edgeCount = P.window + 2 * kProjBins;
    for (int32_t i = 0; i < 2 * kProjBins; ++i)
        edgeSum[i] = edgeCount[i] = 0;
    const bool inverse = ctx->linear.polarity == -1;
    const int64_t ax = ends[0].x, ay = ends[0].y;
    for (int32_t y = y0; y <= y1; ++y) {
        // u and v along the row: base + slope * x (Q20).
        const int64_t uBase = (int64_t{y} * 1024 - P.mid.y) * P.u.y - int64_t{P.mid.x} * P.u.x;
        const int64_t vBase = (int64_t{y} * 1024 - ay) * P.n.y - ax * P.n.x;
        const int64_t uSlope = int64_t{P.u.x} * 1024, vSlope = int64_t{P.n.x} * 1024;
        int32_t lo = x0, hi = x1;
        narrowRow(uBase, uSlope, -back * 1024, ahead * 1024, lo, hi);
        narrowRow(vBase, vSlope, 0, length * 1024, lo, hi);
        lo = lo < x0 ? x0 : lo;
        hi = hi > x1 ? x1 : hi;
        const uint8_t *row = img.pixels + static_cast<intptr_t>(y) * img.lineDelta;
        // The pixels of each band (and of its edge) lie in one stretch of
        // the row, v rising or falling steadily along it.
        auto addStretch = [&](int32_t band, int64_t from, int64_t to, bool edge) {
            int32_t a = lo, b = hi;
            rowWithin(vBase, vSlope, from, to, a, b);
            int32_t *sum = P.sum + band * kProjBins, *count = P.count + band * kProjBins;
            int32_t *eSum = edgeSum + (band / 2) * kProjBins;
            int32_t *eCount = edgeCount + (band / 2) * kProjBins;
            for (int32_t x = a; x <= b; ++x) {
                const int32_t bin = projBin(P, (uBase + uSlope * x) >> 10);
                if (bin < 0 || bin >= kProjBins)
                    continue;
                const int32_t grey = inverse ? 255 - row[x] : row[x];
                if (edge) {
                    eSum[bin] += grey;
                    ++eCount[bin];
                    if (clear)
                        continue;
                }
                sum[bin] += grey;
                ++count[bin];
            }
        };
        addStretch(0, bandLo[0], clearHi0 > bandLo[0] ? clearHi0 : bandLo[0], false);
        addStretch(0, clearHi0 > bandLo[0] ? clearHi0 : bandLo[0], bandHi[0], true);
        addStretch(1, bandLo[1], bandHi[1], false);
        addStretch(2, bandLo[2], clearLo2 < bandHi[2] ? clearLo2 : bandHi[2], true);
        addStretch(2, clearLo2 < bandHi[2] ? clearLo2 : bandHi[2], bandHi[2], false);
    }
    // The bins whose greys a reading's levels take, a bin to spare either
    // side; the other layout's bins are this one's with the band edges
    // added (clear of the tracker) or taken away.
    const int32_t lo = std::max<int32_t>(projBin(P, -levelReach) - 1, 0);
    const int32_t hi = std::min<int32_t>(projBin(P, levelReach) + 1, kProjBins - 1);
    for (const bool other : {false, true}) {
        int32_t lightest = -1, darkest[kProjBands] = {-1, -1, -1};
        for (int32_t band = 0; band < kProjBands; ++band)
            for (int32_t i = lo; i <= hi; ++i) {
                int32_t sum = P.sum[band * kProjBins + i], count = P.count[band * kProjBins + i];
                if (other && band != 1) {
                    const int32_t e = (band / 2) * kProjBins + i;
                    sum += clear ? edgeSum[e] : -edgeSum[e];
                    count += clear ? edgeCount[e] : -edgeCount[e];
                }
                if (count <= 0)
                    continue;
                const int32_t g = sum / count;
                darkest[band] = darkest[band] < 0 || g < darkest[band] ? g : darkest[band];
                lightest = g > lightest ? g : lightest;
            }
        (other ? P.otherFaint : P.faint) = faintLevels(lightest, darkest);
    }
    return true;
}

} // namespace

int32_t postal_projectForTests(DecoderContext *ctx, const int32_t A[2], const int32_t B[2],
                               const UnitVector &dir, int32_t reach, bool clear, bool fineEnds,
                               int32_t *sum, int32_t *count, int32_t *pair, int32_t *faint) {
    if (ctx == nullptr || A == nullptr || B == nullptr || sum == nullptr || count == nullptr ||
        pair == nullptr || faint == nullptr || reach < 1 || reach > kProjBins / 8)
        return -1;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;
    BarProjection P{};
    P.sum = ctx->matrix.freq.gradient;
    P.count = P.sum + kProjBands * kProjBins;
    P.pair = P.count + kProjBands * kProjBins;
    P.window = ctx->matrix.freq.spectrum;
    P.perPx = kProjBinsPerPixel;
    P.origin = kProjBins / 2;
    const int32_t reaches[2] = {reach, reach};
    if (!projectBars(ctx, img, A, B, dir, reaches, clear, fineEnds, faintLevelReach(20), P))
        return 0;
    layPairGreys(P);
    const size_t n = kProjBands * kProjBins * sizeof(int32_t);
    std::memcpy(sum, P.sum, n);
    std::memcpy(count, P.count, n);
    std::memcpy(pair, P.pair, n);
    *faint = (P.faint ? 1 : 0) | (P.otherFaint ? 2 : 0);
    return 1;
}

namespace {

// Bars against the gaps after them at a pitch and phase: the sum over the
// bars and bands of how much lighter the gap is than the bar, each over half
// a pixel at its middle (empty bins are skipped).
//
// The bands a bin holds pixels in (its pair's grey set) make a mask, and
// for each mask the sum of those bands' pair greys is laid out by bin
// beforehand (`PairSums`): a bar and a gap count over the bands both hold,
// whose sums the table gives at once.
//
// A gap lies a whole number of bins after its bar, and at one pitch that
// number takes only two values, d and d + 1 (the half pitch's bins rounded
// down or up): each bar's score against the gap so far on is laid out by
// the bar's bin for those two distances when a pitch first asks for them.
// The coarse fit's pitches rise steadily, so the distances change a few
// times in a fit, and the scores are then one look-up a bar.
struct PairSums {
    const int32_t *pair; // the projection's pair greys, [band][bin], -1 none
    const int32_t *mask; // [bin]: bit b set when band b's pair grey is set
    const int32_t *sums; // [mask][bin]: the pair greys of the mask's bands summed
    int32_t *terms;      // [2][kTermsRow]: by the bar's bin, its score against the gap
    int32_t termsAt[2];  // the gap distance (bins) each row of `terms` holds, -1 none
};

PairSums layPairSums(const BarProjection &P, int32_t *buffer) {
    static_assert(kProjBands == 3, "three bands");
    static_assert((1 << kProjBands) * kProjBins + kProjBins <= FREQ_SIZE * FREQ_SIZE, "pair sums");
    int32_t *mask = buffer, *sums = buffer + kProjBins;
#ifndef KX_POSTAL_LANES
    // (The lanes lay the bar and gap scores from the pair greys themselves.)
    for (int32_t i = 0; i < kProjBins; ++i) {
        int32_t m = 0, grey[kProjBands];
        for (int32_t band = 0; band < kProjBands; ++band) {
            const int32_t g = P.pair[band * kProjBins + i];
            m |= g >= 0 ? 1 << band : 0;
            grey[band] = g >= 0 ? g : 0;
        }
        mask[i] = m;
        // Each set's sum is that of the set without its lowest band plus
        // that band's grey (of the three bands).
        sums[i] = 0;
        for (int32_t set = 1; set < (1 << kProjBands); ++set) {
            const int32_t lowest = set & -set;
            const int32_t band = lowest == 1 ? 0 : lowest == 2 ? 1 : 2;
            sums[set * kProjBins + i] = sums[(set - lowest) * kProjBins + i] + grey[band];
        }
    }
#endif
    return PairSums{P.pair, mask, sums, P.terms, {-1, -1}};
}

// A bar's score against the gap `d` bins after it, by the bar's bin
// (a gap past the last bin scores nothing: no bar there is summed). Each
// row runs kTermsPad zeros past the last bin, so that phaseScores may read
// its scores in whole blocks. Lays row `t` for distance d.
void layBarGapTerms(const PairSums &T, int32_t d, int32_t *t) {
    const int32_t last = kProjBins - d < 0 ? 0 : kProjBins - d; // bars with a gap on the table
#ifdef KX_POSTAL_LANES
    // The sum over the bands both bins hold of the gap's pair grey less the
    // bar's: the table's difference band by band, four bars at a time.
    // A pair grey is unset where negative (-1): the two bins' greys ored
    // are negative (their sign spread over the lane) where either is.
    int32_t b = 0;
    for (; b + 4 <= last; b += 4) {
        __m128i score = _mm_setzero_si128();
        for (int32_t band = 0; band < kProjBands; ++band) {
            const int32_t *pair = T.pair + band * kProjBins + b;
            const __m128i bar = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair));
            const __m128i gap = _mm_loadu_si128(reinterpret_cast<const __m128i *>(pair + d));
            const __m128i unset = _mm_srai_epi32(_mm_or_si128(bar, gap), 31);
            score = _mm_add_epi32(score, _mm_andnot_si128(unset, _mm_sub_epi32(gap, bar)));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(t + b), score);
    }
    for (; b < last; ++b) {
        int32_t score = 0;
        for (int32_t band = 0; band < kProjBands; ++band) {
            const int32_t bar = T.pair[band * kProjBins + b],
                          gap = T.pair[band * kProjBins + b + d];
            score += bar >= 0 && gap >= 0 ? gap - bar : 0;
        }
        t[b] = score;
    }
#else
    for (int32_t b = 0; b < last; ++b) {
        const int32_t g = b + d;
        const int32_t both = T.mask[b] & T.mask[g];
        t[b] = T.sums[both * kProjBins + g] - T.sums[both * kProjBins + b];
    }
#endif
    std::fill(t + last, t + kTermsRow, 0);
}

// The row of layBarGapTerms for distance d, laid when the row that holds
// d's parity holds another distance.
inline const int32_t *barGapTerms(PairSums &T, int32_t d) {
    const int32_t row = d & 1;
    int32_t *t = T.terms + row * kTermsRow;
    if (T.termsAt[row] != d) {
        T.termsAt[row] = d;
        layBarGapTerms(T, d, t);
    }
    return t;
}

// The bar's bin (a quarter pixel before its middle) steps by the same
// number of bin units (Q10) from bar to bar, so it is carried along the
// bars instead of placed afresh; its gap (half a pitch on) rises with it,
// so the first bar whose gap lies past the last bin ends the sum. A pitch
// is always positive here.
int64_t pitchScore(const BarProjection &P, PairSums &T, int64_t pitch, int64_t phase,
                   int32_t bars) {
    int64_t score = 0;
    const int64_t step = pitch * P.perPx, half = pitch / 2 * P.perPx;
    const int32_t d = static_cast<int32_t>(half >> 10);
    const int32_t *const terms[2] = {barGapTerms(T, d), barGapTerms(T, d + 1)};
    int64_t bar = (phase - int64_t{bars} * pitch - 256) * P.perPx;
    for (int32_t k = -bars; k <= bars; ++k, bar += step) {
        const int64_t g0 = P.origin + ((bar + half) >> 10);
        if (g0 >= kProjBins)
            break;
        const int64_t b0 = P.origin + (bar >> 10);
        if (b0 < 0)
            continue;
        score += terms[g0 - b0 - d][b0];
    }
    return score;
}

// The coarse fit's phases lie a quarter pixel apart, and it scores the
// bars this far either way of the seed.
constexpr int64_t kFitPhaseStep = 256;
constexpr int32_t kFitCoarseBars = 40;
// The most bars and phases phaseScores takes at once.
constexpr int32_t kFitMostBars = 2 * kFitCoarseBars + 1;
constexpr int32_t kFitMostPhases = 64;

// Adds the scores of `bars` bars, the first placed at `bar` and each
// `step` on (Q10 bins), at the `left` shifts from s on (at most W of them)
// into sum[s ..]: each bar's scores at the shifts lie in a row from its
// place on, and are summed in a block of W that the compiler keeps in
// registers. The caller takes the smallest block of 4, 8, ... 24 that
// holds the shifts left (24 while more are left), so a block reads at most
// three scores past the last shift, all inside the row and its padding of zeros
// (the bars' gaps lie on the table at every shift); those are not added.
// Returns the shifts added.
template <int32_t W>
int32_t sumBarBlock(const int32_t *const rows[2], int32_t origin, int64_t bar, int64_t step,
                    int64_t half, int32_t bars, int32_t s, int32_t left, int32_t *sum) {
    static_assert(W % 4 == 0 && kTermsPad >= 3, "a block reads up to three scores past");
    int32_t block[W] = {};
#ifdef KX_POSTAL_LANES
    // The block in W / 4 registers of four lanes each.
    __m128i lanes[W / 4];
    for (int32_t i = 0; i < W / 4; ++i)
        lanes[i] = _mm_setzero_si128();
    auto place = [&](int64_t at) {
        const int64_t b0 = origin + (at >> 10), g0 = origin + ((at + half) >> 10);
        return rows[(g0 - b0) & 1] + b0 + s;
    };
    auto load = [](const int32_t *at, int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 4 * i));
    };
    // Two bars at a time: their scores added first, then into the block.
    int32_t k = 0;
    for (; k + 2 <= bars; k += 2, bar += 2 * step) {
        const int32_t *at = place(bar), *next = place(bar + step);
        for (int32_t i = 0; i < W / 4; ++i)
            lanes[i] = _mm_add_epi32(lanes[i], _mm_add_epi32(load(at, i), load(next, i)));
    }
    if (k < bars) {
        const int32_t *at = place(bar);
        for (int32_t i = 0; i < W / 4; ++i)
            lanes[i] = _mm_add_epi32(lanes[i], load(at, i));
    }
    for (int32_t i = 0; i < W / 4; ++i)
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block + 4 * i), lanes[i]);
#else
    for (int32_t k = 0; k < bars; ++k, bar += step) {
        const int64_t b0 = origin + (bar >> 10), g0 = origin + ((bar + half) >> 10);
        const int32_t *at = rows[(g0 - b0) & 1] + b0 + s;
        for (int32_t j = 0; j < W; ++j)
            block[j] += at[j];
    }
#endif
    const int32_t n = left < W ? left : W;
    for (int32_t j = 0; j < n; ++j)
        sum[s + j] += block[j];
    return n;
}

// sumBarBlock for two sets of phases at once, the second half a bin after
// the first (the bins of half a pixel, whose phases lie half a bin apart):
// each bar is placed once for both, its second place half a bin on, and
// its scores at the shifts of either set summed in a block of W. Each set
// has `left[set]` shifts left, the first set as many as the second or one
// more (the caller takes the smallest block of 4, 8, ... 24 that holds the
// first set's: a block reads at most four scores past its last shift,
// inside the row's padding).
template <int32_t W>
void sumBarBlockPair(const int32_t *const rows[2], int32_t origin, int64_t bar, int64_t step,
                     int64_t half, int32_t bars, const int32_t left[2], int32_t *sum0,
                     int32_t *sum1) {
    static_assert(W % 4 == 0 && kTermsPad >= 4, "a block reads up to four scores past");
    int32_t block0[W] = {}, block1[W] = {};
#ifdef KX_POSTAL_LANES
    __m128i lanes0[W / 4], lanes1[W / 4];
    for (int32_t i = 0; i < W / 4; ++i)
        lanes0[i] = lanes1[i] = _mm_setzero_si128();
    auto place = [&](int64_t at) {
        const int64_t b = origin + (at >> 10), g = origin + ((at + half) >> 10);
        return rows[(g - b) & 1] + b;
    };
    auto load = [](const int32_t *at, int32_t i) {
        return _mm_loadu_si128(reinterpret_cast<const __m128i *>(at + 4 * i));
    };
    // Two bars at a time: their scores added first, then into the blocks.
    int32_t k = 0;
    for (; k + 2 <= bars; k += 2, bar += 2 * step) {
        const int32_t *at0 = place(bar), *at1 = place(bar + 512);
        const int32_t *next0 = place(bar + step), *next1 = place(bar + step + 512);
        for (int32_t i = 0; i < W / 4; ++i) {
            lanes0[i] = _mm_add_epi32(lanes0[i], _mm_add_epi32(load(at0, i), load(next0, i)));
            lanes1[i] = _mm_add_epi32(lanes1[i], _mm_add_epi32(load(at1, i), load(next1, i)));
        }
    }
    if (k < bars) {
        const int32_t *at0 = place(bar), *at1 = place(bar + 512);
        for (int32_t i = 0; i < W / 4; ++i) {
            lanes0[i] = _mm_add_epi32(lanes0[i], load(at0, i));
            lanes1[i] = _mm_add_epi32(lanes1[i], load(at1, i));
        }
    }
    for (int32_t i = 0; i < W / 4; ++i) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block0 + 4 * i), lanes0[i]);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(block1 + 4 * i), lanes1[i]);
    }
#else
    for (int32_t k = 0; k < bars; ++k, bar += step) {
        const int64_t b0 = origin + (bar >> 10), g0 = origin + ((bar + half) >> 10);
        const int64_t b1 = origin + ((bar + 512) >> 10), g1 = origin + ((bar + 512 + half) >> 10);
        const int32_t *at0 = rows[(g0 - b0) & 1] + b0, *at1 = rows[(g1 - b1) & 1] + b1;
        for (int32_t j = 0; j < W; ++j)
            block0[j] += at0[j];
        for (int32_t j = 0; j < W; ++j)
            block1[j] += at1[j];
    }
#endif
    for (int32_t j = 0; j < left[0]; ++j)
        sum0[j] += block0[j];
    for (int32_t j = 0; j < left[1]; ++j)
        sum1[j] += block1[j];
}

// pitchScore at `count` phases kFitPhaseStep apart from `phase`, into
// `out`. A phase moved by a whole bin moves every bar and gap by a bin,
// their scores' distances staying the same: the bars are placed once for
// each phase within a bin, and each bar's scores at the phases a whole
// number of bins on are read in a row from its place, over the phases at
// which both its bar and gap lie on the table.
void phaseScores(const BarProjection &P, PairSums &T, int64_t pitch, int64_t phase, int32_t count,
                 int32_t bars, int64_t *out) {
    const int64_t move = kFitPhaseStep * P.perPx; // Q10 bins a phase step
    int32_t every = 1;
    while (every < 4 && move * every % 1024 != 0)
        ++every;
    const int32_t n = 2 * bars + 1;
    if (move * every != 1024 || n > kFitMostBars || bars < 0 || count > kFitMostPhases) {
        for (int32_t j = 0; j < count; ++j)
            out[j] = pitchScore(P, T, pitch, phase + j * kFitPhaseStep, bars);
        return;
    }
    const int64_t step = pitch * P.perPx, half = pitch / 2 * P.perPx;
    const int32_t d = static_cast<int32_t>(half >> 10);
    // Both distances' rows laid: a bar's score then lies in row (g - b) & 1.
    barGapTerms(T, d);
    barGapTerms(T, d + 1);
    const int32_t *terms = T.terms;
    const int32_t *const rows[2] = {terms, terms + kTermsRow};
    // The phases r, r + every, ...: each a bin on from the last. A bar's
    // bin and its gap's rise with k: the bars that lie on the table with
    // their gaps at every shift (most of them) run from `inFrom` to `inTo`,
    // and only those before and after are clamped.
    struct PhaseSet {
        int32_t shifts, inFrom, inTo;
        int64_t first;
        // At most kFitMostBars scores of at most three bands' greys each:
        // the sums stay far inside 32 bits.
        int32_t sum[kFitMostPhases];
    };
    PhaseSet sets[4];
    const int32_t setCount = every < count ? every : count;
    for (int32_t r = 0; r < setCount; ++r) {
        PhaseSet &S = sets[r];
        S.shifts = (count - r + every - 1) / every;
        std::fill(S.sum, S.sum + S.shifts, 0);
        S.first = (phase + r * kFitPhaseStep - int64_t{bars} * pitch - 256) * P.perPx;
        auto binOf = [&](int32_t k, int64_t off) {
            return P.origin + ((S.first + k * step + off) >> 10);
        };
        S.inFrom = 0, S.inTo = n - 1;
        while (S.inFrom < n && binOf(S.inFrom, 0) < 0)
            ++S.inFrom;
        while (S.inTo >= S.inFrom && binOf(S.inTo, half) + S.shifts > kProjBins)
            --S.inTo;
    }
    // Half-pixel bins: the two sets' bars lie half a bin apart, and the bars
    // both sets hold on the table at every shift are placed once for both.
    bool paired = false;
    int32_t pairFrom = 0, pairTo = -1;
    if (every == 2 && setCount == 2 && sets[0].shifts <= 24) {
        pairFrom = std::max(sets[0].inFrom, sets[1].inFrom);
        pairTo = std::min(sets[0].inTo, sets[1].inTo);
        paired = pairFrom <= pairTo;
    }
    if (paired) {
        const int32_t left[2] = {sets[0].shifts, sets[1].shifts};
        const int64_t from = sets[0].first + pairFrom * step;
        const int32_t bars2 = pairTo - pairFrom + 1;
        auto pair = [&](auto block) {
            block(rows, P.origin, from, step, half, bars2, left, sets[0].sum, sets[1].sum);
        };
        switch ((left[0] + 3) / 4) {
        case 0:
        case 1:
            pair(sumBarBlockPair<4>);
            break;
        case 2:
            pair(sumBarBlockPair<8>);
            break;
        case 3:
            pair(sumBarBlockPair<12>);
            break;
        case 4:
            pair(sumBarBlockPair<16>);
            break;
        case 5:
            pair(sumBarBlockPair<20>);
            break;
        default:
            pair(sumBarBlockPair<24>);
            break;
        }
    }
    for (int32_t r = 0; r < setCount; ++r) {
        PhaseSet &S = sets[r];
        const int32_t shifts = S.shifts;
        int32_t *sum = S.sum;
        auto binOf = [&](int32_t k, int64_t off) {
            return P.origin + ((S.first + k * step + off) >> 10);
        };
        // The bars summed in blocks: those both sets hold, or this set's own.
        int32_t blockFrom = pairFrom, blockTo = pairTo;
        if (!paired) {
            blockFrom = S.inFrom, blockTo = S.inTo;
            const int64_t from = S.first + S.inFrom * step;
            for (int32_t s = 0; s < shifts && S.inFrom <= S.inTo;) {
                const int32_t left = shifts - s;
                const int32_t blockBars = S.inTo - S.inFrom + 1;
                auto add = [&](auto block) {
                    return block(rows, P.origin, from, step, half, blockBars, s, left, sum);
                };
                switch ((left + 3) / 4) {
                case 0:
                case 1:
                    s += add(sumBarBlock<4>);
                    break;
                case 2:
                    s += add(sumBarBlock<8>);
                    break;
                case 3:
                    s += add(sumBarBlock<12>);
                    break;
                case 4:
                    s += add(sumBarBlock<16>);
                    break;
                case 5:
                    s += add(sumBarBlock<20>);
                    break;
                default:
                    s += add(sumBarBlock<24>);
                    break;
                }
            }
        }
        for (int32_t k = 0; k < n; ++k) {
            if (k == blockFrom && blockTo >= blockFrom)
                k = blockTo + 1;
            if (k >= n)
                break;
            const int64_t b0 = binOf(k, 0), g0 = binOf(k, half);
            // The shifts s with the bar's bin b0 + s >= 0 and its gap's
            // g0 + s < kProjBins.
            const int64_t lo = b0 < 0 ? -b0 : 0;
            const int64_t hi = std::min<int64_t>(shifts - 1, kProjBins - 1 - g0);
            if (lo > hi)
                continue;
            const int32_t *row = rows[(g0 - b0) & 1];
            const int32_t from = static_cast<int32_t>(lo), to = static_cast<int32_t>(hi);
            const int32_t at = static_cast<int32_t>(b0);
            for (int32_t s = from; s <= to; ++s)
                sum[s] += row[at + s];
        }
        for (int32_t s = 0; s < shifts; ++s)
            out[r + s * every] = sum[s];
    }
}

// The fine fit's phases lie a thirty-second of a pixel apart, this many of
// them about the best phase so far.
constexpr int64_t kFineFitPhaseStep = 32;
constexpr int32_t kFineFitPhases = 17;

// pitchScore at `count` phases `phaseStep` (Q10 pixels) apart from
// `phase`, into `out`. Phases a fraction of a bin apart keep most bars'
// bins and their gaps' bins: each bar adds its score at the first phase,
// and then the change of its score only at the phases where either bin
// moves on (the changes summed up to a phase give the score there). A
// bar's score is nothing while its bin lies before the table or its gap
// past it, as in pitchScore.
void stepPhaseScores(const BarProjection &P, PairSums &T, int64_t pitch, int64_t phase,
                     int32_t count, int64_t phaseStep, int32_t bars, int64_t *out) {
    const int64_t move = phaseStep * P.perPx; // Q10 bins a phase step
    const int32_t moveShift = std::countr_zero(static_cast<uint64_t>(move));
    if (move <= 0 || move != int64_t{1} << moveShift) {
        for (int32_t j = 0; j < count; ++j)
            out[j] = pitchScore(P, T, pitch, phase + j * phaseStep, bars);
        return;
    }
    const int64_t step = pitch * P.perPx, half = pitch / 2 * P.perPx;
    const int32_t d = static_cast<int32_t>(half >> 10);
    const int32_t *const terms[2] = {barGapTerms(T, d), barGapTerms(T, d + 1)};
    auto score = [&](int64_t at) -> int64_t {
        const int64_t b0 = P.origin + (at >> 10), g0 = P.origin + ((at + half) >> 10);
        return b0 >= 0 && g0 < kProjBins ? terms[g0 - b0 - d][b0] : 0;
    };
    // The phase at which the bin of `at` (at the phase j) next moves on.
    auto nextBin = [&](int64_t at, int32_t j) {
        const int64_t to = ((at >> 10) + 1) * 1024 - at; // Q10 bins, positive
        return j + static_cast<int32_t>((to + move - 1) >> moveShift);
    };
    for (int32_t j = 0; j < count; ++j)
        out[j] = 0;
    int64_t bar = (phase - int64_t{bars} * pitch - 256) * P.perPx;
    for (int32_t k = -bars; k <= bars; ++k, bar += step) {
        int64_t last = score(bar);
        out[0] += last;
        for (int32_t j = 0;;) {
            const int64_t at = bar + j * move;
            j = std::min(nextBin(at, j), nextBin(at + half, j));
            if (j >= count)
                break;
            const int64_t now = score(bar + j * move);
            out[j] += now - last;
            last = now;
        }
    }
    for (int32_t j = 1; j < count; ++j)
        out[j] += out[j - 1];
}

} // namespace

int32_t postal_projectionBins() {
    return kProjBins;
}

namespace {

// For the fit's test entries: a projection holding only the pair greys
// `pair` ([3][kProjBins]), `perPx` bins a pixel, the seed at bin `origin`.
BarProjection pairProjectionForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                     int32_t origin) {
    BarProjection P{};
    P.pair = ctx->matrix.freq.gradient;
    std::memcpy(P.pair, pair, kProjBands * kProjBins * sizeof(int32_t));
    P.window = ctx->matrix.freq.spectrum;
    P.terms = ctx->matrix.freq.quadScratch;
    P.perPx = perPx;
    P.origin = origin;
    return P;
}

} // namespace

int32_t postal_fitScoresForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                 int32_t origin, int64_t pitch, int64_t phase, int32_t count,
                                 bool oneByOne, int64_t *out) {
    if (ctx == nullptr || pair == nullptr || out == nullptr || (perPx != 2 && perPx != 4) ||
        origin < 0 || origin >= kProjBins || pitch < 1024 || pitch > 64 * 1024 || count < 1 ||
        count > kFitMostPhases)
        return -1;
    BarProjection P = pairProjectionForTests(ctx, pair, perPx, origin);
    PairSums sums = layPairSums(P, P.window);
    if (oneByOne)
        for (int32_t j = 0; j < count; ++j)
            out[j] = pitchScore(P, sums, pitch, phase + j * kFitPhaseStep, kFitCoarseBars);
    else
        phaseScores(P, sums, pitch, phase, count, kFitCoarseBars, out);
    return count;
}

namespace {

// The bars of the run through the seed, read from a projection.
struct ProjectedRun {
    PostalBarStates states;
    int32_t twoState;
    int64_t pitch;      // Q10 pixels; 0 before the first fit
    int64_t phase;      // the seed bar's place across the bars, Q10 pixels
    int64_t first;      // the first bar's place across the bars, Q10 pixels
    int32_t seedAt;     // index of the seed bar in the states
    bool greyPaper;     // take the paper from the lightest gaps when those beside the seed are grey
    bool greyGaps;      // the gaps beside the seed were too grey for the bars' dark
    bool meanBars;      // a bar's grey is the mean over the pixel at its middle
    bool neighbours;    // parts read against the ink their neighbours lend them
    int32_t tracked;    // bar middles tracked bar by bar at the local pitch (2: to the middle of
                        // the best places)
    int32_t lean;       // 1, -1: the projection reaches further ahead, back of the seed
    int32_t cutSide;    // 1, -1: the run met the projection's end ahead, back of the seed
    int64_t seedFit[2]; // the tracking's pitch and phase at the seed, 0: not fitted yet
    bool read;          // the states were read
    bool faint;         // the projection read was too faint for any reading (faintLevelReach)
    bool otherFaint;    // and so was the same projection with the other band layout
    // Each bar's grey in the ascender and the descender band.
    int16_t grey[2][kPostalMaxBars];
    int32_t tallSide; // two-state: the band only tall bars reach, 1 (towards A) or 2
};

// The bars' pitch and phase: the pitch within an eighth either way of two
// bar widths and the phase within half a pitch of the seed's middle, where
// bars against the gaps between them are darkest over the bars either way
// of the seed.
void fitPitch(const BarProjection &P, int32_t barWidth10, const int32_t range[2], int64_t &pitch,
              int64_t &phase) {
    const int64_t p0 = int64_t{barWidth10} * 2048 / 10;
    int64_t best = INT64_MIN;
    pitch = p0;
    phase = 0;
    // The table borrows the tracking's window buffer, laid afresh after
    // the fit.
    PairSums sums = layPairSums(P, P.window);
    auto consider = [&](int64_t p, int64_t f, int32_t bars) {
        const int64_t score = pitchScore(P, sums, p, f, bars);
        if (score > best) {
            best = score;
            pitch = p;
            phase = f;
        }
    };
    // Coarse, over the bars near the seed: steps of half a percent and a
    // quarter of a pixel, every phase of a pitch scored at once (the best
    // kept in the same order as one by one).
    for (int64_t p = p0 * range[0] / 100; p <= p0 * range[1] / 100; p += p0 / 200 + 1) {
        int32_t count = 0;
        for (int64_t f = -p / 2; f < p / 2; f += kFitPhaseStep)
            ++count;
        if (count > kFitMostPhases) {
            for (int64_t f = -p / 2; f < p / 2; f += kFitPhaseStep)
                consider(p, f, kFitCoarseBars);
            continue;
        }
        int64_t scores[kFitMostPhases];
        phaseScores(P, sums, p, -p / 2, count, kFitCoarseBars, scores);
        for (int32_t j = 0; j < count; ++j) {
            if (scores[j] > best) {
                best = scores[j];
                pitch = p;
                phase = -p / 2 + j * kFitPhaseStep;
            }
        }
    }
    // Finer over every bar either way, pitch and phase in turn: a pitch off
    // by a quarter of a percent moves the bars eighty pitches out by a fifth
    // of a pixel.
    const int32_t K = static_cast<int32_t>(int64_t{kProjMaxBarsEachWay} * p0 / pitch);
    best = INT64_MIN;
    consider(pitch, phase, K);
    for (int32_t round = 0; round < 2; ++round) {
        const int64_t p1 = pitch, f1 = phase;
        for (int64_t p = p1 - p0 / 100; p <= p1 + p0 / 100; p += p0 / 1000 + 1)
            consider(p, f1, K);
        // The phases about the best one, every bar's score changing at a
        // few of them only: all scored at once.
        const int64_t p2 = pitch, f0 = f1 - (kFineFitPhases / 2) * kFineFitPhaseStep;
        int64_t scores[kFineFitPhases];
        stepPhaseScores(P, sums, p2, f0, kFineFitPhases, kFineFitPhaseStep, K, scores);
        for (int32_t j = 0; j < kFineFitPhases; ++j) {
            if (scores[j] > best) {
                best = scores[j];
                pitch = p2;
                phase = f0 + j * kFineFitPhaseStep;
            }
        }
    }
}

} // namespace

int32_t postal_barGapScoresForTests(DecoderContext *ctx, const int32_t *pair, int32_t d,
                                    int32_t *out) {
    if (ctx == nullptr || pair == nullptr || out == nullptr || d < 0 || d > kProjBins)
        return -1;
    BarProjection P = pairProjectionForTests(ctx, pair, 4, kProjBins / 2);
    PairSums sums = layPairSums(P, P.window);
    const int32_t *row = barGapTerms(sums, d);
    std::memcpy(out, row, kTermsRow * sizeof(int32_t));
    return kTermsRow;
}

int32_t postal_fineFitScoresForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                     int32_t origin, int64_t pitch, int64_t phase, int32_t bars,
                                     bool oneByOne, int64_t *out) {
    if (ctx == nullptr || pair == nullptr || out == nullptr || (perPx != 2 && perPx != 4) ||
        origin < 0 || origin >= kProjBins || pitch < 1024 || pitch > 64 * 1024 || bars < 0 ||
        bars > kProjMaxBarsEachWay)
        return -1;
    BarProjection P = pairProjectionForTests(ctx, pair, perPx, origin);
    PairSums sums = layPairSums(P, P.window);
    if (oneByOne)
        for (int32_t j = 0; j < kFineFitPhases; ++j)
            out[j] = pitchScore(P, sums, pitch, phase + j * kFineFitPhaseStep, bars);
    else
        stepPhaseScores(P, sums, pitch, phase, kFineFitPhases, kFineFitPhaseStep, bars, out);
    return kFineFitPhases;
}

int32_t postal_fitPitchForTests(DecoderContext *ctx, const int32_t *pair, int32_t perPx,
                                int32_t origin, int32_t barWidth10, bool wide, int64_t *pitch,
                                int64_t *phase) {
    if (ctx == nullptr || pair == nullptr || pitch == nullptr || phase == nullptr ||
        (perPx != 2 && perPx != 4) || origin < 0 || origin >= kProjBins || barWidth10 < 5 ||
        barWidth10 > 40)
        return -1;
    BarProjection P = pairProjectionForTests(ctx, pair, perPx, origin);
    static const int32_t nearRange[2] = {88, 112}, wideRange[2] = {60, 150};
    fitPitch(P, barWidth10, wide ? wideRange : nearRange, *pitch, *phase);
    return 1;
}

namespace {

// Bar middles tracked from the seed's outward bar by bar (Q10 pixels
// across the bars): each a step of the local pitch from the last, moved by
// up to an eighth of it to where the gaps either side are lightest against
// the bar, and the local pitch follows each step by a quarter. The bars of
// a symbol wrapped round a cylinder crowd towards its ends, where one pitch
// fitted over the whole run drifts off them.
//
// A reading asks for the middles out to a few bars past the ends of its
// run, and on print that is no symbol the run ends after a few bars: each
// way is tracked only as far as the reading asks (a step depends only on
// the steps before it), and each bin's darkest and lightest neighbours only
// when a step first looks at it.
struct MiddleTrack {
    const BarProjection *P;
    int64_t pitch;
    int32_t span;
    bool centre;
    int32_t *bins;         // [bin][kTrackBinInts] (trackLayBin), the first -2 until laid
    int64_t *out;          // bar k at out[k + span]
    int64_t p[2], prev[2]; // each way (ahead, back): local pitch and last middle
    int32_t reached[2];    // bars tracked each way
};

// A bin's darkest bin within half a pixel in each band, then its lightest,
// then the bands that hold a pixel so near (a bit each), and the sums of
// the darkest and of the lightest over the bands.
constexpr int32_t kTrackBinInts = 2 * kProjBands + 3;
constexpr int32_t kTrackBinMask = 2 * kProjBands;
constexpr int32_t kTrackBinAllBands = (1 << kProjBands) - 1;

// Lays the darkest and lightest bin of each band within half a pixel of
// bin i (-1 where no pixel fell so near: on the axes three bins in four
// stay empty).
void trackLayBin(MiddleTrack &T, int32_t i) {
    const BarProjection &P = *T.P;
    const int32_t half = P.perPx / 2;
    int32_t *laid = T.bins + i * kTrackBinInts;
    int32_t mask = 0, darkSum = 0, lightSum = 0;
    for (int32_t band = 0; band < kProjBands; ++band) {
        int32_t lo = -1, hi = -1;
        for (int32_t j = i - half; j < i + half; ++j) {
            int32_t g = -1;
            if (j >= 0 && j < kProjBins) {
                const int32_t n = P.count[band * kProjBins + j];
                g = n == 0 ? -1 : P.sum[band * kProjBins + j] / n;
            }
            lo = g < 0 ? lo : lo < 0 || g < lo ? g : lo;
            hi = g > hi ? g : hi;
        }
        laid[band] = lo;
        laid[kProjBands + band] = hi;
        // The darkest and the lightest are -1 together.
        mask |= lo >= 0 ? 1 << band : 0;
        darkSum += lo;
        lightSum += hi;
    }
    laid[kTrackBinMask] = mask;
    laid[kTrackBinMask + 1] = darkSum;
    laid[kTrackBinMask + 2] = lightSum;
}

// The darkest and lightest bins of each band near bin i (kTrackBinInts),
// nullptr off the projection.
inline const int32_t *trackBin(MiddleTrack &T, int32_t i) {
    if (i < 0 || i >= kProjBins)
        return nullptr;
    if (T.bins[i * kTrackBinInts] == -2)
        trackLayBin(T, i);
    return T.bins + i * kTrackBinInts;
}

// How much lighter the gaps half a pitch `p` either side of `c` are than
// the bar at `c`, over the bands where all three hold a pixel near (none
// when one lies off the projection). It depends on the bins of the bar
// and its gaps alone: `last` keeps the bins and score of the last one
// asked for, and a place whose three bins are those again (most places a
// fraction of a bin on) takes its score.
struct TrackContrastMemo {
    int32_t bins[3] = {INT32_MIN, INT32_MIN, INT32_MIN};
    int64_t score = 0;
};
inline int64_t trackContrast(MiddleTrack &T, int64_t c, int64_t p, TrackContrastMemo &last) {
    const int32_t i0 = projBin(*T.P, c), i1 = projBin(*T.P, c - p / 2);
    const int32_t i2 = projBin(*T.P, c + p / 2);
    if (i0 == last.bins[0] && i1 == last.bins[1] && i2 == last.bins[2])
        return last.score;
    last.bins[0] = i0, last.bins[1] = i1, last.bins[2] = i2;
    last.score = 0;
    const int32_t *bar = trackBin(T, i0);
    const int32_t *before = trackBin(T, i1);
    const int32_t *after = trackBin(T, i2);
    if (bar == nullptr || before == nullptr || after == nullptr)
        return 0;
    const int32_t both = bar[kTrackBinMask] & before[kTrackBinMask] & after[kTrackBinMask];
    // Every band held near all three: the sums over the bands at once.
    if (both == kTrackBinAllBands) {
        last.score = int64_t{before[kTrackBinMask + 2]} + after[kTrackBinMask + 2] -
                     2 * int64_t{bar[kTrackBinMask + 1]};
        return last.score;
    }
    int64_t score = 0;
    for (int32_t band = 0; band < kProjBands && both != 0; ++band) {
        const int32_t dark = bar[band];
        const int32_t lightBefore = before[kProjBands + band];
        const int32_t lightAfter = after[kProjBands + band];
        if (dark >= 0 && lightBefore >= 0 && lightAfter >= 0)
            score += lightBefore + lightAfter - 2 * dark;
    }
    last.score = score;
    return score;
}

// Starts the tracking at the seed: its pitch and phase from its six bars
// either way (kept in `seed` for the next tracking of the same run).
void trackStart(MiddleTrack &T, const BarProjection &P, int64_t pitch, int64_t phase, int32_t span,
                bool centre, int64_t seed[2], int64_t *out) {
    T.P = &P;
    T.pitch = pitch;
    T.span = span;
    T.centre = centre;
    static_assert(kProjBins * kTrackBinInts <= FREQ_SIZE * FREQ_SIZE, "track bins");
    T.bins = P.window;
    T.out = out;
    for (int32_t i = 0; i < kProjBins; ++i)
        T.bins[i * kTrackBinInts] = -2;
    int64_t seedPitch = seed[0], seedPhase = seed[1], best = INT64_MIN;
    // Each bar's last contrast: a phase an eighth of a pixel on often keeps
    // a bar's bins.
    TrackContrastMemo last[13];
    for (int64_t p = pitch * 6 / 10; p <= pitch * 11 / 10 && seed[0] <= 0; p += pitch / 50 + 1)
        for (int64_t f = phase - p / 4; f <= phase + p / 4; f += 128) {
            int64_t score = 0;
            for (int32_t k = -6; k <= 6; ++k)
                score += trackContrast(T, f + k * p, p, last[k + 6]);
            if (score > best) {
                best = score;
                seedPitch = p;
                seedPhase = f;
            }
        }
    seed[0] = seedPitch;
    seed[1] = seedPhase;
    out[span] = seedPhase;
    for (int32_t w = 0; w < 2; ++w) {
        T.p[w] = seedPitch;
        T.prev[w] = seedPhase;
        T.reached[w] = 0;
    }
}

// The middle of bar k (|k| at most the span), tracked out to it first.
int64_t trackMiddle(MiddleTrack &T, int32_t k) {
    const int32_t w = k < 0 ? 1 : 0, way = k < 0 ? -1 : 1, upto = k < 0 ? -k : k;
    const int64_t pitch = T.pitch;
    while (T.reached[w] < upto) {
        const int32_t i = ++T.reached[w];
        int64_t &p = T.p[w], &prev = T.prev[w];
        const int64_t guess = prev + way * p;
        // The best place nearest the guess, or with `centre` the middle
        // of the stretch of best places: on the axes a shift by less
        // than a pixel often keeps the same pixels in the windows.
        int64_t most = INT64_MIN, from = 0, to = 0, nearest = 0;
        TrackContrastMemo last;
        for (int64_t d = -(p / 8) / 32 * 32; d <= p / 8; d += 32) {
            const int64_t score = trackContrast(T, guess + d, p, last);
            if (score > most) {
                most = score;
                from = to = nearest = d;
            } else if (score == most) {
                to = to == d - 32 ? d : to;
                nearest = std::abs(d) < std::abs(nearest) ? d : nearest;
            }
        }
        const int64_t at = guess + (T.centre ? (from + to) / 2 : nearest);
        T.out[T.span + way * i] = at;
        p += ((at - prev) * way - p) / 4;
        p = p < pitch * 6 / 10 ? pitch * 6 / 10 : p > pitch * 14 / 10 ? pitch * 14 / 10 : p;
        prev = at;
    }
    return T.out[T.span + k];
}

} // namespace

int32_t postal_trackMiddlesForTests(DecoderContext *ctx, const int32_t *sum, const int32_t *count,
                                    int32_t perPx, int32_t origin, int64_t pitch, int64_t phase,
                                    bool centre, int32_t bars, int64_t seed[2], int64_t *out) {
    constexpr int32_t kSpan = kProjMaxBarsEachWay + 11;
    if (ctx == nullptr || sum == nullptr || count == nullptr || seed == nullptr || out == nullptr ||
        (perPx != 2 && perPx != 4) || origin < 0 || origin >= kProjBins || pitch < 1024 ||
        pitch > 64 * 1024 || bars < 0 || bars > kSpan)
        return -1;
    BarProjection P{};
    P.sum = ctx->matrix.freq.gradient;
    P.count = P.sum + kProjBands * kProjBins;
    std::memcpy(P.sum, sum, kProjBands * kProjBins * sizeof(int32_t));
    std::memcpy(P.count, count, kProjBands * kProjBins * sizeof(int32_t));
    P.window = ctx->matrix.freq.spectrum;
    P.perPx = perPx;
    P.origin = origin;
    int64_t tracked[2 * kSpan + 1];
    MiddleTrack T;
    trackStart(T, P, pitch, phase, kSpan, centre, seed, tracked);
    for (int32_t k = -bars; k <= bars; ++k)
        out[k + bars] = trackMiddle(T, k);
    return 2 * bars + 1;
}

namespace {

// Parts of one band read again against the ink their neighbours lend
// them: blurred bars at a pitch of about two pixels show a missing part
// between two present ones nearly as dark as a present part between two
// missing ones. The band's parts fall in six classes (present or not,
// none, one or two neighbours present), and each part is taken as present
// when its grey lies nearer the mean of the present parts with as many
// neighbours present than that of the missing ones. Classes of fewer than
// two parts leave the parts with that many neighbours as they were. Twice,
// the second time on the first one's parts.
void weighNeighbours(const int32_t *grey, uint8_t *part, int32_t count) {
    for (int32_t round = 0; round < 2; ++round) {
        int64_t sum[2][3] = {}, n[2][3] = {};
        uint8_t near[kPostalMaxBars];
        for (int32_t k = 0; k < count; ++k) {
            near[k] =
                static_cast<uint8_t>((k > 0 ? part[k - 1] : 0) + (k + 1 < count ? part[k + 1] : 0));
            sum[part[k]][near[k]] += grey[k];
            ++n[part[k]][near[k]];
        }
        for (int32_t k = 0; k < count; ++k) {
            const int32_t c = near[k];
            if (n[0][c] < 2 || n[1][c] < 2)
                continue;
            const int64_t mid2 = sum[0][c] / n[0][c] + sum[1][c] / n[1][c];
            part[k] = 2 * int64_t{grey[k]} <= mid2 ? 1 : 0;
        }
    }
}

// Reads the run of bars through the seed bar A-B from the projection: the
// bar states between quiet zones of three bar pitches either side. False
// when the bars are too faint, the run is not closed by light on both sides
// or it holds too few bars for a postal symbol.
bool readProjectedRun(const BarProjection &P, int32_t barWidth10, const int32_t range[2], bool wide,
                      ProjectedRun &run) {
    // A second reading of the same bars (its bands clear of the tracker)
    // keeps the first one's fit: the tracker band is the same, and the fit
    // takes most of a reading's time.
    run.greyGaps = false;
    // A projection too faint for any reading is refused before the work of
    // reading it, but only where no later reading takes over what this one
    // leaves: the fit over the wide range serves its own reading alone, a
    // fit near twice the bar width the readings after it on either band
    // layout (not needed when the other layout is too faint as well), and
    // a tracking its seed's pitch and phase.
    run.faint = P.faint;
    run.otherFaint = P.otherFaint;
    if (run.faint && run.pitch <= 0 && (wide || P.otherFaint))
        return false;
    if (run.pitch <= 0)
        fitPitch(P, barWidth10, range, run.pitch, run.phase);
    if (run.faint && !run.tracked)
        return false;
    const int64_t pitch = run.pitch, phase = run.phase;
    constexpr int32_t kNear = 8;
    constexpr int32_t kSpan = kProjMaxBarsEachWay + 3 + kNear;
    int64_t tracked[2 * kSpan + 1];
    MiddleTrack track;
    if (run.tracked)
        trackStart(track, P, pitch, phase, kSpan, run.tracked == 2, run.seedFit, tracked);
    if (run.faint)
        return false;
    auto middle = [&](int32_t k) {
        return run.tracked && k >= -kSpan && k <= kSpan ? trackMiddle(track, k) : phase + k * pitch;
    };
    // A bar's grey in a band is that of its darkest bin within half a pixel
    // of its middle: a bin holds the pixels of one phase, and the bar's ink
    // shows whole only on pixels centred on it. Bands clear of the tracker
    // look five eighths of a pixel out: their few pixel phases place a bar
    // up to half a pixel off the fitted pitch here and there, and a missing
    // part still shows no ink so near.
    const int64_t darkReach = P.clear ? 640 : 512;
    auto barGrey = [&](int32_t band, int32_t k) {
        const int64_t c = middle(k);
        if (run.meanBars)
            return projGrey(P, band, projBin(P, c - 512), projBin(P, c + 512));
        int32_t darkest = -1;
        for (int32_t i = projBin(P, c - darkReach); i < projBin(P, c + darkReach); ++i) {
            const int32_t g = i < 0 || i >= kProjBins ? -1 : projGrey(P, band, i, i + 1);
            darkest = g >= 0 && (darkest < 0 || g < darkest) ? g : darkest;
        }
        return darkest;
    };
    auto gapGrey = [&](int32_t band, int32_t k) {
        const int64_t c =
            run.tracked ? (middle(k) + middle(k + 1)) / 2 : phase + k * pitch + pitch / 2;
        return projGrey(P, band, projBin(P, c - 512), projBin(P, c + 512));
    };
    // Levels from the bars near the seed and the gaps beside it: a gap
    // between bars that both reach a band is grey there at this pitch, one
    // between bars that do not is the paper, and the lightest band's gaps
    // stand for the paper.
    int32_t dark[kProjBands], paper = -1;
    for (int32_t band = 0; band < kProjBands; ++band) {
        // The seed may lie at a phase that shows it paler than its
        // neighbours: the band's dark is the mean of the three darkest bars
        // within eight pitches of it.
        int32_t darkest[3] = {-1, -1, -1};
        for (int32_t k = -8; k <= 8; ++k) {
            int32_t g = barGrey(band, k);
            for (int32_t j = 0; j < 3 && g >= 0; ++j)
                if (darkest[j] < 0 || g < darkest[j]) {
                    const int32_t t = darkest[j];
                    darkest[j] = g;
                    g = t;
                }
        }
        dark[band] = darkest[2] < 0 ? -1 : (darkest[0] + darkest[1] + darkest[2]) / 3;
        int32_t light = 0, gaps = 0;
        for (int32_t k = -2; k <= 1; ++k) {
            const int32_t g = gapGrey(band, k);
            light += g >= 0 ? g : 0;
            gaps += g >= 0 ? 1 : 0;
        }
        if (dark[band] < 0 || gaps == 0)
            return false;
        paper = light / gaps > paper ? light / gaps : paper;
    }
    // Blurred bars at a pitch of about two pixels leave the gaps between
    // bars nearly as grey as the bars: the gaps beside the seed then stand
    // for the paper no longer. When asked, the paper is then the mean of
    // the three lightest gaps within eight pitches (past the symbol's end,
    // or between bars without their ascenders or descenders).
    const bool greyGaps = paper - dark[0] < kProjLeastContrast ||
                          paper - dark[1] < kProjLeastContrast ||
                          paper - dark[2] < kProjLeastContrast;
    run.greyGaps = greyGaps;
    if (greyGaps && run.greyPaper) {
        int32_t lightest[3] = {-1, -1, -1};
        for (int32_t band = 0; band < kProjBands; ++band)
            for (int32_t k = -8; k <= 8; ++k) {
                int32_t g = gapGrey(band, k);
                for (int32_t j = 0; j < 3 && g >= 0; ++j)
                    if (g > lightest[j]) {
                        const int32_t t = lightest[j];
                        lightest[j] = g;
                        g = t;
                    }
            }
        const int32_t light = (lightest[0] + lightest[1] + lightest[2]) / 3;
        paper = lightest[2] >= 0 && light > paper ? light : paper;
    }
    int32_t threshold[kProjBands];
    for (int32_t band = 0; band < kProjBands; ++band) {
        if (paper - dark[band] < kProjLeastContrast)
            return false;
        // Nearer the paper than halfway: a bar part at the worst phase
        // shows about half its ink, one that is missing hardly any. With
        // the bands clear of the tracker five eighths read the most on a
        // sweep (nine sixteenths lost Intelligent Mail at 10 degrees off
        // the axes); bands that reach it show missing parts a little dark.
        threshold[band] = dark[band] + (paper - dark[band]) * (P.clear ? 10 : 9) / 16;
    }
    // 0 absent, 1 present, -1 unknown (no pixel there). Every bar has its
    // tracker, but the tracker's few rows reach few phases and may show a
    // bar only faintly: a bar is there where any band shows it, the tracker
    // from a quarter of the way from the paper to the seed's dark.
    // A paper from the lightest gaps lies well above the blurred gaps
    // between bars: the tracker then counts from halfway to it only.
    const bool fromLightest = greyGaps && run.greyPaper;
    const int32_t faint = paper - (paper - dark[1]) / (fromLightest ? 2 : 4);
    // Bands clear of the tracker show the ascenders and descenders of some
    // stretches of the run at fewer pixel phases than others: each bar's
    // threshold there comes from the three darkest bars within eight
    // pitches of it (the seed's, where they are too pale). Each bar's grey
    // is taken when a threshold first asks for it (-2 until then).
    int32_t near[2][2 * kSpan + 1];
    if (P.clear)
        std::fill(&near[0][0], &near[0][0] + 2 * (2 * kSpan + 1), -2);
    auto nearGrey = [&](int32_t j, int32_t k) {
        int32_t &g = near[j][k + kSpan];
        if (g == -2)
            g = barGrey(2 * j, k);
        return g;
    };
    auto thresholdAt = [&](int32_t band, int32_t k) {
        if (!P.clear)
            return threshold[band];
        int32_t darkest[3] = {-1, -1, -1};
        for (int32_t i = k - kNear; i <= k + kNear; ++i) {
            int32_t v = i < -kSpan || i > kSpan ? -1 : nearGrey(band / 2, i);
            for (int32_t j = 0; j < 3 && v >= 0; ++j)
                if (darkest[j] < 0 || v < darkest[j]) {
                    const int32_t t = darkest[j];
                    darkest[j] = v;
                    v = t;
                }
        }
        if (darkest[2] < 0)
            return threshold[band];
        const int32_t d = (darkest[0] + darkest[1] + darkest[2]) / 3;
        if (paper - d < kProjLeastContrast)
            return threshold[band];
        return d + (paper - d) * 10 / 16;
    };
    auto present = [&](int32_t k) {
        const int32_t g[3] = {barGrey(0, k), barGrey(1, k), barGrey(2, k)};
        if (g[0] < 0 || g[1] < 0 || g[2] < 0)
            return -1;
        return g[0] <= thresholdAt(0, k) || g[1] <= faint || g[2] <= thresholdAt(2, k) ? 1 : 0;
    };
    int32_t lo = 0, hi = 0;
    // The mean-grey reading keeps the bars of the reading it follows: the
    // mean shows a bar's tracker paler than its darkest bin does.
    if (run.meanBars) {
        lo = -run.seedAt;
        hi = lo + run.states.count - 1;
    }
    while (!run.meanBars && hi < kProjMaxBarsEachWay && present(hi + 1) == 1)
        ++hi;
    while (!run.meanBars && lo > -kProjMaxBarsEachWay && present(lo - 1) == 1)
        --lo;
    run.cutSide = 0;
    for (int32_t q = 1; q <= 3 && !run.meanBars; ++q)
        if (present(hi + q) != 0 || present(lo - q) != 0) {
            run.cutSide = present(hi + q) < 0 ? 1 : present(lo - q) < 0 ? -1 : 0;
            return false;
        }
    const int32_t count = hi - lo + 1;
    if (count < 20 || count > kPostalMaxBars)
        return false;
    // Each part against its band's threshold first.
    int32_t grey[2][kPostalMaxBars];
    uint8_t part[2][kPostalMaxBars];
    for (int32_t k = lo; k <= hi; ++k)
        for (int32_t j = 0; j < 2; ++j) {
            grey[j][k - lo] = barGrey(2 * j, k);
            if (grey[j][k - lo] < 0)
                return false;
            part[j][k - lo] = grey[j][k - lo] <= thresholdAt(2 * j, k) ? 1 : 0;
        }
    if (run.neighbours)
        for (int32_t j = 0; j < 2; ++j)
            weighNeighbours(grey[j], part[j], count);
    bool allUp = true, allDown = true;
    for (int32_t k = 0; k < count; ++k) {
        const bool a = part[0][k] != 0, d = part[1][k] != 0;
        allUp = allUp && a;
        allDown = allDown && d;
        run.states.state[k] = static_cast<uint8_t>((a ? 1 : 0) | (d ? 2 : 0));
        run.grey[0][k] = static_cast<int16_t>(grey[0][k]);
        run.grey[1][k] = static_cast<int16_t>(grey[1][k]);
    }
    run.states.count = count;
    run.twoState = 0;
    if (allUp != allDown) {
        // Two-state: tall bars reach the side where not every bar does.
        const uint8_t bit = allDown ? 1 : 2;
        for (int32_t k = 0; k < count; ++k)
            run.states.state[k] = (run.states.state[k] & bit) != 0 ? 1 : 0;
        run.twoState = 1;
        run.tallSide = bit;
    }
    run.first = middle(lo);
    run.seedAt = -lo;
    return true;
}

// The projections made for one seed: its readings project the same
// pixels into the same bins again (the tracked readings those of the first
// two, the track's last pass its first's), so each band layout's last
// projection near twice the bar width is kept, in the transform's complex
// buffer (scratch between transforms), and taken again when the bins are
// placed alike. The one reading over the wide range (in the reading and in
// the track alike) is taken when its bins lie as the kept ones do, but
// never kept: it would only put out the projection the readings after it
// take again. A kept projection holds the bins' sums and counts: the
// readings that take it again read at a fit already made, and the pair
// greys are laid only for a fit. Valid for one seed bar, direction and bar
// width, on one image.
constexpr int32_t kProjKeptInts = 2 * kProjBands * kProjBins; // sum, count
struct ProjectionMemo {
    bool held[2];
    int32_t perPx[2], origin[2], reach[2][2];
    FixPoint mid[2];
    UnitVector u[2], n[2];
    bool faint[2], otherFaint[2];
};

// Projects and reads the run through the seed bar A-B (A on the left of
// `dir`) with the bar width of `barWidth10` tenths of a pixel: the pitch
// near twice the bar width, or with `wide` over a wider range. `memo`
// (none: nullptr) keeps the projections made for this seed.
bool projectedRun(DecoderContext *ctx, const int32_t A[2], const int32_t B[2],
                  const UnitVector &dir, int32_t barWidth10, bool clear, bool wide,
                  BarProjection &P, ProjectedRun &run, ProjectionMemo *memo) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || barWidth10 <= 0)
        return false;
    // The bins borrow the frequency transform's gradient buffer, which
    // holds nothing between transforms.
    // The tracking's windows borrow its spectrum buffer likewise.
    static_assert(3 * kProjBands * kProjBins <= FREQ_SIZE * FREQ_SIZE, "projection bins");
    P.sum = ctx->matrix.freq.gradient;
    P.count = P.sum + kProjBands * kProjBins;
    P.pair = P.count + kProjBands * kProjBins;
    P.window = ctx->matrix.freq.spectrum;
    // The fit's bar and gap scores borrow the transform's quadrant scratch.
    static_assert(2 * kTermsRow <= 2 * (FREQ_SIZE / 2) * (FREQ_SIZE / 2), "bar and gap scores");
    P.terms = ctx->matrix.freq.quadScratch;
    // Blur widens a bar as its edges measure it, by up to half again at a
    // pitch of three pixels: the wide range takes the pitch anywhere from
    // three fifths to one and a half times twice the bar width, over
    // half-pixel bins when the quarter-pixel ones do not reach as far.
    const int32_t nearRange[2] = {88, 112}, wideRange[2] = {60, 150};
    const int32_t *range = wide ? wideRange : nearRange;
    int32_t reach = (kProjMaxBarsEachWay + 4) * 2 * barWidth10 * (range[1] - 1) / 100;
    P.perPx = kProjBinsPerPixel;
    if (wide && reach > kProjBins / P.perPx / 2 - 2)
        P.perPx = kProjBinsPerPixel / 2;
    // The seed's bin in the middle, or with a lean an eighth of the bins
    // from the end away from it.
    P.origin = kProjBins / 2 - run.lean * kProjBins * 3 / 8;
    const int32_t reaches[2] = {std::min(reach, P.origin / P.perPx - 2),
                                std::min(reach, (kProjBins - P.origin) / P.perPx - 2)};
    static_assert(2 * kProjKeptInts * sizeof(int32_t) <= sizeof ctx->matrix.freq.complexBuf,
                  "kept projections");
    unsigned char *kept = reinterpret_cast<unsigned char *>(ctx->matrix.freq.complexBuf) +
                          (clear ? kProjKeptInts * sizeof(int32_t) : 0);
    const int32_t c = clear ? 1 : 0;
    if (memo != nullptr && memo->held[c] && memo->perPx[c] == P.perPx &&
        memo->origin[c] == P.origin && memo->reach[c][0] == reaches[0] &&
        memo->reach[c][1] == reaches[1]) {
        std::memcpy(P.sum, kept, kProjKeptInts * sizeof(int32_t));
        P.mid = memo->mid[c];
        P.u = memo->u[c];
        P.n = memo->n[c];
        P.clear = clear;
        P.faint = memo->faint[c];
        P.otherFaint = memo->otherFaint[c];
    } else {
        if (!projectBars(ctx, img, A, B, dir, reaches, clear, barWidth10 <= kSubPixelEndsMaxBar,
                         faintLevelReach(barWidth10), P))
            return false;
        if (memo != nullptr && !wide) {
            std::memcpy(kept, P.sum, kProjKeptInts * sizeof(int32_t));
            memo->held[c] = true;
            memo->perPx[c] = P.perPx;
            memo->origin[c] = P.origin;
            memo->reach[c][0] = reaches[0];
            memo->reach[c][1] = reaches[1];
            memo->mid[c] = P.mid;
            memo->u[c] = P.u;
            memo->n[c] = P.n;
            memo->faint[c] = P.faint;
            memo->otherFaint[c] = P.otherFaint;
        }
    }
    // Only a reading that fits the pitch reads the pair greys: those after
    // it on the same projection take its fit.
    if (run.pitch <= 0)
        layPairGreys(P);
    return readProjectedRun(P, barWidth10, range, wide, run);
}

int32_t dispatchRun(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2],
                    const int32_t B[2], const ProjectedRun &run);

// Reads the symbol through the seed bar A-B from the projection (bands
// clear of the tracker or not, the pitch near twice the bar width or over
// the wide range) and dispatches its states: 0 read, -1 not, -2 a read
// refused for want of light past its ends, 999 stop. `run` keeps the fit of
// an earlier reading.
int32_t readProjectedOnce(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2],
                          const int32_t B[2], int32_t barWidth10, bool clear, bool wide,
                          ProjectedRun &run, ProjectionMemo &memo) {
    BarProjection P;
    run.read = projectedRun(ctx, A, B, dir, barWidth10, clear, wide, P, run, &memo);
    return run.read ? dispatchRun(ctx, dir, A, B, run) : -1;
}

// Dispatches the states of a run projected through the seed bar A-B (A on
// the left of `dir`) and lays the symbol's outline: 0 read, -1 not, -2 a
// read refused for want of light past its ends, 999 stop.
int32_t dispatchRun(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2],
                    const int32_t B[2], const ProjectedRun &run) {
    const FixPoint mid{(A[0] + B[0]) * 512, (A[1] + B[1]) * 512};
    PostalState &ps = ctx->postal;
    LinearState &lin = ctx->linear;
    ps.states = run.states;
    ps.statesValid = 1;
    ps.statesTwoState = run.twoState;
    const int32_t r = postal_dispatch(ctx, run.twoState, true);
    if (r == KXD_STOP || uiiytp00(ctx))
        return KXD_STOP;
    if (r != 0)
        return -1;
    const int16_t *const grey[2] = {run.grey[0], run.grey[1]};
    if (!partsClear(ctx, run.states, grey))
        return -1;
    // The tall bars' band lies towards A or B.
    const int32_t toTall = run.tallSide == 1 ? -1 : 1;
    if (run.twoState != 0 && !twoStateUpright(ctx, run.states, dir, int64_t{toTall} * (B[0] - A[0]),
                                              int64_t{toTall} * (B[1] - A[1])))
        return -1;
    // The outline: lines from two modules before the first bar to two
    // modules past the last, the outer ones a quarter of the bar either
    // side of the centre line.
    const int32_t module10 = static_cast<int32_t>((run.pitch * 10 + 1024) / 2048);
    lin.moduleEstimate = module10 > 0 ? module10 : 1;
    lin.barModuleEstimate = lin.spaceModuleEstimate = lin.moduleEstimate;
    ReadLines L;
    const int64_t start = run.first * 10 / 1024 - 2 * lin.moduleEstimate;
    const FixPoint c = along(mid, dir, start);
    const int32_t ox = (B[0] - A[0]) * 256, oy = (B[1] - A[1]) * 256;
    L.start[0] = c;
    L.start[1] = FixPoint{c.x - ox, c.y - oy};
    L.start[2] = FixPoint{c.x + ox, c.y + oy};
    for (auto &d : L.dir)
        d = dir;
    L.length = static_cast<int32_t>(
        ((run.states.count - 1) * run.pitch / 1024 * 10 + 4 * lin.moduleEstimate) / 10);
    // The outer bars' middles lie two modules in, their edges half a
    // module nearer.
    L.lead = L.trail = 3 * lin.moduleEstimate / 2;
    const FixPoint first = along(c, dir, 3 * lin.moduleEstimate / 2);
    const FixPoint last = along(c, dir, int64_t{L.length} * 10 - 3 * lin.moduleEstimate / 2);
    if (!kixQuietZones(ctx, first, last, dir))
        return -2;
    writeCorners(ctx, L);
    return 0;
}

// Reads the symbol from the projection, and when that fails once more with
// the ascender and descender bands clear of the tracker: bars of a pixel
// turned off the axes then no longer show missing parts as present, but
// blurred ones keep too few pixel phases clear of it to read every shot
// the wider bands read. When neither decodes, the pitch is fitted again
// over the wide range (blurred bars measure wider or narrower than they
// are); not after the first reading is refused for want of light past
// its ends, which a wider pitch would only take further. When the three
// readings of one run each decode to nothing, their vote on each bar part
// is tried, and then the first reading's bars with each part weighed
// against its neighbours. 0 read, -1 not, 999 stop.
int32_t voteRuns(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2], const int32_t B[2],
                 const ProjectedRun &nearRun, const ProjectedRun &run, const ProjectedRun &wideRun);

int32_t readProjected(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2],
                      const int32_t B[2], int32_t barWidth10) {
    // Gaps beside the seed too grey for the bars' dark (blurred bars at a
    // pitch of about two pixels): the paper from the lightest gaps near it.
    ProjectionMemo memo{};
    ProjectedRun run{};
    run.greyPaper = true;
    const int32_t r0 = readProjectedOnce(ctx, dir, A, B, barWidth10, false, false, run, memo);
    if (r0 == 0 || r0 == KXD_STOP)
        return r0;
    const ProjectedRun nearRun = run;
    // The bands clear of the tracker are not projected where the first
    // reading found them too faint already.
    const bool bothFaint = nearRun.faint && nearRun.otherFaint;
    if (bothFaint)
        run.faint = true;
    const int32_t r1 =
        bothFaint ? -1 : readProjectedOnce(ctx, dir, A, B, barWidth10, true, false, run, memo);
    if (r1 == 0 || r1 == KXD_STOP)
        return r1;
    // Only the first reading's refusal ends it: after a refusal on the
    // bands clear of the tracker, at the first reading's fit, a fresh fit
    // still reads some blurred Royal Mail and KIX symbols whole.
    if (r0 == -2)
        return -1;
    ProjectedRun wideRun{};
    wideRun.greyPaper = true;
    // Too faint near twice the bar width is too faint over the wide range.
    const int32_t r2 =
        nearRun.faint ? -1
                      : readProjectedOnce(ctx, dir, A, B, barWidth10, false, true, wideRun, memo);
    if (r2 != -1)
        return r2 == -2 ? -1 : r2;
    const int32_t r3 = voteRuns(ctx, dir, A, B, nearRun, run, wideRun);
    if (r3 != -1)
        return r3;
    // Blurred bars at a pitch of about two pixels under noise: the darkest
    // bin near a bar's middle is as often a noisy bin as the bar's ink, and
    // a missing part between present ones takes their ink. The bars of the
    // first reading once more at its fit, each part from the mean grey
    // over the pixel at its middle and weighed against its neighbours.
    for (const bool clear : {false, true}) {
        if (!nearRun.read)
            break;
        ProjectedRun mean = nearRun;
        mean.meanBars = true;
        mean.neighbours = true;
        const int32_t r4 = readProjectedOnce(ctx, dir, A, B, barWidth10, clear, false, mean, memo);
        if (r4 != -1)
            return r4 == -2 ? -1 : r4;
    }
    // The tracked readings project the bars as the first two readings did:
    // where both projections were too faint, none of them can read.
    if (bothFaint || (nearRun.faint && run.faint))
        return -1;
    int64_t seedFit[2] = {0, 0};
    for (const int32_t mode : {1, 2})
        for (const bool clear : {false, true}) {
            if (nearRun.pitch <= 0)
                break;
            int32_t lean = 0;
            for (int32_t pass = 0; pass < 2; ++pass) {
                ProjectedRun tracked{};
                tracked.greyPaper = true;
                tracked.tracked = mode;
                tracked.pitch = nearRun.pitch;
                tracked.phase = nearRun.phase;
                tracked.lean = lean;
                tracked.seedFit[0] = seedFit[0];
                tracked.seedFit[1] = seedFit[1];
                const int32_t r5 =
                    readProjectedOnce(ctx, dir, A, B, barWidth10, clear, false, tracked, memo);
                if (r5 != -1)
                    return r5 == -2 ? -1 : r5;
                seedFit[0] = tracked.seedFit[0];
                seedFit[1] = tracked.seedFit[1];
                lean = tracked.cutSide;
                if (lean == 0)
                    break;
            }
        }
    return -1;
}

// Three readings of the same run that each decode to nothing: blurred bars
// at a pitch of two pixels show a bar part or two wrong on each, rarely the
// same one. Each part as two of the three show it: 0 read, -1 not, 999 stop.
int32_t voteRuns(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2], const int32_t B[2],
                 const ProjectedRun &nearRun, const ProjectedRun &run,
                 const ProjectedRun &wideRun) {
    const ProjectedRun *runs[3] = {&nearRun, &run, &wideRun};
    for (const ProjectedRun *q : runs)
        if (!q->read || q->states.count != nearRun.states.count ||
            q->twoState != nearRun.twoState || std::abs(q->first - nearRun.first) * 2 > q->pitch)
            return -1;
    ProjectedRun voted = nearRun;
    bool fresh = true;
    for (int32_t k = 0; k < voted.states.count; ++k) {
        uint8_t v = 0;
        for (const uint8_t bit : {uint8_t{1}, uint8_t{2}}) {
            int32_t n = 0;
            for (const ProjectedRun *q : runs)
                n += (q->states.state[k] & bit) != 0 ? 1 : 0;
            v = static_cast<uint8_t>(v | (n >= 2 ? bit : 0));
        }
        voted.states.state[k] = v;
    }
    for (const ProjectedRun *q : runs) {
        bool same = true;
        for (int32_t k = 0; k < voted.states.count && same; ++k)
            same = voted.states.state[k] == q->states.state[k];
        fresh = fresh && !same;
    }
    if (!fresh)
        return -1;
    const int32_t r3 = dispatchRun(ctx, dir, A, B, voted);
    return r3 == -2 ? -1 : r3;
}

// Tracks the full bars of the run through the seed bar a-b on its
// projection along the bars: the number of bars tracked, as psacvb00, or 0
// with the track left as it was when no more than `least` are found.
int32_t trackProjected(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                       const UnitVector &dir, int32_t barWidth10, int32_t least) {
    int32_t A[2] = {a[0], a[1]}, B[2] = {b[0], b[1]};
    orderEnds(A, B, dir);
    BarProjection P;
    ProjectionMemo memo{};
    ProjectedRun run{};
    // As the reading: the bands clear of the tracker when the wider ones
    // find too few full bars; the pitch over the wide range only when
    // neither finds a run at all.
    int32_t fullBars = -1;
    bool found = false, grey = false;
    ProjectedRun nearFit{};
    for (int32_t pass = 0; pass < 4 && (fullBars < 0 || fullBars <= least); ++pass) {
        // Last, when the gaps beside the seed were too grey for the first
        // reading: at its fit once more, the paper from the lightest gaps.
        // (The reading takes that paper on every pass; here a track from
        // it came before the others' and moved a blurred Intelligent Mail
        // seed off the bar that reads.)
        if (pass == 3) {
            if (!grey)
                break;
            run = nearFit;
            run.greyPaper = true;
        }
        if (pass == 2) {
            if (found)
                continue;
            run = ProjectedRun{};
        }
        // The bands clear of the tracker, where the first pass found them
        // too faint to read as well.
        if (pass == 1 && nearFit.faint && nearFit.otherFaint)
            continue;
        // The first pass's layout again, over the wide range or at its fit:
        // too faint near twice the bar width is too faint over the wide
        // range as well.
        if (pass >= 2 && nearFit.faint) {
            fullBars = -1;
            continue;
        }
        const bool read =
            projectedRun(ctx, A, B, dir, barWidth10, pass == 1, pass == 2, P, run, &memo);
        if (pass == 0) {
            nearFit = run;
            grey = run.greyGaps;
        }
        if (!read) {
            fullBars = -1;
            continue;
        }
        found = true;
        const uint8_t fullBar = run.twoState != 0 ? 1 : 3;
        fullBars = 0;
        for (int32_t k = 0; k < run.states.count; ++k)
            fullBars += run.states.state[k] == fullBar ? 1 : 0;
    }
    // The track from the lines stays unless this finds more.
    if (fullBars < 0 || fullBars <= least)
        return 0;
    PostalBarTrack &t = ctx->postal.track;
    t.count = 0;
    t.first = 0;
    const uint8_t full = run.twoState != 0 ? 1 : 3;
    const int32_t length2 = static_cast<int32_t>(dist2(A, B));
    for (int32_t k = 0; k < run.states.count && t.count < kPostalTrackedBars; ++k) {
        if (run.states.state[k] != full)
            continue;
        // Every bar is the seed shifted across the bars by whole pitches.
        const int64_t shift = (k - run.seedAt) * run.pitch;
        const int32_t dx = static_cast<int32_t>((shift * P.u.x + (int64_t{1} << 19)) >> 20);
        const int32_t dy = static_cast<int32_t>((shift * P.u.y + (int64_t{1} << 19)) >> 20);
        PostalBar &bar = t.bars[t.count++];
        bar.a[0] = A[0] + dx, bar.a[1] = A[1] + dy;
        bar.b[0] = B[0] + dx, bar.b[1] = B[1] + dy;
        bar.length2 = length2;
        bar.position = static_cast<int32_t>(k * run.pitch * 10 / 1024);
    }
    if (t.count < 2)
        return t.count;
    LinearState &lin = ctx->linear;
    lin.locatorId = kPostalLocator;
    lin.samplingStep = 1;
    const int32_t module10 = static_cast<int32_t>((run.pitch * 10 + 1024) / 2048);
    lin.barModuleEstimate = lin.spaceModuleEstimate = lin.moduleEstimate = module10;
    return t.count;
}

// Reads the candidate from its seed bar (ends A and B, A on the left of
// `dir`): the first lines, bar tracking and fitted lines, the re-track,
// the offset search and the split reading; `subPixelEnds` fits the lines
// to bar ends found to a fraction of a pixel. 0 read, negative not, 999 stop.
int32_t readFromSeed(DecoderContext *ctx, const UnitVector &dir, const int32_t A[2],
                     const int32_t B[2], bool subPixelEnds, bool clearTwoState) {
    PostalState &ps = ctx->postal;
    const int32_t mw = ctx->linear.moduleEstimate;
    // First lines: 60 modules from one module before the seed bar.
    ReadLines L;
    L.clearTwoState = clearTwoState;
    const FixPoint mid{(A[0] + B[0]) * 512, (A[1] + B[1]) * 512};
    const FixPoint centre = along(mid, dir, -mw);
    // The outer lines a third of the seed bar to either side of the centre
    // line: first along the seed bar itself, and when that finds no second
    // full bar, straight across the reading direction. The seed's ends are
    // whole pixels, and their rounding may start the outer lines a fraction
    // of a pixel ahead or behind, which at a pixel and a half a bar moves
    // their edges a whole pixel against the centre line's.
    const int64_t nx = -int64_t{dir.y}, ny = dir.x;
    const int64_t side = (B[0] - A[0]) * nx + (B[1] - A[1]) * ny; // pixels, Q10
    const int32_t offsets[2][2] = {{(B[0] - A[0]) * 1024 / 3, (B[1] - A[1]) * 1024 / 3},
                                   {static_cast<int32_t>(nx * side / (3 * 1024)),
                                    static_cast<int32_t>(ny * side / (3 * 1024))}};
    const int32_t seedA[2] = {A[0], A[1]}, seedB[2] = {B[0], B[1]};
    int32_t tracked = 0;
    for (int32_t o = 0; o < 2 && tracked < 2; ++o) {
        const int32_t ox = offsets[o][0], oy = offsets[o][1];
        L.start[0] = centre;
        L.start[1] = FixPoint{centre.x - ox, centre.y - oy};
        L.start[2] = FixPoint{centre.x + ox, centre.y + oy};
        for (auto &d : L.dir)
            d = dir;
        L.length = 6 * mw;
        if (extractAllWithin(ctx, L, 3 * mw, nullptr) < 0)
            return -2;
        tracked = psacgb00(ctx, seedA, seedB, dir, L.start);
    }
    if (tracked < 2)
        return -1;
    FixLine fitted[3];
    FixPoint fstart[3];
    if (fitBarLines(ctx, fitted, fstart, dir, subPixelEnds) < 0)
        return -1;
    if (uiiytp00(ctx))
        return KXD_STOP;
    int32_t r = layFittedLines(ctx, L, fitted, fstart, nullptr);
    if (r != 0 && r != kSidesApart)
        return r;
    // Sides that differ in grey are read only once the re-track's lines,
    // fitted over the whole symbol, find them alike.
    const bool apart = r == kSidesApart;
    if (!apart) {
        r = readLines(ctx, L);
        if (r == 0 || r == KXD_STOP)
            return r;
    }
    // Re-track over the whole symbol; the offset search below works on the
    // lines it lays, or on the first ones again when it lays none or lays
    // them cut short at the image border (there the first lines read
    // symbols the cut ones do not: 79 bars at 10 degrees, a pixel and a
    // half a module).
    const ReadLines first = L;
    LinearState &lin = ctx->linear;
    const LinearState kept = lin;
    bool retrackCut = false;
    r = retrackLines(ctx, L, seedA, seedB, subPixelEnds, &retrackCut);
    if (r == KXD_STOP)
        return r;
    if (apart && r != 0)
        return -1;
    const bool retracked = r == 0;
    if (retracked) {
        r = readLines(ctx, L);
        if (r == 0 || r == KXD_STOP)
            return r;
    }
    if (!retracked || retrackCut) {
        if (retrackCut) {
            // The module as measured on the first lines, as when the
            // re-track's lines could not be laid.
            lin.barModuleEstimate = kept.barModuleEstimate;
            lin.spaceModuleEstimate = kept.spaceModuleEstimate;
            lin.moduleEstimate = kept.moduleEstimate;
        }
        L = first;
        if (extractAll(ctx, L) < 0)
            return -1;
    }
    // Offset search: both outer lines shifted along the bars, each by up
    // to four sixteenths of the line spacing either way. A line at one
    // offset, extracted at one edge level, gives the same edges every time:
    // each outer line's extraction at each offset is kept (in borrowed
    // memory) and laid back into its slot before a reading, which may
    // extract a line again itself.
    const FixPoint keep1 = L.start[1], keep2 = L.start[2];
    const int32_t dx = (keep2.x - keep1.x) / 16, dy = (keep2.y - keep1.y) / 16;
    const int32_t level = ps.edgeLevel;
    KeptLine kept2[kOffsetSteps];
    for (int32_t k = 0; k < kOffsetSteps; ++k)
        kept2[k].edges = ctx->matrix.freq.gradient + k * kKeptLineInts;
    KeptLine kept1;
    kept1.edges = ctx->matrix.freq.gradient + kOffsetSteps * kKeptLineInts;
    for (int32_t i = -4; i <= 4; ++i) {
        L.start[1] = FixPoint{keep1.x + i * dx, keep1.y + i * dy};
        ps.edgeLevel = level;
        if (extractLine(ctx, 1, L.start[1], L.dir[1], L.length) < 0)
            continue;
        const int32_t level1 = ps.edgeLevel;
        keepLine(kept1, ctx->toolbox.slots[1], level, 0, level1);
        for (int32_t j = -4; j <= 4; ++j) {
            if (i == 0 && j == 0)
                continue;
            L.start[2] = FixPoint{keep2.x + j * dx, keep2.y + j * dy};
            layLine(ctx->toolbox.slots[1], kept1);
            KeptLine &line2 = kept2[j + 4];
            int32_t r2;
            if (line2.held && line2.levelBefore == level1) {
                layLine(ctx->toolbox.slots[2], line2);
                ps.edgeLevel = line2.levelAfter;
                r2 = line2.result;
            } else {
                ps.edgeLevel = level1;
                r2 = extractLine(ctx, 2, L.start[2], L.dir[2], L.length);
                keepLine(line2, ctx->toolbox.slots[2], level1, r2, ps.edgeLevel);
            }
            if (r2 < 0)
                continue;
            r = readLines(ctx, L);
            if (r == 0 || r == KXD_STOP)
                return r;
        }
    }
    L.start[1] = keep1;
    L.start[2] = keep2;
    r = splitRead(ctx, L, seedA, seedB);
    return r == 0 || r == KXD_STOP ? r : -1;
}

// The bar-state scan from the tracked seed; `clearTwoState` keeps short
// Postnet and Planet strings read on the lines only when clearly measured.
int32_t readTracked(DecoderContext *ctx, const UnitVector *across, bool clearTwoState) {
    if (ctx == nullptr || across == nullptr || (across->x == 0 && across->y == 0))
        return -1;
    PostalState &ps = ctx->postal;
    ps.statesValid = 0;
    ps.samplesPerPixel = 1;
    PostalBarTrack &t = ps.track;
    if (t.count < 1 || t.first < 0 || t.first >= t.count || t.first >= kPostalTrackSize)
        return -1;
    LinearState &lin = ctx->linear;
    const UnitVector dir = *across;
    ScanLineGuard guard(ctx, dir);
    int32_t A[2] = {t.bars[t.first].a[0], t.bars[t.first].a[1]};
    int32_t B[2] = {t.bars[t.first].b[0], t.bars[t.first].b[1]};
    orderEnds(A, B, dir);
    if (uiiyet00(ctx, 0, A[0], A[1]) || uiiyet00(ctx, 0, B[0], B[1]))
        return -1;
    lin.samplingStep = 1;
    const int32_t mw = lin.barModuleEstimate;
    if (mw <= 0)
        return -2;
    // The tracked full bars may stand taller than the seed that was offered
    // (they need only reach most of its length): a first full bar taller
    // than a postal symbol's at this pitch (two bar widths) is read no more.
    const int64_t reach10 = int64_t{2} * mw * kTallestSeedPitches;
    if (dist2(A, B) * 100 > reach10 * reach10)
        return -1;
    lin.spaceModuleEstimate = mw;
    lin.moduleEstimate = mw;
    int32_t r = readFromSeed(ctx, dir, A, B, false, clearTwoState);
    if (r == 0 || r == KXD_STOP)
        return r;
    // Bars crowded to a pitch of about two pixels (the ends of a symbol
    // wrapped round a tight cylinder, small bars turned off the axes) merge
    // into one dark run on lines sampled a pixel at a time: the whole read
    // once more at half-pixel steps. Only for bars under about three pixels:
    // wider ones are resolved a pixel at a time, and the second pass
    // repeats every retry of the first.
    if (mw > kHalfPixelPassMaxBar)
        return r;
    // Each later pass starts from the seed's estimates again.
    auto readAgain = [&](bool subPixelEnds) {
        ps.edgeLevel = 0;
        lin.barModuleEstimate = mw;
        lin.spaceModuleEstimate = mw;
        lin.moduleEstimate = mw;
        return readFromSeed(ctx, dir, A, B, subPixelEnds, clearTwoState);
    };
    ps.samplesPerPixel = 2;
    r = readAgain(false);
    // Bars of about a pixel turned a half or quarter turn: the walk's
    // whole-pixel ends shift by a pixel from bar to bar and the fitted
    // lines drift off the trackers along the symbol. Once more with the
    // ends found to a fraction of a pixel (tried last: near the axes some
    // symbols read only on the whole-pixel fit).
    if (r != 0 && r != KXD_STOP && mw <= kSubPixelEndsMaxBar)
        r = readAgain(true);
    ps.samplesPerPixel = 1;
    // Bars of a pixel or a pixel and a half turned off the axes: read from
    // their projection along the bars.
    if (r != 0 && r != KXD_STOP && mw <= kProjectedMaxBar) {
        lin.barModuleEstimate = mw;
        lin.spaceModuleEstimate = mw;
        lin.moduleEstimate = mw;
        r = readProjected(ctx, dir, A, B, mw);
    }
    return r;
}

} // namespace

int32_t psacsc00(DecoderContext *ctx, const UnitVector *across) {
    return readTracked(ctx, across, false);
}

int32_t postal_readScanStart(DecoderContext *ctx, const UnitVector *across) {
    return readTracked(ctx, across, true);
}

namespace {

// The candidate's three lines from `starts`, `length` pixels long, cut
// short at the image border (down to 16 pixels); false when they cannot
// be extracted.
bool extractCandidateLines(DecoderContext *ctx, const FixPoint starts[3], const UnitVector &dir,
                           int32_t length) {
    ctx->postal.edgeLevel = 0;
    for (int32_t i = 0; i < 3; ++i) {
        int32_t r = extractLine(ctx, i, starts[i], dir, length);
        while (r == kProbeOutside && length > 16) {
            length = length * 3 / 4;
            ctx->postal.edgeLevel = 0;
            for (int32_t k = 0; k <= i; ++k)
                r = extractLine(ctx, k, starts[k], dir, length);
        }
        if (r < 0)
            return false;
    }
    return true;
}

} // namespace

namespace {

int32_t offerCandidate(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                       const UnitVector &dir, bool projection) {
    LinearState &lin = ctx->linear;
    const int32_t step10 = lin.samplingStep == 2 ? 20 : lin.samplingStep == 0 ? 5 : 10;
    int32_t mw = lin.moduleEstimate * step10 / 10;
    if (mw < 10)
        mw = 10;
    // Centre line through the seed's middle, the others an eighth of the
    // bar either way (inside the trackers), from two modules before it.
    const FixPoint mid{(a[0] + b[0]) * 512, (a[1] + b[1]) * 512};
    const FixPoint c = along(mid, dir, -2 * mw);
    const int32_t ox = (b[0] - a[0]) * 128, oy = (b[1] - a[1]) * 128;
    FixPoint starts[3] = {c, FixPoint{c.x - ox, c.y - oy}, FixPoint{c.x + ox, c.y + oy}};
    const int32_t keepStep = lin.samplingStep;
    const int32_t keepW[3] = {lin.barModuleEstimate, lin.spaceModuleEstimate, lin.moduleEstimate};
    const int32_t keepLocator = lin.locatorId;
    PostalState &ps = ctx->postal;
    int32_t r = -1;
    // Lines a pixel a step first; bars of about a pixel (a pitch of two)
    // merge on them, so small bars are tried again at half-pixel steps.
    for (int32_t fine = 1; fine <= 2 && r < 2; ++fine) {
        if (fine == 2 && mw > kHalfPixelPassMaxBar)
            break;
        ps.samplesPerPixel = fine;
        const bool extracted = extractCandidateLines(ctx, starts, dir, 40 * mw / 10);
        ps.samplesPerPixel = 1;
        if (!extracted)
            return -1;
        lin.samplingStep = 1;
        r = psacvb00(ctx, a[0], a[1], b[0], b[1], dir.x, dir.y, starts);
        // Without two full-height bars there is nothing to read.
        if (r < 2) {
            lin.locatorId = keepLocator;
            lin.samplingStep = keepStep;
            lin.barModuleEstimate = keepW[0];
            lin.spaceModuleEstimate = keepW[1];
            lin.moduleEstimate = keepW[2];
        }
    }
    // Bars of about a pixel turned off the axes show no regular bars on any
    // line, or a few that do not make a run: their full bars are found on
    // the projection along the bars.
    if (r < 4 && mw <= kProjectedMaxBar && projection) {
        const int32_t n = trackProjected(ctx, a, b, dir, mw, r);
        r = n > r ? n : r;
    }
    return r;
}

} // namespace

int32_t postal_offerCandidate(DecoderContext *ctx, const int32_t a[2], const int32_t b[2],
                              const UnitVector &dir) {
    if (ctx == nullptr || a == nullptr || b == nullptr || (dir.x == 0 && dir.y == 0))
        return -1;
    return offerCandidate(ctx, a, b, dir, true);
}

namespace {

// The line across the bars from two modules (`mw` tenths of a pixel) before
// S along `dir`, 40 modules long and cut short at the image border: its
// edges (slot 0), 0 when it cannot be extracted.
int32_t extractAcross(DecoderContext *ctx, const int32_t s[2], const UnitVector &dir, int32_t mw,
                      FixPoint *start) {
    *start = along(FixPoint{s[0] * 1024, s[1] * 1024}, dir, -2 * mw);
    int32_t length = 40 * mw / 10;
    ctx->postal.edgeLevel = 0;
    int32_t r = extractLine(ctx, 0, *start, dir, length);
    while (r == kProbeOutside && length > 16) {
        length = length * 3 / 4;
        r = extractLine(ctx, 0, *start, dir, length);
    }
    return r < 0 ? 0 : edgesOf(ctx->toolbox.slots[0]);
}

// A seed bar many pitches taller than the bars beside it on the line
// across (slot 0) is no postal symbol's (see kTallestSeedPitches). Bars
// crossed obliquely, merged or lost on the line show a wider pitch, so the
// test errs towards the reading. The pitch is taken over the bars walked
// for the seed (the first six).
// The tallest seed's height in tenths of a pixel (0 when the line shows
// no pitch).
int64_t tallestSeed10(const ProbeEdgeSlot &sl, int32_t edges) {
    int32_t last = 0;
    for (int32_t m = 1; m < 6 && 2 * m + 1 < edges; ++m)
        last = m;
    if (last == 0)
        return 0;
    const int64_t pitch10 = (int64_t{sl.edges[2 * last]} - sl.edges[0]) / last;
    return pitch10 <= 0 ? 0 : pitch10 * kTallestSeedPitches;
}

bool seedTallerThanPostal(const ProbeEdgeSlot &sl, int32_t edges, int64_t seedLength2) {
    const int64_t reach10 = tallestSeed10(sl, edges);
    return reach10 > 0 && seedLength2 * 100 > reach10 * reach10;
}

// The longest of the first six bars on the line from `start` (slot 0)
// seeds the candidate; `projection` lets bars of a pixel or two that show
// no run on the lines be tracked on their projection along the bars.
int32_t offerLongestBar(DecoderContext *ctx, const FixPoint &start, const UnitVector &dir,
                        int32_t mw, bool projection = true) {
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
    const int32_t E = edgesOf(sl);
    int32_t bestA[2] = {0, 0}, bestB[2] = {0, 0};
    int32_t best = 0;
    const int32_t bw =
        static_cast<int32_t>((sl.edges[1] - sl.edges[0]) > 0 ? sl.edges[1] - sl.edges[0] : mw);
    // A walk stops once its bar is known to stand taller than that.
    const int64_t tallest10 = tallestSeed10(sl, E);
    for (int32_t m = 0; m < 6 && 2 * m + 1 < E; ++m) {
        const FixPoint p = along(start, dir, sl.edges[2 * m]);
        const FixPoint seg[2] = {p, p};
        int32_t a[2], b[2];
        const int32_t h = walkBarEnds(ctx, seg, dir, bw, kPostalLightAt, true, a, b, tallest10);
        // The longest bar would be at least this tall: the other walks
        // are spared.
        if (seedTallerThanPostal(sl, E, h))
            return -1;
        if (h > best) {
            best = h;
            bestA[0] = a[0], bestA[1] = a[1], bestB[0] = b[0], bestB[1] = b[1];
        }
    }
    if (best < 36)
        return -1;
    return offerCandidate(ctx, bestA, bestB, dir, projection);
}

// Mean width (tenths of a pixel) of the bars among the first n edges of
// the slot when most are alike, within twice the widest (bars of a pixel
// and a half measure one to two pixels on a line a pixel a step), else 0.
int32_t evenBarWidth(const ProbeEdgeSlot &sl, int32_t n) {
    int64_t widest = 0;
    for (int32_t m = 0; 2 * m + 1 < n; ++m)
        widest = std::max<int64_t>(widest, sl.edges[2 * m + 1] - sl.edges[2 * m]);
    int64_t similar = 0, sum = 0, bars = 0;
    for (int32_t m = 0; 2 * m + 1 < n; ++m, ++bars) {
        const int64_t w = sl.edges[2 * m + 1] - sl.edges[2 * m];
        if (w == widest || within(w, widest, 200)) {
            ++similar;
            sum += w;
        }
    }
    if (similar == 0 || similar * 10 <= 8 * bars)
        return 0;
    return static_cast<int32_t>(sum / similar);
}

} // namespace

int32_t postal_offerSegment(DecoderContext *ctx, const int32_t s[2], const int32_t e[2]) {
    if (ctx == nullptr || s == nullptr || e == nullptr)
        return -1;
    UnitVector dir{0, 0};
    if (fxmtgt00(&dir, s[0], s[1], e[0], e[1]) == 0)
        return -1;
    LinearState &lin = ctx->linear;
    const int32_t step10 = lin.samplingStep == 2 ? 20 : lin.samplingStep == 0 ? 5 : 10;
    int32_t mw = lin.moduleEstimate * step10 / 10;
    if (mw < 10)
        mw = 10;
    FixPoint start{0, 0};
    const int32_t E = extractAcross(ctx, s, dir, mw, &start);
    if (E < 16)
        return -1;
    // Regular bar widths first, as the three-line test asks.
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
    const int32_t n = E < 20 ? E : 20;
    int64_t widest = 0;
    for (int32_t m = 0; 2 * m + 1 < n; ++m) {
        const int64_t w = sl.edges[2 * m + 1] - sl.edges[2 * m];
        widest = w > widest ? w : widest;
    }
    int32_t similar = 0, bars = 0;
    for (int32_t m = 0; 2 * m + 1 < n; ++m, ++bars) {
        const int64_t w = sl.edges[2 * m + 1] - sl.edges[2 * m];
        similar += w == widest || within(w, widest, 150) ? 1 : 0;
    }
    if (similar * 10 <= 7 * bars)
        return -1;
    return offerLongestBar(ctx, start, dir, mw);
}

int32_t postal_offerScanStart(DecoderContext *ctx, int32_t x, int32_t y, const UnitVector &run) {
    if (ctx == nullptr || (run.x == 0 && run.y == 0))
        return -1;
    PostalState &ps = ctx->postal;
    LinearState &lin = ctx->linear;
    const ProbeEdgeSlot &sl = ctx->toolbox.slots[0];
    const FixPoint start = along(FixPoint{x * 1024, y * 1024}, run, -kScanStartBack);
    ps.edgeLevel = 0;
    ps.samplesPerPixel = 1;
    if (extractLine(ctx, 0, start, run, kScanStartLength) < 0)
        return -1;
    int32_t n = std::min(edgesOf(sl), 2 * kScanStartBars);
    int32_t mean = n >= kScanStartSteepEdges ? evenBarWidth(sl, n) : 0;
    // Bars and gaps of about a pixel (a pitch of two to two and a half, or
    // bars of a pixel and a half crossed steeply) merge at a pixel a step
    // and show their edges only at half-pixel steps. That second look is
    // taken only where the line's edges stand well clear of the image's
    // noise: the first line's adaptive level (a third of its weaker extreme
    // derivative) stays under 14 grey levels over grey noise of sigma 15,
    // and is 17 or more over such bars; most sweep-line starts that come
    // here lie in noise or texture, where the finer line found nothing.
    bool fine = false;
    // Over printed text the first line finds strokes and letter gaps of
    // three pixels and more; small bars crossed steeply show elements of
    // at most three pixels on it, or few elements of at most four and a
    // half.
    const int32_t seen = std::min(edgesOf(sl), kFinePassEdges);
    const int32_t element = seen >= 2 ? (sl.edges[seen - 1] - sl.edges[0]) / (seen - 1) : 0;
    const bool smallElements =
        element > 0 && (element <= kFinePassElement ||
                        (edgesOf(sl) <= kFinePassFewEdges && element <= kFinePassFewElement));
    if (mean == 0 && smallElements && ps.edgeLevel >= kFinePassLeastLevel &&
        ps.edgeLevel >= 2 * ctx->search.noiseLevel) {
        ps.edgeLevel = 0;
        ps.samplesPerPixel = 2;
        if (extractLine(ctx, 0, start, run, kScanStartLength) >= 0) {
            n = std::min(edgesOf(sl), 2 * kScanStartBars);
            mean = n >= kScanStartSteepEdges ? evenBarWidth(sl, n) : 0;
            fine = mean != 0;
        }
        ps.samplesPerPixel = 1;
    }
    // The bars lie within 60 degrees of the sweep line, so the widths along
    // it bound theirs; a short run needs the steep crossing of small bars.
    const int32_t least = static_cast<int32_t>(mean * kScanStartLeastCos >> 20);
    if (mean == 0 || least > kScanStartMaxBar ||
        (n < kScanStartEdges && least > kScanStartSteepMaxBar))
        return -1;
    // The direction across the bars from the grey gradients over those
    // bars: the sweep line may cross them at any angle, and a bar line
    // traced along bars a few pixels long gives it several degrees off.
    const FixPoint c = along(start, run, (int64_t{sl.edges[0]} + sl.edges[n - 1]) / 2);
    const int32_t centre[2] = {(c.x + 512) >> 10, (c.y + 512) >> 10};
    const int32_t half = n < kScanStartEdges ? kScanStartLeastHalfSide
                                             : std::max((sl.edges[n - 1] - sl.edges[0]) / 20,
                                                        kScanStartLeastHalfSide);
    UnitVector across = run;
    if (!region_barsDirection(ctx, centre, half, &across, fine))
        return -1;
    const int64_t cosine = int64_t{across.x} * run.x + int64_t{across.y} * run.y;
    const int32_t bar = static_cast<int32_t>(mean * cosine >> 20);
    if (cosine < kScanStartLeastCos || bar > kScanStartMaxBar ||
        (n < kScanStartEdges && cosine >= kScanStartSteepCos))
        return -1;
    lin.samplingStep = 1;
    lin.moduleEstimate = lin.barModuleEstimate = lin.spaceModuleEstimate = bar;
    const int32_t mw = bar < 10 ? 10 : bar;
    const int32_t s[2] = {x, y};
    FixPoint from{0, 0};
    // The bars stay alike across the bars' direction too; sweep lines in
    // noise find runs of alike widths often enough that the projection's
    // tracking (a pass over the whole run's pixels) is not tried for them.
    ps.samplesPerPixel = fine ? 2 : 1;
    const int32_t E = extractAcross(ctx, s, across, mw, &from);
    ps.samplesPerPixel = 1;
    if (E < 16 || evenBarWidth(sl, std::min<int32_t>(E, 20)) == 0)
        return -1;
    return offerLongestBar(ctx, from, across, mw, false);
}
