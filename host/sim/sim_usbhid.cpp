// The host's HID class for the interfaces no other class takes (not boot
// keyboards): it reads the report descriptor the HID descriptor names,
// checks it against HID 1.11 (its length and its items), polls the
// interrupt IN endpoint and hands each input report on, and sends output
// reports to the interrupt OUT endpoint.
#include "sim.h"
#include "sim_internal.h"

#include <cstdarg>
#include <cstdio>

namespace {

// State of the claimed HID interface. claim fills the endpoints and the length, configured asks
// for the report descriptor, the answer sets ready, and gone clears everything but the listener. A
// new configuration runs gone before claim, so nothing of the previous one is left over.
struct Hid {
    bool ready = false;
    uint8_t interface = 0;
    uint8_t inEp = 0, outEp = 0;
    uint16_t reportLength = 0; // from the HID descriptor
    std::vector<uint8_t> reportDesc;
    SimUsbHidRx rx = nullptr;
    void *ctx = nullptr;
};
Hid hid;

// Collects the findings as text. Each is cut at 159 characters before the "hid: " prefix goes on.
struct Breaches {
    std::vector<std::string> list;
    void add(const char *fmt, ...) __attribute__((format(printf, 2, 3))) {
        char line[160];
        va_list ap;
        va_start(ap, fmt);
        std::vsnprintf(line, sizeof line, fmt, ap);
        va_end(ap);
        list.emplace_back(std::string("hid: ") + line);
    }
};

// Returning true makes takeConfiguration open pipes for the endpoints of this interface. Only
// interrupt endpoints (type 3) are remembered, and bit 7 of the address tells the direction: 0x81
// is IN, 0x01 is OUT. Without an OUT endpoint outEp stays 0 and sim_usbHidOut refuses.
bool claim(const SimUsbDeviceInfo &, const SimUsbInterfaceInfo &itf) {
    if (itf.cls != 3 || itf.subclass != 0)
        return false;
    hid.interface = itf.number;
    hid.inEp = hid.outEp = 0;
    for (const SimUsbEndpointInfo &e : itf.endpoints) {
        if (e.type != 3)
            continue;
        if (e.address & 0x80)
            hid.inEp = e.address;
        else
            hid.outEp = e.address;
    }
    // Zero stands for "no usable HID descriptor", which configured reports. The length is
    // little-endian, so 3F 00 gives 63.
    hid.reportLength = 0;
    for (const std::vector<uint8_t> &d : itf.classDescriptors)
        if (d.size() >= 9 && d[1] == 0x21 && d[6] == 0x22)
            hid.reportLength = uint16_t(d[7] | d[8] << 8);
    return true;
}

void configured(const SimUsbDeviceInfo &) {
    if (!hid.reportLength) {
        sim_usbCheckFail("hid: interface %u has no HID descriptor naming a report descriptor",
                         hid.interface);
        return;
    }
    SimUsbSetup s;
    s.bmRequestType = 0x81;
    s.bRequest = 0x06;
    s.wValue = 0x2200;
    s.wIndex = hid.interface;
    // Asks for 64 bytes more than declared, so that a descriptor longer than its declaration
    // shows. With 63 declared the host asks for 127, and an answer of 70 bytes becomes a breach
    // instead of being cut at 63.
    s.wLength = uint16_t(hid.reportLength + 64);
    sim_usbControl(s, nullptr, 0, [](void *, SimUsbResult r, const uint8_t *d, size_t n) {
        // A reset or detach ended the transfer, which says nothing about the descriptor, so no
        // failure is recorded.
        if (r == simUsbNoDevice)
            return;
        if (r != simUsbOk) {
            sim_usbCheckFail("hid: report descriptor refused");
            return;
        }
        // Copied, because the answer's buffer belongs to finishControl and lives only for this
        // callback.
        hid.reportDesc.assign(d, d + n);
        for (const std::string &b : sim_usbCheckHidReport(d, n, hid.reportLength))
            sim_usbCheckFail("%s", b.c_str());
        // Breaches do not hold the interface back: they are recorded and reports still flow.
        hid.ready = true;
        simUsbHost_notify("hid");
    });
}

// Called once per packet, so a report longer than wMaxPacketSize reaches the listener in pieces.
// Without a listener the packet is dropped.
void received(uint8_t endpoint, const uint8_t *bytes, size_t n) {
    if (endpoint == hid.inEp && hid.rx)
        hid.rx(hid.ctx, bytes, n);
}

// Keeps the listener across a reset or replug, so that sim_usbHidAttach need not be called again.
void gone() {
    SimUsbHidRx rx = hid.rx;
    void *ctx = hid.ctx;
    hid = Hid{};
    hid.rx = rx;
    hid.ctx = ctx;
}

// Reads little-endian item data of 0, 1, 2 or 4 bytes; an item without data counts as 0.
int64_t itemValue(const uint8_t *p, size_t size, bool sign) {
    uint32_t v = 0;
    for (size_t i = 0; i < size; ++i)
        v |= uint32_t(p[i]) << (8 * i);
    if (!sign || size == 0 || size == 4)
        return sign ? int64_t(int32_t(v)) : int64_t(v);
    uint32_t top = 1u << (8 * size - 1);
    // Sign extension by subtracting twice the top bit: the single byte 0x81 is 129, and 129 - 256
    // gives -127. Four-byte values went through int32_t above, as the shift would overflow for
    // them.
    return (v & top) ? int64_t(v) - int64_t(top << 1) : int64_t(v);
}

} // namespace

