// The parameter database on the whole settings tree: its shape, command
// grammar and actions, value parsing, resets, stored records, the XML
// answers and the configuration lock's refusals.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <vector>

#include "Norvane/storage/fileType.h"
#include "Decoder/decoder.h"
#include "Decoder/decoderParams.h"
#include "common/main/main.h"
#include "config_support.h"
#include "utils/mallocWrap.h"

using namespace configtest;

namespace {

class Config : public ::testing::Test {
  protected:
    void SetUp() override { freshDatabase(); }
    void TearDown() override { configMgr_testReset(); }
};

struct Shape {
    int categories = 0, subs = 0, lists = 0, params = 0;
    std::map<uint32_t, int> types;
};

void countParam(ConfigList *, ConfigList *, Parameter *p, void *ctx) {
    auto *s = static_cast<Shape *>(ctx);
    ++s->params;
    ++s->types[p->prop.type];
}

TEST_F(Config, TheTreeHoldsEveryCategorySubCategoryAndParameter) {
    Shape s;
    ConfigList *root = configMgr_getConfigMgr();
    std::string order;
    for (list_head *n = root->configs.next; n != &root->configs; n = n->next) {
        ConfigList *cat = list_entry(n, ConfigList, item);
        ++s.categories;
        order += cat->name;
        order += ' ';
        for (list_head *c = cat->configs.next; c != &cat->configs; c = c->next) {
            ConfigList *sub = list_entry(c, ConfigList, item);
            if (sub->subCatLen == -1)
                ++s.lists;
            else if (!list_empty(&sub->params))
                ++s.subs;
        }
    }
    configMgr_forEachParameter(countParam, &s);
    EXPECT_EQ(order, "BT CM PM ST FC AG VZ SC SY PK IM FW RD FB LA MD EN JS ");
    EXPECT_EQ(s.categories, 18);
    EXPECT_EQ(s.subs, 107);
    EXPECT_EQ(s.lists, 3);
    // 617, the lock's two write-only settings (RD CM LS, LK) and "unsigned
    // scripts allowed" (JS PM US).
    EXPECT_EQ(s.params, 620);
    EXPECT_EQ(s.types[TYPE_INT], 489);
    EXPECT_EQ(s.types[TYPE_STR], 65);
    EXPECT_EQ(s.types[TYPE_BIT], 25);
    EXPECT_EQ(s.types[TYPE_HEX], 18);
    EXPECT_EQ(s.types[TYPE_UINT], 17);
    EXPECT_EQ(s.types[TYPE_BYT], 5);
    EXPECT_EQ(s.types[TYPE_CHR], 1);
}

TEST_F(Config, ListingsFollowTheTreeWithoutHiddenParameters) {
    EXPECT_EQ(run("CFG"), 0);
    std::string cfg = answer;
    EXPECT_EQ(cfg.rfind("<CFG><BT></BT><CM><GE ", 0), 0u) << cfg.substr(0, 80);
    EXPECT_NE(cfg.find("</JS><Saved></Saved><Platform></Platform></CFG>"), std::string::npos);
    size_t rr = cfg.find("<RR SN=");
    ASSERT_NE(rr, std::string::npos);
    EXPECT_EQ(cfg.substr(rr, cfg.find("/>", rr) - rr).find(" LI=\""), std::string::npos);
    EXPECT_NE(cfg.find("<CM /><OF LE=\"\" />"),
              std::string::npos); // RD CM: only its hidden EB reads; RD FS: only commands
    EXPECT_LT(cfg.find("<AZTC "), cfg.find("<USPO "));
    EXPECT_NE(cfg.find("<FW MJ=\"1\" MN=\"11\" BU=\"7\" OP=\"\" VS=\"1.11.7\" "),
              std::string::npos);
    EXPECT_EQ(cfg.find("<FS FM="), std::string::npos); // RD FS holds only commands
    EXPECT_EQ(run("CFX"), 0);
    EXPECT_NE(answer.find("<FS FM=\"-1\" SZ=\"0\""), std::string::npos) << answer.substr(0, 400);
    EXPECT_EQ(run("CFGX"), -6);
    EXPECT_EQ(answer, "<Response Val=\"-6\" Description=\"INVAL\" />");
}

struct Case {
    const char *command;
    int level;
    int result;
    const char *answer;
};

class ConfigCases : public Config, public ::testing::WithParamInterface<Case> {};

TEST_P(ConfigCases, AnswersAndResults) {
    const Case &c = GetParam();
    EXPECT_EQ(run(c.command, c.level), c.result) << c.command;
    EXPECT_EQ(answer, c.answer) << c.command;
}

INSTANTIATE_TEST_SUITE_P(
    Commands, ConfigCases,
    ::testing::Values(
        Case{"RDFWGMJ,MN", 1, 0, "<RD><FW MJ=\"1\" MN=\"11\" /></RD>"},
        Case{"RDFWGXX", 2, -6, "<RD><FW /></RD><Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"RDFWGXX", 0, -6, "<RD><FW /></RD>"}, Case{"RDFWGXX", 3, 0, "<RD><FW /></RD>"},
        Case{"RDRRGLI", 1, 0, "<RD><RR /></RD>"},
        Case{"RDCMR", 2, 0, "<Response Val=\"0\" Description=\"none\" />"},
        Case{"RDCMREV", 2, -19, "<Response Val=\"-19\" Description=\"NOTSUPP\" />"},
        Case{"SYALLG", 2, -19, "<Response Val=\"-19\" Description=\"NOTSUPP\" />"},
        Case{"SYC1GEN", 2, -19, "<Response Val=\"-19\" Description=\"NOTSUPP\" />"},
        Case{"SYC128GEN,ML", 1, 0, "<SY><C128 EN=\"1\" ML=\"1\" /></SY>"},
        Case{"XXFWG", 2, -19, "<Response Val=\"-19\" Description=\"NOTSUPP\" />"},
        Case{"BTRDG", 1, 0, "<RD />"},
        Case{"BTRDPXX1", 2, -6,
             "<error=\"No Subcategory Parameters registered for BTRDPXX1\"/>"
             "<Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"BTRDP<&>", 2, -6,
             "<error=\"No Subcategory Parameters registered for BTRDP&lt;&amp;&gt;\"/>"
             "<Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"RDFWPMJ5", 2, -19, "<Response Val=\"-19\" Description=\"NOTSUPP\" />"},
        Case{"RDFWZMJ5", 2, -6, "<Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"CMSEGPA", 1, 0, "<CM><SE PA=\"N\" /></CM>"},
        Case{"CMSEPPAxy", 2, -6, "<Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"CF", 2, -6, "<Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"CFQ", 2, -6, "<Response Val=\"-6\" Description=\"INVAL\" />"},
        // A lock code too short for a PIN and digest.
        Case{"CFLKXLK1234", 2, -6, "<Response Val=\"-6\" Description=\"INVAL\" />"},
        Case{"CFCFG[^CF]", 2, -19, "<Response Val=\"-19\" Description=\"NOTSUPP\" />"},
        Case{"CFG[^CF]", 2, 0, "<Saved></Saved>"},
        Case{"RDQDGIS", 2, 0, "<RD><QD IS=\"0\" /></RD>"},
        Case{"FWISanything", 2, 0, "<Response Val=\"0\" Description=\"none\" />"}));

TEST_F(Config, ValuesAreParsedWhollyByTypeOrRefused) {
    struct V {
        const char *set;
        int result;
        const char *get;
        const char *shows;
    };
    const V cases[] = {
        {"RDRRSIS\"A,B\"", 0, "RDRRGIS", "<RD><RR IS=\"A,B\" /></RD>"},
        {"RDRRSISA,B", -6, "RDRRGIS", "<RD><RR IS=\"A\" /></RD>"},
        {"CMSESPAN", 0, "CMSEGPA", "<CM><SE PA=\"N\" /></CM>"},
        {"CMSESPAEE", -6, "CMSEGPA", "<CM><SE PA=\"N\" /></CM>"},
        {"VZOPPPR12abc", -6, "VZOPGPR", "<VZ><OP PR=\"1\" /></VZ>"},
        {"VZOPPPRabc", -6, "VZOPGPR", "<VZ><OP PR=\"1\" /></VZ>"},
        {"VZOPPPR4294967296", -6, "VZOPGPR", "<VZ><OP PR=\"1\" /></VZ>"},
        {"VZOPPSR-1", 0, "VZOPGSR", "<VZ><OP SR=\"-1\" /></VZ>"},
        {"VZOPPPR-1", -6, "VZOPGPR", "<VZ><OP PR=\"1\" /></VZ>"},
        {"VZOPPPR 7", 0, "VZOPGPR", "<VZ><OP PR=\"7\" /></VZ>"},
        {"RDTCPMD1,,T11", -6, "RDTCGMD,T1", "<RD><TC MD=\"1\" T1=\"1\" /></RD>"},
    };
    for (const V &v : cases) {
        EXPECT_EQ(run(v.set, 0), v.result) << v.set;
        if (v.shows[0]) {
            run(v.get);
            EXPECT_EQ(answer, v.shows) << v.set;
        }
    }
    // Hexadecimal with and without 0x.
    for (const char *text : {"0x1F", "1F"}) {
        EXPECT_EQ(run("CMUKPPD0", 0), 0);
        EXPECT_EQ(run(std::string("CMUKPPD") + text), 0) << text;
        run("CMUKGPD");
        EXPECT_EQ(answer, "<CM><UK PD=\"0x0000001f\" /></CM>") << text;
    }
    EXPECT_EQ(run("CMUKPPD2A"), 0);
    run("CMUKGPD");
    EXPECT_EQ(answer, "<CM><UK PD=\"0x0000002a\" /></CM>");
    // A value of 512 characters is refused; 511 is taken whole. Its
    // record (quotes and code around it) would be longer than a record
    // may be: S sets the value and answers -2, the stored record left as it
    // was, where
    // a cut record would replay another value.
    std::string longText(512, 'x');
    EXPECT_EQ(run("RDRRSIS" + longText, 0), -6);
    EXPECT_EQ(run("RDRRSIS" + longText.substr(1), 0), -2);
    run("RDRRGIS");
    EXPECT_EQ(answer, "<RD><RR IS=\"" + longText.substr(1) + "\" /></RD>");
    std::vector<char> list(8192);
    configStore_list("Saved", list.data(), uint32_t(list.size()));
    EXPECT_EQ(std::string(list.data()), "RDRRPIS\"A\""); // the record stored before
    EXPECT_EQ(run("RDRRPIS" + longText.substr(1), 0), 0);
    // The longest text whose record fits: 501 characters and "RDRRPIS" and
    // the quotes, 511 in all.
    EXPECT_EQ(run("RDRRSIS" + longText.substr(11), 0), 0);
    configStore_list("Saved", list.data(), uint32_t(list.size()));
    EXPECT_NE(std::string(list.data()).find("RDRRPIS\"" + longText.substr(11) + "\""),
              std::string::npos);
}

TEST_F(Config, TextAttributesAreEscapedOnce) {
    struct E {
        std::string value;
        const char *shows;
    };
    const E cases[] = {
        {"a\"b", "a&quot;b"},
        {"x\ry", "x&lt;CR&gt;y"},
        {"caf\xE9", "caf"},
        {"<&>", "&lt;&amp;&gt;"},
    };
    for (const E &e : cases) {
        std::string set = "RDRRPIS" + e.value;
        if (e.value.find('"') != std::string::npos)
            set = "RDRRPISa\"b"; // a quote inside an unquoted value
        EXPECT_EQ(run(set, 0), 0) << e.value;
        run("RDRRGIS");
        EXPECT_EQ(answer, std::string("<RD><RR IS=\"") + e.shows + "\" /></RD>") << e.value;
    }
    // A failing read is shown escaped in its attribute.
    EXPECT_EQ(run("RDFBGSM"), 0);
    EXPECT_EQ(answer, "<RD><FB SM=\"0\" /></RD>");
    EXPECT_EQ(run("STFSGGC"), 0);
    EXPECT_EQ(answer.find('<', 1) != std::string::npos, true);
}

TEST_F(Config, ALongItemWithoutSubCategoryParametersKeepsTheTextClosed) {
    EXPECT_EQ(run("BTRDP" + std::string(200, 'x'), 0), -6);
    EXPECT_EQ(answer, "<error=\"No Subcategory Parameters registered for BTRDP" +
                          std::string(42, 'x') + "\"/>");
    EXPECT_EQ(answer.size(), 99u);
}

TEST_F(Config, LineEndFollowsEveryCompleteTag) {
    EXPECT_EQ(run("RDOFPLE\"\r\n\"", 0), 0);
    run("RDFWGMJ");
    EXPECT_EQ(answer, "<RD>\r\n<FW MJ=\"1\" />\r\n</RD>\r\n");
    run("RDOFGLE");
    EXPECT_EQ(answer, "<RD>\r\n<OF LE=\"&lt;CR&gt;&lt;LF&gt;\" />\r\n</RD>\r\n");
    EXPECT_EQ(run("RDOFRLE", 2), 0);
    EXPECT_EQ(answer, "<Response Val=\"0\" Description=\"none\" />");
}

TEST_F(Config, ResponseLevelsAndVerbosity) {
    // Level 3 from the verbosity: everything reports 0 without answers.
    EXPECT_EQ(run("RDFBPVB3", 2), 0);
    EXPECT_EQ(run("RDFWGXX", 2), 0);
    EXPECT_EQ(answer, "<RD><FW /></RD>");
    EXPECT_EQ(run("RDFBPVB0", 2), 0);
    EXPECT_EQ(run("RDFWGXX", 0), -6);
    EXPECT_EQ(answer, "<RD><FW /></RD>");
    // -1 enters exit-log mode, never stored; other negative levels are
    // refused; a larger one is 3 (and a level leaves exit-log mode).
    EXPECT_EQ(run("RDFBPVB-1", 2), 0);
    EXPECT_TRUE(processExitLog);
    EXPECT_EQ(run("RDFBPVB-2", 2), -6);
    EXPECT_EQ(run("RDFBPVB7", 0), 0);
    EXPECT_EQ(savedVerboseLevel, 3);
    EXPECT_EQ(run("RDFBPVB2", 0), 0);
    EXPECT_EQ(run("RDFWGXX", 0), -6);
    EXPECT_EQ(answer, "<RD><FW /></RD><Response Val=\"-6\" Description=\"INVAL\" />");
}

TEST_F(Config, WholeCategoryAndSymbologySelectors) {
    EXPECT_EQ(run("SYALLSG"), 0);
    EXPECT_EQ(answer.rfind("<SY><AZTC ", 0), 0u);
    size_t subs = 0;
    for (size_t at = answer.find(" />"); at != std::string::npos; at = answer.find(" />", at + 1))
        ++subs;
    EXPECT_EQ(subs, 42u);
    EXPECT_EQ(run("RDRDG"), 0);
    EXPECT_EQ(answer.rfind("<RD><FW MJ=", 0), 0u);
}

std::string records(const char *cls) {
    char buf[4096];
    configStore_list(cls, buf, sizeof buf);
    return buf;
}

TEST_F(Config, StoringActionsKeepRecordsOfSettingsOffTheirDefaults) {
    EXPECT_EQ(run("RDTCSMD0"), 0);
    EXPECT_EQ(records("Saved"), "RDTCPMD0");
    EXPECT_EQ(run("CFG[^CF]"), 0);
    EXPECT_EQ(answer, "<Saved><Param Val=\"0\" Description=\"RDTCPMD0\" /></Saved>");
    EXPECT_EQ(run("RDTCSMD0"), 0); // the same record: written once
    EXPECT_EQ(storage_count(&savedParams), 1u);
    EXPECT_EQ(run("RDTCSMD1"), 0); // back to the default: no record
    EXPECT_EQ(records("Saved"), "");
    EXPECT_EQ(run("RDTCLMD2"), 0);
    EXPECT_EQ(run("RDTCSMD3"), 0);
    EXPECT_EQ(records("Platform"), "RDTCPMD2");
    EXPECT_EQ(records("Saved"), "RDTCPMD3");
    EXPECT_EQ(run("CFG[^CF]"), 0);
    EXPECT_EQ(answer, "<Saved><Param Val=\"0\" Description=\"RDTCPMD3\" /></Saved>");
    // C goes back to the stored value, user's first; R to the factory
    // default and deletes the user's records only.
    EXPECT_EQ(run("RDTCPMD5", 0), 0);
    EXPECT_EQ(run("RDTCCMD", 0), 0);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"3\" /></RD>");
    EXPECT_EQ(run("RDTCRMD", 0), 0);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"1\" /></RD>");
    EXPECT_EQ(records("Saved"), "");
    EXPECT_EQ(run("RDTCCMD", 0), 0);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"2\" /></RD>");
    // Text records are quoted; CFG lists them with quotes removed.
    EXPECT_EQ(run("RDRRSIS\"a b\""), 0);
    EXPECT_EQ(records("Saved"), "RDRRPIS\"a b\"");
    // CFS stores every setting off its default; CFR resets and clears the
    // user's records, then replays the custom defaults.
    EXPECT_EQ(run("RDTCPT21", 0), 0);
    EXPECT_EQ(run("CFS", 0), 0);
    EXPECT_NE(records("Saved").find("RDTCPT21"), std::string::npos) << records("Saved");
    EXPECT_EQ(run("CFR", 0), 0);
    // The USB names and the model name have no reset action and keep
    // their records: CFS stored the built-in names, whose factory value is
    // no text.
    EXPECT_EQ(records("Saved"), "CMUBPMF\"Norvane\"\nCMUBPPN\"KX4270\"\nRDRRPMD\"KX4270DPM\"");
    run("RDTCGMD,T2");
    EXPECT_EQ(answer, "<RD><TC MD=\"2\" T2=\"0\" /></RD>"); // back to the default
    // The replay at the next start: custom defaults, then the user's.
    EXPECT_EQ(run("RDTCST21"), 0);
    EXPECT_EQ(run("RDTCPMD5,T20", 0), 0); // changed, not stored
    for (int i = 0; i < configCategoryCount; ++i) {
        configCategories[i].built = false;
        for (int s = 0; s < configCategories[i].count; ++s)
            configCategories[i].subs[s].built = false;
    }
    configMgr_open(configMgr_normal);
    run("RDTCGMD,T2");
    EXPECT_EQ(answer, "<RD><TC MD=\"2\" T2=\"1\" /></RD>");
}

