// The region decoder: up to ten scan lines laid across the bars of a region,
// agreement between lines for the width-coded symbologies, the rows of GS1
// DataBar Stacked and Expanded Stacked symbols, the quadrilateral from the
// edges read, and the fallbacks when nothing was read (the two-line reader,
// two Code 128 recovery methods, the low-resolution readers).
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <utility>

#include "databar/databar_api.h"
#include "databar/reader_api.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/work_image.h"
#include "kxd.h"
#include "linear/code128.h"
#include "linear/code128_recovery.h"
#include "linear/engine.h"
#include "linear/line_util.h"
#include "linear/neighbours.h"
#include "linear/profile.h"
#include "linear/region.h"
#include "linear/search_api.h"
#include "stacked/stacked_api.h"

namespace {

constexpr uint32_t kLinearSet = 0xfffe20u, kLinearSetEx = 0xe003bfu;
constexpr uint32_t kTwoReadSet = 0x27fe20u, kTwoReadSetEx = 0x4e003bfu;
constexpr uint32_t kWidthCoded = 0x7fe20u, kWidthCodedEx = 0xe003bfu;
constexpr uint32_t kOmni = 0x80000u, kStacked = 0x100000u, kLimited = 0x200000u;
constexpr uint32_t kExpanded = 0x400000u, kExpandedStacked = 0x800000u;
constexpr uint32_t kOmniOrExpanded = 0x480000u;
constexpr uint32_t kOmniStackedBits = 0x180000u, kExpandedBits = 0xc00000u;
constexpr uint32_t kCode128 = 0x2000u, kPdf417 = 0x20u;
constexpr uint32_t kTwoLineSearch = 0x10000044u;
constexpr uint32_t kUpcESegmentCheck = 0x10000000u;
constexpr uint32_t kRecoveryCalibrate = 1u << 3, kRecoveryRuns = 1u << 4;
constexpr int32_t kPerpendicularQ20 = 358633; // cos 70 degrees, Q20

struct Pt {
    int64_t x, y; // Q10
};

Pt q10(const int32_t p[2]) {
    return {int64_t{p[0]} * 1024, int64_t{p[1]} * 1024};
}
Pt plus(Pt a, Pt b) {
    return {a.x + b.x, a.y + b.y};
}
Pt minus(Pt a, Pt b) {
    return {a.x - b.x, a.y - b.y};
}
Pt times(Pt a, int64_t k) {
    return {a.x * k, a.y * k};
}
Pt along(const UnitVector &u, int64_t pixels) {
    return {pixels * u.x, pixels * u.y};
}
void toPixels(Pt p, int32_t out[2]) {
    out[0] = static_cast<int32_t>((p.x + 512) >> 10);
    out[1] = static_cast<int32_t>((p.y + 512) >> 10);
}

// A read kept while the lines go on: a later line that reads nothing may
// leave the result record changed.
struct KeptRead {
    bool kept = false;
    int32_t length = 0;
    uint8_t bytes[100] = {};
    uint32_t symbology = 0, symbologyEx = 0;
    int32_t aimModifier = 0, compositeFlag = 0;
    uint8_t aimSymbology = 0;
    void keep(const DecodeResult &r) {
        kept = r.dataLength >= 0 && r.dataLength <= static_cast<int32_t>(sizeof bytes);
        if (!kept)
            return;
        length = r.dataLength;
        std::memcpy(bytes, r.data, static_cast<size_t>(length));
        symbology = r.symbology;
        symbologyEx = r.symbologyEx;
        aimModifier = r.aimModifier;
        compositeFlag = r.compositeFlag;
        aimSymbology = r.aimSymbology;
    }
    void restore(DecodeResult &r) const {
        if (!kept)
            return;
        r.dataLength = length;
        std::memcpy(r.data, bytes, static_cast<size_t>(length));
        r.symbology = symbology;
        r.symbologyEx = symbologyEx;
        r.aimModifier = aimModifier;
        r.compositeFlag = compositeFlag;
        r.aimSymbology = aimSymbology;
    }
};

bool inSet(const DecodeResult &r, uint32_t set, uint32_t setEx) {
    return (r.symbology & set) != 0 || (r.symbology == 0 && (r.symbologyEx & setEx) != 0);
}

int32_t stepOf(const DecoderContext *ctx) {
    return ctx->linear.samplingStep == 2 ? 2 : 1;
}

// The scan lines of one region call.
struct Region {
    int32_t R0[2], R1[2], S0[2], S1[2];
    UnitVector bar, across;
    Pt step;   // line step along the bars, Q10
    int64_t e; // line end extension, pixels
    // Line k: from near + k steps to far + k steps (Q10).
    Pt near0, far0;
    void lineAt(int64_t k, int32_t a[2], int32_t b[2]) const {
        toPixels(plus(near0, times(step, k)), a);
        toPixels(plus(far0, times(step, k)), b);
    }
};

// The region's extent across the bars, pixels.
int64_t regionExtent(const Region &g) {
    const int64_t dx = int64_t{g.S0[0]} - g.R0[0], dy = int64_t{g.S0[1]} - g.R0[1];
    return static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

int32_t readQuadFromLine(DecoderContext *ctx, const Region &g, int32_t slot) {
    return buildRegionQuad(ctx, g.R0, g.R1, g.across, slot, static_cast<int32_t>(g.e));
}

// Across-distance (pixels) from the bar line through `barStart` to a line
// that starts at `lineStart`.
int32_t offsetAcross(const int32_t barStart[2], const int32_t lineStart[2], const UnitVector &a) {
    const int64_t d =
        (int64_t{barStart[0]} - lineStart[0]) * a.x + (int64_t{barStart[1]} - lineStart[1]) * a.y;
    return static_cast<int32_t>(d / 1024);
}

// A read row's side taken as the base of the lines walked to the next row
// is turned about its middle to lie along the region's direction across
// the bars when the two differ by more than 2.5 degrees: the corners of a
// row only a few pixels tall are whole pixels, a pixel or more off, so that
// the side may run several degrees aslant and its lines cross both rows.
void squareBaseToBars(Pt &a, Pt &b, const UnitVector &across, bool always = false) {
    const int64_t dx = (b.x - a.x) >> 10, dy = (b.y - a.y) >> 10;
    int64_t sx = dx, sy = dy;
    while (sx > 2048 || sx < -2048 || sy > 2048 || sy < -2048) {
        sx /= 2;
        sy /= 2;
    }
    const int64_t n2 = sx * sx + sy * sy;
    if (n2 == 0)
        return;
    // Turned when cos^2 of the angle lies below 0.9981 (2.5 degrees).
    const int64_t dot = sx * across.x + sy * across.y;
    if (!always && dot * dot * 10000 >= n2 * 1048576 * 9981)
        return;
    const int64_t half =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy))) / 2;
    const Pt mid{(a.x + b.x) / 2, (a.y + b.y) / 2};
    const Pt h = along(across, dot < 0 ? -half : half);
    a = minus(mid, h);
    b = plus(mid, h);
}

// Turns (Q10 cosine, sine) of the lines walked to a stacked symbol's other
// row: 3 and 6 degrees either way.
constexpr UnitVector kRowTurns[4] = {{1023, 54}, {1023, -54}, {1018, 107}, {1018, -107}};
// Elements of a line across both pairs of a single-row symbol, at least.
constexpr int32_t kSingleRowElements = 41;
// A walk that completed the symbol on a line across a single-row symbol.
constexpr int32_t kSingleRowRead = -60;

int64_t bandPosition(const Pt c[4], const int32_t a[2], const int32_t b[2]);

// Modules along the bars of a two-row symbol of the tall form: two rows of
// 33 and their separator of 3.
constexpr int32_t kTallStackedModules = 69;

