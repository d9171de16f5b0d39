// The cell sampler between alignment centres, with cell grids built from the
// exact geometry of warped renders, and the border refinements.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include "modules.h"
#include "qr/qr_align.h"
#include "qr/qr_sample.h"
#include "qrsample_support.h"
#include "support/image_description.h"
#include "support/points.h"

using namespace qrsampletest;

namespace {

struct WarpedQr {
    SymbolModules modules;
    SymbolPlacement place;
    RenderOptions opts;
    GreyImage image;
    std::string text;
    int version = 0;
    int n = 0; // alignment coordinates
    int32_t coord[7]{};
};

// A version's symbol with the top side 10 % shorter than the bottom side
// and barrel distortion over the image.
bool renderWarped(WarpedQr *w, int version, double moduleSize, bool warp = true) {
    std::string err;
    ZintOptions zo;
    zo.extraArgs = {"--vers=" + std::to_string(version)};
    w->text = "alignment cells v" + std::to_string(version);
    if (!modules_from_zint("QRCODE", w->text, w->modules, err, zo))
        return false;
    w->version = version;
    w->place.modules = &w->modules;
    w->place.moduleSize = moduleSize;
    w->place.quietZone = 8;
    w->place.angleDeg = 12;
    const double s = w->modules.cols * moduleSize / 2;
    if (warp)
        w->place.perspective = toolkit_homography_from_quads(
            {Point2{-s, -s}, Point2{s, -s}, Point2{s, s}, Point2{-s, s}},
            {Point2{-0.9 * s, -s}, Point2{0.9 * s, -s}, Point2{s, s}, Point2{-s, s}});
    w->opts.barrelK = warp ? 0.06 : 0;
    w->image = render_symbol(w->place, w->opts, nullptr, &err);
    int32_t off[7];
    w->n = qainfa01(w->coord, off, version);
    return w->image.width > 0 && w->modules.cols == 4 * version + 17;
}

FixPoint moduleCentre(const WarpedQr &w, int row, int col) {
    return modulePoint(w.place, w.opts, w.image, col + 0.5, row + 0.5);
}

// Cells from the exact module centres of the render.
void exactCells(const WarpedQr &w, QrCellGrid *g) {
    memset(g, 0, sizeof *g);
    const int side = 4 * w.version + 17;
    int b[9];
    b[0] = 0;
    for (int k = 0; k < w.n; ++k)
        b[k + 1] = w.coord[k];
    b[w.n + 1] = side - 1;
    for (int r = 0; r <= w.n; ++r)
        for (int c = 0; c <= w.n; ++c) {
            QrCell &cell = g->cell[r * QR_CELL_STRIDE + c];
            cell.corner[0] = moduleCentre(w, b[r], b[c]);
            cell.corner[1] = moduleCentre(w, b[r], b[c + 1]);
            cell.corner[2] = moduleCentre(w, b[r + 1], b[c + 1]);
            cell.corner[3] = moduleCentre(w, b[r + 1], b[c]);
            cell.columns = b[c + 1] - b[c];
            cell.rows = b[r + 1] - b[r];
        }
}

TEST(QrCellSampler, WarpedVersions7To40) {
    auto ctx = makeContext();
    int read = 0, timingFailed = 0, tried = 0;
    for (int v : {7, 9, 12, 16, 20, 24, 29, 34, 40}) {
        WarpedQr w;
        ASSERT_TRUE(renderWarped(&w, v, v < 20 ? 4 : 3)) << v;
        describeImage(ctx.get(), w.image);
        QrCellGrid cells;
        exactCells(w, &cells);
        QrCellGrid before;
        memcpy(&before, &cells, sizeof cells);
        const int side = 4 * v + 17;
        SymbolQuad quad{{moduleCentre(w, 6, 6), moduleCentre(w, 6, side - 7),
                         moduleCentre(w, side - 7, side - 7), moduleCentre(w, side - 7, 6)}};
        ctx->result.dataLength = 0;
        ++tried;
        const int32_t r = qsmlua02(ctx.get(), &quad, &cells, w.n, w.coord, v, &ctx->toolbox.probe);
        EXPECT_EQ(r, 0) << "version " << v;
        if (r == 0) {
            ++read;
            EXPECT_EQ(resultText(ctx.get()), w.text);
            // The quad now spans the outer corner modules.
            const FixPoint c0 = moduleCentre(w, 0, 0);
            EXPECT_NEAR(quad.corner[0].x, c0.x, 1024);
            EXPECT_NEAR(quad.corner[0].y, c0.y, 1024);
        }
        EXPECT_EQ(memcmp(&before, &cells, sizeof cells), 0) << "cell grid restored";
        // The timing route on the same reference quad.
        const int32_t pitch = static_cast<int32_t>(w.place.moduleSize * 1024);
        SymbolQuad ref{{moduleCentre(w, 6, 6), moduleCentre(w, 6, side - 7),
                        moduleCentre(w, side - 7, side - 7), moduleCentre(w, side - 7, 6)}};
        if (qsmlue00(ctx.get(), &ref, v, pitch, pitch, pitch, pitch, 1) != 0)
            ++timingFailed;
    }
    EXPECT_EQ(read, tried);
    // For comparison only: how many of these renders the timing route reads.
    std::printf("cell sampler read %d of %d; timing route failed on %d\n", read, tried,
                timingFailed);
}

TEST(QrCellSampler, EvenLatticeHitsTheCorners) {
    FixPoint out[5 * 4];
    cellSamplePoints(out, FixPoint{0, 0}, FixPoint{4096 * 4, 0}, FixPoint{4096 * 4, 4096 * 3},
                     FixPoint{0, 4096 * 3}, 4, 3, 5);
    for (int v = 0; v <= 3; ++v)
        for (int i = 0; i <= 4; ++i) {
            EXPECT_NEAR(out[v * 5 + i].x, i * 4096, 2);
            EXPECT_NEAR(out[v * 5 + i].y, v * 4096, 2);
        }
    QrCell cell{{{0, 0}, {10240, 1024}, {0, 0}, {-1024, 8192}}, 5, 4};
    completeCellCorner2(&cell);
    EXPECT_NEAR(cell.corner[2].x, 9216, 8);
    EXPECT_NEAR(cell.corner[2].y, 9216, 8);
}

TEST(QrCellSampler, BorderPointPulledToSixModules) {
    auto ctx = makeContext();
    WarpedQr w;
    // Rotated only: the module width at the inner pattern is the width at
    // the border.
    ASSERT_TRUE(renderWarped(&w, 8, 5, false));
    describeImage(ctx.get(), w.image);
    // Alignment (0, 1) sits at module (6, coord[1]); its border point at
    // the symbol's top edge is module (0, coord[1]). Start a module and a
    // half too far out.
    const FixPoint centre = moduleCentre(w, 6, w.coord[1]);
    const FixPoint truth = moduleCentre(w, 0, w.coord[1]);
    FixPoint p = modulePoint(w.place, w.opts, w.image, w.coord[1] + 0.5, -1.0);
    ASSERT_EQ(placeBorderPointFromOuter(ctx.get(), &p, centre, &ctx->toolbox.probe), 0);
    EXPECT_NEAR(p.x, truth.x, 5 * 1024 / 3);
    EXPECT_NEAR(p.y, truth.y, 5 * 1024 / 3);
    // From the next pattern inwards (module (coord[1], coord[1])).
    FixPoint q = modulePoint(w.place, w.opts, w.image, w.coord[1] + 0.5, -1.0);
    const FixPoint inner = moduleCentre(w, w.coord[1], w.coord[1]);
    ASSERT_EQ(placeBorderPointFromInner(ctx.get(), &q, centre, inner, w.coord[1] - 6,
                                        &ctx->toolbox.probe),
              0);
    EXPECT_NEAR(q.x, truth.x, 5 * 1024 / 3);
    EXPECT_NEAR(q.y, truth.y, 5 * 1024 / 3);
    // A probe that leaves the image leaves the point alone.
    FixPoint far{-50 * 1024, -50 * 1024};
    const FixPoint keep = far;
    EXPECT_EQ(placeBorderPointFromOuter(ctx.get(), &far, FixPoint{2048, 2048}, &ctx->toolbox.probe),
              -1);
    EXPECT_EQ(far.x, keep.x);
    EXPECT_EQ(far.y, keep.y);
}

TEST(QrCellSampler, BadCellGridIsRefused) {
    auto ctx = makeContext();
    QrCellGrid cells{};
    int32_t coord[7], off[7];
    const int n = qainfa01(coord, off, 7);
    SymbolQuad quad{};
    EXPECT_EQ(qsmlua02(ctx.get(), &quad, &cells, n, coord, 7, &ctx->toolbox.probe), -1);
    EXPECT_EQ(qsmlua02(ctx.get(), &quad, &cells, 9, coord, 7, &ctx->toolbox.probe), -1);
}

} // namespace
