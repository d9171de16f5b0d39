// Small services that the linear paths share.
#include "linear/line_util.h"

#include <cmath>
#include <cstring>
#include <initializer_list>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/toolbox_types.h"
#include "frame/work_image.h"
#include "databar/databar_api.h"
#include "databar/postal.h"
#include "linear/engine.h"
#include "linear/line_path.h"
#include "linear/profile.h"
#include "linear/search_api.h"

int32_t uil1cc00(const int32_t *x, const int32_t *y, int32_t n) {
    if (n <= 0)
        return 0;
    int64_t sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < n; ++i) {
        sx += x[i];
        sy += y[i];
        sxx += int64_t{x[i]} * x[i];
        syy += int64_t{y[i]} * y[i];
        sxy += int64_t{x[i]} * y[i];
    }
    int64_t f = n * sxy - sx * sy;
    const float vx = static_cast<float>(n * sxx - sx * sx);
    const float vy = static_cast<float>(n * syy - sy * sy);
    float g = std::sqrt(vx * vy);
    for (int i = 0; i < 20 && f > 0xFFFFF; ++i) {
        f /= 2;
        g /= 2.0f;
    }
    if (!(g > 0.0f))
        return 0;
    return static_cast<int32_t>(static_cast<float>(f * 1024) / g);
}

void uil1sc00(SymbolQuad *quad) {
    if (quad == nullptr)
        return;
    FixPoint t = quad->corner[0];
    quad->corner[0] = quad->corner[2];
    quad->corner[2] = t;
    t = quad->corner[1];
    quad->corner[1] = quad->corner[3];
    quad->corner[3] = t;
}

int32_t uil1gt04(const DecoderContext *ctx) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    if (s.levelMax - s.levelMin > 100)
        return 18;
    if (s.levelMax > 120)
        return 13;
    if (s.levelMax < 41)
        return 5;
    return 9;
}

int32_t uil1vp00(DecoderContext *ctx) {
    const ProbeEdgeSlot &s1 = ctx->toolbox.slots[1];
    const int32_t elements = s1.count;
    if (elements <= 0)
        return 0;
    // The three brightest element centres at even positions, in one pass.
    int32_t top[3] = {0, 0, 0};
    for (int32_t i = 0; i < elements && i < kProfileElements; i += 2) {
        const int32_t g = ctx->linear.profile.elementCentreGrey[i];
        if (g > top[0]) {
            top[2] = top[1];
            top[1] = top[0];
            top[0] = g;
        } else if (g > top[1]) {
            top[2] = top[1];
            top[1] = g;
        } else if (g > top[2]) {
            top[2] = g;
        }
    }
    const int32_t d = top[2];
    const ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
    return d >= 101 && s0.levelMax + s0.levelMin < 2 * d ? 1 : 0;
}

void uil1cv01(RunCounter *record, int32_t v) {
    if (record->value == -1 || record->value != v) {
        record->count = 1;
        record->value = v;
    } else {
        ++record->count;
    }
}

void uil1cv03(ValueVote *record, int32_t v) {
    if (record->n < 0)
        return;
    if (record->n == 0) {
        record->repeats = 1;
        record->n = 1;
        record->values[0] = v;
        return;
    }
    for (int32_t i = 0; i < record->n && i < 8; ++i) {
        if (record->values[i] == v) {
            ++record->repeats;
            return;
        }
    }
    if (record->n < 8)
        record->values[record->n++] = v;
}

// --- Bar line end points ---------------------------------------------------

