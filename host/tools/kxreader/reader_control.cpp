// Simulator commands of kxreader's control pipe.
#include "reader.h"

#include <cctype>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <map>
#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <thread>
#include <vector>

#include "Norvane/configMgr/configMgr.h"
#include "utils/heapArena.h"

#include "image_io.h"

namespace {

void powerCycle(const std::string &) {
    sim_halt(simHaltPowerCycle, "control");
}

void off(const std::string &) {
    sim_halt(simHaltPowerOff, "control");
}

// Images of the script's "image" lines, read before the chip runs: a
// script line runs inside the simulated time, on a firmware task's stack,
// which has no room for the file readers (a 64 KB read buffer, the image
// decoders).
struct Preloaded {
    bool ok = false;
    std::vector<SimImage> images;
    std::string error;
};
// The key is the argument text exactly as it stands after the word "image", trimmed at both ends,
// so "a.png,b.png" and "a.png, b.png" are two entries. Filled by reader_startScript and looked up
// by image.
std::map<std::string, Preloaded> preloaded;

// Images read on a thread of the host's own: a line of the control pipe
// runs while the chip idles, on the idle task's small stack.
bool loadOnHostStack(const std::string &paths, std::vector<SimImage> *images, std::string *error) {
    bool ok = false;
    // The join makes the call synchronous: the lambda holds references to this frame's locals and
    // to the caller's vectors, and they must outlive the thread.
    std::thread([&] { ok = reader_loadImages(paths, images, error); }).join();
    return ok;
}

// The sensor sees the image file(s) from its next frame on.
void image(const std::string &args) {
    std::vector<SimImage> images;
    std::string error;
    if (args.empty()) {
        std::fprintf(stderr, "kxreader: image needs a file\n");
        return;
    }
    // A control pipe line with the same text as a script line finds the entry too, and then gets
    // the pictures as they were at the start of the boot. A failed preload counts as known: the
    // line is refused with the stored error and the files are not tried again.
    auto known = preloaded.find(args);
    bool ok = known != preloaded.end() ? known->second.ok : loadOnHostStack(args, &images, &error);
    if (known != preloaded.end()) {
        // Copied, not moved out: the same script text may come up again later in this boot and
        // needs the entry whole.
        images = known->second.images;
        error = known->second.error;
    }
    if (!ok) {
        reader_trace("image refused: %s", error.c_str());
        std::fprintf(stderr, "kxreader: %s\n", error.c_str());
        return;
    }
    sim_sensorSetImages(std::move(images));
}

void sensorGlitch(const std::string &) {
    sim_sensorGlitch();
}

void help(const std::string &) {
    std::fprintf(stderr, "kxreader: control commands:\n%s", reader_controlHelp().c_str());
}

// The firmware's heap in use, into the trace.
void heap(const std::string &) {
    reader_trace("heap %d bytes in use", heapArena_mallinfo().uordblks);
}

// Strips blanks, tabs and carriage returns at both ends, so lines ending in CR LF work as well.
// The second search cannot fail, since the first one found a character to keep: " a b\r" gives a =
// 1, last = 3 and a length of 3.
std::string trim(const std::string &s) {
    size_t a = s.find_first_not_of(" \t\r");
    if (a == std::string::npos)
        return "";
    return s.substr(a, s.find_last_not_of(" \t\r") - a + 1);
}

std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// A number in C notation within [0, max]; -1 when it is none.
long number(const std::string &text, long max) {
    // strtol would take a sign, and a negative result would be mixed up with the -1 that means "no
    // number" here.
    if (text.empty() || text[0] == '-' || text[0] == '+')
        return -1;
    char *end = nullptr;
    errno = 0;
    // Base 0 reads the prefix: "0x1F" is 31, "010" is 8, "10" is 10. The check below refuses
    // trailing characters such as "12ab" through *end, and values too large for a long through
    // errno, which is why errno is cleared first.
    long v = std::strtol(text.c_str(), &end, 0);
    if (errno || !end || *end || v > max)
        return -1;
    return v;
}

void usage(const char *text) {
    std::fprintf(stderr, "kxreader: usage: %s\n", text);
}

// "pin N high|low|open": GPIO N driven from outside (or left to its pull).
void pin(const std::string &args) {
    std::vector<std::string> w = words(args);
    // The first word is tried as a GPIO number from 0 to 31, then as a board line name. With any
    // count of words other than two, n stays -1 through both attempts.
    long n = w.size() == 2 ? number(w[0], 31) : -1;
    if (n < 0) {
        int kind = -1;
        n = w.size() == 2 ? sim_boardLineByName(w[0].c_str(), &kind) : -1;
        // A name is accepted when the lookup reports kind 0; kind starts at -1, so a lookup that
        // leaves it alone is refused as well.
        if (kind != 0)
            n = -1;
    }
    // n >= 0 also proves that there are two words, so each test of w[1] comes after a test of n.
    // The word "open" needs no branch of its own: it passes the last test and keeps this starting
    // value.
    SimPinDrive drive = simPinOpen;
    if (n >= 0 && w[1] == "high")
        drive = simPinHigh;
    else if (n >= 0 && w[1] == "low")
        drive = simPinLow;
    else if (n < 0 || w[1] != "open")
        return usage("pin N|NAME high|low|open");
    sim_gpioDrive(int(n), drive);
}

// "trigger press|release": the trigger button (GPIO 11, active low).
void trigger(const std::string &args) {
    // Release leaves the pin open instead of driving it high, as a button's contact does; the
    // level then comes from the pin's pull.
    std::string a = trim(args);
    if (a == "press")
        sim_gpioDrive(11, simPinLow);
    else if (a == "release")
        sim_gpioDrive(11, simPinOpen);
    else
        usage("trigger press|release");
}

// "cts on|off": the host's clear-to-send line of the host port, which the
// UART obeys while RTS/CTS flow control is on.
void cts(const std::string &args) {
    std::string a = trim(args);
    if (a == "on")
        sim_uartSetCts(0, true);
    else if (a == "off")
        sim_uartSetCts(0, false);
    else
        usage("cts on|off");
}

// "host TEXT": bytes into the host port as if a host sent them.
void host(const std::string &args) {
    std::string bytes;
    // The text is unescaped in full before the first byte is sent, so a bad escape at its end
    // sends nothing.
    if (args.empty() || !reader_unescape(args, &bytes))
        return usage("host TEXT (C escapes: \\r \\n \\t \\\\ \\xHH \\NNN)");
    // The length goes along explicitly, so zero bytes written as \0 or \x00 reach the port like
    // others.
    sim_serialFromHost(simLineHost, reinterpret_cast<const uint8_t *>(bytes.data()), bytes.size());
}

// "config-lock on|off": the configuration lock as with a PIN stored (a
// test hook until the lock's own commands are built).
void configLock(const std::string &args) {
    std::string a = trim(args);
    if (a == "on")
        configMgr_testSetLocked(true);
    else if (a == "off")
        configMgr_testSetLocked(false);
    else
        usage("config-lock on|off");
}

// ---- the script -----------------------------------------------------------------

struct Script {
    std::vector<ReaderScriptLine> lines;
    // Index of the first line that has not run yet; the lines before it are done or belong to the
    // time before this boot.
    size_t next = 0;
    uint64_t offsetUs = 0;
    // The simulator is handed the address of this event, so it lives in the static script and not
    // on a stack.
    SimEvent event;
};
Script script;

// Script times count from the start of kxreader, while the chip's cycles count from this boot.
// With offsetUs = 1200000, a line at 1500 ms is due 300000 us into the boot, then multiplied by
// the cycles per microsecond. The subtraction is unsigned and would wrap for a line before the
// boot; reader_startScript skips those.
uint64_t scriptCycles(const ReaderScriptLine &line) {
    return (line.ms * 1000 - script.offsetUs) * (SIM_CYCLES_PER_MS / 1000);
}

void scheduleScript() {
    if (script.next < script.lines.size())
        sim_eventSchedule(&script.event, scriptCycles(script.lines[script.next]));
}

// Runs every line due now; the next waits for its own time.
void runScript(void *) {
    // Several lines may share one time, or have come due together; they run here in file order.
    // The first line still in the future ends the loop, which is enough because reader_loadScript
    // refuses times that go back.
    while (script.next < script.lines.size() &&
           scriptCycles(script.lines[script.next]) <= sim_now()) {
        // The index moves on and the command is copied before it runs, so the line counts as done
        // whatever the command does, and no reference into the list is held during the call.
        std::string command = script.lines[script.next++].command;
        reader_runControlLine(command);
    }
    scheduleScript();
}

// Faults on the I2C bus.
void i2c(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.size() >= 2 && w.size() <= 3 && w[0] == "nack") {
        long addr = number(w[1], 0xFF);
        long byte = w.size() == 3 ? number(w[2], 0xFFFF) : -1;
        // Without BYTE, -1 is passed on as the byte. A BYTE that is given but is no number also
        // yields -1, and the test on the word count tells the two apart: that case falls through
        // to the usage text.
        if (addr >= 0 && (w.size() == 2 || byte >= 0)) {
            sim_i2cNack(uint8_t(addr), int(byte));
            return;
        }
    } else if (w.size() == 1 && w[0] == "hold") {
        sim_i2cHold(true);
        return;
    } else if (w.size() == 1 && w[0] == "no-stop") {
        sim_i2cNoStop(true);
        return;
    } else if (w.size() == 1 && w[0] == "arbitration") {
        sim_i2cArbitrationLoss();
        return;
    } else if (w.size() == 1 && w[0] == "clear") {
        sim_i2cClearFaults();
        return;
    }
    usage("i2c nack ADDR [BYTE] | hold | no-stop | arbitration | clear");
}

