// The message log in RAM and its uploads, the error and update log files
// (on the flash file system of the serial flash's model), the exception
// report and the assertion handler.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/log/log.h"
#include "kxerrors.h"
#include "Norvane/storage/fileSystem.h"
#include "support/flash_volume.h"

namespace {

// One string per callback call, so tests can check where an upload was divided as well as its
// text. It sits at namespace scope because collect() gets no context argument.
std::vector<std::string> pieces;

// Copies by length, since a piece need not end in a zero, and returns n to report the whole piece
// as taken.
int collect(const uint8_t *bytes, uint32_t n) {
    pieces.emplace_back(reinterpret_cast<const char *>(bytes), n);
    return int(n);
}

std::string joined() {
    std::string s;
    for (const std::string &p : pieces)
        s += p;
    return s;
}

class Log : public ::testing::Test {
  protected:
    // The debug output is cleared after the boot, so nothing printed while booting gets into the
    // exact console comparisons.
    void SetUp() override {
        simtest::bootWithConsole();
        pieces.clear();
        sim_clearDebugOutput();
    }
    // Moves to an absolute time, 100 cycles past the start of the millisecond, so atMs(10)
    // followed by atMs(15) puts 5 ms between two entries. Calls in one test must go forward in
    // time.
    static void atMs(uint32_t ms) { sim_advanceTo(uint64_t(ms) * SIM_CYCLES_PER_MS + 100); }
    // Clears the pieces of earlier uploads first. The pieces stay filled afterwards, so a test can
    // still look at their boundaries.
    static std::string upload() {
        pieces.clear();
        log_uploadMessages(collect);
        return joined();
    }
};

// ---- message log ----------------------------------------------------------------------

TEST_F(Log, ATimedEntryIsTheTwoStampsAndTheText) {
    atMs(7);
    ASSERT_TRUE(log_writeMessage("abc"));
    uint32_t used = 0;
    const uint8_t *log = log_messageLog(&used);
    ASSERT_EQ(used, 12u); // 4 + 4 + "abc" and its zero
    uint32_t us, ms;
    // The microsecond stamp comes first, the millisecond stamp second. memcpy reads them without
    // assuming that the byte buffer is aligned for a uint32_t.
    std::memcpy(&us, log, 4);
    std::memcpy(&ms, log + 4, 4);
    EXPECT_EQ(ms, 7u);
    // Holds only while simulated time stands still between the write and this read.
    EXPECT_EQ(us, rtc_now_us());
    EXPECT_STREQ(reinterpret_cast<const char *>(log + 8), "abc");
    // A raw entry: the text alone.
    ASSERT_TRUE(log_writeMessageRaw("raw"));
    // A raw entry has no stamps: 12 bytes before, plus "raw" and its zero, make 16.
    log_messageLog(&used);
    EXPECT_EQ(used, 16u);
}

TEST_F(Log, ATextThatDoesNotFitRestartsTheLog) {
    std::string text(1000, 't');
    uint32_t used = 0;
    // Each entry takes 8 + 1000 + 1 = 1009 bytes. The loop stops as soon as used + 1010 reaches
    // the log size, so every write inside it fits with room to spare and the next one would leave
    // at most one byte free.
    for (;;) {
        log_messageLog(&used);
        if (used + text.size() + 10 >= log_messageLogSize)
            break;
        ASSERT_TRUE(log_writeMessage(text.c_str()));
    }
    std::string last(1000, 'L');
    EXPECT_TRUE(log_writeMessage(last.c_str()));
    log_messageLog(&used);
    EXPECT_EQ(used, 1009u); // alone at the start
    // Only it is uploaded, whatever older bytes still lie behind it.
    std::string xml = upload();
    // The filler is all 't', so any run of it in the upload would be a leftover of the entries
    // before the restart.
    EXPECT_EQ(xml.find("ttt"), std::string::npos);
    EXPECT_NE(xml.find("<ENTRY number=\"1\" "), std::string::npos);
    EXPECT_EQ(xml.find("number=\"2\""), std::string::npos);
    // A text the log can never hold is refused.
    EXPECT_FALSE(log_writeMessage(std::string(log_messageLogSize - 9, 'x').c_str()));
    // With 8 bytes of stamps and the closing zero, the refused text above needs exactly
    // log_messageLogSize bytes, while this one needs two bytes fewer. It is accepted although the
    // log already holds an entry, because the log restarts for it.
    EXPECT_TRUE(log_writeMessage(std::string(log_messageLogSize - 11, 'x').c_str()));
}

TEST_F(Log, UploadsOfAnEmptyLogAndOfTimedEntries) {
    // The enclosing elements are sent even when there is no entry, so a host still gets a
    // well-formed document.
    EXPECT_EQ(upload(), "<READER><MSGLOG></MSGLOG></READER>");
    atMs(10);
    log_writeMessage("first");
    uint64_t us1 = rtc_now_us();
    atMs(15);
    log_writeMessage("second");
    uint64_t us2 = rtc_now_us();
    std::string xml = upload();
    char expect[512];
    // Each stamp is followed in parentheses by its distance from the previous entry: 15 ms after
    // 10 ms gives 5. The first entry counts from zero, so both of its numbers are equal.
    std::snprintf(expect, sizeof expect,
                  "<READER><MSGLOG>"
                  "<ENTRY number=\"1\"  TIME=\"0000000010 (0000000010) ms %010lu (%010lu) usec\""
                  " MSG=\"first\"/>"
                  "<ENTRY number=\"2\"  TIME=\"0000000015 (0000000005) ms %010lu (%010lu) usec\""
                  " MSG=\"second\"/>"
                  "</MSGLOG></READER>",
                  (unsigned long)us1, (unsigned long)us1, (unsigned long)us2,
                  (unsigned long)(us2 - us1));
    EXPECT_EQ(xml, expect);
}

// The MSG values of an upload as a host reads them: parsed by Python's
// xml.etree, the control characters shown by name turned back into bytes;
// each value in hex on a line of its own, or the parser's error.
std::string hostReads(const std::string &xml) {
    // The XML travels as a hex argument, so quotes, '&' or '<' in it mean nothing to the shell.
    std::string hex;
    for (unsigned char c : xml) {
        char two[3];
        std::snprintf(two, sizeof two, "%02x", c);
        hex += two;
    }
    // A control character's place in names is its code, so '<SOH>' becomes chr(1). A message that
    // literally contains such a name would be converted too, so test texts must avoid them. The
    // upload has no encoding declaration and is parsed as UTF-8, which means that bytes from 0x80
    // up cannot arrive raw. Encoding as latin-1 then gives one byte for each character up to 255.
    static const char script[] =
        "import sys, xml.etree.ElementTree as ET\n"
        "names = ['NUL','SOH','STX','ETX','EOT','ENQ','ACK','BEL','BS','HT','LF','VT','FF','CR',"
        "'SO','SI','DLE','DC1','DC2','DC3','DC4','NAK','SYN','ETB','CAN','EM','SUB','ESC','FS',"
        "'GS','RS','US']\n"
        "root = ET.fromstring(bytes.fromhex(sys.argv[1]))\n"
        "for e in root.iter('ENTRY'):\n"
        "    m = e.get('MSG')\n"
        "    for i, n in enumerate(names):\n"
        "        m = m.replace('<' + n + '>', chr(i))\n"
        "    print(m.encode('latin-1').hex())\n";
    // The "-" makes Python read the script from the here-document. The quoted PYEOF keeps the
    // shell from expanding anything in it, and 2>&1 brings a parser error into the returned text,
    // where the failed comparison shows it.
    std::string cmd =
        "/usr/bin/python3 - " + hex + " 2>&1 <<'PYEOF'\n" + std::string(script) + "PYEOF\n";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "no python";
    std::string out;
    char buf[256];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

TEST_F(Log, ControlCharactersUploadAsXmlAHostParsesBackToTheSameBytes) {
    // A hex escape takes in every hex digit that follows, so the space after \x7f is needed:
    // without it the 'e' of "end" would become part of the escape.
    const std::string texts[] = {
        std::string("start\x01 line\r\nnext"),
        std::string("\x01\x1b\x1f\t<&>\"'\x7f end"),
        std::string("\x80\xe9\xff"),
    };
    // Built in the form hostReads() returns: two hex digits per byte and one line per entry, in
    // the order written.
    std::string expect;
    for (const std::string &t : texts) {
        ASSERT_TRUE(log_writeMessage(t.c_str()));
        for (unsigned char c : t) {
            char two[3];
            std::snprintf(two, sizeof two, "%02x", c);
            expect += two;
        }
        expect += "\n";
    }
    std::string xml = upload();
    // No raw control byte (nor the host frame's start byte) in the upload.
    for (unsigned char c : xml)
        EXPECT_GE(c, 0x20) << xml;
    // XML 1.0 has no way to write character 1, not even as a reference, so it is shown by name. CR
    // and LF are allowed as references and must be sent that way, because a parser turns raw line
    // breaks in an attribute into spaces.
    EXPECT_NE(xml.find(" MSG=\"start&lt;SOH&gt; line&#13;&#10;next\"/>"), std::string::npos) << xml;
    EXPECT_EQ(hostReads(xml), expect) << xml;
}

TEST_F(Log, UploadEscapesMessagesAndNeverCutsThem) {
    log_writeMessage("a<b & \"c\">");
    std::string xml = upload();
    EXPECT_NE(xml.find(" MSG=\"a&lt;b &amp; &quot;c&quot;&gt;\"/>"), std::string::npos) << xml;
    // A text far longer than a piece arrives whole, every piece at most
    // 512 bytes and no escape split between two pieces.
    std::string text;
    // Gives 43 pairs "&<" and 257 groups "abcde". Escaped, that is 43 * 9 + 257 * 5 = 1672 bytes,
    // so the text needs at least four pieces of 512 bytes and has escapes spread all along it.
    for (int i = 0; i < 300; ++i)
        text += (i % 7 == 0) ? "&<" : "abcde";
    log_eraseMessages();
    log_writeMessage(text.c_str());
    xml = upload();
    std::string escaped;
    for (char c : text)
        escaped += c == '&' ? "&amp;" : c == '<' ? "&lt;" : std::string(1, c);
    EXPECT_NE(xml.find(" MSG=\"" + escaped + "\"/>"), std::string::npos);
    for (const std::string &p : pieces) {
        EXPECT_LE(p.size(), 512u);
        // Only the last '&' needs a look: an escape cut by the end of the piece would be the last
        // one and have no ';' after it.
        size_t amp = p.rfind('&');
        if (amp != std::string::npos) {
            EXPECT_NE(p.find(';', amp), std::string::npos) << p;
        }
    }
}

TEST_F(Log, TextsArrivingDuringAnUploadAreDropped) {
    log_writeMessage("before");
    // Static, because a lambda without captures can still use it. It is set to true before the
    // upload, so the test also fails if the callback is never called.
    static bool storedDuring;
    storedDuring = true;
    log_uploadMessages([](const uint8_t *, uint32_t n) {
        storedDuring = storedDuring && log_writeMessage("during");
        return int(n);
    });
    EXPECT_FALSE(storedDuring);
    // The refusal lasts only as long as the upload.
    EXPECT_TRUE(log_writeMessage("after"));
    EXPECT_EQ(upload().find("during"), std::string::npos);
}

TEST_F(Log, ValueTextsAndRawUpload) {
    std::string label(70, 'v');
    log_writeMessageVal(label.c_str(), 5);
    uint32_t used = 0;
    const uint8_t *log = log_messageLog(&used);
    // The 70-character label is cut at 63 characters, which leaves no room for the value.
    EXPECT_EQ(std::strlen(reinterpret_cast<const char *>(log + 8)), 63u);
    // Removes the timed entry, so the raw upload below holds raw entries only.
    log_eraseMessages();
    log_writeMessageRaw("r1");
    log_writeMessageValRaw("v=", -3);
    log_writeMessageRaw(std::string(300, 'L').c_str());
    pieces.clear();
    log_uploadMessagesRaw(collect);
    // A raw upload has no XML around it and hands over each entry as a piece of its own. The
    // 300-character text arrives cut to 255.
    EXPECT_EQ(pieces, (std::vector<std::string>{"r1", "v=-3", std::string(255, 'L')}));
}

TEST_F(Log, AnInterruptThatLogsDuringAnAppendLeavesBothEntriesWhole) {
    // An interrupt pending while the task appends is taken when the clock
    // read opens interrupts: its entry is written whole before the task's.
    interrupt_setTriggerMode(intSrc_3, 0);
    interrupt_setTriggerLevel(intSrc_3, 0);
    interrupt_setIsr(
        intSrc_3,
        [](InterruptChannel, void *) {
            // Drops the request before anything else, so that it does not stay raised when the
            // handler returns.
            sim_intcSetLine(3, false);
            log_writeMessage("from the interrupt");
        },
        nullptr);
    interrupt_enable(intSrc_3);
    // IRQs must be masked before the line is raised. Otherwise the handler would run here, ahead
    // of the append, and the test would not reach the case of an interrupt in the middle of it.
    hw_setCpsr(hw_getCpsr() | HW_PSR_I);
    sim_intcSetLine(3, true);
    log_writeMessage("from the task");
    std::string xml = upload();
    size_t isr = xml.find("MSG=\"from the interrupt\"");
    size_t task = xml.find("MSG=\"from the task\"");
    EXPECT_NE(isr, std::string::npos) << xml;
    EXPECT_NE(task, std::string::npos) << xml;
    EXPECT_LT(isr, task);
}

// ---- log files --------------------------------------------------------------------------

TEST_F(Log, WithoutFileSystemErrorsGoToTheRamLog) {
    // The caller is told that there is no file system, yet the text is kept in the RAM log.
    EXPECT_EQ(log_writeError("lost?"), ERR_NODEV);
    EXPECT_NE(upload().find("MSG=\"lost?\""), std::string::npos);
    // Unlike an error text, an update text without a file system counts as success. A null text is
    // still refused.
    EXPECT_EQ(log_writeUpdateStat("status"), 0);
    EXPECT_EQ(log_writeUpdateStat(nullptr), ERR_INVAL);
}

TEST_F(Log, ErrorLogFile) {
    flashvolume::mountFresh();
    struct Case {
        size_t existing; // bytes in ".error.log" before; npos: none
        bool failAppend;
        int result;
        std::string file;    // the file afterwards ("" keep: the old content)
        const char *console; // expected console text, or ""
    };
    const size_t none = std::string::npos;
    // The limit is checked against the size before the append: a file of 65,535 bytes still takes
    // the whole text and grows to 65,539, while one of 65,536 is left as it is.
    const std::string full(65536, 'f'), almost(65535, 'a');
    // The wrapper reports the missing file when the size is asked for.
    const char *missing =
        "5 Path: /fs/.error.log\r\nRead failed, flOpenFile(), flStatus: 0x00000002\r\n";
    // In the last case the append fails and the file is written anew, so the old content is lost
    // and only the new text remains, with the result still 0.
    const Case cases[] = {
        {none, false, 0, "text", missing},
        {3, false, 0, "old" + std::string("text"), ""},
        {65535, false, 0, almost + "text", ""},
        {65536, false, 0, full,
         "Maximum file size for error log has exceeded, error msg ignored\r\n"},
        {3, true, 0, "text",
         "log_writeError: ERROR in fileSystem_appendFile() with file \".error.log\",attempting "
         "fileSystem_writeFile().\r\n"},
    };
    for (const Case &c : cases) {
        fileSystem_eraseAllFiles();
        if (c.existing == 3)
            flashvolume::write(".error.log", "old");
        else if (c.existing == 65535)
            flashvolume::write(".error.log", almost);
        else if (c.existing == 65536)
            flashvolume::write(".error.log", full);
        // Armed only after the file has been prepared, or the preparing write would use up the
        // failure.
        if (c.failAppend)
            flashvolume::failWrites(0, 1); // the append's first program
        sim_clearDebugOutput();
        EXPECT_EQ(log_writeError("text"), c.result) << c.existing;
        EXPECT_EQ(flashvolume::read(".error.log"), c.file) << c.existing;
        std::string console = sim_debugOutput();
        if (c.failAppend) // the failed program's own report comes first
            console = console.substr(console.find("log_writeError"));
        EXPECT_EQ(console, c.console) << c.existing;
    }
}

TEST_F(Log, UpdateLogKeepsItsNewestPart) {
    flashvolume::mountFresh();
    EXPECT_EQ(log_writeUpdateStat("first"), 0);
    EXPECT_EQ(flashvolume::read(".update.log"), "first");
    // 40,000 bytes: cut at 8,192, the newest 31,808 stay, then the text.
    std::string big;
    // The pattern repeats every 23 bytes, so a cut that is off by a few bytes gives different
    // content and is noticed.
    for (int i = 0; i < 40000; ++i)
        big += char('A' + i % 23);
    flashvolume::write(".update.log", big);
    EXPECT_EQ(log_writeUpdateStat("new"), 0);
    EXPECT_EQ(flashvolume::read(".update.log"), big.substr(8192) + "new");
    EXPECT_FALSE(flashvolume::exists("trash.txt"));
    // 32,767 bytes are below the limit: appended only.
    flashvolume::write(".update.log", std::string(32767, 'u'));
    // Brings the file to exactly 32,768 bytes, the size at which the next write cuts.
    EXPECT_EQ(log_writeUpdateStat("x"), 0);
    EXPECT_EQ(flashvolume::read(".update.log"), std::string(32767, 'u') + "x");
    // 32,768: cut at 1,024.
    EXPECT_EQ(log_writeUpdateStat("y"), 0);
    // Of the 32,767 'u', the oldest 1,024 are gone and 31,743 stay. The 'x' was the newest byte
    // and survives ahead of the 'y'.
    EXPECT_EQ(flashvolume::read(".update.log"), std::string(32767 - 1024, 'u') + "x" + "y");
    log_eraseLogFile(updateFile);
    EXPECT_FALSE(flashvolume::exists(".update.log"));
}

TEST_F(Log, ExpectFailuresGoToTheErrorLogAndReturn) {
    flashvolume::mountFresh();
    // With false as the last argument the call returns to its caller; the fatal form is tested at
    // the end.
    log_assertionFailure("ok", "library/x/y", 12, false);
    EXPECT_EQ(flashvolume::read(".error.log"), "library/x/y:12: expect ( ok ) failed");
    // Only the wrapper's report that the file was not there yet.
    EXPECT_EQ(sim_debugOutput(),
              "5 Path: /fs/.error.log\r\nRead failed, flOpenFile(), flStatus: 0x00000002\r\n");
    sim_clearDebugOutput();
    log_assertionFailure("again", "f", 3, false);
    // No separator is written between entries, so the second text follows directly on the first.
    EXPECT_EQ(flashvolume::read(".error.log"),
              "library/x/y:12: expect ( ok ) failed" + std::string("f:3: expect ( again ) failed"));
    EXPECT_EQ(sim_debugOutput(), ""); // nothing on the console
    log_eraseLogFile(messageFile);    // not a file type: nothing
    EXPECT_TRUE(flashvolume::exists(".error.log"));
    log_eraseLogFile(errorFile);
    EXPECT_FALSE(flashvolume::exists(".error.log"));
}

// ---- crash-time output -----------------------------------------------------------------------

TEST_F(Log, ErrorNamesByVectorOffset) {
    struct Case {
        uint32_t offset;
        const char *name;
    };
    // Names go by vector offset in steps of 4. Both an offset past the last vector (32) and one
    // between two vectors (6) give "Unknown".
    for (Case c : {Case{0, "RESET"}, Case{4, "UNDEFINED INSTRUCTION"}, Case{8, "SWI"},
                   Case{12, "PREFETCH ABORT"}, Case{16, "DATA ABORT"}, Case{20, "RESERVED"},
                   Case{24, "IRQ"}, Case{28, "FIQ"}, Case{32, "Unknown"}, Case{6, "Unknown"}}) {
        sim_clearDebugOutput();
        log_sendError(0, c.offset, "EXCEPTION");
        EXPECT_EQ(sim_debugOutput(),
                  std::string("<READER><ERROR MSG=\"") + c.name + " EXCEPTION\"/></READER>");
    }
    sim_clearDebugOutput();
    // Sent to the console exactly as given, without the XML around it.
    EXPECT_EQ(log_writeCriticalError("!WDT!"), 0);
    EXPECT_EQ(sim_debugOutput(), "!WDT!");
}

TEST_F(Log, ExceptionReportAddresses) {
    struct Case {
        uint32_t offset, lr, spsr, svcLr;
        // Wider than an address, so -1 cannot be mistaken for one.
        int64_t faulting; // -1: no such line
        uint32_t lastCall;
    };
    // What is subtracted from lr depends on the exception, and for undefined instructions also on
    // the Thumb bit 0x20 of the SPSR. The last call depends on bit 0 of svcLr instead: an odd
    // 0x50002001 loses that bit and 2 more, giving 0x50001FFE, while an even 0x50002000 loses 4,
    // giving 0x50001FFC, even where the SPSR says Thumb.
    const Case cases[] = {
        {16, 0x50001008, 0x20, 0x50002001, 0x50001000, 0x50001FFE}, // data abort: -8 even in Thumb
        {4, 0x50001008, 0x20, 0x50002000, 0x50001006, 0x50001FFC},  // undefined, Thumb: -2
        {4, 0x50001008, 0x00, 0x50002000, 0x50001004, 0x50001FFC},  // undefined, ARM: -4
        {8, 0x50001008, 0x20, 0x50002000, 0x50001006, 0x50001FFC},  // SWI, Thumb: -2
        {12, 0x50001008, 0x20, 0x50002000, 0x50001004, 0x50001FFC}, // prefetch abort: -4
        {24, 0x50001008, 0x00, 0x50002000, 0x50001004, 0x50001FFC}, // IRQ: -4
        {0, 0x50001008, 0x00, 0x50002000, 0x50001008, 0x50001FFC},  // reset: as it is
        {20, 0x50001008, 0x00, 0x50002000, 0x50001008, 0x50001FFC}, // reserved: as it is
        {36, 0x50001008, 0x00, 0x50002000, -1, 0x50001FFC},         // unknown offset
    };
    for (const Case &c : cases) {
        uint32_t dump[20];
        // Every word holds its own index, so a printed value shows which word it came from: the
        // 0x1011 expected as the SVC stack pointer is word 17.
        for (uint32_t i = 0; i < 20; ++i)
            dump[i] = 0x1000 + i;
        // Word 1 is both the vector offset and the value printed as R1.
        dump[1] = c.offset;
        dump[14] = c.lr;
        dump[16] = c.spsr;
        dump[18] = c.svcLr;
        sim_clearDebugOutput();
        log_sendException(dump);
        const std::string &out = sim_debugOutput();
        char line[160];
        std::snprintf(line, sizeof line, "R0=\"0x00001000\" R1=\"0x%08x\" R2=\"0x00001002\"",
                      unsigned(c.offset));
        EXPECT_NE(out.find(line), std::string::npos);
        EXPECT_NE(out.find("SPSR=\"0x" + std::string(c.spsr ? "00000020" : "00000000") +
                           "\" /><SVC32 SP=\"0x00001011\""),
                  std::string::npos);
        std::snprintf(line, sizeof line,
                      "Address of the instruction that caused the exception: 0x%08x\r\n",
                      unsigned(c.faulting));
        if (c.faulting >= 0)
            EXPECT_NE(out.find(line), std::string::npos) << c.offset << out;
        else
            EXPECT_EQ(out.find("caused the exception"), std::string::npos);
        std::snprintf(line, sizeof line,
                      "Address of the last function call before the exception: 0x%08x\r\nTo get "
                      "the line number, try: ",
                      unsigned(c.lastCall));
        EXPECT_NE(out.find(line), std::string::npos) << c.offset;
    }
}

TEST_F(Log, AFatalAssertionReportsFlushesTheQueuedLinesAndResets) {
    comm_init();
    uart_init(1);
    serial_earlyInit();
    serial_init();
    uart_console = serial_open("Uart1", nullptr, nullptr);
    ASSERT_NE(uart_console, nullptr);
    static SimHaltCause cause;
    // Starts with a cause other than the expected one, so the watchdog value can only come from
    // the handler.
    cause = simHaltPowerOff;
    sim_setHaltHandler([](SimHaltCause c, const char *) {
        cause = c;
        throw 1; // back to the test
    });
    sim_clearDebugOutput();
    try {
        utility_printStr("queued one");
        utility_printStr("queued two");
        log_assertionFailure("x > 0", "library/x", 42, true);
    } catch (int) {
    }
    // Removed before the checks, so that a later halt does not throw out of another test.
    sim_setHaltHandler(nullptr);
    EXPECT_EQ(cause, simHaltWatchdog);
    std::string out = sim_debugOutput();
    const std::string block = "\r\nlibrary/x:42: assert ( x > 0 ) failed\r\n"
                              "Flushing UART, the following entries queued before the assert:\r\n";
    size_t at = out.find(block);
    ASSERT_NE(at, std::string::npos) << out;
    // What the UART had taken went first; the queued rest follows the
    // report, then the closing line.
    EXPECT_EQ(out.substr(0, at) + out.substr(at + block.size()),
              "queued one\r\nqueued two\r\nUART flush finished\r\n");
    // At most 17 bytes had gone out before the report. "queued one" with its line end is 12 bytes,
    // so the report may split the second line, which is why the parts on both sides are joined
    // before comparing.
    EXPECT_LE(at, 16u + 1u);
    // Recorded in the RAM log (no file system).
    EXPECT_NE(upload().find("MSG=\"library/x:42: assert ( x &gt; 0 ) failed\""), std::string::npos);
}

} // namespace
