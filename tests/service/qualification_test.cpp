// The focus-quality test's qualification codes: a decoded text turned into
// the configuration commands that set qualification results (within the
// near and far quality limits of each field), and the qualification words
// they reach, set by the firmware control's hook and the main task as on
// the reader; the imager-signals result of IMSNTI.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "Norvane/capture/capture.h"
#include "Norvane/focus/focus.h"
#include "Norvane/qualData/qualData.h"
#include "service_support.h"
#include "utils/mallocWrap.h"

namespace {

using servicetest::answer;
using servicetest::command;

const std::string prefix1 = "\x01X\x1D\x02O", prefix2 = std::string("\x01X\x1D\x02") + "CO",
                  prefix3 = std::string("\x01X\x1D\x02") + "CQ";
const std::string header = "\x01Y\x1D\x02";

// The expected configuration text: the commands, each ended by ETX, then
// the quality report and EOT.
std::string code(const std::vector<std::string> &commands, const char *quality) {
    std::string t = header;
    for (const std::string &c : commands)
        t += c + "\x03";
    return t + "RDCMXBD" + quality + "\x03\x04";
}

class QualCodes : public ::testing::Test {
  protected:
    std::unique_ptr<Decoder_Decodes> decodes{new Decoder_Decodes{}};

    void SetUp() override { servicetest::boot(); }