// Faults of the flash chips and their operation counts.
void flash(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.size() == 3 && (w[0] == "cut" || w[0] == "fail") && (w[1] == "nor" || w[1] == "spi")) {
        long n = number(w[2], 0x7FFFFFFF);
        // Operation counts start at 1; zero, and the -1 of a text that is no number, end at the
        // usage text below.
        if (n >= 1) {
            SimFlashChip chip = w[1] == "nor" ? simFlashNor : simFlashSpi;
            if (w[0] == "cut")
                sim_flashCut(chip, uint32_t(n), uint32_t(n));
            else
                sim_flashFail(chip, uint32_t(n));
            return;
        }
    } else if (w.size() == 1 && w[0] == "clear") {
        sim_flashClearFaults();
        return;
    } else if (w.size() == 1 && w[0] == "ops") {
        reader_trace("%s", sim_flashOpsText().c_str());
        return;
    }
    usage("flash cut nor|spi N | fail nor|spi N | clear | ops");
}

void fault(const std::string &args) {
    if (!reader_applyFault(args))
        usage("fault overflow LINE | no-end | dma-error | data-pin N stuck 0|1 | clear");
}

} // namespace

// Shared by the "fault" command and the faults that reader_boot applies right after power-on, so
// both take the same syntax. Each form checks its exact word count, and false means that nothing
// was changed: "no-end 1" is refused, not taken as "no-end".
bool reader_applyFault(const std::string &text) {
    std::vector<std::string> w = words(text);
    if (w.size() == 2 && w[0] == "overflow") {
        long line = number(w[1], 4095);
        if (line < 0)
            return false;
        sim_cimceFault(simCimceOverflow, int(line));
    } else if (w.size() == 1 && w[0] == "no-end") {
        sim_cimceFault(simCimceNoEnd, 0);
    } else if (w.size() == 1 && w[0] == "dma-error") {
        sim_cimceFault(simCimceDmaError, 0);
    } else if (w.size() == 4 && w[0] == "data-pin" && w[2] == "stuck" &&
               (w[3] == "0" || w[3] == "1")) {
        long pin = number(w[1], 7);
        if (pin < 0)
            return false;
        sim_cimceFault(w[3] == "0" ? simCimceStuckLow : simCimceStuckHigh, int(pin));
    } else if (w.size() == 1 && w[0] == "clear") {
        sim_cimceClearFaults();
    } else {
        return false;
    }
    return true;
}

