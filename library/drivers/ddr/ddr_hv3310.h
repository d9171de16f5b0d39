// DDR controller (0x31000000): self-refresh exit, traffic monitor, set-up.
#pragma once
#include <cstdint>

#include "interrupt/interrupt.h"

// These functions take no address or handle, since the driver serves one controller; ddr_open
// alone needs a caller's function, whose type InterruptFunction comes from interrupt/interrupt.h.
void ddr_exitSelfRefresh();
void ddr_startMonitor(uint32_t val);
void ddr_stopMonitor();
uint32_t ddr_readMonitor();
uint32_t ddr_readMonitorCh0();
uint32_t ddr_readMonitorCh1();
void ddr_setSplitControl(uint32_t val);
void ddr_setArbitration(uint32_t rdVal, uint32_t wrVal);
uint32_t ddr_readRevision();
uint32_t ddr_readFeature1();
uint32_t ddr_readFeature2();
uint32_t ddr_readUserDefined();
void ddr_init();
void ddr_open(InterruptFunction handler);
