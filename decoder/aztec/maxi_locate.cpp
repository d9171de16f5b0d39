// The MaxiCode locator: checks that a bull's-eye has the rings of a
// MaxiCode finder, resamples a square around it at a scale taken from the
// rings, blanks the rings and reads the three row families of the hexagonal
// lattice from the peaks of its 2-D spectrum, orders the six directions by
// the orientation modules, refines the lattice, builds and samples the
// module grid, decodes it (with two retries) and delivers the result.
#include <algorithm>
#include <cmath>
#include <initializer_list>
#include <cstring>

#include "aztec/locator_api.h"
#include "aztec/maxi.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/freq_transform.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/settings.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kSide = kMaxiWorkSide;
constexpr int32_t kMid = kSide / 2;
constexpr double kPiD = 3.14159265358979323846;

constexpr uint8_t kOrientation[18] = {1, 1, 1, 0, 0, 0, 1, 0, 1, 1, 1, 0, 0, 1, 1, 1, 0, 1};
constexpr uint8_t kHalfChord[13] = {18, 18, 18, 18, 18, 17, 17, 17, 16, 16, 15, 14, 13};
constexpr uint8_t kAnnulusIn[37] = {36, 35, 35, 35, 35, 35, 35, 35, 35, 34, 34, 34, 33,
                                    33, 33, 32, 32, 31, 31, 30, 29, 29, 28, 27, 26, 25,
                                    24, 23, 22, 21, 19, 18, 16, 14, 11, 8,  0};
constexpr uint8_t kAnnulusOut[37] = {45, 44, 44, 44, 44, 44, 44, 44, 44, 44, 43, 43, 43,
                                     43, 42, 42, 42, 41, 41, 40, 40, 39, 39, 38, 38, 37,
                                     36, 36, 35, 34, 33, 32, 31, 30, 29, 28, 27};
// Rays at 0, 30, ..., 150 degrees (Q10).
constexpr int32_t kRayCos[6] = {1024, 887, 512, 0, -511, -886};
constexpr int32_t kRaySin[6] = {0, 512, 887, 1024, 887, 512};
// AIM modifier by mode.
constexpr int32_t kAimByMode[6] = {1, 1, 1, 1, 0, 0};

int32_t stop(DecoderContext *ctx) {
    return uiiytp00(ctx) != 0;
}

inline int32_t roundQ10(int64_t v) {
    return clamp32((v + 512) >> 10);
}

inline int32_t tenthsToQ10(int32_t t) {
    return clamp32(int64_t{t} * 1024 / 10);
}

// Runs a mode-2 edge probe from `start` along (ux, uy) into a slot; the
// element count, or a negative probe failure.
int32_t probe(DecoderContext *ctx, FixPoint start, int32_t ux, int32_t uy, int32_t length,
              int32_t halfWidth, int32_t span, int32_t den, int32_t slot) {
    EdgeProbe p{};
    p.stepX = ux;
    p.stepY = uy;
    p.normalX = uy;
    p.normalY = -ux;
    p.startX = start.x;
    p.startY = start.y;
    p.length = length;
    p.halfWidth = halfWidth;
    p.span = span;
    p.ratioNum = 1;
    p.ratioDen = den;
    p.polaritySign = 1;
    ctx->toolbox.slots[slot].edges[0] = 0;
    const int32_t n = poeeEg01(ctx, &p, slot, 2);
    return n;
}

// Grey value at a FixPoint for the orientation samples: 0 outside the
// image's inner border, else bilinear, inverted for reverse polarity, 1 for 0.
int32_t greyAt(DecoderContext *ctx, FixPoint p) {
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t x = p.x >> 10, y = p.y >> 10;
    if (x < 1 || x > img.width - 2 || y < 1 || y > img.height - 2)
        return 0;
    int32_t v = fxmtbl01(img.pixels, img.lineDelta, p.x, p.y);
    if (ctx->linear.polarity == -1)
        v = 255 - v;
    return v == 0 ? 1 : v;
}

bool isPeak(const int32_t *S, int32_t x, int32_t y) {
    const int32_t v = S[y * kSide + x];
    for (int32_t dy = -1; dy <= 1; ++dy)
        for (int32_t dx = -1; dx <= 1; ++dx) {
            if (dx == 0 && dy == 0)
                continue;
            const int32_t xx = x + dx, yy = y + dy;
            if (xx < 0 || yy < 0 || xx >= kSide || yy >= kSide)
                continue;
            if (S[yy * kSide + xx] > v)
                return false;
        }
    return true;
}

