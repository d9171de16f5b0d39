// Power cuts through the settings store: a script of storing commands (S,
// L, T, R, CFR, CFR[^AL], RD CM PL and its deletion) on 40 settings, long
// enough for two switchovers, is cut at every program and erase of the
// parallel flash it causes, and again at every one of the repair the next
// start makes. After each restart every setting has the value stored
// before the cut, the settings of the interrupted command their old or new
// value, every other parameter its factory default, and the store takes
// a new setting.
//
// The expected values come from a model of the two record lists (what
// each command leaves stored, custom defaults replayed first), not from the
// store. The reader restarts between commands, so the state before each
// command is the settings sectors' bytes: every cut starts from them. The
// work is split into shards by the number of the cut program or erase.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "../config/config_support.h"
#include "Norvane/configMgr/configTables.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/flashMgr.h"
#include "kxerrors.h"
#include "sim.h"

namespace {

using configtest::run;

constexpr uint32_t settingsFrom = 0x4000, settingsBytes = 0x4000;
constexpr int shards = 8;

struct Cut {};

// ---- a sub-category with a setting stored for one start (T) ----------------

uintptr_t oneStartValue;
int oneStartSet(int, uintptr_t value) {
    oneStartValue = value;
    return 0;
}
int oneStartGet(int, uintptr_t *out) {
    *out = oneStartValue;
    return 0;
}
uint32_t oneStartModule() {
    return 998;
}
const ConfigOwner oneStartOwner = {"oneStart", oneStartSet, oneStartGet, oneStartModule};
Parameter oneStartParams[] = {
    CONFIG_NUM("SH", TYPE_SHR, SUPP_G | SUPP_T | SUPP_R, ATTR_NONE, 0, &oneStartOwner, 0),
};
ConfigList oneStartCategory, oneStartSub;

void addOneStartCategory() {
    oneStartValue = 0;
    configMgr_initList(&oneStartCategory);
    std::strcpy(oneStartCategory.name, "ZZ");
    oneStartCategory.id = configMgr_codeId("ZZ");
    oneStartCategory.size = 2;
    oneStartCategory.subCatLen = 2;
    oneStartCategory.cmdHandler = configMgr_handleSubcode;
    configMgr_registerConfig(&oneStartCategory);
    configMgr_initList(&oneStartSub);
    std::strcpy(oneStartSub.name, "TS");
    oneStartSub.id = configMgr_codeId("TS");
    oneStartSub.size = 2;
    oneStartSub.cmdHandler = configMgr_cmdHandler;
    for (Parameter &p : oneStartParams) {
        p.item = list_head{nullptr, nullptr};
        p.resetVal = 0;
    }
    configMgr_initParams(oneStartParams, &oneStartSub, 1);
    list_addTail(&oneStartSub.item, &oneStartCategory.configs);
}

// A power-on and the start of the configuration on the settings store as
// the flash holds it; `armed` runs right after the power-on. The sweep
// starts the reader some thousand times: the decoder library's context is
// kept from one start to the next (every start pushes all its settings
// anew), and after the first start the boot code's memory layout (and its
// painting of the stacks) too.
bool bootCodeRan = false;
void bootReader(const std::function<void()> &armed = {}) {
    configMgr_testReset();
    SimConfig cfg;
    cfg.echoConsole = false;
    cfg.reportHalt = false;
    cfg.sensor = simSensorNone;
    if (!bootCodeRan) {
        simtest::boot(cfg, true);
        bootCodeRan = true;
    } else {
        sim_powerOn(cfg);
        simtest::resetFirmware(true);
    }
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    uart_init(1);
    sim_setHaltHandler([](SimHaltCause, const char *) { throw Cut{}; });
    if (armed)
        armed();
    event_testReset();
    event_init();
    notify_testReset();
    notify_init();
    cmd_testReset();
    simtest::openSettingsStore(true);
    userEvent_init();
    readerEmitter_init();
    configMgr_init();
    addOneStartCategory();
    indicate_init();
    feedback_init();
    power_init();
    feedback_open();
    decoder_open();
    configMgr_open(configMgr_normal);
}

// ---- the settings and their model ------------------------------------------

struct Setting {
    std::string head; // category and sub-category
    std::string code;
    Parameter *p = nullptr;
    bool text = false, hex = false;
    bool resets = true;    // allows R
    bool persists = false; // G, S and P without R: stored again after a clearing
    std::string factory;   // the factory default as a value text
};

std::string valueText(const Setting &s, uintptr_t v) {
    char t[32];
    if (s.text) {
        if (!v || v == configMgr_noValue)
            return "";
        return reinterpret_cast<const char *>(v);
    }
    if (s.hex)
        std::snprintf(t, sizeof t, "0x%04x", unsigned(v & 0xFFFF));
    else
        std::snprintf(t, sizeof t, "%d", int(int32_t(uint32_t(v))));
    return t;
}

std::string recordOf(const Setting &s, char action, const std::string &value) {
    std::string v = s.text ? (value.empty() ? "" : "\"" + value + "\"") : value;
    return s.head + action + s.code + v;
}

struct ModelRecord {
    std::string text;
    bool terminated = false; // stored with its terminator (RD CM PL)
    std::string stored() const {
        std::string b = text;
        if (terminated)
            b.push_back('\0');
        if (b.size() % 2)
            b.push_back('\0');
        return b;
    }
};

// What stays stored: the two record lists, and the values in force.
struct Model {
    const std::vector<Setting> *settings = nullptr;
    std::vector<ModelRecord> saved, platform;
    std::vector<std::string> current;

