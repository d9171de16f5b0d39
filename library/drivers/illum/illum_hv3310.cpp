/*
 * Drives illumination sources by PWM, by a GPIO level, or by a table that changes PWM settings at
 * given image lines. Callers request an instance from a fixed pool, fill in its mode and sources,
 * then open it; illum_update later moves it to another mode, and illum_close must come before
 * illum_release. The line-match table is shared: it is rebuilt from the lines of the open
 * instances in that mode, and a copy in memory mirrors what was written to the hardware. That copy
 * tells which cells need clearing and lets illum_resume write the table again.
 */
#include "drivers/illum/illum_hv3310.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "hal/camera.h"
#include "hw_access.h"
#include "kxerrors.h"
#include "utils/utility.h"

namespace {

constexpr uint32_t LM_LINES = 0x400000A0; // 16 registers, two 12-bit line numbers each
constexpr uint32_t LM_ADDR = 0x40000064;  // bits 20-28: entry address
constexpr uint32_t LM_DATA = 0x40000068;
constexpr uint32_t LM_STROBE = 0x4000015C;
constexpr int pwmChannels = 8;

// The illum member is what callers hold; the rest is the driver's own state. busy means requested,
// isOpen means opened, and lastIllumCtrl is the mode last applied, which illum_update compares
// with the mode the caller has since set in illum.
struct ILLUM_Data {
    ILLUM_Instance illum;
    int id;
    int index;
    bool busy;
    bool isOpen;
    ILLUM_Ctrl lastIllumCtrl;
    void *data;
};
ILLUM_Data illums[illum_instances];

struct SramPwmEntry {
    uint32_t config, duty;
};
// Copy of one table entry. A lineNumber of 0 marks the entry as unused, and bit c of dirty is set
// while channel c has a nonzero config or duty.
struct SramLineMatchEntry {
    uint32_t lineNumber;
    SramPwmEntry pwmChannel[pwmChannels];
    uint32_t dirty;
};
// Used entries sit at the front without gaps, so loops may stop at the first zero line number.
SramLineMatchEntry sramMap[illum_lineMatchEntries];
int lineMatchCount = 0;
ILLUM_Instance *current = nullptr; // the instance last switched to

// Finds the record by comparing addresses, so a pointer that did not come from this pool gives
// null and is never dereferenced.
ILLUM_Data *dataOf(ILLUM_Instance *illum) {
    for (ILLUM_Data &d : illums)
        if (&d.illum == illum)
            return &d;
    return nullptr;
}

// Two entries share a register, so the other half is read and written back. Entry 5 is in the
// third register (offset 8), bits 12-23.
void writeLineNumber(int entry, uint32_t line) {
    uint32_t r = LM_LINES + 4 * uint32_t(entry / 2);
    uint32_t shift = 12 * uint32_t(entry % 2);
    hw_write32(r, (hw_read32(r) & ~(0xFFFu << shift)) | ((line & 0xFFF) << shift));
}

// The value and the address must be in place before the strobe is written. Each channel has two
// cells, config at the even address and duty at the odd one: entry 3, channel 2, duty gives (3 * 8
// + 2) * 2 + 1 = 53, placed in bits 20-28.
void writePwmEntry(int entry, int channel, bool duty, uint32_t value) {
    hw_write32(LM_DATA, value);
    uint32_t addr = (duty ? 1u : 0u) | ((uint32_t(entry) * 8 + uint32_t(channel)) << 1);
    hw_write32(LM_ADDR, (hw_read32(LM_ADDR) & ~(0x1FFu << 20)) | (addr << 20));
    hw_write32(LM_STROBE, 1);
}

// Changes the copy and the hardware together; writing a cell any other way would leave dirty wrong
// and the cell out of reach of clearDirtyEntries and illum_resume.
void setPwmEntry(int entry, int channel, uint32_t config, uint32_t duty) {
    SramPwmEntry &e = sramMap[entry].pwmChannel[channel];
    e.config = config;
    e.duty = duty;
    writePwmEntry(entry, channel, false, config);
    writePwmEntry(entry, channel, true, duty);
    if (config || duty)
        sramMap[entry].dirty |= 1u << channel;
    else
        sramMap[entry].dirty &= ~(1u << channel);
}

// Zeroes only the cells marked dirty, which saves strobing the whole table. setPwmEntry clears
// each bit as it goes.
void clearDirtyEntries() {
    for (int k = 0; k < illum_lineMatchEntries; ++k)
        for (int c = 0; c < pwmChannels; ++c)
            if (sramMap[k].dirty & (1u << c))
                setPwmEntry(k, c, 0, 0);
}

void clearLineNumbers() {
    for (int k = 0; k < illum_lineMatchEntries; ++k) {
        sramMap[k].lineNumber = 0;
        writeLineNumber(k, 0);
    }
    lineMatchCount = 0;
}

// Returns -1 when there is no PWM source; callers check the result against the channel range
// before using it as an index.
int pwmChannelOf(const ILLUM_Instance *illum) {
    return illum->pwmSource && illum->pwmSource->pwm ? int(pwm_getChannel(illum->pwmSource->pwm))
                                                     : -1;
}

bool openLineMatch(const ILLUM_Data &d) {
    return d.isOpen && d.illum.illumCtrl == ILLUMCtrl_LineMatch;
}

void syncSRAM() {
    for (int k = 0; k < illum_lineMatchEntries && sramMap[k].lineNumber; ++k)
        for (const ILLUM_Data &d : illums) {
            if (!openLineMatch(d))
                continue;
            int ch = pwmChannelOf(&d.illum);
            if (ch < 0 || ch >= pwmChannels)
                continue;
            for (const ILLUM_LineMatchData &lm : d.illum.lineMatch) {
                if (lm.lineNumber != sramMap[k].lineNumber)
                    continue;
                if (k > 0)
                    for (int c = 0; c < pwmChannels; ++c)
                        if (c != ch && sramMap[k - 1].pwmChannel[c].config)
                            setPwmEntry(k, c, sramMap[k - 1].pwmChannel[c].config,
                                        sramMap[k - 1].pwmChannel[c].duty);
                setPwmEntry(k, ch, lm.config, lm.dutyCycle);
            }
        }
}

// Gathers the distinct nonzero lines of the open line-match instances, sorts them and rebuilds the
// table when they differ from the one loaded. An instance counts only if isOpen is set and its
// mode is line match, so both must be right before the call.
void syncLineMatchControl() {
    uint32_t lines[illum_lineMatchEntries];
    int n = 0;
    // Limits how many of each instance's lines are looked at, as well as staying within the table.
    int allowed = std::min(camera_getLineMatchCount(), int(illum_lineMatchEntries));
    for (const ILLUM_Data &d : illums) {
        if (!openLineMatch(d))
            continue;
        for (int i = 0; i < allowed; ++i) {
            uint32_t l = d.illum.lineMatch[i].lineNumber;
            if (l && n < illum_lineMatchEntries && std::find(lines, lines + n, l) == lines + n)
                lines[n++] = l;
        }
    }
    std::sort(lines, lines + n);
    utility_printStrNoCR("tmpLineMatch:");
    bool same = true;
    // Only line numbers are compared, with the unused tail expected to be 0, so a table that has
    // become shorter also counts as different.
    for (int k = 0; k < illum_lineMatchEntries; ++k)
        if (sramMap[k].lineNumber != (k < n ? lines[k] : 0))
            same = false;
    if (same)
        return;
    clearLineNumbers();
    Window win{};
    uint32_t bottom = camera_getMaxWindow(&win) == 0 ? uint32_t(win.end.y) : 0xFFF;
    for (int i = 0; i < n && lineMatchCount < illum_lineMatchEntries; ++i)
        if (lines[i] <= bottom) {
            sramMap[lineMatchCount].lineNumber = lines[i];
            writeLineNumber(lineMatchCount, lines[i]);
            ++lineMatchCount;
        }
    // Must come before syncSRAM, which fills the same cells; the old settings would otherwise
    // remain in channels the new table does not set.
    clearDirtyEntries();
    utility_printStrNoCR("Array Mismatch, cleared SRAM, syncing SRAM");
    syncSRAM();
    utility_printStrNoCR("Finshed syncing SRAM");
}

// Zeroes the lines in the caller's own instance, then rebuilds the table from what the other
// instances still ask for. The caller has to fill in its lines again before using line match once
// more.
void clearOwnLines(ILLUM_Instance *illum) {
    for (ILLUM_LineMatchData &lm : illum->lineMatch)
        lm.lineNumber = 0;
    syncLineMatchControl();
}

// The channel selects a column of the table and a bit of dirty, so one outside 0-7 is refused
// before anything is written.
int lineMatchSetup(ILLUM_Instance *illum) {
    int ch = pwmChannelOf(illum);
    if (ch < 0 || ch >= pwmChannels)
        return ERR_INVAL;
    pwm_setPeriod(illum->pwmSource->pwm);
    syncLineMatchControl();
    return 0;
}

int pwmOn(ILLUM_Instance *illum) {
    return pwm_enable(illum->pwmSource ? illum->pwmSource->pwm : nullptr);
}
int pwmOff(ILLUM_Instance *illum) {
    return pwm_disable(illum->pwmSource ? illum->pwmSource->pwm : nullptr);
}
int gpioActive(ILLUM_Instance *illum) {
    return illum_setGpioActive(illum);
}
int gpioInactive(ILLUM_Instance *illum) {
    return illum_setGpioInactive(illum);
}

int pwmOpen(ILLUM_Instance *illum) {
    ILLUM_PwmSource *s = illum->pwmSource;
    if (!s || !s->pwm)
        return ERR_INVAL;
    return pwm_open(s->pwm, s->pwmHandler, s->pwmData);
}
int gpioOpen(ILLUM_Instance *illum) {
    ILLUM_GpioSource *s = illum->gpioSource;
    if (!s || !s->gpio)
        return ERR_INVAL;
    return gpio_open(s->gpio, s->gpioHandler, s->gpioData);
}

// Switch-over from the current instance to the next one.
int syncInstance(ILLUM_Instance *next) {
    // The outgoing source is turned off before the incoming one is turned on. A null next just
    // turns the current one off. Results of the individual calls are not passed on.
    if (ILLUM_Instance *cur = current) {
        switch (cur->illumCtrl) {
        case ILLUMCtrl_PWM:
            pwmOff(cur);
            break;
        case ILLUMCtrl_LineMatch:
            // The cells and line numbers are cleared while dirty still describes them, and only
            // then is line-match control taken off the channel.
            clearDirtyEntries();
            clearLineNumbers();
            if (cur->pwmSource)
                pwm_disableLineMatchCtrl(cur->pwmSource->pwm);
            break;
        case ILLUMCtrl_GPIO:
            illum_setGpioInactive(cur);
            break;
        default:
            break;
        }
    }
    if (next) {
        switch (next->illumCtrl) {
        case ILLUMCtrl_PWM:
            if (next->pwmSource) {
                pwm_setupChannel(next->pwmSource->pwm);
                pwmOn(next);
            }
            break;
        case ILLUMCtrl_LineMatch:
            if (next->pwmSource)
                pwm_enableLineMatchCtrl(next->pwmSource->pwm);
            break;
        case ILLUMCtrl_GPIO:
            illum_setGpioActive(next);
            break;
        default:
            break;
        }
    }
    current = next;
    return 0;
}

// The names are indexed by the mode, so their order must follow the enum's.
void unsupported(ILLUM_Ctrl from, ILLUM_Ctrl to) {
    static const char *const names[] = {"ILLUMCtrl_None", "ILLUMCtrl_LineMatch", "ILLUMCtrl_PWM",
                                        "ILLUMCtrl_GPIO"};
    char text[96];
    if (from <= ILLUMCtrl_GPIO)
        std::snprintf(text, sizeof text, "Unsupported ILLUMCtrl swtich from %s, requested: %d",
                      names[from], int(to));
    else
        std::snprintf(text, sizeof text, "Unsupported ILLUMCtrl state: %d", int(from));
    utility_printStr(text);
}

} // namespace

