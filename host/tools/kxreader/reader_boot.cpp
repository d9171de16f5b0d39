// One boot of the simulated reader (the child process of kxreader): the
// firmware on the simulated chip, with the outside world served while the
// chip idles.
#include "reader.h"

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <poll.h>
#include <string>
#include <time.h>
#include <unistd.h>

#include "common/init/initCommon.h"
#include "common/rtTasks/rtTasks.h"
#include "common/start.h"

namespace {

volatile sig_atomic_t powerOffRequested = 0;
volatile sig_atomic_t powerCycleRequested = 0;

void onSignal(int sig) {
    if (sig == SIGUSR1)
        powerCycleRequested = 1;
    else
        powerOffRequested = 1;
}

struct Outside {
    SimPty *pty;
    int controlFd;
    int consoleInFd;
    int consoleOutFd;
    std::string controlLine;
    sigset_t waitMask; // the mask while waiting: the reader's signals open
};
Outside outside;

// How long to wait at most while nobody holds the pty: a client that opens
// it is noticed within this time.
constexpr uint64_t clientCheckNs = 20000000;

void takeSignals() {
    if (powerOffRequested) {
        reader_trace("signal power off");
        sim_halt(simHaltPowerOff, "signal");
    }
    if (powerCycleRequested) {
        reader_trace("signal power cycle");
        sim_halt(simHaltPowerCycle, "SIGUSR1");
    }
}

// Bytes the host wrote, as many as the line can hold: while it is full
// they wait in the pty, and a host that writes faster than the line rate
// waits as it would on a cable.
void readPty() {
    uint8_t bytes[4096];
    for (int rounds = 0; rounds < 16; ++rounds) {
        size_t room = sim_uartRxRoom(simLineHost);
        if (room == 0)
            return;
        size_t n = simPty_read(outside.pty, bytes, room < sizeof bytes ? room : sizeof bytes);
        if (n == 0)
            return;
        sim_serialFromHost(simLineHost, bytes, n);
    }
}

// Takes the control pipe one line at a time, byte by byte: a command that
// ends this boot leaves the lines after it in the pipe for the next one.
void readControl() {
    for (int budget = 4096; budget > 0; --budget) {
        char c;
        if (read(outside.controlFd, &c, 1) != 1)
            return;
        if (c != '\n') {
            if (outside.controlLine.size() < 4096)
                outside.controlLine += c;
            continue;
        }
        std::string line;
        line.swap(outside.controlLine);
        reader_runControlLine(line);
    }
}

void readConsole() {
    uint8_t bytes[1024];
    ssize_t n = read(outside.consoleInFd, bytes, sizeof bytes);
    if (n > 0) {
        sim_serialFromHost(simLineConsole, bytes, size_t(n));
    } else if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
        outside.consoleInFd = -1; // end of input
    }
}

void serveOutside(void *, uint64_t waitNs) {
    takeSignals();
    bool client = simPty_checkClient(outside.pty);
    // Free-running virtual time only while no host holds the port: a host
    // waits in wall time, and its pauses must not turn into minutes (the
    // reader's time-outs would end what it is sending).
    if (!sim_config().realTime && client != sim_paced()) {
        sim_setPaced(client);
        reader_trace("virtual time %s", client ? "paced by the wall clock (host attached)"
                                               : "free-running (no host attached)");
    }
    pollfd fds[4];
    int n = 0, controlAt = -1, consoleAt = -1;
    if (client && sim_uartRxRoom(simLineHost) > 0) {
        fds[n++] = pollfd{outside.pty->master, POLLIN, 0};
    } else if (waitNs > clientCheckNs) {
        waitNs = clientCheckNs;
    }
    if (outside.controlFd >= 0) {
        controlAt = n;
        fds[n++] = pollfd{outside.controlFd, POLLIN, 0};
    }
    if (outside.consoleInFd >= 0) {
        consoleAt = n;
        fds[n++] = pollfd{outside.consoleInFd, POLLIN, 0};
    }
    if (int usbFd = reader_usbPollFd(); usbFd >= 0)
        fds[n++] = pollfd{usbFd, POLLIN, 0};
    timespec timeout{time_t(waitNs / 1000000000), long(waitNs % 1000000000)};
    int ready = ppoll(fds, nfds_t(n), &timeout, &outside.waitMask);
    takeSignals();
    // Bytes typed by a client that came and went between two looks wait
    // in the pty all the same: read them whether a client is seen or not.
    readPty();
    reader_usbServe();
    if (ready <= 0)
        return;
    if (controlAt >= 0 && (fds[controlAt].revents & POLLIN))
        readControl();
    if (consoleAt >= 0 && (fds[consoleAt].revents & (POLLIN | POLLHUP)))
        readConsole();
}

