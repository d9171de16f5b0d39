// kxreader as a HID vendor, HID point-of-sale and IBM point-of-sale
// reader: each class chosen from the keyboard by the comm-mode feature
// report ('C' and the class's number) from a fresh boot; kxhost talking
// packets over the vendor class's byte stream, a host-started read of the
// point-of-sale class with its AIM identifier (and none once the reader is
// the keyboard again), a trigger read as an IBM block with its suffix.
// Every wait is generous and nothing depends on how long anything takes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "image_io.h"
#include "render.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
// An upper limit, not a delay: each wait ends as soon as its condition holds, so the full time is
// spent just when a test is about to fail.
constexpr auto patience = 120s;

// A file that cannot be opened reads as an empty string, so a poll can start before the child
// process has created its output.
std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// The condition is tried before the clock is looked at, so one that already holds succeeds without
// sleeping. It may run many times and must tolerate being repeated.
template <class P> bool waitFor(P pred) {
    auto end = std::chrono::steady_clock::now() + patience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    // The search resumes one character after each match, so overlapping matches count too: "aa" is
    // found twice in "aaa".
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// Returns at once with the child's process ID. The output files are created in the child, so they
// may not exist yet when the caller goes on; the caller has to collect the child with waitExit.
pid_t spawn(const char *program, std::vector<std::string> args, const std::string &out,
            const std::string &err) {
    // Emptied before the fork so that the child does not inherit a copy of text still waiting in
    // the parent's stdio buffers.
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        int in = open("/dev/null", O_RDONLY);
        int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        dup2(in, 0);
        dup2(o, 1);
        dup2(e, 2);
        // The pointers refer to the strings in args, a copy owned by this function, so they stay
        // valid up to execv, which needs the closing null pointer.
        std::vector<char *> argv{const_cast<char *>(program)};
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(program, argv.data());
        // Reached only if execv failed. _exit leaves without running the test program's exit
        // handlers in the child, and waitExit then reports 127.
        _exit(127);
    }
    return pid;
}

