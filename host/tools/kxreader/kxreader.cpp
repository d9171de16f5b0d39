// kxreader: runs the reader's firmware on the simulated chip, with the host
// serial port on a pseudo-terminal that a person (picocom, minicom) or a
// host program (pyserial) opens like a serial port.
//
//   kxreader [options]     (kxreader --help lists them)
//
// Each boot is a child process; this process keeps the pty, the control
// pipe and the trace, boots again after a watchdog reset, a restart or a
// power cycle, and ends when the reader is switched off (exit 0) or aborts
// (exit 3).
#include "reader.h"

#include "common/main/main.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <sys/mman.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <vector>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace {

// Filled once by parseOptions. An empty string means the option was not given, and main tests for
// that before acting on it.
struct Options {
    std::string link, board, control, trace, sensor, images, script, flash, beeper;
    std::string typed, hostLayout;
    std::vector<std::string> faults;
    uint64_t runMs = 0; // 0: no limit
    bool fast = false;
    bool once = false;
    bool usb = false;
    bool hasValidationKey = false;
    uint32_t validationKey = 0;
};

const char usageText[] =
    "usage: kxreader [options]\n"
    "Runs the reader's firmware on the simulated chip and board. Its host serial\n"
    "port is a pseudo-terminal (\"kxreader: host port /dev/pts/N\" on stderr) that a\n"
    "terminal program or a host program opens; the debug console is on stdin and\n"
    "stdout.\n"
    "\n"
    "Options:\n"
    "  --image FILE          what the sensor sees (PGM, PNG or JPEG), every frame\n"
    "  --images LIST         files separated by commas, one per frame, the last\n"
    "                        repeating\n"
    "  --link PATH           a symbolic link PATH to the host port\n"
    "  --control PATH        a named pipe PATH for control commands, one a line\n"
    "  --script FILE         control commands at virtual times, one a line as\n"
    "                        \"@MS command\" (MS since kxreader started; # comments)\n"
    "  --trace FILE          what happens, a line each, stamped with virtual\n"
    "                        microseconds since kxreader started\n"
    "  --beeper FILE         write the beeper's tones on virtual time as a 16-bit mono\n"
    "                        WAV file\n"
    "  --board FILE          board settings, one \"name = value\" a line\n"
    "  --sensor MODEL        the image sensor: ar0130 (default), mt9m024, ar0830 or\n"
    "                        none\n"
    "  --fault TEXT          a capture fault from every power-on, as the fault\n"
    "                        command takes it (e.g. \"data-pin 2 stuck 0\"); repeatable\n"
    "  --run-ms N            switch the reader off after N ms of virtual time\n"
    "  --fast                virtual time runs free while no host holds the port\n"
    "                        (default: it follows the wall clock)\n"
    "  --once                no new boot after a watchdog reset, restart or power\n"
    "                        cycle\n"
    "  --validation-key HEX  the key RDFWOV must be given (default: the factory key)\n"
    "  --flash FILE          the flash chips' content (1 MB parallel NOR, then 16 MB\n"
    "                        serial flash), created erased when missing; without it\n"
    "                        the content lasts this run (across its power cycles)\n"
    "  --usb                 the USB cable plugged into a host, no serial cable (GPIO\n"
    "                        14 open)\n"
    "  --typed FILE          what the computer types when the reader is its USB\n"
    "                        keyboard, as UTF-8 (also on the USB port)\n"
    "  --host-layout NAME    the computer's keyboard layout (default: the reader's\n"
    "                        active layout), e.g. German_Win\n"
    "  -h, --help            print this help and exit\n";

const char usageEnd[] =
    "Board file keys: chipVersion, chipId, chipIdWord, straps, imageEnd, sensor,\n"
    "ambient, spiFlash, pinN = high|low|open.\n"
    "Signals: SIGUSR1 power-cycles the reader; SIGINT and SIGTERM switch it off.\n"
    "Exit status: 0 switched off, 1 usage or host error, 3 the firmware aborted;\n"
    "with --once 2 watchdog reset, 4 restart, 5 power cycle.\n"
    "Manual: doc/kxreader.md\n";

