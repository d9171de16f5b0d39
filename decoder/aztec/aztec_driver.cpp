// The Aztec decode driver: samples the core around a located bull's-eye,
// reads the mode message (again on the mirrored core when it is missing or
// marginal), checks that the symbol lies in the image, samples the whole
// symbol by one of two paths with the other as fallback, decodes the data
// and delivers the result.
#include <cstring>

#include "aztec/aztec_decode.h"
#include "aztec/aztec_geom.h"
#include "frame/context.h"
#include "frame/fixmath.h"
#include "frame/found_symbols.h"
#include "frame/kxd_internal.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"
#include "frame/reedsolomon.h"
#include "frame/settings.h"
#include "frame/work_image.h"
#include "kxd.h"

namespace {

constexpr int32_t kStop = 999;
constexpr int32_t kCore = 15;
// Mean side module size (tenths of a pixel) below which a square that read
// nothing is fitted to the bull's-eye's rings and read again.
constexpr int32_t kSmallModule = 35;

// Cleared by tests to send every size through the reference-grid path.
int32_t gRingPathEnabled = 1;

// The twelve orientation modules (before, at and after each ring corner)
// of an upright symbol.
constexpr uint8_t kOrientation[12] = {1, 1, 1, 0, 1, 1, 1, 0, 0, 0, 0, 0};

// Module of ring r (Chebyshev distance r from the centre of the 15 x 15
// core) at position p, clockwise from the ring's top-left corner.
uint8_t ringModule(const uint8_t *m, int32_t r, int32_t p) {
    const int32_t side = 2 * r, o = 7 - r;
    const int32_t s = p / side, i = p % side;
    int32_t row = o, col = o;
    switch (s) {
    case 0:
        col = o + i;
        break;
    case 1:
        col = o + side;
        row = o + i;
        break;
    case 2:
        row = o + side;
        col = o + side - i;
        break;
    default:
        row = o + side - i;
        break;
    }
    return m[row * kCore + col];
}

int32_t absv(int32_t v) {
    return v < 0 ? -v : v;
}

// The module pitch across side k of the located square (tenths of a pixel):
// the two sides that meet it cross the 7 x 7 ring's rings, six modules from
// corner to corner.
int32_t squarePitch(const FixPoint quad[4], int32_t k) {
    UnitVector u{};
    const int64_t before = azUnitBetween(&u, quad[(k + 3) % 4], quad[k]);
    const int64_t after = azUnitBetween(&u, quad[(k + 1) % 4], quad[(k + 2) % 4]);
    return clamp32((before + after) * 10 / 12 / 1024);
}

// Whether a square fitted here may be read: with the perpendicularity
// check on (search option bit 22, property 373) its two axes, through the
// middles of opposite sides, must lie within 5 degrees of square, as the
// located bull's-eye's axes must.
bool squareAllowed(const DecoderContext *ctx, const FixPoint quad[4]) {
    if ((ctx->active.activeSearchOptions & (1u << 22)) == 0)
        return true;
    auto mid = [](FixPoint a, FixPoint b) {
        return FixPoint{clamp32((int64_t{a.x} + b.x) / 2), clamp32((int64_t{a.y} + b.y) / 2)};
    };
    UnitVector across{}, down{};
    if (azUnitBetween(&across, mid(quad[0], quad[3]), mid(quad[1], quad[2])) == 0 ||
        azUnitBetween(&down, mid(quad[0], quad[1]), mid(quad[3], quad[2])) == 0)
        return false;
    const int64_t dot = int64_t{across.x} * down.x + int64_t{across.y} * down.y;
    return dot <= 91389 && dot >= -91389;
}

// A point of the up-sampled window in the caller's image.
FixPoint fromUpsampled(const DecoderContext *ctx, FixPoint p) {
    return FixPoint{clamp32(int64_t{p.x} / 2 + 1024 * int64_t{ctx->aztec.upsampleOffset[0]}),
                    clamp32(int64_t{p.y} / 2 + 1024 * int64_t{ctx->aztec.upsampleOffset[1]})};
}

void storeFrameCorners(DecoderContext *ctx, const BullseyeFrame *frame, int32_t rotation) {
    DecodeResult &res = ctx->result;
    for (int32_t k = 0; k < 4; ++k) {
        FixPoint c = frame->side[(k + 4 - rotation) % 4].corner;
        if (ctx->aztec.retryState & 8u)
            c = fromUpsampled(ctx, c);
        res.corners[k][0] = fixRound(c.x);
        res.corners[k][1] = fixRound(c.y);
    }
}

int32_t decodeViaRings(DecoderContext *ctx, EdgeProbe *probe, FixPoint quad[4],
                       int32_t sideSizes[4], int32_t sideStrengths[4], int32_t compact,
                       AztecResultFlags *flags, int32_t layers, int32_t dataCodewords,
                       int32_t mirrored) {
    if (!gRingPathEnabled)
        return -5;
    FixPoint q0[4];
    int32_t s0[4], t0[4];
    std::memcpy(q0, quad, sizeof q0);
    std::memcpy(s0, sideSizes, sizeof s0);
    std::memcpy(t0, sideStrengths, sizeof t0);
    // A compact symbol gets a second pass, which keeps the sizes averaged
    // over the rings.
    const int32_t passes = compact != 0 ? 2 : 1;
    int32_t r = -5;
    for (int32_t pass = 0; pass < passes; ++pass) {
        if (sampleAztecRings(ctx, probe, quad, sideSizes, sideStrengths, compact, pass == 0) ==
            kStop)
            return kStop;
        if (mirrored)
            uilsmb00(ctx, 0),
                std::memcpy(ctx->matrix.moduleMatrix.modules, ctx->matrix.moduleMatrix.second,
                            static_cast<size_t>(ctx->matrix.moduleMatrix.rows) *
                                ctx->matrix.moduleMatrix.columns);
        r = dcdagd00(ctx, flags, layers, dataCodewords);
        if (r == 0 || r == kStop)
            return r;
        std::memcpy(quad, q0, sizeof q0);
        std::memcpy(sideSizes, s0, sizeof s0);
        std::memcpy(sideStrengths, t0, sizeof t0);
    }
    return r;
}

int32_t decodeViaReferenceGrid(DecoderContext *ctx, EdgeProbe *probe, FixPoint quad[4],
                               int32_t sideSizes[4], AztecResultFlags *flags, int32_t layers,
                               int32_t dataCodewords, int32_t mirrored) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    const int32_t r = aaindr00(ctx, quad, mm.rows, sideSizes, probe);
    if (r == -1 || r == kStop)
        return r;
    if (asmlgm00(ctx, quad, mm.rows) == kStop)
        return kStop;
    if (mirrored) {
        uilsmb00(ctx, 0);
        std::memcpy(mm.modules, mm.second, static_cast<size_t>(mm.rows) * mm.columns);
    }
    return dcdagd00(ctx, flags, layers, dataCodewords);
}

