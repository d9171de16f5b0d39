// Camera interface and DMA controller models: the capture engine's
// registers in the block at 0x40000000 (through the PWM model's hook), the
// line-match table, and the DMA controller at 0x22200000 whose channels
// move the engine's outputs into RAM. A capture runs as events in virtual
// time; what it writes goes straight into the simulated RAM.
#include "sim.h"
#include "sim_internal.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <vector>

#include "hw_port.h"

namespace {

constexpr uint32_t DMA_BASE = 0x22200000;
constexpr uint32_t ENGINE_PORT_MEM = 0x06000000; // channel 6: the engine's input port

// Camera-interface offsets.
constexpr uint32_t PHY_CONFIG0 = 0x0E0;
constexpr uint32_t KERNEL_CONFIG = 0x0F8;
constexpr uint32_t COEFFS = 0x0FC;
constexpr uint32_t ROI_YX = 0x110, ROI_HW = 0x114;
constexpr uint32_t IMG_HW_RAM = 0x120;
constexpr uint32_t STATUS = 0x134;
constexpr uint32_t INT_CONTROL = 0x138;
constexpr uint32_t FRAME_STATUS = 0x144;
constexpr uint32_t FIFO_RESET = 0x148;
constexpr uint32_t SRAM_STROBE = 0x15C;
constexpr uint32_t CAPTURE_START = 0x158;
constexpr uint32_t CURRENT_LINE = 0x164;
constexpr uint32_t LM_LINES = 0x0A0; // 16 registers of two 12-bit line numbers
constexpr uint32_t LM_ADDR = 0x064, LM_DATA = 0x068;

// Interrupt line numbers, as pulse() hands them to the interrupt controller model.
enum : int {
    srcDmaTc = 2,
    srcEnd = 16,
    srcFvP = 17,
    srcFvN = 18,
    srcLv = 19,
    srcLm = 20,
    srcOverflow = 21,
    srcXfer = 23
};

// The fields stand in the order of the channel's registers, because dmaRead and dmaWrite index
// them as words starting from ctrl. Moving a field would change the register map.
struct DmaChannel {
    uint32_t ctrl, cfg, src, dst, llp, size;
};

// The data one channel delivers for the frame in flight. All bytes are computed when the frame
// starts; the frame events then copy them to RAM in portions, and `written` marks how far that has
// got.
struct Output {
    int channel = -1;
    int width = 0, height = 0;
    std::vector<uint8_t> bytes;
    uint32_t dst = 0, capacity = 0; // where and how much the channel takes
    size_t written = 0;
};

struct Model {
    uint32_t regs[0x1000 / 4];
    uint32_t status;
    uint32_t sramConfig[32][8], sramDuty[32][8];
    // DMA controller.
    uint32_t tcStatus, errStatus, dmaEnable, dmaSync;
    DmaChannel ch[8];
    // The frame in flight.
    bool running;
    bool fromMemory;
    int height;
    // 0 means no line match is asked for; the event at the start of the frame still happens.
    int lineMatch;
    int overflowLine; // -1: none
    int framesLeft;   // further frames of a multi-frame capture (-1: video)
    uint64_t startCycle, lineCycles;
    std::vector<Output> outputs;
    SimEvent lmEvent, endEvent, overflowEvent;
    // Faults.
    int faultOverflow; // -1: none
    bool faultNoEnd, faultDmaError;
    // Masks of raw pixel bits. sim_cimceFault keeps a bit in at most one of the two.
    uint8_t stuckLow, stuckHigh;
    uint32_t captures;
    double lastLight;
};
Model m;

// The mask drops the low two bits and everything above the 4 KB block, so the index stays inside
// regs: 0x135 gives the word at 0x134.
uint32_t &reg(uint32_t offset) {
    return m.regs[(offset & 0xFFC) / 4];
}

// The line is already low again when this returns, so no register write is needed to drop it.
void pulse(int src) {
    sim_intcSetLine(src, true);
    sim_intcSetLine(src, false);
}

// Bytes a channel may write: its size in source-width units.
uint32_t channelBytes(const DmaChannel &c) {
    // Bits 11 to 13 of ctrl give the source width as a power of two: size 1000 with a width code
    // of 2 means 4000 bytes.
    return c.size << ((c.ctrl >> 11) & 7);
}

bool channelOn(int c) {
    return (m.ch[c].ctrl & 1) != 0;
}

double litDuty(int channel) {
    SimPwmOutput o = sim_pwmOutput(channel);
    if (o.mode == SimPwmOutput::waveform)
        return o.dutyPct;
    if (o.mode == SimPwmOutput::staticLevel && o.level)
        return 100;
    return 0;
}

// Ambient light plus the share the three PWM channels add. With ambient 0.1 and all three at 50 %
// duty this is 0.1 + 0.9 * 150 / 200 = 0.775. The result can pass 1: three channels at 100 % with
// no ambient light give 1.5.
double lightFactor() {
    double a = sim_config().ambient;
    return a + (1 - a) * (litDuty(1) + litDuty(2) + litDuty(3)) / 200.0;
}

// Drops the frame in flight without an interrupt and without changing status. Bytes already copied
// stay in RAM. The outputs are gone afterwards, so a caller that still needs them must use them
// first.
void stop() {
    m.running = false;
    sim_eventCancel(&m.lmEvent);
    sim_eventCancel(&m.endEvent);
    sim_eventCancel(&m.overflowEvent);
    m.outputs.clear();
}

// Writes an output's rows [0, rows) as far as its channel takes them.
void writeRows(Output &o, int rows) {
    size_t want = std::min(o.bytes.size(), size_t(rows) * size_t(o.width));
    want = std::min(want, size_t(o.capacity));
    // Progress only goes forward: a call for rows that were already delivered copies nothing.
    if (want <= o.written)
        return;
    if (uint8_t *p = static_cast<uint8_t *>(
            hw_ramPtr(o.dst + uint32_t(o.written), uint32_t(want - o.written))))
        std::memcpy(p, o.bytes.data() + o.written, want - o.written);
    // This advances even when the destination is not in RAM, so those bytes are lost and not tried
    // again later.
    o.written = want;
}

void writeLines(int line) {
    for (Output &o : m.outputs)
        writeRows(o, m.height ? int((int64_t(line) * o.height + m.height - 1) / m.height) : 0);
}

// ---- the engine's outputs -------------------------------------------------------

struct Grey {
    int w = 0, h = 0;
    std::vector<uint8_t> px;
    // Coordinates outside the image take the nearest edge pixel, which lets the 3x3 window run
    // over the border. The image must not be empty.
    uint8_t at(int x, int y) const {
        x = std::clamp(x, 0, w - 1);
        y = std::clamp(y, 0, h - 1);
        return px[size_t(y) * size_t(w) + size_t(x)];
    }
};

// Runs a 3x3 window over the image, with `kind` equal to the channel number: 1 takes the minimum,
// 2 the maximum, 3 the median, and 4 the sum weighted by the coefficient registers. The nine
// coefficients are packed two to a register, low half first, so coef[3] is the upper half of the
// second register.
std::vector<uint8_t> neighbourhood(const Grey &g, int kind) {
    std::vector<uint8_t> out(size_t(g.w) * size_t(g.h));
    uint32_t coef[9];
    for (int i = 0; i < 9; ++i)
        coef[i] = (reg(COEFFS + 4 * uint32_t(i / 2)) >> (16 * (i % 2))) & 0xFFFF;
    for (int y = 0; y < g.h; ++y)
        for (int x = 0; x < g.w; ++x) {
            std::array<uint8_t, 9> n;
            for (int j = 0; j < 9; ++j)
                n[size_t(j)] = g.at(x + j % 3 - 1, y + j / 3 - 1);
            uint8_t v;
            if (kind == 1)
                v = *std::min_element(n.begin(), n.end());
            else if (kind == 2)
                v = *std::max_element(n.begin(), n.end());
            else if (kind == 3) {
                std::nth_element(n.begin(), n.begin() + 4, n.end());
                v = n[4];
            } else {
                uint32_t sum = 0;
                for (int j = 0; j < 9; ++j)
                    sum += coef[j] * n[size_t(j)];
                // Coefficients are in units of 1/1024: a centre of 1024 with zeros around it
                // returns the pixel unchanged. Sums above 255 saturate instead of wrapping.
                v = uint8_t(std::min<uint32_t>(255, sum >> 10));
            }
            out[size_t(y) * size_t(g.w) + size_t(x)] = v;
        }
    return out;
}

// Destination and size are taken from the channel now, so writing those registers during a frame
// does not redirect the output already in flight.
Output makeOutput(int c, int w, int h, std::vector<uint8_t> bytes) {
    Output o;
    o.channel = c;
    o.width = w;
    o.height = h;
    o.bytes = std::move(bytes);
    o.dst = m.ch[c].dst;
    o.capacity = channelBytes(m.ch[c]);
    return o;
}

// Builds the outputs of the enabled channels from one image.
void buildOutputs(const Grey &img, bool raw) {
    m.outputs.clear();
    if (raw && channelOn(0))
        m.outputs.push_back(makeOutput(0, img.w, img.h, img.px));
    Grey roi = img;
    // The region applies to channels 1 to 4 only; the raw channel and channel 5 use the whole
    // image. Width and height are stored less one, so a field of 639 means 640 pixels. A region
    // reaching past the image is cut to fit, and one wholly outside becomes empty and gives no
    // output.
    if (reg(KERNEL_CONFIG) & 0x10) {
        int x = int(reg(ROI_YX) & 0xFFF), y = int((reg(ROI_YX) >> 12) & 0xFFF);
        int w = int(reg(ROI_HW) & 0xFFF) + 1, h = int((reg(ROI_HW) >> 12) & 0xFFF) + 1;
        w = std::max(0, std::min(w, img.w - x));
        h = std::max(0, std::min(h, img.h - y));
        roi.w = w;
        roi.h = h;
        roi.px.assign(size_t(w) * size_t(h), 0);
        for (int j = 0; j < h; ++j)
            for (int i = 0; i < w; ++i)
                roi.px[size_t(j) * size_t(w) + size_t(i)] = img.at(x + i, y + j);
    }
    for (int c = 1; c <= 4; ++c)
        if (channelOn(c) && roi.w > 0 && roi.h > 0)
            m.outputs.push_back(makeOutput(c, roi.w, roi.h, neighbourhood(roi, c)));
    if (channelOn(5)) {
        // Each pixel is the rounded mean of a 2x2 block: 10, 10, 11 and 11 add up to 42, and (42 +
        // 2) / 4 is 11. An odd last column or row is dropped.
        int w = img.w / 2, h = img.h / 2;
        std::vector<uint8_t> ssl(size_t(w) * size_t(h));
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                ssl[size_t(y) * size_t(w) + size_t(x)] =
                    uint8_t((img.at(2 * x, 2 * y) + img.at(2 * x + 1, 2 * y) +
                             img.at(2 * x, 2 * y + 1) + img.at(2 * x + 1, 2 * y + 1) + 2) /
                            4);
        m.outputs.push_back(makeOutput(5, w, h, std::move(ssl)));
    }
}

// The first line at which an output overflows its channel (-1: none).
int overflowLine() {
    int line = -1;
    for (const Output &o : m.outputs)
        if (o.bytes.size() > o.capacity && o.width > 0 && o.height > 0) {
            int rows = int(o.capacity / uint32_t(o.width));
            int l = int(int64_t(rows) * m.height / o.height);
            if (line < 0 || l < line)
                line = l;
        }
    return line;
}

uint64_t lineTime(int line) {
    return m.startCycle + uint64_t(std::max(0, line)) * m.lineCycles;
}

// ---- frame events --------------------------------------------------------------

void onLineMatch(void *) {
    writeLines(std::max(m.lineMatch, 0));
    if (!m.fromMemory) {
        pulse(srcFvP);
        pulse(srcLv);
        if (m.lineMatch > 0)
            pulse(srcLm);
    }
}

void onOverflow(void *) {
    writeLines(m.overflowLine);
    // The status bits must be set before stop(), which empties the outputs. Channel 0 reports in
    // bit 4, channel 5 in bit 9.
    for (const Output &o : m.outputs)
        if (o.bytes.size() > o.capacity)
            m.status |= 1u << (4 + o.channel);
    sim_trace("capture overflow line %d", m.overflowLine);
    stop();
    pulse(srcOverflow);
}

void startFrame();

void onEnd(void *) {
    writeLines(m.height);
    uint32_t tc = 0;
    for (const Output &o : m.outputs)
        tc |= 1u << o.channel;
    if (m.fromMemory)
        tc |= 1u << 6;
    // A one-shot fault: the raw channel reports an error in place of its completion. Its bytes
    // have been written all the same.
    if (m.faultDmaError) {
        m.faultDmaError = false;
        tc &= ~1u;
        m.errStatus |= 1u;
    }
    m.tcStatus |= tc;
    sim_trace("capture end");
    // The next frame needs both a frame left to take (-1 counts as endless) and a link to a
    // further descriptor on the raw channel. A null link ends even a video capture.
    bool more = m.framesLeft != 0 && !m.fromMemory && (m.ch[0].llp & ~3u);
    // The engine is marked idle and its status bits are set before the pulses, so whatever reacts
    // to them reads the finished state.
    m.running = false;
    m.outputs.clear();
    if (!m.fromMemory)
        pulse(srcFvN);
    pulse(srcXfer);
    pulse(srcEnd);
    pulse(srcDmaTc);
    if (more) {
        // The raw channel moves to the next descriptor of its link list.
        const uint8_t *d = static_cast<const uint8_t *>(hw_ramPtr(m.ch[0].llp & ~3u, 20));
        if (!d)
            return;
        uint32_t w[5];
        std::memcpy(w, d, sizeof w);
        m.ch[0].src = w[0];
        // Words 0, 1, 2 and 4 of the descriptor are loaded; word 3 is not applied, so ctrl keeps
        // its value from frame to frame. Only channel 0 follows a list; the others write to the
        // same destination each frame.
        m.ch[0].dst = w[1];
        m.ch[0].llp = w[2];
        m.ch[0].size = w[4];
        if (m.framesLeft > 0)
            --m.framesLeft;
        startFrame();
    }
}

// Chooses the events of the frame. An overflow at or before the match line leaves only the
// overflow event; a later one follows the line match and replaces the end. Otherwise the line
// match is followed by the end. The outputs and m.height must be set before this call.
void schedule() {
    m.overflowLine = overflowLine();
    // A requested overflow waits through captures from memory and is used up by the next sensor
    // frame. It takes effect only if it comes before a natural overflow, and it cuts the raw
    // channel's capacity to the same line.
    if (m.faultOverflow >= 0 && !m.fromMemory) {
        int l = std::min(m.faultOverflow, m.height);
        if (m.overflowLine < 0 || l < m.overflowLine)
            m.overflowLine = l;
        for (Output &o : m.outputs)
            if (o.channel == 0)
                o.capacity = uint32_t(std::min<size_t>(o.capacity, size_t(l) * size_t(o.width)));
        m.faultOverflow = -1;
    }
    int lm = m.lineMatch > 0 ? std::min(m.lineMatch, m.height) : 0;
    if (m.overflowLine >= 0 && m.overflowLine <= lm) {
        sim_eventSchedule(&m.overflowEvent, lineTime(m.overflowLine));
        return;
    }
    sim_eventSchedule(&m.lmEvent, lineTime(lm));
    if (m.overflowLine >= 0) {
        sim_eventSchedule(&m.overflowEvent, lineTime(m.overflowLine));
        return;
    }
    // Without an end event m.running stays true, so new captures are ignored until a write to
    // FIFO_RESET stops the engine.
    if (m.faultNoEnd) {
        m.faultNoEnd = false;
        sim_trace("capture never ends");
        return;
    }
    sim_eventSchedule(&m.endEvent, lineTime(m.height));
}

void startFrame() {
    SimImage frame;
    double light = lightFactor();
    m.lastLight = light;
    // The light is set just for this one frame and put back to 1.0 afterwards, also when the
    // sensor delivers nothing.
    sim_sensorSetLight(light);
    bool got = sim_sensorFrame(&frame);
    sim_sensorSetLight(1.0);
    // No frame means no event and no interrupt: the engine stays idle and the firmware sees a
    // capture that never happens.
    if (!got) {
        sim_trace("capture start: the sensor does not stream");
        return;
    }
    for (uint8_t &p : frame.pixels)
        p = uint8_t((p & ~m.stuckLow) | m.stuckHigh);
    Grey g{frame.width, frame.height, std::move(frame.pixels)};
    buildOutputs(g, true);
    m.running = true;
    m.fromMemory = false;
    m.height = g.h;
    m.lineMatch = int(reg(INT_CONTROL) & 0xFFF);
    double us = sim_sensorFrameTimeUs();
    // A sensor that reports no frame time gets 33 ms. The division into lines rounds down: 2000000
    // cycles over 960 lines make 2083 a line, so the end comes at 1999680.
    uint64_t frameCycles = us > 0 ? uint64_t(us * SIM_APB_HZ / 1e6) : 33 * SIM_CYCLES_PER_MS;
    m.startCycle = sim_now();
    m.lineCycles = std::max<uint64_t>(1, frameCycles / uint64_t(std::max(1, g.h)));
    ++m.captures;
    sim_trace("capture start %dx%d light %.2f", g.w, g.h, light);
    schedule();
}

// Feeds an image from RAM through the same outputs, without the raw channel. If channel 6 carries
// fewer bytes than width times height, the rest of the image stays 0. A source outside RAM sets
// error bit 6 and raises the DMA interrupt without starting a capture.
void startFromMemory() {
    int w = int(reg(IMG_HW_RAM) & 0xFFF) + 1, h = int((reg(IMG_HW_RAM) >> 12) & 0xFFF) + 1;
    uint32_t bytes = std::min(uint32_t(w) * uint32_t(h), channelBytes(m.ch[6]));
    const uint8_t *src = static_cast<const uint8_t *>(hw_ramPtr(m.ch[6].src, bytes));
    if (!src) {
        m.errStatus |= 1u << 6;
        pulse(srcDmaTc);
        return;
    }
    Grey g{w, h, std::vector<uint8_t>(size_t(w) * size_t(h), 0)};
    std::memcpy(g.px.data(), src, bytes);
    buildOutputs(g, false);
    m.running = true;
    m.fromMemory = true;
    m.height = h;
    m.lineMatch = 0;
    m.startCycle = sim_now();
    m.lineCycles = std::max<uint64_t>(1, uint64_t(w) / 2); // two pixels a bus cycle
    ++m.captures;
    sim_trace("capture from memory %dx%d", w, h);
    schedule();
}

// A start while a frame is running is ignored. With bit 6 of PHY_CONFIG0 set, bits 19 to 26 give
// the number of frames: 4 leaves 3 after the first, and 0 counts as 1. With the bit clear the
// capture is video, marked by -1.
void startCapture() {
    if (m.running)
        return;
    uint32_t phy = reg(PHY_CONFIG0);
    if (phy & 0x40) {
        int count = int((phy >> 19) & 0xFF);
        m.framesLeft = std::max(count, 1) - 1;
    } else {
        m.framesLeft = -1;
    }
    startFrame();
}

// ---- registers -------------------------------------------------------------------

uint32_t engineRead(void *, uint32_t offset) {
    switch (offset & 0xFFC) {
    case STATUS:
        return m.status;
    case FRAME_STATUS:
        return m.running ? 1 : 0;
    case CURRENT_LINE: {
        if (!m.running)
            return 0;
        uint64_t line = (sim_now() - m.startCycle) / std::max<uint64_t>(1, m.lineCycles);
        // Capped at the image height, so the count stands still if the end never comes.
        return uint32_t(std::min<uint64_t>(line, uint64_t(m.height)));
    }
    default:
        return reg(offset);
    }
}

void engineWrite(void *, uint32_t offset, uint32_t value) {
    offset &= 0xFFC;
    // Stored before the switch acts on it, so the actions and later reads see the new value. Reads
    // of STATUS, FRAME_STATUS and CURRENT_LINE come from the model instead.
    reg(offset) = value;
    switch (offset) {
    case CAPTURE_START:
        if (value & 1)
            startCapture();
        break;
    case FIFO_RESET:
        if (m.running)
            sim_trace("capture reset");
        stop();
        m.status = 0;
        break;
    case SRAM_STROBE:
        if (value & 1) {
            // Bit 0 of the table address selects duty or config, the next three bits the channel,
            // the rest the entry. Address 19 is thus the duty of entry 1, channel 1.
            uint32_t a = (reg(LM_ADDR) >> 20) & 0x1FF;
            uint32_t entry = (a >> 1) / 8, channel = (a >> 1) % 8;
            if (entry < 32)
                (a & 1 ? m.sramDuty : m.sramConfig)[entry][channel] = reg(LM_DATA);
        }
        break;
    default:
        break;
    }
}

uint32_t dmaRead(void *, uint32_t offset, int) {
    switch (offset) {
    case 0x004:
        return m.tcStatus;
    case 0x00C:
        return m.errStatus;
    case 0x024:
        return m.dmaEnable;
    case 0x028:
        return m.dmaSync;
    default:
        break;
    }
    if (offset >= 0x100 && offset < 0x200) {
        // Channels are 0x20 bytes apart with six registers each. Offset 0x148 is channel 2, word
        // 2, its src; words 6 and 7 read as 0.
        const DmaChannel &c = m.ch[(offset - 0x100) / 0x20];
        const uint32_t *w = &c.ctrl;
        uint32_t i = ((offset - 0x100) % 0x20) / 4;
        return i < 6 ? w[i] : 0;
    }
    return 0;
}

void dmaWrite(void *, uint32_t offset, uint32_t value, int) {
    switch (offset) {
    case 0x008:
        // Writing a 1 clears that bit, and zeros leave the others pending.
        m.tcStatus &= ~value;
        return;
    case 0x010:
        m.errStatus &= ~value;
        return;
    case 0x024:
        m.dmaEnable = value;
        return;
    case 0x028:
        m.dmaSync = value;
        return;
    default:
        break;
    }
    if (offset < 0x100 || offset >= 0x200)
        return;
    int n = int((offset - 0x100) / 0x20);
    uint32_t i = ((offset - 0x100) % 0x20) / 4;
    if (i >= 6)
        return;
    DmaChannel &c = m.ch[n];
    uint32_t *w = &c.ctrl;
    bool wasOn = c.ctrl & 1;
    w[i] = value;
    // Only a write to ctrl has an effect beyond storing the value.
    if (i != 0)
        return;
    if (value & 0x8000) { // abort
        c.ctrl &= ~1u;
        // Aborts use the upper half of the error status: channel 2 sets bit 18, while transfer
        // errors use the bits from 0 up.
        m.errStatus |= 1u << (16 + n);
        if (m.running && (n == 6 ? m.fromMemory : !m.fromMemory)) {
            for (const Output &o : m.outputs)
                if (o.channel == n || n == 6)
                    stop();
        }
        return;
    }
    // Enabling channel 6 starts the capture at once, and only on the change from off to on. The
    // image size, region, source, destination and size must therefore be written before ctrl.
    if (n == 6 && !wasOn && (value & 1) && c.dst == ENGINE_PORT_MEM && !m.running)
        startFromMemory();
}

} // namespace

