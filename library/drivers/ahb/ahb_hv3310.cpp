/*
 * Reports invalid bus addresses through an interrupt that prints a message, and keeps the
 * monitor's request register across a suspend.
 */
#include "drivers/ahb/ahb_hv3310.h"

#include "hw_access.h"
#include "interrupt/interrupt.h"
#include "utils/utility.h"

namespace {
constexpr uint32_t AHB_BASE = 0x23300000;
uint32_t savedRequests;

void ahbIsr(InterruptChannel, void *) {
    utility_printStr("AHB Invalid Address interrupt!!!\n");
}
} // namespace

void ahb_init() {}

void ahb_open() {
    interrupt_setIsr(intSrc_AHB_FRAME_IRQ, ahbIsr, nullptr);
    interrupt_setTriggerMode(intSrc_AHB_FRAME_IRQ, 0);
    interrupt_setTriggerLevel(intSrc_AHB_FRAME_IRQ, 0);
    interrupt_enable(intSrc_AHB_FRAME_IRQ);
}

// Pairs with ahb_resume, which writes back the one saved value; a second suspend in between would
// save the 15 written here instead.
void ahb_suspend() {
    savedRequests = hw_read32(AHB_BASE + 0x90);
    hw_write32(AHB_BASE + 0x90, 15);
}

void ahb_resume() {
    hw_write32(AHB_BASE + 0x90, savedRequests);
}
uint32_t ahb_readRevision() {
    return hw_read32(AHB_BASE + 0x8C);
}
