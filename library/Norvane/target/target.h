// The aimer: the aiming light on the output outputTargeting, a PWM output
// switched with a frequency and a brightness. Callers switch it for aiming,
// the capture engine darkens it for each exposure, and a timed aim ends
// by itself after 100 ms.
#pragma once
#include <cstdint>

typedef enum TargetParam_ {
    targetParam_frequency = 0,
    targetParam_brightness = 1,
    targetParam_leaveOn = 2,
} TargetParam;

enum TargetLeaveOn : uint32_t { leaveOn_disable = 0, leaveAlwaysOn = 1 };

void target_open();
void target_enable();
void target_disable();
void target_capturingImage(bool enable, bool capturing);
bool target_isTargetOn();
void target_target(int enable);
void target_targetDuration_ms(uint32_t duration);

uint32_t target_moduleID();
int target_getParam(int index, void *out);
int target_setParam(int index, uintptr_t value);

// Test hook: the aimer as after reset (settings at their defaults).
void target_testReset();
