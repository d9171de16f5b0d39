// Local measurements.
#include "frame/measure.h"

#include <cstdlib>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "frame/fixmath.h"

namespace {

// Sets the probe's start to p moved back `back` samples along its step.
void startBack(EdgeProbe *p, int64_t x, int64_t y, int64_t backTenths) {
    // Positions are in 1/1024 pixel and the distance is in tenths of a sample, hence the division
    // by ten.
    p->startX = clamp32(x - backTenths * p->stepX / 10);
    p->startY = clamp32(y - backTenths * p->stepY / 10);
}

// startBack by a whole number of samples: the same start (the tenths are
// then a multiple of ten, and the division exact) without the division.
void startBackSamples(EdgeProbe *p, int64_t x, int64_t y, int64_t samples) {
    p->startX = clamp32(x - samples * p->stepX);
    p->startY = clamp32(y - samples * p->stepY);
}

// Turns a distance along the probe, in tenths of a sample as the edge slots hold it, into an image
// point. With a step of 1024 per sample, 25 tenths lie 2560 units, or two and a half pixels, past
// the start.
FixPoint edgePoint(const EdgeProbe *p, int32_t tenths) {
    return FixPoint{clamp32(p->startX + int64_t{p->stepX} * tenths / 10),
                    clamp32(p->startY + int64_t{p->stepY} * tenths / 10)};
}

constexpr uint32_t kSearchEtched = 1u << 2;
constexpr uint32_t kSearchShortTrack = 1u << 22;
constexpr uint32_t kGridMatrix = 1u << 27;

} // namespace

// Measures the element width behind a straight edge by probing across it on five parallel lines;
// the caller must have set the probe's step. Returns the smallest first width in pixels, at least
// 3, and stores it in tenths in moduleTenths. Otherwise it returns 0 for no usable width, -1 for a
// miss on one of the three middle lines, -2 for fewer than four hits, -3 for a repeated pattern,
// or -4 for an edge that is off its place on average.
int32_t uiiygt00(DecoderContext *ctx, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 EdgeProbe *probe, int32_t baseLength) {
    const int32_t m = ctx->linear.moduleEstimate;
    const int32_t L = baseLength;
    probe->length = L + m;
    probe->ratioNum = ctx->toolbox.refEdgeStrength;
    probe->ratioDen = 2;
    static const int32_t offsets[5] = {0, 1, -1, 2, -2};
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    int64_t sum = 0;
    int32_t good = 0;
    // Widths are in tenths, so this starting value stands for "none found"; a width of L samples
    // or more does not replace it.
    int32_t smallest = 10 * L;
    bool consistent = true;
    int32_t flagN = 0;
    int32_t firstW0 = 0, firstW1 = 0;
    for (int k = 0; k < 5; ++k) {
        const int64_t o = offsets[k];
        // Each line starts half a module before the border point, so an edge exactly there is
        // found at 5 * m tenths. With m = 8 that is 40, and the test below accepts positions above
        // 0 and below 80.
        startBack(probe, x + o * m * dx, y + o * m * dy, 5 * int64_t{m});
        const int32_t n = poeeEg01(ctx, probe, 0, 1);
        const bool ok = n >= 0 && std::llabs(int64_t{s.edges[0]} - 5 * int64_t{m}) < 5 * int64_t{m};
        if (!ok) {
            if (k < 3)
                return -1;
            continue;
        }
        sum += s.edges[0];
        ++good;
        if (n > 0 && s.widths[0] < smallest)
            smallest = s.widths[0];
        // Tests whether the lines that hit cross the same first two widths. The middle line comes
        // first and cannot have been skipped, so its widths are the reference.
        if (consistent) {
            if (n < 2) {
                consistent = false;
            } else if (good == 1) {
                firstW0 = s.widths[0];
                firstW1 = s.widths[1];
            } else if (!withinPercent(s.widths[0], firstW0, 120) ||
                       !withinPercent(s.widths[1], firstW1, 120)) {
                consistent = false;
            }
            if (consistent)
                flagN = n;
        }
    }
    if (good < 4)
        return -2;
    if (consistent && flagN >= 2)
        return -3;
    if (!withinPercent(sum, 5 * int64_t{m} * good, 150))
        return -4;
    if (smallest < 10 * L) {
        ctx->linear.moduleTenths = smallest;
        // Rounds tenths to whole pixels: 47 gives 5. A value of 24 gives 2, which is raised to 3
        // in the result, while moduleTenths keeps 24.
        const int32_t w = (smallest + 5) / 10;
        return w > 3 ? w : 3;
    }
    return 0;
}

