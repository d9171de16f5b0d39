// Template search for QR alignment patterns: a 5 x 5 lattice over each
// candidate position, binarised on its own and compared with the pattern,
// swept quadrant by quadrant around the prediction, then a ring further out;
// and the refinement of a found centre from the edges of its outer ring.
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "qr/qr_align.h"
#include "frame/fixmath.h"

namespace {

// Returned as soon as uiiytp00 gives nonzero. It differs from 0 (nothing found) and 1 (found), so
// callers test for it before using the result as a flag.
constexpr int32_t kStop = 999;

// Row by row, in the order sampleAlignmentLattice writes its values; the layout is the same after
// a quarter turn or a mirroring.
constexpr uint8_t kPattern[25] = {1, 1, 1, 1, 1, 1, 0, 0, 0, 1, 1, 0, 1,
                                  0, 1, 1, 0, 0, 0, 1, 1, 1, 1, 1, 1};

FixPoint half(FixPoint a, FixPoint b) {
    return FixPoint{clamp32((int64_t{a.x} + b.x) / 2), clamp32((int64_t{a.y} + b.y) / 2)};
}

// Five points at the quarter divisions from a to b, by halving.
void quarters(FixPoint out[5], FixPoint a, FixPoint b) {
    out[0] = a;
    out[4] = b;
    out[2] = half(a, b);
    out[1] = half(a, out[2]);
    out[3] = half(out[2], b);
}

// Pitches hold 1024 units to a pixel; adding 512 rounds to the nearest, so 3600 becomes 4.
int32_t roundedPixels(int32_t pitch) {
    return clamp32((int64_t{pitch} + 512) / 1024);
}

int32_t halfPixels(int32_t pitch) {
    return clamp32((int64_t{pitch} / 2 + 512) / 1024);
}

// Differences between the binarised lattice at `at` and the pattern.
int32_t matchDistance(DecoderContext *ctx, FixPoint at, const AlignmentSearchFrame *frame,
                      int32_t scale) {
    FixPoint box[4], points[25];
    uint8_t values[25];
    alignmentTemplateBox(box, at.x, at.y, frame, scale);
    sampleAlignmentLattice(ctx, values, points, box);
    int32_t threshold = 0;
    uildbn00(values, &threshold, 25);
    // Polarity -1 inverts the expected cells through the exclusive or, so one table serves both
    // polarities.
    const uint8_t want = ctx->linear.polarity == -1 ? 1 : 0;
    // 0 is a perfect match and 25 a full inversion; the near search accepts up to 1, the ring
    // search needs 0.
    int32_t d = 0;
    for (int32_t i = 0; i < 25; ++i)
        d += values[i] != (kPattern[i] ^ want) ? 1 : 0;
    return d;
}

// u and v count whole pixels and the direction vectors have length 1024, so the products are
// already coordinate units: u = 3 along (1024, 0) adds 3072 to x.
FixPoint candidate(FixPoint p, const AlignmentSearchFrame *f, int32_t u, int32_t v) {
    return FixPoint{clamp32(int64_t{p.x} + int64_t{u} * f->u1.x + int64_t{v} * f->u2.x),
                    clamp32(int64_t{p.y} + int64_t{u} * f->u1.y + int64_t{v} * f->u2.y)};
}

// count and capacity must be set before the first add. Points beyond the capacity are dropped, so
// a mean then covers the earliest matches.
struct Recorded {
    FixPoint at[128];
    int32_t count;
    int32_t capacity;
    void add(FixPoint p) {
        if (count < capacity)
            at[count++] = p;
    }
};

// Edge point nearest `target` along dir from the centre; -1 without one.
int32_t edgePoint(DecoderContext *ctx, EdgeProbe *probe, FixPoint centre, int32_t dx, int32_t dy,
                  int32_t pitch, FixPoint *out) {
    probe->stepX = dx;
    probe->stepY = dy;
    probe->normalX = dy;
    probe->normalY = -dx;
    probe->startX = centre.x;
    probe->startY = centre.y;
    probe->length = clamp32((3 * int64_t{pitch} + 512) / 1024);
    probe->halfWidth = 0;
    probe->span = 1;
    probe->auxWord = 1;
    probe->ratioDen = 4;
    probe->polaritySign = ctx->linear.polarity < 0 ? -1 : 1;
    if (probe->length < 2 || poeeEg01(ctx, probe, 0, 2) < 0)
        return -1;
    const ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    if (slot.count < 0)
        return -1;
    // The inner border of the pattern's outer ring: half the centre module plus one module of the
    // ring between.
    const int64_t target = 3 * int64_t{pitch} / 2;
    int64_t best = -1, gap = 0;
    // count is the index of the last edge, not the number of edges, so 0 still leaves one to look
    // at.
    for (int32_t k = 0; k <= slot.count && k < kSlotMaxEdges; ++k) {
        // Edge positions are tenths of a pixel: 45 becomes 4608, which is 4.5 pixels.
        const int64_t pos = int64_t{slot.edges[k]} * 1024 / 10;
        const int64_t g = pos > target ? pos - target : target - pos;
        if (best < 0 || g < gap) {
            best = pos;
            gap = g;
        }
    }
    *out = FixPoint{clamp32(probe->startX + ((dx * best + 512) >> 10)),
                    clamp32(probe->startY + ((dy * best + 512) >> 10))};
    return 0;
}

} // namespace

