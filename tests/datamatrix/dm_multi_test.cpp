// The multi-region sampler on rendered large symbols: crossing grids built
// from the renderer's true module centres, region records through the
// toolbox, sampling region by region and decoding.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datamatrix/dm_multi.h"
#include "datamatrix/dm_sample.h"
#include "dm_crossing_support.h"
#include "dm_render_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/reedsolomon.h"

namespace {

struct SymbolSize {
    int modules;
    int regions;
    const char *version; // zint's size number
};
constexpr SymbolSize k32{32, 2, "--vers=10"};
constexpr SymbolSize k64{64, 4, "--vers=16"};
constexpr SymbolSize k120{120, 6, "--vers=22"};
constexpr SymbolSize k144{144, 6, "--vers=24"};

class DmMultiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        fakeclock_set(0);
        fakeclock_setAutoAdvance(0);
        ctx.reset(new DecoderContext());
    }

    static DmRendered render(const SymbolSize &size, const std::string &text, double moduleSize,
                             double angle, double cylinder = 0, double barrel = 0,
                             bool mirror = false, bool lightOnDark = false, double blur = 0,
                             double noise = 0, uint32_t seed = 1) {
        DmRenderCase rc;
        rc.zintArgs = {size.version};
        rc.text = text;
        rc.moduleSize = moduleSize;
        rc.angleDeg = angle;
        rc.cylinderRadius = cylinder;
        rc.barrelK = barrel;
        rc.mirror = mirror;
        rc.lightOnDark = lightOnDark;
        rc.blurSigma = blur;
        rc.noiseSigma = noise;
        rc.seed = seed;
        rc.supersample = 4;
        DmRendered img;
        std::string err;
        EXPECT_TRUE(dmRender(rc, img, err)) << err;
        return img;
    }

    void useImage(const DmRendered &img, double moduleSize, bool lightOnDark = false) {
        pixels = img.pixels;
        DecoderContext &c = *ctx;
        c.settings.image.pixels = pixels.data();
        c.settings.image.width = img.width;
        c.settings.image.height = img.height;
        c.settings.image.lineDelta = img.width;
        c.linear.polarity = lightOnDark ? -1 : 1;
        c.linear.moduleEstimate = static_cast<int32_t>(std::lround(moduleSize));
        c.result.status = 0;
    }

    // Region records from a crossing grid, as the locator hands them over.
    std::vector<DataRegionQuad> regionsOf(const DmRendered &img, const DmCrossingLayout &layout) {
        CrossingGrid grid;
        dmBuildCrossingGrid(img, layout, grid);
        const int R = layout.regionsPerSide;
        const int n = dmModulesPerRegion(img.rows, R);
        std::vector<DataRegionQuad> regions(static_cast<size_t>(R * R));
        EXPECT_EQ(dmRegionsFromCrossings(regions.data(), R, R, n, n, &grid), R * R);
        return regions;
    }

    int decode(std::vector<DataRegionQuad> &regions, int R, int n, int *mirrored = nullptr) {
        int m = 0;
        const int r = dsml2ddd(ctx.get(), regions.data(), mirrored ? mirrored : &m, R, R, R * n, 1);
        return r;
    }

    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }

    // Worst distance, in modules, of region (ri, rj)'s sample points from the
    // true module centres.
    double regionError(const DmRendered &img, bool mirrored, int R, int ri, int rj) const {
        const int n = img.rows / R;
        double worst = 0;
        for (int r = ri * n; r < ri * n + n; ++r) {
            for (int c = rj * n; c < rj * n + n; ++c) {
                const FixPoint &p = ctx->matrix.moduleMatrix.samplePoints[r * img.rows + c];
                const DmTruePoint t = dmTrueCentre(img, mirrored, r, c);
                const DmTruePoint u = dmTrueCentre(img, mirrored, r, c + 1);
                const double pitch = std::hypot(u.x - t.x, u.y - t.y);
                worst = std::max(worst, std::hypot(p.x - t.x, p.y - t.y) / pitch);
            }
        }
        return worst;
    }

    // Largest distance (pixels) of a result corner from the true outer corner.
    double cornerError(const DmRendered &img) const {
        double worst = 0;
        for (int k = 0; k < 4; ++k) {
            const double dx = ctx->result.corners[k][0] - img.outer[k][0] / 1024.0;
            const double dy = ctx->result.corners[k][1] - img.outer[k][1] / 1024.0;
            worst = std::max(worst, std::hypot(dx, dy));
        }
        return worst;
    }

    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
};