// While the USB point-of-sale class forces AIM identifiers (send 1,
// positioned 0, UPC modifier 1), a get answers the forced values but the
// store keeps the user's: a CFS, or a setting stored by a host, during the
// override must not turn the forced values into the user's own for good.
TEST_F(Config, StoringDuringTheAimOverrideKeepsTheUsersAimSettings) {
    auto value = [](int index) {
        intptr_t v = -5;
        EXPECT_EQ(decoder_getParam(index, &v), 0);
        return int(v);
    };
    // The user's: send off (the factory value), positioned off and the UPC
    // modifier off (both on at the factory).
    EXPECT_EQ(run("VZOPSPI0", 0), 0);
    EXPECT_EQ(run("SYUPC0SAM0", 0), 0);
    EXPECT_EQ(records("Saved"), "VZOPPPI0\nSYUPC0PAM0");
    decoder_setAimId();
    EXPECT_EQ(value(decoderParam_sendAimSymbId), 1);
    EXPECT_EQ(value(decoderParam_UPC0sendAIMmodifier), 1);
    EXPECT_EQ(run("CFS", 0), 0);
    const std::string saved = records("Saved");
    EXPECT_EQ(saved.find("VZOPPAS"), std::string::npos) << saved; // still the default
    EXPECT_NE(saved.find("VZOPPPI0"), std::string::npos) << saved;
    EXPECT_NE(saved.find("SYUPC0PAM0"), std::string::npos) << saved;
    // A host stores the send setting on during the override: kept for its
    // end, and stored as the host gave it.
    EXPECT_EQ(run("VZOPSAS1", 0), 0);
    EXPECT_NE(records("Saved").find("VZOPPAS1"), std::string::npos) << records("Saved");
    decoder_unsetAimId();
    EXPECT_EQ(value(decoderParam_sendAimSymbId), 1);
    EXPECT_EQ(value(decoderParam_positionedAimId), 0);
    EXPECT_EQ(value(decoderParam_UPC0sendAIMmodifier), 0);
}

