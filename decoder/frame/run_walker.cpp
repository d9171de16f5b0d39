// The run walker reads each sweep line in four phases: start patterns after
// a quiet zone or at a wide start bar (start-pattern analyser), five-run
// finders and bull's-eyes (bull's-eye test, then the QR, Aztec and MaxiCode
// locators), single border and bar edges (bar-pair analyser) and, on the
// first sweep, rows of dots (DotCode detector).
#include "frame/run_walker.h"

#include <cstring>
#include <initializer_list>

#include "aztec/bullseye.h"
#include "cellgrid/locator_api.h"
#include "frame/bar_pair.h"
#include "frame/candidate_map.h"
#include "frame/context.h"
#include "frame/found_symbols.h"
#include "frame/probes.h"
#include "frame/search_locators.h"
#include "frame/start_pattern.h"
#include "frame/zoom_pass.h"
#include "kxd.h"

namespace {

constexpr uint32_t kWideBarMask = 0x221;
constexpr uint32_t kFinderMask = 0x600001c;
constexpr uint32_t kBarPairMask = 0xefffe26;
constexpr uint32_t kBc412Ex = 1u << 25;
// The most rings the bull's-eye test finds round a QR Code finder: the QR
// Code route takes classes 1 to 3.
constexpr int32_t kQrFinderRings = 3;

// Indices of the polarity settings (properties 209 to 215).
enum { kPolDataMatrix = 0, kPolQr = 1, kPolAztec = 2, kPolGridMatrix = 5, kPolDotCode = 6 };

inline int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

int32_t stopCheck(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0 ? KXD_STOP : 0;
}

// Phase 1: start patterns forwards and backwards.
int32_t startPatterns(DecoderContext *ctx, int32_t lineCoord, int32_t n, int32_t mode) {
    ScanLineEdges &e = ctx->toolbox.scanLine;
    const int32_t *P = e.position;
    const bool wideBar = (ctx->active.activeSymbologyMask & kWideBarMask) != 0;
    // A start is a quiet zone followed by six more edges within 150 px. A
    // Pharmacode of three bars has five, with a quiet zone after them.
    const bool shortRuns = (ctx->active.activeSymbologyMaskEx & SYMX_PHARMACODE) != 0;
    const int32_t more = shortRuns ? 5 : 6;
    // Three bars: the two spaces within 3:2 of each other and a quiet zone
    // after the last bar of twice the wider space (9 px or more).
    auto threeBars = [&](int32_t a, int32_t b, int32_t c, int32_t d, int32_t quiet) {
        const int32_t s1 = b - a, s2 = d - c;
        const int32_t wide = s1 > s2 ? s1 : s2, narrow = s1 > s2 ? s2 : s1;
        return 2 * narrow > 0 && 10 * wide < 15 * narrow && quiet >= 9 && quiet >= 2 * wide;
    };
    auto forwardRun = [&](int32_t i) {
        if (i + 6 <= n - 1 && absv(P[i + 6]) - P[i] <= 149)
            return true;
        return shortRuns && absv(P[i + 5]) - P[i] <= 149 &&
               threeBars(absv(P[i + 1]), absv(P[i + 2]), absv(P[i + 3]), absv(P[i + 4]),
                         i + 6 > n - 1 ? 9 : absv(P[i + 6]) - absv(P[i + 5]));
    };
    auto backwardRun = [&](int32_t j) {
        if (j >= 6 && absv(P[j]) - absv(P[j - 6]) <= 149)
            return true;
        return shortRuns && absv(P[j]) - absv(P[j - 5]) <= 149 &&
               threeBars(absv(P[j - 4]), absv(P[j - 3]), absv(P[j - 2]), absv(P[j - 1]),
                         j < 6 ? 9 : absv(P[j - 5]) - absv(P[j - 6]));
    };
    for (int32_t i = 1; i <= n - more - 1; i++) {
        if (P[i] > 0) {
            if (P[i] - absv(P[i - 1]) >= 9 && absv(P[i + 1]) - P[i] <= 49 && forwardRun(i)) {
                ctx->search.candidateKind = 0;
                e.runDirection = 1;
                if (analyseLineStartPattern(ctx, P[i], lineCoord, 64, mode) == KXD_STOP)
                    return KXD_STOP;
            }
        } else if (wideBar && i <= n - 7 && P[i - 1] > 0) {
            const int32_t w = absv(P[i]) - P[i - 1];
            if (w <= 30 || !(3 * (absv(P[i + 1]) - absv(P[i])) < w))
                continue;
            for (int32_t k : {i + 4, i + 5}) {
                if (P[k] >= 0)
                    continue;
                const int32_t sDist = absv(P[k]) - absv(P[i]);
                if (2 * w <= 5 * sDist && sDist < w) {
                    ctx->search.candidateKind = 1;
                    e.runDirection = 1;
                    const int32_t extent = (absv(P[k]) - P[i - 1]) * 9 / 8;
                    if (analyseLineStartPattern(ctx, P[i - 1], lineCoord, extent, mode) == KXD_STOP)
                        return KXD_STOP;
                    break;
                }
            }
        }
    }
    for (int32_t j = n - 2; j >= more; j--) {
        if (P[j] < 0) {
            if (absv(P[j + 1]) - absv(P[j]) >= 9 && absv(P[j]) - absv(P[j - 1]) <= 49 &&
                backwardRun(j)) {
                ctx->search.candidateKind = 0;
                e.runDirection = -1;
                if (analyseLineStartPattern(ctx, absv(P[j]), lineCoord, 64, mode) == KXD_STOP)
                    return KXD_STOP;
            }
        } else if (wideBar && j >= 6 && P[j + 1] < 0) {
            const int32_t w = absv(P[j + 1]) - P[j];
            if (w <= 30 || !(3 * (P[j] - absv(P[j - 1])) < w))
                continue;
            for (int32_t k : {j - 4, j - 5}) {
                if (P[k] <= 0)
                    continue;
                const int32_t sDist = P[j] - P[k];
                if (2 * w <= 5 * sDist && sDist < w) {
                    ctx->search.candidateKind = 1;
                    e.runDirection = -1;
                    const int32_t extent = (absv(P[j + 1]) - P[k]) * 9 / 8;
                    if (analyseLineStartPattern(ctx, absv(P[j + 1]), lineCoord, extent, mode) ==
                        KXD_STOP)
                        return KXD_STOP;
                    break;
                }
            }
        }
    }
    return 0;
}

// Run list of the finder phase from P[1] on; returns the number of runs.
int32_t buildRuns(DecoderContext *ctx, int32_t n) {
    SearchState &s = ctx->search;
    const int32_t *P = ctx->toolbox.scanLine.position;
    int32_t runs = 0;
    auto add = [&](int32_t signedStart, int32_t width) {
        if (runs >= kRunListCapacity)
            return;
        s.runStart[runs] = signedStart;
        s.runWidth[runs] = width;
        runs++;
    };
    int32_t end = 0;
    for (int32_t i = 1; i + 1 <= n - 2 && runs < kRunListCapacity; i++) {
        const int32_t a = P[i], b = P[i + 1];
        const int32_t ca = absv(a), cb = absv(b);
        if ((a > 0) != (b > 0)) {
            add(a > 0 ? ca : -ca, cb - ca);
        } else {
            // A missing edge one pixel before the second: a run up to it and
            // a one-pixel run of the other kind.
            add(a > 0 ? ca : -ca, cb - 1 - ca);
            add(a > 0 ? -(cb - 1) : (cb - 1), 1);
        }
        end = b > 0 ? cb : -cb;
    }
    s.runStart[runs] = end;
    s.runWidth[runs] = 0;
    return runs;
}

struct FinderHit {
    int32_t kind;        // 5, 7 or 4
    int32_t centre;      // coordinate along the line
    int32_t polarityRun; // index of the run that sets the polarity
};

// Middle of runs first..last (inclusive).
int32_t runsMiddle(const SearchState &s, int32_t first, int32_t last) {
    const int32_t a = absv(s.runStart[first]);
    const int32_t b = absv(s.runStart[last]) + s.runWidth[last];
    return (a + b) / 2;
}

int32_t shiftedCentre(const int32_t *R, int32_t l) {
    if (7 * R[2] < 4 * R[3] && search_agree(R[4], R[2], 135))
        return l + 3;
    if (7 * R[1] < 3 * R[2] && search_agree(R[3], R[1], 135))
        return l + 2;
    return l + 1;
}

// Cross check of the second pass: a probe across the line through the
// candidate must show the ring pattern symmetric about one run. Moves the
// point onto that run's middle; false when it fails. Its probes run one
// line wide along a column or a row, which the bull's-eye test's direct
// ray reads as the general probe's mode 2 does.
bool crossCheck(DecoderContext *ctx, int32_t span, int32_t *px, int32_t *py) {
    const bool column = ctx->toolbox.scanLine.lineIsColumn != 0;
    EdgeProbe p{};
    const int32_t sx = column ? 1024 : 0, sy = column ? 0 : 1024;
    lctd2pb0(&p, sx, sy, span / 2, -ctx->linear.polarity, 3, 0);
    p.startX = *px * 1024;
    p.startY = *py * 1024;
    if (p.length < 2 || bullseye_lineRay(ctx, &p, 1) <= 0)
        return false;
    const int32_t shift = ctx->toolbox.slots[1].edges[0] - ctx->linear.moduleEstimate / 2;
    p.startX += sx * shift / 10;
    p.startY += sy * shift / 10;
    p.length = span;
    const int32_t nf = bullseye_lineRay(ctx, &p, 1);
    // A single width forward leaves at most eight runs with the backward
    // ray's seven, and no run has four on each side: the backward ray
    // would not change the answer.
    if (nf <= 1)
        return false;
    EdgeProbe back = p;
    back.stepX = -p.stepX;
    back.stepY = -p.stepY;
    back.normalX = -p.normalX;
    back.normalY = -p.normalY;
    const int32_t nb = bullseye_lineRay(ctx, &back, 2);
    if (nb <= 0)
        return false;
    const int32_t cf = nf < 7 ? nf : 7, cb = nb < 7 ? nb : 7;
    if (cf + cb <= 8)
        return false;
    const ProbeEdgeSlot &f = ctx->toolbox.slots[1];
    const ProbeEdgeSlot &b = ctx->toolbox.slots[2];
    int32_t runs[16];
    int32_t count = 0;
    for (int32_t k = cb - 1; k >= 0; k--)
        runs[count++] = b.widths[k];
    const int32_t centreIndex = count;
    runs[count++] = f.edges[0] + b.edges[0];
    for (int32_t k = 0; k < cf; k++)
        runs[count++] = f.widths[k];
    for (int32_t c = 4; c + 4 < count; c++) {
        if (c == centreIndex || c == centreIndex + 1)
            continue;
        int32_t pairs = 0;
        int64_t left = 0, right = 0;
        for (int32_t d = 1; d <= 4; d++) {
            pairs += search_agree(runs[c - d], runs[c + d], 120) ? 1 : 0;
            left += runs[c - d];
            right += runs[c + d];
        }
        if ((pairs == 4 && search_agree(left, right, 115)) ||
            (pairs == 3 && search_agree(left, right, 108))) {
            // Middle of run c in tenths from the forward probe's start.
            int32_t pos;
            if (c < centreIndex) {
                int32_t acc = -b.edges[0];
                for (int32_t k = centreIndex - 1; k > c; k--)
                    acc -= runs[k];
                pos = acc - runs[c] / 2;
            } else {
                int32_t acc = -b.edges[0];
                for (int32_t k = centreIndex; k < c; k++)
                    acc += runs[k];
                pos = acc + runs[c] / 2;
            }
            *px = (p.startX + sx * pos / 10) >> 10;
            *py = (p.startY + sy * pos / 10) >> 10;
            return true;
        }
    }
    return false;
}

// QR confirmation of a bull's-eye: probes across the returned direction from
// each of the three points. 999 stop, 0 read, else nothing.
int32_t confirmQr(DecoderContext *ctx, FixPoint points[3], const int32_t direction[2],
                  int32_t size) {
    LinearState &lin = ctx->linear;
    lin.locatorId = kLocatorQr;
    lin.polarity = -lin.polarity;
    EdgeProbe p{};
    const int32_t length = size * 3 / 20;
    if (length < 2)
        return -1;
    // Across the returned direction, to the side from which the QR
    // locator's border probes (turned the same way from the first point
    // to the second) run into the finder.
    lctd2pb0(&p, -direction[1], direction[0], length, -lin.polarity, 3, 0);
    int64_t total = 0;
    int32_t type = -2;
    bool same = true;
    bool single = true;
    for (int k = 0; k < 3; k++) {
        p.startX = points[k].x;
        p.startY = points[k].y;
        // A finder in a small symbol's own quiet zone lies close to the
        // image edge: a probe that leaves the image runs again three
        // quarters, then half as long, which still reaches the finder.
        int32_t n = poeeEg01(ctx, &p, 1, 2);
        for (int32_t part = 3; n == kProbeOutside && part >= 2; --part) {
            p.length = part * length / 4;
            n = poeeEg01(ctx, &p, 1, 2);
        }
        p.length = length;
        const int32_t *ed = ctx->toolbox.slots[1].edges;
        int32_t t;
        if (n >= 2) {
            points[k].x = p.startX + p.stepX * ed[2] / 10;
            points[k].y = p.startY + p.stepY * ed[2] / 10;
            total += ed[2] - ed[0];
            t = 2;
            single = false;
        } else if (n == 1) {
            const int32_t at = 2 * ed[1] - ed[0];
            points[k].x = p.startX + p.stepX * at / 10;
            points[k].y = p.startY + p.stepY * at / 10;
            total += 2 * (ed[1] - ed[0]);
            t = 1;
        } else {
            return -1;
        }
        if (type != -2 && t != type)
            same = false;
        type = t;
    }
    if (!same)
        return -1;
    if (single)
        ctx->search.qrProbesAgree = 1;
    lin.moduleEstimate = static_cast<int32_t>(total / 6);
    return searchLocators().lctqts00(ctx, points, 0, 1);
}

// A QR finder of up to 3 pixels a module crossed near the side of its
// centre block: the bull's-eye test's ray across the line starts near that
// side and misses its edge (-3). The test once more from a module to either
// side of the point, across the line; a class of 1 or more goes to the QR
// road alone. `module` in whole pixels. (Larger finders are crossed well by
// other lines, whose finder fit is the better one.)
int32_t retryQrFinderAcross(DecoderContext *ctx, EdgeProbe *probe, FixPoint *centre,
                            FixPoint points[3], int32_t direction[2], int32_t *size, int32_t px,
                            int32_t py, bool column, int32_t module) {
    int32_t cls = -3;
    if (module < 1 || module > 3)
        return cls;
    int32_t *marks = ctx->qr.finder.directionMarks;
    for (int32_t sign = 1; sign >= -1 && cls < 1; sign -= 2) {
        std::memset(marks, 0, sizeof ctx->qr.finder.directionMarks);
        const int32_t x = column ? px + sign * module : px;
        const int32_t y = column ? py : py + sign * module;
        // Only the QR Code finder takes what this test finds.
        ctx->aztec.ringLimit = kQrFinderRings;
        ctx->aztec.answersOnly = 1;
        cls = searchLocators().lctavl00(ctx, probe, centre, points, direction, size, x, y,
                                        column ? 0 : 1024, column ? 1024 : 0, 0);
        ctx->aztec.ringLimit = 0;
        ctx->aztec.answersOnly = 0;
        if (cls == KXD_STOP)
            return KXD_STOP;
    }
    return cls;
}

// Phase 2: five-run finders and bull's-eyes.
int32_t finders(DecoderContext *ctx, int32_t lineCoord, int32_t n, int32_t mode) {
    SearchState &s = ctx->search;
    const DecoderSettings &set = ctx->settings;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    s.qrProbesAgree = 0;
    const int32_t runs = buildRuns(ctx, n);
    if (runs < 5)
        return -1;
    const bool aztec = (mask & SYM_AZTEC) != 0, qr = (mask & SYM_ROUTE_QR) != 0,
               maxi = (mask & SYM_MAXICODE) != 0;
    const int32_t azSet = set.polarities[kPolAztec], qrSet = set.polarities[kPolQr];
    const bool lightFirst = (aztec && azSet >= 0) || (qr && qrSet <= 0) || maxi;
    const bool darkFirst = (aztec && azSet <= 0) || (qr && qrSet >= 0) || maxi;
    const bool extended = (mode == 1 || mode == 2) && runs <= 50;
    const bool column = ctx->toolbox.scanLine.lineIsColumn != 0;
    EdgeProbe &probe = s.walkerProbe;
    lctd2pb0(&probe, column ? 0 : 1024, column ? 1024 : 0, 1, 1, 3, 0);
    probe.auxWord = 1;
    const SearchLocators &loc = searchLocators();
    // The QR side marks that the bull's-eye test sets for the QR road.
    int32_t *marks = ctx->qr.finder.directionMarks;

    for (int32_t l = 0; l + 5 <= runs; l++) {
        const int32_t *R = s.runWidth + l;
        const bool dark = s.runStart[l] > 0;
        const int32_t span = R[0] + R[1] + R[2] + R[3] + R[4];
        const bool admitted = (dark ? darkFirst : lightFirst) && span < 150;
        if (!admitted && !(extended && (l == 0 || l == runs - 5)))
            continue;
        for (int32_t pass = 0; pass < 2; pass++) {
            if (pass == 1 && !(maxi && l >= 3))
                break;
            FinderHit hit{0, 0, l};
            const int32_t symmetric = pass;
            int32_t merged[5] = {R[0], R[1], 0, 0, 0};
            const bool canMerge = pass == 0 ? l + 6 < runs : l + 8 < runs;
            if (canMerge) {
                merged[2] = R[2] + R[3] + R[4];
                merged[3] = R[5];
                merged[4] = R[6];
            }
            if (testFinderRunRatios(R, symmetric, 0)) {
                hit = {5, runsMiddle(s, l + 2, l + 2), pass == 0 ? l : l + 1};
                if (pass == 1)
                    ctx->linear.moduleEstimate = 5 * (R[0] + R[1]);
            } else if (canMerge && testFinderRunRatios(merged, symmetric, 0)) {
                hit = {7, runsMiddle(s, l + 2, l + 4), pass == 0 ? l : l + 1};
                if (pass == 1)
                    ctx->linear.moduleEstimate = 5 * (R[0] + R[1]);
            } else if (extended && testFinderRunRatios(R, 0, 1)) {
                const int32_t c = shiftedCentre(R, l);
                hit = {4, runsMiddle(s, c, c), c};
                s.shiftedPattern = 1;
                if (pass == 1)
                    ctx->linear.moduleEstimate = 2 * (R[1] + R[2] + R[3]);
            }
            if (hit.kind == 0)
                continue;
            int32_t px = column ? lineCoord : hit.centre;
            int32_t py = column ? hit.centre : lineCoord;
            if (uiiyet00(ctx, 4, px, py) || uiiyet00(ctx, 0, px, py)) {
                s.shiftedPattern = 0;
                continue;
            }
            search_noteSmallFinder(ctx, px, py, span);
            const bool decidingDark = s.runStart[hit.polarityRun] > 0;
            const int32_t windowPolarity = decidingDark ? -1 : 1;
            ctx->linear.polarity = windowPolarity;
            ctx->linear.samplingStep = 1;
            if (span > 35)
                probe.span = 2;
            if (pass == 1 && (!decidingDark || !crossCheck(ctx, span, &px, &py))) {
                s.shiftedPattern = 0;
                continue;
            }
            // The routes that take this window's bull's-eye test: the QR Code
            // finder (classes 1 to 3, first pass), the Aztec and MaxiCode
            // locators (classes above 1) while their cells are open. A test
            // no route takes is not run; one the QR Code finder alone takes
            // ends as its class passes three.
            const bool qrAdmitted = qr && (qrSet == 0 || qrSet == -windowPolarity);
            const bool aztecTakes = pass == 0 && aztec && (azSet == 0 || azSet == windowPolarity) &&
                                    candidateMap_open(ctx, kRouteAztec, px, py);
            const bool maxiTakes =
                maxi && decidingDark && candidateMap_open(ctx, kRouteMaxiCode, px, py);
            if (!(pass == 0 && qrAdmitted) && !aztecTakes && !maxiTakes) {
                s.shiftedPattern = 0;
                continue;
            }
            probe.polaritySign = windowPolarity;
            // The rays of the bull's-eye test reach the window's span from
            // the point: past the rings of a finder or a bull's-eye.
            probe.length = span + 4;
            // The side marks belong to this candidate alone.
            std::memset(marks, 0, sizeof ctx->qr.finder.directionMarks);
            FixPoint centre{}, points[3] = {};
            int32_t direction[2] = {1024, 0};
            int32_t size = 0;
            ctx->aztec.ringLimit = aztecTakes || maxiTakes ? 0 : kQrFinderRings;
            // The walker reads the test's answers, not its rays' slots.
            ctx->aztec.answersOnly = 1;
            int32_t cls = loc.lctavl00(ctx, &probe, &centre, points, direction, &size, px, py,
                                       column ? 0 : 1024, column ? 1024 : 0, s.shiftedPattern);
            ctx->aztec.ringLimit = 0;
            ctx->aztec.answersOnly = 0;
            if (cls == KXD_STOP || stopCheck(ctx))
                return KXD_STOP;
            bool shiftedToQr = false;
            if (cls == -3 && hit.kind == 5 && pass == 0 && qrAdmitted) {
                cls = retryQrFinderAcross(ctx, &probe, &centre, points, direction, &size, px, py,
                                          column, R[2] / 3);
                if (cls == KXD_STOP || stopCheck(ctx))
                    return KXD_STOP;
                shiftedToQr = cls >= 1;
            }
            if (s.shiftedPattern && cls != 1)
                std::memset(marks, 0, sizeof ctx->qr.finder.directionMarks);
            int32_t qrResult = -1;
            const bool toQr = cls >= 1 && cls <= 3;
            if (toQr && pass == 0 && qrAdmitted) {
                // The QR finder's probes move the points; the Aztec locator
                // takes them as the bull's-eye test gave them.
                FixPoint qrPoints[3] = {points[0], points[1], points[2]};
                qrResult = confirmQr(ctx, qrPoints, direction, size);
                if (qrResult == KXD_STOP || stopCheck(ctx))
                    return KXD_STOP;
            }
            if (qrResult != 0 && cls > 1 && !shiftedToQr) {
                ctx->linear.polarity = windowPolarity;
                bool ended = false;
                if (pass == 0 && aztec && (azSet == 0 || azSet == windowPolarity) &&
                    candidateMap_open(ctx, kRouteAztec, px, py)) {
                    ctx->linear.locatorId = kLocatorAztec;
                    const int32_t r =
                        loc.lctarf00(ctx, &probe, points, direction[0], direction[1], size);
                    if (r == KXD_STOP || stopCheck(ctx))
                        return KXD_STOP;
                    ended = !(r == -1 || r == -2 || r == -3);
                    if (r != 0)
                        candidateMap_failed(ctx, kRouteAztec, px, py);
                }
                if (!ended && maxi && decidingDark &&
                    candidateMap_open(ctx, kRouteMaxiCode, px, py)) {
                    ctx->linear.locatorId = kLocatorMaxiCode;
                    ctx->linear.polarity = 1;
                    const int32_t r = loc.lctmfo00(ctx, centre, size);
                    if (r == KXD_STOP || stopCheck(ctx))
                        return KXD_STOP;
                    if (r != 0)
                        candidateMap_failed(ctx, kRouteMaxiCode, px, py);
                }
            }
            s.shiftedPattern = 0;
        }
    }
    return 0;
}

// Phase 3: single edges of borders and bars.
int32_t barPairs(DecoderContext *ctx, int32_t lineCoord, int32_t n, int32_t source) {
    const DecoderSettings &set = ctx->settings;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const bool bc412 = (ctx->active.activeSymbologyMaskEx & kBc412Ex) != 0;
    auto enabledWith = [&](bool wantPositive) {
        const struct {
            uint32_t bits;
            int32_t setting;
        } kinds[] = {{SYM_DATAMATRIX, set.polarities[kPolDataMatrix]},
                     {SYM_ROUTE_QR, set.polarities[kPolQr]},
                     {SYM_AZTEC, set.polarities[kPolAztec]},
                     {SYM_GRIDMATRIX, set.polarities[kPolGridMatrix]}};
        for (const auto &k : kinds) {
            if ((mask & k.bits) && (wantPositive ? k.setting >= 0 : k.setting <= 0))
                return true;
        }
        return false;
    };
    const bool darkAdmitted = bc412 || enabledWith(true);
    const bool lightAdmitted = bc412 || enabledWith(false);
    ScanLineEdges &e = ctx->toolbox.scanLine;
    const int32_t *P = e.position;
    const bool column = e.lineIsColumn != 0;
    EdgeProbe &probe = ctx->search.walkerProbe;

    auto run = [&](int32_t idx, int32_t s, int32_t dir) -> int32_t {
        const int32_t c = absv(P[idx]);
        const int32_t x = column ? lineCoord : c, y = column ? c : lineCoord;
        e.runDirection = dir;
        ctx->linear.polarity = s;
        std::memset(&probe, 0, sizeof probe);
        probe.stepX = column ? 0 : dir * 1024;
        probe.stepY = column ? dir * 1024 : 0;
        probe.startX = x * 1024;
        probe.startY = y * 1024;
        if (uiiyet00(ctx, 3, x, y) || uiiyet00(ctx, 0, x, y))
            return 0;
        ctx->linear.samplingStep = 1;
        ctx->search.passCandidates++;
        ctx->search.reasons.candidates++;
        return analyseLineBarPair(ctx, &probe, source) == KXD_STOP ? KXD_STOP : 0;
    };

    for (int32_t i = 1; i <= n - 2; i++) {
        // Forward: this edge, the next of the same kind 100 pixels on or more.
        const int32_t s = P[i] > 0 ? 1 : -1;
        if (s > 0 ? darkAdmitted : lightAdmitted) {
            int32_t next = -1;
            for (int32_t j = i + 1; j <= n - 2; j++) {
                if ((P[j] > 0) == (s > 0)) {
                    next = j;
                    break;
                }
            }
            if (next < 0 || absv(P[next]) - absv(P[i]) < 100) {
                if (run(i, s, 1) == KXD_STOP)
                    return KXD_STOP;
            }
        }
        // Backward, the mirror image from the line's end.
        const int32_t k = n - 1 - i;
        const int32_t sb = P[k] < 0 ? 1 : -1;
        if (sb > 0 ? darkAdmitted : lightAdmitted) {
            int32_t prev = -1;
            for (int32_t j = k - 1; j >= 1; j--) {
                if ((P[j] > 0) == (P[k] > 0)) {
                    prev = j;
                    break;
                }
            }
            if (prev < 0 || absv(P[k]) - absv(P[prev]) < 100) {
                if (run(k, sb, -1) == KXD_STOP)
                    return KXD_STOP;
            }
        }
    }
    return 0;
}

} // namespace