// The grid builder with the toolbox's region records: in every frame of the
// locating method, the region corners are the centres of the regions'
// corner modules and the kind codes read in reading order.
TEST_F(DmMultiTest, CrossingGridGivesTheRegionCornerModules) {
    const DmRendered img = render(k64, "GRID", 4, 23);
    const int R = 4;
    const int n = 16;
    for (const int mode : {0, 2, 3}) {
        for (const bool mirrored : {false, true}) {
            DmCrossingLayout layout;
            layout.regionsPerSide = R;
            layout.mode = mode;
            layout.mirrored = mirrored;
            CrossingGrid grid;
            dmBuildCrossingGrid(img, layout, grid);
            for (int i = 0; i <= R; ++i) {
                for (int j = 0; j <= R; ++j) {
                    const int kind = grid.cell[i * DM_CROSSING_SIDE + j].kind;
                    const int expected = i == 0   ? (j == 0 ? 0 : (j == R ? 2 : 1))
                                         : i == R ? (j == 0 ? 5 : (j == R ? 7 : 6))
                                         : j == 0 ? 3
                                         : j == R ? 4
                                                  : 8;
                    EXPECT_EQ(kind, expected) << "mode " << mode << " at " << i << "," << j;
                }
            }
            std::vector<DataRegionQuad> regions = regionsOf(img, layout);
            for (int i = 0; i < R; ++i) {
                for (int j = 0; j < R; ++j) {
                    const DataRegionQuad &q = regions[static_cast<size_t>(i * R + j)];
                    const int rows[4] = {i * n, i * n, i * n + n - 1, i * n + n - 1};
                    const int cols[4] = {j * n, j * n + n - 1, j * n + n - 1, j * n};
                    for (int k = 0; k < 4; ++k) {
                        const DmTruePoint t = dmTrueCentre(img, mirrored, rows[k], cols[k]);
                        EXPECT_NEAR(q.corner[k].x, t.x, 30) << mode << " " << i << j << k;
                        EXPECT_NEAR(q.corner[k].y, t.y, 30) << mode << " " << i << j << k;
                    }
                    EXPECT_EQ(q.columnsPerRegion, n);
                    EXPECT_NEAR(q.pitchA, 4 * 1024, 60);
                    EXPECT_NEAR(q.pitchB, 4 * 1024, 60);
                }
            }
        }
    }
}

TEST_F(DmMultiTest, DecodesLargeSymbolsFromTrueGrids) {
    struct Case {
        SymbolSize size;
        double moduleSize;
        double angle;
        double cylinder; // in symbol widths
        double barrel;
        int mode;
    };
    const Case cases[] = {
        {k32, 4, 0, 0, 0, 0},       {k32, 3, 33, 0, 0, 2},   {k32, 6, 250, 1, 0, 3},
        {k64, 5, 17, 0, 0, 3},      {k64, 3, 200, 1, 0, 0},  {k64, 6, 80, 0, 0.03, 2},
        {k120, 4, 12, 0, 0.03, 0},  {k120, 3, 300, 1, 0, 3}, {k144, 4, 0, 0, 0, 2},
        {k144, 3, 135, 1, 0.03, 0},
    };
    for (const Case &c : cases) {
        const std::string data = "KX4270 " + std::to_string(c.size.modules) + " REGIONS";
        const DmRendered img = render(c.size, data, c.moduleSize, c.angle,
                                      c.cylinder * c.size.modules * c.moduleSize, c.barrel);
        useImage(img, c.moduleSize);
        DmCrossingLayout layout;
        layout.regionsPerSide = c.size.regions;
        layout.mode = c.mode;
        std::vector<DataRegionQuad> regions = regionsOf(img, layout);
        const int n = c.size.modules / c.size.regions;
        const int r = decode(regions, c.size.regions, n);
        SCOPED_TRACE(::testing::Message()
                     << c.size.modules << " at " << c.moduleSize << " px, " << c.angle
                     << " deg, cylinder " << c.cylinder << ", barrel " << c.barrel);
        ASSERT_EQ(r, 0);
        EXPECT_EQ(text(), data);
        EXPECT_EQ(ctx->result.aimSymbology, 'd');
        EXPECT_LE(cornerError(img), 1.0);
    }
}

