// The USB host at the other end of the cable: VBUS, attach, bus reset and
// speed, suspend and resume, control transfers (queued, one at a time),
// enumeration with descriptor checks, and the pipes of the configured
// device, all in virtual time on the controller model's FIFOs.
#include "sim.h"
#include "sim_internal.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

namespace {

// Multiplies before dividing, so a fraction of a millisecond such as us(125) is not rounded down
// to zero.
constexpr uint64_t us(uint64_t n) {
    return n * SIM_CYCLES_PER_MS / 1000;
}
constexpr uint64_t ATTACH_DEBOUNCE = 100 * SIM_CYCLES_PER_MS;
constexpr uint64_t RESET_TIME = 10 * SIM_CYCLES_PER_MS;
constexpr uint64_t RESET_RECOVERY = 10 * SIM_CYCLES_PER_MS;
constexpr uint64_t CONTROL_TIMEOUT = 500 * SIM_CYCLES_PER_MS;
constexpr size_t TRACE_BYTES = 32; // answer bytes shown in a trace line

// A plugged device passes through these in order, and traffic moves only in bus_running. A reset
// of an attached device goes back to bus_reset without the debounce.
enum BusState { bus_detached, bus_debounce, bus_reset, bus_recovery, bus_running };

// One queued control transfer. It owns its OUT data, so the caller's buffer may go once
// sim_usbControl returns.
struct Control {
    SimUsbSetup setup;
    std::vector<uint8_t> out;
    SimUsbControlDone done = nullptr;
    void *ctx = nullptr;
};

// The host's end of one endpoint, built by takeConfiguration and thrown away by dropPipes.
struct Pipe {
    SimUsbEndpointInfo ep;
    const SimUsbHostClass *owner = nullptr;
    // The host's own memory of a stall. It outlasts the stall in the device and ends with a
    // CLEAR_FEATURE from the host or a new configuration.
    bool halted = false;
    std::deque<std::vector<uint8_t>> transfers; // OUT: waiting transfers
    size_t sentOfFirst = 0;                     // OUT: bytes of the first one sent
    // Grows until a packet shorter than wMaxPacketSize arrives: 512, 512 and 100 bytes at a
    // maximum of 512 are traced as one transfer of 1124.
    size_t inTransfer = 0;                      // IN: bytes of the transfer so far
    uint64_t period = 0;                        // interrupt: the polling period
};

// The whole state of the host. At most one control transfer is active, in cur, while the others
// wait in queue; service is the one event that moves packets.
struct Host {
    BusState state = bus_detached;
    bool suspended = false;
    SimUsbSpeed portSpeed = simUsbHigh;
    bool autoEnumerate = true;
    uint8_t nextAddress = 1;
    std::deque<Control> queue;
    bool active = false;
    Control cur;
    int phase = 0; // 1 in, 2 out, 3 none
    std::vector<uint8_t> reply;
    // The IN data stage has ended, by a short packet or by reaching wLength.
    bool dataOver = false;
    size_t outSent = 0;
    // Counts the transfers started, so that a timeout can tell whether it belongs to the running
    // one.
    uint32_t transferId = 0;
    // The virtual time at which the last packet is off the bus; no other packet starts before it.
    uint64_t busFree = 0;
    SimEvent service, busTimer, timeout, vbusNote;
    SimUsbDeviceInfo dev;
    std::vector<Pipe> pipes;
    std::vector<const SimUsbHostClass *> claimed;
    size_t nextPipe = 0;
    std::vector<std::string> failures;
    SimUsbObserver observer = nullptr;
    void *observerCtx = nullptr;
};
Host h;

// The order is the order of claiming: for each interface the first class that says yes gets it.
std::vector<const SimUsbHostClass *> &classes() {
    static std::vector<const SimUsbHostClass *> list = {&sim_usbSerialClass, &sim_usbHidClass};
    return list;
}

// Bus time of a packet, with 20 (high speed) or 13 (full speed) bytes added for overhead, rounded
// up to whole cycles, plus 1 us. 64 bytes at full speed are 77 * 8 = 616 bits, about 51.3 us, so
// about 52.3 us in all.
uint64_t packetCycles(size_t n) {
    uint64_t bits = (uint64_t(n) + (h.dev.speed == simUsbHigh ? 20 : 13)) * 8;
    uint64_t rate = h.dev.speed == simUsbHigh ? 480000000 : 12000000;
    return (bits * SIM_APB_HZ + rate - 1) / rate + us(1);
}

void notify(const char *event) {
    if (h.observer)
        h.observer(h.observerCtx, event);
}

void schedule(uint64_t when) {
    if (when < sim_now())
        when = sim_now();
    // An earlier wake-up already queued is enough, since serviceStep looks at everything again and
    // asks for a later time itself if it must wait.
    if (h.service.queued && h.service.when <= when)
        return;
    sim_eventSchedule(&h.service, when);
}

// Packets line up behind one another: a busy bus adds the new time after the old, and the service
// event is set for the end.
void useBus(uint64_t cycles) {
    uint64_t start = std::max(sim_now(), h.busFree);
    h.busFree = start + cycles;
    schedule(h.busFree);
}

std::string hexBytes(const uint8_t *b, size_t n, size_t max) {
    std::string s;
    char t[4];
    for (size_t i = 0; i < n && i < max; ++i) {
        std::snprintf(t, sizeof t, i ? " %02x" : "%02x", b[i]);
        s += t;
    }
    if (n > max)
        s += " ...";
    return s;
}

// ---- pipes ----------------------------------------------------------------------------

void dropPipes(const char *why) {
    for (Pipe &p : h.pipes) {
        size_t left = 0;
        for (const auto &t : p.transfers)
            left += t.size();
        // The first transfer may be partly sent: 1000 bytes waiting with 512 sent leaves 488.
        // sentOfFirst is 0 when the queue is empty, so this cannot wrap.
        left -= p.sentOfFirst;
        if (left)
            sim_trace("usb lost %zu bytes for 0x%02x: %s", left, p.ep.address, why);
        if (p.inTransfer)
            sim_trace("usb in 0x%02x %zu (cut: %s)", p.ep.address, p.inTransfer, why);
    }
    h.pipes.clear();
    // Read before both are cleared below, so observers hear "gone" only when there was a
    // configuration to lose.
    bool wasConfigured = h.dev.configured || !h.claimed.empty();
    for (const SimUsbHostClass *c : h.claimed)
        if (c->gone)
            c->gone();
    h.claimed.clear();
    h.dev.configured = false;
    if (wasConfigured)
        notify("gone");
}

Pipe *pipeOf(uint8_t address) {
    for (Pipe &p : h.pipes)
        if (p.ep.address == address)
            return &p;
    return nullptr;
}

// At high speed the interval is an exponent: 4 gives 125 us << 3, or 1 ms, and values above 16
// count as 16. At full speed it is a number of milliseconds. An interval of 0 counts as 1, which
// keeps the shift valid and the period from being zero.
uint64_t pollPeriod(const SimUsbEndpointInfo &ep) {
    uint32_t iv = ep.interval ? ep.interval : 1;
    if (h.dev.speed == simUsbHigh)
        return us(125) << (std::min<uint32_t>(iv, 16) - 1);
    return uint64_t(iv) * SIM_CYCLES_PER_MS;
}

// One packet on a pipe, if it can move now; true when the bus was used.
bool servePipe(Pipe &p) {
    int fifo = simUdc_fifoOf(p.ep.address);
    if (fifo < 0 || !simUdc_fifoEnabled(fifo))
        return false;
    // The stall is traced once, when the pipe turns halted. After that the pipe stays still even
    // if the device drops the stall, until finishControl sees the host clear the halt.
    if (simUdc_endpointStalled(p.ep.address)) {
        if (!p.halted)
            sim_trace("usb stall 0x%02x", p.ep.address);
        p.halted = true;
        return false;
    }
    if (p.halted)
        return false;
    if (p.ep.address & 0x80) {
        if (!simUdc_inReady(fifo))
            return false;
        if (p.ep.type == 3) {
            uint64_t now = sim_now();
            // Interrupt IN packets move only at multiples of the period. With a period of 8 ms and
            // a packet ready at 13 ms, due is 16 ms; the service event is set for then and the
            // packet stays in the FIFO.
            uint64_t due = (now + p.period - 1) / p.period * p.period;
            if (due > now) {
                schedule(due);
                return false;
            }
        }
        std::vector<uint8_t> packet = simUdc_inTake(fifo);
        // An oversized packet is recorded as a failure but still delivered whole.
        if (packet.size() > p.ep.maxPacket)
            sim_usbCheckFail("IN packet of %zu bytes on 0x%02x (wMaxPacketSize %u)", packet.size(),
                             p.ep.address, unsigned(p.ep.maxPacket));
        useBus(packetCycles(packet.size()));
        p.inTransfer += packet.size();
        // A short packet, an empty one included, ends the transfer. One that ends on a full packet
        // runs on into the next in the trace.
        if (packet.size() < p.ep.maxPacket) {
            sim_trace("usb in 0x%02x %zu", p.ep.address, p.inTransfer);
            p.inTransfer = 0;
        }
        if (p.owner && p.owner->received)
            p.owner->received(p.ep.address, packet.data(), packet.size());
        return true;
    }
    if (p.transfers.empty() || !simUdc_outRoom(fifo))
        return false;
    std::vector<uint8_t> &t = p.transfers.front();
    size_t n = std::min<size_t>(t.size() - p.sentOfFirst, p.ep.maxPacket);
    simUdc_outPut(fifo, t.data() + p.sentOfFirst, n);
    useBus(packetCycles(n));
    p.sentOfFirst += n;
    // No empty packet follows a transfer that ends on a full one; a caller who wants it queues a
    // transfer of zero bytes. Such a transfer passes through here as one empty packet and is
    // removed at once.
    if (p.sentOfFirst >= t.size()) {
        sim_trace("usb out 0x%02x %zu", p.ep.address, t.size());
        p.transfers.pop_front();
        p.sentOfFirst = 0;
    }
    return true;
}

// ---- control transfers ------------------------------------------------------------------

void startEnumeration();

// The device took SET_CONFIGURATION with the value of the configuration the
// host read: the classes claim its interfaces and their pipes start.
void takeConfiguration() {
    // Closes the old configuration first, also when the same value is set again, so each class
    // sees gone before its next claim.
    dropPipes("configuration");
    for (const SimUsbInterfaceInfo &itf : h.dev.interfaces) {
        for (const SimUsbHostClass *c : classes()) {
            if (!c->claim || !c->claim(h.dev, itf))
                continue;
            if (std::find(h.claimed.begin(), h.claimed.end(), c) == h.claimed.end())
                h.claimed.push_back(c);
            for (const SimUsbEndpointInfo &ep : itf.endpoints) {
                Pipe p;
                p.ep = ep;
                p.owner = c;
                p.period = pollPeriod(ep);
                h.pipes.push_back(p);
            }
            break;
        }
    }
    h.dev.configured = true;
    ++h.dev.enumerations;
    sim_trace("usb configured %04x:%04x class %u, %s speed", h.dev.idVendor, h.dev.idProduct,
              h.dev.deviceClass, h.dev.speed == simUsbHigh ? "high" : "full");
    // Runs after all interfaces are claimed and the pipes exist, so a class may send or queue
    // control transfers from its callback.
    for (const SimUsbHostClass *c : h.claimed)
        if (c->configured)
            c->configured(h.dev);
    notify("configured");
}

// The single way out for a started transfer, whatever its result. It traces the outcome, applies
// what the request changes on the host's side, and calls done last, so the callback of a
// SET_CONFIGURATION already finds the pipes open.
void finishControl(SimUsbResult result) {
    if (!h.active)
        return;
    // Cleared before anything else, so a nested call made from a callback returns at once and done
    // runs only once.
    h.active = false;
    sim_eventCancel(&h.timeout);
    simUdc_controlEnd(result == simUsbOk);
    const SimUsbSetup &s = h.cur.setup;
    char head[64];
    std::snprintf(head, sizeof head, "usb setup %02x %02x %04x %04x %04x -> ", s.bmRequestType,
                  s.bRequest, s.wValue, s.wIndex, s.wLength);
    std::string line = head;
    if (result == simUsbStall) {
        line += "stall";
    } else if (result == simUsbTimeout) {
        line += "timeout";
    } else if (result == simUsbNoDevice) {
        line += "no device";
    } else if (h.phase == 1) {
        line += std::to_string(h.reply.size());
        if (!h.reply.empty())
            line += ": " + hexBytes(h.reply.data(), h.reply.size(), TRACE_BYTES);
    } else {
        line += "ok";
    }
    sim_trace("%s", line.c_str());
    if (h.reply.size() > s.wLength && h.phase == 1)
        sim_usbCheckFail("%zu bytes answered to wLength %u", h.reply.size(), unsigned(s.wLength));
    // A halt the host clears ends for its pipe too.
    if (result == simUsbOk && s.bmRequestType == 0x02 && s.bRequest == 1 && s.wValue == 0)
        if (Pipe *p = pipeOf(uint8_t(s.wIndex)))
            p->halted = false;
    if (result == simUsbOk && s.bmRequestType == 0x00 && s.bRequest == 9) {
        if (s.wValue && !simUdc_configuredFlag())
            sim_usbCheckFail("configured flag not set after SET_CONFIGURATION");
        if (s.wValue == 0)
            dropPipes("unconfigured");
        else if (h.dev.config.size() >= 9 && s.wValue == h.dev.config[5])
            takeConfiguration();
    }
    // The callback works on its own copies, so its data stays valid whatever it does to the host's
    // state.
    Control c = h.cur;
    std::vector<uint8_t> reply;
    reply.swap(h.reply);
    if (c.done)
        c.done(c.ctx, result, reply.data(), reply.size());
    schedule(h.busFree);
}

void controlTimeout(void *ctx) {
    // The id travels in the event's context, so a timeout set for an earlier transfer cannot end a
    // later one.
    if (h.active && uintptr_t(ctx) == h.transferId)
        finishControl(simUsbTimeout);
    simUdc_updateIrq();
}

// Takes the next transfer from the queue and sends its setup packet. The 500 ms limit covers the
// whole transfer, not each packet.
void startControl() {
    h.cur = h.queue.front();
    h.queue.pop_front();
    h.active = true;
    ++h.transferId;
    const SimUsbSetup &s = h.cur.setup;
    // Zero length means no data stage, whatever the direction bit says. GET_DESCRIPTOR with
    // bmRequestType 0x80 and length 18 is phase 1; SET_ADDRESS with length 0 is phase 3.
    h.phase = s.wLength == 0 ? 3 : (s.bmRequestType & 0x80) ? 1 : 2;
    h.reply.clear();
    h.dataOver = false;
    h.outSent = 0;
    if (h.phase == 2)
        h.cur.out.resize(s.wLength, 0);
    uint8_t raw[8] = {s.bmRequestType,    s.bRequest,
                      uint8_t(s.wValue),  uint8_t(s.wValue >> 8),
                      uint8_t(s.wIndex),  uint8_t(s.wIndex >> 8),
                      uint8_t(s.wLength), uint8_t(s.wLength >> 8)};
    h.timeout.ctx = reinterpret_cast<void *>(uintptr_t(h.transferId));
    sim_eventSchedule(&h.timeout, sim_now() + CONTROL_TIMEOUT);
    useBus(packetCycles(8));
    simUdc_setupStart(raw, h.phase);
}

// One step of the running control transfer; true when the bus was used.
bool serveControl() {
    if (simUdc_controlStalled()) {
        finishControl(simUsbStall);
        return false;
    }
    bool done = simUdc_controlDone();
    if (h.phase == 1) {
        // Data after the end of the data stage is taken out and reported, but not added to the
        // reply.
        if (h.dataOver && simUdc_controlHasData()) {
            uint8_t extra[64];
            size_t n = simUdc_controlTake(extra);
            sim_usbCheckFail("%zu bytes beyond the data stage of wLength %u", n,
                             unsigned(h.cur.setup.wLength));
            return false;
        }
        if (!h.dataOver && simUdc_controlHasData()) {
            uint8_t packet[64];
            size_t n = simUdc_controlTake(packet);
            h.reply.insert(h.reply.end(), packet, packet + n);
            useBus(packetCycles(n));
            // An answer of 18 bytes to wLength 64 ends with its short packet; 128 bytes to wLength
            // 128 end by count after two full packets.
            if (n < 64 || h.reply.size() >= h.cur.setup.wLength)
                h.dataOver = true;
            return true;
        }
        // The status stage waits until the last data has been taken, or the end of the reply would
        // be lost.
        if (done && !simUdc_controlHasData()) {
            useBus(packetCycles(0));
            finishControl(simUsbOk);
            return true;
        }
        return false;
    }
    // The next OUT packet waits until the controller model holds no control data. If the transfer
    // is already done on the device's side, the rest is not sent.
    if (h.phase == 2 && h.outSent < h.cur.out.size() && !simUdc_controlHasData() && !done) {
        size_t n = std::min<size_t>(64, h.cur.out.size() - h.outSent);
        simUdc_controlPut(h.cur.out.data() + h.outSent, n);
        h.outSent += n;
        useBus(packetCycles(n));
        return true;
    }
    if (done && !simUdc_controlHasData()) {
        useBus(packetCycles(0));
        finishControl(simUsbOk);
        return true;
    }
    return false;
}

// Does at most one thing on the bus per call; useBus then sets the event for the next. When
// nothing can move no event is set, and simUsbHost_kick or a new transfer wakes it again.
void serviceStep() {
    if (h.state != bus_running || h.suspended)
        return;
    if (sim_now() < h.busFree) {
        schedule(h.busFree);
        return;
    }
    if (!h.active && !h.queue.empty()) {
        startControl();
        return;
    }
    // A control transfer that is waiting for the device does not block the pipes: they are served
    // in the meantime.
    if (h.active && serveControl())
        return;
    size_t n = h.pipes.size();
    for (size_t i = 0; i < n; ++i) {
        // The search starts after the pipe that moved last, so a busy endpoint cannot starve the
        // others. The modulo also brings nextPipe back into range when a new configuration has
        // fewer pipes.
        Pipe &p = h.pipes[(h.nextPipe + i) % n];
        if (servePipe(p)) {
            h.nextPipe = (h.nextPipe + i + 1) % n;
            return;
        }
    }
}

void serviceFire(void *) {
    serviceStep();
    simUdc_updateIrq();
}

// ---- bus states ------------------------------------------------------------------------

void abortAll(const char *why) {
    if (h.active)
        finishControl(simUsbNoDevice);
    while (!h.queue.empty()) {
        Control c = h.queue.front();
        h.queue.pop_front();
        if (c.done)
            c.done(c.ctx, simUsbNoDevice, nullptr, 0);
    }
    dropPipes(why);
}

// Steps the bus through attach and reset. From attach to the first setup packet it takes 100 + 10
// + 10 = 120 ms; after a reset on request, 20 ms.
void busTimerFire(void *) {
    switch (h.state) {
    case bus_debounce:
        h.state = bus_reset;
        sim_trace("usb reset");
        simUdc_busReset(true, false);
        sim_eventSchedule(&h.busTimer, sim_now() + RESET_TIME);
        break;
    case bus_reset: {
        // The speed is settled at the end of the reset: high needs both a port that allows it and
        // a device not forced to full speed.
        bool high = h.portSpeed == simUsbHigh && !simUdc_fullSpeedForced();
        h.dev.speed = high ? simUsbHigh : simUsbFull;
        simUdc_busReset(false, high);
        sim_trace("usb reset done: %s speed", high ? "high" : "full");
        h.state = bus_recovery;
        sim_eventSchedule(&h.busTimer, sim_now() + RESET_RECOVERY);
        break;
    }
    case bus_recovery:
        h.state = bus_running;
        h.busFree = sim_now();
        // Without automatic enumeration the bus just runs, and transfers queued during the reset
        // start now. With it, enumeration queues up behind them.
        if (h.autoEnumerate)
            startEnumeration();
        schedule(sim_now());
        break;
    default:
        break;
    }
    simUdc_updateIrq();
}

void beginReset() {
    abortAll("reset");
    sim_eventCancel(&h.busTimer);
    h.suspended = false;
    h.dev.address = 0;
    h.dev.configured = false;
    // Entering the debounce state and firing the timer by hand starts the reset at once, without
    // the 100 ms wait.
    h.state = bus_debounce;
    busTimerFire(nullptr);
}

// The descriptors read so far stay in the device info until the next enumeration; only the
// attached and configured flags and the speed are cleared here.
void detach() {
    if (h.state == bus_detached)
        return;
    sim_trace("usb detach");
    abortAll("detach");
    sim_eventCancel(&h.busTimer);
    h.state = bus_detached;
    h.suspended = false;
    h.dev.attached = false;
    h.dev.speed = simUsbNoSpeed;
}

// The device's pull-up and VBUS decide whether a device is there.
void checkAttach() {
    bool present = simUdc_vbus() && simUdc_pullup();
    if (present && h.state == bus_detached) {
        sim_trace("usb attach");
        h.state = bus_debounce;
        h.dev.attached = true;
        sim_eventSchedule(&h.busTimer, sim_now() + ATTACH_DEBOUNCE);
    } else if (!present && h.state != bus_detached) {
        detach();
    }
}

// ---- enumeration -----------------------------------------------------------------------

void control(uint8_t bm, uint8_t br, uint16_t v, uint16_t i, uint16_t l, SimUsbControlDone done,
             void *ctx = nullptr) {
    SimUsbSetup s;
    s.bmRequestType = bm;
    s.bRequest = br;
    s.wValue = v;
    s.wIndex = i;
    s.wLength = l;
    sim_usbControl(s, nullptr, 0, done, ctx);
}

// Only traces and leaves the device unconfigured; the list of check failures is not touched. The
// step that calls it queues nothing more, and that ends the enumeration.
void fail(const char *why) {
    sim_trace("usb enumeration failed: %s", why);
}

void record(const std::vector<std::string> &breaches) {
    for (const std::string &b : breaches)
        sim_usbCheckFail("%s", b.c_str());
}

// Skips the two header bytes and reads UTF-16LE pairs: 04 03 41 00 gives "A". Anything outside
// printable ASCII becomes '?'.
std::string asciiOf(const uint8_t *s, size_t n) {
    std::string t;
    for (size_t i = 2; i + 1 < n; i += 2)
        t += s[i] >= 0x20 && s[i] < 0x7F && s[i + 1] == 0 ? char(s[i]) : '?';
    return t;
}

// The configuration's interfaces, endpoints and class descriptors.
void parseConfig() {
    h.dev.interfaces.clear();
    const std::vector<uint8_t> &c = h.dev.config;
    size_t at = c.size() >= 9 ? 9 : c.size();
    SimUsbInterfaceInfo *cur = nullptr;
    // Stops at a descriptor shorter than two bytes or reaching past the end, so a length of 0
    // cannot loop forever.
    while (at + 2 <= c.size() && c[at] >= 2 && at + c[at] <= c.size()) {
        const uint8_t *d = &c[at];
        if (d[1] == 4 && d[0] >= 9) {
            SimUsbInterfaceInfo itf;
            itf.number = d[2];
            itf.alternate = d[3];
            itf.cls = d[5];
            itf.subclass = d[6];
            itf.protocol = d[7];
            itf.iInterface = d[8];
            h.dev.interfaces.push_back(itf);
            // Taken anew after each push_back, which may move the elements and leave the old
            // pointer dangling.
            cur = &h.dev.interfaces.back();
        } else if (d[1] == 5 && d[0] >= 7 && cur) {
            SimUsbEndpointInfo ep;
            ep.address = d[2];
            ep.type = d[3] & 3;
            // Keeps the low 11 bits, the packet size: bytes 00 02 give 512. The bits above are not
            // part of the size.
            ep.maxPacket = uint16_t((d[4] | (d[5] << 8)) & 0x7FF);
            ep.interval = d[6];
            cur->endpoints.push_back(ep);
        } else if ((d[1] == 0x24 || d[1] == 0x21) && cur) {
            cur->classDescriptors.emplace_back(d, d + d[0]);
        }
        at += d[0];
    }
}

// Index 0 means "no string" and is skipped, and an index named twice is asked for once.
std::vector<uint8_t> stringIndexes() {
    std::vector<uint8_t> idx;
    auto add = [&](uint8_t i) {
        if (i && std::find(idx.begin(), idx.end(), i) == idx.end())
            idx.push_back(i);
    };
    if (h.dev.device.size() >= 17) {
        add(h.dev.device[14]);
        add(h.dev.device[15]);
        add(h.dev.device[16]);
    }
    if (h.dev.config.size() >= 9)
        add(h.dev.config[6]);
    for (const SimUsbInterfaceInfo &i : h.dev.interfaces)
        add(i.iInterface);
    return idx;
}

// Indexes still to be read. afterConfig fills it anew, so leftovers of an enumeration cut short do
// no harm.
std::vector<uint8_t> pendingStrings;

// The steps of an enumeration, each started by the answer to the one
// before; a device that went away ends it quietly.
void askString();

void afterConfigure(void *, SimUsbResult r, const uint8_t *, size_t) {
    if (r != simUsbOk && r != simUsbNoDevice)
        fail("SET_CONFIGURATION");
}

void setConfiguration() {
    if (h.dev.config.size() < 9)
        return fail("no configuration");
    // Success needs no work in afterConfigure, as finishControl has already opened the pipes.
    control(0x00, 9, h.dev.config[5], 0, 0, afterConfigure);
}

void afterQualifier(void *, SimUsbResult r, const uint8_t *d, size_t n) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk)
        return fail("device qualifier");
    h.dev.qualifier.assign(d, d + n);
    record(sim_usbCheckQualifier(d, n, h.dev.speed));
    setConfiguration();
}

