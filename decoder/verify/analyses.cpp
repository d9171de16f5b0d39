// Quick analyses of the current image without decoding: barcode-like
// regions found by pairs of parallel edge probes or by the peaks of the
// gradient spectrum, phone screens, and the specular-reflection check.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/freq_transform.h"
#include "frame/probes.h"
#include "verify/analysis.h"
#include "verify/verify_api.h"

namespace {

// Answers one request at a time through ptenrd00, whose mode picks edge probes, a spectrum, a row
// count or the reflection check. The probe path lays pairs of parallel probes over the window and
// stops at the first pair with like bar widths. The spectrum path copies a block into the shared
// work buffer, transforms it and judges the strongest peak against a second one a quarter turn
// away. ptengs00 hands out a spectrum without judging it. The row count borrows the same work
// buffer, so a result held there does not outlive the next analysis.
constexpr int32_t kN = kAnalysisSide;
constexpr int32_t kCentre = kN / 2;

// ---------------------------------------------------------------------------
// Region detection by probe pairs.

int32_t widthsOf(int32_t probeResult) {
    // A negative probe result counts as no widths, so the callers' minimum tests reject it like an
    // empty probe.
    return probeResult < 0 ? 0 : probeResult;
}

// One probe pair: the second probe offset by (offX, offY) (1/1024 pixel).
bool pairMatches(DecoderContext *ctx, int32_t sx, int32_t sy, int32_t dx, int32_t dy, int32_t offX,
                 int32_t offY) {
    // Both probes share this setup and run in the same direction; only the start point differs.
    // The normal is the step turned by a quarter, so the band of lines lies square to the probe.
    EdgeProbe *p = &ctx->analysis.regionProbe;
    int32_t *amps = ctx->analysis.amplitudes;
    ProbeEdgeSlot *slots = ctx->toolbox.slots;
    p->stepX = dx;
    p->stepY = dy;
    p->normalX = -dy;
    p->normalY = dx;
    p->length = 80;
    p->halfWidth = 2;
    p->span = 3;
    p->ratioNum = 12;
    p->ratioDen = 2;
    p->polaritySign = 1;
    p->startX = sx;
    p->startY = sy;
    // Cleared before the probe so that the comparison of first edges below cannot pick up a
    // position left by an earlier probe.
    slots[0].edges[0] = 0;
    const int32_t a = widthsOf(poeeEs00(ctx, p, amps, 64, 0));
    // At least four widths are needed, the size of one comparison window. Testing here saves the
    // second probe where the first found too little.
    if (a <= 3)
        return false;
    p->startX = sx + offX;
    p->startY = sy + offY;
    slots[1].edges[0] = 0;
    const int32_t b = widthsOf(poeeEs00(ctx, p, amps, 64, 1));
    // The first edges must lie within 199 units of each other: bars crossing both probes start at
    // about the same distance along them, unrelated edges seldom do.
    if (std::abs(slots[0].edges[0] - slots[1].edges[0]) > 199 || b <= 3)
        return false;
    return widthSequencesMatch(slots[0].widths, std::min<int32_t>(a, 64), slots[1].widths,
                               std::min<int32_t>(b, 64)) != 0;
}

// Returns 0 for no match, otherwise a code naming the pair that matched: 100s along the columns,
// 200s along the rows, 300s and 400s along the two diagonals. The order of the loops decides which
// code wins when several pairs would match.
int32_t probeRegions(DecoderContext *ctx, const AnalysisWindow &win) {
    int32_t x = win.x, y = win.y, wd = win.width;
    if (ctx->settings.operationMode == 2) {
        x = 320;
        y = 350;
        wd = 640;
    }
    // Six columns a seventh of the width apart, tried from the right. The 7 pixels taken off
    // centre the pair, whose lines are 14 apart, on the column: with a width of 640, m is 91 and
    // column 5 has its lines at x + 539 and x + 553.
    const int32_t m = wd / 7;
    for (int32_t c = 5; c >= 0; --c) {
        const int32_t px = x - 7 + (c + 1) * m;
        for (int32_t j = 0; j < 3; ++j)
            if (pairMatches(ctx, px * 1024, (y + 8 + 80 * j) * 1024, 0, 1024, 14 * 1024, 0))
                return 100 + 10 * c + j;
    }
    // 520 is six probes of 80 plus a margin of 20 at each side; what is left is shared by seven
    // gaps. A width of 640 gives f = 17, so the probes start at x + 37, x + 134 and so on up to x
    // + 522.
    const int32_t f = (wd - 520) / 7;
    for (int32_t i = 0; i < 3; ++i) {
        const int32_t py = y + 57 + 64 * i;
        for (int32_t k = 5; k >= 0; --k)
            if (pairMatches(ctx, (x + 20 + f + k * (f + 80)) * 1024, py * 1024, 1024, 0, 0,
                            14 * 1024))
                return 200 + 10 * i + k;
    }
    const int32_t a = wd / 5;
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            // Diagonal steps are 724/1024, the cosine of 45 degrees. 57920 is 80 such steps, so
            // the first three probes follow end to end; 162900 is 225 steps, which lets the fourth
            // overlap the third by 15. The offset 10136 is 14 steps on each axis, again 14 pixels
            // square to the probe.
            const int32_t step = j < 3 ? 57920 * j : 162900;
            const int32_t sx = (x + 20 + i * a) * 1024 + step;
            const int32_t sy = (y + 20) * 1024 + step;
            if (pairMatches(ctx, sx, sy, 724, 724, 10136, -10136))
                return 300 + 10 * i + j;
        }
    for (int32_t i = 0; i < 4; ++i)
        for (int32_t j = 0; j < 4; ++j) {
            // The mirror image of the loop above: starts are counted from the right edge and the
            // probes run down to the left, so the offset has both signs positive to stay square to
            // them.
            const int32_t step = j < 3 ? 57920 * j : 162900;
            const int32_t sx = (x + wd - 20 - i * a) * 1024 - step;
            const int32_t sy = (y + 20) * 1024 + step;
            if (pairMatches(ctx, sx, sy, -724, 724, 10136, 10136))
                return 400 + 10 * i + j;
        }
    return 0;
}