TEST_F(DmMultiTest, LightOnDarkAndMirrored) {
    // Light modules on a dark ground: polarity -1.
    const DmRendered light = render(k64, "LIGHT ON DARK", 4, 30, 0, 0, false, true);
    useImage(light, 4, true);
    DmCrossingLayout layout;
    layout.regionsPerSide = 4;
    std::vector<DataRegionQuad> regions = regionsOf(light, layout);
    ASSERT_EQ(decode(regions, 4, 16), 0);
    EXPECT_EQ(text(), "LIGHT ON DARK");
    EXPECT_EQ(ctx->result.resultFlags & 2, 2);
    EXPECT_LE(cornerError(light), 1.0);

    // A mirrored symbol is seen transposed; it reads only with mirror
    // reading (property 217), and its corners come back in the symbol's own
    // order.
    for (const SymbolSize &size : {k32, k120}) {
        const DmRendered img = render(size, "MIRRORED", 4, 20, 0, 0, true);
        const int R = size.regions;
        const int n = size.modules / R;
        layout.regionsPerSide = R;
        layout.mirrored = true;
        layout.mode = R == 2 ? 3 : 0;
        SetUp();
        useImage(img, 4);
        regions = regionsOf(img, layout);
        int mirrored = -1;
        EXPECT_EQ(decode(regions, R, n, &mirrored), -1) << size.modules;
        EXPECT_EQ(mirrored, 0);
        SetUp();
        useImage(img, 4);
        ctx->settings.mirrorOptions = 1;
        regions = regionsOf(img, layout);
        ASSERT_EQ(decode(regions, R, n, &mirrored), 0) << size.modules;
        EXPECT_EQ(mirrored, 1);
        EXPECT_EQ(text(), "MIRRORED");
        EXPECT_EQ(ctx->result.resultFlags & 1, 1);
        EXPECT_LE(cornerError(img), 1.0) << size.modules;
    }
}

// Read rate over symbol size, module size, warp, blur and noise, from the
// true crossing grid and from grids whose crossings are all displaced by up
// to a quarter and up to half a module. A regression floor; never a misread.
TEST_F(DmMultiTest, ReadRateTable) {
    struct Render {
        SymbolSize size;
        double moduleSize;
        int warp;      // 0 flat, 1 cylinder of the symbol's width, 2 barrel 3 %
        int condition; // 0 clean, 1 blur 0.7 and noise 6, 2 blur 1.2 and noise 12
    };
    std::vector<Render> renders;
    const double small[] = {3, 4, 5, 6};
    for (int k = 0; k < 8; ++k) {
        renders.push_back({k32, small[k % 4], k % 3, (k / 2) % 3});
        renders.push_back({k64, small[(k + 1) % 4], (k + 1) % 3, (k + 1) % 3});
    }
    for (int k = 0; k < 2; ++k) {
        renders.push_back({k120, 3.0 + k, k, k + 1});
        renders.push_back({k144, 4.0 - k, 2 - k, 2 * k});
    }
    const double blur[] = {0, 0.7, 1.2};
    const double noise[] = {0, 6, 12};
    int shots = 0;
    int reads = 0;
    int misreads = 0;
    for (size_t k = 0; k < renders.size(); ++k) {
        const Render &rd = renders[k];
        const std::string data = "RATE " + std::to_string(k);
        const double width = rd.size.modules * rd.moduleSize;
        const DmRendered img =
            render(rd.size, data, rd.moduleSize, static_cast<double>((7 + 37 * k) % 360),
                   rd.warp == 1 ? width : 0, rd.warp == 2 ? 0.03 : 0, false, false,
                   blur[rd.condition], noise[rd.condition], static_cast<uint32_t>(k + 1));
        for (const double displacement : {0.0, 0.25, 0.5}) {
            SetUp();
            useImage(img, rd.moduleSize);
            DmCrossingLayout layout;
            layout.regionsPerSide = rd.size.regions;
            layout.mode = static_cast<int>(k % 3) == 1 ? 2 : (k % 3 == 2 ? 3 : 0);
            layout.displacement = displacement;
            layout.seed = static_cast<uint32_t>(100 + k);
            std::vector<DataRegionQuad> regions = regionsOf(img, layout);
            const int r = decode(regions, rd.size.regions, rd.size.modules / rd.size.regions);
            ++shots;
            if (r == 0 && text() == data) {
                ++reads;
            } else if (r == 0) {
                ++misreads;
            }
        }
    }
    RecordProperty("reads", reads);
    RecordProperty("shots", shots);
    std::printf("multi-region read rate: %d of %d\n", reads, shots);
    EXPECT_EQ(misreads, 0);
    // Measured: 59 of 60.
    EXPECT_GE(reads, 58);
}

