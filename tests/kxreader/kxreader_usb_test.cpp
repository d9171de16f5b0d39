// kxreader's USB side as a host program meets it: the USB port beside the
// host port, kept across boots; a CDC or virtual COM device chosen over the
// host port, plugged in and used by pyserial on the USB port; the "usb"
// control command and its trace, the same on every run. Every wait is
// generous and nothing depends on how long anything takes.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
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
constexpr auto patience = 120s;

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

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
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

// The bytes of the trace's host-out lines (what the host port sent),
// joined, in the trace's escaped form.
std::string hostOut(const std::string &trace) {
    std::string text;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        size_t at = line.find(" host-out ");
        size_t open = at == std::string::npos ? at : line.find('"', at);
        size_t close = line.rfind('"');
        if (open != std::string::npos && close > open)
            text += line.substr(open + 1, close - open - 1);
    }
    return text;
}

// One kxreader process with its files.
struct Kx {
    TempDir tmp{"kxreader-usb"};
    std::string dir = tmp.path(), trace = dir + "/trace.txt", control = dir + "/control",
                err = dir + "/stderr.txt", out = dir + "/stdout.txt";
    pid_t pid = -1;

    ~Kx() {
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }
    void start(std::vector<std::string> args) {
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            int in = open("/dev/null", O_RDONLY);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char *> argv{const_cast<char *>(KXREADER_PATH)};
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KXREADER_PATH, argv.data());
            _exit(127);
        }
    }
    // The path after "kxreader: <label> " on stderr.
    std::string path(const std::string &label) {
        std::string p;
        waitFor([&] {
            std::string e = readFile(err);
            size_t at = e.find("kxreader: " + label + " /dev/");
            size_t nl = at == std::string::npos ? at : e.find('\n', at);
            if (nl == std::string::npos)
                return false;
            size_t from = at + 11 + label.size();
            p = e.substr(from, nl - from);
            return true;
        });
        return p;
    }
    bool errHas(const std::string &text, size_t times = 1) {
        return waitFor([&] { return countOf(readFile(err), text) >= times; });
    }
    bool traceHas(const std::string &text) {
        return waitFor([&] { return readFile(trace).find(text) != std::string::npos; });
    }
    void command(const std::string &line) {
        int fd = open(control.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::string l = line + "\n";
        ASSERT_EQ(write(fd, l.data(), l.size()), ssize_t(l.size()));
        close(fd);
    }
    int waitExit() {
        int status = 0;
        if (!waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; }))
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }
};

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

std::string runPython(const std::string &script, const std::string &port) {
    std::string cmd = std::string("/usr/bin/python3 '") + KX_SOURCE_DIR + "/tests/kxreader/" +
                      script + "' '" + port + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return "popen failed";
    std::string output;
    char buf[512];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    int status = pclose(p);
    return status == 0 ? output : "failed: " + output;
}

