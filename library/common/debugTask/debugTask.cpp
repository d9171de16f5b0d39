// The debug task and its menu (see debugTask.h).
#include "common/debugTask/debugTask.h"

#include <cstdio>
#include <cstring>

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/decodeMgr/decodeMgr.h"
#include "Norvane/event/event.h"
#include "Norvane/storage/flashMgr.h"
#include "common/decodeTask/decodeTask.h"
#include "common/illum/illum.h"
#include "common/init/neighbours_pending.h"
#include "common/main/main.h"
#include "common/os/osCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "common/start.h"
#include "drivers/mipi/mipiDeserializer.h"
#include "drivers/scu/scu_hv3310.h"
#include "drivers/wdt/wdt_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"
#include "sys/sys_hv3310.h"
#include "utils/exceptionThumb.h"
#include "utils/mallocWrap.h"

namespace {

// The console-input signal of the task.
constexpr RTSignals sig_debugConsole = 0x10000;
constexpr uint32_t commModeUsbHidVendor = 0x40000003;

// ---- access codes -------------------------------------------------------------------

struct AccessCode {
    // While this is false matches refuses whatever is typed, including a number equal to value, so
    // an unset code with value 0 is not opened by typing 0.
    bool set;
    uint32_t value;
};

#ifdef KX_DEBUG_READ_CODE
// KX_DEBUG_READ_CODE must be a constant expression that converts to 32 bits, because this object
// is built at compile time.
constexpr AccessCode buildReadCode{true, uint32_t(KX_DEBUG_READ_CODE)};
#else
constexpr AccessCode buildReadCode{false, 0};
#endif
#ifdef KX_DEBUG_FULL_CODE
constexpr AccessCode buildFullCode{true, uint32_t(KX_DEBUG_FULL_CODE)};
#else
constexpr AccessCode buildFullCode{false, 0};
#endif

// Working copies of the build's codes. They are variables so that debug_testSetAccessCodes can
// replace them, and the constants above stay untouched for debug_testReset to copy back.
AccessCode readCode = buildReadCode, fullCode = buildFullCode;

// A code matches when it is set, the console input was read without error and the number is equal.
// The input error counts because the callers preset the number to 0, and that preset must not pass
// for something typed.
bool matches(const AccessCode &code, uint32_t typed, int inputError) {
    return code.set && inputError == 0 && typed == code.value;
}

// Null means no hook, and phase then does nothing. taskFunc_debug calls it through phase, so a
// hook runs on the debug task's own stack.
void (*phaseHook)(int phase) = nullptr;

void phase(int n) {
    if (phaseHook)
        phaseHook(n);
}

// The format must take exactly one unsigned long. Text beyond 95 characters is cut off by
// snprintf, so longer lines need a buffer of their own, as in the functions below.
void print(const char *format, unsigned long a) {
    char text[96];
    std::snprintf(text, sizeof text, format, a);
    utility_printStrNoCR(text);
}

// A value with one decimal, right-aligned in `width` characters (the
// chip's formatted printing has no floating point).
void tenths(char *out, size_t room, uint64_t tenthsValue, int width) {
    char digits[32];
    // The last decimal digit of the number becomes the decimal place: 586 gives "58.6" and 7 gives
    // "0.7".
    std::snprintf(digits, sizeof digits, "%llu.%u",
                  static_cast<unsigned long long>(tenthsValue / 10), unsigned(tenthsValue % 10));
    // The width pads on the left but does not shorten. "58.6" in width 6 gets two leading spaces,
    // while a longer number pushes the rest of its line to the right.
    std::snprintf(out, room, "%*s", width, digits);
}

// ---- restarts ------------------------------------------------------------------------

void debugExit() {
    scu_enterISP(); // the boot ROM of this reader offers no service table
}
void debugReboot() {
    wdt_reset();
}
// Differs from debugRestartBoot just in the address handed to sys_restart: the start of the
// application code here, 0 there.
void debugRestartApp() {
    sys_restart(start_codeStart);
}
void debugRestartBoot() {
    sys_restart(0);
}
// Does not start anything itself. It queues event_loadApp, and the work is done by whichever task
// handles that event.
void debugStartApp() {
    event_post(event_loadApp, 0, 0);
}
void debugHelp() {
    utility_printStr("No help available");
}
void debug_null() {
    utility_printStrNoCR("\n\r*** debug_null ****\n\r");
}
// The N/A rows need a function that does nothing rather than a null pointer, since an entry
// without a function marks the end of a table.
void debugPlaceholder() {}

// ---- settings sectors and decoding ---------------------------------------------------------

void debugSetPartial0() {
    flashMgr_setPartialCopy(0);
}
void debugSetPartial1() {
    flashMgr_setPartialCopy(1);
}
void debugBlockStatus() {
    flashMgr_getBlockStatus();
}
// The start goes through the decode manager under the source name "debug", so it takes the same
// road as other decode starts instead of stepping the decode task directly.
void debugSignalDecode() {
    decodeMgr_startDecoding("debug", false);
}

// ---- memory ------------------------------------------------------------------------------

// Words go through the register-access seam: on this host a bad address is
// the simulated chip's data abort.
void printWord(uint32_t address) {
    char text[80];
    std::snprintf(text, sizeof text, "The value at address 0x%08lX is 0x%08lX\r\n",
                  static_cast<unsigned long>(address),
                  static_cast<unsigned long>(hw_read32(address)));
    utility_printStrNoCR(text);
}

// A hex dump of `length` bytes from `address`, 16 to a line, in the form
// of utility_dumpBuffer.
void dumpRange(uint32_t address, uint32_t length) {
    // Holds one piece of output at a time: the heading, a row label or a single byte. A row is
    // printed piece by piece, so its length does not depend on this buffer.
    char text[48];
    std::snprintf(text, sizeof text, "Dumping (0x%lX) len %lu\r\n",
                  static_cast<unsigned long>(address), static_cast<unsigned long>(length));
    utility_printStrNoCR(text);
    for (uint32_t at = 0; at < length; at += 16) {
        // The row label is the offset from the start of the dump, not the address: the second row
        // shows 00000010 whatever the address is.
        std::snprintf(text, sizeof text, "%08lX:  ", static_cast<unsigned long>(at));
        utility_printStrNoCR(text);
        // The second condition shortens the last row. A length of 20 prints one row of 16 bytes
        // and one of 4.
        for (uint32_t i = 0; i < 16 && at + i < length; ++i) {
            std::snprintf(text, sizeof text, "%02X ", unsigned(hw_read8(address + at + i)));
            utility_printStrNoCR(text);
        }
        utility_printStrNoCR("\r\n");
        // A long dump over a slow console can outlast the watchdog period, so the watchdog is
        // served after each row.
        wdt_pet();
        // Near the top of the 32-bit range the next at += 16 would wrap to 0 and the loop would
        // start over. The row at 0xFFFFFFF0 is therefore the last one possible.
        if (at > 0xFFFFFFFFu - 16)
            break;
    }
    utility_printStrNoCR("\r\n");
}

// One password prompt serves both codes, and the code that matches decides what is asked next. The
// read code is compared first, so if both codes had the same value the single-word read would be
// chosen. Without a match the command returns silently.
void debugReadAnyAddr() {
    uint32_t typed = 0;
    int error = utility_getInput_ex("Password: ", &typed);
    if (matches(readCode, typed, error)) {
        printWord(utility_getInput("Enter system address to read from: "));
    } else if (matches(fullCode, typed, error)) {
        uint32_t address = utility_getInput("Enter system address to read from: ");
        uint32_t length = utility_getInput("Enter length: ");
        dumpRange(address, length);
    }
}

void debugWriteAnyAddr() {
    uint32_t typed = 0;
    int error = utility_getInput_ex("Password: ", &typed);
    // The read code is not enough here. The check comes before the address prompt, so a refused
    // password leaves memory untouched.
    if (!matches(fullCode, typed, error))
        return;
    uint32_t address = utility_getInput("Enter system address to write to: ");
    uint32_t value = utility_getInput("Enter value to write: ");
    // Printed before and after the write, so the console shows the old value and what the address
    // reads back afterwards. For a hardware register the second value may differ from the one
    // typed.
    printWord(address);
    hw_write32(address, value);
    printWord(address);
}

// Fill markers 0xDEADBEEF left in RAM before start: the first address
// where three stand 16 bytes apart and the last that holds one.
void debugLpddrUsageTest() {
    constexpr uint32_t marker = 0xDEADBEEF, first = 0x50000000, last = 0x50FFFFEC;
    // Bounds the look-ahead below, so that a marker close to the end of the smaller RAM does not
    // cause reads past it.
    constexpr uint32_t ramEnd = start_ram16Top - 4; // the last word of the smaller RAM
    uint32_t f = 0, l = 0;
    bool found = false;
    for (uint32_t a = first; a <= last; a += 4) {
        // On this host the image itself lies outside the simulated RAM.
        if (!hw_ramPtr(a, 4))
            continue;
        uint32_t v = hw_read32(a);
        if (v != marker)
            continue;
        // Overwritten at each marker found, so after the loop it holds the highest marker address.
        l = a;
        // One matching word could be ordinary data, so the first address counts only when the
        // words 16 and 32 bytes further on are markers too. The bound and the hw_ramPtr test come
        // before the reads, and && keeps the reads from happening when either fails.
        if (!found && a + 32 <= ramEnd && hw_ramPtr(a + 32, 4) && hw_read32(a + 16) == marker &&
            hw_read32(a + 32) == marker) {
            f = a;
            found = true;
        }
        if ((a & 0xFFFF) == 0)
            wdt_pet();
    }
    char text[128];
    // Program use is measured from the code start up to the first run of markers. Stack use is
    // measured from the last marker up to the RAM top, because the stack grows downwards into the
    // filled area.
    std::snprintf(text, sizeof text, "F: %ld\tL: %ld\tUsed prog: %ld\tUsed stack: %ld\r\n", long(f),
                  long(l), long(f - start_codeStart), long(start_ram16Top - l));
    utility_printStrNoCR(text);
}

// ---- statistics ------------------------------------------------------------------------

// The untouched fill words of a stack counted from its base.
__attribute__((no_sanitize_address)) uint32_t untouchedWords(const uint32_t *base, uint32_t words) {
    // The scan reads stacks that belong to other tasks and may be live, which is why the address
    // sanitizer is switched off for this function.
    uint32_t n = 0;
    // With no stack to look at, or with the lowest word already overwritten, nothing counts as
    // untouched and the caller shows the stack as fully used.
    if (!base || words == 0 || base[0] != fillPatternS)
        return 0;
    // Stacks grow down towards base, so the fill survives longest at the low end. The count stops
    // at the first changed word; fill values above it lie between used words and are not counted.
    while (n < words && base[n] == fillPatternS)
        ++n;
    return n;
}

void displayStackUsage(const char *name, const uint32_t *base, uint32_t words) {
    uint32_t used = words - untouchedWords(base, words);
    char percent[40];
    // Rounded tenths of a percent: 300 of 512 words gives (300000 + 256) / 512 = 586, shown as
    // 58.6. The 64-bit product keeps large stacks from overflowing, and zero words gives 0 instead
    // of a division by zero.
    tenths(percent, sizeof percent, words ? (uint64_t(used) * 1000 + words / 2) / words : 0, 6);
    char text[120];
    std::snprintf(text, sizeof text, "%-8s %5lu / %5lu %s%%\r\n", name ? name : "",
                  static_cast<unsigned long>(used), static_cast<unsigned long>(words), percent);
    utility_printStrNoCR(text);
}

void debugStackUsage() {
    utility_printStr("\nname      used    size  % used");
    utility_printStr("------------------------------");
    const uint32_t irqBytes = start_irqStackSize;
    // The interrupt stack belongs to no task, so it is shown separately. Its base is its top less
    // its size, and bytes are divided by 4 because the counting is done in words.
    displayStackUsage("IRQ",
                      static_cast<const uint32_t *>(hw_ramPtr(TopOfIrqStack - irqBytes, irqBytes)),
                      irqBytes / 4);
    size_t areaBytes = 0;
    const uint32_t *area = static_cast<const uint32_t *>(hw_taskStackArea(&areaBytes));
    for (RTPriority p = 0; p < rtMaxTasks; ++p) {
        // Goes through the priorities and passes over those without a valid task or without a
        // known stack top.
        RTTaskInfo info = rtGetTaskInfo(p);
        if (!info.valid || !info.topOfStack)
            continue;
        // On this host a stack is wider than on the chip by KX_STACK_SCALE.
        uint32_t words = info.stackSize * KX_STACK_SCALE;
        const uint32_t *base = info.topOfStack - words;
        // The task created last, or one without a size, has no lower limit of its own. Its stack
        // is taken to reach down to the start of the common stack area, and its size is the
        // distance from there to its top.
        if (info.lastCreated || words == 0) {
            base = area;
            words = uint32_t(info.topOfStack - area);
        }
        displayStackUsage(info.name, base, words);
    }
    utility_printStr("");
}

void debugHeapUsage() {
    HeapInfo h = mallocWrap_getHeapInfo();
    // Tenths of a KB, rounded to the nearest: 2048 bytes gives (20480 + 512) / 1024 = 20, which
    // tenths prints as 2.0.
    auto kb = [](uint64_t bytes) { return (bytes * 10 + 512) / 1024; };
    struct Line {
        const char *label;
        uint64_t bytes;
    };
    const Line lines[] = {
        {"\nSize of heap area:                 ", h.heapSize},
        {"Maximum heap allocated:            ", h.maxHeapAllocated},
        {"Current system allocation (arena): ", uint64_t(h.mallocInfo.arena)},
        {"Inuse space (uordblks):            ", uint64_t(h.mallocInfo.uordblks)},
        {"Non-inuse space (fordblks):        ", uint64_t(h.mallocInfo.fordblks)},
        {"Releasable space (keepcost):       ", uint64_t(h.mallocInfo.keepcost)},
    };
    for (const Line &l : lines) {
        char value[40], text[96];
        tenths(value, sizeof value, kb(l.bytes), 7);
        std::snprintf(text, sizeof text, "%s%s KB\r\n", l.label, value);
        utility_printStrNoCR(text);
    }
    // This figure is a number of chunks, not bytes, so it stays out of the table and skips the KB
    // conversion.
    print("Number non-inuse chunks (ordblks): %7lu\r\n\n",
          static_cast<unsigned long>(h.mallocInfo.ordblks));
}

// Makes allocations so that their effect can be seen in Get Heap Usage. The blocks are neither
// kept nor freed here, so they remain in use after the command. Type 1 is calloc, 2 is realloc,
// and any other number means malloc.
void allocateHeapMemory() {
    uint32_t count = utility_getInput("Number of Chunks to Allocate: ");
    uint32_t size = utility_getInput("Size of Chunks: ");
    uint32_t type = utility_getInput("(0) Malloc \n(1)Calloc \n(2)Realloc \nAllocation Type:");
    char text[64];
    if (type == 1) {
        // The product must fit the chip's 32-bit sizes.
        if (size != 0 && count > 0xFFFFFFFFu / size) {
            utility_printStr("calloc: Number of Chunks x Size of Chunks is too large");
            return;
        }
        // Calloc makes a single block of count times size bytes, unlike the loop below, which
        // makes count separate blocks.
        void *p = callocWrap(count, size);
        std::snprintf(text, sizeof text, "calloc Allocated: 0x%08lX",
                      static_cast<unsigned long>(mallocWrap_chipAddress(p)));
        utility_printStr(text);
        return;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // Realloc needs something to resize, so each round first allocates one byte and then
        // changes it to the wanted size.
        void *p = type == 2 ? reallocWrap(mallocWrap(1), size) : mallocWrap(size);
        std::snprintf(text, sizeof text, "%s Allocated: 0x%08lX", type == 2 ? "realloc" : "malloc",
                      static_cast<unsigned long>(mallocWrap_chipAddress(p)));
        utility_printStr(text);
    }
}

// ---- the sensor, illumination and configuration ------------------------------------------

void debugSetSlewRate() {
    uint32_t v = 0;
    // Posted only when the input was read and lies within 0 to 15; anything else is dropped
    // without a message. The decode task applies it in setTestMode, which leaves the camera calls
    // in that task.
    if (utility_getInput_ex("Enter Slew Rate [0-15]: ", &v) == 0 && v <= 15)
        event_post(event_setTestMode, testMode_setSlew, v);
}

void debugSetTestMode() {
    uint32_t v = 0;
    // The range is tested before posting because the decode task casts the number straight to
    // CameraTestPattern.
    if (utility_getInput_ex("0 = Normal\r\n1 = Solid color\r\n2 = Full color bar\r\n3 = Fade to "
                            "Grey\r\n4 = Marching 1's (12bit)\r\nEnter Test Mode [0-4]: ",
                            &v) == 0 &&
        v <= 4)
        event_post(event_setTestMode, testMode_setPattern, v);
}

void debugGetDatapathReg() {
    event_post(event_setTestMode, testMode_getDatapathReg, 0);
}

void debugConnectUSBVendor() {
    main_setParam(mainParam_commMode, commModeUsbHidVendor);
}

// Can answer null, so each caller tests the channel before using it.
ILLUM_Channel *defaultChannel() {
    return illum_requestChannel(illum_getDefaultChannel());
}

void debugSetFreqOn() {
    // The number typed is handed to illum_setChannelBrightness_percent, so it acts as a brightness
    // in percent.
    uint32_t percent = utility_getInput("Enter Frequency: ");
    ILLUM_Channel *channel = defaultChannel();
    if (channel && illum_setChannelBrightness_percent(channel, percent) == 0) {
        illum_enableChannel(channel);
    } else {
        // Reached without a channel or when the brightness was refused. A channel that exists is
        // then switched off, so it does not stay lit at an earlier setting.
        utility_printStr("Set Freq. Failed");
        if (channel)
            illum_disableChannel(channel);
    }
}

void debugSetFreqOff() {
    if (ILLUM_Channel *channel = defaultChannel())
        illum_disableChannel(channel);
}

// The command typed for the main task waits there: it has a buffer of its
// own.
char commandEventText[257];

// The event carries the address of the text and its length, not the text. That is why the buffer
// is static: a local one would be gone by the time the event is handled.
void debugConfigCmdEvent() {
    int n =
        utility_getInputString("Enter command: ", commandEventText, int(sizeof commandEventText));
    if (n > 0)
        event_post(event_processCmd, reinterpret_cast<uintptr_t>(commandEventText), uint64_t(n));
}

// Runs the command at once on the debug task through the root list's handler, while
// debugConfigCmdEvent leaves it to the event's receiver. Without a root list or a handler the text
// is ignored.
void debugConfigCmd() {
    char text[257];
    int n = utility_getInputString("Enter command: ", text, int(sizeof text));
    ConfigList *root = configMgr_getConfigMgr();
    if (n > 0 && root && root->cmdHandler)
        root->cmdHandler(nullptr, root, reinterpret_cast<uint8_t *>(text), n, 0);
}

// ---- forced exceptions ------------------------------------------------------------------

void undefinedArm() {
    hw_undefinedInstruction();
}
void prefetchAbortArm() {
    hw_branchTo(exceptionThumb_unmappedAddress);
}
// Forces the abort with a one-byte write to an address where nothing is mapped, so no alignment
// question comes into it.
void dataAbortArm() {
    hw_write8(exceptionThumb_unmappedAddress, 1);
}
void undefinedThumb() {
    exceptionThumb_undefinedInstruction();
}
void prefetchAbortThumb() {
    exceptionThumb_prefetchAbort();
}
void dataAbortThumb() {
    exceptionThumb_dataAbort();
}

// Each kind of exception appears twice, raised by ARM code in this file and by Thumb code in
// exceptionThumb, so the handlers can be tried from both instruction sets. The empty entry ends
// the table.
const Cmds exceptionCmds[] = {
    {"Undefined instruction - ARM", undefinedArm, nullptr},
    {"Undefined instruction - Thumb", undefinedThumb, nullptr},
    {"Prefetch abort - ARM", prefetchAbortArm, nullptr},
    {"Prefetch abort - Thumb", prefetchAbortThumb, nullptr},
    {"Data abort - ARM", dataAbortArm, nullptr},
    {"Data abort - Thumb", dataAbortThumb, nullptr},
    {nullptr, nullptr, nullptr},
};

void debugForceException() {
    ManualTesting("Force Exception Test Menu", exceptionCmds, true);
}

// ---- the tables ------------------------------------------------------------------------------

const char blank[] = "                     ";

// The explicit size ties the table to debug_generalCommandCount. One row too many does not
// compile, but one too few leaves a zeroed entry that ends the menu early, so the count in the
// header must change together with the rows.
const Cmds generalDebugCmds[debug_generalCommandCount + 1] = {
    {"Exit to ISP          ", debugExit, nullptr},
    {"** scu    test N/A **", debugPlaceholder, nullptr},
    {"Reboot               ", debugReboot, nullptr},
    {"** timer  test N/A **", debugPlaceholder, nullptr},
    {"Restart App          ", debugRestartApp, nullptr},
    {"** usb    test N/A **", debugPlaceholder, nullptr},
    {"Restart Boot         ", debugRestartBoot, nullptr},
    {"** uart   test N/A **", debugPlaceholder, nullptr},
    {"Start App            ", debugStartApp, nullptr},
    {"** i2c    test N/A **", debugPlaceholder, nullptr},
    {"Help                 ", debugHelp, nullptr},
    {"** cimce  test N/A **", debugPlaceholder, nullptr},
    {"Set Flash 0 Partial  ", debugSetPartial0, nullptr},
    {"** wpr    test N/A **", debugPlaceholder, nullptr},
    {"Set Flash 1 Partial  ", debugSetPartial1, nullptr},
    {"** pwm    test N/A **", debugPlaceholder, nullptr},
    {"Get Block Status     ", debugBlockStatus, nullptr},
    {"** wdt    test N/A **", debugPlaceholder, nullptr},
    {blank, debug_null, nullptr},
    {"** SSP    test N/A **", debugPlaceholder, nullptr},
    {"** capture     N/A **", debugPlaceholder, nullptr},
    {"** dma    test N/A **", debugPlaceholder, nullptr},
    {"** decode test N/A **", debugPlaceholder, nullptr},
    {"** gpio   test N/A **", debugPlaceholder, nullptr},
    {"** flashMgr tst N/A**", debugPlaceholder, nullptr},
    {"** eFuse  test N/A **", debugPlaceholder, nullptr},
    {"** camera test N/A **", debugPlaceholder, nullptr},
    {"** sdhc   test N/A **", debugPlaceholder, nullptr},
    {"** cobs   test N/A **", debugPlaceholder, nullptr},
    {"** cpu    test N/A **", debugPlaceholder, nullptr},
    {"** reader test N/A **", debugPlaceholder, nullptr},
    {"** apbbrg test N/A **", debugPlaceholder, nullptr},
    {"Signal Decode        ", debugSignalDecode, nullptr},
    {"** ddr    test N/A **", debugPlaceholder, nullptr},
    {blank, debug_null, nullptr},
    {"** intc   test N/A **", debugPlaceholder, nullptr},
    {"** batt   test N/A **", debugPlaceholder, nullptr},
    {"** illum  test N/A **", debugPlaceholder, nullptr},
    {"** input  test N/A **", debugPlaceholder, nullptr},
    {"** serial test N/A **", debugPlaceholder, nullptr},
    {"Write system addr    ", debugWriteAnyAddr, nullptr},
    {"** comm   test N/A **", debugPlaceholder, nullptr},
    {"Read  system addr    ", debugReadAnyAddr, nullptr},
    {"** hidKb  test N/A **", debugPlaceholder, nullptr},
    {"** cfgMgr test N/A **", debugPlaceholder, nullptr},
    {"Set Imgr Slew Rate   ", debugSetSlewRate, nullptr},
    {"** picture test N/A**", debugPlaceholder, nullptr},
    {"** storag FileSys Tests   N/A **", debugPlaceholder, nullptr},
    {"** App Partition Tests   N/A **", debugPlaceholder, nullptr},
    {"** flash  test N/A **", debugPlaceholder, nullptr},
    {"** packet test N/A **", debugPlaceholder, nullptr},
    {"** SPI flash  test N/A **", debugPlaceholder, nullptr},
    {"** proto  test N/A **", debugPlaceholder, nullptr},
    {"** indicate  test N/A **", debugPlaceholder, nullptr},
    {"** proto  test N/A **", debugPlaceholder, nullptr},
    {"Force Exception      ", debugForceException, nullptr},
    {"Connect USB Vendor   ", debugConnectUSBVendor, nullptr},
    {blank, debug_null, nullptr},
    {"LPDDR usage test     ", debugLpddrUsageTest, nullptr},
    {"Config Cmd Event     ", debugConfigCmdEvent, nullptr},
    {"Configuration Cmd    ", debugConfigCmd, nullptr},
    {"MIPI Deserializer Tests         ", mipiDeserializer_Test_Main, nullptr},
    {"TC35874x Tests         ", tc35874x_Test_Main, nullptr},
    {"Get Datapath register", debugGetDatapathReg, nullptr},
    {blank, debug_null, nullptr},
    {"Get Heap Usage       ", debugHeapUsage, nullptr},
    {"Get Stack Usage      ", debugStackUsage, nullptr},
    {"Illum On at Freq.    ", debugSetFreqOn, nullptr},
    {"Illum Off            ", debugSetFreqOff, nullptr},
    {"Set Imgr Test Mode   ", debugSetTestMode, nullptr},
    {"Allocate Memory      ", allocateHeapMemory, nullptr},
    {nullptr, nullptr, nullptr},
};

// Null until joinTables has built the full table. debug_commands falls back to the general table
// for that time.
Cmds *debugCmds = nullptr;

// The general commands and after them the product's entries with the end
// entry; the general table alone when there is no room.
const Cmds *joinTables() {
    const Cmds *product = debug_getProductSpecificCommands();
    uint32_t productCount = 0;
    // The product table may be null, which counts as no entries. Otherwise it must end with an
    // entry without a function, as this loop has no other limit.
    while (product && product[productCount].cmdFunc)
        ++productCount;
    // The general rows, the product's rows and one end entry: with 3 product rows that is 71 + 3 +
    // 1 = 75 entries.
    size_t total = debug_generalCommandCount + productCount + 1;
    Cmds *joined = static_cast<Cmds *>(mallocWrap(total * sizeof(Cmds)));
    if (!joined)
        return generalDebugCmds;
    // Copies the rows without the general table's own end entry; with it the menu would stop
    // before the product's rows.
    std::memcpy(joined, generalDebugCmds, debug_generalCommandCount * sizeof(Cmds));
    for (uint32_t i = 0; i < productCount; ++i)
        joined[debug_generalCommandCount + i] = product[i];
    joined[total - 1] = Cmds{nullptr, nullptr, nullptr};
    // Set last, so debug_commands shows either the general table or a complete joined one. The
    // block is not freed, as the task uses it for as long as it runs.
    debugCmds = joined;
    return joined;
}

} // namespace

