// Micro QR locating from one finder record: rendered zint Micro QR symbols
// M1 to M4, turned every way, read from a record of their finder built from
// the rendering's exact geometry.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <random>
#include <set>

#include "frame/geometry.h"
#include "frame/kxd_internal.h"
#include "kxd.h"
#include "modules.h"
#include "qr/qr_micro_locate.h"
#include "qrsample_support.h"
#include "support/image_description.h"
#include "support/points.h"

using namespace qrsampletest;

namespace {

struct MicroScene {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    int side = 0; // modules of the Micro QR (the matrix may be wider)
    std::string text;
};

const char *const kTexts[5] = {"", "31415", "MICRO2", "MICROQR M3", "Micro QR M4!"};

bool renderMicro(MicroScene *s, int version, const std::string &text, double moduleSize,
                 double angle) {
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    if (!modules_from_zint("MICROQR", text, s->modules, err, zo))
        return false;
    s->side = s->modules.cols;
    s->text = text;
    s->place.modules = &s->modules;
    s->place.moduleSize = moduleSize;
    s->place.angleDeg = angle;
    s->place.quietZone = 4;
    s->image = render_symbol(s->place, s->opts, nullptr, &err);
    return s->image.width > 0 && s->side == 9 + 2 * version;
}

FixPoint at(const MicroScene &s, double u, double v) {
    return modulePoint(s.place, s.opts, s.image, u, v);
}

// A directed line through two module-space points, pointing along `dir`.
FixLine lineAlong(const MicroScene &s, double u0, double v0, double u1, double v1,
                  const double dir[2]) {
    FixPoint a = at(s, u0, v0), b = at(s, u1, v1);
    if ((b.x - a.x) * dir[0] + (b.y - a.y) * dir[1] < 0)
        std::swap(a, b);
    FixLine l{};
    fxmtdr00(&l, a.x, a.y, b.x, b.y);
    return l;
}

// The record a finder fit leaves for the finder in module space [0, 7]^2:
// the first axis's lines run along whichever side direction points most to
// the right on the image, the second axis's a quarter turn clockwise from
// it; near ring lines before far ones along the other axis.
QrFinderRecord finderRecord(const MicroScene &s) {
    const FixPoint o = at(s, 0, 0), pu = at(s, 1, 0), pv = at(s, 0, 1);
    const double eu[2] = {double(pu.x - o.x), double(pu.y - o.y)};
    const double ev[2] = {double(pv.x - o.x), double(pv.y - o.y)};
    const double cand[4][2] = {{eu[0], eu[1]}, {-eu[0], -eu[1]}, {ev[0], ev[1]}, {-ev[0], -ev[1]}};
    int best = 0;
    for (int k = 1; k < 4; ++k)
        if (cand[k][0] > cand[best][0] + 1e-6)
            best = k;
    const double a[2] = {cand[best][0], cand[best][1]};
    const double b[2] = {-a[1], a[0]};
    const bool aAlongU = best < 2;
    // Ring and centre lines at module offsets 0.5, 3.5 and 6.5.
    const double offs[3] = {0.5, 3.5, 6.5};
    auto family = [&](bool alongU, const double dir[2], const double across[2], FixLine out[3]) {
        FixLine l[3];
        double key[3];
        for (int i = 0; i < 3; ++i) {
            const double o2 = offs[i];
            l[i] = alongU ? lineAlong(s, 0, o2, 7, o2, dir) : lineAlong(s, o2, 0, o2, 7, dir);
            const FixPoint p = alongU ? at(s, 3.5, o2) : at(s, o2, 3.5);
            key[i] = p.x * across[0] + p.y * across[1];
        }
        const int first = key[0] < key[2] ? 0 : 2;
        out[0] = l[first];
        out[1] = l[1];
        out[2] = l[2 - first];
    };
    QrFinderRecord f{};
    family(aAlongU, a, b, &f.lines[0]);
    family(!aAlongU, b, a, &f.lines[3]);
    fxmtpi00(&f.side[0], f.lines[0], f.lines[4]);
    fxmtpi00(&f.side[1], f.lines[5], f.lines[1]);
    fxmtpi00(&f.side[2], f.lines[2], f.lines[4]);
    fxmtpi00(&f.side[3], f.lines[3], f.lines[1]);
    fxmtpi00(&f.centre, f.lines[1], f.lines[4]);
    fxmtpi00(&f.corner[0], f.lines[3], f.lines[0]);
    fxmtpi00(&f.corner[1], f.lines[5], f.lines[0]);
    fxmtpi00(&f.corner[2], f.lines[5], f.lines[2]);
    fxmtpi00(&f.corner[3], f.lines[3], f.lines[2]);
    f.width[0] = f.width[1] = static_cast<int32_t>(std::lround(7 * s.place.moduleSize));
    return f;
}

int g_statusCalls = 0;
void countStatus(int) {
    ++g_statusCalls;
}

// A context as the QR road leaves it when it offers a finder to qcretm00.
std::unique_ptr<DecoderContext> microContext(const MicroScene &s, int polarity = 1) {
    auto ctx = makeContext();
    ctx->active.activeSymbologyMask |= SYM_MICROQR;
    ctx->linear.polarity = polarity;
    ctx->result.status = StatusFoundQRCode;
    EdgeProbe &p = ctx->toolbox.probe;
    p = EdgeProbe{};
    p.ratioNum = 150; // the candidate's edge contrast
    p.ratioDen = 6;
    p.polaritySign = polarity;
    p.span = 1;
    p.auxWord = 1;
    describeImage(ctx.get(), s.image);
    return ctx;
}

// Distance in pixels between a result corner and a FixPoint.
double cornerError(const DecoderContext *ctx, int k, FixPoint truth) {
    return std::hypot(ctx->result.corners[k][0] - truth.x / 1024.0,
                      ctx->result.corners[k][1] - truth.y / 1024.0);
}

// Which record corner (the orientation's corner 0) the result's corner 0 is.
int cornerUsed(const DecoderContext *ctx, const QrFinderRecord &f) {
    int best = 0;
    double bestD = 1e9;
    for (int k = 0; k < 4; ++k) {
        const double d = cornerError(ctx, 0, f.corner[k]);
        if (d < bestD)
            bestD = d, best = k;
    }
    return best;
}

void expectDecoded(DecoderContext *ctx, const MicroScene &s, const QrFinderRecord &f,
                   const std::string &what) {
    const int n = s.side;
    ASSERT_EQ(qcretm00(ctx, &ctx->toolbox.probe, const_cast<QrFinderRecord *>(&f)), 0) << what;
    EXPECT_EQ(resultText(ctx), s.text) << what;
    EXPECT_EQ(ctx->matrix.moduleMatrix.rows, n) << what;
    // Corners: the centres of the corner modules, finder corner first, then
    // along the top row.
    const double h = 0.5, e = n - 0.5;
    const FixPoint truth[4] = {at(s, h, h), at(s, e, h), at(s, e, e), at(s, h, e)};
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(cornerError(ctx, k, truth[k]), 1.5) << what << " corner " << k;
}

TEST(MicroQrLocate, EveryVersionEveryTurn) {
    const double angles[] = {0, 30, 45, 90, 180, 270};
    std::set<int> cornersUsed;
    int i = 0;
    for (int version = 1; version <= 4; ++version) {
        for (double angle : angles) {
            MicroScene s;
            s.opts.blurSigma = 0.6;
            s.opts.noiseSigma = 4;
            s.opts.seed = static_cast<uint32_t>(7 + i);
            const double module = 3 + (i++ % 3); // 3, 4 and 5 pixels
            ASSERT_TRUE(renderMicro(&s, version, kTexts[version], module, angle));
            auto ctx = microContext(s);
            const QrFinderRecord f = finderRecord(s);
            char what[48];
            snprintf(what, sizeof what, "M%d at %d deg, %d px", version, int(angle), int(module));
            expectDecoded(ctx.get(), s, f, what);
            if (std::fmod(angle, 90) == 0)
                cornersUsed.insert(cornerUsed(ctx.get(), f));
            // The caller gets its probe back as it gave it.
            EXPECT_EQ(ctx->toolbox.probe.ratioDen, 6);
            EXPECT_EQ(ctx->toolbox.probe.halfWidth, 0);
        }
    }
    // The quarter turns put the symbol's corner at each of the finder's
    // four corners: all four orientations decode.
    EXPECT_EQ(cornersUsed.size(), 4u);
}

TEST(MicroQrLocate, LightOnDarkAndMirrored) {
    {
        MicroScene s;
        s.place.lightOnDark = true;
        ASSERT_TRUE(renderMicro(&s, 3, kTexts[3], 4, 30));
        auto ctx = microContext(s, -1);
        expectDecoded(ctx.get(), s, finderRecord(s), "light on dark");
        EXPECT_EQ(ctx->result.resultFlags & 2, 2);
    }
    MicroScene s;
    s.place.mirror = true;
    ASSERT_TRUE(renderMicro(&s, 4, kTexts[4], 4, 90));
    auto ctx = microContext(s);
    QrFinderRecord f = finderRecord(s);
    // Mirror images are read only when allowed; then the result says so.
    EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10);
    EXPECT_EQ(ctx->result.dataLength, 0);
    ctx->settings.mirrorOptions |= 2;
    ctx->result.status = StatusFoundQRCode;
    ASSERT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), 0);
    EXPECT_EQ(resultText(ctx.get()), s.text);
    EXPECT_EQ(ctx->result.resultFlags & 1, 1);
}

