// The point-candidate classifier: what starts at a point of a scan line.
// Three parallel profiles through the point decide between a linear start
// (its LinearSymbologyIndex), another linear or stacked symbol (18), a QR
// (19), Han Xin (23) or Trelmark (30) finder, or nothing.
#include <initializer_list>

#include "frame/fixmath.h"
#include "frame/context.h"
#include "linear/engine.h"
#include "linear/line_path.h"
#include "linear/search_api.h"

namespace {

constexpr uint32_t kMinSevenMask = 0x69400; // Code 39, Code 128, UPC-A, EAN-13, EAN-8
constexpr uint32_t kFinderLikeLinearMask = 0x1ff8001e;
constexpr uint32_t kPdfOrCccMask = 0x220;
constexpr uint32_t kEvenWidthsEx = 0x11ff040; // Pharmacode and the postal codes
constexpr uint32_t kStackedDataBar = 1u << 20;
// Widths compared on parallel lines across the short rows of a stacked symbol.
constexpr int32_t kShortRowElements = 4;
// Least span of the first line's grey levels for a start across short rows
// (half the grey range): such a line runs out of the row into the light
// around it and holds the symbol's whole contrast, while on noise and
// texture, where short agreements come by chance, it spans a fraction.
constexpr int32_t kShortRowContrast = 128;
// Module estimate (tenths of a pixel) under which parallel lines half as far
// apart are tried across short rows.
constexpr int32_t kCloseRowsModule = 25;
// Module estimate (tenths of a pixel) under which short rows' lines are
// compared again past their first elements.
constexpr int32_t kEntryPieceModule = 35;
// The kinds of finder the classifier reports.
constexpr int32_t kQrFinder = 19;
constexpr int32_t kHanXinFinder = 23;
// A Han Xin finder's lines slanted less than this against its arm's
// normal (the tangent, Q10: 20 degrees) keep their start points where
// they cross the arm.
constexpr int64_t kHanXinSlantTangent = 373;
// How far (1/1024 pixel) the first edges of a Han Xin finder's steep arm
// may bend from one line and still be taken as that arm's.
constexpr int64_t kHanXinEdgeBend = 1536;

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

// a / b strictly inside (1.154, 1.95), tested in integers.
bool finderRatio(int64_t a, int64_t b) {
    if (3 * b < 2 * a)
        return 200 * a < 390 * b;
    return 300 * b < 260 * a;
}

struct Line {
    int32_t x0, y0; // first sample, pixels
};

class Classifier {
  public:
    Classifier(DecoderContext *ctx, int32_t dx, int32_t dy)
        : ctx_(ctx), lin_(ctx->linear), slots_(ctx->toolbox.slots), dx_(dx), dy_(dy) {
        frontEnd_ = linear_frontEndSlot(ctx, ctx->search.candidateKind);
        if (frontEnd_ == nullptr)
            frontEnd_ = sml1sa00;
    }

    int32_t step() const { return lin_.samplingStep == 2 ? 2 : 1; }

    // Samples from 6 samples before (x, y) to `length` pixels beyond it.
    int32_t sample(int32_t x, int32_t y, int32_t length, int32_t slot, int32_t contrast,
                   Line *line) {
        const int32_t back = 6 * step();
        Line l{x - roundQ10(int64_t{back} * dx_), y - roundQ10(int64_t{back} * dy_)};
        if (line != nullptr)
            *line = l;
        const int32_t x1 = x + roundQ10(int64_t{length} * dx_);
        const int32_t y1 = y + roundQ10(int64_t{length} * dy_);
        return frontEnd_(ctx_, l.x0, l.y0, x1, y1, contrast, 6, slot, 1);
    }

    // Edge `edge` (the first by default) of a slot's line as a FixPoint.
    FixPoint startPoint(const Line &l, int32_t slot, int32_t edge = 0) const {
        const int64_t e = slots_[slot].count >= 0 ? slots_[slot].edges[edge] : 0;
        const int64_t s = step();
        return {static_cast<int32_t>(int64_t{l.x0} * 1024 + e * s * dx_ / 10),
                static_cast<int32_t>(int64_t{l.y0} * 1024 + e * s * dy_ / 10)};
    }

