// The third Data Matrix locating method: when both given sides of the start
// corner are solid, the modules per region are counted again on the first
// inner crossing and every new crossing is checked against the timing side
// that leads to it from a crossing already placed; a side that counts out
// right moves the crossing onto its measured end.
#include <algorithm>

#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_sample.h"
#include "datamatrix/dm_second.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "qr/qr_second_helpers.h"

namespace {

// Returned once uiiytp00 reports nonzero. It differs from -1 because ring 0 of lctd3va0 carries on
// after a failed check but must hand this value on.
constexpr int32_t kStop = 999;
// Longest run list scoreTimingSide accepts before it sorts a copy of the widths.
constexpr int32_t kMaxRuns = 128;
// Caps the positions tried by the sideways sweep and the slide along the side; the slide's two
// stack arrays have this size.
constexpr int32_t kMaxCandidates = 128;

// Distances are in 1/1024 pixel and may be negative to step backwards. Callers compute them in 64
// bits, but the result must fit in 32.
FixPoint moved(FixPoint p, UnitVector u, int64_t distance) {
    FixPoint r;
    lctd2gnp(&r, p.x, p.y, u.x, u.y, static_cast<int32_t>(distance));
    return r;
}

// Distance in 1/1024 pixel and the unit direction from p to q.
int64_t distance1024(UnitVector *u, FixPoint p, FixPoint q) {
    UnitVector t{0, 0};
    // The measured length comes in sixteenths of a pixel, so the factor 64 brings it to 1/1024
    // pixel and every result is a multiple of 64.
    const int64_t d = int64_t{fxmtgt01(&t, p.x, p.y, q.x, q.y, 6)} * 64;
    if (u != nullptr)
        *u = t;
    return d;
}

// The centres of the first and last of n modules lie n - 1 pitches apart: with n = 12, a distance
// of 56320 gives 5120, or 5 pixels. Below two modules there is no gap to divide by, hence 0.
int32_t measuredPitch(FixPoint start, FixPoint end, int32_t n) {
    if (n < 2)
        return 0;
    return static_cast<int32_t>(distance1024(nullptr, start, end) / (n - 1));
}

} // namespace

// ---- Timing-side check ------------------------------------------------------

int32_t scoreTimingSide(DecoderContext *ctx, TimingSideDiagnosis *diag, FixPoint *end,
                        FixPoint start, int32_t pitch, int32_t n, int32_t refine) {
    // Probes the line from start to *end and scores how many of the n expected modules show up as
    // runs of normal width, in percent. A negative result means the check could not be made; 0
    // means it was made and nothing was found. n is also the divisor at the end, so it must be
    // positive.
    if (n < 1)
        return -1;
    UnitVector u{0, 0};
    if (distance1024(&u, start, *end) <= 0)
        return -1;
    // The probe starts three quarters of a pitch before the first module's centre and runs five
    // quarters past the last one, so the outer edges of both modules fall inside it.
    const FixPoint from = moved(start, u, -(int64_t{pitch} * 3 / 4));
    FixPoint far = moved(*end, u, int64_t{pitch} * 5 / 4);
    int32_t length = static_cast<int32_t>((distance1024(nullptr, from, far) + 512) / 1024);
    EdgeProbe &probe = ctx->toolbox.probe;
    const int32_t numerator = ctx->toolbox.refEdgeStrength;
    lctd2pb0(&probe, u.x, u.y, length, -dmContextPolarity(ctx), uildge00(numerator), numerator);
    probe.startX = from.x;
    probe.startY = from.y;
    int32_t r = poeeEg01(ctx, &probe, 0, 1);
    // Where the line leaves the image, the step count from lctq2mpi is cut off its length and the
    // probe runs once more. With under 2 pixels left the side is treated as having no runs, which
    // scores 0 and is no error.
    if (r == kProbeOutside) {
        const int32_t steps = lctq2mpi(ctx, &far, from, u, 4);
        length -= steps;
        if (length < 2)
            r = -1;
        else {
            probe.length = length;
            r = poeeEg01(ctx, &probe, 0, 1);
        }
    }
    if (r < 1) {
        *diag = TimingSideDiagnosis{7, n, 0};
        return 0;
    }
    if (r > kMaxRuns)
        return -1;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    // The median is taken on a copy because the widths are needed in their order along the line
    // below. The copy lives in the shared work area, so each call overwrites the last one's.
    int32_t *sorted = ctx->dm.secondWork.widths;
    std::copy(slot.widths, slot.widths + r, sorted);
    std::sort(sorted, sorted + r);
    // Lower median for an even count: 8 runs take index 3. Widths and edges are in tenths of a
    // pixel.
    int32_t w = sorted[r % 2 == 0 ? r / 2 - 1 : r / 2];
    // The expected pitch in tenths of a pixel: 5120 becomes 50.
    const int32_t unit = (pitch * 10 + 512) / 1024;
    // With very few runs the median is likely to come from merged modules, so the expected pitch
    // replaces it unless the median is the smaller. For n = 12 this applies below 3 runs.
    if (r < n / 4 && unit <= w)
        w = unit;
    if (w <= 0)
        return -1;
    // Moves *end to the centre of the last run, but only if that run's width is within a factor of
    // 1.5 of the module width. Against 50 a run of 70 qualifies and one of 75 does not, so a
    // merged last run cannot drag the end away.
    if (refine) {
        const int64_t last = slot.widths[r - 1];
        const int64_t lo = std::min<int64_t>(last, w), hi = std::max<int64_t>(last, w);
        if (hi * 100 < lo * 150) {
            const int64_t centre = (int64_t{slot.edges[r - 1]} + slot.edges[r]) / 2;
            *end = moved(from, u, centre * 1024 / 10);
        }
    }
    *diag = TimingSideDiagnosis{0, 0, static_cast<int32_t>(int64_t{w} * 1024 / 10)};
    // The lead-in of three quarters of a pitch in tenths of a pixel, 37 for a pitch of 5120. It
    // has to come off the first edge position before that edge can be judged late.
    const int32_t preTenths = static_cast<int32_t>(int64_t{pitch} * 3 / 4 * 10 / 1024);
    // Flag 1: the side begins at least two modules late. With width and unit 50 the limit is 25 +
    // 37 + 100 = 162; a first edge there records 162 / 50 = 3 modules as lost.
    if (slot.edges[0] - unit / 2 - preTenths >= 2 * w) {
        diag->flags = 1;
        diag->count = std::max<int32_t>(slot.edges[0] / w, 2);
    }
    // Modules lost at the beginning count towards the total, so that flag 4 below reports only
    // what is still unexplained.
    int32_t counted = diag->flags & 1 ? diag->count : 0;
    int32_t good = 0;
    for (int32_t i = 0; i < r; ++i) {
        const int32_t x = slot.widths[i];
        // A run at least 1.5 widths wide holds several modules. A lost module joins its two
        // neighbours into one run, so the number must be odd: the width is rounded to whole
        // modules and an even result raised by one. At width 50, a run of 80 rounds to 2 and
        // counts as 3.
        if (x > w && int64_t{x} * 10 >= int64_t{w} * 15) {
            int32_t k = x / w;
            if (x % w > w / 2)
                ++k;
            if (k % 2 == 0)
                ++k;
            counted += k;
            diag->count += k;
            diag->flags |= 2;
        } else {
            ++counted;
            // Only runs of normal or smaller width raise the score; merged ones enter the count
            // and the diagnosis alone.
            ++good;
        }
    }
    // Flag 4: modules are still missing. The count now holds that shortfall and replaces what
    // flags 1 and 2 had gathered.
    if (counted < n) {
        diag->flags |= 4;
        diag->count = n - counted;
    }
    // Integer percent: 11 good runs of 12 give 91. Surplus runs take it above 100, 13 of 12 giving
    // 108, and lctd3va0 accepts exactly 100 only.
    return good * 100 / n;
}

