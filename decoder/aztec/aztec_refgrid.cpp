// The reference-grid sampler of full-range Aztec symbols: follows the
// centre row and column outward from the bull's-eye module by module with
// fans of edge probes, then every reference-grid line through them, builds
// the lines it cannot follow, straightens what it found and writes one
// image position per module centre of the grid lines into the sampling
// grid. The modules between the lines are left to the block fitter.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "aztec/aztec_refgrid.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "frame/work_image.h"

namespace {

// Returned in place of a count when uiiytp00 asks to stop. Traces hold at most 75 modules, so 999
// cannot be mistaken for a count, but callers must test for it before using the value as one.
constexpr int32_t kStop = 999;
// The largest accepted size, 151, has 75 modules from centre to edge; with the start point in slot
// 1 the last one lands in slot 76.
constexpr int32_t kMaxSlot = 76;
constexpr int32_t kFanSide = 128;
// Room for a full fan of 257 offsets plus one widening of at most 128 on one side, 385 in all.
constexpr int32_t kFanEntries = 2 * kFanSide + 1 + kFanSide;

// One traced half-line: slot 1 the start point, slot 1 + i the centre of
// the i-th module beyond it.
struct GridLineTrace {
    // Modules from the start to where this half should end: the symbol's edge for real lines, 6
    // for the scratch trace that measures a local module size.
    int32_t target;
    // Modules found beyond the start, so the last valid slot is count + 1 and an empty trace still
    // has its start in slot 1.
    int32_t count;
    FixPoint slot[kMaxSlot + 1];
};

// The two halves of a reference line, leaving its crossing with a half-axis in opposite
// directions. Which half runs which way is set by kFirst and kSecond in aaindr00.
struct LinePair {
    GridLineTrace half[2];
};

// The probes of one fan: entry i belongs to the lateral offset first + i
// (whole pixels).
struct ProbeFan {
    // The number of regular widths an offset must show to count as a hit; traceModules sets it to
    // the modules it wants.
    int32_t threshold;
    int32_t entries;
    // Negative in use, because the fan starts on one side of the predicted line; it drops further
    // when the fan is widened downward.
    int32_t first;
    int32_t value[kFanEntries];
};

struct TraceJob {
    DecoderContext *ctx;
    EdgeProbe *probe;
    int32_t isLine; // reference-line half: the softer failures
};

// Two values mean "no position": (0, 0) is the cleared grid and (-1, -1) the mark writeHalf leaves
// where a trace ended early. Geometry must not be built on either.
bool isPoint(FixPoint p) {
    return !(p.x == 0 && p.y == 0) && !(p.x == -1 && p.y == -1);
}

// Length (Q10 pixels) and unit direction (Q10) from a to b.
int32_t lengthOf(FixPoint a, FixPoint b, UnitVector *u = nullptr) {
    UnitVector v{0, 0};
    // The raw length is multiplied by 64 below to reach Q10, so results move in steps of 1/16
    // pixel.
    const int32_t r = fxmtgt01(&v, a.x, a.y, b.x, b.y, 6);
    if (u != nullptr)
        *u = v;
    return static_cast<int32_t>(int64_t{r} * 64);
}

FixPoint along(FixPoint p, UnitVector u, int64_t distance) {
    // Distance and direction are both Q10, hence the division by 1024; the 64-bit distance keeps
    // the product from overflowing. With u = (1024, 0) and a distance of -512 the point moves half
    // a pixel back.
    return FixPoint{static_cast<int32_t>(p.x + u.x * distance / 1024),
                    static_cast<int32_t>(p.y + u.y * distance / 1024)};
}

// out = to + (to - from).
void extrapolatePoint(FixPoint *out, FixPoint from, FixPoint to) {
    *out = FixPoint{wrapSub(wrapAdd(to.x, to.x), from.x), wrapSub(wrapAdd(to.y, to.y), from.y)};
}

// Tests the rounded pixel, leaving `margin` pixels free on each side: a width of 100 and a margin
// of 3 accept x from 3 to 96.
bool insideBy(const ImageView &img, FixPoint p, int32_t margin) {
    const int32_t x = fixRound(p.x), y = fixRound(p.y);
    return x >= margin && y >= margin && x <= img.width - 1 - margin &&
           y <= img.height - 1 - margin;
}

// Edge probe from half a pixel behind `start` to `far` into slot 0.
// Edges found, or the probe's negative result.
int32_t probeTo(const TraceJob &job, FixPoint start, FixPoint far, UnitVector *dir) {
    UnitVector u{0, 0};
    const int32_t len = lengthOf(start, far, &u);
    // Lines shorter than two pixels are not probed, and `dir` is then left as the caller set it.
    if (len < 2048)
        return -1;
    EdgeProbe *p = job.probe;
    const FixPoint s = along(start, u, -512);
    lctd2pb0(p, u.x, u.y, (len + 512) / 1024 + 1, -job.ctx->linear.polarity, 4, 1);
    // traceModules reads this start back as the origin of the edge distances, so it has to match
    // the line that was really probed, half a pixel offset included.
    p->startX = s.x;
    p->startY = s.y;
    p->span = 1;
    *dir = u;
    const int32_t r = poeeEg01(job.ctx, p, 0, 2);
    if (r < 0)
        return r;
    // Slot 0 counts widths, and n widths lie between n + 1 edges. Callers subtract one again to
    // get modules.
    return job.ctx->toolbox.slots[0].count + 1;
}

} // namespace

