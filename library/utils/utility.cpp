/*
 * Gives the firmware its text console: formatted output, line input, number conversion, numbered
 * menus and a small store of debug notes. Most output funnels through consoleWrite, which drops it
 * while debugDisabled is set and otherwise picks the serial driver or polled writes. Line input
 * waits in waitForInput, takes bytes through readConsoleByte and is edited in utility_gets, on
 * which the prompts and ManualTesting build. The debug flag, receive signal, last input error and
 * note count are plain globals, shared by all callers without a lock.
 */
#include "utils/utility.h"

#include <cctype>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "Norvane/serial/serial.h"
#include "common/init/initCommon.h"
#include "Norvane/usb/usbVcom.h"
#include "common/os/osCommon.h"
#include "drivers/uart/uart_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_port.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"

int debugDisabled = 0;
// Signal that announces received bytes; 0 makes waitForInput sleep and look again instead.
int rxSignal = 0;
RTSignals sigs = 0;
// Result of the last utility_getInput_ex: ERR_NODATA after an empty line, otherwise 0.
int errInput = 0;
DbgInfo dbgInfo[maxDbgInfoEntries];
int i_dbg = 0;

namespace {

constexpr char lineEnd[] = "\r\n";
constexpr uint8_t keyBackspace = 8;
constexpr uint8_t keyEscape = 27;
// One look for console input without a running kernel (about 15 us).
constexpr uint32_t inputPollCycles = 1024;

// The driver object may not exist yet early in start-up, hence the null test before inUse.
bool consoleOpen() {
    return uart_console && uart_console->inUse;
}

// Writes bytes to the console: queued through the serial driver (waiting
// while its ring is full), or by polling before the driver is open. A
// ring that cannot drain (interrupts masked) is bypassed by polling, so a
// print never hangs.
void consoleWrite(const char *text, size_t n) {
    if (debugDisabled || !text || n == 0)
        return;
    const uint8_t *bytes = reinterpret_cast<const uint8_t *>(text);
    if (!consoleOpen()) {
        uart_Write1_SWI(bytes, uint32_t(n));
        return;
    }
    SerialDriver *c = uart_console;
    while (n > 0) {
        // A piece is at most mtuSize bytes, and each is queued whole or retried whole, so the text
        // keeps its order.
        size_t piece = n < size_t(c->mtuSize) ? n : size_t(c->mtuSize);
        for (;;) {
            // Only ERR_NOMEM, a full ring, leads to a retry; any other result ends the piece, even
            // an error.
            if (serial_writeBytes(c, bytes, int(piece)) != ERR_NOMEM)
                break;
            // A flush that returns 0 has made room and the loop tries again. Otherwise the piece
            // gets one last try in the ring and is then written by polling, which bounds the wait.
            if (serial_flushSendBuf(c) != 0) {
                if (serial_writeBytes(c, bytes, int(piece)) == ERR_NOMEM)
                    uart_Write1_SWI(bytes, uint32_t(piece));
                break;
            }
        }
        bytes += piece;
        n -= piece;
    }
}

void consoleText(const char *text) {
    if (text)
        consoleWrite(text, std::strlen(text));
}

void consoleLine(const char *text) {
    consoleText(text);
    consoleWrite(lineEnd, 2);
}

void printf_(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void printf_(const char *fmt, ...) {
    if (debugDisabled)
        return;
    // One call prints at most 159 characters. vsnprintf returns the length the full text would
    // have had, so a result of 200 must be cut to 159 before it is used as a count.
    char text[160];
    va_list ap;
    va_start(ap, fmt);
    int n = std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    if (n > 0)
        consoleWrite(text, size_t(n) < sizeof text ? size_t(n) : sizeof text - 1);
}

// Passing null to %s is undefined, so a missing label becomes an empty one.
const char *labelOf(const char *label) {
    return label ? label : "";
}

// Waits for a console byte as line input does: sleeping 10 ticks between
// looks, or waiting for any signal of the task when a receive signal is
// set (the signals then reset are kept in `sigs`).
void waitForInput() {
    while (!utility_peekInput()) {
        // Sleeping and waiting for signals need a current task and supervisor mode; without them
        // the processor just burns cycles between looks.
        if (!rtCurrentTask || sys_getMode() != HW_MODE_SVC) {
            hw_burn(inputPollCycles);
        } else if (rxSignal == 0) {
            rtSleep_(10);
        } else {
            rtSigWait_(rtSigAny);
            // All signals of the task are taken, not just rxSignal. Each round overwrites sigs, so
            // it holds only the latest set.
            sigs = rtSigReset_(rtSigAny);
        }
    }
}

uint8_t readConsoleByte() {
    uint8_t c = 0;
    int r = consoleOpen() ? serial_readByte(uart_console, &c) : uart_readByte(1, &c, false);
    // ERR_DEVIO still delivers the byte that was read; other errors give 0.
    return r == 0 || r == ERR_DEVIO ? c : 0;
}

void drainConsole() {
    if (consoleOpen())
        serial_flushSendBuf(uart_console);
}

// An x as the second character selects hexadecimal: "0x1F" gives 31. Everything else is decimal,
// so "010" gives 10, "12ab" gives 12 and text without leading digits gives 0.
uint32_t convertNumber(const char *line) {
    if (line[0] && (line[1] == 'x' || line[1] == 'X'))
        return uint32_t(std::strtoul(line + 2, nullptr, 16));
    return uint32_t(std::strtoul(line, nullptr, 10));
}

// Whether a field is a decimal number (blanks around it allowed).
bool decimalField(const char *field, long *value) {
    char *end = nullptr;
    long v = std::strtol(field, &end, 10);
    // No digits were found. On this and the other refusal *value is left as it was, so "12 " is
    // accepted while "12a" and an empty field are not.
    if (end == field)
        return false;
    while (*end == ' ')
        ++end;
    if (*end)
        return false;
    *value = v;
    return true;
}

// A line of menu entries, without the blanks that pad its last cell.
void menuLine(char *line) {
    size_t end = std::strlen(line);
    while (end > 0 && line[end - 1] == ' ')
        line[--end] = '\0';
    // The line is emptied after printing because showMenu goes on appending to the same buffer.
    consoleLine(line);
    line[0] = '\0';
}

// The menu: entries "(%2d) %s" in 40-column cells on 80-column lines.
void showMenu(const char *welcome, const Cmds *cmds, int count, bool back) {
    consoleLine("  ----------------------------------------------------------------------------");
    if (welcome)
        consoleLine(welcome);
    consoleLine("Select a command");
    printf_("Number of commands: %d\r\n", count);
    char line[512] = "";
    size_t column = 0;
    for (int i = 0; i < count; ++i) {
        char entry[256];
        int len = std::snprintf(entry, sizeof entry, "(%2d) %s", i + 1,
                                cmds[i].cmdString ? cmds[i].cmdString : "");
        if (len < 0)
            continue;
        size_t n = size_t(len) < sizeof entry ? size_t(len) : sizeof entry - 1;
        // Rounds up to whole cells: 30 characters take 40 columns, 45 take 80. An entry that no
        // longer fits behind the current ones starts a new line.
        size_t width = (n + 39) / 40 * 40;
        if (column > 0 && column + width > 80) {
            menuLine(line);
            column = 0;
        }
        std::snprintf(line + std::strlen(line), sizeof line - std::strlen(line), "%-*s", int(width),
                      entry);
        column += width;
    }
    if (column > 0)
        menuLine(line);
    if (back)
        consoleLine("( 0) Back to Main Menu\n");
    consoleText("\nCommand>> ");
}

} // namespace

void utility_disableDebug() {
    debugDisabled = 1;
}
// The flag is not counted: one call undoes any number of disables.
void utility_enableDebug() {
    debugDisabled = 0;
}

// ---- output -----------------------------------------------------------------------

void utility_printStr(const char *text) {
    if (debugDisabled)
        return;
    consoleLine(text);
}

void utility_printStrNoCR(const char *text) {
    consoleText(text);
}

void utility_putch(char ch) {
    consoleWrite(&ch, 1);
}

void utility_printHexValue(uint32_t value) {
    printf_("0x%08lX", (unsigned long)value);
}

void utility_printHexValueLen(uint32_t value, uint32_t byteCount) {
    // The digit count is a minimum width, not a mask: value 5 with one byte prints 0x05, but
    // 0x1234 with one byte still prints 0x1234.
    int digits = 2 * int(byteCount < 4 ? byteCount : 4);
    printf_("0x%0*lX\r\n", digits, (unsigned long)value);
}

void utility_printHex32(uint32_t value, const char *label) {
    printf_("%s0x%08lX\r\n", labelOf(label), (unsigned long)value);
}

void utility_printHex32NoCR(uint32_t value, const char *label) {
    printf_("%s0x%08lX", labelOf(label), (unsigned long)value);
}

// The low word is passed first but printed last: low 1 and high 2 give 0x0000000200000001.
void utility_printHex64(uint32_t low, uint32_t high, const char *label) {
    printf_("%s0x%08lX%08lX\r\n", labelOf(label), (unsigned long)high, (unsigned long)low);
}

void utility_printHex64NoCR(uint32_t low, uint32_t high, const char *label) {
    printf_("%s0x%08lX%08lX", labelOf(label), (unsigned long)high, (unsigned long)low);
}

void utility_printHex64Value(uint32_t low, uint32_t high) {
    printf_("0x%08lX%08lX", (unsigned long)high, (unsigned long)low);
}

void utility_printHexShort(uint16_t value, const char *label) {
    printf_("%s0x%04X\r\n", labelOf(label), unsigned(value));
}

void utility_printHexShortNoCR(uint16_t value) {
    printf_("0x%04X", unsigned(value));
}

void utility_printHexByte(uint8_t value, const char *label) {
    printf_("%s%02X\r\n", labelOf(label), unsigned(value));
}

void utility_printHexByteNoCR(uint8_t value) {
    printf_("%02X", unsigned(value));
}

void utility_printDecimal(int32_t value, const char *label) {
    printf_("%s%ld\r\n", labelOf(label), long(value));
}

void utility_printDecimalNoCR(int32_t value, const char *label) {
    printf_("%s%ld", labelOf(label), long(value));
}

// Each line starts with the offset into the buffer, not the address. A length of 20 at 16 per line
// gives lines of 16 and 4 bytes; bytesPerLine 0 means 16.
void utility_dumpBuffer(const void *address, uint32_t length, uint32_t bytesPerLine) {
    const uint8_t *bytes = static_cast<const uint8_t *>(address);
    printf_("Dumping (0x%lX) len %ld\r\n", (unsigned long)(uintptr_t)address, long(length));
    if (bytesPerLine == 0)
        bytesPerLine = 16;
    for (uint32_t at = 0; at < length; at += bytesPerLine) {
        uint32_t n = length - at < bytesPerLine ? length - at : bytesPerLine;
        printf_("%08lX:  ", (unsigned long)at);
        for (uint32_t i = 0; i < n; ++i)
            printf_("%02X ", unsigned(bytes[at + i]));
        consoleWrite(lineEnd, 2);
        // Long dumps feed the watchdog.
        wdt_log("utility_dumpBuffer", __LINE__, 0);
        wdt_pet();
    }
    consoleWrite(lineEnd, 2);
}

void utility_dumpBinary(const uint8_t *bytes, uint32_t length) {
    // Each byte is a print of its own, so the length limit of printf_ does not cut the dump.
    for (uint32_t i = 0; i < length; ++i)
        printf_("%02X ", unsigned(bytes[i]));
    consoleWrite(lineEnd, 2);
}

void utility_dumpLogMsgs() {
    for (int i = 0; i < i_dbg; ++i) {
        char text[maxDbgInfoMsgLen + 48];
        std::snprintf(text, sizeof text, "\r\nDBG Entry %d: %.255s @ %lu", i, dbgInfo[i].msg,
                      (unsigned long)dbgInfo[i].time);
        // Goes straight to the polled UART, past both the debugDisabled test and the driver's
        // queue in consoleWrite. The notes stay stored until utility_resetLogMsgs.
        uart_Write0_SWI(text);
    }
}

void utility_put_SWI(const char *text) {
    uart_Write0_SWI(text);
}

void utility_putch_SWI(char ch) {
    uart_WriteC_SWI(ch);
}

void utility_printStrNoCRVcom(const char *text) {
    // Text is dropped while no virtual COM port is connected; debugDisabled plays no part here.
    if (text && usbVcom_connected())
        usbVcom_sendData(text, uint32_t(std::strlen(text)));
}

void utility_uiNotify(const char *) {}

// ---- conversion -------------------------------------------------------------------

void utility_intToHexString(uint32_t value, char *buffer, uint32_t byteCount) {
    int digits = 2 * int(byteCount > 4 ? 4 : byteCount);
    std::sprintf(buffer, "0x%0*lX", digits, (unsigned long)value);
}

void utility_itoascii(int32_t value, char *text, int minDigits, int radix) {
    // The caller's text holds the digits: at most 32 of padding.
    if (minDigits < 0)
        minDigits = 0;
    if (minDigits > 32)
        minDigits = 32;
    // Radix 16 prints the two's complement bits; any other radix prints decimal. The sign comes on
    // top of minDigits, so -5 with 3 digits gives "-005", and text must hold up to 34 bytes.
    // Negating as long long keeps the smallest int32_t correct.
    if (radix == 16)
        std::sprintf(text, "%0*lX", minDigits, (unsigned long)uint32_t(value));
    else if (value < 0)
        std::sprintf(text, "-%0*lld", minDigits, -(long long)value);
    else
        std::sprintf(text, "%0*ld", minDigits, long(value));
}

int utility_asciiToInt(char ch) {
    if (ch >= '0' && ch <= '9')
        return ch - '0';
    if (ch >= 'a' && ch <= 'f')
        return ch - 'a' + 10;
    if (ch >= 'A' && ch <= 'F')
        return ch - 'A' + 10;
    // Not a hexadecimal digit; callers must test for -1 before using the value.
    return -1;
}

void utility_stringToLower(char *text, uint32_t length) {
    for (uint32_t i = 0; text && (i < length || text[i]); ++i)
        text[i] = char(std::tolower(uint8_t(text[i])));
}

void utility_stringToUpper(char *text, uint32_t length) {
    for (uint32_t i = 0; text && (i < length || text[i]); ++i)
        text[i] = char(std::toupper(uint8_t(text[i])));
}

// ---- input ----------------------------------------------------------------------------

bool utility_peekInput() {
    return consoleOpen() ? serial_rxDataAvailable(uart_console) : uart_rxDataAvailable(1);
}

uint8_t utility_getch() {
    // Burns cycles without sleeping, so unlike line input it keeps the processor from
    // lower-priority tasks while it waits.
    while (!utility_peekInput())
        hw_burn(inputPollCycles);
    return readConsoleByte();
}

int utility_gets(char *buffer, int length, bool echo) {
    if (!buffer || length <= 0)
        return 0;
    int n = 0;
    // Counts bytes read, not characters kept, so a backspace also costs one. With length 4, typing
    // a, backspace, b ends the input at once and returns "b". This also keeps n at most length -
    // 1, leaving room for the terminator.
    int budget = length;
    for (;;) {
        if (budget <= 1) {
            buffer[n] = '\0';
            return n;
        }
        waitForInput();
        uint8_t c = readConsoleByte();
        --budget;
        if (c == keyBackspace) {
            if (n > 0) {
                // Steps back, overwrites the character with a blank and steps back again.
                consoleText("\b \b");
                --n;
            }
        } else if (c == '\n' || c == '\r' || c == keyEscape) {
            consoleWrite(lineEnd, 2);
            // Escape ends the line like a return but is stored as its last character, so callers
            // can tell the two apart.
            if (c == keyEscape)
                buffer[n++] = char(c);
            buffer[n] = '\0';
            return n;
        } else {
            buffer[n++] = char(c);
            if (echo)
                utility_putch(char(c));
        }
    }
}

int utility_getInputRawData(const char *prompt, char *buffer, int length) {
    if (prompt)
        utility_printStrNoCR(prompt);
    return utility_gets(buffer, length, true);
}

int utility_getInputString(const char *prompt, char *buffer, int length) {
    int n = utility_getInputRawData(prompt, buffer, length);
    if (buffer && length > 0)
        buffer[n] = '\0';
    return n;
}

char utility_getInputChar(const char *prompt) {
    char line[utility_inputLineLength];
    utility_getInputRawData(prompt, line, sizeof line);
    // An empty line gives the terminator, 0; Escape alone gives 27.
    return line[0];
}

int utility_getInput_ex(const char *prompt, uint32_t *value) {
    if (prompt)
        utility_printStrNoCR(prompt);
    // Pushes the queued prompt out before the wait for input begins.
    drainConsole();
    char line[utility_inputLineLength];
    int n = utility_gets(line, sizeof line, true);
    // Separates an empty line from a typed 0, as both give the value 0. Escape alone has length 1
    // and so yields 0 without an error.
    errInput = n == 0 ? ERR_NODATA : 0;
    uint32_t v = n == 0 ? 0 : convertNumber(line);
    if (value)
        *value = v;
    return errInput;
}

// The value alone cannot show an empty line; errInput holds that after the call.
uint32_t utility_getInput(const char *prompt) {
    uint32_t v = 0;
    utility_getInput_ex(prompt, &v);
    return v;
}

int utility_makeArgs(const char *line, int *argc, char *argv[utility_maxArgs + 1]) {
    // argv points into this static copy, so the arguments last only until the next call, and two
    // tasks must not use the function at once.
    static char copy[utility_menuLineLength];
    *argc = 0;
    argv[0] = nullptr;
    if (!line)
        return 0;
    // The first word, the command itself, is skipped: "run a  b" gives argc 2 with argv[0] "a" and
    // argv[1] "b".
    const char *rest = line + std::strcspn(line, " \t");
    if (*rest)
        ++rest;
    consoleLine(rest);
    std::snprintf(copy, sizeof copy, "%s", rest);
    int count = 0;
    char *p = copy;
    for (;;) {
        p += std::strspn(p, " \t");
        if (!*p)
            break;
        // One argument too many refuses the whole line: the list comes back empty and the result
        // is 1. The array has one slot more than utility_maxArgs for the closing null.
        if (count == utility_maxArgs) {
            *argc = 0;
            argv[0] = nullptr;
            return 1;
        }
        argv[count++] = p;
        p += std::strcspn(p, " \t");
        if (*p)
            *p++ = '\0';
    }
    argv[count] = nullptr;
    *argc = count;
    return 0;
}

// ---- debug notes ---------------------------------------------------------------------

int utility_addDbgInfoEntry(const char *text) {
    // A full store keeps its oldest notes and refuses new ones.
    if (i_dbg >= maxDbgInfoEntries)
        return ERR_NOMEM;
    DbgInfo &e = dbgInfo[i_dbg++];
    std::snprintf(e.msg, sizeof e.msg, "%s", text ? text : "");
    e.time = rtc_now_ms();
    return 0;
}

void utility_resetLogMsgs() {
    // Only the count is cleared; old texts stay in memory until overwritten, but are no longer
    // dumped.
    i_dbg = 0;
}

// ---- menus -------------------------------------------------------------------------------

void ManualTesting(const char *welcome, const Cmds *cmds, bool back) {
    static char line[utility_menuLineLength];
    int count = 0;
    // The table ends at the first entry without a function, so an entry that is only shown needs
    // cmdListedOnly there instead of null.
    while (cmds && cmds[count].cmdFunc)
        ++count;
    for (;;) {
        showMenu(welcome, cmds, count, back);
        utility_gets(line, sizeof line, true);
        if (line[0] == 'h' || line[0] == 'H') {
            long k = 0;
            // "h3" prints the help of entry 3; without a valid number or help text the menu just
            // appears again.
            if (decimalField(line + 1, &k) && k >= 1 && k <= count && cmds[k - 1].help)
                consoleLine(cmds[k - 1].help);
            continue;
        }
        // Exactly one field (split at CR, LF and tab) chooses an entry.
        char *field = line + std::strspn(line, "\r\n\t");
        const size_t fieldLen = std::strcspn(field, "\r\n\t");
        // An empty line or a second field, such as "5", tab, "6", runs nothing and shows the menu
        // again.
        if (fieldLen == 0 || field[fieldLen + std::strspn(field + fieldLen, "\r\n\t")] != '\0')
            continue;
        field[fieldLen] = '\0';
        long choice = 0;
        if (!decimalField(field, &choice))
            continue;
        // Without back, 0 is ignored and this loop has no way out.
        if (choice == 0 && back)
            return;
        // choice is a local by now, so a command that opens another menu may overwrite the static
        // line.
        if (choice >= 1 && choice <= count && cmds[choice - 1].cmdFunc != cmdListedOnly)
            cmds[choice - 1].cmdFunc();
    }
}

void ManualTesting_ex(const char *welcome, const Cmds *cmds, bool back, int signal) {
    // The signal stays set after the menu returns, so later line input waits on it too.
    rxSignal = signal;
    ManualTesting(welcome, cmds, back);
}

void utility_testReset() {
    debugDisabled = 0;
    rxSignal = 0;
    sigs = 0;
    errInput = 0;
    i_dbg = 0;
}