void afterString(void *ctx, SimUsbResult r, const uint8_t *d, size_t n) {
    if (r == simUsbNoDevice)
        return;
    uint8_t index = uint8_t(uintptr_t(ctx));
    if (r != simUsbOk) {
        // A refused string is recorded, but unlike a refused descriptor it does not end the
        // enumeration.
        sim_usbCheckFail("string %u named by a descriptor is refused", index);
    } else {
        record(sim_usbCheckString(d, n, index));
        h.dev.strings.emplace_back(index, asciiOf(d, n));
    }
    askString();
}

// Reads one string per call, and afterString calls it again. When none are left, a high-speed
// device is asked for its qualifier and a full-speed one is configured directly.
void askString() {
    if (!pendingStrings.empty()) {
        uint8_t i = pendingStrings.front();
        pendingStrings.erase(pendingStrings.begin());
        control(0x80, 6, uint16_t(0x0300 | i), 0x0409, 255, afterString,
                reinterpret_cast<void *>(uintptr_t(i)));
    } else if (h.dev.speed == simUsbHigh) {
        control(0x80, 6, 0x0600, 0, 10, afterQualifier);
    } else {
        setConfiguration();
    }
}

void afterLanguages(void *, SimUsbResult r, const uint8_t *d, size_t n) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk)
        return fail("string 0");
    record(sim_usbCheckString(d, n, 0));
    bool english = false;
    // Language codes are little-endian, so 0x0409 arrives as 09 04.
    for (size_t k = 2; k + 1 < n; k += 2)
        english = english || (d[k] == 0x09 && d[k + 1] == 0x04);
    if (!english)
        sim_usbCheckFail("language 0x0409 not offered");
    askString();
}

