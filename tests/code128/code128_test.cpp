// Code 128 row of the linear engine, on element lists.
#include <gtest/gtest.h>

#include <random>

#include "code128_support.h"
#include "linear/code128.h"
#include "linear/engine.h"

namespace {

// The six run lengths of a value, from a one-character list.
std::vector<int32_t> charRuns(int32_t value) {
    auto runs = runsOfValues({value});
    // runsOfValues always appends the stop, so its seven elements are cut off here.
    runs.resize(6);
    return runs;
}

TEST(Code128Table, EveryDataValueClassifiesToItself) {
    auto ctx = makeCode128Context();
    // The values of a zint symbol holding every printable character.
    std::string all;
    for (int c = 33; c < 127; c += 2)
        all += static_cast<char>(c);
    const auto runs = zintRuns("CODE128", all);
    ASSERT_GT(runs.size(), 100u);
    // A symbol of k characters has 6k + 7 runs. This bound steps through the k characters and ends
    // before the stop, whose seven elements would not fit the six-element lookup.
    for (size_t i = 0; i + 7 < runs.size(); i += 6) {
        const int32_t *r = runs.data() + i;
        const int32_t v = code128_CWLookupFromRuns(r);
        int32_t w[6];
        for (int k = 0; k < 6; ++k)
            w[k] = r[k] * 17;
        // The widths are 17 per module, so the lookup has to find the scale itself. Only the first
        // character is looked up among the starts; the others are looked up as data.
        const int32_t e =
            code128_lookupTSeq(ctx.get(), w, i == 0 ? C128SetStarts : C128SetData, nullptr, 250, 0);
        if (i == 0) {
            EXPECT_EQ(code128_entryValue(e), 104) << "start";
            // The lookup by runs knows data values only, so a start pattern is not found there.
            EXPECT_EQ(v, -1);
        } else {
            EXPECT_EQ(e, v) << "character " << i / 6;
            EXPECT_GE(v, 0);
        }
    }
    // Every data value 0-102 from its own pattern.
    for (int32_t v = 0; v <= 102; ++v) {
        const auto r = charRuns(v);
        EXPECT_EQ(code128_CWLookupFromRuns(r.data()), v);
    }
    // 0x24425 reads as 95 whatever the set.
    const int32_t odd[6] = {10, 10, 30, 10, 10, 40}; // sums 2-4-4-2-5
    // This pattern comes back as 95 although only starts were asked for, and with a tolerance of
    // 0.
    EXPECT_EQ(code128_lookupTSeq(ctx.get(), odd, C128SetStarts, nullptr, 0, 0), 95);
}

TEST(Code128Table, NearestPatternOnlyForDataAndWithinAModule) {
    auto ctx = makeCode128Context();
    // Value 0 (212222) with the fourth element 0.4 module wider: the sums
    // round the same, still 0; 0.9 module wider rounds elsewhere.
    const int32_t w[6] = {200, 100, 200, 240, 200, 200};
    // The widths add up to 1140, which makes a module about 103.6. The neighbour sums 300, 300,
    // 440, 440, 400 then round to 3, 3, 4, 4, 4, the same as for the undistorted 212222.
    EXPECT_EQ(code128_lookupTSeq(ctx.get(), w, C128SetData, nullptr, 250, 0), 0);
    const int32_t zero[6] = {0, 0, 0, 0, 0, 0};
    // A total width of 0 gives no module to scale by, so the lookup must give up with -1.
    EXPECT_EQ(code128_lookupTSeq(ctx.get(), zero, C128SetAll, nullptr, 250, 0), -1);
    const int32_t neg[6] = {-100, 300, 200, 200, 200, 200};
    // The total of 1000 looks plausible here, so the negative element has to be caught by itself.
    EXPECT_EQ(code128_lookupTSeq(ctx.get(), neg, C128SetAll, nullptr, 250, 0), -1);
}

TEST(Code128Start, StartsStopsAndTolerantForms) {
    auto ctx = makeCode128Context();
    // The expected value is 1 for a start, 2 for a stop seen from its far end and 0 for neither.
    // The enhance bits turn on the tolerant forms, which is why some patterns appear twice with
    // different results.
    struct Case {
        std::vector<int32_t> runs;
        uint32_t enhance;
        int32_t expect;
    };
    const Case cases[] = {
        {{2, 1, 1, 4, 1, 2, 1}, 0, 1},        // Start A
        {{2, 1, 1, 2, 1, 4, 1}, 0, 1},        // Start B
        {{2, 1, 1, 2, 3, 2, 1}, 0, 1},        // Start C
        {{2, 1, 1, 1, 3, 3, 2}, 0, 2},        // stop read backwards
        {{2, 3, 3, 1, 1, 1, 2}, 0, 0},        // stop read forwards
        {{2, 1, 1, 1, 1, 4, 1}, 2, 0},        // short Start B scales to other sums
        {{20, 10, 10, 10, 10, 39, 10}, 0, 0}, // Start B one module short: off
        {{20, 10, 10, 10, 10, 39, 10}, 2, 1}, // ... on with enhanceOptions 0x2
        {{2, 1, 1, 3, 2, 2, 1}, 0, 0},        // tolerant Start C: off
        {{2, 1, 1, 3, 2, 2, 1}, 4, 1},        // ... on with 0x4
        {{1, 1, 1, 1, 1, 1, 1}, 0, 0},        // nothing
    };
    int index = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(index++);
        ctx->active.activeEnhanceOptions = c.enhance;
        // Rows with values of 10 and more are written in tenths of a module, so they are scaled by
        // 2 instead of 20. Either way a module is 20: 2 x 20 = 40 and 20 x 2 = 40.
        const ElementList l = elementsOf(c.runs, c.runs[0] > 9 ? 2 : 20);
        int32_t bar = -1, space = -1;
        EXPECT_EQ(cd18tr00(ctx.get(), &bar, &space, l.edges.data(), l.widths.data(), l.count()),
                  c.expect);
        // The estimates are checked only for exact patterns, since the tolerant forms do not have
        // whole-module widths.
        if (c.expect != 0 && c.enhance == 0) {
            EXPECT_EQ(bar, 20);
            EXPECT_EQ(space, 20);
        }
    }
    const ElementList a = elementsOf({2, 1, 1, 4, 1, 2, 1}, 20);
    int32_t bar = 0, space = 0;
    // A valid Start A cut to five elements must be refused by its count, before a sixth is needed.
    EXPECT_EQ(cd18tr00(ctx.get(), &bar, &space, a.edges.data(), a.widths.data(), 5), 0);
}

