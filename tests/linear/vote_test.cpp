// Voting over lines, the read built from the votes, and the confirmation
// of complete reads.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "linear_support.h"

namespace {

// Toy get-data slot: accepts any read and writes the values as digits.
int32_t toyGetData(DecoderContext *ctx, int32_t *values, int32_t *, int32_t count) {
    DecodeResult &r = ctx->result;
    for (int32_t i = 0; i < count; ++i)
        r.data[i] = static_cast<uint8_t>('0' + values[i] % 10);
    r.dataLength = count;
    return 1;
}

struct VoteFixture : ::testing::Test {
    std::unique_ptr<DecoderContext> ctx = makeLinearContext();
    TestTables tables;
    void SetUp() override {
        tables.install(ctx.get());
        for (int i = 0; i < kLinearSymbologies; ++i)
            tables.getData[i] = toyGetData;
        cd1iiv00(ctx.get());
    }
    // The scan line the next line() votes on: the drivers number their
    // lines; these lie two apart unless a test says otherwise.
    int32_t nextLine = 0, lineStep = 2;
    // One line of the given characters into slot 0, as a decode slot leaves
    // it (forwards from index 0, backwards from index 99), tallied and voted.
    void line(int32_t symbology, const std::vector<int32_t> &values,
              const std::vector<int32_t> &qualities, int32_t direction = 1, bool tally = true) {
        LinearState &lin = ctx->linear;
        lin.vote.line = nextLine;
        nextLine += lineStep;
        lin.locatorId = symbology;
        const int32_t n = static_cast<int32_t>(values.size());
        for (int32_t i = 0; i < n; ++i) {
            const int32_t at = direction == 1 ? i : 99 - i;
            const int32_t from = direction == 1 ? i : n - 1 - i; // symbol order
            lin.lineCharValues[0][at] = values[from];
            lin.lineCharQualities[0][at] = qualities[from];
        }
        lin.lineCharCount[0] = n;
        if (tally)
            cd1snc00(ctx.get(), n);
        cd1clv00(ctx.get(), 0, direction);
    }
    void line(int32_t symbology, const std::vector<int32_t> &values, int32_t quality,
              int32_t direction = 1) {
        line(symbology, values, std::vector<int32_t>(values.size(), quality), direction);
    }
    int32_t build(int32_t symbology) {
        ctx->linear.locatorId = symbology;
        return cd1vtd00(ctx.get(), 5, 100, 17, 0, 1);
    }
    std::string data() const {
        return std::string(reinterpret_cast<const char *>(ctx->result.data),
                           static_cast<size_t>(ctx->result.dataLength));
    }
    const VotePosition &record(int k) const { return ctx->linear.vote.positions[k]; }
};

} // namespace

TEST_F(VoteFixture, TwoAgreeingCode39LinesBuildTheRead) {
    const std::vector<int32_t> text = {1, 2, 3, 4, 5};
    line(LinCode39, text, 90);
    EXPECT_EQ(ctx->linear.lineCharCount[0], -5); // voted lines are marked
    line(LinCode39, text, 95);
    EXPECT_EQ(record(0).bestQuality, 185);
    EXPECT_EQ(record(0).bestCount, 2);
    ASSERT_EQ(build(LinCode39), 1);
    EXPECT_EQ(data(), "12345");
    EXPECT_EQ(ctx->linear.lineCharQualities[0][4], 185);
}

TEST_F(VoteFixture, OneCode39LineAloneIsRefused) {
    line(LinCode39, {1, 2, 3}, 75);
    EXPECT_EQ(build(LinCode39), 0); // 75 <= 80
    cd1iiv00(ctx.get());
    line(LinCode39, {1, 2, 3}, 85);
    EXPECT_EQ(build(LinCode39), 0); // margin 2 x 1 - 1 = 1 < 2
    // Another symbology (no margin rule for Code 93) accepts the same line.
    cd1iiv00(ctx.get());
    line(LinCode93, {1, 2, 3}, 85);
    EXPECT_EQ(build(LinCode93), 1);
}

TEST_F(VoteFixture, VotingTheSameLineTwiceAddsNothing) {
    line(LinCode39, {1, 2}, 90);
    cd1clv00(ctx.get(), 0, 1);
    EXPECT_EQ(record(0).bestCount, 1);
    EXPECT_EQ(ctx->linear.vote.decodeVotes[LinCode39], 2);
}