void afterConfig(void *, SimUsbResult r, const uint8_t *d, size_t n) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk)
        return fail("configuration descriptor");
    h.dev.config.assign(d, d + n);
    record(sim_usbCheckConfig(d, n, h.dev.speed, h.dev.deviceClass));
    parseConfig();
    pendingStrings = stringIndexes();
    // The languages first, when any string is named.
    if (pendingStrings.empty())
        askString();
    else
        control(0x80, 6, 0x0300, 0, 255, afterLanguages);
}

void afterConfigHead(void *, SimUsbResult r, const uint8_t *d, size_t n) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk || n < 9)
        return fail("configuration descriptor");
    // Bytes 2 and 3 hold the total length: 29 00 asks for 41 bytes. The first read of 9 bytes
    // serves only to learn it.
    control(0x80, 6, 0x0200, 0, uint16_t(d[2] | (d[3] << 8)), afterConfig);
}

void afterDevice(void *, SimUsbResult r, const uint8_t *d, size_t n) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk)
        return fail("device descriptor");
    h.dev.device.assign(d, d + n);
    record(sim_usbCheckDevice(d, n, h.dev.speed));
    // The fields are taken only from a complete descriptor; a shorter one is left to the check
    // above, and the enumeration goes on.
    if (n >= 18) {
        h.dev.deviceClass = d[4];
        h.dev.idVendor = uint16_t(d[8] | (d[9] << 8));
        h.dev.idProduct = uint16_t(d[10] | (d[11] << 8));
        h.dev.bcdDevice = uint16_t(d[12] | (d[13] << 8));
    }
    control(0x80, 6, 0x0200, 0, 9, afterConfigHead);
}