    DecoderContext *ctx_;
    LinearState &lin_;
    ProbeEdgeSlot *slots_;
    int32_t dx_, dy_;
    LinearFrontEndFn frontEnd_;
};

int32_t elements(const ProbeEdgeSlot &s) {
    return s.count < 0 ? 0 : (s.count >= kSlotMaxEdges ? kSlotMaxEdges - 1 : s.count);
}

// Element i's width as the distance of its edges (the level method keeps
// ink areas in the slot's widths).
int32_t widthOf(const ProbeEdgeSlot &s, int32_t i) {
    return s.edges[i + 1] - s.edges[i];
}

// Trelmark: a wide first element followed by a repeated pattern. 30 with
// the start points written, 0 when it is not one.
int32_t trelmark(Classifier &c, FixPoint out[3], const Line &first, int32_t px, int32_t py,
                 int32_t length) {
    const ProbeEdgeSlot &s0 = c.slots_[0];
    if (elements(s0) <= 4)
        return 0;
    const int32_t *e = s0.edges;
    const int32_t w[5] = {widthOf(s0, 0), widthOf(s0, 1), widthOf(s0, 2), widthOf(s0, 3),
                          widthOf(s0, 4)};
    const int32_t P = (w[1] + w[3]) / 2, Q = (w[2] + w[4]) / 2;
    const int32_t D = e[5] - e[2], W0 = e[1] - e[0];
    const int32_t PQmax = P > Q ? P : Q, PQmin = P < Q ? P : Q;
    if (!(D + PQmax < W0))
        return 0;
    const bool ratio = 5 * D < 3 * W0 ? 300 * int64_t{W0} < 650 * int64_t{D}
                                      : 500 * int64_t{D} < 390 * int64_t{W0};
    if (!ratio)
        return 0;
    c.lin_.moduleEstimate = (e[5] - e[0]) / 9;
    int32_t off[2];
    cd1cmu00(off, c.dx_, c.dy_, c.step() * c.lin_.moduleEstimate);
    int32_t first5[5];
    for (int k = 0; k < 5; ++k)
        first5[k] = e[k + 1] - e[k];
    for (int32_t j = 1; j <= 2; ++j) {
        const int32_t sign = j == 1 ? 1 : -1;
        Line l{};
        if (c.sample(px + sign * off[0], py + sign * off[1], length, j, 1, &l) < 0)
            continue;
        const ProbeEdgeSlot &sj = c.slots_[j];
        if (elements(sj) <= 4)
            continue;
        const int32_t n = elements(sj) >= 5 ? 5 : 4;
        bool same = true;
        for (int32_t k = 0; k < n && same; ++k)
            same = absv(sj.edges[k + 1] - sj.edges[k] - first5[k]) <= PQmin;
        if (same) {
            out[0] = c.startPoint(first, 0);
            out[1] = c.startPoint(l, j);
            out[2] = out[1];
            c.lin_.polarity = 1;
            return 30;
        }
    }
    return 0;
}

// QR (19) or Han Xin (23) finder on the five first widths of a slot.
int32_t finderKind(const DecoderContext *ctx, const ProbeEdgeSlot &s) {
    if (elements(s) <= 4)
        return 0;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const int32_t w[5] = {widthOf(s, 0), widthOf(s, 1), widthOf(s, 2), widthOf(s, 3),
                          widthOf(s, 4)};
    if ((mask & SYM_ROUTE_QR) && ctx->settings.polarities[1] != -1) {
        if (finderRatio(w[2], int64_t{w[0]} + w[4]) && withinPercent(w[1], w[0], 200) &&
            withinPercent(w[4], w[3], 200) && withinPercent(w[4], w[0], 170) &&
            withinPercent(w[3], w[1], 170))
            return kQrFinder;
    }
    if ((mask & SYM_HANXIN) && ctx->settings.polarities[4] != -1) {
        if (finderRatio(w[4], int64_t{w[0]} + w[2]) && withinPercent(w[1], w[0], 200) &&
            withinPercent(w[3], w[2], 200) && withinPercent(w[2], w[0], 170) &&
            withinPercent(w[3], w[1], 170))
            return kHanXinFinder;
    }
    return 0;
}

// 1 when line j agrees with line 0 over g widths within the tolerance.
bool agrees(const ProbeEdgeSlot &s0, const ProbeEdgeSlot &sj, int32_t g, int32_t tolerance) {
    if (elements(sj) <= 3 || elements(sj) < g || elements(s0) < g)
        return false;
    for (int32_t i = 0; i < g; ++i) {
        if (absv(widthOf(sj, i) - widthOf(s0, i)) > tolerance)
            return false;
    }
    const int32_t span0 = s0.edges[g] - s0.edges[0];
    const int32_t spanj = sj.edges[g] - sj.edges[0];
    return spanj >= span0 - tolerance;
}

// Line j agrees with line 0 over kShortRowElements widths from one
// element before or after line 0's first element (see classify): the
// elements of the two lines that match (line 0's in `first`, line j's in
// `other`). With `pastEntry` both lines' first elements are passed over:
// lines that enter a row through its long side cut the row's elements at
// different places there, and their first elements are pieces.
struct RowMatch {
    int32_t first, other;
};
bool agreesShifted(const ProbeEdgeSlot &s0, const ProbeEdgeSlot &sj, int32_t tolerance,
                   bool pastEntry, RowMatch *match) {
    static constexpr RowMatch kStarts[2][3] = {{{0, 0}, {1, 0}, {0, 1}}, {{1, 1}, {2, 1}, {1, 2}}};
    for (const RowMatch &m : kStarts[pastEntry ? 1 : 0]) {
        if (elements(s0) < m.first + kShortRowElements ||
            elements(sj) < m.other + kShortRowElements)
            continue;
        bool all = true;
        for (int32_t i = 0; i < kShortRowElements && all; ++i)
            all = absv(widthOf(sj, m.other + i) - widthOf(s0, m.first + i)) <= tolerance;
        if (all) {
            *match = m;
            return true;
        }
    }
    return false;
}

} // namespace