// The top-left finder of a plain QR Code is no Micro QR: no read and no
// failure report.
TEST(MicroQrLocate, QrCodeFinderIsNotMicroQr) {
    for (int version : {1, 2, 4}) {
        MicroScene s;
        std::string err;
        ZintOptions zo;
        zo.extraArgs = {"--vers=" + std::to_string(version)};
        ASSERT_TRUE(modules_from_zint("QRCODE", "not micro", s.modules, err, zo));
        s.place.modules = &s.modules;
        s.place.moduleSize = 4;
        s.place.angleDeg = 30 * version;
        s.image = render_symbol(s.place, s.opts, nullptr, &err);
        ASSERT_GT(s.image.width, 0);
        auto ctx = microContext(s);
        g_statusCalls = 0;
        ctx->settings.callbacks.status = countStatus;
        QrFinderRecord f = finderRecord(s);
        EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10) << version;
        EXPECT_EQ(g_statusCalls, 0) << version;
        EXPECT_EQ(ctx->result.status, StatusFoundQRCode);
    }
}

// A Micro QR whose data modules are scrambled is located but not read: one
// status-64 report per decode, with its corners.
TEST(MicroQrLocate, DestroyedDataReportedOncePerDecode) {
    MicroScene s;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=4"};
    ASSERT_TRUE(modules_from_zint("MICROQR", kTexts[4], s.modules, err, zo));
    const int n = s.modules.cols;
    std::mt19937 rng(5);
    for (int r = 1; r < n; ++r)
        for (int c = 1; c < n; ++c) {
            const bool fixed = (r < 9 && c < 9);
            if (!fixed && (rng() & 1))
                s.modules.cells[r * n + c] ^= 1;
        }
    s.side = n;
    s.place.modules = &s.modules;
    s.place.moduleSize = 4;
    s.place.angleDeg = 20;
    s.image = render_symbol(s.place, s.opts, nullptr, &err);
    auto ctx = microContext(s);
    g_statusCalls = 0;
    ctx->settings.callbacks.status = countStatus;
    QrFinderRecord f = finderRecord(s);
    EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10);
    EXPECT_EQ(g_statusCalls, 1);
    EXPECT_EQ(ctx->result.status, StatusFailureDecodeMicroQR);
    const double h = 0.5, e = n - 0.5;
    const FixPoint truth[4] = {at(s, h, h), at(s, e, h), at(s, e, e), at(s, h, e)};
    for (int k = 0; k < 4; ++k)
        EXPECT_LE(cornerError(ctx.get(), k, truth[k]), 1.5) << k;
    // The same decode meets the finder again: no second report.
    ctx->result.status = StatusFoundQRCode;
    EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10);
    EXPECT_EQ(g_statusCalls, 1);
    // Quick mode never reports; the next decode reports again.
    ctx->qr.microFailureReportCount = 0;
    ctx->active.activeSearchOptions |= 0x10000000u;
    EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10);
    EXPECT_EQ(g_statusCalls, 1);
    ctx->active.activeSearchOptions = 0;
    EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10);
    EXPECT_EQ(g_statusCalls, 2);
}

