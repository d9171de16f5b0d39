// Data Matrix sampling from a known quadrilateral on rendered images: the
// sampling entry, the mirrored retry, the adaptive sampler of large squares.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "datamatrix/dm_decode.h"
#include "datamatrix/dm_sample.h"
#include "dm_render_support.h"
#include "dm_support.h"
#include "fakeclock.h"
#include "frame/context.h"
#include "frame/geometry.h"
#include "frame/module_grid.h"

namespace {

// Holds one decoder context and the pixel buffer it points into. A test loads an image with
// prepare, calls an entry point on the returned quad and reads the outcome from the context's
// result.
class DmSampleTest : public ::testing::Test {
  protected:
    // Tests also call this by hand in the middle of a run. It replaces the whole context, so
    // options, stop flag and image description are gone and prepare has to follow before the next
    // decode.
    void SetUp() override {
        fakeclock_set(0);
        ctx.reset(new DecoderContext());
    }

    // Places the image in the context and the located counts in the
    // ModuleMatrix; returns the quad in the reading orientation the locator
    // would report (a mirrored symbol is seen transposed).
    SymbolQuad prepare(const DmRendered &img, bool mirrored, int moduleSize) {
        DecoderContext &c = *ctx;
        // The context gets a raw pointer, so the pixels are copied into the fixture, where they
        // outlive the call. The copy comes first because assigning a vector may move its buffer.
        pixels = img.pixels;
        c.settings.image.pixels = pixels.data();
        c.settings.image.width = img.width;
        c.settings.image.height = img.height;
        c.settings.image.lineDelta = img.width;
        c.linear.polarity = 1;
        c.linear.moduleEstimate = moduleSize;
        c.result.status = 0;
        SymbolQuad q;
        const int order[4] = {0, 1, 2, 3};
        // Exchanging corners 0 and 2 reflects the symbol across the diagonal through corners 1 and
        // 3; the corner of the solid sides, 3, keeps its index.
        const int mirroredOrder[4] = {2, 1, 0, 3};
        for (int k = 0; k < 4; ++k) {
            int src = mirrored ? mirroredOrder[k] : order[k];
            q.corner[k].x = img.centre[src][0];
            q.corner[k].y = img.centre[src][1];
        }
        // The reflection turns rows into columns: a symbol of 8 rows and 18 columns is handed over
        // as 18 rows and 8 columns. For squares this changes nothing.
        c.matrix.moduleMatrix.rows = mirrored ? img.columns : img.rows;
        c.matrix.moduleMatrix.columns = mirrored ? img.rows : img.columns;
        return q;
    }

    // Takes the length from the result instead of looking for a terminator, so a zero byte in the
    // data would not cut the text short.
    std::string text() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }

    std::unique_ptr<DecoderContext> ctx;
    std::vector<uint8_t> pixels;
};

// All eight cases run on one context without SetUp between them, so each decode after the first
// also has to cope with what the previous one left behind.
TEST_F(DmSampleTest, RenderedSymbolsAtSizesAnglesAndKeystone) {
    struct Case {
        std::vector<std::string> args;
        double moduleSize;
        double angle;
        double keystone;
    };
    const Case cases[] = {
        {{"--vers=1"}, 4, 0, 0},      {{"--vers=5"}, 6, 17, 0},
        {{"--vers=10"}, 8, 45, 0},    {{"--vers=8"}, 5, 30, 0.05},
        {{"--vers=25"}, 6, 10, 0},    {{"--vers=30"}, 4, 0, 0.05},
        {{"--vers=12"}, 5, 38, 0.05}, {{"--dmre", "--vers=47"}, 5, 5, 0},
    };
    for (const Case &c : cases) {
        DmRenderCase rc;
        rc.zintArgs = c.args;
        // The size argument comes last in each list, and substr(7) drops the seven characters of
        // "--vers=": "--vers=25" gives the text KX25. Different texts keep a stale result from
        // passing for a new one.
        rc.text = c.args.back() == "--vers=1" ? "42" : "KX" + c.args.back().substr(7);
        rc.moduleSize = c.moduleSize;
        rc.angleDeg = c.angle;
        rc.keystone = c.keystone;
        DmRendered img;
        std::string err;
        ASSERT_TRUE(dmRender(rc, img, err)) << err;
        SymbolQuad q = prepare(img, false, static_cast<int>(c.moduleSize));
        // Kept for the byte comparison below: an unmirrored read must hand the corners back
        // untouched, whereas a mirrored one exchanges two of them.
        SymbolQuad before = q;
        int r = dsmlue00(ctx.get(), &q, 2, 1);
        EXPECT_EQ(r, 0) << rc.text << " angle " << c.angle;
        EXPECT_EQ(text(), rc.text);
        EXPECT_EQ(ctx->result.symbology, 2u);
        EXPECT_EQ(ctx->result.aimSymbology, 'd');
        // Modifier 1 after the letter d is the AIM identifier of plain ECC 200 data, with neither
        // FNC1 nor ECI.
        EXPECT_EQ(ctx->result.aimModifier, '1');
        EXPECT_EQ(std::memcmp(&q, &before, sizeof q), 0) << "corners moved";
    }
}

