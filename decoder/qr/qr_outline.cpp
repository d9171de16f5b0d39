// The outline of a QR symbol from its three fitted finders: the two outer
// borders traced beyond the outer finders, the centre of module
// (N - 7, N - 7) (the bottom-right alignment pattern from version 2 on), the
// skew test of the finders, and the reference quadrilateral handed to the
// timing or the alignment sampling route, once as QR Code and, where
// allowed, once more as QR Model 1.
#include "qr/qr_outline.h"

#include <string.h>

#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "frame/work_image.h"
#include "qr/qr_align.h"
#include "qr/qr_sample.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kNoBorder = -27;
// cos(88.05 degrees) and sin(3 degrees) in Q20.
constexpr int64_t kNearSquare = 35694;
constexpr int64_t kBorderOffAxis = 54878;

int32_t clamp32(int64_t v) {
    if (v > INT32_MAX)
        return INT32_MAX;
    if (v < INT32_MIN)
        return INT32_MIN;
    return static_cast<int32_t>(v);
}

// Whole pixels of a pitch in 1/1024 pixel, at least 1.
int32_t wholePitch(int32_t pitch) {
    const int32_t p = static_cast<int32_t>((int64_t{pitch} + 512) >> 10);
    return p < 1 ? 1 : p;
}

int32_t candidatePolarity(const DecoderContext *ctx) {
    return ctx->linear.polarity < 0 ? -1 : 1;
}

FixPoint sideAt(const QrFinderRecord &f, int32_t slot, int32_t k) {
    return f.side[(slot + k) & 3];
}

// p + (a * u + b * v) / 2, with a and b in pixels and u, v in Q10.
FixPoint halfStep(FixPoint p, int32_t a, UnitVector u, int32_t b, UnitVector v) {
    return FixPoint{clamp32(int64_t{p.x} + (int64_t{a} * u.x + int64_t{b} * v.x) / 2),
                    clamp32(int64_t{p.y} + (int64_t{a} * u.y + int64_t{b} * v.y) / 2)};
}

// p + k * u with k in pixels and u in Q10.
FixPoint moved(FixPoint p, int32_t k, UnitVector u) {
    return FixPoint{clamp32(int64_t{p.x} + int64_t{k} * u.x),
                    clamp32(int64_t{p.y} + int64_t{k} * u.y)};
}

// Unit direction from a to b (Q10); false when the points coincide.
bool unitBetween(UnitVector *out, FixPoint a, FixPoint b) {
    UnitVector u{0, 0};
    if (fxmtgt01(&u, a.x, a.y, b.x, b.y, 6) == 0)
        return false;
    *out = u;
    return true;
}

// The same with both differences rounded to whole pixels first.
bool unitBetweenPixels(UnitVector *out, FixPoint a, FixPoint b) {
    const int32_t dx = static_cast<int32_t>((int64_t{b.x} - a.x + 512) >> 10);
    const int32_t dy = static_cast<int32_t>((int64_t{b.y} - a.y + 512) >> 10);
    UnitVector u{0, 0};
    if (fxmtgt01(&u, 0, 0, dx, dy, 0) == 0)
        return false;
    *out = u;
    return true;
}

bool lineThrough(FixLine *out, FixPoint a, FixPoint b) {
    return fxmtln00(out, a.x, a.y, b.x, b.y) == 0;
}

// Line through p running along the direction u (Q10).
bool lineAlong(FixLine *out, FixPoint p, UnitVector u) {
    const FixPoint q = moved(p, 64, u);
    return fxmtdr00(out, p.x, p.y, q.x, q.y) == 0;
}

bool cross(FixPoint *out, const FixLine &a, const FixLine &b) {
    return fxmtpi00(out, a, b) == 0;
}

int64_t dotQ20(int32_t ax, int32_t ay, int32_t bx, int32_t by) {
    return int64_t{ax} * bx + int64_t{ay} * by;
}

int32_t absDiff(int32_t a, int32_t b) {
    const int64_t d = int64_t{a} - b;
    return clamp32(d < 0 ? -d : d);
}