// ---------------------------------------------------------------------------
// Spectrum analysis.

// A spectrum bin; the zero-frequency block and bins outside read as 0.
int32_t bin(const int32_t *sp, int32_t x, int32_t y) {
    if (x < 0 || y < 0 || x >= kN || y >= kN)
        return 0;
    // Blanks 17 x 17 bins around the centre, where the mean brightness and slow shading would
    // outweigh any pattern. A peak found through this function is therefore at least 9 bins from
    // the centre.
    if (x >= 56 && x <= 72 && y >= 56 && y <= 72)
        return 0;
    return sp[y * kN + x];
}

int32_t isqrt(int64_t v) {
    return static_cast<int32_t>(isqrt64(static_cast<uint64_t>(v)));
}

struct PeakShape {
    bool sharp = false;
    bool compact = false;
};

// Judges how narrow a peak is by counting the bins above 40 percent of it in the 3 x 3 and 5 x 5
// blocks around it, the peak itself included. Sharp means hardly any neighbour in the small block
// passes; compact means more do but the large block adds few. A broad peak gets neither flag.
PeakShape peakShape(const int32_t *sp, int32_t x, int32_t y, int32_t value, int32_t radius) {
    const int32_t o = 40 * value / 100;
    int32_t count3 = 0, count5 = 0;
    for (int32_t r = -2; r <= 2; ++r)
        for (int32_t c = -2; c <= 2; ++c) {
            if (bin(sp, x + c, y + r) <= o)
                continue;
            count5++;
            if (std::abs(r) <= 1 && std::abs(c) <= 1)
                count3++;
        }
    PeakShape s;
    // The allowance depends on the distance from the centre: at radius 20, two bins in the small
    // block still count as sharp, and three are compact if the large block holds no more than
    // four.
    if (count3 > (radius > 11 ? 2 : 1))
        s.compact = count5 <= (radius < 13 ? 2 : 4);
    else
        s.sharp = true;
    return s;
}