// The comm mode is chosen over the host port, the cable plugged in, and a
// pyserial host on the USB port has the reader read its image once.
void readOverTheUsbPort(const std::string &code, const std::string &name,
                        const std::string &product) {
    Kx r;
    std::string image = abc123(r.dir);
    r.start({"--image", image, "--control", r.control, "--trace", r.trace});
    std::string usbPort = r.path("USB port");
    ASSERT_FALSE(usbPort.empty()) << readFile(r.err);
    ASSERT_FALSE(r.path("host port").empty());
    ASSERT_TRUE(r.traceHas(" boot 1 "));
    r.command("host ++++CMMOPAD0\\r");
    r.command("host ++++CMMOPCM" + code + "\\r");
    ASSERT_TRUE(r.traceHas(" control host ++++CMMOPCM" + code));
    r.command("usb plug");
    std::string status = "kxreader: USB port: " + name + " " + product + " high speed ";
    ASSERT_TRUE(r.errHas(status + "115200 8N1")) << readFile(r.err);
    std::string output = runPython("usb_client.py", usbPort);
    EXPECT_NE(output.find("read A=ABC123"), std::string::npos) << output;
    if (name == "Cdc0") {
        EXPECT_TRUE(r.errHas(status + "9600 8N1")) << readFile(r.err);
    }
    std::string trace = readFile(r.trace);
    EXPECT_EQ(trace.find("usb check:"), std::string::npos) << trace;
    EXPECT_NE(trace.find("usb-port-out 10 \"A=ABC123\\r\\n\""), std::string::npos);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

TEST(KxReaderUsb, APyserialHostReadsThroughTheCdcPort) {
    readOverTheUsbPort("UC", "Cdc0", "0x8211");
}

TEST(KxReaderUsb, APyserialHostReadsThroughTheVirtualComPort) {
    readOverTheUsbPort("UV", "Vcom0", "0x8210");
}

// A script with a bus reset in it runs alike twice; its control requests
// and their answers are in the trace, the checks pass.
TEST(KxReaderUsb, AScriptWithABusResetGivesTheSameTraceTwice) {
    std::string traces[2];
    for (std::string &trace : traces) {
        Kx r;
        std::ofstream(r.dir + "/script.txt") << "@150 host ++++CMUBPMF" + std::string(70, 'M') +
                                                    "\\r\n"
                                                    "@200 host ++++CMMOPAD0\\r\n"
                                                    "@300 host ++++CMMOPCMUC\\r\n"
                                                    "@400 usb plug\n"
                                                    "@800 usb setup 80 06 0200 0000 0009\n"
                                                    "@850 usb setup 80 06 0317 0409 00ff\n"
                                                    "@900 usb setup 21 20 0000 0000 0007 8025000000"
                                                    "0008\n"
                                                    "@950 usb setup a1 21 0000 0000 0007\n"
                                                    "@1000 usb setup 21 20 0000 0000 0258 00\n"
                                                    "@1050 usb setup 00 05 00c8 0000 0000\n"
                                                    "@1100 usb reset\n"
                                                    "@1400 usb speed full\n"
                                                    "@1800 usb unplug\n";
        r.start({"--fast", "--once", "--run-ms", "2000", "--script", r.dir + "/script.txt",
                 "--trace", r.trace});
        ASSERT_EQ(r.waitExit(), 0) << readFile(r.err);
        trace = readFile(r.trace);
        EXPECT_EQ(trace.find("usb check:"), std::string::npos) << trace;
        EXPECT_NE(trace.find("usb setup 80 06 0200 0000 0009 -> 9: 09 02 43 00 02 02 04 80 af"),
                  std::string::npos);
        EXPECT_NE(trace.find("usb setup 80 06 0317 0409 00ff -> stall"), std::string::npos);
        // A 70-character manufacturer goes as 65 characters.
        EXPECT_NE(trace.find("usb setup 80 06 0301 0409 00ff -> 132: 84 03 4d 00 4d 00"),
                  std::string::npos);
        EXPECT_NE(trace.find("usb setup a1 21 0000 0000 0007 -> 7: 80 25 00 00 00 00 08"),
                  std::string::npos);
        EXPECT_NE(trace.find("usb setup 21 20 0000 0000 0258 -> stall"), std::string::npos);
        EXPECT_NE(trace.find("usb setup 00 05 00c8 0000 0000 -> stall"), std::string::npos);
        EXPECT_EQ(countOf(trace, "usb configured 4b58:8211"), 3u) << trace;
        EXPECT_NE(trace.find("usb reset done: full speed"), std::string::npos);
        EXPECT_NE(trace.find("USB port: Cdc0 0x8211 full speed 115200 8N1"), std::string::npos);
        EXPECT_NE(trace.find("usb detach"), std::string::npos);
    }
    EXPECT_EQ(traces[0], traces[1]);
}

// A chip without the USB device controller: a USB comm mode falls back to
// the serial port, and the host finds no device.
TEST(KxReaderUsb, WithoutTheControllerAUsbModeFallsBackToTheSerialPort) {
    Kx r;
    std::ofstream(r.dir + "/board.txt") << "usb = none\n";
    r.start(
        {"--fast", "--board", r.dir + "/board.txt", "--control", r.control, "--trace", r.trace});
    ASSERT_FALSE(r.path("USB port").empty());
    ASSERT_TRUE(r.traceHas(" boot 1 "));
    r.command("host ++++CMMOPAD0\\r");
    r.command("host ++++CMMOPCMUC\\r");
    r.command("usb plug");
    r.command("host ++++CMMOGCM\\r");
    EXPECT_TRUE(waitFor([&] {
        return hostOut(readFile(r.trace)).find("<CM><MO CM=\\\"SE\\\" /></CM>") !=
               std::string::npos;
    })) << hostOut(readFile(r.trace));
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    std::string trace = readFile(r.trace);
    EXPECT_EQ(trace.find("usb attach"), std::string::npos);
    EXPECT_EQ(readFile(r.err).find("USB port: Cdc0"), std::string::npos);
}

// --usb: the cable in, no serial cable; the USB port keeps its path
// across a power cycle.
TEST(KxReaderUsb, WithUsbTheCableIsInAndThePortStaysAcrossBoots) {
    Kx r;
    r.start({"--fast", "--usb", "--control", r.control, "--trace", r.trace});
    std::string usbPort = r.path("USB port");
    ASSERT_FALSE(usbPort.empty());
    ASSERT_TRUE(r.traceHas(" usb vbus on"));
    ASSERT_TRUE(r.traceHas(" boot 1 "));
    // No serial cable: the reader picks USB (the keyboard); the host port
    // still takes commands.
    r.command("host ++++CMMOPCMUV\\r");
    ASSERT_TRUE(r.errHas("kxreader: USB port: Vcom0 0x8210 high speed")) << readFile(r.err);
    r.command("power-cycle");
    ASSERT_TRUE(r.traceHas(" boot 2 (power cycle)"));
    EXPECT_EQ(countOf(readFile(r.err), "kxreader: USB port /dev/"), 1u);
    r.command("host ++++CMMOPCMUV\\r");
    ASSERT_TRUE(r.errHas("kxreader: USB port: Vcom0 0x8210 high speed", 2));
    r.command("usb bogus");
    r.command("usb setup 80 06");
    EXPECT_TRUE(r.errHas("kxreader: usage: usb plug|unplug", 2));
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// The reader as the computer's USB keyboard: a Code 128 "ABC123" is typed
// into --typed; after a configuration code for the German layout a "yz"
// still arrives as "yz", with the Y and Z keys swapped; two runs give the
// same trace.
TEST(KxReaderUsb, AsAKeyboardTheReaderTypesWhatItReadsInItsLayout) {
    std::string traces[2];
    for (std::string &trace : traces) {
        Kx r;
        std::string abc = abc123(r.dir);
        std::ofstream(r.dir + "/s1.txt") << "@1500 trigger press\n@2500 trigger release\n";
        r.start({"--fast", "--once", "--usb", "--run-ms", "3000", "--image", abc, "--typed",
                 r.dir + "/typed.txt", "--script", r.dir + "/s1.txt", "--trace", r.trace});
        ASSERT_EQ(r.waitExit(), 0) << readFile(r.err);
        EXPECT_EQ(readFile(r.dir + "/typed.txt"), "ABC123");
        EXPECT_NE(readFile(r.err).find("kxreader: USB port: HidKb 0x8201 high speed keyboard"),
                  std::string::npos);

        SymbolPlacement placement;
        placement.moduleSize = 1;
        RenderOptions opts;
        std::string err;
        ZintOptions esc;
        esc.extraArgs = {"--esc"};
        GreyImage cfg = render_zint("CODE128", "\\x01Y\\G\\x02LAINPALGerman_Win\\x03\\E", placement,
                                    opts, nullptr, &err, esc);
        ASSERT_GT(cfg.width, 0) << err;
        ASSERT_TRUE(image_save_pgm(r.dir + "/cfg.pgm", cfg, err)) << err;
        placement.moduleSize = 2;
        GreyImage yz = render_zint("CODE128", "yz", placement, opts, nullptr, &err, ZintOptions{});
        ASSERT_TRUE(image_save_pgm(r.dir + "/yz.pgm", yz, err)) << err;
        Kx k;
        std::ofstream(k.dir + "/s2.txt") << "@1500 trigger press\n@1700 trigger release\n"
                                            "@2000 image " +
                                                r.dir +
                                                "/yz.pgm\n"
                                                "@2500 trigger press\n@3000 trigger release\n";
        k.start({"--fast", "--once", "--usb", "--run-ms", "4000", "--image", r.dir + "/cfg.pgm",
                 "--typed", k.dir + "/typed.txt", "--script", k.dir + "/s2.txt", "--trace",
                 k.trace});
        ASSERT_EQ(k.waitExit(), 0) << readFile(k.err);
        EXPECT_EQ(readFile(k.dir + "/typed.txt"), "yz");
        trace = readFile(k.trace);
        EXPECT_NE(trace.find(" kbd Z\n"), std::string::npos) << trace;
        EXPECT_LT(trace.find(" kbd Z\n"), trace.find(" kbd Y\n"));
        EXPECT_EQ(trace.find("usb check:"), std::string::npos);
        // The same but for the temporary directory.
        for (size_t at; (at = trace.find(r.dir)) != std::string::npos;)
            trace.replace(at, r.dir.size(), "DIR");
    }
    EXPECT_TRUE(traces[0] == traces[1]);
}

} // namespace
