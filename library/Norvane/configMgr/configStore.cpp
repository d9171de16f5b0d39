/*
 * Keeps parameter values as text records in two storage classes and replays them as commands. A
 * record is the category name, sub-category name, action letter, parameter name and value text, so
 * one layout serves writing, searching by prefix and replay through configManager.cmdHandler.
 * Reading goes through walkRecords, which runs the storage's restore on a copy of the class;
 * writing goes through configStore_recordText and writeToStorage, which adds the new record before
 * it removes older ones. configStore_init has to run before configStore_open, because registration
 * takes the classes with their name, id and restore slot. The data and len fields of a class are
 * shared working state that is set anew around an operation.
 */
#include "Norvane/configMgr/configStore.h"

#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configOwners.h"
#include "Norvane/configMgr/configTables.h"
#include "Norvane/event/event.h"
#include "Norvane/log/log.h"
#include "Norvane/storage/flashMgr.h"
#include "kxerrors.h"
#include "utils/utility.h"

StorageClass savedParams;
StorageClass platParams;

namespace {

const char kFile[] = "configStore";

// The replay buffer (shared with the UI command entry).
uint8_t uiBuffer[configMgr_replayBufSize + 1];

// ---- walks over a class's records ------------------------------------------

typedef bool (*RecordVisit)(void *ctx, const uint8_t *record, uint32_t len);

// A copy of the class handed to the serving module's restore, whose own
// restore slot passes each record on and puts the buffer back.
struct Walker {
    // Has to stay embedded here by value: walkerStep gets only the address of this member and
    // computes the Walker from it with offsetof.
    StorageClass cls;
    RecordVisit visit;
    void *ctx;
    // Set once the visitor has returned false. The storage goes on delivering records, and
    // walkerStep then drops them without a call.
    bool stopped;
    // One byte longer than the length offered to the storage, so that a record of full length
    // still has room for its NUL.
    uint8_t buffer[configMgr_replayBufSize + 1];
};

// Length up to the first NUL, or len if there is none. A pad byte or a stored terminator is not
// counted: the three bytes 'A', 'B', 0 give 2.
uint32_t textLength(const uint8_t *record, uint32_t len) {
    uint32_t n = 0;
    while (n < len && record[n])
        ++n;
    return n;
}

// Runs as the restore slot of the copied class, once per record. On entry len is the length of the
// record just read; on exit data and len again describe the empty buffer and its capacity, which
// the storage needs for the next record. The result stays 0 even after the visitor has stopped.
int walkerStep(StorageClass *c) {
    Walker *w = reinterpret_cast<Walker *>(reinterpret_cast<char *>(c) - offsetof(Walker, cls));
    uint32_t n = c->len < configMgr_replayBufSize ? c->len : configMgr_replayBufSize;
    w->buffer[n] = 0;
    if (!w->stopped && !w->visit(w->ctx, w->buffer, n))
        w->stopped = true;
    c->data = w->buffer;
    c->len = configMgr_replayBufSize;
    return 0;
}

// Every record of the class in stored order: f(record, raw length) returns
// false to pass over the rest. The record is NUL-terminated; its raw length
// counts the pad byte of an odd text.
template <class F> void walkRecords(StorageClass *c, F f) {
    // A class that is not registered counts as empty: f is not called and the caller sees no
    // error.
    if (!c->storage || !c->storage->ops.restore)
        return;
    Walker w;
    // Working on a copy leaves data, len and the restore slot of c untouched, so f may itself run
    // operations on c during the walk, as clearUserRecordsForResave does with its deletions.
    w.cls = *c;
    w.cls.name = "tmp";
    w.cls.ops.restore = walkerStep;
    w.cls.data = w.buffer;
    w.cls.len = configMgr_replayBufSize;
    // The visit slot is a plain function pointer, so this lambda captures nothing and gets f back
    // from ctx. Both f and the Walker live just for the duration of this call; a visitor must copy
    // what it wants to keep of a record.
    w.visit = [](void *ctx, const uint8_t *record, uint32_t len) {
        return (*static_cast<F *>(ctx))(record, len);
    };
    w.ctx = &f;
    w.stopped = false;
    c->storage->ops.restore(&w.cls);
}

// Deletes by the given bytes, either the exact record (fullMatch) or whatever begins with them
// (partialMatch). A class without a remove slot reports success, whereas classWrite reports
// ERR_NODEV.
int classRemove(StorageClass *c, const void *data, uint32_t len, int fm) {
    if (!c->ops.remove)
        return 0;
    c->data = static_cast<uint8_t *>(const_cast<void *>(data));
    c->len = len;
    int r = c->ops.remove(c, fm);
    // The bytes often lie in a buffer on the caller's stack, so the class must not keep pointing
    // to them.
    c->data = nullptr;
    return r;
}

int classWrite(StorageClass *c, const void *data, uint32_t len) {
    if (!c->ops.write)
        return ERR_NODEV;
    c->data = static_cast<uint8_t *>(const_cast<void *>(data));
    c->len = len;
    int r = c->ops.write(c);
    c->data = nullptr;
    return r;
}

bool beginsWith(const uint8_t *record, uint32_t len, const char *prefix) {
    size_t n = std::strlen(prefix);
    return len >= n && std::memcmp(record, prefix, n) == 0;
}

// Compares without the pad: a text of 9 characters stored as 10 bytes still equals the same text
// given with length 9.
bool sameText(const uint8_t *record, uint32_t len, const char *text, uint32_t textLen) {
    return textLength(record, len) == textLen && std::memcmp(record, text, textLen) == 0;
}

// Deletes every record that begins with prefix, except the text keep
// (null: none).
int removeByPrefix(StorageClass *c, const char *prefix, const char *keep = nullptr,
                   uint32_t keepLen = 0) {
    // If the kept text lies outside this prefix, or there is none, a single partial match can take
    // the whole group at once without touching it.
    if (!keep || std::strncmp(keep, prefix, std::strlen(prefix)) != 0)
        return classRemove(c, prefix, uint32_t(std::strlen(prefix)), partialMatch);
    // The kept record begins with the prefix too: the others go one text
    // at a time (each stored copy of a text at once).
    uint8_t found[configMgr_replayBufSize + 1];
    uint32_t foundLen = 0, lastLen = 0;
    uint8_t last[configMgr_replayBufSize + 1];
    for (;;) {
        bool any = false;
        // Each round searches from the first record again and stops at the first one to delete.
        // The deletion itself waits until the walk is over.
        walkRecords(c, [&](const uint8_t *record, uint32_t len) {
            if (!beginsWith(record, len, prefix) || sameText(record, len, keep, keepLen))
                return true;
            // The record lies in the walker's buffer, which is gone when walkRecords returns, so
            // it is copied out first. The raw length is kept, pad included, for the full match
            // below.
            std::memcpy(found, record, len);
            foundLen = len;
            any = true;
            return false;
        });
        if (!any)
            return 0;
        // A record that deletion leaves present (an entry whose status
        // cannot become deleted) ends the loop.
        if (foundLen == lastLen && std::memcmp(found, last, foundLen) == 0)
            return 0;
        int r = classRemove(c, found, foundLen, fullMatch);
        if (r != 0)
            return r;
        std::memcpy(last, found, foundLen);
        lastLen = foundLen;
    }
}

// Same layout as the start of configStore_recordText, and the two have to change together.
// Category CM, sub-category MO, action P and parameter CM give "CMMOPCM"; without a category the
// text starts at the sub-category.
void prefixOf(char *out, size_t size, ConfigList *cat, ConfigList *sub, char action,
              const Parameter *p) {
    std::snprintf(out, size, "%s%s%c%s", cat ? cat->name : "", sub->name, action, p->name);
}

int eraseRecords(ConfigList *parent, ConfigList *child, Parameter *p, bool onlyT) {
    // During the AM and PM clearings of removeAll the communication mode keeps its records; this
    // reports success without deleting.
    if (preserveCommMode && configMgr_isCommMode(p))
        return 0;
    char prefix[32];
    prefixOf(prefix, sizeof prefix, parent, child, 'T', p);
    int r = removeByPrefix(&savedParams, prefix);
    if (!onlyT) {
        prefixOf(prefix, sizeof prefix, parent, child, 'P', p);
        r |= removeByPrefix(&savedParams, prefix);
    }
    return r;
}

// A parameter without a getter, or whose getter fails, is judged as if its value were 0. Texts are
// equal to their default by pointer, which also covers a null default, or by content when the
// tables hold a default text.
bool atDefault(Parameter *p) {
    uintptr_t v = 0;
    if (p->get && configMgr_getStored(p, &v) != 0)
        v = 0;
    if (configMgr_isText(p))
        return v == p->resetVal || (configMgr_hasDefaultText(p) && v && v != configMgr_noValue &&
                                    std::strcmp(reinterpret_cast<const char *>(v),
                                                reinterpret_cast<const char *>(p->resetVal)) == 0);
    // Values are 32 bits wide inside a uintptr_t that may be wider, so the upper half must not
    // decide the comparison.
    return uint32_t(v) == uint32_t(p->resetVal);
}

// The category, sub-category and parameter a record text names, and the
// position of its action letter.
struct RecordParts {
    ConfigList *cat = nullptr;
    ConfigList *sub = nullptr;
    Parameter *p = nullptr;
    int actionAt = 0;
};

// Takes the record apart from the left and fails as soon as a name is unknown. For "CMMOPCM" with
// sub-category names of 2 letters the action letter is at 4 and the parameter name starts at 5.
bool partsOf(const uint8_t *record, uint32_t len, RecordParts *out) {
    ConfigList *cat = findConfigListItem(&configManager, record, int(len));
    if (!cat || cat->subCatLen <= 0)
        return false;
    ConfigList *sub = findConfigListItem(cat, record + 2, int(len) - 2);
    // Parameters are looked up only in a list without further sub-categories.
    if (!sub || sub->subCatLen != 0)
        return false;
    int at = 2 + cat->subCatLen;
    // The action letter and two name letters must still be there: with the action at 4 a record
    // needs at least 7 characters. An empty value passes.
    if (at + 3 > int(len))
        return false;
    out->cat = cat;
    out->sub = sub;
    out->actionAt = at;
    out->p = findParameterListItem(sub, record + at + 1, int(len) - at - 1, 2);
    return out->p != nullptr;
}

// Stored again after a bracket clearing (writePersistSettings): G, S and P
// without R, a set accessor, off its default.
bool persistsThroughClearing(Parameter *p) {
    constexpr uint32_t gsp = SUPP_G | SUPP_S | SUPP_P;
    // One comparison tests both conditions: G, S and P must all be set, and R must be clear.
    if ((p->prop.act & (gsp | SUPP_R)) != gsp || !p->set)
        return false;
    if (!configMgr_isNumeric(p) && !configMgr_isText(p))
        return false;
    if (atDefault(p))
        return false;
    if (configMgr_isText(p)) {
        uintptr_t v = 0;
        // A value that cannot be read cannot be written back, so such a text is not treated as
        // persisting.
        if (p->get && configMgr_getStored(p, &v) != 0)
            return false;
        if (!v || v == configMgr_noValue)
            return false;
        // Values that count as defaults although the tables have no
        // default text for them.
        ConfigList *cat = nullptr, *sub = nullptr;
        configMgr_findOwnerLists(p, &cat, &sub);
        const char *text = reinterpret_cast<const char *>(v);
        struct Fixed {
            const char *cat, *sub, *param, *value;
        };
        static const Fixed fixed[] = {{"CM", "UB", "MF", "Norvane"},
                                      {"CM", "UB", "PN", "KX4270"},
                                      {"RD", "RR", "MD", "KX4270DPM"}};
        for (const Fixed &f : fixed) {
            if (cat && sub && !std::strcmp(cat->name, f.cat) && !std::strcmp(sub->name, f.sub) &&
                !std::strcmp(p->name, f.param) && !std::strcmp(text, f.value))
                return false;
        }
    }
    return true;
}

// A "Saved" record that writePersistSettings would write again as it is.
bool rewrittenAfterClearing(const uint8_t *record, uint32_t len) {
    RecordParts parts;
    uint32_t n = textLength(record, len);
    // writePersistSettings writes with action P, so a one-start T record is not among those that
    // stay.
    if (!partsOf(record, n, &parts) || record[parts.actionAt] != Set_P)
        return false;
    if (!persistsThroughClearing(parts.p))
        return false;
    char text[configMgr_recordBufSize];
    // The record is compared with the text the current value gives now. If storage holds 5 while
    // the parameter is already 7, the texts differ, the old record goes, and the later re-save
    // writes 7.
    int t = configStore_recordText(parts.cat, parts.sub, parts.p, 'P', text);
    return t >= 0 && uint32_t(t) == n && std::memcmp(text, record, n) == 0;
}

// All user records go, but those the clearing's re-save would write again
// stay where they are: a cut between the clearing and the re-save cannot
// lose them.
int clearUserRecordsForResave() {
    int r = 0;
    walkRecords(&savedParams, [&](const uint8_t *record, uint32_t len) {
        if (rewrittenAfterClearing(record, len))
            return true;
        // The deletion runs in the middle of the walk and gets its own copy of the record, apart
        // from the walker's buffer. The storage's restore therefore has to cope with the current
        // record being deleted.
        uint8_t copy[configMgr_replayBufSize + 1];
        std::memcpy(copy, record, len);
        int e = classRemove(&savedParams, copy, len, fullMatch);
        // A failed deletion does not end the clearing; the last error is what the caller gets.
        if (e != 0)
            r = e;
        return true;
    });
    return r;
}

bool anyOneStartRecord() {
    bool any = false;
    walkRecords(&savedParams, [&](const uint8_t *record, uint32_t len) {
        RecordParts parts;
        if (partsOf(record, textLength(record, len), &parts) && record[parts.actionAt] == Set_T)
            any = true;
        return !any;
    });
    return any;
}

// Fills in just the name, id and restore slot. The storage pointer is expected from registration,
// as configStore_open checks.
void initClass(StorageClass &c, const char *name, const char *id) {
    c.name = name;
    c.id = configMgr_codeId(id);
    c.ops.restore = onRestore;
}

// The value text of a record as writeToStorage writes it for the type.
bool canonicalValue(const Parameter *p, const char *v) {
    // Numbers are parsed, printed again in the form configStore_recordText uses, and compared with
    // the input. That refuses spellings with the same value but another text: "007" would come
    // back as "7" and "-0" as "0".
    char again[48];
    auto digits = [](const char *s, int base) {
        if (!*s)
            return false;
        for (; *s; ++s) {
            // Letters count as digits in lower case only, as the %lx forms print them. Other
            // characters become 99 and fail for base 10 and base 16 alike.
            int d = *s >= '0' && *s <= '9' ? *s - '0' : *s >= 'a' && *s <= 'f' ? *s - 'a' + 10 : 99;
            if (d >= base)
                return false;
        }
        return true;
    };
    switch (p->prop.type) {
    case TYPE_INT: {
        const char *d = *v == '-' ? v + 1 : v;
        // Ten digits are enough for a 32-bit number and cannot overflow the 64-bit parse, so the
        // range check after it sees the true value.
        if (!digits(d, 10) || std::strlen(d) > 10)
            return false;
        long long n = std::strtoll(v, nullptr, 10);
        if (n < INT32_MIN || n > INT32_MAX)
            return false;
        std::snprintf(again, sizeof again, "%d", int(n));
        return std::strcmp(again, v) == 0;
    }
    case TYPE_UINT: {
        if (!digits(v, 10) || std::strlen(v) > 10)
            return false;
        unsigned long long n = std::strtoull(v, nullptr, 10);
        if (n > UINT32_MAX)
            return false;
        std::snprintf(again, sizeof again, "%lu", (unsigned long)n);
        return std::strcmp(again, v) == 0;
    }
    case TYPE_HEX:
    case TYPE_SHR:
    case TYPE_BYT:
    case TYPE_BT4: {
        // At most 8 hex digits, so the parsed value fits 32 bits. The tests run from left to right
        // and stop at the NUL of a short text.
        if (v[0] != '0' || v[1] != 'x' || !digits(v + 2, 16) || std::strlen(v + 2) > 8)
            return false;
        unsigned long n = std::strtoul(v + 2, nullptr, 16);
        const char *form = p->prop.type == TYPE_HEX   ? "0x%08lx"
                           : p->prop.type == TYPE_SHR ? "0x%04lx"
                           : p->prop.type == TYPE_BYT ? "0x%02lx"
                                                      : "0x%lx";
        unsigned long mask = p->prop.type == TYPE_HEX   ? 0xFFFFFFFFul
                             : p->prop.type == TYPE_SHR ? 0xFFFFul
                             : p->prop.type == TYPE_BYT ? 0xFFul
                                                        : 0xFul;
        // The printed width is just a minimum: 0x12345 for a TYPE_SHR would print unchanged and
        // pass the comparison, so the range needs its own test. A short form such as 0x12 is
        // refused by the comparison, since it prints as 0x0012.
        if (n > mask)
            return false;
        std::snprintf(again, sizeof again, form, n);
        return std::strcmp(again, v) == 0;
    }
    case TYPE_CHR:
        return v[0] != 0 && v[1] == 0;
    case TYPE_BIT:
        return (v[0] == '0' || v[0] == '1') && v[1] == 0;
    case TYPE_STR: {
        size_t n = std::strlen(v);
        if (n == 0)
            return true; // a NULL text
        // Needs two separate quote characters, so a lone quote fails, and no further quote between
        // them. The length test comes first, which keeps n - 2 from wrapping below zero.
        return n >= 2 && v[0] == '"' && v[n - 1] == '"' &&
               std::memchr(v + 1, '"', n - 2) == nullptr;
    }
    default:
        return false;
    }
}

// A custom default from RD CM PL: a 'P' record of a parameter that may be
// saved, in the form writeToStorage writes.
bool acceptablePlatformRecord(const char *text) {
    uint32_t len = uint32_t(std::strlen(text));
    RecordParts parts;
    if (!partsOf(reinterpret_cast<const uint8_t *>(text), len, &parts))
        return false;
    if (text[parts.actionAt] != Set_P || !(parts.p->prop.act & SUPP_S))
        return false;
    // The value starts after the action letter and the two letters of the parameter name: with the
    // action at 4, at position 7.
    return canonicalValue(parts.p, text + parts.actionAt + 3);
}

} // namespace