void afterAddress(void *ctx, SimUsbResult r, const uint8_t *, size_t) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk)
        return fail("SET_ADDRESS");
    // Set only after the device has accepted the address, then compared with what the firmware
    // wrote to the controller.
    h.dev.address = uint8_t(uintptr_t(ctx));
    if (simUdc_address() != h.dev.address)
        sim_usbCheckFail("address register %u after SET_ADDRESS %u", simUdc_address(),
                         h.dev.address);
    control(0x80, 6, 0x0100, 0, 18, afterDevice);
}

void afterFirstDevice(void *, SimUsbResult r, const uint8_t *, size_t n) {
    if (r == simUsbNoDevice)
        return;
    if (r != simUsbOk || n < 8)
        return fail("device descriptor");
    uint8_t address = h.nextAddress;
    // Addresses run from 1 to 127 and start again: 126 gives 127, and 127 gives 1. The count goes
    // on across resets, so each enumeration normally gets a new address.
    h.nextAddress = uint8_t(h.nextAddress % 127 + 1);
    control(0x00, 5, address, 0, 0, afterAddress, reinterpret_cast<void *>(uintptr_t(address)));
}

void startEnumeration() {
    h.dev.device.clear();
    h.dev.config.clear();
    h.dev.qualifier.clear();
    h.dev.interfaces.clear();
    h.dev.strings.clear();
    h.dev.address = 0;
    // Asks for 64 bytes at address 0, where 8 are enough to go on. The content is not kept, as the
    // whole descriptor is read again under the new address.
    control(0x80, 6, 0x0100, 0, 64, afterFirstDevice);
}

} // namespace

