// Data Matrix clock-border measurement, grid and region sampling, and the
// sampling entry that the locators call with four corners.
#include <string.h>

#if defined(__SSE2__) && defined(__x86_64__)
#include <emmintrin.h>
#endif

#include "datamatrix/dm_sample.h"
#include "frame/edge_regular.h"
#include "frame/measure.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "frame/lanes.h"
#include "frame/module_grid.h"
#include "frame/probes.h"
#include "frame/work_image.h"

namespace {

constexpr uint32_t kQuickModeBit = 0x10000000u;
constexpr uint32_t kDpmSearchMask = 0x2100CF0Cu;

// a * b / 1024 for a Q10 factor, without 32-bit overflow.
int32_t mulQ10(int32_t a, int32_t b) {
    return static_cast<int32_t>((static_cast<int64_t>(a) * b) / 1024);
}

int32_t dmPolarity(const DecoderContext *ctx) {
    return ctx->linear.polarity == -1 ? -1 : 1;
}

int32_t dmModuleSize(const DecoderContext *ctx) {
    int32_t m = ctx->linear.moduleEstimate;
    return m < 1 ? 1 : m;
}

// Edge position in tenths of a probe sample to a Q10 distance from the
// border's start (the probe starts one pixel before it).
int32_t dmEdgeToQ10(int32_t edgeTenths) {
    return static_cast<int32_t>(static_cast<int64_t>(edgeTenths) * 1024 / 10) - 1024;
}

// The current image and polarity, taken once for a run of module greys:
// the values dsmlgcv0 gives, without its per-point look-ups and call.
struct DmGreyView {
    const uint8_t *pixels;
    int32_t width;
    int32_t height;
    int32_t lineDelta;
    int32_t flip; // 255 for polarity -1 (each grey lies in 0 .. 255: v ^ 255 is 255 - v)
    // dsmlgcv0 samples (x, y) when x >= 1024 and x >> 10 <= width - 2, that
    // is when x - 1024, taken as unsigned, lies below (width - 2) * 1024
    // (0 for an image of two pixels or less, or without pixels). An x below
    // 1024 gives 2^31 - 1024 or more, so the span is held to that: every x
    // from 1024 up passes in an image too wide for the product. The same for
    // y.
    uint32_t spanX;
    uint32_t spanY;
};

uint32_t dmGreySpan(const uint8_t *pixels, int32_t side) {
    if (pixels == nullptr || side <= 2) {
        return 0;
    }
    const int64_t span = (int64_t{side} - 2) * 1024;
    const int64_t most = (int64_t{1} << 31) - 1024;
    return static_cast<uint32_t>(span < most ? span : most);
}

DmGreyView dmGreyView(const DecoderContext *ctx) {
    const ImageView img = tbxCurrentImage(ctx);
    return DmGreyView{img.pixels,
                      img.width,
                      img.height,
                      img.lineDelta,
                      ctx->linear.polarity == -1 ? 255 : 0,
                      dmGreySpan(img.pixels, img.width),
                      dmGreySpan(img.pixels, img.height)};
}

// Whether dsmlgcv0 samples (x, y) at all: 0 within one pixel of the left and
// top edges, past width - 2 and height - 2, or without pixels.
inline bool dmGreyInside(const DmGreyView &v, int32_t x, int32_t y) {
    return static_cast<uint32_t>(x) - 1024u < v.spanX && static_cast<uint32_t>(y) - 1024u < v.spanY;
}

inline int32_t dmGreyFinish(const DmGreyView &v, int32_t g) {
    g ^= v.flip;
    return g == 0 ? 1 : g;
}

// dsmlgcv0 in mode 0: the bilinear grey.
inline int32_t dmBilinearGrey(const DmGreyView &v, int32_t x, int32_t y) {
    if (!dmGreyInside(v, x, y)) {
        return 0;
    }
    return dmGreyFinish(v, fxmtbl01(v.pixels, v.lineDelta, x, y));
}

// The sharpened grey of pixel (X, Y), two pixels or more inside the image:
// the mean over its 3 x 3 neighbourhood of 9 p - (the 8 pixels around p),
// each held to 0 .. 255. Written plainly.
int32_t dmSharpenedPlain(const DmGreyView &v, int32_t X, int32_t Y) {
    int32_t total = 0;
    for (int32_t qy = Y - 1; qy <= Y + 1; ++qy) {
        for (int32_t qx = X - 1; qx <= X + 1; ++qx) {
            int32_t around = 0;
            for (int32_t ny = qy - 1; ny <= qy + 1; ++ny) {
                for (int32_t nx = qx - 1; nx <= qx + 1; ++nx) {
                    if (nx != qx || ny != qy) {
                        around += v.pixels[static_cast<intptr_t>(ny) * v.lineDelta + nx];
                    }
                }
            }
            const int32_t s = 9 * v.pixels[static_cast<intptr_t>(qy) * v.lineDelta + qx] - around;
            total += s < 0 ? 0 : (s > 255 ? 255 : s);
        }
    }
    return total / 9;
}

#if defined(__SSE2__) && defined(__x86_64__)
#define KX_DM_SHARPEN_LANES 1
// Eight pixels of a row from q, in 16-bit lanes.
inline __m128i dmRowLanes(const uint8_t *q) {
    uint64_t bytes;
    memcpy(&bytes, q, sizeof bytes);
    return _mm_unpacklo_epi8(_mm_cvtsi64_si128(static_cast<int64_t>(bytes)), _mm_setzero_si128());
}

// The same value from the 5 x 5 pixels round (X, Y), q pointing at
// (X - 2, Y - 2) and eight pixels readable on each of the five rows. With
// the 3 x 3 sum S round a pixel p, 9 p - (S - p) = 10 p - S. Lane j of a
// row's triple sum is the sum of columns X - 2 + j .. X + j; the three
// middle rows' values lie in lanes 0 .. 2 (within -2295 .. 2550 in 16 bits),
// the saturating pack holds them to 0 .. 255 and the byte sums add the
// nine kept.
int32_t dmSharpenedLanes(const uint8_t *q, intptr_t ld) {
    const __m128i r0 = dmRowLanes(q);
    const __m128i r1 = dmRowLanes(q + ld);
    const __m128i r2 = dmRowLanes(q + 2 * ld);
    const __m128i r3 = dmRowLanes(q + 3 * ld);
    const __m128i r4 = dmRowLanes(q + 4 * ld);
    auto triple = [](__m128i r) {
        return _mm_add_epi16(_mm_add_epi16(r, _mm_srli_si128(r, 2)), _mm_srli_si128(r, 4));
    };
    const __m128i h0 = triple(r0), h1 = triple(r1), h2 = triple(r2), h3 = triple(r3),
                  h4 = triple(r4);
    const __m128i mid = _mm_add_epi16(h1, h2);
    const __m128i s1 = _mm_add_epi16(mid, h0);
    const __m128i s2 = _mm_add_epi16(mid, h3);
    const __m128i s3 = _mm_add_epi16(_mm_add_epi16(h2, h3), h4);
    const __m128i ten = _mm_set1_epi16(10);
    const __m128i v1 = _mm_sub_epi16(_mm_mullo_epi16(_mm_srli_si128(r1, 2), ten), s1);
    const __m128i v2 = _mm_sub_epi16(_mm_mullo_epi16(_mm_srli_si128(r2, 2), ten), s2);
    const __m128i v3 = _mm_sub_epi16(_mm_mullo_epi16(_mm_srli_si128(r3, 2), ten), s3);
    const __m128i zero = _mm_setzero_si128();
    const __m128i keep = _mm_set_epi8(0, 0, 0, 0, 0, -1, -1, -1, 0, 0, 0, 0, 0, -1, -1, -1);
    const __m128i a = _mm_and_si128(_mm_packus_epi16(v1, v2), keep);
    const __m128i b = _mm_and_si128(_mm_packus_epi16(v3, zero), keep);
    const __m128i sums = _mm_add_epi64(_mm_sad_epu8(a, zero), _mm_sad_epu8(b, zero));
    const int32_t total =
        _mm_cvtsi128_si32(sums) + _mm_cvtsi128_si32(_mm_unpackhi_epi64(sums, sums));
    return total / 9;
}
#endif

// dsmlgcv0 in mode 1: the sharpened grey of the nearest pixel (0 within two
// pixels of the image's sides).
inline int32_t dmSharpenedGrey(const DmGreyView &v, int32_t x, int32_t y) {
    if (!dmGreyInside(v, x, y)) {
        return 0;
    }
    const int32_t X = fixRound(x);
    const int32_t Y = fixRound(y);
    if (X < 2 || Y < 2 || X >= v.width - 2 || Y >= v.height - 2) {
        return dmGreyFinish(v, 0);
    }
#ifdef KX_DM_SHARPEN_LANES
    if (X + 5 < v.width) {
        const uint8_t *q = v.pixels + static_cast<intptr_t>(Y - 2) * v.lineDelta + (X - 2);
        return dmGreyFinish(v, dmSharpenedLanes(q, v.lineDelta));
    }
#endif
    return dmGreyFinish(v, dmSharpenedPlain(v, X, Y));
}

// dmBilinearGrey at `count` points into out.
void dmBilinearGreys(const DmGreyView &v, const ModulePoint *points, int32_t count, uint8_t *out) {
    int32_t k = 0;
#ifdef KX_BAND_LANES
    // Four points at a time where all four lie on the usable image (then
    // every sample's square lies inside it): the positions split into x and
    // y lanes, the unsigned span test taken signed on values moved by 2^31,
    // the bilinear lanes, the polarity turned and 0 made 1 (the greys lie in
    // 0 .. 255: the 16-bit maximum with 1 is the 32-bit one).
    const ImageView img{v.pixels, v.width, v.height, v.lineDelta};
    if (v.spanX != 0 && v.spanY != 0 && bandLanesFit(img, 4)) {
        const uint8_t *below = v.pixels + v.lineDelta;
        const __m128i ldLanes = _mm_set1_epi32(v.lineDelta);
        const __m128i bias = _mm_set1_epi32(INT32_MIN);
        const __m128i first = _mm_set1_epi32(1024);
        const __m128i spanX = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(v.spanX)), bias);
        const __m128i spanY = _mm_xor_si128(_mm_set1_epi32(static_cast<int32_t>(v.spanY)), bias);
        const __m128i flip = _mm_set1_epi32(v.flip);
        const __m128i one = _mm_set1_epi32(1);
        for (; k + 4 <= count; k += 4) {
            const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i *>(points + k));
            const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i *>(points + k + 2));
            const __m128i t0 = _mm_unpacklo_epi32(a, b); // x0 x2 y0 y2
            const __m128i t1 = _mm_unpackhi_epi32(a, b); // x1 x3 y1 y3
            const __m128i x = _mm_unpacklo_epi32(t0, t1);
            const __m128i y = _mm_unpackhi_epi32(t0, t1);
            const __m128i inX =
                _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(x, first), bias), spanX);
            const __m128i inY =
                _mm_cmplt_epi32(_mm_xor_si128(_mm_sub_epi32(y, first), bias), spanY);
            if (_mm_movemask_epi8(_mm_and_si128(inX, inY)) != 0xFFFF) {
                for (int32_t e = k; e < k + 4; ++e) {
                    out[e] = static_cast<uint8_t>(dmBilinearGrey(v, points[e].x, points[e].y));
                }
                continue;
            }
            __m128i g = _mm_xor_si128(bilinearLanes(v.pixels, below, x, y, ldLanes), flip);
            g = _mm_max_epi16(g, one);
            g = _mm_packus_epi16(_mm_packs_epi32(g, g), g);
            const int32_t bytes = _mm_cvtsi128_si32(g);
            memcpy(out + k, &bytes, 4);
        }
    }
