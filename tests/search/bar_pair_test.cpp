// The bar-pair analyser on synthetic borders: no edge, bent borders
// recorded half by half, straight ones passing the bend test, rejected
// borders remembered by the pass on work images list 3 cannot serve.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "clutter.h"
#include "frame/bar_pair.h"
#include "frame/found_symbols.h"
#include "frame/rejected_borders.h"
#include "search_support.h"

namespace {

class BarPairTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        pixels.assign(640 * 400, 210);
        describe(pixels.data(), 640, 400);
        ctx->settings.symbologyMask = SYM_DATAMATRIX;
        freezeSettings();
        ctx->search.lineEdgeThreshold = 18;
    }
    // A dark band 4 pixels thick whose top edge runs from x0 to x1 at y0,
    // bending by `degrees` downwards at the middle.
    void bentBand(int32_t x0, int32_t x1, double y0, double degrees) {
        const double mid = (x0 + x1) / 2.0;
        const double slope = std::tan(degrees * M_PI / 180.0);
        for (int32_t x = x0; x < x1; x++) {
            const double top = y0 + (x > mid ? (x - mid) * slope : 0.0);
            for (int32_t y = static_cast<int32_t>(std::lround(top)); y < std::lround(top) + 4; y++)
                pixels[static_cast<size_t>(y) * 640 + x] = 30;
        }
    }
    int32_t analyseAt(int32_t x, int32_t y) {
        ctx->linear.polarity = 1;
        ctx->linear.samplingStep = 1;
        EdgeProbe probe{};
        probe.stepY = 1024;
        probe.startX = x << 10;
        probe.startY = y << 10;
        return analyseLineBarPair(ctx, &probe, 8);
    }
    std::vector<uint8_t> pixels;
};

TEST_F(BarPairTest, NoEdgeAtTheCandidate) {
    EXPECT_EQ(analyseAt(300, 200), -1);
    EXPECT_EQ(ctx->linear.moduleEstimate, 5);
    EXPECT_EQ(ctx->linear.moduleTenths, 50);
}

TEST_F(BarPairTest, BentBorderIsRecordedHalfByHalf) {
    bentBand(200, 350, 100, 10);
    EXPECT_EQ(analyseAt(240, 100), -8);
    EXPECT_EQ(ctx->toolbox.found.count[3], 2);
    // Recorded without polarity: skipped for either polarity later.
    EXPECT_EQ(ctx->toolbox.found.list3[0].extra[0], 0);
    EXPECT_EQ(analyseAt(250, 100), -12);
}

// A border shorter than 100 pixels counts as bent only from 12 degrees on:
// bent by 10 degrees it goes on to the later stages, by 14 it is recorded
// half by half.
TEST_F(BarPairTest, ShortBorderBendsBelow12DegreesPass) {
    bentBand(200, 290, 100, 10);
    const int32_t r = analyseAt(230, 100);
    EXPECT_NE(r, -8);
    EXPECT_NE(r, -1);
    EXPECT_LT(ctx->toolbox.found.count[3], 2) << "recorded half by half";
}

TEST_F(BarPairTest, ShortBorderBendsAbove12DegreesAreRecorded) {
    bentBand(200, 290, 100, 14);
    EXPECT_EQ(analyseAt(230, 100), -8);
    EXPECT_EQ(ctx->toolbox.found.count[3], 2);
}

