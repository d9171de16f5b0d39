// Micro QR locating from one fitted finder: border probes give the symbol's
// two axes, the timing patterns along them its module count, the far
// borders its fourth corner; the module grid is then sampled between the
// centres of the four corner modules and decoded.
#include "qr/qr_micro_locate.h"

#include <string.h>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/measure.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "qr/qr_grid.h"
#include "qr/qr_sample_internal.h"
#include "qr/qr_tables.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kNoMicroQr = -10;
constexpr uint32_t kQuickModeBit = 0x10000000u;
constexpr int32_t kMicroMaxSide = 17;

UnitVector signedDirection(const FixLine *line, int32_t sign) {
    return sign < 0 ? UnitVector{-line->dirX, -line->dirY} : UnitVector{line->dirX, line->dirY};
}

// p moved by `tenths` tenths of a pixel along the Q10 direction u.
FixPoint moveTenths(FixPoint p, UnitVector u, int64_t tenths) {
    return FixPoint{clamp32(p.x + int64_t{u.x} * tenths / 10),
                    clamp32(p.y + int64_t{u.y} * tenths / 10)};
}

// p moved by `fix` 1/1024 pixel along the Q10 direction u.
FixPoint moveFix(FixPoint p, UnitVector u, int64_t fix) {
    return FixPoint{clamp32(p.x + int64_t{u.x} * fix / 1024),
                    clamp32(p.y + int64_t{u.y} * fix / 1024)};
}

void aimProbe(EdgeProbe *probe, FixPoint start, UnitVector dir, UnitVector across, int32_t length) {
    probe->stepX = dir.x;
    probe->stepY = dir.y;
    probe->normalX = across.x;
    probe->normalY = across.y;
    probe->startX = start.x;
    probe->startY = start.y;
    probe->length = length;
}

// A border probe centred on `at`: its directed edge line. 0 when both edge
// points were found.
int32_t borderLine(DecoderContext *ctx, EdgeProbe *probe, FixLine *out, FixPoint at) {
    BorderRecord border{};
    const BorderStart start{at.x, at.y, 0, 0};
    const int32_t r = poeeBr00(ctx, &border, probe, &start);
    if (r != 0)
        return -1;
    if (border.line.dirX == 0 && border.line.dirY == 0)
        return -1;
    *out = border.line;
    return 0;
}

// The probe beyond the end of a timing run: does the symbol go on there?
void probeBeyondRun(DecoderContext *ctx, EdgeProbe *probe, FixPoint from, UnitVector along,
                    UnitVector across, int32_t length, int32_t count, int32_t *flags) {
    aimProbe(probe, from, along, across, length);
    FixPoint edge{};
    const int32_t r = poeeEg00(ctx, probe, &edge, 0);
    if (r >= count - 2)
        *flags |= MICROQR_TIMING_GOES_ON;
    // No edge at all (-1 to -3) is the quiet zone; anything else failed.
    else if (r < -3)
        *flags |= MICROQR_TIMING_NO_PROBE;
}

// Mean of `count` widths of the slot taken every second element from
// `from`, wrapping round the first n elements.
int32_t meanEvery2(const ProbeEdgeSlot *slot, int32_t n, int32_t from, int32_t count) {
    if (count <= 0 || n <= 0)
        return 0;
    int64_t sum = 0;
    for (int32_t i = 0; i < count; ++i)
        sum += slot->widths[(from + 2 * i) % n];
    return clamp32(sum / count);
}

void rebuildWidths(ProbeEdgeSlot *slot, int32_t n) {
    for (int32_t k = 0; k < n; ++k)
        slot->widths[k] = wrapSub(slot->edges[k + 1], slot->edges[k]);
    slot->count = n;
}

// 1 when the matrix's format bits lie within the correctable distance of a
// format word that names a symbol of the matrix's size.
int32_t formatFitsSize(const ModuleMatrix &mm) {
    const int32_t n = mm.rows;
    int distance = 0;
    const int index =
        qrMatchFormat(qrFormatWordsMicro, qrReadMicroFormat(mm.modules, n), &distance);
    if (index < 0 || index >= 32 || distance > 3)
        return 0;
    const int symbol =
        static_cast<int>((static_cast<uint32_t>(qrFormatWordsMicro[index]) ^ 0x4445u) >> 12) & 7;
    return qrMicroSymbols[symbol].side == n ? 1 : 0;
}

