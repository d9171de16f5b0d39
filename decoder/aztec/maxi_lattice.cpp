// MaxiCode lattice refinement: each axis turned until two lines a quarter
// pitch either side of a module row see the same profile, each direction's
// pitch measured from the module centres along three probe lines (a comb
// search over their distances), and the pitches along and across four
// spokes measured again beyond the tenth module.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstdlib>

#include "aztec/maxi.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/work_image.h"

namespace {

constexpr int32_t kStop = 999;
constexpr float kPi = 3.14159265358979f;

inline int32_t roundQ10(int64_t v) {
    return clamp32((v + 512) >> 10);
}

FixPoint offset(FixPoint p, int64_t pitch, UnitVector u, int64_t times = 1) {
    return FixPoint{clamp32(p.x + ((times * pitch * u.x + 512) >> 10)),
                    clamp32(p.y + ((times * pitch * u.y + 512) >> 10))};
}

// Tenths of a sample to Q10 pixels.
inline int32_t tenthsToQ10(int32_t t) {
    return clamp32(int64_t{t} * 1024 / 10);
}

void setProbe(EdgeProbe &p, FixPoint start, int32_t ux, int32_t uy, int32_t length, int32_t span,
              int32_t num, int32_t den) {
    p = EdgeProbe{};
    p.stepX = ux;
    p.stepY = uy;
    p.normalX = uy;
    p.normalY = -ux;
    p.startX = start.x;
    p.startY = start.y;
    p.length = length;
    p.halfWidth = 0;
    p.span = span < 1 ? 1 : span;
    p.ratioNum = num;
    p.ratioDen = den;
    p.polaritySign = 1;
}

// Module centres along one probed line from the slot's widths.
void walkLine(DecoderContext *ctx, const ProbeEdgeSlot &slot, int32_t first, int32_t F, int32_t W,
              FixPoint start, UnitVector u, MaxiCentreList *list) {
    list->count = 0;
    list->start = start;
    list->direction = u;
    const int32_t widths = slot.count;
    auto add = [&](int64_t distance) {
        if (list->count >= kMaxiListEntries)
            return;
        const FixPoint p{clamp32(start.x + ((distance * u.x + 512) >> 10)),
                         clamp32(start.y + ((distance * u.y + 512) >> 10))};
        UnitVector dummy{};
        list->point[list->count] = p;
        list->distance[list->count] =
            clamp32(int64_t{fxmtgt01(&dummy, start.x, start.y, p.x, p.y, 6)} * 64);
        ++list->count;
    };
    int32_t f = first;
    while (f < widths && list->count < kMaxiListEntries) {
        const int64_t E = tenthsToQ10(slot.edges[f]);
        const int32_t Q = tenthsToQ10(slot.widths[f]);
        if (Q > W) {
            const int32_t k = F > 0 ? (Q + F / 2) / F : 1;
            if (k >= 2) {
                const int64_t g = (int64_t{Q} - int64_t{F} * k) / (k - 1);
                for (int32_t j = 0; j < k; ++j)
                    add(E + F / 2 + j * (F + g));
            } else {
                add(E + Q / 2);
            }
            f += 2;
        } else if (Q < F / 2) {
            if (f + 3 <= widths) {
                const int32_t X = tenthsToQ10(slot.edges[f + 3] - slot.edges[f]);
                if (X <= W) {
                    add(E + X / 2);
                    f += 4;
                    continue;
                }
            }
            f += 2;
        } else {
            add(E + Q / 2);
            f += 2;
        }
    }
    (void)ctx;
}

// Median of the dark widths (even indices from each line's first walked
// element on: the bull's-eye's rings are thinner than a module) below
// 1.2 W of the three slots.
int32_t moduleWidth(DecoderContext *ctx, int32_t W, const int32_t firsts[3]) {
    int32_t widths[256];
    int32_t count = 0;
    for (int32_t s = 0; s < 3 && count < 256; ++s) {
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[s];
        for (int32_t i = firsts[s]; i < slot.count && count < 256; i += 2) {
            const int32_t q = tenthsToQ10(slot.widths[i]);
            if (q < W + W / 5)
                widths[count++] = q;
        }
    }
    if (count <= 1)
        return W;
    std::sort(widths, widths + count);
    return widths[count / 2];
}

// Runs three probe lines into slots 0..2 and walks them into the lists.
void probeThreeLines(DecoderContext *ctx, const FixPoint starts[3], UnitVector u, int32_t length,
                     int32_t span, int32_t mode, int32_t num, const int32_t firsts[3], int32_t W,
                     bool atLeastEighty, MaxiCentreList lists[3]) {
    for (int32_t l = 0; l < 3; ++l) {
        ProbeEdgeSlot &slot = ctx->toolbox.slots[l];
        slot.edges[0] = 0;
        slot.count = -1;
        EdgeProbe p;
        setProbe(p, starts[l], u.x, u.y, length, span, num, 4);
        if (poeeEg01(ctx, &p, l, mode) < 0)
            slot.count = -1;
    }
    int32_t F = moduleWidth(ctx, W, firsts);
    if (atLeastEighty && F < W * 4 / 5)
        F = W * 4 / 5;
    for (int32_t l = 0; l < 3; ++l)
        walkLine(ctx, ctx->toolbox.slots[l], firsts[l], F, W, starts[l], u, &lists[l]);
}

} // namespace

