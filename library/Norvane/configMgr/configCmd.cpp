// Configuration command processing: the grammar (category, sub-category,
// action letter, items of parameter code and value), the walk down the
// tree, the actions on one parameter, value parsing, resets, the root
// commands that begin "CF", response levels and error names.
#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/configMgr/configUi.h"
#include "Norvane/configMgr/lock.h"
#include "Norvane/configMgr/configTables.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/power/power.h"
#include "Norvane/qualData/qualData.h"
#include "Norvane/storage/fileCommands.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"
#include "utils/utility.h"

// The lasting response level. processCmd derives currVerboseLevel from it for one command and
// copies it back at the end.
int savedVerboseLevel = 0;
int currVerboseLevel = 0;
bool processExitLog = false;

namespace {

// While set, processCmd runs commands without asking the configuration lock.
bool processQCC = false;
// Room for a token of 511 characters and its terminator.
constexpr int tokenBufSize = 512;
constexpr uint8_t ETX = 0x03;
constexpr uint32_t actionMask = SUPP_G | SUPP_S | SUPP_P | SUPP_R | SUPP_C;

// The action bit a letter needs; 0 for a letter that is no action.
uint32_t actionBit(uint8_t letter) {
    switch (letter) {
    case Get_G:
        return SUPP_G;
    case Set_S:
    // L needs the same permission as S; the two differ only in the store that
    // configMgr_cmd_setting writes to.
    case Set_L:
        return SUPP_S;
    case Set_P:
        return SUPP_P;
    case Set_R:
        return SUPP_R;
    case Set_X:
        return SUPP_X;
    case Set_C:
        return SUPP_C;
    case Set_Q:
        return SUPP_Q;
    case Set_T:
        return SUPP_T;
    default:
        return 0;
    }
}

// The extent of a value's token: where it starts and ends in cmd and how
// many characters the value consumes.
struct Token {
    int start;
    int length;
    int consumed;
};

// Quotes and brackets protect commas inside a value. For "ab,c" in quotes the token starts at 1,
// has length 4 and consumes 5: the closing quote is not counted, and nextItem passes over it while
// looking for the comma. A bracket value keeps both brackets in the token. A length of 0 or less
// gives an empty token without reading cmd.
Token findToken(const uint8_t *cmd, int len) {
    Token t{0, 0, 0};
    if (len <= 0 || cmd[0] == 0)
        return t;
    if (cmd[0] == '"') {
        int i = 1;
        while (i < len && cmd[i] != '"' && cmd[i] != 0)
            ++i;
        return Token{1, i - 1, i};
    }
    if (cmd[0] == '[') {
        int i = 1;
        while (i < len && cmd[i] != ']' && cmd[i] != 0)
            ++i;
        int end = i < len && cmd[i] == ']' ? i + 1 : i;
        return Token{0, end, end};
    }
    int i = 0;
    while (i < len && cmd[i] != ',' && cmd[i] != ETX && cmd[i] != 0)
        ++i;
    return Token{0, i, i};
}

int digitOf(uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    // Larger than any base in use, so the test against the base in parseNumber refuses the
    // character.
    return 99;
}

bool isBlank(uint8_t c) {
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// A number of the base wholly (leading blanks, a sign and for base 16 a
// 0x prefix as strtoul reads them) within 32 bits; a minus gives the two's
// complement.
bool parseNumber(const char *s, int base, uint32_t *out) {
    size_t i = 0;
    while (isBlank(uint8_t(s[i])))
        ++i;
    bool negative = false;
    if (s[i] == '+' || s[i] == '-') {
        negative = s[i] == '-';
        ++i;
    }
    // The prefix is skipped only when a hex digit follows: 0x1F gives 31, while 0x alone is
    // refused at the x.
    if (base == 16 && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X') &&
        digitOf(uint8_t(s[i + 2])) < 16)
        i += 2;
    // Nothing but blanks or a sign is no number.
    if (s[i] == 0)
        return false;
    uint64_t v = 0;
    for (; s[i]; ++i) {
        int d = digitOf(uint8_t(s[i]));
        if (d >= base)
            return false;
        v = v * uint64_t(base) + uint64_t(d);
        // Tested after each digit, so the 64-bit value cannot overflow however long the text is.
        // 4294967295 passes and 4294967296 is refused.
        if (v > 0xFFFFFFFFull)
            return false;
    }
    *out = negative ? uint32_t(0u - uint32_t(v)) : uint32_t(v);
    return true;
}

// Looks only at the list's own parameters, not at those of lists below it.
bool hasParamAllowing(ConfigList *list, uint32_t mask) {
    for (list_head *n = list->params.next; n != &list->params; n = n->next) {
        if (list_entry(n, Parameter, item)->prop.act & mask)
            return true;
    }
    return false;
}

// Position after the value of the item that starts at pos and the ',' that
// ends it; len when no ',' follows.
int nextItem(const uint8_t *cmd, int len, int pos, int consumed) {
    int i = pos + consumed;
    while (i < len && cmd[i] != ',')
        ++i;
    // A comma that is the last character also gives len, so callers treat a trailing comma as the
    // end of the command.
    return i < len ? i + 1 : len;
}

} // namespace

// While locked, a command may only read, or change parameters that are
// lock exceptions: every item of it.
bool configMgr_lockAllows(const uint8_t *cmd, int len) {
    // Lets lock commands through to lock_processCommand even while the lock is set.
    if (len >= 4 && std::memcmp(cmd, "CFLK", 4) == 0)
        return true;
    ConfigList *cat = findConfigListItem(&configManager, cmd, len);
    ConfigList *sub = cat && len >= 2 ? findConfigListItem(cat, cmd + 2, len - 2) : nullptr;
    // A command list has no action letter: data beginning with 'G' is no
    // read.
    if (sub && sub->subCatLen == -1)
        return false;
    // The action letter follows the two category letters and the sub-category: index 4 when the
    // sub-category has two letters, index 6 when it has four. With no category found it is index
    // 2, which is where root commands such as CFG carry theirs.
    int at = 2 + (cat ? cat->subCatLen : 0);
    if (at < len && cmd[at] == Get_G)
        return true;
    if (!sub || sub->subCatLen != 0)
        return false;
    // A change that names no item would act on the whole list, so it is refused.
    int pos = at + 1;
    if (pos >= len)
        return false;
    // Walks the items with the same findToken and nextItem steps that the command itself uses. One
    // unknown item or one without the exception attribute refuses the whole command before
    // anything has been changed.
    while (pos < len) {
        Parameter *p = findParameterListItem(sub, cmd + pos, len - pos, 2);
        if (!p || !(p->prop.attr & ATTR_LOCK_EXCEPTION))
            return false;
        Token t = findToken(cmd + pos + 2, len - pos - 2);
        pos = nextItem(cmd, len, pos + 2, t.consumed);
    }
    return true;
}

namespace {

// R also removes the stored records, but only after the reset succeeded; C leaves the records in
// place.
int sublistResetAll(ConfigList *parent, ConfigList *cfg, uint8_t action) {
    int r = resetAllConfig(parent, cfg, action);
    if (action == Set_R && r == 0)
        r = removeParameters(parent, cfg);
    return r;
}

// CFR: every parameter to its factory default, the user's records deleted
// when that succeeded, and the custom defaults replayed in any case.
int factoryReset() {
    int r = resetAllConfig(nullptr, &configManager, Set_R);
    if (r == 0)
        r = removeParameters(nullptr, &configManager);
    restorePlatformParameters();
    return r;
}

// The bracket clearing ("R[^xx]") and, when it succeeded, the re-save of
// the settings that outlive it.
int clearBySelector(uint8_t *cmd, int len) {
    int r = removeAll(cmd, len, &configManager);
    if (r == 0)
        r = writePersistSettings(nullptr, &configManager);
    return r;
}

// Handles commands on the whole tree. Exactly three characters select by the letter alone, and the
// bracket forms are exactly eight long, as in CFG[^CF]. Each test checks the length before it
// reads a character, so a bare CF falls through to ERR_INVAL.
int rootCommand(uint8_t *cmd, int len) {
    if (len == 3) {
        switch (cmd[2]) {
        case 'G':
            return sendAllConfig(&configManager);
        case 'X':
            return sendAllCommands(&configManager);
        case 'S':
            saveAllConfig(nullptr, &configManager);
            return 0;
        case 'C':
            return resetAllConfig(nullptr, &configManager, Set_C);
        case 'R':
            // Posted before the reset and whatever its result.
            event_post(event_clearRadioConnHist, 0, 0);
            return factoryReset();
        default:
            return ERR_INVAL;
        }
    }
    if (len >= 4 && std::memcmp(cmd, "CFLK", 4) == 0)
        return lock_processCommand(cmd, len);
    if (len == 8 && cmd[3] == '[' && cmd[4] == '^' && cmd[7] == ']') {
        if (cmd[2] == 'G' && cmd[5] == 'C' && cmd[6] == 'F')
            return emitSavedParameters();
        if (cmd[2] == 'G' && cmd[5] == 'P' && cmd[6] == 'L')
            return emitPlatformParameters();
        // The handler expects the text from the action letter on, so the leading CF is cut off and
        // R[^xx] is passed.
        if (cmd[2] == 'R')
            return clearBySelector(cmd + 2, len - 2);
    }
    if (len == 8 && (cmd[2] == 'S' || cmd[2] == 'X'))
        return ERR_NOTSUPP;
    if (len >= 5 && cmd[2] == 'C' && cmd[3] == 'F') {
        if (cmd[4] == 'G' || cmd[4] == 'X')
            return ERR_NOTSUPP;
        if (cmd[4] == 'R') {
            // CFCFR[^xx]: the clearing and re-save, then CFR without its
            // event.
            int r = clearBySelector(cmd + 4, len - 4);
            if (r != 0)
                return r;
            return factoryReset();
        }
    }
    return ERR_INVAL;
}

// Shared by all codes without a name: the next such call overwrites the text returned earlier.
char errorText[24];

} // namespace

bool configMgr_lockAllowsCommand(uint8_t *cmd, int len) {
    return !configMgr_checkConfigLock() || configMgr_lockAllows(cmd, len);
}

const char *getErrorCodeStr(int err) {
    // The position in the table is the negated error code, so entries must not be moved. Code -6
    // gives INVAL; -22 has an empty slot and becomes "Error -22", as does any code outside 0 to
    // -34 with its own number.
    static const char *const names[] = {
        "none",     "RANGE",       "SIZE",       "CRC",       "NOISR",        "ISRSET",
        "INVAL",    "NODEV",       "NOMEM",      "BUFFER",    "NODATA",       "NXIO",
        "DEVIO",    "BUSY",        "INPROGRESS", "SHUTDOWN",  "NOTCONNECTED", "CONNRESET",
        "AGAIN",    "NOTSUPP",     "TIMEDOUT",   "NOINIT",    nullptr,        "LOCKED",
        nullptr,    nullptr,       nullptr,      "Pkt MTU",   "Pkt BUFFER",   "Pkt WINDOW",
        "Pkt CONN", "Pkt INVALID", "Pkt MALLOC", "FLASHPROG", "FLASHERASE",
    };
    if (err <= 0 && err >= -34 && names[-err])
        return names[-err];
    // Its own buffer: answers format their values elsewhere.
    std::snprintf(errorText, sizeof errorText, "Error %d", err);
    return errorText;
}

// Runs one complete command: the early refusals first, then the choice of response level, then
// either the root commands or the handler of the category named by the first two letters.
int processCmd(ConfigList *, ConfigList *self, uint8_t *cmd, int len, int responseLevel) {
    if (!cmd)
        log_assertionFailure("cmd", "configMgr", __LINE__, true);
    if (len < self->size) {
        log_writeMessage("Command Too Short...\r\n");
        return ERR_INVAL;
    }
    if (list_empty(&configManager.configs))
        return ERR_NODATA;
    // In exit-log mode this text, or any shorter beginning of it, is swallowed with success. The
    // length limit keeps the comparison inside the literal.
    if (processExitLog && len <= 7 && std::memcmp(cmd, "RDCMXBD", size_t(len)) == 0)
        return 0;
    // The lock is not asked while processOpen or processQCC is set.
    if (configMgr_checkConfigLock() && !processOpen && !processQCC &&
        !configMgr_lockAllows(cmd, len))
        return ERR_LOCKED;

    currVerboseLevel = savedVerboseLevel;
    // A saved level of none or low gives way to the level the caller asked for; any other saved
    // level wins over the caller's.
    if (currVerboseLevel == configMgr_verbLevelNone || currVerboseLevel == configMgr_verbLevelLow)
        currVerboseLevel = responseLevel;
    int r;
    if (len >= 2 && cmd[0] == 'C' && cmd[1] == 'F') {
        r = rootCommand(cmd, len);
        // Root commands with G or X produce output of their own, so success gets no extra
        // response; a failure still does.
        bool quiet = len >= 3 && (cmd[2] == 'X' || cmd[2] == 'G');
        if (!quiet || r != 0)
            emitResponse(r, currVerboseLevel);
    } else {
        ConfigList *cat = findConfigListItem(self, cmd, len);
        if (!cat || !cat->cmdHandler) {
            r = ERR_NOTSUPP;
        } else {
            cat->level = 1;
            r = cat->cmdHandler(self, cat, cmd + 2, len - 2, currVerboseLevel);
        }
        // Success is not answered here because configMgr_handleSubcode already answers it for
        // changes, and a read has its data as the answer.
        if (r != 0)
            emitResponse(r, currVerboseLevel);
    }
    // Exit-log mode only leaves the "Response" elements out: results stay.
    if (currVerboseLevel == configMgr_verbLevelDisableXML)
        r = 0;
    // Read again rather than restored from a copy, so a change the command made to
    // savedVerboseLevel takes effect.
    currVerboseLevel = savedVerboseLevel;
    return r;
}

// Answers an error without running a command. The level follows the same rule as in processCmd but
// stays in a local, so currVerboseLevel is untouched.
void configMgr_emitRefusal(int error, int responseLevel) {
    int level = savedVerboseLevel;
    if (level == configMgr_verbLevelNone || level == configMgr_verbLevelLow)
        level = responseLevel;
    emitResponse(error, level);
}

// Finds the sub-category, stores the action letter in it and calls its handler with the remaining
// text. When no sub-category matches, the text may still select the whole category.
int configMgr_handleSubcode(ConfigList *, ConfigList *self, uint8_t *cmd, int len,
                            int responseLevel) {
    if (!cmd)
        log_assertionFailure("cmd", "configMgr", __LINE__, true);
    Responder *resp = self->responder;
    if (!resp || !resp->emitTag || !resp->emitOpenTag)
        return ERR_INVAL;
    if (list_empty(&self->configs) && list_empty(&self->params)) {
        resp->emitOpenTag(self->name);
        resp->emitCloseTag(self->name);
        return 0;
    }
    // Keeps the comparison with the selector further down inside the command text.
    if (len < self->subCatLen)
        return ERR_INVAL;
    uint8_t action;
    int r;
    ConfigList *child = findConfigListItem(self, cmd, len);
    if (child) {
        if ((child->id & 0xFFFF) == (self->id & 0xFFFF) && self->subCatLen == 2)
            return ERR_INVAL;
        int at = self->subCatLen;
        // X stands in when there is no letter to read: for a command list, whose text is all data,
        // and for a command that ends right after the sub-category.
        child->action = Set_X;
        if (child->subCatLen != -1 && at < len)
            child->action = cmd[at++];
        action = child->action;
        // Only a read gets the category's tag around it, and only when the sub-category has a
        // parameter allowing one of the masked actions.
        bool wrap = action == Get_G && hasParamAllowing(child, actionMask);
        if (wrap)
            resp->emitOpenTag(self->name);
        r = child->cmdHandler ? child->cmdHandler(self, child, cmd + at, len - at, responseLevel)
                              : 0;
        if (wrap)
            resp->emitCloseTag(self->name);
    } else {
        // The whole category is selected by ALLS where sub-categories have four letters, otherwise
        // by repeating the category's own name. For a category AB with two-letter sub-categories,
        // ABABG reads all of it.
        const char *selector = self->subCatLen == 4 ? "ALLS" : self->name;
        int n = self->subCatLen;
        if (std::memcmp(cmd, selector, size_t(n)) != 0)
            return ERR_NOTSUPP;
        if (len <= n)
            return ERR_INVAL;
        action = cmd[n];
        if (action == Get_G)
            r = sendAllConfig(self);
        else if (action == Set_R || action == Set_C)
            r = sublistResetAll(nullptr, self, action);
        else
            r = ERR_NOTSUPP;
    }
    // A successful change is answered here; a successful read has already sent its data.
    if (action != Get_G && r == 0) {
        emitResponse(0, responseLevel);
        return 0;
    }
    return r;
}

// A value beginning "UI": alone at the end of the command it opens a
// collection with the item text; longer, a piece list that sets nothing.
static int interactiveValue(uint8_t *item, int itemLen, ConfigList *parent, ConfigList *cfgList) {
    if (itemLen == 4) {
        uint8_t command[configUi_bufferSize];
        // Rebuilds the full command text from the names, the action and the item. Parent AB, list
        // CD, action S and item EFUI give ABCDSEFUI, nine bytes.
        int n = std::snprintf(reinterpret_cast<char *>(command), sizeof command, "%s%s%c",
                              parent ? parent->name : "", cfgList->name, cfgList->action);
        // snprintf returns the length it wanted to write, so this also catches a prefix that was
        // cut.
        if (n + itemLen > int(sizeof command))
            return ERR_SIZE;
        std::memcpy(command + n, item, size_t(itemLen));
        return registerUICallBack(cfgList->cmdHandler, item, uint32_t(itemLen), command,
                                  uint32_t(n + itemLen));
    }
    uint8_t pieces[tokenBufSize];
    int n = itemLen - 4;
    if (n >= tokenBufSize)
        return ERR_INVAL;
    std::memcpy(pieces, item + 4, size_t(n));
    pieces[n] = 0;
    // Receives the parse result and is then dropped; only the error code matters.
    uintptr_t value = 0;
    return parseUIstring(pieces, &value);
}

// Applies the list's action to each item in turn. For AB5,CD7 the value 5 consumes one character,
// the comma lies at index 3 and the next item starts at 4. The first error stops the walk, and
// items before it keep their new values, since nothing is rolled back.
static int configMgr_cmd_setting(uint8_t *cmd, int len, ConfigList *parent, ConfigList *cfgList) {
    if (!cmd || len < 0)
        log_assertionFailure("cmd && len >= 0", "configMgr", __LINE__, true);
    if (!cfgList || !cfgList->responder || !cfgList->responder->emitTag)
        return ERR_INVAL;
    Responder *resp = cfgList->responder;
    uint8_t action = cfgList->action;
    if (list_empty(&cfgList->params)) {
        if (action == Get_G) {
            resp->emitBeginTag(cfgList->name);
            resp->emitEndTag(cfgList->name);
            return 0;
        }
        if (currVerboseLevel != configMgr_verbLevelDisableXML && !processExitLog && resp->emitter) {
            // The action letter and the item text come from outside: escaped.
            char raw[100];
            // The action letter, at most 98 characters of item text and the terminator fill the
            // 100 bytes.
            int n = len < 98 ? len : 98;
            raw[0] = char(action);
            std::memcpy(raw + 1, cmd, size_t(n));
            raw[n + 1] = 0;
            // The whole text within 99 characters, its end included: the
            // item text is shortened, never the closing quote.
            static const char head[] = "<error=\"No Subcategory Parameters registered for ";
            const char *cat = parent ? parent->name : "";
            // The 3 is the closing quote, slash and bracket. With two-letter names the fixed part
            // is 49 + 4 + 3 = 56, which leaves 44 bytes for the item text with its terminator.
            size_t fixed = sizeof head - 1 + std::strlen(cat) + std::strlen(cfgList->name) + 3;
            char item[100];
            configResponse_escape(raw, item, uint32_t(sizeof item - fixed));
            char text[100];
            int t =
                std::snprintf(text, sizeof text, "%s%s%s%s\"/>", head, cat, cfgList->name, item);
            resp->emitter(text, t);
        }
        return ERR_INVAL;
    }
    // Without items the action covers the whole list, which only G, R and C can do.
    if (len == 0) {
        if (action == Get_G)
            return sendAllConfig(cfgList);
        if (action == Set_R || action == Set_C)
            return sublistResetAll(parent, cfgList, action);
        return ERR_NOTSUPP;
    }
    if (action == Get_G)
        resp->emitBeginTag(cfgList->name);
    int pos = 0;
    int r = 0;
    while (true) {
        if (len - pos < 2) {
            r = ERR_INVAL;
            break;
        }
        Parameter *p = findParameterListItem(cfgList, cmd + pos, len - pos, 2);
        if (!p) {
            r = ERR_INVAL;
            break;
        }
        uint32_t bit = actionBit(action);
        // An unknown letter is ERR_INVAL, while a known action that this parameter does not offer
        // is ERR_NOTSUPP.
        if (!bit) {
            r = ERR_INVAL;
            break;
        }
        if (!(p->prop.act & bit)) {
            r = ERR_NOTSUPP;
            break;
        }
        uint8_t *value = cmd + pos + 2;
        int valueLen = len - pos - 2;
        int consumed = 0;
        switch (action) {
        case Get_G:
            // A failed read is reported in place of the value and leaves r at 0, so the remaining
            // items are still sent.
            if (int err = emitAttribute(p, resp); err < 0) {
                char text[64];
                std::snprintf(text, sizeof text, "<val=%d desc=%s>", err, getErrorCodeStr(err));
                const char *atts[] = {p->name, text, nullptr};
                resp->emitAttributes(atts);
            }
            break;
        case Set_S:
        case Set_L:
        case Set_T:
        case Set_P:
        case Set_Q:
        case Set_X: {
            // For Q and X a value that begins with UI is taken as ordinary text.
            if (valueLen >= 2 && value[0] == 'U' && value[1] == 'I' && action != Set_Q &&
                action != Set_X) {
                r = interactiveValue(cmd + pos, len - pos, parent, cfgList);
                // The interactive value takes the rest of the command, so this ends the loop.
                pos = len;
                break;
            }
            consumed = setParameter(value, valueLen, p);
            if (consumed < 0) {
                r = consumed;
                break;
            }
            // Exit-log mode from the verbosity is never stored.
            if (p->owner == &owner_configMgr && p->enumVal == configMgrParam_verbosity &&
                int32_t(uint32_t(p->val)) == configMgr_verbLevelExitLog)
                break;
            // S stores a P record and T a T record among the saved parameters, L a P record among
            // the platform ones. P, Q and X change only the live value.
            if (action == Set_S || action == Set_T)
                r = writeToStorage(parent, cfgList, &savedParams, p, action == Set_T ? 'T' : 'P');
            else if (action == Set_L)
                r = writeToStorage(parent, cfgList, &platParams, p, 'P');
            break;
        }
        case Set_R:
            // The stored record goes too, but only after the reset worked; C below leaves it
            // alone.
            r = resetParameter(parent, cfgList, p, Set_R);
            if (r == 0)
                r = configMgr_eraseSetting(parent, cfgList, p);
            break;
        case Set_C:
            r = resetParameter(parent, cfgList, p, Set_C);
            break;
        default:
            break;
        }
        if (r < 0 || pos >= len)
            break;
        r = 0;
        // The answer is full: the items after this one are not run.
        if (configResponse_sinkFull()) {
            r = ERR_BUFF;
            break;
        }
        // consumed is 0 for G, R and C, so the search for the comma then starts right after the
        // parameter code.
        int next = nextItem(cmd, len, pos + 2, consumed);
        if (next >= len)
            break;
        pos = next;
    }
    // Reached on errors as well, so the begin tag always gets its end tag.
    if (action == Get_G)
        resp->emitEndTag(cfgList->name);
    return r;
}

int configMgr_cmdHandler(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int) {
    return configMgr_cmd_setting(cmd, len, parent, self);
}

// The qualification results (RD QD) live in the qualification-data
// module's own words, never as settings text: S only sets, R is refused,
// and X with "R" clears every result and any record left of them. The
// clear runs every step and answers the first failure.
int processRDQD(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int) {
    if (!cmd || len < 0)
        log_assertionFailure("cmd && len >= 0", "configMgr", __LINE__, true);
    if (!self || !self->responder || !self->responder->emitTag)
        return ERR_INVAL;
    // Changed in the list itself, because configMgr_cmd_setting takes the action from there.
    if (self->action == Set_S)
        self->action = Set_P;
    if (self->action == Set_R)
        return ERR_INVAL;
    if (self->action != Set_X)
        return configMgr_cmd_setting(cmd, len, parent, self);
    if (len != 1 || cmd[0] != 'R')
        return ERR_INVAL;
    int first = qualData_clearQualData();
    auto keep = [&first](int r) {
        if (r < 0 && first == 0)
            first = r;
    };
    for (list_head *n = self->params.next; n != &self->params; n = n->next) {
        Parameter *p = list_entry(n, Parameter, item);
        uintptr_t value = 0;
        // A parameter without a getter is treated as holding 0.
        int r = p->get ? p->get(p, &value) : 0;
        keep(r);
        if (r >= 0 && uint32_t(value) != uint32_t(p->resetVal) && p->set)
            keep(p->set(p, p->resetVal));
        // Runs even when the live value already was the default, since a stored record may still
        // exist.
        keep(configMgr_eraseSetting(parent, self, p));
    }
    return first;
}

// RDFD: the bytes after the command are the file the RD FS parameters
// announced.
int configCommandListRDFD(ConfigList *, ConfigList *, uint8_t *cmd, int len, int) {
    return fileCommands_saveFile(cmd, len);
}

// FWIS: the main task enters in-system programming, whatever follows.
int configCommandListFWIS(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int level) {
    return processCmdIS(parent, self, cmd, len, level);
}

// PMES: the reader sleeps now; the answer comes after the wake.
int configCommandListPMES(ConfigList *, ConfigList *, uint8_t *, int, int) {
    power_sleep();
    return 0;
}

// Returns how many characters the value consumed, which the item walk uses to go on, or the
// setter's result when that is not 0.
int setParameter(uint8_t *cmd, int len, Parameter *p) {
    if (len < 0)
        return ERR_INVAL;
    if (!cmd || !p || !p->set)
        return p && !p->set ? ERR_NOTSUPP : ERR_INVAL;
    Token t = findToken(cmd, len);
    // A quoted empty text counts as a token because the first character is the quote; a value that
    // ends at once does not.
    bool haveToken = len > 0 && cmd[0] != 0;
    if (t.length > tokenBufSize - 1)
        return ERR_INVAL;
    char token[tokenBufSize];
    std::memcpy(token, cmd + t.start, size_t(t.length));
    token[t.length] = 0;
    uintptr_t value;
    if (configMgr_isNumeric(p)) {
        if (!haveToken)
            return ERR_INVAL;
        if (p->prop.type == TYPE_CHR) {
            if (t.length != 1)
                return ERR_INVAL;
            value = uint8_t(token[0]);
        } else {
            // TYPE_RX16 selects base 16, so the text 10 sets 16 there and 10 elsewhere.
            uint32_t n;
            if (!parseNumber(token, (p->prop.type & TYPE_RX16) ? 16 : 10, &n))
                return ERR_INVAL;
            value = n;
        }
    } else if (configMgr_isText(p)) {
        if (configMgr_hasDefaultText(p)) {
            value = manageStringMemory(p, reinterpret_cast<uint8_t *>(token), uint32_t(t.length),
                                       uint32_t(t.consumed));
            // 0 means refused or out of memory, except for a comm-mode parameter without a token,
            // where it is the value to set.
            if (!value && !(configMgr_isCommMode(p) && !haveToken))
                return ERR_INVAL;
        } else {
            // Points into the local token buffer, so it is valid only during the call of the
            // setter below.
            value = haveToken ? reinterpret_cast<uintptr_t>(token) : 0;
        }
    } else {
        return ERR_INVAL;
    }
    int r = p->set(p, value);
    return r != 0 ? r : t.consumed;
}

// Turns a text into the pointer to hand to the setter: the present one when the text is unchanged,
// the default's own pointer when it equals the default, otherwise a new heap copy. The caller must
// pass the result on to the setter, because p->val may already have been cleared here. 0 means
// that there is no usable text.
uintptr_t manageStringMemory(Parameter *p, const uint8_t *token, uint32_t, uint32_t) {
    if (!p || !token) {
        utility_printStr("Invalid call to string memory management");
        return 0;
    }
    const char *text = reinterpret_cast<const char *>(token);
    // Comm-mode texts are not copied: the result points into the caller's buffer.
    if (configMgr_isCommMode(p))
        return text[0] ? reinterpret_cast<uintptr_t>(text) : 0;
    const char *current =
        p->val && p->val != configMgr_noValue ? reinterpret_cast<const char *>(p->val) : nullptr;
    if (current && std::strcmp(text, current) == 0)
        return p->val;
    const char *def = reinterpret_cast<const char *>(p->resetVal);
    // A current text at any address other than the default's is a heap copy belonging to the
    // parameter; the default itself must not be freed.
    bool ownsCopy = current && p->val != p->resetVal;
    // The default text first: an empty default is a value like any other.
    if (std::strcmp(text, def) == 0) {
        if (ownsCopy)
            freeWrap(reinterpret_cast<void *>(p->val));
        // Cleared so that no freed pointer remains in the row until the setter stores the new
        // value.
        p->val = 0;
        return p->resetVal;
    }
    if (!text[0])
        return 0;
    size_t n = std::strlen(text) + 1;
    // Allocated before the old copy is freed, so the present text survives when memory runs out.
    char *copy = static_cast<char *>(mallocWrap(n));
    if (!copy) {
        utility_printStr("Ran out of memory when allocating for new string param.");
        return 0;
    }
    std::memcpy(copy, text, n);
    if (ownsCopy)
        freeWrap(reinterpret_cast<void *>(p->val));
    p->val = 0;
    return reinterpret_cast<uintptr_t>(copy);
}

int resetParameter(ConfigList *parent, ConfigList *cfgList, Parameter *p, uint32_t resetLevel) {
    if (!cfgList || !p || (resetLevel != Set_R && resetLevel != Set_C))
        log_assertionFailure("resetParameter", "configMgr", __LINE__, true);
    // A parameter that does not take part in this reset level is passed over with success, so a
    // walk over the whole tree does not fail on it.
    if (!(p->prop.act & (resetLevel == Set_R ? SUPP_R : SUPP_C)))
        return 0;
    if (!configMgr_isNumeric(p) && !configMgr_isText(p))
        return ERR_INVAL;
    // Qualification results are cleared only through processRDQD.
    if (configMgr_isQualData(cfgList))
        return 0;
    // C first looks for a stored value under a key of category, sub-category, the letter P and the
    // parameter name, such as ABCDPEF. Saved parameters are tried before platform ones, and the
    // value is the text after the key. Without a parent the key cannot be built, and the factory
    // default is used.
    if (resetLevel == Set_C && parent) {
        char prefix[32];
        int n =
            std::snprintf(prefix, sizeof prefix, "%s%sP%s", parent->name, cfgList->name, p->name);
        StorageClass *classes[] = {&savedParams, &platParams};
        for (StorageClass *c : classes) {
            uint8_t record[configMgr_replayBufSize + 1];
            c->data = record;
            std::memcpy(record, prefix, size_t(n));
            c->len = uint32_t(n);
            if (storage_match(c, false)) {
                int r = setParameter(record + n, int(c->len) - n, p);
                // The storage class is shared while record lives on this stack, so the pointer
                // must not outlast the block.
                c->data = nullptr;
                // setParameter answers with a character count on success, which is turned into 0
                // here.
                return r < 0 ? r : 0;
            }
            c->data = nullptr;
        }
    }
    uintptr_t current = 0;
    if (p->get && p->get(p, &current) != 0)
        current = 0;
    bool commMode = configMgr_isCommMode(p);
    // An owner may already report the default (an earlier row moved it
    // there) while the row still holds its own copy of a set text: the
    // copy goes back through the reset below so that it is freed.
    bool holdsCopy = configMgr_hasDefaultText(p) && !commMode && p->val != 0 &&
                     p->val != p->resetVal && p->val != configMgr_noValue;
    if (current == p->resetVal && !commMode && !holdsCopy)
        return 0;
    if (!p->set)
        return 0;
    // With preserveCommMode set, a reset leaves the communication mode as it is.
    if (preserveCommMode && commMode)
        return 0;
    uintptr_t value = p->resetVal;
    if (configMgr_hasDefaultText(p) && !commMode) {
        const char *def = reinterpret_cast<const char *>(p->resetVal);
        uint32_t n = uint32_t(std::strlen(def));
        // Going through the text management frees a copy the row still owns and yields the
        // default's own pointer.
        value = manageStringMemory(p, reinterpret_cast<const uint8_t *>(def), n, n);
        if (!value)
            return ERR_INVAL;
    }
    return p->set(p, value);
}

// Resets the list's own parameters, then goes down into each sub-list with this list as the
// parent, which resetParameter needs to build its storage key.
int resetAllConfig(ConfigList *parent, ConfigList *cfg, uint32_t resetLevel) {
    int r = 0;
    for (list_head *n = cfg->params.next; n != &cfg->params; n = n->next)
        r = resetParameter(parent, cfg, list_entry(n, Parameter, item), resetLevel);
    for (list_head *n = cfg->configs.next; n != &cfg->configs; n = n->next)
        r = resetAllConfig(cfg, list_entry(n, ConfigList, item), resetLevel);
    return r;
}

// A flag and not a counter: one exit ends the state however many times it was entered.
void configMgr_enterProcessingQCC() {
    processQCC = true;
}
void configMgr_exitProcessingQCC() {
    processQCC = false;
}
bool configMgr_isProcessingQCC() {
    return processQCC;
}

void configCmd_testReset() {
    savedVerboseLevel = 0;
    currVerboseLevel = 0;
    processExitLog = false;
    processQCC = false;
}