// ---- the interface ------------------------------------------------------------------------

void sim_usbHostPowerOn() {
    SimUsbObserver observer = h.observer;
    void *observerCtx = h.observerCtx;
    h = Host{};
    h.observer = observer;
    h.observerCtx = observerCtx;
    // The events are members of h and were cleared with it, so they need their handlers again.
    h.service.fire = serviceFire;
    h.busTimer.fire = busTimerFire;
    h.timeout.fire = controlTimeout;
    simUsbSerial_powerOn();
    simUsbHid_powerOn();
    // The cable plugged at power-on shows in the trace at the first moment
    // of the run (the trace is attached after power-on).
    h.vbusNote.fire = [](void *) { sim_trace("usb vbus on"); };
    if (sim_config().usbVbus)
        sim_eventSchedule(&h.vbusNote, 0);
}

// Looks at the attach state first, since the pull-up may have changed, then wakes the packet
// service as soon as the bus is free.
void simUsbHost_kick() {
    checkAttach();
    if (h.state == bus_running && !h.suspended)
        schedule(h.busFree);
}

void simUsbHost_notify(const char *event) {
    notify(event);
}

void simUsbHost_lost(int fifo, size_t bytes, const char *why) {
    sim_trace("usb lost %zu bytes in FIFO %d: %s", bytes, fifo, why);
}