// Reports a located Micro QR that did not decode, once per decode.
void reportFailure(DecoderContext *ctx, const SymbolQuad *quad) {
    DecodeResult &res = ctx->result;
    if (ctx->settings.callbacks.status == nullptr || res.status != StatusFoundQRCode ||
        (ctx->active.activeSearchOptions & kQuickModeBit) != 0 ||
        ctx->qr.microFailureReportCount != 0 || ctx->qr.microFormatSeen == 0)
        return;
    ++ctx->qr.microFailureReportCount;
    for (int k = 0; k < 4; ++k) {
        int32_t p[2] = {fixRound(quad->corner[k].x), fixRound(quad->corner[k].y)};
        uiiyct00(ctx, p);
        res.corners[k][0] = p[0];
        res.corners[k][1] = p[1];
    }
    res.status = StatusFailureDecodeMicroQR;
    ctx->settings.callbacks.status(cdnrgt00(ctx));
}

// The module grid sampled once more at the sample points of the last pass
// with interpolated grey values, each module then set against its four
// neighbours (the quiet zone's light level beyond the symbol). Modules of
// little more than a pixel lose much of their contrast to their neighbours
// in the image: a light module between dark ones comes out grey, and a
// single threshold takes it for dark. Setting each value off against the
// mean of its neighbours gives that contrast back.
void sampleAgainstNeighbours(DecoderContext *ctx) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    int32_t grey[kMicroMaxSide * kMicroMaxSide];
    int32_t lo = 255, hi = 0;
    for (int32_t k = 0; k < n * n; ++k) {
        const FixPoint p = mm.samplePoints[k];
        grey[k] = dsmlgcv0(ctx, p.x, p.y, 0);
        lo = grey[k] < lo ? grey[k] : lo;
        hi = grey[k] > hi ? grey[k] : hi;
    }
    // The light level: the mean of the values above the middle of the range.
    int64_t lightSum = 0;
    int32_t lightCount = 0;
    for (int32_t k = 0; k < n * n; ++k)
        if (2 * grey[k] > lo + hi) {
            lightSum += grey[k];
            ++lightCount;
        }
    const int32_t light = lightCount > 0 ? static_cast<int32_t>(lightSum / lightCount) : hi;
    for (int32_t r = 0; r < n; ++r)
        for (int32_t c = 0; c < n; ++c) {
            const int32_t up = r > 0 ? grey[(r - 1) * n + c] : light;
            const int32_t down = r + 1 < n ? grey[(r + 1) * n + c] : light;
            const int32_t left = c > 0 ? grey[r * n + c - 1] : light;
            const int32_t right = c + 1 < n ? grey[r * n + c + 1] : light;
            const int32_t v = grey[r * n + c];
            // v + (v - mean of the four)
            int32_t w = v + (4 * v - up - down - left - right) / 4;
            w = w < 1 ? 1 : (w > 255 ? 255 : w);
            mm.modules[r * n + c] = static_cast<uint8_t>(w);
        }
    int32_t threshold = 0;
    uildbn00(mm.modules, &threshold, n * n);
}

} // namespace

