// Print-quality grading of a decoded 2-D symbol: the located symbol is
// resampled into a square grid image at nine pixels per module with a
// margin of quiet zone, graded in two passes (a wide and a narrow measuring
// aperture) and the better pass is reported.
#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "datamatrix/dm_decode.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/geometry.h"
#include "frame/probes.h"
#include "qr/qr_grid.h"
#include "qr/qr_tables.h"
#include "verify/grade2d.h"
#include "verify/grade2d_run.h"
#include "verify/verify_api.h"

namespace gridgrade {

namespace {
constexpr int32_t kRedecodeFailed = 911;
} // namespace

FixPoint moduleCentre(const GradeRun &g, int32_t row, int32_t column) {
    const int32_t n = g.columns, m = g.rows, q = g.centres != nullptr ? g.quietWidth : 0;
    if (g.centres == nullptr || n <= 0 || m <= 0)
        return FixPoint{0, 0};
    // The nearest listed place, then whole modules on from it.
    const int32_t r = std::clamp<int32_t>(row, q > 0 && g.quietCentres ? -q : 0,
                                          q > 0 && g.quietCentres ? m - 1 + q : m - 1);
    const int32_t c = std::clamp<int32_t>(column, q > 0 && g.quietCentres ? -q : 0,
                                          q > 0 && g.quietCentres ? n - 1 + q : n - 1);
    FixPoint p;
    if (r >= 0 && r < m && c >= 0 && c < n) {
        p = g.centres[r * n + c];
    } else {
        // The band as extendModuleCentres lists it: the q rows above, the
        // left and right parts of every symbol row, the q rows below.
        const int32_t wide = n + 2 * q;
        int32_t at;
        if (r < 0)
            at = (r + q) * wide + c + q;
        else if (r >= m)
            at = q * wide + m * 2 * q + (r - m) * wide + c + q;
        else
            at = q * wide + r * 2 * q + (c < 0 ? c + q : q + c - n);
        p = g.quietCentres[at];
    }
    return FixPoint{p.x + (column - c) * kModuleQ, p.y + (row - r) * kModuleQ};
}

uint8_t gridValue(const GradeRun &g, const uint8_t *image, int32_t row, int32_t column) {
    const FixPoint p = moduleCentre(g, row, column);
    const int32_t x = std::clamp<int32_t>((p.x + 512) >> 10, 0, g.width - 1);
    const int32_t y = std::clamp<int32_t>((p.y + 512) >> 10, 0, g.height - 1);
    return image[y * g.width + x];
}

namespace {

// Thresholds of a histogram into the levels: the occupied range and its
// middle (ISO), or the split threshold and its class means (DPM).
void setLevels(GradeLevels *levels, const uint32_t *hist, int32_t standard) {
    levels->standard = standard;
    int32_t lo = 0, hi = 0;
    vrfemn00(&lo, &hi, hist);
    levels->rmin = lo;
    levels->rmax = hi;
    if (standard == GRADE_STANDARD_ISO) {
        levels->threshold = (lo + hi) >> 1;
    } else {
        levels->threshold = vrfecm00(&levels->darkMean, &levels->lightMean, hist);
    }
}

} // namespace

// --- QR Code ------------------------------------------------------------------

// Scores one pattern: module percentages of the given expectation, then the
// pattern score of the mode.
int32_t scorePattern(const GradeRun &g, int32_t count, int32_t type, const int32_t *flags,
                     int32_t mode) {
    vrfsmd00(g.percent, &g.ctx->report.levels, g.pattern, type, 0, count, flags);
    return vrfsom00(g.percent, g.pattern + count, count, mode, g.standard);
}

// Codeword minima (or flags) held per block back in symbol order, as the
// codeword grading reads them.
void qrSymbolOrder(uint8_t *out, const uint8_t *byBlock, int32_t version, int32_t level) {
    const QrBlockRow &row = qrBlocksModel2[version - 1][level];
    const int32_t nb = row.shortBlocks + row.longBlocks;
    const int32_t sc = row.shortCodewords, sd = row.shortData;
    const int32_t totalData = sd * nb + row.longBlocks;
    const int32_t total = sc * nb + row.longBlocks;
    auto start = [&](int32_t b) {
        return b * sc + (b > row.shortBlocks ? b - row.shortBlocks : 0);
    };
    for (int32_t i = 0; i < total; ++i) {
        int32_t at;
        if (i < sd * nb) {
            at = start(i % nb) + i / nb;
        } else if (i < totalData) {
            at = start(row.shortBlocks + (i - sd * nb)) + sd;
        } else {
            const int32_t k = i - totalData;
            const int32_t b = k % nb;
            at = start(b) + (b < row.shortBlocks ? sd : sd + 1) + k / nb;
        }
        out[i] = byBlock[at];
    }
}

namespace {

// Finder k (0 top left, 1 top right, 2 bottom left) with its separator and
// two strips of quiet zone `q` modules deep and `strip` long along the
// sides from its corner.
int32_t gradeFinder(const GradeRun &g, int32_t k, int32_t q, int32_t strip, int32_t *flags) {
    const int32_t r0 = k == 2 ? g.rows - 1 : 0;
    const int32_t c0 = k == 1 ? g.columns - 1 : 0;
    const int32_t sr = k == 2 ? -1 : 1;
    const int32_t sc = k == 1 ? -1 : 1;
    int32_t n = 0;
    auto add = [&](int32_t i, int32_t j, bool dark) {
        g.pattern[n] = gridValue(g, g.filtered, r0 + sr * i, c0 + sc * j);
        flags[n] = dark ? 1 : 0;
        ++n;
    };
    for (int32_t i = 0; i < 8; ++i)
        for (int32_t j = 0; j < 8; ++j)
            add(i, j, i < 7 && j < 7 && std::max(std::abs(i - 3), std::abs(j - 3)) != 2);
    for (int32_t i = -q; i < 0; ++i)
        for (int32_t j = 0; j < strip; ++j)
            add(i, j, false);
    for (int32_t j = -q; j < 0; ++j)
        for (int32_t i = 0; i < strip; ++i)
            add(i, j, false);
    return scorePattern(g, n, 4, flags, 4);
}

// A timing pattern: `count` modules from (row, column) along the row or the
// column, alternating from dark.
int32_t gradeTiming(const GradeRun &g, int32_t row, int32_t column, bool vertical, int32_t count,
                    bool micro) {
    if (count <= 0)
        return -1;
    for (int32_t i = 0; i < count; ++i)
        g.pattern[i] = vertical ? gridValue(g, g.filtered, row + i, column)
                                : gridValue(g, g.filtered, row, column + i);
    if (micro)
        return scorePattern(g, count, 2, nullptr, 6);
    const int32_t a = scorePattern(g, count, 2, nullptr, 5);
    const int32_t b = scorePattern(g, count, 2, nullptr, 1);
    return std::min(a, b);
}

// One format copy (15 modules in reading order) with the reading positions
// the re-decode found wrong; -99 first: the copy did not decode.
int32_t gradeFormatCopy(const GradeRun &g, int32_t copy, const int32_t *wrong) {
    const int32_t n = g.columns;
    static constexpr int8_t rowCols[8] = {0, 1, 2, 3, 4, 5, 7, 8};
    static constexpr int8_t colRows[7] = {7, 5, 4, 3, 2, 1, 0};
    if (wrong[0] == -99)
        return 0;
    int32_t k = 0;
    if (g.micro) {
        // Micro QR's one copy: row 8 from column 1, then column 8 upward.
        for (int32_t c = 1; c <= 8; ++c)
            g.pattern[k++] = gridValue(g, g.filtered, 8, c);
        for (int32_t r = 7; r >= 1; --r)
            g.pattern[k++] = gridValue(g, g.filtered, r, 8);
    } else if (copy == 0) {
        for (int32_t c : rowCols)
            g.pattern[k++] = gridValue(g, g.filtered, 8, c);
        for (int32_t r : colRows)
            g.pattern[k++] = gridValue(g, g.filtered, r, 8);
    } else {
        for (int32_t r = n - 1; r >= n - 7; --r)
            g.pattern[k++] = gridValue(g, g.filtered, r, 8);
        for (int32_t c = n - 8; c <= n - 1; ++c)
            g.pattern[k++] = gridValue(g, g.filtered, 8, c);
    }
    int32_t flags[5] = {-1, -1, -1, -1, -1};
    for (int32_t i = 0; i < 4; ++i)
        flags[i] = (wrong[i] >= 0 && wrong[i] < 15) ? wrong[i] : -1;
    return scorePattern(g, 15, 5, flags, 8);
}

// The 18-bit version information word of a version (7-40).
int32_t versionWord(int32_t version) {
    int32_t rem = version << 12;
    for (int32_t bit = 17; bit >= 12; --bit)
        if (rem & (1 << bit))
            rem ^= 0x1F25 << (bit - 12);
    return (version << 12) | rem;
}

int32_t gradeVersionCopies(const GradeRun &g, int32_t *flags) {
    const int32_t n = g.columns;
    const int32_t word = versionWord(g.version);
    int32_t score[2];
    for (int32_t copy = 0; copy < 2; ++copy) {
        for (int32_t i = 0; i < 18; ++i) {
            const int32_t r = copy == 0 ? i / 3 : n - 11 + i % 3;
            const int32_t c = copy == 0 ? n - 11 + i % 3 : i / 3;
            g.pattern[i] = gridValue(g, g.filtered, r, c);
            flags[i] = (word >> i) & 1;
        }
        score[copy] = scorePattern(g, 18, 4, flags, 8);
    }
    return (score[0] + score[1] + 1) >> 1;
}

// The lowest of the QR sub-grades set (words 18-25), -1 when none.
int32_t lowestSubGrade(const int32_t *sub) {
    int32_t damage = -1;
    for (int32_t w = 6; w <= 13; ++w)
        if (sub[w] >= 0)
            damage = damage < 0 ? sub[w] : std::min(damage, sub[w]);
    return damage;
}

// Fixed patterns, codewords and contrast of a QR Code or Micro QR pass.
int32_t vrfgqg00(GradeRun &g) {
    DecoderContext *ctx = g.ctx;
    int32_t *block = g.block;
    vrfgsc00(&ctx->report.levels, block);

    // Codeword minima through the grading decode.
    QrVerifyLink &vl = ctx->qr.verify;
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    std::memset(mm.modules, 1, static_cast<size_t>(g.rows) * static_cast<size_t>(g.columns));
    vl.grading = 1;
    vl.greyGrid = g.values;
    int dataCodewords = 0;
    if (g.micro)
        qrcdem00(ctx, &dataCodewords, g.version);
    else
        qmdlet00(ctx, &dataCodewords, g.version, g.level, 0);
    vl.grading = 0;
    vl.greyGrid = nullptr;
    uint8_t *minima = ctx->verifier.codewordArea;
    const int32_t room = static_cast<int32_t>(ctx->verifier.codewordBytes / 2);
    int32_t flags[168];
    int32_t *sub = block + PASS_SUBGRADES;
    if (g.micro) {
        // One block in symbol order; one finder with two modules of quiet
        // zone, the timing patterns along the top row and the left column,
        // one format copy.
        const int32_t total = symbolCodewords(SYM_MICROQR, g.columns, g.rows);
        std::memcpy(minima, ctx->qr.codewords, static_cast<size_t>(total));
        gradeQrCodewords(block, minima, minima + room, 0, 0, g.version, g.standard);
        sub[6] = gradeFinder(g, 0, 2, 10, flags);
        sub[9] = gradeTiming(g, 0, 8, false, g.columns - 8, true);
        sub[10] = gradeTiming(g, 8, 0, true, g.rows - 8, true);
        sub[12] = gradeFormatCopy(g, 0, vl.formatPositions[0]);
        block[PASS_PATTERN_GRADE] = lowestSubGrade(sub);
        vrffsg00(block);
        return 0;
    }
    qrSymbolOrder(minima, ctx->qr.codewords, g.version, g.level);
    gradeQrCodewords(block, minima, minima + room, g.version, g.level, -1, g.standard);

    for (int32_t k = 0; k < 3; ++k)
        sub[6 + k] = gradeFinder(g, k, 4, 13, flags);
    sub[9] = gradeTiming(g, 6, 8, false, g.columns - 16, false);
    sub[10] = gradeTiming(g, 8, 6, true, g.rows - 16, false);
    int32_t rc = 0;
    if (g.version >= 2) {
        const uint8_t *pos = qrAlignmentPositions[g.version];
        int32_t k = 0;
        while (k < 8 && pos[k] != 0)
            ++k;
        const int32_t expected = k * k - 3;
        if (vl.alignmentCount != expected) {
            rc = 903;
        } else {
            int32_t n = 0;
            int32_t aflags[49 * 25];
            uint8_t *values = g.pattern;
            for (int32_t a = 0; a < vl.alignmentCount; ++a)
                for (int32_t i = -2; i <= 2; ++i)
                    for (int32_t j = -2; j <= 2; ++j) {
                        values[n] = gridValue(g, g.filtered, vl.alignmentCentres[a][0] + i,
                                              vl.alignmentCentres[a][1] + j);
                        aflags[n] = std::max(std::abs(i), std::abs(j)) != 1 ? 1 : 0;
                        ++n;
                    }
            sub[11] = scorePattern(g, n, 4, aflags, 7);
        }
    }
    if (rc == 0) {
        const int32_t a = gradeFormatCopy(g, 0, vl.formatPositions[0]);
        const int32_t b = gradeFormatCopy(g, 1, vl.formatPositions[1]);
        sub[12] = (a + b + 1) >> 1;
        if (g.version >= 7)
            sub[13] = gradeVersionCopies(g, flags);
    }
    block[PASS_PATTERN_GRADE] = lowestSubGrade(sub);
    vrffsg00(block);
    return rc;
}

} // namespace

namespace {

// --- passes -------------------------------------------------------------------

int32_t verifyPass(GradeRun &g, int32_t pass) {
    DecoderContext *ctx = g.ctx;
    GradeLevels &levels = ctx->report.levels;
    if (pass == 0)
        vrfec700(g.filtered, g.calibrated, g.width, g.height);
    else
        vrfec500(g.filtered, g.calibrated, g.width, g.height);

    uint32_t hist[256];
    // The histogram skips the outer margin: 3 of the 4 margin modules of
    // a Data Matrix, half a module of a QR Code's, all but the two quiet
    // modules of a Micro QR symbol's.
    const int32_t b = g.dataMatrix ? 27 : (g.micro ? 13 : 4);
    vrferc00(hist, g.filtered, b, b, g.width - 2 * b, g.height - 2 * b, g.width);
    setLevels(&levels, hist, g.standard);
    vrfebn00(g.binary, g.filtered, g.width, g.height, levels.threshold);

    // The re-decode probes the binary grid image.
    const uint32_t savedOptions = ctx->active.activeSearchOptions;
    ctx->active.activeSearchOptions |= 0x20000u;
    ImageDesc &desc = ctx->settings.image;
    const ImageDesc savedDesc = desc;
    desc.pixels = g.binary;
    desc.width = g.width;
    desc.height = g.height;
    desc.lineDelta = g.width;
    g.centres = nullptr;
    g.quietCentres = nullptr;
    g.quietWidth = 0;
    const int32_t rc = redecodeGridImage(g);
    desc = savedDesc;
    ctx->active.activeSearchOptions = savedOptions;
    if (rc != 0) {
        g.block[PASS_OVERALL] = 0;
        return 0;
    }

    for (int32_t r = 0; r < g.rows; ++r)
        for (int32_t c = 0; c < g.columns; ++c)
            g.values[r * g.columns + c] = gridValue(g, g.filtered, r, c);
    vrfehs00(hist, g.values, g.rows * g.columns);
    setLevels(&levels, hist, g.standard);
    return g.dataMatrix ? vrfgdg00(g) : vrfgqg00(g);
}

// Corners of the located symbol moved outward by `num`/`den` of a module
// along both sides.
void widen(FixPoint c[4], int32_t columns, int32_t rows, int32_t num, int32_t den) {
    FixPoint o[4];
    std::memcpy(o, c, sizeof o);
    auto step = [&](const FixPoint &a, const FixPoint &b, int32_t modules, int32_t *sx,
                    int32_t *sy) {
        *sx = static_cast<int32_t>(int64_t{b.x - a.x} * num / (int64_t{den} * modules));
        *sy = static_cast<int32_t>(int64_t{b.y - a.y} * num / (int64_t{den} * modules));
    };
    int32_t s01x, s01y, s32x, s32y, s03x, s03y, s12x, s12y;
    step(o[0], o[1], columns, &s01x, &s01y);
    step(o[3], o[2], columns, &s32x, &s32y);
    step(o[0], o[3], rows, &s03x, &s03y);
    step(o[1], o[2], rows, &s12x, &s12y);
    c[0] = {o[0].x - s01x - s03x, o[0].y - s01y - s03y};
    c[1] = {o[1].x + s01x - s12x, o[1].y + s01y - s12y};
    c[2] = {o[2].x + s32x + s12x, o[2].y + s32y + s12y};
    c[3] = {o[3].x - s32x + s03x, o[3].y - s32y + s03y};
}

int32_t distanceTenths(const FixPoint &a, const FixPoint &b) {
    const int64_t dx = int64_t{b.x} - a.x, dy = int64_t{b.y} - a.y;
    return static_cast<int32_t>(isqrt64(static_cast<uint64_t>(dx * dx + dy * dy)) * 10 / 1024);
}

// Point of the quadrilateral at (u, v) of (su, sv) (bilinear).
FixPoint quadPoint(const FixPoint c[4], int64_t u, int64_t v, int64_t su, int64_t sv) {
    auto lerp = [](int64_t a, int64_t b, int64_t t, int64_t s) { return a + (b - a) * t / s; };
    const int64_t tx = lerp(c[0].x, c[1].x, u, su), ty = lerp(c[0].y, c[1].y, u, su);
    const int64_t bx = lerp(c[3].x, c[2].x, u, su), by = lerp(c[3].y, c[2].y, u, su);
    return {static_cast<int32_t>(lerp(tx, bx, v, sv)), static_cast<int32_t>(lerp(ty, by, v, sv))};
}

int32_t roundedQuotient(int32_t a, int32_t b) {
    return b > 0 ? (a + b / 2) / b : 0;
}

// Resamples the symbol outline c (widened by the margin) into the grid
// image at nine pixels per module, each pixel at its own centre; the
// widened quadrilateral goes to `widened`.
void resampleOutline(GradeRun &g, const FixPoint outline[4], FixPoint widened[4],
                     const GradeImage &im, bool invert) {
    std::memcpy(widened, outline, 4 * sizeof(FixPoint));
    widen(widened, g.columns, g.rows, g.margin, 2);
    const int64_t su = 2 * int64_t{g.width}, sv = 2 * int64_t{g.height};
    FixPoint q[4] = {quadPoint(widened, 1, 1, su, sv), quadPoint(widened, su - 1, 1, su, sv),
                     quadPoint(widened, su - 1, sv - 1, su, sv),
                     quadPoint(widened, 1, sv - 1, su, sv)};
    fxmtbl00(g.filtered, g.width, g.height, q, im.pixels, im.width, im.height, im.lineDelta);
    if (invert)
        for (int32_t i = 0; i < g.width * g.height; ++i)
            g.filtered[i] = static_cast<uint8_t>(255 - g.filtered[i]);
}

// One side of the symbol in the binary grid image (0 top, 1 right, 2
// bottom, 3 left): in every stretch of three modules along it, the
// outermost dark pixel within two modules of where the side should lie;
// a line through those points, fitted again without the points more than
// two pixels off. The line's edge positions (Q10) at the two ends out;
// false when fewer than three stretches found a dark pixel.
bool fitSide(const GradeRun &g, int32_t side, int32_t *atStart, int32_t *atEnd) {
    const bool vertical = side == 1 || side == 3; // the side runs along y
    const int32_t modulesAlong = vertical ? g.rows : g.columns;
    const int32_t modulesAcross = vertical ? g.columns : g.rows;
    const int32_t near = g.margin * kPx / 2;
    const int32_t alongEnd = near + modulesAlong * kPx;
    const int32_t acrossEnd = near + modulesAcross * kPx;
    const bool outerIsLow = side == 0 || side == 3;
    // Micro QR's quiet zone is two modules: the search outward stops half a
    // module short of it, before samples from beyond a tightly cropped
    // image (0, dark).
    const int32_t outward = g.micro ? 3 * kPx / 2 : 2 * kPx;
    const int32_t from = outerIsLow ? near - outward : acrossEnd + outward - 1;
    const int32_t to = outerIsLow ? near + 2 * kPx : acrossEnd - 2 * kPx - 1;
    const int32_t step = outerIsLow ? 1 : -1;
    const int32_t limitAcross = vertical ? g.width : g.height;
    constexpr int32_t kMaxPoints = 64;
    int32_t ts[kMaxPoints], ps[kMaxPoints];
    int32_t n = 0;
    const int32_t stretch =
        std::max<int32_t>(3 * kPx, (alongEnd - near + kMaxPoints - 1) / kMaxPoints);
    for (int32_t s0 = near; s0 < alongEnd && n < kMaxPoints;) {
        // A last stretch shorter than two modules joins this one: along a
        // clock track it might hold a light module alone.
        int32_t s1 = std::min(alongEnd, s0 + stretch);
        if (alongEnd - s1 < 2 * kPx)
            s1 = alongEnd;
        int32_t best = -1, bestT = 0;
        for (int32_t t = s0; t < s1; ++t) {
            for (int32_t a = from; a != to; a += step) {
                if (a < 0 || a >= limitAcross)
                    continue;
                const uint8_t v = vertical ? g.binary[t * g.width + a] : g.binary[a * g.width + t];
                if (v != 0)
                    continue;
                const int32_t depth = (a - from) * step;
                if (best < 0 || depth < best) {
                    best = depth;
                    bestT = t;
                }
                break;
            }
        }
        if (best >= 0) {
            ts[n] = bestT * 1024;
            ps[n] = (from + step * best) * 1024 - step * 512;
            ++n;
        }
        s0 = s1;
    }
    const int64_t t0 = int64_t{near} * 1024 - 512, t1 = int64_t{alongEnd} * 1024 - 512;
    bool keep[kMaxPoints];
    std::fill(keep, keep + kMaxPoints, true);
    int64_t e0 = 0, e1 = 0;
    for (int round = 0; round < 2; ++round) {
        int64_t m = 0, st = 0, sp = 0, stt = 0, stp = 0;
        for (int32_t i = 0; i < n; ++i) {
            if (!keep[i])
                continue;
            // Whole pixels along, 1/16 pixel across: the sums stay small.
            const int64_t t = ts[i] >> 10, p = ps[i] >> 6;
            ++m;
            st += t;
            sp += p;
            stt += t * t;
            stp += t * p;
        }
        const int64_t d = m * stt - st * st;
        if (m < 3 || d <= 0)
            return false;
        const int64_t slopeNum = m * stp - st * sp;
        auto at = [&](int64_t tq) {
            return ((sp * d + (m * (tq >> 10) - st) * slopeNum) / (m * d)) * 64;
        };
        e0 = at(t0);
        e1 = at(t1);
        for (int32_t i = 0; i < n; ++i) {
            const int64_t fit = e0 + (e1 - e0) * (ts[i] - t0) / (t1 - t0);
            keep[i] = std::abs(ps[i] - fit) <= 2 * 1024;
        }
    }
    *atStart = static_cast<int32_t>(e0);
    *atEnd = static_cast<int32_t>(e1);
    return true;
}

// The symbol's outline found in the grid image, mapped back into the
// caller's image through the widened quadrilateral. False (outline
// unchanged) when a side is not found.
bool refineOutline(const GradeRun &g, const FixPoint widened[4], FixPoint outline[4]) {
    int32_t s[4][2];
    for (int32_t side = 0; side < 4; ++side)
        if (!fitSide(g, side, &s[side][0], &s[side][1]))
            return false;
    // Corners in the grid image (Q10): top and bottom give y at the left
    // and right ends, left and right give x at the top and bottom ends.
    const int64_t gx[4] = {s[3][0], s[1][0], s[1][1], s[3][1]};
    const int64_t gy[4] = {s[0][0], s[0][1], s[2][1], s[2][0]};
    const int64_t su = 2048 * int64_t{g.width}, sv = 2048 * int64_t{g.height};
    for (int k = 0; k < 4; ++k)
        outline[k] = quadPoint(widened, 2 * gx[k] + 1024, 2 * gy[k] + 1024, su, sv);
    return true;
}

} // namespace

int32_t symbolCodewords(uint32_t symbology, int32_t columns, int32_t rows) {
    if (symbology == SYM_QRCODE && columns == rows && columns >= 21 && columns <= 177 &&
        (columns - 17) % 4 == 0) {
        const QrBlockRow &r = qrBlocksModel2[(columns - 17) / 4 - 1][0];
        return r.shortCodewords * (r.shortBlocks + r.longBlocks) + r.longBlocks;
    }
    if (symbology == SYM_MICROQR && columns == rows)
        for (const QrMicroRow &r : qrMicroSymbols)
            if (r.side == columns)
                return r.total;
    int variant15 = 0;
    const int index = symbology == SYM_DATAMATRIX && columns == rows
                          ? dmSizeIndex(rows, columns, &variant15)
                          : -1;
    if (index >= 0 && variant15 == 0) {
        const DmSizeRow &r = dataMatrixSizeTable[index];
        return r.dataCodewords + r.eccCodewords;
    }
    return 0;
}

} // namespace gridgrade