struct Peak {
    int32_t value;
    int32_t x, y;
};

// Considers one candidate bin (in list order: only a larger value wins).
void consider(const int32_t *S, int32_t x, int32_t y, Peak *best) {
    if (x < 0 || y < 0 || x >= kSide || y >= kSide || !isPeak(S, x, y))
        return;
    const int32_t v = S[y * kSide + x];
    if (best->x < 0 || v > best->value)
        *best = Peak{v, x, y};
}

// The first peak: the half annulus x >= 64 between radii 36 and 45.
Peak firstPeak(const int32_t *S) {
    Peak best{0, -1, -1};
    for (int32_t x = kMid + kAnnulusIn[0]; x <= kMid + kAnnulusOut[0]; ++x)
        consider(S, x, kMid, &best);
    for (int32_t h = 1; h <= 36; ++h)
        for (int32_t y : {kMid + h, kMid - h})
            for (int32_t x = kMid + kAnnulusIn[h]; x <= kMid + kAnnulusOut[h]; ++x)
                consider(S, x, y, &best);
    for (int32_t h = 0; h <= 36; ++h) {
        const int32_t x = kMid + h;
        for (int32_t j = kAnnulusIn[h]; j <= kAnnulusOut[h]; ++j) {
            // Bins the rows above already listed.
            if (j <= 36 && h >= kAnnulusIn[j] && h <= kAnnulusOut[j])
                continue;
            consider(S, x, kMid + j, &best);
            consider(S, x, kMid - j, &best);
        }
    }
    return best;
}

// Q10 sine of a half-degree angle and the cosine half a degree ahead.
int32_t sineEntry(int32_t halfDegrees) {
    return static_cast<int32_t>(1024.0 * std::sin(halfDegrees * kPiD / 360.0) + 0.5);
}
int32_t cosineEntry(int32_t halfDegrees) {
    return static_cast<int32_t>(1024.0 * std::cos((halfDegrees + 1) * kPiD / 360.0) + 0.5);
}

// A peak within 10 degrees of theta (Q10 degrees) and at radii 36 to 45.
Peak peakNear(const int32_t *S, int32_t theta) {
    Peak best{0, -1, -1};
    const int32_t k0 = static_cast<int32_t>(std::floor(2.0 * theta / 1024.0));
    int32_t seen[41 * 10][2];
    int32_t seenCount = 0;
    for (int32_t hd = k0 - 20; hd <= k0 + 20; ++hd) {
        int32_t a = hd;
        while (a < -360)
            a += 720;
        while (a >= 360)
            a -= 720;
        const int32_t c = cosineEntry(a), s = sineEntry(a);
        for (int32_t r = 36; r <= 45; ++r) {
            const int32_t x = kMid + ((r * c + 512) >> 10), y = kMid + ((r * s + 512) >> 10);
            bool dup = false;
            for (int32_t i = 0; i < seenCount && !dup; ++i)
                dup = seen[i][0] == x && seen[i][1] == y;
            if (dup)
                continue;
            seen[seenCount][0] = x;
            seen[seenCount][1] = y;
            ++seenCount;
            consider(S, x, y, &best);
        }
    }
    return best;
}

// Turns the three directions into the upper half plane and orders them by angle.
void sortDirections(UnitVector u[3], int32_t W[3], int32_t s[3]) {
    float angle[3];
    for (int32_t k = 0; k < 3; ++k) {
        angle[k] = std::atan2(static_cast<float>(u[k].y), static_cast<float>(u[k].x));
        if (angle[k] < 0.0f) {
            angle[k] += 3.14159265f;
            u[k] = UnitVector{-u[k].x, -u[k].y};
        }
    }
    for (int32_t i = 1; i < 3; ++i)
        for (int32_t j = i; j > 0 && angle[j] < angle[j - 1]; --j) {
            std::swap(angle[j], angle[j - 1]);
            std::swap(u[j], u[j - 1]);
            std::swap(W[j], W[j - 1]);
            std::swap(s[j], s[j - 1]);
        }
}

template <typename T> void rotate6(T *a, int32_t by) {
    T t[6];
    for (int32_t j = 0; j < 6; ++j)
        t[j] = a[(by + j) % 6];
    for (int32_t j = 0; j < 6; ++j)
        a[j] = t[j];
}

struct OrientationSamples {
    FixPoint point[18];
    uint8_t bit[18];
};

void readOrientation(DecoderContext *ctx, OrientationSamples &o, int32_t k, int32_t threshold,
                     bool brightCentre) {
    for (int32_t i = 3 * k; i < 3 * k + 3; ++i) {
        const int32_t v = greyAt(ctx, o.point[i]);
        o.bit[i] = static_cast<uint8_t>(brightCentre ? v < threshold : v >= threshold);
    }
}