// Dark and sampled pixels of a profile across the bars at `t` (Q10 pixels
// along `u` from `origin`), from `s0` to `s1` (Q10 pixels along `n`),
// `stride` apart.
struct ProfileCount {
    int32_t dark, inside;
    int64_t sum;
};
ProfileCount countAcross(const ImageView &img, Pt origin, const UnitVector &u, const UnitVector &n,
                         int64_t t, int64_t s0, int64_t s1, int64_t stride, int32_t threshold,
                         bool lightBars) {
    ProfileCount c{0, 0, 0};
    const Pt at{origin.x + ((t * u.x) >> 10), origin.y + ((t * u.y) >> 10)};
    for (int64_t s = s0; s <= s1; s += stride) {
        const int64_t x = (at.x + ((s * n.x) >> 10) + 512) >> 10;
        const int64_t y = (at.y + ((s * n.y) >> 10) + 512) >> 10;
        if (x < 0 || y < 0 || x >= img.width || y >= img.height)
            continue;
        const int32_t v = imagePixel(img, static_cast<int32_t>(x), static_cast<int32_t>(y));
        ++c.inside;
        c.sum += v;
        c.dark += lightBars ? v > threshold : v < threshold;
    }
    return c;
}

// The corners of a two-row symbol of the tall form, whose rows were read on
// lines through `first` and `second` (Q10 pixels), taken along the bars to
// the rows' outer edges as the image shows them. The bar lines the rows
// were framed by can stop inside a row or run on across the separator, so
// that the quadrilateral built from them may miss half a row or hold a row
// too many. From each line, profiles across the bars a module apart are
// sampled away from the other row until two in a row hold almost no dark
// pixels (under one in eight): the row's outer edge lies half a module
// beyond the last dark one. The corners keep their places across the bars;
// they move only when the rows so measured span the symbol's 69 modules,
// give or take 6.
bool frameTallRows(DecoderContext *ctx, const UnitVector &bar, Pt first, Pt second) {
    int32_t(*corner)[2] = ctx->result.corners;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return false;
    // u along the bars from the first row towards the second, n across.
    UnitVector u = bar;
    const Pt apart = minus(second, first);
    int64_t tSecond = ((apart.x >> 10) * u.x + (apart.y >> 10) * u.y);
    if (tSecond < 0) {
        u = {-u.x, -u.y};
        tSecond = -tSecond;
    }
    const UnitVector n{-u.y, u.x};
    int64_t t[4], s[4], sLow = 0, sHigh = 0;
    for (int k = 0; k < 4; ++k) {
        const int64_t dx = int64_t{corner[k][0]} * 1024 - first.x;
        const int64_t dy = int64_t{corner[k][1]} * 1024 - first.y;
        t[k] = ((dx >> 10) * u.x + (dy >> 10) * u.y);
        s[k] = ((dx >> 10) * n.x + (dy >> 10) * n.y);
        sLow = k == 0 || s[k] < sLow ? s[k] : sLow;
        sHigh = k == 0 || s[k] > sHigh ? s[k] : sHigh;
    }
    // A row's 48 to 50 modules across the bars.
    const int64_t module = (sHigh - sLow) / 49;
    if (module < 1024 || tSecond < 3 * module)
        return false;
    const int64_t s0 = sLow + module, s1 = sHigh - module;
    if (s1 - s0 > 1024 * 1024)
        return false;
    const bool lightBars = ctx->linear.polarity == -1;
    // Two samples a module across the bars, at most one a pixel.
    const int64_t stride = module / 2 > 1024 ? module / 2 : 1024;
    // The threshold: the mean grey of the two lines' profiles (each row
    // about half dark).
    const ProfileCount a = countAcross(img, first, u, n, 0, s0, s1, stride, 0, lightBars);
    const ProfileCount b = countAcross(img, first, u, n, tSecond, s0, s1, stride, 0, lightBars);
    if (a.inside + b.inside < 16)
        return false;
    const int32_t threshold = static_cast<int32_t>((a.sum + b.sum) / (a.inside + b.inside));
    // The outer edge beyond `from` in direction `dir` (+1 or -1), at most
    // 40 modules away; false when none is met.
    auto outerEdge = [&](int64_t from, int64_t dir, int64_t *edge) {
        int64_t lastDark = from;
        int32_t empty = 0;
        for (int64_t k = 1; k <= 40; ++k) {
            const int64_t at = from + dir * k * module;
            const ProfileCount c =
                countAcross(img, first, u, n, at, s0, s1, stride, threshold, lightBars);
            if (c.inside * 2 < a.inside)
                return false;
            if (8 * c.dark >= c.inside) {
                lastDark = at;
                empty = 0;
            } else if (++empty == 2) {
                *edge = lastDark + dir * module / 2;
                return true;
            }
        }
        return false;
    };
    int64_t near = 0, far = 0;
    if (!outerEdge(0, -1, &near) || !outerEdge(tSecond, 1, &far))
        return false;
    const int64_t height = far - near;
    if (height < (kTallStackedModules - 6) * module || height > (kTallStackedModules + 6) * module)
        return false;
    for (int k = 0; k < 4; ++k) {
        const int64_t along = 2 * t[k] < tSecond ? near : far;
        const int64_t x = first.x + ((along * u.x) >> 10) + ((s[k] * n.x) >> 10);
        const int64_t y = first.y + ((along * u.y) >> 10) + ((s[k] * n.y) >> 10);
        corner[k][0] = static_cast<int32_t>((x + 512) >> 10);
        corner[k][1] = static_cast<int32_t>((y + 512) >> 10);
    }
    return true;
}