TEST_F(VoteFixture, CodabarNeedsSupportAndMargin) {
    line(LinCodabar, {1, 2, 3}, 95);
    EXPECT_EQ(build(LinCodabar), 0); // one line: F = 1
    line(LinCodabar, {1, 2, 3}, 95);
    EXPECT_EQ(build(LinCodabar), 0); // F = 2, but margin 2 < 3
    line(LinCodabar, {1, 2, 3}, 95);
    EXPECT_EQ(build(LinCodabar), 1); // margin 3
    // Security level 2 takes one more off the margin.
    ctx->settings.securityLevel = 2;
    EXPECT_EQ(build(LinCodabar), 0);
}

TEST_F(VoteFixture, BackwardReadFillsUpperRecordsAndMerges) {
    std::vector<int32_t> text(12);
    for (int i = 0; i < 12; ++i)
        text[i] = i;
    line(LinCode128, text, 90, 2);
    for (int k = 0; k < 188; ++k)
        ASSERT_EQ(record(k).candidates, 0) << k;
    for (int k = 188; k < 200; ++k) {
        ASSERT_EQ(record(k).candidates, 1) << k;
        EXPECT_EQ(record(k).values[0], k - 188);
    }
    line(LinCode128, text, 95, 1);
    for (int k = 0; k < 12; ++k)
        EXPECT_EQ(record(k).values[0], k);
    ASSERT_EQ(build(LinCode128), 1);
    EXPECT_EQ(data(), "012345678901");
    // Merged into the forward records, the backward ones emptied.
    EXPECT_EQ(record(0).bestCount, 2);
    EXPECT_EQ(record(0).bestQuality, 185);
    EXPECT_EQ(record(188).candidates, 0);
}

TEST_F(VoteFixture, BackwardReadAloneIsUsed) {
    line(LinCode93, {7, 8, 9}, 90, 2);
    ASSERT_EQ(build(LinCode93), 1);
    EXPECT_EQ(data(), "789");
}

TEST_F(VoteFixture, LowQualityCharactersOnlyCountTheVote) {
    line(LinCode39, {1, 2, 3}, 68);
    EXPECT_EQ(ctx->linear.vote.decodeVotes[LinCode39], 1);
    for (int k = 0; k < 3; ++k)
        EXPECT_EQ(record(k).candidates, 0);
}

TEST_F(VoteFixture, LinesOfAnotherSymbologyAreDiscardedOnceOneLeads) {
    line(LinCode39, {1, 2}, 90);
    line(LinCode39, {1, 2}, 90);
    line(LinCode128, {5, 6}, 99);
    EXPECT_EQ(ctx->linear.lineCharCount[0], 0);
    EXPECT_EQ(record(0).candidates, 1);
    EXPECT_EQ(build(LinCode128), 0); // not the leader
    EXPECT_EQ(build(LinCode39), 1);
}

TEST_F(VoteFixture, SixthValueAndSixthCountAreDropped) {
    for (int v = 0; v < 6; ++v)
        line(LinCode93, {v}, 90);
    EXPECT_EQ(record(0).candidates, 5);
    for (int c = 0; c < 5; ++c)
        EXPECT_NE(record(0).values[c], 5);
    cd1iiv00(ctx.get());
    for (int n = 1; n <= 6; ++n)
        cd1snc00(ctx.get(), n);
    cd1snc00(ctx.get(), 3);
    EXPECT_EQ(ctx->linear.vote.countKinds, 5);
    EXPECT_EQ(ctx->linear.vote.countFrequency[2], 2);
}

TEST_F(VoteFixture, CandidatesNeedEnoughVotes) {
    // Two candidates: the winner needs two votes; then the margin counts.
    line(LinCode93, {1}, 95);
    line(LinCode93, {2}, 90);
    EXPECT_EQ(build(LinCode93), 0); // bestCount 1 with two candidates
    line(LinCode93, {1}, 95);
    line(LinCode93, {1}, 95);
    line(LinCode93, {1}, 95);
    EXPECT_EQ(build(LinCode93), 1);
}

TEST_F(VoteFixture, TwoAmbiguousPositionsRefuseTheRead) {
    // Position 0 and 1 each: winner 3 x 95 = 285, runner-up 2 x 90 = 180 ->
    // difference 105 <= 299: ambiguous.
    for (int i = 0; i < 3; ++i)
        line(LinCode93, {1, 1, 1}, 95);
    for (int i = 0; i < 2; ++i)
        line(LinCode93, {2, 2, 1}, 90);
    EXPECT_EQ(build(LinCode93), 0);
    // With one ambiguous position the read stands.
    cd1iiv00(ctx.get());
    for (int i = 0; i < 5; ++i)
        line(LinCode93, {1, 1, 1}, 95);
    for (int i = 0; i < 2; ++i)
        line(LinCode93, {2, 1, 1}, 90);
    EXPECT_EQ(build(LinCode93), 1);
}