void illum_init() {
    for (int i = 0; i < illum_instances; ++i) {
        std::memset(&illums[i], 0, sizeof illums[i]);
        illums[i].id = -1;
        illums[i].index = i;
        illums[i].illum.illumCtrl = ILLUMCtrl_None;
        illums[i].lastIllumCtrl = ILLUMCtrl_None;
        list_init(&illums[i].illum.node);
    }
    // Has to run before the memset, which wipes the dirty bits that say which hardware cells to
    // clear.
    clearDirtyEntries();
    std::memset(sramMap, 0, sizeof sramMap);
    lineMatchCount = 0;
    current = nullptr;
}

// Hands out the first free instance, or null when all are taken. The switch-over operation is
// installed here, so it is available before the instance is opened.
ILLUM_Instance *illum_request(uint32_t port) {
    for (ILLUM_Data &d : illums) {
        if (d.busy)
            continue;
        d.busy = true;
        d.id = int(port);
        d.illum.ops.illumOpSync = syncInstance;
        list_init(&d.illum.node);
        return &d.illum;
    }
    return nullptr;
}

int illum_release(ILLUM_Instance *illum) {
    ILLUM_Data *d = illum ? dataOf(illum) : nullptr;
    if (!d)
        return ERR_NODEV;
    if (d->isOpen) {
        utility_printStr("Cannot release ILLUM, the device is open.");
        return ERR_INVAL;
    }
    d->busy = false;
    d->id = -1;
    return 0;
}