// Timing runs that lie: a light timing module printed dark merges three
// modules into one element; marks in the quiet zone continue one timing
// pattern. Both still give the true size.
TEST(MicroQrLocate, DamagedAndOverlongTimingRuns) {
    {
        MicroScene s;
        std::string err;
        ZintOptions zo;
        zo.extraArgs = {"--vers=2"};
        ASSERT_TRUE(modules_from_zint("MICROQR", kTexts[2], s.modules, err, zo));
        s.modules.cells[9] = 1; // row 0, column 9
        s.side = s.modules.cols;
        s.text = kTexts[2];
        s.place.modules = &s.modules;
        s.place.moduleSize = 4;
        s.image = render_symbol(s.place, s.opts, nullptr, &err);
        auto ctx = microContext(s);
        expectDecoded(ctx.get(), s, finderRecord(s), "merged timing module");
    }
    MicroScene s;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=2"};
    ASSERT_TRUE(modules_from_zint("MICROQR", kTexts[2], s.modules, err, zo));
    // Widen the matrix by four columns that are light but for two dots in
    // row 0: the top timing seems to go on for two more pairs.
    const SymbolModules m = s.modules;
    const int n = m.cols, w = n + 4;
    s.modules.cols = w;
    s.modules.cells.assign(static_cast<size_t>(w) * m.rows, 0);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < n; ++c)
            s.modules.cells[r * w + c] = m.cells[r * n + c];
    s.modules.cells[n + 1] = 1;
    s.modules.cells[n + 3] = 1;
    s.side = n;
    s.text = kTexts[2];
    s.place.modules = &s.modules;
    s.place.moduleSize = 4;
    s.image = render_symbol(s.place, s.opts, nullptr, &err);
    auto ctx = microContext(s);
    expectDecoded(ctx.get(), s, finderRecord(s), "marks beyond the timing");
}