// One zint symbol and what its read must give. The data goes to zint as UTF-8 while the expected
// text holds the decoded bytes, so an accented letter is two bytes in one and a single byte in the
// other.
struct LineCase {
    const char *name;
    const char *type;
    const char *data;
    std::vector<std::string> extra;
    const char *expect;
    int32_t modifier;
};

TEST(Code128Decode, ZintSymbolsBothDirectionsWithInkSpread) {
    // Literals are split after a hex escape because the escape would otherwise swallow the letters
    // or digits that follow: \x01 followed directly by c would be read as one number.
    const LineCase cases[] = {
        {"plain", "CODE128", "KX4270-Test 123", {}, "KX4270-Test 123", '0'},
        {"digits", "CODE128", "1234567890123456", {}, "1234567890123456", '0'},
        {"controls",
         "CODE128",
         "A\tb\x01"
         "c",
         {},
         "A\tb\x01"
         "c",
         '0'},
        // AI 01 has a fixed length: no separator follows it.
        {"gs1",
         "GS1_128",
         "[01]09501101530003[10]AB",
         {},
         "0109501101530003"
         "10AB",
         '1'},
        {"gs1 separator",
         "GS1_128",
         "[10]AB[21]12",
         {},
         "10AB\x1d"
         "2112",
         '1'},
        {"latin1", "CODE128", "caf\xc3\xa9 12", {}, "caf\xe9 12", '0'},
    };
    for (const LineCase &c : cases) {
        SCOPED_TRACE(c.name);
        const auto runs = zintRuns(c.type, c.data, c.extra);
        ASSERT_FALSE(runs.empty());
        // Six tenths are 0.3 of a 20-tenth module, added to every bar and taken from every space,
        // or the reverse.
        for (int32_t spread : {0, 6, -6}) {
            for (int32_t direction : {1, 2}) {
                auto ctx = makeCode128Context();
                ElementList l = elementsOf(runs, 20, spread);
                // Direction 2 means the scan met the stop first, so the list is mirrored to match;
                // the decoded text must come out the same.
                if (direction == 2)
                    l = reversed(l);
                EXPECT_EQ(decodeList(ctx.get(), l, 20, direction), kLinearDecoded)
                    << "spread " << spread << " direction " << direction;
                EXPECT_EQ(resultText(ctx.get()), c.expect);
                EXPECT_EQ(ctx->result.symbology, 0x2000u);
                EXPECT_EQ(ctx->result.aimSymbology, 'C');
                EXPECT_EQ(ctx->result.aimModifier & 0xFF, c.modifier);
                // A complete read leaves the character count negative. With 6k + 7 runs the
                // division gives k + 1: start, data and check characters plus the stop.
                EXPECT_EQ(ctx->linear.lineCharCount[1], -(static_cast<int32_t>(runs.size()) / 6));
            }
        }
    }
}