void sim_usbPlug(bool vbus) {
    if (vbus == simUdc_vbus())
        return;
    sim_trace("usb vbus %s", vbus ? "on" : "off");
    // Must come before checkAttach, which reads VBUS back from the controller model.
    simUdc_setVbus(vbus);
    checkAttach();
    simUdc_updateIrq();
}

bool sim_usbPlugged() {
    return simUdc_vbus();
}

void sim_usbReset() {
    if (h.state == bus_detached)
        return;
    beginReset();
    simUdc_updateIrq();
}

// Queued transfers and pipe data stay where they are until the resume. The timeout of a running
// control transfer is not stopped, so a long suspend can end it.
void sim_usbSuspend() {
    if (h.state != bus_running || h.suspended)
        return;
    h.suspended = true;
    sim_trace("usb suspend");
    simUdc_suspend(true);
    simUdc_updateIrq();
}

void sim_usbResume() {
    if (!h.suspended)
        return;
    h.suspended = false;
    sim_trace("usb resume");
    simUdc_suspend(false);
    // The service event does nothing while suspended and sets no successor, so it has to be
    // started again here.
    schedule(h.busFree);
    simUdc_updateIrq();
}

// Anything but full counts as high. An attached device is reset, because the speed is only settled
// by a reset.
void sim_usbSetHostSpeed(SimUsbSpeed speed) {
    h.portSpeed = speed == simUsbFull ? simUsbFull : simUsbHigh;
    if (h.state != bus_detached)
        beginReset();
    simUdc_updateIrq();
}