// The rows of a GS1 DataBar Stacked symbol after a partial read (codes
// 11-41): the lines of the next row. 0 read, 999 stop, else nothing.
int32_t followStackedRows(DecoderContext *ctx, const Region &g, int32_t code,
                          const int32_t lineA[2], const int32_t lineB[2], int32_t slotUsed) {
    LinearState &lin = ctx->linear;
    DecodeResult &res = ctx->result;
    // Elements of the line that read the first row (a row of a stacked
    // symbol, or a line across both pairs of a single-row one).
    const int32_t readElements = ctx->toolbox.slots[slotUsed].count;
    if (readQuadFromLine(ctx, g, slotUsed) == 0)
        return -1;
    Pt c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = q10(res.corners[k]);
    const int64_t W = lin.moduleEstimate, s = stepOf(ctx);
    Pt step = g.step;
    // Half a module along the bars when that is longer than the line step.
    const int64_t stepLength =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(step.x * step.x + step.y * step.y)));
    if (W * s * 1024 / 20 > stepLength)
        step = {W * s * g.bar.x / 20, W * s * g.bar.y / 20};
    const Pt p{(step.x + 512) >> 10 << 10, (step.y + 512) >> 10 << 10};
    auto len2 = [](Pt a, Pt b) {
        const int64_t dx = (b.x - a.x) >> 10, dy = (b.y - a.y) >> 10;
        return dx * dx + dy * dy;
    };
    const bool tall = 4 * len2(c[0], c[1]) < 25 * len2(c[0], c[3]);
    const Pt module = along(g.across, W * s / 10);
    const int64_t rowLength =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(len2(c[0], c[1]))));
    // A row under 20 modules tall is one of the short form, whose symbol is
    // 13 modules tall (its row's frame may hold both rows and a little
    // more); an Omnidirectional Stacked row is 33.
    const bool shortRow = 2500 * len2(c[0], c[3]) <= 400 * len2(c[0], c[1]);
    // The end of a bar line from `from` through `through`, a corner beside
    // it along the bars. A row read under 13 modules tall is one of the
    // short form (an Omnidirectional Stacked row is 33 modules): the bar
    // line is that symbol's height of 13 modules (a row of 5 or 7 modules,
    // the separator and the other row), whichever row was read first and
    // however much of the symbol its bar line held, or the row read and 6
    // modules where that is longer. A row over 20 modules tall is one of
    // the tall form: the bar line is that symbol's 69 modules, or the row
    // read where that is longer (its frame then holds both rows). The
    // modules are those of the row's 50 along its side (the module estimate
    // can be half as much again). Otherwise `otherwise`.
    auto symbolBar = [&](Pt from, Pt through, Pt otherwise) {
        int32_t a[2], b[2];
        toPixels(from, a);
        toPixels(through, b);
        UnitVector u{0, 0};
        const int64_t height = fxmtgt00(&u, a[0], a[1], b[0], b[1]);
        if (height > 0 && 50 * height > 20 * rowLength) {
            const int64_t whole = kTallStackedModules * rowLength,
                          length = 50 * height > whole ? 50 * height : whole;
            return plus(from, Pt{length * u.x / 50, length * u.y / 50});
        }
        if (height <= 0 || 50 * height > 13 * rowLength)
            return otherwise;
        // 50ths of a pixel: at least the row read and the 6 modules of the
        // separator and a row of 5 beyond it.
        const int64_t grown = 50 * height + 6 * rowLength, whole = 13 * rowLength;
        const int64_t length = grown > whole ? grown : whole;
        return plus(from, Pt{length * u.x / 50, length * u.y / 50});
    };
    Pt baseA, baseB, barA, barB;
    bool reversed = false;
    const bool fromTable = code == 11 || code == 21 || code == 31 || code == 41;
    switch (code) {
    case 11:
        baseA = minus(c[3], module), baseB = plus(c[2], module);
        barA = c[0];
        barB = tall ? plus(minus(times(c[3], 2), c[0]), p)
                    : plus(minus(times(c[3], 2), c[0]), times(p, 7));
        break;
    case 21:
        baseA = c[0], baseB = c[1], reversed = true;
        barA = tall ? minus(minus(times(c[0], 2), c[3]), p) : minus(times(plus(c[0], p), 2), c[3]);
        barB = c[3];
        break;
    case 31:
        baseA = plus(c[2], module), baseB = minus(c[3], module), reversed = true;
        barA = tall ? minus(minus(times(c[2], 2), c[1]), p)
                    : minus(minus(times(c[2], 2), c[1]), times(p, 7));
        barB = c[1];
        break;
    case 41:
        baseA = c[1], baseB = c[0];
        barA = c[2];
        barB = tall ? plus(minus(times(c[1], 2), c[2]), p) : minus(times(minus(c[1], p), 2), c[2]);
        break;
    default:
        baseA = q10(lineA), baseB = q10(lineB);
        barA = q10(g.R0), barB = q10(g.R1);
        break;
    }
    // The region's bar line may run either way along the bars: the step
    // is taken from the read row's first side to its second (corner 0 to
    // corner 3), and reversed where the next row lies the other way.
    const Pt down = minus(c[3], c[0]);
    if ((down.x >> 10) * (step.x >> 10) + (down.y >> 10) * (step.y >> 10) < 0)
        step = {-step.x, -step.y};
    if (reversed)
        step = {-step.x, -step.y};
    const Pt out = along(g.across, g.e);
    // Ten lines from the base line (its ends moved out by e), one step
    // apart; a read builds the quadrilateral from the given bar line.
    // `turn` (Q10 cosine and sine) turns the lines from square to the bars.
    // `framed`: the row read frames the whole symbol, and a read keeps its
    // corners.
    auto walk = [&](Pt baseA, Pt baseB, Pt step, int32_t first, Pt barA, Pt barB,
                    UnitVector turn = {1024, 0}, bool framed = false) -> int32_t {
        const bool turned = turn.y != 0;
        if (turned) {
            const UnitVector dir{(g.across.x * turn.x - g.across.y * turn.y) / 1024,
                                 (g.across.x * turn.y + g.across.y * turn.x) / 1024};
            squareBaseToBars(baseA, baseB, dir, true);
        } else {
            squareBaseToBars(baseA, baseB, g.across);
        }
        Pt a = minus(plus(baseA, times(step, first)), out);
        Pt b = plus(plus(baseB, times(step, first)), out);
        int32_t barStart[2], barEnd[2];
        toPixels(barA, barStart);
        toPixels(barB, barEnd);
        int32_t last = -1;
        for (int32_t i = 0; i < 10; ++i, a = plus(a, step), b = plus(b, step)) {
            int32_t pa[2], pb[2], slot = 0, sr = 0;
            toPixels(a, pa);
            toPixels(b, pb);
            last = decodeRegionLine(ctx, pa, pb, &slot, &sr, kStacked, 0, &lin.region);
            if (last == KXD_STOP)
                return KXD_STOP;
            // A turned line that has room for both pairs of a single-row
            // symbol crossed such a symbol, not a row of a stacked one.
            if (last == 0 && turned && ctx->toolbox.slots[slot].count >= kSingleRowElements)
                return kSingleRowRead;
            if (last == 0) {
                res.symbology = kStacked;
                // A line that read the other row between the sides of the
                // row read first: that row's bar line was traced across both
                // rows and its quadrilateral frames the whole symbol (a bar
                // line grown beyond it would frame a row more).
                const int64_t at = bandPosition(c, pa, pb);
                if (shortRow && at >= 0 && at <= 1000)
                    framed = true;
                const Pt firstRow{(int64_t{lineA[0]} + lineB[0]) * 512,
                                  (int64_t{lineA[1]} + lineB[1]) * 512};
                const Pt otherRow{(int64_t{pa[0]} + pb[0]) * 512, (int64_t{pa[1]} + pb[1]) * 512};
                if (framed) {
                    for (int k = 0; k < 4; ++k)
                        toPixels(c[k], res.corners[k]);
                    frameTallRows(ctx, g.bar, firstRow, otherRow);
                    return 0;
                }
                // A line that completed the symbol with an inside character
                // alone names none of its elements (the quadrilateral built
                // from them would be a sliver a few pixels wide): the row
                // read gives the symbol's start and end along the line.
                if (lin.region.databarFirst == lin.region.databarLast) {
                    const Pt start = q10(pa);
                    auto at = [&](Pt p, Pt q) {
                        const Pt d = minus({(p.x + q.x) / 2, (p.y + q.y) / 2}, start);
                        const int64_t v =
                            ((d.x >> 10) * g.across.x + (d.y >> 10) * g.across.y) >> 10;
                        return static_cast<int32_t>(v < 0 ? 0 : v);
                    };
                    lin.symbolExtentStart = at(c[0], c[3]);
                    lin.symbolExtentEnd = at(c[1], c[2]);
                }
                buildRegionQuad(ctx, barStart, barEnd, g.across, slot,
                                offsetAcross(barStart, pa, g.across));
                frameTallRows(ctx, g.bar, firstRow, otherRow);
                return 0;
            }
        }
        return last < 0 ? last : -1;
    };
    if (fromTable) {
        // The bar line runs from the corner it starts at through the one
        // beside it along the bars, on the side the walk goes beyond.
        const int32_t from = code == 11 ? 0 : (code == 21 ? 3 : (code == 31 ? 1 : 2));
        const int32_t through = code == 11 ? 3 : (code == 21 ? 0 : (code == 31 ? 2 : 1));
        Pt &grown = code == 11 || code == 41 ? barB : barA;
        grown = symbolBar(c[from], c[through], grown);
    }
    const int32_t got = walk(baseA, baseB, step, fromTable ? 2 : 1, barA, barB);
    if (got == 0 || got == KXD_STOP || !fromTable)
        return got;
    // Rows only a few modules tall give a bar line that may hold more or
    // less than the read row, so that the row read may lie at either side
    // of the quadrilateral: the other row is looked for beyond the side the
    // walk above did not reach, away from it.
    const bool downward = (down.x >> 10) * (step.x >> 10) + (down.y >> 10) * (step.y >> 10) >= 0;
    const Pt back{-step.x, -step.y}, pBack{-p.x, -p.y};
    Pt sideA = downward ? c[0] : c[3], sideB = downward ? c[1] : c[2];
    // The far side's corner at the same end of the row as sideA: the bar
    // line runs from it through sideA (with the corner at the other end it
    // ran corner to opposite corner across the symbol).
    Pt farSide = downward ? c[3] : c[0], farOther = downward ? c[2] : c[1];
    // The side's ends in the across direction (near end first).
    const Pt span = minus(sideB, sideA);
    if ((span.x >> 10) * g.across.x + (span.y >> 10) * g.across.y < 0) {
        std::swap(sideA, sideB);
        std::swap(farSide, farOther);
    }
    // The bar line of a symbol read beyond sideA runs from the far side
    // through sideA.
    const Pt farBar =
        symbolBar(farSide, sideA, plus(minus(times(sideA, 2), farSide), times(pBack, 7)));
    const int32_t again = walk(minus(sideA, module), plus(sideB, module), back, 2, farSide, farBar);
    if (again == KXD_STOP || again == 0)
        return again;
    // The walks below follow a first row read on a line with no room for
    // a single-row symbol only (their lines across such a symbol could
    // leave it and read its other half alone).
    if (readElements >= kSingleRowElements)
        return got;
    // A bar line traced across both rows frames the whole symbol: the
    // other row lies inside the quadrilateral, between the sides the two
    // walks above started beyond. The band is walked from either side in.
    Pt inA = c[0], inB = c[1], outA = c[3], outB = c[2];
    const Pt inSpan = minus(inB, inA);
    if ((inSpan.x >> 10) * g.across.x + (inSpan.y >> 10) * g.across.y < 0) {
        std::swap(inA, inB);
        std::swap(outA, outB);
    }
    Pt inward = step;
    if ((inward.x >> 10) * (down.x >> 10) + (inward.y >> 10) * (down.y >> 10) < 0)
        inward = {-inward.x, -inward.y};
    const Pt outward{-inward.x, -inward.y};
    int32_t inside =
        walk(minus(inA, module), plus(inB, module), inward, 1, c[0], c[3], {1024, 0}, true);
    if (inside != KXD_STOP && inside != 0)
        inside =
            walk(minus(outA, module), plus(outB, module), outward, 1, c[0], c[3], {1024, 0}, true);
    if (inside == KXD_STOP || inside == 0)
        return inside;
    // The direction across the bars is measured to a few degrees, and a
    // tilted symbol's rows lie a degree or two off square to its bars:
    // lines square to the bars can run from one row into the other over
    // the 50 modules of a row only 5 modules tall. Both sides are walked
    // again with lines turned 3 and 6 degrees either way.
    for (const UnitVector turn : kRowTurns) {
        int32_t r = walk(baseA, baseB, step, 2, barA, barB, turn);
        if (r != KXD_STOP && r != 0 && r != kSingleRowRead)
            r = walk(minus(sideA, module), plus(sideB, module), back, 2, farSide, farBar, turn);
        if (r == KXD_STOP || r == 0)
            return r;
        // The symbol is complete and a single-row one: every later line
        // would report it again.
        if (r == kSingleRowRead)
            break;
    }
    return got;
}

