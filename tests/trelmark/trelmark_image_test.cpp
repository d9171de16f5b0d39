// Trelmark symbols from the toolkit's test encoder, rendered and decoded
// through KXD_Decode: grids of one row and of several, Standard and CSI
// mode, both levels and the plain form, turned and at several module
// sizes, poor images, damaged and blanked cells, the mirror switch, the
// found status, and a grid larger than the format allows.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "cellgrid/cellgrid.h"
#include "frame/context.h"
#include "kxd.h"
#include "kxd_properties.h"
#include "support/context.h"
#include "support/decoder_harness.h"
#include "trelmark_encode.h"

namespace {

const std::vector<std::pair<int, int>> kTrelmarkOnly = {{decoderParam_enableAll, 0},
                                                        {decoderParam_TRMKenable, 1}};

struct Shape {
    int32_t rows, columns;
};

SymbolModules symbol(const std::string &text, Shape s, int32_t level = 0, bool scrambled = true,
                     bool csi = false) {
    SymbolModules m;
    std::string err;
    EXPECT_TRUE(trelmark_symbol(text, s.rows, s.columns, level, scrambled, m, err, csi)) << err;
    return m;
}

GreyImage render(const SymbolModules &m, double module, double angle,
                 RenderedSymbol *truth = nullptr, const RenderOptions &o = {},
                 bool mirror = false) {
    SymbolPlacement p;
    p.modules = &m;
    p.moduleSize = module;
    p.angleDeg = angle;
    p.mirror = mirror;
    return render_symbol(p, o, truth);
}

// Sets every module of cell (r, c) to `dark` (the start area lies left of
// the cells).
void paintCell(SymbolModules &m, Shape s, int32_t r, int32_t c, uint8_t dark) {
    const int32_t x0 = trelmark_startWidth(s.rows) + 10 * c;
    for (int32_t y = 10 * r; y < 10 * r + 10; ++y)
        for (int32_t x = x0; x < x0 + 10; ++x)
            m.cells[static_cast<size_t>(y) * static_cast<size_t>(m.cols) + static_cast<size_t>(x)] =
                dark;
}

// One row and several, at several module sizes and turns: the exact text,
// the symbology and "]XG", and the corners (start area included).
TEST(TrelmarkImage, ShapesSizesAngles) {
    const struct {
        Shape shape;
        double module;
        const char *text;
    } cases[] = {
        {{1, 3}, 3, "ab12"},
        {{1, 5}, 4, "one row"},
        {{1, 9}, 2, "nine cells 42"},
        {{2, 3}, 3, "two rows"},
        {{5, 7}, 3, "five by seven/cells.txt 2026"},
        {{12, 12}, 2, "twelve by twelve, the largest square grid"},
    };
    const double angles[] = {0, 90, 180, 270, 20};
    for (const auto &c : cases) {
        const SymbolModules m = symbol(c.text, c.shape);
        for (double angle : angles) {
            SCOPED_TRACE(std::to_string(c.shape.rows) + "x" + std::to_string(c.shape.columns) +
                         " at " + std::to_string(c.module) + " px, " + std::to_string(angle));
            RenderedSymbol truth;
            TestDecoder dec(kTrelmarkOnly);
            dec.decode(render(m, c.module, angle, &truth));
            ASSERT_EQ(dec.results.size(), 1u);
            const Delivered &d = dec.results[0];
            EXPECT_EQ(d.text, c.text);
            EXPECT_EQ(d.symbology, 1u);
            EXPECT_EQ(d.aimSymbology, 'X');
            EXPECT_EQ(d.aimModifier, 'G');
            EXPECT_LT(cornerError(d, truth), 2.5 * c.module);
        }
    }
}

// A symbol of one row is found by the search along the row from its start
// bar: the row's first traced cell, turned to lie along the row, and the
// row followed cell by cell.
TEST(TrelmarkImage, SingleRowSearch) {
    const struct {
        int32_t columns;
        double module, angle;
    } cases[] = {{3, 3, 0}, {7, 3, 30}, {9, 4, 200}, {5, 2, 90}};
    for (const auto &c : cases) {
        SCOPED_TRACE(std::to_string(c.columns) + " cells at " + std::to_string(c.module) + " px, " +
                     std::to_string(c.angle));
        const std::string text = "r" + std::to_string(c.columns);
        const SymbolModules m = symbol(text, {1, c.columns});
        SymbolPlacement p;
        p.modules = &m;
        p.moduleSize = c.module;
        p.angleDeg = c.angle;
        RenderOptions o;
        GreyImage img = render_symbol(p, o);
        auto at = [&](double u, double v) {
            const Point2 q = render_map_point(p, o, img.width, img.height, u, v);
            // The decoder's pixel centres lie half a pixel before the
            // renderer's.
            return FixPoint{static_cast<int32_t>(std::lround((q.x - 0.5) * 1024)),
                            static_cast<int32_t>(std::lround((q.y - 0.5) * 1024))};
        };
        auto unit = [](FixPoint a, FixPoint b) {
            const double dx = b.x - a.x, dy = b.y - a.y, l = std::hypot(dx, dy);
            return FixPoint{static_cast<int32_t>(std::lround(dx * 1024 / l)),
                            static_cast<int32_t>(std::lround(dy * 1024 / l))};
        };
        auto ctx = zeroedContext();
        ctx->settings.image.pixels = img.pixels.data();
        ctx->settings.image.width = img.width;
        ctx->settings.image.height = img.height;
        ctx->settings.image.lineDelta = img.width;
        const int32_t module = static_cast<int32_t>(std::lround(c.module * 10));
        ctx->linear.moduleEstimate = module;
        ctx->cellGrid.tmModuleTenths = module;
        ctx->cellGrid.edgeStrength = 100;
        // The start bar's leading edge at mid-height, the row's direction
        // and the direction down the bar.
        FixPoint candidate[3] = {at(0, 4), unit(at(0, 4), at(10, 4)), unit(at(0, 4), at(0, 8))};
        ASSERT_EQ(
            searchTrelmarkRow(ctx.get(), candidate, &ctx->toolbox.probe, ctx->cellGrid.frames, 0),
            0);
        EXPECT_EQ(std::string(reinterpret_cast<const char *>(ctx->result.data),
                              static_cast<size_t>(ctx->result.dataLength)),
                  text);
        EXPECT_EQ(ctx->matrix.moduleMatrix.rows, 10);
    }
}

// Standard and CSI mode, both levels, with and without the scrambling
// layers.
TEST(TrelmarkImage, ModesLevelsAndPlainForm) {
    const Shape shape{3, 3};
    for (bool csi : {false, true})
        for (int32_t level = 0; level < 2; ++level)
            for (bool scrambled : {true, false}) {
                SCOPED_TRACE(std::string(csi ? "CSI " : "") + std::to_string(level) +
                             (scrambled ? "" : " plain"));
                TestDecoder dec(kTrelmarkOnly);
                dec.decode(render(symbol("Level|form 42", shape, level, scrambled, csi), 3, 15));
                ASSERT_EQ(dec.results.size(), 1u);
                EXPECT_EQ(dec.results[0].text, "Level|form 42");
                EXPECT_EQ(dec.results[0].aimSymbology, 'X');
                EXPECT_EQ(dec.results[0].aimModifier, 'G');
            }
}

// Blur, noise, uneven light, perspective; two damaged cells.
TEST(TrelmarkImage, PoorImagesAndDamage) {
    const std::string text = "damaged cells 0123";
    const Shape shape{4, 5};
    const SymbolModules clean = symbol(text, shape);
    struct Shot {
        const char *name;
        SymbolModules m;
        double module, angle;
        RenderOptions o;
        bool tilt;
    };
    std::vector<Shot> shots;
    RenderOptions blur;
    blur.blurSigma = 0.8;
    shots.push_back({"blur", clean, 3, 10, blur, false});
    RenderOptions noise;
    noise.noiseSigma = 10;
    noise.seed = 47;
    shots.push_back({"noise", clean, 3, 200, noise, false});
    RenderOptions light;
    light.illumination = 0.5;
    shots.push_back({"light", clean, 4, 300, light, false});
    shots.push_back({"tilt", clean, 4, 0, {}, true});
    SymbolModules damaged = clean;
    // The data of cells (1, 1) and (2, 3) inverted.
    for (const auto &rc : {std::pair{1, 1}, {2, 3}})
        for (int32_t y = 10 * rc.first + 1; y < 10 * rc.first + 9; ++y)
            for (int32_t x = 10 * rc.second + 11; x < 10 * rc.second + 19; ++x) {
                uint8_t &v = damaged.cells[static_cast<size_t>(y * damaged.cols + x)];
                v = static_cast<uint8_t>(1 - v);
            }
    shots.push_back({"two damaged cells", damaged, 3, 30, {}, false});
    for (const Shot &s : shots) {
        SCOPED_TRACE(s.name);
        SymbolPlacement p;
        p.modules = &s.m;
        p.moduleSize = s.module;
        p.angleDeg = s.angle;
        if (s.tilt)
            p.perspective = toolkit_tilt_homography(20, 10, 1000);
        TestDecoder dec(kTrelmarkOnly);
        dec.decode(render_symbol(p, s.o, nullptr));
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, text);
    }
}