// ---- class operations ------------------------------------------------------

int storage_write(StorageClass *c) {
    return c->ops.write ? c->ops.write(c) : ERR_NODEV;
}

int storage_remove(StorageClass *c, bool full) {
    return c->ops.remove ? c->ops.remove(c, full ? fullMatch : partialMatch) : 0;
}

int storage_removeAll(StorageClass *c) {
    if (!c->storage || !c->storage->ops.removeAll)
        return 0;
    return c->storage->ops.removeAll(c, 0);
}

// On success data holds the record found, NUL-terminated, and len its text length without the pad.
// The caller's buffer needs configMgr_replayBufSize + 1 bytes, since the NUL may land at index
// configMgr_replayBufSize.
int storage_match(StorageClass *c, bool full) {
    if (!c->ops.match || !c->ops.match(c, full ? fullMatch : partialMatch))
        return 0;
    uint32_t n = c->len < configMgr_replayBufSize ? c->len : configMgr_replayBufSize;
    c->data[n] = 0;
    c->len = textLength(c->data, n);
    return 1;
}

int storage_restore(StorageClass *c) {
    // Taken before the walk, because the walk replaces the restore slot in its own copy with
    // walkerStep.
    StorageRestore owner = c->ops.restore;
    walkRecords(c, [&](const uint8_t *record, uint32_t len) {
        if (!owner)
            return false;
        // The owner sees the text without its pad and may use the
        // buffer as it likes: the walk puts it back.
        StorageClass view = *c;
        view.data = const_cast<uint8_t *>(record);
        view.len = textLength(record, len);
        owner(&view);
        return true;
    });
    c->data = uiBuffer;
    c->len = configMgr_replayBufSize;
    return 0;
}

