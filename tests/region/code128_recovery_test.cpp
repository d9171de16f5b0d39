// Code 128 recovery on a line's element widths: calibration from the start
// and stop patterns, and run-length reading with one 12-module character
// repaired against the check character.
#include <gtest/gtest.h>

#include <vector>

#include "support/context.h"
#include "support/decoder_harness.h"
#include "frame/context.h"
#include "linear/code128.h"
#include "linear/code128_recovery.h"
#include "linear/engine.h"

namespace {

constexpr int32_t kModule = 20; // tenths of a sample

// Slot 0 of a fresh context holds the widths (edges from 100).
struct Line {
    std::unique_ptr<DecoderContext> ctx = zeroedContext();
    ProbeEdgeSlot &slot() { return ctx->toolbox.slots[0]; }
    void set(const std::vector<int32_t> &widths) {
        ProbeEdgeSlot &s = slot();
        s.count = static_cast<int32_t>(widths.size());
        s.edges[0] = 100;
        for (size_t k = 0; k < widths.size(); ++k) {
            s.widths[k] = widths[k];
            s.edges[k + 1] = s.edges[k] + widths[k];
        }
        ctx->active.activeSymbologyMask = 1u << 13;
        ctx->linear.moduleEstimate = kModule;
        ctx->linear.barModuleEstimate = kModule;
        ctx->linear.spaceModuleEstimate = kModule;
        ctx->linear.locatorId = LinCode128;
    }
};

std::vector<int32_t> widthsOf(const std::vector<int32_t> &runs, int32_t barGrowth) {
    std::vector<int32_t> w;
    for (size_t k = 0; k < runs.size(); ++k)
        w.push_back(runs[k] * kModule + (k % 2 == 0 ? barGrowth : -barGrowth));
    return w;
}

std::vector<int32_t> reversed(std::vector<int32_t> v) {
    return std::vector<int32_t>(v.rbegin(), v.rend());
}

const std::vector<int32_t> &runs128(const char *data) {
    static std::vector<int32_t> cache[4];
    static const char *keys[4] = {};
    for (int i = 0; i < 4; ++i) {
        if (keys[i] == data)
            return cache[i];
        if (keys[i] == nullptr) {
            keys[i] = data;
            cache[i] = symbolRuns(zintSymbol("CODE128", data, {}, 10));
            return cache[i];
        }
    }
    return cache[0];
}

TEST(Code128Calibration, HalfAModuleOfBarGrowthLandsOnWholeModules) {
    const std::vector<int32_t> &runs = runs128("Recover 42");
    ASSERT_EQ(runs.size() % 6, 1u);
    for (const bool backwards : {false, true}) {
        SCOPED_TRACE(backwards ? "read from the stop" : "read from the start");
        Line line;
        std::vector<int32_t> grown = widthsOf(runs, kModule / 2);
        line.set(backwards ? reversed(grown) : grown);
        ASSERT_EQ(cd18xse1(line.ctx.get()), 0);
        const std::vector<int32_t> expect = backwards ? reversed(runs) : runs;
        // Classes of one to three modules land on their multiple; four
        // modules are scaled like three (still nearest to four modules).
        for (size_t k = 0; k < expect.size(); ++k)
            EXPECT_NEAR(line.slot().widths[k], expect[k] * kModule, expect[k] < 4 ? 1 : kModule / 2)
                << "element " << k;
        // The ordinary decode of the rewritten line gives the clean values.
        Line clean;
        clean.set(widthsOf(runs, 0));
        ASSERT_EQ(cd18eo00(clean.ctx.get(), 0, clean.slot().edges, clean.slot().widths,
                           clean.slot().count, 1),
                  0);
        if (!backwards) {
            ASSERT_EQ(cd18eo00(line.ctx.get(), 0, line.slot().edges, line.slot().widths,
                               line.slot().count, 1),
                      0);
            EXPECT_EQ(std::string(reinterpret_cast<char *>(line.ctx->result.data),
                                  static_cast<size_t>(line.ctx->result.dataLength)),
                      "Recover 42");
        }
    }
}

TEST(Code128Calibration, EndsThatDisagreeChangeNothing) {
    const std::vector<int32_t> &runs = runs128("Recover 42");
    Line line;
    std::vector<int32_t> w = widthsOf(runs, 0);
    // The last element made as wide as the fourth before it: no stop shape.
    w[w.size() - 1] = w[w.size() - 5];
    line.set(w);
    EXPECT_EQ(cd18xse1(line.ctx.get()), 1);
    for (size_t k = 0; k < w.size(); ++k)
        EXPECT_EQ(line.slot().widths[k], w[k]);
}

TEST(Code128Runs, TwelveModulesAreRepairableElevenUsable) {
    int32_t runs[7] = {};
    // Value 0 is 2 1 2 2 2 2; its first space widened gives 12 modules,
    // whose repair (one module off a space) is ambiguous, so the character
    // comes back whole for the caller to try its spaces.
    const std::vector<int32_t> twelve = {40, 40, 40, 40, 40, 40, 0};
    EXPECT_EQ(code128_runsOfChar(0, 1, twelve.data(), 1, C128RunData, runs), 0);
    EXPECT_EQ(runs[0] + runs[1] + runs[2] + runs[3] + runs[4] + runs[5], 12);
    const std::vector<int32_t> clean = {40, 20, 40, 40, 40, 40, 0};
    ASSERT_EQ(code128_runsOfChar(0, 1, clean.data(), 1, C128RunData, runs), 1);
    EXPECT_EQ(code128_CWLookupFromRuns(runs), 0);
    // Bars of 5 modules in all are unusable.
    const std::vector<int32_t> odd = {60, 20, 20, 20, 20, 80, 0};
    EXPECT_EQ(code128_runsOfChar(0, 1, odd.data(), 1, C128RunData, runs), -1);
    // A module that may have moved between two bars (2.4 and 1.6 modules:
    // both a tenth short of a half) makes the character ambiguous.
    const std::vector<int32_t> between = {240, 100, 160, 200, 200, 200, 0};
    EXPECT_EQ(code128_runsOfChar(0, 1, between.data(), 1, C128RunData, runs), -1);
}

TEST(Code128Runs, StartAndStopValues) {
    int32_t runs[7] = {};
    const std::vector<int32_t> startB = {40, 20, 20, 40, 20, 80};
    EXPECT_EQ(code128_runsOfChar(0, 1, startB.data(), 1, C128RunStart, runs), 104);
    const std::vector<int32_t> stop = {40, 60, 60, 20, 20, 20, 40};
    EXPECT_EQ(code128_runsOfChar(0, 1, stop.data(), 1, C128RunStop, runs), 106);
    // Read backwards: character 0 of one lies at the list's end.
    const std::vector<int32_t> back = reversed(stop);
    EXPECT_EQ(code128_runsOfChar(0, 1, back.data(), 2, C128RunStop, runs), 106);
}

// A data character widened to 12 modules by one module more in one of its
// spaces of two modules.
std::vector<int32_t> withTwelveModules(std::vector<int32_t> runs, int character) {
    const int at = 6 * character;
    for (int k = at + 1; k < at + 6; k += 2) {
        if (runs[k] == 1) {
            runs[k] = 2;
            return runs;
        }
    }
    return {};
}

TEST(Code128Runs, OneTwelveModuleCharacterIsRepairedAgainstTheCheck) {
    const std::vector<int32_t> &runs = runs128("Recover 42");
    // Find a data character with a one-module space whose widening gives a
    // character the repair can read (spaces of 2 tried as 1 in order).
    int repaired = 0, tried = 0;
    const int characters = static_cast<int>(runs.size() / 6);
    for (int c = 1; c < characters - 2; ++c) {
        const std::vector<int32_t> damaged = withTwelveModules(runs, c);
        if (damaged.empty())
            continue;
        ++tried;
        Line line;
        line.set(widthsOf(damaged, 0));
        if (cd18xdm1(line.ctx.get(), 1) == 0) {
            ++repaired;
            EXPECT_EQ(std::string(reinterpret_cast<char *>(line.ctx->result.data),
                                  static_cast<size_t>(line.ctx->result.dataLength)),
                      "Recover 42");
        }
    }
    ASSERT_GT(tried, 3);
    EXPECT_GE(repaired, tried / 2);

    // Two such characters: refused.
    std::vector<int32_t> two;
    for (int c = 1; c < characters - 2 && two.empty(); ++c) {
        const std::vector<int32_t> one = withTwelveModules(runs, c);
        for (int d = c + 1; d < characters - 2 && !one.empty() && two.empty(); ++d)
            two = withTwelveModules(one, d);
    }
    ASSERT_FALSE(two.empty());
    Line line;
    line.set(widthsOf(two, 0));
    EXPECT_EQ(cd18xdm1(line.ctx.get(), 1), -1);
    EXPECT_EQ(line.ctx->result.dataLength, 0);
}

TEST(Code128Runs, CleanLineReadsInBothDirections) {
    const std::vector<int32_t> &runs = runs128("Recover 42");
    for (const int direction : {1, 2}) {
        Line line;
        const std::vector<int32_t> w = widthsOf(runs, 0);
        line.set(direction == 1 ? w : reversed(w));
        EXPECT_EQ(cd18xdm1(line.ctx.get(), direction), 0);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(line.ctx->result.data),
                              static_cast<size_t>(line.ctx->result.dataLength)),
                  "Recover 42");
    }
    // Start and stop only: get-data has no data to accept.
    Line bare;
    std::vector<int32_t> ends(runs.begin(), runs.begin() + 6);
    ends.insert(ends.end(), runs.end() - 7, runs.end());
    bare.set(widthsOf(ends, 0));
    EXPECT_EQ(cd18xdm1(bare.ctx.get(), 1), -1);
}

} // namespace
