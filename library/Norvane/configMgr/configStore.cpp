#include "Norvane/configMgr/configStore.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configInternal.h"
#include "Norvane/configMgr/configTables.h"
#include "kxerrors.h"
#include "utils/mallocWrap.h"

StorageClass savedParams;
StorageClass platParams;

namespace {

struct StoredRecord {
    list_head node;
    uint32_t len;
    char text[1];
};

uint8_t uiBuffer[configMgr_replayBufSize + 1];

// The heap record lists of the classes, by class.
struct HeapRecords {
    const StorageClass *owner;
    list_head records;
};
HeapRecords heapRecords[4];

list_head *recordsOf(const StorageClass *c) {
    for (HeapRecords &h : heapRecords) {
        if (h.owner == c)
            return &h.records;
    }
    for (HeapRecords &h : heapRecords) {
        if (!h.owner) {
            h.owner = c;
            list_init(&h.records);
            return &h.records;
        }
    }
    return nullptr;
}

StoredRecord *recordOf(list_head *n) {
    return list_entry(n, StoredRecord, node);
}

bool matches(const StoredRecord *r, const uint8_t *data, uint32_t len, bool fullMatch) {
    if (fullMatch)
        return r->len == len && std::memcmp(r->text, data, len) == 0;
    return r->len >= len && std::memcmp(r->text, data, len) == 0;
}

void initClass(StorageClass &c, const char *name, const char *id) {
    recordsOf(&c);
    c.name = name;
    c.id = configMgr_codeId(id);
    c.ops.restore = onRestore;
}

// Removes every record of the class that begins with the text.
int removeByPrefix(StorageClass *c, const char *prefix) {
    c->data = reinterpret_cast<uint8_t *>(const_cast<char *>(prefix));
    c->len = uint32_t(std::strlen(prefix));
    int r = storage_remove(c, false);
    c->data = nullptr;
    return r;
}

int eraseRecords(ConfigList *parent, ConfigList *child, Parameter *p, bool onlyT) {
    if (preserveCommMode && configMgr_isCommMode(p))
        return 0;
    char prefix[32];
    const char *cat = parent ? parent->name : "";
    std::snprintf(prefix, sizeof prefix, "%s%sT%s", cat, child->name, p->name);
    int r = removeByPrefix(&savedParams, prefix);
    if (!onlyT) {
        std::snprintf(prefix, sizeof prefix, "%s%sP%s", cat, child->name, p->name);
        r |= removeByPrefix(&savedParams, prefix);
    }
    return r;
}

} // namespace

int storage_write(StorageClass *c) {
    storage_remove(c, true);
    StoredRecord *r = static_cast<StoredRecord *>(mallocWrap(sizeof(StoredRecord) + c->len));
    if (!r)
        return ERR_NOMEM;
    r->len = c->len;
    std::memcpy(r->text, c->data, c->len);
    r->text[c->len] = 0;
    list_head *records = recordsOf(c);
    if (!records) {
        freeWrap(r);
        return ERR_NOMEM;
    }
    list_addTail(&r->node, records);
    return 0;
}

int storage_remove(StorageClass *c, bool fullMatch) {
    list_head *records = recordsOf(c);
    for (list_head *n = records ? records->next : nullptr; n && n != records;) {
        list_head *next = n->next;
        if (matches(recordOf(n), c->data, c->len, fullMatch)) {
            list_del(n);
            freeWrap(recordOf(n));
        }
        n = next;
    }
    return 0;
}

int storage_removeAll(StorageClass *c) {
    list_head *records = recordsOf(c);
    while (records && !list_empty(records)) {
        list_head *n = records->next;
        list_del(n);
        freeWrap(recordOf(n));
    }
    return 0;
}

int storage_match(StorageClass *c, bool fullMatch) {
    list_head *records = recordsOf(c);
    for (list_head *n = records ? records->next : nullptr; n && n != records; n = n->next) {
        StoredRecord *r = recordOf(n);
        if (matches(r, c->data, c->len, fullMatch)) {
            uint32_t len = r->len < configMgr_replayBufSize ? r->len : configMgr_replayBufSize;
            std::memcpy(c->data, r->text, len);
            c->data[len] = 0;
            c->len = len;
            return 1;
        }
    }
    return 0;
}