uint32_t storage_count(StorageClass *c) {
    uint32_t n = 0;
    walkRecords(c, [&](const uint8_t *, uint32_t) {
        ++n;
        return true;
    });
    return n;
}

// ---- records of parameters -------------------------------------------------

void configStore_init() {
    initClass(savedParams, "Saved", "CM");
    initClass(platParams, "Platform", "PL");
}

void configStore_open() {
    storageMgr_registerClass(&savedParams);
    // Without a storage pointer the walks and storage_removeAll quietly do nothing, so a failed
    // registration would otherwise look like an empty class.
    if (!savedParams.storage)
        log_assertionFailure("savedParams.storage", kFile, __LINE__, true);
    storageMgr_registerClass(&platParams);
    if (!platParams.storage)
        log_assertionFailure("platParams.storage", kFile, __LINE__, true);
}

// Returns the text length without the NUL, or a negative code for an unknown type or a text that
// does not fit. buf must hold configMgr_recordBufSize bytes. A TYPE_BYT value of 5 for category
// AA, sub-category BB, parameter CC and action P gives "AABBPCC0x05". An unreadable value is
// written as 0, or as no text.
int configStore_recordText(ConfigList *cat, ConfigList *sub, Parameter *p, char action, char *buf) {
    uintptr_t v = 0;
    if (p->get && configMgr_getStored(p, &v) != 0)
        v = 0;
    uint32_t n = uint32_t(v);
    unsigned long ul = n;
    const char *c = cat ? cat->name : "";
    const char *s = sub->name;
    const size_t size = configMgr_recordBufSize;
    int len;
    switch (p->prop.type) {
    case TYPE_INT:
        len = std::snprintf(buf, size, "%s%s%c%s%d", c, s, action, p->name, int(int32_t(n)));
        break;
    case TYPE_UINT:
        len = std::snprintf(buf, size, "%s%s%c%s%lu", c, s, action, p->name, ul);
        break;
    case TYPE_HEX:
        len = std::snprintf(buf, size, "%s%s%c%s0x%08lx", c, s, action, p->name, ul);
        break;
    case TYPE_SHR:
        // Masked to the type's width, since the format would print further digits of a larger
        // value; canonicalValue refuses such a record.
        len = std::snprintf(buf, size, "%s%s%c%s0x%04lx", c, s, action, p->name, ul & 0xFFFF);
        break;
    case TYPE_BYT:
        len = std::snprintf(buf, size, "%s%s%c%s0x%02lx", c, s, action, p->name, ul & 0xFF);
        break;
    case TYPE_BT4:
        len = std::snprintf(buf, size, "%s%s%c%s0x%lx", c, s, action, p->name, ul & 0xF);
        break;
    case TYPE_CHR:
        len = std::snprintf(buf, size, "%s%s%c%s%c", c, s, action, p->name, char(n));
        break;
    case TYPE_BIT:
        len = std::snprintf(buf, size, "%s%s%c%s%d", c, s, action, p->name, n ? 1 : 0);
        break;
    case TYPE_STR:
        // A missing text gives a record that ends after the parameter name, without quotes. It
        // stays distinct from an empty text, which is written as two quotes.
        if (v && v != configMgr_noValue)
            len = std::snprintf(buf, size, "%s%s%c%s\"%s\"", c, s, action, p->name,
                                reinterpret_cast<const char *>(v));
        else
            len = std::snprintf(buf, size, "%s%s%c%s", c, s, action, p->name);
        break;
    default:
        return ERR_INVAL;
    }
    if (len < 0)
        return ERR_INVAL;
    // A cut record would replay another value.
    return len < int(size) ? len : ERR_SIZE;
}

