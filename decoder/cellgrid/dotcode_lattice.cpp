// DotCode lattice orientation: twenty dot blobs near the start dot in the
// binary window, the vectors to their nearest neighbours voted into 36
// directions, the two dominant directions averaged into the lattice
// vectors.
#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "cellgrid/dotcode.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = KXD_STOP;
constexpr int32_t kBlobs = 20;
constexpr int32_t kMaxBlobPixels = 400;

// Box and centre of a blob (window coordinates).
struct DotBlob {
    int32_t cx, cy;
    int32_t x0, x1, y0, y1;
};

struct Window {
    uint8_t *pixels;
    int32_t width, height;
    int32_t *stack;
    int32_t stackCapacity;
    uint8_t at(int32_t x, int32_t y) const { return pixels[y * width + x]; }
};

// Directions 0, 5, ..., 175 degrees as (sin, cos) x 100.
constexpr int32_t kDirections[36][2] = {
    {0, 100},  {9, 100},  {17, 98},  {26, 97},  {34, 94},  {42, 91},  {50, 87},  {57, 82},
    {64, 77},  {71, 71},  {77, 64},  {82, 57},  {87, 50},  {91, 42},  {94, 34},  {97, 26},
    {98, 17},  {100, 9},  {100, 0},  {100, -9}, {98, -17}, {97, -26}, {94, -34}, {91, -42},
    {87, -50}, {82, -57}, {77, -64}, {71, -71}, {64, -77}, {57, -82}, {50, -87}, {42, -91},
    {34, -94}, {26, -97}, {17, -98}, {9, -100}};

bool outsideBox(const DotBlob &box, int32_t x, int32_t y) {
    return x < box.x0 || x > box.x1 || y < box.y0 || y > box.y1;
}

// The pixels sought: dot pixels not yet taken (255) while the blobs are
// gathered; then every dot pixel but those of one value (0: every one).
struct Untaken {
    bool operator()(uint8_t v) const { return v == 255; }
};
struct DotPixel {
    uint8_t skip;
    bool operator()(uint8_t v) const { return v != 0 && v != skip; }
};

// City-block distance from (x, y) to the nearest pixel outside the box: the
// rings closer than that lie inside it (0 when the point is outside).
int32_t distanceOutOfBox(const DotBlob &box, int32_t x, int32_t y) {
    if (outsideBox(box, x, y))
        return 0;
    return std::min(std::min(x - box.x0, box.x1 - x), std::min(y - box.y0, box.y1 - y)) + 1;
}

// Whether a pixel sought lies on the city-block ring of radius r > 0 round
// (sx, sy), outside the box. Each side of the ring is a diagonal run of r
// pixels; its steps are cut to the window and the interval of them that
// runs through the box is passed over, so the pixels left are read along
// the run without further tests.
template <class Sought>
bool ringHasDot(const Window &w, int32_t sx, int32_t sy, const DotBlob &exclude, int32_t r,
                Sought wanted) {
    // The box relative to the centre (empty when x0 > x1).
    const int32_t bx0 = exclude.x0 - sx, bx1 = exclude.x1 - sx;
    const int32_t by0 = exclude.y0 - sy, by1 = exclude.y1 - sy;
    // Each side: its first pixel (step 0) relative to the centre and the
    // direction of its steps.
    static constexpr int32_t kSide[4][4] = {
        {1, 0, -1, 1}, {0, 1, -1, -1}, {-1, 0, 1, -1}, {0, -1, 1, 1}};
    for (int32_t side = 0; side < 4; ++side) {
        // Steps along this side whose pixel lies in the box: [lo, hi].
        int32_t lo, hi;
        switch (side) {
        case 0: // (r - step, step)
            lo = std::max(r - bx1, by0), hi = std::min(r - bx0, by1);
            break;
        case 1: // (-step, r - step)
            lo = std::max(-bx1, r - by1), hi = std::min(-bx0, r - by0);
            break;
        case 2: // (step - r, -step)
            lo = std::max(bx0 + r, -by1), hi = std::min(bx1 + r, -by0);
            break;
        default: // (step, step - r)
            lo = std::max(bx0, by0 + r), hi = std::min(bx1, by1 + r);
            break;
        }
        const int32_t x0 = sx + kSide[side][0] * r, y0 = sy + kSide[side][1] * r;
        const int32_t ax = kSide[side][2], ay = kSide[side][3];
        // Steps whose pixel lies in the window: [from, to].
        int32_t from = 0, to = r - 1;
        if (ax > 0) {
            from = std::max(from, -x0);
            to = std::min(to, w.width - 1 - x0);
        } else {
            from = std::max(from, x0 - (w.width - 1));
            to = std::min(to, x0);
        }
        if (ay > 0) {
            from = std::max(from, -y0);
            to = std::min(to, w.height - 1 - y0);
        } else {
            from = std::max(from, y0 - (w.height - 1));
            to = std::min(to, y0);
        }
        if (from > to)
            continue;
        const intptr_t stride = static_cast<intptr_t>(ay) * w.width + ax;
        // Index of the side's step 0 (which may lie outside the window).
        const intptr_t first = static_cast<intptr_t>(y0) * w.width + x0;
        // The steps before the box and those after it.
        const int32_t runs[2][2] = {{from, lo <= hi ? std::min(to, lo - 1) : to},
                                    {lo <= hi ? std::max(from, hi + 1) : to + 1, to}};
        for (const auto &run : runs) {
            if (run[0] > run[1])
                continue;
            const uint8_t *p = w.pixels + (first + run[0] * stride);
            for (int32_t step = run[0]; step <= run[1]; ++step, p += stride)
                if (wanted(*p))
                    return true;
        }
    }
    return false;
}