// Opening an open instance returns 0 and changes nothing; a mode change goes through illum_update
// instead.
int illum_open(ILLUM_Instance *illum) {
    ILLUM_Data *d = illum ? dataOf(illum) : nullptr;
    if (!d)
        return ERR_NODEV;
    if (d->isOpen)
        return 0;
    int r = 0;
    switch (illum->illumCtrl) {
    case ILLUMCtrl_PWM:
        illum->ops.enable = pwmOn;
        illum->ops.disable = pwmOff;
        r = pwmOpen(illum);
        break;
    case ILLUMCtrl_GPIO:
        illum->ops.enable = gpioActive;
        illum->ops.disable = gpioInactive;
        r = gpioOpen(illum);
        break;
    case ILLUMCtrl_LineMatch:
        d->isOpen = true; // the table is built from the open instances
        r = lineMatchSetup(illum);
        // Set back so that a failed setup leaves the instance closed; on success it is set again
        // below.
        d->isOpen = false;
        break;
    default:
        break;
    }
    if (r != 0)
        return r;
    d->lastIllumCtrl = illum->illumCtrl;
    d->isOpen = true;
    return 0;
}

// Closes the attached PWM and GPIO sources whatever the mode, and resets the mode to none, so the
// caller must set it again before reopening. Closing a closed instance returns 0.
int illum_close(ILLUM_Instance *illum) {
    ILLUM_Data *d = illum ? dataOf(illum) : nullptr;
    if (!d)
        return ERR_NODEV;
    if (!d->isOpen)
        return 0;
    // Done while the mode is still line match and before the PWM closes, so the shared table no
    // longer refers to this instance's lines.
    if (illum->illumCtrl == ILLUMCtrl_LineMatch)
        clearOwnLines(illum);
    if (illum->pwmSource && illum->pwmSource->pwm)
        pwm_close(illum->pwmSource->pwm);
    if (illum->gpioSource && illum->gpioSource->gpio)
        gpio_close(illum->gpioSource->gpio);
    illum->illumCtrl = ILLUMCtrl_None;
    d->isOpen = false;
    d->data = nullptr;
    // Keeps the next syncInstance from switching off an instance that is already closed.
    if (current == illum)
        current = nullptr;
    return 0;
}

