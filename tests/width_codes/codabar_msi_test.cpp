// Codabar and MSI: zint symbols read both ways through the slots, the
// start/stop transmission option, check characters and the hand-over of an
// MSI line from the Codabar row.
#include <gtest/gtest.h>

#include <algorithm>

#include "linear/codabar.h"
#include "linear/msi.h"
#include "width_support.h"

namespace {

// Checks Codabar and MSI reading at two levels: whole zint symbols go through the start and decode
// slots, and hand-written value lists go straight to the step that verifies checks and builds the
// text. The usual path is zintModules, scaled to tenths of a sample, then readLine, with the
// outcome taken from LineRead and ctx->result. Switches in ctx->active and ctx->settings must be
// set before the call they govern and carry over to later calls on the same context. The last test
// fills a slot and the module estimates by hand and calls the Codabar row directly.
constexpr int32_t kScale = 25;

// The length comes from dataLength, so the buffer needs no terminator and a zero byte inside the
// data would be kept.
std::string text(const DecoderContext *ctx) {
    return std::string(reinterpret_cast<const char *>(ctx->result.data),
                       static_cast<size_t>(ctx->result.dataLength));
}

// check goes into checkDigitOptions and transmit into activeTransmitOptions. A null text means
// that just the length of the read is compared.
struct CodabarCase {
    const char *data;
    std::vector<std::string> args;
    uint32_t check, transmit;
    const char *text;
    char modifier;
};

TEST(CodabarRead, ZintSymbolsBothDirections) {
    // Bit 0x4 verifies the check character and 0x40000 also removes it, which moves the modifier
    // from '2' to '6'. The row without a text delivers seven characters: A, four digits, the check
    // character and B.
    const CodabarCase cases[] = {
        {"A1234B", {}, 0, 0, "1234", '0'},
        {"A1234B", {}, 0, 0x2000, "A1234B", '0'},
        {"A1234B", {"--vers=1"}, 0x4, 0x2000, nullptr, '2'}, // text: data, check, B
        {"A1234B", {"--vers=1"}, 0x4 | 0x40000, 0x2000, "A1234B", '6'},
        {"C-$:/.+0D", {}, 0, 0, "-$:/.+0", '0'},
    };
    for (const CodabarCase &c : cases) {
        const auto modules = zintModules("CODABAR", c.data, c.args);
        ASSERT_FALSE(modules.empty());
        for (bool forward : {true, false}) {
            // A fresh context per direction keeps the result of the forward read from passing as
            // that of the backward one.
            auto ctx = makeWidthContext();
            ctx->active.activeSymbologyMask = SYM_CODABAR;
            ctx->settings.checkDigitOptions = c.check;
            ctx->active.activeTransmitOptions = c.transmit;
            const LineRead r = readLine(ctx.get(), LinCodabar, scaled(modules, kScale), forward, 0);
            EXPECT_EQ(r.start, forward ? 1 : 2) << c.data;
            EXPECT_EQ(r.decode, 0) << c.data << " fwd " << forward;
            if (c.text != nullptr)
                EXPECT_EQ(r.text, c.text);
            else
                EXPECT_EQ(r.text.size(), 7u);
            EXPECT_EQ(ctx->result.aimSymbology, 'F');
            EXPECT_EQ(ctx->result.aimModifier, c.modifier) << c.data;
        }
    }
}

// When the line holds two more elements after the stop character, the space
// right after the stop (its quiet zone) must be at least six modules wide;
// whatever lies beyond that quiet zone does not matter.
TEST(CodabarRead, StopQuietZoneIsTheSpaceAfterTheStop) {
    // At 30 per module the limit of six modules is 180, so 400 passes and 120 fails. Each quiet
    // zone is paired with a wide and a one-module bar beyond it, which shows that the bar does not
    // change the outcome.
    struct Case {
        int32_t quietZone, barBeyond; // tenths of a sample; modules are 30
        bool reads;
    };
    const Case cases[] = {
        {400, 300, true},
        {400, 30, true},
        {120, 300, false}, // four modules: too narrow for a quiet zone
        {120, 30, false},
    };
    const auto modules = zintModules("CODABAR", "A123B");
    ASSERT_FALSE(modules.empty());
    for (const Case &c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "quiet zone " << c.quietZone << ", bar beyond " << c.barBeyond);
        auto widths = scaled(modules, 30);
        // The symbol ends on a bar, so the first width added is a space and the second a bar.
        widths.push_back(c.quietZone);
        widths.push_back(c.barBeyond);
        auto ctx = makeWidthContext();
        ctx->active.activeSymbologyMask = SYM_CODABAR;
        const LineRead r = readLine(ctx.get(), LinCodabar, widths, true, 0);
        // The start is found even when the quiet zone is too narrow; the refusal has to come from
        // the decode step.
        ASSERT_EQ(r.start, 1);
        if (c.reads) {
            EXPECT_EQ(r.decode, 0);
            EXPECT_EQ(r.text, "123");
        } else {
            EXPECT_NE(r.decode, 0) << r.text;
        }
    }
}