// Modules of little more than a pixel, blurred: a light module between dark
// ones samples grey and a single threshold takes it for dark. The sampler
// reads them once more from interpolated grey values set against their
// neighbours. qsmldm00 gets the exact quad of the corner-module centres.
TEST(MicroQrLocate, SmallBlurredModulesReadAgainstTheirNeighbours) {
    int reads = 0, shots = 0;
    for (int version = 1; version <= 4; ++version)
        for (double module : {1.5, 1.75, 2.0})
            for (double angle : {0.0, 20.0, 45.0, 75.0})
                for (double blur : {0.6, 0.8}) {
                    MicroScene s;
                    s.opts.blurSigma = blur;
                    s.opts.noiseSigma = 3;
                    s.opts.supersample = 4;
                    s.opts.seed = static_cast<uint32_t>(11 + shots++);
                    ASSERT_TRUE(renderMicro(&s, version, kTexts[version], module, angle));
                    auto ctx = microContext(s);
                    const int n = s.side;
                    ctx->matrix.moduleMatrix.rows = n;
                    ctx->matrix.moduleMatrix.columns = n;
                    const double h = 0.5, e = n - 0.5;
                    const SymbolQuad quad{{at(s, h, h), at(s, e, h), at(s, e, e), at(s, h, e)}};
                    const int32_t r = qsmldm00(ctx.get(), &quad, 0);
                    ASSERT_TRUE(r == 0 || r == -1) << r;
                    if (r != 0)
                        continue;
                    EXPECT_EQ(resultText(ctx.get()), s.text)
                        << "M" << version << " at " << module << " px, " << angle << " deg";
                    ++reads;
                }
    printf("small blurred Micro QR from the exact quad: %d of %d\n", reads, shots);
    // 91 of 96 when measured (18 with the sharpened nearest pixel and the
    // edge-transition passes alone).
    EXPECT_GE(reads, 89);
}

