// What the configuration manager's parts share: response levels and mode
// flags, the responder, the storage classes and the operations one part
// calls in another. Not for other modules.
#pragma once
#include "Norvane/configMgr/configMgr.h"
#include "Norvane/configMgr/configResponse.h"
#include "Norvane/configMgr/configStore.h"

extern ConfigList configManager;
extern int savedVerboseLevel;
extern int currVerboseLevel;
extern bool processOpen;
extern bool processExitLog;
extern bool preserveCommMode;
extern StorageClass savedParams;
extern StorageClass platParams;

// The category and sub-category that hold a parameter (null when none).
bool configMgr_findOwnerLists(const Parameter *p, ConfigList **category, ConfigList **sub);
bool configMgr_isCommMode(const Parameter *p);
bool configMgr_isQualData(const ConfigList *sub);
bool configMgr_isNumeric(const Parameter *p);
bool configMgr_isText(const Parameter *p);

// While locked, whether a command may run: a lock command, a read, or
// changes of lock exceptions only (every item).
bool configMgr_lockAllows(const uint8_t *cmd, int len);
void configUi_testReset();

int processCmd(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int responseLevel);
int configMgr_handleSubcode(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len,
                            int responseLevel);
int configMgr_cmdHandler(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len,
                         int responseLevel);
int processRDQD(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int responseLevel);
int setParameter(uint8_t *cmd, int len, Parameter *p);
int resetParameter(ConfigList *parent, ConfigList *cfgList, Parameter *p, uint32_t resetLevel);
int resetAllConfig(ConfigList *parent, ConfigList *cfg, uint32_t resetLevel);
uintptr_t manageStringMemory(Parameter *p, const uint8_t *token, uint32_t len, uint32_t tokenLen);
const char *getErrorCodeStr(int err);
void configCmd_testReset();