// A traced cell blanked at the end of a row: the grid search finds nothing
// there, the row ends a cell short, and the grid's frame count no longer
// fits its rows and columns. The grid is rejected before sampling: no
// result, never a wrong one.
TEST(TrelmarkImage, BlankedRowEndRejected) {
    const std::string text = "damaged cells 0123";
    const Shape shape{4, 5};
    SymbolModules blank = symbol(text, shape);
    paintCell(blank, shape, 2, 4, 0);
    for (double angle : {0.0, 30.0}) {
        SCOPED_TRACE(angle);
        TestDecoder dec(kTrelmarkOnly);
        dec.decode(render(blank, 3, angle));
        EXPECT_TRUE(dec.results.empty());
    }
}

// A mirrored symbol reads only with the Trelmark mirror switch and is then
// flagged; an unmirrored one is not.
TEST(TrelmarkImage, MirroredOnlyWithTheSwitch) {
    const SymbolModules m = symbol("mirror 220", {3, 4});
    const GreyImage mirrored = render(m, 3, 25, nullptr, {}, true);
    {
        TestDecoder dec(kTrelmarkOnly);
        dec.decode(mirrored);
        EXPECT_TRUE(dec.results.empty());
    }
    auto props = kTrelmarkOnly;
    props.push_back({decoderParam_TRMKmirror, 1});
    {
        TestDecoder dec(props);
        dec.decode(mirrored);
        ASSERT_EQ(dec.results.size(), 1u);
        EXPECT_EQ(dec.results[0].text, "mirror 220");
        EXPECT_EQ(dec.results[0].flags & 1, 1);
    }
    TestDecoder dec(props);
    dec.decode(render(m, 3, 25));
    ASSERT_EQ(dec.results.size(), 1u);
    EXPECT_EQ(dec.results[0].flags & 1, 0);
}