// Both reader_runControlLine and reader_controlHelp walk this table up to the entry with a null
// name, so new commands go before it. In the help text, the part before the first ": " is printed
// as the command's arguments and the rest as its description; without a ": " the whole text is the
// description.
const ReaderControlCommand reader_controlCommands[] = {
    {"power-cycle", "switch the reader off and on again", powerCycle},
    {"off", "switch the reader off (kxreader ends)", off},
    {"image", "PATH[,PATH...]: what the sensor sees from the next frame", image},
    {"sensor-glitch", "cut the sensor's power for a moment (it loses its registers)", sensorGlitch},
    {"help", "list the commands on stderr", help},
    {"heap", "write the firmware's heap in use to the trace", heap},
    {"pin", "N|NAME high|low|open: drive a GPIO from outside", pin},
    {"trigger", "press|release: the trigger button (GPIO 11)", trigger},
    {"host", "TEXT: bytes into the host port (C escapes)", host},
    {"cts", "on|off: the host's clear-to-send on the host port (RTS/CTS flow control)", cts},
    {"config-lock", "on|off: lock the configuration as with a PIN stored", configLock},
    {"i2c", "nack ADDR [BYTE] | hold | no-stop | arbitration | clear: bus faults", i2c},
    {"fault", "overflow LINE | no-end | dma-error | data-pin N stuck 0|1 | clear: capture faults",
     fault},
    {"flash", "cut nor|spi N | fail nor|spi N | clear | ops: flash faults and counts", flash},
    {"usb",
     "plug|unplug|reset|suspend|resume|speed high|full|setup ...|report HEX: the USB cable and "
     "the host (setup BM BR VALUE INDEX LENGTH [HEX]; report: an output report of a HID class)",
     reader_usbCommand},
    {"keyboard",
     "caps|num on|off | leds-silent on|off: the computer's lock keys when the reader is its "
     "keyboard, or a computer that never answers with LED reports",
     reader_keyboardCommand},
    {nullptr, nullptr, nullptr},
};

