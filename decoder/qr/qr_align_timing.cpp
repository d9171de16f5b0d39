// Module positions along the timing row and column of a large QR Code
// symbol, measured segment by segment between the alignment centres, with
// runs that swallowed a lost module split back into single modules.
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "qr/qr_align.h"
#include "frame/fixmath.h"

namespace {

constexpr int32_t kStop = 999;
// Caps the list splitMergedRuns rebuilds; a segment that needs splitting and expects more than 30
// edges ends in -1.
constexpr int32_t kMaxRebuilt = 30;

FixPoint along(FixPoint start, UnitVector dir, int64_t distance) {
    return FixPoint{clamp32(start.x + ((dir.x * distance + 512) >> 10)),
                    clamp32(start.y + ((dir.y * distance + 512) >> 10))};
}

// One line (top row or left column): segments between the given centres.
int32_t measureLine(DecoderContext *ctx, EdgeProbe *probe, FixPoint firstStart,
                    const FixPoint *centres, const int32_t *steps, int32_t n, FixPoint *positions,
                    int32_t *fractions, int32_t *count) {
    // p is the index of the segment's first position. A segment fills t entries and the last
    // centre follows after the loop, so steps of 16 and 16 give positions 0 to 32.
    int32_t p = 0;
    for (int32_t k = 1; k <= n - 1; ++k) {
        const int32_t t = steps[k];
        // The first probe starts at the finder's side point, though position 0 is still
        // centres[0].
        const FixPoint s = k == 1 ? firstStart : centres[k - 1];
        const FixPoint e = centres[k];
        UnitVector u;
        const int32_t dist = fxmtgt01(&u, s.x, s.y, e.x, e.y, 6);
        if (t < 1 || p + t > 180 || dist <= 0)
            return -1;
        probe->stepX = u.x;
        probe->stepY = u.y;
        probe->normalX = u.y;
        probe->normalY = -u.x;
        probe->startX = s.x;
        probe->startY = s.y;
        // dist is in sixteenths of a pixel, so a factor of 64 would end at the far centre; 72 runs
        // an eighth further. A dist of 1024 probes 72 pixels instead of 64.
        probe->length = clamp32((72 * int64_t{dist} + 512) / 1024);
        probe->halfWidth = 0;
        probe->span = 1;
        probe->auxWord = 1;
        probe->ratioDen = 4;
        probe->polaritySign = -1;
        if (poeeEg01(ctx, probe, 0, 2) < 0)
            return -1;
        // Has to come between the probe and the reading of slot 0, whose edges and widths it may
        // rewrite in place.
        if (splitMergedRuns(ctx, t) < 0)
            return -1;
        const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
        if (slot.count + 1 < t)
            return -1;
        const FixPoint origin{probe->startX, probe->startY};
        positions[p] = k == 1 ? centres[0] : s;
        for (int32_t j = 0; j <= t - 2; ++j) {
            // Module centres lie halfway between neighbouring edges, held in tenths of a pixel:
            // edges 35 and 75 give 5632, or 5.5 pixels. t edges give t - 1 centres, and the
            // segment's start supplies the remaining position.
            const int64_t mid = ((int64_t{slot.edges[j]} + slot.edges[j + 1]) * 1024 / 10) / 2;
            positions[p + 1 + j] = along(origin, u, mid);
        }
        p += t;
        if (count != nullptr)
            *count += t;
        if (uiiytp00(ctx) != 0)
            return kStop;
    }
    positions[p] = centres[n - 1];
    // Fractions of each segment, position T of a segment being the first
    // of the next (64-bit: long segments of large frames overflow 32 bits).
    int32_t q = 0;
    for (int32_t k = 1; k <= n - 1; ++k) {
        const int32_t t = steps[k];
        const FixPoint start = positions[q];
        const int64_t len = fxmtgt04(start.x, start.y, positions[q + t].x, positions[q + t].y, 6);
        for (int32_t i = 1; i <= t; ++i) {
            const int64_t d = fxmtgt04(start.x, start.y, positions[q + i].x, positions[q + i].y, 6);
            // Scaled so that 1024 is the whole segment: halfway gives 512, the last position 1024,
            // and a segment of no length 0.
            fractions[q + i - 1] = len > 0 ? clamp32(65536 * d / (64 * len)) : 0;
        }
        q += t;
    }
    return 0;
}

} // namespace

