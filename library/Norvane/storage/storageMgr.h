// Storage manager: a stored data set (a storage class, such as the
// configuration's "Saved" and "Platform" records) is kept by a back end (a
// storage module: "FLASH", the settings store, or "FILE", one text file of
// the flash file system per class). Modules register first and are handed
// the class ids a fixed table gives them; a class then registers and is
// bound to the first module that serves its id: the module's slots are
// copied into the class, and the class's owner calls them through it.
#pragma once
#include <cstdint>

#include "list.h"

struct StorageClass_;
struct StorageModule_;

// How stored records are compared with the class's data.
typedef enum StorageMatch_ {
    partialMatch = 0, // a record that begins with the data
    fullMatch = 1,    // a record equal to the data
} StorageMatch;

// The operation slots of modules and classes; each returns an error code.
typedef struct StorageOps_ {
    // Fetch stored data into the class's buffer (len: its capacity).
    int (*read)(struct StorageClass_ *c);
    // Store the class's data (len bytes).
    int (*write)(struct StorageClass_ *c);
    // Delete the stored records that match the class's data in mode fm.
    int (*remove)(struct StorageClass_ *c, int fm);
    // Delete everything stored for the class.
    int (*removeAll)(struct StorageClass_ *c, int fm);
    // A module's: hand every stored record of the class to the class's
    // own restore slot. A class's: its owner's per-record callback.
    int (*restore)(struct StorageClass_ *c);
    // Find a stored record matching the class's data and copy it into the
    // class's buffer: 1 found, 0 not found.
    int (*match)(struct StorageClass_ *c, int fm);
} StorageOps;

typedef struct StorageModule_ {
    const char *name;  // unique among modules
    list_head nv_node; // in the manager's module list
    StorageOps ops;
    // The type word the module uses for a class id.
    uint16_t (*getType)(uint32_t id);
    // The module now serves the class id given as two letters.
    int (*add_module)(const char *id);
    // 0 when the module serves the class id.
    int (*search_module)(uint32_t id);
} StorageModule;

typedef struct StorageClass_ {
    const char *name;               // unique among classes
    uint32_t id;                    // two letters: first * 256 + second ("CM" 0x434D)
    uint16_t type;                  // the serving module's type word for the id
    uint32_t len;                   // bytes in data, or the capacity of data before a read
    uint8_t *data;                  // the owner's buffer
    struct StorageModule_ *storage; // the serving module, set at registration
    int matchType;                  // partialMatch or fullMatch, as recorded
    list_head node;                 // in the manager's class list
    // The owner fills restore before registering; registration fills the
    // other five from the serving module.
    StorageOps ops;
} StorageClass;

typedef struct StorageManager_ {
    list_head modules;
    list_head classes;
    bool init;
} StorageManager;

// Once, in the platform's init sequence before the modules initialise.
void storageMgr_init();
// 0. A module whose name is registered already is ignored; otherwise it is
// listed and handed every class id the table pairs with its name.
int storageMgr_registerModule(StorageModule *module);
// 0 when a module serves the class's id (the class is then bound to the
// first such module in registration order); ERR_NODEV (-7) for a class
// whose name is registered already or whose id no module serves.
int storageMgr_registerClass(StorageClass *c);

// Test hooks: the registered module and class named so (or null); forget
// every registration.
StorageModule *storageMgr_findModule(const char *name);
StorageClass *storageMgr_findClass(const char *name);
void storageMgr_testReset();
