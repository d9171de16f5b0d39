// Settings kept in the settings store across starts: storing actions and
// what the next start replays, the clearing commands CFR[^xx] and
// CFCFR[^xx] with the re-save of the settings that outlive them, custom
// defaults given as records (RD CM PL), the recovery selector (RD CM RC),
// and records the store holds twice after a cut.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Norvane/storage/flashMgr.h"
#include "common/main/main.h"
#include "config_support.h"
#include "kxerrors.h"

using namespace configtest;

namespace {

class Persist : public ::testing::Test {
  protected:
    RTCircBuf mainRing{};
    Event mainStorage[maxQueuedEvents]{};

    void SetUp() override { start(false); }
    void TearDown() override {
        configMgr_testReset();
        main_testReset();
    }
    void start(bool keep) {
        freshDatabase(keep);
        rtCircBufInit(&mainRing, mainStorage, sizeof mainStorage);
        event_addQueue(1, &mainRing);
    }
    // A power cycle: the settings store keeps its records.
    void restart() {
        configMgr_testReset();
        start(true);
    }
    std::string get(const std::string &command) {
        run(command, 1);
        return answer;
    }
    static std::string records(const char *cls) {
        std::vector<char> buf(16384);
        configStore_list(cls, buf.data(), uint32_t(buf.size()));
        return buf.data();
    }
    size_t eventsOf(uint32_t type) {
        size_t n = 0;
        for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
            n += e.type == type;
        return n;
    }
    static uint32_t norOps() { return sim_flashOps(simFlashNor); }
};

TEST_F(Persist, WhatIsStoredIsReplayedAtTheNextStart) {
    // S to the factory default stores nothing; a later start shows it.
    const std::string buildStamp = get("RDRRGIS");
    EXPECT_EQ(run("RDTCSMD1", 0), 0);
    EXPECT_EQ(records("Saved"), "");
    // S twice with the same value writes once.
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    uint32_t ops = norOps();
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    EXPECT_EQ(norOps(), ops);
    EXPECT_EQ(records("Saved"), "RDTCPMD0");
    // L then S: the user's record wins at the next start.
    EXPECT_EQ(run("RDTCLMD2", 0), 0);
    EXPECT_EQ(run("RDTCSMD3", 0), 0);
    EXPECT_EQ(run("RDRRSIS\"kept text\"", 0), 0);
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"3\" /></RD>");
    EXPECT_EQ(get("RDRRGIS"), "<RD><RR IS=\"kept text\" /></RD>");
    // R deletes the user's record only: after the next start the custom
    // default applies again.
    EXPECT_EQ(run("RDTCRMD", 0), 0);
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"1\" /></RD>");
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"2\" /></RD>");
    // Replaying writes nothing.
    EXPECT_EQ(records("Saved"), "RDRRPIS\"kept text\"");
    EXPECT_EQ(records("Platform"), "RDTCPMD2");
    // CFR: factory defaults, the user's records gone, the custom defaults
    // replayed.
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    EXPECT_EQ(run("CFR", 0), 0);
    EXPECT_EQ(records("Saved"), "");
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"2\" /></RD>");
    EXPECT_EQ(get("RDRRGIS"), buildStamp); // the build date and time again
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"2\" /></RD>");
}

// The same record twice after a cut (the new one written, the older not yet
// deleted): the newer is replayed last and wins; storing either value
// again leaves that one alone.
TEST_F(Persist, ARecordLeftTwiceByACutIsSortedOutAtTheNextStore) {
    for (const char *text : {"RDTCPMD0", "RDTCPMD3"})
        ASSERT_EQ(flashMgr_write(flashType_settings, reinterpret_cast<const uint8_t *>(text), 8),
                  0);
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"3\" /></RD>");
    EXPECT_EQ(records("Saved"), "RDTCPMD0\nRDTCPMD3"); // the replay writes nothing
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    EXPECT_EQ(records("Saved"), "RDTCPMD0");
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
    // A newer record in front of an older copy of the value stored now.
    for (const char *text : {"RDTCPMD3"})
        ASSERT_EQ(flashMgr_write(flashType_settings, reinterpret_cast<const uint8_t *>(text), 8),
                  0);
    EXPECT_EQ(records("Saved"), "RDTCPMD0\nRDTCPMD3");
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    EXPECT_EQ(records("Saved"), "RDTCPMD0");
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
}