// An axis-parallel clock border: the probe starts on a whole pixel, but the
// module positions are still measured from the border's own start.
TEST_F(DmSampleTest, BorderPositionsOnAxisParallelBorders) {
    for (const double angle : {0.0, 90.0, 180.0}) {
        DmRenderCase rc;
        // 64 x 64 at 4 pixels in a 418-pixel image: module centres halfway
        // between pixel centres.
        rc.zintArgs = {"--vers=16"};
        rc.text = "AXIS";
        rc.moduleSize = 4;
        rc.angleDeg = angle;
        DmRendered img;
        std::string err;
        ASSERT_TRUE(dmRender(rc, img, err)) << err;
        // The low ten bits of a Q10 coordinate are its fraction, and 512 of 1024 is half a pixel.
        // This guards the premise of the test: if the frame size changed, the centres could fall
        // on whole pixels and the case would no longer be covered.
        ASSERT_EQ(img.centre[0][0] & 1023, 512);
        const SymbolQuad q = prepare(img, false, 4);
        EdgeProbe &probe = ctx->toolbox.probe;
        // The border measurement is called directly here, so the test has to fill in the probe
        // settings itself.
        probe.halfWidth = 1;
        probe.span = 2;
        probe.ratioDen = 5;
        probe.polaritySign = 1;
        const FixPoint *c = q.corner;
        // Both clock borders start at the top-right module, corner 1: the top one runs to corner
        // 0, the right one to corner 2.
        for (const int side : {0, 2}) {
            int32_t positions[64];
            int32_t score = 0;
            UnitVector dir{0, 0};
            dsmlgtoq(ctx.get(), &dir, &probe, positions, &score, c[1].x, c[1].y, c[side].x,
                     c[side].y, 64, 1);
            EXPECT_EQ(score, 100);
            // Module k of the border lies k modules (4 pixels) from its start.
            for (int k = 0; k < 64; ++k) {
                // The tolerance of 205 is a fifth of a pixel in Q10. The last module, 63, is
                // expected at 63 * 4 * 1024 = 258048, so even a small error in the pitch would add
                // up and show there.
                EXPECT_NEAR(positions[k], k * 4 * 1024, 205)
                    << angle << " side " << side << " " << k;
            }
        }
    }
}

