// The storage module "FILE": a storage class kept as one text file of the
// flash file system, "settings_%08x.txt" after the class id.
#pragma once
#include <cstdint>

#include "Norvane/storage/storageMgr.h"

extern StorageModule fileModule;

// Fills the module; once.
void fileMgr_init();
// Registers the module with the storage manager.
void fileMgr_open();
// The file name of a class id (room for 32 characters).
void fileMgr_fileName(uint32_t id, char *name);

// Test hooks: the classes the module serves; as at power-on.
uint32_t fileMgr_servedCount();
void fileMgr_testReset();