// Shifts the whole side sideways in parallel, scores each position, then tilts the line from the
// unmoved start to the middle of the best stretch. The final score decides how much of that new
// end is kept. Returns 0 even when the side is poor, so the caller must read *score.
int32_t sweepTimingEnd(DecoderContext *ctx, TimingSideDiagnosis *diag, FixPoint *end,
                       int32_t *score, FixPoint start, int32_t pitch, int32_t n) {
    UnitVector u{0, 0};
    distance1024(&u, start, *end);
    const UnitVector normal{u.y, -u.x};
    // Side length in whole pixels. The sweep covers 71/1024 of it, about 7 percent, to either side
    // in steps of one pixel: a pitch of 5120 with n = 12 gives 60 pixels, a range of 4260 and 9
    // positions.
    const int64_t D = (int64_t{pitch} * n + 512) / 1024;
    const int64_t range = 71 * D;
    // scoreTimingSide reads this shared strength for its edge threshold, so it has to be set
    // before the first position is scored.
    ctx->toolbox.refEdgeStrength =
        dmsample2_estimateEdgeStrength(ctx, start.x, start.y, end->x, end->y, 50);
    int32_t best = -1;
    int64_t firstBest = 0, lastBest = 0;
    int32_t steps = 0, perfect = 0;
    for (int64_t o = range; o >= -range; o -= 1024) {
        if (++steps > kMaxCandidates)
            return -1;
        // Scoring refines a local copy, so every position starts out from the same unmoved end.
        FixPoint e = moved(*end, normal, o);
        const FixPoint s = moved(start, normal, o);
        const int32_t sc = scoreTimingSide(ctx, diag, &e, s, pitch, n, 1);
        if (sc < 0)
            return -1;
        // Remembers the first and last offset that reach the best score. Their middle is taken
        // later, which puts the line inside the row of modules instead of at its rim.
        if (sc > best) {
            best = sc;
            firstBest = lastBest = o;
        } else if (sc == best) {
            lastBest = o;
        }
        // Once a stretch of perfect positions has ended, the row's width is known and the
        // remaining offsets are skipped.
        if (sc == 100)
            ++perfect;
        else if (perfect > 0)
            break;
    }
    if (uiiytp00(ctx) != 0)
        return kStop;
    if (best < 0)
        return 0;
    const int64_t chosen = firstBest == lastBest ? firstBest : (firstBest + lastBest) / 2;
    const FixPoint unmoved = *end;
    FixPoint e = moved(unmoved, normal, chosen);
    const FixPoint movedEnd = e;
    // Scored again because the start is now fixed: this line is tilted, while those of the sweep
    // were parallel.
    const int32_t sc = scoreTimingSide(ctx, diag, &e, start, pitch, n, 1);
    if (sc < 0)
        return -1;
    *score = sc;
    // From 90 up the refined end is taken. From 20 to 89 only the direction is used and the
    // original length kept; below 20 the end goes back to where it was.
    if (sc >= 90) {
        *end = e;
    } else if (sc >= 20) {
        // The unmoved end projected onto the line from start to the moved end.
        UnitVector v{0, 0};
        distance1024(&v, start, movedEnd);
        // Unit vectors are scaled by 1024, so the dot product is divided by 1024 to give a length.
        // It is formed in 64 bits since coordinates times 1024 can exceed 32.
        const int64_t along =
            (int64_t{unmoved.x} - start.x) * v.x + (int64_t{unmoved.y} - start.y) * v.y;
        *end = moved(start, v, along / 1024);
    } else {
        *end = unmoved;
    }
    return 0;
}

