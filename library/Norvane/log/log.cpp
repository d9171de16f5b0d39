/*
 * Keeps texts in a RAM log and in two log files, and reports crashes on the debug UART. The
 * message writers hand their text to append, which packs it behind messagePtr; the uploads walk
 * the same bytes from offset 0 to messagePtr and pass them to the caller's write function. While
 * messageUploading is set, append stores nothing, so the log cannot grow under an upload.
 * log_assertionFailure writes through log_writeError, which uses the error file or, without a file
 * system, the RAM log; a fatal failure then goes on to the watchdog reset.
 */
#include "Norvane/log/log.h"

#include <cstdio>
#include <cstring>

#include "Norvane/serial/serial.h"
#include "Norvane/storage/fileSystem.h"
#include "common/init/initCommon.h"
#include "common/os/osCommon.h"
#include "drivers/uart/uart_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "kxerrors.h"
#include "utils/utility.h"

const char defaultFilename[] = ".error.log";
const char updateFilename[] = ".update.log";

namespace {

const char kFile[] = "library/Norvane/log/log";
const char trashFilename[] = "trash.txt";
const char addr2lineHint[] =
    "To get the line number, try: /usr/local/comp/arm-none-eabi/arm-none-eabi-gcc-4.4.0/bin/"
    "arm-none-eabi-addr2line -e build/kx4270-dpm_beta/App/App.elf 0x%08lx\r\n\n";

// Entries lie back to back without padding: a timed one is the microsecond word, the millisecond
// word, the text and its zero. The text "abc" written with log_writeMessage takes 8 + 3 + 1 = 12
// bytes.
uint8_t messageLog[log_messageLogSize];
uint32_t messagePtr = 0; // offset of the next free byte
// Set by the uploads and tested in append, which may run in an interrupt, hence volatile. Messages
// arriving meanwhile are dropped and their writers get false.
volatile bool messageUploading = false;
bool inFatalAssertion = false;

// Copies through memcpy because an entry starts wherever the previous text ended, so the offset
// need not be a multiple of four and a direct word access could be misaligned.
void put32(uint32_t at, uint32_t v) {
    std::memcpy(messageLog + at, &v, 4);
}
uint32_t get32(uint32_t at) {
    uint32_t v;
    std::memcpy(&v, messageLog + at, 4);
    return v;
}

// Appends one entry: `header` bytes of time words (0 or 8) and the text
// with its zero. A text that does not fit behind the last entry restarts
// the log from its start. In a critical section: interrupt handlers log
// too.
bool append(const char *text, bool timed) {
    uint32_t len = uint32_t(std::strlen(text));
    uint32_t need = len + 1 + (timed ? 8 : 0);
    uint32_t us = 0, ms = 0;
    if (timed) {
        rtcTimeStruct_t t;
        rtc_now(&t);
        // Keeps the marker value out of the first word of a timed entry; log_uploadMessages would
        // otherwise take the entry for one without time words.
        us = t.now_us == log_noTimeMarker ? log_noTimeMarker - 1 : t.now_us;
        ms = rtc_now_ms();
    }
    os_enterCriticalSection();
    bool stored = false;
    if (!messageUploading) {
        // The sum is formed in 64 bits so that a huge length cannot wrap. With messagePtr at 32700
        // and a timed text of 60 characters, need is 69 and the sum 32770 reaches the size, so
        // writing goes on at offset 0.
        if (uint64_t(messagePtr) + need + 1 >= log_messageLogSize)
            messagePtr = 0;
        // Tested again because a text may not fit even at offset 0: the longest timed text that
        // passes has 32757 characters.
        if (uint64_t(messagePtr) + need + 1 < log_messageLogSize) {
            uint32_t at = messagePtr;
            if (timed) {
                put32(at, us);
                put32(at + 4, ms);
                at += 8;
            }
            std::memcpy(messageLog + at, text, len + 1);
            messagePtr += need;
            stored = true;
        }
    }
    os_exitCriticalSection();
    return stored;
}

// Pieces of an upload: texts are gathered into a 512-byte piece and
// written whole; a unit (an escape, a header) is never split.
struct Piece {
    // There is no destructor that flushes: the owner must call flush() after the last add, or the
    // gathered rest is never written.
    explicit Piece(LogWriteFunc w) : write(w) {}
    LogWriteFunc write;
    char buf[log_uploadPiece];
    uint32_t used = 0;