// The whole help: options, the control commands from their table, the rest.
void printUsage(FILE *f) {
    std::fputs(usageText, f);
    std::fputs("\nControl commands (--control, --script):\n", f);
    std::fputs(reader_controlHelp().c_str(), f);
    std::fputs("\n", f);
    std::fputs(usageEnd, f);
}

int selfPipe[2] = {-1, -1};
// One flag for each signal number below 32, set by onSignal and cleared by takeSignal. A repeat
// that arrives before the flag is taken merges with the first, so two quick SIGUSR1 give one power
// cycle.
volatile sig_atomic_t pendingSignal[32];

// Does only what a signal handler may: sets a flag and writes one byte to wake the poll in main's
// wait loop. The flag is set before the byte is written, so the woken loop finds it.
void onSignal(int sig) {
    if (sig > 0 && sig < 32)
        pendingSignal[sig] = 1;
    // write can change errno, which the interrupted code may be about to read, so it is put back
    // afterwards. A full pipe makes the write fail without blocking. That loses nothing, since the
    // bytes already waiting wake the loop as well.
    int saved = errno;
    ssize_t w = write(selfPipe[1], "s", 1);
    (void)w;
    errno = saved;
}

bool takeSignal(int sig) {
    if (!pendingSignal[sig])
        return false;
    // Cleared before the caller acts, so a signal that arrives during the action sets the flag
    // again and is handled on the next pass.
    pendingSignal[sig] = 0;
    return true;
}

// Holds valid settings only while terminalRaw is true; restoreTerminal relies on that and does
// nothing otherwise.
termios savedTerminal;
bool terminalRaw = false;
// Paths to remove at exit, each empty until this run has made the thing it names. A named pipe
// that already existed is therefore left in place.
std::string linkCreated, fifoCreated, causePath;

void restoreTerminal() {
    if (terminalRaw)
        tcsetattr(0, TCSANOW, &savedTerminal);
    terminalRaw = false;
}

// Can be called at any point of the start-up, because each step first checks whether there is
// something to undo.
void cleanUp() {
    restoreTerminal();
    if (!linkCreated.empty())
        unlink(linkCreated.c_str());
    if (!fifoCreated.empty())
        unlink(fifoCreated.c_str());
    if (!causePath.empty())
        unlink(causePath.c_str());
}

// For errors in the parent only. It cleans up explicitly because std::exit would neither restore
// the terminal nor remove the link, pipe and record file. The status is 1, the usage or host
// error.
[[noreturn]] void fail(const std::string &message) {
    std::fprintf(stderr, "kxreader: %s\n", message.c_str());
    cleanUp();
    std::exit(1);
}