namespace {

// Bilinear grey at a FixPoint, 0 outside the image (less one pixel).
int32_t greyAt(const ImageView &img, int32_t x, int32_t y) {
    const int32_t px = x >> 10, py = y >> 10;
    if (img.pixels == nullptr || px < 0 || py < 0 || px > img.width - 2 || py > img.height - 2)
        return -1;
    return fxmtbl01(img.pixels, img.lineDelta, x, y);
}

int32_t isqrt32(int64_t v) {
    return v <= 0 ? 0 : static_cast<int32_t>(isqrt64(static_cast<uint64_t>(v)));
}

// Follows the edge of a bar along the bar from (x0, y0) by steps (sx, sy)
// (pixels), re-finding the edge on a short probe along the scan line at
// every step. Writes the last point on the edge; returns the distance
// walked, at most `budget`.
int32_t walkAlongBar(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t threshold, int32_t sx,
                     int32_t sy, int32_t budget, int32_t end[2]) {
    end[0] = x0;
    end[1] = y0;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || budget <= 0)
        return 0;
    const ScanLineEdges &line = ctx->toolbox.scanLine;
    const bool column = line.lineIsColumn != 0;
    const int32_t run = line.runDirection < 0 ? -1 : 1;
    const bool coarse = ctx->linear.samplingStep == 2;
    const bool invert = ctx->linear.polarity == -1;
    int32_t k = (sx < 0 ? -sx : sx) + (sy < 0 ? -sy : sy);
    if (coarse && (k & 1))
        ++k;
    k = k < 2 ? 2 : (k > 8 ? 8 : k);
    const int32_t steps = budget / k;
    int32_t D = 3 * k / 4, d;
    if (D == 1) {
        D = 2;
        d = 1;
    } else {
        d = (D + 1) / 2;
    }
    int32_t *recorded = ctx->linear.profile.samples;
    int32_t twoT = 2 * threshold;
    int32_t cx = x0, cy = y0;
    int32_t stepX = sx, stepY = sy;
    const int32_t pairStep = coarse ? 2 : 1;
    const intptr_t probeStride = column ? run * static_cast<intptr_t>(img.lineDelta) : run;
    // Where the edge is lost (the bar ends or the probe leaves the image),
    // the walk goes back to the last point on the edge and tries again with
    // half the step, down to one pixel, so that the end lies within a pixel
    // of the bar's end.
    bool shortened = false;
    auto shorten = [&]() {
        if ((stepX < 0 ? -stepX : stepX) + (stepY < 0 ? -stepY : stepY) <= 1)
            return false;
        stepX /= 2;
        stepY /= 2;
        if (stepX == 0 && stepY == 0)
            return false;
        shortened = true;
        cx = end[0] + stepX;
        cy = end[1] + stepY;
        return true;
    };
    for (int32_t i = 0; i < steps && i < kProfileSamples; ++i) {
        // The probe: 2k + 1 pixels along the scan line, k before the point.
        const int32_t along = column ? cy : cx;
        const int32_t first = along - run * k, last = along + run * k;
        const int32_t limit = column ? img.height : img.width;
        const int32_t across = column ? cx : cy;
        const int32_t acrossLimit = column ? img.width : img.height;
        if (first < 0 || first >= limit || last < 0 || last >= limit || across < 0 ||
            across >= acrossLimit) {
            if (shorten())
                continue;
            break;
        }
        // Sums of neighbouring pixels along the probe, each pixel read once.
        int32_t sums[17];
        const uint8_t *q = column
                               ? img.pixels + static_cast<intptr_t>(first) * img.lineDelta + across
                               : img.pixels + static_cast<intptr_t>(across) * img.lineDelta + first;
        int32_t previous = q[0];
        for (int32_t j = 0; j < 2 * k; ++j) {
            q += probeStride;
            const int32_t next = q[0];
            sums[j] = previous + next;
            previous = next;
        }
        if (invert) {
            for (int32_t j = 0; j < 2 * k; ++j)
                sums[j] = 510 - sums[j];
        }
        recorded[i] = sums[0];
        int32_t c = 2 * k;
        for (int32_t j = 0; j + pairStep < 2 * k; j += pairStep) {
            if (sums[j] >= twoT && sums[j + pairStep] < twoT) {
                c = j;
                break;
            }
        }
        if (c != k) {
            const int32_t mean = i < 2 ? recorded[0] : (recorded[i - 1] + recorded[i]) / 2;
            const int32_t t2 = mean * 85 / 100;
            for (int32_t j = 0; j < 2 * k; j += pairStep) {
                if (sums[j] < t2) {
                    if (j - k <= d && k - j <= d) {
                        c = j;
                        twoT = t2;
                    }
                    break;
                }
            }
        }
        // Once the step is shortened the edge must be met where expected, so
        // that the end does not drift onto a neighbouring bar.
        if ((c > k ? c - k : k - c) >= (shortened ? 2 : D)) {
            if (shorten())
                continue;
            break;
        }
        if (column)
            cy = first + run * c;
        else
            cx = first + run * c;
        end[0] = cx;
        end[1] = cy;
        if (i == 4 && !shortened) {
            auto mean4 = [](int32_t v) { return v >= 0 ? (v + 2) / 4 : -((-v + 2) / 4); };
            const int32_t mx = mean4(cx - x0), my = mean4(cy - y0);
            if (mx != 0 || my != 0) {
                stepX = mx;
                stepY = my;
            }
        }
        cx += stepX;
        cy += stepY;
    }
    const int64_t ex = end[0] - x0, ey = end[1] - y0;
    const int32_t dist = isqrt32(ex * ex + ey * ey);
    return dist < budget ? dist : budget;
}

} // namespace