    bool ofSetting(const ModelRecord &r, const Setting &s) const {
        return r.text.rfind(s.head + "P" + s.code, 0) == 0 ||
               r.text.rfind(s.head + "T" + s.code, 0) == 0;
    }
    void store(std::vector<ModelRecord> &list, const Setting &s, char action,
               const std::string &value) {
        const std::string n = recordOf(s, action, value);
        bool exact = false, others = false;
        for (const ModelRecord &r : list) {
            if (r.text == n)
                exact = true;
            else if (ofSetting(r, s))
                others = true;
        }
        if (exact && !others)
            return;
        const bool keep = exact || value != s.factory;
        std::vector<ModelRecord> rest;
        for (const ModelRecord &r : list)
            if (!ofSetting(r, s))
                rest.push_back(r);
        if (keep)
            rest.push_back(ModelRecord{n, false});
        list = rest;
    }
    void dropOf(std::vector<ModelRecord> &list, const Setting &s) {
        std::vector<ModelRecord> rest;
        for (const ModelRecord &r : list)
            if (!ofSetting(r, s))
                rest.push_back(r);
        list = rest;
    }
    // The value a record sets, when it is a record of s.
    bool valueOf(const ModelRecord &r, const Setting &s, std::string *value) const {
        if (!ofSetting(r, s))
            return false;
        std::string v = r.text.substr(s.head.size() + 1 + s.code.size());
        if (s.text && v.size() >= 2)
            v = v.substr(1, v.size() - 2);
        *value = v;
        return true;
    }
    // A start: the 'T' records act once and go.
    Model started() const {
        Model m = *this;
        std::vector<ModelRecord> kept;
        for (const ModelRecord &r : m.saved) {
            bool oneStart = false;
            for (const Setting &s : *settings)
                oneStart = oneStart || r.text.rfind(s.head + "T" + s.code, 0) == 0;
            if (!oneStart)
                kept.push_back(r);
        }
        m.current = afterStart();
        m.saved = kept;
        return m;
    }
    // The values after a start: factory defaults, the custom defaults
    // replayed, then the user's records.
    std::vector<std::string> afterStart() const {
        std::vector<std::string> v;
        for (const Setting &s : *settings)
            v.push_back(s.factory);
        for (const std::vector<ModelRecord> *list : {&platform, &saved})
            for (const ModelRecord &r : *list)
                for (size_t i = 0; i < settings->size(); ++i)
                    valueOf(r, (*settings)[i], &v[i]);
        return v;
    }
};

enum Kind { kindS, kindL, kindT, kindR, kindCFR, kindClearAll, kindPL, kindPLDelete };

struct Command {
    Kind kind;
    size_t setting;
    std::string value;