// Returns how many leading widths look like modules of one size. Counting stops at the first
// outlier, so good widths after a gap do not help a probe that has left its line.
int32_t countRegularWidths(const int32_t *widths, int32_t n) {
    if (n <= 0 || n > 64)
        return 0;
    int32_t sorted[64];
    // A copy is sorted because the loop below still needs the widths in their order along the
    // probe.
    std::memcpy(sorted, widths, sizeof(int32_t) * static_cast<size_t>(n));
    for (int32_t i = 1; i < n; ++i)
        for (int32_t j = i; j > 0 && sorted[j - 1] > sorted[j]; --j) {
            const int32_t t = sorted[j];
            sorted[j] = sorted[j - 1];
            sorted[j - 1] = t;
        }
    const int64_t median = sorted[n / 2];
    // Accepts ratios strictly between 0.6 and 1/0.6, in integers: for a reference of 50 the widths
    // 31 to 83 pass, 30 and 84 do not.
    auto near = [](int64_t w, int64_t ref) { return 100 * w > 60 * ref && 60 * w < 100 * ref; };
    // The first width is taken unchecked. Later ones need to match their predecessor or the
    // median, which tolerates slow perspective change as well as one odd neighbour. For 50, 52,
    // 120, 51 the median is 52, so 120 fails both tests and the result is 2.
    int32_t k = 1;
    for (; k < n; ++k)
        if (!near(widths[k], widths[k - 1]) && !near(widths[k], median))
            break;
    return k;
}

namespace {

// Runs of entries at or above the threshold; the longest with the largest
// mean wins (the last longest run when it is among those, else the first
// of them). False when there is no run.
bool selectBestRun(int32_t *first, int32_t *last, const ProbeFan &fan) {
    // At most 16 runs are collected; the scan ends there and later ones are ignored.
    int32_t runStart[16], runEnd[16], runs = 0;
    for (int32_t i = 0; i < fan.entries && runs < 16;) {
        // Zero is what fanEntry returns for a failed probe, so it breaks a run whatever the
        // threshold is.
        if (fan.value[i] < fan.threshold || fan.value[i] == 0) {
            ++i;
            continue;
        }
        int32_t j = i;
        while (j + 1 < fan.entries && fan.value[j + 1] >= fan.threshold && fan.value[j + 1] > 0)
            ++j;
        runStart[runs] = i;
        runEnd[runs++] = j;
        i = j + 1;
    }
    if (runs == 0)
        return false;
    int32_t longest = 0;
    // Lengths are end minus start, so a run of one entry has length 0; the mean below therefore
    // divides by longest + 1.
    for (int32_t r = 0; r < runs; ++r)
        if (runEnd[r] - runStart[r] > longest)
            longest = runEnd[r] - runStart[r];
    int32_t bestMean = -1, best = -1, lastLongest = -1;
    int32_t means[16];
    for (int32_t r = 0; r < runs; ++r) {
        if (runEnd[r] - runStart[r] != longest)
            continue;
        int32_t sum = 0;
        for (int32_t i = runStart[r]; i <= runEnd[r]; ++i)
            sum += fan.value[i];
        // The integer mean makes near ties equal. With threshold 5, the values 5 6 0 6 6 give
        // means 5 and 6 and the second run wins outright; 5 6 0 5 5 gives 5 and 5, and the later
        // run wins the tie.
        means[r] = sum / (longest + 1);
        lastLongest = r;
        if (means[r] > bestMean) {
            bestMean = means[r];
            best = r;
        }
    }
    // means is filled just for runs of the longest length, and lastLongest is one of these, so
    // this read is defined.
    if (means[lastLongest] == bestMean)
        best = lastLongest;
    *first = runStart[best];
    *last = runEnd[best];
    return true;
}

// One fan entry: the regular widths of the probe toward far + offset
// pixels across, pulled back module by module while it leaves the image.
int32_t fanEntry(const TraceJob &job, FixPoint start, FixPoint far, UnitVector lateral,
                 UnitVector dir, int32_t offset, int32_t moduleQ10, int32_t wanted,
                 int32_t threshold) {
    FixPoint f = along(far, lateral, int64_t{offset} * 1024);
    UnitVector u{0, 0};
    int32_t edges = probeTo(job, start, f, &u);
    for (int32_t steps = 0; edges == kProbeOutside;) {
        // Allows wanted - 1 pull-backs, which leaves at least about one module of the line to
        // probe before the offset is given up.
        if (++steps >= wanted)
            return 0;
        f = along(f, dir, -moduleQ10);
        edges = probeTo(job, start, f, &u);
    }
    // The demand is not lowered after pull-backs: `threshold` widths need threshold + 1 edges.
    // Other negative probe results also end here as 0.
    if (edges < threshold + 1)
        return 0;
    const ProbeEdgeSlot &s = job.ctx->toolbox.slots[0];
    // This can still be below the threshold when the widths turn irregular early; selectBestRun
    // then treats the offset as a miss.
    return countRegularWidths(s.widths, s.count);
}

} // namespace