// Nearest pixel sought outside the exclusion box within the radius:
// city-block rings outwards, then the Euclidean nearest among the pixels
// no farther than the first hit. The rings start where
// they leave the box and pass over it, and the second scan passes over the
// box as well: a search from the middle of the grown box of twenty blobs
// would otherwise read the whole box twice for each blob.
//
// The caller may know that the rings below `firstRing` hold no such pixel
// (an earlier search from the same point, with a box no smaller, met none
// there, and pixels have only left the set sought since): the rings start
// there. `*ringsEmpty` (when given) receives the ring below which none lie
// now: the ring of the hit, or past the radius when none was found.
template <class Sought>
bool findNearestDot(const Window &w, int32_t sx, int32_t sy, const DotBlob &exclude, int32_t radius,
                    Sought wanted, int32_t *ox, int32_t *oy, int32_t firstRing = 0,
                    int32_t *ringsEmpty = nullptr) {
    int32_t hit = -1;
    const int32_t from = std::max(distanceOutOfBox(exclude, sx, sy), firstRing);
    for (int32_t r = from; r <= radius && hit < 0; ++r) {
        if (r == 0 ? sx >= 0 && sy >= 0 && sx < w.width && sy < w.height && wanted(w.at(sx, sy)) &&
                         outsideBox(exclude, sx, sy)
                   : ringHasDot(w, sx, sy, exclude, r, wanted))
            hit = r;
    }
    if (ringsEmpty != nullptr)
        *ringsEmpty = hit >= 0 ? hit : std::max(radius + 1, from);
    if (hit < 0)
        return false;
    // The pixel of the first ring lies within the Euclidean distance hit, so
    // the nearest one does too: each row is read only across the disc of
    // that radius (in the same order, so ties fall as over the square), and
    // not across the rings inside the hit's, which hold no pixel sought.
    const int64_t hitSq = static_cast<int64_t>(hit) * hit;
    int64_t best = -1;
    int32_t half = 0; // the disc's half-width on the current row
    for (int32_t dy = -hit; dy <= hit; ++dy) {
        const int64_t rowSq = hitSq - static_cast<int64_t>(dy) * dy;
        while (static_cast<int64_t>(half + 1) * (half + 1) <= rowSq)
            ++half;
        while (static_cast<int64_t>(half) * half > rowSq)
            --half;
        const int32_t y = sy + dy;
        if (y < 0 || y >= w.height)
            continue;
        const int64_t dySq = static_cast<int64_t>(dy) * dy;
        // Only a pixel nearer than the best so far takes its place (a tie
        // keeps the earlier one): once one is found, the rows and columns
        // that cannot hold a nearer one are passed over. A row reaching
        // the best by its own distance lies past the middle row (a row above
        // it is nearer than the rows above that gave the best), and so does
        // every row after it.
        int32_t reach = half;
        if (best >= 0) {
            if (dySq >= best)
                break;
            // The largest column distance c with c * c < best - dySq.
            const int64_t room = best - dySq;
            auto c = static_cast<int32_t>(std::sqrt(static_cast<double>(room)));
            while (static_cast<int64_t>(c) * c >= room)
                --c;
            while (static_cast<int64_t>(c + 1) * (c + 1) < room)
                ++c;
            reach = std::min(reach, c);
        }
        // Columns x0..x1 of a row through the box are excluded, and so are
        // the columns |dx| < inner, on the rings inside the hit's: the row
        // is read in up to four runs, from left to right.
        const bool boxRow = y >= exclude.y0 && y <= exclude.y1 && exclude.x0 <= exclude.x1;
        const int32_t inner = hit - (dy < 0 ? -dy : dy);
        const int32_t dxFrom = std::max<int32_t>(-reach, -sx);
        const int32_t dxTo = std::min<int32_t>(reach, w.width - 1 - sx);
        const uint8_t *row = w.pixels + static_cast<intptr_t>(y) * w.width;
        // The row's columns outside the rings inside the hit's, then those
        // of them outside the box, as runs [from, to] of dx.
        int32_t parts[2][2] = {{dxFrom, dxTo}, {1, 0}};
        if (inner > 0) {
            parts[0][1] = std::min(dxTo, -inner);
            parts[1][0] = std::max(dxFrom, inner);
            parts[1][1] = dxTo;
        }
        int32_t runs[4][2];
        int32_t nRuns = 0;
        for (const auto &part : parts) {
            if (part[0] > part[1])
                continue;
            if (!boxRow) {
                runs[nRuns][0] = part[0];
                runs[nRuns++][1] = part[1];
                continue;
            }
            const int32_t bx0 = exclude.x0 - sx, bx1 = exclude.x1 - sx;
            runs[nRuns][0] = part[0];
            runs[nRuns++][1] = std::min(part[1], bx0 - 1);
            runs[nRuns][0] = std::max(part[0], bx1 + 1);
            runs[nRuns++][1] = part[1];
        }
        for (int32_t k = 0; k < nRuns; ++k) {
            for (int32_t dx = runs[k][0]; dx <= runs[k][1]; ++dx) {
                if (!wanted(row[sx + dx]))
                    continue;
                const int64_t d = static_cast<int64_t>(dx) * dx + dySq;
                if (best < 0 || d < best) {
                    best = d;
                    *ox = sx + dx;
                    *oy = y;
                }
            }
        }
    }
    return best >= 0;
}