int32_t adjustTimingRuns(ProbeEdgeSlot *slot, int32_t *count, int32_t mode) {
    if (slot == nullptr || count == nullptr)
        return -1;
    const int32_t n = *count;
    if (n < 4 || (n & 1) != 0 || n + 3 > kSlotMaxEdges)
        return -1;
    int32_t *e = slot->edges;
    if (mode == MICROQR_TIMING_SPLIT) {
        int32_t k = 0;
        for (int32_t i = 1; i < n; ++i)
            if (slot->widths[i] > slot->widths[k])
                k = i;
        const int32_t own = meanEvery2(slot, n, k + 2, n / 2 - 1);
        const int32_t other = meanEvery2(slot, n, k + 1, n / 2);
        // The widest element becomes three; its two ends stay where they
        // are and the new edges divide it in the ratio of the means.
        const int64_t w = slot->widths[k];
        const int64_t parts = int64_t{2} * own + other;
        if (parts <= 0 || w <= 0)
            return -1;
        memmove(&e[k + 3], &e[k + 1], sizeof(int32_t) * static_cast<size_t>(n - k));
        e[k + 1] = clamp32(e[k] + w * own / parts);
        e[k + 2] = clamp32(e[k] + w * (own + other) / parts);
    } else if ((mode & MICROQR_TIMING_FRONT) != 0) {
        // A pair in front, sized like the pairs after the first.
        const int32_t even = meanEvery2(slot, n, 2, n / 2 - 1);
        const int32_t odd = meanEvery2(slot, n, 3, n / 2 - 1);
        memmove(&e[2], &e[0], sizeof(int32_t) * static_cast<size_t>(n + 1));
        e[1] = wrapSub(e[2], odd);
        e[0] = wrapSub(e[1], even);
    } else {
        // The last element gets its colour's mean, then one pair of means
        // (the pairs before the last) follows.
        const int32_t even = meanEvery2(slot, n, 0, n / 2 - 1);
        const int32_t odd = meanEvery2(slot, n, 1, n / 2 - 1);
        e[n] = wrapAdd(e[n - 1], odd);
        e[n + 1] = wrapAdd(e[n], even);
        e[n + 2] = wrapAdd(e[n + 1], odd);
    }
    rebuildWidths(slot, n + 2);
    *count = n + 2;
    return 0;
}

int32_t measureMicroQrTiming(DecoderContext *ctx, EdgeProbe *probe, const FixLine *line,
                             FixPoint start, UnitVector dir, UnitVector across,
                             int32_t *moduleWidth, int32_t *totalLength, int32_t *flags,
                             int32_t finderWidth, int32_t slotIndex) {
    if (slotIndex < 0 || slotIndex >= kProbeSlotCount || finderWidth < 7)
        return -1;
    ProbeEdgeSlot &s = ctx->toolbox.slots[slotIndex];
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return -1;

    // 1. The run, clipped along the line one pixel inside the image. It
    // covers 2.1 finder widths from the middle of the finder's side; an
    // M4's far end lies 1.93 finder widths out, its last edge within a pixel or two
    // of the run's end when a module is two pixels or less. The probe's
    // derivative span and band are taken off only where the image ends the
    // run, so that they do not cut that last edge off.
    const int32_t wanted = 21 * finderWidth / 10;
    const int32_t reach = (probe->span < 1 ? 1 : probe->span) + probe->halfWidth;
    FixLine l = *line;
    int32_t length =
        l.orientation == 1
            ? uiiygs00(&l, start.x, dir.x, wanted + reach, 1, img.width - 2, 1, img.height - 2)
            : uiiygs00(&l, start.y, dir.y, wanted + reach, 1, img.height - 2, 1, img.width - 2);
    if (length > wanted + reach)
        length = wanted + reach;
    length -= reach;
    if (length < 4)
        return -1;
    aimProbe(probe, start, dir, across, length);
    // The run starts inside the finder's dark ring: its first edge lightens.
    probe->polaritySign = -probe->polaritySign;
    int32_t n = poeeEg01(ctx, probe, slotIndex, 1);
    probe->polaritySign = -probe->polaritySign;
    if (n < 2)
        return -1;

    // 2. Elements of the finder itself lie within half its width.
    const int32_t half = 5 * finderWidth;
    if (s.edges[1] <= half) {
        int32_t k = 3;
        while (k <= n && s.edges[k] <= half)
            k += 2;
        if (k > n)
            return -1;
        const int32_t drop = k - 1;
        memmove(&s.edges[0], &s.edges[drop], sizeof(int32_t) * static_cast<size_t>(n - drop + 1));
        n -= drop;
        rebuildWidths(&s, n);
    }

    // 3. Whole pairs only.
    if (n <= 3)
        return -1;
    n &= ~1;
    rebuildWidths(&s, n);
    int64_t total = 0;
    for (int32_t k = 0; k < n; ++k)
        total += s.widths[k];

    // 4. Module width from the pair periods, the largest left out.
    const int32_t pairs = n / 2;
    int32_t period[kSlotMaxEdges / 2];
    int64_t sum = 0;
    int32_t largest = 0;
    for (int32_t p = 0; p < pairs; ++p) {
        period[p] = wrapAdd(s.widths[2 * p], s.widths[2 * p + 1]);
        sum += period[p];
        if (period[p] > period[largest])
            largest = p;
    }
    const int64_t m = (sum - period[largest]) / (pairs - 1) / 2;
    if (m <= 0)
        return -1;

    // 5. Pairs of the wrong size: at most one.
    int32_t wrong = -1;
    for (int32_t p = 0; p < pairs; ++p) {
        const int64_t pr = period[p];
        const bool bad = (pr > 2 * m && pr >= 3 * m) || (pr <= 2 * m && 150 * pr <= 200 * m);
        if (!bad)
            continue;
        if (wrong >= 0)
            return -1;
        wrong = p;
    }
    *moduleWidth = clamp32(m);
    *totalLength = clamp32(total);

    // 6. A late start: the first pair is missing.
    if (s.edges[0] > 4 * m) {
        *flags |= MICROQR_TIMING_FRONT;
        return n;
    }
    if (wrong < 0)
        return n;
    // 7. A wrong pair inside the run.
    if (wrong < pairs - 1) {
        *flags |= MICROQR_TIMING_SPLIT;
        return n;
    }
    // The last pair: does the symbol go on at its first element?
    const FixPoint at = moveTenths(start, dir, int64_t{s.edges[n - 2]} + m / 2);
    aimProbe(probe, at, across, dir, (n + 1) * finderWidth / 7 + finderWidth);
    FixPoint edge{};
    const int32_t r = poeeEg00(ctx, probe, &edge, 0);
    if (r >= n - 3) {
        const int64_t w = s.widths[n - 1];
        const int64_t hi = w > m ? w : m, lo = w > m ? m : w;
        *flags |= 100 * hi < 150 * lo ? MICROQR_TIMING_SPLIT : MICROQR_TIMING_LAST;
        return n;
    }
    total -= int64_t{s.widths[n - 2]} + s.widths[n - 1];
    n -= 2;
    s.count = n;
    *totalLength = clamp32(total);
    return n;
}