// Runs a list of character values, all of quality 100, through cdbreD00. Values 16 and 17 are the
// start/stop characters A and B. Clearing dataLength first keeps text of an earlier call out of
// the result.
int32_t codabarGetData(DecoderContext *ctx, std::vector<int32_t> v) {
    std::vector<int32_t> q(v.size(), 100);
    ctx->result.dataLength = 0;
    return cdbreD00(ctx, v.data(), q.data(), static_cast<int32_t>(v.size()));
}

TEST(CodabarGetData, StartStopTransmissionChecksAndLength) {
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMask = SYM_CODABAR;
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 2, 3, 17}), 1);
    EXPECT_EQ(text(ctx.get()), "123");
    ctx->active.activeTransmitOptions = 0x2000; // start/stop transmitted
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 2, 3, 17}), 1);
    EXPECT_EQ(text(ctx.get()), "A123B");
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 17}), 0); // minimum length 4
    ctx->settings.checkDigitOptions = 0x4;                // mod 16
    // No check character was added, so 4 stands in its place: 16 + 1 + 2 + 3 + 4 + 17 = 43 is no
    // multiple of 16.
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 2, 3, 4, 17}), 0);
    ctx->settings.checkDigitOptions = 0x8 | 0x80000; // mod 7 and strip
    // 1234 mod 7 = 2.
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 2, 3, 4, 2, 17}), 1);
    // The check digit 2 is gone, while A and B remain because the transmit option set above is
    // still on.
    EXPECT_EQ(text(ctx.get()), "A1234B");
    EXPECT_EQ(ctx->result.aimModifier, '6');
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 2, 3, 4, 3, 17}), 0);
    // With the checks off, the refusal below can be put down to the value 18 between start and
    // stop.
    ctx->settings.checkDigitOptions = 0;
    EXPECT_EQ(codabarGetData(ctx.get(), {16, 1, 18, 3, 17}), 0); // stop inside
}

TEST(CodabarRead, ShortLineAndSecurityLevel) {
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMask = SYM_CODABAR;
    auto w = scaled(zintModules("CODABAR", "A12B"), kScale); // 31 elements
    // The cut keeps A, 1 and their gaps (16 elements) plus six of the seven elements of 2, so
    // there is no stop.
    std::vector<int32_t> shortLine(w.begin(), w.begin() + 22);
    EXPECT_EQ(readLine(ctx.get(), LinCodabar, shortLine, true, 0).decode, kLinearNothing);
    ctx->settings.securityLevel = 1;
    EXPECT_EQ(readLine(ctx.get(), LinCodabar, w, true, 0).decode, kLinearNothing);
}