TEST(Code128Decode, SplitBarIsMergedBack) {
    const auto runs = zintRuns("CODE128", "KX4270-Test 123");
    // The 3-module bar of a data character breaks into 1.25 + 0.5 + 1.25
    // modules (element count 6k + 3).
    ElementList l = elementsOf(runs, 20);
    ElementList split;
    split.edges.push_back(l.edges[0]);
    bool done = false;
    for (size_t i = 0; i < runs.size(); ++i) {
        const int32_t at = split.edges.back();
        // Starting at run 24 skips the start and three data characters, an even index means a bar,
        // and the flag limits the split to the first match.
        if (!done && i >= 24 && i % 2 == 0 && runs[i] == 3) {
            // The pieces add up to 25 + 10 + 25 = 60, the width of the three-module bar, so every
            // later edge stays in place and only the element count changes.
            for (int32_t w : {25, 10, 25}) {
                split.widths.push_back(w);
                split.edges.push_back(split.edges.back() + w);
            }
            done = true;
        } else {
            split.widths.push_back(l.widths[i]);
            split.edges.push_back(at + l.widths[i]);
        }
    }
    ASSERT_TRUE(done);
    // A whole symbol has 6k + 7 elements, a remainder of 1. Splitting one bar into bar, space, bar
    // adds two, hence 3.
    ASSERT_EQ(split.count() % 6, 3);
    auto ctx = makeCode128Context();
    EXPECT_EQ(decodeList(ctx.get(), split, 20, 1), kLinearDecoded);
    EXPECT_EQ(resultText(ctx.get()), "KX4270-Test 123");
}

