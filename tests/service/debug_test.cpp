// The debug menu's commands run as the menu runs them, with their answers
// typed on the console: the table, the prompts that refuse values out of
// range, the memory commands behind their access codes (through the
// simulated bus), the statistics, the allocation test and the
// configuration commands.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "Norvane/focus/focus.h"
#include "common/debugTask/debugTask.h"
#include "common/decodeTask/decodeTask.h"
#include "common/illum/illum.h"
#include "common/start.h"
#include "hw_access.h"
#include "service_support.h"
#include "utils/mallocWrap.h"

namespace {

// Answers typed as a person types them: each once its prompt has shown
// on the console (typed ahead, they would overrun the UART while the
// prompts are sent).
struct Typist {
    // Pairs are used strictly in order. An empty prompt is found wherever the search starts, so
    // its keys go out on the first tick.
    std::vector<std::pair<std::string, std::string>> steps; // prompt, keys
    // `next` is the step still waiting for its prompt. `seen` is the offset in the console output
    // just past the last prompt matched, so a prompt that appears twice needs new output before it
    // is answered again.
    size_t next = 0, seen = 0;
    // The pending event holds a pointer to this object through its `ctx`, so it has to be
    // cancelled before the object goes out of scope.
    SimEvent tick;

    // Polls the console output once per simulated millisecond and answers at most one prompt per
    // tick. The event re-arms itself, which lets the typing go on while the command under test is
    // still inside its own input loop.
    static void fire(void *ctx) {
        auto *t = static_cast<Typist *>(ctx);
        const std::string &out = sim_debugOutput();
        if (t->next < t->steps.size()) {
            size_t at = out.find(t->steps[t->next].first, t->seen);
            if (at != std::string::npos) {
                t->seen = at + t->steps[t->next].first.size();
                const std::string &keys = t->steps[t->next].second;
                sim_serialFromHost(simLineConsole, reinterpret_cast<const uint8_t *>(keys.data()),
                                   keys.size());
                ++t->next;
            }
        }
        // After the last answer nothing is scheduled any more, and the polling stops by itself.
        if (t->next < t->steps.size())
            sim_eventSchedule(&t->tick, sim_now() + SIM_CYCLES_PER_MS);
    }
};

class Debug : public ::testing::Test {
  protected:
    void SetUp() override {
        servicetest::boot();
        debug_testReset();
        sim_clearDebugOutput();
    }
    void TearDown() override { debug_testReset(); }

