// Declarations of the settings tree: one array of parameter records per
// sub-category and one list of sub-categories per category, from which the
// start-up builds the tree (configMgr_open) with the factory defaults.
#pragma once
#include "Norvane/configMgr/configMgr.h"

constexpr uint32_t configMgr_codeId(const char *code) {
    return (uint32_t(uint8_t(code[0])) << 8) | uint8_t(code[1]);
}

// A sub-category (or a command list, which has no parameters and takes
// the whole text after its code).
typedef struct SubCategory_ {
    const char *code; // two letters, four under SY
    Parameter *params;
    int count;
    CommandHandler commandList; // non-null: a command list with this handler
    bool noStartSet;            // records only get their module numbers
    ConfigList node;
    bool built;
} SubCategory;

typedef struct Category_ {
    const char *code;
    int subCatLen;
    SubCategory *subs;
    int count;
    ConfigList node;
    bool built;
} Category;

extern Category configCategories[];
extern const int configCategoryCount;

// Category init operations: each builds its category once, with its
// owners brought to the factory defaults; a second call changes nothing.
void configBT_init();
void configRD_init();
void configSY_init();
void configVZ_init();

// Handlers of the three command lists (RD FD, FW IS, PM ES).
int configCommandListRDFD(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int level);
int configCommandListFWIS(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int level);
int configCommandListPMES(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int level);

#define CONFIG_PARAM(code, type, act, attr, number, text, none, owner, index)                      \
    Parameter {                                                                                    \
        code, 0, 0, 2, configMgr_codeId(code), ParamProp{act, type, attr}, configMgr_stdSet,       \
            configMgr_stdGet, list_head{nullptr, nullptr}, index, 0, owner, number, text, none     \
    }
#define CONFIG_NUM(code, type, act, attr, number, owner, index)                                    \
    CONFIG_PARAM(code, type, act, attr, number, nullptr, false, owner, index)
#define CONFIG_TEXT(code, act, attr, text, owner, index)                                           \
    CONFIG_PARAM(code, TYPE_STR, act, attr, 0, text, false, owner, index)
#define CONFIG_TEXT_NULL(code, act, attr, owner, index)                                            \
    CONFIG_PARAM(code, TYPE_STR, act, attr, 0, nullptr, false, owner, index)
#define CONFIG_TEXT_NONE(code, act, attr, owner, index)                                            \
    CONFIG_PARAM(code, TYPE_STR, act, attr, 0, nullptr, true, owner, index)

#define CONFIG_SUBCAT(code, params)                                                                \
    SubCategory {                                                                                  \
        code, params, int(sizeof params / sizeof params[0]), nullptr, false, {}, false             \
    }
#define CONFIG_SUBCAT_NO_START_SET(code, params)                                                   \
    SubCategory {                                                                                  \
        code, params, int(sizeof params / sizeof params[0]), nullptr, true, {}, false              \
    }
#define CONFIG_EMPTY(code)                                                                         \
    SubCategory {                                                                                  \
        code, nullptr, 0, nullptr, false, {}, false                                                \
    }
#define CONFIG_COMMAND_LIST(code, handler)                                                         \
    SubCategory {                                                                                  \
        code, nullptr, 0, handler, false, {}, false                                                \
    }
#define CONFIG_CATEGORY(code, subCatLen, subs)                                                     \
    Category {                                                                                     \
        code, subCatLen, subs, int(sizeof subs / sizeof subs[0]), {}, false                        \
    }
