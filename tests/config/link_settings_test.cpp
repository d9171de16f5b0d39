// The motion, keyboard-language, script, encoder, packet, communication,
// power and storage settings: every row of their tables with its type,
// actions, attributes and factory default, a value it takes and reads back,
// a value its owner refuses, and where the setting acts. Rows whose module
// is not built yet keep their value in a stand-in owner; the row names the
// work that makes them act.
#include <gtest/gtest.h>

#include <cstring>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "Decoder/decoderParams.h"
#include "Norvane/comm/comm.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/motion/motion.h"
#include "Norvane/packet/packet.h"
#include "Norvane/protocol/protocol.h"
#include "Norvane/serial/serial.h"
#include "common/main/main.h"
#include "config_support.h"
#include "kxerrors.h"

using namespace configtest;

namespace {

constexpr uint32_t ALL = SUPP_ALL, G = SUPP_G, X = SUPP_X, GSLP = SUPP_PERSIST;
constexpr uint32_t HIDDEN = ATTR_HIDDEN, NONE = ATTR_NONE, LOCKX = ATTR_LOCK_EXCEPTION;

struct Row {
    const char *code; // category, sub-category and parameter letters
    uint32_t type, act, attr;
    const char *shows;   // what G answers after start (nullptr: no G)
    const char *value;   // a value the row takes (nullptr: none)
    const char *reads;   // G after it (nullptr: the value as given)
    const char *refused; // a value refused (nullptr: the owner takes any)
    int error;           // the refusal's error
    const char *acts;    // where the setting acts, or the work that makes it act
};

// In table order; each category's rows as its sub-categories are built.
const Row rows[] = {
    // Communication: the comm switch, the main task, the serial port.
    {"CMGECR", TYPE_UINT, ALL, NONE, "5000", "2000", nullptr, nullptr, 0,
     "write give-up time: kxreader CtsWithdrawn..."},
    {"CMMOCM", TYPE_STR, ALL, NONE, "UK", "SE", nullptr, "", ERR_INVAL,
     "comm mode applied by the main task: kxreader CommModeCodes..."},
    {"CMMOAD", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "main task's comm choice"},
    {"CMSEBA", TYPE_INT, ALL, NONE, "115200", "9600", nullptr, "0", ERR_INVAL,
     "host port rate on reopen: kxreader ConfigurationCommands..."},
    {"CMSEDB", TYPE_INT, ALL, NONE, "8", "7", nullptr, "9", ERR_INVAL, "host port on reopen"},
    {"CMSEPA", TYPE_CHR, ALL, NONE, "N", "E", nullptr, "EE", ERR_INVAL, "host port on reopen"},
    {"CMSESB", TYPE_INT, ALL, NONE, "1", "2", nullptr, nullptr, 0, "host port on reopen"},
    {"CMSEFC", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0,
     "RTS/CTS on reopen: kxreader CtsWithdrawn..."},
    {"CMSEFO", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0,
     "uart-force-on output: kxreader TheBoardsLines..."},
    {"CMUBMF", TYPE_STR, GSLP, NONE, "Norvane", "Maker", nullptr, nullptr, 0, "USB serial port"},
    {"CMUBPN", TYPE_STR, GSLP, NONE, "KX4270", "Reader", nullptr, nullptr, 0, "USB serial port"},
    {"CMUBFS", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "USB serial port"},
    {"CMUBPD", TYPE_INT, ALL, NONE, "0", "100", nullptr, nullptr, 0, "USB serial port"},
    {"CMUBRS", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "USB serial port"},
    {"CMCPPM", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0,
     "packet mode: kxreader InPacketMode..., PacketTimesAndRetries"},
    {"CMHDIC", TYPE_INT, ALL, NONE, "0", "5", nullptr, nullptr, 0, "keyboard work"},
    {"CMHDIS", TYPE_INT, ALL, NONE, "0", "5", nullptr, nullptr, 0, "keyboard work"},
    {"CMHDRL", TYPE_INT, ALL, NONE, "0", "5", nullptr, nullptr, 0, "keyboard work"},
    {"CMHDCC", TYPE_INT, ALL, NONE, "0", "3", nullptr, nullptr, 0, "keyboard work"},
    {"CMHDIE", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "keyboard work"},
    {"CMHDOM", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "keyboard work"},
    {"CMHDEA", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "keyboard work"},
    {"CMUKSN", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "keyboard work"},
    {"CMUKNE", TYPE_INT, ALL, NONE, "2", "1", nullptr, nullptr, 0, "keyboard work"},
    {"CMUKEM", TYPE_INT, ALL, NONE, "3", "0", nullptr, nullptr, 0, "keyboard work"},
    {"CMUKIN", TYPE_INT, ALL, NONE, "1000", "2000", nullptr, nullptr, 0, "keyboard work"},
    {"CMUKPD", TYPE_HEX, ALL, NONE, "0x00008201", "8301", "0x00008301", nullptr, 0,
     "keyboard work"},
    {"CMUNSN", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "HID classes work"},
    {"CMUNIN", TYPE_INT, ALL, NONE, "1000", "2000", nullptr, nullptr, 0, "HID classes work"},
    {"CMUNPD", TYPE_HEX, ALL, NONE, "0x00008202", "0x8302", "0x00008302", nullptr, 0,
     "HID classes work"},
    {"CMUPSN", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "HID classes work"},
    {"CMUPPD", TYPE_HEX, ALL, NONE, "0x00008203", "8303", "0x00008303", nullptr, 0,
     "HID classes work"},
    {"CMIPSN", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "HID classes work"},
    {"CMIPPD", TYPE_HEX, ALL, NONE, "0x00008253", "8304", "0x00008304", nullptr, 0,
     "HID classes work"},
    {"CMUVSN", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "USB serial port"},
    {"CMUVPD", TYPE_HEX, ALL, NONE, "0x00008210", "8310", "0x00008310", nullptr, 0,
     "USB serial port"},
    {"CMUCSN", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "USB serial port"},
    {"CMUCPD", TYPE_HEX, ALL, NONE, "0x00008211", "8311", "0x00008311", nullptr, 0,
     "USB serial port"},
    // Power: the power states work (which also refuses decreasing time-outs).
    {"PMSBEN", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "power states work"},
    {"PMSBVA", TYPE_INT, ALL, NONE, "5000", "6000", nullptr, nullptr, 0, "power states work"},
    {"PMSMEN", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0, "power states work"},
    {"PMSMVA", TYPE_INT, ALL, NONE, "8600", "10000", nullptr, nullptr, 0, "power states work"},
    {"PMSMMC", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "power states work"},
    // Storage: the file commands, which act on a volume (tests/files).
    {"STFSLS", TYPE_STR, X, LOCKX, nullptr, nullptr, nullptr, nullptr, 0, "tests/files"},
    {"STFSRD", TYPE_STR, X, NONE, nullptr, nullptr, nullptr, nullptr, 0, "tests/files"},
    {"STFSRM", TYPE_STR, X, NONE, nullptr, nullptr, nullptr, nullptr, 0, "tests/files"},
    {"STFSRI", TYPE_STR, X, NONE, nullptr, "1", nullptr, nullptr, 0, "file commands work"},
    {"STFSRR", TYPE_STR, X, NONE, nullptr, nullptr, nullptr, nullptr, 0, "tests/files"},
    {"STFSRP", TYPE_STR, X, NONE, nullptr, nullptr, nullptr, nullptr, 0, "tests/files"},
    {"STFSRA", TYPE_STR, X, NONE, nullptr, nullptr, nullptr, nullptr, 0, "tests/files"},
    {"STFSGC", TYPE_HEX, G, NONE, "0xfffffffa", nullptr, nullptr, nullptr, 0,
     "no CRC file named: -6 as the value"},
    {"STFSCF", TYPE_STR, X, NONE, nullptr, "a.txt", nullptr, nullptr, 0, "file commands work"},
    // Host packets: the packet and protocol layers.
    {"PKOPRT", TYPE_INT, ALL, NONE, "750", "200", nullptr, nullptr, 0,
     "partial frames dropped: kxreader PacketTimesAndRetries"},
    {"PKOPCT", TYPE_INT, ALL, NONE, "60", "120", nullptr, nullptr, 0,
     "reassembly time-out: hostlink connection tests"},
    {"PKOPRC", TYPE_INT, ALL, NONE, "0", "2", nullptr, nullptr, 0,
     "resends: kxreader PacketTimesAndRetries"},
    {"PKOPID", TYPE_INT, ALL, NONE, "0", "2", nullptr, "3", ERR_INVAL, "image sender"},
    {"PKOPLP", TYPE_INT, ALL, HIDDEN, nullptr, "1", nullptr, nullptr, 0, "legacy envelope"},
    {"PKOPLR", TYPE_INT, G, HIDDEN, nullptr, nullptr, nullptr, nullptr, 0, "always 0"},
    {"PKOPLV", TYPE_INT, X, HIDDEN, nullptr, "5", nullptr, nullptr, 0, "legacy numbering"},
    // Keyboard language: the keyboard work.
    {"LAINAL", TYPE_STR, ALL, NONE, "USEnglish_Win", "German_Win", nullptr, "german_win",
     ERR_NOTSUPP, "the keyboard's layout: keyboard.md"},
    {"LAINIL", TYPE_STR, G, NONE,
     "USInternational_Win,UnitedKingdom_Win,Swedish_Win,Spanish_Apple,Spanish_Win,Russian_Win,"
     "Portuguese_Win,LatinAmerican_Win,Japanese_Win,Italian_Win,Italian_Apple,SwissGerman_Win,"
     "GermanSwiss_Apple,German_Apple,German_Win,French_Apple,French_Win,English_Apple,"
     "BelgianFrench_Win,USEnglish_Win",
     nullptr, nullptr, nullptr, 0, "the keyboard's layouts: keyboard.md"},
    // Motion detection: the motion module, and the decoder module's
    // targeting on motion. The motion module takes any number.
    {"MDPMNG", TYPE_INT, ALL, NONE, "2", "3", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMXG", TYPE_INT, ALL, NONE, "42", "40", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMIG", TYPE_INT, ALL, NONE, "25", "20", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMNE", TYPE_INT, ALL, NONE, "299", "300", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMXE", TYPE_INT, ALL, NONE, "10000", "9000", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMIE", TYPE_INT, ALL, NONE, "5000", "4000", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMNI", TYPE_INT, ALL, NONE, "1", "2", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMXI", TYPE_INT, ALL, NONE, "6", "5", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work); AGCRMB"},
    {"MDPMII", TYPE_INT, ALL, NONE, "1", "2", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMNL", TYPE_INT, ALL, NONE, "35", "30", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMXL", TYPE_INT, ALL, NONE, "70", "75", nullptr, nullptr, 0,
     "motion AGC step (scenes and AGC work)"},
    {"MDPMPL", TYPE_INT, ALL, NONE, "15", "20", nullptr, nullptr, 0, "frame detector (no caller)"},
    {"MDPMTL", TYPE_INT, ALL, NONE, "5", "6", nullptr, nullptr, 0, "frame detector (no caller)"},
    {"MDPMBT", TYPE_INT, ALL, NONE, "8", "9", nullptr, nullptr, 0, "frame detector (no caller)"},
    {"MDPMIC", TYPE_INT, ALL, NONE, "5", "4", nullptr, nullptr, 0, "frame detector (no caller)"},
    {"MDPMDT", TYPE_INT, ALL, NONE, "0", "9", nullptr, nullptr, 0,
     "frame detector: ADetectTypeOutsideTheFourNeverReportsMotion"},
    {"MDPMET", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0,
     "aimer in the motion mode: decodetask MotionTargeting..."},
    {"MDPMSD", TYPE_INT, ALL, NONE, "0", "40", nullptr, nullptr, 0, "stored and answered only"},
    {"MDPMDR", TYPE_INT, ALL, NONE, "800", "400", nullptr, nullptr, 0,
     "motion mode's rate: kxreader MotionMode..."},
    {"MDPMDI", TYPE_INT, ALL, NONE, "0", "1", nullptr, nullptr, 0,
     "illumination after motion captures: scenes and AGC work"},
    {"MDPMAT", TYPE_INT, ALL, NONE, "500", "300", nullptr, nullptr, 0,
     "motion-started decodes: kxreader MotionMode..."},
    {"MDPMTM", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "aimer of motion decodes"},
    // Image encoder: the pictures work (encodings and their ranges).
    {"ENIMET", TYPE_INT, ALL, NONE, "1", "3", nullptr, nullptr, 0, "pictures work; VZIMET"},
    {"ENIMJQ", TYPE_INT, ALL, NONE, "100", "80", nullptr, nullptr, 0, "pictures work"},
    {"ENIMJS", TYPE_INT, ALL, NONE, "30", "20", nullptr, nullptr, 0, "pictures work"},
    {"ENIMSF", TYPE_INT, ALL, NONE, "2", "1", nullptr, nullptr, 0, "pictures work"},
    {"ENIMDD", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "pictures work"},
    // Scripts: the script task.
    {"JSPMEN", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "script task"},
    {"JSPMSI", TYPE_STR, ALL, NONE, ".default.js", "app.js", nullptr, nullptr, 0, "script task"},
    {"JSPMAP", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "script task"},
    {"JSPMDM", TYPE_INT, ALL, NONE, "0", "2", nullptr, nullptr, 0, "script task"},
    {"JSPMSC", TYPE_INT, ALL, NONE, "1", "0", nullptr, nullptr, 0, "script task"},
    {"JSPMRS", TYPE_INT, ALL, NONE, "2048", "1024", nullptr, nullptr, 0, "script task"},
    {"JSPMIT", TYPE_INT, ALL, NONE, "1000", "500", nullptr, nullptr, 0, "script task"},
    {"JSPMMM", TYPE_INT, ALL, NONE, "0", "4096", nullptr, nullptr, 0, "script task"},
    // A set of the peak memory starts its measure again.
    {"JSPMPM", TYPE_INT, ALL, NONE, "0", "7", "0", nullptr, 0, "script task"},
    {"JSPMUS", TYPE_INT, ALL, NONE, "1", "0", nullptr, "2", ERR_INVAL,
     "unsigned scripts: tests/files"},
    // A script that is not there answers -10 (tests/jse runs scripts).
    {"JSCMES", TYPE_STR, X, NONE, nullptr, nullptr, nullptr, nullptr, 0, "script task"},
    {"JSCMRS", TYPE_INT, X, NONE, nullptr, "1", nullptr, nullptr, 0, "script task"},
};

const char *const categories[] = {"CM", "PM", "ST", "PK", "LA", "MD", "EN", "JS"};

struct Found {
    const char *code;
    Parameter *p = nullptr;
};

void findCode(ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
    auto *f = static_cast<Found *>(ctx);
    std::string code = std::string(cat->name) + sub->name + p->name;
    if (code == f->code)
        f->p = p;
}

Parameter *param(const char *code) {
    Found f{code};
    configMgr_forEachParameter(findCode, &f);
    return f.p;
}

// "CCSS" + action + "PP" + value.
std::string command(const char *code, char action, const std::string &value = "") {
    return std::string(code, 4) + action + std::string(code + 4, 2) + value;
}

// The answer of a G of one visible row showing `text`.
std::string shown(const char *code, const std::string &text) {
    std::string cat(code, 2), sub(code + 2, 2), name(code + 4, 2);
    return "<" + cat + "><" + sub + " " + name + "=\"" + text + "\" /></" + cat + ">";
}

// The answer of a G of a hidden row: the element without it.
std::string withoutIt(const char *code) {
    std::string cat(code, 2), sub(code + 2, 2);
    return "<" + cat + "><" + sub + " /></" + cat + ">";
}

class LinkSettings : public ::testing::Test {
  protected:
    RTCircBuf mainRing{};
    Event mainStorage[maxQueuedEvents]{};