TEST(CodabarRead, ReferenceDecodeGivesDecodability) {
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMask = SYM_CODABAR;
    ctx->active.activeTransmitOptions = 0x2000;
    ctx->linear.firstCharWidth = 1;
    const auto w = scaled(zintModules("CODABAR", "A1234B"), kScale);
    // Edges are running sums of the widths, one more than there are widths: edge i + 1 is edge i
    // plus width i.
    std::vector<int32_t> edges = {0};
    for (int32_t x : w)
        edges.push_back(edges.back() + x);
    std::vector<int32_t> widths = w;
    int32_t figure = 0, narrow = 0;
    const int32_t n = static_cast<int32_t>(w.size());
    // Success is 1 here, unlike the decode slot, where it is 0.
    ASSERT_EQ(cdbrdc00(ctx.get(), &figure, edges.data(), widths.data(), &narrow, n, 0), 1);
    EXPECT_EQ(text(ctx.get()), "A1234B");
    EXPECT_EQ(narrow, kScale);
    EXPECT_GT(figure, 0);
    EXPECT_LE(figure, 100);
    // Two elements fewer leave the stop character with five of its seven, so the decode must fail.
    EXPECT_EQ(cdbrdc00(ctx.get(), &figure, edges.data(), widths.data(), &narrow, n - 2, 0), 0);
}

// A null vers passes no option to zint, and a null text leaves the text unchecked; start, decode
// and modifier are still compared.
struct MsiCase {
    const char *data;
    const char *vers;
    uint32_t check;
    const char *text;
    char modifier;
};

TEST(MsiRead, ZintCheckModesBothDirections) {
    // Bit 0x100000 removes the verified check digits and raises the modifier by 4, as from '3' to
    // '7'. For "6" the mod 11 sum is 6*2 = 12, remainder 1, value 10, so removal has to take off
    // three digits: 1, 0 and the mod 10 digit.
    const MsiCase cases[] = {
        {"1234567", nullptr, 0, "1234567", '0'},
        {"1234567", "--vers=1", 0x10, "12345674", '1'},
        {"1234567", "--vers=1", 0x10 | 0x100000, "1234567", '5'},
        {"1234567", "--vers=2", 0x20, "123456741", '3'},
        {"1234567", "--vers=2", 0x20 | 0x100000, "1234567", '7'},
        {"1234567", "--vers=3", 0, nullptr, '0'}, // mod 11 alone: read as digits
        {"1234567", "--vers=4", 0x30 | 0x100000, "1234567", '6'},
        // Mod 11 value 0 (a remainder of 0) and 10 (written "10").
        {"14", "--vers=4", 0x30, nullptr, '2'},
        {"6", "--vers=4", 0x30, nullptr, '2'},
        {"6", "--vers=4", 0x30 | 0x100000, "6", '6'},
    };
    for (const MsiCase &c : cases) {
        std::vector<std::string> args;
        if (c.vers != nullptr)
            args.push_back(c.vers);
        const auto modules = zintModules("MSI_PLESSEY", c.data, args);
        ASSERT_FALSE(modules.empty());
        for (bool forward : {true, false}) {
            auto ctx = makeWidthContext();
            ctx->active.activeSymbologyMaskEx = SYMX_MSI;
            ctx->settings.checkDigitOptions = c.check;
            const LineRead r = readLine(ctx.get(), LinMsi, scaled(modules, kScale), forward, 0);
            EXPECT_EQ(r.start, forward ? 1 : 2) << c.data;
            EXPECT_EQ(r.decode, 0) << c.data << " fwd " << forward;
            if (c.text != nullptr) {
                EXPECT_EQ(r.text, c.text) << c.data;
            }
            EXPECT_EQ(ctx->result.aimModifier, c.modifier) << c.data;
        }
    }
}