// Crossings the locator could not measure (status -1), in every place of
// the grid whose regions have their own sampling case: at their true
// position every region is sampled within a third of a module; moved by
// one module they still decode, and the regions away from them keep their
// accuracy.
TEST_F(DmMultiTest, UnmeasuredCrossingsInEveryPlace) {
    struct Move {
        int row;
        int column;
        int down;
        int right;
    };
    const std::vector<std::vector<Move>> sets = {
        {{0, 1, 1, 0}},
        {{0, 0, 0, 1}, {0, 1, 1, 0}},
        {{0, 2, 1, 0}, {0, 3, -1, 0}},
        {{0, 4, 0, 1}, {1, 4, 1, 0}},
        {{2, 2, 0, 1}},
        {{2, 0, 1, 0}},
        {{3, 0, 0, -1}, {3, 1, 1, 0}},
        {{3, 4, 0, 1}, {4, 4, -1, 0}},
        {{4, 2, 0, 1}, {3, 3, 1, 0}},
        {{1, 1, 0, 1}, {2, 4, 1, 0}, {4, 3, 0, 1}},
    };
    const int R = 4;
    const int n = 16;
    // Every place of a region with a corner not measured is met.
    bool place[3][3] = {};
    for (const auto &set : sets) {
        for (const Move &m : set) {
            for (int ri = m.row - 1; ri <= m.row; ++ri) {
                for (int rj = m.column - 1; rj <= m.column; ++rj) {
                    if (ri >= 0 && rj >= 0 && ri < R && rj < R) {
                        place[ri == 0 ? 0 : (ri == R - 1 ? 2 : 1)]
                             [rj == 0 ? 0 : (rj == R - 1 ? 2 : 1)] = true;
                    }
                }
            }
        }
    }
    for (const auto &row : place) {
        for (const bool met : row) {
            EXPECT_TRUE(met);
        }
    }
    struct Shot {
        double moduleSize;
        double angle;
    };
    for (const Shot shot : {Shot{4, 17}, Shot{5, 61}}) {
        const std::string data = "UNMEASURED CROSSINGS";
        const DmRendered img = render(k64, data, shot.moduleSize, shot.angle);
        for (size_t k = 0; k < sets.size(); ++k) {
            for (const bool moved : {false, true}) {
                SCOPED_TRACE(::testing::Message() << "set " << k << (moved ? " moved" : "")
                                                  << " at " << shot.angle << " deg");
                SetUp();
                useImage(img, shot.moduleSize);
                DmCrossingLayout layout;
                layout.regionsPerSide = R;
                layout.mode = static_cast<int>(k % 3) == 0 ? 0 : (k % 3 == 1 ? 2 : 3);
                for (const Move &m : sets[k]) {
                    layout.unmeasured.push_back(
                        DmUnmeasured{m.row, m.column, moved ? m.down : 0, moved ? m.right : 0, -1});
                }
                std::vector<DataRegionQuad> regions = regionsOf(img, layout);
                ASSERT_EQ(decode(regions, R, n), 0);
                EXPECT_EQ(text(), data);
                for (int ri = 0; ri < R; ++ri) {
                    for (int rj = 0; rj < R; ++rj) {
                        bool touched = false;
                        for (const Move &m : sets[k]) {
                            touched = touched || (moved && ri >= m.row - 1 && ri <= m.row &&
                                                  rj >= m.column - 1 && rj <= m.column);
                        }
                        if (!touched) {
                            EXPECT_LT(regionError(img, false, R, ri, rj), 0.35)
                                << "region " << ri << "," << rj;
                        }
                    }
                }
            }
        }
    }
}