// Returns false at the first unknown option or bad value, and main then prints the usage and exits
// with 1. When an option is repeated the last value counts, except for --fault, which collects
// them. --image and --images fill the same field, so they replace each other too.
bool parseOptions(int argc, char **argv, Options *o) {
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Takes the next argument as the option's value and moves i past it, so the loop does not
        // read it as an option. It fails when the option is the last argument. A value beginning
        // with dashes is accepted as it stands.
        auto value = [&](std::string *out) {
            if (i + 1 >= argc)
                return false;
            *out = argv[++i];
            return true;
        };
        if (a == "--link") {
            if (!value(&o->link))
                return false;
        } else if (a == "--board") {
            if (!value(&o->board))
                return false;
        } else if (a == "--control") {
            if (!value(&o->control))
                return false;
        } else if (a == "--trace") {
            if (!value(&o->trace))
                return false;
        } else if (a == "--beeper") {
            if (!value(&o->beeper) || o->beeper.empty())
                return false;
        } else if (a == "--fault") {
            std::string f;
            if (!value(&f) || f.empty())
                return false;
            o->faults.push_back(f);
        } else if (a == "--flash") {
            if (!value(&o->flash) || o->flash.empty())
                return false;
        } else if (a == "--script") {
            if (!value(&o->script) || o->script.empty())
                return false;
        } else if (a == "--sensor") {
            if (!value(&o->sensor))
                return false;
        } else if (a == "--image" || a == "--images") {
            if (!value(&o->images) || o->images.empty())
                return false;
        } else if (a == "--run-ms") {
            std::string v;
            // Digits only, so signs and spaces, which strtoull would accept, are refused. Twelve
            // digits at most keep the later multiplication by 1000 within 64 bits: 999999999999 ms
            // is just under 10^15 us.
            if (!value(&v) || v.empty() || v.find_first_not_of("0123456789") != std::string::npos ||
                v.size() > 12)
                return false;
            o->runMs = std::strtoull(v.c_str(), nullptr, 10);
            // Zero is refused because runMs == 0 already stands for no limit.
            if (o->runMs == 0)
                return false;
        } else if (a == "--validation-key") {
            std::string v;
            // Eight hexadecimal digits are exactly 32 bits, so the conversion to uint32_t below
            // cannot cut anything off. A 0x prefix is refused, since x is not in the accepted set.
            if (!value(&v) || v.empty() || v.size() > 8 ||
                v.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
                return false;
            o->validationKey = uint32_t(std::strtoul(v.c_str(), nullptr, 16));
            o->hasValidationKey = true;
        } else if (a == "--fast") {
            o->fast = true;
        } else if (a == "--once") {
            o->once = true;
        } else if (a == "--usb") {
            o->usb = true;
        } else if (a == "--typed") {
            if (!value(&o->typed) || o->typed.empty())
                return false;
        } else if (a == "--host-layout") {
            if (!value(&o->hostLayout) || o->hostLayout.empty())
                return false;
        } else if (a == "-h" || a == "--help") {
            printUsage(stdout);
            std::exit(0);
        } else {
            return false;
        }
    }
    return true;
}

// The terminal on stdin goes raw (every key reaches the console at once)
// but keeps Ctrl-C, which switches the reader off.
void makeTerminalRaw() {
    // When stdin is a file or a pipe there is no mode to change, and terminalRaw stays false.
    if (!isatty(0) || tcgetattr(0, &savedTerminal) != 0)
        return;
    termios t = savedTerminal;
    cfmakeraw(&t);
    // cfmakeraw turns off ISIG, without which Ctrl-C would arrive as the byte 3 instead of raising
    // SIGINT.
    t.c_lflag |= ISIG;
    // The mode belongs to the terminal, not to stdin alone, so output to the same terminal would
    // lose its newline translation and step down the screen without returning to the left edge.
    t.c_oflag |= OPOST;
    if (tcsetattr(0, TCSANOW, &t) == 0)
        terminalRaw = true;
}

int makeControlPipe(const std::string &path) {
    // lstat looks at the path itself, so a symbolic link is refused even when it points to a named
    // pipe.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISFIFO(st.st_mode))
            fail(path + " exists and is not a named pipe");
    } else if (mkfifo(path.c_str(), 0600) != 0) {
        fail("cannot make the named pipe " + path + ": " + std::strerror(errno));
    } else {
        // Recorded only when mkfifo made the pipe here, so that cleanUp does not delete one the
        // user had prepared.
        fifoCreated = path;
    }
    // The read end must be opened first. A non-blocking open for reading succeeds without a
    // writer, but one for writing fails with ENXIO while nobody reads.
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    // A writer of our own keeps the pipe from reporting end of input each
    // time a sender closes it.
    int keep = open(path.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0 || keep < 0)
        fail("cannot open the named pipe " + path);
    // The write end is deliberately not closed or returned: it has to stay open as long as the
    // process runs.
    return fd;
}

// Replaces an existing symbolic link, including a dangling one from an earlier run, but refuses to
// touch any other kind of file.
void makeLink(const std::string &path, const std::string &target) {
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0) {
        if (!S_ISLNK(st.st_mode))
            fail(path + " exists and is not a symbolic link");
        unlink(path.c_str());
    }
    if (symlink(target.c_str(), path.c_str()) != 0)
        fail("cannot make the link " + path + ": " + std::strerror(errno));
    linkCreated = path;
}