std::string reader_controlHelp() {
    constexpr size_t column = 24;
    std::string text;
    for (const ReaderControlCommand *c = reader_controlCommands; c->name; ++c) {
        std::string help = c->help, synopsis = c->name;
        size_t colon = help.find(": ");
        if (colon != std::string::npos) {
            synopsis.append(1, ' ').append(help, 0, colon);
            help = help.substr(colon + 2);
        }
        std::string line = "  " + synopsis;
        // At least two blanks must separate synopsis and description. "  off" has 5 characters and
        // is padded with 19; "  pin N|NAME high|low|open" has 26, so its description starts on the
        // next line at the same column.
        if (line.size() + 2 > column)
            line += "\n" + std::string(column, ' ');
        else
            line += std::string(column - line.size(), ' ');
        text += line + help + "\n";
    }
    return text;
}

// Common entry for lines from the control pipe and from the script. The name must match in full
// and in case; the arguments reach the command trimmed at both ends, which is also the form of the
// keys in preloaded.
void reader_runControlLine(const std::string &raw) {
    std::string line = trim(raw);
    if (line.empty())
        return;
    size_t space = line.find_first_of(" \t");
    std::string name = line.substr(0, space);
    std::string args = space == std::string::npos ? "" : trim(line.substr(space));
    for (const ReaderControlCommand *c = reader_controlCommands; c->name; ++c) {
        if (name == c->name) {
            // Traced before the command runs: one that ends the boot, such as "power-cycle", would
            // otherwise leave no trace of itself.
            reader_trace("control %s", line.c_str());
            c->run(args);
            return;
        }
    }
    reader_trace("control unknown \"%s\"", line.c_str());
    std::fprintf(stderr, "kxreader: unknown control command \"%s\" (try \"help\")\n", name.c_str());
}