// Mean of the non-zero bins of the 15 x 15 block around (x, y).
int32_t blockMean(const int32_t *sp, int32_t x, int32_t y) {
    int64_t sum = 0;
    int32_t n = 0;
    // Zero bins are left out of the count as well as the sum, so blanked bins and bins outside the
    // spectrum do not pull the mean down.
    for (int32_t r = y - 7; r <= y + 7; ++r)
        for (int32_t c = x - 7; c <= x + 7; ++c) {
            const int32_t v = bin(sp, c, r);
            if (v != 0) {
                sum += v;
                n++;
            }
        }
    return n > 0 ? static_cast<int32_t>(sum / n) : 0;
}

// |p - q| in percent of the larger; two zeros differ by nothing.
int32_t percentApart(int32_t p, int32_t q) {
    const int32_t big = std::max<int32_t>(p, q);
    return big > 0 ? static_cast<int32_t>(int64_t{std::abs(p - q)} * 100 / big) : 0;
}

int32_t blockSum(const int32_t *sp, int32_t x, int32_t y, int32_t half) {
    int64_t sum = 0;
    for (int32_t r = y - half; r <= y + half; ++r)
        for (int32_t c = x - half; c <= x + half; ++c)
            sum += bin(sp, c, r);
    return clamp32(sum);
}

// Sorts the caller's array in place and averages what remains after the `dropped` smallest values.
// With too few samples the result is 0, which also keeps the division from a zero count.
int32_t meanOfLargest(int32_t *v, int32_t count, int32_t dropped) {
    if (count <= dropped)
        return 0;
    std::sort(v, v + count);
    int64_t sum = 0;
    for (int32_t i = dropped; i < count; ++i)
        sum += v[i];
    return static_cast<int32_t>(sum / (count - dropped));
}

// Divides by 1024 rounding down for negative values too: -1 gives -1, not 0. A point just outside
// the spectrum thus stays outside and fails the range tests instead of landing on bin 0.
int32_t floorShift(int64_t v) {
    return static_cast<int32_t>(v >= 0 ? v >> 10 : -((-v + 1023) >> 10));
}

// ---------------------------------------------------------------------------
// Phone screen.

int32_t phoneScreen(DecoderContext *ctx, const AnalysisWindow &w) {
    const ImageDesc &im = ctx->settings.image;
    // The two count arrays share the work buffer, 2048 entries of four bytes each, together the
    // 128 x 128 bytes of a block. Every second image row gives one entry, so indices and run
    // lengths below are in sampled rows.
    int32_t *sat = reinterpret_cast<int32_t *>(ctx->analysis.work);
    int32_t *bright = sat + kN * kN / 8;
    const int32_t capacity = kN * kN / 8; // row counts each array holds
    int32_t n = 0;
    for (int32_t r = 0; r < w.height && n < capacity; r += 2, ++n) {
        const uint8_t *row = im.pixels + static_cast<intptr_t>(w.y + r) * im.lineDelta + w.x;
        int32_t s = 0, b = 0;
        for (int32_t c = 0; c + 1 < w.width; c += 2) {
            // The darker pixel of a pair decides, so a single bright pixel does not count as
            // saturated or bright.
            const int32_t lo = std::min(row[c], row[c + 1]);
            s += lo == 255;
            b += lo > 179;
        }
        sat[n] = s;
        bright[n] = b;
    }
    // Longest run of rows whose count passes `level`, at least `minRows`
    // long; `heavy` counts rows after a run's first above `heavyLevel`.
    struct Run {
        int32_t first = -1, last = -1;
        bool heavy = false;
    };
    auto longestRun = [n](const int32_t *v, int32_t level, int32_t minRows, int32_t heavyLevel,
                          int32_t heavyRows) {
        Run best;
        int32_t i = 0;
        while (i < n) {
            if (!(v[i] >= level)) {
                ++i;
                continue;
            }
            const int32_t start = i;
            int32_t heavy = 0;
            while (i < n && v[i] >= level) {
                if (i > start && v[i] > heavyLevel)
                    heavy++;
                ++i;
            }
            const int32_t len = i - start;
            if (len < minRows)
                continue;
            // One heavy run settles the matter at once; its position is not filled in, so callers
            // must test `heavy` before using first and last.
            if (heavy > heavyRows) {
                best.heavy = true;
                return best;
            }
            // Of two runs of equal length the later one is kept. `last` is the last row inside the
            // run.
            if (best.first < 0 || len >= best.last - best.first + 1) {
                best.first = start;
                best.last = i - 1;
            }
        }
        return best;
    };
    const Run band = longestRun(sat, 5, 5, 99, 50);
    // Without a band of saturated rows, or with one too tall or too heavily saturated, there is
    // nothing to report. A band may span at most 51 sampled rows.
    if (band.heavy || band.first < 0 || band.last - band.first > 50)
        return 0;
    const Run area = longestRun(bright, 50, 30, 199, 100);
    if (area.heavy)
        return 501;
    const int32_t u = band.first, d = band.last, wr = area.first, v = area.last;
    // Gives 0 only when the bright area reaches beyond the band on both sides and either starts
    // more than 30 rows above it or covers over half the rows. With n = 240 and the band at 100 to
    // 110, an area from 80 to 190 gives 501, one from 60 to 190 gives 0.
    if (wr < 0 || wr >= u || v <= d || (u - wr <= 30 && v - wr <= n / 2))
        return 501;
    return 0;
}

