// PWM model: the twelve PWM channels in the block at 0x40000000 (timer
// channels 0-7 at 0x04 + 12c, general-purpose channels 8-11 at 0x0C + 12c,
// timer control 0x64 bits 0-19, general-purpose prescale 0x9C). The rest of
// the block belongs to the camera interface, whose model installs a hook;
// without one its registers read back what was written.
//
// Each channel's effective output follows from its registers: timer
// channels are off without their output-enable bit, driven by the camera's
// line-match unit without their timer-control bit, else a waveform or a
// static level; general-purpose channels are off without their enable bit,
// else a waveform or a static level. Timer frequency = AHB clock (132 MHz)
// / (prescale x 2^divider).
#include "sim.h"
#include "sim_internal.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr uint32_t PWM_BASE = 0x40000000;
constexpr uint32_t AHB_HZ = 132000000;
constexpr uint32_t TIMER_CTRL = 0x64;
constexpr uint32_t GP_PRESCALE = 0x9C;

struct Pwm {
    uint32_t regs[0x1000 / 4];
    SimPwmOutput last[12];
    uint32_t configured; // channels whose configuration was written
};
Pwm pwm;
SimPwmObserver observer = nullptr;
void *observerCtx = nullptr;
SimBlockHook hook;

// 0x68 is the camera interface's line-match data register.
bool isPwmRegister(uint32_t offset) {
    return offset >= 0x04 && offset <= GP_PRESCALE && offset != 0x68;
}

uint32_t configOffset(int c) {
    return c < 8 ? 0x04 + 12 * uint32_t(c) : 0x0C + 12 * uint32_t(c);
}

uint32_t timerHz(uint32_t reg) {
    uint32_t prescale = reg & 0xFF;
    uint32_t divider = (reg >> 8) & 0xF;
    if (prescale == 0)
        return 0;
    return AHB_HZ / (prescale << divider);
}

SimPwmOutput compute(int c) {
    SimPwmOutput o{};
    uint32_t cfg = pwm.regs[configOffset(c) / 4];
    o.duty = pwm.regs[(configOffset(c) + 4) / 4];
    o.period = pwm.regs[(configOffset(c) + 8) / 4];
    bool wave;
    bool invert = false;
    if (c < 8) {
        o.timerHz = timerHz(pwm.regs[TIMER_CTRL / 4]);
        if (!(cfg & 0x4)) {
            o.mode = SimPwmOutput::off;
            return o;
        }
        if (!(pwm.regs[TIMER_CTRL / 4] & (1u << (12 + c)))) {
            o.mode = SimPwmOutput::lineMatch;
            return o;
        }
        wave = cfg & 0x8;
        o.level = (cfg & 0x10) != 0;
        invert = (cfg & 0x80) != 0;
    } else {
        o.timerHz = timerHz(pwm.regs[GP_PRESCALE / 4]);
        if (!(cfg & 0x1)) {
            o.mode = SimPwmOutput::off;
            return o;
        }
        wave = cfg & 0x2;
        o.level = (cfg & 0x4) != 0;
    }
    if (!wave || o.period == 0) {
        o.mode = SimPwmOutput::staticLevel;
        return o;
    }
    o.mode = SimPwmOutput::waveform;
    o.freqHz = o.timerHz / o.period;
    uint32_t duty = o.duty > o.period ? o.period : o.duty;
    uint32_t high = invert ? o.period - duty : duty;
    o.dutyPct = uint32_t((uint64_t(high) * 100 + o.period / 2) / o.period);
    return o;
}

bool same(const SimPwmOutput &a, const SimPwmOutput &b) {
    if (a.mode != b.mode)
        return false;
    switch (a.mode) {
    case SimPwmOutput::staticLevel:
        return a.level == b.level;
    case SimPwmOutput::waveform:
        return a.freqHz == b.freqHz && a.dutyPct == b.dutyPct;
    default:
        return true;
    }
}

void update(uint32_t offset) {
    for (int c = 0; c < 12; ++c) {
        SimPwmOutput now = compute(c);
        bool changed = !same(now, pwm.last[c]);
        if (offset == configOffset(c) && !(pwm.configured & (1u << c))) {
            pwm.configured |= 1u << c;
            changed = true;
        }
        pwm.last[c] = now;
        if (changed)
            sim_beeperPwmChanged(c, now);
        if (changed && observer)
            observer(observerCtx, c, now);
    }
}

uint32_t pwmRead(void *, uint32_t offset, int) {
    offset &= 0xFFC;
    if (offset == TIMER_CTRL) {
        uint32_t mine = pwm.regs[offset / 4] & 0xFFFFF;
        uint32_t other = hook.read ? hook.read(hook.ctx, offset) : pwm.regs[offset / 4];
        return mine | (other & ~0xFFFFFu);
    }
    if (!isPwmRegister(offset) && hook.read)
        return hook.read(hook.ctx, offset);
    return pwm.regs[offset / 4];
}

void pwmWrite(void *, uint32_t offset, uint32_t value, int) {
    offset &= 0xFFC;
    if (!isPwmRegister(offset) || offset == TIMER_CTRL) {
        if (hook.write)
            hook.write(hook.ctx, offset, value);
        if (offset != TIMER_CTRL) {
            pwm.regs[offset / 4] = value;
            return;
        }
    }
    pwm.regs[offset / 4] = value;
    update(offset);
}

} // namespace

void sim_pwmPowerOn() {
    sim_beeperPowerOn();
    std::memset(&pwm, 0, sizeof pwm);
    for (int c = 0; c < 12; ++c)
        pwm.last[c] = compute(c);
    observer = nullptr;
    observerCtx = nullptr;
    hook = SimBlockHook{};
    sim_busMap(SimDevice{"pwm", PWM_BASE, 0x1000, pwmRead, pwmWrite, nullptr});
}

SimPwmOutput sim_pwmOutput(int channel) {
    return channel >= 0 && channel < 12 ? compute(channel) : SimPwmOutput{};
}

std::string sim_pwmOutputText(const SimPwmOutput &o) {
    char text[64];
    switch (o.mode) {
    case SimPwmOutput::waveform:
        std::snprintf(text, sizeof text, "%u Hz %u %%", unsigned(o.freqHz), unsigned(o.dutyPct));
        break;
    case SimPwmOutput::staticLevel:
        std::snprintf(text, sizeof text, "static %s", o.level ? "high" : "low");
        break;
    case SimPwmOutput::lineMatch:
        std::snprintf(text, sizeof text, "line-match");
        break;
    default:
        std::snprintf(text, sizeof text, "off low");
        break;
    }
    return text;
}

void sim_pwmObserve(SimPwmObserver o, void *ctx) {
    observer = o;
    observerCtx = ctx;
}

void sim_pwmBlockHook(const SimBlockHook &h) {
    hook = h;
}