namespace {

// value is a width in tenths, 0 when a probe showed no acceptable edges, or -1 when both tries
// found edges but no usable width.
struct SideResult {
    int32_t value;
    int32_t count;
};

// Width rules of one side; `narrow` lets a multi-edge or wide single probe
// narrow the band for the next try. Returns the width, or 0.
int32_t sideWidth(DecoderContext *ctx, EdgeProbe *p, const ProbeEdgeSlot &s, int32_t n, int32_t m,
                  int32_t c, bool narrow) {
    const int32_t *w = s.widths;
    // With three widths, the first counts if the third is less than one and a half times as large.
    // After 40, a third of 55 passes (110 < 120) and one of 60 does not.
    if (n == 3) {
        if (withinPercent(w[0], w[2], 200) && withinPercent(w[1], w[0], 250) &&
            2 * int64_t{w[2]} < 3 * int64_t{w[0]})
            return w[0];
    } else if (n == 2) {
        if (withinPercent(w[0], w[1], 200))
            return w[0];
    } else if (n >= 4) {
        if (withinPercent(w[0], w[2], 150) && withinPercent(w[1], w[3], 150) &&
            withinPercent(int64_t{w[0]} + w[2], int64_t{w[1]} + w[3], 300))
            return (w[0] + w[2]) / 2;
        if (narrow) {
            // The half width becomes the mean of the first two widths in samples: 40 and 60 tenths
            // give 100 / 20 = 5. The 0 returned afterwards makes the caller probe again with these
            // settings.
            int32_t hw = (w[0] + w[1]) / 20;
            if (hw > 2 * m)
                hw = 2 * m;
            p->halfWidth = hw;
            p->span = hw / 2;
            p->ratioNum = p->edgeStrength[0];
            p->ratioDen = 2;
        }
    } else if (n == 1 && 2 * int64_t{w[0]} > 10 * int64_t{c}) {
        if (narrow) {
            int32_t hw = w[0] / 20;
            if (hw > 2 * m)
                hw = 2 * m;
            p->halfWidth = hw;
            p->span = hw / 2;
            p->ratioNum = p->edgeStrength[0];
            p->ratioDen = 2;
        } else if (p->edgeStrength[0] >= 10) {
            return w[0];
        }
    }
    (void)ctx;
    return 0;
}

// Compares the first two edges of the probe. Their levels may differ more (150 against 130
// percent) when the strengths agree closely (115 against 250). Fewer than two widths leave nothing
// to compare and pass.
bool levelsAcceptable(const EdgeProbe *p, int32_t n) {
    if (n < 2)
        return true;
    const bool strengthsNear = withinPercent(p->edgeStrength[0], p->edgeStrength[1], 250);
    const bool strengthsClose = withinPercent(p->edgeStrength[0], p->edgeStrength[1], 115);
    return (withinPercent(p->edgeLevel[0], p->edgeLevel[1], 130) && strengthsNear) ||
           (withinPercent(p->edgeLevel[0], p->edgeLevel[1], 150) && strengthsClose);
}

} // namespace