// 4-connected fill replacing `from` by `to` from (x, y): the pixel count
// (at least 1) with the blob's box; 0 when the blob passes 400 pixels or
// the fill stack is full, -1 when from equals to.
int32_t fillDotBlob(DotBlob *blob, Window &w, int32_t x, int32_t y, uint8_t from, uint8_t to) {
    if (from == to)
        return -1;
    if (x < 0 || y < 0 || x >= w.width || y >= w.height || w.at(x, y) != from)
        return 0;
    int32_t top = 0, count = 0;
    DotBlob b{x, y, x, x, y, y};
    w.pixels[y * w.width + x] = to;
    w.stack[top++] = y * w.width + x;
    while (top > 0) {
        const int32_t p = w.stack[--top];
        const int32_t px = p % w.width, py = p / w.width;
        if (++count > kMaxBlobPixels)
            return 0;
        b.x0 = std::min<int32_t>(b.x0, px);
        b.x1 = std::max<int32_t>(b.x1, px);
        b.y0 = std::min<int32_t>(b.y0, py);
        b.y1 = std::max<int32_t>(b.y1, py);
        if (px > 0 && py > 0 && px < w.width - 1 && py < w.height - 1) {
            // All four neighbours lie in the window: the same pushes in the
            // same order, without the window tests.
            const intptr_t nb[4] = {p + 1, p - 1, p + w.width, p - w.width};
            for (const intptr_t q : nb) {
                if (w.pixels[q] != from)
                    continue;
                if (top >= w.stackCapacity)
                    return 0;
                w.pixels[q] = to;
                w.stack[top++] = static_cast<int32_t>(q);
            }
            continue;
        }
        const int32_t nb[4][2] = {{px + 1, py}, {px - 1, py}, {px, py + 1}, {px, py - 1}};
        for (const auto &n : nb) {
            if (n[0] < 0 || n[1] < 0 || n[0] >= w.width || n[1] >= w.height)
                continue;
            if (w.at(n[0], n[1]) != from)
                continue;
            if (top >= w.stackCapacity)
                return 0;
            w.pixels[n[1] * w.width + n[0]] = to;
            w.stack[top++] = n[1] * w.width + n[0];
        }
    }
    b.cx = (b.x0 + b.x1) / 2;
    b.cy = (b.y0 + b.y1) / 2;
    *blob = b;
    return count;
}