TEST_F(Config, RecordsReplayAtStartUp) {
    EXPECT_EQ(run("RDTCLMD2"), 0);
    EXPECT_EQ(run("RDTCSMD3"), 0);
    EXPECT_EQ(run("RDRRSIS\"kept\""), 0);
    // A new start keeps the records (only the tree is built again here).
    for (int i = 0; i < configCategoryCount; ++i) {
        configCategories[i].built = false;
        for (int s = 0; s < configCategories[i].count; ++s)
            configCategories[i].subs[s].built = false;
    }
    configMgr_open(configMgr_normal);
    run("RDTCGMD");
    EXPECT_EQ(answer, "<RD><TC MD=\"3\" /></RD>");
    run("RDRRGIS");
    EXPECT_EQ(answer, "<RD><RR IS=\"kept\" /></RD>");
}

// Before an upgrade from a package for the oldest hardware (its minimum
// hardware 0 or 1) the qualification results are stored as settings; the
// next start replays and then deletes them.
TEST_F(Config, QualificationResultsAreKeptThroughAnUpgradeForTheOldestHardware) {
    Parameter *s0 = nullptr;
    configMgr_forEachParameter(
        [](ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
            if (!std::strcmp(cat->name, "RD") && !std::strcmp(sub->name, "QD") &&
                !std::strcmp(p->name, "S0"))
                *static_cast<Parameter **>(ctx) = p;
        },
        &s0);
    ASSERT_NE(s0, nullptr);
    ASSERT_EQ(s0->set(s0, 1), 0);
    uint8_t header[kxvfwHeader_len_B] = {'V', 'F', 0, 1, 0, 0, 0, 0, 0, 0, 0, 3};
    struct Case {
        int type;
        uint8_t minHardware;
        uint32_t size;
        bool kept;
    } cases[] = {
        {fileType_kxvfw, 0, sizeof header, true},
        {fileType_kxvfw, 1, sizeof header, true},
        {fileType_kxvfw, 2, sizeof header, false},
        {fileType_bin, 0, sizeof header, false},
        {fileType_kxvfw, 0, 10, false}, // too short to hold the byte
    };
    for (const Case &c : cases) {
        storage_removeAll(&savedParams);
        header[kxvfwHeader_minHardwareByte] = c.minHardware;
        EXPECT_EQ(main_upgradeValidation(header, c.type, c.size), 0);
        EXPECT_EQ(records("Saved"), c.kept ? "RDQDPS01" : "")
            << c.type << " " << int(c.minHardware) << " " << c.size;
    }
    EXPECT_EQ(run("RDTCSMD3"), 0);
    for (int i = 0; i < configCategoryCount; ++i) {
        configCategories[i].built = false;
        for (int s = 0; s < configCategories[i].count; ++s)
            configCategories[i].subs[s].built = false;
    }
    configMgr_open(configMgr_normal);
    EXPECT_EQ(records("Saved"), "RDTCPMD3");
}