std::vector<int32_t> gStatus;
void onStatus(int h) {
    int32_t s = 0;
    KXD_Get(h, decoderParam_resultStatus, &s);
    gStatus.push_back(s);
}

// The found status reaches the status callback.
TEST(TrelmarkImage, FoundStatus) {
    gStatus.clear();
    TestDecoder dec(kTrelmarkOnly);
    KXD_SetCB(dec.handle(), 12, onStatus);
    dec.decode(render(symbol("status", {2, 3}), 3, 0));
    ASSERT_EQ(dec.results.size(), 1u);
    ASSERT_FALSE(gStatus.empty());
    EXPECT_EQ(gStatus[0], 9);
}

// A grid of 13 x 13 cells (more than the format's 149) is never read; nor
// is a symbol with Trelmark disabled.
TEST(TrelmarkImage, RejectedGrids) {
    const int32_t rows = 13, columns = 13;
    std::vector<int32_t> cw(static_cast<size_t>(4 * rows * columns));
    for (size_t i = 0; i < cw.size(); ++i)
        cw[i] = static_cast<int32_t>((i * 37) % 1789);
    SymbolModules big;
    big.cells = trelmark_symbolModules(cw, rows, columns);
    big.rows = 10 * rows;
    big.cols = trelmark_startWidth(rows) + 10 * columns;
    big.rowHeights.assign(static_cast<size_t>(big.rows), 1.0);
    TestDecoder dec(kTrelmarkOnly);
    dec.decode(render(big, 2, 0));
    EXPECT_TRUE(dec.results.empty());
    TestDecoder off({{decoderParam_enableAll, 0}, {decoderParam_TRMKenable, 0}});
    off.decode(render(symbol("disabled", {2, 3}), 3, 0));
    EXPECT_TRUE(off.results.empty());
}

} // namespace