// Returns 0 if the runs need no change, 1 after rewriting slot 0, and -1 if they can't be mended,
// with the slot left as it was.
int32_t splitMergedRuns(DecoderContext *ctx, int32_t expected) {
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    const int32_t w = slot.count;
    if (w > 100)
        return -1;
    if (w < 1)
        return 0;
    int32_t sorted[100];
    for (int32_t i = 0; i < w; ++i) {
        int32_t v = slot.widths[i], j = i;
        while (j > 0 && sorted[j - 1] > v) {
            sorted[j] = sorted[j - 1];
            --j;
        }
        sorted[j] = v;
    }
    // Median width, little affected by a few merged runs; a run over twice as wide triggers the
    // rebuild.
    const int64_t m = sorted[w / 2];
    bool regular = slot.widths[0] <= 2 * m;
    for (int32_t i = 1; i < w && regular; ++i)
        regular = slot.widths[i] <= 2 * m;
    if (regular)
        return 0;
    // A quarter of the median; a narrower run met during the rebuild makes it fail.
    const int64_t e = (256 * m + 512) / 1024;
    if (slot.widths[0] < e)
        return -1;
    int32_t rebuilt[kMaxRebuilt];
    int32_t count = 0;
    const int32_t limit = expected < kMaxRebuilt ? expected : kMaxRebuilt;
    for (int32_t j = 0; j < w && count < limit; ++j) {
        const int64_t c = slot.widths[j];
        const int64_t start = slot.edges[j];
        if (j > 0 && c < e)
            return -1;
        // A lost module joins its two neighbours of the other colour, so a merged run holds an odd
        // number of modules. With m = 40, a run of 120 becomes 3 parts starting 40 apart.
        int32_t parts;
        if (c < 2 * m)
            parts = 1;
        else if (c < 4 * m)
            parts = 3;
        else if (c < 6 * m)
            parts = 5;
        else
            return -1;
        for (int32_t t = 0; t < parts && count < limit; ++t)
            rebuilt[count++] = clamp32(start + t * (c / parts));
    }
    // The edge that closes the last run completes the list when needed.
    if (count < limit && w < kSlotMaxEdges)
        rebuilt[count++] = slot.edges[w];
    if (count < expected)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        slot.edges[i] = rebuilt[i];
    for (int32_t i = 0; i + 1 < count; ++i)
        slot.widths[i] = slot.edges[i + 1] - slot.edges[i];
    slot.count = expected - 1; // widths between the expected edges
    return 1;
}

int32_t measureTimingBetweenAlignments(DecoderContext *ctx, TimingFractions *out,
                                       const QrCellGrid *cells, const QrFinderRecord *finders,
                                       const QrFinderTriple *triple, int32_t rotation,
                                       EdgeProbe *probe, int32_t n) {
    // valid becomes 1 after both lines succeed. On an earlier return count may already hold part
    // of the top line, so count alone proves nothing.
    out->count = 0;
    out->valid = 0;
    if (n < 2 || n > QR_ALIGN_STRIDE)
        return -1;
    const QrFinderRecord &f0 = finders[triple->f0];
    FixPoint topCentres[QR_ALIGN_STRIDE], leftCentres[QR_ALIGN_STRIDE];
    int32_t topSteps[QR_ALIGN_STRIDE], leftSteps[QR_ALIGN_STRIDE];
    // Entries (0, k) are corner 2 of cell (0, k) for k < n, (k, 0) corner 2
    // of cell (k, 0); entry (0, 0) is corner 2 of cell (0, 0).
    for (int32_t k = 0; k < n; ++k) {
        topCentres[k] = cells->cell[k].corner[2];
        leftCentres[k] = cells->cell[k * QR_CELL_STRIDE].corner[2];
        topSteps[k] = k == 0 ? 0 : cells->cell[k].columns;
        leftSteps[k] = k == 0 ? 0 : cells->cell[k * QR_CELL_STRIDE].rows;
    }
    // The mask wraps the side index: rotation 3 reads side 1. The top line alone adds to count.
    int32_t r = measureLine(ctx, probe, f0.side[(rotation + 2) & 3], topCentres, topSteps, n,
                            out->top, out->topFractions, &out->count);
    if (r != 0)
        return r;
    r = measureLine(ctx, probe, f0.side[(rotation + 1) & 3], leftCentres, leftSteps, n, out->left,
                    out->leftFractions, nullptr);
    if (r != 0)
        return r;
    out->valid = 1;
    return 0;
}
