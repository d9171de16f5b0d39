// Engine services of the linear slot tables: character quality, edge
// re-synchronisation, the early-vote test, the sampling-step switch, the
// two start searches, and the estimates the result checks read.
#include "linear/engine.h"

#include "frame/context.h"
#include "frame/frame_hooks.h"
#include "linear/profile.h"

namespace {

// 100 * min / max of two non-negative figures; 0 when either is not positive.
int32_t ratioPercent(int32_t a, int32_t b) {
    int32_t lo = a < b ? a : b, hi = a < b ? b : a;
    if (lo <= 0 || hi <= 0)
        return 0;
    // The product is taken in 64 bits because lo * 100 leaves the int32 range once lo passes
    // 21,474,836. The division truncates, so 2 against 3 gives 66.
    return static_cast<int32_t>(static_cast<int64_t>(lo) * 100 / hi);
}

int32_t absDiff(int32_t a, int32_t b) {
    int64_t d = static_cast<int64_t>(a) - b;
    return static_cast<int32_t>(d < 0 ? -d : d);
}

} // namespace

// Compares the summed widths of even and odd elements with what the two estimates predict. Long
// characters and families 11 to 14 treat pattern as a wide-element mask and measure narrow
// elements alone; the others treat it as the module count of one colour and measure every element.
// The edge list must hold n + 1 entries.
int32_t cd1gcq00(const int32_t *edges, int32_t *barEst, int32_t *spaceEst, int32_t n,
                 int32_t modules, int32_t pattern, int32_t direction, int32_t threshold,
                 int32_t family) {
    int32_t nb = 0, ns = 0;
    int64_t sb = 0, ss = 0;
    if (n <= 0)
        return 0;
    if (n > 6 || (family >= 11 && family <= 14)) {
        for (int32_t i = 0; i < n && i < 31; ++i) {
            // Direction 1 maps the first element to the highest mask bit, n - 1; other directions
            // map it to bit 0.
            const int32_t bitIndex = direction == 1 ? n - 1 - i : i;
            if (bitIndex < 0 || bitIndex > 30 || ((pattern >> bitIndex) & 1) != 0)
                continue; // wide element
            const int32_t w = edges[i + 1] - edges[i];
            if ((i & 1) == 0) {
                ++nb;
                sb += w;
            } else {
                ++ns;
                ss += w;
            }
        }
        // For ten elements in direction 2 the even positions are charged to the space estimate, so
        // sums and counts must swap together or each average would use the wrong divisor.
        if (direction == 2 && n == 10) {
            int64_t t = sb;
            sb = ss;
            ss = t;
            int32_t c = nb;
            nb = ns;
            ns = c;
        }
    } else {
        for (int32_t i = 0; i < n; ++i) {
            const int32_t w = edges[i + 1] - edges[i];
            if ((i & 1) == 0)
                sb += w;
            else
                ss += w;
        }
        // Here pattern is a number of modules, and the remainder of the character belongs to the
        // other colour. With modules 11 and pattern 6, the sums are judged against 6 and 5
        // modules.
        nb = pattern;
        ns = modules - pattern;
        // Only the sums swap: the counts already belong to bars and spaces, while the sums were
        // gathered by position.
        if (direction == 0) {
            int64_t t = sb;
            sb = ss;
            ss = t;
        }
    }
    const int32_t sbi = static_cast<int32_t>(sb), ssi = static_cast<int32_t>(ss);
    const bool hasBar = nb > 0, hasSpace = ns > 0;
    // Two modules at an estimate of 20 predict 40; a measured 36 scores 90, as would a prediction
    // of 36 against a measured 40.
    const int32_t qb =
        hasBar ? ratioPercent(sbi, static_cast<int32_t>(static_cast<int64_t>(nb) * *barEst)) : 0;
    const int32_t qs =
        hasSpace ? ratioPercent(ssi, static_cast<int32_t>(static_cast<int64_t>(ns) * *spaceEst))
                 : 0;
    int32_t quality = 0;
    // The mean rounds halves up, so 90 and 95 give 93. When one colour has no counted elements,
    // the other decides alone.
    if (hasBar && hasSpace)
        quality = (qb + qs + 1) / 2;
    else if (hasBar)
        quality = qb;
    else if (hasSpace)
        quality = qs;
    // A character at or below the threshold leaves both estimates untouched, so a bad read cannot
    // pull them away. Otherwise a sum of 36 over two modules sets the estimate to 18, which the
    // next character is measured against.
    if (quality > threshold) {
        if (hasBar)
            *barEst = sbi / nb;
        if (hasSpace)
            *spaceEst = ssi / ns;
    }
    return quality;
}