int32_t *linear_startWidths(DecoderContext *ctx, int32_t pass) {
    return ctx->search.classifierScratch + kScratchStartWidths + (pass == 1 ? 6 : 0);
}

int32_t linear_startAcrossShortRows(const DecoderContext *ctx) {
    return ctx->search.classifierScratch[kScratchShortRows];
}

int32_t &linear_barThreshold(DecoderContext *ctx) {
    return ctx->search.classifierScratch[kScratchBarThreshold];
}

int32_t cd1cmu00(int32_t out[2], int32_t dx, int32_t dy, int32_t module) {
    int32_t c = (module + 5) / 10 + 1;
    if (c < 4)
        c = 4;
    out[0] = roundQ10(int64_t{dy} * c);
    out[1] = -roundQ10(int64_t{dx} * c);
    return c;
}

void scaleProbeLength(const int32_t *edges, int32_t *length, int32_t elementCount) {
    if (elementCount == 4)
        *length *= 2;
    else if (elementCount >= 5)
        *length = *length * 3 / 2;
    if (elementCount < 3)
        return;
    const int32_t w0 = edges[1] - edges[0], w2 = edges[3] - edges[2];
    const int32_t smaller = w0 < w2 ? w0 : w2;
    const int32_t least = static_cast<int32_t>(int64_t{smaller} * 13 / 10);
    if (*length < least)
        *length = least;
}

int32_t estimateStartModule(DecoderContext *ctx, int32_t *tolerance, int32_t mode) {
    LinearState &lin = ctx->linear;
    const ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    const int32_t n = elements(s0);
    if (n < 2)
        return -2;
    const int32_t m8 = n < 8 ? n : 8;
    int32_t b = INT32_MAX, B = 0, s = INT32_MAX, S = 0;
    for (int32_t i = 0; i < m8; ++i) {
        const int32_t w = widthOf(s0, i);
        if (i % 2 == 0) {
            b = w < b ? w : b;
            B = w > B ? w : B;
        } else {
            s = w < s ? w : s;
            S = w > S ? w : S;
        }
    }
    const int32_t big = B > S ? B : S, small = b < s ? b : s;
    const int32_t tol = big / 4 < small ? big / 4 : small;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    auto near = [](int64_t a, int64_t e) { return 40 * a < 100 * e && 40 * e < 100 * a; };
    if (s0.minModulation > 9 || mode == 1 || lin.samplingStep != 1) {
        *tolerance = tol;
        if (mode == 1)
            return near(b, lin.barModuleEstimate) && near(s, lin.spaceModuleEstimate) ? -4 : -3;
    } else {
        if ((B > 59 || S > 59) && 3 * s0.minModulation < s0.levelMax - s0.levelMin)
            return 0;
        *tolerance = tol;
    }
    if (lin.samplingStep == 1 && !(maskEx & SYMX_PHARMACODE) && b + s >= 81 && 2 * s >= b &&
        2 * b >= s)
        return 0;
    lin.barModuleEstimate = b;
    lin.spaceModuleEstimate = s;
    lin.moduleEstimate = (b + s) / 2;
    if ((maskEx & SYMX_KOREAPOST) && 4 * B < 5 * b && 2 * B < s)
        lin.spaceModuleEstimate = lin.moduleEstimate = b;
    if (b >= 26 && s >= 26 && 100 * int64_t{small} >= 60 * int64_t{b > s ? b : s} &&
        2 * int64_t{big} >= 5 * (int64_t{b} + s)) {
        bool wide = false;
        for (int32_t i = 1; i < m8; ++i)
            wide = wide || widthOf(s0, i) >= 3 * widthOf(s0, 0);
        if (!(mask & kPdfOrCccMask) || wide)
            return -1;
    }
    int32_t k = m8;
    const int32_t mean = (s0.edges[k] - s0.edges[0]) / k;
    const int32_t m14 = n < 14 ? n : 14;
    if (mean < 31) {
        k = m14;
    } else {
        if (!((2 * s >= b && 2 * b >= s) || (maskEx & kEvenWidthsEx)))
            return -2;
        if (mean < 50)
            k = m14;
    }
    int32_t r = (s0.edges[k] - s0.edges[0]) / 8;
    if (lin.samplingStep == 2)
        r *= 2;
    return r;
}