// The AIM modifier of the result flags.
uint8_t aimModifier(const AztecResultFlags &f) {
    int32_t m = (f.flags & AZ_FLAG_FNC1_FIRST) ? 1 : (f.flags & AZ_FLAG_FNC1_SECOND) ? 2 : 0;
    if (f.flags & AZ_FLAG_ECI)
        m += 3;
    if (f.flags & AZ_FLAG_STRUCTURED_APPEND) {
        static constexpr char kAppend[6] = {'6', '7', '8', '9', 'A', 'B'};
        return static_cast<uint8_t>(kAppend[m]);
    }
    return static_cast<uint8_t>('0' + m);
}

} // namespace

// Whether the rings round the located square's centre show the bull's-eye
// (the square's corners are those of ring 3): rings 0, 2 and 4 of one
// colour, rings 1 and 3 of the other. The points are spaced as the ring
// sampler spaces them, each ring one module step diagonally inside the one
// outside it, and read bilinearly. A ring of which more than a quarter of
// the points falls on the other ring colour's side of the middle grey (the
// grey between the means of rings 0 to 3) is no bull's-eye ring: the rows
// and columns of a dot-matrix display cross a scan line as the rings do,
// but off the axes and diagonals its "rings" break into dots; on fabric the
// weave often shows the four inner rings and breaks up in ring 4, the
// bull's-eye's outer dark ring, which the sampler would measure and read
// before the mode message failed. Points outside the image leave the test
// of their ring to the sampler.
bool bullseyeRingsAlternate(const DecoderContext *ctx, const FixPoint quad[4]) {
    const ImageView img = tbxCurrentImage(ctx);
    if (img.pixels == nullptr)
        return true;
    const int64_t maxX = int64_t{img.width - 2} * 1024, maxY = int64_t{img.height - 2} * 1024;
    int32_t grey[5][32];
    int32_t counts[5] = {};
    int64_t sums[2] = {};
    // Reads the ring's points between the corners; false when one lies
    // outside the image.
    auto readRing = [&](const FixPoint corners[4], int32_t r) {
        for (int32_t k = 0; k < 4 && (r > 0 || k == 0); ++k) {
            const FixPoint a = corners[k], b = corners[(k + 1) % 4];
            const int32_t steps = r > 0 ? 2 * r : 1;
            for (int32_t j = 0; j < steps; ++j) {
                const int64_t x = a.x + (int64_t{b.x} - a.x) * j / steps;
                const int64_t y = a.y + (int64_t{b.y} - a.y) * j / steps;
                if (x < 0 || y < 0 || x > maxX || y > maxY)
                    return false;
                grey[r][counts[r]++] = fxmtbl01Wide(img.pixels, img.lineDelta, x, y);
            }
        }
        return true;
    };
    FixPoint corners[4];
    std::memcpy(corners, quad, sizeof corners);
    for (int32_t r = 3; r >= 0; --r) {
        if (!readRing(corners, r))
            return true;
        for (int32_t i = 0; i < counts[r]; ++i)
            sums[r & 1] += grey[r][i];
        if (r > 0) {
            aztecRingInside(corners, r);
        }
    }
    // Means of the even rings (0 and 2, 17 points) and of the odd ones (1
    // and 3, 32 points), and the grey between them.
    const int64_t even = sums[0] / 17, odd = sums[1] / 32;
    const int64_t middle = (even + odd) / 2;
    const bool evenLight = even > odd;
    // Whether no more than a quarter of ring r's points read in the wrong
    // colour.
    auto ringHolds = [&](int32_t r) {
        const bool light = ((r & 1) == 0) == evenLight;
        int32_t wrong = 0;
        for (int32_t i = 0; i < counts[r]; ++i)
            wrong += light ? grey[r][i] <= middle : grey[r][i] >= middle;
        return 4 * wrong <= counts[r];
    };
    for (int32_t r = 1; r <= 3; ++r)
        if (!ringHolds(r))
            return false;
    // Ring 4, read only for a square whose inner rings hold: each corner one
    // module step diagonally outside ring 3's (a side of ring 3 spans six
    // modules).
    FixPoint outer[4];
    for (int32_t k = 0; k < 4; ++k) {
        const FixPoint c = quad[k], next = quad[(k + 1) % 4], before = quad[(k + 3) % 4];
        outer[k] =
            FixPoint{clamp32(c.x + (int64_t{c.x} - next.x) / 6 + (int64_t{c.x} - before.x) / 6),
                     clamp32(c.y + (int64_t{c.y} - next.y) / 6 + (int64_t{c.y} - before.y) / 6)};
    }
    return !readRing(outer, 4) || ringHolds(4);
}