namespace {

// Fills the fan's entries for the offsets [from, to].
void probeOffsets(const TraceJob &job, ProbeFan *fan, FixPoint start, FixPoint far,
                  UnitVector lateral, UnitVector dir, int32_t moduleQ10, int32_t wanted,
                  int32_t from, int32_t to) {
    // Entries are indexed relative to fan->first, so first must already hold its new value when a
    // widened fan is filled.
    for (int32_t o = from; o <= to; ++o)
        fan->value[o - fan->first] =
            fanEntry(job, start, far, lateral, dir, o, moduleQ10, wanted, fan->threshold);
}

// Traces `wanted` modules from start toward far into the trace. Returns
// the number appended (0 allowed); -1 no usable fan; -2 (half-axis) or -99
// (reference line) when the final probe leaves the image twice.
int32_t traceModules(const TraceJob &job, GridLineTrace *trace, int32_t *pulledBack, FixPoint start,
                     FixPoint far, UnitVector dir, int32_t moduleSize, int32_t wanted,
                     int32_t blocks, int32_t blocksLeft) {
    DecoderContext *ctx = job.ctx;
    const ImageView img = tbxCurrentImage(ctx);
    *pulledBack = 0;
    // Slot count + 1 takes the start point, so a trace without that slot cannot be continued.
    if (wanted <= 0 || trace->count + 1 > kMaxSlot)
        return 0;
    // moduleSize is in tenths of a pixel: 52 becomes 5324 in Q10 and, rounded below, 5 whole
    // pixels. Sizes under half a pixel are refused.
    const int32_t moduleQ10 = moduleSize * 1024 / 10;
    if (moduleQ10 < 512)
        return job.isLine ? 0 : -1;
    const int32_t pixels = (moduleSize + 5) / 10;
    // Pull the far point into the image, one module at a time.
    int32_t steps = 0;
    while (!insideBy(img, far, pixels)) {
        if (steps >= wanted)
            return job.isLine ? -2 : 0;
        far = along(far, dir, -moduleQ10);
        ++steps;
    }
    *pulledBack = steps;
    // Each module pulled back is one fewer to demand, otherwise the shortened probes could not
    // reach the threshold: 16 wanted with 3 steps leaves 13.
    wanted -= steps;
    if (wanted <= 0)
        return job.isLine ? -2 : 0;
    // The direction turned by a right angle; fan offsets move the far end across the line while
    // the start stays fixed.
    const UnitVector lateral{dir.y, -dir.x};
    ProbeFan fan;
    fan.threshold = wanted;
    int32_t n = pixels < 1 ? 1 : pixels > kFanSide ? kFanSide : pixels;
    int32_t first = 0, last = 0;
    bool found = false;
    FixPoint f = far;
    // Failed attempts alternate between a wider fan and a farther end. Starting from 5 pixels, the
    // half-width goes 5, 10, 10, 20, 20, 20 while the far point moves out by 0, 0, 1, 1, 2, 3
    // modules.
    for (int32_t attempt = 0; attempt < 6 && !found; ++attempt) {
        if (attempt == 1 || attempt == 3) {
            n = n * 2 > kFanSide ? kFanSide : n * 2;
        } else if (attempt > 0) {
            f = along(f, dir, moduleQ10);
        }
        fan.first = -n;
        fan.entries = 2 * n + 1;
        probeOffsets(job, &fan, start, f, lateral, dir, moduleQ10, wanted, -n, n);
        found = selectBestRun(&first, &last, fan);
        if (found) {
            // A run touching exactly one end of the fan may continue outside it, and its middle
            // would then be off the line. That side is probed further once; a run touching both
            // ends is taken as it is.
            const bool atStart = first == 0, atEnd = last == fan.entries - 1;
            if (atStart != atEnd) {
                // At most kFanSide more entries, which is the reserve kFanEntries holds beyond a
                // full fan.
                const int32_t more = pixels < 1 ? 1 : pixels > kFanSide ? kFanSide : pixels;
                if (atStart) {
                    // Shift the entries up and probe the new offsets below.
                    std::memmove(fan.value + more, fan.value,
                                 sizeof(int32_t) * static_cast<size_t>(fan.entries));
                    fan.first -= more;
                    fan.entries += more;
                    probeOffsets(job, &fan, start, f, lateral, dir, moduleQ10, wanted, fan.first,
                                 fan.first + more - 1);
                } else {
                    const int32_t from = fan.first + fan.entries;
                    fan.entries += more;
                    probeOffsets(job, &fan, start, f, lateral, dir, moduleQ10, wanted, from,
                                 from + more - 1);
                }
                // The run has to be chosen again because it may have grown and, after the shift,
                // its indices no longer fit.
                found = selectBestRun(&first, &last, fan);
            }
        }
        if (uiiytp00(ctx))
            return kStop;
    }
    if (!found) {
        // A reference line has a trusted neighbour to take its direction from, so a failed fan is
        // bridged by dead reckoning up to the trace's target. These points are predicted, not
        // measured.
        if (job.isLine) {
            // Continue straight to the target in steps of the module size.
            int32_t added = 0;
            FixPoint p = trace->count > 0 ? trace->slot[trace->count + 1] : start;
            if (trace->count == 0)
                trace->slot[1] = start;
            while (trace->count < trace->target && trace->count + 2 <= kMaxSlot) {
                p = along(p, dir, moduleQ10);
                trace->slot[trace->count + 2] = p;
                ++trace->count;
                ++added;
            }
            return added;
        }
        // A half-axis may end early in its last two blocks, provided an earlier block was traced.
        // Failure in the first block is an error, as nothing else fixes the direction.
        return (blocksLeft == 1 || blocksLeft == 2) && blocksLeft < blocks ? 0 : -1;
    }
    // The middle of the run is taken as the line's true direction. With first = -5 and a run over
    // entries 3 to 7 the offset is 0.
    const int32_t offset = fan.first + (first + last) / 2;
    FixPoint target = along(f, lateral, int64_t{offset} * 1024);
    UnitVector u{0, 0};
    // Slot 0 still holds the edges of the last fan probe, not those of the chosen offset, so the
    // line is probed once more before positions are read.
    int32_t edges = probeTo(job, start, target, &u);
    if (edges == kProbeOutside) {
        target = along(target, dir, -moduleQ10 / 2);
        edges = probeTo(job, start, target, &u);
        if (edges == kProbeOutside)
            return job.isLine ? -99 : -2;
    }
    if (edges < 2)
        return 0;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    int32_t modules = wanted;
    // After a pull-back `wanted` was reduced, but the retries may have moved the far point out
    // again; the extra modules then seen are kept.
    if (steps > 0 && edges - 1 > wanted)
        modules = edges - 1;
    if (modules > edges - 1)
        modules = edges - 1;
    // Slots stop at 76: points beyond are dropped.
    if (trace->count + 1 + modules > kMaxSlot)
        modules = kMaxSlot - 1 - trace->count;
    if (modules < 0)
        modules = 0;
    const FixPoint origin{job.probe->startX, job.probe->startY};
    trace->slot[trace->count + 1] = start;
    for (int32_t i = 1; i <= modules; ++i) {
        // The start lies inside its own module, so edges 0 and 1 bound the first module beyond it.
        // Edges at 32 and 84 tenths sum to 116, giving 5939 in Q10, or 5.8 samples from the
        // origin.
        const int32_t half = slot.edges[i - 1] + slot.edges[i];
        // Half-sum in tenths of a sample, /20 for the centre in samples.
        const int64_t d = int64_t{half} * 1024 / 20;
        trace->slot[trace->count + 1 + i] = along(origin, u, d);
    }
    trace->count += modules;
    return modules;
}

void extendByOne(GridLineTrace *t) {
    const int32_t n = t->count;
    // The step is taken from the last two points, so at least one traced module is needed.
    if (n < 1 || n + 1 > kMaxSlot)
        return;
    FixPoint e;
    extrapolatePoint(&e, t->slot[n], t->slot[n + 1]);
    if (n < t->target) {
        if (n + 2 > kMaxSlot)
            return;
        // Appended at the spacing of the last two points, which brings the trace one module closer
        // to its target.
        t->slot[n + 2] = e;
        t->count = n + 1;
    } else {
        t->slot[n + 1] = e;
    }
}

// Continues a trace whose first 16 modules are in, three-module steps at a
// time, to the symbol's edge. -1 when a continuation failed, 999 stop.
int32_t continueTrace(const TraceJob &job, GridLineTrace *t, const AztecGridInfo &gi,
                      int32_t blocks) {
    int32_t blocksLeft = blocks;
    // The step below reads slot c - 2, and a trace under four modules is too short for a steady
    // direction; it is left as it is without an error.
    for (int32_t guard = 0; guard < 16 && t->count < gi.half && t->count >= 4; ++guard) {
        // The caller has already traced the first block, so the count is lowered before the first
        // continuation.
        --blocksLeft;
        const int32_t c = t->count;
        const FixPoint a = t->slot[c - 2], b = t->slot[c + 1];
        UnitVector u{0, 0};
        // Direction and module size are renewed from the last three modules in each round, so the
        // trace follows bending and perspective rather than the first estimate.
        const int32_t m = lengthOf(a, b, &u) / 3;
        const int32_t m10 = m * 10 / 1024;
        const int32_t r = gi.half - c;
        int32_t pulled = 0, got = 0;
        if (r > 16) {
            // The far point lies two modules beyond the sixteen wanted, so the last wanted
            // module's outer edge falls inside the probe.
            got = traceModules(job, t, &pulled, b, along(b, u, int64_t{18} * m), u, m10, 16, blocks,
                               blocksLeft);
            if (got < 0 || got == kStop)
                return got == kStop ? kStop : -1;
            if (got < 16)
                break;
        } else if (gi.outerDark == 0) {
            // The outermost module is not probed here but extrapolated: with half = 25 and 16
            // modules in, 9 remain, 8 are traced and extendByOne adds the last. If the probe was
            // pulled back, the image ends first and nothing is added.
            got = traceModules(job, t, &pulled, b, along(b, u, int64_t{r + 1} * m), u, m10, r - 1,
                               blocks, blocksLeft);
            if (got < 0 || got == kStop)
                return got == kStop ? kStop : -1;
            if (pulled > 0)
                break;
            extendByOne(t);
            break;
        } else {
            // Here the edge module is traced too. A short result goes round again from the new
            // end, while zero ends the loop because another round would start from the same point.
            got = traceModules(job, t, &pulled, b, along(b, u, int64_t{r + 2} * m), u, m10, r,
                               blocks, blocksLeft);
            if (got < 0 || got == kStop)
                return got == kStop ? kStop : -1;
            if (pulled > 0 || got == 0)
                break;
        }
        if (uiiytp00(job.ctx))
            return kStop;
    }
    return 0;
}

// Directions 0 to 3 are row down-counting, column up-counting, row up-counting and column
// down-counting. The axes, kFirst and kSecond use the same numbering.
constexpr int32_t kRowStep[4] = {-1, 0, 1, 0};
constexpr int32_t kColStep[4] = {0, 1, 0, -1};

FixPoint *gridAt(DecoderContext *ctx, int32_t size, int32_t row, int32_t col) {
    if (row < 0 || col < 0 || row >= size || col >= size)
        return nullptr;
    return &ctx->matrix.moduleMatrix.samplePoints[row * size + col];
}

// Writes a half-line running in direction d from (row, col): slots from
// `fromSlot` on; entries beyond its last point up to the edge become
// (-1, -1) where nothing is stored. Existing points are averaged.
void writeHalf(DecoderContext *ctx, int32_t size, const GridLineTrace &t, int32_t row, int32_t col,
               int32_t d, int32_t fromSlot) {
    const int32_t half = (size - 1) / 2;
    // Slot s lies s - 1 modules from (row, col). Starting at slot 2 leaves the shared start cell
    // to another call, so it is not averaged with itself.
    for (int32_t s = fromSlot; s <= half + 1; ++s) {
        FixPoint *e = gridAt(ctx, size, row + (s - 1) * kRowStep[d], col + (s - 1) * kColStep[d]);
        if (e == nullptr)
            break;
        if (s <= t.count + 1) {
            // A cell where two grid lines cross is reached along its row and its column; averaging
            // lets both measurements count.
            const FixPoint p = t.slot[s];
            if (isPoint(*e))
                *e = FixPoint{static_cast<int32_t>((int64_t{e->x} + p.x) / 2),
                              static_cast<int32_t>((int64_t{e->y} + p.y) / 2)};
            else
                *e = p;
        } else if (e->x == 0 && e->y == 0) {
            *e = FixPoint{-1, -1};
        }
    }
}

// Traces one reference line (both halves) from its crossing with a
// half-axis, the halves taking their directions from the previous parallel
// half-lines.
int32_t traceReferenceLine(const TraceJob &job, LinePair *pair, FixPoint crossing,
                           const GridLineTrace *prev[2], const AztecGridInfo &gi, int32_t blocks) {
    for (int32_t h = 0; h < 2; ++h) {
        GridLineTrace &t = pair->half[h];
        t.target = gi.half;
        t.count = 0;
        t.slot[1] = crossing;
        const GridLineTrace &p = *prev[h];
        // Without six modules to measure, direction and size are unknown; this half then stays at
        // its crossing with count 0.
        if (p.count < 6)
            continue;
        UnitVector u{0, 0};
        int32_t module = lengthOf(p.slot[1], p.slot[7], &u) / 6;
        // A short trace of six modules first measures the module size at this crossing, which
        // perspective may have made different from the neighbour's. The direction is still the
        // neighbour's.
        GridLineTrace scratch;
        scratch.target = 6;
        scratch.count = 0;
        int32_t pulled = 0;
        const int32_t n =
            traceModules(job, &scratch, &pulled, crossing, along(crossing, u, int64_t{8} * module),
                         u, module * 10 / 1024, 6, blocks, blocks);
        if (n == kStop)
            return kStop;
        if (n <= 0)
            continue;
        module = lengthOf(scratch.slot[1], scratch.slot[n + 1]) / n;
        const int32_t first = gi.half < 16 ? gi.half - 1 : 16;
        const int32_t r =
            traceModules(job, &t, &pulled, crossing, along(crossing, u, int64_t{18} * module), u,
                         module * 10 / 1024, first, blocks, blocks);
        if (r == kStop)
            return kStop;
        // When the first half fails, the second is not tried and keeps the zero count from the
        // caller's memset. The next line out then falls back to the axes.
        if (r < 0)
            return h == 0 ? r : 0;
        if (gi.half < 16) {
            extendByOne(&t);
            continue;
        }
        // A continuation that fails is not an error for a reference line; the modules already
        // traced stay in use.
        if (continueTrace(job, &t, gi, blocks) == kStop)
            return kStop;
    }
    return 0;
}

} // namespace