namespace {

// Edge limits of the first classification of a start point: the first
// line's module estimate reads at most its first 15 edges (14 elements),
// the parallel lines' agreement and finder tests their first 8 (7 elements).
constexpr int32_t kFirstLineEdges = 15;
constexpr int32_t kParallelLineEdges = 8;
// The first classification met something its limited lines cannot decide.
constexpr int32_t kNeedWholeLines = -100;

// Line 0 widths (edge distances) above 59 among its first eight elements:
// the module estimate then looks at the minimum modulation of the whole line.
bool wideStartElement(const ProbeEdgeSlot &s0) {
    const int32_t n = elements(s0) < 8 ? elements(s0) : 8;
    for (int32_t i = 0; i < n; ++i) {
        if (widthOf(s0, i) > 59)
            return true;
    }
    return false;
}

// Sets the extraction's edge limit for one line while `limited` is set.
void limitEdges(LinearState &lin, bool limited, int32_t edges) {
    lin.edgeLimit = limited ? edges : 0;
}

// The classifier proper. With `limited`, lines are extracted only as far
// as the tests that refuse a start point look, edges without element
// widths: every refusal it gives (a negative answer or 255) is the answer
// of whole lines. Where it would find something (a line that agrees, a
// finder) it returns kNeedWholeLines instead, and so where the module
// estimate needs the first line's whole least modulation.
int32_t classify(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                 const PointProbe *probe, bool limited) {
    Classifier c(ctx, dx, dy);
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    const int32_t px = probe->x, py = probe->y, pass = probe->pass;
    int32_t length = probe->length;
    Line line0{};

    // The first line, sampled from the point over `length`; the module
    // estimate its extraction saw is kept (a later read of the line must
    // see the same).
    int32_t line0Module = 0;
    auto sampleLine0 = [&] {
        line0Module = lin.moduleEstimate;
        return c.sample(px, py, length, 0, 1, &line0);
    };
    lin.edgeLimitReached = 0;
    limitEdges(lin, limited, kFirstLineEdges);
    int32_t got = sampleLine0();
    if (got < 0)
        return -2;
    if (elements(sl[0]) < 4)
        return -3;
    if (pass == 0 && (mask & SYM_TRELMARK)) {
        limitEdges(lin, limited, kParallelLineEdges);
        const int32_t t = trelmark(c, out, line0, px, py, length);
        limitEdges(lin, limited, kFirstLineEdges);
        if (t != 0)
            return limited ? kNeedWholeLines : t;
    }
    int32_t G = 6;
    int32_t tolerance = 0;
    if (pass == 1) {
        if (elements(sl[0]) < 6)
            return -9;
        if (estimateStartModule(ctx, &tolerance, 1) == -3)
            return -8;
    } else {
        if (maskEx & SYMX_PHARMACODE)
            G = 4;
        else if (mask & kMinSevenMask)
            G = 7;
        // Too few elements: a longer probe, once.
        auto enough = [&] {
            if (elements(sl[0]) >= G)
                return true;
            scaleProbeLength(sl[0].edges, &length, elements(sl[0]));
            if (sampleLine0() < 0)
                return false;
            return elements(sl[0]) >= G;
        };
        if (!enough())
            return -5;
        // Cut short, the first line's least modulation may be too high: a
        // low one makes the module estimate ask for two-pixel steps, and
        // only the whole line tells. Such a point goes to the whole-line
        // classification at once (reading the first line again whole here,
        // and the parallel lines after it, cost more than the whole-line
        // classification saved where the first look then refused). Where
        // the cut line's is already low enough, the whole line's (no
        // higher, with the same levels) asks for two-pixel steps as well,
        // and the first look goes on with the line read again at two-pixel
        // steps, whole.
        if (limited && lin.edgeLimitReached && lin.samplingStep == 1 && wideStartElement(sl[0])) {
            if (lin.moduleEstimate != line0Module)
                return kNeedWholeLines;
            const ProbeEdgeSlot &s0 = sl[0];
            const bool lowModulation =
                s0.minModulation <= 9 && 3 * s0.minModulation < s0.levelMax - s0.levelMin;
            if (!lowModulation)
                return kNeedWholeLines;
            limitEdges(lin, false, 0);
            lin.edgeLimitReached = 0;
        }
        int32_t d = estimateStartModule(ctx, &tolerance, 0);
        if (d == 0) {
            lin.samplingStep = 2;
            if (sampleLine0() < 0 || elements(sl[0]) < 4)
                return -5;
            if (!enough())
                return -5;
            d = estimateStartModule(ctx, &tolerance, 0);
            if (d == 0)
                d = length;
        }
        if (d == -1) {
            if (!(mask & kFinderLikeLinearMask))
                return -6;
            d = length;
        } else if (d == -2) {
            return -7;
        }
        length = d;
    }
    const int32_t n0 = elements(sl[0]);
    int32_t G2 = (G == 6 && n0 == 6) ? 5 : G;
    // With Pharmacode on, four widths decide agreement: lines one module
    // apart across a Han Xin finder's block agree over its four one-module
    // runs, and its finder is never tested. A first line that shows one is
    // compared over the widths it would be without Pharmacode.
    if (G == 4 && pass == 0 && (mask & SYM_HANXIN) && finderKind(ctx, sl[0]) == kHanXinFinder) {
        const int32_t g = (mask & kMinSevenMask) ? 7 : 6;
        G2 = (g == 6 && n0 == 6) ? 5 : g;
    }

    int32_t off[2];
    cd1cmu00(off, dx, dy, lin.moduleEstimate * c.step());
    Line lines[3] = {line0, {}, {}};
    int32_t agreeing = 0;
    // The two lines parallel to the first, off[] to either side. With
    // `untilAgreeing`, the second is not read when the first agrees with
    // line 0 (the agreement looks at the first that does).
    auto sampleParallelLines = [&](bool untilAgreeing) {
        limitEdges(lin, limited, kParallelLineEdges);
        for (int32_t j = 1; j <= 2; ++j) {
            const int32_t sign = j == 1 ? 1 : -1;
            if (c.sample(px + sign * off[0], py + sign * off[1], length, j, 1, &lines[j]) < 0)
                sl[j].count = -1;
            if (untilAgreeing && agrees(sl[0], sl[j], G2, tolerance)) {
                agreeing = j;
                break;
            }
        }
        limitEdges(lin, false, 0);
    };
    // A first look that finds an agreeing line reads the lines whole
    // whatever the other shows: it stops at the first that agrees.
    sampleParallelLines(limited);
    if (limited && agreeing != 0)
        return kNeedWholeLines;
    for (int32_t j = 1; j <= 2 && agreeing == 0; ++j) {
        if (agrees(sl[0], sl[j], G2, tolerance))
            agreeing = j;
    }
    for (int32_t j = 0; j < 3; ++j)
        out[j] = c.startPoint(lines[j], j);

    // No parallel line agrees: a QR or Han Xin finder, or the short rows of
    // a stacked DataBar (below), or nothing.
    auto finderOrNothing = [&]() -> int32_t {
        const bool qr = (mask & SYM_ROUTE_QR) && ctx->settings.polarities[1] != -1;
        const bool hx = (mask & SYM_HANXIN) && ctx->settings.polarities[4] != -1;
        if (!(qr || hx) || elements(sl[0]) <= 0)
            return 255;
        auto abs64 = [](int64_t v) { return v < 0 ? -v : v; };
        // Turned well off the probes (about 25 to 45 degrees), a line that
        // shows a Han Xin finder enters its arm near the outer corner and
        // runs on along the arm into the block; a probe across the arm at
        // its first edge meets the inner ring's turn, not the block. Given
        // the arm's outer edge (the line through p and q), the start
        // points go to the foot of line j's block run on that edge and a
        // little either side along it, where probes across the arm cross
        // the block as they cross a finder seen square on, and the module
        // is the one across the arm. Their order makes the locator probe
        // into the finder. False (nothing changed) when the lines run
        // nearly across the arm; with `place` false only that is tested.
        auto hanXinBesideBlock = [&](int32_t j, FixPoint p, FixPoint q, bool place) -> bool {
            const int64_t vx = int64_t{q.x} - p.x, vy = int64_t{q.y} - p.y;
            const int64_t len =
                static_cast<int64_t>(isqrt64(static_cast<uint64_t>(vx * vx + vy * vy)));
            if (len <= 0 || elements(sl[j]) < 5)
                return false;
            // The arm's direction (Q10), and the sine and cosine of the
            // lines' slant against the arm's normal (Q10).
            int64_t ax = vx * 1024 / len, ay = vy * 1024 / len;
            const int64_t sine = abs64(ax * dx + ay * dy) / 1024;
            const int64_t cosine = abs64(ax * dy - ay * dx) / 1024;
            if (sine * 1024 < kHanXinSlantTangent * cosine)
                return false;
            if (!place)
                return true;
            // The locator probes along (ay, -ax): into the finder, as the
            // lines run.
            if (ay * dx - ax * dy < 0) {
                ax = -ax;
                ay = -ay;
            }
            const int64_t s = c.step();
            const int64_t mid = (int64_t{sl[j].edges[4]} + sl[j].edges[5]) / 2;
            const int64_t bx = int64_t{lines[j].x0} * 1024 + mid * s * dx / 10;
            const int64_t by = int64_t{lines[j].y0} * 1024 + mid * s * dy / 10;
            // From p along the arm to the foot (1/1024 pixel).
            const int64_t t = ((bx - p.x) * ax + (by - p.y) * ay) / 1024;
            const int64_t runs = int64_t{sl[j].edges[5] - sl[j].edges[0]} * s;
            const int64_t module = runs * cosine / (7 * 1024); // tenths of a pixel
            if (module <= 0)
                return false;
            auto onArm = [&](int64_t tenthsModules) {
                const int64_t at = t + module * tenthsModules * 1024 / 100;
                return FixPoint{static_cast<int32_t>(p.x + ax * at / 1024),
                                static_cast<int32_t>(p.y + ay * at / 1024)};
            };
            out[0] = onArm(0);
            out[1] = onArm(-9);
            out[2] = onArm(9);
            lin.moduleEstimate = static_cast<int32_t>(module);
            lin.polarity = 1;
            return true;
        };
        // A Han Xin finder's 3 x 3 block lies at its inner edge, so a line
        // one module and a pixel beside one through the block often passes
        // beside the finder. Line 0 and a parallel line that both show it,
        // their first edges on one border (turned less than 45 degrees from
        // across the probes), stand for the three: the third start point is
        // the second mirrored through the first.
        auto hanXinOnTwoLines = [&]() -> int32_t {
            if (!hx || (dx != 0 && dy != 0) || finderKind(ctx, sl[0]) != kHanXinFinder)
                return 255;
            for (int32_t j = 1; j <= 2; ++j) {
                if (elements(sl[j]) <= 0 || finderKind(ctx, sl[j]) != kHanXinFinder)
                    continue;
                const int64_t ax = abs64(int64_t{out[j].x} - out[0].x);
                const int64_t ay = abs64(int64_t{out[j].y} - out[0].y);
                if (dy == 0 ? ax > ay : ay > ax)
                    continue;
                if (limited)
                    return kNeedWholeLines;
                out[3 - j] = FixPoint{static_cast<int32_t>(2 * int64_t{out[0].x} - out[j].x),
                                      static_cast<int32_t>(2 * int64_t{out[0].y} - out[j].y)};
                lin.moduleEstimate = (sl[0].edges[5] - sl[0].edges[0]) / 7;
                lin.polarity = 1;
                hanXinBesideBlock(0, out[0], out[j], true);
                return kHanXinFinder;
            }
            return 255;
        };
        // Turned 45 degrees to the probes, a Han Xin finder shows no row or
        // column crossing an arm 1:1:1:1:3; the line along its diagonal,
        // from the outer corner into the block, shows the same five runs,
        // each a module's diagonal long. Its parallel lines then meet the
        // two arms beside the corner, their first edges about as far along
        // the probe as across it. The start points are put on one arm,
        // beside the block, where the locator's probes cross that arm as
        // they cross the arm of a finder seen square on.
        auto hanXinAcrossCorner = [&]() -> int32_t {
            if (!hx || (dx != 0 && dy != 0) || finderKind(ctx, sl[0]) != kHanXinFinder ||
                elements(sl[1]) <= 0 || elements(sl[2]) <= 0)
                return 255;
            // Along the probe (s) and across it towards line 1 (p), in
            // 1/1024 pixel.
            const int64_t px1 = dy, py1 = -dx;
            int64_t a[3], b[3];
            for (int32_t j = 1; j <= 2; ++j) {
                const int64_t vx = int64_t{out[j].x} - out[0].x, vy = int64_t{out[j].y} - out[0].y;
                a[j] = (vx * dx + vy * dy) / 1024;
                b[j] = (vx * px1 + vy * py1) / 1024;
            }
            const int64_t across = b[1] - b[2], along = a[1] + a[2];
            if (across <= 0 || a[1] <= 0 || a[2] <= 0 || 5 * along > 6 * across ||
                5 * along < 2 * across)
                return 255;
            // The corner: each arm at 45 degrees to the probe.
            const int64_t A = (a[1] + a[2] - b[1] + b[2]) / 2;
            const int64_t B = (a[2] - a[1] + b[1] + b[2]) / 2;
            if (2 * abs64(B) > across)
                return 255;
            if (limited)
                return kNeedWholeLines;
            const int64_t cx = out[0].x + (A * dx + B * px1) / 1024;
            const int64_t cy = out[0].y + (A * dy + B * py1) / 1024;
            // The module across the arm (tenths of a pixel): the runs along
            // the diagonal are sqrt(2) modules long.
            const int64_t runs = int64_t{sl[0].edges[5] - sl[0].edges[0]} * c.step();
            const int64_t module = runs * 724 / (7 * 1024);
            if (module <= 0)
                return 255;
            // Arm 1 runs along (s + p) / sqrt(2); its inward normal is
            // (s - p) / sqrt(2), the direction the locator probes in, which
            // it takes turned a right angle from its second point to its
            // third.
            const int64_t ax = (dx + px1) * 724 / 1024, ay = (dy + py1) * 724 / 1024;
            const int64_t nx = (dx - px1) * 724 / 1024, ny = (dy - py1) * 724 / 1024;
            const bool forward = (-ny * ax + nx * ay) > 0;
            auto onArm = [&](int64_t tenthsModules) {
                const int64_t t = module * tenthsModules * 1024 / 100; // 1/1024 pixel
                return FixPoint{static_cast<int32_t>(cx + ax * t / 1024),
                                static_cast<int32_t>(cy + ay * t / 1024)};
            };
            out[0] = onArm(55);
            out[1] = onArm(forward ? 46 : 64);
            out[2] = onArm(forward ? 64 : 46);
            lin.moduleEstimate = static_cast<int32_t>(module);
            lin.polarity = 1;
            return kHanXinFinder;
        };
        // One line shows a Han Xin finder and the three first edges do not
        // lie on one line: the lines meet both arms of a finder turned well
        // off the probes, its outer corner between them. Line j's first
        // edge and one other lie on one arm, the third on the other arm;
        // the corner is then the third's foot on the first arm's edge, and
        // it lies across the probes between line j and the third line. The
        // pair whose corner does is taken as the arm.
        auto hanXinOnOneArm = [&]() -> int32_t {
            if (!hx || (dx != 0 && dy != 0))
                return 255;
            const int64_t qx = dy, qy = -dx; // across the probes
            // A steep arm spreads the first edges along the lines: measured
            // a pixel off, they miss the test of one line across the
            // probes. Within half its strictness, and no more than one and
            // a half pixels off (further, on clutter, many more lines would
            // pass for a finder's), they lie on one arm.
            const int64_t bend = dy == 0
                                     ? abs64(int64_t{out[1].x} + out[2].x - 2 * int64_t{out[0].x})
                                     : abs64(int64_t{out[1].y} + out[2].y - 2 * int64_t{out[0].y});
            const int64_t apart =
                dy == 0 ? abs64(int64_t{out[0].y} - out[1].y) : abs64(int64_t{out[0].x} - out[1].x);
            for (int32_t j = 0; j < 3 && 2 * bend < apart && bend < kHanXinEdgeBend; ++j) {
                if (finderKind(ctx, sl[j]) != kHanXinFinder)
                    continue;
                if (hanXinBesideBlock(j, out[1], out[2], !limited))
                    return limited ? kNeedWholeLines : kHanXinFinder;
                return 255;
            }
            for (int32_t j = 0; j < 3; ++j) {
                if (finderKind(ctx, sl[j]) != kHanXinFinder)
                    continue;
                for (int32_t k = 0; k < 3; ++k) {
                    const int32_t o = 3 - j - k;
                    if (k == j || o == j || o == k)
                        continue;
                    const int64_t vx = int64_t{out[k].x} - out[j].x;
                    const int64_t vy = int64_t{out[k].y} - out[j].y;
                    const int64_t len =
                        static_cast<int64_t>(isqrt64(static_cast<uint64_t>(vx * vx + vy * vy)));
                    if (len <= 0)
                        continue;
                    const int64_t wx = int64_t{out[o].x} - out[j].x;
                    const int64_t wy = int64_t{out[o].y} - out[j].y;
                    // The corner, from line j's first edge (1/1024 pixel).
                    const int64_t along = (wx * vx + wy * vy) / len;
                    const int64_t cx = vx * along / len, cy = vy * along / len;
                    const int64_t acrossCorner = (cx * qx + cy * qy) / 1024;
                    const int64_t acrossOther = (wx * qx + wy * qy) / 1024;
                    const bool between = acrossOther > 0
                                             ? acrossCorner > 0 && acrossCorner < acrossOther
                                             : acrossCorner < 0 && acrossCorner > acrossOther;
                    // The third edge lies inside the first arm's edge.
                    const int64_t side = wx * vy - wy * vx, probeSide = vy * dx - vx * dy;
                    const bool inside = (side > 0 && probeSide > 0) || (side < 0 && probeSide < 0);
                    if (!between || !inside)
                        continue;
                    const FixPoint p = out[j], q = out[k];
                    if (hanXinBesideBlock(j, p, q, !limited))
                        return limited ? kNeedWholeLines : kHanXinFinder;
                }
            }
            return 255;
        };
        if (elements(sl[1]) <= 0 || elements(sl[2]) <= 0)
            return hanXinOnTwoLines();
        // The three first edges must lie on one line across the probes.
        const int64_t x0 = out[0].x, y0 = out[0].y, x1 = out[1].x, y1 = out[1].y, x2 = out[2].x,
                      y2 = out[2].y;
        bool aligned;
        if (dy == 0)
            aligned = 4 * abs64(x1 + x2 - 2 * x0) < abs64(y0 - y1);
        else if (dx == 0)
            aligned = 4 * abs64(y1 + y2 - 2 * y0) < abs64(x0 - x1);
        else
            aligned = false;
        if (!aligned) {
            const int32_t twoLines = hanXinOnTwoLines();
            if (twoLines != 255)
                return twoLines;
            const int32_t acrossCorner = hanXinAcrossCorner();
            if (acrossCorner != 255)
                return acrossCorner;
            return hanXinOnOneArm();
        }
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t kind = finderKind(ctx, sl[j]);
            if (kind != 0 && limited)
                return kNeedWholeLines;
            if (kind == kHanXinFinder && hanXinBesideBlock(j, out[1], out[2], true))
                return kHanXinFinder;
            if (kind != 0) {
                lin.moduleEstimate = (sl[j].edges[5] - sl[j].edges[0]) / 7;
                lin.polarity = 1;
                return kind;
            }
        }
        return 255;
    };

