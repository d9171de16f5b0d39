// The seven AGC modes of this reader, each a static record of the mode
// framework (agcMode.h) with its own settings:
//   normal "NO"      the feedback AGC on the model's curves
//   config "CD"      the same feedback on curves the user sets (AGCD)
//   cell phone "CE"  a fixed percent on the phone curves, or a multiple of
//                    the normal mode's last exposure (AGCPMF)
//   bypass "BY"      exposure, gain and light as set (AGBY)
//   fixed "FX"       one point of the model's curves (AGFXBP)
//   motion "MO"      the values the motion detector chooses
//   decode-plus "DP" the feedback AGC with a light that stays on between
//                    quick captures, switched off by a periodic check
// Each mode is a configuration module of its own over the shared AGC
// index enumeration (agcTypes.h); indexes that are not its own answer
// ERR_NOTSUPP.
#pragma once
#include <cstdint>

#include "Norvane/agc/agcMode.h"

AgcMode_ *agcMode_getNormalMode();
AgcMode_ *agcMode_getConfigMode();
AgcMode_ *agcMode_getCellphoneMode();
AgcMode_ *agcMode_getBypassMode();
AgcMode_ *agcMode_getFixedMode();
AgcMode_ *agcMode_getMotionMode();
AgcMode_ *agcMode_getDecPlusMode();

uint32_t agcModeNormal_moduleID();
int agcModeNormal_getParam(int index, uintptr_t *out);
int agcModeNormal_setParam(int index, uintptr_t value);
uint32_t agcMode_config_moduleID();
int agcMode_config_getParam(int index, uintptr_t *out);
int agcMode_config_setParam(int index, uintptr_t value);
uint32_t agcModeCellPhone_moduleID();
int agcModeCellPhone_getParam(int index, uintptr_t *out);
int agcModeCellPhone_setParam(int index, uintptr_t value);
uint32_t agcModeBypass_moduleID();
int agcModeBypass_getParam(int index, uintptr_t *out);
int agcModeBypass_setParam(int index, uintptr_t value);
uint32_t agcModeFixed_moduleID();
int agcModeFixed_getParam(int index, uintptr_t *out);
int agcModeFixed_setParam(int index, uintptr_t value);
uint32_t agcModeMotion_moduleID();
int agcModeMotion_getParam(int index, uintptr_t *out);
int agcModeMotion_setParam(int index, uintptr_t value);
uint32_t agcModeDecPlus_moduleID();
int agcModeDecPlus_getParam(int index, uintptr_t *out);
int agcModeDecPlus_setParam(int index, uintptr_t value);

// Every mode's illumination-source setting at once (RDILAC).
void agcModes_setIllumSourceAll(int32_t channel);

// The exposure (µs) and gain (%) the normal mode last applied to the
// sensor; before it has applied any, its curves' values at percent 50.
// The cell-phone mode's multiplier scales them.
void agcModeNormal_lastApplied(int *exposure_us, int *gain_percent);
// Told by the shared sync whenever a mode applied values.
void agcModeNormal_noteApplied(const AgcMode_ *mode);

// Test hooks: each mode's record and statics as at power-on.
void agcModes_testReset();