// Makes the current value of p the one record the class holds for it, or leaves no record when the
// value is the default. With 5 stored and 7 current, 7 is written first and 5 removed after. A cut
// in between leaves 5 followed by 7, and the replay in stored order ends with 7.
int writeToStorage(ConfigList *cfgItem, ConfigList *config, StorageClass *store, Parameter *p,
                   char action) {
    char text[configMgr_recordBufSize];
    int len = configStore_recordText(cfgItem, config, p, action, text);
    if (len < 0)
        return len;
    const uint32_t n = uint32_t(len);
    char prefixP[32], prefixT[32];
    prefixOf(prefixP, sizeof prefixP, cfgItem, config, 'P', p);
    prefixOf(prefixT, sizeof prefixT, cfgItem, config, 'T', p);
    // What the class holds of the parameter: this very record, others, and
    // whether one of the others is newer than it (a cut left both).
    bool exact = false, others = false, otherAfterExact = false;
    walkRecords(store, [&](const uint8_t *record, uint32_t rlen) {
        if (sameText(record, rlen, text, n)) {
            exact = true;
        } else if (beginsWith(record, rlen, prefixP) || beginsWith(record, rlen, prefixT)) {
            others = true;
            // Becomes true when another value stands behind the exact record; a replay would then
            // end with that other value.
            otherAfterExact = otherAfterExact || exact;
        }
        return true;
    });
    // The record exists already (a replayed record finds itself).
    if (exact && (processOpen || !others))
        return 0;
    // A default value needs no record, so it is not written and its older records are simply
    // removed. A record that exists already is kept in either case.
    const bool keep = exact || !atDefault(p);
    if (keep && (!exact || otherAfterExact)) {
        // The record goes in first (again, when an older value was left
        // after it), so that it is the parameter's last one.
        int r = classWrite(store, text, n);
        if (r != 0)
            return r;
    }
    if (!others)
        return 0;
    // Then the parameter's other records, never the new one.
    const char *kept = keep ? text : nullptr;
    // With nothing to keep, each prefix goes in one partial match. Otherwise the kept text begins
    // with just one of the two prefixes, and the other still goes at once.
    int r = removeByPrefix(store, prefixP, kept, n);
    if (r == 0)
        r = removeByPrefix(store, prefixT, kept, n);
    return r;
}

