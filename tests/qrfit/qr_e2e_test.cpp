// QR Code read end to end through KXD_Decode: zint symbols rendered by the
// toolkit at several versions, angles and both polarities come back with
// their exact text and corners; a symbol whose data is destroyed is reported
// once; and a table of harder renders keeps its read rate with no misread.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

#include "frame/settings.h"
#include "kxd.h"
#include "qr_e2e_support.h"
#include "render.h"

using namespace qrfittest;

namespace {

struct Rendered {
    GreyImage image;
    std::array<double, 8> outer{};   // outer corners of the symbol
    std::array<double, 8> centres{}; // centres of the corner modules
};

bool renderQr(Rendered *out, const std::string &text, int version, SymbolPlacement place,
              RenderOptions opts) {
    SymbolModules m;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    if (!modules_from_zint("QRCODE", text, m, err, zo))
        return false;
    place.modules = &m;
    RenderedSymbol placed;
    out->image = render_symbol(place, opts, &placed, &err);
    if (out->image.width == 0)
        return false;
    const double n = m.cols;
    const double uv[4][2] = {{0.5, 0.5}, {n - 0.5, 0.5}, {n - 0.5, n - 0.5}, {0.5, n - 0.5}};
    for (int k = 0; k < 4; ++k) {
        // Pixel (x, y) covers [x, x + 1): its integer coordinate is its centre.
        out->outer[2 * k] = placed.corners[k].x - 0.5;
        out->outer[2 * k + 1] = placed.corners[k].y - 0.5;
        const Point2 c =
            render_map_point(place, opts, out->image.width, out->image.height, uv[k][0], uv[k][1]);
        out->centres[2 * k] = c.x - 0.5;
        out->centres[2 * k + 1] = c.y - 0.5;
    }
    return true;
}

// Errors of the result's corners against the symbol's corners (its outer
// outline or the centres of its corner modules, whichever fits), worst last.
std::array<double, 4> cornerErrors(const DecodedSymbol &s, const Rendered &r) {
    const auto a = cornerErrorList(s, r.outer), b = cornerErrorList(s, r.centres);
    const double worstA = *std::max_element(a.begin(), a.end());
    const double worstB = *std::max_element(b.begin(), b.end());
    auto e = worstA < worstB ? a : b;
    std::sort(e.begin(), e.end());
    return e;
}

// Three corners within a pixel (in x and in y); the fourth, which the
// outline places from the bottom-right alignment pattern or the borders,
// within 1.5 pixels (measured up to 1.33 for version 2 at 30 degrees).
void expectCorners(const DecodedSymbol &s, const Rendered &r) {
    const auto e = cornerErrors(s, r);
    EXPECT_LE(e[2], 1.0);
    EXPECT_LE(e[3], 1.5);
}

TEST(QrEndToEnd, VersionsAnglesAndPolarities) {
    struct Case {
        int version;
        double angle;
        bool lightOnDark;
    };
    std::vector<Case> cases;
    for (int v : {1, 2, 7, 10, 25, 40})
        for (double a : {0.0, 30.0, 45.0})
            cases.push_back({v, a, false});
    for (int v : {1, 2, 7, 25})
        cases.push_back({v, 30.0, true});
    cases.push_back({10, 0.0, true});
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " angle " << c.angle
                                        << (c.lightOnDark ? " light-on-dark" : ""));
        const std::string text = "KX4270 QR v" + std::to_string(c.version);
        SymbolPlacement p;
        p.moduleSize = 3;
        p.angleDeg = c.angle;
        p.lightOnDark = c.lightOnDark;
        p.quietZone = 6;
        Rendered r;
        ASSERT_TRUE(renderQr(&r, text, c.version, p, RenderOptions{}));
        // Light-on-dark symbols are searched once the QR polarity (property
        // 210) admits both.
        const DecodeRun run =
            decodeImage(r.image, {{decoderParam_QRCOpolarity, c.lightOnDark ? 0 : 1}});
        EXPECT_EQ(run.rc, 0);
        ASSERT_EQ(run.results.size(), 1u);
        EXPECT_EQ(run.results[0].text, text);
        EXPECT_EQ(run.results[0].symbology, uint32_t{SYM_QRCODE});
        expectCorners(run.results[0], r);
    }
}

// Two pixels per module, the ultra-small retry (property 680) on, in a frame
// with room around the symbol as a reader's camera gives it. The sweep's
// point classifier samples 6 pixels before and 64 beyond a candidate edge,
// so a symbol cropped to a 4-module quiet zone at this size (an image of
// 62 to 74 pixels) cannot be classified at all; the frame here is 240 x 180.
TEST(QrEndToEnd, TwoPixelsPerModuleInAFrame) {
    struct Case {
        int version;
        double angle;
    };
    const Case cases[] = {{1, 0}, {2, 0}, {3, 0}, {2, 30}, {3, 30}};
    for (const Case &c : cases) {
        SCOPED_TRACE(testing::Message() << "version " << c.version << " angle " << c.angle);
        const std::string text = "2px v" + std::to_string(c.version);
        SymbolPlacement p;
        p.moduleSize = 2;
        p.angleDeg = c.angle;
        p.quietZone = 4;
        RenderOptions o;
        o.width = 240;
        o.height = 180;
        Rendered r;
        ASSERT_TRUE(renderQr(&r, text, c.version, p, o));
        const DecodeRun run = decodeImage(r.image, {{decoderParam_QRCOultraSmall, 1}});
        EXPECT_EQ(run.rc, 0);
        ASSERT_EQ(run.results.size(), 1u);
        EXPECT_EQ(run.results[0].text, text);
        // Upright, the corners are as close as at 3 px/module; rotated, the
        // outline of a 2-pixel grid lands within one module (measured up to
        // 1.65 pixels for version 2 at 30 degrees).
        if (c.angle == 0)
            expectCorners(run.results[0], r);
        else
            EXPECT_LE(cornerErrors(run.results[0], r)[3], 2.0);
    }
}

