// The run walker on hand-made edge lists: finder windows and their routing
// by bull's-eye class, and which edges become bar-pair candidates.
#include <string>
#include <vector>

#include "frame/candidate_map.h"
#include "frame/run_walker.h"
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

} // namespace