    void flush() {
        if (used)
            write(reinterpret_cast<const uint8_t *>(buf), used);
        used = 0;
    }
    void add(const char *text, uint32_t n) {
        // Flushing before the copy keeps a unit whole: with 508 bytes gathered, a 6-byte reference
        // goes into the next piece. It also leaves used at 0 whenever n exceeds the buffer, so the
        // direct writes below stay in order.
        if (used + n > sizeof buf)
            flush();
        while (n > sizeof buf) { // longer than a piece: its own writes
            write(reinterpret_cast<const uint8_t *>(text), sizeof buf);
            text += sizeof buf;
            n -= uint32_t(sizeof buf);
        }
        std::memcpy(buf + used, text, n);
        used += n;
    }
    void add(const char *text) { add(text, uint32_t(std::strlen(text))); }
};

// Names of the control characters, as configuration answers show them.
const char *const controlNames[32] = {"NUL", "SOH", "STX", "ETX", "EOT", "ENQ", "ACK", "BEL",
                                      "BS",  "HT",  "LF",  "VT",  "FF",  "CR",  "SO",  "SI",
                                      "DLE", "DC1", "DC2", "DC3", "DC4", "NAK", "SYN", "ETB",
                                      "CAN", "EM",  "SUB", "ESC", "FS",  "GS",  "RS",  "US"};

// A logged text as an attribute value: the markup characters as entities;
// tab, line feed and carriage return, and every byte above 127, as
// numeric character references; the other control characters, which XML
// cannot carry at all, by their names as "&lt;SOH&gt;" (as configuration
// answers show them).
void addEscaped(Piece &piece, const char *text, uint32_t n) {
    for (uint32_t i = 0; i < n; ++i) {
        // Plain char may be signed; without the cast a byte such as 0xE9 could be negative and
        // miss the 0x80 test. It comes out as "&#233;".
        uint8_t ch = uint8_t(text[i]);
        if (ch == '\t' || ch == '\n' || ch == '\r' || ch >= 0x80) {
            char ref[8];
            std::snprintf(ref, sizeof ref, "&#%u;", unsigned(ch));
            piece.add(ref);
            continue;
        }
        if (ch < 0x20) {
            char name[16];
            std::snprintf(name, sizeof name, "&lt;%s&gt;", controlNames[ch]);
            piece.add(name);
            continue;
        }
        switch (text[i]) {
        case '&':
            piece.add("&amp;");
            break;
        case '<':
            piece.add("&lt;");
            break;
        case '>':
            piece.add("&gt;");
            break;
        case '"':
            piece.add("&quot;");
            break;
        default:
            piece.add(text + i, 1);
            break;
        }
    }
}

// Length of the text at `at`, never past the write position.
uint32_t textLength(uint32_t at, uint32_t end) {
    // After a restart the bytes of older entries still lie behind the write position; the bound
    // keeps them out of the result.
    uint32_t n = 0;
    while (at + n < end && messageLog[at + n])
        ++n;
    return n;
}

const char *exceptionName(uint32_t offset) {
    switch (offset) {
    case 0:
        return "RESET";
    case 4:
        return "UNDEFINED INSTRUCTION";
    case 8:
        return "SWI";
    case 12:
        return "PREFETCH ABORT";
    case 16:
        return "DATA ABORT";
    case 20:
        return "RESERVED";
    case 24:
        return "IRQ";
    case 28:
        return "FIQ";
    default:
        return "Unknown";
    }
}

void writeDirect(const char *text) {
    uart_Write0_SWI(text);
}

void writeAddress(const char *what, uint32_t address) {
    char text[384];
    std::snprintf(text, sizeof text, "%s: 0x%08lx\r\n", what, (unsigned long)address);
    writeDirect(text);
    std::snprintf(text, sizeof text, addr2lineHint, (unsigned long)address);
    writeDirect(text);
}

// A text and a number: "%s%d", at most 63 characters.
struct ValueText {
    char text[64];
    ValueText(const char *message, int value) {
        // snprintf cuts at the end, so a long message costs digits: 62 characters leave room for
        // one, 63 for none. A null message gives just the number.
        std::snprintf(text, sizeof text, "%s%d", message ? message : "", value);
    }
};

bool noFileSystem(int result) {
    return result == ERR_NOTSUPP || result == ERR_NODEV;
}

} // namespace

