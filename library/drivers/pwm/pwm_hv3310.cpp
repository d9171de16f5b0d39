/*
 * Keeps one software record per PWM channel and turns it into register writes. A caller takes an
 * instance with pwm_request, opens it, changes it through the setters, and gives it back with
 * pwm_close and then pwm_release. The values live in the instance; pwm_setConfig, pwm_setDutyCycle
 * and pwm_setPeriod copy them to the channel's three registers. Channels 0-7 share one timer clock
 * and channels 8-11 another, so a prescale change shifts the frequency of a whole group. Set the
 * frequency before the duty, since percentages are scaled by the stored period.
 */
#include "drivers/pwm/pwm_hv3310.h"

#include "Norvane/log/log.h"
#include "hw_access.h"
#include "kxerrors.h"
#include "sys/sys_hv3310.h"
#include "utils/utility.h"

// The index equals the channel number. pwm_request hands out the address of the pwm member and
// entryOf finds the record again by that address, so a copy of an instance is not recognised.
PWM_Data pwms[12];

namespace {

// Each row holds a channel's config, duty and period registers in address order.
struct PwmSuspend {
    uint32_t timer[8][3];
    uint32_t timerCtrl;
    uint32_t gp[4][3];
    uint32_t gpPrescale;
};

bool init = false;
PwmSuspend pwmSuspend;

const char kFile[] = "library/drivers/pwm/pwm_hv3310";

#define PWM_ASSERT(cond, text)                                                                     \
    ((cond) ? (void)0 : log_assertionFailure(text, kFile, __LINE__, true))

uint32_t rd(uint32_t off) {
    return hw_read32(PWM_BASE + off);
}
void wr(uint32_t off, uint32_t v) {
    hw_write32(PWM_BASE + off, v);
}

// Compares addresses only and does not read through pwm, so a pointer from elsewhere simply gives
// nullptr.
PWM_Data *entryOf(PWM_Instance *pwm) {
    for (PWM_Data &d : pwms) {
        if (&d.pwm == pwm)
            return &d;
    }
    return nullptr;
}

// The channel of an instance, or 12 for one that is not a channel's.
uint32_t channelOf(PWM_Instance *pwm) {
    PWM_Data *d = pwm ? entryOf(pwm) : nullptr;
    return d ? d->port : 12;
}

// Each channel has three 4-byte registers: config, duty at +4 and period at +8. Channel 7 starts
// at 0x58 and ends just before PWM_TIMER_CTRL at 0x64; the second bank skips that word and the
// next, so channel 8 starts at 0x6C.
uint32_t configOffset(uint32_t c) {
    return c < 8 ? 0x04 + 12 * c : 0x0C + 12 * c;
}

// The two banks have different bit layouts. Channels 8-11 have no register bit for selectInvert;
// there it only decides which static levels the driver picks and how pwm_isEnabled reads the
// config.
uint32_t configValue(const PWM_Instance *p, uint32_t c) {
    if (c < 8) {
        return (p->selectOutBufEn ? 0x01u : 0) | (p->regOut ? 0x04u : 0) |
               (p->selectSource ? 0x08u : 0) | (p->regStatic ? 0x10u : 0) |
               (p->selectGpPwmSource ? 0x20u : 0) | (p->selectInvert ? 0x80u : 0);
    }
    return (p->regOut ? 0x01u : 0) | (p->selectSource ? 0x02u : 0) | (p->regStatic ? 0x04u : 0);
}

// A zero prescale gives 0 instead of a division by zero. With a 132 MHz AHB clock, prescale 3 and
// divider 2 give 132 MHz / (3 << 2) = 11 MHz.
uint32_t frequencyOf(uint32_t reg) {
    uint32_t prescale = reg & 0xFF;
    uint32_t divider = (reg >> 8) & 0xF;
    if (prescale == 0)
        return 0;
    return sys_getAhbClk() / (prescale << divider);
}

uint32_t timerFrequency(uint32_t c) {
    return frequencyOf(rd(c < 8 ? PWM_TIMER_CTRL : PWM_GP_PRESCALE));
}

// Replaces bits 0-11 and keeps the rest, because bits 12-19 of PWM_TIMER_CTRL belong to the
// channels. A zero prescale is not caught here; the callers exclude it.
void writePrescale(uint32_t off, uint32_t prescale, uint32_t divider) {
    if (prescale > 255)
        prescale = 255;
    if (divider > 15)
        divider = 15;
    wr(off, (rd(off) & ~0xFFFu) | prescale | divider << 8);
}

// For channels 0-7 only: channel 0 uses bit 12 and channel 7 bit 19.
void setTimerCtrlBit(uint32_t c, bool on) {
    uint32_t bit = 1u << (12 + c);
    uint32_t v = rd(PWM_TIMER_CTRL);
    wr(PWM_TIMER_CTRL, on ? v | bit : v & ~bit);
}

} // namespace

