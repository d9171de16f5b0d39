// Sampling module rows from probe edges, on rendered module grids.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "frame/context.h"
#include "frame/module_grid.h"
#include "fakeclock.h"
#include "frame/work_image.h"
#include "support/context.h"
#include "support/image_description.h"

namespace {

// Draws pseudo-random module grids, paints them as grey images and checks that uildbp00 reads the
// same cells back. Each test sets the shared context first (module estimate, polarity, stop flag)
// and describes the image to it. sample() then supplies the grid size, corner positions and module
// centres, and copies the modules out of the context. The image vector has to stay alive until
// sampling is done, since the context is given its data pointer.
constexpr int kModule = 8; // pixels per module
constexpr int kQuiet = 4;  // light modules around the grid

struct Grid {
    int rows, cols;
    std::vector<uint8_t> cells; // 1 dark
};

Grid randomGrid(int rows, int cols, uint32_t seed) {
    Grid g{rows, cols, std::vector<uint8_t>(rows * cols)};
    for (uint8_t &c : g.cells) {
        // Unsigned arithmetic wraps, so a seed gives the same grid on every run. Bit 16 is taken
        // because the lowest bits of such a generator repeat after very short periods.
        seed = seed * 1103515245u + 12345u;
        c = (seed >> 16) & 1;
    }
    return g;
}

// Axis-aligned rendering, dark 30 on light 220 (or inverted).
std::vector<uint8_t> render(const Grid &g, int *w, int *h, bool inverted) {
    *w = (g.cols + 2 * kQuiet) * kModule;
    *h = (g.rows + 2 * kQuiet) * kModule;
    std::vector<uint8_t> img(*w * *h);
    for (int y = 0; y < *h; ++y)
        for (int x = 0; x < *w; ++x) {
            // Pixels 0 to 31 give -4 to -1, the quiet zone, and pixel 32 gives module 0. The range
            // tests come before the cell lookup, so a negative index is never used.
            const int r = y / kModule - kQuiet, c = x / kModule - kQuiet;
            const bool dark =
                r >= 0 && c >= 0 && r < g.rows && c < g.cols && g.cells[r * g.cols + c];
            img[y * *w + x] = (dark != inverted) ? 30 : 220;
        }
    return img;
}

struct Sampled {
    int32_t rc;
    std::vector<uint8_t> modules;
};

Sampled sample(DecoderContext *ctx, const Grid &g, int mode) {
    ctx->matrix.moduleMatrix.rows = g.rows;
    ctx->matrix.moduleMatrix.columns = g.cols;
    std::vector<int32_t> along(g.cols), across(g.rows);
    // Distances run from the grid's edge to module centres, in 1/1024 pixel: module 2 lies at (16
    // + 4) * 1024 = 20480.
    for (int i = 0; i < g.cols; ++i)
        along[i] = (i * kModule + kModule / 2) * 1024;
    for (int r = 0; r < g.rows; ++r)
        across[r] = (r * kModule + kModule / 2) * 1024;
    const int32_t x0 = kQuiet * kModule * 1024, y0 = kQuiet * kModule * 1024;
    const int32_t width = g.cols * kModule * 1024;
    const int32_t rc = uildbp00(ctx, x0, y0, x0 + width, y0, along.data(), across.data(),
                                UnitVector{0, 1024}, UnitVector{0, 1024}, width, 100, 100, mode);
    const uint8_t *m = ctx->matrix.moduleMatrix.modules;
    // Copied whatever the return code, so a later call on the same context cannot change this
    // result.
    return Sampled{rc, std::vector<uint8_t>(m, m + g.rows * g.cols)};
}

} // namespace

TEST(ModuleRows, SamplesEveryRowFromItsEdges) {
    auto ctx = zeroedContext();
    ctx->linear.moduleEstimate = kModule;
    for (uint32_t seed : {1u, 2u, 3u}) {
        // Rows and columns differ, so swapping them would not go unnoticed.
        const Grid g = randomGrid(17, 21, seed);
        int w = 0, h = 0;
        std::vector<uint8_t> img = render(g, &w, &h, false);
        describeImage(ctx.get(), img.data(), w, h, w);
        const Sampled s = sample(ctx.get(), g, 0);
        EXPECT_EQ(s.rc, 0);
        EXPECT_EQ(s.modules, g.cells) << seed;
        // Backwards along each row, compared with module sizes in tenths.
        ctx->linear.moduleEstimate = kModule / 2;
        const Sampled b = sample(ctx.get(), g, 2);
        EXPECT_EQ(b.rc, 0);
        EXPECT_EQ(b.modules, g.cells) << seed;
        // The context is shared by all seeds, so the next forward pass needs the full estimate
        // back.
        ctx->linear.moduleEstimate = kModule;
    }
}

TEST(ModuleRows, ReversePolarity) {
    auto ctx = zeroedContext();
    ctx->linear.moduleEstimate = kModule;
    ctx->linear.polarity = -1;
    const Grid g = randomGrid(11, 13, 9);
    int w = 0, h = 0;
    std::vector<uint8_t> img = render(g, &w, &h, true);
    describeImage(ctx.get(), img.data(), w, h, w);
    // The cells are expected unchanged: with polarity -1, a 1 stands for a light module.
    EXPECT_EQ(sample(ctx.get(), g, 0).modules, g.cells);
}

TEST(ModuleRows, StopsOnTheTimeCheckAndRefusesBadGrids) {
    auto ctx = zeroedContext();
    fakeclock_set(0);
    ctx->linear.moduleEstimate = kModule;
    const Grid g = randomGrid(11, 13, 5);
    int w = 0, h = 0;
    std::vector<uint8_t> img = render(g, &w, &h, false);
    describeImage(ctx.get(), img.data(), w, h, w);
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(sample(ctx.get(), g, 0).rc, 999);
    // Cleared so that the calls below are not ended by the stop request.
    ctx->settings.stopFlag = 0;
    const Grid one{11, 1, std::vector<uint8_t>(11, 0)};
    EXPECT_EQ(sample(ctx.get(), one, 0).rc, -1);
    // Rows running off the image read as light, without reading outside it.
    describeImage(ctx.get(), img.data(), w / 2, h / 2, w / 2);
    // The halved image is 84 by 76 pixels, while the grid reaches x 136 and y 120. Only the return
    // code is checked.
    EXPECT_EQ(sample(ctx.get(), g, 0).rc, 0);
}