    // Runs menu entry `number` (from 1), answering its prompts; its output.
    static std::string choose(int number,
                              std::vector<std::pair<std::string, std::string>> answers = {}) {
        // The command runs to its end inside this call. Its answers come from the typist's timer
        // event, which fires as simulated time passes while the command waits for input.
        const Cmds *cmds = debug_commands();
        // Clearing first makes the returned text this command's output alone, and it matches the
        // typist's search, which starts at offset 0.
        sim_clearDebugOutput();
        Typist typist;
        typist.steps = std::move(answers);
        typist.tick.fire = Typist::fire;
        typist.tick.ctx = &typist;
        if (!typist.steps.empty())
            sim_eventSchedule(&typist.tick, sim_now() + SIM_CYCLES_PER_MS);
        cmds[number - 1].cmdFunc();
        // A command that returns before asking for everything leaves the tick pending with a
        // pointer to this stack frame, so it is cancelled before the typist is destroyed.
        sim_eventCancel(&typist.tick);
        // Answers left over mean that the command asked less than the test expected, for example
        // because it refused the password.
        EXPECT_EQ(typist.next, typist.steps.size()) << "prompts not shown";
        return sim_debugOutput();
    }
    // One answer to whatever prompt comes.
    static std::string choose(int number, const std::string &keys) {
        // The empty prompt matches at once, so the keys arrive one millisecond after the command
        // starts, whatever text it shows.
        return choose(number, {{"", keys}});
    }
    // Taking the events also empties the group, so a call whose result is ignored serves to
    // discard what was posted earlier.
    static std::vector<Event> decodeEvents() {
        std::vector<Event> v;
        for (Event e = event_getGroup(3); e.type != event_none; e = event_getGroup(3))
            v.push_back(e);
        return v;
    }
    // Builds the line the memory commands print, from the word as it is at the time of the call.
    // Around a write it must therefore be called once before and once after.
    static std::string word(uint32_t address) {
        char text[80];
        std::snprintf(text, sizeof text, "The value at address 0x%08X is 0x%08X\r\n",
                      unsigned(address), unsigned(hw_read32(address)));
        return text;
    }
};

TEST_F(Debug, TheGeneralTableAndTheProductsEntries) {
    // The table ends at the first entry without a function. Menu numbers start at 1, hence the
    // `number - 1` in the lookups.
    const Cmds *cmds = debug_commands();
    int n = 0;
    while (cmds[n].cmdFunc)
        ++n;
    EXPECT_EQ(n, debug_generalCommandCount);
    struct Entry {
        int number;
        const char *text;
    };
    // The texts are compared whole, so the padding blanks count too.
    const Entry entries[] = {
        {1, "Exit to ISP          "},
        {2, "** scu    test N/A **"},
        {11, "Help                 "},
        {19, "                     "},
        {33, "Signal Decode        "},
        {43, "Read  system addr    "},
        {48, "** storag FileSys Tests   N/A **"},
        {56, "Force Exception      "},
        {62, "MIPI Deserializer Tests         "},
        {63, "TC35874x Tests         "},
        {64, "Get Datapath register"},
        {71, "Allocate Memory      "},
    };
    for (const Entry &e : entries)
        EXPECT_STREQ(cmds[e.number - 1].cmdString, e.text) << e.number;
    for (int i = 0; i < n; ++i)
        EXPECT_EQ(cmds[i].help, nullptr);
    const Cmds *product = debug_getProductSpecificCommands();
    ASSERT_NE(product[0].cmdFunc, nullptr);
    ASSERT_NE(product[1].cmdFunc, nullptr);
    EXPECT_EQ(product[2].cmdFunc, nullptr);
}

TEST_F(Debug, HelpAndTheBlankEntries) {
    EXPECT_EQ(choose(11), "No help available\r\n");
    for (int blank : {19, 35, 58, 65})
        EXPECT_EQ(choose(blank), "\n\r*** debug_null ****\n\r") << blank;
    EXPECT_EQ(choose(2), ""); // a placeholder
}

TEST_F(Debug, PromptsPostTheSensorTestModesInRangeOnly) {
    // Drops events left in the group, so that the checks below see only what the commands post.
    decodeEvents();
    // 16 is the first value past the range and 15, below, the last one inside it. The refused
    // value is still echoed, but no event is posted.
    EXPECT_EQ(choose(46, "16\r"), "Enter Slew Rate [0-15]: 16\r\n");
    EXPECT_TRUE(decodeEvents().empty());
    choose(46, "15\r");
    std::vector<Event> e = decodeEvents();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, event_setTestMode);
    EXPECT_EQ(e[0].wParam, uintptr_t(testMode_setSlew));
    EXPECT_EQ(e[0].lParam, 15u);
    choose(70, "5\r");
    EXPECT_TRUE(decodeEvents().empty());
    std::string out = choose(70, "4\r");
    EXPECT_NE(out.find("4 = Marching 1's (12bit)\r\nEnter Test Mode [0-4]: "), std::string::npos);
    e = decodeEvents();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].wParam, uintptr_t(testMode_setPattern));
    EXPECT_EQ(e[0].lParam, 4u);
    // This entry asks nothing and posts its event straight away.
    choose(64);
    e = decodeEvents();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].wParam, uintptr_t(testMode_getDatapathReg));
}

TEST_F(Debug, WithoutAccessCodesEveryPasswordIsRefused) {
    // This build sets no codes.
    for (const char *typed : {"0\r", "1234\r", "0xFFFFFFFF\r", "\r"}) {
        // The expected output ends with the echoed line: the typed carriage return, then a line
        // feed. No address prompt follows, even for zero, all ones or an empty line.
        EXPECT_EQ(choose(43, typed), std::string("Password: ") + typed + "\n") << typed;
        EXPECT_EQ(choose(41, typed), std::string("Password: ") + typed + "\n") << typed;
    }
}