// A second call returns at once, so channels already in use are not wiped.
void pwm_init() {
    if (init)
        return;
    for (uint32_t c = 0; c < 12; ++c) {
        pwms[c] = PWM_Data{};
        pwms[c].port = c;
        pwms[c].irq = -1;
        pwms[c].pwm.selectSource = 1;
    }
    // Prescale 1, divider 0 and all eight channel bits set; bits 20 and up are kept.
    wr(PWM_TIMER_CTRL, (rd(PWM_TIMER_CTRL) & ~0xFFFFFu) | 0xFF001u);
    wr(PWM_GP_PRESCALE, (rd(PWM_GP_PRESCALE) & ~0xFFFu) | 0x001u);
    init = true;
}

PWM_Instance *pwm_request(uint32_t channel) {
    // A channel out of range and one already taken look the same to the caller.
    if (channel > 11 || pwms[channel].busy)
        return nullptr;
    pwms[channel].busy = true;
    return &pwms[channel].pwm;
}

int pwm_release(PWM_Instance *pwm) {
    PWM_Data *d = pwm ? entryOf(pwm) : nullptr;
    if (!d)
        return ERR_NODEV;
    if (d->isOpen) {
        utility_printStr("Cannot release PWM, the device is open.");
        return ERR_INVAL;
    }
    d->busy = false;
    return 0;
}

int pwm_open(PWM_Instance *pwm, HPwm handler, void *data) {
    PWM_Data *d = pwm ? entryOf(pwm) : nullptr;
    if (!d)
        return ERR_NODEV;
    d->handler = handler;
    d->data = data;
    int r = pwm_setupChannel(pwm);
    // Fields set before opening may have put the output on in the config just written, so it is
    // switched off here and starts only with pwm_enable.
    pwm_disable(pwm);
    d->isOpen = true;
    return r;
}

int pwm_close(PWM_Instance *pwm) {
    PWM_Data *d = pwm ? entryOf(pwm) : nullptr;
    if (!d)
        return ERR_NODEV;
    if (!d->isOpen)
        return 0;
    *pwm = PWM_Instance{};
    // The same default as in pwm_init. The reset has also cleared selectInvert, so pwm_disable
    // below turns the output enable off on channels 8-11 instead of holding a static 1.
    pwm->selectSource = 1;
    pwm_setupChannel(pwm);
    pwm_disable(pwm);
    d->isOpen = false;
    return 0;
}

int pwm_setup(PWM_Instance *pwm, uint32_t frequency, uint32_t dutyCycle_percent) {
    return pwm_setConfig(pwm) | pwm_setFrequency_Hz(pwm, frequency) |
           pwm_setDutycycle_percent(pwm, dutyCycle_percent);
}

int pwm_setupChannel(PWM_Instance *pwm) {
    if (!pwm)
        return ERR_NODEV;
    // Bitwise | rather than || makes all three writes run even if one fails. The result is 0 only
    // when all succeed; otherwise it may be a mix of error codes.
    return pwm_setConfig(pwm) | pwm_setDutyCycle(pwm) | pwm_setPeriod(pwm);
}

int pwm_setConfig(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    wr(configOffset(c), configValue(pwm, c));
    return 0;
}

int pwm_setDutyCycle(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    // One below the 0xFFFF limit of the period, so the duty can stay shorter than even the longest
    // period. The clamped value is also kept in the instance.
    if (pwm->dutyCycle > 0xFFFE)
        pwm->dutyCycle = 0xFFFE;
    wr(configOffset(c) + 4, uint32_t(pwm->dutyCycle));
    return 0;
}

