// The AGC and scene settings through configuration commands: the scene
// mode and its change events, the shared owner settings of the aliases,
// the illumination sources, the refused values, and the scenes the manager
// hands out for each mode.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/event/event.h"
#include "agc_support.h"
#include "common/illum/illum.h"
#include "kxerrors.h"

namespace {

using agctest::getNumber;
using agctest::run;
using agctest::takeEvents;

// The boot before each test puts the settings back to their start values, so a test may assume
// scene mode DF and, for instance, a quick-off time of 250 without setting them.
class Settings : public ::testing::Test {
  protected:
    void SetUp() override { agctest::boot(); }
    // The parameter comes back as the address of a text stored in an integer. Copying it into a
    // std::string lets a test compare by content and keep the result across a later mode change.
    static std::string sceneMode() {
        uintptr_t v = 0;
        EXPECT_EQ(sceneMgr_getParam(sceneMgrParam_setMode, &v), 0);
        return reinterpret_cast<const char *>(v);
    }
};

TEST_F(Settings, AChangedSceneModePostsTheThreeChangeEventsOnce) {
    EXPECT_EQ(sceneMode(), "DF");
    ASSERT_EQ(run("SCSPPMONO"), 0);
    EXPECT_EQ(sceneMode(), "NO");
    std::vector<uint32_t> events = takeEvents();
    // Sorting makes the check independent of the posting order. The expected list must therefore
    // stand in ascending order of the event numbers, since vectors compare position by position.
    std::sort(events.begin(), events.end());
    EXPECT_EQ(events, (std::vector<uint32_t>{event_pictureSceneChange, event_sceneChange,
                                             event_decPlusSceneChange}));
    // This check needs the queue emptied by the takeEvents above; otherwise the first change's
    // events would still be found here.
    ASSERT_EQ(run("SCSPPMONO"), 0);
    EXPECT_TRUE(takeEvents().empty()) << "the same mode again";
    // The decode-plus change names the configured mode (12) or the
    // scenes' own (13) and asks for the stop state to be reset.
    ASSERT_EQ(run("SCSPPMODF"), 0);
    EXPECT_EQ(sceneMode(), "DF");
    // Without this flag the loop would also pass when no decode-plus event was posted at all.
    bool seen = false;
    for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
        if (e.type == event_decPlusSceneChange) {
            EXPECT_EQ(e.wParam, 13u);
            EXPECT_EQ(e.lParam, 1u);
            seen = true;
        }
    EXPECT_TRUE(seen);
    // The loop above drained group 3 only, so whatever the other groups still hold is dropped
    // before the next mode change.
    takeEvents();
    ASSERT_EQ(run("SCSPPMOCE"), 0);
    for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
        if (e.type == event_decPlusSceneChange) {
            EXPECT_EQ(e.wParam, 12u);
        }
}

TEST_F(Settings, OnlyTheModesOfThisReaderAreSceneModes) {
    // CE rather than the start value DF, so that a refused command that fell back to the default
    // would show in the check after the loop.
    ASSERT_EQ(run("SCSPPMOCE"), 0);
    takeEvents();
    // Unknown codes, a valid code with a letter too many, no code and half a code: CEE shows that
    // a matching beginning is not enough.
    for (const char *bad : {"SCSPPMOXX", "SCSPPMOXY", "SCSPPMOCEE", "SCSPPMO", "SCSPPMOC"})
        EXPECT_EQ(run(bad), ERR_INVAL) << bad;
    EXPECT_EQ(sceneMode(), "CE");
    EXPECT_TRUE(takeEvents().empty());
    // DF has to stay last, because the direct calls after the loop expect to find it unchanged.
    for (const char *good : {"CD", "BY", "FX", "MO", "DP", "NO", "DF"}) {
        EXPECT_EQ(run(std::string("SCSPPMO") + good), 0) << good;
        EXPECT_EQ(sceneMode(), good);
    }
    // Set directly: no value leaves the mode, a null text is refused.
    EXPECT_EQ(sceneMgr_setParam(sceneMgrParam_setMode, configMgr_noValue), 0);
    EXPECT_EQ(sceneMgr_setParam(sceneMgrParam_setMode, 0), ERR_INVAL);
    EXPECT_EQ(sceneMode(), "DF");
    EXPECT_EQ(sceneMgr_setParam(2, 0), ERR_NOTSUPP);
    // The fixed percent of the scenes: a negative value is ignored.
    uintptr_t v = 0;
    EXPECT_EQ(sceneMgr_setParam(sceneMgrParam_percent, 70), 0);
    // The call reports success although it stores nothing, so only reading back the 70 shows that
    // the value was ignored.
    EXPECT_EQ(sceneMgr_setParam(sceneMgrParam_percent, uint32_t(-3)), 0);
    EXPECT_EQ(sceneMgr_getParam(sceneMgrParam_percent, &v), 0);
    EXPECT_EQ(v, 70u);
}

// Mode 12 follows the setting and 13 goes straight to the caller's default: with CE set, 12 binds
// the phone mode, while 13 with default 8 binds motion. Setting DF sends 12 on to the default as
// well, so DF, 12 and 9 ends at 9, which is not built, and so at the normal mode.
TEST_F(Settings, TheConfiguredModeOrTheCallersDefault) {
    struct Case {
        const char *setting;
        uint32_t mode, defaultMode;
        agcMode_t bound;
    } cases[] = {
        {"DF", 12, 10, agcMode_decPlus},
        {"CE", 12, 10, agcMode_cellphone},
        {"DF", 13, 8, agcMode_motion},
        {"CE", 13, 8, agcMode_motion},
        {"CE", 3, 8, agcMode_bypass},
        {"FX", 0x104, 0, agcMode_fixed},
        // Modes this reader does not build capture under the normal mode.
        {"DF", 5, 5, agcMode_normal},
        {"DF", 6, 6, agcMode_normal},
        {"DF", 7, 7, agcMode_normal},
        {"DF", 9, 9, agcMode_normal},
        {"DF", 12, 9, agcMode_normal},
        {"DF", 11, 0, agcMode_normal},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(std::string("SCSPPMO") + c.setting), 0);
        SceneRequest_ *s = sceneMgr_allocRequest(c.mode, c.defaultMode);
        ASSERT_NE(s, nullptr);
        ASSERT_NE(s->agcMode, nullptr) << c.mode;
        EXPECT_EQ(s->agcMode->modeId, c.bound)
            << c.setting << " " << c.mode << " " << c.defaultMode;
        // The scene keeps the default it was asked for even where another mode was bound: 9 stays
        // 9 under the normal mode.
        EXPECT_EQ(s->defaultMode, c.defaultMode);
        EXPECT_EQ(s->inUse, 1);
        EXPECT_EQ(s->sceneSync(s, 1), 0) << "every scene has a working sync";
        EXPECT_EQ(s->fields[0].region, camera_getField(0));
        EXPECT_EQ(s->fields[1].region, camera_getField(1));
        EXPECT_EQ(s->fields[1].fullImageWidth, 1280u);
        sceneMgr_freeRequest(s);
        // Reading the record after freeing it relies on the manager keeping its memory; freeing
        // only gives up the use of it.
        EXPECT_EQ(s->inUse, 0);
        // The freed record is handed out again.
        EXPECT_EQ(sceneMgr_allocRequest(c.mode, c.defaultMode), s);
        // Each case ends with its record free, so none stays in use while the next case allocates.
        sceneMgr_freeRequest(s);
    }
    EXPECT_EQ(sceneMgr_freeRequest(nullptr), 0);
}