int storage_restore(StorageClass *c) {
    // A record the callback removes must not end the walk: take the next
    // one before the call.
    list_head *records = recordsOf(c);
    for (list_head *n = records ? records->next : nullptr; n && n != records;) {
        list_head *next = n->next;
        StoredRecord *r = recordOf(n);
        uint32_t len = r->len < configMgr_replayBufSize ? r->len : configMgr_replayBufSize;
        std::memcpy(uiBuffer, r->text, len);
        uiBuffer[len] = 0;
        c->data = uiBuffer;
        c->len = len;
        if (c->ops.restore)
            c->ops.restore(c);
        n = next;
    }
    c->data = uiBuffer;
    c->len = configMgr_replayBufSize;
    return 0;
}

uint32_t storage_count(const StorageClass *c) {
    uint32_t n = 0;
    const list_head *records = recordsOf(c);
    for (const list_head *p = records ? records->next : nullptr; p && p != records; p = p->next)
        ++n;
    return n;
}

void configStore_init() {
    initClass(savedParams, "Saved", "CM");
    initClass(platParams, "Platform", "PL");
}

int configStore_recordText(ConfigList *cat, ConfigList *sub, Parameter *p, char action, char *buf) {
    uintptr_t v = 0;
    if (p->get && p->get(p, &v) != 0)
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
    return len < int(size) ? len : int(size) - 1;
}

int writeToStorage(ConfigList *cfgItem, ConfigList *config, StorageClass *store, Parameter *p,
                   char action) {
    char text[configMgr_recordBufSize];
    int len = configStore_recordText(cfgItem, config, p, action, text);
    if (len < 0)
        return len;
    uint8_t copy[configMgr_recordBufSize];
    std::memcpy(copy, text, size_t(len));
    store->data = copy;
    store->len = uint32_t(len);
    if (storage_match(store, true)) {
        store->data = nullptr;
        return 0;
    }
    char prefix[32];
    const char *cat = cfgItem ? cfgItem->name : "";
    std::snprintf(prefix, sizeof prefix, "%s%sP%s", cat, config->name, p->name);
    removeByPrefix(store, prefix);
    std::snprintf(prefix, sizeof prefix, "%s%sT%s", cat, config->name, p->name);
    removeByPrefix(store, prefix);
    uintptr_t v = 0;
    if (p->get && p->get(p, &v) != 0)
        v = 0;
    bool atDefault;
    if (configMgr_isText(p))
        atDefault =
            v == p->resetVal || (configMgr_hasDefaultText(p) && v && v != configMgr_noValue &&
                                 std::strcmp(reinterpret_cast<const char *>(v),
                                             reinterpret_cast<const char *>(p->resetVal)) == 0);
    else
        atDefault = uint32_t(v) == uint32_t(p->resetVal);
    if (atDefault)
        return 0;
    store->data = reinterpret_cast<uint8_t *>(text);
    store->len = uint32_t(len);
    int r = storage_write(store);
    store->data = nullptr;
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
    configMgr_forEachParameter(
        [](ConfigList *cat, ConfigList *sub, Parameter *p, void *) {
            if (p->prop.act & SUPP_T)
                configMgr_eraseTSetting(cat, sub, p);
        },
        nullptr);
}

int removeParameters(ConfigList *parent, ConfigList *child) {
    int r = 0;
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
        if (p->get && p->get(p, &v) != 0)
            continue;
        bool differs;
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
        size_t at = std::strlen(parent ? parent->name : "") + std::strlen(cfg->name) + 3;
        r = setParameter(reinterpret_cast<uint8_t *>(text) + at, len - int(at), p);
        if (r >= 0)
            r = writeToStorage(parent, cfg, &savedParams, p, 'P');
    }
    for (list_head *n = cfg->configs.next; n != &cfg->configs; n = n->next)
        r = saveAllConfig(cfg, list_entry(n, ConfigList, item));
    return r;
}

int configMgr_handleQualBitsAsSettings(bool remove) {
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

uint32_t configStore_list(const char *className, char *buf, uint32_t size) {
    StorageClass *c = std::strcmp(className, "Saved") == 0 ? &savedParams : &platParams;
    uint32_t n = 0;
    if (size)
        buf[0] = 0;
    list_head *records = recordsOf(c);
    for (list_head *p = records ? records->next : nullptr; p && p != records; p = p->next) {
        int w = std::snprintf(buf + n, size - n, "%s%s", n ? "\n" : "", recordOf(p)->text);
        if (w < 0 || uint32_t(w) >= size - n)
            break;
        n += uint32_t(w);
    }
    return n;
}

void configStore_testReset() {
    storage_removeAll(&savedParams);
    storage_removeAll(&platParams);
}