int32_t uil1gt01(DecoderContext *ctx, int32_t a[2], int32_t b[2], const FixPoint segment[2],
                 int32_t form) {
    if (ctx == nullptr || a == nullptr || b == nullptr || segment == nullptr)
        return 0;
    const LinearState &lin = ctx->linear;
    const int64_t vx = int64_t{segment[1].x} - segment[0].x;
    const int64_t vy = int64_t{segment[1].y} - segment[0].y;
    int32_t sx, sy;
    if (form == 0) {
        sx = roundQ10(vx);
        sy = roundQ10(vy);
    } else if (form == 1) {
        sx = roundQ10(vx * 3 / 4);
        sy = roundQ10(vy * 3 / 4);
    } else {
        // The direction from 1/64-pixel differences: squared 1/1024-pixel
        // differences wrap in 32 bits from a few pixels on.
        UnitVector u{0, 0};
        fxmtgt01(&u, segment[0].x, segment[0].y, segment[1].x, segment[1].y, 4);
        sx = roundQ10(int64_t{u.x} * 2);
        sy = roundQ10(int64_t{u.y} * 2);
    }
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t g0 = greyAt(img, segment[0].x, segment[0].y);
    const int32_t g1 = greyAt(img, segment[1].x, segment[1].y);
    if (g0 < 0 || g1 < 0 || (sx == 0 && sy == 0))
        return 0;
    int32_t threshold = (g0 + g1) / 2;
    if (lin.polarity == -1)
        threshold = 255 - threshold;
    linear_barThreshold(ctx) = threshold;
    const int32_t x0 = fixRound(segment[0].x), y0 = fixRound(segment[0].y);
    const int32_t used = walkAlongBar(ctx, x0, y0, threshold, sx, sy, 1024, b);
    walkAlongBar(ctx, x0, y0, threshold, -sx, -sy, 1024 - used, a);
    const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
    const int64_t l2 = dx * dx + dy * dy;
    if (l2 > 1048576)
        return -1;
    int64_t o;
    if (lin.locatorId == 18)
        o = int64_t{lin.moduleEstimate} * lin.samplingStep / 5;
    else if (lin.compositeExpected != 0)
        o = 3;
    else
        o = 2 * int64_t{lin.moduleEstimate} * lin.samplingStep / 5;
    const int64_t least = o * o > 36 ? o * o : 36;
    return l2 < least ? 0 : static_cast<int32_t>(l2);
}

int32_t uil1cm00(DecoderContext *ctx, int32_t start[2], int32_t end[2], int32_t *span,
                 const int32_t lines[3], int32_t form, const SpecialLine *records,
                 int32_t recordCount) {
    (void)ctx;
    if (records == nullptr || lines == nullptr || (form != 2 && form != 3))
        return -1;
    auto valid = [&](int32_t i) { return i >= 0 && i < recordCount; };
    int32_t ia = lines[0], ib = lines[1];
    if (!valid(ia) || !valid(ib))
        return -1;
    auto mid = [](const int32_t p[2], const int32_t q[2], int32_t out[2]) {
        out[0] = static_cast<int32_t>((int64_t{p[0]} + q[0]) / 2);
        out[1] = static_cast<int32_t>((int64_t{p[1]} + q[1]) / 2);
    };
    if (form == 3) {
        const int32_t ic = lines[2];
        if (!valid(ic))
            return -1;
        // cos^2 of the angle between (c - a) and (b - c), in 15-bit products.
        auto cos2 = [](const int32_t *pa, const int32_t *pc, const int32_t *pb) {
            const int64_t ux = pc[0] - int64_t{pa[0]}, uy = pc[1] - int64_t{pa[1]};
            const int64_t wx = pb[0] - int64_t{pc[0]}, wy = pb[1] - int64_t{pc[1]};
            int64_t dot = ux * wx + uy * wy;
            int64_t nu = ux * ux + uy * uy, nw = wx * wx + wy * wy;
            int64_t num = dot * dot, den = nu * nw;
            while (num > 0x7fff || den > 0x7fff) {
                num >>= 1;
                den >>= 1;
            }
            return den <= 0 ? 0.0 : static_cast<double>(num) / static_cast<double>(den);
        };
        const SpecialLine &A = records[ia], &B = records[ib], &C = records[ic];
        const double cs = cos2(A.start, C.start, B.start);
        const double ce = cos2(A.end, C.end, B.end);
        if (cs <= 0.8 && ce <= 0.8)
            return -1;
        if (cs > 0.98 || ce > 0.98) {
            const bool starts = cs >= ce;
            const int32_t *p = starts ? A.start : A.end, *q = starts ? B.start : B.end;
            start[0] = p[0];
            start[1] = p[1];
            end[0] = q[0];
            end[1] = q[1];
            *span = B.position - A.position;
            return 0;
        }
        if (cs > 0.92 && ce > 0.92) {
            mid(A.start, A.end, start);
            mid(B.start, B.end, end);
            *span = B.position - A.position;
            return 0;
        }
        const int64_t ha = A.height, hb = B.height;
        if (!(81 * ha < 100 * hb && 81 * hb < 100 * ha))
            ib = ic;
    }
    const SpecialLine &A = records[ia], &B = records[ib];
    const int64_t ha = A.height, hb = B.height;
    if (!(81 * ha < 100 * hb && 81 * hb < 100 * ha))
        return -1;
    *span = B.position - A.position;
    mid(A.start, A.end, start);
    mid(B.start, B.end, end);
    if (start[0] == end[0] && start[1] == end[1])
        return -1;
    return 0;
}

