// USB device controller model (0x21800000, interrupt source 6): the
// registers the firmware sees, the control FIFO, four packet FIFOs with an
// IN side and an OUT side each, the DMA between memory and the FIFOs, and
// the interrupt line. The host end of the cable (sim_usbhost.cpp) moves
// packets through the same FIFOs; every change the firmware makes that the
// host may act on kicks the host.
#include "sim.h"
#include "sim_internal.h"

#include <cstring>
#include <vector>

namespace {

// Keeps the whole controller in one object, u, which is reached from two sides: the firmware
// through udcRead and udcWrite, the host through the simUdc_ functions. An IN packet goes from
// memory through a scheduled DMA, completed in finishDma, into a FIFO until simUdc_inTake removes
// it; an OUT packet enters with simUdc_outPut and leaves by DMA. FIFO and group status are
// computed from this state on demand, while events are latched until acknowledged. Firmware writes
// end by recomputing the interrupt line, but the host functions do not, so their caller must
// follow up with simUdc_updateIrq.
constexpr uint32_t UDC_BASE = 0x21800000;
constexpr int UDC_SOURCE = 6;
constexpr uint32_t DMA_SETUP_CYCLES = 8;

// R_EP_IN and R_EP_OUT lie one word below endpoint 1, so a register is at base + 4 * number. IN
// endpoint 8 is at 0x17C, the same value as R_EP_OUT, which is why the range checks exclude the
// base itself.
enum : uint32_t {
    R_OTG_CSR = 0x080,
    R_OTG_ISR = 0x084,
    R_REVISION = 0x0E0,
    R_FEATURE = 0x0E4,
    R_DEV_CTRL = 0x100,
    R_DEV_ADDR = 0x104,
    R_FRAME = 0x10C,
    R_SOF_TIMER = 0x110,
    R_PHY = 0x114,
    R_CX = 0x120,
    R_GROUP_MASK = 0x130,
    R_EP0_MASK = 0x134,
    R_FIFO_MASK = 0x138,
    R_DEV_MASK = 0x13C,
    R_GROUP_STATUS = 0x140,
    R_EP0_STATUS = 0x144,
    R_FIFO_STATUS = 0x148,
    R_DEV_STATUS = 0x14C,
    R_EP_IN = 0x15C,
    R_EP_OUT = 0x17C,
    R_EP_MAP = 0x1A0,
    R_FIFO_MAP = 0x1A8,
    R_FIFO_CFG = 0x1AC,
    R_FIFO_COUNT = 0x1B0,
    R_DMA_TARGET = 0x1C0,
    R_DMA_CTRL = 0x1C8,
    R_DMA_ADDR = 0x1CC,
    R_SETUP = 0x1D0,
};

enum : uint32_t {
    CTRL_REMOTE_WAKEUP = 1u << 0,
    CTRL_INTERRUPTS = 1u << 2,
    CTRL_HIGH_SPEED = 1u << 6,
    CTRL_FORCE_FS = 1u << 9,
    CX_DONE = 1u << 0,
    CX_STALL = 1u << 2,
    CX_CLEAR = 1u << 3,
    EP_STALL = 1u << 11,
    EP_ZLP = 1u << 15,
    OTG_VBUS = 1u << 19,
    OTG_EV_VBUS = 1u << 9,
};

// The full flags are separate from the byte vectors because a zero-length packet is a full side
// with an empty vector.
struct Fifo {
    bool inFull = false; // a packet waits for the host
    std::vector<uint8_t> in;
    bool outFull = false; // a packet from the host waits for the DMA
    std::vector<uint8_t> out;
};

struct Udc {
    bool vbus = false;
    uint32_t otgIsr = 0;
    uint32_t devCtrl = 0;
    uint32_t devAddr = 0;
    uint32_t sofTimer = 0;
    uint32_t phy = 1; // soft-disconnected
    bool cxStall = false;
    // A set bit blocks its source. Starting with all ones means nothing can interrupt until the
    // firmware unmasks it.
    uint32_t groupMask = 0xFFFFFFFF, ep0Mask = 0xFFFFFFFF, fifoMask = 0xFFFFFFFF,
             devMask = 0xFFFFFFFF;
    uint32_t ep0Latched = 0; // setup, end, fail, abort
    uint32_t devLatched = 0;
    // Indexed directly by endpoint number, 1 to 8.
    uint32_t epIn[9] = {}, epOut[9] = {};
    uint32_t epMap[2] = {};
    uint8_t fifoMap[4] = {}, fifoCfg[4] = {};
    Fifo fifo[4];
    std::vector<uint8_t> ctrl; // the control FIFO
    uint8_t setup[8] = {};
    uint32_t dmaTarget = 0, dmaCtrl = 0, dmaAddr = 0;
    SimEvent dmaDone;
    // The control transfer the host runs: its data direction and whether
    // the firmware has ended its data stage or stalled it.
    int ctrlPhase = 0; // 0 none, 1 data in, 2 data out, 3 no data
    bool ctrlDone = false;
    bool ctrlStalled = false;
    // The speed the host settled at the end of a bus reset; the firmware sees it as
    // CTRL_HIGH_SPEED but cannot write it.
    bool highSpeed = false;
};
Udc u;

// FIFO n owns bits 2n and 2n+1 for its OUT side and bit 16+n for its IN side. These bits follow
// the FIFO contents, so they go away when the packet moves, not by a write to the register.
uint32_t fifoStatus() {
    uint32_t s = 0;
    for (int n = 0; n < 4; ++n) {
        const Fifo &f = u.fifo[n];
        if (f.outFull && !f.out.empty())
            s |= 1u << (2 * n);
        // Marks a short packet. With a 512-byte maximum, 13 bytes in FIFO 1 set bits 2 and 3
        // (0x0C); a zero-length packet sets the short bit alone, as there is no data to announce.
        if (f.outFull && f.out.size() < simUdc_outMaxPacket(n))
            s |= 2u << (2 * n);
        // A pending zero-length packet keeps the IN side busy just as data does, so the firmware
        // is not told of room before the host has collected it.
        if (!f.inFull && !simUdc_zlpPending(n))
            s |= 1u << (16 + n);
    }
    return s;
}

// Adds two live conditions to the latched events: bit 1 asks for data during a data-in stage, bit
// 2 reports bytes waiting in a data-out stage. Acknowledging cannot clear these two; filling or
// draining the control FIFO does.
uint32_t ep0Status() {
    uint32_t s = u.ep0Latched;
    if (u.ctrlPhase == 1 && u.ctrl.empty() && !u.ctrlDone && !u.ctrlStalled)
        s |= 1u << 1;
    if (u.ctrlPhase == 2 && !u.ctrl.empty())
        s |= 1u << 2;
    return s;
}

// Folds the three sources into one bit each after their own masks, so a masked event stays
// readable in its register but does not reach the group.
uint32_t groupStatus() {
    uint32_t g = 0;
    if (ep0Status() & ~u.ep0Mask)
        g |= 1;
    if (fifoStatus() & ~u.fifoMask)
        g |= 2;
    if (u.devLatched & ~u.devMask)
        g |= 4;
    return g;
}

// The line is a level: it stays up until each unmasked cause is acknowledged, drained or masked,
// or until the firmware drops CTRL_INTERRUPTS.
void updateIrq() {
    bool line = (u.devCtrl & CTRL_INTERRUPTS) && (groupStatus() & ~u.groupMask);
    sim_intcSetLine(UDC_SOURCE, line);
}

// Assembles up to width bytes, lowest address first, and stops at the end of the four-byte
// register. Bytes 1, 2, 3, 4 read as a word give 0x04030201.
uint32_t readByteReg(const uint8_t *bytes, uint32_t offset, int width) {
    uint32_t v = 0;
    for (int i = 0; i < width && offset + uint32_t(i) < 4; ++i)
        v |= uint32_t(bytes[offset + uint32_t(i)]) << (8 * i);
    return v;
}

void writeByteReg(uint8_t *bytes, uint32_t offset, uint32_t value, int width) {
    for (int i = 0; i < width && offset + uint32_t(i) < 4; ++i)
        bytes[offset + uint32_t(i)] = uint8_t(value >> (8 * i));
}

// Empties both sides at once. An IN packet with data that the host has not taken is reported as
// lost first, while its size is still known.
void fifoReset(int n) {
    Fifo &f = u.fifo[n];
    if (f.inFull && !f.in.empty())
        simUsbHost_lost(n, f.in.size(), "FIFO reset");
    f = Fifo{};
}

// Runs when the DMA event fires. Target and address are read here rather than at the start, so the
// firmware must leave those registers alone until bit 0 of R_DMA_CTRL reads 0.
void finishDma(void *) {
    u.dmaCtrl &= ~1u;
    uint32_t len = (u.dmaCtrl >> 8) & 0xFFFF;
    bool toFifo = (u.dmaCtrl & 2) != 0;
    // A zero length needs no memory and leaves mem null; the range check applies to real
    // transfers. A bad range ends the transfer with the FIFOs unchanged.
    uint8_t *mem = len ? static_cast<uint8_t *>(hw_ramPtr(u.dmaAddr, len)) : nullptr;
    if (len && !mem) {
        sim_usbCheckFail("DMA at 0x%08X (%u bytes) outside RAM", unsigned(u.dmaAddr),
                         unsigned(len));
        updateIrq();
        return;
    }
    // The control FIFO takes precedence: with this bit set, the packet FIFO bits are ignored.
    if (u.dmaTarget & 16) {
        if (toFifo) {
            u.ctrl.insert(u.ctrl.end(), mem, mem + len);
            // Checked after appending, so several small DMAs can fill the FIFO together. At 70
            // bytes the last 6 are cut off and the failure event is latched.
            if (u.ctrl.size() > 64) {
                sim_usbCheckFail("control FIFO overflow: %u bytes", unsigned(u.ctrl.size()));
                u.ctrl.resize(64);
                u.ep0Latched |= 1u << 4;
            }
        } else {
            size_t n = std::min<size_t>(len, u.ctrl.size());
            std::memcpy(mem, u.ctrl.data(), n);
            u.ctrl.erase(u.ctrl.begin(), u.ctrl.begin() + long(n));
        }
    } else {
        for (int n = 0; n < 4; ++n) {
            if (!(u.dmaTarget & (1u << n)))
                continue;
            Fifo &f = u.fifo[n];
            if (toFifo) {
                if (f.inFull)
                    sim_usbCheckFail("FIFO %d written before the host took its packet", n);
                f.in.insert(f.in.end(), mem, mem + len);
                // Set even for a zero-length DMA, which thus queues an empty packet.
                f.inFull = true;
            } else if (f.outFull) {
                size_t take = std::min<size_t>(len, f.out.size());
                if (take)
                    std::memcpy(mem, f.out.data(), take);
                f.out.erase(f.out.begin(), f.out.begin() + long(take));
                // The OUT side is released when its last byte is read, so one packet may be
                // drained by several DMAs. For a zero-length packet, any DMA from this FIFO, even
                // of length 0, releases it.
                if (f.out.empty())
                    f.outFull = false;
            }
            // One transfer serves one FIFO, the lowest one selected: target bits 0x06 use FIFO 1.
            break;
        }
    }
    simUsbHost_kick();
    updateIrq();
}

// The byte count sits in the top byte, so 8 bytes waiting read as 0x08000000.
uint32_t cxRead() {
    return (u.cxStall ? uint32_t(CX_STALL) : 0u) | (uint32_t(u.ctrl.size()) << 24);
}

void cxWrite(uint32_t value) {
    if (value & CX_CLEAR)
        u.ctrl.clear();
    bool stall = (value & CX_STALL) != 0;
    // Only a change of the stall bit from 0 to 1 during a transfer counts as a stall. Any write
    // without the bit lowers it again, which arms it for the next one.
    if (stall && !u.cxStall && u.ctrlPhase)
        u.ctrlStalled = true;
    u.cxStall = stall;
    if ((value & CX_DONE) && u.ctrlPhase)
        u.ctrlDone = true;
    simUsbHost_kick();
}

uint32_t udcRead(void *, uint32_t offset, int width) {
    uint32_t word = offset & ~3u;
    uint32_t byte = offset & 3u;
    switch (word) {
    case R_OTG_CSR:
        return u.vbus ? uint32_t(OTG_VBUS) : 0u;
    case R_OTG_ISR:
        return u.otgIsr;
    case R_REVISION:
        return 0x00020100;
    case R_FEATURE:
        return 0x84; // 4 FIFOs, 8 endpoints
    case R_DEV_CTRL:
        return (u.devCtrl & ~CTRL_HIGH_SPEED) | (u.highSpeed ? uint32_t(CTRL_HIGH_SPEED) : 0u);
    case R_DEV_ADDR:
        return u.devAddr;
    case R_FRAME:
        // The frame number counts milliseconds in 11 bits: 2047 is followed by 0, so 2050 ms reads
        // as 2.
        return uint32_t(sim_now() / SIM_CYCLES_PER_MS) & 0x7FF;
    case R_SOF_TIMER:
        return u.sofTimer;
    case R_PHY:
        return u.phy;
    case R_CX:
        return cxRead();
    case R_GROUP_MASK:
        return u.groupMask;
    case R_EP0_MASK:
        return u.ep0Mask;
    case R_FIFO_MASK:
        return u.fifoMask;
    case R_DEV_MASK:
        return u.devMask;
    case R_GROUP_STATUS:
        return groupStatus();
    case R_EP0_STATUS:
        return ep0Status();
    case R_FIFO_STATUS:
        return fifoStatus();
    case R_DEV_STATUS:
        return u.devLatched;
    case R_EP_MAP:
    case R_EP_MAP + 4:
        return u.epMap[(word - R_EP_MAP) / 4];
    case R_FIFO_MAP:
        return readByteReg(u.fifoMap, byte, width);
    case R_FIFO_CFG:
        return readByteReg(u.fifoCfg, byte, width);
    case R_DMA_TARGET:
        return u.dmaTarget;
    case R_DMA_CTRL:
        return u.dmaCtrl;
    case R_DMA_ADDR:
        return u.dmaAddr;
    case R_SETUP:
    case R_SETUP + 4: {
        uint32_t v = 0;
        std::memcpy(&v, u.setup + (word - R_SETUP), 4);
        return v;
    }
    default:
        break;
    }
    if (word > R_EP_IN && word <= R_EP_IN + 32)
        return u.epIn[(word - R_EP_IN) / 4];
    if (word > R_EP_OUT && word <= R_EP_OUT + 32)
        return u.epOut[(word - R_EP_OUT) / 4];
    if (word >= R_FIFO_COUNT && word < R_FIFO_COUNT + 16) {
        const Fifo &f = u.fifo[(word - R_FIFO_COUNT) / 4];
        return f.outFull ? uint32_t(f.out.size()) : 0;
    }
    return 0;
}

void udcWrite(void *, uint32_t offset, uint32_t value, int width) {
    uint32_t word = offset & ~3u;
    uint32_t byte = offset & 3u;
    switch (word) {
    case R_OTG_ISR:
        // Writing a one clears that event; zeros leave the others latched, so an event that
        // arrives meanwhile is kept.
        u.otgIsr &= ~value;
        break;
    case R_DEV_CTRL: {
        u.devCtrl = value & ~CTRL_HIGH_SPEED;
        break;
    }
    case R_DEV_ADDR:
        u.devAddr = value & 0xFF;
        break;
    case R_SOF_TIMER:
        u.sofTimer = value;
        break;
    case R_PHY:
        u.phy = value;
        simUsbHost_kick();
        break;
    case R_CX:
        cxWrite(value);
        break;
    case R_GROUP_MASK:
        u.groupMask = value;
        break;
    case R_EP0_MASK:
        u.ep0Mask = value;
        break;
    case R_FIFO_MASK:
        u.fifoMask = value;
        break;
    case R_DEV_MASK:
        u.devMask = value;
        break;
    case R_EP0_STATUS:
        u.ep0Latched &= ~value;
        break;
    case R_DEV_STATUS:
        u.devLatched &= ~value;
        break;
    case R_EP_MAP:
    case R_EP_MAP + 4:
        u.epMap[(word - R_EP_MAP) / 4] = value;
        break;
    case R_FIFO_MAP:
        writeByteReg(u.fifoMap, byte, value, width);
        break;
    case R_FIFO_CFG:
        writeByteReg(u.fifoCfg, byte, value, width);
        simUsbHost_kick();
        break;
    case R_DMA_TARGET:
        u.dmaTarget = value & 0x1F;
        break;
    case R_DMA_ADDR:
        u.dmaAddr = value;
        break;
    case R_DMA_CTRL:
        // Keeps the start bit, the direction bit and the 16-bit length in bits 8 to 23. The start
        // bit then reads as busy until finishDma clears it.
        u.dmaCtrl = value & 0x00FFFF03u;
        if (value & 1) {
            uint32_t len = (value >> 8) & 0xFFFF;
            // Setup time plus one cycle for each started word: 10 bytes take 8 + 3 = 11 cycles.
            sim_eventSchedule(&u.dmaDone, sim_now() + DMA_SETUP_CYCLES + (len + 3) / 4);
        }
        break;
    default:
        if (word > R_EP_IN && word <= R_EP_IN + 32) {
            uint32_t &r = u.epIn[(word - R_EP_IN) / 4];
            // Bit 12 is not stored and so reads back as 0.
            r = value & ~(1u << 12);
            simUsbHost_kick();
        } else if (word > R_EP_OUT && word <= R_EP_OUT + 32) {
            u.epOut[(word - R_EP_OUT) / 4] = value & ~(1u << 12);
            simUsbHost_kick();
        } else if (word >= R_FIFO_COUNT && word < R_FIFO_COUNT + 16) {
            if (value & (1u << 12)) {
                fifoReset(int((word - R_FIFO_COUNT) / 4));
                simUsbHost_kick();
            }
        }
        break;
    }
    // Done after every write, since masks, acknowledgements and FIFO changes can all raise or drop
    // the line.
    updateIrq();
}

// The FIFO an endpoint address is routed to by the endpoint map registers.
int fifoOf(uint8_t address) {
    int num = address & 0x0F;
    if (num < 1 || num > 8)
        return -1;
    // Each endpoint has one map byte, with the IN FIFO in the low nibble and the OUT FIFO in the
    // high one. If the first map register is 0x00003100, address 0x82 picks byte 1 (0x31) and
    // gives FIFO 1, while 0x02 gives FIFO 3.
    uint32_t map = u.epMap[(num - 1) / 4] >> (8 * ((num - 1) % 4));
    return int((address & 0x80) ? (map & 0xF) : ((map >> 4) & 0xF)) & 3;
}

} // namespace