TEST(Code128Decode, DamagedLinesArePartialOrNothing) {
    const auto runs = zintRuns("CODE128", "KX4270-Test 123");
    auto ctx = makeCode128Context();
    // A wrong check character: complete read refused.
    auto bad = runs;
    // The check character is the six runs before the seven of the stop, so it starts 13 from the
    // end.
    const size_t check = bad.size() - 13;
    const int32_t value = code128_CWLookupFromRuns(&bad[check]);
    ASSERT_GE(value, 0);
    // The replacement is another valid data pattern, with the modulus keeping it within 0 to 102.
    // Every character can still be read and only the checksum is wrong.
    const auto other = charRuns((value + 1) % 103);
    std::copy(other.begin(), other.end(), bad.begin() + static_cast<long>(check));
    const int32_t r = decodeList(ctx.get(), elementsOf(bad, 20), 20, 1);
    EXPECT_EQ(r, kLinearRefused);
    EXPECT_EQ(ctx->result.dataLength, 0);
    // Stop missing: partial, characters left for the vote.
    auto cut = runs;
    cut.resize(cut.size() - 7);
    EXPECT_EQ(decodeList(ctx.get(), elementsOf(cut, 20), 20, 1), kLinearPartial);
    // A positive count marks an unfinished line, as opposed to the negative one left by a complete
    // read.
    EXPECT_GT(ctx->linear.lineCharCount[1], 0);
    // Security level 1 refuses the level-method slot outright.
    ctx->settings.securityLevel = 1;
    EXPECT_EQ(decodeList(ctx.get(), elementsOf(runs, 20), 20, 1, 0), kLinearNothing);
    // The level is put back because the context is shared with the check below, which must fail
    // for its length and not for the security level.
    ctx->settings.securityLevel = 0;
    // A short list.
    EXPECT_EQ(decodeList(ctx.get(), elementsOf({2, 1, 1, 4, 1, 2}, 20), 20, 1), kLinearNothing);
}

TEST(Code128Decode, MinimumAndMaximumLength) {
    const auto runs = zintRuns("CODE128", "KX4270");
    auto ctx = makeCode128Context();
    // The text has six characters, so a minimum of 7 refuses it and 6, the exact length, accepts
    // it.
    ctx->settings.minimumLengths[MINLEN_CODE128] = 7;
    EXPECT_EQ(decodeList(ctx.get(), elementsOf(runs, 20), 20, 1), kLinearRefused);
    EXPECT_EQ(ctx->result.dataLength, 0);
    ctx->settings.minimumLengths[MINLEN_CODE128] = 6;
    EXPECT_EQ(decodeList(ctx.get(), elementsOf(runs, 20), 20, 1), kLinearDecoded);
    // A fresh context brings the minimum back to 1, so the next refusal comes from the maximum
    // alone. A maximum left at zero sets no limit, as the accepted read above shows.
    ctx = makeCode128Context();
    ctx->settings.maximumLengths[522 - 519] = 5;
    EXPECT_EQ(decodeList(ctx.get(), elementsOf(runs, 20), 20, 1), kLinearRefused);
}

// Values with a valid check character appended, then the stop.
std::vector<int32_t> symbol(std::vector<int32_t> v) {
    // The start counts once and each later value is multiplied by its position. For 104, 33, 34
    // the sum is 104 + 33 + 2 x 34 = 205, and 205 mod 103 = 102 is the check value.
    uint32_t sum = static_cast<uint32_t>(v[0]);
    for (size_t i = 1; i < v.size(); ++i)
        sum += static_cast<uint32_t>(i * v[i]);
    v.push_back(static_cast<int32_t>(sum % 103));
    v.push_back(106);
    return v;
}

// Character values in and the expected result out. The text is a std::string because it may
// contain a zero byte; for rows that are refused, the fields after accepted are not looked at.
struct DataCase {
    const char *name;
    std::vector<int32_t> values; // without check and stop
    int32_t accepted;
    std::string text;
    int32_t modifier;
    int32_t composite;
};