// 1 when the middle of the line from a to b lies in the middle half of the
// band between the row's sides c0-c1 and c3-c2 (Q10; the sides parallel).
bool insideRow(const Pt c[4], const int32_t a[2], const int32_t b[2]) {
    const Pt side = minus(c[1], c[0]), down = minus(c[3], c[0]);
    const Pt mid = minus({(q10(a).x + q10(b).x) / 2, (q10(a).y + q10(b).y) / 2}, c[0]);
    auto cross = [](Pt u, Pt v) { return (u.x >> 10) * (v.y >> 10) - (u.y >> 10) * (v.x >> 10); };
    int64_t at = cross(side, mid), height = cross(side, down);
    if (height < 0) {
        at = -at;
        height = -height;
    }
    return height > 0 && 4 * at > height && 4 * at < 3 * height;
}

// Where the middle of the line from a to b lies across the band between
// the row's sides c0-c1 and c3-c2: 0 on the first side, 1000 on the other
// (thousandths; below 0 or above 1000 outside the band).
int64_t bandPosition(const Pt c[4], const int32_t a[2], const int32_t b[2]) {
    const Pt side = minus(c[1], c[0]), down = minus(c[3], c[0]);
    const Pt mid = minus({(q10(a).x + q10(b).x) / 2, (q10(a).y + q10(b).y) / 2}, c[0]);
    auto cross = [](Pt u, Pt v) { return (u.x >> 10) * (v.y >> 10) - (u.y >> 10) * (v.x >> 10); };
    const int64_t at = cross(side, mid), height = cross(side, down);
    return height == 0 ? -1 : at * 1000 / height;
}

// A symbol completed by a line inside the band of the row first read may
// still be stacked: a bar line traced across aligned rows makes that band
// several rows tall. It lies on one row when a line of the region through
// the band's middle has room for the whole symbol and the reader placed the
// symbol's ends that far apart on it (each row of a stacked symbol holds
// fewer characters than the symbol); its corners then come from that line,
// the row first read having been a line that left the symbol early.
// 1 framed so, 0 not, 999 stop.
int32_t frameSingleRow(DecoderContext *ctx, const Region &g) {
    LinearState &lin = ctx->linear;
    for (const int32_t k : {5, 6, 4, 7}) {
        int32_t a[2], b[2], slot = 0, sr = 0;
        g.lineAt(k, a, b);
        const int32_t r = decodeRegionLine(ctx, a, b, &slot, &sr, kExpandedBits, 0, &lin.region);
        if (r == KXD_STOP)
            return KXD_STOP;
        if (r != 0 ||
            dataBarExpandedRows(lin.databar.expanded, ctx->toolbox.slots[slot].count) != 0)
            continue;
        // The symbol's first and last element on the line, as the reader
        // placed them from the characters it read there.
        const int32_t span = lin.region.databarLast - lin.region.databarFirst;
        if (dataBarExpandedRows(lin.databar.expanded, span < 0 ? -span : span) == 0 &&
            readQuadFromLine(ctx, g, slot) != 0)
            return 1;
    }
    return 0;
}