// The bull's-eye as an ellipse from the fourth ring edge along the twelve
// rays: the quadratic form Q (t Q t = 1 / r(t)^2 up to scale), its smaller
// eigenvalue, and, when its axes differ by a fifth or more, the symmetric
// stretch S that takes a circle to the ellipse's shape (scale 1 along the
// major axis) with its inverse.
struct BullseyeEllipse {
    double qxx, qxy, qyy, lambdaMin;
    bool stretch;
    double s[2][2], inv[2][2];
};

bool measureBullseyeEllipse(const int32_t edge[2][6], BullseyeEllipse *out) {
    double N[3][4] = {};
    int32_t axes = 0;
    for (int32_t k = 0; k < 6; ++k) {
        if (edge[0][k] <= 0 || edge[1][k] <= 0)
            continue;
        const double D = (edge[0][k] + edge[1][k]) / 10.0;
        const double c = kRayCos[k] / 1024.0, sn = kRaySin[k] / 1024.0;
        const double row[3] = {c * c, 2 * c * sn, sn * sn};
        const double rhs = 1.0 / (D * D);
        for (int32_t i = 0; i < 3; ++i) {
            for (int32_t j = 0; j < 3; ++j)
                N[i][j] += row[i] * row[j];
            N[i][3] += row[i] * rhs;
        }
        ++axes;
    }
    if (axes < 4)
        return false;
    for (int32_t c = 0; c < 3; ++c) {
        int32_t pivot = c;
        for (int32_t r = c + 1; r < 3; ++r)
            if (std::fabs(N[r][c]) > std::fabs(N[pivot][c]))
                pivot = r;
        if (!(std::fabs(N[pivot][c]) > 1e-12))
            return false;
        for (int32_t k = 0; k < 4; ++k)
            std::swap(N[c][k], N[pivot][k]);
        for (int32_t r = 0; r < 3; ++r) {
            if (r == c)
                continue;
            const double f = N[r][c] / N[c][c];
            for (int32_t k = c; k < 4; ++k)
                N[r][k] -= f * N[c][k];
        }
    }
    const double a = N[0][3] / N[0][0], b = N[1][3] / N[1][1], c = N[2][3] / N[2][2];
    const double mean = (a + c) / 2, diff = std::sqrt((a - c) * (a - c) / 4 + b * b);
    const double lmin = mean - diff, lmax = mean + diff;
    if (!(lmin > 0.0) || !std::isfinite(lmax))
        return false;
    *out = BullseyeEllipse{a, b, c, lmin, false, {}, {}};
    const double ratio = std::sqrt(lmax / lmin);
    if (ratio < 1.2 || ratio > 2.5)
        return true;
    // Major axis: eigenvector of the smaller eigenvalue.
    double vx = b, vy = lmin - a;
    if (std::hypot(lmin - c, b) > std::hypot(vx, vy)) {
        vx = lmin - c;
        vy = b;
    }
    const double n = std::hypot(vx, vy);
    if (!(n > 0.0))
        return true;
    vx /= n;
    vy /= n;
    const double minor = 1.0 / ratio;
    // S = v v' + minor w w', w the perpendicular of v; its inverse with 1 / minor.
    out->s[0][0] = vx * vx + minor * vy * vy;
    out->s[0][1] = out->s[1][0] = vx * vy - minor * vx * vy;
    out->s[1][1] = vy * vy + minor * vx * vx;
    out->inv[0][0] = vx * vx + ratio * vy * vy;
    out->inv[0][1] = out->inv[1][0] = vx * vy - ratio * vx * vy;
    out->inv[1][1] = vy * vy + ratio * vx * vx;
    out->stretch = true;
    return true;
}

} // namespace

void sortLatticeDirections(UnitVector u[3], int32_t W[3], int32_t s[3]) {
    sortDirections(u, W, s);
}

int32_t matchOrientationPattern(uint8_t bits[18], FixPoint points[18], MaxiLattice *lattice) {
    int32_t best = 18, bestRotation = 5;
    for (int32_t i = 0; i < 6; ++i) {
        int32_t mismatches = 0;
        for (int32_t j = 0; j < 18; ++j)
            mismatches += bits[(3 * i + j) % 18] != kOrientation[j];
        if (mismatches < best) {
            best = mismatches;
            bestRotation = i;
        }
    }
    uint8_t b[18];
    FixPoint p[18];
    for (int32_t j = 0; j < 18; ++j) {
        b[j] = bits[(3 * bestRotation + j) % 18];
        p[j] = points[(3 * bestRotation + j) % 18];
    }
    std::memcpy(bits, b, sizeof b);
    std::memcpy(points, p, sizeof p);
    rotate6(lattice->u, bestRotation);
    rotate6(lattice->W, bestRotation);
    rotate6(lattice->s, bestRotation);
    rotate6(lattice->r, bestRotation);
    rotate6(lattice->e5, bestRotation);
    return best;
}