// Moves the instance from the mode last applied to the one the caller has put in illumCtrl. The
// old mode's resources are released before the new mode is set up, and asking for the same mode
// again reapplies its settings. Going from none to none is refused as unsupported, while the other
// modes may go to none.
int illum_update(ILLUM_Instance *illum) {
    ILLUM_Data *d = illum ? dataOf(illum) : nullptr;
    if (!d)
        return ERR_NODEV;
    ILLUM_Ctrl from = d->lastIllumCtrl, to = illum->illumCtrl;
    int r = 0;
    bool ok = true;
    switch (from) {
    case ILLUMCtrl_None:
        if (to == ILLUMCtrl_LineMatch)
            r = lineMatchSetup(illum);
        else if (to == ILLUMCtrl_PWM)
            r = pwmOpen(illum);
        else if (to == ILLUMCtrl_GPIO)
            r = gpioOpen(illum);
        else
            ok = false;
        break;
    case ILLUMCtrl_LineMatch:
        if (to <= ILLUMCtrl_GPIO) {
            // The caller has already changed the mode, so this instance no longer counts as line
            // match and the rebuild leaves its lines out.
            if (to != ILLUMCtrl_LineMatch)
                clearOwnLines(illum);
            if (to == ILLUMCtrl_LineMatch)
                r = lineMatchSetup(illum);
            else if (to == ILLUMCtrl_PWM)
                r = pwmOpen(illum);
            else if (to == ILLUMCtrl_GPIO)
                r = gpioOpen(illum);
        } else {
            ok = false;
        }
        break;
    case ILLUMCtrl_PWM:
        if (to == ILLUMCtrl_PWM) {
            // The PWM stays open here; only its channel settings are applied again.
            r = illum->pwmSource && illum->pwmSource->pwm ? pwm_setupChannel(illum->pwmSource->pwm)
                                                          : ERR_INVAL;
        } else if (to <= ILLUMCtrl_GPIO) {
            if (illum->pwmSource && illum->pwmSource->pwm)
                pwm_close(illum->pwmSource->pwm);
            if (to == ILLUMCtrl_LineMatch)
                r = lineMatchSetup(illum);
            else if (to == ILLUMCtrl_GPIO)
                r = gpioOpen(illum);
        } else {
            ok = false;
        }
        break;
    case ILLUMCtrl_GPIO:
        if (to == ILLUMCtrl_GPIO) {
            GPIO_Pin *pin = illum->gpioSource ? illum->gpioSource->gpio : nullptr;
            if (!pin)
                return ERR_INVAL;
            // The pin stays open and gets its direction, pull, default level and interrupt mode
            // again.
            gpio_setDir(pin);
            gpio_setPullMode(pin);
            gpio_setValue(pin, pin->defValue);
            gpio_setInterruptMode(pin);
        } else if (to <= ILLUMCtrl_GPIO) {
            if (illum->gpioSource && illum->gpioSource->gpio)
                gpio_close(illum->gpioSource->gpio);
            if (to == ILLUMCtrl_LineMatch)
                r = lineMatchSetup(illum);
            else if (to == ILLUMCtrl_PWM)
                r = pwmOpen(illum);
        } else {
            ok = false;
        }
        break;
    default:
        ok = false;
        break;
    }
    if (!ok) {
        unsupported(from, to);
        return ERR_INVAL;
    }
    if (r != 0)
        return r;
    // Recorded only on success, so after an error the next update starts from the same old mode.
    d->lastIllumCtrl = to;
    return 0;
}