void aztec_setRingPathForTests(int32_t enabled) {
    gRingPathEnabled = enabled;
}

int32_t readModeMessage(DecoderContext *ctx, int32_t *compact, int32_t *layers,
                        int32_t *dataCodewords, int32_t *corrections) {
    const uint8_t *m = ctx->matrix.moduleMatrix.modules;
    int32_t dark6 = 0, light5 = 0;
    for (int32_t p = 0; p < 48; ++p)
        dark6 += ringModule(m, 6, p) & 1;
    for (int32_t p = 0; p < 40; ++p)
        light5 += (ringModule(m, 5, p) & 1) ^ 1;
    const int32_t full = (light5 > 31 && dark6 > 37) ? 1 : 0;
    const int32_t r = full ? 7 : 5;
    const int32_t L = 8 * r, q = L / 4;
    int32_t best = -1, bestScore = -1;
    for (int32_t rot = 0; rot < 4; ++rot) {
        int32_t score = 0;
        for (int32_t k = 0; k < 4; ++k)
            for (int32_t d = -1; d <= 1; ++d) {
                const int32_t p = ((k + 4 - rot) % 4 * q + d + L) % L;
                score += (ringModule(m, r, p) & 1) == kOrientation[3 * k + d + 1];
            }
        if (score == 12) {
            best = rot;
            bestScore = score;
            break;
        }
        if (score > bestScore) {
            bestScore = score;
            best = rot;
        }
    }
    if (bestScore <= 5)
        return -1;
    // The message bits, clockwise from two past the top-left corner.
    uint8_t bits[40];
    const int32_t nbits = full ? 40 : 28;
    int32_t p = 2 + L - best * q, taken = 0;
    while (taken < nbits) {
        bits[taken++] = ringModule(m, r, p % L) & 1;
        ++p;
        if (full) {
            if (taken % 10 == 0)
                p += 3;
            else if (taken % 5 == 0)
                p += 1;
        } else if (taken % 7 == 0) {
            p += 3;
        }
    }
    uint8_t words[10];
    const int32_t nw = nbits / 4;
    for (int32_t k = 0; k < nw; ++k)
        words[k] = static_cast<uint8_t>(bits[4 * k] << 3 | bits[4 * k + 1] << 2 |
                                        bits[4 * k + 2] << 1 | bits[4 * k + 3]);
    const int32_t c = recace00(ctx, words, nw, full ? 6 : 5, nullptr, 0, 1, RS_FIELD_AZTEC_MODE);
    if (c < 0)
        return -2;
    *corrections = c;
    *compact = full ? 0 : 1;
    if (full) {
        *layers = (words[0] << 1 | words[1] >> 3) + 1;
        *dataCodewords = ((words[1] & 7) << 8 | words[2] << 4 | words[3]) + 1;
    } else {
        *layers = (words[0] >> 2) + 1;
        *dataCodewords = ((words[0] & 3) << 4 | words[1]) + 1;
    }
    return best;
}