// ---- message log ----------------------------------------------------------------------

bool log_writeMessage(const char *message) {
    if (!message)
        log_assertionFailure("message", kFile, __LINE__, true);
    return append(message, true);
}

bool log_writeMessageVal(const char *message, int value) {
    ValueText text(message, value);
    return log_writeMessage(text.text);
}

// Stored without time words, the entry is text from its first byte, which is the form
// log_uploadMessagesRaw reads.
bool log_writeMessageRaw(const char *message) {
    if (!message)
        log_assertionFailure("message", kFile, __LINE__, true);
    return append(message, false);
}

bool log_writeMessageValRaw(const char *message, int value) {
    ValueText text(message, value);
    return log_writeMessageRaw(text.text);
}

// Just the write position goes back; the bytes stay until new entries overwrite them.
void log_eraseMessages() {
    os_enterCriticalSection();
    messagePtr = 0;
    os_exitCriticalSection();
}

void log_uploadMessages(LogWriteFunc write) {
    if (!write)
        return;
    // Set before messagePtr is read, so that no interrupt can append an entry behind the end taken
    // below.
    messageUploading = true;
    Piece piece(write);
    piece.add("<READER><MSGLOG>");
    piece.flush();
    const uint32_t end = messagePtr;
    uint32_t at = 0, prevMs = 0, prevUs = 0;
    for (int number = 1; at < end; ++number) {
        bool timed = !(at + 4 <= end && get32(at) == log_noTimeMarker);
        uint32_t header = timed ? 8 : 4;
        if (at + header > end)
            break; // never past the write position
        char text[log_uploadPiece];
        std::snprintf(text, sizeof text, "<ENTRY number=\"%d\" ", number);
        piece.add(text);
        piece.flush();
        if (timed) {
            uint32_t us = get32(at), ms = get32(at + 4);
            // Each stamp is followed by its distance from the previous timed entry: after 1500 ms,
            // a stamp of 1750 prints as "0000001750 (0000000250) ms". The first entry shows its
            // own value twice, as the previous values start at 0. The 32-bit subtraction stays
            // right when a counter wraps.
            std::snprintf(text, sizeof text, " TIME=\"%010lu (%010lu) ms %010lu (%010lu) usec\"",
                          (unsigned long)ms, (unsigned long)(uint32_t(ms - prevMs)),
                          (unsigned long)us, (unsigned long)(uint32_t(us - prevUs)));
            piece.add(text);
            piece.flush();
            prevMs = ms;
            prevUs = us;
        }
        at += header;
        uint32_t n = textLength(at, end);
        piece.add(" MSG=\"");
        addEscaped(piece, reinterpret_cast<const char *>(messageLog + at), n);
        piece.add("\"/>");
        piece.flush();
        at += n + 1;
    }
    piece.add("</MSGLOG></READER>");
    piece.flush();
    messageUploading = false;
}

void log_uploadMessagesRaw(LogWriteFunc write) {
    if (!write)
        return;
    messageUploading = true;
    const uint32_t end = messagePtr;
    for (uint32_t at = 0; at < end;) {
        uint32_t n = textLength(at, end);
        char text[log_rawPiece];
        // The precision stops the read at the write position. The result is the full length, not
        // the stored one: for 300 characters it is 300, 255 are written, and the walk still moves
        // on by 301.
        int len = std::snprintf(text, sizeof text, "%.*s", int(n), messageLog + at);
        if (len > 0)
            write(reinterpret_cast<const uint8_t *>(text),
                  uint32_t(len) < sizeof text ? uint32_t(len) : uint32_t(sizeof text - 1));
        at += n + 1;
    }
    messageUploading = false;
}

// ---- log files ------------------------------------------------------------------------------