// Distance in whole pixels (from 1/16 pixel).
int32_t pixelDistance(FixPoint a, FixPoint b) {
    return (fxmtgt04(a.x, a.y, b.x, b.y, 6) + 8) >> 4;
}

// One side of the symbol traced beyond an outer finder.
struct BorderJob {
    FixPoint start;  // outer corner the border probe starts from
    UnitVector in;   // probe direction (into the symbol)
    UnitVector side; // along the border
    int32_t length;  // probe length, samples
    int32_t band;    // band half-width of the finder-edge probe
    int32_t offset;  // sideways offset of the border probe
    int32_t pitch;   // module pitch along the border, pixels
};

// Traces one border into line. 0 traced, 1 not traced but the caller may use
// the line from the finder, kNoBorder when even the short offset fails.
// secondStrength gets the strength of the border's second edge (0 when none).
int32_t traceBorder(DecoderContext *ctx, FixLine *line, int32_t *secondStrength,
                    const BorderJob &job, int32_t version) {
    EdgeProbe *probe = &ctx->toolbox.probe;
    probe->stepX = job.in.x;
    probe->stepY = job.in.y;
    probe->normalX = job.side.x;
    probe->normalY = job.side.y;
    probe->length = job.length;
    probe->halfWidth = job.band;
    probe->span = 1;
    probe->ratioNum = 8;
    probe->ratioDen = 2;
    probe->polaritySign = candidatePolarity(ctx);
    // The finder's own outer edge sets the threshold of the border probe.
    FixPoint edge{};
    if (poeeEg03(ctx, &edge, probe, job.start.x, job.start.y, job.band) >= 0)
        probe->ratioNum = probe->edgeStrength[0];
    else
        probe->ratioNum = 20;
    probe->halfWidth = job.offset;
    probe->ratioDen = version < 2 ? 8 : 4;
    const BorderStart start{job.start.x, job.start.y, 1, 0};
    BorderRecord border{};
    *secondStrength = 0;
    if (poeeBr00(ctx, &border, probe, &start) == 0) {
        *line = border.line;
        *secondStrength = border.strength[1];
        return 0;
    }
    if (20 * job.pitch >= job.offset)
        return 1;
    // A long border: trace a short piece near the corner first and aim the
    // full-length probe along it.
    probe->halfWidth = job.offset / 4;
    if (poeeBr00(ctx, &border, probe, &start) != 0)
        return kNoBorder;
    probe->normalX = border.line.dirX;
    probe->normalY = border.line.dirY;
    probe->halfWidth = job.offset;
    if (poeeBr00(ctx, &border, probe, &start) != 0)
        return kNoBorder;
    *line = border.line;
    *secondStrength = border.strength[1];
    return 0;
}

// Grey of the pixel under the point with its left and right neighbours;
// -1 off the image.
int32_t greyOfThree(const DecoderContext *ctx, FixPoint p) {
    const ImageView img = tbxCurrentImage(ctx);
    const int32_t x = fixRound(p.x), y = fixRound(p.y);
    if (!imageContains(img, x - 1, y) || !imageContains(img, x + 1, y))
        return -1;
    return (imagePixel(img, x - 1, y) + imagePixel(img, x, y) + imagePixel(img, x + 1, y)) / 3;
}

// The centre of a skewed symbol's alignment pattern must stand out from the
// light ring one module away on both axes.
bool centreStandsOut(const DecoderContext *ctx, const EdgeProbe *probe, FixPoint p, UnitVector d1,
                     UnitVector d2, int32_t q1, int32_t q2) {
    const FixPoint at[5] = {p, moved(p, q1, d1), moved(p, -q1, d1), moved(p, q2, d2),
                            moved(p, -q2, d2)};
    int32_t g[5];
    for (int32_t k = 0; k < 5; ++k) {
        g[k] = greyOfThree(ctx, at[k]);
        if (g[k] < 0)
            return false;
    }
    const int32_t polarity = candidatePolarity(ctx);
    if (probe->ratioNum > 9) {
        int32_t lo = g[0], hi = g[0];
        for (int32_t k = 1; k < 5; ++k) {
            lo = g[k] < lo ? g[k] : lo;
            hi = g[k] > hi ? g[k] : hi;
        }
        const int32_t mid = (lo + hi) / 2;
        if (polarity == 1 ? g[0] >= mid : g[0] <= mid)
            return false;
        for (int32_t k = 1; k < 5; ++k)
            if (polarity == 1 ? g[k] <= mid : g[k] >= mid)
                return false;
        return true;
    }
    for (int32_t k = 1; k < 5; ++k)
        if (polarity == 1 ? g[0] >= g[k] : g[0] <= g[k])
            return false;
    return true;
}