    // The rows of DataBar Stacked are 5 and 7 modules tall: a probe at an
    // angle to them leaves a row after a few elements, and a parallel line
    // meets the same bars one element earlier or later. Such lines agree
    // over their first few elements with that shift, and only a region
    // read (which finds the bars' direction itself) can follow them. A
    // finder seen by the same lines goes first.
    bool shortRows = false;
    if (agreeing == 0) {
        if (pass == 1)
            return -1;
        const int32_t finder = finderOrNothing();
        if (finder != 255)
            return finder;
        if (pass != 0 || !(mask & kStackedDataBar) ||
            !((maskEx & SYMX_ROUTE_REGION) || (mask & SYM_ROUTE_REGION)) ||
            sl[0].levelMax - sl[0].levelMin < kShortRowContrast)
            return 255;
        RowMatch match{0, 0};
        auto shiftedAgreement = [&](bool pastEntry) -> int32_t {
            for (int32_t j = 1; j <= 2; ++j) {
                if (agreesShifted(sl[0], sl[j], tolerance, pastEntry, &match))
                    return j;
            }
            return 0;
        };
        agreeing = shiftedAgreement(false);
        if (agreeing == 0 && lin.moduleEstimate * c.step() < kCloseRowsModule) {
            // Rows of modules under 2.5 px (under 12.5 px tall) may hold
            // the first line and neither of its neighbours 4 px away (they
            // run in the other row or the separator): two closer lines,
            // half as far.
            off[0] /= 2;
            off[1] /= 2;
            sampleParallelLines(false);
            for (int32_t j = 1; j < 3; ++j)
                out[j] = c.startPoint(lines[j], j);
            agreeing = shiftedAgreement(false);
        }
        // Lines that enter the rows through their long side (the rows
        // lie at a steep angle to the scan line) begin with pieces of
        // elements cut at different places: the widths after them. Only
        // for modules under 3.5 px: on larger ones the looser match
        // mostly starts more regions in noise (a noisy PDF417 of 4 px
        // modules took ten times as long to read).
        if (agreeing == 0 && lin.moduleEstimate * c.step() < kEntryPieceModule)
            agreeing = shiftedAgreement(true);
        if (agreeing == 0)
            return 255;
        if (limited)
            return kNeedWholeLines;
        shortRows = true;
        // Across short rows the start points lie on the bar that both lines met.
        if (match.first != 0)
            out[0] = c.startPoint(lines[0], 0, match.first);
        if (match.other != 0)
            out[agreeing] = c.startPoint(lines[agreeing], agreeing, match.other);
    }