// The rows of a GS1 DataBar Expanded Stacked symbol after a partial read
// (codes 51, 52). 0 read, 999 stop, -1 nothing.
int32_t followExpandedRows(DecoderContext *ctx, const Region &g, int32_t code, int32_t slotUsed) {
    LinearState &lin = ctx->linear;
    DecodeResult &res = ctx->result;
    if (readQuadFromLine(ctx, g, slotUsed) == 0)
        return -1;
    // A read of a later row alone (code 50) tells neither how many rows
    // the symbol has nor on which side the first row lies: the rows next
    // to it are looked for on both sides.
    int32_t rows = code == 50 ? 1 : lin.databar.rowHint - 1;
    if (rows > 10 || rows < 0)
        rows = 0;
    const ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    const int32_t contrast = s0.levelMax - s0.levelMin;
    const int64_t e = 3 * g.e / 2;
    const int64_t W = lin.moduleEstimate, s = stepOf(ctx);
    Pt step = code == 52 ? Pt{-g.step.x, -g.step.y} : g.step;
    const int64_t dot = std::llabs(int64_t{g.across.x} * g.bar.x + int64_t{g.across.y} * g.bar.y);
    const int64_t len =
        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(step.x * step.x + step.y * step.y)));
    // A step shorter than 0.2 module across square bars is stretched to 0.4.
    if (dot < 50 * 1024 && len > 0 && len * 100 < 2 * W * s * 1024) {
        const int64_t want = 4 * W * s * 1024 / 100;
        step = {step.x * want / len, step.y * want / len};
    }
    const Pt c[4] = {q10(res.corners[0]), q10(res.corners[1]), q10(res.corners[2]),
                     q10(res.corners[3])};
    // The module (Q10 pixels) from the row read: its elements from the
    // first to the last read span that side of the quadrilateral, a pair
    // (character, finder, character) 49 modules in 21 elements. The
    // estimate the lines leave behind can be off by half or more at small
    // modules, which made a band of one row count as two.
    const int64_t elements = std::llabs(int64_t{lin.region.databarLast} - lin.region.databarFirst);
    const int64_t rowModule = [&]() -> int64_t {
        const int64_t dx = (c[1].x - c[0].x) >> 10, dy = (c[1].y - c[0].y) >> 10;
        const int64_t length =
            static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
        return elements >= 13 ? length * 1024 * 21 / (49 * elements) : 0;
    }();
    // The lines reach e beyond the row read's sides in the region's across
    // direction. Where the row read runs against it (corner 0 further
    // across than corner 1) they stop e short of both its ends instead:
    // lines that end inside the row still read its characters but miss its
    // ends. When those walks find nothing they are made once more with
    // lines that reach beyond both ends (not first: a symbol those lines
    // complete may be framed less closely than from the read of another
    // region). Only after the first row of a two-row symbol: three rows
    // grown from one row's band, or the rows of a later row read alone,
    // came out framed further off than by the read of another region.
    const Pt rowSide = minus(c[1], c[0]);
    const bool against = (rowSide.x >> 10) * g.across.x + (rowSide.y >> 10) * g.across.y < 0;
    const int32_t passes = against && rows == 1 && code != 50 ? 2 : 1;
    bool middleRow = false;
    // The rows are first looked for beyond corners 3 and 2 in the step's
    // direction. The finder parity behind the code tells the row's reading
    // direction, not on which side of it the other rows lie (square to the
    // image both codes pointed away from the rows below the first one), so
    // the other side, beyond corners 0 and 1, is looked at next.
    //
    // Where corners 3 and 2 lie behind the first step (the quadrilateral
    // turned against the region), each of those walks starts on the far
    // side of the row read and crosses it again, spending most of its lines
    // there: at small modules they may never reach the middle of the next
    // row. For the first row of a two-row symbol of modules under 2.5 px
    // both walks are then made once more, each from the side of the row
    // that lies ahead in its own direction (walks 0 and 2 go the step's
    // way, 1 and 3 against it). Not for larger modules: there a line of
    // these walks across both rows of a three-column symbol at 4 px took it
    // for a single row; nor for three rows: one so completed at 1.5 px was
    // framed a row off. When these walks fail too, the line state the
    // region's record is framed from is put back as the first two walks
    // left it: framed from a line of the later walks, beyond the row, the
    // record kept other regions over the symbol from being read.
    const Pt rowDown = minus(c[3], c[0]);
    const bool turned = (rowDown.x >> 10) * (step.x >> 10) + (rowDown.y >> 10) * (step.y >> 10) < 0;
    const bool small = rowModule > 0 && 2 * rowModule < 5 * 1024;
    const int32_t walks = turned && small && code != 50 && rows == 1 ? 4 : 2;
    int32_t kept[6] = {}; // extents, DataBar indexes, sampling step, module
    for (int32_t walk = 0; walk < walks * passes; ++walk) {
        const int32_t side = walk % walks;
        const Pt out = along(g.across, walk < walks ? e : -e);
        if (side == 2) {
            kept[0] = lin.symbolExtentStart, kept[1] = lin.symbolExtentEnd;
            kept[2] = lin.region.databarFirst, kept[3] = lin.region.databarLast;
            kept[4] = lin.samplingStep, kept[5] = lin.moduleEstimate;
        }
        const bool third = (side == 0 || side == 3);
        const Pt near = third ? c[3] : c[0], far = third ? c[2] : c[1];
        const Pt a0 = plus(minus(near, out), times(step, 2));
        const Pt b0 = plus(plus(far, out), times(step, 2));
        const Pt pitch = times(step, 12);
        for (int32_t pos = 0; pos < 15; ++pos) {
            for (int32_t row = 0; row < rows; ++row) {
                const Pt shift = plus(times(step, pos), times(pitch, row));
                int32_t pa[2], pb[2], slot = 0, sr = 0;
                toPixels(plus(a0, shift), pa);
                toPixels(plus(b0, shift), pb);
                int32_t r =
                    decodeRegionLine(ctx, pa, pb, &slot, &sr, kExpandedStacked, 0, &lin.region);
                // Under 2.5 px a module a blurred, noisy line can merge the
                // narrow elements of the next row (a row of one pair read 13
                // to 19 of its 25 elements): the line is read once more from
                // the sharpened mean of seven lines along the bars, which
                // the rows' height allows.
                if (small && r < 0 && r != KXD_STOP)
                    r = decodeRegionLineAlongBars(ctx, pa, pb, g.bar, 3, &slot, &sr,
                                                  kExpandedStacked, 0, &lin.region);
                if (r == KXD_STOP)
                    return KXD_STOP;
                // The elements of the slot that the reader was given.
                const int32_t count = ctx->toolbox.slots[slot == 1 ? 1 : 0].count;
                const int32_t lineContrast =
                    ctx->toolbox.slots[0].levelMax - ctx->toolbox.slots[0].levelMin;
                // A line beyond the row read that holds the whole symbol
                // crossed a single-row symbol the first lines left early.
                if (r == 0 && dataBarExpandedRows(lin.databar.expanded, count) == 0) {
                    res.symbology = kExpanded;
                    return (ctx->active.activeSymbologyMask & kExpanded) ? 0 : -1;
                }
                // The first side's walk may run back across the row read: a
                // line there that completes the symbol is looked at again.
                // Lines that showed every pair beside the next in one row
                // read a single-row symbol whose first lines left it early
                // (a line beyond the row read crosses the same row): framed
                // by a line across the whole of it where one reads it, else
                // by the row read.
                const bool oneRow = r == 0 && dataBarExpandedOneRow(lin.databar.expanded) == 1;
                if (r == 0 && (oneRow || insideRow(c, pa, pb))) {
                    KeptRead read;
                    read.keep(res);
                    const int32_t single = frameSingleRow(ctx, g);
                    if (single == KXD_STOP)
                        return KXD_STOP;
                    if (single != 1 && oneRow) {
                        read.restore(res);
                        for (int k = 0; k < 4; ++k)
                            toPixels(c[k], res.corners[k]);
                    }
                    if (single == 1 || oneRow) {
                        res.symbology = kExpanded;
                        return (ctx->active.activeSymbologyMask & kExpanded) ? 0 : -1;
                    }
                }
                // After a read of a later row alone the symbol's rows
                // are counted from its characters and those of the row
                // read (a pair and its finder 21 elements). The walks
                // reach a row beyond either side: two rows grow the
                // quadrilateral by a row on the side of the completing
                // line, three by a row on each side; a symbol of more
                // rows is left to other regions.
                if (r == 0 && code == 50) {
                    const int64_t perRow = elements >= 31 ? 2 * ((elements + 10) / 21) : 2;
                    const int64_t n = dataBarExpandedCharacters(lin.databar.expanded);
                    const int64_t total = n < 1 ? 0 : (n + perRow - 1) / perRow;
                    if (total != 2 && total != 3)
                        return -1;
                    middleRow = total == 3;
                }
                if (r == 0 && 3 * lineContrast > contrast) {
                    // The quadrilateral grows over the rows beyond the one
                    // read, on the side where the line that completed the
                    // symbol lies (corners 2 and 3, or 0 and 1): the walk
                    // of either side may cross the row read into the rows
                    // beyond its other side.
                    const Pt down = minus(c[3], c[0]);
                    const Pt middle = {(q10(pa).x + q10(pb).x - c[0].x - c[3].x) / 2,
                                       (q10(pa).y + q10(pb).y - c[0].y - c[3].y) / 2};
                    const bool below =
                        (middle.x >> 10) * (down.x >> 10) + (middle.y >> 10) * (down.y >> 10) > 0;
                    Pt pitch = step;
                    if ((pitch.x >> 10) * (down.x >> 10) + (pitch.y >> 10) * (down.y >> 10) < 0)
                        pitch = {-pitch.x, -pitch.y};
                    // The band may hold more than the row read: a bar line
                    // traced across the aligned rows of a narrow symbol
                    // spans several rows, or all of them. The rows it holds
                    // are counted from its height in modules (rows 34
                    // modules tall, 3-module separators); a band of more
                    // than a row with the completing line inside it spans
                    // them all (the module estimate may be well off). The
                    // quadrilateral grows over the rest only, a row's share
                    // of the band and a step each.
                    const Pt edge = minus(c[1], c[0]);
                    const int64_t ex = edge.x >> 10, ey = edge.y >> 10;
                    const int64_t edgeLen =
                        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(ex * ex + ey * ey)));
                    const int64_t spread = ex * (down.y >> 10) - ey * (down.x >> 10);
                    const int64_t band = edgeLen > 0 ? std::llabs(spread) * 1024 / edgeLen : 0;
                    const int64_t module = rowModule > 0 ? rowModule : W * s * 1024 / 10;
                    const int64_t rowPitch = 37 * module;
                    // After a read of a later row alone the growth is a
                    // row's: a band much shorter than a row (a short bar
                    // line) cannot be grown so.
                    if (code == 50 && 4 * band < 3 * 34 * module)
                        return -1;
                    int64_t held = rowPitch > 0 ? (band + 3 * module + rowPitch / 2) / rowPitch : 1;
                    const int64_t across = bandPosition(c, pa, pb);
                    // The completing line lies no further beyond a band
                    // of several rows than the rows it does not hold.
                    const int64_t outside = across < 0 ? -across : across - 1000;
                    if (held > 1 && outside > (1000 * (rows + 1 - held) + 500) / held)
                        held = 1;
                    if (held > 1 && outside <= 0)
                        held = rows + 1;
                    held = held < 1 ? 1 : (held > rows + 1 ? rows + 1 : held);
                    // Three rows completed from a later row read alone,
                    // each walk reaching a row beyond its side: the row
                    // read is the middle one.
                    if (middleRow) {
                        if (held != 1)
                            return -1;
                        const Pt row = plus(down, pitch);
                        for (int k = 0; k < 4; ++k)
                            toPixels(k >= 2 ? plus(c[k], row) : minus(c[k], row), res.corners[k]);
                        res.symbology = kExpandedStacked;
                        return 0;
                    }
                    const int64_t beyond = rows + 1 - held;
                    Pt grow = plus(times(down, beyond), times(pitch, beyond * held));
                    grow = {grow.x / held, grow.y / held};
                    // A bar line shorter than the row's bars gave a band
                    // under a row's 34 modules: each row beyond then grows
                    // it by a row and its separator, 37 modules.
                    if (held == 1 && rowModule > 0 && band > 0 && band < 34 * rowModule) {
                        const int64_t want = beyond * 37 * rowModule;
                        grow = {down.x * want / band, down.y * want / band};
                    }
                    if (!below)
                        grow = {-grow.x, -grow.y};
                    for (int k = 0; k < 4; ++k)
                        toPixels((k >= 2) == below ? plus(c[k], grow) : c[k], res.corners[k]);
                    res.symbology = kExpandedStacked;
                    return 0;
                }
            }
        }
        step = {-step.x, -step.y};
    }
    if (walks == 4) {
        lin.symbolExtentStart = kept[0], lin.symbolExtentEnd = kept[1];
        lin.region.databarFirst = kept[2], lin.region.databarLast = kept[3];
        lin.samplingStep = kept[4], lin.moduleEstimate = kept[5];
    }
    return -1;
}