// Probes across the border near both of its ends, keeping the edges of ends[0] in slot 0 and of
// ends[1] in slot 1. A width in pixels, at least 3, comes back when one side gave 0 and the other
// a positive width. -1 means that both sides have equally many widths and the first three agree; 0
// covers the rest.
int32_t uiiygt01(DecoderContext *ctx, const FixPoint ends[2], int32_t dx, int32_t dy,
                 EdgeProbe *probe, int32_t borderLength) {
    const int32_t m = ctx->linear.moduleEstimate;
    // The division by 8 comes first and truncates: a border of 100 gives 12, then 60, then 15.
    int32_t c = borderLength / 8 * 5 / 4;
    if (c > 40)
        c = 40;
    probe->stepX = dy;
    probe->stepY = -dx;
    probe->normalX = dx;
    probe->normalY = dy;
    probe->length = c + 2 * m;
    SideResult side[2] = {};
    for (int i = 0; i < 2; ++i) {
        const int64_t sgn = i == 0 ? 1 : -1;
        ProbeEdgeSlot &s = ctx->toolbox.slots[i];
        int64_t ax = ends[i].x + sgn * (m / 2) * dx, ay = ends[i].y + sgn * (m / 2) * dy;
        // sideWidth may have changed these fields for the other end, so they are set anew for
        // each.
        probe->halfWidth = m / 4;
        probe->span = m / 4;
        probe->ratioNum = ctx->toolbox.refEdgeStrength;
        probe->ratioDen = 4;
        startBack(probe, ax, ay, 30 * int64_t{m} / 4);
        int32_t n = poeeEg01(ctx, probe, i, 1);
        if (n <= 0 || !levelsAcceptable(probe, n)) {
            side[i] = {0, 0};
            continue;
        }
        int32_t v = sideWidth(ctx, probe, s, n, m, c, true);
        if (v == 0) {
            // Second try, half a module further along, with whatever band and ratio sideWidth left
            // in the probe.
            ax += sgn * (m / 2) * dx;
            ay += sgn * (m / 2) * dy;
            startBack(probe, ax, ay, 30 * int64_t{m} / 4);
            n = poeeEg01(ctx, probe, i, 1);
            if (n <= 0 || !levelsAcceptable(probe, n)) {
                side[i] = {0, 0};
                continue;
            }
            v = sideWidth(ctx, probe, s, n, m, c, false);
            // -1 keeps this side apart from one without edges: it leaves the product below
            // non-zero unless the other side is 0, and it is not taken as a width.
            if (v == 0)
                v = -1;
        }
        side[i] = {v, n};
    }
    const int32_t v0 = side[0].value, v1 = side[1].value;
    if (int64_t{v0} * v1 == 0) {
        const int32_t width = v0 > 0 ? v0 : (v1 > 0 ? v1 : 0);
        if (width == 0)
            return 0;
        ctx->linear.moduleTenths = width;
        const int32_t w = (width + 5) / 10;
        return w > 3 ? w : 3;
    }
    const ProbeEdgeSlot &s0 = ctx->toolbox.slots[0], &s1 = ctx->toolbox.slots[1];
    if (side[0].count == side[1].count && side[0].count > 2 &&
        withinPercent(s0.widths[0], s1.widths[0], 125) &&
        withinPercent(s0.widths[1], s1.widths[1], 125) &&
        withinPercent(s0.widths[2], s1.widths[2], 125))
        return -1;
    return 0;
}

