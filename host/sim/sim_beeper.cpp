// Beeper model: the board's piezo transducer on PWM channel 8. It sounds
// while the channel puts out a waveform: a tone at the waveform's
// frequency, as loud as the waveform's alternating share (a 50 % duty is
// the loudest; 25 % and 75 % are half as loud). A static level, high or
// low, makes no sound: the beeper driven as a plain line (FBINBI) stays
// silent on this board, and the inverted drive (FBINBP 0) only turns the
// waveform upside down.
//
// The firmware writes a channel's registers one after another, so the
// output passes through states that last a few bus cycles; a state shorter
// than 0.1 ms is not a sound of its own (a tone that passes through one
// and comes back goes on). Each tone ends with the trace line
// "tone 2730 Hz 80 ms duty 50 %" and is handed to the tone observer.
#include "sim.h"
#include "sim_internal.h"

namespace {

constexpr int beeperChannel = 8;
constexpr uint64_t glitchCycles = SIM_CYCLES_PER_MS / 10;

struct Sound {
    bool on;
    uint32_t freqHz;
    uint32_t dutyPct;
};

bool same(const Sound &a, const Sound &b) {
    if (a.on != b.on)
        return false;
    return !a.on || (a.freqHz == b.freqHz && a.dutyPct == b.dutyPct);
}

struct Beeper {
    Sound settled{};        // what sounds (or not) since settledAt
    uint64_t settledAt = 0; // bus cycle
    Sound pending{};        // the newest output state, not yet confirmed
    uint64_t pendingAt = 0; // when the output left `settled`
    bool hasPending = false;
    SimEvent confirm;
};
Beeper beeper;
SimBeeperObserver observer = nullptr;
void *observerCtx = nullptr;

Sound soundOf(const SimPwmOutput &out) {
    if (out.mode != SimPwmOutput::waveform || out.freqHz == 0 || out.dutyPct == 0 ||
        out.dutyPct >= 100)
        return Sound{false, 0, 0};
    return Sound{true, out.freqHz, out.dutyPct};
}

void endTone(uint64_t end) {
    const Sound &s = beeper.settled;
    if (!s.on)
        return;
    uint64_t cycles = end - beeper.settledAt;
    uint64_t ms = (cycles + SIM_CYCLES_PER_MS / 2) / SIM_CYCLES_PER_MS;
    sim_trace("tone %u Hz %llu ms duty %u %%", unsigned(s.freqHz), (unsigned long long)ms,
              unsigned(s.dutyPct));
    if (observer) {
        SimTone tone{beeper.settledAt, end, s.freqHz, s.dutyPct};
        observer(observerCtx, tone);
    }
}

// The newest state has lasted long enough to be heard (or not).
void confirmFire(void *) {
    if (!beeper.hasPending)
        return;
    beeper.hasPending = false;
    if (same(beeper.pending, beeper.settled))
        return; // a glitch that came back
    endTone(beeper.pendingAt);
    beeper.settled = beeper.pending;
    beeper.settledAt = beeper.pendingAt;
}

} // namespace

void sim_beeperPowerOn() {
    beeper = Beeper{};
    beeper.confirm.fire = confirmFire;
    observer = nullptr;
    observerCtx = nullptr;
}

void sim_beeperPwmChanged(int channel, const SimPwmOutput &out) {
    if (channel != beeperChannel)
        return;
    Sound now = soundOf(out);
    uint64_t t = sim_now();
    if (beeper.hasPending && t - beeper.pendingAt < glitchCycles) {
        // The state before this one was too short to count: the output
        // left `settled` when that one began.
        beeper.pending = now;
    } else {
        if (beeper.hasPending)
            confirmFire(nullptr);
        if (same(now, beeper.settled))
            return;
        beeper.pending = now;
        beeper.pendingAt = t;
        beeper.hasPending = true;
    }
    sim_eventSchedule(&beeper.confirm, beeper.pendingAt + glitchCycles);
}

void sim_beeperObserve(SimBeeperObserver o, void *ctx) {
    observer = o;
    observerCtx = ctx;
}