// Tells through *clear whether a line across the side at `point` shows no marks, as expected
// outside the symbol. The return value is always 0. A line too short to probe, or one that leaves
// the image, also counts as clear.
int32_t isCrossLineClear(DecoderContext *ctx, int32_t *clear, FixPoint point, UnitVector cross,
                         int32_t pitch, int32_t n) {
    // A quarter of the side's length to each side of the point, so the line covers half a side in
    // all.
    const int64_t half = int64_t{pitch} * n / 4;
    const FixPoint p1 = moved(point, cross, half);
    const FixPoint p2 = moved(point, cross, -half);
    UnitVector u{0, 0};
    const int32_t length = static_cast<int32_t>((distance1024(&u, p1, p2) + 512) / 1024);
    *clear = 1;
    if (length < 2)
        return 0;
    EdgeProbe &probe = ctx->toolbox.probe;
    const int32_t numerator = ctx->toolbox.refEdgeStrength;
    const int32_t den = uildge00(numerator);
    // The polarity has the opposite sign to the one scoreTimingSide passes.
    lctd2pb0(&probe, u.x, u.y, length, dmContextPolarity(ctx), den, numerator);
    probe.startX = p1.x;
    probe.startY = p1.y;
    const int32_t r = poeeEg01(ctx, &probe, 0, 1);
    if (r >= 1) {
        *clear = 0;
        return 0;
    }
    if (r < 0 && r != -1)
        return 0; // the line leaves the image: nothing seen on it
    // Without a counted run a lone strong edge can still mean a mark, so the derivative is
    // searched against the probe's own threshold, but no lower than 15. The profile must be read
    // before the next probe runs.
    const int32_t t = std::max<int32_t>(numerator / (den > 0 ? den : 1), 15);
    const int32_t *deriv = ctx->linear.profile.derivative;
    for (int32_t i = 0; i < length && i < kProfileSamples; ++i) {
        const int32_t v = deriv[i] < 0 ? -deriv[i] : deriv[i];
        if (v >= t) {
            *clear = 0;
            break;
        }
    }
    return 0;
}

// Tries ends farther and farther out along the side, half a pitch at a time, for a side that the
// sweep could not complete. Slide mode 1 also looks for the clear zone behind the symbol's border;
// other modes use the diagnosis to work out where the missing modules lie.
int32_t slideTimingEnd(DecoderContext *ctx, TimingSideDiagnosis *diag, FixPoint *end,
                       FixPoint start, int32_t *score, UnitVector cross, int32_t pitch, int32_t n,
                       int32_t slideMode) {
    if (*score < 0)
        return -1;
    UnitVector u{0, 0};
    distance1024(&u, start, *end);
    // The missing share of the side in 1/1024 pixel, since 10/1024 is close to one percent. A
    // score of 75 with pitch 5120 and n = 12 gives 15000; three pitches of margin make the range
    // 30360, which is 12 positions. A score above 100 makes the range negative, so nothing is
    // tried.
    const int64_t part = (int64_t{100 - *score} * pitch * 10 * n + 512) / 1024;
    const int64_t range = part > 0 ? part + 3 * int64_t{pitch} : part - 3 * int64_t{pitch};
    FixPoint points[kMaxCandidates];
    int32_t scores[kMaxCandidates];
    int32_t count = 0, firstScore = -1, same = 0;
    for (int64_t at = 0; at < range; at += pitch / 2) {
        if (count >= kMaxCandidates)
            return -1;
        const FixPoint unmoved = moved(*end, u, at);
        FixPoint c = unmoved;
        TimingSideDiagnosis dg{};
        const int32_t sc = scoreTimingSide(ctx, &dg, &c, start, pitch, n, 1);
        if (sc < 0)
            return -1;
        points[count] = c;
        scores[count] = sc;
        ++count;
        *diag = dg;
        if (count == 1) {
            firstScore = sc;
        } else if (sc == firstScore && ++same >= 10) {
            return 0;
        }
        if (sc >= 100) {
            *end = c;
            *score = sc;
            return 0;
        }
        // At the border the side may end before n modules are confirmed. Once the line across it
        // is clear, the end steps back a pixel at a time until marks appear, then one pixel
        // forward, leaving it just outside them. The score stays below 100, so the pitch is not
        // measured anew.
        if (slideMode == 1) {
            int32_t clear = 0;
            isCrossLineClear(ctx, &clear, c, cross, pitch, n);
            if (clear) {
                FixPoint p = c;
                const int64_t limit = range / 1024;
                for (int64_t k = 0; k < limit && clear; ++k) {
                    p = moved(p, u, -1024);
                    isCrossLineClear(ctx, &clear, p, cross, pitch, n);
                }
                *end = moved(p, u, 1024);
                *score = sc;
                return 0;
            }
            // Refinement can pull the end back onto the last run it found, more than a pitch from
            // the position being tried. That position is then tested too, and the end set half a
            // pitch before it.
            if (distance1024(nullptr, c, unmoved) > pitch) {
                isCrossLineClear(ctx, &clear, unmoved, cross, pitch, n);
                if (clear) {
                    *end = moved(unmoved, u, -(int64_t{pitch} / 2));
                    *score = sc;
                    return 0;
                }
            }
        } else if (dg.count != 0) {
            // Flag 4 alone means clean runs that stop too early, so the end is extended by the
            // missing modules: 10 clean runs of 12 move it two module widths on. The 100 is set
            // without scoring again.
            if (dg.flags == 4) {
                *end = moved(c, u, int64_t{dg.width} * dg.count);
                *score = 100;
                return 0;
            }
            // Late or merged modules explain the whole gap: with n = 12, 9 good runs give 75 and
            // one merged run of 3 adds 25. The side then counts as complete.
            if ((dg.flags & 3) != 0 && sc + dg.count * 100 / n == 100) {
                *end = c;
                *score = 100;
                return 0;
            }
        }
        // A pitch below 2 gives a step of zero, and the loop would never advance.
        if (pitch / 2 <= 0)
            break;
    }
    if (uiiytp00(ctx) != 0)
        return kStop;
    if (count == 0)
        return 0;
    // No position settled it, so the middle between the first and last best position is used.
    int32_t best = -1, first = 0, last = 0;
    for (int32_t i = 0; i < count; ++i) {
        if (scores[i] > best) {
            best = scores[i];
            first = last = i;
        } else if (scores[i] == best) {
            last = i;
        }
    }
    *end = points[(first + last) / 2];
    *score = best;
    return 0;
}

