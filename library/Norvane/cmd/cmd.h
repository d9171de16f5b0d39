// Host command intake: configuration command texts with a chosen response
// sink, and raw host input (a command line typed on the host port).
#pragma once
#include <cstdint>

// Byte sink of the XML responses.
typedef void (*Emitter)(const char *buf, int len);

enum CmdParam_ {
    cmdParam_cmdOptionEcho = 0,
    cmdParam_cmdOptionRawEn = 1,
    cmdParam_rawCommandTimeout = 2,
    cmdParam_processCommands = 3,
    cmdParam_commandId = 4,
    cmdParam_param1 = 5,
    cmdParam_param4 = 8,
};

enum { cmd_rawCommandBufSize = 512, cmd_defaultRawTimeout_ms = 5000 };

void cmd_init();
void cmd_open();
// Runs one configuration command text through the parameter database with
// `emitter` (null: answers are dropped) in place of the responder's byte
// sink; the root handler's result.
int cmd_processCommand(char *buf, int len, int responseLevel, Emitter emitter);
// The answer of a command refused before it was run: the result element
// with `error`, by the response-level rule of a command that ran, through
// `emitter`.
void cmd_refuseCommand(int error, int responseLevel, Emitter emitter);
// Raw host input: a line ended by CR that begins "++++" (or, with raw
// commands on, an upper-case letter) is run as a configuration command;
// FWCMOE echoes what is taken; 512 characters at most; a line left
// half-typed for FWCMCT ms is dropped.
void cmd_processRawData(const uint8_t *bytes, uint32_t count);
// True while a raw line is being collected.
bool cmd_isBusy();
uint32_t cmd_moduleID();
int cmd_setParam(int index, uintptr_t value);
int cmd_getParam(int index, uintptr_t *out);

// A configuration barcode: commands each ended by ETX (0x03), the list by
// EOT (0x04); without either, the last byte ends the last command. A
// leading lock command with a valid signature unlocks for the commands
// that follow and locks again at the end; one whose signature fails is
// never run and makes the result ERR_INVAL. The commands go to the
// configure notification one by one; the result ors their results. A
// negative length counts as none.
int cmd_processConfig(const char *text, int length, int responseLevel);
// True while cmd_processConfig works through a barcode.
bool cmd_fromConfig();
// The second configuration-code form: ERR_NOTSUPP.
int cmd_processQCC(const char *text, int length, int responseLevel);

// A legacy command mapped to a module's setting (passed by value).
typedef uint8_t LegacyDataFormat;
enum LegacyDataFormat_ : LegacyDataFormat { legacyInt = 0, legacyStr = 1 };
typedef struct KX66xCommand_ {
    int (*setParam)(int index, uintptr_t value);
    int (*getParam)(int index, void *out);
    uint32_t param;
    uintptr_t value;
    uint8_t responseType; // LegacyPacketType
    LegacyDataFormat format;
} KX66xCommand;
// Runs a legacy command through the root's legacy handler with `emitter`
// as the responder's byte sink.
int cmd_processLegacyCommand(KX66xCommand command, int responseLevel, Emitter emitter);

// Test hooks: a function that sees every raw host input too (a benchmark
// echoes it); the raw bytes seen (first 4 KB) and calls; forget the
// intake's state.
void cmd_testSetRawDataHook(void (*hook)(const uint8_t *bytes, uint32_t count));
const uint8_t *cmd_testRawData(uint32_t *count, uint32_t *calls);
void cmd_testReset();
