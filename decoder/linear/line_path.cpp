// The line path: a linear symbol met at a point of a scan line, whose bar
// line at one end has been traced, is walked across to its far end, closed
// into a quadrilateral, tidied against its end patterns, read on the
// 17-line driver (or at double resolution) and delivered.
#include <array>
#include <cstdlib>

#include "frame/context.h"
#include "frame/filters.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/resample.h"
#include "frame/work_image.h"
#include "databar/databar_api.h"
#include "kxd.h"
#include "linear/corner_fit.h"
#include "linear/engine.h"
#include "linear/line_path.h"
#include "linear/line_util.h"
#include "linear/profile.h"
#include "linear/search_api.h"
#include "stacked/stacked_api.h"

namespace {

// Turns the traced bar line at one end of a symbol into a delivered read. lct1gt00 corrects the
// module estimates for the scan angle, checks the near quiet zone and sends up to seven walks
// across the bars; the first to classify a far end hands over to decodeFound. If none does, the
// extents reached suggest a second direction, and after that PDF417 and postal symbols have their
// own decoders. The steps share ctx->linear, whose module estimates are tenths of a sampling step,
// and the toolbox slots, of which slot 2 is scratch. Walk limits derive from the estimates, so
// rescaling comes before prepareWalks.
constexpr int32_t kPdf417Locator = 7;
constexpr int32_t kPostalLocator = 29;
constexpr uint32_t kCodablockEx = 1u << 11;
constexpr uint32_t kUpsampledFlag = 0x2000u;

// Per LinearSymbologyIndex: quiet zone (modules), walk run limit (eighths
// of a module) and character span (modules).
constexpr int32_t kQuietModules[kLinearSymbologies] = {5, 8, 8, 5, 5, 5, 5, 5, 5,
                                                       6, 6, 5, 5, 5, 5, 5, 5, 0};
constexpr int32_t kRunLimit[kLinearSymbologies] = {15, 23, 13, 13, 11, 10, 13, 18, 23,
                                                   20, 20, 18, 16, 16, 16, 16, 23, 0};
constexpr int32_t kCharSpan[kLinearSymbologies] = {15, 18, 13, 11, 9,  7, 7, 17, 18,
                                                   16, 16, 9,  9,  16, 9, 9, 18, 0};
// Middle first, then alternately to either side. The order carries meaning: in lct1gt00, extents 1
// and 3 belong to the minus side and 2 and 4 to the plus side. The unit is a seventh of the bar
// line for quiet zones and a fifth for walks.
constexpr int32_t kWalkOffsets[7] = {0, -1, 1, -2, 2, -3, 3};

// An id outside the tables reads as 0 instead of past their end. The postal id 29 gets 0 this way,
// so its quiet zone in prepareWalks shrinks to the fixed 2 * step margin.
int32_t tableAt(const int32_t *table, int32_t id) {
    return id >= 0 && id < kLinearSymbologies ? table[id] : 0;
}

int32_t stepOf(const DecoderContext *ctx) {
    return ctx->linear.samplingStep == 2 ? 2 : 1;
}

// Bit 0 of i2of5Lengths shortens the quiet zone of ids 1 and 2 from 8 modules to 5;
// classifyExcluded tests the same bit for id 1.
int32_t quietModules(const DecoderContext *ctx, int32_t id) {
    if ((id == 1 || id == 2) && (ctx->settings.i2of5Lengths & 1))
        return 5;
    return tableAt(kQuietModules, id);
}

// Whole-pixel point p + dist x u (u in Q10).
void along(int32_t out[2], const int32_t p[2], int64_t dist, const UnitVector &u) {
    out[0] = p[0] + roundQ10(dist * u.x);
    out[1] = p[1] + roundQ10(dist * u.y);
}

// Quiet zone beside a bar line: 0 present, -1 missing. Mode 0 looks
// behind the line's own end (against the walk), mode 1 beyond the far end.
int32_t checkQuietZone(DecoderContext *ctx, int32_t mode, const UnitVector &walk,
                       const int32_t p0[2], const int32_t p1[2], int32_t id) {
    if (id == kPdf417Locator)
        return 0;
    LinearState &lin = ctx->linear;
    const ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t g1 = sl[0].levelMax, g2 = sl[1].levelMax;
    // The limit is 11/16 of the mean light level, or 13/16 when either level is saturated at 255.
    // Levels 160 and 160 give 110; 255 and 201 have mean 228 and give 185.
    int32_t dark = (g1 < 255 && g2 < 255) ? ((g1 + g2) / 2 * 11) / 16 : ((g1 + g2) / 2 * 13) / 16;
    // For UPC-E the limit is at least halfway between slot 0's levelMax and barLevelMax, so this
    // step can make the check stricter but not looser.
    if (id == LinUpcE) {
        const int32_t raised = (g1 + sl[0].barLevelMax) / 2;
        dark = raised > dark ? raised : dark;
    }
    const int32_t m = mode == 0 ? lin.moduleEstimate : lin.farModuleEstimate;
    const int32_t step = stepOf(ctx);
    const int32_t q = quietModules(ctx, id);
    // Sampling begins two modules away from the bar line, so that the bar itself is not taken for
    // dirt in the quiet zone. With a module of 30 (3 samples), step 1 and 5 quiet modules, the
    // line runs from 6 to 15 pixels. Modules under 20 count as 20 for the outer end.
    const int64_t inner = 2 * int64_t{m} * step / 10;
    int64_t outer = ((m > 20 ? int64_t{m} : 20) * q * step + 5) / 10;
    if (id == LinCode128)
        outer -= (int64_t{m} * step + 5) / 10;
    const int32_t sign = mode == 0 ? -1 : 1;
    const int64_t mx = (int64_t{p0[0]} + p1[0]) / 2, my = (int64_t{p0[1]} + p1[1]) / 2;
    const int64_t lx = int64_t{p1[0]} - p0[0], ly = int64_t{p1[1]} - p0[1];
    const int32_t savedWidth = lin.charWidthEstimate;
    lin.charWidthEstimate = 0; // plain grey levels, no dim scaling
    int32_t failed = 0;
    // The offsets reach 3/7 of the line to each side of its middle, which keeps all seven starting
    // points between the two traced ends.
    for (int32_t k : kWalkOffsets) {
        const int32_t base[2] = {static_cast<int32_t>(mx + k * lx / 7),
                                 static_cast<int32_t>(my + k * ly / 7)};
        int32_t a[2], b[2];
        along(a, base, sign * inner, walk);
        along(b, base, sign * outer, walk);
        const int32_t n = sml1sa02(ctx, a[0], a[1], b[0], b[1], 1);
        // A line that yields no samples is passed over and so counts in favour of the quiet zone,
        // not against it.
        if (n <= 0)
            continue;
        const int32_t *s = lin.profile.samples;
        bool fail = false;
        int32_t jump = 0;
        bool nearDark = false;
        for (int32_t i = 0; i < n && !fail; ++i) {
            fail = s[i] < dark;
            nearDark = nearDark || int64_t{s[i]} * 10 < int64_t{dark} * 11;
            if (i > 0) {
                const int32_t d = std::abs(s[i] - s[i - 1]);
                jump = d > jump ? d : jump;
            }
        }
        // Interleaved 2 of 5 is also failed by a faint mark: some sample within 10 percent above
        // the dark limit, together with a step of more than 35 between neighbouring samples. A
        // slow shade across the zone does not trigger this.
        if (!fail && id == LinInterleaved2of5 && nearDark && jump > 35)
            fail = true;
        failed += fail ? 1 : 0;
    }
    // Put back before returning, because the zero was only meant for the sampling above and the
    // estimate is used again later.
    lin.charWidthEstimate = savedWidth;
    // Four of the seven lines must fail, so dirt or a scratch touching up to three of them is
    // tolerated.
    return failed >= 4 ? -1 : 0;
}

// Elements sampled from `offset` sampling steps beyond p to `span` pixels
// beyond it, in a slot of their own (slot 2, not needed during the walk).
int32_t countElementsAcross(DecoderContext *ctx, const int32_t p[2], const UnitVector &dir,
                            int32_t span, int32_t offset) {
    int32_t a[2], b[2];
    along(a, p, int64_t{offset} * stepOf(ctx), dir);
    along(b, p, span, dir);
    const int32_t r = sml1sa00(ctx, a[0], a[1], b[0], b[1], 1, 0, 2, 1);
    // A failed sampling counts as no elements, so a count left in the slot by an earlier call is
    // not read.
    return r < 0 ? 0 : ctx->toolbox.slots[2].count;
}

// The far end seen from a point: its LinearSymbologyIndex with its bar
// line in out1, out2, or -1.
int32_t classifyFarEnd(DecoderContext *ctx, int32_t out1[2], int32_t out2[2], const UnitVector &dir,
                       const int32_t point[2], int32_t mode, int32_t runLimit) {
    FixPoint fp[3] = {};
    const PointProbe probe = {point[0], point[1], 1, runLimit};
    const int32_t kind = cd1vld00(ctx, fp, -dir.x, -dir.y, &probe);
    if (kind < 0 || kind >= kLinearSymbologies)
        return -1;
    if (uil1gt01(ctx, out1, out2, fp + 1, 0) <= 0)
        return -1;
    if (!(mode == 1 && kind != LinUpcE) && checkQuietZone(ctx, 1, dir, out1, out2, kind) != 0)
        return -1;
    return kind;
}

struct Walk {
    // Pixels. A longer light run may be the quiet zone; walkAcrossBars also uses 3/2 and 2/3 of
    // it.
    int32_t qz;
    // Tenths of a pixel, handed to the classifier through PointProbe.
    int32_t runLimit;
    // Least grey difference between neighbouring samples that counts as an edge at the start of a
    // walk. A walk lowers its own copy, so the next one starts from this value again.
    int32_t threshold;
};

// Symbols with these ids at the near end get no far-end attempt from a dark run; they depend on a
// light run that is long enough. Id 1 is let through when bit 0 of i2of5Lengths is set.
bool classifyExcluded(const DecoderContext *ctx, int32_t id) {
    if (id == 8 || id == 9 || id == 12 || id == 16 || id == 2)
        return true;
    return id == 1 && (ctx->settings.i2of5Lengths & 1) == 0;
}

// Walks from `start` along `dir` across the bars: the far end's LocatorId
// (its bar line in out1, out2) or minus the extent reached.
int32_t walkAcrossBars(DecoderContext *ctx, int32_t out1[2], int32_t out2[2],
                       const int32_t start[2], const UnitVector &dir, Walk &w, int32_t tryNo) {
    const LinearState &lin = ctx->linear;
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t id = lin.locatorId;
    const int32_t step = stepOf(ctx);
    // Below 1.5 samples a module, every sampling step is looked at; coarser bars allow every
    // second one. A stride as wide as a fine bar could step over it.
    const int32_t ws = lin.moduleEstimate < 15 ? step : 2 * step;
    // No far end is tried before this distance, which keeps a wide gap near the start from passing
    // for the end. A module of 30 gives 75 pixels, or 120 when i2of5Lengths is 4 or more.
    const int32_t wmin = lin.moduleEstimate * (ctx->settings.i2of5Lengths >= 4 ? 40 : 25) / 10;
    const int32_t qz = w.qz, qz15 = w.qz * 3 / 2, qz23 = 2 * w.qz / 3;
    int32_t threshold = w.threshold;
    if (img.pixels == nullptr || !imageContains(img, start[0], start[1]))
        return -1;
    auto pointAt = [&](int32_t dist, int32_t out[2]) { along(out, start, dist, dir); };
    auto pixelAt = [&](int32_t dist, int32_t &v) {
        int32_t p[2];
        pointAt(dist, p);
        if (!imageContains(img, p[0], p[1]))
            return false;
        v = imagePixel(img, p[0], p[1]);
        // Inverted for reversed symbols, so that the code below can treat bars as the dark runs in
        // either case.
        if (lin.polarity == -1)
            v = 255 - v;
        return true;
    };
    int32_t prev = 0;
    pixelAt(0, prev);
    // The walk starts on the traced bar, hence in a dark run. seenLight turns true only once a
    // complete light run has been crossed.
    bool dark = true, seenLight = false;
    int32_t runStart = 0;
    int32_t lastRise = -1, mark = 0, lastDarkStart = 0, lightBeforeLastDark = 0;
    int32_t lastLightLength = 0;
    int32_t attemptRise = -1, lastAttemptEdge = -1;
    bool attempted = false;
    int32_t changes = 0, largest = 0;
    int32_t darkThird = 255;
    auto classify = [&](int32_t dist, int32_t mode) {
        attempted = true;
        // Remembers which dark-to-light edge the attempt belonged to. lastAttemptEdge prevents a
        // second dark-run attempt before a new edge has been passed, and attemptRise becomes the
        // extent reported if the walk fails.
        attemptRise = lastRise;
        lastAttemptEdge = lastRise;
        int32_t p[2];
        pointAt(dist, p);
        return classifyFarEnd(ctx, out1, out2, dir, p, mode, w.runLimit);
    };
    for (int32_t i = 1; i < 1 << 20; ++i) {
        const int32_t d = i * ws;
        int32_t v;
        // The image ended. If the walk was in light, that light may be a quiet zone cut off by the
        // border, so the end is tried once more before giving up.
        if (!pixelAt(d, v)) {
            if (!dark && d > wmin) {
                const int32_t r = classify(runStart, 0);
                if (r >= 0)
                    return r;
            }
            return -1;
        }
        const int32_t diff = v - prev;
        const int32_t change = diff < 0 ? -diff : diff;
        largest = change > largest ? change : largest;
        bool counted = false;
        if (dark && diff > threshold) {
            counted = true;
            lightBeforeLastDark = lastLightLength;
            lastDarkStart = runStart;
            lastRise = d;
            // Three quarters of the way up the edge: from 80 to 200 this is 170. A later dark run
            // must have its third sample below this level to be worth an attempt.
            mark = (3 * v + prev) / 4;
            dark = false;
            runStart = d;
        } else if (!dark && diff < -threshold) {
            counted = true;
            const int32_t length = d - runStart;
            // Tested when the light run ends, before runStart moves on, because runStart still
            // marks where the last bar stopped and the probe has to begin there.
            if (length > qz && d > wmin) {
                const int32_t r = classify(runStart, 0);
                if (r >= 0)
                    return r;
            }
            lastLightLength = length;
            seenLight = true;
            dark = true;
            runStart = d;
            darkThird = 255;
        }
        // After each 20 edges the threshold may drop to a third of the largest step seen among
        // them: 60 gives 20. It is never raised, and values of 4 or less are ignored so that noise
        // does not become edges. The short-circuit keeps changes counting edges only.
        if (counted && ++changes % 20 == 0) {
            const int32_t t = largest / 3;
            if (t > 4 && t < threshold) {
                threshold = t;
                ctx->search.classifierScratch[kScratchAdaptedContrast] = t;
            }
            largest = 0;
        }
        prev = v;
        const int32_t length = d - runStart;
        if (dark) {
            // The third sample of the run. Until it is reached darkThird stays 255, which cannot
            // be below mark, so a run that short gives no attempt.
            if (length == 2 * ws)
                darkThird = v;
            // Walks 5 and 6 start three fifths of the line length from its middle, just beyond its
            // traced ends, and may not be on the symbol at all. A long first dark run there ends
            // the walk at once.
            if (!seenLight && length > qz15 && (tryNo == 5 || tryNo == 6))
                return -1;
            // A dark run is suspicious sooner, at one quiet zone instead of one and a half, when
            // the light run before it was already at least nearly as wide as a quiet zone.
            const bool longRun = (length > qz && lastLightLength > qz23) || length > qz15;
            if (!longRun)
                continue;
            if (d > wmin && lastRise > lastAttemptEdge && darkThird < mark &&
                !classifyExcluded(ctx, id)) {
                const int32_t r = classify(runStart, 1);
                if (r >= 0)
                    return r;
            }
            int32_t p[2];
            pointAt(runStart, p);
            // Elements that the edge threshold missed may still be found by the sampler. With
            // fewer than two the bars are over and the walk ends; otherwise the run is restarted
            // here and the walk goes on. PDF417 goes on in either case.
            if (countElementsAcross(ctx, p, dir, qz15, -6) < 2 && id != kPdf417Locator)
                break;
            runStart = d;
            darkThird = 255;
        } else if (length > qz15) {
            if (d > wmin) {
                const int32_t r = classify(runStart, 0);
                if (r >= 0)
                    return r;
            }
            int32_t p[2];
            pointAt(runStart, p);
            // Three or more elements ahead mean the wide light run was a gap or a faint stretch
            // inside the symbol. Restarting the run at d stops the same gap from ending the walk
            // on the next sample.
            if (countElementsAcross(ctx, p, dir, qz15, 2) >= 3) {
                runStart = d;
                continue;
            }
            // The last dark run had a wide light run before it as well, so it may be a mark
            // outside the symbol. The end is therefore tried once more at the start of that dark
            // run.
            if (lightBeforeLastDark >= qz23 && !classifyExcluded(ctx, id)) {
                const int32_t r = classify(lastDarkStart, 1);
                if (r >= 0)
                    return r;
            }
            break;
        }
    }
    // After an attempt, the edge it was made at is reported and not any edge passed later, so
    // extents from neighbouring walks can be compared. Without a usable edge the extent is 1.
    const int32_t extent = attempted ? attemptRise : lastRise;
    return extent > 0 ? -extent : -1;
}

// The end pattern at a point: its span in tenths of a sample, or 0.
int32_t matchEndPattern(DecoderContext *ctx, const FixPoint &q, const int32_t *ref, int32_t sum,
                        int32_t length, const UnitVector &dir, int32_t module) {
    const int32_t step = stepOf(ctx);
    const ProbeEdgeSlot &s = ctx->toolbox.slots[2];
    auto sampleOver = [&](int32_t len) {
        // Starts six steps before q, because the corner may already lie inside the first bar.
        // growQuadSide takes the same six steps off again.
        const int64_t back = 6 * int64_t{step}, fwd = int64_t{len} + 6 * step;
        const int32_t x0 = fixRound(static_cast<int32_t>(q.x - back * dir.x));
        const int32_t y0 = fixRound(static_cast<int32_t>(q.y - back * dir.y));
        const int32_t x1 = fixRound(static_cast<int32_t>(q.x + fwd * dir.x));
        const int32_t y1 = fixRound(static_cast<int32_t>(q.y + fwd * dir.y));
        return sml1sa00(ctx, x0, y0, x1, y1, 1, 0, 2, 1) >= 0 ? s.count : 0;
    };
    // Six elements need seven edges. The longer line, 6/5 of the length, is tried only if the
    // first one gave too few.
    if (sampleOver(length) <= 5 && sampleOver(length * 6 / 5) <= 5)
        return 0;
    const int64_t T = s.edges[6] - s.edges[0];
    if (T <= 0 || sum <= 0)
        return 0;
    double squares = 0;
    for (int32_t i = 0; i < 6; ++i) {
        const int64_t diff = int64_t{s.edges[i + 1] - s.edges[i]} * sum - int64_t{ref[i]} * T;
        // Scaled to the reference, no element may be off by more than one module. With sum 330,
        // span 300 and module 30, an element of 60 against 60 gives 19800 - 18000 = 1800, which is
        // within 300 * 30 = 9000.
        if ((diff < 0 ? -diff : diff) > T * module)
            return 0;
        squares += static_cast<double>(diff) * static_cast<double>(diff);
    }
    const double t2 = static_cast<double>(T) * static_cast<double>(T);
    // The six errors together are limited too: the root of their summed squares must stay below a
    // tenth of the reference width, 33 for a sum of 330. Many small errors can fail here although
    // each passed above.
    if (squares * 100.0 / t2 >= static_cast<double>(sum) * static_cast<double>(sum))
        return 0;
    return static_cast<int32_t>(T);
}

// What is expected at one end: six element widths and their sum in tenths of a sample, the module
// there, and the length to sample in pixels. The widths are only pointed to, so their table must
// outlive this object.
struct EndPattern {
    const int32_t *ref;
    int32_t sum;
    int32_t module;
    int32_t length;
};

// Moves a corner along its long side to where the end pattern still
// matches.
void growQuadSide(DecoderContext *ctx, int32_t corner[2], const int32_t fixed[2],
                  const UnitVector &patternDir, const UnitVector &sideDir, const EndPattern &e,
                  int32_t r, int32_t lThis, int32_t lOther, bool flag) {
    const int32_t step = stepOf(ctx);
    // One module plus one sample per try: a module of 30 gives 4 pixels at step 1. The sampled
    // line is the known span plus two modules, so a span of 330 gives 39 pixels.
    const int32_t stride = (e.module / 10 + 1) * step;
    const int32_t sampled = (step * (r + 2 * e.module)) / 10;
    auto at = [&](int32_t dist) {
        return FixPoint{static_cast<int32_t>(int64_t{fixed[0]} * 1024 + int64_t{dist} * sideDir.x),
                        static_cast<int32_t>(int64_t{fixed[1]} * 1024 + int64_t{dist} * sideDir.y)};
    };
    int32_t dist = lOther + 2 * stride;
    int32_t found = -1;
    // The first edge of the last match: a failed try overwrites the slot.
    int32_t firstEdge = 0;
    auto matches = [&](int32_t at_) {
        if (matchEndPattern(ctx, at(at_), e.ref, e.sum, sampled, patternDir, e.module) <= 0)
            return false;
        firstEdge = ctx->toolbox.slots[2].edges[0];
        return true;
    };
    if (matches(dist)) {
        found = dist;
        for (int32_t guard = 0; guard < 256; ++guard) {
            const int32_t next = found + stride;
            if (!matches(next))
                break;
            found = next;
        }
    } else {
        // For the shorter side the way back ends near its present length: with 200 against 120 and
        // a stride of 4, 22 tries lead from 208 down to 120. With flag set the side is not the
        // shorter one, and the way back covers nearly its whole length.
        const int32_t n = flag ? lOther / stride : (lOther - lThis) / stride + 2;
        for (int32_t i = 0; i < n && i < 256; ++i) {
            dist -= stride;
            if (matches(dist)) {
                found = dist;
                break;
            }
        }
    }
    if (found < 0)
        return;
    const FixPoint p = at(found);
    // Puts the corner on the first edge of the pattern instead of on the probing point. The edge
    // is in tenths of a step from the sampling start, six steps back: at step 1, an edge at 75
    // moves the point 1 pixel.
    const int64_t shift = int64_t{firstEdge} * step / 10 - 6 * step;
    corner[0] = fixRound(static_cast<int32_t>(p.x + shift * patternDir.x));
    corner[1] = fixRound(static_cast<int32_t>(p.y + shift * patternDir.y));
}

UnitVector unitBetween(const int32_t a[2], const int32_t b[2], int32_t *length) {
    UnitVector u{0, 0};
    const int32_t l = fxmtgt00(&u, a[0], a[1], b[0], b[1]);
    if (length != nullptr)
        *length = l;
    return u;
}

UnitVector negated(const UnitVector &u) {
    return {-u.x, -u.y};
}

// Tidies a quadrilateral whose long sides differ much in length: the short
// side's corner is moved to where its end pattern still matches.
void repairQuad(DecoderContext *ctx, int32_t startWord) {
    int32_t(*P)[2] = ctx->result.corners;
    LinearState &lin = ctx->linear;
    int32_t L03 = 0, L12 = 0;
    const UnitVector u03 = unitBetween(P[0], P[3], &L03);
    const UnitVector u12 = unitBetween(P[1], P[2], &L12);
    // Acts only when one end line is at most 80 percent of the other: 160 against 200 is repaired,
    // 161 is left alone.
    if (!(int64_t{L03} * 100 <= int64_t{L12} * 80 || int64_t{L12} * 100 <= int64_t{L03} * 80))
        return;
    const UnitVector u01 = unitBetween(P[0], P[1], nullptr);
    const UnitVector u32 = unitBetween(P[3], P[2], nullptr);
    // The end lines of a symbol are parallel: the longer one was traced
    // further along its bar and gives the better direction of both.
    // A line traced short can be several degrees off.
    const UnitVector uLong = L03 >= L12 ? u03 : u12;
    const int32_t *first = linear_startWidths(ctx, 0), *second = linear_startWidths(ctx, 1);
    const int32_t step = stepOf(ctx);
    auto makeEnd = [&](const int32_t *ref, int32_t module) {
        int32_t sum = 0;
        for (int32_t i = 0; i < 6; ++i)
            sum += ref[i];
        return EndPattern{ref, sum, module, 3 * step * sum / 20};
    };
    const bool forward = startWord == 1;
    const EndPattern endA =
        forward ? makeEnd(first, lin.moduleEstimate) : makeEnd(second, lin.farModuleEstimate);
    const EndPattern endB =
        forward ? makeEnd(second, lin.farModuleEstimate) : makeEnd(first, lin.moduleEstimate);
    // The test point lies a module plus one pixel in from the corner along the end line, since at
    // the corner itself the bars may already have stopped.
    auto inward = [](const int32_t p[2], const UnitVector &side, int32_t off) {
        return FixPoint{static_cast<int32_t>(int64_t{p[0]} * 1024 + int64_t{off} * side.x),
                        static_cast<int32_t>(int64_t{p[1]} * 1024 + int64_t{off} * side.y)};
    };
    const int32_t offA = endA.module / 10 + 1, offB = endB.module / 10 + 1;
    auto test = [&](int32_t corner, const UnitVector &pd) {
        const EndPattern &e = (corner == 0 || corner == 3) ? endA : endB;
        const int32_t off = (corner == 0 || corner == 3) ? offA : offB;
        FixPoint q;
        switch (corner) {
        case 0:
            q = inward(P[0], u03, off);
            break;
        case 3:
            q = inward(P[3], u03, -off);
            break;
        case 1:
            q = inward(P[1], u12, off);
            break;
        default:
            q = inward(P[2], u12, -off);
            break;
        }
        return matchEndPattern(ctx, q, e.ref, e.sum, e.length, pd, e.module);
    };
    int32_t r0 = test(0, u01), r3 = test(3, u32), r1 = test(1, negated(u01)),
            r2 = test(2, negated(u32));
    bool grown[4] = {false, false, false, false};
    auto grow = [&](int32_t corner, const UnitVector &pd) {
        // Corner 3 from 0, 2 from 1, 0 from 3, 1 from 2.
        static constexpr int32_t kFixed[4] = {3, 2, 1, 0};
        const int32_t f = kFixed[corner];
        const EndPattern &e = (corner == 0 || corner == 3) ? endA : endB;
        const bool longSide03 = corner == 0 || corner == 3;
        const int32_t lThis = longSide03 ? L03 : L12, lOther = longSide03 ? L12 : L03;
        // Decides how far growQuadSide searches back. The equality counts for side 0-3 only.
        const bool flag = longSide03 ? lOther <= lThis : lOther < lThis;
        const UnitVector side = corner == 2 || corner == 3 ? uLong : negated(uLong);
        int32_t rFixed = f == 0 ? r0 : f == 1 ? r1 : f == 2 ? r2 : r3;
        if (rFixed <= 0) // the fixed corner did not match: the span of its end's other corner
            rFixed = longSide03 ? (f == 0 ? r3 : r0) : (f == 1 ? r2 : r1);
        // Neither corner of this end matched, so there is no span to size the sampling by. The
        // corner is left alone and not marked as grown.
        if (rFixed <= 0)
            return;
        grown[corner] = true;
        growQuadSide(ctx, P[corner], P[f], pd, side, e, rFixed, lThis, lOther, flag);
    };
    // The sign is dropped: 0 means a right angle and about 1024 * 1024 means parallel, so the
    // smaller value belongs to the squarer pair.
    auto dot = [](const UnitVector &a, const UnitVector &b) {
        const int64_t v = int64_t{a.x} * b.x + int64_t{a.y} * b.y;
        return v < 0 ? -v : v;
    };
    // Fixed here, before the branches below test some corners again; the last step relies on the
    // first results.
    const bool allMatch = r0 > 0 && r1 > 0 && r2 > 0 && r3 > 0;
    if (r0 > 0 && r1 > 0) {
        if (r2 > 0 && r3 > 0) {
            // The long side that is square to the end lines is the good one;
            // the other long side ends at the misplaced corner, which is
            // grown with the good side's pattern direction.
            if (L03 < L12) {
                if (dot(u01, uLong) < dot(u32, uLong))
                    grow(3, u01);
                else
                    grow(0, u32);
            } else {
                if (dot(u01, uLong) < dot(u32, uLong))
                    grow(2, negated(u01));
                else
                    grow(1, negated(u32));
            }
        } else if (r3 == 0 && r2 == 0) {
            // Both corners failed with the direction of their own side, which is wrong if either
            // corner is misplaced. They are tested again with the direction of the side that
            // matched. At most one is grown, corner 3 before corner 2.
            r3 = test(3, u01);
            r2 = test(2, negated(u01));
            if (r3 == 0)
                grow(3, u01);
            else if (r2 == 0)
                grow(2, negated(u01));
        }
    } else if (r2 > 0 && r3 > 0) {
        if (r0 == 0 && r1 == 0) {
            r0 = test(0, u32);
            r1 = test(1, negated(u32));
            if (r0 == 0)
                grow(0, u32);
            else if (r1 == 0)
                grow(1, negated(u32));
        }
    }
    const bool short03 = L03 < L12;
    // The long end line matched at both corners and the short one at one
    // corner only: the corner that failed lies beyond the bars' end (the
    // trace overshot there), and the line was cut short at the other.
    // That other corner is grown from it, with the pattern direction of
    // the long side through the failed corner (the grown corner's own side
    // leans by as much as the line was cut short).
    {
        const int32_t ra = short03 ? r0 : r1, rb = short03 ? r3 : r2;
        const int32_t rl0 = short03 ? r1 : r0, rl1 = short03 ? r2 : r3;
        const int32_t ca = short03 ? 0 : 1, cb = short03 ? 3 : 2;
        const bool none = !grown[0] && !grown[1] && !grown[2] && !grown[3];
        if (none && rl0 > 0 && rl1 > 0 && (ra > 0) != (rb > 0)) {
            const int32_t c = ra > 0 ? ca : cb;
            const UnitVector good =
                ra > 0 ? (short03 ? u32 : negated(u32)) : (short03 ? u01 : negated(u01));
            grow(c, good);
        }
    }
    // With the end pattern matched at all four corners, the short end line
    // may have been traced short at either end, and telling which from
    // directions alone is unreliable when it is short. While it is still
    // much shorter than the other, its other corner is grown too: a corner
    // already at the end of its bars stays where the end pattern stops
    // matching.
    const bool goodIs01 = dot(u01, uLong) < dot(u32, uLong);
    const int32_t firstGrow = short03 ? (goodIs01 ? 3 : 0) : (goodIs01 ? 2 : 1);
    // The pairs add up to 3, so this gives 3 and 0, or 2 and 1. With all four matched, the first
    // was already grown above and is skipped; the second is judged on the length measured after
    // that.
    const int32_t order[2] = {firstGrow, 3 - firstGrow};
    for (int32_t c : order) {
        int32_t shortLen = 0;
        unitBetween(short03 ? P[0] : P[1], short03 ? P[3] : P[2], &shortLen);
        const int32_t longLen = short03 ? L12 : L03;
        if (!allMatch || int64_t{shortLen} * 100 > int64_t{longLen} * 80 || grown[c])
            continue;
        const UnitVector good = goodIs01 ? u01 : u32;
        if (short03) {
            // grow reads L03 and L12 by reference, so the new length has to be stored first or the
            // search back would be sized for the old one.
            L03 = shortLen;
        } else {
            L12 = shortLen;
        }
        grow(c, c == 0 || c == 3 ? good : negated(good));
    }
}

// The mean length of sides 0-1 and 3-2 (across the bars), pixels.
int64_t quadLength(const DecodeResult &res) {
    int64_t sum = 0;
    for (const auto &side : {std::array<int, 2>{0, 1}, std::array<int, 2>{3, 2}}) {
        const int64_t dx = int64_t{res.corners[side[1]][0]} - res.corners[side[0]][0];
        const int64_t dy = int64_t{res.corners[side[1]][1]} - res.corners[side[0]][1];
        sum += static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
    }
    return sum / 2;
}

void clearRead(DecodeResult &res) {
    res.symbology = 0;
    res.symbologyEx = 0;
    res.dataLength = 0;
}

// A 2 of 5 read whose bars go on past an end of its quadrilateral (the
// stop was found at a scratch inside the symbol), or too short for it:
// true, with the result cleared. The bars are looked for in the image
// searched, at the module the search estimated.
bool refusedAsPartOfLonger(DecoderContext *ctx) {
    DecodeResult &res = ctx->result;
    // Tenths of a pixel: the estimate is in tenths of a sampling step.
    const int64_t module = int64_t{ctx->linear.moduleEstimate} * stepOf(ctx);
    if (!linear_partOfLongerSymbol(ctx, res.corners[0], res.corners[3], res.corners[1],
                                   res.corners[2], module) &&
        !linear_shorterThanExtent(ctx, quadLength(res), module))
        return false;
    clearRead(res);
    return true;
}

// The refusal check comes between reading and cd1pdp00, so that a partial read is cleared before
// it is processed further. For Code 128 a plain failure with the Codablock bit enabled and
// codablockRowStart at 103 leads to a second attempt as a stacked symbol.
int32_t decodeAlongQuad(DecoderContext *ctx) {
    const int32_t r = cd1dcd00(ctx);
    if (r == 0)
        return refusedAsPartOfLonger(ctx) ? -1 : cd1pdp00(ctx, 1);
    LinearState &lin = ctx->linear;
    if (r == -1 && (ctx->active.activeSymbologyMaskEx & kCodablockEx) &&
        lin.locatorId == LinCode128 && lin.codablockRowStart == 103) {
        int32_t corners[8];
        for (int k = 0; k < 4; ++k) {
            corners[2 * k] = ctx->result.corners[k][0];
            corners[2 * k + 1] = ctx->result.corners[k][1];
        }
        const int32_t got = cdbodc00(ctx, corners, 1);
        // The row data is reset whatever the outcome, so that rows of this attempt do not reach
        // the next symbol.
        lin.codablockRowData[0] = -1;
        lin.codablockRowData[1] = -1;
        lin.codablockRowData[2] = -1;
        return got;
    }
    return r;
}

// The quadrilateral read again on a 2x up-sampled copy of its surroundings.
int32_t redecodeUpsampled(DecoderContext *ctx, int32_t meanModule) {
    ToolboxState &tb = ctx->toolbox;
    LinearState &lin = ctx->linear;
    DecoderSettings &st = ctx->settings;
    const ImageDesc &im = st.image;
    // The work buffer may itself hold the image being searched (at its start
    // or past it): leave it alone.
    if (tbxInWorkBuffer(ctx) || im.pixels == nullptr)
        return -51;
    int32_t lo[2], hi[2];
    int32_t flat[8];
    for (int k = 0; k < 4; ++k) {
        flat[2 * k] = ctx->result.corners[k][0];
        flat[2 * k + 1] = ctx->result.corners[k][1];
    }
    uiiyeb00(ctx, lo, hi, nullptr, flat);
    // A margin of 12 pixels is added on each side that has room for it, which keeps the window
    // inside the image.
    if (lo[0] > 11)
        lo[0] -= 12;
    if (lo[1] > 11)
        lo[1] -= 12;
    if (hi[0] < im.width - 12)
        hi[0] += 12;
    if (hi[1] < im.height - 12)
        hi[1] += 12;
    int32_t w = hi[0] - lo[0], h = hi[1] - lo[1];
    w += w & 1;
    h += h & 1;
    if (w <= 0 || h <= 0)
        return -51;
    const int32_t got = percdsf1(ctx, lo[0], lo[1], w, h, 1);
    if (got == KXD_STOP)
        return KXD_STOP;
    if (got < 0)
        return -51;
    // The filter depends on the mean module: none below 1.2 samples, percbd00 from 1.2 to 1.7 and
    // percbg00 above that.
    if (meanModule >= 12 && meanModule <= 17)
        percbd00(tb.workPixels, tb.workWidth, tb.workHeight);
    else if (meanModule > 17)
        percbg00(tb.workPixels, tb.workWidth, tb.workHeight);
    int32_t saved[4][2];
    for (int k = 0; k < 4; ++k) {
        saved[k][0] = ctx->result.corners[k][0];
        saved[k][1] = ctx->result.corners[k][1];
        // Into the copy's coordinates: corner 100 with window start 88 becomes 24, and on the way
        // back 24 / 2 + 88 is 100 again.
        ctx->result.corners[k][0] = (saved[k][0] - lo[0]) * 2;
        ctx->result.corners[k][1] = (saved[k][1] - lo[1]) * 2;
    }
    const NestedWorkImage from = tbxEnterWorkImage(ctx);
    const RegionOfInterest window = st.searchWindow;
    st.searchWindow = {0, 0, tb.workWidth, tb.workHeight};
    const int32_t m = lin.moduleEstimate;
    const int32_t keepStep = lin.samplingStep;
    const int32_t keepBar = lin.barModuleEstimate, keepSpace = lin.spaceModuleEstimate;
    const int32_t keepFar = lin.farModuleEstimate, keepWidth = lin.charWidthEstimate;
    lin.barModuleEstimate *= 2;
    lin.spaceModuleEstimate *= 2;
    // The copy has twice the pixels per module, so the estimates double as well. The character
    // width is computed only after cd1ajr00, from the estimate as it stands then.
    lin.moduleEstimate = lin.farModuleEstimate = 2 * m;
    cd1ajr00(ctx, 2 * m);
    lin.charWidthEstimate = lin.moduleEstimate * tableAt(kCharSpan, lin.locatorId);
    tb.workImageFlags |= kUpsampledFlag;
    int32_t r;
    bool shortRead = false;
    if (lin.locatorId == kPdf417Locator) {
        r = cdpfeo00(ctx);
    } else {
        r = cd1dcd02(ctx);
        // The read against the quadrilateral at the module the copy's lines
        // measured (finer than the search's estimate).
        shortRead = r == 0 && linear_shorterThanExtent(ctx, quadLength(ctx->result),
                                                       int64_t{lin.moduleEstimate} * stepOf(ctx));
        if (r == 0)
            r = cd1pdp00(ctx, 1);
    }
    tb.workImageFlags &= ~kUpsampledFlag;
    st.searchWindow = window;
    tbxLeaveWorkImage(ctx, from);
    for (int k = 0; k < 4; ++k) {
        // Maps back the corners as the read left them, not the ones saved before it, so that any
        // refinement is kept.
        ctx->result.corners[k][0] = ctx->result.corners[k][0] / 2 + lo[0];
        ctx->result.corners[k][1] = ctx->result.corners[k][1] / 2 + lo[1];
    }
    lin.samplingStep = keepStep;
    lin.barModuleEstimate = keepBar;
    lin.spaceModuleEstimate = keepSpace;
    lin.moduleEstimate = m;
    lin.farModuleEstimate = keepFar;
    lin.charWidthEstimate = keepWidth;
    (void)saved;
    // The copy holds only a narrow margin around the quadrilateral: bars
    // beyond its ends are looked for in the image itself.
    if (r == 0 && shortRead) {
        clearRead(ctx->result);
        r = -1;
    } else if (r == 0 && refusedAsPartOfLonger(ctx)) {
        r = -1;
    }
    return r;
}

void reportStatus(DecoderContext *ctx, int32_t status) {
    ctx->result.status = status;
    if (ctx->settings.callbacks.status != nullptr)
        ctx->settings.callbacks.status(cdnrgt00(ctx));
}

// The factor is Q10, so 1024 leaves the value unchanged, and the result is rounded: 30 times 887
// (about the cosine of 30 degrees) gives 26.
int32_t rescale(int32_t estimate, int32_t factor) {
    return static_cast<int32_t>((int64_t{estimate} * factor + 512) >> 10);
}

struct PathSetup {
    int32_t module;
    Walk walk;
};

// Derives the walk limits from the current estimates and must be called again after they are
// rescaled. With module 30, step 1, run limit 16 and 5 quiet modules, runLimit is 30 * 16 / 8 + 2
// = 62 and qz is 15 + 2 = 17. Modules under 20 count as 20 in qz.
void prepareWalks(DecoderContext *ctx, PathSetup &s, int32_t threshold) {
    const LinearState &lin = ctx->linear;
    const int32_t id = lin.locatorId, step = stepOf(ctx);
    s.module = lin.moduleEstimate;
    s.walk.threshold = threshold;
    s.walk.runLimit = (s.module * tableAt(kRunLimit, id) / 8 + 2) * step;
    const int32_t m = s.module > 20 ? s.module : 20;
    s.walk.qz = (m * quietModules(ctx, id) * step + 5) / 10 + 2 * step;
}

// The far end found: the quadrilateral, its repair, the decode and the
// delivery.
int32_t decodeFound(DecoderContext *ctx, const int32_t P0[2], const int32_t P1[2],
                    const int32_t far1[2], const int32_t far2[2], int32_t found) {
    LinearState &lin = ctx->linear;
    DecodeResult &res = ctx->result;
    lin.locatorId = found;
    if (found == LinCode39) {
        const ProbeEdgeSlot &s0 = ctx->toolbox.slots[0];
        const int64_t span = s0.count >= 9 ? s0.edges[9] - s0.edges[0] : 0;
        const int64_t ref = ctx->search.code39RefSpan;
        // Set when the nine elements in slot 0 and the reference span differ by a factor of 1.5 or
        // more: 200 against 300 counts, 201 does not. Fewer than nine elements give span 0, which
        // counts as changed.
        const bool changed = span < ref ? span * 150 <= ref * 100 : span * 100 >= ref * 150;
        lin.code39WidthChange = changed ? 1 : 0;
    }
    const int32_t startWord = lin.startSearch.rows[found][1];
    const int32_t *order[4];
    // Corners are numbered from the same end of the symbol whichever end the scan line met. The
    // far line enters in reverse order, which keeps the outline from crossing itself.
    if (startWord == 1) {
        order[0] = P0, order[1] = far2, order[2] = far1, order[3] = P1;
    } else {
        order[0] = far1, order[1] = P1, order[2] = P0, order[3] = far2;
    }
    for (int k = 0; k < 4; ++k) {
        res.corners[k][0] = order[k][0];
        res.corners[k][1] = order[k][1];
    }
    if (found != kPdf417Locator)
        repairQuad(ctx, startWord);

    const int32_t mA = lin.moduleEstimate, mB = lin.farModuleEstimate;
    cd1ajr00(ctx, mA < mB ? mA : mB);
    // Read again after cd1ajr00 instead of reusing mA and mB, so all that follows works with the
    // current values.
    const int32_t m = lin.moduleEstimate, f = lin.farModuleEstimate;
    lin.charWidthEstimate = tableAt(kCharSpan, found) * (m + f) / 2;

    const uint32_t limits = ctx->active.activeTimeLimits;
    // A nonzero upper half switches the limit on and the lower half holds milliseconds, counted
    // from the start of decoding and not from this point.
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);