// Grey noise of sigma 15 over a frame holding a Code 128 and a QR Code:
// the search holds its sweep edges and borders above the image's noise and
// still finds both.
TEST(QrEndToEnd, NoisyFrameWithCode128AndQr) {
    SymbolModules code128, qr;
    std::string err;
    ASSERT_TRUE(modules_from_zint("CODE128", "KX-24 n0123", code128, err)) << err;
    ASSERT_TRUE(modules_from_zint("QRCODE", "KX4270 noisy frame QR", qr, err)) << err;
    for (double sigma : {10.0, 15.0, 20.0}) {
        SCOPED_TRACE(testing::Message() << "noise " << sigma);
        SymbolPlacement c;
        c.modules = &code128;
        c.moduleSize = 2.5;
        c.centreX = 230;
        c.centreY = 120;
        c.angleDeg = 8;
        SymbolPlacement q;
        q.modules = &qr;
        q.moduleSize = 4;
        q.centreX = 500;
        q.centreY = 340;
        q.angleDeg = 20;
        RenderOptions o;
        o.width = 640;
        o.height = 480;
        o.noiseSigma = sigma;
        o.seed = 24;
        const GreyImage img = render_symbols({c, q}, o);
        ASSERT_GT(img.width, 0);
        const DecodeRun run = decodeImage(img, {{decoderParam_C128enable, 1}});
        std::vector<std::string> texts;
        for (const DecodedSymbol &s : run.results)
            texts.push_back(s.text);
        std::sort(texts.begin(), texts.end());
        EXPECT_EQ(texts, (std::vector<std::string>{"KX-24 n0123", "KX4270 noisy frame QR"}));
    }
}

TEST(QrEndToEnd, DestroyedDataIsReportedOncePerDecode) {
    // Version 3 at the lowest error correction, grey over most of its data:
    // the finders and the timing patterns stay, the data cannot be read.
    SymbolModules m;
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=3", "--secure=1"};
    ASSERT_TRUE(modules_from_zint("QRCODE", "destroyed data area", m, err, zo));
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = 4;
    p.angleDeg = 10;
    RenderOptions o;
    const GreyImage plain = render_symbol(p, o);
    ASSERT_GT(plain.width, 0);
    std::vector<Point2> poly;
    for (const auto &uv : {std::pair{9.0, 9.0}, {20.0, 9.0}, {20.0, 20.0}, {9.0, 20.0}})
        poly.push_back(render_map_point(p, o, plain.width, plain.height, uv.first, uv.second));
    o.occlusions.push_back(Occlusion{poly, 128});
    o.width = plain.width;
    o.height = plain.height;
    const GreyImage img = render_symbol(p, o);
    ASSERT_GT(img.width, 0);
    const DecodeRun run = decodeImage(img);
    EXPECT_TRUE(run.results.empty());
    int reports = 0;
    for (int32_t s : run.statuses)
        reports += s == 63 ? 1 : 0;
    EXPECT_EQ(reports, 1);
}

} // namespace

namespace {

// A table of harder renders: module size 1.5 to 8 pixels, angles, tilt,
// blur, noise and uneven light. The read rate is printed and must stay at
// or above the floor measured when this table was made; nothing may be
// misread.
// Reads of the table: 36 of 40 (the misses are version 1 at 1.5 pixels per
// module; 34 before the sweep's finder windows reached the QR road through
// the bull's-eye test).
constexpr int kRateFloor = 35;

TEST(QrEndToEnd, ReadRateTable) {
    const double sizes[] = {1.5, 2, 2.5, 3, 4, 5, 6, 8};
    int reads = 0, misreads = 0, total = 0;
    for (int i = 0; i < 40; ++i) {
        const double module = sizes[i % 8];
        SymbolPlacement p;
        p.moduleSize = module;
        p.angleDeg = (i * 37) % 90;
        p.quietZone = 4;
        if (i % 3 != 0)
            p.perspective = toolkit_tilt_homography(8.0 * (i % 3), 5.0 * ((i / 3) % 3), 800);
        RenderOptions o;
        o.blurSigma = 0.3 * (i % 4) * std::min(module / 3.0, 1.0);
        o.noiseSigma = 2.0 * (i % 5);
        o.illumination = (i % 2) * 0.35;
        o.seed = 100 + i;
        const int version = 1 + (i % 4) * 2;
        const std::string text = "rate " + std::to_string(i);
        Rendered r;
        ASSERT_TRUE(renderQr(&r, text, version, p, o));
        const DecodeRun run = decodeImage(r.image, {{decoderParam_QRCOultraSmall, 1}});
        ++total;
        bool read = false;
        for (const DecodedSymbol &s : run.results) {
            if (s.text == text)
                read = true;
            else
                ++misreads;
        }
        reads += read ? 1 : 0;
        if (!read)
            std::printf("not read: module %.1f angle %.0f version %d blur %.2f noise %.0f\n",
                        module, p.angleDeg, version, o.blurSigma, o.noiseSigma);
    }
    std::printf("QR read rate over the table: %d of %d\n", reads, total);
    EXPECT_EQ(misreads, 0);
    EXPECT_GE(reads, kRateFloor);
}

} // namespace