int log_writeError(const char *text) {
    if (!text)
        return ERR_INVAL;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(text);
    uint32_t len = uint32_t(std::strlen(text));
    uint32_t size = 0;
    int r = fileSystem_readFile(defaultFilename, nullptr, &size, 0);
    if (noFileSystem(r)) {
        // Without a file system the text is kept in the RAM log.
        log_writeMessage(text);
        return r;
    }
    if (r != 0) {
        r = fileSystem_writeFile(defaultFilename, data, len);
        if (r != 0) {
            char line[384];
            std::snprintf(line, sizeof line,
                          "%s: ERROR in fileSystem_writeFile() with file \"%s\", error msg: "
                          "\"%s\"\r\n",
                          "log_writeError", defaultFilename, text);
            utility_printStrNoCR(line);
        }
        return r;
    }
    // The size is checked before the append, so the last accepted text can carry the file past the
    // limit. A dropped text still returns 0.
    if (size >= log_maxErrorLogSize) {
        utility_printStr("Maximum file size for error log has exceeded, error msg ignored");
        return 0;
    }
    r = fileSystem_appendFile(defaultFilename, data, len);
    if (r != 0) {
        char line[256];
        std::snprintf(line, sizeof line,
                      "%s: ERROR in fileSystem_appendFile() with file \"%s\",attempting "
                      "fileSystem_writeFile().\r\n",
                      "log_writeError", defaultFilename);
        utility_printStrNoCR(line);
        // The result of this second attempt replaces that of the failed append.
        r = fileSystem_writeFile(defaultFilename, data, len);
    }
    return r;
}

int log_writeUpdateStat(const char *text) {
    if (!text)
        return ERR_INVAL;
    const uint8_t *data = reinterpret_cast<const uint8_t *>(text);
    uint32_t len = uint32_t(std::strlen(text));
    uint32_t size = 0;
    int r = fileSystem_readFile(updateFilename, nullptr, &size, 0);
    // Unlike in log_writeError, the text is not kept in the RAM log and the caller gets 0.
    if (noFileSystem(r))
        return 0;
    char line[256];
    if (r != 0) {
        r = fileSystem_writeFile(updateFilename, data, len);
        if (r != 0) {
            std::snprintf(line, sizeof line,
                          "%s: ERROR in fileSystem_writeFile(), with file \"%s\"\r\n",
                          "log_writeUpdateStat", updateFilename);
            utility_printStrNoCR(line);
        }
        return r;
    }
    if (size > log_maxUpdateLogSize) {
        // Keep the newest part: cut at a 1 KB boundary so that 31744 to
        // 32767 bytes stay.
        uint32_t cut = ((size - 32768) & ~1023u) + 1024;
        // With 40000 bytes, cut is 7168 + 1024 = 8192 and the last 31808 bytes remain. They must
        // be in the trash file before the old file is erased and its name taken over.
        fileSystem_splitFile(updateFilename, trashFilename, cut);
        fileSystem_eraseFile(updateFilename);
        fileSystem_renameFile(trashFilename, updateFilename);
        fileSystem_eraseFile(trashFilename);
    }
    r = fileSystem_appendFile(updateFilename, data, len);
    if (r != 0) {
        std::snprintf(line, sizeof line,
                      "%s: ERROR in fileSystem_appendFile(), with file \"%s\"\r\n",
                      "log_writeUpdateStat", updateFilename);
        utility_printStrNoCR(line);
    }
    return r;
}

// Other types are ignored; messageFile does not touch the RAM log, which log_eraseMessages
// empties.
void log_eraseLogFile(int type) {
    if (type == errorFile)
        fileSystem_eraseFile(defaultFilename);
    else if (type == updateFile)
        fileSystem_eraseFile(updateFilename);
}

// ---- crash-time output ------------------------------------------------------------------

int log_writeCriticalError(const char *text) {
    writeDirect(text);
    return 0;
}

void log_sendError(int, uint32_t vectorOffset, const char *text) {
    char line[256];
    std::snprintf(line, sizeof line, "<READER><%s MSG=\"%s %s\"/></READER>", "ERROR",
                  exceptionName(vectorOffset), text ? text : "");
    writeDirect(line);
}

