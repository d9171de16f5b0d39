// Console utilities on the debug port "Uart1": print routines (text,
// hexadecimal and decimal values, buffer dumps), line and number input,
// timed debug notes, a switch that silences console output, and
// ManualTesting, the numbered-menu engine of the test menus.
//
// The queued print routines write through the console's serial driver and
// wait while its transmit ring is full; before that driver is open they
// write to the UART by polling. The *_SWI routines always write by polling
// and ignore the silence switch (crash-time output).
#pragma once
#include <cstddef>
#include <cstdint>

#include "rt/rt.h"

typedef void (*CmdFunc)();

// A menu entry; a table ends with an entry whose cmdFunc is null.
typedef struct Cmds_ {
    const char *cmdString;
    CmdFunc cmdFunc; // cmdListedOnly: listed, does nothing
    const char *help;
} Cmds;

#define cmdListedOnly (reinterpret_cast<CmdFunc>(uintptr_t(1)))

enum {
    maxDbgInfoEntries = 128,
    maxDbgInfoMsgLen = 256,
    utility_maxArgs = 20,
    utility_menuLineLength = 256, // a menu choice: at most 255 characters
    utility_inputLineLength = 32, // a number or a character: at most 31
};

typedef struct DbgInfo_ {
    char msg[maxDbgInfoMsgLen];
    uint32_t time; // rtc_now_ms
} DbgInfo;

extern int debugDisabled;
extern int rxSignal;   // signal line input waits on; 0: poll
extern RTSignals sigs; // the signals line input last reset
extern int errInput;   // 0, or ERR_NODATA after an empty number input
extern DbgInfo dbgInfo[maxDbgInfoEntries];
extern int i_dbg;

void utility_disableDebug();
void utility_enableDebug();

// Output ("0x" prefixes and upper-case digits where noted; line end CR LF).
void utility_printStr(const char *text);
void utility_printStrNoCR(const char *text);
void utility_putch(char ch);
void utility_printHexValue(uint32_t value);
void utility_printHexValueLen(uint32_t value, uint32_t byteCount);
void utility_printHex32(uint32_t value, const char *label);
void utility_printHex32NoCR(uint32_t value, const char *label);
void utility_printHex64(uint32_t low, uint32_t high, const char *label);
void utility_printHex64NoCR(uint32_t low, uint32_t high, const char *label);
void utility_printHex64Value(uint32_t low, uint32_t high);
void utility_printHexShort(uint16_t value, const char *label);
void utility_printHexShortNoCR(uint16_t value);
void utility_printHexByte(uint8_t value, const char *label);
void utility_printHexByteNoCR(uint8_t value);
void utility_printDecimal(int32_t value, const char *label);
void utility_printDecimalNoCR(int32_t value, const char *label);
void utility_dumpBuffer(const void *address, uint32_t length, uint32_t bytesPerLine);
void utility_dumpBinary(const uint8_t *bytes, uint32_t length);
void utility_dumpLogMsgs();
void utility_put_SWI(const char *text);
void utility_putch_SWI(char ch);
void utility_printStrNoCRVcom(const char *text);
void utility_uiNotify(const char *text);

// Conversion.
void utility_intToHexString(uint32_t value, char *buffer, uint32_t byteCount);
void utility_itoascii(int32_t value, char *text, int minDigits, int radix);
int utility_asciiToInt(char ch);
void utility_stringToLower(char *text, uint32_t length);
void utility_stringToUpper(char *text, uint32_t length);

// Input from the console.
bool utility_peekInput();
uint8_t utility_getch();
// A line of at most length - 1 keys (backspace counts), ended by CR, LF
// or ESC (kept as the last character); returns the text's length.
int utility_gets(char *buffer, int length, bool echo);
int utility_getInputRawData(const char *prompt, char *buffer, int length);
int utility_getInputString(const char *prompt, char *buffer, int length);
char utility_getInputChar(const char *prompt);
// A number: hexadecimal after a second character 'x' or 'X', else decimal.
uint32_t utility_getInput(const char *prompt);
int utility_getInput_ex(const char *prompt, uint32_t *value);
// Drops the line's first word and splits the rest at blanks into at most
// 20 arguments (argv ends with null): 0, or 1 when there are more.
int utility_makeArgs(const char *line, int *argc, char *argv[utility_maxArgs + 1]);

// Debug notes.
int utility_addDbgInfoEntry(const char *text);
void utility_resetLogMsgs();

// Menus.
void ManualTesting(const char *welcome, const Cmds *cmds, bool back);
void ManualTesting_ex(const char *welcome, const Cmds *cmds, bool back, int signal);

// Test hook: forget the switches, notes and input state.
void utility_testReset();
