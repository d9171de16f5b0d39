// The configuration manager's smaller command entries: the interactive
// collector that gathers a command from "UI" pieces, the root's handler of
// legacy commands and the FW IS command list.
#pragma once
#include <cstdint>

#include "Norvane/cmd/cmd.h"
#include "Norvane/configMgr/configMgr.h"

enum {
    configUi_bufferSize = 2048,
    configUi_timeout_ms = 30000,
    legacyIntegerWidth = 8,
    legacyIntStrWidth = 11, // the widest 32-bit number and its terminator
};

// Opens a collection: callBack runs with the collected text when UICND
// closes it; head (the item text, a parameter code and "UI") starts the
// text, command (the whole command that opened it) is checked against the
// lock again at the close. 0, or ERR_SIZE for a head past the buffer.
int registerUICallBack(CommandHandler callBack, const uint8_t *head, uint32_t headLen,
                       const uint8_t *command, uint32_t commandLen);
// The root's handler while a collection is open.
int configMgrProcessUICmd(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len,
                          int responseLevel);
// Converts a piece list ("CH" text, "HN" hexadecimal, else decimal groups
// of a piece name and one character) in place: 0, or ERR_INVAL.
int parseUIstring(uint8_t *uiStr, uintptr_t *pVal);
// The root's legacy command handler: runs the setter and the getter and
// answers the value as text, without XML. Always 0.
int processLegacyCmd(ConfigList *self, KX66xCommand command);
// FW IS: posts the in-system programming event; 0.
int processCmdIS(ConfigList *parent, ConfigList *self, uint8_t *cmd, int len, int responseLevel);
// True while a collection is open.
bool configUi_collecting();
// Test hook: close any collection.
void configUi_testReset();
