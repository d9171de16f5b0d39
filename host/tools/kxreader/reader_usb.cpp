// kxreader's USB side: the USB port (a second pseudo-terminal carrying the
// byte stream of the host's serial class, when the reader is a CDC or
// virtual COM device), its status line, the port's line settings turned
// into SET_LINE_CODING, and the "usb" control command.
#include "reader.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <termios.h>
#include <vector>

namespace {

// Bytes the host may hold for the device before the port is read again.
constexpr size_t maxPending = 64 * 1024;

// The port and the last terminal settings seen on it. The settings in last count only once
// haveTermios is true.
struct UsbSide {
    SimPty *pty = nullptr;
    bool haveTermios = false;
    termios last{};
};
UsbSide side;

const char *kindName(SimUsbSerialKind kind) {
    return kind == simUsbSerialCdc ? "Cdc0" : kind == simUsbSerialVendor ? "Vcom0" : "none";
}

void status(const std::string &text) {
    reader_trace("USB port: %s", text.c_str());
    std::fprintf(stderr, "\r\nkxreader: USB port: %s\r\n", text.c_str());
    std::fflush(stderr);
}

// Picks the status line by the event's name and ignores names it doesn't know. A change of line
// coding prints the full serial status again, since the coding is part of that line.
void observe(void *, const char *event) {
    if (std::strcmp(event, "serial") == 0 || std::strcmp(event, "line coding") == 0) {
        const SimUsbDeviceInfo &dev = sim_usbDevice();
        char text[128];
        std::snprintf(text, sizeof text, "%s 0x%04X %s speed %s", kindName(sim_usbSerialKind()),
                      unsigned(dev.idProduct), dev.speed == simUsbHigh ? "high" : "full",
                      sim_usbLineCodingText(sim_usbSerialLineCoding()).c_str());
        status(text);
    } else if (std::strcmp(event, "hid") == 0) {
        status(reader_hidStatus());
    } else if (std::strcmp(event, "gone") == 0) {
        status("no device");
    }
}

void toPort(void *, const uint8_t *bytes, size_t n) {
    if (n == 0)
        return;
    // Bytes the port doesn't take are not retried. The trace still shows the full block, marked as
    // dropped if any part was refused.
    size_t took = simPty_write(side.pty, bytes, n);
    reader_traceBytes("usb-port-out", bytes, n, took < n ? " (dropped: nobody reads)" : "");
}

// The termios speed codes are symbols whose values need not equal the rate, hence the table. B0
// and unlisted codes give 0, which checkSettings() takes as nothing to send.
uint32_t baudOf(speed_t s) {
    static const struct {
        speed_t code;
        uint32_t baud;
    } rates[] = {
        {B50, 50},           {B75, 75},           {B110, 110},         {B134, 134},
        {B150, 150},         {B200, 200},         {B300, 300},         {B600, 600},
        {B1200, 1200},       {B1800, 1800},       {B2400, 2400},       {B4800, 4800},
        {B9600, 9600},       {B19200, 19200},     {B38400, 38400},     {B57600, 57600},
        {B115200, 115200},   {B230400, 230400},   {B460800, 460800},   {B500000, 500000},
        {B576000, 576000},   {B921600, 921600},   {B1000000, 1000000}, {B1152000, 1152000},
        {B1500000, 1500000}, {B2000000, 2000000}, {B3000000, 3000000}, {B4000000, 4000000}};
    for (const auto &r : rates)
        if (r.code == s)
            return r.baud;
    return 0;
}

// Translates terminal settings into the fields of a CDC line coding. For example 9600 baud, 7
// bits, even parity and one stop bit give 9600, 7, 2 and 0.
SimUsbLineCoding codingOf(const termios &t) {
    SimUsbLineCoding lc;
    lc.baud = baudOf(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
    case CS5:
        lc.dataBits = 5;
        break;
    case CS6:
        lc.dataBits = 6;
        break;
    case CS7:
        lc.dataBits = 7;
        break;
    default:
        lc.dataBits = 8;
        break;
    }
    if (t.c_cflag & PARENB) {
        bool odd = (t.c_cflag & PARODD) != 0;
        // CMSPAR turns odd and even into mark and space. The CDC numbers are 1 odd, 2 even, 3 mark
        // and 4 space.
        if (t.c_cflag & CMSPAR)
            lc.parity = odd ? 3 : 4;
        else
            lc.parity = odd ? 1 : 2;
    }
    // In CDC 0 means one stop bit and 2 means two. The value between them, one and a half, can't
    // be expressed in termios.
    lc.stopBits = (t.c_cflag & CSTOPB) ? 2 : 0;
    return lc;
}

// Compares just what codingOf() reads, so a client that changes echo or line editing doesn't cause
// a new SET_LINE_CODING.
bool sameSettings(const termios &a, const termios &b) {
    return cfgetospeed(&a) == cfgetospeed(&b) &&
           (a.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB)) ==
               (b.c_cflag & (CSIZE | PARENB | PARODD | CMSPAR | CSTOPB));
}

// The port's settings, as a host program set them: the line coding the
// host sends to the device.
void checkSettings() {
    termios t{};
    // The master side reads the settings that a client made on the other side. If they can't be
    // read, the remembered ones stay as they are.
    if (!side.pty || side.pty->master < 0 || tcgetattr(side.pty->master, &t) != 0)
        return;
    if (side.haveTermios && sameSettings(t, side.last))
        return;
    // Remembered before the speed is checked, so a speed of 0 isn't looked at again on each call.
    side.last = t;
    side.haveTermios = true;
    SimUsbLineCoding lc = codingOf(t);
    if (lc.baud)
        sim_usbSerialSetLineCoding(lc);
}