TEST(Code128GetData, CodeSetsFunctionsAndExtendedMode) {
    // In set B a value v stands for the character v + 32, and in set A values from 64 up stand for
    // v - 64. In the shift row 65 is therefore 'a', the shifted 65 is control 1, and the next 65
    // is 'a' again. FNC4 adds 128, so 33, normally 'A' or 0x41, becomes 0xC1. An FNC1 in first
    // place marks GS1 and gives no output, while a later one becomes the separator 0x1d.
    const DataCase cases[] = {
        {"set A controls", {103, 33, 65, 64}, 1, std::string("A\x01\0", 3), '0', 0},
        {"set B", {104, 33, 66, 94}, 1, "Ab~", '0', 0},
        {"set C pairs", {105, 12, 0, 99}, 1, "120099", '0', 0},
        {"C to B", {105, 12, 100, 33}, 1, "12A", '0', 0},
        {"shift",
         {104, 65, 98, 65, 65},
         1,
         "a\x01"
         "a",
         '0',
         0},
        {"FNC1 first: GS1",
         {105, 102, 1, 99, 102, 10},
         1,
         "0199\x1d"
         "10",
         '1',
         0},
        {"FNC1 second", {104, 33, 102, 34}, 1, "AB", '2', 0},
        {"FNC3 marks", {104, 96, 33}, 1, "A", 0x20000000 | '0', 0},
        {"single FNC4",
         {104, 100, 33, 33},
         1,
         "\xc1"
         "A",
         '0',
         0},
        {"FNC4 latch",
         {104, 100, 100, 33, 34, 100, 100, 35},
         1,
         "\xc1\xc2"
         "C",
         '0',
         0},
        // Under the latch a single FNC4 gives the next character from the
        // plain range, and only that one.
        {"single FNC4 under the latch",
         {104, 100, 100, 33, 100, 65, 34, 100, 100, 35},
         1,
         "\xc1"
         "a\xc2"
         "C",
         '0',
         0},
        {"FNC4 in set A", {103, 101, 33}, 1, "\xc1", '0', 0},
        // Digit pairs are never extended, latch or single FNC4.
        {"latch over set C",
         {104, 100, 100, 33, 99, 12, 34},
         1,
         "\xc1"
         "1234",
         '0',
         0},
        {"FNC4 before set C", {104, 100, 99, 12, 100, 33}, 1, "12A", '0', 0},
        {"trailing FNC4", {104, 33, 100}, 1, "A", '0', 0},
        {"GS1 trailing code B", {103, 102, 17, 100}, 1, "1", '1', 1},
        {"GS1 trailing code C", {103, 102, 17, 99}, 1, "1", '1', 2},
        {"stop inside", {104, 106, 33}, 0, "", '0', 0},
        {"start inside", {104, 33, 104, 33}, 0, "", '0', 0},
    };
    for (const DataCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = makeCode128Context();
        // With a minimum of 0 the length rule cannot refuse a row, so a refusal comes from the
        // character sequence.
        ctx->settings.minimumLengths[MINLEN_CODE128] = 0;
        auto v = symbol(c.values);
        EXPECT_EQ(cd18eD00(ctx.get(), v.data(), nullptr, static_cast<int32_t>(v.size())),
                  c.accepted);
        if (c.accepted == 0)
            continue;
        EXPECT_EQ(resultText(ctx.get()), c.text);
        EXPECT_EQ(ctx->result.aimModifier, c.modifier);
        EXPECT_EQ(ctx->result.compositeFlag, c.composite);
        // Check and stop are in the list by now. Each value counts 11 modules and the stop has two
        // more, so the six values of the set C row give 6 x 11 + 2 = 68.
        EXPECT_EQ(ctx->toolbox.geometry.columns, static_cast<int32_t>(v.size()) * 11 + 2);
    }
}

