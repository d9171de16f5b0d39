// kxreader as a person or a host program meets it: the host port on a
// pseudo-terminal that survives resets, typed bytes taken without blocking,
// the debug console with its menu on stdin and stdout, power cycles by
// signal and by control command, the trace, the run limit, and a pyserial
// client. The machine may be busy: every wait is generous and nothing
// depends on how long anything takes.
#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <chrono>
#include <climits>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <sstream>
#include <string>
#include <pty.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "../sim/simtest.h"
#include "Norvane/crc/crc.h"
#include "drivers/flash/flash_hv3310.h"
#include "kxerrors.h"
#include "image_io.h"
#include "render.h"
#include "reader.h"
#include "support/signing.h"
#include "support/temp_dir.h"

namespace {

using namespace std::chrono_literals;
constexpr auto patience = 120s; // how long a wait may take on a loaded machine

std::string readFile(const std::string &path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Waits until pred() holds; false after `patience`.
template <class P> bool waitFor(P pred) {
    auto end = std::chrono::steady_clock::now() + patience;
    while (!pred()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

class Reader {
  public:
    TempDir tmp{"kxreader-test"}; // removed after the process is gone
    std::string dir, trace, control, link, err, out;
    pid_t pid = -1;
    int consoleIn = -1; // the write end of kxreader's stdin, with a console

    explicit Reader(const std::string &name) {
        dir = tmp.path();
        trace = dir + "/trace.txt";
        control = dir + "/control";
        link = dir + "/port";
        err = dir + "/stderr.txt";
        out = dir + "/stdout.txt";
        (void)name;
    }
    ~Reader() {
        if (consoleIn >= 0)
            close(consoleIn);
        if (pid > 0) {
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
    }

    void start(std::vector<std::string> args, bool console = false) {
        int pipeFds[2] = {-1, -1};
        if (console && pipe(pipeFds) != 0)
            return;
        std::fflush(nullptr);
        pid = fork();
        if (pid == 0) {
            int in = console ? pipeFds[0] : open("/dev/null", O_RDONLY);
            if (console)
                close(pipeFds[1]);
            int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(in, 0);
            dup2(o, 1);
            dup2(e, 2);
            std::vector<char *> argv;
            argv.push_back(const_cast<char *>(KXREADER_PATH));
            for (auto &a : args)
                argv.push_back(a.data());
            argv.push_back(nullptr);
            execv(KXREADER_PATH, argv.data());
            _exit(127);
        }
        if (console) {
            close(pipeFds[0]);
            consoleIn = pipeFds[1];
        }
    }

    // Keys typed on the console.
    void type(const std::string &keys) {
        ASSERT_EQ(write(consoleIn, keys.data(), keys.size()), ssize_t(keys.size()));
    }
    // Waits until stdout holds `text` `times` times.
    bool outHas(const std::string &text, size_t times = 1) {
        return waitFor([&] {
            std::string o = readFile(out);
            size_t n = 0;
            for (size_t at = o.find(text); at != std::string::npos; at = o.find(text, at + 1))
                ++n;
            return n >= times;
        });
    }

    // The path printed on stderr, or "" when none came.
    std::string portPath() {
        std::string path;
        waitFor([&] {
            std::string e = readFile(err);
            size_t at = e.find("kxreader: host port ");
            if (at == std::string::npos)
                return false;
            size_t nl = e.find('\n', at);
            if (nl == std::string::npos)
                return false;
            path = e.substr(at + 20, nl - at - 20);
            return true;
        });
        return path;
    }

    bool traceHas(const std::string &text) {
        return waitFor([&] { return readFile(trace).find(text) != std::string::npos; });
    }

    // Exit status, or -1 when it did not end within the patience.
    int waitExit() {
        int status = 0;
        bool ended = waitFor([&] { return waitpid(pid, &status, WNOHANG) == pid; });
        if (!ended)
            return -1;
        pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    void command(const std::string &line) {
        int fd = open(control.c_str(), O_WRONLY);
        ASSERT_GE(fd, 0);
        std::string l = line + "\n";
        ASSERT_EQ(write(fd, l.data(), l.size()), ssize_t(l.size()));
        close(fd);
    }
};

// Bytes of the trace's host-in lines.
size_t hostInBytes(const std::string &trace) {
    size_t total = 0;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" host-in ");
        if (at != std::string::npos)
            total += std::strtoul(line.c_str() + at + 9, nullptr, 10);
    }
    return total;
}

// The bytes of the trace's host-in lines, joined, in the trace's escaped
// form (a read may cut typed text anywhere).
std::string hostInText(const std::string &trace) {
    std::string text;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" host-in ");
        size_t open = line.find('"', at == std::string::npos ? line.size() : at);
        size_t close = line.rfind('"');
        if (at != std::string::npos && open != std::string::npos && close > open)
            text += line.substr(open + 1, close - open - 1);
    }
    return text;
}

bool typedShows(Reader &r, const std::string &escaped) {
    return waitFor(
        [&] { return hostInText(readFile(r.trace)).find(escaped) != std::string::npos; });
}

int openPort(const std::string &path) {
    return open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
}

TEST(KxReader, RunLimitSwitchesTheReaderOffAtItsVirtualTime) {
    Reader r("limit");
    r.start({"--fast", "--run-ms", "2000", "--trace", r.trace});
    EXPECT_EQ(r.portPath().rfind("/dev/pts/", 0), 0u);
    ASSERT_EQ(r.waitExit(), 0);
    std::string t = readFile(r.trace);
    EXPECT_EQ(t.rfind("0 boot 1 (power on)\n", 0), 0u) << t;
    EXPECT_NE(t.find("\n2000000 halt power off (run limit)\n"), std::string::npos) << t;
    EXPECT_NE(readFile(r.out).find("Starting App Main Task"), std::string::npos);
}

TEST(KxReader, TypedBytesPowerCyclesAndTheSamePortThroughout) {
    Reader r("session");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat(r.control.c_str(), &st) == 0 && lstat(r.link.c_str(), &st) == 0;
    }));
    char target[256] = "";
    ssize_t len = readlink(r.link.c_str(), target, sizeof target - 1);
    ASSERT_GT(len, 0);
    EXPECT_EQ(std::string(target, size_t(len)), path);

    // 10 KB typed: the reader takes every byte, nothing blocks the writer.
    int port = openPort(r.link);
    ASSERT_GE(port, 0);
    std::string typed(10240, 'k');
    size_t written = 0;
    ASSERT_TRUE(waitFor([&] {
        ssize_t w = write(port, typed.data() + written, typed.size() - written);
        if (w > 0)
            written += size_t(w);
        return written == typed.size();
    }));
    EXPECT_TRUE(waitFor([&] { return hostInBytes(readFile(r.trace)) == typed.size(); }))
        << hostInBytes(readFile(r.trace));
    // The client closes and comes back on the same path.
    close(port);
    port = openPort(path);
    ASSERT_GE(port, 0);
    ASSERT_EQ(write(port, "again\r", 6), 6);
    EXPECT_TRUE(typedShows(r, "again\\r"));
    close(port);

    // SIGUSR1 power-cycles; the port keeps its path.
    kill(r.pid, SIGUSR1);
    EXPECT_TRUE(r.traceHas(" halt power cycle (SIGUSR1)\n"));
    EXPECT_TRUE(r.traceHas(" boot 2 (power cycle)\n"));
    port = openPort(path);
    ASSERT_GE(port, 0);
    ASSERT_EQ(write(port, "after", 5), 5);
    EXPECT_TRUE(typedShows(r, "after"));
    close(port);

    // So does the control command; an unknown one changes nothing.
    r.command("no-such-command");
    EXPECT_TRUE(r.traceHas(" control unknown \"no-such-command\"\n"));
    r.command("power-cycle");
    EXPECT_TRUE(r.traceHas(" boot 3 (power cycle)\n"));
    port = openPort(path);
    ASSERT_GE(port, 0);
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    std::string t = readFile(r.trace);
    EXPECT_NE(t.find(" control off\n"), std::string::npos);
    EXPECT_NE(t.find(" halt power off (control)\n"), std::string::npos);
    EXPECT_EQ(t.find("boot 4"), std::string::npos);
    // Trace times never go back.
    std::istringstream in(t);
    std::string line;
    unsigned long long last = 0;
    while (std::getline(in, line)) {
        unsigned long long us = std::strtoull(line.c_str(), nullptr, 10);
        EXPECT_GE(us, last) << line;
        last = us;
    }
    // The link and the pipe it made are gone.
    struct stat st {};
    EXPECT_NE(lstat(r.link.c_str(), &st), 0);
    EXPECT_NE(lstat(r.control.c_str(), &st), 0);
}

TEST(KxReader, SignalsSwitchTheReaderOffAndOnceEndsAfterAPowerCycle) {
    for (int sig : {SIGINT, SIGTERM}) {
        Reader r("signal");
        r.start({"--fast", "--trace", r.trace});
        ASSERT_FALSE(r.portPath().empty());
        ASSERT_TRUE(r.traceHas("boot 1"));
        kill(r.pid, sig);
        EXPECT_EQ(r.waitExit(), 0) << sig;
        EXPECT_NE(readFile(r.trace).find(" halt power off (signal)\n"), std::string::npos);
    }
    Reader r("once");
    r.start({"--once", "--control", r.control, "--trace", r.trace});
    ASSERT_FALSE(r.portPath().empty());
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat(r.control.c_str(), &st) == 0;
    }));
    r.command("power-cycle");
    EXPECT_EQ(r.waitExit(), 5);
    EXPECT_EQ(readFile(r.trace).find("boot 2"), std::string::npos);
}

// The processes whose parent is `parent`, from /proc.
std::vector<pid_t> childrenOf(pid_t parent) {
    std::vector<pid_t> found;
    std::ifstream list("/proc/" + std::to_string(parent) + "/task/" + std::to_string(parent) +
                       "/children");
    for (pid_t p; list >> p;)
        found.push_back(p);
    return found;
}

// True while `pid` runs (a process that ended but was not reaped yet counts
// as gone).
bool running(pid_t pid) {
    std::string stat = readFile("/proc/" + std::to_string(pid) + "/stat");
    size_t close = stat.rfind(')');
    return close != std::string::npos && close + 2 < stat.size() && stat[close + 2] != 'Z';
}

// kxreader runs each boot of the reader in a process of its own; killed
// outright, it takes the running boot with it instead of leaving the reader
// running on the host port.
TEST(KxReader, KilledOutrightItLeavesNoBootRunning) {
    Reader r("killed");
    r.start({"--fast", "--trace", r.trace});
    ASSERT_FALSE(r.portPath().empty());
    ASSERT_TRUE(r.traceHas("boot 1"));
    std::vector<pid_t> boots;
    ASSERT_TRUE(waitFor([&] { return !(boots = childrenOf(r.pid)).empty(); }));
    kill(r.pid, SIGKILL);
    EXPECT_EQ(r.waitExit(), 128 + SIGKILL);
    for (pid_t boot : boots)
        EXPECT_TRUE(waitFor([&] { return !running(boot); })) << "boot " << boot;
}

// Started in the background of an interactive shell (the terminal's
// foreground is another process group), kxreader leaves the terminal
// alone instead of being stopped for touching it, says so, and runs.
TEST(KxReader, InTheBackgroundOfATerminalItRunsWithoutTheConsole) {
    Reader r("background");
    int master = -1, slave = -1;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    std::fflush(nullptr);
    pid_t shell = fork();
    if (shell == 0) {
        // A session of its own with the pty as its terminal, this process
        // group in the foreground; kxreader in a group of its own behind it.
        setsid();
        ioctl(slave, TIOCSCTTY, 0);
        pid_t job = fork();
        if (job == 0) {
            setpgid(0, 0);
            int o = open(r.out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            int e = open(r.err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
            dup2(slave, 0);
            dup2(o, 1);
            dup2(e, 2);
            execl(KXREADER_PATH, KXREADER_PATH, "--fast", "--control", r.control.c_str(), "--trace",
                  r.trace.c_str(), static_cast<char *>(nullptr));
            _exit(127);
        }
        int status = 0;
        while (waitpid(job, &status, WUNTRACED) == job) {
            if (WIFSTOPPED(status)) { // stopped by the terminal: the fault
                kill(job, SIGKILL);
                _exit(99);
            }
            if (WIFEXITED(status))
                _exit(WEXITSTATUS(status));
            if (WIFSIGNALED(status))
                _exit(100);
        }
        _exit(101);
    }
    close(slave);
    r.pid = shell;
    ASSERT_TRUE(r.traceHas("indicate comm")) << readFile(r.err);
    EXPECT_NE(readFile(r.err).find("running in the background"), std::string::npos)
        << readFile(r.err);
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat(r.control.c_str(), &st) == 0;
    }));
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    close(master);
}

TEST(KxReader, CommandsAfterAPowerCycleWaitForTheNextBoot) {
    Reader r("queued");
    r.start({"--fast", "--control", r.control, "--trace", r.trace});
    ASSERT_FALSE(r.portPath().empty());
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat(r.control.c_str(), &st) == 0;
    }));
    r.command("power-cycle\npower-cycle\noff");
    EXPECT_EQ(r.waitExit(), 0);
    std::string t = readFile(r.trace);
    EXPECT_NE(t.find(" boot 3 (power cycle)\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" halt power off (control)\n"), std::string::npos) << t;
}

TEST(KxReader, UsageErrorsEndWithStatusOne) {
    for (std::vector<std::string> args :
         {std::vector<std::string>{"--run-ms", "x"}, std::vector<std::string>{"--bogus"},
          std::vector<std::string>{"--board", "/nonexistent"},
          std::vector<std::string>{"--sensor", "ov7670"},
          std::vector<std::string>{"--image", "/nonexistent.png"},
          std::vector<std::string>{"--validation-key", "12345678a"},
          std::vector<std::string>{"--validation-key", "0x1234"}}) {
        Reader r("usage");
        r.start(args);
        EXPECT_EQ(r.waitExit(), 1) << args[0];
    }
}

TEST(KxReader, TheSensorOfTheBoardWithItsImageAndControls) {
    Reader r("sensor");
    GreyImage img;
    img.width = 4;
    img.height = 2;
    img.pixels = {0, 50, 100, 150, 200, 250, 255, 10};
    std::string err, pgm = r.dir + "/scene.pgm";
    ASSERT_TRUE(image_save_pgm(pgm, img, err)) << err;
    r.start({"--fast", "--sensor", "mt9m024", "--image", pgm, "--control", r.control, "--trace",
             r.trace});
    // The MT9M024 leaves its reset state first (every transfer is traced).
    ASSERT_TRUE(r.traceHas(" i2c 0x20 w 301a: 00 58\n")) << readFile(r.trace);
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat(r.control.c_str(), &st) == 0;
    }));
    r.command("image " + r.dir + "/missing.png");
    EXPECT_TRUE(r.traceHas(" image refused: " + r.dir + "/missing.png"));
    // Only regular files, and nothing that would stall the simulation: a
    // device without end, a named pipe without a writer, a directory.
    std::string fifo = r.dir + "/pipe.pgm";
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    for (const std::string &path : {std::string("/dev/zero"), fifo, r.dir}) {
        r.command("image " + path);
        EXPECT_TRUE(r.traceHas(" image refused: " + path + ": not a regular file")) << path;
    }
    r.command("image " + pgm + "," + pgm);
    r.command("sensor-glitch");
    EXPECT_TRUE(r.traceHas(" sensor glitch\n"));
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    EXPECT_EQ(readFile(r.err).find("unknown control command"), std::string::npos);
}

TEST(KxReader, PyserialOpensTheHostPortAt115200_8N1) {
    Reader r("pyserial");
    r.start({"--trace", r.trace, "--control", r.control});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty());
    // Debian's python3, where python3-serial is installed.
    std::string cmd = std::string("/usr/bin/python3 '") + KX_SOURCE_DIR +
                      "/tests/kxreader/pyserial_client.py' '" + path + "' pyserial-line 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    std::string output;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << output;
    EXPECT_NE(output.find("opened " + path), std::string::npos) << output;
    EXPECT_TRUE(typedShows(r, "pyserial-line\\r\\n"));
    ASSERT_TRUE(waitFor([&] {
        struct stat st {};
        return stat(r.control.c_str(), &st) == 0;
    }));
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

TEST(KxReader, TheDebugMenuOnTheConsoleAndItsRebootOnTheSamePort) {
    Reader r("console");
    r.start({"--fast", "--control", r.control, "--trace", r.trace}, true);
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    ASSERT_TRUE(r.outHas("Debug Menu\r\n")) << readFile(r.out);
    ASSERT_TRUE(r.outHas("( 3) Reboot"));
    ASSERT_TRUE(r.outHas("\nCommand>> "));
    // A choice opens the exception submenu (echoed); 0 goes back.
    r.type("56\r");
    EXPECT_TRUE(r.outHas("Command>> 56\r\n"));
    EXPECT_TRUE(r.outHas("Force Exception Test Menu\r\n"));
    EXPECT_TRUE(r.outHas("( 0) Back to Main Menu"));
    r.type("0\r");
    EXPECT_TRUE(r.outHas("Debug Menu\r\n", 2));
    // Reboot: a watchdog reset and a new boot, the host port where it was.
    r.type("3\r");
    EXPECT_TRUE(r.traceHas(" halt watchdog reset (watchdog)\n"));
    EXPECT_TRUE(r.traceHas(" boot 2 (watchdog reset)\n"));
    EXPECT_TRUE(r.outHas("Starting App Main Task", 2));
    EXPECT_TRUE(r.outHas("Debug Menu\r\n", 3));
    int port = openPort(path);
    ASSERT_GE(port, 0);
    ASSERT_EQ(write(port, "after reboot", 12), 12);
    EXPECT_TRUE(typedShows(r, "after reboot"));
    close(port);
    EXPECT_EQ(readFile(r.trace).find("(dropped"), std::string::npos); // the UART takes the line
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    EXPECT_NE(readFile(r.err).find("watchdog reset (watchdog) at "), std::string::npos);
}