    std::string text(const std::vector<Setting> &set) const {
        const Setting &s = set[setting];
        std::string v = s.text ? "\"" + value + "\"" : value;
        switch (kind) {
        case kindS:
            return s.head + "S" + s.code + v;
        case kindL:
            return s.head + "L" + s.code + v;
        case kindT:
            return s.head + "T" + s.code + v;
        case kindR:
            return s.head + "R" + s.code;
        case kindCFR:
            return "CFR";
        case kindClearAll:
            return "CFR[^AL]";
        case kindPL:
            return "RDCMXPL[" + recordOf(s, 'P', value) + "]";
        case kindPLDelete:
            return "RDCMXPL[^" + recordOf(s, 'P', value) + "]";
        }
        return "";
    }

    void apply(Model &m) const {
        const std::vector<Setting> &set = *m.settings;
        const Setting &s = set[setting];
        switch (kind) {
        case kindS:
            m.current[setting] = value;
            m.store(m.saved, s, 'P', value);
            break;
        case kindT:
            m.current[setting] = value;
            m.store(m.saved, s, 'T', value);
            break;
        case kindL:
            m.current[setting] = value;
            m.store(m.platform, s, 'P', value);
            break;
        case kindR:
            if (!s.resets)
                break; // refused
            m.current[setting] = s.factory;
            m.dropOf(m.saved, s);
            break;
        case kindCFR: {
            // Factory defaults where R is allowed, the user's records of
            // those gone, then the custom defaults replayed over them.
            for (size_t i = 0; i < set.size(); ++i) {
                if (!set[i].resets)
                    continue;
                m.dropOf(m.saved, set[i]);
                m.current[i] = set[i].factory;
            }
            for (const ModelRecord &r : m.platform)
                for (size_t i = 0; i < set.size(); ++i)
                    m.valueOf(r, set[i], &m.current[i]);
            break;
        }
        case kindClearAll: {
            std::vector<ModelRecord> kept;
            for (const ModelRecord &r : m.saved)
                for (size_t i = 0; i < set.size(); ++i)
                    if (set[i].persists && m.current[i] != set[i].factory &&
                        r.text == recordOf(set[i], 'P', m.current[i]))
                        kept.push_back(r);
            m.saved = kept;
            m.platform.clear();
            for (size_t i = 0; i < set.size(); ++i)
                if (set[i].persists && m.current[i] != set[i].factory)
                    m.store(m.saved, set[i], 'P', m.current[i]);
            break;
        }
        case kindPL: {
            ModelRecord n{recordOf(s, 'P', value), true};
            std::vector<ModelRecord> rest;
            for (const ModelRecord &r : m.platform)
                if (r.stored() != n.stored())
                    rest.push_back(r);
            rest.push_back(n);
            m.platform = rest;
            break;
        }
        case kindPLDelete: {
            ModelRecord gone{recordOf(s, 'P', value), true};
            std::vector<ModelRecord> rest;
            for (const ModelRecord &r : m.platform)
                if (r.stored() != gone.stored())
                    rest.push_back(r);
            m.platform = rest;
            break;
        }
        }
    }
};

// ---- the sweep -------------------------------------------------------------

// A value for a message: long texts shortened.
std::string shown(const std::string &v) {
    return v.size() > 12 ? v.substr(0, 12) + "...(" + std::to_string(v.size()) + ")" : v;
}

// The settings whose values differ, as "name: got / wanted" lines.
std::string differences(const std::vector<Setting> &set, const std::vector<std::string> &got,
                        const std::vector<std::string> &want) {
    std::string out;
    for (size_t i = 0; i < set.size() && i < got.size() && i < want.size(); ++i)
        if (got[i] != want[i])
            out += set[i].head + set[i].code + ": '" + shown(got[i]) + "' / '" + shown(want[i]) +
                   "'\n";
    return out;
}

class SettingsCuts : public ::testing::TestWithParam<int> {
  public:
    std::vector<uint8_t> nor = std::vector<uint8_t>(SIM_NOR_BYTES, 0xFF);
    std::vector<uint8_t> spi = std::vector<uint8_t>(SIM_SPI_FLASH_BYTES, 0xFF);
    std::vector<uint8_t> otp = std::vector<uint8_t>(SIM_SPI_OTP_BYTES, 0xFF);
    std::vector<Setting> settings;
    std::map<Parameter *, std::string> cleanValues; // every parameter after a clean start
    std::vector<Command> script;