int pwm_setPeriod(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    if (pwm->period > 0xFFFF)
        pwm->period = 0xFFFF;
    wr(configOffset(c) + 8, uint32_t(pwm->period));
    return 0;
}

int pwm_setFrequency_Hz(PWM_Instance *pwm, uint32_t freq_Hz) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    uint32_t timer = timerFrequency(c);
    if (freq_Hz > timer)
        return ERR_INVAL;
    pwm->frequency = freq_Hz;
    // Zero stops the waveform: the source becomes static at the resting level, which is 1 for an
    // inverted channel. The stored period stays as it was.
    if (freq_Hz == 0)
        return pwm_setOutput(pwm, pwm->selectInvert);
    // A 1 MHz timer and 7000 Hz give 142 counts after truncation. The cap below keeps the value a
    // positive int; pwm_setPeriod then limits it to 65535, so a 1 MHz timer reaches down to about
    // 15 Hz. The duty count is not rescaled.
    uint32_t period = timer / freq_Hz;
    pwm->period = int(period > 0x7FFFFFFF ? 0x7FFFFFFF : period);
    return pwm_setPeriod(pwm);
}

// Worked out from the registers, so it shows the rounding: 7000 Hz requested from a 1 MHz timer
// reads back as 1000000 / 142 = 7042.
uint32_t pwm_getFrequency_Hz(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return 0;
    uint32_t period = rd(configOffset(c) + 8);
    return period ? timerFrequency(c) / period : 0;
}

uint32_t pwm_getPeriod(PWM_Instance *pwm) {
    // channelOf maps null to 12, so the result is still 0 if the assertion call returns.
    PWM_ASSERT(pwm != nullptr, "pwm");
    uint32_t c = channelOf(pwm);
    return c > 11 ? 0 : rd(configOffset(c) + 8);
}

uint32_t pwm_getDutyCycle(PWM_Instance *pwm) {
    PWM_ASSERT(pwm != nullptr, "pwm");
    uint32_t c = channelOf(pwm);
    return c > 11 ? 0 : rd(configOffset(c) + 4);
}

uint32_t pwm_getConfig(PWM_Instance *pwm) {
    PWM_ASSERT(pwm != nullptr, "pwm");
    uint32_t c = channelOf(pwm);
    return c > 11 ? 0 : rd(configOffset(c));
}

uint32_t pwm_getChannel(PWM_Instance *pwm) {
    return channelOf(pwm);
}

int pwm_setDutycycle_percent(PWM_Instance *pwm, uint32_t percent) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    uint32_t period = uint32_t(pwm->period);
    // Truncated: 50 percent of 999 counts is 499. A full 100 percent of 1000 counts is held at
    // 999, below the period. A zero period gives duty 0 and takes the first branch, so period - 1
    // cannot wrap.
    uint32_t duty = uint32_t(uint64_t(percent) * period / 100);
    if (duty == 0)
        pwm_disable(pwm);
    else if (duty >= period)
        duty = period - 1;
    pwm->dutyCycle = int(duty);
    return pwm_setDutyCycle(pwm);
}

int pwm_setBrightness_percent(PWM_Instance *pwm, uint32_t brightness) {
    if (!pwm)
        return ERR_NODEV;
    pwm->brightness = brightness;
    return pwm_setDutycycle_percent(pwm, brightness);
}

int pwm_enable(PWM_Instance *pwm) {
    if (!pwm)
        return ERR_NODEV;
    uint32_t c = channelOf(pwm);
    if (c > 11) {
        utility_printStr("Invalid PWM on Enable!");
        return ERR_INVAL;
    }
    pwm->regOut = 1;
    // Zero duty means a static resting level: 0, or 1 for an inverted channel.
    if (pwm->dutyCycle == 0) {
        pwm->selectSource = 0;
        pwm->regStatic = pwm->selectInvert ? 1 : 0;
    } else if (pwm->frequency != 0) {
        pwm->selectSource = 1;
        // Setting the control bit also takes the output back from line-match control.
        if (c < 8)
            setTimerCtrlBit(c, true);
    } else {
        // Some duty but no frequency counts as fully on, so the static level is the opposite of
        // the resting one.
        pwm->selectSource = 0;
        pwm->regStatic = pwm->selectInvert ? 0 : 1;
    }
    return pwm_setConfig(pwm);
}