int configMgr_writeSetting(ConfigList *cfgItem, ConfigList *config, StorageClass *store,
                           Parameter *p, char action) {
    return writeToStorage(cfgItem, config, store, p, action);
}

int configMgr_eraseSetting(ConfigList *parent, ConfigList *child, Parameter *p) {
    return eraseRecords(parent, child, p, false);
}

int configMgr_eraseTSetting(ConfigList *parent, ConfigList *child, Parameter *p) {
    return eraseRecords(parent, child, p, true);
}

void configStore_dropOneStartRecords() {
    // Without any 'T' record there is nothing to look for parameter by
    // parameter.
    if (!anyOneStartRecord())
        return;
    configMgr_forEachParameter(
        [](ConfigList *cat, ConfigList *sub, Parameter *p, void *) {
            if (p->prop.act & SUPP_T)
                configMgr_eraseTSetting(cat, sub, p);
        },
        nullptr);
}

int removeParameters(ConfigList *parent, ConfigList *child) {
    int r = 0;
    // Sub-lists come first, with child as their parent, so that the prefixes carry the right
    // category name. Parameters without SUPP_R keep their records.
    for (list_head *n = child->configs.next; n != &child->configs; n = n->next)
        r |= removeParameters(child, list_entry(n, ConfigList, item));
    for (list_head *n = child->params.next; n != &child->params; n = n->next) {
        Parameter *p = list_entry(n, Parameter, item);
        if (p->prop.act & SUPP_R)
            r |= configMgr_eraseSetting(parent, child, p);
    }
    return r;
}