TEST_F(Config, CommandsOfTheManagerAndTheMainTask) {
    // RD CM EB 1 runs RDCMXEV3: user event 3, on its way to the JavaScript
    // task's queue (none here: the default queue holds it).
    auto posted = [] {
        std::vector<WorkerItem *> items;
        for (Event e = event_getGroup(0); e.type != event_none; e = event_getGroup(0)) {
            if (e.type == event_jseUserEvent)
                items.push_back(reinterpret_cast<WorkerItem *>(e.wParam));
        }
        return items;
    };
    EXPECT_EQ(run("RDCMPEB1", 0), 0);
    std::vector<WorkerItem *> ev3 = posted();
    ASSERT_EQ(ev3.size(), 1u);
    EXPECT_EQ(ev3[0]->sCmd.cmd, 3);
    // A parameter fills the command posted last; a new one starts empty.
    EXPECT_EQ(run("RDCMXP142,EV9", 0), 0);
    std::vector<WorkerItem *> ev9 = posted();
    ASSERT_EQ(ev9.size(), 1u);
    EXPECT_EQ(ev3[0]->sCmd.param1, 42);
    EXPECT_EQ(ev9[0]->sCmd.cmd, 9);
    EXPECT_EQ(ev9[0]->sCmd.param1, 0);
    EXPECT_EQ(userEvent_testWaiting(), 2u);
    // Module numbers: the prefix of a module's index, deprecated skipped.
    uint8_t buf[configMgr_maxParamBufLength + 1];
    ASSERT_NE(configMgr_getParamStr(userEvent_moduleID(), 0, buf), nullptr);
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "RDCMPEV");
    configMgr_modifyAction(buf, 'S');
    configMgr_modifyParamInput(buf, "17");
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "RDCMSEV17");
    // A sub-category whose first letters name another category's own
    // (UPC0 of SY, UP of CM) is found in the category the text names.
    ASSERT_NE(configMgr_getParamStr(owner_decoder.moduleID(), 191, buf), nullptr);
    configMgr_modifyAction(buf, 'S');
    configMgr_modifyParamInput(buf, "0");
    EXPECT_STREQ(reinterpret_cast<char *>(buf), "SYUPC0SEN0");
    EXPECT_EQ(configMgr_getParamStr(owner_agc.moduleID(), 9999, buf), nullptr);
    uint32_t word = 0;
    uint32_t first = configMgr_handleModuleID(&word);
    EXPECT_EQ(configMgr_handleModuleID(&word), first);
    // The comm mode: a text code, refused when missing, read as a code.
    EXPECT_EQ(run("CMMOPCMUV", 2), 0);
    EXPECT_EQ(run("CMMOPCM", 2), -6);
}