#endif
    for (; k < count; ++k) {
        out[k] = static_cast<uint8_t>(dmBilinearGrey(v, points[k].x, points[k].y));
    }
}

} // namespace

void dmSampleGreys(DecoderContext *ctx, const ModulePoint *points, int32_t count, int32_t mode,
                   uint8_t *out) {
    const DmGreyView v = dmGreyView(ctx);
    if (mode != 1) {
        dmBilinearGreys(v, points, count, out);
        return;
    }
    for (int32_t k = 0; k < count; ++k) {
        out[k] = static_cast<uint8_t>(dmSharpenedGrey(v, points[k].x, points[k].y));
    }
}

int32_t dsmlgtoq(DecoderContext *ctx, UnitVector *direction, EdgeProbe *probe, int32_t *positions,
                 int32_t *score, int32_t sx, int32_t sy, int32_t ex, int32_t ey, int32_t n,
                 int32_t mode) {
    direction->x = 0;
    direction->y = 0;
    const int32_t L = fxmtgt01(direction, sx, sy, ex, ey, 6);
    *score = 0;
    if (n < 2 || n > DM_MAX_BORDER || L <= 0) {
        return L;
    }
    const int32_t whole = L * 64; // Q10
    const int32_t pitch = whole / (n - 1);
    for (int k = 0; k < n; ++k) {
        positions[k] = pitch * k;
    }
    positions[n - 1] = whole;

    const int32_t ms = dmModuleSize(ctx);
    probe->stepX = direction->x;
    probe->stepY = direction->y;
    probe->normalX = direction->y;
    probe->normalY = -direction->x;
    const int32_t startX = sx - direction->x;
    const int32_t startY = sy - direction->y;
    probe->startX = startX;
    probe->startY = startY;
    probe->length = ms + 2 + L / 16;
    ProbeEdgeSlot &slot = ctx->toolbox.slots[0];
    int32_t r = poeeEg01(ctx, probe, 0, 2);
    if (r == kProbeOutside || r == kProbeTooLong) {
        slot.count = -1;
    }

    // Regularise the edges to the module pitch.
    int32_t den = probe->ratioDen > 0 ? probe->ratioDen : 1;
    int32_t low = -probe->minSlope;
    int32_t high = probe->maxSlope;
    int32_t floor = (low < high ? low : high) * probe->normaliser / den;
    int32_t selector = ms <= 4 ? 2 * den : den;
    poemrv00(ctx->linear.profile.derivative, &slot, probe, floor, selector, 1, n);

    // The probe rounds the start of an axis-parallel border to a whole
    // pixel; the edges are counted from there. Count them from one pixel
    // before the border's start, where the positions below are measured.
    const int64_t moved = (int64_t{probe->startX} - startX) * direction->x +
                          (int64_t{probe->startY} - startY) * direction->y;
    const int32_t shiftTenths = static_cast<int32_t>(
        moved >= 0 ? (moved * 10 + (1 << 19)) >> 20 : -((-moved * 10 + (1 << 19)) >> 20));
    for (int k = 0; shiftTenths != 0 && k <= slot.count && k < kSlotMaxEdges; ++k) {
        slot.edges[k] += shiftTenths;
    }

    // A missing last edge (beyond the last module) is appended.
    const int32_t pitchTenths = static_cast<int32_t>(static_cast<int64_t>(pitch) * 10 / 1024);
    const int32_t endTenths = static_cast<int32_t>(static_cast<int64_t>(whole) * 10 / 1024) + 10;
    if (slot.count >= 0 && slot.count < 511 && slot.count < kSlotMaxEdges - 1) {
        int32_t last = slot.edges[slot.count];
        int32_t target = endTenths + pitchTenths / 2;
        if (last < target - pitchTenths) {
            slot.widths[slot.count] = target - last;
            slot.edges[slot.count + 1] = target;
            slot.count += 1;
        }
    }

    // Score: each edge should pass exactly one expected module centre.
    const int32_t edges = slot.count + 1;
    int32_t sc = 100;
    if (edges != n && edges > 0) {
        int32_t mismatches2 = 0; // in halves
        int idx = 0;
        for (int e = 0; e < edges && e < kSlotMaxEdges; ++e) {
            int32_t at = dmEdgeToQ10(slot.edges[e]);
            int k = 0;
            while (idx < n && positions[idx] <= at) {
                ++idx;
                ++k;
            }
            if (k == 0) {
                mismatches2 += 2;
            } else if (k > 1) {
                mismatches2 += 2 * (k / 2);
            }
        }
        int32_t m = mismatches2 / 2;
        sc = (n - 2 * m) * 100 / n;
        if (sc < 0) {
            sc = 0;
        }
    }
    *score = sc;

    if (mode == 1 || (mode == 2 && sc >= 50)) {
        if (edges == n) {
            for (int k = 1; k < n; ++k) {
                positions[k] = (dmEdgeToQ10(slot.edges[k - 1]) + dmEdgeToQ10(slot.edges[k])) / 2;
            }
        } else if (edges > 1) {
            uildaj00(&slot, positions, n, 0, 1, 1);
            if (slot.count == n + 1 && slot.count < 50 && n > 2) {
                int32_t lastInterval = positions[n - 1] - positions[n - 2];
                int32_t mean = positions[n - 2] / (n - 2);
                if (lastInterval > 2 * mean) {
                    *score = 0;
                }
            }
        }
    }
    return L;
}