// A Code 128 recovery method over the ten lines: 0 read (four agreeing
// reads), 999 stop, -1 nothing.
int32_t code128Recovery(DecoderContext *ctx, const Region &g, bool calibrate) {
    LinearState &lin = ctx->linear;
    ActiveSettings &act = ctx->active;
    ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    const ImageView img = tbxCurrentImage(ctx);
    int32_t reads = 0;
    for (int32_t k = 1; k <= 10; ++k) {
        int32_t a[2], b[2];
        g.lineAt(k, a, b);
        sml1es00(a, b, img.width, img.height);
        lin.locatorId = 18;
        if (sml1dc00(ctx, a[0], a[1], b[0], b[1], 2, 1, 0, 1) < 0)
            continue;
        const int32_t n = s0.count;
        if (n <= 18 || n % 6 != 1)
            continue;
        if (calibrate && cd18xse1(ctx) != 0)
            continue;
        const uint32_t keepMask = act.activeSymbologyMask, keepEx = act.activeSymbologyMaskEx;
        act.activeSymbologyMask = kCode128;
        act.activeSymbologyMaskEx = 0;
        int32_t side = 0, sr = 0, ends[2] = {0, 0};
        const int32_t found = cd1gsd00(ctx, &side, &sr, ends, 0);
        act.activeSymbologyMask = keepMask;
        act.activeSymbologyMaskEx = keepEx;
        if (found != -40)
            continue;
        lin.locatorId = LinCode128;
        // The start result belongs to the end that was found: a start in
        // the reversed tail means the line is read backwards.
        const int32_t direction = side == 1 ? 3 - sr : sr;
        const int32_t got = calibrate ? cd18eo00(ctx, 0, s0.edges, s0.widths, n, direction)
                                      : cd18xdm1(ctx, direction);
        if (got == KXD_STOP)
            return KXD_STOP;
        if (got != 0)
            continue;
        ++reads;
        cd1egr01(ctx, &reads);
        if (reads >= 4) {
            const int32_t *order[4];
            if (direction == 1) {
                order[0] = g.R0, order[1] = g.S0, order[2] = g.S1, order[3] = g.R1;
            } else {
                order[0] = g.S1, order[1] = g.R1, order[2] = g.R0, order[3] = g.S0;
            }
            for (int c = 0; c < 4; ++c) {
                ctx->result.corners[c][0] = order[c][0];
                ctx->result.corners[c][1] = order[c][1];
            }
            return 0;
        }
    }
    return -1;
}

// The low-resolution readers over 21 lines: 0 read, 999 stop, -1 nothing.
int32_t lowResolutionReads(DecoderContext *ctx, const Region &g, int32_t required) {
    LinearState &lin = ctx->linear;
    LowResScanParams &params = ctx->lowRes.params;
    const int64_t s = stepOf(ctx);
    Pt near = minus(plus(g.near0, times(g.step, 10)), along(g.across, g.e));
    Pt far = plus(plus(g.far0, times(g.step, 10)), along(g.across, g.e));
    const Pt back{-g.step.x / 2, -g.step.y / 2};
    int32_t reads = 0;
    int32_t firstRead[2][2] = {}, lastRead[2][2] = {};
    for (int32_t i = 0; i < 21; ++i, near = plus(near, back), far = plus(far, back)) {
        const int32_t a[2] = {static_cast<int32_t>(near.x >> 10),
                              static_cast<int32_t>(near.y >> 10)};
        const int32_t b[2] = {static_cast<int32_t>(far.x >> 10), static_cast<int32_t>(far.y >> 10)};
        const int32_t n = sml1sa02(ctx, a[0], a[1], b[0], b[1], 1);
        if (n < 1)
            return -1;
        params.notDecoded = 1;
        iilwes00(ctx, &params, lin.profile.samples, n);
        const int32_t r = lwrsdc00(ctx, &params);
        if (r == KXD_STOP)
            return KXD_STOP;
        if (params.notDecoded != 0)
            continue;
        // The symbol's first and last sample on this line.
        int32_t p[2][2];
        for (int32_t j = 0; j < 2; ++j) {
            const int64_t at = (j == 0 ? params.symbolStart : params.symbolEnd) * s;
            p[j][0] = static_cast<int32_t>(a[0] + ((at * g.across.x) >> 10));
            p[j][1] = static_cast<int32_t>(a[1] + ((at * g.across.y) >> 10));
        }
        ++reads;
        cd1egr01(ctx, &reads);
        if (reads == 1) {
            for (int32_t j = 0; j < 2; ++j)
                firstRead[j][0] = p[j][0], firstRead[j][1] = p[j][1];
        }
        for (int32_t j = 0; j < 2; ++j)
            lastRead[j][0] = p[j][0], lastRead[j][1] = p[j][1];
        if (reads < required)
            continue;
        FixLine A, B, E0, E1;
        fxmtln00(&A, firstRead[0][0], firstRead[0][1], lastRead[0][0], lastRead[0][1]);
        fxmtln00(&B, firstRead[1][0], firstRead[1][1], lastRead[1][0], lastRead[1][1]);
        fxmtln00(&E0, g.R0[0], g.R0[1], g.S0[0], g.S0[1]);
        fxmtln00(&E1, g.R1[0], g.R1[1], g.S1[0], g.S1[1]);
        const FixLine *pairs[4][2] = {{&A, &E0}, {&B, &E0}, {&B, &E1}, {&A, &E1}};
        for (int c = 0; c < 4; ++c) {
            FixPoint q{0, 0};
            fxmtpi00(&q, *pairs[c][0], *pairs[c][1]);
            ctx->result.corners[c][0] = q.x; // whole pixels
            ctx->result.corners[c][1] = q.y;
        }
        return 0;
    }
    return -1;
}