    void SetUp() override {
        SimFlashMemory m;
        m.nor = nor.data();
        m.spi = spi.data();
        m.otp = otp.data();
        sim_flashSetMemory(m);
    }
    void TearDown() override {
        sim_setHaltHandler(nullptr);
        sim_flashSetMemory(SimFlashMemory{});
        configMgr_testReset();
    }

    static std::string paramValue(Parameter *p) {
        uintptr_t v = 0;
        if (!p->get || p->get(p, &v) != 0)
            return "?";
        if (p->prop.type == TYPE_STR)
            return !v || v == configMgr_noValue ? "<none>" : reinterpret_cast<const char *>(v);
        return std::to_string(uint32_t(v));
    }

    void chooseSettings() {
        struct Pick {
            std::vector<Setting> *out;
            int enables;
        } pick{&settings, 0};
        configMgr_forEachParameter(
            [](ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
                Pick *k = static_cast<Pick *>(ctx);
                std::string c = cat->name, s = sub->name, n = p->name;
                bool enable = c == "SY" && n == "EN" && p->prop.type == TYPE_INT &&
                              (p->prop.act & 0x0F) == 0x0F;
                bool other = (c == "RD" && s == "RR" && n == "IS") ||
                             (c == "FW" && s == "IM" && n == "MH") ||
                             (c == "RD" && s == "TC" && n == "MD");
                if (!enable && !other)
                    return;
                k->enables += enable;
                Setting st;
                st.head = c + s;
                st.code = n;
                st.p = p;
                st.text = p->prop.type == TYPE_STR;
                st.resets = (p->prop.act & SUPP_R) != 0;
                st.persists = (p->prop.act & (SUPP_G | SUPP_S | SUPP_P | SUPP_R)) ==
                              (SUPP_G | SUPP_S | SUPP_P);
                st.factory = valueText(st, p->resetVal);
                k->out->push_back(st);
            },
            &pick);
        // Settings that move another parameter along (shared decoder
        // properties) are left out: each must change alone.
        auto everything = [] {
            std::vector<std::string> all;
            configMgr_forEachParameter(
                [](ConfigList *, ConfigList *, Parameter *p, void *ctx) {
                    static_cast<std::vector<std::string> *>(ctx)->push_back(paramValue(p));
                },
                &all);
            return all;
        };
        for (size_t i = 0; i < settings.size();) {
            const Setting &s = settings[i];
            std::vector<std::string> was = everything();
            std::string mine = valuesNow()[i];
            std::string other = s.text ? "\"x\"" : s.factory == "1" ? "0" : "1";
            run(s.head + "P" + s.code + other, 0);
            std::vector<std::string> now = everything();
            run(s.text ? s.head + "R" + s.code : s.head + "P" + s.code + mine, 0);
            size_t changed = 0;
            for (size_t k = 0; k < now.size(); ++k)
                changed += now[k] != was[k];
            if (changed == 1 && everything() == was)
                ++i;
            else
                settings.erase(settings.begin() + long(i));
        }
        for (size_t enables = 0, i = 0; i < settings.size();) {
            if (settings[i].code == "EN" && ++enables > 36)
                settings.erase(settings.begin() + long(i));
            else
                ++i;
        }
        Setting oneStart;
        oneStart.head = "ZZTS";
        oneStart.code = "SH";
        oneStart.p = &oneStartParams[0];
        oneStart.hex = true;
        oneStart.factory = "0x0000";
        settings.push_back(oneStart);
    }

    size_t indexOf(const std::string &head, const std::string &code) const {
        for (size_t i = 0; i < settings.size(); ++i)
            if (settings[i].head == head && settings[i].code == code)
                return i;
        return settings.size();
    }

