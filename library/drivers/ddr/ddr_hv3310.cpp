/*
 * Programs the DDR controller through 32-bit registers at fixed offsets from one base address.
 * ddr_init loads the configuration unless the controller already reports one, and the setters
 * later overwrite some of the same registers, so they belong after it. ddr_open separately hooks
 * up the controller's interrupt.
 */
#include "drivers/ddr/ddr_hv3310.h"

#include "drivers/eFuse/efuse_hv3310.h"
#include "hw_access.h"
#include "hw_port.h"

namespace {
constexpr uint32_t DDR_BASE = 0x31000000;
}

void ddr_exitSelfRefresh() {
    // Acts only when bit 10 is set; otherwise it returns without writing.
    if (hw_read32(DDR_BASE + 0x04) & (1u << 10)) {
        hw_write32(DDR_BASE + 0x04, 8);
        // Bit 3, just written as 8, doubles as the busy flag: the call returns once it reads back
        // clear.
        while (hw_read32(DDR_BASE + 0x04) & (1u << 3))
            hw_burn(8);
    }
}

void ddr_startMonitor(uint32_t val) {
    hw_write32(DDR_BASE + 0x7C, val);
}
void ddr_stopMonitor() {
    hw_write32(DDR_BASE + 0x7C, 0);
}
uint32_t ddr_readMonitor() {
    return hw_read32(DDR_BASE + 0x7C);
}
uint32_t ddr_readMonitorCh0() {
    return hw_read32(DDR_BASE + 0x80);
}
uint32_t ddr_readMonitorCh1() {
    return hw_read32(DDR_BASE + 0x84);
}
void ddr_setSplitControl(uint32_t val) {
    hw_write32(DDR_BASE + 0x48, val);
}
// Replaces both values whole; ddr_init leaves each at 2.
void ddr_setArbitration(uint32_t rdVal, uint32_t wrVal) {
    hw_write32(DDR_BASE + 0x30, rdVal);
    hw_write32(DDR_BASE + 0xC4, wrVal);
}
uint32_t ddr_readRevision() {
    return hw_read32(DDR_BASE + 0x50);
}
uint32_t ddr_readFeature1() {
    return hw_read32(DDR_BASE + 0x54);
}
uint32_t ddr_readFeature2() {
    return hw_read32(DDR_BASE + 0x58);
}
uint32_t ddr_readUserDefined() {
    return hw_read32(DDR_BASE + 0x5C);
}

void ddr_init() {
    if (ddr_readUserDefined() != 0)
        return; // the boot ROM has set the controller up
    // Version 32 takes the early values, 33 the later ones; only three registers differ.
    bool early = eFuse_getVersion() < 33;
    hw_write32(DDR_BASE + 0x10, 17);
    hw_write32(DDR_BASE + 0x14, early ? 0x0E000A07 : 0x0E090A07);
    hw_write32(DDR_BASE + 0x18, early ? 0x11201212 : 0x012B1212);
    hw_write32(DDR_BASE + 0x1C, early ? 0x195F : 0x330);
    hw_write32(DDR_BASE + 0x00, 0x080E0102);
    hw_write32(DDR_BASE + 0x08, 50);
    hw_write32(DDR_BASE + 0x20, 0x4F00);
    hw_write32(DDR_BASE + 0x28, 1300);
    hw_write32(DDR_BASE + 0x3C, 0x530010);
    hw_write32(DDR_BASE + 0x74, 51);
    hw_write32(DDR_BASE + 0x30, 2);
    hw_write32(DDR_BASE + 0xC4, 2);
    hw_write32(DDR_BASE + 0x48, 255);
    hw_write32(DDR_BASE + 0x04, 1);
}

void ddr_open(InterruptFunction handler) {
    interrupt_setIsr(intSrc_DDR3_IRQ, handler, nullptr);
    interrupt_setTriggerMode(intSrc_DDR3_IRQ, 1);
    interrupt_setTriggerLevel(intSrc_DDR3_IRQ, 0);
    // Enabled last, so no interrupt arrives before its handler and trigger settings are in place.
    interrupt_enable(intSrc_DDR3_IRQ);
}