void sim_usbAutoEnumerate(bool on) {
    h.autoEnumerate = on;
}

void sim_usbControl(const SimUsbSetup &setup, const uint8_t *data, size_t n, SimUsbControlDone done,
                    void *ctx) {
    Control c;
    c.setup = setup;
    if (data && n)
        c.out.assign(data, data + n);
    c.done = done;
    c.ctx = ctx;
    // With no device, done runs before this function returns; otherwise it runs later, when the
    // transfer ends. Callers must be ready for both.
    if (h.state == bus_detached) {
        sim_trace("usb setup %02x %02x %04x %04x %04x -> no device", setup.bmRequestType,
                  setup.bRequest, setup.wValue, setup.wIndex, setup.wLength);
        if (done)
            done(ctx, simUsbNoDevice, nullptr, 0);
        return;
    }
    h.queue.push_back(c);
    schedule(h.busFree);
}

bool sim_usbOut(uint8_t endpoint, const uint8_t *bytes, size_t n) {
    Pipe *p = pipeOf(endpoint);
    // IN endpoints are refused, as are endpoints without an open pipe. The bytes are copied into
    // the queue.
    if (!p || (endpoint & 0x80))
        return false;
    p->transfers.emplace_back(bytes, bytes + n);
    schedule(h.busFree);
    return true;
}