void sim_udcPowerOn() {
    u = Udc{};
    u.dmaDone.fire = finishDma;
    // Set directly rather than through simUdc_setVbus, so a cable present at power-on latches no
    // event.
    u.vbus = sim_config().usbVbus;
    sim_busMap(SimDevice{"udc", UDC_BASE, 0x1000, udcRead, udcWrite, nullptr});
}

// ---- the host's side ---------------------------------------------------------------

void simUdc_updateIrq() {
    updateIrq();
}

bool simUdc_pullup() {
    return !(u.phy & 1);
}

// Latches events on a real change only; repeating the present level does nothing.
void simUdc_setVbus(bool on) {
    if (on == u.vbus)
        return;
    u.vbus = on;
    u.otgIsr |= OTG_EV_VBUS;
    if (on) {
        u.devLatched |= 1u << 10;
    } else {
        u.devLatched |= 1u << 1; // the bus goes idle: suspend
        u.highSpeed = false;
    }
}

bool simUdc_vbus() {
    return u.vbus;
}

bool simUdc_fullSpeedForced() {
    return (u.devCtrl & CTRL_FORCE_FS) != 0;
}

// Called twice for one reset. The start latches the event and drops any control transfer; the end
// sets the speed. FIFOs and the device address are left as they are.
void simUdc_busReset(bool start, bool highSpeed) {
    if (start) {
        u.devLatched |= 1u << 0;
        u.highSpeed = false;
        u.ctrlPhase = 0;
        u.ctrl.clear();
    } else {
        u.highSpeed = highSpeed;
    }
}