// A dark bar against the lower half of the symbol's far side (a mark
// printed next to it) tilts the far border the probe finds: the far corner
// lands off the parallelogram of the three others and the grid on it fails.
// The grid on the parallelogram reads.
TEST(MicroQrLocate, FarCornerOffTheParallelogram) {
    for (int version = 1; version <= 4; ++version)
        for (double angle : {0.0, 30.0, 120.0}) {
            MicroScene s;
            std::string err;
            ZintOptions zo;
            zo.extraArgs = {"--vers=" + std::to_string(version)};
            ASSERT_TRUE(modules_from_zint("MICROQR", kTexts[version], s.modules, err, zo));
            const SymbolModules m = s.modules;
            const int n = m.cols, w = n + 2;
            s.modules.cols = w;
            s.modules.cells.assign(static_cast<size_t>(w) * m.rows, 0);
            for (int r = 0; r < m.rows; ++r)
                for (int c = 0; c < n; ++c)
                    s.modules.cells[r * w + c] = m.cells[r * n + c];
            for (int r = n / 2; r < n; ++r)
                s.modules.cells[r * w + n] = 1;
            s.side = n;
            s.text = kTexts[version];
            s.place.modules = &s.modules;
            s.place.moduleSize = 4;
            s.place.angleDeg = angle;
            s.image = render_symbol(s.place, s.opts, nullptr, &err);
            auto ctx = microContext(s);
            QrFinderRecord f = finderRecord(s);
            EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), 0)
                << "M" << version << " at " << angle << " deg";
            EXPECT_EQ(resultText(ctx.get()), s.text) << "M" << version << " at " << angle;
        }
}

// Symbols at the image border: probes that would leave the image end their
// orientation; nothing reads outside the image.
TEST(MicroQrLocate, ProbesLeavingTheImage) {
    for (int edge = 0; edge < 4; ++edge) {
        MicroScene s;
        ASSERT_TRUE(renderMicro(&s, 3, kTexts[3], 4, 0));
        // Cut the image just outside the finder on one side.
        const GreyImage full = s.image;
        QrFinderRecord f = finderRecord(s); // in the full image's frame
        const FixPoint c0 = at(s, 0, 0), c2 = at(s, s.side, s.side);
        int x0 = 0, y0 = 0, x1 = full.width, y1 = full.height;
        if (edge == 0)
            x0 = c0.x / 1024 - 1;
        if (edge == 1)
            y0 = c0.y / 1024 - 1;
        if (edge == 2)
            x1 = c2.x / 1024 + 2;
        if (edge == 3)
            y1 = c2.y / 1024 + 2;
        s.image.width = x1 - x0;
        s.image.height = y1 - y0;
        s.image.pixels.assign(static_cast<size_t>(s.image.width) * s.image.height, 0);
        for (int y = 0; y < s.image.height; ++y)
            for (int x = 0; x < s.image.width; ++x)
                s.image.pixels[y * s.image.width + x] = full.pixels[(y + y0) * full.width + x + x0];
        auto ctx = microContext(s);
        // Move the record to the crop.
        auto shift = [&](FixPoint &p) {
            p.x -= x0 * 1024;
            p.y -= y0 * 1024;
        };
        for (FixPoint &p : f.side)
            shift(p);
        shift(f.centre);
        for (FixPoint &p : f.corner)
            shift(p);
        for (FixLine &l : f.lines) {
            const int32_t major = l.orientation == 1 ? x0 : y0,
                          minor = l.orientation == 1 ? y0 : x0;
            l.intercept = static_cast<int32_t>(l.intercept - minor * 1024 +
                                               int64_t{l.slope} * major * 1024 / 1024);
        }
        const int32_t r = qcretm00(ctx.get(), &ctx->toolbox.probe, &f);
        // Cut beside the finder, the border probes of the true orientation
        // fail; cut beyond the far side, the runs end at the image and the
        // probes beyond them find the symbol going on.
        EXPECT_EQ(r, edge < 2 ? -10 : 0) << edge;
    }
}

