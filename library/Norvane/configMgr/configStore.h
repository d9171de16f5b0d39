// Settings kept as command text: the storage classes "Saved" (the user's
// settings) and "Platform" (custom defaults), the record text of a
// parameter, and the commands that store, clear and replay records.
// Until the settings store lands the two classes keep their records on
// the heap: they are empty at every start.
#pragma once
#include <cstdint>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/storage/storageMgr.h"

constexpr uint32_t configMgr_replayBufSize = 2048, configMgr_recordBufSize = 512;

// The classes are the storage manager's (its restore slot is the owner's
// per-record callback); their records stay on the heap here.
typedef int (*StorageRestore)(StorageClass *c);

// Class operations (the store's record list).
int storage_write(StorageClass *c);
int storage_remove(StorageClass *c, bool fullMatch);
int storage_removeAll(StorageClass *c);
int storage_match(StorageClass *c, bool fullMatch);
int storage_restore(StorageClass *c);
uint32_t storage_count(const StorageClass *c);

int writeToStorage(ConfigList *cfgItem, ConfigList *config, StorageClass *store, Parameter *p,
                   char action);
int configMgr_writeSetting(ConfigList *cfgItem, ConfigList *config, StorageClass *store,
                           Parameter *p, char action);
int configMgr_eraseSetting(ConfigList *parent, ConfigList *child, Parameter *p);
// Deletes only the parameter's 'T' record.
int configMgr_eraseTSetting(ConfigList *parent, ConfigList *child, Parameter *p);
// 'T' records act for one start: deleted after the replay.
void configStore_dropOneStartRecords();
int removeParameters(ConfigList *parent, ConfigList *child);
int saveAllConfig(ConfigList *parent, ConfigList *cfg);
int restorePlatformParameters();
int restoreSavedParameters();
int onRestore(StorageClass *c);
// The record text of a parameter into buf (512 bytes); its length, or -6
// for a type without record form.
int configStore_recordText(ConfigList *cat, ConfigList *sub, Parameter *p, char action, char *buf);
void configStore_init();
// Test hooks: the records of a class ("Saved" or "Platform") joined by
// '\n'; forget both classes' records.
uint32_t configStore_list(const char *className, char *buf, uint32_t size);
void configStore_testReset();
