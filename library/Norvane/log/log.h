// Where the firmware leaves traces: a 32 KB message log in RAM with
// millisecond and microsecond stamps (uploaded as XML by a host command or
// the exception handler), the log files ".error.log" and ".update.log" in
// the flash file system, the assertion handler every module calls when an
// invariant fails, and the exception report on the debug port.
#pragma once
#include <cstdint>

// Where an upload writes: (bytes, length) -> the writer's result.
typedef int (*LogWriteFunc)(const uint8_t *bytes, uint32_t length);

enum : uint32_t {
    log_messageLogSize = 32768,
    log_maxErrorLogSize = 65536,  // no append once ".error.log" has this size
    log_maxUpdateLogSize = 32767, // ".update.log" is trimmed above this size
    log_uploadPiece = 512,
    log_rawPiece = 256,
    log_noTimeMarker = 0xFFFFFFFF, // first word of an entry without time words
};

enum LogType_ { messageFile = 0, errorFile = 1, updateFile = 2, debug = 3 };

extern const char defaultFilename[]; // ".error.log"
extern const char updateFilename[];  // ".update.log"

// The RAM message log (text with at most 63 characters for the *Val forms).
bool log_writeMessage(const char *message);
bool log_writeMessageVal(const char *message, int value);
bool log_writeMessageRaw(const char *message);
bool log_writeMessageValRaw(const char *message, int value);
void log_eraseMessages();
// XML upload: every entry timed, MSG texts with &, <, > and " escaped.
void log_uploadMessages(LogWriteFunc write);
// Raw upload: every entry as plain text (at most 255 characters each).
void log_uploadMessagesRaw(LogWriteFunc write);

// Log files. Without a file system (ERR_NODEV or ERR_NOTSUPP) the error
// text goes to the RAM log and the file system's code is returned.
int log_writeError(const char *text);
int log_writeUpdateStat(const char *text);
void log_eraseLogFile(int type);

// Crash-time output straight to the debug UART.
int log_writeCriticalError(const char *text);
void log_sendError(int unused, uint32_t vectorOffset, const char *text);
void log_sendException(const uint32_t *dumpArea);

// An invariant failed: "%s:%d: %s ( %s ) failed" goes to the error log; a
// fatal failure also goes to the console, drains it and resets the reader
// through the watchdog.
void log_assertionFailure(const char *condition, const char *file, int line, bool fatal);

// Test access: the message log's bytes and write position; forget it all.
const uint8_t *log_messageLog(uint32_t *used);
void log_testReset();