// Reads the port until its bytes end with `answer` (or the patience ends).
std::string readAnswer(int port, const std::string &answer) {
    std::string got;
    waitFor([&] {
        char buf[256];
        ssize_t n;
        while ((n = read(port, buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        return got.size() >= answer.size() &&
               got.compare(got.size() - answer.size(), answer.size(), answer) == 0;
    });
    return got;
}

void typeLine(int port, const std::string &line) {
    std::string l = line + "\r";
    ASSERT_EQ(write(port, l.data(), l.size()), ssize_t(l.size()));
}

TEST(KxReader, ConfigurationCommandsOnTheHostPortWithAPyserialHost) {
    Reader r("config");
    r.start({"--control", r.control, "--trace", r.trace});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty());
    std::string cmd = std::string("/usr/bin/python3 '") + KX_SOURCE_DIR +
                      "/tests/kxreader/config_client.py' '" + path + "' 2>&1";
    FILE *p = popen(cmd.c_str(), "r");
    ASSERT_NE(p, nullptr);
    char buf[512];
    std::string output;
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        output.append(buf, n);
    EXPECT_EQ(pclose(p), 0) << output;
    EXPECT_NE(output.find("configured " + path), std::string::npos) << output;
    EXPECT_NE(readFile(r.err).find("host port settings 9593 baud"), std::string::npos);

    // Back at 115200 through the port itself (the pty does not care for
    // the rate): a line of 513 characters is dropped, one of 512 taken.
    int port = openPort(path);
    ASSERT_GE(port, 0);
    typeLine(port, "++++CMSEPBA115200");
    EXPECT_NE(readAnswer(port, "<Response Val=\"0\" Description=\"none\" />").find("Val=\"0\""),
              std::string::npos);
    EXPECT_TRUE(r.traceHas("host port settings 114583 baud"));
    typeLine(port, "++++RDRRPIS" + std::string(501, 'x'));
    typeLine(port, "++++RDRRPIS" + std::string(502, 'y'));
    typeLine(port, "++++RDRRGIS");
    std::string got = readAnswer(port, "\" /></RD>");
    EXPECT_NE(got.find("IS=\"" + std::string(501, 'x') + "\""), std::string::npos) << got;
    EXPECT_EQ(got.find('y'), std::string::npos);
    // Reboot on the same pty: the next boot answers there.
    typeLine(port, "++++RDCMXRB");
    EXPECT_TRUE(r.traceHas(" boot 2 (watchdog reset)\n"));
    close(port);
    port = openPort(path);
    ASSERT_GE(port, 0);
    EXPECT_TRUE(waitFor([&] {
        typeLine(port, "++++RDFWGMN");
        std::string a = readAnswer(port, "<RD><FW MN=\"11\" /></RD>");
        return a.find("MN=\"11\"") != std::string::npos;
    }));
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// The trace's lines of the board's named outputs and inputs (GPIO and PWM).
std::string boardLines(const std::string &trace) {
    static const char *names[] = {"power-1v8",      "power-2v8",     "power-5v0", "camera-reset",
                                  "camera-standby", "uart-force-on", "motor",     "trigger",
                                  "led-red",        "led-green",     "beeper",    "aimer"};
    std::string out;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        size_t space = line.find(' ');
        if (space == std::string::npos)
            continue;
        for (const char *n : names) {
            if (line.compare(space + 1, std::strlen(n) + 1, std::string(n) + " ") == 0)
                out += line + "\n";
        }
    }
    return out;
}

TEST(KxReader, TheBoardsLinesSwitchInTheTrace) {
    Reader r("board");
    r.start({"--fast", "--control", r.control, "--trace", r.trace});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty());
    // Start-up: the 1.8 V supply on, the other outputs low, LEDs, aimer
    // and beeper off, the trigger pulled up.
    for (const char *line : {" power-1v8 high\n", " power-2v8 low\n", " camera-reset low\n",
                             " uart-force-on low\n", " led-red off low\n", " led-green off low\n",
                             " aimer off low\n", " beeper off low\n", " trigger high\n"})
        EXPECT_TRUE(r.traceHas(line)) << line;
    int port = openPort(path);
    ASSERT_GE(port, 0);
    // The port is opened once the start-up has run (typed bytes before
    // that are lost, as on a real UART): ask until the answer comes.
    EXPECT_TRUE(waitFor([&] {
        typeLine(port, "++++RDFWGMN");
        std::this_thread::sleep_for(200ms);
        char buf[256];
        ssize_t n = read(port, buf, sizeof buf);
        return n > 0;
    }));
    typeLine(port, "++++CMSEPFO1");
    EXPECT_TRUE(r.traceHas(" uart-force-on high\n"));
    typeLine(port, "++++CMSEPFO0");
    EXPECT_TRUE(waitFor([&] {
        std::string t = readFile(r.trace);
        return t.rfind(" uart-force-on low\n") > t.find(" uart-force-on high\n");
    }));
    close(port);
    r.command("trigger press");
    EXPECT_TRUE(r.traceHas(" control trigger press\n"));
    EXPECT_TRUE(r.traceHas(" trigger low\n"));
    r.command("trigger release");
    EXPECT_TRUE(waitFor([&] {
        std::string t = readFile(r.trace);
        return t.rfind(" trigger high\n") > t.find(" trigger low\n");
    }));
    r.command("pin 99 high");
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    EXPECT_NE(readFile(r.err).find("usage: pin"), std::string::npos);
}

TEST(KxReader, TwoRunsSwitchTheBoardAlike) {
    std::string traces[2];
    for (std::string &t : traces) {
        Reader r("again");
        r.start({"--fast", "--run-ms", "300", "--trace", r.trace});
        EXPECT_EQ(r.waitExit(), 0);
        t = boardLines(readFile(r.trace));
    }
    EXPECT_NE(traces[0].find(" power-1v8 high"), std::string::npos);
    EXPECT_EQ(traces[0], traces[1]);
}

TEST(KxReaderStatus, NewHostPortSettingsAsAStatusLine) {
    SimUartSettings s{};
    s.divisor = 36;
    s.baud = 114583;
    s.dataBits = 8;
    s.parity = 'N';
    s.stopBits = 1;
    EXPECT_EQ(reader_hostPortSettingsText(s), "host port settings 114583 baud (divisor 36) 8N1");
    s.divisor = 430;
    s.baud = 9593;
    s.dataBits = 7;
    s.parity = 'E';
    s.stopBits = 2;
    s.flowControl = true;
    EXPECT_EQ(reader_hostPortSettingsText(s),
              "host port settings 9593 baud (divisor 430) 7E2 RTS/CTS");
}

// ---- a host application on the port: kxhost ----------------------------------

// Runs kxhost with the arguments; its standard output (and its exit
// status through `status`).
std::string runHost(std::vector<std::string> args, int *status = nullptr) {
    int fds[2];
    if (pipe(fds) != 0)
        return "";
    std::fflush(nullptr);
    pid_t pid = fork();
    if (pid == 0) {
        dup2(fds[1], 1);
        close(fds[0]);
        std::vector<char *> argv;
        argv.push_back(const_cast<char *>(KXHOST_PATH));
        for (auto &a : args)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        execv(KXHOST_PATH, argv.data());
        _exit(127);
    }
    close(fds[1]);
    std::string out;
    char buf[4096];
    ssize_t n;
    while ((n = read(fds[0], buf, sizeof buf)) > 0)
        out.append(buf, size_t(n));
    close(fds[0]);
    int st = 0;
    waitpid(pid, &st, 0);
    if (status)
        *status = WIFEXITED(st) ? WEXITSTATUS(st) : 128 + WTERMSIG(st);
    return out;
}

size_t countOf(const std::string &text, const std::string &what) {
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
        ++n;
    return n;
}

TEST(KxReader, AHostExchangesFramedAcknowledgedMessagesAndCannotHurtTheReader) {
    Reader r("hostlink");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    // The host port is open once the link's "comm" beep has sounded.
    ASSERT_TRUE(r.traceHas("indicate comm"));
    std::string port = r.link;

    // A command of 4 bytes: its acknowledgement, 4 bytes in a checked frame.
    std::string out = runHost({"--wait", "600", port, "msg:command:abcd", "frames:1:60000"});
    EXPECT_EQ(countOf(out, "< frame proto 1 dst 0x40000001"), 1u) << out;
    EXPECT_EQ(countOf(out, "len 4 crc ok flags 0x01 type 0 ack 1"), 1u) << out;
    // With 3 bytes, or addressed to another reader: nothing comes back.
    out = runHost({"--wait", "600", port, "msg:command:abc"});
    EXPECT_EQ(countOf(out, "< "), 0u) << out;
    out = runHost({"--wait", "600", "--dst", "0x00000005", port, "msg:command:abcd"});
    EXPECT_EQ(countOf(out, "< "), 0u) << out;
    // Raw text becomes raw data for the command intake.
    runHost({"--wait", "300", port, "raw:hello"});
    EXPECT_TRUE(r.traceHas("notify rawData 5 bytes"));

    // 100,000 bytes in three fragments sent first, third, third again,
    // second: three acknowledgements, one delivery.
    // (100 KB take 8.7 s on the line: the host reads on until the third
    // answer, and then for a second more.)
    out = runHost({"--wait", "300", "--frag", "40000", "--order", "0,2,2,1", port,
                   "msg:command:@100000", "frames:3:120000", "wait:1000"});
    EXPECT_EQ(countOf(out, "< frame"), 3u) << out;
    EXPECT_EQ(countOf(out, "flags 0xC1 type 0 ack 1 txn 0 field 100000"), 1u) << out;
    EXPECT_EQ(countOf(out, "flags 0x81 type 0 ack 1 txn 0 field 80000"), 1u) << out;
    EXPECT_EQ(countOf(out, "flags 0x81 type 0 ack 1 txn 0 field 40000"), 1u) << out;
    std::vector<uint8_t> data(100000);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 8));
    char line[64];
    std::snprintf(line, sizeof line, "protocol command 100000 bytes crc 0x%04X",
                  unsigned(crc_crc16(0, data.data(), uint32_t(data.size()))));
    ASSERT_TRUE(r.traceHas(line));
    EXPECT_EQ(countOf(readFile(r.trace), line), 1u);

    // Hostile fragments: none acknowledged; the next good frame is, and
    // the heap is back where it was.
    auto heapInUse = [&r](int nth) {
        std::string line;
        r.traceHas("heap ");
        waitFor([&] {
            std::string t = readFile(r.trace);
            size_t at = 0;
            for (int i = 0; i < nth; ++i) {
                at = t.find(" heap ", at);
                if (at == std::string::npos)
                    return false;
                ++at;
            }
            line = t.substr(at + 5, t.find('\n', at) - at - 5);
            return true;
        });
        return line;
    };
    r.command("heap");
    std::string before = heapInUse(1);
    out = runHost({"--wait", "600", port, "frag:0xC0:2:9:3000000:@100", "frag:0xC0:2:9:1000:@200",
                   "frag:0x80:2:9:900:@200", "frag:0x80:2:9:100:@50", "msg:command:abcd",
                   "frames:2:60000", "wait:600"});
    EXPECT_EQ(countOf(out, "< frame"), 2u) << out; // the good first fragment, the command
    EXPECT_EQ(countOf(out, "field 1000 data 0"), 1u) << out;
    EXPECT_EQ(countOf(out, "len 4 crc ok flags 0x01 type 0"), 1u) << out;
    r.command("heap");
    EXPECT_EQ(heapInUse(2), before);
    EXPECT_NE(before, "");
    // The reader did not restart.
    std::string trace = readFile(r.trace);
    EXPECT_EQ(countOf(trace, " boot "), 1u) << trace.substr(0, 2000);
    EXPECT_EQ(countOf(trace, " halt "), 0u);
}

// In packet mode: a command message longer than its answer could be is
// answered with SIZE unrun; one whose answer outgrows the 8 KB collector
// gets an answer cut at the first item that did not fit, its XML closed
// and BUFFER at the end; a message declared at 3 MB is refused at its
// first fragment. The reader answers on, the heap back where it was.
TEST(KxReader, LongCommandsAndAnswersInPacketModeEndWithTheirError) {
    Reader r("longcommands");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    auto items = [](int n) {
        std::string c = "\\x80\\x05RDFWGMJ";
        for (int i = 0; i < n; ++i)
            c += ",MJ";
        return c;
    };
    std::string out =
        runHost({"--wait", "800", r.link, "raw:++++CMCPPPM1\\r", "wait:300",
                 "msg:command:" + items(3000), "frames:2:60000", "msg:command:" + items(2000),
                 "frames:4:60000", "msg:command:\\x80\\x06RDFWGMJ", "frames:6:60000"});
    EXPECT_EQ(countOf(out, "id 0x0005 text \"<Response Val=\\x22-2\\x22 "
                           "Description=\\x22SIZE\\x22 />\""),
              1u)
        << out.substr(0, 3000);
    size_t cut = out.find("id 0x0005 text \"<RD><FW MJ=\\x221\\x22 ");
    ASSERT_NE(cut, std::string::npos) << out.substr(0, 3000);
    std::string answer = out.substr(cut, out.find('\n', cut) - cut);
    EXPECT_NE(answer.find("MJ=\\x221\\x22 /></RD><Response Val=\\x22-9\\x22 "
                          "Description=\\x22BUFFER\\x22 />\""),
              std::string::npos)
        << answer.substr(answer.size() > 200 ? answer.size() - 200 : 0);
    EXPECT_EQ(countOf(out, "id 0x0006 text \"<RD><FW MJ=\\x221\\x22 /></RD>\""), 1u) << out;

    // A message declared at 3 MB: refused at its first fragment, no
    // acknowledgement, nothing kept; raw commands are answered on.
    r.command("heap");
    ASSERT_TRUE(r.traceHas(" heap "));
    out =
        runHost({"--wait", "800", r.link, "frag:0xC0:2:9:3000000:@100", "frag:0x80:2:9:100:@100"});
    EXPECT_EQ(countOf(out, "< "), 0u) << out;
    int port = openPort(r.link);
    ASSERT_GE(port, 0);
    typeLine(port, "++++RDFWGMJ");
    EXPECT_EQ(readAnswer(port, "</RD>"), "<RD><FW MJ=\"1\" /></RD>");
    close(port);
    r.command("heap");
    ASSERT_TRUE(waitFor([&] { return countOf(readFile(r.trace), " heap ") == 2; }));
    std::string t = readFile(r.trace);
    size_t h1 = t.find(" heap "), h2 = t.find(" heap ", h1 + 1);
    EXPECT_EQ(t.substr(h1, t.find('\n', h1) - h1), t.substr(h2, t.find('\n', h2) - h2));
    EXPECT_EQ(countOf(t, " boot "), 1u);
    EXPECT_EQ(countOf(t, " halt "), 0u);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// kxhost checks every step before it sends the first: a message beyond
// what the reader puts together, a fragment beyond what a frame carries,
// odd hex and unknown steps end it with status 2, nothing sent; options
// may follow the device.
TEST(KxReader, KxhostChecksEveryStepBeforeSendingAny) {
    Reader r("kxhostchecks");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    for (std::vector<std::string> args :
         {std::vector<std::string>{r.link, "raw:early", "msg:data:@4000000000"},
          std::vector<std::string>{r.link, "raw:early", "msg:data:@2097169"},
          std::vector<std::string>{r.link, "raw:early", "frag:0xC0:2:9:70000:@65515"},
          std::vector<std::string>{r.link, "raw:early", "hex:0148F"},
          std::vector<std::string>{r.link, "raw:early", "hex:zz"},
          std::vector<std::string>{r.link, "raw:early", "bogus:step"},
          std::vector<std::string>{"/nonexistent/port", "msg:data:@4000000000"}}) {
        int status = -1;
        std::string out = runHost(args, &status);
        EXPECT_EQ(status, 2) << args.back();
        EXPECT_EQ(out, "") << args.back();
    }
    // Options after the device are options: the acknowledgement and the
    // answer go to the source given.
    int status = -1;
    std::string out = runHost({r.link, "msg:command:\\x80\\x07RDFWGMJ", "--wait", "300", "--src",
                               "0x40000009", "frames:2:60000"},
                              &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(countOf(out, "< frame proto 1 dst 0x40000009"), 2u) << out;
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    EXPECT_EQ(hostInText(readFile(r.trace)).find("early"), std::string::npos);
}

// With --fast, virtual time runs free until a host holds the port; then it
// keeps to the wall clock, so that a host's pause between two fragments is
// as short for the reader as for the host (with a 2 s reassembly time-out
// a 600 ms pause must not cancel the message).
TEST(KxReader, FastRunsKeepToTheWallClockWhileAHostHoldsThePort) {
    Reader r("fastpaced");
    r.start({"--fast", "--control", r.control, "--trace", r.trace, "--link", r.link});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    std::string out = runHost({"--wait", "600", "--frag", "1000", r.link, "raw:++++CMCPPPM1\\r",
                               "raw:++++PKOPPCT2\\r", "msg:command:@1500", "frames:2:60000"});
    EXPECT_EQ(countOf(out, "flags 0xC1 type 0"), 1u) << out;
    EXPECT_EQ(countOf(out, "flags 0x81 type 0"), 1u) << out;
    std::vector<uint8_t> data(1500);
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = uint8_t(i * 7 + (i >> 8));
    char line[64];
    std::snprintf(line, sizeof line, "protocol command 1500 bytes crc 0x%04X",
                  unsigned(crc_crc16(0, data.data(), uint32_t(data.size()))));
    EXPECT_TRUE(r.traceHas(line)) << readFile(r.trace).substr(0, 4000);
    std::string t = readFile(r.trace);
    EXPECT_NE(t.find(" virtual time paced by the wall clock (host attached)"), std::string::npos);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// A host that writes faster than the line takes bytes loses none: the
// host port reads the pty only while the line has room (here 200 KB at
// the UART's fastest rate, over three times what the line holds).
TEST(KxReader, AHostWritingFasterThanTheLineLosesNothing) {
    Reader r("backpressure");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    int port = openPort(r.link);
    ASSERT_GE(port, 0);
    typeLine(port, "++++CMSEPBA1500000");
    ASSERT_TRUE(r.traceHas("host port settings 1375000 baud"));
    std::string typed(200000, 'z');
    size_t written = 0;
    ASSERT_TRUE(waitFor([&] {
        ssize_t w = write(port, typed.data() + written, typed.size() - written);
        if (w > 0)
            written += size_t(w);
        return written == typed.size();
    }));
    size_t before = 19; // the settings line and its CR
    EXPECT_TRUE(waitFor([&] { return hostInBytes(readFile(r.trace)) == before + typed.size(); }))
        << hostInBytes(readFile(r.trace));
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    EXPECT_EQ(readFile(r.trace).find("line full"), std::string::npos);
}

// ---- the main road: host commands, trigger pulls, configuration codes -------

// A symbol rendered by the toolkit as the sensor's scene (a PGM file).
std::string scene(const std::string &dir, const std::string &name, const std::string &data,
                  const std::vector<std::string> &zintArgs = {}) {
    SymbolPlacement placement;
    placement.moduleSize = 2;
    RenderOptions opts;
    ZintOptions zint;
    zint.extraArgs = zintArgs;
    std::string err;
    GreyImage img = render_zint("CODE128", data, placement, opts, nullptr, &err, zint);
    EXPECT_GT(img.width, 0) << err;
    std::string path = dir + "/" + name + ".pgm";
    EXPECT_TRUE(image_save_pgm(path, img, err)) << err;
    return path;
}

// The symbol of `scene` in the middle of a larger white frame (PGM).
std::string largeScene(const std::string &dir, const std::string &small, int width, int height) {
    GreyImage symbol, img;
    std::string err, path = dir + "/large.pgm";
    EXPECT_TRUE(image_load(small, symbol, err)) << err;
    img.width = std::max(width, symbol.width);
    img.height = std::max(height, symbol.height);
    img.pixels.assign(size_t(img.width) * size_t(img.height), 255);
    int left = (img.width - symbol.width) / 2, top = (img.height - symbol.height) / 2;
    for (int y = 0; y < symbol.height; ++y)
        std::memcpy(&img.pixels[size_t(top + y) * size_t(img.width) + size_t(left)],
                    &symbol.pixels[size_t(y) * size_t(symbol.width)], size_t(symbol.width));
    EXPECT_TRUE(image_save_pgm(path, img, err)) << err;
    return path;
}

// A blank scene: nothing to read.
std::string blankScene(const std::string &dir) {
    GreyImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.assign(size_t(img.width) * size_t(img.height), 200);
    std::string err, path = dir + "/blank.pgm";
    EXPECT_TRUE(image_save_pgm(path, img, err)) << err;
    return path;
}

// The bytes of the trace's host-out lines (what the pty received), joined,
// in the trace's escaped form.
std::string hostOutText(const std::string &trace) {
    std::string text;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        size_t at = line.find(" host-out ");
        if (at == std::string::npos)
            continue;
        size_t open = line.find('"', at);
        size_t close = line.rfind('"');
        if (open != std::string::npos && close > open)
            text += line.substr(open + 1, close - open - 1);
    }
    return text;
}

// The virtual time (us) of the first trace line holding `what` at or after
// `from`; -1 when there is none.
long long timeOf(const std::string &trace, const std::string &what, long long from = 0) {
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        if (us >= from && line.find(what) != std::string::npos)
            return us;
    }
    return -1;
}

// Lines holding `what` between two virtual times (us).
size_t countBetween(const std::string &trace, const std::string &what, long long from,
                    long long to) {
    size_t n = 0;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        if (us >= from && us < to && line.find(what) != std::string::npos)
            ++n;
    }
    return n;
}

