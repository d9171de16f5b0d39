// kxreader: the simulated reader a person or a host program talks to. Each
// boot runs in a child process (reader_boot); the parent (kxreader.cpp)
// keeps the host port's pseudo-terminal, so its path survives resets.
//
// The child serves the outside world while the chip idles: bytes typed on
// the pty go into the host serial line, stdin into the console line, lines
// of the control pipe run simulator commands, and the signals the parent
// forwards switch the reader off or power-cycle it. Everything that happens
// can be written to a trace, one line per happening, stamped with the
// virtual time in microseconds since kxreader started.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim.h"
#include "sim_pty.h"

// One line of a --script file: a control command and the virtual time
// (ms since kxreader started) it runs at.
struct ReaderScriptLine {
    uint64_t ms = 0;
    std::string command;
};

struct ReaderBoot {
    SimConfig cfg;                        // board, real-time or fast, run limit, cause file
    SimPty *pty = nullptr;                // the host port
    SimPty *usbPty = nullptr;             // the USB port
    int controlFd = -1;                   // the control pipe, or -1
    int consoleInFd = -1;                 // console input (stdin), or -1
    int consoleOutFd = 1;                 // console output (stdout)
    int traceFd = -1;                     // the trace, or -1
    int beeperFd = -1;                    // the beeper's WAV file (--beeper), or -1
    int typedFd = -1;                     // what the computer typed (--typed), or -1
    std::string hostLayout;               // the computer's keyboard layout (--host-layout)
    uint64_t offsetUs = 0;                // virtual time of this boot's power-on since the start
    std::vector<SimImage> images;         // what the sensor sees, one per frame (the last repeats)
    std::vector<std::string> faults;      // capture-engine faults applied at power-on (--fault)
    std::vector<ReaderScriptLine> script; // timed commands; those before this boot are past
    volatile uint64_t *reached = nullptr; // where the virtual time reached is kept, or null
};

// Boots the firmware on the simulated chip and serves the outside world
// until the run ends (the process then ends with the halt cause as exit
// code). Signals SIGUSR1 (power cycle), SIGINT, SIGTERM and SIGHUP (power
// off) are taken at the next idle moment.
[[noreturn]] void reader_boot(const ReaderBoot &boot);

// Trace lines: "<virtual us> <text>". reader_traceAt takes the time from
// the caller (the parent, between boots); reader_trace the running chip's.
void reader_traceOpen(int fd, uint64_t offsetUs);
void reader_trace(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
void reader_traceAt(uint64_t us, const char *fmt, ...) __attribute__((format(printf, 2, 3)));
// Bytes as a quoted C string, cut into lines of at most 64 bytes.
void reader_traceBytes(const char *label, const uint8_t *bytes, size_t n, const char *suffix);

// The status line of new host-port settings: "host port settings <baud>
// baud (divisor <d>) <data><parity><stop>[ RTS/CTS]", the rate being what
// the divisor really gives.
std::string reader_hostPortSettingsText(const SimUartSettings &settings);

// The beeper's tones as a 16-bit mono WAV file (--beeper): created with an
// empty header (-1 and a message when it cannot be written); each boot
// writes its tones at their virtual time since kxreader started; at the
// end the silence is made to run to `endUs` and the header completed.
int reader_beeperCreate(const std::string &path, std::string *error);
void reader_beeperAttach(int fd, uint64_t offsetUs);
void reader_beeperFinish(int fd, uint64_t endUs);

// Simulator commands of the control pipe, one per line: a name and its
// arguments. Later features add theirs to the table in reader_control.cpp,
// and a line to the list of control commands in doc/kxreader.md (a test
// holds the two alike). `help` is "ARGUMENTS: what it does", or only what
// it does for a command without arguments.
struct ReaderControlCommand {
    const char *name;
    const char *help;
    void (*run)(const std::string &args);
};
extern const ReaderControlCommand reader_controlCommands[];
// The control commands as kxreader --help lists them: a line "  NAME
// ARGUMENTS" each, its text beside it from column 24 (or on the next line
// when the command is longer).
std::string reader_controlHelp();
// Runs one line of the control pipe (traced; unknown commands are reported
// on stderr and otherwise ignored).
void reader_runControlLine(const std::string &line);

// The USB port: the byte stream of the host's serial class (a CDC or
// virtual COM device) on a pseudo-terminal, a status line when the host has
// configured such a device ("USB port: Cdc0 0x8211 high speed 115200 8N1")
// or lost it ("USB port: no device"), and the port's line settings sent as
// SET_LINE_CODING. Started with each boot; served while the chip idles.
void reader_usbStart(SimPty *pty);
int reader_usbPollFd(); // the port while a client holds it, else -1
void reader_usbServe();
// "usb plug|unplug|reset|suspend|resume|speed high|full", "usb setup BMREQ
// BREQ WVALUE WINDEX WLENGTH [HEX]" (hexadecimal; HEX: an OUT data stage).
void reader_usbCommand(const std::string &args);
// The HID classes' host (reader_hid.cpp): their reports to and from the
// USB port; "usb report HEX" sends an output report.
void reader_hidStart(SimPty *usbPty);
std::string reader_hidStatus(); // "HidVendor 0x8202 high speed"
bool reader_hidReady();
size_t reader_hidPending();
void reader_hidFromPort(const uint8_t *bytes, size_t n);
bool reader_hidReport(const std::string &digits); // false: not hex
// The computer behind the USB cable when the reader is a keyboard (see
// reader_keyboard.cpp): its text goes to `usbPty` and, when not -1, to
// `typedFd`; `hostLayout` names its keyboard layout (empty: the reader's
// active one). Started with each boot; the lock state lasts the run.
void reader_keyboardStart(SimPty *usbPty, int typedFd, const std::string &hostLayout);
bool reader_keyboardLayoutKnown(const std::string &name);
// The text that computer makes of reports (modifier, key) in a layout,
// with the LED state `leds` (bit 0 Num Lock, bit 1 Caps Lock).
std::string reader_keyboardDecode(const std::string &layout, uint8_t leds,
                                  const std::vector<std::pair<uint8_t, uint8_t>> &reports);
// "keyboard caps|num on|off", "keyboard leds-silent on|off".
void reader_keyboardCommand(const std::string &args);

// Grey images for the sensor from PGM, PNG or JPEG files: `paths` is one
// path or several separated by commas. False with a message naming the
// file when one cannot be read.
bool reader_loadImages(const std::string &paths, std::vector<SimImage> *images, std::string *error);

// A capture-engine fault: "overflow LINE", "no-end", "dma-error",
// "data-pin N stuck 0|1" or "clear"; false (and nothing done) when the
// text is none of these.
bool reader_applyFault(const std::string &text);

// Reads a --script file: "@MS command" per line, blank lines and lines
// starting with # ignored, times in non-decreasing order. False with a
// message naming the file and line otherwise.
bool reader_loadScript(const std::string &path, std::vector<ReaderScriptLine> *lines,
                       std::string *error);
// Runs the script lines due from this boot's power-on at their virtual
// times (the lines before `offsetUs` belong to earlier boots).
void reader_startScript(const std::vector<ReaderScriptLine> &lines, uint64_t offsetUs);

// The bytes of a C-escaped text (\r, \n, \t, \\, \xHH, octal \NNN, ...);
// false for a malformed escape.
bool reader_unescape(const std::string &text, std::string *bytes);