void simUdc_suspend(bool suspended) {
    u.devLatched |= suspended ? (1u << 1) : (1u << 2);
}

// Clears leftovers of the previous transfer before latching the setup event, so the firmware
// cannot mistake old bytes for this one's data.
void simUdc_setupStart(const uint8_t setup[8], int phase) {
    std::memcpy(u.setup, setup, 8);
    u.ctrl.clear();
    u.ctrlPhase = phase;
    u.ctrlDone = false;
    u.ctrlStalled = false;
    u.ep0Latched |= 1u << 0;
}

// The end event is latched only for a completed status stage; an abandoned transfer just
// disappears.
void simUdc_controlEnd(bool statusDone) {
    u.ctrlPhase = 0;
    u.ctrl.clear();
    if (statusDone)
        u.ep0Latched |= 1u << 3;
}

bool simUdc_controlDone() {
    return u.ctrlDone;
}
bool simUdc_controlStalled() {
    return u.ctrlStalled;
}

// Copies out everything and empties the FIFO. No size is passed, so the buffer must hold the full
// contents, up to 64 bytes after DMA writes.
size_t simUdc_controlTake(uint8_t *buffer) {
    size_t n = u.ctrl.size();
    if (n)
        std::memcpy(buffer, u.ctrl.data(), n);
    u.ctrl.clear();
    return n;
}

