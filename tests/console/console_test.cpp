// Console utilities on the console UART: print routines, the silence
// switch, conversions, line and number input, argument splitting, debug
// notes, buffer dumps and the numbered menus (polled, and on a task that
// waits for the console's receive signal through the serial driver).
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "common/rtTasks/rtTasks.h"
#include "kxerrors.h"

namespace {

// Every test boots the simulated board with a console. Input is typed ahead of the call that reads
// it, so the polled routines find their bytes waiting, and output collects in one simulator buffer
// that out() refers to and that grows until it is cleared.
class Console : public ::testing::Test {
  protected:
    void SetUp() override { simtest::bootWithConsole(); }
    static const std::string &out() { return sim_debugOutput(); }
    static void typed(const std::string &s) {
        sim_serialFromHost(simLineConsole, reinterpret_cast<const uint8_t *>(s.data()), s.size());
    }
    // Output of one call.
    static std::string printed(const std::function<void()> &f) {
        // Clearing first leaves only the output of f in the buffer, and returning by value keeps
        // the text when the next call clears it again.
        sim_clearDebugOutput();
        f();
        return out();
    }
};

TEST_F(Console, PrintRoutines) {
    struct Case {
        std::function<void()> call;
        const char *text;
    };
    // The length of utility_printHexValueLen counts bytes, two digits each, and is held to four: 9
    // prints eight digits. The 64-bit routines take the low word first, so (1, 2) prints
    // 0x0000000200000001. The byte routines print no 0x.
    const Case cases[] = {
        {[] { utility_printStr("line"); }, "line\r\n"},
        {[] { utility_printStrNoCR("text"); }, "text"},
        {[] { utility_putch('c'); }, "c"},
        {[] { utility_printHexValue(0xABC); }, "0x00000ABC"},
        {[] { utility_printHexValueLen(0x1234, 2); }, "0x1234\r\n"},
        {[] { utility_printHexValueLen(0x5, 1); }, "0x05\r\n"},
        {[] { utility_printHexValueLen(0x5, 9); }, "0x00000005\r\n"},
        {[] { utility_printHex32(0x1F, ""); }, "0x0000001F\r\n"},
        {[] { utility_printHex32NoCR(0xdeadbeef, "w="); }, "w=0xDEADBEEF"},
        {[] { utility_printHex64(0x89ABCDEF, 0x01234567, "q "); }, "q 0x0123456789ABCDEF\r\n"},
        {[] { utility_printHex64NoCR(1, 2, nullptr); }, "0x0000000200000001"},
        {[] { utility_printHex64Value(0xF, 0); }, "0x000000000000000F"},
        {[] { utility_printHexShort(0xBEEF, "s="); }, "s=0xBEEF\r\n"},
        {[] { utility_printHexShortNoCR(0x12); }, "0x0012"},
        {[] { utility_printHexByte(0x5, "v="); }, "v=05\r\n"},
        {[] { utility_printHexByteNoCR(0xAB); }, "AB"},
        {[] { utility_printDecimal(-42, "d="); }, "d=-42\r\n"},
        {[] { utility_printDecimalNoCR(7000, ""); }, "7000"},
        {[] {
             const uint8_t bytes[] = {0x00, 0x7F, 0xFF};
             utility_dumpBinary(bytes, 3);
         },
         "00 7F FF \r\n"},
        {[] { utility_put_SWI("direct"); }, "direct"},
        {[] { utility_putch_SWI('!'); }, "!"},
        {[] { utility_uiNotify("nothing"); }, ""},
        {[] { utility_printStrNoCRVcom("not on the console"); }, ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(printed(c.call), c.text);
}

TEST_F(Console, TheSilenceSwitchStopsQueuedOutputOnly) {
    utility_disableDebug();
    EXPECT_EQ(printed([] {
                  utility_printHex32(0x1F, "x=");
                  utility_printStr("quiet");
                  utility_putch('q');
              }),
              "");
    // The SWI routines do not look at the switch, so their text appears even while the other
    // output is silenced.
    EXPECT_EQ(printed([] { utility_put_SWI("still"); }), "still");
    utility_enableDebug();
    EXPECT_EQ(printed([] { utility_printStr("back"); }), "back\r\n");
}

TEST_F(Console, Conversions) {
    char text[40];
    // The last argument counts bytes, so 2 gives four digits after the 0x.
    utility_intToHexString(0x1F, text, 2);
    EXPECT_STREQ(text, "0x001F");
    utility_intToHexString(0xABCDEF01, text, 4);
    EXPECT_STREQ(text, "0xABCDEF01");
    // The third argument is the least number of digits and the fourth the base. Short numbers are
    // filled with zeros, the minus sign is not counted (-42 with 4 gives -0042), and longer
    // numbers are not cut.
    utility_itoascii(255, text, 4, 16);
    EXPECT_STREQ(text, "00FF");
    utility_itoascii(-42, text, 4, 10);
    EXPECT_STREQ(text, "-0042");
    utility_itoascii(7, text, 0, 10);
    EXPECT_STREQ(text, "7");
    // The smallest int is written as a subtraction because 2147483648 does not fit an int. It has
    // no positive counterpart either, so a plain negation in the conversion would overflow.
    utility_itoascii(-2147483647 - 1, text, 1, 10);
    EXPECT_STREQ(text, "-2147483648");
    struct Digit {
        char c;
        int v;
    };
    // The slash is the character just before '0' and 'g' the one just after 'f', which tests both
    // edges of the accepted ranges.
    for (Digit d : {Digit{'0', 0}, Digit{'9', 9}, Digit{'a', 10}, Digit{'F', 15}, Digit{'g', -1},
                    Digit{' ', -1}, Digit{'/', -1}})
        EXPECT_EQ(utility_asciiToInt(d.c), d.v) << d.c;
    // The zero is at index 5 and Tail begins at 6. A count of 7 therefore reaches just the T, and
    // the rest of TAIL comes from running on to the next zero.
    char word[] = "MiXeD\0Tail";
    utility_stringToLower(word, 3); // on to the end of the text
    EXPECT_STREQ(word, "mixed");
    EXPECT_STREQ(word + 6, "Tail");
    utility_stringToUpper(word, 7); // at least the length (across the zero), then to a zero
    EXPECT_STREQ(word, "MIXED");
    EXPECT_STREQ(word + 6, "TAIL");
}

TEST_F(Console, NumberInput) {
    struct Case {
        const char *line;
        uint32_t value;
        int err;
    };
    // An x or X in second place selects hexadecimal whatever digit stands before it, so 1X1f is
    // 31. Decimal reading stops at the first other character, so 12ab is 12. An empty line gives
    // 0, and only errInput tells it from a typed 0.
    for (Case c : {Case{"0x1F\r", 31, 0}, Case{"17\r", 17, 0}, Case{"\r", 0, ERR_NODATA},
                   Case{"1X1f\r", 31, 0}, Case{"0xffffffff\r", 0xFFFFFFFFu, 0},
                   Case{"4294967295\n", 0xFFFFFFFFu, 0}, Case{"12ab\r", 12, 0}}) {
        typed(c.line);
        sim_clearDebugOutput();
        EXPECT_EQ(utility_getInput("Enter: "), c.value) << c.line;
        EXPECT_EQ(errInput, c.err) << c.line;
        // Searching backwards from position 0 can match only at the start, so this checks that the
        // prompt comes before the echo.
        EXPECT_EQ(out().rfind("Enter: ", 0), 0u) << out();
    }
    typed("0x10\r");
    uint32_t v = 0;
    // This form returns the error and delivers the value through the pointer; a null prompt is
    // accepted.
    EXPECT_EQ(utility_getInput_ex(nullptr, &v), 0);
    EXPECT_EQ(v, 16u);
    typed("yes\r");
    EXPECT_EQ(utility_getInputChar("? "), 'y');
}

TEST_F(Console, LineInputEditsAndEchoes) {
    char buf[32];
    typed("ab\bc\r");
    EXPECT_EQ(utility_gets(buf, sizeof buf, true), 2);
    EXPECT_STREQ(buf, "ac");
    // A backspace is echoed as back, blank, back, which wipes the character from the terminal. The
    // returned length of 2 leaves out the terminator.
    EXPECT_EQ(out(), "ab\b \bc\r\n");
    // A backspace at the start does nothing; echo off still ends the line.
    sim_clearDebugOutput();
    typed("\bxy\n");
    EXPECT_EQ(utility_gets(buf, sizeof buf, false), 2);
    EXPECT_STREQ(buf, "xy");
    EXPECT_EQ(out(), "\r\n");
    // ESC ends the line and stays its last character.
    typed("no\x1b");
    EXPECT_EQ(utility_gets(buf, sizeof buf, true), 3);
    EXPECT_STREQ(buf, "no\x1b");
    // Every key uses a place of the budget, backspace too: with length 4,
    // three keys and the terminator.
    typed("ab\bcdef\r");
    EXPECT_EQ(utility_gets(buf, 4, false), 1);
    EXPECT_STREQ(buf, "a");
    // The call before stopped after a, b and the backspace, so cdef is still waiting. Length 5
    // allows four keys, and the budget is spent before the line end.
    EXPECT_EQ(utility_getInputString(nullptr, buf, 5), 4);
    EXPECT_STREQ(buf, "cdef");
}

TEST_F(Console, ArgumentsAfterTheFirstWord) {
    struct Case {
        const char *line;
        int result, argc;
        std::vector<std::string> args;
    };
    // Twenty-one words after the command are more than the splitter takes: it answers 1 and
    // reports no arguments instead of a shortened list.
    std::string many = "cmd";
    for (int i = 0; i < 21; ++i)
        many += " a" + std::to_string(i);
    const Case cases[] = {
        {"cmd one  two\tthree", 0, 3, {"one", "two", "three"}},
        {"cmd", 0, 0, {}},
        {"cmd   ", 0, 0, {}},
        {many.c_str(), 1, 0, {}},
        {nullptr, 0, 0, {}},
    };
    for (const Case &c : cases) {
        // Starting at -1 shows whether argc is written even for a null line. The array has one
        // place beyond the maximum for the null that ends the list, which is also expected when
        // there are no arguments or too many.
        int argc = -1;
        char *argv[utility_maxArgs + 1];
        sim_clearDebugOutput();
        EXPECT_EQ(utility_makeArgs(c.line, &argc, argv), c.result);
        EXPECT_EQ(argc, c.argc);
        for (int i = 0; i < argc; ++i)
            EXPECT_EQ(argv[i], c.args[size_t(i)]);
        EXPECT_EQ(argv[argc], nullptr);
    }
    int argc = 0;
    char *argv[utility_maxArgs + 1];
    sim_clearDebugOutput();
    utility_makeArgs("go x y", &argc, argv);
    EXPECT_EQ(out(), "x y\r\n"); // the rest is echoed
}

TEST_F(Console, DebugNotesHoldOneHundredTwentyEight) {
    std::string longText(300, 'n');
    EXPECT_EQ(utility_addDbgInfoEntry(longText.c_str()), 0);
    // The 300 characters are cut to 255, and the cut entry still counts as stored. With the 127
    // notes below the table is full, so the next one gets ERR_NOMEM until the reset, after which
    // numbering starts at 0 again.
    EXPECT_EQ(std::strlen(dbgInfo[0].msg), 255u);
    for (int i = 1; i < 128; ++i)
        ASSERT_EQ(utility_addDbgInfoEntry("note"), 0);
    EXPECT_EQ(utility_addDbgInfoEntry("one too many"), ERR_NOMEM);
    utility_resetLogMsgs();
    EXPECT_EQ(utility_addDbgInfoEntry("first"), 0);
    EXPECT_EQ(utility_addDbgInfoEntry("second"), 0);
    EXPECT_EQ(printed([] { utility_dumpLogMsgs(); }),
              "\r\nDBG Entry 0: first @ 0\r\nDBG Entry 1: second @ 0");
}

TEST_F(Console, BufferDumpFeedsTheWatchdogLineByLine) {
    // The lambda given to wdt_open captures nothing, so the list it fills has to be static, and it
    // is cleared in case the test runs more than once in a process.
    static std::vector<std::string> logged;
    logged.clear();
    wdt_open([](const char *f, uint32_t, void *) { logged.push_back(f ? f : "(expiry)"); },
             nullptr);
    uint8_t bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = uint8_t(i);
    std::string text = printed([&] { utility_dumpBuffer(bytes, 20, 8); });
    char head[64];
    // The heading holds the address of the buffer, which can differ from run to run, so the
    // expected text is formatted here.
    std::snprintf(head, sizeof head, "Dumping (0x%lX) len 20\r\n",
                  (unsigned long)reinterpret_cast<uintptr_t>(bytes));
    EXPECT_EQ(text, std::string(head) + "00000000:  00 01 02 03 04 05 06 07 \r\n"
                                        "00000008:  08 09 0A 0B 0C 0D 0E 0F \r\n"
                                        "00000010:  10 11 12 13 \r\n\r\n");
    // Twenty bytes at eight to a line make three lines, the last one short, and each line feeds
    // the watchdog once under the function's name.
    EXPECT_EQ(logged, (std::vector<std::string>(3, "utility_dumpBuffer")));
    wdt_close();
}

// ---- menus ---------------------------------------------------------------------------------

int calls[3];
// A row of nulls ends the table, since the menu is given no count. The last member is the help
// text and may be null.
const Cmds threeCmds[] = {
    {"First", [] { ++calls[0]; }, nullptr},
    {"Second", [] { ++calls[1]; }, "help of the second"},
    {"Third", [] { ++calls[2]; }, nullptr},
    {nullptr, nullptr, nullptr},
};

// The search moves on by one character, so overlapping matches count too: "aa" is found twice in
// "aaa".
size_t count(const std::string &hay, const std::string &needle) {
    size_t n = 0;
    for (size_t at = hay.find(needle); at != std::string::npos; at = hay.find(needle, at + 1))
        ++n;
    return n;
}

TEST_F(Console, AMenuWithABackEntry) {
    std::fill(std::begin(calls), std::end(calls), 0);
    // 2 calls the second entry, 4 and an empty line show the menu again,
    // h2 prints the second entry's help, 0 returns.
    typed("2\r4\r\rh2\rh1\r0\r");
    ManualTesting("Welcome", threeCmds, true);
    EXPECT_EQ(calls[0], 0);
    EXPECT_EQ(calls[1], 1);
    EXPECT_EQ(calls[2], 0);
    // The menu is shown before each of the six typed lines is read. The h1 line neither calls the
    // first entry nor prints a help text, as that entry has none.
    EXPECT_EQ(count(out(), "Select a command\r\n"), 6u);
    EXPECT_EQ(count(out(), "help of the second\r\n"), 1u);
    // "( 1) First" is 10 characters, so 30 blanks fill its cell of 40 and the second entry starts
    // in column 40.
    const std::string menu = "  " + std::string(76, '-') + "\r\n" +
                             "Welcome\r\n"
                             "Select a command\r\n"
                             "Number of commands: 3\r\n"
                             "( 1) First" +
                             std::string(30, ' ') + "( 2) Second\r\n" +
                             "( 3) Third\r\n"
                             "( 0) Back to Main Menu\n\r\n"
                             "\nCommand>> ";
    EXPECT_EQ(out().substr(0, menu.size()), menu);
    EXPECT_EQ(out().substr(menu.size(), 3), "2\r\n"); // the choice echoed
}

TEST_F(Console, MenuEntriesTakeFortyColumnCells) {
    // The number in front takes 5 characters, so 35 is the longest text for one cell, 36 already
    // needs two, and 75 fills the whole 80. The strings must outlive the table, which holds only
    // their pointers.
    std::string t35(35, 'a'), t36(36, 'b'), t75(75, 'c');
    const Cmds cmds[] = {
        {"x", cmdListedOnly, nullptr},         {t35.c_str(), cmdListedOnly, nullptr},
        {t36.c_str(), cmdListedOnly, nullptr}, {"y", cmdListedOnly, nullptr},
        {t75.c_str(), cmdListedOnly, nullptr}, {"z", cmdListedOnly, nullptr},
        {nullptr, nullptr, nullptr},
    };
    typed("1\r0\r"); // a listed-only entry does nothing
    ManualTesting(nullptr, cmds, true);
    std::string pad(40 - 6, ' ');
    std::string lines = "( 1) x" + pad + "( 2) " + t35 + "\r\n" + // 40 + 40
                        "( 3) " + t36 + "\r\n" +                  // 41: two cells
                        "( 4) y\r\n" +                            // the next would pass 80
                        "( 5) " + t75 + "\r\n" +                  // 80: two cells
                        "( 6) z\r\n";
    EXPECT_NE(out().find("Number of commands: 6\r\n" + lines), std::string::npos) << out();
    EXPECT_EQ(out().find("Welcome"), std::string::npos);
}

TEST_F(Console, WithoutABackEntryZeroStays) {
    typed("0\r3\r");
    // With no way back in the menu, the last command leaves by throwing through ManualTesting. A
    // type of its own makes sure that no other exception passes for it.
    struct Leave {};
    const Cmds cmds[] = {
        {"One", [] {}, nullptr},
        {"Two", [] {}, nullptr},
        {"Leave", [] { throw Leave{}; }, nullptr},
        {nullptr, nullptr, nullptr},
    };
    EXPECT_THROW(ManualTesting("No way back", cmds, false), Leave);
    EXPECT_EQ(count(out(), "Select a command"), 2u); // 0 showed the menu again
    EXPECT_EQ(out().find("Back to Main Menu"), std::string::npos);
}

// A menu on a task that waits for the console's receive signal, with the
// console through the serial driver.
std::vector<std::string> taskLog;

// Runs the menu with 0x10000 as the signal to wait for. The entry logged after it shows that
// typing 0 made the menu return.
void *menuTask(void *) {
    static const Cmds cmds[] = {
        {"Log", [] { taskLog.push_back("called at " + std::to_string(rtc_now_ms())); }, nullptr},
        {nullptr, nullptr, nullptr},
    };
    ManualTesting_ex("Task menu", cmds, true, 0x10000);
    taskLog.push_back("returned");
    // Output goes through the serial driver here, so it is flushed before the simulation stops;
    // text still buffered would be missing from the checks.
    serial_flushSendBuf(uart_console);
    rtTest_stop();
    return nullptr;
}

TEST_F(Console, AMenuOnATaskWakesOnTheConsoleSignal) {
    taskLog.clear();
    SimConfig cfg;
    cfg.echoConsole = false;
    // The limit ends the run if the task never wakes, so a lost signal fails the checks instead of
    // hanging the test.
    cfg.runLimit = 2000 * SIM_CYCLES_PER_MS;
    simtest::boot(cfg);
    interrupt_init();
    timer_init();
    os_init();
    comm_init();
    uart_init(1);
    serial_earlyInit();
    serial_init();
    // The port must be open before the task is created, because menuTask flushes uart_console.
    uart_console = serial_open("Uart1", nullptr, nullptr);
    ASSERT_NE(uart_console, nullptr);
    task_debug = rtTaskCreate(menuTask, 5, 4096, nullptr, "debug");
    sim_setHaltHandler(simtest::stopOnHalt);
    typed("1\r0\r");
    cpu_enableInterrupts();
    simtest::run();
    // The size is asserted before indexing: one entry from the command and one from the return.
    ASSERT_EQ(taskLog.size(), 2u);
    EXPECT_EQ(taskLog[1], "returned");
    EXPECT_TRUE(sigs & 0x10000);
    EXPECT_EQ(rxSignal, 0x10000);
    EXPECT_LT(sim_now(), 100 * SIM_CYCLES_PER_MS); // woken by the bytes, not by the run limit
    EXPECT_NE(out().find("Task menu"), std::string::npos);
    // The task belongs to this boot, so the global must not keep pointing to it in later tests.
    task_debug = nullptr;
}

} // namespace