namespace {

// Image files are read whole, each at most this size: a regular file only,
// opened without waiting (a named pipe or a device would stall the
// simulation, /dev/zero without end).
constexpr off_t maxImageFile = off_t(64) << 20;

bool readImageFile(const std::string &path, std::vector<uint8_t> *bytes, std::string *error) {
    int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    struct stat st {};
    // The checks are made on the open descriptor, not on the path, so the file that is measured is
    // the file that is read, even if the path is replaced meanwhile.
    bool ok = fstat(fd, &st) == 0;
    if (!ok) {
        *error = path + ": " + std::strerror(errno);
    } else if (!S_ISREG(st.st_mode)) {
        *error = path + ": not a regular file";
        ok = false;
    } else if (st.st_size > maxImageFile) {
        *error = path + ": larger than 64 MiB";
        ok = false;
    }
    if (ok) {
        bytes->resize(size_t(st.st_size));
        size_t got = 0;
        // read may deliver less than asked for, so it is repeated until the size from fstat is
        // reached. If the file has become shorter since, the loop ends early and the resize below
        // cuts off the unread zero bytes.
        while (got < bytes->size()) {
            ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            got += size_t(n);
        }
        bytes->resize(got);
    }
    close(fd);
    return ok;
}

} // namespace

// One bad file fails the whole list. The images before it may then still be in the vector, so
// callers must go by the result. Empty items are skipped: "a.png,,b.png" gives two images.
bool reader_loadImages(const std::string &paths, std::vector<SimImage> *images,
                       std::string *error) {
    images->clear();
    size_t at = 0;
    // The position one past the end stops the loop. For "a,b", at goes 0, 2, 4, and 4 exceeds the
    // size of 3. After a trailing comma at equals the size, where substr is still allowed and
    // gives an empty item.
    while (at <= paths.size()) {
        size_t comma = paths.find(',', at);
        std::string path =
            trim(paths.substr(at, comma == std::string::npos ? std::string::npos : comma - at));
        at = comma == std::string::npos ? paths.size() + 1 : comma + 1;
        if (path.empty())
            continue;
        std::vector<uint8_t> bytes;
        if (!readImageFile(path, &bytes, error))
            return false;
        GreyImage grey;
        std::string err;
        if (!image_load_memory(bytes.data(), bytes.size(), grey, err)) {
            *error = path + ": " + err;
            return false;
        }
        SimImage img;
        img.width = grey.width;
        img.height = grey.height;
        img.pixels = std::move(grey.pixels);
        images->push_back(std::move(img));
    }
    if (images->empty()) {
        *error = "no image file given";
        return false;
    }
    return true;
}

// Turns C escapes into raw bytes. On false the output may hold the part before the bad escape, so
// it must not be used.
bool reader_unescape(const std::string &text, std::string *bytes) {
    bytes->clear();
    for (size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (c != '\\') {
            *bytes += c;
            continue;
        }
        // A backslash as the last character has nothing to escape and is refused.
        if (++i >= text.size())
            return false;
        c = text[i];
        switch (c) {
        case 'a':
            *bytes += '\a';
            break;
        case 'b':
            *bytes += '\b';
            break;
        case 'e':
            *bytes += '\x1B';
            break;
        case 'f':
            *bytes += '\f';
            break;
        case 'n':
            *bytes += '\n';
            break;
        case 'r':
            *bytes += '\r';
            break;
        case 't':
            *bytes += '\t';
            break;
        case 'v':
            *bytes += '\v';
            break;
        case '\\':
        case '"':
        case '\'':
        case '?':
            *bytes += c;
            break;
        case 'x': {
            int v = 0, digits = 0;
            // At most two digits are taken, unlike in C, where \x runs on over all hex digits:
            // \x41B gives the byte 0x41 and then the letter B. Looking at i + 1 leaves i on the
            // last digit used, and the for loop steps past it.
            while (digits < 2 && i + 1 < text.size() && std::isxdigit(uint8_t(text[i + 1]))) {
                char h = text[++i];
                v = v * 16 + (std::isdigit(uint8_t(h)) ? h - '0' : std::tolower(h) - 'a' + 10);
                ++digits;
            }
            if (digits == 0)
                return false;
            *bytes += char(v);
            break;
        }
        default: {
            if (c < '0' || c > '7')
                return false;
            int v = c - '0', digits = 1;
            // One to three octal digits, the first already in v: \101 gives 1, then 8, then 65.
            while (digits < 3 && i + 1 < text.size() && text[i + 1] >= '0' && text[i + 1] <= '7') {
                v = v * 8 + (text[++i] - '0');
                ++digits;
            }
            // Three octal digits reach 511, but a byte ends at \377 = 255; \400 is refused instead
            // of being cut down to 0.
            if (v > 0xFF)
                return false;
            *bytes += char(v);
            break;
        }
        }
    }
    return true;
}