// Copies a 128 x 128 block of the image into the work buffer: the block
// centred in the window, moved inside the image. False when the image is
// smaller than the block.
bool copyCentreBlock(DecoderContext *ctx, const AnalysisWindow &w) {
    const ImageDesc &im = ctx->settings.image;
    if (im.pixels == nullptr || im.width < kN || im.height < kN)
        return false;
    // In a window smaller than the block the offset is negative, so the block reaches past the
    // window on both sides. The size test above guarantees that the clamps have a valid range.
    int32_t x = w.x + (w.width - kN) / 2, y = w.y + (w.height - kN) / 2;
    x = std::clamp<int32_t>(x, 0, im.width - kN);
    y = std::clamp<int32_t>(y, 0, im.height - kN);
    for (int32_t r = 0; r < kN; ++r)
        std::memcpy(ctx->analysis.work + r * kN,
                    im.pixels + static_cast<intptr_t>(y + r) * im.lineDelta + x, kN);
    return true;
}

// The spectrum of the work buffer, computed without the decode's time
// limit, stop flag or progress calls; null when the transform refused.
const int32_t *workSpectrum(DecoderContext *ctx) {
    // Kept so that the decode's limits can be put back after the transform, whether it succeeded
    // or refused.
    const uint32_t limits = ctx->active.activeTimeLimits;
    ctx->active.activeTimeLimits = 0;
    ctx->settings.stopFlag = 0;
    ctx->time.progressDueMs = 0;
    const int32_t *spectrum = nullptr;
    const int32_t rc = lctmgs00(ctx, &spectrum, ctx->analysis.work, kN);
    ctx->active.activeTimeLimits = limits;
    return rc == 0 ? spectrum : nullptr;
}

} // namespace

// Compares four widths in a row: one may differ by more than 10, and all differences together may
// reach 35. Windows whose neighbouring widths change by nearly equal amounts are refused, because
// regular stripes would match anywhere: 20, 20, 20, 20 and 10, 40, 10, 40 both fail, while 10, 30,
// 10, 10 can pass.
int32_t widthWindowsMatch(const int32_t *a, const int32_t *b) {
    int32_t over = 0, sum = 0;
    for (int32_t i = 0; i < 4; ++i) {
        const int32_t diff = std::abs(a[i] - b[i]);
        over += diff > 10;
        sum += diff;
    }
    if (over > 1 || sum > 35)
        return 0;
    const int32_t s1 = std::abs(a[0] - a[1]), s2 = std::abs(a[1] - a[2]),
                  s3 = std::abs(a[2] - a[3]);
    const bool uniform = std::abs(s1 - s2) <= 9 && std::abs(s1 - s3) <= 9;
    return uniform ? 0 : 1;
}

// Compares the first windows, then shifts one side by one or two widths, for a probe that met an
// extra edge or two before the other. Each count test ensures the shifted window still has four
// widths.
int32_t widthSequencesMatch(const int32_t *a, int32_t countA, const int32_t *b, int32_t countB) {
    if (countA < 4 || countB < 4)
        return 0;
    if (widthWindowsMatch(a, b))
        return 1;
    if (countA > 4 && widthWindowsMatch(a + 1, b))
        return 1;
    if (countA > 5 && widthWindowsMatch(a + 2, b))
        return 1;
    if (countB > 4 && widthWindowsMatch(a, b + 1))
        return 1;
    if (countB > 5 && widthWindowsMatch(a, b + 2))
        return 1;
    return 0;
}

