// Adaptive sampler for square multi-region Data Matrix symbols: region
// boundary lines from the measured clock borders, crossings moved onto the
// dark boundary lines, region-by-region sampling; a uniform division with
// lines snapped by edge counts as the fall-back.
#include <string.h>

#include <algorithm>

#include "datamatrix/dm_sample.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "linear/profile.h"

namespace {

// In ascending order, because dainua00 starts from the first entry and replaces it only by a
// strictly nearer one. Each size divides evenly by the region count chosen there, giving regions
// of 16 to 26 modules a side.
constexpr int kSizes[] = {32, 36, 40, 44, 48, 52, 64, 72, 80, 88, 96, 104, 120, 132, 144};
constexpr int kMaxRegionsPerSide = 6;
// Bounds the stack arrays of both offset searches: 2 * 255 + 1 = 511 entries, one per whole pixel
// from -255 to 255.
constexpr int kMaxOffsetRange = 255;

int32_t mulQ10(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) / 1024);
}

// Halves round away from zero on both sides, so 1536 gives 2 and -1536 gives -2; a plain division
// would pull negative values towards 0.
int32_t roundPixels(int32_t q10) {
    return q10 >= 0 ? (q10 + 512) / 1024 : -((-q10 + 512) / 1024);
}

// A boundary line held by two points.
struct DmSeg {
    FixPoint p;
    FixPoint q;
};

// A fraction of 0 gives exactly a, and num equal to den gives exactly b. The product is formed in
// 64 bits because a coordinate difference times num can pass 32 bits.
FixPoint lerp(FixPoint a, FixPoint b, int32_t num, int32_t den) {
    return FixPoint{a.x + static_cast<int32_t>(static_cast<int64_t>(b.x - a.x) * num / den),
                    a.y + static_cast<int32_t>(static_cast<int64_t>(b.y - a.y) * num / den)};
}

// Both the direction and the distance are Q10, so their product is scaled back once. A whole-pixel
// step k needs no scaling, which is why other places simply add direction * k.
FixPoint moved(FixPoint a, UnitVector u, int32_t distance) {
    return FixPoint{a.x + mulQ10(u.x, distance), a.y + mulQ10(u.y, distance)};
}

bool intersect(FixPoint *out, const DmSeg &a, const DmSeg &b) {
    FixLine la;
    FixLine lb;
    if (fxmtln00(&la, a.p.x, a.p.y, a.q.x, a.q.y) != 0 ||
        fxmtln00(&lb, b.p.x, b.p.y, b.q.x, b.q.y) != 0) {
        return false;
    }
    return fxmtpi00(out, la, lb) == 0;
}

// Mean grey of the profile along a segment; -1 without samples.
int32_t segmentSum(DecoderContext *ctx, FixPoint a, FixPoint b, int32_t *count) {
    int32_t mx = 0;
    int32_t mn = 0;
    int32_t n = sml1sb00(ctx, a.x, a.y, b.x, b.y, &mx, &mn);
    if (n <= 0) {
        *count = 0;
        return 0;
    }
    // The count is cut together with the samples read, so a mean taken from the two stays correct
    // for a long segment.
    if (n > kProfileSamples) {
        n = kProfileSamples;
    }
    int64_t sum = 0;
    for (int32_t k = 0; k < n; ++k) {
        sum += ctx->linear.profile.samples[k];
    }
    *count = n;
    // The plain sum is returned with its count, so a caller can pool two segments and divide once,
    // each sample weighing the same. The count must be tested for 0 before dividing.
    return static_cast<int32_t>(sum);
}

// The offset chosen among several equally good ones: their mean when each
// lies within 2 of the one before, else the one nearest to 0.
int32_t chooseAmongTies(const int32_t *ties, int n) {
    // Needs n of at least 1 and ties in ascending order, since only the gap to the previous entry
    // is tested. {-3, -2, 0} has gaps 1 and 2 and gives -5 / 3 = -1; {-6, 2, 9} is too spread and
    // gives 2.
    bool close = true;
    int64_t sum = ties[0];
    for (int k = 1; k < n; ++k) {
        if (ties[k] - ties[k - 1] > 2) {
            close = false;
        }
        sum += ties[k];
    }
    if (close) {
        return static_cast<int32_t>(sum / n);
    }
    int32_t best = ties[0];
    for (int k = 1; k < n; ++k) {
        int32_t a = ties[k] < 0 ? -ties[k] : ties[k];
        int32_t b = best < 0 ? -best : best;
        // The strict test keeps the earlier entry at equal distance, so {-4, 4} gives -4.
        if (a < b) {
            best = ties[k];
        }
    }
    return best;
}

} // namespace

