// UPC/EAN rows: start tests, scan-line decodes, get-data conversions, the
// add-on reader and the reference re-decode, on element lists built from
// symbol dumps.
#include <gtest/gtest.h>

#include <cstdio>
#include <random>

#include "linear/engine.h"
#include "linear/upcean.h"
#include "upcean_support.h"

namespace {

constexpr uint32_t kTx(int bit) {
    return 1u << bit;
}

// Start test, estimates into the context as the start search leaves them,
// then the decode slot of the index on the given slot.
int32_t startAndDecode(DecoderContext *ctx, ElementList &l, int32_t slot, int32_t *direction) {
    int32_t bar = 0, space = 0;
    const int32_t index = l.count == 33 ? LinUpcE : LinUpcEan;
    const LinearStartFn start = index == LinUpcE ? cducsa01 : cducsa00;
    const int32_t dir = start(ctx, &bar, &space, l.edges.data(), l.widths.data(), l.count);
    if (direction != nullptr)
        *direction = dir;
    if (dir == 0)
        return kLinearNothing;
    ctx->linear.locatorId = index;
    ctx->linear.barModuleEstimate = bar;
    ctx->linear.spaceModuleEstimate = space;
    ctx->linear.moduleEstimate = (bar + space) / 2;
    ctx->linear.farModuleEstimate = 0;
    return linearDecodeTable[index](ctx, slot, l.edges.data(), l.widths.data(), l.count, dir);
}

struct SymbolCase {
    const char *name;
    const char *dump;
    const char *text;
    uint32_t symbology;
    int32_t modifier;
};

const SymbolCase kSymbols[] = {
    {"EAN-13", dumps::ean13, "5901234123457", kUpcSymEan13, 'E'},
    {"UPC-A", dumps::upca, "012345678905", kUpcSymUpcA, 'A'},
    {"EAN-8", dumps::ean8, "96385074", kUpcSymEan8, 'D'},
    {"UPC-E", dumps::upce, "01234565", kUpcSymUpcE, 'B'},
    {"ISBN as EAN-13", dumps::isbn, "9780306406157", kUpcSymEan13, 'E'},
};

TEST(UpcEanDecode, SymbolsReadBothWaysAtSeveralModuleWidths) {
    auto shared = makeUpcContext();
    for (const SymbolCase &c : kSymbols) {
        for (const int32_t tenths : {15, 20, 30, 45, 80}) {
            for (const bool backward : {false, true}) {
                for (const int32_t slot : {0, 1}) {
                    SCOPED_TRACE(::testing::Message()
                                 << c.name << " tenths " << tenths
                                 << (backward ? " backward" : " forward") << " slot " << slot);
                    DecoderContext *ctx = shared.get();
                    resetUpcContext(ctx);
                    ElementList l = elementsOf(runsOf(modulesOf(c.dump)), tenths);
                    if (backward)
                        l = reversed(l);
                    int32_t dir = 0;
                    ASSERT_EQ(startAndDecode(ctx, l, slot, &dir), kLinearDecoded);
                    // A UPC-E end guard and last digit may also pass for a
                    // start; its reader tries both orders anyway.
                    if (c.symbology != kUpcSymUpcE) {
                        EXPECT_EQ(dir, backward ? 2 : 1);
                    }
                    EXPECT_EQ(resultText(ctx), c.text);
                    EXPECT_EQ(ctx->result.symbology, c.symbology);
                    EXPECT_EQ(ctx->result.aimSymbology, 'E');
                    // A UPC-E read in the reversed order carries the turn mark.
                    EXPECT_EQ(ctx->result.aimModifier,
                              c.modifier + (backward && c.symbology == kUpcSymUpcE ? 20 : 0));
                    EXPECT_EQ(ctx->linear.upcExpectedCharWidth, 0);
                }
            }
        }
    }
}

TEST(UpcEanDecode, CharactersStandInSymbolOrderWithTheParityWordLast) {
    for (const bool backward : {false, true}) {
        auto ctx = makeUpcContext();
        ElementList l = elementsOf(runsOf(modulesOf(dumps::ean13)), 30);
        if (backward)
            l = reversed(l);
        ASSERT_EQ(startAndDecode(ctx.get(), l, 1, nullptr), kLinearDecoded);
        const int32_t base = backward ? kLineChars - 13 : 0;
        const int32_t *v = ctx->linear.lineCharValues[1] + base;
        const int32_t want[12] = {9, 0, 1, 2, 3, 4, 1, 2, 3, 4, 5, 7};
        for (int32_t i = 0; i < 12; ++i)
            EXPECT_EQ(v[i], want[i]) << i;
        // 5 is coded L G G L L G over the left half (1 = odd).
        EXPECT_EQ(v[12], 0x26);
    }
}

TEST(UpcEanDecode, WrongCountsAndCorruptedSymbolsGiveNoResult) {
    auto ctx = makeUpcContext();
    ElementList l = elementsOf(runsOf(modulesOf(dumps::ean13)), 30);
    // Element counts outside the three configurations.
    for (const int32_t n : {20, 37, 68})
        EXPECT_EQ(cducdc00(ctx.get(), 0, l.edges.data(), l.widths.data(), n, 1), kLinearNothing)
            << n;
    // 33 elements go to the UPC-E reader, which finds no UPC-E there; with
    // UPC-E disabled they are nothing at all.
    EXPECT_EQ(cducdc00(ctx.get(), 0, l.edges.data(), l.widths.data(), 33, 1), -3);
    ctx->active.activeSymbologyMask &= ~kUpcSymUpcE;
    EXPECT_EQ(cducdc00(ctx.get(), 0, l.edges.data(), l.widths.data(), 33, 1), kLinearNothing);
    // A wrong check digit: every character reads, get-data refuses.
    std::string m = modulesOf(dumps::ean13);
    // Replace the last digit (R 7 = 1000100) by R 6 (1010000).
    m.replace(m.size() - 3 - 7, 7, "1010000");
    ElementList bad = elementsOf(runsOf(m), 30);
    ctx = makeUpcContext();
    EXPECT_EQ(startAndDecode(ctx.get(), bad, 1, nullptr), kLinearRefused);
    EXPECT_EQ(ctx->result.dataLength, 0);
}

TEST(UpcEanDecode, UpcEFirstDigitOddNeedsNumberSystemOne) {
    auto ctx = makeUpcContext();
    ElementList l = elementsOf(runsOf(modulesOf(dumps::upce1)), 30);
    EXPECT_EQ(startAndDecode(ctx.get(), l, 1, nullptr), -3);
    ctx = makeUpcContext();
    ctx->active.activeSymbologyOptions = 1u << 16;
    ASSERT_EQ(startAndDecode(ctx.get(), l, 1, nullptr), kLinearDecoded);
    EXPECT_EQ(resultText(ctx.get()), "11234562");
    EXPECT_EQ(ctx->result.aimModifier, 'C');
}

TEST(UpcEanDecode, NarrowCharactersAreReadAgainstTheSymbolAverage) {
    // Every character 12 % narrower than the guards make it look: the second
    // decode classifies each against (sum x 7 + 47) / 95.
    const std::vector<int32_t> runs = runsOf(modulesOf(dumps::ean13));
    std::vector<int32_t> pct(runs.size(), 88);
    for (const int32_t g : {0, 1, 2, 27, 28, 29, 30, 31, 56, 57, 58})
        pct[g] = 100;
    ElementList l = elementsScaled(runs, 30, pct);
    auto ctx = makeUpcContext();
    ASSERT_EQ(startAndDecode(ctx.get(), l, 1, nullptr), kLinearDecoded);
    EXPECT_EQ(resultText(ctx.get()), "5901234123457");
    EXPECT_EQ(ctx->linear.upcExpectedCharWidth, 0);
}

TEST(UpcEanStart, GuardAndFirstDigit) {
    auto ctx = makeUpcContext();
    int32_t bar = 0, space = 0;
    ElementList l = elementsOf(runsOf(modulesOf(dumps::ean13)), 30);
    EXPECT_EQ(cducsa00(ctx.get(), &bar, &space, l.edges.data(), l.widths.data(), l.count), 1);
    EXPECT_EQ(bar, 30);
    EXPECT_EQ(space, 30);
    // Too few elements, and a guard with an over-wide space.
    EXPECT_EQ(cducsa00(ctx.get(), &bar, &space, l.edges.data(), l.widths.data(), 6), 0);
    std::vector<int32_t> runs = runsOf(modulesOf(dumps::ean13));
    runs[1] = 4;
    ElementList wide = elementsOf(runs, 30);
    EXPECT_EQ(cducsa00(ctx.get(), &bar, &space, wide.edges.data(), wide.widths.data(), 59), 0);
    // UPC-E: its six-element end guard met first, then no digit.
    ElementList e = elementsOf({1, 1, 1, 1, 1, 1, 7, 1}, 30);
    EXPECT_EQ(cducsa01(ctx.get(), &bar, &space, e.edges.data(), e.widths.data(), 8), 2);
    EXPECT_EQ(bar, 30);
    EXPECT_EQ(space, 30);
    // An EAN-13 met from its right end: the last digit read backward is a
    // G digit (7 here, which measures like an L 5 after the pass-1 fix).
    ElementList r = reversed(l);
    EXPECT_EQ(cducsa00(ctx.get(), &bar, &space, r.edges.data(), r.widths.data(), 59), 2);
}

TEST(UpcEanChars, OneAndSevenToldApartByTheBoundaryElement) {
    // Left L 1 (0011001) and L 7 (0111011) share T1 and T2.
    auto ctx = makeUpcContext();
    const int32_t one[4] = {60, 60, 60, 30}, seven[4] = {30, 90, 30, 60};
    const int32_t edges[5] = {0, 0, 0, 0, 0};
    for (const auto &[w, want] : {std::pair{one, 1}, std::pair{seven, 7}}) {
        ctx->linear.upcBoundaryWidth = 30;
        ctx->linear.upcBoundaryModules = 1;
        int32_t parity = -1;
        EXPECT_EQ(decodeUpcChar(ctx.get(), edges, w, UpcSetLG, &parity, 30, 30, 1, 0, 1, 0), want);
        EXPECT_EQ(parity, 1);
        // Without a valid boundary neither can be read.
        ctx->linear.upcBoundaryModules = -1;
        EXPECT_EQ(decodeUpcChar(ctx.get(), edges, w, UpcSetLG, &parity, 30, 30, 1, 0, 1, 0), -1);
        EXPECT_EQ(ctx->linear.upcBoundaryModules, -1);
    }
}

// The character services of the two-line reader: an odd first digit only
// for UPC-E, and the set chosen by position and direction.
TEST(UpcEanChars, TwoLineReaderServices) {
    auto ctx = makeUpcContext();
    const int32_t edges[5] = {0, 90, 150, 180, 210};
    const int32_t odd0[4] = {90, 60, 30, 30};  // L 0 (and R 0, bar first)
    const int32_t even0[4] = {30, 30, 60, 90}; // G 0
    struct Case {
        const char *name;
        const int32_t *w;
        int32_t position, direction, upce;
        bool dirChar; // codeupce_getDirChar, else cducgdc0
        int32_t digit, parity;
    };
    const Case cases[] = {
        {"odd first digit, EAN", odd0, 0, 1, 0, true, -1, 1},
        {"odd first digit, UPC-E", odd0, 0, 1, 1, true, 0, 1},
        {"even first digit", even0, 0, 1, 0, true, 0, 0},
        {"left half", odd0, 2, 1, 0, false, 0, 1},
        {"right half", odd0, 7, 1, 0, false, 0, -1},
        {"right half read backward", even0, 3, 2, 0, false, 0, -1},
        {"UPC-E anywhere", even0, 9, 1, 1, false, 0, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ctx->linear.upcBoundaryWidth = 30;
        ctx->linear.upcBoundaryModules = 1;
        int32_t parity = 7;
        const int32_t d = c.dirChar ? codeupce_getDirChar(ctx.get(), edges, c.w, &parity, 30, 30,
                                                          c.position, c.direction, 0, 1, c.upce)
                                    : cducgdc0(ctx.get(), edges, c.w, &parity, 30, 30, c.position,
                                               c.direction, 0, 1, c.upce);
        EXPECT_EQ(d, c.digit);
        EXPECT_EQ(parity, c.parity);
    }
}

// Get-data conversions on value arrays: 12 digits after the leading one and
// the parity word, or 8 digits and 0xF.
struct GetDataCase {
    const char *name;
    std::vector<int32_t> values;
    uint32_t mask;
    uint32_t transmit;
    uint32_t options;
    int32_t accepted;
    const char *text;
    uint32_t symbology;
    int32_t modifier;
};

std::vector<int32_t> ean13Values(const char *digits) {
    // Leading digit picks the parity pattern (complement of the UPC-E entry).
    std::vector<int32_t> v;
    for (int i = 1; i < 13; ++i)
        v.push_back(digits[i] - '0');
    const int32_t lead = digits[0] - '0';
    v.push_back(lead == 0 ? 0x3F : (~upcEParity[lead]) & 0x3F);
    return v;
}

TEST(UpcEanGetData, ConversionsAndEnables) {
    const uint32_t all = kUpcSymUpcA | kUpcSymUpcE | kUpcSymEan13 | kUpcSymEan8;
    const std::vector<int32_t> ean8 = {9, 6, 3, 8, 5, 0, 7, 4, 0xF};
    const GetDataCase cases[] = {
        {"EAN-13", ean13Values("5901234123457"), all, 0, 0, 1, "5901234123457", kUpcSymEan13, 'E'},
        {"EAN-13 check stripped", ean13Values("5901234123457"), all, kTx(11), 0, 1, "590123412345",
         kUpcSymEan13, 'E'},
        {"EAN-13 standard modifier", ean13Values("5901234123457"), all, kTx(18), 0, 1,
         "5901234123457", kUpcSymEan13, '0'},
        {"EAN-13 wrong check", ean13Values("5901234123458"), all, 0, 0, 0, "", 0, 0},
        {"UPC-A", ean13Values("0012345678905"), all, 0, 0, 1, "012345678905", kUpcSymUpcA, 'A'},
        {"UPC-A as EAN-13", ean13Values("0012345678905"), all, kTx(3), 0, 1, "0012345678905",
         kUpcSymEan13, 'E'},
        {"UPC-A no system", ean13Values("0012345678905"), all, kTx(7), 0, 1, "12345678905",
         kUpcSymUpcA, 'A'},
        {"UPC-A no system when 0", ean13Values("0012345678905"), all, 0, 1u << 24, 1, "12345678905",
         kUpcSymUpcA, 'A'},
        {"UPC-A no check", ean13Values("0012345678905"), all, kTx(9), 0, 1, "01234567890",
         kUpcSymUpcA, 'A'},
        // A leading 0 is not delivered as a disabled UPC-A: it stays EAN-13.
        {"leading 0, UPC-A off", ean13Values("0012345678905"), all & ~kUpcSymUpcA, 0, 0, 1,
         "0012345678905", kUpcSymEan13, 'E'},
        {"leading 0, both off", ean13Values("0012345678905"), kUpcSymEan8, 0, 0, 0, "", 0, 0},
        {"EAN-13 off, UPC-A read", ean13Values("0012345678905"), kUpcSymUpcA, 0, 0, 1,
         "012345678905", kUpcSymUpcA, 'A'},
        {"EAN-13 off, UPC-A as 13", ean13Values("0012345678905"), kUpcSymUpcA, kTx(3), 0, 1,
         "0012345678905", kUpcSymUpcA, 'A'},
        {"EAN-13 off, leading 5", ean13Values("5901234123457"), kUpcSymUpcA, 0, 0, 0, "", 0, 0},
        {"ISBN", ean13Values("9780306406157"), all, kTx(5), 0, 1, "0306406152", kUpcSymEan13, 'E'},
        {"ISBN with X", ean13Values("9780804429573"), all, kTx(5), 0, 1, "080442957X", kUpcSymEan13,
         'E'},
        {"ISBN off", ean13Values("9780306406157"), all, 0, 0, 1, "9780306406157", kUpcSymEan13,
         'E'},
        {"ISSN", ean13Values("9770317847001"), all, kTx(6), 0, 1, "03178471", kUpcSymEan13, 'E'},
        {"ISSN with X", ean13Values("9770000006005"), all, kTx(6), 0, 1, "0000006X", kUpcSymEan13,
         'E'},
        {"EAN-8", ean8, all, 0, 0, 1, "96385074", kUpcSymEan8, 'D'},
        {"EAN-8 standard modifier", ean8, all, kTx(18), 0, 1, "96385074", kUpcSymEan8, '4'},
        {"EAN-8 no check", ean8, all, kTx(12), 0, 1, "9638507", kUpcSymEan8, 'D'},
        {"EAN-8 as EAN-13", ean8, all, kTx(4), 0, 1, "0000096385074", kUpcSymEan8, 'D'},
        {"EAN-8 as EAN-13 no check", ean8, all, kTx(4) | kTx(11), 0, 1, "000009638507", kUpcSymEan8,
         'D'},
        {"EAN-8 off", ean8, all & ~kUpcSymEan8, 0, 0, 0, "", 0, 0},
        {"EAN-8 bad parity", {9, 6, 3, 8, 5, 0, 7, 4, 0x7}, all, 0, 0, 0, "", 0, 0},
    };
    for (const GetDataCase &c : cases) {
        SCOPED_TRACE(c.name);
        auto ctx = makeUpcContext();
        ctx->active.activeSymbologyMask = c.mask;
        ctx->active.activeTransmitOptions = c.transmit;
        ctx->active.activeSymbologyOptions = c.options;
        std::vector<int32_t> v = c.values;
        std::vector<int32_t> q(v.size(), 100);
        EXPECT_EQ(cducgt00(ctx.get(), v.data(), q.data(), static_cast<int32_t>(v.size())),
                  c.accepted);
        if (c.accepted == 0) {
            EXPECT_EQ(ctx->result.dataLength, 0);
            continue;
        }
        EXPECT_EQ(resultText(ctx.get()), c.text);
        EXPECT_EQ(ctx->result.symbology, c.symbology);
        EXPECT_EQ(ctx->result.aimModifier, c.modifier);
    }
}

TEST(UpcEanGetData, UpcEExpansion) {
    struct Case {
        std::vector<int32_t> six;
        uint32_t transmit;
        const char *text;
        int32_t modifier;
    };
    // 0 123456 expands to 012345000065, check 5; last digits 0-2, 3, 4 and
    // 5-9 each follow their own rule.
    const Case cases[] = {
        {{1, 2, 3, 4, 5, 6}, 0, "01234565", 'B'},
        {{1, 2, 3, 4, 5, 6}, kTx(1), "012345000065", 'B'},
        {{1, 2, 3, 4, 5, 6}, kTx(1) | kTx(18), "012345000065", '0'},
        {{1, 2, 3, 4, 5, 6}, kTx(1) | kTx(3), "0012345000065", 'B'},
        {{1, 2, 3, 4, 5, 6}, kTx(1) | kTx(9) | kTx(7), "1234500006", 'B'},
        {{1, 2, 3, 4, 5, 6}, kTx(8) | kTx(10), "123456", 'B'},
        {{1, 2, 3, 4, 5, 0}, kTx(1), "012000003455", 'B'},
        {{1, 2, 3, 4, 5, 3}, kTx(1), "012300000451", 'B'},
        {{1, 2, 3, 4, 5, 4}, kTx(1), "012340000053", 'B'},
    };
    auto probe = makeUpcContext();
    for (const Case &c : cases) {
        auto ctx = makeUpcContext();
        ctx->active.activeTransmitOptions = c.transmit;
        std::vector<int32_t> v = {0};
        v.insert(v.end(), c.six.begin(), c.six.end());
        // The parity word of the right check digit.
        int32_t check = -1;
        for (int32_t p = 0; p < 10; ++p) {
            std::vector<int32_t> t = v;
            t.push_back(upcEParity[p]);
            resetUpcContext(probe.get());
            if (cducgt01(probe.get(), t.data(), nullptr, 7) == 1)
                check = p;
        }
        ASSERT_GE(check, 0);
        v.push_back(upcEParity[check]);
        ASSERT_EQ(cducgt01(ctx.get(), v.data(), nullptr, 7), 1);
        EXPECT_EQ(resultText(ctx.get()), c.text);
        EXPECT_EQ(ctx->result.aimModifier, c.modifier);
        EXPECT_EQ(v[7], check); // the check digit replaces the parity word
        EXPECT_EQ(ctx->result.symbology, kUpcSymUpcE);
    }
}

// The add-on elements that follow the main symbol (after its gap).
ElementList addOnOf(const char *dump, int32_t tenths) {
    const std::vector<int32_t> runs = runsOf(modulesOf(dump));
    return elementsOf(std::vector<int32_t>(runs.begin() + 60, runs.end()), tenths);
}

TEST(UpcEanAddOn, TwoAndFiveDigits) {
    struct Case {
        const char *dump;
        int32_t result;
        const char *text;
    };
    for (const Case &c : {Case{dumps::ean13Add2, 0, "12"}, Case{dumps::ean13Add5, 0, "12345"}}) {
        auto ctx = makeUpcContext();
        ctx->linear.barModuleEstimate = 30;
        ctx->linear.spaceModuleEstimate = 30;
        ElementList l = addOnOf(c.dump, 30);
        uint8_t text[8] = {};
        int32_t length = 0;
        ASSERT_EQ(upcean_readAddOn(ctx.get(), l.edges.data(), l.widths.data(), l.count, text,
                                   &length, 1, 0),
                  c.result);
        EXPECT_EQ(std::string(reinterpret_cast<char *>(text), length), c.text);
        // Too few elements, and a module estimate that does not fit the guard.
        EXPECT_EQ(
            upcean_readAddOn(ctx.get(), l.edges.data(), l.widths.data(), 12, text, &length, 1, 0),
            -1);
        ctx->linear.barModuleEstimate = 60;
        EXPECT_EQ(upcean_readAddOn(ctx.get(), l.edges.data(), l.widths.data(), l.count, text,
                                   &length, 1, 0),
                  -2);
    }
    // A 2-digit add-on with its parity swapped (12 read as L L) fails.
    std::string m = modulesOf(dumps::ean13Add2);
    const std::vector<int32_t> runs = runsOf(m);
    auto ctx = makeUpcContext();
    ctx->linear.barModuleEstimate = 30;
    ctx->linear.spaceModuleEstimate = 30;
    // Second digit 2 in L (0010011) becomes G 2 (0011011).
    std::string add = m.substr(m.size() - 20);
    ASSERT_EQ(add.substr(13), "0010011");
    std::string l2 = add.substr(0, 13) + "0011011";
    ElementList l = elementsOf(runsOf(l2), 30);
    uint8_t text[8] = {};
    int32_t length = 0;
    EXPECT_EQ(
        upcean_readAddOn(ctx.get(), l.edges.data(), l.widths.data(), l.count, text, &length, 1, 0),
        -5);
}

TEST(UpcEanRef, ReferenceDecodeFiguresAndFixture) {
    auto ctx = makeUpcContext();
    ElementList l = elementsOf(runsOf(modulesOf(dumps::ean13)), 30);
    int32_t figure = -1, width = -1;
    ASSERT_EQ(cdurdc00(ctx.get(), &figure, l.edges.data(), l.widths.data(), &width, 59, 0), 1);
    EXPECT_EQ(resultText(ctx.get()), "5901234123457");
    EXPECT_EQ(width, 30);
    EXPECT_GT(figure, 0);

    // The sixth character 16 % wider than the fifth: no decode.
    const std::vector<int32_t> runs = runsOf(modulesOf(dumps::ean13));
    std::vector<int32_t> pct(runs.size(), 100);
    for (int32_t e = 23; e < 27; ++e)
        pct[e] = 116;
    ElementList wide = elementsScaled(runs, 100, pct);
    auto ctx2 = makeUpcContext();
    EXPECT_EQ(cdurdc00(ctx2.get(), &figure, wide.edges.data(), wide.widths.data(), &width, 59, 0),
              0);
    EXPECT_EQ(ctx2->result.dataLength, 0);
    // 14 % wider still decodes.
    for (int32_t e = 23; e < 27; ++e)
        pct[e] = 114;
    wide = elementsScaled(runs, 100, pct);
    EXPECT_EQ(cdurdc00(ctx2.get(), &figure, wide.edges.data(), wide.widths.data(), &width, 59, 0),
              1);
}

TEST(UpcEanRef, Ean8AndUpcEReadOnlyTheirOwnEdges) {
    // Exactly sized lists: a read past the last edge trips the sanitizer.
    for (const auto &[dump, n, text] :
         {std::tuple{dumps::ean8, 43, "96385074"}, std::tuple{dumps::upce, 33, "01234565"}}) {
        const std::vector<int32_t> runs = runsOf(modulesOf(dump));
        ASSERT_EQ(static_cast<int32_t>(runs.size()), n);
        std::vector<int32_t> edges{100}, widths;
        for (const int32_t r : runs) {
            widths.push_back(r * 40);
            edges.push_back(edges.back() + r * 40);
        }
        auto ctx = makeUpcContext();
        int32_t figure = -1, width = -1;
        ASSERT_EQ(cdurdc00(ctx.get(), &figure, edges.data(), widths.data(), &width, n, 1), 1);
        EXPECT_EQ(resultText(ctx.get()), text);
        EXPECT_EQ(width, 40);
        EXPECT_GT(figure, 0);
    }
}

// True when a text the UPC/EAN readers built ends in the right check digit:
// EAN-13, UPC-A and EAN-8 over their own digits, UPC-E (number system, six
// digits, check) over the UPC-A number it stands for.
bool checkDigitHolds(const std::string &text, uint32_t symbology) {
    for (char ch : text)
        if (ch < '0' || ch > '9')
            return false;
    std::string digits = text;
    if (symbology == kUpcSymUpcE) {
        if (text.size() != 8)
            return false;
        const std::string d = text.substr(1, 6);
        const char last = d[5];
        std::string body;
        if (last <= '2')
            body = d.substr(0, 2) + last + "0000" + d.substr(2, 3);
        else if (last == '3')
            body = d.substr(0, 3) + "00000" + d.substr(3, 2);
        else if (last == '4')
            body = d.substr(0, 4) + "00000" + d[4];
        else
            body = d.substr(0, 5) + "0000" + last;
        digits = text[0] + body + text[7];
    } else if (digits.size() != 8 && digits.size() != 12 && digits.size() != 13) {
        return false;
    }
    // Weights 3 and 1 alternate leftwards from the digit before the check.
    int32_t sum = 0;
    for (size_t i = 0; i + 1 < digits.size(); ++i) {
        const size_t fromCheck = digits.size() - 1 - i;
        sum += (digits[i] - '0') * (fromCheck % 2 == 1 ? 3 : 1);
    }
    return (10 - sum % 10) % 10 == digits.back() - '0';
}

TEST(UpcEanRobustness, CheckDigitRuleOfTheTest) {
    EXPECT_TRUE(checkDigitHolds("5901234123457", kUpcSymEan13));
    EXPECT_FALSE(checkDigitHolds("5901234123458", kUpcSymEan13));
    EXPECT_TRUE(checkDigitHolds("012345678905", kUpcSymUpcA));
    EXPECT_TRUE(checkDigitHolds("96385074", kUpcSymEan8));
    EXPECT_TRUE(checkDigitHolds("01234565", kUpcSymUpcE));
    EXPECT_FALSE(checkDigitHolds("01234566", kUpcSymUpcE));
}

// Random element lists through every UPC/EAN entry: nothing crashes, and
// whatever a reader accepts is well formed: a text with a right check digit,
// an add-on of two or five digits.
TEST(UpcEanRobustness, RandomElementListsNeverCrashOrMisread) {
    std::mt19937 rng(8);
    auto ctx = makeUpcContext();
    int32_t accepted = 0;
    for (int iter = 0; iter < 3000; ++iter) {
        resetUpcContext(ctx.get());
        const int32_t n = static_cast<int32_t>(rng() % 80);
        std::vector<int32_t> edges(kSlotMaxEdges + 1), widths(kSlotMaxEdges);
        edges[0] = static_cast<int32_t>(rng() % 200);
        for (int32_t i = 0; i < n; ++i) {
            widths[i] = static_cast<int32_t>(rng() % 150) - (rng() % 20 == 0 ? 160 : 0);
            edges[i + 1] = edges[i] + widths[i];
        }
        int32_t bar = 0, space = 0;
        const int32_t d = cducsa00(ctx.get(), &bar, &space, edges.data(), widths.data(), n);
        cducsa01(ctx.get(), &bar, &space, edges.data(), widths.data(), n);
        ctx->linear.barModuleEstimate = bar;
        ctx->linear.spaceModuleEstimate = space;
        ctx->linear.profile.count = static_cast<int32_t>(rng() % 300);
        ctx->result.dataLength = 0;
        if (cducdc00(ctx.get(), static_cast<int32_t>(rng() % 3), edges.data(), widths.data(), n,
                     d == 0 ? 1 : d) == kLinearDecoded) {
            ++accepted;
            EXPECT_TRUE(checkDigitHolds(resultText(ctx.get()), ctx->result.symbology))
                << "decoded \"" << resultText(ctx.get()) << "\" at iteration " << iter;
        }
        int32_t figure = 0, width = 0;
        ctx->result.dataLength = 0;
        if (cdurdc00(ctx.get(), &figure, edges.data(), widths.data(), &width, n, 0) == 1) {
            ++accepted;
            EXPECT_TRUE(checkDigitHolds(resultText(ctx.get()), ctx->result.symbology))
                << "re-decoded \"" << resultText(ctx.get()) << "\" at iteration " << iter;
        }
        uint8_t text[8] = {};
        int32_t length = 0;
        if (upcean_readAddOn(ctx.get(), edges.data(), widths.data(), n, text, &length, 0, 0) == 0) {
            ++accepted;
            EXPECT_TRUE(length == 2 || length == 5) << length;
            for (int32_t i = 0; i < length && i < 5; ++i)
                EXPECT_TRUE(text[i] >= '0' && text[i] <= '9') << iter;
        }
    }
    std::printf("random lists accepted by a reader: %d\n", accepted);
}

// Every element jittered by up to +-J % (a blurred, unevenly printed
// symbol): the decode gives the right text or nothing, never another text.
TEST(UpcEanRobustness, JitteredElementsReadRightOrNotAtAll) {
    std::mt19937 rng(42);
    int32_t read = 0, total = 0;
    // Reads of the 300 lists at each jitter; the floors sit one or two
    // under the measured rates (300, 294, 98 and 4 of 300).
    struct Jitter {
        int32_t percent;
        int32_t floor;
        int32_t reads = 0;
    };
    Jitter jitters[] = {{5, 299}, {10, 292}, {20, 96}, {30, 3}};
    auto ctx = makeUpcContext();
    for (const SymbolCase &c : kSymbols) {
        const std::vector<int32_t> runs = runsOf(modulesOf(c.dump));
        for (Jitter &j : jitters) {
            const int32_t jitter = j.percent;
            for (int iter = 0; iter < 60; ++iter) {
                std::vector<int32_t> pct(runs.size());
                for (int32_t &p : pct)
                    p = 100 - jitter + static_cast<int32_t>(rng() % (2 * jitter + 1));
                ElementList l = elementsScaled(runs, 20 + static_cast<int32_t>(rng() % 40), pct);
                if (iter % 2 == 1)
                    l = reversed(l);
                resetUpcContext(ctx.get());
                const int32_t r = startAndDecode(ctx.get(), l, iter % 2, nullptr);
                ++total;
                if (r == kLinearDecoded) {
                    ++read;
                    ++j.reads;
                    EXPECT_EQ(resultText(ctx.get()), c.text) << c.name << " jitter " << jitter;
                }
            }
        }
    }
    RecordProperty("read", read);
    RecordProperty("total", total);
    std::printf("jittered lists read: %d of %d\n", read, total);
    for (const Jitter &j : jitters) {
        std::printf("  jitter %d %%: %d of 300\n", j.percent, j.reads);
        EXPECT_GE(j.reads, j.floor) << "jitter " << j.percent;
    }
}

} // namespace