const int32_t kMaxiSpokeLength[6] = {16, 16, 15, 16, 16, 14};

namespace {

// Sum over the listed distances of each one's distance to the nearest
// multiple of the pitch P.
int64_t combCost(int32_t P, const MaxiCentreList *const lists[3]) {
    int64_t cost = 0;
    for (int32_t l = 0; l < 3; ++l)
        for (int32_t i = 0; i < lists[l]->count; ++i) {
            const int64_t x = lists[l]->distance[i];
            const int64_t q = x / P;
            const int64_t a = std::llabs(x - (q - 1) * P);
            const int64_t m = std::min<int64_t>(std::llabs(x - q * P), 100000);
            const int64_t z = std::llabs(x - (q + 1) * P);
            cost += std::min(a, std::min(m, z));
        }
    return cost;
}

// The comb search from the pitch w: the candidate of smallest cost and
// that cost.
void combSearch(int32_t w, const MaxiCentreList *const lists[3], int32_t *best, int64_t *bestCost) {
    const int32_t b = w < 8192 ? 15 : 10;
    const int32_t c = w / b, e = c / b;
    *bestCost = -1;
    *best = w;
    for (int32_t P = w + c;; P -= e) {
        const int64_t cost = combCost(P, lists);
        if (*bestCost < 0 || cost < *bestCost) {
            *bestCost = cost;
            *best = P;
        }
        if (P - e <= w - c || P - e <= 0)
            break;
    }
}

} // namespace

int32_t refinePitchByComb(int32_t *W, const MaxiCentreList *l1, const MaxiCentreList *l2,
                          const MaxiCentreList *l3) {
    if (*W < 1024)
        return -1;
    const MaxiCentreList *const lists[3] = {l1, l2, l3};
    int64_t cost = 0;
    combSearch(*W, lists, W, &cost);
    return 0;
}

int32_t refinePitchFromTwoSeeds(int32_t *W, int32_t ringPitch, const MaxiCentreList *l1,
                                const MaxiCentreList *l2, const MaxiCentreList *l3) {
    if (*W < 1024)
        return -1;
    const MaxiCentreList *const l[3] = {l1, l2, l3};
    int32_t pitch = *W;
    int64_t cost = 0;
    combSearch(*W, l, &pitch, &cost);
    // Under a steep tilt the spectrum's pitch (one per axis, from the whole
    // square) can lie a tenth or more from the pitch along one direction,
    // beyond the comb's reach, while the bull's-eye's rings along the
    // direction foreshorten as its modules do. A second search starts from
    // their estimate; its pitch wins when it leaves a residual per pitch at
    // least a twentieth smaller (a ring edge missed under a shadow puts the
    // rings' estimate far off; its search then fits no better).
    if (ringPitch >= 1024 && ringPitch != *W) {
        int32_t ringBest = ringPitch;
        int64_t ringCost = 0;
        combSearch(ringPitch, l, &ringBest, &ringCost);
        if (20 * ringCost * pitch < 19 * cost * ringBest)
            pitch = ringBest;
    }
    *W = pitch;
    return 0;
}