// Slides a line, lengthModules long from the point and also backwards with bothSides, pixel by
// pixel along stepDir and compares mean greys. Mode 3 searches three pitches each way and returns
// whole pixels, or -999 when the one minimum lies at the end of the range. Mode 1 searches one
// pitch and returns a Q10 fraction of a pixel, 0 meaning no correction. Callers must scale the two
// results differently.
int32_t findDarkestLineOffset(DecoderContext *ctx, FixPoint point, UnitVector lineDir,
                              UnitVector stepDir, int32_t modulePitch, int32_t rangePitch,
                              int32_t lengthModules, int32_t mode, int32_t bothSides) {
    int32_t h = roundPixels(rangePitch) * mode;
    if (h < 0) {
        h = 0;
    }
    // The fine search is skipped once a module is 16 pixels or wider; the coarse position then
    // stands.
    if (mode == 1 && h >= 16) {
        return 0;
    }
    if (h > kMaxOffsetRange) {
        h = kMaxOffsetRange;
    }
    const int32_t len = static_cast<int32_t>(static_cast<int64_t>(lengthModules) * modulePitch);
    int32_t g[2 * kMaxOffsetRange + 1];
    bool anySamples = false;
    for (int32_t k = -h; k <= h; ++k) {
        FixPoint s{point.x + stepDir.x * k, point.y + stepDir.y * k};
        int32_t n1 = 0;
        int32_t sum = segmentSum(ctx, s, moved(s, lineDir, len), &n1);
        int32_t n2 = 0;
        if (bothSides) {
            sum += segmentSum(ctx, s, moved(s, lineDir, -len), &n2);
        }
        if (n1 + n2 > 0) {
            g[k + h] = sum / (n1 + n2);
            anySamples = true;
        } else {
            // An offset without samples gets the light value 255, so it cannot undercut a darker
            // line that was really sampled.
            g[k + h] = 255;
        }
    }
    if (!anySamples) {
        return 0;
    }
    int32_t lowest = g[0];
    for (int32_t k = 1; k <= 2 * h; ++k) {
        if (g[k] < lowest) {
            lowest = g[k];
        }
    }
    // Filled from -h upwards, which gives chooseAmongTies the ascending order it needs; the loop
    // condition keeps the count within the array.
    int32_t ties[64];
    int nt = 0;
    for (int32_t k = -h; k <= h && nt < 64; ++k) {
        if (g[k + h] == lowest) {
            ties[nt++] = k;
        }
    }
    if (mode == 3) {
        if (nt == 1) {
            // A minimum at the edge may still be falling beyond it, so the true line could lie
            // outside the range. With h of 0 the only offset is itself an edge, and the search
            // fails as well.
            if (ties[0] == -h || ties[0] == h) {
                return -999;
            }
            return ties[0];
        }
        return chooseAmongTies(ties, nt);
    }
    // Fine search: the vertex of the parabola through the lowest mean and its
    // two neighbours; at either end of the range there is no neighbour.
    if (nt != 1 || ties[0] == -h || ties[0] == h) {
        return 0;
    }
    const int32_t m = ties[0];
    const int32_t gm = g[m + h];
    const int32_t gl = g[m + h - 1];
    const int32_t gr = g[m + h + 1];
    // With a unique minimum inside the range both neighbours are larger, so den is negative and
    // the vertex stays within half a pixel of m. Greys 100, 40, 60 give den = -80 and 512 * -40 /
    // -80 = 256, a quarter pixel towards the darker right neighbour.
    const int32_t den = 2 * gm - gl - gr;
    if (den == 0) {
        return 0;
    }
    return m * 1024 + 512 * (gr - gl) / den;
}