// The dump holds twenty words: 0 to 15 are printed as R0 to R15, then SPSR, SP, LR and CPSR. Word
// 1 also supplies the vector offset for the name and the address correction.
void log_sendException(const uint32_t *dump) {
    log_sendError(0, dump[1], "EXCEPTION");
    char text[848];
    std::snprintf(
        text, sizeof text,
        "<READER><ERROR><CONTEXT><EXCEPTION R0=\"0x%08lx\" R1=\"0x%08lx\" R2=\"0x%08lx\" "
        "R3=\"0x%08lx\" R4=\"0x%08lx\" R5=\"0x%08lx\" R6=\"0x%08lx\" R7=\"0x%08lx\" "
        "R8=\"0x%08lx\" R9=\"0x%08lx\" R10=\"0x%08lx\" R11=\"0x%08lx\" R12=\"0x%08lx\" "
        "R13=\"0x%08lx\" R14=\"0x%08lx\" R15=\"0x%08lx\" SPSR=\"0x%08lx\" /><SVC32 "
        "SP=\"0x%08lx\" LR=\"0x%08lx\" CPSR=\"0x%08lx\" /></CONTEXT></ERROR></READER>\r\n\r\n",
        (unsigned long)dump[0], (unsigned long)dump[1], (unsigned long)dump[2],
        (unsigned long)dump[3], (unsigned long)dump[4], (unsigned long)dump[5],
        (unsigned long)dump[6], (unsigned long)dump[7], (unsigned long)dump[8],
        (unsigned long)dump[9], (unsigned long)dump[10], (unsigned long)dump[11],
        (unsigned long)dump[12], (unsigned long)dump[13], (unsigned long)dump[14],
        (unsigned long)dump[15], (unsigned long)dump[16], (unsigned long)dump[17],
        (unsigned long)dump[18], (unsigned long)dump[19]);
    writeDirect(text);
    uint32_t offset = dump[1];
    if (offset <= 28 && offset % 4 == 0) {
        uint32_t back = 0;
        // On an ARM exception the link register lies beyond the instruction concerned: by 8 bytes
        // for a data abort, by 4 for a prefetch abort or interrupt. A data abort with 0x00010008
        // in word 14 gives 0x00010000.
        switch (offset) {
        case 16:
            back = 8;
            break;
        case 12:
        case 24:
        case 28:
            back = 4;
            break;
        case 4:
        case 8:
            // Here the link register points to the next instruction. Bit 0x20 of the saved status
            // marks Thumb state, where the step back is 2 bytes instead of 4.
            back = (dump[16] & 0x20) ? 2 : 4;
            break;
        default:
            back = 0;
            break;
        }
        writeAddress("Address of the instruction that caused the exception", dump[14] - back);
    }
    uint32_t lr = dump[18];
    // The link register holds the return address, with bit 0 set for Thumb code. 0x1008 gives
    // 0x1004; 0x1005 gives 0x1002, which still lies within the call instruction that ends at
    // 0x1004.
    writeAddress("Address of the last function call before the exception", lr + (lr & 1) - 4);
}

// ---- assertions -----------------------------------------------------------------------------

void log_assertionFailure(const char *condition, const char *file, int line, bool fatal) {
    char text[320];
    std::snprintf(text, sizeof text, "%s:%d: %s ( %s ) failed", file ? file : "", line,
                  fatal ? "assert" : "expect", condition ? condition : "");
    if (fatal && inFatalAssertion) {
        // Failed again on the way out: straight to the reset.
        writeDirect("\r\n");
        writeDirect(text);
        writeDirect("\r\n");
        wdt_reset();
    }
    if (fatal)
        inFatalAssertion = true;
    // Comes after the flag is set, because the file system calls behind it may assert in turn and
    // come back here; without the flag that could recurse without end.
    log_writeError(text);
    if (!fatal)
        return;
    // Straight to the UART, ahead of what waits in the console queue (the
    // queue's interrupt is held off so that the lines are not mixed).
    os_enterCriticalSection();
    writeDirect("\r\n");
    writeDirect(text);
    writeDirect("\r\n");
    writeDirect("Flushing UART, the following entries queued before the assert:\r\n");
    os_exitCriticalSection();
    // The critical section has been left by now, so the console queue's interrupt can run again
    // while the queue is drained.
    utility_printStr("UART flush finished");
    if (uart_console && uart_console->inUse)
        serial_flushSendBuf(uart_console);
    wdt_reset();
}

// ---- test access ----------------------------------------------------------------------------

const uint8_t *log_messageLog(uint32_t *used) {
    if (used)
        *used = messagePtr;
    return messageLog;
}

void log_testReset() {
    messagePtr = 0;
    messageUploading = false;
    inFatalAssertion = false;
    std::memset(messageLog, 0, sizeof messageLog);
}
