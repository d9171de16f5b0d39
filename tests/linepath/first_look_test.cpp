// The point classifier's short first look at its lines, checked against
// the same classification on whole lines.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "frame/context.h"
#include "kxd.h"
#include "linear/search_api.h"
#include "linepath_support.h"

// The classifier first reads only the first elements of its lines and
// reads them whole when its answer needs more. Its answer, estimates, start
// points and (for a find) edge slots must be those of whole lines at every
// point along rows and columns through weak symbols (1.5 and 2 px modules,
// blur, noise, low contrast), a QR Code's finders and a textured empty
// background, with a usual set of symbologies and with all of them.
TEST(LinePathClassifier, FirstLookAnswersAsWholeLines) {
    struct Scene {
        GreyImage img;
        const char *name;
    };
    std::vector<Scene> scenes;
    auto lowContrast = [](GreyImage g, double c) {
        for (uint8_t &v : g.pixels)
            v = static_cast<uint8_t>(128 + (v - 128) * c);
        return g;
    };
    Shot weak;
    weak.module = 1.5;
    weak.blur = 0.6;
    weak.noise = 4;
    scenes.push_back({lowContrast(renderShot(zintSymbol("CODE128", "KX4270 first look 0123"), weak,
                                             nullptr, 320, 90),
                                  0.35),
                      "Code 128, 1.5 px, low contrast"});
    // Contrast fading along the rows in a sawtooth (full to a sixth every
    // 48 px): lines whose first elements are strong and later ones weak,
    // and the reverse.
    auto fading = [](GreyImage g) {
        for (int32_t y = 0; y < g.height; ++y)
            for (int32_t x = 0; x < g.width; ++x) {
                uint8_t &v = g.pixels[static_cast<size_t>(y) * g.width + x];
                const double c = 1.0 - 0.83 * (x % 48) / 47.0;
                v = static_cast<uint8_t>(128 + (v - 128) * c);
            }
        return g;
    };
    scenes.push_back({fading(renderShot(zintSymbol("CODE128", "KX4270 first look 0123"), weak,
                                        nullptr, 320, 90)),
                      "Code 128, 1.5 px, fading contrast"});
    Shot ean;
    ean.module = 2;
    ean.blur = 0.8;
    ean.noise = 3;
    ean.angle = 4;
    scenes.push_back(
        {renderShot(zintSymbol("EANX", "590123412345"), ean, nullptr, 320, 120), "EAN-13, 2 px"});
    Shot qr;
    qr.module = 2;
    qr.noise = 2;
    scenes.push_back(
        {renderShot(zintSymbol("QRCODE", "first look"), qr, nullptr, 120, 120), "QR Code, 2 px"});
    RenderOptions texture;
    texture.width = 320;
    texture.height = 120;
    texture.lightLevel = 160;
    texture.texture = 12;
    texture.noiseSigma = 3;
    scenes.push_back({render_symbols({}, texture), "textured background"});

    LineDecoder usual;
    for (int p : {decoderParam_CO39enable, decoderParam_UPC0enableUPCA, decoderParam_QRCOenable})
        KXD_SetInt(usual.handle(), p, 1);
    LineDecoder all;
    KXD_SetInt(all.handle(), decoderParam_enableAll, 1);

    int compared = 0, found = 0;
    for (LineDecoder *dec : {&usual, &all}) {
        for (const Scene &scene : scenes) {
            SCOPED_TRACE(scene.name);
            const GreyImage &g = scene.img;
            DecoderContext *ctx = analyserContext(*dec, g);
            ASSERT_NE(ctx, nullptr);
            LinearState &lin = ctx->linear;
            // As the start-pattern analyser leaves the context.
            auto classifyAt = [&](bool whole, int32_t x, int32_t y, int32_t dx, int32_t dy,
                                  FixPoint out[3]) {
                lin.locatorId = -1;
                lin.polarity = 1;
                lin.moduleEstimate = 0;
                lin.samplingStep = 1;
                std::memset(ctx->search.classifierScratch, 0, sizeof ctx->search.classifierScratch);
                const PointProbe probe = {x, y, 0, 64};
                return whole ? linear_classifyWholeLines(ctx, out, dx, dy, &probe)
                             : cd1vld00(ctx, out, dx, dy, &probe);
            };
            struct Line {
                int32_t x0, y0, dx, dy, count;
            };
            std::vector<Line> lines;
            for (int32_t y = 8; y < g.height - 8; y += 13)
                for (int32_t dir : {1, -1})
                    lines.push_back({dir > 0 ? 0 : g.width - 1, y, dir, 0, g.width});
            for (int32_t x = 8; x < g.width - 8; x += 29)
                lines.push_back({x, 0, 0, 1, g.height});
            for (const Line &l : lines) {
                for (int32_t k = 2; k < l.count - 2; k += 3) {
                    const int32_t x = l.x0 + k * l.dx, y = l.y0 + k * l.dy;
                    FixPoint a[3] = {}, b[3] = {};
                    const int32_t kindA = classifyAt(false, x, y, l.dx * 1024, l.dy * 1024, a);
                    const LinearState afterA = lin;
                    int32_t countsA[3], edgesA[3][16];
                    for (int j = 0; j < 3; ++j) {
                        countsA[j] = ctx->toolbox.slots[j].count;
                        std::memcpy(edgesA[j], ctx->toolbox.slots[j].edges, sizeof edgesA[j]);
                    }
                    const int32_t kindB = classifyAt(true, x, y, l.dx * 1024, l.dy * 1024, b);
                    ASSERT_EQ(kindA, kindB) << "at " << x << "," << y;
                    ASSERT_EQ(afterA.moduleEstimate, lin.moduleEstimate);
                    ASSERT_EQ(afterA.barModuleEstimate, lin.barModuleEstimate);
                    ASSERT_EQ(afterA.spaceModuleEstimate, lin.spaceModuleEstimate);
                    ASSERT_EQ(afterA.samplingStep, lin.samplingStep);
                    ASSERT_EQ(afterA.polarity, lin.polarity);
                    ++compared;
                    if (kindA < 0 || kindA == 255)
                        continue;
                    ++found;
                    for (int j = 0; j < 3; ++j) {
                        ASSERT_EQ(a[j].x, b[j].x);
                        ASSERT_EQ(a[j].y, b[j].y);
                        const ProbeEdgeSlot &sj = ctx->toolbox.slots[j];
                        ASSERT_EQ(countsA[j], sj.count);
                        for (int e = 0; e < 16 && e <= sj.count; ++e)
                            ASSERT_EQ(edgesA[j][e], sj.edges[e]);
                    }
                }
            }
        }
    }
    // Enough points, and the weak symbols' starts among them, were compared.
    EXPECT_GT(compared, 3000);
    EXPECT_GT(found, 20);
}