// illum_open installs the enable and disable operations for PWM and GPIO only; where none is set
// the result is ERR_INVAL.
int illum_enable(ILLUM_Instance *illum) {
    if (!illum || !illum->ops.enable)
        return ERR_INVAL;
    return illum->ops.enable(illum);
}

int illum_disable(ILLUM_Instance *illum) {
    if (!illum || !illum->ops.disable)
        return ERR_INVAL;
    return illum->ops.disable(illum);
}

namespace {
// Gives the PWM only while the instance is in PWM mode, so the calls below cannot disturb a
// channel that is under line-match control.
PWM_Instance *pwmOf(ILLUM_Instance *illum) {
    return illum && illum->illumCtrl == ILLUMCtrl_PWM && illum->pwmSource ? illum->pwmSource->pwm
                                                                          : nullptr;
}
} // namespace

int illum_setBrightness_percent(ILLUM_Instance *illum, uint32_t percent) {
    PWM_Instance *p = pwmOf(illum);
    return p ? pwm_setBrightness_percent(p, percent) : ERR_INVAL;
}
int illum_setFrequency_Hz(ILLUM_Instance *illum, uint32_t hz) {
    PWM_Instance *p = pwmOf(illum);
    return p ? pwm_setFrequency_Hz(p, hz) : ERR_INVAL;
}
int illum_setDutycycle_percent(ILLUM_Instance *illum, uint32_t percent) {
    PWM_Instance *p = pwmOf(illum);
    return p ? pwm_setDutycycle_percent(p, percent) : ERR_INVAL;
}
int illum_setPeriod(ILLUM_Instance *illum) {
    PWM_Instance *p = pwmOf(illum);
    return p ? pwm_setPeriod(p) : ERR_INVAL;
}
int illum_enablePwm(ILLUM_Instance *illum) {
    PWM_Instance *p = pwmOf(illum);
    return p ? pwm_enable(p) : ERR_NODEV;
}
int illum_disablePwm(ILLUM_Instance *illum) {
    PWM_Instance *p = pwmOf(illum);
    return p ? pwm_disable(p) : ERR_NODEV;
}
int illum_setGpioActive(ILLUM_Instance *illum) {
    if (!illum || illum->illumCtrl != ILLUMCtrl_GPIO || !illum->gpioSource ||
        !illum->gpioSource->gpio)
        return ERR_NODEV;
    GPIO_Pin *pin = illum->gpioSource->gpio;
    gpio_setValue(pin, pin->activeState);
    return 0;
}
int illum_setGpioInactive(ILLUM_Instance *illum) {
    if (!illum || illum->illumCtrl != ILLUMCtrl_GPIO || !illum->gpioSource ||
        !illum->gpioSource->gpio)
        return ERR_NODEV;
    GPIO_Pin *pin = illum->gpioSource->gpio;
    // Drives the opposite of activeState: an active-low pin (0) is set to 1, an active-high one to
    // 0.
    gpio_setValue(pin, pin->activeState ? 0 : 1);
    return 0;
}