    // The script: every setting stored, custom defaults, resets, the
    // clearing commands, and a long text stored again and again so that
    // both sectors fill.
    void writeScript() {
        const size_t text = indexOf("RDRR", "IS"), mirror = indexOf("FWIM", "MH");
        const size_t trigger = indexOf("RDTC", "MD"), oneStart = indexOf("ZZTS", "SH");
        auto other = [&](size_t i) { return settings[i].factory == "1" ? "0" : "1"; };
        const std::string longA(300, 'a'), longB(300, 'b');
        for (size_t i = 0; i < settings.size(); ++i) {
            if (i == oneStart)
                script.push_back({kindT, i, "0x1234"});
            else if (i == text)
                script.push_back({kindS, i, longA});
            else if (i == trigger)
                script.push_back({kindS, i, "0"});
            else
                script.push_back({kindS, i, other(i)});
        }
        script.push_back({kindL, 0, settings[0].factory});
        script.push_back({kindL, 1, settings[1].factory});
        script.push_back({kindS, 1, settings[1].factory}); // back to the default: deleted
        script.push_back({kindPL, 2, settings[2].factory});
        script.push_back({kindPL, trigger, "2"});
        script.push_back({kindL, trigger, "2"}); // finds the RD CM PL record
        script.push_back({kindS, 0, other(0)});  // the same as stored: nothing written
        script.push_back({kindR, 3, ""});
        script.push_back({kindR, mirror, ""}); // not allowed: -19
        for (int k = 0; k < 12; ++k)
            script.push_back({kindS, text, k % 2 ? longA : longB});
        script.push_back({kindPLDelete, 2, settings[2].factory});
        script.push_back({kindCFR, 0, ""});
        for (size_t i = 4; i < 14; ++i)
            script.push_back({kindS, i, other(i)});
        script.push_back({kindT, oneStart, "0x00ab"});
        script.push_back({kindL, 5, settings[5].factory});
        script.push_back({kindClearAll, 0, ""});
        for (int k = 0; k < 14; ++k)
            script.push_back({kindS, text, k % 2 ? longA : longB});
        script.push_back({kindS, 14, settings[14].factory});
        script.push_back({kindS, 15, other(15)});
    }

    static int expectedResult(const Command &c, const std::vector<Setting> &set) {
        if (c.kind == kindR && !set[c.setting].resets)
            return ERR_NOTSUPP;
        return 0;
    }

    // Values now, one per setting.
    std::vector<std::string> valuesNow() const {
        std::vector<std::string> v;
        for (const Setting &s : settings) {
            uintptr_t raw = 0;
            if (s.p->get(s.p, &raw) != 0)
                v.push_back("?");
            else
                v.push_back(valueText(s, raw));
        }
        return v;
    }

    std::vector<uint8_t> settingsBytes_() const {
        return std::vector<uint8_t>(nor.begin() + settingsFrom,
                                    nor.begin() + settingsFrom + settingsBytes);
    }
    void restore(const std::vector<uint8_t> &bytes) {
        std::copy(bytes.begin(), bytes.end(), nor.begin() + settingsFrom);
    }

    // After a restart: each setting has one of the values allowed (before
    // or after the interrupted command; with `consumed` also as a start
    // that used up the 'T' records would leave it), every other parameter
    // its clean value, and the store opens usable and takes a setting.
    void checkRestart(const std::vector<Model> &allowed, const std::string &where) {
        std::vector<std::vector<std::string>> values;
        for (const Model &m : allowed)
            values.push_back(m.afterStart());
        std::vector<std::string> v = valuesNow();
        for (size_t i = 0; i < settings.size(); ++i) {
            bool ok = false;
            std::string expected;
            for (const std::vector<std::string> &e : values) {
                ok = ok || v[i] == e[i];
                expected += " '" + shown(e[i]) + "'";
            }
            EXPECT_TRUE(ok) << where << ": " << settings[i].head << settings[i].code << " is '"
                            << shown(v[i]) << "', not one of" << expected;
        }
        for (const auto &[p, value] : cleanValues)
            EXPECT_EQ(paramValue(p), value) << where << ": " << p->name;
        EXPECT_TRUE(flashMgr_state().usable) << where;
        // One more setting stored (its other value).
        const Setting &probe = settings[20];
        const std::string other = v[20] == "1" ? "0" : "1";
        EXPECT_EQ(run(probe.head + "S" + probe.code + other, 0), 0) << where;
    }

