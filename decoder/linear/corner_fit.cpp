// Sub-pixel corners of a linear symbol that has been read. The corners the
// line path finds lie on whole pixels reached by walks along the bars and
// can be a pixel or two off across the bars and several pixels along them;
// with the symbol read, its end bars are known and measured directly.
#include "linear/corner_fit.h"

#include <cmath>

#include "frame/context.h"
#include "frame/work_image.h"

namespace {

struct Vec {
    float x, y;
};

Vec add(Vec a, Vec b) {
    return {a.x + b.x, a.y + b.y};
}
Vec scaled(Vec a, float s) {
    return {a.x * s, a.y * s};
}
float dot(Vec a, Vec b) {
    return a.x * b.x + a.y * b.y;
}
float distance(Vec a, Vec b) {
    const Vec d{b.x - a.x, b.y - a.y};
    return std::sqrt(dot(d, d));
}

constexpr float kStep = 0.25f;   // sampling step along a profile (pixels)
constexpr int kMaxSamples = 512; // longest profile
constexpr int kAcross = 8;       // profiles across an end bar

// Bilinear grey at (x, y), dark bars made dark; -1 outside the image.
float greyAt(const ImageView &img, Vec p, bool invert) {
    if (!(p.x >= 0.0f && p.y >= 0.0f && p.x < static_cast<float>(img.width - 1) &&
          p.y < static_cast<float>(img.height - 1)))
        return -1.0f;
    const int32_t px = static_cast<int32_t>(p.x), py = static_cast<int32_t>(p.y);
    const float fx = p.x - static_cast<float>(px), fy = p.y - static_cast<float>(py);
    const float a = imagePixel(img, px, py), b = imagePixel(img, px + 1, py);
    const float c = imagePixel(img, px, py + 1), d = imagePixel(img, px + 1, py + 1);
    const float top = a + (b - a) * fx, bottom = c + (d - c) * fx;
    const float v = top + (bottom - top) * fy;
    return invert ? 255.0f - v : v;
}

// Samples `n` points from `from` by `step`; false when one lies outside
// (where `whole` is set, the others are still sampled and those outside
// are -1).
bool sampleLine(const ImageView &img, Vec from, Vec step, int n, bool invert, float *out,
                bool whole = false) {
    bool inside = true;
    for (int i = 0; i < n; ++i) {
        out[i] = greyAt(img, add(from, scaled(step, static_cast<float>(i))), invert);
        if (out[i] < 0.0f) {
            inside = false;
            if (!whole)
                return false;
        }
    }
    return inside;
}

// Index (fractional) where the samples first fall below `mid`, scanning
// from index `from` by `dir`; -1 when they never do.
float firstBelow(const float *v, int n, int from, int dir, float mid) {
    for (int i = from + dir; i >= 0 && i < n; i += dir) {
        if (v[i] < mid && v[i - dir] >= mid) {
            const float t = (v[i - dir] - mid) / (v[i - dir] - v[i]);
            return static_cast<float>(i - dir) + static_cast<float>(dir) * t;
        }
    }
    return -1.0f;
}

// Index (fractional) where the samples, scanning from `from` by `dir`,
// first rise to `mid` and stay there for three samples; -1 when not (or
// when the scan meets a sample outside the image first).
float firstAbove(const float *v, int n, int from, int dir, float mid) {
    for (int i = from + dir; i - dir >= 0 && i + 2 * dir >= 0 && i + 2 * dir < n; i += dir) {
        if (v[i - dir] < 0.0f || v[i] < 0.0f || v[i + dir] < 0.0f || v[i + 2 * dir] < 0.0f)
            return -1.0f;
        if (v[i - dir] < mid && v[i] >= mid && v[i + dir] >= mid && v[i + 2 * dir] >= mid) {
            const float t = (mid - v[i - dir]) / (v[i] - v[i - dir]);
            return static_cast<float>(i - dir) + static_cast<float>(dir) * t;
        }
    }
    return -1.0f;
}

// One end bar: its fitted outer edge E(t) = base + t u + (a + b t) n for t
// along the old side, the bar's width and the light level outside it.
struct EndBar {
    Vec base, u, n;
    float a, b;
    float tLow, tHigh; // where the profiles kept met the edge
    float width;
    float light;
};

// Least-squares line s = a + b t through the points not rejected.
bool fitLine(const float *t, const float *s, bool *use, int count, float *a, float *b) {
    for (int round = 0; round < 3; ++round) {
        float n = 0, st = 0, ss = 0, stt = 0, sts = 0;
        for (int i = 0; i < count; ++i) {
            if (!use[i])
                continue;
            n += 1;
            st += t[i];
            ss += s[i];
            stt += t[i] * t[i];
            sts += t[i] * s[i];
        }
        if (n < 4)
            return false;
        const float den = n * stt - st * st;
        if (!(den > 0.0f))
            return false;
        *b = (n * sts - st * ss) / den;
        *a = (ss - *b * st) / n;
        int worst = -1;
        float worstErr = 0.6f;
        for (int i = 0; i < count; ++i) {
            const float e = std::fabs(s[i] - (*a + *b * t[i]));
            if (use[i] && e > worstErr) {
                worst = i;
                worstErr = e;
            }
        }
        if (worst < 0)
            return true;
        use[worst] = false;
    }
    return false;
}

// Fits the outer edge of the end bar along side A-B; `out` points away
// from the symbol.
// Index (fractional) of the crossing below `mid` nearest to index `near`
// between indexes `from` and `to`; -1 when there is none.
float nearestBelow(const float *v, int n, float near, float from, float to, float mid) {
    float best = -1.0f;
    for (int i = 1; i < n; ++i) {
        if (!(v[i] < mid && v[i - 1] >= mid))
            continue;
        const float t = (v[i - 1] - mid) / (v[i - 1] - v[i]);
        const float at = static_cast<float>(i - 1) + t;
        if (at >= from && at <= to &&
            (best < 0.0f || std::fabs(at - near) < std::fabs(best - near)))
            best = at;
    }
    return best;
}

// The offset at `tk` of the line through the (t, s) pairs so far: their
// mean with one pair, 0 with none.
float expectedOffset(const float *t, const float *s, int n, float tk) {
    if (n == 0)
        return 0.0f;
    float st = 0, ss = 0, stt = 0, sts = 0;
    for (int i = 0; i < n; ++i) {
        st += t[i];
        ss += s[i];
        stt += t[i] * t[i];
        sts += t[i] * s[i];
    }
    const float fn = static_cast<float>(n);
    const float den = fn * stt - st * st;
    if (n < 2 || !(den > 1e-3f))
        return ss / fn;
    const float b = (fn * sts - st * ss) / den;
    return (ss - b * st) / fn + b * tk;
}

bool fitEdge(const ImageView &img, bool invert, Vec A, Vec B, Vec out, float module, bool nearest,
             EndBar *bar) {
    const Vec d{B.x - A.x, B.y - A.y};
    const float length = std::sqrt(dot(d, d));
    if (!(length >= 4.0f))
        return false;
    const Vec u = scaled(d, 1.0f / length);
    Vec n{-u.y, u.x};
    if (dot(n, out) < 0.0f)
        n = scaled(n, -1.0f);
    const float reachOut = module + 4.0f, reachIn = (nearest ? 3.0f : 2.0f) * module + 4.0f;
    const int count = static_cast<int>((reachOut + reachIn) / kStep) + 1;
    if (count > kMaxSamples)
        return false;
    float t[kAcross], s[kAcross], w[kAcross], light[kAcross];
    bool use[kAcross];
    int found = 0;
    float v[kMaxSamples];
    // Edges already read: the profiles go from the side's middle outwards,
    // each looking near where the ones before put the edge, so that an end
    // bar at an angle to the given side (perspective) is followed.
    static constexpr int kMiddleOut[kAcross] = {3, 4, 2, 5, 1, 6, 0, 7};
    for (int j = 0; j < kAcross; ++j) {
        const int k = nearest ? kMiddleOut[j] : j;
        const float tk = length * (0.15f + 0.1f * static_cast<float>(k));
        // From outside inwards.
        const Vec start = add(add(A, scaled(u, tk)), scaled(n, reachOut));
        if (!sampleLine(img, start, scaled(n, -kStep), count, invert, v))
            continue;
        const int lightSamples = static_cast<int>(2.0f / kStep);
        float lit = 0;
        for (int i = 0; i < lightSamples; ++i)
            lit += v[i];
        lit /= static_cast<float>(lightSamples);
        float dark = 255.0f, brightest = 0.0f;
        for (int i = 1; i + 1 < count; ++i) {
            const float m3 = (v[i - 1] + v[i] + v[i + 1]) / 3.0f;
            dark = m3 < dark ? m3 : dark;
            brightest = m3 > brightest ? m3 : brightest;
        }
        // Without a quiet zone (a frame close to the bars) the light level
        // is the brightest the profile shows.
        if (nearest)
            lit = brightest;
        if (lit - dark < 20.0f)
            continue;
        const float mid = (lit + dark) / 2.0f;
        // An edge already read lies near the given side (or the line the
        // profiles so far show): a frame's edge lies a module or more
        // further out, the next bar's two modules or more further in.
        float e = -1.0f;
        if (nearest) {
            const float expect = expectedOffset(t, s, found, tk);
            e = nearestBelow(v, count, (reachOut - expect) / kStep,
                             (reachOut - expect - module - 2.0f) / kStep,
                             (reachOut - expect + 1.25f * module + 1.0f) / kStep, mid);
        } else {
            e = firstBelow(v, count, 0, 1, mid);
        }
        if (e < 0.0f)
            continue;
        const float back = firstAbove(v, count, static_cast<int>(e), 1, mid);
        t[found] = tk;
        s[found] = reachOut - e * kStep;
        w[found] = back < 0.0f ? 0.0f : (back - e) * kStep;
        light[found] = lit;
        use[found] = true;
        ++found;
    }
    float a = 0, b = 0;
    if (!fitLine(t, s, use, found, &a, &b))
        return false;
    // Median bar width and mean light level of the profiles kept.
    float widths[kAcross];
    int nw = 0;
    float lit = 0;
    for (int i = 0; i < found; ++i) {
        if (!use[i])
            continue;
        lit += light[i];
        if (w[i] > 0.0f) {
            int j = nw++;
            while (j > 0 && widths[j - 1] > w[i]) {
                widths[j] = widths[j - 1];
                --j;
            }
            widths[j] = w[i];
        }
    }
    if (nw < 3)
        return false;
    int kept = 0;
    bar->tLow = length;
    bar->tHigh = 0;
    for (int i = 0; i < found; ++i) {
        if (!use[i])
            continue;
        ++kept;
        bar->tLow = t[i] < bar->tLow ? t[i] : bar->tLow;
        bar->tHigh = t[i] > bar->tHigh ? t[i] : bar->tHigh;
    }
    bar->base = A;
    bar->u = u;
    bar->n = n;
    bar->a = a;
    bar->b = b;
    bar->width = widths[nw / 2];
    bar->light = lit / static_cast<float>(kept);
    return true;
}

Vec edgeAt(const EndBar &bar, float t) {
    return add(add(bar.base, scaled(bar.u, t)), scaled(bar.n, bar.a + bar.b * t));
}

// Follows the end bar along its centre line from the middle of where its
// edge was met towards both ends, up to `reach` pixels beyond the fitted
// side's ends; the parameters t of the edge line where it stops.
bool barEnds(const ImageView &img, bool invert, const EndBar &bar, float length, float reach,
             float *t0, float *t1) {
    // Direction of the fitted edge and the centre line half a bar inside it.
    Vec along = add(bar.u, scaled(bar.n, bar.b));
    const float norm = std::sqrt(dot(along, along));
    along = scaled(along, 1.0f / norm);
    const Vec inward{along.y, -along.x};
    const Vec nIn = dot(inward, bar.n) < 0.0f ? inward : scaled(inward, -1.0f);
    const float half = bar.width / 2.0f > 0.5f ? bar.width / 2.0f : 0.5f;
    const float tMid = (bar.tLow + bar.tHigh) / 2.0f;
    const float span = (tMid > length - tMid ? tMid : length - tMid) + reach;
    // Finer than a pixel; long bars are sampled more coarsely.
    const float step = 2.0f * span / static_cast<float>(kMaxSamples - 3) > kStep
                           ? 2.0f * span / static_cast<float>(kMaxSamples - 3)
                           : kStep;
    const int each = static_cast<int>(span / step) + 1;
    const int count = 2 * each - 1;
    if (count > kMaxSamples)
        return false;
    const Vec middle = add(edgeAt(bar, tMid), scaled(nIn, half));
    float v[kMaxSamples];
    const Vec first = add(middle, scaled(along, -step * static_cast<float>(each - 1)));
    // Samples outside the image stay -1: the bar's end must be met inside.
    sampleLine(img, first, scaled(along, step), count, invert, v, true);
    const int centre = each - 1;
    // The dark level where the edge was met, well inside the bar.
    const int core = static_cast<int>((bar.tHigh - bar.tLow) * 0.4f / step);
    float dark = 0;
    for (int i = centre - core; i <= centre + core; ++i) {
        if (v[i] < 0.0f)
            return false;
        dark += v[i];
    }
    dark /= static_cast<float>(2 * core + 1);
    if (bar.light - dark < 20.0f)
        return false;
    const float mid = (bar.light + dark) / 2.0f;
    const float lo = firstAbove(v, count, centre, -1, mid);
    const float hi = firstAbove(v, count, centre, 1, mid);
    if (lo < 0.0f || hi < 0.0f)
        return false;
    // Positions along the fitted edge, measured as t of the old side.
    const float scale = step / norm;
    *t0 = tMid + (lo - static_cast<float>(centre)) * scale;
    *t1 = tMid + (hi - static_cast<float>(centre)) * scale;
    return *t1 - *t0 >= length / 2.0f;
}

} // namespace