// Tells by its surroundings what kind of peak this is: 2 when the energy continues along the line
// through the centre, 4 when it spreads over the area beyond the peak, 1 when it stands alone. The
// line is tested first, so it wins when both apply.
int32_t classifySpectrumPeak(const int32_t *sp, int32_t x, int32_t y, int32_t value,
                             int32_t radius) {
    if (radius <= 0)
        radius = 1;
    // The vector from the peak to the centre, scaled to one bin in 1/1024 units. Subtracting it
    // moves outwards: for x = 84 and radius 20, dx is -1024 and the bins go to 86, 87 and on.
    const int32_t dx = ((kCentre - x) * 1024) / radius;
    const int32_t dy = ((kCentre - y) * 1024) / radius;
    int32_t samples[50];
    int32_t count = 0;
    // Near the centre the line is followed outwards, as going inwards would soon reach the blanked
    // block. Farther out it is followed inwards and stops before that block.
    const bool central = x >= 40 && x <= 88 && y >= 40 && y <= 88;
    for (int32_t k = 2; k <= 14; ++k) {
        int32_t bx, by;
        if (central) {
            bx = floorShift(int64_t{x} * 1024 - int64_t{k} * dx);
            by = floorShift(int64_t{y} * 1024 - int64_t{k} * dy);
        } else {
            bx = floorShift(int64_t{x} * 1024 + int64_t{k} * dx);
            by = floorShift(int64_t{y} * 1024 + int64_t{k} * dy);
            if (bx >= 53 && bx <= 75 && by >= 53 && by <= 75)
                break;
        }
        if (bx < 0 || by < 0 || bx >= kN || by >= kN)
            continue;
        samples[count++] = bin(sp, bx, by);
    }
    // The three smallest samples are dropped so that a few gaps do not break a line. A peak of
    // 1000 is a line when the others average more than 200.
    if (value / 5 < meanOfLargest(samples, count, 3))
        return 2;
    count = 0;
    // Five rows from the peak outwards with five bins on each side, at most 50 samples, which is
    // exactly the array's size. The line itself (j = 0) is left out, as it was judged above.
    for (int32_t i = 0; i <= 4; ++i)
        for (int32_t j = -5; j <= 5; ++j) {
            if (j == 0)
                continue;
            const int32_t bx = floorShift(int64_t{x} * 1024 + int64_t{j} * dy - int64_t{i} * dx);
            const int32_t by = floorShift(int64_t{y} * 1024 - int64_t{j} * dx - int64_t{i} * dy);
            if (bx < 0 || by < 0 || bx >= kN || by >= kN)
                continue;
            samples[count++] = bin(sp, bx, by);
        }
    return 18 * value / 100 < meanOfLargest(samples, count, 6) ? 4 : 1;
}