namespace {

// What one decode of a located square found.
struct SquareDecode {
    int32_t rotation = -1;
    int32_t mirrored = 0;
    int32_t size = 0;
    FixPoint quad[4] = {};
    AztecResultFlags flags{};
    // Modules of the bull's-eye (the centre and the rings of side 3 to 9)
    // that the sampled core read in the wrong colour.
    int32_t bullseyeMisreads = 81;
};

// The modules of the bull's-eye's five inner rings (dark, light, dark,
// light, dark from the centre) that the binarised 15 x 15 core reads in the
// wrong colour.
int32_t bullseyeMisreads(const uint8_t *core) {
    // Rows 3 to 11 of the core, a bit per column 3 to 11 (bit 0 column 3),
    // set where the module is dark.
    static constexpr uint16_t kDark[9] = {0x1FF, 0x101, 0x17D, 0x145, 0x155,
                                          0x145, 0x17D, 0x101, 0x1FF};
    int32_t wrong = 0;
    for (int32_t row = 0; row < 9; ++row) {
        const uint8_t *m = core + (row + 3) * kCore + 3;
        for (int32_t col = 0; col < 9; ++col)
            wrong += (m[col] != 0) != ((kDark[row] >> col) & 1);
    }
    return wrong;
}

// Samples the core from the square (corners and side sizes in the frame's
// order), reads the mode message and decodes the symbol: the result of the
// sampling paths (0 decoded), -3 when the mode message is unreadable or the
// symbol lies outside the image, 999 stop. ringCheck is the ring check the
// square fit read on these corners (1 or -1), 0 when it is read here.
int32_t decodeSquare(DecoderContext *ctx, EdgeProbe *probe, int32_t ringClass,
                     const FixPoint squareIn[4], const int32_t sizesIn[4],
                     const int32_t strengthsIn[4], int32_t ringCheck, SquareDecode *out) {
    ModuleMatrix &mm = ctx->matrix.moduleMatrix;
    DecodeResult &res = ctx->result;
    FixPoint quad[4];
    int32_t sizes[4], strengths[4];
    std::memcpy(quad, squareIn, sizeof quad);
    std::memcpy(sizes, sizesIn, sizeof sizes);
    std::memcpy(strengths, strengthsIn, sizeof strengths);
    FixPoint frameQuad[4];
    std::memcpy(frameQuad, quad, sizeof frameQuad);
    int32_t frameSizes[4];
    std::memcpy(frameSizes, sizes, sizeof frameSizes);
    mm.rows = mm.columns = kCore;
    // The ring check as the square fit found it, or read here.
    if (ringCheck < 0 || (ringCheck == 0 && !bullseyeRingsAlternate(ctx, quad)))
        return -3;
    if (sampleAztecRings(ctx, probe, quad, sizes, strengths, 1, ringClass < 5) == kStop)
        return kStop;
    out->bullseyeMisreads = bullseyeMisreads(mm.modules);
    const bool mirrorOption = (ctx->settings.mirrorOptions & 4u) != 0;
    uint8_t reflected[kCore * kCore];
    if (mirrorOption) {
        uilsmb00(ctx, 0);
        std::memcpy(reflected, mm.second, sizeof reflected);
    }
    int32_t compact = 0, layers = 0, dataCodewords = 0, corrections = 0;
    int32_t rotation = readModeMessage(ctx, &compact, &layers, &dataCodewords, &corrections);
    int32_t mirrored = 0;
    if ((rotation < 0 || corrections == 3) && mirrorOption) {
        if (uiiytp00(ctx))
            return kStop;
        uint8_t upright[kCore * kCore];
        std::memcpy(upright, mm.modules, sizeof upright);
        std::memcpy(mm.modules, reflected, sizeof reflected);
        int32_t c2 = 0, l2 = 0, d2 = 0, k2 = 0;
        const int32_t r2 = readModeMessage(ctx, &c2, &l2, &d2, &k2);
        if (r2 >= 0 && (rotation < 0 || k2 <= 2)) {
            rotation = (4 - r2) % 4;
            compact = c2;
            layers = l2;
            dataCodewords = d2;
            corrections = k2;
            mirrored = 1;
        } else {
            std::memcpy(mm.modules, upright, sizeof upright);
        }
    }
    if (uiiytp00(ctx))
        return kStop;
    if (rotation < 0)
        return -3;
    const uint32_t limits = ctx->active.activeTimeLimits;
    if ((limits >> 16) != 0)
        ctx->time.searchDeadlineMs = ctx->time.decodeStartMs + (limits & 0xFFFFu);
    const int32_t size = aztecSymbolSize(compact, layers);
    if (size == 0)
        return -3;
    mm.rows = mm.columns = size;

    // The whole symbol must lie in the image (with some tolerance).
    {
        int64_t cx = 0, cy = 0, msum = 0;
        for (int32_t k = 0; k < 4; ++k) {
            cx += quad[k].x;
            cy += quad[k].y;
            msum += sizes[k];
        }
        cx /= 4;
        cy /= 4;
        const int64_t W = int64_t{size} * msum / 40 / 10; // pixels
        const ImageDesc &im = ctx->settings.image;
        int64_t px[4], py[4];
        for (int32_t k = 0; k < 4; ++k) {
            px[k] = (cx + (quad[k].x - cx) * (size - 1) / 14 + 512) >> 10;
            py[k] = (cy + (quad[k].y - cy) * (size - 1) / 14 + 512) >> 10;
        }
        const int64_t far = 45 * W / 128, near = 12 * W / 128;
        for (int32_t k = 0; k < 4; ++k) {
            if (px[k] < -far || py[k] < -far || px[k] > im.width - 1 + far ||
                py[k] > im.height - 1 + far)
                return -3;
            const int64_t mx = (px[k] + px[(k + 1) % 4]) / 2, my = (py[k] + py[(k + 1) % 4]) / 2;
            if (mx < -near || my < -near || mx > im.width - 1 + near || my > im.height - 1 + near)
                return -3;
        }
    }

    // Corner 0 becomes the symbol's top-left.
    FixPoint rq[4];
    int32_t rs[4], rt[4];
    for (int32_t k = 0; k < 4; ++k) {
        rq[(k + rotation) % 4] = frameQuad[k];
        rs[(k + rotation) % 4] = frameSizes[k];
        rt[(k + rotation) % 4] = strengths[k];
    }
    // Quad corners are ordered so that a mirrored symbol keeps its corner 0
    // at the top-left of the read orientation.
    res.passTimes[0] = static_cast<int32_t>(rtc_now_ms() - ctx->time.decodeStartMs);
    const uint32_t sampleStart = rtc_now_ms();
    FixPoint saved[4];
    int32_t savedSizes[4], savedStrengths[4];
    std::memcpy(saved, rq, sizeof saved);
    std::memcpy(savedSizes, rs, sizeof savedSizes);
    std::memcpy(savedStrengths, rt, sizeof savedStrengths);
    int32_t r;
    if (size > 86) {
        r = decodeViaReferenceGrid(ctx, probe, rq, rs, &out->flags, layers, dataCodewords,
                                   mirrored);
        if (r < 0 && r != kStop) {
            std::memcpy(rq, saved, sizeof saved);
            std::memcpy(rs, savedSizes, sizeof savedSizes);
            std::memcpy(rt, savedStrengths, sizeof savedStrengths);
            mm.rows = mm.columns = size;
            r = decodeViaRings(ctx, probe, rq, rs, rt, compact, &out->flags, layers, dataCodewords,
                               mirrored);
        }
    } else {
        r = decodeViaRings(ctx, probe, rq, rs, rt, compact, &out->flags, layers, dataCodewords,
                           mirrored);
        if (r < 0 && r != kStop) {
            std::memcpy(rq, saved, sizeof saved);
            std::memcpy(rs, savedSizes, sizeof savedSizes);
            mm.rows = mm.columns = size;
            const int32_t g = decodeViaReferenceGrid(ctx, probe, rq, rs, &out->flags, layers,
                                                     dataCodewords, mirrored);
            if (g == kStop || g == 0)
                r = g;
        }
    }
    res.passTimes[1] = static_cast<int32_t>(rtc_now_ms() - sampleStart);
    out->rotation = rotation;
    out->mirrored = mirrored;
    out->size = size;
    std::memcpy(out->quad, rq, sizeof rq);
    return r;
}

} // namespace