int32_t analyseScanLine(DecoderContext *ctx, int32_t lineCoord, int32_t n, int32_t source,
                        int32_t mode) {
    if (n < 3)
        return 0;
    if (n > kScanLineEntries)
        n = kScanLineEntries;
    const ActiveSettings &a = ctx->active;
    const uint32_t mask = a.activeSymbologyMask, maskEx = a.activeSymbologyMaskEx;
    if (n >= kNarrowGroupEdges + 2)
        search_readBesideNarrowRuns(ctx, lineCoord, n);
    if (n >= 8 && ((mask & SYM_ROUTE_START) || (maskEx & SYMX_GROUP))) {
        if (startPatterns(ctx, lineCoord, n, mode) == KXD_STOP)
            return KXD_STOP;
    }
    if (n >= 9 && (mask & kFinderMask)) {
        if (finders(ctx, lineCoord, n, mode) == KXD_STOP)
            return KXD_STOP;
    }
    if ((mode == 1 || mode == 2) && ((mask & kBarPairMask) || (maskEx & kBc412Ex))) {
        if (barPairs(ctx, lineCoord, n, source) == KXD_STOP)
            return KXD_STOP;
    }
    int32_t result = 0;
    if (mode == 0 && n > 8 && (mask & SYM_DOTCODE)) {
        const int32_t setting = ctx->settings.polarities[kPolDotCode];
        const SearchLocators &loc = searchLocators();
        if (setting >= 0) {
            result = loc.lctddtd0(ctx, lineCoord, n, 1);
            if (result == KXD_STOP || setting > 0)
                return result;
        }
        result = loc.lctddtd0(ctx, lineCoord, n, -1);
    } else if (n > 8 && (mask & SYM_DOTCODE)) {
        const int32_t setting = ctx->settings.polarities[kPolDotCode];
        if (setting >= 0)
            dotcode_noteDotRows(ctx, lineCoord, n, 1);
        if (setting <= 0)
            dotcode_noteDotRows(ctx, lineCoord, n, -1);
    }
    return result;
}
