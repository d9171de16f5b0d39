// The host's serial class: a CDC ACM function (a communications interface
// with its data interface) or a vendor interface with a bulk IN and a bulk
// OUT endpoint, driven as one byte stream, with the CDC line coding and
// control line state of a host serial port.
#include "sim.h"
#include "sim_internal.h"

#include <cstring>
#include <deque>

namespace {

// Keeps one shared state object for the attached serial function and takes it from interface claim
// to ready. A vendor interface is ready as soon as it is configured. A CDC function first goes
// through a chain of control requests, each started by the completion of the one before: read the
// line coding, set the wanted one, raise the control lines. Writes are refused until ready, while
// bytes from the claimed IN endpoint go straight to the attached callback.
struct Serial {
    SimUsbSerialKind kind = simUsbSerialNone;
    bool ready = false;
    uint8_t commInterface = 0;
    uint8_t inEp = 0, outEp = 0;
    SimUsbLineCoding wanted, current;
    SimUsbSerialRx rx = nullptr;
    void *ctx = nullptr;
    // SET_LINE_CODING requests on their way, oldest first (the first of an
    // enumeration is followed by SET_CONTROL_LINE_STATE).
    struct Sent {
        SimUsbLineCoding lc;
        bool first;
    };
    // Completions carry no coding of their own, so each takes the front entry; this relies on
    // requests completing in the order they were issued.
    std::deque<Sent> sent;
};
Serial s;

bool sameCoding(const SimUsbLineCoding &a, const SimUsbLineCoding &b) {
    return a.baud == b.baud && a.stopBits == b.stopBits && a.parity == b.parity &&
           a.dataBits == b.dataBits;
}

// The rate goes out low byte first whatever the host's byte order: 115200 is 0x0001C200 and
// becomes 00 C2 01 00.
void encode(const SimUsbLineCoding &lc, uint8_t out[7]) {
    out[0] = uint8_t(lc.baud);
    out[1] = uint8_t(lc.baud >> 8);
    out[2] = uint8_t(lc.baud >> 16);
    out[3] = uint8_t(lc.baud >> 24);
    out[4] = lc.stopBits;
    out[5] = lc.parity;
    out[6] = lc.dataBits;
}

// The bulk pair of an interface; false when it has none.
bool bulkPair(const SimUsbInterfaceInfo &itf, uint8_t *in, uint8_t *out) {
    *in = *out = 0;
    for (const SimUsbEndpointInfo &ep : itf.endpoints) {
        if (ep.type != 2)
            continue;
        // Bit 7 of the address gives the direction: 0x81 is IN, 0x02 is OUT. With several bulk
        // endpoints in one direction the last one wins.
        if (ep.address & 0x80)
            *in = ep.address;
        else
            *out = ep.address;
    }
    // Zero can stand for "not found" because endpoint 0 is the control pipe and never bulk.
    return *in && *out;
}

bool claim(const SimUsbDeviceInfo &, const SimUsbInterfaceInfo &itf) {
    uint8_t in = 0, out = 0;
    if (itf.cls == 2 && itf.subclass == 2) {
        s.kind = simUsbSerialCdc;
        s.commInterface = itf.number;
        return true;
    }
    // The data interface is taken only after its communications interface has set the kind, so the
    // order of claim calls matters.
    if (itf.cls == 0x0A && s.kind == simUsbSerialCdc && bulkPair(itf, &in, &out)) {
        s.inEp = in;
        s.outEp = out;
        return true;
    }
    if (itf.cls == 0xFF && s.kind == simUsbSerialNone && bulkPair(itf, &in, &out)) {
        s.kind = simUsbSerialVendor;
        s.inEp = in;
        s.outEp = out;
        return true;
    }
    return false;
}

void becameReady() {
    s.ready = true;
    simUsbHost_notify("serial");
}

void sendLineCoding(bool first) {
    SimUsbSetup set;
    set.bmRequestType = 0x21;
    set.bRequest = 0x20;
    set.wIndex = s.commInterface;
    set.wLength = 7;
    uint8_t bytes[7];
    encode(s.wanted, bytes);
    s.sent.push_back(Serial::Sent{s.wanted, first});
    sim_usbControl(set, bytes, 7, [](void *, SimUsbResult r, const uint8_t *, size_t) {
        // gone() and power-on empty the queue, so a completion arriving after them finds nothing
        // to take.
        if (s.sent.empty())
            return;
        Serial::Sent done = s.sent.front();
        s.sent.pop_front();
        if (r == simUsbNoDevice)
            return;
        // A refused coding leaves `current` at the last known value.
        if (r == simUsbOk)
            s.current = done.lc;
        // Enumeration goes on even when the device refused the coding, so such a device still
        // becomes ready.
        if (done.first) {
            SimUsbSetup state;
            state.bmRequestType = 0x21;
            state.bRequest = 0x22;
            state.wValue = 3; // DTR and RTS
            state.wIndex = s.commInterface;
            sim_usbControl(state, nullptr, 0, [](void *, SimUsbResult r2, const uint8_t *, size_t) {
                if (r2 != simUsbNoDevice && s.kind == simUsbSerialCdc)
                    becameReady();
            });
        } else if (r == simUsbOk) {
            simUsbHost_notify("line coding");
        }
    });
}

void configured(const SimUsbDeviceInfo &) {
    if (s.kind == simUsbSerialVendor) {
        becameReady();
        return;
    }
    // A communications interface without a claimed data interface has no endpoints and never
    // becomes ready.
    if (s.kind != simUsbSerialCdc || !s.inEp)
        return;
    SimUsbSetup get;
    get.bmRequestType = 0xA1;
    get.bRequest = 0x21;
    get.wIndex = s.commInterface;
    get.wLength = 7;
    sim_usbControl(get, nullptr, 0, [](void *, SimUsbResult r, const uint8_t *d, size_t n) {
        if (r == simUsbNoDevice)
            return;
        // A failed or short reply is ignored and the wanted coding is sent anyway.
        if (r == simUsbOk && n == 7) {
            // The top byte is widened before its shift, since 0x80 or more shifted by 24 would not
            // fit a signed int.
            s.current.baud = uint32_t(d[0] | (d[1] << 8) | (d[2] << 16)) | (uint32_t(d[3]) << 24);
            s.current.stopBits = d[4];
            s.current.parity = d[5];
            s.current.dataBits = d[6];
        }
        if (s.kind == simUsbSerialCdc)
            sendLineCoding(true);
    });
}

void received(uint8_t endpoint, const uint8_t *bytes, size_t n) {
    if (endpoint == s.inEp && s.rx)
        s.rx(s.ctx, bytes, n);
}

void gone() {
    // The callback and wanted coding belong to the caller, so they outlive the device and serve
    // the next one; power-on clears them too.
    SimUsbSerialRx rx = s.rx;
    void *ctx = s.ctx;
    SimUsbLineCoding wanted = s.wanted;
    s = Serial{};
    s.rx = rx;
    s.ctx = ctx;
    s.wanted = wanted;
}

} // namespace

const SimUsbHostClass sim_usbSerialClass = {"serial", claim, configured, received, gone};

void simUsbSerial_powerOn() {
    s = Serial{};
}

SimUsbSerialKind sim_usbSerialKind() {
    return s.ready ? s.kind : simUsbSerialNone;
}

void sim_usbSerialAttach(SimUsbSerialRx rx, void *ctx) {
    s.rx = rx;
    s.ctx = ctx;
}

bool sim_usbSerialWrite(const uint8_t *bytes, size_t n) {
    if (!s.ready || !s.outEp)
        return false;
    return sim_usbOut(s.outEp, bytes, n);
}

size_t sim_usbSerialPending() {
    return s.outEp ? sim_usbOutPending(s.outEp) : 0;
}

void sim_usbSerialSetLineCoding(const SimUsbLineCoding &lc) {
    // Stored even with no device attached, so the next enumeration sends it.
    s.wanted = lc;
    if (s.ready && s.kind == simUsbSerialCdc && !sameCoding(lc, s.current))
        sendLineCoding(false);
}

SimUsbLineCoding sim_usbSerialLineCoding() {
    return s.current;
}