    // Only the agreeing line was compared with the first. The third line's
    // first edge may lie on another bar (near the bars' ends, where a line
    // runs past them, or on a mark before the bars); the bar line traced
    // from these points would then slide across the symbol and a part of it
    // could be read as a whole. Such a point is replaced by the agreeing
    // line's point mirrored through the first line's.
    {
        const int32_t rest = 3 - agreeing;
        const int64_t ex = int64_t{out[0].x} * 2 - out[agreeing].x;
        const int64_t ey = int64_t{out[0].y} * 2 - out[agreeing].y;
        const int64_t along = ((out[rest].x - ex) * dx + (out[rest].y - ey) * dy) / 1024;
        const int64_t spacing =
            int64_t{off[0] < 0 ? -off[0] : off[0]} + (off[1] < 0 ? -off[1] : off[1]);
        const int64_t allowed = (spacing > 4 ? spacing / 2 : 2) * 1024;
        if (along > allowed || along < -allowed) {
            out[rest].x = static_cast<int32_t>(ex);
            out[rest].y = static_cast<int32_t>(ey);
        }
    }

    int32_t kind = -1;
    if (!shortRows && ((maskEx & SYMX_ROUTE_LINE) || (mask & SYM_ROUTE_LINE))) {
        kind = cd1tss00(ctx, sl[0].edges, sl[0].widths, sl[0].count, pass);
        if (kind < 0 && lin.moduleEstimate <= 24) {
            // The agreeing line again with doubled contrast, twice.
            if (c.sample(px + (agreeing == 1 ? off[0] : -off[0]),
                         py + (agreeing == 1 ? off[1] : -off[1]), length, agreeing, 1,
                         nullptr) >= 0) {
                for (int32_t t = 0; t < 2 && kind < 0; ++t) {
                    if (c.frontEnd_(ctx, 0, 0, 0, 0, 2, 6, agreeing, 1) < 0)
                        break;
                    const ProbeEdgeSlot &s = sl[agreeing];
                    if (s.count > 0)
                        kind = cd1tss00(ctx, s.edges, s.widths, s.count, pass);
                }
            }
        }
    }
    if (kind < 0) {
        if (pass == 0 && ((maskEx & SYMX_ROUTE_REGION) || (mask & SYM_ROUTE_REGION)))
            kind = 18;
        else
            return kind;
    }
    ctx->search.classifierScratch[kScratchShortRows] = shortRows ? 1 : 0;
    int32_t *saved = linear_startWidths(ctx, pass);
    for (int32_t i = 0; i < 6; ++i)
        saved[i] = i < elements(sl[0]) ? widthOf(sl[0], i) : 0;
    return kind;
}

} // namespace