// First edge of a probe from `from` along `dir`: true with its position in
// tenths of a sample, its image point and its strength.
bool firstEdge(DecoderContext *ctx, EdgeProbe *p, FixPoint from, UnitVector dir, int32_t *pos,
               FixPoint *point, int32_t *strength) {
    p->startX = from.x;
    p->startY = from.y;
    p->stepX = dir.x;
    p->stepY = dir.y;
    if (poeeEg00(ctx, p, point, 0) < 0)
        return false;
    *pos = ctx->toolbox.slots[0].edges[0];
    *strength = p->edgeStrength[0];
    return true;
}

UnitVector negated(UnitVector u) {
    return UnitVector{-u.x, -u.y};
}

// Sign of the larger component of a reference axis: the axis is turned so
// that it points against the reference along that component.
void pointAgainst(UnitVector *axis, UnitVector reference) {
    const bool useX = (reference.x < 0 ? -reference.x : reference.x) >=
                      (reference.y < 0 ? -reference.y : reference.y);
    const int32_t r = useX ? reference.x : reference.y;
    const int32_t a = useX ? axis->x : axis->y;
    if ((r > 0 && a > 0) || (r < 0 && a < 0))
        *axis = negated(*axis);
}

// The axis of one module row or column through the alignment pattern: the
// first edges of two probes along `across`, started `offset` pixels on
// either side of the centre along `along`.
bool measureAxis(DecoderContext *ctx, UnitVector *axis, const EdgeProbe *base, FixPoint centre,
                 UnitVector along, UnitVector across, int32_t offset, int32_t length,
                 int32_t band) {
    EdgeProbe p = *base;
    p.length = length;
    p.halfWidth = band;
    p.normalX = along.x;
    p.normalY = along.y;
    FixPoint e[2];
    for (int32_t k = 0; k < 2; ++k) {
        int32_t pos = 0, strength = 0;
        const FixPoint from = moved(centre, k == 0 ? offset : -offset, along);
        if (!firstEdge(ctx, &p, from, across, &pos, &e[k], &strength))
            return false;
    }
    return unitBetween(axis, e[1], e[0]);
}

} // namespace

int32_t offsetAxisLine(FixLine *out, FixPoint point, UnitVector u, UnitVector w, int32_t pitch) {
    const FixPoint p = halfStep(point, pitch, u, 0, w);
    return lineAlong(out, p, w) ? 0 : -1;
}

int32_t replaceOffAxisBorder(FixLine *border, FixPoint sidePoint, UnitVector across,
                             UnitVector along, int32_t pitch) {
    const int64_t t = dotQ20(border->dirX, border->dirY, across.x, across.y);
    if ((t < 0 ? -t : t) <= kBorderOffAxis)
        return 0;
    FixLine line{};
    if (offsetAxisLine(&line, sidePoint, across, along, pitch) != 0)
        return 0;
    *border = line;
    return 1;
}