// ---- the product's entries ------------------------------------------------------------------

const Cmds *debug_commands() {
    return debugCmds ? debugCmds : generalDebugCmds;
}

void debugTask_setPhaseHook(void (*hook)(int phase)) {
    phaseHook = hook;
}

void debug_testSetAccessCodes(bool readSet, uint32_t read, bool fullSet, uint32_t full) {
    readCode = AccessCode{readSet, read};
    fullCode = AccessCode{fullSet, full};
}

// Restores the build's codes, drops the hook and returns debug_commands to the general table.
void debug_testReset() {
    readCode = buildReadCode;
    fullCode = buildFullCode;
    phaseHook = nullptr;
    debugCmds = nullptr; // the heap goes with the test's power-on
}

// Reports its init phase, builds the menu, then reports its open phase. The menu is thus complete
// before the open phase is reported. The task then stays in the loop and does not return.
void *taskFunc_debug(void *) {
    utility_printStr("Starting Debug Task");
    debug_initComplete();
    phase(0);
    os_syncInit(sig_debugInitFinished);
    const Cmds *menu = joinTables();
    debug_openComplete();
    phase(1);
    os_syncOpen(sig_debugOpenFinished);
    phase(2);
    for (;;) {
        // Waits for console input on the task's own signal. Whenever the menu returns, the
        // product's run hook is called and the menu starts again.
        ManualTesting_ex("Debug Menu", menu, false, int(sig_debugConsole));
        debug_runComplete();
    }
}