// Stores each point's straight distance from the first as a Q10 share of the whole: points at 0, 5
// and 20 pixels give 0, 256 and 1024. If both ends coincide the shares are 0.
void asmlct00(int32_t *fractions, const FixPoint *points, int32_t n) {
    if (n < 1)
        return;
    const int32_t total = lengthOf(points[0], points[n - 1]);
    for (int32_t i = 0; i < n; ++i)
        fractions[i] =
            total > 0 ? static_cast<int32_t>(int64_t{lengthOf(points[0], points[i])} * 1024 / total)
                      : 0;
}

// Puts the points on the straight line between the first and last at the given shares, so unequal
// spacing survives the straightening. The shares must be computed before this call, since it
// overwrites the points; the last may shift slightly by rounding.
void asmlem00(FixPoint *points, int32_t n, const int32_t *fractions) {
    if (n < 2)
        return;
    UnitVector u{0, 0};
    const int32_t total = lengthOf(points[0], points[n - 1], &u);
    const FixPoint p0 = points[0];
    for (int32_t i = 1; i < n; ++i)
        points[i] = along(p0, u, int64_t{fractions[i]} * total / 1024);
}

// Grid lines lie 16 modules apart on both sides of the centre, so a size has 2 * (half / 16) + 1
// of them: 61 has half = 30 and 3 lines, 67 has half = 33 and 5. Other sizes return -1 with gi
// untouched.
int32_t aztecGridInfo(AztecGridInfo *gi, int32_t size) {
    int32_t lines = 0;
    if (size == 31)
        lines = 1;
    else if (size >= 37 && size <= 61)
        lines = 3;
    else if (size >= 67 && size <= 95)
        lines = 5;
    else if (size >= 101 && size <= 125)
        lines = 7;
    else if (size >= 131 && size <= 151)
        lines = 9;
    // Full-range sizes step by four.
    if (lines == 0 || (size - 31) % 2 != 0)
        return -1;
    gi->lineCount = lines;
    gi->half = (size - 1) / 2;
    // Modules on a grid line alternate outward from a dark centre, so the edge module is dark when
    // half is even: 24 for size 49 gives 1, 25 for size 51 gives 0.
    gi->outerDark = size == 31 ? 0 : (gi->half % 2 == 0 ? 1 : 0);
    return 0;
}