const SimUsbHostClass sim_usbHidClass = {"hid", claim, configured, received, gone};

// Unlike gone, this drops the listener as well.
void simUsbHid_powerOn() {
    hid = Hid{};
}

// Walks the items and gathers the breaches instead of stopping at the first. Only an item that
// runs past the end stops the walk, since the place of the next one is then unknown. The state of
// the attached device is not touched.
std::vector<std::string> sim_usbCheckHidReport(const uint8_t *d, size_t n, uint16_t declared) {
    Breaches b;
    if (n != declared)
        b.add("report descriptor of %zu bytes, the HID descriptor says %u", n, unsigned(declared));
    struct Globals {
        bool page = false, size = false, count = false;
        int64_t logMin = 0, logMax = 0;
        bool haveMin = false, haveMax = false;
        uint32_t reportSize = 0;
    } g;
    // Push saves a copy of the global items and Pop brings it back, so checks after a Pop use the
    // restored values.
    std::vector<Globals> stack;
    int depth = 0;
    bool application = false, usage = false, reportIds = false;
    size_t at = 0;
    while (at < n) {
        uint8_t prefix = d[at];
        if (prefix == 0xFE) { // long item
            if (at + 2 >= n) {
                b.add("long item at %zu runs past the end", at);
                break;
            }
            // A long item has three bytes ahead of its data, the second being the data size: size
            // 5 moves on by 8.
            at += 3 + d[at + 1];
            continue;
        }
        // The low two bits code the data size, with 3 meaning four bytes. Prefix 0x81 splits into
        // size 1, type 0 (main) and tag 8 (Input).
        size_t size = prefix & 3;
        if (size == 3)
            size = 4;
        if (at + 1 + size > n) {
            b.add("item 0x%02x at %zu runs past the end", prefix, at);
            break;
        }
        const uint8_t *data = d + at + 1;
        uint8_t type = (prefix >> 2) & 3, tag = prefix >> 4;
        if (type == 3) {
            b.add("reserved item type at %zu", at);
        } else if (type == 0) { // main
            switch (tag) {
            case 0x8: // Input
            case 0x9: // Output
            case 0xB: // Feature
                if (!g.size || !g.count)
                    b.add("main item 0x%02x at %zu without Report Size and Report Count", prefix,
                          at);
                if (depth == 0)
                    b.add("main item 0x%02x at %zu outside any collection", prefix, at);
                // Compared here and not when either limit is read, because the two arrive as
                // separate items and may disagree in between.
                if (g.haveMin && g.haveMax && g.logMin > g.logMax)
                    b.add("Logical Minimum %lld above Logical Maximum %lld at %zu",
                          static_cast<long long>(g.logMin), static_cast<long long>(g.logMax), at);
                break;
            case 0xA: { // Collection
                if (size == 0)
                    b.add("Collection without its type at %zu", at);
                uint32_t kind = uint32_t(itemValue(data, size, false));
                if (depth == 0 && kind == 1)
                    application = true;
                if (depth == 0 && kind != 1)
                    b.add("top-level collection of type %u (not Application) at %zu", kind, at);
                ++depth;
                break;
            }
            case 0xC: // End Collection
                if (size != 0)
                    b.add("End Collection with data at %zu", at);
                // depth never goes below zero, so one stray End Collection does not upset the
                // count for the collections after it.
                if (depth == 0)
                    b.add("End Collection without a Collection at %zu", at);
                else
                    --depth;
                break;
            default:
                b.add("unknown main item 0x%02x at %zu", prefix, at);
                break;
            }
            usage = false;
        } else if (type == 1) { // global
            switch (tag) {
            case 0x0:
                if (size == 0)
                    b.add("Usage Page without data at %zu", at);
                g.page = true;
                break;
            case 0x1:
                g.logMin = itemValue(data, size, true);
                g.haveMin = true;
                break;
            case 0x2:
                // Limits are signed: 25 FF is a maximum of -1, which is below a minimum of 0 and
                // becomes a breach at the next main item. A maximum of 255 takes two bytes, 26 FF
                // 00.
                g.logMax = itemValue(data, size, true);
                g.haveMax = true;
                break;
            case 0x7:
                g.size = true;
                g.reportSize = uint32_t(itemValue(data, size, false));
                break;
            case 0x8:
                if (itemValue(data, size, false) == 0)
                    b.add("Report ID 0 at %zu", at);
                reportIds = true;
                break;
            case 0x9:
                g.count = true;
                break;
            case 0xA:
                stack.push_back(g);
                break;
            case 0xB:
                if (stack.empty())
                    b.add("Pop without Push at %zu", at);
                else {
                    g = stack.back();
                    stack.pop_back();
                }
                break;
            case 0x3:
            case 0x4:
            case 0x5:
            case 0x6:
                break;
            default:
                b.add("unknown global item 0x%02x at %zu", prefix, at);
                break;
            }
        } else { // local
            // Usage, Usage Minimum and Usage Maximum. A four-byte one carries its page in the
            // upper half and so needs no Usage Page.
            if (tag == 0x0 || tag == 0x1 || tag == 0x2) {
                // A usage of one or two bytes needs a usage page.
                if (size < 4 && !g.page)
                    b.add("Usage at %zu before any Usage Page", at);
                usage = true;
            } else if (tag > 0xA) {
                b.add("unknown local item 0x%02x at %zu", prefix, at);
            }
        }
        at += 1 + size;
    }
    (void)usage;
    (void)reportIds;
    if (depth != 0)
        b.add("%d collections left open", depth);
    if (!application)
        b.add("no Application collection");
    if (!stack.empty())
        b.add("Push without Pop");
    return b.list;
}

bool sim_usbHidReady() {
    return hid.ready;
}

// Refers to the live copy: empty until the descriptor is read, and emptied again by gone.
const std::vector<uint8_t> &sim_usbHidReportDescriptor() {
    return hid.reportDesc;
}

void sim_usbHidAttach(SimUsbHidRx rx, void *ctx) {
    hid.rx = rx;
    hid.ctx = ctx;
}

// Refuses until the report descriptor has been read, even though the pipe itself is open earlier.
bool sim_usbHidOut(const uint8_t *report, size_t n) {
    if (!hid.ready || !hid.outEp)
        return false;
    return sim_usbOut(hid.outEp, report, n);
}

size_t sim_usbHidOutPending() {
    return hid.outEp ? sim_usbOutPending(hid.outEp) : 0;
}