using namespace gridgrade;

int32_t gradeSymbol2d(DecoderContext *ctx) {
    VerifyReport &rep = ctx->report;
    int32_t blocks[2][PASS_WORDS];
    std::fill(&blocks[0][0], &blocks[0][0] + 2 * PASS_WORDS, -1);
    rep.currentIndex = 0;
    auto publish = [&] {
        static_assert(sizeof blocks[0] == sizeof rep.parameterTable[0]);
        std::memcpy(rep.parameterTable[0], blocks[0], sizeof blocks[0]);
        std::memcpy(rep.parameterTable[1], blocks[1], sizeof blocks[1]);
    };
    publish();

    const int32_t standard = ctx->settings.activeVerifyStandard;
    if (standard != GRADE_STANDARD_ISO && standard != GRADE_STANDARD_DPM)
        return -1;
    const DecodeResult &res = ctx->result;
    const uint32_t symbology = res.symbology;
    GradeRun g{};
    g.ctx = ctx;
    g.standard = standard;
    // The QR readers leave their symbol's size in the module matrix.
    const bool qrFamily = symbology == SYM_QRCODE || symbology == SYM_MICROQR;
    g.columns = qrFamily ? ctx->matrix.moduleMatrix.columns : ctx->toolbox.geometry.columns;
    g.rows = qrFamily ? ctx->matrix.moduleMatrix.rows : ctx->toolbox.geometry.rows;
    g.margin = symbology == SYM_DATAMATRIX ? 8 : 9;
    const bool sized = g.columns > 0 && g.rows > 0;
    if ((sized && !verifierFits(&ctx->verifier, g.columns, g.rows, g.margin,
                                symbolCodewords(symbology, g.columns, g.rows))) ||
        g.columns > MODULE_MATRIX_MAX_SIDE || g.rows > MODULE_MATRIX_MAX_SIDE)
        return -2;
    // QR Code, Micro QR and square Data Matrix symbols are graded.
    if ((!qrFamily && symbology != SYM_DATAMATRIX) || g.columns != g.rows ||
        symbolCodewords(symbology, g.columns, g.rows) == 0)
        return -3;
    rep.levels.standard = standard;
    g.dataMatrix = symbology == SYM_DATAMATRIX;
    g.micro = symbology == SYM_MICROQR;
    // A Micro QR symbol number comes from its re-decode.
    g.version = g.dataMatrix ? 0 : (g.micro ? -1 : (g.columns - 17) / 4);
    g.level = 0;

    // The corners kept for grading, unless a work image's scale left them
    // away from the result's corners in the caller's image: then those.
    FixPoint c[4];
    bool kept = true;
    for (int k = 0; k < 4; ++k) {
        c[k] = {ctx->toolbox.gradingQuad[2 * k], ctx->toolbox.gradingQuad[2 * k + 1]};
        kept = kept && std::abs(int64_t{c[k].x} - int64_t{res.corners[k][0]} * 1024) <= 2048 &&
               std::abs(int64_t{c[k].y} - int64_t{res.corners[k][1]} * 1024) <= 2048;
    }
    if (!kept)
        for (int k = 0; k < 4; ++k)
            c[k] = {res.corners[k][0] * 1024, res.corners[k][1] * 1024};
    // Corners off the image cannot be graded: the report stays cleared.
    const GradeImage &im = rep.image;
    if (im.pixels == nullptr)
        return -1;
    for (const FixPoint &p : c)
        if (p.x < 0 || p.y < 0 || p.x >= im.width * 1024 || p.y >= im.height * 1024)
            return -1;
    // QR corners are the corner modules' centres; a Data Matrix's are its
    // outline already.
    if (!g.dataMatrix)
        widen(c, g.columns - 1, g.rows - 1, 1, 2);
    const bool invert = (res.resultFlags & 2) != 0;
    // Search option 0x400: the sides placed by border probes in the
    // caller's image first (kept where every side is found).
    if ((ctx->active.activeSearchOptions & 0x400u) != 0)
        refineSymbolBorders(ctx, c, g.columns, g.rows, invert ? -1 : 1, 1);
    g.side01 = (distanceTenths(c[0], c[1]) + distanceTenths(c[3], c[2])) / 2;
    g.side03 = (distanceTenths(c[1], c[2]) + distanceTenths(c[0], c[3])) / 2;
    rep.word484 = (roundedQuotient(g.side03, g.rows) << 16) + roundedQuotient(g.side01, g.columns);

    if (!g.dataMatrix && (res.resultFlags & 1) != 0)
        std::swap(c[1], c[3]);

    // Resample at nine pixels per module; the outline found in that grid
    // image then gives the final resampling.
    g.width = (g.margin + g.columns) * kPx;
    g.height = (g.margin + g.rows) * kPx;
    const VerifierBuffers &v = ctx->verifier;
    g.calibrated = v.gridPlanes[0];
    g.filtered = v.gridPlanes[1];
    g.binary = v.gridPlanes[2];
    g.values = v.sampleArea[1];
    g.pattern = v.sampleArea[0];
    g.scratchBytes = static_cast<int32_t>((v.sampleArea[1] - v.sampleArea[0]) / 2);
    g.percent = v.sampleArea[0] + g.scratchBytes;
    FixPoint widened[4];
    resampleOutline(g, c, widened, im, invert);
    {
        uint32_t first[256];
        vrfec500(g.calibrated, g.filtered, g.width, g.height);
        vrferc00(first, g.calibrated, 0, 0, g.width, g.height, g.width);
        int32_t lo = 0, hi = 0;
        vrfemn00(&lo, &hi, first);
        vrfebn00(g.binary, g.calibrated, g.width, g.height, (lo + hi) >> 1);
        if (refineOutline(g, widened, c)) {
            resampleOutline(g, c, widened, im, invert);
            // The side lengths of the outline found (corners 1 and 3 swap
            // places on a mirrored symbol).
            const bool mirrored = !g.dataMatrix && (res.resultFlags & 1) != 0;
            const int32_t along = (distanceTenths(c[0], c[1]) + distanceTenths(c[3], c[2])) / 2;
            const int32_t down = (distanceTenths(c[1], c[2]) + distanceTenths(c[0], c[3])) / 2;
            g.side01 = mirrored ? down : along;
            g.side03 = mirrored ? along : down;
            rep.word484 =
                (roundedQuotient(g.side03, g.rows) << 16) + roundedQuotient(g.side01, g.columns);
        }
    }
    uint32_t hist[256];
    vrferm00(g.calibrated, g.filtered, g.width, g.height, hist);

    // The grading decodes run to their end: the search's time limit would
    // turn a symbol just read into a failed re-decode.
    const uint32_t limits = ctx->active.activeTimeLimits;
    ctx->active.activeTimeLimits = 0;
    for (int32_t pass = 0; pass < 2; ++pass) {
        g.block = blocks[pass];
        if (verifyPass(g, pass) == kRedecodeFailed)
            break;
    }
    ctx->active.activeTimeLimits = limits;
    rep.currentIndex = vrfpbs00(blocks[0], blocks[1]);
    publish();
    return 0;
}

void vrfdgx00(DecoderContext *ctx) {
    gradeSymbol2d(ctx);
}