// Records of nonsense on noise: never a read, never a read outside the image.
TEST(MicroQrLocate, RandomRecordsOnNoise) {
    MicroScene s;
    ASSERT_TRUE(renderMicro(&s, 1, kTexts[1], 3, 10));
    std::mt19937 rng(11);
    for (uint8_t &p : s.image.pixels)
        if (rng() % 4 == 0)
            p = static_cast<uint8_t>(rng());
    auto ctx = microContext(s);
    const int w = s.image.width, h = s.image.height;
    std::uniform_int_distribution<int32_t> px(-20 * 1024, (w + 20) * 1024);
    std::uniform_int_distribution<int32_t> py(-20 * 1024, (h + 20) * 1024);
    std::uniform_int_distribution<int32_t> width(-5, 200);
    for (int it = 0; it < 300; ++it) {
        QrFinderRecord f{};
        for (FixPoint &p : f.side)
            p = FixPoint{px(rng), py(rng)};
        for (FixLine &l : f.lines) {
            const FixPoint a{px(rng), py(rng)}, b{px(rng), py(rng)};
            fxmtdr00(&l, a.x, a.y, b.x, b.y);
        }
        f.width[0] = width(rng);
        f.width[1] = width(rng);
        ctx->result.status = StatusFoundQRCode;
        EXPECT_EQ(qcretm00(ctx.get(), &ctx->toolbox.probe, &f), -10) << it;
    }
}

// The run repairs on a hand-made slot.
TEST(MicroQrLocate, AdjustTimingRuns) {
    ProbeEdgeSlot s{};
    auto load = [&](std::initializer_list<int32_t> edges) {
        int i = 0;
        for (int32_t e : edges)
            s.edges[i++] = e;
        for (int k = 0; k + 1 < i; ++k)
            s.widths[k] = s.edges[k + 1] - s.edges[k];
        s.count = i - 1;
    };
    // A light module printed dark: 10 + (30) + 10 + 10 -> six elements of 10.
    load({100, 110, 140, 150, 160});
    int32_t n = 4;
    ASSERT_EQ(adjustTimingRuns(&s, &n, MICROQR_TIMING_SPLIT), 0);
    ASSERT_EQ(n, 6);
    const int32_t split[7] = {100, 110, 120, 130, 140, 150, 160};
    for (int k = 0; k <= 6; ++k)
        EXPECT_EQ(s.edges[k], split[k]) << k;
    // A pair missing in front.
    load({120, 130, 140, 150, 160});
    n = 4;
    ASSERT_EQ(adjustTimingRuns(&s, &n, MICROQR_TIMING_FRONT), 0);
    EXPECT_EQ(s.edges[0], 100);
    EXPECT_EQ(s.edges[1], 110);
    EXPECT_EQ(s.edges[6], 160);
    // The last element cut short: it gets its colour's mean and a pair follows.
    load({100, 110, 120, 130, 134});
    n = 4;
    ASSERT_EQ(adjustTimingRuns(&s, &n, MICROQR_TIMING_LAST), 0);
    EXPECT_EQ(s.edges[4], 140);
    EXPECT_EQ(s.edges[6], 160);
    EXPECT_EQ(s.widths[5], 10);
    // Too short a run is left alone.
    load({100, 110, 120});
    n = 2;
    EXPECT_EQ(adjustTimingRuns(&s, &n, MICROQR_TIMING_SPLIT), -1);
    EXPECT_EQ(n, 2);
}