TEST_F(Config, TheLockRefusesChangesButNotReads) {
    configMgr_testSetLocked(true);
    struct L {
        const char *command;
        int result;
    };
    const L cases[] = {
        {"RDFBSVB1", -23},
        {"RDFBGVB", 0},
        {"CFG", 0},
        {"CFR", -23},
        {"CFLKXUK", -23}, // a malformed unlock code
        {"CFLKZZZ", -19},
        {"STFSXLSx,RA1", -23},
        {"RDXXPAB1", -23},
        {"XXYYP", -23},
        {"RDRDR", -23},
        {"FWISX", -23},
        {"RDTCP", -23},
        // Command lists take no action letter: data that begins with 'G'
        // is no read.
        {"RDFDG", -23},
        {"RDFDGMJ", -23},
        {"FWISG", -23},
        {"PMESG2", -23},
    };
    for (const L &l : cases) {
        EXPECT_EQ(run(l.command, 2), l.result) << l.command;
        if (l.result == -23 && std::string(l.command).rfind("CFLK", 0) != 0) {
            EXPECT_EQ(answer, "") << l.command;
        }
    }
    // A lock exception alone passes.
    EXPECT_NE(run("STFSXLSx", 2), -23);
    EXPECT_NE(run("FBINXAInone", 2), -23);
    configMgr_testSetLocked(false);
}