    void SetUp() override {
        freshDatabase();
        rtCircBufInit(&mainRing, mainStorage, sizeof mainStorage);
        event_addQueue(1, &mainRing);
    }
    void TearDown() override {
        configMgr_testReset();
        main_testReset();
    }

    // The main group's events of one type since the last call.
    std::vector<Event> mainEvents(uint32_t type) {
        std::vector<Event> found;
        for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
            if (e.type == type)
                found.push_back(e);
        return found;
    }
};

struct TreeOrder {
    std::vector<std::string> codes;
};

void collectCodes(ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
    for (const char *c : categories)
        if (std::strcmp(cat->name, c) == 0)
            static_cast<TreeOrder *>(ctx)->codes.push_back(std::string(cat->name) + sub->name +
                                                           p->name);
}

TEST_F(LinkSettings, TheTableHoldsEveryRowOfTheseCategoriesInTreeOrder) {
    TreeOrder tree;
    configMgr_forEachParameter(collectCodes, &tree);
    std::vector<std::string> table;
    for (const Row &r : rows)
        table.push_back(r.code);
    EXPECT_EQ(table, tree.codes);
    EXPECT_EQ(tree.codes.size(), 100u);
}

// Each row: its record, its G after start, a value and its read-back, the
// refusal of its owner with the value kept, the letters it does not allow
// (-19, nothing changed) and R back to the default.
TEST_F(LinkSettings, EveryRowReadsItsDefaultTakesAValueAndRefusesWhatItsOwnerRefuses) {
    for (const Row &r : rows) {
        SCOPED_TRACE(std::string(r.code) + " (" + r.acts + ")");
        Parameter *p = param(r.code);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(p->prop.type, r.type);
        EXPECT_EQ(p->prop.act, r.act);
        EXPECT_EQ(p->prop.attr, r.attr);
        const bool hidden = (r.attr & ATTR_HIDDEN) != 0;
        const bool readable = (r.act & SUPP_G) != 0;
        // A hidden row never shows in a G; the others show `text`.
        auto readsBack = [&](const char *text) {
            if (!readable)
                return;
            ASSERT_EQ(run(command(r.code, 'G')), 0);
            EXPECT_EQ(answer, hidden ? withoutIt(r.code) : shown(r.code, text));
        };
        if (!hidden) {
            EXPECT_EQ(readable, r.shows != nullptr);
        }
        readsBack(r.shows);

        // The letters it lacks: -19, and the value stays.
        for (char letter : {'G', 'S', 'L', 'P', 'R', 'C', 'X'}) {
            uint32_t bit = letter == 'G'   ? SUPP_G
                           : letter == 'P' ? SUPP_P
                           : letter == 'R' ? SUPP_R
                           : letter == 'C' ? SUPP_C
                           : letter == 'X' ? SUPP_X
                                           : SUPP_S;
            if (r.act & bit)
                continue;
            std::string value = (letter == 'G' || letter == 'R' || letter == 'C') ? "" : "1";
            EXPECT_EQ(run(command(r.code, letter, value), 0), ERR_NOTSUPP) << letter;
        }
        readsBack(r.shows);

        if (r.value) {
            char action = (r.act & SUPP_P) ? 'P' : 'X';
            EXPECT_EQ(run(command(r.code, action, r.value), 0), 0);
            const char *reads = r.reads ? r.reads : r.value;
            readsBack(reads);
            if (r.refused) {
                EXPECT_EQ(run(command(r.code, action, r.refused), 0), r.error);
                readsBack(reads);
            }
        }
        if ((r.act & SUPP_R) && r.shows) {
            EXPECT_EQ(run(command(r.code, 'R'), 0), 0);
            readsBack(r.shows);
        }
    }
}

std::string savedRecords() {
    char buf[8192];
    configStore_list("Saved", buf, sizeof buf);
    return buf;
}

// S stores the value as its record (the value as read, texts quoted);
// R deletes it; the record given as a command, as the next start replays
// it, sets the same value again.
TEST_F(LinkSettings, EveryStoredValueReplaysToItself) {
    for (const Row &r : rows) {
        if (!r.value || !(r.act & SUPP_S))
            continue;
        SCOPED_TRACE(r.code);
        Parameter *p = param(r.code);
        ASSERT_NE(p, nullptr);
        const std::string reads = r.reads ? r.reads : r.value;
        if (r.shows && reads == r.shows) {
            // The value falls back to the default: nothing to store.
            ASSERT_EQ(run(command(r.code, 'S', r.value), 0), 0);
            EXPECT_EQ(savedRecords(), "");
            continue;
        }
        const std::string record =
            command(r.code, 'P', r.type == TYPE_STR ? "\"" + reads + "\"" : reads);
        ASSERT_EQ(run(command(r.code, 'S', r.value), 0), 0);
        EXPECT_EQ(savedRecords(), record);
        uintptr_t stored = 0;
        ASSERT_EQ(p->get(p, &stored), 0);
        std::string storedText = r.type == TYPE_STR ? reinterpret_cast<const char *>(stored) : "";
        // Rows without R (the USB names) lose their record only with the
        // whole class.
        if (r.act & SUPP_R) {
            ASSERT_EQ(run(command(r.code, 'R'), 0), 0);
        } else {
            storage_removeAll(&savedParams);
        }
        EXPECT_EQ(savedRecords(), "");
        ASSERT_EQ(run(record, 0), 0);
        uintptr_t replayed = 0;
        ASSERT_EQ(p->get(p, &replayed), 0);
        if (r.type == TYPE_STR) {
            EXPECT_STREQ(reinterpret_cast<const char *>(replayed), storedText.c_str());
        } else {
            EXPECT_EQ(uint32_t(replayed), uint32_t(stored));
        }
        if (r.act & SUPP_R) {
            ASSERT_EQ(run(command(r.code, 'R'), 0), 0);
        }
    }
}

// Saving everything right after start stores nothing of these tables:
// every setting reads its factory default.
TEST_F(LinkSettings, SavingEverySettingAfterStartStoresNoneOfThem) {
    ASSERT_EQ(run("CFS", 0), 0);
    std::istringstream saved(savedRecords());
    // Except the USB names and the keyboard layout: their factory value
    // (-1) reads as the name in use, which is then stored as text
    // (replayed, it sets the same name).
    const std::set<std::string> usbNames = {"CMUBPMF\"Norvane\"", "CMUBPPN\"KX4270\"",
                                            "LAINPAL\"USEnglish_Win\""};
    for (std::string record; std::getline(saved, record);) {
        if (usbNames.count(record))
            continue;
        for (const char *category : categories)
            EXPECT_NE(record.compare(0, 2, category), 0) << record;
    }
}

// Hidden rows: not in a G, but their owners hold their values.
TEST_F(LinkSettings, HiddenPacketRowsAnswerThroughTheirOwner) {
    // The legacy envelope: the packet layer reads it to a legacy host as 1
    // (off) or 2 (on); the setting reads 0 or 1, as its set takes it.
    Parameter *lp = param("PKOPLP");
    ASSERT_NE(lp, nullptr);
    struct Step {
        const char *command;
        uintptr_t setting, packetLayer;
    } steps[] = {
        {nullptr, 0, 1},    {"PKOPPLP1", 1, 2}, {"PKOPPLP7", 1, 2},
        {"PKOPPLP0", 0, 1}, {"PKOPPLP1", 1, 2}, {"PKOPRLP", 0, 1},
    };
    for (const Step &s : steps) {
        if (s.command) {
            ASSERT_EQ(run(s.command, 0), 0) << s.command;
        }
        uintptr_t v = 99;
        ASSERT_EQ(lp->get(lp, &v), 0);
        EXPECT_EQ(v, s.setting) << (s.command ? s.command : "start");
        ASSERT_EQ(packet_getParam(packetParam_legacyPacketMode, &v), 0);
        EXPECT_EQ(v, s.packetLayer) << (s.command ? s.command : "start");
    }
    uintptr_t v = 99;
    // The expected-response switch: only read, always 0; its set (which
    // only the start-up push makes) is refused by the owner.
    Parameter *lr = param("PKOPLR");
    ASSERT_NE(lr, nullptr);
    EXPECT_EQ(lr->set(lr, 1), ERR_NOTSUPP);
    v = 99;
    ASSERT_EQ(lr->get(lr, &v), 0);
    EXPECT_EQ(v, 0u);
    EXPECT_EQ(run("PKOPPLR1", 0), ERR_NOTSUPP);
    // The legacy numbering check: X only, never read.
    EXPECT_EQ(run("PKOPGLV", 0), ERR_NOTSUPP);
    EXPECT_EQ(run("PKOPXLV0", 0), 0);
}

// What the factory defaults put into the owners that act on them.
TEST_F(LinkSettings, TheStartUpPushReachesTheOwners) {
    // Owners holding other values (as a previous run left them) get the
    // factory defaults again when the database opens.
    motion_setParam(motionParam_detectRate, 5);
    motion_setParam(motionParam_disableLIO, 1);
    motion_setParam(motionParam_attemptTimeout, 7);
    packet_setParam(packetParam_rxTimeout, 9);
    packet_setParam(packetParam_retryCount, 9);
    protocol_setParam(protocolParam_connectionTimeout, 9);
    protocol_setParam(protocolParam_protocolMode, protocolMode_packet);
    protocol_setParam(protocolParam_imageDestination, imageDestination_file);
    comm_setParam(commParam_connectionRetry, 9);
    main_setParam(mainParam_commMode, commMode_uart);
    configMgr_testReset();
    freshDatabase();
    uintptr_t v = 0;
    ASSERT_EQ(motion_getParam(motionParam_detectRate, &v), 0);
    EXPECT_EQ(v, 800u);
    EXPECT_EQ(motion_getDelay(), 800u);
    EXPECT_TRUE(motion_getLeaveIllumOn());
    EXPECT_EQ(decodeMgr_getMotionAttemptTime(), 500u);
    ASSERT_EQ(packet_getParam(packetParam_rxTimeout, &v), 0);
    EXPECT_EQ(v, 750u);
    ASSERT_EQ(packet_getParam(packetParam_retryCount, &v), 0);
    EXPECT_EQ(v, 0u);
    ASSERT_EQ(protocol_getParam(protocolParam_connectionTimeout, &v), 0);
    EXPECT_EQ(v, 60u);
    EXPECT_EQ(protocol_getMode(), protocolMode_raw);
    EXPECT_EQ(protocol_getImageDestination(), imageDestination_host);
    EXPECT_EQ(comm_getConnectionRetry(), 5000u);
    ASSERT_EQ(main_getParam(mainParam_commMode, &v), 0);
    EXPECT_EQ(v, uintptr_t(commMode_usbHidKb));
    intptr_t s = 0;
    ASSERT_EQ(serial_getParam(serialParam_S0baudrate, &s), 0);
    EXPECT_EQ(s, 115200);
    ASSERT_EQ(serial_getParam(serialParam_S0parity, &s), 0);
    EXPECT_EQ(s, 'N');
    // A set reaches them at once.
    ASSERT_EQ(run("MDPMPDR400,DI1,AT300", 0), 0);
    EXPECT_EQ(motion_getDelay(), 400u);
    EXPECT_FALSE(motion_getLeaveIllumOn());
    EXPECT_EQ(decodeMgr_getMotionAttemptTime(), 300u);
    ASSERT_EQ(run("PKOPPRT200,RC2,ID1", 0), 0);
    ASSERT_EQ(packet_getParam(packetParam_rxTimeout, &v), 0);
    EXPECT_EQ(v, 200u);
    ASSERT_EQ(packet_getParam(packetParam_retryCount, &v), 0);
    EXPECT_EQ(v, 2u);
    EXPECT_EQ(protocol_getImageDestination(), imageDestination_file);
    ASSERT_EQ(run("CMGEPCR2000", 0), 0);
    EXPECT_EQ(comm_getConnectionRetry(), 2000u);
    ASSERT_EQ(run("CMCPPPM1", 0), 0);
    EXPECT_EQ(protocol_getMode(), protocolMode_packet);
}

// An image destination the image sender has no branch for is refused and
// neither kept nor stored; the stored one stays.
TEST_F(LinkSettings, AnImageDestinationOutsideHostFileAndBothIsRefusedAndNotStored) {
    ASSERT_EQ(run("PKOPSID2", 0), 0);
    for (const char *value : {"3", "255", "256", "-1", "4294967295"}) {
        EXPECT_EQ(run(std::string("PKOPSID") + value, 0), ERR_INVAL) << value;
        EXPECT_EQ(protocol_getImageDestination(), imageDestination_hostAndFile) << value;
    }
    char records[256];
    configStore_list("Saved", records, sizeof records);
    EXPECT_STREQ(records, "PKOPPID2");
    // A record of another firmware replayed at start is refused as well:
    // the owner keeps the factory destination.
    EXPECT_EQ(protocol_setParam(protocolParam_imageDestination, 3), ERR_INVAL);
}

// The comm mode by its two-letter code: the code's mode reaches the main
// task at once and a comm change is posted; the main task applies it later.
TEST_F(LinkSettings, TheCommModeIsGivenAsACodeAndPostedToTheMainTask) {
    mainEvents(event_commChange);
    struct Case {
        const char *text;
        int result;
        uint32_t mode; // handed to the main task
        const char *reads;
    } cases[] = {
        {"SE", 0, commMode_uart, "SE"},
        {"UC", 0, commMode_usbCdc, "UC"},
        {"BU", 0, commMode_bluetoothApp, "BU"},
        {"IP", 0, commMode_usbIbmPos, "IP"},
        {"BT", 0, commMode_bt, "BT"},
        // Not a code (they compare exactly): -1 is requested, which the
        // main task turns into its default; until then the read fails.
        {"uv", 0, 0xFFFFFFFFu, "&lt;val=-6 desc=INVAL&gt;"},
        {"UKX", 0, 0xFFFFFFFFu, "&lt;val=-6 desc=INVAL&gt;"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(run(std::string("CMMOPCM") + c.text, 0), c.result) << c.text;
        std::vector<Event> posted = mainEvents(event_commChange);
        ASSERT_EQ(posted.size(), 1u) << c.text;
        EXPECT_EQ(uint32_t(posted[0].wParam), c.mode) << c.text;
        run("CMMOGCM");
        EXPECT_EQ(answer, shown("CMMOCM", c.reads)) << c.text;
    }
    // No text: refused, nothing posted.
    EXPECT_EQ(run("CMMOPCM", 0), ERR_INVAL);
    EXPECT_TRUE(mainEvents(event_commChange).empty());
    // A factory reset sets it even when it holds the default already.
    EXPECT_EQ(run("CMMOPCMUK", 0), 0);
    mainEvents(event_commChange);
    EXPECT_EQ(run("CFR", 0), 0);
    std::vector<Event> posted = mainEvents(event_commChange);
    ASSERT_EQ(posted.size(), 1u);
    EXPECT_EQ(uint32_t(posted[0].wParam), uint32_t(commMode_usbHidKb));
    // So does R of the row itself.
    EXPECT_EQ(run("CMMORCM", 0), 0);
    EXPECT_EQ(mainEvents(event_commChange).size(), 1u);
}

// Aliases share their owner and index: a set through one reads through the
// other.
TEST_F(LinkSettings, AliasesFollowEachOther) {
    Parameter *mb = param("AGCRMB");
    ASSERT_NE(mb, nullptr);
    EXPECT_EQ(mb->prop.attr, uint32_t(ATTR_HIDDEN | ATTR_DEPRECATED));
    uintptr_t v = 0;
    ASSERT_EQ(run("MDPMPXI9", 0), 0);
    ASSERT_EQ(mb->get(mb, &v), 0);
    EXPECT_EQ(v, 9u);
    ASSERT_EQ(run("AGCRPMB4", 0), 0);
    run("MDPMGXI");
    EXPECT_EQ(answer, shown("MDPMXI", "4"));

    ASSERT_EQ(run("ENIMPET3", 0), 0);
    run("VZIMGET");
    EXPECT_EQ(answer, shown("VZIMET", "3"));
    ASSERT_EQ(run("VZIMPET4", 0), 0);
    run("ENIMGET");
    EXPECT_EQ(answer, shown("ENIMET", "4"));
}

// The owners that exist serve only their own indexes: any other answers
// ERR_NOTSUPP on set and get.
TEST_F(LinkSettings, OwnersAnswerNotSupportedForAnIndexTheyDoNotServe) {
    struct Owner {
        const ConfigOwner *owner;
        int unserved;
    } owners[] = {
        {&owner_motion, motionParam_count},
        {&owner_motion, -1},
        {&owner_packet, 5},
        {&owner_protocol, 8},
        {&owner_comm, 7},
        {&owner_main, 8},
        {&owner_serial, 12},
        {&owner_decoder, 291},
    };
    for (const Owner &o : owners) {
        uintptr_t v = 0;
        EXPECT_EQ(o.owner->setParam(o.unserved, 0), ERR_NOTSUPP) << o.owner->name;
        EXPECT_EQ(o.owner->getParam(o.unserved, &v), ERR_NOTSUPP) << o.owner->name;
    }
}

} // namespace
