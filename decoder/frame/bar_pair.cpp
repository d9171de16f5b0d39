// The bar-pair analyser. Stage 1 finds the border's direction and contrast
// from three short probes; stage 2 measures the module width; stage 3
// follows the border both ways and rejects short, long and bent ones
// (recording the long and bent ones so later lines skip them); stage 4 lets
// the two-line reader try a straight bar; stages 5 to 7 look beside the
// border for a timing pattern (Data Matrix) or a finder (QR family, Aztec,
// Grid Matrix).
#include "frame/bar_pair.h"

#include <cstring>
#include <initializer_list>

#include "frame/candidate_map.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/measure.h"
#include "frame/probes.h"
#include "frame/rejected_borders.h"
#include "frame/search_locators.h"
#include "frame/start_pattern.h"
#include "frame/zoom_pass.h"
#include "kxd.h"

namespace {

constexpr uint32_t kEtched = 0x4;
constexpr uint32_t kLowContrast = 0x40;
constexpr uint32_t kAztecOption = 0x400000;
constexpr uint32_t kQuickMode = 0x10000000;
// Half-width in pixels of the strip along a bar that a failed two-line
// read closes.
constexpr int32_t kTwoLineReach = 4;
// Base length of the probes across the border that measure the module
// width (stage 2).
constexpr int32_t kAcrossLength = 12;
enum { kPolDataMatrix = 0, kPolQr = 1, kPolAztec = 2, kPolGridMatrix = 5 };

struct Pt {
    int64_t x, y;
};

// Q10 direction between two FixPoints (left alone for equal points).
void unitBetween(UnitVector *out, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    fxmtgt01(out, x0, y0, x1, y1, 6);
}

FixPoint moved(FixPoint p, int32_t ux, int32_t uy, int64_t pixels) {
    return FixPoint{static_cast<int32_t>(p.x + ux * pixels),
                    static_cast<int32_t>(p.y + uy * pixels)};
}

// A point moved by `tenths` tenths of a sample along the probe from its start.
FixPoint alongProbe(const EdgeProbe &p, int64_t tenths) {
    return FixPoint{static_cast<int32_t>(p.startX + p.stepX * tenths / 10),
                    static_cast<int32_t>(p.startY + p.stepY * tenths / 10)};
}

// First edge of the probe (slot 0, mode 1): its point, strength and level.
// Nothing reads the probe's other edges: the selection stops after the first.
bool firstEdge(DecoderContext *ctx, EdgeProbe *p, FixPoint *pt, int32_t *strength, int32_t *level) {
    if (probes_firstEdge(ctx, p, 0) < 0)
        return false;
    *pt = alongProbe(*p, ctx->toolbox.slots[0].edges[0]);
    *strength = p->edgeStrength[0];
    *level = p->edgeLevel[0];
    return true;
}

void startBack(EdgeProbe *p, FixPoint at, int32_t samples) {
    p->startX = at.x - p->stepX * samples;
    p->startY = at.y - p->stepY * samples;
}

bool admits(int32_t setting, int32_t polarity) {
    return setting == 0 || setting == polarity;
}

// Runs record() with the result corners set to the quadrilateral q
// (FixPoints), the way the found-symbol lists take a record, and puts the
// corners back as they were.
template <typename Record>
void withQuadAsCorners(DecoderContext *ctx, const FixPoint q[4], Record record) {
    DecodeResult &r = ctx->result;
    int32_t saved[4][2];
    std::memcpy(saved, r.corners, sizeof saved);
    for (int k = 0; k < 4; k++) {
        r.corners[k][0] = fixRound(q[k].x);
        r.corners[k][1] = fixRound(q[k].y);
    }
    record();
    std::memcpy(r.corners, saved, sizeof saved);
}

// Records a quadrilateral in a found-symbol list; a rejected border (list
// 3) also in the pass's own list where list 3 does not hold it.
void recordQuad(DecoderContext *ctx, const FixPoint q[4], int32_t list) {
    withQuadAsCorners(ctx, q, [ctx, list] {
        if (list == 3 && !rejectedBorders_list3Holds(ctx))
            rejectedBorders_record(ctx);
        uiiyeQ00(ctx, list);
    });
}

// The strip beside a line E1-E2: E1 - m n/2, E1 + m n, E2 + m n, E2 - m n/2.
void stripBeside(FixPoint e1, FixPoint e2, int32_t m, FixPoint q[4]) {
    UnitVector u{1024, 0};
    unitBetween(&u, e1.x, e1.y, e2.x, e2.y);
    const int32_t nx = u.y, ny = -u.x;
    q[0] = FixPoint{e1.x - nx * m / 2, e1.y - ny * m / 2};
    q[1] = FixPoint{e1.x + nx * m, e1.y + ny * m};
    q[2] = FixPoint{e2.x + nx * m, e2.y + ny * m};
    q[3] = FixPoint{e2.x - nx * m / 2, e2.y - ny * m / 2};
}

// The strip beside a line E1-E2 recorded among the rejected borders.
void recordStrip(DecoderContext *ctx, FixPoint e1, FixPoint e2, int32_t m) {
    FixPoint q[4];
    stripBeside(e1, e2, m, q);
    recordQuad(ctx, q, 3);
}

// The strip of recordStrip kept among the unread borders of the pass.
void recordUnreadStrip(DecoderContext *ctx, FixPoint e1, FixPoint e2, int32_t m) {
    FixPoint q[4];
    stripBeside(e1, e2, m, q);
    withQuadAsCorners(ctx, q, [ctx] { rejectedBorders_recordUnread(ctx); });
}

int32_t pixelLength(FixPoint a, FixPoint b) {
    UnitVector dummy{};
    return fxmtgt01(&dummy, a.x, a.y, b.x, b.y, 6) / 16;
}

bool inFound(DecoderContext *ctx, int32_t list, FixPoint p) {
    return uiiyet00(ctx, list, p.x >> 10, p.y >> 10) != 0;
}

bool evenOddRegular(const int32_t *w, int32_t count, int32_t *evenMean, int32_t *oddMean) {
    int64_t se = 0, so = 0;
    int32_t ne = 0, no = 0;
    for (int32_t k = 0; k < count; k++) {
        if (k & 1) {
            so += w[k];
            no++;
        } else {
            se += w[k];
            ne++;
        }
    }
    if (ne == 0 || no == 0)
        return false;
    *evenMean = static_cast<int32_t>(se / ne);
    *oddMean = static_cast<int32_t>(so / no);
    for (int32_t k = 0; k < count; k++) {
        if (!search_agree(w[k], (k & 1) ? *oddMean : *evenMean, (k & 1) ? 120 : 130))
            return false;
    }
    return true;
}

struct Analysis {
    DecoderContext *ctx;
    EdgeProbe *probe;
    BarPairBorder border;
    int32_t tracked; // T
    int32_t q1, q2, b;
};

// Stage 7: finders beside the border on the line just read (or re-read at
// offset q2). Returns 999, 0 when a locator read, 1 when a finder was
// handled without a read, or a negative value.
int32_t findersBeside(Analysis &an, int32_t attempt, int32_t *result) {
    DecoderContext *ctx = an.ctx;
    EdgeProbe *probe = an.probe;
    BarPairBorder &bd = an.border;
    const int32_t me = ctx->linear.moduleEstimate;
    const int32_t ux = bd.along.x, uy = bd.along.y, nx = bd.across.x, ny = bd.across.y;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const DecoderSettings &set = ctx->settings;
    const SearchLocators &loc = searchLocators();
    int32_t offset = an.q1;
    if (attempt == 2) {
        offset = an.q2;
        probe->halfWidth = 1;
        if (probe->span < 2)
            probe->span = 2;
        probe->ratioNum = ctx->toolbox.refEdgeStrength;
        probe->ratioDen = 2;
        probe->stepX = ux;
        probe->stepY = uy;
        probe->normalX = nx;
        probe->normalY = ny;
        const FixPoint s = moved(moved(bd.a, nx, ny, offset), ux, uy, -an.b);
        probe->startX = s.x;
        probe->startY = s.y;
        probe->length = bd.length + 1 + 2 * an.b;
        if (poeeEg01(ctx, probe, 0, 1) < 0)
            return -1;
    }
    const ProbeEdgeSlot &line = ctx->toolbox.slots[0];
    const int32_t n = line.count;
    if (n < 1 || n > 7)
        return -1;
    int32_t w[8], e[9];
    for (int32_t k = 0; k < 8; k++)
        w[k] = k < n ? line.widths[k] : 0;
    for (int32_t k = 0; k < 9; k++)
        e[k] = k <= n ? line.edges[k] : 0;
    const EdgeProbe lineProbe = *probe;
    bool handled = false;
    int32_t r = -1;

    const bool ringTest = (mask & (SYM_QRCODE | SYM_AZTEC | SYM_MICROQR | SYM_QRMODEL1)) != 0;
    if (ringTest && n >= 3 && n <= 5) {
        const int64_t t = ctx->linear.moduleTenths;
        auto firstTest = [&](const int32_t *v) {
            return search_agree(v[0], t, 150) && search_agree(v[0], v[2], 150) &&
                   search_agree(5 * (int64_t{v[0]} + v[2]) / 2, v[1], 200);
        };
        auto secondTest = [&](const int32_t *v) {
            return search_agree(int64_t{v[0]} + v[2], 2 * t, 130) &&
                   search_agree(v[1], 5 * (int64_t{v[0]} + v[2]) / 2, 115);
        };
        bool pass = firstTest(w) || secondTest(w);
        if (!pass && n == 5) {
            w[1] = w[1] + w[2] + w[3];
            w[2] = w[4];
            e[2] = e[4];
            e[3] = e[5];
            pass = secondTest(w);
        }
        const int32_t sSamples = (e[3] - e[0]) / 10;
        if (pass && search_agree(sSamples, bd.length, 150)) {
            // Cross probe from beside the border, outward across it.
            EdgeProbe cross{};
            lctd2pb0(&cross, nx, ny, 2 * sSamples, probe->polaritySign, 2,
                     ctx->toolbox.refEdgeStrength);
            cross.normalX = ux;
            cross.normalY = uy;
            const FixPoint onLine = alongProbe(lineProbe, (e[1] + e[2]) / 2);
            const FixPoint start = moved(onLine, nx, ny, -(offset + me));
            cross.startX = start.x;
            cross.startY = start.y;
            const int32_t cn = poeeEg01(ctx, &cross, 1, 1);
            const ProbeEdgeSlot &cs = ctx->toolbox.slots[1];
            int32_t cw[16] = {}, ce[17] = {};
            const int32_t cCount = cn > 16 ? 16 : cn;
            for (int32_t k = 0; k < cCount; k++)
                cw[k] = cs.widths[k];
            for (int32_t k = 0; k <= cCount && k < 17; k++)
                ce[k] = cs.edges[k];
            const FixPoint crossPoint = alongProbe(cross, cCount >= 0 ? ce[0] : 0);
            const bool crossInFound = inFound(ctx, 0, start);
            bool qrDone = false;
            if ((mask & SYM_ROUTE_QR) && cCount > 4 && testFinderRunRatios(cw, 0, 0) &&
                !crossInFound) {
                ctx->linear.locatorId = kLocatorQr;
                EdgeProbe side = cross;
                side.polaritySign = -cross.polaritySign;
                side.stepX = ux;
                side.stepY = uy;
                side.normalX = nx;
                side.normalY = ny;
                side.length = 3 * sSamples / 4;
                const FixPoint centre = alongProbe(cross, (ce[2] + ce[3]) / 2);
                side.startX = centre.x;
                side.startY = centre.y;
                const int32_t nf = side.length > 1 ? poeeEg01(ctx, &side, 1, 1) : -1;
                int32_t fw[2] = {}, fe[3] = {};
                if (nf >= 2) {
                    fw[0] = ctx->toolbox.slots[1].widths[0];
                    fw[1] = ctx->toolbox.slots[1].widths[1];
                    fe[0] = ctx->toolbox.slots[1].edges[0];
                    fe[2] = ctx->toolbox.slots[1].edges[2];
                }
                side.stepX = -ux;
                side.stepY = -uy;
                const int32_t nb = side.length > 1 ? poeeEg01(ctx, &side, 2, 1) : -1;
                if (nf >= 2 && nf <= 5 && nb >= 2 && nb <= 5) {
                    const ProbeEdgeSlot &bs = ctx->toolbox.slots[2];
                    const int32_t five[5] = {fw[1], fw[0], fe[0] + bs.edges[0], bs.widths[0],
                                             bs.widths[1]};
                    if (testFinderRunRatios(five, 0, 0)) {
                        qrDone = true;
                        handled = true;
                        FixPoint cand[3] = {crossPoint, moved(crossPoint, ux, uy, -me),
                                            moved(crossPoint, ux, uy, me)};
                        if (admits(set.polarities[kPolQr], ctx->linear.polarity)) {
                            const int32_t keep = ctx->linear.moduleEstimate;
                            ctx->linear.moduleEstimate = (ce[5] - ce[0] + fe[2] + bs.edges[2]) / 14;
                            const int32_t qa = attempt == 2 ? probe->halfWidth : 0;
                            const int32_t qb = attempt == 2 ? probe->span : 1;
                            r = loc.lctqts00(ctx, cand, qa, qb);
                            ctx->linear.moduleEstimate = keep;
                            if (r == KXD_STOP)
                                return KXD_STOP;
                            if (r == 0) {
                                *result = 0;
                                return 0;
                            }
                        } else {
                            r = -1;
                        }
                    }
                }
            }
            if (!qrDone) {
                r = -1;
                const bool oneThreeOne = search_agree(w[0], w[2], 150) &&
                                         search_agree(3 * (int64_t{w[0]} + w[2]) / 2, w[1], 120) &&
                                         cCount >= 3 && search_agree(cw[0], cw[2], 150) &&
                                         search_agree(3 * (int64_t{cw[0]} + cw[2]) / 2, cw[1], 120);
                if (!oneThreeOne && (mask & SYM_AZTEC)) {
                    int32_t even = 0, odd = 0;
                    const int32_t pol = ctx->linear.polarity;
                    if (cCount >= 9 && evenOddRegular(cw, 9, &even, &odd) &&
                        admits(set.polarities[kPolAztec], pol) && !crossInFound) {
                        ctx->linear.locatorId = kLocatorAztec;
                        int32_t found = 0;
                        r = loc.lctavf00(ctx, &cross, &found, nx, ny, ux, uy, even, odd, 0);
                        if (r == KXD_STOP || uiiytp00(ctx))
                            return KXD_STOP;
                        if (r == 0) {
                            *result = 0;
                            return 0;
                        }
                    }
                    if (cCount >= 7 && evenOddRegular(cw, 7, &even, &odd) &&
                        admits(set.polarities[kPolAztec], -pol) && !crossInFound) {
                        ctx->linear.polarity = -pol;
                        cross.polaritySign = -cross.polaritySign;
                        ctx->linear.locatorId = kLocatorAztec;
                        int32_t found = 0;
                        r = loc.lctavf00(ctx, &cross, &found, nx, ny, ux, uy, odd, even, 1);
                        ctx->linear.polarity = pol;
                        if (r == KXD_STOP || uiiytp00(ctx))
                            return KXD_STOP;
                        if (r == 0) {
                            *result = 0;
                            return 0;
                        }
                    }
                }
            }
        }
    }
    // Grid Matrix: a three-module finder beside a short border.
    if ((mask & SYM_GRIDMATRIX) && an.tracked < 9 &&
        admits(set.polarities[kPolGridMatrix], ctx->linear.polarity)) {
        int32_t confirmed = 0;
        const int32_t g = find_GM_finderFromLine(ctx, probe, &confirmed, ux, uy, nx, ny, &bd.a,
                                                 bd.middle.x, bd.middle.y, bd.length);
        if (g == KXD_STOP)
            return KXD_STOP;
        if (g == 0) {
            *result = 0;
            return 0;
        }
        // A border of modules of three pixels or less that the finder
        // check did not take: perhaps a small macromodule's frame, for
        // the zoom pass's enlarged look.
        if (ctx->linear.moduleEstimate <= 3)
            search_noteSmallGridBorder(ctx, bd.middle.x >> 10, bd.middle.y >> 10, bd.length);
    }
    *result = r;
    return handled ? 1 : -1;
}

int32_t dataMatrixRoute(Analysis &an, int32_t r) {
    DecoderContext *ctx = an.ctx;
    if ((ctx->active.activeSymbologyMask & SYM_DATAMATRIX) &&
        admits(ctx->settings.polarities[kPolDataMatrix], ctx->linear.polarity)) {
        ctx->linear.locatorId = kLocatorDataMatrix;
        an.border.moduleWidth = ctx->linear.moduleEstimate;
        return searchLocators().lctddf00(ctx, &an.border);
    }
    return r;
}

// A border the locators read nothing from on a work image that is not the
// caller's own: later scan lines of the pass that cross it skip it. (On the
// caller's image the locators' own memory of repeated failures needs them.)
int32_t unreadAfter(DecoderContext *ctx, int32_t r, FixPoint e1, FixPoint e2, int32_t m) {
    if (r < 0 && !rejectedBorders_list3Holds(ctx))
        recordUnreadStrip(ctx, e1, e2, m);
    return r;
}

// Whether stage 2's first three probes (their base length plus a module,
// across the border from half a module before P0 and a module either way
// along it, threshold half the reference strength) can each find their
// first edge within a module of their start. False only when the module
// width across the border would fail at one of them.
bool acrossAtP0(DecoderContext *ctx, const EdgeProbe *probe, FixPoint p0, UnitVector u, int32_t m) {
    EdgeProbe first = *probe;
    first.length = kAcrossLength + m;
    first.ratioNum = ctx->toolbox.refEdgeStrength;
    first.ratioDen = 2;
    for (const int64_t along : {0, 1, -1}) {
        const int64_t x = p0.x + along * m * u.x, y = p0.y + along * m * u.y;
        first.startX = clamp32(x - 5 * int64_t{m} * first.stepX / 10);
        first.startY = clamp32(y - 5 * int64_t{m} * first.stepY / 10);
        if (!probes_fallWithin(ctx, &first, m))
            return false;
    }
    return true;
}

} // namespace