// The bracket clearings and the re-save of the settings that may be
// saved but not reset (G, S and P without R).
TEST_F(Persist, ClearingBySelectorKeepsWhatOutlivesIt) {
    EXPECT_EQ(run("FWIMSMH1", 0), 0);
    EXPECT_EQ(run("RDRRSDD\"2024-05-01\"", 0), 0);
    EXPECT_EQ(run("RDRRSMD\"KX4270DPM\"", 0), 0); // the model name counts as its default
    EXPECT_EQ(run("RDTCSMD0", 0), 0);
    EXPECT_EQ(run("RDTCLMD2", 0), 0);
    EXPECT_EQ(records("Saved"), "FWIMPMH1\nRDRRPDD\"2024-05-01\"\nRDRRPMD\"KX4270DPM\"\nRDTCPMD0");
    const uint32_t mirrorAt = flashMgr_state().live + 2;
    EXPECT_EQ(run("CFR[^AL]", 0), 0);
    EXPECT_EQ(records("Saved"), "FWIMPMH1\nRDRRPDD\"2024-05-01\"");
    EXPECT_EQ(records("Platform"), "");
    EXPECT_EQ(eventsOf(event_clearRadioConnHist), 1u);
    // The records that outlive the clearing were never deleted (a cut in
    // between cannot lose them).
    EXPECT_EQ(sim_norBytes()[mirrorAt], 0x01);
    EXPECT_EQ(sim_norBytes()[mirrorAt + 3] >> 6, 3);
    // Values are not touched by the clearing.
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"2\" /></RD>");
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"1\" /></RD>");
    EXPECT_EQ(get("FWIMGMH"), "<FW><IM MH=\"1\" /></FW>");

    struct Case {
        const char *command;
        int result;
        const char *saved, *platform;
    };
    const char *kept = "FWIMPMH1\nRDRRPDD\"2024-05-01\"";
    const std::string all = std::string(kept) + "\nRDTCPMD0";
    const Case cases[] = {
        {"CFR[^CF]", 0, kept, "RDTCPMD2"},
        {"CFR[^CM]", 0, kept, "RDTCPMD2"},
        {"CFR[^PL]", 0, all.c_str(), ""},
        {"CFR[^XY]", -6, all.c_str(), "RDTCPMD2"},
        {"CFR[^AM]", 0, kept, ""},
        {"CFR[^PM]", 0, kept, "RDTCPMD2"},
        {"CFCFR[^PL]", 0, kept, ""},
        {"CFCFR[^XY]", -6, all.c_str(), "RDTCPMD2"},
        {"CFCFR[AL]", -6, all.c_str(), "RDTCPMD2"},
    };
    for (const Case &c : cases) {
        run("CFR[^AL]", 0);
        run("RDTCR", 0);
        ASSERT_EQ(run("RDTCSMD0", 0), 0);
        ASSERT_EQ(run("RDTCLMD2", 0), 0);
        EXPECT_EQ(run(c.command, 0), c.result) << c.command;
        EXPECT_EQ(records("Saved"), c.saved) << c.command;
        EXPECT_EQ(records("Platform"), c.platform) << c.command;
    }
    // AM and PM reset every setting too (PM then replays the custom
    // defaults); CFCFR ends with CFR's factory reset and replay.
    run("CFR[^AL]", 0);
    ASSERT_EQ(run("RDTCSMD0", 0), 0);
    ASSERT_EQ(run("RDTCLMD2", 0), 0);
    ASSERT_EQ(run("RDTCSMD3", 0), 0);
    EXPECT_EQ(run("CFR[^PM]", 0), 0);
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"2\" /></RD>");
    ASSERT_EQ(run("RDTCSMD3", 0), 0);
    EXPECT_EQ(run("CFR[^AM]", 0), 0);
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"1\" /></RD>"); // reset, nothing replayed
    ASSERT_EQ(run("RDTCLMD2", 0), 0);
    ASSERT_EQ(run("RDTCSMD3", 0), 0);
    EXPECT_EQ(run("CFCFR[^CF]", 0), 0);
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"2\" /></RD>");
    EXPECT_EQ(get("FWIMGMH"), "<FW><IM MH=\"1\" /></FW>"); // not reset: no R
}

struct PlatformCase {
    const char *value; // after RDCMXPL
    int result;
    const char *platform; // the records afterwards
};

class PlatformRecords : public Persist, public ::testing::WithParamInterface<PlatformCase> {};

TEST_P(PlatformRecords, OnlyWhatAnLWouldStoreIsTaken) {
    const PlatformCase &c = GetParam();
    ASSERT_EQ(run("RDCMXPL[RDTCPT21]", 0), 0);
    EXPECT_EQ(run(std::string("RDCMXPL") + c.value, 0), c.result) << c.value;
    EXPECT_EQ(records("Platform"), c.platform) << c.value;
}