// --- Special line finding ---------------------------------------------------

namespace {

constexpr uint32_t kDataBarMask = 0xF80000u;
constexpr uint32_t kPostalEx = 0x10ff000u; // the postal codes of SymbologyMaskEx
constexpr int32_t kPostalLocatorId = 29;
constexpr uint32_t kKoreaPostEx = 1u << 20;
constexpr uint32_t kPharmacodeEx = 1u << 6;
constexpr uint32_t kWidthCodesEx = 0x58u;    // MSI, Telepen, Pharmacode
constexpr uint32_t kTwoOfFiveEx = 0x800100u; // Straight and IATA 2 of 5

int32_t slotElements(const ProbeEdgeSlot &s) {
    return s.count < 0 ? 0 : (s.count >= kSlotMaxEdges ? kSlotMaxEdges - 1 : s.count);
}

// Leading edges of line j that agree with line 0 (first edges aligned).
int32_t agreeingEdges(const ProbeEdgeSlot &a, const ProbeEdgeSlot &b, int32_t tolerance) {
    const int32_t n = slotElements(a) < slotElements(b) ? slotElements(a) : slotElements(b);
    int32_t k = 0;
    while (k <= n) {
        const int32_t da = a.edges[k] - a.edges[0], db = b.edges[k] - b.edges[0];
        if ((da > db ? da - db : db - da) > tolerance)
            break;
        ++k;
    }
    return k;
}

} // namespace

