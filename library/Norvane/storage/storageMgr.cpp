/*
 * Keeps two lists, one of back ends and one of the data sets they serve, and ties a data set to
 * its back end when the data set registers. A registering back end is handed the ids paired with
 * its name, and its search slot is later asked about them, so back ends must come before the
 * classes that need them. Both lists live in one static manager whose heads storageMgr_init must
 * link first.
 */
#include "Norvane/storage/storageMgr.h"

#include <cstring>

#include "Norvane/log/log.h"
#include "kxerrors.h"

namespace {

const char kFile[] = "storageMgr";

#define STORAGE_ASSERT(cond, text)                                                                 \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

StorageManager storageManager;

// Which module is handed which class ids when it registers.
struct ClassIdEntry {
    const char *module;
    const char *id;
};
// Rows are matched by module name, so a module with any other name is listed but handed no ids
// from here.
const ClassIdEntry classIds[] = {
    {"FLASH", "CF"}, // the configuration manager's own id
    {"FLASH", "CM"}, // "Saved"
    {"FLASH", "PL"}, // "Platform"
};

StorageModule *moduleNamed(const char *name) {
    // A null name ends the walk at once and finds nothing, so nameless modules are not caught as
    // duplicates.
    for (list_head *n = storageManager.modules.next; name && n != &storageManager.modules;
         n = n->next) {
        StorageModule *m = list_entry(n, StorageModule, nv_node);
        if (m->name && std::strcmp(m->name, name) == 0)
            return m;
    }
    return nullptr;
}

StorageClass *classNamed(const char *name) {
    for (list_head *n = storageManager.classes.next; name && n != &storageManager.classes;
         n = n->next) {
        StorageClass *c = list_entry(n, StorageClass, node);
        if (c->name && std::strcmp(c->name, name) == 0)
            return c;
    }
    return nullptr;
}

} // namespace

void storageMgr_init() {
    // A second call must not relink the heads, or the entries registered so far would drop out of
    // the lists.
    if (storageManager.init)
        return;
    list_init(&storageManager.modules);
    list_init(&storageManager.classes);
    storageManager.init = true;
}

int storageMgr_registerModule(StorageModule *module) {
    STORAGE_ASSERT(storageManager.init, "init");
    STORAGE_ASSERT(module, "module");
    if (!storageManager.init || !module)
        return 0;
    if (moduleNamed(module->name))
        return 0;
    list_addTail(&module->nv_node, &storageManager.modules);
    for (const ClassIdEntry &e : classIds) {
        if (module->name && module->add_module && std::strcmp(e.module, module->name) == 0)
            module->add_module(e.id);
    }
    return 0;
}

int storageMgr_registerClass(StorageClass *c) {
    STORAGE_ASSERT(c, "source");
    if (!c || !storageManager.init)
        return ERR_NODEV;
    if (classNamed(c->name))
        return ERR_NODEV;
    for (list_head *n = storageManager.modules.next; n != &storageManager.modules; n = n->next) {
        StorageModule *m = list_entry(n, StorageModule, nv_node);
        if (!m->search_module || m->search_module(c->id) != 0)
            continue;
        // Copied slot by slot because restore belongs to the class's owner and must survive the
        // binding.
        c->ops.read = m->ops.read;
        c->ops.write = m->ops.write;
        c->ops.remove = m->ops.remove;
        c->ops.removeAll = m->ops.removeAll;
        c->ops.match = m->ops.match;
        list_addTail(&c->node, &storageManager.classes);
        c->storage = m;
        c->type = m->getType ? m->getType(c->id) : 0;
        return 0;
    }
    return ERR_NODEV;
}

StorageModule *storageMgr_findModule(const char *name) {
    if (!storageManager.init)
        return nullptr;
    return moduleNamed(name);
}

StorageClass *storageMgr_findClass(const char *name) {
    if (!storageManager.init)
        return nullptr;
    return classNamed(name);
}

void storageMgr_testReset() {
    // Clears init as well, so lookups return null and classes are refused until storageMgr_init
    // links the heads again.
    storageManager = StorageManager{};
}
