// Settings kept as command text: the storage classes "Saved" (the user's
// settings) and "Platform" (custom defaults), served by the storage
// manager's module "FLASH" (the settings store), the record text of a
// parameter, and the commands that store, clear and replay records.
#pragma once
#include <cstdint>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/storage/storageMgr.h"

constexpr uint32_t configMgr_replayBufSize = 2048, configMgr_recordBufSize = 512;

// A class's restore slot: the owner's per-record callback.
typedef int (*StorageRestore)(StorageClass *c);

// Class operations through the serving module; a class no module serves
// stores nothing (ERR_NODEV) and holds nothing.
int storage_write(StorageClass *c);
int storage_remove(StorageClass *c, bool fullMatch);
int storage_removeAll(StorageClass *c);
// c->data must hold configMgr_replayBufSize + 1 bytes: the record found is
// copied there (NUL-terminated) with its length in c->len.
int storage_match(StorageClass *c, bool fullMatch);
// Each record in turn (at most configMgr_replayBufSize bytes, NUL-
// terminated) to the class's restore slot.
int storage_restore(StorageClass *c);
uint32_t storage_count(StorageClass *c);

// Stores the parameter's current value as a record of the class ('P' or
// 'T'): the new record is written before the parameter's other records
// are deleted, so a cut between leaves both and the newer is replayed
// last. 0, a storage error, ERR_INVAL for a type without record form,
// ERR_SIZE for a record text over 511 characters (nothing stored).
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
// After a bracket clearing: a "Saved" record for every setting that may
// be saved but not reset (G, S and P without R) and is off its default.
int writePersistSettings(ConfigList *parent, ConfigList *cfg);
// The bracket selector of CFR[^xx] and CFCFR[^xx]: cmd is the text from
// the action letter on ("R[^AL]").
int removeAll(uint8_t *cmd, int len, ConfigList *cfgList);
int restorePlatformParameters();
int restoreSavedParameters();
int onRestore(StorageClass *c);
// Custom-default records of RD CM PL: a record text written to (type 3)
// or deleted from the settings store, its terminator included.
int configMgr_saveParam(int type, void *val);
int configMgr_delParam(int type, void *val);
// RD CM RC: the recovery selector ("SV", "PL", "AL", "AM"), then a reboot.
int configStore_recover(const char *selector);
// RD CM PL: "[record]" stores a custom default, "[^record]" deletes it.
// The consumed length, or an error.
int configStore_platformCommand(const char *text);
// The record text of a parameter into buf (512 bytes); its length, ERR_INVAL
// for a type without record form, ERR_SIZE for a text over 511 characters.
int configStore_recordText(ConfigList *cat, ConfigList *sub, Parameter *p, char action, char *buf);
void configStore_init();
// Registers both classes with the storage manager (at open).
void configStore_open();
// Test hooks: the records of a class ("Saved" or "Platform") joined by
// '\n'; forget both classes' registration.
uint32_t configStore_list(const char *className, char *buf, uint32_t size);
void configStore_testReset();