int32_t uil1gt03(DecoderContext *ctx, const int32_t S[2], const int32_t E[2], int32_t widthLow,
                 int32_t widthHigh, SpecialLine records[kSpecialLines], int32_t form) {
    if (ctx == nullptr || records == nullptr)
        return -1;
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t step = lin.samplingStep == 2 ? 2 : 1;
    UnitVector u{0, 0};
    const int32_t length = fxmtgt00(&u, S[0], S[1], E[0], E[1]);
    if (length <= 0)
        return -1;
    int32_t off[2];
    cd1cmu00(off, u.x, u.y, lin.moduleEstimate);
    if (form == kSpecialLinesClose) {
        off[0] /= 2;
        off[1] /= 2;
    }
    // Three parallel profiles from 6 samples before S to E.
    const int32_t back = 6 * step;
    const int32_t bx = roundQ10(int64_t{back} * u.x), by = roundQ10(int64_t{back} * u.y);
    int32_t starts[3][2];
    bool reached[3] = {false, false, false};
    // The samples of lines 0 and 1 as a first look took them (line 2's stay
    // in the profile), so that the lines are extracted whole after it
    // without being sampled again; the samples of each line, 0 where its
    // sampling gave none (and nothing was extracted).
    int32_t kept[2][kProfileSamples];
    int32_t sampled[3] = {0, 0, 0};
    // With an edge limit only the first edges are extracted (the same edges
    // as a whole extraction finds there).
    auto sampleLine = [&](int32_t j, int32_t edgeLimit) {
        const int32_t sign = j == 0 ? 0 : (j == 1 ? 1 : -1);
        starts[j][0] = S[0] - bx + sign * off[0];
        starts[j][1] = S[1] - by + sign * off[1];
        lin.edgeLimit = edgeLimit;
        lin.edgeLimitReached = 0;
        // The sampler writes the profile's length only when it samples.
        const int32_t countBefore = lin.profile.count;
        lin.profile.count = -1;
        const int32_t r = sml1sa00(ctx, starts[j][0], starts[j][1], E[0] + sign * off[0],
                                   E[1] + sign * off[1], 1, 6, j, 1);
        const int32_t written = lin.profile.count;
        if (written == -1)
            lin.profile.count = countBefore;
        sampled[j] = written > 0 ? written : 0;
        reached[j] = lin.edgeLimitReached != 0;
        lin.edgeLimit = 0;
        lin.edgeLimitReached = 0;
        if (r < 0)
            sl[j].count = -1;
        if (edgeLimit > 0 && j < 2 && sampled[j] > 0)
            std::memcpy(kept[j], lin.profile.samples, sizeof(int32_t) * sampled[j]);
    };
    auto sampleLines = [&](int32_t edgeLimit) {
        for (int32_t j = 0; j < 3; ++j)
            sampleLine(j, edgeLimit);
    };
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    // Korea Post: a run of 28 bars of one width. Its first and last bar
    // stand in the bar track so that the postal end points span the run.
    if (lin.locatorId != kPostalLocatorId)
        ctx->postal.koreaBars = 0;
    if ((maskEx & kKoreaPostEx) && lin.locatorId != kPostalLocatorId) {
        const int32_t keepLocator = lin.locatorId;
        UnitVector v = u;
        FixPoint ks[3];
        const int32_t r = kravte00(ctx, S[0] - 3 * off[0], S[1] - 3 * off[1], S[0] + 3 * off[0],
                                   S[1] + 3 * off[1], &v, ks);
        if (r == 0) {
            PostalBarTrack &t = ctx->postal.track;
            const int32_t *c = ctx->postal.koreaCorners[0];
            const int32_t *c1 = ctx->postal.koreaCorners[1];
            const int32_t *c2 = ctx->postal.koreaCorners[2];
            const int32_t *c3 = ctx->postal.koreaCorners[3];
            const int32_t dx = c1[0] - c[0], dy = c1[1] - c[1];
            const int32_t hx = c3[0] - c[0], hy = c3[1] - c[1];
            const int32_t h2 = hx * hx + hy * hy;
            t.bars[0] = PostalBar{{c[0], c[1]}, {c3[0], c3[1]}, h2, 0};
            t.bars[1] =
                PostalBar{{c1[0], c1[1]},
                          {c2[0], c2[1]},
                          h2,
                          static_cast<int32_t>(std::sqrt(double(dx) * dx + double(dy) * dy))};
            t.count = 2;
            t.first = 0;
            for (int32_t k = 0; k < 2; ++k) {
                const PostalBar &b = t.bars[k];
                records[k] = SpecialLine{{b.a[0], b.a[1]}, {b.b[0], b.b[1]}, b.length2, b.position};
            }
            return 2;
        }
        lin.locatorId = keepLocator;
    }
    // Height-modulated postal symbols: bars of one width whose full-height
    // bars the postal reader tracks (the records are those bars).
    if ((maskEx & kPostalEx) && lin.locatorId != kPostalLocatorId) {
        const int32_t keepLocator = lin.locatorId;
        if (postal_offerSegment(ctx, S, E) >= 1 && lin.locatorId == kPostalLocatorId) {
            const PostalBarTrack &t = ctx->postal.track;
            int32_t n = t.count < kSpecialLines ? t.count : kSpecialLines;
            for (int32_t k = 0; k < n; ++k) {
                const PostalBar &b = t.bars[k];
                records[k] = SpecialLine{{b.a[0], b.a[1]}, {b.b[0], b.b[1]}, b.length2, b.position};
            }
            return n;
        }
        lin.locatorId = keepLocator;
    }
    const bool databar = (mask & kDataBarMask) && lin.locatorId == 18;
    const int32_t tolerance = 3 * lin.moduleEstimate / 4;
    // Agreeing edges the lines must show (DataBar's reading asks for 8).
    const int32_t least = databar ? 8 : 5;
    // A first look at the lines' first edges refuses most places (texture,
    // single marks) without extracting whole lines; a count of agreeing
    // edges that ran to the end of a line cut short is looked at again on
    // whole lines. The first look extracts as many edges as the count asks
    // for: a count that stops short of the end of the shorter line is the
    // same on whole lines, and one that runs to its end where a line was
    // cut is looked at on whole lines (where the shorter line was cut, it
    // is as large as asked for). With Pharmacode enabled the first look
    // refuses only a centre line of fewer than two elements, which the
    // whole centre line tells as well: there the lines are extracted whole
    // at once, the centre line first (one refused still gets the first
    // look, so that the lines are left as it leaves them).
    bool firstLook = true;
    if (maskEx & kPharmacodeEx) {
        sampleLine(0, 0);
        firstLook = slotElements(sl[0]) < 2;
        if (!firstLook) {
            sampleLine(1, 0);
            sampleLine(2, 0);
        }
    }
    if (firstLook) {
        sampleLines(least);
        const int32_t c0 = slotElements(sl[0]);
        if (c0 < 2 && !reached[0])
            return -1;
        bool decided = true;
        int32_t most = 0;
        for (int32_t jj = 1; jj < 3; ++jj) {
            const int32_t k = agreeingEdges(sl[0], sl[jj], tolerance);
            const int32_t shorter = c0 < slotElements(sl[jj]) ? c0 : slotElements(sl[jj]);
            if (k > shorter && (reached[0] || reached[jj]))
                decided = false;
            most = k > most ? k : most;
        }
        // A Pharmacode of few bars has few edges: its own test decides.
        if (decided && most < least && !(maskEx & kPharmacodeEx))
            return most < 5 ? -1 : -2;
        // The lines again whole, from the samples the first look took, in
        // the order they were taken (extracting line 0 clears line 1).
        for (int32_t jj = 0; jj < 3; ++jj) {
            reached[jj] = false;
            if (sampled[jj] <= 0)
                continue;
            int32_t *samples = jj < 2 ? kept[jj] : lin.profile.samples;
            if (extractElements(ctx, jj, samples, sampled[jj], 0, 1, 0) < 0)
                sl[jj].count = -1;
        }
    }
    const bool pharmacode = (maskEx & kPharmacodeEx) && slotElements(sl[0]) >= 2 &&
                            slotElements(sl[1]) >= 2 && slotElements(sl[2]) >= 2 &&
                            pamcvl00(ctx) == 1;
    if (slotElements(sl[0]) < 2)
        return -1;
    const int32_t n1 = agreeingEdges(sl[0], sl[1], tolerance);
    const int32_t n2 = agreeingEdges(sl[0], sl[2], tolerance);
    const int32_t j = n2 > n1 ? 2 : 1;
    const int32_t n = j == 2 ? n2 : n1;
    if (n < 5 && !pharmacode)
        return -1;
    if (databar) {
        if (n < 8 || slotElements(sl[0]) < 8 || slotElements(sl[j]) < 8)
            return -2;
        // Summed widths of the two lines: bars at even, spaces at odd positions.
        int32_t w[8];
        for (int32_t k = 0; k < 8; ++k)
            w[k] = sl[0].edges[k + 1] - sl[0].edges[k] + sl[j].edges[k + 1] - sl[j].edges[k];
        int32_t bMin = w[0], bMax = w[0], sMin = w[1], sMax = w[1];
        for (int32_t k = 0; k < 8; ++k) {
            int32_t &lo = k % 2 ? sMin : bMin, &hi = k % 2 ? sMax : bMax;
            lo = w[k] < lo ? w[k] : lo;
            hi = w[k] > hi ? w[k] : hi;
        }
        const uint8_t grading = ctx->settings.verifyStandard;
        if (form == 0 && !(maskEx & kWidthCodesEx) && grading != 5 && grading != 6) {
            const bool even = (maskEx & kTwoOfFiveEx) ? 2 * int64_t{bMax} < 3 * int64_t{bMin}
                                                      : bMax < 2 * bMin && sMax < 2 * sMin;
            if (even)
                return -2;
        }
        // Module estimates from the narrow elements of each kind.
        int64_t bs = 0, bc = 0, ss = 0, sc = 0;
        for (int32_t k = 0; k < 8; ++k) {
            if (k % 2 == 0 && 2 * int64_t{w[k]} <= 3 * int64_t{bMin})
                bs += w[k], ++bc;
            if (k % 2 == 1 && 2 * int64_t{w[k]} <= 3 * int64_t{sMin})
                ss += w[k], ++sc;
        }
        if (bc > 0 && sc > 0) {
            lin.barModuleEstimate = static_cast<int32_t>(bs / bc / 2);
            lin.spaceModuleEstimate = static_cast<int32_t>(ss / sc / 2);
            lin.moduleEstimate = (lin.barModuleEstimate + lin.spaceModuleEstimate) / 2;
        }
    }
    int32_t count = 0;
    records[0] =
        SpecialLine{{S[0], S[1]}, {E[0], E[1]}, static_cast<int32_t>(int64_t{length} * length), 0};
    count = 1;
    if (pharmacode && n < 2)
        return count;
    int64_t thresholdSum = 0;
    int32_t thresholds = 0;
    const ProbeEdgeSlot &a = sl[0], &b = sl[j];
    for (int32_t k = 2;
         k < n && k < slotElements(a) && k < slotElements(b) && count < 10 && count < kSpecialLines;
         k += 2) {
        const int32_t width = (a.edges[k + 1] - a.edges[k] + b.edges[k + 1] - b.edges[k]) / 2;
        if (!(width > widthLow && width < widthHigh))
            continue;
        FixPoint seg[2];
        const int32_t *lines[2] = {starts[0], starts[j]};
        const ProbeEdgeSlot *slots[2] = {&a, &b};
        for (int32_t i = 0; i < 2; ++i) {
            const int64_t e = slots[i]->edges[k];
            seg[i].x = static_cast<int32_t>(int64_t{lines[i][0]} * 1024 + e * step * u.x / 10);
            seg[i].y = static_cast<int32_t>(int64_t{lines[i][1]} * 1024 + e * step * u.y / 10);
        }
        int32_t p[2], q[2];
        const int32_t h = uil1gt01(ctx, p, q, seg, 0);
        if (h <= 0)
            continue;
        thresholdSum += linear_barThreshold(ctx);
        ++thresholds;
        const int64_t pos = (int64_t{a.edges[k] - a.edges[0]} + (b.edges[k] - b.edges[0])) * step;
        records[count++] =
            SpecialLine{{p[0], p[1]}, {q[0], q[1]}, h, static_cast<int32_t>((pos + 10) / 20)};
    }
    if (thresholds > 0)
        linear_barThreshold(ctx) = static_cast<int32_t>(thresholdSum / thresholds);
    return count;
}