size_t sim_usbOutPending(uint8_t endpoint) {
    Pipe *p = pipeOf(endpoint);
    if (!p)
        return 0;
    size_t n = 0;
    for (const auto &t : p->transfers)
        n += t.size();
    return n - p->sentOfFirst;
}

const SimUsbDeviceInfo &sim_usbDevice() {
    return h.dev;
}

// A new class goes in before the last entry. The list starts as serial, HID, so one addition gives
// serial, new, HID, and the HID class is asked last. Null and repeated classes are ignored.
void sim_usbHostAddClass(const SimUsbHostClass *cls) {
    auto &list = classes();
    if (cls && std::find(list.begin(), list.end(), cls) == list.end())
        list.insert(list.end() - 1, cls); // the serial class stays last
}

void sim_usbObserve(SimUsbObserver observer, void *ctx) {
    h.observer = observer;
    h.observerCtx = ctx;
}

// Refers to the live list, which grows as checks fail and is emptied at power-on.
const std::vector<std::string> &sim_usbCheckFailures() {
    return h.failures;
}

// Records the failure and lets the simulation go on. Text beyond 255 characters is cut.
void sim_usbCheckFail(const char *fmt, ...) {
    char text[256];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(text, sizeof text, fmt, ap);
    va_end(ap);
    h.failures.emplace_back(text);
    sim_trace("usb check: %s", text);
}