int saveAllConfig(ConfigList *parent, ConfigList *cfg) {
    int r = 0;
    for (list_head *n = cfg->params.next; n != &cfg->params; n = n->next) {
        Parameter *p = list_entry(n, Parameter, item);
        if (!(p->prop.act & SUPP_P) || !p->set)
            continue;
        if (!configMgr_isNumeric(p) && !configMgr_isText(p)) {
            r = ERR_INVAL;
            continue;
        }
        uintptr_t v = 0;
        if (p->get && configMgr_getStored(p, &v) != 0)
            continue;
        bool differs;
        // An empty text counts as not different here, unlike in atDefault, and so is not saved.
        if (configMgr_isText(p))
            differs = v && v != configMgr_noValue && v != p->resetVal &&
                      reinterpret_cast<const char *>(v)[0] &&
                      !(configMgr_hasDefaultText(p) &&
                        std::strcmp(reinterpret_cast<const char *>(v),
                                    reinterpret_cast<const char *>(p->resetVal)) == 0);
        else
            differs = uint32_t(v) != uint32_t(p->resetVal);
        if (!differs) {
            r = 0;
            continue;
        }
        // Applied again through the record's own text handling.
        char text[configMgr_recordBufSize];
        int len = configStore_recordText(parent, cfg, p, 'P', text);
        if (len < 0) {
            r = len;
            continue;
        }
        // Skips both names, the action letter and the two-letter parameter name: 2 + 2 + 3 = 7
        // with names of two letters. What remains is the bare value, in quotes for a text.
        size_t at = std::strlen(parent ? parent->name : "") + std::strlen(cfg->name) + 3;
        r = setParameter(reinterpret_cast<uint8_t *>(text) + at, len - int(at), p);
        // The record is written from the value the parameter has after setParameter, and not at
        // all if that refused the text.
        if (r >= 0)
            r = writeToStorage(parent, cfg, &savedParams, p, 'P');
    }
    for (list_head *n = cfg->configs.next; n != &cfg->configs; n = n->next)
        r = saveAllConfig(cfg, list_entry(n, ConfigList, item));
    return r;
}

