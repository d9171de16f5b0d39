/*
 * Controls interrupt sources through two banks of registers that share one layout.
 * intc_platformInit() turns sources off and sets their trigger types, intc_getIRQnumber() then
 * reports one pending source per call, and the clear, mask and unmask calls act on a source by its
 * number. intc_suspend() keeps the enables, modes and levels in a single static copy, so it must
 * run before intc_resume(), and a second suspend overwrites the first.
 */
#include "drivers/intc/intc_hv3310.h"

#include "hw_access.h"

namespace {

IntSuspend saved;

// The source number picks the bank here and the bit in bit(): source 40 gives bank 1 and mask 1 <<
// 8. Numbers must stay below 64, so INTC_NONE may not be passed on.
uint32_t reg(uint32_t irq, uint32_t offset) {
    return INTC_BASE + (irq / 32) * INTC_BANK1 + offset;
}
uint32_t bit(uint32_t irq) {
    return 1u << (irq % 32);
}

// Sources served before all others, in this order.
const uint32_t prioritySources[] = {13, 11, 16, 23};

// The loop ends only at a set bit, so v must not be zero; 0x28 gives 3.
uint32_t lowestBit(uint32_t v) {
    uint32_t i = 0;
    while (!(v & 1u)) {
        v >>= 1;
        ++i;
    }
    return i;
}

} // namespace

void intc_platformInit() {
    // Enables go off first so that no source can fire while its trigger type changes.
    hw_write32(INTC_BASE + INTC_ENABLE, 0);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_ENABLE, 0);
    hw_write32(INTC_BASE + INTC_CLEAR, 0xFFFFFFFF);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_CLEAR, 0xFFFFFFFF);
    // Edge for the watchdog (5) and the camera sources 16 to 23.
    hw_write32(INTC_BASE + INTC_MODE, 0x00FF0020);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_MODE, 0);
    hw_write32(INTC_BASE + INTC_LEVEL, 0);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_LEVEL, 0);
    hw_clear32(INTC_BASE + INTC_PLATFORM, 1u << 19);
}

// Bank 0 wins over bank 1. With sources 5 and 16 pending the result is 16, because the priority
// list is tried before the lowest bit. Nothing is acknowledged here.
uint32_t intc_getIRQnumber() {
    uint32_t status = hw_read32(INTC_BASE + INTC_STATUS);
    if (status) {
        for (uint32_t s : prioritySources) {
            if (status & (1u << s))
                return s;
        }
        return lowestBit(status);
    }
    status = hw_read32(INTC_BASE + INTC_BANK1 + INTC_STATUS);
    if (status)
        return lowestBit(status);
    return INTC_NONE;
}

void intc_clearIRQ(uint32_t irq) {
    hw_write32(reg(irq, INTC_CLEAR), bit(irq));
}
void intc_maskIRQ(uint32_t irq) {
    hw_clear32(reg(irq, INTC_ENABLE), bit(irq));
}
void intc_unmaskIRQ(uint32_t irq) {
    hw_set32(reg(irq, INTC_ENABLE), bit(irq));
}

void intc_disableAll() {
    hw_write32(INTC_BASE + INTC_ENABLE, 0);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_ENABLE, 0);
}

void intc_enableAll() {
    hw_write32(INTC_BASE + INTC_ENABLE, 0xFFFFFFFF);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_ENABLE, 0xFFFFFFFF);
}

void intc_setTriggerModeAll(int mode) {
    uint32_t v = mode ? 0xFFFFFFFF : 0;
    hw_write32(INTC_BASE + INTC_MODE, v);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_MODE, v);
}

void intc_setTriggerLevelAll(int low) {
    uint32_t v = low ? 0xFFFFFFFF : 0;
    hw_write32(INTC_BASE + INTC_LEVEL, v);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_LEVEL, v);
}

uint32_t intc_getIRQSource() {
    return hw_read32(INTC_BASE + INTC_SOURCE);
}
uint32_t intc_getFIQSource() {
    return hw_read32(INTC_BASE + INTC_FIQ_SOURCE);
}
uint32_t intc_getRevision() {
    return hw_read32(INTC_BASE + INTC_REVISION);
}
uint32_t intc_getFeature() {
    return hw_read32(INTC_BASE + INTC_FEATURE);
}

void intc_suspend() {
    // Must be read before intc_disableAll(), or zeros would be saved and restored.
    saved.ier = hw_read32(INTC_BASE + INTC_ENABLE);
    saved.ierEx = hw_read32(INTC_BASE + INTC_BANK1 + INTC_ENABLE);
    saved.mode = hw_read32(INTC_BASE + INTC_MODE);
    saved.modeEx = hw_read32(INTC_BASE + INTC_BANK1 + INTC_MODE);
    saved.lvl = hw_read32(INTC_BASE + INTC_LEVEL);
    saved.lvlEx = hw_read32(INTC_BASE + INTC_BANK1 + INTC_LEVEL);
    intc_disableAll();
    hw_write32(INTC_BASE + INTC_CLEAR, 0xFFFFFFFF);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_CLEAR, 0xFFFFFFFF);
}

void intc_resume() {
    hw_write32(INTC_BASE + INTC_MODE, saved.mode);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_MODE, saved.modeEx);
    hw_write32(INTC_BASE + INTC_LEVEL, saved.lvl);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_LEVEL, saved.lvlEx);
    // Enables come back last, once modes and levels are valid again.
    hw_write32(INTC_BASE + INTC_ENABLE, saved.ier);
    hw_write32(INTC_BASE + INTC_BANK1 + INTC_ENABLE, saved.ierEx);
}