int pwm_disable(PWM_Instance *pwm) {
    if (!pwm)
        return ERR_NODEV;
    uint32_t c = channelOf(pwm);
    if (c < 8) {
        // Source, duty and period stay in the record, so a later pwm_enable can start the channel
        // with the same settings.
        pwm->regOut = 0;
        pwm_setConfig(pwm);
        setTimerCtrlBit(c, false);
        return 0;
    }
    if (c < 12) {
        // An inverted channel rests high, so its output stays enabled with a static 1. This is why
        // pwm_isEnabled tests the waveform bit for such a channel and not the output enable.
        if (pwm->selectInvert) {
            pwm->regOut = 1;
            pwm->selectSource = 0;
            pwm->regStatic = 1;
        } else {
            pwm->regOut = 0;
        }
        return pwm_setConfig(pwm);
    }
    utility_printStr("Invalid PWM on Disable!");
    return ERR_INVAL;
}

// Leaves regOut alone, so choosing a level does not turn on the output of a disabled channel.
int pwm_setOutput(PWM_Instance *pwm, int level) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    pwm->selectSource = 0;
    pwm->regStatic = level ? 1 : 0;
    return pwm_setConfig(pwm);
}

int pwm_setStaticOutput(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c > 11)
        return ERR_INVAL;
    pwm->selectSource = 0;
    return pwm_setConfig(pwm);
}

// Changes only the static level. The source stays as it was, so select the static one first with
// pwm_setStaticOutput or pwm_setOutput.
int pwm_GPgpioSetHigh(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c < 8 || c > 11)
        return ERR_INVAL;
    pwm->regStatic = 1;
    return pwm_setConfig(pwm);
}

int pwm_GPgpioSetLow(PWM_Instance *pwm) {
    uint32_t c = channelOf(pwm);
    if (c < 8 || c > 11)
        return ERR_INVAL;
    pwm->regStatic = 0;
    return pwm_setConfig(pwm);
}

int pwm_setInvert(PWM_Instance *pwm, int invert) {
    if (!pwm)
        return ERR_NODEV;
    PWM_Data *d = entryOf(pwm);
    if (!d || d->port < 8)
        return ERR_INVAL;
    if (!d->isOpen)
        return ERR_ABORT;
    // Must be read before selectInvert changes, because pwm_isEnabled picks its bit by that flag.
    // A plain channel holding a static level has bit 0 set and bit 1 clear: it counts as running
    // now, but would not after the flag is set.
    bool running = pwm_isEnabled(pwm);
    pwm->selectInvert = invert ? 1 : 0;
    return running ? pwm_enable(pwm) : pwm_disable(pwm);
}

bool pwm_isEnabled(PWM_Instance *pwm) {
    PWM_Data *d = pwm ? entryOf(pwm) : nullptr;
    if (!d || !d->isOpen)
        return false;
    uint32_t cfg = rd(configOffset(d->port));
    if (d->port < 8)
        return (cfg & 0x04) != 0;
    return pwm->selectInvert ? (cfg & 0x02) != 0 : (cfg & 0x01) != 0;
}

// Clears the bit that pwm_enable sets for a running waveform, so calling pwm_enable afterwards can
// end line-match control.
int pwm_enableLineMatchCtrl(PWM_Instance *pwm) {
    if (!pwm)
        return ERR_NODEV;
    uint32_t c = channelOf(pwm);
    if (c > 7)
        return ERR_INVAL;
    setTimerCtrlBit(c, false);
    return 0;
}

int pwm_disableLineMatchCtrl(PWM_Instance *pwm) {
    if (!pwm)
        return ERR_NODEV;
    uint32_t c = channelOf(pwm);
    if (c > 7)
        return ERR_INVAL;
    setTimerCtrlBit(c, true);
    return 0;
}

