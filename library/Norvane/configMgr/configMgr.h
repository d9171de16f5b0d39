// Configuration manager: the parameter database of every setting. Each
// parameter record links a short letter code to its owning module's set
// and get operations (with the module's own index); records hang in a
// three-level tree (root "CFG", 18 categories, their sub-categories) of
// intrusive lists. Configuration commands walk the tree (configCmd.cpp),
// answer in XML through the responder (configResponse.cpp) and store what
// they save as command text (configStore.cpp).
#pragma once
#include <cstdint>

#include "list.h"

// The value word that means "no value" (a text parameter without default
// text at start-up, an owner's "use your own default"): all ones at pointer
// width, compared for equality. Numbers reach owners as 32-bit values in
// the word, so -1 typed as a number is 0xFFFFFFFF, never this word on a
// 64-bit host.
constexpr uintptr_t configMgr_noValue = ~uintptr_t(0);

// A word holding 0 gets the next number of a counter that starts at 1;
// a word that holds a number keeps it. Returns the word's number.
uint32_t configMgr_handleModuleID(uint32_t *uniqueID);

// Action letters of a command.
enum ConfigAction_ : uint8_t {
    Get_G = 'G',
    Set_S = 'S',
    Set_P = 'P',
    Set_R = 'R',
    Set_X = 'X',
    Set_L = 'L',
    Set_C = 'C',
    Set_Q = 'Q',
    Set_T = 'T',
};

// Allowed actions (`act`).
enum : uint32_t {
    SUPP_G = 0x01,
    SUPP_S = 0x02, // S and L
    SUPP_P = 0x04,
    SUPP_R = 0x08,
    SUPP_X = 0x10,
    SUPP_C = 0x20,
    SUPP_Q = 0x40,
    SUPP_T = 0x80,
    SUPP_ALL = 0x2F,
    SUPP_ALL_DEPRECATED = 0x0F,
    SUPP_PERSIST = 0x07,
    SUPP_NOTSAVED = 0x2D,
    SUPP_TRANSIENT = 0x05,
};

// Value types (`type`).
enum : uint32_t {
    TYPE_INT = 0x0001,
    TYPE_UINT = 0x0002,
    TYPE_HEX = 0x8004,
    TYPE_SHR = 0x8008,
    TYPE_BYT = 0x8010,
    TYPE_BT4 = 0x8020,
    TYPE_BIT = 0x0040,
    TYPE_CHR = 0x0080,
    TYPE_STR = 0x0100,
    TYPE_ARRAY = 0x0200,
    TYPE_RX16 = 0x8000,
    TYPE_NUMBER = 0x80FF,
};

// Attributes (`attr`).
enum : uint32_t {
    ATTR_NONE = 0,
    ATTR_HIDDEN = 1,
    ATTR_DEPRECATED = 2,
    ATTR_LOCK_EXCEPTION = 4,
};

typedef struct ParamProp_ {
    uint32_t act : 8;
    uint32_t type : 16;
    uint32_t attr : 8;
} ParamProp;

// An owning module: its set and get operations with its own indexes.
// Numbers and text pointers travel in pointer-wide words.
typedef struct ConfigOwner_ {
    const char *name;
    int (*setParam)(int index, uintptr_t value);
    int (*getParam)(int index, uintptr_t *out);
    uint32_t (*moduleID)();
} ConfigOwner;

struct Parameter_;
typedef int (*ParamSet)(struct Parameter_ *p, uintptr_t value);
typedef int (*ParamGet)(struct Parameter_ *p, uintptr_t *out);

typedef struct Parameter_ {
    const char *name;   // two-letter code inside its sub-category
    uintptr_t resetVal; // factory default: number, default text, 0 or configMgr_noValue
    uintptr_t val;      // the value last handed to the set accessor
    uint32_t size;      // code length: 2
    uint32_t id;        // the two letters, first in bits 8-15
    ParamProp prop;
    ParamSet set;      // null: cannot be set
    ParamGet get;      // may be null
    list_head item;    // in the sub-category's parameter list
    uint32_t enumVal;  // the owner's index
    uint32_t moduleID; // the owner's module number (at start-up)
    const ConfigOwner *owner;
    int32_t declNumber;   // declared default of a number
    const char *declText; // declared default text (null: none)
    bool declNoValue;     // a text declared without default (-1)
} Parameter;

struct ConfigList_;
struct Responder_;
typedef int (*CommandHandler)(struct ConfigList_ *parent, struct ConfigList_ *self, uint8_t *cmd,
                              int len, int responseLevel);

