// QR version from the finder geometry and the version-information blocks.
#include "qr/qr_version.h"
#include "qr/qr_finder_fit.h"
#include "qr/qr_sample.h"
#include "qr/qr_sample_internal.h"

#include <array>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/result.h"
#include "frame/work_image.h"
#include "frame/fixmath.h"

namespace {

// BCH(18,6) words of versions 7..40: the version in the top six bits and the
// remainder modulo the generator 0x1F25 below it.
constexpr std::array<uint32_t, 34> makeVersionWords() {
    std::array<uint32_t, 34> words{};
    for (uint32_t v = 7; v <= 40; ++v) {
        uint32_t rem = v << 12;
        for (int bit = 17; bit >= 12; --bit)
            if ((rem >> bit) & 1u)
                rem ^= 0x1F25u << (bit - 12);
        words[v - 7] = (v << 12) | rem;
    }
    return words;
}
constexpr std::array<uint32_t, 34> kVersionWords = makeVersionWords();
static_assert(kVersionWords[0] == 0x07C94u && kVersionWords[33] == 0x28C69u);

// Distance between two FixPoints in 1/1024 pixel, without 32-bit overflow.
int64_t distance1024(FixPoint p, FixPoint q) {
    const int64_t dx = int64_t{q.x} - p.x, dy = int64_t{q.y} - p.y;
    return static_cast<int64_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)));
}

// Version in Q10 from one pair of finders: the centre distance (1/16 pixel)
// over the module size, less the 10 modules the centres lie inside the
// symbol, over 4 modules per version. The products are 64-bit: a centre
// distance of 2048 pixels is already 2^31 once scaled by 65536.
bool pairEstimate(int64_t *out, const QrVersionFinder &f0, const QrVersionFinder &other, int32_t i,
                  int32_t j) {
    const int64_t w0 = distance1024(f0.edge[i], f0.edge[j]);
    const int64_t w1 = distance1024(other.edge[i], other.edge[j]);
    const int64_t m = (w0 + w1) / 12;
    if (m <= 0)
        return false;
    const int64_t d = distance1024(f0.centre, other.centre) / 64;
    *out = (d * 65536 / m - 10240) / 4;
    return true;
}

// Grey at a FixPoint computed in 64 bits: points beyond the 32-bit range
// lie outside any image and read 0, as the border does.
int32_t greyAt(DecoderContext *ctx, int64_t x, int64_t y) {
    if (x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX)
        return 0;
    return qaingc00(ctx, static_cast<int32_t>(x), static_cast<int32_t>(y));
}

int32_t probePolarity(const DecoderContext *ctx) {
    return ctx->linear.polarity < 0 ? -1 : 1;
}

// Corner of a version block: the line through p and q meets the line through
// r parallel to the line through s and t. false when they do not meet.
bool blockCorner(FixPoint *out, FixPoint p, FixPoint q, FixPoint r, FixPoint s, FixPoint t) {
    FixLine first, side, parallel;
    if (fxmtln00(&first, p.x, p.y, q.x, q.y) != 0 || fxmtln00(&side, s.x, s.y, t.x, t.y) != 0)
        return false;
    fxmtgt05(&parallel, &side, r.x, r.y);
    return fxmtpi00(out, first, parallel) == 0;
}

// Reads one 6 x 3 block: probe from the corner along `from`->`to` to find the
// four edges of the timing pattern beside the block, then six rows of three
// module centres stepping by `step` (1/1024 pixel per module). The word is 0
// when the probe finds fewer than four edges. 0 done, 999 stop.
int32_t readBlock(DecoderContext *ctx, uint32_t *word, FixPoint corner, FixPoint from, FixPoint to,
                  int64_t stepX, int64_t stepY, EdgeProbe *probe) {
    *word = 0;
    UnitVector dir{0, 0};
    const int32_t length = fxmtgt01(&dir, from.x, from.y, to.x, to.y, 10);
    if (length <= 0)
        return 0;
    lctd2pb0(probe, dir.x, dir.y, length, probePolarity(ctx), 4, 1);
    probe->startX = corner.x;
    probe->startY = corner.y;
    const int32_t widths = poeeEg01(ctx, probe, 0, 2);
    if (uiiytp00(ctx) != 0)
        return 999;
    if (widths < 3)
        return 0;
    const int32_t *e = ctx->toolbox.slots[0].edges;
    // Run centres in samples, Q10 (edges are in tenths of a sample).
    const int64_t c[3] = {(int64_t{e[0]} + e[1]) * 1024 / 20, (int64_t{e[1]} + e[2]) * 1024 / 20,
                          (int64_t{e[2]} + e[3]) * 1024 / 20};
    uint8_t values[18];
    for (int k = 1; k <= 6; ++k) {
        const int64_t bx = int64_t{probe->startX} + k * stepX;
        const int64_t by = int64_t{probe->startY} + k * stepY;
        for (int j = 0; j < 3; ++j) {
            const int32_t g =
                greyAt(ctx, bx + c[j] * probe->stepX / 1024, by + c[j] * probe->stepY / 1024);
            values[(k - 1) * 3 + j] = static_cast<uint8_t>(g);
        }
    }
    int32_t threshold = 0;
    uildbn00(values, &threshold, 18);
    uint32_t w = 0;
    for (uint8_t v : values)
        w = (w << 1) | (v != 0 ? 1u : 0u);
    *word = w;
    return 0;
}

} // namespace