// Positive results name a kind of pattern, negative ones the test that ruled it out, and 0 means
// an empty spectrum. The tests depend on their order: clear narrow peaks return early, and the
// later ones weigh block means and peak kinds.
int32_t analyseSpectrum(const int32_t *sp) {
    // Main peak in rows 15..64, columns 15..112.
    int32_t peak = -1, x = 15, y = 15;
    // The upper half is enough, since the spectrum of a real image repeats itself point for point
    // through the centre.
    for (int32_t r = 15; r <= 64; ++r)
        for (int32_t c = 15; c <= 112; ++c)
            if (bin(sp, c, r) > peak) {
                peak = bin(sp, c, r);
                x = c;
                y = r;
            }
    // Nothing but the zero frequency (a plain block): no pattern.
    if (peak <= 0)
        return 0;
    const int32_t dx = x - kCentre, dy = kCentre - y;
    const int32_t h = isqrt(int64_t{dx} * dx + int64_t{dy} * dy);
    const PeakShape main = peakShape(sp, x, y, peak, h);

    // Second peak in the box turned by 90 degrees.
    const int32_t u = kCentre + (dx > 0 ? y - kCentre : kCentre - y);
    const int32_t v = kCentre - std::abs(dx);
    int32_t size, half;
    // The search box grows with the radius, because a small error in angle moves a distant peak by
    // more bins.
    if (h <= 9) {
        size = 5;
        half = 2;
    } else if (h <= 14) {
        size = 9;
        half = 4;
    } else if (h <= 29) {
        size = 17;
        half = 8;
    } else if (h <= 44) {
        size = 25;
        half = 12;
    } else {
        size = 33;
        half = 16;
    }
    const int32_t c0 = std::max<int32_t>(u - half, 0), r0 = std::max<int32_t>(v - half, 0);
    const int32_t c1 = std::min<int32_t>(u - half + size, kN),
                  r1 = std::min<int32_t>(v - half + size, kN);
    int32_t second = -1, x2 = x, y2 = y;
    for (int32_t r = r0; r < r1; ++r)
        for (int32_t c = c0; c < c1; ++c) {
            // Leaves out the main peak and its flanks, which the box may overlap at small radii;
            // otherwise they could pass for a second peak.
            if (std::abs(r - y) <= 4 && std::abs(c - x) <= 4)
                continue;
            if (bin(sp, c, r) > second) {
                second = bin(sp, c, r);
                x2 = c;
                y2 = r;
            }
        }
    if (second < 0)
        second = 0;
    const int32_t w =
        isqrt(int64_t{x2 - kCentre} * (x2 - kCentre) + int64_t{kCentre - y2} * (kCentre - y2));

    // Block means around the peak and its turns by 45 and 90 degrees.
    int32_t cx = x, cy = y;
    // A block close to the centre would take in blanked bins, so it is moved 12 bins outwards. A
    // peak 10 right of the centre moves from column 74 to 86, and its block then spans 79 to 93,
    // clear of column 72.
    if (h < 17 && h > 0) {
        cx = x + floorShift(int64_t{12} * ((dx * 1024) / h));
        cy = y - floorShift(int64_t{12} * ((dy * 1024) / h));
    }
    const int32_t f = cx - kCentre, g = kCentre - cy;
    int32_t means[3];
    means[0] = blockMean(sp, cx, cy);
    means[1] = blockMean(sp, kCentre + floorShift(int64_t{f - g} * 724),
                         kCentre - floorShift(int64_t{f + g} * 724));
    means[2] = blockMean(sp, kCentre - g, kCentre - f);
    int32_t sorted[3] = {means[0], means[1], means[2]};
    std::sort(sorted, sorted + 3);
    // Compares the weakest block with the middle one, so it is large when one direction stands out
    // as weak. Means of 100, 60 and 95 give 36; the three differences are 40, 36 and 5, all within
    // 50, and flagB is set.
    const int32_t gap = percentApart(sorted[0], sorted[1]);

    int32_t flagA = 0, flagB = 0;
    const int32_t apart[3] = {percentApart(means[0], means[1]), percentApart(means[1], means[2]),
                              percentApart(means[2], means[0])};
    if (apart[0] > 30 || apart[1] > 30 || apart[2] > 30) {
        int32_t chain = 0;
        while (chain < 3 && apart[chain] <= 50)
            chain++;
        if (gap >= 30) {
            flagB = chain == 3;
        } else {
            flagA = 1;
        }
    } else {
        const int32_t s3 = blockSum(sp, x, y, 1), s9 = blockSum(sp, x, y, 4);
        // The inner nine bins must average at least twice the 72 bins around them: dividing by 18
        // instead of 9 halves the inner mean before the comparison.
        if (s3 / 18 < (s9 - s3) / 72)
            return -1;
        if (gap >= 30)
            flagB = 1;
        else
            flagA = 1;
    }

    const PeakShape next = peakShape(sp, x2, y2, second, w);
    const int32_t diff = std::abs(peak - second);
    const bool mainShaped = main.sharp || main.compact;
    // Two narrow peaks of similar strength at right angles. A second peak of 0 would count as
    // sharp too, but then diff equals the peak and this test fails.
    if (diff < (peak >> 1) && mainShaped && h > 11 && w > 11 && (next.sharp || next.compact))
        return 44;
    if (mainShaped && h > 14)
        return 22;
    const int32_t kind = classifySpectrumPeak(sp, x, y, peak, h);
    // The second peak is nearly as strong as the first, at least about 65 percent of it. That
    // outweighs the block means, so flagB is dropped.
    const bool near = 35 * peak / 100 >= diff;
    if (near)
        flagB = 0;
    else if (kind == 1 && flagA == 1)
        return -2;
    // Goes on with the pair only if a second peak was found, with at least about half the strength
    // of the first. The radii may then differ by 60 percent of the larger, rounded: 12 bins when
    // the larger is 20.
    if (!(diff > peak / 2 || (x2 == x && y2 == y))) {
        const int32_t big = std::max<int32_t>(h, w);
        if (std::abs(h - w) <= (60 * big + 50) / 100) {
            const int32_t kind2 = classifySpectrumPeak(sp, x2, y2, second, w);
            if (flagB) {
                if (w >= 19 && h >= 19 && std::abs(h - w) <= (30 * big + 50) / 100)
                    return 4;
                return -3;
            }
            const bool small = w <= 11 || h < 12;
            if (kind == 2)
                return small ? -5 : near ? 4 : kind2 != 4 ? 2 : 3;
            if (kind == 4)
                return small ? -6 : (near || kind2 != 2) ? 4 : 2;
            return small ? -4 : near ? 4 : kind2 == 2 ? 2 : kind2 == 4 ? 3 : 4;
        }
    }
    if (flagB)
        return -7;
    if (kind != 4)
        return h > 13 ? 2 : kind == 2 ? -9 : -8;
    if (h < 14)
        return -10;
    // Reaching this with a strong second peak means its radius was too different to pair with the
    // first.
    return diff > peak / 2 ? -11 : 3;
}