int32_t cd1vld00(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                 const PointProbe *probe) {
    if (ctx == nullptr || out == nullptr || probe == nullptr)
        return -2;
    LinearState &lin = ctx->linear;
    if (probe->pass != 0) {
        lin.edgeLimit = 0;
        return classify(ctx, out, dx, dy, probe, false);
    }
    // Most start points on texture are refused after a look at the first
    // elements of three short lines; read the lines only that far first and
    // read them whole when the answer needs more of them.
    const int32_t step = lin.samplingStep, module = lin.moduleEstimate;
    const int32_t bar = lin.barModuleEstimate, space = lin.spaceModuleEstimate;
    const int32_t polarity = lin.polarity;
    const int32_t kind = classify(ctx, out, dx, dy, probe, true);
    lin.edgeLimit = 0;
    if (kind != kNeedWholeLines)
        return kind;
    lin.samplingStep = step;
    lin.moduleEstimate = module;
    lin.barModuleEstimate = bar;
    lin.spaceModuleEstimate = space;
    lin.polarity = polarity;
    return classify(ctx, out, dx, dy, probe, false);
}

int32_t linear_classifyWholeLines(DecoderContext *ctx, FixPoint out[3], int32_t dx, int32_t dy,
                                  const PointProbe *probe) {
    if (ctx == nullptr || out == nullptr || probe == nullptr)
        return -2;
    ctx->linear.edgeLimit = 0;
    return classify(ctx, out, dx, dy, probe, false);
}