// Gives the exit status, 128 plus the signal number for a child ended by a signal (SIGABRT, 6,
// gives 134), or -1 if it had to be killed after the patience ran out.
int waitExit(pid_t pid) {
    int status = 0;
    // WNOHANG makes waitpid return 0 while the child runs. The call that returns the pid also
    // reaps the child, so waitExit works once per process.
    if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; })) {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
        return -1;
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

// The symbol zint makes of "ABC123" (Code 128, 2 pixels a module).
std::string abc123(const std::string &dir) {
    SymbolPlacement placement;
    placement.moduleSize = 2;
    RenderOptions opts;
    std::string err;
    GreyImage img = render_zint("CODE128", "ABC123", placement, opts, nullptr, &err, ZintOptions{});
    EXPECT_GT(img.width, 0) << err;
    std::string path = dir + "/abc123.pgm";
    EXPECT_TRUE(image_save_pgm(path, img, err)) << err;
    return path;
}

// A scripted run from a fresh boot: the feature report picks the class at
// 1.2 s; the rest of the script follows. The trace.
std::string scripted(const std::string &tag, const std::string &script, std::string *err) {
    TempDir tmp{"kxreader-hid-" + tag};
    std::string dir = tmp.path();
    // The temporary stream is destroyed at the end of this statement, which closes the file, so
    // the script is complete before the reader starts.
    std::ofstream(dir + "/script.txt") << script;
    pid_t pid =
        spawn(KXREADER_PATH,
              {"--fast", "--once", "--usb", "--run-ms", "6000", "--image", abc123(dir), "--typed",
               dir + "/typed.txt", "--script", dir + "/script.txt", "--trace", dir + "/trace.txt"},
              dir + "/out.txt", dir + "/err.txt");
    // The files are read only after the reader has ended, and into strings, because the directory
    // belongs to this call's TempDir.
    EXPECT_EQ(waitExit(pid), 0) << readFile(dir + "/err.txt");
    *err = readFile(dir + "/err.txt") + "\ntyped: " + readFile(dir + "/typed.txt");
    return readFile(dir + "/trace.txt");
}

TEST(KxReaderHid, APointOfSaleHostStartsAReadAndGetsTheAimIdentifierWhileTheClassIsOpen) {
    std::string err;
    // The setup line is a HID SET_REPORT request: 21 09, value 0300 (feature report, ID 0),
    // interface 0, length 2, then the data 43 04, which is 'C' and class 4. The other tests differ
    // in the last byte, 05 or 03.
    std::string trace = scripted("pos",
                                 "@1200 usb setup 21 09 0300 0000 0002 4304\n"
                                 "@2600 usb report 04 04\n"
                                 "@3400 usb report 04 00\n"
                                 // Back to the keyboard: no identifier.
                                 "@3800 host ++++CMMOPCMUK\\r\n"
                                 "@5000 trigger press\n"
                                 "@5600 trigger release\n",
                                 &err);
    EXPECT_EQ(trace.find("usb check:"), std::string::npos) << trace;
    EXPECT_NE(err.find("kxreader: USB port: HidKb 0x8201 high speed keyboard"), std::string::npos)
        << err;
    EXPECT_NE(err.find("kxreader: USB port: HidPos 0x8203 high speed"), std::string::npos) << err;
    EXPECT_NE(trace.find(" hid out 04 04\n"), std::string::npos);
    // Ten bytes: the three of "]C0", six of data and the line feed. Exactly one such line also
    // shows that the later trigger read did not go this way.
    EXPECT_EQ(countOf(trace, "usb-port-out 10 \"]C0ABC123\\n\""), 1u) << trace;
    // scripted puts "typed: " directly before the typed text, so this match proves that no
    // identifier was typed ahead of the data.
    EXPECT_NE(err.find("typed: ABC123"), std::string::npos) << err;
}

// A setting changed without saving; the host's save report (04 08) writes
// the settings store, from the main task.
TEST(KxReaderHid, APointOfSaleHostSavesTheSettings) {
    std::string err;
    std::string trace = scripted("pos-save",
                                 "@1200 usb setup 21 09 0300 0000 0002 4304\n"
                                 "@2400 host ++++FBGRPVO25\\r\n"
                                 "@2600 usb report 04 08\n",
                                 &err);
    size_t change = trace.find(" host-in 14 \"++++FBGRPVO25");
    size_t save = trace.find(" hid out 04 08\n");
    ASSERT_NE(change, std::string::npos) << trace;
    ASSERT_NE(save, std::string::npos) << trace;
    // The first flash write after the change must come later than the save report. With no write
    // at all find gives npos, which passes here; the next check catches that case.
    EXPECT_GT(trace.find(" nor program ", change), save) << "written before the save report";
    EXPECT_NE(trace.find(" nor program ", save), std::string::npos) << trace.substr(save);
}

TEST(KxReaderHid, AnIbmTerminalGetsATriggerReadAsABlockWithItsSuffix) {
    std::string err;
    std::string trace = scripted("ibm",
                                 "@1200 usb setup 21 09 0300 0000 0002 4305\n"
                                 "@2600 trigger press\n"
                                 "@3400 trigger release\n"
                                 "@3600 usb report 20 00 45 00 01 04\n",
                                 &err);
    EXPECT_EQ(trace.find("usb check:"), std::string::npos) << trace;
    EXPECT_NE(err.find("kxreader: USB port: IbmPos 0x8253 high speed"), std::string::npos) << err;
    // The three suffix bytes appear as text in the port's output: 6 characters of data, 10 of "<00
    // 18 0B>" and the line feed make 17.
    EXPECT_EQ(countOf(trace, "usb-port-out 17 \"ABC123<00 18 0B>\\n\""), 1u) << trace;
    // The script gives six bytes; the trace shows the report as eleven, the rest zero.
    EXPECT_NE(trace.find(" hid out 20 00 45 00 01 04 00 00 00 00 00\n"), std::string::npos);
    EXPECT_NE(trace.find(" IbmPos status 04 10 01 03\n"), std::string::npos) << trace;
}

TEST(KxReaderHid, KxhostTalksPacketsOverTheVendorClass) {
    TempDir tmp{"kxreader-hid-vendor"};
    std::string dir = tmp.path(), trace = dir + "/trace.txt", control = dir + "/control",
                err = dir + "/err.txt";
    // No run limit is given, so this reader runs until the "off" command at the end.
    pid_t pid = spawn(KXREADER_PATH,
                      {"--usb", "--image", abc123(dir), "--control", control, "--trace", trace},
                      dir + "/out.txt", err);
    // A failed ASSERT in here leaves only the lambda; the test itself goes on.
    auto command = [&](const std::string &line) {
        int fd = open(control.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::string l = line + "\n";
        ASSERT_EQ(write(fd, l.data(), l.size()), ssize_t(l.size()));
        close(fd);
    };
    std::string port;
    ASSERT_TRUE(waitFor([&] {
        std::string e = readFile(err);
        size_t at = e.find("kxreader: USB port /dev/");
        // Waits for the line's end as well, so that a path only partly written is not taken. The
        // 19 below is the length of "kxreader: USB port ".
        size_t nl = at == std::string::npos ? at : e.find('\n', at);
        if (nl == std::string::npos)
            return false;
        port = e.substr(at + 19, nl - at - 19);
        return true;
    }));
    ASSERT_TRUE(waitFor([&] {
        return readFile(err).find("USB port: HidKb 0x8201 high speed keyboard") !=
               std::string::npos;
    }));
    command("usb setup 21 09 0300 0000 0002 4303");
    ASSERT_TRUE(waitFor([&] {
        return readFile(err).find("USB port: HidVendor 0x8202 high speed") != std::string::npos;
    })) << readFile(err);
    ASSERT_TRUE(
        waitFor([&] { return readFile(trace).find("indicate comm") != std::string::npos; }));
    std::string out = dir + "/host.txt";
    // Started without waiting for its end, because it must be listening for its one frame while
    // the trigger is pulled below.
    pid_t host =
        spawn(KXHOST_PATH, {"--wait", "300", port, "raw:++++CMCPPPM1\\r", "frames:1:120000"}, out,
              dir + "/host-err.txt");
    ASSERT_TRUE(waitFor([&] {
        return readFile(trace).find("usb-port-in 13 \"++++CMCPPPM1\\r\"") != std::string::npos;
    })) << readFile(trace);
    // The trace line shows that the command arrived, not that it was carried out; the pause gives
    // the reader time to change to packets before the read.
    std::this_thread::sleep_for(300ms);
    command("trigger press");
    EXPECT_TRUE(waitFor(
        [&] { return readFile(trace).find(" main results 1 valid 1") != std::string::npos; }));
    command("trigger release");
    EXPECT_EQ(waitExit(host), 0) << readFile(dir + "/host-err.txt");
    std::string got = readFile(out);
    // Eight bytes of data: two for the message ID 0x8001 and six for the text.
    EXPECT_NE(got.find(" data 8 id 0x8001 text \"ABC123\""), std::string::npos) << got;
    EXPECT_EQ(readFile(trace).find("usb check:"), std::string::npos);
    command("off");
    EXPECT_EQ(waitExit(pid), 0);
}

} // namespace