// The corners lie two modules out along both axes, on the centres of the pattern's corner modules;
// scale is a percentage of the pitch. At scale 100, pitch 4096 and u1 = (1024, 0), ax is 8192,
// eight pixels. Corner order matters, as the lattice sampler pairs 0 with 3 and 1 with 2.
void alignmentTemplateBox(FixPoint box[4], int32_t x, int32_t y, const AlignmentSearchFrame *frame,
                          int32_t scale) {
    const int64_t e = (1024 * int64_t{scale}) / 100;
    const int64_t f1 = (int64_t{frame->pitch1} * e) >> 10;
    const int64_t f2 = (int64_t{frame->pitch2} * e) >> 10;
    const int64_t ax = (2 * frame->u1.x * f1 + 512) >> 10, ay = (2 * frame->u1.y * f1 + 512) >> 10;
    const int64_t bx = (2 * frame->u2.x * f2 + 512) >> 10, by = (2 * frame->u2.y * f2 + 512) >> 10;
    box[0] = FixPoint{clamp32(x - ax - bx), clamp32(y - ay - by)};
    box[1] = FixPoint{clamp32(x + ax - bx), clamp32(y + ay - by)};
    box[2] = FixPoint{clamp32(x + ax + bx), clamp32(y + ay + by)};
    box[3] = FixPoint{clamp32(x - ax + bx), clamp32(y - ay + by)};
}

void sampleAlignmentLattice(DecoderContext *ctx, uint8_t values[25], FixPoint points[25],
                            const FixPoint box[4]) {
    // Divides the left and right sides, then joins their points, so rows follow u2 and columns u1.
    // A point too near or beyond the frame's edge reads as 0, while a true grey 0 arrives as 1.
    FixPoint left[5], right[5];
    quarters(left, box[0], box[3]);
    quarters(right, box[1], box[2]);
    for (int32_t r = 0; r < 5; ++r) {
        quarters(points + 5 * r, left[r], right[r]);
        for (int32_t c = 0; c < 5; ++c)
            values[5 * r + c] =
                static_cast<uint8_t>(qaingc00(ctx, points[5 * r + c].x, points[5 * r + c].y));
    }
}

void meanOfPoints(FixPoint *out, const FixPoint *points, int32_t count) {
    if (count <= 0)
        return;
    int64_t sx = 0, sy = 0;
    for (int32_t i = 0; i < count; ++i) {
        sx += points[i].x;
        sy += points[i].y;
    }
    *out = FixPoint{clamp32(sx / count), clamp32(sy / count)};
}