// Follows a border from (x, y) along (dx, dy) one module at a time, probing across it and
// re-centring on each edge found. Points are appended to borderTrack behind those already there,
// so a new track needs trackCount reset first. *strength goes in as the expected edge strength and
// comes out as the mean over the points found. Returns the points added less one, or the capacity
// when the track is full; in that case *out is not written.
int32_t uiiyta00(DecoderContext *ctx, FixPoint *out, int32_t x, int32_t y, int32_t dx, int32_t dy,
                 int32_t *strength, EdgeProbe *probe, int32_t polarity, int32_t limit) {
    int32_t m = ctx->linear.moduleEstimate;
    if (m < 1)
        m = 1;
    // The walk's options, read once: its probes leave them as they are.
    const uint32_t options = tbxSearchOptions(ctx);
    const bool etched = (options & kSearchEtched) != 0;
    int32_t capacity = (options & kSearchShortTrack) ? 50 : kBorderTrackPoints;
    if (limit > 0 && limit < capacity)
        capacity = limit;
    BorderTrack &track = ctx->toolbox.borderTrack;
    if (track.trackCount < 0)
        track.trackCount = 0;
    if (track.trackCount > kBorderTrackPoints)
        track.trackCount = kBorderTrackPoints;
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    // Saved because the refinement at the end works with 0; both exits put it back. Other probe
    // fields stay changed.
    const int32_t halfWidth = probe->halfWidth;
    probe->ratioNum = *strength;
    probe->ratioDen = 2;
    probe->polaritySign = polarity;
    FixPoint cur{x, y};
    startBackSamples(probe, x, y, m);
    int64_t sum = 0;
    int32_t count = 0;
    int32_t running = *strength;
    // Each step moves at least one pixel: the image bounds end the loop, the
    // step limit only guards against a degenerate direction.
    // A step reads only the first edge of its probe across the border.
    for (int32_t steps = 0; steps < 1 << 16; ++steps) {
        // Set again on each pass, as the branches below change it. The start lies one module
        // before the border, so the probe reaches one module past it.
        probe->length = 2 * m;
        int32_t n = probes_firstEdge(ctx, probe, 0);
        if (n == kProbeOutside) {
            probe->length = 2 * m - m / 2;
            n = probes_firstEdge(ctx, probe, 0);
            if (n == kProbeOutside)
                break;
        }
        // The edge is expected at 10 * m tenths, give or take less than three quarters of a
        // module: for m = 8, above 20 and below 140.
        if (n >= 0 && std::llabs(int64_t{s.edges[0]} - 10 * int64_t{m}) < 30 * int64_t{m} / 4) {
            if (track.trackCount >= capacity) {
                if (count > 0)
                    *strength = static_cast<int32_t>(sum / count);
                probe->halfWidth = halfWidth;
                return capacity;
            }
            cur = edgePoint(probe, s.edges[0]);
            track.trackX[track.trackCount] = cur.x;
            track.trackY[track.trackCount] = cur.y;
            ++track.trackCount;
            sum += probe->edgeStrength[0];
            ++count;
            // Each step halves the weight of the older edges. With the etched option ratioNum
            // follows this value down but not up again, so a fading border can still be followed.
            running = (running + probe->edgeStrength[0]) / 2;
            if (etched && running < probe->ratioNum)
                probe->ratioNum = running;
        } else {
            // A gap. With Grid Matrix enabled it ends the track while fewer than five points are
            // in; otherwise the walk goes on if a probe four times as long returns at least 3.
            if (count < 5 && (tbxSymbologyMask(ctx) & kGridMatrix))
                break;
            probe->length = 8 * m;
            if (poeeEg01(ctx, probe, 0, 1) < 3)
                break;
            cur.x = clamp32(cur.x + int64_t{m} * dx);
            cur.y = clamp32(cur.y + int64_t{m} * dy);
        }
        startBackSamples(probe, cur.x + int64_t{m} * dx, cur.y + int64_t{m} * dy, m);
    }
    // Refine the end one pixel at a time.
    probe->halfWidth = 0;
    probe->length = 2 * m;
    // Steps of (dx, dy), at most m of them, each taken from the edge just found, until a probe
    // finds none.
    for (int32_t i = 0; i < m; ++i) {
        startBackSamples(probe, cur.x + int64_t{dx}, cur.y + int64_t{dy}, m);
        if (poeeEg01(ctx, probe, 0, 1) < 0)
            break;
        cur = edgePoint(probe, s.edges[0]);
    }
    probe->halfWidth = halfWidth;
    *out = cur;
    if (count == 0)
        return 0;
    *strength = static_cast<int32_t>(sum / count);
    // The last point is taken off the track again and the result is one less to match, so a single
    // point returns 0 just as none does.
    if (track.trackCount > 0)
        --track.trackCount;
    return count - 1;
}

// Texture test along a line of 256 samples through the image centre: returns 1 when its edges are
// dense or evenly spaced, or when its widest odd-numbered element is itself full of edges. It sets
// moduleEstimate to 5 and refills slot 0. *mean and *range are written only when the first probe
// returns 1 to 100.
int32_t uiiycc00(DecoderContext *ctx, int32_t dx, int32_t dy, int32_t *mean, int32_t *range) {
    ctx->linear.moduleEstimate = 5;
    const ImageView img = tbxCurrentImage(ctx);
    EdgeProbe p{};
    lctd2pb0(&p, dx, dy, 256, 1, 3, 0);
    startBack(&p, int64_t{img.width / 2} * 1024, int64_t{img.height / 2} * 1024, 1280);
    const int32_t n = poeeEg01(ctx, &p, 0, 2);
    if (n < 1)
        return 0;
    if (n > 100)
        return 1;
    const int32_t *prof = ctx->linear.profile.samples;
    int64_t total = 0;
    for (int i = 1; i <= 256; ++i)
        total += prof[i];
    *mean = static_cast<int32_t>(total / 256);
    if (n >= 16 && n < 40) {
        int32_t hi = -1, lo = 256;
        for (int i = 1; i <= 256; ++i) {
            if (prof[i] > hi)
                hi = prof[i];
            else if (prof[i] < lo)
                lo = prof[i];
        }
        *range = lo > hi ? 0 : hi - lo;
    } else {
        *range = 256;
    }
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    // Slides over ten widths at a time. With n = 11 the one window is widths 0 to 9, between edges
    // 0 and 10. It must span less than 20 samples, and its widths must differ by less than 2
    // samples.
    for (int32_t i = 1; i - 1 < n - 10; ++i) {
        if (s.edges[i + 9] - s.edges[i - 1] >= 200)
            continue;
        int32_t lo = s.widths[i - 1], hi = s.widths[i - 1];
        for (int32_t k = i - 1; k <= i + 8; ++k) {
            if (s.widths[k] < lo)
                lo = s.widths[k];
            if (s.widths[k] > hi)
                hi = s.widths[k];
        }
        if (hi - lo < 20)
            return 1;
    }
    if (n < 2)
        return 0;
    int32_t j = 1;
    for (int32_t k = 3; k < n; k += 2)
        if (s.widths[k] > s.widths[j])
            j = k;
    const int32_t largest = s.widths[j];
    if (largest <= 49)
        return 0;
    // Probes again inside the widest element alone, from its first edge and for its own length.
    // The call refills slot 0, so the width and the position are taken beforehand.
    EdgeProbe q = p;
    const FixPoint at = edgePoint(&p, s.edges[j]);
    q.startX = at.x;
    q.startY = at.y;
    q.length = largest / 10;
    q.ratioNum = 12;
    q.ratioDen = 1;
    q.span = 1;
    q.halfWidth = 0;
    const int32_t k = poeeEg01(ctx, &q, 0, 1);
    // More than one width per four samples counts as texture: 120 tenths need at least 4, since 40
    // * 3 is not above 120.
    return 40 * int64_t{k} > largest ? 1 : 0;
}