uint32_t qrVersionWord(int32_t version) {
    return version >= 7 && version <= 40 ? kVersionWords[static_cast<size_t>(version - 7)] : 0;
}

int32_t qsmlcv00(int32_t *version, uint32_t word) {
    word &= 0x3FFFFu;
    int32_t best = 19;
    for (int32_t i = 0; i < 34; ++i) {
        const int32_t d = __builtin_popcount(word ^ kVersionWords[static_cast<size_t>(i)]);
        if (d < best) {
            best = d;
            *version = i + 7;
            if (d == 0)
                break;
        }
    }
    return best;
}

int32_t qrEstimateVersion(int32_t *estimate, const QrVersionFinder &f0, const QrVersionFinder &f1,
                          const QrVersionFinder &f2, int32_t a) {
    a &= 3;
    const int32_t a1 = (a + 1) & 3, a2 = (a + 2) & 3, a3 = (a + 3) & 3;
    int64_t e1 = 0, e2 = 0;
    if (!pairEstimate(&e1, f0, f1, a1, a3) || !pairEstimate(&e2, f0, f2, a, a2))
        return -1;
    const int64_t diff = e1 > e2 ? e1 - e2 : e2 - e1;
    const int64_t e = diff < 512 ? (e1 + e2) / 2 : (e1 < e2 ? e1 : e2);
    const int64_t g = (e + 512) >> 10;
    // Far outside any version: clamp so that the caller's range test fails.
    *estimate = static_cast<int32_t>(g < -1000 ? -1000 : (g > 1000 ? 1000 : g));
    return 0;
}

int32_t refineVersionBlockCorner(DecoderContext *ctx, FixPoint *point,
                                 const QrVersionFinder &finder, EdgeProbe *probe) {
    UnitVector dir{0, 0};
    const int32_t l = fxmtgt01(&dir, finder.centre.x, finder.centre.y, point->x, point->y, 6);
    const int32_t length = static_cast<int32_t>((int64_t{l} * 128 + 512) >> 10);
    if (l <= 0 || length <= 0)
        return 0;
    lctd2pb0(probe, dir.x, dir.y, length, probePolarity(ctx), 4, 1);
    probe->startX = finder.centre.x;
    probe->startY = finder.centre.y;
    const int32_t widths = poeeEg01(ctx, probe, 0, 2);
    if (uiiytp00(ctx) != 0)
        return 999;
    if (widths < 1)
        return 0;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    // Position along the probe in 1/1024 pixel of 1/30 sample: e0 + 2/3 (e1 - e0).
    const int64_t t = int64_t{slot.edges[0]} * 3 + (int64_t{slot.edges[1]} - slot.edges[0]) * 2;
    point->x = static_cast<int32_t>(probe->startX + t * probe->stepX / 30);
    point->y = static_cast<int32_t>(probe->startY + t * probe->stepY / 30);
    return 0;
}