// ---- the control command ----------------------------------------------------------------

std::vector<std::string> words(const std::string &s) {
    std::vector<std::string> out;
    std::istringstream in(s);
    for (std::string w; in >> w;)
        out.push_back(w);
    return out;
}

// Four digits at most keep the value far from overflow. There is no 0x prefix, as x isn't a hex
// digit. With a limit of 0xFF, "1FF" is parsed and then refused.
bool hexNumber(const std::string &text, unsigned long max, unsigned long *out) {
    if (text.empty() || text.size() > 4 ||
        text.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    *out = std::strtoul(text.c_str(), nullptr, 16);
    return *out <= max;
}

void usage() {
    std::fprintf(stderr, "kxreader: usage: usb plug|unplug|reset|suspend|resume|speed high|full"
                         " | usb setup BMREQ BREQ WVALUE WINDEX WLENGTH [HEX] | usb report HEX\n");
}

// Sends a control request from its words, where w[0] is "setup" itself. "setup 21 09 0200 0 1 02"
// gives wValue 0x0200, wIndex 0, wLength 1 and the data byte 02.
void setup(const std::vector<std::string> &w) {
    unsigned long v[5];
    const unsigned long max[5] = {0xFF, 0xFF, 0xFFFF, 0xFFFF, 0xFFFF};
    if (w.size() < 6)
        return usage();
    for (int i = 0; i < 5; ++i)
        if (!hexNumber(w[size_t(i) + 1], max[i], &v[i]))
            return usage();
    // Data words are joined first, so "01 02" and "0102" mean the same and only the total number
    // of digits must be even.
    std::string digits;
    for (size_t i = 6; i < w.size(); ++i)
        digits += w[i];
    if (digits.size() % 2 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return usage();
    std::vector<uint8_t> data;
    for (size_t i = 0; i < digits.size(); i += 2)
        data.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    SimUsbSetup s;
    s.bmRequestType = uint8_t(v[0]);
    s.bRequest = uint8_t(v[1]);
    s.wValue = uint16_t(v[2]);
    s.wIndex = uint16_t(v[3]);
    // The length comes from the command and not from the data, so the two may differ.
    s.wLength = uint16_t(v[4]);
    sim_usbControl(s, data.data(), data.size());
}

} // namespace

void reader_usbStart(SimPty *pty) {
    // Clearing haveTermios makes the checkSettings() below send the port's coding even if it
    // equals that of an earlier run. The port is set before the callbacks are attached because
    // they write to it.
    side = UsbSide{};
    side.pty = pty;
    sim_usbSerialAttach(toPort, nullptr);
    sim_usbObserve(observe, nullptr);
    reader_hidStart(pty);
    checkSettings();
}

int reader_usbPollFd() {
    // Without a client on the port the result is -1, which poll() skips.
    return side.pty && simPty_checkClient(side.pty) ? side.pty->master : -1;
}

void reader_usbServe() {
    if (!side.pty)
        return;
    // Settings go first, so bytes written after a change of speed reach the device under the new
    // line coding.
    checkSettings();
    uint8_t bytes[4096];
    // One call moves at most 16 blocks of 4096 bytes, 64 KiB, so a busy client can't hold up the
    // caller. When a queue is full the rest waits in the pseudo-terminal.
    for (int rounds = 0;
         rounds < 16 && sim_usbSerialPending() < maxPending && reader_hidPending() < maxPending;
         ++rounds) {
        size_t n = simPty_read(side.pty, bytes, sizeof bytes);
        if (n == 0)
            return;
        // Tested for each block, since the device may change between them. The HID side writes its
        // own trace line, hence the continue.
        if (reader_hidReady()) {
            reader_hidFromPort(bytes, n);
            continue;
        }
        bool taken = sim_usbSerialWrite(bytes, n);
        reader_traceBytes("usb-port-in", bytes, n, taken ? "" : " (dropped: no device)");
    }
}

void reader_usbCommand(const std::string &args) {
    std::vector<std::string> w = words(args);
    if (w.empty())
        return usage();
    // Commands without arguments must stand alone, so "plug now" prints the usage. The setup and
    // report commands check their own words.
    if (w.size() == 1 && w[0] == "plug")
        sim_usbPlug(true);
    else if (w.size() == 1 && w[0] == "unplug")
        sim_usbPlug(false);
    else if (w.size() == 1 && w[0] == "reset")
        sim_usbReset();
    else if (w.size() == 1 && w[0] == "suspend")
        sim_usbSuspend();
    else if (w.size() == 1 && w[0] == "resume")
        sim_usbResume();
    else if (w.size() == 2 && w[0] == "speed" && (w[1] == "high" || w[1] == "full"))
        sim_usbSetHostSpeed(w[1] == "high" ? simUsbHigh : simUsbFull);
    else if (w[0] == "setup")
        setup(w);
    else if (w[0] == "report" && w.size() >= 2) {
        // Digits may be spaced into groups, which are joined before the check for valid hex.
        std::string digits;
        for (size_t i = 1; i < w.size(); ++i)
            digits += w[i];
        if (!reader_hidReport(digits))
            usage();
    } else
        usage();
}