// The last trace line holding `what` between two virtual times (us),
// without its time stamp; "" when there is none.
std::string lastBetween(const std::string &trace, const std::string &what, long long from,
                        long long to) {
    std::string last;
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        if (us >= from && us < to && line.find(what) != std::string::npos)
            last = line.substr(line.find(' ') + 1);
    }
    return last;
}

// One run of kxreader on virtual time with a script; its trace.
std::string scripted(Reader &r, const std::string &image, const std::string &script,
                     const std::string &runMs) {
    std::string path = r.dir + "/script.txt";
    std::ofstream(path) << script;
    r.start({"--fast", "--once", "--run-ms", runMs, "--image", image, "--script", path, "--trace",
             r.trace});
    EXPECT_EQ(r.waitExit(), 0) << readFile(r.err);
    return readFile(r.trace);
}

// A host command reads once on the default source. A trigger pull after it
// reads its first frame and ends there: the default source, still running
// its finished single cycle, must not stop the trigger before its start has
// reached the decode task (it did: the trigger then read a second frame).
// The default source resumes after the trigger and runs its one cycle again.
TEST(KxReaderMainRoad, AHostCommandReadsOnceAndATriggerPullAfterItReadsOneFrame) {
    Reader r("mainroad");
    std::string trace = scripted(r, scene(r.dir, "abc123", "ABC123"),
                                 "@500 host ++++VZOPPPXA=,SX/0D/0A\\r\n"
                                 "@600 host ++++VZOPPMD9\\r\n"
                                 "@1000 host ++++VZOPPPR0\\r\n"
                                 "@1500 trigger press\n"
                                 "@1800 trigger release\n",
                                 "2000");
    EXPECT_EQ(hostOutText(trace),
              "A=ABC123\\r\\nCmd err (-6) - VZOPPPR0\\r\\nA=ABC123\\r\\nA=ABC123\\r\\n")
        << trace;
    EXPECT_EQ(countBetween(trace, " capture start 1280x960", 600000, 1500000), 1u);
    EXPECT_EQ(countBetween(trace, " indicate goodRead", 600000, 1500000), 1u);

    long long press = timeOf(trace, " button press port 11", 1500000);
    long long stopped = timeOf(trace, " decode source trigger stopped on decode", press);
    ASSERT_GT(press, 0);
    ASSERT_GT(stopped, press) << trace;
    EXPECT_EQ(countBetween(trace, " decode source ", press, stopped), 0u) << trace;
    EXPECT_EQ(countBetween(trace, " capture start", press, stopped), 1u) << trace;
    EXPECT_EQ(countBetween(trace, " main results 1 valid 1", press, 1800000), 2u) << trace;
    // Then one more cycle of the default source, and nothing after it.
    EXPECT_EQ(countBetween(trace, " capture start", stopped, 2000000), 1u) << trace;
}

// From a fresh boot: the press is confirmed 25 ms after the line, within
// one periodic pass; the first frame is read, with the aimer on and off
// around the exposure, and reading stops on the decode, before the release.
// With the trigger disabled a press starts nothing.
TEST(KxReaderMainRoad, ATriggerPullReadsItsFirstFrameAndStopsOnTheDecode) {
    Reader r("trigger");
    std::string trace = scripted(r, scene(r.dir, "abc123", "ABC123"),
                                 "@500 trigger press\n"
                                 "@800 trigger release\n"
                                 "@1500 host ++++RDTCPT10\\r\n"
                                 "@1600 trigger press\n"
                                 "@1900 trigger release\n",
                                 "2300");
    EXPECT_EQ(hostOutText(trace), "ABC123") << trace;

    long long line = timeOf(trace, " trigger low", 500000);
    long long press = timeOf(trace, " button press port 11", 500000);
    ASSERT_EQ(line, 500000);
    // 25 ms on the firmware's millisecond clock, which may stand up to a
    // tick behind the line's exact time (its phase follows the boot).
    EXPECT_GE(press - line, 24000);
    EXPECT_LE(press - line, 36000);
    EXPECT_EQ(timeOf(trace, " trigger decoding start", 500000), press);
    long long exposure = timeOf(trace, " capture start 1280x960", press);
    long long read = timeOf(trace, " main results 1 valid 1", press);
    long long stopped = timeOf(trace, " decode source trigger stopped on decode", press);
    long long sent = timeOf(trace, " host-out ", press);
    ASSERT_GT(exposure, press);
    ASSERT_GT(read, exposure);
    ASSERT_GT(stopped, exposure) << trace;
    EXPECT_LE(stopped, read);
    EXPECT_GE(sent, read);
    EXPECT_LT(sent, 800000);
    EXPECT_EQ(timeOf(trace, " indicate goodRead", press), read);
    EXPECT_EQ(countBetween(trace, " capture start", press, 1500000), 1u) << trace;
    // The aimer: on for aiming, off over the exposure.
    EXPECT_GE(countBetween(trace, " aimer 250000 Hz", press, exposure), 1u);
    EXPECT_EQ(lastBetween(trace, " aimer ", press, exposure).substr(0, 9), "aimer off") << trace;

    // RDTCPT10: the press is confirmed and starts nothing.
    long long late = timeOf(trace, " button press port 11", 1600000);
    ASSERT_GT(late, 0);
    EXPECT_EQ(countBetween(trace, " trigger decoding start", 1600000, 2300000), 0u);
    EXPECT_EQ(countBetween(trace, " capture start", 1600000, 2300000), 0u);
}

// An image given on the control pipe while the reader runs is read from
// its file (here several times the 64 KB the file reader takes at a time)
// without touching the firmware's stacks, and the next read sees it.
TEST(KxReaderMainRoad, AnImageGivenOnTheControlPipeIsWhatTheNextReadSees) {
    Reader r("control-image");
    std::string large = largeScene(r.dir, scene(r.dir, "abc123", "ABC123"), 600, 480);
    r.start({"--fast", "--control", r.control, "--trace", r.trace, "--image", blankScene(r.dir)});
    ASSERT_TRUE(r.traceHas("indicate comm"));
    r.command("image " + large);
    ASSERT_TRUE(r.traceHas(" control image " + large));
    r.command("trigger press");
    EXPECT_TRUE(r.traceHas(" main results 1 valid 1"));
    r.command("trigger release");
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0) << readFile(r.err);
    EXPECT_EQ(hostOutText(readFile(r.trace)), "ABC123");
    EXPECT_EQ(readFile(r.trace).find("image refused"), std::string::npos);
}

// A boot that dies by a signal is stamped with the virtual time it had
// reached, in the trace and on stderr.
TEST(KxReader, ABootKilledByASignalIsStampedWithItsVirtualTime) {
    Reader r("stamp");
    r.start({"--fast", "--trace", r.trace});
    ASSERT_FALSE(r.portPath().empty());
    ASSERT_TRUE(r.traceHas("indicate comm"));
    long long reached = timeOf(readFile(r.trace), "indicate comm");
    ASSERT_GT(reached, 0);
    std::vector<pid_t> boots;
    ASSERT_TRUE(waitFor([&] { return !(boots = childrenOf(r.pid)).empty(); }));
    kill(boots[0], SIGKILL);
    EXPECT_EQ(r.waitExit(), 3);
    std::string t = readFile(r.trace);
    long long halted = timeOf(t, " halt abort (ended by signal");
    EXPECT_GE(halted, reached) << t.substr(t.size() > 300 ? t.size() - 300 : 0);
    std::string e = readFile(r.err);
    size_t at = e.find("the firmware aborted (ended by signal");
    ASSERT_NE(at, std::string::npos) << e;
    size_t ms = e.find(") at ", at);
    ASSERT_NE(ms, std::string::npos);
    EXPECT_GE(std::strtod(e.c_str() + ms + 5, nullptr), double(reached) / 1000) << e;
}

// A symbol without a quiet zone, smaller than the frame, lies on a light
// ground and reads (on its own dark edge modules it did not).
TEST(KxReaderMainRoad, ASymbolWithoutAQuietZoneReads) {
    Reader r("noquiet");
    SymbolPlacement placement;
    placement.moduleSize = 4;
    placement.quietZone = 0;
    RenderOptions opts;
    opts.darkLevel = 0;
    opts.lightLevel = 255;
    std::string err, path = r.dir + "/dm.pgm";
    GreyImage img = render_zint("DATAMATRIX", "KX-1234", placement, opts, nullptr, &err);
    ASSERT_GT(img.width, 0) << err;
    ASSERT_TRUE(image_save_pgm(path, img, err)) << err;
    std::string trace = scripted(r, path,
                                 "@500 trigger press\n"
                                 "@900 trigger release\n",
                                 "1200");
    EXPECT_EQ(hostOutText(trace), "KX-1234") << trace.substr(0, 3000);
}

TEST(KxReaderMainRoad, ABlankSceneHeldForThreeSecondsSendsNothing) {
    Reader r("blank");
    std::string trace = scripted(r, blankScene(r.dir),
                                 "@500 host ++++VZOPPAT2000\\r\n"
                                 "@1000 trigger press\n"
                                 "@4000 trigger release\n",
                                 "4300");
    EXPECT_EQ(hostOutText(trace), "");
    long long press = timeOf(trace, " button press port 11", 1000000);
    ASSERT_GT(press, 0);
    EXPECT_GE(countBetween(trace, " capture start 1280x960", press, press + 1900000), 2u);
    // The attempt timeout ends reading 2 s after the press, the trigger still
    // held; the release changes nothing.
    EXPECT_GE(countBetween(trace, " capture start", press + 1500000, press + 2000000), 1u) << trace;
    EXPECT_EQ(countBetween(trace, " capture start", press + 2100000, 4300000), 0u) << trace;
    EXPECT_EQ(countBetween(trace, " indicate goodRead", 0, 4300000), 0u);
}

TEST(KxReaderMainRoad, AConfigurationCodeChangesTheReaderAndSendsNothing) {
    Reader r("config");
    std::string good = scene(r.dir, "config", "\\x01Y\\G\\x02VZOPPPXB=\\x03\\E", {"--esc"});
    std::string bad = scene(r.dir, "bad", "\\x01Y\\G\\x02VZOPPPR0\\x03\\E", {"--esc"});
    std::string data = scene(r.dir, "abc123", "ABC123");
    std::string trace = scripted(r, good,
                                 "@500 trigger press\n"
                                 "@800 trigger release\n"
                                 "@900 image " +
                                     data +
                                     "\n"
                                     "@1000 trigger press\n"
                                     "@1300 trigger release\n"
                                     "@1400 image " +
                                     bad +
                                     "\n"
                                     "@1500 trigger press\n"
                                     "@1800 trigger release\n",
                                 "2100");
    EXPECT_EQ(hostOutText(trace), "B=ABC123") << trace;
    EXPECT_EQ(countBetween(trace, " indicate config", 500000, 800000), 1u);
    EXPECT_EQ(countBetween(trace, " indicate error", 500000, 1500000), 0u);
    EXPECT_EQ(countBetween(trace, " indicate config", 1500000, 1800000), 1u);
    EXPECT_GE(countBetween(trace, " indicate error", 1500000, 1800000), 1u);
}

TEST(KxReaderMainRoad, AScriptRunTwiceGivesTheSameBytesAndTrace) {
    std::string traces[2];
    for (std::string &t : traces) {
        Reader r("twice");
        std::string data = scene(r.dir, "abc123", "ABC123");
        std::string code = scene(r.dir, "config", "\\x01Y\\G\\x02VZOPPPXB=\\x03\\E", {"--esc"});
        t = scripted(r, data,
                     "@400 host ++++VZOPPMD9\\r\n"
                     "@800 trigger press\n"
                     "@1000 trigger release\n"
                     "@1100 image " +
                         code +
                         "\n"
                         "@1200 trigger press\n"
                         "@1400 trigger release\n"
                         "@1500 image " +
                         data +
                         "\n"
                         "@1600 trigger press\n"
                         "@1800 trigger release\n",
                     "2000");
        // The temporary paths differ from run to run.
        for (size_t at; (at = t.find(r.dir)) != std::string::npos;)
            t.replace(at, r.dir.size(), "DIR");
    }
    // The default source runs its one cycle again after each trigger read
    // (the second time over the configuration code, which sends nothing).
    EXPECT_EQ(hostOutText(traces[0]), "ABC123ABC123ABC123B=ABC123B=ABC123");
    EXPECT_EQ(traces[0], traces[1]);
}

TEST(KxReaderMainRoad, MalformedScriptsAndHostTextAreRefused) {
    struct Case {
        const char *script;
        const char *message;
    } cases[] = {
        {"500 off\n", ":1: expected \"@MS command\""},
        {"@x off\n", ":1: expected \"@MS command\""},
        {"# fine\n@5\n", ":2: expected \"@MS command\""},
        {"@500 off\n@400 off\n", ":2: times must not go back"},
    };
    for (const Case &c : cases) {
        Reader r("badscript");
        std::string path = r.dir + "/script.txt";
        std::ofstream(path) << c.script;
        r.start({"--fast", "--script", path});
        EXPECT_EQ(r.waitExit(), 1) << c.script;
        EXPECT_NE(readFile(r.err).find(c.message), std::string::npos) << readFile(r.err);
    }
    // Host text with its escapes; a broken escape is refused and sends nothing.
    struct Text {
        const char *in;
        bool ok;
        std::string bytes;
    } texts[] = {
        {"ab\\r\\n", true, "ab\r\n"},
        {"\\x41\\102\\t\\\\", true, "AB\t\\"},
        {"\\0z", true, std::string("\0z", 2)},
        {"\\x", false, ""},
        {"\\q", false, ""},
        {"end\\", false, ""},
        {"\\777", false, ""},
    };
    for (const Text &t : texts) {
        std::string bytes;
        EXPECT_EQ(reader_unescape(t.in, &bytes), t.ok) << t.in;
        if (t.ok) {
            EXPECT_EQ(bytes, t.bytes) << t.in;
        }
    }
}