// Runs the checks from cheap to costly: the line as given, then the sideways sweep, then the
// slide. *pitchOut keeps the given pitch unless the score reaches 100, because a pitch measured to
// an unconfirmed end would mislead the next check.
int32_t checkTimingSide(DecoderContext *ctx, FixPoint *end, int32_t *score, int32_t *pitchOut,
                        FixPoint start, UnitVector cross, int32_t pitch, int32_t n,
                        int32_t slideMode) {
    *pitchOut = pitch;
    *score = 0;
    if (n < 2)
        return -1;
    ctx->toolbox.refEdgeStrength =
        dmsample2_estimateEdgeStrength(ctx, start.x, start.y, end->x, end->y, 50);
    TimingSideDiagnosis diag{};
    FixPoint e = *end;
    // First scored on a copy without refinement, so a failed attempt leaves *end untouched for the
    // sweep. Only a full count is scored again to centre the real end, which the pitch is then
    // measured to.
    int32_t sc = scoreTimingSide(ctx, &diag, &e, start, pitch, n, 0);
    if (sc < 0)
        return -1;
    *score = sc;
    if (sc == 100) {
        scoreTimingSide(ctx, &diag, end, start, pitch, n, 1);
        *pitchOut = measuredPitch(start, *end, n);
        return 0;
    }
    int32_t r = sweepTimingEnd(ctx, &diag, end, score, start, pitch, n);
    if (r != 0)
        return r;
    if (*score == 100) {
        *pitchOut = measuredPitch(start, *end, n);
        return 0;
    }
    // With no normal run found there is nothing for the slide to extend.
    if (*score == 0)
        return 0;
    r = slideTimingEnd(ctx, &diag, end, start, score, cross, pitch, n, slideMode);
    if (r != 0)
        return r;
    if (*score >= 100)
        *pitchOut = measuredPitch(start, *end, n);
    return 0;
}

// ---- Corner slots -----------------------------------------------------------

namespace {

// These two step back one module from the crossing, along A and along B, using the record's own
// pitches.
FixPoint minusA(const CrossingRecord &r, FixPoint p) {
    return moved(p, r.dirA, -int64_t{r.pitchA});
}
FixPoint minusB(const CrossingRecord &r, FixPoint p) {
    return moved(p, r.dirB, -int64_t{r.pitchB});
}

// The slot by count: 3 for an inner crossing, 2 on a border line, else 1.
FixPoint slotByCount(const CrossingRecord &r) {
    // This is the slot lying one pitchB before the point on inner crossings and on borders of
    // constant column. It is the counterpart of corner[0], from which sides along the other
    // direction start.
    return r.cornerCount == 4 ? r.corner[2] : (r.cornerCount == 2 ? r.corner[1] : r.corner[0]);
}

int32_t averagePitch(const CrossingRecord &r) {
    return static_cast<int32_t>((int64_t{r.pitchA} + r.pitchB) / 2);
}

} // namespace

