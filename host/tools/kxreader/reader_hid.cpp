// kxreader's computer at the other end of the USB cable when the reader is
// a HID vendor, HID point-of-sale or IBM point-of-sale device (the host
// model's HID class reads and checks the report descriptor): the USB port
// carries, for "HidVendor", the byte stream both ways (the port's bytes
// go as output reports of a count byte and up to 63 bytes); for "HidPos",
// each result's AIM identifier and data (its reports joined) and LF; for
// "IbmPos", each block's data, its label suffix in hex ("<0D>") and LF.
// The trace has every report, byte-exact ("hid in ...", "hid out ...").
#include "reader.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

enum Kind { kindNone, kindVendor, kindPos, kindIbm };

struct HidSide {
    SimPty *pty = nullptr;
    std::string result; // a point-of-sale result's reports so far
} hid;

// The class by its report descriptor (the product IDs are settings).
Kind kind() {
    if (!sim_usbHidReady())
        return kindNone;
    const std::vector<uint8_t> &d = sim_usbHidReportDescriptor();
    if (d.size() == 29)
        return kindVendor;
    if (d.size() == 91)
        return kindPos;
    if (d.size() == 30)
        return kindIbm;
    return kindNone;
}

std::string hexOf(const uint8_t *b, size_t n) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < n; ++i) {
        std::snprintf(t, sizeof t, i ? " %02X" : "%02X", b[i]);
        s += t;
    }
    return s;
}

void toPort(const std::string &text) {
    if (text.empty() || !hid.pty)
        return;
    const auto *b = reinterpret_cast<const uint8_t *>(text.data());
    size_t took = simPty_write(hid.pty, b, text.size());
    reader_traceBytes("usb-port-out", b, text.size(),
                      took < text.size() ? " (dropped: nobody reads)" : "");
}

void received(void *, const uint8_t *b, size_t n) {
    reader_trace("hid in %s", hexOf(b, n).c_str());
    switch (kind()) {
    case kindVendor:
        if (n >= 1) {
            size_t count = b[0] < n ? b[0] : n - 1;
            toPort(std::string(reinterpret_cast<const char *>(b + 1), count));
        }
        break;
    case kindPos: {
        if (n < 64 || b[0] != 0x02)
            break;
        size_t count = b[1] <= 58 ? b[1] : 58;
        if (hid.result.empty())
            hid.result.assign(reinterpret_cast<const char *>(b + 2), 3);
        hid.result.append(reinterpret_cast<const char *>(b + 5), count);
        if (b[63] == 0) {
            toPort(hid.result + "\n");
            hid.result.clear();
        }
        break;
    }
    case kindIbm: {
        if (n < 5 || b[1] != 0x10)
            break;
        size_t length = b[0] < n ? b[0] : n;
        if (length < 5)
            break;
        size_t suffix = length >= 7 && b[length - 1] == 0x0B && b[length - 3] == 0x00 ? 3 : 1;
        std::string text(reinterpret_cast<const char *>(b + 4), length - 4 - suffix);
        toPort(text + "<" + hexOf(b + length - suffix, suffix) + ">\n");
        break;
    }
    default:
        break;
    }
}

bool sendReport(const std::vector<uint8_t> &report) {
    bool taken = sim_usbHidOut(report.data(), report.size());
    reader_trace("hid out %s%s", hexOf(report.data(), report.size()).c_str(),
                 taken ? "" : " (dropped: no device)");
    return taken;
}

} // namespace

void reader_hidStart(SimPty *usbPty) {
    hid = HidSide{};
    hid.pty = usbPty;
    sim_usbHidAttach(received, nullptr);
}

std::string reader_hidStatus() {
    const SimUsbDeviceInfo &dev = sim_usbDevice();
    static const char *const names[] = {"none", "HidVendor", "HidPos", "IbmPos"};
    char text[96];
    std::snprintf(text, sizeof text, "%s 0x%04X %s speed", names[kind()], unsigned(dev.idProduct),
                  dev.speed == simUsbHigh ? "high" : "full");
    return text;
}

bool reader_hidReady() {
    return kind() != kindNone;
}

size_t reader_hidPending() {
    return sim_usbHidOutPending();
}

void reader_hidFromPort(const uint8_t *bytes, size_t n) {
    if (kind() != kindVendor) {
        reader_traceBytes("usb-port-in", bytes, n, " (dropped: not a byte stream)");
        return;
    }
    reader_traceBytes("usb-port-in", bytes, n, "");
    for (size_t at = 0; at < n;) {
        size_t count = n - at < 63 ? n - at : 63;
        std::vector<uint8_t> report(64, 0);
        report[0] = uint8_t(count);
        std::copy(bytes + at, bytes + at + count, report.begin() + 1);
        sendReport(report);
        at += count;
    }
}

bool reader_hidReport(const std::string &digits) {
    if (digits.empty() || digits.size() % 2 ||
        digits.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos)
        return false;
    std::vector<uint8_t> report;
    for (size_t i = 0; i < digits.size(); i += 2)
        report.push_back(uint8_t(std::strtoul(digits.substr(i, 2).c_str(), nullptr, 16)));
    // A terminal command of the IBM class is 11 bytes.
    if (kind() == kindIbm && report.size() < 11)
        report.resize(11, 0);
    sendReport(report);
    return true;
}