namespace {

// The two probe lines of an axis trial: directions a and a + 3, their
// sample counts and the start points a quarter pitch either side.
struct AxisTrialLines {
    const int32_t *dirs;
    const int32_t *N;
    const FixPoint *P1, *P2;
};

// Pearson's correlation of the two lines' grey profiles with the axis
// turned by delta (radians); -1 when a sample leaves the image.
int32_t axisTrialScore(const ImageView &img, const UnitVector u[6], const int32_t W[6],
                       const AxisTrialLines &lines, float delta, float *score) {
    int64_t n = 0, sx = 0, sy = 0, sxx = 0, syy = 0, sxy = 0;
    for (int32_t i = 0; i < 2; ++i) {
        if (lines.N[i] <= 0)
            continue;
        const int32_t k = lines.dirs[i];
        const float angle =
            std::atan2(static_cast<float>(u[k].y), static_cast<float>(u[k].x)) + delta;
        const int32_t c = static_cast<int32_t>(1024.0f * std::cos(angle));
        const int32_t s = static_cast<int32_t>(1024.0f * std::sin(angle));
        const int64_t ox = (int64_t{5} * W[k] * c + 512) >> 10;
        const int64_t oy = (int64_t{5} * W[k] * s + 512) >> 10;
        int64_t x1 = lines.P1[i].x + ox, y1 = lines.P1[i].y + oy;
        int64_t x2 = lines.P2[i].x + ox, y2 = lines.P2[i].y + oy;
        for (int32_t m = 0; m < lines.N[i]; ++m, x1 += c, y1 += s, x2 += c, y2 += s) {
            if ((x1 >> 10) < 1 || (x1 >> 10) >= img.width - 1 || (y1 >> 10) < 1 ||
                (y1 >> 10) >= img.height - 1 || (x2 >> 10) < 1 || (x2 >> 10) >= img.width - 1 ||
                (y2 >> 10) < 1 || (y2 >> 10) >= img.height - 1)
                return -1;
            const int64_t v1 = fxmtbl01(img.pixels, img.lineDelta, static_cast<int32_t>(x1),
                                        static_cast<int32_t>(y1));
            const int64_t v2 = fxmtbl01(img.pixels, img.lineDelta, static_cast<int32_t>(x2),
                                        static_cast<int32_t>(y2));
            ++n;
            sx += v1;
            sy += v2;
            sxx += v1 * v1;
            syy += v2 * v2;
            sxy += v1 * v2;
        }
    }
    const float num = static_cast<float>(n * sxy - sx * sy);
    const float den = static_cast<float>(n * sxx - sx * sx) * static_cast<float>(n * syy - sy * sy);
    *score = den > 0.0f ? num / std::sqrt(den) : 0.0f;
    if (!std::isfinite(*score))
        *score = 0.0f;
    return 0;
}

} // namespace

