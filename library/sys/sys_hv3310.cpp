#include "sys/sys_hv3310.h"

#include "hw_port.h"

volatile int inSWI = 0;

uint32_t sys_getMode() {
    return hw_getCpsr() & HW_MODE_MASK;
}