int32_t maxiPitchesFromSpacings(const int32_t s[3], int32_t W[3]) {
    if (s[0] <= 0 || s[1] <= 0 || s[2] <= 0)
        return -1;
    const int64_t s0 = s[0], s1 = s[1], s2 = s[2];
    const int64_t q01 = (s0 * s1 + 512) >> 10, q02 = (s0 * s2 + 512) >> 10,
                  q12 = (s1 * s2 + 512) >> 10;
    // The four sums stay in Q10 pixels squared: rounded to whole pixels
    // squared they put the pitch of a 2.5-pixel module up to a tenth off,
    // beyond the reach of the comb search that refines it.
    const float F1 = static_cast<float>(q01 + q02 + q12) / 1024.0f;
    const float F2 = static_cast<float>(q01 + q02 - q12) / 1024.0f;
    const float F3 = static_cast<float>(q01 + q12 - q02) / 1024.0f;
    const float F4 = static_cast<float>(q02 + q12 - q01) / 1024.0f;
    const float product = F1 * F2 * F3 * F4;
    if (!(product > 0.0f))
        return -1;
    const float volume = static_cast<float>(s0) / 1024.0f * static_cast<float>(s1) / 1024.0f *
                         static_cast<float>(s2) / 1024.0f;
    const float T = volume * volume / std::sqrt(product);
    if (!std::isfinite(T))
        return -1;
    int32_t out[3];
    for (int32_t k = 0; k < 3; ++k) {
        const float wk = T / static_cast<float>(s[k]) * 2097152.0f;
        if (!(wk >= 1.0f && wk < 1.0e9f))
            return -1;
        out[k] = static_cast<int32_t>(wk);
    }
    for (int32_t k = 0; k < 3; ++k)
        W[k] = out[k];
    return 0;
}