TEST_F(Debug, TheReadCodeReadsAWordTheFullCodeDumpsAndWrites) {
    // The first code, 0x1234, opens the single-word read; the second, 0xABCDEF01, opens the dump
    // and the write.
    debug_testSetAccessCodes(true, 0x1234, true, 0xABCDEF01);
    auto *block = static_cast<uint8_t *>(mallocWrap(32));
    ASSERT_NE(block, nullptr);
    for (int i = 0; i < 32; ++i)
        block[i] = uint8_t(0xA0 + i);
    // The commands go through the simulated bus and take the chip's address for the block, not the
    // host pointer used to fill it.
    uint32_t address = mallocWrap_chipAddress(block);
    char typed[32];
    std::snprintf(typed, sizeof typed, "0x%08X\r", unsigned(address));
    std::string out =
        choose(43, {{"Password: ", "4660\r"}, {"Enter system address to read from: ", typed}});
    // 4660 is 0x1234 in decimal, so the password prompt takes both notations.
    EXPECT_NE(out.find("Enter system address to read from: "), std::string::npos);
    EXPECT_EQ(out.substr(out.size() - word(address).size()), word(address));
    // The word is read little-endian: bytes A0 A1 A2 A3 give 0xA3A2A1A0. The last 12 characters
    // are the ten of the value plus the line end.
    EXPECT_EQ(word(address).substr(word(address).size() - 12), "0xA3A2A1A0\r\n");
    // A wrong code or the read code for a write: nothing.
    EXPECT_EQ(choose(43, "4661\r"), "Password: 4661\r\n");
    EXPECT_EQ(choose(41, "0x1234\r"), "Password: 0x1234\r\n");

    // With the full code the same entry also asks for a length and dumps bytes in memory order. 20
    // bytes make one row of 16 and one of 4.
    out = choose(43, {{"Password: ", "0xABCDEF01\r"},
                      {"Enter system address to read from: ", typed},
                      {"Enter length: ", "20\r"}});
    char head[64];
    std::snprintf(head, sizeof head, "Dumping (0x%X) len 20\r\n", unsigned(address));
    EXPECT_NE(out.find(std::string(head) +
                       "00000000:  A0 A1 A2 A3 A4 A5 A6 A7 A8 A9 AA AB AC AD AE AF \r\n"
                       "00000010:  B0 B1 B2 B3 \r\n\r\n"),
              std::string::npos)
        << out;

    // Has to be taken before the write, since the command prints the word as it was and then as it
    // became.
    std::string before = word(address);
    out = choose(41, {{"Password: ", "0xABCDEF01\r"},
                      {"Enter system address to write to: ", typed},
                      {"Enter value to write: ", "0x11223344\r"}});
    // 0x11223344 is stored low byte first, so 0x44 lands in byte 0 and 0x11 in byte 3.
    EXPECT_EQ(block[0], 0x44);
    EXPECT_EQ(block[3], 0x11);
    EXPECT_NE(out.find("Enter value to write: 0x11223344\r\n" + before + word(address)),
              std::string::npos)
        << out;
    freeWrap(block);
}