void illum_suspend() {}

// Writes the table again from the copy in memory: first the line numbers up to the first unused
// entry, then both cells of each dirty channel. It calls writePwmEntry directly because the copy
// is already right.
void illum_resume() {
    for (int k = 0; k < illum_lineMatchEntries && sramMap[k].lineNumber; ++k)
        writeLineNumber(k, sramMap[k].lineNumber);
    for (int k = 0; k < illum_lineMatchEntries; ++k)
        for (int c = 0; c < pwmChannels; ++c)
            if (sramMap[k].dirty & (1u << c)) {
                writePwmEntry(k, c, false, sramMap[k].pwmChannel[c].config);
                writePwmEntry(k, c, true, sramMap[k].pwmChannel[c].duty);
            }
}

// An entry outside the table reads as 0, the same as an unused one.
uint32_t illum_lineMatchLine(int entry) {
    return entry >= 0 && entry < illum_lineMatchEntries ? sramMap[entry].lineNumber : 0;
}
int illum_lineMatchCount() {
    return lineMatchCount;
}

// Resets only the state in memory and writes no registers, unlike illum_init, which also clears
// the dirty cells in the hardware.
void illum_testReset() {
    std::memset(illums, 0, sizeof illums);
    std::memset(sramMap, 0, sizeof sramMap);
    lineMatchCount = 0;
    current = nullptr;
}