// Tries the line at whole-pixel shifts of up to a third of a region each way and leaves it where
// the edge probe counts the fewest widths, as a line lying along a solid border crosses few edges.
// The shift vector is a Q10 direction. With 16 modules of 4096 (4 pixels) the range is 65536 / 3 =
// 21845, or 21 pixels.
int32_t alignLineByEdgeCount(DecoderContext *ctx, DmLineRecord *line, int32_t shiftX,
                             int32_t shiftY, int32_t modulesPerRegion, int32_t modulePitch) {
    int32_t h =
        roundPixels(static_cast<int32_t>(static_cast<int64_t>(modulesPerRegion) * modulePitch / 3));
    if (h > kMaxOffsetRange) {
        h = kMaxOffsetRange;
    }
    if (h < 0) {
        h = 0;
    }
    const int32_t lengthPx = fxmtgt04(line->start.x, line->start.y, line->end.x, line->end.y, 10);
    const int32_t s = ctx->toolbox.refEdgeLevel;
    const int32_t den = s < 11 ? 1 : (s > 39 ? 3 : 2);
    EdgeProbe &probe = ctx->toolbox.probe;
    int32_t value[2 * kMaxOffsetRange + 1];
    for (int32_t k = -h; k <= h; ++k) {
        // Direction and length stay the same for all offsets; just the start slides, and it is set
        // after lctd2pb0 has filled in the probe.
        lctd2pb0(&probe, line->direction.x, line->direction.y, lengthPx,
                 ctx->linear.polarity == -1 ? -1 : 1, den, s);
        probe.startX = line->start.x + shiftX * k;
        probe.startY = line->start.y + shiftY * k;
        int32_t r = poeeEg01(ctx, &probe, 0, 1);
        const int32_t widths = ctx->toolbox.slots[0].count;
        if (r == kProbeOutside || r == kProbeTooLong) {
            value[k + h] = 0x7FFFFFFF; // never preferred
        } else {
            // A probe without any widths becomes -1, which ranks below every positive count, so an
            // uninterrupted line wins.
            value[k + h] = widths > 0 ? widths : -1;
        }
    }
    int32_t lowest = value[0];
    for (int32_t k = 1; k <= 2 * h; ++k) {
        if (value[k] < lowest) {
            lowest = value[k];
        }
    }
    int32_t ties[256];
    int nt = 0;
    bool tooMany = false;
    for (int32_t k = -h; k <= h; ++k) {
        if (value[k + h] == lowest) {
            // More than 255 equal offsets show no real preference, so the line is left where it
            // was, as it is when no probe gave a usable result.
            if (nt == 255) {
                tooMany = true;
                break;
            }
            ties[nt++] = k;
        }
    }
    int32_t offset = 0;
    if (lowest != 0x7FFFFFFF && !tooMany && nt > 0) {
        offset = nt == 1 ? ties[0] : chooseAmongTies(ties, nt);
    }
    // Both ends move by the same amount, so the direction stored in the record remains valid and
    // can still be used to shift the crossing lines.
    line->start.x += shiftX * offset;
    line->start.y += shiftY * offset;
    line->end.x += shiftX * offset;
    line->end.y += shiftY * offset;
    return 0;
}

// Samples each region into local buffers, copies it to its place in the full matrix and then
// decodes the whole. Returns 0 on success, 999 when stopped and -1 for a region that does not fit.
// The matrix size must be set beforehand. scoreOut is written only after decoding has run, so
// callers initialise it.
int sampleRegionsAndDecode(DecoderContext *ctx, DataRegionQuad *regions, int32_t *scoreOut,
                           int32_t regionCount, SymbolQuad *quad, int32_t borderMode) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t size = mm.columns;
    ModulePoint centres[26 * 26];
    uint8_t bytes[26 * 26];
    int64_t scoreSum = 0;
    for (int32_t k = 0; k < regionCount; ++k) {
        DataRegionQuad &reg = regions[k];
        const int32_t cols = reg.columnsPerRegion;
        const int32_t rows = reg.rowsPerRegion;
        const int32_t r0 = reg.row * rows;
        const int32_t c0 = reg.column * cols;
        // Checked before sampling, because the local buffers hold 26 * 26 modules and the copies
        // below write at r0, c0 of the full matrix.
        if (cols < 2 || rows < 2 || cols * rows > 26 * 26 || r0 < 0 || c0 < 0 ||
            r0 + rows > mm.rows || c0 + cols > size) {
            return -1;
        }
        int32_t r = dsmlgds1(ctx, centres, bytes, &reg, roundPixels(reg.pitchA),
                             roundPixels(reg.pitchB), borderMode);
        if (r == 999) {
            return 999;
        }
        scoreSum += reg.score;
        // The full matrix width is the row stride. Region row 1, column 2 of 16 by 16 modules in a
        // 64 wide matrix starts at 16 * 64 + 32 = 1056.
        dsmlssc0(mm.samplePoints + r0 * size + c0, centres, cols, rows, size);
        dsmlssv0(mm.modules + r0 * size + c0, bytes, cols, rows, size);
    }
    ctx->result.dataLength = 0;
    int mirrored = 0;
    // Kept across the decoder call and put back after a failure, so that a second attempt with
    // other regions finds the same matrix size.
    const int32_t rows = mm.rows;
    const int32_t cols = mm.columns;
    int r = dsmldws0(ctx, &mirrored);
    if (r == 999) {
        return 999;
    }
    if (r == 0) {
        *scoreOut = 0;
        if (mirrored) {
            // Exchanging corners 0 and 2 reverses the direction of travel round the quad, while
            // corners 1 and 3 keep their places.
            FixPoint t = quad->corner[0];
            quad->corner[0] = quad->corner[2];
            quad->corner[2] = t;
        }
    } else {
        mm.rows = rows;
        mm.columns = cols;
        *scoreOut = regionCount > 0 ? static_cast<int32_t>(scoreSum / regionCount) : 0;
    }
    return r;
}

