// The run walker on hand-made edge lists: finder windows and their routing
// by bull's-eye class, and which edges become bar-pair candidates.
#include <cmath>
#include <string>
#include <vector>

#include "clutter.h"
#include "frame/candidate_map.h"
#include "frame/run_walker.h"
#include "frame/search_pass.h"
#include "search_support.h"

namespace {

class WalkerTest : public SearchTest {
  protected:
    void SetUp() override {
        SearchTest::SetUp();
        pixels.assign(640 * 480, 200);
        describe(pixels.data(), 640, 480);
    }
    int32_t row(const std::vector<int32_t> &positions) {
        ScanLineEdges &e = ctx->toolbox.scanLine;
        e.lineIsColumn = 0;
        for (size_t k = 0; k < positions.size(); k++)
            e.position[k] = positions[k];
        return static_cast<int32_t>(positions.size());
    }
    // Every `step`-th row and column from `first` of the picture described
    // last, MaxiCode alone on: the bull's-eye tests the walker asks for
    // (points, directions, forms, module estimates, polarities) fold into
    // `h` (FNV-1a over their bytes); counts the tests and those off the line.
    void foldBullseyeTests(int32_t width, int32_t height, int32_t first, int32_t step, uint64_t &h,
                           int32_t &tests, int32_t &offLine) {
        auto add = [&h](int64_t v) {
            for (int b = 0; b < 8; ++b) {
                h ^= static_cast<uint64_t>(v >> (8 * b)) & 0xffu;
                h *= 1099511628211ull;
            }
        };
        ctx->settings.symbologyMask = SYM_MAXICODE;
        freezeSettings();
        candidateMap_reset(ctx);
        ctx->search.lineEdgeThreshold = 18;
        recorder().calls.clear();
        for (int32_t isColumn = 0; isColumn <= 1; ++isColumn) {
            const int32_t lines = isColumn ? width : height;
            const int32_t along = isColumn ? height : width;
            for (int32_t coord = first; coord < lines; coord += step) {
                const int32_t count = search_extractLineEdges(ctx, isColumn, coord, 0, along);
                ctx->toolbox.scanLine.lineIsColumn = isColumn;
                ASSERT_EQ(analyseScanLine(ctx, coord, count, 8, 0), 0);
                for (const LocatorCall &call : recorder().calls) {
                    if (std::string(call.name) != "lctavl00")
                        continue;
                    ++tests;
                    offLine += call.args[isColumn ? 0 : 1] != coord ? 1 : 0;
                    for (const int32_t a : call.args)
                        add(a);
                    add(call.moduleEstimate);
                    add(call.polarity);
                }
                recorder().calls.clear();
            }
        }
    }
    std::vector<uint8_t> pixels;
};

TEST_F(WalkerTest, FinderWindowsPlainAndBroken) {
    ctx->settings.symbologyMask = SYM_QRCODE;
    freezeSettings();
    struct Case {
        std::vector<int32_t> edges;
        int32_t centre;
    } cases[] = {
        // Runs 4, 4, 12, 4, 4 from x = 100.
        {{0, 100, -104, 108, -120, 124, -128, 200, -210, 639}, 114},
        // The centre broken into 5, 2, 5.
        {{0, 100, -104, 108, -113, 115, -120, 124, -128, 200, -210, 639}, 114},
    };
    for (const auto &c : cases) {
        recorder().calls.clear();
        ASSERT_EQ(analyseScanLine(ctx, 50, row(c.edges), 8, 0), 0);
        const LocatorCall *ring = recorder().first("lctavl00");
        ASSERT_NE(ring, nullptr) << c.edges.size();
        EXPECT_EQ(ring->args[0], c.centre);
        EXPECT_EQ(ring->args[1], 50);
        EXPECT_EQ(ring->args[2], 1024);
        EXPECT_EQ(ring->args[3], 0);
        EXPECT_EQ(ring->polarity, -1);
    }
    // Runs of a QR finder with only Data Matrix on: no finder phase.
    ctx->active.activeSymbologyMask = SYM_DATAMATRIX;
    recorder().calls.clear();
    analyseScanLine(ctx, 50, row(cases[0].edges), 8, 0);
    EXPECT_EQ(recorder().count("lctavl00"), 0);
}

TEST_F(WalkerTest, BullsEyeClassesRouteToQrAztecAndMaxiCode) {
    ctx->settings.symbologyMask = SYM_QRCODE | SYM_AZTEC | SYM_MAXICODE;
    ctx->settings.polarities[2] = 0; // Aztec either polarity
    freezeSettings();
    const std::vector<int32_t> edges = {0, 100, -104, 108, -120, 124, -128, 200, -210, 639};
    for (int k = 0; k < 3; k++)
        recorder().ringPoints[k] = FixPoint{(300 + 40 * k) << 10, 200 << 10};
    recorder().ringSize = 100;
    struct Case {
        int32_t cls;
        std::vector<std::string> after;
    } cases[] = {
        {-1, {}},
        {1, {}},
        {2, {"lctarf00", "lctmfo00"}},
        {5, {"lctarf00", "lctmfo00"}},
    };
    for (const auto &c : cases) {
        recorder().calls.clear();
        const int32_t cls = c.cls;
        recorder().answer = [cls](const LocatorCall &call) {
            return std::string(call.name) == "lctavl00" ? cls : -1;
        };
        ASSERT_EQ(analyseScanLine(ctx, 50, row(edges), 8, 0), 0);
        std::vector<std::string> names;
        bool afterRing = false;
        for (const auto &call : recorder().calls) {
            if (afterRing && std::string(call.name) != "lctavl00")
                names.push_back(call.name);
            afterRing = afterRing || std::string(call.name) == "lctavl00";
            if (std::string(call.name) == "lctarf00") {
                EXPECT_EQ(call.locatorId, 21);
                EXPECT_EQ(call.args[2], 100);
            }
            if (std::string(call.name) == "lctmfo00") {
                EXPECT_EQ(call.locatorId, 22);
                EXPECT_EQ(call.polarity, 1);
            }
        }
        // The first window's calls only (later windows do not pass).
        EXPECT_EQ(names, c.after) << cls;
    }
    // An Aztec read (0) ends the window: no MaxiCode.
    recorder().calls.clear();
    recorder().answer = [](const LocatorCall &call) {
        const std::string n = call.name;
        return n == "lctavl00" ? 2 : n == "lctarf00" ? 0 : -1;
    };
    analyseScanLine(ctx, 50, row(edges), 8, 0);
    EXPECT_EQ(recorder().count("lctmfo00"), 0);
}

TEST_F(WalkerTest, BullsEyeTestRunsOnlyForARouteThatTakesIt) {
    // The window of 4, 4, 12, 4, 4 pixels centred at (114, 50), dark in the
    // middle: the QR Code finder takes its test with no map, the Aztec and
    // MaxiCode locators while their cells at the window are open.
    const std::vector<int32_t> edges = {0, 100, -104, 108, -120, 124, -128, 200, -210, 639};
    struct Case {
        uint32_t mask;
        bool aztecClosed, maxiClosed;
        bool tested;
    } cases[] = {
        {SYM_AZTEC, false, false, true},
        {SYM_AZTEC, true, false, false},
        {SYM_AZTEC | SYM_MAXICODE, true, false, true},
        {SYM_AZTEC | SYM_MAXICODE, false, true, true},
        {SYM_AZTEC | SYM_MAXICODE, true, true, false},
        {SYM_MAXICODE, false, true, false},
        {SYM_QRCODE | SYM_AZTEC | SYM_MAXICODE, true, true, true},
    };
    for (const Case &c : cases) {
        ctx->settings.symbologyMask = c.mask;
        ctx->settings.polarities[2] = 0; // Aztec either polarity
        freezeSettings();
        candidateMap_reset(ctx);
        for (int32_t k = 0; k < candidateMap_limit(kRouteAztec) && c.aztecClosed; ++k)
            candidateMap_failed(ctx, kRouteAztec, 114, 50);
        for (int32_t k = 0; k < candidateMap_limit(kRouteMaxiCode) && c.maxiClosed; ++k)
            candidateMap_failed(ctx, kRouteMaxiCode, 114, 50);
        recorder().calls.clear();
        ASSERT_EQ(analyseScanLine(ctx, 50, row(edges), 8, 0), 0);
        EXPECT_EQ(recorder().count("lctavl00") > 0, c.tested)
            << c.mask << " " << c.aztecClosed << " " << c.maxiClosed;
    }
}

TEST_F(WalkerTest, BarPairCandidatesNeedNoSameKindEdgeWithin100Pixels) {
    ctx->settings.symbologyMask = SYM_DATAMATRIX;
    ctx->settings.polarities[0] = 1; // darkening forwards, lightening backwards
    freezeSettings();
    struct Case {
        std::vector<int32_t> edges;
        int32_t candidates;
    } cases[] = {
        // Same-kind edges 150 pixels apart: forwards only the last darkening
        // edge, backwards only the first lightening edge.
        {{0, 100, -120, 250, -260, 639}, 2},
        // Same-kind edges 50 pixels apart: every admitted edge.
        {{0, 100, -120, 150, -170, 639}, 4},
    };
    for (const auto &c : cases) {
        ctx->search.passCandidates = 0;
        analyseScanLine(ctx, 50, row(c.edges), 8, 1);
        EXPECT_EQ(ctx->search.passCandidates, c.candidates) << c.edges[3];
    }
    // Sweep mode 0 examines no bar-pair candidate.
    ctx->search.passCandidates = 0;
    analyseScanLine(ctx, 50, row(cases[1].edges), 8, 0);
    EXPECT_EQ(ctx->search.passCandidates, 0);
}

// The symmetric windows of the MaxiCode route are checked across the scan
// line before their bull's-eye test, which then runs from the middle of the
// run the check found (off the line). Every row and column eight pixels
// apart of a dot display (straight and turned), a halftone print and
// concentric rings of 3 to 6 pixels round four centres, with MaxiCode alone
// on: the tests asked for (points, directions, forms, module
// estimates, polarities) fold into a figure taken from the walker whose
// cross-check read its probes through the general probe.
TEST_F(WalkerTest, SymmetricWindowsCrossCheckedAsRecorded) {
    struct Scene {
        ClutterKind kind;
        double angle;
    };
    uint64_t h = 1469598103934665603ull;
    int32_t tests = 0, offLine = 0;
    for (const Scene sc : {Scene{ClutterKind::Dots, 0}, Scene{ClutterKind::Dots, 20},
                           Scene{ClutterKind::Halftone, 0}, Scene{ClutterKind::Dots, -1}}) {
        ClutterScene scene;
        scene.kind = sc.kind;
        scene.width = 320;
        scene.height = 240;
        scene.angleDeg = sc.angle < 0 ? 0 : sc.angle;
        GreyImage img = clutter_render(scene);
        if (sc.angle < 0) {
            // Six dark rings round each centre, a light ground.
            const int32_t eyes[4][3] = {{70, 60, 3}, {230, 70, 4}, {90, 170, 5}, {240, 170, 6}};
            for (int32_t y = 0; y < img.height; ++y)
                for (int32_t x = 0; x < img.width; ++x) {
                    uint8_t v = 210;
                    for (const auto &e : eyes) {
                        const double r = std::hypot(x - e[0] + 0.5, y - e[1] + 0.5);
                        const int32_t ring = static_cast<int32_t>(r / e[2]);
                        if (ring < 12)
                            v = ring % 2 == 0 ? 40 : 210;
                    }
                    img.pixels[static_cast<size_t>(y) * img.width + x] = v;
                }
        }
        describe(img.pixels.data(), img.width, img.height);
        foldBullseyeTests(img.width, img.height, 4, 8, h, tests, offLine);
    }
    EXPECT_GT(tests, 500);
    EXPECT_GT(offLine, 5);
    EXPECT_EQ(h, 0x58b011af1804ed27ull)
        << std::hex << h << std::dec << " tests " << tests << " off the line " << offLine;
}

// Concentric rings cut at 4 to 7 ring widths by a dark or light ground on
// the side the cross-check's forward probe runs to (below the centre for
// rows, right of it for columns): crossed a ring or two off the centre,
// that probe meets one, two or three widths before the ground and the
// backward one the rings beyond the centre, so some checks decide on a
// forward side of one width, and some pass on two. Every second row and
// column, MaxiCode alone: the tests asked for (points, directions, forms,
// module estimates, polarities) fold into a figure taken from the walker
// whose cross-check always ran its backward probe.
TEST_F(WalkerTest, CrossCheckOfRingsCutOnTheForwardSideAsRecorded) {
    uint64_t h = 1469598103934665603ull;
    int32_t tests = 0, offLine = 0;
    std::vector<uint8_t> img(200 * 160);
    for (int32_t module = 3; module <= 6; ++module) {
        for (int32_t cut = 4; cut <= 7; ++cut) {
            const double cx = 97.5 + module % 2, cy = 77.5 + cut % 2;
            const double reach = cut * module;
            const uint8_t ground = cut % 2 == 0 ? 40 : 210;
            for (int32_t y = 0; y < 160; ++y)
                for (int32_t x = 0; x < 200; ++x) {
                    const double r = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
                    const int32_t ring = static_cast<int32_t>(r / module);
                    const bool flat = y + 0.5 - cy > reach || x + 0.5 - cx > reach;
                    img[static_cast<size_t>(y) * 200 + x] = flat                          ? ground
                                                            : ring >= 12 || ring % 2 == 1 ? 210
                                                                                          : 40;
                }
            describe(img.data(), 200, 160);
            foldBullseyeTests(200, 160, 3, 2, h, tests, offLine);
        }
    }
    EXPECT_GT(tests, 1000);
    EXPECT_GT(offLine, 50);
    EXPECT_EQ(h, 0xac55ff23db4dfd70ull)
        << std::hex << h << std::dec << " tests " << tests << " off the line " << offLine;
}

} // namespace