// Each bad frame is a fresh copy of one valid frame with a single value changed. The unchanged
// frame is accepted at the end by the same context, so each refusal is due to that one change.
TEST(Code128GetData, RefusesBadFrames) {
    auto ctx = makeCode128Context();
    auto v = symbol({104, 33, 34});
    auto bad = v;
    bad[3] = (bad[3] + 1) % 103; // check character
    EXPECT_EQ(cd18eD00(ctx.get(), bad.data(), nullptr, 5), 0);
    bad = v;
    bad[0] = 33; // no start
    EXPECT_EQ(cd18eD00(ctx.get(), bad.data(), nullptr, 5), 0);
    bad = v;
    bad[4] = 105; // no stop
    EXPECT_EQ(cd18eD00(ctx.get(), bad.data(), nullptr, 5), 0);
    // The values are good but the count of 2 is too small for a start, data, check and stop.
    EXPECT_EQ(cd18eD00(ctx.get(), v.data(), nullptr, 2), 0);
    EXPECT_EQ(cd18eD00(ctx.get(), v.data(), nullptr, 5), 1);
    // Codablock F row markers under the Codablock F bit, Start A only.
    ctx->active.activeSymbologyMaskEx = 1u << 11;
    // After Start A come a code set switch and a row value. With the Codablock F bit set, the
    // decoder stores these, together with the start, in the context in addition to accepting the
    // frame.
    auto row = symbol({103, 99, 1, 33});
    EXPECT_EQ(cd18eD00(ctx.get(), row.data(), nullptr, static_cast<int32_t>(row.size())), 1);
    EXPECT_EQ(ctx->linear.codablockRowStart, 103);
    EXPECT_EQ(ctx->linear.codablockRowData[0], 99);
    EXPECT_EQ(ctx->linear.codablockRowData[1], 1);
}

TEST(Code128RefDecode, ZintSymbolAndMargins) {
    auto ctx = makeCode128Context();
    const auto runs = zintRuns("CODE128", "KX4270-Test 123");
    ElementList l = elementsOf(runs, 20);
    int32_t figure = 0, module = 0;
    EXPECT_EQ(cd1rdc00(ctx.get(), &figure, l.edges.data(), l.widths.data(), &module, l.count(), 1),
              1);
    EXPECT_EQ(module, 20);
    EXPECT_EQ(figure, 100); // every edge distance lies on a whole module
    EXPECT_EQ(resultText(ctx.get()), "KX4270-Test 123");
    // With one element fewer the stop is incomplete, so the same symbol must be refused.
    EXPECT_EQ(
        cd1rdc00(ctx.get(), &figure, l.edges.data(), l.widths.data(), &module, l.count() - 1, 1),
        0);
}

TEST(Code128Services, CharacterValueAndQuality) {
    auto ctx = makeCode128Context();
    // The character services take their scale from these estimates, so they are set by hand where
    // no start search has run.
    ctx->linear.barModuleEstimate = ctx->linear.spaceModuleEstimate = 20;
    const auto r = charRuns(42);
    int32_t w[6], back[6];
    for (int k = 0; k < 6; ++k) {
        w[k] = r[k] * 20;
        back[5 - k] = w[k];
    }
    EXPECT_EQ(cd18gdc0(ctx.get(), w, nullptr, 1), 42);
    // The same six widths in reverse order with direction 2 must give the same value.
    EXPECT_EQ(cd18gdc0(ctx.get(), back, nullptr, 2), 42);
    const ElementList l = elementsOf(r, 20);
    int32_t bar = 20, space = 20;
    // Edges that match the pattern exactly score the full 100, while a value that no character has
    // scores 0.
    EXPECT_EQ(cd18gcq0(l.edges.data(), &bar, &space, 42, 1), 100);
    EXPECT_EQ(cd18gcq0(l.edges.data(), &bar, &space, 300, 1), 0);
}