// Widens the box symmetrically about its centre to hold the point with
// one pixel to spare.
void growSymmetricBox(DotBlob &box, int32_t x, int32_t y) {
    const int32_t hx = std::max<int32_t>(std::abs(x - box.cx) + 1,
                                         std::max<int32_t>(box.cx - box.x0, box.x1 - box.cx));
    const int32_t hy = std::max<int32_t>(std::abs(y - box.cy) + 1,
                                         std::max<int32_t>(box.cy - box.y0, box.y1 - box.cy));
    box.x0 = box.cx - hx;
    box.x1 = box.cx + hx;
    box.y0 = box.cy - hy;
    box.y1 = box.cy + hy;
}

bool withinVote(int64_t vx, int64_t vy, int64_t dx, int64_t dy) {
    const int64_t dot = vx * dx + vy * dy;
    return 25 * dot * dot >= 24 * (vx * vx + vy * vy) * (dx * dx + dy * dy);
}

int32_t meanOfMiddle(int32_t *v, int32_t n) {
    std::sort(v, v + n);
    int64_t sum = 0;
    int32_t k = 0;
    for (int32_t i = n / 4; i <= 3 * n / 4 && i < n; ++i, ++k)
        sum += v[i];
    return k > 0 ? static_cast<int32_t>(sum / k) : 0;
}

} // namespace