typedef struct ConfigList_ {
    int size;          // code length of this node's own parameters
    uint32_t id;       // the node's code packed
    char name[10];     // the code as text
    int subCatLen;     // 2 or 4 for parents, 0 for a sub-category, -1 a command list
    list_head item;    // in the parent's child list
    list_head configs; // child lists
    list_head params;  // parameters
    uint8_t action;    // action letter of the command being processed
    int level;
    CommandHandler cmdHandler;
    int (*setModule)(struct ConfigList_ *, Parameter *);
    int (*getParams)(struct ConfigList_ *, Parameter *);
    int (*isCmd)(struct ConfigList_ *, const char *cmd, const char *data);
    struct Responder_ *responder;
} ConfigList;

// Response levels.
enum VerbosityLevel_ {
    configMgr_verbLevelExitLog = -1,
    configMgr_verbLevelNone = 0,
    configMgr_verbLevelLow = 1,
    configMgr_verbLevelEnableXML = 2,
    configMgr_verbLevelDisableXML = 3,
};

// Start-up kinds of configMgr_open.
enum { configMgr_recoverPlatform = 5, configMgr_recoverParams = 6, configMgr_normal = 7 };

enum { configMgr_maxParamLength = 16, configMgr_maxParamBufLength = 128 };

// The configuration manager's own parameters.
enum ConfigMgrParam_ {
    configMgrParam_verbosity = 0,
    configMgrParam_recover = 1,
    configMgrParam_enterBL = 2,
    configMgrParam_platformCmd = 3,
    configMgrParam_lockSeed = 4, // write-only: the lock's scramble seed
    configMgrParam_lockKey = 5,  // write-only: the lock-code key
};

void configMgr_init();
// Builds the tree with the factory defaults, sets the responder on every
// node and replays the stored settings (custom defaults, then the user's).
void configMgr_open(int recover);
ConfigList *configMgr_getConfigMgr();
bool configMgr_isOpening();

void configMgr_initList(ConfigList *list);
void configMgr_initParams(Parameter *params, ConfigList *list, int count);
int configMgr_registerConfig(ConfigList *category);

ConfigList *findConfigListItem(ConfigList *config, const uint8_t *cmd, int len);
Parameter *findParameterListItem(ConfigList *config, const void *cmd, int len, int size);
ConfigList *findCatAndSubCat(ConfigList **category, ConfigList **subCat, const uint8_t *param);

// Command prefix "CCSSPpp" of a module's index (deprecated aliases
// skipped) into strBuf (16 bytes), or null.
uint8_t *configMgr_getParamStr(uint32_t moduleID, uint32_t enumVal, uint8_t *strBuf);
uint8_t *configMgr_modifyAction(uint8_t *param, uint32_t action);
// param holds configMgr_maxParamBufLength + 1 bytes.
uint8_t *configMgr_modifyParamInput(uint8_t *param, const char *input);
int isCommand(ConfigList *config, const char *cmd, const char *data);
void configMgr_forwardCommToBase(int mode);

uint32_t configMgr_moduleID();
int configMgr_setParam(int index, uintptr_t value);
int configMgr_getParam(int index, uintptr_t *out);

// The configuration lock: a PIN is stored (and no unlock window is open),
// or the test hook holds it shut.
bool configMgr_checkConfigLock();
// False while the configuration is locked and the command (every item of
// it) may not run then.
bool configMgr_lockAllowsCommand(uint8_t *cmd, int len);
void configMgr_testSetLocked(bool locked);

// The result answer of a command refused before it ran, at the level a
// command that ran would answer with.
void configMgr_emitRefusal(int error, int responseLevel);

// Exit-log mode (configuration output meant for ".settings.txt"):
// switching it on erases that file when it is empty or absent; switching it
// off while on tells the host driver (comm_ioctl 14) that the log ended.
void configMgr_exitLogging(bool enable);

// The configuration-code processing flag (nothing sets it yet).
void configMgr_enterProcessingQCC();
void configMgr_exitProcessingQCC();
bool configMgr_isProcessingQCC();

// Standard accessors: the set stores the value in the record and hands it
// to the owner; the get reads the owner.
int configMgr_stdSet(Parameter *p, uintptr_t value);
int configMgr_stdGet(Parameter *p, uintptr_t *out);

// A parameter's declared default text (a text parameter declared with one).
bool configMgr_hasDefaultText(const Parameter *p);

// Walks: every parameter of a node and its children, in tree order.
typedef void (*ConfigVisit)(ConfigList *category, ConfigList *sub, Parameter *p, void *ctx);
void configMgr_forEachParameter(ConfigVisit visit, void *ctx);

// The qualification results (RD QD) as user settings: with remove false
// each one's current value is stored as a "Saved" record (so that the
// results outlive an upgrade that clears them); with remove true their
// records are deleted. 0, or the last error.
int configMgr_handleQualBitsAsSettings(bool remove);

// Test hook: free every text copy and forget the tree, the stored records,
// the levels and the module numbers, as at the start of a process.
void configMgr_testReset();