// Looks for out-of-range accesses and endless loops, not for correct text: apart from simple
// checks on two return values, the results are ignored. The context is reused throughout, so state
// left by one round also feeds the next.
TEST(Code128Fuzz, RandomElementListsStayInBounds) {
    // The fixed seed repeats the same sequence of inputs, so a failing round can be reproduced.
    std::mt19937 rng(128);
    auto ctx = makeCode128Context();
    const auto good = zintRuns("CODE128", "KX4270-Test 123");
    for (int iter = 0; iter < 3000; ++iter) {
        std::vector<int32_t> runs;
        // Even rounds change up to three runs of a real symbol, which gets deep into the decoder.
        // Odd rounds use 7 to 206 random runs from 0 to 5, so elements of zero width occur and,
        // with spread, negative ones.
        if (iter % 2 == 0) {
            runs = good;
            for (int m = 0; m < 3; ++m)
                runs[rng() % runs.size()] = 1 + static_cast<int32_t>(rng() % 4);
        } else {
            runs.resize(7 + rng() % 200);
            for (auto &x : runs)
                x = static_cast<int32_t>(rng() % 6);
        }
        const int32_t module = 5 + static_cast<int32_t>(rng() % 40);
        ElementList l = elementsOf(runs, module, static_cast<int32_t>(rng() % 5) - 2);
        ctx->settings.securityLevel = static_cast<uint8_t>(rng() % 3);
        ctx->active.activeEnhanceOptions = rng() % 8;
        int32_t bar = 0, space = 0;
        const int32_t s =
            cd18tr00(ctx.get(), &bar, &space, l.edges.data(), l.widths.data(), l.count());
        EXPECT_GE(s, 0);
        const int32_t r = decodeList(ctx.get(), l, module, iter % 4 == 1 ? 2 : 1, rng() % 2);
        EXPECT_TRUE(r == kLinearDecoded || r == kLinearNothing || r == kLinearPartial ||
                    r == kLinearRefused)
            << r;
        int32_t figure = 0, width = 0;
        cd1rdc00(ctx.get(), &figure, l.edges.data(), l.widths.data(), &width, l.count(), 1);
        // The runs supply only the number of values, 7 to 100. The values themselves are drawn
        // anew from 0 to 109, which goes past the stop value 106.
        std::vector<int32_t> values(runs.begin(),
                                    runs.begin() + std::min<size_t>(runs.size(), 100));
        for (auto &v : values)
            v = static_cast<int32_t>(rng() % 110);
        cd18eD00(ctx.get(), values.data(), nullptr, static_cast<int32_t>(values.size()));
    }
}

} // namespace

namespace {

// The start search is called once for each end of the line, with 0 and then 1 as the last
// argument. The second call sees the reversed list and must find the stop that fits the start
// found by the first.
TEST(Code128Start, EngineStartAndStopAgreement) {
    auto ctx = makeCode128Context();
    ctx->active.activeSymbologyMask = (1u << 13) | (1u << 10); // Code 128 and Code 39
    const ElementList l = elementsOf(zintRuns("CODE128", "KX4270"), 20);
    const ElementList back = reversed(l);
    EXPECT_EQ(cd1tss00(ctx.get(), l.edges.data(), l.widths.data(), l.count(), 0), LinCode128);
    EXPECT_EQ(ctx->linear.moduleEstimate, 20);
    EXPECT_EQ(cd1tss00(ctx.get(), back.edges.data(), back.widths.data(), back.count(), 1),
              LinCode128);
    // Both ends read as starts: no agreement.
    EXPECT_EQ(cd1tss00(ctx.get(), l.edges.data(), l.widths.data(), l.count(), 0), LinCode128);
    // Giving the forward list again for the second end shows a start where a stop is due. The
    // first-end call is repeated just above so that this call again has a valid start to agree
    // with.
    EXPECT_EQ(cd1tss00(ctx.get(), l.edges.data(), l.widths.data(), l.count(), 1), -1);
    // Code 128 off: no start.
    ctx->active.activeSymbologyMask = 1u << 10;
    // The same list was accepted before, so the cleared Code 128 bit alone makes the search fail;
    // Code 39 is still on but does not claim the pattern.
    EXPECT_EQ(cd1tss00(ctx.get(), l.edges.data(), l.widths.data(), l.count(), 0), -1);
}

} // namespace
