/*
 * Builds and serves the tree that commands are looked up in: a root, category nodes, sub-category
 * nodes and the parameters linked under them. configMgr_init must run first; a category can then
 * be built early on its own, and configMgr_open builds the rest, hands out the responder and
 * restores the stored values. Lookups compare codes packed into integers, while other functions
 * walk the whole tree to turn a parameter back into its command text. The manager also owns a few
 * parameters, reached through configMgr_setParam and configMgr_getParam, whose effects depend on
 * whether opening is still going on.
 */
#include "Norvane/configMgr/configMgr.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/cmd/cmd.h"
#include "Norvane/comm/comm.h"
#include "Norvane/configMgr/configTables.h"
#include "Norvane/configMgr/lock.h"
#include "Norvane/userEvent/userEvent.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/fileCommands.h"
#include "Norvane/storage/fileSystem.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// The do/while makes the macro a single statement, so it can stand under an if without braces. The
// text of the condition goes into the log call.
#define CONFIG_ASSERT(c)                                                                           \
    do {                                                                                           \
        if (!(c))                                                                                  \
            log_assertionFailure(#c, "configMgr", __LINE__, true);                                 \
    } while (0)

ConfigList configManager;
bool processOpen = false;
bool preserveCommMode = false;

namespace {

// Starts at 1 because 0 marks a module that has no id yet.
uint32_t nextModuleID = 1;
uint32_t moduleID = 0;
bool initDone = false;
// Set only through configMgr_testSetLocked; configMgr_checkConfigLock combines it with the real
// lock state.
bool locked = false;
uintptr_t enterBL = 0;

// Puts the first character in the highest byte used, so "BT" (0x42, 0x54) gives 0x4254. Four
// characters fill the result; with more, the earliest ones would be shifted out.
uint32_t packCode(const uint8_t *cmd, int len) {
    uint32_t id = 0;
    for (int i = 0; i < len; ++i)
        id = (id << 8) | cmd[i];
    return id;
}

void setName(ConfigList *list, const char *code) {
    std::snprintf(list->name, sizeof list->name, "%s", code);
}

// The comm-mode codes of CM MO CM, in table order.
struct CommModeCode {
    const char *code;
    uint32_t mode;
};
// Searched in both directions: by code when setting, by mode when reading. Codes and modes must
// therefore each stay unique, or the first match wins.
constexpr CommModeCode commModeStrings[] = {
    {"SE", 0x20000000}, {"UK", 0x40000000}, {"UC", 0x40000001}, {"UV", 0x40000002},
    {"UN", 0x40000003}, {"UP", 0x40000004}, {"BT", 0x20000001}, {"BK", 0x20000002},
    {"IP", 0x40000005}, {"BU", 0x20000003},
};

// The value is a pointer to text, not a number. A text that matches no code reaches the owner as
// 0xFFFFFFFF. p->val is not written here, unlike in configMgr_stdSet.
int setParamCMMOCM_(Parameter *p, uintptr_t value) {
    if (value == 0 || value == configMgr_noValue)
        return ERR_INVAL;
    const char *text = reinterpret_cast<const char *>(value);
    uintptr_t mode = 0xFFFFFFFFu;
    for (const CommModeCode &c : commModeStrings) {
        if (std::strcmp(text, c.code) == 0) {
            mode = c.mode;
            break;
        }
    }
    p->owner->setParam(int(p->enumVal), mode);
    return 0;
}

// Hands back a pointer to the code in the table, which has static lifetime and must not be freed.
// A mode that the table lacks gives ERR_INVAL and leaves *out alone.
int getParamCMMOCM_(Parameter *p, uintptr_t *out) {
    uintptr_t mode = 0;
    int r = p->owner->getParam(int(p->enumVal), &mode);
    if (r < 0)
        return r;
    for (const CommModeCode &c : commModeStrings) {
        // The cast drops the upper half of a 64-bit value; without the second test 0x140000000
        // would be taken for UK's 0x40000000.
        if (uint32_t(mode) == c.mode && mode <= 0xFFFFFFFFu) {
            *out = reinterpret_cast<uintptr_t>(c.code);
            return 0;
        }
    }
    return ERR_INVAL;
}

// Runs once per sub-category, guarded by the built flag: a second pass would reset list heads in
// use and link the same nodes again.
void initSubCategory(Category &cat, SubCategory &sub) {
    if (sub.built)
        return;
    ConfigList *list = &sub.node;
    configMgr_initList(list);
    setName(list, sub.code);
    list->size = 2;
    if (sub.commandList) {
        // With -1 findConfigListItem finds nothing below this node, so the rest of the command is
        // left to the sub-category's own handler.
        list->subCatLen = -1;
        list->action = Set_X;
        list->cmdHandler = sub.commandList;
    } else {
        list->subCatLen = 0;
        list->cmdHandler = configMgr_cmdHandler;
    }
    if (sub.params)
        configMgr_initParams(sub.params, list, sub.count);
    list_addTail(&list->item, &cat.node.configs);
    list->id = packCode(reinterpret_cast<const uint8_t *>(sub.code), int(std::strlen(sub.code)));
    // Has to follow the general choice of handler above, which it overrides for this one
    // sub-category.
    if (std::strcmp(cat.code, "RD") == 0 && std::strcmp(sub.code, "QD") == 0)
        list->cmdHandler = processRDQD;
    for (int i = 0; i < sub.count; ++i) {
        Parameter *p = &sub.params[i];
        p->moduleID = p->owner->moduleID();
        if (p->prop.type == TYPE_STR) {
            p->resetVal =
                p->declNoValue ? configMgr_noValue : reinterpret_cast<uintptr_t>(p->declText);
        } else {
            // Going through uint32_t keeps the upper half clear where uintptr_t has 64 bits: a
            // default of -1 is held as 0xFFFFFFFF, not sign-extended.
            p->resetVal = uintptr_t(uint32_t(p->declNumber));
        }
        // The replacement must come before the set call below, because this parameter's reset
        // value is a code text that has to be translated into a mode first.
        if (configMgr_isCommMode(p)) {
            p->set = setParamCMMOCM_;
            p->get = getParamCMMOCM_;
        }
        p->val = p->resetVal;
        // With noStartSet the owner is not told the reset value, though p->val still holds it. The
        // setter's result is not looked at.
        if (!sub.noStartSet && p->set)
            p->set(p, p->resetVal);
    }
    sub.built = true;
}

// The built flag lets configMgr_open go over every category even when some were built earlier.
// Categories stand in the root's list in the order they were built, not in table order.
void initCategory(Category &cat) {
    if (cat.built)
        return;
    configMgr_initList(&cat.node);
    setName(&cat.node, cat.code);
    cat.node.size = 2;
    cat.node.id = configMgr_codeId(cat.code);
    cat.node.subCatLen = cat.subCatLen;
    cat.node.cmdHandler = configMgr_handleSubcode;
    configMgr_registerConfig(&cat.node);
    for (int i = 0; i < cat.count; ++i)
        initSubCategory(cat, cat.subs[i]);
    cat.built = true;
}

// Needs configMgr_init first, since building a category links it to the root's list. A code that
// is not in the table builds nothing.
void initCategoryCode(const char *code) {
    CONFIG_ASSERT(initDone);
    for (int i = 0; i < configCategoryCount; ++i) {
        if (std::strcmp(configCategories[i].code, code) == 0)
            initCategory(configCategories[i]);
    }
}

// Recurses until a node has no children, so it reaches only nodes already linked in. This is why
// configMgr_open calls it after building all categories.
void setResponder(ConfigList *list, Responder *r) {
    list->responder = r;
    for (list_head *n = list->configs.next; n != &list->configs; n = n->next)
        setResponder(list_entry(n, ConfigList, item), r);
}

} // namespace

// This and the three functions below build one category ahead of configMgr_open, which then skips
// it.
void configBT_init() {
    initCategoryCode("BT");
}
void configRD_init() {
    initCategoryCode("RD");
}
void configSY_init() {
    initCategoryCode("SY");
}
void configVZ_init() {
    initCategoryCode("VZ");
}

// Gives out an id at the first call and returns the same one afterwards. The numbers depend on the
// order in which modules first ask, so they mean nothing beyond the running program.
uint32_t configMgr_handleModuleID(uint32_t *uniqueID) {
    if (*uniqueID == 0)
        *uniqueID = nextModuleID++;
    return *uniqueID;
}

uint32_t configMgr_moduleID() {
    return configMgr_handleModuleID(&moduleID);
}

bool configMgr_isNumeric(const Parameter *p) {
    return (p->prop.type & TYPE_NUMBER) != 0;
}

bool configMgr_isText(const Parameter *p) {
    return p->prop.type == TYPE_STR;
}

// Null and configMgr_noValue are both "no text" and must not be read as pointers to characters.
bool configMgr_hasDefaultText(const Parameter *p) {
    return configMgr_isText(p) && p->resetVal != 0 && p->resetVal != configMgr_noValue;
}

bool configMgr_isCommMode(const Parameter *p) {
    return p->owner == &owner_main && p->enumVal == 0;
}

// Judges by the owner of the first parameter alone. The empty test must come first: on an empty
// list, list_entry would turn the list head itself into a bogus Parameter.
bool configMgr_isQualData(const ConfigList *sub) {
    return sub && sub->subCatLen == 0 && !list_empty(&sub->params) &&
           list_entry(sub->params.next, Parameter, item)->owner == &owner_qualData;
}

// Heads must be set up before anything is linked or walked, as the loops here end only on coming
// back to the head.
void configMgr_initList(ConfigList *list) {
    CONFIG_ASSERT(list);
    list_init(&list->item);
    list_init(&list->configs);
    list_init(&list->params);
}

// Links the table's own elements without copying, so the array must outlive the list, and an
// element can be in only one such list at a time.
void configMgr_initParams(Parameter *params, ConfigList *list, int count) {
    CONFIG_ASSERT(params && list);
    for (int i = 0; i < count; ++i)
        list_addTail(&params[i].item, &list->params);
}

int configMgr_registerConfig(ConfigList *category) {
    list_addTail(&category->item, &configManager.configs);
    return 0;
}

void configMgr_init() {
    if (initDone)
        return;
    configMgr_initList(&configManager);
    setName(&configManager, "CFG");
    configManager.id = configMgr_codeId("CF");
    configManager.size = 0;
    // Category codes have two letters, so findConfigListItem on the root compares two characters.
    configManager.subCatLen = 2;
    configManager.cmdHandler = processCmd;
    configManager.isCmd = isCommand;
    configStore_init();
    initDone = true;
}

void configMgr_open(int recover) {
    CONFIG_ASSERT(initDone);
    // While this is set, configMgr_setParam neither enters exit-log mode nor sends the enterBL
    // command, so values applied during opening do not trigger those actions.
    processOpen = true;
    configStore_open();
    // Recovering the platform clears both storage classes; recovering parameters clears only the
    // saved ones. Both must happen before the restores below.
    if (recover == configMgr_recoverParams || recover == configMgr_recoverPlatform)
        storage_removeAll(&savedParams);
    if (recover == configMgr_recoverPlatform)
        storage_removeAll(&platParams);
    for (int i = 0; i < configCategoryCount; ++i)
        initCategory(configCategories[i]);
    setResponder(&configManager, readerEmitter_getResponder());
    lock_open();
    // Platform values go first and saved values second. Both need the complete tree.
    restorePlatformParameters();
    restoreSavedParameters();
    // A script left by an upgrade runs once.
    fileCommands_processPostUpgrade();
    // Qualification results kept through an upgrade have been replayed.
    configMgr_handleQualBitsAsSettings(true);
    configStore_dropOneStartRecords();
    processOpen = false;
}

ConfigList *configMgr_getConfigMgr() {
    return &configManager;
}

bool configMgr_isOpening() {
    return processOpen;
}

// Returns null for a text shorter than the code length, and for a node whose subCatLen is neither
// 2 nor 4. Characters after the code are ignored.
ConfigList *findConfigListItem(ConfigList *config, const uint8_t *cmd, int len) {
    if (!config || !cmd || len < 1)
        return nullptr;
    uint32_t want;
    if (config->subCatLen == 2 && len >= 2)
        want = packCode(cmd, 2);
    else if (config->subCatLen == 4 && len >= 4)
        want = packCode(cmd, 4);
    else
        return nullptr;
    for (list_head *n = config->configs.next; n != &config->configs; n = n->next) {
        ConfigList *c = list_entry(n, ConfigList, item);
        // For two-letter codes only the low 16 bits of the id count: "UP" is looked for as 0x5550.
        uint32_t id = config->subCatLen == 2 ? (c->id & 0xFFFF) : c->id;
        if (id == want)
            return c;
    }
    return nullptr;
}

// Only the first size bytes are compared, so cmd may carry the parameter's input behind its code.
// A cmd shorter than that gives null.
Parameter *findParameterListItem(ConfigList *config, const void *cmd, int len, int size) {
    CONFIG_ASSERT(size == 2 || size == 4);
    CONFIG_ASSERT(config && cmd);
    if (len < size)
        return nullptr;
    uint32_t want = packCode(static_cast<const uint8_t *>(cmd), size);
    for (list_head *n = config->params.next; n != &config->params; n = n->next) {
        Parameter *p = list_entry(n, Parameter, item);
        if (p->id == want)
            return p;
    }
    return nullptr;
}

// Expects terminated text that starts with the category code. Both outputs are set together or
// stay null; the return value is the category, not the sub-category.
ConfigList *findCatAndSubCat(ConfigList **category, ConfigList **subCat, const uint8_t *param) {
    *category = nullptr;
    *subCat = nullptr;
    size_t len = std::strlen(reinterpret_cast<const char *>(param));
    if (len < 2)
        return nullptr;
    for (list_head *n = configManager.configs.next; n != &configManager.configs; n = n->next) {
        ConfigList *cat = list_entry(n, ConfigList, item);
        // The sub-category is looked for in the category the text names
        // ("SYUPC0..." is not the CM category's "UP").
        if (std::strncmp(cat->name, reinterpret_cast<const char *>(param), 2) != 0)
            continue;
        ConfigList *sub = findConfigListItem(cat, param + 2, int(len - 2));
        if (sub) {
            *category = cat;
            *subCat = sub;
            return cat;
        }
    }
    return nullptr;
}

// Searches by list membership, not by code, so it also works where codes repeat between
// sub-categories. The outputs are written only on success.
bool configMgr_findOwnerLists(const Parameter *p, ConfigList **category, ConfigList **sub) {
    for (list_head *n = configManager.configs.next; n != &configManager.configs; n = n->next) {
        ConfigList *cat = list_entry(n, ConfigList, item);
        for (list_head *s = cat->configs.next; s != &cat->configs; s = s->next) {
            ConfigList *list = list_entry(s, ConfigList, item);
            if (list_contains(&list->params, &p->item)) {
                *category = cat;
                *sub = list;
                return true;
            }
        }
    }
    return false;
}

// The next link is read after visit returns, so visit must not unlink or relink the parameter it
// is given.
void configMgr_forEachParameter(ConfigVisit visit, void *ctx) {
    for (list_head *n = configManager.configs.next; n != &configManager.configs; n = n->next) {
        ConfigList *cat = list_entry(n, ConfigList, item);
        for (list_head *s = cat->configs.next; s != &cat->configs; s = s->next) {
            ConfigList *sub = list_entry(s, ConfigList, item);
            for (list_head *q = sub->params.next; q != &sub->params; q = q->next)
                visit(cat, sub, list_entry(q, Parameter, item), ctx);
        }
    }
}

// Writes category, sub-category, the letter P and the parameter name. The P stands where the
// action goes, and configMgr_modifyAction can replace it. strBuf needs room for
// configMgr_maxParamLength bytes, terminator included.
uint8_t *configMgr_getParamStr(uint32_t module, uint32_t enumVal, uint8_t *strBuf) {
    if (!configManager.configs.next) // the tree is not built yet
        return nullptr;
    for (list_head *n = configManager.configs.next; n != &configManager.configs; n = n->next) {
        ConfigList *cat = list_entry(n, ConfigList, item);
        for (list_head *s = cat->configs.next; s != &cat->configs; s = s->next) {
            ConfigList *sub = list_entry(s, ConfigList, item);
            for (list_head *q = sub->params.next; q != &sub->params; q = q->next) {
                Parameter *p = list_entry(q, Parameter, item);
                // Deprecated entries are passed over, so another parameter with the same module
                // and enumVal can still be found.
                if (p->moduleID != module || p->enumVal != enumVal ||
                    (p->prop.attr & ATTR_DEPRECATED))
                    continue;
                char text[64];
                int n = std::snprintf(text, sizeof text, "%s%sP%s", cat->name, sub->name, p->name);
                // snprintf returns the length the full text needs, even if it had to cut it, so
                // this test looks at the real length.
                if (n >= configMgr_maxParamLength) {
                    utility_printDecimal(n, "Parameter is bigger than expected! Size: ");
                    return nullptr;
                }
                std::memcpy(strBuf, text, size_t(n) + 1);
                return strBuf;
            }
        }
    }
    utility_printDecimal(int32_t(enumVal), "Failed to Locate Parameter: ");
    return nullptr;
}

// Changes the text in place and returns the same pointer on success and on failure, so the result
// does not tell whether the action was replaced.
uint8_t *configMgr_modifyAction(uint8_t *param, uint32_t action) {
    size_t len = std::strlen(reinterpret_cast<char *>(param));
    if (len > configMgr_maxParamLength) {
        utility_printDecimal(int32_t(len), "Parameter is too large: ");
        return param;
    }
    ConfigList *cat, *sub;
    if (!findCatAndSubCat(&cat, &sub, param))
        return param;
    // The action follows both codes: with a two-letter sub-category it is at index 4. A text that
    // ends before it stays as it is, which keeps the terminator intact.
    size_t at = 2 + size_t(cat->subCatLen);
    if (at < len)
        param[at] = uint8_t(action);
    return param;
}

// Replaces everything after the parameter code, in place. The buffer must have
// configMgr_maxParamBufLength + 1 bytes, whatever the length of the present text.
uint8_t *configMgr_modifyParamInput(uint8_t *param, const char *input) {
    ConfigList *cat, *sub;
    if (!findCatAndSubCat(&cat, &sub, param)) {
        utility_printStrNoCR("Could not find param to modify: ");
        utility_printStr(reinterpret_cast<char *>(param));
        return param;
    }
    size_t len = std::strlen(reinterpret_cast<char *>(param));
    if (len > configMgr_maxParamLength) {
        utility_printDecimal(int32_t(len), "Parameter is too large: ");
        return param;
    }
    // Category, sub-category, one action letter and a two-character parameter code are kept: 7
    // characters for a two-letter sub-category. A shorter text is kept whole and the input
    // appended.
    size_t cut = 2 + size_t(cat->subCatLen) + 1 + 2;
    if (cut > len)
        cut = len;
    size_t room = configMgr_maxParamBufLength - cut;
    size_t in = std::strlen(input);
    if (in > room) {
        utility_printDecimal(int32_t(room), "Parameter input is too large: ");
        return param;
    }
    std::memcpy(param + cut, input, in + 1);
    return param;
}

// A prefix test: data may go on after the command. Returns 0 for a match, so the result must not
// be used as a truth value.
int isCommand(ConfigList *, const char *cmd, const char *data) {
    if (!cmd || !data)
        return ERR_NODATA;
    return std::strncmp(cmd, data, std::strlen(cmd)) == 0 ? 0 : ERR_NOTSUPP;
}

void configMgr_forwardCommToBase(int) {}

// Acts only on a change of state, so repeated calls do nothing more. On entering, a settings file
// with content is kept; on leaving, the ioctl is sent only if there is a host connection.
void configMgr_exitLogging(bool enable) {
    if (enable && !processExitLog) {
        uint32_t size = 0;
        if (fileSystem_getFileSize(".settings.txt", &size) != 0 || size == 0)
            fileSystem_eraseFile(".settings.txt");
    } else if (!enable && processExitLog && commHost) {
        comm_ioctl(commHost, commIoctl_crlf, nullptr);
    }
    processExitLog = enable;
}

int configMgr_setParam(int index, uintptr_t value) {
    switch (index) {
    case configMgrParam_verbosity: {
        // Numbers arrive as 32-bit words: -1 enters exit-log mode (never
        // stored), other negative levels are refused, larger ones are 3;
        // a level leaves exit-log mode.
        int32_t level = int32_t(uint32_t(value));
        if (level == configMgr_verbLevelExitLog) {
            // During opening, -1 is accepted without any effect and the current level stays.
            if (!processOpen)
                configMgr_exitLogging(true);
            return 0;
        }
        if (level < 0)
            return ERR_INVAL;
        if (processExitLog)
            configMgr_exitLogging(false);
        if (level > configMgr_verbLevelDisableXML)
            level = configMgr_verbLevelDisableXML;
        savedVerboseLevel = level;
        currVerboseLevel = level;
        return 0;
    }
    case configMgrParam_recover:
        if (value == 0 || value == configMgr_noValue)
            return ERR_INVAL;
        return configStore_recover(reinterpret_cast<const char *>(value));
    case configMgrParam_platformCmd:
        // initSubCategory passes configMgr_noValue for a text parameter declared without a value,
        // so here it means there is nothing to run and is no error.
        if (value == configMgr_noValue)
            return 0;
        if (value == 0)
            return ERR_INVAL;
        return configStore_platformCommand(reinterpret_cast<const char *>(value));
    case configMgrParam_enterBL:
        // A negative value is reported but answered with success, and the earlier value stays.
        if (int32_t(uint32_t(value)) < 0) {
            utility_printStrNoCR("set enterBL < 0\r\n");
            return 0;
        }
        enterBL = value;
        // Only a new 1 outside opening sends the command. Its text is found in the tree, then
        // given the action Set_X and the input "3". If the parameter cannot be found, the value is
        // still stored and 0 returned.
        if (uint32_t(value) == 1 && !processOpen) {
            uint8_t cmd[configMgr_maxParamBufLength + 1];
            if (configMgr_getParamStr(userEvent_moduleID(), 0, cmd)) {
                configMgr_modifyAction(cmd, Set_X);
                configMgr_modifyParamInput(cmd, "3");
                cmd_processCommand(reinterpret_cast<char *>(cmd),
                                   int(std::strlen(reinterpret_cast<char *>(cmd))), 0, nullptr);
            }
        }
        return 0;
    case configMgrParam_lockSeed:
        return lock_setSeed(value);
    case configMgrParam_lockKey:
        return lock_setKey(value);
    default:
        return ERR_NOTSUPP;
    }
}

// Only these two can be read back. For verbosity the saved level is given, so exit-log mode does
// not show in it.
int configMgr_getParam(int index, uintptr_t *out) {
    switch (index) {
    case configMgrParam_verbosity:
        *out = uintptr_t(uint32_t(savedVerboseLevel));
        return 0;
    case configMgrParam_enterBL:
        *out = enterBL;
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

bool configMgr_checkConfigLock() {
    return locked || lock_isLocked();
}

void configMgr_testSetLocked(bool on) {
    locked = on;
}

int configMgr_stdSet(Parameter *p, uintptr_t value) {
    p->val = value;
    return p->owner->setParam(int(p->enumVal), value);
}

// Asks the owner instead of returning p->val, as the owner may hold something else: a verbosity of
// 9 is kept as 3.
int configMgr_stdGet(Parameter *p, uintptr_t *out) {
    return p->owner->getParam(int(p->enumVal), out);
}

// Takes the tree apart so that configMgr_init and configMgr_open can run again. Module ids already
// given out stay.
void configMgr_testReset() {
    for (int i = 0; i < configCategoryCount; ++i) {
        Category &cat = configCategories[i];
        for (int s = 0; s < cat.count; ++s) {
            SubCategory &sub = cat.subs[s];
            for (int k = 0; k < sub.count; ++k) {
                Parameter &p = sub.params[k];
                // Only a text that replaced the default is on the heap; the default itself, null
                // and configMgr_noValue must not be freed. The built test comes first because val
                // and resetVal are filled in during building. All this has to happen before p.val
                // is cleared.
                if (sub.built && configMgr_hasDefaultText(&p) && p.val != p.resetVal &&
                    p.val != 0 && p.val != configMgr_noValue && !configMgr_isCommMode(&p)) {
                    freeWrap(reinterpret_cast<void *>(p.val));
                }
                p.val = 0;
                p.moduleID = 0;
                p.item = list_head{nullptr, nullptr};
                // Undoes the special accessors that initSubCategory gives the comm-mode parameter.
                p.set = configMgr_stdSet;
                p.get = configMgr_stdGet;
            }
            sub.node = ConfigList{};
            sub.built = false;
        }
        cat.node = ConfigList{};
        cat.built = false;
    }
    // Leaves null links in the root, which configMgr_getParamStr recognises as a tree not yet
    // built.
    configManager = ConfigList{};
    initDone = false;
    processOpen = false;
    preserveCommMode = false;
    locked = false;
    enterBL = 0;
    lock_testReset();
    configUi_testReset();
    configStore_testReset();
    configCmd_testReset();
    readerEmitter_testReset();
    configOwners_testReset();
    // The file commands keep the transfer's names on the heap.
    fileCommands_testReset();
}