// On a work image that is not the caller's own, list 3 keeps nothing a
// later look-up finds (a scaled image records nothing; a framed one records
// work-image pixels that the look-up maps to the full image): the pass
// remembers the rejected border itself, and a later candidate on it is
// skipped as on the caller's image. A new pass starts afresh.
TEST_F(BarPairTest, RejectedBorderOnAWorkImageIsSkippedForTheRestOfThePass) {
    // The bent half's top edge at x = 330.
    const int32_t bentY = static_cast<int32_t>(std::lround(100 + 55 * std::tan(10 * M_PI / 180)));
    for (const uint32_t flags : {uint32_t{kWorkDecimated2}, uint32_t{kWorkBordered}}) {
        SCOPED_TRACE(flags);
        pixels.assign(640 * 400, 210);
        ctx->toolbox.found.count[3] = 0;
        ctx->toolbox.workImageFlags = flags;
        ctx->toolbox.workOriginX = ctx->toolbox.workOriginY = 32; // the frame's width
        rejectedBorders_reset(ctx);
        bentBand(200, 350, 100, 10);
        EXPECT_EQ(analyseAt(240, 100), -8);
        EXPECT_EQ(ctx->search.rejectedBorders.count, 2);
        EXPECT_EQ(analyseAt(250, 100), -12);
        EXPECT_EQ(analyseAt(330, bentY), -12) << "the second half";
        rejectedBorders_reset(ctx);
        EXPECT_EQ(analyseAt(250, 100), -8) << "list 3 did not hold it";
    }
}

// On the caller's own image list 3 serves: nothing goes to the pass's memory.
TEST_F(BarPairTest, CallersImageKeepsRejectedBordersInList3Only) {
    rejectedBorders_reset(ctx);
    bentBand(200, 350, 100, 10);
    EXPECT_EQ(analyseAt(240, 100), -8);
    EXPECT_EQ(ctx->toolbox.found.count[3], 2);
    EXPECT_EQ(ctx->search.rejectedBorders.count, 0);
}

// A border kept with a polarity holds only candidates of that polarity (a
// bent border, kept with none, holds both); the test is the quadrilateral's.
TEST_F(BarPairTest, RejectedBorderHoldsItsOwnPolarityInsideItsQuadrilateral) {
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    rejectedBorders_reset(ctx);
    const int32_t quad[4][2] = {{100, 50}, {300, 50}, {300, 58}, {100, 58}};
    std::memcpy(ctx->result.corners, quad, sizeof quad);
    ctx->linear.polarity = 1;
    rejectedBorders_record(ctx);
    EXPECT_TRUE(rejectedBorders_hold(ctx, 200, 54));
    EXPECT_FALSE(rejectedBorders_hold(ctx, 200, 60));
    EXPECT_FALSE(rejectedBorders_hold(ctx, 99, 54));
    EXPECT_FALSE(rejectedBorders_hold(ctx, 400, 54));
    ctx->linear.polarity = -1;
    EXPECT_FALSE(rejectedBorders_hold(ctx, 200, 54));
    ctx->linear.polarity = 0;
    rejectedBorders_record(ctx);
    ctx->linear.polarity = -1;
    EXPECT_TRUE(rejectedBorders_hold(ctx, 200, 54));
}