    Decoder_Decodes &one(const std::string &text, int quality, bool isConfig = false) {
        *decodes = Decoder_Decodes{};
        add(text, quality, isConfig);
        return *decodes;
    }
    void add(const std::string &text, int quality, bool isConfig = false) {
        Decoder_DecodeBuffer &d = decodes->decodeBuffer[decodes->count++];
        std::memcpy(d.string, text.data(), text.size());
        d.string[text.size()] = 0;
        d.stringLength = int(text.size());
        d.symbolQuality_percent = quality;
        d.isConfig = isConfig;
        d.valid = true;
    }
    std::string first() const {
        const Decoder_DecodeBuffer &d = decodes->decodeBuffer[0];
        return std::string(d.string, size_t(d.stringLength));
    }
    static void limits(uint32_t minNear1, uint32_t maxNear1) {
        ASSERT_EQ(focus_setParam(focusParam_focusMinNear1, minNear1), 0);
        ASSERT_EQ(focus_setParam(focusParam_focusMaxNear1, maxNear1), 0);
    }
};

TEST_F(QualCodes, WithEveryLimitZeroAResultOnlyGainsItsQuality) {
    focus_processFinalQualBitCode(&one(prefix2 + "(201)4x", 70));
    EXPECT_EQ(first(), prefix2 + "(201)4x 070\r\n");
    EXPECT_FALSE(decodes->decodeBuffer[0].isConfig);
    EXPECT_EQ(decodes->count, 1);
    focus_processFinalQualBitCode(&one("ABC", 7));
    EXPECT_EQ(first(), "ABC 007\r\n");
}

TEST_F(QualCodes, SegmentsBecomeCommandsWithinTheLimits) {
    struct Case {
        std::string text;
        int quality;
        std::string result;
    };
    limits(60, 80);
    ASSERT_EQ(focus_setParam(focusParam_focusMinFar0, 10), 0);
    ASSERT_EQ(focus_setParam(focusParam_focusMaxFar0, 20), 0);
    const Case cases[] = {
        {prefix2 + "(201)4x", 70, code({"RDQDSN11"}, "070")},
        {prefix2 + "(201)4x", 60, code({"RDQDSN11"}, "060")},
        {prefix2 + "(201)4x", 80, code({"RDQDSN11"}, "080")},
        // Prefix 3 clears the result, whatever the quality.
        {prefix3 + "(201)4x", 90, code({"RDQDSN10"}, "090")},
        {prefix3 + "(201)8x", 5, code({"RDQDSL10"}, "005")},
        // Field 0's far limits.
        {prefix1 + "(201)2xx", 15, code({"RDQDSL01"}, "015")},
        {prefix2 + "(200)xx", 70, code({"RDQDSS01"}, "070")},
        // No segment: the quality report alone.
        {"ABC123", 70, code({}, "070")},
        // The hex pairs P1 P0 F1 F0; P0 = 0 adds no field-0 pair.
        {prefix2 + "(202)0A000500", 70, code({"RDQDSP10A", "RDQDSF105"}, "070")},
        {prefix2 + "(202)0B0C0D0E", 70,
         code({"RDQDSP10B", "RDQDSF10D", "RDQDSP00C", "RDQDSF00E"}, "070")},
        // Two slots: the segment at 13 after one of prefix 2 at 0.
        {prefix2 + "(201)4x" + prefix2 + "(200)x", 70, code({"RDQDSN11", "RDQDSS01"}, "070")},
        // A cut "(202)" or hex pairs that are none add nothing.
        {prefix2 + "(202)", 70, code({}, "070")},
        {prefix2 + "(202)0A0G0500", 70, code({}, "070")},
    };
    for (const Case &c : cases) {
        focus_processFinalQualBitCode(&one(c.text, c.quality));
        EXPECT_EQ(first(), c.result) << c.text;
        EXPECT_TRUE(decodes->decodeBuffer[0].isConfig) << c.text;
        EXPECT_EQ(decodes->decodeBuffer[0].stringLength, int(c.result.size()));
        EXPECT_EQ(decodes->count, 1);
    }
}

TEST_F(QualCodes, ABadQualityDropsTheCodeWithAConsoleLine) {
    limits(60, 80);
    struct Case {
        std::string text;
        int quality;
        const char *line;
    };
    const Case cases[] = {
        {prefix2 + "(201)4x", 90, "BAD QUALITY: 090\r\n"},
        {prefix2 + "(201)4x", 59, "BAD QUALITY: 059\r\n"},
        {prefix2 + "(201)3x", 70, "BAD QUALITY: 070\r\n"}, // no such test
        {prefix2 + "(201)1x", 70, "BAD QUALITY: 070\r\n"}, // field 0's limits 0 to 0
        // At the end of the text the digit is the quality's blank.
        {prefix2 + "(201)", 70, "BAD QUALITY: 070\r\n"},
    };
    for (const Case &c : cases) {
        sim_clearDebugOutput();
        focus_processFinalQualBitCode(&one(c.text, c.quality));
        EXPECT_EQ(decodes->count, 0) << c.text;
        EXPECT_EQ(decodes->decodeBuffer[0].stringLength, 0);
        EXPECT_EQ(sim_debugOutput(), c.line);
    }
}

TEST_F(QualCodes, SeveralSymbolsAreDroppedUnlessOneIsAConfigurationCode) {
    limits(0, 100);
    one(prefix2 + "(201)4x", 70);
    add("DEF", 70);
    focus_processFinalQualBitCode(decodes.get());
    EXPECT_EQ(decodes->count, 0);
    EXPECT_EQ(decodes->decodeBuffer[1].stringLength, 0);
    one("ABC", 70);
    add("\x01Y\x1D\x02VZOPPPR1\x03\x04", 70, true);
    focus_processFinalQualBitCode(decodes.get());
    EXPECT_EQ(decodes->count, 2);
    EXPECT_EQ(first(), "ABC");
    // A configuration code alone passes unchanged.
    focus_processFinalQualBitCode(&one("\x01Y\x1D\x02VZOPPPR1\x03\x04", 70, true));
    EXPECT_EQ(first(), "\x01Y\x1D\x02VZOPPPR1\x03\x04");
}

TEST_F(QualCodes, TheQualityIsAppendedOnlyWhereItFits) {
    // The result's text holds at most 7,099 characters: at 7,093 the six
    // more fit, at 7,094 they do not.
    for (size_t length : {size_t(7093), size_t(7094)}) {
        focus_processFinalQualBitCode(&one(std::string(length, 'a'), 70));
        bool fits = length == 7093;
        EXPECT_EQ(decodes->decodeBuffer[0].stringLength, int(fits ? 7099 : length));
        EXPECT_EQ(first().substr(length), fits ? " 070\r\n" : "");
    }
}

// A read of the focus-quality test from the decoder to the host and the
// qualification words, as the main task handles it.
TEST_F(QualCodes, AnAcceptedCodeSetsItsResultAndSendsTheQuality) {
    ASSERT_EQ(command("FCTSXXN100"), 0);
    ASSERT_EQ(command("FCTSXTMFQ"), 0);
    servicetest::runMain();
    intptr_t focus = 0;
    ASSERT_EQ(decoder_getParam(decoderParam_focusQualEn, &focus), 0);
    EXPECT_EQ(focus, focusDecode_on);

    auto *results = static_cast<Decoder_Decodes *>(mallocWrap(sizeof(Decoder_Decodes)));
    ASSERT_NE(results, nullptr);
    *results = Decoder_Decodes{};
    results->isMalloced = true;
    results->count = 1;
    Decoder_DecodeBuffer &d = results->decodeBuffer[0];
    std::string text = prefix2 + "(201)4";
    std::memcpy(d.string, text.data(), text.size());
    d.stringLength = int(text.size());
    d.symbolQuality_percent = 70;
    d.valid = true;
    servicetest::clearHost();
    event_post(event_decodeResults, reinterpret_cast<uintptr_t>(results), 0);
    servicetest::runMain();
    EXPECT_EQ(servicetest::host(), "070");
    EXPECT_EQ(qualData_getQualData(qualData_qualData1), 1u);
    ASSERT_EQ(command("RDQDGN1"), 0);
    EXPECT_EQ(answer, "<RD><QD N1=\"1\" /></RD>");

    // The test ends: the decoder reports no focus quality, the hook is gone.
    ASSERT_EQ(command("FCTSXEN0"), 0);
    servicetest::runMain();
    ASSERT_EQ(decoder_getParam(decoderParam_focusQualEn, &focus), 0);
    EXPECT_EQ(focus, focusDecode_off);
}

TEST_F(QualCodes, TheImagerSignalsResultFollowsTheConnectionTest) {
    // The simulated AR0130's lines all passed at open.
    uintptr_t results = 0;
    ASSERT_EQ(capture_getParam(captureParam_testResults, &results), 0);
    ASSERT_EQ(results, 0x7FFu);
    EXPECT_EQ(command("IMSNXTI2"), -6);
    EXPECT_EQ(qualData_getQualData(qualData_qualData1), 0u);
    EXPECT_EQ(command("IMSNXTI1"), 0);
    EXPECT_EQ(qualData_getQualData(qualData_qualData1), 0x80000000u);
    ASSERT_EQ(command("RDQDGIS"), 0);
    EXPECT_EQ(answer, "<RD><QD IS=\"1\" /></RD>");
    // FCTSEN 1 in the focus-quality mode asks for it as well.
    ASSERT_EQ(command("RDQDXR"), 0);
    EXPECT_EQ(qualData_getQualData(qualData_qualData1), 0u);
    ASSERT_EQ(command("FCTSXTMFQ"), 0);
    ASSERT_EQ(command("FCTSXEN1"), 0);
    EXPECT_EQ(qualData_getQualData(qualData_qualData1), 0x80000000u);
}

TEST_F(QualCodes, ARowSetsItsBitsOfTheWords) {
    struct Case {
        const char *set;
        uint32_t word;
        uint32_t bits;
    };
    const Case cases[] = {
        {"RDQDSS01", qualData_qualData0, 0x1},
        {"RDQDSN11", qualData_qualData1, 0x1},
        {"RDQDSL01", qualData_qualData1, 0x8},
        {"RDQDSC01", qualData_qualData1, 1u << 21},
        {"RDQDSC11", qualData_qualData1, 1u << 22},
        {"RDQDSP10A", qualData_qualData2, 0x0A000000},
        {"RDQDSF105", qualData_qualData2, 0x0500},
        {"RDQDSB11", qualData_qualData1, 0}, // read only
    };
    for (const Case &c : cases) {
        ASSERT_EQ(command("RDQDXR"), 0);
        EXPECT_EQ(command(c.set), 0) << c.set;
        EXPECT_EQ(qualData_getQualData(c.word), c.bits) << c.set;
    }
    EXPECT_EQ(command("RDQDRN1"), -6);
}

} // namespace