// The model is reset member by member because it holds a vector, which must not be overwritten
// with memset. The fire callbacks have to be in place before a capture schedules its events.
void sim_cimcePowerOn() {
    std::memset(m.regs, 0, sizeof m.regs);
    m.status = 0;
    std::memset(m.sramConfig, 0, sizeof m.sramConfig);
    std::memset(m.sramDuty, 0, sizeof m.sramDuty);
    m.tcStatus = m.errStatus = m.dmaEnable = m.dmaSync = 0;
    std::memset(m.ch, 0, sizeof m.ch);
    m.running = false;
    m.outputs.clear();
    m.lmEvent = SimEvent{};
    m.lmEvent.fire = onLineMatch;
    m.endEvent = SimEvent{};
    m.endEvent.fire = onEnd;
    m.overflowEvent = SimEvent{};
    m.overflowEvent.fire = onOverflow;
    m.faultOverflow = -1;
    m.faultNoEnd = m.faultDmaError = false;
    m.stuckLow = m.stuckHigh = 0;
    m.captures = 0;
    m.lastLight = 0;
    SimBlockHook hook;
    hook.read = engineRead;
    hook.write = engineWrite;
    sim_pwmBlockHook(hook);
    sim_busMap(SimDevice{"dma", DMA_BASE, 0x1000, dmaRead, dmaWrite, nullptr});
}

