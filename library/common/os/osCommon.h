// OS layer: critical sections over the interrupt mask.
#pragma once
#include <cstdint>

// Depth of open critical sections (read by the kernel and the ring buffers).
extern volatile int32_t rtCriticalSectionFlag_;

void os_enterCriticalSection();
void os_exitCriticalSection();