// Companion of clearUserRecordsForResave: both ask persistsThroughClearing, so what the clearing
// left in place is found by writeToStorage as an exact record, and what it deleted is written with
// the current value.
int writePersistSettings(ConfigList *parent, ConfigList *cfg) {
    int r = 0;
    for (list_head *n = cfg->params.next; n != &cfg->params; n = n->next) {
        Parameter *p = list_entry(n, Parameter, item);
        if (persistsThroughClearing(p))
            r = writeToStorage(parent, cfg, &savedParams, p, 'P');
    }
    for (list_head *n = cfg->configs.next; n != &cfg->configs; n = n->next) {
        int e = writePersistSettings(cfg, list_entry(n, ConfigList, item));
        if (e != 0 || !list_empty(&cfg->configs))
            r = e;
    }
    return r;
}

int removeAll(uint8_t *cmd, int len, ConfigList *cfgList) {
    // Accepts exactly six characters: one leading character that is not checked here, then a
    // two-letter selector as in "[^AL]".
    if (!cmd || len != 6 || cmd[1] != '[' || cmd[2] != '^' || cmd[5] != ']')
        return ERR_INVAL;
    const char a = char(cmd[3]), b = char(cmd[4]);
    auto is = [&](const char *sel) { return a == sel[0] && b == sel[1]; };
    if (is("CF") || is("CM"))
        return clearUserRecordsForResave();
    if (is("PL"))
        return storage_removeAll(&platParams);
    if (is("AL")) {
        event_post(event_clearRadioConnHist, 0, 0);
        int r = clearUserRecordsForResave();
        int e = storage_removeAll(&platParams);
        // The platform records are cleared even if the user records failed; the first of the two
        // errors is reported.
        return r != 0 ? r : e;
    }
    if (is("AM") || is("PM")) {
        // Has to be set before the reset and the record removal, since eraseRecords reads it, and
        // is cleared again on the single path out. A return added in between would leave the
        // communication mode protected from later erasing.
        preserveCommMode = true;
        int r = resetAllConfig(nullptr, cfgList, Set_R);
        // Records are removed only after the running values were reset without error.
        if (r == 0)
            r = removeParameters(nullptr, cfgList);
        preserveCommMode = false;
        if (is("AM"))
            storage_removeAll(&platParams);
        else
            restorePlatformParameters();
        return r;
    }
    return ERR_INVAL;
}

int configMgr_handleQualBitsAsSettings(bool remove) {
    if (remove && savedParams.ops.match) {
        // Nothing stored of RD QD (as at nearly every start): nothing to
        // look for parameter by parameter.
        uint8_t found[configMgr_replayBufSize + 1] = {'R', 'D', 'Q', 'D'};
        savedParams.data = found;
        savedParams.len = 4;
        int any = savedParams.ops.match(&savedParams, partialMatch);
        savedParams.data = nullptr;
        if (!any)
            return 0;
    }
    struct Walk {
        bool remove;
        int result;
    } walk{remove, 0};
    configMgr_forEachParameter(
        [](ConfigList *cat, ConfigList *sub, Parameter *p, void *ctx) {
            if (std::strcmp(cat->name, "RD") != 0 || std::strcmp(sub->name, "QD") != 0)
                return;
            Walk *w = static_cast<Walk *>(ctx);
            int r = w->remove ? configMgr_eraseSetting(cat, sub, p)
                              : writeToStorage(cat, sub, &savedParams, p, 'P');
            if (r < 0)
                w->result = r;
        },
        &walk);
    return walk.result;
}

// Replays one record as a command on the root list, so a stored record takes effect through the
// same handler as a typed one. Afterwards data and len describe uiBuffer again, not the record.
int onRestore(StorageClass *c) {
    int r = configManager.cmdHandler(nullptr, &configManager, c->data, int(c->len), 0);
    c->len = configMgr_replayBufSize;
    c->data = uiBuffer;
    return r;
}

int restorePlatformParameters() {
    platParams.data = uiBuffer;
    platParams.len = configMgr_replayBufSize;
    return storage_restore(&platParams);
}

int restoreSavedParameters() {
    savedParams.data = uiBuffer;
    savedParams.len = configMgr_replayBufSize;
    return storage_restore(&savedParams);
}