bool simUdc_controlHasData() {
    return !u.ctrl.empty();
}

void simUdc_controlPut(const uint8_t *bytes, size_t n) {
    u.ctrl.assign(bytes, bytes + n);
}

int simUdc_fifoOf(uint8_t address) {
    return fifoOf(address);
}

bool simUdc_fifoEnabled(int fifo) {
    return (u.fifoCfg[fifo & 3] & 0x20) != 0;
}

// Covers endpoints 1 to 8. Endpoint 0 gives false here, as its stall is tracked by
// simUdc_controlStalled.
bool simUdc_endpointStalled(uint8_t address) {
    int num = address & 0x0F;
    if (num < 1 || num > 8)
        return false;
    return (((address & 0x80) ? u.epIn[num] : u.epOut[num]) & EP_STALL) != 0;
}

// Falls back to 512 when no matching endpoint is routed to the FIFO or its size field is still
// zero.
uint32_t simUdc_outMaxPacket(int fifo) {
    for (int num = 1; num <= 8; ++num) {
        if (fifoOf(uint8_t(num)) == fifo && (num % 2) == 0)
            return u.epOut[num] & 0x7FF ? u.epOut[num] & 0x7FF : 512;
    }
    return 512;
}

bool simUdc_zlpPending(int fifo) {
    for (int num = 1; num <= 8; ++num) {
        if ((u.epIn[num] & EP_ZLP) && fifoOf(uint8_t(0x80 | num)) == fifo)
            return true;
    }
    return false;
}

