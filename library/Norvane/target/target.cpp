/*
 * Switches the aiming light and settles which of several requests wins. targetOn holds the logical
 * state, and targetOverride marks a light switched on explicitly, which a timed aim from
 * target_target may neither change nor end. The periodic function that target_open registers ends
 * timed aims. An exposure turns the light off and on again, and two flags carry a target_disable
 * made in between over to the relight.
 */
#include "Norvane/target/target.h"

#include "Norvane/configMgr/configMgr.h"
#include "Norvane/output/output.h"
#include "Norvane/periodic/periodic.h"
#include "common/os/osCommon.h"
#include "kxerrors.h"

namespace {

constexpr uint32_t timedAim_ms = 100;

uint32_t targetFreq = 250000;
uint32_t targetBright = 100;
uint32_t leaveOn = leaveOn_disable;
volatile bool targetOn = false;
volatile bool targetOverride = false;
uint32_t targetStartTime_ms = 0;
Periodic targetPeriodic;
// The capture engine darkened the aimer for an exposure and will light it
// again afterwards; a switch-off meanwhile cancels that.
bool darkForCapture = false;
bool offDuringCapture = false;
bool opened = false;
uint32_t moduleNumber = 0;

void outputOn() {
    output_setOutput(outputTargeting, 1, targetFreq, targetBright);
}
void outputOff() {
    output_setOutput(outputTargeting, 0, targetFreq, targetBright);
}

void targetPeriodicFunc(Periodic *, uint32_t now, uint32_t) {
    // Unsigned subtraction keeps the elapsed time right when the clock wraps: a start of
    // 0xFFFFFFF0 and a now of 0x55 give 101, the first value that ends the aim.
    if (targetOn && !targetOverride && now - targetStartTime_ms > timedAim_ms &&
        leaveOn != leaveAlwaysOn) {
        targetOn = false;
        if (leaveOn == leaveOn_disable)
            outputOff();
    }
}

} // namespace

void target_open() {
    if (opened)
        return;
    opened = true;
    list_init(&targetPeriodic.node);
    targetPeriodic.func = targetPeriodicFunc;
    targetPeriodic.period_ms = 1;
    periodic_register(&targetPeriodic, true);
}

void target_enable() {
    offDuringCapture = false;
    targetOverride = true;
    targetOn = true;
    outputOn();
}

void target_disable() {
    targetOverride = false;
    if (leaveOn == leaveAlwaysOn)
        return;
    // Noted only while dark, so that target_capturingImage skips its relight. Under leaveAlwaysOn
    // the return above comes first and the relight still happens.
    if (darkForCapture)
        offDuringCapture = true;
    targetOn = false;
    if (leaveOn == leaveOn_disable)
        outputOff();
}

void target_capturingImage(bool enable, bool capturing) {
    if (!enable && capturing) {
        darkForCapture = true;
        offDuringCapture = false;
    } else if (enable && darkForCapture) {
        darkForCapture = false;
        if (offDuringCapture) {
            offDuringCapture = false;
            targetOn = false;
            targetOverride = false;
            return;
        }
    }
    targetOn = enable;
    targetOverride = enable;
    // An exposure darkens the light even under leaveAlwaysOn; without capturing, that setting
    // keeps it lit.
    if (enable)
        outputOn();
    else if (capturing || leaveOn == leaveOn_disable)
        outputOff();
}

bool target_isTargetOn() {
    return targetOn;
}

void target_target(int enable) {
    if (targetOverride)
        return;
    if (enable == 1) {
        targetOn = true;
        // Asking again while lit restarts the 100 ms.
        targetStartTime_ms = rtc_now_ms();
        outputOn();
        return;
    }
    if (leaveOn == leaveAlwaysOn)
        return;
    targetOn = false;
    if (leaveOn == leaveOn_disable)
        outputOff();
}

void target_targetDuration_ms(uint32_t duration) {
    // Blocks the caller for the whole duration; the override keeps the periodic function from
    // ending the light early.
    target_enable();
    uint32_t start = rtc_now_ms();
    while (rtc_now_ms() - start < duration)
        os_sleep_ms(1);
    target_disable();
}

uint32_t target_moduleID() {
    return configMgr_handleModuleID(&moduleNumber);
}

int target_getParam(int index, void *out) {
    // out must point to a uintptr_t; an unknown index leaves it unwritten.
    uint32_t v;
    switch (index) {
    case targetParam_frequency:
        v = targetFreq;
        break;
    case targetParam_brightness:
        v = targetBright;
        break;
    case targetParam_leaveOn:
        v = leaveOn;
        break;
    default:
        return ERR_NOTSUPP;
    }
    *static_cast<uintptr_t *>(out) = v;
    return 0;
}

int target_setParam(int index, uintptr_t value) {
    switch (index) {
    case targetParam_frequency:
        // Only stored: the output gets the new value at the next switch.
        targetFreq = uint32_t(value);
        return 0;
    case targetParam_brightness:
        targetBright = uint32_t(value);
        return 0;
    case targetParam_leaveOn:
        // Stored before the call because target_disable reads it: with the old leaveAlwaysOn still
        // in place it would return early and leave the light on.
        leaveOn = uint32_t(value);
        if (leaveOn == leaveOn_disable)
            target_disable();
        else
            target_enable();
        return 0;
    default:
        return ERR_NOTSUPP;
    }
}

void target_testReset() {
    if (opened)
        periodic_unregister(&targetPeriodic);
    opened = false;
    targetFreq = 250000;
    targetBright = 100;
    leaveOn = leaveOn_disable;
    targetOn = false;
    targetOverride = false;
    targetStartTime_ms = 0;
    darkForCapture = false;
    offDuringCapture = false;
}