void pwm_getTmrPrescaleValues(uint32_t freq_Hz, uint32_t *prescale, uint32_t *divider) {
    uint32_t ahb = sys_getAhbClk();
    uint32_t bestP = 1, bestD = 0;
    uint32_t best = 0xFFFFFFFFu;
    // Tries the pairs from the smallest divider up and keeps a new one only if it is strictly
    // closer, so ties go to the smaller divider. At 132 MHz, 250 kHz needs a division by 528: too
    // large for dividers 0 and 1, but exact with prescale 132 and divider 2.
    for (uint32_t d = 0; d < 15; ++d) {
        for (uint32_t p = 1; p < 255; ++p) {
            uint32_t f = ahb / (p << d);
            uint32_t dist = f > freq_Hz ? f - freq_Hz : freq_Hz - f;
            if (dist < best) {
                best = dist;
                bestP = p;
                bestD = d;
                if (dist == 0) {
                    *prescale = bestP;
                    *divider = bestD;
                    return;
                }
            }
        }
    }
    *prescale = bestP;
    *divider = bestD;
}

// Sets the nearest reachable clock for channels 0-7 without reporting the difference. Stored
// periods are not recomputed, so set channel frequencies again afterwards. The undivided AHB clock
// is refused here; pwm_setPrescale(1, 0) selects it.
int pwm_setTmrFrequency_Hz(uint32_t freq_Hz) {
    if (freq_Hz == sys_getAhbClk())
        return ERR_INVAL;
    uint32_t p = 1, d = 0;
    pwm_getTmrPrescaleValues(freq_Hz, &p, &d);
    writePrescale(PWM_TIMER_CTRL, p, d);
    return 0;
}

int pwm_setGpTmrFrequency_Hz(uint32_t freq_Hz) {
    if (freq_Hz == sys_getAhbClk())
        return ERR_INVAL;
    uint32_t p = 1, d = 0;
    pwm_getTmrPrescaleValues(freq_Hz, &p, &d);
    writePrescale(PWM_GP_PRESCALE, p, d);
    return 0;
}

int pwm_setPrescale(uint32_t prescale, uint32_t divider) {
    if (prescale == 0)
        return ERR_INVAL;
    writePrescale(PWM_TIMER_CTRL, prescale, divider);
    return 0;
}

int pwm_setGpPrescale(uint32_t prescale, uint32_t divider) {
    if (prescale == 0)
        return ERR_INVAL;
    writePrescale(PWM_GP_PRESCALE, prescale, divider);
    return 0;
}

uint32_t pwm_getTmrFrequency_Hz() {
    return frequencyOf(rd(PWM_TIMER_CTRL));
}

uint32_t pwm_getGpTmrFrequency_Hz() {
    return frequencyOf(rd(PWM_GP_PRESCALE));
}

void pwm_suspend() {
    for (uint32_t c = 0; c < 8; ++c) {
        for (uint32_t k = 0; k < 3; ++k)
            pwmSuspend.timer[c][k] = rd(configOffset(c) + 4 * k);
    }
    pwmSuspend.timerCtrl = rd(PWM_TIMER_CTRL);
    for (uint32_t c = 8; c < 12; ++c) {
        for (uint32_t k = 0; k < 3; ++k)
            pwmSuspend.gp[c - 8][k] = rd(configOffset(c) + 4 * k);
    }
    pwmSuspend.gpPrescale = rd(PWM_GP_PRESCALE);
}

// Needs an earlier pwm_suspend, since the saved block starts out as zeros. The channel records are
// untouched by both functions.
void pwm_resume() {
    for (uint32_t c = 0; c < 8; ++c) {
        for (uint32_t k = 0; k < 3; ++k)
            wr(configOffset(c) + 4 * k, pwmSuspend.timer[c][k]);
    }
    // Written after the channel registers, so the settings are back before the channel control
    // bits are.
    wr(PWM_TIMER_CTRL, pwmSuspend.timerCtrl);
    for (uint32_t c = 8; c < 12; ++c) {
        for (uint32_t k = 0; k < 3; ++k)
            wr(configOffset(c) + 4 * k, pwmSuspend.gp[c - 8][k]);
    }
    wr(PWM_GP_PRESCALE, pwmSuspend.gpPrescale);
}

void pwm_testReset() {
    // Lets the next pwm_init run in full. That call is needed to restore selectSource to 1 and to
    // set the prescale registers, which are not touched here.
    init = false;
    pwmSuspend = PwmSuspend{};
    for (uint32_t c = 0; c < 12; ++c) {
        pwms[c] = PWM_Data{};
        pwms[c].port = c;
        pwms[c].irq = -1;
    }
}