namespace {

// Crossing kinds by position.
int32_t crossingKind(int i, int j, int R) {
    // Row by row the kinds read 0 1 2 at the top, 3 8 4 between and 5 6 7 at the bottom: 1 and 6
    // lie on the horizontal sides, 3 and 4 on the vertical ones, 8 inside.
    if (i == 0) {
        return j == 0 ? 0 : (j == R ? 2 : 1);
    }
    if (i == R) {
        return j == 0 ? 5 : (j == R ? 7 : 6);
    }
    if (j == 0) {
        return 3;
    }
    return j == R ? 4 : 8;
}

// The point and its corners move together, keeping their spacing; dx and dy are Q10.
void moveCrossing(CrossingRecord &c, int32_t dx, int32_t dy) {
    c.point.x += dx;
    c.point.y += dy;
    for (int k = 0; k < c.cornerCount && k < 4; ++k) {
        c.corner[k].x += dx;
        c.corner[k].y += dy;
    }
}

} // namespace

// Divides the quad evenly, snaps the inner lines by edge count and builds the crossing grid from
// their intersections. Accepts square symbols with 2 to 6 regions a side and expects the module
// matrix to hold that size already. Returns the decoder's result, 999 when stopped, or -1 when the
// geometry fails.
int sampleByUniformRegions(DecoderContext *ctx, int32_t sizeA, int32_t sizeB, int32_t regionsA,
                           int32_t regionsB, SymbolQuad *quad) {
    if (sizeA != sizeB || regionsA != regionsB || regionsA < 2 || regionsA > kMaxRegionsPerSide) {
        return -1;
    }
    const int32_t size = sizeA;
    const int R = regionsA;
    const int32_t rs = size / R;
    const FixPoint *c = quad->corner;
    DmLineRecord hLine[kMaxRegionsPerSide + 1];
    DmLineRecord vLine[kMaxRegionsPerSide + 1];
    for (int k = 0; k <= R; ++k) {
        // Corners run 0 top left, 1 top right, 2 bottom right, 3 bottom left. Equal fractions are
        // taken on opposite sides, so a tilted quad gets lines that tilt gradually from one side
        // to the other.
        hLine[k].start = lerp(c[0], c[3], k, R);
        hLine[k].end = lerp(c[1], c[2], k, R);
        vLine[k].start = lerp(c[0], c[1], k, R);
        vLine[k].end = lerp(c[3], c[2], k, R);
        fxmtgt01(&hLine[k].direction, hLine[k].start.x, hLine[k].start.y, hLine[k].end.x,
                 hLine[k].end.y, 6);
        fxmtgt01(&vLine[k].direction, vLine[k].start.x, vLine[k].start.y, vLine[k].end.x,
                 vLine[k].end.y, 6);
    }
    const int32_t top = fxmtgt04(c[0].x, c[0].y, c[1].x, c[1].y, 6);
    const int32_t bottom = fxmtgt04(c[3].x, c[3].y, c[2].x, c[2].y, 6);
    const int32_t left = fxmtgt04(c[0].x, c[0].y, c[3].x, c[3].y, 6);
    const int32_t right = fxmtgt04(c[1].x, c[1].y, c[2].x, c[2].y, 6);
    // The lengths are in sixteenths of a pixel, and 64 brings them to Q10. Two sides of 2048 with
    // size 32 give 4096 * 64 / 64 = 4096, a pitch of 4 pixels.
    const int32_t pitchH = (top + bottom) * 64 / (2 * size);
    const int32_t pitchV = (left + right) * 64 / (2 * size);
    for (int k = 1; k < R; ++k) {
        alignLineByEdgeCount(ctx, &hLine[k], vLine[k].direction.x, vLine[k].direction.y, rs,
                             pitchV);
        alignLineByEdgeCount(ctx, &vLine[k], hLine[k].direction.x, hLine[k].direction.y, rs,
                             pitchH);
        if (uiiytp00(ctx)) {
            return 999;
        }
    }
    CrossingGrid &grid = ctx->dm.crossings;
    // The grid is shared through the context and may still hold the crossings of dainua00's own
    // attempt when this runs as its fall-back.
    memset(&grid, 0, sizeof grid);
    FixPoint X[kMaxRegionsPerSide + 1][kMaxRegionsPerSide + 1];
    for (int i = 0; i <= R; ++i) {
        for (int j = 0; j <= R; ++j) {
            DmSeg h{hLine[i].start, hLine[i].end};
            DmSeg v{vLine[j].start, vLine[j].end};
            if (!intersect(&X[i][j], h, v)) {
                return -1;
            }
        }
    }
    for (int i = 0; i <= R; ++i) {
        for (int j = 0; j <= R; ++j) {
            CrossingRecord &cr = grid.cell[i * DM_CROSSING_SIDE + j];
            const FixPoint x = X[i][j];
            // The last column and row have no next neighbour and use the previous one. The min and
            // max below keep the direction pointing towards growing j and i even there.
            const int ja = j < R ? j + 1 : j - 1;
            const int ib = i < R ? i + 1 : i - 1;
            int32_t dA = fxmtgt01(&cr.dirA, X[i][std::min(j, ja)].x, X[i][std::min(j, ja)].y,
                                  X[i][std::max(j, ja)].x, X[i][std::max(j, ja)].y, 6);
            int32_t dB = fxmtgt01(&cr.dirB, X[std::min(i, ib)][j].x, X[std::min(i, ib)][j].y,
                                  X[std::max(i, ib)][j].x, X[std::max(i, ib)][j].y, 6);
            // The last span counts one step fewer, so all spans add up to size - 1 steps between
            // the outer modules: 16 + 15 = 31 for size 32 with two regions.
            const int32_t divA = (j + 1 == R || j == R) ? rs - 1 : rs;
            const int32_t divB = (i + 1 == R || i == R) ? rs - 1 : rs;
            cr.pitchA = dA * 64 / divA;
            cr.pitchB = dB * 64 / divB;
            const bool corner = (i == 0 || i == R) && (j == 0 || j == R);
            cr.status = corner ? 0 : 1;
            cr.kind = crossingKind(i, j, R);
            cr.point = x;
            if (corner) {
                cr.cornerCount = 1;
                cr.corner[0] = x;
            } else if (i == 0 || i == R) {
                // On the top and bottom sides the crossing lies on the right of the boundary, so
                // corner 0 is one module back, in the region to the left.
                cr.cornerCount = 2;
                cr.corner[0] = moved(x, cr.dirA, -cr.pitchA);
                cr.corner[1] = x;
            } else if (j == 0 || j == R) {
                cr.cornerCount = 2;
                cr.corner[0] = x;
                cr.corner[1] = moved(x, cr.dirB, cr.pitchB);
            } else {
                // Clockwise from the upper left, with the crossing itself as corner 1, the same
                // layout that dainua00 builds.
                cr.cornerCount = 4;
                cr.corner[0] = moved(x, cr.dirA, -cr.pitchA);
                cr.corner[1] = x;
                cr.corner[2] = moved(x, cr.dirB, cr.pitchB);
                cr.corner[3] = moved(cr.corner[0], cr.dirB, cr.pitchB);
            }
        }
    }
    DataRegionQuad regions[kMaxRegionsPerSide * kMaxRegionsPerSide];
    const int32_t n = dmRegionsFromCrossings(regions, R, R, rs, rs, &grid);
    if (n <= 0) {
        return -1;
    }
    int32_t score = 0;
    return sampleRegionsAndDecode(ctx, regions, &score, n, quad, 2);
}