const int32_t *ptengs00(DecoderContext *ctx) {
    const ImageDesc &im = ctx->settings.image;
    const RegionOfInterest &raw = ctx->settings.agcWindow;
    const AnalysisWindow w = analysisWindow(ctx, im.width, im.height);
    if (im.pixels == nullptr || w.width <= 0 || w.height <= 0 || w.width > kN || w.height > kN)
        return nullptr;
    // Refuses a requested window that starts outside the image or whose size had to be changed; a
    // requested width or height of 0 leaves the size open and is accepted.
    if (raw.left < 0 || raw.top < 0 || (raw.width != 0 && w.width != raw.width) ||
        (raw.height != 0 && w.height != raw.height))
        return nullptr;
    // The transform takes 128 x 128: a smaller window repeats its last
    // column and row.
    uint8_t *work = ctx->analysis.work;
    for (int32_t r = 0; r < kN; ++r) {
        const int32_t sr = std::min<int32_t>(r, w.height - 1);
        const uint8_t *src = im.pixels + static_cast<intptr_t>(w.y + sr) * im.lineDelta + w.x;
        for (int32_t c = 0; c < kN; ++c)
            work[r * kN + c] = src[std::min<int32_t>(c, w.width - 1)];
    }
    return workSpectrum(ctx);
}

// Mode 2 runs the probes alone, 3 the spectrum alone, 4 the probes and then the spectrum if they
// found nothing, 5 the phone screen test, 8 the reflection check. Other modes give 0, the same
// value as nothing found.
int32_t ptenrd00(DecoderContext *ctx, int32_t mode) {
    const ImageDesc &im = ctx->settings.image;
    if (mode == 8) {
        int32_t profile = 4270;
        if (im.width > 640)
            profile = ctx->settings.captureMode == 1 ? 1 : 2;
        return detectSpecular_run(im.pixels, im.width, im.height, im.lineDelta,
                                  ctx->analysis.specular, sizeof ctx->analysis.specular, nullptr, 0,
                                  profile);
    }
    if (mode < 2 || mode > 5 || im.pixels == nullptr)
        return 0;
    const AnalysisWindow w = analysisWindow(ctx, im.width, im.height);
    if (mode == 5)
        return w.width > 0 ? phoneScreen(ctx, w) : 0;
    if (mode == 2 || mode == 4) {
        const int32_t found = probeRegions(ctx, w);
        if (found != 0 || mode == 2)
            return found;
    }
    if (!copyCentreBlock(ctx, w))
        return 0;
    const int32_t *spectrum = workSpectrum(ctx);
    return spectrum != nullptr ? analyseSpectrum(spectrum) : 0;
}