int32_t centreBetweenEdges(DecoderContext *ctx, FixPoint *point, EdgeProbe *probe, int32_t *width,
                           UnitVector dir, UnitVector perpendicular, int32_t pitch,
                           int32_t halfWidth) {
    if (pitch < 1)
        return -6;
    const int32_t d = pitch * 20 / 12;
    const int32_t span10 = 20 * pitch;             // 2q in tenths of a sample
    const int32_t beyond10 = 10 * (2 * pitch - d); // least distance of a re-search
    EdgeProbe p = *probe;
    p.length = 2 * d;
    p.halfWidth = halfWidth;
    p.normalX = perpendicular.x;
    p.normalY = perpendicular.y;
    const UnitVector back = negated(dir);
    int32_t e = 0, l = 0, sf = 0, sb = 0;
    FixPoint fp{}, bp{};
    const bool hasF = firstEdge(ctx, &p, *point, dir, &e, &fp, &sf);
    const bool hasB = firstEdge(ctx, &p, *point, back, &l, &bp, &sb);

    // Re-searches: forwards from the backward edge moved d on, or backwards
    // from the forward edge moved d back; the new edge must lie far enough.
    auto searchForward = [&](FixPoint from, FixPoint *out) -> int32_t {
        int32_t pos = 0, s = 0;
        if (!firstEdge(ctx, &p, moved(from, d, dir), dir, &pos, out, &s))
            return -4;
        return pos < beyond10 ? -5 : 0;
    };
    auto searchBackward = [&](FixPoint from, FixPoint *out) -> int32_t {
        int32_t pos = 0, s = 0;
        if (!firstEdge(ctx, &p, moved(from, -d, dir), back, &pos, out, &s))
            return -2;
        return pos < beyond10 ? -3 : 0;
    };

    int32_t r = 0;
    if (hasF && hasB) {
        if (e + l < span10) {
            if (sb >= sf)
                r = searchForward(bp, &fp);
            else
                r = searchBackward(fp, &bp);
        }
    } else if (hasF && e >= span10) {
        r = searchBackward(fp, &bp);
    } else if (hasB && l >= span10) {
        r = searchForward(bp, &fp);
    } else {
        r = -6;
    }
    if (r != 0)
        return r;
    point->x = static_cast<int32_t>((int64_t{fp.x} + bp.x) / 2);
    point->y = static_cast<int32_t>((int64_t{fp.y} + bp.y) / 2);
    *width = pixelDistance(fp, bp);
    return 0;
}

int32_t centreAlignmentModule(DecoderContext *ctx, FixPoint *point, EdgeProbe *probe,
                              int32_t *width1, int32_t *width2, UnitVector d1, UnitVector d2,
                              int32_t q1, int32_t q2, int32_t skewed) {
    const int32_t h1 = (3 * q1 + 1) / 2, h2 = (3 * q2 + 1) / 2;
    const FixPoint p = *point;
    const FixPoint starts[9] = {p,
                                moved(p, -q1, d1),
                                moved(p, q1, d1),
                                moved(p, -q2, d2),
                                moved(p, q2, d2),
                                moved(p, -h1, d1),
                                moved(p, h1, d1),
                                moved(p, -h2, d2),
                                moved(p, h2, d2)};
    for (const FixPoint &s : starts) {
        FixPoint c = s;
        if (centreBetweenEdges(ctx, &c, probe, width1, d1, d2, q1, q2) != 0)
            continue;
        if (centreBetweenEdges(ctx, &c, probe, width2, d2, d1, q2, q1) != 0)
            continue;
        if (skewed == 1 && !centreStandsOut(ctx, probe, c, d1, d2, q1, q2))
            continue;
        *point = c;
        return 0;
    }
    return -1;
}