// Each size is decoded twice from the same image, first without and then with the mirror option,
// so the option alone accounts for the different outcome.
TEST_F(DmSampleTest, MirroredRenderNeedsMirrorReading) {
    for (const char *vers : {"--vers=6", "--vers=25"}) {
        DmRenderCase rc;
        rc.zintArgs = {vers};
        rc.text = "MIRROR";
        rc.mirror = true;
        rc.angleDeg = 12;
        DmRendered img;
        std::string err;
        ASSERT_TRUE(dmRender(rc, img, err)) << err;

        SymbolQuad q = prepare(img, true, 5);
        EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), -1) << vers;

        // Starts the second attempt from a clean context; the image and the quad have to be set
        // again because the failed attempt ran on the old ones.
        SetUp();
        q = prepare(img, true, 5);
        const SymbolQuad seen = q;
        ctx->settings.mirrorOptions = 1;
        ASSERT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 0) << vers;
        EXPECT_EQ(text(), "MIRROR");
        EXPECT_EQ(ctx->result.resultFlags & 1, 1);
        // The read hands back the quad in the symbol's own orientation: corners 0 and 2 trade
        // places, which undoes the exchange made in prepare.
        EXPECT_EQ(q.corner[0].x, seen.corner[2].x);
        EXPECT_EQ(q.corner[2].x, seen.corner[0].x);
        EXPECT_EQ(q.corner[0].y, seen.corner[2].y);
        // Drops the mirror option with the old context. Without this the next size's first decode
        // would run with mirror reading on, and its expected failure would no longer be tested.
        SetUp();
    }
}

TEST_F(DmSampleTest, ModifierAndHiddenTriggerText) {
    DmRenderCase rc;
    rc.zintArgs = {"--gs1", "--eci=3"};
    rc.text = "[01]09501101530003";
    DmRendered img;
    std::string err;
    // If the GS1 text cannot be made together with an ECI, the test falls back to GS1 alone. The
    // number of zint arguments then tells which of the two was rendered.
    if (!dmRender(rc, img, err)) {
        rc.zintArgs = {"--gs1"};
        ASSERT_TRUE(dmRender(rc, img, err)) << err;
    }
    SymbolQuad q = prepare(img, false, 5);
    ASSERT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 0);
    // FNC1 in first position gives modifier 2, and the same with an ECI gives 5.
    EXPECT_EQ(ctx->result.aimModifier, rc.zintArgs.size() == 2 ? '5' : '2');
}

TEST_F(DmSampleTest, ClockBordersRejectWrongModuleCounts) {
    DmRenderCase rc;
    rc.zintArgs = {"--vers=3"};
    rc.text = "X";
    DmRendered img;
    std::string err;
    ASSERT_TRUE(dmRender(rc, img, err)) << err;
    SymbolQuad q = prepare(img, false, 5);
    // With the true counts the border check accepts the quad, so the -2 further down can be put
    // down to the changed counts and not to the image.
    EXPECT_EQ(dsmlcq00(ctx.get(), &q, 2), 0);
    // Counts far from the 14 modules the clock borders show.
    ctx->matrix.moduleMatrix.rows = 22;
    ctx->matrix.moduleMatrix.columns = 22;
    EXPECT_EQ(dsmlcq00(ctx.get(), &q, 2), -2);
    // The full entry passes on the code of the border check, -2, which callers can tell from the
    // -1 of a symbol that was sampled but did not decode.
    EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), -2);
    EXPECT_EQ(ctx->result.status, 0) << "a rejected candidate is not reported";
}

TEST_F(DmSampleTest, LargeSquaresThroughTheAdaptiveSampler) {
    struct Case {
        int vers;
        double moduleSize;
        double angle;
    };
    // The sizes are 64, 88, 120, 144 and 48 modules a side, all divided into several regions.
    const Case cases[] = {{16, 4, 8}, {19, 4, 20}, {22, 4, 3}, {24, 4, 0}, {14, 5, 30}};
    for (const Case &c : cases) {
        // A fresh context for each size, so that neither the grid nor the text of the previous
        // symbol can stand in for this one.
        SetUp();
        DmRenderCase rc;
        rc.zintArgs = {"--vers=" + std::to_string(c.vers)};
        rc.text = "Adaptive sampling of a large multi-region symbol " + std::to_string(c.vers);
        rc.moduleSize = c.moduleSize;
        rc.angleDeg = c.angle;
        // Barrel distortion bends the borders, so the modules no longer lie on the even grid that
        // the four corners alone would span.
        rc.barrelK = 0.02;
        DmRendered img;
        std::string err;
        ASSERT_TRUE(dmRender(rc, img, err)) << err;
        SymbolQuad q = prepare(img, false, static_cast<int>(c.moduleSize));
        int r = dsmlue00(ctx.get(), &q, 2, 1);
        EXPECT_EQ(r, 0) << "vers " << c.vers;
        EXPECT_EQ(text(), rc.text) << "vers " << c.vers;
    }
}

} // namespace