int32_t refineAxisAngle(DecoderContext *ctx, UnitVector u[6], int32_t *bestOut, const int32_t W[6],
                        int32_t cx, int32_t cy, int32_t a, bool wide) {
    const int32_t o = a + 3;
    const int32_t dirs[2] = {a, o};
    const ImageView img = tbxCurrentImage(ctx);
    int32_t N[2];
    FixPoint P1[2], P2[2];
    int32_t stepTenths = 0;
    for (int32_t i = 0; i < 2; ++i) {
        const int32_t k = dirs[i];
        N[i] = roundQ10(int64_t{kMaxiSpokeLength[k]} * W[k]) - roundQ10(int64_t{5} * W[k]);
        const int32_t prev = (k + 5) % 6, next = (k + 1) % 6;
        P1[i] = FixPoint{clamp32(cx - roundQ10(int64_t{W[prev]} * u[prev].x / 4)),
                         clamp32(cy - roundQ10(int64_t{W[prev]} * u[prev].y / 4))};
        P2[i] = FixPoint{clamp32(cx - roundQ10(int64_t{W[next]} * u[next].x / 4)),
                         clamp32(cy - roundQ10(int64_t{W[next]} * u[next].y / 4))};
        const int32_t t = W[k] <= 4096 ? 10 : 5; // tenths of a degree
        stepTenths = std::max(stepTenths, t);
    }
    const AxisTrialLines lines{dirs, N, P1, P2};
    float score[9];
    for (int32_t j = 0; j < 9; ++j) {
        const float delta = static_cast<float>((j - 4) * stepTenths) / 10.0f * kPi / 180.0f;
        if (axisTrialScore(img, u, W, lines, delta, &score[j]) != 0)
            return -1;
        if (uiiytp00(ctx))
            return kStop;
    }
    // The best trial is the correlation peak reached from the unturned
    // axis, climbing towards the better neighbour: once the lines are turned
    // by a few degrees they lie in one module row for about half their
    // length whatever the turn, and the outer trials of that plateau can
    // beat a peak blurred by small modules (where each line also sees the
    // neighbouring row through the blur).
    int32_t bestIndex = 4;
    const int32_t climb = score[5] > score[3] ? 1 : -1;
    while (bestIndex + climb >= 0 && bestIndex + climb <= 8 &&
           score[bestIndex + climb] > score[bestIndex])
        bestIndex += climb;
    // A climb that ends on the last trial found no peak within the trials:
    // the axis stays as the spectrum gave it.
    if (bestIndex == 0 || bestIndex == 8)
        bestIndex = 4;
    if (!(score[bestIndex] > 0.0f))
        bestIndex = 0;
    float low = 1.0f;
    for (int32_t t = 0; t < 9; ++t)
        low = std::min(low, score[t]);
    float best = score[bestIndex];
    const int32_t spread = static_cast<int32_t>((best - low) * 100.0f + 0.5f);
    int32_t turnHalfDegrees = bestIndex - 4;
    // A steeply tilted symbol's axis can come from the spectrum three or
    // four degrees off, beyond the trials. A wider round, half a degree
    // apart up to four degrees either way, turns the axis to its clear
    // peak: a trial whose score stands above both neighbours and above the
    // first round's best by more than 0.03 (the plateau of lines turned
    // across the rows rises only slowly towards the round's ends, which
    // never count).
    if (wide) {
        float round[17];
        bool whole = true;
        for (int32_t t = 0; t < 17 && whole; ++t) {
            const float delta = static_cast<float>(t - 8) * 0.5f * kPi / 180.0f;
            whole = axisTrialScore(img, u, W, lines, delta, &round[t]) == 0;
            if (uiiytp00(ctx))
                return kStop;
        }
        for (int32_t t = 1; t < 16 && whole; ++t)
            if (round[t] > best + 0.03f && round[t] >= round[t - 1] && round[t] >= round[t + 1]) {
                best = round[t];
                turnHalfDegrees = t - 8;
            }
    }
    const float turn = static_cast<float>(turnHalfDegrees) * 0.5f * kPi / 180.0f;
    for (int32_t k : dirs) {
        const float angle =
            std::atan2(static_cast<float>(u[k].y), static_cast<float>(u[k].x)) + turn;
        u[k] = UnitVector{static_cast<int32_t>(1024.0f * std::cos(angle)),
                          static_cast<int32_t>(1024.0f * std::sin(angle))};
    }
    *bestOut = static_cast<int32_t>(best * 1024.0f);
    return spread;
}