// Fallbacks while nothing has been read: 0 read, 999 stop, else nothing.
int32_t fallbacks(DecoderContext *ctx, const Region &g, int32_t code, int32_t attempt,
                  int32_t lowResRequired) {
    LinearState &lin = ctx->linear;
    const ActiveSettings &act = ctx->active;
    const DecoderSettings &st = ctx->settings;
    if (code == -1 && (act.activeSearchOptions & kTwoLineSearch)) {
        if (lin.samplingStep == 2) {
            lin.samplingStep = 1;
            lin.barModuleEstimate *= 2;
            lin.spaceModuleEstimate *= 2;
            lin.moduleEstimate *= 2;
        }
        const int32_t saved = lin.moduleEstimate;
        lin.farModuleEstimate = saved;
        lin.moduleEstimate = saved / 10;
        const int32_t mid[2] = {(g.R0[0] + g.R1[0]) / 2, (g.R0[1] + g.R1[1]) / 2};
        UnitVector u{0, 0};
        const int32_t length = fxmtgt00(&u, g.R0[0], g.R0[1], g.R1[0], g.R1[1]);
        bool read = false;
        if (saved > 20 && !uiiyet00(ctx, 0, mid[0], mid[1]) && !uiiyet00(ctx, 5, mid[0], mid[1]) &&
            length > 35) {
            const int32_t keepStrength = ctx->toolbox.refEdgeStrength;
            ctx->toolbox.refEdgeStrength = 30;
            int32_t r = rbs1dpb0(ctx, g.R0, g.R1, 5, 15, 15);
            if (r >= 0 && r != KXD_STOP)
                r = rbs1dc00(ctx, g.R0[0], g.R0[1], g.R1[0], g.R1[1], 15);
            ctx->toolbox.refEdgeStrength = keepStrength;
            if (r == KXD_STOP)
                return KXD_STOP;
            if (r == 0) {
                lin.moduleEstimate = lin.farModuleEstimate;
                read = true;
            }
        }
        if (read)
            return 0;
        lin.moduleEstimate = saved;
    }
    if (code >= 0)
        return -1;
    if (act.activeSymbologyMask & kCode128) {
        for (const bool calibrate : {true, false}) {
            if (!(act.activeEnhanceOptions & (calibrate ? kRecoveryCalibrate : kRecoveryRuns)))
                continue;
            const int32_t r = code128Recovery(ctx, g, calibrate);
            if (r == 0 || r == KXD_STOP)
                return r;
        }
    }
    const int64_t dot = int64_t{g.across.x} * g.bar.x + int64_t{g.across.y} * g.bar.y;
    const int32_t W = lin.moduleEstimate;
    const int32_t filter = st.preprocessFilter;
    const bool across = (st.generalOptions & 0x10) == 0 || std::llabs(dot) <= kPerpendicularQ20;
    if (attempt <= 1 && region_lowResolutionWanted(ctx, W) && across)
        return lowResolutionReads(ctx, g, lowResRequired);
    // A region of small modules the grey-level readers were not asked to
    // read: a reason for a caller to try again with them.
    if (attempt <= 1 && W < 25 && across && filter != 5 && filter != 6)
        ctx->search.reasons.smallModuleRegions++;
    return -1;
}

} // namespace

int32_t region_lowResolutionWanted(const DecoderContext *ctx, int32_t moduleTenths) {
    const int32_t filter = ctx->settings.preprocessFilter;
    return filter == 5 || (filter == 6 && moduleTenths < 25) ? 1 : 0;
}

// Interleaved, Straight and IATA 2 of 5, Codabar, MSI and Code 39 read
// without its check character: a damaged character can read as another
// valid one, and nothing in the symbol tells.
bool region_isWeakCode(const DecoderContext *ctx, int32_t id) {
    if (id == LinCode39)
        return (ctx->settings.checkDigitOptions & 1u) == 0;
    return id == LinInterleaved2of5 || id == LinCodabar || id == LinStraight2of5 || id == LinMsi ||
           id == LinIata2of5;
}