// Sweeps four quadrants around the prediction and ends at the first that holds a match, moving
// centre to the mean of its matches. For 0 and kStop centre is unchanged, so a caller can go on
// from the prediction.
int32_t searchAlignmentNear(DecoderContext *ctx, FixPoint *centre,
                            const AlignmentSearchFrame *frame, int32_t range, int32_t scales) {
    const int32_t p1 = roundedPixels(frame->pitch1), p2 = roundedPixels(frame->pitch2);
    const int32_t h1 = halfPixels(frame->pitch1), h2 = halfPixels(frame->pitch2);
    const int32_t s1 = p1 > 4 ? 2 : 1, s2 = p2 > 4 ? 2 : 1;
    const int32_t passes = scales == 1 ? 2 : 1;
    Recorded rec;
    rec.capacity = 128;
    for (int32_t pass = 0; pass < passes; ++pass) {
        const int32_t scale = pass == 0 ? 100 : 90;
        for (int32_t q = 0; q < 4; ++q) {
            const int32_t du = (q & 1) == 0 ? -s1 : s1, dv = q < 2 ? -s2 : s2;
            // Starts half a module on the other side of the prediction, so neighbouring quadrants
            // overlap there. With p1 = 4 and range 3, the first quadrant takes u from 2 down to
            // -12.
            const int32_t u0 = (q & 1) == 0 ? h1 : -h1, v0 = q < 2 ? h2 : -h2;
            const int64_t uEnd = int64_t{du} < 0 ? -int64_t{range} * p1 : int64_t{range} * p1;
            const int64_t vEnd = int64_t{dv} < 0 ? -int64_t{range} * p2 : int64_t{range} * p2;
            rec.count = 0;
            int32_t smallest = 25;
            for (int64_t u = u0; du < 0 ? u >= uEnd : u <= uEnd; u += du) {
                for (int64_t v = v0; dv < 0 ? v >= vEnd : v <= vEnd; v += dv) {
                    const FixPoint at =
                        candidate(*centre, frame, static_cast<int32_t>(u), static_cast<int32_t>(v));
                    const int32_t d = matchDistance(ctx, at, frame, scale);
                    if (d <= 1)
                        rec.add(at);
                    if (d > 12)
                        v += dv;
                    if (d < smallest)
                        smallest = d;
                    if (uiiytp00(ctx) != 0)
                        return kStop;
                }
                // smallest covers the quadrant so far, so the double step in u ends once a
                // candidate with 12 or fewer differences has turned up.
                if (smallest > 12)
                    u += du;
                if (rec.count > 2)
                    break;
            }
            if (rec.count > 0) {
                meanOfPoints(centre, rec.at, rec.count);
                return 1;
            }
        }
    }
    return 0;
}

int32_t searchAlignmentRing(DecoderContext *ctx, FixPoint *centre,
                            const AlignmentSearchFrame *frame, int32_t range, int32_t outer) {
    const int32_t p1 = roundedPixels(frame->pitch1), p2 = roundedPixels(frame->pitch2);
    const int32_t s1 = p1 > 4 ? 2 : 1, s2 = p2 > 4 ? 2 : 1;
    const int64_t r1 = int64_t{range} * p1, r2 = int64_t{range} * p2;
    const int64_t o1 = int64_t{outer} * p1, o2 = int64_t{outer} * p2;
    // Four strips form a frame between range and outer, two over the full u width and two at the
    // sides. With 4-pixel modules, range 3 and outer 6, the first covers u from -24 to 24 and v
    // from -24 to -12.
    const int64_t parts[4][4] = {
        {-o1, o1, -o2, -r2}, {-o1, o1, r2, o2}, {-o1, -r1, -r2, r2}, {r1, o1, -r2, r2}};
    Recorded rec;
    rec.capacity = 64;
    for (const auto &part : parts) {
        rec.count = 0;
        for (int64_t u = part[0]; u <= part[1]; u += s1)
            for (int64_t v = part[2]; v <= part[3]; v += s2) {
                const FixPoint at =
                    candidate(*centre, frame, static_cast<int32_t>(u), static_cast<int32_t>(v));
                if (matchDistance(ctx, at, frame, 100) == 0)
                    rec.add(at);
                if (uiiytp00(ctx) != 0)
                    return kStop;
            }
        if (rec.count > 0) {
            meanOfPoints(centre, rec.at, rec.count);
            return 1;
        }
    }
    return 0;
}