TEST_F(Debug, TheAllocationTestRefusesAnOverflowingProduct) {
    HeapInfo before = mallocWrap_getHeapInfo();
    auto allocate = [](const char *count, const char *size, const char *type) {
        return choose(
            71, {{"Allocate: ", count}, {"Size of Chunks: ", size}, {"Allocation Type:", type}});
    };
    // 65536 x 65536 is 2^32, which wraps to 0 in 32 bits. The product has to be refused before
    // allocating, and the unchanged `uordblks` shows that nothing was taken from the heap.
    std::string out = allocate("65536\r", "65536\r", "1\r");
    EXPECT_NE(out.find("calloc: Number of Chunks x Size of Chunks is too large\r\n"),
              std::string::npos);
    EXPECT_EQ(mallocWrap_getHeapInfo().mallocInfo.uordblks, before.mallocInfo.uordblks);
    out = allocate("4\r", "8\r", "1\r");
    EXPECT_NE(out.find("calloc Allocated: 0x5"), std::string::npos);
    // Type 0 allocates each chunk separately, so two chunks give two address lines, whereas the
    // calloc above covers all its chunks in one. Searching from `first + 1` keeps the first line
    // from being counted twice.
    out = allocate("2\r", "16\r", "0\r");
    size_t first = out.find("malloc Allocated: 0x5");
    ASSERT_NE(first, std::string::npos);
    EXPECT_NE(out.find("malloc Allocated: 0x5", first + 1), std::string::npos);
    out = allocate("1\r", "64\r", "2\r");
    EXPECT_NE(out.find("realloc Allocated: 0x5"), std::string::npos);
}

TEST_F(Debug, HeapAndStackStatistics) {
    std::string heap = choose(66);
    for (const char *label :
         {"\nSize of heap area:                 ", "Maximum heap allocated:            ",
          "Current system allocation (arena): ", "Inuse space (uordblks):            ",
          "Non-inuse space (fordblks):        ", "Releasable space (keepcost):       ",
          "Number non-inuse chunks (ordblks): "})
        EXPECT_NE(heap.find(label), std::string::npos) << label;
    // Only the heap size is compared as a number, in KB with one decimal; the other figures are
    // checked by label alone.
    HeapInfo h = mallocWrap_getHeapInfo();
    char size[64];
    std::snprintf(size, sizeof size, "Size of heap area:                 %7.1f KB\r\n",
                  double(h.heapSize) / 1024.0);
    EXPECT_NE(heap.find(size), std::string::npos) << heap;
    // No task runs here: the interrupt stack alone, untouched.
    EXPECT_EQ(choose(67), "\nname      used    size  % used\r\n"
                          "------------------------------\r\n"
                          "IRQ          0 /  1024    0.0%\r\n"
                          "\r\n");
}

TEST_F(Debug, ConfigurationCommandsFromTheConsole) {
    // Discards earlier main-task events so that the count of one below belongs to this command.
    servicetest::mainEvents();
    choose(60, "RDFWGMN\r");
    std::vector<Event> e = servicetest::mainEvents();
    ASSERT_EQ(e.size(), 1u);
    EXPECT_EQ(e[0].type, event_processCmd);
    // The event carries a pointer to the text and its length, without the carriage return that
    // ended the line.
    EXPECT_EQ(std::string(reinterpret_cast<const char *>(e[0].wParam), size_t(e[0].lParam)),
              "RDFWGMN");
    choose(60, "\r");
    EXPECT_TRUE(servicetest::mainEvents().empty());
    // Entry 60 only posts its command for the main task. Entry 61 takes effect within the call, so
    // the new limit can be read back without running the main task.
    choose(61, "FCTSPMS7\r");
    uintptr_t score = 0;
    ASSERT_EQ(focus_getParam(focusParam_maxMfgTestScore, &score), 0);
    EXPECT_EQ(score, 7u);
}

TEST_F(Debug, FillMarkersGiveTheMemoryInUse) {
    // Markers in the top of the heap, which nothing here reaches.
    const uint32_t last = (TopOfHeap - 0x100) & ~3u, first = (TopOfHeap - 0x20000) & ~3u;
    // The report depends only on the lowest and the highest marker; the two between them must not
    // change it. The addresses are rounded down to multiples of 4 because markers are whole words.
    for (uint32_t a : {first, first + 16, first + 32, last})
        hw_write32(a, 0xDEADBEEF);
    char line[128];
    // Used program memory is counted from the start of the code up to the first marker, used stack
    // from the last marker up to the top of RAM.
    std::snprintf(line, sizeof line, "F: %ld\tL: %ld\tUsed prog: %ld\tUsed stack: %ld\r\n",
                  long(first), long(last), long(first - start_codeStart),
                  long(start_ram16Top - last));
    EXPECT_EQ(choose(59), line);
}

} // namespace