int32_t analyseLineBarPair(DecoderContext *ctx, EdgeProbe *probe, int32_t source) {
    LinearState &lin = ctx->linear;
    ToolboxState &tb = ctx->toolbox;
    const DecoderSettings &set = ctx->settings;
    const ActiveSettings &act = ctx->active;
    const uint32_t options = act.activeSearchOptions;
    const uint32_t mask = act.activeSymbologyMask, maskEx = act.activeSymbologyMaskEx;
    const SearchLocators &loc = searchLocators();
    lin.moduleEstimate = 5;
    lin.moduleTenths = 50;
    // On a border this pass rejected where list 3 does not hold it (the
    // walker skips the candidates that list 3 holds).
    if (rejectedBorders_hold(ctx, probe->startX >> 10, probe->startY >> 10) ||
        rejectedBorders_holdUnread(ctx, probe->startX >> 10, probe->startY >> 10))
        return -12;

    // Stage 1: border direction and contrast.
    probe->ratioNum = source;
    probe->ratioDen = 1;
    probe->auxWord = lin.samplingStep;
    probe->span = 2;
    probe->halfWidth = 1;
    probe->normalX = probe->stepY;
    probe->normalY = -probe->stepX;
    probe->polaritySign = lin.polarity;
    const FixPoint candidate{probe->startX, probe->startY};
    startBack(probe, candidate, 3);
    probe->length = 6;
    FixPoint p0, p1, p2;
    int32_t s0, s1, s2, l0, l1, l2;
    if (!firstEdge(ctx, probe, &p0, &s0, &l0))
        return -1;
    // A border no stronger than the image's noise is noise (the three
    // edges' mean is held to the same below).
    const int32_t noiseFloor = 3 * ctx->search.noiseLevel;
    if (s0 < noiseFloor)
        return -11;
    probe->ratioNum = s0;
    probe->ratioDen = 2;
    const int32_t nX = probe->normalX, nY = probe->normalY;
    bool otherSide = false;
    startBack(probe, moved(p0, nX, nY, 5), 8);
    probe->length = 11;
    if (!firstEdge(ctx, probe, &p1, &s1, &l1)) {
        otherSide = true;
        startBack(probe, moved(p0, nX, nY, -5), 8);
        if (!firstEdge(ctx, probe, &p1, &s1, &l1))
            return -2;
    }
    if ((options & kLowContrast) && !search_agree(l1, l0, 150)) {
        EdgeProbe on = *probe;
        on.startX = p1.x + on.stepX;
        on.startY = p1.y + on.stepY;
        on.length = 5;
        FixPoint q;
        int32_t sq, lq;
        if (firstEdge(ctx, &on, &q, &sq, &lq) && search_agree(lq, l0, 150)) {
            p1 = q;
            s1 = sq;
            l1 = lq;
        }
    }
    startBack(probe, FixPoint{2 * p0.x - p1.x, 2 * p0.y - p1.y}, 3);
    probe->length = 6;
    if (!firstEdge(ctx, probe, &p2, &s2, &l2))
        return -3;
    tb.refEdgeLevel = (l0 + l1 + l2) / 3;
    tb.refEdgeStrength = (s0 + s1 + s2) / 3;
    const int32_t refS = tb.refEdgeStrength;
    if (set.edgeThresholdLevel != 0 && refS < 20 && tb.refEdgeLevel > 128)
        return -22;
    if ((options & kAztecOption) && refS < 64)
        return -21;
    if (!((options & kLowContrast) && !(options & kQuickMode))) {
        const int32_t let = ctx->search.lineEdgeThreshold;
        if ((let >= 7 && refS < 10) || (let == 6 && refS < 7))
            return -11;
    }
    if (refS < noiseFloor)
        return -11;
    if (uiiytp00(ctx))
        return KXD_STOP;
    UnitVector u{0, 0};
    if (otherSide)
        unitBetween(&u, p2.x, p2.y, p1.x, p1.y);
    else
        unitBetween(&u, p1.x, p1.y, p2.x, p2.y);
    if (u.x == 0 && u.y == 0)
        return -3;
    probe->stepX = u.y;
    probe->stepY = -u.x;
    probe->normalX = u.x;
    probe->normalY = u.y;

    // Stage 2: module width and place. Its first three probes cross the
    // border at P0 and a module either way along it, and each must find
    // its first edge within a module of its start; most candidates on a
    // dot display or fabric fail there, which the first slopes of those
    // probes already show.
    if (rejectedBorders_takeLook(ctx)) {
        const bool refused = !acrossAtP0(ctx, probe, p0, u, lin.moduleEstimate);
        rejectedBorders_countLook(ctx, refused);
        if (refused)
            return -4;
    }
    bool measured = false;
    const int32_t mw = uiiygt00(ctx, p0.x, p0.y, u.x, u.y, probe, kAcrossLength);
    if (mw > 0) {
        lin.moduleEstimate = mw < 6 ? mw : 6;
        if (mw == 3)
            probe->span = 1;
        measured = true;
    } else if (!(mw == 0 && (act.activeGeneralOptions & (1u << 9)))) {
        return -4;
    }
    if (uiiytp00(ctx))
        return KXD_STOP;
    if (inFound(ctx, 3, p0) || inFound(ctx, 0, p0) ||
        rejectedBorders_hold(ctx, p0.x >> 10, p0.y >> 10) ||
        rejectedBorders_holdUnread(ctx, p0.x >> 10, p0.y >> 10))
        return -12;

    // Stage 3: following the border.
    BorderTrack &track = tb.borderTrack;
    track.trackCount = 0;
    FixPoint a = p0, b = p0;
    int32_t str1 = refS, str2 = refS;
    const int32_t c1 = uiiyta00(ctx, &a, p0.x, p0.y, -u.x, -u.y, &str1, probe, lin.polarity);
    FixPoint e1 = p0, e2 = p0;
    const int32_t capacity = (options & kAztecOption) ? 50 : kBorderTrackPoints;
    if (c1 > 0 && track.trackCount > 0)
        e1 = FixPoint{track.trackX[track.trackCount - 1], track.trackY[track.trackCount - 1]};
    if (c1 >= capacity) {
        a = e1;
        track.trackCount = 0;
    } else if (track.trackCount > 0) {
        track.trackCount -= 1;
    }
    const int32_t secondStart = track.trackCount;
    const int32_t c2 = uiiyta00(ctx, &b, p0.x, p0.y, u.x, u.y, &str2, probe, lin.polarity);
    if (c2 > 0 && track.trackCount > 0)
        e2 = FixPoint{track.trackX[track.trackCount - 1], track.trackY[track.trackCount - 1]};
    if (c2 >= capacity)
        b = e2;
    if ((options & kAztecOption) && c1 + c2 < 8)
        return -21;
    const int32_t t = c1 + c2;
    if (t > ((options & kAztecOption) ? 50 : 256)) {
        int32_t m = lin.moduleEstimate;
        m = m < 5 ? 5 : (m > 10 ? 10 : m);
        recordStrip(ctx, e1, e2, m);
        return -11;
    }
    if (t < ((mask & SYM_GRIDMATRIX) ? 4 : 5))
        return -5;
    if (c1 > 0 && c2 > 0)
        tb.refEdgeStrength = (str1 + str2) / 2;
    else if (c1 > 0)
        tb.refEdgeStrength = str1;
    else if (c2 > 0)
        tb.refEdgeStrength = str2;
    int32_t kIndex;
    if (c1 > 0 && c2 > 0)
        kIndex = c1 > c2 ? (c1 - c2) / 2 : secondStart + (c2 - c1) / 2;
    else
        kIndex = c1 > 0 ? c1 / 2 : secondStart + c2 / 2;
    if (kIndex < 0)
        kIndex = 0;
    if (kIndex >= kBorderTrackPoints)
        kIndex = kBorderTrackPoints - 1;
    const FixPoint k{track.trackX[kIndex], track.trackY[kIndex]};
    auto near = [](FixPoint p, FixPoint q) {
        const int64_t dx = int64_t{p.x} - q.x, dy = int64_t{p.y} - q.y;
        return dx < 5119 && dx > -5119 && dy < 5119 && dy > -5119;
    };
    if (near(k, a) || near(k, b))
        return -6;
    const int32_t d = pixelLength(a, k) + pixelLength(k, b);
    const int32_t minLen = ctx->tuning.tuning[1] > 15 ? ctx->tuning.tuning[1] : 15;
    if (d < minLen && (mask & SYM_GRIDMATRIX) &&
        admits(set.polarities[kPolGridMatrix], lin.polarity)) {
        // Perhaps the frame of a Grid Matrix macromodule of under three
        // pixels a module: for the zoom pass's enlarged look.
        search_noteSmallGridBorder(ctx, k.x >> 10, k.y >> 10, d);
    }
    if (d < minLen || d > ctx->tuning.tuning[2])
        return -7;
    UnitVector w1{}, w2{};
    unitBetween(&w1, a.x, a.y, k.x, k.y);
    unitBetween(&w2, k.x, k.y, b.x, b.y);
    const int64_t cosine = int64_t{w1.x} * w2.x + int64_t{w1.y} * w2.y;
    if ((cosine <= 1038370 && d >= 200) || (cosine <= 1035665 && d >= 100) ||
        (cosine <= 1025661 && d >= 20)) {
        int32_t m = (lin.moduleEstimate + 1) / 2;
        if (m > 5)
            m = 5;
        const int32_t keep = lin.polarity;
        lin.polarity = 0;
        const int32_t n1x = w1.y, n1y = -w1.x, n2x = w2.y, n2y = -w2.x;
        const FixPoint q1[4] = {moved(a, n1x, n1y, -m), moved(a, n1x, n1y, m),
                                moved(k, n1x, n1y, m), moved(k, n1x, n1y, -m)};
        const FixPoint q2[4] = {moved(k, n2x, n2y, -m), moved(k, n2x, n2y, m),
                                moved(b, n2x, n2y, m), moved(b, n2x, n2y, -m)};
        recordQuad(ctx, q1, 3);
        recordQuad(ctx, q2, 3);
        lin.polarity = keep;
        return -8;
    }
    if (uiiytp00(ctx))
        return KXD_STOP;
    unitBetween(&u, e1.x, e1.y, e2.x, e2.y);
    if (u.x == 0 && u.y == 0)
        unitBetween(&u, a.x, a.y, b.x, b.y);

    Analysis an{ctx, probe, {}, t, 0, 0, 0};
    an.border = BarPairBorder{a, b, e1, e2, k, u, UnitVector{u.y, -u.x}, d, lin.moduleEstimate};

    // Stage 4: a straight bar for the two-line reader.
    int32_t lineLimit = ctx->tuning.tuning[0];
    if (lineLimit == 2048)
        lineLimit = (options & kAztecOption) ? 100 : 350;
    const FixPoint mid{static_cast<int32_t>((int64_t{e1.x} + e2.x) / 2),
                       static_cast<int32_t>((int64_t{e1.y} + e2.y) / 2)};
    if ((options & (kEtched | kLowContrast | kAztecOption | kQuickMode)) &&
        ((mask & 0xFFFE20u) || (maskEx & 0x3FFF3FFu)) && d < lineLimit && tb.refEdgeStrength > 5 &&
        lin.moduleEstimate > 1 && !inFound(ctx, 0, mid) && !inFound(ctx, 5, mid) &&
        candidateMap_open(ctx, kRouteTwoLine, fixRound(mid.x), fixRound(mid.y))) {
        const int32_t keepM = lin.moduleEstimate, keepT = lin.moduleTenths, keepP = lin.polarity;
        const int32_t pa[2] = {fixRound(e1.x), fixRound(e1.y)};
        const int32_t pb[2] = {fixRound(e2.x), fixRound(e2.y)};
        int32_t r = loc.rbs1dpb0(ctx, pa, pb, 5, 15, 15);
        if (r == 0)
            r = loc.rbs1dc00(ctx, pa[0], pa[1], pb[0], pb[1], 15);
        if (r == 0) {
            lin.moduleEstimate = lin.moduleTenths;
            int32_t res = loc.cd1pdp00(ctx, 3);
            if (res == 0)
                res = uiiydr00(ctx);
            lin.moduleEstimate = keepM;
            lin.moduleTenths = keepT;
            lin.polarity = keepP;
            return res;
        }
        lin.moduleEstimate = keepM;
        lin.moduleTenths = keepT;
        lin.polarity = keepP;
        if (r == KXD_STOP)
            return KXD_STOP;
        // The bar read as no two-line symbol: its neighbours along it are
        // the same bar.
        candidateMap_closeStrip(ctx, kRouteTwoLine, pa[0], pa[1], pb[0], pb[1], kTwoLineReach);
    }

    // Stage 5: module width along the border.
    bool unreliable = false;
    if (measured && lin.moduleEstimate < 5 && d < 12 * lin.moduleEstimate) {
        lin.moduleEstimate = 3;
        probe->span = 1;
    } else {
        const FixPoint ends[2] = {a, b};
        const int32_t v = uiiygt01(ctx, ends, u.x, u.y, probe, d);
        if (v > 0)
            lin.moduleEstimate = v;
        else if (v < 0)
            unreliable = true;
    }
    const int32_t me = lin.moduleEstimate;
    if ((!(mask & SYM_GRIDMATRIX) && me > 5 && d < 6 * me) ||
        (set.preprocessFilter == 7 && me > 10))
        return -9;
    const int32_t stripM = me < 10 ? me : 10;
    if (115LL * me * ctx->tuning.tuning[5] <= 100LL * d || me > ctx->tuning.tuning[6] ||
        unreliable) {
        recordStrip(ctx, e1, e2, stripM);
        return -10;
    }

    // Stage 6: timing pattern beside the border.
    const int32_t nx = u.y, ny = -u.x;
    probe->stepX = u.x;
    probe->stepY = u.y;
    probe->normalX = nx;
    probe->normalY = ny;
    probe->span = me / 2;
    probe->halfWidth = me / 6;
    probe->ratioNum = tb.refEdgeStrength;
    probe->ratioDen = set.edgeThresholdLevel != 0 ? 2 : 3;
    an.b = me > 5 ? me / 2 : me;
    const int32_t mt = lin.moduleTenths;
    an.q1 = mt / 8;
    const int64_t d64 = d;
    const bool midSize = !(10 * d64 <= 7LL * mt && 15 * d64 <= 7LL * mt) &&
                         !(10 * d64 > 7LL * mt && 21LL * mt <= 20 * d64);
    an.q2 = (probe->halfWidth == 0 && mt >= 25 && midSize) ? (6 * mt + 20) / 40 : 0;
    an.border.moduleWidth = me;

    const bool finderKinds =
        (mask & (SYM_QRCODE | SYM_AZTEC | SYM_MICROQR | SYM_QRMODEL1 | SYM_GRIDMATRIX)) != 0;
    for (int32_t lineIndex = 0; lineIndex < 4; lineIndex++) {
        const FixPoint s =
            moved(moved(a, nx, ny, an.q1 + static_cast<int64_t>(lineIndex) * me), u.x, u.y, -an.b);
        probe->startX = s.x;
        probe->startY = s.y;
        probe->length = d + 1 + 2 * an.b;
        const int32_t widths = poeeEg01(ctx, probe, 0, 1);
        if (widths > 0 && 15 * d64 <= 100LL * widths * me) {
            if (lineIndex == 0 && finderKinds && d < 100) {
                int32_t r = -1;
                bool handled = false;
                for (int32_t attempt = 1; attempt <= 2; attempt++) {
                    if ((attempt == 1 && an.q1 == 0) || (attempt == 2 && an.q2 == 0))
                        continue;
                    const int32_t f = findersBeside(an, attempt, &r);
                    if (f == KXD_STOP)
                        return KXD_STOP;
                    if (f == 0)
                        return 0;
                    if (f == 1)
                        handled = true;
                }
                if (handled)
                    return 0;
                return unreadAfter(ctx, dataMatrixRoute(an, r), e1, e2, stripM);
            }
            return unreadAfter(ctx, dataMatrixRoute(an, -1), e1, e2, stripM);
        }
        if (uiiytp00(ctx))
            return KXD_STOP;
    }
    recordStrip(ctx, e1, e2, stripM);
    return -10;
}