int32_t uil1gt02(DecoderContext *ctx, int32_t start[2], int32_t end[2], int32_t *span,
                 const int32_t segments[][4], int32_t segmentCount, int32_t widthLow,
                 int32_t widthHigh, int32_t *chosen, SpecialLineSet *kept, int32_t form) {
    if (ctx == nullptr || segments == nullptr)
        return 3;
    SpecialLine records[kSpecialLines];
    for (int32_t s = 0; s < segmentCount && s < 3; ++s) {
        const int32_t S[2] = {segments[s][0], segments[s][1]};
        const int32_t E[2] = {segments[s][2], segments[s][3]};
        const int32_t count = uil1gt03(ctx, S, E, widthLow, widthHigh, records, form);
        if (kept != nullptr && count >= 1)
            ++kept->agreed;
        if (count < 2)
            continue;
        if (ctx->linear.locatorId == 29 && count <= 16) {
            const int32_t L = psacgo00(ctx, start, end);
            if (L > 0) {
                if (span != nullptr)
                    *span = L;
                if (kept != nullptr) {
                    for (int32_t k = 0; k < count; ++k)
                        kept->records[k] = records[k];
                    kept->count = count;
                }
                return s;
            }
            continue;
        }
        for (int32_t jj = 0; jj < count; ++jj) {
            const int64_t hj = records[jj].height;
            int32_t lines[3] = {jj, -1, -1};
            int32_t found = 0;
            for (int32_t k = count - 1; k > jj && found < 2; --k) {
                const int64_t hk = records[k].height;
                if (36 * hj < 100 * hk && 36 * hk < 100 * hj)
                    lines[1 + found++] = k;
            }
            if (found == 0)
                continue;
            int32_t form = 2;
            if (found == 2) {
                // a, b and c between them: the later record is b.
                const int32_t later = lines[1], middle = lines[2];
                lines[1] = later;
                lines[2] = middle;
                form = 3;
            }
            if (uil1cm00(ctx, start, end, span, lines, form, records, count) == 0) {
                if (chosen != nullptr)
                    *chosen = jj;
                if (kept != nullptr) {
                    for (int32_t k = 0; k < count; ++k)
                        kept->records[k] = records[k];
                    kept->count = count;
                }
                return s;
            }
        }
    }
    return 3;
}