// Derives the slots from the crossing point: slot 1 is the point, slot 0 one module back along A,
// slot 2 one back along B, slot 3 back along both. On a border only one neighbour exists, and
// index 0 (the first row) selects the one along A.
void placeColumnCornerSlots(CrossingRecord *rec, int32_t mode, int32_t index) {
    if (mode != 3)
        return;
    CrossingRecord &r = *rec;
    const FixPoint x = r.point;
    if (r.cornerCount == 4) {
        r.corner[1] = x;
        r.corner[0] = minusA(r, x);
        r.corner[2] = minusB(r, x);
        r.corner[3] = minusA(r, r.corner[2]);
    } else if (r.cornerCount == 2) {
        if (index == 0) {
            r.corner[1] = x;
            r.corner[0] = minusA(r, x);
        } else {
            r.corner[0] = x;
            r.corner[1] = minusB(r, x);
        }
    } else {
        r.corner[0] = x;
    }
}

// Here the index is the column, so the border cases are the reverse of placeColumnCornerSlots:
// column 0 pairs the point with its neighbour along B. Inner crossings do not depend on the index
// and share the other routine.
void placeRowCornerSlots(CrossingRecord *rec, int32_t mode, int32_t index) {
    if (mode != 3)
        return;
    CrossingRecord &r = *rec;
    const FixPoint x = r.point;
    if (r.cornerCount == 4) {
        placeColumnCornerSlots(rec, mode, 1);
    } else if (r.cornerCount == 2) {
        if (index == 0) {
            r.corner[0] = x;
            r.corner[1] = minusB(r, x);
        } else {
            r.corner[1] = x;
            r.corner[0] = minusA(r, x);
        }
    } else {
        r.corner[0] = x;
    }
}

// Rebuilds the slots of column a + 1 from the diagonal down to row 0, then of row a + 1. Slots
// follow from the points, so this must run after any point in the ring is predicted and before its
// slots are used.
void placeRingCornerSlots(CrossingGrid *grid, int32_t mode, int32_t a) {
    if (mode != 3 || a < 0 || a + 1 >= DM_CROSSING_SIDE)
        return;
    for (int32_t r = a + 1; r >= 0; --r)
        placeColumnCornerSlots(&dmCrossing(grid, r, a + 1), mode, r);
    for (int32_t c = a; c >= 0; --c)
        placeRowCornerSlots(&dmCrossing(grid, a + 1, c), mode, c);
}

// The inverse of slot placement: takes one measured slot and rebuilds the point and the other
// slots. With `first` 0, p is the slot chosen by slotByCount; otherwise it is slot 0. The way to
// the point uses the record's own pitch, while `step` is the pitch measured along the checked
// side.
int32_t setCrossingFromCorner(CrossingRecord *rec, FixPoint p, int32_t step, int32_t first,
                              int32_t mode) {
    if (mode != 3)
        return 0;
    CrossingRecord &r = *rec;
    const FixPoint plusB = moved(p, r.dirB, r.pitchB);
    const FixPoint plusA = moved(p, r.dirA, r.pitchA);
    if (first == 0) {
        if (r.cornerCount == 4) {
            r.corner[2] = p;
            r.corner[3] = moved(p, r.dirA, -int64_t{step});
            r.corner[1] = plusB;
            r.corner[0] = moved(plusB, r.dirA, -int64_t{step});
            r.point = r.corner[1];
        } else if (r.cornerCount == 2) {
            r.corner[1] = p;
            r.corner[0] = plusB;
            r.point = r.corner[0];
        } else {
            r.corner[0] = p;
            r.point = p;
        }
    } else {
        r.corner[0] = p;
        if (r.cornerCount == 4) {
            r.corner[3] = moved(p, r.dirB, -int64_t{step});
            r.corner[1] = plusA;
            r.corner[2] = moved(plusA, r.dirB, -int64_t{step});
            r.point = r.corner[1];
        } else if (r.cornerCount == 2) {
            r.corner[1] = plusA;
            r.point = r.corner[1];
        } else {
            r.point = p;
        }
    }
    return 0;
}

// ---- Recount and validation -------------------------------------------------

int32_t lctd3rcr(DecoderContext *ctx, int32_t *countB, int32_t *countA, int32_t mode,
                 CrossingGrid *grid) {
    // Counts the runs along two sides of the first inner crossing and raises or lowers both module
    // counts together, as the regions are square. Returns -1 if the first side shows no runs,
    // leaving the counts alone.
    if (mode != 3)
        return -1;
    // The probes below start and end on slots, so the slots of these three crossings must be
    // placed first.
    placeColumnCornerSlots(&dmCrossing(grid, 1, 1), 3, 1);
    placeColumnCornerSlots(&dmCrossing(grid, 0, 1), 3, 0);
    placeRowCornerSlots(&dmCrossing(grid, 1, 0), 3, 0);
    const int32_t m = ctx->linear.moduleEstimate;
    EdgeProbe &probe = ctx->toolbox.probe;
    auto runsOn = [&](FixPoint from, FixPoint to) {
        UnitVector u{0, 0};
        const int64_t d = distance1024(&u, from, to);
        // Begins one pixel before the first slot and runs almost two modules past the second, so
        // that runs at both ends are complete.
        const FixPoint s = moved(from, u, -1024);
        const int32_t length = static_cast<int32_t>(2 * m + (d + 512) / 1024);
        lctd2pb0(&probe, u.x, u.y, length, dmContextPolarity(ctx), 5, 1);
        probe.halfWidth = m / 4;
        probe.span = m / 2;
        probe.startX = s.x;
        probe.startY = s.y;
        return poeeEg01(ctx, &probe, 0, 2);
    };
    const CrossingRecord &inner = dmCrossing(grid, 1, 1);
    const int32_t r1 = runsOn(inner.corner[3], dmCrossing(grid, 1, 0).corner[1]);
    if (r1 <= 0)
        return -1;
    // A side has one module more than it shows runs, so 25 runs is the most that fits the largest
    // region side of 26. With a count of 12, 11 runs confirm it, 13 make it 14, and 12 leave it as
    // it is.
    const int32_t a2 = r1 <= 25 && r1 != *countA ? r1 + 1 : *countA;
    const int32_t r2 = runsOn(inner.corner[3], dmCrossing(grid, 0, 1).corner[0]);
    // A failed second probe leaves the count along B as it was.
    int32_t b2 = *countB;
    if (r2 >= 0 && r2 <= 25 && r2 != *countB)
        b2 = ctx->toolbox.slots[0].count + 1;
    // The larger count wins for both directions: 14 along A and 12 along B set both to 14.
    const int32_t c = std::max(a2, b2);
    if (c <= 26 && c != *countA) {
        *countA = c;
        *countB = c;
    }
    return 0;
}