void toPty(void *, const uint8_t *bytes, size_t n) {
    simPty_write(outside.pty, bytes, n);
}

void toConsole(void *, const uint8_t *bytes, size_t n) {
    size_t done = 0;
    while (done < n) {
        ssize_t w = write(outside.consoleOutFd, bytes + done, n - done);
        if (w < 0 && errno == EINTR)
            continue;
        if (w <= 0)
            return;
        done += size_t(w);
    }
}

// The firmware changed the host port's line settings: a status line on
// stderr and in the trace (the rate is what the divisor really gives).
void hostPortSettings(void *, int port, const SimUartSettings &s) {
    if (port != simLineHost)
        return;
    std::string text = reader_hostPortSettingsText(s);
    reader_trace("%s", text.c_str());
    std::fprintf(stderr, "\r\nkxreader: %s\r\n", text.c_str());
    std::fflush(stderr);
}

void traceHostLine(void *, int line, bool fromHost, const uint8_t *bytes, size_t n,
                   bool delivered) {
    if (line != simLineHost)
        return;
    reader_traceBytes(fromHost ? "host-in" : "host-out", bytes, n,
                      delivered ? "" : " (dropped: nothing attached)");
}

// The board's named lines as they switch: "power-1v8 high",
// "beeper 2730 Hz 18 %", "led-red off low", and I2C transfers.
void traceGpio(void *, int pin, bool level) {
    if (const char *name = sim_gpioName(pin))
        reader_trace("%s %s", name, level ? "high" : "low");
}

void tracePwm(void *, int channel, const SimPwmOutput &out) {
    if (const char *name = sim_pwmName(channel))
        reader_trace("%s %s", name, sim_pwmOutputText(out).c_str());
}

void traceI2c(void *, const char *text) {
    reader_trace("%s", text);
}

} // namespace

std::string reader_hostPortSettingsText(const SimUartSettings &s) {
    char text[128];
    std::snprintf(text, sizeof text, "host port settings %u baud (divisor %u) %d%c%d%s",
                  unsigned(s.baud), unsigned(s.divisor), s.dataBits, s.parity, s.stopBits,
                  s.flowControl ? " RTS/CTS" : "");
    return text;
}

void reader_boot(const ReaderBoot &boot) {
    // The reader's signals are taken only while it waits for the outside.
    struct sigaction sa {};
    sa.sa_handler = onSignal;
    sigemptyset(&sa.sa_mask);
    sigaction(SIGUSR1, &sa, nullptr);
    sigaction(SIGINT, &sa, nullptr);
    sigaction(SIGTERM, &sa, nullptr);
    sigaction(SIGHUP, &sa, nullptr);
    sigset_t block;
    sigemptyset(&block);
    for (int sig : {SIGUSR1, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&block, sig);
    sigprocmask(SIG_BLOCK, &block, &outside.waitMask);
    for (int sig : {SIGUSR1, SIGINT, SIGTERM, SIGHUP})
        sigdelset(&outside.waitMask, sig);

    outside.pty = boot.pty;
    outside.controlFd = boot.controlFd;
    outside.consoleInFd = boot.consoleInFd;
    outside.consoleOutFd = boot.consoleOutFd;
    reader_traceOpen(boot.traceFd, boot.offsetUs);

    if (!boot.images.empty())
        sim_sensorSetImages(boot.images);
    sim_powerOn(boot.cfg);
    sim_setTimeMirror(boot.reached);
    for (const std::string &f : boot.faults)
        reader_applyFault(f);
    reader_startScript(boot.script, boot.offsetUs);
    sim_serialAttachHost(simLineHost, toPty, nullptr);
    sim_serialAttachHost(simLineConsole, toConsole, nullptr);
    sim_serialSetTap(traceHostLine, nullptr);
    sim_setTraceSink([](void *, const char *text) { reader_trace("%s", text); }, nullptr);
    sim_uartObserveSettings(hostPortSettings, nullptr);
    sim_gpioObserve(traceGpio, nullptr);
    sim_pwmObserve(tracePwm, nullptr);
    sim_i2cObserve(traceI2c, nullptr);
    reader_usbStart(boot.usbPty);
    reader_keyboardStart(boot.usbPty, boot.typedFd, boot.hostLayout);
    reader_beeperAttach(boot.beeperFd, boot.offsetUs);
    sim_setHostService(serveOutside, nullptr);
    start_setEntries(init_lowlevel, rtTasks_main);
    reset();
    sim_halt(simHaltAbort, "main returned");
}