int32_t asmldc00(DecoderContext *ctx, const BullseyeFrame *frame, int32_t ringClass) {
    DecodeResult &res = ctx->result;
    EdgeProbe *probe = &ctx->toolbox.probe;
    // Side module sizes from the better measured point.
    int32_t useSecond = 0;
    if (ringClass == 5) {
        int32_t sa = 0, fa = 0;
        for (const BullseyeSide &s : frame->side) {
            sa += s.secondA;
            fa += s.firstA;
        }
        const int32_t ms = (sa + 2) / 4, mf = (fa + 2) / 4;
        int32_t ds = 0, df = 0;
        for (const BullseyeSide &s : frame->side) {
            ds += absv(s.secondA - ms);
            df += absv(s.firstA - mf);
        }
        useSecond = ds < df;
    }
    FixPoint quad[4];
    int32_t sizes[4], strengths[4];
    for (int32_t k = 0; k < 4; ++k) {
        const BullseyeSide &s = frame->side[k];
        quad[k] = s.corner;
        sizes[k] = useSecond ? (s.secondA + s.secondB) / 2 : (s.firstA + s.firstB) / 2;
        strengths[k] = s.strength;
    }
    // The measures are single run widths: on small blurred modules they read
    // a tenth to a quarter wide, and every ring measured outside the
    // bull's-eye would be stepped that much too far. The square's corners,
    // fitted over six modules, show the pitch far better: a measure more than
    // a twentieth away from it gives way to it.
    for (int32_t k = 0; k < 4; ++k) {
        const int64_t pitch = squarePitch(quad, k);
        if (pitch > 0 &&
            (20 * int64_t{sizes[k]} > 21 * pitch || 21 * int64_t{sizes[k]} < 20 * pitch))
            sizes[k] = static_cast<int32_t>(pitch);
    }
    SquareDecode got;
    int32_t r = decodeSquare(ctx, probe, ringClass, quad, sizes, strengths, frame->ringCheck, &got);
    // On modules of less than about 3.5 pixels the square's side probes can
    // place its corners a third of a module off, and every ring sampled
    // outward from it further. When that square read nothing, its corners
    // are fitted to the bull's-eye's own rings and the symbol is read once
    // more from there; only when the core showed a bull's-eye at all: no
    // more than 12 of its 81 modules in the wrong colour (a square a third
    // of a module off leaves about 10 there; clutter that passes for a
    // bull's-eye, a display's dots or a halftone print, 13 to 25).
    const int32_t meanSize = (sizes[0] + sizes[1] + sizes[2] + sizes[3] + 2) / 4;
    if (r != 0 && r != kStop && meanSize < kSmallModule && got.bullseyeMisreads <= 12) {
        FixPoint fitted[4];
        std::memcpy(fitted, quad, sizeof fitted);
        if (fitSquareToBullseyeRings(ctx, fitted, meanSize) == 1 && squareAllowed(ctx, fitted)) {
            int32_t fittedSizes[4];
            for (int32_t k = 0; k < 4; ++k) {
                const int32_t pitch = squarePitch(fitted, k);
                fittedSizes[k] = pitch > 0 ? pitch : sizes[k];
            }
            SquareDecode again;
            ctx->aztec.retryState |= 16u;
            const int32_t r2 =
                decodeSquare(ctx, probe, ringClass, fitted, fittedSizes, strengths, 0, &again);
            ctx->aztec.retryState &= static_cast<uint8_t>(~16u);
            // The second reading stands when it decoded or stopped; else the
            // first one's failure is reported (and routes the candidate on).
            if (r2 == 0 || r2 == kStop) {
                r = r2;
                got = again;
            }
        }
    }
    if (r == -3)
        return -3;
    const int32_t rotation = got.rotation, mirrored = got.mirrored, size = got.size;
    const FixPoint *rq = got.quad;
    const AztecResultFlags &flags = got.flags;
    if (r == kStop || uiiytp00(ctx))
        return kStop;
    // The two structured-append characters must fit in front of the data.
    if (r == 0 && (flags.flags & AZ_FLAG_STRUCTURED_APPEND) &&
        res.dataLength + 2 > RESULT_DATA_SIZE - 1)
        r = -8;
    if (r != 0) {
        res.dataLength = 0;
        const KXD_Callback status = ctx->settings.callbacks.status;
        if (status != nullptr && (ctx->active.activeSearchOptions & SEARCH_QUICK_MODE) == 0) {
            const bool first = ctx->aztec.failureCount == 0;
            if (ctx->aztec.failureCount < INT32_MAX)
                ++ctx->aztec.failureCount;
            if (first) {
                storeFrameCorners(ctx, frame, rotation);
                res.status = StatusFailureDecodeAztec;
                status(cdnrgt00(ctx));
            }
        }
        return r == -5 ? -4 : -5;
    }
    res.aimSymbology = 'z';
    res.aimModifier = aimModifier(flags);
    if (flags.flags & AZ_FLAG_STRUCTURED_APPEND) {
        std::memmove(res.data + 2, res.data, static_cast<size_t>(res.dataLength));
        const bool inRange =
            flags.position >= 1 && flags.position <= 26 && flags.count >= 1 && flags.count <= 26;
        res.data[0] = static_cast<uint8_t>(inRange ? 64 + flags.position : 64);
        res.data[1] = static_cast<uint8_t>(64 + flags.count);
        res.dataLength += 2;
        res.data[res.dataLength] = 0;
        if (flags.count <= 16)
            res.structuredAppend =
                static_cast<uint32_t>((flags.position - 1) << 12 | (flags.count - 1) << 8);
    }
    res.symbology = SYM_AZTEC;
    res.symbologyEx = 0;
    if (mirrored)
        res.resultFlags |= 1;
    if (ctx->linear.polarity == -1)
        res.resultFlags |= 2;
    ResultGeometry &g = ctx->toolbox.geometry;
    g.columns = g.rows = size;
    SymbolQuad q{{rq[0], rq[1], rq[2], rq[3]}};
    if (ctx->aztec.retryState & 8u)
        for (FixPoint &p : q.corner)
            p = fromUpsampled(ctx, p);
    uiiyae00(ctx, &q, SYM_AZTEC, 0);
    return uiiydr00(ctx);
}