int32_t chooseQrSampling(DecoderContext *ctx, QrReferenceQuad *quad, EdgeProbe *probe,
                         QrFinderRecord finders[4], const QrFinderTriple *triple,
                         int32_t *alignmentCount, int32_t slot, int32_t version,
                         uint32_t symbologyBit) {
    if (uiiytp00(ctx) != 0)
        return kStop;
    *alignmentCount = 0;
    if (triple == nullptr || triple->f0 < 0 || triple->f0 > 3 || triple->f1 < 0 || triple->f1 > 3 ||
        triple->f2 < 0 || triple->f2 > 3 || version < 1 || version > 40)
        return -1;
    const bool qrCode = symbologyBit == SYM_QRCODE;
    const bool model1 = symbologyBit == SYM_QRMODEL1;
    int32_t r = -1;
    if ((qrCode && version <= 20) || (model1 && version <= 14)) {
        const QrFinderRecord &f0 = finders[triple->f0];
        const QrFinderRecord &f1 = finders[triple->f1];
        const QrFinderRecord &f2 = finders[triple->f2];
        if (f1.skewed == 1 || f2.skewed == 1)
            r = qsmltp00(ctx, quad, version, finders, triple, 1);
        else
            r = qsmlue00(ctx, quad, version, f0.width[0], f0.width[1], f1.width[0], f2.width[1], 1);
        if (r >= 0)
            return r;
    }
    if (version > 6 && qrCode && (ctx->active.activeSymbologyMask & SYM_QRCODE) != 0) {
        QrCellGrid cells;
        TimingFractions fractions;
        int32_t coordinates[7];
        int32_t n = 0;
        memset(&cells, 0, sizeof cells);
        memset(&fractions, 0, sizeof fractions);
        memset(coordinates, 0, sizeof coordinates);
        const int32_t a = qainua00(ctx, &cells, &n, coordinates, &fractions, quad, finders, triple,
                                   slot & 3, version, probe);
        if (a == -1 || a == kStop)
            return a;
        *alignmentCount = a;
        r = qainus00(ctx, quad, &cells, n, coordinates, &fractions, version, probe);
    }
    return r;
}

namespace {

// The reference quadrilateral from the finders' side points and the centre
// of module (N - 7, N - 7).
bool buildQuad(QrReferenceQuad *quad, const QrFinderRecord &f0, const QrFinderRecord &f1,
               const QrFinderRecord &f2, int32_t a, FixPoint p4) {
    FixLine la, lb, lc, ld;
    if (!lineThrough(&la, sideAt(f0, a, 2), sideAt(f1, a, 2)) ||
        !lineThrough(&lb, sideAt(f0, a, 1), sideAt(f2, a, 1)) ||
        !lineThrough(&lc, sideAt(f1, a, 3), p4) || !lineThrough(&ld, sideAt(f2, a, 0), p4))
        return false;
    return cross(&quad->corner[0], la, lb) && cross(&quad->corner[1], la, lc) &&
           cross(&quad->corner[2], ld, lc) && cross(&quad->corner[3], ld, lb);
}

bool isZero(FixPoint p) {
    return p.x == 0 && p.y == 0;
}

void storeOutline(DecoderContext *ctx, const FixPoint outline[4]) {
    if ((ctx->active.activeGeneralOptions & 0x8u) != 0)
        for (int32_t k = 0; k < 4; ++k)
            ctx->qr.outline[k] = outline[k];
}

} // namespace