namespace {

// One side check from `start` to the slot `end` of the record it ends at.
struct Check {
    FixPoint end;
    int32_t score;
    int32_t pitch;
};

int32_t check(DecoderContext *ctx, Check *c, FixPoint start, FixPoint end, UnitVector cross,
              int32_t pitch, int32_t n, int32_t slideMode) {
    // Works on a copy of the end, so the grid changes only when the caller passes the result to
    // setCrossingFromCorner.
    c->end = end;
    return checkTimingSide(ctx, &c->end, &c->score, &c->pitch, start, cross, pitch, n, slideMode);
}

// Completes the parallelogram from the crossing p diagonally opposite and the neighbours a and b.
// If uildmp00 fails the target keeps its point, and callers go on from there.
bool predictParallelogram(CrossingGrid *grid, int32_t tr, int32_t tc, int32_t pr, int32_t pc,
                          int32_t ar, int32_t ac, int32_t br, int32_t bc) {
    const FixPoint p = dmCrossing(grid, pr, pc).point;
    const FixPoint a = dmCrossing(grid, ar, ac).point;
    const FixPoint b = dmCrossing(grid, br, bc).point;
    FixPoint out{};
    if (uildmp00(&out, p.x, p.y, a.x, a.y, b.x, b.y) != 0)
        return false;
    dmCrossing(grid, tr, tc).point = out;
    return true;
}

// A crossing that both line searches located (status 0) is checked from a
// parallelogram of its neighbours; it keeps its own place unless the timing
// side toward it counts out right. The parallelogram ignores how the module
// pitch changes from region to region on a curved mark, and an end the side
// does not confirm lies up to several modules off the boundary lines the
// searches found.
void keepLocatedUnlessConfirmed(CrossingRecord *t, const CrossingRecord &located, int32_t score) {
    // Puts back the whole record, slots included, so `located` must be copied before the
    // prediction overwrites the point.
    if (located.status == 0 && score != 100)
        *t = located;
}

} // namespace