TEST_F(VoteFixture, StrictMinimumVotes) {
    ctx->linear.moduleEstimate = 20; // small for Code 93 (limit 12 x 2 = 24)
    for (int i = 0; i < 2; ++i)
        line(LinCode93, {1, 2}, 90);
    ctx->linear.locatorId = LinCode93;
    EXPECT_EQ(cd1vtd00(ctx.get(), 5, 0, 17, 1, 1), 0);  // before minLines
    EXPECT_EQ(cd1vtd00(ctx.get(), 17, 0, 17, 1, 1), 0); // 2 votes < 3
    line(LinCode93, {1, 2}, 90);
    EXPECT_EQ(cd1vtd00(ctx.get(), 17, 0, 17, 1, 1), 1);
    // A large module needs no minimum.
    cd1iiv00(ctx.get());
    ctx->linear.moduleEstimate = 30;
    line(LinCode93, {1, 2}, 90);
    EXPECT_EQ(cd1vtd00(ctx.get(), 1, 0, 17, 1, 1), 1);
}

TEST_F(VoteFixture, NothingTalliedOrNoGetDataBuildsNothing) {
    line(LinCode93, {1}, 90, 1);
    ctx->linear.vote.countKinds = 0;
    EXPECT_EQ(build(LinCode93), 0);
    cd1iiv00(ctx.get());
    line(LinCode93, {1}, 90, 1);
    tables.getData[LinCode93] = nullptr;
    EXPECT_EQ(build(LinCode93), 0);
}

TEST_F(VoteFixture, ConfirmationComparesWithThePreviousRead) {
    DecodeResult &r = ctx->result;
    auto setData = [&](const std::string &s) {
        std::memcpy(r.data, s.data(), s.size());
        r.dataLength = static_cast<int32_t>(s.size());
    };
    int32_t count = 1;
    setData("ABC");
    cd1egr01(ctx.get(), &count);
    EXPECT_EQ(count, 1);
    count = 2;
    cd1egr01(ctx.get(), &count);
    EXPECT_EQ(count, 2);
    EXPECT_EQ(r.dataLength, 3);
    setData("ABD");
    count = 3;
    cd1egr01(ctx.get(), &count);
    EXPECT_EQ(count, 0);
    EXPECT_EQ(r.dataLength, 0);
    // Two empty reads match.
    count = 1;
    cd1egr01(ctx.get(), &count);
    count = 2;
    cd1egr01(ctx.get(), &count);
    EXPECT_EQ(count, 2);
    // A read longer than 100 bytes never matches its saved copy.
    setData(std::string(150, 'x'));
    count = 1;
    cd1egr01(ctx.get(), &count);
    count = 2;
    cd1egr01(ctx.get(), &count);
    EXPECT_EQ(count, 0);
}

// A scratch spoils one character alike on the neighbouring lines it
// crosses: a weak code's character counts only when voted on lines at
// least an eleventh of the driver's lines apart (two of 17, one of 10).
TEST_F(VoteFixture, WeakCodesNeedVotesFromLinesApart) {
    const struct {
        int32_t symbology;
        uint32_t checkOptions;
        int32_t lines, step; // driver lines, distance of the voting lines
        int32_t expected;
    } cases[] = {
        {LinInterleaved2of5, 0, 17, 0, 0}, // one line's two slots
        {LinInterleaved2of5, 0, 17, 1, 0}, // neighbours
        {LinInterleaved2of5, 0, 17, 2, 1}, {LinInterleaved2of5, 0, 10, 1, 1},
        {LinInterleaved2of5, 0, 10, 0, 0}, {LinCode39, 0, 17, 1, 0},
        {LinCode39, 1, 17, 1, 1}, // with its check character not weak
        {LinCode39, 1, 17, 0, 1},          {LinCode93, 0, 17, 0, 1},
    };
    for (const auto &c : cases) {
        cd1iiv00(ctx.get());
        ctx->settings.checkDigitOptions = c.checkOptions;
        nextLine = 3;
        lineStep = c.step;
        for (int k = 0; k < 2; ++k)
            line(c.symbology, {1, 2, 3, 4}, 95);
        ctx->linear.locatorId = c.symbology;
        EXPECT_EQ(cd1vtd00(ctx.get(), 9, 100, c.lines, 0, 1), c.expected)
            << c.symbology << " check " << c.checkOptions << " lines " << c.lines << " step "
            << c.step;
    }
}