// Works on the edges the last probe left in slot 0, so (x0, y0) and (dx, dy) must be that probe's
// start and step. Returns 1 when the grey past the third edge fits that of the first element.
int32_t patternContinuesAlongProbe(DecoderContext *ctx, int32_t dx, int32_t dy, int32_t x0,
                                   int32_t y0) {
    const ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    if (s.count < 2)
        return 0;
    const ImageView img = tbxCurrentImage(ctx);
    bool inside = true;
    auto grey = [&](int64_t p) -> int32_t {
        const int64_t x = (x0 + int64_t{dx} * p / 10 + 512) >> 10;
        const int64_t y = (y0 + int64_t{dy} * p / 10 + 512) >> 10;
        if (x < 0 || y < 0 || x >= img.width || y >= img.height || img.pixels == nullptr) {
            inside = false;
            return 0;
        }
        return imagePixel(img, static_cast<int32_t>(x), static_cast<int32_t>(y));
    };
    const int64_t e0 = s.edges[0], e1 = s.edges[1], e2 = s.edges[2];
    // These three calls serve to update inside; their grey values are dropped.
    grey(e0);
    grey(e1);
    grey(e2);
    if (!inside)
        return 0;
    const int64_t a = (e1 - e0) / 2;
    const int32_t g = grey(e0 + a);
    const int32_t m = (grey(e0 - a) + grey((e1 + e2) / 2)) / 2;
    const int32_t t = grey(e2 + a);
    if (!inside)
        return 0;
    // With g = 50 and m = 120, t = 60 passes by the first comparison (4800 < 5000), t = 70 by the
    // second (700 < 720), and t = 75 by neither.
    return (g < m - 9 && (t * 80 < g * 100 || t * 10 < m * 6)) ? 1 : 0;
}

// Mean of nine sharpened pixels around (x, y), given in whole pixels. Each of them reads its own
// neighbours, so 5 x 5 pixels are touched; without a margin of two the result is 0.
int32_t uiiygH00(DecoderContext *ctx, int32_t x, int32_t y) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || x < 2 || y < 2 || x >= img.width - 2 || y >= img.height - 2)
        return 0;
    int32_t total = 0;
    for (int32_t qy = y - 1; qy <= y + 1; ++qy)
        for (int32_t qx = x - 1; qx <= x + 1; ++qx) {
            int32_t around = 0;
            for (int32_t ny = qy - 1; ny <= qy + 1; ++ny)
                for (int32_t nx = qx - 1; nx <= qx + 1; ++nx)
                    if (nx != qx || ny != qy)
                        around += imagePixel(img, nx, ny);
            // The weights 9 and eight times -1 add up to 1, so a flat area keeps its grey. A 110
            // among 100s becomes 990 - 800 = 190.
            int32_t v = 9 * imagePixel(img, qx, qy) - around;
            total += v < 0 ? 0 : (v > 255 ? 255 : v);
        }
    return total / 9;
}