// Fits label the finder's sides and direct its lines as their probes ran:
// the same finder under other labels reads the same.
TEST(MicroQrLocate, AnyLabellingOfTheFinder) {
    MicroScene s;
    ASSERT_TRUE(renderMicro(&s, 2, kTexts[2], 4, 30));
    const QrFinderRecord base = finderRecord(s);
    for (int variant = 0; variant < 5; ++variant) {
        QrFinderRecord f = base;
        if (variant == 1) // every line pointing the other way
            for (FixLine &l : f.lines)
                l.dirX = -l.dirX, l.dirY = -l.dirY;
        if (variant == 2) { // near and far sides of the first axis exchanged
            std::swap(f.lines[0], f.lines[2]);
            std::swap(f.side[0], f.side[2]);
        }
        if (variant == 3) { // the same for the second axis
            std::swap(f.lines[3], f.lines[5]);
            std::swap(f.side[1], f.side[3]);
        }
        if (variant == 4) { // the two axes exchanged
            for (int k = 0; k < 3; ++k)
                std::swap(f.lines[k], f.lines[k + 3]);
            std::swap(f.side[0], f.side[3]);
            std::swap(f.side[1], f.side[2]);
            std::swap(f.width[0], f.width[1]);
        }
        auto ctx = microContext(s);
        expectDecoded(ctx.get(), s, f, "variant " + std::to_string(variant));
    }
}

// Through the whole decoder: the finder search fits the finder and offers
// it to the Micro QR locator.
std::string g_decoded;
uint32_t g_symbology = 0;
void keepResult(int) {
    const DecoderContext *ctx = kxd_context();
    g_decoded.assign(reinterpret_cast<const char *>(ctx->result.data),
                     static_cast<size_t>(ctx->result.dataLength));
    g_symbology = ctx->result.symbology;
}
int g_microFailures = 0;
void countMicroFailures(int) {
    if (kxd_context()->result.status == StatusFailureDecodeMicroQR)
        ++g_microFailures;
}

int32_t decodeImage(const GreyImage &img) {
    KXD_Set(1, 0, reinterpret_cast<intptr_t>(img.pixels.data()));
    KXD_SetInt(1, 1, img.width);
    KXD_SetInt(1, 2, img.height);
    KXD_SetInt(1, 3, img.width);
    g_decoded.clear();
    return KXD_Decode(1);
}

TEST(MicroQrLocate, DecoderReadsMicroQrAndReportsAFailedOneOncePerDecode) {
    kxd_resetLibraryForTests();
    ASSERT_EQ(KXD_Create(), 1);
    DecoderContext *ctx = kxd_context();
    ASSERT_NE(ctx, nullptr);
    ctx->settings.symbologyMask = SYM_MICROQR;
    KXD_SetCB(1, 10, keepResult);
    KXD_SetCB(1, 12, countMicroFailures);
    for (int version = 1; version <= 4; ++version) {
        MicroScene s;
        ASSERT_TRUE(renderMicro(&s, version, kTexts[version], 4, 25.0 * version));
        decodeImage(s.image);
        EXPECT_EQ(g_decoded, s.text) << version;
        EXPECT_EQ(g_symbology, SYM_MICROQR) << version;
    }
    // Scrambled data: one report per decode, whatever the candidates.
    MicroScene s;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=3"};
    ASSERT_TRUE(modules_from_zint("MICROQR", kTexts[3], s.modules, err, zo));
    const int n = s.modules.cols;
    std::mt19937 rng(3);
    for (int r = 1; r < n; ++r)
        for (int c = 1; c < n; ++c)
            if (!(r < 9 && c < 9) && (rng() & 1))
                s.modules.cells[r * n + c] ^= 1;
    s.place.modules = &s.modules;
    s.place.moduleSize = 4;
    s.image = render_symbol(s.place, s.opts, nullptr, &err);
    for (int decode = 1; decode <= 2; ++decode) {
        g_microFailures = 0;
        decodeImage(s.image);
        EXPECT_TRUE(g_decoded.empty());
        EXPECT_EQ(g_microFailures, 1) << decode;
    }
    kxd_resetLibraryForTests();
}

} // namespace