// Grids the sampler cannot hold are refused before anything is measured.
TEST_F(DmMultiTest, UnusableGridsAreRefused) {
    const DmRendered img = render(k32, "REFUSED", 4, 10);
    useImage(img, 4);
    DmCrossingLayout layout;
    layout.regionsPerSide = 2;
    const std::vector<DataRegionQuad> good = regionsOf(img, layout);
    struct Case {
        const char *what;
        int across;
        int down;
        int perRow;
        int count; // modules per region side written into every record
    };
    const Case cases[] = {
        {"one region", 1, 1, 16, 16},          {"one region row", 2, 1, 32, 16},
        {"one region column", 1, 2, 16, 16},   {"seven regions a side", 7, 7, 112, 16},
        {"27 modules a region", 2, 2, 54, 27}, {"a stride that is not the grid's", 2, 2, 30, 16},
        {"one module a region", 2, 2, 2, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        SetUp();
        useImage(img, 4);
        fakeclock_set(0);
        // Exactly as many records as the grid names: reading past them is
        // caught by the address sanitizer.
        std::vector<DataRegionQuad> regions(static_cast<size_t>(c.across * c.down));
        for (size_t k = 0; k < regions.size(); ++k) {
            regions[k] = good[k % good.size()];
            regions[k].columnsPerRegion = c.count;
            regions[k].rowsPerRegion = c.count;
        }
        const std::vector<DataRegionQuad> before = regions;
        ctx->matrix.moduleMatrix.rows = -7;
        ctx->toolbox.refEdgeStrength = -7;
        int mirrored = -1;
        EXPECT_EQ(dsml2ddd(ctx.get(), regions.data(), &mirrored, c.across, c.down, c.perRow, 1),
                  -1);
        EXPECT_EQ(mirrored, 0);
        EXPECT_EQ(fakeclock_reads(), 0u);
        EXPECT_EQ(ctx->toolbox.refEdgeStrength, -7);
        EXPECT_EQ(ctx->matrix.moduleMatrix.rows, -7);
        EXPECT_EQ(std::memcmp(regions.data(), before.data(), regions.size() * sizeof regions[0]),
                  0);
    }
    // Records that disagree: one region of another size, a pitch of 0, a
    // corner far outside the image.
    for (int k = 0; k < 3; ++k) {
        std::vector<DataRegionQuad> regions = good;
        if (k == 0) {
            regions[3].rowsPerRegion = 18;
        } else if (k == 1) {
            regions[2].pitchB = 0;
        } else {
            regions[1].corner[2].x = -5 * img.width * 1024;
        }
        EXPECT_EQ(decode(regions, 2, 16), -1) << k;
    }
    // The same records as they came decode.
    std::vector<DataRegionQuad> regions = good;
    EXPECT_EQ(decode(regions, 2, 16), 0);
}

// A measured inner region whose right side shows no edge at all ends the
// sampling with -1; the grid is never decoded.
TEST_F(DmMultiTest, RegionWithoutRightSideFails) {
    const DmRendered img = render(k64, "NO RIGHT SIDE", 4, 0);
    useImage(img, 4);
    // Region (1, 1): its right column (symbol column 31) and the data
    // column beside it painted light from the row above it to its bottom.
    const DmTruePoint from = dmTrueCentre(img, false, 14, 30);
    const DmTruePoint to = dmTrueCentre(img, false, 31, 31);
    for (int y = static_cast<int>(from.y / 1024) - 2; y <= static_cast<int>(to.y / 1024) + 2; ++y) {
        for (int x = static_cast<int>(from.x / 1024) - 2; x <= static_cast<int>(to.x / 1024) + 2;
             ++x) {
            pixels[static_cast<size_t>(y * img.width + x)] = 225;
        }
    }
    DmCrossingLayout layout;
    layout.regionsPerSide = 4;
    std::vector<DataRegionQuad> regions = regionsOf(img, layout);
    ctx->matrix.moduleMatrix.rows = -7;
    ctx->result.dataLength = 5;
    EXPECT_EQ(decode(regions, 4, 16), -1);
    EXPECT_EQ(ctx->matrix.moduleMatrix.rows, -7);
    EXPECT_EQ(ctx->result.dataLength, 5);
    // The region before it was sampled, the one after it was not.
    EXPECT_NE(ctx->matrix.moduleMatrix.samplePoints[16 * 64 + 0].x, 0);
    EXPECT_EQ(ctx->matrix.moduleMatrix.samplePoints[16 * 64 + 32].x, 0);
}

// A stop request (the decode deadline passing, on a clock that moves one
// millisecond at every read) anywhere in the sampling returns 999.
TEST_F(DmMultiTest, StopInsideAnyRegion) {
    const DmRendered img = render(k64, "STOP", 4, 25);
    DmCrossingLayout layout;
    layout.regionsPerSide = 4;
    layout.unmeasured = {{0, 2}, {2, 2}, {3, 0}, {4, 4}};
    auto run = [&](uint32_t deadline) {
        SetUp();
        useImage(img, 4);
        std::vector<DataRegionQuad> regions = regionsOf(img, layout);
        fakeclock_set(0);
        fakeclock_setAutoAdvance(1);
        if (deadline > 0) {
            ctx->active.activeTimeLimits = 1000;
            ctx->time.searchDeadlineMs = deadline;
        }
        return decode(regions, 4, 16);
    };
    ASSERT_EQ(run(0), 0);
    const uint32_t checks = static_cast<uint32_t>(fakeclock_reads());
    ASSERT_GT(checks, 16u * 16u);
    for (uint32_t deadline = 1; deadline < checks; deadline += 5) {
        EXPECT_EQ(run(deadline), 999) << deadline;
    }
    EXPECT_EQ(run(checks + 1), 0);
    fakeclock_setAutoAdvance(0);
}

// Random region records on a noisy image (corners anywhere near it, any
// statuses and pitches): the sampler answers without reading outside the
// image or its buffers.
TEST_F(DmMultiTest, RandomGridsNeverReadOutside) {
    std::mt19937 rng(4270);
    const int W = 160;
    const int H = 120;
    std::vector<uint8_t> noise(static_cast<size_t>(W * H));
    for (uint8_t &v : noise) {
        v = static_cast<uint8_t>(rng());
    }
    const int32_t statuses[] = {0, 0, 0, -1, -2, -3, 1, 2, 4};
    for (int iter = 0; iter < 80; ++iter) {
        SetUp();
        pixels = noise;
        ctx->settings.image.pixels = pixels.data();
        ctx->settings.image.width = W;
        ctx->settings.image.height = H;
        ctx->settings.image.lineDelta = W;
        ctx->linear.polarity = (iter & 1) ? 1 : -1;
        ctx->linear.moduleEstimate = 1 + static_cast<int>(rng() % 6);
        ctx->settings.mirrorOptions = rng() & 1;
        const int R = 2 + static_cast<int>(rng() % 5);
        const int n = 10 + static_cast<int>(rng() % 17);
        std::vector<DataRegionQuad> regions(static_cast<size_t>(R * R));
        for (int i = 0; i < R; ++i) {
            for (int j = 0; j < R; ++j) {
                DataRegionQuad &q = regions[static_cast<size_t>(i * R + j)];
                q = DataRegionQuad{};
                q.row = i;
                q.column = j;
                q.columnsPerRegion = n;
                q.rowsPerRegion = n;
                q.pitchA = 256 + static_cast<int32_t>(rng() % (8 * 1024));
                q.pitchB = 256 + static_cast<int32_t>(rng() % (8 * 1024));
                for (int c = 0; c < 4; ++c) {
                    q.cornerStatus[c] = statuses[rng() % 9];
                    q.corner[c].x = static_cast<int32_t>(rng() % (2 * W * 1024)) - W * 512;
                    q.corner[c].y = static_cast<int32_t>(rng() % (2 * H * 1024)) - H * 512;
                }
            }
        }
        int mirrored = 0;
        const int r = dsml2ddd(ctx.get(), regions.data(), &mirrored, R, R, R * n, 1);
        EXPECT_TRUE(r == 0 || r == -1 || r == 999) << r;
    }
}

} // namespace