int32_t lctdgjo0(DecoderContext *ctx, int32_t vectors[4], int32_t start[2], int32_t midX,
                 int32_t midY, int32_t originX, int32_t originY, uint8_t *window, int32_t width,
                 int32_t height, int32_t dotSize) {
    Window w{window, width, height, ctx->dotcode.fillStack,
             static_cast<int32_t>(sizeof ctx->dotcode.fillStack / sizeof(int32_t))};
    const DotBlob none{0, 0, 1, 0, 1, 0}; // excludes nothing
    // Seed blob.
    int32_t sx, sy;
    if (!findNearestDot(w, midX - originX, midY - originY, none, width + height, Untaken{}, &sx,
                        &sy))
        return -1;
    DotBlob blobs[kBlobs];
    const int32_t B = fillDotBlob(&blobs[0], w, sx, sy, 255, 128);
    if (B <= 4)
        return -1;
    const int32_t bw = blobs[0].x1 - blobs[0].x0 + 1, bh = blobs[0].y1 - blobs[0].y0 + 1;
    if (bw >= 2 * bh || bh >= 2 * bw || 2 * dotSize * dotSize < B)
        return -1;
    const int32_t R = std::max<int32_t>(12, 4 * std::max<int32_t>(bw, bh));
    if (R > 100)
        return -1;

    // Twenty blobs around the seed.
    // Each search from the box's centre (which stays where it is while the
    // box grows round it) or from a blob's centre (with the blob's own box)
    // resumes at the ring where the last one from there stopped: a pixel of
    // 255 only ever turns 128 or 0 here, and a box only grows.
    int32_t boxRings = 0, blobRings[kBlobs] = {};
    int32_t taken = 1, noise = 0, step = 0;
    DotBlob box = blobs[0];
    while (taken < kBlobs) {
        if ((step++ & 3) == 0 && uiiytp00(ctx))
            return kStop;
        int32_t hx = 0, hy = 0;
        const int32_t reach = R + std::max<int32_t>(box.x1 - box.x0, box.y1 - box.y0) / 2;
        bool found =
            findNearestDot(w, box.cx, box.cy, box, reach, Untaken{}, &hx, &hy, boxRings, &boxRings);
        for (int32_t k = 0; !found && k < taken; ++k)
            found = findNearestDot(w, blobs[k].cx, blobs[k].cy, blobs[k], R, Untaken{}, &hx, &hy,
                                   blobRings[k], &blobRings[k]);
        if (!found)
            break;
        growSymmetricBox(box, hx, hy);
        DotBlob b{};
        const int32_t K = fillDotBlob(&b, w, hx, hy, 255, 128);
        if (K <= 0)
            return -1;
        if (K < B / 4) {
            DotBlob gone{};
            fillDotBlob(&gone, w, hx, hy, 128, 0);
            if (K > 8 && ++noise > 4)
                return -1;
            continue;
        }
        blobs[taken++] = b;
    }
    if (taken < 5)
        return -1;

    // Vectors to the one or two nearest neighbours (1/1024 pixel). A blob
    // met as a neighbour is filled once, to a value of its own (1, 2, ...;
    // the window holds 0, 128 and 255 besides), and known by it when it is
    // met again; the search for the second neighbour passes over the
    // first's value. At the end each such blob gets back the value the
    // neighbours' marking leaves it: 255 once it was a neighbour kept,
    // else the value it had.
    struct MetBlob {
        DotBlob blob;
        uint8_t before; // its value before it was met
        bool kept;      // a neighbour whose vector was taken
    };
    MetBlob met[2 * kBlobs];
    int32_t metCount = 0;
    auto settle = [&](int32_t markedNow, const uint8_t *marks, uint8_t failed) {
        for (int32_t k = 0; k < metCount; ++k) {
            const MetBlob &m = met[k];
            const auto label = static_cast<uint8_t>(k + 1);
            uint8_t to = m.kept ? 255 : m.before;
            for (int32_t j = 0; j < markedNow; ++j)
                if (marks[j] == label)
                    to = 129;
            for (int32_t y = m.blob.y0; y <= m.blob.y1; ++y) {
                uint8_t *row = w.pixels + static_cast<intptr_t>(y) * w.width;
                for (int32_t x = m.blob.x0; x <= m.blob.x1; ++x)
                    if (row[x] == label)
                        row[x] = to;
            }
        }
        // A fill stopped part way leaves its pixels marked, as the marking
        // would.
        if (failed != 0)
            for (int32_t q = 0; q < w.width * w.height; ++q)
                if (w.pixels[q] == failed)
                    w.pixels[q] = 129;
    };
    int32_t vx[2 * kBlobs], vy[2 * kBlobs], len[2 * kBlobs];
    int32_t nv = 0;
    for (int32_t i = 0; i < taken; ++i) {
        if ((i & 3) == 0 && uiiytp00(ctx)) {
            settle(0, nullptr, 0);
            return kStop;
        }
        const DotBlob &b = blobs[i];
        uint8_t marks[2];
        int32_t marked = 0;
        int32_t firstLen = 0;
        // The second neighbour's rings start at the first one's: the first
        // neighbour's pixels have left the set sought in between.
        int32_t rings = 0;
        for (int32_t k = 0; k < 2; ++k) {
            int32_t nx = 0, ny = 0;
            if (!findNearestDot(w, b.cx, b.cy, b, R, DotPixel{k == 0 ? uint8_t{0} : marks[0]}, &nx,
                                &ny, rings, &rings))
                break;
            const uint8_t old = w.at(nx, ny);
            uint8_t label = old;
            if (old == 128 || old == 255) {
                label = static_cast<uint8_t>(metCount + 1);
                DotBlob n{};
                if (fillDotBlob(&n, w, nx, ny, old, label) <= 0) {
                    settle(marked, marks, label);
                    return -1;
                }
                met[metCount++] = {n, old, false};
            }
            const DotBlob &n = met[label - 1].blob;
            const int32_t dx = n.cx - b.cx, dy = n.cy - b.cy;
            const uint32_t sq = static_cast<uint32_t>(dx * dx + dy * dy) * 1024u;
            const int32_t l = 32 * static_cast<int32_t>(fxmtsq00(sq));
            if (k == 1 && !(128 * firstLen >= 96 * l))
                break;
            firstLen = l;
            marks[marked++] = label;
            vx[nv] = dx * 1024;
            vy[nv] = dy * 1024;
            len[nv++] = l;
        }
        for (int32_t k = 0; k < marked; ++k)
            met[marks[k] - 1].kept = true;
    }
    settle(0, nullptr, 0);
    if (nv < 2)
        return -1;

    // Spread of the lengths; only the vectors near the lower quartile vote.
    int32_t sorted[2 * kBlobs];
    std::copy(len, len + nv, sorted);
    std::sort(sorted, sorted + nv);
    const int32_t q1 = sorted[nv / 4], q3 = sorted[3 * nv / 4];
    if (4 * q1 < 3 * q3)
        return -1;
    bool use[2 * kBlobs];
    for (int32_t i = 0; i < nv; ++i)
        use[i] = 3 * len[i] >= 2 * q1 && 3 * len[i] <= 4 * q1;

    int32_t votes[36] = {};
    for (int32_t i = 0; i < nv; ++i)
        for (int32_t d = 0; d < 36 && use[i]; ++d)
            if (withinVote(vx[i], vy[i], kDirections[d][0], kDirections[d][1]))
                votes[d]++;
    int32_t p = 0;
    for (int32_t d = 1; d < 36; ++d)
        if (votes[d] > votes[p])
            p = d;
    if (votes[p] == 0)
        return -1;
    const int64_t px = kDirections[p][0], py = kDirections[p][1];
    int32_t s = -1;
    for (int32_t d = 0; d < 36; ++d) {
        const int64_t dx = kDirections[d][0], dy = kDirections[d][1];
        const int64_t dot = px * dx + py * dy;
        if ((px * px + py * py) * (dx * dx + dy * dy) < 2 * dot * dot)
            continue;
        if (s < 0 || votes[d] > votes[s])
            s = d;
    }
    if (s < 0 || votes[s] == 0)
        return -1;
    const int64_t qx = kDirections[s][0], qy = kDirections[s][1];

    int32_t gx[2][2 * kBlobs], gy[2][2 * kBlobs], gn[2] = {0, 0};
    for (int32_t i = 0; i < nv; ++i) {
        if (!use[i])
            continue;
        int32_t g;
        int64_t dot;
        if (withinVote(vx[i], vy[i], px, py)) {
            g = 0;
            dot = vx[i] * px + vy[i] * py;
        } else if (withinVote(vx[i], vy[i], qx, qy)) {
            g = 1;
            dot = vx[i] * qx + vy[i] * qy;
        } else {
            continue;
        }
        const int32_t sign = dot < 0 ? -1 : 1;
        gx[g][gn[g]] = sign * vx[i];
        gy[g][gn[g]++] = sign * vy[i];
    }
    if (gn[0] == 0 || gn[1] == 0)
        return -1;
    int32_t a[2] = {meanOfMiddle(gx[0], gn[0]), meanOfMiddle(gy[0], gn[0])};
    int32_t b[2] = {meanOfMiddle(gx[1], gn[1]), meanOfMiddle(gy[1], gn[1])};
    {
        const int64_t ax = a[0] / 32, ay = a[1] / 32, bx = b[0] / 32, by = b[1] / 32;
        const int64_t dot = ax * bx + ay * by;
        if ((ax * ax + ay * ay) * (bx * bx + by * by) < 4 * dot * dot)
            return -1;
    }
    for (int32_t *v : {a, b}) {
        if (v[1] > 0) {
            v[0] = -v[0];
            v[1] = -v[1];
        }
    }
    {
        const int64_t ax = a[0] / 32, ay = a[1] / 32, bx = b[0] / 32, by = b[1] / 32;
        if (bx * ay - ax * by < 0)
            std::swap(a, b);
    }
    vectors[0] = a[0];
    vectors[1] = a[1];
    vectors[2] = b[0];
    vectors[3] = b[1];
    start[0] = blobs[0].cx + originX;
    start[1] = blobs[0].cy + originY;
    return 0;
}