    const int32_t avg = (m + f) / 2;
    const int32_t level = ctx->settings.securityLevel;
    // Up-sampling is considered only for a module under 2.5 pixels at one end, at full sampling
    // and not already on an up-sampled copy.
    const bool small = lin.samplingStep == 1 &&
                       (ctx->toolbox.workImageFlags & kUpsampledFlag) == 0 && (m < 25 || f < 25);
    int32_t imx = 0;
    if (small)
        imx = cd1imx00(found == kPdf417Locator ? avg : (m < f ? m : f), found, level);
    if ((level == 1 || level == 2) && avg < 15) {
        lin.code39WidthChange = 0;
        return -5;
    }
    auto direct = [&]() { return found == kPdf417Locator ? cdpfeo00(ctx) : decodeAlongQuad(ctx); };
    int32_t r;
    if (!small || (found == LinUpcE && m < 11 && f < 11)) {
        r = direct();
    } else if (imx == 0) {
        // The direct read goes first and the copy is tried only after a plain -1, so a stop or -50
        // is passed on. For PDF417 the corners are put back first, so the second read starts from
        // the same outline.
        int32_t saved[4][2];
        for (int k = 0; k < 4; ++k)
            saved[k][0] = res.corners[k][0], saved[k][1] = res.corners[k][1];
        r = direct();
        if (r == -1) {
            if (found == kPdf417Locator) {
                for (int k = 0; k < 4; ++k)
                    res.corners[k][0] = saved[k][0], res.corners[k][1] = saved[k][1];
            }
            r = redecodeUpsampled(ctx, avg);
        }
    } else {
        // Here the copy goes first, with the direct read as the fallback.
        r = redecodeUpsampled(ctx, avg);
        if (r == -1 || r == -51)
            r = direct();
    }
    lin.code39WidthChange = 0;
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r == -50)
        return -50;
    if (r == 0) {
        linear_fitCorners(ctx, avg * stepOf(ctx));
        return uiiydr00(ctx);
    }
    if (ctx->settings.callbacks.status != nullptr) {
        const int32_t s12 =
            fxmtgt03(res.corners[1][0], res.corners[1][1], res.corners[2][0], res.corners[2][1]);
        const int32_t s30 =
            fxmtgt03(res.corners[3][0], res.corners[3][1], res.corners[0][0], res.corners[0][1]);
        const int32_t s01 =
            fxmtgt03(res.corners[0][0], res.corners[0][1], res.corners[1][0], res.corners[1][1]);
        const int32_t s32 =
            fxmtgt03(res.corners[3][0], res.corners[3][1], res.corners[2][0], res.corners[2][1]);
        const int32_t h = s12 < s30 ? s12 : s30, l = s01 < s32 ? s01 : s32;
        // A failure is reported only for something clearly symbol-shaped: end lines over 15
        // pixels, length over 150 and more than twice the height. Quick mode stays silent.
        if (h > 15 && l > 150 && 2 * h < l &&
            (ctx->active.activeSearchOptions & SEARCH_QUICK_MODE) == 0)
            reportStatus(ctx, StatusFailureDecode1D_PDF);
    }
    return -4;
}

} // namespace