// What a host meets on the port: a frame whose connection payload is shorter
// than its header (4 and 5 bytes of type 0 without the acknowledgement
// flag) is refused and the reader answers on; line settings the UART
// cannot run, protocol modes the reader cannot keep and time-outs outside
// 1 to 65,535 s are refused and what is read back is what runs; a command
// list on a locked reader is refused.
TEST(KxReaderMainRoad, TheHostPortRefusesWhatTheReaderCannotKeep) {
    Reader r("refusals");
    const char *crash = "\\x01HV1\\x00\\x0f\\x0f\\xff\\xff\\xff\\x40\\x00\\x00\\x01\\x01"
                        "\\x00\\x00\\x00\\x00\\x98\\x87";
    const char *crash5 = "\\x01HV1\\x00\\x10\\x0f\\xff\\xff\\xff\\x40\\x00\\x00\\x01\\x01"
                         "\\x00\\x00\\x00\\x00\\x00\\x85\\xb1";
    std::string script = std::string("@400 host ") + crash + "\n" + "@420 host " + crash5 + "\n";
    const char *commands[] = {
        "RDFWGMJ",        "CMSEPPAX",      "CMSEPSB0",     "CMSEPSB7", "CMSEPFC9", "CMSEPFC-5",
        "CMSEPFC3",       "CMSEGPA,SB,FC", "CMCPPPM9",     "CMCPGPM",  "PKOPPCT0", "PKOPPCT65536",
        "PKOPPCT4294968", "PKOPGCT",       "PKOPPCT65535", "PKOPGCT",  "RDFWGMJ",
    };
    int ms = 500;
    for (const char *c : commands) {
        script += "@" + std::to_string(ms) + " host ++++" + c + "\\r\n";
        ms += 50;
    }
    script += "@" + std::to_string(ms) + " config-lock on\n";
    script += "@" + std::to_string(ms + 10) + " host ++++RDFDG\\r\n";
    script += "@" + std::to_string(ms + 60) + " host ++++RDFWGMJ\\r\n";
    std::string trace = scripted(r, blankScene(r.dir), script, std::to_string(ms + 200));
    EXPECT_EQ(hostOutText(trace), "<RD><FW MJ=\\\"1\\\" /></RD>"
                                  "Cmd err (-6) - CMSEPPAX\\r\\n"
                                  "Cmd err (-6) - CMSEPSB0\\r\\n"
                                  "Cmd err (-6) - CMSEPSB7\\r\\n"
                                  "Cmd err (-6) - CMSEPFC9\\r\\n"
                                  "Cmd err (-6) - CMSEPFC-5\\r\\n"
                                  "Cmd err (-19) - CMSEPFC3\\r\\n"
                                  "<CM><SE PA=\\\"N\\\" SB=\\\"1\\\" FC=\\\"0\\\" /></CM>"
                                  "Cmd err (-6) - CMCPPPM9\\r\\n"
                                  "<CM><CP PM=\\\"0\\\" /></CM>"
                                  "Cmd err (-6) - PKOPPCT0\\r\\n"
                                  "Cmd err (-6) - PKOPPCT65536\\r\\n"
                                  "Cmd err (-6) - PKOPPCT4294968\\r\\n"
                                  "<PK><OP CT=\\\"60\\\" /></PK>"
                                  "<PK><OP CT=\\\"65535\\\" /></PK>"
                                  "<RD><FW MJ=\\\"1\\\" /></RD>"
                                  "Cmd err (-23) - RDFDG\\r\\n"
                                  "<RD><FW MJ=\\\"1\\\" /></RD>")
        << trace;
    EXPECT_EQ(countOf(trace, " boot "), 1u);
    EXPECT_EQ(trace.find(" protocol "), std::string::npos); // nothing delivered
}

// ---- a host of the older reader family: the legacy protocol -----------------

// The bytes of a trace's escaped text (\xNN, \r, \n, \t, \", \\).
std::vector<uint8_t> unescapeTrace(const std::string &t) {
    std::vector<uint8_t> b;
    for (size_t i = 0; i < t.size(); ++i) {
        if (t[i] != '\\' || i + 1 >= t.size()) {
            b.push_back(uint8_t(t[i]));
            continue;
        }
        char c = t[++i];
        if (c == 'x' && i + 2 < t.size()) {
            b.push_back(uint8_t(std::strtoul(t.substr(i + 1, 2).c_str(), nullptr, 16)));
            i += 2;
        } else {
            b.push_back(uint8_t(c == 'r' ? '\r' : c == 'n' ? '\n' : c == 't' ? '\t' : c));
        }
    }
    return b;
}

// The CRC-16 of the frames (polynomial 0x1021 from 0, bit by bit).
uint16_t crcByBits(const uint8_t *p, size_t n) {
    uint16_t crc = 0;
    for (size_t i = 0; i < n; ++i) {
        crc = uint16_t(crc ^ (p[i] << 8));
        for (int k = 0; k < 8; ++k)
            crc = uint16_t((crc & 0x8000) ? (crc << 1) ^ 0x1021 : crc << 1);
    }
    return crc;
}

// A legacy command frame as a script's host line writes it.
std::string legacyLine(char type, const std::string &body) {
    std::vector<uint8_t> f = {0xEE, 0xEE, 0xEE, uint8_t(type), uint8_t(body.size())};
    f.insert(f.end(), body.begin(), body.end());
    f.push_back(0x00);
    uint16_t crc = crcByBits(f.data() + 3, f.size() - 3) & 0x7F7F;
    f.push_back(uint8_t(crc >> 8));
    f.push_back(uint8_t(crc));
    std::string line;
    char hex[8];
    for (uint8_t c : f) {
        std::snprintf(hex, sizeof hex, "\\x%02x", c);
        line += hex;
    }
    return line;
}

std::vector<uint8_t> bytesOf(const std::string &s) {
    return std::vector<uint8_t>(s.begin(), s.end());
}

// 01 'X' 1E 'a' 'p' '/', the type, the text, 04.
std::vector<uint8_t> wrappedAnswer(char type, const std::string &text) {
    std::vector<uint8_t> b = {0x01, 'X', 0x1E, 'a', 'p', '/', uint8_t(type)};
    b.insert(b.end(), text.begin(), text.end());
    b.push_back(0x04);
    return b;
}

// With the legacy protocol chosen by a raw command, legacy frames set the
// reader and are answered wrapped; a read goes bare, and once the envelope
// is on, answers and reads arrive inside XR1 envelopes numbered on, each
// with its CRC.
TEST(KxReaderMainRoad, ALegacyHostIsAnsweredAndReadsComeBareThenInEnvelopes) {
    Reader r("legacy");
    std::string script = "@400 host ++++CMCPPPM2\\r\n"
                         "@500 host " +
                         legacyLine('P', "P1") +
                         "\n"
                         "@550 host " +
                         legacyLine('P', "(C4)F1") +
                         "\n"
                         "@600 host " +
                         legacyLine('G', "(08)") +
                         "\n"
                         "@650 host " +
                         legacyLine('G', "08") +
                         "\n"
                         "@700 trigger press\n"
                         "@1000 trigger release\n"
                         "@1100 host " +
                         legacyLine('P', "(08)2") +
                         "\n"
                         "@1200 trigger press\n"
                         "@1500 trigger release\n";
    std::string trace = scripted(r, scene(r.dir, "abc123", "ABC123"), script, "1700");
    std::vector<uint8_t> out = unescapeTrace(hostOutText(trace));
    std::vector<uint8_t> bare;
    for (const auto &part :
         {wrappedAnswer('d', ""), wrappedAnswer('d', "00000001"), bytesOf("ABC123")})
        bare.insert(bare.end(), part.begin(), part.end());
    ASSERT_GE(out.size(), bare.size()) << trace;
    EXPECT_EQ(std::vector<uint8_t>(out.begin(), out.begin() + long(bare.size())), bare);
    // Two envelopes follow: the answer to the switch (number 0) and the read.
    std::vector<std::vector<uint8_t>> inner;
    std::vector<uint32_t> times;
    size_t at = bare.size();
    while (at + 17 <= out.size()) {
        const uint8_t *e = out.data() + at;
        ASSERT_EQ(std::vector<uint8_t>(e, e + 4), bytesOf("\x01XR1"));
        // The reader's identifier, from the chip's ID 0x01332211: its bits
        // 6-0, 14-8, 20-16 and 25-24 from bit 27 down, the high word's
        // bits (all 0) below them.
        EXPECT_EQ(e[4] << 24 | e[5] << 16 | e[6] << 8 | e[7], 0x0228A680);
        EXPECT_EQ(e[8], inner.size());
        times.push_back(uint32_t(e[9]) << 24 | uint32_t(e[10]) << 16 | uint32_t(e[11]) << 8 |
                        e[12]);
        size_t m = size_t(e[13]) << 8 | e[14];
        ASSERT_LE(at + m + 17, out.size());
        EXPECT_EQ(crcByBits(e, m + 15), uint16_t(e[m + 15] << 8 | e[m + 16]));
        inner.emplace_back(e + 15, e + 15 + m);
        at += m + 17;
    }
    EXPECT_EQ(at, out.size());
    ASSERT_EQ(inner.size(), 2u) << trace;
    EXPECT_EQ(inner[0], wrappedAnswer('d', ""));
    EXPECT_EQ(inner[1], bytesOf("ABC123"));
    // Stamped with the reader's milliseconds when each was sent: as far
    // apart as their first bytes in the trace.
    long long first = timeOf(trace, " host-out ", 1100000);
    long long second = timeOf(trace, " host-out ", 1200000);
    ASSERT_GT(first, 0);
    ASSERT_GT(second, first);
    long long apart = (second - first) / 1000;
    EXPECT_LE(std::llabs(int64_t(times[1] - times[0]) - apart), 1) << apart;
    EXPECT_EQ(countOf(trace, " boot "), 1u);
}

// kxhost speaks the legacy protocol on the host port: Aztec off and on,
// the attempt time in decimal, the envelope switch read back as 1 or 2,
// the identification, and commands no row takes left unanswered.
TEST(KxReader, KxhostSetsTheReaderWithLegacyCommands) {
    Reader r("legacyhost");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link, "--image",
             blankScene(r.dir)});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    std::string out = runHost(
        {"--wait", "800", r.link, "raw:++++CMCPPPM2\\r", "legacy:P:P0", "raw:++++SYAZTCGEN\\r",
         "legacy:P:P1", "raw:++++SYAZTCGEN\\r", "legacy:P:(C4)F1", "legacy:P:E#500",
         "raw:++++VZOPGAT\\r", "legacy:P:E3E8", "raw:++++VZOPGAT\\r", "legacy:G:(08)",
         "legacy:G:08", "legacy:I:", "legacy:P:(08)2", "legacy:G:(08)", "legacy:#:"});
    std::vector<std::string> answers;
    std::string raw;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("< raw \"", 0) == 0) {
            raw += line.substr(7, line.size() - 8);
        } else if (line.rfind("< ", 0) == 0) {
            // The envelope's time varies: left out.
            size_t t = line.find(" time ");
            if (t != std::string::npos)
                line.erase(t, line.find(" crc ", t) - t);
            answers.push_back(line);
        }
    }
    ASSERT_EQ(answers.size(), 9u) << out;
    const char *expected[] = {
        "< legacy d text \"\"",         // P0
        "< legacy d text \"\"",         // P1
        "< legacy d text \"\"",         // E#500
        "< legacy d text \"\"",         // E3E8
        "< legacy d text \"00000001\"", // G (08)
    };
    for (size_t i = 0; i < 5; ++i)
        EXPECT_EQ(answers[i], expected[i]) << i << "\n" << out;
    EXPECT_EQ(answers[5].rfind("< legacy i text \"", 0), 0u) << answers[5];
    EXPECT_EQ(answers[6], "< xr1 id 0x0228A680 num 0 crc ok legacy d text \"\"");
    EXPECT_EQ(answers[7], "< xr1 id 0x0228A680 num 1 crc ok legacy d text \"00000002\"");
    EXPECT_EQ(answers[8], "< xr1 id 0x0228A680 num 2 crc ok legacy d text \"\"");
    EXPECT_EQ(raw, "<SY><AZTC EN=\\x220\\x22 /></SY><SY><AZTC EN=\\x221\\x22 /></SY>"
                   "<VZ><OP AT=\\x22500\\x22 /></VZ><VZ><OP AT=\\x221000\\x22 /></VZ>")
        << out;
    r.command("off");
}

// A reader given its own validation-override key boots and runs as any
// other (the key itself is tested with the main task's settings).
TEST(KxReader, AValidationKeyIsTakenAtStart) {
    Reader r("ovkey");
    r.start({"--fast", "--run-ms", "300", "--validation-key", "00c0ffee", "--trace", r.trace});
    EXPECT_EQ(r.waitExit(), 0) << readFile(r.err);
    EXPECT_NE(readFile(r.trace).find(" halt power off (run limit)"), std::string::npos);
}

// Raw command lines typed on the host port: ignored without "++++" while
// raw commands are off, dropped when left half-typed, answered after a
// reply ID that later lines keep, echoed once echo is on; then, in packet
// mode, command messages answered to the host that sent them.
std::vector<long long> timesOf(const std::string &trace, const std::string &what, long long from,
                               long long to);