    // From the settings bytes `start`: a start, checked against `whole`;
    // then a start cut at its program or erase r, for every r of that
    // start, each followed by a start checked against `allowed`.
    void startsFrom(const std::vector<uint8_t> &start, const std::vector<Model> &whole,
                    const std::vector<Model> &allowed, uint32_t seed, const std::string &where) {
        restore(start);
        bootReader();
        const uint32_t steps = sim_flashOps(simFlashNor);
        checkRestart(whole, where + ", restart");
        for (uint32_t r = 1; r <= steps; ++r) {
            restore(start);
            bool cut = false;
            try {
                bootReader([&] { sim_flashCut(simFlashNor, r, seed + 7919 * r); });
            } catch (const Cut &) {
                cut = true;
            }
            EXPECT_TRUE(cut) << where << ": no cut at step " << r << " of the start";
            bootReader();
            checkRestart(allowed, where + ", start cut at " + std::to_string(r));
        }
    }
};

TEST_P(SettingsCuts, EverySettingKeepsItsValueThroughACutAtAnyStep) {
    const uint32_t shard = uint32_t(GetParam());
    // Sector 0 nearly full of deleted records, so that the script's first
    // settings switch sectors.
    bootReader();
    for (int i = 0; i < 60; ++i) {
        std::string filler(110, char('A' + i % 26));
        ASSERT_EQ(flashMgr_write(21, reinterpret_cast<const uint8_t *>(filler.data()),
                                 uint32_t(filler.size())),
                  0);
        ASSERT_EQ(flashMgr_delete(21, reinterpret_cast<const uint8_t *>(filler.data()),
                                  uint32_t(filler.size())),
                  0);
    }
    bootReader();
    chooseSettings();
    ASSERT_EQ(settings.size(), 40u);
    configMgr_forEachParameter(
        [](ConfigList *, ConfigList *, Parameter *p, void *ctx) {
            auto *self = static_cast<SettingsCuts *>(ctx);
            for (const Setting &s : self->settings)
                if (s.p == p)
                    return;
            self->cleanValues[p] = paramValue(p);
        },
        this);
    writeScript();

    Model model;
    model.settings = &settings;
    model.current = valuesNow();
    std::vector<uint8_t> boundary = settingsBytes_();
    uint32_t opNumber = 0, cuts = 0, switchovers = 0;
    for (size_t i = 0; i < script.size() && !HasFailure(); ++i) {
        const Command &c = script[i];
        const std::string text = c.text(settings);
        // Each command runs on a reader just started from the bytes before
        // it (a second start since the last command: 'T' records used up).
        model = model.started();
        Model after = model;
        c.apply(after);
        // The command uncut, from the state before it.
        restore(boundary);
        bootReader();
        const uint32_t from = sim_flashOps(simFlashNor);
        ASSERT_EQ(run(text, 0), expectedResult(c, settings)) << text;
        const uint32_t ops = sim_flashOps(simFlashNor) - from;
        EXPECT_EQ(differences(settings, valuesNow(), after.current), "") << text;
        switchovers += flashMgr_state().switchovers;
        const std::vector<uint8_t> done = settingsBytes_();
        // Cut at each of its programs and erases of this shard.
        for (uint32_t j = 1; j <= ops; ++j) {
            const uint32_t number = opNumber + j;
            if (number % shards != shard)
                continue;
            ++cuts;
            const std::string where = "command " + std::to_string(i) + " (" + text.substr(0, 24) +
                                      ") cut at " + std::to_string(j) + " of " +
                                      std::to_string(ops);
            restore(boundary);
            bootReader();
            sim_flashCut(simFlashNor, j, number);
            bool cut = false;
            try {
                run(text, 0);
            } catch (const Cut &) {
                cut = true;
            }
            ASSERT_TRUE(cut) << where;
            // The restart: the values before or after the command; then a
            // cut at each step of that restart's repair (a start cut after
            // it used up 'T' records may leave them used up).
            startsFrom(settingsBytes_(), {model, after},
                       {model, after, model.started(), after.started()}, number, where);
        }
        // The restart between this command and the next, cut at each of
        // its steps too (the deletion of 'T' records).
        if (opNumber % shards == shard)
            startsFrom(done, {after}, {after, after.started()}, opNumber,
                       "start after command " + std::to_string(i));
        opNumber += ops;
        restore(done);
        bootReader();
        model = after.started();
        EXPECT_EQ(differences(settings, valuesNow(), model.current), "") << "start after " << text;
        boundary = settingsBytes_();
    }
    // The script went through two switchovers.
    EXPECT_EQ(switchovers, 2u);
    EXPECT_GT(cuts, opNumber / shards - 1);
    std::printf("%u programs and erases, %u of them cut here\n", opNumber, cuts);
}

INSTANTIATE_TEST_SUITE_P(Shards, SettingsCuts, ::testing::Range(0, shards));

} // namespace