int32_t qcregt00(DecoderContext *ctx, QrFinderRecord finders[4], const QrFinderTriple *triple,
                 int32_t slot, int32_t d01, int32_t d02, int32_t version, int32_t upsampled) {
    if (triple == nullptr || triple->f0 < 0 || triple->f0 > 3 || triple->f1 < 0 || triple->f1 > 3 ||
        triple->f2 < 0 || triple->f2 > 3 || version < 1 || version > 40)
        return -1;
    const int32_t a = slot & 3;
    QrFinderRecord &f0 = finders[triple->f0];
    QrFinderRecord &f1 = finders[triple->f1];
    QrFinderRecord &f2 = finders[triple->f2];
    QrFinderRecord &f3 = finders[3];
    const int32_t p1F1 = wholePitch(f1.width[0]), p2F1 = wholePitch(f1.width[1]);
    const int32_t p1F2 = wholePitch(f2.width[0]), p2F2 = wholePitch(f2.width[1]);

    // The borders beyond F1 (right side) and F2 (bottom side).
    FixLine l1{}, l2{};
    int32_t strength1 = 0, strength2 = 0;
    UnitVector u1F{}, v1F{}, u2F{}, v2F{};
    if (!unitBetween(&u1F, sideAt(f1, a, 3), sideAt(f1, a, 1)) ||
        !unitBetween(&v1F, sideAt(f1, a, 0), sideAt(f1, a, 2)) ||
        !unitBetween(&u2F, sideAt(f2, a, 3), sideAt(f2, a, 1)) ||
        !unitBetween(&v2F, sideAt(f2, a, 0), sideAt(f2, a, 2)))
        return kNoBorder;
    const FixPoint s1 = halfStep(sideAt(f1, a, 1), p1F1, u1F, -7 * p2F1, v1F);
    const FixPoint s2 = halfStep(sideAt(f2, a, 2), -7 * p1F2, u2F, p2F2, v2F);
    // A border that is not traced falls back to the line drawn from the
    // finder's own side, half a module out; false when neither gives one.
    auto border = [&](FixLine *line, int32_t *strength, const BorderJob &job, FixPoint side,
                      const UnitVector &along, const UnitVector &out, int32_t pitch) {
        const int32_t r = traceBorder(ctx, line, strength, job, version);
        return r != kNoBorder && (r == 0 || offsetAxisLine(line, side, along, out, pitch) == 0);
    };
    if (!border(
            &l1, &strength1,
            BorderJob{s1, negated(u1F), v1F, 2 * p1F1, 7 * p2F1 / 2, (d02 + 7 * p2F1) / 4, p2F1},
            sideAt(f1, a, 1), u1F, v1F, p1F1) ||
        !border(
            &l2, &strength2,
            BorderJob{s2, negated(v2F), u2F, 2 * p2F2, 7 * p1F2 / 2, (d01 + 7 * p1F2) / 4, p1F2},
            sideAt(f2, a, 2), v2F, u2F, p1F2))
        return kNoBorder;

    // The outer outline and, for version 1, the centre of module
    // (N - 7, N - 7) from 11/21 of the better-matched pair of sides.
    const FixPoint fc = f0.centre;
    const FixPoint top = sideAt(f0, a, 0), left = sideAt(f0, a, 3);
    const FixPoint p0{
        clamp32(int64_t{top.x} + (int64_t{top.x} - fc.x) / 6 + 7 * (int64_t{left.x} - fc.x) / 6),
        clamp32(int64_t{top.y} + (int64_t{top.y} - fc.y) / 6 + 7 * (int64_t{left.y} - fc.y) / 6)};
    FixPoint x{};
    if (!cross(&x, l1, l2))
        return kNoBorder;
    const FixPoint outline[4] = {p0, s1, x, s2};
    storeOutline(ctx, outline);
    FixPoint p4s{};
    if (version == 1 || (ctx->active.activeGeneralOptions & 0x8u) != 0) {
        const int32_t dd1 = fxmtgt04(s1.x, s1.y, p0.x, p0.y, 10);
        const int32_t dd2 = fxmtgt04(x.x, x.y, s1.x, s1.y, 10);
        const int32_t dd3 = fxmtgt04(s2.x, s2.y, x.x, x.y, 10);
        const int32_t dd4 = fxmtgt04(p0.x, p0.y, s2.x, s2.y, 10);
        auto ratio = [](int32_t m, int32_t n) -> int64_t {
            const int32_t lo = m < n ? m : n, hi = m < n ? n : m;
            return hi == 0 ? 1024 : int64_t{lo} * 1024 / hi;
        };
        FixLine la{}, lb{};
        bool ok;
        if (ratio(dd1, dd3) < ratio(dd2, dd4)) {
            const FixPoint b = sideAt(f2, a, 2);
            const FixPoint q{clamp32(int64_t{b.x} + 11 * (int64_t{x.x} - s2.x) / 21),
                             clamp32(int64_t{b.y} + 11 * (int64_t{x.y} - s2.y) / 21)};
            ok = lineThrough(&la, sideAt(f1, a, 3), q);
            const FixPoint t = sideAt(f2, a, 0);
            fxmtgt05(&lb, &l2, t.x, t.y);
        } else {
            const FixPoint r = sideAt(f1, a, 1);
            const FixPoint q{clamp32(int64_t{r.x} + 11 * (int64_t{x.x} - s1.x) / 21),
                             clamp32(int64_t{r.y} + 11 * (int64_t{x.y} - s1.y) / 21)};
            ok = lineThrough(&lb, sideAt(f2, a, 0), q);
            const FixPoint t = sideAt(f1, a, 3);
            fxmtgt05(&la, &l1, t.x, t.y);
        }
        if (!ok || !cross(&p4s, la, lb))
            p4s = x;
    }

    // On a near-square symbol a border far off the finder axis is
    // replaced by the line from the finder itself.
    UnitVector u1{}, u2{};
    if (!unitBetween(&u1, fc, f1.centre) || !unitBetween(&u2, fc, f2.centre))
        return kNoBorder;
    if (dotQ20(u1.x, u1.y, u2.x, u2.y) <= kNearSquare) {
        replaceOffAxisBorder(&l1, sideAt(f1, a, 1), u1, u2, p1F1);
        replaceOffAxisBorder(&l2, sideAt(f2, a, 2), u2, u1, p1F2);
    }

    // Column N - 7 and row N - 7 parallel to the borders.
    FixLine lp1{}, lp2{};
    const FixPoint f1Left = sideAt(f1, a, 3), f2Top = sideAt(f2, a, 0);
    fxmtgt05(&lp1, &l1, f1Left.x, f1Left.y);
    fxmtgt05(&lp2, &l2, f2Top.x, f2Top.y);
    FixPoint p4{};
    if (!cross(&p4, lp1, lp2))
        p4 = x;
    if (version > 1)
        p4s = p4;

    // Skew test of the finders against the outline.
    f1.skewed = 0;
    f2.skewed = 0;
    int32_t skewed = 0;
    const int32_t pitches[4] = {p1F1, p2F1, p1F2, p2F2};
    if (version >= 2 && pitches[0] > 3 && pitches[1] > 3 && pitches[2] > 3 && pitches[3] > 3) {
        int32_t fours = 0;
        for (int32_t p : pitches)
            fours += p == 4 ? 1 : 0;
        const int32_t tol =
            ((upsampled == 0 && fours > 0) || (upsampled == -1 && fours == 4)) ? 110 : 70;
        unitBetweenPixels(&f0.axis[0], fc, sideAt(f0, a, 1));
        unitBetweenPixels(&f0.axis[1], fc, sideAt(f0, a, 2));
        unitBetweenPixels(&f1.axis[0], f1.centre, sideAt(f1, a, 3));
        unitBetweenPixels(&f1.axis[1], f1.centre, sideAt(f1, a, 2));
        unitBetweenPixels(&f2.axis[0], f2.centre, sideAt(f2, a, 1));
        unitBetweenPixels(&f2.axis[1], f2.centre, sideAt(f2, a, 0));
        pointAgainst(&f3.axis[0], f2.axis[0]);
        pointAgainst(&f3.axis[1], f1.axis[1]);
        auto within = [tol](UnitVector p, int32_t qx, int32_t qy) {
            return absDiff(p.x, qx) <= tol && absDiff(p.y, qy) <= tol;
        };
        const UnitVector a0 = f0.axis[0], b0 = f0.axis[1];
        if (!within(a0, u1.x, u1.y) || !within(a0, -f1.axis[0].x, -f1.axis[0].y)) {
            f1.skewed = 1;
            skewed = 1;
        }
        if (!within(b0, u2.x, u2.y) || !within(b0, -f2.axis[1].x, -f2.axis[1].y)) {
            f2.skewed = 1;
            skewed = 1;
        }
    }

    // Attempt 0 as QR Code, attempt 1 as QR Model 1.
    EdgeProbe *probe = &ctx->toolbox.probe;
    const uint32_t mask = ctx->active.activeSymbologyMask;
    int32_t result = -1;
    bool allFailed = true;
    bool ran = false;
    uint32_t lastBit = SYM_QRCODE;
    int32_t alignmentCount = 0;
    for (int32_t attempt = 0; attempt < 2; ++attempt) {
        uint32_t bit;
        FixPoint p = p4;
        if (attempt == 0) {
            if ((mask & SYM_QRCODE) == 0)
                continue;
            bit = SYM_QRCODE;
            if (version > 1) {
                const UnitVector d1{lp2.dirX, lp2.dirY}, d2{lp1.dirX, lp1.dirY};
                const int32_t q1 = (p1F1 + p1F2) / 2, q2 = (p2F1 + p2F2) / 2;
                int32_t w1 = 0, w2 = 0;
                probe->ratioNum = (strength1 + strength2) / 2;
                if (centreAlignmentModule(ctx, &p4, probe, &w1, &w2, d1, d2, q1, q2, skewed) != 0) {
                    // The borders misled: take the finder axes instead.
                    FixLine axis02{}, axis01{};
                    if (lineThrough(&axis02, fc, f2.centre) &&
                        lineThrough(&axis01, fc, f1.centre)) {
                        fxmtgt05(&lp1, &axis02, f1Left.x, f1Left.y);
                        fxmtgt05(&lp2, &axis01, f2Top.x, f2Top.y);
                        FixPoint q{};
                        if (cross(&q, lp1, lp2)) {
                            p4 = q;
                            p4s = q;
                        }
                    }
                    const UnitVector e1{lp2.dirX, lp2.dirY}, e2{lp1.dirX, lp1.dirY};
                    centreAlignmentModule(ctx, &p4, probe, &w1, &w2, e1, e2, q1, q2, skewed);
                }
                p = p4;
                if (skewed == 1) {
                    const UnitVector e1{lp2.dirX, lp2.dirY}, e2{lp1.dirX, lp1.dirY};
                    if (!measureAxis(ctx, &f3.axis[0], probe, p4, e1, e2, q1, 3 * q1, q2))
                        f3.axis[0] = e1;
                    if (!measureAxis(ctx, &f3.axis[1], probe, p4, e2, e1, q2, 3 * q1, q2))
                        f3.axis[1] = e2;
                    pointAgainst(&f3.axis[0], f2.axis[0]);
                    pointAgainst(&f3.axis[1], f1.axis[1]);
                }
            }
        } else {
            if (!(version == 1 || ((mask & SYM_QRMODEL1) != 0 && alignmentCount < 1)))
                break;
            bit = SYM_QRMODEL1;
            f1.skewed = 0;
            f2.skewed = 0;
            skewed = 0;
            p = p4s;
        }
        lastBit = bit;
        ran = true;
        QrReferenceQuad quad{};
        if (!buildQuad(&quad, f0, f1, f2, a, p)) {
            result = -1;
            continue;
        }
        if (attempt == 0 && skewed == 1) {
            const FixPoint c0 = f0.corner[(a + 2) & 3];
            const FixPoint c1 = f1.corner[(a + 3) & 3];
            const FixPoint c3 = f2.corner[(a + 1) & 3];
            if (f0.synthesised == 0 && !isZero(c0))
                quad.corner[0] = c0;
            if (f1.synthesised == 0 && !isZero(c1))
                quad.corner[1] = c1;
            if (f2.synthesised == 0 && !isZero(c3))
                quad.corner[3] = c3;
        }
        result =
            chooseQrSampling(ctx, &quad, probe, finders, triple, &alignmentCount, a, version, bit);
        if (result == kStop || result == 0)
            return result;
        if (result != -1)
            allFailed = false;
    }

    // A ring candidate gets one more try along the outline that the
    // one-finder road predicted.
    if (ran && allFailed && ctx->qr.finder.ringCandidate == 1) {
        const FixPoint r1 = ctx->qr.ringCorners[0], r2 = ctx->qr.ringCorners[1];
        const FixPoint x4 = ctx->qr.ringCorners[2];
        FixLine rl1{}, rl2{};
        if (!lineThrough(&rl1, r1, x4) || !lineThrough(&rl2, r2, x4))
            return result;
        fxmtgt05(&lp1, &rl1, f1Left.x, f1Left.y);
        fxmtgt05(&lp2, &rl2, f2Top.x, f2Top.y);
        FixPoint p{};
        QrReferenceQuad quad{};
        if (!cross(&p, lp1, lp2) || !buildQuad(&quad, f0, f1, f2, a, p))
            return result;
        result = chooseQrSampling(ctx, &quad, probe, finders, triple, &alignmentCount, a, version,
                                  lastBit);
    }
    return result;
}