int32_t lctmfo00(DecoderContext *ctx, FixPoint centre, int32_t diameter) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || diameter <= 0)
        return -1;
    // 1. Size and border.
    const int32_t D = diameter / 10, f = D + 20;
    int32_t cx = centre.x >> 10, cy = centre.y >> 10;
    if (!(cx >= f && cx + f < img.width && cy >= f && cy + f < img.height))
        return -1;

    // 2. Ring consistency along twelve rays.
    int32_t firstEdge[2][6] = {};
    int32_t fourthEdge[2][6] = {};
    int32_t stored[2][3] = {};
    bool haveStored[2] = {false, false};
    int32_t inconsistent = 0;
    // 3. Symmetry: the rays whose first edges on the two sides differ by
    // more than two pixels, of those with an edge on both.
    int32_t pairs = 0, differing = 0;
    const int32_t rayHalf = f > 60 ? 1 : 0, raySpan = f > 60 ? 2 : 1;
    for (int32_t k = 0; k < 6; ++k) {
        for (int32_t side = 0; side < 2; ++side) {
            const int32_t sign = side == 0 ? 1 : -1;
            const int32_t n =
                probe(ctx, centre, sign * kRayCos[k], sign * kRaySin[k], f, rayHalf, raySpan, 4, 2);
            if (n < 3)
                continue;
            const int32_t *E = ctx->toolbox.slots[2].edges;
            firstEdge[side][k] = tenthsToQ10(E[0]);
            fourthEdge[side][k] = E[3];
            if (!haveStored[side]) {
                for (int32_t i = 0; i < 3; ++i)
                    stored[side][i] = E[i + 1];
                haveStored[side] = true;
                continue;
            }
            for (int32_t i = 0; i < 3; ++i) {
                const int64_t a = E[i + 1], b = stored[side][i];
                const int64_t hi = std::max(a, b), lo = std::min(a, b);
                stored[side][i] = E[i + 1];
                if (100 * hi >= 125 * lo) {
                    ++inconsistent;
                    break;
                }
            }
        }
        if (firstEdge[0][k] != 0 && firstEdge[1][k] != 0) {
            ++pairs;
            if (std::abs(firstEdge[0][k] - firstEdge[1][k]) > 2048)
                ++differing;
        }
        if (stop(ctx))
            return kStop;
        // The refusals below hold already when the inconsistent rays are
        // too many, or the differing pairs too many even if every ray
        // still to come gave a pair that agrees.
        const int32_t open = 5 - k;
        if (inconsistent > 4 || (differing > 0 && 1024 * differing / (pairs + open) > 408))
            return -1;
    }
    const int32_t asymmetry = pairs > 0 ? 1024 * differing / pairs : 0;
    // Inconsistent rays reject a bull's-eye of any size: a centre put a
    // ring or two off by the bull's-eye test passes the symmetry test, and
    // its failed grid would keep the true centre's candidates out of the
    // symbol's quadrilateral.
    if (inconsistent > 4 || asymmetry > 408)
        return -1;

    // 4. Ring width from four axis probes.
    const int32_t g = diameter / 10 + diameter / 20;
    if (!(cx >= g && cx + g < img.width && cy >= g && cy + g < img.height))
        return -1;
    int32_t periods[4], periodAxis[4];
    int32_t periodCount = 0;
    static constexpr int32_t kAxes[4][2] = {{1024, 0}, {-1024, 0}, {0, -1024}, {0, 1024}};
    for (const auto &axis : kAxes) {
        EdgeProbe p{};
        p.stepX = axis[0];
        p.stepY = axis[1];
        p.normalX = axis[1];
        p.normalY = -axis[0];
        p.startX = centre.x;
        p.startY = centre.y;
        p.length = g;
        p.span = 1;
        p.ratioNum = 1;
        p.ratioDen = 2;
        p.polaritySign = 1;
        ctx->toolbox.slots[0].edges[0] = 0;
        if (poeeEg01(ctx, &p, 0, 2) >= 5) {
            const int32_t *E = ctx->toolbox.slots[0].edges;
            periodAxis[periodCount] = axis[0] != 0 ? 0 : 1;
            periods[periodCount++] = clamp32(1024 * (int64_t{E[4]} + E[5] - E[0] - E[1]) / 40);
        }
    }
    if (periodCount == 0)
        return -1;
    // The ring width from the widest period: a tilted bull's-eye is an
    // ellipse whose rings the axis probes cross foreshortened, never
    // widened, so the widest period is the least foreshortened. The row
    // families then meet the spectrum's annulus at their flat radius or
    // farther out, where it leaves room; the median put the least
    // foreshortened family inside the annulus's inner edge on labels
    // tilted by 30 degrees and more.
    int32_t widest = periods[0], widestAxis = periodAxis[0];
    for (int32_t i = 1; i < periodCount; ++i)
        if (periods[i] > widest) {
            widest = periods[i];
            widestAxis = periodAxis[i];
        }
    int32_t d = widest / 2;
    // The bull's-eye's ellipse: a tilted symbol is resampled stretched
    // back along the ellipse's minor axis, so that its row families meet
    // the spectrum's annulus as on a flat symbol.
    BullseyeEllipse ellipse{};
    if (measureBullseyeEllipse(fourthEdge, &ellipse) && ellipse.stretch) {
        const double along = widestAxis == 0 ? ellipse.qxx : ellipse.qyy;
        const double major = along / ellipse.lambdaMin;
        if (major > 1.0 && major < 4.0)
            d = clamp32(static_cast<int64_t>(d * std::sqrt(major)));
    }

    // 5. A time limit becomes 450 ms from the decode's start.
    if (static_cast<int32_t>(ctx->active.activeTimeLimits) > 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + 450;

    // 6. Resampling around the rounded centre.
    const int32_t m = d / 3;
    const int32_t h = static_cast<int32_t>((int64_t{m} * 64 + 512) >> 10);
    if (m <= 0 || h < 2)
        return -1;
    cx = fixRound(centre.x);
    cy = fixRound(centre.y);
    const FixPoint C{cx * 1024, cy * 1024};
    {
        static constexpr int32_t kCornerX[4] = {0, 1, 1, 0}, kCornerY[4] = {0, 0, 1, 1};
        SymbolQuad q{};
        for (int32_t i = 0; i < 4; ++i) {
            const int32_t ox = kCornerX[i] ? h - 1 : -h, oy = kCornerY[i] ? h - 1 : -h;
            const double sx = ellipse.stretch ? ellipse.s[0][0] * ox + ellipse.s[0][1] * oy : ox;
            const double sy = ellipse.stretch ? ellipse.s[1][0] * ox + ellipse.s[1][1] * oy : oy;
            q.corner[i] = FixPoint{clamp32(static_cast<int64_t>(std::lround((cx + sx) * 1024.0))),
                                   clamp32(static_cast<int64_t>(std::lround((cy + sy) * 1024.0)))};
        }
        if (fxmtbl00(ctx->maxi.work, kSide, kSide, q.corner, img.pixels, img.width, img.height,
                     img.lineDelta) != 0)
            return -1;
    }
    // 7. Blanking the bull's-eye.
    uint8_t *w = ctx->maxi.work;
    const uint8_t v = w[kMid * kSide + kMid];
    for (int32_t t = 0; t <= 11; ++t)
        for (int32_t row : {kMid + t, kMid - t})
            for (int32_t c = kMid - kHalfChord[t]; c < kMid + kHalfChord[t]; ++c)
                w[row * kSide + c] = v;
    for (int32_t t = 0; t <= 12; ++t)
        for (int32_t col : {kMid + t, kMid - t})
            for (int32_t r = kMid - kHalfChord[t]; r < kMid + kHalfChord[t]; ++r)
                w[r * kSide + col] = v;

    // 8. Spectrum.
    const int32_t *S = nullptr;
    const int32_t sr = freq_spectrumReused(ctx, &S, w, kSide);
    if (sr == kStop)
        return kStop;
    if (sr != 0 || S == nullptr)
        return -1;

    // 9-11. Three peaks 60 degrees apart.
    Peak peaks[3];
    peaks[0] = firstPeak(S);
    if (peaks[0].x < 0 || peaks[0].value <= 0)
        return -1;
    int32_t theta0;
    if (peaks[0].x == kMid) {
        theta0 = peaks[0].y > kMid ? 90 * 1024 : -90 * 1024;
    } else {
        const float a = std::atan(static_cast<float>(peaks[0].y - kMid) /
                                  static_cast<float>(peaks[0].x - kMid)) *
                        180.0f / 3.14159265f;
        theta0 = static_cast<int32_t>(a * 1024.0f + 0.5f);
    }
    int32_t theta1 = theta0 + 60 * 1024, theta2 = theta0 - 60 * 1024;
    if (theta1 > 90 * 1024)
        theta1 -= 180 * 1024;
    if (theta2 < -90 * 1024)
        theta2 += 180 * 1024;
    peaks[1] = peakNear(S, theta1);
    if (peaks[1].x < 0 || peaks[1].value <= 0)
        return -1;
    if (stop(ctx))
        return kStop;
    peaks[2] = peakNear(S, theta2);
    if (peaks[2].x < 0 || peaks[2].value <= 0)
        return -1;
    if (stop(ctx))
        return kStop;

    // 12. Directions along the module rows and the row spacings.
    MaxiLattice L{};
    for (int32_t k = 0; k < 3 && ellipse.stretch; ++k) {
        // Row direction and spacing back through the stretch: directions
        // map by S, frequencies by S's inverse (S is symmetric).
        const double fx = peaks[k].x - kMid, fy = peaks[k].y - kMid;
        const double rx = ellipse.s[0][0] * -fy + ellipse.s[0][1] * fx;
        const double ry = ellipse.s[1][0] * -fy + ellipse.s[1][1] * fx;
        const double gx = ellipse.inv[0][0] * fx + ellipse.inv[0][1] * fy;
        const double gy = ellipse.inv[1][0] * fx + ellipse.inv[1][1] * fy;
        const double rn = std::hypot(rx, ry), gn = std::hypot(gx, gy);
        if (!(rn > 0.0) || !(gn > 0.0))
            return -1;
        L.u[k] = UnitVector{static_cast<int32_t>(std::lround(1024.0 * rx / rn)),
                            static_cast<int32_t>(std::lround(1024.0 * ry / rn))};
        L.s[k] = clamp32(static_cast<int64_t>(128.0 * m / gn));
        if (L.s[k] <= 0)
            return -1;
    }
    for (int32_t k = 0; k < 3 && !ellipse.stretch; ++k) {
        const int32_t dx = peaks[k].x - kMid, dy = peaks[k].y - kMid;
        fxmtgt00(&L.u[k], kMid, kMid, kSide - peaks[k].y, peaks[k].x);
        const int32_t R = static_cast<int32_t>(fxmtsq00(static_cast<uint32_t>(dx * dx + dy * dy)));
        if (R <= 0)
            return -1;
        L.s[k] = clamp32(int64_t{131072 / R} * m / 1024);
        if (L.s[k] <= 0)
            return -1;
    }
    // 13. Pitches from the three row spacings.
    if (maxiPitchesFromSpacings(L.s, L.W) != 0)
        return -1;
    // 14. Order by angle; the reversed directions follow.
    sortDirections(L.u, L.W, L.s);
    for (int32_t k = 0; k < 3; ++k) {
        L.u[k + 3] = UnitVector{-L.u[k].x, -L.u[k].y};
        L.W[k + 3] = L.W[k];
        L.s[k + 3] = L.s[k];
    }

    // 15. Ring probes along the six directions: ring pitch estimates and the
    // grey threshold.
    int64_t thresholdSum = 0;
    int32_t contributing = 0;
    for (int32_t k = 0; k < 6; ++k) {
        L.r[k] = L.e5[k] = -1;
        const int32_t length = roundQ10(int64_t{6} * L.s[k]);
        const int32_t n = probe(ctx, centre, L.u[k].x, L.u[k].y, length, 0, 1, 4, 0);
        if (n < 5)
            continue;
        const int32_t *E = ctx->toolbox.slots[0].edges;
        L.r[k] = clamp32(int64_t{tenthsToQ10((E[4] + E[5]) / 2)} * 1024 / 4114);
        const int32_t *prof = ctx->linear.profile.samples + 1;
        int64_t sum = 0;
        for (int32_t i = 0; i < length; ++i)
            sum += prof[i];
        const int32_t mean = length > 0 ? static_cast<int32_t>(sum / length) : 0;
        int32_t below = 0, above = 0;
        for (int32_t i = 0; i < length; ++i)
            (prof[i] < mean ? below : above) += 1;
        if (below > 0 && above > 0) {
            L.e5[k] = tenthsToQ10(E[5]);
            thresholdSum += mean;
            ++contributing;
        }
    }
    if (contributing == 0)
        return -1;
    const int32_t threshold = static_cast<int32_t>(thresholdSum / contributing);

    // 16. Polarity of the centre.
    const bool brightCentre = threshold < greyAt(ctx, C);

    // 17. Orientation samples six and seven pitches out and between.
    OrientationSamples o{};
    for (int32_t k = 0; k < 6; ++k) {
        const UnitVector &u = L.u[k];
        const int32_t p6 = static_cast<int32_t>((int64_t{6} * L.W[k]) >> 10);
        const int32_t p7 = static_cast<int32_t>((int64_t{7} * L.W[k]) >> 10);
        const int32_t k1 = (k + 1) % 6, k2 = (k + 2) % 6;
        const FixPoint P6{C.x + p6 * u.x, C.y + p6 * u.y};
        const FixPoint P7{C.x + p7 * u.x, C.y + p7 * u.y};
        const int64_t w1 = L.W[k1] >> 10, w2 = L.W[k2] >> 10;
        const FixPoint Pm{clamp32((int64_t{P6.x} + P7.x + w1 * L.u[k1].x + w2 * L.u[k2].x) / 2),
                          clamp32((int64_t{P6.y} + P7.y + w1 * L.u[k1].y + w2 * L.u[k2].y) / 2)};
        o.point[3 * k] = P6;
        o.point[3 * k + 1] = P7;
        o.point[3 * k + 2] = Pm;
        readOrientation(ctx, o, k, threshold, brightCentre);
    }
    // 18. Orientation, with the samples moved onto the measured modules when
    // more than three disagree.
    if (matchOrientationPattern(o.bit, o.point, &L) > 3) {
        for (int32_t k = 0; k < 6; ++k) {
            if (L.e5[k] <= 0)
                continue;
            const UnitVector &u = L.u[k];
            const FixPoint start{clamp32(C.x + ((int64_t{L.e5[k]} * u.x + 512) >> 10)),
                                 clamp32(C.y + ((int64_t{L.e5[k]} * u.y + 512) >> 10))};
            const int32_t n =
                probe(ctx, start, u.x, u.y, roundQ10(int64_t{3} * L.W[k]), 0, 1, 4, 0);
            if (n < 1)
                continue;
            const int32_t *E = ctx->toolbox.slots[0].edges;
            const int32_t w0 = tenthsToQ10(ctx->toolbox.slots[0].widths[0]);
            const int32_t modules = (w0 + L.W[k] / 2) / L.W[k];
            const int32_t centreTenths =
                modules >= 2 ? E[0] + (E[1] - E[0]) / (2 * modules) : (E[0] + E[1]) / 2;
            const FixPoint ref = o.point[3 * k + (k == 4 ? 1 : 0)];
            UnitVector dummy{};
            const int64_t refDistance =
                int64_t{fxmtgt01(&dummy, start.x, start.y, ref.x, ref.y, 6)} * 64;
            const int64_t delta = tenthsToQ10(centreTenths) - refDistance;
            for (int32_t i = 3 * k; i < 3 * k + 3; ++i)
                o.point[i] = FixPoint{clamp32(o.point[i].x + ((delta * u.x + 512) >> 10)),
                                      clamp32(o.point[i].y + ((delta * u.y + 512) >> 10))};
            readOrientation(ctx, o, k, threshold, brightCentre);
        }
        matchOrientationPattern(o.bit, o.point, &L);
    }

    // 19. Lattice refinement.
    if (stop(ctx))
        return kStop;
    for (int32_t a = 0; a < 3; ++a) {
        int32_t best = 0;
        const int32_t r = refineAxisAngle(ctx, L.u, &best, L.W, C.x, C.y, a, ellipse.stretch);
        if (r == kStop)
            return kStop;
        if (r < 0)
            return -1;
        for (int32_t c : {a, a + 3}) {
            if (measureDirectionPitch(ctx, L.W, C.x, C.y, c, L.u, L.r[c]) == -2)
                return -1;
            if (stop(ctx))
                return kStop;
        }
    }

    // 20. Grid.
    MaxiSpokes spokes{};
    MaxiOuterPitch outer[6] = {};
    buildPlainSpokes(&spokes, C.x, C.y, L.u, L.W);
    measureOuterPitches(ctx, &spokes, outer, L.u, L.W);
    if (stop(ctx))
        return kStop;
    buildMaxiSpokes(&spokes, C.x, C.y, L.u, L.W, outer);
    buildUpperRows(ctx, L.u, &spokes, L.W, outer, nullptr);
    if (stop(ctx))
        return kStop;
    buildLowerRows(ctx, L.u, &spokes, L.W, outer, nullptr);
    if (stop(ctx))
        return kStop;
    sampleMaxiGrid(ctx);

    // 21. Decode.
    MaxiDecoderFlags flags{};
    int32_t result = dcdmgd00(ctx, &flags);
    maxiRecordCorners(ctx);
    if (result == kStop || stop(ctx))
        return kStop;
    // 22. Retries. When an attempt read the primary message (its modules
    // lie nearest the bull's-eye) but not the rest, the lattice is right
    // and only the outer modules drift: the perspective view follows them,
    // from the first grid at once when that one read the primary message
    // (the retries' grids, from other pitch estimates, can lie farther
    // off), else from the last retry's grid.
    if (result < 0) {
        if (result < -1)
            result = retryWithLatticeView(ctx, C.x, C.y, &flags);
        if (result == kStop)
            return kStop;
        bool retryPrimary = false;
        if (result < 0) {
            result = retryWithRingPitches(ctx, C.x, C.y, L.u, L.r, &spokes, outer, &flags);
            if (result == kStop)
                return kStop;
            retryPrimary = result < -1;
        }
        if (result < 0) {
            // On a steeply tilted symbol (its bull's-eye an ellipse) a
            // direction whose rings gave no estimate starts from its
            // measured pitch.
            int32_t seed[6];
            for (int32_t k = 0; k < 6; ++k)
                seed[k] = L.r[k] >= 1 || !ellipse.stretch ? L.r[k] : L.W[k];
            result = retryWithPerspectiveFit(ctx, C.x, C.y, L.u, seed, &spokes, outer, &flags);
            if (result == kStop)
                return kStop;
            retryPrimary = retryPrimary || result < -1;
            if (result < 0 && retryPrimary)
                result = retryWithLatticeView(ctx, C.x, C.y, &flags);
            if (result == kStop)
                return kStop;
        }
        if (result < 0)
            return -1;
    }

    // 23. Delivery.
    DecodeResult &res = ctx->result;
    res.symbology = SYM_MAXICODE;
    res.symbologyEx = 0;
    res.aimSymbology = 'U';
    const int32_t mode = flags.flags & 7;
    int32_t modifier = mode <= 5 ? kAimByMode[mode] : 0;
    if (flags.flags & MAXI_FLAG_ECI)
        modifier += 2;
    res.aimModifier = modifier >= 0 && modifier <= 3 ? '0' + modifier : '0';
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    mm.rows = 33;
    mm.columns = 30;
    ctx->toolbox.geometry.rows = 33;
    ctx->toolbox.geometry.columns = 30;
    const FixPoint *grid = ctx->maxi.grid;
    const SymbolQuad quad{{grid[0], grid[29], grid[973], grid[944]}};
    uiiyae00(ctx, &quad, SYM_MAXICODE, 1);
    return uiiydr00(ctx);
}