int32_t sampleDataMatrixGrid(DecoderContext *ctx, ModulePoint *centres, uint8_t *modules,
                             const int32_t *columnPositions, const int32_t *rowPositions,
                             int32_t *threshold, int32_t columns, int32_t rows,
                             const SymbolQuad *quad) {
    const FixPoint &c0 = quad->corner[0];
    const FixPoint &c1 = quad->corner[1];
    const FixPoint &c2 = quad->corner[2];
    const FixPoint &c3 = quad->corner[3];
    UnitVector uT{0, 0};
    UnitVector uR{0, 0};
    UnitVector uL{0, 0};
    const int32_t LT = fxmtgt01(&uT, c1.x, c1.y, c0.x, c0.y, 6);
    const int32_t LR = fxmtgt01(&uR, c1.x, c1.y, c2.x, c2.y, 6);
    const int32_t LL = fxmtgt01(&uL, c0.x, c0.y, c3.x, c3.y, 6);
    if (LT <= 0 || LR <= 0 || columns <= 0 || rows <= 0) {
        memset(modules, 0, static_cast<size_t>(columns > 0 && rows > 0 ? columns * rows : 0));
        return 0;
    }
    const int32_t ratio = static_cast<int32_t>(static_cast<int64_t>(LL) * 1024 / LR);
    for (int i = 0; i < rows; ++i) {
        const int32_t b = rowPositions[i];
        const int32_t rx = c1.x + mulQ10(uR.x, b);
        const int32_t ry = c1.y + mulQ10(uR.y, b);
        const int32_t bl = mulQ10(b, ratio);
        const int32_t lx = c0.x + mulQ10(uL.x, bl);
        const int32_t ly = c0.y + mulQ10(uL.y, bl);
        UnitVector rowDir{0, 0};
        const int32_t rowLen = fxmtgt01(&rowDir, rx, ry, lx, ly, 6);
        const int32_t scale = static_cast<int32_t>(static_cast<int64_t>(rowLen) * 1024 / LT);
        ModulePoint *row = centres + i * columns;
        for (int j = 0; j < columns; ++j) {
            const int32_t d = mulQ10(columnPositions[columns - 1 - j], scale);
            row[j].x = rx + mulQ10(rowDir.x, d);
            row[j].y = ry + mulQ10(rowDir.y, d);
        }
        dmBilinearGreys(dmGreyView(ctx), row, columns, modules + i * columns);
        if (uiiytp00(ctx)) {
            return 999;
        }
    }
    return uildbn00(modules, threshold, columns * rows);
}

