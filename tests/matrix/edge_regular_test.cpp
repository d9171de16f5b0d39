// Edge-list regularisation of timing-pattern probes.
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "frame/edge_regular.h"
#include "linear/profile.h"

namespace {

struct Fixture {
    ProbeEdgeSlot slot{};
    EdgeProbe probe{};
    std::vector<int32_t> derivative = std::vector<int32_t>(kProbeMaxSamples, 0);

    Fixture(const std::vector<int32_t> &edges, int32_t length) {
        slot.count = static_cast<int32_t>(edges.size()) - 1;
        for (size_t i = 0; i < edges.size(); ++i)
            slot.edges[i] = edges[i];
        for (int32_t i = 0; i < slot.count; ++i)
            slot.widths[i] = edges[i + 1] - edges[i];
        probe.length = length;
    }
    int32_t run(int32_t endMode, int32_t expected = 0, int32_t T = 30, int32_t selector = 3) {
        return poemrv00(derivative.data(), &slot, &probe, T, selector, endMode, expected);
    }
    std::vector<int32_t> edges() const {
        return std::vector<int32_t>(slot.edges, slot.edges + slot.count + 1);
    }
};

std::vector<int32_t> scaled(std::vector<int32_t> v, int32_t f) {
    for (int32_t &x : v)
        x *= f;
    return v;
}

const std::vector<int32_t> kGapOf30 = {0, 10, 20, 30, 60, 70, 80, 90, 100};

} // namespace

// The gap of 30 tenths at a pitch of 20 (two modules) gets two edges at 40
// and 50; the probe ends 20 tenths after the last edge, so one more rising
// edge closes the list.
TEST(EdgeRegular, FillsAGapAtThePitch) {
    Fixture f(kGapOf30, 12);
    EXPECT_EQ(f.run(0), 11);
    EXPECT_EQ(f.edges(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50, 60, 70, 80, 90, 100, 110}));
    for (int k = 0; k < 11; ++k)
        EXPECT_EQ(f.slot.widths[k], 10) << k;
    // The backup area keeps the lists as they were.
    for (size_t i = 0; i < kGapOf30.size(); ++i)
        EXPECT_EQ(f.slot.edges[256 + i], kGapOf30[i]);
    EXPECT_EQ(f.slot.widths[256 + 3], 30);
}

// Placed edges snap to a nearby extremum of the derivative of the right
// sign (falling for even entries, rising for odd ones) within a quarter
// module pair; a stronger one farther off is ignored.
TEST(EdgeRegular, RefinesPlacedEdgesToTheDerivative) {
    Fixture f(scaled(kGapOf30, 10), 120);
    f.derivative[41] = -100;
    f.derivative[47] = 40;
    f.derivative[48] = 80;
    f.derivative[58] = 500; // beyond M / 4 of the prediction at 500
    f.derivative[56] = 300;
    EXPECT_EQ(f.run(0), 11);
    const std::vector<int32_t> e = f.edges();
    EXPECT_EQ(e[4], sml1cm00(f.derivative.data(), 41, 120));
    EXPECT_EQ(e[4], 410);
    EXPECT_EQ(e[5], sml1cm00(f.derivative.data(), 48, 120));
    EXPECT_EQ(e[11], 1100);

    // Below the refinement threshold (2T/3, or 4T/5 from selector 4 on) the
    // prediction stays.
    Fixture g(scaled(kGapOf30, 10), 120);
    g.derivative[41] = -22;
    EXPECT_EQ(g.run(0, 0, 30, 3), 11);
    EXPECT_EQ(g.edges()[4], 410);
    Fixture h(scaled(kGapOf30, 10), 120);
    h.derivative[41] = -22;
    EXPECT_EQ(h.run(0, 0, 30, 4), 11);
    EXPECT_EQ(h.edges()[4], 400);
}

TEST(EdgeRegular, DeclinesShortOrScatteredLists) {
    Fixture five({0, 10, 20, 30, 40, 50}, 10);
    EXPECT_EQ(five.run(0), 0);
    EXPECT_EQ(five.edges(), (std::vector<int32_t>{0, 10, 20, 30, 40, 50}));

    // Pair sums 40, 80, 160, 320, ... : only three lie within 75-130 percent
    // of the third smallest (120 is none of them), fewer than a quarter.
    std::vector<int32_t> growing{0};
    for (int i = 0; i < 14; ++i)
        growing.push_back(growing.back() + (i < 2 ? 20 : 20 << (i / 2)));
    Fixture s(growing, 4000);
    const std::vector<int32_t> before = s.edges();
    EXPECT_EQ(s.run(0), 0);
    EXPECT_EQ(s.edges(), before);
    EXPECT_EQ(s.slot.count, 14);
}