namespace {

// Extends a half-axis to its full length in steps of its last three
// modules.
void extendAxis(GridLineTrace *a) {
    const int32_t c = a->count;
    // Three modules are the least that give a step; a shorter axis is left as it is.
    if (c < 3 || c >= a->target)
        return;
    const FixPoint A = a->slot[c - 2], B = a->slot[c + 1];
    UnitVector u{0, 0};
    const int32_t s = lengthOf(A, B, &u) / 3;
    for (int32_t i = 1; c + 1 + i <= a->target + 1 && c + 1 + i <= kMaxSlot; ++i)
        a->slot[c + 1 + i] = along(B, u, int64_t{i} * s);
    a->count = a->target;
}

// Builds half-line j from the previous parallel half-line P by
// parallelograms over P's 16-module segments.
void constructReferenceLine(GridLineTrace *out, const GridLineTrace &P, const GridLineTrace &A,
                            int32_t j) {
    out->target = P.target;
    out->count = 0;
    // The crossing of line j with its axis: slot 17 for j = 0, slot 33 for j = 1.
    const int32_t startSlot = 16 * (j + 1) + 1;
    if (startSlot > A.count + 1 || P.count < 1)
        return;
    out->count = P.count;
    out->slot[1] = A.slot[startSlot];
    // Working segment by segment lets the new line follow bends in P. A half of 30 modules is
    // built as 16 and then 14, each segment starting at the previous one's end.
    for (int32_t i = 0; i < P.count; i += 16) {
        const int32_t n = P.count - i < 16 ? P.count - i : 16;
        const AzVec ps = azFromFix(P.slot[i + 1]), pe = azFromFix(P.slot[i + n + 1]);
        const AzVec ns = azFromFix(out->slot[i + 1]);
        AzVec l2a, l2b;
        // The first segment takes its sideways direction from the axis; later ones use the
        // connection between the two lines at the end of the segment before.
        if (i == 0) {
            const int32_t s0 = n * j + 1, s1 = n * (j + 1) + 1;
            l2a = azFromFix(A.slot[s0 <= A.count + 1 ? s0 : 1]);
            l2b = azFromFix(A.slot[s1 <= A.count + 1 ? s1 : A.count + 1]);
        } else {
            l2a = ps;
            l2b = ns;
        }
        // Through ns parallel to P's segment; through pe parallel to L2.
        AzVec end;
        const AzVec a1{ns.x + pe.x - ps.x, ns.y + pe.y - ps.y};
        const AzVec b1{pe.x + l2b.x - l2a.x, pe.y + l2b.y - l2a.y};
        // When no intersection is reported, the end is P's segment end shifted by the distance
        // between the starts. For ps = (0, 0), pe = (160, 0), ns = (0, 160) both ways would give
        // (160, 160).
        if (!azIntersect(ns, a1, pe, b1, &end))
            end = a1;
        // The end has to be stored first, because asmlem00 spreads the points between the first
        // and last entries.
        out->slot[i + n + 1] = azToFix(end);
        int32_t fr[17];
        asmlct00(fr, &P.slot[i + 1], n + 1);
        asmlem00(&out->slot[i + 1], n + 1, fr);
        // Stored again because asmlem00 rewrote it with rounding, and the next segment starts from
        // this point.
        out->slot[i + n + 1] = azToFix(end);
    }
}

// Straightens a run of grid entries (row or column, `step` apart).
void straightenRun(DecoderContext *ctx, int32_t size, int32_t row, int32_t col, int32_t dr,
                   int32_t dc, int32_t n) {
    FixPoint pts[17];
    for (int32_t i = 0; i < n; ++i) {
        const FixPoint *e = gridAt(ctx, size, row + i * dr, col + i * dc);
        // The grid is written after the whole run has been read, so an incomplete segment stays
        // exactly as it was.
        if (e == nullptr || !isPoint(*e))
            return;
        pts[i] = *e;
    }
    int32_t fr[17];
    asmlct00(fr, pts, n);
    asmlem00(pts, n, fr);
    for (int32_t i = 0; i < n; ++i)
        *gridAt(ctx, size, row + i * dr, col + i * dc) = pts[i];
}

// Continues every reference line through the border strip in its
// direction from inside the grid, keeping the measured spacing.
void straightenMargins(DecoderContext *ctx, const AztecGridInfo &gi, int32_t size) {
    // The border strip beyond the outermost grid line is half % 16 modules wide: 8 for size 49,
    // whose lines lie at 8, 24 and 40.
    const int32_t r0 = gi.half % 16;
    if (r0 < 1)
        return;
    for (int32_t side = 0; side < 4; ++side) {
        for (int32_t li = 0; li < gi.lineCount; ++li) {
            const int32_t line = r0 + 16 * li;
            // Outermost crossing, outward step (dr, dc).
            int32_t row, col, dr, dc;
            switch (side) {
            case 0:
                row = r0, col = line, dr = -1, dc = 0;
                break;
            case 1:
                row = line, col = size - 1 - r0, dr = 0, dc = 1;
                break;
            case 2:
                row = size - 1 - r0, col = line, dr = 1, dc = 0;
                break;
            default:
                row = line, col = r0, dr = 0, dc = -1;
                break;
            }
            FixPoint pts[17];
            bool ok = true;
            for (int32_t i = 0; i <= r0 && ok; ++i) {
                const FixPoint *e = gridAt(ctx, size, row + i * dr, col + i * dc);
                ok = e != nullptr && isPoint(*e);
                if (ok)
                    pts[i] = *e;
            }
            // The crossing and the point four modules inside it on the same line give the
            // direction for the strip.
            const FixPoint *inner = gridAt(ctx, size, row - 4 * dr, col - 4 * dc);
            if (!ok || inner == nullptr || !isPoint(*inner))
                continue;
            int32_t fr[17];
            asmlct00(fr, pts, r0 + 1);
            // Length and shares come from the measured points, so just the direction changes; the
            // crossing itself stays put.
            const int32_t L = lengthOf(pts[0], pts[r0]);
            UnitVector u{0, 0};
            lengthOf(*inner, pts[0], &u);
            for (int32_t i = 1; i <= r0; ++i)
                *gridAt(ctx, size, row + i * dr, col + i * dc) =
                    along(pts[0], u, int64_t{fr[i]} * L / 1024);
        }
    }
}

} // namespace