TEST_F(Config, FactoryResetBringsEveryTextBackAndFreesCopies) {
    HeapInfo before = mallocWrap_getHeapInfo();
    for (int i = 0; i < 20; ++i) {
        run("RDRRPIS\"text " + std::to_string(i) + "\"", 0);
        run("SCSPPMOCE", 0);
        run("RDFWPBVboot" + std::to_string(i), 0);
    }
    EXPECT_EQ(run("CFR", 0), 0);
    HeapInfo after = mallocWrap_getHeapInfo();
    EXPECT_EQ(after.mallocInfo.uordblks, before.mallocInfo.uordblks);
    run("RDFWGBV");
    EXPECT_EQ(answer, "<RD><FW BV=\"\" /></RD>");
    EXPECT_EQ(run("RDFWRBV", 0), 0);
}

TEST_F(Config, ErrorNamesAndTextWithoutADriver) {
    EXPECT_STREQ(getErrorCodeStr(-23), "LOCKED");
    EXPECT_STREQ(getErrorCodeStr(-34), "FLASHERASE");
    const char *other = getErrorCodeStr(-22);
    EXPECT_STREQ(other, "Error -22");
    // A listing formats its values elsewhere: the error text stays.
    run("RDFWGMJ");
    EXPECT_STREQ(other, "Error -22");
    // Without a comm driver the reader emitter prints the given bytes only.
    sim_clearDebugOutput();
    readerEmitter_getResponder()->emitter("abc<def", 3);
    EXPECT_NE(sim_debugOutput().find("\tdata = \"abc\"\r\n"), std::string::npos)
        << sim_debugOutput();
}