int32_t dsmlgds1(DecoderContext *ctx, ModulePoint *centres, uint8_t *modules,
                 DataRegionQuad *region, int32_t moduleSizeA, int32_t moduleSizeB,
                 int32_t borderMode) {
    const int32_t cols = region->columnsPerRegion;
    const int32_t rows = region->rowsPerRegion;
    if (cols < 2 || rows < 2 || cols > DM_MAX_BORDER || rows > DM_MAX_BORDER) {
        return 0;
    }
    EdgeProbe &probe = ctx->toolbox.probe;
    probe.auxWord = 1;
    probe.ratioDen = 5;
    probe.polaritySign = dmPolarity(ctx);
    probe.halfWidth = moduleSizeA / 4;
    probe.span = moduleSizeA / 2;
    int32_t A[DM_MAX_BORDER];
    int32_t B[DM_MAX_BORDER];
    int32_t a = 0;
    int32_t b = 0;
    UnitVector dir{0, 0};
    SymbolQuad q;
    for (int k = 0; k < 4; ++k) {
        q.corner[k] = region->corner[k];
    }
    dsmlgtoq(ctx, &dir, &probe, A, &a, q.corner[1].x, q.corner[1].y, q.corner[0].x, q.corner[0].y,
             cols, borderMode);
    probe.halfWidth = moduleSizeB / 4;
    probe.span = moduleSizeB / 2;
    dsmlgtoq(ctx, &dir, &probe, B, &b, q.corner[1].x, q.corner[1].y, q.corner[2].x, q.corner[2].y,
             rows, borderMode);
    region->score = (a + b) / 2;
    if (uiiytp00(ctx)) {
        return 999;
    }
    int32_t threshold = 0;
    return sampleDataMatrixGrid(ctx, centres, modules, A, B, &threshold, cols, rows, &q);
}