int32_t measureDirectionPitch(DecoderContext *ctx, int32_t W[6], int32_t cx, int32_t cy, int32_t c,
                              const UnitVector u[6], int32_t ringPitch) {
    const int32_t d = (c + 1) % 6, e = (c + 5) % 6;
    const FixPoint centre{cx, cy};
    const FixPoint starts[3] = {centre, offset(centre, -int64_t{W[d]}, u[d]),
                                offset(centre, -int64_t{W[e]}, u[e])};
    const int32_t length = roundQ10(int64_t{kMaxiSpokeLength[c]} * W[c]);
    const int32_t span =
        ctx->aztec.moduleEstimate[2] / 3 > 0 ? ctx->aztec.moduleEstimate[2] / 3 : 1;
    const int32_t firsts[3] = {6, 4, 4};
    MaxiCentreList *lists = &ctx->maxi.lists[3 * c];
    probeThreeLines(ctx, starts, u[c], length, span, 2, 1, firsts, W[c], false, lists);
    if (lists[0].count == 0 || lists[1].count == 0 || lists[2].count == 0)
        return -1;
    if (W[c] < 1024)
        return -2;
    refinePitchFromTwoSeeds(&W[c], ringPitch, &lists[0], &lists[1], &lists[2]);
    return 0;
}

int32_t measureLinePitch(DecoderContext *ctx, const FixPoint starts[3], int32_t ux, int32_t uy,
                         int32_t W, int32_t lengthFactor) {
    MaxiCentreList lists[3];
    const int32_t firsts[3] = {0, 0, 0};
    const int32_t length = roundQ10(int64_t{lengthFactor + 1} * W);
    probeThreeLines(ctx, starts, UnitVector{ux, uy}, length, 1, 1, ctx->toolbox.refEdgeStrength,
                    firsts, W, true, lists);
    if (lists[0].count == 0 || lists[1].count == 0 || lists[2].count == 0)
        return W;
    int32_t pitch = W;
    return refinePitchByComb(&pitch, &lists[0], &lists[1], &lists[2]) < 0 ? W : pitch;
}

void maxiProbeCentres(DecoderContext *ctx, FixPoint start, UnitVector u, int32_t length, int32_t W,
                      MaxiCentreList *list) {
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    slot.edges[0] = 0;
    slot.count = -1;
    const int32_t span =
        ctx->aztec.moduleEstimate[2] / 3 > 0 ? ctx->aztec.moduleEstimate[2] / 3 : 1;
    EdgeProbe p;
    setProbe(p, start, u.x, u.y, length, span, 1, 4);
    if (poeeEg01(ctx, &p, 0, 2) < 0)
        slot.count = -1;
    // The module width from this line alone.
    constexpr int32_t kNone = 1 << 30;
    const int32_t firsts[3] = {0, kNone, kNone};
    walkLine(ctx, slot, 0, moduleWidth(ctx, W, firsts), W, start, u, list);
}

void measureOuterPitches(DecoderContext *ctx, const MaxiSpokes *spokes, MaxiOuterPitch outer[6],
                         const UnitVector u[6], const int32_t W[6]) {
    for (int32_t k = 0; k < 6; ++k)
        outer[k] = MaxiOuterPitch{0, 0};
    for (int32_t k : {0, 1, 3, 4}) {
        const int32_t x = (k == 0 || k == 4) ? 5 : 2;
        const FixPoint P10 = spokes->point[k][10], P11 = spokes->point[k][11],
                       P12 = spokes->point[k][12];
        const FixPoint S{clamp32(P10.x + (((int64_t{W[x]} * u[x].x + 128) * 4) >> 10)),
                         clamp32(P10.y + (((int64_t{W[x]} * u[x].y + 128) * 4) >> 10))};
        const FixPoint along[3] = {S, offset(S, W[5], u[5]), offset(S, W[2], u[2])};
        outer[k].along = measureLinePitch(ctx, along, u[k].x, u[k].y, W[k], 6);
        const FixPoint across[3] = {P11, P10, P12};
        outer[k].across = measureLinePitch(ctx, across, u[x].x, u[x].y, W[x], 8);
    }
}