namespace {

// The callback is a free function without state of its own, so the count lives outside it. A test
// that checks the count has to set it to 0 first.
int statusCalls = 0;
void countStatus(int) {
    ++statusCalls;
}

// Four runs on one image differ only in callback, search option and stop flag, so each change of
// the reported status can be traced to one of them.
TEST_F(DmSampleTest, StatusReportAndPitchTest) {
    DmRenderCase rc;
    rc.zintArgs = {"--vers=5"};
    rc.text = "STATUS";
    DmRendered img;
    std::string err;
    ASSERT_TRUE(dmRender(rc, img, err)) << err;
    // Without a status callback the candidate is only marked as found.
    SymbolQuad q = prepare(img, false, 5);
    ctx->settings.stopFlag = 1; // stop before any decode
    // 999 is the answer to a stop request. It keeps an interrupted decode apart from a failed one,
    // which gives a negative code.
    EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 999);
    EXPECT_EQ(ctx->result.status, 5);
    // With one, borders of agreeing pitch mark a located symbol that failed,
    // unless quick mode is on.
    SetUp();
    q = prepare(img, false, 5);
    statusCalls = 0;
    ctx->settings.callbacks.status = countStatus;
    ctx->settings.stopFlag = 1;
    // The same image and the same stop as before; only the callback is new. It is called once, and
    // the status becomes 62 instead of 5.
    EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 999);
    EXPECT_EQ(statusCalls, 1);
    EXPECT_EQ(ctx->result.status, 62);
    SetUp();
    q = prepare(img, false, 5);
    ctx->settings.callbacks.status = countStatus;
    // This bit is the quick mode named above. With it set the status stays at 5 although a
    // callback is installed.
    ctx->active.activeSearchOptions = 0x10000000;
    ctx->settings.stopFlag = 1;
    EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 999);
    EXPECT_EQ(ctx->result.status, 5);
    // A decode that follows leaves the status to the delivery.
    SetUp();
    q = prepare(img, false, 5);
    ctx->settings.callbacks.status = countStatus;
    // SetUp has cleared the stop flag, so this run goes through to the text.
    EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 0);
    EXPECT_EQ(text(), "STATUS");
}

TEST_F(DmSampleTest, BlurNoiseAndLightOnDark) {
    struct Case {
        double blur;
        double noise;
        bool lightOnDark;
    };
    // The first case has the strongest blur and no noise, the second the strongest noise with
    // little blur, and the third inverts the colours under a milder mix of both.
    const Case cases[] = {{1.2, 0, false}, {0.6, 8, false}, {0.8, 4, true}};
    for (const Case &c : cases) {
        SetUp();
        DmRenderCase rc;
        rc.zintArgs = {"--vers=9"};
        rc.text = "BLUR 1234567890";
        rc.moduleSize = 6;
        rc.angleDeg = 21;
        rc.blurSigma = c.blur;
        rc.noiseSigma = c.noise;
        rc.lightOnDark = c.lightOnDark;
        // A fixed seed gives the same noise on each run, so a failure can be repeated.
        rc.seed = 9;
        DmRendered img;
        std::string err;
        ASSERT_TRUE(dmRender(rc, img, err)) << err;
        SymbolQuad q = prepare(img, false, 6);
        // Has to come after prepare, which sets the polarity to 1 for dark modules on a light
        // ground; the inverted case needs -1.
        ctx->linear.polarity = c.lightOnDark ? -1 : 1;
        EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 0) << c.blur << " " << c.noise;
        EXPECT_EQ(text(), rc.text);
    }
}