// `line` is an image line for the overflow and a bit number from 0 to 7 for the stuck bits; other
// bit numbers are ignored. Overflow, missing end and DMA error each hit one capture, while stuck
// bits stay until cleared.
void sim_cimceFault(SimCimceFault fault, int line) {
    switch (fault) {
    case simCimceOverflow:
        m.faultOverflow = std::max(line, 0);
        break;
    case simCimceNoEnd:
        m.faultNoEnd = true;
        break;
    case simCimceDmaError:
        m.faultDmaError = true;
        break;
    case simCimceStuckLow:
        if (line >= 0 && line < 8) {
            m.stuckLow |= uint8_t(1u << line);
            m.stuckHigh &= uint8_t(~(1u << line));
        }
        break;
    case simCimceStuckHigh:
        if (line >= 0 && line < 8) {
            m.stuckHigh |= uint8_t(1u << line);
            m.stuckLow &= uint8_t(~(1u << line));
        }
        break;
    }
}

// Affects captures still to start: an overflow or missing end already worked into the running
// frame stays.
void sim_cimceClearFaults() {
    m.faultOverflow = -1;
    m.faultNoEnd = m.faultDmaError = false;
    m.stuckLow = m.stuckHigh = 0;
}

// Counts each frame of a multi-frame capture and each capture from memory, but not a start on
// which the sensor gave no frame.
uint32_t sim_cimceCaptures() {
    return m.captures;
}

// Updated at every attempt to take a sensor frame, even one that gets no image; captures from
// memory leave it alone.
double sim_cimceLastLight() {
    return m.lastLight;
}