int32_t locateMicroQrOutline(DecoderContext *ctx, EdgeProbe *probe, const MicroQrSide *first,
                             const MicroQrSide *second) {
    if (ctx == nullptr || probe == nullptr || first == nullptr || second == nullptr)
        return kNoMicroQr;
    const int32_t w1 = first->width, w2 = second->width;
    if (w1 < 7 || w2 < 7 || w1 > 4096 || w2 > 4096)
        return kNoMicroQr;
    const UnitVector d2 = signedDirection(first->lines[1], first->sign);
    const UnitVector d3 = signedDirection(second->lines[0], second->sign);
    const UnitVector d4 = signedDirection(second->lines[1], second->sign);
    const int32_t callerHalfWidth = probe->halfWidth;
    const int32_t callerSpan = probe->span;

    // 1-2. The outer borders beside the two sides give the symbol's axes; an
    // orientation whose border shows no edge is not this one.
    FixLine border{};
    aimProbe(probe, FixPoint{}, d3, d2, w2 / 4 + 1);
    probe->halfWidth = (w1 * 13) >> 5;
    if (borderLine(ctx, probe, &border, moveFix(second->point, d3, -int64_t{w2} * 512)) != 0)
        return kNoMicroQr;
    const UnitVector u1{border.dirX, border.dirY};
    aimProbe(probe, FixPoint{}, u1, d4, w1 / 4 + 1);
    probe->halfWidth = (w2 * 13) >> 5;
    if (borderLine(ctx, probe, &border, moveFix(first->point, u1, -int64_t{w1} * 512)) != 0)
        return kNoMicroQr;
    const UnitVector u2{border.dirX, border.dirY};

    // 3. The timing runs, with the caller's narrow band (at most a quarter
    // of a module wide on each side).
    int32_t band = callerHalfWidth;
    const int32_t narrowest = (w1 < w2 ? w1 : w2) / 28;
    if (band > narrowest)
        band = narrowest;
    probe->halfWidth = band < 0 ? 0 : band;
    probe->span = callerSpan;
    int32_t m1 = 0, m2 = 0, t1 = 0, t2 = 0, f1 = 0, f2 = 0;
    int32_t c1 = measureMicroQrTiming(ctx, probe, first->lines[0], first->point, u1, u2, &m1, &t1,
                                      &f1, w1, 1);
    int32_t c2 = measureMicroQrTiming(ctx, probe, second->lines[0], second->point, u2, u1, &m2, &t2,
                                      &f2, w2, 2);
    ProbeEdgeSlot &s1 = ctx->toolbox.slots[1];
    ProbeEdgeSlot &s2 = ctx->toolbox.slots[2];

    // 4. Does the symbol go on beyond either run? Then the shorter clean run
    // sets the count of both.
    if (c1 >= 4 && c1 <= 10 && c2 > 3) {
        if (c2 > 10)
            return kNoMicroQr;
        probeBeyondRun(ctx, probe, moveTenths(first->point, u1, int64_t{s1.edges[c1]} + m1), u2, u1,
                       (c1 + 2) * (w2 / 7) + w2, c1, &f1);
        probeBeyondRun(ctx, probe, moveTenths(second->point, u2, int64_t{s2.edges[c2]} + m2), u1,
                       u2, (c2 + 2) * (w1 / 7) + w1, c2, &f2);
        if (c1 < c2 && f1 == 0) {
            c2 = c1;
            f2 = f1;
        } else if (c1 > c2 && f2 == 0) {
            c1 = c2;
            f1 = f2;
        }
    }
    // 5.
    if (c1 > 10 || c2 > 10)
        return kNoMicroQr;
    // 6. Repair a run that lost or merged one pair.
    const int32_t c1Before = c1;
    if ((c2 == c1 + 2 && c2 >= 4 && f1 != 0) ||
        (c2 == c1 && f1 != 0 && f1 != MICROQR_TIMING_NO_PROBE))
        adjustTimingRuns(&s1, &c1, f1);
    if ((c1Before > 3 && c1Before == c2 + 2 && f2 != 0) ||
        (c1Before == c2 && f2 != 0 && f2 != MICROQR_TIMING_NO_PROBE))
        adjustTimingRuns(&s2, &c2, f2);
    // 7. M1 to M4 only.
    if (c1 != c2 || (c1 != 4 && c1 != 6 && c1 != 8 && c1 != 10))
        return kNoMicroQr;

    // 8. A Micro QR of n modules.
    const int32_t n = c1 + 7;
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = n;
    mm.columns = n;

    // 9. The quad of the four corner-module centres.
    SymbolQuad quad{};
    FixPoint *q = quad.corner;
    if (fxmtpi00(&q[0], *first->lines[0], *second->lines[0]) != 0)
        return kNoMicroQr;
    const FixPoint e1 = moveTenths(first->point, u1, s1.edges[c1]);
    const FixPoint e2 = moveTenths(second->point, u2, s2.edges[c2]);
    q[1] = moveTenths(e1, u1, -int64_t{s1.widths[c1 - 1]} / 2);
    q[3] = moveTenths(e2, u2, -int64_t{s2.widths[c2 - 1]} / 2);
    // The far corner from the two far borders, half a module inwards along
    // each; without them the parallelogram of the three others.
    probe->ratioNum = 8;
    probe->ratioDen = 2;
    probe->span = 1;
    probe->polaritySign = ctx->linear.polarity < 0 ? -1 : 1;
    FixLine farFirst{}, farSecond{};
    aimProbe(probe, FixPoint{}, UnitVector{-u1.x, -u1.y}, d4, w1 / 4 + 1);
    probe->halfWidth = (s2.edges[c2] / 10 + w2 / 2) / 4;
    const bool haveFirst = borderLine(ctx, probe, &farFirst, e1) == 0;
    aimProbe(probe, FixPoint{}, UnitVector{-u2.x, -u2.y}, d2, w2 / 4 + 1);
    probe->halfWidth = (s1.edges[c1] / 10 + w1 / 2) / 4;
    const bool haveSecond = haveFirst && borderLine(ctx, probe, &farSecond, e2) == 0;
    FixPoint far{};
    if (haveSecond && fxmtpi00(&far, farFirst, farSecond) == 0) {
        far = moveTenths(far, UnitVector{farFirst.dirX, farFirst.dirY}, -int64_t{m2} / 2);
        q[2] = moveTenths(far, UnitVector{farSecond.dirX, farSecond.dirY}, -int64_t{m1} / 2);
    } else if (uildmp00(&q[2], q[0].x, q[0].y, q[1].x, q[1].y, q[3].x, q[3].y) != 0) {
        return kNoMicroQr;
    }

    // 10. Sample evenly, then on the measured timing.
    ctx->qr.microFormatSeen = 0;
    int32_t r = qsmldm00(ctx, &quad, 0);
    if (r != -1)
        return r;
    r = qsmldm00(ctx, &quad, 1);
    if (r != -1)
        return r;
    // A far border that blur and noise moved (or a mark beside the symbol)
    // puts the far corner off the parallelogram of the three others by more
    // than half a module: the grid is sampled once more on that
    // parallelogram, which a symbol this small keeps in any view.
    FixPoint even{};
    if (haveSecond && uildmp00(&even, q[0].x, q[0].y, q[1].x, q[1].y, q[3].x, q[3].y) == 0) {
        // Both in 1/1024 pixel, held to sizes whose squares fit 64 bits.
        constexpr int64_t kFar = int64_t{1} << 28;
        const int64_t dx = int64_t{even.x} - q[2].x, dy = int64_t{even.y} - q[2].y;
        const int64_t widest = m1 > m2 ? m1 : m2;
        const int64_t module = (widest < kFar / 1024 ? widest : kFar / 1024) * 1024 / 10;
        const bool off = dx > kFar || dx < -kFar || dy > kFar || dy < -kFar ||
                         4 * (dx * dx + dy * dy) > module * module;
        if (off) {
            q[2] = even;
            r = qsmldm00(ctx, &quad, 0);
            if (r != -1)
                return r;
            r = qsmldm00(ctx, &quad, 1);
            if (r != -1)
                return r;
        }
    }
    // 11. Located but not read.
    reportFailure(ctx, &quad);
    return kNoMicroQr;
}