TEST_F(DmSampleTest, AdaptiveMirroredAndUniformDivision) {
    DmRenderCase rc;
    rc.zintArgs = {"--vers=16"};
    rc.text = "MIRRORED LARGE SYMBOL";
    rc.moduleSize = 4;
    rc.angleDeg = 7;
    rc.mirror = true;
    rc.barrelK = 0.02;
    DmRendered img;
    std::string err;
    ASSERT_TRUE(dmRender(rc, img, err)) << err;
    // Guards the counts written out further down: the calls that divide the symbol evenly pass 64
    // modules as a constant.
    ASSERT_EQ(img.rows, 64);
    SymbolQuad q = prepare(img, true, 4);
    const SymbolQuad seen = q;
    ctx->settings.mirrorOptions = 1;
    ASSERT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 0);
    EXPECT_EQ(text(), rc.text);
    EXPECT_EQ(q.corner[0].x, seen.corner[2].x);
    EXPECT_EQ(q.corner[2].y, seen.corner[0].y);

    // The uniform division alone decodes the unmirrored symbol too.
    rc.mirror = false;
    ASSERT_TRUE(dmRender(rc, img, err)) << err;
    // The new context drops the mirror option and the text of the mirrored read. Both renders
    // carry the same text, so a leftover result would otherwise pass the check below.
    SetUp();
    q = prepare(img, false, 4);
    // 64 modules in 4 x 4 regions make 16 modules a region. The call bypasses the adaptive sampler
    // and has to read the barrel-distorted image on its own.
    EXPECT_EQ(sampleByUniformRegions(ctx.get(), 64, 64, 4, 4, &q), 0);
    EXPECT_EQ(text(), rc.text);
    // With 48 for one side a region would be 12 modules instead of 16 that way; the call has to
    // fail rather than deliver something.
    EXPECT_EQ(sampleByUniformRegions(ctx.get(), 64, 48, 4, 4, &q), -1);
}

TEST_F(DmSampleTest, AdaptiveSnapsTheSize) {
    // An even grey holds nothing to decode, so each call is expected to return -1. What counts is
    // the size it leaves in the module matrix.
    std::vector<uint8_t> blank(200 * 200, 200);
    // Each pair is the count handed in and the size expected back. 62 goes up to 64, the nearest
    // size; 34 and 38 lie midway between two sizes and go to the lower, 32 and 36; 150 lies above
    // the largest size and comes down to 144.
    const int cases[][2] = {{34, 32}, {62, 64}, {150, 144}, {37, 36}, {38, 36}};
    for (const auto &c : cases) {
        SetUp();
        pixels = blank;
        ctx->settings.image.pixels = pixels.data();
        ctx->settings.image.width = 200;
        ctx->settings.image.height = 200;
        ctx->settings.image.lineDelta = 200;
        ctx->linear.moduleEstimate = 1;
        ctx->matrix.moduleMatrix.rows = c[0];
        ctx->matrix.moduleMatrix.columns = c[0];
        int32_t A[DM_MAX_BORDER];
        int32_t B[DM_MAX_BORDER];
        for (int k = 0; k < c[0]; ++k) {
            // One pixel a module along both borders, which agrees with the module estimate of 1
            // and with the quad below.
            A[k] = B[k] = k * 1024;
        }
        // The corners are module centres, so a side spans one pixel less than the count: for 150
        // modules it runs from 20 to 169 and stays inside the 200-pixel image.
        SymbolQuad q{{{20 * 1024, 20 * 1024},
                      {20 * 1024 + (c[0] - 1) * 1024, 20 * 1024},
                      {20 * 1024 + (c[0] - 1) * 1024, 20 * 1024 + (c[0] - 1) * 1024},
                      {20 * 1024, 20 * 1024 + (c[0] - 1) * 1024}}};
        EXPECT_EQ(dainua00(ctx.get(), A, B, &q), -1);
        EXPECT_EQ(ctx->matrix.moduleMatrix.rows, c[1]) << c[0];
        EXPECT_EQ(ctx->matrix.moduleMatrix.columns, c[1]) << c[0];
    }
    // A grid that is not square is no case for it.
    ctx->matrix.moduleMatrix.rows = 32;
    ctx->matrix.moduleMatrix.columns = 36;
    int32_t A[DM_MAX_BORDER] = {};
    SymbolQuad q{};
    EXPECT_EQ(dainua00(ctx.get(), A, A, &q), -1);
}

} // namespace