bool reader_loadScript(const std::string &path, std::vector<ReaderScriptLine> *lines,
                       std::string *error) {
    lines->clear();
    FILE *f = std::fopen(path.c_str(), "r");
    if (!f) {
        *error = path + ": " + std::strerror(errno);
        return false;
    }
    std::string line;
    int number = 0, c = 0;
    bool ok = true;
    uint64_t last = 0;
    // c keeps the value that ended the inner loop, so a last line without a newline is still
    // parsed before EOF stops the outer one.
    while (ok && c != EOF) {
        line.clear();
        while ((c = std::fgetc(f)) != EOF && c != '\n') {
            // Characters past 4096 are dropped, but the line is still read to its end, so its tail
            // is not taken for a new line and the numbers in error messages stay right.
            if (line.size() < 4096)
                line += char(c);
        }
        ++number;
        std::string t = trim(line);
        if (t.empty() || t[0] == '#')
            continue;
        size_t space = t.find_first_of(" \t");
        // For "@1500 trigger press", space is 5, so four characters from index 1 give "1500". The
        // trimmed line cannot start with a blank, so space is at least 1 and the subtraction does
        // not wrap.
        std::string when = t.substr(1, space == std::string::npos ? std::string::npos : space - 1);
        // Twelve digits at most keep the later multiplication by 1000 well within 64 bits: the
        // largest time becomes just under 10^15 us.
        bool digits = t[0] == '@' && !when.empty() && when.size() <= 12 &&
                      when.find_first_not_of("0123456789") == std::string::npos;
        std::string command = space == std::string::npos ? "" : trim(t.substr(space));
        uint64_t ms = digits ? std::strtoull(when.c_str(), nullptr, 10) : 0;
        if (!digits || command.empty()) {
            *error = path + ":" + std::to_string(number) + ": expected \"@MS command\"";
            ok = false;
        } else if (ms < last) {
            *error = path + ":" + std::to_string(number) + ": times must not go back";
            ok = false;
        } else {
            last = ms;
            lines->push_back(ReaderScriptLine{ms, command});
        }
    }
    std::fclose(f);
    return ok;
}

void reader_startScript(const std::vector<ReaderScriptLine> &lines, uint64_t offsetUs) {
    preloaded.clear();
    for (const ReaderScriptLine &l : lines) {
        // Split and trimmed just as reader_runControlLine does it, or the key stored here would
        // not match the arguments that image looks up.
        std::string command = trim(l.command);
        size_t space = command.find_first_of(" \t");
        if (command.substr(0, space) != "image" || space == std::string::npos)
            continue;
        std::string args = trim(command.substr(space));
        if (args.empty() || preloaded.count(args))
            continue;
        // A failure is stored and not reported here; image reports it when the line's time comes.
        Preloaded &p = preloaded[args];
        p.ok = reader_loadImages(args, &p.images, &p.error);
    }
    script.lines = lines;
    script.offsetUs = offsetUs;
    script.next = 0;
    // Skips what lies before this boot, so that a boot after a power cycle does not repeat earlier
    // lines. With offsetUs = 2000000, a line at 1999 ms is skipped and one at 2000 ms is due at
    // cycle 0.
    while (script.next < lines.size() && lines[script.next].ms * 1000 < offsetUs)
        ++script.next;
    script.event = SimEvent{};
    script.event.fire = runScript;
    scheduleScript();
}