int32_t qcretm00(DecoderContext *ctx, EdgeProbe *probe, QrFinderRecord *finder) {
    if (ctx == nullptr || probe == nullptr || finder == nullptr)
        return kNoMicroQr;
    const QrFinderRecord &f = *finder;
    // The table below takes each axis's lines to point from the other axis's
    // near ring line to its far one, and the second axis a quarter turn
    // clockwise from the first. Fits label near and far sides and direct
    // their lines as their probes ran: bring the record to that form here
    // (exchanging the first axis's near and far sides when the turn is the
    // other way) so that a symbol reads the same whatever the fit's labels.
    FixLine lines[6];
    FixPoint side[4];
    for (int k = 0; k < 6; ++k)
        lines[k] = f.lines[k];
    for (int k = 0; k < 4; ++k)
        side[k] = f.side[k];
    UnitVector a{}, b{};
    if (fxmtgt01(&a, side[3].x, side[3].y, side[1].x, side[1].y, 6) <= 0 ||
        fxmtgt01(&b, side[0].x, side[0].y, side[2].x, side[2].y, 6) <= 0)
        return kNoMicroQr;
    if (int64_t{a.x} * b.y - int64_t{a.y} * b.x < 0) {
        const FixLine l = lines[0];
        lines[0] = lines[2];
        lines[2] = l;
        const FixPoint p = side[0];
        side[0] = side[2];
        side[2] = p;
        b = UnitVector{-b.x, -b.y};
    }
    for (int k = 0; k < 6; ++k) {
        const UnitVector &ref = k < 3 ? a : b;
        if (int64_t{lines[k].dirX} * ref.x + int64_t{lines[k].dirY} * ref.y < 0) {
            lines[k].dirX = -lines[k].dirX;
            lines[k].dirY = -lines[k].dirY;
        }
    }
    const FixLine *r1 = &lines[0], *r3 = &lines[2], *r4 = &lines[3], *r6 = &lines[5];
    const int32_t wa = f.width[0], wb = f.width[1];
    // The finder's outer corner is where line 1 and line 3 meet; the four
    // rows are the four ways the finder can stand in the symbol's corner.
    const MicroQrSide sides[4][2] = {
        {{side[0], {r1, r3}, wa, 1}, {side[3], {r4, r6}, wb, 1}},
        {{side[3], {r4, r6}, wb, -1}, {side[2], {r3, r1}, wa, 1}},
        {{side[2], {r3, r1}, wa, -1}, {side[1], {r6, r4}, wb, -1}},
        {{side[1], {r6, r4}, wb, 1}, {side[0], {r1, r3}, wa, -1}},
    };
    // Every orientation starts from the caller's probe; the caller gets it
    // back as it was.
    const EdgeProbe saved = *probe;
    int32_t r = kNoMicroQr;
    for (int32_t k = 0; k < 4 && r == kNoMicroQr; ++k) {
        *probe = saved;
        if (uiiytp00(ctx) != 0) {
            r = kStop;
            break;
        }
        r = locateMicroQrOutline(ctx, probe, &sides[k][0], &sides[k][1]);
    }
    *probe = saved;
    return r;
}

