#include "common/os/osCommon.h"

#include "hw_port.h"
#include "sys/sys_hv3310.h"

volatile int32_t rtCriticalSectionFlag_ = 0;

void os_enterCriticalSection() {
    uint32_t cpsr = hw_getCpsr();
    if (!(cpsr & HW_PSR_I))
        hw_setCpsr(cpsr | HW_PSR_I);
    rtCriticalSectionFlag_ = rtCriticalSectionFlag_ + 1;
}

void os_exitCriticalSection() {
    rtCriticalSectionFlag_ = rtCriticalSectionFlag_ - 1;
    if (rtCriticalSectionFlag_ == 0 && sys_getMode() == HW_MODE_SVC)
        hw_setCpsr(hw_getCpsr() & ~HW_PSR_I);
}