// Rounds the located size to a valid one, places the region boundaries from the measured
// positions, shifts the crossings onto dark lines and decodes, falling back to the uniform
// division. A runs from corner 1 towards corner 0 and B from corner 1 towards corner 2, each with
// mm.columns Q10 entries. The matrix size is overwritten. Returns 0, 999 when stopped, or another
// code on failure.
int dainua00(DecoderContext *ctx, const int32_t *A, const int32_t *B, SymbolQuad *quad) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    if (mm.rows != mm.columns) {
        return -1;
    }
    const int32_t measured = mm.columns;
    int32_t size = kSizes[0];
    for (int s : kSizes) {
        int32_t d = s > measured ? s - measured : measured - s;
        int32_t best = size > measured ? size - measured : measured - size;
        // A tie keeps the smaller size: 58 is 6 away from both 52 and 64 and becomes 52.
        if (d < best) {
            size = s;
        }
    }
    mm.rows = size;
    mm.columns = size;
    const int R = size < 64 ? 2 : (size <= 104 ? 4 : 6);
    const int32_t rs = size / R;
    // Positions were measured for the located count; indices beyond it are
    // taken from its last entry.
    auto posA = [&](int32_t k) { return A[k < measured ? (k < 0 ? 0 : k) : measured - 1]; };
    auto posB = [&](int32_t k) { return B[k < measured ? (k < 0 ? 0 : k) : measured - 1]; };

    FixPoint *c = quad->corner;
    UnitVector uTop{0, 0};
    UnitVector uRight{0, 0};
    UnitVector uLeft{0, 0};
    UnitVector uBottom{0, 0};
    UnitVector uTopSide{0, 0};
    const int32_t topLen = fxmtgt01(&uTop, c[1].x, c[1].y, c[0].x, c[0].y, 6);
    const int32_t rightLen = fxmtgt01(&uRight, c[1].x, c[1].y, c[2].x, c[2].y, 6);
    const int32_t leftLen = fxmtgt01(&uLeft, c[0].x, c[0].y, c[3].x, c[3].y, 6);
    const int32_t bottomLen = fxmtgt01(&uBottom, c[3].x, c[3].y, c[2].x, c[2].y, 6);
    fxmtgt01(&uTopSide, c[0].x, c[0].y, c[1].x, c[1].y, 6);
    // The lengths are divisors for the fractions below, and a side without length has no
    // direction.
    if (topLen <= 0 || rightLen <= 0 || leftLen <= 0 || bottomLen <= 0) {
        return -1;
    }

    // Boundary lines: vertical index 0 the left side, 2k - 1 and 2k the clock
    // and solid columns of inner boundary k (from the left), 2R - 1 the right
    // side; horizontal likewise from the top.
    DmSeg vert[2 * kMaxRegionsPerSide];
    DmSeg horz[2 * kMaxRegionsPerSide];
    vert[0] = DmSeg{c[0], c[3]};
    vert[2 * R - 1] = DmSeg{c[1], c[2]};
    horz[0] = DmSeg{c[0], c[1]};
    horz[2 * R - 1] = DmSeg{c[3], c[2]};
    for (int b = 1; b < R; ++b) {
        // A is measured from the right and b counts from the left. With R = 4 and rs = 16, b = 1
        // gives k = 3 and position 48 from the right, the last column of the leftmost region.
        const int k = R - b; // counted from corner 1
        const int32_t P = posA(k * rs);
        int32_t pitch = posA(k * rs - 1) - posA(k * rs - 2);
        pitch = roundPixels(pitch) * 1024;
        // P is a distance from the right, but the bottom side is walked from the left, hence 1024
        // minus the fraction. P = 196608 (48 modules of 4 pixels) on a topLen of 4032 gives 1024 -
        // 780 = 244, about 15/63 of the side.
        const int32_t f = 1024 - static_cast<int32_t>(static_cast<int64_t>(P) * 1024 /
                                                      (static_cast<int64_t>(topLen) * 64));
        FixPoint top = moved(c[1], uTop, P);
        FixPoint bottom = lerp(c[3], c[2], f, 1024);
        vert[2 * b - 1] = DmSeg{top, bottom};
        vert[2 * b] = DmSeg{moved(top, uTopSide, pitch), moved(bottom, uBottom, pitch)};
    }
    for (int k = 1; k < R; ++k) {
        const int32_t m = (posB(k * rs - 2) + posB(k * rs - 1)) / 2;
        const int32_t pitch = (posB(k * rs - 1) - posB(k * rs - 3)) / 2;
        // The measured distance down the right side becomes a fraction, so the left side gets a
        // proportional point even if its length differs.
        const int32_t f = static_cast<int32_t>(static_cast<int64_t>(m) * 1024 /
                                               (static_cast<int64_t>(rightLen) * 64));
        FixPoint leftPt = lerp(c[0], c[3], f, 1024);
        FixPoint rightPt = moved(c[1], uRight, m);
        horz[2 * k - 1] = DmSeg{leftPt, rightPt};
        horz[2 * k] = DmSeg{moved(leftPt, uLeft, pitch), moved(rightPt, uLeft, pitch)};
    }

    CrossingGrid &grid = ctx->dm.crossings;
    memset(&grid, 0, sizeof grid);
    for (int i = 0; i <= R; ++i) {
        for (int j = 0; j <= R; ++j) {
            CrossingRecord &cr = grid.cell[i * DM_CROSSING_SIDE + j];
            cr.kind = crossingKind(i, j, R);
            // Directions interpolated between the opposite sides.
            cr.dirA.x = uTopSide.x + (uBottom.x - uTopSide.x) * i / R;
            cr.dirA.y = uTopSide.y + (uBottom.y - uTopSide.y) * i / R;
            cr.dirB.x = uLeft.x + (uRight.x - uLeft.x) * j / R;
            cr.dirB.y = uLeft.y + (uRight.y - uLeft.y) * j / R;
            // At the right and bottom sides the directions are turned to point into the symbol.
            // The one-sided searches for kinds 4 and 6 follow them and would otherwise sample
            // outside it.
            if (j == R) {
                cr.dirA.x = -cr.dirA.x;
                cr.dirA.y = -cr.dirA.y;
            }
            if (i == R) {
                cr.dirB.x = -cr.dirB.x;
                cr.dirB.y = -cr.dirB.y;
            }
            cr.pitchA = (i < R / 2 ? topLen : bottomLen) * 64 / (size - 1);
            cr.pitchB = (j < R / 2 ? leftLen : rightLen) * 64 / (size - 1);
            // Lines meeting here.
            const bool hSide = i == 0 || i == R;
            const bool vSide = j == 0 || j == R;
            const DmSeg &hs = i == 0 ? horz[0] : horz[2 * R - 1];
            const DmSeg &vs = j == 0 ? vert[0] : vert[2 * R - 1];
            bool ok = true;
            if (hSide && vSide) {
                cr.cornerCount = 1;
                ok = intersect(&cr.corner[0], hs, vs);
                cr.point = cr.corner[0];
            } else if (hSide) {
                // Corner 0 lies on the clock column that ends the left region, corner 1 on the
                // solid column that starts the right one; the latter is the line searched for
                // later.
                cr.cornerCount = 2;
                ok = intersect(&cr.corner[0], hs, vert[2 * j - 1]) &&
                     intersect(&cr.corner[1], hs, vert[2 * j]);
                cr.point = cr.corner[1];
            } else if (vSide) {
                cr.cornerCount = 2;
                ok = intersect(&cr.corner[0], horz[2 * i - 1], vs) &&
                     intersect(&cr.corner[1], horz[2 * i], vs);
                cr.point = cr.corner[0];
            } else {
                // Corner 1 is where the solid bottom row of the upper region meets the solid left
                // column of the right one, so one point serves both dark line searches below.
                cr.cornerCount = 4;
                ok = intersect(&cr.corner[0], horz[2 * i - 1], vert[2 * j - 1]) &&
                     intersect(&cr.corner[1], horz[2 * i - 1], vert[2 * j]) &&
                     intersect(&cr.corner[2], horz[2 * i], vert[2 * j]) &&
                     intersect(&cr.corner[3], horz[2 * i], vert[2 * j - 1]);
                cr.point = cr.corner[1];
            }
            if (!ok) {
                return -1;
            }
        }
    }

    // Move the crossings onto the dark boundary lines.
    const int32_t crossings = (R + 1) * (R + 1);
    int32_t failed = 0;
    bool uniform = false;
    for (int i = 0; i <= R && !uniform; ++i) {
        for (int j = 0; j <= R && !uniform; ++j) {
            CrossingRecord &cr = grid.cell[i * DM_CROSSING_SIDE + j];
            bool fail = false;
            if (cr.kind == 3 || cr.kind == 4) {
                // The coarse search must be applied first, as the fine one starts from the moved
                // corner and covers just one pitch each way, on a line half as long. The coarse
                // offset is in whole pixels and multiplies the direction directly; the fine one is
                // Q10 and goes through mulQ10.
                int32_t o = findDarkestLineOffset(ctx, cr.corner[0], cr.dirA, cr.dirB, cr.pitchA,
                                                  cr.pitchB, rs / 2, 3, 0);
                if (o == -999) {
                    fail = true;
                } else {
                    moveCrossing(cr, cr.dirB.x * o, cr.dirB.y * o);
                    int32_t fine = findDarkestLineOffset(ctx, cr.corner[0], cr.dirA, cr.dirB,
                                                         cr.pitchA, cr.pitchB, rs / 4, 1, 0);
                    moveCrossing(cr, mulQ10(cr.dirB.x, fine), mulQ10(cr.dirB.y, fine));
                }
            } else if (cr.kind == 1 || cr.kind == 6) {
                int32_t o = findDarkestLineOffset(ctx, cr.corner[1], cr.dirB, cr.dirA, cr.pitchB,
                                                  cr.pitchA, rs / 2, 3, 0);
                if (o == -999) {
                    fail = true;
                } else {
                    moveCrossing(cr, cr.dirA.x * o, cr.dirA.y * o);
                    int32_t fine = findDarkestLineOffset(ctx, cr.corner[1], cr.dirB, cr.dirA,
                                                         cr.pitchB, cr.pitchA, rs / 4, 1, 0);
                    moveCrossing(cr, mulQ10(cr.dirA.x, fine), mulQ10(cr.dirA.y, fine));
                }
            } else if (cr.kind == 8) {
                // Inside the symbol the dark lines continue on both sides of the crossing, so both
                // halves are sampled. The two offsets are measured from the same unmoved point and
                // applied together.
                int32_t oa = findDarkestLineOffset(ctx, cr.point, cr.dirB, cr.dirA, cr.pitchB,
                                                   cr.pitchA, rs / 2, 3, 1);
                int32_t ob = findDarkestLineOffset(ctx, cr.point, cr.dirA, cr.dirB, cr.pitchA,
                                                   cr.pitchB, rs / 2, 3, 1);
                if (oa == -999 || ob == -999) {
                    fail = true;
                } else {
                    moveCrossing(cr, cr.dirA.x * oa + cr.dirB.x * ob,
                                 cr.dirA.y * oa + cr.dirB.y * ob);
                }
            }
            if (fail) {
                // A failed crossing keeps its computed position and is only marked.
                cr.status = -1;
                ++failed;
                // The limit is about a tenth of the crossings less three. With R = 2 the first
                // failure exceeds it (1024 / 6 = 170), with R = 4 the third (3072 / 22 = 139) and
                // with R = 6 the fifth (5120 / 46 = 111).
                if (failed * 1024 / (crossings - 3) > 102) {
                    uniform = true;
                }
            }
            if (uiiytp00(ctx)) {
                return 999;
            }
        }
    }

    if (!uniform) {
        DataRegionQuad regions[kMaxRegionsPerSide * kMaxRegionsPerSide];
        const int32_t n = dmRegionsFromCrossings(regions, R, R, rs, rs, &grid);
        if (n <= 0) {
            return -1;
        }
        int32_t score = 0;
        int r = sampleRegionsAndDecode(ctx, regions, &score, n, quad, 1);
        // Only -1 leads on to the uniform division; success, a stop and other decoder codes go
        // straight back to the caller.
        if (r != -1) {
            return r;
        }
        // Regions that already scored above 95 are not divided again. The score is still 0 if
        // sampling gave up before decoding, so the fall-back runs in that case.
        if (score > 95) {
            return -1;
        }
    }
    // The quad is still as passed in, since its corners are exchanged only after a successful
    // decode.
    return sampleByUniformRegions(ctx, size, size, R, R, quad);
}