// The memory answers exactly as testing every entry would (its polarity,
// then its quadrilateral): random strips, slanted, thin, reaching past the
// image, some with their corners on one line, filling the memory, then
// fewer after a new pass (whose look-ups must not see the old ones), each
// against many points of the image with both polarities.
TEST_F(BarPairTest, RejectedBorderLookUpIsThatOfEveryEntry) {
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    uint32_t r = 77;
    auto next = [&r](int32_t lo, int32_t hi) {
        r = r * 1103515245u + 12345u;
        return lo + static_cast<int32_t>((r >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    const RejectedBorders &m = ctx->search.rejectedBorders;
    int32_t held = 0;
    for (const int32_t entries : {kRejectedBorderCapacity + 5, 40}) {
        rejectedBorders_reset(ctx);
        for (int32_t k = 0; k < entries; k++) {
            const int32_t x0 = next(-30, 660), y0 = next(-30, 420);
            const int32_t dx = next(-120, 120), dy = next(-120, 120);
            const int32_t wide = k % 9 == 0 ? 0 : next(1, 8); // 0: corners on one line
            const int32_t quad[4][2] = {{x0, y0},
                                        {x0 + dx, y0 + dy},
                                        {x0 + dx + wide, y0 + dy + wide},
                                        {x0 + wide, y0 + wide}};
            std::memcpy(ctx->result.corners, quad, sizeof quad);
            ctx->linear.polarity = next(-1, 1);
            rejectedBorders_record(ctx);
        }
        ASSERT_EQ(m.count, std::min(entries, kRejectedBorderCapacity));
        for (int32_t q = 0; q < 20000; q++) {
            const int32_t x = next(0, 639), y = next(0, 399);
            ctx->linear.polarity = q % 2 ? 1 : -1;
            bool expected = false;
            for (int32_t k = 0; k < m.count && !expected; k++) {
                const FoundSymbolEntry &e = m.entries[k];
                expected = (e.extra[0] == 0 || e.extra[0] == ctx->linear.polarity) &&
                           foundEntryHolds(e, x, y);
            }
            held += expected;
            ASSERT_EQ(rejectedBorders_hold(ctx, x, y), expected) << entries << " " << x << " " << y;
        }
    }
    EXPECT_GT(held, 2000);
}

// The look across the border refuses only candidates the module width
// across it would refuse: on cluttered scenes (a dot display straight and
// turned, fabric, halftone print) every edge of every fourth row, with both
// polarities, analysed from the same fresh memories with the look taken and
// without it, ends the same way.
TEST_F(BarPairTest, LookAcrossTheBorderChangesNoResult) {
    struct Scene {
        ClutterKind kind;
        double angle;
    };
    ctx->settings.symbologyMask = SYM_DATAMATRIX | SYM_QRCODE | SYM_AZTEC | SYM_GRIDMATRIX;
    freezeSettings();
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    int32_t refused = 0, candidates = 0;
    for (const Scene sc : {Scene{ClutterKind::Dots, 0}, Scene{ClutterKind::Dots, 20},
                           Scene{ClutterKind::Fabric, 0}, Scene{ClutterKind::Halftone, 0}}) {
        ClutterScene scene;
        scene.kind = sc.kind;
        scene.width = 240;
        scene.height = 200;
        scene.angleDeg = sc.angle;
        const GreyImage img = clutter_render(scene);
        ASSERT_EQ(img.width, 240);
        pixels = img.pixels;
        describe(pixels.data(), img.width, img.height);
        auto analyse = [&](int32_t x, int32_t y, int32_t polarity, bool look) {
            rejectedBorders_reset(ctx);
            uiiyla00(ctx, 3);
            if (!look)
                ctx->search.acrossLooks = AcrossLookTally{16, 0, 0};
            ctx->linear.polarity = polarity;
            ctx->linear.samplingStep = 1;
            EdgeProbe probe{};
            probe.stepX = 1024;
            probe.startX = x << 10;
            probe.startY = y << 10;
            const int32_t r = analyseLineBarPair(ctx, &probe, 8);
            if (look)
                refused += ctx->search.acrossLooks.refusals;
            return r;
        };
        for (int32_t y = 4; y < img.height - 4; y += 4)
            for (int32_t x = 4; x < img.width - 4; x++) {
                if (std::abs(img.at(x + 1, y) - img.at(x - 1, y)) < 40)
                    continue;
                for (const int32_t polarity : {1, -1}) {
                    candidates++;
                    const int32_t without = analyse(x, y, polarity, false);
                    ASSERT_EQ(analyse(x, y, polarity, true), without)
                        << clutter_name(sc.kind) << " " << x << " " << y << " " << polarity;
                }
            }
    }
    EXPECT_GT(candidates, 5000);
    EXPECT_GT(refused, 1000);
}

// The first look across a border is taken on the first candidates of a
// pass, then on every candidate while at least half the looks refused and
// on one candidate in eight otherwise; a new pass starts afresh.
TEST_F(BarPairTest, LookAcrossTheBorderIsTakenWhereItRefusesOften) {
    struct Case {
        bool refuses;
        int32_t taken; // of the 64 candidates after the first 16
    };
    for (const Case c : {Case{false, 8}, Case{true, 64}}) {
        rejectedBorders_reset(ctx);
        for (int32_t k = 0; k < 16; k++) {
            ASSERT_TRUE(rejectedBorders_takeLook(ctx)) << k;
            rejectedBorders_countLook(ctx, c.refuses);
        }
        int32_t taken = 0;
        for (int32_t k = 0; k < 64; k++) {
            if (rejectedBorders_takeLook(ctx)) {
                taken++;
                rejectedBorders_countLook(ctx, c.refuses);
            }
        }
        EXPECT_EQ(taken, c.taken) << c.refuses;
    }
    // A pass that comes to a part of the image where the look refuses: the
    // looks taken now and then see it, and it is taken on every candidate
    // once half the looks refused (24 refusals after 24 looks that did not).
    rejectedBorders_reset(ctx);
    for (int32_t k = 0; k < 80; k++) {
        if (rejectedBorders_takeLook(ctx))
            rejectedBorders_countLook(ctx, false);
    }
    int32_t taken = 0;
    for (int32_t k = 0; k < 400; k++) {
        if (rejectedBorders_takeLook(ctx)) {
            taken++;
            rejectedBorders_countLook(ctx, true);
        }
    }
    EXPECT_EQ(taken, 24 + 400 - 24 * 8);
    rejectedBorders_reset(ctx);
    for (int32_t k = 0; k < 100; k++)
        rejectedBorders_countLook(ctx, false);
    rejectedBorders_reset(ctx);
    EXPECT_TRUE(rejectedBorders_takeLook(ctx));
    EXPECT_EQ(ctx->search.acrossLooks.looks, 0);
}

// A full memory keeps what it holds and takes no more.
TEST_F(BarPairTest, FullRejectedBorderMemoryKeepsItsEntries) {
    ctx->toolbox.workImageFlags = kWorkDecimated2;
    rejectedBorders_reset(ctx);
    ctx->linear.polarity = 0;
    for (int32_t k = 0; k <= kRejectedBorderCapacity; k++) {
        const int32_t y = (k % 128) * 3, x = (k / 128) * 150;
        const int32_t quad[4][2] = {{x, y}, {x + 100, y}, {x + 100, y + 3}, {x, y + 3}};
        std::memcpy(ctx->result.corners, quad, sizeof quad);
        rejectedBorders_record(ctx);
    }
    EXPECT_EQ(ctx->search.rejectedBorders.count, kRejectedBorderCapacity);
    EXPECT_TRUE(rejectedBorders_hold(ctx, 50, 1)) << "the first entry";
    EXPECT_TRUE(rejectedBorders_hold(ctx, 500, 382)) << "the last entry kept";
    EXPECT_FALSE(rejectedBorders_hold(ctx, 650, 1)) << "the one refused";
}

// A straight border with a row of blocks beside it goes through every test
// to the Data Matrix locator, which reads nothing there. On a work image
// that is not the caller's own a later candidate on the same border is
// skipped for the rest of the pass, and a new pass follows it again; on
// the caller's image it is followed again (the locator's own memory of
// repeated failures counts such attempts).
TEST_F(BarPairTest, BorderTheLocatorsReadNothingFromIsSkippedOnWorkImages) {
    for (const uint32_t flags : {uint32_t{0}, uint32_t{kWorkDecimated2}, uint32_t{kWorkBordered}}) {
        SCOPED_TRACE(flags);
        pixels.assign(640 * 400, 210);
        ctx->toolbox.found.count[3] = 0;
        ctx->toolbox.workImageFlags = flags;
        rejectedBorders_reset(ctx);
        bentBand(200, 350, 100, 0);
        for (int32_t y = 104; y < 109; y++)
            for (int32_t x = 200; x < 350; x++)
                if ((x - 200) / 5 % 2 == 0)
                    pixels[static_cast<size_t>(y) * 640 + x] = 30;
        const int32_t first = analyseAt(240, 100);
        EXPECT_LT(first, 0);
        EXPECT_NE(first, -12);
        EXPECT_EQ(ctx->toolbox.found.count[3], 0) << "list 3 holds none";
        if (flags == 0) {
            EXPECT_EQ(ctx->search.unreadBorders.count, 0);
            EXPECT_EQ(analyseAt(300, 100), first);
            continue;
        }
        EXPECT_EQ(ctx->search.unreadBorders.count, 1);
        EXPECT_EQ(analyseAt(300, 100), -12);
        rejectedBorders_reset(ctx);
        EXPECT_EQ(analyseAt(300, 100), first) << "a new pass";
    }
}

} // namespace