// Checks ring a + 1 outward from crossings already placed, which is why rings must be handled in
// rising order. From ring 1 on, a failed check ends the call with -1, while an unconfirmed side
// only leaves its crossing predicted or located.
int32_t lctd3va0(DecoderContext *ctx, CrossingGrid *grid, int32_t mode, int32_t n, int32_t a,
                 int32_t lastRing) {
    if (mode != 3)
        return 0;
    // The last ring counts n - 2 modules and a side check needs at least two, hence the minimum of
    // 4.
    if (a < 0 || a + 1 >= DM_CROSSING_SIDE || n < 4)
        return -1;
    placeRingCornerSlots(grid, 3, a);
    Check c{};
    if (a == 0) {
        CrossingRecord &inner = dmCrossing(grid, 1, 1);
        const int32_t p = averagePitch(inner);
        // A pitch under one pixel cannot be probed; the same test guards each later starting
        // crossing.
        if (p < 1024)
            return -1;
        CrossingRecord &down = dmCrossing(grid, 1, 0);
        // Both sides lead from the inner crossing to the symbol's border, so the slide looks for
        // the clear zone. A failed check is tolerated here: the crossing stays as located.
        int32_t r = check(ctx, &c, slotByCount(inner), slotByCount(down), inner.dirB, p, n, 1);
        if (r == kStop)
            return kStop;
        if (r == 0 && c.score == 100)
            setCrossingFromCorner(&down, c.end, c.pitch, 0, 3);
        CrossingRecord &right = dmCrossing(grid, 0, 1);
        r = check(ctx, &c, inner.corner[0], right.corner[0], inner.dirA, p, n, 1);
        if (r == kStop)
            return kStop;
        if (r == 0 && c.score == 100)
            setCrossingFromCorner(&right, c.end, c.pitch, 1, 3);
        return 0;
    }
    const int32_t d = a + 1;
    const bool last = lastRing != 0;
    // On the last ring two modules fewer are counted, 10 for n = 12, and a confirmed end is moved
    // one pitch on to reach the outer border.
    const int32_t sideN = last ? n - 2 : n;
    const int32_t outerMode = last ? 1 : 0;
    CrossingRecord &V = dmCrossing(grid, a, a);
    const int32_t pV = averagePitch(V);
    if (pV < 1024)
        return -1;
    // 1. Along the new row from V's row neighbour, and 2. along the new column.
    {
        CrossingRecord &t = dmCrossing(grid, d, a);
        const int32_t r = check(ctx, &c, V.corner[0], t.corner[0], V.dirA, pV, sideN, outerMode);
        if (r == kStop || r < 0)
            return r;
        if (!last) {
            if (c.score == 100)
                setCrossingFromCorner(&t, c.end, c.pitch, 1, 3);
        } else {
            // Unlike on inner rings the end is used even without a full count, but then it is
            // neither moved on nor given a new pitch.
            FixPoint e = c.end;
            int32_t step = t.pitchB;
            if (c.score == 100) {
                e = moved(e, t.dirB, c.pitch);
                step = c.pitch;
            }
            setCrossingFromCorner(&t, e, step, 1, 3);
        }
    }
    {
        CrossingRecord &t = dmCrossing(grid, a, d);
        const int32_t r =
            check(ctx, &c, slotByCount(V), slotByCount(t), V.dirB, pV, sideN, outerMode);
        if (r == kStop || r < 0)
            return r;
        if (!last) {
            if (c.score == 100)
                setCrossingFromCorner(&t, c.end, c.pitch, 0, 3);
        } else {
            FixPoint e = c.end;
            int32_t step = t.pitchA;
            if (c.score == 100) {
                e = moved(e, t.dirA, c.pitch);
                step = c.pitch;
            }
            setCrossingFromCorner(&t, e, step, 0, 3);
        }
    }
    if (!last) {
        // 3. The rest of the new row and column, walking toward the sides.
        for (int32_t k = a; k >= 1; --k) {
            // Each prediction needs the crossing placed just before it: (d, k - 1) is completed
            // from (d, k), (a, k - 1) and (a, k), so the walk must start beside the diagonal.
            const CrossingRecord located = dmCrossing(grid, d, k - 1);
            predictParallelogram(grid, d, k - 1, a, k, d, k, a, k - 1);
            placeRingCornerSlots(grid, 3, a);
            CrossingRecord &from = dmCrossing(grid, d, k);
            CrossingRecord &t = dmCrossing(grid, d, k - 1);
            int32_t p = averagePitch(from);
            if (p < 1024)
                return -1;
            int32_t r =
                check(ctx, &c, slotByCount(from), slotByCount(t), from.dirB, p, n, k == 1 ? 1 : 0);
            if (r == kStop || r < 0)
                return r;
            setCrossingFromCorner(&t, c.end, c.score == 100 ? c.pitch : t.pitchA, 0, 3);
            keepLocatedUnlessConfirmed(&t, located, c.score);
            const CrossingRecord located2 = dmCrossing(grid, k - 1, d);
            predictParallelogram(grid, k - 1, d, k, a, k, d, k - 1, a);
            placeRingCornerSlots(grid, 3, a);
            CrossingRecord &from2 = dmCrossing(grid, k, d);
            CrossingRecord &t2 = dmCrossing(grid, k - 1, d);
            p = averagePitch(from2);
            if (p < 1024)
                return -1;
            r = check(ctx, &c, from2.corner[0], t2.corner[0], from2.dirA, p, n, k == 1 ? 1 : 0);
            if (r == kStop || r < 0)
                return r;
            setCrossingFromCorner(&t2, c.end, c.score == 100 ? c.pitch : t2.pitchB, 1, 3);
            keepLocatedUnlessConfirmed(&t2, located2, c.score);
        }
        // 4. The new diagonal crossing.
        const CrossingRecord located = dmCrossing(grid, d, d);
        predictParallelogram(grid, d, d, a, a, d, a, a, d);
        placeRingCornerSlots(grid, 3, a);
        CrossingRecord &t = dmCrossing(grid, d, d);
        CrossingRecord &left = dmCrossing(grid, d, a);
        int32_t p = averagePitch(left);
        if (p < 1024)
            return -1;
        int32_t r = check(ctx, &c, slotByCount(left), slotByCount(t), left.dirB, p, n, 0);
        if (r == kStop || r < 0)
            return r;
        if (c.score == 100) {
            setCrossingFromCorner(&t, c.end, c.pitch, 0, 3);
            return 0;
        }
        CrossingRecord &below = dmCrossing(grid, a, d);
        p = averagePitch(below);
        if (p < 1024)
            return -1;
        r = check(ctx, &c, below.corner[0], t.corner[0], below.dirA, p, n, 0);
        if (r == kStop || r < 0)
            return r;
        if (c.score == 100)
            setCrossingFromCorner(&t, c.end, c.pitch, 1, 3);
        keepLocatedUnlessConfirmed(&t, located, c.score);
        return 0;
    }
    // 5. Last ring: the border crossings outward from the inner ones.
    for (int32_t k = a - 1; k >= 1; --k) {
        // Walks from next to the diagonal down to 1, since each prediction uses the border
        // crossing at k + 1. For a = 1 there is none to do.
        const CrossingRecord located = dmCrossing(grid, d, k);
        predictParallelogram(grid, d, k, a, k + 1, a, k, d, k + 1);
        placeRingCornerSlots(grid, 3, a);
        CrossingRecord &from = dmCrossing(grid, a, k);
        CrossingRecord &t = dmCrossing(grid, d, k);
        int32_t p = averagePitch(from);
        if (p < 1024)
            return -1;
        int32_t r = check(ctx, &c, from.corner[0], t.corner[0], from.dirA, p, n - 2, 1);
        if (r == kStop || r < 0)
            return r;
        if (c.score == 100)
            setCrossingFromCorner(&t, moved(c.end, t.dirB, c.pitch), c.pitch, 1, 3);
        else
            setCrossingFromCorner(&t, c.end, t.pitchB, 1, 3);
        keepLocatedUnlessConfirmed(&t, located, c.score);
        const CrossingRecord located2 = dmCrossing(grid, k, d);
        predictParallelogram(grid, k, d, k + 1, a, k, a, k + 1, d);
        placeRingCornerSlots(grid, 3, a);
        CrossingRecord &from2 = dmCrossing(grid, k, a);
        CrossingRecord &t2 = dmCrossing(grid, k, d);
        p = averagePitch(from2);
        if (p < 1024)
            return -1;
        r = check(ctx, &c, slotByCount(from2), slotByCount(t2), from2.dirB, p, n - 2, 1);
        if (r == kStop || r < 0)
            return r;
        if (c.score == 100)
            setCrossingFromCorner(&t2, moved(c.end, t2.dirA, c.pitch), c.pitch, 0, 3);
        else
            setCrossingFromCorner(&t2, c.end, t2.pitchA, 0, 3);
        keepLocatedUnlessConfirmed(&t2, located2, c.score);
    }
    // 6. The two crossings on the finder sides.
    {
        // These sides run along the border from crossing 1 to crossing 0, so all n modules are
        // counted and a confirmed end is not moved on.
        const CrossingRecord located = dmCrossing(grid, d, 0);
        predictParallelogram(grid, d, 0, a, 1, d, 1, a, 0);
        placeRingCornerSlots(grid, 3, a);
        CrossingRecord &from = dmCrossing(grid, d, 1);
        CrossingRecord &t = dmCrossing(grid, d, 0);
        int32_t p = averagePitch(from);
        if (p < 1024)
            return -1;
        int32_t r = check(ctx, &c, slotByCount(from), slotByCount(t), from.dirB, p, n, 1);
        if (r == kStop || r < 0)
            return r;
        setCrossingFromCorner(&t, c.end, c.score == 100 ? c.pitch : t.pitchA, 0, 3);
        keepLocatedUnlessConfirmed(&t, located, c.score);
        const CrossingRecord located2 = dmCrossing(grid, 0, d);
        predictParallelogram(grid, 0, d, 1, a, 1, d, 0, a);
        placeRingCornerSlots(grid, 3, a);
        CrossingRecord &from2 = dmCrossing(grid, 1, d);
        CrossingRecord &t2 = dmCrossing(grid, 0, d);
        p = averagePitch(from2);
        if (p < 1024)
            return -1;
        r = check(ctx, &c, from2.corner[0], t2.corner[0], from2.dirA, p, n, 1);
        if (r == kStop || r < 0)
            return r;
        setCrossingFromCorner(&t2, c.end, c.score == 100 ? c.pitch : t2.pitchB, 1, 3);
        keepLocatedUnlessConfirmed(&t2, located2, c.score);
    }
    // 7. The outer corner.
    const CrossingRecord located = dmCrossing(grid, d, d);
    predictParallelogram(grid, d, d, a, a, d, a, a, d);
    placeRingCornerSlots(grid, 3, a);
    CrossingRecord &t = dmCrossing(grid, d, d);
    CrossingRecord &left = dmCrossing(grid, d, a);
    int32_t p = averagePitch(left);
    if (p < 1024)
        return -1;
    int32_t r = check(ctx, &c, slotByCount(left), slotByCount(t), left.dirB, p, n - 2, 1);
    if (r == kStop || r < 0)
        return r;
    // Kept because the second check overwrites c, and the two are compared below.
    const Check first = c;
    if (first.score == 100) {
        setCrossingFromCorner(&t, moved(first.end, left.dirA, first.pitch), first.pitch, 0, 3);
        return 0;
    }
    CrossingRecord &below = dmCrossing(grid, a, d);
    p = averagePitch(below);
    if (p < 1024)
        return -1;
    // Reached only when the side from the left did not count out right. If this one fails too, the
    // better end is used, 75 beating 60 and a tie going to the first, though a crossing that both
    // searches located still returns to its own place.
    r = check(ctx, &c, below.corner[0], t.corner[0], below.dirA, p, n - 2, 1);
    if (r == kStop || r < 0)
        return r;
    if (c.score == 100)
        setCrossingFromCorner(&t, moved(c.end, below.dirB, c.pitch), c.pitch, 1, 3);
    else if (c.score > first.score)
        setCrossingFromCorner(&t, c.end, c.pitch, 0, 3);
    else
        setCrossingFromCorner(&t, first.end, first.pitch, 1, 3);
    keepLocatedUnlessConfirmed(&t, located, c.score);
    return 0;
}