namespace {

// The edge-following re-sampling in both arrangements gives the symbol's
// modules in reading orientation.
TEST_F(DmSampleTest, EdgeFollowingGridsInBothArrangements) {
    // One square and one rectangular size. With unequal sides, rows and columns that were mixed up
    // show in the counts already, not only in the modules.
    for (const char *vers : {"--vers=5", "--vers=28"}) {
        DmRenderCase rc;
        rc.zintArgs = {vers};
        rc.text = "ROWS";
        rc.moduleSize = 6;
        rc.angleDeg = 9;
        DmRendered img;
        std::string err;
        ASSERT_TRUE(dmRender(rc, img, err)) << err;
        DmGrid truth;
        // The reference comes from encoding the same text at the same size, not from the image, so
        // sampling errors cannot cancel out.
        ASSERT_TRUE(dmZint({vers}, "ROWS", truth, err)) << err;
        for (int exchanged = 0; exchanged < 2; ++exchanged) {
            // Without a fresh context the grid of the first arrangement would still be in the
            // module matrix when the second is checked.
            SetUp();
            SymbolQuad q = prepare(img, false, 6);
            EdgeProbe &probe = ctx->toolbox.probe;
            probe.halfWidth = 1;
            probe.span = 3;
            probe.auxWord = 1;
            probe.ratioDen = 5;
            probe.polaritySign = 1;
            int32_t A[DM_MAX_BORDER];
            int32_t B[DM_MAX_BORDER];
            int32_t a = 0;
            int32_t b = 0;
            UnitVector top{0, 0};
            UnitVector right{0, 0};
            const FixPoint *c = q.corner;
            // Both borders are measured from the top-right module: the top one leftwards over the
            // columns, the right one downwards over the rows. Positions, directions and returned
            // values then go into the grid sampler together.
            int32_t La = dsmlgtoq(ctx.get(), &top, &probe, A, &a, c[1].x, c[1].y, c[0].x, c[0].y,
                                  img.columns, 2);
            int32_t Lb = dsmlgtoq(ctx.get(), &right, &probe, B, &b, c[1].x, c[1].y, c[2].x, c[2].y,
                                  img.rows, 2);
            ASSERT_EQ(dmEdgeFollowingGrid(ctx.get(), &q, A, B, top, right, La, Lb, exchanged), 0);
            const ModuleMatrix &mm = ctx->matrix.moduleMatrix;
            ASSERT_EQ(mm.rows, truth.rows);
            ASSERT_EQ(mm.columns, truth.columns);
            int wrong = 0;
            for (int k = 0; k < truth.rows * truth.columns; ++k) {
                // Both values are reduced to zero or not zero first, so the two grids need not use
                // the same number for a dark module.
                wrong += (mm.modules[k] != 0) != (truth.modules[k] != 0);
            }
            // Two wrong modules are tolerated; the decode that follows checks that the grid as
            // sampled still reads.
            EXPECT_LE(wrong, 2) << vers << " exchanged " << exchanged;
            int mirrored = 0;
            EXPECT_EQ(dsmldws0(ctx.get(), &mirrored), 0) << vers << " exchanged " << exchanged;
        }
    }
}

} // namespace

namespace {

// Runs the full entry over two module sizes and four angles, each with a keystone of 5 %, so that
// no border pair stays parallel. The angle is part of the text.
TEST_F(DmSampleTest, AngleAndScaleSweepWithKeystone) {
    for (double moduleSize : {4.0, 8.0}) {
        for (double angle : {0.0, 15.0, 30.0, 45.0}) {
            SetUp();
            DmRenderCase rc;
            rc.zintArgs = {"--vers=7"};
            rc.text = "SWEEP " + std::to_string(static_cast<int>(angle));
            rc.moduleSize = moduleSize;
            rc.angleDeg = angle;
            rc.keystone = 0.05;
            DmRendered img;
            std::string err;
            ASSERT_TRUE(dmRender(rc, img, err)) << err;
            SymbolQuad q = prepare(img, false, static_cast<int>(moduleSize));
            EXPECT_EQ(dsmlue00(ctx.get(), &q, 2, 1), 0) << moduleSize << " px, " << angle;
            EXPECT_EQ(text(), rc.text) << moduleSize << " px, " << angle;
        }
    }
}

} // namespace