int32_t linear_fitCorners(DecoderContext *ctx, int32_t module, const CornerFitHints *hints) {
    if (ctx == nullptr)
        return 0;
    // A linear symbol joined with its 2D component: the quadrilateral spans
    // both, its sides are no end bars, and it keeps its corners.
    if ((ctx->result.symbology & (SYM_CCA | SYM_CCB | SYM_CCC)) != 0)
        return 0;
    const bool nearest = hints != nullptr && hints->nearest;
    const float extraReach = hints != nullptr && hints->extraReach > 0 ? hints->extraReach : 0.0f;
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || img.width < 4 || img.height < 4)
        return 0;
    const bool invert = ctx->linear.polarity == -1;
    int32_t(*P)[2] = ctx->result.corners;
    const float m = module > 10 ? static_cast<float>(module) / 10.0f : 1.0f;
    if (m > 40.0f)
        return 0;
    Vec c[4];
    for (int k = 0; k < 4; ++k)
        c[k] = {static_cast<float>(P[k][0]), static_cast<float>(P[k][1])};
    // Sides 0-3 and 1-2 are the end bars' outer edges.
    static constexpr int kSides[2][2] = {{0, 3}, {1, 2}};
    Vec fitted[2][2];
    float lengths[2], fittedLengths[2] = {0, 0};
    Vec middles[2];
    for (int side = 0; side < 2; ++side) {
        const Vec a = c[kSides[side][0]], b = c[kSides[side][1]];
        lengths[side] = distance(a, b);
        middles[side] = {(a.x + b.x) / 2.0f, (a.y + b.y) / 2.0f};
    }
    bool ok[2] = {false, false};
    // The end bar of `side` from the line A-B (`length` long) near it: its
    // outer edge and where the bar stops, looked for up to `reach` beyond A
    // and B.
    auto measure = [&](int side, Vec A, Vec B, float length, Vec from, float reach) {
        const Vec out{from.x - middles[1 - side].x, from.y - middles[1 - side].y};
        EndBar bar{};
        float t0 = 0, t1 = 0;
        if (!fitEdge(img, invert, A, B, out, m, nearest, &bar) ||
            !barEnds(img, invert, bar, length, reach, &t0, &t1))
            return;
        fitted[side][0] = edgeAt(bar, t0);
        fitted[side][1] = edgeAt(bar, t1);
        fittedLengths[side] = distance(fitted[side][0], fitted[side][1]);
        ok[side] = true;
        // A bar much longer than the side it was fitted along is fitted
        // again along its whole length: a thin end bar followed from a
        // short fit drifts off its centre before its ends.
        if (nearest && fittedLengths[side] > 1.3f * length) {
            EndBar again{};
            const Vec a0 = fitted[side][0], a1 = fitted[side][1];
            if (fitEdge(img, invert, a0, a1, out, m, nearest, &again) &&
                barEnds(img, invert, again, fittedLengths[side], 4.0f, &t0, &t1)) {
                fitted[side][0] = edgeAt(again, t0);
                fitted[side][1] = edgeAt(again, t1);
                fittedLengths[side] = distance(fitted[side][0], fitted[side][1]);
            }
        }
    };
    for (int side = 0; side < 2; ++side) {
        // A side traced short may end anywhere short of the other's length.
        const float shortfall = lengths[1 - side] - lengths[side];
        measure(side, c[kSides[side][0]], c[kSides[side][1]], lengths[side], middles[side],
                lengths[side] * 0.25f + (shortfall > 0.0f ? shortfall : 0.0f) + extraReach + 4.0f);
    }
    // A side traced at a wrong angle (over the bars' ends, say) gives no
    // edge; the end bars of a symbol are parallel, so it is looked for
    // again through each of its corners along the other end bar.
    for (int side = 0; side < 2; ++side) {
        const float L = fittedLengths[1 - side];
        if (ok[side] || !ok[1 - side] || !(L >= 4.0f))
            continue;
        const Vec o0 = fitted[1 - side][0], o1 = fitted[1 - side][1];
        const Vec dir = scaled(Vec{o1.x - o0.x, o1.y - o0.y}, 1.0f / L);
        for (int e = 0; e < 2 && !ok[side]; ++e) {
            const Vec X = c[kSides[side][e]];
            measure(side, add(X, scaled(dir, -0.75f * L)), add(X, scaled(dir, 0.75f * L)), 1.5f * L,
                    X, 0.25f * L + 4.0f);
        }
    }
    // The end bars of a stacked DataBar symbol (Expanded Stacked, Stacked)
    // stop at each row's end, so that one measured well short of a side
    // spanning several rows framed a row only: that side keeps its corners'
    // places along the bars and takes the fitted edge across them. A Stacked
    // symbol of the tall form (sides longer than its rows) always does: its
    // rows' end bars lie a module apart across the bars with the separator's
    // light ends between them, so that a bar followed from one row into the
    // other stops anywhere.
    const float across = distance(c[0], c[1]);
    const bool tallStacked = (ctx->result.symbology & SYM_DATABAR_STACKED) != 0 &&
                             lengths[0] > across && lengths[1] > across;
    if ((ctx->result.symbology & (SYM_DATABAR_EXPANDED_STACKED | SYM_DATABAR_STACKED)) != 0) {
        for (int side = 0; side < 2; ++side) {
            if (!ok[side] || (fittedLengths[side] >= 0.8f * lengths[side] && !tallStacked) ||
                !(fittedLengths[side] >= 1.0f))
                continue;
            const Vec f0 = fitted[side][0], f1 = fitted[side][1];
            const Vec d = scaled(Vec{f1.x - f0.x, f1.y - f0.y}, 1.0f / fittedLengths[side]);
            for (int e = 0; e < 2; ++e) {
                const Vec p = c[kSides[side][e]];
                fitted[side][e] = add(f0, scaled(d, dot(Vec{p.x - f0.x, p.y - f0.y}, d)));
            }
            fittedLengths[side] = distance(fitted[side][0], fitted[side][1]);
        }
    }
    // End bars measured at both ends to one height confirm each other, also
    // where a side was traced far too short; otherwise only small moves are
    // plausible (a mark beside a bar can carry it on).
    const float longest = lengths[0] > lengths[1] ? lengths[0] : lengths[1];
    const bool agree =
        ok[0] && ok[1] &&
        std::fabs(fittedLengths[0] - fittedLengths[1]) <=
            0.1f * (fittedLengths[0] > fittedLengths[1] ? fittedLengths[0] : fittedLengths[1]);
    int32_t moved = 0;
    for (int side = 0; side < 2; ++side) {
        if (!ok[side])
            continue;
        const float small =
            (3.0f * m > lengths[side] * 0.25f ? 3.0f * m : lengths[side] * 0.25f) + 2.0f;
        // Both end bars measured to one height may be longer than the sides
        // given (traced short): they confirm moves up to their length.
        const float measured =
            fittedLengths[0] > fittedLengths[1] ? fittedLengths[0] : fittedLengths[1];
        const float limit = agree ? (longest > measured ? longest : measured) + 2.0f : small;
        for (int e = 0; e < 2; ++e) {
            const int k = kSides[side][e];
            if (!(distance(fitted[side][e], c[k]) <= limit))
                continue;
            const int32_t x = static_cast<int32_t>(std::lround(fitted[side][e].x));
            const int32_t y = static_cast<int32_t>(std::lround(fitted[side][e].y));
            if (x != P[k][0] || y != P[k][1])
                ++moved;
            P[k][0] = x;
            P[k][1] = y;
        }
    }
    return moved;
}