// Takes the ends of the near bar line, with locatorId, module estimates and slots already filled
// in. Returns -3 for unusable input or when no fallback fits, -2 without a near quiet zone,
// otherwise what decoding or delivery gives.
int32_t lct1gt00(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t x1, int32_t y1) {
    if (ctx == nullptr)
        return -3;
    LinearState &lin = ctx->linear;
    ScanLineEdges &line = ctx->toolbox.scanLine;
    const int32_t P0[2] = {x0, y0}, P1[2] = {x1, y1};
    UnitVector u{0, 0};
    if (fxmtgt00(&u, x0, y0, x1, y1) == 0)
        return -3;
    // The perpendicular to the line, so the order of the two ends decides which way the walks go:
    // a line running towards larger y is walked towards larger x.
    UnitVector n{u.y, -u.x};
    // A slanted scan line crosses the bars at an angle and measures them too wide. This is the Q10
    // cosine between scan line and walk direction: bars tilted by 30 degrees give 887 and turn 30
    // into 26.
    const int32_t c = std::abs(line.lineIsColumn ? u.x : u.y);
    lin.barModuleEstimate = rescale(lin.barModuleEstimate, c);
    lin.spaceModuleEstimate = rescale(lin.spaceModuleEstimate, c);
    lin.moduleEstimate = (lin.barModuleEstimate + lin.spaceModuleEstimate + 1) / 2;
    const int32_t id = lin.locatorId;

    if (checkQuietZone(ctx, 0, n, P0, P1, id) != 0)
        return -2;
    const int32_t step = stepOf(ctx);
    if (step * lin.moduleEstimate > 17) {
        ctx->result.status =
            id == kPdf417Locator ? StatusFoundStartStopPDF : StatusFoundStartStop1D;
        if (ctx->settings.callbacks.status != nullptr)
            ctx->settings.callbacks.status(cdnrgt00(ctx));
    }
    const ImageDesc &im = ctx->settings.image;
    // When the image searched is the grey buffer itself, a PDF417 end stops the search here with
    // its status set, before any walk.
    if (id == kPdf417Locator && im.greyBuffer != nullptr && im.greyBuffer == im.pixels) {
        ctx->result.status = StatusFoundStartStopPDF;
        return KXD_STOP;
    }

    // A fifth of the bar line between neighbouring walks, so the five inner ones start on the line
    // and the two outer ones just past its ends.
    const int32_t D[2] = {(x1 - x0) / 5, (y1 - y0) / 5};
    const int32_t M[2] = {(x0 + x1) / 2, (y0 + y1) / 2};
    PathSetup setup{};
    prepareWalks(ctx, setup, uil1gt04(ctx));
    line.runDirection = -line.runDirection;

    int32_t far1[2] = {0, 0}, far2[2] = {0, 0};
    int32_t extents[7] = {};
    for (int32_t t = 0; t < 7; ++t) {
        const int32_t k = kWalkOffsets[t];
        const int32_t start[2] = {M[0] + k * D[0], M[1] + k * D[1]};
        const int32_t r = walkAcrossBars(ctx, far1, far2, start, n, setup.walk, t);
        if (r == KXD_STOP)
            return KXD_STOP;
        if (r >= 0)
            return decodeFound(ctx, P0, P1, far1, far2, r);
        // Extents are at least 1 and indexed like kWalkOffsets; the analysis below uses the first
        // five.
        extents[t] = -r;
        if (uiiytp00(ctx))
            return KXD_STOP;
    }

    // No far end on any walk: a symbol whose bars lean (one side of the
    // walks reached much further than the other) is walked again across
    // the leaning bars; extents spread evenly ask special line finding for
    // the direction across the bars.
    const int32_t e0 = extents[0], A = extents[1] + extents[3], B = extents[2] + extents[4];
    UnitVector walk = n;
    // Five walks along a new direction. True means the search is over with the outcome in *result,
    // false that no far end was found. The limits are derived anew, so the estimates must be
    // rescaled before the call.
    auto walkAgain = [&](const UnitVector &dir, int32_t *result) {
        prepareWalks(ctx, setup, setup.walk.threshold);
        for (int32_t t = 0; t < 5; ++t) {
            const int32_t k = kWalkOffsets[t];
            const int32_t start[2] = {M[0] + k * D[0], M[1] + k * D[1]};
            const int32_t got = walkAcrossBars(ctx, far1, far2, start, dir, setup.walk, t);
            if (got >= 0) {
                *result = decodeFound(ctx, P0, P1, far1, far2, got);
                return true;
            }
            if (uiiytp00(ctx)) {
                *result = KXD_STOP;
                return true;
            }
        }
        return false;
    };
    auto rescaleAll = [&](int32_t r) {
        lin.barModuleEstimate = rescale(lin.barModuleEstimate, r);
        lin.spaceModuleEstimate = rescale(lin.spaceModuleEstimate, r);
        lin.moduleEstimate = (lin.barModuleEstimate + lin.spaceModuleEstimate + 1) / 2;
    };
    bool leaning = false;
    for (int32_t side = 0; side < 2 && !leaning; ++side) {
        const int32_t near = side == 0 ? A : B, other = side == 0 ? B : A;
        // One side must on average reach over 1/8 further than the middle and the other stay under
        // about 8/9 of it. With e0 at 80, sums of 200 and 120 qualify: 180 < 200 and 160 > 135.
        if (!(18 * e0 / 8 < near && 2 * e0 > 9 * other / 8))
            continue;
        leaning = true;
        // Each value averages the middle extent and two on one side, offsets 0, 1 and 2, so it
        // belongs to a start one fifth out. With the sums above, 93 and 66.
        const int32_t d1 = (A + e0) / 3, d2 = (B + e0) / 3;
        int32_t q1[2], q2[2];
        const int32_t m1[2] = {M[0] - D[0], M[1] - D[1]}, m2[2] = {M[0] + D[0], M[1] + D[1]};
        along(q1, m1, d1, n);
        along(q2, m2, d2, n);
        int32_t L = 0;
        UnitVector v = side == 0 ? unitBetween(q2, q1, &L) : unitBetween(q1, q2, &L);
        const int32_t dd = side == 0 ? d1 - d2 : d2 - d1;
        if (dd == 0 || L == 0)
            break;
        const int32_t r = static_cast<int32_t>(int64_t{L} * 1024 / dd);
        // Estimates may at most double. A larger or non-positive factor ends this attempt, and
        // since leaning stays true the spread test below is skipped too.
        if (r > 2048 || r <= 0)
            break;
        // The walk runs across the leaning bars: perpendicular to v, into
        // the symbol.
        UnitVector across{v.y, -v.x};
        // Of the two perpendiculars, the one agreeing with the first walk direction is kept; the
        // other would lead away from the symbol.
        if (int64_t{across.x} * n.x + int64_t{across.y} * n.y < 0)
            across = negated(across);
        rescaleAll(r);
        int32_t result = 0;
        if (walkAgain(across, &result))
            return result;
    }
    if (!leaning) {
        // A sorted copy, because the extents are needed again below in walk order.
        int32_t s[5] = {extents[0], extents[1], extents[2], extents[3], extents[4]};
        std::qsort(s, 5, sizeof s[0], uiiyop00);
        const int32_t t = step * lin.moduleEstimate * 2 / 10;
        bool spread = int64_t{s[0]} * 10 <= int64_t{s[4]} * 9;
        // Three neighbouring values closer than two modules to each other suggest a common edge,
        // not a spread. With a limit of 6, extents 40, 50, 60, 70, 80 are spread, while 40, 70,
        // 72, 74, 90 are not.
        for (int32_t i = 0; i < 3 && spread; ++i)
            spread = s[i + 2] - s[i + 1] >= t || s[i + 1] - s[i] >= t;
        if (spread) {
            // Back to the direction on entry for uil1gt02. It is flipped once more below only if
            // walks are to follow.
            line.runDirection = -line.runDirection;
            const int32_t most = step * lin.moduleEstimate * 80 / 10;
            int32_t segments[3][4];
            for (int32_t t3 = 0; t3 < 3; ++t3) {
                const int32_t k = kWalkOffsets[t3];
                // The three inner walks as segments, each cut to 80 modules at most: 240 pixels
                // for a module of 30 at step 1.
                const int32_t e = extents[t3] < most ? extents[t3] : most;
                const int32_t from[2] = {M[0] + k * D[0], M[1] + k * D[1]};
                int32_t to[2];
                along(to, from, e, n);
                segments[t3][0] = from[0];
                segments[t3][1] = from[1];
                segments[t3][2] = to[0];
                segments[t3][3] = to[1];
            }
            int32_t a[2] = {0, 0}, b[2] = {0, 0}, span = 0, chosen = 0;
            const int32_t got =
                uil1gt02(ctx, a, b, &span, segments, 3, lin.spaceModuleEstimate * 3 / 2,
                         lin.spaceModuleEstimate * 6, &chosen);
            if (got != 3) {
                int32_t L = 0;
                const UnitVector v = unitBetween(a, b, &L);
                if (id == kPostalLocator) {
                    // Postal symbols are not walked again; the direction found only replaces the
                    // one given to psacsc00 at the end.
                    walk = v;
                } else {
                    line.runDirection = -line.runDirection;
                    // A span of 0 gives factor 0, which skips the walks and avoids dividing by
                    // zero.
                    const int32_t r = span > 0 ? static_cast<int32_t>(int64_t{L} * 1024 / span) : 0;
                    if (r > 0 && r <= 2048 && (v.x != 0 || v.y != 0)) {
                        rescaleAll(r);
                        int32_t result = 0;
                        if (walkAgain(v, &result))
                            return result;
                    }
                }
            }
        }
    }

    // No quadrilateral could be closed, so the remaining decoders start from this end alone.
    // PDF417 gets the line as it was passed in; other linear symbols have no such fallback and end
    // with -3.
    int32_t r;
    if (id == kPdf417Locator)
        r = cdpfef00(ctx, x0, y0, x1, y1);
    else if (id == kPostalLocator)
        r = ctx->postal.koreaBars == 28 ? kraodc00(ctx) : psacsc00(ctx, &walk);
    else
        return -3;
    if (r == KXD_STOP)
        return KXD_STOP;
    if (r != 0)
        return -4;
    return uiiydr00(ctx);
}