int32_t decodeRegionScanLines(DecoderContext *ctx, const int32_t R0[2], const int32_t R1[2],
                              const int32_t S0[2], const int32_t S1[2], const UnitVector &bar,
                              const UnitVector &across, int32_t attempt, int32_t pass) {
    LinearState &lin = ctx->linear;
    RegionState &rs = lin.region;
    DecodeResult &res = ctx->result;
    const ActiveSettings &act = ctx->active;
    const uint32_t mask = act.activeSymbologyMask, maskEx = act.activeSymbologyMaskEx;
    const int32_t lowResRequired = (ctx->settings.generalOptions & 0x10) ? 4 : 3;
    cd1ajr00(ctx, lin.moduleEstimate);
    const int32_t W = lin.moduleEstimate;
    Region g{};
    for (int k = 0; k < 2; ++k) {
        g.R0[k] = R0[k], g.R1[k] = R1[k], g.S0[k] = S0[k], g.S1[k] = S1[k];
    }
    g.bar = bar;
    g.across = across;
    g.step = {(int64_t{R1[0]} - R0[0]) * 1024 / 11, (int64_t{R1[1]} - R0[1]) * 1024 / 11};
    lin.profile.first = W / 5 + 6;
    g.e = int64_t{stepOf(ctx)} * (W / 5 + 6);
    g.near0 = minus(q10(R0), along(across, g.e));
    g.far0 = plus(q10(S0), along(across, g.e));

    lin.symbolExtentStart = -1;
    lin.symbolExtentEnd = -1;
    rs.databarFirst = rs.databarLast = -2;
    cd1iiv00(ctx);
    if (mask & kOmniStackedBits)
        dbdecd03(ctx);
    if (mask & kExpandedBits)
        dbdecd04(ctx);

    int32_t reads = 0, code = -1, firstReadLine = 0;
    KeptRead lastRead;
    int32_t keptMax = 0, limitedQuiet = 1;
    bool accepted = false, oneReadLimited = false;
    int32_t slotUsed = 0;
    int32_t lastLine[2][2] = {};
    for (int32_t k = 1; k <= 10 && !accepted; ++k) {
        if (uiiytp00(ctx))
            return KXD_STOP;
        lin.vote.line = k;
        int32_t a[2], b[2];
        g.lineAt(k, a, b);
        lastLine[0][0] = a[0], lastLine[0][1] = a[1], lastLine[1][0] = b[0], lastLine[1][1] = b[1];
        if (k <= 9) {
            const Pt A = plus(g.near0, times(g.step, k)), B = plus(g.far0, times(g.step, k));
            lin.lineStarts[k - 1][0] = static_cast<int32_t>(A.x);
            lin.lineStarts[k - 1][1] = static_cast<int32_t>(A.y);
            lin.lineEnds[k - 1][0] = static_cast<int32_t>(B.x);
            lin.lineEnds[k - 1][1] = static_cast<int32_t>(B.y);
        }
        int32_t slot = 0, sr = 0;
        const int32_t r =
            decodeRegionLine(ctx, a, b, &slot, &sr, mask & kLinearSet, maskEx & kLinearSetEx, &rs);
        if (r == KXD_STOP)
            return KXD_STOP;
        bool vote = false;
        if (r == 0) {
            slotUsed = slot;
            keptMax = lin.profileMax;
            if (res.symbology & kLimited) {
                limitedQuiet = rs.limitedQuietZone;
                res.aimSymbology = 'e';
                res.aimModifier = '0';
            }
            lastRead.keep(res);
            if (!inSet(res, kTwoReadSet, kTwoReadSetEx)) {
                code = 0;
                if (res.symbology & kOmniOrExpanded) {
                    reads = 2;
                    accepted = true;
                }
                continue;
            }
            ++reads;
            cd1egr01(ctx, &reads);
            const bool widthCoded = inSet(res, kWidthCoded, kWidthCodedEx);
            if (reads == 0) {
                code = -1;
                vote = widthCoded;
            } else if (reads >= 2 && region_isWeakCode(ctx, lin.locatorId) &&
                       k - firstReadLine < 3) {
                // Two reads of a code with little inner checking on lines
                // close together may share one damage (a scratch crossing
                // both at one character): they must lie three lines apart.
                code = 0;
                vote = widthCoded;
            } else if (reads >= 2) {
                if ((act.activeSymbologyOptions & kUpcESegmentCheck) && lin.locatorId == LinUpcE &&
                    cduchcc00(ctx, lin.lineStarts, lin.lineEnds, static_cast<int32_t>(g.step.x),
                              static_cast<int32_t>(g.step.y), static_cast<int32_t>(g.step.x),
                              static_cast<int32_t>(g.step.y), k - 1 < 8 ? k - 1 : 8,
                              lin.profileMax <= 245 ? 1 : 0, 1, 9) == 1) {
                    reads = 0;
                    code = -1;
                    continue;
                }
                accepted = true;
                code = 0;
                continue;
            } else {
                code = 0;
                firstReadLine = k;
                oneReadLimited = (res.symbology & kLimited) != 0;
                if (oneReadLimited)
                    readQuadFromLine(ctx, g, slot);
                vote = widthCoded;
            }
        } else if (r == -42) {
            UnitVector u{0, 0};
            const int32_t nearLen = fxmtgt00(&u, R0[0], R0[1], R1[0], R1[1]);
            const int64_t ax = std::abs(u.x), ay = std::abs(u.y);
            const int64_t big = ax > ay ? ax : ay, small = ax > ay ? ay : ax;
            if (int64_t{nearLen} * 10 < int64_t{stepOf(ctx)} * W * 17 && big * 10 < small * 12) {
                const int32_t p = cdpfef00(ctx, R0[0], R0[1], R1[0], R1[1]);
                if (p == KXD_STOP)
                    return KXD_STOP;
                if (p == 0) {
                    reads = 2;
                    code = 0;
                    accepted = true;
                    continue;
                }
                vote = p < 0;
            } else {
                vote = true;
            }
        } else if (r < 0) {
            vote = true;
        } else if ((r >= 11 && r <= 41) || (r >= 50 && r <= 52)) {
            code = r;
            slotUsed = slot;
            break;
        }
        if (vote && k >= 5 && cd1imx00(W, lin.locatorId, ctx->settings.securityLevel) == 0) {
            UnitVector u{0, 0};
            const int32_t width = fxmtgt00(&u, R0[0], R0[1], S0[0], S0[1]);
            if (cd1vtd00(ctx, k, width, 10, 0, 1) == 1) {
                reads = 2;
                code = 0;
                accepted = true;
            }
        }
    }

    // Acceptance (of the last read, whatever lines came after it).
    if (code == 0 && !accepted)
        lastRead.restore(res);
    if (code == 0 && accepted &&
        linear_partOfLongerSymbol(ctx, g.R0, g.R1, g.S0, g.S1,
                                  lin.moduleEstimate * int64_t{stepOf(ctx)}))
        code = -1;
    if (code == 0 && inSet(res, kWidthCoded, kWidthCodedEx) && !accepted)
        code = -1;
    if (code == 0 && (res.symbology & kLimited) && reads < 2 &&
        (keptMax == 255 || limitedQuiet == 0))
        code = -1;

    // Read again square to the finder's direction, a DataBar symbol whose
    // halves came from lines of one row is a single-row one: it is no
    // stacked read unless its rows were walked.
    if (code == 0 && rs.stackedRowsOnly != 0 && (res.symbology & kStacked))
        code = -1;
    if ((mask & kStacked) && code >= 11 && code <= 41) {
        const int32_t r = followStackedRows(ctx, g, code, lastLine[0], lastLine[1], slotUsed);
        if (r == KXD_STOP)
            return KXD_STOP;
        if (r == 0)
            code = 0;
        else
            code = r < 0 ? r : -1;
        if (code == 0) {
            const int32_t post = cd1pdp00(ctx, 2);
            if (post != -1)
                return post;
        }
    } else if ((mask & kExpandedStacked) && code >= 50) {
        // A row read without the first pair is recorded when its rows
        // are not found, so that the regions along it are not read again.
        int32_t rowRead[4][2] = {};
        const bool framed = code == 50 && readQuadFromLine(ctx, g, slotUsed) != 0;
        if (framed)
            std::memcpy(rowRead, res.corners, sizeof rowRead);
        const int32_t r = followExpandedRows(ctx, g, code, slotUsed);
        if (r == KXD_STOP)
            return KXD_STOP;
        if (r != 0 && framed) {
            std::memcpy(res.corners, rowRead, sizeof rowRead);
            uiiyeQ00(ctx, 2);
        }
        if (r == 0) {
            const int32_t post = cd1pdp00(ctx, 2);
            if (post != -1)
                return post;
        }
        res.symbology = 0;
        res.dataLength = 0;
        code = -2; // no fallbacks
    } else if (code == 0) {
        const bool expandedStacked = (res.symbology & kExpandedStacked) != 0;
        const bool pdf = (res.symbology & kPdf417) != 0;
        if (!expandedStacked && !pdf && !(oneReadLimited && reads < 2))
            readQuadFromLine(ctx, g, slotUsed);
        if (((res.symbology & kOmni) && !(mask & kOmni)) ||
            ((res.symbology & kExpanded) && !(mask & kExpanded))) {
            uiiyeQ00(ctx, 2);
            res.symbology = 0;
            res.dataLength = 0;
            code = -1;
        } else {
            const int32_t post = cd1pdp00(ctx, 2);
            if (post != -1)
                return post;
            code = -1;
        }
    }

    if (code < 0 && code != -2) {
        const int32_t r = fallbacks(ctx, g, code, attempt, lowResRequired);
        if (r == KXD_STOP)
            return KXD_STOP;
        // The fallback readers take one line at a time and can read a
        // shorter valid symbol where a line leaves the bars early.
        if (r == 0 && !linear_shorterThanExtent(ctx, regionExtent(g),
                                                lin.moduleEstimate * int64_t{stepOf(ctx)})) {
            const int32_t post = cd1pdp00(ctx, 2);
            if (post != -1)
                return post;
        }
    }

    res.symbology = 0;
    res.symbologyEx = 0;
    res.dataLength = 0;
    if (attempt <= 1 && rs.regionCount >= (pass >= 1 ? 12 : 6)) {
        if (readQuadFromLine(ctx, g, 0) != 0) {
            uiiyeQ00(ctx, 2);
            rs.regionCount = 0;
        }
    }
    return -1;
}