int32_t qsmlgv02(DecoderContext *ctx, const QrVersionFinder *records, int32_t f0, int32_t f1,
                 int32_t f2, int32_t a, EdgeProbe *probe) {
    const QrVersionFinder &r0 = records[f0], &r1 = records[f1], &r2 = records[f2];
    a &= 3;
    const int32_t a1 = (a + 1) & 3, a2 = (a + 2) & 3, a3 = (a + 3) & 3;
    int32_t g = 0;
    if (qrEstimateVersion(&g, r0, r1, r2, a) != 0)
        return -1;
    if (g >= 1 && g <= 6)
        return g;

    int32_t dist[2] = {19, 19};
    int32_t found[2] = {0, 0};
    for (int block = 0; block < 2; ++block) {
        const QrVersionFinder &f = block == 0 ? r1 : r2;
        FixPoint corner{0, 0};
        const bool ok = block == 0 ? blockCorner(&corner, r0.edge[a2], r1.edge[a2], r1.edge[a3],
                                                 r1.edge[a], r1.edge[a2])
                                   : blockCorner(&corner, r0.edge[a1], r2.edge[a1], r2.edge[a],
                                                 r2.edge[a1], r2.edge[a3]);
        if (!ok)
            continue;
        if (refineVersionBlockCorner(ctx, &corner, f, probe) == 999)
            return 999;
        // The probe directions come from the first record of the array and
        // the block-2 step from F1, as the locator lays them out.
        const FixPoint from = block == 0 ? records[0].edge[a1] : records[0].edge[a2];
        const FixPoint to = block == 0 ? records[0].edge[a3] : records[0].edge[a];
        const FixPoint s0 = block == 0 ? r1.edge[a2] : r1.edge[a1];
        const FixPoint s1 = block == 0 ? r1.edge[a] : r1.edge[a3];
        const int64_t stepX = (int64_t{s1.x} - s0.x) / 6, stepY = (int64_t{s1.y} - s0.y) / 6;
        uint32_t word = 0;
        if (readBlock(ctx, &word, corner, from, to, stepX, stepY, probe) == 999)
            return 999;
        dist[block] = qsmlcv00(&found[block], word);
        if (dist[block] == 0)
            return found[block];
    }
    if (dist[0] <= dist[1] && dist[0] <= 3)
        return found[0] <= g + 2 ? found[0] : g;
    if (dist[1] <= dist[0] && dist[1] <= 3)
        return found[1] <= g + 2 ? found[1] : g;
    return g;
}

namespace {

// v / 1024 rounded, halves away from zero.
int64_t roundQ10(int64_t v) {
    return v >= 0 ? (v + 512) >> 10 : -((-v + 512) >> 10);
}

// Weighted mean grey of the first `need` values met walking the histogram
// from `from` in steps of `step`; -1 when there are fewer values.
int32_t endMean(const int32_t *histogram, int32_t from, int32_t step, int32_t need) {
    int64_t count = 0, sum = 0;
    for (int32_t g = from; g >= 0 && g < 256 && count < need; g += step) {
        count += histogram[g];
        sum += int64_t{histogram[g]} * g;
    }
    return count < need ? -1 : static_cast<int32_t>(sum / count);
}

} // namespace

int32_t qsmlgv00(DecoderContext *ctx, const QrFinderRecord *record, int32_t a, int32_t b,
                 int32_t corner) {
    const QrFinderRecord &f = *record;
    const FixPoint k = f.corner[corner & 3];
    const int64_t pitch[2] = {roundQ10(int64_t{f.width[0]} * a), roundQ10(int64_t{f.width[1]} * b)};
    int64_t step[2][2];
    for (int j = 0; j < 2; ++j) {
        const UnitVector axis = f.axis[j];
        const int64_t towardsCentre =
            (int64_t{f.centre.x} - k.x) * axis.x + (int64_t{f.centre.y} - k.y) * axis.y;
        const int64_t sign = towardsCentre < 0 ? -1 : 1;
        step[j][0] = sign * roundQ10(axis.x * pitch[j]);
        step[j][1] = sign * roundQ10(axis.y * pitch[j]);
    }
    const ImageView img = tbxCurrentImage(ctx);
    uint8_t values[18];
    for (int32_t i = 0; i < 18; ++i) {
        // Bit i: row i / 3, column 10 - i % 3 modules across the finder.
        const int64_t across = 10 - i % 3, along = i / 3;
        const int64_t x = k.x + across * step[0][0] + along * step[1][0];
        const int64_t y = k.y + across * step[0][1] + along * step[1][1];
        values[i] = x < INT32_MIN || x > INT32_MAX || y < INT32_MIN || y > INT32_MAX
                        ? 0
                        : qrSampleModule(ctx, static_cast<int32_t>(x), static_cast<int32_t>(y),
                                         img.width, img.height);
    }
    int32_t histogram[256];
    uildbi00(histogram, 256, values, 18);
    const int32_t low = endMean(histogram, 0, 1, 4), high = endMean(histogram, 255, -1, 4);
    if (low < 0 || high < 0)
        return -1;
    const int32_t threshold = (low + high) / 2;
    uint32_t word = 0;
    for (int32_t i = 0; i < 18; ++i)
        if (values[i] <= threshold)
            word |= 1u << i;
    int32_t version = 0;
    return qsmlcv00(&version, word) <= 3 ? version : -2;
}
