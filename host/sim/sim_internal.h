// Between the parts of the simulated chip.
#pragma once
#include <cstdint>

uint32_t sim_ramTop();
void sim_fiberReset();
void sim_modelsPowerOn();
void sim_intcPowerOn();
void sim_timerPowerOn();
bool sim_scuWakeTimerFired();
void sim_scuPoweredDown();
void sim_recordHalt(const char *path, const char *cause, const char *detail, double ms);
void sim_serialPowerOn();