// Traces four half-axes from the centre of quad, stores them, then adds the reference lines axis
// by axis, tracing those whose crossing was measured and building the rest. Returns 0 when done,
// -1 for an unknown size or a failed axis, and 999 on a stop, when the grid may be partly filled.
int32_t aaindr00(DecoderContext *ctx, FixPoint quad[4], int32_t size, const int32_t sideSizes[4],
                 EdgeProbe *probe) {
    AztecGridInfo gi{};
    if (aztecGridInfo(&gi, size) != 0)
        return -1;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    // Zero marks an untouched cell for isPoint and writeHalf, so positions of an earlier symbol
    // must be cleared.
    std::memset(mm.samplePoints, 0, sizeof(FixPoint) * static_cast<size_t>(size) * size);
    const int32_t blocks = (gi.half + 15) / 16;
    const TraceJob axisJob{ctx, probe, 0}, lineJob{ctx, probe, 1};
    FixPoint O{static_cast<int32_t>((int64_t{quad[0].x} + quad[1].x + quad[2].x + quad[3].x) / 4),
               static_cast<int32_t>((int64_t{quad[0].y} + quad[1].y + quad[2].y + quad[3].y) / 4)};
    GridLineTrace axes[4];
    for (int32_t k = 0; k < 4; ++k) {
        GridLineTrace &t = axes[k];
        t.target = gi.half;
        t.count = 0;
        t.slot[1] = O;
        const FixPoint a = quad[k], b = quad[(k + 1) % 4];
        const FixPoint M{static_cast<int32_t>((int64_t{a.x} + b.x) / 2),
                         static_cast<int32_t>((int64_t{a.y} + b.y) / 2)};
        UnitVector u{0, 0};
        const int32_t d = lengthOf(O, M, &u);
        // The quad's sides are taken to lie three modules from the centre. A distance of 15 pixels
        // means 5-pixel modules and a far point 90 pixels out.
        const FixPoint F = along(O, u, int64_t{18} * (d / 3));
        int32_t pulled = 0;
        if (size == 31) {
            // With 15 modules per side there is no second block: 14 are traced and the last is
            // extrapolated.
            const int32_t n = traceModules(axisJob, &t, &pulled, O, F, u, sideSizes[k], gi.half - 1,
                                           blocks, blocks);
            if (n == kStop)
                return kStop;
            if (n < 1)
                return -1;
            extendByOne(&t);
        } else {
            const int32_t n =
                traceModules(axisJob, &t, &pulled, O, F, u, sideSizes[k], 16, blocks, blocks);
            if (n == kStop)
                return kStop;
            // Zero modules is no failure at this point; continueTrace leaves such a short axis
            // alone, and extension or construction deals with it later.
            if (n < 0)
                return -1;
            const int32_t r = continueTrace(axisJob, &t, gi, blocks);
            if (r == kStop)
                return kStop;
            if (r < 0)
                return -1;
        }
        if (uiiytp00(ctx))
            return kStop;
    }
    const int32_t h = gi.half;
    // The four axes share the centre cell, so axis 0 alone writes it.
    for (int32_t k = 0; k < 4; ++k)
        writeHalf(ctx, size, axes[k], h, h, k, k == 0 ? 1 : 2);
    if (size == 31)
        return 0;

    // Reference lines: the first half of line pairs of axis k runs in the
    // direction of axis kFirst[k], the second in that of kSecond[k].
    static constexpr int32_t kFirst[4] = {3, 0, 1, 2}, kSecond[4] = {1, 2, 3, 0};
    LinePair pairs[4];
    // Lines that are not reached must show a count of 0, which later steps read as "nothing
    // traced".
    std::memset(pairs, 0, sizeof pairs);
    const int32_t perSide = (gi.lineCount - 1) / 2;
    for (int32_t k = 0; k < 4; ++k) {
        GridLineTrace &axis = axes[k];
        const int32_t c = axis.count + (axis.count < h ? 1 : 0);
        // Counts the crossings really measured: an axis of 16 modules that falls short of the edge
        // gives c = 17 and one line, while 15 modules give none.
        const int32_t traced = c >= 17 ? (c - 1) / 16 : 0;
        int32_t t = 0;
        for (int32_t j = 0; j < traced && j < perSide; ++j, ++t) {
            const GridLineTrace *prev[2] = {j == 0 ? &axes[kFirst[k]] : &pairs[j - 1].half[0],
                                            j == 0 ? &axes[kSecond[k]] : &pairs[j - 1].half[1]};
            // A neighbour that broke off early is no guide, so the axis running the same way
            // replaces it.
            for (int32_t q = 0; q < 2; ++q)
                if (prev[q]->count < 6)
                    prev[q] = q == 0 ? &axes[kFirst[k]] : &axes[kSecond[k]];
            if (traceReferenceLine(lineJob, &pairs[j], axis.slot[16 * (j + 1) + 1], prev, gi,
                                   blocks) == kStop)
                return kStop;
        }
        if (t < perSide) {
            extendAxis(&axis);
            // Measured cells are averaged with the same values and do not change; the gain is in
            // the cells marked (-1, -1), which now receive the extended points.
            writeHalf(ctx, size, axis, h, h, k, 2);
            // Runs outward, as line j is built from line j - 1, whether that one was traced or
            // built itself.
            for (int32_t j = t; j < perSide; ++j)
                for (int32_t q = 0; q < 2; ++q) {
                    const GridLineTrace &P =
                        j == 0 ? axes[q == 0 ? kFirst[k] : kSecond[k]] : pairs[j - 1].half[q];
                    constructReferenceLine(&pairs[j].half[q], P, axis, j);
                }
        }
        for (int32_t j = 0; j < perSide; ++j) {
            const int32_t row = h + 16 * (j + 1) * kRowStep[k];
            const int32_t col = h + 16 * (j + 1) * kColStep[k];
            writeHalf(ctx, size, pairs[j].half[0], row, col, kFirst[k], 1);
            writeHalf(ctx, size, pairs[j].half[1], row, col, kSecond[k], 2);
        }
        if (uiiytp00(ctx))
            return kStop;
    }
    // The largest sizes keep their positions as traced and built, without straightening.
    if (size >= 131)
        return 0;

    // Straighten every complete 16-module segment between crossings.
    const int32_t r0 = h % 16;
    // Each run has 17 points, 16 modules with the crossings at both ends. For size 49 these are 8
    // to 24 and 24 to 40, along the rows and columns of the grid lines.
    for (int32_t i = 0; i < gi.lineCount; ++i)
        for (int32_t a = 0; a + 1 < gi.lineCount; ++a) {
            const int32_t line = r0 + 16 * i, from = r0 + 16 * a;
            straightenRun(ctx, size, line, from, 0, 1, 17);
            straightenRun(ctx, size, from, line, 1, 0, 17);
        }
    if (uiiytp00(ctx))
        return kStop;
    // Comes last because the strips take their direction from points inside the grid, which should
    // already be straightened.
    straightenMargins(ctx, gi, size);
    if (uiiytp00(ctx))
        return kStop;
    return 0;
}