// Each value is written under one prefix and read under another. Several rows share an owner, so
// their order matters: the fixed percent goes 70, 30, 0, and the final 0 shows that zero is stored
// like any other value.
TEST_F(Settings, AliasesReachOneOwnerSetting) {
    struct Case {
        const char *set, *get;
        int value;
    } cases[] = {
        {"AGCDPE3", "AGNOGE3", 3333}, {"AGNOPG2", "AGCDGG2", 44}, {"AGCDPI6", "AGNOGI6", 66},
        {"AGBYPIL", "SCSPGIL", 77},   {"AGCRPBI", "SCSPGIL", 12}, {"SCSPPIL", "AGBYGIL", 13},
        {"AGBYPEX", "SCSPGEX", 5000}, {"AGCRPBG", "AGBYGGN", 20}, {"AGFXPBP", "SCSPGFP", 70},
        {"SCSPPFP", "AGFXGBP", 30},   {"AGCRPFP", "AGFXGBP", 0},  {"AGCRPCX", "AGCRGCX", 200},
    };
    for (const Case &c : cases) {
        ASSERT_EQ(run(c.set + std::to_string(c.value)), 0) << c.set;
        EXPECT_EQ(getNumber(c.get), c.value) << c.set << " -> " << c.get;
    }
    // A hidden alias is set but not answered.
    EXPECT_EQ(getNumber("AGCRGBI"), INT32_MIN);
    // The config mode's curve, not the normal mode's.
    EXPECT_EQ(agcMode_getModeById(agcMode_config)->curve[0].values[2], 3333);
    // The 3333 written by the first case is still in the config curve, while the normal curve's
    // third exposure value keeps its 1800.
    EXPECT_EQ(agcMode_getModeById(agcMode_normal)->curve[0].values[2], 1800);
}