// Fills a 256-entry histogram of a window and derives the mean grey of about the darkest eighth
// (*low), that of the brightest (*high) and the percentage of pixels below their midpoint. An
// empty window leaves them all 0.
void uiiygw00(const uint8_t *pixels, int32_t *histogram, int32_t *low, int32_t *high,
              int32_t *darkPercent, int32_t lineDelta, int32_t x, int32_t y, int32_t width,
              int32_t rows, int32_t rowStep) {
    *darkPercent = 0;
    *low = 0;
    *high = 0;
    for (int i = 0; i < 256; ++i)
        histogram[i] = 0;
    if (width <= 0 || rows <= 0)
        return;
    if (rowStep < 1)
        rowStep = 1;
    if (int64_t{width} * rows < 16384 && rowStep > 1)
        rowStep = 1;
    const int64_t n = int64_t{width} * rows / rowStep;
    int64_t g = n / 8;
    for (int32_t r = 0; r < rows; r += rowStep) {
        const uint8_t *row = pixels + (static_cast<intptr_t>(y) + r) * lineDelta + x;
        for (int32_t i = 0; i < width; ++i)
            ++histogram[row[i]];
    }
    int64_t acc = 0, weighted = 0;
    for (int v = 0; v < 256; ++v) {
        acc += histogram[v];
        weighted += int64_t{v} * histogram[v];
        if (acc > g) {
            *low = static_cast<int32_t>(weighted / acc);
            break;
        }
    }
    int top = 255;
    bool scan = true;
    if (width > 256) {
        // Wide windows with much pure white get a fixed *high. For n = 65536, g is 8192: from
        // 49152 pixels at 255 it is 255 and *darkPercent stays 0, from 40960 it is 254, and from
        // 32768 it is 253.
        const int64_t b = histogram[255];
        if (b >= n - 2 * g) {
            *high = 255;
            return;
        }
        if (b >= n - 3 * g) {
            *high = 254;
            scan = false;
        } else if (b >= n - 4 * g) {
            *high = 253;
            scan = false;
        } else if (b > 0) {
            top = 254;
            g = n / 16;
        }
    }
    if (scan) {
        acc = weighted = 0;
        for (int v = top; v >= 0; --v) {
            acc += histogram[v];
            weighted += int64_t{v} * histogram[v];
            if (acc > g) {
                *high = static_cast<int32_t>(weighted / acc);
                break;
            }
        }
    }
    if (n <= 0)
        return;
    const int32_t mid = (*high + *low) / 2;
    int64_t below = 0;
    for (int v = 0; v < mid && v < 256; ++v)
        below += histogram[v];
    *darkPercent = static_cast<int32_t>(100 * below / n);
}

// Counts the steps of b, from a, that a line can take within the bounds; a and b are in 1/1024
// pixel along the major axis. c of 1 or more asks for that many steps, otherwise the walk runs to
// the bound. For a = b = 1024, c = 0 and majorHigh = 100, a level line inside the minor bounds
// returns (102400 - 1024) / 1024 = 99.
int32_t uiiygs00(FixLine *line, int32_t a, int32_t b, int32_t c, int32_t majorLow,
                 int32_t majorHigh, int32_t minorLow, int32_t minorHigh) {
    auto bound = [](int32_t v) { return int64_t{static_cast<uint32_t>(v) & 0xFFFFFFu} * 1024; };
    const int64_t mjLo = bound(majorLow), mjHi = bound(majorHigh);
    const int64_t mnLo = bound(minorLow), mnHi = bound(minorHigh);
    int64_t t;
    if (c >= 1) {
        t = int64_t{a} + int64_t{b} * c;
        if (t < mjLo)
            t = mjLo;
        if (t > mjHi)
            t = mjHi;
    } else {
        t = b < 0 ? mjLo : mjHi;
    }
    const int64_t minor = line->intercept + t * line->slope / 1024;
    if (minor < mnLo || minor > mnHi) {
        // Avoids a division by zero below; the changed slope remains in the caller's line.
        if (line->slope == 0)
            line->slope = 1;
        const int64_t bnd = minor < mnLo ? mnLo : mnHi;
        t = (bnd - line->intercept) * 1024 / line->slope;
    }
    if (b == 0)
        return 0;
    return clamp32((t - a) / b);
}

// Grey value at a point in 1/1024 pixel. 0 is kept for points outside the image or on its
// outermost pixels, so a computed 0 comes back as 1.
int32_t dsmlgcv0(DecoderContext *ctx, int32_t x, int32_t y, int32_t mode) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr || x < 1024 || y < 1024 || (x >> 10) > img.width - 2 ||
        (y >> 10) > img.height - 2)
        return 0;
    int32_t v = mode == 1 ? uiiygH00(ctx, fixRound(x), fixRound(y))
                          : fxmtbl01(img.pixels, img.lineDelta, x, y);
    if (ctx->linear.polarity == -1)
        v = 255 - v;
    return v == 0 ? 1 : v;
}