// A sub-category of the forms no table uses: 16-bit and 4-bit
// hexadecimal values, and the actions Q (set, not stored) and T (stored
// for the next start only).
uintptr_t fixtureValues[2];
int fixtureSet(int index, uintptr_t value) {
    fixtureValues[index] = value;
    return 0;
}
int fixtureGet(int index, uintptr_t *out) {
    *out = fixtureValues[index];
    return 0;
}
uint32_t fixtureModule() {
    return 999;
}
const ConfigOwner fixtureOwner = {"fixture", fixtureSet, fixtureGet, fixtureModule};
Parameter fixtureParams[] = {
    CONFIG_NUM("SH", TYPE_SHR, SUPP_G | SUPP_Q | SUPP_T | SUPP_R, ATTR_NONE, 0, &fixtureOwner, 0),
    CONFIG_NUM("B4", TYPE_BT4, SUPP_G | SUPP_Q | SUPP_T | SUPP_R, ATTR_NONE, 0, &fixtureOwner, 1),
};
ConfigList fixtureCategory, fixtureSub;

void addFixture() {
    fixtureValues[0] = fixtureValues[1] = 0;
    configMgr_initList(&fixtureCategory);
    std::strcpy(fixtureCategory.name, "ZZ");
    fixtureCategory.id = configMgr_codeId("ZZ");
    fixtureCategory.size = 2;
    fixtureCategory.subCatLen = 2;
    fixtureCategory.cmdHandler = configMgr_handleSubcode;
    fixtureCategory.responder = readerEmitter_getResponder();
    configMgr_registerConfig(&fixtureCategory);
    configMgr_initList(&fixtureSub);
    std::strcpy(fixtureSub.name, "TS");
    fixtureSub.id = configMgr_codeId("TS");
    fixtureSub.size = 2;
    fixtureSub.cmdHandler = configMgr_cmdHandler;
    fixtureSub.responder = readerEmitter_getResponder();
    for (Parameter &p : fixtureParams)
        p.item = list_head{nullptr, nullptr};
    configMgr_initParams(fixtureParams, &fixtureSub, 2);
    list_addTail(&fixtureSub.item, &fixtureCategory.configs);
}