namespace {

// A random picture of w x h pixels with `pad` bytes after each row, held in
// a buffer that ends with its last pixel (so that a read past it is caught
// by the address checks): noise, bars, a slanted ramp, or black and white
// blocks.
std::vector<uint8_t> randomPicture(std::mt19937 &rng, int w, int h, int pad) {
    const int ld = w + pad;
    // The last row gets no padding: for w = 5, h = 3 and pad = 2 the buffer holds 7 * 2 + 5 = 19
    // bytes.
    std::vector<uint8_t> px(static_cast<size_t>(ld) * (h - 1) + w, 0);
    std::uniform_int_distribution<int> grey(0, 255);
    const int kind = grey(rng) % 4;
    for (int y = 0; y < h; ++y) {
        for (int x = 0; x < w; ++x) {
            // Drawn for each pixel even where the kind ignores it, so the count of greys drawn
            // depends on the size alone. Kind 0 keeps this noise as it is.
            const int g = grey(rng);
            int v = g;
            if (kind == 1) {
                v = ((x / 3 + y / 4) % 2) ? 230 : 20;
            } else if (kind == 2) {
                // The ramp rises by 7 a column and 13 a row and wraps at 256, with up to 31 grey
                // levels of noise on top.
                v = ((x * 7 + y * 13) % 256 + g / 8) % 256;
            } else if (kind == 3) {
                // Blocks of black and white (greys of 0 and 255).
                v = ((x / 5 + y / 6) % 2) ? 255 : 0;
            }
            px[static_cast<size_t>(y) * ld + x] = static_cast<uint8_t>(v);
        }
    }
    return px;
}

// Stores a pointer to the caller's buffer, which must neither be resized nor destroyed while the
// context is in use. The polarity is left to the caller.
void describeRandomPicture(DecoderContext &c, std::vector<uint8_t> &px, int w, int h, int pad) {
    c.settings.image.pixels = px.data();
    c.settings.image.width = w;
    c.settings.image.height = h;
    c.settings.image.lineDelta = w + pad;
}

// The module greys of a run of points are the toolbox's greys (dsmlgcv0,
// point by point) in both modes and polarities: points inside, near the
// image's sides (the sharpened grey is read without lanes next to the right
// side, the bilinear ones where a block of four leaves the image) and
// outside it, on images of 1 to 48 pixels a side.
TEST_F(DmSampleTest, ModuleGreysAreTheToolboxGreysAtRandomPoints) {
    std::mt19937 rng(4271);
    int compared = 0;
    for (int round = 0; round < 300; ++round) {
        std::uniform_int_distribution<int> side(1, 48);
        const int w = side(rng);
        const int h = side(rng);
        const int pad = std::uniform_int_distribution<int>(0, 9)(rng);
        std::vector<uint8_t> px = randomPicture(rng, w, h, pad);
        describeRandomPicture(*ctx, px, w, h, pad);
        // The range reaches three pixels past the image on each side, in Q10, so points outside it
        // are drawn as well; on very small images they are the majority.
        std::uniform_int_distribution<int> xs(-3 * 1024, (w + 3) * 1024);
        std::uniform_int_distribution<int> ys(-3 * 1024, (h + 3) * 1024);
        std::vector<ModulePoint> points(200);
        for (ModulePoint &p : points) {
            p.x = xs(rng);
            p.y = ys(rng);
        }
        for (int polarity : {1, -1}) {
            ctx->linear.polarity = polarity;
            for (int mode : {0, 1}) {
                std::vector<uint8_t> got(points.size(), 0);
                dmSampleGreys(ctx.get(), points.data(), static_cast<int32_t>(points.size()), mode,
                              got.data());
                for (size_t k = 0; k < points.size(); ++k) {
                    // The reference is read one point at a time, while the call under test handled
                    // the whole run at once.
                    const int want = dsmlgcv0(ctx.get(), points[k].x, points[k].y, mode);
                    ASSERT_EQ(got[k], want)
                        << w << " x " << h << " pad " << pad << " mode " << mode << " polarity "
                        << polarity << " at " << points[k].x << ", " << points[k].y;
                    ++compared;
                }
            }
        }
    }
    // 300 rounds of 200 points in two modes and two polarities make 240000 comparisons; the count
    // shows that no loop was cut short.
    EXPECT_EQ(compared, 300 * 200 * 4);
}

// The grid sampler's modules are the toolbox's greys at the centres it
// reports, binarised as before, over random quads partly outside the image.
TEST_F(DmSampleTest, GridGreysAreTheToolboxGreysAtItsCentres) {
    std::mt19937 rng(4272);
    for (int round = 0; round < 120; ++round) {
        const int w = std::uniform_int_distribution<int>(20, 90)(rng);
        const int h = std::uniform_int_distribution<int>(20, 90)(rng);
        const int pad = std::uniform_int_distribution<int>(0, 5)(rng);
        std::vector<uint8_t> px = randomPicture(rng, w, h, pad);
        describeRandomPicture(*ctx, px, w, h, pad);
        ctx->linear.polarity = round % 2 ? -1 : 1;
        std::uniform_int_distribution<int> xs(-8 * 1024, (w + 8) * 1024);
        std::uniform_int_distribution<int> ys(-8 * 1024, (h + 8) * 1024);
        SymbolQuad q;
        for (FixPoint &c : q.corner) {
            c.x = xs(rng);
            c.y = ys(rng);
        }
        const int columns = std::uniform_int_distribution<int>(4, 24)(rng);
        const int rows = std::uniform_int_distribution<int>(4, 24)(rng);
        // Increasing positions (Q10) along each border, about a pixel apart.
        std::vector<int32_t> A(columns), B(rows);
        // Steps of 300 to 2500 in Q10 are about 0.3 to 2.4 pixels. Being positive, they keep the
        // positions strictly increasing.
        std::uniform_int_distribution<int> step(300, 2500);
        int32_t at = 0;
        for (int32_t &v : A) {
            at += step(rng);
            v = at;
        }
        at = 0;
        for (int32_t &v : B) {
            at += step(rng);
            v = at;
        }
        const int n = columns * rows;
        std::vector<ModulePoint> centres(n);
        // The fill value 7 and the threshold of -1 are markers: an output the sampler failed to
        // write would differ from the reference.
        std::vector<uint8_t> modules(n, 7);
        int32_t threshold = -1;
        const int32_t conf =
            sampleDataMatrixGrid(ctx.get(), centres.data(), modules.data(), A.data(), B.data(),
                                 &threshold, columns, rows, &q);
        UnitVector u{0, 0};
        // Where a side from corner 1 yields no direction there is nothing to compare. The sampler
        // has already run on such a quad, so it still has to get through it.
        if (fxmtgt01(&u, q.corner[1].x, q.corner[1].y, q.corner[0].x, q.corner[0].y, 6) <= 0 ||
            fxmtgt01(&u, q.corner[1].x, q.corner[1].y, q.corner[2].x, q.corner[2].y, 6) <= 0) {
            continue;
        }
        std::vector<uint8_t> want(n);
        // The reference first holds the plain greys at the reported centres; the binarisation
        // below then turns them into modules in place and gives the threshold and confidence to
        // compare.
        for (int k = 0; k < n; ++k) {
            want[k] = static_cast<uint8_t>(dsmlgcv0(ctx.get(), centres[k].x, centres[k].y, 0));
        }
        int32_t wantThreshold = -1;
        const int32_t wantConf = uildbn00(want.data(), &wantThreshold, n);
        EXPECT_EQ(conf, wantConf) << "round " << round;
        EXPECT_EQ(threshold, wantThreshold) << "round " << round;
        ASSERT_EQ(modules, want) << "round " << round;
    }
}

} // namespace
