// The special-line search against a plain form of it: the same answers, the
// same lines left in the slots, over many random places on random bars.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

#include "databar/postal.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/work_image.h"
#include "linear/engine.h"
#include "linear/line_path.h"
#include "linear/line_util.h"
#include "linear/search_api.h"
#include "linepath_support.h"

namespace {

constexpr uint32_t kDataBarBits = 0xF80000u;
constexpr uint32_t kPharmacodeBit = 1u << 6;
constexpr uint32_t kOtherWidthCodeBits = 0x18u; // MSI, Telepen
constexpr uint32_t kTwoOfFiveBits = 0x800100u;  // Straight and IATA 2 of 5

// A line of n elements has n + 1 edges, so callers read edges[0] to edges[n]. The clamp keeps that
// last index below kSlotMaxEdges, and a failed line (count -1) reads as empty.
int32_t elementsOf(const ProbeEdgeSlot &s) {
    return s.count < 0 ? 0 : (s.count >= kSlotMaxEdges ? kSlotMaxEdges - 1 : s.count);
}

// Counts the leading edges that lie equally far from their line's first edge, within the
// tolerance. Edge 0 is included, so the answer runs from 1 to the shorter line's elements plus
// one. With edges 0, 10, 30, 50 against 0, 12, 29, 70 and a tolerance of 6 it is 3: the last pair
// differs by 20.
int32_t agreeing(const ProbeEdgeSlot &a, const ProbeEdgeSlot &b, int32_t tolerance) {
    const int32_t n = elementsOf(a) < elementsOf(b) ? elementsOf(a) : elementsOf(b);
    int32_t k = 0;
    while (k <= n) {
        const int32_t da = a.edges[k] - a.edges[0], db = b.edges[k] - b.edges[0];
        if ((da > db ? da - db : db - da) > tolerance)
            break;
        ++k;
    }
    return k;
}

// The search written plainly, for the symbologies the random cases enable
// (no height-modulated postal code): the three lines' first 16 edges looked
// at first in every case, then the whole lines (*whole tells whether they
// were taken).
int32_t plainSpecialLines(DecoderContext *ctx, const int32_t S[2], const int32_t E[2],
                          int32_t widthLow, int32_t widthHigh, SpecialLine records[kSpecialLines],
                          int32_t form, bool *whole) {
    *whole = false;
    // The answer is -1 when the place is refused, -2 when enough edges agree but the pattern does
    // not suit, and otherwise the number of records written, the first being the segment itself.
    LinearState &lin = ctx->linear;
    ProbeEdgeSlot *sl = ctx->toolbox.slots;
    const int32_t step = lin.samplingStep == 2 ? 2 : 1;
    UnitVector u{0, 0};
    const int32_t length = fxmtgt00(&u, S[0], S[1], E[0], E[1]);
    if (length <= 0)
        return -1;
    int32_t off[2];
    // The offset from the centre line to its two parallel neighbours follows from the direction
    // and the module estimate held on entry; a later change of the estimate does not move the
    // lines.
    cd1cmu00(off, u.x, u.y, lin.moduleEstimate);
    if (form == kSpecialLinesClose) {
        off[0] /= 2;
        off[1] /= 2;
    }
    // The lines begin 6 samples before S, so that the first bar's edge is met from outside. The
    // direction is in 1/1024, so u = (1024, 0) with a step of 2 moves the start 12 pixels back.
    // The far end stays at E.
    const int32_t back = 6 * step;
    const int32_t bx = roundQ10(int64_t{back} * u.x), by = roundQ10(int64_t{back} * u.y);
    int32_t starts[3][2];
    bool reached[3] = {false, false, false};
    auto sampleLines = [&](int32_t edgeLimit) {
        for (int32_t j = 0; j < 3; ++j) {
            const int32_t sign = j == 0 ? 0 : (j == 1 ? 1 : -1);
            starts[j][0] = S[0] - bx + sign * off[0];
            starts[j][1] = S[1] - by + sign * off[1];
            lin.edgeLimit = edgeLimit;
            lin.edgeLimitReached = 0;
            const int32_t r = sml1sa00(ctx, starts[j][0], starts[j][1], E[0] + sign * off[0],
                                       E[1] + sign * off[1], 1, 6, j, 1);
            reached[j] = lin.edgeLimitReached != 0;
            lin.edgeLimit = 0;
            lin.edgeLimitReached = 0;
            if (r < 0)
                sl[j].count = -1;
        }
    };
    const uint32_t mask = ctx->active.activeSymbologyMask;
    const uint32_t maskEx = ctx->active.activeSymbologyMaskEx;
    if (lin.locatorId != 29)
        ctx->postal.koreaBars = 0;
    const bool databar = (mask & kDataBarBits) && lin.locatorId == 18;
    // Edges and module estimate share one unit, a tenth of a sample: an estimate of 20 allows
    // edges to differ by 15, or 1.5 samples.
    const int32_t tolerance = 3 * lin.moduleEstimate / 4;
    sampleLines(16);
    {
        // A centre line with fewer than two elements is final only if the limit did not cut it.
        const int32_t c0 = elementsOf(sl[0]);
        if (c0 < 2 && !reached[0])
            return -1;
        bool decided = true;
        int32_t most = 0;
        // If every compared edge agreed and one of the two lines was cut, longer lines might agree
        // further, so the first look cannot decide. A disagreement before the cut is final, since
        // more edges would not undo it.
        for (int32_t jj = 1; jj < 3; ++jj) {
            const int32_t k = agreeing(sl[0], sl[jj], tolerance);
            const int32_t shorter = c0 < elementsOf(sl[jj]) ? c0 : elementsOf(sl[jj]);
            if (k > shorter && (reached[0] || reached[jj]))
                decided = false;
            most = k > most ? k : most;
        }
        // These answers must equal those the whole lines would give below: under 5 agreeing edges
        // is -1, and 5 to 7 is -2 where 8 are needed. Pharmacode always goes on, because its own
        // test can accept a place with fewer than 5.
        if (decided && most < (databar ? 8 : 5) && !(maskEx & kPharmacodeBit))
            return most < 5 ? -1 : -2;
    }
    sampleLines(0);
    *whole = true;
    // The element counts are tested first, so pamcvl00 is called only when all three lines hold at
    // least two elements.
    const bool pharmacode = (maskEx & kPharmacodeBit) && elementsOf(sl[0]) >= 2 &&
                            elementsOf(sl[1]) >= 2 && elementsOf(sl[2]) >= 2 && pamcvl00(ctx) == 1;
    if (elementsOf(sl[0]) < 2)
        return -1;
    const int32_t n1 = agreeing(sl[0], sl[1], tolerance);
    const int32_t n2 = agreeing(sl[0], sl[2], tolerance);
    // On a tie the positive side is kept; from here on only the centre line and line j are used.
    const int32_t j = n2 > n1 ? 2 : 1;
    const int32_t n = j == 2 ? n2 : n1;
    if (n < 5 && !pharmacode)
        return -1;
    if (databar) {
        // Eight elements need nine edges, so both lines must hold eight elements besides agreeing
        // on eight edges.
        if (n < 8 || elementsOf(sl[0]) < 8 || elementsOf(sl[j]) < 8)
            return -2;
        int32_t w[8];
        // Each entry adds the same element from both lines and is thus twice a width. Even places
        // are bars, odd ones spaces.
        for (int32_t k = 0; k < 8; ++k)
            w[k] = sl[0].edges[k + 1] - sl[0].edges[k] + sl[j].edges[k + 1] - sl[j].edges[k];
        int32_t bMin = w[0], bMax = w[0], sMin = w[1], sMax = w[1];
        for (int32_t k = 0; k < 8; ++k) {
            int32_t &lo = k % 2 ? sMin : bMin, &hi = k % 2 ? sMax : bMax;
            lo = w[k] < lo ? w[k] : lo;
            hi = w[k] > hi ? w[k] : hi;
        }
        const uint8_t grading = ctx->settings.verifyStandard;
        // 0x58 is kPharmacodeBit and kOtherWidthCodeBits together; with one of them enabled, the
        // evenness test is skipped.
        if (form == 0 && !(maskEx & 0x58u) && grading != 5 && grading != 6) {
            // Elements too alike in width are turned away. With the 2 of 5 bits on, only bars are
            // judged, and more tightly: bars from 20 to 30 pass on, since 60 is not below 60,
            // whereas the other rule finds 30 below 40 and refuses if the spaces are as even.
            const bool even = (maskEx & kTwoOfFiveBits) ? 2 * int64_t{bMax} < 3 * int64_t{bMin}
                                                        : bMax < 2 * bMin && sMax < 2 * sMin;
            if (even)
                return -2;
        }
        // The estimates are renewed from the narrow elements, those at most one and a half times
        // the narrowest of their colour. For bar entries 20, 20, 42 and 24 the 42 is left out; the
        // mean of the rest is 21, and halving it for the two lines gives 10.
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
    // The height field holds a squared length, here as in the bar lines below.
    records[0] =
        SpecialLine{{S[0], S[1]}, {E[0], E[1]}, static_cast<int32_t>(int64_t{length} * length), 0};
    count = 1;
    // A Pharmacode accepted with only the first edge in agreement has no further bar to follow.
    if (pharmacode && n < 2)
        return count;
    int64_t thresholdSum = 0;
    int32_t thresholds = 0;
    const ProbeEdgeSlot &a = sl[0], &b = sl[j];
    // Starts at the second bar and visits bars only. Edge k must be among the agreeing ones, and k
    // must be below both element counts because edge k + 1 is read too.
    for (int32_t k = 2;
         k < n && k < elementsOf(a) && k < elementsOf(b) && count < 10 && count < kSpecialLines;
         k += 2) {
        // The mean width over the two lines must lie strictly between the limits; a width equal to
        // either is passed over.
        const int32_t width = (a.edges[k + 1] - a.edges[k] + b.edges[k + 1] - b.edges[k]) / 2;
        if (!(width > widthLow && width < widthHigh))
            continue;
        FixPoint seg[2];
        const int32_t *lines[2] = {starts[0], starts[j]};
        const ProbeEdgeSlot *slots[2] = {&a, &b};
        // Finds where the bar's leading edge crosses each of the two lines, in 1/1024 pixels. An
        // edge at 250 on a level line with step 1 lies 250 * 1024 / 10 = 25600 from the start,
        // which is 25 pixels. The two points together give the bar's direction.
        for (int32_t i = 0; i < 2; ++i) {
            const int64_t e = slots[i]->edges[k];
            seg[i].x = static_cast<int32_t>(int64_t{lines[i][0]} * 1024 + e * step * u.x / 10);
            seg[i].y = static_cast<int32_t>(int64_t{lines[i][1]} * 1024 + e * step * u.y / 10);
        }
        int32_t p[2], q[2];
        // This calls the library's own walk, so the comparison here covers the search around it;
        // plainBarEnds is what checks the walk.
        const int32_t h = uil1gt01(ctx, p, q, seg, 0);
        if (h <= 0)
            continue;
        // Each walk overwrites the shared threshold, so it is summed at once, and only for bars
        // that gave a line.
        thresholdSum += linear_barThreshold(ctx);
        ++thresholds;
        // Adds the distances on both lines, in tenths, so dividing by 20 gives the mean in pixels,
        // rounded: 250 and 254 at step 1 make 504, and 514 / 20 is 25.
        const int64_t pos = (int64_t{a.edges[k] - a.edges[0]} + (b.edges[k] - b.edges[0])) * step;
        records[count++] =
            SpecialLine{{p[0], p[1]}, {q[0], q[1]}, h, static_cast<int32_t>((pos + 10) / 20)};
    }
    // The mean replaces the last walk's value. If no bar gave a line, the threshold stays as it
    // was left.
    if (thresholds > 0)
        linear_barThreshold(ctx) = static_cast<int32_t>(thresholdSum / thresholds);
    return count;
}

// The walk along a bar's edge written plainly: every pixel pair of the
// probe read apart.
int32_t plainWalk(DecoderContext *ctx, int32_t x0, int32_t y0, int32_t threshold, int32_t sx,
                  int32_t sy, int32_t budget, int32_t end[2]) {
    // The end is always the last accepted point, so a walk that fails at once reports its own
    // start.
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
    // The probe reaches k pixels to either side of the expected edge and grows with the step.
    // Coarse sampling compares every other pair, so k is made even there to keep the centre among
    // the pairs compared. The cap of 8 bounds the probe at 16 pairs.
    int32_t k = (sx < 0 ? -sx : sx) + (sy < 0 ? -sy : sy);
    if (coarse && (k & 1))
        ++k;
    k = k < 2 ? 2 : (k > 8 ? 8 : k);
    const int32_t steps = budget / k;
    // D is the sideways shift that ends a step, d the largest shift a renewed threshold may bring.
    // For k = 4 they are 3 and 2, for k = 8 they are 6 and 3; k = 2 would give D = 1, refusing the
    // slightest lean, so it is raised to 2.
    int32_t D = 3 * k / 4, d;
    if (D == 1) {
        D = 2;
        d = 1;
    } else {
        d = (D + 1) / 2;
    }
    int32_t *recorded = ctx->linear.profile.samples;
    // Doubled because it is compared with sums of two pixels.
    int32_t twoT = 2 * threshold;
    int32_t cx = x0, cy = y0;
    int32_t stepX = sx, stepY = sy;
    const int32_t pairStep = coarse ? 2 : 1;
    bool shortened = false;
    // Goes back to the last accepted point and tries half the step, so (4, 1) becomes (2, 0). It
    // gives up at a step of one pixel or when halving leaves nothing, as with (1, 1). Each retry
    // uses up one round of the loop, which keeps the walk finite.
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
        const int32_t along = column ? cy : cx;
        // Both ends of the probe must lie inside the image, since the last pair reads the pixel at
        // `last`.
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
        int32_t sums[17];
        // Pair k starts at the expected position, so an edge found at k means no sideways shift.
        for (int32_t j = 0; j < 2 * k; ++j) {
            const int32_t p0 = first + run * j, p1 = p0 + run;
            int32_t a = column ? imagePixel(img, across, p0) : imagePixel(img, p0, across);
            int32_t b = column ? imagePixel(img, across, p1) : imagePixel(img, p1, across);
            if (invert) {
                a = 255 - a;
                b = 255 - b;
            }
            sums[j] = a + b;
        }
        // The outermost pair on the side the scan comes from serves as the local light level
        // below.
        recorded[i] = sums[0];
        // 2 * k stands for no edge found: its shift is k, which is never below the limit, so the
        // step is refused.
        int32_t c = 2 * k;
        for (int32_t j = 0; j + pairStep < 2 * k; j += pairStep) {
            if (sums[j] >= twoT && sums[j + pairStep] < twoT) {
                c = j;
                break;
            }
        }
        // When the edge is not exactly where expected, it is sought again at 85 percent of the
        // light level. Light pairs of 400 and 420 have the mean 410 and give 348. Only the first
        // pair below that counts, and if it lies within d of the centre, the new threshold holds
        // for the rest of the walk.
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
        // Once the step has been shortened, only a shift of one pixel is still accepted.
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
        // Four moves lie behind the fifth point, so a quarter of the way covered becomes the new
        // step, rounded half away from zero: 14 gives 4 and -6 gives -2. This corrects a first
        // direction taken from a short segment. A zero result keeps the old step.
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
    const int64_t e2 = ex * ex + ey * ey;
    const int32_t dist = e2 <= 0 ? 0 : static_cast<int32_t>(isqrt64(static_cast<uint64_t>(e2)));
    // The cap keeps the caller's remaining budget from going negative.
    return dist < budget ? dist : budget;
}

// The bar line through a segment across a bar's edge, written plainly.
int32_t plainBarEnds(DecoderContext *ctx, int32_t a[2], int32_t b[2], const FixPoint segment[2],
                     int32_t form) {
    const LinearState &lin = ctx->linear;
    const int64_t vx = int64_t{segment[1].x} - segment[0].x;
    const int64_t vy = int64_t{segment[1].y} - segment[0].y;
    int32_t sx, sy;
    // The form sets the stride: for a segment 8 pixels straight down it is 8 pixels, 6 pixels, or
    // a fixed 2 along the direction.
    if (form == 0) {
        sx = roundQ10(vx);
        sy = roundQ10(vy);
    } else if (form == 1) {
        sx = roundQ10(vx * 3 / 4);
        sy = roundQ10(vy * 3 / 4);
    } else {
        UnitVector u{0, 0};
        fxmtgt01(&u, segment[0].x, segment[0].y, segment[1].x, segment[1].y, 4);
        sx = roundQ10(int64_t{u.x} * 2);
        sy = roundQ10(int64_t{u.y} * 2);
    }
    const ImageView img = tbxCurrentImage(ctx);
    auto grey = [&](int32_t x, int32_t y) {
        const int32_t px = x >> 10, py = y >> 10;
        // Points in the last column or row are refused along with those outside, and the caller
        // then answers 0.
        if (img.pixels == nullptr || px < 0 || py < 0 || px > img.width - 2 || py > img.height - 2)
            return -1;
        return fxmtbl01(img.pixels, img.lineDelta, x, y);
    };
    const int32_t g0 = grey(segment[0].x, segment[0].y);
    const int32_t g1 = grey(segment[1].x, segment[1].y);
    if (g0 < 0 || g1 < 0 || (sx == 0 && sy == 0))
        return 0;
    // Both ends of the segment lie on the bar's edge, so their mean grey falls between bar and
    // space. With reversed polarity the walk reads inverted pixels, and the threshold must be
    // inverted with them: 120 becomes 135.
    int32_t threshold = (g0 + g1) / 2;
    if (lin.polarity == -1)
        threshold = 255 - threshold;
    linear_barThreshold(ctx) = threshold;
    const int32_t x0 = fixRound(segment[0].x), y0 = fixRound(segment[0].y);
    // The two walks share 1024 pixels; what the first uses is taken from the second. Both record
    // from sample 0, so the second overwrites the start of the first one's record.
    const int32_t used = plainWalk(ctx, x0, y0, threshold, sx, sy, 1024, b);
    plainWalk(ctx, x0, y0, threshold, -sx, -sy, 1024 - used, a);
    const int64_t dx = int64_t{b[0]} - a[0], dy = int64_t{b[1]} - a[1];
    const int64_t l2 = dx * dx + dy * dy;
    if (l2 > 1048576)
        return -1;
    // The shortest line accepted, in pixels. With an estimate of 20 and step 1 it is 8, four
    // modules of 2 pixels, or 4 for locator 18. The floor of 36 on the square then raises that 4
    // to 6.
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

// Bars across a noisy image, sheared so that they lean: runs of one to
// eight pixels, with narrow and wide bars at times alone (a Pharmacode's),
// each bar of its own height at times.
GreyImage randomBars(std::mt19937 &rng, int32_t w, int32_t h) {
    GreyImage g;
    g.width = w;
    g.height = h;
    g.pixels.assign(static_cast<size_t>(w) * h, 0);
    // Twice the image's width, because each row reads it from a place shifted by the shear; places
    // beyond either end count as light.
    std::vector<int32_t> dark(static_cast<size_t>(w) * 2, -1); // bar index per column, -1 light
    const int32_t style = static_cast<int32_t>(rng() % 3);
    const int32_t narrow = 1 + static_cast<int32_t>(rng() % 4);
    int32_t x = static_cast<int32_t>(rng() % 20);
    int32_t bar = 0;
    while (x < 2 * w) {
        int32_t width;
        if (style == 0) {
            width = 1 + static_cast<int32_t>(rng() % 8);
        } else {
            const bool wide = rng() % 2 == 0;
            width = wide ? 3 * narrow : narrow;
        }
        for (int32_t i = 0; i < width && x < 2 * w; ++i, ++x)
            dark[static_cast<size_t>(x)] = bar;
        ++bar;
        const int32_t space = style == 2 ? 2 * narrow : 1 + static_cast<int32_t>(rng() % 8);
        x += space;
    }
    std::vector<int32_t> top(static_cast<size_t>(bar) + 1), bottom(static_cast<size_t>(bar) + 1);
    const bool heights = rng() % 3 == 0;
    for (int32_t b = 0; b <= bar; ++b) {
        // Both margins stay below half the height, so even bars of uneven height cross the middle
        // row.
        const int32_t t = heights ? static_cast<int32_t>(rng() % static_cast<uint32_t>(h / 2)) : 3;
        const int32_t d = heights ? static_cast<int32_t>(rng() % static_cast<uint32_t>(h / 2)) : 3;
        top[static_cast<size_t>(b)] = t;
        bottom[static_cast<size_t>(b)] = h - d;
    }
    const int32_t shear = static_cast<int32_t>(rng() % 9) - 4; // in sixteenths of a pixel a row
    const int32_t noise = static_cast<int32_t>(rng() % 40);
    // Light is at least 150 and ink at most 99, but noise of up to 39 either way can make single
    // pixels overlap.
    const int32_t light = 150 + static_cast<int32_t>(rng() % 100);
    const int32_t ink = static_cast<int32_t>(rng() % 100);
    for (int32_t y = 0; y < h; ++y) {
        for (int32_t xx = 0; xx < w; ++xx) {
            // A shear of 4 moves row 40 by 160 / 16 = 10 pixels.
            const int32_t sx = xx + w / 2 + (y * shear) / 16;
            const int32_t b = sx >= 0 && sx < 2 * w ? dark[static_cast<size_t>(sx)] : -1;
            const bool isDark =
                b >= 0 && y >= top[static_cast<size_t>(b)] && y < bottom[static_cast<size_t>(b)];
            int32_t v = isDark ? ink : light;
            if (noise > 0) {
                const int32_t n =
                    static_cast<int32_t>(rng() % static_cast<uint32_t>(2 * noise + 1));
                v += n - noise;
            }
            g.pixels[static_cast<size_t>(y) * w + xx] = static_cast<uint8_t>(v < 0     ? 0
                                                                             : v > 255 ? 255
                                                                                       : v);
        }
    }
    return g;
}

// Holds what one search returns and what it leaves in the context, so that side effects are
// compared too.
struct Outcome {
    int32_t result = 0;
    SpecialLine records[kSpecialLines] = {};
    ProbeEdgeSlot slots[3] = {};
    int32_t module = 0, barModule = 0, spaceModule = 0, threshold = 0;
    // The profile left behind (the last line sampled, or the walks' record).
    int32_t profileCount = 0, profileMax = 0, profileFirst = 0;
    std::vector<int32_t> samples;
    bool whole = false;
};

// The plain outcome must come first: only that one fills `whole`, which decides whether the slots
// are compared.
void expectSame(const Outcome &a, const Outcome &b, int iter) {
    ASSERT_EQ(a.result, b.result) << iter;
    for (int32_t i = 0; i < a.result && i < kSpecialLines; ++i) {
        EXPECT_EQ(a.records[i].start[0], b.records[i].start[0]) << iter << " " << i;
        EXPECT_EQ(a.records[i].start[1], b.records[i].start[1]) << iter << " " << i;
        EXPECT_EQ(a.records[i].end[0], b.records[i].end[0]) << iter << " " << i;
        EXPECT_EQ(a.records[i].end[1], b.records[i].end[1]) << iter << " " << i;
        EXPECT_EQ(a.records[i].height, b.records[i].height) << iter << " " << i;
        EXPECT_EQ(a.records[i].position, b.records[i].position) << iter << " " << i;
    }
    // The lines a first look refused are left cut where it cut them: they
    // are compared where the plain search took whole lines.
    for (int32_t j = 0; a.whole && j < 3; ++j) {
        const ProbeEdgeSlot &p = a.slots[j], &q = b.slots[j];
        ASSERT_EQ(p.count, q.count) << iter << " line " << j;
        for (int32_t k = 0; k <= elementsOf(p); ++k)
            EXPECT_EQ(p.edges[k], q.edges[k]) << iter << " line " << j << " edge " << k;
        for (int32_t k = 0; k < elementsOf(p); ++k)
            EXPECT_EQ(p.widths[k], q.widths[k]) << iter << " line " << j << " width " << k;
        EXPECT_EQ(p.levelMax, q.levelMax) << iter << " line " << j;
        EXPECT_EQ(p.levelMin, q.levelMin) << iter << " line " << j;
    }
    EXPECT_EQ(a.module, b.module) << iter;
    EXPECT_EQ(a.barModule, b.barModule) << iter;
    EXPECT_EQ(a.spaceModule, b.spaceModule) << iter;
    EXPECT_EQ(a.threshold, b.threshold) << iter;
    ASSERT_EQ(a.profileCount, b.profileCount) << iter;
    EXPECT_EQ(a.profileMax, b.profileMax) << iter;
    EXPECT_EQ(a.profileFirst, b.profileFirst) << iter;
    EXPECT_EQ(a.samples, b.samples) << iter;
}

TEST(SpecialLines, SameAnswersAsThePlainSearchOnRandomBars) {
    // The seed fixes every case. Adding, removing or reordering a draw, in randomBars too, changes
    // all later cases and so the counts checked at the end.
    std::mt19937 rng(20261218);
    LineDecoder dec;
    int32_t lines = 0, refused = 0, unsuited = 0, centreRefused = 0, firstLook = 0;
    int32_t pharmacodeCases = 0;
    for (int iter = 0; iter < 1200; ++iter) {
        const int32_t w = 60 + static_cast<int32_t>(rng() % 160);
        const int32_t h = 40 + static_cast<int32_t>(rng() % 80);
        const GreyImage g = randomBars(rng, w, h);
        DecoderContext *ctx = analyserContext(dec, g);
        ASSERT_NE(ctx, nullptr);
        LinearState &lin = ctx->linear;
        lin.samplingStep = rng() % 4 == 0 ? 2 : 1;
        lin.polarity = rng() % 6 == 0 ? -1 : 1;
        lin.moduleEstimate = 8 + static_cast<int32_t>(rng() % 60);
        lin.barModuleEstimate = lin.moduleEstimate;
        lin.spaceModuleEstimate = lin.moduleEstimate;
        // 18 is listed twice so that half the cases carry it; the DataBar branch also needs its
        // mask bits, which leaves about a quarter.
        const int32_t locators[4] = {18, 18, 3, 0};
        lin.locatorId = locators[rng() % 4];
        lin.compositeExpected = rng() % 5 == 0 ? 1 : 0;
        ctx->active.activeSymbologyMask = rng() % 2 == 0 ? 0xFFFFFFFFu : ~kDataBarBits;
        uint32_t maskEx = rng() % 2 == 0 ? 0u : kPharmacodeBit;
        if (rng() % 3 == 0)
            maskEx |= kOtherWidthCodeBits;
        if (rng() % 3 == 0)
            maskEx |= kTwoOfFiveBits;
        ctx->active.activeSymbologyMaskEx = maskEx;
        pharmacodeCases += (maskEx & kPharmacodeBit) ? 1 : 0;
        // A segment across the bars, mostly along the rows.
        int32_t S[2];
        S[0] = static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
        S[1] = static_cast<int32_t>(rng() % static_cast<uint32_t>(h));
        int32_t E[2];
        if (rng() % 5 == 0) {
            E[0] = static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
            E[1] = static_cast<int32_t>(rng() % static_cast<uint32_t>(h));
        } else {
            const int32_t along = 20 + static_cast<int32_t>(rng() % static_cast<uint32_t>(w));
            const int32_t drift = static_cast<int32_t>(rng() % 21) - 10;
            E[0] = S[0] + (rng() % 4 == 0 ? -along : along);
            E[1] = S[1] + drift;
        }
        // Mostly inside the image (a line that leaves it is refused).
        if (rng() % 8 != 0) {
            E[0] = E[0] < 8 ? 8 : (E[0] > w - 9 ? w - 9 : E[0]);
            E[1] = E[1] < 8 ? 8 : (E[1] > h - 9 ? h - 9 : E[1]);
        }
        const int32_t widthLow = static_cast<int32_t>(rng() % 30);
        const int32_t widthHigh = widthLow + 20 + static_cast<int32_t>(rng() % 300);
        const int32_t form = static_cast<int32_t>(rng() % 3);
        linear_barThreshold(ctx) = 77;
        const LinearState linearBefore = lin;
        // The search writes the line slots, not the rest of the toolbox.
        std::vector<ProbeEdgeSlot> slotsBefore(ctx->toolbox.slots,
                                               ctx->toolbox.slots + kProbeSlotCount);
        const PostalState postalBefore = ctx->postal;
        // Both searches start from the same restored state, so a difference afterwards comes from
        // the search and not from what the other left behind. `lin` refers into the context, so
        // assigning to it restores the context itself.
        auto run = [&](bool plain) {
            lin = linearBefore;
            std::copy(slotsBefore.begin(), slotsBefore.end(), ctx->toolbox.slots);
            ctx->postal = postalBefore;
            Outcome o;
            o.result =
                plain ? plainSpecialLines(ctx, S, E, widthLow, widthHigh, o.records, form, &o.whole)
                      : uil1gt03(ctx, S, E, widthLow, widthHigh, o.records, form);
            for (int32_t j = 0; j < 3; ++j)
                o.slots[j] = ctx->toolbox.slots[j];
            o.module = lin.moduleEstimate;
            o.barModule = lin.barModuleEstimate;
            o.spaceModule = lin.spaceModuleEstimate;
            o.threshold = linear_barThreshold(ctx);
            o.profileCount = lin.profile.count;
            o.profileMax = lin.profileMax;
            o.profileFirst = lin.profile.first;
            const int32_t kept = std::clamp<int32_t>(lin.profile.count, 0, kProfileSamples);
            o.samples.assign(lin.profile.samples, lin.profile.samples + kept);
            return o;
        };
        const Outcome plain = run(true);
        const Outcome fast = run(false);
        expectSame(plain, fast, iter);
        // A failed ASSERT in expectSame leaves only that function, so the loop has to be stopped
        // here.
        if (HasFatalFailure())
            return;
        // Two records mean the segment and at least one bar line.
        lines += plain.result >= 2 ? 1 : 0;
        refused += plain.result == -1 ? 1 : 0;
        unsuited += plain.result == -2 ? 1 : 0;
        centreRefused += plain.result == -1 && elementsOf(plain.slots[0]) < 2 ? 1 : 0;
        firstLook += plain.result < 0 && !plain.whole && elementsOf(plain.slots[0]) >= 2 ? 1 : 0;
    }
    // The cases reach every way out of the search (350 gave bar lines, 650
    // were refused, 378 of them by the centre line and 178 others by a first
    // look, 75 did not suit; 637 with Pharmacode enabled).
    EXPECT_GE(lines, 280);
    EXPECT_GE(refused, 500);
    EXPECT_GE(centreRefused, 300);
    EXPECT_GE(firstLook, 130);
    EXPECT_GE(unsuited, 50);
    EXPECT_GE(pharmacodeCases, 500);
}

TEST(SpecialLines, BarEndsAsThePlainWalkFindsThem) {
    std::mt19937 rng(20261219);
    LineDecoder dec;
    int32_t lines = 0;
    for (int iter = 0; iter < 1500; ++iter) {
        const int32_t w = 40 + static_cast<int32_t>(rng() % 160);
        const int32_t h = 40 + static_cast<int32_t>(rng() % 160);
        GreyImage g = randomBars(rng, w, h);
        // Bars across the rows or, turned, across the columns.
        const bool column = rng() % 2 == 0;
        if (column) {
            GreyImage t;
            t.width = h;
            t.height = w;
            t.pixels.resize(g.pixels.size());
            // Swaps rows and columns, so the bars now run along the rows and are crossed by
            // scanning down a column.
            for (int32_t y = 0; y < h; ++y)
                for (int32_t x = 0; x < w; ++x)
                    t.pixels[static_cast<size_t>(x) * h + y] =
                        g.pixels[static_cast<size_t>(y) * w + x];
            g = t;
        }
        DecoderContext *ctx = analyserContext(dec, g);
        ASSERT_NE(ctx, nullptr);
        LinearState &lin = ctx->linear;
        ctx->toolbox.scanLine.lineIsColumn = column ? 1 : 0;
        ctx->toolbox.scanLine.runDirection = rng() % 3 == 0 ? -1 : 1;
        lin.samplingStep = rng() % 4 == 0 ? 2 : 1;
        lin.polarity = rng() % 5 == 0 ? -1 : 1;
        lin.moduleEstimate = 8 + static_cast<int32_t>(rng() % 60);
        lin.locatorId = rng() % 3 == 0 ? 18 : 3;
        lin.compositeExpected = rng() % 5 == 0 ? 1 : 0;
        // A segment along the bars (a few pixels long, leaning a little),
        // in 1/1024 pixels.
        const int32_t across = column ? g.height : g.width;
        const int32_t along = column ? g.width : g.height;
        const int32_t p = static_cast<int32_t>(rng() % static_cast<uint32_t>(across));
        const int32_t q = static_cast<int32_t>(rng() % static_cast<uint32_t>(along));
        // From -3 to 8: negative lengths point the other way along the bar, and zero length with
        // zero tilt gives no step at all, which must answer 0.
        const int32_t length = static_cast<int32_t>(rng() % 12) - 3;
        const int32_t tilt = static_cast<int32_t>(rng() % 5) - 2;
        const int32_t fraction = static_cast<int32_t>(rng() % 1024);
        FixPoint seg[2];
        const int32_t a0 = p * 1024 + fraction, a1 = (p + tilt) * 1024 + fraction;
        const int32_t b0 = q * 1024, b1 = (q + length) * 1024;
        seg[0] = column ? FixPoint{b0, a0} : FixPoint{a0, b0};
        seg[1] = column ? FixPoint{b1, a1} : FixPoint{a1, b1};
        const int32_t form = static_cast<int32_t>(rng() % 3);
        const LinearState linearBefore = lin;
        int32_t pa[2] = {0, 0}, pb[2] = {0, 0}, fa[2] = {0, 0}, fb[2] = {0, 0};
        const int32_t plain = plainBarEnds(ctx, pa, pb, seg, form);
        // Read before the second run, which sets the threshold anew.
        const int32_t plainThreshold = linear_barThreshold(ctx);
        // A walk takes at most 1024 / 2 = 512 steps, so this covers all it can record.
        std::vector<int32_t> plainRecorded(lin.profile.samples, lin.profile.samples + 512);
        // The recorded samples are restored as well, so places that neither walk writes still
        // compare equal.
        lin = linearBefore;
        const int32_t fast = uil1gt01(ctx, fa, fb, seg, form);
        ASSERT_EQ(plain, fast) << iter;
        EXPECT_EQ(plainThreshold, linear_barThreshold(ctx)) << iter;
        EXPECT_EQ(pa[0], fa[0]) << iter;
        EXPECT_EQ(pa[1], fa[1]) << iter;
        EXPECT_EQ(pb[0], fb[0]) << iter;
        EXPECT_EQ(pb[1], fb[1]) << iter;
        for (size_t i = 0; i < plainRecorded.size(); ++i)
            ASSERT_EQ(plainRecorded[i], lin.profile.samples[i]) << iter << " sample " << i;
        lines += plain > 0 ? 1 : 0;
    }
    // A bar line from 410 of the 1500 segments.
    EXPECT_GE(lines, 350);
}

} // namespace