namespace {

struct DmBorders {
    int32_t A[DM_MAX_BORDER];
    int32_t B[DM_MAX_BORDER];
    int32_t a;
    int32_t b;
    int32_t La;
    int32_t Lb;
    UnitVector dirTop;
    UnitVector dirRight;
};

void dmSetProbe(DecoderContext *ctx) {
    EdgeProbe &probe = ctx->toolbox.probe;
    const int32_t ms = dmModuleSize(ctx);
    probe.halfWidth = ms / 4;
    probe.span = ms / 2;
    probe.auxWord = 1;
    probe.ratioDen = 5;
    probe.polaritySign = dmPolarity(ctx);
}

// Steps 1 to 4 of the entry: both clock borders measured, the top one
// re-measured a quarter module outward when it alone scored badly, and the
// rejection test. 0, or -2.
int dmMeasureBorders(DecoderContext *ctx, SymbolQuad *quad, int32_t borderMode, DmBorders *m) {
    const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t rows = mm.rows;
    const int32_t cols = mm.columns;
    const int32_t T = (rows == cols && rows > 31) ? 140 : 90;
    dmSetProbe(ctx);
    EdgeProbe &probe = ctx->toolbox.probe;
    FixPoint *c = quad->corner;
    m->La = dsmlgtoq(ctx, &m->dirTop, &probe, m->A, &m->a, c[1].x, c[1].y, c[0].x, c[0].y, cols,
                     borderMode);
    m->Lb = dsmlgtoq(ctx, &m->dirRight, &probe, m->B, &m->b, c[1].x, c[1].y, c[2].x, c[2].y, rows,
                     borderMode);
    if (m->a < 35 && m->b > 70) {
        const int32_t ms = dmModuleSize(ctx);
        FixPoint n1{c[1].x - m->dirRight.x * ms / 4, c[1].y - m->dirRight.y * ms / 4};
        FixPoint n0{c[0].x - m->dirRight.x * ms / 4, c[0].y - m->dirRight.y * ms / 4};
        int32_t a2 = 0;
        m->La =
            dsmlgtoq(ctx, &m->dirTop, &probe, m->A, &a2, n1.x, n1.y, n0.x, n0.y, cols, borderMode);
        if (a2 > 80) {
            c[1] = n1;
            c[0] = n0;
            m->a = a2;
        }
    }
    const int32_t minimum = ctx->tuning.tuning[3]; // minimum clock-border score (544)
    if (m->a + m->b < T || m->a < minimum || m->b < minimum) {
        return -2;
    }
    return 0;
}

// One decode attempt of the sampled grid; the grid's counts are restored
// when a mirrored attempt failed.
int dmDecodeAttempt(DecoderContext *ctx, int *mirrored) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t rows = mm.rows;
    const int32_t cols = mm.columns;
    ctx->result.dataLength = 0;
    int r = dsmldws0(ctx, mirrored);
    if (r != 0) {
        mm.rows = rows;
        mm.columns = cols;
    }
    return r;
}

