// The decoder settings that the decode task, the adapter and the decode
// manager keep (not the library): each row changes its field and R puts it
// back; the decode-mode codes name the manager's modes; the reader rows'
// effects on the decode manager, the response level, the line end and the
// user events.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "Decoder/decoderParams.h"
#include "Decoder/decoder_vzInternal.h"
#include "Norvane/userEvent/userEvent.h"
#include "hal/camera.h"
#include "kxerrors.h"
#include "settings_support.h"

using configtest::answer;
using configtest::run;

namespace {

class SettingsHub : public ::testing::Test {
  protected:
    void SetUp() override { settingstest::freshReader(); }
    void TearDown() override {
        configMgr_testReset();
        camera_testReset();
    }
};

std::string command(const char *code, char action, const std::string &value = "") {
    return std::string(code, 4) + action + (code + 4) + value;
}

struct Field {
    const char *code;
    std::function<int64_t()> read;
    int64_t atStart;
    int32_t value;
    int64_t then;
};

TEST_F(SettingsHub, EachRowChangesItsFieldAndRRestoresIt) {
    const DecodeSettings &s = decode_settings;
    const Field fields[] = {
        {"VZOPPR", [&] { return s.maxDecodes; }, 1, 5, 5},
        {"VZOPTT", [&] { return s.targetTime; }, 1000, 500, 500},
        {"VZOPCE", [&] { return s.enableCellphone; }, cellphoneModeNormal, 2,
         cellphoneModeAlternate},
        {"VZOPUT", [&] { return s.disableTargetLed; }, 0, 0, 1},
        {"VZOPDI", [&] { return s.dumpImages & 7u; }, 0, 1, 7},
        {"VZDTTD", [&] { return s.captureDelay; }, 0, 50, 50},
        {"VZDTCD", [&] { return s.continuousDelay; }, 100, 50, 50},
        {"VZDTQD", [&] { return s.quickDecodeDelay; }, 600, 300, 300},
        {"RDPMOD", [&] { return s.quickDecodeDelay; }, 600, 700, 700},
        {"RDPMFD", [&] { return s.captureDelay; }, 0, 40, 40},
        {"VZOPLA", [&] { return s.agcLogMode; }, 0, 1, 1},
        {"VZOPPF", [&] { return s.preferredFoi; }, decode_foiBest, 1, decode_foiBest}, // one field
        {"VZOPAT", [] { return decodeMgr_getAttemptTimeout("trigger"); }, 0, 2000, 2000},
        {"VZOPSD", [] { return vz.stopDecodeOnDuplicateBarcode; }, 0, 1, 1},
        {"VZOPSR", [] { return vz.successAndRaw; }, 0, 1, 1},
        {"VZOPSK", [] { return vz.skipNXMLOnlyFormatting; }, 0, 1, 1},
        {"VZVAPT", [] { return vz.pickListTargetTolerance; }, 150, 100, 100},
    };
    ASSERT_LT(camera_getNumFields(), 2);
    for (const Field &f : fields) {
        SCOPED_TRACE(f.code);
        EXPECT_EQ(f.read(), f.atStart);
        EXPECT_EQ(run(command(f.code, 'P', std::to_string(f.value))), 0) << answer;
        EXPECT_EQ(f.read(), f.then);
        EXPECT_EQ(run(command(f.code, 'R')), 0) << answer;
        EXPECT_EQ(f.read(), f.atStart);
    }
}

TEST_F(SettingsHub, ThePreferredFieldOfAReaderWithTwoFields) {
    camera_selectImager(1);
    ASSERT_EQ(camera_getNumFields(), 2);
    for (int field : {decode_foiHD, decode_foiWF, decode_foiNative, decode_foiBest}) {
        EXPECT_EQ(run("VZOPPPF" + std::to_string(field)), 0);
        EXPECT_EQ(decode_settings.preferredFoi, field);
    }
}

// The codes 0 to 9 of the decode mode and the manager's modes; three codes
// reach the default source's mode, and 10 is refused with the mode kept.
TEST_F(SettingsHub, DecodeModeCodesNameTheManagersModes) {
    const uint32_t modes[10] = {decode_stop,
                                decode_modeMotion,
                                decode_modeContinuousScan,
                                decode_modeQuickDecode,
                                decode_modeDecPlusMotion,
                                decode_modeQuickDecodeDimRed,
                                decode_modeDecPlusMotionDimRed,
                                decode_modePickList,
                                decode_modeTargetTrigger,
                                decode_modeSingleCycle};
    EXPECT_EQ(decodeMgr_getMode("default"), uint32_t(decode_stop));
    for (const char *code : {"VZOPMD", "RDPMFT", "RDSTOB"}) {
        for (int v = 0; v < 10; ++v) {
            SCOPED_TRACE(std::string(code) + " " + std::to_string(v));
            EXPECT_EQ(run(command(code, 'P', std::to_string(v))), 0) << answer;
            EXPECT_EQ(decodeMgr_getMode("default"), modes[v]);
        }
        EXPECT_EQ(run(command(code, 'P', "10")), ERR_INVAL);
        EXPECT_EQ(decodeMgr_getMode("default"), uint32_t(decode_modeSingleCycle));
        EXPECT_EQ(run(command(code, 'R')), 0);
        EXPECT_EQ(decodeMgr_getMode("default"), uint32_t(decode_stop));
    }
    // The stand's behaviour uses the same codes; the trigger mode is the
    // manager's own number.
    EXPECT_EQ(decodeMgr_getMode("stand"), uint32_t(decode_modeMotion));
    EXPECT_EQ(run("RDSTPSB2"), 0);
    EXPECT_EQ(decodeMgr_getMode("stand"), uint32_t(decode_modeContinuousScan));
    EXPECT_EQ(run("RDPMPOT4"), 0);
    EXPECT_EQ(decodeMgr_getMode("stand"), uint32_t(decode_modeDecPlusMotion));
    EXPECT_EQ(decodeMgr_getMode("trigger"), uint32_t(decode_modeNormal));
    EXPECT_EQ(run("RDTCPMD3"), 0);
    EXPECT_EQ(decodeMgr_getMode("trigger"), uint32_t(decode_modeContinuousScan));
}

// Response level 3 answers nothing and reports every command as 0; the
// line end follows every complete tag; RDCMXEV posts a user event with the
// parameters given before it.
TEST_F(SettingsHub, ReaderRowsShowTheirEffect) {
    EXPECT_EQ(run("RDFBSVB3", 2), 0);
    EXPECT_EQ(run("RDFBGXX", 2), 0);
    EXPECT_EQ(answer, "<RD><FB /></RD>");
    EXPECT_EQ(run("VZOPPPR0", 2), 0);
    EXPECT_EQ(answer, "");
    EXPECT_EQ(run("RDFBSVB0", 2), 0);
    EXPECT_EQ(run("VZOPPPR0", 2), ERR_INVAL);
    EXPECT_EQ(answer, "<Response Val=\"-6\" Description=\"INVAL\" />");

    EXPECT_EQ(run("RDOFPLE\"\r\n\""), 0);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD>\r\n<TC MD=\"1\" />\r\n</RD>\r\n");
    EXPECT_EQ(run("RDOFRLE"), 0);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"1\" /></RD>");

    // A user event with its number first: posted, its parameters filling
    // it; a keyword belongs to event 5 only.
    userEvent_testReset();
    userEvent_init();
    EXPECT_EQ(run("RDCMXEV4,P17,P28"), 0);
    EXPECT_EQ(userEvent_testWaiting(), 1u);
    EXPECT_EQ(run("RDCMXEV4,S1\"key\""), ERR_INVAL);
}

} // namespace