// The defaults are what a boot that died without writing its record is taken for. main compares
// detail with "no record", so the two texts must stay the same.
struct HaltRecord {
    std::string cause = "abort", detail = "no record";
    double ms = 0;
};

// The boot's record: "<cause>: <detail> at <ms> ms".
HaltRecord readHalt(const std::string &path) {
    HaltRecord h;
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f)
        return h;
    char line[512] = "";
    bool got = std::fgets(line, sizeof line, f) != nullptr;
    std::fclose(f);
    std::string s = line;
    // The first ": " ends the cause and the last " at " begins the time, so the detail may contain
    // either. For example "abort: stopped at 0x100 at 12.5 ms" gives the cause "abort", the detail
    // "stopped at 0x100" and 12.5 ms.
    size_t colon = s.find(": "), at = s.rfind(" at ");
    // A line that does not have this form is treated like a missing record: the defaults are
    // returned untouched.
    if (!got || colon == std::string::npos || at == std::string::npos || at < colon)
        return h;
    h.cause = s.substr(0, colon);
    h.detail = s.substr(colon + 2, at - colon - 2);
    // Skips the four characters of " at "; strtod stops by itself at the space before "ms".
    h.ms = std::strtod(s.c_str() + at + 4, nullptr);
    return h;
}

} // namespace