int32_t placeMicroQrTimingGrid(DecoderContext *ctx, UnitVector *unit, EdgeProbe *probe,
                               int32_t *grid, FixPoint from, FixPoint to, int32_t n,
                               int32_t sideSign, int32_t measure) {
    if (n < 2 || n > kMicroMaxSide)
        return 0;
    const int32_t L = fxmtgt01(unit, from.x, from.y, to.x, to.y, 6);
    const int64_t f = 64 * int64_t{L} / (n - 1);
    for (int32_t i = 0; i < n; ++i)
        grid[i] = clamp32(i * f);
    if (measure == 0 || probe == nullptr || L <= 0)
        return L;

    const UnitVector u = *unit;
    const UnitVector normal{u.y, -u.x};
    const int32_t sign = ctx->linear.polarity < 0 ? -1 : 1;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    // Runs the probe from `start` (one pixel before the line's first module
    // centre); the edges as positions from that centre come back in
    // tenths, corrected for the probe rounding its start to a pixel.
    auto run = [&](FixPoint start, int32_t length, int64_t *shift) {
        aimProbe(probe, start, u, normal, length);
        probe->halfWidth = 0;
        probe->span = 1;
        probe->ratioDen = 4;
        probe->polaritySign = -sign; // both runs start on a dark module
        const int32_t r = poeeEg01(ctx, probe, 0, 2);
        probe->polaritySign = sign;
        *shift = (int64_t{probe->startX} - start.x) * u.x / 1024 +
                 (int64_t{probe->startY} - start.y) * u.y / 1024;
        return r >= 0 && slot.count >= 0 ? slot.count : -1;
    };
    auto mid = [&](int32_t a, int32_t b, int64_t shift) {
        return clamp32((int64_t{slot.edges[a]} + slot.edges[b]) * 512 / 10 - 1024 + shift);
    };

    // The timing run: one element per module from module 7 on.
    const FixPoint start = moveFix(from, u, -1024);
    int64_t shift = 0;
    const int32_t widths = run(start, L / 16 + 2, &shift);
    if (widths == n - 8) {
        for (int32_t i = 7; i <= n - 2; ++i)
            grid[i] = mid(i - 7, i - 6, shift);
    } else if (widths >= 0) {
        uildaj00(&slot, grid, n, 7, 1, 1);
    }
    // Three modules into the finder: its 1:1:3:1:1 edges.
    const FixPoint inFinder = moveFix(start, normal, sideSign * 3 * f);
    if (run(inFinder, clamp32((7 * f + f / 2) / 1024 + 2), &shift) == 4) {
        grid[1] = mid(0, 1, shift);
        grid[3] = mid(1, 2, shift);
        grid[5] = mid(2, 3, shift);
        grid[6] = mid(3, 4, shift);
    }
    return L;
}