TEST_F(Config, ShortAndFourBitHexWithQAndT) {
    addFixture();
    EXPECT_EQ(run("ZZTSQSH0x12345,B40x1F", 0), 0);
    run("ZZTSGSH,B4");
    EXPECT_EQ(answer, "<ZZ><TS SH=\"0x2345\" B4=\"0xF\" /></ZZ>");
    EXPECT_EQ(records("Saved"), ""); // Q stores nothing
    EXPECT_EQ(run("ZZTSPSH1", 0), -19);
    EXPECT_EQ(run("ZZTSTSHABCD,B47", 0), 0);
    EXPECT_EQ(records("Saved"), "ZZTSTSH0xabcd\nZZTSTB40x7");
    // The next start replays the 'T' records once and deletes them.
    fixtureValues[0] = fixtureValues[1] = 0;
    restoreSavedParameters();
    configStore_dropOneStartRecords();
    run("ZZTSGSH,B4");
    EXPECT_EQ(answer, "<ZZ><TS SH=\"0xABCD\" B4=\"0x7\" /></ZZ>");
    EXPECT_EQ(records("Saved"), "");
    // CFG lists it; R brings it back to 0.
    EXPECT_EQ(run("ZZTSR", 0), 0);
    run("ZZZZG");
    EXPECT_EQ(answer, "<ZZ><TS SH=\"0x0000\" B4=\"0x0\" /></ZZ>");
}

} // namespace