// Corners further than one image size outside the image are no symbol (and
// would overflow the fixed-point lengths).
bool dmQuadSane(const DecoderContext *ctx, const SymbolQuad *quad) {
    const int64_t w = ctx->settings.image.width;
    const int64_t h = ctx->settings.image.height;
    for (const FixPoint &p : quad->corner) {
        if (p.x < -w * 1024 || p.y < -h * 1024 || p.x > 2 * w * 1024 || p.y > 2 * h * 1024) {
            return false;
        }
    }
    return true;
}

void dmCountModules(const uint8_t *modules, int n, int32_t *zeros, int32_t *ones) {
    for (int k = 0; k < n; ++k) {
        if (modules[k] == 0) {
            ++*zeros;
        } else {
            ++*ones;
        }
    }
}

} // namespace

int32_t dmEdgeFollowingGrid(DecoderContext *ctx, const SymbolQuad *quad, const int32_t *A,
                            const int32_t *B, UnitVector dirTop, UnitVector dirRight, int32_t La,
                            int32_t Lb, int exchanged) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t rows = mm.rows;
    const int32_t cols = mm.columns;
    const FixPoint *c = quad->corner;
    uint8_t *g = mm.modules;
    uint8_t *t = mm.second;
    const size_t n = static_cast<size_t>(rows) * static_cast<size_t>(cols);
    if (!exchanged) {
        // Each row probed from the right border toward the left side
        // (positions and grid length in 1/1024 pixel). Module j of a row
        // lies at position A[j], column cols - 1 - j of the symbol.
        UnitVector left{0, 0};
        const int32_t LL = fxmtgt01(&left, c[0].x, c[0].y, c[3].x, c[3].y, 6);
        int32_t s =
            uildbp00(ctx, c[1].x, c[1].y, c[0].x, c[0].y, A, B, dirRight, left, La * 64, Lb, LL, 2);
        if (s == 0) {
            for (int32_t r = 0; r < rows; ++r) {
                for (int32_t j = 0; j < cols; ++j) {
                    t[r * cols + (cols - 1 - j)] = g[r * cols + j];
                }
            }
            memcpy(g, t, n);
        }
        return s;
    }
    // Each symbol column probed from the top border toward the bottom side:
    // row k of that grid is column cols - 1 - k of the symbol, its module j
    // the symbol's row j.
    UnitVector c2c3{0, 0};
    const int32_t L23 = fxmtgt01(&c2c3, c[2].x, c[2].y, c[3].x, c[3].y, 6);
    mm.rows = cols;
    mm.columns = rows;
    int32_t s =
        uildbp00(ctx, c[1].x, c[1].y, c[2].x, c[2].y, B, A, dirTop, c2c3, Lb * 64, La, L23, 2);
    mm.rows = rows;
    mm.columns = cols;
    if (s == 0) {
        for (int32_t k = 0; k < cols; ++k) {
            for (int32_t j = 0; j < rows; ++j) {
                t[j * cols + (cols - 1 - k)] = g[k * rows + j];
            }
        }
        memcpy(g, t, n);
    }
    return s;
}