int32_t decodeSampledMicroQrGrid(DecoderContext *ctx) {
    const bool mirrored = (ctx->settings.mirrorOptions & 2u) != 0;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    if (mirrored)
        uilsmb00(ctx, 1);
    ctx->qr.microFormatSeen |= formatFitsSize(mm);
    int32_t r = qdcdgm00(ctx);
    if (r < 0 && mirrored) {
        if (uiiytp00(ctx) != 0)
            return kStop;
        memcpy(mm.modules, mm.second,
               static_cast<size_t>(mm.rows) * static_cast<size_t>(mm.columns));
        ctx->qr.microFormatSeen |= formatFitsSize(mm);
        r = qdcdgm00(ctx);
        if (r == 0)
            ctx->result.resultFlags |= 1;
    }
    return r;
}

int32_t qsmldm00(DecoderContext *ctx, const SymbolQuad *quad, int32_t measure) {
    if (ctx == nullptr || quad == nullptr)
        return -1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t n = mm.rows;
    if (n != mm.columns || n < 11 || n > kMicroMaxSide)
        return -1;
    const FixPoint *c = quad->corner;
    EdgeProbe *probe = &ctx->toolbox.probe;
    int32_t cols[kMicroMaxSide], rows[kMicroMaxSide];
    UnitVector u01{}, u03{}, u12{}, u32{};
    const int32_t l01 = placeMicroQrTimingGrid(ctx, &u01, probe, cols, c[0], c[1], n, -1, measure);
    const int32_t l03 = placeMicroQrTimingGrid(ctx, &u03, probe, rows, c[0], c[3], n, 1, measure);
    const int32_t l12 = fxmtgt01(&u12, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    const int32_t l32 = fxmtgt01(&u32, c[3].x, c[3].y, c[2].x, c[2].y, 6);
    if (l01 <= 0 || l03 <= 0)
        return -1;

    // Rows between the left and the right side, modules along each row
    // scaled by its length over the top side's.
    const ImageView img = tbxCurrentImage(ctx);
    const int64_t ratio = 1024 * int64_t{l12} / l03;
    for (int32_t r = 0; r < n; ++r) {
        const FixPoint left = moveFix(c[0], u03, rows[r]);
        const FixPoint right = moveFix(c[1], u12, int64_t{rows[r]} * ratio / 1024);
        UnitVector v{};
        const int32_t lr = fxmtgt01(&v, left.x, left.y, right.x, right.y, 6);
        const int64_t scale = 1024 * int64_t{lr} / l01;
        for (int32_t col = 0; col < n; ++col) {
            const FixPoint p = moveFix(left, v, int64_t{cols[col]} * scale / 1024);
            mm.modules[r * n + col] = qrSampleModule(ctx, p.x, p.y, img.width, img.height);
            mm.samplePoints[r * n + col] = p;
        }
        if (uiiytp00(ctx) != 0)
            return kStop;
    }
    int32_t threshold = 0;
    uildbn00(mm.modules, &threshold, n * n);
    int32_t res = decodeSampledMicroQrGrid(ctx);
    if (res == kStop || (res != 0 && uiiytp00(ctx) != 0))
        return kStop;

    if (res != 0) {
        // Row by row from the edges crossed along each row.
        res = uildbp00(ctx, c[0].x, c[0].y, c[1].x, c[1].y, cols, rows, u03, u12, 64 * l01, 1024,
                       clamp32(ratio), static_cast<int32_t>(SYM_MICROQR));
        if (res == kStop)
            return kStop;
        if (res == 0) {
            res = decodeSampledMicroQrGrid(ctx);
            if (res == kStop)
                return kStop;
        }
    }
    if (res != 0) {
        // Column by column: the matrix comes out transposed.
        const int64_t ratioCols = 1024 * int64_t{l32} / l01;
        res = uildbp00(ctx, c[0].x, c[0].y, c[3].x, c[3].y, rows, cols, u01, u32, 64 * l03, 1024,
                       clamp32(ratioCols), static_cast<int32_t>(SYM_MICROQR));
        if (res == kStop)
            return kStop;
        if (res == 0 && uilsmb00(ctx, 1) == 0) {
            memcpy(mm.modules, mm.second, static_cast<size_t>(n) * static_cast<size_t>(n));
            res = decodeSampledMicroQrGrid(ctx);
            if (res == kStop)
                return kStop;
        } else {
            res = -1;
        }
    }
    if (res != 0) {
        // Interpolated grey values, each module against its neighbours.
        if (uiiytp00(ctx) != 0)
            return kStop;
        sampleAgainstNeighbours(ctx);
        res = decodeSampledMicroQrGrid(ctx);
        if (res == kStop)
            return kStop;
        if (res != 0)
            return -1;
    }
    ctx->toolbox.geometry.rows = n;
    ctx->toolbox.geometry.columns = n;
    uiiyae00(ctx, quad, SYM_MICROQR, 1);
    return 0;
}