TEST(KxReader, RawCommandLinesAndCommandMessagesAreAnsweredOnTheHostPort) {
    Reader r("intake");
    r.start({"--control", r.control, "--trace", r.trace});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    int port = openPort(path);
    ASSERT_GE(port, 0);
    const std::string mj = "<RD><FW MJ=\"1\" /></RD>";
    // The first line is ignored: only the second is answered.
    typeLine(port, "RDFWGMN");
    typeLine(port, "++++RDFWGMJ");
    EXPECT_EQ(readAnswer(port, mj), mj);
    // A line left half-typed longer than the time-out is dropped.
    typeLine(port, "++++FWCMPCT300");
    ASSERT_EQ(write(port, "++++RDFWGMN", 11), 11);
    EXPECT_TRUE(typedShows(r, "++++RDFWGMN"));
    // Wait until the reader's own clock has run twice the time-out past the
    // last trace line then (heap lines carry its time).
    const std::string before = readFile(r.trace);
    const size_t lastLine = before.rfind('\n', before.size() - 2);
    const long long typedAt = std::strtoll(
        before.c_str() + (lastLine == std::string::npos ? 0 : lastLine + 1), nullptr, 10);
    EXPECT_TRUE(waitFor([&] {
        r.command("heap");
        return !timesOf(readFile(r.trace), " heap ", typedAt + 600000, LLONG_MAX).empty();
    }));
    typeLine(port, "");
    typeLine(port, "++++RDFWGMJ");
    EXPECT_EQ(readAnswer(port, mj), mj);
    // A reply ID, kept for the next line without one.
    typeLine(port, "++++[42]VZOPGPR");
    EXPECT_EQ(readAnswer(port, "</VZ>"), "[42]<VZ><OP PR=\"1\" /></VZ>");
    typeLine(port, "++++RDFWGMJ");
    EXPECT_EQ(readAnswer(port, mj), "[42]" + mj);
    // Echo: every character of a line, CR as CR LF.
    typeLine(port, "++++FWCMPOE1");
    typeLine(port, "x++++RDFWGMJ");
    EXPECT_EQ(readAnswer(port, mj), "[42]++++RDFWGMJ\r\n[42]" + mj);
    close(port);

    // Packet mode: a command message (ID 0x8005) is answered with ID
    // 0x0005 to its sender; a reply (ID 0x0005) is only acknowledged.
    std::string out = runHost({"--wait", "800", "--src", "0x40000007", path, "raw:++++CMCPPPM1\\r",
                               "msg:command:\\x80\\x05VZOPGPR", "msg:command:\\x00\\x05VZOPGPR",
                               "frames:3:60000"});
    EXPECT_EQ(countOf(out, "< frame proto 1 dst 0x40000007"), 3u) << out;
    EXPECT_EQ(countOf(out, "type 2 ack 0"), 3u) << out; // two sent, one answer
    EXPECT_EQ(countOf(out, "id 0x0005 text \"<VZ><OP PR=\\x221\\x22 /></VZ>\""), 1u) << out;
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// Packet mode: trigger reads reach a host application as data messages,
// the first with ID 0x8001 and the next with 0x8002.
TEST(KxReader, InPacketModeTriggerReadsArriveAsNumberedDataMessages) {
    Reader r("packets");
    r.start({"--control", r.control, "--trace", r.trace, "--link", r.link, "--image",
             scene(r.dir, "abc123", "ABC123")});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm")); // the host port is open
    std::string out;
    std::thread host([&] {
        out = runHost({"--wait", "300", r.link, "raw:++++CMCPPPM1\\r",
                       "msg:command:\\x80\\x05RDFWGMJ", "frames:4:120000"});
    });
    // The question's answer goes out in a frame once packet mode is on:
    // the reads come after it.
    EXPECT_TRUE(r.traceHas(" host-in 13 \"++++CMCPPPM1\\r\"\n"));
    EXPECT_TRUE(waitFor(
        [&] { return hostOutText(readFile(r.trace)).find("<RD><FW MJ=") != std::string::npos; }));
    for (int read = 1; read <= 2; ++read) {
        r.command("trigger press");
        EXPECT_TRUE(waitFor(
            [&] { return countOf(readFile(r.trace), " main results 1 valid 1") == size_t(read); }));
        r.command("trigger release");
        EXPECT_TRUE(waitFor(
            [&] { return countOf(readFile(r.trace), " button release port 11") == size_t(read); }));
    }
    host.join();
    // Transaction numbers go on from one the clock gives at start: the
    // second message carries the first one's number plus one.
    unsigned txn = 0;
    size_t at = out.find(" type 1 ack 0 txn ");
    if (at != std::string::npos)
        txn = unsigned(std::strtoul(out.c_str() + at + 18, nullptr, 10));
    size_t first =
        out.find(" type 1 ack 0 txn " + std::to_string(txn) + " data 8 id 0x8001 text \"ABC123\"");
    size_t second = out.find(" type 1 ack 0 txn " + std::to_string(txn + 1) +
                             " data 8 id 0x8002 text \"ABC123\"");
    EXPECT_NE(first, std::string::npos) << out;
    EXPECT_NE(second, std::string::npos) << out;
    EXPECT_LT(first, second);
    EXPECT_EQ(countOf(out, "< frame"), 4u) << out; // the question's two, the reads'
    EXPECT_EQ(countOf(out, " id 0x0005 text \"<RD><FW MJ="), 1u) << out;
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// ---- pictures to the host ---------------------------------------------------

// What Debian's PIL makes of an image file: "FORMAT WxH MODE", or "".
std::string pilIdentify(const std::string &path) {
    std::string cmd = "/usr/bin/python3 -c \"import sys; from PIL import Image; "
                      "im = Image.open(sys.argv[1]); im.load(); "
                      "print(im.format, '%dx%d' % im.size, im.mode)\" '" +
                      path + "' 2>&1";
    std::string out;
    if (FILE *f = popen(cmd.c_str(), "r")) {
        char buf[256];
        while (std::fgets(buf, sizeof buf, f))
            out += buf;
        pclose(f);
    }
    while (!out.empty() && out.back() == '\n')
        out.pop_back();
    return out;
}

// A scene the size of the frame (so each frame is the file as it is), the
// symbol at its centre.
std::string frameScene(const std::string &dir) {
    return largeScene(dir, scene(dir, "abc123", "ABC123"), 1280, 960);
}

// In raw mode a cropped PGM reaches the host as it is: its header, then
// the window's rows of the frame; each file the host writes opens in PIL.
// (The bypass AGC mode at the sensor's set-up exposure, full light and no
// gain: the frame's grey levels are the scene's.)
TEST(KxReaderPictures, ACroppedPgmInRawModeIsThatWindowOfTheFrame) {
    Reader r("picture-pgm");
    std::string file = frameScene(r.dir);
    r.start(
        {"--fast", "--control", r.control, "--trace", r.trace, "--link", r.link, "--image", file});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    std::string pgm = r.dir + "/pic.pgm", bmp = r.dir + "/pic.bmp";
    std::string out =
        runHost({"--wait", "500", r.link, "raw:++++SCSPPIL100,EX5050,GN0\\r",
                 "raw:++++SCSPPMOBY\\r", "raw:++++ENIMPET2\\r",
                 "raw:++++IMCPPEN1,WS480,HS360,WL320,HL240\\r", "raw:++++VZTPXEV1\\r",
                 "image:" + pgm, "raw:++++ENIMPET4\\r", "raw:++++VZTPXEV1\\r", "image:" + bmp});
    EXPECT_NE(out.find("< image " + pgm + " "), std::string::npos) << out;
    std::string bytes = readFile(pgm);
    const std::string sizeLine = "# </property>\r\n320 240\r\n255\r\n";
    size_t at = bytes.find(sizeLine);
    ASSERT_NE(at, std::string::npos) << bytes.substr(0, 2000);
    EXPECT_EQ(bytes.rfind("P5\r\n# <property>\r\n", 0), 0u);
    EXPECT_NE(bytes.find("# \t<ImageWidth>1280</ImageWidth>\r\n"), std::string::npos);
    EXPECT_NE(bytes.find("# \t<decodeInfo>\r\n"), std::string::npos);
    std::string pixels = bytes.substr(at + sizeLine.size());
    ASSERT_EQ(pixels.size(), 76800u);
    GreyImage frame;
    std::string err;
    ASSERT_TRUE(image_load(file, frame, err)) << err;
    size_t differ = 0;
    for (int y = 0; y < 240; ++y)
        for (int x = 0; x < 320; ++x)
            differ += uint8_t(pixels[size_t(y) * 320 + size_t(x)]) !=
                      frame.pixels[size_t(360 + y) * 1280 + size_t(480 + x)];
    EXPECT_EQ(differ, 0u);
    EXPECT_EQ(pilIdentify(pgm), "PPM 320x240 L");
    EXPECT_EQ(pilIdentify(bmp), "BMP 320x240 L");
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// Packet mode: a picture asked for by a command message arrives as one
// image message, a JPEG of the whole frame; a cropped PGM larger than a
// fragment comes in two; --save writes each message's image.
TEST(KxReaderPictures, InPacketModeAPictureIsOneImageMessage) {
    Reader r("picture-packet");
    r.start({"--fast", "--control", r.control, "--trace", r.trace, "--link", r.link, "--image",
             frameScene(r.dir)});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    std::string saved = r.dir + "/saved";
    ASSERT_EQ(mkdir(saved.c_str(), 0755), 0);
    std::string out = runHost({"--wait", "800", "--save", saved, r.link, "raw:++++CMCPPPM1\\r",
                               "msg:command:\\x80\\x05ENIMPET3", "msg:command:\\x80\\x06VZTPXEV1",
                               "image:" + r.dir + "/pic.jpg", "msg:command:\\x80\\x07ENIMPET2",
                               "msg:command:\\x80\\x08IMCPPEN1,WS480,HS360,WL320,HL240",
                               "msg:command:\\x80\\x09VZTPXEV1", "image:" + r.dir + "/crop.pgm",
                               "msg:command:\\x80\\x0AIMCPPEN0", "msg:command:\\x80\\x0BENIMPET3",
                               "msg:command:\\x80\\x0CFWTSPID1", "msg:command:\\x80\\x0DVZTPXEV1",
                               "image:" + r.dir + "/deci.jpg"});
    EXPECT_EQ(countOf(out, "< image message "), 3u) << out;
    EXPECT_NE(out.find("< image message <IMAGE TYPE = \"JPEG\" WIDTH = \"1280\" HEIGHT = "
                       "\"960\" /> "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("< image message <IMAGE TYPE = \"PGM\" WIDTH = \"320\" HEIGHT = "
                       "\"240\" /> "),
              std::string::npos)
        << out;
    EXPECT_NE(out.find("< image message <IMAGE TYPE = \"JPEG\" WIDTH = \"640\" HEIGHT = "
                       "\"480\" /> "),
              std::string::npos)
        << out;
    EXPECT_EQ(pilIdentify(saved + "/image1.jpg"), "JPEG 1280x960 L");
    EXPECT_EQ(pilIdentify(saved + "/image2.pgm"), "PPM 320x240 L");
    EXPECT_EQ(pilIdentify(saved + "/image3.jpg"), "JPEG 640x480 L");
    EXPECT_EQ(readFile(saved + "/image1.jpg"), readFile(r.dir + "/pic.jpg"));
    EXPECT_EQ(readFile(saved + "/image2.pgm").size() > 76800u, true);
    // The JPEGs fit one frame. The PGM's message is fragmented along its
    // payload buffers: the message header, the PGM header, and the 76,800
    // pixels in two fragments.
    EXPECT_EQ(countOf(out, " flags 0xC0 type 3 "), 1u) << out;
    EXPECT_EQ(countOf(out, " flags 0x80 type 3 "), 3u) << out;
    EXPECT_EQ(countOf(out, " flags 0x80 type 3 ack 0 txn "), 3u);
    EXPECT_EQ(countOf(out, " data 65514\n"), 1u) << out;
    EXPECT_EQ(countOf(out, " data 11286\n"), 1u) << out;
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// Picture mode: the trigger takes a picture and reads nothing; off again,
// a pull reads. With decoded images dumped, a read sends its data, then its
// image. Two runs give the same bytes.
TEST(KxReaderPictures, PictureModeAndDecodedImagesAfterTheirData) {
    const std::string script = "@300 host ++++ENIMPET2,JQ80\\r\n"
                               "@400 host ++++IMCPPEN1,WS288,HS464,WL64,HL32\\r\n"
                               "@500 host ++++VZTPPTE1,TT0\\r\n"
                               "@700 trigger press\n"
                               "@900 trigger release\n"
                               "@1500 host ++++VZTPPTE0\\r\n"
                               "@1700 trigger press\n"
                               "@1900 trigger release\n"
                               "@2300 host ++++FWIMPDI1\\r\n"
                               "@2500 trigger press\n"
                               "@2700 trigger release\n";
    std::string first;
    for (int run = 0; run < 2; ++run) {
        Reader r("picture-mode");
        // The symbol in each half of the frame: the left one decodes.
        std::string trace = scripted(r, scene(r.dir, "abc123", "ABC123"), script, "4000");
        std::string host = hostOutText(trace);
        if (run == 0) {
            first = host;
            // The picture: a PGM of the 64 x 32 window, no read.
            size_t picture = host.find("P5\\r\\n");
            size_t read1 = host.find("ABC123");
            ASSERT_NE(picture, std::string::npos) << host.substr(0, 400);
            EXPECT_NE(host.find("64 32\\r\\n255\\r\\n"), std::string::npos);
            ASSERT_NE(read1, std::string::npos);
            EXPECT_LT(picture, read1);
            EXPECT_EQ(countBetween(trace, " main results 1 valid 1", 700000, 1500000), 0u);
            EXPECT_EQ(countBetween(trace, " main results 1 valid 1", 1700000, 2300000), 1u);
            // The dumped read: its data, then its image.
            size_t read2 = host.find("ABC123", read1 + 6);
            ASSERT_NE(read2, std::string::npos) << host;
            size_t dump = host.find("P5\\r\\n", read2);
            EXPECT_NE(dump, std::string::npos);
            EXPECT_EQ(host.find("P5\\r\\n", picture + 1), dump);
        } else {
            EXPECT_EQ(host, first);
        }
    }
}

// ---- the link, packet and motion settings ------------------------------------

// Text as the trace shows host bytes: quotes and backslashes escaped, CR
// and LF as \r and \n.
std::string traced(const std::string &text) {
    std::string out;
    for (char c : text) {
        if (c == '"' || c == '\\')
            out += '\\';
        if (c == '\r')
            out += "\\r";
        else if (c == '\n')
            out += "\\n";
        else
            out += c;
    }
    return out;
}

// The virtual times (us) of the trace lines holding `what` in [from, to).
std::vector<long long> timesOf(const std::string &trace, const std::string &what, long long from,
                               long long to) {
    std::vector<long long> found;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        if (us >= from && us < to && line.find(what) != std::string::npos)
            found.push_back(us);
    }
    return found;
}

// The host-out bytes of the trace in [from, to), escaped as the trace has them.
std::string hostOutBetween(const std::string &trace, long long from, long long to) {
    std::string lines;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        if (us >= from && us < to)
            lines += line + "\n";
    }
    return hostOutText(lines);
}

// A dark blank scene: a symbol on white replacing it changes every sample
// the motion detection looks at.
std::string darkScene(const std::string &dir) {
    GreyImage img;
    img.width = 320;
    img.height = 240;
    img.pixels.assign(size_t(img.width) * size_t(img.height), 40);
    std::string err, path = dir + "/dark.pgm";
    EXPECT_TRUE(image_save_pgm(path, img, err)) << err;
    return path;
}

// The comm mode by its code: "uv" (not a code) and "BT" (no driver) are
// taken and end as the serial link; no text is refused. A factory reset
// brings the default back, which automatic detection again turns into the
// serial link the host is on (and the answers back at their default level:
// only reads and errors). "UV" with automatic detection off is the USB
// serial port: the serial link closes and answers no more.
TEST(KxReaderSettings, CommModeCodesEndAsTheModeTheMainTaskApplied) {
    Reader r("commmode");
    std::string trace = scripted(r, darkScene(r.dir),
                                 "@300 host ++++CMMOGCM,AD\\r\n"
                                 "@400 host ++++RDFBPVB2\\r\n"
                                 "@500 host ++++CMMOPCMuv\\r\n"
                                 "@600 host ++++CMMOGCM\\r\n"
                                 "@700 host ++++CMMOPCMBT\\r\n"
                                 "@800 host ++++CMMOGCM\\r\n"
                                 "@900 host ++++CMMOPCM\\r\n"
                                 "@1000 host ++++CMMOPAD0\\r\n"
                                 "@1100 host ++++CFR\\r\n"
                                 "@1200 host ++++CMMOGCM,AD\\r\n"
                                 "@1300 host ++++CMMOPAD0\\r\n"
                                 "@1400 host ++++CMMOPCMUV\\r\n"
                                 "@1500 host ++++CMMOGCM\\r\n",
                                 "1700");
    const std::string ok = "<Response Val=\"0\" Description=\"none\" />";
    const std::string se = "<CM><MO CM=\"SE\" /></CM>";
    const std::string seAuto = "<CM><MO CM=\"SE\" AD=\"1\" /></CM>";
    EXPECT_EQ(hostOutText(trace),
              traced(seAuto + ok + se + ok + se +
                     "Cmd err (-6) - CMMOPCM\r\n<Response Val=\"-6\" Description=\"INVAL\" />" +
                     ok + seAuto))
        << trace;
    EXPECT_EQ(countOf(readFile(r.out), "App: Invalid comm mode, resetting to default"), 1u);
}

// With RTS/CTS on and the host's CTS withdrawn, nothing goes out; a write
// that does not fit the transmit ring gives up with ERR_TIMEDOUT once the
// connection-retry time has passed without progress: 5000 ms, then 2000
// after CMGECR 2000. What was queued goes out when CTS comes back.
TEST(KxReaderSettings, CtsWithdrawnAWriteGivesUpAfterTheConnectionRetryTime) {
    Reader r("cts");
    std::string trace = scripted(r, darkScene(r.dir),
                                 "@300 host ++++CMSEPFC1\\r\n"
                                 "@600 cts off\n"
                                 "@700 host ++++CFG\\r\n"
                                 "@800 host ++++CFG\\r\n"
                                 "@6500 cts on\n"
                                 "@8000 host ++++CMGEPCR2000\\r\n"
                                 "@8500 cts off\n"
                                 "@8600 host ++++CFG\\r\n"
                                 "@8700 host ++++CFG\\r\n"
                                 "@11500 cts on\n",
                                 "12000");
    EXPECT_NE(trace.find(" host port settings 114583 baud (divisor 36) 8N1 RTS/CTS\n"),
              std::string::npos);
    const std::string gaveUp = " comm write to Uart0 timed out (-20)";
    std::vector<long long> first = timesOf(trace, gaveUp, 800000, 8000000);
    ASSERT_EQ(first.size(), 1u) << trace;
    EXPECT_GE(first[0] - 800000, 5000000);
    EXPECT_LT(first[0] - 800000, 5100000);
    EXPECT_EQ(hostOutBetween(trace, 600000, 6500000), "");
    EXPECT_EQ(countOf(hostOutBetween(trace, 6500000, 8000000), "<CFG>"), 1u);
    std::vector<long long> second = timesOf(trace, gaveUp, 8700000, 12000000);
    ASSERT_EQ(second.size(), 1u) << trace;
    EXPECT_GE(second[0] - 8700000, 2000000);
    EXPECT_LT(second[0] - 8700000, 2100000);
    EXPECT_EQ(countOf(hostOutBetween(trace, 11500000, 12000000), "<CFG>"), 1u);
}

// PKOPRT: half a frame is dropped that long after its last byte (750 ms,
// then 200); PKOPRC 2: in packet mode a data message the host does not
// acknowledge goes out three times, each copy PKOPRT after the last.
TEST(KxReaderSettings, PacketTimesAndRetries) {
    Reader r("packets");
    std::string trace = scripted(r, scene(r.dir, "abc123", "ABC123"),
                                 "@300 host \\x01HV1\\x00\n"
                                 "@1500 host ++++PKOPPRC2\\r\n"
                                 "@1600 host ++++CMCPPPM1\\r\n"
                                 "@1800 trigger press\n"
                                 "@2000 trigger release\n"
                                 "@4000 host ++++PKOPPRT200\\r\n"
                                 "@4200 host \\x01HV1\\x00\n"
                                 "@4500 trigger press\n"
                                 "@4700 trigger release\n",
                                 "5500");
    const std::string dropped = " packet rx timeout, partial frame of 5 bytes dropped";
    for (long long sent : {300000LL, 4200000LL}) {
        long long timeout = sent < 4000000 ? 750000 : 200000;
        std::vector<long long> drops = timesOf(trace, dropped, sent, sent + 1000000);
        ASSERT_EQ(drops.size(), 1u) << trace;
        EXPECT_GE(drops[0] - sent, timeout) << sent;
        EXPECT_LT(drops[0] - sent, timeout + 20000) << sent;
    }
    for (long long press : {1800000LL, 4500000LL}) {
        SCOPED_TRACE(press);
        long long timeout = press < 4000000 ? 750000 : 200000;
        long long read = timeOf(trace, " main results 1 valid 1", press);
        ASSERT_GT(read, press);
        std::vector<long long> resends = timesOf(trace, " packet resend, ", read, press + 2200000);
        ASSERT_EQ(resends.size(), 2u) << trace;
        long long last = read;
        std::vector<std::string> copies;
        for (long long at : resends) {
            EXPECT_GE(at - last, timeout);
            EXPECT_LT(at - last, timeout + 30000);
            copies.push_back(hostOutBetween(trace, last, at));
            last = at;
        }
        copies.push_back(hostOutBetween(trace, last, press + 2200000));
        EXPECT_NE(copies[0].find("ABC123"), std::string::npos) << copies[0];
        EXPECT_EQ(copies[1], copies[0]);
        EXPECT_EQ(copies[2], copies[0]);
    }
}

// The motion mode (VZOPMD 1) decodes for the motion attempt time (MDPMAT)
// after motion and posts a symbol held in view again only once the detect
// rate (MDPMDR) has passed; both apply when the mode starts.
// (The quick-decode light-off wait, RDILQD, is set to 0 so that it plays no
// part in the gaps measured; the gaps are set by the motion AGC's lit
// frames, see the first phase.)
TEST(KxReaderSettings, MotionModePostsAHeldSymbolAtTheDetectRateWithinTheAttemptTime) {
    Reader r("motion");
    std::string abc = scene(r.dir, "abc123", "ABC123");
    std::string xyz = scene(r.dir, "xyz789", "XYZ789");
    std::string dark = darkScene(r.dir);
    std::string trace = scripted(r, dark,
                                 "@250 host ++++RDILPQD0\\r\n"
                                 "@300 host ++++MDPMPAT300,DR100\\r\n"
                                 "@400 host ++++VZOPPMD1\\r\n"
                                 "@1000 image " +
                                     abc +
                                     "\n"
                                     "@1600 host ++++MDPMPAT2000,DR800\\r\n"
                                     "@1650 host ++++VZOPPMD1\\r\n"
                                     "@1700 image " +
                                     dark +
                                     "\n"
                                     "@1800 image " +
                                     xyz +
                                     "\n"
                                     "@4300 host ++++MDPMPDR400\\r\n"
                                     "@4350 host ++++VZOPPMD1\\r\n"
                                     "@4400 image " +
                                     dark +
                                     "\n"
                                     "@4500 image " +
                                     abc + "\n",
                                 "6700");
    struct Phase {
        long long from, to;
        const char *text;
        long long rate; // MDPMDR, us
        size_t atLeast; // posts
        long long span; // the last post at most this long after the first
        long long late; // a post at most this long after the rate has passed
    } phases[] = {
        // The motion AGC lights one frame in up to seven while nothing moves,
        // and only a lit frame reads: at a 100 ms rate the next post waits
        // for the next lit frame.
        {1000000, 1600000, "ABC123", 100000, 2, 300000, 240000},
        {1800000, 4300000, "XYZ789", 800000, 3, 2000000, 40000},
        {4500000, 6700000, "ABC123", 400000, 5, 2000000, 40000},
    };
    for (const Phase &p : phases) {
        SCOPED_TRACE(p.from);
        std::vector<long long> posts = timesOf(trace, " main results 1 valid 1", p.from, p.to);
        ASSERT_GE(posts.size(), p.atLeast) << trace;
        for (size_t i = 1; i < posts.size(); ++i) {
            EXPECT_GE(posts[i] - posts[i - 1], p.rate);
            EXPECT_LT(posts[i] - posts[i - 1], p.rate + p.late);
        }
        EXPECT_LE(posts.back() - posts.front(), p.span);
        std::string sent;
        for (size_t i = 0; i < posts.size(); ++i)
            sent += p.text;
        EXPECT_EQ(hostOutBetween(trace, p.from, p.to), sent);
    }
}

// ---- service: the debug menu and the optical self-tests --------------------

// A frame of the sensor of one grey with dark 8 x 8 squares (PGM).
std::string greyScene(const std::string &dir, const std::string &name, uint8_t grey,
                      const std::vector<std::pair<int, int>> &squares = {}) {
    GreyImage img;
    img.width = 1280;
    img.height = 960;
    img.pixels.assign(size_t(img.width) * size_t(img.height), grey);
    for (auto [x, y] : squares)
        for (int r = y; r < y + 8; ++r)
            for (int c = x; c < x + 8; ++c)
                img.pixels[size_t(r) * size_t(img.width) + size_t(c)] = 60;
    std::string err, path = dir + "/" + name + ".pgm";
    EXPECT_TRUE(image_save_pgm(path, img, err)) << err;
    return path;
}

TEST(KxReaderService, TheDebugMenuHasSeventyThreeCommandsInFortyColumnCells) {
    Reader r("debugmenu");
    r.start({"--fast", "--control", r.control, "--trace", r.trace, "--image",
             scene(r.dir, "abc123", "ABC123")},
            true);
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    ASSERT_TRUE(r.outHas("\nCommand>> ")) << readFile(r.out);
    std::string menu = readFile(r.out);
    EXPECT_NE(menu.find("Debug Menu\r\nSelect a command\r\nNumber of commands: 73\r\n"
                        "( 1) Exit to ISP          " +
                        std::string(14, ' ') + "( 2) ** scu    test N/A **\r\n"),
              std::string::npos)
        << menu;
    EXPECT_NE(menu.find("(47) ** picture test N/A**" + std::string(14, ' ') +
                        "(48) ** storag FileSys Tests   N/A **\r\n"),
              std::string::npos);
    // (The console drops the blanks at a line's end.)
    EXPECT_NE(menu.find("(61) Configuration Cmd    " + std::string(14, ' ') +
                        "(62) MIPI Deserializer Tests\r\n"),
              std::string::npos);
    EXPECT_NE(menu.find("(71) Allocate Memory      " + std::string(14, ' ') +
                        "(72)\r\n(73)\r\n\nCommand>> "),
              std::string::npos);
    EXPECT_EQ(menu.find("(74)"), std::string::npos);

    // 11 answers; h11 (no help text) and 0 (no way back) show the menu again.
    r.type("11\r");
    EXPECT_TRUE(r.outHas("Command>> 11\r\nNo help available\r\n"));
    r.type("h11\r");
    EXPECT_TRUE(r.outHas("Command>> h11\r\n  ---"));
    r.type("0\r");
    EXPECT_TRUE(r.outHas("Command>> 0\r\n  ---"));
    r.type("66\r");
    EXPECT_TRUE(r.outHas("Non-inuse space (fordblks):        "));
    EXPECT_TRUE(r.outHas("Number non-inuse chunks (ordblks): "));
    // 33 starts the "debug" source: the symbol in view reaches the host.
    int port = openPort(path);
    ASSERT_GE(port, 0);
    r.type("33\r");
    EXPECT_EQ(readAnswer(port, "ABC123"), "ABC123");
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

// The focus-quality test: a qualification code read within the near limit
// of field 1 sets its result and sends its quality, three digits.
TEST(KxReaderService, AFocusTestCodeSetsItsResultAndSendsItsQuality) {
    Reader r("focus");
    std::string trace = scripted(r, scene(r.dir, "focus", "\\x01X\\G\\x02CO(201)4", {"--esc"}),
                                 "@500 host ++++FCTSXTMFQ\\r\n"
                                 "@600 host ++++FCTSXXN100\\r\n"
                                 "@700 host ++++FCTSXEN1\\r\n"
                                 "@1000 trigger press\n"
                                 "@1300 trigger release\n"
                                 "@1500 host ++++RDFBPVB2\\r\n"
                                 "@1600 host ++++RDQDGN1\\r\n",
                                 "2000");
    std::string host = hostOutText(trace);
    ASSERT_GE(host.size(), 3u) << trace;
    EXPECT_TRUE(std::all_of(host.begin(), host.begin() + 3, [](char c) { return std::isdigit(c); }))
        << host;
    EXPECT_EQ(host.substr(3), "<RD><QD N1=\\\"1\\\" /></RD>") << host;
    EXPECT_EQ(countBetween(trace, " indicate config", 1000000, 1300000), 2u);
}

// The cleanliness test of field 0 over a trigger held on an even grey
// frame passes after twenty frames; with four dark squares in the field it
// fails. Either way the result is kept and reading resumes.
TEST(KxReaderService, TheCleanlinessTestOverTwentyFramesOfTheLeftField) {
    struct Case {
        std::vector<std::pair<int, int>> squares;
        const char *report;
        const char *result;
    };
    const Case cases[] = {
        {{}, "*****Passed Cleanliness Test (00000 <= 00100)*****", "1"},
        {{{100, 100}, {300, 200}, {500, 600}, {200, 800}},
         "*****Failed Cleanliness Test (00256 > 00100)*****",
         "0"},
    };
    for (const Case &c : cases) {
        Reader r("cleanliness");
        std::string trace = scripted(r, greyScene(r.dir, "grey", 160, c.squares),
                                     "@500 host ++++FCTSXTMC0\\r\n"
                                     "@800 trigger press\n"
                                     "@3000 trigger release\n"
                                     "@3200 host ++++RDFBPVB2\\r\n"
                                     "@3300 host ++++RDQDGC0\\r\n",
                                     "3600");
        EXPECT_EQ(hostOutText(trace),
                  std::string(c.report) + "<RD><QD C0=\\\"" + c.result + "\\\" /></RD>")
            << trace.substr(0, 3000);
        long long verdict = timeOf(trace, " capture start 1280x960", 800000);
        EXPECT_EQ(countBetween(trace, " capture start 640x960", 800000, 3000000), 20u);
        EXPECT_GT(verdict, 0); // whole frames again after the test
        bool passed = std::string(c.report).find("Passed") != std::string::npos;
        EXPECT_EQ(countBetween(trace, " indicate genericBeep", 800000, 3600000), passed ? 1u : 0u);
        EXPECT_EQ(countBetween(trace, " indicate genericBlink", 800000, 3600000), passed ? 1u : 0u);
    }
}

} // namespace

TEST(KxReader, TheCaptureTestAtStartAndAStuckDataPin) {
    // A sound board: the decode task's open captures the test frame.
    {
        Reader r("capture");
        r.start({"--fast", "--run-ms", "1500", "--trace", r.trace});
        EXPECT_EQ(r.waitExit(), 0);
        std::string trace = readFile(r.trace);
        EXPECT_NE(trace.find(" capture start 32x2 light "), std::string::npos) << trace;
        EXPECT_NE(trace.find(" capture end\n"), std::string::npos);
        EXPECT_EQ(readFile(r.out).find("CIMCE_DATA pins stuck"), std::string::npos);
    }
    {
        Reader r("stuck");
        r.start(
            {"--fast", "--run-ms", "1500", "--fault", "data-pin 2 stuck 0", "--trace", r.trace});
        EXPECT_EQ(r.waitExit(), 0);
        EXPECT_NE(readFile(r.out).find("CIMCE_DATA pins stuck LOW (problem bits = 0x04)"),
                  std::string::npos)
            << readFile(r.out);
        EXPECT_NE(readFile(r.trace).find(" indicate imagerFailure"), std::string::npos)
            << readFile(r.trace);
    }
}

// ---- the flash chips -------------------------------------------------------------

TEST(KxReader, TheSerialFlashIsProbedAtStartAndItsFileMadeErased) {
    struct Case {
        const char *board; // the spiFlash line, or none
        const char *idLine;
        size_t idReads;
        const char *openLine;
    };
    const Case cases[] = {
        // the probe's reads, then the file system's identifications of the
        // chip, before and after it lays out the volume
        {nullptr, " spi id c22618\n", 1 + 2, " spiFlash active c22618\n"},
        {"spiFlash = w25q128jv\n", " spi id ef4018\n", 2 + 2, " spiFlash active ef4018\n"},
        {"spiFlash = none\n", " spi id ffffff\n", 2, " spiFlash no device\n"},
    };
    for (const Case &c : cases) {
        Reader r("flash");
        const std::string image = r.dir + "/f.img", board = r.dir + "/board.txt";
        std::vector<std::string> args = {"--flash",  image,  "--fast",  "--once",
                                         "--run-ms", "2000", "--trace", r.trace};
        if (c.board) {
            std::ofstream(board) << c.board;
            args.push_back("--board");
            args.push_back(board);
        }
        r.start(args);
        ASSERT_EQ(r.waitExit(), 0) << readFile(r.err);
        std::string t = readFile(r.trace);
        EXPECT_EQ(countOf(t, c.idLine), c.idReads) << t;
        EXPECT_EQ(countOf(t, c.openLine), 1u) << t;
        // Without its serial flash the reader starts all the same.
        EXPECT_NE(t.find("\n2000000 halt power off (run limit)\n"), std::string::npos) << t;
        EXPECT_NE(readFile(r.out).find("Starting App Main Task"), std::string::npos);
        // The file was made erased; a reader with its serial flash then laid
        // out its file system above the application partitions (4 MB).
        std::string bytes = readFile(image);
        ASSERT_EQ(bytes.size(), 17u << 20);
        // Erased but for the settings store's first sector, made live
        // (status word 0x0000 at 0x4000) on the first start.
        EXPECT_EQ(bytes.substr(0x4000, 2), std::string(2, '\0'));
        bytes.replace(0x4000, 2, "\xFF\xFF");
        const size_t fileSystemAt = (1u << 20) + (4u << 20);
        EXPECT_EQ(bytes.find_first_not_of('\xFF'),
                  c.board && std::string(c.board) == "spiFlash = none\n" ? std::string::npos
                                                                         : fileSystemAt);
    }
}

// What kxflash prints for FILE and its arguments; its exit status in *rc.
std::string kxflash(const std::string &image, const std::string &args, int *rc = nullptr) {
    std::string cmd = std::string(KXFLASH_PATH) + " " + image + " " + args + " 2>&1";
    std::string out;
    FILE *p = popen(cmd.c_str(), "r");
    if (!p)
        return out;
    char buf[4096];
    size_t n;
    while ((n = std::fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    int status = pclose(p);
    if (rc)
        *rc = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return out;
}

// The first start on an erased image lays out the file system; every start
// after it mounts what is there. A configuration code that is refused goes
// into ".error.log" once, and stays there across power cycles and runs.
TEST(KxReader, TheFileSystemIsLaidOutOnceAndKeepsTheErrorLog) {
    Reader r("files");
    const std::string image = r.dir + "/f.img", script = r.dir + "/script.txt";
    std::string bad = scene(r.dir, "bad", "\\x01Y\\G\\x02VZOPPPR0\\x03\\E", {"--esc"});
    std::ofstream(script) << "@1500 trigger press\n@1800 trigger release\n@2500 heap\n";
    r.start({"--flash", image, "--fast", "--control", r.control, "--trace", r.trace, "--image", bad,
             "--script", script});
    ASSERT_TRUE(r.traceHas(" control heap\n")) << readFile(r.err);
    std::string first = readFile(r.out);
    EXPECT_EQ(countOf(first, "Could not initialize file system. Error: 207. Attempting to format. "
                             "\r\n"),
              1u)
        << first;
    EXPECT_EQ(countOf(first, "Formatted: 0\r\n"), 1u);
    EXPECT_EQ(countOf(first, "Mounted: 0\r\n"), 1u);
    r.command("power-cycle");
    ASSERT_TRUE(r.outHas("Mounted: 0\r\n", 2));
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    std::string both = readFile(r.out);
    EXPECT_EQ(countOf(both, "Attempting to format"), 1u) << both;
    int rc = -1;
    std::string log = kxflash(image, "cat .error.log", &rc);
    EXPECT_EQ(rc, 0) << log;
    EXPECT_EQ(countOf(log, "Invalid config code! -6"), 1u) << log;

    // A new run on the image: mounted as it is, the log as it was.
    Reader again("files-again");
    again.start({"--flash", image, "--fast", "--once", "--run-ms", "1500"});
    EXPECT_EQ(again.waitExit(), 0) << readFile(again.err);
    std::string out = readFile(again.out);
    EXPECT_EQ(countOf(out, "Mounted: 0\r\n"), 1u) << out;
    EXPECT_EQ(countOf(out, "Attempting to format"), 0u) << out;
    log = kxflash(image, "cat .error.log", &rc);
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(countOf(log, "Invalid config code! -6"), 1u) << log;
    std::string check = kxflash(image, "check", &rc);
    EXPECT_EQ(rc, 0) << check;
    EXPECT_NE(check.find("consistent\n"), std::string::npos) << check;
}

// kxflash lists, reads and writes the reader's files in an image, and says
// when there is nothing to read.
TEST(KxFlash, ListsReadsAndWritesTheReadersFiles) {
    TempDir tmp("kxflash");
    const std::string image = tmp.path() + "/f.img", src = tmp.path() + "/src.txt";
    int rc = -1;
    kxflash(image, "ls", &rc);
    EXPECT_EQ(rc, 1); // no such image
    std::ofstream(src) << "first line\nsecond\n";
    EXPECT_EQ(kxflash(image, "put notes.txt " + src, &rc), "");
    EXPECT_EQ(rc, 0);
    std::string big(100000, 'b');
    std::ofstream(src, std::ios::trunc) << big;
    EXPECT_EQ(kxflash(image, "put big.bin " + src, &rc), "");
    EXPECT_EQ(rc, 0);
    EXPECT_EQ(kxflash(image, "ls", &rc), "        18  notes.txt\n    100000  big.bin\n");
    EXPECT_EQ(kxflash(image, "cat notes.txt", &rc), "first line\nsecond\n");
    EXPECT_EQ(kxflash(image, "cat big.bin", &rc), big);
    std::string none = kxflash(image, "cat missing.txt", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(none.find("missing.txt: no such file"), std::string::npos) << none;
    std::string badName = kxflash(image, "cat ../x", &rc);
    EXPECT_EQ(rc, 1);
    std::string check = kxflash(image, "check", &rc);
    EXPECT_EQ(rc, 0) << check;
    EXPECT_NE(check.find("files 2, directories 1, bytes 100018\n"), std::string::npos) << check;
    kxflash(image, "frobnicate", &rc);
    EXPECT_EQ(rc, 2);
    // An erased image holds no volume: nothing to list or check.
    const std::string blank = tmp.path() + "/blank.img";
    std::ofstream(blank, std::ios::binary) << std::string(17u << 20, '\xFF');
    std::string msg = kxflash(blank, "ls", &rc);
    EXPECT_EQ(rc, 1);
    EXPECT_NE(msg.find("no volume"), std::string::npos) << msg;
    EXPECT_EQ(readFile(blank).find_first_not_of('\xFF'), std::string::npos); // untouched
}

TEST(KxReader, AFlashFileOfAnotherSizeIsRefused) {
    Reader r("flash-size");
    const std::string image = r.dir + "/f.img";
    std::ofstream(image) << "seventeen bytes..";
    r.start({"--flash", image, "--fast", "--run-ms", "100"});
    EXPECT_EQ(r.waitExit(), 1);
    EXPECT_NE(readFile(r.err).find(image + ": 17 bytes; a flash image holds 17825792"),
              std::string::npos)
        << readFile(r.err);
    EXPECT_EQ(readFile(image), "seventeen bytes..");
}

// The control commands in the process itself, over the drivers.
TEST(KxReaderControl, FlashFaultsAndCounts) {
    TempDir tmp("kxreader-flash");
    const std::string tracePath = tmp.file("trace.txt");
    int fd = open(tracePath.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND, 0644);
    ASSERT_GE(fd, 0);
    reader_traceOpen(fd, 0);
    std::vector<uint8_t> nor(SIM_NOR_BYTES, 0xFF), spi(SIM_SPI_FLASH_BYTES, 0xFF), otp(512, 0xFF);
    SimFlashMemory memory;
    memory.nor = nor.data();
    memory.spi = spi.data();
    memory.otp = otp.data();
    sim_flashSetMemory(memory);
    SimConfig cfg;
    cfg.echoConsole = false;
    simtest::boot(cfg);
    sim_setTraceSink([](void *, const char *text) { reader_trace("%s", text); }, nullptr);
    static std::string halted;
    sim_setHaltHandler([](SimHaltCause, const char *detail) {
        halted = detail;
        throw 1;
    });
    interrupt_init();
    timer_init();
    os_init();
    cpu_enableInterrupts();
    flash_enableWrite();
    const uint8_t data[4] = {1, 2, 3, 4};
    reader_runControlLine("flash ops");
    EXPECT_EQ(flash_write(0x10000, data, 4), 0);
    reader_runControlLine("flash fail nor 1");
    EXPECT_EQ(flash_write(0x10010, data, 4), ERR_FLASHPROG);
    reader_runControlLine("flash cut nor 2");
    reader_runControlLine("flash clear");
    EXPECT_EQ(flash_write(0x10020, data, 4), 0);
    for (const char *bad :
         {"flash cut", "flash cut usb 1", "flash cut nor 0", "flash fail spi x", "flash ops now"})
        reader_runControlLine(bad);
    reader_runControlLine("flash cut nor 2");
    bool cut = false;
    try {
        flash_write(0x10030, data, 4);
    } catch (int) {
        cut = true;
    }
    EXPECT_TRUE(cut);
    EXPECT_EQ(halted, "flash cut");
    reader_runControlLine("flash ops");
    sim_setHaltHandler(nullptr);
    sim_setTraceSink(nullptr, nullptr);
    sim_flashSetMemory(SimFlashMemory{});
    reader_traceOpen(-1, 0);
    close(fd);
    std::string t = readFile(tracePath);
    // Two words, one failed (the write ends there), two, the second of two
    // cut: seven programs since power-on.
    EXPECT_NE(t.find(" flash ops nor 0 spi 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" flash cut nor 7\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" flash ops nor 7 spi 0\n"), std::string::npos) << t;
    EXPECT_NE(t.find(" nor program 0x10030 +2\n"), std::string::npos) << t;
    EXPECT_EQ(nor[0x10020], 1); // cleared before the words that followed
}

// ---- settings kept in the flash ------------------------------------------------

// What the host port took since `got` was last read, appended to it.
bool portShows(int port, std::string &got, const std::string &what) {
    return waitFor([&] {
        char buf[512];
        ssize_t n;
        while ((n = read(port, buf, sizeof buf)) > 0)
            got.append(buf, size_t(n));
        return got.find(what) != std::string::npos;
    });
}

const std::string answerOk = "<Response Val=\"0\" Description=\"none\" />";

// The host port opened with every answer on (a first line is not taken).
int openAnswering(const std::string &path) {
    int port = openPort(path);
    if (port < 0)
        return port;
    typeLine(port, "");
    typeLine(port, "++++RDFBPVB2");
    typeLine(port, "++++RDFWGMJ");
    std::string got;
    bool answered = portShows(port, got, "<RD><FW MJ=\"1\" /></RD>");
    if (!answered) {
        close(port);
        return -1;
    }
    return port;
}

// A command answered in full (up to `until`); the answer.
std::string ask(int port, const std::string &command, const std::string &until) {
    std::string got;
    typeLine(port, command);
    portShows(port, got, until);
    return got;
}

// Settings saved through the host port are in the flash file: they last
// through power cycles and into a new run on the file; CFR[^AL] clears
// them; a cut during a save restarts the reader with the old or the new
// value; a sector that fills moves to the other one.
TEST(KxReaderSettings, SavedSettingsLastThroughPowerCyclesAndRuns) {
    Reader r("settings-store");
    const std::string flash = r.dir + "/f.img", image = scene(r.dir, "abc123", "ABC123");
    r.start({"--flash", flash, "--image", image, "--control", r.control, "--trace", r.trace});
    const std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    int port = openAnswering(path);
    ASSERT_GE(port, 0);
    EXPECT_EQ(ask(port, "++++VZOPSPXA=,SX/0D/0A", answerOk), answerOk);
    EXPECT_EQ(ask(port, "++++RDTCSMD0", answerOk), answerOk);
    // A qualification result: a word of its own in the settings store.
    EXPECT_EQ(ask(port, "++++RDQDPSP1", answerOk), answerOk);
    EXPECT_TRUE(r.traceHas(" nor program 0x40"));
    close(port);
    r.command("power-cycle");
    ASSERT_TRUE(r.traceHas(" boot 2 (power cycle)\n"));
    // The stored settings are back, and a read sends the data with them.
    port = openAnswering(path);
    ASSERT_GE(port, 0);
    EXPECT_EQ(ask(port, "++++RDTCGMD", "</RD>"), "<RD><TC MD=\"0\" /></RD>");
    EXPECT_EQ(ask(port, "++++RDQDGSP", "</RD>"), "<RD><QD SP=\"1\" /></RD>");
    EXPECT_EQ(ask(port, "++++VZOPPMD9", "ABC123\r\n"), answerOk + "A=ABC123\r\n");
    close(port);
    r.command("off");
    ASSERT_EQ(r.waitExit(), 0) << readFile(r.err);

    // A new run on the file.
    Reader again("settings-store-again");
    again.start(
        {"--flash", flash, "--image", image, "--control", again.control, "--trace", again.trace});
    const std::string path2 = again.portPath();
    ASSERT_FALSE(path2.empty()) << readFile(again.err);
    port = openAnswering(path2);
    ASSERT_GE(port, 0);
    EXPECT_EQ(ask(port, "++++RDTCGMD", "</RD>"), "<RD><TC MD=\"0\" /></RD>");
    EXPECT_EQ(ask(port, "++++VZOPPMD9", "ABC123\r\n"), answerOk + "A=ABC123\r\n");
    // CFR[^AL] clears them: after a power cycle the defaults, the data
    // alone.
    EXPECT_EQ(ask(port, "++++CFR[^AL]", answerOk), answerOk);
    close(port);
    again.command("power-cycle");
    ASSERT_TRUE(again.traceHas(" boot 2 (power cycle)\n"));
    port = openAnswering(path2);
    ASSERT_GE(port, 0);
    EXPECT_EQ(ask(port, "++++RDTCGMD", "</RD>"), "<RD><TC MD=\"1\" /></RD>");
    EXPECT_EQ(ask(port, "++++VZOPPMD9", "ABC123"), answerOk + "ABC123");
    // Nothing follows the data: the next answer comes right after it.
    EXPECT_EQ(ask(port, "++++RDTCGMD", "</RD>"), "<RD><TC MD=\"1\" /></RD>");

    // The power goes during the third flash step of a save: the reader
    // starts again and reads the old value or the new one.
    again.command("flash cut nor 3");
    EXPECT_TRUE(again.traceHas(" control flash cut nor 3"));
    typeLine(port, "++++RDTCSMD2");
    EXPECT_TRUE(again.traceHas(" halt power cycle (flash cut)\n"));
    EXPECT_TRUE(again.traceHas(" boot 3 (power cycle)\n"));
    close(port);
    port = openAnswering(path2);
    ASSERT_GE(port, 0);
    std::string md = ask(port, "++++RDTCGMD", "</RD>");
    EXPECT_TRUE(md == "<RD><TC MD=\"1\" /></RD>" || md == "<RD><TC MD=\"2\" /></RD>") << md;

    // Long settings saved again and again fill the sector: the records
    // move to the other one.
    for (int i = 0; i < 30; ++i)
        ASSERT_EQ(ask(port, "++++RDRRSIS\"" + std::string(300, char('a' + i % 2)) + "\"", answerOk),
                  answerOk)
            << i;
    EXPECT_TRUE(again.outHas("Flash memory low, switching sectors"));
    EXPECT_TRUE(again.outHas("changeover complete"));
    EXPECT_TRUE(again.traceHas(" nor erase 0x4000\n"));
    EXPECT_EQ(ask(port, "++++RDRRGIS", "</RD>"),
              "<RD><RR IS=\"" + std::string(300, 'b') + "\" /></RD>");
    close(port);
    again.command("off");
    EXPECT_EQ(again.waitExit(), 0);
}

// ---- feedback, power states and user events ------------------------------------

// The tones of a 16-bit mono WAV file: runs of non-silent samples with
// their start, length (samples), mean frequency (from the sign changes)
// and peak.
struct WavTone {
    size_t start, length;
    double hz;
    int peak;
};
std::vector<WavTone> wavTones(const std::string &path, uint32_t *rate) {
    std::string w = readFile(path);
    std::vector<WavTone> tones;
    if (w.size() < 44 || w.compare(0, 4, "RIFF") != 0 || w.compare(8, 8, "WAVEfmt ") != 0)
        return tones;
    auto u32 = [&](size_t at) {
        return uint32_t(uint8_t(w[at])) | uint32_t(uint8_t(w[at + 1])) << 8 |
               uint32_t(uint8_t(w[at + 2])) << 16 | uint32_t(uint8_t(w[at + 3])) << 24;
    };
    *rate = u32(24);
    uint32_t bytes = u32(40);
    EXPECT_EQ(bytes, w.size() - 44);
    size_t n = std::min<size_t>(bytes, w.size() - 44) / 2;
    auto sample = [&](size_t i) {
        return int(
            int16_t(uint16_t(uint8_t(w[44 + 2 * i])) | uint16_t(uint8_t(w[45 + 2 * i])) << 8));
    };
    for (size_t i = 0; i < n;) {
        if (sample(i) == 0) {
            ++i;
            continue;
        }
        WavTone t{i, 0, 0, 0};
        size_t changes = 0;
        int last = sample(i);
        while (i < n && sample(i) != 0) {
            if ((sample(i) > 0) != (last > 0))
                ++changes;
            last = sample(i);
            t.peak = std::max(t.peak, std::abs(sample(i)));
            ++i;
        }
        t.length = i - t.start;
        t.hz = double(changes) / 2.0 / (double(t.length) / *rate);
        tones.push_back(t);
    }
    return tones;
}

std::string zintScene(const std::string &dir) {
    std::string png = dir + "/abc123.png";
    std::string command = "zint -b CODE128 -d ABC123 --scale=2 --notext -o " + png + " >/dev/null";
    EXPECT_EQ(std::system(command.c_str()), 0);
    return png;
}

// A good read on the board in virtual microseconds: the beep at 2730 Hz for
// 80 ms, the green LED from 1 ms after it for 100 ms, the motor for 80 ms;
// a lower volume lowers the beeper's duty. The WAV file holds the tones;
// two runs give the same trace and the same file.
TEST(KxReaderFeedback, AGoodReadBeepsBlinksAndVibratesAndTheWavHoldsItsTones) {
    std::string traces[2], wavs[2];
    for (int run = 0; run < 2; ++run) {
        Reader r("feedback");
        std::string path = r.dir + "/script.txt", wav = r.dir + "/out.wav";
        std::ofstream(path) << "@1500 trigger press\n@1800 trigger release\n"
                               "@2000 host ++++FBGRPVO50\\r\n"
                               "@2500 trigger press\n@2800 trigger release\n";
        r.start({"--fast", "--once", "--run-ms", "3200", "--image", zintScene(r.dir), "--script",
                 path, "--trace", r.trace, "--beeper", wav});
        ASSERT_EQ(r.waitExit(), 0) << readFile(r.err);
        std::string t = readFile(r.trace);
        EXPECT_EQ(hostOutText(t), "ABC123ABC123");
        long long read = timeOf(t, " indicate goodRead", 1500000);
        long long beep = timeOf(t, " beeper 2730 Hz 50 %", read);
        long long green = timeOf(t, " led-green 2730 Hz 100 %", read);
        long long motor = timeOf(t, " motor high", read);
        ASSERT_GT(read, 0) << t;
        ASSERT_GT(beep, read) << t;
        EXPECT_LE(beep - read, 2000);
        EXPECT_NEAR(double(green - beep), 1000.0, 50.0);
        EXPECT_NEAR(double(timeOf(t, " beeper off", beep) - beep), 80000.0, 50.0);
        EXPECT_NEAR(double(timeOf(t, " led-green off", green) - green), 100000.0, 50.0);
        EXPECT_NEAR(double(motor), double(beep), 50.0);
        EXPECT_NEAR(double(timeOf(t, " motor low", motor) - motor), 80000.0, 50.0);
        EXPECT_EQ(countBetween(t, " tone 2730 Hz 80 ms duty 50 %", read, 1900000), 1u) << t;
        EXPECT_EQ(countBetween(t, " tone 2730 Hz 80 ms duty 25 %", 2500000, 3200000), 1u) << t;
        // The file: the start-up and comm tones, then the two reads.
        uint32_t rate = 0;
        std::vector<WavTone> tones = wavTones(wav, &rate);
        ASSERT_EQ(rate, 44100u);
        std::vector<WavTone> reads;
        for (const WavTone &w : tones) {
            if (w.start >= size_t(1.5 * rate))
                reads.push_back(w);
        }
        ASSERT_EQ(reads.size(), 2u);
        for (const WavTone &w : reads) {
            EXPECT_NEAR(double(w.length), 0.080 * rate, 2.0);
            EXPECT_NEAR(w.hz, 2730.0, 40.0);
        }
        EXPECT_NEAR(double(reads[0].start) / rate, double(beep) / 1e6, 0.001);
        EXPECT_NEAR(double(reads[1].peak), reads[0].peak / 2.0, 2.0); // duty 25 %: half as loud
        EXPECT_NEAR(double(readFile(wav).size() - 44) / 2 / rate, 3.2, 0.001);
        traces[run] = t;
        for (size_t at; (at = traces[run].find(r.dir)) != std::string::npos;)
            traces[run].replace(at, r.dir.size(), "DIR");
        wavs[run] = readFile(wav);
    }
    EXPECT_EQ(traces[0], traces[1]);
    EXPECT_TRUE(wavs[0] == wavs[1]);
}

// Configuration codes: a good one beeps once at 2800 Hz 50 ms after its
// indication starts; one whose command fails beeps three times 200 ms at
// 2800 Hz 100 ms apart and blinks red three times. An indication by name,
// once and again and again.
TEST(KxReaderFeedback, ConfigurationCodesAndIndicationsByName) {
    Reader r("codes");
    std::string good = scene(r.dir, "config", "\\x01Y\\G\\x02VZOPPPXB=\\x03\\E", {"--esc"});
    std::string bad = scene(r.dir, "bad", "\\x01Y\\G\\x02VZOPPPR0\\x03\\E", {"--esc"});
    std::string t = scripted(r, good,
                             "@1500 trigger press\n@1800 trigger release\n@2400 image " + bad +
                                 "\n@2500 trigger press\n@2800 trigger release\n"
                                 "@5000 host ++++FBINXAIgoodRead\\r\n"
                                 "@6000 host ++++FBINXP11\\r\n"
                                 "@8000 host ++++FBINXP10\\r\n",
                             "9500");
    long long config = timeOf(t, " indicate config", 1500000);
    ASSERT_GT(config, 0) << t;
    long long beep = timeOf(t, " beeper 2800 Hz 50 %", config);
    long long tone = timeOf(t, " tone 2800 Hz 80 ms duty 50 %", config);
    ASSERT_GT(beep, 0) << t;
    EXPECT_GT(tone, beep);
    EXPECT_LT(tone, 2400000);
    // It plays after the good read's pattern (120 ms), its beep 50 ms in.
    long long goodReadEnd = timeOf(t, " led-green off", config);
    EXPECT_NEAR(double(beep - goodReadEnd), 50000.0 + 20000.0 + 1000.0, 1500.0) << t;

    long long failed = timeOf(t, " indicate error", 2500000);
    ASSERT_GT(failed, 0) << t;
    EXPECT_GE(countBetween(t, " tone 2800 Hz 200 ms duty 50 %", failed, 4500000), 3u) << t;
    long long first = timeOf(t, " tone 2800 Hz 200 ms", failed);
    long long second = timeOf(t, " tone 2800 Hz 200 ms", first + 1);
    EXPECT_NEAR(double(second - first), 300000.0, 1000.0);
    EXPECT_GE(countBetween(t, " led-red 2730 Hz 100 %", failed, 4500000), 3u) << t;

    EXPECT_EQ(countBetween(t, " tone 2730 Hz 80 ms duty 50 %", 5000000, 5500000), 1u) << t;
    size_t repeated = countBetween(t, " tone 2730 Hz 80 ms duty 50 %", 6000000, 8000000);
    EXPECT_GE(repeated, 10u) << t;
    EXPECT_EQ(countBetween(t, " tone ", 8200000, 9500000), 0u) << t;
}

// The virtual time (us) of the first trace line that is exactly `text`
// after its time stamp, at or after `from`; -1 when there is none.
long long timeOfLine(const std::string &trace, const std::string &text, long long from = 0) {
    std::istringstream in(trace);
    std::string line;
    while (std::getline(in, line)) {
        long long us = std::strtoll(line.c_str(), nullptr, 10);
        size_t space = line.find(' ');
        if (us >= from && space != std::string::npos && line.substr(space + 1) == text)
            return us;
    }
    return -1;
}

// Standby 5.0 s and sleep 8.6 s after the last host byte; a host byte
// wakes the reader and the count starts again; a trigger press wakes it
// and reads; PMES sleeps at once and the commands go on after the wake.
TEST(KxReaderPower, StandbySleepAndTheWakeSources) {
    Reader r("power");
    std::string t = scripted(r, zintScene(r.dir),
                             "@1000 host ++++PMSBPEN1\\r\n"
                             "@1100 host ++++PMSMPEN1\\r\n"
                             "@12000 host +\n"
                             "@12500 host +++PMSMGMC\\r\n"
                             "@24000 trigger press\n@24300 trigger release\n"
                             "@25000 host ++++PMES\\r\n"
                             "@26000 trigger press\n@26300 trigger release\n"
                             "@26500 host ++++PMSMGMC\\r\n",
                             "27000");
    // The countdown runs every 10 ms: it starts on the pass after the last
    // byte and a state is entered on the first pass past its time-out.
    long long lastByte = 1100000 + 13 * 87;
    long long standby = timeOfLine(t, "power standby", 1100000);
    long long sleep = timeOfLine(t, "sleep", 1100000);
    EXPECT_NEAR(double(standby - lastByte), 5000000.0, 30000.0) << t;
    EXPECT_NEAR(double(sleep - lastByte), 8600000.0, 30000.0) << t;
    EXPECT_LE(sleep - timeOfLine(t, "power sleep", 1100000), 1000) << t;
    // Asleep: nothing but the host port's sleep clock until the host byte.
    EXPECT_EQ(countBetween(t, " ", sleep + 1, 12000000),
              countBetween(t, " host port settings", sleep + 1, 12000000))
        << t;
    EXPECT_EQ(timeOfLine(t, "wake uart", sleep), 12000016) << t;
    long long standby2 = timeOfLine(t, "power standby", 12000000);
    long long sleep2 = timeOfLine(t, "sleep", 12000100);
    EXPECT_NEAR(double(standby2 - 12500000), 5000000.0, 30000.0) << t;
    EXPECT_NEAR(double(sleep2 - 12500000), 8600000.0, 30000.0) << t;
    EXPECT_NE(hostOutText(t).find("MC=\\\"1\\\""), std::string::npos) << hostOutText(t);
    // The trigger wakes it, and the press reads.
    EXPECT_EQ(timeOfLine(t, "wake gpio 11", sleep2), 24000000) << t;
    long long read = timeOf(t, " main results 1 valid 1", 24000000);
    ASSERT_GT(read, 0);
    EXPECT_LT(read, 24300000);
    // PMES: asleep at once, woken by the trigger; the next command answers.
    long long pmes = timeOfLine(t, "sleep", 25000000);
    EXPECT_LT(pmes - 25000000, 2000);
    EXPECT_EQ(timeOfLine(t, "wake gpio 11", pmes), 26000000) << t;
    EXPECT_EQ(countBetween(t, " host-out", pmes, 26000000), 0u);
    EXPECT_GE(countBetween(t, " host-out", 26500000, 27000000), 10u) << t;
    size_t reads = 0;
    for (size_t at = hostOutText(t).find("ABC123"); at != std::string::npos;
         at = hostOutText(t).find("ABC123", at + 1))
        ++reads;
    EXPECT_EQ(reads, 2u);
}

// User events from the host: a decode of 3 s over a blank scene, the good
// read as a test pattern, and event 5 with a command's event type dropped.
TEST(KxReaderUserEvents, ADecodeForItsTimeATestPatternAndNoForeignEvent) {
    Reader r("events");
    std::string t = scripted(r, blankScene(r.dir),
                             "@1000 host ++++RDCMXEV1,P11,P20,P33000\\r\n"
                             "@5000 host ++++RDCMXEV4,P10\\r\n"
                             "@5500 host ++++RDCMXEV5,P1268435478\\r\n",
                             "6000");
    EXPECT_GE(countBetween(t, " capture start", 1000000, 1200000), 1u) << t;
    EXPECT_GE(countBetween(t, " capture start", 3700000, 4000000), 1u) << t;
    EXPECT_EQ(countBetween(t, " capture start", 4200000, 6000000), 0u) << t;
    EXPECT_EQ(countBetween(t, " indicate goodRead", 5000000, 5100000), 1u) << t;
    EXPECT_EQ(countBetween(t, " tone 2730 Hz 80 ms", 5000000, 5300000), 1u) << t;
    // Nothing but the command's own handling after the event-5 command.
    EXPECT_EQ(countBetween(t, "MAIN unhandled", 0, 6000000), 0u);
    EXPECT_EQ(hostOutText(t), "") << t;
}

// Settings typed on the host port change what the reader sends: a prefix
// and suffix with a single read, a symbology switched off and on, the AIM
// identifier, and a qualification result set and read back.
TEST(KxReader, SettingsOnTheHostPortShapeTheReads) {
#ifndef KX_ZINT_PNG
    GTEST_SKIP() << "zint's PNG files need the image codecs";
#else
    Reader r("settings");
    std::string png = r.dir + "/code39.png", out, errText;
    ASSERT_EQ(toolkit_run_command(
                  {"zint", "-b", "CODE39", "-d", "ABC123", "--scale=2", "--notext", "-o", png}, out,
                  errText),
              0)
        << errText;
    r.start({"--fast", "--control", r.control, "--trace", r.trace, "--image", png});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    int port = openPort(path);
    ASSERT_GE(port, 0);
    const std::string ok = "<Response Val=\"0\" Description=\"none\" />";
    auto frames = [&] { return countOf(readFile(r.trace), " capture end\n"); };

    // Raw commands answer only errors unless the response level asks for XML
    // (from the next command on).
    typeLine(port, "++++RDFBPVB2");
    typeLine(port, "++++VZOPPPXA=,SX/0D/0A");
    EXPECT_EQ(readAnswer(port, ok), ok);
    typeLine(port, "++++VZOPPMD9");
    EXPECT_EQ(readAnswer(port, "A=ABC123\r\n"), ok + "A=ABC123\r\n");

    // Code 39 off: one more cycle reads nothing (the decode task decodes
    // its frame before the main task takes the next command).
    typeLine(port, "++++SYCO39PEN0");
    EXPECT_EQ(readAnswer(port, ok), ok);
    size_t before = frames();
    typeLine(port, "++++VZOPPMD9");
    EXPECT_EQ(readAnswer(port, ok), ok);
    EXPECT_TRUE(waitFor([&] { return frames() > before; })) << readFile(r.trace);
    typeLine(port, "++++RDFWGMN");
    EXPECT_EQ(readAnswer(port, "<RD><FW MN=\"11\" /></RD>"), "<RD><FW MN=\"11\" /></RD>");

    // On again, with the AIM identifier before the data.
    typeLine(port, "++++SYCO39PEN1");
    EXPECT_EQ(readAnswer(port, ok), ok);
    typeLine(port, "++++VZOPPAS1");
    EXPECT_EQ(readAnswer(port, ok), ok);
    typeLine(port, "++++VZOPPMD9");
    EXPECT_EQ(readAnswer(port, "A=]A0ABC123\r\n"), ok + "A=]A0ABC123\r\n");

    typeLine(port, "++++RDQDSIS1");
    EXPECT_EQ(readAnswer(port, ok), ok);
    typeLine(port, "++++RDQDGIS");
    EXPECT_EQ(readAnswer(port, "<RD><QD IS=\"1\" /></RD>"), "<RD><QD IS=\"1\" /></RD>");
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
#endif
}

// ---- the configuration lock and the reader's identity ----------------------

// What a kxsign command prints.
std::string kxsignOutput(const std::string &args) {
    std::string out;
    FILE *p = popen((std::string(KXSIGN_PATH) + " " + args).c_str(), "r");
    if (!p)
        return out;
    char buf[256];
    size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0)
        out.append(buf, n);
    pclose(p);
    return out;
}

// The raw bytes kxhost printed ("< raw \"...\"" lines), joined, escapes as
// kxhost wrote them.
std::string hostRawText(const std::string &out) {
    std::string text;
    std::istringstream in(out);
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("< raw \"", 0) == 0 && line.size() > 8)
            text += line.substr(7, line.size() - 8);
    }
    return text;
}

TEST(KxReader, TheLockAndTheSerialNumberOutliveAPowerCycle) {
    Reader r("lock");
    const std::string flash = r.dir + "/f.img";
    r.start({"--control", r.control, "--trace", r.trace, "--flash", flash});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    std::string out = runHost({"--wait", "1500", path, "raw:++++RDFWGMJ,MN,VS\\r", "wait:1500"});
    EXPECT_NE(
        hostRawText(out).find("<RD><FW MJ=\\x221\\x22 MN=\\x2211\\x22 VS=\\x221.11.7\\x22 /></RD>"),
        std::string::npos)
        << out;
    int port = openPort(path);
    ASSERT_GE(port, 0);
    const std::string ok = "<Response Val=\"0\" Description=\"none\" />";
    typeLine(port, "++++RDFBSVB2"); // answered from now on, also after a power cycle
    typeLine(port, "++++RDRRPSN\"KX00000001\"");
    EXPECT_EQ(readAnswer(port, ok), ok);
    const std::string lockCode = kxsignOutput("lock 1234");
    ASSERT_EQ(lockCode.size(), 51u);
    typeLine(port, "++++" + lockCode);
    EXPECT_EQ(readAnswer(port, ok), ok);
    // Locked: a change is refused, its echo stops short of nothing secret.
    typeLine(port, "++++RDTCSMD0");
    EXPECT_EQ(readAnswer(port, "Cmd err (-23) - RDTCSMD0\r\n"), "Cmd err (-23) - RDTCSMD0\r\n");
    typeLine(port, "++++STFSXLSx,RA1");
    EXPECT_EQ(readAnswer(port, "Cmd err (-23) - STFSXLSx,RA1\r\n"),
              "Cmd err (-23) - STFSXLSx,RA1\r\n");
    typeLine(port, "++++RDTCGMD");
    EXPECT_EQ(readAnswer(port, "<RD><TC MD=\"1\" /></RD>"), "<RD><TC MD=\"1\" /></RD>");
    // A wrong unlock code shows only its name.
    std::string wrong = kxsignOutput("unlock 4321");
    typeLine(port, "++++" + wrong);
    std::string refused = "<Response Val=\"-6\" Description=\"INVAL\" />";
    std::string got = readAnswer(port, refused);
    EXPECT_EQ(got.find(wrong.substr(7)), std::string::npos) << got;
    close(port);

    r.command("power-cycle");
    EXPECT_TRUE(r.traceHas(" boot 2 (power cycle)\n"));
    port = openPort(path);
    ASSERT_GE(port, 0);
    typeLine(port, "++++RDRRGSN");
    EXPECT_EQ(readAnswer(port, "<RD><RR SN=\"KX00000001\" /></RD>"),
              "<RD><RR SN=\"KX00000001\" /></RD>");
    typeLine(port, "++++RDTCSMD0");
    EXPECT_EQ(readAnswer(port, "Cmd err (-23) - RDTCSMD0\r\n"), "Cmd err (-23) - RDTCSMD0\r\n");
    // The unlock code of the lock code unlocks; a second serial is -23.
    std::string unlock = lockCode;
    unlock[5] = 'U';
    typeLine(port, "++++" + unlock);
    EXPECT_EQ(readAnswer(port, ok), ok);
    typeLine(port, "++++RDRRPSN\"KX00000002\"");
    const std::string second = "<Response Val=\"-23\" Description=\"LOCKED\" />";
    EXPECT_NE(readAnswer(port, second).find(second), std::string::npos);
    typeLine(port, "++++RDTCSMD2");
    EXPECT_EQ(readAnswer(port, ok), ok);
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}

#ifdef KX_ZINT_PNG
// A configuration code that begins with a lock code: read on an unlocked
// reader it sets what it carries and leaves the reader locked.
TEST(KxReader, ALockCodeInAConfigurationCodeLeavesTheReaderLocked) {
    Reader r("lockcode");
    std::string barcode = kxsignOutput("lock 2468 RDTCSMD0");
    ASSERT_GT(barcode.size(), 51u);
    std::string escaped = "\\x01Y\\G\\x02";
    for (char c : barcode) {
        if (c == '\x03')
            escaped += "\\x03";
        else if (c == '\x04')
            escaped += "\\E";
        else
            escaped += c;
    }
    SymbolPlacement placement;
    placement.moduleSize = 3;
    RenderOptions opts;
    ZintOptions zint;
    zint.extraArgs = {"--esc"};
    std::string err;
    GreyImage img = render_zint("QRCODE", escaped, placement, opts, nullptr, &err, zint);
    ASSERT_GT(img.width, 0) << err;
    std::string image = r.dir + "/lock.pgm";
    ASSERT_TRUE(image_save_pgm(image, img, err)) << err;
    r.start({"--control", r.control, "--trace", r.trace, "--image", image});
    std::string path = r.portPath();
    ASSERT_FALSE(path.empty()) << readFile(r.err);
    int port = openPort(path);
    ASSERT_GE(port, 0);
    r.command("trigger press");
    EXPECT_TRUE(r.traceHas(" indicate config"));
    r.command("trigger release");
    typeLine(port, "++++RDTCGMD");
    EXPECT_EQ(readAnswer(port, "<RD><TC MD=\"0\" /></RD>"), "<RD><TC MD=\"0\" /></RD>");
    typeLine(port, "++++RDTCSMD1");
    EXPECT_EQ(readAnswer(port, "Cmd err (-23) - RDTCSMD1\r\n"), "Cmd err (-23) - RDTCSMD1\r\n");
    // An interactive collection cannot close past the lock either.
    typeLine(port, "++++UICND");
    EXPECT_EQ(readAnswer(port, "Cmd err (-23) - UICND\r\n"), "Cmd err (-23) - UICND\r\n");
    close(port);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
}
#endif

// Files from a host in packet mode: a transfer announced with RD FS and
// sent as RD FD is stored and listed (by the reader and by kxflash);
// names that climb out of the volume or are the reader's own are refused.
// A raw firmware image is written only with a valid signature: unsigned
// or altered, -6 and no erase; signed, the parallel flash is erased and
// programmed and the reader restarts.
TEST(KxReaderFiles, TransfersStoreListAndWriteOnlySignedFirmware) {
    Reader r("filecmds");
    const std::string image = r.dir + "/f.img";
    r.start({"--flash", image, "--control", r.control, "--trace", r.trace, "--link", r.link});
    ASSERT_FALSE(r.portPath().empty()) << readFile(r.err);
    ASSERT_TRUE(r.traceHas("indicate comm"));
    auto writeFile = [&](const std::string &name, const std::string &data) {
        std::ofstream(r.dir + "/" + name, std::ios::binary) << data;
        return r.dir + "/" + name;
    };
    auto crcOf = [](const std::string &data) {
        return std::to_string(
            crc_crc16(0, reinterpret_cast<const uint8_t *>(data.data()), uint32_t(data.size())));
    };
    const std::string js = "print('a');\n";
    const std::string jsPath = writeFile("a.js", js);
    std::string out = runHost(
        {"--wait", "800", r.link, "raw:++++CMCPPPM1\\r", "wait:300",
         "msg:command:\\x80\\x01RDFSXFM2,SZ" + std::to_string(js.size()) + ",CR" + crcOf(js) +
             ",FN\"a.js\"",
         "file:command:\\x80\\x02RDFD:" + jsPath, "msg:command:\\x80\\x03STFSXLS",
         "msg:command:\\x80\\x04RDFSXFN\"../a\"",
         "msg:command:\\x80\\x05RDFSXFN\".postUpgrade.kxccs\"", "frames:8:60000", "wait:600"});
    std::string raw; // the listing: raw text, in pieces as it came
    for (size_t at = out.find("< raw \""); at != std::string::npos;
         at = out.find("< raw \"", at + 1))
        raw += out.substr(at + 7, out.find("\"\n", at) - at - 7);
    size_t listed = raw.find("<FILE NAME=\\x22a.js\\x22");
    ASSERT_NE(listed, std::string::npos) << out;
    // Its size is the last attribute of its element.
    const std::string size = "SIZE=\\x2212\\x22";
    EXPECT_EQ(raw.find(size + " />", listed) + size.size(), raw.find(" />", listed)) << raw;
    for (const char *id : {"0x0004", "0x0005"}) {
        EXPECT_EQ(countOf(out, std::string("id ") + id +
                                   " text \"<Response Val=\\x22-6\\x22 Description=\\x22INVAL\\x22 "
                                   "/>\""),
                  1u)
            << id << out;
    }

    // Firmware: refused unsigned and altered, then written signed.
    std::string fw(0x1000, '\0');
    for (size_t i = 0; i < fw.size(); ++i)
        fw[i] = char(i * 5 + 1);
    std::memcpy(fw.data() + 32, "VRON", 4);
    const std::string good = signing::sign("image", fw);
    std::string altered = good;
    altered[good.size() - 7] ^= 1;
    auto sendImage = [&](const std::string &name, const std::string &data, int id) {
        char ids[2][16];
        std::snprintf(ids[0], sizeof ids[0], "\\x80\\x%02x", id);
        std::snprintf(ids[1], sizeof ids[1], "\\x80\\x%02x", id + 1);
        return runHost({"--wait", "800", r.link,
                        std::string("msg:command:") + ids[0] + "RDFSXFM0,SZ" +
                            std::to_string(data.size()) + ",CR" + crcOf(data),
                        std::string("file:command:") + ids[1] + "RDFD:" + writeFile(name, data),
                        "wait:1500"});
    };
    for (const auto &[name, data] : {std::pair<std::string, std::string>{"plain.bin", fw},
                                     std::pair<std::string, std::string>{"altered.bin", altered}}) {
        out = sendImage(name, data, 0x10);
        EXPECT_NE(out.find("<Response Val=\\x22-6\\x22 Description=\\x22INVAL\\x22 />"),
                  std::string::npos)
            << name << out;
    }
    EXPECT_EQ(readFile(r.trace).find("nor erase"), std::string::npos);
    sendImage("good.bin", good, 0x20);
    EXPECT_TRUE(r.traceHas("nor erase"));
    EXPECT_TRUE(r.traceHas("nor program"));
    EXPECT_TRUE(waitFor([&] { return countOf(readFile(r.trace), " boot ") == 2; }))
        << readFile(r.trace).substr(0, 3000);
    r.command("off");
    EXPECT_EQ(r.waitExit(), 0);
    int rc = -1;
    std::string ls = kxflash(image, "ls", &rc);
    EXPECT_EQ(rc, 0) << ls;
    EXPECT_NE(ls.find("        12  a.js\n"), std::string::npos) << ls;
}

// A post-upgrade script left in the file system runs once at start, after
// the stored settings, and is gone before it runs: here it erases a file.
TEST(KxReaderFiles, ThePostUpgradeScriptRunsOnceAtStart) {
    TempDir tmp("postupgrade");
    const std::string image = tmp.path() + "/f.img", src = tmp.path() + "/src.txt";
    int rc = -1;
    std::ofstream(src) << "note";
    EXPECT_EQ(kxflash(image, "put note.txt " + src, &rc), "");
    std::ofstream(src, std::ios::trunc) << "// erases the note\r\nSTFSXRMnote.txt\r\n";
    EXPECT_EQ(kxflash(image, "put .postUpgrade.kxccs " + src, &rc), "");
    ASSERT_EQ(rc, 0);
    Reader r("postupgrade-run");
    r.start({"--flash", image, "--fast", "--once", "--run-ms", "1500"});
    EXPECT_EQ(r.waitExit(), 0) << readFile(r.err);
    std::string ls = kxflash(image, "ls", &rc);
    EXPECT_EQ(rc, 0) << ls;
    EXPECT_EQ(ls.find("note.txt"), std::string::npos) << ls;
    EXPECT_EQ(ls.find(".postUpgrade.kxccs"), std::string::npos) << ls;
}