int dsmlcq00(DecoderContext *ctx, SymbolQuad *quad, int32_t borderMode) {
    if (!dmQuadSane(ctx, quad)) {
        return -2;
    }
    DmBorders m;
    return dmMeasureBorders(ctx, quad, borderMode, &m);
}

int dsmlue00(DecoderContext *ctx, SymbolQuad *quad, int32_t borderMode, int32_t adaptiveAllowed) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    DataMatrixState &dm = ctx->dm;
    dm.darkShortageFlag = 0;
    const int32_t rows = mm.rows;
    const int32_t cols = mm.columns;
    if (rows < 8 || cols < 8 || rows > MODULE_MATRIX_MAX_SIDE || cols > MODULE_MATRIX_MAX_SIDE) {
        return -1;
    }
    if (!dmQuadSane(ctx, quad)) {
        return -1;
    }
    DmBorders m;
    if (dmMeasureBorders(ctx, quad, borderMode, &m) != 0) {
        return -2;
    }

    // The candidate is reported; a pitch that agrees on both borders marks it
    // as a located symbol that failed, unless a decode follows.
    DecodeResult &res = ctx->result;
    if (res.status == StatusFoundDataMatrix || res.status < 3) {
        res.status = StatusFoundDataMatrix;
        if (ctx->settings.callbacks.status != nullptr) {
            ctx->settings.callbacks.status(cdnrgt00(ctx));
            if ((ctx->active.activeSearchOptions & kQuickModeBit) == 0) {
                int64_t P = static_cast<int64_t>(rows) * m.La;
                int64_t Q = static_cast<int64_t>(cols) * m.Lb;
                int64_t hi = P > Q ? P : Q;
                int64_t lo = P > Q ? Q : P;
                if ((100 * hi < 110 * lo && m.a >= 70 && m.b >= 70) ||
                    (100 * hi < 130 * lo && m.a >= 86 && m.b >= 86)) {
                    res.status = StatusFailureDecodeDM;
                }
            }
        }
    }

    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0) {
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    }

    if (adaptiveAllowed == 1 && (ctx->active.activeSearchOptions & kDpmSearchMask) == 0 &&
        rows == cols && rows > 31 && m.a > 39 && m.b > 39) {
        return dainua00(ctx, m.A, m.B, quad);
    }

    const int n = rows * cols;
    int32_t conf = sampleDataMatrixGrid(ctx, mm.samplePoints, mm.modules, m.A, m.B,
                                        &dm.gridThreshold, cols, rows, quad);
    if (conf == 999) {
        return 999;
    }
    dm.gridConfidence = conf;
    int32_t zeros = 0;
    int32_t ones = 0;
    dmCountModules(mm.modules, n, &zeros, &ones);
    int mirrored = 0;
    int r = dmDecodeAttempt(ctx, &mirrored);
    if (r == 999) {
        return 999;
    }
    if (r == -1 && conf > 0) {
        // Second reading: sharpened grey at the stored centres.
        dmSampleGreys(ctx, mm.samplePoints, n, 1, mm.modules);
        uildbn00(mm.modules, &dm.gridThreshold, n);
        dmCountModules(mm.modules, n, &zeros, &ones);
        if (uiiytp00(ctx)) {
            return 999;
        }
        r = dmDecodeAttempt(ctx, &mirrored);
        if (r == 999) {
            return 999;
        }
    }
    if (dmPolarity(ctx) == 1) {
        dm.darkShortageFlag = 100 * static_cast<int64_t>(zeros) > 175 * static_cast<int64_t>(ones);
    } else {
        dm.darkShortageFlag = 100 * static_cast<int64_t>(ones) > 175 * static_cast<int64_t>(zeros);
    }

    if (r == -1) {
        if (ctx->settings.activeVerifyStandard != 0) {
            return -1;
        }
        // Edge-following re-sampling, in the normal arrangement, then in the
        // exchanged one.
        for (int exchanged = 0; exchanged < 2 && r == -1; ++exchanged) {
            int32_t s = dmEdgeFollowingGrid(ctx, quad, m.A, m.B, m.dirTop, m.dirRight, m.La, m.Lb,
                                            exchanged);
            if (s == 999) {
                return 999;
            }
            if (s != 0) {
                continue;
            }
            if (uiiytp00(ctx)) {
                return 999;
            }
            r = dmDecodeAttempt(ctx, &mirrored);
            if (r == 999) {
                return 999;
            }
        }
    }
    if (r == 0 && mirrored) {
        FixPoint t = quad->corner[0];
        quad->corner[0] = quad->corner[2];
        quad->corner[2] = t;
    }
    return r;
}