TEST(MsiGetData, CheckDigits) {
    const int32_t data[] = {1, 2, 3, 4, 5, 6, 7};
    // Doubling every second digit from the right gives 5 + 1 + 6 + 2 = 14 (14 counts as 1 + 4, 10
    // as 1 + 0); the others add 12, and 26 needs 4 to reach 30.
    EXPECT_EQ(msi_mod10(data, 7), 4);
    // Weights 2..7 from the right: a sum that is a multiple of 11 gives 0.
    const int32_t zero[] = {5, 5}; // 5*2 + 5*3 = 25 -> 11 - 3 = 8
    EXPECT_EQ(msi_mod11(zero, 2), 8);
    const int32_t eleven[] = {1, 3, 2}; // 2*2 + 3*3 + 1*4 = 17 -> 11 - 6 = 5
    EXPECT_EQ(msi_mod11(eleven, 3), 5);
    const int32_t multiple[] = {1, 4}; // 4*2 + 1*3 = 11 -> 0
    EXPECT_EQ(msi_mod11(multiple, 2), 0);

    auto ctx = makeWidthContext();
    ctx->settings.checkDigitOptions = 0x30;
    // 1 4, mod 11 digit 0, then mod 10 over 140.
    std::vector<int32_t> v = {1, 4, 0, msi_mod10(std::vector<int32_t>{1, 4, 0}.data(), 3)};
    std::vector<int32_t> q(8, 100);
    EXPECT_EQ(cdmigt00(ctx.get(), v.data(), q.data(), 4), 1);
    // A 1 in place of the mod 11 digit 0 breaks both checks, since the mod 10 digit 4 was computed
    // over 140.
    v[2] = 1;
    EXPECT_EQ(cdmigt00(ctx.get(), v.data(), q.data(), 4), 0);
    ctx->settings.minimumLengths[MINLEN_MSI] = 4;
    std::vector<int32_t> three = {1, 2, 3};
    // With the checks off, the minimum length of 4 is what refuses three digits.
    ctx->settings.checkDigitOptions = 0;
    EXPECT_EQ(cdmigt00(ctx.get(), three.data(), q.data(), 3), 0);
}

TEST(MsiRead, CodabarRowHandsAnMsiLineOver) {
    // MSI 1352 read backwards: its first and last seven elements both look
    // like a Codabar 'B', and the Codabar row passes the line to MSI.
    auto w = scaled(zintModules("MSI_PLESSEY", "1352"), kScale);
    std::reverse(w.begin(), w.end());
    auto ctx = makeWidthContext();
    ctx->active.activeSymbologyMask = SYM_CODABAR;
    ctx->active.activeSymbologyMaskEx = SYMX_MSI;
    ProbeEdgeSlot &s = ctx->toolbox.slots[0];
    s.edges[0] = 100;
    for (size_t i = 0; i < w.size(); ++i) {
        s.widths[i] = w[i];
        s.edges[i + 1] = s.edges[i] + w[i];
    }
    const int32_t n = static_cast<int32_t>(w.size());
    // These two asserts secure the premise: value 17 is 'B', found at both ends, so the line can
    // pass for a Codabar symbol.
    ASSERT_EQ(classifyCodabarDirected(s.widths, 0, 1), 17);
    ASSERT_EQ(classifyCodabarDirected(s.widths + n - 7, 0, 1), 17);
    int32_t bar = 0, space = 0;
    // The MSI start test reports 2, a backward symbol, and supplies the bar and space estimates
    // that the row needs below.
    ASSERT_EQ(cdmiat00(ctx.get(), &bar, &space, s.edges, s.widths, n), 2);
    ctx->linear.barModuleEstimate = bar;
    ctx->linear.spaceModuleEstimate = space;
    ctx->linear.moduleEstimate = (bar + space) / 2;
    ctx->linear.locatorId = LinCodabar;
    // This 17 counts modules, giving 425 tenths of a sample; it is not the character value 17 used
    // above.
    ctx->linear.firstCharWidth = 17 * kScale; // a Codabar 'B' span
    cd1iiv00(ctx.get());
    EXPECT_EQ(cdbreo00(ctx.get(), 0, s.edges, s.widths, n, 1), 0);
    EXPECT_EQ(text(ctx.get()), "1352");
    EXPECT_EQ(ctx->result.symbologyEx, SYMX_MSI);
    // The row state lives in the shared context, so after the hand-over locatorId and
    // firstCharWidth must still hold the Codabar values set above.
    EXPECT_EQ(ctx->linear.locatorId, LinCodabar);
    EXPECT_EQ(ctx->linear.firstCharWidth, 17 * kScale);
    // MSI disabled: nothing.
    ctx->active.activeSymbologyMaskEx = 0;
    cd1iiv00(ctx.get());
    // Codabar is still enabled here, so this also shows that the line is not delivered as Codabar
    // despite a 'B' at each end.
    EXPECT_EQ(cdbreo00(ctx.get(), 0, s.edges, s.widths, n, 1), kLinearNothing);
}

} // namespace