namespace {

// Dark runs of n samples, split at the middle of `low` and `high` with a
// dead band of an eighth of the contrast (noise does not split a run).
int32_t darkRuns(const int32_t *s, int32_t n, int32_t low, int32_t high) {
    const int32_t mid = (low + high) / 2, band = (high - low) / 8;
    int32_t runs = 0;
    bool dark = false;
    for (int32_t i = 0; i < n; ++i) {
        if (!dark && s[i] < mid - band) {
            dark = true;
            ++runs;
        } else if (dark && s[i] > mid + band) {
            dark = false;
        }
    }
    return runs;
}

// Dark runs on the line from `from` outwards along `dir` for `length`
// pixels.
int32_t darkRunsOutwards(DecoderContext *ctx, const int32_t from[2], const UnitVector &dir,
                         int64_t length, int32_t low, int32_t high) {
    int32_t a[2] = {from[0], from[1]};
    int32_t b[2] = {static_cast<int32_t>((int64_t{from[0]} * 1024 + length * dir.x + 512) >> 10),
                    static_cast<int32_t>((int64_t{from[1]} * 1024 + length * dir.y + 512) >> 10)};
    const ImageView img = tbxCurrentImage(ctx);
    sml1es00(a, b, img.width, img.height);
    const int32_t n = sml1sa02(ctx, a[0], a[1], b[0], b[1], 1);
    return darkRuns(ctx->linear.profile.samples, n, low, high);
}

// Point k elevenths of the way from P to Q, whole pixels.
void elevenths(const int32_t P[2], const int32_t Q[2], int64_t k, int32_t out[2]) {
    for (int c = 0; c < 2; ++c) {
        const int64_t step = (int64_t{Q[c]} - P[c]) * 1024 / 11;
        out[c] = static_cast<int32_t>((int64_t{P[c]} * 1024 + step * k + 512) >> 10);
    }
}

} // namespace