bool simUdc_inReady(int fifo) {
    return u.fifo[fifo].inFull || simUdc_zlpPending(fifo);
}

// Data goes before a pending zero-length packet, so a transfer's closing empty packet follows its
// last data. An empty result stands for a zero-length packet, so ask simUdc_inReady first to tell
// it from nothing at all.
std::vector<uint8_t> simUdc_inTake(int fifo) {
    Fifo &f = u.fifo[fifo];
    std::vector<uint8_t> packet;
    if (f.inFull) {
        packet.swap(f.in);
        f.inFull = false;
    } else {
        for (int num = 1; num <= 8; ++num) {
            if ((u.epIn[num] & EP_ZLP) && fifoOf(uint8_t(0x80 | num)) == fifo) {
                u.epIn[num] &= ~EP_ZLP;
                break;
            }
        }
    }
    return packet;
}

bool simUdc_outRoom(int fifo) {
    return !u.fifo[fifo].outFull;
}

// Replaces whatever the OUT side holds, so check simUdc_outRoom first. A length of 0 still marks
// it full.
void simUdc_outPut(int fifo, const uint8_t *bytes, size_t n) {
    Fifo &f = u.fifo[fifo];
    f.out.assign(bytes, bytes + n);
    f.outFull = true;
}

uint8_t simUdc_address() {
    return uint8_t(u.devAddr & 0x7F);
}

bool simUdc_configuredFlag() {
    return (u.devAddr & 0x80) != 0;
}

bool simUdc_remoteWakeupEnabled() {
    return (u.devCtrl & CTRL_REMOTE_WAKEUP) != 0;
}