int32_t cd1gcp00(int32_t *index, const int32_t *expected, const int32_t *edges, int32_t count,
                 int32_t need, int32_t tolerance) {
    if (count < need)
        return -1;
    int32_t c = *index;
    // The list holds count + 1 edges: an index outside it cannot be trusted.
    if (c < 0 || c > count)
        return -1;
    // Steps go two edges at a time to keep the bar/space polarity, and stop as soon as the next
    // candidate is no closer. With an expected 500, tolerance 15 and edges[c] at 540, an edge two
    // back at 505 is taken.
    const int32_t d = *expected;
    const int32_t e = edges[c] - d;
    if (e >= tolerance) {
        while (c - 2 >= 0 && absDiff(edges[c - 2], d) < absDiff(edges[c], d))
            c -= 2;
    } else if (e <= -tolerance) {
        // Never look beyond the last edge of the list.
        while (c + 2 <= count && absDiff(edges[c + 2], d) < absDiff(edges[c], d))
            c += 2;
    }
    *index = c;
    // The index has been stored by now, so callers see the moved value even on failure. The move
    // may have gone forwards, hence the second check that need elements remain after it.
    if (count < need + c)
        return -1;
    if (absDiff(edges[c], d) > tolerance)
        return -2;
    return 0;
}

int32_t cd1imx00(int32_t moduleEstimate, int32_t index, int32_t securityLevel) {
    if (index < 0 || index >= kLinearSymbologies)
        return 0;
    // For indices 0 to 2 at security level 0 the table is bypassed: an estimate of 15 answers 1,
    // 16 answers 0.
    if (index <= 2 && securityLevel == 0)
        return static_cast<int64_t>(moduleEstimate) * 10 <= 159 ? 1 : 0;
    return moduleEstimate < linearEarlyModuleLimit[index] ? 1 : 0;
}

// Estimates are in tenths of a sample, so they must scale with the step. The gap between the
// limits prevents flipping back and forth: 19 doubles to 38, still not above 60, and 61 halves to
// 30, still above 19.
void cd1ajr00(DecoderContext *ctx, int32_t moduleEstimate) {
    LinearState &lin = ctx->linear;
    int32_t *words[4] = {&lin.barModuleEstimate, &lin.spaceModuleEstimate, &lin.moduleEstimate,
                         &lin.farModuleEstimate};
    if (moduleEstimate <= 19 && lin.samplingStep == 2) {
        lin.samplingStep = 1;
        for (int32_t *w : words)
            *w = static_cast<int32_t>(static_cast<uint32_t>(*w) * 2u);
    } else if (moduleEstimate > 60 && lin.samplingStep == 1) {
        lin.samplingStep = 2;
        for (int32_t *w : words)
            *w /= 2;
    }
}

int32_t cd1css00(DecoderContext *ctx, int32_t wanted) {
    LinearState &lin = ctx->linear;
    LinearStartFn start = linear_startSlot(ctx, lin.locatorId);
    if (start == nullptr)
        return 0;
    // Slot 1 is tried first, and slot 0 only if slot 1 is empty, has no start or gives a direction
    // other than the wanted one. A wanted of 0 takes either direction.
    for (int32_t s = 1; s >= 0; --s) {
        ProbeEdgeSlot &slot = ctx->toolbox.slots[s];
        if (slot.count <= 0)
            continue;
        // Locals hold the estimates until the result is accepted, so a rejected slot leaves the
        // shared state unchanged.
        int32_t bar = 0, space = 0;
        const int32_t r = start(ctx, &bar, &space, slot.edges, slot.widths, slot.count);
        if (r <= 0 || (wanted != 0 && r != wanted))
            continue;
        lin.barModuleEstimate = bar;
        lin.spaceModuleEstimate = space;
        lin.moduleEstimate = static_cast<int32_t>((static_cast<int64_t>(bar) + space) / 2);
        lin.farModuleEstimate = 0;
        sml1cm01(ctx, slot.edges);
        return r;
    }
    return 0;
}