int configMgr_saveParam(int type, void *val) {
    if (!val)
        return ERR_INVAL;
    StorageClass *c = type == flashType_platform ? &platParams : &savedParams;
    // The NUL is stored along with the text, unlike in writeToStorage, which passes the bare
    // length. textLength evens this out when records are compared or replayed.
    return classWrite(c, val, uint32_t(std::strlen(static_cast<const char *>(val))) + 1);
}

int configMgr_delParam(int type, void *val) {
    if (!val)
        return ERR_INVAL;
    const char *text = static_cast<const char *>(val);
    // The length includes the NUL, matching the way configMgr_saveParam stored the text.
    return flashMgr_delete(uint8_t(type), reinterpret_cast<const uint8_t *>(text),
                           uint32_t(std::strlen(text)) + 1);
}

// "[record]" stores a platform record and "[^record]" deletes one. Success returns the length of
// the record text, failure the error code.
int configStore_platformCommand(const char *value) {
    char text[configMgr_replayBufSize + 1];
    size_t n = std::strlen(value);
    if (n > configMgr_replayBufSize)
        return ERR_SIZE;
    std::memcpy(text, value, n + 1);
    // The last bracket closes the command, so a quoted text value may itself contain ']'.
    char *close = std::strrchr(text, ']');
    if (!close)
        return ERR_INVAL;
    *close = 0;
    if (text[0] != '[')
        return ERR_INVAL;
    if (text[1] == '^') {
        int r = configMgr_delParam(flashType_platform, text + 2);
        return r != 0 ? r : int(std::strlen(text + 2));
    }
    const char *record = text + 1;
    size_t len = std::strlen(record);
    // Keeps a platform record within the size that configStore_recordText allows for its own.
    if (len >= configMgr_recordBufSize)
        return ERR_SIZE;
    // Replayed at every start with the lock off: only what an L would
    // have stored.
    if (!acceptablePlatformRecord(record))
        return ERR_INVAL;
    int r = configMgr_saveParam(flashType_platform, text + 1);
    return r != 0 ? r : int(len);
}

int configStore_recover(const char *selector) {
    auto is = [&](const char *s) { return std::strcmp(selector, s) == 0; };
    if (is("SV")) {
        storage_removeAll(&savedParams);
    } else if (is("PL")) {
        storage_removeAll(&platParams);
    } else if (is("AL") || is("AM")) {
        storage_removeAll(&savedParams);
        storage_removeAll(&platParams);
        if (is("AM")) {
            // The communication mode is kept: stored again as it is.
            ConfigList *cat =
                findConfigListItem(&configManager, reinterpret_cast<const uint8_t *>("CM"), 2);
            ConfigList *sub =
                cat ? findConfigListItem(cat, reinterpret_cast<const uint8_t *>("MO"), 2) : nullptr;
            Parameter *p = sub ? findParameterListItem(sub, "CM", 2, 2) : nullptr;
            uintptr_t mode = 0;
            // The mode is still readable after both classes were emptied, because it comes from
            // the parameter's getter and not from storage. Without a mode text nothing is stored
            // again.
            if (p && p->get && p->get(p, &mode) == 0 && mode && mode != configMgr_noValue) {
                char cmd[32];
                int n = std::snprintf(cmd, sizeof cmd, "CMMOSCM%s",
                                      reinterpret_cast<const char *>(mode));
                utility_printStr(cmd);
                if (list_empty(&configManager.params))
                    utility_printDecimal(1, "List Empty: ");
                configManager.cmdHandler(nullptr, &configManager, reinterpret_cast<uint8_t *>(cmd),
                                         n, 0);
            }
        }
    }
    // Reached for each selector, an unknown one included, so such a call deletes nothing but still
    // asks for the reboot.
    event_post(event_reboot, 0, 0);
    return 0;
}

uint32_t configStore_list(const char *className, char *buf, uint32_t size) {
    // A name other than "Saved" lists the platform class.
    StorageClass *c = std::strcmp(className, "Saved") == 0 ? &savedParams : &platParams;
    uint32_t n = 0;
    if (size)
        buf[0] = 0;
    walkRecords(c, [&](const uint8_t *record, uint32_t) {
        // Records are joined by newlines, and the first one that does not fit ends the list. With
        // size 10 and two records of 6 characters, the first sets n to 6; the second needs 7 and
        // has 4, so 6 is returned. The length counts whole records, though the start of the one
        // cut off may follow it in buf.
        int w = std::snprintf(buf + n, size - n, "%s%s", n ? "\n" : "",
                              reinterpret_cast<const char *>(record));
        if (w < 0 || uint32_t(w) >= size - n)
            return false;
        n += uint32_t(w);
        return true;
    });
    return n;
}

// Drops the registration too: configStore_init and configStore_open are needed again before the
// classes hold records.
void configStore_testReset() {
    savedParams = StorageClass{};
    platParams = StorageClass{};
}