// Returns -1 if an edge, a line or the final crossing can't be had. centre is written last, so it
// then keeps its old value.
int32_t refineAlignmentCentre(DecoderContext *ctx, FixPoint *centre,
                              const AlignmentSearchFrame *frame, EdgeProbe *probe) {
    FixPoint a1, b1, a2, b2;
    const UnitVector u1 = frame->u1, u2 = frame->u2;
    if (edgePoint(ctx, probe, *centre, u1.x, u1.y, frame->pitch1, &a1) != 0 ||
        edgePoint(ctx, probe, *centre, -u1.x, -u1.y, frame->pitch1, &b1) != 0 ||
        edgePoint(ctx, probe, *centre, u2.x, u2.y, frame->pitch2, &a2) != 0 ||
        edgePoint(ctx, probe, *centre, -u2.x, -u2.y, frame->pitch2, &b2) != 0)
        return -1;
    FixLine l1, l2, m1, m2;
    if (fxmtln00(&l1, a1.x, a1.y, b1.x, b1.y) != 0 || fxmtln00(&l2, a2.x, a2.y, b2.x, b2.y) != 0)
        return -1;
    // Opposite edges lie equally far from the true centre, so their midpoint cancels an error of
    // the starting point along that axis.
    const FixPoint mid1 = half(a1, b1), mid2 = half(a2, b2);
    fxmtgt05(&m1, &l1, mid2.x, mid2.y);
    fxmtgt05(&m2, &l2, mid1.x, mid1.y);
    FixPoint p;
    if (fxmtpi00(&p, m1, m2) != 0)
        return -1;
    *centre = p;
    return 0;
}

// Needs the outer rows and columns of the grid filled in beforehand, because the inner positions
// are interpolated from them.
int32_t searchInteriorAlignments(DecoderContext *ctx, AlignmentGrid *grid, int32_t n,
                                 const int32_t *offsets, EdgeProbe *probe) {
    if (n < 3 || n > QR_ALIGN_STRIDE)
        return 0;
    const int32_t span = offsets[n - 1]; // N - 13
    if (span <= 0)
        return 0;
    AlignmentEntry *e = grid->entry;
    UnitVector rowDir[QR_ALIGN_STRIDE], colDir[QR_ALIGN_STRIDE];
    int32_t rowPitch[QR_ALIGN_STRIDE], colPitch[QR_ALIGN_STRIDE];
    for (int32_t i = 1; i <= n - 2; ++i) {
        const AlignmentEntry &a = e[i * QR_ALIGN_STRIDE], &b = e[i * QR_ALIGN_STRIDE + n - 1];
        // Distances come in sixteenths of a pixel, hence the factor 64: 2048 over a span of 32
        // gives 4096, four pixels a module.
        rowPitch[i] = clamp32(64 * int64_t{fxmtgt01(&rowDir[i], a.x, a.y, b.x, b.y, 6)} / span);
    }
    for (int32_t j = 1; j <= n - 2; ++j) {
        const AlignmentEntry &a = e[j], &b = e[(n - 1) * QR_ALIGN_STRIDE + j];
        colPitch[j] = clamp32(64 * int64_t{fxmtgt01(&colDir[j], a.x, a.y, b.x, b.y, 6)} / span);
        for (int32_t i = 1; i <= n - 2; ++i) {
            // Predicts offsets[i] modules down from the column's top entry. All predictions are
            // made before the searches start, so a wrong match can't shift its neighbours.
            const int64_t d = int64_t{offsets[i]} * colPitch[j];
            AlignmentEntry &t = e[i * QR_ALIGN_STRIDE + j];
            t.x = clamp32(a.x + ((colDir[j].x * d + 512) >> 10));
            t.y = clamp32(a.y + ((colDir[j].y * d + 512) >> 10));
        }
    }
    for (int32_t i = 1; i <= n - 2; ++i)
        for (int32_t j = 1; j <= n - 2; ++j) {
            AlignmentEntry &t = e[i * QR_ALIGN_STRIDE + j];
            if (t.x == 0)
                continue;
            const AlignmentSearchFrame f{rowDir[i], colDir[j], rowPitch[i], colPitch[j]};
            FixPoint c{t.x, t.y};
            int32_t found = searchAlignmentNear(ctx, &c, &f, 3, 0);
            if (found == kStop)
                return kStop;
            if (found == 0) {
                found = searchAlignmentRing(ctx, &c, &f, 3, 6);
                if (found == kStop)
                    return kStop;
            }
            // Without a match the entry keeps its predicted position and found is 0.
            t.found = found;
            if (found == 1) {
                // The result can be ignored: on failure c still holds the mean from the search,
                // which is then stored.
                refineAlignmentCentre(ctx, &c, &f, probe);
                t.x = c.x;
                t.y = c.y;
            }
            if (uiiytp00(ctx) != 0)
                return kStop;
        }
    return 0;
}
