/*
 * Runs a simulated USB device against a simulated host and collects what comes back. The serial
 * and trace sinks reach the running fixture through one file-level pointer, set for the length of
 * a test, while a control transfer's answer is written through its context pointer. Waits step
 * virtual time until a condition holds or a limit passes. SetUp must run before the other helpers,
 * because it boots the chip and starts the event, comm and USB layers in turn.
 */
#include "usb_support.h"

#include <cstdio>

#include "rt/rtCircBuf.h"

namespace usbtest {

namespace {
Usb *current = nullptr;
void takeSerial(void *, const uint8_t *bytes, size_t n) {
    current->received.append(reinterpret_cast<const char *>(bytes), n);
    // An empty packet adds 0 here although it adds no text, so tests can see how a transfer ended.
    current->packets.push_back(n);
}
void takeTrace(void *, const char *text) {
    current->trace.emplace_back(text);
}
void takeAnswer(void *ctx, SimUsbResult result, const uint8_t *data, size_t n) {
    Answer *a = static_cast<Answer *>(ctx);
    a->result = result;
    a->data.assign(data, data + n);
    a->done = true;
}
} // namespace

void Usb::SetUp() {
    // Set before the sinks are attached, because they use it without a null check; TearDown
    // detaches them before clearing it.
    current = this;
    simtest::bootWithConsole();
    sim_setTraceSink(takeTrace, nullptr);
    event_init();
    rtCircBufInit(&mainQueue, mainQueueBuf, sizeof mainQueueBuf);
    event_addQueue(1, &mainQueue);
    comm_init();
    udc_init();
    usb_init();
    sim_usbSerialAttach(takeSerial, nullptr);
}

void Usb::TearDown() {
    if (expectChecksPass) {
        for (const std::string &f : sim_usbCheckFailures())
            ADD_FAILURE() << "usb check: " << f;
    }
    sim_usbSerialAttach(nullptr, nullptr);
    sim_setTraceSink(nullptr, nullptr);
    current = nullptr;
}

size_t Usb::traced(const std::string &text) const {
    size_t n = 0;
    for (const std::string &l : trace)
        if (l.find(text) != std::string::npos)
            ++n;
    return n;
}

bool Usb::plugWithoutEnumeration(SimUsbSpeed speed) {
    sim_usbAutoEnumerate(false);
    sim_usbSetHostSpeed(speed);
    sim_usbPlug(true);
    // A failed wait returns false at once; a successful one runs 20 ms more, and the comma
    // expression turns that into true.
    return within(1000,
                  [&] { return udc_getState() == udcState_default && traced("usb reset done"); }) &&
           (afterMs(20), true);
}

CommDriver *Usb::open(const char *name) {
    return comm_open(name, nullptr, nullptr);
}

bool Usb::plugAndEnumerate(SimUsbSpeed speed) {
    sim_usbSetHostSpeed(speed);
    // Taken before plugging, so an earlier enumeration cannot satisfy the wait.
    uint32_t before = sim_usbDevice().enumerations;
    sim_usbPlug(true);
    return within(2000, [&] {
        return sim_usbDevice().enumerations > before && sim_usbSerialKind() != simUsbSerialNone;
    });
}

Answer Usb::control(uint8_t bm, uint8_t br, uint16_t value, uint16_t index, uint16_t length,
                    const std::vector<uint8_t> &out) {
    Answer a;
    SimUsbSetup s;
    s.bmRequestType = bm;
    s.bRequest = br;
    s.wValue = value;
    s.wIndex = index;
    s.wLength = length;
    sim_usbControl(s, out.data(), out.size(), takeAnswer, &a);
    within(2000, [&] { return a.done; });
    return a;
}

std::vector<Event> Usb::mainEvents() {
    std::vector<Event> v;
    for (Event e = event_getGroup(1); e.type != event_none; e = event_getGroup(1))
        v.push_back(e);
    return v;
}

std::string hex(const std::vector<uint8_t> &bytes) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < bytes.size(); ++i) {
        std::snprintf(t, sizeof t, i ? " %02x" : "%02x", bytes[i]);
        s += t;
    }
    return s;
}

std::vector<uint8_t> bytesOf(const std::string &hexText) {
    std::vector<uint8_t> out;
    unsigned v = 0;
    int digits = 0;
    for (char c : hexText) {
        int d = c >= '0' && c <= '9'   ? c - '0'
                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                       : -1;
        // Separators are skipped wherever they stand, so "0a 03" and "0a03" both give 0x0a, 0x03;
        // a lone last digit is dropped.
        if (d < 0)
            continue;
        v = v * 16 + unsigned(d);
        if (++digits == 2) {
            out.push_back(uint8_t(v));
            v = 0;
            digits = 0;
        }
    }
    return out;
}

} // namespace usbtest