int main(int argc, char **argv) {
    Options opt;
    if (!parseOptions(argc, argv, &opt)) {
        printUsage(stderr);
        return 1;
    }
    // The reader boots in child processes: they inherit the key.
    if (opt.hasValidationKey)
        main_setValidationOverrideKey(opt.validationKey);
    SimConfig base;
    if (!opt.board.empty()) {
        std::string error;
        if (!sim_loadBoardFile(opt.board.c_str(), &base, &error))
            fail(opt.board + ": " + error);
    }
    // Goes through the board file's own parser, after the file has been read, so --sensor
    // overrides a sensor line in it.
    if (!opt.sensor.empty()) {
        std::string error;
        if (!sim_loadBoardText("sensor = " + opt.sensor, &base, &error))
            fail("--sensor: must be ar0130, mt9m024, ar0830 or none");
    }
    std::vector<SimImage> images;
    if (!opt.images.empty()) {
        std::string error;
        if (!reader_loadImages(opt.images, &images, &error))
            fail(error);
    }
    std::vector<ReaderScriptLine> script;
    if (!opt.script.empty()) {
        std::string error;
        if (!reader_loadScript(opt.script, &script, &error))
            fail(error);
    }
    // The boots are child processes: the chips' content lives in memory
    // they share, a mapped file or an anonymous mapping.
    {
        std::string error;
        bool mapped = opt.flash.empty() ? sim_flashShareMemory(&error)
                                        : sim_flashMapFile(opt.flash.c_str(), &error);
        if (!mapped)
            fail(error);
    }
    // Applied after the board file, so --usb wins over a pin14 line there.
    if (opt.usb) {
        base.usbVbus = true;
        base.pinDrive[14] = simPinOpen;
    }
    base.echoConsole = false;
    base.reportHalt = false;
    base.realTime = !opt.fast;

    SimPty pty;
    std::string error;
    if (!simPty_open(&pty, &error))
        fail(error);
    if (!opt.link.empty())
        makeLink(opt.link, pty.path);
    // The USB port gets its pseudo-terminal in every run, with or without --usb.
    SimPty usbPty;
    if (!simPty_open(&usbPty, &error))
        fail(error);
    int controlFd = opt.control.empty() ? -1 : makeControlPipe(opt.control);
    int traceFd = -1;
    if (!opt.trace.empty()) {
        // O_APPEND makes each write go to the end of the file, whichever process holding the
        // descriptor does the writing. O_TRUNC drops the trace of an earlier run.
        traceFd =
            open(opt.trace.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (traceFd < 0)
            fail("cannot write " + opt.trace + ": " + std::strerror(errno));
        reader_traceOpen(traceFd, 0);
    }
    int typedFd = -1;
    if (!opt.typed.empty()) {
        typedFd =
            open(opt.typed.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0644);
        if (typedFd < 0)
            fail("cannot write " + opt.typed + ": " + std::strerror(errno));
    }
    if (!opt.hostLayout.empty() && !reader_keyboardLayoutKnown(opt.hostLayout))
        fail("no keyboard layout " + opt.hostLayout);
    int beeperFd = -1;
    if (!opt.beeper.empty()) {
        std::string beeperError;
        beeperFd = reader_beeperCreate(opt.beeper, &beeperError);
        if (beeperFd < 0)
            fail(beeperError);
    }
    char causeTemplate[] = "/tmp/kxreader-halt-XXXXXX";
    const char *tmp = std::getenv("TMPDIR");
    std::string causeName = std::string(tmp && *tmp ? tmp : "/tmp") + "/kxreader-halt-XXXXXX";
    // mkstemp writes the chosen name over the X characters, so it needs a modifiable buffer with
    // its own terminating zero.
    std::vector<char> causeBuf(causeName.begin(), causeName.end());
    causeBuf.push_back('\0');
    int causeFd = mkstemp(causeBuf.data());
    if (causeFd < 0) {
        // Second attempt directly in /tmp, for a TMPDIR that does not exist or cannot be written.
        causeFd = mkstemp(causeTemplate);
        if (causeFd < 0)
            fail("cannot make a temporary file");
        causePath = causeTemplate;
    } else {
        causePath = causeBuf.data();
    }
    // Only the name is needed: each boot receives it as its cause file, and readHalt opens it
    // again after the boot has ended.
    close(causeFd);

    // Non-blocking on both ends: the signal handler must never wait on a full pipe, and the loop
    // that drains it must end when it is empty. The pipe has to exist before the handlers are
    // installed below, as they write to it.
    if (pipe2(selfPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        fail("cannot make a pipe");
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGCHLD, SIGHUP})
        sigaction(sig, &sa, nullptr);
    // Writing to a pipe whose reader has gone then returns an error instead of killing the
    // process. The boots inherit this through fork.
    signal(SIGPIPE, SIG_IGN);

    std::fprintf(stderr, "kxreader: host port %s\n", pty.path.c_str());
    // Started in the background of an interactive shell, the terminal is
    // not ours: changing its mode or reading it would stop the process.
    // The console is then not read.
    pid_t terminalGroup = isatty(0) ? tcgetpgrp(0) : -1;
    // Input from a file or a pipe is still read: the group is then -1, which does not count as
    // running in the background.
    bool consoleInput = !(terminalGroup >= 0 && terminalGroup != getpgrp());
    if (!consoleInput)
        std::fprintf(stderr, "kxreader: running in the background: the debug console's input "
                             "is not read (start kxreader in the foreground to type on it)\n");
    std::fprintf(stderr, "kxreader: USB port %s\n", usbPty.path.c_str());
    std::fflush(stderr);
    if (consoleInput)
        makeTerminalRaw();
    // The virtual time the running boot has reached, kept where this
    // process still reads it when the boot dies without a word.
    void *shared =
        mmap(nullptr, sizeof(uint64_t), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    // Without the shared page the program still runs; a boot that dies without a record is then
    // stamped with 0 ms of its own time.
    volatile uint64_t *reached =
        shared == MAP_FAILED ? nullptr : static_cast<volatile uint64_t *>(shared);

    // Virtual time at which the next boot starts, the sum of all earlier boots. If the first halts
    // at 1500 ms and the second 200 ms after its own start, this goes from 0 to 1500000 and then
    // to 1700000.
    uint64_t offsetUs = 0;
    int bootNo = 0;
    std::string reason = "power on";
    int exitCode = 0;
    for (;;) {
        // A boot that halts for a restart right at the limit must not start another one. The exit
        // code is still 0 here, the same as for switching off.
        if (opt.runMs && offsetUs >= opt.runMs * 1000)
            break;
        ++bootNo;
        reader_traceAt(offsetUs, "boot %d (%s)", bootNo, reason.c_str());
        ReaderBoot boot;
        boot.cfg = base;
        boot.cfg.causeFile = causePath.c_str();
        // Each boot gets only what is left of the limit, converted to chip cycles. With --run-ms
        // 500 and 120000 us already used, 380000 us remain. The check at the top of the loop keeps
        // the subtraction from going below zero.
        if (opt.runMs)
            boot.cfg.runLimit = (opt.runMs * 1000 - offsetUs) * (SIM_CYCLES_PER_MS / 1000);
        boot.pty = &pty;
        boot.usbPty = &usbPty;
        boot.controlFd = controlFd;
        boot.consoleInFd = consoleInput ? 0 : -1;
        boot.reached = reached;
        // Reset before the fork, or a boot that dies early would be stamped with the time its
        // predecessor reached.
        if (reached)
            *reached = 0;
        boot.consoleOutFd = 1;
        boot.traceFd = traceFd;
        boot.beeperFd = beeperFd;
        boot.typedFd = typedFd;
        boot.hostLayout = opt.hostLayout;
        boot.offsetUs = offsetUs;
        boot.images = images;
        boot.faults = opt.faults;
        boot.script = script;
        // Removes the previous boot's record, so that a boot which dies without writing one is not
        // reported with the old cause.
        unlink(causePath.c_str());
        // fork copies unwritten stdio buffers, and text left in them could then be printed by both
        // processes.
        std::fflush(nullptr);
        // The boot starts with the reader's signals held, so that none is
        // lost before it takes them.
        sigset_t held, before;
        sigemptyset(&held);
        for (int sig : {SIGINT, SIGTERM, SIGUSR1, SIGHUP})
            sigaddset(&held, sig);
        sigprocmask(SIG_BLOCK, &held, &before);
        const pid_t supervisor = getpid();
        pid_t child = fork();
        if (child < 0)
            fail("cannot start the reader: fork failed");
        if (child == 0) {
            // The boot ends with the process that started it, also when that
            // one is killed outright: a boot left behind would go on running
            // the reader on the host port with nobody to switch it off.
            prctl(PR_SET_PDEATHSIG, SIGKILL);
            // The parent may have died before prctl took effect, in which case no death signal
            // will come. A changed parent process ID shows this, so the boot ends itself.
            if (getppid() != supervisor)
                _exit(simHaltPowerOff);
            // The pipe belongs to the parent's wait loop, and the boot has no use for either end.
            close(selfPipe[0]);
            close(selfPipe[1]);
            // Handlers survive fork, so without this a child of the boot would run the parent's
            // onSignal when it ends.
            struct sigaction dfl {};
            dfl.sa_handler = SIG_DFL;
            sigaction(SIGCHLD, &dfl, nullptr);
            // Does not return, so the child never reaches the parent's code below. It starts with
            // the four signals still blocked, as inherited.
            reader_boot(boot);
        }
        // Signals that came in during the fork are delivered to the parent here, and the loop
        // below passes them on to the new child.
        sigprocmask(SIG_SETMASK, &before, nullptr);
        // Wait for the boot to end, passing the reader's signals on.
        int status = 0;
        bool stopping = false;
        int graceLeft = -1; // 100 ms steps left before a stuck boot is killed
        for (;;) {
            pid_t w = waitpid(child, &status, WNOHANG);
            if (w == child)
                break;
            // SIGCHLD also writes to this pipe, so the end of the boot is noticed at once. A
            // signal that lands between waitpid and poll leaves its byte waiting, so it is not
            // missed either. The 100 ms timeout drives the countdown to the kill.
            pollfd p{selfPipe[0], POLLIN, 0};
            poll(&p, 1, 100);
            char drain[64];
            while (read(selfPipe[0], drain, sizeof drain) > 0) {
            }
            if (takeSignal(SIGUSR1))
                kill(child, SIGUSR1);
            // The test stops at the first flag it finds; another one still set is taken on a later
            // pass. SIGINT and SIGHUP reach the boot as SIGTERM, since all of them mean power off.
            if (takeSignal(SIGINT) || takeSignal(SIGTERM) || takeSignal(SIGHUP)) {
                stopping = true;
                kill(child, SIGTERM);
                // Only the first request starts the countdown, so pressing Ctrl-C repeatedly does
                // not give a stuck boot more time.
                if (graceLeft < 0)
                    graceLeft = 100;
            }
            takeSignal(SIGCHLD);
            // Goes from 100 to 0, one step a pass, which is about 10 seconds at 100 ms each and
            // less when signals wake the poll early. SIGKILL is sent once, as the count then stays
            // at 0.
            if (graceLeft > 0 && --graceLeft == 0)
                kill(child, SIGKILL);
        }
        HaltRecord h = readHalt(causePath);
        // A boot that was ended by a signal has no exit code and counts as 3, the firmware abort.
        int code = WIFEXITED(status) ? WEXITSTATUS(status) : 3;
        if (stopping && WIFSIGNALED(status)) {
            // Switched off while it did not listen.
            h.cause = "power off";
            h.detail = "killed";
            code = simHaltPowerOff;
        } else if (WIFSIGNALED(status) && WTERMSIG(status) != SIGABRT) {
            // SIGABRT is left out above so that an abort keeps the detail from its own record. For
            // other signals the signal's name is more telling than the defaults.
            h.cause = "abort";
            h.detail = std::string("ended by signal ") + strsignal(WTERMSIG(status));
        }
        // A boot that ended without its record is stamped with the virtual
        // time it had reached.
        if (h.detail == "no record" || (WIFSIGNALED(status) && !stopping)) {
            // The counter is in chip cycles, so dividing by the cycles per millisecond gives the
            // same unit as the record.
            if (reached)
                h.ms = double(*reached) / double(SIM_CYCLES_PER_MS);
        }
        // Adding 0.5 before the cut to an integer rounds to the nearest microsecond: 12.3456 ms
        // becomes 12345.6, then 12346.
        uint64_t haltUs = offsetUs + uint64_t(h.ms * 1000.0 + 0.5);
        reader_traceAt(haltUs, "halt %s (%s)", h.cause.c_str(), h.detail.c_str());
        offsetUs = haltUs;
        // A missing record also counts as an abort, because readHalt then returns that cause
        // whatever the exit code was. The power-off code is tested first, so switching off without
        // a record is not reported as one.
        if (code != simHaltPowerOff && (h.cause == "abort" || code == 3 || !WIFEXITED(status))) {
            std::fprintf(stderr, "\r\nkxreader: the firmware aborted (%s) at %.3f ms\r\n",
                         h.detail.c_str(), h.ms);
            exitCode = 3;
            break;
        }
        // If a reset coincides with a request to switch off, the request wins and no new boot
        // follows.
        if (code == simHaltPowerOff || stopping) {
            std::fprintf(stderr, "\r\nkxreader: power off (%s) at %.3f ms\r\n", h.detail.c_str(),
                         h.ms);
            exitCode = 0;
            break;
        }
        std::fprintf(stderr, "\r\nkxreader: %s (%s) at %.3f ms%s\r\n", h.cause.c_str(),
                     h.detail.c_str(), h.ms, opt.once ? "" : "; booting again");
        std::fflush(stderr);
        if (opt.once) {
            // The boot's own exit code becomes the program's, so a script can tell the kinds of
            // restart apart.
            exitCode = code;
            break;
        }
        // Appears in the next boot's trace line, as "power on" does in the first: "boot 1 (power
        // on)".
        reason = h.cause;
    }
    // Done after the last boot has ended, when no child writes tones any more and the total length
    // is known.
    reader_beeperFinish(beeperFd, offsetUs);
    cleanUp();
    return exitCode;
}