TEST(EdgeRegular, EndModes) {
    // endMode 1: a last falling edge within M / 4 of the probe's end goes.
    const std::vector<int32_t> even = {0, 100, 200, 300, 400, 500, 600, 700, 800};
    Fixture a(even, 85);
    EXPECT_EQ(a.run(1), 7);
    EXPECT_EQ(a.edges().back(), 700);
    // endMode 1 with room for more: whole module pairs and one more edge.
    Fixture b(even, 140); // 600 tenths to the end: Q + M = 250 -> 2 * 2 + 1 more
    EXPECT_EQ(b.run(1), 13);
    EXPECT_EQ(b.edges().back(), 1300);
    // endMode 0 with an odd list and little room: the last edge goes.
    Fixture c(even, 81);
    EXPECT_EQ(c.run(0), 7);
    EXPECT_EQ(c.edges().back(), 700);
}

TEST(EdgeRegular, LeadingPlaceholdersForAnExpectedCount) {
    // The first edge lies 2.2 module pairs into the probe and the side should
    // have 12 modules: two module pairs are put in front.
    Fixture f({440, 540, 640, 740, 840, 940, 1040}, 120);
    EXPECT_EQ(f.run(0, 12), 11);
    const std::vector<int32_t> e = f.edges();
    EXPECT_EQ(e.front(), 40);
    EXPECT_EQ(e[1], 140);
    EXPECT_EQ(e[4], 440);
    EXPECT_EQ(e.back(), 1140);
    // Without an expected count nothing is put in front.
    Fixture g({440, 540, 640, 740, 840, 940, 1040}, 120);
    EXPECT_EQ(g.run(0, 0), 7);
    EXPECT_EQ(g.edges().front(), 440);
}

// A gap of exactly one module pair cannot be filled (the edges alternate):
// the second inserted edge lands on the next one, so the call gives up and
// restores the lists.
TEST(EdgeRegular, GivesUpAndRestores) {
    const std::vector<int32_t> start = {0, 100, 200, 300, 400, 500, 600, 800};
    Fixture f(start, 90);
    EXPECT_EQ(f.run(0), 7);
    EXPECT_EQ(f.edges(), start);
    EXPECT_EQ(f.slot.widths[6], 200);
}

// Random edge lists (ordered or not), probe lengths and derivatives: no
// access outside the slot or the derivative, and a result that either keeps
// the lists or leaves a list within the slot's lower half.
TEST(EdgeRegular, FuzzRandomLists) {
    uint32_t seed = 4242;
    auto next = [&seed](int32_t lo, int32_t hi) {
        seed = seed * 1664525u + 1013904223u;
        return lo + static_cast<int32_t>((seed >> 8) % static_cast<uint32_t>(hi - lo + 1));
    };
    for (int iter = 0; iter < 2000; ++iter) {
        const int32_t count = next(0, 260);
        const int32_t pitch = next(1, 300);
        std::vector<int32_t> edges{next(-50, 2000)};
        for (int32_t i = 0; i < count; ++i) {
            const int32_t step = iter % 5 == 0 ? next(-100, 400) : pitch * next(1, 3) + next(-5, 5);
            edges.push_back(edges.back() + step);
        }
        Fixture f(std::vector<int32_t>(edges.begin(),
                                       edges.begin() + std::min<size_t>(edges.size(), 300)),
                  next(1, kProbeMaxSamples));
        for (int32_t i = 0; i < f.probe.length; i += next(1, 40))
            f.derivative[i] = next(-400, 400);
        const int32_t before = f.slot.count;
        const int32_t rc = f.run(next(0, 1), next(-2, 40), next(0, 200), next(0, 8));
        ASSERT_GE(rc, 0);
        ASSERT_LE(rc, 255);
        if (rc == 0) {
            ASSERT_EQ(f.slot.count, before);
        } else {
            ASSERT_EQ(f.slot.count, rc);
        }
    }
}