TEST_F(Settings, IlluminationSourcesAndTheActiveChannel) {
    const char *rows[] = {"AGNO", "AGCD", "AGCP", "AGBY", "AGFX", "AGMO", "AGDP"};
    for (const char *row : rows) {
        // Minus one is accepted as a request for the default and reads back as the real channel,
        // 5, not as -1.
        ASSERT_EQ(run(std::string(row) + "PIS-1"), 0) << row;
        EXPECT_EQ(getNumber(std::string(row) + "GIS"), 5) << row << ": the default channel";
        ASSERT_EQ(run(std::string(row) + "PIS2"), 0) << row;
        EXPECT_EQ(getNumber(std::string(row) + "GIS"), 2) << row;
        EXPECT_EQ(run(std::string(row) + "PIS9"), ERR_INVAL) << row << ": no channel 9";
        EXPECT_EQ(getNumber(std::string(row) + "GIS"), 2) << row;
    }
    // RDILAC reaches every mode.
    ASSERT_EQ(run("RDILPAC6"), 0);
    // Every row stood at 2 after the loop above, so a 6 here can only come from the one shared
    // command.
    for (const char *row : rows)
        EXPECT_EQ(getNumber(std::string(row) + "GIS"), 6) << row;
    EXPECT_EQ(run("RDILPAC9"), ERR_INVAL);
    EXPECT_EQ(getNumber("AGNOGIS"), 6);
}

TEST_F(Settings, RangesAndTheObsoleteRows) {
    EXPECT_EQ(run("AGCPPMF0"), 0);
    EXPECT_EQ(run("AGCPPMF100"), 0);
    // The multiplier refuses values outside 0 to 100 with ERR_NOTSUPP, whereas the fixed percent
    // below answers ERR_INVAL. The 100 read back shows that both refusals left the last good value
    // alone.
    EXPECT_EQ(run("AGCPPMF101"), ERR_NOTSUPP);
    EXPECT_EQ(run("AGCPPMF-1"), ERR_NOTSUPP);
    EXPECT_EQ(getNumber("AGCPGMF"), 100);
    // The fixed percent selects a point of the curves, 0 to 100.
    EXPECT_EQ(run("AGFXPBP60"), 0);
    // Three aliases of one setting, all held to the same range; the 60 stored before the loop must
    // survive all four attempts.
    for (const char *bad : {"AGFXPBP101", "SCSPPFP101", "AGCRPFP1000", "AGFXPBP-1"})
        EXPECT_EQ(run(bad), ERR_INVAL) << bad;
    EXPECT_EQ(getNumber("AGFXGBP"), 60);
    EXPECT_EQ(run("AGFXPBP100"), 0);
    EXPECT_EQ(run("AGFXPBP0"), 0);
    for (const char *row : {"MQ", "MN", "LQ", "HQ", "MT", "HP", "MP", "LP"}) {
        // The 7 is accepted but not kept: the matching get still answers 0.
        EXPECT_EQ(run(std::string("AGTMP") + row + "7"), 0) << row;
        EXPECT_EQ(getNumber(std::string("AGTMG") + row), 0) << row;
    }
    EXPECT_EQ(getNumber("RDILGQD"), 250);
    EXPECT_EQ(run("RDILPQD400"), 0);
    EXPECT_EQ(agc_getQDIllumOffTimeout(), 400u);
    EXPECT_EQ(getNumber("AGDPGDR"), 10);
}

} // namespace