bool linear_partOfLongerSymbol(DecoderContext *ctx, const int32_t A0[2], const int32_t A1[2],
                               const int32_t B0[2], const int32_t B1[2], int64_t module) {
    const DecodeResult &res = ctx->result;
    const bool twoOfFive = (res.symbology & SYM_I2OF5) != 0 ||
                           (res.symbologyEx & (SYMX_STRAIGHT2OF5 | SYMX_IATA2OF5)) != 0;
    if (!twoOfFive || module <= 0)
        return false;
    const int64_t reach = (12 * module + 5) / 10;
    for (int64_t k : {3, 5, 7}) {
        int32_t a[2], b[2];
        elevenths(A0, A1, k, a);
        elevenths(B0, B1, k, b);
        UnitVector across{0, 0};
        if (fxmtgt00(&across, a[0], a[1], b[0], b[1]) == 0)
            continue;
        int32_t ca[2] = {a[0], a[1]}, cb[2] = {b[0], b[1]};
        const ImageView img = tbxCurrentImage(ctx);
        sml1es00(ca, cb, img.width, img.height);
        const int32_t n = sml1sa02(ctx, ca[0], ca[1], cb[0], cb[1], 1);
        if (n < 8)
            continue;
        int32_t low = 255, high = 0;
        sml1gt01(&low, &high, ctx->linear.profile.samples, n);
        if (high - low < 40)
            continue;
        const UnitVector back{-across.x, -across.y};
        if (darkRunsOutwards(ctx, a, back, reach, low, high) >= 3 ||
            darkRunsOutwards(ctx, b, across, reach, low, high) >= 3)
            return true;
    }
    return false;
}

bool linear_shorterThanExtent(const DecoderContext *ctx, int64_t extent, int64_t module) {
    const DecodeResult &res = ctx->result;
    if ((res.symbology & SYM_I2OF5) == 0 || module <= 0 || res.dataLength <= 0)
        return false;
    const int64_t pairs = (int64_t{res.dataLength} + 1) / 2; // a check digit may be left out
    const int64_t widest = 4 + 18 * pairs + 5;               // start, pairs, stop
    return extent * 10 > (widest + 9) * module;
}