// Pass 0 must run before pass 1: it fills the rows with the symbologies still in play and their
// first result, which pass 1 combines with its own.
int32_t cd1tss00(DecoderContext *ctx, const int32_t *edges, const int32_t *widths, int32_t count,
                 int32_t pass) {
    LinearState &lin = ctx->linear;
    StartSearchTable &t = lin.startSearch;
    if (pass == 0) {
        bool any = false;
        for (int32_t i = 0; i < kLinearSymbologies; ++i)
            t.rows[i][0] = linear_symbologyEnabled(ctx, i);
        t.terminator = 0;
        for (int32_t i = 0; i < kLinearSymbologies; ++i) {
            if (t.rows[i][0] == 0)
                continue;
            LinearStartFn start = linear_startSlot(ctx, i);
            int32_t bar = 0, space = 0;
            const int32_t r = start != nullptr ? start(ctx, &bar, &space, edges, widths, count) : 0;
            t.rows[i][1] = r;
            if (r == 0) {
                // Dropping the row here keeps pass 1 from trying a symbology that had no match at
                // the first end.
                t.rows[i][0] = 0;
                continue;
            }
            if (!any) {
                lin.barModuleEstimate = bar;
                lin.spaceModuleEstimate = space;
                any = true;
            } else {
                // Several symbologies may match the same edges; the shared estimates keep the
                // largest bar and the largest space, which can come from different rows.
                if (bar > lin.barModuleEstimate)
                    lin.barModuleEstimate = bar;
                if (space > lin.spaceModuleEstimate)
                    lin.spaceModuleEstimate = space;
            }
        }
        // The lowest matching index is returned, but the other matching rows stay active for pass
        // 1 to settle.
        for (int32_t i = 0; i < kLinearSymbologies; ++i) {
            if (t.rows[i][0] != 0) {
                lin.moduleEstimate = static_cast<int32_t>(
                    (static_cast<int64_t>(lin.barModuleEstimate) + lin.spaceModuleEstimate) / 2);
                return i;
            }
        }
        return -1;
    }
    if (pass != 1)
        return -1;
    bool found = false;
    for (int32_t i = 0; i < kLinearSymbologies; ++i) {
        if (t.rows[i][0] == 0)
            continue;
        LinearStartFn start = linear_startSlot(ctx, i);
        int32_t bar = 0, space = 0;
        const int32_t r = start != nullptr ? start(ctx, &bar, &space, edges, widths, count) : 0;
        t.rows[i][2] = r;
        if (r != 0) {
            found = true;
            // With several matches, the last row's estimate stands, whichever index is returned
            // below.
            lin.farModuleEstimate = static_cast<int32_t>((static_cast<int64_t>(bar) + space) / 2);
        }
    }
    if (!found)
        return -1;
    for (int32_t i = 0; i < kLinearSymbologies; ++i) {
        if (t.rows[i][0] == 0)
            continue;
        const int32_t a = t.rows[i][1], b = t.rows[i][2];
        // A sum of 3 means one end read as a start (1) and the other as a stop (2), in either
        // order. UPC-E is also accepted when both ends answer 1.
        if (a + b == 3 || (i == LinUpcE && a == 1 && b == 1))
            return i;
    }
    return -1;
}

// Estimates read by the result checks of the delivery.
int32_t linear_spaceModuleEstimate(const DecoderContext *ctx) {
    // After pass 0 of cd1tss00 this is the largest space estimate among the matches, not
    // necessarily that of the returned symbology.
    return ctx->linear.spaceModuleEstimate;
}
int32_t linear_moduleEstimate(const DecoderContext *ctx) {
    return ctx->linear.moduleEstimate;
}
int32_t linear_samplingStep(const DecoderContext *ctx) {
    // The step gives the module estimates their scale: cd1ajr00 turns 30 at step 2 into 60 at step
    // 1 for the same printed width.
    return ctx->linear.samplingStep;
}