const PlatformCase platformCases[] = {
    {"[RDTCPMD0]", 0, "RDTCPT21\nRDTCPMD0"},
    {"[RDTCPMD-3]", 0, "RDTCPT21\nRDTCPMD-3"},
    {"[RDTCPT21]", 0, "RDTCPT21"}, // the same record: once
    {"[RDRRPIS\"a b\"]", 0, "RDTCPT21\nRDRRPIS\"a b\""},
    {"[CMUKPPD0x0000001f]", 0, "RDTCPT21\nCMUKPPD0x0000001f"},
    {"[SYC128PEN0]", 0, "RDTCPT21\nSYC128PEN0"},
    {"[^RDTCPT21]", 0, ""},
    {"[^RDTCPT22]", 0, "RDTCPT21"},
    // Refused: commands that would run at every start with the lock off,
    // other actions, values not in the stored form, codes that name
    // nothing, parameters that cannot be saved, more than one item.
    {"[RDCMXRCSV]", -6, "RDTCPT21"},
    {"[CFR]", -6, "RDTCPT21"},
    {"[RDTCSMD0]", -6, "RDTCPT21"},
    {"[RDTCTMD0]", -6, "RDTCPT21"},
    {"[RDTCPMD00]", -6, "RDTCPT21"},
    {"[RDTCPMD+1]", -6, "RDTCPT21"},
    {"[RDTCPMDx]", -6, "RDTCPT21"},
    {"[RDTCPMD]", -6, "RDTCPT21"},
    {"[CMUKPPD0x1f]", -6, "RDTCPT21"},
    {"[RDTCPMD1,T21]", -6, "RDTCPT21"},
    {"[RDRRPIS\"a\"b\"]", -6, "RDTCPT21"},
    {"[RDFWPMJ1]", -6, "RDTCPT21"},
    {"[XXYYPZZ1]", -6, "RDTCPT21"},
    {"RDTCPMD0", -6, "RDTCPT21"},
    {"[RDTCPMD0", -6, "RDTCPT21"},
};

INSTANTIATE_TEST_SUITE_P(Values, PlatformRecords, ::testing::ValuesIn(platformCases));

TEST_F(Persist, CustomDefaultRecordsReplayBeneathTheUsersAtEveryStart) {
    EXPECT_EQ(run("RDCMXPL[RDTCPMD0]", 0), 0);
    EXPECT_EQ(run("RDCMXPL[SYC128PEN0]", 0), 0);
    EXPECT_EQ(run("RDTCSMD3", 0), 0);
    EXPECT_EQ(get("SYC128GEN"), "<SY><C128 EN=\"1\" /></SY>"); // stored, not applied
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"3\" /></RD>");
    EXPECT_EQ(get("SYC128GEN"), "<SY><C128 EN=\"0\" /></SY>");
    EXPECT_EQ(run("RDTCRMD", 0), 0);
    restart();
    EXPECT_EQ(get("RDTCGMD"), "<RD><TC MD=\"0\" /></RD>");
    // An L of the value a record of RD CM PL holds finds it.
    const uint32_t ops = norOps();
    EXPECT_EQ(run("RDTCLMD0", 0), 0);
    EXPECT_EQ(norOps(), ops);
    // A long record (the longest a deletion can name: its 508 characters
    // and "[^" and "]" fill a value).
    const std::string longest = "RDRRPIS\"" + std::string(499, 'x') + "\"";
    EXPECT_EQ(run("RDCMXPL[" + longest + "]", 0), 0);
    EXPECT_EQ(records("Platform"), "RDTCPMD0\nSYC128PEN0\n" + longest);
    EXPECT_EQ(run("RDCMXPL[^" + longest + "]", 0), 0);
    // Lists show them.
    EXPECT_EQ(run("CFG[^PL]", 1), 0);
    EXPECT_EQ(answer, "<Platform><Param Val=\"0\" Description=\"RDTCPMD0\" /><Param Val=\"1\" "
                      "Description=\"SYC128PEN0\" /></Platform>");
}

TEST_F(Persist, TheRecoverySelectorClearsAndReboots) {
    struct Case {
        const char *selector;
        const char *saved, *platform;
    };
    const Case cases[] = {
        {"SV", "", "RDTCPMD2"},
        {"PL", "RDTCPMD0", ""},
        {"AL", "", ""},
        {"XY", "RDTCPMD0", "RDTCPMD2"}, // nothing cleared, the reboot all the same
    };
    for (const Case &c : cases) {
        run("CFR[^AL]", 0);
        eventsOf(0);
        ASSERT_EQ(run("RDTCSMD0", 0), 0);
        ASSERT_EQ(run("RDTCLMD2", 0), 0);
        EXPECT_EQ(run(std::string("RDCMXRC") + c.selector, 0), 0) << c.selector;
        EXPECT_EQ(records("Saved"), c.saved) << c.selector;
        EXPECT_EQ(records("Platform"), c.platform) << c.selector;
        EXPECT_EQ(eventsOf(event_reboot), 1u) << c.selector;
    }
    // AM: both cleared, then the communication mode stored again.
    ASSERT_EQ(run("CMMOSCMSE", 0), 0);
    ASSERT_EQ(run("RDTCSMD0", 0), 0);
    eventsOf(0);
    EXPECT_EQ(run("RDCMXRCAM", 0), 0);
    EXPECT_EQ(records("Saved"), "CMMOPCM\"SE\"");
    EXPECT_EQ(records("Platform"), "");
    EXPECT_EQ(eventsOf(event_reboot), 1u);
    // No value: refused, no reboot.
    EXPECT_EQ(run("RDCMXRC", 0), -6);
    EXPECT_EQ(eventsOf(event_reboot), 0u);
}

} // namespace
